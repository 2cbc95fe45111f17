// The golden trace's tool as a maintainer runs it (tools/trace/qz09trace.cpp),
// in a folder of its own: what it refuses (a run, window or part that does
// not exist, a malformed or absurd line, a file without its runs' names) it
// says with a clear line and a status of 2, writing no file; two files are
// compared by their runs' names, so a run inserted before the tours is the
// only one named.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness/trace/golden_file.h"
#include "tests/test_util.h"

namespace {

const char kTool[] = QZ09_BUILD_DIR "/tools/qz09trace";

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
    // A FIFO with no writer: opened as a file, it would hold the tool.
    ASSERT_EQ(mkfifo((m_Folder + "/fifo.txt").c_str(), 0600), 0);
  }
  void TearDown() override { testutil::Capture(("rm -rf '" + m_Folder + "'").c_str()); }

  // Runs of two windows each whose digests follow from the run's name.
  static harness::GoldenFile File(const std::vector<std::string>& names) {
    harness::GoldenFile file;
    for (size_t r = 0; r < names.size(); ++r) {
      file.runs.push_back(harness::GoldenRun{names[r], "run " + names[r]});
      for (int w = 0; w < 2; ++w) {
        harness::TraceWindow t;
        t.run = static_cast<int>(r);
        t.window = w;
        for (int p = 0; p < harness::kTracePartCount; ++p) t.digest[p] = static_cast<uint32_t>(names[r][0] * 977 + w * 31 + p);
        file.windows.push_back(t);
      }
    }
    return file;
  }
  void Write(const char* name, const std::string& text) {
    std::ofstream(m_Folder + "/" + name, std::ios::binary) << text;
  }
  // What the tool prints (both streams) and its status; one that would wait
  // for ever is ended after two minutes (status 124).
  std::string Run(const std::string& arguments, int* status) {
    const std::string command = "cd '" + m_Folder + "' && timeout 120 " + kTool + " " + arguments + " 2>&1; echo \"status $?\"";
    std::string out = testutil::Capture(command.c_str());
    const size_t at = out.rfind("status ");
    *status = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
    return at == std::string::npos ? out : out.substr(0, at);
  }
  // The names in the folder besides the fixtures.
  std::string Made() {
    return testutil::Capture(("cd '" + m_Folder +
                              "' && ls -A | grep -vx -e old.txt -e inserted.txt -e absurd.txt -e unnamed.txt -e fifo.txt")
                                 .c_str());
  }

  std::string m_Folder;
};

TEST_F(TraceTool, RefusesWhatDoesNotExistOrIsMalformedAndWritesNothing) {
  const struct {
    const char* arguments;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"dump 0 3 bullet", 2, {"no part bullet: the parts are random, run, "}},
      {"dump 0 3 bullets bullet", 2, {"no part bullet"}},
      {"dump 99 0", 2, {"no run 99: this build's runs are 0 to "}},
      {"dump Z9 0", 2, {"no run Z9"}},
      {"dump 0 -3", 2, {"no window -3"}},
      {"dump 0 1x", 2, {"no window 1x"}},
      {"dump A 99999", 2, {"run 0 (A) has windows 0 to ", ": no window 99999"}},
      {"dump 0 3 sound -o", 2, {"usage:"}},
      {"diff old.txt absurd.txt", 2, {"absurd.txt: line ", ": run 2000000000 window 0 random where run 0 window 1"}},
      {"diff absurd.txt old.txt", 2, {"absurd.txt: line "}},
      {"check absurd.txt", 2, {"absurd.txt: line "}},
      {"diff old.txt unnamed.txt", 2, {"names no run"}},
      {"diff old.txt missing.txt", 2, {"missing.txt: cannot be read"}},
      {"diff old.txt fifo.txt", 2, {"fifo.txt: cannot be read"}},
      {"check fifo.txt", 2, {"fifo.txt: cannot be read"}},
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

// The listing goes where -o names, and only a part's own fields are listed.
TEST_F(TraceTool, DumpsAWindowsPartIntoTheFileNamed) {
  int status = 0;
  const std::string said = Run("dump A 2 random -o listing.txt", &status);
  EXPECT_EQ(status, 0) << said;
  const std::string listing = testutil::ReadFile(m_Folder + "/listing.txt");
  EXPECT_EQ(listing.rfind("run 0 (A) window 2 step 32: ", 0), 0u) << listing.substr(0, 200);
  EXPECT_NE(listing.find("step 47: "), std::string::npos);
  EXPECT_EQ(listing.find("step 48: "), std::string::npos);
  EXPECT_NE(listing.find(" random: state="), std::string::npos);
  EXPECT_EQ(listing.find(" draw:"), std::string::npos);
}

}  // namespace
