// Enemy script actions: movement. The four movement modes of the post-step
// (plain velocity, polar, eased move, orbit), the direction sprites, and
// the movement opcodes 46 to 63, 96 and 155.
#include <cmath>

#include "core/angle.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "enemy/ecl_action_handlers.h"
#include "game/game_link.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Every per-frame rate in the movement step is multiplied by the supervisor's game speed.
float GameSpeed() { return g_Supervisor.m_fGameSpeed; }

// Modes 1 and 3 with a positive duration count it down and end in mode 0.
void CountDownMove(CEnemy* e) {
  // A duration of 0 or below leaves the mode running until a script changes it. Otherwise the
  // timer drops by one per step, and once it falls below 1 the mode returns to plain velocity,
  // keeping the last computed velocity.
  if (e->m_nMoveDuration <= 0) return;
  e->m_tmMove.Sub(1);
  if (e->m_tmMove.current < 1) e->SetMoveMode(MOVE_VELOCITY);
}

// Only the low three bits of ease are kept, so an ease of 9 is stored as 1. The other bits of flag
// byte 0 are preserved.
void SetEase(CEnemy* e, int32_t ease) {
  e->m_abyFlags[0] = static_cast<uint8_t>((e->m_abyFlags[0] & ~EnemyFlags::EaseMask) |
                                          ((ease & 7) << EnemyFlags::EaseShift));
}

// The duration serves as both the denominator of the eased move's progress and the timer's
// starting value.
void StartDuration(CEnemy* e, int32_t duration) {
  e->m_nMoveDuration = duration;
  e->m_tmMove.Start(duration);
}

}  // namespace

// Sets only velocity, angle and speed. Position changes here only when an eased move ends.
// Velocity mode, the default, computes nothing.
void EclMovementStep(CEnemy* e) {
  const float g = GameSpeed();
  switch (e->MoveMode()) {
    case MOVE_POLAR:
      // The angle advances by game speed × angular velocity and is wrapped. Speed grows by game
      // speed × acceleration. Velocity is rebuilt from both, with z forced to 0.
      e->m_fAngle = WrapAngle(e->m_fAngle, g * e->m_fAngularVelocity);
      e->m_fSpeed = g * e->m_fAcceleration + e->m_fSpeed;
      PolarToVector(e->m_vVelocity, e->m_fAngle, e->m_fSpeed);
      e->m_vVelocity.z = 0.0f;
      CountDownMove(e);
      break;
    case MOVE_EASED: {
      e->m_tmMove.Sub(1);
      // A move of 0 frames is complete at once.
      float t = 1.0f;
      // Progress example: duration 60 with 45 frames left gives t = 1 - 45/60 = 0.25, clamped at 0
      // if the timer overshoots.
      if (e->m_nMoveDuration > 0)
        t = 1.0f - (static_cast<float>(e->m_tmMove.current) + e->m_tmMove.fraction) /
                       static_cast<float>(e->m_nMoveDuration);
      if (t < 0.0f) t = 0.0f;
      const float s = EclEase((e->m_abyFlags[0] & EnemyFlags::EaseMask) >> EnemyFlags::EaseShift, t);
      // The velocity is the whole step from the current position to the eased point origin + span
      // × s, so one step lands on that point.
      e->m_vVelocity = e->m_vMoveSpan * s + e->m_vMoveOrigin - e->m_vPos;
      if (e->IsMirrored()) e->m_vVelocity.x = -e->m_vVelocity.x;
      e->m_fAngle = std::atan2(e->m_vVelocity.y, e->m_vVelocity.x);
      // On finishing, the position snaps to exactly origin + span and velocity is zeroed, so the
      // enemy neither stops short nor drifts on.
      if (e->m_tmMove.current < 1) {
        e->SetMoveMode(MOVE_VELOCITY);
        e->m_vPos = e->m_vMoveOrigin + e->m_vMoveSpan;
        e->m_vVelocity = platform::Vector3(0.0f, 0.0f, 0.0f);
      }
      break;
    }
    case MOVE_ORBIT: {
      e->m_fOrbitAngle = WrapAngle(e->m_fOrbitAngle, g * e->m_fOrbitAngularVelocity);
      e->m_fOrbitRadius += g * e->m_fOrbitRadiusGrowth;
      platform::Vector3 o;
      PolarToVector(o, e->m_fOrbitAngle, e->m_fOrbitRadius);
      // The velocity is the step from the current position to the point at the orbit angle and
      // radius around m_vMoveOrigin. Velocity z is left as it was.
      e->m_vVelocity.x = o.x + e->m_vMoveOrigin.x - e->m_vPos.x;
      e->m_vVelocity.y = o.y + e->m_vMoveOrigin.y - e->m_vPos.y;
      // The mirrored movement step subtracts x: turned here, the orbit
      // stays on its centre.
      if (e->IsMirrored()) e->m_vVelocity.x = -e->m_vVelocity.x;
      e->m_fAngle = std::atan2(e->m_vVelocity.y, e->m_vVelocity.x);
      CountDownMove(e);
      break;
    }
    default:
      break;
  }
}

// Entry 3 below 0 disables the direction sprites. Direction d is 0 for still, 1 for x velocity
// under -0.01, and 2 for over 0.01. Mirroring swaps 1 and 2.
void EclDirectionSprites(CEnemy* e) {
  if (e->m_awDirectionScript[3] < 0) return;
  int8_t d = 0;
  if (e->m_vVelocity.x < -0.01f) d = 1;
  if (e->m_vVelocity.x > 0.01f) d = 2;
  if (e->IsMirrored() && d != 0) d = static_cast<int8_t>(3 - d);
  if (d == e->m_byDirection) return;
  // Moving left starts entry 3 and moving right entry 4. Stopping starts entry 0 after no
  // direction (-1), entry 1 after left, and entry 2 after right. Example: left, then still, starts
  // entry 1.
  int entry = d == 1 ? 3 : d == 2 ? 4 : e->m_byDirection == -1 ? 0 : e->m_byDirection == 1 ? 1 : 2;
  if (SprtCtrlInf* s = g_pSprtCtrlInf) s->StartScript(&e->m_sprMain, e->m_awDirectionScript[entry] + ENEMY_SCRIPT_BASE);
  e->m_byDirection = d;
}

// With the player left of the enemy, the angle is 3π/4 + r·π/2, wrapped. Otherwise it is -π/4 +
// r·π/2. Near an x bound, an angle heading toward that bound is reflected: for example -3π/4
// within 96 of b[0] becomes -π/4. Within 48 of b[1] or b[3], the sign of y is flipped away from
// that bound.
float EclWanderAngle(const CEnemy* e, float r) {
  const float px = g_GameLink.pPlayerPos->x;
  const float* b = e->m_afMoveBounds;
  float a = px < e->m_vPos.x ? WrapAngle(r * kPi / 2.0f + 3.0f * kPi / 4.0f, 0.0f) : r * kPi / 2.0f - kPi / 4.0f;
  if (e->m_vPos.x < b[0] + 96.0f) {
    if (a > kPi / 2.0f) a = kPi - a;
    else if (a < -kPi / 2.0f) a = -kPi - a;
  }
  if (e->m_vPos.x > b[2] - 96.0f) {
    if (a >= 0.0f && a < kPi / 2.0f) a = kPi - a;
    else if (a > -kPi / 2.0f && a < 0.0f) a = -kPi - a;
  }
  if (e->m_vPos.y < b[1] + 48.0f && a < 0.0f) a = -a;
  if (e->m_vPos.y > b[3] - 48.0f && a > 0.0f) a = -a;
  return a;
}

namespace {

// The new position goes through ClampToMoveBounds.
void Op46(CEnemy* e, uint8_t* ins) {
  EclParams a(e, ins);
  e->m_vPos = platform::Vector3(a.F(0), a.F(1), a.F(2));
  e->ClampToMoveBounds();
}

void Op47(CEnemy* e, uint8_t* ins) {
  EclParams a(e, ins);
  e->m_vVelocity = platform::Vector3(a.F(0), a.F(1), a.F(2));
  // Speed is not set, but the angle follows the new velocity, so a later polar opcode keeps
  // heading the same way.
  e->m_fAngle = std::atan2(e->m_vVelocity.y, e->m_vVelocity.x);
  e->SetMoveMode(MOVE_VELOCITY);
}

void Op48(CEnemy* e, uint8_t* ins) {
  // Opcodes 48 to 50 each set one polar parameter and switch to polar mode, keeping the other two
  // parameters as they were.
  e->m_fAngularVelocity = EclParams(e, ins).F(0);
  e->SetMoveMode(MOVE_POLAR);
}

void Op49(CEnemy* e, uint8_t* ins) {
  e->m_fSpeed = EclParams(e, ins).F(0);
  e->SetMoveMode(MOVE_POLAR);
}

void Op50(CEnemy* e, uint8_t* ins) {
  e->m_fAcceleration = EclParams(e, ins).F(0);
  e->SetMoveMode(MOVE_POLAR);
}

void Op52(CEnemy* e, uint8_t* ins) {
  EclParams a(e, ins);
  // The angle goes into the float destination of parameter 0.
  void* d = a.DestF(0);
  EclParams::StoreF32(d, EclWanderAngle(e, g_Random.NextFloat01()));
}

void Op53(CEnemy* e, uint8_t* ins) {
  EclParams a(e, ins);
  const float offset = a.F(0);
  e->m_fAngle = AngleToPlayer(e->m_vPos) + offset;
  e->m_fSpeed = a.F(1);
  e->SetMoveMode(MOVE_POLAR);
}

void Op54(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t duration = p.I(0);
  const int32_t ease = p.I(1);
  const float angle = p.F(2);
  const float speed = p.F(3);
  // A duration under 1 becomes an open-ended polar move at that angle and speed, since
  // CountDownMove ignores durations of 0 or below.
  if (duration < 1) {
    e->m_fAngle = WrapAngle(angle, 0.0f);
    e->m_fSpeed = speed;
    e->SetMoveMode(MOVE_POLAR);
    StartDuration(e, duration);
    return;
  }
  const float a = WrapAngle(angle, 0.0f);
  // Example: speed 2 over 30 frames at angle 0 gives a span of (60, 0, 0).
  const float length = speed * static_cast<float>(duration);
  e->m_vMoveSpan = platform::Vector3(std::cos(a) * length, std::sin(a) * length, 0.0f);
  e->m_vMoveOrigin = e->m_vPos;
  StartDuration(e, duration);
  SetEase(e, ease);
  e->SetMoveMode(MOVE_EASED);
  // Mirroring is applied to the span after setup, so the eased step's own mirroring of velocity x
  // follows a mirrored path.
  if (e->IsMirrored()) e->m_vMoveSpan.x = -e->m_vMoveSpan.x;
}

void Op55(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  const int32_t duration = p.I(0);
  const int32_t ease = p.I(1);
  const platform::Vector3 to(p.F(2), p.F(3), p.F(4));
  e->m_vMoveSpan = to - e->m_vPos;
  e->m_vMoveOrigin = e->m_vPos;
  // The duration is not checked. At 0 or below, the first eased step finishes at once and lands on
  // the target.
  StartDuration(e, duration);
  SetEase(e, ease);
  e->SetMoveMode(MOVE_EASED);
  e->m_vVelocity = platform::Vector3(0.0f, 0.0f, 0.0f);
  if (e->IsMirrored()) e->m_vMoveSpan.x = -e->m_vMoveSpan.x;
}

void Op56(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  StartDuration(e, p.I(0));
  e->m_vMoveOrigin = platform::Vector3(p.F(1), p.F(2), p.F(3));
  e->m_fOrbitAngle = p.F(4);
  e->m_fOrbitAngularVelocity = p.F(5);
  e->m_fOrbitRadius = p.F(6);
  e->m_fOrbitRadiusGrowth = p.F(7);
  e->SetMoveMode(MOVE_ORBIT);
}

void Op57(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  e->m_fOrbitRadius = p.F(0);
  e->m_fOrbitRadiusGrowth = p.F(1);
}

void Op58(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  e->m_fOrbitAngle = p.F(0);
  e->m_fOrbitAngularVelocity = p.F(1);
}

void Op59(CEnemy* e, uint8_t* ins) {
  // Opcodes 59 to 61 switch mode and restart the duration, reusing the parameters already set for
  // that mode.
  e->SetMoveMode(MOVE_POLAR);
  StartDuration(e, EclParams(e, ins).I(0));
}

void Op60(CEnemy* e, uint8_t* ins) {
  e->SetMoveMode(MOVE_ORBIT);
  StartDuration(e, EclParams(e, ins).I(0));
}

void Op61(CEnemy* e, uint8_t* ins) {
  e->SetMoveMode(MOVE_EASED);
  StartDuration(e, EclParams(e, ins).I(0));
}

void Op62(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  // Bounds are stored in the order EclWanderAngle reads them: x low, y low, x high, y high.
  for (int k = 0; k < 4; ++k) e->m_afMoveBounds[k] = p.F(k);
  e->m_abyFlags[1] |= EnemyFlags::Bounded;
}

void Op63(CEnemy* e, uint8_t*) { e->m_abyFlags[1] &= static_cast<uint8_t>(~EnemyFlags::Bounded); }

void Op96(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  for (int k = 0; k < 5; ++k) e->m_awDirectionScript[k] = static_cast<int16_t>(p.Raw(k));
  // Direction -1 never equals a computed d, so the next direction step starts a script even when
  // the enemy is still (entry 0).
  e->m_byDirection = -1;
}

void Op155(CEnemy* e, uint8_t* ins) {
  EclParams p(e, ins);
  void* d = p.DestF(0);
  const float r = g_Random.NextFloat01();
  const float px = g_GameLink.pPlayerPos->x;
  const float x = e->m_vPos.x;
  // Uses fixed x limits instead of the move bounds. The angle points left when the player is left
  // and x > 96, or whenever x > 288.
  const float a = (px < x && x > 96.0f) || x > 288.0f ? WrapAngle(r * kPi / 2.0f + 3.0f * kPi / 4.0f, 0.0f)
                                                      : r * kPi / 2.0f - kPi / 4.0f;
  EclParams::StoreF32(d, a);
}

}  // namespace

void InstallMovementActions(EclActionTable* t) {
  t->opcodes[46] = Op46;
  t->opcodes[47] = Op47;
  t->opcodes[48] = Op48;
  t->opcodes[49] = Op49;
  t->opcodes[50] = Op50;
  t->opcodes[52] = Op52;
  t->opcodes[53] = Op53;
  t->opcodes[54] = Op54;
  t->opcodes[55] = Op55;
  t->opcodes[56] = Op56;
  t->opcodes[57] = Op57;
  t->opcodes[58] = Op58;
  t->opcodes[59] = Op59;
  t->opcodes[60] = Op60;
  t->opcodes[61] = Op61;
  t->opcodes[62] = Op62;
  t->opcodes[63] = Op63;
  t->opcodes[96] = Op96;
  t->opcodes[155] = Op155;
  t->movement = EclMovementStep;
  t->directionSprites = EclDirectionSprites;
}
