// The enemy bullets: the types taken from the sample sprite file, every aim
// mode's angles, speeds and random draws, the pool with its sentinel, the
// visit order and the size lists, flashes, ex-motions over frames, the
// off-screen rule, graze and hits against a fixture player, cancels with the
// no-spawn window, and the refusal of patterns no sprite can show.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bullets/bullet_manager.h"
#include "core/angle.h"
#include "tests/bullets/bullet_fixture.h"

namespace {

using namespace bullet_test;

class Bullets : public BulletFixture {};

// Generator steps one NextFloat01 takes.
uint32_t FloatSteps() {
  // Counts on a throwaway generator rather than g_Random, so measuring leaves the shared
  // generator's state and call count untouched; the count starts at 0, so after one NextFloat01 it
  // equals the steps a single float costs.
  CRandom r;
  r.m_wState = 1;
  r.m_dwCallCount = 0;
  r.NextFloat01();
  return r.m_dwCallCount;
}

// Covers types 0-10 only; the rows give the expected square hit box and the draw list each type
// lands in.
TEST_F(Bullets, TypesTakeTheirHitBoxAndDrawListFromTheMainSprite) {
  // box goes into both hitSize entries, so every box checked here is square; list is the index
  // into m_apDrawList.
  struct Row {
    int type;
    float box;
    int list;
  };
  // Sample heights: type 0 8 px; 1-6 16 px (514, 516-518 the small box);
  // 7-9 32 px; 10 64 px.
  const Row rows[] = {{0, 4, 5}, {1, 6, 3}, {2, 4, 4}, {3, 6, 3}, {4, 4, 4}, {5, 4, 4},
                      {6, 4, 4}, {7, 10, 2}, {8, 5, 1}, {9, 8, 2}, {10, 24, 0}};
  for (const Row& r : rows) {
    const BulletType& t = g_BulletManager.m_aTypes[r.type];
    EXPECT_EQ(t.hitSize[0], r.box) << "type " << r.type;
    EXPECT_EQ(t.hitSize[1], r.box) << "type " << r.type;
    EXPECT_EQ(t.drawList, r.list) << "type " << r.type;
    // A freshly set-up type shows colour 0: its current sprite equals the base sprite that colours
    // are added to.
    EXPECT_EQ(t.sprMain.m_nBaseSprite, t.sprMain.m_nSprite);
    EXPECT_NE(t.sprMain.m_dwFlags & SprtFlags::NoZWrite, 0u);
    EXPECT_NE(t.sprCancel.m_dwFlags & SprtFlags::NoZWrite, 0u);
  }
  // Setting up the types leaves the slot past the pool carrying its marker state, which the slot
  // search relies on to wrap.
  EXPECT_EQ(g_BulletManager.m_aBullets[BULLET_SENTINEL].m_wState, BULLET_SENTINEL_STATE);
  // Item type 6 is what CancelAllBullets(1) drops later in this file.
  EXPECT_EQ(g_BulletManager.m_nCancelItemType, 6);
}

// One pattern per aim mode, 0-9; the test recomputes each bullet's angle and speed from these
// inputs instead of storing numbers.
struct AimCase {
  const char* name;
  int mode, ways, layers;
  float angle1, angle2, speed1, speed2;
  uint32_t draws;  // generator calls per bullet
};

TEST_F(Bullets, EveryAimModePlacesItsAnglesSpeedsAndDraws) {
  const Vec pos(192.0f, 100.0f, 0.0f);
  PlacePlayer(292.0f, 200.0f);  // the aim is pi/4
  // dy = 200 - 100 and dx = 292 - 192 are both 100, so aim = atan2(100, 100) = pi/4 ≈ 0.785.
  const float aim = std::atan2(100.0f, 100.0f);
  const AimCase cases[] = {
      {"aimed fan of 3", 0, 3, 1, 0.0f, 0.2f, 3.0f, 3.0f, 0},
      {"aimed fan of 2", 0, 2, 1, 0.5f, 0.2f, 3.0f, 3.0f, 0},
      {"fixed fan", 1, 3, 2, 1.0f, 0.2f, 4.0f, 2.0f, 0},
      {"aimed ring", 2, 4, 2, 0.3f, 0.1f, 4.0f, 2.0f, 0},
      {"fixed ring", 3, 5, 1, 0.3f, 0.0f, 2.0f, 2.0f, 0},
      {"aimed offset ring", 4, 4, 1, 0.0f, 0.0f, 2.0f, 2.0f, 0},
      {"fixed offset ring", 5, 6, 1, 0.2f, 0.0f, 2.0f, 2.0f, 0},
      {"random angle", 6, 3, 2, 1.0f, -1.0f, 4.0f, 2.0f, 1},
      {"random speed ring", 7, 4, 1, 0.0f, 0.0f, 5.0f, 1.0f, 1},
      {"random", 8, 3, 1, 2.0f, 1.0f, 5.0f, 1.0f, 2},
      {"unknown mode", 9, 2, 1, 1.0f, 0.5f, 3.0f, 3.0f, 0},
  };
  for (const AimCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset and InitTypes before every case, because the loop below reads the bullets from slot 0
    // on, as layer * ways + way.
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    // The copy replays the spawn's NextFloat01 calls in the same order as the spawn makes them, so
    // the random modes get their expected values; at the end its call count must equal the real
    // generator's.
    CRandom shadow = g_Random;
    BulletSpawnInfo info = Pattern(1, 0, pos, c.ways, c.layers, c.mode, c.angle1, c.angle2, c.speed1, c.speed2);
    const uint32_t before = g_Random.m_dwCallCount;
    g_BulletManager.SpawnBulletPattern(info);
    // Expected draw count; for 'random' (2 draws, 3 ways, 1 layer) that is 2 * FloatSteps() * 3,
    // and 0 for every non-random mode.
    EXPECT_EQ(g_Random.m_dwCallCount - before, c.draws * FloatSteps() * static_cast<uint32_t>(c.ways * c.layers));
    int slot = 0;
    for (int i = 0; i < c.layers; ++i)
      for (int j = 0; j < c.ways; ++j, ++slot) {
        const CBullet& b = g_BulletManager.m_aBullets[slot];
        // Layers step linearly from speed1 toward speed2 without reaching it: 2 layers at 4 and 2
        // give layer 0 speed 4 and layer 1 speed 4 - 2 * 1 / 2 = 3. A single layer always flies at
        // speed1.
        float speed = c.layers >= 2 ? c.speed1 - (c.speed1 - c.speed2) * i / c.layers : c.speed1;
        // Ring spacing is a full turn split by ways; 4 ways give steps of pi/2.
        const float step = j * 6.28318530717958647692f / c.ways;
        float theta = 0.0f;
        // Odd ways put way 0 on the centre line and pair the rest at 1, 1, 2, 2 steps of angle2;
        // even ways start half a step out. With angle2 0.2, 3 ways give 0, 0.2, 0.2 and 2 ways
        // give 0.1, 0.1.
        float fan = c.ways % 2 ? c.angle2 * ((j + 1) / 2) : c.angle2 * (j / 2) + c.angle2 / 2.0f;
        // Odd-numbered ways take the negative side, so 3 ways become 0, -0.2, +0.2 and 2 ways
        // +0.1, -0.1.
        if (j % 2) fan = -fan;
        switch (c.mode) {
          case 0: theta = fan + aim + c.angle1; break;
          case 1: theta = fan + c.angle1; break;
          // The aimed ring also twists each layer by angle2, here 0.1 per layer.
          case 2: theta = aim + step + i * c.angle2 + c.angle1; break;
          case 3: theta = step + i * c.angle2 + c.angle1; break;
          // The offset rings turn by half a ring step, pi / ways, so with the aimed one no bullet
          // flies straight at the player.
          case 4: theta = aim + kPi / c.ways + step + c.angle1; break;
          case 5: theta = kPi / c.ways + step + c.angle1; break;
          // One draw, scaled to the span from angle2 up to angle1.
          case 6: theta = shadow.NextFloat01() * (c.angle1 - c.angle2) + c.angle2; break;
          case 7:
            theta = step + i * c.angle2 + c.angle1;
            speed = shadow.NextFloat01() * (c.speed1 - c.speed2) + c.speed2;
            break;
          // Two draws a bullet, angle first and speed second; the shadow must draw in this order
          // to match.
          case 8:
            theta = shadow.NextFloat01() * (c.angle1 - c.angle2) + c.angle2;
            speed = shadow.NextFloat01() * (c.speed1 - c.speed2) + c.speed2;
            break;
          // Mode 9 is unknown: angle 0 and no draws.
          default: theta = 0.0f; break;
        }
        EXPECT_EQ(b.m_wState, BULLET_ACTIVE);
        // Expected angles can pass a half turn (aim plus ring step), so they are wrapped before
        // comparison.
        EXPECT_NEAR(b.m_fAngle, WrapAngle(theta, 0.0f), 1e-5f) << "way " << j << " layer " << i;
        EXPECT_FLOAT_EQ(b.m_fSpeed, speed);
        EXPECT_NEAR(b.m_vVelocity.x, std::cos(theta) * speed, 1e-5f);
        EXPECT_NEAR(b.m_vVelocity.y, std::sin(theta) * speed, 1e-5f);
        // Whatever the pattern's z, the bullet is placed at z 0.1.
        EXPECT_EQ(b.m_vPos, Vec(pos.x, pos.y, 0.1f));
      }
    EXPECT_EQ(Live(), c.ways * c.layers);
    // Equal counts show the spawn made exactly as many draws as the replay.
    EXPECT_EQ(g_Random.m_dwCallCount, shadow.m_dwCallCount);
  }
}

// The aim modes' angles and speeds as numbers: spawned at (192, 100) with
// the player at (292, 200), so the aim is pi/4; the random modes from the
// generator state 0x1234, whose first floats are 0.4795550, 0.5529305,
// 0.6603913, 0.1904606 (each from two 16-bit steps). Angles in [-pi, pi],
// ways in order j = 0, 1, ... within each layer.
TEST_F(Bullets, TheAimModesGiveTheseAnglesAndSpeeds) {
  // speeds holds one value per bullet or one per layer; the loop tells them apart by length.
  struct Case {
    const char* name;
    int mode, ways, layers;
    float angle1, angle2, speed1, speed2;
    std::vector<float> angles, speeds;  // speeds per bullet, or one per layer
  };
  const Case cases[] = {
      {"aimed fan of 3", 0, 3, 1, 0.0f, 0.2f, 3, 3, {0.7853982f, 0.5853982f, 0.9853982f}, {3}},
      {"aimed fan of 2", 0, 2, 1, 0.5f, 0.2f, 3, 3, {1.3853982f, 1.1853982f}, {3}},
      {"fixed fan, two layers", 1, 3, 2, 1.0f, 0.2f, 4, 2, {1.0f, 0.8f, 1.2f, 1.0f, 0.8f, 1.2f}, {4, 3}},
      {"aimed ring, two layers", 2, 4, 2, 0.3f, 0.1f, 4, 2,
       {1.0853982f, 2.6561945f, -2.0561945f, -0.4853982f, 1.1853982f, 2.7561945f, -1.9561945f, -0.3853982f}, {4, 3}},
      {"fixed ring of 5", 3, 5, 1, 0.3f, 0.0f, 2, 2, {0.3f, 1.5566371f, 2.8132741f, -2.2132741f, -0.9566371f}, {2}},
      {"aimed offset ring of 4", 4, 4, 1, 0.1f, 0.0f, 2, 2, {1.6707963f, -3.0415926f, -1.4707963f, 0.1f}, {2}},
      {"fixed offset ring of 6", 5, 6, 1, 0.2f, 0.0f, 2, 2,
       {0.7235988f, 1.7707963f, 2.8179939f, -2.4179939f, -1.3707963f, -0.3235988f}, {2}},
      {"random angle", 6, 3, 1, 1.0f, -1.0f, 2, 2, {-0.0408890f, 0.1058610f, 0.3207826f}, {2}},
      {"random speed ring", 7, 4, 1, 0.0f, 0.0f, 5, 1, {0.0f, 1.5707963f, 3.1415927f, -1.5707963f},
       {2.9182200f, 3.2117220f, 3.6415652f, 1.7618424f}},
      {"random", 8, 2, 1, 2.0f, 1.0f, 5, 1, {1.4795550f, 1.6603913f}, {3.2117220f, 1.7618424f}},
      {"unknown mode", 9, 2, 1, 1.0f, 0.5f, 3, 3, {0.0f, 0.0f}, {3}},
  };
  // Placed once: the per-case resets touch only the bullet manager and the generator state.
  PlacePlayer(292.0f, 200.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    // A fixed state makes the random modes repeatable; e.g. mode 6 with angles 1 and -1 gives
    // 0.4795550 * 2 - 1 = -0.0408890, and mode 8's first speed is 0.5529305 * (5 - 1) + 1 =
    // 3.2117220.
    g_Random.m_wState = 0x1234;
    BulletSpawnInfo info =
        Pattern(1, 0, Vec(192.0f, 100.0f, 0.0f), c.ways, c.layers, c.mode, c.angle1, c.angle2, c.speed1, c.speed2);
    g_BulletManager.SpawnBulletPattern(info);
    ASSERT_EQ(Live(), c.ways * c.layers);
    for (int k = 0; k < c.ways * c.layers; ++k) {
      const CBullet& b = g_BulletManager.m_aBullets[k];
      // 'fixed fan, two layers' lists 2 speeds for 6 bullets, so bullet k reads speeds[k / 3]: 4
      // for the first three, 3 for the rest.
      const float speed = c.speeds.size() == static_cast<size_t>(c.ways * c.layers) ? c.speeds[k] : c.speeds[k / c.ways];
      const float angle = c.angles[k];
      // A half turn may come out as either end of the range.
      const bool half = std::fabs(angle) > 3.1415f;
      // Comparing absolute values accepts both pi and -pi.
      EXPECT_NEAR(half ? std::fabs(b.m_fAngle) : b.m_fAngle, angle, 1e-5f) << k;
      EXPECT_NEAR(b.m_fSpeed, speed, 1e-5f) << k;
    }
  }
}

TEST_F(Bullets, FansStraddleOrCentreAndTheOffsetRingMissesThePlayer) {
  PlacePlayer(192.0f, 300.0f);  // straight down from the spawn: aim pi/2
  BulletSpawnInfo fan3 = Pattern(1, 0, Vec(192, 100, 0), 3, 1, AIM_FAN_AT_PLAYER, 0.0f, 0.2f, 2.0f, 2.0f);
  g_BulletManager.SpawnBulletPattern(fan3);
  // The three-way fan puts the centre bullet first, then the minus side, then the plus side.
  EXPECT_NEAR(g_BulletManager.m_aBullets[0].m_fAngle, kPi / 2, 1e-6f);
  EXPECT_NEAR(g_BulletManager.m_aBullets[1].m_fAngle, kPi / 2 - 0.2f, 1e-6f);
  EXPECT_NEAR(g_BulletManager.m_aBullets[2].m_fAngle, kPi / 2 + 0.2f, 1e-6f);
  BulletSpawnInfo fan2 = Pattern(1, 0, Vec(192, 100, 0), 2, 1, AIM_FAN_AT_PLAYER, 0.0f, 0.2f, 2.0f, 2.0f);
  g_BulletManager.SpawnBulletPattern(fan2);
  // No reset between patterns, so the two-way fan takes slots 3 and 4: plus half a step first,
  // then minus.
  EXPECT_NEAR(g_BulletManager.m_aBullets[3].m_fAngle, kPi / 2 + 0.1f, 1e-6f);
  EXPECT_NEAR(g_BulletManager.m_aBullets[4].m_fAngle, kPi / 2 - 0.1f, 1e-6f);
  BulletSpawnInfo ring = Pattern(1, 0, Vec(192, 100, 0), 4, 1, AIM_OFFSET_RING_AT_PLAYER, 0.0f, 0.0f, 2.0f, 2.0f);
  g_BulletManager.SpawnBulletPattern(ring);
  // With 4 ways the offset ring lies at pi/4 + k * pi/2 from the aim, so each offset reduced
  // modulo pi/2 must leave pi/4.
  for (int s = 5; s < 9; ++s) {
    const float off = std::fabs(WrapAngle(g_BulletManager.m_aBullets[s].m_fAngle, -kPi / 2));
    EXPECT_NEAR(std::fmod(off, kPi / 2), kPi / 4, 1e-5f) << "slot " << s;
  }
  // Two layers from 4 toward 2: 4 and 3.
  BulletSpawnInfo layered = Pattern(1, 0, Vec(192, 100, 0), 1, 2, AIM_FAN, 0.0f, 0.0f, 4.0f, 2.0f);
  g_BulletManager.SpawnBulletPattern(layered);
  EXPECT_FLOAT_EQ(g_BulletManager.m_aBullets[9].m_fSpeed, 4.0f);
  EXPECT_FLOAT_EQ(g_BulletManager.m_aBullets[10].m_fSpeed, 3.0f);
}

TEST_F(Bullets, SoundPlaysOncePerPatternEvenWithNoBulletsButNotWhenRefusedWhole) {
  // Zero ways across 3 layers makes no bullet, yet the sound still plays once.
  BulletSpawnInfo none = Pattern(1, 0, Vec(100, 100, 0), 0, 3, AIM_RING, 0, 0, 2, 2, BULLET_FLAG_SOUND);
  none.sound = 7;
  g_BulletManager.SpawnBulletPattern(none);
  EXPECT_EQ(Live(), 0);
  EXPECT_TRUE(SoundQueued(7));
  ClearSounds();
  // Only the counter is raised and no slot is marked, so the whole refusal comes from the live
  // count alone, and the sound goes with it.
  g_BulletManager.m_nLiveBullets = 1024;
  BulletSpawnInfo ring = Pattern(1, 0, Vec(100, 100, 0), 8, 1, AIM_RING, 0, 0, 2, 2, BULLET_FLAG_SOUND);
  ring.sound = 7;
  g_BulletManager.SpawnBulletPattern(ring);
  EXPECT_EQ(Live(), 0);
  EXPECT_FALSE(SoundQueued(7));
}

TEST_F(Bullets, AFullPoolKeepsThePlacedBulletsAndTheSearchWrapsAtTheSentinel) {
  // Fill all but three slots (1021-1023 free), the search starting at 1022.
  for (int i = 0; i < 1021; ++i) g_BulletManager.m_aBullets[i].m_wState = BULLET_ACTIVE;
  // The search starts at 1022, so it has to run past 1023 and wrap to reach 1021.
  g_BulletManager.m_pNextSlot = &g_BulletManager.m_aBullets[1022];
  BulletSpawnInfo ring = Pattern(1, 0, Vec(100, 100, 0), 5, 1, AIM_RING, 0, 0, 2, 2, BULLET_FLAG_SOUND);
  ring.sound = 9;
  g_BulletManager.SpawnBulletPattern(ring);
  // 1021 taken slots plus ways 0-2 make 1024; ways 3 and 4 find no slot, yet the placed three
  // stay.
  EXPECT_EQ(Live(), 1024);
  EXPECT_EQ(g_BulletManager.m_aBullets[1022].m_fAngle, 0.0f);  // way 0 took 1022
  // A fixed ring of 5 puts way 1 at 2pi/5.
  EXPECT_NEAR(g_BulletManager.m_aBullets[1023].m_fAngle, 6.28318530717958647692f / 5, 1e-6f);
  EXPECT_EQ(g_BulletManager.m_aBullets[BULLET_SENTINEL].m_wState, BULLET_SENTINEL_STATE);
  EXPECT_TRUE(SoundQueued(9));
  // After slot 1023 the search goes on at slot 0, never at the sentinel,
  // and finds 1021 for way 2; way 3 finds no slot.
  EXPECT_NEAR(g_BulletManager.m_aBullets[1021].m_fAngle, 2 * 6.28318530717958647692f / 5, 1e-6f);
  // After the failed searches the next-slot pointer stands at 1022 again.
  EXPECT_EQ(g_BulletManager.m_pNextSlot, &g_BulletManager.m_aBullets[1022]);
  BulletSpawnInfo one = Pattern(1, 0, Vec(100, 100, 0), 1, 1, AIM_RING, 0, 0, 2, 2);
  // With every slot 0-1023 taken, SpawnSingleBullet returns 1.
  EXPECT_EQ(g_BulletManager.SpawnSingleBullet(one, 0, 0, 0.0f), 1);
}

TEST_F(Bullets, UpdateVisitsZeroThenDownwardsSoListsDrawInSlotOrderLargestFirst) {
  const int slots[] = {0, 1, 2, 1023};
  for (int s : slots) {
    // Setting the next slot by hand makes each bullet land in the chosen slot.
    g_BulletManager.m_pNextSlot = &g_BulletManager.m_aBullets[s];
    // Slot 2 gets type 10, which goes to list 0; the others are type 1, list 3.
    One(Vec(100.0f + s / 10.0f, 100, 0), 0.0f, 0.0f, 0, s == 2 ? 10 : 1);
  }
  Update();
  EXPECT_EQ(g_BulletManager.m_nLiveBullets, 4);
  std::vector<int> order;
  // Update visits 0, then 1023, 2, 1, pushing each bullet at its list's head, so list 3 reads back
  // in reverse visit order: 1, 1023, 0.
  for (CBullet* b = g_BulletManager.m_apDrawList[3]; b; b = b->m_pNextInList)
    order.push_back(static_cast<int>(b - g_BulletManager.m_aBullets));
  EXPECT_EQ(order, (std::vector<int>{1, 1023, 0}));
  ASSERT_NE(g_BulletManager.m_apDrawList[0], nullptr);
  // The type-10 bullet is the only one in list 0.
  EXPECT_EQ(g_BulletManager.m_apDrawList[0] - g_BulletManager.m_aBullets, 2);
  // Drawing submits the large list first.
  const uint32_t before = m_Env.m_pDevice->Counters().primitives;
  g_BulletManager.Draw();
  g_pSprtCtrlInf->FlushBatch();
  // Four bullets at two triangles each make 8.
  EXPECT_EQ(m_Env.m_pDevice->Counters().primitives - before, 8u);  // two triangles a bullet
}

TEST_F(Bullets, AFlashStartsFourStepsBackAndMovesSlowerUntilItsScriptEnds) {
  struct Case {
    uint32_t flag;
    int state;
    float divisor;
  };
  // With both large and medium flags set, medium wins: same state and divisor as medium alone.
  const Case cases[] = {{BULLET_FLAG_FLASH_SMALL, BULLET_FLASH_SMALL, 2.0f},
                        {BULLET_FLAG_FLASH_MEDIUM, BULLET_FLASH_MEDIUM, 2.5f},
                        {BULLET_FLAG_FLASH_LARGE | BULLET_FLAG_FLASH_MEDIUM, BULLET_FLASH_MEDIUM, 2.5f},
                        {BULLET_FLAG_FLASH_LARGE, BULLET_FLASH_LARGE, 3.0f}};
  for (const Case& c : cases) {
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    CBullet* b = One(Vec(100, 100, 0), 0.0f, 3.0f, c.flag);
    EXPECT_EQ(b->m_wState, c.state);
    // The spawn puts the bullet four steps back along its flight: 4 * speed 3 = 12 px.
    EXPECT_FLOAT_EQ(b->m_vPos.x, 100.0f - 12.0f);
    Update();
    // A flash frame moves speed / divisor; the small flash gives 3 / 2 = 1.5 px.
    EXPECT_FLOAT_EQ(b->m_vPos.x, 100.0f - 12.0f + 3.0f / c.divisor);
    EXPECT_EQ(b->m_tmActive.current, 0);  // held while the flash plays
    int frames = 1;
    while (b->m_wState == c.state && frames < 100) Update(), ++frames;
    EXPECT_EQ(b->m_wState, BULLET_ACTIVE);
    EXPECT_LT(frames, 100);
  }
}

TEST_F(Bullets, SpeedBurstAccelerationAndCurveOverFrames) {
  BulletSpawnInfo info = Pattern(1, 0, Vec(192, 100, 0), 1, 1, AIM_FAN, 0.0f, 0.0f, 2.0f, 2.0f);
  // Entry 0 in chain 0 starts at the spawn.
  info.SetExMotion(0, 0, EX_SPEED_BURST);
  g_BulletManager.SpawnBulletPattern(info);
  CBullet* burst = &g_BulletManager.m_aBullets[0];
  Update();  // t = 0: 5 faster
  // The burst adds 5 and falls back linearly over 16 frames: 7, then 4.5 at t = 8, then 2 at t =
  // 16.
  EXPECT_FLOAT_EQ(burst->m_vVelocity.x, 7.0f);
  Update(8);  // t = 8: half of the extra
  EXPECT_FLOAT_EQ(burst->m_vVelocity.x, 4.5f);
  Update(8);  // t = 16: the nominal speed
  EXPECT_FLOAT_EQ(burst->m_vVelocity.x, 2.0f);
  Update();
  // One update past the end clears the running bit.
  EXPECT_EQ(burst->m_wRunningMotions, 0);

  BulletSpawnInfo accel = Pattern(1, 0, Vec(100, 200, 0), 1, 1, AIM_FAN, 0.0f, 0.0f, 1.0f, 1.0f);
  // 10 frames of 0.1 a frame toward pi/2; the velocity gains y 10 * 0.1 = 1 while x stays 1, so
  // the flight angle becomes pi/4.
  accel.SetAccelExMotion(0, 0, 10, 0.1f, kPi / 2);
  g_BulletManager.SpawnBulletPattern(accel);
  CBullet* a = &g_BulletManager.m_aBullets[1];
  Update(10);
  EXPECT_NEAR(a->m_vVelocity.y, 1.0f, 1e-5f);
  EXPECT_NEAR(a->m_fAngle, kPi / 4, 1e-5f);
  EXPECT_FLOAT_EQ(a->m_fSpeed, 1.0f);  // the nominal speed stays
  Update();
  EXPECT_EQ(a->m_wRunningMotions, 0);
  // Once the motion ends, the velocity it built up stays.
  EXPECT_NEAR(a->m_vVelocity.y, 1.0f, 1e-5f);

  BulletSpawnInfo curve = Pattern(1, 0, Vec(150, 200, 0), 1, 1, AIM_FAN, 0.0f, 0.0f, 1.0f, 1.0f);
  g_BulletManager.SpawnBulletPattern(curve);
  CBullet* c = &g_BulletManager.m_aBullets[2];
  // Set on the bullet after spawning: 5 frames adding 0.1 to the angle and 0.2 to the speed, so
  // 0.5 and 1 + 5 * 0.2 = 2; the sixth update ends it.
  c->SetCurveExMotion(0, 0, 5, 0.1f, 0.2f);
  Update(6);
  EXPECT_NEAR(c->m_fAngle, 0.5f, 1e-5f);
  EXPECT_NEAR(c->m_fSpeed, 2.0f, 1e-5f);
  EXPECT_EQ(c->m_wRunningMotions & EX_CURVE, 0);
}

TEST_F(Bullets, TurnsSlowTurnAndGoOnAndChainedEntriesWaitOrStartAtOnce) {
  BulletSpawnInfo info = Pattern(1, 0, Vec(192, 200, 0), 1, 1, AIM_FAN, 0.0f, 0.0f, 3.0f, 3.0f);
  // a is the turn, b the speed after it, c the frames between turns, d the number of turns.
  BulletExMotion* t = info.SetExMotion(0, 0, EX_TURN_BY);
  t->a = kPi / 2;
  t->b = 1.5f;
  t->c = 10;
  t->d = 2;
  info.exSound = 12;
  g_BulletManager.SpawnBulletPattern(info);
  CBullet* b = &g_BulletManager.m_aBullets[0];
  Update(5);
  // After 5 updates (t = 4) the speed falls linearly over c frames: 3 - 3 * 4 / 10 = 1.8.
  EXPECT_NEAR(b->m_vVelocity.x, 3.0f - 3.0f * 4 / 10, 1e-5f);  // slowing toward a stop
  Update(6);                                                   // t = 10: the first turn
  EXPECT_NEAR(b->m_fAngle, kPi / 2, 1e-5f);
  EXPECT_FLOAT_EQ(b->m_fSpeed, 1.5f);
  // exSound 12 is queued when the turn happens.
  EXPECT_TRUE(SoundQueued(12));
  int frames = 0;
  while ((b->m_wRunningMotions & EX_TURN_BY) && frames < 40) Update(), ++frames;
  EXPECT_LT(frames, 40);
  // Two turns of pi/2 from angle 0 give pi.
  EXPECT_NEAR(b->m_fAngle, kPi, 1e-5f);  // turned twice
  const platform::Vector3 v = b->m_vVelocity;
  Update(3);
  EXPECT_EQ(b->m_vVelocity, v);  // flies on at the speed after a turn
  // cos(pi) * 1.5 = -1.5.
  EXPECT_NEAR(v.x, -1.5f, 1e-5f);

  // One entry starts per update: chain 1 beside a running motion, chain 0
  // only once none runs.
  BulletSpawnInfo q = Pattern(1, 0, Vec(192, 200, 0), 1, 1, AIM_FAN, 0.0f, 0.0f, 1.0f, 1.0f);
  q.SetExMotion(0, 0, EX_SPEED_BURST);
  // This entry belongs to chain 1, so it may run beside the chain-0 burst.
  q.SetAccelExMotion(1, 1, 5, 0.1f, -999.0f);
  q.SetExMotion(2, 0, EX_CURVE)->c = 3;
  g_BulletManager.SpawnBulletPattern(q);
  // Slot 1, because the turning bullet still holds slot 0.
  CBullet* w = &g_BulletManager.m_aBullets[1];
  // The spawn starts entry 0 at once and moves the cursor to entry 1.
  EXPECT_EQ(w->m_wRunningMotions, EX_SPEED_BURST);
  EXPECT_EQ(w->m_nMotionCursor, 1);
  Update();
  EXPECT_EQ(w->m_wRunningMotions, EX_SPEED_BURST | EX_ACCELERATE);
  Update(17);  // the acceleration ended after 5, the burst after 17 frames
  EXPECT_EQ(w->m_wRunningMotions, 0);
  EXPECT_EQ(w->m_nMotionCursor, 2);
  Update();
  // The chain-0 curve starts only in the update after nothing is left running.
  EXPECT_EQ(w->m_wRunningMotions, EX_CURVE);
}

TEST_F(Bullets, TurnTowardThePlayerAndToAnAbsoluteAngle) {
  PlacePlayer(192.0f, 400.0f);
  BulletSpawnInfo info = Pattern(1, 0, Vec(92, 300, 0), 1, 1, AIM_FAN, -kPi / 2, 0.0f, 2.0f, 2.0f);
  BulletExMotion* t = info.SetExMotion(0, 0, EX_TURN_TO_PLAYER);
  t->a = 0.0f;
  t->b = -999.0f;  // keeps its speed
  // One frame until the turn and a single turn.
  t->c = 1;
  t->d = 1;
  g_BulletManager.SpawnBulletPattern(info);
  CBullet* b = &g_BulletManager.m_aBullets[0];
  Update(2);
  // The expected aim is taken from where the bullet stood a frame earlier (position minus
  // velocity), toward the player.
  EXPECT_NEAR(b->m_fAngle, std::atan2(400.0f - b->m_vPos.y + b->m_vVelocity.y, 192.0f - b->m_vPos.x + b->m_vVelocity.x),
              1e-4f);
  EXPECT_FLOAT_EQ(b->m_fSpeed, 2.0f);
  BulletSpawnInfo abs = Pattern(1, 0, Vec(92, 300, 0), 1, 1, AIM_FAN, 0.0f, 0.0f, 2.0f, 2.0f);
  BulletExMotion* u = abs.SetExMotion(0, 0, EX_TURN_TO_ANGLE);
  // a is the absolute angle to take and b the speed after.
  u->a = 1.0f;
  u->b = 4.0f;
  u->c = 1;
  u->d = 1;
  g_BulletManager.SpawnBulletPattern(abs);
  Update(2);
  EXPECT_FLOAT_EQ(g_BulletManager.m_aBullets[1].m_fAngle, 1.0f);
  EXPECT_FLOAT_EQ(g_BulletManager.m_aBullets[1].m_fSpeed, 4.0f);
}

TEST_F(Bullets, ABounceTurnsOnceAndComesBackInsteadOfEscapingThroughTheWall) {
  // A fast bullet at the left wall that slows to 1 after its bounce: its box
  // stays outside for several frames after the turn, and stays turned
  // inward (each of those frames still counts as a bounce).
  BulletSpawnInfo info = Pattern(7, 0, Vec(20, 200, 0), 1, 1, AIM_FAN, kPi - 0.3f, 0.0f, 12.0f, 12.0f);
  BulletExMotion* e = info.SetExMotion(0, 0, EX_BOUNCE_ALL);
  // Speed 1 after each bounce, with a limit of 50 bounces.
  e->a = 1.0f;
  e->c = 50;
  g_BulletManager.SpawnBulletPattern(info);
  CBullet* b = &g_BulletManager.m_aBullets[0];
  float minX = 1e9f;
  // At most 60 frames, stopping early if the bullet leaves.
  for (int f = 0; f < 60 && b->m_wState == BULLET_ACTIVE; ++f) {
    Update();
    minX = std::min(minX, b->m_vPos.x);
  }
  ASSERT_EQ(b->m_wState, BULLET_ACTIVE);
  EXPECT_GT(b->m_vPos.x, 10.0f);  // back in the field and going right
  EXPECT_GT(std::cos(b->m_fAngle), 0.0f);
  // It never gets further out than -30 before coming back.
  EXPECT_GT(minX, -30.0f);
  // Several frames outside were counted, yet fewer than the limit.
  EXPECT_GT(b->m_bounce.bouncesDone, 2);
  EXPECT_LT(b->m_bounce.bouncesDone, 50);
}

TEST_F(Bullets, ASidesAndTopBounceBelowTheFieldIsNotTurnedButCountsEveryFrame) {
  // Flying straight down at 5 from y 440, so it is out below the field after a few updates.
  BulletSpawnInfo info = Pattern(1, 0, Vec(192, 440, 0), 1, 1, AIM_FAN, kPi / 2, 0.0f, 5.0f, 5.0f);
  BulletExMotion* e = info.SetExMotion(0, 0, EX_BOUNCE_SIDES_TOP);
  e->a = 5.0f;
  // Three counted frames end the motion.
  e->c = 3;
  g_BulletManager.SpawnBulletPattern(info);
  CBullet* b = &g_BulletManager.m_aBullets[0];
  Update(4);  // out of the field from the third update on
  // Still heading down: a sides-and-top bounce does not turn at the bottom.
  EXPECT_GT(std::sin(b->m_fAngle), 0.0f);
  Update(3);
  // Both bounce bits clear once 3 frames outside are counted.
  EXPECT_EQ(b->m_wRunningMotions & (EX_BOUNCE_ALL | EX_BOUNCE_SIDES_TOP), 0);
  EXPECT_EQ(b->m_bounce.bouncesDone, 3);
}

// One frame of a bounce by edge and flight: out of the field an axis turns
// only while the flight on it points outward (left and right mirror the
// angle about the vertical, top and bottom about the horizontal), the
// bottom only for the bounce of all four sides; every frame outside counts
// and takes the speed after the bounce, a frame inside does neither. (No
// sample script bounces a bullet.)
TEST_F(Bullets, ABounceFrameTurnsEachAxisOnlyWhileItsFlightPointsOut) {
  const struct {
    const char* name;
    Vec pos;
    float angle;
    uint16_t mode;
    float after;  // the angle after the frame
    bool counted;
  } cases[] = {
      {"left, going left and down", {-40, 200, 0}, 3 * kPi / 4, EX_BOUNCE_ALL, kPi / 4, true},
      {"left, coming back", {-40, 200, 0}, kPi / 4, EX_BOUNCE_ALL, kPi / 4, true},
      {"right, going right and up", {424, 200, 0}, -kPi / 4, EX_BOUNCE_ALL, -3 * kPi / 4, true},
      {"right, coming back", {424, 200, 0}, 3 * kPi / 4, EX_BOUNCE_ALL, 3 * kPi / 4, true},
      {"top, going up and right", {192, -40, 0}, -kPi / 4, EX_BOUNCE_SIDES_TOP, kPi / 4, true},
      {"top, coming back", {192, -40, 0}, 3 * kPi / 4, EX_BOUNCE_SIDES_TOP, 3 * kPi / 4, true},
      {"bottom, going down", {192, 488, 0}, kPi / 4, EX_BOUNCE_ALL, -kPi / 4, true},
      {"bottom, coming back", {192, 488, 0}, -3 * kPi / 4, EX_BOUNCE_ALL, -3 * kPi / 4, true},
      {"bottom of a sides-and-top bounce", {192, 488, 0}, kPi / 4, EX_BOUNCE_SIDES_TOP, kPi / 4, true},
      {"top-left corner, going out on both", {-40, -40, 0}, -3 * kPi / 4, EX_BOUNCE_ALL, kPi / 4, true},
      {"right side of a sides-and-top bounce", {424, 200, 0}, kPi / 4, EX_BOUNCE_SIDES_TOP, 3 * kPi / 4, true},
      {"inside", {192, 200, 0}, -kPi / 4, EX_BOUNCE_ALL, -kPi / 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Speed 3 here, so a counted frame shows up as the change to 2.5.
    CBullet* b = One(c.pos, c.angle, 3.0f);
    ASSERT_NE(b->m_wState, BULLET_FREE);
    ASSERT_FLOAT_EQ(b->m_fAngle, c.angle);
    // Set the bounce bits directly, so this one frame runs the bounce alone.
    b->m_wRunningMotions = c.mode;
    // Speed after 2.5, no bounces done yet, then 10.
    b->m_bounce = BulletBounceState{2.5f, 0, 10};
    b->RunExMotions();
    // Comparing cosine and sine accepts either end of the angle range.
    EXPECT_NEAR(std::cos(b->m_fAngle), std::cos(c.after), 1e-5f);
    EXPECT_NEAR(std::sin(b->m_fAngle), std::sin(c.after), 1e-5f);
    EXPECT_EQ(b->m_bounce.bouncesDone, c.counted ? 1 : 0);
    EXPECT_FLOAT_EQ(b->m_fSpeed, c.counted ? 2.5f : 3.0f);
    if (c.counted) {
      EXPECT_NEAR(b->m_vVelocity.x, std::cos(c.after) * 2.5f, 1e-5f);
      EXPECT_NEAR(b->m_vVelocity.y, std::sin(c.after) * 2.5f, 1e-5f);
    }
    // One counted frame leaves the bits set, since the done count stays below 10.
    EXPECT_EQ(b->m_wRunningMotions, c.mode);
  }
}

TEST_F(Bullets, OffScreenBulletsGoAtOnceUnlessATurnRunsOrGraceIsLeft) {
  // Out on the left and flying further left, with nothing running: freed in the first update.
  CBullet* plain = One(Vec(-5, 200, 0), kPi, 5.0f);
  Update();
  EXPECT_EQ(plain->m_wState, BULLET_FREE);

  BulletSpawnInfo grace = Pattern(1, 0, Vec(-5, 200, 0), 1, 1, AIM_FAN, kPi, 0.0f, 5.0f, 5.0f);
  grace.SetOffscreenGraceExMotion(0, 0, 3);
  g_BulletManager.SpawnBulletPattern(grace);
  CBullet* g = &g_BulletManager.m_aBullets[1];
  Update(2);  // three grace frames: the last is counted down in the third update
  EXPECT_EQ(g->m_wState, BULLET_ACTIVE);
  Update();
  EXPECT_EQ(g->m_wState, BULLET_FREE);

  // Speed 0 at x -50, so it stays outside while a 1000-frame turn runs.
  BulletSpawnInfo turning = Pattern(1, 0, Vec(-50, 200, 0), 1, 1, AIM_FAN, kPi, 0.0f, 0.0f, 0.0f);
  BulletExMotion* t = turning.SetExMotion(0, 0, EX_TURN_BY);
  t->c = 1000;
  t->d = 1;
  g_BulletManager.SpawnBulletPattern(turning);
  CBullet* k = &g_BulletManager.m_aBullets[2];
  // It stays through 127 updates and goes in the 128th, long before the 1000-frame turn would end.
  Update(127);
  EXPECT_EQ(k->m_wState, BULLET_ACTIVE);
  Update();
  EXPECT_EQ(k->m_wState, BULLET_FREE);
}

// Positions a script could not compute lie outside the field: such bullets
// go at the next update instead of filling the pool.
TEST_F(Bullets, ABulletAtAPositionThatIsNotFiniteLeavesAtOnce) {
  const float nan = std::nanf(""), inf = INFINITY;
  const Vec positions[] = {Vec(nan, 200, 0), Vec(192, nan, 0), Vec(nan, nan, 0), Vec(inf, 200, 0),
                           Vec(192, -inf, 0)};
  for (const Vec& p : positions) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    // Fifty bullets each, so one update must free them all together.
    for (int i = 0; i < 50; ++i) One(p, 0.0f, 2.0f);
    ASSERT_EQ(Live(), 50);
    Update();
    EXPECT_EQ(Live(), 0);
  }
  // A bullet that comes to such a position by its own flight goes too.
  g_BulletManager.Reset();
  g_BulletManager.InitTypes();
  CBullet* b = One(Vec(192, 200, 0), 0.0f, 2.0f);
  Update();
  ASSERT_EQ(b->m_wState, BULLET_ACTIVE);
  // A NaN velocity turns the next position into NaN.
  b->m_vVelocity = Vec(nan, 0.0f, 0.0f);
  Update();
  EXPECT_EQ(b->m_wState, BULLET_FREE);
}

// Speeds and angles that are not finite count as 0 where a pattern reads
// them, and every draw the pattern makes still happens.
TEST_F(Bullets, SpeedsAndAnglesThatAreNotFiniteCountAsZeroAndTheDrawsStay) {
  const float nan = std::nanf(""), inf = INFINITY;
  const Vec pos(192.0f, 100.0f, 0.0f);
  PlacePlayer(292.0f, 200.0f);
  const struct {
    float angle1, angle2, speed1, speed2;
  } values[] = {{nan, nan, nan, nan}, {inf, -inf, inf, -inf}, {0.0f, nan, 3.0f, inf}, {nan, 0.5f, -inf, 2.0f}};
  for (int mode = 0; mode <= 9; ++mode) {
    for (const auto& v : values) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << v.angle1 << " " << v.angle2 << " " << v.speed1
                                      << " " << v.speed2);
      // Replaces any non-finite value with 0 to build the expected pattern.
      auto zero = [](float f) { return std::isfinite(f) ? f : 0.0f; };
      g_BulletManager.Reset();
      g_BulletManager.InitTypes();
      // Same state and count before both spawns, so draws and results can be compared exactly.
      g_Random.m_wState = 0x4321;
      g_Random.m_dwCallCount = 0;
      BulletSpawnInfo finite =
          Pattern(1, 0, pos, 3, 2, mode, zero(v.angle1), zero(v.angle2), zero(v.speed1), zero(v.speed2));
      g_BulletManager.SpawnBulletPattern(finite);
      const uint32_t draws = g_Random.m_dwCallCount;
      const uint16_t state = g_Random.m_wState;
      // Six bullets: 3 ways by 2 layers.
      std::vector<CBullet> expected(g_BulletManager.m_aBullets, g_BulletManager.m_aBullets + 6);

      g_BulletManager.Reset();
      g_BulletManager.InitTypes();
      g_Random.m_wState = 0x4321;
      g_Random.m_dwCallCount = 0;
      BulletSpawnInfo script = Pattern(1, 0, pos, 3, 2, mode, v.angle1, v.angle2, v.speed1, v.speed2);
      g_BulletManager.SpawnBulletPattern(script);
      // Non-finite inputs must make the same number of draws, leaving the same state.
      EXPECT_EQ(g_Random.m_dwCallCount, draws);
      EXPECT_EQ(g_Random.m_wState, state);
      for (int i = 0; i < 6; ++i) {
        const CBullet& b = g_BulletManager.m_aBullets[i];
        EXPECT_EQ(b.m_wState, expected[i].m_wState) << "bullet " << i;
        EXPECT_EQ(b.m_fAngle, expected[i].m_fAngle) << "bullet " << i;
        EXPECT_EQ(b.m_fSpeed, expected[i].m_fSpeed) << "bullet " << i;
        EXPECT_EQ(b.m_vVelocity, expected[i].m_vVelocity) << "bullet " << i;
        EXPECT_EQ(b.m_vPos, expected[i].m_vPos) << "bullet " << i;
      }
      Update();
      EXPECT_EQ(Live(), 6);  // still in the field
    }
  }
}

TEST_F(Bullets, GrazeFirstThenHitAndNothingInTheFirstSixteenFrames) {
  PlacePlayer(192.0f, 300.0f);
  // Sitting on the player at speed 0.
  CBullet* b = One(Vec(192, 300, 0), 0.0f, 0.0f);
  Update(16);  // active frames 0-15
  EXPECT_EQ(b->m_bGrazed, 0);
  EXPECT_EQ(m_Record.dwTotalGraze, 0u);
  EXPECT_EQ(g_Player.m_byState, PLAYER_NORMAL);
  Update();
  EXPECT_EQ(b->m_bGrazed, 1);
  EXPECT_EQ(m_Record.dwTotalGraze, 1u);
  EXPECT_EQ(b->m_wState, BULLET_CANCELLING);  // hit in the same frame
  EXPECT_EQ(g_Player.m_byState, PLAYER_DYING);

  // A bullet grazing beside the player is grazed once and never hits.
  PlacePlayer(192.0f, 300.0f);
  g_Player.m_byState = PLAYER_NORMAL;
  // 18 px beside the player: close enough to graze, too far to hit.
  CBullet* side = One(Vec(210, 300, 0), 0.0f, 0.0f);
  Update(30);
  EXPECT_EQ(side->m_bGrazed, 1);
  EXPECT_EQ(side->m_wState, BULLET_ACTIVE);
  // The total counts one graze per bullet across both bullets.
  EXPECT_EQ(m_Record.dwTotalGraze, 2u);
  EXPECT_EQ(g_Player.m_byState, PLAYER_NORMAL);
}

TEST_F(Bullets, ACancelAreaTurnsBulletsIntoThePlayersItemUnlessProtected) {
  BulletCancelArea& a = g_Player.m_aCancelAreas[0];
  // kind is the item type the area turns bullets into.
  a.x = 100.0f, a.y = 100.0f, a.radius = 30.0f, a.kind = 8;
  CBullet* b = One(Vec(100, 100, 0), 0.0f, 0.0f);
  CBullet* p = One(Vec(100, 100, 0), 0.0f, 0.0f, BULLET_FLAG_PROTECTED);
  // The 17 updates go past the first 16 active frames.
  Update(17);
  EXPECT_EQ(b->m_wState, BULLET_CANCELLING);
  EXPECT_EQ(p->m_wState, BULLET_ACTIVE);
  ASSERT_EQ(LiveItems(), 1);
  // The item's type is the area's kind, 8.
  EXPECT_EQ(g_ItemManager.m_aItems[0].m_cType, 8);
  EXPECT_EQ(g_ItemManager.m_aItems[0].m_cMotion, ITEM_FLY);
}

TEST_F(Bullets, CancelModesItemsAnimationAndTheNoSpawnWindow) {
  One(Vec(50, 60, 0), 0.0f, 0.0f);
  One(Vec(70, 80, 0), 0.0f, 0.0f, BULLET_FLAG_FLASH_SMALL);
  // Mode 1 frees the bullets at once, dropping a type-6 item from each, the flashing one included.
  g_BulletManager.CancelAllBullets(1);
  EXPECT_EQ(Live(), 0);
  ASSERT_EQ(LiveItems(), 2);
  EXPECT_EQ(g_ItemManager.m_aItems[0].m_cType, 6);
  EXPECT_EQ(g_ItemManager.m_aItems[0].m_cMotion, ITEM_FLY);
  // The item starts at the bullet's position, with z 0.1.
  EXPECT_EQ(g_ItemManager.m_aItems[0].m_vPos, Vec(50, 60, 0.1f));
  EXPECT_EQ(g_BulletManager.m_aBullets[0].m_type.sprMain.m_pSprite, nullptr);  // cleared whole
  // Each full cancel opens a 10-update window.
  EXPECT_EQ(g_BulletManager.m_nNoSpawnFrames, 10);

  g_ItemManager.Clear();
  // The window is cleared by hand, so the next bullet spawns active.
  g_BulletManager.m_nNoSpawnFrames = 0;
  One(Vec(50, 60, 0), 0.0f, 0.0f);
  // Mode 3 drops type-8 items instead.
  g_BulletManager.CancelAllBullets(3);
  EXPECT_EQ(g_ItemManager.m_aItems[0].m_cType, 8);
  g_ItemManager.Clear();
  // The pool is already empty, so mode 2 drops nothing.
  g_BulletManager.CancelAllBullets(2);  // nothing left to cancel
  EXPECT_EQ(LiveItems(), 0);

  // For the next 10 updates unprotected bullets appear only cancelling.
  g_BulletManager.m_nNoSpawnFrames = 0;
  One(Vec(50, 60, 0), 0.0f, 0.0f);
  // Mode 0 leaves the bullet cancelling and drops no item.
  g_BulletManager.CancelAllBullets(0);
  EXPECT_EQ(g_BulletManager.m_aBullets[g_BulletManager.m_pNextSlot - g_BulletManager.m_aBullets - 1].m_wState,
            BULLET_CANCELLING);
  EXPECT_EQ(LiveItems(), 0);
  // During the window every unprotected new bullet starts cancelling; protected ones start active.
  for (int frame = 0; frame < 10; ++frame) {
    CBullet* late = One(Vec(150, 160, 0), 0.0f, 0.0f);
    CBullet* safe = One(Vec(150, 160, 0), 0.0f, 0.0f, BULLET_FLAG_PROTECTED);
    EXPECT_EQ(late->m_wState, BULLET_CANCELLING) << frame;
    EXPECT_EQ(safe->m_wState, BULLET_ACTIVE) << frame;
    Update();
  }
  // After 10 updates the window is closed.
  EXPECT_EQ(One(Vec(150, 160, 0), 0.0f, 0.0f)->m_wState, BULLET_ACTIVE);
}

TEST_F(Bullets, CancelToPointsRisesByTwentyToItsCap) {
  struct Case {
    int cap;
    std::vector<int32_t> values;
    std::vector<uint32_t> colors;
  };
  const uint32_t w = POPUP_WHITE, y = POPUP_YELLOW;
  // Values start at 2000 and rise 20 per bullet up to the cap; once the cap is reached the popups
  // turn yellow.
  const Case cases[] = {{8000, {2000, 2020, 2040, 2060, 2080}, {w, w, w, w, w}},
                        {2040, {2000, 2020, 2040, 2040, 2040}, {w, w, y, y, y}}};
  for (const Case& c : cases) {
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    g_ItemManager.Clear();
    g_TextOverlay.m_nPopupNext = 0;
    for (int i = 0; i < 5; ++i) One(Vec(40.0f * i + 20, 50, 0), 0.0f, 0.0f);
    // A bullet already cancelling still pays and still drops an item.
    g_BulletManager.m_aBullets[4].m_wState = BULLET_CANCELLING;  // cancelling ones count too
    int32_t sum = 0;
    for (int32_t v : c.values) sum += v;
    // The return value is the total paid: 10200 for the first case, 2000 + 2020 + 3 * 2040 = 10160
    // for the second.
    EXPECT_EQ(g_BulletManager.CancelAllBulletsToPoints(c.cap, 1), sum);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(PopupValue(Popup(i)), c.values[i]) << i;
      EXPECT_EQ(Popup(i).color, c.colors[i]) << i;
      EXPECT_EQ(g_BulletManager.m_aBullets[i].m_wState, BULLET_CANCELLING);
    }
    EXPECT_EQ(LiveItems(), 5);
    // Cancelling to points also opens the 10-update window.
    EXPECT_EQ(g_BulletManager.m_nNoSpawnFrames, 10);
  }
}

TEST_F(Bullets, CancelInRadiusTakesOnlyNearBulletsAndSetsNoWindow) {
  One(Vec(100, 100, 0), 0.0f, 0.0f);
  One(Vec(130, 100, 0), 0.0f, 0.0f);
  // 29.9 px away, just inside 30.
  One(Vec(100, 129.9f, 0), 0.0f, 0.0f);
  g_BulletManager.CancelBulletsInRadius(Vec(100, 100, 0.1f), 30.0f);
  EXPECT_EQ(g_BulletManager.m_aBullets[0].m_wState, BULLET_FREE);
  EXPECT_EQ(g_BulletManager.m_aBullets[1].m_wState, BULLET_FREE);  // exactly on the radius
  EXPECT_EQ(g_BulletManager.m_aBullets[2].m_wState, BULLET_FREE);
  EXPECT_EQ(LiveItems(), 3);
  One(Vec(200, 200, 0), 0.0f, 0.0f);
  g_BulletManager.CancelBulletsInRadius(Vec(100, 100, 0.1f), 30.0f);
  EXPECT_EQ(g_BulletManager.m_aBullets[3].m_wState, BULLET_ACTIVE);
  // A radius cancel opens no window.
  EXPECT_EQ(g_BulletManager.m_nNoSpawnFrames, 0);
}

TEST_F(Bullets, StopAllBulletsHaltsThemInColourZero) {
  // Colour 5, so the sprite sits five past the type's base.
  BulletSpawnInfo info = Pattern(1, 5, Vec(100, 100, 0), 3, 1, AIM_RING, 0, 0, 3, 3);
  g_BulletManager.SpawnBulletPattern(info);
  const int base = g_BulletManager.m_aTypes[1].sprMain.m_nBaseSprite;
  EXPECT_EQ(g_BulletManager.m_aBullets[0].m_type.sprMain.m_nSprite, base + 5);
  g_BulletManager.StopAllBullets();
  for (int i = 0; i < 3; ++i) {
    const CBullet& b = g_BulletManager.m_aBullets[i];
    EXPECT_EQ(b.m_vVelocity, Vec(0, 0, 0));
    EXPECT_EQ(b.m_fSpeed, 0.0f);
    EXPECT_EQ(b.m_wColor, 0);
    // Stopping sets colour 0, so the sprite goes back to the base.
    EXPECT_EQ(b.m_type.sprMain.m_nSprite, base);
  }
}

TEST_F(Bullets, PatternsNoSpriteCanShowAreRefusedBeforeAnyDraw) {
  struct Case {
    int type, color;
  };
  // Types 11-15 have no sprite; colours past the maps of their size class.
  const Case bad[] = {{11, 0}, {15, 0}, {-1, 0}, {1, 16}, {1, -1}, {7, 8}, {10, 8}};
  for (const Case& c : bad) {
    // A random pattern with sound, so any early draw would change the generator's call count.
    BulletSpawnInfo info = Pattern(c.type, c.color, Vec(100, 100, 0), 4, 2, AIM_RANDOM, 1, 0, 3, 1, BULLET_FLAG_SOUND);
    info.sound = 4;
    const uint32_t before = g_Random.m_dwCallCount;
    g_BulletManager.SpawnBulletPattern(info);
    EXPECT_EQ(Live(), 0) << c.type << "/" << c.color;
    // Refusal comes before any draw.
    EXPECT_EQ(g_Random.m_dwCallCount, before);
  }
  // Type 1 (list 3) and type 0 (list 5) take colour 15; types 7 (list 2) and 10 (list 0) top out
  // at 7.
  const Case good[] = {{1, 15}, {7, 7}, {10, 7}, {0, 15}};
  for (const Case& c : good) {
    // The large flash flag makes the large flash sprite get set.
    BulletSpawnInfo info = Pattern(c.type, c.color, Vec(100, 100, 0), 1, 1, AIM_FAN, 0, 0, 3, 3,
                                   BULLET_FLAG_FLASH_LARGE);
    g_BulletManager.SpawnBulletPattern(info);
  }
  EXPECT_EQ(Live(), 4);
  for (int i = 0; i < 4; ++i) {
    const CBullet& b = g_BulletManager.m_aBullets[i];
    EXPECT_EQ(b.m_type.sprMain.m_nSprite, b.m_type.sprMain.m_nBaseSprite + good[i].color);
    EXPECT_NE(b.m_type.sprCancel.m_pSprite, nullptr);
    EXPECT_NE(b.m_type.sprFlashLarge.m_pSprite, nullptr);
  }
}

TEST_F(Bullets, FreezeHoldsBulletsAndItems) {
  CBullet* b = One(Vec(100, 100, 0), 0.0f, 2.0f);
  g_ItemManager.SpawnItem(Vec(100, 50, 0), ITEM_POINT, ITEM_FALL);
  // Set directly on the game manager for 5 updates.
  g_GameManager.m_bFreeze = 1;
  Update(5);
  EXPECT_EQ(b->m_vPos.x, 100.0f);
  EXPECT_EQ(g_ItemManager.m_aItems[0].m_vPos.y, 50.0f);
  g_GameManager.m_bFreeze = 0;
  Update();
  // The first unfrozen update moves it by its speed of 2.
  EXPECT_EQ(b->m_vPos.x, 102.0f);
  // The item's y drops below 50 once the freeze lifts.
  EXPECT_LT(g_ItemManager.m_aItems[0].m_vPos.y, 50.0f);
}

}  // namespace

namespace {

using namespace bullet_test;

class BulletSample : public BulletFixture {};

// What the rest of the game takes from the sample's bullet sprite file: the
// effect scripts and the tint sprite of the effect manager, the item scripts
// and sprites, the beams and glows.
TEST_F(BulletSample, TheSampleFileHoldsEveryScriptAndSpriteItsUsersName) {
  SprtCtrlInf& m = *g_pSprtCtrlInf;
  // A script counts only if it exists and was loaded into the bullet sprite slot.
  auto ours = [&](const uint8_t* script) { return script != nullptr && m.ScriptSlot(script) == BULLET_SPRITE_SLOT; };
  for (const EffectTypeInfo& t : EffectTypeTable)
    if (t.script < EFFECT_SCRIPT_BASE) {
      EXPECT_TRUE(ours(m.GetScript(t.script))) << t.script;
    }
  for (int n = 512; n <= 536; ++n) EXPECT_TRUE(ours(m.GetScript(n))) << n;
  for (int n = 680; n <= 682; ++n) EXPECT_TRUE(ours(m.GetScript(n))) << n;
  for (int n = 708; n <= 717; ++n) EXPECT_TRUE(ours(m.GetScript(n))) << n;
  // Sprites are matched by the texture slot they use.
  auto sprite = [&](int n) {
    const AnmSprite* r = m.GetSprite(n);
    return r != nullptr && r->m_nTextureSlot == BULLET_SPRITE_SLOT;
  };
  for (int n = 684; n <= 703; ++n) EXPECT_TRUE(sprite(n)) << n;
  for (int n = 658; n <= 662; ++n) EXPECT_TRUE(sprite(n)) << n;
  EXPECT_TRUE(sprite(EFFECT_TINT_SPRITE));
  // Every colour of every type, with its flashes and cancel.
  for (int type = 0; type <= 10; ++type) {
    const BulletType& t = g_BulletManager.m_aTypes[type];
    // Draw lists 3 and up have 16 colours, the others 8, matching the refused colours 8 for types
    // 7 and 10.
    const int colours = t.drawList >= 3 ? 16 : 8;
    for (int c = 0; c < colours; ++c) {
      BulletSpawnInfo info = Pattern(type, c, Vec(100, 100, 0), 1, 1, AIM_FAN, 0, 0, 1, 1, BULLET_FLAG_FLASH_MEDIUM);
      // Take the slot before spawning, since the spawn moves the pointer on.
      CBullet* b = g_BulletManager.m_pNextSlot;
      g_BulletManager.SpawnBulletPattern(info);
      EXPECT_EQ(b->m_wState, BULLET_FLASH_MEDIUM) << type << "/" << c;
    }
  }
  // Sprites of the turning types point along their flight.
  EXPECT_NE(g_BulletManager.m_aTypes[2].sprMain.m_nUserValue, 0);
  EXPECT_EQ(g_BulletManager.m_aTypes[1].sprMain.m_nUserValue, 0);
}

}  // namespace
