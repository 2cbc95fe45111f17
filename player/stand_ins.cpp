// The player's neighbours that are not part of the program yet (see
// player/stand_ins.h): each does the least the player needs.
#include "player/stand_ins.h"

#include <cstring>

CBulletManager g_BulletManager;
CItemManager g_ItemManager;
SpellCardState g_SpellCardState;
uint32_t g_dwReplayEventFlagsSeen = 0;

void CItemManager::SpawnItem(const platform::Vector3& position, int type, int motion) {
  if (m_nDrops < kRecorded) m_aDrops[m_nDrops] = Drop{position, type, motion};
  ++m_nDrops;
}

void CItemManager::Reset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void AddReplayEventFlags(uint32_t bits) { g_dwReplayEventFlagsSeen |= bits; }

void ResetPlayerStandIns() {
  g_BulletManager = CBulletManager{};
  g_ItemManager.Reset();
  g_SpellCardState = SpellCardState{};
  g_dwReplayEventFlagsSeen = 0;
}
