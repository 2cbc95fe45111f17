#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/log.h"
#include "platform/system/text_codec.h"
#include "tests/test_util.h"

using testutil::Cp932;

namespace {

const char kHeader[] = "Vessar動作記録 --------------------------------------------- \r\n";
const char kFooter[] = "---------------------------------------------------------- \r\n";

// Runs a test body in a fresh temporary directory (the log writes ./log.txt).
struct LogFixture : ::testing::Test {
  char dir[64] = "/tmp/qz09-log-XXXXXX";
  char old[4096];
  void SetUp() override {
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
  }
  void TearDown() override {
    std::remove("log.txt");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
  }
  static std::string ReadLog() {
    std::ifstream f("log.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

// A static object of another file, constructed in the ordinary order: the
// log already holds its header line when it runs, whatever the link order.
struct SeenAtStart {
  std::string text;
  SeenAtStart() : text(g_LogBuffer.m_szText) {}
};
SeenAtStart g_SeenAtStart;

TEST_F(LogFixture, StaticLogHoldsItsHeaderBeforeOtherStaticObjects) {
  EXPECT_EQ(g_SeenAtStart.text, Cp932(kHeader));
}

TEST_F(LogFixture, LinesAreStoredAsCp932AndFlushAppendsTheClosingLine) {
  CLogBuffer log;
  log.Printf("二つは起動できません %d\r\n", 7);
  EXPECT_FALSE(log.IsFatal());
  log.Flush();
  std::string expected = Cp932(kHeader) + Cp932("二つは起動できません 7\r\n") + Cp932(kFooter);
  EXPECT_EQ(ReadLog(), expected);
}

TEST_F(LogFixture, ErrorLineMarksFatalAndResetKeepsTheMark) {
  CLogBuffer log;
  log.PrintfError("error : %s\r\n", "x");
  EXPECT_TRUE(log.IsFatal());
  log.Reset();
  EXPECT_TRUE(log.IsFatal());
  EXPECT_EQ(log.m_szText[0], '\0');
  log.Printf("再起動を要するオプションが変更されたので再起動します\r\n");
  log.Flush();
  // After a reset the header is not written again.
  EXPECT_EQ(ReadLog(), Cp932("再起動を要するオプションが変更されたので再起動します\r\n") + Cp932(kFooter));
}

TEST_F(LogFixture, EmptyLogWritesNoFile) {
  CLogBuffer log;
  log.Reset();
  log.Flush();
  EXPECT_NE(access("log.txt", F_OK), 0);
}

TEST_F(LogFixture, FullLogDropsLaterLinesAndKeepsEarlierOnes) {
  CLogBuffer log;
  std::string line(1000, 'a');
  line += "\r\n";
  int kept = 0;
  for (int i = 0; i < 20; ++i) {
    char* before = log.m_pWrite;
    log.Printf("%s", line.c_str());
    if (log.m_pWrite != before) ++kept;
  }
  size_t header = Cp932(kHeader).size();
  // Lines go in while they end before the last byte of the 8,192.
  EXPECT_EQ(kept, static_cast<int>((8191 - 1 - header) / line.size()));
  EXPECT_LT(static_cast<size_t>(log.m_pWrite - log.m_szText), sizeof log.m_szText - 1);
  EXPECT_EQ(std::strlen(log.m_szText), static_cast<size_t>(log.m_pWrite - log.m_szText));
  // A short line still fits.
  char* before = log.m_pWrite;
  log.Printf("x\r\n");
  EXPECT_EQ(log.m_pWrite, before + 3);
}

TEST_F(LogFixture, OverlongLineIsCutThenDropped) {
  CLogBuffer log;
  std::string huge(9000, 'b');
  char* before = log.m_pWrite;
  log.Printf("%s", huge.c_str());
  EXPECT_EQ(log.m_pWrite, before);
  // A fatal line that does not fit still marks the log.
  std::string big(600, 'c');
  for (int i = 0; i < 20; ++i) log.Printf("%s", big.c_str());
  log.PrintfError("%s", big.c_str());
  EXPECT_TRUE(log.IsFatal());
}

// A log that cannot be written (something else stands at log.txt) is told
// on standard error with the reason, which names what stands there, the one
// place left to tell it; a log written whole tells nothing there.
TEST_F(LogFixture, ALogThatCannotBeWrittenIsToldOnStandardError) {
  CLogBuffer log;
  log.Printf("x\r\n");
  testing::internal::CaptureStderr();
  log.Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(std::remove("log.txt"), 0);

  struct Case {
    const char* what;
    bool (*make)();
    mode_t type;  // what stays at log.txt
    const char* reason;
  };
  const Case cases[] = {
      {"a folder", [] { return mkdir("log.txt", 0755) == 0; }, S_IFDIR, "Is a directory"},
      {"a FIFO", [] { return mkfifo("log.txt", 0666) == 0; }, S_IFIFO, "not a regular file"},
      {"a link to a device", [] { return symlink("/dev/null", "log.txt") == 0; }, S_IFLNK, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    CLogBuffer unwritable;
    unwritable.Printf("x\r\n");
    testing::internal::CaptureStderr();
    unwritable.Flush();
    const std::string said = testing::internal::GetCapturedStderr();
    struct stat st;
    EXPECT_TRUE(lstat("log.txt", &st) == 0 && (st.st_mode & S_IFMT) == c.type) << "it stays as it was";
    ASSERT_EQ(std::remove("log.txt"), 0);
    EXPECT_EQ(said, std::string("qz09: the log cannot be written to log.txt: ") + c.reason + "\n");
  }
}

TEST_F(LogFixture, FatalLogWithOnlyTheHeaderIsStillWritten) {
  CLogBuffer log;
  log.m_bFatal = 1;
  log.Flush();
  EXPECT_EQ(ReadLog(), Cp932(kHeader) + Cp932(kFooter));
}

}  // namespace
