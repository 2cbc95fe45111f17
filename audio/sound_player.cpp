// The sound player: device set-up and release, the sound effects and their
// per-frame queue, and the pause, resume and fade of the wave music.
#include "audio/sound_player.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/file.h"
#include "core/log.h"
#include "core/supervisor.h"

CSoundPlayer g_SoundPlayer;

const char* const SoundEffectWavNames[kSoundWaveCount] = {
    "data/wav/se_plst00.wav",   "data/wav/se_enep00.wav",   "data/wav/se_pldead00.wav",
    "data/wav/se_power0.wav",   "data/wav/se_power1.wav",   "data/wav/se_tan00.wav",
    "data/wav/se_tan01.wav",    "data/wav/se_tan02.wav",    "data/wav/se_ok00.wav",
    "data/wav/se_cancel00.wav", "data/wav/se_select00.wav", "data/wav/se_gun00.wav",
    "data/wav/se_cat00.wav",    "data/wav/se_lazer00.wav",  "data/wav/se_lazer01.wav",
    "data/wav/se_enep01.wav",   "data/wav/se_nep00.wav",    "data/wav/se_damage00.wav",
    "data/wav/se_item00.wav",   "data/wav/se_kira00.wav",   "data/wav/se_kira01.wav",
    "data/wav/se_kira02.wav",   "data/wav/se_extend.wav",   "data/wav/se_timeout.wav",
    "data/wav/se_graze.wav",    "data/wav/se_powerup.wav",  "data/wav/se_border.wav",
    "data/wav/se_bonus.wav",    "data/wav/se_bonus2.wav",   "data/wav/se_pause.wav",
};

// Effect id -> wave and volume (hundredths of a decibel).
const SoundEffectInfo SoundEffectTable[kSoundEffectCount] = {
    {0, -2000},  {0, -2500},  {1, -1200},  {1, -1500},  {2, -1000},  {3, -400},   {4, -400},
    {5, -1500},  {6, -1700},  {7, -1900},  {8, -1000},  {9, -1000},  {10, -1700}, {11, -1200},
    {12, -900},  {5, -1500},  {13, -900},  {14, -900},  {15, -900},  {16, -200},  {17, -1400},
    {18, -1300}, {5, -100},   {6, -1800},  {7, -1800},  {19, -800},  {20, -1000}, {21, -1300},
    {22, -300},  {23, -900},  {24, -900},  {25, -500},  {26, -300},  {27, -300},  {24, -300},
    {19, 0},     {28, -300},  {29, -300},
};

namespace {

constexpr uint32_t kSilentBufferBytes = 32768;

void LogWaveImageFailure(WaveImageResult result, const char* name) {
  if (result == WaveImageResult::kNotRiff)
    g_LogBuffer.Printf("Wav ファイルじゃない %s\r\n", name);
  else
    g_LogBuffer.Printf("Wav ファイルじゃない? %s\r\n", name);
}

}  // namespace

// A null device from the failed allocation leaves hr at kSndOutOfMemory, so it takes the same
// failure path as a failed Init: it logs, deletes the device (deleting null does nothing), clears
// m_pSoundDevice and returns -1.
int32_t CSoundPlayer::InitDirectSound(void* pWindow) {
  CSoundDevice* device = new (std::nothrow) CSoundDevice();
  platform::SndResult hr = platform::kSndOutOfMemory;
  if (device) hr = device->Init(pWindow, platform::kCoopPriority, 2, 44100, 16);
  if (platform::SndFailed(hr)) {
    g_LogBuffer.Printf("DirectSound オブジェクトの初期化が失敗したよ\r\n");
    delete device;
    m_pSoundDevice = nullptr;
    return -1;
  }
  m_pSoundDevice = device;
  m_pDirectSound = device->m_pDirectSound;
  m_hNotifyThread = nullptr;

  // A silent looping buffer that plays for the player's whole life.
  platform::WaveFormat fmt = platform::MakePcmFormat(2, 44100, 16);
  // At 2 channels of 16-bit samples, 44100 Hz is 176400 bytes a second, so the 32768-byte loop
  // lasts about 0.19 s. Unlike the effect waves, this buffer asks for no volume control.
  platform::SoundBufferDesc desc = {platform::kBufGlobalFocus | platform::kBufLocSoftware,
                                    kSilentBufferBytes, &fmt};
  if (platform::SndFailed(m_pDirectSound->CreateSoundBuffer(desc, &m_pSilentBuffer))) {
    m_pSilentBuffer = nullptr;
    return -1;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  // Lock may hand back two regions, so both are zeroed; for 16-bit samples zero is silence.
  if (platform::SndFailed(m_pSilentBuffer->Lock(0, kSilentBufferBytes, &p1, &n1, &p2, &n2, 0)))
    return -1;
  std::memset(p1, 0, n1);
  if (p2) std::memset(p2, 0, n2);
  m_pSilentBuffer->Unlock(p1, n1, p2, n2);
  m_pSilentBuffer->Play(0, 0, platform::kPlayLooping);

  // The owner window's 250 ms timer: nothing handles its ticks, so it is
  // only remembered until Release.
  m_bWindowTimer = 1;
  m_hWnd = pWindow;
  g_LogBuffer.Printf("DirectSound は正常に初期化されました\r\n");
  return 0;
}

// The order matters: the effect duplicates and their source waves go first, then the music, then
// the silent buffer, the stream and the device. Without a device it returns 0 at once.
int32_t CSoundPlayer::Release() {
  if (!m_pSoundDevice) return 0;
  for (int32_t i = 0; i < kSoundBufferSlots; ++i) {
    if (m_apEffectBuffer[i]) {
      m_apEffectBuffer[i]->Release();
      m_apEffectBuffer[i] = nullptr;
    }
    if (m_apWaveBuffer[i]) {
      m_apWaveBuffer[i]->Release();
      m_apWaveBuffer[i] = nullptr;
    }
  }
  m_bWindowTimer = 0;
  StopBgm();
  m_pDirectSound = nullptr;
  if (m_pSilentBuffer) {
    m_pSilentBuffer->Stop();
    m_pSilentBuffer->Release();
    m_pSilentBuffer = nullptr;
  }
  // exchange takes the pointer and stores null in one step, so this path deletes the stream at
  // most once.
  if (CSoundStream* stream = m_pStream.exchange(nullptr)) delete stream;
  delete m_pSoundDevice;
  m_pSoundDevice = nullptr;
  // Every music slot is reset to empty: the image is freed with std::free, and its data pointer,
  // size and streamed flag are cleared.
  for (int32_t i = 0; i < kBgmSlotCount; ++i) {
    std::free(m_apBgmImage[i]);
    m_apBgmImage[i] = nullptr;
    m_apBgmData[i] = nullptr;
    m_adwBgmDataSize[i] = 0;
    m_abBgmStreamed[i] = 0;
  }
  return 0;
}

// Without a device it reports success (0) and loads nothing. An earlier buffer in the slot is
// released first, so a failed reload leaves the slot empty.
int32_t CSoundPlayer::LoadSound(int32_t wave, const char* name) {
  if (!m_pSoundDevice) return 0;
  if (wave < 0 || wave >= kSoundBufferSlots || !name) return -1;
  if (m_apWaveBuffer[wave]) {
    m_apWaveBuffer[wave]->Release();
    m_apWaveBuffer[wave] = nullptr;
  }
  uint8_t* image = LoadFile(name, 0);
  if (!image) return -1;
  // A negative LastLoadedFileSize is taken as 0, so the parser sees an empty image and refuses it.
  size_t size = LastLoadedFileSize > 0 ? size_t(LastLoadedFileSize) : 0;
  WaveImageInfo info = {};
  WaveImageResult parsed = ParseWaveImage(image, size, &info);
  if (parsed != WaveImageResult::kOk) {
    LogWaveImageFailure(parsed, name);
    std::free(image);
    return -1;
  }
  platform::SoundBufferDesc desc = {
      platform::kBufGlobalFocus | platform::kBufCtrlVolume | platform::kBufLocSoftware,
      info.dataBytes, &info.format};
  if (platform::SndFailed(m_pDirectSound->CreateSoundBuffer(desc, &m_apWaveBuffer[wave]))) {
    m_apWaveBuffer[wave] = nullptr;
    std::free(image);
    return -1;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  if (platform::SndFailed(m_apWaveBuffer[wave]->Lock(0, info.dataBytes, &p1, &n1, &p2, &n2, 0))) {
    std::free(image);
    return -1;
  }
  const uint8_t* data = image + info.dataOffset;
  // When the locked span wraps, the second region continues the data right where the first ended,
  // at data + n1.
  std::memcpy(p1, data, n1);
  if (p2) std::memcpy(p2, data + n1, n2);
  m_apWaveBuffer[wave]->Unlock(p1, n1, p2, n2);
  std::free(image);
  return 0;
}

// The queue is emptied first. Any one of the 30 waves failing to load stops the whole load with
// -1; waves loaded before it stay.
int32_t CSoundPlayer::LoadSoundEffects() {
  if (!m_pSoundDevice) return -1;
  for (int32_t& entry : m_anEffectQueue) entry = -1;
  for (int32_t i = 0; i < kSoundWaveCount; ++i) {
    if (LoadSound(i, SoundEffectWavNames[i]) != 0) {
      g_LogBuffer.Printf("error : Sound ファイルが読み込めない データを確認 %s\r\n",
                         SoundEffectWavNames[i]);
      return -1;
    }
  }
  for (int32_t id = 0; id < kSoundEffectCount; ++id) {
    if (m_apEffectBuffer[id]) {
      m_apEffectBuffer[id]->Release();
      m_apEffectBuffer[id] = nullptr;
    }
    const SoundEffectInfo& row = SoundEffectTable[id];
    // Each effect id gets its own duplicate of its wave buffer, with its own position and volume.
    // For example, ids 0 and 1 both sound wave 0, at -20 dB and -25 dB.
    if (platform::SndFailed(
            m_pDirectSound->DuplicateSoundBuffer(m_apWaveBuffer[row.wave], &m_apEffectBuffer[id]))) {
      // The id stays silent.
      m_apEffectBuffer[id] = nullptr;
      continue;
    }
    m_apEffectBuffer[id]->SetCurrentPosition(0);
    m_apEffectBuffer[id]->SetVolume(row.volume);
  }
  return 0;
}

const SoundObserver* g_pSoundObserver = nullptr;

// Each frame's requests collect in a five-entry queue that is filled from the front. A repeat of
// an id already queued is dropped. A sixth distinct id, with all five entries taken, is dropped
// too.
void CSoundPlayer::PlaySoundEffect(int32_t id) {
  if (g_pSoundObserver != nullptr) g_pSoundObserver->effect(id);
  // Ids past the buffer arrays are refused here, so the flush never
  // indexes outside them.
  if (id < 0 || id >= kSoundBufferSlots) return;
  for (int32_t i = 0; i < kSoundEffectQueueSize; ++i) {
    if (m_anEffectQueue[i] < 0) {
      m_anEffectQueue[i] = id;
      return;
    }
    // With the queue holding {3, 7, -1, -1, -1}, a request for 7 returns here at entry 1, while a
    // request for 9 fills entry 2.
    if (m_anEffectQueue[i] == id) return;
  }
}

// The flush stops at the first -1, which is enough because PlaySoundEffect keeps the entries
// contiguous from the front.
void CSoundPlayer::FlushSoundEffects() {
  if (!m_pSoundDevice) return;
  if (!g_Supervisor.m_Config.seEnabled) return;
  for (int32_t i = 0; i < kSoundEffectQueueSize; ++i) {
    int32_t id = m_anEffectQueue[i];
    if (id < 0) break;
    m_anEffectQueue[i] = -1;
    if (id >= kSoundBufferSlots) continue;
    platform::SoundBuffer* b = m_apEffectBuffer[id];
    if (!b) continue;
    // Stopping and rewinding first makes an effect that is still sounding start over from the
    // beginning, rather than being ignored.
    b->Stop();
    b->SetCurrentPosition(0);
    b->Play(0, 0, 0);
    if (g_pSoundObserver != nullptr) g_pSoundObserver->started(id);
  }
}

// Only bgmMode 1 pauses the stream; in any other mode the call does nothing.
void CSoundPlayer::PauseBgmStream() {
  if (g_Supervisor.m_Config.bgmMode != 1) return;
  if (CSoundStream* stream = m_pStream.load()) stream->Pause();
}

void CSoundPlayer::ResumeBgmStream() {
  if (g_Supervisor.m_Config.bgmMode != 1) return;
  if (CSoundStream* stream = m_pStream.load()) stream->Resume();
}

// The length is counted at 60 frames a second, so 1.5 s gives 90 frames. The counter and the
// length start equal.
void CSoundPlayer::FadeOutBgm(float seconds) {
  CSoundStream* stream = m_pStream.load();
  if (!stream) return;
  // Frames, truncated toward zero; a negative or absurd length is bounded so
  // the conversion stays defined.
  float frames = seconds * 60.0f;
  // 2147483520 is the largest float below 2^31, so the cast never overflows. A negative length or
  // NaN fails both tests and leaves 0.
  int32_t n = 0;
  if (frames >= 2147483520.0f)
    n = 2147483520;
  else if (frames > 0.0f)
    n = int32_t(frames);
  stream->m_bFading = 1;
  stream->m_nFadeCounter = n;
  stream->m_nFadeLength = n;
}
