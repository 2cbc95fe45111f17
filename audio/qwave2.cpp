// The sound device wrapper, CSound and the streaming CSoundStream.
#include "audio/qwave2.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"

using platform::SndResult;
using platform::SoundBuffer;

namespace {

// Every buffer of a stream: notifications, volume, positions and software mixing.
constexpr uint32_t kStreamBufferFlags = platform::kBufCtrlPositionNotify | platform::kBufGlobalFocus |
                                        platform::kBufGetCurrentPosition2 |
                                        platform::kBufCtrlVolume | platform::kBufLocSoftware;

}  // namespace

// ---------------------------------------------------------------------------
// CSoundDevice

CSoundDevice::CSoundDevice() : m_pDirectSound(nullptr) {}

// Releases the device once; Init does the same before creating a new one, so the object holds only
// the latest device.
CSoundDevice::~CSoundDevice() {
  if (m_pDirectSound) {
    m_pDirectSound->Release();
    m_pDirectSound = nullptr;
  }
}

// Creates the device and sets its cooperative level for the window; a failure in either returns
// its code. The primary format is only requested.
SndResult CSoundDevice::Init(void* pWindow, uint32_t level, uint32_t channels, uint32_t rate,
                             uint32_t bits) {
  if (m_pDirectSound) {
    m_pDirectSound->Release();
    m_pDirectSound = nullptr;
  }
  SndResult hr = platform::SoundDevice::Create(&m_pDirectSound);
  if (platform::SndFailed(hr)) return hr;
  hr = m_pDirectSound->SetCooperativeLevel(pWindow, level);
  if (platform::SndFailed(hr)) return hr;
  // The output runs in its own format whatever the primary buffer says, so
  // a refused primary format does not fail the device.
  SetPrimaryFormat(channels, rate, bits);
  return platform::kSndOk;
}

// The primary buffer is created only to set its format and is released at once; without a device
// this returns kSndNotInitialized.
SndResult CSoundDevice::SetPrimaryFormat(uint32_t channels, uint32_t rate, uint32_t bits) {
  if (!m_pDirectSound) return platform::kSndNotInitialized;
  platform::SoundBufferDesc desc = {platform::kBufPrimary, 0, nullptr};
  SoundBuffer* primary = nullptr;
  SndResult hr = m_pDirectSound->CreateSoundBuffer(desc, &primary);
  if (platform::SndFailed(hr)) return hr;
  platform::WaveFormat fmt = platform::MakePcmFormat(uint16_t(channels), rate, uint16_t(bits));
  hr = primary->SetFormat(&fmt);
  primary->Release();
  return platform::SndFailed(hr) ? hr : platform::kSndOk;
}

// On any failure *ppStream stays null and the wave reader is deleted; on success the stream owns
// it. The 3D algorithm argument is not used.
SndResult CSoundDevice::CreateStream(CSoundStream** ppStream, const char* path, uint32_t flags,
                                     const Sound3dAlgorithm*, uint32_t notifyCount,
                                     uint32_t blockBytes, platform::Event* pEvent) {
  if (!m_pDirectSound) return platform::kSndNotInitialized;
  if (!ppStream) return platform::kSndInvalidArg;
  *ppStream = nullptr;
  CWaveFile* wave = new (std::nothrow) CWaveFile();
  if (!wave) return platform::kSndOutOfMemory;
  // A file that does not open has no format to make a buffer of.
  if (platform::SndFailed(wave->Open(path, kWaveOpenRead)) || !wave->m_pFormat) {
    delete wave;
    return platform::kSndFail;
  }
  return CreateStreamOver(ppStream, wave, flags, notifyCount, blockBytes, pEvent);
}

// Wraps the memory image in a wave reader through OpenMemory and builds the stream the same way;
// null data or format fail before anything is allocated.
SndResult CSoundDevice::CreateStreamFromMemory(CSoundStream** ppStream, const uint8_t* data,
                                               uint32_t dataSize, platform::WaveFormat* pFormat,
                                               uint32_t flags, const Sound3dAlgorithm*,
                                               uint32_t notifyCount, uint32_t blockBytes,
                                               platform::Event* pEvent) {
  if (!m_pDirectSound) return platform::kSndNotInitialized;
  if (!ppStream) return platform::kSndInvalidArg;
  *ppStream = nullptr;
  if (!pFormat || !data) return platform::kSndFail;
  CWaveFile* wave = new (std::nothrow) CWaveFile();
  if (!wave) return platform::kSndOutOfMemory;
  wave->OpenMemory(data, dataSize, pFormat);
  return CreateStreamOver(ppStream, wave, flags, notifyCount, blockBytes, pEvent);
}

SndResult CSoundDevice::CreateStreamOver(CSoundStream** ppStream, CWaveFile* wave, uint32_t flags,
                                         uint32_t notifyCount, uint32_t blockBytes,
                                         platform::Event* pEvent) {
  // The total is computed in 64 bits so a large count times block size cannot wrap below
  // kMaxBufferBytes; 4 blocks of 4096 bytes make a 16384-byte buffer.
  uint64_t total = uint64_t(notifyCount) * blockBytes;
  if (notifyCount == 0 || blockBytes == 0 || total > platform::kMaxBufferBytes) {
    delete wave;
    return platform::kSndFail;
  }
  // Stream buffers add notification, focus, cursor, volume and software flags to the caller's
  // flags, and take the wave's format.
  platform::SoundBufferDesc desc = {flags | kStreamBufferFlags, uint32_t(total), wave->m_pFormat};
  SoundBuffer* buffer = nullptr;
  if (platform::SndFailed(m_pDirectSound->CreateSoundBuffer(desc, &buffer))) {
    delete wave;
    return platform::kSndFail;
  }
  platform::SoundNotifyPosition* positions =
      new (std::nothrow) platform::SoundNotifyPosition[notifyCount];
  if (!positions) {
    buffer->Release();
    delete wave;
    return platform::kSndOutOfMemory;
  }
  // Each block signals as the play cursor passes its last byte.
  for (uint32_t i = 0; i < notifyCount; ++i) {
    // With 4 blocks of 4096 the offsets are 4095, 8191, 12287 and 16383, all signalling the one
    // event that drives HandleWaveStreamNotification.
    positions[i].offset = blockBytes * i + blockBytes - 1;
    positions[i].event = pEvent;
  }
  SndResult hr = buffer->SetNotificationPositions(notifyCount, positions);
  delete[] positions;
  if (platform::SndFailed(hr)) {
    buffer->Release();
    delete wave;
    return platform::kSndFail;
  }
  // The stream takes over buffer and wave from here, so the later failure paths free them only
  // through the stream.
  CSoundStream* stream = new (std::nothrow) CSoundStream(buffer, uint32_t(total), wave, blockBytes);
  if (!stream) {
    buffer->Release();
    delete wave;
    return platform::kSndOutOfMemory;
  }
  if (!stream->m_apDSBuffer) {
    delete stream;  // its constructor released the buffer
    return platform::kSndOutOfMemory;
  }
  *ppStream = stream;
  return platform::kSndOk;
}

// ---------------------------------------------------------------------------
// CSound

CSound::CSound(SoundBuffer** apBuffers, uint32_t bufferBytes, uint32_t bufferCount,
               CWaveFile* pWaveFile)
    : m_apDSBuffer(nullptr),
      m_dwBufferBytes(bufferBytes),
      m_pWaveFile(pWaveFile),
      m_dwBufferCount(bufferCount),
      m_nFadeCounter(0),
      m_nFadeLength(0),
      m_bFading(0),
      m_dwPlayPriority(0),
      m_dwPlayFlags(0),
      m_bPausedWhilePlaying(0) {
  // When the array cannot be made (or the count is 0), every given buffer is released, the count
  // set to 0 and m_apDSBuffer left null, which CreateStreamOver checks after construction.
  if (bufferCount > 0) m_apDSBuffer = new (std::nothrow) SoundBuffer*[bufferCount];
  if (!m_apDSBuffer) {
    for (uint32_t i = 0; i < bufferCount; ++i)
      if (apBuffers && apBuffers[i]) apBuffers[i]->Release();
    m_dwBufferCount = 0;
    return;
  }
  for (uint32_t i = 0; i < bufferCount; ++i) m_apDSBuffer[i] = apBuffers ? apBuffers[i] : nullptr;
  // The first buffer is filled from the start of the file without repeat, then every cursor is set
  // to 0.
  FillBufferWithSound(m_apDSBuffer[0], 0);
  for (uint32_t i = 0; i < bufferCount; ++i)
    if (m_apDSBuffer[i]) m_apDSBuffer[i]->SetCurrentPosition(0);
}

// Releases the buffers still held and deletes the wave reader, which the sound owns.
CSound::~CSound() {
  if (m_apDSBuffer) {
    for (uint32_t i = 0; i < m_dwBufferCount; ++i)
      if (m_apDSBuffer[i]) m_apDSBuffer[i]->Release();
    delete[] m_apDSBuffer;
    m_apDSBuffer = nullptr;
  }
  delete m_pWaveFile;
  m_pWaveFile = nullptr;
}

// 8-bit PCM is unsigned, so its midpoint 0x80 is silence; other sample sizes are signed with
// silence at 0.
uint8_t CSound::SilenceByte() const {
  if (m_pWaveFile && m_pWaveFile->m_pFormat && m_pWaveFile->m_pFormat->bitsPerSample == 8) return 0x80;
  return 0;
}

// Restores a lost buffer, locks its whole size and fills it from the start of the file. A short
// read is either looped by rewinding and reading again (bRepeat) or padded with silence.
SndResult CSound::FillBufferWithSound(SoundBuffer* pBuffer, int32_t bRepeat) {
  if (!pBuffer) return platform::kSndNotInitialized;
  SndResult hr = RestoreBuffer(pBuffer, nullptr);
  if (platform::SndFailed(hr)) return hr;
  void* pLocked = nullptr;
  uint32_t lockedBytes = 0;
  hr = pBuffer->Lock(0, m_dwBufferBytes, &pLocked, &lockedBytes, nullptr, nullptr, 0);
  if (platform::SndFailed(hr)) return hr;
  uint8_t* p = static_cast<uint8_t*>(pLocked);
  // From here on every path unlocks.
  if (!m_pWaveFile) {
    pBuffer->Unlock(pLocked, lockedBytes, nullptr, 0);
    return platform::kSndNotInitialized;
  }
  m_pWaveFile->ResetFile(0);
  uint32_t read = 0;
  hr = m_pWaveFile->Read(p, lockedBytes, &read);
  if (platform::SndFailed(hr)) {
    pBuffer->Unlock(pLocked, lockedBytes, nullptr, 0);
    return hr;
  }
  const uint8_t silence = SilenceByte();
  if (read == 0) {
    std::memset(p, silence, lockedBytes);
  } else if (read < lockedBytes) {
    if (bRepeat) {
      // A 10000-byte buffer over a 4000-byte file reads 4000, then 4000, then 2000 bytes.
      while (read < lockedBytes) {
        uint32_t more = 0;
        m_pWaveFile->ResetFile(0);
        hr = m_pWaveFile->Read(p + read, lockedBytes - read, &more);
        if (platform::SndFailed(hr)) {
          pBuffer->Unlock(pLocked, lockedBytes, nullptr, 0);
          return hr;
        }
        if (more == 0) {
          // Nothing readable any more: silence rather than spinning.
          std::memset(p + read, silence, lockedBytes - read);
          break;
        }
        read += more;
      }
    } else {
      std::memset(p + read, silence, lockedBytes - read);
    }
  }
  pBuffer->Unlock(pLocked, lockedBytes, nullptr, 0);
  return platform::kSndOk;
}

// Returns kSndFalse when the buffer was not lost. Otherwise it retries Restore every 10 ms while
// the buffer still reports lost and returns any other failure; *pbRestored tells the caller the
// contents must be written again.
SndResult CSound::RestoreBuffer(SoundBuffer* pBuffer, int32_t* pbRestored) {
  if (!pBuffer) return platform::kSndNotInitialized;
  if (pbRestored) *pbRestored = 0;
  uint32_t status = 0;
  SndResult hr = pBuffer->GetStatus(&status);
  if (platform::SndFailed(hr)) return hr;
  if (!(status & platform::kStatusBufferLost)) return platform::kSndFalse;
  for (;;) {
    hr = pBuffer->Restore();
    if (platform::SndSucceeded(hr)) break;
    if (hr != platform::kSndBufferLost) return hr;
    platform::SleepMs(10);
  }
  if (pbRestored) *pbRestored = 1;
  return platform::kSndOk;
}

// Prefers the first buffer that is not playing, so overlapping plays of one sound use separate
// buffers; with all busy, one is picked at random.
SoundBuffer* CSound::PickFreeBuffer() {
  if (!m_apDSBuffer || m_dwBufferCount == 0) return nullptr;
  for (uint32_t i = 0; i < m_dwBufferCount; ++i) {
    SoundBuffer* b = m_apDSBuffer[i];
    if (!b) continue;
    uint32_t status = 0;
    b->GetStatus(&status);
    if (!(status & platform::kStatusPlaying)) return b;
  }
  // Not a gameplay draw: the C library's generator, never the game's.
  return m_apDSBuffer[uint32_t(std::rand()) % m_dwBufferCount];
}

SoundBuffer* CSound::GetBuffer(uint32_t index) {
  if (!m_apDSBuffer || index >= m_dwBufferCount) return nullptr;
  return m_apDSBuffer[index];
}

// A buffer restored after loss is refilled and every cursor rewound before playing. Priority and
// flags are kept for Resume, and any fade or pause mark is cleared.
SndResult CSound::Play(uint32_t priority, uint32_t flags) {
  if (!m_apDSBuffer) return platform::kSndNotInitialized;
  SoundBuffer* b = PickFreeBuffer();
  if (!b) return platform::kSndFail;
  int32_t restored = 0;
  SndResult hr = RestoreBuffer(b, &restored);
  if (platform::SndFailed(hr)) return hr;
  if (restored) {
    FillBufferWithSound(b, 0);
    Rewind();
  }
  m_bFading = 0;
  m_nFadeCounter = 0;
  m_nFadeLength = 0;
  m_dwPlayPriority = priority;
  m_dwPlayFlags = flags;
  m_bPausedWhilePlaying = 0;
  return b->Play(0, priority, flags);
}

// Clearing the paused mark makes a later Resume return kSndFalse without playing.
SndResult CSound::Stop() {
  DebugPrint("CSound::Stop ");
  if (!m_apDSBuffer) return platform::kSndNotInitialized;
  SndResult hr = platform::kSndOk;
  for (uint32_t i = 0; i < m_dwBufferCount; ++i)
    if (m_apDSBuffer[i]) hr |= m_apDSBuffer[i]->Stop();
  m_bFading = 0;
  m_bPausedWhilePlaying = 0;
  return hr;
}

SndResult CSound::Rewind() {
  if (!m_apDSBuffer) return platform::kSndNotInitialized;
  SndResult hr = platform::kSndOk;
  for (uint32_t i = 0; i < m_dwBufferCount; ++i)
    if (m_apDSBuffer[i]) hr |= m_apDSBuffer[i]->SetCurrentPosition(0);
  return hr;
}

// Marks a pause only when buffer 0 was playing, which is what Resume checks.
SndResult CSound::Pause() {
  if (!m_apDSBuffer) return platform::kSndNotInitialized;
  if (m_apDSBuffer[0]) {
    uint32_t status = 0;
    m_apDSBuffer[0]->GetStatus(&status);
    if (status & platform::kStatusPlaying) m_bPausedWhilePlaying = 1;
  }
  SndResult hr = platform::kSndOk;
  for (uint32_t i = 0; i < m_dwBufferCount; ++i)
    if (m_apDSBuffer[i]) hr |= m_apDSBuffer[i]->Stop();
  return hr;
}

SndResult CSound::Resume() {
  if (!m_apDSBuffer || !m_apDSBuffer[0]) return platform::kSndNotInitialized;
  // Only what Pause stopped plays again: music that had ended or faded out
  // before the pause stays silent.
  if (!m_bPausedWhilePlaying) return platform::kSndFalse;
  m_bPausedWhilePlaying = 0;
  // Plays buffer 0 again with the priority and flags of the last Play.
  return m_apDSBuffer[0]->Play(0, m_dwPlayPriority, m_dwPlayFlags);
}

// ---------------------------------------------------------------------------
// CSoundStream

CSoundStream::CSoundStream(SoundBuffer* pBuffer, uint32_t bufferBytes, CWaveFile* pWaveFile,
                           uint32_t blockBytes)
    : CSound(&pBuffer, bufferBytes, 1, pWaveFile),
      m_dwLastPlayCursor(0),
      m_dwPlayedBytes(0),
      m_dwBlockBytes(blockBytes),
      m_dwWriteOffset(0),
      m_bSilenceAfterEnd(0),
      m_bReadFailed(0),
      m_bReadFailureTold(0) {}

CSoundStream::~CSoundStream() {}

// One fade tick: the counter counts down and the volume falls toward -5000 with it. At 0, or with
// no length, the buffer stops, Resume is disarmed and 1 is returned. Counter 50 of length 100
// gives 50 * 5000 / 100 - 5000 = -2500.
int32_t CSoundStream::FadeStep() {
  if (!m_bFading) return 0;
  --m_nFadeCounter;
  SoundBuffer* b = GetBuffer(0);
  if (m_nFadeCounter <= 0 || m_nFadeLength <= 0) {
    m_bFading = 0;
    m_bPausedWhilePlaying = 0;
    if (b) b->Stop();
    return 1;
  }
  // Linear from 0 towards -5000 (-50 dB) over the fade; 64-bit so a long
  // fade cannot overflow, truncating toward zero as 32-bit division would.
  int64_t volume = int64_t(m_nFadeCounter) * 5000 / m_nFadeLength - 5000;
  if (b) b->SetVolume(int32_t(volume));
  return 0;
}

// Rewinds the stream to the start of the file and clears the cursor bookkeeping and the end and
// failure marks; a lost buffer is refilled first.
SndResult CSoundStream::Reset() {
  SoundBuffer* b = GetBuffer(0);
  if (!b || !m_pWaveFile) return platform::kSndNotInitialized;
  m_dwLastPlayCursor = 0;
  m_dwPlayedBytes = 0;
  m_dwWriteOffset = 0;
  m_bSilenceAfterEnd = 0;
  m_bReadFailed = 0;
  m_bReadFailureTold = 0;
  int32_t restored = 0;
  SndResult hr = RestoreBuffer(b, &restored);
  if (platform::SndFailed(hr)) return hr;
  if (restored) {
    hr = FillBufferWithSound(b, 0);
    if (platform::SndFailed(hr)) return hr;
  }
  m_pWaveFile->ResetFile(0);
  return b->SetCurrentPosition(0);
}

// Refills the block at m_dwWriteOffset (N) from the file, looping when bLoop, or with silence
// after the end or a failed read. N then moves one block on, and the played bytes are counted so a
// non-looping stream stops once its data has played.
SndResult CSoundStream::HandleWaveStreamNotification(int32_t bLoop) {
  SoundBuffer* b = GetBuffer(0);
  if (!b || !m_pWaveFile) return platform::kSndNotInitialized;
  const uint32_t B = m_dwBlockBytes;
  const uint32_t S = m_dwBufferBytes;
  const uint32_t N = m_dwWriteOffset.load();
  uint32_t play = 0;
  uint32_t write = 0;
  SndResult hr = b->GetCurrentPosition(&play, &write);
  if (platform::SndFailed(hr)) {
    DebugPrint("error : m_apDSBuffer[0]->GetCurrentPosition in HandleWaveStreamNotification\r\n");
    return hr;
  }
  // The write cursor inside the block to refill: the block is still being
  // played; try again at the next notification.
  if (write >= B && write - B <= N && N < write) {
    DebugPrint("Stream Skip\n");
    return platform::kSndNotInitialized;
  }
  int32_t restored = 0;
  hr = RestoreBuffer(b, &restored);
  if (platform::SndFailed(hr)) {
    DebugPrint("error : RestoreBuffer in HandleWaveStreamNotification\r\n");
    return hr;
  }
  // A lost buffer is refilled whole from the start of the file, and this notification ends there
  // without moving N.
  if (restored) {
    hr = FillBufferWithSound(b, 0);
    if (platform::SndFailed(hr))
      DebugPrint("error : FillBufferWithSound in HandleWaveStreamNotification\r\n");
    return hr;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  // Exactly one block is locked. The buffer is a whole number of blocks and N moves by whole
  // blocks, so a second region returns the lock with kSndUnexpected.
  hr = b->Lock(N, B, &p1, &n1, &p2, &n2, 0);
  if (platform::SndFailed(hr)) {
    DebugPrint("error : Buffer->Lock in HandleWaveStreamNotification\r\n");
    return hr;
  }
  if (p2) {
    b->Unlock(p1, n1, p2, n2);
    return platform::kSndUnexpected;
  }
  uint8_t* p = static_cast<uint8_t*>(p1);
  const uint8_t silence = SilenceByte();
  uint32_t read = 0;
  // A read or a rewind of the file that fails (the file was cut short while
  // it played, or cannot be read): the rest of this block and every block
  // after it are silence, so the ring never plays its old blocks again.
  SndResult lost = platform::kSndOk;
  // Once the end was reached without looping, or a read failed, each later block is all silence.
  if (m_bSilenceAfterEnd || m_bReadFailed) {
    std::memset(p, silence, n1);
    read = n1;
  } else {
    hr = m_pWaveFile->Read(p, n1, &read);
    if (platform::SndFailed(hr)) {
      DebugPrint("error : m_pWaveFile->Read in HandleWaveStreamNotification\r\n");
      lost = hr;
    }
  }
  if (!platform::SndFailed(lost) && read < n1) {
    // Without looping the rest of the block is silence and the end is marked; with looping the
    // file is rewound and read again until the block is full.
    if (!bLoop) {
      std::memset(p + read, silence, n1 - read);
      m_bSilenceAfterEnd = 1;
    } else {
      while (read < n1) {
        hr = m_pWaveFile->ResetFile(1);
        if (platform::SndFailed(hr)) {
          DebugPrint("error : m_pWaveFile->ResetFile in HandleWaveStreamNotification\r\n");
          lost = hr;
          break;
        }
        uint32_t more = 0;
        hr = m_pWaveFile->Read(p + read, n1 - read, &more);
        if (platform::SndFailed(hr)) {
          DebugPrint("error : m_pWaveFile->Read(+) in HandleWaveStreamNotification\r\n");
          lost = hr;
          break;
        }
        if (more == 0) {
          // An empty loop window: the rest of the block is silence.
          std::memset(p + read, silence, n1 - read);
          break;
        }
        read += more;
      }
    }
  }
  // A failure pads from the bytes read so far and sets m_bReadFailed for TellReadFailure.
  if (platform::SndFailed(lost)) {
    std::memset(p + read, silence, n1 - read);
    m_bReadFailed = 1;
  }
  b->Unlock(p1, n1, nullptr, 0);

  hr = b->GetCurrentPosition(&play, nullptr);
  if (platform::SndFailed(hr)) {
    DebugPrint("error : m_apDSBuffer[0]->GetCurrentPosition in HandleWaveStreamNotification\r\n");
    return hr;
  }
  uint32_t last = m_dwLastPlayCursor.load();
  // Play-cursor distance since the last notification, across the wrap: with S 16384, last 15000
  // and play 1000 it is 16384 - 15000 + 1000 = 2384 bytes.
  uint32_t played = play >= last ? play - last : S - last + play;
  m_dwPlayedBytes.fetch_add(played);
  m_dwLastPlayCursor = play;
  // A non-looping stream is stopped once the bytes played reach the wave's data size.
  if (m_bSilenceAfterEnd && m_dwPlayedBytes.load() >= m_pWaveFile->GetDataSize()) b->Stop();
  // N moves one block around the ring: 12288 + 4096 in a 16384-byte buffer gives 0.
  m_dwWriteOffset = S ? (N + B) % S : 0;
  // A failed read still returns its error after N has moved, so the silent block stays in the
  // ring.
  return platform::SndFailed(lost) ? lost : platform::kSndOk;
}

// Logs once per failure; Reset clears both marks, so a reset stream that fails again logs again.
void CSoundStream::TellReadFailure() {
  if (!m_bReadFailed || m_bReadFailureTold) return;
  m_bReadFailureTold = 1;
  g_LogBuffer.Printf("error : Wav ファイルが途中で読めなくなったので無音にします %s\r\n", m_pWaveFile->GetPath());
}
