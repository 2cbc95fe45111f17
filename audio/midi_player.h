// The MIDI music player: our own standard-MIDI-file sequencer. Up to 32 files
// are kept loaded whole; the open one is split into tracks and played from a
// 1 ms periodic timer that turns elapsed milliseconds into MIDI ticks through
// the current tempo and sends every event that has become due. Controller 2
// marks a loop start and controller 4 its end; when every track has ended the
// song starts again. A fade scales every channel's volume in 1/128 steps.
//
// Threads: OnTimer and what it calls run on the timer's thread (the audio
// output's thread, inside its mix, when the ticks run on the synthesiser's
// clock); everything else on the main thread, which stops the timer before
// it changes the tracks. The system-exclusive ring is shared with the main
// thread's long-message-done handler under m_RingLock; the fade fields are
// shared under m_FadeLock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "audio/perf_timer.h"
#include "platform/sound/midi_out.h"

enum : int {
  MIDI_SLOT_COUNT = 32,
  MIDI_SLOT_INIT = 30,    // "bgm/init.mid"
  MIDI_SLOT_DIRECT = 31,  // LoadAndOpen
  MIDI_SYSEX_RING = 32,
  MIDI_CHANNELS = 16,
  MIDI_DEFAULT_CHANNEL_VOLUME = 100,  // General MIDI's power-on volume
  MIDI_OPEN_TEMPO = 1000000,          // µs per quarter until the file sets one
};

struct MidiTrack {
  int32_t bActive;        // 1 until its end-of-track event or the end of its data
  int64_t llNextTick;     // absolute tick of its next event
  uint32_t dwLength;      // bytes of track data
  uint8_t bRunningStatus;
  uint8_t* pData;         // owned copy of the track's bytes
  const uint8_t* pRead;   // next byte to read: always at an event's status (or first data) byte
  // Saved at the loop start: the same three as above, all at an event boundary.
  const uint8_t* pLoopRead;
  int64_t llLoopNextTick;
  uint8_t bLoopRunningStatus;
};

class CMidiOutDevice {
 public:
  CMidiOutDevice();
  ~CMidiOutDevice();
  // Nothing when already open on nDeviceId; otherwise closes and opens the
  // output on it (-1: the mapper). 0 success, 1 failure.
  int Open(int nDeviceId);
  // Resets and closes the output.
  void Close();

  platform::MidiOut* m_pOut;  // null when closed
  int m_nDeviceId;
};

class CMidiPlayer final : public CMmTimer {
 public:
  CMidiPlayer();
  ~CMidiPlayer();

  // Loads the whole file from the data archive into slot 0 to 31; the slot
  // is emptied first. 0 or -1 (an empty name is not looked up).
  int LoadFile(int nSlot, const char* pszPath);
  // The same from an image in memory (copied); for tools, tests and fuzzing.
  int LoadImage(int nSlot, const uint8_t* pImage, size_t nSize);
  // Parses the slot's file into tracks. 0, or -1 when the slot is empty or
  // its file is not a playable standard MIDI file.
  int OpenSlot(int nSlot);
  // LoadFile(31), OpenSlot(31), then frees slot 31's image. 0 or -1.
  int LoadAndOpen(const char* pszPath);
  void Rewind();
  // From the start of the open tracks: opens the output, starts the 1 ms
  // timer, on the output's clock when it has one. -1 when nothing is open.
  int Play();
  // What Play does before it starts the timer: rewinds and opens the output.
  // Tools and tests then drive OnTimer themselves.
  int Cue();
  int PlaySlot(int nSlot);
  // Stops the timer (waiting for a running tick), resets and closes the
  // output, frees the system-exclusive ring. The tracks stay. -1 when
  // nothing is open.
  int Stop();
  // A fade over nLength timer ticks (ms); at its end every channel is sent
  // volume 0 and the sequencer stands still until rewound or stopped.
  void FadeOut(int nLength);
  // A system-exclusive buffer the output has returned: out of the ring and
  // freed. -1 when it is not in the ring (or the output still holds it).
  int ReleaseLongMsg(platform::MidiLongBuffer* pHeader);

  // One sequencer tick.
  void OnTimer() override;

  bool IsPlaying() const { return m_uTimerId != 0; }
  bool IsStandingStill() const;

  int32_t m_nOpenSlot;
  platform::MidiLongBuffer* m_apSysExRing[MIDI_SYSEX_RING];
  int32_t m_nSysExIndex;
  uint8_t* m_apFileImage[MIDI_SLOT_COUNT];  // malloc blocks, as LoadFile gives them
  uint32_t m_adwFileSize[MIDI_SLOT_COUNT];
  int32_t m_nTrackCount;
  int32_t m_nTrackRoom;  // tracks m_pTracks has room for: never more than the image holds
  int32_t m_nDivision;
  int32_t m_nTempo;
  int64_t m_llElapsedMs;
  int64_t m_llBaseTick;
  MidiTrack* m_pTracks;
  CMidiOutDevice m_MidiOut;
  uint8_t m_abChannelVolume[MIDI_CHANNELS];
  std::atomic<float> m_fVolumeFactor;
  int32_t m_nLastFactorStep;  // -1: nothing sent yet for the running fade
  std::atomic<int32_t> m_bFading;
  std::atomic<int32_t> m_nFadeLength;
  std::atomic<int32_t> m_nFadeCounter;
  // The loop start's clock, and the tick "now" at which it was taken: a loop
  // end reached at that same tick would loop inside one timer tick for ever.
  int32_t m_bLoopSet;
  int32_t m_nLoopTempo;
  int64_t m_llLoopElapsedMs;
  int64_t m_llLoopBaseTick;
  int64_t m_llLoopNow;

 private:
  int64_t Now() const;
  void FreeTracks();
  void FreeSlot(int nSlot);
  // 1 when the event restored the loop start (the track is positioned).
  int ProcessEvent(MidiTrack* pTrack);
  void SendChannelVolumes(int nOffset);
  void SendShort(uint8_t bStatus, uint8_t bData1, uint8_t bData2);
  void SendSysEx(const uint8_t* pData, uint32_t dwCount);
  void SaveLoopStart(int64_t llNow);
  void RestoreLoopStart();
  // With m_RingLock held.
  int ReleaseRingEntryLocked(int nIndex);

  std::mutex m_RingLock;
  std::mutex m_FadeLock;
  int32_t m_bLoopSavePending;
};
