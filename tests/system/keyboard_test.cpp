// Keys through the real keyboard: the program's entry runs in a child
// process under an X server of its own, and keys are pressed on that
// server's keyboard with XTEST (xdotool), as a player presses them. A chain
// node of the test, run after the supervisor has read the input word, shows
// the word to the test through shared memory; the Home key's screenshot is
// the program's own output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_window.h"
#include "app/supervisor_services.h"
#include "core/chain.h"
#include "core/config.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::WaitUntil;
using testutil::ReadFile;

namespace {

// What the program's updates show the test, in memory shared between the
// two processes.
struct Shared {
  std::atomic<uint32_t> updates;
  std::atomic<uint32_t> word;         // the input word of the last update
  std::atomic<uint32_t> heldFor[16];  // updates each bit has been set in a row
  std::atomic<uint32_t> quit;         // set by the test: the program ends
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t WatchInput(void*) {
  Shared* s = g_pShared;
  uint16_t word = g_wInput;
  s->word = word;
  for (int bit = 0; bit < 16; ++bit) {
    if (word & (1u << bit))
      ++s->heldFor[bit];
    else
      s->heldFor[bit] = 0;
  }
  ++s->updates;
  // Ten minutes at most, should the test be gone.
  return s->quit != 0 || s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

// The program's entry with the stand-ins, in the current directory.
[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&WatchInput);
  RunProgramWatched(&g_Watch, false);
}

class SystemKeyboard : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemKeyboard() : WatchedProgramTest("keyboard") {}
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

TEST_F(SystemKeyboard, HeldKeysSetTheirBitsAndHomeWritesAScreenshot) {
  Start(&RunProgram);
  ASSERT_GT(m_Pid, 0);
  Shared& s = *m_pShared;
  // Running: updates come, the window is on the display.
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; }))
      << "the program did not run; log:\n" << Log();
  ASSERT_TRUE(FocusWindow());

  struct Key {
    const char* name;
    uint16_t bit;
  };
  const Key keys[] = {
      {"z", INPUT_SHOT}, {"x", INPUT_BOMB}, {"Shift_L", INPUT_FOCUS},
      {"Escape", INPUT_MENU}, {"Left", INPUT_LEFT}, {"Up", INPUT_UP},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(WaitUntil([&] { return s.word == 0; })) << "word " << s.word;
    ASSERT_TRUE(Xdotool(std::string("keydown ") + k.name));
    int bit = __builtin_ctz(k.bit);
    // Held for five updates in a row, and only its bit.
    EXPECT_TRUE(WaitUntil([&] { return s.heldFor[bit] >= 5; })) << "word " << s.word;
    EXPECT_EQ(s.word, k.bit);
    ASSERT_TRUE(Xdotool(std::string("keyup ") + k.name));
    EXPECT_TRUE(WaitUntil([&] { return (s.word & k.bit) == 0; }));
  }

  // Home, held: one screenshot, the program's 24-bit picture of the screen.
  const std::string shot = Path("snapshot/qz000.bmp");
  ASSERT_TRUE(Xdotool("keydown Home"));
  EXPECT_TRUE(WaitUntil([&] { return s.heldFor[__builtin_ctz(INPUT_SCREENSHOT)] >= 5; }));
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(shot).size() == 921654u; })) << ReadFile(shot).size();
  ASSERT_TRUE(Xdotool("keyup Home"));
  uint32_t after = s.updates;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > after + 10; }));
  EXPECT_FALSE(Exists(Path("snapshot/qz001.bmp")));
  std::string bmp = ReadFile(shot);
  ASSERT_EQ(bmp.size(), 921654u);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
           uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), 921654u);
  EXPECT_EQ(u32(18), 640u);
  EXPECT_EQ(u32(22), 480u);
  EXPECT_EQ(uint8_t(bmp[28]), 24);

  s.quit = 1;
  EXPECT_EQ(WaitForExit(), 0);
}

}  // namespace
