// The enemy actions the script interpreter dispatches to: one handler per
// action opcode (movement, firing, lasers, enemy state, sprites, effects,
// items, bosses, spell cards and natives) and the parts of the script
// step's post-step that belong to them. An empty entry does nothing; the
// program's table holds every action opcode.
#pragma once
#include <cstdint>

#include <cstring>

#include "enemy/ecl_file.h"
#include "enemy/enemy.h"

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

// Puts every action handler back into the table (tests that replaced some
// restore it through this; the enemy manager's registration too).
void InstallEnemyActions();

// Parameter access of one instruction by the opcode table: parameter k
// read through the enemy's variable readers when its mask bit is set, or
// the address a destination parameter stores to. The interpreter and the
// action handlers read every parameter through this.
struct EclParams {
  EclParams(CEnemy* enemy, uint8_t* instruction)
      : e(enemy), ins(instruction), info(&EclOpcode(EclInstruction::Opcode(instruction))),
        mask(EclInstruction::ParamMask(instruction)) {}

  uint8_t* Place(int k) const { return ins + info->params[k].offset; }
  bool Masked(int k) const { return (mask >> k) & 1; }
  // As stored: 16-bit kinds sign-extended, bytes unsigned.
  int32_t Raw(int k) const {
    const EclParamDef& d = info->params[k];
    if (d.size == 1) return *Place(k);
    if (d.kind == ECL_PARAM_RAW_USHORT) return EclInstruction::Load<uint16_t>(Place(k));
    if (d.size == 2) return EclInstruction::Load<int16_t>(Place(k));
    return LoadI32(Place(k));
  }
  float RawF(int k) const { return LoadF32(Place(k)); }
  int32_t I(int k) const { return Masked(k) ? e->ReadIntVar(Raw(k)) : Raw(k); }
  float F(int k) const { return Masked(k) ? e->ReadFloatVar(RawF(k)) : RawF(k); }
  void* DestI(int k) const { return e->IntVarPointer(Place(k), mask, k); }
  void* DestF(int k) const { return e->FloatVarPointer(Place(k), mask, k); }

  static int32_t LoadI32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static float LoadF32(const void* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void StoreI32(void* p, int32_t v) { std::memcpy(p, &v, 4); }
  static void StoreF32(void* p, float v) { std::memcpy(p, &v, 4); }

  CEnemy* e;
  uint8_t* ins;
  const EclOpcodeInfo* info;
  uint16_t mask;
};
