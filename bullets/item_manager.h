// The items: the pick-ups of the play field (power, points, bombs, extra
// lives, the star items cancelled bullets become, the gauge items). A pool
// of 1,100 items and a spare; they fall, fly to the player or arc to a random
// point, are collected inside the player's item box and apply their type's
// effect to the run. No chain nodes of their own: the bullet manager runs
// UpdateItems first in its update and DrawItems between its lasers and
// bullets, and clears the whole manager at every registration.
// One static object, g_ItemManager; nothing is allocated. Main thread only.
#pragma once
#include <cstdint>

#include "core/scaled_timer.h"
#include "graphics/sprite.h"
#include "platform/gfx/math3d.h"

constexpr int ITEM_POOL = 1100;
constexpr int ITEM_SPARE = ITEM_POOL;  // slot 1,100
constexpr int ITEM_TYPES = 10;
constexpr int ITEM_CHAIN_LENGTH = 30;
constexpr int ITEM_SCRIPT_BASE = 708;      // + type
constexpr int ITEM_SCRIPT_CONVERTED = 715;
constexpr int ITEM_SPRITE_NORMAL = 684;    // + type
constexpr int ITEM_SPRITE_MARKER = 694;    // + type
constexpr int ITEM_COLLECT_SOUND = 21;
constexpr int ITEM_LEVEL_UP_SOUND = 31;
constexpr int FULL_POWER = 128;

enum ItemType : int8_t {
  ITEM_POWER = 0,
  ITEM_POINT = 1,
  ITEM_LARGE_POWER = 2,
  ITEM_BOMB = 3,
  ITEM_FULL_POWER = 4,
  ITEM_EXTRA_LIFE = 5,
  ITEM_STAR = 6,
  ITEM_CONVERTED_POWER = 7,
  ITEM_BORDER = 8,
  ITEM_QUENDLE = 9,
};

enum ItemMotion : int8_t { ITEM_FALL = 0, ITEM_FLY = 1, ITEM_ARC = 2 };

// Points of a small power item taken at full power, by the chain counter
// after its increment (index 1 to 30; 0 unused).
extern const int32_t ItemChainValues[ITEM_CHAIN_LENGTH + 1];
// The power level of a power value: how many of these it has reached.
extern const int32_t PowerLevelThresholds[9];
int PowerLevel(int power);

constexpr uint32_t POPUP_WHITE = 0xffffffffu;
constexpr uint32_t POPUP_YELLOW = 0xffffff00u;
constexpr uint32_t POPUP_RED = 0xffff4040u;
constexpr uint32_t POPUP_LEVEL_UP = 0xffffc0a0u;

class Item {
 public:
  Item();

  // The hot lines (kHotBytes<Item>): what the draw reads of every item, up
  // to the sprite's hot lines.
  uint8_t m_bInUse;
  int8_t m_cType;           // ItemType
  uint8_t m_bNormalSprite;  // 0 while the top-edge marker is bound
  int8_t m_cMotion;         // ItemMotion
  uint8_t m_bFullValue;     // started a flight while the border was active
  platform::Vector3 m_vPos;
  platform::Vector3 m_vVelocity;  // during the arc: its start point
  platform::Vector3 m_vArcTarget;
  ScaledTimer m_tmAge;
  Item* m_pNextInList;
  SprtInf m_sprite;
};

template <>
inline constexpr size_t kHotBytes<Item> = offsetof(Item, m_sprite) + kHotBytes<SprtInf>;
static_assert(kHotBytes<Item> <= 5 * kCacheLine, "an item's hot lines stay five");
static_assert(offsetof(Item, m_bInUse) == 0 && HotFieldIn<Item>(offsetof(Item, m_pNextInList), sizeof(Item*)),
              "a field the item walks read has left the item's hot lines");

class CItemManager {
 public:
  CItemManager();
  // Everything to zero (items, slot index, draw list).
  void Clear();

  // The next free slot's item, or the spare when every slot is taken (or
  // the type is not an item type).
  Item* SpawnItem(const platform::Vector3& position, int type, int motion);
  void UpdateItems();
  void DrawItems();
  void CollectAll();
  void CancelCollect();
  void ConvertOnFullPower(int keepSlot);
  Item* Spare() { return &m_aItems[ITEM_SPARE]; }

  // The pick-up effect of the item in slot `slot`.
  void Collect(Item* item, int slot);
  // The full-power check after a power item's power was added.
  void CheckFullPower(int slot);

  Item m_aItems[ITEM_POOL + 1];
  int32_t m_nNextSlot;
  int32_t m_nActiveItems;
  Item m_DrawListHead;
  Item* m_pDrawListTail;
};

extern CItemManager g_ItemManager;
