// The bullet manager's full-load frame on the CPU side (headless device:
// draws are counted, not rasterised), with the sample's bullet sprite file:
// 1,024 bullets of every size with queued motions, 64 lasers crossing the
// player, 1,100 items flying to the player, and a cancel of every bullet into
// items every 60 frames. Each iteration is one frame: the refills an enemy
// script would make, the update and the draw submission. Reported as the
// share of a 1/60 s frame, draw calls and heap allocations per frame.
// Then the bullets alone at counts from 64 to the whole pool, with the cost
// of one live bullet a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/archive.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/run_record.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "player/player.h"
#include "stage/effect_manager.h"
#include "tests/headless_device.h"
#include "bench/bullet_pattern.h"

namespace {
uint64_t g_nAllocations = 0;
}

// Every heap allocation of the process is counted (the replacement pairs
// malloc and free, which the compiler cannot see through).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++g_nAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
#pragma GCC diagnostic pop

namespace {

struct Env {
  platform::GraphicsSystem* system = nullptr;
  platform::Device* device = nullptr;
  StgDataInf record{};
  ShotFile shots;
  bool ready = false;

  Env() {
    system = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    device = testutil::CreateHeadlessDevice(system);
    g_Supervisor.m_pDevice = device;
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Supervisor.m_Viewport = {32, 16, 384, 448, 0.0f, 1.0f};
    g_Supervisor.m_nNextScene = SCENE_GAME;
    g_pSprtCtrlInf = new SprtCtrlInf;
    g_pSprtCtrlInf->CreateQuadVertexBuffer();
    g_GameManager.Clear();
    g_GameManager.SetPlayFieldRects();
    record.fLives = 2.0f;
    record.fBombs = 3.0f;
    g_GameManager.m_pRunRecord = &record;
    g_GameManager.m_nQuendleMax = 9999990;
    g_GameManager.InitRank();
    g_Player.Clear();
    shots.header.itemFlySpeed = 8.0f;
    shots.header.itemBoxSide = 24.0f;
    shots.header.itemCollectLine = 128.0f;
    g_Player.m_apShotFiles[0] = &shots;
    PlacePlayer();
    g_EffectManager.Initialize();
    g_BulletManager.Reset();
    g_BulletManager.m_pszAnmName = "data/etama.anm";
    ready = g_ArcFile.Open(QZ09_BENCH_ARCHIVE) && CBulletManager::OnAdded(&g_BulletManager) == 0;
  }
  // Invulnerable at the bottom centre: tested by everything, never dying.
  static void PlacePlayer() {
    CPlayer& p = g_Player;
    p.m_vPos = platform::Vector3(192.0f, 400.0f, 0.0f);
    p.m_vHitHalf = platform::Vector3(2.0f, 2.0f, 0.0f);
    p.m_vHitMin = platform::Vector3(190.0f, 398.0f, 0.0f);
    p.m_vHitMax = platform::Vector3(194.0f, 402.0f, 0.0f);
    p.m_vGrazeMin = platform::Vector3(176.0f, 384.0f, 0.0f);
    p.m_vGrazeMax = platform::Vector3(208.0f, 416.0f, 0.0f);
    p.m_vItemMin = platform::Vector3(168.0f, 376.0f, 0.0f);
    p.m_vItemMax = platform::Vector3(216.0f, 424.0f, 0.0f);
    p.m_byState = PLAYER_INVULNERABLE;
    p.m_byBorderState = BORDER_ACTIVE;  // every item flies to the player
  }
};

Env& E() {
  static Env env;
  return env;
}

BulletSpawnInfo Pattern(int type, int frame) {
  BulletSpawnInfo info = bench::CurvingPattern(type, frame, 2.5f, 1.0f);
  // Every bullet carries motions: a curve, then a turn or a bounce.
  if (type % 2) {
    BulletExMotion* t = info.SetExMotion(1, 0, EX_TURN_TO_PLAYER);
    t->b = 2.0f, t->c = 20, t->d = 2;
  } else {
    BulletExMotion* b = info.SetExMotion(1, 1, EX_BOUNCE_ALL);
    b->a = -1.0f, b->c = 2;
  }
  return info;
}

void BM_BulletsFullLoad(benchmark::State& state) {
  if (!E().ready) {
    state.SkipWithError("no sample archive");
    return;
  }
  int frame = 0;
  auto step = [&](bool measure, double* seconds, uint32_t* drawCalls) {
    Env::PlacePlayer();
    E().record.fPower = 0.0f;  // the power items keep coming as power items
    g_EffectManager.Initialize();
    const auto t0 = std::chrono::steady_clock::now();
    bench::TopUpBulletPools(frame, Pattern);
    if (frame % 60 == 59) g_BulletManager.CancelAllBullets(1);
    CBulletManager::OnUpdate(&g_BulletManager);
    const uint32_t calls = E().device->Counters().drawCalls;
    g_pSprtCtrlInf->ResetBatch();
    CBulletManager::OnDraw(&g_BulletManager);
    g_pSprtCtrlInf->FlushBatch();
    const auto t1 = std::chrono::steady_clock::now();
    if (measure) {
      *seconds += std::chrono::duration<double>(t1 - t0).count();
      *drawCalls += E().device->Counters().drawCalls - calls;
    }
    ++frame;
  };
  double warm = 0.0;
  uint32_t warmCalls = 0;
  for (int i = 0; i < 120; ++i) step(false, &warm, &warmCalls);
  double seconds = 0.0;
  uint32_t drawCalls = 0;
  int frames = 0;
  const uint64_t allocations = g_nAllocations;
  for (auto _ : state) {
    step(true, &seconds, &drawCalls);
    ++frames;
  }
  const uint64_t allocated = g_nAllocations - allocations;
  state.counters["share of 16.67 ms"] = seconds / frames / (1.0 / 60.0);
  state.counters["draw calls/frame"] = static_cast<double>(drawCalls) / frames;
  state.counters["allocations/frame"] = static_cast<double>(allocated) / frames;
  state.counters["live bullets"] = g_BulletManager.m_nLiveBullets;
  state.counters["items"] = g_ItemManager.m_nActiveItems;
  int lasers = 0;
  for (const CLaser& l : g_BulletManager.m_aLasers) lasers += l.m_bInUse;
  state.counters["lasers"] = lasers;
}
BENCHMARK(BM_BulletsFullLoad)->Unit(benchmark::kMicrosecond);

// The bullets alone, kept at state.range(0) live (no lasers, no items, no
// cancel): each iteration times one frame's update and draw submission,
// not the top-up that spawns the bullets lost since the last frame. The
// complexity fit over the sizes gives the cost of one live bullet a frame;
// "ns/bullet" is each size's frame time over its live bullets.
void BM_BulletsLive(benchmark::State& state) {
  if (!E().ready) {
    state.SkipWithError("no sample archive");
    return;
  }
  const int target = static_cast<int>(state.range(0));
  CBulletManager& m = g_BulletManager;
  for (int n = 0; n < BULLET_POOL; ++n) m.m_aBullets[n].Release();
  for (CLaser& l : m.m_aLasers) l.m_bInUse = 0;
  m.m_nLiveBullets = 0;
  g_ItemManager.Clear();
  int frame = 0;
  auto step = [&]() {
    Env::PlacePlayer();
    E().record.fPower = 0.0f;
    g_EffectManager.Initialize();
    bench::TopUpBullets(frame, Pattern, target);
    ++frame;
    const auto t0 = std::chrono::steady_clock::now();
    CBulletManager::OnUpdate(&g_BulletManager);
    g_pSprtCtrlInf->ResetBatch();
    CBulletManager::OnDraw(&g_BulletManager);
    g_pSprtCtrlInf->FlushBatch();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (int i = 0; i < 240; ++i) step();  // the count settles
  double seconds = 0.0, live = 0.0;
  int frames = 0;
  for (auto _ : state) {
    const double t = step();
    state.SetIterationTime(t);
    seconds += t;
    live += m.m_nLiveBullets;
    ++frames;
  }
  const double meanLive = live / frames;
  state.SetComplexityN(static_cast<int64_t>(meanLive + 0.5));
  state.counters["live bullets"] = meanLive;
  state.counters["ns/bullet"] = seconds / frames * 1e9 / meanLive;
  state.counters["items"] = g_ItemManager.m_nActiveItems;
}
BENCHMARK(BM_BulletsLive)
    ->RangeMultiplier(2)
    ->Range(64, BULLET_POOL)
    ->UseManualTime()
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
