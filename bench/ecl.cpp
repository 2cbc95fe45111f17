// Enemy script interpreter costs:
//  - a full pool of 480 enemies stepping a busy sub (arithmetic, random
//    variables, a counted loop, a call and return, a timer interrupt, two
//    interpolators), per frame of the whole pool;
//  - one enemy stuck in a jump to itself, the worst a damaged script can
//    cost in one step (the instruction budget).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/supervisor.h"
#include "enemy/ecl_assembler.h"
#include "enemy/ecl_file.h"
#include "enemy/enemy.h"

namespace {

const char kBusy[] =
    "sub 0\n"
    "  0 SetTimerInterrupt 4, %tick\n"
    "  0 Interpolate $f6, 60, 0, 4, 0, 100, 0, 0\n"
    "  0 Interpolate $x, 120, 7, 0, $x, 300, 10, -10\n"
    "frame:\n"
    "  1 SetInt $i0, 8\n"
    "inner:\n"
    "  1 AddFloat $f0, $f0, $rand\n"
    "  1 MulInt $i1, $i0, $i0\n"
    "  1 AngleBetween $f1, $x, $y, $px, $py\n"
    "  1 Loop @inner, $i0\n"
    "  1 Call %helper\n"
    "  1 Wait 1\n"
    "  1 Jump @frame\n"
    "sub helper\n"
    "  0 PolarToXY $f2, $f3, $f1, 32\n"
    "  0 Return\n"
    "sub tick\n"
    "  0 IncInt $i2\n"
    "  0 Return\n";

const char kRunaway[] = "sub 0\nself:\n  0 Jump @self\n";

void LoadText(const char* text) {
  std::vector<uint8_t> image;
  std::string error;
  AssembleEcl(text, &image, &error);
  uint8_t* block = static_cast<uint8_t*>(std::malloc(image.size()));
  std::memcpy(block, image.data(), image.size());
  g_EclFile.LoadImage(block, static_cast<int32_t>(image.size()));
}

void BM_FullPoolFrame(benchmark::State& state) {
  g_Supervisor.m_fGameSpeed = 1.0f;
  LoadText(kBusy);
  g_EnemyManager.Initialize();
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    CEnemy* e = &g_EnemyManager.m_aEnemies[i];
    *e = g_EnemyManager.m_template;
    g_EclFile.StartSub(&e->m_Context, 0);
  }
  for (auto _ : state) g_EnemyManager.UpdateScripts();
  state.SetItemsProcessed(state.iterations() * ENEMY_COUNT);
  g_EclFile.Release();
}
BENCHMARK(BM_FullPoolFrame)->Unit(benchmark::kMicrosecond);

void BM_RunawayStep(benchmark::State& state) {
  g_Supervisor.m_fGameSpeed = 1.0f;
  LoadText(kRunaway);
  g_EnemyManager.Initialize();
  CEnemy* e = &g_EnemyManager.m_aEnemies[0];
  *e = g_EnemyManager.m_template;
  g_EclFile.StartSub(&e->m_Context, 0);
  for (auto _ : state) benchmark::DoNotOptimize(g_EclFile.RunScript(e));
  g_EclFile.Release();
}
BENCHMARK(BM_RunawayStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
