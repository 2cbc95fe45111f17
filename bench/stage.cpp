// Stage and effect costs on the CPU side (headless device: draws are
// counted, not rasterised):
//  - one game frame of the sample's stage 1: the background script's update
//    and the back and front draws (culling, world quads, screen-facing
//    sprites, fog set-up);
//  - the effect manager's update and draw with the 400-slot ring full of
//    scatter effects, per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/archive.h"
#include "core/supervisor.h"
#include "game/game_link.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"
#include "tests/headless_device.h"

namespace {

struct Env {
  platform::GraphicsSystem* system = nullptr;
  platform::Device* device = nullptr;
  bool ready = false;
  int32_t stage = 1;

  Env() {
    system = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    device = testutil::CreateHeadlessDevice(system);
    g_Supervisor.m_pDevice = device;
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Supervisor.m_Viewport = {32, 16, 384, 448, 0.0f, 1.0f};
    g_Supervisor.m_Config.sceneryDensity = 2;
    g_pSprtCtrlInf = new SprtCtrlInf;
    g_pSprtCtrlInf->CreateQuadVertexBuffer();
    CStageBg::InstallCameraHooks(g_pSprtCtrlInf);
    g_GameLink.pStage = &stage;
    ready = g_ArcFile.Open(QZ09_BENCH_ARCHIVE) && CStageBg::OnAdded(&g_StageBg) == 0;
    // The effect scripts the bullet sprite file would bring: show and hold.
    AnmEntryDesc e;
    e.textureName = "@";
    e.sprites.push_back({0, 0.0f, 0.0f, 16.0f, 16.0f});
    for (int n = 683; n <= 731; ++n) {
      SprtScriptBuilder b;
      b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(0)});
      b.Op(static_cast<int>(SprtOpcode::Stop), 0);
      b.Op(-1, 0);
      e.scripts.push_back({n - 512, b.Bytes()});
    }
    std::vector<uint8_t> file = WriteAnmFile({e});
    uint8_t* block = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(block, file.data(), file.size());
    g_pSprtCtrlInf->LoadAnmEntry(11, block, file.size(), 512, 1);
  }
};

Env& E() {
  static Env env;
  return env;
}

void BM_StageFrame(benchmark::State& state) {
  if (!E().ready) {
    state.SkipWithError("no sample archive");
    return;
  }
  for (int i = 0; i < 60; ++i) CStageBg::OnUpdate(&g_StageBg);
  for (auto _ : state) {
    CStageBg::OnUpdate(&g_StageBg);
    g_pSprtCtrlInf->ResetBatch();
    CStageBg::OnDrawBack(&g_StageBg);
    CStageBg::OnDrawFront(&g_StageBg);
    g_pSprtCtrlInf->FlushBatch();
  }
  E().device->ResetCounters();
  g_pSprtCtrlInf->ResetBatch();
  CStageBg::OnDrawBack(&g_StageBg);
  CStageBg::OnDrawFront(&g_StageBg);
  g_pSprtCtrlInf->FlushBatch();
  state.counters["draw calls"] = E().device->Counters().drawCalls;
  state.counters["triangles"] = E().device->Counters().primitives;
}
BENCHMARK(BM_StageFrame);

void BM_EffectRingFrame(benchmark::State& state) {
  E();
  g_EffectManager.Initialize();
  g_EffectManager.SpawnEffect(4, platform::Vector3(192, 224, 0), 0, 0xFFFFFFFFu);
  for (auto _ : state) {
    CEffectManager::OnUpdate(&g_EffectManager);
    g_pSprtCtrlInf->ResetBatch();
    CEffectManager::OnDraw(&g_EffectManager);
    g_pSprtCtrlInf->FlushBatch();
  }
  state.counters["effects"] = EFFECT_RING_SLOTS;
}
BENCHMARK(BM_EffectRingFrame);

}  // namespace

BENCHMARK_MAIN();
