/*
 * Keeps a rest-state copy of each linked value in a private struct and builds the default link
 * table from pointers into that copy and from stub functions, so g_GameLink can be
 * constant-initialised. ResetGameLink restores the values and then the table, undoing any link
 * that was repointed. AngleToPlayer reads the player position through whatever link is current.
 */
#include "game/game_link.h"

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
  platform::Vector3 playerPos;
  int32_t bossBar;
};
constexpr Defaults kAtRest = {1, 1u << 1, 16, 0, 0, 0, platform::Vector3(192.0f, 384.0f, 0.0f), 0};
Defaults g_Defaults = kAtRest;

void DefaultPlayField(float* x, float* y) {
  *x = 32.0f;
  *y = 16.0f;
}
int32_t Zero() { return 0; }
void NoPower(float) {}
void NoDialogue(int) {}
int NotHolding() { return 0; }

constexpr GameLink kDefaults = {&g_Defaults.difficulty, &g_Defaults.difficultyMask, &g_Defaults.rank,
                                &g_Defaults.character,  &g_Defaults.shotType,       &g_Defaults.stage,
                                DefaultPlayField,       Zero,                       Zero,
                                NoPower,                &g_Defaults.playerPos,      Zero,
                                NoDialogue,             NotHolding,                 &g_Defaults.bossBar};

}  // namespace

// Constant-initialised, so the links hold before any constructor runs.
GameLink g_GameLink = kDefaults;

void ResetGameLink() {
  // Values first: code may have written through a default pointer, and restoring only the table
  // would keep those writes.
  g_Defaults = kAtRest;
  g_GameLink = kDefaults;
}

float AngleToPlayer(const platform::Vector3& from) {
  const float dx = g_GameLink.pPlayerPos->x - from.x;
  const float dy = g_GameLink.pPlayerPos->y - from.y;
  // A point on the player gets pi/2 instead of atan2's result for two zero differences.
  if (dx == 0.0f && dy == 0.0f) return 3.14159265358979323846f / 2.0f;
  return std::atan2(dy, dx);
}
