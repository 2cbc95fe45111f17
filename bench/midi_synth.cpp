// The synthesiser's soundfont load as the first MIDI piece sees it: the
// wait of the first output open without a head start (the whole load), and
// after the load was started ahead while the start-up went on for a while
// (only what is left). Each run is a fresh process, as the synthesiser is
// made once per program; its peak resident memory is reported too, beside
// that of a process that makes no synthesiser.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/sound/midi_out.h"

namespace {

enum class Start { kNone, kAtOpen, kAhead };

// In a child: the seconds the first open waited, written to fd.
void Child(Start start, int aheadMs, int fd) {
  double waited = 0.0;
  if (start != Start::kNone) {
    if (start == Start::kAhead) {
      platform::PrepareMidiOut();
      std::this_thread::sleep_for(std::chrono::milliseconds(aheadMs));  // the rest of the start-up
    }
    const auto t0 = std::chrono::steady_clock::now();
    platform::MidiOut out;
    if (out.Open(-1) != platform::kMidiOutOk) waited = -1.0;
    const auto t1 = std::chrono::steady_clock::now();
    if (waited == 0.0) waited = std::chrono::duration<double>(t1 - t0).count();
  }
  if (write(fd, &waited, sizeof waited) != sizeof waited) _exit(2);
  _exit(0);
}

void Run(benchmark::State& state, Start start) {
  const int aheadMs = static_cast<int>(state.range(0));
  double peakMb = 0.0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Child(start, aheadMs, fds[1]);
    }
    close(fds[1]);
    double waited = -1.0;
    const bool got = read(fds[0], &waited, sizeof waited) == sizeof waited;
    close(fds[0]);
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    if (!got || waited < 0.0) {
      state.SkipWithError("no synthesiser or soundfont");
      return;
    }
    state.SetIterationTime(waited);
    peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  }
  state.counters["peak_rss_MB"] = peakMb;
  state.SetLabel(start == Start::kNone ? "no synthesiser" : platform::SynthSoundFontPath());
}

void BM_NoSynthesiser(benchmark::State& state) { Run(state, Start::kNone); }
void BM_FirstOpenLoadsTheSoundFont(benchmark::State& state) { Run(state, Start::kAtOpen); }
void BM_FirstOpenAfterAHeadStart(benchmark::State& state) { Run(state, Start::kAhead); }

BENCHMARK(BM_NoSynthesiser)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenLoadsTheSoundFont)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenAfterAHeadStart)
    ->ArgName("ahead_ms")
    ->Arg(0)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
