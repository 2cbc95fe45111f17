// Enemies and their manager, as far as the enemy script interpreter and the
// stage timelines use them: the script context with its variables, call
// stack and interpolators, the interrupt and timer fields, the fields the
// script variables name, the enemy pool with its spare, the template, the
// boss slots and the 16 timeline runners.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/scaled_timer.h"
#include "platform/gfx/math3d.h"
#include "stage/ecl_file.h"

class CEnemy;
struct EclInterpolator;

constexpr int ECL_STACK_SIZE = 16;
constexpr int ECL_INTERP_COUNT = 8;
constexpr int ECL_HANDLER_COUNT = 32;
constexpr int ENEMY_COUNT = 480;
constexpr int BOSS_SLOTS = 8;
// Most instructions one script step runs (calls, returns and interrupts
// count too): a jump to itself, a self-call at time 0 or a timer that fires
// on every pass would otherwise hold the program inside one frame. The step
// then ends where it stands and goes on from there next frame.
constexpr int ECL_MAX_INSTRUCTIONS_PER_STEP = 4096;

// Computes an interpolator's value at eased fraction s and stores it into
// its target.
using EclInterpFunc = void (*)(CEnemy* enemy, EclInterpolator* interp, float s);
// A native routine: the enemy and the instruction that names it (its
// argument is the int32 at offset 16).
using EclNativeFunc = void (*)(CEnemy* enemy, const uint8_t* instruction);

struct EclInterpolator {
  EclInterpFunc m_pfnInterp;  // null: free slot
  ScaledTimer m_tmTime;       // frames elapsed
  int32_t m_nDuration;
  int32_t m_nFunction;        // 0 to 6 linear, 7 Hermite
  int32_t m_nEase;            // EclEaseMode
  float m_fFrom, m_fTo, m_fTangent1, m_fTangent2;
  float m_fTarget;            // the code of the variable it drives
};

// The 26 variable words of a context, in their copy order.
struct EclVariableWords {
  int32_t m_anInt[4];     // 10000-10003
  float m_afFloat[8];     // 10004-10011
  int32_t m_anInt2[4];    // 10012-10015
  float m_afFloat2[2];    // 10072-10073
  int32_t m_anArg[4];     // 10029-10032
  float m_afArg[4];       // 10033-10036
};
static_assert(sizeof(EclVariableWords) == 26 * 4, "26 words");

// The running state of one sub; saved and restored whole.
struct EclContext {
  uint32_t m_dwIp;            // offset in the file of the next instruction to examine
  ScaledTimer m_tmScript;     // the sub's clock
  EclNativeFunc m_pfnNative;  // per-frame native, null none
  uint32_t m_dwNativeInstr;   // offset of the instruction that installed it
  EclVariableWords m_Vars;
  ScaledTimer m_tmWait;
  EclInterpolator m_aInterp[ECL_INTERP_COUNT];
  int32_t m_bInTimerSub;
  int16_t m_wSubId;
};

// EnemyFlags: byte and bit of each flag in m_abyFlags.
namespace EnemyFlags {
constexpr uint8_t MoveModeMask = 0x03;  // byte 0
constexpr uint8_t HoldFire = 0x20;      // byte 0
constexpr uint8_t Mirrored = 0x40;      // byte 0
constexpr uint8_t InUse = 0x80;         // byte 0
constexpr uint8_t Interacts = 0x01;     // byte 1
constexpr uint8_t BodyHurts = 0x02;     // byte 1
constexpr uint8_t LosesLife = 0x04;     // byte 1
constexpr uint8_t Shootable = 0x10;     // byte 1
constexpr uint8_t Boss = 0x40;          // byte 1
constexpr uint8_t NoPush = 0x20;        // byte 2
}  // namespace EnemyFlags

class CEnemy {
 public:
  // ---- Script variables (stage/ecl_interpreter.cpp) ----------------------
  // The value of a masked integer parameter: the variable when the value is
  // a code the integer reader knows, else the value.
  int32_t ReadIntVar(int32_t value);
  // The value of a masked float parameter: its truncation names the
  // variable when it is a code, else the float itself is the value.
  float ReadFloatVar(float value);
  // Where a destination parameter stores (4 bytes, written with memcpy): a
  // writable variable of the type when the parameter names one through its
  // mask bit (bit -1: always taken as a code), else the parameter's own
  // place.
  void* IntVarPointer(void* place, uint16_t mask, int bit);
  void* FloatVarPointer(void* place, uint16_t mask, int bit);

  bool IsInUse() const { return (m_abyFlags[0] & EnemyFlags::InUse) != 0; }
  bool IsMirrored() const { return (m_abyFlags[0] & EnemyFlags::Mirrored) != 0; }
  bool IsNoPush() const { return (m_abyFlags[2] & EnemyFlags::NoPush) != 0; }
  bool IsBoss() const { return (m_abyFlags[1] & EnemyFlags::Boss) != 0; }

  // Saves the running context on the call stack: 16 saved levels; a save
  // at depth 16 overwrites the last slot.
  void PushContext();

  // ---- Script state --------------------------------------------------------
  EclContext m_Context;
  EclContext m_aStack[ECL_STACK_SIZE];
  int32_t m_nDepth;  // saved contexts, 0 to 16
  int32_t m_nDeathSub;
  int32_t m_anHandlers[ECL_HANDLER_COUNT];
  int32_t m_nPendingInterrupt;  // handler index, -1 none
  int32_t m_nTimerSub;          // -1 off
  EclVariableWords m_TimerVars;
  int32_t m_nTimerInterval;
  ScaledTimer m_tmTimer;

  // ---- Fields the variables name -------------------------------------------
  platform::Vector3 m_vPos;
  platform::Vector3 m_vVelocity;
  platform::Vector3 m_vPrevPos;
  platform::Vector3 m_vLastMove;
  platform::Vector3 m_vHitSize;
  float m_fAngle;
  float m_fAngularVelocity;
  float m_fSpeed;
  float m_fAcceleration;
  float m_fOrbitRadius;
  float m_fOrbitRadiusGrowth;
  float m_fOrbitAngle;
  float m_fOrbitAngularVelocity;
  platform::Vector3 m_vMoveOrigin;
  platform::Vector3 m_vMoveSpan;
  ScaledTimer m_tmMove;
  int32_t m_nMoveDuration;
  int32_t m_nLife;
  int32_t m_nMaxLife;
  int32_t m_nScore;
  ScaledTimer m_tmClock;
  int32_t m_nItemDrop;
  uint8_t m_byBossIndex;
  uint8_t m_abyFlags[4];
  float m_afMoveBounds[4];
  int32_t m_nDamageTaken;
  int32_t m_anLifeThreshold[4];
  int32_t m_anThresholdSub[4];
  int32_t m_nTimeLimit;
  int32_t m_nTimeoutSub;
};

// One stage timeline's cursor.
struct TimelineRunner {
  ScaledTimer m_tmClock;  // the timeline frame
  uint32_t m_dwRecord;    // offset of the next record to examine
  int32_t m_bBound;       // 0 until bound to the timeline's first record
};

class CEnemyManager {
 public:
  // Zeroes the whole manager, then gives the template its defaults.
  void Initialize();
  // Copies the template into the first free slot, starts the sub and runs
  // the first script step at once. Returns the slot (freed again when that
  // step ended the script), or the spare enemy, untouched, when the pool is
  // full or the sub does not exist.
  CEnemy* SpawnEnemy(int sub, const platform::Vector3& pos, int32_t life, int32_t item, int32_t score, bool mirrored);
  // One frame of timeline runner w (bound here on its first frame).
  void RunTimeline(int w);
  // Every timeline of the loaded file, in index order.
  void RunTimelines();
  // One frame of the script side: the timelines, then each enemy's script
  // in slot order (an enemy whose script ends is freed), each enemy's
  // clock, then the manager's clock. The enemy update grows around this.
  void UpdateScripts();
  // The enemy in boss slot `slot`, or null when the slot is outside 0 to 7
  // or empty.
  CEnemy* Boss(int slot) const;
  CEnemy* Spare() { return &m_aEnemies[ENEMY_COUNT]; }

  CEnemy m_template;
  CEnemy m_aEnemies[ENEMY_COUNT + 1];  // the last is the spare
  CEnemy* m_apBoss[BOSS_SLOTS];
  int32_t m_nLiveEnemies;
  TimelineRunner m_aTimelines[ECL_TIMELINE_SLOTS];
  ScaledTimer m_tmClock;
};

extern CEnemyManager g_EnemyManager;

// Ease of the interpolators and the eased moves (EclEaseMode): 1 to 3
// t^2, t^3, t^4; 4 to 6 1 - (1 - t)^2, ^3, ^4; 0, 7 and others linear.
float EclEase(int mode, float t);
