// The software mixer behind platform/sound/audio.h, its SDL output, and the thread,
// event and wait helpers.
#include "platform/sound/audio.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace platform {

bool IsPlayablePcmFormat(const WaveFormat& fmt) {
  if (fmt.formatTag != kWaveFormatPcm) return false;
  if (fmt.channels != 1 && fmt.channels != 2) return false;
  if (fmt.bitsPerSample != 8 && fmt.bitsPerSample != 16) return false;
  if (fmt.samplesPerSec == 0 || fmt.samplesPerSec >= 1000000) return false;
  return fmt.blockAlign == fmt.channels * fmt.bitsPerSample / 8;
}

WaveFormat MakePcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  WaveFormat fmt = {};
  fmt.formatTag = kWaveFormatPcm;
  fmt.channels = channels;
  fmt.samplesPerSec = samplesPerSec;
  fmt.bitsPerSample = bitsPerSample;
  fmt.blockAlign = uint16_t(channels * bitsPerSample / 8);
  fmt.avgBytesPerSec = samplesPerSec * fmt.blockAlign;
  fmt.extraSize = 0;
  return fmt;
}

float VolumeToGain(int32_t volume) {
  if (volume <= kVolumeMin) return 0.0f;
  if (volume >= kVolumeMax) return 1.0f;
  return std::pow(10.0f, float(volume) / 2000.0f);
}

// ---------------------------------------------------------------------------
// Mixer state.

namespace {

// Output frames mixed per pass; the SDL callback asks for this many.
constexpr uint32_t kMixChunkFrames = 1024;

std::atomic<SoundOutputMode> g_OutputMode{SoundOutputMode::kSdl};

std::mutex g_MixSourceMutex;
MixSourceFn g_pMixSource = nullptr;
void* g_pMixSourceUser = nullptr;

// The mix clock; under g_MixSourceMutex. Call k falls on frame
// k x qwRateTimesPeriod / 1000 of the time-keeping device, counted from the
// first frame of the first pass after the start.
struct MixClock {
  MixClockFn fn = nullptr;
  void* user = nullptr;
  uint64_t qwRateTimesPeriod = 0;  // kOutputRate x period in ms
  uint64_t qwCalls = 0;            // calls made
  uint64_t qwFrames = 0;           // frames its passes have covered
};
MixClock g_MixClock;
// Set on the output thread while the clock's calls run (the lock is held).
thread_local bool t_bInMixClock = false;

}  // namespace

struct SoundBuffer::Impl {
  SoundDevice::Impl* pDevice = nullptr;  // null once the device is gone
  bool bPrimary = false;
  std::shared_ptr<uint8_t> samples;      // shared with duplicates
  uint8_t* pData = nullptr;
  uint32_t dwBytes = 0;
  uint32_t dwFrames = 0;
  WaveFormat format = {};
  // Source frames per output frame, 32.32 fixed point.
  uint64_t qwStep = 0;
  uint32_t dwWriteLeadFrames = 0;
  // Under the device's mixer lock:
  uint32_t dwPosFrame = 0;
  uint32_t dwPosFraction = 0;
  bool bPlaying = false;
  bool bLooping = false;
  bool bLost = false;
  int32_t nVolume = 0;
  float fGain = 1.0f;
  std::vector<SoundNotifyPosition> notify;
  std::atomic<int32_t> nLocks{0};
};

struct SoundDevice::Impl {
  std::mutex mutex;  // the mixer lock: every buffer's playing state
  std::vector<SoundBuffer*> buffers;
  bool bVirtual = false;
  // Under g_MixSourceMutex: it plays the mix-in source (its passes are
  // heard, or rendered by an owner who listens), and its frames keep time.
  bool bPlaysSource = false;
  bool bKeepsTime = false;
  // Under g_MixSourceMutex: its neighbours among the time keepers.
  Impl* pPrevKeeper = nullptr;
  Impl* pNextKeeper = nullptr;
  SDL_AudioDeviceID sdlDevice = 0;
  std::atomic<uint64_t> qwFramesMixed{0};
  uint32_t dwCoopLevel = 0;
  WaveFormat primaryFormat = {};
  // Scratch of one mix pass, allocated once.
  float afAccum[kMixChunkFrames * 2];
  float afSource[kMixChunkFrames * 2];

  void Mix(int16_t* pOut, uint32_t frames);
  void MixPass(int16_t* pOut, uint32_t frames);
};

namespace {

inline float ReadSample(const uint8_t* p, int bits) {
  if (bits == 8) return float(int(p[0]) - 128) * 256.0f;
  return float(int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8));
}

// Mixes `frames` output frames of one playing buffer into acc and advances
// it; returns the source frames it advanced (for the notifications).
template <int kBits, int kChannels>
uint64_t MixBufferInto(SoundBuffer::Impl& b, float* acc, uint32_t frames) {
  constexpr int kAlign = kBits / 8 * kChannels;
  const uint8_t* data = b.pData;
  const uint32_t n = b.dwFrames;
  const float gain = b.fGain;
  const uint32_t stepInt = uint32_t(b.qwStep >> 32);
  const uint32_t stepFrac = uint32_t(b.qwStep);
  uint32_t pos = b.dwPosFrame;
  uint32_t frac = b.dwPosFraction;
  uint64_t advanced = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    if (gain != 0.0f) {
      const uint8_t* p0 = data + size_t(pos) * kAlign;
      float l = ReadSample(p0, kBits);
      float r = kChannels == 2 ? ReadSample(p0 + kBits / 8, kBits) : l;
      if (frac != 0) {
        uint32_t next = pos + 1;
        if (next >= n) next = b.bLooping ? 0 : pos;
        const uint8_t* p1 = data + size_t(next) * kAlign;
        float l1 = ReadSample(p1, kBits);
        float r1 = kChannels == 2 ? ReadSample(p1 + kBits / 8, kBits) : l1;
        float t = float(frac) * (1.0f / 4294967296.0f);
        l += (l1 - l) * t;
        r += (r1 - r) * t;
      }
      acc[2 * i] += l * gain;
      acc[2 * i + 1] += r * gain;
    }
    uint32_t oldFrac = frac;
    frac += stepFrac;
    uint64_t move = uint64_t(stepInt) + (frac < oldFrac ? 1 : 0);
    advanced += move;
    uint64_t np = uint64_t(pos) + move;
    if (np >= n) {
      if (!b.bLooping) {
        // Played to the end: stopped, the cursor back at the start.
        advanced -= np - n;
        b.bPlaying = false;
        pos = 0;
        frac = 0;
        break;
      }
      np %= n;
    }
    pos = uint32_t(np);
  }
  b.dwPosFrame = pos;
  b.dwPosFraction = frac;
  return advanced;
}

void SignalCrossed(SoundBuffer::Impl& b, uint32_t startByte, uint64_t advancedFrames) {
  if (b.notify.empty() || advancedFrames == 0) return;
  uint64_t dist = advancedFrames * b.format.blockAlign;
  for (const SoundNotifyPosition& np : b.notify) {
    // The byte at np.offset has been played when it lies in [start, start + dist).
    uint64_t rel = (uint64_t(np.offset) + b.dwBytes - startByte) % b.dwBytes;
    if (rel < dist && np.event) np.event->Set();
  }
}

void MixOne(SoundBuffer::Impl& b, float* acc, uint32_t frames) {
  uint32_t startByte = b.dwPosFrame * b.format.blockAlign;
  uint64_t adv;
  int kind = (b.format.bitsPerSample == 16 ? 2 : 0) + (b.format.channels == 2 ? 1 : 0);
  switch (kind) {
    case 0: adv = MixBufferInto<8, 1>(b, acc, frames); break;
    case 1: adv = MixBufferInto<8, 2>(b, acc, frames); break;
    case 2: adv = MixBufferInto<16, 1>(b, acc, frames); break;
    default: adv = MixBufferInto<16, 2>(b, acc, frames); break;
  }
  SignalCrossed(b, startByte, adv);
}

// Under g_MixSourceMutex: the devices that play the mix-in source, and
// those that keep time in the order they came (the last one runs the mix
// clock). Changed only when a device is made, set or released. The keepers
// are a list through the devices themselves, held by two plain pointers:
// nothing here is destroyed at exit, so an output thread still running
// then (a device never released) finds the list as it was.
int g_nSourcePlayers = 0;
SoundDevice::Impl* g_pFirstKeeper = nullptr;
SoundDevice::Impl* g_pLastKeeper = nullptr;

void SetDeviceRoles(SoundDevice::Impl* dev, bool bPlaysSource, bool bKeepsTime) {
  std::lock_guard<std::mutex> lock(g_MixSourceMutex);
  g_nSourcePlayers += int(bPlaysSource) - int(dev->bPlaysSource);
  dev->bPlaysSource = bPlaysSource;
  if (bKeepsTime != dev->bKeepsTime) {
    if (bKeepsTime) {
      dev->pPrevKeeper = g_pLastKeeper;
      dev->pNextKeeper = nullptr;
      (g_pLastKeeper != nullptr ? g_pLastKeeper->pNextKeeper : g_pFirstKeeper) = dev;
      g_pLastKeeper = dev;
    } else {
      (dev->pPrevKeeper != nullptr ? dev->pPrevKeeper->pNextKeeper : g_pFirstKeeper) = dev->pNextKeeper;
      (dev->pNextKeeper != nullptr ? dev->pNextKeeper->pPrevKeeper : g_pLastKeeper) = dev->pPrevKeeper;
      dev->pPrevKeeper = dev->pNextKeeper = nullptr;
    }
    dev->bKeepsTime = bKeepsTime;
  }
}

// With g_MixSourceMutex held, on the time-keeping device: makes the clock's
// calls that fall in this pass of `frames` frames, each once the source has
// been rendered into pSource up to its frame. Returns the frames rendered.
uint32_t RunMixClock(float* pSource, uint32_t frames) {
  uint32_t done = 0;
  t_bInMixClock = true;
  while (g_MixClock.fn != nullptr) {
    const uint64_t due = g_MixClock.qwCalls * g_MixClock.qwRateTimesPeriod / 1000;
    if (due >= g_MixClock.qwFrames + frames) break;
    const uint32_t at = due > g_MixClock.qwFrames ? uint32_t(due - g_MixClock.qwFrames) : 0;
    if (at > done) {
      if (g_pMixSource) g_pMixSource(g_pMixSourceUser, pSource + size_t(done) * 2, at - done);
      done = at;
    }
    ++g_MixClock.qwCalls;
    g_MixClock.fn(g_MixClock.user);
  }
  g_MixClock.qwFrames += frames;
  t_bInMixClock = false;
  return done;
}

void SdlCallback(void* user, Uint8* stream, int len) {
  auto* dev = static_cast<SoundDevice::Impl*>(user);
  dev->Mix(reinterpret_cast<int16_t*>(stream), uint32_t(len) / 4);
}

}  // namespace

void SoundDevice::Impl::Mix(int16_t* pOut, uint32_t frames) {
  while (frames > 0) {
    uint32_t n = std::min(frames, kMixChunkFrames);
    MixPass(pOut, n);
    if (pOut) pOut += size_t(n) * 2;
    frames -= n;
  }
}

void SoundDevice::Impl::MixPass(int16_t* pOut, uint32_t frames) {
  std::fill(afAccum, afAccum + size_t(frames) * 2, 0.0f);
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (SoundBuffer* pb : buffers) {
      SoundBuffer::Impl& b = *pb->m_pImpl;
      if (b.bPlaying && !b.bLost) MixOne(b, afAccum, frames);
    }
    // Counted with the cursors it moved, under the same lock: whoever sees
    // a buffer's cursor past these frames sees them counted too, however
    // long the rest of the pass takes on a busy machine.
    qwFramesMixed.fetch_add(frames, std::memory_order_relaxed);
  }
  {
    std::lock_guard<std::mutex> lock(g_MixSourceMutex);
    const bool bClock = g_MixClock.fn != nullptr && g_pLastKeeper == this;
    if ((g_pMixSource && bPlaysSource) || bClock) {
      std::fill(afSource, afSource + size_t(frames) * 2, 0.0f);
      const uint32_t done = bClock ? RunMixClock(afSource, frames) : 0;
      if (g_pMixSource && bPlaysSource && done < frames) {
        g_pMixSource(g_pMixSourceUser, afSource + size_t(done) * 2, frames - done);
      }
      for (uint32_t i = 0; i < frames * 2; ++i) afAccum[i] += afSource[i] * 32768.0f;
    }
  }
  if (pOut) {
    for (uint32_t i = 0; i < frames * 2; ++i) {
      float v = afAccum[i];
      long s = std::lrintf(std::min(32767.0f, std::max(-32768.0f, v)));
      pOut[i] = int16_t(s);
    }
  }
}

// ---------------------------------------------------------------------------
// SoundDevice.

void SetMixSource(MixSourceFn fn, void* user) {
  std::lock_guard<std::mutex> lock(g_MixSourceMutex);
  g_pMixSource = fn;
  g_pMixSourceUser = fn ? user : nullptr;
}

bool IsMixSourcePlayed() {
  std::lock_guard<std::mutex> lock(g_MixSourceMutex);
  return g_nSourcePlayers > 0;
}

int StartMixClock(uint32_t periodMs, MixClockFn fn, void* user) {
  if (!fn || t_bInMixClock) return -1;
  std::lock_guard<std::mutex> lock(g_MixSourceMutex);
  if (g_MixClock.fn || g_pLastKeeper == nullptr) return -1;
  g_MixClock = MixClock{};
  g_MixClock.fn = fn;
  g_MixClock.user = user;
  g_MixClock.qwRateTimesPeriod = uint64_t(kOutputRate) * std::max<uint32_t>(periodMs, 1);
  return 0;
}

void StopMixClock() {
  if (t_bInMixClock) {
    g_MixClock.fn = nullptr;
    return;
  }
  std::lock_guard<std::mutex> lock(g_MixSourceMutex);
  g_MixClock.fn = nullptr;
  g_MixClock.user = nullptr;
}

void SoundDevice::SetOutputMode(SoundOutputMode mode) { g_OutputMode.store(mode); }
SoundOutputMode SoundDevice::GetOutputMode() { return g_OutputMode.load(); }

SoundDevice::~SoundDevice() { delete m_pImpl; }

SndResult SoundDevice::Create(SoundDevice** ppDevice) {
  if (!ppDevice) return kSndInvalidArg;
  *ppDevice = nullptr;
  SoundOutputMode mode = g_OutputMode.load();
  if (mode == SoundOutputMode::kFail) return kSndNoDevice;
  SoundDevice* dev = new (std::nothrow) SoundDevice();
  if (!dev) return kSndOutOfMemory;
  dev->m_pImpl = new (std::nothrow) Impl();
  if (!dev->m_pImpl) {
    delete dev;
    return kSndOutOfMemory;
  }
  dev->m_pImpl->buffers.reserve(512);
  dev->m_pImpl->primaryFormat = MakePcmFormat(2, kOutputRate, 16);
  if (mode == SoundOutputMode::kVirtual) {
    dev->m_pImpl->bVirtual = true;
    *ppDevice = dev;
    return kSndOk;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    delete dev;
    return kSndNoDevice;
  }
  SDL_AudioSpec want = {};
  SDL_AudioSpec have = {};
  want.freq = int(kOutputRate);
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(kOutputChannels);
  want.samples = uint16_t(kMixChunkFrames);
  want.callback = SdlCallback;
  want.userdata = dev->m_pImpl;
  // No changes allowed: SDL converts our one format to whatever the
  // hardware wants.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete dev;
    return kSndNoDevice;
  }
  dev->m_pImpl->sdlDevice = id;
  const char* driver = SDL_GetCurrentAudioDriver();
  SetDeviceRoles(dev->m_pImpl, true, !(driver && std::strcmp(driver, "dummy") == 0));
  SDL_PauseAudioDevice(id, 0);
  *ppDevice = dev;
  return kSndOk;
}

SndResult SoundDevice::SetCooperativeLevel(void*, uint32_t level) {
  if (level != kCoopNormal && level != kCoopPriority) return kSndInvalidArg;
  m_pImpl->dwCoopLevel = level;
  return kSndOk;
}

SndResult SoundDevice::CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** ppBuffer) {
  if (!ppBuffer) return kSndInvalidArg;
  *ppBuffer = nullptr;
  if (desc.flags & kBufPrimary) {
    if (desc.bufferBytes != 0 || desc.format) return kSndInvalidArg;
  } else {
    if (!desc.format) return kSndInvalidArg;
    if (!IsPlayablePcmFormat(*desc.format)) return kSndBadFormat;
    if (desc.bufferBytes < kMinBufferBytes || desc.bufferBytes > kMaxBufferBytes ||
        desc.bufferBytes < desc.format->blockAlign)
      return kSndInvalidArg;
  }
  SoundBuffer* pb = new (std::nothrow) SoundBuffer();
  if (!pb) return kSndOutOfMemory;
  pb->m_pImpl = new (std::nothrow) SoundBuffer::Impl();
  if (!pb->m_pImpl) {
    delete pb;
    return kSndOutOfMemory;
  }
  SoundBuffer::Impl& b = *pb->m_pImpl;
  b.pDevice = m_pImpl;
  if (desc.flags & kBufPrimary) {
    b.bPrimary = true;
    b.format = m_pImpl->primaryFormat;
    *ppBuffer = pb;
    return kSndOk;
  }
  uint8_t* mem = new (std::nothrow) uint8_t[desc.bufferBytes];
  if (!mem) {
    delete pb;
    return kSndOutOfMemory;
  }
  std::memset(mem, desc.format->bitsPerSample == 8 ? 0x80 : 0, desc.bufferBytes);
  b.samples.reset(mem, std::default_delete<uint8_t[]>());
  b.pData = mem;
  b.dwBytes = desc.bufferBytes;
  b.format = *desc.format;
  b.format.extraSize = 0;
  b.dwFrames = desc.bufferBytes / b.format.blockAlign;
  b.qwStep = (uint64_t(b.format.samplesPerSec) << 32) / kOutputRate;
  b.dwWriteLeadFrames = std::min((b.format.samplesPerSec + 99) / 100, b.dwFrames - 1);
  {
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    m_pImpl->buffers.push_back(pb);
  }
  *ppBuffer = pb;
  return kSndOk;
}

SndResult SoundDevice::DuplicateSoundBuffer(SoundBuffer* pSource, SoundBuffer** ppDuplicate) {
  if (!ppDuplicate) return kSndInvalidArg;
  *ppDuplicate = nullptr;
  if (!pSource || pSource->m_pImpl->bPrimary || pSource->m_pImpl->pDevice != m_pImpl)
    return kSndInvalidArg;
  SoundBuffer* pb = new (std::nothrow) SoundBuffer();
  if (!pb) return kSndOutOfMemory;
  pb->m_pImpl = new (std::nothrow) SoundBuffer::Impl();
  if (!pb->m_pImpl) {
    delete pb;
    return kSndOutOfMemory;
  }
  const SoundBuffer::Impl& s = *pSource->m_pImpl;
  SoundBuffer::Impl& b = *pb->m_pImpl;
  b.pDevice = m_pImpl;
  b.samples = s.samples;
  b.pData = s.pData;
  b.dwBytes = s.dwBytes;
  b.dwFrames = s.dwFrames;
  b.format = s.format;
  b.qwStep = s.qwStep;
  b.dwWriteLeadFrames = s.dwWriteLeadFrames;
  {
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    b.nVolume = s.nVolume;
    b.fGain = s.fGain;
    m_pImpl->buffers.push_back(pb);
  }
  *ppDuplicate = pb;
  return kSndOk;
}

uint32_t SoundDevice::MixFrames(int16_t* out, uint32_t frames) {
  if (!m_pImpl->bVirtual) return 0;
  m_pImpl->Mix(out, frames);
  return frames;
}

void SoundDevice::SetKeepsTime(bool bKeepsTime) {
  if (m_pImpl->bVirtual) SetDeviceRoles(m_pImpl, bKeepsTime, bKeepsTime);
}

uint64_t SoundDevice::GetFramesMixed() const { return m_pImpl->qwFramesMixed.load(); }
bool SoundDevice::IsVirtual() const { return m_pImpl->bVirtual; }

uint32_t SoundDevice::GetBufferCount() const {
  std::lock_guard<std::mutex> lock(m_pImpl->mutex);
  return uint32_t(m_pImpl->buffers.size());
}

void SoundDevice::Release() {
  if (m_pImpl->sdlDevice) {
    // Returns after the last callback has finished.
    SDL_CloseAudioDevice(m_pImpl->sdlDevice);
    m_pImpl->sdlDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SetDeviceRoles(m_pImpl, false, false);
  {
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    for (SoundBuffer* pb : m_pImpl->buffers) {
      pb->m_pImpl->bPlaying = false;
      pb->m_pImpl->pDevice = nullptr;
    }
    m_pImpl->buffers.clear();
  }
  delete this;
}

// ---------------------------------------------------------------------------
// SoundBuffer. Every state change takes the mixer lock of the device; a
// buffer whose device is gone keeps its samples and answers from its own
// fields.

namespace {

struct BufferLock {
  explicit BufferLock(SoundBuffer::Impl& b) : m_pMutex(b.pDevice ? &b.pDevice->mutex : nullptr) {
    if (m_pMutex) m_pMutex->lock();
  }
  ~BufferLock() {
    if (m_pMutex) m_pMutex->unlock();
  }
  std::mutex* m_pMutex;
};

}  // namespace

SoundBuffer::~SoundBuffer() { delete m_pImpl; }

SndResult SoundBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
  Impl& b = *m_pImpl;
  if (b.bPrimary) return kSndOk;
  BufferLock lock(b);
  if (b.bLost) return kSndBufferLost;
  if (!b.pDevice) return kSndNotInitialized;
  b.bLooping = (flags & kPlayLooping) != 0;
  b.bPlaying = true;
  return kSndOk;
}

SndResult SoundBuffer::Stop() {
  Impl& b = *m_pImpl;
  BufferLock lock(b);
  b.bPlaying = false;
  return kSndOk;
}

SndResult SoundBuffer::SetCurrentPosition(uint32_t offset) {
  Impl& b = *m_pImpl;
  if (b.bPrimary) return kSndFail;
  if (offset >= b.dwBytes) return kSndInvalidArg;
  BufferLock lock(b);
  if (b.bLost) return kSndBufferLost;
  b.dwPosFrame = std::min(offset / b.format.blockAlign, b.dwFrames - 1);
  b.dwPosFraction = 0;
  return kSndOk;
}

SndResult SoundBuffer::GetCurrentPosition(uint32_t* pPlay, uint32_t* pWrite) {
  Impl& b = *m_pImpl;
  if (b.bPrimary) return kSndFail;
  BufferLock lock(b);
  uint32_t play = b.dwPosFrame * b.format.blockAlign;
  uint32_t write = play;
  if (b.bPlaying) write = ((b.dwPosFrame + b.dwWriteLeadFrames) % b.dwFrames) * b.format.blockAlign;
  if (pPlay) *pPlay = play;
  if (pWrite) *pWrite = write;
  return kSndOk;
}

SndResult SoundBuffer::GetStatus(uint32_t* pStatus) {
  if (!pStatus) return kSndInvalidArg;
  Impl& b = *m_pImpl;
  BufferLock lock(b);
  uint32_t s = 0;
  if (b.bPlaying) s |= kStatusPlaying | (b.bLooping ? kStatusLooping : 0);
  if (b.bLost) s |= kStatusBufferLost;
  *pStatus = s;
  return kSndOk;
}

SndResult SoundBuffer::SetVolume(int32_t volume) {
  if (volume < kVolumeMin || volume > kVolumeMax) return kSndInvalidArg;
  Impl& b = *m_pImpl;
  float gain = VolumeToGain(volume);
  BufferLock lock(b);
  b.nVolume = volume;
  b.fGain = gain;
  return kSndOk;
}

SndResult SoundBuffer::GetVolume(int32_t* pVolume) {
  if (!pVolume) return kSndInvalidArg;
  Impl& b = *m_pImpl;
  BufferLock lock(b);
  *pVolume = b.nVolume;
  return kSndOk;
}

SndResult SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** ppPart1, uint32_t* pBytes1,
                            void** ppPart2, uint32_t* pBytes2, uint32_t flags) {
  Impl& b = *m_pImpl;
  if (!ppPart1 || !pBytes1) return kSndInvalidArg;
  *ppPart1 = nullptr;
  *pBytes1 = 0;
  if (ppPart2) *ppPart2 = nullptr;
  if (pBytes2) *pBytes2 = 0;
  if (b.bPrimary) return kSndFail;
  {
    BufferLock lock(b);
    if (b.bLost) return kSndBufferLost;
    if (flags & kLockFromWriteCursor) {
      uint32_t frame = b.dwPosFrame;
      if (b.bPlaying) frame = (frame + b.dwWriteLeadFrames) % b.dwFrames;
      offset = frame * b.format.blockAlign;
    }
  }
  if (flags & kLockEntireBuffer) {
    offset = 0;
    bytes = b.dwBytes;
  }
  if (offset >= b.dwBytes || bytes == 0 || bytes > b.dwBytes) return kSndInvalidArg;
  uint32_t first = std::min(bytes, b.dwBytes - offset);
  uint32_t second = bytes - first;
  if (second > 0 && (!ppPart2 || !pBytes2)) return kSndInvalidArg;
  *ppPart1 = b.pData + offset;
  *pBytes1 = first;
  if (second > 0) {
    *ppPart2 = b.pData;
    *pBytes2 = second;
  }
  b.nLocks.fetch_add(1);
  return kSndOk;
}

SndResult SoundBuffer::Unlock(void* pPart1, uint32_t bytes1, void* pPart2, uint32_t bytes2) {
  Impl& b = *m_pImpl;
  auto inside = [&](void* p, uint32_t n) {
    if (!p) return n == 0;
    uint8_t* q = static_cast<uint8_t*>(p);
    return q >= b.pData && q <= b.pData + b.dwBytes && n <= size_t(b.pData + b.dwBytes - q);
  };
  if (!pPart1 || !inside(pPart1, bytes1) || !inside(pPart2, bytes2)) return kSndInvalidArg;
  int32_t n = b.nLocks.load();
  while (n > 0 && !b.nLocks.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? kSndOk : kSndFail;
}

SndResult SoundBuffer::Restore() {
  Impl& b = *m_pImpl;
  BufferLock lock(b);
  b.bLost = false;
  return kSndOk;
}

SndResult SoundBuffer::SetNotificationPositions(uint32_t count, const SoundNotifyPosition* positions) {
  Impl& b = *m_pImpl;
  if (b.bPrimary) return kSndFail;
  if (count > 0 && !positions) return kSndInvalidArg;
  if (count > 4096) return kSndInvalidArg;
  for (uint32_t i = 0; i < count; ++i) {
    if (positions[i].offset >= b.dwBytes || !positions[i].event) return kSndInvalidArg;
  }
  std::vector<SoundNotifyPosition> copy(positions, positions + count);
  BufferLock lock(b);
  if (b.bPlaying) return kSndFail;
  b.notify.swap(copy);
  return kSndOk;
}

SndResult SoundBuffer::SetFormat(const WaveFormat* format) {
  Impl& b = *m_pImpl;
  if (!b.bPrimary) return kSndFail;
  if (!format) return kSndInvalidArg;
  if (!IsPlayablePcmFormat(*format)) return kSndBadFormat;
  BufferLock lock(b);
  b.format = *format;
  if (b.pDevice) b.pDevice->primaryFormat = *format;
  return kSndOk;
}

SndResult SoundBuffer::GetFormat(WaveFormat* format) {
  if (!format) return kSndInvalidArg;
  *format = m_pImpl->format;
  return kSndOk;
}

uint32_t SoundBuffer::GetBufferBytes() const { return m_pImpl->dwBytes; }

void SoundBuffer::Release() {
  Impl& b = *m_pImpl;
  if (b.pDevice) {
    std::lock_guard<std::mutex> lock(b.pDevice->mutex);
    auto& v = b.pDevice->buffers;
    auto it = std::find(v.begin(), v.end(), this);
    if (it != v.end()) v.erase(it);
  }
  delete this;
}

int32_t SoundBuffer::GetLockCount() const { return m_pImpl->nLocks.load(); }

void SoundBuffer::SimulateLoss() {
  Impl& b = *m_pImpl;
  if (b.bPrimary) return;
  BufferLock lock(b);
  b.bLost = true;
  b.bPlaying = false;
}

// ---------------------------------------------------------------------------
// Events and threads. One lock and one condition variable serve every event
// and every thread queue: waits can then cover an event and a queue at once,
// and there are only a handful of waiters in the program.

struct Thread::Impl {
  uint32_t dwId = 0;
  ThreadProc proc = nullptr;
  void* arg = nullptr;
  pthread_t handle{};
  bool bFinished = false;
  bool bJoined = false;
  bool bDetached = false;
  uint32_t dwMessages = 0;
  bool bQuitPending = false;
};

namespace {

using ThreadState = Thread::Impl;

// The condition variable and the list of threads are made once and never
// destroyed, as the time keepers are not: a thread still running at exit
// (a notify thread whose device was never released) may still wait on the
// one and take itself off the other after the program's destructors ran.
// The mutex's destructor does nothing.
std::mutex g_SyncMutex;
std::condition_variable& g_SyncCv = *new std::condition_variable;

std::vector<ThreadState*>& g_Threads = *new std::vector<ThreadState*>;  // threads with a queue; under g_SyncMutex
uint32_t g_dwNextThreadId = 1;
thread_local ThreadState* t_pSelf = nullptr;

// Waits on the shared condition variable until pred() or the timeout.
template <class Pred>
bool WaitSync(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Pred pred) {
  if (timeoutMs == kWaitInfinite) {
    g_SyncCv.wait(lock, pred);
    return true;
  }
  return g_SyncCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

void* ThreadMain(void* p) {
  ThreadState* st = static_cast<ThreadState*>(p);
  t_pSelf = st;
  st->proc(st->arg);
  t_pSelf = nullptr;
  std::lock_guard<std::mutex> lock(g_SyncMutex);
  auto it = std::find(g_Threads.begin(), g_Threads.end(), st);
  if (it != g_Threads.end()) g_Threads.erase(it);
  st->bFinished = true;
  bool detached = st->bDetached;
  g_SyncCv.notify_all();
  if (detached) delete st;
  return nullptr;
}

}  // namespace

struct Event::Impl {
  bool bManual = false;
  bool bSet = false;
  int32_t nWaiters = 0;
};

Event::~Event() { delete m_pImpl; }

Event* Event::Create(bool bManualReset, bool bInitiallySet) {
  Event* e = new (std::nothrow) Event();
  if (!e) return nullptr;
  e->m_pImpl = new (std::nothrow) Impl();
  if (!e->m_pImpl) {
    delete e;
    return nullptr;
  }
  e->m_pImpl->bManual = bManualReset;
  e->m_pImpl->bSet = bInitiallySet;
  return e;
}

void Event::Set() {
  std::lock_guard<std::mutex> lock(g_SyncMutex);
  m_pImpl->bSet = true;
  g_SyncCv.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(g_SyncMutex);
  m_pImpl->bSet = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(g_SyncMutex);
  Impl& e = *m_pImpl;
  ++e.nWaiters;
  g_SyncCv.notify_all();
  bool got = WaitSync(lock, timeoutMs, [&] { return e.bSet; });
  --e.nWaiters;
  if (got && !e.bManual) e.bSet = false;
  return got;
}

bool Event::WaitForIdleWaiter(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(g_SyncMutex);
  Impl& e = *m_pImpl;
  return WaitSync(lock, timeoutMs, [&] { return !e.bSet && e.nWaiters > 0; });
}

void Event::Destroy() { delete this; }

Thread::~Thread() {}

uint32_t Thread::GetId() const { return m_pImpl->dwId; }

Thread* StartThread(ThreadProc proc, void* arg, uint32_t* pThreadId) {
  if (!proc) return nullptr;
  ThreadState* st = new (std::nothrow) ThreadState();
  Thread* t = new (std::nothrow) Thread();
  if (!st || !t) {
    delete st;
    delete t;
    return nullptr;
  }
  st->proc = proc;
  st->arg = arg;
  {
    // Registered before it runs, so a quit posted at once is not lost.
    std::lock_guard<std::mutex> lock(g_SyncMutex);
    st->dwId = g_dwNextThreadId++;
    if (g_dwNextThreadId == 0) g_dwNextThreadId = 1;
    g_Threads.push_back(st);
  }
  if (pthread_create(&st->handle, nullptr, ThreadMain, st) != 0) {
    std::lock_guard<std::mutex> lock(g_SyncMutex);
    g_Threads.erase(std::find(g_Threads.begin(), g_Threads.end(), st));
    delete st;
    delete t;
    return nullptr;
  }
  t->m_pImpl = st;
  if (pThreadId) *pThreadId = st->dwId;
  return t;
}

bool Thread::Join(uint32_t timeoutMs) {
  ThreadState* st = m_pImpl;
  std::unique_lock<std::mutex> lock(g_SyncMutex);
  if (!WaitSync(lock, timeoutMs, [&] { return st->bFinished; })) return false;
  bool join = !st->bJoined;
  st->bJoined = true;
  lock.unlock();
  if (join) pthread_join(st->handle, nullptr);
  return true;
}

void Thread::Close() {
  ThreadState* st = m_pImpl;
  std::unique_lock<std::mutex> lock(g_SyncMutex);
  if (st->bFinished) {
    bool join = !st->bJoined;
    st->bJoined = true;
    lock.unlock();
    if (join) pthread_join(st->handle, nullptr);
    delete st;
  } else {
    // Still running: it frees its own state when it ends.
    st->bDetached = true;
    pthread_detach(st->handle);
  }
  delete this;
}

bool PostQuitToThread(uint32_t threadId) {
  std::lock_guard<std::mutex> lock(g_SyncMutex);
  for (ThreadState* st : g_Threads) {
    if (st->dwId == threadId) {
      ++st->dwMessages;
      st->bQuitPending = true;
      g_SyncCv.notify_all();
      return true;
    }
  }
  return false;
}

WaitResult WaitForEventOrMessage(Event* event, uint32_t timeoutMs) {
  ThreadState* self = t_pSelf;
  if (!event && !self) return WaitResult::kFailed;
  std::unique_lock<std::mutex> lock(g_SyncMutex);
  Event::Impl* e = event ? event->m_pImpl : nullptr;
  if (e) {
    ++e->nWaiters;
    g_SyncCv.notify_all();
  }
  bool got = WaitSync(lock, timeoutMs,
                      [&] { return (e && e->bSet) || (self && self->dwMessages > 0); });
  if (e) --e->nWaiters;
  if (!got) return WaitResult::kTimeout;
  if (e && e->bSet) {
    if (!e->bManual) e->bSet = false;
    return WaitResult::kEvent;
  }
  return WaitResult::kMessage;
}

bool TakeThreadMessages() {
  ThreadState* self = t_pSelf;
  if (!self) return false;
  std::lock_guard<std::mutex> lock(g_SyncMutex);
  bool quit = self->bQuitPending;
  self->dwMessages = 0;
  self->bQuitPending = false;
  return quit;
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
