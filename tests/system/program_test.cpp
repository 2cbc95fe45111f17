// The program itself, started in a fresh directory on an X server of each
// test's own, so that no other test's window with the same title is taken
// for its window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/instance_lock.h"
#include "platform/system/text_codec.h"
#include "startup_xserver.h"
#include "title_screen.h"
#include "turning_display.h"
#include "tests/test_util.h"

using testutil::Cp932;
using testutil::ReadFile;
using testutil::Capture;
using testutil::WaitUntil;

namespace {

struct SystemProgram : ::testing::Test {
  char dir[64] = "/tmp/qz09-system-XXXXXX";
  std::string scope;

  PrivateXServer x;

  void SetUp() override {
    ASSERT_NE(mkdtemp(dir), nullptr);
    scope = "test-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (std::getenv("DISPLAY") != nullptr) {
      ASSERT_TRUE(x.Start());
    }
  }
  void TearDown() override {
    x.Stop();
    std::string cmd = std::string("chmod -R u+w ") + dir + " && rm -rf " + dir;
    if (!progDir.empty()) cmd += " " + progDir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // The program to start as user: the build's own, or for another user a
  // copy beside a copy of the archive in a folder that user can reach (the
  // build tree may lie under a home folder closed to others).
  std::string progDir;
  std::string programOverride;  // set: the program to start instead
  std::string ProgramFor(int user) {
    const std::string build = QZ09_BUILD_DIR;
    if (!programOverride.empty()) return programOverride;
    if (user < 0) return build + "/qz09";
    if (progDir.empty()) {
      char d[64] = "/tmp/qz09-program-XXXXXX";
      if (mkdtemp(d) == nullptr) return build + "/qz09";
      progDir = d;
      const std::string cmd = "cp " + build + "/qz09 " + build + "/qz09tr.dat " + progDir + " && chmod 755 " +
                              progDir + " " + progDir + "/qz09 && chmod 644 " + progDir + "/qz09tr.dat";
      if (std::system(cmd.c_str()) != 0) return build + "/qz09";
    }
    return progDir + "/qz09";
  }

  // A command run against the test's own X server.
  std::string OnDisplay(const std::string& command) const { return "DISPLAY=" + x.Display() + " " + command; }

  // user: the user to run the program as (root only), or -1 for this one;
  // display: the display to name in place of the test's own server;
  // errors: a file for the program's standard error.
  pid_t Start(bool withDisplay = true, int user = -1, const std::string& display = std::string(),
              const std::string& errors = std::string()) {
    const std::string program = ProgramFor(user);
    pid_t pid = fork();
    if (pid == 0) {
      if (!errors.empty()) {
        int fd = open(errors.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
      }
      if (user >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 ||
                        setuid(static_cast<uid_t>(user)) != 0))
        _exit(126);
      if (chdir(dir) != 0) _exit(127);
      if (!withDisplay) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
      } else {
        // The window goes to the X display named, never to a Wayland one.
        setenv("DISPLAY", display.empty() ? x.Display().c_str() : display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
      }
      setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
      setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Waits up to seconds for the process; its exit status, or -1 when it is
  // still running (it is then killed).
  static int Wait(pid_t pid, double seconds = testutil::kGenerousSeconds) {
    int status = 0;
    if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds))
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  // Whether the process ignores the signal (its SigIgn mask in /proc).
  static bool IgnoresSignal(pid_t pid, int signal) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigIgn:");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }

  static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  // The program's window line of the display's window tree, or empty.
  std::string WindowLine() const {
    std::string tree = Capture(OnDisplay("xwininfo -root -tree").c_str());
    size_t at = tree.find("\"VessarMirelle　～ Ambervale. ver 0.11\"");
    if (at == std::string::npos) return std::string();
    return tree.substr(at, tree.find('\n', at) - at);
  }

  // Waits until the program shows its window (true), or has ended or taken
  // far too long (false). The window comes after the instance lock and the
  // configuration's first write.
  bool WaitForWindow(pid_t pid) const {
    return WaitUntil([this, pid] { return !Running(pid) || !WindowLine().empty(); }) && Running(pid);
  }

  std::string Path(const char* name) const { return std::string(dir) + "/" + name; }
};

TEST_F(SystemProgram, StartsRunsAndClosesCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForWindow(pid)) << ReadFile(Path("log.txt"));
  // The window is on the display with its title. The default configuration
  // is full screen: the window covers the whole display.
  std::string root = Capture(OnDisplay("xwininfo -root").c_str());
  auto field = [&root](const char* name) {
    size_t p = root.find(name);
    return p == std::string::npos ? std::string() : std::to_string(std::atoi(root.c_str() + p + std::strlen(name)));
  };
  std::string screen = field("Width:") + "x" + field("Height:") + "+0+0";
  std::string line;
  EXPECT_TRUE(WaitUntil([&] {
    line = WindowLine();
    return line.find(screen) != std::string::npos;
  })) << line << " / " << screen;
  // The configuration is written back at once by the start.
  EXPECT_EQ(ReadFile(Path("qz09.cfg")).size(), 56u);
  // A close request (the window system's quit) ends the loop; the exit
  // writes the configuration and the log.
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  std::string log = ReadFile(Path("log.txt"));
  EXPECT_EQ(log.rfind(Cp932("Vessar動作記録 --------------------------------------------- \r\n"), 0), 0u);
  std::string footer = Cp932("---------------------------------------------------------- \r\n");
  ASSERT_GE(log.size(), footer.size());
  EXPECT_EQ(log.substr(log.size() - footer.size()), footer);
  EXPECT_EQ(ReadFile(Path("qz09.cfg")).size(), 56u);
}

// The configuration that cannot be written at exit (here a folder has
// taken its place while the game ran) is an error line of the log, which
// names the file and the reason.
TEST_F(SystemProgram, AConfigurationThatCannotBeWrittenAtExitIsAnErrorOfTheLog) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForWindow(pid)) << ReadFile(Path("log.txt"));
  ASSERT_EQ(std::remove(Path("qz09.cfg").c_str()), 0);
  ASSERT_EQ(mkdir(Path("qz09.cfg").c_str(), 0755), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  const std::string log = ReadFile(Path("log.txt"));
  EXPECT_NE(log.find(Cp932("ファイルが書き出せません qz09.cfg (Is a directory)\r\n")), std::string::npos) << log;
}

// A display that is there but busy at the start (its server turns the
// first connections away, as a loaded one can) still gets the window: the
// start asks it again instead of ending without a word.
TEST_F(SystemProgram, ABusyDisplayIsAskedAgainAndGetsTheWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  TurningDisplay busy;
  ASSERT_TRUE(busy.Start(x.Display(), 3));
  pid_t pid = Start(true, -1, busy.Display());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForWindow(pid)) << ReadFile(Path("log.txt"));
  // A turned-away connection closes under the program's first write when
  // the close comes first (often, on a loaded machine): that write must
  // fail, not end the program by the broken-pipe signal.
  EXPECT_TRUE(IgnoresSignal(pid, SIGPIPE));
  EXPECT_EQ(busy.TurnedAway(), 3);
  EXPECT_GE(busy.PassedOn(), 1);
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
}

// Where no server is there at all the start ends at once, says why, and
// reports the failure in its exit status.
TEST_F(SystemProgram, NoServerBehindTheDisplayEndsTheStartAtOnceWithTheReason) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  std::string display;
  for (int n = 700; n < 800 && display.empty(); ++n)
    if (!Exists("/tmp/.X11-unix/X" + std::to_string(n)) && !Exists("/tmp/.X" + std::to_string(n) + "-lock"))
      display = ":" + std::to_string(n);
  ASSERT_FALSE(display.empty());
  const std::string err = Path("stderr.txt");
  const double start = testutil::Now();
  pid_t pid = Start(true, -1, display, err);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 1);
  // Not the 10 seconds a busy display is given: the start did not wait.
  EXPECT_LT(testutil::Now() - start, 9.0);
  EXPECT_NE(ReadFile(err).find("qz09: the display could not be opened: "), std::string::npos) << ReadFile(err);
}

// The single-instance lock is the user's: while this process holds it as a
// running game would, the program run as another user ("nobody") gets past
// it (the same user's copy is refused: RefusedStart/second_copy). Without a
// display the run ends right after the lock and the configuration, with the
// failure status for want of a window.
TEST_F(SystemProgram, OneInstancePerUser) {
  if (geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
  setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
  ASSERT_EQ(platform::AcquireInstanceLock("Vessar Mirelle App"), 0);
  const int kNobody = 65534;
  ASSERT_EQ(chown(dir, kNobody, kNobody), 0);
  pid_t other = Start(false, kNobody);
  ASSERT_GT(other, 0);
  EXPECT_EQ(Wait(other), 1);
  std::string log = ReadFile(Path("log.txt"));
  EXPECT_EQ(log.rfind(Cp932("Vessar動作記録"), 0), 0u) << log;
  EXPECT_EQ(log.find(Cp932("二つは起動できません\r\n")), std::string::npos) << log;
  EXPECT_EQ(ReadFile(Path("qz09.cfg")).size(), 56u);
  platform::ReleaseInstanceLock();
}

// The game in a directory the player may not write to, with its files
// writable (a shared install): the start writes the configuration and the
// exit the log, in place. (A read-only configuration instead refuses the
// start: RefusedStart/configuration_not_writable.) Run as "nobody" where the
// tests run as root, whom the system lets write anything; without a display
// the run ends right after the start, with the failure status for want of
// a window.
TEST_F(SystemProgram, ReadOnlyDirectoryWithWritableFiles) {
  const int kNobody = 65534;
  const int user = geteuid() == 0 ? kNobody : -1;
  const std::string old(56, '\x7f');  // an invalid record: defaults are written back
  auto put = [&](const char* name, const std::string& bytes, mode_t mode) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
    if (user >= 0) {
      ASSERT_EQ(chown(Path(name).c_str(), kNobody, kNobody), 0);
    }
  };
  if (user >= 0) {
    ASSERT_EQ(chown(dir, kNobody, kNobody), 0);
  }
  put("qz09.cfg", old, 0644);
  put("log.txt", "", 0644);
  ASSERT_EQ(chmod(dir, 0555), 0);
  pid_t pid = Start(false, user);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 1);
  std::string cfg = ReadFile(Path("qz09.cfg"));
  EXPECT_EQ(cfg.size(), 56u);
  EXPECT_NE(cfg, old);
  std::string log = ReadFile(Path("log.txt"));
  EXPECT_EQ(log.rfind(Cp932("Vessar動作記録"), 0), 0u) << log;
  EXPECT_EQ(log.find(Cp932("ファイルが書き出せません qz09.cfg (")), std::string::npos) << log;
}

// Without a display the window cannot be made: the exit path releases only
// what the start made and the program ends at once, configuration and log
// written, with the failure status.
TEST_F(SystemProgram, WithoutADisplayEndsCleanly) {
  pid_t pid = Start(false);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 1);
  EXPECT_EQ(ReadFile(Path("qz09.cfg")).size(), 56u);
  std::string log = ReadFile(Path("log.txt"));
  EXPECT_EQ(log.rfind(Cp932("Vessar動作記録"), 0), 0u) << log;
}

// Each start the program refuses, made on a display that would show its
// window, so that only the refusal can end it: it ends by itself with the
// failure status 1 and the log says why. (Without a display and with no
// server behind it: the tests above; a normal close ends with 0, above.)
struct RefusedStart;
struct Refusal {
  const char* name;
  // Makes the circumstances; may set the user to run the program as and the
  // display to name instead of the test's own.
  void (*arrange)(RefusedStart* t, int* user, std::string* display);
  const char* logLine;  // UTF-8; null: the refusal logs no line
  // What else the refusal leaves as it was, checked after it; may be null.
  void (*after)(RefusedStart* t, const std::string& log);
};

struct RefusedStart : SystemProgram, ::testing::WithParamInterface<Refusal> {
  PrivateXServer withoutGl;
  pid_t first = -1;         // a copy of the program already running
  std::string firstConfig;  // the configuration as it wrote it
  void TearDown() override {
    if (first > 0) {
      kill(first, SIGKILL);
      waitpid(first, nullptr, 0);
    }
    platform::ReleaseInstanceLock();
    withoutGl.Stop();
    SystemProgram::TearDown();
  }

  // Waits until the running program shows a picture (the logo) rather than
  // black: false when it ended first or never did.
  bool WaitForPicture(pid_t pid) const {
    auto lit = [this] {
      std::vector<uint32_t> screen;
      if (!x.ReadScreen(&screen)) return false;
      size_t n = 0;
      for (uint32_t p : screen) n += (p & 0xffffff) != 0;
      return n > screen.size() / 2;
    };
    return WaitUntil([&] { return !Running(pid) || lit(); }) && Running(pid);
  }
};

// The configuration's time as set back before a refused start: any write by
// that start shows.
const timespec kOldTimes[2] = {{1000000000, 0}, {1000000000, 0}};

const Refusal kRefusals[] = {
    // A first copy of the same user runs in the folder, held still in its
    // refresh-rate measurement so that it keeps its lock until the second
    // has tried, however slowly the second starts.
    {"second_copy",
     [](RefusedStart* t, int*, std::string*) {
       t->first = t->Start();
       ASSERT_GT(t->first, 0);
       ASSERT_TRUE(t->WaitForWindow(t->first)) << ReadFile(t->Path("log.txt"));
       ASSERT_TRUE(t->WaitForPicture(t->first)) << ReadFile(t->Path("log.txt"));
       ASSERT_EQ(kill(t->first, SIGSTOP), 0);
       t->firstConfig = ReadFile(t->Path("qz09.cfg"));
       ASSERT_EQ(t->firstConfig.size(), 56u);
       ASSERT_EQ(utimensat(AT_FDCWD, t->Path("qz09.cfg").c_str(), kOldTimes, 0), 0);
       // The log read after the refusal is the second copy's (the first
       // writes its own at exit).
       std::remove(t->Path("log.txt").c_str());
     },
     "二つは起動できません\r\n",
     [](RefusedStart* t, const std::string&) {
       // The first copy's configuration is untouched.
       struct stat st;
       ASSERT_EQ(stat(t->Path("qz09.cfg").c_str(), &st), 0);
       EXPECT_EQ(st.st_mtim.tv_sec, kOldTimes[1].tv_sec);
       EXPECT_EQ(st.st_mtim.tv_nsec, 0);
       EXPECT_EQ(ReadFile(t->Path("qz09.cfg")), t->firstConfig);
       // Let go, the first goes on to its title (the stop counts as a stall
       // of the measurement, which takes no sample from it) and ends when
       // closed.
       ASSERT_EQ(kill(t->first, SIGCONT), 0);
       platform::DecodedImage title;
       ASSERT_TRUE(testsystem::LoadTitlePicture(&title));
       EXPECT_TRUE(WaitUntil([&] { return !SystemProgram::Running(t->first) || testsystem::ShowsTitle(t->x, title); }));
       ASSERT_TRUE(SystemProgram::Running(t->first)) << ReadFile(t->Path("log.txt"));
       kill(t->first, SIGTERM);
       EXPECT_EQ(SystemProgram::Wait(t->first), 0);
       t->first = -1;
     }},
    // Read-only, as "nobody" where the tests run as root.
    {"configuration_not_writable",
     [](RefusedStart* t, int* user, std::string*) {
       const int kNobody = 65534;
       std::ofstream(t->Path("qz09.cfg"), std::ios::binary) << std::string(56, '\x7f');
       ASSERT_EQ(chmod(t->Path("qz09.cfg").c_str(), 0444), 0);
       if (geteuid() == 0) {
         ASSERT_EQ(chown(t->dir, kNobody, kNobody), 0);
         ASSERT_EQ(chown(t->Path("qz09.cfg").c_str(), kNobody, kNobody), 0);
         *user = kNobody;
       }
     },
     "ファイルが書き出せません qz09.cfg (Permission denied)\r\n",
     [](RefusedStart* t, const std::string& log) {
       // The file is left as it was, and the log says what to look at.
       EXPECT_EQ(ReadFile(t->Path("qz09.cfg")), std::string(56, '\x7f'));
       EXPECT_NE(log.find(Cp932("フォルダが書込み禁止属性になっているか、ディスクがいっぱいいっぱいになってませんか？\r\n")),
                 std::string::npos)
           << log;
     }},
    // No OpenGL on the display: the window cannot be made.
    {"display_without_opengl",
     [](RefusedStart* t, int*, std::string* display) {
       ASSERT_TRUE(t->withoutGl.Start(false));
       *display = t->withoutGl.Display();
     },
     nullptr, nullptr},
    // The program alone in its folder: the loader finds no archive.
    {"missing_archive",
     [](RefusedStart* t, int*, std::string*) {
       t->programOverride = t->Path("qz09");
       ASSERT_EQ(std::system(("cp " QZ09_BUILD_DIR "/qz09 " + t->programOverride).c_str()), 0);
     },
     "error : データファイルが存在しません\r\n",
     [](RefusedStart*, const std::string& log) {
       // The refresh-rate measurement did not conclude.
       EXPECT_EQ(log.find(Cp932("強制６０フレームモード")), std::string::npos) << log;
     }},
};

TEST_P(RefusedStart, EndsByItselfWithTheFailureStatus) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  const Refusal& r = GetParam();
  int user = -1;
  std::string display;
  r.arrange(this, &user, &display);
  if (HasFatalFailure()) return;
  pid_t pid = Start(true, user, display);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 1) << ReadFile(Path("log.txt"));
  std::string log = ReadFile(Path("log.txt"));
  EXPECT_EQ(log.rfind(Cp932("Vessar動作記録"), 0), 0u) << log;
  if (r.logLine != nullptr) {
    EXPECT_NE(log.find(Cp932(r.logLine)), std::string::npos) << log;
  }
  if (r.after != nullptr) r.after(this, log);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedStart, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
