// The golden trace's tool as a maintainer runs it (tools/trace/qz09trace.cpp),
// in a folder of its own: what it refuses (a run, window or part that does
// not exist, the run just past the table and the window just past a run's
// end among them, a malformed or absurd line, a file that names no run, an
// empty name, an option it does not know, a file to write where a folder or
// a FIFO stands or no folder does) it says with a clear line and a status
// of 2, writing no file; two files are compared by their runs' and
// parts' names, so a run inserted before the tours is the only one named;
// under a file-size limit its writes fail with their reason and a status of
// 1, leaving every file as it was; and its write over the file of a build
// with a part fewer names that part alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness/trace/golden_file.h"
#include "harness/trace/parts.h"
#include "tests/test_util.h"

namespace {

const char kTool[] = QZ09_BUILD_DIR "/tools/qz09trace";
const char kGolden[] = QZ09_SOURCE_DIR "/tests/trace/golden_trace.txt";

// Generous for a whole play of the trace on a busy machine, within the
// suite's limit.
constexpr int kPlaySeconds = 280;

constexpr uid_t kNobody = 65534;

class TraceTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/qz09-trace-tool-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_Folder = folder;
    Write("old.txt", harness::FormatGoldenTrace(File({"A", "B", "T1", "T2"})));
    Write("inserted.txt", harness::FormatGoldenTrace(File({"A", "B", "R", "T1", "T2"})));
    std::string text = harness::FormatGoldenTrace(File({"A", "B", "T1", "T2"}));
    const size_t second = text.find("\n0 1 random ") + 1;
    Write("absurd.txt", text.substr(0, second) + "2000000000 0 random 00000000\n" + text.substr(second));
    harness::GoldenFile unnamed = File({"A", "B"});
    unnamed.runs.clear();
    Write("unnamed.txt", harness::FormatGoldenTrace(unnamed));
    Write("empty.txt", "");
    // A FIFO with no writer: opened as a file, it would hold the tool.
    ASSERT_EQ(mkfifo((m_Folder + "/fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((m_Folder + "/folder").c_str(), 0755), 0);
    m_Fixtures = {"old.txt", "inserted.txt", "absurd.txt", "unnamed.txt", "empty.txt", "fifo.txt", "folder"};
  }
  void TearDown() override { testutil::Capture(("rm -rf '" + m_Folder + "'").c_str()); }

  // Runs of two windows each whose digests follow from the run's name.
  static harness::GoldenFile File(const std::vector<std::string>& names) {
    harness::GoldenFile file;
    for (const harness::TracePartRow& p : harness::kTraceParts) file.parts.push_back(p.name);
    for (size_t r = 0; r < names.size(); ++r) {
      file.runs.push_back(harness::GoldenRun{names[r], "run " + names[r]});
      for (int w = 0; w < 2; ++w) {
        harness::GoldenWindow t;
        t.run = static_cast<int>(r);
        t.window = w;
        for (int p = 0; p < harness::kTracePartCount; ++p) t.digest[p] = static_cast<uint32_t>(names[r][0] * 977 + w * 31 + p);
        file.windows.push_back(t);
      }
    }
    return file;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(m_Folder + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) { return testutil::ReadFile(m_Folder + "/" + name); }
  int Mode(const std::string& name) {
    struct stat st;
    return lstat((m_Folder + "/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  // What the tool prints (both streams) and its status; one that would wait
  // for ever is ended after two minutes (status 124).
  std::string Run(const std::string& arguments, int* status, int seconds = 120) {
    const std::string command = "cd '" + m_Folder + "' && timeout " + std::to_string(seconds) + " " + kTool + " " +
                                arguments + " 2>&1; echo \"status $?\"";
    std::string out = testutil::Capture(command.c_str());
    const size_t at = out.rfind("status ");
    *status = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
    return at == std::string::npos ? out : out.substr(0, at);
  }
  // The names in the folder besides the fixtures and those given.
  std::string Made(const std::vector<std::string>& also = {}) {
    std::string command = "cd '" + m_Folder + "' && ls -A";
    for (const std::string& n : m_Fixtures) command += " | grep -vx -e '" + n + "'";
    for (const std::string& n : also) command += " | grep -vx -e '" + n + "'";
    return testutil::Capture(command.c_str());
  }

  // The tool started in the folder as a child of its own, under a file-size
  // limit (setrlimit, as ulimit -f sets it; RLIM_INFINITY none), with the
  // signal of that limit as a process starts with it, and as the user
  // "nobody" when asNobody and the tests run as root, whom no permission
  // stops: its end, and what it printed.
  struct Child {
    pid_t pid = -1;
    int out = -1;
  };
  Child Start(const std::vector<std::string>& arguments, rlim_t bytes, bool asNobody = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Child{};
    std::vector<std::string> args = {kTool};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = bytes;
      if (asNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(125);
      if (chdir(m_Folder.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      execv(kTool, argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) close(fds[0]);
    return Child{pid, pid < 0 ? -1 : fds[0]};
  }
  // Its output until it ends (ended itself after the play's deadline), and
  // its status: the exit status, or 128 and the signal that ended it.
  std::string Finish(const Child& child, int* status) {
    std::string out;
    *status = -1;
    if (child.pid < 0) return out;
    const double deadline = testutil::Now() + kPlaySeconds;
    char buffer[4096];
    for (;;) {
      pollfd p = {child.out, POLLIN, 0};
      const double left = deadline - testutil::Now();
      if (left <= 0) {
        kill(child.pid, SIGKILL);
        break;
      }
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      const ssize_t n = read(child.out, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    close(child.out);
    int how = 0;
    if (waitpid(child.pid, &how, 0) == child.pid)
      *status = WIFEXITED(how) ? WEXITSTATUS(how) : WIFSIGNALED(how) ? 128 + WTERMSIG(how) : -1;
    return out;
  }

  std::string m_Folder;
  std::vector<std::string> m_Fixtures;
};

TEST_F(TraceTool, RefusesWhatDoesNotExistOrIsMalformedAndWritesNothing) {
  // The runs and run A's windows as the checked-in file has them, which
  // this build plays (the golden trace's test holds it to that).
  harness::GoldenFile golden;
  std::string error;
  ASSERT_TRUE(harness::ReadGoldenTrace(kGolden, &golden, &error)) << error;
  const std::string runs = std::to_string(golden.runs.size());
  int windowsOfA = 0;
  for (const harness::GoldenWindow& w : golden.windows) windowsOfA += w.run == 0;
  ASSERT_EQ(golden.runs[0].name, "A");
  const std::string pastA = std::to_string(windowsOfA);
  const struct {
    std::string arguments;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"dump 0 3 bullet", 2, {"no part bullet: the parts are random, run, "}},
      {"dump 0 3 bullets bullet", 2, {"no part bullet"}},
      {"dump 99 0", 2, {"no run 99: this build's runs are 0 to "}},
      {"dump " + runs + " 0", 2,
       {"no run " + runs + ": this build's runs are 0 to " + std::to_string(golden.runs.size() - 1) + ", A to " +
        golden.runs.back().name}},
      {"dump Z9 0", 2, {"no run Z9"}},
      {"dump 0 -3", 2, {"no window -3"}},
      {"dump 0 1x", 2, {"no window 1x"}},
      {"dump A 99999", 2, {"run 0 (A) has windows 0 to ", ": no window 99999"}},
      {"dump A " + pastA, 2, {"run 0 (A) has windows 0 to " + std::to_string(windowsOfA - 1) + ": no window " + pastA}},
      {"dump 0 3 sound -o", 2, {"usage:"}},
      {"dump 0 3 -o ''", 2, {"-o names no file"}},
      {"write ''", 2, {"an empty name names no file"}},
      {"write -h", 2, {"usage:"}},
      {"write folder", 2, {"folder: cannot be written (Is a directory); nothing is written"}},
      {"write none/golden.txt", 2, {"none/golden.txt: cannot be written (No such file or directory); nothing is written"}},
      {"write old.txt/golden.txt", 2, {"old.txt/golden.txt: cannot be written (Not a directory); nothing is written"}},
      {"dump 0 0 -o fifo.txt", 2, {"fifo.txt: cannot be written (not a regular file); nothing is written"}},
      {"check --help", 2, {"usage:"}},
      {"diff -x old.txt", 2, {"usage:"}},
      {"diff old.txt absurd.txt", 2, {"absurd.txt: line ", ": run 2000000000 window 0 random where run 0 window 1"}},
      {"diff absurd.txt old.txt", 2, {"absurd.txt: line "}},
      {"check absurd.txt", 2, {"absurd.txt: line "}},
      {"diff old.txt unnamed.txt", 2, {"unnamed.txt: line ", ": run 0 has no \"# run 0 (<name>)"}},
      {"check unnamed.txt", 2, {"unnamed.txt: line ", ": run 0 has no \"# run 0 (<name>)"}},
      {"diff old.txt empty.txt", 2, {"empty.txt: names no run"}},
      {"check empty.txt", 2, {"empty.txt: names no run"}},
      {"diff old.txt missing.txt", 2, {"missing.txt: cannot be read (No such file or directory)"}},
      {"diff old.txt fifo.txt", 2, {"fifo.txt: cannot be read (not a regular file)"}},
      {"check fifo.txt", 2, {"fifo.txt: cannot be read (not a regular file)"}},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string said = Run(c.arguments, &status);
    EXPECT_EQ(status, c.status) << c.arguments << ": " << said;
    for (const std::string& s : c.said) EXPECT_NE(said.find(s), std::string::npos) << c.arguments << ": " << said;
    EXPECT_EQ(said.find("terminate"), std::string::npos) << c.arguments << ": " << said;
    EXPECT_EQ(Made(), "") << c.arguments << " made a file";
  }
}

TEST_F(TraceTool, ARunInsertedBeforeTheToursIsTheOnlyOneNamed) {
  int status = 0;
  std::string said = Run("diff old.txt inserted.txt", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said.rfind("run R (2 after): added, 2 windows\n", 0), 0u) << said;
  for (const char* run : {"run A", "run B", "run T1", "run T2", "removed", "first differs"})
    EXPECT_EQ(said.find(run), std::string::npos) << run << " in\n" << said;
  said = Run("diff inserted.txt old.txt", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said.rfind("run R (2 before): removed, 2 windows\n", 0), 0u) << said;
  said = Run("diff old.txt old.txt", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "the same: 8 windows\n");
}

// The listing goes where -o names, and only a part's own fields are listed;
// a file that was there is replaced, keeping its permissions.
TEST_F(TraceTool, DumpsAWindowsPartIntoTheFileNamed) {
  Write("listing.txt", "an old listing\n");
  ASSERT_EQ(chmod((m_Folder + "/listing.txt").c_str(), 0600), 0);
  int status = 0;
  const std::string said = Run("dump A 2 random -o listing.txt", &status);
  EXPECT_EQ(status, 0) << said;
  const std::string listing = Read("listing.txt");
  EXPECT_EQ(listing.rfind("run 0 (A) window 2 step 32: ", 0), 0u) << listing.substr(0, 200);
  EXPECT_NE(listing.find("step 47: "), std::string::npos);
  EXPECT_EQ(listing.find("step 48: "), std::string::npos);
  EXPECT_NE(listing.find(" random: state="), std::string::npos);
  EXPECT_EQ(listing.find(" draw:"), std::string::npos);
  EXPECT_EQ(Mode("listing.txt"), 0600);
  EXPECT_EQ(Made({"listing.txt"}), "") << "a temporary is left";
}

// Under a file-size limit the text does not fit in (the play's own files
// do), write and dump -o fail with the reason and status 1, not ended by
// the limit's signal: the file that was there is as it was, byte for byte
// and with its permissions, a new one is not made, and no temporary is left.
TEST_F(TraceTool, AFileSizeLimitFailsTheWritesWithTheirReasonAndLeavesEveryFileAsItWas) {
  int status = 0;
  std::string said = Run("dump A 0 -o full.txt", &status);
  ASSERT_EQ(status, 0) << said;
  const size_t listing = Read("full.txt").size();
  const size_t golden = testutil::ReadFile(kGolden).size();
  ASSERT_GT(listing, 0u);
  ASSERT_GT(golden, 0u);
  Write("g.txt", Read("old.txt"));
  Write("out.txt", "an old listing\n");
  ASSERT_EQ(chmod((m_Folder + "/g.txt").c_str(), 0640), 0);
  ASSERT_EQ(chmod((m_Folder + "/out.txt").c_str(), 0640), 0);
  const struct {
    std::vector<std::string> arguments;
    rlim_t limit;  // half of what the tool writes
    const char* kept;
  } cases[] = {
      {{"write", "g.txt"}, golden / 2, "the file that was there stays as it was"},
      {{"dump", "A", "0", "-o", "out.txt"}, listing / 2, "the file that was there stays as it was"},
      {{"dump", "A", "0", "-o", "new.txt"}, listing / 2, "nothing is written"},
  };
  std::vector<Child> children;
  for (const auto& c : cases) children.push_back(Start(c.arguments, c.limit));
  for (size_t i = 0; i < children.size(); ++i) {
    const auto& c = cases[i];
    said = Finish(children[i], &status);
    const std::string file = c.arguments.back();
    EXPECT_EQ(status, 1) << file << ": " << said;
    EXPECT_NE(said.find("qz09trace: " + file + ": cannot be written (File too large); " + c.kept), std::string::npos)
        << said;
  }
  EXPECT_EQ(Read("g.txt"), Read("old.txt"));
  EXPECT_EQ(Read("out.txt"), "an old listing\n");
  EXPECT_EQ(Mode("g.txt"), 0640);
  EXPECT_EQ(Mode("out.txt"), 0640);
  EXPECT_EQ(Made({"full.txt", "g.txt", "out.txt"}), "") << "a temporary, or the new file, is left";
}

// A file this user may not write, or one in a folder where this user may
// make no file, is not written: the write fails with the reason and status
// 1, the file stays as it was (never written in place, as the program's own
// files would be in such a folder) and nothing new is made. The tool runs
// as "nobody" where the tests run as root.
TEST_F(TraceTool, AFileOrFolderThisUserMayNotWriteIsLeftAsItWas) {
  ASSERT_EQ(chmod(m_Folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((m_Folder + "/ro").c_str(), 0755), 0);
  Write("ro/out.txt", "an old listing\n");
  Write("rofile.txt", "an old listing\n");
  ASSERT_EQ(chmod((m_Folder + "/rofile.txt").c_str(), 0444), 0);
  if (geteuid() == 0) {
    for (const char* made : {"ro", "ro/out.txt", "rofile.txt"})
      ASSERT_EQ(chown((m_Folder + "/" + made).c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod((m_Folder + "/ro").c_str(), 0555), 0);
  const struct {
    const char* file;
    const char* said;
  } cases[] = {
      {"ro/out.txt", "ro/out.txt: cannot be written (Permission denied); the file that was there stays as it was"},
      {"ro/new.txt", "ro/new.txt: cannot be written (Permission denied); nothing is written"},
      {"rofile.txt", "rofile.txt: cannot be written (Permission denied); the file that was there stays as it was"},
  };
  std::vector<Child> children;
  for (const auto& c : cases) children.push_back(Start({"dump", "A", "0", "-o", c.file}, RLIM_INFINITY, true));
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    const std::string said = Finish(children[i], &status);
    EXPECT_EQ(status, 1) << cases[i].file << ": " << said;
    EXPECT_NE(said.find(std::string("qz09trace: ") + cases[i].said), std::string::npos) << said;
  }
  EXPECT_EQ(Read("ro/out.txt"), "an old listing\n");
  EXPECT_EQ(Read("rofile.txt"), "an old listing\n");
  EXPECT_EQ(Mode("rofile.txt"), 0444);
  EXPECT_EQ(testutil::Capture(("ls -A '" + m_Folder + "/ro'").c_str()), "out.txt\n");
  EXPECT_EQ(Made({"ro", "rofile.txt"}), "");
  ASSERT_EQ(chmod((m_Folder + "/ro").c_str(), 0755), 0);
}

// A write over the file of a build with one part fewer, through a link:
// the file is compared, the part named as added and nothing said removed;
// the link's target is the new file, with the parts line and its old
// permissions, and the link stays.
TEST_F(TraceTool, WriteComparesWithTheFileOfABuildWithAPartFewer) {
  harness::GoldenFile fewer;
  std::string error;
  ASSERT_TRUE(harness::ReadGoldenTrace(kGolden, &fewer, &error)) << error;
  size_t sound = 0;
  while (sound < fewer.parts.size() && fewer.parts[sound] != "sound") ++sound;
  ASSERT_LT(sound, fewer.parts.size());
  fewer.parts.erase(fewer.parts.begin() + static_cast<long>(sound));
  for (harness::GoldenWindow& w : fewer.windows)
    for (size_t p = sound; p < fewer.parts.size(); ++p) w.digest[p] = w.digest[p + 1];
  ASSERT_EQ(mkdir((m_Folder + "/real").c_str(), 0755), 0);
  Write("real/golden.txt", harness::FormatGoldenTrace(fewer));
  ASSERT_EQ(chmod((m_Folder + "/real/golden.txt").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/golden.txt", (m_Folder + "/golden.txt").c_str()), 0);
  int status = 0;
  const std::string said = Run("write golden.txt", &status, kPlaySeconds);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("golden.txt: "), std::string::npos) << said;
  EXPECT_NE(said.find("changed from the file it replaced:\npart sound: added\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("not compared"), std::string::npos) << said;
  EXPECT_EQ(said.find("removed"), std::string::npos) << said;
  harness::GoldenFile written;
  ASSERT_TRUE(harness::ReadGoldenTrace(m_Folder + "/real/golden.txt", &written, &error)) << error;
  EXPECT_NE(Read("real/golden.txt").find("\n# parts: random run "), std::string::npos);
  std::vector<std::string> table;
  for (const harness::TracePartRow& p : harness::kTraceParts) table.push_back(p.name);
  EXPECT_EQ(written.parts, table);
  EXPECT_EQ(Mode("real/golden.txt"), 0640);
  struct stat st;
  ASSERT_EQ(lstat((m_Folder + "/golden.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Made({"real", "golden.txt"}), "");
  EXPECT_EQ(testutil::Capture(("ls -A '" + m_Folder + "/real'").c_str()), "golden.txt\n") << "a temporary is left";
}

}  // namespace
