// The built program started end to end in a fresh directory with the sample
// data: the start-up loader's log lines, the configuration file during and
// after the run, the logo on the display while the refresh rate is measured,
// and a close during the measurement (the starts the program refuses, a
// second copy and a missing archive among them: program_test.cpp).
//
// The suite runs its own X server at 640x480, the size of the full-screen
// picture, so the screen shows the picture 1:1.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/config.h"
#include "core/file.h"
#include "platform/gfx/image_codec.h"
#include "platform/system/text_codec.h"
#include "tests/system/startup_xserver.h"
#include "tests/system/title_screen.h"
#include "tests/test_util.h"

using testutil::Cp932;
using testutil::ReadFile;
using testutil::WaitUntil;

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

class SystemStartup : public ::testing::Test {
 public:
  static void SetUpTestSuite() { s_X.Start(); }
  static void TearDownTestSuite() { s_X.Stop(); }

 protected:
  void SetUp() override {
    if (!s_X.Running()) GTEST_SKIP() << "no X server could be started";
    ASSERT_TRUE(Exists(std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME)) << "the build makes the sample data";
    char d[64] = "/tmp/qz09-startup-XXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    m_Dir = d;
    m_Scope = "startup-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (!m_Dir.empty()) Shell("rm -rf " + m_Dir);
  }

  // A fresh program directory: the program, and with data the archive and
  // the music waves as the build made them.
  void Install(bool withData) {
    std::string build = QZ09_BUILD_DIR;
    ASSERT_EQ(Shell("cp " + build + "/qz09 " + m_Dir + "/"), 0);
    if (withData) {
      ASSERT_EQ(Shell("cp " + build + "/" DATA_ARCHIVE_NAME " " + m_Dir + "/"), 0);
      ASSERT_EQ(Shell("cp -r " + build + "/bgm " + m_Dir + "/"), 0);
    }
  }

  pid_t Start() {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(m_Dir.c_str()) != 0) _exit(127);
      setenv("DISPLAY", s_X.Display().c_str(), 1);
      setenv("QZ09_INSTANCE_SCOPE", m_Scope.c_str(), 1);
      setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
      setenv("SDL_AUDIODRIVER", "disk", 1);
      std::string audio = m_Dir + "/audio.raw";
      setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
      std::string program = m_Dir + "/qz09";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // The exit status within seconds, or -1 (the process is then killed).
  static int Wait(pid_t pid, double seconds = testutil::kGenerousSeconds) {
    int status = 0;
    if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds))
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

  // Waits until the running program shows something other than black on
  // the display (the logo); false when it ended first or never did.
  static bool WaitForPicture(pid_t pid) {
    auto lit = [] {
      std::vector<uint32_t> screen;
      if (!ReadScreen(&screen)) return false;
      size_t n = 0;
      for (uint32_t p : screen) n += (p & 0xffffff) != 0;
      return n > screen.size() / 2;
    };
    return WaitUntil([&] { return !Running(pid) || lit(); }) && Running(pid);
  }

  static bool ReadScreen(std::vector<uint32_t>* out) { return s_X.ReadScreen(out); }

  // The logo as the program decodes it, from the sample archive.
  static bool LoadLogo(platform::DecodedImage* image) {
    uint8_t* data = nullptr;
    int32_t size = 0;
    std::string archive = std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME;
    if (OpenDataArchiveAt(archive.c_str(), &data, &size) != 0) return false;
    std::free(data);
    uint8_t* jpeg = LoadFile("data/title/qz09logo.jpg", 0);
    int32_t jpegSize = LastLoadedFileSize;
    bool ok = jpeg != nullptr && platform::DecodeImage(jpeg, static_cast<size_t>(jpegSize), image);
    std::free(jpeg);
    g_ArcFile.Close();
    return ok;
  }

  std::string Path(const char* name) const { return m_Dir + "/" + name; }

  static PrivateXServer s_X;
  std::string m_Dir;
  std::string m_Scope;
};

PrivateXServer SystemStartup::s_X;

constexpr size_t kColorDepthOffset = 30;

TEST_F(SystemStartup, LoadsShowsTheLogoWhileMeasuringThenTheTitle) {
  Install(true);
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForPicture(pid)) << "nothing drawn; log:\n" << ReadFile(Path("log.txt"));

  // During the measurement: the configuration is the first start's default
  // record as the start wrote it back, the colour depth not yet chosen.
  std::string running = ReadFile(Path("qz09.cfg"));
  ASSERT_EQ(running.size(), 56u);
  ConfigInf config{};
  DecodeConfigBytes(reinterpret_cast<const uint8_t*>(running.data()), 56, &config);
  ConfigInf defaults{};
  ApplyConfigDefaults(&defaults);
  EXPECT_EQ(config.version, defaults.version);
  EXPECT_EQ(config.lives, defaults.lives);
  EXPECT_EQ(config.bombs, defaults.bombs);
  EXPECT_EQ(config.windowed, defaults.windowed);
  EXPECT_EQ(config.frameSkip, defaults.frameSkip);
  EXPECT_EQ(static_cast<uint8_t>(running[kColorDepthOffset]), 0xff);

  // The display shows the logo picture.
  platform::DecodedImage logo;
  ASSERT_TRUE(LoadLogo(&logo));
  ASSERT_EQ(logo.width, 640u);
  std::vector<uint32_t> screen;
  ASSERT_TRUE(ReadScreen(&screen));
  int close = 0, total = 0;
  for (int y = 4; y < 480; y += 7)
    for (int x = 3; x < 640; x += 9) {
      uint32_t a = screen[size_t(y) * 640 + size_t(x)], b = logo.argb[size_t(y) * 640 + size_t(x)];
      bool near = true;
      for (int s = 0; s < 24; s += 8) near &= std::abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)) <= 24;
      close += near;
      ++total;
    }
  EXPECT_GT(close, total * 9 / 10) << close << " of " << total << " sampled pixels match the logo";

  // Then the title comes up, and closing the window ends the program.
  platform::DecodedImage title;
  ASSERT_TRUE(testsystem::LoadTitlePicture(&title));
  ASSERT_TRUE(WaitUntil([&] { return !Running(pid) || testsystem::ShowsTitle(s_X, title); }))
      << ReadFile(Path("log.txt"));
  ASSERT_TRUE(Running(pid)) << ReadFile(Path("log.txt"));
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  std::string log = ReadFile(Path("log.txt"));
  EXPECT_EQ(log.find(Cp932("まだ組み込まれていません")), std::string::npos) << log;
  const std::string& beforeTitle = log;
  EXPECT_NE(beforeTitle.find(Cp932("現在のビデオカード、及びドライバの能力詳細\r\n")), std::string::npos);
  EXPECT_NE(beforeTitle.find(Cp932("DirectSound は正常に初期化されました\r\n")), std::string::npos);
  // The measurement decides by the rate Xvfb's swaps reach, and a busy
  // machine lowers it. Idle, the swaps do not wait: far above 160 Hz, timer
  // pacing, no restart. Loaded, the rate may fall to 65-160 Hz or below the
  // minimum, which restarts the program once into timer pacing; the restart
  // empties the log, which then begins with the restart line, and the
  // restarted start shows the logo without measuring.
  const std::string restartLine = Cp932("再起動を要するオプションが変更されたので再起動します\r\n");
  const std::string highLine = Cp932("垂直同期が取れてないか、リフレッシュレートが高すぎます\r\n");
  const std::string pacedLine = Cp932("強制６０フレームモードで動作します\r\n");
  if (log.rfind(restartLine, 0) == 0) {
    EXPECT_EQ(log.find(restartLine, 1), std::string::npos) << log;
    EXPECT_EQ(log.find(pacedLine), std::string::npos) << log;
    EXPECT_EQ(log.find(Cp932("垂直同期が取れてないか")), std::string::npos) << log;
  } else {
    EXPECT_NE(beforeTitle.find(highLine), std::string::npos) << log;
    EXPECT_NE(beforeTitle.find(pacedLine), std::string::npos) << log;
    EXPECT_EQ(log.find(Cp932("再起動")), std::string::npos) << log;
  }
  // Nothing failed on the way: no error line, none of the sound or sprite
  // loaders' complaints.
  EXPECT_EQ(beforeTitle.find("error"), std::string::npos) << log;
  EXPECT_EQ(beforeTitle.find(Cp932("読み込めない")), std::string::npos) << log;
  EXPECT_EQ(beforeTitle.find(Cp932("読み込めません")), std::string::npos) << log;

  // At exit the configuration holds the colour depth the device chose.
  std::string cfg = ReadFile(Path("qz09.cfg"));
  ASSERT_EQ(cfg.size(), 56u);
  EXPECT_LE(static_cast<uint8_t>(cfg[kColorDepthOffset]), 1);
  // The sound went to SDL's disk driver.
  EXPECT_TRUE(Exists(Path("audio.raw")));
}

// The measurement takes seconds (eight half-second windows); a close during
// it ends the program at once, without its conclusion: none of its lines is
// logged, and no frame runs.
TEST_F(SystemStartup, CloseDuringTheMeasurementEndsIt) {
  Install(true);
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForPicture(pid)) << ReadFile(Path("log.txt"));
  // The window system's close request (SDL turns the termination signal
  // into the same quit event as the window's close button).
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  std::string log = ReadFile(Path("log.txt"));
  EXPECT_NE(log.find(Cp932("DirectSound は正常に初期化されました\r\n")), std::string::npos) << log;
  EXPECT_EQ(log.find(Cp932("強制６０フレームモード")), std::string::npos) << log;
  EXPECT_EQ(log.find(Cp932("垂直同期が取れてない")), std::string::npos) << log;
  // The program ended without entering the frame loop: no score file was read or written.
  EXPECT_FALSE(Exists(Path("score.dat")));
  EXPECT_EQ(ReadFile(Path("qz09.cfg")).size(), 56u);
}

}  // namespace
