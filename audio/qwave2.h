// The sound classes over the platform's sound buffers: the device, a set of
// buffers fed from one wave file, and the looping stream that the music's
// notify thread refills block by block.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/wave_file.h"
#include "platform/sound/audio.h"

class CSoundStream;

// A 3D processing algorithm (accepted and passed on; the mixer has no 3D).
struct Sound3dAlgorithm {
  uint32_t id[4];
};

class CSoundDevice {
 public:
  CSoundDevice();
  ~CSoundDevice();

  platform::SndResult Init(void* pWindow, uint32_t level, uint32_t channels, uint32_t rate,
                           uint32_t bits);
  platform::SndResult SetPrimaryFormat(uint32_t channels, uint32_t rate, uint32_t bits);
  platform::SndResult CreateStream(CSoundStream** ppStream, const char* path, uint32_t flags,
                                   const Sound3dAlgorithm* pAlgorithm, uint32_t notifyCount,
                                   uint32_t blockBytes, platform::Event* pEvent);
  platform::SndResult CreateStreamFromMemory(CSoundStream** ppStream, const uint8_t* data,
                                             uint32_t dataSize, platform::WaveFormat* pFormat,
                                             uint32_t flags, const Sound3dAlgorithm* pAlgorithm,
                                             uint32_t notifyCount, uint32_t blockBytes,
                                             platform::Event* pEvent);

  platform::SoundDevice* m_pDirectSound;

 private:
  platform::SndResult CreateStreamOver(CSoundStream** ppStream, CWaveFile* pWaveFile,
                                       uint32_t flags, uint32_t notifyCount, uint32_t blockBytes,
                                       platform::Event* pEvent);
};

class CSound {
 public:
  // Takes over the buffers and the wave file; fills buffer 0 from the start
  // of the sound and rewinds every buffer.
  CSound(platform::SoundBuffer** apBuffers, uint32_t bufferBytes, uint32_t bufferCount,
         CWaveFile* pWaveFile);
  virtual ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  platform::SndResult FillBufferWithSound(platform::SoundBuffer* pBuffer, int32_t bRepeat);
  platform::SndResult RestoreBuffer(platform::SoundBuffer* pBuffer, int32_t* pbRestored);
  platform::SoundBuffer* PickFreeBuffer();
  platform::SoundBuffer* GetBuffer(uint32_t index);
  platform::SndResult Play(uint32_t priority, uint32_t flags);
  platform::SndResult Stop();
  platform::SndResult Rewind();
  platform::SndResult Pause();
  platform::SndResult Resume();

  platform::SoundBuffer** m_apDSBuffer;
  uint32_t m_dwBufferBytes;
  CWaveFile* m_pWaveFile;
  uint32_t m_dwBufferCount;
  // Fade and the remembered play arguments: main thread only.
  int32_t m_nFadeCounter;
  int32_t m_nFadeLength;
  int32_t m_bFading;
  uint32_t m_dwPlayPriority;
  uint32_t m_dwPlayFlags;
  // Buffer 0 was playing when Pause stopped it; Resume plays only then.
  int32_t m_bPausedWhilePlaying;

 protected:
  // Silence for the format: 0x80 for 8-bit samples, else 0.
  uint8_t SilenceByte() const;
};

class CSoundStream : public CSound {
 public:
  CSoundStream(platform::SoundBuffer* pBuffer, uint32_t bufferBytes, CWaveFile* pWaveFile,
               uint32_t blockBytes);
  ~CSoundStream() override;

  // Notify thread: refills the block after the last one refilled.
  platform::SndResult HandleWaveStreamNotification(int32_t bLoop);
  // Main thread, while the buffer is stopped.
  platform::SndResult Reset();
  // Main thread, once per frame: 1 when the fade ended this frame.
  int32_t FadeStep();
  // Main thread, once per frame: once the refill has met a file it could
  // not read on, one log line naming the file (the music is silent from
  // there).
  void TellReadFailure();

  // Written by the refill (and by Reset before the buffer plays); atomics so
  // the main thread and tests may read them at any time.
  std::atomic<uint32_t> m_dwLastPlayCursor;
  std::atomic<uint32_t> m_dwPlayedBytes;
  uint32_t m_dwBlockBytes;
  std::atomic<uint32_t> m_dwWriteOffset;
  std::atomic<int32_t> m_bSilenceAfterEnd;
  // The refill could not read the file on; every later block is silence.
  std::atomic<int32_t> m_bReadFailed;
  // Main thread: the read failure has been told in the log.
  int32_t m_bReadFailureTold;
};
