// Cost of one sequencer tick against its 1 ms period, on a dense song: 16
// channels of notes every 10 ticks at 960 ticks per quarter and tempo 500,000
// (about 2 MIDI ticks per ms), so most timer ticks send events.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "platform/sound/midi_out.h"

namespace {

class CountingBackend : public platform::MidiOutBackend {
 public:
  int Open() override { return 0; }
  void Close() override {}
  void Reset() override {}
  void ShortMsg(uint32_t dwMsg) override { m_qwSum += dwMsg; }
  void SysEx(const uint8_t*, uint32_t dwLength) override { m_qwSum += dwLength; }
  uint64_t m_qwSum = 0;
};

std::vector<uint8_t> DenseSong() {
  CMidiFileWriter w(1, 960);
  w.BeginTrack();
  w.Tempo(0, 500000);
  w.Controller(0, 0, 2, 0);
  w.EndOfTrack(960 * 400);
  for (int ch = 0; ch < 16; ++ch) {
    w.BeginTrack();
    for (int i = 0; i < 20000; ++i) {
      w.NoteOn(5, ch, 40 + (i % 40), 90);
      w.NoteOff(5, ch, 40 + (i % 40));
    }
    w.Controller(0, ch, 4, 0);
    w.EndOfTrack(0);
  }
  return w.Finish();
}

void BM_SequencerTick(benchmark::State& state) {
  CountingBackend backend;
  platform::SetMidiOutBackend(&backend);
  const std::vector<uint8_t> song = DenseSong();
  CMidiPlayer player;
  player.LoadImage(0, song.data(), song.size());
  player.OpenSlot(0);
  player.Cue();
  if (state.range(0) != 0) player.FadeOut(1 << 30);
  for (auto _ : state) player.OnTimer();
  benchmark::DoNotOptimize(backend.m_qwSum);
  platform::SetMidiOutBackend(nullptr);
}
BENCHMARK(BM_SequencerTick)->Arg(0)->Arg(1)->ArgName("fading");

}  // namespace

BENCHMARK_MAIN();
