// The player: one static object, zeroed and registered again for every
// stage by the game manager. It owns the player sprite and its two options,
// the position with its hit, graze and item boxes, the shots of the two shot
// files, the collision, graze, border and death rules and the twelve bombs.
// Positions are play-field coordinates (384 × 448, y down); drawing adds the
// play-field origin. Main thread only; nothing is allocated per frame.
//
//   player/player.cpp            nodes, load, states, movement, formations
//   player/player_shots.cpp      firing cycle, shots, lasers
//   player/player_collision.cpp  hit/graze/item tests, damage, border, death
//   player/player_bombs.cpp      the bomb step and the twelve bombs
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "core/scaled_timer.h"
#include "graphics/sprite.h"
#include "platform/gfx/math3d.h"
#include "game/score_records.h"
#include "player/shot_file.h"

struct CEffect;

enum PlayerState : uint8_t {
  PLAYER_NORMAL = 0,
  PLAYER_RESPAWNING = 1,  // 30-frame fade-in
  PLAYER_DYING = 2,       // the deathbomb window, then the death animation
  PLAYER_INVULNERABLE = 3,
  PLAYER_BORDER = 4,
};

enum BorderState : uint8_t {
  BORDER_NONE = 0,
  BORDER_ACTIVE = 1,
  BORDER_PENDING = 2,  // retried every frame until it starts
};

enum OptionFormation : uint8_t {
  FORMATION_HIDDEN = 0,
  FORMATION_UNFOCUSED = 1,
  FORMATION_TO_FOCUSED = 2,
  FORMATION_FOCUSED = 3,
  FORMATION_TO_UNFOCUSED = 4,
};

enum PlayerShotState : int16_t { SHOT_FREE = 0, SHOT_FLYING = 1, SHOT_HIT = 2 };

constexpr int PLAYER_SHOTS = 96;
constexpr int PLAYER_DAMAGE_BOXES = 112;  // 0-95 the bomb, 96-111 a focused laser's trail
constexpr int PLAYER_BOMB_BOXES = 96;
constexpr int PLAYER_CANCEL_AREAS = 96;
// Bands across and down the field that index a pass's shots.
constexpr int PLAYER_PASS_BANDS = 16;
constexpr int BOMB_PROJECTILES = 128;
constexpr int BOMB_TRAIL = 32;
constexpr int BOMB_SPRITES = 8;
constexpr int PLAYER_SPRITE_SLOT = 10;
constexpr int PLAYER_SCRIPT_BASE = 1024;
constexpr int PLAYER_UPDATE_PRIORITY = 8;
constexpr int PLAYER_DRAW_PRIORITY = 6;
constexpr int PLAYER_SPARK_DRAW_PRIORITY = 8;
constexpr int32_t LASER_UNTIL_RELEASE = 999;
constexpr int CANCEL_KIND_STAR = 6;
constexpr int CANCEL_KIND_BORDER = 8;
constexpr int32_t BORDER_LENGTH = 540;
// The bombs' "red".
constexpr platform::Color PLAYER_RED = 0xff4040ffu;

// Scripts of the player's sprite file (script base 1024).
enum PlayerScript : int {
  PLAYER_SCRIPT_BODY = 1024,
  PLAYER_SCRIPT_LEFT_START = 1025,
  PLAYER_SCRIPT_LEFT_END = 1026,
  PLAYER_SCRIPT_RIGHT_START = 1027,
  PLAYER_SCRIPT_RIGHT_END = 1028,
  PLAYER_SCRIPT_LEFT_OPTION = 1152,
  PLAYER_SCRIPT_RIGHT_OPTION = 1153,
};

struct BombDamageBox {
  platform::Vector3 position;
  platform::Vector3 size;  // width <= 0: off
  int32_t damage;          // per frame
  int32_t total;           // dealt so far; reset only by the bomb that owns it
};

// A rectangle when width is not 0, else a circle when radius is not 0, else
// free.
struct BulletCancelArea {
  float x, y;
  float width, height;
  float radius, growth;
  int32_t frames;
  int32_t kind;  // the item a bullet cancelled here turns into
};

struct PlayerBullet {
  SprtInf sprite;
  platform::Vector3 position;
  platform::Vector3 trail[SHOT_TRAIL_POINTS];
  float width, height, depth;
  float vx, vy;
  float offsetX, offsetY;  // from the origin (lasers)
  float speed;
  float angle;
  ScaledTimer age;
  int16_t damage;
  int16_t state;  // PlayerShotState
  int16_t kind;
  int16_t laserSlot;
  int16_t origin;  // 0 the player, 1 the left option, 2 the right option
  int16_t trailLength;
  uint32_t tick, draw, hit;  // behaviour numbers of the entry
  const ShotEntry* entry;
  // Frames a laser has run since its slot was given to another shot.
  int32_t orphanFrames;
};

struct LaserSlot {
  ScaledTimer timer;  // counts down; 999: until the shot key is released
  // The laser it carries; none once that shot is freed, while the slot
  // stays taken until its timer runs out.
  PlayerBullet* shot;
  bool taken;
};

struct BombProjectile {
  int32_t state;  // 0 off
  int32_t counter;
  float valueA;
  float speed;
  float angle;
  platform::Vector3 position;
  platform::Vector3 trail[BOMB_TRAIL];  // newest first
  platform::Vector3 velocity;
  platform::Vector3 acceleration;  // the knives keep their spin in x
  SprtInf sprites[BOMB_SPRITES];
  CEffect* effect;
  ScaledTimer clock;
};

class CPlayer;
typedef void (*BombHandler)(CPlayer* player);

struct BombState {
  int32_t running;
  int32_t focused;
  int32_t duration;  // 999 until the bomb's first frame sets it
  int32_t drain;     // Quendle per frame
  ScaledTimer timer;
  BombHandler calc, draw, calcFocused, drawFocused;
  BombProjectile projectiles[BOMB_PROJECTILES];
};

// One bomb's fixed values.
struct BombInfo {
  int32_t banner;  // sprite script of the title banner
  int32_t duration;
  int32_t invulnerability;
  int32_t drainMinimum;
  float drainFraction;
  float speed;  // the player's speed multiplier while it runs
  const char* title;
};
// [shot type][0 unfocused, 1 focused].
extern const BombInfo BombTable[SHOT_TYPE_COUNT][2];
struct BombHandlers {
  BombHandler calc, draw, calcFocused, drawFocused;
};
extern const BombHandlers BombHandlerTable[SHOT_TYPE_COUNT];

// "data/ply00a.sht" ... (unfocused) and "data/ply00as.sht" ... (focused).
extern const char* const PlayerShotFileNames[2][SHOT_TYPE_COUNT];
extern const char* const PlayerAnmFileNames[3];

class CPlayer {
 public:
  // ---- Nodes, load, states, movement (player/player.cpp) --------------------
  int Register();
  void Unregister();
  // Every field to zero (the nodes excepted), the state timer started at 0.
  void Clear();
  static int32_t OnAdded(void* argument);
  static int32_t OnRemoved(void* argument);
  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);
  static int32_t OnDrawHitSparks(void* argument);
  // Reads and checks a shot file into dest: 0, or -1 when it is missing or
  // refused (logged).
  static int LoadShotFile(ShotFile* dest, const char* name);
  // Steps 3-9 of the load, once both shot files are in place.
  void Setup(int shotType, bool newScene);
  // One update (the body of OnUpdate).
  void Frame();
  void Move();
  void UpdateBoxes();
  void UpdateFormation();
  void UpdateAimedFormation();
  void SpawnFocusEffect();
  void ReleaseFocusEffect();
  void UpdateRespawn();
  void UpdateStateTimers();
  void UpdateHudFade();
  float AngleToPlayer(float x, float y) const;
  void Draw();

  // ---- Shots (player/player_shots.cpp) ----------------------------------------
  void StartShotTimer();
  void UpdateShotTimer();
  void FireShots(int cycleFrame);
  void InitBulletFromShot(PlayerBullet* shot, const ShotEntry* entry);
  void UpdateBullets();
  // Frees a shot; a laser slot that carried it lets go of it.
  void FreeShot(PlayerBullet* shot);
  void DrawBullets();
  void DrawHitSparks();
  int Fire(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry);
  int FirePeriodic(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry);
  int FireLaser(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry);
  int FireLaserFocused(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry);
  int FireAtTarget(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry);
  int FireAlongAim(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry);
  int Tick(PlayerBullet* shot);
  int TickHoming(PlayerBullet* shot, float limit, float increment);
  int TickRising(PlayerBullet* shot);
  int TickLaser(PlayerBullet* shot, bool trail);
  void DrawTrail(PlayerBullet* shot);
  int HitBurst(PlayerBullet* shot, const platform::Vector3& enemy);
  int HitLaserSpark(PlayerBullet* shot, const platform::Vector3& enemy);
  const ShotFile* NormalFile() const { return m_apShotFiles[0]; }

  // ---- Collision, graze, border, death (player/player_collision.cpp) ---------
  int CheckBulletHit(const platform::Vector3& position, const platform::Vector3& size);
  // True when CheckBulletHit(position, size) would answer 0 and is known to
  // without the call: the areas were scanned and none is set, and the box
  // misses the hit box. Its one effect, the cancel kind, is set as there.
  // False says nothing: CheckBulletHit then answers.
  bool MissesQuickly(const platform::Vector3& position, const platform::Vector3& size) {
    if (!m_bCancelScanned || m_bAnyCancelArea) return false;
    if (BoxTouches(position, size, m_vHitMin, m_vHitMax)) return false;
    m_nCancelKind = CANCEL_KIND_STAR;
    return true;
  }
  // The same for CheckGraze: the areas were scanned and none is set, and the
  // player cannot graze (respawning or dying) or the box, widened by the
  // margin, misses the graze box. Its one effect, the cancel kind, is set as
  // there. False says nothing: CheckGraze then answers.
  bool GrazeMissesQuickly(const platform::Vector3& position, const platform::Vector3& size) {
    if (!m_bCancelScanned || m_bAnyCancelArea) return false;
    if (m_byState != PLAYER_RESPAWNING && m_byState != PLAYER_DYING &&
        BoxTouches(position, size, m_vGrazeMin, m_vGrazeMax, kGrazeMargin))
      return false;
    m_nCancelKind = CANCEL_KIND_STAR;
    return true;
  }
  // The margin CheckGraze widens a bullet's box by.
  static constexpr float kGrazeMargin = 20.0f;
  // Whether the box of centre c and size s, widened by margin on each side,
  // touches [min, max] (closed intervals: touching edges count).
  static bool BoxTouches(const platform::Vector3& c, const platform::Vector3& s, const platform::Vector3& min,
                         const platform::Vector3& max, float margin = 0.0f) {
    const float minX = c.x - s.x / 2.0f - margin, minY = c.y - s.y / 2.0f - margin;
    const float maxX = c.x + s.x / 2.0f + margin, maxY = c.y + s.y / 2.0f + margin;
    // Most boxes lie above the player's: the bottom edge is asked first.
    return maxY >= min.y && minY <= max.y && minX <= max.x && maxX >= min.x;
  }
  int CheckGraze(const platform::Vector3& position, const platform::Vector3& size);
  int CheckLaserHit(const platform::Vector3& boxCentre, const platform::Vector3& boxSize,
                    const platform::Vector3& rotationCentre, float angle, int grazeAllowed);
  // Inline: the item walk asks it of every item.
  int IsInItemBox(const platform::Vector3& position, const platform::Vector3& size) const {
    if (m_byState != PLAYER_NORMAL && m_byState != PLAYER_INVULNERABLE && m_byState != PLAYER_BORDER) return 0;
    return BoxTouches(position, size, m_vItemMin, m_vItemMax) ? 1 : 0;
  }
  int IsInCancelArea(const platform::Vector3& position, const platform::Vector3& size);
  int CalcDamageToEnemy(const platform::Vector3& centre, const platform::Vector3& size, int32_t* bombTouched);
  BulletCancelArea* AddCancelRect(const platform::Vector3& position, float width, float height, int kind);
  BulletCancelArea* AddCancelCircle(const platform::Vector3& position, float radius, float growth, int frames,
                                    int kind);
  void UpdateCancelAreas();
  // Bracket a pass of CalcDamageToEnemy over the enemies: no shot is fired
  // inside one, so only the shots that can hit at its start are looked at.
  void BeginShotPass();
  void EndShotPass() { m_bShotPassOpen = 0; }
  // True when CalcDamageToEnemy(centre, size, bombTouched) inside a pass
  // would answer 0 and leave *bombTouched 0, known without the call: no
  // damage box was set when the pass began and the bands of the box's
  // edges hold no shot (see CalcDamageToEnemy). False says nothing.
  bool PassMissesQuickly(const platform::Vector3& centre, const platform::Vector3& size) const {
    if (!m_bShotPassOpen || m_bPassAnyBox) return false;
    const float left = centre.x - size.x / 2.0f, right = centre.x + size.x / 2.0f;
    const int r = PassBand(right, kPassBandAcross), l = PassBand(left, kPassBandAcross);
    uint64_t lo = m_auPassBands[0][r][0] & m_auPassBands[1][l][0];
    uint64_t hi = m_auPassBands[0][r][1] & m_auPassBands[1][l][1];
    if ((lo | hi) == 0) return true;
    const float top = centre.y - size.y / 2.0f, bottom = centre.y + size.y / 2.0f;
    const int b = PassBand(bottom, kPassBandDown), t = PassBand(top, kPassBandDown);
    lo &= m_auPassBands[2][b][0] & m_auPassBands[3][t][0];
    hi &= m_auPassBands[2][b][1] & m_auPassBands[3][t][1];
    return (lo | hi) == 0;
  }
  // The band of a coordinate across (scale kPassBandAcross) or down
  // (kPassBandDown) the field. It never falls as v grows (a rounded product
  // by a positive scale, two clamps and a truncation all keep the order),
  // so from a <= b follows PassBand(a) <= PassBand(b): a shot's box can
  // touch an enemy's only where their bands allow it. NaN and everything
  // below 0 go to band 0, +inf to the last.
  static int PassBand(float v, float scale) {
    float b = v * scale;
    b = b > 0.0f ? b : 0.0f;
    b = b < static_cast<float>(PLAYER_PASS_BANDS - 1) ? b : static_cast<float>(PLAYER_PASS_BANDS - 1);
    return static_cast<int>(b);
  }
  static constexpr float kPassBandAcross = 1.0f / 24.0f;
  static constexpr float kPassBandDown = 1.0f / 28.0f;
  // What IsInCancelArea knows of the areas is forgotten (a pass over the
  // bullets starts with this; making or growing an area does it too).
  void ForgetCancelScan() { m_bCancelScanned = 0; }
  void Graze(const platform::Vector3& bullet);
  void StartDying();
  int UpdateDying();
  void StartBorder();
  void EndBorder();
  void BreakBorder(int unused = 0);
  void UpdateBorder();
  void SetDamageBox(int i, const platform::Vector3& position, float width, float height, int damage);

  // ---- Bombs (player/player_bombs.cpp) ----------------------------------------
  void UpdateBomb();
  void RunBombFrame();  // the calc frame shared by the twelve bombs
  void StartBombRing(int invulnerability);
  void SetBombGaugeDrain(int minimum, float fraction);
  void TintStageForBomb();
  const BombInfo& CurrentBombInfo() const;
  bool BombNewFrame() const { return m_Bomb.timer.current != m_Bomb.timer.previous; }
  bool BombAtFrame(int n) const { return m_Bomb.timer.current == n && BombNewFrame(); }
  static void CalcBomb0(CPlayer* p);
  static void DrawBomb0(CPlayer* p);
  static void CalcBomb0Focused(CPlayer* p);
  static void DrawBomb0Focused(CPlayer* p);
  static void CalcBomb1(CPlayer* p);
  static void DrawBomb1(CPlayer* p);
  static void CalcBomb1Focused(CPlayer* p);
  static void DrawBomb1Focused(CPlayer* p);
  static void CalcBomb2(CPlayer* p);
  static void DrawBomb2(CPlayer* p);
  static void CalcBomb2Focused(CPlayer* p);
  static void DrawBomb2Focused(CPlayer* p);
  static void CalcBomb3(CPlayer* p);
  static void DrawBomb3(CPlayer* p);
  static void CalcBomb3Focused(CPlayer* p);
  static void DrawBomb3Focused(CPlayer* p);
  static void CalcBomb4(CPlayer* p);
  static void DrawBomb4(CPlayer* p);
  static void CalcBomb4Focused(CPlayer* p);
  static void DrawBomb4Focused(CPlayer* p);
  static void CalcBomb5(CPlayer* p);
  static void DrawBomb5(CPlayer* p);
  static void CalcBomb5Focused(CPlayer* p);
  static void DrawBomb5Focused(CPlayer* p);

  // ---- Fields, in the record's order (the spare sprite and reserved byte
  // are dropped) ------------------------------------------------------------
  SprtInf m_Sprite;
  SprtInf m_aOptions[2];  // left (option 1), right (option 2)
  platform::Vector3 m_vPos;
  platform::Vector3 m_vHitMin, m_vHitMax;
  platform::Vector3 m_vGrazeMin, m_vGrazeMax;
  platform::Vector3 m_vItemMin, m_vItemMax;
  platform::Vector3 m_vHitHalf, m_vGrazeHalf, m_vItemHalf;
  platform::Vector3 m_avOptionPos[2];
  float m_fStepX, m_fStepY;
  CEffect* m_pFocusEffect;
  BombDamageBox m_aDamageBoxes[PLAYER_DAMAGE_BOXES];
  BulletCancelArea m_aCancelAreas[PLAYER_CANCEL_AREAS];
  uint8_t m_bCancelScanned = 0;  // since the areas last changed; then:
  uint8_t m_bAnyCancelArea = 0;  // some area has a size
  int32_t m_bBombRunningForItems;
  const ShotEntry* m_apLaserEntries[SHOT_LASER_SLOTS];
  // With the entry, the power level it was fired from: levels may share the
  // stored entries of one list, yet each level's entries are its own.
  uint32_t m_auLaserLevels[SHOT_LASER_SLOTS];
  uint32_t m_uFiringLevel;  // the level FireShots is firing from
  float m_fSpeedMulX, m_fSpeedMulY;
  int32_t m_nBombWindow;
  int32_t m_nBombCooldown;
  int32_t m_nCancelCountdown;
  int32_t m_nCancelKind;
  uint8_t m_byState;      // PlayerState
  uint8_t m_byFormation;  // OptionFormation
  uint8_t m_bFocused;
  uint8_t m_byHitCounter;
  uint8_t m_byBorderState;  // BorderState
  ScaledTimer m_OptionTimer;
  int32_t m_nDirection;
  float m_fPrevVelX, m_fPrevVelY;
  platform::Vector3 m_vHomingTarget;  // (-999, -999, 0) when none
  platform::Vector3 m_vAimTarget;
  int32_t m_nTargetChosen;
  PlayerBullet m_aShots[PLAYER_SHOTS];
  uint8_t m_bShotPassOpen = 0;
  uint8_t m_bPassAnyBox = 0;  // a damage box was set when the pass began
  uint8_t m_nPassShots = 0;  // the shots that can hit, in slot order
  uint8_t m_abPassShots[PLAYER_SHOTS] = {};
  float m_afPassBoxes[PLAYER_SHOTS][4] = {};  // theirs: left, top, right, bottom
  // The pass shots (bit k: m_afPassBoxes[k]) by band of the field: [0][b]
  // those whose left edge lies in band b or before, [1][b] whose right edge
  // lies in b or after, [2] and [3] the same for top and bottom.
  uint64_t m_auPassBands[4][PLAYER_PASS_BANDS][2] = {};
  LaserSlot m_aLaserSlots[SHOT_LASER_SLOTS];
  ScaledTimer m_ShotTimer;  // current -1: stopped
  ScaledTimer m_StateTimer;
  ScaledTimer m_BorderLength;
  BombState m_Bomb;
  platform::Vector3 m_vBombOrigin;
  float m_fAimAngle;
  CEffect* m_pInvulnEffect;
  CEffect* m_pBorderEffect;
  const ShotFile* m_apShotFiles[2];  // normal, focused

  // ---- Beyond the record: the nodes (not cleared by Register) -----------------
  FrameChainNode m_UpdateNode;
  FrameChainNode m_DrawNode;
  FrameChainNode m_SparkDrawNode;
};

extern CPlayer g_Player;

// Direction code 0-8 of an input word: right wins over left, up over down.
int PlayerDirection(uint16_t input);

// The speeds of a shot file's header by focus: straight and diagonal.
float PlayerStraightSpeed(const ShotFileHeader& h, bool focused);
float PlayerDiagonalSpeed(const ShotFileHeader& h, bool focused);
