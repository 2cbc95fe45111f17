// Whole game frames on the CPU side: the program driven by the headless
// harness (its own clock, scripted input, the headless device, whose draw
// counters are the same ones the GL device keeps, sound mixed into nothing),
// each frame one update pass and one draw pass with everything the chain
// runs in them.
//  - BM_SampleGame: the three stages of the build's sample data set played
//    through on Normal holding shot at the bottom centre (lives topped up so
//    every stage is reached). The play is the same on every run, so the
//    frame times of three runs are taken frame by frame at their lowest (the
//    machine's noise out), then reported as the mean and the worst frame.
//  - BM_FullLoad: the sample's stage 1 with the enemy script file replaced
//    by one sub that orbits with a trail, and every pool topped up before
//    each frame: 480 enemies, 1,024 bullets, 64 lasers, 1,100 items and the
//    400-slot effect ring.
// CPU time is the thread's own clock. Reported per frame as the share of a
// 1/60 s frame, draw calls (the device's counters) and heap allocations
// (malloc, calloc, realloc and the aligned forms, which operator new goes
// through, counted in this executable) during gameplay frames: frames
// whose stage started before the frame began (the loads of a stage start
// are not per-frame work) and whose play frame counter moved on by one.
//
// QZ09_BENCH_ALLOC_TRACE=N prints the call stacks of the first N gameplay
// allocations to stderr; QZ09_BENCH_WORST=N the N slowest frames;
// QZ09_BENCH_NODES=1 prints, for the full load, each
// chain node's CPU time and draw calls per frame (where a frame's cost goes).
// QZ09_BENCH_DIGEST=FILE writes one line a frame to FILE: a digest of every
// vertex, blend, state and texture drawn, every clear, picture copy and
// printed text, every sound effect asked for and started and every music
// request (the golden trace's draw and sound watches,
// harness/trace/draw_watch.h and sound_watch.h) and of the random generator
// after the frame. Two builds that draw the same
// pictures, sound the same and play the same game write the same file
// (timing is then not meaningful): each play runs in a fresh folder of its
// own, so a score file or configuration left in the current directory by an
// earlier run changes nothing.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/chain.h"
#include "core/input.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/run_record.h"
#include "platform/gfx/device.h"
#include "platform/system/large_pages.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "player/player.h"
#include "enemy/ecl_assembler.h"
#include "enemy/ecl_file.h"
#include "stage/effect_manager.h"
#include "enemy/enemy.h"
#include "harness/trace/draw_watch.h"
#include "harness/trace/sound_watch.h"
#include "harness/watching.h"
#include "harness/harness.h"
#include "bench/bullet_pattern.h"

// ---- Counting allocator ------------------------------------------------------
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
bool g_bCounting = false;
uint64_t g_nAllocations = 0;
int g_nTraceLeft = 0;
bool g_bInTrace = false;

void Counted() {
  if (!g_bCounting) return;
  ++g_nAllocations;
  if (g_nTraceLeft > 0 && !g_bInTrace) {
    g_bInTrace = true;
    --g_nTraceLeft;
    void* frames[24];
    const int n = backtrace(frames, 24);
    char line[80];
    const int len = std::snprintf(line, sizeof line, "---- allocation in a gameplay frame (stage %d, frame %d)\n",
                                  g_GameManager.m_nStage, g_GameManager.m_nFrame);
    (void)!write(2, line, static_cast<size_t>(len));
    backtrace_symbols_fd(frames, n, 2);
    g_bInTrace = false;
  }
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  Counted();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Counted();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Counted();
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
  Counted();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  Counted();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  Counted();
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace {

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr double kFrame = 1.0 / 60.0;

// ---- Digest of what each frame draws -------------------------------------------

std::FILE* g_pDigest = nullptr;
harness::DrawWatch* g_pDrawWatch = nullptr;  // while the digest is written; for the whole run
harness::SoundWatch* g_pSoundWatch = nullptr;
harness::Watching* g_pWatching = nullptr;
const char* g_pszDigestBench = "";

void DigestFromEnvironment(const char* bench) {
  g_pszDigestBench = bench;
  const char* path = std::getenv("QZ09_BENCH_DIGEST");
  if (path == nullptr || g_pDigest != nullptr) return;
  g_pDigest = std::fopen(path, "w");
  if (g_pDigest != nullptr) {
    g_pDrawWatch = new harness::DrawWatch();
    g_pSoundWatch = new harness::SoundWatch();
    g_pWatching = new harness::Watching({g_pDrawWatch, g_pSoundWatch});
  }
}

// After each step: the frame's line, and a fresh digest for the next one.
void DigestStep() {
  if (g_pDigest == nullptr) return;
  harness::Digest& d = g_pDrawWatch->Draws();
  g_pSoundWatch->EndStep();
  const uint64_t sounds = g_pSoundWatch->Sounds().Take();
  d.Hex("sounds", static_cast<uint32_t>(sounds));
  d.Hex("sounds", static_cast<uint32_t>(sounds >> 32));
  d.Int("state", g_Random.m_wState);
  d.Int("draws", g_Random.m_dwCallCount);
  std::fprintf(g_pDigest, "%s stage %d frame %d %016llx\n", g_pszDigestBench, g_GameManager.m_nStage,
               g_GameManager.m_nFrame, static_cast<unsigned long long>(d.Take()));
}

struct FrameSample {
  double seconds;
  uint32_t drawCalls;
  uint32_t textureBinds;        // what breaks the batch: a texture change ...
  uint32_t renderStateChanges;  // ... or a state change
  uint32_t allocations;
  int stage;
  int frame;  // the game manager's frame after the step
  bool gameplay;
};

// One measured step: CPU time, the draw calls the step's draw pass made and
// the allocations of a gameplay frame.
FrameSample MeasuredStep(harness::GameHarness& h, uint16_t word, bool* ended) {
  const int stageBefore = g_GameManager.m_nStage;
  const int frameBefore = g_GameManager.m_nFrame;
  const bool gameplay = g_Supervisor.m_nScene == SCENE_GAME && frameBefore > 0;
  const uint64_t allocations = g_nAllocations;
  g_bCounting = gameplay;
  const double t0 = ThreadSeconds();
  const int result = h.Step(word);
  const double t1 = ThreadSeconds();
  g_bCounting = false;
  DigestStep();
  FrameSample s;
  s.seconds = t1 - t0;
  const platform::DeviceCounters none = {};
  const platform::DeviceCounters& c =
      g_Supervisor.m_pDevice != nullptr ? g_Supervisor.m_pDevice->LastFrame() : none;
  s.drawCalls = c.drawCalls;
  s.textureBinds = c.textureBinds;
  s.renderStateChanges = c.renderStateChanges;
  // A step that started the next stage or ended the run loaded what comes
  // next: not a gameplay frame. Neither is a held or paused one.
  s.gameplay = gameplay && g_GameManager.m_nStage == stageBefore && g_Supervisor.m_nScene == SCENE_GAME &&
               g_GameManager.m_nFrame == frameBefore + 1;
  s.allocations = static_cast<uint32_t>(g_nAllocations - allocations);
  s.stage = g_GameManager.m_nStage;
  s.frame = g_GameManager.m_nFrame;
  *ended = result != FRAME_GO_ON || g_Supervisor.m_nScene != SCENE_GAME;
  return s;
}

struct Report {
  double meanShare = 0.0, worstShare = 0.0;
  int worstStage = 0, worstFrame = 0;
  double meanCalls = 0.0, meanBinds = 0.0, meanStateChanges = 0.0;
  uint32_t maxCalls = 0;
  int maxCallsStage = 0, maxCallsFrame = 0;
  double allocationsPerFrame = 0.0;
  uint32_t maxAllocations = 0;
  int frames = 0;
};

// The frames of several runs of the same play, each frame at its lowest time.
Report Summarise(const std::vector<std::vector<FrameSample>>& runs) {
  Report r;
  size_t n = runs[0].size();
  for (const auto& run : runs) n = std::min(n, run.size());
  double total = 0.0, calls = 0.0, allocations = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const FrameSample& first = runs[0][i];
    if (!first.gameplay) continue;
    double seconds = first.seconds;
    for (const auto& run : runs) seconds = std::min(seconds, run[i].seconds);
    ++r.frames;
    total += seconds;
    if (seconds > r.worstShare * kFrame) {
      r.worstShare = seconds / kFrame;
      r.worstStage = first.stage;
      r.worstFrame = first.frame;
    }
    calls += first.drawCalls;
    r.meanBinds += first.textureBinds;
    r.meanStateChanges += first.renderStateChanges;
    if (first.drawCalls > r.maxCalls) {
      r.maxCalls = first.drawCalls;
      r.maxCallsStage = first.stage;
      r.maxCallsFrame = first.frame;
    }
    for (const auto& run : runs) {
      allocations += run[i].allocations;
      r.maxAllocations = std::max(r.maxAllocations, run[i].allocations);
    }
  }
  if (const char* worst = std::getenv("QZ09_BENCH_WORST")) {
    std::vector<std::pair<double, size_t>> order;
    for (size_t i = 0; i < n; ++i) {
      double seconds = runs[0][i].seconds;
      for (const auto& run : runs) seconds = std::min(seconds, run[i].seconds);
      if (runs[0][i].gameplay) order.emplace_back(seconds, i);
    }
    std::sort(order.rbegin(), order.rend());
    for (size_t k = 0; k < order.size() && k < static_cast<size_t>(std::atoi(worst)); ++k) {
      const FrameSample& f = runs[0][order[k].second];
      std::fprintf(stderr, "stage %d frame %d: %.3f%% of 16.67 ms, %u draw calls, %u allocations\n", f.stage, f.frame,
                   100.0 * order[k].first / kFrame, f.drawCalls, f.allocations);
    }
  }
  if (r.frames > 0) {
    r.meanShare = total / r.frames / kFrame;
    r.meanCalls = calls / r.frames;
    r.meanBinds /= r.frames;
    r.meanStateChanges /= r.frames;
    r.allocationsPerFrame = allocations / runs.size() / r.frames;
  }
  return r;
}

void Publish(benchmark::State& state, const Report& r) {
  state.counters["mean share of 16.67 ms"] = r.meanShare;
  state.counters["worst share of 16.67 ms"] = r.worstShare;
  state.counters["worst at stage"] = r.worstStage;
  state.counters["worst at frame"] = r.worstFrame;
  state.counters["draw calls/frame"] = r.meanCalls;
  state.counters["max draw calls"] = r.maxCalls;
  state.counters["texture binds/frame"] = r.meanBinds;
  state.counters["state changes/frame"] = r.meanStateChanges;
  state.counters["max calls at stage"] = r.maxCallsStage;
  state.counters["max calls at frame"] = r.maxCallsFrame;
  state.counters["allocations/frame"] = r.allocationsPerFrame;
  state.counters["max allocations"] = r.maxAllocations;
  state.counters["frames"] = r.frames;
}

void TraceFromEnvironment() {
  const char* trace = std::getenv("QZ09_BENCH_ALLOC_TRACE");
  g_nTraceLeft = trace != nullptr ? std::atoi(trace) : 0;
}

// ---- Per-node breakdown -------------------------------------------------------

struct NodeProbe {
  ChainCallback callback = nullptr;
  void* argument = nullptr;
  FrameChainNode* node = nullptr;
  bool draw = false;
  int priority = 0;
  double seconds = 0.0;
  uint64_t drawCalls = 0;
};
NodeProbe g_aProbes[64];
int g_nProbes = 0;

int32_t Probed(void* argument) {
  NodeProbe* p = static_cast<NodeProbe*>(argument);
  const uint32_t calls = g_Supervisor.m_pDevice != nullptr ? g_Supervisor.m_pDevice->Counters().drawCalls : 0;
  const double t0 = ThreadSeconds();
  const int32_t result = p->callback(p->argument);
  p->seconds += ThreadSeconds() - t0;
  if (g_Supervisor.m_pDevice != nullptr) p->drawCalls += g_Supervisor.m_pDevice->Counters().drawCalls - calls;
  return result;
}

void ProbeNodes() {
  g_nProbes = 0;
  for (int list = 0; list < 2; ++list) {
    FrameChainNode* head = list == 0 ? &g_FrameChain.m_UpdateHead : &g_FrameChain.m_DrawHead;
    for (FrameChainNode* n = head->next; n != nullptr && g_nProbes < 64; n = n->next) {
      if (n->onFrame == nullptr) continue;
      NodeProbe& p = g_aProbes[g_nProbes++];
      p = NodeProbe{n->onFrame, n->argument, n, list == 1, n->priority, 0.0, 0};
      n->onFrame = &Probed;
      n->argument = &p;
    }
  }
}

void UnprobeNodes(int frames) {
  Dl_info info;
  for (int i = 0; i < g_nProbes; ++i) {
    NodeProbe& p = g_aProbes[i];
    if (p.node->onFrame == &Probed) {
      p.node->onFrame = p.callback;
      p.node->argument = p.argument;
    }
    // Static callbacks have no symbol: their offset is for addr2line.
    char name[64];
    if (dladdr(reinterpret_cast<void*>(p.callback), &info) && info.dli_sname)
      std::snprintf(name, sizeof name, "%s", info.dli_sname);
    else
      std::snprintf(name, sizeof name, "+%#lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p.callback) -
                                                                   reinterpret_cast<uintptr_t>(info.dli_fbase)));
    std::fprintf(stderr, "%s %3d %-40s %8.4f%% of 16.67 ms %8.1f draw calls\n", p.draw ? "draw  " : "update", p.priority,
                 name, 100.0 * p.seconds / frames / kFrame, static_cast<double>(p.drawCalls) / frames);
  }
  g_nProbes = 0;
}

// ---- The sample game ---------------------------------------------------------

constexpr int kRuns = 3;
constexpr int kFrameCap = 3 * 9000;  // far beyond three stages' time limits

// One play-through of the three stages; empty when the program did not start.
std::vector<FrameSample> PlaySample() {
  std::vector<FrameSample> frames;
  frames.reserve(kFrameCap);
  harness::RunFolder folder("bench");
  if (!folder.Entered()) return frames;
  harness::GameHarness h;
  if (!h.Start(harness::SampleArchivePath())) return frames;
  if (h.StartGame(DIFFICULTY_NORMAL) != FRAME_GO_ON) return frames;
  for (int i = 0; i < kFrameCap; ++i) {
    // A death costs no run: the play reaches every stage.
    if (g_GameManager.m_pRunRecord != nullptr) g_GameManager.m_pRunRecord->fLives = 2.0f;
    bool ended = false;
    frames.push_back(MeasuredStep(h, INPUT_SHOT, &ended));
    if (ended) break;
  }
  h.Stop();
  return frames;
}

void BM_SampleGame(benchmark::State& state) {
  TraceFromEnvironment();
  DigestFromEnvironment("sample");
  std::vector<std::vector<FrameSample>> runs;
  int lastStage = 0;
  for (auto _ : state) {
    runs.clear();
    for (int r = 0; r < kRuns; ++r) {
      runs.push_back(PlaySample());
      if (runs.back().empty()) {
        state.SkipWithError("the sample archive does not start");
        return;
      }
    }
    lastStage = runs[0].back().stage;
  }
  Publish(state, Summarise(runs));
  state.counters["last stage"] = lastStage;
}
BENCHMARK(BM_SampleGame)->Iterations(1)->Unit(benchmark::kSecond);

// ---- The synthetic full load -------------------------------------------------

// Orbit the field's upper half with a trail, never leaving and never dying:
// sub 0 a shrinking, fading ribbon, sub 1 afterimages.
const char kFullLoadScript[] =
    "sub 0\n"
    "  0 SetSprite 0\n"
    "  0 SetHitSize 24, 24, 24\n"
    "  0 SetTrail 0xe, 48, 12, 4\n"
    "  0 StartOrbit 0, 192, 160, 0, $randangle, 0.03, 120, 0\n"
    "  0 SetStayOffscreen 1\n"
    "  99999 End\n"
    "sub 1\n"
    "  0 SetSprite 1\n"
    "  0 SetHitSize 24, 24, 24\n"
    "  0 SetTrail 0x6, 24, 6, 4\n"
    "  0 StartOrbit 0, 192, 200, 0, $randangle, -0.02, 100, 0\n"
    "  0 SetStayOffscreen 1\n"
    "  99999 End\n";

BulletSpawnInfo Pattern(int type, int frame) { return bench::CurvingPattern(type, frame, 2.0f, 0.8f); }

// What the scripts of a full stage would keep up: every pool full.
void TopUp(int frame) {
  CEnemyManager& em = g_EnemyManager;
  for (int i = em.m_nLiveEnemies; i < ENEMY_COUNT; ++i) {
    if (!em.SpawnEnemy(i % 2, platform::Vector3(192.0f, 160.0f, 0.0f), 100000, -2, 100, false)->IsInUse()) break;
  }
  bench::TopUpBulletPools(frame, Pattern);
  g_EffectManager.SpawnEffect(4 + frame % 3, platform::Vector3(96.0f + (frame % 7) * 32.0f, 240.0f, 0.0f), 0,
                              0xffffffffu);
  // The player stays: invulnerable, at full power, never out of lives.
  g_Player.m_byState = PLAYER_INVULNERABLE;
  g_Player.m_StateTimer.Start(60);
  g_GameManager.m_pRunRecord->fLives = 2.0f;
  g_GameManager.m_pRunRecord->fPower = 128.0f;
}

struct Load {
  int enemies = 0, bullets = 0, lasers = 0, items = 0, effects = 0, trails = 0;
  void Take() {
    enemies = g_EnemyManager.m_nLiveEnemies;
    bullets = g_BulletManager.m_nLiveBullets;
    lasers = 0;
    for (const CLaser& l : g_BulletManager.m_aLasers) lasers += l.m_bInUse;
    items = g_ItemManager.m_nActiveItems;
    effects = 0;
    for (int i = 0; i < EFFECT_RING_SLOTS; ++i) effects += g_EffectManager.m_aEffects[i].active != 0;
    trails = 0;
    for (const CEnemy& e : g_EnemyManager.m_aEnemies) trails += e.IsInUse() && e.m_byTrailMode != 0 && e.m_nTrailLength > 0;
  }
};

constexpr int kWarmFrames = 180;
constexpr int kLoadFrames = 600;

std::vector<FrameSample> PlayFullLoad(Load* load, std::string* error) {
  std::vector<FrameSample> frames;
  frames.reserve(kLoadFrames);
  harness::RunFolder folder("bench");
  if (!folder.Entered()) {
    *error = "no folder for the play";
    return frames;
  }
  harness::GameHarness h;
  if (!h.Start(harness::SampleArchivePath()) || h.StartGame(DIFFICULTY_LUNATIC) != FRAME_GO_ON) {
    *error = "the sample archive does not start";
    return frames;
  }
  std::vector<uint8_t> image;
  if (!AssembleEcl(kFullLoadScript, &image, error)) return frames;
  // The stage's own script file out: its enemies and its timeline go with it.
  g_EnemyManager.Initialize();
  uint8_t* block = static_cast<uint8_t*>(std::malloc(image.size()));
  std::memcpy(block, image.data(), image.size());
  if (g_EclFile.LoadImage(block, static_cast<int32_t>(image.size())) != 0) {
    *error = "the full-load script does not load";
    return frames;
  }
  bool ended = false;
  for (int i = 0; i < kWarmFrames && !ended; ++i) {
    TopUp(i);
    h.Step(INPUT_SHOT);
    DigestStep();
    ended = g_Supervisor.m_nScene != SCENE_GAME;
  }
  const bool probe = std::getenv("QZ09_BENCH_NODES") != nullptr;
  if (probe) ProbeNodes();
  for (int i = 0; i < kLoadFrames && !ended; ++i) {
    // The top-up is what the scripts would do inside the update: measured.
    const uint64_t allocations = g_nAllocations;
    g_bCounting = true;
    const double t0 = ThreadSeconds();
    TopUp(kWarmFrames + i);
    g_bCounting = false;
    const double t1 = ThreadSeconds();
    FrameSample s = MeasuredStep(h, INPUT_SHOT, &ended);
    s.seconds += t1 - t0;
    s.allocations += static_cast<uint32_t>(g_nAllocations - allocations);
    frames.push_back(s);
  }
  if (probe) UnprobeNodes(static_cast<int>(frames.size()));
  if (ended) *error = "the game ended during the full load";
  load->Take();
  h.Stop();
  return frames;
}

void BM_FullLoad(benchmark::State& state) {
  TraceFromEnvironment();
  DigestFromEnvironment("full");
  std::vector<std::vector<FrameSample>> runs;
  Load load;
  for (auto _ : state) {
    runs.clear();
    for (int r = 0; r < kRuns; ++r) {
      std::string error;
      runs.push_back(PlayFullLoad(&load, &error));
      if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
  }
  Publish(state, Summarise(runs));
  state.counters["enemies"] = load.enemies;
  state.counters["trails"] = load.trails;
  state.counters["bullets"] = load.bullets;
  state.counters["lasers"] = load.lasers;
  state.counters["items"] = load.items;
  state.counters["effects"] = load.effects;
}
BENCHMARK(BM_FullLoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// The program's pools are on large pages once the kernel's collapser has
// been through them, early in a run; the frames measured here start at once,
// so the collapse is asked for now.
int main(int argc, char** argv) {
  platform::CollapseStaticDataIntoLargePages();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
