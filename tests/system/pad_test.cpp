// A game pad through the real joystick path: the program's entry runs in a
// child process as in the keyboard tests, and a pad that exists only inside
// that process is plugged in there, so the program's own joystick code
// lists, opens and polls it as it does a controller. A chain node of the
// test, run after the supervisor has read the input word, holds the pad's
// buttons and axes as the test asks through shared memory, plugs it in and
// out, restarts the program, and shows the test the input word, the title's
// state, the configured shot button and which pad lines the log holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/chain.h"
#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "platform/input/input.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::WaitUntil;

namespace {

constexpr int kAxes = 2;
constexpr int kButtons = 16;

struct Shared : testsystem::ProgramView {
  // Set by the test: the pad as it is to be, and a raise of request after
  // each change.
  std::atomic<int32_t> plugged;
  std::atomic<uint32_t> buttons;  // bit n: button n held
  std::atomic<int32_t> axis[kAxes];
  std::atomic<uint32_t> request;
  std::atomic<int32_t> restarts;  // the program restarts until it has done this many
  std::atomic<uint32_t> quit;
  // Set by the program's node.
  std::atomic<uint32_t> applied;    // the request the pad holds
  std::atomic<uint32_t> appliedAt;  // the update on which it took it
  std::atomic<int32_t> padFailures;
  std::atomic<int32_t> restarted;
  std::atomic<int32_t> noPadLine;  // the log of this run has the line
  std::atomic<int32_t> padFoundLine;
  std::atomic<int32_t> shotButton;  // the configuration's
  std::atomic<int32_t> keyMapShot;  // the key configuration's copy (-100 outside it)
  std::atomic<int32_t> machinePad;  // a pad of the machine's own was there first
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;
bool g_bPlugged = false;
bool g_bRestarting = false;
// The run's configuration, chosen by the test before the program starts.
bool g_bInputSystem = true;
bool g_bWithTitle = false;

// The buttons the configuration maps (a pad's number for every function)
// and the axes' dead zones, one of them narrower.
const int16_t kButtonMap[CONFIG_PAD_BUTTONS] = {0, 1, 2, 4, 10, 11, 12, 13, 3};
const uint16_t kButtonBits[CONFIG_PAD_BUTTONS] = {INPUT_SHOT, INPUT_BOMB, INPUT_FOCUS, INPUT_MENU, INPUT_UP,
                                                  INPUT_DOWN, INPUT_LEFT, INPUT_RIGHT, INPUT_SKIP};
constexpr int16_t kThresholdX = 600;
constexpr int16_t kThresholdY = 300;

void Configure(ConfigInf* config) {
  std::memcpy(config->padButton, kButtonMap, sizeof config->padButton);
  config->padThresholdX = kThresholdX;
  config->padThresholdY = kThresholdY;
  config->autoFocus = 0;
  if (!g_bInputSystem) config->options |= CONFIG_OPTION_NO_DIRECT_INPUT;
}

void ApplyPad(Shared* s) {
  const bool plugged = s->plugged != 0;
  if (plugged && !g_bPlugged) {
    if (!platform::AttachVirtualPad(kAxes, kButtons)) ++s->padFailures;
  } else if (!plugged && g_bPlugged) {
    if (!platform::DetachVirtualPad()) ++s->padFailures;
  }
  g_bPlugged = plugged;
  if (!plugged) return;
  const uint32_t buttons = s->buttons;
  for (int b = 0; b < kButtons; ++b)
    if (!platform::SetVirtualPadButton(b, (buttons >> b) & 1u)) ++s->padFailures;
  for (int a = 0; a < kAxes; ++a)
    if (!platform::SetVirtualPadAxis(a, static_cast<int16_t>(s->axis[a].load()))) ++s->padFailures;
}

bool LogHas(const char* utf8) {
  return std::strstr(g_LogBuffer.Text(), testutil::Cp932(utf8).c_str()) != nullptr;
}

void Arm();

int32_t Removed(void*) {
  // A restart takes every node away; the node comes back for the next run.
  if (g_bRestarting) {
    g_bRestarting = false;
    ++g_pShared->restarted;
    Arm();
    g_FrameChain.AddToUpdateChain(&g_Watch, 1);
  }
  return 0;
}

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->Observe();
  s->noPadLine = LogHas("使えるパッドが存在しないようです、残念\r\n");
  s->padFoundLine = LogHas("有効なパッドを発見しました\r\n");
  s->shotButton = g_Supervisor.m_Config.padButton[PAD_BUTTON_SHOT];
  const titleSysInf* t = g_pTitle;
  s->keyMapShot = t != nullptr && t->m_nState == TITLE_KEY_CONFIG ? t->m_aKeyMap[PAD_BUTTON_SHOT] : -100;
  ++s->updates;
  // The request first: the values read after it are at least as new.
  const uint32_t request = s->request;
  if (request != s->applied) {
    ApplyPad(s);
    s->applied = request;
    s->appliedAt = s->updates.load();
  }
  if (s->restarts > s->restarted) {
    g_bRestarting = true;
    return CHAIN_RESTART;
  }
  // Ten minutes at most, should the test be gone.
  return s->quit != 0 || s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

void Arm() {
  g_Watch.SetCallback(&Watch);
  g_Watch.onRemoved = &Removed;
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  // The program takes the first pad listed: one plugged into the machine
  // would come before the test's.
  platform::JoyCaps caps;
  if (platform::JoyGetCaps(0, &caps)) {
    shared->machinePad = 1;
    _exit(0);
  }
  // A pad plugged in before the program starts.
  if (shared->plugged != 0) {
    g_bPlugged = platform::AttachVirtualPad(kAxes, kButtons);
    if (!g_bPlugged) ++shared->padFailures;
  }
  Arm();
  RunProgramWatched(&g_Watch, g_bWithTitle, -1, &Configure);
}

class SystemPad : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemPad() : WatchedProgramTest("pad") {}

  // The program started with the pad plugged in or not, on the input
  // system's path or the plain one, running until its first updates.
  void StartWith(bool plugged, bool inputSystem, bool withTitle = false) {
    m_pShared->plugged = plugged ? 1 : 0;
    g_bInputSystem = inputSystem;
    g_bWithTitle = withTitle;
    Start(&RunProgram);
    ASSERT_GT(m_Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_pShared->updates > 10 || m_pShared->machinePad != 0; }))
        << "the program did not run; log:\n" << Log();
    if (m_pShared->machinePad != 0) GTEST_SKIP() << "a pad is plugged into this machine";
  }

  // Asks the node for the pad's state; the request's number.
  uint32_t Pad(uint32_t buttons, int x = 0, int y = 0, bool plugged = true) {
    Shared& s = *m_pShared;
    s.plugged = plugged ? 1 : 0;
    s.buttons = buttons;
    s.axis[0] = x;
    s.axis[1] = y;
    return ++s.request;
  }
  // The program has read the pad in that state (two updates after the node
  // set it).
  bool Settled(uint32_t request) {
    const Shared& s = *m_pShared;
    return WaitUntil([&] { return s.applied == request && s.updates >= s.appliedAt + 2; });
  }
  // The pad in that state gives the word, and only that one.
  bool Gives(uint32_t request, uint16_t word) {
    const Shared& s = *m_pShared;
    return WaitUntil([&] { return s.applied == request && s.word == word; });
  }
  // The pad at rest gives nothing.
  bool AtRest() { return Gives(Pad(0), 0); }

  // Every configured button sets its bit and nothing else, and clears when
  // let go; unmapped buttons set nothing but button 7 on the input system's
  // path, which is D there.
  void CheckButtons(bool inputSystem) {
    for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) {
      SCOPED_TRACE("button " + std::to_string(kButtonMap[i]));
      EXPECT_TRUE(Gives(Pad(1u << kButtonMap[i]), kButtonBits[i])) << "word " << m_pShared->word;
      EXPECT_TRUE(AtRest()) << "word " << m_pShared->word;
    }
    const uint32_t seven = Pad(1u << 7);
    if (inputSystem) {
      EXPECT_TRUE(Gives(seven, INPUT_D)) << "word " << m_pShared->word;
    } else {
      ASSERT_TRUE(Settled(seven));
      EXPECT_EQ(m_pShared->word, 0u);
    }
    const uint32_t unmapped = Pad((1u << 5) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 14) | (1u << 15));
    ASSERT_TRUE(Settled(unmapped));
    EXPECT_EQ(m_pShared->word, 0u);
    EXPECT_TRUE(AtRest());
  }

  // Each axis just inside and just past its dead zone, both ways. The input
  // system's path scales the axes to -1000..1000 and takes the configured
  // thresholds (600 for x, 300 for y); the plain path's dead zone is the
  // middle half of the range whatever the configuration says.
  void CheckAxes(bool inputSystem) {
    struct AxisCase {
      int x, y;
      uint16_t inputSystem, plain;
    };
    const AxisCase cases[] = {
        {18677, 0, 0, INPUT_RIGHT},   // x 570
        {20643, 0, INPUT_RIGHT, INPUT_RIGHT},  // x 630
        {-18677, 0, 0, INPUT_LEFT},
        {-20643, 0, INPUT_LEFT, INPUT_LEFT},
        {15000, 0, 0, 0},  // x 457, inside both
        {-15000, 0, 0, 0},
        {0, 8500, 0, 0},  // y 259
        {0, 11500, INPUT_DOWN, 0},  // y 350
        {0, -8500, 0, 0},
        {0, -11500, INPUT_UP, 0},
        {0, 18000, INPUT_DOWN, INPUT_DOWN},
        {0, -18000, INPUT_UP, INPUT_UP},
        {32767, -32768, INPUT_RIGHT | INPUT_UP, INPUT_RIGHT | INPUT_UP},
        {-32768, 32767, INPUT_LEFT | INPUT_DOWN, INPUT_LEFT | INPUT_DOWN},
    };
    for (const AxisCase& c : cases) {
      SCOPED_TRACE("x " + std::to_string(c.x) + " y " + std::to_string(c.y));
      const uint16_t expected = inputSystem ? c.inputSystem : c.plain;
      const uint32_t request = Pad(0, c.x, c.y);
      if (expected != 0) {
        EXPECT_TRUE(Gives(request, expected)) << "word " << m_pShared->word;
      } else {
        ASSERT_TRUE(Settled(request));
        EXPECT_EQ(m_pShared->word, 0u);
      }
      EXPECT_TRUE(AtRest()) << "word " << m_pShared->word;
    }
  }

  // The display's root window takes the keyboard focus from the program's:
  // the pad is read all the same.
  bool FocusElsewhere() const {
    const std::string display = m_X.Display();
    const std::string command = "DISPLAY=" + display + " xdotool windowfocus --sync $(xwininfo -display " + display +
                                " -root | awk '/Window id/ {print $4}') >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  void Quit() {
    m_pShared->quit = 1;
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(m_pShared->padFailures, 0);
  }
};

TEST_F(SystemPad, ButtonsAndAxesOnTheInputSystemPathAndAPadPluggedInAgain) {
  StartWith(true, true);
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(FocusElsewhere());
  Shared& s = *m_pShared;
  EXPECT_TRUE(s.padFoundLine);
  EXPECT_FALSE(s.noPadLine);
  CheckButtons(true);
  CheckAxes(true);

  // Unplugged, the pad gives nothing and the program runs on; plugged in
  // again, it is opened at the next acquisition.
  const uint32_t unplugged = Pad(1u << 1, 32767, 0, false);
  ASSERT_TRUE(Settled(unplugged));
  EXPECT_EQ(s.word, 0u);
  EXPECT_TRUE(Gives(Pad(1u << 1, 32767, 0), INPUT_BOMB | INPUT_RIGHT)) << "word " << s.word;
  EXPECT_TRUE(AtRest());
  Quit();
}

TEST_F(SystemPad, ButtonsAndAxesOnThePlainPath) {
  StartWith(true, false);
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(FocusElsewhere());
  // Without the input system no pad is listed, and the plain interface
  // found one.
  EXPECT_FALSE(m_pShared->padFoundLine);
  EXPECT_FALSE(m_pShared->noPadLine);
  CheckButtons(false);
  CheckAxes(false);
  Quit();
}

TEST_F(SystemPad, APadPluggedInAfterTheStartIsTakenAtTheNextStart) {
  StartWith(false, true);
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(FocusElsewhere());
  Shared& s = *m_pShared;
  EXPECT_TRUE(s.noPadLine);
  EXPECT_FALSE(s.padFoundLine);
  // Plugged in now, it is not read: the start found no pad.
  const uint32_t plugged = Pad(1u << 0, 32767, 0);
  ASSERT_TRUE(Settled(plugged));
  ASSERT_TRUE(WaitUntil([&] { return s.updates >= s.appliedAt + 30; }));
  EXPECT_EQ(s.word, 0u);
  // The restart's start finds it.
  const int32_t restarted = s.restarted;
  s.restarts = restarted + 1;
  ASSERT_TRUE(WaitUntil([&] { return s.restarted == restarted + 1 && s.padFoundLine; })) << Log();
  EXPECT_FALSE(s.noPadLine);
  EXPECT_TRUE(Gives(Pad(1u << 0, 32767, 0), INPUT_SHOT | INPUT_RIGHT)) << "word " << s.word;
  EXPECT_TRUE(AtRest());
  Quit();
}

TEST_F(SystemPad, TheKeyConfigurationsNewShotButtonShoots) {
  StartWith(true, true, true);
  if (HasFatalFailure() || IsSkipped()) return;
  Shared& s = *m_pShared;
  ASSERT_TRUE(FocusWindow());
  // Main menu, up twice to the options; up twice to the key configuration.
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << Log();
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 6; })) << s.titleCursor;
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_OPTION)) << "state " << s.titleState;
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 7; })) << s.titleCursor;
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_KEY_CONFIG)) << "state " << s.titleState;
  // The shot row, and pad button 9 pressed on it.
  for (int i = 0; i < 12 && s.titleCursor != 0; ++i) ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_EQ(s.titleCursor, 0);
  ASSERT_EQ(s.keyMapShot, 0);
  const uint32_t nine = Pad(1u << 9);
  EXPECT_TRUE(WaitUntil([&] { return s.applied == nine && s.keyMapShot == 9; })) << s.keyMapShot;
  ASSERT_TRUE(AtRest());
  EXPECT_EQ(s.shotButton, 0);  // not yet: the last row takes the map
  ASSERT_TRUE(Press("Up", INPUT_UP));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 11; })) << s.titleCursor;
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_OPTION)) << "state " << s.titleState;
  EXPECT_EQ(s.shotButton, 9);
  // On the lives row, where confirming does nothing: button 9 shoots now,
  // button 0 no longer.
  ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 0; })) << s.titleCursor;
  EXPECT_TRUE(Gives(Pad(1u << 9), INPUT_SHOT)) << "word " << s.word;
  EXPECT_TRUE(AtRest());
  const uint32_t zero = Pad(1u << 0);
  ASSERT_TRUE(Settled(zero));
  EXPECT_EQ(s.word, 0u);
  EXPECT_TRUE(AtRest());
  EXPECT_EQ(s.titleState, TITLE_OPTION);
  Quit();
}

}  // namespace
