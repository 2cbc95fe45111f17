/*
 * Tests the snapshot picture: BuildSnapshotBmp turns a 32-bit back buffer into a 24-bit BMP image,
 * and snapShotScreen and PresentFrame reach a fake back buffer through a FrameOps table whose
 * lock, unlock, format and key functions count calls or return test-set values. Each fixture test
 * runs in its own temporary directory, so the relative "snapshot" folder and its files start
 * empty.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/main_window.h"
#include "core/log.h"
#include "tests/test_util.h"

namespace {

using testutil::Cp932;

// Reads little-endian values; the cast keeps the top byte's shift from reaching an int's sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(Screenshot, BmpBytesFromAKnownBackBuffer) {
  // 2624 bytes per row; the 64 padding bytes keep 0xEE and must not appear in the picture.
  const int pitch = 640 * 4 + 64;  // a padded pitch
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * 480, 0xEE);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = &rows[static_cast<size_t>(y) * pitch + x * 4];
      p[0] = static_cast<uint8_t>(x);        // blue
      p[1] = static_cast<uint8_t>(y);        // green
      p[2] = static_cast<uint8_t>(x ^ y);    // red
      p[3] = 0x55;                           // dropped
    }
  }
  std::vector<uint8_t> out(SNAPSHOT_FILE_SIZE, 0xCC);
  BuildSnapshotBmp(rows.data(), pitch, out.data());
  const uint8_t header[54] = {'B', 'M', 0x36, 0x10, 0x0E, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                              0x80, 2, 0, 0, 0xE0, 1, 0, 0, 1, 0, 24, 0};
  for (int i = 0; i < 54; ++i) EXPECT_EQ(out[i], header[i]) << "header byte " << i;
  // 921600 is 640 × 480 × 3 bytes of 24-bit pixels, after the 54-byte header.
  EXPECT_EQ(U32(&out[2]), 54u + 921600u);
  EXPECT_EQ(U16(&out[28]), 24);
  // Bottom screen row first, blue, green, red.
  struct Probe {
    int x, y;
  } probes[] = {{0, 479}, {639, 479}, {0, 0}, {639, 0}, {123, 321}};
  for (const Probe& p : probes) {
    // 1920 = 640 × 3, a row with no padding. Rows are stored bottom up: probe (123, 321) lands at
    // 54 + 158 × 1920 + 369.
    size_t at = 54 + static_cast<size_t>(479 - p.y) * 1920 + p.x * 3;
    EXPECT_EQ(out[at], static_cast<uint8_t>(p.x));
    EXPECT_EQ(out[at + 1], static_cast<uint8_t>(p.y));
    EXPECT_EQ(out[at + 2], static_cast<uint8_t>(p.x ^ p.y));
  }
}

// snapShotScreen against a back buffer handed out by the frame operations.
std::vector<uint8_t> g_back(640 * 4 * 480, 0x40);
int g_format = BACK_BUFFER_X8R8G8B8;
int g_locks = 0, g_unlocks = 0, g_pressed = 0;
int Lock(const uint8_t** rows, int* pitch) {
  ++g_locks;
  *rows = g_back.data();
  *pitch = 640 * 4;
  return 0;
}
void Unlock() { ++g_unlocks; }
int Format() { return g_format; }
int Ok() { return 0; }
void Nop() {}
int Pressed() { return g_pressed; }
// Only Pressed, Lock, Unlock and Format carry test state; the other slots succeed or do nothing.
const FrameOps kOps = {&Ok,  &Ok,  &Nop, &Nop, &Nop,     &Nop,  &Ok,    &Nop, &Nop,
                       &Nop, &Nop, &Nop, &Nop, &Pressed, &Lock, &Unlock, &Format};

struct SnapFixture : ::testing::Test {
  char dir[64] = "/tmp/qz09-snap-XXXXXX";
  char old[4096];
  void SetUp() override {
    // Saves the working directory so TearDown can leave the temporary one before deleting it.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    g_MainWindow.SetOps(&kOps);
    g_locks = g_unlocks = 0;
    g_format = BACK_BUFFER_X8R8G8B8;
  }
  void TearDown() override {
    g_MainWindow.SetOps(nullptr);
    g_pressed = 0;
    ASSERT_EQ(chdir(old), 0);
    std::string cmd = std::string("rm -rf ") + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
};

long FileSize(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST_F(SnapFixture, FormatsItDoesNotTake) {
  // Neither rejected format locks or writes: R5G6B5 returns 0, any other format returns 1.
  g_format = BACK_BUFFER_R5G6B5;
  EXPECT_EQ(snapShotScreen("a.bmp"), 0);
  EXPECT_EQ(FileSize("a.bmp"), -1);
  g_format = BACK_BUFFER_OTHER;
  EXPECT_EQ(snapShotScreen("a.bmp"), 1);
  EXPECT_EQ(FileSize("a.bmp"), -1);
  EXPECT_EQ(g_locks, 0);
}

TEST_F(SnapFixture, PresentWritesTheNextFreeNumber) {
  g_pressed = 1;
  PresentFrame();
  PresentFrame();
  EXPECT_EQ(FileSize("snapshot/qz000.bmp"), static_cast<long>(SNAPSHOT_FILE_SIZE));
  EXPECT_EQ(FileSize("snapshot/qz001.bmp"), static_cast<long>(SNAPSHOT_FILE_SIZE));
  EXPECT_EQ(g_locks, g_unlocks);
  // With every name taken nothing is written.
  for (int i = 0; i < 1000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "snapshot/qz%.3d.bmp", i);
    if (FileSize(name) < 0) std::fclose(std::fopen(name, "wb"));
  }
  g_locks = 0;
  PresentFrame();
  EXPECT_EQ(g_locks, 0);
}

// A picture that cannot be saved is told in the log (a plain line: the game
// goes on and no box waits at the end); here a file stands where the
// folder would be.
TEST_F(SnapFixture, APictureThatCannotBeSavedIsToldInTheLog) {
  // A plain file named "snapshot" blocks the folder, so the write fails after the lock.
  std::fclose(std::fopen("snapshot", "wb"));
  g_LogBuffer.Reset();
  g_LogBuffer.m_bFatal = 0;
  g_pressed = 1;
  PresentFrame();
  EXPECT_EQ(g_locks, 1);
  EXPECT_EQ(std::string(g_LogBuffer.Text()),
            Cp932("ファイルが書き出せません snapshot/qz000.bmp (Not a directory)\r\n"));
  EXPECT_FALSE(g_LogBuffer.IsFatal());
  g_LogBuffer.Reset();
}

}  // namespace
