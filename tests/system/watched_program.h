// The real program driven as a player drives it: its entry runs in a child
// process, in a fresh folder, on an X server of the test's own, and keys are
// pressed on that server's keyboard with XTEST (xdotool). The test's chain
// nodes show the program's state to the test in memory shared between the
// two processes (a Shared of the test's own, which must be default
// constructible and have an atomic input word `word` for Press).
#pragma once
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "platform/gfx/image_codec.h"
#include "tests/system/startup_xserver.h"
#include "tests/test_util.h"

namespace testsystem {

// What most tests' Shared start with: the updates seen, the input word and
// the scene, and the title's state (-1 without a title).
struct ProgramView {
  std::atomic<uint32_t> updates;
  std::atomic<uint32_t> word;
  std::atomic<int32_t> scene;
  std::atomic<int32_t> titleState{-1};
  std::atomic<int32_t> titleSub;
  std::atomic<int32_t> titleFrames;
  std::atomic<int32_t> titleCursor;

  // From inside the program, in the test's chain node (updates is the
  // node's to count).
  void Observe() {
    word = g_wInput;
    scene = g_Supervisor.m_nScene;
    const titleSysInf* t = g_pTitle;
    titleState = t != nullptr ? t->m_nState : -1;
    titleSub = t != nullptr ? t->m_nSubState : -1;
    titleFrames = t != nullptr ? t->m_nStateFrames : -1;
    titleCursor = t != nullptr ? t->m_nCursor : -1;
  }
};

template <class Shared, class Base = ::testing::Test>
class WatchedProgramTest : public Base {
 protected:
  // name: the stem of the folder's and of the instance scope's names.
  explicit WatchedProgramTest(const char* name) : m_Name(name) {}

  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool (scripts/install-deps.sh)";
    if (!m_X.Start()) GTEST_SKIP() << "no X server could be started";
    const std::string pattern = "/tmp/qz09-" + m_Name + "-XXXXXX";
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    m_Dir = dir.data();
    void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    m_pShared = new (shared) Shared();
  }

  // A failed test keeps the folder (log, configuration, screenshots, replays).
  void TearDown() override {
    if (m_Pid > 0) {
      kill(m_Pid, SIGKILL);
      waitpid(m_Pid, nullptr, 0);
    }
    if (m_pShared != nullptr) {
      m_pShared->~Shared();
      munmap(m_pShared, sizeof(Shared));
    }
    if (m_pKeys != nullptr) pclose(m_pKeys);
    m_pKeys = nullptr;
    m_X.Stop();
    if (m_Dir.empty()) return;
    if (::testing::Test::HasFailure())
      std::printf("the program's folder is kept: %s\n", m_Dir.c_str());
    else
      std::system(("rm -rf " + m_Dir).c_str());
  }

  // A fresh state in the shared memory, for another run of the program.
  void ResetShared() {
    m_pShared->~Shared();
    m_pShared = new (m_pShared) Shared();
  }

  // The child runs run(shared memory), which starts the program and never
  // returns, in the test's folder on the test's display.
  void Start(void (*run)(Shared*)) {
    const std::string scope = m_Name + "-" + std::to_string(getpid());
    std::fflush(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
      if (chdir(m_Dir.c_str()) != 0) _exit(2);
      setenv("DISPLAY", m_X.Display().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
      run(m_pShared);
      _exit(1);
    }
  }

  // The program's exit status once it has ended, or -1 when it does not end.
  int WaitForExit() {
    int status = 0;
    if (!testutil::WaitUntil([&] { return waitpid(m_Pid, &status, WNOHANG) == m_Pid; })) return -1;
    m_Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Whether the program still runs; one that has ended is reaped.
  bool Alive() {
    if (m_Pid <= 0) return false;
    if (waitpid(m_Pid, nullptr, WNOHANG) == 0) return true;
    m_Pid = -1;
    return false;
  }

  // One xdotool command on the test's display; true when it succeeded. Key
  // presses and releases go to one xdotool kept running for the test and
  // reading its commands from a pipe: a key is let go as soon as the program
  // has seen it, where starting an xdotool for each release can take longer
  // than the 33 updates after which a held key repeats on a loaded machine.
  bool Xdotool(const std::string& args) {
    if (args.compare(0, 3, "key") == 0) {
      if (m_pKeys == nullptr) {
        signal(SIGPIPE, SIG_IGN);  // an xdotool that has ended fails the write instead
        m_pKeys = popen(("DISPLAY=" + m_X.Display() + " exec xdotool - >/dev/null 2>&1").c_str(), "w");
      }
      if (m_pKeys != nullptr) return std::fprintf(m_pKeys, "%s\n", args.c_str()) > 0 && std::fflush(m_pKeys) == 0;
    }
    return std::system(("DISPLAY=" + m_X.Display() + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  // The program's window takes the keyboard.
  bool FocusWindow() { return Xdotool("search --sync --name VessarMirelle windowfocus --sync"); }

  // A key held until the program sees its bit, or let go until it sees that.
  bool Hold(const char* key, uint16_t bit) {
    return Xdotool(std::string("keydown ") + key) &&
           testutil::WaitUntil([&] { return (m_pShared->word & bit) != 0; });
  }
  bool Release(const char* key, uint16_t bit) {
    return Xdotool(std::string("keyup ") + key) &&
           testutil::WaitUntil([&] { return (m_pShared->word & bit) == 0; });
  }
  // A key pressed until the program has seen it, then let go until it has
  // seen that too.
  bool Press(const char* key, uint16_t bit) {
    if (!testutil::WaitUntil([&] { return (m_pShared->word & bit) == 0; })) return false;
    const bool held = Hold(key, bit);
    const bool released = Release(key, bit);
    return held && released;
  }

  // The title shows the menu of the state and takes input (Shared has the
  // scene and the title's state, sub-state and frames in it).
  bool TitleReady(int state) {
    const Shared& s = *m_pShared;
    return testutil::WaitUntil([&] {
      return s.scene == SCENE_TITLE && s.titleState == state && s.titleSub == 1 && s.titleFrames > 31;
    });
  }

  // From the title's main menu into a game: the first choice of each menu
  // (difficulty, character, shot type) confirmed as it comes up.
  bool StartGameFromTitle() {
    for (int state : {TITLE_DIFFICULTY, TITLE_CHARACTER, TITLE_SHOT})
      if (!Press("z", INPUT_SHOT) || !TitleReady(state)) return false;
    return Press("z", INPUT_SHOT);
  }

  // A screen read from the server, as a PNG in the program's folder (which a
  // failed test keeps).
  void SaveScreen(const std::vector<uint32_t>& screen, const char* name) const {
    std::vector<uint8_t> png;
    if (platform::EncodePng(screen.data(), 640, 480, false, &png))
      std::ofstream(Path(name), std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  std::string Path(const char* name) const { return m_Dir + "/" + name; }
  std::string Log() const { return testutil::ReadFile(Path("log.txt")); }

  std::string m_Name;
  PrivateXServer m_X;
  std::string m_Dir;
  Shared* m_pShared = nullptr;
  pid_t m_Pid = -1;
  std::FILE* m_pKeys = nullptr;  // the xdotool that takes the key commands
};

}  // namespace testsystem
