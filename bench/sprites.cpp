// Sprite manager costs on the CPU side (headless device: draws are counted,
// not rasterised), each over a sweep of its count with Google Benchmark's
// fit of the cost of one entity (the "_BigO" line, "_RMS" how far the sizes
// lie from a straight line):
//  - a frame of 1,024 to 8,192 (a frame's budget) batched quads in 4
//    textures, append + flush, against a plain memcpy of the same vertex
//    bytes;
//  - 256 to 4,096 instances stepping a mixed script (moves, colour, alpha
//    and scale interpolations, rotation, variables, interrupts), a frame
//    each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/supervisor.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

namespace {

using Op = SprtOpcode;
int O(Op op) { return static_cast<int>(op); }
SprtArg I(int32_t v) { return SprtArg::I(v); }
SprtArg F(float v) { return SprtArg::F(v); }

struct Env {
  platform::GraphicsSystem* system = nullptr;
  platform::Device* device = nullptr;
  SprtCtrlInf* mgr = nullptr;

  Env() {
    system = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    platform::PresentParams pp = {};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    pp.backBufferFormat = platform::TextureFormat::X8R8G8B8;
    pp.swapEffect = platform::SwapEffect::Copy;
    pp.windowed = 1;
    system->CreateDevice(platform::DeviceType::Hal, nullptr, platform::CreateHardwareVertexProcessing, &pp, &device);
    g_Supervisor.m_pDevice = device;
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Supervisor.m_Viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    mgr = new SprtCtrlInf;
    g_pSprtCtrlInf = mgr;

    // Four textures of 16 sprites; scripts 0 (mixed) in slot 0.
    for (int slot = 0; slot < 4; ++slot) {
      AnmEntryDesc e;
      e.textureName = "@";
      for (int i = 0; i < 16; ++i) e.sprites.push_back({i, 16.0f * i, 0.0f, 16.0f, 16.0f});
      if (slot == 0) e.scripts.push_back({0, MixedScript()});
      std::vector<uint8_t> file = WriteAnmFile({e});
      uint8_t* block = static_cast<uint8_t*>(std::malloc(file.size()));
      std::memcpy(block, file.data(), file.size());
      mgr->LoadAnmEntry(slot, block, file.size(), 16 * slot, 1);
    }
  }

  static std::vector<uint8_t> MixedScript() {
    SprtScriptBuilder b;
    b.Op(O(Op::Sprite), 0, {I(0)})
        .Op(O(Op::Pos), 0, {F(100), F(100), F(0)})
        .Op(O(Op::AngularVel), 0, {F(0), F(0), F(0.05f)});
    uint32_t loop = b.Offset();
    b.Op(O(Op::Move), 0, {F(300), F(200), F(0), I(30)})
        .Op(O(Op::ColorTo), 0, {I(20), I(SprtCurve::EaseOut2), I(0x204080)})
        .Op(O(Op::AlphaFade), 0, {I(0x80), I(25)})
        .Op(O(Op::ScaleToCurve), 0, {I(15), I(SprtCurve::EaseIn2), F(2), F(2)})
        .Op(O(Op::FAdd), 0, {F(10004), F(0.5f)}, 0x1)
        .Op(O(Op::MoveDecel), 30, {F(100), F(100), F(0), I(30)})
        .Op(O(Op::Jump), 60, {I(static_cast<int32_t>(loop)), I(0)})
        .Op(O(Op::Label), 0, {I(-1)})
        .Op(O(Op::ScrollSpeedU), 0, {F(0.01f)})
        .Op(O(Op::Jump), 0, {I(static_cast<int32_t>(loop)), I(0)})
        .Op(O(Op::End), 0);
    return b.Bytes();
  }
};

Env& E() {
  static Env env;
  return env;
}

constexpr int kMostInstances = 4096;

// state.range(0) quads a frame, a quarter in each texture.
void BM_BatchFrameQuads4Textures(benchmark::State& state) {
  Env& e = E();
  const int quads = static_cast<int>(state.range(0));
  SprtInf sprts[4];
  for (int t = 0; t < 4; ++t) {
    e.mgr->ResetAndSetSprite(&sprts[t], 16 * t);
    sprts[t].m_vPos = platform::Vector3(100, 100, 0);
  }
  uint32_t draws = 0;
  for (auto _ : state) {
    e.mgr->ResetBatch();
    e.device->ResetCounters();
    for (int t = 0; t < 4; ++t) {
      SprtInf& s = sprts[t];
      for (int i = 0; i < quads / 4; ++i) {
        s.m_vPos.x = static_cast<float>(i & 511);
        s.m_vPos.y = static_cast<float>((i >> 9) * 16 + 8);
        e.mgr->DrawNoSnap(&s);
      }
    }
    e.mgr->FlushBatch();
    draws = e.device->Counters().drawCalls;
    benchmark::DoNotOptimize(e.mgr->m_aBatch[0]);
  }
  state.counters["draw_calls"] = draws;
  state.SetComplexityN(quads);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * quads);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * quads * 6 * sizeof(BatchVertex));
}
BENCHMARK(BM_BatchFrameQuads4Textures)->RangeMultiplier(2)->Range(1024, SPRT_BATCH_QUADS)->Complexity(benchmark::oN);

// The vertex bytes of state.range(0) quads.
void BM_MemcpySameVertexBytes(benchmark::State& state) {
  const int quads = static_cast<int>(state.range(0));
  std::vector<BatchVertex> src(size_t(quads) * 6), dst(size_t(quads) * 6);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(BatchVertex));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(quads);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * quads * 6 * sizeof(BatchVertex));
}
BENCHMARK(BM_MemcpySameVertexBytes)->RangeMultiplier(2)->Range(1024, SPRT_BATCH_QUADS)->Complexity(benchmark::oN);

// state.range(0) instances, spread over the script's timeline, one step each
// a frame.
void BM_ScriptInstancesPerFrame(benchmark::State& state) {
  Env& e = E();
  const int count = static_cast<int>(state.range(0));
  static SprtInf sprts[kMostInstances];
  for (int i = 0; i < count; ++i) {
    e.mgr->StartScript(&sprts[i], 0);
    for (int f = 0; f < i % 60; ++f) e.mgr->RunScript(&sprts[i]);
  }
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      if (((i + frame) & 63) == 0) sprts[i].SetInterrupt(3);
      e.mgr->RunScript(&sprts[i]);
    }
    ++frame;
  }
  state.SetComplexityN(count);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_ScriptInstancesPerFrame)->RangeMultiplier(2)->Range(256, kMostInstances)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
