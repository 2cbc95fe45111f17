// The player's shots: the 30-frame firing cycle, the power level's entries,
// the pool of 96 shots with its three laser slots, and the fire, tick, draw
// and hit behaviours the shot files name.
#include <cmath>

#include "core/angle.h"
#include "core/random.h"
#include "game/game_manager.h"
#include "game/run_record.h"
#include "graphics/sprite_manager.h"
#include "player/player.h"
#include "player/player_internal.h"
#include "enemy/enemy.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"

using namespace player_detail;

namespace {

// UpdateShotTimer returns the timer to idle (-1) once it reaches this value, so a cycle fires on
// frames 0 to 29.
constexpr int32_t kCycleFrames = 30;
// Fired shots start at kShotDepth and non-trail lasers are placed at kLaserDepth each tick, but
// DrawShot always draws at kDrawDepth whatever position.z holds.
constexpr float kShotDepth = 0.495f;
constexpr float kLaserDepth = 0.44f;
constexpr float kDrawDepth = 0.4f;
// While the fire timer is idle, UpdateBullets cuts any laser slot timer above this down to it.
constexpr int32_t kReleasedLaserFrames = 50;
// TickLaser interrupts a laser sprite that has the Stopped flag once its slot timer is at or below
// this.
constexpr int32_t kLaserFadeFrames = 70;
// During dialogue or a bomb, TickLaser cuts a laser's slot timer above this down to it.
constexpr int32_t kLaserQuietFrames = 20;
// A laser whose slot went to another shot fades on its own and is gone at
// the latest after this many frames.
constexpr int32_t kOrphanBudget = 90;
// Effect number spawned by both hit behaviours.
constexpr int kHitSparkEffect = 5;

bool Flying(const PlayerBullet& s) { return s.state == SHOT_FLYING; }

// Only vx and vy change here; callers set angle and speed themselves where they need them.
void SetShotVelocity(PlayerBullet* shot, float angle, float length) {
  Vec2 v;
  PolarToVector(v, angle, length);
  shot->vx = v.x;
  shot->vy = v.y;
}

// Releases the slot without touching the shot it held, so the caller decides whether that shot is
// freed, interrupted or left alone.
void EmptySlot(LaserSlot* slot) {
  slot->shot = nullptr;
  slot->taken = false;
}

}  // namespace

// ---- Firing cycle ----------------------------------------------------------------

void CPlayer::StartShotTimer() {
  // A cycle starts only when the timer is idle, so pressing fire in the middle of a cycle does not
  // restart it at frame 0.
  if (m_ShotTimer.current < 0) m_ShotTimer.Start(0);
}

void CPlayer::UpdateShotTimer() {
  if (m_ShotTimer.current < 0) return;
  // A frame fires only when the timer has moved on since the last tick, and never while a bomb
  // runs with shot type 3.
  if (m_ShotTimer.current != m_ShotTimer.previous && !(m_Bomb.running && g_GameManager.m_byShotType == 3))
    FireShots(m_ShotTimer.current);
  // The cycle ends after frame 29, or at once when the player is dying or respawning; the next
  // StartShotTimer then begins again at frame 0.
  m_ShotTimer.Tick();
  if (m_ShotTimer.current >= kCycleFrames || m_byState == PLAYER_DYING || m_byState == PLAYER_RESPAWNING)
    m_ShotTimer.Start(-1);
}

void CPlayer::FireShots(int cycleFrame) {
  // A focused player uses the second shot file, an unfocused one the first.
  const ShotFile* file = m_apShotFiles[m_bFocused ? 1 : 0];
  if (file == nullptr || file->levels.empty()) return;
  const StgDataInf* rr = g_GameManager.m_pRunRecord;
  // Without a run record the power counts as 0, which picks the lowest level.
  const int power = rr != nullptr ? static_cast<int>(rr->fPower) : 0;
  const size_t level = file->LevelForPower(power);
  // Kept so that ClaimLaserSlot can notice a change of level and drop the laser claimed under the
  // old one.
  m_uFiringLevel = static_cast<uint32_t>(level);
  const ShotEntry* list = file->LevelEntries(level);
  const uint32_t count = file->levels[level].count;
  uint32_t cursor = 0;
  // Free pool shots and the level's entries are walked together: each free shot is offered entries
  // in order until one fires, and the walk returns once every entry has been tried. Each entry
  // therefore fires at most once per frame, and entries left over when the pool has no free shot
  // are skipped. list[0] is read before the count test, which relies on the reader rejecting empty
  // lists.
  for (PlayerBullet& shot : m_aShots) {
    if (shot.state != SHOT_FREE) continue;
    for (;;) {
      const ShotEntry* entry = &list[cursor];
      const int fired = Fire(&shot, cycleFrame, entry);
      if (fired == 1) {
        // The tick, draw and hit numbers are copied from the entry so the per-frame dispatch reads
        // only the shot.
        shot.sprite.m_dwFlags |= SprtFlags::NoZWrite;
        shot.state = SHOT_FLYING;
        shot.entry = entry;
        shot.tick = entry->tick;
        shot.draw = entry->draw;
        shot.hit = entry->hit;
      }
      ++cursor;
      if (cursor >= count) return;
      if (fired == 1) break;
    }
  }
}

int CPlayer::Fire(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry) {
  // Any fire number not named in a case, the plain periodic one included, falls to FirePeriodic.
  switch (entry->fire) {
    case SHOT_FIRE_LASER: return FireLaser(shot, cycleFrame, entry);
    case SHOT_FIRE_LASER_FOCUSED: return FireLaserFocused(shot, cycleFrame, entry);
    case SHOT_FIRE_AT_TARGET: return FireAtTarget(shot, cycleFrame, entry);
    case SHOT_FIRE_ALONG_AIM: return FireAlongAim(shot, cycleFrame, entry);
    default: return FirePeriodic(shot, cycleFrame, entry);
  }
}

void CPlayer::InitBulletFromShot(PlayerBullet* shot, const ShotEntry* entry) {
  // Origin 1 and 2 are the two option positions; any other value means the player's own position.
  const platform::Vector3& origin =
      entry->origin == 1 ? m_avOptionPos[0] : entry->origin == 2 ? m_avOptionPos[1] : m_vPos;
  shot->position = platform::Vector3(origin.x + entry->x, origin.y + entry->y, kShotDepth);
  shot->width = entry->width;
  shot->height = entry->height;
  // TickLaser uses depth as the z size of the trail damage boxes.
  shot->depth = 1.0f;
  shot->angle = entry->angle;
  shot->speed = entry->speed;
  SetShotVelocity(shot, entry->angle, entry->speed);
  // Age restarts at 0 for each new shot: homing steers only during its first 40 frames, and
  // HitBurst tests its parity.
  shot->age.Start(0);
  shot->kind = entry->kind;
  shot->damage = entry->damage;
  shot->orphanFrames = 0;
  PlaySound(entry->sound);
  StartScript(&shot->sprite, entry->script);
}

// ---- Fire behaviours -----------------------------------------------------------------

int CPlayer::FirePeriodic(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry) {
  // The entry fires on cycle frames where frame mod interval equals phase. For example, interval 4
  // with phase 1 fires on frames 1, 5, 9 and so on up to 29. A phase outside 0 to interval-1, or a
  // non-positive interval, never fires.
  if (entry->interval <= 0 || cycleFrame % entry->interval != entry->phase) return 0;
  InitBulletFromShot(shot, entry);
  return 1;
}

int CPlayer::FireAtTarget(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry) {
  if (FirePeriodic(shot, cycleFrame, entry) == 0) return 0;
  // Aiming happens only while the target's x is above -100; otherwise the shot keeps the entry's
  // angle and speed.
  if (m_vAimTarget.x > -100.0f) {
    // The angle runs from the shot's spawn point to the target, plus the entry's angle as an
    // offset. Aimed shots fly at 1.5 times the entry's speed.
    const float a = WrapAngle(std::atan2(m_vAimTarget.y - shot->position.y, m_vAimTarget.x - shot->position.x) +
                                  entry->angle,
                              kPi / 2.0f);
    SetShotVelocity(shot, a, entry->speed * 1.5f);
    shot->angle = a;
  }
  return 1;
}

int CPlayer::FireAlongAim(PlayerBullet* shot, int cycleFrame, const ShotEntry* entry) {
  if (FirePeriodic(shot, cycleFrame, entry) == 0) return 0;
  // The aim angle plus the entry's angle as an offset; the speed stays the entry's own.
  const float a = WrapAngle(m_fAimAngle + entry->angle, kPi / 2.0f);
  SetShotVelocity(shot, a, entry->speed);
  shot->angle = a;
  return 1;
}

namespace {

// The shared part of both laser fire behaviours: 1 when the slot was free
// and the formation is the slot's.
int ClaimLaserSlot(CPlayer* p, PlayerBullet* shot, const ShotEntry* entry, int formation, int32_t frames) {
  // The entry's phase names the laser slot; a phase outside 0 to SHOT_LASER_SLOTS-1 never fires.
  const int s = entry->phase;
  if (s < 0 || s >= SHOT_LASER_SLOTS) return 0;
  LaserSlot& slot = p->m_aLaserSlots[s];
  // A taken slot never fires a second laser. If the entry or the firing level differs from the one
  // that claimed it, the holder is interrupted and the slot emptied, so a later cycle frame can
  // claim it with the new entry.
  if (slot.taken) {
    if (p->m_apLaserEntries[s] != entry || p->m_auLaserLevels[s] != p->m_uFiringLevel) {
      if (slot.shot != nullptr) slot.shot->sprite.SetInterrupt(1);
      EmptySlot(&slot);
    }
    return 0;
  }
  // A laser starts only in the formation passed for its kind.
  if (p->m_byFormation != formation) return 0;
  slot.timer.Start(frames);
  slot.shot = shot;
  slot.taken = true;
  // The slot index, origin and offsets are kept so that TickLaser can find the slot and make the
  // beam follow the player or option each frame.
  shot->laserSlot = static_cast<int16_t>(s);
  shot->origin = entry->origin;
  shot->offsetX = entry->x;
  shot->offsetY = entry->y;
  p->InitBulletFromShot(shot, entry);
  // Remembered so that later claims can detect a changed entry or level.
  p->m_apLaserEntries[s] = entry;
  p->m_auLaserLevels[s] = p->m_uFiringLevel;
  return 1;
}

}  // namespace

int CPlayer::FireLaser(PlayerBullet* shot, int /*cycleFrame*/, const ShotEntry* entry) {
  // For unfocused lasers the entry's interval is the slot timer's length in frames.
  return ClaimLaserSlot(this, shot, entry, FORMATION_UNFOCUSED, entry->interval);
}

int CPlayer::FireLaserFocused(PlayerBullet* shot, int /*cycleFrame*/, const ShotEntry* entry) {
  // The focused laser's timer is set to LASER_UNTIL_RELEASE, which UpdateBullets never counts
  // down; its interval becomes the trail length instead.
  if (ClaimLaserSlot(this, shot, entry, FORMATION_FOCUSED, LASER_UNTIL_RELEASE) == 0) return 0;
  shot->trailLength = entry->interval;
  // -999 marks unused trail points: DrawTrail stops at them and TickLaser skips them. Because
  // position.x is -999 too, the first point TickLaser records is also a marker.
  for (platform::Vector3& point : shot->trail) point.x = -999.0f;
  shot->position.x = -999.0f;
  return 1;
}

// ---- Update --------------------------------------------------------------------------

void CPlayer::UpdateBullets() {
  LaserSlot* slots = m_aLaserSlots;
  // The focused laser in slot 2 is freed at once when the formation is not focused.
  if (m_byFormation != FORMATION_FOCUSED && slots[2].taken) {
    if (slots[2].shot != nullptr) slots[2].shot->state = SHOT_FREE;
    EmptySlot(&slots[2]);
  }
  // Outside the unfocused formation the lasers in slots 0 and 1 are interrupted rather than freed,
  // and their slots are emptied.
  if (m_byFormation != FORMATION_UNFOCUSED) {
    for (int s = 0; s < 2; ++s) {
      if (!slots[s].taken) continue;
      if (slots[s].shot != nullptr) slots[s].shot->sprite.SetInterrupt(1);
      EmptySlot(&slots[s]);
    }
  }
  // While the player is dying, every laser held in a slot is freed immediately.
  if (m_byState == PLAYER_DYING) {
    for (int s = 0; s < SHOT_LASER_SLOTS; ++s) {
      if (!slots[s].taken) continue;
      if (slots[s].shot != nullptr) slots[s].shot->state = SHOT_FREE;
      EmptySlot(&slots[s]);
    }
  }
  for (int s = 0; s < SHOT_LASER_SLOTS; ++s) {
    LaserSlot& slot = slots[s];
    if (!slot.taken) continue;
    // Only timers strictly between 0 and LASER_UNTIL_RELEASE count down, so the hold value stays
    // put until fire is released.
    if (slot.timer.current > 0 && slot.timer.current < LASER_UNTIL_RELEASE) slot.timer.Sub(1);
    // Once the fire timer is idle, any slot timer above 50 frames is cut to 50, so a held laser
    // ends at most 50 frames after release.
    if (m_ShotTimer.current < 0 && slot.timer.current > kReleasedLaserFrames) slot.timer.Start(kReleasedLaserFrames);
    // A slot whose timer reached 0 is emptied; the laser's next TickLaser then finds the empty
    // slot and ends itself.
    if (slot.timer.current == 0) EmptySlot(&slot);
  }

  // Movement is scaled by the game speed.
  const float speed = GameSpeed();
  for (PlayerBullet& shot : m_aShots) {
    if (shot.state == SHOT_FREE) continue;
    // A non-zero result from the tick behaviour frees the shot before it moves.
    if (shot.tick != 0 && Tick(&shot) != 0) {
      FreeShot(&shot);
      continue;
    }
    shot.position.x += shot.vx * speed;
    shot.position.y += shot.vy * speed;
    // Kinds 4 and 5 never leave by the play-field test. Other shots are freed once their
    // sprite-sized box no longer overlaps the field, and a shot without a sprite is tested as a
    // point.
    if (shot.kind != 4 && shot.kind != 5) {
      const AnmSprite* rect = shot.sprite.m_pSprite;
      const float w = rect != nullptr ? rect->m_fWidth : 0.0f;
      const float h = rect != nullptr ? rect->m_fHeight : 0.0f;
      if (!g_GameManager.OverlapsPlayField(shot.position.x, shot.position.y, w, h)) {
        FreeShot(&shot);
        continue;
      }
    }
    // A finished sprite script also frees the shot.
    if (RunScript(&shot.sprite) != 0) {
      FreeShot(&shot);
      continue;
    }
    shot.age.Tick();
  }
}

// A slot keeps no hold on a freed shot: the index may be fired again as any
// other shot, which the slot's upkeep must then leave alone.
void CPlayer::FreeShot(PlayerBullet* shot) {
  // Slot references to this shot are cleared, but taken stays set, so the slot can be claimed
  // again only after its timer has run out.
  shot->state = SHOT_FREE;
  for (LaserSlot& slot : m_aLaserSlots)
    if (slot.shot == shot) slot.shot = nullptr;
}

int CPlayer::Tick(PlayerBullet* shot) {
  // Tick numbers 1 to 5 pick a behaviour with its parameters; any other number does nothing and
  // returns 0.
  switch (shot->tick) {
    case 1: return TickHoming(shot, 10.0f, 1.0f / 3.0f);
    case 2: return TickHoming(shot, 18.0f, 0.6f);
    case 3: return TickRising(shot);
    case 4: return TickLaser(shot, false);
    case 5: return TickLaser(shot, true);
    default: return 0;
  }
}

// ---- Tick behaviours -----------------------------------------------------------------

int CPlayer::TickHoming(PlayerBullet* shot, float limit, float increment) {
  // Only flying shots change course; shots in the hit state keep their velocity here.
  if (!Flying(*shot)) return 0;
  // Steering happens once per new age frame, during the first 40 frames, and only while a target
  // with x above -100 exists.
  if (m_vHomingTarget.x > -100.0f && shot->age.current < 40 && shot->age.current != shot->age.previous) {
    const float dx = m_vHomingTarget.x - shot->position.x;
    const float dy = m_vHomingTarget.y - shot->position.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // The pull is the offset to the target divided by k = distance / (speed/4), with k at least 1.
    // For example, speed 8 and distance 20 give k = 10, which adds a step of length 2 toward the
    // target; closer than speed/4, the whole offset is added. A NaN k also falls to 1 through the
    // negated test.
    const float reach = shot->speed / 4.0f;
    float k = reach > 0.0f ? distance / reach : 1.0f;
    if (!(k >= 1.0f)) k = 1.0f;
    const float nx = shot->vx + dx / k;
    const float ny = shot->vy + dy / k;
    const float length = std::sqrt(nx * nx + ny * ny);
    // The new speed is the steered velocity's length clamped to between 1 and limit, and the
    // velocity is rescaled to that length.
    float s = length;
    if (s < 1.0f) s = 1.0f;
    if (s > limit) s = limit;
    shot->speed = s;
    if (length > 0.0f) {
      shot->vx = nx * s / length;
      shot->vy = ny * s / length;
    } else {
      // No direction left: keep flying along the shot's angle.
      SetShotVelocity(shot, shot->angle, s);
    }
  } else if (shot->speed < limit) {
    shot->speed += increment;
    const float length = std::sqrt(shot->vx * shot->vx + shot->vy * shot->vy);
    if (length > 0.0f) {
      shot->vx = shot->vx * shot->speed / length;
      shot->vy = shot->vy * shot->speed / length;
    } else {
      SetShotVelocity(shot, shot->angle, shot->speed);
    }
  }
  return 0;
}

int CPlayer::TickRising(PlayerBullet* shot) {
  if (!Flying(*shot)) return 0;
  // Subtracts a random amount between 0.27 and 0.37 from vy each tick.
  shot->vy -= 0.27f + 0.1f * g_Random.NextFloat01();
  return 0;
}

int CPlayer::TickLaser(PlayerBullet* shot, bool trail) {
  // A slot number out of range falls back to slot 0.
  const int s = shot->laserSlot >= 0 && shot->laserSlot < SHOT_LASER_SLOTS ? shot->laserSlot : 0;
  LaserSlot& slot = m_aLaserSlots[s];
  // Interrupts are sent only while the sprite has the Stopped flag.
  const bool holding = (shot->sprite.m_dwFlags & SprtFlags::Stopped) != 0;
  if (slot.taken && slot.shot != shot) {
    // Its slot went to another shot: it fades out on its own and leaves the
    // slot and its timer to their new holder.
    if (holding) shot->sprite.SetInterrupt(1);
    // An orphaned laser is freed once it has spent more than 90 frames orphaned.
    if (++shot->orphanFrames > kOrphanBudget) return 1;
  } else {
    // Its own slot, or one left empty (its timer then ends the laser).
    if (slot.shot != shot && holding) shot->sprite.SetInterrupt(1);
    // Dialogue or a bomb cuts the laser's remaining time to 20 frames.
    if ((DialogueRunning() || m_Bomb.running) && slot.timer.current > kLaserQuietFrames)
      slot.timer.Start(kLaserQuietFrames);
    // An ended timer frees the laser and empties the slot; Start(0) keeps the timer from staying
    // negative.
    if (slot.timer.current <= 0) {
      slot.timer.Start(0);
      EmptySlot(&slot);
      return 1;
    }
    // Within the last 70 frames a held sprite is interrupted so it starts fading.
    if (slot.timer.current <= kLaserFadeFrames && holding) shot->sprite.SetInterrupt(1);
  }

  // A beam without a trail sits at the origin's x plus offsetX and reaches from y=0 to the
  // origin's y. Its height is y and its centre y/2, with the sprite scaled by y/14; for example,
  // origin y 280 gives height 280, centre 140 and scale 20.
  if (!trail) {
    const platform::Vector3& origin =
        shot->origin == 1 ? m_avOptionPos[0] : shot->origin == 2 ? m_avOptionPos[1] : m_vPos;
    shot->position = platform::Vector3(origin.x + shot->offsetX, origin.y, kLaserDepth);
    // A dying player frees the beam after this frame's placement.
    if (m_byState == PLAYER_DYING) return 1;
    const float y = shot->position.y;
    shot->sprite.m_fScaleY = y / 14.0f;
    shot->sprite.m_dwFlags |= SprtFlags::ScaleDirty;
    shot->height = y;
    shot->position.y = y / 2.0f;
    return 0;
  }

  // The trail length is clamped to SHOT_TRAIL_POINTS.
  const int length = shot->trailLength < SHOT_TRAIL_POINTS ? shot->trailLength : static_cast<int>(SHOT_TRAIL_POINTS);
  // Each recorded trail point becomes a damage box numbered from PLAYER_BOMB_BOXES upward, using
  // the shot's width and height with depth as its z size.
  for (int i = 0; i < length; ++i) {
    const platform::Vector3& point = shot->trail[i];
    if (point.x < -900.0f) continue;
    SetDamageBox(PLAYER_BOMB_BOXES + i, point, shot->width, shot->height, 1);
    m_aDamageBoxes[PLAYER_BOMB_BOXES + i].size.z = shot->depth;
  }
  // Points shift one place older, the oldest is dropped, and the current position is recorded as
  // the newest.
  for (int i = SHOT_TRAIL_POINTS - 1; i > 0; --i) shot->trail[i] = shot->trail[i - 1];
  shot->trail[0] = shot->position;
  if (m_byState == PLAYER_DYING) return 1;
  // The trailing beam reaches from y=-64 down to the player: its height is y+64 and its centre
  // y/2-32. For example, player y 400 gives height 464 and centre 168.
  const float y = m_vPos.y;
  shot->position = platform::Vector3(m_vPos.x + shot->offsetX, y / 2.0f - 32.0f, kLaserDepth);
  shot->sprite.m_fScaleY = (y + 64.0f) / 14.0f;
  shot->sprite.m_dwFlags |= SprtFlags::ScaleDirty;
  shot->height = y + 64.0f;
  return 0;
}

// ---- Hit behaviours -------------------------------------------------------------------

int CPlayer::HitBurst(PlayerBullet* shot, const platform::Vector3& enemy) {
  // For a shot already in the hit state, odd age frames return 1. Even ones cut the damage to a
  // third, at least 1, and slow the velocity by 12%.
  if (shot->state == SHOT_HIT) {
    if (shot->age.current % 2 != 0) return 1;
    shot->damage = static_cast<int16_t>(shot->damage / 3 < 1 ? 1 : shot->damage / 3);
    shot->vx *= 0.88f;
    shot->vy *= 0.88f;
    return 0;
  }
  // On the first hit the angle is random, from -3π/4 up to -π/4.
  const float a = kPi / 2.0f * g_Random.NextFloat01() - 3.0f * kPi / 4.0f;
  float box = 0.0f, speed = 0.0f;
  // Listed sprite scripts turn the box into a square of the given side and launch the shot at 4 or
  // 6 along that angle; any other script keeps its size and velocity.
  switch (shot->sprite.m_nScript) {
    case 1089: box = 32.0f; speed = 4.0f; break;
    case 1090: box = 42.0f; speed = 4.0f; break;
    case 1091: box = 48.0f; speed = 4.0f; break;
    case 1092: box = 56.0f; speed = 4.0f; break;
    case 1093: box = 48.0f; speed = 6.0f; break;
    case 1094: box = 64.0f; speed = 6.0f; break;
    case 1095: box = 80.0f; speed = 6.0f; break;
    case 1096: box = 96.0f; speed = 6.0f; break;
    default: break;
  }
  if (box > 0.0f) {
    shot->width = shot->height = box;
    SetShotVelocity(shot, a, speed);
  }
  // A spark appears at the enemy on every 6th age frame.
  if (shot->age.current % 6 == 0) g_EffectManager.SpawnEffect(kHitSparkEffect, enemy, 1, 0xffffffffu);
  return 0;
}

int CPlayer::HitLaserSpark(PlayerBullet* shot, const platform::Vector3& enemy) {
  // One counter is shared by all lasers; every 8th hit spawns a spark at the laser's x and the
  // enemy's y and z.
  ++m_byHitCounter;
  if (m_byHitCounter % 8 == 0)
    g_EffectManager.SpawnEffect(kHitSparkEffect, platform::Vector3(shot->position.x, enemy.y, enemy.z), 1,
                                0xffffffffu);
  return 0;
}

// ---- Drawing ----------------------------------------------------------------------------

namespace {

void DrawShot(PlayerBullet* shot) {
  // A non-zero user value makes the sprite rotate to the shot's angle.
  if (shot->sprite.m_nUserValue != 0) {
    shot->sprite.m_vRotation.z = WrapAngle(shot->angle, kPi / 2.0f);
    shot->sprite.m_dwFlags |= SprtFlags::RotationDirty;
  }
  DrawAt(&shot->sprite, shot->position.x, shot->position.y, kDrawDepth, true);
}

}  // namespace

void CPlayer::DrawBullets() {
  for (PlayerBullet& shot : m_aShots) {
    // Only flying shots are drawn here; draw number 1 adds the trail after the shot itself.
    if (shot.state != SHOT_FLYING) continue;
    DrawShot(&shot);
    if (shot.draw == 1) DrawTrail(&shot);
  }
}

void CPlayer::DrawHitSparks() {
  // Draws only shots in the hit state, through the same per-shot drawing as flying shots.
  for (PlayerBullet& shot : m_aShots)
    if (shot.state == SHOT_HIT) DrawShot(&shot);
}

void CPlayer::DrawTrail(PlayerBullet* shot) {
  const uint32_t colour = shot->sprite.m_dwColor;
  const int a = static_cast<int>(colour >> 24);
  const int length = shot->trailLength < SHOT_TRAIL_POINTS ? shot->trailLength : static_cast<int>(SHOT_TRAIL_POINTS);
  for (int i = 0; i < length; ++i) {
    const platform::Vector3& point = shot->trail[i];
    // The walk stops at the first marker; only an x of exactly -999 counts here, while TickLaser
    // skips any x below -900.
    if (point.x == -999.0f) break;
    // Alpha falls linearly along the trail: point i gets a - a*i/length. For example, alpha 255
    // with length 16 gives 255, 240, 224, 208 and so on.
    const int alpha = a - a * i / length;
    shot->sprite.m_dwColor = (colour & 0xffffffu) | (static_cast<uint32_t>(alpha & 0xff) << 24);
    DrawAt(&shot->sprite, point.x, point.y, point.z, true);
  }
  // The sprite's own colour is restored after the per-point changes.
  shot->sprite.m_dwColor = colour;
}
