// Enemy manager costs:
//  - a full pool of 480 enemies in one frame of the manager's update: each
//    orbiting with a 96-point trail and tested for damage, body collision
//    and aim targets against the player;
//  - building the ribbon strips of that pool (what the draw hands to the
//    strip path), per frame of the whole pool.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/supervisor.h"
#include "enemy/ecl_actions.h"
#include "enemy/ecl_assembler.h"
#include "enemy/ecl_file.h"
#include "enemy/enemy.h"
#include "game/game_link.h"
#include "player/player.h"

namespace {

const char kOrbiter[] =
    "sub 0\n"
    "  0 SetTrail 0xe, 96, 24, 4\n"
    "  0 StartOrbit 0, 192, 200, 0, $randangle, 0.03, 120, 0\n"
    "  0 SetStayOffscreen 1\n"
    "  99999 End\n";

AnmSprite g_Sprite;

void StartPool() {
  g_Supervisor.m_fGameSpeed = 1.0f;
  ResetGameLink();
  InstallEnemyActions();
  std::vector<uint8_t> image;
  std::string error;
  AssembleEcl(kOrbiter, &image, &error);
  uint8_t* block = static_cast<uint8_t*>(std::malloc(image.size()));
  std::memcpy(block, image.data(), image.size());
  g_EclFile.LoadImage(block, static_cast<int32_t>(image.size()));
  g_EnemyManager.Initialize();
  g_Player.Clear();
  g_GameLink.pPlayerPos = &g_Player.m_vPos;
  g_Player.m_vPos = platform::Vector3(192.0f, 400.0f, 0.0f);
  g_Sprite.m_fWidth = g_Sprite.m_fHeight = 32.0f;
  g_Sprite.m_fURight = g_Sprite.m_fVBottom = 1.0f;
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    CEnemy* e = g_EnemyManager.SpawnEnemy(0, platform::Vector3(192.0f, 200.0f, 0.0f), 100, -2, 100, false);
    e->m_sprMain.m_pSprite = &g_Sprite;
  }
  for (int f = 0; f < 100; ++f) g_EnemyManager.Update();  // the trails filled
}

void BM_FullPoolUpdate(benchmark::State& state) {
  StartPool();
  for (auto _ : state) {
    g_Player.m_vHomingTarget = g_Player.m_vAimTarget = platform::Vector3(-999.0f, -999.0f, 0.0f);
    g_Player.m_nTargetChosen = 0;
    g_EnemyManager.Update();
  }
  state.SetItemsProcessed(state.iterations() * ENEMY_COUNT);
  g_EclFile.Release();
}
BENCHMARK(BM_FullPoolUpdate)->Unit(benchmark::kMicrosecond);

void BM_FullPoolRibbons(benchmark::State& state) {
  StartPool();
  for (auto _ : state) {
    int vertices = 0;
    for (CEnemy& e : g_EnemyManager.m_aEnemies)
      if (e.IsInUse()) vertices += BuildEnemyRibbon(&e, 1.0f, 0xffffffffu);
    benchmark::DoNotOptimize(vertices);
  }
  state.SetItemsProcessed(state.iterations() * ENEMY_COUNT);
  g_EclFile.Release();
}
BENCHMARK(BM_FullPoolRibbons)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
