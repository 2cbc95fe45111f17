// The periodic timers on their own threads: that they run, never call early
// and stop cleanly; and the sequencer's onsets on a virtual clock. How
// accurate the real timers are (lateness, drift, onset error) depends on how
// busy the machine is and is measured by bench/timer.cpp, not here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "audio/perf_timer.h"
#include "platform/system/periodic_timer.h"
#include "tests/audio/midi_recorder.h"
#include "tests/audio/timer_call_log.h"
#include "tests/test_util.h"

using testutil::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Call k is due k ms after the timer's start. A busy machine makes calls
// late (the late ones then come back to back), never early: each call is
// made at or after its deadline.
TEST(TimerTest, OneMillisecondTimerRunsAndNeverCallsEarly) {
  TimerCallLog log;
  log.times.resize(2000);
  platform::PeriodicTimer timer;
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(timer.Start(1, &TimerCallLog::Record, &log), 0);
  EXPECT_TRUE(timer.IsRunning());
  const bool all = WaitUntil([&log] { return log.nCalls.load() >= 2000; });
  timer.Stop();
  ASSERT_TRUE(all) << log.nCalls.load() << " calls";
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_GE(timer.CallCount(), 2000u);
  for (int k = 0; k < 2000; ++k) {
    ASSERT_GE(Ms(log.times[k] - start), k + 1 - 0.01) << "call " << k + 1 << " came early";
  }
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
  ASSERT_TRUE(WaitUntil([&timer] { return timer.bInTick.load(); }));
  timer.Stop();
  EXPECT_FALSE(timer.bInTick.load());
  const int nTicks = timer.nTicks.load();
  EXPECT_GE(nTicks, 1);
  // Not a wait for anything: a timer that went on after Stop would tick in
  // this time (a busy machine can only hide that, never fail the test).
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
  EXPECT_TRUE(WaitUntil([&nCalls] { return nCalls.load() > 10; }));
  timer.Stop();
  EXPECT_GT(nCalls.load(), 10);
  EXPECT_EQ(timer.nTicks.load(), 0);

  // The 6 ms timer holds the timer resolution raised while it runs.
  const int depth = platform::TimerPeriodDepth();
  CPerfCounterTimer perf;
  ASSERT_EQ(perf.Start(), 0);
  EXPECT_NE(perf.m_uTimerId, 0u);
  EXPECT_EQ(platform::TimerPeriodDepth(), depth + 1);
  ASSERT_EQ(perf.Start(), 0);  // a second start replaces the first
  EXPECT_EQ(platform::TimerPeriodDepth(), depth + 1);
  perf.Stop();
  EXPECT_EQ(perf.m_uTimerId, 0u);
  EXPECT_EQ(platform::TimerPeriodDepth(), depth);
}

// Tempo 500,000 and division 480: one quarter note is 500 timer ticks.
std::vector<uint8_t> SixQuarterNotes() {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 500000);
  for (int i = 0; i < 6; ++i) w.NoteOn(i == 0 ? 0 : 480, 0, 60 + i, 100);
  w.EndOfTrack(480);
  return w.Finish();
}

// On a virtual clock (the test calls the tick itself) the notes sound every
// half second exactly: on ticks 0, 500, ..., 2500.
TEST(TimerTest, SequencerOnsetsEveryHalfSecond) {
  MidiRecorder rec;
  const std::vector<uint8_t> file = SixQuarterNotes();
  CMidiPlayer player;
  ASSERT_EQ(player.LoadImage(0, file.data(), file.size()), 0);
  ASSERT_EQ(player.OpenSlot(0), 0);
  ASSERT_EQ(player.Cue(), 0);
  for (int tick = 0; tick <= 2600; ++tick) {
    player.OnTimer();
    ++rec.m_llTick;
  }
  std::vector<int64_t> ticks;
  std::vector<int> notes;
  for (const RecordedMidi& e : rec.NoteOns()) {
    ticks.push_back(e.llTick);
    notes.push_back(e.Data1());
  }
  EXPECT_EQ(ticks, (std::vector<int64_t>{0, 500, 1000, 1500, 2000, 2500}));
  EXPECT_EQ(notes, (std::vector<int>{60, 61, 62, 63, 64, 65}));
}

// The same song on the sequencer's own 1 ms timer: every note sounds, in
// order, and none before its time (note k is due 500 k ms after the start).
TEST(TimerTest, SequencerPlaysOnItsOwnTimer) {
  MidiRecorder rec;
  const std::vector<uint8_t> file = SixQuarterNotes();
  CMidiPlayer player;
  ASSERT_EQ(player.LoadImage(0, file.data(), file.size()), 0);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(player.PlaySlot(0), 0);
  EXPECT_NE(player.m_uTimerId, 0u);
  const bool all = WaitUntil([&rec] { return rec.NoteOns().size() >= 6; });
  player.Stop();
  EXPECT_EQ(player.m_uTimerId, 0u);
  ASSERT_TRUE(all) << rec.NoteOns().size() << " notes";
  const std::vector<RecordedMidi> notes = rec.NoteOns();
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(notes[k].Data1(), 60 + k);
    EXPECT_GE(Ms(notes[k].time - start), 500.0 * k) << "note " << k << " came early";
  }
}

}  // namespace
