// The program's entry run in this process under the X display: a component
// that asks for a restart tears the program down and starts it again from
// the restart point, with a fresh log and again 30 undrawn updates.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/chain.h"
#include "core/config.h"
#include "app/main_window.h"
#include "app/supervisor_services.h"
#include "core/supervisor.h"
#include "platform/system/text_codec.h"
#include "tests/system/program_stand_ins.h"
#include "tests/test_util.h"

using testutil::Cp932;

namespace {

// A component that stays registered across the program's teardowns: its
// unloaders add its nodes again, as a component of the next run would.
struct RestartProbe {
  int run = 0;
  int updates = 0;
  int draws = 0;
  bool last = false;
  std::vector<int> updatesBeforeFirstDraw;
  std::vector<int> updatesPerRun;
  FrameChainNode update;
  FrameChainNode draw;

  static int32_t OnUpdate(void* arg) {
    RestartProbe* p = static_cast<RestartProbe*>(arg);
    ++p->updates;
    if (p->updates == 40) return p->run == 0 ? CHAIN_RESTART : CHAIN_QUIT;
    return CHAIN_CONTINUE;
  }
  static int32_t OnDraw(void* arg) {
    RestartProbe* p = static_cast<RestartProbe*>(arg);
    if (p->draws++ == 0) p->updatesBeforeFirstDraw.push_back(p->updates);
    return CHAIN_CONTINUE;
  }
  static int32_t OnUpdateRemoved(void* arg) {
    RestartProbe* p = static_cast<RestartProbe*>(arg);
    p->updatesPerRun.push_back(p->updates);
    p->updates = 0;
    p->draws = 0;
    ++p->run;
    if (p->run < 2) p->ArmUpdate();
    return 0;
  }
  static int32_t OnDrawRemoved(void* arg) {
    RestartProbe* p = static_cast<RestartProbe*>(arg);
    if (p->run < 2) p->ArmDraw();
    return 0;
  }
  void ArmUpdate() {
    update.SetCallback(&OnUpdate);
    update.onRemoved = &OnUpdateRemoved;
    update.argument = this;
    g_FrameChain.AddToUpdateChain(&update, 1);
  }
  void ArmDraw() {
    draw.SetCallback(&OnDraw);
    draw.onRemoved = &OnDrawRemoved;
    draw.argument = this;
    g_FrameChain.AddToDrawChain(&draw, 1);
  }
};

// The supervisor opens the build's sample archive and treats the title as
// started (tests/system/program_stand_ins.h), everything else is the
// program's own. The configuration asks for timer pacing, so the start shows
// the logo for four frames instead of measuring the display for seconds.
TEST(SystemEntry, RestartRunsFromTheRestartPointWithAFreshLog) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  char dir[64] = "/tmp/qz09-restart-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  std::string scope = "restart-" + std::to_string(getpid());
  setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);

  ConfigInf config{};
  ApplyConfigDefaults(&config);
  config.options |= CONFIG_OPTION_NO_VSYNC;
  ASSERT_EQ(SaveConfigFile(CONFIG_FILE_NAME, config), 0);
  SupervisorServices services = *DefaultSupervisorServices();
  services.openArchive = &OpenBuildArchive;
  services.createTitle = &StartNoTitle;
  g_Supervisor.m_pServices = &services;

  RestartProbe probe;
  probe.ArmUpdate();
  probe.ArmDraw();
  // A run that never reaches its updates is ended rather than left hanging.
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    if (!testutil::WaitUntil([&done] { return done.load(); })) g_MainWindow.m_bQuit = 1;
  });
  // Restarted, then closed: the player's own end, status 0.
  EXPECT_EQ(WinMain(), 0);
  done = true;
  watchdog.join();
  g_Supervisor.m_pServices = nullptr;

  EXPECT_EQ(probe.run, 2);
  EXPECT_EQ(probe.updatesPerRun, (std::vector<int>{40, 40}));
  // Each run draws first after its 30th update.
  EXPECT_EQ(probe.updatesBeforeFirstDraw, (std::vector<int>{30, 30}));
  EXPECT_FALSE(g_FrameChain.Contains(&probe.update));
  EXPECT_FALSE(g_FrameChain.Contains(&probe.draw));

  std::ifstream f("log.txt", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string log = ss.str();
  // The log was emptied at the restart: it starts with the restart line and
  // holds no header.
  EXPECT_EQ(log.rfind(Cp932("再起動を要するオプションが変更されたので再起動します\r\n"), 0), 0u) << log;
  EXPECT_EQ(log.find(Cp932("Vessar動作記録")), std::string::npos);
  std::ifstream cfg("qz09.cfg", std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<long>(cfg.tellg()), 56L);

  unsetenv("QZ09_INSTANCE_SCOPE");
  ASSERT_EQ(chdir(old), 0);
  std::string cmd = std::string("rm -rf ") + dir;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Leaves a mark in the current folder that the title was asked for.
int RefuseTitle(int) {
  std::ofstream("title-refused") << "1";
  return -1;
}

// The first scene cannot be made (its component refuses to start): the
// program ends at once, and its entry reports the failure. Run in a child,
// which ends with the entry's result.
TEST(SystemEntry, ASceneThatCannotBeMadeEndsTheProgramWithTheFailureStatus) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  char dir[64] = "/tmp/qz09-noscene-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string scope = "noscene-" + std::to_string(getpid());
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(127);
    setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
    ConfigInf config{};
    ApplyConfigDefaults(&config);
    config.options |= CONFIG_OPTION_NO_VSYNC;
    if (SaveConfigFile(CONFIG_FILE_NAME, config) != 0) _exit(126);
    static SupervisorServices services = *DefaultSupervisorServices();
    services.openArchive = &OpenBuildArchive;
    services.createTitle = &RefuseTitle;
    g_Supervisor.m_pServices = &services;
    _exit(WinMain());
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const bool ended = testutil::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "still running";
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The start got through its loader: the scene was what failed.
  EXPECT_TRUE(std::ifstream(std::string(dir) + "/title-refused").good());
  ASSERT_EQ(std::system((std::string("rm -rf ") + dir).c_str()), 0);
}

}  // namespace
