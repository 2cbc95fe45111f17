// The player's neighbours that are not part of the program yet (see
// player/stand_ins.h): each does the least the player needs.
#include "player/stand_ins.h"

#include <cstring>

CBulletManager g_BulletManager;
CItemManager g_ItemManager;
SpellCardState g_SpellCardState;

void CItemManager::SpawnItem(const platform::Vector3& position, int type, int motion) {
  if (m_nDrops < kRecorded) m_aDrops[m_nDrops] = Drop{position, type, motion};
  ++m_nDrops;
}

void CItemManager::Reset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void ResetPlayerStandIns() {
  g_BulletManager = CBulletManager{};
  g_ItemManager.Reset();
  g_SpellCardState = SpellCardState{};
}
