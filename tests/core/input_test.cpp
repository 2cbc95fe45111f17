// The input word against simulated keyboards and pads: the key table on
// both keyboard paths, the repeat rule, auto-focus, pad buttons and axes on
// both pad paths, raw buttons, and the set-up's failure lines.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "platform/input/input.h"
#include "platform/system/text_codec.h"

using namespace platform;

namespace {

// Converts the shared log buffer from code page 932 to UTF-8 so tests can compare it with the
// literals here; the static 32768-byte buffer is overwritten on each call, and the returned string
// holds a copy of the converted text.
std::string LogUtf8() {
  static char utf8[32768];
  Cp932ToUtf8(g_LogBuffer.Text(), utf8, sizeof utf8);
  return utf8;
}

// Each test gets a fresh simulation and reset configuration, input words and log, so no test
// depends on what an earlier one left behind.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Sim = InputSimulation();
    SetInputSimulation(&m_Sim);
    // Releasing the input-system objects puts the keyboard back on the plain path; the loops that
    // call SetUp again rely on this to start each pass with no devices.
    ReleaseDirectInput();
    std::memset(&g_Supervisor.m_Config, 0, sizeof g_Supervisor.m_Config);
    // Zeroing the config and then setting every slot to -1 leaves all pad buttons unmapped,
    // because 0 is a real button number (the test at the end of the auto-focus test maps shot to
    // button 0).
    for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) g_Supervisor.m_Config.padButton[i] = -1;
    g_Supervisor.m_Config.padThresholdX = 600;
    g_Supervisor.m_Config.padThresholdY = 600;
    // All five words are cleared because the repeat and auto-focus counters carry over from one
    // update to the next.
    g_wInput = g_wInputPrev = g_wInputRepeat = g_wInputHold = g_wShotHold = 0;
    g_LogBuffer.Reset();
  }
  void TearDown() override {
    // Releases the devices while the simulation is still installed, then detaches it.
    ReleaseDirectInput();
    SetInputSimulation(nullptr);
  }

  // Rewrites the whole key array, so every key not listed reads as up; each call describes the
  // full keyboard for the next read.
  void Keys(std::initializer_list<uint8_t> down) {
    std::memset(m_Sim.keys, 0, sizeof m_Sim.keys);
    for (uint8_t k : down) m_Sim.keys[k] = kKeyDown;
  }

  // Sets up the input system with a pad and acquires it (its first read
  // only acquires).
  void WithDiPad() {
    m_Sim.padCount = 1;
    // In a void helper, ASSERT returns only from the helper, so the test goes on after a failed
    // set-up and its later checks fail instead.
    ASSERT_EQ(g_Supervisor.InitDirectInput(), 0);
    ASSERT_NE(g_Supervisor.m_pDiJoystick, nullptr);
    ReadInput();
  }

  InputSimulation m_Sim;
};

struct KeyCase {
  const char* name;
  std::initializer_list<uint8_t> keys;
  uint16_t expected;
};

// The rows fix the bit layout: up and numpad 8 together still give only 0x0010, so two keys for
// one direction add nothing, and numpad 7 adds left 0x0040 to make 0x0050; A is not in the table
// and gives 0.
const KeyCase kKeyCases[] = {
    {"nothing", {}, 0},
    {"Z shoots", {ScanZ}, 0x0001},
    {"X bombs", {ScanX}, 0x0002},
    {"either shift focuses", {ScanRShift}, 0x0004},
    {"left shift focuses", {ScanLShift}, 0x0004},
    {"escape is the menu", {ScanEscape}, 0x0008},
    {"numpad 7 alone is up-left", {ScanNumpad7}, 0x0050},
    {"numpad 3 is down-right", {ScanNumpad3}, 0x00a0},
    {"up and numpad 8 together are up", {ScanUp, ScanNumpad8}, 0x0010},
    {"numpad 2, 4, 6", {ScanNumpad2, ScanNumpad4, ScanNumpad6}, 0x00e0},
    {"arrows", {ScanDown, ScanLeft, ScanRight}, 0x00e0},
    {"either control skips", {ScanRControl}, 0x0100},
    {"Q, S", {ScanQ, ScanS}, 0x0600},
    {"home is the screenshot", {ScanHome}, 0x0800},
    {"enter", {ScanReturn}, 0x1000},
    {"D and R", {ScanD, ScanR}, 0x6000},
    {"keys outside the table", {ScanA}, 0},
};

TEST_F(Input, KeyboardTableOnBothPaths) {
  for (int path = 0; path < 2; ++path) {
    if (path == 1) {
      ASSERT_EQ(g_Supervisor.InitDirectInput(), 0);
    }
    // A keyboard object exists exactly on the second pass, which proves the first pass read the
    // plain keyboard state.
    ASSERT_EQ(g_Supervisor.m_pDiKeyboard != nullptr, path == 1);
    for (const KeyCase& c : kKeyCases) {
      Keys(c.keys);
      EXPECT_EQ(ReadInput(), c.expected) << c.name << (path ? " (input system)" : " (plain)");
    }
  }
}

// The plain keyboard state has one Enter for both keys; the input system
// reads the numpad's Enter as a key of its own, which the table leaves out.
TEST_F(Input, NumpadEnterIsEnterOnThePlainPath) {
  const struct {
    std::initializer_list<uint8_t> keys;
    uint16_t plain, inputSystem;
  } cases[] = {
      {{ScanKeypadEnter}, 0x1000, 0},
      {{ScanReturn, ScanKeypadEnter}, 0x1000, 0x1000},
      {{ScanKeypadEnter, ScanZ}, 0x1001, 0x0001},
  };
  for (int path = 0; path < 2; ++path) {
    if (path == 1) {
      ASSERT_EQ(g_Supervisor.InitDirectInput(), 0);
    }
    for (const auto& c : cases) {
      Keys(c.keys);
      EXPECT_EQ(ReadInput(), path == 0 ? c.plain : c.inputSystem) << (path ? "input system" : "plain");
    }
  }
}

// Counting from update 0, the press itself, the first repeat comes on update 33 and then every 8
// updates: 41, 49 and 57. The next one, 65, falls outside the 60 updates.
TEST_F(Input, HeldWordRepeatsOnUpdates33And41And49) {
  Keys({ScanZ});
  std::string repeats;
  for (int update = 0; update < 60; ++update) {
    UpdateInputState(false);
    if (g_wInputRepeat) repeats += std::to_string(update) + " ";
  }
  EXPECT_EQ(repeats, "33 41 49 57 ");
  // A change restarts the count.
  Keys({ScanX});
  // Switching from Z to X sets the hold counter back to 0 and moves the old word into
  // g_wInputPrev.
  UpdateInputState(false);
  EXPECT_EQ(g_wInputHold, 0);
  EXPECT_EQ(g_wInputPrev, INPUT_SHOT);
  EXPECT_EQ(g_wInput, INPUT_BOMB);
}

TEST_F(Input, HeldFramesKeepPressesAndTheCounters) {
  Keys({ScanZ});
  UpdateInputState(false);
  Keys({ScanX});
  // With true, the read is ORed into the current word rather than replacing it. Shot from the
  // first update and bomb from this one therefore both survive the empty read that follows, and
  // prev and hold keep the 0 values that the first update left.
  UpdateInputState(true);
  Keys({});
  UpdateInputState(true);
  EXPECT_EQ(g_wInput, INPUT_SHOT | INPUT_BOMB);
  EXPECT_EQ(g_wInputPrev, 0);
  EXPECT_EQ(g_wInputHold, 0);
  ClearInputWords();
  EXPECT_EQ(g_wInput | g_wInputPrev | g_wInputRepeat, 0);
}

TEST_F(Input, ReplayWordReplacesTheLiveOneWithTheSameRule) {
  Keys({ScanZ});
  for (int i = 0; i < 40; ++i) UpdateInputState(false);
  // The hold value is sampled after 40 updates. After one more live update, replaying the same
  // word leaves hold exactly one higher, not two. So the replayed word's step replaces the live
  // update's step rather than adding a second one.
  uint16_t hold = g_wInputHold;
  UpdateInputState(false);
  ApplyInputRepeat(INPUT_SHOT);  // the recording held the same word
  EXPECT_EQ(g_wInputHold, hold + 1);
  UpdateInputState(false);
  // A different recorded word becomes the current word and resets both the hold counter and the
  // repeat word.
  ApplyInputRepeat(INPUT_BOMB);  // the recording changed
  EXPECT_EQ(g_wInput, INPUT_BOMB);
  EXPECT_EQ(g_wInputHold, 0);
  EXPECT_EQ(g_wInputRepeat, 0);
}

TEST_F(Input, PadShotAutoFocusesFromTheTenthUpdate) {
  for (int path = 0; path < 2; ++path) {
    // Path 0 is the input-system pad from WithDiPad and path 1 is the plain pad; SetUp resets
    // everything between the two passes.
    SCOPED_TRACE(path ? "plain pad" : "input-system pad");
    SetUp();
    g_Supervisor.m_Config.autoFocus = 1;
    g_Supervisor.m_Config.padButton[PAD_BUTTON_SHOT] = 2;
    if (path == 0) {
      WithDiPad();
      // The input-system pad marks a pressed button with a 0x80 byte, while the plain pad uses bit
      // n of a mask.
      m_Sim.pad.buttons[2] = 0x80;
    } else {
      m_Sim.padCount = 1;
      CheckPadPresent();
      m_Sim.joy.buttons = 1u << 2;
    }
    for (int update = 1; update <= 30; ++update) {
      uint16_t bits = ReadInput();
      EXPECT_TRUE(bits & INPUT_SHOT);
      EXPECT_EQ((bits & INPUT_FOCUS) != 0, update >= 10) << "update " << update;
    }
    // After 30 held updates the counter reads 20. On release it drops to 10 with focus still
    // reported, and on the next update it drops to 0 with no bits set.
    EXPECT_EQ(g_wShotHold, 20);
    // Released after a long hold: focus stays one more update.
    m_Sim.pad.buttons[2] = 0;
    m_Sim.joy.buttons = 0;
    EXPECT_EQ(ReadInput(), INPUT_FOCUS);
    EXPECT_EQ(g_wShotHold, 10);
    EXPECT_EQ(ReadInput(), 0);
    EXPECT_EQ(g_wShotHold, 0);
    ReleaseDirectInput();
  }
  // Without autoFocus the counter never moves.
  SetUp();
  // SetUp has zeroed autoFocus, so holding shot for 15 updates, which is past the tenth, still
  // gives only shot and the counter stays 0.
  g_Supervisor.m_Config.padButton[PAD_BUTTON_SHOT] = 0;
  m_Sim.padCount = 1;
  CheckPadPresent();
  m_Sim.joy.buttons = 1;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ReadInput(), INPUT_SHOT);
  EXPECT_EQ(g_wShotHold, 0);
}

struct AxisCase {
  int16_t threshold;
  int32_t x, y;
  uint16_t expected;
};

// Comparisons are strict, so a value of 600 against a threshold of 600 gives nothing and 601 gives
// the direction. Negative y is up and positive y is down, and with a threshold of 0 any nonzero
// offset counts.
TEST_F(Input, InputSystemPadAxesAgainstThresholds) {
  const AxisCase cases[] = {
      {600, 0, 0, 0},
      {600, 600, -600, 0},  // at the threshold: nothing
      {600, 601, 0, INPUT_RIGHT},
      {600, -601, 0, INPUT_LEFT},
      {600, 0, 601, INPUT_DOWN},
      {600, 0, -1000, INPUT_UP},
      {600, 1000, 1000, INPUT_RIGHT | INPUT_DOWN},
      {0, 1, -1, INPUT_RIGHT | INPUT_UP},
      {0, 0, 0, 0},
      // A negative threshold counts as 0: never both directions.
      {-100, 0, 0, 0},
      {-100, 50, -50, INPUT_RIGHT | INPUT_UP},
  };
  WithDiPad();
  for (const AxisCase& c : cases) {
    g_Supervisor.m_Config.padThresholdX = c.threshold;
    g_Supervisor.m_Config.padThresholdY = c.threshold;
    m_Sim.pad.lX = c.x;
    m_Sim.pad.lY = c.y;
    EXPECT_EQ(ReadInput(), c.expected) << "threshold " << c.threshold << " x " << c.x << " y " << c.y;
  }
}

TEST_F(Input, PlainPadAxesUseTheMiddleHalfOfTheRange) {
  m_Sim.padCount = 1;
  CheckPadPresent();
  // The line CheckPadPresent writes when it finds no pad is absent, which shows the simulated pad
  // was found.
  EXPECT_EQ(LogUtf8().find("使えるパッドが存在しないようです"), std::string::npos);
  g_Supervisor.m_Config.padThresholdX = 10;  // not used on this path
  // Range 0..65535: centre 32767, quarter 16383.
  const struct {
    uint32_t x, y;
    uint16_t expected;
  } cases[] = {
      {32767, 32767, 0},         {49150, 16384, 0},          {49151, 32767, INPUT_RIGHT},
      {16383, 32767, INPUT_LEFT}, {32767, 65535, INPUT_DOWN}, {32767, 0, INPUT_UP},
  };
  for (const auto& c : cases) {
    m_Sim.joy.xPos = c.x;
    m_Sim.joy.yPos = c.y;
    EXPECT_EQ(ReadInput(), c.expected) << c.x << ", " << c.y;
  }
}

TEST_F(Input, PadButtonsMapAndButtonSevenIsD) {
  ConfigInf& config = g_Supervisor.m_Config;
  const uint16_t bits[CONFIG_PAD_BUTTONS] = {INPUT_SHOT, INPUT_BOMB, INPUT_FOCUS, INPUT_MENU, INPUT_UP,
                                             INPUT_DOWN, INPUT_LEFT, INPUT_RIGHT, INPUT_SKIP};
  // Slots are mapped to buttons 10 to 18 in the order of the bits array, so pressing button 10 + i
  // should give bits[i].
  for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) config.padButton[i] = static_cast<int16_t>(10 + i);
  config.padButton[PAD_BUTTON_UP] = -1;  // up comes from the axis alone
  WithDiPad();
  for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) {
    std::memset(m_Sim.pad.buttons, 0, sizeof m_Sim.pad.buttons);
    m_Sim.pad.buttons[10 + i] = 0x80;
    EXPECT_EQ(ReadInput(), i == PAD_BUTTON_UP ? 0 : bits[i]) << "slot " << i;
  }
  std::memset(m_Sim.pad.buttons, 0, sizeof m_Sim.pad.buttons);
  m_Sim.pad.lY = -700;
  EXPECT_EQ(ReadInput(), INPUT_UP);
  m_Sim.pad.lY = 0;
  m_Sim.pad.buttons[7] = 0x80;
  // Button 7 is in no slot here, yet on this path it gives INPUT_D by itself.
  EXPECT_EQ(ReadInput(), INPUT_D);
  // Button numbers above 127 map nothing.
  config.padButton[PAD_BUTTON_SHOT] = 200;
  m_Sim.pad.buttons[7] = 0;
  EXPECT_EQ(ReadInput(), 0);
  // The plain path has no fixed button 7; its button n is mask bit n mod 32.
  ReleaseDirectInput();
  // The pad count is still 1 from WithDiPad, so CheckPadPresent finds the plain pad after the
  // release.
  CheckPadPresent();
  config.padButton[PAD_BUTTON_SHOT] = 33;
  m_Sim.joy.buttons = (1u << 7) | (1u << 1);
  // 33 mod 32 is 1, so bit 1 gives shot, and bit 7 in the same mask adds no D.
  EXPECT_EQ(ReadInput(), INPUT_SHOT);
}

TEST_F(Input, NoInputSystemOptionLeavesTheDKeyAlone) {
  g_Supervisor.m_Config.options = CONFIG_OPTION_NO_DIRECT_INPUT;
  m_Sim.padCount = 1;
  CheckPadPresent();
  g_LogBuffer.Reset();
  // The option makes set-up fail with -1 before creating anything and without writing to the log,
  // which was reset just before so that only set-up's lines would show.
  EXPECT_EQ(g_Supervisor.InitDirectInput(), -1);
  EXPECT_EQ(g_Supervisor.m_pDirectInput, nullptr);
  EXPECT_EQ(g_LogBuffer.Text()[0], '\0');
  m_Sim.joy.buttons = 1u << 7;
  EXPECT_EQ(ReadInput(), 0);
  Keys({ScanD});
  // The D key still reaches INPUT_D through the plain keyboard, although pad button 7 no longer
  // does.
  EXPECT_EQ(ReadInput(), INPUT_D);
}

TEST_F(Input, HomeOnThePadCannotTakeAScreenshot) {
  for (int b = 0; b < CONFIG_PAD_BUTTONS; ++b) g_Supervisor.m_Config.padButton[b] = static_cast<int16_t>(b);
  WithDiPad();
  // All nine slots are mapped to buttons 0 to 8 and every button is pressed, yet no slot produces
  // the screenshot bit.
  std::memset(m_Sim.pad.buttons, 0x80, sizeof m_Sim.pad.buttons);
  EXPECT_EQ(ReadInput() & INPUT_SCREENSHOT, 0);
}

TEST_F(Input, LostDevicesCostOneUpdate) {
  WithDiPad();
  Keys({ScanZ});
  m_Sim.keyboardLostReads = 1;
  int acquires = m_Sim.keyboardAcquires;
  // A read that reports a lost keyboard re-acquires it and yields 0 for that update, and the next
  // read sees Z again.
  EXPECT_EQ(ReadInput(), 0);
  EXPECT_EQ(m_Sim.keyboardAcquires, acquires + 1);
  EXPECT_EQ(ReadInput(), INPUT_SHOT);
  // A pad poll failure re-acquires, repeating while the pad reports being
  // lost, at most 400 more times.
  m_Sim.pad.lX = 1000;
  m_Sim.padPollFailures = 1;
  m_Sim.padLostAcquires = 1000;
  int padAcquires = m_Sim.padAcquires;
  EXPECT_EQ(ReadInput(), INPUT_SHOT);
  // 401 acquires means the first one after the failed poll plus the 400-retry limit. Shot still
  // comes through from the keyboard while the pad adds nothing.
  EXPECT_EQ(m_Sim.padAcquires, padAcquires + 401);
  m_Sim.padLostAcquires = 0;
  EXPECT_EQ(ReadInput(), INPUT_SHOT);  // still not acquired: re-acquires
  // Only now does lX 1000, which exceeds 600, add right.
  EXPECT_EQ(ReadInput(), INPUT_SHOT | INPUT_RIGHT);
}

TEST_F(Input, RawPadButtonsOnBothPaths) {
  m_Sim.padCount = 1;
  CheckPadPresent();
  m_Sim.joy.buttons = (1u << 0) | (1u << 31);
  // The plain path expands bit n of the mask into byte n of the array as 0x80.
  uint8_t* raw = ReadRawPadButtons();
  EXPECT_EQ(raw[0], 0x80);
  EXPECT_EQ(raw[31], 0x80);
  EXPECT_EQ(raw[1], 0);
  // The plain pass left the pad count at 1, so WithDiPad finds the same simulated pad on the
  // input-system path.
  WithDiPad();
  std::memset(m_Sim.pad.buttons, 0, sizeof m_Sim.pad.buttons);
  m_Sim.pad.buttons[100] = 0x80;
  raw = ReadRawPadButtons();
  EXPECT_EQ(raw[100], 0x80);
  EXPECT_EQ(raw[0], 0);
  // A failed poll leaves the array cleared.
  m_Sim.padPollFailures = 1;
  // The cleared byte shows the array is not left holding the previous poll's values.
  raw = ReadRawPadButtons();
  EXPECT_EQ(raw[100], 0);
}

TEST_F(Input, SetUpFailureLines) {
  struct Case {
    const char* name;
    void (*arrange)(InputSimulation*);
    int result;
    const char* line;
  } cases[] = {
      {"no input system", [](InputSimulation* s) { s->failCreateSystem = true; }, -1,
       "DirectInput が使用できません\r\n"},
      {"no keyboard", [](InputSimulation* s) { s->failCreateKeyboard = true; }, -1,
       "DirectInput が使用できません\r\n"},
      {"keyboard format", [](InputSimulation* s) { s->failKeyboardFormat = true; }, -1,
       "DirectInput SetDataFormat が使用できません\r\n"},
      {"keyboard cooperation", [](InputSimulation* s) { s->failKeyboardCooperative = true; }, -1,
       "DirectInput SetCooperativeLevel が使用できません\r\n"},
      {"no pad", [](InputSimulation*) {}, 0, "DirectInput は正常に初期化されました\r\n"},
      {"a pad", [](InputSimulation* s) { s->padCount = 2; }, 0,
       "DirectInput は正常に初期化されました\r\n有効なパッドを発見しました\r\n"},
      {"pads that cannot be opened", [](InputSimulation* s) { s->padCount = 2; s->failPadCreate = true; }, 0,
       "DirectInput は正常に初期化されました\r\n"},
  };
  // Each case calls SetUp so that the log and devices start empty, then compares the whole log
  // text. So the two failures that share a line differ only in which creation step failed.
  for (const Case& c : cases) {
    SetUp();
    c.arrange(&m_Sim);
    EXPECT_EQ(g_Supervisor.InitDirectInput(), c.result) << c.name;
    EXPECT_EQ(LogUtf8(), c.line) << c.name;
    // A failed set-up must leave neither the input-system object nor the keyboard object behind.
    if (c.result < 0) {
      EXPECT_EQ(g_Supervisor.m_pDirectInput, nullptr) << c.name;
      EXPECT_EQ(g_Supervisor.m_pDiKeyboard, nullptr) << c.name;
    }
  }
}

// Pad 1 plugged in after the start has no capabilities taken: the plain
// path leaves it (and its buttons) until the next start finds it, rather
// than read its resting axes against an empty range.
TEST_F(Input, PlainPathReadsOnlyThePadFoundAtTheStart) {
  // With no pad present at this point, the pad count of 1 set next only takes effect at the second
  // CheckPadPresent.
  CheckPadPresent();
  m_Sim.padCount = 1;
  m_Sim.joy.buttons = 1u << 0;
  g_Supervisor.m_Config.padButton[PAD_BUTTON_SHOT] = 0;
  EXPECT_EQ(ReadInput(), 0);
  EXPECT_EQ(ReadRawPadButtons()[0], 0);
  CheckPadPresent();
  EXPECT_EQ(ReadInput(), INPUT_SHOT);
  EXPECT_EQ(ReadRawPadButtons()[0], 0x80);
}

TEST_F(Input, PadPresenceAndKeyboardClearing) {
  CheckPadPresent();
  EXPECT_EQ(LogUtf8(), "使えるパッドが存在しないようです、残念\r\n");
  Keys({ScanZ, ScanHome});
  // ClearKeyboardState clears the simulated key array once, so Z and Home read as nothing
  // afterwards.
  ClearKeyboardState();
  EXPECT_EQ(m_Sim.keyboardClears, 1);
  EXPECT_EQ(ReadInput(), 0);
}

}  // namespace
