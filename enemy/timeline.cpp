// The stage timelines: each frame every timeline performs the records due
// at its frame in file order, drops records whose frame has passed, and
// holds (its clock standing still) while a dialogue or a boss keeps it.
#include "core/random.h"
#include "enemy/enemy.h"
#include "game/game_link.h"

namespace {

// Width and height of the player's movement area, and the depth a random
// spawn z spans.
constexpr float kAreaWidth = 368.0f;
constexpr float kAreaHeight = 416.0f;
constexpr float kRandomDepth = 800.0f;
constexpr float kRandomCoordinate = -990.0f;  // this or less asks for a random coordinate

void Spawn(CEnemyManager* m, const TimelineRecord& r) {
  if (!r.hasData || *g_GameLink.pBossBar) return;  // consumed without spawning
  const int op = r.opcode;
  platform::Vector3 pos(r.x, r.y, r.z);
  if (op >= TIMELINE_SPAWN_RANDOM) {
    if (pos.x <= kRandomCoordinate) pos.x = g_Random.NextFloat01() * kAreaWidth;
    if (pos.y <= kRandomCoordinate) pos.y = g_Random.NextFloat01() * kAreaHeight;
    if (pos.z <= kRandomCoordinate) pos.z = g_Random.NextFloat01() * kRandomDepth;
  }
  const bool mirrored = op == TIMELINE_SPAWN_MIRRORED || op == TIMELINE_SPAWN_DEFAULT_MIRRORED;
  CEnemy* e = m->SpawnEnemy(r.argument, pos, r.life, r.item, r.score, mirrored);
  if (op >= TIMELINE_SPAWN_RANDOM_MIRRORED) e->m_abyFlags[0] |= EnemyFlags::Mirrored;
}

// Performs a due record; false when it holds the timeline.
bool Perform(CEnemyManager* m, const TimelineRecord& r) {
  switch (r.opcode) {
    case TIMELINE_SPAWN: case TIMELINE_SPAWN_DEFAULT: case TIMELINE_SPAWN_MIRRORED:
    case TIMELINE_SPAWN_DEFAULT_MIRRORED: case TIMELINE_SPAWN_RANDOM: case TIMELINE_SPAWN_DEFAULT_RANDOM:
    case TIMELINE_SPAWN_RANDOM_MIRRORED: case TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED:
      Spawn(m, r);
      return true;
    case TIMELINE_START_DIALOGUE: {
      int n = *g_GameLink.pCharacter * 10 + r.argument;
      if (*g_GameLink.pDifficulty == 0 && *g_GameLink.pStage == 5 && r.argument == 1)
        n = *g_GameLink.pCharacter * 10 + 3;
      g_GameLink.startDialogue(n);
      return true;
    }
    case TIMELINE_WAIT_DIALOGUE:
      return !g_GameLink.isDialogueHolding();
    case TIMELINE_INTERRUPT_BOSS:
      // An empty or unknown boss slot: nothing.
      if (CEnemy* boss = r.hasData ? m->Boss(r.bossSlot) : nullptr) boss->m_nPendingInterrupt = r.interrupt;
      return true;
    case TIMELINE_SET_POWER:
      g_GameLink.setPower(static_cast<float>(r.argument));
      return true;
    case TIMELINE_WAIT_BOSS: {
      // An empty or unknown boss slot does not hold.
      CEnemy* boss = m->Boss(r.argument);
      return !(boss && boss->IsInUse());
    }
    default:
      return true;  // not an opcode: skipped by its size
  }
}

}  // namespace

void CEnemyManager::RunTimeline(int w) {
  if (w < 0 || w >= ECL_TIMELINE_SLOTS || !g_EclFile.IsLoaded()) return;
  TimelineRunner& runner = m_aTimelines[w];
  if (!runner.m_bBound) {
    runner.m_dwRecord = g_EclFile.TimelineOffset(w);
    runner.m_bBound = 1;
  }
  for (;;) {
    TimelineRecord r;
    // The loader checked every record up to the closing one; a cursor off
    // that chain stops here.
    if (!g_EclFile.Record(runner.m_dwRecord, &r) || r.time < 0 || r.size < static_cast<int16_t>(ECL_RECORD_HEADER_SIZE))
      break;
    if (r.time > runner.m_tmClock.current) break;
    if (r.time == runner.m_tmClock.current && !Perform(this, r)) {
      runner.m_tmClock.Sub(1);  // hold: the record is examined again next frame
      break;
    }
    runner.m_dwRecord += static_cast<uint32_t>(r.size);
  }
  runner.m_tmClock.Tick();
}

void CEnemyManager::RunTimelines() {
  if (!g_EclFile.IsLoaded()) return;
  for (int w = 0; w < g_EclFile.TimelineCount(); ++w) RunTimeline(w);
}
