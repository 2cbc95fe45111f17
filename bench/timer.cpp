// How accurately the periodic timers keep time on this machine: the 1 ms
// timer's lateness and drift, and the sequencer's quarter-note onsets on its
// own timer. These depend on the machine's load and are reported here, not
// asserted by the tests.
//
// Counters (milliseconds):
//   late_median_first / late_median_last: median lateness of the first and
//     the last 500 calls against their deadlines (call k due k ms after the
//     start); drift is their difference (about 1 ms here for 20 ms a minute);
//   late_max: the latest call;
//   onset_err_max: the largest distance of an onset from its time (each
//     measured from the first onset, 500 ms apart); onsets_within_5ms: how
//     many of the five did.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "platform/system/periodic_timer.h"
#include "tests/audio/midi_recorder.h"
#include "tests/audio/timer_call_log.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_OneMillisecondTimerDrift(benchmark::State& state) {
  const int kCalls = static_cast<int>(state.range(0));
  double first = 0, last = 0, worst = 0;
  for (auto _ : state) {
    TimerCallLog log;
    log.times.resize(static_cast<size_t>(kCalls));
    platform::PeriodicTimer timer;
    const Clock::time_point start = Clock::now();
    timer.Start(1, &TimerCallLog::Record, &log);
    while (log.nCalls.load() < kCalls) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.Stop();
    std::vector<double> a, b;
    worst = 0;
    for (int k = 0; k < kCalls; ++k) {
      const double late = Ms(log.times[static_cast<size_t>(k)] - start) - (k + 1);
      worst = std::max(worst, late);
      if (k < 500) a.push_back(late);
      if (k >= kCalls - 500) b.push_back(late);
    }
    first = Median(a);
    last = Median(b);
  }
  state.counters["late_median_first"] = first;
  state.counters["late_median_last"] = last;
  state.counters["drift"] = last - first;
  state.counters["late_max"] = worst;
}
BENCHMARK(BM_OneMillisecondTimerDrift)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tempo 500,000 and division 480: six quarter notes, 500 ms apart.
void BM_SequencerOnsets(benchmark::State& state) {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 500000);
  for (int i = 0; i < 6; ++i) w.NoteOn(i == 0 ? 0 : 480, 0, 60 + i, 100);
  w.EndOfTrack(480);
  const std::vector<uint8_t> song = w.Finish();
  double worst = 0;
  int within = 0;
  for (auto _ : state) {
    MidiRecorder rec;  // the output while it lives
    CMidiPlayer player;
    player.LoadImage(0, song.data(), song.size());
    player.PlaySlot(0);
    while (rec.NoteOns().size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.Stop();
    const std::vector<RecordedMidi> onsets = rec.NoteOns();
    worst = 0;
    within = 0;
    for (int k = 1; k < 6; ++k) {
      const double err = std::abs(Ms(onsets[static_cast<size_t>(k)].time - onsets[0].time) - 500.0 * k);
      worst = std::max(worst, err);
      within += err <= 5.0;
    }
  }
  state.counters["onset_err_max"] = worst;
  state.counters["onsets_within_5ms"] = within;
}
BENCHMARK(BM_SequencerOnsets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
