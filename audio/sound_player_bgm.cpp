// The streamed wave music of the sound player: 16 music slots by name (with
// the whole file held in memory under ConfigOption bit 13), one looping
// stream of eight half-second blocks that the notify thread refills, and the
// loop window from the piece's loop-point file.
//
// Order that keeps the notify thread safe: the stream exists before the
// thread starts (a thread that woke to no stream would end for good), and
// the thread has ended before the stream is deleted.
#include <cstdlib>
#include <cstring>

#include "audio/bgm_loop_file.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/supervisor.h"

namespace {

constexpr uint32_t kBgmBlockCount = 8;
// The waits around stream creation and deletion, in ms.
constexpr uint32_t kBgmSettleMs = 100;
constexpr uint32_t kBgmQuitRetryMs = 256;
constexpr uint32_t kBgmStreamFlags = platform::kBufGetCurrentPosition2 | platform::kBufCtrlPositionNotify;

// Half a second of sound in whole sample frames; 0 for a format that cannot
// hold one.
uint32_t BgmBlockBytes(const platform::WaveFormat& format) {
  uint32_t dwBytes = format.samplesPerSec * 4u * format.blockAlign / 8u;
  if (format.blockAlign != 0) dwBytes -= dwBytes % format.blockAlign;
  return dwBytes;
}

int MusicIsOff() { return g_Supervisor.m_Config.bgmMode == BGM_MODE_OFF; }

}  // namespace

int32_t CSoundPlayer::PreloadBgm(int32_t slot, const char* path) {
  if (slot < 0 || slot >= kBgmSlotCount || path == nullptr) return -1;
  // A piece held, or one found too large to hold, is not taken again.
  if ((m_apBgmImage[slot] != nullptr || m_abBgmStreamed[slot]) && std::strcmp(m_aszBgmName[slot], path) == 0)
    return 0;
  std::strncpy(m_aszBgmName[slot], path, kBgmNameBytes - 1);
  m_aszBgmName[slot][kBgmNameBytes - 1] = '\0';
  m_abBgmStreamed[slot] = 0;
  if ((g_Supervisor.m_Config.options & CONFIG_OPTION_BGM_IN_MEMORY) == 0) return 0;
  if (m_pSoundDevice == nullptr) return 0;
  if (slot == m_nCurrentBgmSlot) StopBgm();

  std::free(m_apBgmImage[slot]);
  m_apBgmImage[slot] = nullptr;
  m_apBgmData[slot] = nullptr;
  m_adwBgmDataSize[slot] = 0;
  bool tooLarge = false;
  uint8_t* pImage = LoadDiskFile(path, kBgmImageMaxBytes, &tooLarge);
  if (pImage == nullptr) return tooLarge ? KeepBgmStreamed(slot, path) : -1;
  const size_t nSize = LastLoadedFileSize > 0 ? static_cast<size_t>(LastLoadedFileSize) : 0;
  WaveImageInfo info;
  const WaveImageResult result = ParseWaveImage(pImage, nSize, &info);
  if (result != WaveImageResult::kOk) {
    if (result == WaveImageResult::kNotRiff) {
      g_LogBuffer.Printf("Wav ファイルじゃない %s\r\n", path);
    } else {
      g_LogBuffer.Printf("Wav ファイルじゃない? %s\r\n", path);
    }
    std::free(pImage);
    return -1;
  }
  m_awfxBgmFormat[slot] = info.format;
  m_apBgmImage[slot] = pImage;
  m_apBgmData[slot] = pImage + info.dataOffset;
  m_adwBgmDataSize[slot] = info.dataBytes;
  return 0;
}

int32_t CSoundPlayer::KeepBgmStreamed(int32_t slot, const char* path) {
  // The lines are those of a whole image's check: not "RIFF", else not a
  // wave (or no "fmt " or "data" chunk, or a format that cannot play).
  uint8_t abMagic[4] = {};
  const bool bRiff = ReadDiskFileStart(path, abMagic, 4, nullptr) == 4 &&
                     std::memcmp(abMagic, "RIFF", 4) == 0;
  CWaveFile probe;
  const bool bWave = bRiff && !platform::SndFailed(probe.Open(path, kWaveOpenRead)) &&
                     probe.GetFormat() != nullptr && platform::IsPlayablePcmFormat(*probe.GetFormat());
  probe.Close();
  if (!bWave) {
    g_LogBuffer.Printf(bRiff ? "Wav ファイルじゃない? %s\r\n" : "Wav ファイルじゃない %s\r\n", path);
    return -1;
  }
  g_LogBuffer.Printf("Wav ファイルが %d MiB を超えるのでディスクから再生します %s\r\n", kBgmImageMaxBytes >> 20, path);
  m_abBgmStreamed[slot] = 1;
  return 0;
}

void CSoundPlayer::ClearBgmSlot(int32_t slot) {
  if (slot < 0 || slot >= kBgmSlotCount) return;
  if (slot == m_nCurrentBgmSlot && m_apBgmImage[slot] != nullptr) StopBgm();
  m_aszBgmName[slot][0] = '\0';
  m_abBgmStreamed[slot] = 0;
  std::free(m_apBgmImage[slot]);
  m_apBgmImage[slot] = nullptr;
  m_apBgmData[slot] = nullptr;
  m_adwBgmDataSize[slot] = 0;
}

int32_t CSoundPlayer::StartBgm(int32_t slot) {
  if (m_pSoundDevice == nullptr || MusicIsOff() || m_pDirectSound == nullptr) return -1;
  if (slot < 0 || slot >= kBgmSlotCount) return -1;
  if ((g_Supervisor.m_Config.options & CONFIG_OPTION_BGM_IN_MEMORY) == 0) return LoadBgmStream(m_aszBgmName[slot]);
  if (m_abBgmStreamed[slot]) {
    // Too large to hold: streamed from the disk, and the slot counts as the
    // one playing, as a piece held in memory does.
    const int32_t result = LoadBgmStream(m_aszBgmName[slot]);
    if (result == 0) m_nCurrentBgmSlot = slot;
    return result;
  }
  // The old piece ends whether or not the new one can start.
  StopBgm();
  if (m_apBgmImage[slot] == nullptr) return -1;
  DebugPrint("load BGM2\r\n");

  const uint32_t dwBlockBytes = BgmBlockBytes(m_awfxBgmFormat[slot]);
  if (dwBlockBytes == 0) return -1;
  platform::Event* pEvent = platform::Event::Create(false, false);
  if (pEvent == nullptr) return -1;
  CSoundStream* pStream = nullptr;
  const platform::SndResult hr = m_pSoundDevice->CreateStreamFromMemory(
      &pStream, m_apBgmData[slot], m_adwBgmDataSize[slot], &m_awfxBgmFormat[slot], kBgmStreamFlags, nullptr,
      kBgmBlockCount, dwBlockBytes, pEvent);
  if (platform::SndFailed(hr) || pStream == nullptr) {
    DebugPrint("error : ストリーミング用サウンドバッファを作成出来ませんでした\r\n");
    pEvent->Destroy();
    return -1;
  }
  if (StartNotifyThread(pStream, pEvent) != 0) return -1;
  m_nCurrentBgmSlot = slot;
  DebugPrint("load comp\r\n");
  return 0;
}

int32_t CSoundPlayer::StartNotifyThread(CSoundStream* pStream, platform::Event* pEvent) {
  m_hNotifyEvent.store(pEvent);
  m_pStream.store(pStream);
  m_hNotifyThread = platform::StartThread(&CSoundPlayer::BgmNotifyThread, this, &m_dwNotifyThreadID);
  if (m_hNotifyThread == nullptr) {
    // No refill without the thread: the piece is not started at all.
    m_pStream.store(nullptr);
    m_hNotifyEvent.store(nullptr);
    delete pStream;
    pEvent->Destroy();
    return -1;
  }
  return 0;
}

int32_t CSoundPlayer::LoadBgmStream(const char* path) {
  if (m_pSoundDevice == nullptr || MusicIsOff() || m_pDirectSound == nullptr) return -1;
  DebugPrint("load BGM\r\n");
  StopBgm();
  if (CSoundStream* pOld = m_pStream.exchange(nullptr)) delete pOld;
  if (path == nullptr || path[0] == '\0') return -1;

  CWaveFile probe;
  if (platform::SndFailed(probe.Open(path, kWaveOpenRead)) || probe.GetDataSize() == 0 ||
      probe.GetFormat() == nullptr) {
    DebugPrint("error : wav file load error %s\r\n", path);
    return -1;
  }
  platform::SleepMs(kBgmSettleMs);
  const uint32_t dwBlockBytes = BgmBlockBytes(*probe.GetFormat());
  probe.Close();
  if (dwBlockBytes == 0) return -1;

  platform::Event* pEvent = platform::Event::Create(false, false);
  if (pEvent == nullptr) return -1;
  CSoundStream* pStream = nullptr;
  const platform::SndResult hr = m_pSoundDevice->CreateStream(&pStream, path, kBgmStreamFlags, nullptr,
                                                              kBgmBlockCount, dwBlockBytes, pEvent);
  if (platform::SndFailed(hr) || pStream == nullptr) {
    DebugPrint("error : ストリーミング用サウンドバッファを作成出来ませんでした\r\n");
    pEvent->Destroy();
    return -1;
  }
  if (StartNotifyThread(pStream, pEvent) != 0) return -1;
  platform::SleepMs(kBgmSettleMs);
  return 0;
}

int32_t CSoundPlayer::LoadBgmLoop(const char* path) {
  CSoundStream* pStream = m_pStream.load();
  if (m_pSoundDevice == nullptr || MusicIsOff() || pStream == nullptr || path == nullptr) return -1;
  // Most pieces have no loop-point file, which is no fault: the archive is
  // asked quietly first, since a failed load would be a fatal log line and
  // put up the error box at exit for a piece that merely repeats whole. A
  // file that is there but holds no keys is loaded, and leaves the piece
  // repeating whole with 0 (PlayBgm then loops).
  if (g_ArcFile.GetEntrySize(PathBaseName(path)) <= 0) return -1;
  uint8_t* pText = LoadFile(path, 0);
  if (pText == nullptr) return -1;
  const size_t nSize = LastLoadedFileSize > 0 ? static_cast<size_t>(LastLoadedFileSize) : 0;
  BgmLoopFile loop;
  if (ParseBgmLoopFile(pText, nSize, &loop) != 0) {
    DebugPrint("WAV loop file invalid\r\n");
    std::free(pText);
    return 0;
  }
  std::free(pText);
  CWaveFile* pWave = pStream->m_pWaveFile;
  if (pWave == nullptr || pWave->GetFormat() == nullptr) return 0;
  const uint32_t dwDataSize = pWave->m_bFromMemory ? pWave->m_dwMemDataSize : pWave->GetDataSize();
  int32_t nStart = 0, nEnd = 0;
  BgmLoopBytes(loop, pWave->GetFormat()->blockAlign, dwDataSize, &nStart, &nEnd);
  pWave->m_dwLoopStart = nStart;
  pWave->m_dwLoopEnd = nEnd;
  return 0;
}

int32_t CSoundPlayer::PlayBgm(int32_t bLoop) {
  CSoundStream* pStream = m_pStream.load();
  if (pStream == nullptr) return -1;
  DebugPrint("play BGM\r\n");
  if (platform::SndFailed(pStream->Reset())) return -1;
  if (platform::SndFailed(pStream->FillBufferWithSound(pStream->GetBuffer(0), bLoop))) return -1;
  if (platform::SndFailed(pStream->Play(0, platform::kPlayLooping))) return -1;
  DebugPrint("comp\r\n");
  return 0;
}

void CSoundPlayer::StopBgm() {
  CSoundStream* pStream = m_pStream.load();
  if (pStream == nullptr) return;
  pStream->Stop();
  if (m_hNotifyThread != nullptr) {
    DebugPrint("stop m_dwNotifyThreadID\r\n");
    // The thread ends at its next wake-up; ask again every 256 ms.
    do {
      platform::PostQuitToThread(m_dwNotifyThreadID);
    } while (!m_hNotifyThread->Join(kBgmQuitRetryMs));
    m_hNotifyThread->Close();
    m_hNotifyThread = nullptr;
    DebugPrint("stop comp\r\n");
  }
  platform::SleepMs(kBgmSettleMs);
  m_pStream.store(nullptr);
  delete pStream;
  // After the stream: a stopped buffer signals nothing, a deleted one cannot.
  if (platform::Event* pEvent = m_hNotifyEvent.exchange(nullptr)) pEvent->Destroy();
  DebugPrint("stop BGM\r\n");
}

uint32_t CSoundPlayer::BgmNotifyThread(void* arg) {
  CSoundPlayer* pPlayer = arg != nullptr ? static_cast<CSoundPlayer*>(arg) : &g_SoundPlayer;
  bool bQuit = false;
  while (!bQuit) {
    const platform::WaitResult result =
        platform::WaitForEventOrMessage(pPlayer->m_hNotifyEvent.load(), platform::kWaitInfinite);
    CSoundStream* pStream = pPlayer->m_pStream.load();
    if (pStream == nullptr) bQuit = true;
    if (result == platform::WaitResult::kEvent && pStream != nullptr) pStream->HandleWaveStreamNotification(1);
    if (result == platform::WaitResult::kMessage && platform::TakeThreadMessages()) bQuit = true;
    if (result == platform::WaitResult::kFailed) bQuit = true;
  }
  DebugPrint("atention : ストリーミング用スレッドは終了しました。\r\n");
  return 0;
}
