// A person's play: the real program under an X server of its own, keys
// pressed on that server's keyboard with XTEST (xdotool), from the title
// through the difficulty, character and shot selection into a game, out of
// it through the pause menu's quit key, and out of the program through the
// title's quit row; and a game started under a file-size limit that its
// score file's rewrite does not fit. A chain node of the test shows the
// scene and the menu states to the test through shared memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/supervisor_services.h"
#include "core/chain.h"
#include "core/config.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "tests/game/score_fixture.h"
#include "tests/game/temp_dir.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::WaitUntil;

namespace {

struct Shared : testsystem::ProgramView {
  std::atomic<int32_t> gameFrames;
  std::atomic<int32_t> pause;
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->Observe();
  s->gameFrames = g_GameManager.m_nFrame;
  s->pause = g_GameManager.m_byPauseState;
  ++s->updates;
  return s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  RunProgramWatched(&g_Watch, true);
}

// The largest file the program may write under the limit below: the log
// (its whole buffer) and the configuration fit, the score file of
// LargeScoreFile does not.
constexpr rlim_t kFileSizeLimit = 12 << 10;

// The program as a shell's `ulimit -f` or `prlimit --fsize` starts it: a
// file-size limit, and the default disposition of the signal a write past it
// raises.
[[noreturn]] void RunProgramUnderAFileSizeLimit(Shared* shared) {
  signal(SIGXFSZ, SIG_DFL);
  const rlimit limit = {kFileSizeLimit, kFileSizeLimit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(5);
  RunProgram(shared);
}

// A score file laid out by hand whose records (every spell card's history,
// full of noise that does not pack) take far more than kFileSizeLimit when
// written back.
std::vector<uint8_t> LargeScoreFile() {
  testgame::ScoreBody body;
  body.Chapter("QZ9K", 12, 1);
  uint32_t x = 0x9e3779b9u;
  for (uint16_t card = 0; card < SPELL_CARD_COUNT; ++card) {
    body.SpellCard(card, "Noise Sign", 1000, 1, 0);
    for (size_t at = body.b.size() - 120 + 12; at < body.b.size(); ++at) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      if (at >= body.b.size() - 120 + 40 && at < body.b.size() - 120 + 43) continue;  // its index and mark
      body.b[at] = static_cast<uint8_t>(x >> 24);
    }
  }
  body.LastName("ZED");
  body.PlayStatistics();
  body.Version();
  return testgame::StoreScoreFile(body.b);
}

class SystemTitlePlay : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemTitlePlay() : WatchedProgramTest("titleplay") {}

  // From the title's main menu through the difficulty, character and shot
  // choices into a game, which then runs.
  void StartAGame() {
    Shared& s = *m_pShared;
    ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << Log();
    EXPECT_EQ(s.titleCursor, 0);
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY)) << "state " << s.titleState;
    ASSERT_TRUE(Press("Down", INPUT_DOWN));
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_TRUE(TitleReady(TITLE_CHARACTER)) << "state " << s.titleState;
    ASSERT_TRUE(Press("Right", INPUT_RIGHT));
    ASSERT_TRUE(Press("Return", INPUT_ENTER));
    ASSERT_TRUE(TitleReady(TITLE_SHOT)) << "state " << s.titleState;
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_GAME && s.gameFrames > 120; }))
        << "scene " << s.scene << "\n" << Log();
  }
};

TEST_F(SystemTitlePlay, FromTheTitleIntoAGameAndBackAndOut) {
  Start(&RunProgram);
  ASSERT_GT(m_Pid, 0);
  Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  ASSERT_TRUE(FocusWindow());

  // Playing: the game's frames run on.
  ASSERT_NO_FATAL_FAILURE(StartAGame());
  // Moving about and shooting for a while.
  ASSERT_TRUE(Xdotool("keydown z keydown Left"));
  const int32_t at = s.gameFrames;
  ASSERT_TRUE(WaitUntil([&] { return s.gameFrames > at + 60; }));
  ASSERT_TRUE(Xdotool("keyup Left keyup z"));
  // The pause menu, and its quit key: back to the title.
  ASSERT_TRUE(Press("Escape", INPUT_MENU));
  ASSERT_TRUE(WaitUntil([&] { return s.pause != 0; }));
  ASSERT_TRUE(Press("q", INPUT_QUIT));
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << Log();
  // The run's start wrote the score file with the play statistics.
  struct stat st;
  EXPECT_EQ(stat(Path("score.dat").c_str(), &st), 0);
  // Quit from the title's last row ends the program.
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 7; }));
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  EXPECT_EQ(WaitForExit(), 0);
  const std::string log = Log();
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

}  // namespace

// Under a file-size limit the score file that a game start rewrites does not
// fit: the write fails with its reason in the log instead of ending the
// program, the old file stays as it was, byte for byte, no temporary is left
// behind, and the program goes on and ends normally when its window closes.
TEST_F(SystemTitlePlay, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  const std::vector<uint8_t> old = LargeScoreFile();
  ASSERT_TRUE(testgame::WriteBytes(Path("score.dat"), old));
  Start(&RunProgramUnderAFileSizeLimit);
  ASSERT_GT(m_Pid, 0);
  Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10 || !Alive(); })) << Log();
  ASSERT_TRUE(FocusWindow());
  ASSERT_NO_FATAL_FAILURE(StartAGame());
  // The window system's close request (SDL turns the termination signal
  // into the same quit event as the window's close button).
  kill(m_Pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(testgame::ReadBytes(Path("score.dat")), old);
  const std::string log = Log();
  EXPECT_NE(log.find(testutil::Cp932("ファイルが書き出せません score.dat (File too large)\r\n")), std::string::npos)
      << log;
  DIR* dir = opendir(m_Dir.c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> temporaries;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) temporaries.push_back(name);
  }
  closedir(dir);
  EXPECT_TRUE(temporaries.empty()) << temporaries.front();
}
