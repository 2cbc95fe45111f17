// A person's play: the real program under an X server of its own, keys
// pressed on that server's keyboard with XTEST (xdotool), from the title
// through the difficulty, character and shot selection into a game, out of
// it through the pause menu's quit key, and out of the program through the
// title's quit row. A chain node of the test shows the scene and the menu
// states to the test through shared memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "tests/system/startup_xserver.h"
#include "tests/test_util.h"

using testutil::ReadFile;
using testutil::WaitUntil;

namespace {

struct Shared {
  std::atomic<uint32_t> updates;
  std::atomic<uint32_t> word;
  std::atomic<int32_t> scene;
  std::atomic<int32_t> titleState;  // -1 without a title
  std::atomic<int32_t> titleSub;
  std::atomic<int32_t> titleFrames;
  std::atomic<int32_t> titleCursor;
  std::atomic<int32_t> gameFrames;
  std::atomic<int32_t> pause;
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->word = g_wInput;
  s->scene = g_Supervisor.m_nScene;
  titleSysInf* t = g_pTitle;
  s->titleState = t != nullptr ? t->m_nState : -1;
  s->titleSub = t != nullptr ? t->m_nSubState : -1;
  s->titleFrames = t != nullptr ? t->m_nStateFrames : -1;
  s->titleCursor = t != nullptr ? t->m_nCursor : -1;
  s->gameFrames = g_GameManager.m_nFrame;
  s->pause = g_GameManager.m_byPauseState;
  ++s->updates;
  return s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

[[noreturn]] void RunProgram() {
  g_Watch.SetCallback(&Watch);
  RunProgramWatched(&g_Watch, true);
}

class SystemTitlePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool (scripts/install-deps.sh)";
    if (!m_X.Start()) GTEST_SKIP() << "no X server could be started";
    char d[64] = "/tmp/qz09-titleplay-XXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    m_Dir = d;
    void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    m_pShared = new (shared) Shared();
    m_pShared->titleState = -1;
  }
  void TearDown() override {
    if (m_Pid > 0) {
      kill(m_Pid, SIGKILL);
      waitpid(m_Pid, nullptr, 0);
    }
    if (m_pShared != nullptr) munmap(m_pShared, sizeof(Shared));
    m_X.Stop();
    if (!m_Dir.empty()) std::system(("rm -rf " + m_Dir).c_str());
  }

  void Start() {
    const std::string scope = "titleplay-" + std::to_string(getpid());
    fflush(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
      if (chdir(m_Dir.c_str()) != 0) _exit(2);
      setenv("DISPLAY", m_X.Display().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
      g_pShared = m_pShared;
      RunProgram();
    }
  }
  bool Xdotool(const std::string& args) {
    return std::system(("DISPLAY=" + m_X.Display() + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  // A key pressed until the program has seen it, then let go until it has
  // seen that too.
  bool Press(const char* key, uint16_t bit) {
    Shared& s = *m_pShared;
    if (!WaitUntil([&] { return (s.word & bit) == 0; })) return false;
    if (!Xdotool(std::string("keydown ") + key)) return false;
    const bool seen = WaitUntil([&] { return (s.word & bit) != 0; });
    const bool up = Xdotool(std::string("keyup ") + key);
    return seen && up && WaitUntil([&] { return (s.word & bit) == 0; });
  }
  // The title's menu of the state takes input.
  bool TitleReady(int state) {
    Shared& s = *m_pShared;
    return WaitUntil([&] {
      return s.scene == SCENE_TITLE && s.titleState == state && s.titleSub == 1 && s.titleFrames > 31;
    });
  }
  int Wait() {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(m_Pid, &status, WNOHANG) == m_Pid; })) return -1;
    m_Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Path(const char* name) const { return m_Dir + "/" + name; }

  PrivateXServer m_X;
  std::string m_Dir;
  pid_t m_Pid = -1;
  Shared* m_pShared = nullptr;
};

TEST_F(SystemTitlePlay, FromTheTitleIntoAGameAndBackAndOut) {
  Start();
  ASSERT_GT(m_Pid, 0);
  Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << ReadFile(Path("log.txt"));
  ASSERT_TRUE(Xdotool("search --sync --name VessarMirelle windowfocus --sync"));

  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << ReadFile(Path("log.txt"));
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
      << "scene " << s.scene << "\n" << ReadFile(Path("log.txt"));
  // Moving about and shooting for a while.
  ASSERT_TRUE(Xdotool("keydown z keydown Left"));
  const int32_t at = s.gameFrames;
  ASSERT_TRUE(WaitUntil([&] { return s.gameFrames > at + 60; }));
  ASSERT_TRUE(Xdotool("keyup Left keyup z"));
  // The pause menu, and its quit key: back to the title.
  ASSERT_TRUE(Press("Escape", INPUT_MENU));
  ASSERT_TRUE(WaitUntil([&] { return s.pause != 0; }));
  ASSERT_TRUE(Press("q", INPUT_QUIT));
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << ReadFile(Path("log.txt"));
  // The run's start wrote the score file with the play statistics.
  struct stat st;
  EXPECT_EQ(stat(Path("score.dat").c_str(), &st), 0);
  // Quit from the title's last row ends the program.
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 7; }));
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  EXPECT_EQ(Wait(), 0);
  const std::string log = ReadFile(Path("log.txt"));
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

}  // namespace
