// The 34 effect types: their scripts and the init and update behaviours.
// Each r below is one draw of g_Random.NextFloat01, taken in the order the
// statements stand; replays depend on that order.
#include <cmath>

#include "core/angle.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_link.h"
#include "graphics/sprite_manager.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// Each call takes one draw, so adding, removing or reordering a call changes every later draw.
float R() { return g_Random.NextFloat01(); }
// Velocities and accelerations are multiplied by the game speed once, at init.
float Speed() { return g_Supervisor.m_fGameSpeed; }
float Frames(const CEffect* e) { return static_cast<float>(e->timer.current) + e->timer.fraction; }

// ---- Scatter (types 3 to 11) ----
int32_t ScatterInit(CEffect* e) {
  // Each axis is in [-128, 128) / 12, about ±10.7. R = 0.75 gives 64 / 12 ≈ 5.33.
  e->velocity.x = (R() * 256.0f - 128.0f) / 12.0f;
  e->velocity.y = (R() * 256.0f - 128.0f) / 12.0f;
  e->velocity.z = 0.0f;
  // Speed scales both values alike, so velocity reaches zero after 19 updates and then reverses
  // while the script keeps the effect alive.
  e->acceleration = -e->velocity / 19.0f;
  e->velocity *= Speed();
  e->acceleration *= Speed();
  return 0;
}

int32_t WideScatterInit(CEffect* e) {
  // The range here is about ±15.5, and velocity reaches zero after 20 updates.
  e->velocity.x = (R() * 256.0f - 128.0f) * 4.0f / 33.0f;
  e->velocity.y = (R() * 256.0f - 128.0f) * 4.0f / 33.0f;
  e->velocity.z = 0.0f;
  e->acceleration = -e->velocity / 20.0f;
  e->velocity *= Speed();
  e->acceleration *= Speed();
  return 0;
}

int32_t ScatterUpdate(CEffect* e) {
  // Position moves by the velocity before the acceleration changes it.
  e->position += e->velocity;
  e->velocity += e->acceleration;
  return 1;
}

// ---- Orbit (types 13 to 15): the owner sets centre, axis, radius, angle ----
int32_t OrbitInit(CEffect* e) {
  // Mode 2 puts the effect in the 3D list, drawn projected.
  e->drawMode = EFFECT_DRAW_PROJECTED;
  return 0;
}

int32_t OrbitUpdate(CEffect* e) {
  platform::Vector3 n;
  platform::Vec3Normalize(&n, &e->direction);
  const float s = std::sin(e->angle);
  // The components are n·sin(angle) and cos(angle), a unit quaternion that turns by twice angle
  // around n.
  e->rotation = platform::Quaternion{n.x * s, n.y * s, n.z * s, std::cos(e->angle)};
  platform::Matrix m;
  platform::MatrixRotationQuaternion(&m, &e->rotation);
  // (n.y, -n.x, 0) is perpendicular to n. For an axis along z it has zero length, so the x axis is
  // used instead.
  platform::Vector3 p(n.y, -n.x, 0.0f);
  if (platform::Vec3LengthSq(&p) < 0.00001f)
    p = platform::Vector3(1.0f, 0.0f, 0.0f);
  else
    platform::Vec3Normalize(&p, &p);
  p *= e->radius;
  platform::Vec3TransformCoord(&p, &p, &m);
  // Depth is stretched six times after the rotation.
  p.z *= 6.0f;
  e->position = e->centre + p;
  // After release the effect fades over 16 updates. At fadeCount 1, t = 15/16, alpha is 239 and
  // the scale is 1.0625. At 16 the effect is freed.
  if (e->released) {
    e->fadeCount = static_cast<int8_t>(e->fadeCount + 1);
    if (e->fadeCount >= 16) return 0;
    const float t = 1.0f - static_cast<float>(e->fadeCount) / 16.0f;
    e->sprite.m_dwColor = (e->sprite.m_dwColor & 0x00FFFFFFu) | static_cast<uint32_t>(static_cast<int>(t * 255.0f)) << 24;
    e->sprite.m_fScaleX = e->sprite.m_fScaleY = 2.0f - t;
    e->sprite.m_dwFlags |= SprtFlags::ScaleDirty;
  }
  return 1;
}

// ---- Radial (types 17, 18, 29, 33) ----
int32_t RadialInit(CEffect* e) {
  e->centre = platform::Vector3(e->position.x, e->position.y, 0.0f);
  // The angle is in [-π, π).
  const float a = R() * kTwoPi - kPi;
  e->direction = platform::Vector3(std::cos(a), std::sin(a), 0.0f);
  return 0;
}

int32_t Converge60(CEffect* e) {
  // The distance is 256 at frame 0, 128 at frame 30 and 0 at frame 60. After frame 60 it turns
  // negative and the effect passes through the centre.
  e->position = e->centre + e->direction * (256.0f - Frames(e) * 256.0f / 60.0f);
  e->position.z = 0.0f;
  return 1;
}

int32_t Converge240(CEffect* e) {
  e->position = e->centre + e->direction * (256.0f - Frames(e) * 256.0f / 240.0f);
  return 1;
}

int32_t Diverge(CEffect* e) {
  // The distance is 0 at frame 0 and 256 at frame 30, and keeps growing.
  e->position = e->centre + e->direction * (Frames(e) * 256.0f / 30.0f);
  return 1;
}

// ---- Marks ----
int32_t FollowPlayer(CEffect* e) {
  // The effect is freed once its sprite has no script pointer.
  if (!e->sprite.m_pScript) return 0;
  e->position = *g_GameLink.pPlayerPos;
  return 1;
}

int32_t Keep(CEffect*) { return 1; }

// ---- Eased burst (types 22, 32) ----
int32_t EasedBurstInit(CEffect* e) {
  float angle;
  // A spawn x of -990 or below asks for a random angle. SpawnEffect gives x 0, so the angle comes
  // from WrapAngle(0, 0) and only the length takes a draw.
  if (e->spawnVector.x <= -990.0f)
    angle = R() * kTwoPi - kPi;
  else
    angle = WrapAngle(e->spawnVector.x, 0.0f);
  e->centre = platform::Vector3(e->position.x, e->position.y, 0.0f);
  // The length is in [1, 2.5).
  const float length = R() * 1.5f + 1.0f;
  e->direction = platform::Vector3(std::cos(angle), std::sin(angle), 0.0f) * length;
  return 0;
}

int32_t EasedBurstUpdate(CEffect* e) {
  const float t = Frames(e) / 90.0f;
  const float u = 1.0f - t;
  // k = 1 - (1-t)². At t = 0.5 it is 0.75, at frame 90 it is 1, and by frame 180 it is back at 0,
  // at the centre.
  const float k = 1.0f - u * u;
  e->position = e->centre + e->direction * k * 128.0f;
  e->position.z = 0.0f;
  return 1;
}

// ---- Stage space ----
int32_t CameraAnchored(CEffect* e) {
  const StageCamera& c = g_StageBg.m_Camera;
  e->anchor = c.eye + c.facing;
  e->position = platform::Vector3(e->anchor.x, e->anchor.y, 0.0f);
  // Mode 3 puts the effect in the stage list, so it is drawn by DrawSceneryEffects, not Draw.
  e->drawMode = EFFECT_DRAW_STAGE_QUAD;
  return 1;
}

int32_t SceneryUpdate(CEffect* e) {
  const StageCamera& c = g_StageBg.m_Camera;
  // The acceleration is added before the move, unlike ScatterUpdate.
  e->velocity += e->acceleration;
  e->anchor += e->velocity;
  e->position = e->anchor;
  platform::Vector3 d = e->position - c.eye;
  platform::Vec3Normalize(&d, &d);
  // The effect is freed when its direction from the eye drops below a 0.94 dot with the normalised
  // facing, about 20 degrees off.
  if (platform::Vec3Dot(&d, &c.facingNormalized) < 0.94f) return 0;
  e->sprite.m_vRotation.z = WrapAngle(e->sprite.m_vRotation.z, e->sprite.m_vRotation.x);
  e->sprite.m_dwFlags |= SprtFlags::RotationDirty;
  // The effect is kept only while its z stays below 0.
  return e->position.z < 0.0f ? 1 : 0;
}

// The anchor in front of the camera, the stage draw mode.
void PlaceScenery(CEffect* e, float ox, float oy, float oz) {
  const StageCamera& c = g_StageBg.m_Camera;
  e->anchor = c.eye + c.facing / 2.0f + platform::Vector3(ox, oy, oz);
  e->drawMode = EFFECT_DRAW_STAGE;
}

// The z rotation and the spin (kept in the x rotation).
void SpinScenery(CEffect* e, float s) {
  e->sprite.m_vRotation.z = R() * kTwoPi - kPi;
  // The spin is in [-s/2, s/2).
  e->sprite.m_vRotation.x = R() * s - s / 2.0f;
  e->sprite.m_dwFlags |= SprtFlags::RotationDirty;
}

void Whiten(CEffect* e) {
  if (g_pSprtCtrlInf) g_pSprtCtrlInf->SetSprite(&e->sprite, EFFECT_TINT_SPRITE);
  // The red, green and blue channels become 255 and alpha is kept.
  e->sprite.m_dwColor |= 0x00FFFFFFu;
}

// White with the chance the Quendle gauge's fill gives.
void TintScenery(CEffect* e) {
  // The NextU32 draw is taken even when nothing is whitened, keeping the draw order fixed.
  const uint32_t n = g_Random.NextU32() % 100u;
  const int32_t max = g_GameLink.quendleMax();
  // The product is taken in 64 bits. Example: a value of 30 with a max of 120 gives 25, so n from
  // 0 to 25 (26 of 100) whitens. A max of 0 gives 0, which whitens only when n is 0.
  const int64_t percent = max > 0 ? static_cast<int64_t>(g_GameLink.quendleValue()) * 100 / max : 0;
  if (percent >= static_cast<int64_t>(n)) Whiten(e);
}

constexpr float kSpinNarrow = 0.0314159f;
constexpr float kSpinWide = 0.0628319f;

int32_t SceneryAInit(CEffect* e) {  // type 20
  const float ox = R() * 120.0f - 60.0f;
  const float oy = R() * 200.0f - 100.0f;
  const float oz = R() * 100.0f - 100.0f;
  PlaceScenery(e, ox, oy, oz);
  e->velocity.x = R() * 0.06f - 0.03f + e->spawnVector.x;
  e->velocity.y = R() * 0.06f - 0.03f + e->spawnVector.y;
  // The z drift is 0.03 to 0.13 plus the spawn vector's z.
  e->velocity.z = R() * 0.1f + 0.03f + e->spawnVector.z;
  e->acceleration.x = R() * 0.0002f - 0.0001f;
  e->acceleration.y = R() * 0.0002f - 0.0001f;
  e->acceleration.z = 0.0f;
  e->velocity *= Speed();
  e->acceleration *= Speed();
  SpinScenery(e, kSpinNarrow);
  TintScenery(e);
  return 0;
}

// Types 26 and 27 circle the axis with the spawn vector's x as the divisor;
// with x 0 they do not turn at all.
void Swirl(CEffect* e, float ox, float oy) {
  const float k = e->spawnVector.x;
  // The velocity is perpendicular to the offset. Example: ox 40, oy 0 and k 20 give a velocity of
  // (0, 2).
  e->velocity.x = k != 0.0f ? -oy / k : 0.0f;
  e->velocity.y = k != 0.0f ? ox / k : 0.0f;
}

int32_t SceneryBInit(CEffect* e) {  // type 26
  const float ox = R() * 160.0f - 80.0f;
  const float oy = R() * 160.0f - 80.0f;
  const float oz = R() * 100.0f - 50.0f;
  PlaceScenery(e, ox, oy, oz);
  Swirl(e, ox, oy);
  // The z velocity is 0.09 to 0.19.
  e->velocity.z = R() * 0.1f + 0.09f;
  e->acceleration = platform::Vector3(0.0f, 0.0f, 0.0f);
  e->velocity *= Speed();
  SpinScenery(e, kSpinWide);
  TintScenery(e);
  return 0;
}

int32_t SceneryCInit(CEffect* e) {  // type 27
  const float ox = R() * 160.0f - 80.0f;
  const float oy = R() * 160.0f - 80.0f;
  const float oz = R() * 100.0f - 50.0f;
  PlaceScenery(e, ox, oy, oz);
  Swirl(e, ox, oy);
  e->velocity.z = -(R() * 0.2f) - 0.06f;
  e->acceleration = platform::Vector3(0.0f, 0.0f, 0.0f);
  e->velocity *= Speed();
  SpinScenery(e, kSpinWide);
  Whiten(e);
  return 0;
}

int32_t SceneryDInit(CEffect* e) {  // type 30
  const float ox = R() * 160.0f - 80.0f;
  const float oy = R() * 160.0f - 80.0f;
  const float oz = R() * 100.0f - 100.0f;
  PlaceScenery(e, ox, oy, oz);
  e->velocity.x = R() * 0.06f - 0.03f + e->spawnVector.x;
  e->velocity.y = R() * 0.06f - 0.03f + e->spawnVector.y;
  e->velocity.z = R() * 0.02f + 0.01f + e->spawnVector.z;
  e->acceleration = platform::Vector3(0.0f, 0.0f, 0.0f);
  SpinScenery(e, kSpinWide);
  Whiten(e);
  return 0;
}

int32_t SceneryEInit(CEffect* e) {  // type 31
  const float ox = R() * 160.0f - 80.0f;
  const float oy = R() * 160.0f - 80.0f;
  // The z offset is 0 to 200, and the acceleration of -0.015 pulls the effect back down in z.
  const float oz = R() * 200.0f;
  PlaceScenery(e, ox, oy, oz);
  e->velocity.x = R() * 0.06f - 0.03f + e->spawnVector.x;
  e->velocity.y = R() * 0.06f - 0.03f + e->spawnVector.y;
  e->velocity.z = -(R() * 0.1f) + e->spawnVector.z;
  e->acceleration = platform::Vector3(0.0f, 0.0f, -0.015f);
  e->velocity *= Speed();
  SpinScenery(e, kSpinWide);
  Whiten(e);
  // The angular velocity is doubled after the script set it.
  e->sprite.m_vAngularVelocity.z *= 2.0f;
  return 0;
}

}  // namespace

// The index is the type. The script number goes to Fill, a null init accepts every spawn, and a
// null update leaves only the script.
const EffectTypeInfo EffectTypeTable[EFFECT_TYPE_COUNT] = {
    {683, nullptr, nullptr},                   // 0
    {684, nullptr, nullptr},                   // 1
    {685, nullptr, nullptr},                   // 2
    {686, WideScatterInit, ScatterUpdate},     // 3
    {691, ScatterInit, ScatterUpdate},         // 4
    {692, ScatterInit, ScatterUpdate},         // 5
    {693, ScatterInit, ScatterUpdate},         // 6
    {694, ScatterInit, ScatterUpdate},         // 7
    {695, ScatterInit, ScatterUpdate},         // 8
    {696, ScatterInit, ScatterUpdate},         // 9
    {697, ScatterInit, ScatterUpdate},         // 10
    {698, ScatterInit, ScatterUpdate},         // 11
    {699, nullptr, nullptr},                   // 12
    {700, OrbitInit, OrbitUpdate},             // 13
    {700, OrbitInit, OrbitUpdate},             // 14
    {700, OrbitInit, OrbitUpdate},             // 15
    {732, nullptr, nullptr},                   // 16
    {687, RadialInit, Converge60},             // 17
    {688, RadialInit, Converge240},            // 18
    {701, nullptr, Keep},                      // 19
    {703, SceneryAInit, SceneryUpdate},        // 20
    {707, nullptr, nullptr},                   // 21
    {704, EasedBurstInit, EasedBurstUpdate},   // 22
    {772, nullptr, CameraAnchored},            // 23
    {706, nullptr, FollowPlayer},              // 24
    {730, nullptr, Keep},                      // 25
    {703, SceneryBInit, SceneryUpdate},        // 26
    {703, SceneryCInit, SceneryUpdate},        // 27
    {731, nullptr, Keep},                      // 28
    {690, RadialInit, Diverge},                // 29
    {703, SceneryDInit, SceneryUpdate},        // 30
    {703, SceneryEInit, SceneryUpdate},        // 31
    {705, EasedBurstInit, EasedBurstUpdate},   // 32
    {689, RadialInit, Converge60},             // 33
};
