// The effect manager: every short-lived visual effect of a game (sparks,
// bursts, rings, orbiting lights, marks on the player, the drifting 3D
// particles of the stage scenery) in a ring of 400 slots, 8 reserved slots
// and a spare. One static object, g_EffectManager, registered for each game
// by the game manager. Nothing is allocated after construction.
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "core/scaled_timer.h"
#include "graphics/sprite.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"

constexpr int EFFECT_TYPE_COUNT = 34;
constexpr int EFFECT_RING_SLOTS = 400;
constexpr int EFFECT_RESERVED_SLOTS = 8;
constexpr int EFFECT_SPARE_SLOT = EFFECT_RING_SLOTS + EFFECT_RESERVED_SLOTS;  // 408
constexpr int EFFECT_SLOT_COUNT = EFFECT_SPARE_SLOT + 1;                      // 409
constexpr int EFFECT_DRAW_LISTS = 4;
constexpr int EFFECT_UPDATE_PRIORITY = 11;
constexpr int EFFECT_DRAW_PRIORITY = 9;
constexpr int EFFECT_SPRITE_SLOT = 17;
constexpr int EFFECT_SCRIPT_BASE = 732;
constexpr int EFFECT_TINT_SPRITE = 728;

// Reserved slots in use (SpawnEffectInSlot).
enum EffectReservedSlot : int {
  EFFECT_SLOT_BOMB_RING = 0,
  EFFECT_SLOT_SPELL_CIRCLE = 1,
  EFFECT_SLOT_PLAYER_MARK = 2,
  EFFECT_SLOT_DEATH_MARK = 3,
  EFFECT_SLOT_BORDER = 4,
};

// How an effect is drawn.
enum EffectDrawMode : int8_t {
  EFFECT_DRAW_PLAY_FIELD = 0,   // 2D, play-field position
  EFFECT_DRAW_STAGE = 1,        // stage space, projected (drawn by the stage)
  EFFECT_DRAW_PROJECTED = 2,    // 3D position projected
  EFFECT_DRAW_STAGE_QUAD = 3,   // stage space, 3D quad (drawn by the stage)
};

// Draw lists, rebuilt every update.
enum : int {
  EFFECT_LIST_NORMAL = 0,
  EFFECT_LIST_STAGE = 1,
  EFFECT_LIST_3D = 2,
  EFFECT_LIST_ADDITIVE = 3,
};

struct CEffect;
// An update behaviour: 1 keeps the effect, anything else frees it. An init
// behaviour: non-zero rejects the spawn.
typedef int32_t (*EffectBehaviour)(CEffect* effect);

struct CEffect {
  SprtInf sprite;
  platform::Vector3 position;
  platform::Vector3 spawnVector;
  platform::Vector3 velocity;
  platform::Vector3 acceleration;
  platform::Vector3 anchor;
  platform::Vector3 centre;
  platform::Vector3 direction;
  platform::Quaternion rotation;
  float radius;
  float angle;
  ScaledTimer timer;
  EffectBehaviour update;
  int8_t active;
  int8_t type;
  int8_t released;
  int8_t fadeCount;
  int8_t drawMode;
  CEffect* link;
};

struct EffectTypeInfo {
  int16_t script;
  EffectBehaviour init;
  EffectBehaviour update;
};
extern const EffectTypeInfo EffectTypeTable[EFFECT_TYPE_COUNT];

class CEffectManager {
 public:
  CEffectManager();

  // count effects of the type in free ring slots; the last one spawned, or
  // the spare when the ring ran out (or the type is not 0-33). A count of 0
  // or less fills every free ring slot.
  CEffect* SpawnEffect(int type, const platform::Vector3& position, int count, platform::Color color);
  // The same with the spawn vector stored before the type's init runs; the
  // no-depth-write flag is left as the script set it.
  CEffect* SpawnEffectWithVelocity(int type, const platform::Vector3& position, const platform::Vector3& vector,
                                   int count, platform::Color color);
  // Into reserved slot 0-7 whatever is there (the spare for other slots or
  // types).
  CEffect* SpawnEffectInSlot(int type, const platform::Vector3& position, int slot, platform::Color color);
  // Adds the vectors, in their order, to the anchor of every ring effect of
  // type 20 or 31: one walk of the ring for any number of shifts.
  void ShiftSceneryEffects(const platform::Vector3* vectors, int count);
  void ShiftSceneryEffects(const platform::Vector3& vector) { ShiftSceneryEffects(&vector, 1); }
  // Draws list 1 in the stage camera (from the stage's front draw).
  void DrawSceneryEffects();

  // Adds the update node (priority 11; its on-added hook loads the stage's
  // effect files) and the draw node (9). 0, or -1 when the files cannot be
  // loaded.
  static int RegisterChain();
  static void CutChain();
  // Everything to zero, the colour multipliers included.
  void Initialize();

  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);
  static int32_t OnAdded(void* argument);
  static int32_t OnDeleted(void* argument);

  void Update();
  void Draw();
  CEffect* Spare() { return &m_aEffects[EFFECT_SPARE_SLOT]; }

  // ---- Fields, in the record's order ------------------------------------------
  int32_t m_nCursor;
  float m_afColorMul[4];  // red, green, blue, alpha factors of type-20 effects
  CEffect m_aEffects[EFFECT_SLOT_COUNT];
  CEffect m_aListHeads[EFFECT_DRAW_LISTS];
  CEffect* m_apListTails[EFFECT_DRAW_LISTS];

  FrameChainNode m_UpdateNode;
  FrameChainNode m_DrawNode;

 private:
  CEffect* Spawn(int type, const platform::Vector3& position, const platform::Vector3* vector, int count,
                 platform::Color color);
  void Fill(CEffect* e, int type, const platform::Vector3& position, const platform::Vector3* vector,
            platform::Color color, bool noZWrite);
};

extern CEffectManager g_EffectManager;
