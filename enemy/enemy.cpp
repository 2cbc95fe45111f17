// The enemy's own operations: its movement and bounds, its trail history,
// its phase and life thresholds, its removal, its attached effects and its
// laser slots.
#include <cstring>

#include "core/angle.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "game/replay_manager.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

}  // namespace

void CEnemy::ClampToMoveBounds() {
  if (!(m_abyFlags[1] & EnemyFlags::Bounded)) return;
  if (m_vPos.x < m_afMoveBounds[0]) m_vPos.x = m_afMoveBounds[0];
  else if (m_vPos.x > m_afMoveBounds[2]) m_vPos.x = m_afMoveBounds[2];
  if (m_vPos.y < m_afMoveBounds[1]) m_vPos.y = m_afMoveBounds[1];
  else if (m_vPos.y > m_afMoveBounds[3]) m_vPos.y = m_afMoveBounds[3];
}

namespace {

// How far down the room a history laid out again starts: 0 to
// ENEMY_TRAIL_ROOM by slot, so that the enemies of a wave, which are set up
// on one frame in slots side by side, move their kept points back up on
// different frames instead of all on one.
int TrailPhase(const CEnemy* e) {
  const CEnemy* first = &g_EnemyManager.m_aEnemies[0];
  const CEnemy* end = first + ENEMY_COUNT + 1;
  if (e < first || e >= end) return 0;
  return static_cast<int>((e - first) % (ENEMY_TRAIL_ROOM + 1));
}

}  // namespace

void CEnemy::SetTrailLength(int n) {
  m_nTrailLength = static_cast<int16_t>(n);
  const int span = n < 1 ? 1 : n > ENEMY_TRAIL_POINTS ? ENEMY_TRAIL_POINTS : n;
  if (span == m_nTrailSpan) return;
  // Every point, with its turn, to slot ENEMY_TRAIL_ROOM + k: in order for
  // the new span and where the points past it are kept.
  if (m_nTrailHead != ENEMY_TRAIL_ROOM && m_nTrailSpan > 0) {
    const int from = m_nTrailHead, count = m_nTrailSpan;
    std::memmove(&m_aTrail[ENEMY_TRAIL_ROOM], &m_aTrail[from], sizeof(EnemyTrailPoint) * count);
    std::memmove(&m_aTrailTurn[ENEMY_TRAIL_ROOM], &m_aTrailTurn[from], sizeof(EnemyTrailTurn) * count);
  }
  // Then the span's points down by the phase; those past it stay.
  const int head = ENEMY_TRAIL_ROOM - TrailPhase(this);
  if (head != ENEMY_TRAIL_ROOM) {
    std::memmove(&m_aTrail[head], &m_aTrail[ENEMY_TRAIL_ROOM], sizeof(EnemyTrailPoint) * span);
    std::memmove(&m_aTrailTurn[head], &m_aTrailTurn[ENEMY_TRAIL_ROOM], sizeof(EnemyTrailTurn) * span);
  }
  m_nTrailHead = static_cast<int16_t>(head);
  m_nTrailSpan = static_cast<int16_t>(span);
}

void CEnemy::PushTrailPoint(const EnemyTrailPoint& p) {
  // A length set without SetTrailLength is taken up here.
  const int length = m_nTrailLength;
  const int want = length < 1 ? 1 : length > ENEMY_TRAIL_POINTS ? ENEMY_TRAIL_POINTS : length;
  if (want != m_nTrailSpan) SetTrailLength(length);
  int head = m_nTrailHead;
  if (head == 0) {
    // Room used up: the kept points (the oldest drops) back up, to go on
    // from the top of the room.
    const int kept = m_nTrailSpan - 1;
    std::memmove(&m_aTrail[ENEMY_TRAIL_ROOM + 1], &m_aTrail[0], sizeof(EnemyTrailPoint) * kept);
    std::memmove(&m_aTrailTurn[ENEMY_TRAIL_ROOM + 1], &m_aTrailTurn[0], sizeof(EnemyTrailTurn) * kept);
    head = ENEMY_TRAIL_ROOM + 1;
  }
  --head;
  m_nTrailHead = static_cast<int16_t>(head);
  m_aTrail[head] = p;
}

void CEnemy::Move() {
  const float g = g_Supervisor.m_fGameSpeed;
  m_vLastMove = m_vPos - m_vPrevPos;
  m_vPrevPos = m_vPos;
  if (IsMirrored())
    m_vPos.x -= m_vVelocity.x * g;
  else
    m_vPos.x += m_vVelocity.x * g;
  m_vPos.y += m_vVelocity.y * g;
  m_vPos.z += m_vVelocity.z * g;
}

void CEnemy::ResetPhase() {
  m_nTimeLimit = -1;
  m_nTimerSub = -1;
  m_fRankSpeedLo = -0.5f;
  m_fRankSpeedHi = 0.5f;
  m_wRankWaysLo = m_wRankWaysHi = m_wRankLayersLo = m_wRankLayersHi = 0;
  m_nDepth = 0;
  m_bulletSpawn = g_EnemyManager.m_template.m_bulletSpawn;
  m_nFireInterval = 0;
}

void CEnemy::StartDeathSub() {
  if (!Interacts() && m_nDeathSub >= 0) {
    g_EclFile.StartSub(&m_Context, m_nDeathSub);
    m_nDeathSub = -1;
  }
}

int CEnemy::CheckLifeTriggers() {
  for (int i = 0; i < 4; ++i) {
    const int32_t t = m_anLifeThreshold[i];
    if (t < 0 || m_nLife >= t) continue;
    m_nLife = t;
    g_EclFile.StartSub(&m_Context, m_anThresholdSub[i]);
    m_anLifeThreshold[i] = -1;
    ResetPhase();
    for (int k = 0; k < ENEMY_COUNT; ++k) {
      CEnemy* o = &g_EnemyManager.m_aEnemies[k];
      if (!o->IsInUse() || o->IsBoss()) continue;
      o->m_nLife = 0;
      o->StartDeathSub();
    }
    return 1;
  }
  return 0;
}

void CEnemy::OnRemoved() {
  m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
  if (DeathModeValue() != 0) m_abyFlags[1] &= static_cast<uint8_t>(~EnemyFlags::Interacts);
  if (IsBoss() && m_byBossIndex < 4) g_Hud.m_bBossBar = 0;
  ReleaseAttachedEffects();
  if (IsBoss() && m_byBossIndex < BOSS_SLOTS && g_EnemyManager.m_apBoss[m_byBossIndex] == this)
    g_EnemyManager.m_apBoss[m_byBossIndex] = nullptr;
  AddReplayEvent(REPLAY_EVENT_ENEMY_GONE);
}

void CEnemy::UpdateAttachedEffects() {
  const int n = m_nAttached < ENEMY_ATTACHED_EFFECTS ? m_nAttached : ENEMY_ATTACHED_EFFECTS;
  for (int i = 0; i < n; ++i) {
    EnemyAttachedEffect& a = m_aAttached[i];
    if (!a.effect) continue;
    if (!a.effect->active || a.effect->type != a.type || a.effect->released) {
      a.effect = nullptr;  // it ended (and its slot may hold another effect now)
      continue;
    }
    CEffect* fx = a.effect;
    if (HasNoBody())
      fx->sprite.m_dwFlags &= ~SprtFlags::Enabled;
    else
      fx->sprite.m_dwFlags |= SprtFlags::Enabled;
    fx->centre = m_vPos;
    if (fx->radius < m_fAttachedRadius) fx->radius += 0.3f;
    fx->angle = WrapAngle(fx->angle + kPi / 100.0f, 0.0f);
  }
}

void CEnemy::ReleaseAttachedEffects() {
  const int n = m_nAttached < ENEMY_ATTACHED_EFFECTS ? m_nAttached : ENEMY_ATTACHED_EFFECTS;
  for (int i = 0; i < n; ++i) {
    EnemyAttachedEffect& a = m_aAttached[i];
    if (a.effect && a.effect->active && a.effect->type == a.type) a.effect->released = 1;
    a.effect = nullptr;
  }
  m_nAttached = 0;
}

CLaser* CEnemy::Laser(int slot) const {
  if (slot < 0 || slot >= ENEMY_LASER_SLOTS) return nullptr;
  const EnemyLaserSlot& s = m_aLasers[slot];
  if (!s.laser || s.laser->m_dwGeneration != s.generation) return nullptr;
  return s.laser;
}
