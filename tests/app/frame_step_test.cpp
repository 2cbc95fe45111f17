#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/chain.h"
#include "app/main_window.h"
#include "core/supervisor.h"
#include "platform/system/events.h"

namespace {

// A simulated machine: a nanosecond counter the test moves, and frame
// operations that count.
struct Sim {
  int64_t now = 0;
  int64_t frequency = 1000000000;
  int presents = 0;
  int draws = 0;  // begin-scene calls
  int updates = 0;
  int soundFlushes = 0;
  int resets = 0;
  int renderStateInits = 0;
  int failNextPresent = 0;
  int deviceState = 0;
  int failReset = 0;
  int64_t slept = 0;
  // Update number of each draw, and the number of updates run at each Present.
  std::vector<int> drawnAfterUpdates;
  std::vector<int> updatesAtPresent;
  // U an update, D a run of the draw list, P a Present, in order.
  std::string trace;
};
Sim g_sim;

// Every read of the clock takes a little time, so a loop that only reads it
// still moves forward.
int64_t SimCounter() { return g_sim.now += 1000; }
int64_t SimFrequency() { return g_sim.frequency; }
uint32_t SimMs() { return static_cast<uint32_t>(g_sim.now / 1000000); }
void SimSleep(int64_t us) {
  g_sim.slept += us;
  g_sim.now += us * 1000;
}

int TestDevice() { return g_sim.deviceState; }
int ResetDevice() {
  ++g_sim.resets;
  // A device that is reset becomes usable again.
  if (g_sim.deviceState == 1) g_sim.deviceState = 0;
  return g_sim.failReset ? -1 : 0;
}
void InitStates() { ++g_sim.renderStateInits; }
void Nop() {}
void BeginScene() {
  ++g_sim.draws;
  g_sim.drawnAfterUpdates.push_back(g_sim.updates);
}
int Present() {
  ++g_sim.presents;
  g_sim.trace += 'P';
  g_sim.updatesAtPresent.push_back(g_sim.updates);
  if (g_sim.failNextPresent) {
    g_sim.failNextPresent = 0;
    return -1;
  }
  return 0;
}
void FlushSounds() { ++g_sim.soundFlushes; }
int NoScreenshot() { return 0; }
int NoLock(const uint8_t**, int*) { return -1; }
int OtherFormat() { return BACK_BUFFER_OTHER; }

const FrameClock kSimClock = {&SimCounter, &SimFrequency, &SimMs, &SimSleep};
const FrameClock kSimClockNoPerf = {&SimCounter, [] { return int64_t{0}; }, &SimMs, &SimSleep};
const FrameOps kSimOps = {&TestDevice, &ResetDevice, &InitStates, &Nop,    &BeginScene, &Nop,
                          &Present,    &Nop,         &Nop,        &Nop,    &Nop,        &FlushSounds,
                          &Nop,        &NoScreenshot, &NoLock,    &Nop,    &OtherFormat};

int32_t CountUpdate(void*) {
  ++g_sim.updates;
  g_sim.trace += 'U';
  return CHAIN_CONTINUE;
}

struct FrameStep : ::testing::Test {
  FrameChainNode node;
  void SetUp() override {
    g_sim = Sim();
    g_sim.now = 123456789012345LL;  // a machine that has been up a while
    std::memset(&g_MainWindow, 0, sizeof g_MainWindow);
    g_MainWindow.SetClock(&kSimClock);
    g_MainWindow.SetOps(&kSimOps);
    g_MainWindow.m_bActive = 1;
    g_MainWindow.m_llPerfFrequency = g_sim.frequency;
    g_MainWindow.m_cUpdates = -30;
    g_Supervisor.m_Config.windowed = 1;
    g_Supervisor.m_Config.frameSkip = 0;
    g_Supervisor.m_bTimerPaced = 0;
    g_Supervisor.m_bRunFailed = 0;
    node.SetCallback(&CountUpdate);
    g_FrameChain.AddToUpdateChain(&node, 0);
  }
  void TearDown() override {
    g_FrameChain.RemoveNode(&node);
    g_MainWindow.SetClock(nullptr);
    g_MainWindow.SetOps(nullptr);
  }
  // Runs idle turns as the message loop does (sleeping the idle time it
  // reports) for the given simulated time, stepping the clock 0.1 ms a turn.
  void RunFor(double seconds) {
    int64_t end = g_sim.now + static_cast<int64_t>(seconds * 1e9);
    while (g_sim.now < end) {
      ASSERT_EQ(g_MainWindow.RunFrame(), FRAME_GO_ON);
      g_sim.now += 100000;
    }
  }
};

TEST_F(FrameStep, SixtyUpdatesPerSecondAfterThirtyUndrawn) {
  RunFor(0.5);
  EXPECT_EQ(g_sim.draws, 0);  // the first 30 updates
  EXPECT_NEAR(g_sim.updates, 30, 1);
  RunFor(1.0);
  EXPECT_NEAR(g_sim.updates, 90, 1);
  EXPECT_NEAR(g_sim.draws, 60, 1);
  EXPECT_NEAR(g_sim.presents, 60, 1);
  EXPECT_EQ(g_sim.soundFlushes, g_sim.updates);
  // The first draw comes right after the 30th update.
  ASSERT_FALSE(g_sim.drawnAfterUpdates.empty());
  EXPECT_EQ(g_sim.drawnAfterUpdates.front(), 30);
}

TEST_F(FrameStep, FirstFrameDoesNotCatchUpFromZero) {
  // One step on a machine up for days runs one update, not millions.
  ASSERT_EQ(g_MainWindow.RunFrame(), FRAME_GO_ON);
  EXPECT_LE(g_sim.updates, 1);
  RunFor(0.1);
  EXPECT_NEAR(g_sim.updates, 6, 1);
}

struct SkipCase {
  int skip;
  int updatesPerPresent;
};

class FrameSkip : public FrameStep, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(FrameSkip, GroupsOfUpdatesOneDrawAndOnePresentEach) {
  g_Supervisor.m_Config.frameSkip = static_cast<uint8_t>(GetParam().skip);
  RunFor(0.6);  // past the undrawn start
  Sim before = g_sim;
  RunFor(1.0);
  int updates = g_sim.updates - before.updates;
  int presents = g_sim.presents - before.presents;
  int draws = g_sim.draws - before.draws;
  EXPECT_NEAR(updates, 60, 1);
  EXPECT_NEAR(presents, 60 / GetParam().updatesPerPresent, 1);
  EXPECT_NEAR(draws, presents, 1);
  // Updates between consecutive Presents.
  for (size_t i = before.updatesAtPresent.size() + 1; i < g_sim.updatesAtPresent.size(); ++i) {
    EXPECT_EQ(g_sim.updatesAtPresent[i] - g_sim.updatesAtPresent[i - 1], GetParam().updatesPerPresent);
  }
}

INSTANTIATE_TEST_SUITE_P(Skips, FrameSkip, ::testing::Values(SkipCase{0, 1}, SkipCase{1, 2}, SkipCase{2, 3}));

// Which update of a group is drawn: each pass of the step draws (when it
// draws) and then updates, and only the last pass of a group of skip + 1
// draws, right before the group's last update. Timed, one Present follows the
// group; under vertical sync a Present follows every update. The 30 updates
// after the start are not drawn, so the first group is 30 updates longer.
struct TraceCase {
  const char* name;
  int skip;
  bool vsync;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class FrameSkipTrace : public FrameStep, public ::testing::WithParamInterface<TraceCase> {};

int32_t TraceDraw(void*) {
  g_sim.trace += 'D';
  return CHAIN_CONTINUE;
}

TEST_P(FrameSkipTrace, OnlyTheGroupsLastPassDraws) {
  const TraceCase& c = GetParam();
  g_Supervisor.m_Config.frameSkip = static_cast<uint8_t>(c.skip);
  g_Supervisor.m_Config.windowed = c.vsync ? 0 : 1;
  FrameChainNode draw;
  draw.SetCallback(&TraceDraw);
  g_FrameChain.AddToDrawChain(&draw, 0);
  std::string expected;
  if (c.vsync) {
    for (int i = 0; i < 400; ++i) ASSERT_EQ(g_MainWindow.RunFrame(), FRAME_GO_ON);
    expected = Repeat("PU", 30 + c.skip) + "PDUP" + Repeat(Repeat("UP", c.skip) + "DUP", 1000);
  } else {
    RunFor(2.0);
    expected = Repeat("U", 30 + c.skip) + "DUP" + Repeat(Repeat("U", c.skip) + "DUP", 1000);
  }
  g_FrameChain.RemoveNode(&draw);
  ASSERT_GT(g_sim.trace.size(), 150u);
  ASSERT_LE(g_sim.trace.size(), expected.size());
  EXPECT_EQ(g_sim.trace, expected.substr(0, g_sim.trace.size()));
}

INSTANTIATE_TEST_SUITE_P(Skips, FrameSkipTrace,
                         ::testing::Values(TraceCase{"timed_skip0", 0, false}, TraceCase{"timed_skip1", 1, false},
                                           TraceCase{"timed_skip2", 2, false}, TraceCase{"vsync_skip0", 0, true},
                                           TraceCase{"vsync_skip1", 1, true}, TraceCase{"vsync_skip2", 2, true}),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return info.param.name; });

TEST_F(FrameStep, NoBurstAfterAStall) {
  RunFor(1.0);
  int updates = g_sim.updates;
  g_sim.now += 5000000000LL;  // five seconds stalled
  RunFor(0.1);
  EXPECT_LE(g_sim.updates - updates, 7);
}

// A stall shorter than the resynchronisation (a quarter second) moves the
// frame boundary past every frame it missed: one update comes at once, the
// next a frame later, none to catch up, on either clock.
TEST_F(FrameStep, AShortStallGivesOneUpdateAndNoCatchUp) {
  for (const bool perfCounter : {true, false}) {
    for (const int stalled : {2, 3, 8, 14}) {
      SCOPED_TRACE(std::string(perfCounter ? "performance counter" : "millisecond clock") + ", " +
                   std::to_string(stalled) + " frames stalled");
      SetUp();
      if (!perfCounter) {
        g_MainWindow.m_llPerfFrequency = 0;
        g_MainWindow.SetClock(&kSimClockNoPerf);
      }
      RunFor(1.0);
      // Stalled from just after an update: the clock comes back a twentieth
      // of a frame past the stalled frames' last boundary.
      const int due = g_sim.updates;
      while (g_sim.updates == due) RunFor(0.0001);
      const int before = g_sim.updates;
      g_sim.now += static_cast<int64_t>((stalled + 0.05) * 1e9 / 60.0);
      RunFor(0.9 / 60.0);
      EXPECT_EQ(g_sim.updates - before, 1);
      RunFor(1.0);
      EXPECT_NEAR(g_sim.updates - before, 61, 1);
      TearDown();
    }
  }
}

TEST_F(FrameStep, NothingRunsInTheBackgroundAndNoBurstOnReturn) {
  RunFor(1.0);
  int updates = g_sim.updates;
  g_MainWindow.m_bActive = 0;
  RunFor(3.0);
  EXPECT_EQ(g_sim.updates, updates);
  g_MainWindow.m_bActive = 1;
  RunFor(0.1);
  EXPECT_LE(g_sim.updates - updates, 7);
}

TEST_F(FrameStep, MillisecondClockPacingWithoutPerformanceCounter) {
  g_MainWindow.m_llPerfFrequency = 0;
  g_MainWindow.SetClock(&kSimClockNoPerf);
  RunFor(1.5);
  EXPECT_NEAR(g_sim.updates, 90, 2);
  EXPECT_NEAR(g_sim.draws, 60, 2);
}

TEST_F(FrameStep, IdleTurnReportsTimeUntilTheNextFrame) {
  RunFor(0.6);
  // A turn that neither updates nor presents says how long until the next
  // frame is due.
  bool idleSeen = false;
  for (int i = 0; i < 5 && !idleSeen; ++i) {
    int updates = g_sim.updates;
    int presents = g_sim.presents;
    ASSERT_EQ(g_MainWindow.RunFrame(), FRAME_GO_ON);
    idleSeen = g_sim.updates == updates && g_sim.presents == presents;
  }
  ASSERT_TRUE(idleSeen);
  EXPECT_GT(g_MainWindow.m_llIdleMicroseconds, 0);
  EXPECT_LE(g_MainWindow.m_llIdleMicroseconds, 16667);
}

TEST_F(FrameStep, VerticalSyncPresentsAfterEveryUpdate) {
  g_Supervisor.m_Config.windowed = 0;
  g_Supervisor.m_Config.frameSkip = 1;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(g_MainWindow.RunFrame(), FRAME_GO_ON);
  // Present paces: one per update, a new picture every second one.
  EXPECT_NEAR(g_sim.presents, g_sim.updates, 1);
  int drawnUpdates = g_sim.updates - 30;
  EXPECT_NEAR(g_sim.draws, drawnUpdates / 2, 1);
}

TEST_F(FrameStep, FailedPresentResetsTheDeviceAndRedrawsTheSurround) {
  RunFor(0.6);
  g_sim.failNextPresent = 1;
  RunFor(0.05);
  EXPECT_EQ(g_sim.resets, 1);
  EXPECT_EQ(g_sim.renderStateInits, 1);
  EXPECT_GE(g_Supervisor.m_nSurroundRedraw, 0);
  EXPECT_LE(g_Supervisor.m_nSurroundRedraw, 1);
}

int32_t Quit(void*) { return CHAIN_QUIT; }
int32_t Restart(void*) { return CHAIN_RESTART; }

TEST_F(FrameStep, UpdateResultsEndTheLoop) {
  FrameChainNode extra;
  extra.SetCallback(&Quit);
  g_FrameChain.AddToUpdateChain(&extra, 1);
  g_MainWindow.m_cUpdates = 0;  // an update is due at once
  EXPECT_EQ(g_MainWindow.RunFrame(), FRAME_QUIT);
  extra.SetCallback(&Restart);
  g_MainWindow.m_cUpdates = 0;
  EXPECT_EQ(g_MainWindow.RunFrame(), FRAME_RESTART);
  g_FrameChain.RemoveNode(&extra);
}

TEST_F(FrameStep, ViewportIsResetBeforeEachUpdate) {
  g_Supervisor.m_Viewport.x = 7;
  g_Supervisor.m_Viewport.width = 3;
  g_Supervisor.m_Viewport.minZ = 0.25f;
  RunFor(0.05);
  EXPECT_EQ(g_Supervisor.m_Viewport.x, 0u);
  EXPECT_EQ(g_Supervisor.m_Viewport.y, 0u);
  EXPECT_EQ(g_Supervisor.m_Viewport.width, 640u);
  EXPECT_EQ(g_Supervisor.m_Viewport.height, 480u);
  EXPECT_EQ(g_Supervisor.m_Viewport.minZ, 0.25f);  // the depth range stays
}

int32_t QuitAfterTen(void*) { return g_sim.updates >= 10 ? CHAIN_QUIT : CHAIN_CONTINUE; }

TEST_F(FrameStep, MessageLoopResetsALostDeviceBeforeRunningFrames) {
  ASSERT_EQ(platform::InitEvents(), 0);
  FrameChainNode stop;
  stop.SetCallback(&QuitAfterTen);
  g_FrameChain.AddToUpdateChain(&stop, 1);
  g_sim.deviceState = 1;  // lost, ready to be reset
  g_Supervisor.m_nSurroundRedraw = 0;
  EXPECT_EQ(g_MainWindow.RunMessageLoop(), FRAME_QUIT);
  EXPECT_EQ(g_sim.resets, 1);
  EXPECT_EQ(g_sim.renderStateInits, 1);
  EXPECT_GE(g_sim.updates, 10);  // frames ran after the reset (sleeping simulated time)
  EXPECT_GT(g_sim.slept, 0);
  // A component's quit is the player's: no failure to report.
  EXPECT_EQ(g_Supervisor.m_bRunFailed, 0);
  g_FrameChain.RemoveNode(&stop);
  platform::ShutdownEvents();
}

TEST_F(FrameStep, MessageLoopQuitsWhenTheResetFails) {
  ASSERT_EQ(platform::InitEvents(), 0);
  g_sim.deviceState = 1;
  g_sim.failReset = 1;
  EXPECT_EQ(g_MainWindow.RunMessageLoop(), FRAME_QUIT);
  EXPECT_EQ(g_sim.resets, 1);
  EXPECT_EQ(g_sim.updates, 0);
  // The run ended without a device, which the exit status reports.
  EXPECT_EQ(g_Supervisor.m_bRunFailed, 1);
  platform::ShutdownEvents();
}

TEST_F(FrameStep, MessageLoopEndsAtOnceWhenQuitIsSet) {
  g_MainWindow.m_bQuit = 1;
  EXPECT_EQ(g_MainWindow.RunMessageLoop(), FRAME_QUIT);
  EXPECT_EQ(g_sim.updates, 0);
  EXPECT_EQ(g_Supervisor.m_bRunFailed, 0);
}

}  // namespace
