// The enemy actions the script interpreter dispatches to: one handler per
// action opcode (movement, firing, lasers, enemy state, sprites, effects,
// items, bosses, spell cards and natives) and the parts of the script
// step's post-step that belong to them. Every entry starts empty, which
// does nothing; the enemy actions (tracker issue 19) fill the table.
#pragma once
#include <cstdint>

#include "stage/ecl_file.h"

class CEnemy;

// instruction: the instruction in the loaded image (its parameters read
// through the enemy's variable readers).
using EclActionHandler = void (*)(CEnemy* enemy, uint8_t* instruction);
using EclStepHook = void (*)(CEnemy* enemy);

struct EclActionTable {
  EclActionHandler opcodes[ECL_OPCODE_COUNT + 1];  // by opcode; core opcodes are never dispatched
  EclStepHook movement;          // post-step (a): the move modes
  EclStepHook autoFire;          // post-step (b), first, only while life > 0
  EclStepHook directionSprites;  // post-step (b), after the automatic fire
  EclStepHook bonusDecay;        // post-step (d)
  EclStepHook untouchable;       // post-step (e)
};

extern EclActionTable g_EclActions;
