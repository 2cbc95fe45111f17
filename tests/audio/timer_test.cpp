// The periodic timers against the steady clock. A loaded two-core machine
// may delay single calls by milliseconds; absolute deadlines keep such delays
// from adding up, which is what these tests measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "audio/perf_timer.h"
#include "platform/system/periodic_timer.h"
#include "tests/audio/midi_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct CallLog {
  std::vector<Clock::time_point> times;
  std::atomic<int> nCalls{0};
};

void RecordCall(void* pUser) {
  CallLog* pLog = static_cast<CallLog*>(pUser);
  const int n = pLog->nCalls.load();
  if (n < static_cast<int>(pLog->times.size())) pLog->times[n] = Clock::now();
  pLog->nCalls.store(n + 1);
}

// Call k is due k ms after the start. How late the calls are must not grow:
// the median lateness of the last 500 calls is within a few milliseconds of
// that of the first 500 (a drift of 20 ms a minute would be 1 ms here; a
// relative sleep drifts by tens of milliseconds over this time).
TEST(TimerTest, OneMillisecondTimerDoesNotDrift) {
  CallLog log;
  log.times.resize(3000);
  platform::PeriodicTimer timer;
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(timer.Start(1, &RecordCall, &log), 0);
  while (log.nCalls.load() < 3000 && Clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  timer.Stop();
  ASSERT_GE(log.nCalls.load(), 3000);
  std::vector<double> first, last;
  for (int k = 0; k < 500; ++k) first.push_back(Ms(log.times[k] - start) - (k + 1));
  for (int k = 2500; k < 3000; ++k) last.push_back(Ms(log.times[k] - start) - (k + 1));
  const double drift = Median(last) - Median(first);
  EXPECT_LT(drift, 3.0) << "first " << Median(first) << " last " << Median(last);
  EXPECT_GT(drift, -3.0);
  // No call comes early.
  for (int k = 0; k < 3000; ++k) EXPECT_GE(Ms(log.times[k] - start), k + 1 - 0.01) << k;
}

struct SlowTimer : CMmTimer {
  ~SlowTimer() { Stop(); }
  void OnTimer() override {
    bInTick.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++nTicks;
    bInTick.store(false);
  }
  std::atomic<bool> bInTick{false};
  std::atomic<int> nTicks{0};
};

TEST(TimerTest, StopWaitsForARunningTickAndEndsItsPeriod) {
  const int nDepth = platform::TimerPeriodDepth();
  SlowTimer timer;
  ASSERT_EQ(timer.Start(1), 0);
  EXPECT_NE(timer.m_uTimerId, 0u);
  EXPECT_EQ(platform::TimerPeriodDepth(), nDepth + 1);
  while (!timer.bInTick.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  timer.Stop();
  EXPECT_FALSE(timer.bInTick.load());
  const int nTicks = timer.nTicks.load();
  EXPECT_GE(nTicks, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(timer.nTicks.load(), nTicks);
  EXPECT_EQ(timer.m_uTimerId, 0u);
  EXPECT_EQ(platform::TimerPeriodDepth(), nDepth);
  timer.Stop();  // a second stop ends nothing twice
  EXPECT_EQ(platform::TimerPeriodDepth(), nDepth);
  // Restarting stops the running timer first: one period begun at a time.
  ASSERT_EQ(timer.Start(5), 0);
  ASSERT_EQ(timer.Start(5), 0);
  EXPECT_EQ(platform::TimerPeriodDepth(), nDepth + 1);
  timer.Stop();
  EXPECT_EQ(platform::TimerPeriodDepth(), nDepth);
}

void CountCall(uintptr_t dwUser) { reinterpret_cast<std::atomic<int>*>(dwUser)->fetch_add(1); }

TEST(TimerTest, CallbackTimerAndSixMillisecondTimer) {
  std::atomic<int> nCalls{0};
  SlowTimer timer;  // its OnTimer must not run when a callback is given
  ASSERT_EQ(timer.Start(2, &CountCall, reinterpret_cast<uintptr_t>(&nCalls)), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  timer.Stop();
  EXPECT_GT(nCalls.load(), 10);
  EXPECT_EQ(timer.nTicks.load(), 0);

  CPerfCounterTimer perf;
  ASSERT_EQ(perf.Start(), 0);
  EXPECT_NE(perf.m_uTimerId, 0u);
  perf.Stop();
  EXPECT_EQ(perf.m_uTimerId, 0u);
}

// Tempo 500,000 and division 480: quarter notes sound every 500 ms on the
// sequencer's own timer. Each onset is measured from the first, so one late
// tick does not move the others.
TEST(TimerTest, SequencerOnsetsEveryHalfSecond) {
  MidiRecorder rec;
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 500000);
  for (int i = 0; i < 6; ++i) w.NoteOn(i == 0 ? 0 : 480, 0, 60 + i, 100);
  w.EndOfTrack(480);
  const std::vector<uint8_t> file = w.Finish();
  CMidiPlayer player;
  ASSERT_EQ(player.LoadImage(0, file.data(), file.size()), 0);
  ASSERT_EQ(player.PlaySlot(0), 0);
  const Clock::time_point start = Clock::now();
  while (rec.NoteOns().size() < 6 && Clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  player.Stop();
  const std::vector<RecordedMidi> notes = rec.NoteOns();
  ASSERT_GE(notes.size(), 6u);
  int nOnTime = 0;
  for (int k = 1; k < 6; ++k) {
    const double offset = Ms(notes[k].time - notes[0].time) - 500.0 * k;
    EXPECT_LT(std::abs(offset), 50.0) << "onset " << k;
    if (std::abs(offset) <= 5.0) ++nOnTime;
  }
  EXPECT_GE(nOnTime, 4);
}

}  // namespace
