// The lasers: start (aimed and fixed, warm-up 0), the warm-up width and
// alpha, the hit and graze windows against a fixture player, fade 0, the
// tail limit, cancels with their items and protection, and the spare laser
// that refused starts return.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bullets/bullet_manager.h"
#include "tests/bullets/bullet_fixture.h"

namespace {

using namespace bullet_test;

class Lasers : public BulletFixture {
 protected:
  // The player at the middle of a 200-long beam from (100, 100) along +x
  // (where the thin warm-up and fade boxes also reach), or 20 units
  // beside it (inside the graze margin, outside the hit box).
  void PlayerOnBeam(float beside = 0.0f) {
    PlacePlayer(200.0f, 100.0f + beside);
    g_Player.m_byState = PLAYER_NORMAL;
  }
  bool Dying() const { return g_Player.m_byState == PLAYER_DYING; }
};

TEST_F(Lasers, StartTakesTheRecordAndAimsAtThePlayer) {
  PlacePlayer(200.0f, 200.0f);
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 10, 20, 5);
  info.aimMode = 0;
  info.color = 6;
  CLaser* l = g_BulletManager.SpawnLaser(info);
  ASSERT_EQ(l, &g_BulletManager.m_aLasers[0]);
  EXPECT_NEAR(l->m_fAngle, kPi / 4, 1e-6f);
  EXPECT_EQ(l->m_byPhase, LASER_WARMUP);
  EXPECT_EQ(l->m_tmPhase.previous, -999);
  EXPECT_EQ(l->m_fCurWidth, 16.0f);
  EXPECT_EQ(l->m_sprBeam.m_nSprite, 704 + 6);
  EXPECT_EQ(l->m_sprGlow.m_nSprite, 658 + 2);
  EXPECT_NE(l->m_sprGlow.m_dwFlags & SprtFlags::Additive, 0u);
  LaserSpawnInfo fixed = Laser(Vec(100, 100, 0), 0.5f, 0, 20, 5);
  CLaser* m = g_BulletManager.SpawnLaser(fixed);
  ASSERT_EQ(m, &g_BulletManager.m_aLasers[1]);
  EXPECT_EQ(m->m_fAngle, 0.5f);
  EXPECT_EQ(m->m_byPhase, LASER_ACTIVE);  // no warm-up
}

TEST_F(Lasers, WarmUpIsThinThenJumpsThenFull) {
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 120, 60, 10, 32.0f);
  info.hitStartFrame = 200;
  CLaser* l = g_BulletManager.SpawnLaser(info);
  for (int f = 0; f <= 90; ++f) {
    Update();
    ASSERT_FLOAT_EQ(l->m_fCurWidth, 1.2f) << f;
  }
  Update();  // frame 91
  EXPECT_NEAR(l->m_fCurWidth, 91.0f * 32.0f / 120.0f, 1e-4f);
  EXPECT_NEAR(l->m_sprBeam.m_fScaleX, l->m_fCurWidth / 16.0f, 1e-5f);
  Update(29);  // frame 120: active
  EXPECT_EQ(l->m_byPhase, LASER_ACTIVE);
  EXPECT_EQ(l->m_fCurWidth, 32.0f);

  // Alpha mode: the width stays and the alpha rises.
  LaserSpawnInfo alpha = Laser(Vec(100, 300, 0), 0.0f, 10, 60, 10);
  alpha.flags = LASER_FLAG_ALPHA;
  alpha.hitStartFrame = 200;
  CLaser* a = g_BulletManager.SpawnLaser(alpha);
  Update(6);  // t = 5
  EXPECT_EQ(a->m_sprBeam.m_dwColor, 127u << 24);
  EXPECT_EQ(a->m_fCurWidth, 16.0f);
}

// Alpha mode, update by update: the warm-up raises the beam's alpha from 0
// by 255 / its frames (cut down to a whole number), the fade lowers it from
// 255 the same way, the RGB staying 0 and the width whole. Below full game
// speed a phase's last frame can pass its end by a fraction: the alpha then
// holds at 255 (the fade's at 0).
TEST_F(Lasers, AlphaModeRaisesTheAlphaThroughTheWarmUpAndLowersItThroughTheFade) {
  struct Case {
    float speed;
    std::vector<uint32_t> warmUp, fade;  // the alpha after each update of the phase
  };
  const Case cases[] = {
      {1.0f, {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255}, {255, 230, 204, 179, 153, 128, 102, 77, 51, 26, 0}},
      {0.75f,
       {0, 19, 38, 57, 76, 95, 114, 133, 153, 172, 191, 210, 229, 248, 255},
       {255, 236, 217, 198, 179, 160, 141, 122, 102, 83, 64, 45, 26, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    g_Supervisor.m_fGameSpeed = c.speed;
    LaserSpawnInfo info = Laser(Vec(100, 300, 0), 0.0f, 10, 3, 10);
    info.flags = LASER_FLAG_ALPHA;
    info.hitStartFrame = 200;
    CLaser* l = g_BulletManager.SpawnLaser(info);
    std::vector<uint32_t> warmUp, fade;
    for (int f = 0; f < 100 && l->m_bInUse; ++f) {
      const uint8_t before = l->m_byPhase;
      Update();
      if (before == LASER_WARMUP)
        warmUp.push_back(l->m_sprBeam.m_dwColor >> 24);
      else if (l->m_byPhase == LASER_FADE)
        fade.push_back(l->m_sprBeam.m_dwColor >> 24);
      EXPECT_EQ(l->m_sprBeam.m_dwColor & 0xffffffu, 0u);
      EXPECT_EQ(l->m_sprBeam.m_fScaleX, 1.0f);
    }
    EXPECT_EQ(warmUp, c.warmUp);
    EXPECT_EQ(fade, c.fade);
  }
  g_Supervisor.m_fGameSpeed = 1.0f;
}

TEST_F(Lasers, HitsFromTheHitStartAndGrazesOnlyEveryTwelfthFrame) {
  PlayerOnBeam();
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 20, 40, 10);
  info.hitStartFrame = 15;
  info.hitEndFrame = 0;
  g_BulletManager.SpawnLaser(info);
  Update(15);  // frames 0-14: thin and not hitting
  EXPECT_FALSE(Dying());
  Update();  // frame 15
  EXPECT_TRUE(Dying());

  // Beside the beam: a graze on phase frames 0, 12, 24 only.
  g_BulletManager.Reset();
  g_BulletManager.InitTypes();
  PlayerOnBeam(20.0f);
  LaserSpawnInfo side = Laser(Vec(100, 100, 0), 0.0f, 0, 30, 0);
  g_BulletManager.SpawnLaser(side);
  std::vector<int> grazes;
  for (int f = 0; f < 30; ++f) {
    const uint32_t before = m_Record.dwTotalGraze;
    Update();
    if (m_Record.dwTotalGraze != before) grazes.push_back(f);
  }
  EXPECT_EQ(grazes, (std::vector<int>{0, 12, 24}));
  EXPECT_FALSE(Dying());
}

TEST_F(Lasers, WarmUpZeroHitsAtOnceFadeZeroVanishesAndTheFadeWindowHits) {
  PlayerOnBeam();
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 0, 10, 0);
  CLaser* l = g_BulletManager.SpawnLaser(info);
  Update();
  EXPECT_TRUE(Dying());
  g_Player.m_byState = PLAYER_NORMAL;
  PlacePlayer(300.0f, 300.0f);
  Update(9);  // frames 1-9
  EXPECT_EQ(l->m_bInUse, 1);
  Update();  // frame 10: active time over, no fade
  EXPECT_EQ(l->m_bInUse, 0);

  // The fade hits while its frame is below the hit end.
  LaserSpawnInfo fade = Laser(Vec(100, 100, 0), 0.0f, 0, 1, 10);
  fade.hitEndFrame = 4;
  CLaser* f = g_BulletManager.SpawnLaser(fade);
  PlacePlayer(300.0f, 300.0f);
  Update(2);  // into the fade at frame 0 of it
  EXPECT_EQ(f->m_byPhase, LASER_FADE);
  PlayerOnBeam();
  Update(3);  // fade frames 1-3
  EXPECT_TRUE(Dying());
  g_Player.m_byState = PLAYER_NORMAL;
  Update(2);  // fade frames 4, 5
  EXPECT_FALSE(Dying());
}

TEST_F(Lasers, CancelsEndBeamsIntoItemsAndRespectProtection) {
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 0, 100, 20);
  CLaser* plain = g_BulletManager.SpawnLaser(info);
  info.flags = LASER_FLAG_PROTECTED;
  CLaser* guarded = g_BulletManager.SpawnLaser(info);
  plain->m_fCurWidth = 12.0f;
  g_BulletManager.CancelAllBullets(1);
  EXPECT_EQ(plain->m_byPhase, LASER_FADE);
  EXPECT_EQ(plain->m_fWidth, 12.0f);
  EXPECT_EQ(plain->m_nHitEnd, 0);
  EXPECT_EQ(guarded->m_byPhase, LASER_ACTIVE);
  EXPECT_EQ(guarded->m_nHitEnd, 20);
  ASSERT_EQ(LiveItems(), 7);  // at 0, 32, ..., 192
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(g_ItemManager.m_aItems[i].m_vPos, Vec(100.0f + 32.0f * i, 100, 0)) << i;
    EXPECT_EQ(g_ItemManager.m_aItems[i].m_cType, 6);
  }
  g_ItemManager.Clear();
  g_BulletManager.CancelAllBullets(0);  // no items; protected stays
  EXPECT_EQ(LiveItems(), 0);
  EXPECT_EQ(guarded->m_byPhase, LASER_ACTIVE);
  g_BulletManager.CancelAllBullets(10);
  EXPECT_EQ(guarded->m_byPhase, LASER_FADE);
  EXPECT_EQ(LiveItems(), 0);

  g_BulletManager.Reset();
  g_BulletManager.InitTypes();
  info.flags = LASER_FLAG_PROTECTED;
  g_BulletManager.SpawnLaser(info);
  g_BulletManager.CancelAllBulletsToPoints(8000, 1);
  EXPECT_EQ(g_BulletManager.m_aLasers[0].m_byPhase, LASER_FADE);
  EXPECT_EQ(LiveItems(), 8);  // the origin and seven along the beam
}

TEST_F(Lasers, ATailPastTheLimitEndsTheLaserInAnyPhase) {
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 500, 10, 10);
  info.speed1 = 100.0f;
  info.hitStartFrame = 1000;
  CLaser* l = g_BulletManager.SpawnLaser(info);
  int frames = 0;
  while (l->m_bInUse && frames < 100) Update(), ++frames;
  EXPECT_EQ(frames, 7);  // tip 900, tail 700
  EXPECT_EQ(l->m_byPhase, LASER_WARMUP);
}

// An origin a script could not compute lies outside the field: the beam
// ends at its next update whatever its phases still hold. An angle or a
// speed of such a value counts as 0.
TEST_F(Lasers, NonFiniteValuesEndTheBeamOrCountAsZero) {
  const float nan = std::nanf(""), inf = INFINITY;
  for (const Vec& origin : {Vec(nan, 100, 0), Vec(100, inf, 0), Vec(-inf, nan, 0)}) {
    SCOPED_TRACE(testing::Message() << origin.x << ", " << origin.y);
    LaserSpawnInfo info = Laser(origin, 0.0f, 500, 5000, 50);
    CLaser* l = g_BulletManager.SpawnLaser(info);
    ASSERT_EQ(l->m_bInUse, 1);
    Update();
    EXPECT_EQ(l->m_bInUse, 0);
  }
  // Moved there after its start.
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 500, 5000, 50);
  CLaser* moved = g_BulletManager.SpawnLaser(info);
  Update();
  ASSERT_EQ(moved->m_bInUse, 1);
  moved->m_vOrigin.x = nan;
  Update();
  EXPECT_EQ(moved->m_bInUse, 0);

  PlacePlayer(200.0f, 200.0f);
  LaserSpawnInfo fixed = Laser(Vec(100, 100, 0), nan, 10, 20, 5);
  fixed.speed1 = inf;
  CLaser* f = g_BulletManager.SpawnLaser(fixed);
  EXPECT_EQ(f->m_fAngle, 0.0f);
  EXPECT_EQ(f->m_fSpeed, 0.0f);
  LaserSpawnInfo aimed = Laser(Vec(100, 100, 0), -inf, 10, 20, 5);
  aimed.aimMode = 0;
  CLaser* a = g_BulletManager.SpawnLaser(aimed);
  EXPECT_NEAR(a->m_fAngle, kPi / 4, 1e-6f);  // the aim alone
  Update();
  EXPECT_EQ(f->m_bInUse, 1);
  EXPECT_EQ(f->m_fTip, 200.0f);
}

TEST_F(Lasers, RefusedStartsGetASpareThatNothingUpdatesOrDraws) {
  // The no-spawn window: an unprotected laser gets the spare, not laser 0.
  LaserSpawnInfo info = Laser(Vec(100, 100, 0), 0.0f, 0, 100, 20);
  CLaser* first = g_BulletManager.SpawnLaser(info);
  g_BulletManager.m_nNoSpawnFrames = 10;
  CLaser* refused = g_BulletManager.SpawnLaser(info);
  ASSERT_EQ(refused, g_BulletManager.SpareLaser());
  refused->m_fAngle = 2.0f;  // what the enemy script then writes
  refused->m_fTip = 5000.0f;
  EXPECT_EQ(first->m_fAngle, 0.0f);
  info.flags = LASER_FLAG_PROTECTED;
  EXPECT_EQ(g_BulletManager.SpawnLaser(info), &g_BulletManager.m_aLasers[1]);
  g_BulletManager.m_nNoSpawnFrames = 0;
  // A full pool, and script data outside the beams and colours.
  for (int i = 2; i < LASER_POOL; ++i) g_BulletManager.SpawnLaser(info);
  EXPECT_EQ(g_BulletManager.SpawnLaser(info), g_BulletManager.SpareLaser());
  g_BulletManager.Reset();
  g_BulletManager.InitTypes();
  LaserSpawnInfo badType = Laser(Vec(100, 100, 0), 0.0f, 0, 100, 20);
  badType.type = 5;
  EXPECT_EQ(g_BulletManager.SpawnLaser(badType), g_BulletManager.SpareLaser());
  LaserSpawnInfo badColor = Laser(Vec(100, 100, 0), 0.0f, 0, 100, 20);
  badColor.color = 16;
  EXPECT_EQ(g_BulletManager.SpawnLaser(badColor), g_BulletManager.SpareLaser());
  EXPECT_EQ(g_BulletManager.m_aLasers[0].m_bInUse, 0);
  // The spare is never moved nor drawn.
  g_BulletManager.SpareLaser()->m_bInUse = 1;
  g_BulletManager.SpareLaser()->m_fSpeed = 3.0f;
  const float tip = g_BulletManager.SpareLaser()->m_fTip;
  Update();
  EXPECT_EQ(g_BulletManager.SpareLaser()->m_fTip, tip);
}

}  // namespace
