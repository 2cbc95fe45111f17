// A person's play: the real program under an X server of its own, keys
// pressed on that server's keyboard with XTEST (xdotool), from the title
// through the difficulty, character and shot selection into a game, out of
// it through the pause menu's quit key, and out of the program through the
// title's quit row. A chain node of the test shows the scene and the menu
// states to the test through shared memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/supervisor_services.h"
#include "core/chain.h"
#include "core/config.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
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

class SystemTitlePlay : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemTitlePlay() : WatchedProgramTest("titleplay") {}
};

TEST_F(SystemTitlePlay, FromTheTitleIntoAGameAndBackAndOut) {
  Start(&RunProgram);
  ASSERT_GT(m_Pid, 0);
  Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  ASSERT_TRUE(FocusWindow());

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
  // Playing: the game's frames run on.
  ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_GAME && s.gameFrames > 120; }))
      << "scene " << s.scene << "\n" << Log();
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
