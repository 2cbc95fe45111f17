// The effect manager: the ring and its cursor, the spare, the reserved
// slots, each type's random draws at spawn and its motion over frames, the
// draw lists and the scenery density, and the stage's effect files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/angle.h"
#include "stage_test_util.h"
#include "tests/random_sequence.h"

namespace {

using namespace stage_test;

constexpr float kPi = 3.14159265f;

Vec g_PlayerPos(0, 0, 0);
int32_t g_nQuendle = 0, g_nQuendleMax = 0;
int32_t QuendleValue() { return g_nQuendle; }
int32_t QuendleMax() { return g_nQuendleMax; }

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_F.Init(nullptr));
    g_GameLink.pPlayerPos = &g_PlayerPos;
    g_GameLink.quendleValue = QuendleValue;
    g_GameLink.quendleMax = QuendleMax;
    g_nQuendle = 0;
    g_nQuendleMax = 0;
    LoadScripts({});
  }
  void TearDown() override { m_F.Shutdown(); }

  // Every effect script (683-732 and 772) shows a sprite and ends after the
  // given number of frames (1000 unless listed).
  void LoadScripts(const std::map<int, int>& frames) {
    auto length = [&](int n) { return frames.count(n) ? frames.at(n) : 1000; };
    std::vector<AnmScriptDesc> bullets;
    for (int n = 683; n <= 731; ++n) bullets.push_back(ShowScript(n - 512, 0, length(n)));
    // Sprite 728 is the white sprite of the tinted scenery.
    AnmEntryDesc e = ImageEntry(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu),
                                {{0, 0, 0, 16, 16}, {216, 0, 0, 8, 8}}, bullets);
    Load(11, 512, e);
    Load(17, 732, WhiteEntry({ShowScript(0, 0, length(732))}));
    Load(5, 768, WhiteEntry({ShowScript(4, 0, length(772))}));
  }
  void Load(int slot, int base, const AnmEntryDesc& e) {
    M().ReleaseAnm(slot);
    Bytes file = WriteAnmFile({e});
    uint8_t* block = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(block, file.data(), file.size());
    ASSERT_GT(M().LoadAnmEntry(slot, block, file.size(), base, 1), 0);
  }
  SprtCtrlInf& M() { return m_F.M(); }
  CEffectManager& E() { return g_EffectManager; }
  int Index(const CEffect* e) { return static_cast<int>(e - E().m_aEffects); }
  int ActiveRing() {
    int n = 0;
    for (int i = 0; i < EFFECT_RING_SLOTS; ++i) n += E().m_aEffects[i].active ? 1 : 0;
    return n;
  }
  void Update(int n = 1) {
    for (int i = 0; i < n; ++i) CEffectManager::OnUpdate(&E());
  }
  int ListLength(int list) {
    int n = 0;
    for (CEffect* e = E().m_aListHeads[list].link; e; e = e->link) ++n;
    return n;
  }
  // Generator calls (16-bit steps) a call of f makes.
  template <typename F>
  uint32_t Draws(F f) {
    const uint32_t before = g_Random.m_dwCallCount;
    f();
    return g_Random.m_dwCallCount - before;
  }

  StageFixture m_F;
};

TEST_F(Effects, RingCursorAndSpare) {
  // Two spawns of one use the cursor's slot and the next; 399 wraps to 0.
  E().m_nCursor = 398;
  CEffect* a = E().SpawnEffect(0, Vec(1, 2, 0), 1, 0xFFFFFFFFu);
  CEffect* b = E().SpawnEffect(0, Vec(1, 2, 0), 1, 0xFFFFFFFFu);
  CEffect* c = E().SpawnEffect(1, Vec(1, 2, 0), 1, 0xFF00FF00u);
  EXPECT_EQ(Index(a), 398);
  EXPECT_EQ(Index(b), 399);
  EXPECT_EQ(Index(c), 0);
  EXPECT_EQ(E().m_nCursor, 1);
  EXPECT_EQ(c->type, 1);
  EXPECT_EQ(c->sprite.m_nScript, 684);
  EXPECT_EQ(c->sprite.m_dwColor, 0xFF00FF00u);
  EXPECT_TRUE(c->sprite.m_dwFlags & SprtFlags::NoZWrite);
  EXPECT_EQ(c->position, Vec(1, 2, 0));

  // Fill all but two slots, then ask for three: two are spawned, the spare
  // comes back, and the cursor ends one past the last slot examined.
  E().Initialize();
  for (int i = 0; i < EFFECT_RING_SLOTS - 2; ++i) E().SpawnEffect(0, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  EXPECT_EQ(E().m_nCursor, 398);
  CEffect* r = E().SpawnEffect(4, Vec(0, 0, 0), 3, 0xFFFFFFFFu);
  EXPECT_EQ(r, E().Spare());
  EXPECT_EQ(ActiveRing(), EFFECT_RING_SLOTS);
  EXPECT_EQ(E().m_nCursor, 398);
  // Full: the spare, which is never updated or drawn.
  EXPECT_EQ(E().SpawnEffect(0, Vec(0, 0, 0), 1, 0xFFFFFFFFu), E().Spare());
  E().Spare()->position = Vec(5, 5, 5);
  Update();
  for (int l = 0; l < EFFECT_DRAW_LISTS; ++l)
    for (CEffect* e = E().m_aListHeads[l].link; e; e = e->link) ASSERT_NE(e, E().Spare());
  EXPECT_EQ(ListLength(EFFECT_LIST_NORMAL) + ListLength(EFFECT_LIST_ADDITIVE), EFFECT_RING_SLOTS);
}

TEST_F(Effects, CountOfZeroFillsEveryFreeSlot) {
  for (int count : {0, -5}) {
    SCOPED_TRACE(count);
    E().Initialize();
    E().SpawnEffect(0, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
    E().SpawnEffect(0, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
    // Type 4 draws twice per effect: 398 effects, 796 floats of two steps.
    const uint32_t draws = Draws([&] { EXPECT_EQ(E().SpawnEffect(4, Vec(0, 0, 0), count, 0xFFFFFFFFu), E().Spare()); });
    EXPECT_EQ(draws, 398u * 4u);
    EXPECT_EQ(ActiveRing(), EFFECT_RING_SLOTS);
  }
}

TEST_F(Effects, TypesOutsideTheTableAndReservedSlots) {
  for (int type : {-1, 34, 127}) {
    EXPECT_EQ(E().SpawnEffect(type, Vec(0, 0, 0), 1, 0xFFFFFFFFu), E().Spare());
    EXPECT_EQ(E().SpawnEffectInSlot(type, Vec(0, 0, 0), 0, 0xFFFFFFFFu), E().Spare());
  }
  EXPECT_EQ(ActiveRing(), 0);
  EXPECT_EQ(E().SpawnEffectInSlot(25, Vec(0, 0, 0), 8, 0xFFFFFFFFu), E().Spare());
  EXPECT_EQ(E().SpawnEffectInSlot(25, Vec(0, 0, 0), -1, 0xFFFFFFFFu), E().Spare());
  // A reserved slot is overwritten whatever it holds, and updated with the ring.
  CEffect* ring = E().SpawnEffectInSlot(25, Vec(1, 1, 0), EFFECT_SLOT_BOMB_RING, 0xFFFFFFFFu);
  EXPECT_EQ(Index(ring), 400);
  CEffect* again = E().SpawnEffectInSlot(12, Vec(2, 2, 0), EFFECT_SLOT_BOMB_RING, 0xFF0000FFu);
  EXPECT_EQ(again, ring);
  EXPECT_EQ(ring->type, 12);
  EXPECT_EQ(ring->sprite.m_nScript, 699);
  CEffect* border = E().SpawnEffectInSlot(28, Vec(0, 0, 0), EFFECT_SLOT_BORDER, 0xFFFFFFFFu);
  EXPECT_EQ(Index(border), 404);
  EXPECT_EQ(ActiveRing(), 0);
  EXPECT_EQ(E().m_nCursor, 0);
  Update(3);
  EXPECT_EQ(ring->timer.current, 3);
  EXPECT_EQ(ListLength(EFFECT_LIST_NORMAL), 2);
}

TEST_F(Effects, RandomDrawsAtSpawnPerType) {
  // Steps of the 16-bit generator: each float takes two, as does a 32-bit draw.
  struct Case {
    int type;
    uint32_t steps;
  };
  const Case cases[] = {
      {0, 0},   {1, 0},   {2, 0},   {3, 4},   {4, 4},   {5, 4},   {6, 4},   {7, 4},   {8, 4},
      {9, 4},   {10, 4},  {11, 4},  {12, 0},  {13, 0},  {14, 0},  {15, 0},  {16, 0},  {17, 2},
      {18, 2},  {19, 0},  {20, 22}, {21, 0},  {22, 2},  {23, 0},  {24, 0},  {25, 0},  {26, 14},
      {27, 12}, {28, 0},  {29, 2},  {30, 16}, {31, 16}, {32, 2},  {33, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    E().Initialize();
    EXPECT_EQ(Draws([&] { E().SpawnEffect(c.type, Vec(10, 20, 0), 1, 0xFFFFFFFFu); }), c.steps);
    // With a spawn vector: the bursts draw their angle too when x is -990 or less.
    E().Initialize();
    const bool burst = c.type == 22 || c.type == 32;
    EXPECT_EQ(Draws([&] { E().SpawnEffectWithVelocity(c.type, Vec(10, 20, 0), Vec(-990, 0, 0), 1, 0xFFFFFFFFu); }),
              c.steps + (burst ? 2u : 0u));
  }
}

// Each init's draws by value and order, against the generator's sequence
// from the state the spawn started with.
TEST_F(Effects, EachInitTakesItsDrawsInItsOrder) {
  const float kTwoPi = 2.0f * kPi;
  for (int type : {3, 4, 5, 6, 7, 8, 9, 10, 11}) {
    SCOPED_TRACE(type);
    E().Initialize();
    randseq::Sequence seq(g_Random.m_wState);
    CEffect* e = E().SpawnEffect(type, Vec(10, 20, 0), 1, 0xFFFFFFFFu);
    const float rx = seq.F(), ry = seq.F();
    const float vx = type == 3 ? (rx * 256.0f - 128.0f) * 4.0f / 33.0f : (rx * 256.0f - 128.0f) / 12.0f;
    const float vy = type == 3 ? (ry * 256.0f - 128.0f) * 4.0f / 33.0f : (ry * 256.0f - 128.0f) / 12.0f;
    EXPECT_NEAR(e->velocity.x, vx, 1e-4f);
    EXPECT_NEAR(e->velocity.y, vy, 1e-4f);
    EXPECT_EQ(e->velocity.z, 0.0f);
    EXPECT_NEAR(e->acceleration.x, -vx / (type == 3 ? 20.0f : 19.0f), 1e-5f);
    EXPECT_NEAR(e->acceleration.y, -vy / (type == 3 ? 20.0f : 19.0f), 1e-5f);
    EXPECT_EQ(g_Random.m_wState, seq.State());
  }
  for (int type : {17, 18, 29, 33}) {
    SCOPED_TRACE(type);
    E().Initialize();
    randseq::Sequence seq(g_Random.m_wState);
    CEffect* e = E().SpawnEffect(type, Vec(10, 20, 5), 1, 0xFFFFFFFFu);
    const float a = seq.F() * kTwoPi - kPi;
    EXPECT_NEAR(e->direction.x, std::cos(a), 1e-5f);
    EXPECT_NEAR(e->direction.y, std::sin(a), 1e-5f);
    EXPECT_EQ(e->centre, Vec(10, 20, 0));
    EXPECT_EQ(g_Random.m_wState, seq.State());
  }
  for (int type : {22, 32}) {
    SCOPED_TRACE(type);
    // A plain spawn bursts toward angle 0: only the length is drawn.
    E().Initialize();
    randseq::Sequence seq(g_Random.m_wState);
    CEffect* e = E().SpawnEffect(type, Vec(10, 20, 0), 1, 0xFFFFFFFFu);
    float length = seq.F() * 1.5f + 1.0f;
    EXPECT_NEAR(e->direction.x, length, 1e-5f);
    EXPECT_NEAR(e->direction.y, 0.0f, 1e-6f);
    // With -990 the angle is drawn first, then the length.
    E().Initialize();
    seq = randseq::Sequence(g_Random.m_wState);
    e = E().SpawnEffectWithVelocity(type, Vec(10, 20, 0), Vec(-990, 0, 0), 1, 0xFFFFFFFFu);
    const float angle = seq.F() * kTwoPi - kPi;
    length = seq.F() * 1.5f + 1.0f;
    EXPECT_NEAR(e->direction.x, std::cos(angle) * length, 1e-5f);
    EXPECT_NEAR(e->direction.y, std::sin(angle) * length, 1e-5f);
    EXPECT_EQ(g_Random.m_wState, seq.State());
  }
}

TEST_F(Effects, ScatterSlowsToAStopAfterNineteenFrames) {
  CEffect* e = E().SpawnEffect(4, Vec(100, 100, 0), 1, 0xFFFFFFFFu);
  const Vec v0 = e->velocity;
  EXPECT_LE(std::fabs(v0.x), 128.0f / 12.0f);
  EXPECT_EQ(v0.z, 0.0f);
  EXPECT_FLOAT_EQ(e->acceleration.x, -v0.x / 19.0f);
  Update(19);
  EXPECT_NEAR(e->velocity.x, 0.0f, 1e-4f);
  EXPECT_NEAR(e->velocity.y, 0.0f, 1e-4f);
  // Nineteen steps of a velocity falling to zero cover ten times the first.
  EXPECT_NEAR(e->position.x, 100.0f + 10.0f * v0.x, 1e-3f);
  EXPECT_NEAR(e->position.y, 100.0f + 10.0f * v0.y, 1e-3f);
  Update();
  EXPECT_LT(e->velocity.x * v0.x, 0.0f);  // and drifts back
  // The wide scatter of type 3: four thirty-thirds and twenty frames.
  CEffect* w = E().SpawnEffect(3, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  EXPECT_LE(std::fabs(w->velocity.x), 128.0f * 4.0f / 33.0f);
  EXPECT_FLOAT_EQ(w->acceleration.y, -w->velocity.y / 20.0f);
  // At half speed both are halved.
  g_Supervisor.m_fGameSpeed = 0.5f;
  const uint16_t state = g_Random.m_wState;
  CEffect* h = E().SpawnEffect(4, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  g_Random.m_wState = state;
  CEffect* f = E().SpawnEffectWithVelocity(4, Vec(0, 0, 0), Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  g_Supervisor.m_fGameSpeed = 1.0f;
  EXPECT_FLOAT_EQ(h->velocity.x, f->velocity.x);
  EXPECT_FLOAT_EQ(h->acceleration.x * 2.0f, -h->velocity.x * 2.0f / 19.0f);
}

TEST_F(Effects, ConvergePassesTheCentreAtSixtyFrames) {
  LoadScripts({{687, 90}});
  CEffect* e = E().SpawnEffect(17, Vec(200, 150, 5), 1, 0xFFFFFFFFu);
  EXPECT_EQ(e->centre, Vec(200, 150, 0));
  const Vec dir = e->direction;
  EXPECT_NEAR(std::hypot(dir.x, dir.y), 1.0f, 1e-6f);
  Vec last(0, 0, 0);
  int frames = 0;
  while (e->active && frames < 200) {
    Update();
    if (!e->active) break;
    const float t = static_cast<float>(e->timer.previous);
    EXPECT_NEAR(e->position.x, 200.0f + dir.x * (256.0f - t * 256.0f / 60.0f), 1e-3f);
    EXPECT_EQ(e->position.z, 0.0f);
    if (e->timer.previous == 60) {
      EXPECT_NEAR(e->position.x, 200.0f, 1e-3f);
      EXPECT_NEAR(e->position.y, 150.0f, 1e-3f);
    }
    last = e->position;
    ++frames;
  }
  // Its last frame stands 128 units beyond the centre on the other side.
  EXPECT_EQ(frames, 89);
  EXPECT_NEAR(last.x, 200.0f - dir.x * (256.0f * 88.0f / 60.0f - 256.0f), 1e-3f);
  const Vec beyond = last - Vec(200, 150, 0);
  EXPECT_NEAR(std::hypot(beyond.x, beyond.y), 256.0f * 88.0f / 60.0f - 256.0f, 1e-2f);

  // Type 18 takes 240 frames, 29 diverges over 30.
  CEffect* slow = E().SpawnEffect(18, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  CEffect* out = E().SpawnEffect(29, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  Update(121);
  EXPECT_NEAR(std::hypot(slow->position.x, slow->position.y), 128.0f, 1e-3f);
  EXPECT_NEAR(std::hypot(out->position.x, out->position.y), 120.0f * 256.0f / 30.0f, 1e-2f);
}

TEST_F(Effects, EasedBurstTowardItsAngle) {
  // A plain spawn bursts toward angle 0.
  CEffect* e = E().SpawnEffect(22, Vec(50, 60, 0), 1, 0xFFFFFFFFu);
  const float length = e->direction.x;
  EXPECT_GE(length, 1.0f);
  EXPECT_LT(length, 2.5f);
  EXPECT_EQ(e->direction.y, 0.0f);
  Update(91);
  EXPECT_NEAR(e->position.x, 50.0f + length * 128.0f, 1e-3f);
  EXPECT_NEAR(e->position.y, 60.0f, 1e-3f);
  // The spawn vector's x is the angle, wrapped.
  CEffect* d = E().SpawnEffectWithVelocity(32, Vec(0, 0, 0), Vec(2.0f * kPi + kPi / 2.0f, 0, 0), 1, 0xFFFFFFFFu);
  EXPECT_NEAR(d->direction.x, 0.0f, 1e-5f);
  EXPECT_GT(d->direction.y, 0.0f);
}

TEST_F(Effects, OrbitCirclesItsAxis) {
  struct Case {
    Vec axis;
    float angle;
    Vec expect;
  };
  const Case cases[] = {
      {{0, 0, 1}, 0.0f, {10, 0, 0}},          // the x-y plane, starting along +x
      {{0, 0, 5}, kPi / 4.0f, {0, 10, 0}},    // the quaternion's angle turns twice as far
      {{1, 0, 0}, 0.0f, {0, -10, 0}},
      {{0, 0, 0}, 1.0f, {10, 0, 0}},          // a zero axis stays finite
  };
  for (const Case& c : cases) {
    E().Initialize();
    CEffect* e = E().SpawnEffect(13, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
    EXPECT_EQ(e->drawMode, EFFECT_DRAW_PROJECTED);
    e->centre = Vec(100, 100, 0);
    e->direction = c.axis;
    e->radius = 10.0f;
    e->angle = c.angle;
    Update();
    EXPECT_NEAR(e->position.x, 100.0f + c.expect.x, 1e-4f);
    EXPECT_NEAR(e->position.y, 100.0f + c.expect.y, 1e-4f);
    EXPECT_NEAR(e->position.z, c.expect.z, 1e-4f);
    EXPECT_EQ(ListLength(EFFECT_LIST_3D), 1);
  }
  // A tilted axis stretches z six times.
  E().Initialize();
  CEffect* t = E().SpawnEffect(14, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  t->direction = Vec(0, 1, 1);
  t->radius = 10.0f;
  t->angle = kPi / 4.0f;
  Update();
  EXPECT_NEAR(std::fabs(t->position.z), 6.0f * 10.0f / std::sqrt(2.0f), 1e-3f);
}

TEST_F(Effects, ReleasedOrbitFadesOverSixteenUpdates) {
  CEffect* e = E().SpawnEffect(15, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  e->direction = Vec(0, 0, 1);
  e->released = 1;
  for (int k = 1; k <= 15; ++k) {
    Update();
    ASSERT_TRUE(e->active) << k;
    const float t = 1.0f - k / 16.0f;
    EXPECT_EQ(e->sprite.m_dwColor >> 24, static_cast<uint32_t>(t * 255.0f)) << k;
    EXPECT_FLOAT_EQ(e->sprite.m_fScaleX, 2.0f - t) << k;
  }
  Update();
  EXPECT_FALSE(e->active);
}

TEST_F(Effects, MarksFollowThePlayerAndLastTheirScript) {
  LoadScripts({{706, 10}, {730, 5}});
  CEffect* mark = E().SpawnEffectInSlot(24, Vec(0, 0, 0), EFFECT_SLOT_PLAYER_MARK, 0xFFFFFFFFu);
  CEffect* keep = E().SpawnEffect(25, Vec(3, 4, 0), 1, 0xFFFFFFFFu);
  g_PlayerPos = Vec(192, 400, 0);
  Update();
  EXPECT_EQ(mark->position, Vec(192, 400, 0));
  g_PlayerPos = Vec(180, 390, 0);
  Update();
  EXPECT_EQ(mark->position, Vec(180, 390, 0));
  EXPECT_EQ(keep->position, Vec(3, 4, 0));
  Update(3);
  EXPECT_FALSE(keep->active);
  EXPECT_TRUE(mark->active);
  Update(10);
  EXPECT_FALSE(mark->active);
}

// Scenery: a camera looking down +z from z = -2000 with a facing of 1000,
// so the particles spawn 500 units ahead of it, below z 0.
class Scenery : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    StageCamera& c = g_StageBg.m_Camera;
    c.eye = Vec(0, 0, -2000);
    c.facing = Vec(0, 0, 1000);
    c.up = Vec(0, -1, 0);
    c.fov = kPi / 4.0f;
    platform::Vec3Normalize(&c.facingNormalized, &c.facing);
    g_StageBg.SetupCamera();
  }
  int BatchQuads() { return static_cast<int>(M().m_pBatchWrite - M().m_pBatchFlush) / 6; }
};

TEST_F(Scenery, SpawnsAheadOfTheCameraAndDrifts) {
  struct Case {
    int type;
    float spin;
  };
  for (const Case& c : {Case{20, 0.0314159f}, Case{26, 0.0628319f}, Case{27, 0.0628319f}, Case{30, 0.0628319f},
                        Case{31, 0.0628319f}}) {
    SCOPED_TRACE(c.type);
    E().Initialize();
    CEffect* e = E().SpawnEffectWithVelocity(c.type, Vec(0, 0, 0), Vec(40, 0, 0), 1, 0x80FFFFFFu);
    EXPECT_EQ(e->drawMode, EFFECT_DRAW_STAGE);
    EXPECT_LE(std::fabs(e->anchor.x), 80.0f);
    EXPECT_LE(std::fabs(e->anchor.y), 100.0f);
    EXPECT_LT(e->anchor.z, -1300.0f);
    EXPECT_GE(e->sprite.m_vRotation.z, -kPi);
    EXPECT_LE(std::fabs(e->sprite.m_vRotation.x), c.spin / 2.0f);
    const Vec a0 = e->anchor;
    const float z0 = e->sprite.m_vRotation.z, spin = e->sprite.m_vRotation.x;
    Update();
    EXPECT_EQ(e->position, e->anchor);
    EXPECT_NE(e->anchor, a0);
    EXPECT_EQ(ListLength(EFFECT_LIST_STAGE), 1);
    EXPECT_FLOAT_EQ(e->sprite.m_vRotation.z, WrapAngle(z0, spin));
  }
}

// The scenery inits' draws in their order: the three offsets, the
// velocity's, the acceleration's, the z rotation, the spin, then the tint.
TEST_F(Scenery, EachSceneryInitTakesItsDrawsInItsOrder) {
  const float kTwoPi = 2.0f * kPi;
  const Vec base = g_StageBg.m_Camera.eye + g_StageBg.m_Camera.facing / 2.0f;  // (0, 0, -1500)
  const Vec spawn(40, 2, 3);
  for (int type : {20, 26, 27, 30, 31}) {
    SCOPED_TRACE(type);
    E().Initialize();
    const uint16_t start = g_Random.m_wState;
    randseq::Sequence seq(start);
    const int floats = type == 20 ? 10 : type == 26 || type == 27 ? 6 : 8;
    float r[10];
    for (int i = 0; i < floats; ++i) r[i] = seq.F();
    Vec offset(0, 0, 0), velocity(0, 0, 0), acceleration(0, 0, 0);
    switch (type) {
      case 20:
        offset = Vec(r[0] * 120.0f - 60.0f, r[1] * 200.0f - 100.0f, r[2] * 100.0f - 100.0f);
        velocity = Vec(r[3] * 0.06f - 0.03f + spawn.x, r[4] * 0.06f - 0.03f + spawn.y, r[5] * 0.1f + 0.03f + spawn.z);
        acceleration = Vec(r[6] * 0.0002f - 0.0001f, r[7] * 0.0002f - 0.0001f, 0.0f);
        break;
      case 26:
      case 27:
        offset = Vec(r[0] * 160.0f - 80.0f, r[1] * 160.0f - 80.0f, r[2] * 100.0f - 50.0f);
        velocity = Vec(-offset.y / spawn.x, offset.x / spawn.x, type == 26 ? r[3] * 0.1f + 0.09f : -(r[3] * 0.2f) - 0.06f);
        break;
      case 30:
        offset = Vec(r[0] * 160.0f - 80.0f, r[1] * 160.0f - 80.0f, r[2] * 100.0f - 100.0f);
        velocity = Vec(r[3] * 0.06f - 0.03f + spawn.x, r[4] * 0.06f - 0.03f + spawn.y, r[5] * 0.02f + 0.01f + spawn.z);
        break;
      case 31:
        offset = Vec(r[0] * 160.0f - 80.0f, r[1] * 160.0f - 80.0f, r[2] * 200.0f);
        velocity = Vec(r[3] * 0.06f - 0.03f + spawn.x, r[4] * 0.06f - 0.03f + spawn.y, -(r[5] * 0.1f) + spawn.z);
        acceleration = Vec(0, 0, -0.015f);
        break;
    }
    const float s = type == 20 ? 0.0314159f : 0.0628319f;
    const float zRotation = r[floats - 2] * kTwoPi - kPi;
    const float spin = r[floats - 1] * s - s / 2.0f;
    const bool tinted = type == 20 || type == 26;
    const uint32_t n = tinted ? seq.U32() % 100u : 0u;
    // The tint's draw decides the white sprite: a gauge one below the drawn
    // value keeps the colour, a gauge at it turns white.
    g_nQuendleMax = 100;
    g_nQuendle = static_cast<int32_t>(n) - 1;
    CEffect* e = E().SpawnEffectWithVelocity(type, Vec(0, 0, 0), spawn, 1, 0x80102030u);
    EXPECT_EQ(g_Random.m_wState, seq.State());
    EXPECT_NEAR(e->anchor.x, base.x + offset.x, 1e-3f);
    EXPECT_NEAR(e->anchor.y, base.y + offset.y, 1e-3f);
    EXPECT_NEAR(e->anchor.z, base.z + offset.z, 1e-3f);
    EXPECT_NEAR(e->velocity.x, velocity.x, 1e-5f);
    EXPECT_NEAR(e->velocity.y, velocity.y, 1e-5f);
    EXPECT_NEAR(e->velocity.z, velocity.z, 1e-6f);
    EXPECT_NEAR(e->acceleration.x, acceleration.x, 1e-8f);
    EXPECT_NEAR(e->acceleration.y, acceleration.y, 1e-8f);
    EXPECT_NEAR(e->acceleration.z, acceleration.z, 1e-8f);
    EXPECT_NEAR(e->sprite.m_vRotation.z, zRotation, 1e-5f);
    EXPECT_NEAR(e->sprite.m_vRotation.x, spin, 1e-7f);
    if (tinted) {
      EXPECT_NE(e->sprite.m_nSprite, 728) << "draw " << n;
      EXPECT_EQ(e->sprite.m_dwColor, 0x80102030u);
      E().Initialize();
      g_Random.m_wState = start;
      g_nQuendle = static_cast<int32_t>(n);
      CEffect* white = E().SpawnEffectWithVelocity(type, Vec(0, 0, 0), spawn, 1, 0x80102030u);
      EXPECT_EQ(white->sprite.m_nSprite, 728) << "draw " << n;
      EXPECT_EQ(white->sprite.m_dwColor, 0x80FFFFFFu);
    }
  }
}

TEST_F(Scenery, RisingParticlesTurnTwiceAsFast) {
  SprtScriptBuilder b;
  b.Op(O(SprtOpcode::Sprite), 0, {I(0)}).Op(O(SprtOpcode::AngularVel), 0, {F(0), F(0), F(0.1f)});
  b.Op(O(SprtOpcode::Stop), 0).Op(-1, 0);
  AnmEntryDesc e = ImageEntry(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu), {{0, 0, 0, 16, 16}, {216, 0, 0, 8, 8}},
                              {AnmScriptDesc{703 - 512, b.Bytes()}});
  Load(11, 512, e);
  CEffect* rising = E().SpawnEffectWithVelocity(31, Vec(0, 0, 0), Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  CEffect* plain = E().SpawnEffectWithVelocity(30, Vec(0, 0, 0), Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(rising->sprite.m_vAngularVelocity.z, 0.2f);
  EXPECT_FLOAT_EQ(plain->sprite.m_vAngularVelocity.z, 0.1f);
  EXPECT_EQ(rising->acceleration, Vec(0, 0, -0.015f));
}

TEST_F(Scenery, SwirlsWithAZeroDivisorStandStill) {
  for (int type : {26, 27}) {
    SCOPED_TRACE(type);
    E().Initialize();
    CEffect* e = E().SpawnEffect(type, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
    EXPECT_EQ(e->velocity.x, 0.0f);
    EXPECT_EQ(e->velocity.y, 0.0f);
    if (type == 26) {
      EXPECT_GE(e->velocity.z, 0.09f);
    } else {
      EXPECT_LE(e->velocity.z, -0.06f);
    }
    // With a divisor they circle: velocity (-y, x) / k of the offset.
    const uint16_t state = g_Random.m_wState;
    E().Initialize();
    CEffect* s = E().SpawnEffectWithVelocity(type, Vec(0, 0, 0), Vec(50, 0, 0), 1, 0xFFFFFFFFu);
    const Vec off = s->anchor - (g_StageBg.m_Camera.eye + g_StageBg.m_Camera.facing / 2.0f);
    EXPECT_FLOAT_EQ(s->velocity.x, -off.y / 50.0f);
    EXPECT_FLOAT_EQ(s->velocity.y, off.x / 50.0f);
    EXPECT_NE(g_Random.m_wState, state);
  }
}

TEST_F(Scenery, LeavingTheConeOrReachingZeroFrees) {
  CEffect* e = E().SpawnEffect(30, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  e->velocity = Vec(0, 0, 0);
  e->anchor = Vec(0, 0, -1500);
  Update();
  EXPECT_TRUE(e->active);
  e->anchor = Vec(400, 0, -1500);  // 38 degrees off the view direction
  Update();
  EXPECT_FALSE(e->active);
  // The cone reaches z 0 only far ahead: a camera nearer the ground.
  g_StageBg.m_Camera.eye = Vec(0, 0, -100);
  CEffect* f = E().SpawnEffect(30, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  f->velocity = Vec(0, 0, 0.5f);
  f->anchor = Vec(0, 0, -1.0f);
  Update();
  EXPECT_TRUE(f->active);
  Update();
  EXPECT_FALSE(f->active);
}

TEST_F(Scenery, TintByTheQuendleGauge) {
  // An empty gauge gives the white sprite only on a draw of 0; a full one always.
  g_nQuendleMax = 1000;
  int whiteEmpty = 0, whiteFull = 0;
  for (int i = 0; i < 200; ++i) {
    E().Initialize();
    g_nQuendle = 0;
    whiteEmpty += E().SpawnEffect(20, Vec(0, 0, 0), 1, 0x80102030u)->sprite.m_nSprite == 728;
    g_nQuendle = 1000;
    CEffect* e = E().SpawnEffect(20, Vec(0, 0, 0), 1, 0x80102030u);
    whiteFull += e->sprite.m_nSprite == 728;
    EXPECT_EQ(e->sprite.m_dwColor, 0x80FFFFFFu);
  }
  EXPECT_LT(whiteEmpty, 20);
  EXPECT_EQ(whiteFull, 200);
  // A zero maximum reads as an empty gauge.
  g_nQuendleMax = 0;
  E().Initialize();
  E().SpawnEffect(20, Vec(0, 0, 0), 1, 0x80102030u);
  // Types 27, 30 and 31 are always white and draw nothing for it.
  for (int type : {27, 30, 31}) {
    CEffect* w = E().SpawnEffectWithVelocity(type, Vec(0, 0, 0), Vec(1, 0, 0), 1, 0x40000000u);
    EXPECT_EQ(w->sprite.m_nSprite, 728);
    EXPECT_EQ(w->sprite.m_dwColor, 0x40FFFFFFu);
  }
}

TEST_F(Scenery, ShiftMovesOnlyTypes20And31) {
  CEffect* a = E().SpawnEffect(20, Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  CEffect* b = E().SpawnEffectWithVelocity(31, Vec(0, 0, 0), Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  CEffect* c = E().SpawnEffectWithVelocity(30, Vec(0, 0, 0), Vec(0, 0, 0), 1, 0xFFFFFFFFu);
  const Vec a0 = a->anchor, b0 = b->anchor, c0 = c->anchor;
  E().ShiftSceneryEffects(Vec(0, -1024, 0));
  EXPECT_EQ(a->anchor, a0 + Vec(0, -1024, 0));
  EXPECT_EQ(b->anchor, b0 + Vec(0, -1024, 0));
  EXPECT_EQ(c->anchor, c0);
}

TEST_F(Scenery, DensityAndColourMultipliers) {
  for (int i = 0; i < 4; ++i) {
    CEffect* e = E().SpawnEffectWithVelocity(30, Vec(0, 0, 0), Vec(0, 0, 0), 1, 0xFFFFFFFFu);
    e->velocity = Vec(0, 0, 0);
    e->anchor = Vec(static_cast<float>(i * 20), 0, -1500);
  }
  Update();
  ASSERT_EQ(ListLength(EFFECT_LIST_STAGE), 4);
  const int expect[3] = {0, 2, 4};
  for (int density = 0; density < 3; ++density) {
    SCOPED_TRACE(density);
    g_Supervisor.m_Config.sceneryDensity = static_cast<uint8_t>(density);
    M().ResetBatch();
    E().DrawSceneryEffects();
    EXPECT_EQ(BatchQuads(), expect[density]);
    if (density == 1) {
      // The second and fourth, at x 20 and 60: with up along -y, +x is to
      // the screen's left. Diagonal corners average to the centre.
      EXPECT_NEAR((M().m_aBatch[0].x + M().m_aBatch[5].x) / 2.0f, 320.0f - 20.0f * 240.0f / (500.0f * std::tan(kPi / 8.0f)), 0.05f);
      EXPECT_NEAR((M().m_aBatch[6].x + M().m_aBatch[11].x) / 2.0f, 320.0f - 60.0f * 240.0f / (500.0f * std::tan(kPi / 8.0f)), 0.05f);
    }
  }
  // Type 20's colour times the multipliers, clamped to 0-255, for the draw only.
  E().Initialize();
  CEffect* e = E().SpawnEffect(20, Vec(0, 0, 0), 1, 0x80402010u);
  e->sprite.m_dwColor = 0x80402010u;
  e->velocity = e->acceleration = Vec(0, 0, 0);
  e->anchor = Vec(0, 0, -1500);
  Update();
  E().m_afColorMul[0] = 2.0f;    // red
  E().m_afColorMul[1] = -1.0f;   // green
  E().m_afColorMul[2] = 100.0f;  // blue
  E().m_afColorMul[3] = 1.5f;    // alpha
  g_Supervisor.m_Config.sceneryDensity = 2;
  M().ResetBatch();
  E().DrawSceneryEffects();
  ASSERT_EQ(BatchQuads(), 1);
  EXPECT_EQ(M().m_aBatch[0].diffuse, 0xC08000FFu);
  EXPECT_EQ(e->sprite.m_dwColor, 0x80402010u);
}

TEST_F(Scenery, CameraAnchoredQuad) {
  CEffect* e = E().SpawnEffect(23, Vec(1, 2, 3), 1, 0xFFFFFFFFu);
  Update();
  EXPECT_EQ(e->anchor, Vec(0, 0, -1000));
  EXPECT_EQ(e->position, Vec(0, 0, 0));
  EXPECT_EQ(e->drawMode, EFFECT_DRAW_STAGE_QUAD);
  EXPECT_EQ(ListLength(EFFECT_LIST_STAGE), 1);
}

TEST_F(Effects, DrawListsAndPlayFieldOrigin) {
  CEffect* normal = E().SpawnEffect(0, Vec(100, 100, 0), 1, 0xFFFFFFFFu);
  CEffect* additive = E().SpawnEffect(1, Vec(10, 10, 0), 1, 0xFFFFFFFFu);
  additive->sprite.m_dwFlags |= SprtFlags::Additive;
  Update();
  EXPECT_EQ(E().m_aListHeads[EFFECT_LIST_NORMAL].link, normal);
  EXPECT_EQ(E().m_aListHeads[EFFECT_LIST_ADDITIVE].link, additive);
  M().ResetBatch();
  CEffectManager::OnDraw(&E());
  M().FlushBatch();
  // Drawn with the play field's origin added: 100 + 32 - 8 (half of 16).
  EXPECT_FLOAT_EQ(M().m_aBatch[0].x, 100.0f + 32.0f - 8.0f - 0.5f);
  EXPECT_FLOAT_EQ(M().m_aBatch[0].y, 100.0f + 16.0f - 8.0f - 0.5f);
  EXPECT_EQ(normal->sprite.m_vPos, Vec(132, 116, 0));
}

TEST_F(Effects, DrawListsHoldThisFramesEffectsInSlotOrder) {
  // Effects of every list, ending at different frames (and one freed by its
  // update), and reserved slots: after every update each list holds exactly
  // the live effects of its kind in slot order, ends in null, and its tail
  // is its last effect (or the head when empty).
  LoadScripts({{683, 2}, {684, 4}, {700, 3}, {772, 5}, {701, 6}});
  g_PlayerPos = Vec(50, 60, 0);
  for (int i = 0; i < 3; ++i) {
    E().SpawnEffect(0, Vec(10.0f * i, 0, 0), 1, 0xFFFFFFFFu);                               // normal, 2 frames
    E().SpawnEffect(1, Vec(0, 10.0f * i, 0), 1, 0xFFFFFFFFu)->sprite.m_dwFlags |= SprtFlags::Additive;  // 4
    E().SpawnEffect(13, Vec(0, 0, 0), 1, 0xFFFFFFFFu)->direction = Vec(0, 0, 1);            // 3D, 3 frames
    E().SpawnEffect(23, Vec(0, 0, 0), 1, 0xFFFFFFFFu);                                      // stage, 5 frames
    E().SpawnEffect(19, Vec(5, 5, 0), 1, 0xFFFFFFFFu);                                      // normal, 6 frames
  }
  E().SpawnEffectInSlot(24, Vec(0, 0, 0), EFFECT_SLOT_PLAYER_MARK, 0xFFFFFFFFu);
  E().SpawnEffectInSlot(25, Vec(0, 0, 0), EFFECT_SLOT_BOMB_RING, 0xFFFFFFFFu)->sprite.m_dwFlags |= SprtFlags::Additive;
  auto listOf = [](const CEffect& e) {
    if (e.drawMode == EFFECT_DRAW_STAGE || e.drawMode == EFFECT_DRAW_STAGE_QUAD) return EFFECT_LIST_STAGE;
    if (e.drawMode == EFFECT_DRAW_PLAY_FIELD)
      return (e.sprite.m_dwFlags & SprtFlags::Additive) ? EFFECT_LIST_ADDITIVE : EFFECT_LIST_NORMAL;
    return EFFECT_LIST_3D;
  };
  int lengths[EFFECT_DRAW_LISTS] = {};
  for (int frame = 0; frame < 8; ++frame) {
    SCOPED_TRACE(frame);
    // The mark follows the player until its script is taken away.
    if (frame == 2) E().m_aEffects[EFFECT_RING_SLOTS + EFFECT_SLOT_PLAYER_MARK].sprite.m_pScript = nullptr;
    Update();
    std::vector<const CEffect*> want[EFFECT_DRAW_LISTS];
    for (int i = 0; i < EFFECT_SPARE_SLOT; ++i)
      if (E().m_aEffects[i].active) want[listOf(E().m_aEffects[i])].push_back(&E().m_aEffects[i]);
    for (int l = 0; l < EFFECT_DRAW_LISTS; ++l) {
      SCOPED_TRACE(l);
      std::vector<const CEffect*> got;
      for (CEffect* e = E().m_aListHeads[l].link; e && got.size() <= EFFECT_SLOT_COUNT; e = e->link) got.push_back(e);
      EXPECT_EQ(got, want[l]);
      EXPECT_EQ(E().m_apListTails[l], want[l].empty() ? &E().m_aListHeads[l] : want[l].back());
      lengths[l] += static_cast<int>(got.size());
    }
  }
  // Every list had effects in some frames, and the lists emptied as the
  // scripts ended.
  for (int l = 0; l < EFFECT_DRAW_LISTS; ++l) EXPECT_GT(lengths[l], 0) << l;
  EXPECT_EQ(ListLength(EFFECT_LIST_3D), 0);
  EXPECT_EQ(ListLength(EFFECT_LIST_STAGE), 0);
}

TEST_F(Effects, PlayFieldEffectsDrawAsDrawRotatedDoes) {
  // Unturned and turned effects, normal and additive: the effect draw gives
  // the very vertices DrawRotated gives for the same sprite.
  auto Quads = [this] { return static_cast<int>(M().m_pBatchWrite - M().m_pBatchFlush) / 6; };
  for (float angle : {0.0f, 0.5f, -2.0f}) {
    for (bool additive : {false, true}) {
      SCOPED_TRACE(angle);
      SCOPED_TRACE(additive);
      E().Initialize();
      CEffect* e = E().SpawnEffect(0, Vec(100.25f, 80.6f, 0), 1, 0xFFFFFFFFu);
      e->sprite.m_vRotation.z = angle;
      if (additive) e->sprite.m_dwFlags |= SprtFlags::Additive;
      Update();
      M().ResetBatch();
      CEffectManager::OnDraw(&E());
      ASSERT_EQ(Quads(), 1);
      BatchVertex drawn[6];
      std::memcpy(drawn, M().m_aBatch, sizeof drawn);
      SprtInf copy = e->sprite;
      M().ResetBatch();
      ASSERT_EQ(M().DrawRotated(&copy), 0);
      ASSERT_EQ(Quads(), 1);
      EXPECT_EQ(std::memcmp(drawn, M().m_aBatch, sizeof drawn), 0);
      // A turned quad's top edge is not level.
      EXPECT_EQ(drawn[0].y == drawn[1].y, angle == 0.0f);
    }
  }
}

TEST_F(Effects, StageEffectFilesAndRegistration) {
  struct Case {
    int stage;
    int count;
    std::vector<std::pair<int, std::string>> files;  // slot, name
  };
  const Case cases[] = {
      {0, 1, {{17, "data/eff01.anm"}}},
      {1, 1, {{17, "data/eff01.anm"}}},
      {3, 1, {{17, "data/eff03.anm"}}},
      {4, 2, {{17, "data/eff04.anm"}, {18, "data/eff04b.anm"}}},
      {6, 2, {{17, "data/eff05.anm"}, {19, "data/eff06.anm"}}},
      {7, 1, {{17, "data/eff02.anm"}, {18, "data/eff07.anm"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    std::map<std::string, Bytes> files;
    for (const auto& f : c.files) files[f.second] = WriteAnmFile({WhiteEntry({ShowScript(0, 0)})});
    ASSERT_TRUE(m_F.m_Env.OpenArchive(files));
    g_nTestStage = c.stage;
    g_StageBg.m_nSpellBgCount = 9;
    g_StageBg.m_nSpellBgScriptOffset = 3;
    for (int s = 17; s <= 20; ++s) M().ReleaseAnm(s);
    EXPECT_EQ(CEffectManager::OnAdded(&E()), 0);
    EXPECT_EQ(g_StageBg.m_nSpellBgCount, c.count);
    EXPECT_EQ(g_StageBg.m_nSpellBgScriptOffset, 0);
    for (const auto& f : c.files) EXPECT_NE(M().m_aAnmSlots[f.first].m_pHeader, nullptr) << f.first;
    EXPECT_EQ(E().m_afColorMul[0], 0.0f);
    CEffectManager::OnDeleted(&E());
    for (int s = 17; s <= 20; ++s) EXPECT_EQ(M().m_aAnmSlots[s].m_pHeader, nullptr);
    // Without its files the registration fails.
    ASSERT_TRUE(m_F.m_Env.OpenArchive({{"data/other.anm", Bytes(4)}}));
    EXPECT_EQ(CEffectManager::OnAdded(&E()), -1);
  }
  // Stage numbers outside the table load nothing and keep the count.
  g_nTestStage = 12;
  g_StageBg.m_nSpellBgCount = 5;
  EXPECT_EQ(CEffectManager::OnAdded(&E()), 0);
  EXPECT_EQ(g_StageBg.m_nSpellBgCount, 5);
  // The chain nodes: calc 11 and draw 9, gone after the cut.
  g_nTestStage = 1;
  ASSERT_TRUE(m_F.m_Env.OpenArchive({{"data/eff01.anm", WriteAnmFile({WhiteEntry({ShowScript(0, 0)})})}}));
  EXPECT_EQ(CEffectManager::RegisterChain(), 0);
  EXPECT_TRUE(g_FrameChain.Contains(&E().m_UpdateNode));
  EXPECT_TRUE(g_FrameChain.Contains(&E().m_DrawNode));
  EXPECT_EQ(E().m_UpdateNode.priority, EFFECT_UPDATE_PRIORITY);
  EXPECT_EQ(E().m_DrawNode.priority, EFFECT_DRAW_PRIORITY);
  CEffectManager::CutChain();
  EXPECT_FALSE(g_FrameChain.Contains(&E().m_UpdateNode));
  EXPECT_FALSE(g_FrameChain.Contains(&E().m_DrawNode));
  EXPECT_EQ(M().m_aAnmSlots[17].m_pHeader, nullptr);
}

}  // namespace
