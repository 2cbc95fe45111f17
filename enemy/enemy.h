// Enemies and their manager: the enemy record (sprites, script context
// with its variables, call stack and interpolators, interrupts, movement,
// firing, life, thresholds, trail, attached effects), the 480-enemy pool
// with its spare, the template every enemy is copied from, the eight boss
// slots, the spell-card state, the 16 timeline runners and the four draw
// layers. One static object, g_EnemyManager, registered for each stage.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "core/angle.h"
#include "core/chain.h"
#include "core/scaled_timer.h"
#include "enemy/ecl_file.h"
#include "game/hud.h"
#include "graphics/sprite.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/math3d.h"
#include "stage/effect_manager.h"

class CEnemy;
struct EclInterpolator;

constexpr int ECL_STACK_SIZE = 16;
constexpr int ECL_INTERP_COUNT = 8;
constexpr int ECL_HANDLER_COUNT = 32;
constexpr int ENEMY_COUNT = 480;
constexpr int BOSS_SLOTS = 8;
constexpr int ENEMY_TRAIL_POINTS = 96;
constexpr int ENEMY_TRAIL_VERTICES = 2 * ENEMY_TRAIL_POINTS + 2;  // 194
// The history's slots: its points and room for the newest to move down into
// (ENEMY_TRAIL_ROOM frames between two moves of the kept points).
constexpr int ENEMY_TRAIL_ROOM = 32;
constexpr int ENEMY_TRAIL_SLOTS = ENEMY_TRAIL_POINTS + ENEMY_TRAIL_ROOM;
constexpr int ENEMY_ATTACHED_EFFECTS = 24;
constexpr int ENEMY_LASER_SLOTS = 32;
constexpr int ENEMY_DRAW_LAYERS = 4;
constexpr int ENEMY_SCRIPT_BASE = 2304;  // sprite scripts of the stage's enemy files
constexpr int ENEMY_SPRITE_SLOT = 15;    // and 16
constexpr int ENEMY_UPDATE_PRIORITY = 10;
constexpr int ENEMY_DRAW_LOW_PRIORITY = 5;
constexpr int ENEMY_DRAW_HIGH_PRIORITY = 7;
constexpr int SPELL_BONUS_CARDS = 145;  // cards 0 to 144 have a bonus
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
constexpr uint8_t EaseShift = 2;        // byte 0 bits 2-4
constexpr uint8_t EaseMask = 0x1c;
constexpr uint8_t HoldFire = 0x20;      // byte 0
constexpr uint8_t Mirrored = 0x40;      // byte 0
constexpr uint8_t InUse = 0x80;         // byte 0
constexpr uint8_t Interacts = 0x01;     // byte 1
constexpr uint8_t BodyHurts = 0x02;     // byte 1
constexpr uint8_t LosesLife = 0x04;     // byte 1
constexpr uint8_t NoBody = 0x08;        // byte 1
constexpr uint8_t Shootable = 0x10;     // byte 1
constexpr uint8_t GrazeBody = 0x20;     // byte 1
constexpr uint8_t Boss = 0x40;          // byte 1
constexpr uint8_t Bounded = 0x80;       // byte 1: movement bounds on
constexpr uint8_t DeathModeMask = 0x07; // byte 2
constexpr uint8_t BeenOnField = 0x08;   // byte 2
constexpr uint8_t TurnSprite = 0x10;    // byte 2
constexpr uint8_t NoPush = 0x20;        // byte 2
constexpr uint8_t Survival = 0x40;      // byte 2
constexpr uint8_t StayOffscreen = 0x80; // byte 2
constexpr uint8_t Frozen = 0x01;        // byte 3
constexpr uint8_t CirclePinned = 0x02;  // byte 3: the spell circle stops following
constexpr uint8_t Hidden = 0x04;        // byte 3
}  // namespace EnemyFlags

// What happens at death (flag byte 2 bits 0-2).
enum DeathMode : uint8_t {
  DEATH_FREE = 0,     // the enemy is freed
  DEATH_STAY = 1,     // it stays but stops interacting
  DEATH_KEEP = 2,     // it stays unchanged
  DEATH_REVIVE = 3,   // revived with life 1, no drop
};

// Movement modes (flag byte 0 bits 0-1).
enum MoveMode : uint8_t { MOVE_VELOCITY = 0, MOVE_POLAR = 1, MOVE_EASED = 2, MOVE_ORBIT = 3 };

// Trail mode bits (m_byTrailMode; any nonzero value keeps the history).
namespace TrailMode {
constexpr uint8_t Shrink = 0x02;
constexpr uint8_t Fade = 0x04;
constexpr uint8_t Ribbon = 0x08;
constexpr uint8_t TrailOnly = 0x10;
}  // namespace TrailMode

// A trail point: where the enemy was and which way it faced.
struct EnemyTrailPoint {
  platform::Vector3 pos;
  float angle;
};

// The sine and cosine of the angle a ribbon takes at a trail point: a turn
// stays in its point's slot, so a point's turn is worked out on the first
// frame it is drawn and read on the later ones.
using EnemyTrailTurn = TurnCache;

// A laser started by an enemy, by slot: the laser entry and its generation
// at the spawn, so a slot whose laser has been reused by another spawn no
// longer reaches it.
struct EnemyLaserSlot {
  CLaser* laser;
  uint32_t generation;
};

// An attached orbit effect and its type at the attachment; an effect that
// is no longer that one is dropped.
struct EnemyAttachedEffect {
  CEffect* effect;
  int8_t type;
};

// The spell-card state of the enemy manager.
struct SpellCardState {
  int32_t m_bBonusLive;       // the capture bonus can still be won
  int32_t m_nState;           // 0 none, 1 running, 2 timed out
  int32_t m_nBonus;
  int32_t m_nExtraBonus;      // from grazing
  int32_t m_nBonusPerSecond;
  int32_t m_nCard;
  int32_t m_nBombMark;        // the state at the start of the player's last bomb
  ScaledTimer m_tmCard;
};

extern const int32_t SpellBonusTable[SPELL_BONUS_CARDS];
extern const int8_t RandomItemDropTable[32];

class CEnemy {
 public:
  // ---- Script variables (enemy/ecl_interpreter.cpp) ----------------------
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

  // ---- The hot lines (kHotBytes<CEnemy>): what the update reads first --------
  uint8_t m_abyFlags[4];
  uint8_t m_byTrailMode;
  int16_t m_nTrailLength;     // 0 to 96
  int16_t m_nTrailHitLength;  // 0 to 96
  int16_t m_nTrailStep;       // at least 1
  int16_t m_nTrailHead;       // slot of point 0: 0 to ENEMY_TRAIL_ROOM
  int16_t m_nTrailSpan;       // the points that move (the length, at least 1; 0 before any)

  // Fields the variables name, movement.
  platform::Vector3 m_vPos;
  platform::Vector3 m_vVelocity;
  platform::Vector3 m_vPrevPos;
  platform::Vector3 m_vLastMove;
  platform::Vector3 m_vHitSize;
  platform::Vector3 m_vHitSize2;  // used while its width is above 0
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
  platform::Vector3 m_vFireOffset;

  // ---- Script state (the context's first line is hot) ---------------------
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

  // ---- Sprites -------------------------------------------------------------
  SprtInf m_sprMain;
  SprtInf m_asprSide[2];  // script number -1: none


  // ---- Firing ------------------------------------------------------------------
  float m_fRankSpeedLo, m_fRankSpeedHi;
  int16_t m_wRankWaysLo, m_wRankWaysHi;
  int16_t m_wRankLayersLo, m_wRankLayersHi;

  int32_t m_nLife;
  int32_t m_nMaxLife;
  int32_t m_nScore;
  ScaledTimer m_tmClock;
  uint32_t m_dwSavedColor;
  BulletSpawnInfo m_bulletSpawn;
  int32_t m_nFireInterval;
  ScaledTimer m_tmFire;
  LaserSpawnInfo m_laserSpawn;
  EnemyLaserSlot m_aLasers[ENEMY_LASER_SLOTS];
  int32_t m_nLaserIndex;

  // ---- State ---------------------------------------------------------------------
  int32_t m_nItemDrop;  // 0-9 the item, -1 the random drop, below -1 none
  int8_t m_cDeathEffect;
  uint8_t m_byEffectColor;
  uint8_t m_byBossIndex;
  uint8_t m_byHitFlash;
  uint16_t m_wUntouchableFrames;
  int8_t m_byDirection;  // -1 none, 0 still, 1 left, 2 right
  uint8_t m_byLayer;
  int16_t m_awDirectionScript[5];
  float m_afMoveBounds[4];
  int32_t m_nDamageTaken;
  int32_t m_bHitThisFrame;  // damage above 0 reached the enemy this frame
  int32_t m_bBombHit;       // this frame's damage came from a bomb
  EnemyAttachedEffect m_aAttached[ENEMY_ATTACHED_EFFECTS];
  CEffect* m_pSpellCircle;
  int32_t m_nAttached;
  float m_fAttachedRadius;
  int32_t m_anLifeThreshold[4];
  int32_t m_anThresholdSub[4];
  int32_t m_nTimeLimit;
  int32_t m_nTimeoutSub;

  // ---- Trail -------------------------------------------------------------------
  // The history, newest first. Points 0 to m_nTrailSpan - 1 (the length the
  // history runs over) are slots m_nTrailHead on, in order; every new point
  // goes one slot down, and when slot 0 has been taken the kept points move
  // back up to ENEMY_TRAIL_ROOM + 1. Points at the span and past it, which no
  // push moves, are slot ENEMY_TRAIL_ROOM + k. A history laid out again
  // starts part-way down the room, by the enemy's slot, so that a wave's
  // enemies make those moves on different frames. Read it through TrailAt.
  EnemyTrailPoint m_aTrail[ENEMY_TRAIL_SLOTS];
  EnemyTrailTurn m_aTrailTurn[ENEMY_TRAIL_SLOTS];  // by slot: each turn stays with its point
  BatchVertex m_aTrailVertex[ENEMY_TRAIL_VERTICES];
  ScaledTimer m_tmInvulnerable;
  CEnemy* m_pNextInLayer;

  // ---- Operations (enemy/enemy.cpp) ------------------------------------------------
  // Trail point k back from the newest, for k below the history's length
  // (SetTrailLength keeps the span at the length), and for any k of the
  // history (TrailSlot).
  EnemyTrailPoint& TrailAt(int k) { return m_aTrail[m_nTrailHead + k]; }
  const EnemyTrailPoint& TrailAt(int k) const { return m_aTrail[m_nTrailHead + k]; }
  EnemyTrailTurn& TrailTurnAt(int k) { return m_aTrailTurn[m_nTrailHead + k]; }
  int TrailSlot(int k) const { return (k < m_nTrailSpan ? m_nTrailHead : ENEMY_TRAIL_ROOM) + k; }
  const EnemyTrailPoint& TrailAnyAt(int k) const { return m_aTrail[TrailSlot(k)]; }
  // The history's length (0 to ENEMY_TRAIL_POINTS); its points stay as
  // they are, laid out again for the new span.
  void SetTrailLength(int n);
  // Moves the history on by one with p as the newest point: points 0 to
  // length - 2 become 1 to length - 1, the oldest of them is dropped, and
  // points from the length on stay. A length of 0 or 1 just sets point 0.
  void PushTrailPoint(const EnemyTrailPoint& p);
  int MoveMode() const { return m_abyFlags[0] & EnemyFlags::MoveModeMask; }
  void SetMoveMode(int mode) {
    m_abyFlags[0] = static_cast<uint8_t>((m_abyFlags[0] & ~EnemyFlags::MoveModeMask) | (mode & 3));
  }
  int DeathModeValue() const { return m_abyFlags[2] & EnemyFlags::DeathModeMask; }
  bool HasNoBody() const { return (m_abyFlags[1] & EnemyFlags::NoBody) != 0; }
  bool IsHidden() const { return (m_abyFlags[3] & EnemyFlags::Hidden) != 0; }
  bool Interacts() const { return (m_abyFlags[1] & EnemyFlags::Interacts) != 0; }
  void SetFlag(int byte, uint8_t bit, bool on) {
    m_abyFlags[byte] = static_cast<uint8_t>(on ? (m_abyFlags[byte] | bit) : (m_abyFlags[byte] & ~bit));
  }
  void ClampToMoveBounds();
  void Move();
  // A script-less death: the death sub started, once, when the enemy no
  // longer interacts and has one.
  void StartDeathSub();
  int CheckLifeTriggers();
  int CheckTimeoutTrigger();
  void OnRemoved();
  void UpdateAttachedEffects();
  void ReleaseAttachedEffects();
  // Resets the phase: time limit, timer interrupt, rank ranges, call stack,
  // bullet pattern and automatic fire.
  void ResetPhase();
  // The laser in slot, or null when the slot is outside 0 to 31, empty, or
  // its laser has been spawned again since.
  CLaser* Laser(int slot) const;

  // ---- Spell cards (enemy/spell_card.cpp) -----------------------------------------
  void StartSpellCard(const uint8_t* instruction);
  void EndSpellCard();
};

template <>
inline constexpr size_t kHotBytes<CEnemy> = offsetof(CEnemy, m_Context) + kCacheLine;
static_assert(kHotBytes<CEnemy> <= 5 * kCacheLine, "an enemy's hot lines stay five");
static_assert(offsetof(CEnemy, m_abyFlags) == 0 && HotFieldIn<CEnemy>(offsetof(CEnemy, m_nTrailSpan), sizeof(int16_t)) &&
                  HotFieldIn<CEnemy>(offsetof(CEnemy, m_vPos), sizeof(platform::Vector3)) &&
                  HotFieldIn<CEnemy>(offsetof(CEnemy, m_fOrbitRadius), sizeof(float)) &&
                  HotFieldIn<CEnemy>(offsetof(CEnemy, m_Context.m_pfnNative), sizeof(EclNativeFunc)),
              "a field the enemy update reads first has left the enemy's hot lines");

// One stage timeline's cursor.
struct TimelineRunner {
  ScaledTimer m_tmClock;  // the timeline frame
  uint32_t m_dwRecord;    // offset of the next record to examine
  int32_t m_bBound;       // 0 until bound to the timeline's first record
};

class CEnemyManager {
 public:
  // Initialize; keeps the names; adds the update node and the two draw
  // nodes. 0, or -1 when any add fails (the sprite files cannot be loaded).
  static int RegisterChain(const char* anm1, const char* anm2);
  static void CutChain();
  // Zeroes the whole manager, then gives the template its defaults.
  void Initialize();
  // Copies the template into the first free slot, starts the sub and runs
  // the first script step at once. Returns the slot (freed again when that
  // step ended the script), or the spare enemy, untouched, when the pool is
  // full or the sub does not exist.
  CEnemy* SpawnEnemy(int sub, const platform::Vector3& pos, int32_t life, int32_t item, int32_t score, bool mirrored);
  // The same for an enemy spawned by another's script: never mirrored, the
  // parent's variable words copied in before the first step.
  CEnemy* SpawnChildEnemy(int sub, const platform::Vector3& pos, int32_t life, int32_t item, int32_t score,
                          const EclVariableWords& parentVars);
  // Every enemy but the bosses dies into points; the new running total.
  int32_t ConvertEnemiesToPoints(int32_t cap, int32_t total);
  int IsBossPresent() const;
  // One frame of timeline runner w (bound here on its first frame).
  void RunTimeline(int w);
  // Every timeline of the loaded file, in index order.
  void RunTimelines();
  // The script side of a frame alone: the timelines, then each enemy's
  // script in slot order (an enemy whose script ends is freed), each
  // enemy's clock, then the manager's clock (the script tests and the
  // fuzz target step through this).
  void UpdateScripts();
  // One frame of the enemies (the update node's work).
  void Update();
  // Draws layers first to end - 1.
  int DrawLayers(int first, int end);
  // The enemy in boss slot `slot`, or null when the slot is outside 0 to 7
  // or empty.
  CEnemy* Boss(int slot) const;
  CEnemy* Spare() { return &m_aEnemies[ENEMY_COUNT]; }
  int SlotOf(const CEnemy* e) const { return static_cast<int>(e - m_aEnemies); }

  static int32_t OnUpdate(void* argument);
  static int32_t OnAdded(void* argument);
  static int32_t OnDeleted(void* argument);
  static int32_t OnDrawLow(void* argument);
  static int32_t OnDrawHigh(void* argument);

  const char* m_apszAnmName[2];
  CEnemy m_template;
  CEnemy m_aEnemies[ENEMY_COUNT + 1];  // the last is the spare
  CEnemy* m_apBoss[BOSS_SLOTS];
  uint16_t m_wKillCounter;
  uint16_t m_wDropIndex;
  int32_t m_nLiveEnemies;
  SpellCardState m_spell;
  TimelineRunner m_aTimelines[ECL_TIMELINE_SLOTS];
  ScaledTimer m_tmClock;
  CEnemy* m_apLayer[ENEMY_DRAW_LAYERS];

  // Not cleared by Initialize.
  struct Nodes {
    FrameChainNode update, drawLow, drawHigh;
  };
  static Nodes s_Nodes;

 private:
  void UpdateEnemy(CEnemy* e, int slot);
  void DamageAndTargets(CEnemy* e);
  void Die(CEnemy* e, int slot);
  void DrawEnemy(CEnemy* e);
};

extern CEnemyManager g_EnemyManager;

// The stage's enemy sprite files (index 0 first, 1 second); null for a
// stage outside the table or a file it does not have. Stage 0 is a
// placeholder and the table ends at stage 3.
const char* EnemyAnmFileNameForStage(int stage, int index);

// Ease of the interpolators and the eased moves (EclEaseMode): 1 to 3
// t^2, t^3, t^4; 4 to 6 1 - (1 - t)^2, ^3, ^4; 0, 7 and others linear.
float EclEase(int mode, float t);

// Interpolates between two angles along the shorter arc (the result may
// lie outside [-pi, pi]).
float LerpAngle(float a, float b, float t);

// The history points an enemy's afterimages are drawn at (filled points
// every trail step from the first step on), into points[96]; their count.
int EnemyAfterimagePoints(const CEnemy* e, int* points);
// Builds an enemy's ribbon strip into its trail vertices from the kept y
// scale and colour of its main sprite: the vertex count to draw (0 when
// nothing is drawn). The draw layers write the ribbon straight into the
// sprite batch as the triangle list DrawStrip would make of this strip; the
// strip is the reference the tests compare that list with.
int BuildEnemyRibbon(CEnemy* e, float keptScaleY, platform::Color keptColour);
