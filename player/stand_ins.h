// What the player reaches of components that are not part of the program
// yet, each at the name and with the signature of its final form, doing the
// least the player needs and counting what it was asked to do (the tests
// read the counts):
//   - the enemy bullet manager's cancels and stops (CBulletManager);
//   - the items (CItemManager): drops, pulling every item to the player and
//     letting them fall again;
//   - the enemy manager's spell-card state (SpellCardState).
// Each of these goes when its component lands; the player's calls stay.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"

// ---- The enemy bullet manager ------------------------------------------------
class CBulletManager {
 public:
  // Mode 0: every enemy bullet turns into the cancel item.
  void CancelAllBullets(int mode) { m_nLastCancelMode = mode, ++m_nCancelAllCalls; }
  void StopAllBullets() { ++m_nStopAllCalls; }
  int32_t m_nCancelAllCalls;
  int32_t m_nLastCancelMode;
  int32_t m_nStopAllCalls;
};
extern CBulletManager g_BulletManager;

// ---- The items -------------------------------------------------------------
class CItemManager {
 public:
  static constexpr int kRecorded = 32;
  struct Drop {
    platform::Vector3 position;
    int32_t type, motion;
  };
  void SpawnItem(const platform::Vector3& position, int type, int motion);
  // Every item flies to the player.
  void CollectAll() { ++m_nCollectAllCalls; }
  // Items flying to the player fall again.
  void CancelCollect() { ++m_nCancelCollectCalls; }
  void Reset();
  Drop m_aDrops[kRecorded];  // the first drops since Reset
  int32_t m_nDrops;
  int32_t m_nCollectAllCalls;
  int32_t m_nCancelCollectCalls;
};
extern CItemManager g_ItemManager;

// ---- The enemy manager's spell-card state ----------------------------------
struct SpellCardState {
  int32_t bonusLive;     // the card can still be captured
  int32_t state;         // 0 no card
  int32_t currentBonus;
  int32_t extraBonus;
  int32_t bonusPerSecond;
  int32_t card;
  int32_t bombMark;
  int32_t timer;
};
extern SpellCardState g_SpellCardState;

// Every count and record above to zero (the tests between cases).
void ResetPlayerStandIns();
