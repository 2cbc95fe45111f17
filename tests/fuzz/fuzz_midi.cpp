// The MIDI file loader and a bounded number of sequencer ticks on any bytes.
#include <cstddef>
#include <cstdint>

#include "audio/midi_player.h"
#include "platform/sound/midi_out.h"

namespace {

// Takes every message and checks what a port would check.
class NullBackend : public platform::MidiOutBackend {
 public:
  int Open() override { return 0; }
  void Close() override {}
  void Reset() override {}
  void ShortMsg(uint32_t dwMsg) override {
    if ((dwMsg & 0x80) == 0) __builtin_trap();
  }
  void SysEx(const uint8_t* pData, uint32_t dwLength) override {
    if (dwLength == 0 || pData[0] != 0xF0) __builtin_trap();
    volatile uint8_t b = pData[dwLength - 1];
    (void)b;
  }
};

NullBackend g_Backend;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  platform::SetMidiOutBackend(&g_Backend);
  CMidiPlayer player;
  if (player.LoadImage(0, pData, nSize) != 0) return 0;
  if (player.OpenSlot(0) != 0) return 0;
  if (player.Cue() != 0) return 0;
  // The last byte chooses a fade part-way, so the fade paths run too.
  const int nFadeAt = nSize > 0 ? pData[nSize - 1] * 8 : -1;
  for (int i = 0; i < 4000; ++i) {
    if (i == nFadeAt) player.FadeOut(pData[0]);
    player.OnTimer();
  }
  player.Stop();
  return 0;
}
