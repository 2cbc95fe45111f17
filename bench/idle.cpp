// The program at rest, measured from outside: the real program (build/qz09)
// idling at its title beside the bare SDL2/OpenGL program of
// platform/bench/bare_picture.h showing the same picture (the title's own
// screenshot), both under the X server of $DISPLAY. Reported as ratios:
//
//   start-up    from the program's start to its first drawn title frame,
//               less the paced wait of the 30 undrawn updates before it,
//               less the refresh-rate measurement (runs with timer pacing
//               configured have none; a run that measures has its span, the
//               logo frames, subtracted) and, with wave music, less the two
//               100 ms waits of the music stream's start; over 0.5 s;
//   cpu         process CPU time (user + system, every thread, from
//               /proc/<pid>/stat) of the program over that of the bare one,
//               both over the same wall intervals; both are timer paced at
//               60 Hz with immediate buffer swaps (an X server without
//               vertical sync, as Xvfb is);
//   background  the program's CPU while another window has the input focus,
//               in per cent of one core;
//   memory      peak resident size (VmHWM) of the program with MIDI music
//               (and with wave music) over that of the bare one.
//
// A library preloaded into both programs (platform/bench/swap_trace.cpp)
// notes the time of every buffer swap, which gives the frame rates and the
// moment of the first title frame without the program doing anything
// different. Run by hand: bench_idle [seconds per interval] [intervals].
// The machine's other load shows in the CPU numbers: each is repeated and
// given as median and range.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "platform/bench/bare_picture.h"

namespace {

// The program measured: the build's, or another build's ($QZ09_BENCH_PROGRAM,
// with its archive beside it) for a before-and-after comparison.
const char* g_pProgram = QZ09_BENCH_PROGRAM;
const char kSwapTrace[] = QZ09_BENCH_SWAP_TRACE;
const char kBgmDir[] = QZ09_BENCH_BGM_DIR;
const char kBareTitle[] = "qz09 bench bare picture";
// The program's 30 undrawn updates and the one whose drawing is presented at
// the next frame boundary: 32 frame boundaries after the message loop starts.
const double kPacedStartSeconds = 32.0 / 60.0;
// The message loop's first turns present nothing for half a second: the
// first gap this long after the logo frames ends the start-up's presents.
const int64_t kTitleGapNs = 400000000LL;

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void SleepSeconds(double s) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(s);
  ts.tv_nsec = static_cast<long>((s - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0) {
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FileSize(const std::string& path, long* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<long>(st.st_size);
  return true;
}

// Polls until the condition holds or the deadline passes.
template <typename F>
bool WaitFor(F condition, double seconds = 60.0) {
  const int64_t end = NowNs() + static_cast<int64_t>(seconds * 1e9);
  while (!condition()) {
    if (NowNs() > end) return false;
    SleepSeconds(0.01);
  }
  return true;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string Spread(const std::vector<double>& v, const char* format) {
  char buf[160];
  if (v.empty()) return "no value";
  const auto mm = std::minmax_element(v.begin(), v.end());
  char f[64];
  std::snprintf(f, sizeof f, "%s (%s .. %s)", format, format, format);
  std::snprintf(buf, sizeof buf, f, Median(v), *mm.first, *mm.second);
  return buf;
}

// ---- Watched processes ----------------------------------------------------------

struct Watched {
  pid_t pid = -1;
  std::string swapLog;
};

Watched Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& swapLog,
              const std::vector<std::pair<std::string, std::string>>& env) {
  Watched w;
  w.swapLog = swapLog;
  unlink(swapLog.c_str());
  std::fflush(nullptr);
  w.pid = fork();
  if (w.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("LD_PRELOAD", kSwapTrace, 1);
    setenv("QZ09_BENCH_SWAP_LOG", swapLog.c_str(), 1);
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return w;
}

bool Alive(const Watched& w) { return w.pid > 0 && waitpid(w.pid, nullptr, WNOHANG) == 0; }

void Stop(Watched* w) {
  if (w->pid <= 0) return;
  // The program takes SIGTERM as a close of its window and exits as after one.
  kill(w->pid, SIGTERM);
  int status = 0;
  if (!WaitFor([&] { return waitpid(w->pid, &status, WNOHANG) == w->pid; }, 20.0)) {
    kill(w->pid, SIGKILL);
    waitpid(w->pid, nullptr, 0);
  }
  w->pid = -1;
}

std::vector<int64_t> Swaps(const Watched& w) {
  std::vector<int64_t> out;
  std::istringstream in(ReadText(w.swapLog));
  long long t;
  while (in >> t) out.push_back(t);
  return out;
}

// utime + stime of every thread, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status in MiB.
double StatusMiB(pid_t pid, const char* key) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, std::strlen(key), key) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  }
  return -1.0;
}

bool Xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// ---- The program ----------------------------------------------------------------

struct ProgramRun {
  std::string dir;
  int serial = 0;
};

void WriteConfig(const std::string& dir, uint8_t bgmMode, bool timerPaced) {
  ConfigInf c;
  std::memset(&c, 0, sizeof c);
  ApplyConfigDefaults(&c);
  c.colorDepth = 0;  // 32 bits, as the first start chooses here
  c.windowed = 1;
  c.bgmMode = bgmMode;
  if (timerPaced) c.options |= CONFIG_OPTION_NO_VSYNC;
  SaveConfigFile((dir + "/qz09.cfg").c_str(), c);
}

Watched StartProgram(ProgramRun* run, bool ignoreFocus) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"QZ09_INSTANCE_SCOPE", "bench-idle-" + std::to_string(getpid())},
      {"QZ09_NO_MESSAGE_BOX", "1"},
  };
  if (!std::getenv("SDL_AUDIODRIVER")) env.push_back({"SDL_AUDIODRIVER", "dummy"});
  if (ignoreFocus) env.push_back({"QZ09_IGNORE_FOCUS", "1"});
  else unsetenv("QZ09_IGNORE_FOCUS");
  const std::string log = run->dir + "/swaps-" + std::to_string(run->serial++) + ".txt";
  return Spawn({g_pProgram}, run->dir, log, env);
}

// Where the start-up's presents end: the index of the first title frame, the
// first swap after the message loop's undrawn half second; -1 until it came.
// Swaps 0 and 1 clear the screen, 2 on are logo frames.
int TitleSwap(const std::vector<int64_t>& swaps) {
  for (size_t i = 3; i < swaps.size(); ++i) {
    if (swaps[i] - swaps[i - 1] >= kTitleGapNs) return static_cast<int>(i);
  }
  return -1;
}

bool WaitForTitle(const Watched& w, int* title) {
  return WaitFor([&] {
    *title = TitleSwap(Swaps(w));
    return *title >= 0 || !Alive(w);
  }) && *title >= 0;
}

struct StartUp {
  double total = 0;        // start to the first title frame
  double measurement = 0;  // the logo frames
  int logoFrames = 0;
  double work = 0;         // total less the paced start and the measurement
};

bool MeasureStartUp(ProgramRun* run, uint8_t bgmMode, bool timerPaced, StartUp* out) {
  WriteConfig(run->dir, bgmMode, timerPaced);
  const int64_t t0 = NowNs();
  Watched w = StartProgram(run, true);
  int title = -1;
  const bool ok = WaitForTitle(w, &title);
  const std::vector<int64_t> swaps = Swaps(w);
  Stop(&w);
  if (!ok) return false;
  out->total = static_cast<double>(swaps[title] - t0) * 1e-9;
  out->logoFrames = title - 2;
  // The first logo frame was drawn about one frame interval before its swap.
  const double span = static_cast<double>(swaps[title - 1] - swaps[2]) * 1e-9;
  out->measurement = out->logoFrames > 1 ? span * out->logoFrames / (out->logoFrames - 1) : 0.0;
  if (timerPaced) out->measurement = 0;  // four logo frames, part of the start-up
  out->work = out->total - out->measurement - kPacedStartSeconds;
  return true;
}

void ReportStartUp(ProgramRun* run, int repeats) {
  // The wave music's stream is made with two waits of 100 ms, as the sound
  // player's stream start does: waits, not work.
  const double kStreamWaits = 0.2;
  struct Variant {
    const char* name;
    uint8_t bgm;
    bool timerPaced;
    double waits;
  } variants[] = {
      {"timer pacing configured, wave music", BGM_MODE_WAVE, true, kStreamWaits},
      {"timer pacing configured, MIDI music", BGM_MODE_MIDI, true, 0.0},
      {"refresh rate measured, wave music  ", BGM_MODE_WAVE, false, kStreamWaits},
  };
  std::printf("start-up: start to the first title frame, less %.3f s paced start, the measurement and\n"
              "  the wave stream's %.1f s of waits; as a ratio to 0.5 s\n",
              kPacedStartSeconds, kStreamWaits);
  for (const Variant& v : variants) {
    std::vector<double> work, total, measured;
    for (int r = 0; r < repeats; ++r) {
      StartUp s;
      if (!MeasureStartUp(run, v.bgm, v.timerPaced, &s)) {
        std::printf("  %s: no title frame (see %s/log.txt)\n", v.name, run->dir.c_str());
        return;
      }
      work.push_back(s.work - v.waits);
      total.push_back(s.total);
      measured.push_back(s.measurement);
    }
    std::printf("  %s: work %s s = %s of 0.5 s   [total %s s, measurement %s s]\n", v.name,
                Spread(work, "%.3f").c_str(), Spread([&] {
                  std::vector<double> r;
                  for (double x : work) r.push_back(x / 0.5);
                  return r;
                }(), "%.2fx").c_str(),
                Spread(total, "%.3f").c_str(), Spread(measured, "%.3f").c_str());
  }
}

// Frames per second of a swap log between two times.
double Fps(const std::vector<int64_t>& swaps, int64_t from, int64_t to) {
  const auto n = std::count_if(swaps.begin(), swaps.end(), [&](int64_t t) { return t >= from && t < to; });
  return static_cast<double>(n) / (static_cast<double>(to - from) * 1e-9);
}

struct Interval {
  double game = 0, bare = 0;  // CPU seconds per wall second
  double gameFps = 0, bareFps = 0;
};

Interval MeasureInterval(const Watched& game, const Watched* bare, double seconds) {
  Interval r;
  const int64_t t0 = NowNs();
  const double g0 = CpuSeconds(game.pid), b0 = bare ? CpuSeconds(bare->pid) : 0;
  SleepSeconds(seconds);
  const double g1 = CpuSeconds(game.pid), b1 = bare ? CpuSeconds(bare->pid) : 0;
  const int64_t t1 = NowNs();
  const double wall = static_cast<double>(t1 - t0) * 1e-9;
  r.game = (g1 - g0) / wall;
  r.gameFps = Fps(Swaps(game), t0, t1);
  if (bare) {
    r.bare = (b1 - b0) / wall;
    r.bareFps = Fps(Swaps(*bare), t0, t1);
  }
  return r;
}

bool FocusProgram() { return Xdotool("search --sync --name VessarMirelle windowfocus --sync"); }
bool FocusBare() { return Xdotool(std::string("search --sync --name '") + kBareTitle + "' windowfocus --sync"); }

int Run(const char* self, double seconds, int repeats) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "bench_idle needs an X server in DISPLAY (start Xvfb, see the README)\n");
    return 1;
  }
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::fprintf(stderr, "bench_idle needs xdotool (scripts/install-deps.sh)\n");
    return 1;
  }
  char d[64] = "/tmp/qz09-bench-idle-XXXXXX";
  if (mkdtemp(d) == nullptr) return 1;
  ProgramRun run;
  run.dir = d;
  if (symlink(kBgmDir, (run.dir + "/bgm").c_str()) != 0) return 1;
  std::printf("bench_idle: %s, %d intervals of %.1f s; directory %s\n", g_pProgram, repeats, seconds, d);

  ReportStartUp(&run, repeats);

  // The title and its picture.
  WriteConfig(run.dir, BGM_MODE_WAVE, false);
  Watched game = StartProgram(&run, false);
  int title = -1;
  if (!WaitForTitle(game, &title)) {
    std::printf("the program showed no title (see %s/log.txt)\n", d);
    Stop(&game);
    return 1;
  }
  SleepSeconds(2.0);  // the title's opening moves are over
  const std::string shot = run.dir + "/snapshot/qz000.bmp";
  long size = 0;
  const bool shotTaken = FocusProgram() && Xdotool("keydown Home") &&
                         WaitFor([&] { return FileSize(shot, &size) && size == 54 + 640 * 480 * 3; }, 20.0);
  Xdotool("keyup Home");
  if (!shotTaken) {
    std::printf("no screenshot of the title\n");
    Stop(&game);
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> bareEnv;
  Watched bare = Spawn({self, "--bare", shot}, run.dir, run.dir + "/swaps-bare.txt", bareEnv);
  if (!WaitFor([&] { return Swaps(bare).size() > 30 || !Alive(bare); }) || !Alive(bare)) {
    std::printf("the bare program showed nothing\n");
    Stop(&bare);
    Stop(&game);
    return 1;
  }
  FocusProgram();
  SleepSeconds(1.0);

  std::vector<double> ratio, gameCpu, bareCpu, gameFps, bareFps;
  for (int r = 0; r < repeats; ++r) {
    const Interval i = MeasureInterval(game, &bare, seconds);
    ratio.push_back(i.bare > 0 ? i.game / i.bare : 0.0);
    gameCpu.push_back(i.game * 100);
    bareCpu.push_back(i.bare * 100);
    gameFps.push_back(i.gameFps);
    bareFps.push_back(i.bareFps);
  }
  std::printf("cpu, title in the foreground (both timer paced, 60 Hz, immediate swaps):\n");
  std::printf("  program/bare %s   [program %s %%, bare %s %% of a core; %s / %s frames/s]\n",
              Spread(ratio, "%.2f").c_str(), Spread(gameCpu, "%.2f").c_str(), Spread(bareCpu, "%.2f").c_str(),
              Spread(gameFps, "%.1f").c_str(), Spread(bareFps, "%.1f").c_str());

  // Another window takes the focus: the program goes to the background.
  FocusBare();
  SleepSeconds(1.0);
  std::vector<double> back, backFps, backRatio;
  for (int r = 0; r < repeats; ++r) {
    const Interval i = MeasureInterval(game, &bare, seconds);
    back.push_back(i.game * 100);
    backFps.push_back(i.gameFps);
    backRatio.push_back(i.bare > 0 ? i.game / i.bare : 0.0);
  }
  FocusProgram();
  const Interval resumed = MeasureInterval(game, nullptr, 1.0);
  std::printf("cpu, program in the background:\n");
  std::printf("  program %s %% of a core, program/bare %s   [%s frames/s; back in front: %.1f frames/s]\n",
              Spread(back, "%.3f").c_str(), Spread(backRatio, "%.3f").c_str(), Spread(backFps, "%.1f").c_str(),
              resumed.gameFps);

  const double bareHwm = StatusMiB(bare.pid, "VmHWM:");
  const double waveHwm = StatusMiB(game.pid, "VmHWM:");
  Stop(&game);

  // MIDI music: the soundfont synthesiser plays the title's piece, in front
  // and behind.
  WriteConfig(run.dir, BGM_MODE_MIDI, false);
  game = StartProgram(&run, false);
  double midiHwm = -1;
  if (WaitForTitle(game, &title)) {
    FocusProgram();
    std::vector<double> front, behind;
    for (int r = 0; r < repeats; ++r) {
      const Interval i = MeasureInterval(game, &bare, seconds);
      front.push_back(i.bare > 0 ? i.game / i.bare : 0.0);
    }
    FocusBare();
    SleepSeconds(1.0);
    for (int r = 0; r < repeats; ++r) behind.push_back(MeasureInterval(game, nullptr, seconds).game * 100);
    std::printf("cpu with MIDI music (the synthesiser renders on the program's audio thread):\n");
    std::printf("  in front program/bare %s; behind %s %% of a core\n", Spread(front, "%.2f").c_str(),
                Spread(behind, "%.3f").c_str());
    midiHwm = StatusMiB(game.pid, "VmHWM:");
  }
  Stop(&game);
  Stop(&bare);
  std::printf("memory, peak resident (VmHWM):\n");
  std::printf("  MIDI music: program/bare %.2f   [%.1f MiB / %.1f MiB]\n", midiHwm / bareHwm, midiHwm, bareHwm);
  std::printf("  wave music: program/bare %.2f   [%.1f MiB]\n", waveHwm / bareHwm, waveHwm);
  std::string cmd = "rm -rf " + run.dir;
  if (std::system(cmd.c_str()) != 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) return platform::bench::RunBarePicture(argv[2], kBareTitle);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  if (const char* other = std::getenv("QZ09_BENCH_PROGRAM")) g_pProgram = other;
  // The bare program is this one again, started from another directory.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  return Run(self, seconds > 0 ? seconds : 5.0, repeats > 0 ? repeats : 5);
}
