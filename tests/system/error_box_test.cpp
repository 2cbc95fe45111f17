// The error box the program shows at exit for a fatal log, on a display of
// its own: the program without its data archive logs the device report and
// the missing archive, a log taller than a 640x480 screen. The box is
// enabled here on purpose (every other test suppresses it), found on the
// display, checked to lie inside the screen and closed with Return. And a
// refused second copy's box, ended by a signal sent to the program instead:
// the program and the box's processes end as after a click.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "platform/system/instance_lock.h"
#include "platform/system/message_box.h"
#include "tests/system/startup_xserver.h"
#include "tests/test_util.h"

using testutil::Capture;
using testutil::Cp932;
using testutil::ReadFile;
using testutil::WaitUntil;

namespace {

struct BoxWindow {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};

// The window titled "log" on the display, if there is one.
bool FindBox(const std::string& display, BoxWindow* box) {
  std::string tree = Capture(("DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null").c_str());
  size_t at = tree.find("\"log\": (");
  if (at == std::string::npos) return false;
  size_t start = tree.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  char id[32] = {};
  if (std::sscanf(tree.c_str() + start, " %31s", id) != 1) return false;
  size_t close = tree.find(')', at);
  if (close == std::string::npos) return false;
  // "WxH+x+y  +absx+absy", where a position off the screen reads "+-12":
  // the absolute position is the last pair.
  const char* p = tree.c_str() + close + 1;
  int w = 0, h = 0;
  if (std::sscanf(p, " %dx%d", &w, &h) != 2) return false;
  while (*p == ' ') ++p;
  while (*p != '\0' && *p != ' ') ++p;  // the relative geometry
  while (*p == ' ') ++p;
  int position[2];
  for (int& v : position) {
    if (*p != '+') return false;
    char* after = nullptr;
    v = static_cast<int>(std::strtol(p + 1, &after, 10));
    if (after == p + 1) return false;
    p = after;
  }
  box->id = id;
  box->x = position[0];
  box->y = position[1];
  box->width = w;
  box->height = h;
  return true;
}

TEST(SystemErrorBox, ATallLogFitsInsideTheScreenAndTheFileStaysWhole) {
  PrivateXServer x;
  if (!x.Start()) GTEST_SKIP() << "no X server could be started";
  char dir[64] = "/tmp/qz09-errorbox-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string program = std::string(dir) + "/qz09";
  ASSERT_EQ(std::system(("cp " QZ09_BUILD_DIR "/qz09 " + program).c_str()), 0);
  std::string scope = "errorbox-" + std::to_string(getpid());

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(127);
    setenv("DISPLAY", x.Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QZ09_NO_MESSAGE_BOX");
    unsetenv("CI");
    setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Standard error is kept beside the log, for a failure's message.
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  BoxWindow box;
  bool found = false;
  int status = 0;
  bool ended = false;
  WaitUntil([&] {
    found = FindBox(x.Display(), &box);
    ended = !found && waitpid(pid, &status, WNOHANG) == pid;
    return found || ended;
  });
  EXPECT_TRUE(found) << (ended ? "the program ended without a box" : "no box within a minute")
                     << " (the box needs the X core fonts of scripts/install-deps.sh); its standard error:\n"
                     << ReadFile(std::string(dir) + "/stderr.txt");
  if (found) {
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, 640) << box.width << "x" << box.height << "+" << box.x << "+" << box.y;
    EXPECT_LE(box.y + box.height, 480) << box.width << "x" << box.height << "+" << box.x << "+" << box.y;
    // The box's button takes Return; the program then ends as usual, with
    // the failure status of a start without its archive.
    Capture(("DISPLAY=" + x.Display() + " xdotool key --window " + box.id + " Return").c_str());
  }
  if (!ended) ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

  // The file holds the whole log, more lines than the box could.
  std::string log = ReadFile(std::string(dir) + "/log.txt");
  EXPECT_EQ(log.rfind(Cp932("Vessar動作記録 --------------------------------------------- \r\n"), 0), 0u);
  std::string ending = Cp932("error : データファイルが存在しません\r\n"
                             "---------------------------------------------------------- \r\n");
  ASSERT_GE(log.size(), ending.size());
  EXPECT_EQ(log.substr(log.size() - ending.size()), ending);
  int lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_GT(lines, platform::ErrorBoxLineCapacity(480));

  x.Stop();
  ASSERT_EQ(std::system((std::string("rm -rf ") + dir).c_str()), 0);
}

// The process's parent and state from /proc; false when it is gone.
bool ProcessState(pid_t pid, pid_t* parent, char* state) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');  // the name may hold spaces and brackets
  if (stat.empty() || close == std::string::npos) return false;
  int ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", state, &ppid) != 2) return false;
  *parent = ppid;
  return true;
}

// Every process below pid, children first found first.
std::vector<pid_t> Descendants(pid_t pid) {
  std::vector<pid_t> found{pid};
  for (size_t at = 0; at < found.size(); ++at) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) break;
    while (dirent* e = readdir(proc)) {
      const pid_t candidate = static_cast<pid_t>(std::atoi(e->d_name));
      pid_t parent = 0;
      char state = 0;
      if (candidate > 0 && ProcessState(candidate, &parent, &state) && parent == found[at]) found.push_back(candidate);
    }
    closedir(proc);
  }
  found.erase(found.begin());
  return found;
}

// Gone, or a zombie no one has collected yet (it holds no window).
bool Ended(pid_t pid) {
  pid_t parent = 0;
  char state = 0;
  return !ProcessState(pid, &parent, &state) || state == 'Z';
}

struct BoxSignal {
  const char* name;
  int signal;
  bool toGroup;  // sent to the program's process group, as timeout sends it
  int status;    // the program's exit status; 128 + n: ended by signal n
};

class SystemErrorBoxSignal : public ::testing::TestWithParam<BoxSignal> {};

// A refused second copy shows its box; the signal, sent while the box
// shows, ends the box's processes and the program, which ends as after a
// click on the box (with the refusal's status) or, killed outright, takes
// the box with it.
TEST_P(SystemErrorBoxSignal, EndsTheBoxAndTheProgram) {
  const BoxSignal& c = GetParam();
  PrivateXServer x;
  if (!x.Start()) GTEST_SKIP() << "no X server could be started";
  char dir[64] = "/tmp/qz09-boxsignal-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string scope = "boxsignal-" + std::to_string(getpid()) + "-" + c.name;
  // This process holds the lock as a running copy would.
  setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
  ASSERT_EQ(platform::AcquireInstanceLock("Vessar Mirelle App"), 0);

  pid_t pid = fork();
  if (pid == 0) {
    if (c.toGroup) setpgid(0, 0);
    if (chdir(dir) != 0) _exit(127);
    setenv("DISPLAY", x.Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QZ09_NO_MESSAGE_BOX");
    unsetenv("CI");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    execl(QZ09_BUILD_DIR "/qz09", "qz09", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  if (c.toGroup) setpgid(pid, pid);  // either side may get there first

  BoxWindow box;
  int status = 0;
  bool ended = false;
  std::vector<pid_t> boxProcesses;
  const bool found = WaitUntil([&] {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended || !FindBox(x.Display(), &box)) return ended;
    boxProcesses = Descendants(pid);
    return true;
  }) && !ended;
  EXPECT_TRUE(found) << (ended ? "the program ended without a box" : "no box within a minute")
                     << "; its standard error:\n" << ReadFile(std::string(dir) + "/stderr.txt");
  if (found) {
    // The box is shown by processes of the program's own.
    EXPECT_FALSE(boxProcesses.empty());
    ASSERT_EQ(kill(c.toGroup ? -pid : pid, c.signal), 0);
    ended = WaitUntil([&] {
      if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
      bool all = ended;
      for (pid_t p : boxProcesses) all = all && Ended(p);
      return all && !FindBox(x.Display(), &box);
    });
    EXPECT_TRUE(ended) << (Ended(pid) ? "the box's processes or window stayed" : "the program stayed");
  }
  for (pid_t p : boxProcesses)
    if (!Ended(p)) kill(p, SIGKILL);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  platform::ReleaseInstanceLock();
  unsetenv("QZ09_INSTANCE_SCOPE");
  if (found) {
    const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(exit, c.status);
    std::string log = ReadFile(std::string(dir) + "/log.txt");
    EXPECT_NE(log.find(Cp932("二つは起動できません\r\n")), std::string::npos) << log;
  }
  x.Stop();
  ASSERT_EQ(std::system((std::string("rm -rf ") + dir).c_str()), 0);
}

const BoxSignal kBoxSignals[] = {
    {"sigterm", SIGTERM, false, 1},
    {"sigint", SIGINT, false, 1},
    {"sighup", SIGHUP, false, 1},
    {"sigterm_to_the_group", SIGTERM, true, 1},
    {"sigkill", SIGKILL, false, 128 + SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Signals, SystemErrorBoxSignal, ::testing::ValuesIn(kBoxSignals),
                         [](const ::testing::TestParamInfo<BoxSignal>& info) { return info.param.name; });

}  // namespace
