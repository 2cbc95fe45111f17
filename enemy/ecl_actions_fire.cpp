// Enemy script actions: bullet patterns and lasers. The pattern opcodes
// with the rank scaling outside spell cards, automatic fire, the laser
// opcodes on the enemy's 32 laser slots, and the cancels.
#include <cstdint>

#include "core/angle.h"
#include "core/random.h"
#include "enemy/ecl_action_handlers.h"
#include "game/game_link.h"

namespace {

// Reads the rank through the game link on every call, so a rank change takes effect at the next
// pattern opcode or interval opcode that runs.
int32_t Rank() { return *g_GameLink.pRank; }

// Reuses the spawn record the last pattern opcode left, refreshing only its position to the
// enemy's current position plus fire offset. Opcode 77 and automatic fire both go through here, so
// they repeat whatever pattern was last set up.
void FirePattern(CEnemy* e) {
  e->m_bulletSpawn.pos = e->m_vPos + e->m_vFireOffset;
  g_BulletManager.SpawnBulletPattern(e->m_bulletSpawn);
}

// A count plus its rank bonus lo + (hi - lo) × r / 32, at least 1 (wide
// arithmetic: a script may set any rank).
int16_t RankScaled(int16_t n, int16_t lo, int16_t hi, int32_t r) {
  // Example: n 3, lo 0, hi 4, rank 16 gives 3 + 0 + (4 × 16) / 32 = 5; at rank 0 it is n + lo. The
  // division truncates toward zero. The result is clamped to 1 .. INT16_MAX before narrowing.
  const int64_t v = static_cast<int64_t>(n) + lo + (static_cast<int64_t>(hi - lo) * r) / 32;
  return static_cast<int16_t>(v < 1 ? 1 : v > INT16_MAX ? INT16_MAX : v);
}

// Opcodes 64 to 72: aim mode opcode - 64.
void OpPattern(CEnemy* e, uint8_t* ins) {
  // A dead enemy fires nothing and leaves the spawn record untouched, so a later opcode 77 still
  // fires the previous pattern.
  if (e->m_nLife <= 0) return;
  EclParams p(e, ins);
  BulletSpawnInfo& b = e->m_bulletSpawn;
  b.type = static_cast<int16_t>(p.I(0));
  // Opcode 64 gives aim mode 0 and opcode 72 gives aim mode 8.
  b.aimMode = static_cast<uint16_t>(EclInstruction::Opcode(ins) - 64);
  b.ways = static_cast<int16_t>(p.I(2));
  b.layers = static_cast<int16_t>(p.I(3));
  b.pos = e->m_vPos + e->m_vFireOffset;
  b.angle1 = p.F(6);
  b.speed1 = p.F(4);
  b.angle2 = p.F(7);
  b.speed2 = p.F(5);
  // Rank scaling applies only while no spell card runs (state 0). During a card the script's
  // counts and speeds stand as given.
  if (g_EnemyManager.m_spell.m_nState == 0) {
    const int32_t r = Rank();
    b.ways = RankScaled(b.ways, e->m_wRankWaysLo, e->m_wRankWaysHi, r);
    b.layers = RankScaled(b.layers, e->m_wRankLayersLo, e->m_wRankLayersHi, r);
    // The speed bonus is lo + (hi - lo) × rank / 32. With lo 0, hi 1 and rank 16 this gives 0.5,
    // and the second speed gets 0.25.
    const float bonus = (e->m_fRankSpeedHi - e->m_fRankSpeedLo) * static_cast<float>(r) / 32.0f + e->m_fRankSpeedLo;
    // A first speed of exactly 0 gets no bonus and no 0.3 floor. The second speed always gets half
    // the bonus and the floor.
    if (b.speed1 != 0.0f) {
      b.speed1 += bonus;
      if (b.speed1 < 0.3f) b.speed1 = 0.3f;
    }
    b.speed2 += bonus / 2.0f;
    if (b.speed2 < 0.3f) b.speed2 = 0.3f;
  }
  // The flags are read raw, even when their mask bit is set.
  b.flags = static_cast<uint32_t>(p.Raw(8));
  b.color = static_cast<int16_t>(p.I(1));
  // The record is filled before the HoldFire check. While fire is held the pattern is still
  // stored, and opcode 77 or automatic fire, which do not check HoldFire, spawn it.
  if (!(e->m_abyFlags[0] & EnemyFlags::HoldFire)) g_BulletManager.SpawnBulletPattern(b);
}

// An n of 0, or an interval that comes out 0 or negative, turns automatic fire off. Otherwise the
// timer restarts at 0, so the first shot waits a full interval.
void Op73(CEnemy* e, uint8_t* ins) {
  const int32_t n = EclParams(e, ins).I(0);
  if (n == 0) {
    e->m_nFireInterval = 0;
    return;
  }
  const int32_t interval = EclFireInterval(n, Rank());
  e->m_nFireInterval = interval > 0 ? interval : 0;
  e->m_tmFire.Start(0);
}

void Op74(CEnemy* e, uint8_t* ins) {
  const int32_t n = EclParams(e, ins).I(0);
  if (n == 0) {
    e->m_nFireInterval = 0;
    return;
  }
  const int32_t interval = EclFireInterval(n, Rank());
  // The random draw is taken even when the interval is not positive, so the random sequence
  // advances the same either way. A positive interval starts the timer at draw mod interval,
  // anywhere in 0 .. interval - 1, which brings the first shot forward by that much.
  const uint32_t draw = g_Random.NextU32();
  e->m_nFireInterval = interval > 0 ? interval : 0;  // a negative interval is off
  e->m_tmFire.Start(interval > 0 ? static_cast<int32_t>(draw % static_cast<uint32_t>(interval)) : 0);
}

void Op75(CEnemy* e, uint8_t*) { e->m_abyFlags[0] |= EnemyFlags::HoldFire; }
void Op76(CEnemy* e, uint8_t*) { e->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::HoldFire); }
void Op77(CEnemy* e, uint8_t*) { FirePattern(e); }

void Op78(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  e->m_vFireOffset = platform::Vector3(p.F(0), p.F(1), p.F(2));
}

// All parameters are read before the slot check. An entry outside 0..4 is dropped. The entry lands
// in the spawn record, so it affects the patterns spawned afterwards.
void Op79(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t slot = p.I(0);
  const int32_t type = p.I(1), chain = p.I(2), c = p.I(3), d = p.I(4);
  const float fa = p.F(5), fb = p.F(6);
  if (slot < 0 || slot >= 5) return;  // the queue has five entries
  e->m_bulletSpawn.exMotions[slot] = BulletExMotion{fa, fb, c, d, type, chain};
}

// Opcodes 80 and 146 differ only in the argument, 1 or 0, they pass to CancelAllBullets.
void Op80(CEnemy*, uint8_t*) { g_BulletManager.CancelAllBullets(1); }

void Op81(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t sound = p.I(0);
  // A negative sound clears flag 0x200 and keeps the stored sound. A sound of 0 or above is stored
  // and sets the flag. The second parameter is stored in every case.
  if (sound < 0) {
    e->m_bulletSpawn.flags &= ~0x200u;
  } else {
    e->m_bulletSpawn.sound = sound;
    e->m_bulletSpawn.flags |= 0x200u;
  }
  e->m_bulletSpawn.exSound = p.I(1);
}

// Type, width, frame counts and flags are read raw. Colour, angle, speed, tail, tip and length go
// through the variable readers. The laser goes into the slot chosen earlier by opcode 84, together
// with its generation. If that slot is out of range or the spawn returns null, the laser still
// flies but the slot opcodes cannot reach it.
void StartLaser(CEnemy* e, uint8_t* ins, uint16_t aim) {
  EclParams p(e, ins);
  LaserSpawnInfo& l = e->m_laserSpawn;
  l.pos = e->m_vPos + e->m_vFireOffset;
  l.type = static_cast<int16_t>(p.Raw(0));
  l.color = static_cast<int16_t>(p.I(1));
  l.angle1 = p.F(2);
  l.speed1 = p.F(3);
  l.tailStart = p.F(4);
  l.tipStart = p.F(5);
  l.maxLength = p.F(6);
  l.width = p.RawF(7);
  l.warmupFrames = p.Raw(8);
  l.activeFrames = p.Raw(9);
  l.fadeFrames = p.Raw(10);
  l.hitStartFrame = p.Raw(11);
  l.hitEndFrame = p.Raw(12);
  l.flags = static_cast<uint32_t>(p.Raw(13));
  l.aimMode = aim;
  CLaser* laser = g_BulletManager.SpawnLaser(l);
  const int slot = e->m_nLaserIndex;
  if (slot >= 0 && slot < ENEMY_LASER_SLOTS && laser)
    e->m_aLasers[slot] = EnemyLaserSlot{laser, laser->m_dwGeneration};
}

void Op82(CEnemy* e, uint8_t* ins) { StartLaser(e, ins, 1); }
void Op83(CEnemy* e, uint8_t* ins) { StartLaser(e, ins, 0); }
// No range check here. StartLaser checks the slot when it stores.
void Op84(CEnemy* e, uint8_t* ins) { e->m_nLaserIndex = EclParams(e, ins).I(0); }

void Op85(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  // Laser() may return null for an unused slot. The parameters are still read, but nothing
  // changes. Opcodes 86, 87 and 152 to 158 follow the same pattern.
  CLaser* l = e->Laser(p.I(0));
  const float da = FiniteOrZero(p.F(1));
  if (l) l->m_fAngle = WrapAngle(l->m_fAngle, da);
}

void Op86(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  CLaser* l = e->Laser(p.I(0));
  const float offset = FiniteOrZero(p.F(1));
  if (l) l->m_fAngle = AngleToPlayer(l->m_vOrigin) + offset;
}

void Op87(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  CLaser* l = e->Laser(p.I(0));
  const platform::Vector3 d(p.F(1), p.F(2), p.F(3));
  if (l) l->m_vOrigin = e->m_vPos + d;
}

void Op88(CEnemy*, uint8_t*) {}

void Op89(CEnemy* e, uint8_t* ins) {
  CLaser* l = e->Laser(EclParams(e, ins).I(0));
  // A fade starts only for a laser in use that has not yet reached the fade phase, so repeating
  // the opcode does not restart the fade.
  if (l && l->m_bInUse && l->m_byPhase < LASER_FADE) l->StartFade();
}

// Sets the bounds OpPattern's rank scaling reads: speed as float, ways and layers as 16-bit
// counts.
void Op131(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  e->m_fRankSpeedLo = p.F(0);
  e->m_fRankSpeedHi = p.F(1);
  e->m_wRankWaysLo = static_cast<int16_t>(p.I(2));
  e->m_wRankWaysHi = static_cast<int16_t>(p.I(3));
  e->m_wRankLayersLo = static_cast<int16_t>(p.I(4));
  e->m_wRankLayersHi = static_cast<int16_t>(p.I(5));
}

void Op134(CEnemy* e, uint8_t*) {
  // Clears the pointers and generations only. The lasers themselves are not stopped.
  for (EnemyLaserSlot& s : e->m_aLasers) s = EnemyLaserSlot{nullptr, 0};
}

void Op143(CEnemy* e, uint8_t* ins) { g_BulletManager.CancelBulletsInRadius(e->m_vPos, EclParams(e, ins).F(0)); }
void Op146(CEnemy*, uint8_t*) { g_BulletManager.CancelAllBullets(0); }

void Op152(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  CLaser* l = e->Laser(p.I(0));
  const float angle = p.F(1);
  if (l) l->m_fAngle = angle;
}

void Op156(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  CLaser* l = e->Laser(p.I(0));
  const int32_t v = p.I(1);
  if (l) l->m_byGlowFlag = static_cast<uint8_t>(v);
}

void Op157(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  CLaser* l = e->Laser(p.I(0));
  const float length = p.F(1);
  if (l) l->m_fMaxLength = length;
}

void Op158(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  CLaser* l = e->Laser(p.I(0));
  const float tail = p.F(1), tip = p.F(2);
  if (l) {
    l->m_fTail = tail;
    l->m_fTip = tip;
  }
}

}  // namespace

int32_t EclFireInterval(int32_t n, int32_t rank) {
  // Wide arithmetic: script values and ranks of any size stay defined.
  const int64_t q = n / 5;
  // q is n / 5 truncated, and the result is n + q - 2q × rank / 32. Example with n 60: q is 12,
  // giving 72 at rank 0, 72 - 12 = 60 at rank 16, and 48 at rank 32. The result is clamped to the
  // int32 range.
  const int64_t v = static_cast<int64_t>(n) + q + ((-q - q) * rank) / 32;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void EclAutoFire(CEnemy* e) {
  // An interval of 0 or below means off. Otherwise each post-step ticks the timer, fires the
  // stored pattern once the timer reaches the interval, and restarts the timer at 0.
  if (e->m_nFireInterval <= 0) return;
  e->m_tmFire.Tick();
  if (e->m_tmFire.current >= e->m_nFireInterval) {
    FirePattern(e);
    e->m_tmFire.Start(0);
  }
}

// Fills only these opcode entries and the autoFire hook. Every other entry keeps whatever the
// table already held.
void InstallFiringActions(EclActionTable* t) {
  for (int op = 64; op <= 72; ++op) t->opcodes[op] = OpPattern;
  t->opcodes[73] = Op73;
  t->opcodes[74] = Op74;
  t->opcodes[75] = Op75;
  t->opcodes[76] = Op76;
  t->opcodes[77] = Op77;
  t->opcodes[78] = Op78;
  t->opcodes[79] = Op79;
  t->opcodes[80] = Op80;
  t->opcodes[81] = Op81;
  t->opcodes[82] = Op82;
  t->opcodes[83] = Op83;
  t->opcodes[84] = Op84;
  t->opcodes[85] = Op85;
  t->opcodes[86] = Op86;
  t->opcodes[87] = Op87;
  t->opcodes[88] = Op88;
  t->opcodes[89] = Op89;
  t->opcodes[131] = Op131;
  t->opcodes[134] = Op134;
  t->opcodes[143] = Op143;
  t->opcodes[146] = Op146;
  t->opcodes[152] = Op152;
  t->opcodes[156] = Op156;
  t->opcodes[157] = Op157;
  t->opcodes[158] = Op158;
  t->autoFire = EclAutoFire;
}
