// What the stage's scripts and timelines read and change of the game
// manager, the run record, the player and the HUD. Those components point
// these links at their own fields and functions when they start; until
// then every link has a default that behaves as a game at rest would:
// Normal difficulty, rank 16, character and shot type 0, stage 1, power 0,
// the player at its start position, no dialogue and no boss bar.
#pragma once
#include <cstdint>

#include "platform/gfx/math3d.h"

struct StageLinks {
  // Game manager.
  int32_t* pDifficulty;        // m_nDifficulty, script variable 10016
  uint32_t* pDifficultyMask;   // m_dwDifficultyMask: 1 << difficulty
  int32_t* pRank;              // m_nRank, script variable 10017
  uint8_t* pCharacter;         // m_byCharacter, 0 to 2
  uint8_t* pShotType;          // m_byShotType, 0 to 5, script variable 10028
  int32_t* pStage;             // m_nStage
  // Run record: sets fPower (the run record lives for one run, so this is
  // a call, not an address).
  void (*setPower)(float power);
  // Player.
  platform::Vector3* pPlayerPos;  // script variables 10021 to 10023
  // The angle from a point to the player (CPlayer::AngleToPlayer); null:
  // atan2 towards *pPlayerPos, pi/2 when both differences are 0.
  float (*angleToPlayer)(const platform::Vector3& from);
  // HUD.
  void (*startDialogue)(int script);  // CHud::StartDialogue
  int (*isDialogueHolding)();         // CHud::IsDialogueHolding: 1 holds the timeline
  int32_t* pBossBar;                  // m_bBossBar: while set the timeline spawns nothing
};

extern StageLinks g_StageLinks;

// Points every link back at its default (the defaults' values too).
void ResetStageLinks();

// The angle from a point to the player through the link.
float StageAngleToPlayer(const platform::Vector3& from);
