#include "platform/sound/midi_out.h"

#include <fluidsynth.h>

#include "platform/sound/audio.h"
#include "platform/system/once_loader.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

// platform/sound/midi_out_events.cpp: the default sink, posting to the main thread.
void PostMidiLongDone(MidiLongBuffer* pBuffer);

namespace {

constexpr const char* kSoundFontPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kSynthSampleRate = 44100.0;
// The synthesiser's output gain: eight times its default of 0.2 (18 dB
// more). At the default, the General MIDI soundfont plays a piece some
// 5 to 21 dB below the waves and the sound effects (the effects and waves are
// mixed at their own levels, which this leaves alone); at this gain a piece
// whose channel volumes suit the soundfont is as loud as its wave.
constexpr double kSynthGain = 1.6;

// The synthesiser is made once and kept to the end of the program: loading
// the soundfont takes far longer than a piece change may. It is made on a
// thread of its own when prepared, else by the first open.
class SynthBackend : public MidiOutBackend {
 public:
  void Prepare() override { m_Load.Start(); }
  int Open() override {
    fluid_synth_t* pSynth = static_cast<fluid_synth_t*>(m_Load.Get());
    if (pSynth == nullptr) return 1;
    // Events sent to a synthesiser that is never rendered stay queued in it
    // until its queue overflows (and it says so on standard error for each
    // one more): without a device that plays it, the output does not open.
    if (!IsMixSourcePlayed()) return 1;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_pSynth.store(pSynth);
    // At every open: the mixer has one mix-in source, which another user
    // (a test's) may have taken over since the last.
    SetMixSource(&SynthBackend::MixSource, this);
    return 0;
  }
  void Close() override {}
  void Reset() override {
    fluid_synth_t* pSynth = m_pSynth.load();
    if (pSynth == nullptr) return;
    // The system reset empties the effects but lets the voices that sound
    // play on (into the effects again); all sounds off then ends them. What
    // still rings in the synthesiser after that (a voice's last block, the
    // effects it fed) dies away unheard: the output is silent from the
    // reset to the next message, on this output or the next one. The
    // frames of the block rendered before the reset are passed over at the
    // next render, even when the next message comes before it.
    fluid_synth_system_reset(pSynth);
    fluid_synth_all_sounds_off(pSynth, -1);
    m_nResets.fetch_add(1);
    m_bSilent.store(true);
  }
  void ShortMsg(uint32_t dwMsg) override {
    fluid_synth_t* pSynth = m_pSynth.load();
    if (pSynth == nullptr) return;
    m_bSilent.store(false);
    const int nStatus = dwMsg & 0xFF;
    const int nChannel = nStatus & 0x0F;
    const int d1 = (dwMsg >> 8) & 0x7F;
    const int d2 = (dwMsg >> 16) & 0x7F;
    switch (nStatus & 0xF0) {
      case 0x80: fluid_synth_noteoff(pSynth, nChannel, d1); break;
      case 0x90:
        if (d2 == 0) fluid_synth_noteoff(pSynth, nChannel, d1);
        else fluid_synth_noteon(pSynth, nChannel, d1, d2);
        break;
      case 0xA0: fluid_synth_key_pressure(pSynth, nChannel, d1, d2); break;
      case 0xB0: fluid_synth_cc(pSynth, nChannel, d1, d2); break;
      case 0xC0: fluid_synth_program_change(pSynth, nChannel, d1); break;
      case 0xD0: fluid_synth_channel_pressure(pSynth, nChannel, d1); break;
      case 0xE0: fluid_synth_pitch_bend(pSynth, nChannel, d1 | (d2 << 7)); break;
      default: break;
    }
  }
  void SysEx(const uint8_t* pData, uint32_t dwLength) override {
    fluid_synth_t* pSynth = m_pSynth.load();
    if (pSynth == nullptr || dwLength < 2) return;
    m_bSilent.store(false);
    // The synthesiser takes the message without its 0xF0 and 0xF7 bytes.
    uint32_t n = dwLength - 1;
    if (pData[dwLength - 1] == 0xF7) --n;
    if (n == 0) return;
    fluid_synth_sysex(pSynth, reinterpret_cast<const char*>(pData + 1), static_cast<int>(n), nullptr, nullptr,
                      nullptr, 0);
  }

  int StartClock(uint32_t uPeriodMs, TickClock::Callback fn, void* pUser) override {
    if (m_pSynth.load() == nullptr) return -1;
    return StartMixClock(uPeriodMs, fn, pUser);
  }
  void StopClock() override { StopMixClock(); }

  // The mixer's mix-in source: fills interleaved stereo frames at the
  // output rate, on the output thread.
  static void MixSource(void* pUser, float* pStereo, uint32_t dwFrames) {
    SynthBackend* pThis = static_cast<SynthBackend*>(pUser);
    fluid_synth_t* pSynth = pThis->m_pSynth.load();
    if (pSynth == nullptr || dwFrames == 0) return;
    const uint32_t nResets = pThis->m_nResets.load();
    if (nResets != pThis->m_nResetsRendered) {
      // The synthesiser renders whole blocks and hands them out frame by
      // frame: the rest of the block it rendered before the reset still
      // holds the notes that sounded then.
      pThis->m_nResetsRendered = nResets;
      pThis->RenderUnheard(pSynth, pThis->LeftOfTheBlock(pSynth));
    }
    if (pThis->m_bSilent.load()) {
      // Rendered all the same, so that what rings dies away, but not heard.
      pThis->RenderUnheard(pSynth, dwFrames);
      return;
    }
    fluid_synth_write_float(pSynth, static_cast<int>(dwFrames), pStereo, 0, 2, pStereo, 1, 2);
    pThis->m_dwRendered += dwFrames;
  }

 private:
  static constexpr uint32_t kUnheardChunkFrames = 256;

  // On the output thread.
  void RenderUnheard(fluid_synth_t* pSynth, uint32_t dwFrames) {
    float afUnheard[2 * kUnheardChunkFrames];
    for (uint32_t done = 0; done < dwFrames; done += kUnheardChunkFrames) {
      const int n = static_cast<int>(std::min(dwFrames - done, kUnheardChunkFrames));
      fluid_synth_write_float(pSynth, n, afUnheard, 0, 2, afUnheard, 1, 2);
    }
    m_dwRendered += dwFrames;
  }
  uint32_t LeftOfTheBlock(fluid_synth_t* pSynth) const {
    const int nBlock = fluid_synth_get_internal_bufsize(pSynth);
    if (nBlock <= 0) return 0;
    const uint32_t dwBlock = static_cast<uint32_t>(nBlock);
    return (dwBlock - m_dwRendered % dwBlock) % dwBlock;
  }

  // The synthesiser with its soundfont loaded, or null. Its settings stay
  // with it.
  static void* Load(void*) {
    fluid_settings_t* pSettings = new_fluid_settings();
    if (pSettings == nullptr) return nullptr;
    fluid_settings_setnum(pSettings, "synth.sample-rate", kSynthSampleRate);
    fluid_settings_setint(pSettings, "synth.threadsafe-api", 1);
    // Only the samples of the instruments a piece selects are read into
    // memory, when it selects them: the whole soundfont would be about
    // 150 MB, most of it instruments no piece plays.
    fluid_settings_setint(pSettings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(pSettings, "synth.gain", kSynthGain);
    fluid_synth_t* pSynth = new_fluid_synth(pSettings);
    if (pSynth != nullptr && fluid_synth_sfload(pSynth, kSoundFontPath, 1) != FLUID_FAILED) return pSynth;
    if (pSynth != nullptr) delete_fluid_synth(pSynth);
    delete_fluid_settings(pSettings);
    return nullptr;
  }

  OnceLoader m_Load{&SynthBackend::Load, nullptr};
  std::mutex m_Lock;
  // Published by the first Open; read by the timer and output threads.
  std::atomic<fluid_synth_t*> m_pSynth{nullptr};
  // From a reset to the next message nothing is heard of the synthesiser.
  std::atomic<bool> m_bSilent{false};
  // Resets made, and those the output thread has passed the rest of the
  // block over for; the frames the synthesiser has handed out (their count
  // wraps at a whole number of its blocks).
  std::atomic<uint32_t> m_nResets{0};
  uint32_t m_nResetsRendered = 0;
  uint32_t m_dwRendered = 0;
};

SynthBackend g_SynthBackend;
std::atomic<MidiOutBackend*> g_pBackend{nullptr};
std::atomic<MidiLongDoneSink> g_pfnDoneSink{&PostMidiLongDone};

void AnnounceDone(MidiLongBuffer* pBuffer) {
  MidiLongDoneSink pfn = g_pfnDoneSink.load();
  if (pfn != nullptr) pfn(pBuffer);
}

}  // namespace

MidiOutBackend* GetSynthMidiBackend() { return &g_SynthBackend; }

const char* SynthSoundFontPath() { return kSoundFontPath; }

void PrepareMidiOut() { GetMidiOutBackend()->Prepare(); }

void SetMidiOutBackend(MidiOutBackend* pBackend) { g_pBackend.store(pBackend); }

MidiOutBackend* GetMidiOutBackend() {
  MidiOutBackend* p = g_pBackend.load();
  return p != nullptr ? p : &g_SynthBackend;
}

void SetMidiLongDoneSink(MidiLongDoneSink pfnSink) {
  g_pfnDoneSink.store(pfnSink != nullptr ? pfnSink : &PostMidiLongDone);
}

MidiOut::MidiOut() : m_pBackend(nullptr) {}

MidiOut::~MidiOut() { Close(); }

int MidiOut::Open(int) {
  Close();
  MidiOutBackend* pBackend = GetMidiOutBackend();
  if (pBackend->Open() != 0) return kMidiOutError;
  pBackend->Reset();
  m_pBackend = pBackend;
  return kMidiOutOk;
}

void MidiOut::Close() {
  if (m_pBackend == nullptr) return;
  m_pBackend->Close();
  m_pBackend = nullptr;
}

int MidiOut::Reset() {
  if (m_pBackend == nullptr) return kMidiOutError;
  m_pBackend->Reset();
  return kMidiOutOk;
}

int MidiOut::ShortMsg(uint32_t dwMsg) {
  if (m_pBackend == nullptr) return kMidiOutError;
  m_pBackend->ShortMsg(dwMsg);
  return kMidiOutOk;
}

int MidiOut::StartTicks(uint32_t uPeriodMs, Callback fn, void* pUser) {
  if (m_pBackend == nullptr) return -1;
  return m_pBackend->StartClock(uPeriodMs, fn, pUser);
}

void MidiOut::StopTicks() {
  if (m_pBackend != nullptr) m_pBackend->StopClock();
}

int MidiOut::PrepareHeader(MidiLongBuffer* pBuffer) {
  if (m_pBackend == nullptr || pBuffer == nullptr || pBuffer->pData == nullptr) return kMidiOutError;
  pBuffer->dwFlags |= kMidiBufferPrepared;
  return kMidiOutOk;
}

int MidiOut::UnprepareHeader(MidiLongBuffer* pBuffer) {
  if (pBuffer == nullptr) return kMidiOutError;
  if (pBuffer->dwFlags & kMidiBufferInQueue) return kMidiOutStillPlaying;
  pBuffer->dwFlags &= ~kMidiBufferPrepared;
  return kMidiOutOk;
}

int MidiOut::LongMsg(MidiLongBuffer* pBuffer) {
  if (m_pBackend == nullptr || pBuffer == nullptr || !(pBuffer->dwFlags & kMidiBufferPrepared)) {
    return kMidiOutError;
  }
  // The back ends play a message at once, so it is done when this returns.
  pBuffer->dwFlags = (pBuffer->dwFlags & ~kMidiBufferDone) | kMidiBufferInQueue;
  m_pBackend->SysEx(pBuffer->pData, pBuffer->dwLength);
  pBuffer->dwFlags = (pBuffer->dwFlags & ~kMidiBufferInQueue) | kMidiBufferDone;
  AnnounceDone(pBuffer);
  return kMidiOutOk;
}

}  // namespace platform
