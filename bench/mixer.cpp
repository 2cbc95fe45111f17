// The software mixer: cost of one 1,024-frame pass with a number of playing
// buffers, for the output's own format and for formats that need
// conversion and resampling.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sound/audio.h"

using namespace platform;

namespace {

// Sets the virtual output, makes state.range(0) looping buffers of one format, then times
// MixFrames alone; if the device can't be made, the run is skipped.
void MixPass(benchmark::State& state, uint16_t channels, uint32_t rate, uint16_t bits) {
  SoundDevice::SetOutputMode(SoundOutputMode::kVirtual);
  SoundDevice* dev = nullptr;
  if (SoundDevice::Create(&dev) != kSndOk) {
    state.SkipWithError("no device");
    return;
  }
  WaveFormat fmt = MakePcmFormat(channels, rate, bits);
  std::vector<SoundBuffer*> buffers;
  for (int64_t i = 0; i < state.range(0); ++i) {
    // Each buffer holds 44,100 blocks of the given format, so at 22,050 Hz it lasts two seconds of
    // play.
    SoundBufferDesc desc = {kBufCtrlVolume, fmt.blockAlign * 44100u, &fmt};
    SoundBuffer* b = nullptr;
    dev->CreateSoundBuffer(desc, &b);
    // Volumes step down by 100 a buffer (0, -100, ... -3,900 for 40 buffers), so the buffers
    // differ in volume.
    b->SetVolume(-int32_t(i) * 100);
    b->Play(0, 0, kPlayLooping);
    buffers.push_back(b);
  }
  // Room for 1,024 frames of two 16-bit samples.
  std::vector<int16_t> out(1024 * 2);
  for (auto _ : state) {
    dev->MixFrames(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // One item per frame per buffer: with 8 buffers, each pass counts 8,192.
  state.SetItemsProcessed(state.iterations() * 1024 * state.range(0));
  for (SoundBuffer* b : buffers) b->Release();
  dev->Release();
}

void BM_Mix16StereoOutputRate(benchmark::State& s) { MixPass(s, 2, 44100, 16); }
void BM_Mix8MonoHalfRate(benchmark::State& s) { MixPass(s, 1, 22050, 8); }
void BM_Mix16Stereo48k(benchmark::State& s) { MixPass(s, 2, 48000, 16); }

BENCHMARK(BM_Mix16StereoOutputRate)->Arg(1)->Arg(8)->Arg(40);
BENCHMARK(BM_Mix8MonoHalfRate)->Arg(1)->Arg(8)->Arg(40);
BENCHMARK(BM_Mix16Stereo48k)->Arg(40);

}  // namespace

BENCHMARK_MAIN();
