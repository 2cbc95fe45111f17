// The frame-rate counter on a clock the test sets: its text, the rounded
// rate that replays record and the slow-down statistics, with frame skip 0,
// 1 and 2, on the performance counter and on the millisecond clock. (Held
// frames and the drawing through the overlay: tests/game.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "core/supervisor.h"
#include "game/game_manager.h"

namespace {

int64_t g_now = 0;
int64_t Counter() { return g_now; }
int64_t Frequency() { return 0; }  // the counter reads the supervisor's
uint32_t Milliseconds() { return static_cast<uint32_t>(g_now); }
void NoSleep(int64_t) {}
const FrameClock kTestClock = {&Counter, &Frequency, &Milliseconds, &NoSleep};

// A measurement the call with this index makes: the text and m_nShownFps
// afterwards. Every other call leaves both as they were.
struct Measure {
  size_t call;
  const char* text;
  int16_t shown;
};

struct FpsCase {
  const char* name;
  uint8_t skip;
  int64_t frequency;  // 0: the millisecond clock measures
  int draw;
  std::vector<int64_t> times;  // the clock at each call
  std::vector<Measure> measures;
  uint32_t modeFlags = 0;  // the game manager's GAME_MODE_* bits
  // The slow-down statistics after the last call.
  float slowTotal = 0, slowWeighted = 0;
  // In replay playback: the recorded rate (kept in m_nShownFps) and the
  // replay text the measurements make of it.
  const char* replayText = "";
};

// count calls from start, step apart.
std::vector<int64_t> Times(int64_t start, int64_t step, int count) {
  std::vector<int64_t> t;
  for (int i = 0; i < count; ++i) t.push_back(start + step * i);
  return t;
}
std::vector<int64_t> Join(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A counter of 600 ticks a second: one 1/60 s frame is 10 ticks and a
// measurement is due once 300 ticks have passed. The draw pass calls the
// counter once per group of skip + 1 updates, and each call counts the whole
// group. The first call counts its group and starts the time, so the first
// measurement holds one group more than the later ones.
std::vector<FpsCase> Cases() {
  return {
      // Calls every 10 ticks; call 30 at 300 ticks: 31 frames in 0.5 s.
      // Then 30 in 0.5 s.
      {"skip0", 0, 600, 1, Times(0, 10, 61), {{30, "62.00fps", 62}, {60, "60.00fps", 60}}},
      // Calls every 20 ticks, two updates each: call 15 counts 32, then 30.
      {"skip1", 1, 600, 1, Times(0, 20, 31), {{15, "64.00fps", 64}, {30, "60.00fps", 60}}},
      // Calls every 30 ticks, three updates each: call 10 counts 33, then 30.
      {"skip2", 2, 600, 1, Times(0, 30, 21), {{10, "66.00fps", 66}, {20, "60.00fps", 60}}},
      // A machine too slow for its frames: a call every 37 ticks. Call 9 at
      // 333 ticks: 30 updates in 0.555 s = 54.054; call 18 at 666: 27 in
      // 0.555 s = 48.649, shown rounded up to 49.
      {"skip2_slow", 2, 600, 1, Times(0, 37, 19), {{9, "54.05fps", 54}, {18, "48.65fps", 49}}},
      // The game start's call (draw 0) counts and measures the same way.
      {"skip0_game_start_call", 0, 600, 0, Times(0, 10, 31), {{30, "62.00fps", 62}}},
      // The counter going back (below the last time) starts again from
      // there with nothing counted: 30 frames in 0.5 s after it, not 52.
      {"counter_goes_back", 0, 600, 1, Join(Times(1000, 10, 21), Times(500, 10, 31)), {{51, "60.00fps", 60}}},
      // No performance counter: the millisecond clock, 500 ms windows.
      // Calls every 33 ms, two updates each: call 16 at 528 ms counts 34
      // (64.394), call 32 at 1056 ms 32 (60.606, shown 61).
      {"skip1_millisecond_clock", 1, 0, 1, Times(5000, 33, 33), {{16, "64.39fps", 64}, {32, "60.61fps", 61}}},
      // While play runs, each measurement of a drawing call adds 60 to the
      // total and by the rate to the weighted sum: 54.05 is above 54 (60),
      // 48.65 above 42 (48).
      {"skip2_slow_in_play", 2, 600, 1, Times(0, 37, 19), {{9, "54.05fps", 54}, {18, "48.65fps", 49}},
       GAME_MODE_RUNNING, 120, 108},
      // Slower still: calls every 16 ticks, one update each. Call 19 at 304
      // ticks counts 20 (39.47), call 38 19 more (37.50): both above 30 and
      // at most 42, weighted 36 each.
      {"skip0_near_40_in_play", 0, 600, 1, Times(0, 16, 39), {{19, "39.47fps", 39}, {38, "37.50fps", 38}},
       GAME_MODE_RUNNING, 120, 72},
      // Calls every 24 ticks: call 13 at 312 counts 14 (26.92), call 26 13
      // more (25.00): at most 30, weighted 30 each.
      {"skip0_near_25_in_play", 0, 600, 1, Times(0, 24, 27), {{13, "26.92fps", 27}, {26, "25.00fps", 25}},
       GAME_MODE_RUNNING, 120, 60},
      // The game start's call adds nothing to them.
      {"skip2_slow_in_play_game_start_call", 2, 600, 0, Times(0, 37, 19),
       {{9, "54.05fps", 54}, {18, "48.65fps", 49}}, GAME_MODE_RUNNING, 0, 0},
      // In replay playback the recorded rate stays and becomes the replay
      // text, two characters wide.
      {"replay_playback", 0, 600, 1, Times(0, 10, 61), {{30, "62.00fps", 7}, {60, "60.00fps", 7}},
       GAME_MODE_RUNNING | GAME_MODE_REPLAY, 120, 120, " 7"},
  };
}

class FpsCounter : public ::testing::TestWithParam<FpsCase> {
 protected:
  void SetUp() override {
    m_pSaved = new CSupervisor(g_Supervisor);
    m_SavedFps = g_FpsCounter;
    g_FpsCounter = FpsCounterState{};
    g_GameManager.Clear();
    g_Supervisor.m_bHideFps = 1;  // nothing queued on the overlay
    g_Supervisor.m_fSlowTotal = g_Supervisor.m_fSlowWeighted = 0;
    g_MainWindow.SetClock(&kTestClock);
  }
  void TearDown() override {
    g_MainWindow.SetClock(nullptr);
    g_GameManager.Clear();
    g_FpsCounter = m_SavedFps;
    g_Supervisor = *m_pSaved;
    delete m_pSaved;
  }
  CSupervisor* m_pSaved = nullptr;
  FpsCounterState m_SavedFps{};
};

TEST_P(FpsCounter, TextAndShownRateAtEachMeasurement) {
  const FpsCase& c = GetParam();
  g_Supervisor.m_llPerfFrequency = c.frequency;
  g_Supervisor.m_Config.frameSkip = c.skip;
  g_GameManager.m_dwModeFlags = c.modeFlags;
  const bool replay = (c.modeFlags & GAME_MODE_REPLAY) != 0;
  g_Supervisor.m_nShownFps = replay ? 7 : -7;  // -7: nothing measured yet
  std::string text, replayText;
  int16_t shown = g_Supervisor.m_nShownFps;
  size_t next = 0;
  for (size_t call = 0; call < c.times.size(); ++call) {
    g_now = c.times[call];
    UpdateFpsCounter(c.draw);
    if (next < c.measures.size() && c.measures[next].call == call) {
      text = c.measures[next].text;
      shown = c.measures[next].shown;
      replayText = c.replayText;
      ++next;
    }
    ASSERT_EQ(std::string(g_FpsCounter.text), text) << "call " << call;
    ASSERT_EQ(g_Supervisor.m_nShownFps, shown) << "call " << call;
    ASSERT_EQ(std::string(g_FpsCounter.replayText), replayText) << "call " << call;
  }
  EXPECT_EQ(next, c.measures.size());
  EXPECT_EQ(g_Supervisor.m_fSlowTotal, c.slowTotal);
  EXPECT_EQ(g_Supervisor.m_fSlowWeighted, c.slowWeighted);
}

INSTANTIATE_TEST_SUITE_P(Clocks, FpsCounter, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FpsCase>& info) { return info.param.name; });

}  // namespace
