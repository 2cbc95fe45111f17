// The program started full screen with frames paced by the timer (option
// bit 14, what the start-up measurement chooses for a 65-160 Hz display) on
// a private X server whose GL driver has no swap control: the device asks
// for immediate presentation and gets it, and nothing is marked fatal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/archive.h"
#include "core/byte_writer.h"
#include "core/config.h"
#include "tests/system/startup_xserver.h"
#include "tests/system/title_screen.h"
#include "tests/test_util.h"

using testutil::Cp932;
using testutil::Now;
using testutil::ReadFile;

namespace {

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

class SystemTimerPacedStart : public ::testing::Test {
 public:
  static void SetUpTestSuite() { s_X.Start(); }
  static void TearDownTestSuite() { s_X.Stop(); }

 protected:
  void SetUp() override {
    if (!s_X.Running()) GTEST_SKIP() << "no X server could be started";
    char d[64] = "/tmp/qz09-timerpaced-XXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    m_Dir = d;
    const std::string build = QZ09_BUILD_DIR;
    ASSERT_EQ(Shell("cp " + build + "/qz09 " + build + "/" DATA_ARCHIVE_NAME " " + m_Dir + "/"), 0);
    ASSERT_EQ(Shell("cp -r " + build + "/bgm " + m_Dir + "/"), 0);
  }
  void TearDown() override {
    if (!m_Dir.empty()) Shell("rm -rf " + m_Dir);
  }

  void WriteConfig(const ConfigInf& config) {
    ByteWriter w;
    WriteConfigInf(w, config);
    FILE* f = std::fopen((m_Dir + "/qz09.cfg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(w.Data(), 1, w.Size(), f), w.Size());
    std::fclose(f);
  }

  // Runs the program until its title shows, then closes it; its exit
  // status, or -1 when it did not end within the deadline. Its standard
  // error goes to stderr.txt.
  int Run(double seconds) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(m_Dir.c_str()) != 0) _exit(127);
      if (!std::freopen("stderr.txt", "w", stderr)) _exit(127);
      setenv("DISPLAY", s_X.Display().c_str(), 1);
      setenv("QZ09_INSTANCE_SCOPE", ("timerpaced-" + std::to_string(getppid())).c_str(), 1);
      setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
      setenv("QZ09_IGNORE_FOCUS", "1", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      execl("./qz09", "./qz09", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return -1;
    const double end = Now() + seconds;
    int status = 0;
    platform::DecodedImage title;
    const bool haveTitle = testsystem::LoadTitlePicture(&title);
    bool closed = false;
    while (Now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (!closed && haveTitle && testsystem::ShowsTitle(s_X, title)) {
        kill(pid, SIGTERM);
        closed = true;
      }
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  std::string Path(const char* name) const { return m_Dir + "/" + name; }

  static PrivateXServer s_X;
  std::string m_Dir;
};

PrivateXServer SystemTimerPacedStart::s_X;

TEST_F(SystemTimerPacedStart, FullScreenStartGetsImmediatePresentationWithoutAFatalLine) {
  ConfigInf config{};
  ApplyConfigDefaults(&config);
  config.windowed = 0;
  config.options |= CONFIG_OPTION_NO_VSYNC;
  WriteConfig(config);

  ASSERT_EQ(Run(60.0), 0) << ReadFile(Path("log.txt"));
  const std::string log = ReadFile(Path("log.txt"));
  EXPECT_NE(log.find(Cp932("垂直同期を取りません\r\n")), std::string::npos) << log;
  const size_t tried = log.find(Cp932("VSync非同期可能かどうかを試みます\r\n"));
  ASSERT_NE(tried, std::string::npos) << log;
  // The first attempt succeeds: no fall-back to interval one and no
  // recommendation of 60 Hz.
  EXPECT_EQ(log.find(Cp932("T&L HAL で動作しま～す\r\n")), tried + Cp932("VSync非同期可能かどうかを試みます\r\n").size());
  EXPECT_EQ(log.find(Cp932("非同期更新も行えません")), std::string::npos) << log;
  EXPECT_EQ(log.find(Cp932("*** リフレッシュレートを60Hzに変更することを推奨します ***")), std::string::npos);
  // The capability report says what this driver does.
  EXPECT_NE(log.find(Cp932("　プレゼンテーション間隔（直接）: 可\r\n")), std::string::npos);
  // Timer pacing from the configuration: the logo is shown, nothing measured.
  EXPECT_EQ(log.find(Cp932("垂直同期が取れてないか")), std::string::npos);
  EXPECT_EQ(log.find(Cp932("まだ組み込まれていません")), std::string::npos);
  // A fatal line would have put the whole log into the error box at exit
  // (written to the standard error as well).
  EXPECT_EQ(ReadFile(Path("stderr.txt")).find("Vessar動作記録"), std::string::npos);
}

}  // namespace
