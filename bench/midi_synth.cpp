// The synthesiser as the program runs it, each run in a fresh process (the
// synthesiser is made once per program), with an SDL output on SDL's disk
// driver writing to /dev/null at the output's rate (the synthesiser plays
// only where a device plays it):
//  - its soundfont load as the first MIDI piece sees it: the wait of the
//    first output open without a head start (the whole load), and after the
//    load was started ahead while the start-up went on for a while (only
//    what is left); its peak resident memory beside that of a process that
//    makes no synthesiser;
//  - BM_PlayPiece/N: the CPU a piece of the sample data (N = 0 the title's
//    to 6) costs per second of output once it plays, after its first second
//    (the instruments' samples are loaded): the output thread's, where the
//    synthesiser renders (and where the sequencer's ticks run when they run
//    on the output's clock), and the whole process's (the sequencer's timer
//    thread too, where its ticks run on the wall clock). CPU time is read
//    from the threads' own counters (/proc/self/task/*/schedstat);
//    QZ09_BENCH_MIDI_SECONDS sets the output timed (default 10).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "audio/midi_player.h"
#include "core/archive.h"
#include "platform/sound/audio.h"
#include "platform/sound/midi_out.h"

namespace {

enum class Start { kNone, kAtOpen, kAhead };

// The output the synthesiser plays into, in a child.
platform::SoundDevice* OpenOutput() {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  unsetenv("SDL_DISKAUDIODELAY");
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
  platform::SoundDevice* pDevice = nullptr;
  return platform::SoundDevice::Create(&pDevice) == platform::kSndOk ? pDevice : nullptr;
}

// In a child: the seconds the first open waited, written to fd.
void Child(Start start, int aheadMs, int fd) {
  double waited = 0.0;
  platform::SoundDevice* pDevice = OpenOutput();
  if (pDevice == nullptr) waited = -1.0;
  if (start != Start::kNone && pDevice != nullptr) {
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

// Runs child(fd) in a fresh process, which writes one T to fd and ends;
// true when the T came. The child's resource use goes to *pUsage.
template <typename T, typename F>
bool InChild(F child, T* pResult, struct rusage* pUsage) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  const bool got = read(fds[0], pResult, sizeof *pResult) == sizeof *pResult;
  close(fds[0]);
  int status = 0;
  wait4(pid, &status, 0, pUsage);
  return got;
}

void Run(benchmark::State& state, Start start) {
  const int aheadMs = static_cast<int>(state.range(0));
  double peakMb = 0.0;
  for (auto _ : state) {
    double waited = -1.0;
    struct rusage usage = {};
    if (!InChild([&](int fd) { Child(start, aheadMs, fd); }, &waited, &usage) || waited < 0.0) {
      state.SkipWithError("no output, synthesiser or soundfont");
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

// CPU nanoseconds a thread of this process has run, by its name's start;
// -1 when there is none.
int64_t ThreadCpuNs(const char* namePrefix) {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int64_t ns = -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    char name[64] = {};
    if (FILE* f = std::fopen((task + "/comm").c_str(), "r")) {
      if (std::fgets(name, sizeof name, f) == nullptr) name[0] = '\0';
      std::fclose(f);
    }
    if (std::strncmp(name, namePrefix, std::strlen(namePrefix)) != 0) continue;
    if (FILE* f = std::fopen((task + "/schedstat").c_str(), "r")) {
      long long run = 0;
      if (std::fscanf(f, "%lld", &run) == 1) ns = run;
      std::fclose(f);
    }
    break;
  }
  closedir(dir);
  return ns;
}

int64_t ProcessCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The sample data's seven pieces: the title's, then each stage's theme and
// its boss's.
constexpr int kPieces = 7;
const char* PieceName(int piece) {
  static const char* const kNames[kPieces] = {"bgm/qz09_01.mid", "bgm/qz09_02.mid", "bgm/qz09_03.mid",
                                              "bgm/qz09_04.mid", "bgm/qz09_05.mid", "bgm/qz09_06.mid",
                                              "bgm/qz09_07.mid"};
  return kNames[piece];
}

struct PieceCost {
  double outputSeconds = 0, mixerCpu = 0, processCpu = 0;  // CPU seconds per second of output
};

// In a child: a piece of the sample data played for `seconds` of output
// after its first second.
void PieceChild(int piece, double seconds, int fd) {
  PieceCost cost;
  cost.outputSeconds = -1;
  platform::SoundDevice* pDevice = OpenOutput();
  CMidiPlayer player;
  if (pDevice != nullptr && g_ArcFile.Open(QZ09_BENCH_ARCHIVE) && player.LoadFile(0, PieceName(piece)) == 0 &&
      player.PlaySlot(0) == 0 && player.m_MidiOut.m_pOut != nullptr) {
    auto waitFrames = [pDevice](uint64_t frames) {
      while (pDevice->GetFramesMixed() < frames) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    waitFrames(pDevice->GetFramesMixed() + platform::kOutputRate);
    const uint64_t f0 = pDevice->GetFramesMixed();
    const int64_t m0 = ThreadCpuNs("SDLAudio"), p0 = ProcessCpuNs();
    waitFrames(f0 + uint64_t(seconds * platform::kOutputRate));
    const uint64_t f1 = pDevice->GetFramesMixed();
    const int64_t m1 = ThreadCpuNs("SDLAudio"), p1 = ProcessCpuNs();
    cost.outputSeconds = double(f1 - f0) / platform::kOutputRate;
    cost.mixerCpu = m0 >= 0 && m1 >= 0 ? double(m1 - m0) * 1e-9 / cost.outputSeconds : -1;
    cost.processCpu = double(p1 - p0) * 1e-9 / cost.outputSeconds;
  }
  if (write(fd, &cost, sizeof cost) != sizeof cost) _exit(2);
  _exit(0);
}

void BM_PlayPiece(benchmark::State& state) {
  const int piece = static_cast<int>(state.range(0));
  const char* env = std::getenv("QZ09_BENCH_MIDI_SECONDS");
  const double seconds = env != nullptr && std::atof(env) > 0 ? std::atof(env) : 10.0;
  PieceCost cost;
  for (auto _ : state) {
    struct rusage usage = {};
    if (!InChild([&](int fd) { PieceChild(piece, seconds, fd); }, &cost, &usage) || cost.outputSeconds <= 0) {
      state.SkipWithError("no output, synthesiser or piece");
      return;
    }
    state.SetIterationTime(cost.outputSeconds);
  }
  state.counters["mixer_cpu_%"] = cost.mixerCpu * 100;
  state.counters["process_cpu_%"] = cost.processCpu * 100;
  state.SetLabel(PieceName(piece));
}

BENCHMARK(BM_PlayPiece)->DenseRange(0, kPieces - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
