#include "core/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/byte_writer.h"
#include "core/log.h"
#include "platform/system/text_codec.h"
#include "tests/test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qz09-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
  }
  void TearDown() override {
    g_ArcFile.Close();
    std::string cmd = "rm -rf '" + m_Dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string P(const char* name) const { return m_Dir + "/" + name; }
  void Put(const char* name, const Bytes& b) {
    FILE* f = std::fopen(P(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) {
      ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
  }
  Bytes Get(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
  }
  std::vector<std::string> DirNames() {
    std::vector<std::string> names;
    DIR* d = opendir(m_Dir.c_str());
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string m_Dir;
};

TEST_F(FileTest, LoadFromArchiveByBaseName) {
  CArcWriter w;
  const Bytes anm = Text("anm bytes");
  const Bytes ecl = Text("ecl bytes!");
  ASSERT_TRUE(w.AddEntry("data/text.anm", anm.data(), static_cast<int32_t>(anm.size())));
  ASSERT_TRUE(w.AddEntry("ecldata1.ecl", ecl.data(), static_cast<int32_t>(ecl.size())));
  ASSERT_EQ(w.WriteFile(P("qz09tr.dat").c_str()), 0);
  ASSERT_TRUE(g_ArcFile.Open(P("qz09tr.dat").c_str()));
  // A disk file of the same name is never a fall-back.
  Put("missing.anm", Text("on disk"));

  struct Case {
    const char* path;
    Bytes expect;
  };
  const Case cases[] = {
      {"data/text.anm", anm},  {"text.anm", anm},          {"data\\TEXT.ANM", anm},
      {"a/b\\c/Text.Anm", anm}, {"data/ecldata1.ecl", ecl}, {"ECLDATA1.ECL", ecl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LastLoadedFileSize = -1;
    uint8_t* block = LoadFile(c.path, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LastLoadedFileSize, static_cast<int32_t>(c.expect.size()));
    EXPECT_EQ(Bytes(block, block + LastLoadedFileSize), c.expect);
    std::free(block);
  }

  const char* missing[] = {"data/missing.anm", "text.anm/", "data/text.anm.bak"};
  for (const char* path : missing) {
    SCOPED_TRACE(path);
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    LastLoadedFileSize = -1;
    EXPECT_EQ(LoadFile(path, 0), nullptr);
    EXPECT_EQ(LastLoadedFileSize, 0);
    EXPECT_TRUE(g_LogBuffer.IsFatal());
    EXPECT_EQ(std::string(g_LogBuffer.Text()),
              std::string("error : ") + PathBaseName(path) + " is not found in arcfile.\r\n");
  }
  g_LogBuffer.m_bFatal = 0;
  g_ArcFile.Close();
  EXPECT_EQ(LoadFile("text.anm", 0), nullptr);  // no archive open
  g_LogBuffer.m_bFatal = 0;
}

TEST_F(FileTest, LoadFromDisk) {
  Put("score.dat", Text("12345"));
  Put("empty.dat", {});
  ASSERT_EQ(mkdir(P("dir").c_str(), 0755), 0);
  struct Case {
    const char* name;
    bool found;
    Bytes expect;
  };
  const Case cases[] = {
      {"score.dat", true, Text("12345")}, {"empty.dat", true, {}}, {"nothing.dat", false, {}}, {"dir", false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LastLoadedFileSize = -1;
    uint8_t* block = LoadFile(P(c.name).c_str(), 1);
    EXPECT_EQ(block != nullptr, c.found);
    if (block) {
      EXPECT_EQ(LastLoadedFileSize, static_cast<int32_t>(c.expect.size()));
      EXPECT_EQ(Bytes(block, block + LastLoadedFileSize), c.expect);
    }
    std::free(block);
    EXPECT_EQ(FileExists(P(c.name).c_str()), c.found ? 1 : 0);
  }
}

TEST_F(FileTest, WriteWholeFileReplacesAtomically) {
  const std::string path = P("qz09.cfg");
  const Bytes first = Text("first version of the file");
  const Bytes second = Text("2nd");
  EXPECT_EQ(WriteWholeFile(path.c_str(), first.data(), static_cast<int32_t>(first.size())), 0);
  EXPECT_EQ(Get(path), first);
  EXPECT_EQ(WriteWholeFile(path.c_str(), second.data(), static_cast<int32_t>(second.size())), 0);
  EXPECT_EQ(Get(path), second);
  EXPECT_EQ(WriteWholeFile(path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(Get(path), Bytes());
  EXPECT_EQ(DirNames(), std::vector<std::string>{"qz09.cfg"});  // no temporary left behind

  // Cannot create: the directory does not exist.
  EXPECT_EQ(WriteWholeFile(P("no/such/dir.cfg").c_str(), first.data(), 3), -1);
  EXPECT_EQ(WriteWholeFile(path.c_str(), nullptr, 5), -1);
}

// The observer of written files hears of each whole write that succeeded,
// by the path given, and of none that failed.
std::vector<std::string> g_Written;
void Written(const char* path) { g_Written.emplace_back(path); }
const FileObserver kWritten = {&Written};

TEST_F(FileTest, EachWholeFileWrittenIsReportedToTheWatch) {
  ASSERT_EQ(mkdir(P("folder").c_str(), 0777), 0);
  g_Written.clear();
  g_pFileObserver = &kWritten;
  const Bytes b = Text("kept");
  const std::string path = P("score.dat");
  EXPECT_EQ(WriteWholeFile(path.c_str(), b.data(), 4), 0);
  EXPECT_EQ(WriteWholeFile(path.c_str(), b.data(), 2), 0);
  EXPECT_EQ(WriteWholeFile(P("no/such/dir.cfg").c_str(), b.data(), 4), -1);
  EXPECT_EQ(WriteWholeFile(P("folder").c_str(), b.data(), 4), -1);
  g_pFileObserver = nullptr;
  EXPECT_EQ(WriteWholeFile(path.c_str(), b.data(), 4), 0);
  EXPECT_EQ(g_Written, (std::vector<std::string>{path, path}));
}

// The permission cases of a whole-file write, each in a fresh directory,
// written by a user the permissions apply to. Tests often run as root, whom
// the system lets write any file and any directory: there the writer is a
// child process that has given up root for the user "nobody"; otherwise a
// child of the same user. The outcome is the directory's whole tree after
// the write: "name mode content" for files, "name -> target" for links,
// "name/" for directories, so a stale temporary shows as an extra entry.
namespace perm {

constexpr uid_t kNobody = 65534;
const char kOld[] = "old bytes";
const char kNew[] = "the new bytes";

std::string Summary(const std::string& content) {
  if (content.size() <= 32) return content;
  if (std::all_of(content.begin(), content.end(), [&](char c) { return c == content[0]; }))
    return std::to_string(content.size()) + "x" + content[0];
  return std::to_string(content.size()) + " mixed";
}

void Tree(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
  DIR* d = opendir((root + rel).c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = root + rel + n;
    struct stat st;
    lstat(path.c_str(), &st);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      char target[256] = {};
      ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
      out->push_back(rel + n + " -> " + std::string(target, len > 0 ? static_cast<size_t>(len) : 0));
    } else if (S_ISDIR(st.st_mode)) {
      out->push_back(rel + n + "/");
      Tree(root, rel + n + "/", out);
    } else if (!S_ISREG(st.st_mode)) {
      out->push_back(rel + n + " " + mode + " (not a file)");  // never opened: a FIFO would hold the read
    } else {
      out->push_back(rel + n + " " + mode + " " + Summary(testutil::ReadFile(path)));
    }
  }
}

void PutFile(const std::string& path, const char* content, mode_t mode) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fputs(content, f);
  std::fclose(f);
  chmod(path.c_str(), mode);
}

struct Case {
  const char* name;
  // Makes the situation, as the writer, in its directory.
  std::function<void(const std::string&)> prepare;
  const char* writeTo;  // relative to the directory
  int expectResult;
  std::vector<std::string> expectTree;
  // Instead of one write: writes killed part-way, then one write.
  bool killDuringWrites = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs fn in a child process as the writer; its exit status (fn's result
// plus 100), or -1.
int AsWriter(const std::function<int()>& fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
    umask(022);
    _exit(100 + fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A case's folder of its own, the writer's, with what prepare makes in it
// made by the writer; "" when it cannot be made. Ends in '/'.
std::string WriterFolder(const std::function<void(const std::string&)>& prepare) {
  char tmpl[] = "/tmp/qz09-write-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return std::string();
  if (geteuid() == 0 && chown(tmpl, kNobody, kNobody) != 0) return std::string();
  const std::string dir = std::string(tmpl) + "/";
  return AsWriter([&] {
           prepare(dir);
           return 0;
         }) == 100
             ? dir
             : std::string();
}

// fn run as the writer, filling n results that come back in told: false
// when the writer did not end well or told fewer.
bool AsWriterTelling(const std::function<void(int*)>& fn, int* told, size_t n) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const ssize_t bytes = static_cast<ssize_t>(n * sizeof(int));
  const int status = AsWriter([&] {
    fn(told);
    return write(pipeFds[1], told, static_cast<size_t>(bytes)) == bytes ? 0 : 1;
  });
  close(pipeFds[1]);
  const ssize_t got = read(pipeFds[0], told, static_cast<size_t>(bytes));
  close(pipeFds[0]);
  return status == 100 && got == bytes;
}

class WholeFileWrite : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qz09-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
    if (geteuid() == 0) {
      ASSERT_EQ(chown(m_Dir.c_str(), kNobody, kNobody), 0);
    }
  }
  void TearDown() override {
    std::string cmd = "chmod -R u+w '" + m_Dir + "' && rm -rf '" + m_Dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string m_Dir;
};

TEST_P(WholeFileWrite, Outcome) {
  const Case& c = GetParam();
  const std::string dir = m_Dir + "/";
  const std::string path = dir + c.writeTo;
  ASSERT_EQ(AsWriter([&] {
              c.prepare(dir);
              return 0;
            }),
            100);
  if (c.killDuringWrites) {
    // A big write, killed as soon as its temporary exists, five times over:
    // the file stays whole and at most one temporary is ever left.
    const std::string big(4 << 20, 'n');
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
          _exit(1);
        for (;;) WriteWholeFile(path.c_str(), big.data(), static_cast<int32_t>(big.size()));
      }
      ASSERT_GT(pid, 0);
      std::vector<std::string> tree;
      EXPECT_TRUE(testutil::WaitUntil([&] {
        tree.clear();
        Tree(dir, "", &tree);
        return tree.size() >= 2;
      }));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      tree.clear();
      Tree(dir, "", &tree);
      ASSERT_GE(tree.size(), 1u);
      ASSERT_LE(tree.size(), 2u) << ::testing::PrintToString(tree);
      std::string content = testutil::ReadFile(path);
      EXPECT_TRUE(content == kOld || content == big) << Summary(content);
    }
  }
  int result = AsWriter([&] { return WriteWholeFile(path.c_str(), kNew, static_cast<int32_t>(std::strlen(kNew))); });
  EXPECT_EQ(result, 100 + c.expectResult);
  std::vector<std::string> tree;
  Tree(dir, "", &tree);
  EXPECT_EQ(tree, c.expectTree);
}

void Nothing(const std::string&) {}

INSTANTIATE_TEST_SUITE_P(
    Permissions, WholeFileWrite,
    ::testing::Values(
        Case{"NewFile", Nothing, "qz09.cfg", 0, {"qz09.cfg 0644 the new bytes"}},
        Case{"WritableFileKeepsItsMode",
             [](const std::string& d) { PutFile(d + "qz09.cfg", kOld, 0600); },
             "qz09.cfg", 0, {"qz09.cfg 0600 the new bytes"}},
        Case{"ReadOnlyFileIsNotWritten",
             [](const std::string& d) { PutFile(d + "score.dat", kOld, 0444); },
             "score.dat", -1, {"score.dat 0444 old bytes"}},
        Case{"WritableFileInReadOnlyDirectoryIsWrittenInPlace",
             [](const std::string& d) {
               mkdir((d + "ro").c_str(), 0755);
               PutFile(d + "ro/log.txt", kOld, 0644);
               chmod((d + "ro").c_str(), 0555);
             },
             "ro/log.txt", 0, {"ro/", "ro/log.txt 0644 the new bytes"}},
        Case{"NewFileInReadOnlyDirectoryCannotBeMade",
             [](const std::string& d) { mkdir((d + "ro").c_str(), 0555); },
             "ro/log.txt", -1, {"ro/"}},
        Case{"ReadOnlyFileInReadOnlyDirectory",
             [](const std::string& d) {
               mkdir((d + "ro").c_str(), 0755);
               PutFile(d + "ro/qz09.cfg", kOld, 0444);
               chmod((d + "ro").c_str(), 0555);
             },
             "ro/qz09.cfg", -1, {"ro/", "ro/qz09.cfg 0444 old bytes"}},
        Case{"SymbolicLinkIsWrittenThroughToItsTargetsDirectory",
             [](const std::string& d) {
               mkdir((d + "real").c_str(), 0755);
               PutFile(d + "real/score.dat", kOld, 0640);
               if (symlink("real/score.dat", (d + "score.dat").c_str()) != 0) return;
             },
             "score.dat", 0, {"real/", "real/score.dat 0640 the new bytes", "score.dat -> real/score.dat"}},
        Case{"LinkChainToAMissingTargetMakesIt",
             [](const std::string& d) {
               mkdir((d + "real").c_str(), 0755);
               if (symlink("missing.dat", (d + "real/link").c_str()) != 0) return;
               if (symlink("real/link", (d + "score.dat").c_str()) != 0) return;
             },
             "score.dat", 0,
             {"real/", "real/link -> missing.dat", "real/missing.dat 0644 the new bytes", "score.dat -> real/link"}},
        Case{"SymbolicLinkToAReadOnlyFile",
             [](const std::string& d) {
               PutFile(d + "target", kOld, 0444);
               if (symlink("target", (d + "score.dat").c_str()) != 0) return;
             },
             "score.dat", -1, {"score.dat -> target", "target 0444 old bytes"}},
        Case{"SymbolicLinkIntoAReadOnlyDirectory",
             [](const std::string& d) {
               mkdir((d + "ro").c_str(), 0755);
               PutFile(d + "ro/score.dat", kOld, 0644);
               chmod((d + "ro").c_str(), 0555);
               if (symlink("ro/score.dat", (d + "score.dat").c_str()) != 0) return;
             },
             "score.dat", 0, {"ro/", "ro/score.dat 0644 the new bytes", "score.dat -> ro/score.dat"}},
        Case{"SymbolicLinkLoop",
             [](const std::string& d) {
               if (symlink("b", (d + "a").c_str()) != 0 || symlink("a", (d + "b").c_str()) != 0) return;
             },
             "a", -1, {"a -> b", "b -> a"}},
        Case{"DirectoryInItsPlace", [](const std::string& d) { mkdir((d + "replay").c_str(), 0755); },
             "replay", -1, {"replay/"}},
        Case{"StaleTemporaryIsReplacedNotFollowed",
             [](const std::string& d) {
               PutFile(d + "qz09.cfg", kOld, 0644);
               PutFile(d + "elsewhere", kOld, 0644);
               if (symlink("elsewhere", (d + "qz09.cfg.tmp").c_str()) != 0) return;
             },
             "qz09.cfg", 0, {"elsewhere 0644 old bytes", "qz09.cfg 0644 the new bytes"}},
        Case{"KillDuringTheWriteLeavesAtMostOneTemporary",
             [](const std::string& d) { PutFile(d + "replay.rpy", kOld, 0644); },
             "replay.rpy", 0, {"replay.rpy 0644 the new bytes"}, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Whether a whole-file write goes ahead, asked beforehand, is the answer the
// write gives: for each case, as the writer, WholeFileWriteRefusal's reason
// is the failed write's (and 0 for a write that succeeds), and a refused
// write leaves the folder as it was.
TEST(WholeFileWriteRefusal, IsTheWritersOwnAnswer) {
  auto socketAt = [](const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  };
  struct RefusalCase {
    const char* name;
    std::function<void(const std::string&)> prepare;
    const char* writeTo;
    int refusal;  // an errno or ERROR_NOT_REGULAR_FILE; 0: written
  };
  const RefusalCase cases[] = {
      {"a new file", Nothing, "qz09.cfg", 0},
      {"a writable file", [](const std::string& d) { PutFile(d + "qz09.cfg", kOld, 0644); }, "qz09.cfg", 0},
      {"a read-only file", [](const std::string& d) { PutFile(d + "score.dat", kOld, 0444); }, "score.dat", EACCES},
      {"a new file in a read-only folder", [](const std::string& d) { mkdir((d + "ro").c_str(), 0555); },
       "ro/log.txt", EACCES},
      {"a writable file in a read-only folder",
       [](const std::string& d) {
         mkdir((d + "ro").c_str(), 0755);
         PutFile(d + "ro/log.txt", kOld, 0644);
         chmod((d + "ro").c_str(), 0555);
       },
       "ro/log.txt", 0},
      {"a folder that cannot be searched", [](const std::string& d) { mkdir((d + "shut").c_str(), 0666); },
       "shut/qz9_01.rpy", EACCES},
      {"a missing folder", Nothing, "replay/qz9_01.rpy", ENOENT},
      {"a file where the folder goes", [](const std::string& d) { PutFile(d + "replay", kOld, 0644); },
       "replay/qz9_01.rpy", ENOTDIR},
      {"a link to nothing in a writable folder",
       [](const std::string& d) {
         mkdir((d + "replay").c_str(), 0755);
         mkdir((d + "elsewhere").c_str(), 0755);
         if (symlink("../elsewhere/r2.rpy", (d + "replay/qz9_02.rpy").c_str()) != 0) return;
       },
       "replay/qz9_02.rpy", 0},
      {"a link into a missing folder",
       [](const std::string& d) {
         mkdir((d + "replay").c_str(), 0755);
         if (symlink("../missing/r2.rpy", (d + "replay/qz9_02.rpy").c_str()) != 0) return;
       },
       "replay/qz9_02.rpy", ENOENT},
      {"a link loop",
       [](const std::string& d) {
         if (symlink("b", (d + "a").c_str()) != 0 || symlink("a", (d + "b").c_str()) != 0) return;
       },
       "a", ELOOP},
      {"a folder", [](const std::string& d) { mkdir((d + "replay").c_str(), 0755); }, "replay", EISDIR},
      {"a FIFO", [](const std::string& d) { mkfifo((d + "qz09.cfg").c_str(), 0666); }, "qz09.cfg",
       ERROR_NOT_REGULAR_FILE},
      {"a socket", [&](const std::string& d) { socketAt(d + "log.txt"); }, "log.txt", ERROR_NOT_REGULAR_FILE},
      {"a link to a device",
       [](const std::string& d) {
         if (symlink("/dev/null", (d + "qz09.cfg").c_str()) != 0) return;
       },
       "qz09.cfg", ERROR_NOT_REGULAR_FILE},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = WriterFolder(c.prepare), path = dir + c.writeTo;
    ASSERT_FALSE(dir.empty());
    std::vector<std::string> before;
    Tree(dir, "", &before);
    int told[3] = {-1, -1, -1};
    ASSERT_TRUE(AsWriterTelling(
        [&](int* t) {
          t[0] = WholeFileWriteRefusal(path.c_str());
          t[1] = WriteWholeFile(path.c_str(), kNew, static_cast<int32_t>(std::strlen(kNew)), &t[2]);
        },
        told, 3));
    EXPECT_EQ(told[0], c.refusal) << WriteErrorText(told[0]);
    EXPECT_EQ(told[1], c.refusal != 0 ? -1 : 0);
    EXPECT_EQ(told[2], c.refusal) << WriteErrorText(told[2]);
    std::vector<std::string> after;
    Tree(dir, "", &after);
    if (c.refusal != 0) {
      EXPECT_EQ(after, before);
    }
    const std::string cmd = "chmod -R u+rwx '" + dir + "' && rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

// Root may write any file, and the write follows the system's rules for the
// user who runs it: run as root, a read-only file is written (and keeps its
// mode).
TEST(WholeFileWriteAsRoot, ReadOnlyFileIsWrittenAsTheSystemAllowsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "not root";
  char tmpl[] = "/tmp/qz09-write-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/score.dat";
  PutFile(path, kOld, 0444);
  EXPECT_EQ(WriteWholeFile(path.c_str(), kNew, static_cast<int32_t>(std::strlen(kNew))), 0);
  std::vector<std::string> tree;
  Tree(std::string(tmpl) + "/", "", &tree);
  EXPECT_EQ(tree, std::vector<std::string>{"score.dat 0444 the new bytes"});
  std::string cmd = std::string("rm -rf ") + tmpl;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}


// A write that must never go in place (a tool's output): where the
// temporary cannot be made beside the file (a folder this user may not
// write, a name too long to take the temporary's ending), the file stays as
// it was and the write tells why, where the program's own files would be
// written in place; through a temporary it is the same write as ever. The
// writer is "nobody" where the tests run as root, whom a folder's
// permission would not stop.
TEST(WholeFileWriteNeverInPlace, FailsWhereOnlyAWriteInPlaceWouldDoAndChangesNothing) {
  // The longest name a folder takes (NAME_MAX): its temporary's is longer.
  const std::string longest(static_cast<size_t>(pathconf("/tmp", _PC_NAME_MAX)), 'g');
  const std::string longestOld = longest + " 0644 old bytes", longestNew = longest + " 0644 the new bytes";
  const struct {
    const char* what;
    std::function<void(const std::string&)> prepare;
    std::string writeTo;
    InPlaceWrite how;
    int expectResult, expectError;
    std::vector<std::string> expectTree;
  } cases[] = {
      {"a read-only folder", [](const std::string& d) {
         mkdir((d + "ro").c_str(), 0755);
         PutFile(d + "ro/golden.txt", kOld, 0644);
         chmod((d + "ro").c_str(), 0555);
       },
       "ro/golden.txt", WRITE_NEVER_IN_PLACE, -1, EACCES, {"ro/", "ro/golden.txt 0644 old bytes"}},
      {"a link into a read-only folder", [](const std::string& d) {
         mkdir((d + "ro").c_str(), 0755);
         PutFile(d + "ro/golden.txt", kOld, 0644);
         chmod((d + "ro").c_str(), 0555);
         if (symlink("ro/golden.txt", (d + "golden.txt").c_str()) != 0) return;
       },
       "golden.txt", WRITE_NEVER_IN_PLACE, -1, EACCES,
       {"golden.txt -> ro/golden.txt", "ro/", "ro/golden.txt 0644 old bytes"}},
      {"a name too long for the temporary", [&](const std::string& d) { PutFile(d + longest, kOld, 0644); }, longest,
       WRITE_NEVER_IN_PLACE, -1, ENAMETOOLONG, {longestOld}},
      {"the same name, in place when needed", [&](const std::string& d) { PutFile(d + longest, kOld, 0644); },
       longest, WRITE_IN_PLACE_WHEN_NEEDED, 0, 0, {longestNew}},
      {"through the temporary", [](const std::string& d) { PutFile(d + "golden.txt", kOld, 0640); }, "golden.txt",
       WRITE_NEVER_IN_PLACE, 0, 0, {"golden.txt 0640 the new bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = WriterFolder(c.prepare);
    ASSERT_FALSE(dir.empty());
    int told[2] = {9, 0};
    ASSERT_TRUE(AsWriterTelling(
        [&](int* t) {
          t[0] = WriteWholeFile((dir + c.writeTo).c_str(), kNew, static_cast<int32_t>(std::strlen(kNew)), &t[1], c.how);
        },
        told, 2));
    EXPECT_EQ(told[0], c.expectResult);
    EXPECT_EQ(told[1], c.expectError) << WriteErrorText(told[1]);
    std::vector<std::string> tree;
    Tree(dir, "", &tree);
    EXPECT_EQ(tree, c.expectTree);
    const std::string cmd = "chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

// A write the disk cannot take (a file size limit, as a full disk or quota
// would stop it) changes nothing, through the temporary beside the file and
// written in place where no temporary can be made (a read-only folder), and
// tells why. The writer is "nobody" where the tests run as root, whom the
// folder's permission would not stop.
TEST(WholeFileWriteThatDoesNotFit, KeepsTheOldFileByteForByteAndTellsWhy) {
  struct Case {
    const char* what;
    bool readOnlyFolder;
    size_t oldSize, newSize;
  };
  const Case cases[] = {
      {"through the temporary", false, 300, 5000},
      {"in place, the new file longer", true, 300, 5000},
      {"in place, the old file at the limit", true, 1000, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char tmpl[] = "/tmp/qz09-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/score.dat";
    std::string old(c.oldSize, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 26);
    PutFile(path, old.c_str(), 0644);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    if (c.readOnlyFolder) {
      ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    }
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int status = AsWriter([&] {
      struct rlimit small = {1000, 1000};
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 1;
      const std::string big(c.newSize, 'x');
      int told[2] = {0, 0};
      told[0] = WriteWholeFile(path.c_str(), big.data(), static_cast<int32_t>(big.size()), &told[1]);
      return write(pipeFds[1], told, sizeof told) == static_cast<ssize_t>(sizeof told) ? 0 : 1;
    });
    close(pipeFds[1]);
    int told[2] = {0, 0};
    const ssize_t got = read(pipeFds[0], told, sizeof told);
    close(pipeFds[0]);
    EXPECT_EQ(status, 100);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof told));
    EXPECT_EQ(told[0], -2);
    EXPECT_EQ(told[1], EFBIG) << WriteErrorText(told[1]);
    EXPECT_TRUE(testutil::ReadFile(path) == old) << Summary(testutil::ReadFile(path));
    std::vector<std::string> tree;
    Tree(dir + "/", "", &tree);
    EXPECT_EQ(tree, std::vector<std::string>{"score.dat 0644 " + Summary(old)});
    const std::string cmd = "chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

// Written in place on filesystems mounted for the test, in a mount
// namespace of a child's own; skipped where the tests may not mount one. A
// tmpfs of 64 KiB with no free inode and no free block: the temporary
// cannot be made, and the write in place must not start when the new bytes
// do not fit. A ramfs cannot reserve room: the bytes past the old end go
// first, and are cut off again when a size limit stops them; when they fit,
// the whole new file is there.
TEST(WholeFileWriteThatDoesNotFit, OnAFullDiskOrOneThatCannotReserveTheOldFileStays) {
  struct Case {
    const char* what;
    const char* type;
    const char* options;
    bool fill;            // no free inode, no free block
    bool readOnlyFolder;  // written as "nobody", in place
    rlim_t limit;         // file size limit, 0 none
    size_t oldSize, newSize;
    int expectResult, expectError;
  };
  const Case cases[] = {
      {"tmpfs, full", "tmpfs", "size=64k,nr_inodes=3,mode=0755", true, false, 0, 3800, 8000, -2, ENOSPC},
      {"ramfs, longer than the limit", "ramfs", "mode=0755", false, true, 1000, 300, 5000, -2, EFBIG},
      {"ramfs, longer", "ramfs", "mode=0755", false, true, 0, 300, 5000, 0, 0},
      {"ramfs, shorter", "ramfs", "mode=0755", false, true, 0, 3000, 700, 0, 0},
  };
  auto pattern = [](size_t n, char first, int period) {
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(first + i % period);
    return b;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char tmpl[] = "/tmp/qz09-mounted-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/score.dat";
    const std::string old = pattern(c.oldSize, 'A', 23), fresh = pattern(c.newSize, 'a', 19);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // told[0]: 0 written; 2 nothing could be mounted (told[1] the call
      // that failed, told[2] its errno); 3 not prepared.
      int told[4] = {2, 0, 0, 0};
      if (unshare(CLONE_NEWNS) != 0)
        told[1] = 1;
      else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        told[1] = 2;  // a root that is not a mount point (a chroot) cannot be made private
      else if (mount(c.type, tmpl, c.type, 0, c.options) != 0)
        told[1] = 3;
      if (told[1] != 0) told[2] = errno;
      if (told[1] == 0) {
        told[0] = 3;
        PutFile(path, old.c_str(), 0644);
        bool ready = testutil::ReadFile(path) == old;
        if (c.fill) {
          // The last inode and every free block go to one filler file.
          const int filler = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
          const std::string block(4096, 'f');
          while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
          }
          while (filler >= 0 && write(filler, block.data(), 1) > 0) {
          }
          ready = ready && filler >= 0 && open((dir + "/another").c_str(), O_WRONLY | O_CREAT, 0644) < 0 &&
                  errno == ENOSPC;
          if (filler >= 0) close(filler);
        }
        if (c.readOnlyFolder) {
          ready = ready && chown(path.c_str(), kNobody, kNobody) == 0 && chmod(tmpl, 0555) == 0 &&
                  setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        }
        if (c.limit != 0) {
          struct rlimit small = {c.limit, c.limit};
          signal(SIGXFSZ, SIG_IGN);
          ready = ready && setrlimit(RLIMIT_FSIZE, &small) == 0;
        }
        if (ready) {
          told[0] = 0;
          told[1] = WriteWholeFile(path.c_str(), fresh.data(), static_cast<int32_t>(fresh.size()), &told[2]);
          const std::string now = testutil::ReadFile(path);
          told[3] = now == old ? 1 : now == fresh ? 2 : 0;
        }
      }
      const bool sent = write(pipeFds[1], told, sizeof told) == static_cast<ssize_t>(sizeof told);
      _exit(sent ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    close(pipeFds[1]);
    int told[4] = {-1, 0, 0, 0};
    const ssize_t got = read(pipeFds[0], told, sizeof told);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    rmdir(tmpl);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof told));
    if (told[0] == 2) {
      static const char* const kCalls[] = {"", "unshare(CLONE_NEWNS)", "making / private", "mount"};
      GTEST_SKIP() << "no " << c.type << " can be mounted here: " << kCalls[told[1] & 3] << " failed with "
                   << WriteErrorText(told[2]);
    }
    ASSERT_EQ(told[0], 0) << "the filesystem could not be prepared";
    EXPECT_EQ(told[1], c.expectResult);
    EXPECT_EQ(told[2], c.expectError) << WriteErrorText(told[2]);
    EXPECT_EQ(told[3], c.expectResult == 0 ? 2 : 1) << "1: the old file, 2: the new one, 0: neither";
  }
}

}  // namespace perm

TEST_F(FileTest, WinFileModes) {
  Put("data.bin", Text("0123456789"));
  const std::string path = P("data.bin");
  struct Case {
    const char* mode;
    bool opens;
    uint32_t access;
  };
  const Case cases[] = {{"r", true, FILE_ACCESS_READ},  {"rb", true, FILE_ACCESS_READ},
                        {"br", true, FILE_ACCESS_READ}, {"b", false, FILE_ACCESS_NONE},
                        {"", false, FILE_ACCESS_NONE},  {"xyz+r", true, FILE_ACCESS_READ},
                        {"a", true, FILE_ACCESS_WRITE}, {"ra", true, FILE_ACCESS_READ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CWinFile f;
    EXPECT_EQ(f.Open(path.c_str(), c.mode), c.opens);
    EXPECT_EQ(f.m_dwAccess, c.access);
    char buf[4] = {};
    EXPECT_EQ(f.Read(buf, 4), c.access == FILE_ACCESS_READ ? 4u : 0u);
    EXPECT_EQ(f.Write("zz", 2), c.access == FILE_ACCESS_WRITE);
  }
  EXPECT_EQ(Get(path), Text("0123456789zz"));  // 'a' wrote at the end

  CWinFile f;
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_FALSE(f.Seek(0, FILE_SEEK_BEGIN));
  EXPECT_EQ(f.ReadAll(100), nullptr);
  EXPECT_FALSE(f.Open(P("missing.bin").c_str(), "r"));

  ASSERT_TRUE(f.Open(path.c_str(), "r"));
  EXPECT_EQ(f.GetSize(), 12);
  ASSERT_TRUE(f.Seek(4, FILE_SEEK_BEGIN));
  size_t size = 0;
  EXPECT_EQ(f.ReadAll(7, &size), nullptr);  // 8 bytes remain
  uint8_t* rest = f.ReadAll(8, &size);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(Bytes(rest, rest + size), Text("456789zz"));
  std::free(rest);
  EXPECT_EQ(f.Tell(), 4);  // set back
  f.Close();

  ASSERT_TRUE(f.Open(path.c_str(), "w"));  // made anew
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_TRUE(f.Write("new", 3));
  EXPECT_EQ(f.Tell(), 3);
  f.Close();
  EXPECT_EQ(Get(path), Text("new"));
}

TEST_F(FileTest, ModulePath) {
  char dir[MODULE_PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
  ASSERT_GT(n, 0);
  dir[n] = '\0';
  *(std::strrchr(dir, '/') + 1) = '\0';
  struct Case {
    const char* name;
    std::string expect;
  };
  const Case cases[] = {{"/abs/qz09tr.dat", "/abs/qz09tr.dat"},
                        {"qz09tr.dat", std::string(dir) + "qz09tr.dat"},
                        {"bgm/x.mid", std::string(dir) + "bgm/x.mid"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[MODULE_PATH_MAX];
    ASSERT_TRUE(MakeModulePath(out, sizeof out, c.name));
    EXPECT_EQ(std::string(out), c.expect);
  }
  char tiny[8] = "junk";
  EXPECT_FALSE(MakeModulePath(tiny, sizeof tiny, "qz09tr.dat"));
  EXPECT_STREQ(tiny, "");
  EXPECT_FALSE(MakeModulePath(tiny, sizeof tiny, "/a/long/absolute/name"));
}

}  // namespace
