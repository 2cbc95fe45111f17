/*
 * Runs the enemy pool. Initialize builds the template that SpawnEnemy copies into the first slot
 * whose InUse bit is clear. UpdateScripts then steps each used slot's script once a frame, after
 * the timelines, and clears InUse when a script ends, so that slot is taken by the next spawn.
 * Initialize must come first: an all-zero template carries no InUse bit, so a copied slot would
 * never be run by the update.
 */
#include <cstring>

#include "stage/enemy.h"

CEnemyManager g_EnemyManager;

void CEnemyManager::Initialize() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  CEnemy& t = m_template;
  t.m_abyFlags[0] = EnemyFlags::InUse;
  t.m_abyFlags[1] = EnemyFlags::Interacts | EnemyFlags::BodyHurts | EnemyFlags::LosesLife | EnemyFlags::Shootable;
  t.m_vHitSize = platform::Vector3(12.0f, 12.0f, 12.0f);
  t.m_nLife = 1;
  t.m_nScore = 100;
  t.m_nDeathSub = -1;
  for (int i = 0; i < 4; ++i) t.m_anLifeThreshold[i] = -1;
  t.m_nTimeLimit = -1;
  t.m_nTimerSub = -1;
  t.m_nPendingInterrupt = -1;
  t.m_tmClock.Start(0);
}

CEnemy* CEnemyManager::SpawnEnemy(int sub, const platform::Vector3& pos, int32_t life, int32_t item, int32_t score,
                                  bool mirrored) {
  if (!g_EclFile.HasSub(sub)) return Spare();
  CEnemy* e = nullptr;
  for (int i = 0; i < ENEMY_COUNT && !e; ++i)
    if (!m_aEnemies[i].IsInUse()) e = &m_aEnemies[i];
  if (!e) return Spare();
  *e = m_template;
  if (mirrored)
    e->m_abyFlags[0] |= EnemyFlags::Mirrored;
  else
    e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::Mirrored);
  if (life >= 0) e->m_nLife = life;
  e->m_vPos = pos;
  g_EclFile.StartSub(&e->m_Context, sub);
  if (g_EclFile.RunScript(e) == -1) {
    e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
    return e;
  }
  // The item code is taken as a signed byte, so 200 becomes -56 and -1 stays -1.
  e->m_nItemDrop = static_cast<int8_t>(item);
  if (score >= 0) e->m_nScore = score;
  e->m_nMaxLife = e->m_nLife;
  return e;
}

void CEnemyManager::UpdateScripts() {
  RunTimelines();
  // Counted before each script runs, so an enemy whose script ends this frame still counts.
  m_nLiveEnemies = 0;
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    CEnemy* e = &m_aEnemies[i];
    if (!e->IsInUse()) continue;
    m_nLiveEnemies += 1;
    if (g_EclFile.RunScript(e) == -1) {
      e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
      continue;
    }
    e->m_tmClock.Tick();
  }
  m_tmClock.Tick();
}

CEnemy* CEnemyManager::Boss(int slot) const {
  if (slot < 0 || slot >= BOSS_SLOTS) return nullptr;
  return m_apBoss[slot];
}
