// MIDI output: short messages (status and up to two data bytes) and
// system-exclusive buffers go to a back end, normally the software
// synthesiser rendered into the audio mixer; tests install a recorder.
// Long buffers follow the prepare / send / unprepare cycle of a MIDI output
// port: once the back end has played a buffer it is marked done and
// announced to the main thread (POSTED_MIDI_LONG_MSG_DONE on the event queue), whose
// handler gives it back to its owner.
#pragma once
#include <cstdint>

#include "platform/system/periodic_timer.h"

namespace platform {

struct MidiLongBuffer {
  uint8_t* pData;
  uint32_t dwLength;
  uint32_t dwFlags;  // kMidiBuffer* bits
};

constexpr uint32_t kMidiBufferDone = 1;
constexpr uint32_t kMidiBufferPrepared = 2;
constexpr uint32_t kMidiBufferInQueue = 4;

enum MidiOutResult : int {
  kMidiOutOk = 0,
  kMidiOutError = 1,
  kMidiOutStillPlaying = 2,  // unprepare of a buffer the output still holds
};

// Where the messages of an open output go.
class MidiOutBackend {
 public:
  virtual ~MidiOutBackend() {}
  // Gets ready for the first Open ahead of time, without waiting (the
  // synthesiser starts loading its soundfont); the default does nothing.
  virtual void Prepare() {}
  // 0 when the back end can play; called at each open of an output.
  virtual int Open() = 0;
  virtual void Close() = 0;
  // Every note off and the controllers back to their defaults.
  virtual void Reset() = 0;
  // dwMsg: status in bits 0-7, first data byte in 8-15, second in 16-23.
  virtual void ShortMsg(uint32_t dwMsg) = 0;
  // A whole system-exclusive message beginning with 0xF0.
  virtual void SysEx(const uint8_t* pData, uint32_t dwLength) = 0;
  // A clock of the back end's own, on which what it is sent is heard at the
  // moment it is sent: fn(pUser) every uPeriodMs. 0, or -1 when it has none
  // (the default), and the sender keeps time itself.
  virtual int StartClock(uint32_t, TickClock::Callback, void*) { return -1; }
  virtual void StopClock() {}
};

// The software synthesiser with the General MIDI soundfont; it renders into
// the audio mixer. Its Open fails without a synthesiser or soundfont, and
// while no sound device plays the mixer's mix-in source (what it were sent
// would never be rendered). Its clock is the mixer's (platform::StartMixClock)
// where a device keeps time: each call then falls on its own output frame.
// Loading the soundfont takes about a second or more: Prepare starts it on a
// thread of its own, and the first Open waits only for what is left of it
// (without Prepare the first Open loads it).
MidiOutBackend* GetSynthMidiBackend();
// The soundfont the synthesiser plays.
const char* SynthSoundFontPath();
// Prepare of the back end outputs are opened on.
void PrepareMidiOut();
// Back end for outputs opened from now on; nullptr selects the synthesiser.
void SetMidiOutBackend(MidiOutBackend* pBackend);
MidiOutBackend* GetMidiOutBackend();

// Receives every long buffer the output has finished with (on the thread
// that sent it or reset the output). The default posts kMidiLongDone to the
// main thread's event queue (POSTED_MIDI_LONG_MSG_DONE, data: the buffer);
// nullptr restores that. A sink must not call back into the sender.
typedef void (*MidiLongDoneSink)(MidiLongBuffer* pBuffer);
void SetMidiLongDoneSink(MidiLongDoneSink pfnSink);

// One open output port. Safe to call from the timer thread while the main
// thread holds the same port only for Reset / Close after the timer stopped.
// As a TickClock it is its back end's clock (none while it is closed).
class MidiOut final : public TickClock {
 public:
  MidiOut();
  ~MidiOut();
  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;

  // nDeviceId -1 is the mapper; every id reaches the one back end.
  // kMidiOutOk or kMidiOutError.
  int Open(int nDeviceId);
  void Close();
  bool IsOpen() const { return m_pBackend != nullptr; }

  int Reset();
  int ShortMsg(uint32_t dwMsg);
  int PrepareHeader(MidiLongBuffer* pBuffer);
  int UnprepareHeader(MidiLongBuffer* pBuffer);
  int LongMsg(MidiLongBuffer* pBuffer);

  int StartTicks(uint32_t uPeriodMs, Callback fn, void* pUser) override;
  void StopTicks() override;

 private:
  MidiOutBackend* m_pBackend;
};

}  // namespace platform
