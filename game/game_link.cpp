#include "stage/stage_links.h"

#include <cmath>

namespace {

// The defaults' own storage.
struct Defaults {
  int32_t difficulty;
  uint32_t difficultyMask;
  int32_t rank;
  uint8_t character;
  uint8_t shotType;
  int32_t stage;
  float power;
  platform::Vector3 playerPos;
  int32_t bossBar;
};
Defaults g_Defaults = {1, 1u << 1, 16, 0, 0, 1, 0.0f, platform::Vector3(192.0f, 384.0f, 0.0f), 0};

void SetDefaultPower(float power) { g_Defaults.power = power; }
void NoDialogue(int) {}
int NotHolding() { return 0; }

}  // namespace

// Constant-initialised, so the links hold before any constructor runs.
StageLinks g_StageLinks = {&g_Defaults.difficulty, &g_Defaults.difficultyMask, &g_Defaults.rank,
                           &g_Defaults.character,  &g_Defaults.shotType,       &g_Defaults.stage,
                           SetDefaultPower,        &g_Defaults.playerPos,      nullptr,
                           NoDialogue,             NotHolding,                 &g_Defaults.bossBar};

void ResetStageLinks() {
  g_Defaults.difficulty = 1;
  g_Defaults.difficultyMask = 1u << 1;
  g_Defaults.rank = 16;
  g_Defaults.character = 0;
  g_Defaults.shotType = 0;
  g_Defaults.stage = 1;
  g_Defaults.power = 0.0f;
  g_Defaults.playerPos = platform::Vector3(192.0f, 384.0f, 0.0f);
  g_Defaults.bossBar = 0;
  g_StageLinks.pDifficulty = &g_Defaults.difficulty;
  g_StageLinks.pDifficultyMask = &g_Defaults.difficultyMask;
  g_StageLinks.pRank = &g_Defaults.rank;
  g_StageLinks.pCharacter = &g_Defaults.character;
  g_StageLinks.pShotType = &g_Defaults.shotType;
  g_StageLinks.pStage = &g_Defaults.stage;
  g_StageLinks.setPower = SetDefaultPower;
  g_StageLinks.pPlayerPos = &g_Defaults.playerPos;
  g_StageLinks.angleToPlayer = nullptr;
  g_StageLinks.startDialogue = NoDialogue;
  g_StageLinks.isDialogueHolding = NotHolding;
  g_StageLinks.pBossBar = &g_Defaults.bossBar;
}

float StageAngleToPlayer(const platform::Vector3& from) {
  if (g_StageLinks.angleToPlayer) return g_StageLinks.angleToPlayer(from);
  float dx = g_StageLinks.pPlayerPos->x - from.x;
  float dy = g_StageLinks.pPlayerPos->y - from.y;
  if (dx == 0.0f && dy == 0.0f) return 3.14159265358979323846f / 2.0f;
  return std::atan2(dy, dx);
}
