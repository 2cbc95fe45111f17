// The drawing device's per-frame paths on the GL back end: a frame's sprite
// quads drawn as one batch against one draw per quad (what the quad batch
// saves). Also image decoding of a full-screen picture.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/image_codec.h"

using namespace platform;

namespace {

// The vertex layout for screen-space textured drawing: an already transformed position with its
// reciprocal w, a packed colour and one texture coordinate pair. Its field order has to match
// kFvfScreenTextured, which Rig::Open sets, because every draw passes sizeof(V) as the stride.
struct V {
  float x, y, z, rhw;
  Color c;
  float u, v;
};

constexpr int kQuads = 2048;

// Builds each of the kQuads 16×16 quads as two triangles from six vertices (a,b,c then b,c,d),
// 12,288 vertices in all. For example, i = 20 gives x = 740 % 600 - 0.5 = 139.5 and y = 1060 % 440
// - 0.5 = 179.5. The alpha of 0x80 sends every quad through the blend that Open enables.
std::vector<V> Quads() {
  std::vector<V> v;
  for (int i = 0; i < kQuads; ++i) {
    float x = static_cast<float>((i * 37) % 600) - 0.5f, y = static_cast<float>((i * 53) % 440) - 0.5f;
    V a{x, y, 0, 1, 0x80ffffffu, 0, 0}, b{x + 16, y, 0, 1, 0x80ffffffu, 1, 0};
    V c{x, y + 16, 0, 1, 0x80ffffffu, 0, 1}, d{x + 16, y + 16, 0, 1, 0x80ffffffu, 1, 1};
    v.insert(v.end(), {a, b, c, b, c, d});
  }
  return v;
}

struct Rig {
  SDL_Window* window = nullptr;
  GraphicsSystem* system = nullptr;
  Device* device = nullptr;
  Texture* texture = nullptr;

  // Only the GL back end gets a hidden 640×480 window before the device is created; other back
  // ends pass a null window. On failure it returns false and leaves whatever was already created
  // for the destructor to release.
  bool Open(GfxBackend backend) {
    if (backend == GfxBackend::OpenGl) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
      window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      if (!window) return false;
    }
    system = GraphicsSystem::Create(backend);
    PresentParams pp = {};
    pp.backBufferFormat = TextureFormat::X8R8G8B8;
    pp.windowed = 1;
    if (!system || GfxFailed(system->CreateDevice(DeviceType::Hal, window, CreateHardwareVertexProcessing, &pp, &device))) {
      return false;
    }
    device->CreateTexture(16, 16, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &texture);
    device->SetTexture(0, texture);
    device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    device->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    device->SetRenderState(RenderState::ZEnable, 0);
    device->SetVertexFormat(kFvfScreenTextured);
    return true;
  }
  // Releases in the reverse order of creation and skips null members, so a half-opened rig is torn
  // down too.
  ~Rig() {
    if (texture) texture->Release();
    if (device) device->Release();
    if (system) system->Release();
    if (window) SDL_DestroyWindow(window);
  }
};

void Finish(Device* d) {
  // Reading one pixel back waits for the GPU to finish the frame.
  d->ReadBackBuffer();
}

// The case argument carries the back end enum as an int, and Open casts it back.
void BM_Batched(benchmark::State& state) {
  Rig rig;
  if (!rig.Open(static_cast<GfxBackend>(state.range(0)))) {
    state.SkipWithError("no device");
    return;
  }
  std::vector<V> v = Quads();
  for (auto _ : state) {
    // The whole vector goes in one call: kQuads * 2 = 4,096 triangles.
    rig.device->DrawPrimitiveUP(PrimitiveType::TriangleList, kQuads * 2, v.data(), sizeof(V));
    // Called inside the loop, so each iteration's time includes the GPU finishing the draws and
    // not only queueing them.
    Finish(rig.device);
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_Batched)->Arg(static_cast<int>(GfxBackend::OpenGl))->Unit(benchmark::kMillisecond);

void BM_OneDrawPerQuad(benchmark::State& state) {
  Rig rig;
  if (!rig.Open(static_cast<GfxBackend>(state.range(0)))) {
    state.SkipWithError("no device");
    return;
  }
  std::vector<V> v = Quads();
  for (auto _ : state) {
    for (int i = 0; i < kQuads; ++i) {
      // 2,048 calls, each drawing two triangles that start at vertex i * 6.
      rig.device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, v.data() + i * 6, sizeof(V));
    }
    Finish(rig.device);
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_OneDrawPerQuad)->Arg(static_cast<int>(GfxBackend::OpenGl))->Unit(benchmark::kMillisecond);

void BM_DecodeFullScreen(benchmark::State& state) {
  std::vector<uint32_t> px(640 * 480);
  // Every pixel is opaque, with its colour scrambled from its index.
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  std::vector<uint8_t> file;
  // Argument 0 selects PNG and 1 selects JPEG at quality 90. Encoding happens once, outside the
  // timed loop, so only DecodeImage is measured, and the same img is reused on every pass.
  bool png = state.range(0) == 0;
  if (png) {
    EncodePng(px.data(), 640, 480, false, &file);
  } else {
    EncodeJpeg(px.data(), 640, 480, 90, &file);
  }
  DecodedImage img;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeImage(file.data(), file.size(), &img));
}
BENCHMARK(BM_DecodeFullScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
