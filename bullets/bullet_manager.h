// The enemy bullet manager: every enemy bullet and laser of a game. A pool of
// 1,024 bullets closed by a sentinel slot, 64 lasers and the 16 bullet types
// the bullets are made from. Enemy scripts describe a pattern in a
// BulletSpawnInfo and hand it to SpawnBulletPattern; each bullet then flies
// through its spawn flash, its queued motion changes (ex-motions), the graze
// and hit tests against the player and its cancel animation. The manager also
// runs the items (bullets/item_manager.h): their update comes first in its
// update, their draw between the lasers and the bullets.
//
//   bullets/bullet_manager.cpp  nodes, types, patterns, ex-motions, update,
//                               cancels, drawing
//   bullets/laser.cpp            the lasers
//
// One static object, g_BulletManager; nothing is allocated after start-up.
// Positions are play-field coordinates (384 × 448, y down). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/angle.h"
#include "core/chain.h"
#include "core/hot_path.h"
#include "core/scaled_timer.h"
#include "graphics/sprite.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"

constexpr int BULLET_POOL = 1024;
constexpr int BULLET_SENTINEL = BULLET_POOL;  // slot 1024 ends the pool
constexpr int BULLET_TYPES = 16;
constexpr int BULLET_FILLED_TYPES = 11;
constexpr int BULLET_DRAW_LISTS = 6;
constexpr int BULLET_EX_MOTIONS = 5;
constexpr int LASER_POOL = 64;
constexpr int BULLET_UPDATE_PRIORITY = 12;
constexpr int BULLET_DRAW_PRIORITY = 10;
constexpr int BULLET_SPRITE_SLOT = 11;
constexpr int BULLET_LAST_SLOT = 14;  // the file's chained entries go up to here
constexpr int BULLET_SCRIPT_BASE = 512;
constexpr int BULLET_NO_SPAWN_FRAMES = 10;
constexpr int EFFECT_COLOR_COUNT = 28;

enum BulletState : uint16_t {
  BULLET_FREE = 0,
  BULLET_ACTIVE = 1,
  BULLET_FLASH_SMALL = 2,
  BULLET_FLASH_MEDIUM = 3,
  BULLET_FLASH_LARGE = 4,
  BULLET_CANCELLING = 5,
  BULLET_SENTINEL_STATE = 6,
};

enum ExMotionType : uint16_t {
  EX_SPEED_BURST = 0x1,
  EX_ACCELERATE = 0x10,
  EX_CURVE = 0x20,
  EX_TURN_BY = 0x40,
  EX_TURN_TO_PLAYER = 0x80,
  EX_TURN_TO_ANGLE = 0x100,
  EX_BOUNCE_ALL = 0x400,
  EX_BOUNCE_SIDES_TOP = 0x800,
  EX_OFFSCREEN_GRACE = 0x2000,
};

enum BulletSpawnFlags : uint32_t {
  BULLET_FLAG_FLASH_SMALL = 0x2,
  BULLET_FLAG_FLASH_MEDIUM = 0x4,
  BULLET_FLAG_FLASH_LARGE = 0x8,
  BULLET_FLAG_SOUND = 0x200,
  BULLET_FLAG_PROTECTED = 0x1000,  // no cancel area, never born cancelled
};

enum BulletAimMode : uint16_t {
  AIM_FAN_AT_PLAYER = 0,
  AIM_FAN = 1,
  AIM_RING_AT_PLAYER = 2,
  AIM_RING = 3,
  AIM_OFFSET_RING_AT_PLAYER = 4,
  AIM_OFFSET_RING = 5,
  AIM_RANDOM_ANGLE = 6,
  AIM_RANDOM_SPEED_RING = 7,
  AIM_RANDOM = 8,
};

enum LaserFlags : uint16_t {
  LASER_FLAG_ALPHA = 0x1,
  LASER_FLAG_PROTECTED = 0x4,
};

enum LaserPhase : uint8_t { LASER_WARMUP = 0, LASER_ACTIVE = 1, LASER_FADE = 2 };

struct BulletType {
  // What every frame of an active bullet reads first: with the main
  // sprite's hot lines, the end of its bullet's (kHotBytes<CBullet>).
  float hitSize[2];
  uint8_t drawList;  // 0 (largest) to 5
  SprtInf sprMain;   // its base sprite number is the colour-0 sprite
  SprtInf sprFlashSmall;
  SprtInf sprFlashMedium;
  SprtInf sprFlashLarge;
  SprtInf sprCancel;
};

// The sprite scripts of the 11 filled types: main, small, medium and large
// flash, cancel.
extern const int16_t BulletTypeTable[BULLET_FILLED_TYPES][5];
// Colour -> offset added to a flash or cancel sprite: main sprites up to 16
// pixels high and up to 32.
extern const int32_t SpawnFlashColorMapSmall[16];
extern const int32_t SpawnFlashColorMapMedium[8];
extern const platform::Color EffectColorTable[EFFECT_COLOR_COUNT];

// One queued motion change; type 0 ends the queue.
struct BulletExMotion {
  float a;
  float b;
  int32_t c;
  int32_t d;
  int32_t type;   // one ExMotionType bit
  int32_t chain;  // 0: starts only when no ex-motion runs
};
static_assert(sizeof(BulletExMotion) == 24, "24-byte queue entry");

struct BulletSpawnInfo {
  int16_t type;
  int16_t color;
  platform::Vector3 pos;
  float angle1;
  float angle2;
  float speed1;
  float speed2;
  BulletExMotion exMotions[BULLET_EX_MOTIONS];
  // Lasers only.
  float tailStart;
  float tipStart;
  float maxLength;
  float width;
  int32_t warmupFrames;
  int32_t activeFrames;
  int32_t fadeFrames;
  int32_t hitStartFrame;
  int32_t hitEndFrame;
  int16_t ways;
  int16_t layers;
  uint16_t aimMode;
  uint32_t flags;
  int32_t sound;
  int32_t exSound;  // negative: none
  BulletType* bulletType;

  BulletExMotion* SetExMotion(int slot, int chain, int typeBit);
  BulletExMotion* SetAccelExMotion(int slot, int chain, int frames, float acceleration, float angle);
  BulletExMotion* SetOffscreenGraceExMotion(int slot, int chain, int frames);
};
typedef BulletSpawnInfo LaserSpawnInfo;

struct BulletAccelState {
  ScaledTimer timer;
  float acceleration;
  float angle;
  platform::Vector3 step;
  int32_t frames;
};
struct BulletCurveState {
  ScaledTimer timer;
  float speedStep;
  float angleStep;
  int32_t frames;
};
struct BulletTurnState {
  ScaledTimer timer;
  float speedAfter;
  float angle;
  int32_t framesPerTurn;
  int32_t turns;
  int32_t turnsDone;
};
struct BulletBounceState {
  float speedAfter;
  int32_t bouncesDone;
  int32_t bouncesAllowed;
};

class CBullet {
 public:
  void Release();
  // Starts the queued ex-motions that may start now. Inline: every active
  // bullet asks it every frame, and mostly the queue is through.
  void StartNextExMotion() {
    if (m_nMotionCursor < BULLET_EX_MOTIONS && m_aExMotions[m_nMotionCursor].type != 0) StartQueuedExMotions();
  }
  void StartQueuedExMotions();
  BulletExMotion* SetExMotion(int slot, int chain, int typeBit);
  BulletExMotion* SetCurveExMotion(int slot, int chain, int frames, float angleStep, float speedStep);
  // The ex-motion steps of one active frame.
  void RunExMotions();
  platform::Vector3 HitSize() const { return platform::Vector3(m_type.hitSize[0], m_type.hitSize[1], 0.0f); }

  // ---- The hot lines (kHotBytes<CBullet>): what the update and the draw
  // read of every bullet.
  uint16_t m_wState;  // BulletState
  uint16_t m_wRunningMotions;
  uint16_t m_wEnabledMotions;
  uint16_t m_wOffscreenFrames;
  int16_t m_wColor;
  uint8_t m_bGrazed;
  platform::Vector3 m_vPos;
  platform::Vector3 m_vVelocity;
  float m_fSpeed;
  float m_fAngle;
  ScaledTimer m_tmActive;
  int32_t m_nGraceFrames;
  int32_t m_nMotionCursor;
  CBullet* m_pNextInList;
  // Not of the record: the turn the draw gave the last angle it drew
  // (WrapAngle(angle, pi / 2)) with its sine and cosine, beside the list
  // link the draw reads anyway.
  float m_fDrawnTurn;
  TurnCache m_DrawnTurn;
  BulletExMotion m_aExMotions[BULLET_EX_MOTIONS];  // the update reads the one at the cursor
  BulletType m_type;  // up to its main sprite's hot lines

  // ---- Read while an ex-motion starts or runs, or a flash or cancel shows.
  int32_t m_nScriptMark;
  int32_t m_nExSound;
  ScaledTimer m_burst;
  BulletAccelState m_accel;
  BulletCurveState m_curve;
  BulletTurnState m_turn;
  BulletBounceState m_bounce;
};

template <>
inline constexpr size_t kHotBytes<CBullet> =
    offsetof(CBullet, m_type) + offsetof(BulletType, sprMain) + kHotBytes<SprtInf>;
static_assert(kHotBytes<CBullet> <= 8 * kCacheLine, "a bullet's hot lines stay eight");
static_assert(HotFieldIn<CBullet>(offsetof(CBullet, m_pNextInList), sizeof(CBullet*)) &&
                  HotFieldIn<CBullet>(offsetof(CBullet, m_DrawnTurn), sizeof(TurnCache)) &&
                  HotFieldIn<CBullet>(offsetof(CBullet, m_aExMotions), sizeof(CBullet::m_aExMotions)) &&
                  HotFieldIn<CBullet>(offsetof(CBullet, m_type) + offsetof(BulletType, drawList), 1) &&
                  offsetof(CBullet, m_wState) == 0,
              "a field the bullet walks read has left the bullet's hot lines");

class CLaser {
 public:
  CLaser();
  // Into the fade from where it stands (phases 0 and 1 only).
  void StartFade();
  // One item every 32 units from the tail to the tip.
  void DropItems(int type, int motion) const;
  void Update();
  void Draw();

  SprtInf m_sprBeam;
  SprtInf m_sprGlow;
  platform::Vector3 m_vOrigin;
  float m_fAngle;
  float m_fTail;
  float m_fTip;
  float m_fMaxLength;
  float m_fWidth;
  float m_fCurWidth;
  float m_fSpeed;
  int32_t m_nWarmupFrames;
  int32_t m_nHitStart;
  int32_t m_nActiveFrames;
  int32_t m_nFadeFrames;
  int32_t m_nHitEnd;
  int32_t m_bInUse;
  ScaledTimer m_tmPhase;
  uint16_t m_wFlags;  // LaserFlags
  int16_t m_wColor;
  uint8_t m_byPhase;  // LaserPhase
  uint8_t m_byGlowFlag;
  uint32_t m_dwGeneration;  // + 1 at every spawn into this entry: an enemy's laser slot checks it
};

class CBulletManager {
 public:
  CBulletManager();

  // ---- Nodes and sprites ------------------------------------------------------
  // Reset, the effect colours, the name kept, the update node (priority 12)
  // and the draw node (10). 0, or -1 when the sprites cannot be loaded.
  int Register(const char* anmName);
  void Unregister();
  // Every field to zero, the next-slot search at slot 0, the sentinel in
  // slot 1024, the cancel item the star.
  void Reset();
  static int32_t OnAdded(void* argument);
  static int32_t OnRemoved(void* argument);
  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);
  // Fills the 11 types from the loaded sprite file (OnAdded's step 2).
  void InitTypes();

  // ---- Spawning -----------------------------------------------------------------
  int SpawnBulletPattern(BulletSpawnInfo& info);
  // 0 placed, 1 pool full.
  int SpawnSingleBullet(BulletSpawnInfo& info, int way, int layer, float aimAngle);
  // Never null: during the no-spawn window and with a full pool the spare
  // laser, which is never updated or drawn.
  CLaser* SpawnLaser(LaserSpawnInfo& info);
  CLaser* SpareLaser() { return &m_SpareLaser; }

  // ---- Cancels --------------------------------------------------------------------
  void CancelAllBullets(int mode);
  int CancelAllBulletsToPoints(int cap, int laserItems);
  void CancelBulletsInRadius(const platform::Vector3& centre, float radius);
  void StopAllBullets();

  // ---- Frame ----------------------------------------------------------------------------
  void Update();
  void UpdateLasers();
  void Draw();
  void DrawBullet(CBullet* b);
  // The effect colour of an index (0-27); white past the table.
  platform::Color EffectColor(int index) const;

  // ---- Fields, in the record's order ---------------------------------------------------
  BulletType m_aTypes[BULLET_TYPES];
  CBullet m_aBullets[BULLET_POOL + 1];
  CLaser m_aLasers[LASER_POOL];
  int32_t m_nLiveBullets;
  int32_t m_nNoSpawnFrames;
  const char* m_pszAnmName;
  CBullet* m_apDrawList[BULLET_DRAW_LISTS];
  CBullet* m_pNextSlot;
  int32_t m_nCancelItemType;
  const platform::Color* m_pEffectColors;

  // ---- Beyond the record: not cleared by Reset ---------------------------------------
  CLaser m_SpareLaser;  // what refused laser spawns return
  FrameChainNode m_UpdateNode;
  FrameChainNode m_DrawNode;
};

extern CBulletManager g_BulletManager;
