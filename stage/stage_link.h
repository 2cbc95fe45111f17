// What the stage background and the effect manager read from the running
// game: the stage number, the play field, the player's position, the
// Quendle gauge and the HUD's stage-clear banner. The game manager (and the
// player and HUD behind it) point these hooks at themselves when a game
// starts; the defaults answer as when no game is running (stage 0, play
// field at (32, 16), player at the origin, empty gauge, no banner).
#pragma once
#include <cstdint>

#include "platform/gfx/math3d.h"

struct StageGameLink {
  int32_t (*stageNumber)();                          // CGameManager's current stage
  void (*playFieldOrigin)(float* x, float* y);       // CGameManager's play-field x, y
  void (*playerPosition)(platform::Vector3* out);    // CPlayer's position (play field)
  int32_t (*quendleValue)();                         // Quendle gauge value
  int32_t (*quendleMax)();                           // ... and its maximum
  int32_t (*stageClearShown)();                      // CHud::IsStageClearShown
};

// The hooks in use; ResetStageGameLink puts the defaults back.
extern StageGameLink g_StageGameLink;
void ResetStageGameLink();
