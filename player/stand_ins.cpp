// The player's neighbours that are not part of the program yet (see
// player/stand_ins.h): each does the least the player needs.
#include "player/stand_ins.h"

#include <cstring>

CEffectManager g_EffectManager;
CStageBg g_StageBg;
CBulletManager g_BulletManager;
CItemManager g_ItemManager;
SpellCardState g_SpellCardState;
uint32_t g_dwReplayEventFlagsSeen = 0;

namespace {

void FillEffect(CEffect* e, int type, const platform::Vector3& position, platform::Color color) {
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->sprite.Initialize();
  e->sprite.m_dwColor = color;
  e->position = position;
  e->active = 1;
  e->type = static_cast<int8_t>(type);
}

}  // namespace

void CEffectManager::Initialize() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

CEffect* CEffectManager::SpawnEffect(int type, const platform::Vector3& position, int count, platform::Color color) {
  CEffect* last = &m_aEffects[kRing + kReserved];
  if (type < 0 || type >= EFFECT_TYPE_COUNT) return last;
  if (count < 1) count = 1;
  for (int i = 0; i < count; ++i) {
    last = &m_aEffects[m_nCursor];
    m_nCursor = (m_nCursor + 1) % kRing;
    FillEffect(last, type, position, color);
    ++m_anSpawned[type];
  }
  m_dwLastColor = color;
  return last;
}

CEffect* CEffectManager::SpawnEffectWithVelocity(int type, const platform::Vector3& position,
                                                 const platform::Vector3& vector, int count, platform::Color color) {
  CEffect* e = SpawnEffect(type, position, count, color);
  e->spawnVector = vector;
  return e;
}

CEffect* CEffectManager::SpawnEffectInSlot(int type, const platform::Vector3& position, int slot,
                                           platform::Color color) {
  if (slot < 0 || slot >= kReserved || type < 0 || type >= EFFECT_TYPE_COUNT) return &m_aEffects[kRing + kReserved];
  CEffect* e = &m_aEffects[kRing + slot];
  FillEffect(e, type, position, color);
  ++m_anSpawned[type];
  m_dwLastColor = color;
  return e;
}

void CStageBg::RequestTint(platform::Color color) {
  ++m_nTintRequests;
  if ((m_dwTintRequest >> 24) == 0) {
    m_dwTintRequest = color;
    return;
  }
  platform::Color out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((m_dwTintRequest >> shift) & 0xFF) + ((color >> shift) & 0xFF)) >> 1) << shift;
  m_dwTintRequest = out;
}

void CItemManager::SpawnItem(const platform::Vector3& position, int type, int motion) {
  if (m_nDrops < kRecorded) m_aDrops[m_nDrops] = Drop{position, type, motion};
  ++m_nDrops;
}

void CItemManager::Reset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void AddReplayEventFlags(uint32_t bits) { g_dwReplayEventFlagsSeen |= bits; }

void ResetPlayerStandIns() {
  g_EffectManager.Initialize();
  g_StageBg = CStageBg{};
  g_BulletManager = CBulletManager{};
  g_ItemManager.Reset();
  g_SpellCardState = SpellCardState{};
  g_dwReplayEventFlagsSeen = 0;
}
