// The one sound object: the sound device, the sound effects every subsystem
// requests by a fixed id (queued per frame, flushed by the frame step after
// each update pass), and the front end of the streamed wave music.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/qwave2.h"
#include "platform/sound/audio.h"

constexpr int32_t kSoundWaveCount = 30;
constexpr int32_t kSoundEffectCount = 38;
// Entries of the wave and effect buffer arrays; ids 38 to 127 have no buffer.
constexpr int32_t kSoundBufferSlots = 128;
constexpr int32_t kSoundEffectQueueSize = 5;
constexpr int32_t kBgmSlotCount = 16;
constexpr int32_t kBgmNameBytes = 256;
// The largest music wave held in memory (ConfigOption bit 13). Six minutes
// of 44.1 kHz 16-bit stereo, longer than any piece that loops needs to be.
// A larger file is not read whole, rather than taking memory in its size:
// its header is checked and its slot streams it from the disk piece by
// piece, as every wave plays without the option.
constexpr int32_t kBgmImageMaxBytes = 64 << 20;

struct SoundEffectInfo {
  int32_t wave;     // index into SoundEffectWavNames
  int16_t volume;   // hundredths of a decibel
};

extern const char* const SoundEffectWavNames[kSoundWaveCount];
extern const SoundEffectInfo SoundEffectTable[kSoundEffectCount];

class CSoundPlayer {
 public:
  // Results: 0 success, -1 failure. Main thread only.
  int32_t InitDirectSound(void* pWindow);
  int32_t Release();
  int32_t LoadSound(int32_t wave, const char* name);
  int32_t LoadSoundEffects();
  void PlaySoundEffect(int32_t id);
  void FlushSoundEffects();
  void PauseBgmStream();
  void ResumeBgmStream();
  void FadeOutBgm(float seconds);

  // --- streamed background music (audio/sound_player_bgm.cpp) ---
  int32_t PreloadBgm(int32_t slot, const char* path);
  // Empties a music slot (no name, no image): starting it plays nothing. A
  // slot playing from memory is stopped first.
  void ClearBgmSlot(int32_t slot);
  int32_t StartBgm(int32_t slot);
  int32_t LoadBgmStream(const char* path);
  int32_t LoadBgmLoop(const char* path);
  int32_t PlayBgm(int32_t bLoop);
  void StopBgm();
  // arg: the player (null: g_SoundPlayer).
  static uint32_t BgmNotifyThread(void* arg);
  // Publishes the stream and its event, then starts the notify thread; on
  // failure deletes both. 0 or -1.
  int32_t StartNotifyThread(CSoundStream* pStream, platform::Event* pEvent);
  // A preloaded wave above kBgmImageMaxBytes: checked by its header, with
  // the line a damaged wave gets, and when it is a wave the slot streams it
  // (m_abBgmStreamed) with a line that says so. 0 or -1.
  int32_t KeepBgmStreamed(int32_t slot, const char* path);
  // --- end of the background-music block ---

  platform::SoundDevice* m_pDirectSound = nullptr;
  platform::SoundBuffer* m_apWaveBuffer[kSoundBufferSlots] = {};
  platform::SoundBuffer* m_apEffectBuffer[kSoundBufferSlots] = {};
  platform::SoundBuffer* m_pSilentBuffer = nullptr;
  void* m_hWnd = nullptr;
  CSoundDevice* m_pSoundDevice = nullptr;
  uint32_t m_dwNotifyThreadID = 0;
  platform::Thread* m_hNotifyThread = nullptr;
  // Empty (-1) from the start, not zero: a zeroed queue would hold five
  // requests of id 0 that nobody made.
  int32_t m_anEffectQueue[kSoundEffectQueueSize] = {-1, -1, -1, -1, -1};
  platform::WaveFormat m_awfxBgmFormat[kBgmSlotCount] = {};
  uint8_t* m_apBgmImage[kBgmSlotCount] = {};
  const uint8_t* m_apBgmData[kBgmSlotCount] = {};
  uint32_t m_adwBgmDataSize[kBgmSlotCount] = {};
  // Under bit 13: the slot's wave is above kBgmImageMaxBytes and streams
  // from the disk by its name (its header was checked at the preload).
  uint8_t m_abBgmStreamed[kBgmSlotCount] = {};
  int32_t m_nCurrentBgmSlot = 0;
  char m_aszBgmName[kBgmSlotCount][kBgmNameBytes] = {};
  // Read by the notify thread while the main thread creates and ends the
  // stream, hence atomics.
  std::atomic<CSoundStream*> m_pStream{nullptr};
  std::atomic<platform::Event*> m_hNotifyEvent{nullptr};
  // The window timer of the device's owner window runs (nothing handles it).
  int32_t m_bWindowTimer = 0;
};

extern CSoundPlayer g_SoundPlayer;

// What the game asks to hear and what starts playing, for an observer such
// as the golden trace's, when installed (none by default): one table with
// every entry set, as the program's services are (core/supervisor.h).
struct BgmWatched;
struct SoundObserver {
  // Every sound effect as PlaySoundEffect receives it (before the queue
  // drops a repeat, and whether or not effects are switched on or a device
  // exists).
  void (*effect)(int32_t id);
  // Every effect the flush starts playing.
  void (*started)(int32_t id);
  // Every music request (audio/bgm_dispatch.h).
  void (*music)(const BgmWatched& request);
};
extern const SoundObserver* g_pSoundObserver;
