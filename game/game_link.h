// What the stage and the enemies read and change of the running game: the
// game manager's run (difficulty, rank, character, shot type, stage, play
// field, Quendle gauge, power), the player's position and the HUD's
// dialogues, stage-clear banner and boss bar. The game points these links
// at its own fields and functions when a stage starts; until then every
// link has a default that behaves as a game at rest would: Normal
// difficulty, rank 16, character and shot type 0, stage 0 (none), the play
// field at (32, 16), the player at its start position, an empty gauge, no
// dialogue, no banner and no boss bar. A test points single links at its
// own values; ResetGameLink puts the defaults back.
#pragma once
#include <cstdint>

#include "platform/gfx/math3d.h"

struct GameLink {
  // Game manager.
  int32_t* pDifficulty;                         // m_nDifficulty, script variable 10016
  uint32_t* pDifficultyMask;                    // m_dwDifficultyMask: 1 << difficulty
  int32_t* pRank;                               // m_nRank, script variable 10017
  uint8_t* pCharacter;                          // m_byCharacter, 0 to 2
  uint8_t* pShotType;                           // m_byShotType, 0 to 5, script variable 10028
  int32_t* pStage;                              // m_nStage
  void (*playFieldOrigin)(float* x, float* y);  // m_rcPlayField's x, y
  int32_t (*quendleValue)();                    // the Quendle gauge's value
  int32_t (*quendleMax)();                      // ... and its maximum
  // Run record: sets fPower (the run record lives for one run, so this is
  // a call, not an address).
  void (*setPower)(float power);
  // Player.
  platform::Vector3* pPlayerPos;  // m_vPos, script variables 10021 to 10023
  // HUD.
  int32_t (*stageClearShown)();       // CHud::IsStageClearShown
  void (*startDialogue)(int script);  // CHud::StartDialogue
  int (*isDialogueHolding)();         // CHud::IsDialogueHolding: 1 holds the timeline
  int32_t* pBossBar;                  // m_bBossBar: while set the timeline spawns nothing
};

extern GameLink g_GameLink;

// Points every link back at its default (the defaults' values too).
void ResetGameLink();

// The angle from a point to the linked player's position (as
// CPlayer::AngleToPlayer): pi/2 when both differences are 0.
float AngleToPlayer(const platform::Vector3& from);
