// The packer and unpacker as the sample-data build and a user run them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file.h"
#include "core/log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a fresh directory under /tmp. The tools run with it as their working directory,
// so relative paths in their arguments and in the list file resolve inside it.
class ArchiveTools : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qz09-tools-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
  }
  void TearDown() override {
    // The archive is a global. Closing it before the directory is deleted means a test that
    // stopped at an ASSERT while the archive was open does not leave it open for the next test.
    g_ArcFile.Close();
    ASSERT_EQ(std::system(("rm -rf '" + m_Dir + "'").c_str()), 0);
  }
  // Runs a built tool from QZ09_BUILD_DIR/tools inside the test directory, with all output
  // discarded. It returns the tool's exit code, or -1 when the process did not exit normally, for
  // example when a signal killed it.
  int Run(const std::string& tool, const std::string& args) {
    std::string cmd = "cd '" + m_Dir + "' && '" QZ09_BUILD_DIR "/tools/" + tool + "' " + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Put(const std::string& name, const Bytes& b) {
    ASSERT_EQ(WriteWholeFile((m_Dir + "/" + name).c_str(), b.data(), static_cast<int32_t>(b.size())), 0);
  }
  Bytes Get(const std::string& name) {
    uint8_t* p = LoadFile((m_Dir + "/" + name).c_str(), 1);
    // A missing file gives an empty vector, so comparing it with expected bytes fails the check
    // instead of crashing.
    if (!p) return {};
    Bytes b(p, p + LastLoadedFileSize);
    std::free(p);
    return b;
  }
  std::string m_Dir;
};

// Gives deterministic bytes that differ by seed. For seed 3, bytes 0 to 2 are 0, 3, 6. At i = 128
// the value is 384 ^ 1 = 0x181, truncated to 0x81.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * seed) ^ (i >> 7));
  return b;
}

TEST_F(ArchiveTools, PackThenReadAndUnpack) {
  ASSERT_EQ(std::system(("mkdir -p '" + m_Dir + "/data/wav' '" + m_Dir + "/out'").c_str()), 0);
  const Bytes anm = Pattern(40000, 3), wav = Pattern(9000, 7), txt = {'h', 'i'};
  Put("data/Text.ANM", anm);
  Put("data/wav/se_ok00.wav", wav);
  Put("musiccmt.txt", txt);
  // The list holds a comment line, a blank line, an entry with leading spaces and a CRLF line
  // ending. Only the two real paths may become entries, trimmed, as entries 0 and 1 show.
  std::string list = "# sound effects\n\ndata/wav/se_ok00.wav\n  musiccmt.txt\r\n";
  Put("list.txt", Bytes(list.begin(), list.end()));
  // Files from the list come before the file named on the command line, so Text.ANM lands third,
  // ahead only of the marker.
  ASSERT_EQ(Run("qz09pack", "-o qz09tr.dat -l list.txt data/Text.ANM"), 0);

  // The log is cleared so that whatever opening the archive logs starts from an empty buffer.
  g_LogBuffer.Reset();
  ASSERT_EQ(OpenDataArchiveAt((m_Dir + "/qz09tr.dat").c_str(), nullptr, nullptr), 0);
  ASSERT_EQ(g_ArcFile.m_nEntries, 4);
  // Names are base names in the order given, the marker last.
  EXPECT_STREQ(g_ArcFile.m_pEntries[0].name, "se_ok00.wav");
  EXPECT_STREQ(g_ArcFile.m_pEntries[1].name, "musiccmt.txt");
  EXPECT_STREQ(g_ArcFile.m_pEntries[2].name, "Text.ANM");
  EXPECT_STREQ(g_ArcFile.m_pEntries[3].name, DATA_VERSION_ENTRY_NAME);
  // Asked for in lower case and with its directory, the file still comes back as the bytes stored
  // under the base name Text.ANM.
  uint8_t* p = LoadFile("data/text.anm", 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Bytes(p, p + LastLoadedFileSize), anm);
  std::free(p);
  g_ArcFile.Close();

  // A run without -x only has to succeed. File contents are checked from the -x run into out.
  EXPECT_EQ(Run("qz09unpack", "qz09tr.dat"), 0);
  ASSERT_EQ(Run("qz09unpack", "-x out qz09tr.dat"), 0);
  EXPECT_EQ(Get("out/Text.ANM"), anm);
  EXPECT_EQ(Get("out/se_ok00.wav"), wav);
  EXPECT_EQ(Get("out/musiccmt.txt"), txt);
  Bytes marker = Get("out/" DATA_VERSION_ENTRY_NAME);
  EXPECT_EQ(std::string(marker.begin(), marker.end()), DataVersionText());
  // MUSICCMT.TXT differs from the stored name only in case, and nothing.bin is absent, so the run
  // must exit 1.
  EXPECT_EQ(Run("qz09unpack", "-x out qz09tr.dat MUSICCMT.TXT nothing.bin"), 1);
}

TEST_F(ArchiveTools, PackerRefusals) {
  Put("a.bin", {1, 2, 3});
  ASSERT_EQ(std::system(("mkdir -p '" + m_Dir + "/sub'").c_str()), 0);
  Put("sub/A.BIN", {4});
  struct Case {
    const char* args;
    int exit;
  };
  // Exit codes: 0 on success; 1 when an input or the output fails, including a base name that
  // repeats with different case; 2 when the usage is wrong, such as no -o or no files at all.
  const Case cases[] = {
      {"-o x.dat a.bin", 0},
      {"-o x.dat a.bin sub/A.BIN", 1},  // one base name twice, case ignored
      {"-o x.dat missing.bin", 1},
      {"-o x.dat -l missing.txt", 1},
      {"a.bin", 2},  // no output
      {"-o x.dat --no-version-marker", 2},
      {"-o no/such/dir/x.dat a.bin", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run("qz09pack", c.args), c.exit);
  }
  // Without the marker the program refuses the archive.
  ASSERT_EQ(Run("qz09pack", "-o plain.dat --no-version-marker a.bin"), 0);
  g_LogBuffer.Reset();
  // An archive packed without the version marker is refused with -1. The fatal flag is cleared
  // next, since the refusal may have set it, and later checks must not see it.
  EXPECT_EQ(OpenDataArchiveAt((m_Dir + "/plain.dat").c_str(), nullptr, nullptr), -1);
  g_LogBuffer.m_bFatal = 0;
  EXPECT_EQ(Run("qz09unpack", "not-an-archive.dat"), 1);
}

}  // namespace
