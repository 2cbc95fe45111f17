// The play field behind the pause menu: the real program under an X server
// of its own, in the window and in full screen, keys pressed with XTEST
// (xdotool). A game is started and paused, twice; the test's draw node keeps
// the play field of the frame the game stopped on (the back buffer of the
// frame whose Present the capture waits for, as the game and the HUD drew
// it, before the overlay's menu), and a screenshot (the Home key) taken
// while the menu is open must show that field around the menu's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_window.h"
#include "core/chain.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/snapshot_bmp.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::ReadFile;
using testutil::WaitUntil;

namespace {

constexpr int kFieldX = 32, kFieldY = 16, kFieldW = 384, kFieldH = 448;
constexpr int kItems = 7;

struct Shared : testsystem::ProgramView {
  std::atomic<int32_t> windowed;
  std::atomic<int32_t> gameFrames;
  std::atomic<int32_t> pause;
  std::atomic<int32_t> pauseMenu, pauseFrames;
  std::atomic<int32_t> stopped;  // the stopped frame's field is in field
  uint32_t field[kFieldW * kFieldH];  // 0xRRGGBB
  // The pause menu's visible items, each as left, top, right, bottom (the
  // menu's highlight shift included); right <= left when not visible.
  std::atomic<int32_t> items[kItems][4];
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch, g_DrawWatch, g_CaptureWatch;

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->Observe();
  s->gameFrames = g_GameManager.m_nFrame;
  s->pause = g_GameManager.m_byPauseState;
  s->pauseMenu = g_TextOverlay.m_PauseMenu.state;
  s->pauseFrames = g_TextOverlay.m_PauseMenu.frame;
  ++s->updates;
  return s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

// In the draw list after the game's and the HUD's nodes and before the
// overlay's texts and menus: while the game is paused and no capture has
// been asked for, the play field drawn so far is kept. A frame is drawn
// before the frame's updates, and the capture asked for in an update copies
// that drawing after its Present: the field kept when the request is seen
// (CaptureWatch) is the frame the game stopped on. While the menu is open
// its items' rectangles are shown.
int32_t DrawWatch(void*) {
  Shared* s = g_pShared;
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  const PauseMenu& menu = g_TextOverlay.m_PauseMenu;
  if (sm == nullptr || g_GameManager.m_byPauseState == 0) return CHAIN_CONTINUE;
  if (s->stopped == 0) {
    sm->FlushBatch();
    const uint8_t* back = g_Supervisor.m_pDevice->ReadBackBuffer();
    for (int y = 0; y < kFieldH; ++y)
      for (int x = 0; x < kFieldW; ++x) {
        const uint8_t* p = back + (static_cast<size_t>(kFieldY + y) * 640 + kFieldX + x) * 4;
        s->field[y * kFieldW + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
  }
  for (int i = 0; i < kItems; ++i) {
    const SprtInf& item = menu.items[i];
    int32_t box[4] = {0, 0, 0, 0};
    if (item.IsVisible() && item.m_pSprite != nullptr) {
      const float w = item.m_pSprite->m_fWidth * std::abs(item.m_fScaleX);
      const float h = item.m_pSprite->m_fHeight * std::abs(item.m_fScaleY);
      const float x = item.m_vPos.x + item.m_vAltPos.x, y = item.m_vPos.y + item.m_vAltPos.y;
      const float x0 = (item.m_dwFlags & SprtFlags::AnchorLeft) ? x : x - w / 2.0f;
      const float y0 = (item.m_dwFlags & SprtFlags::AnchorTop) ? y : y - h / 2.0f;
      box[0] = static_cast<int32_t>(x0);
      box[1] = static_cast<int32_t>(y0);
      box[2] = static_cast<int32_t>(x0 + w) + 1;
      box[3] = static_cast<int32_t>(y0 + h) + 1;
    }
    for (int k = 0; k < 4; ++k) s->items[i][k] = box[k];
  }
  return CHAIN_CONTINUE;
}

// After the overlay's update (priority 1), where the pause menu asks for
// its capture.
int32_t CaptureWatch(void*) {
  if (g_pSprtCtrlInf != nullptr && g_pSprtCtrlInf->m_nCaptureSlot == kCaptureAnmSlot &&
      g_GameManager.m_byPauseState != 0)
    g_pShared->stopped = 1;
  return CHAIN_CONTINUE;
}

void ConfigureWindowMode(ConfigInf* config) {
  if (g_pShared->windowed >= 0) config->windowed = static_cast<uint8_t>(g_pShared->windowed);
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  g_DrawWatch.SetCallback(&DrawWatch);
  g_CaptureWatch.SetCallback(&CaptureWatch);
  g_FrameChain.AddToUpdateChain(&g_CaptureWatch, 2);
  g_FrameChain.AddToDrawChain(&g_DrawWatch, 15);
  RunProgramWatched(&g_Watch, true, -1, &ConfigureWindowMode);
}

using testsystem::Bmp;

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

class SystemPausePicture : public testsystem::WatchedProgramTest<Shared, ::testing::TestWithParam<int>> {
 protected:
  SystemPausePicture() : WatchedProgramTest("pausepicture") {}
};

TEST_P(SystemPausePicture, PlayFieldBehindTheMenuIsTheFrameTheGameStoppedOn) {
  Shared& s = *m_pShared;
  s.windowed = GetParam();
  Start(&RunProgram);
  ASSERT_GT(m_Pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  ASSERT_TRUE(FocusWindow());
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << Log();
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY)) << "state " << s.titleState;
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER)) << "state " << s.titleState;
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_SHOT)) << "state " << s.titleState;
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_GAME && s.gameFrames > 60; })) << "scene " << s.scene << "\n"
                                                                                      << Log();
  // Twice: the second picture must be the second stop's, not the first's.
  for (int pause = 0; pause < 2; ++pause) {
    SCOPED_TRACE(testing::Message() << "pause " << pause + 1);
    // Playing, shooting, for a while: shots, enemies and scenery move on.
    ASSERT_TRUE(Hold("z", INPUT_SHOT));
    const int32_t at = s.gameFrames;
    ASSERT_TRUE(WaitUntil([&] { return s.gameFrames > at + 120; }));
    ASSERT_TRUE(Release("z", INPUT_SHOT));

    s.stopped = 0;
    ASSERT_TRUE(Press("Escape", INPUT_MENU));
    ASSERT_TRUE(WaitUntil([&] { return s.stopped != 0; })) << "pause " << s.pause << ", menu " << s.pauseMenu;
    ASSERT_TRUE(WaitUntil([&] { return s.pauseMenu == PAUSE_MENU_RESUME && s.pauseFrames > 30; }))
        << "menu " << s.pauseMenu;
    const std::string path = Path(pause == 0 ? "snapshot/qz000.bmp" : "snapshot/qz001.bmp");
    ASSERT_TRUE(Press("Home", INPUT_SCREENSHOT));
    Bmp shot;
    ASSERT_TRUE(testsystem::ReadWhenWhole(path, &shot)) << path << ": " << shot.bytes.size() << " bytes";
    EXPECT_EQ(s.pauseMenu, PAUSE_MENU_RESUME);

    // Every pixel of the field away from the items (4 pixels around each
    // for their filtering), counted by quarter of the field.
    int compared[2][2] = {}, wrong[2][2] = {};
    std::string first;
    for (int y = 0; y < kFieldH; ++y)
      for (int x = 0; x < kFieldW; ++x) {
        const int sx = kFieldX + x, sy = kFieldY + y;
        bool item = false;
        for (int i = 0; i < kItems && !item; ++i)
          item = s.items[i][2] > s.items[i][0] && sx >= s.items[i][0] - 4 && sx < s.items[i][2] + 4 &&
                 sy >= s.items[i][1] - 4 && sy < s.items[i][3] + 4;
        if (item) continue;
        const int qx = x * 2 / kFieldW, qy = y * 2 / kFieldH;
        ++compared[qy][qx];
        if (Near(shot.At(sx, sy), s.field[y * kFieldW + x], 3)) continue;
        if (wrong[qy][qx]++ == 0 && first.empty())
          first = "first at (" + std::to_string(sx) + ", " + std::to_string(sy) + ")";
      }
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        SCOPED_TRACE(testing::Message() << "quarter " << (qy == 0 ? "top" : "bottom")
                                        << (qx == 0 ? "-left" : "-right") << ", " << first);
        ASSERT_GT(compared[qy][qx], kFieldW * kFieldH / 4 / 2);  // most of each quarter is seen
        EXPECT_EQ(wrong[qy][qx], 0) << "of " << compared[qy][qx];
      }
    ASSERT_TRUE(Press("Escape", INPUT_MENU));
    ASSERT_TRUE(WaitUntil([&] { return s.pause == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(WindowAndFullScreen, SystemPausePicture, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param != 0 ? "Window" : "FullScreen");
                         });

}  // namespace
