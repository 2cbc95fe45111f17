// The background-music dispatch: the game and the menus name music by its
// MIDI path; by the configured music mode the call goes to the MIDI player or
// to the wave side of the sound player, or nowhere (music off).
#include <climits>
#include <cmath>

#include "audio/midi_player.h"
#include "audio/sound_player.h"
#include "audio/bgm_dispatch.h"
#include "core/supervisor.h"

namespace {

enum BgmMode : uint8_t { BGM_OFF = 0, BGM_WAVE = 1, BGM_MIDI = 2 };

// Slot numbers come from data (dialogue scripts): only the mode's own range.
bool IsSlot(int slot, int count) { return slot >= 0 && slot < count; }

// Whole milliseconds of a fade, within what the player's counter holds.
int FadeTicks(float seconds) {
  const double ms = static_cast<double>(seconds) * 1000.0;
  if (!(ms > 0.0)) return 0;  // also NaN
  if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(ms);
}

// The loop-point file decides the first filling's loop flag.
void PlayWaveWithLoopFile(const char* pszWaveName) {
  char szLoopName[BGM_NAME_SIZE];
  int32_t bLoop = 0;
  if (MakeBgmLoopName(pszWaveName, szLoopName, sizeof szLoopName) == 0) {
    bLoop = g_SoundPlayer.LoadBgmLoop(szLoopName) >= 0 ? 1 : 0;
  }
  g_SoundPlayer.PlayBgm(bLoop);
}

}  // namespace

int CSupervisor::LoadBgm(int slot, const char* path) {
  if (g_pSoundObserver != nullptr) g_pSoundObserver->music(BgmWatched{BgmRequest::Load, slot, path, 0.0f});
  switch (m_Config.bgmMode) {
    case BGM_MIDI:
      if (!IsSlot(slot, BGM_MIDI_SLOTS)) return -1;
      if (m_pMidiPlayer != nullptr) m_pMidiPlayer->LoadFile(slot, path);
      return 0;
    case BGM_WAVE: {
      if (!IsSlot(slot, BGM_WAVE_SLOTS)) return -1;
      // A name that cannot be derived (empty, too long) empties the slot,
      // as a MIDI file that cannot be loaded does: it then plays nothing.
      char szWave[BGM_NAME_SIZE];
      if (MakeBgmWaveName(path, szWave, sizeof szWave) == 0)
        g_SoundPlayer.PreloadBgm(slot, szWave);
      else
        g_SoundPlayer.ClearBgmSlot(slot);
      return 1;
    }
    default:
      return 1;
  }
}

int CSupervisor::PlayBgm(int slot) {
  if (g_pSoundObserver != nullptr) g_pSoundObserver->music(BgmWatched{BgmRequest::Play, slot, nullptr, 0.0f});
  switch (m_Config.bgmMode) {
    case BGM_MIDI:
      if (!IsSlot(slot, BGM_MIDI_SLOTS)) return -1;
      if (m_pMidiPlayer != nullptr) {
        m_pMidiPlayer->Stop();
        // A slot that does not open must not restart the tracks still held.
        if (m_pMidiPlayer->OpenSlot(slot) == 0) m_pMidiPlayer->Play();
      }
      return 0;
    case BGM_WAVE:
      if (!IsSlot(slot, BGM_WAVE_SLOTS)) return -1;
      // A start that failed has stopped the old piece; nothing else plays.
      if (g_SoundPlayer.StartBgm(slot) == 0) PlayWaveWithLoopFile(g_SoundPlayer.m_aszBgmName[slot]);
      return 1;
    default:
      return 1;
  }
}

int CSupervisor::PlayBgmFile(const char* path) {
  if (g_pSoundObserver != nullptr) g_pSoundObserver->music(BgmWatched{BgmRequest::PlayFile, -1, path, 0.0f});
  switch (m_Config.bgmMode) {
    case BGM_MIDI:
      if (m_pMidiPlayer != nullptr) {
        m_pMidiPlayer->Stop();
        if (m_pMidiPlayer->LoadAndOpen(path) == 0) m_pMidiPlayer->Play();
      }
      return 0;
    case BGM_WAVE: {
      char szWave[BGM_NAME_SIZE];
      if (MakeBgmWaveName(path, szWave, sizeof szWave) != 0) {
        g_SoundPlayer.StopBgm();
        return 0;
      }
      if (g_SoundPlayer.LoadBgmStream(szWave) == 0) PlayWaveWithLoopFile(szWave);
      return 0;
    }
    default:
      return -1;
  }
}

int CSupervisor::StopBgm() {
  if (g_pSoundObserver != nullptr) g_pSoundObserver->music(BgmWatched{BgmRequest::Stop, -1, nullptr, 0.0f});
  switch (m_Config.bgmMode) {
    case BGM_MIDI:
      if (m_pMidiPlayer != nullptr) m_pMidiPlayer->Stop();
      return 0;
    case BGM_WAVE:
      g_SoundPlayer.StopBgm();
      return 0;
    default:
      return -1;
  }
}

int CSupervisor::FadeOutBgm(float seconds) {
  if (g_pSoundObserver != nullptr) g_pSoundObserver->music(BgmWatched{BgmRequest::FadeOut, -1, nullptr, seconds});
  switch (m_Config.bgmMode) {
    case BGM_MIDI:
      if (m_pMidiPlayer != nullptr) m_pMidiPlayer->FadeOut(FadeTicks(seconds));
      return 0;
    case BGM_WAVE: {
      // Frames run slower under a game-speed factor below 1: the fade keeps
      // its length in real time.
      const float f = m_fGameSpeed;
      if (f != 0.0f && f <= 1.0f) seconds = seconds / f;
      g_SoundPlayer.FadeOutBgm(seconds);
      return 0;
    }
    default:
      return -1;
  }
}
