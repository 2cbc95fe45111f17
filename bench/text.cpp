// Cost of one text band: the whole pipeline (font, work area, five text
// passes, alpha passes, staging copy, halving into the texture) against the
// five text passes alone, for a menu line of ASCII and one of kanji.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/supervisor.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"
#include "platform/gfx/font.h"
#include "platform/system/text_codec.h"

namespace {

// Made once: a headless 640 by 480 device set as g_Supervisor's device, the text staging surface,
// and the 512 by 256 A8R8G8B8 texture that the full pipeline draws into.
struct Env {
  Env() {
    system = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    platform::PresentParams pp = {};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    pp.backBufferFormat = platform::TextureFormat::X8R8G8B8;
    pp.windowed = 1;
    system->CreateDevice(platform::DeviceType::Hal, nullptr, platform::CreateHardwareVertexProcessing, &pp, &device);
    g_Supervisor.m_pDevice = device;
    CreateTextStagingSurface();
    device->CreateTexture(512, 256, 1, 0, platform::TextureFormat::A8R8G8B8, platform::Pool::Managed, &texture);
  }
  platform::GraphicsSystem* system = nullptr;
  platform::Device* device = nullptr;
  platform::Texture* texture = nullptr;
};

// A function-local static, so both benchmarks share one environment, built on the first call.
Env& TheEnv() {
  static Env env;
  return env;
}

// Kind 0 gives the ASCII line and any other kind the kanji line, converted from UTF-8 to CP932 on
// the first call while its zeroed buffer is still empty.
const char* Line(int kind) {
  static char ascii[] = "Score 0123456789 Hi";
  static char kanji[128];
  if (kanji[0] == '\0') platform::Utf8ToCp932("弾幕の中を抜けて夢の終わりへ", kanji, sizeof kanji);
  return kind == 0 ? ascii : kanji;
}

void BM_DrawTextToTexture(benchmark::State& state) {
  Env& env = TheEnv();
  const char* text = Line(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // DoNotOptimize on the result keeps the whole call, font to texture, inside each timed pass.
    benchmark::DoNotOptimize(DrawTextToTexture(0, 0, 256, 15, 15, 0xFFFFFF, 0, text, env.texture));
  }
}
BENCHMARK(BM_DrawTextToTexture)->Arg(0)->Arg(1);

void BM_TextPassesOnly(benchmark::State& state) {
  // Called only for its effect, so the device exists when this benchmark runs first.
  TheEnv();
  const char* text = Line(static_cast<int>(state.range(0)));
  const int length = static_cast<int>(std::strlen(text));
  platform::TextFont font;
  platform::TextFontRequest request = {28, 0, 700, false, false, false, platform::TEXT_CHARSET_SHIFTJIS,
                                 platform::TEXT_QUALITY_ANTIALIASED,
                                 platform::TEXT_PITCH_FIXED | platform::TEXT_FAMILY_ROMAN, "IPAGothic"};
  font.Create(request);
  CTextSurface surface;
  // Font and surface are made before the loop at the staging size, so only TextOut is timed.
  surface.Create(kTextStagingWidth, kTextStagingHeight, platform::TextureFormat::A1R5G5B5);
  platform::TextContext* dc = surface.GetDC();
  dc->SelectFont(&font);
  dc->SetBackgroundMode(platform::TEXT_BK_TRANSPARENT);
  for (auto _ : state) {
    // Five passes at x 0 to 4 and y 2, each over the line's full byte length.
    for (int i = 0; i < 5; ++i) dc->TextOut(i, 2, text, length);
  }
}
BENCHMARK(BM_TextPassesOnly)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
