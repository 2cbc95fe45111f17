// The sound output of the program: one stereo 16-bit 44,100 Hz output and a
// software mixer that plays any number of secondary sound buffers into it,
// plus the small set of thread, event and wait helpers the music streaming
// needs. Above this header nothing knows about SDL.
//
// Buffers hold PCM samples of their own format (8-bit unsigned or 16-bit
// signed, mono or stereo, any rate); the mixer converts and resamples them
// to the output. Positions are byte offsets into a buffer; volumes are in
// hundredths of a decibel (0 full, -10000 silent; gain = 10^(v/2000)).
//
// Threads: every SoundDevice and SoundBuffer operation may be called from
// any thread. Buffer state (status, cursors, volume, notifications) lives
// under the device's mixer lock, which the output callback also takes.
// Lock() hands out pointers straight into the samples without holding the
// mixer lock; a writer must keep to bytes the mixer is not reading (behind
// the play cursor or past the write cursor), which is what a streaming
// refill does.
//
// Results: 0 (kSndOk) and 1 (kSndFalse) are success, negative values
// failure, the code style the sound classes above pass through.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

using SndResult = int32_t;
constexpr SndResult kSndOk = 0;
constexpr SndResult kSndFalse = 1;
constexpr SndResult kSndFail = -1;
constexpr SndResult kSndInvalidArg = -2;
constexpr SndResult kSndOutOfMemory = -3;
constexpr SndResult kSndNotInitialized = -4;  // an object or buffer is missing
constexpr SndResult kSndUnexpected = -5;
constexpr SndResult kSndBufferLost = -6;      // the buffer must be restored first
constexpr SndResult kSndBadFormat = -7;       // not a format the mixer plays
constexpr SndResult kSndNoDevice = -8;        // no audio output could be opened

inline bool SndSucceeded(SndResult r) { return r >= 0; }
inline bool SndFailed(SndResult r) { return r < 0; }

constexpr uint16_t kWaveFormatPcm = 1;

// The wave-format record of a RIFF "fmt " chunk: its first 16 bytes plus the
// size of the extra bytes that follow it in formats other than PCM.
struct WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

// A format the mixer can play: PCM, 8 or 16 bits, 1 or 2 channels, a rate
// above 0 and below 1,000,000, block alignment = channels x bits / 8.
bool IsPlayablePcmFormat(const WaveFormat& fmt);
// The PCM record for the given shape (block alignment and byte rate derived).
WaveFormat MakePcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);

// The one output format.
constexpr uint32_t kOutputRate = 44100;
constexpr uint32_t kOutputChannels = 2;

// Buffer creation flags. Only kBufPrimary changes behaviour; the others are
// accepted so callers can state what they use (every buffer of this mixer
// has volume, position and notification control and plays without focus).
constexpr uint32_t kBufPrimary = 0x0001;
constexpr uint32_t kBufCtrlVolume = 0x0080;
constexpr uint32_t kBufCtrlPositionNotify = 0x0100;
constexpr uint32_t kBufGetCurrentPosition2 = 0x10000;
constexpr uint32_t kBufGlobalFocus = 0x8000;
constexpr uint32_t kBufLocSoftware = 0x0008;

// Play flags.
constexpr uint32_t kPlayLooping = 0x0001;

// Status bits.
constexpr uint32_t kStatusPlaying = 0x0001;
constexpr uint32_t kStatusBufferLost = 0x0002;
constexpr uint32_t kStatusLooping = 0x0004;

// Lock flags.
constexpr uint32_t kLockFromWriteCursor = 0x0001;
constexpr uint32_t kLockEntireBuffer = 0x0002;

// Cooperative levels (accepted and remembered; the mixer is always shared).
constexpr uint32_t kCoopNormal = 1;
constexpr uint32_t kCoopPriority = 2;

constexpr int32_t kVolumeMax = 0;
constexpr int32_t kVolumeMin = -10000;

// Smallest and largest secondary buffer.
constexpr uint32_t kMinBufferBytes = 4;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;

// Gain of a volume in hundredths of a decibel; kVolumeMin and below are 0.
float VolumeToGain(int32_t volume);

class Event;
class SoundDevice;

struct SoundBufferDesc {
  uint32_t flags;             // kBuf* bits
  uint32_t bufferBytes;       // 0 for the primary buffer
  const WaveFormat* format;   // null for the primary buffer
};

// A notification position: `event` is signalled each time the play cursor
// moves past byte `offset` of the buffer. The event must outlive the buffer's
// playing: stop the buffer (or release it) before destroying the event.
struct SoundNotifyPosition {
  uint32_t offset;
  Event* event;
};

// One secondary buffer (or the primary buffer, which only takes a format).
// Created by SoundDevice; ended by Release(). A duplicate shares the samples
// of its source but has its own position, status, volume and notifications.
class SoundBuffer {
 public:
  SndResult Play(uint32_t reserved, uint32_t priority, uint32_t flags);
  SndResult Stop();
  SndResult SetCurrentPosition(uint32_t offset);
  // Play cursor: the next byte the mixer reads; write cursor: the first byte
  // that is safe to write, 10 ms of samples ahead of the play cursor.
  SndResult GetCurrentPosition(uint32_t* pPlayCursor, uint32_t* pWriteCursor);
  SndResult GetStatus(uint32_t* pStatus);
  SndResult SetVolume(int32_t volume);
  SndResult GetVolume(int32_t* pVolume);
  // bytes == 0 with kLockEntireBuffer locks the whole buffer. A region that
  // passes the end of the buffer comes back as two parts; the second is null
  // with size 0 otherwise.
  SndResult Lock(uint32_t offset, uint32_t bytes, void** ppPart1, uint32_t* pBytes1,
                 void** ppPart2, uint32_t* pBytes2, uint32_t flags);
  SndResult Unlock(void* pPart1, uint32_t bytes1, void* pPart2, uint32_t bytes2);
  SndResult Restore();
  // Replaces the notification positions; only while the buffer is stopped.
  SndResult SetNotificationPositions(uint32_t count, const SoundNotifyPosition* positions);
  // Primary buffer only: the format asked of the output.
  SndResult SetFormat(const WaveFormat* format);
  SndResult GetFormat(WaveFormat* format);
  uint32_t GetBufferBytes() const;
  // Ends the buffer: it stops, leaves the mix and is freed.
  void Release();

  // For tests: locks currently outstanding, and a simulated loss (the
  // buffer stops and reports kStatusBufferLost until Restore()).
  int32_t GetLockCount() const;
  void SimulateLoss();

  struct Impl;
  Impl* m_pImpl;

 private:
  friend class SoundDevice;
  SoundBuffer() : m_pImpl(nullptr) {}
  ~SoundBuffer();
};

// The mix-in hook: a source that adds its own output to the mix (the MIDI
// synthesiser). Called on the output thread (or by MixFrames) with `frames`
// interleaved stereo frames of zeros at kOutputRate, which it fills with
// samples of full scale +-1.0; the mixer adds them after the buffers. It
// must not call back into the sound device.
using MixSourceFn = void (*)(void* user, float* stereo, uint32_t frames);

// Installs (or with fn == nullptr removes) the one mix-in source; it plays
// in whichever device is open and plays it: an SDL device, or a virtual
// device that keeps time (SoundDevice::SetKeepsTime); without one it is not
// called. Returns only when no call of a previous source is running any more.
void SetMixSource(MixSourceFn fn, void* user);
// Whether an open device plays the mix-in source. What is sent to a source
// that nothing plays would only pile up.
bool IsMixSourcePlayed();

// The mix clock: fn(user) once every periodMs of output frames, on the
// output thread inside the mix pass, the mix-in source rendered up to the
// frame of that call first. Whatever a call hands the source therefore
// sounds from that frame on (to the source's own block), however large the
// pass, however late the output thread runs. The clock runs on the frames of
// the device that keeps time (the last one opened): an SDL device but for
// SDL's dummy driver, whose loose sleeps play into nothing, or a virtual
// device set to keep time. Its first call comes at the first frame of the
// next pass. Like the source, a call must not call back into the sound
// device. 0, or -1 when no device keeps time or a clock runs already.
using MixClockFn = void (*)(void* user);
int StartMixClock(uint32_t periodMs, MixClockFn fn, void* user);
// Ends the clock; returns only when no call of it runs any more. From inside
// a call it only ends the clock.
void StopMixClock();

enum class SoundOutputMode {
  kSdl,      // an SDL audio device (real, or SDL's dummy or disk driver)
  kVirtual,  // no device: the mix advances only through MixFrames (tests)
  kFail,     // every creation fails, as on a machine without sound hardware
};

class SoundDevice {
 public:
  // How Create opens its output; process-wide, for tests. Default kSdl.
  static void SetOutputMode(SoundOutputMode mode);
  static SoundOutputMode GetOutputMode();

  // Opens the output. kSndNoDevice when no audio device can be opened.
  static SndResult Create(SoundDevice** ppDevice);

  SndResult SetCooperativeLevel(void* pOwnerWindow, uint32_t level);
  SndResult CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** ppBuffer);
  SndResult DuplicateSoundBuffer(SoundBuffer* pSource, SoundBuffer** ppDuplicate);

  // Virtual clock: mixes `frames` output frames into `out` (interleaved
  // stereo, may be null) advancing every playing buffer, and signals the
  // notifications crossed. Only in kVirtual mode; returns frames mixed.
  uint32_t MixFrames(int16_t* out, uint32_t frames);
  // Virtual devices only, off when created: the owner mixes this device as
  // an output would play it (a test that listens to what it renders), so its
  // frames keep time for the mix clock and it plays the mix-in source. A
  // virtual device mixed into nothing (the game harness) keeps it off.
  void SetKeepsTime(bool bKeepsTime);
  // Output frames mixed since creation (both modes).
  uint64_t GetFramesMixed() const;
  bool IsVirtual() const;
  // Buffers alive on this device (the primary buffer excluded); for tests.
  uint32_t GetBufferCount() const;

  // Closes the output. Every buffer must have been released first; buffers
  // still alive are stopped and leave the mix.
  void Release();

  struct Impl;
  Impl* m_pImpl;

 private:
  SoundDevice() : m_pImpl(nullptr) {}
  ~SoundDevice();
};

// ---------------------------------------------------------------------------
// Threads, events and waits.

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// An event object: auto-reset (one wait consumes the signal, several Set()
// before a wait count once) or manual-reset.
class Event {
 public:
  static Event* Create(bool bManualReset, bool bInitiallySet);
  void Set();
  void Reset();
  // true when the event was (or became) signalled within the timeout.
  bool Wait(uint32_t timeoutMs);
  // For tests: true once the event is not signalled and some thread is
  // blocked waiting on it (the last signal has been handled), within the
  // timeout.
  bool WaitForIdleWaiter(uint32_t timeoutMs);
  // Frees the event. No thread may still wait on it.
  void Destroy();

  struct Impl;
  Impl* m_pImpl;

 private:
  Event() : m_pImpl(nullptr) {}
  ~Event();
};

// A thread started by StartThread has a message queue; the only message is
// the quit message.
using ThreadProc = uint32_t (*)(void* arg);

class Thread {
 public:
  uint32_t GetId() const;
  // true once the thread has ended, waiting up to timeoutMs.
  bool Join(uint32_t timeoutMs);
  // Frees the handle. A thread that still runs goes on detached.
  void Close();

  struct Impl;
  Impl* m_pImpl;

 private:
  friend Thread* StartThread(ThreadProc proc, void* arg, uint32_t* pThreadId);
  Thread() : m_pImpl(nullptr) {}
  ~Thread();
};

// Starts proc(arg) at once on a new thread; null on failure.
Thread* StartThread(ThreadProc proc, void* arg, uint32_t* pThreadId);
// Posts the quit message to the thread with that id; false when no such
// thread (still) has a queue.
bool PostQuitToThread(uint32_t threadId);

enum class WaitResult { kEvent, kMessage, kTimeout, kFailed };
// On a thread started by StartThread: waits until `event` (may be null) is
// signalled or a message is in the calling thread's queue. A signalled event
// wins over a message and is consumed (auto-reset).
WaitResult WaitForEventOrMessage(Event* event, uint32_t timeoutMs);
// Removes every pending message of the calling thread; true when the quit
// message was among them.
bool TakeThreadMessages();

// Sleeps the calling thread.
void SleepMs(uint32_t ms);

}  // namespace platform
