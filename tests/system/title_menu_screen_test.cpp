// What a player sees of the title's menus on the real program's screen:
// the key configuration with no logo over its rows, and the character
// select opening on the chosen character alone. Regions of the screen are
// compared with the menus' background pictures of the build's archive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/chain.h"
#include "core/file.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "platform/gfx/image_codec.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::WaitUntil;

namespace {

struct Shared : testsystem::ProgramView {};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t Watch(void*) {
  g_pShared->Observe();
  ++g_pShared->updates;
  return g_pShared->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  RunProgramWatched(&g_Watch, true);
}

bool LoadPicture(const char* name, platform::DecodedImage* image) {
  uint8_t* data = nullptr;
  int32_t size = 0;
  const std::string archive = std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME;
  if (OpenDataArchiveAt(archive.c_str(), &data, &size) != 0) return false;
  std::free(data);
  uint8_t* jpeg = LoadFile(name, 0);
  const int32_t jpegSize = LastLoadedFileSize;
  const bool ok = jpeg != nullptr && platform::DecodeImage(jpeg, static_cast<size_t>(jpegSize), image);
  std::free(jpeg);
  g_ArcFile.Close();
  return ok && image->width == 640 && image->height == 480;
}

// The share of sampled pixels of the region (x0, y0)-(x1, y1) that match the
// picture within the JPEG's and the filter's rounding.
double Matching(const std::vector<uint32_t>& screen, const platform::DecodedImage& picture, int x0, int y0, int x1,
                int y1) {
  int close = 0, total = 0;
  for (int y = y0; y < y1; y += 3)
    for (int x = x0; x < x1; x += 3) {
      const uint32_t a = screen[size_t(y) * 640 + size_t(x)], b = picture.argb[size_t(y) * 640 + size_t(x)];
      bool near = true;
      for (int s = 0; s < 24; s += 8) near &= std::abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)) <= 24;
      close += near;
      ++total;
    }
  return total > 0 ? static_cast<double>(close) / total : 0.0;
}

class SystemTitleMenuScreen : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemTitleMenuScreen() : WatchedProgramTest("titlescreen") {}
  void Boot() {
    Start(&RunProgram);
    ASSERT_GT(m_Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_pShared->updates > 10; })) << Log();
    ASSERT_TRUE(FocusWindow());
    ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << m_pShared->scene << "\n" << Log();
  }
  // The region's match once the screen has settled (the menus' fades and
  // growths run for 30 frames after TitleReady's 31): the last of a few
  // screens read while the program goes on.
  double Settled(const platform::DecodedImage& picture, int x0, int y0, int x1, int y1) {
    const uint32_t at = m_pShared->updates;
    EXPECT_TRUE(WaitUntil([&] { return m_pShared->updates > at + 40; }));
    std::vector<uint32_t> screen;
    EXPECT_TRUE(m_X.ReadScreen(&screen));
    if (screen.size() < 640u * 480u) return 0.0;
    return Matching(screen, picture, x0, y0, x1, y1);
  }
};

// A band right of the key configuration's row names and left of its numbers,
// where the logo stands over the main menu and the options.
constexpr int kLogoBand[4] = {250, 60, 370, 125};

TEST_F(SystemTitleMenuScreen, TheKeyConfigurationHidesTheLogoTheOptionsShow) {
  platform::DecodedImage title;
  ASSERT_TRUE(LoadPicture("data/title/title00.jpg", &title));
  Boot();
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(Press("Up", INPUT_UP));  // option
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_OPTION)) << "state " << m_pShared->titleState;
  // The logo covers the band in the options.
  EXPECT_LT(Settled(title, kLogoBand[0], kLogoBand[1], kLogoBand[2], kLogoBand[3]), 0.7);
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(Press("Up", INPUT_UP));  // key configuration
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_KEY_CONFIG)) << "state " << m_pShared->titleState;
  EXPECT_GT(Settled(title, kLogoBand[0], kLogoBand[1], kLogoBand[2], kLogoBand[3]), 0.95);
}

// The middle character's portrait stands at (320, 236) as 128 × 160.
constexpr int kMiddlePortrait[4] = {272, 172, 368, 300};

TEST_F(SystemTitleMenuScreen, TheCharacterSelectOpensOnTheChosenCharacterAlone) {
  platform::DecodedImage select;
  ASSERT_TRUE(LoadPicture("data/title/select00.jpg", &select));
  Boot();
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY)) << "state " << m_pShared->titleState;
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER)) << "state " << m_pShared->titleState;
  ASSERT_EQ(m_pShared->titleCursor, 0);
  // Only the first character: the middle one's place shows the picture.
  EXPECT_GT(Settled(select, kMiddlePortrait[0], kMiddlePortrait[1], kMiddlePortrait[2], kMiddlePortrait[3]), 0.95);
  ASSERT_TRUE(Press("Right", INPUT_RIGHT));
  ASSERT_TRUE(WaitUntil([&] { return m_pShared->titleCursor == 1; }));
  EXPECT_LT(Settled(select, kMiddlePortrait[0], kMiddlePortrait[1], kMiddlePortrait[2], kMiddlePortrait[3]), 0.5);
}

}  // namespace
