// The enemy action handlers' shared declarations: each file of actions
// installs its opcodes and post-step hooks into the table, and the few
// computations the tests reach directly.
#pragma once
#include "enemy/ecl_actions.h"
#include "enemy/enemy.h"

void InstallMovementActions(EclActionTable* table);
void InstallFiringActions(EclActionTable* table);
void InstallStateActions(EclActionTable* table);
void InstallSpellCardActions(EclActionTable* table);

// The post-step parts.
void EclMovementStep(CEnemy* e);
void EclDirectionSprites(CEnemy* e);
void EclAutoFire(CEnemy* e);
void EclBonusDecay(CEnemy* e);
void EclUntouchableCountdown(CEnemy* e);

// The wander angle (opcode 52) from the random draw r in [0, 1).
float EclWanderAngle(const CEnemy* e, float r);
// The automatic-fire interval for a requested n at rank r (n not 0).
int32_t EclFireInterval(int32_t n, int32_t rank);

// The native routines, by index 0 to 6.
constexpr int ECL_NATIVE_COUNT = 7;
extern const EclNativeFunc EclNativeFuncTable[ECL_NATIVE_COUNT];

// Spell cards: the history record's check byte (over the name's bytes as
// signed values and the 21 counters), and a stored title restored into a
// 49-byte buffer that always ends.
struct SpellCardRecord;
uint8_t SpellCardCheckByte(const SpellCardRecord& record);
void DecodeSpellCardTitle(const uint8_t* stored, char* title);
