// The background-music names: callers name a piece by its MIDI path, such
// as "bgm/qz09_01.mid"; in wave mode the wave is that path with the
// extension of its last component replaced by "wav", and the loop-point
// file is the wave's name with ".sli" appended. The dispatch itself is the
// CSupervisor members LoadBgm, PlayBgm, PlayBgmFile, StopBgm, FadeOutBgm.
#pragma once
#include <cstddef>

enum : int {
  BGM_NAME_SIZE = 256,   // name buffers, the terminating zero included
  BGM_WAVE_SLOTS = 16,   // wave mode: slots 0 to 15
  BGM_MIDI_SLOTS = 32,   // MIDI mode: slots 0 to 31
};

// The wave name of a music path. A last component without '.' stays as it
// is; a '.' in a directory name is not an extension. 0, or -1 (pszOut
// emptied) for a null or empty path or a result that does not fit nOutSize.
int MakeBgmWaveName(const char* pszPath, char* pszOut, size_t nOutSize);

// The loop-point file name of a wave name: that name and ".sli". 0 or -1
// (emptied) when it does not fit.
int MakeBgmLoopName(const char* pszWaveName, char* pszOut, size_t nOutSize);

// Every music request of the five dispatch operations as the game makes it,
// before the music mode decides where it goes (so the same whether music is
// off, waves or MIDI), for the sound observer (audio/sound_player.h).
enum class BgmRequest : int { Load = 0, Play, PlayFile, Stop, FadeOut };
struct BgmWatched {
  BgmRequest request;
  int slot;          // Load, Play; else -1
  const char* path;  // the MIDI path of Load and PlayFile; else null
  float seconds;     // FadeOut; else 0
};
