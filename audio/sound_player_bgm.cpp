// The streamed wave music of the sound player. Stopping is here in full
// because the player's Release needs it; the loading and playing side comes
// with the music change that owns this file.
#include "audio/sound_player.h"

#include "core/log.h"

int32_t CSoundPlayer::PreloadBgm(int32_t, const char*) { return -1; }
int32_t CSoundPlayer::StartBgm(int32_t) { return -1; }
int32_t CSoundPlayer::LoadBgmStream(const char*) { return -1; }
int32_t CSoundPlayer::LoadBgmLoop(const char*) { return -1; }
int32_t CSoundPlayer::PlayBgm(int32_t) { return -1; }

void CSoundPlayer::StopBgm() {
  CSoundStream* stream = m_pStream.load();
  if (!stream) return;
  stream->Stop();
  if (m_hNotifyThread) {
    // The thread ends at its next wake-up; ask again every 256 ms.
    do {
      platform::PostQuitToThread(m_dwNotifyThreadID);
    } while (!m_hNotifyThread->Join(256));
    m_hNotifyThread->Close();
    m_hNotifyThread = nullptr;
    if (platform::Event* event = m_hNotifyEvent.exchange(nullptr)) event->Destroy();
  }
  m_pStream.store(nullptr);
  delete stream;
}

uint32_t CSoundPlayer::BgmNotifyThread(void*) {
  bool quit = false;
  while (!quit) {
    platform::WaitResult r =
        platform::WaitForEventOrMessage(g_SoundPlayer.m_hNotifyEvent.load(), platform::kWaitInfinite);
    CSoundStream* stream = g_SoundPlayer.m_pStream.load();
    if (!stream) quit = true;
    if (r == platform::WaitResult::kEvent && stream) stream->HandleWaveStreamNotification(1);
    if (platform::TakeThreadMessages()) quit = true;
    if (r == platform::WaitResult::kFailed) quit = true;
  }
  DebugPrint("atention : ストリーミング用スレッドは終了しました。\r\n");
  return 0;
}
