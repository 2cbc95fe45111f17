// The bombs: the start rules, the shared calc frame (durations, the
// invulnerability to the last frame, speeds, drain, titles, random draws),
// and each bomb's areas, boxes and projectiles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/start_components.h"
#include "graphics/screen_effect.h"
#include "tests/player/player_fixture.h"
#include "enemy/enemy.h"
#include "tests/random_sequence.h"

namespace {

using testplayer::PlayerFixture;
using V = platform::Vector3;

struct TitleLog {
  std::vector<int> shown;
  int ended = 0;
};
TitleLog g_Titles;

class PlayerBombs : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    g_Titles = TitleLog{};
    m_Components = *DefaultGameComponents();
    m_Components.hudShowPlayerSpellTitle = [](int script, const char*) { g_Titles.shown.push_back(script); };
    m_Components.hudEndPlayerSpellTitle = [] { ++g_Titles.ended; };
    SetGameComponents(&m_Components);
  }
  void TearDown() override {
    SetGameComponents(nullptr);
    PlayerFixture::TearDown();
  }
  // Shot type, in state 0, then the bomb key for one frame.
  void Bomb(int shotType, bool focused, int quendle = 100000) {
    StartNormal(shotType);
    m_Record.fBombs = 3.0f;
    g_GameManager.m_nQuendle = quendle;
    g_GameManager.m_nQuendleMax = 400000;
    const uint16_t focus = focused ? INPUT_FOCUS : 0;
    Step(focus);  // the focus byte is the movement step's
    Step(INPUT_BOMB | focus);
    ASSERT_TRUE(p.m_Bomb.running);
  }
  int BoxesOn(int first, int last) const {
    int n = 0;
    for (int i = first; i <= last; ++i) n += p.m_aDamageBoxes[i].size.x > 0.0f;
    return n;
  }
  GameComponents m_Components{};
};

int Floor10(int v) { return v - v % 10; }

// Every bomb: its duration, invulnerable to its last frame (and beyond, by
// its invulnerability), its speed, its drain, its title, its random draws.
TEST_F(PlayerBombs, EveryBombRunsItsDurationInvulnerableAtItsSpeedAndDrain) {
  // Random floats drawn over the whole bomb (-1: not fixed by a count, or
  // the bursts' scatter effects draw too; 4F is counted below).
  const int draws[6][2] = {{-1, -1}, {0, 0}, {0, 48}, {0, 0}, {-1, 0}, {0, 0}};
  for (int type = 0; type < 6; ++type) {
    for (int focused = 0; focused < 2; ++focused) {
      SCOPED_TRACE(type * 2 + focused);
      const BombInfo& info = BombTable[type][focused];
      CRandom before = g_Random;
      Bomb(type, focused != 0);
      CRandom mirror = before;  // movement and shots draw nothing here
      EXPECT_EQ(p.m_Bomb.duration, info.duration);
      EXPECT_EQ(p.m_Bomb.focused, focused);
      ASSERT_EQ(g_Titles.shown.size(), 1u);
      EXPECT_EQ(g_Titles.shown[0], info.banner);
      EXPECT_FLOAT_EQ(m_Record.fBombs, 2.0f);
      const int drain = std::max(Floor10(static_cast<int>(100000.0f * info.drainFraction) / info.duration),
                                 Floor10(info.drainMinimum / info.duration));
      EXPECT_EQ(p.m_Bomb.drain, drain);
      EXPECT_EQ(p.m_pInvulnEffect->sprite.m_anVarA[0], info.invulnerability);
      EXPECT_EQ(p.m_pInvulnEffect->sprite.m_dwColor & 0xffffffu, 0xff4040u);
      int frames = 1;
      while (p.m_Bomb.running && frames < 1000) {
        ASSERT_EQ(p.m_byState, PLAYER_INVULNERABLE) << frames;
        EXPECT_FLOAT_EQ(p.m_fSpeedMulX, info.speed);
        Step();
        ++frames;
      }
      // D frames of the bomb, then the call that ends it.
      EXPECT_EQ(frames, info.duration + 1);
      EXPECT_EQ(g_Titles.ended, 1);
      EXPECT_EQ(g_GameManager.m_nQuendle, std::max(0, 100000 - info.duration * drain));
      EXPECT_FLOAT_EQ(p.m_fSpeedMulX, 1.0f);
      EXPECT_FLOAT_EQ(p.m_fSpeedMulY, 1.0f);
      const int left = info.invulnerability - info.duration;
      for (int f = 0; f < left - 1; ++f) {
        ASSERT_EQ(p.m_byState, PLAYER_INVULNERABLE) << f;
        Step();
      }
      Step(0, 2);
      EXPECT_EQ(p.m_byState, PLAYER_NORMAL);
      int n = draws[type][focused];
      if (type == 4 && focused) {
        // Each of the 96 knives: its speed, its acceleration, its turn.
        for (int i = 0; i < 96; ++i) {
          mirror.NextFloat01();
          mirror.NextFloat01();
          mirror.NextBelow(2);
        }
        n = 0;
      }
      if (n >= 0) {
        for (int i = 0; i < n; ++i) mirror.NextFloat01();
        EXPECT_EQ(g_Random.m_dwCallCount, mirror.m_dwCallCount);
        EXPECT_EQ(g_Random.m_wState, mirror.m_wState);
      }
      g_Titles = TitleLog{};
      g_FrameChain.ReleaseAll();
    }
  }
}

// 3U lasts exactly its invulnerability (300 frames): the state timer runs
// out one frame before the bomb ends, and the player stays invulnerable.
TEST_F(PlayerBombs, TheRotatingBeamsLeaveNoVulnerableFrameAtTheirEnd) {
  Bomb(3, false);
  Step(0, 298);
  ASSERT_TRUE(p.m_Bomb.running);
  Step();  // the state timer reaches 0 with the bomb still running
  ASSERT_TRUE(p.m_Bomb.running);
  EXPECT_LE(p.m_StateTimer.current, 0);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  // A bullet in this frame's bullet update (outside the beams' cancel
  // circles) does not kill.
  for (BulletCancelArea& a : p.m_aCancelAreas) a = BulletCancelArea{};
  EXPECT_EQ(p.CheckBulletHit(p.m_vPos, V(2.0f, 2.0f, 0.0f)), 1);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  Step();
  EXPECT_FALSE(p.m_Bomb.running);
  EXPECT_EQ(p.m_byState, PLAYER_NORMAL);
}

TEST_F(PlayerBombs, KnivesLeavingTheFieldAreLaunchedAgainBeforeFrame120) {
  Bomb(4, false);
  Step(0, 60);  // frames 1-60: the first five at 60
  BombProjectile& k = p.m_Bomb.projectiles[0];
  ASSERT_EQ(k.state, 1);
  k.position = V(-500.0f, -500.0f, 0.0f);
  Step();
  EXPECT_EQ(k.state, 0);
  // Later knives first (lower ones are live); then the freed one again.
  int frames = 0;
  while (k.state == 0 && frames < 60) {
    Step();
    ++frames;
  }
  EXPECT_EQ(k.state, 1);
  EXPECT_LE(p.m_Bomb.timer.previous, 120);
  const float radius = std::hypot(k.position.x - p.m_vBombOrigin.x, k.position.y - p.m_vBombOrigin.y);
  EXPECT_LT(radius, 200.0f);
}

TEST_F(PlayerBombs, StartRulesAndTheirSideEffects) {
  StartNormal(0);
  g_EnemyManager.m_spell.m_bBonusLive = 1;
  g_EnemyManager.m_spell.m_nBonus = 5000;
  g_EnemyManager.m_spell.m_nState = 3;
  g_GameManager.m_nRank = 20;
  g_GameManager.m_nRankMin = 0;
  g_GameManager.m_nRankMax = 32;
  g_ItemManager.SpawnItem(V(100.0f, 100.0f, 0.0f), ITEM_POINT, ITEM_FALL);
  Step(INPUT_BOMB);
  EXPECT_TRUE(p.m_Bomb.running);
  EXPECT_EQ(g_EnemyManager.m_spell.m_bBonusLive, 0);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBonus, 0);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBombMark, 3);
  EXPECT_EQ(Items(ITEM_POINT, ITEM_FLY), 1);  // every item pulled
  EXPECT_EQ(p.m_bBombRunningForItems, 1);
  EXPECT_FLOAT_EQ(m_Record.fBombsUsed, 1.0f);
  EXPECT_EQ(g_GameManager.m_nRank, 18);  // 200 hundredths lower
  // No second bomb while one runs.
  Step(INPUT_BOMB);
  EXPECT_FLOAT_EQ(m_Record.fBombs, 2.0f);

  // Refused: no bombs, respawning (window 0), cooldown.
  StartNormal(0);
  m_Record.fBombs = 0.9f;
  Step(INPUT_BOMB);
  EXPECT_FALSE(p.m_Bomb.running);
  EXPECT_EQ(p.m_bBombRunningForItems, 0);
  m_Record.fBombs = 3.0f;
  // The cooldown counts down before the start rule looks at it.
  p.m_nBombCooldown = 2;
  Step(INPUT_BOMB);
  EXPECT_FALSE(p.m_Bomb.running);
  Step(INPUT_BOMB);
  EXPECT_TRUE(p.m_Bomb.running);
  Start(0);
  Step(INPUT_BOMB);  // the first frame of a stage ends the fade-in...
  EXPECT_TRUE(p.m_nBombWindow == 0 || p.m_Bomb.running);
  p.m_byState = PLAYER_RESPAWNING;
  p.m_nBombWindow = 0;
  p.m_Bomb.running = 0;
  m_Record.fBombs = 3.0f;
  p.UpdateBomb();
  EXPECT_FALSE(p.m_Bomb.running);
}

TEST_F(PlayerBombs, DrainHasItsMinimumAndNeverTakesTheGaugeBelowZero) {
  Bomb(0, false, 0);
  EXPECT_EQ(p.m_Bomb.drain, 20);  // 4000 / 140 = 28, down to 20
  Step(0, 10);
  EXPECT_EQ(g_GameManager.m_nQuendle, 0);
}

TEST_F(PlayerBombs, TheStageTintFadesInAndOut) {
  Bomb(0, false);
  const struct {
    int frame, grey;
  } cases[] = {{0, 128}, {30, 88}, {59, 50}, {60, 48}, {80, 48}, {100, 75}, {139, 127}};
  for (const auto& c : cases) {
    p.m_Bomb.timer.current = c.frame;
    g_StageBg.m_dwTintRequest = 0;
    g_StageBg.m_nTintHold = 0;
    p.TintStageForBomb();
    const uint32_t g = static_cast<uint32_t>(c.grey);
    EXPECT_EQ(g_StageBg.m_dwTintRequest, 0x80000000u | (g << 16) | (g << 8) | g) << c.frame;
    EXPECT_EQ(g_StageBg.m_nTintHold, 1);
  }
}

TEST_F(PlayerBombs, BombShakesComeFromTheScreenEffects) {
  const int live = CScreenEffect::LiveCount();
  Bomb(1, false);  // a 60-frame shake at its start
  EXPECT_EQ(CScreenEffect::LiveCount(), live + 1);
  g_FrameChain.ReleaseAll();
  Bomb(4, true);  // 4F: a shake on every frame from 20 to 115
  Step(0, 120);
  EXPECT_EQ(CScreenEffect::LiveCount(), 96);
}

TEST_F(PlayerBombs, OrbsAreThrownClockwiseFromTheLeftHalfEverySixFrames) {
  for (float x : {100.0f, 300.0f}) {
    SCOPED_TRACE(x);
    StartNormal(0);
    p.m_vPos.x = x;
    Step(INPUT_BOMB);
    const BombProjectile* orbs = p.m_Bomb.projectiles;
    std::vector<int> launches;
    for (int f = 1; f <= 60; ++f) {
      int before = 0;
      for (int k = 0; k < 8; ++k) before += orbs[k].state != 0;
      Step();
      int after = 0;
      for (int k = 0; k < 8; ++k) after += orbs[k].state != 0;
      if (after > before) launches.push_back(f);
    }
    EXPECT_EQ(launches, (std::vector<int>{12, 18, 24, 30, 36, 42, 48, 54}));
    const float step = 2.0f * 3.14159265f / 8.0f;
    EXPECT_NEAR(orbs[2].angle, (x < 192.0f ? 2.0f * step : -2.0f * step) - 3.14159265f / 2.0f, 1e-5f);
    // Out, slowed, back: each bursts once its speed is below -10.
    Step(0, 80);
    for (int k = 0; k < 8; ++k) EXPECT_NE(orbs[k].state, 1) << k;
  }
}

TEST_F(PlayerBombs, HomingOrbsBurstAfterAHundredDamage) {
  Bomb(0, true);
  Step(0, 80);  // orb 1 launched at 80
  const BombProjectile& orb = p.m_Bomb.projectiles[1];
  ASSERT_EQ(orb.state, 1);
  EXPECT_EQ(p.m_Bomb.projectiles[0].state, 0);  // frame 64 launches nothing
  p.m_aDamageBoxes[1].total = 100;
  Step();
  EXPECT_EQ(orb.state, 2);
  EXPECT_EQ(p.m_aDamageBoxes[1].damage, 320);
  EXPECT_FLOAT_EQ(p.m_aDamageBoxes[1].size.x, 256.0f);
}

// The draws of 0F, 2F, 4U and 4F by value and order, against the sequence
// of the generator from the state the bomb started with.
TEST_F(PlayerBombs, HomingOrbsTakeOneRandomAngleEachAtTheirLaunch) {
  const float pi = 3.14159265f;
  Bomb(0, true);
  randseq::Sequence seq(g_Random.m_wState);
  const uint32_t calls = g_Random.m_dwCallCount;
  Step(0, 79);  // frame 64 launches nothing and draws nothing
  EXPECT_EQ(g_Random.m_dwCallCount, calls);
  for (int h = 1; h <= 7; ++h) {
    SCOPED_TRACE(h);
    Step(0, h == 1 ? 1 : 16);  // orb h at frame 64 + 16 h
    const BombProjectile& orb = p.m_Bomb.projectiles[h];
    ASSERT_EQ(orb.state, 1);
    const float r = seq.F();
    EXPECT_NEAR(orb.angle, r * 2.0f * pi - pi, 1e-5f);
    EXPECT_EQ(g_Random.m_dwCallCount - calls, seq.Steps());
    EXPECT_EQ(g_Random.m_wState, seq.State());
  }
  // Launched orbs steer without drawing.
  Step(0, 40);
  EXPECT_EQ(g_Random.m_dwCallCount - calls, 14u);
}

TEST_F(PlayerBombs, RisingStarsDrawTheirDownwardVelocityThenTheirUpwardPull) {
  const float pi = 3.14159265f;
  randseq::Sequence seq(g_Random.m_wState);  // the start and the movement draw nothing
  Bomb(2, true);  // star 0 in the bomb's first frame
  for (int a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    if (a > 0) Step(0, 6);
    const BombProjectile& star = p.m_Bomb.projectiles[a];
    ASSERT_EQ(star.state, 1);
    const float a1 = seq.F() * (pi / 8.0f) - pi / 2.0f - pi / 16.0f;
    const float a2 = seq.F() * (pi / 8.0f) - pi / 2.0f - pi / 16.0f;
    EXPECT_NEAR(star.acceleration.x, std::cos(a2) * 0.24f, 1e-6f);
    EXPECT_NEAR(star.acceleration.y, std::sin(a2) * 0.24f, 1e-6f);
    // The launch frame already moved it once: velocity + acceleration.
    EXPECT_NEAR(star.velocity.x - star.acceleration.x, std::cos(a1) * -5.0f, 1e-5f);
    EXPECT_NEAR(star.velocity.y - star.acceleration.y, std::sin(a1) * -5.0f, 1e-5f);
    EXPECT_EQ(g_Random.m_wState, seq.State());
  }
}

TEST_F(PlayerBombs, SpiralKnivesDrawSpeedGrowthAndSpinInThatOrder) {
  const float pi = 3.14159265f;
  Bomb(4, false);
  randseq::Sequence seq(g_Random.m_wState);
  const uint32_t calls = g_Random.m_dwCallCount;
  Step(0, 59);
  EXPECT_EQ(g_Random.m_dwCallCount, calls);
  const V origin = p.m_vBombOrigin;
  for (int frame = 60; frame <= 61; ++frame) {
    Step();  // five knives a call, in index order
    for (int i = (frame - 60) * 5; i < (frame - 59) * 5; ++i) {
      SCOPED_TRACE(i);
      const BombProjectile& k = p.m_Bomb.projectiles[i];
      ASSERT_EQ(k.state, 1);
      EXPECT_FLOAT_EQ(k.speed, 5.5f + 6.0f * seq.F());
      EXPECT_FLOAT_EQ(k.valueA, 0.1f + 0.1f * seq.F());
      EXPECT_NEAR(k.acceleration.x, seq.F() * pi / 50.0f - pi / 100.0f, 1e-7f);
      const float angle = static_cast<float>(i) * 2.0f * pi / 96.0f - pi;
      EXPECT_NEAR(k.angle, angle, 1e-5f);
      EXPECT_NEAR(k.position.x, origin.x + 24.0f * std::cos(angle), 1e-3f);
      EXPECT_NEAR(k.position.y, origin.y + 24.0f * std::sin(angle), 1e-3f);
    }
    EXPECT_EQ(g_Random.m_dwCallCount - calls, seq.Steps());
  }
  EXPECT_EQ(seq.Steps(), 10u * 3u * 2u);
  EXPECT_EQ(p.m_Bomb.projectiles[10].state, 0);
}

TEST_F(PlayerBombs, StoppingKnivesDrawSpeedGrowthAndOneIntegerForTheirTurn) {
  const float pi = 3.14159265f;
  Bomb(4, true);
  randseq::Sequence seq(g_Random.m_wState);
  const uint32_t calls = g_Random.m_dwCallCount;
  Step(0, 19);
  EXPECT_EQ(g_Random.m_dwCallCount, calls);
  int turns[2] = {0, 0};
  for (int frame = 20; frame <= 24; frame += 2) {
    Step(0, frame == 20 ? 1 : 2);  // knives (f - 20) / 2 and 48 + (f - 20) / 2
    for (int i : {(frame - 20) / 2, 48 + (frame - 20) / 2}) {
      SCOPED_TRACE(i);
      const BombProjectile& k = p.m_Bomb.projectiles[i];
      ASSERT_EQ(k.state, 1);
      // The knife moved once in its launch frame, at its speed + growth.
      const float speed = 0.5f + seq.F();
      const float growth = 0.03f + 0.1f * seq.F();
      EXPECT_FLOAT_EQ(k.valueA, growth);
      EXPECT_FLOAT_EQ(k.speed, speed + growth);
      seq.U16();  // the turn's integer below 2
      EXPECT_NEAR(std::fabs(k.acceleration.x), pi / 20.0f, 1e-7f);
      turns[k.acceleration.x > 0.0f] += 1;
    }
    EXPECT_EQ(g_Random.m_dwCallCount - calls, seq.Steps());
    EXPECT_EQ(g_Random.m_wState, seq.State());
  }
  EXPECT_EQ(seq.Steps(), 6u * 5u);
}

TEST_F(PlayerBombs, TheFourBeamsDamageAndMoveTheirRectanglesOnlyOnOddFrames) {
  Bomb(1, false);
  for (int f = 1; f <= 6; ++f) {
    Step();
    const bool odd = p.m_Bomb.timer.previous % 2 != 0;
    EXPECT_EQ(BoxesOn(0, 3), odd ? 4 : 0) << f;
    int rects = 0;
    for (const BulletCancelArea& a : p.m_aCancelAreas) rects += a.width != 0.0f;
    EXPECT_EQ(rects, 4) << f;
  }
  EXPECT_EQ(p.m_aDamageBoxes[0].damage, 16);
}

TEST_F(PlayerBombs, BarrierStaysWhereTheBombStarted) {
  Bomb(1, true);
  const V origin = p.m_vBombOrigin;
  Step(INPUT_LEFT, 20);
  EXPECT_FLOAT_EQ(p.m_aDamageBoxes[0].position.x, origin.x);
  EXPECT_EQ(p.m_aDamageBoxes[0].damage, 15);
  EXPECT_LT(p.m_vPos.x, origin.x);
  EXPECT_NEAR(p.m_aCancelAreas[0].radius, 192.0f + 0.384f * 20.0f, 1e-3f);
}

TEST_F(PlayerBombs, StarsHitOnFramesThatAreNotMultiplesOfThree) {
  Bomb(2, false);
  for (int f = 1; f <= 6; ++f) {
    Step();
    const int frame = p.m_Bomb.timer.previous;
    EXPECT_EQ(BoxesOn(0, 7), frame % 3 != 0 ? 8 : 0) << frame;
  }
}

TEST_F(PlayerBombs, RisingStarsStopDamagingAfterEightyEach) {
  Bomb(2, true);
  Step(0, 7);  // star 1 launched at frame 6
  ASSERT_EQ(p.m_Bomb.projectiles[1].state, 1);
  EXPECT_EQ(p.m_aDamageBoxes[1].damage, 10);
  EXPECT_GT(p.m_aDamageBoxes[1].size.x, 0.0f);
  p.m_aDamageBoxes[1].total = 80;
  Step();
  EXPECT_EQ(p.m_aDamageBoxes[1].size.x, 0.0f);
  EXPECT_GT(p.m_aDamageBoxes[0].size.x, 0.0f);
}

TEST_F(PlayerBombs, RotatingBeamsSetSixBoxesEachAndShotTypeThreeFiresNothing) {
  StartNormal(3);
  Step(INPUT_BOMB | INPUT_SHOT);
  EXPECT_EQ(BoxesOn(0, 17), 0);  // no per-frame steps on the first frame
  Step(INPUT_SHOT);
  EXPECT_EQ(BoxesOn(0, 17), 18);
  EXPECT_EQ(BoxesOn(18, 95), 0);
  Step(INPUT_SHOT, 30);
  EXPECT_EQ(FlyingShots(), 0);
}

TEST_F(PlayerBombs, TheWideBeamCoversTheFieldAboveThePlayer) {
  Bomb(3, true);
  for (int f = 1; f <= 8; ++f) {
    Step();
    const int frame = p.m_Bomb.timer.previous;
    EXPECT_EQ(BoxesOn(0, 0), frame % 4 != 0 ? 1 : 0) << frame;
  }
  Step();
  ASSERT_GT(p.m_aDamageBoxes[0].size.x, 0.0f);
  EXPECT_FLOAT_EQ(p.m_aDamageBoxes[0].size.x, 384.0f);
  EXPECT_FLOAT_EQ(p.m_aDamageBoxes[0].size.y, p.m_vPos.y);
  EXPECT_FLOAT_EQ(p.m_aDamageBoxes[0].position.y, p.m_vPos.y / 2.0f);
}

TEST_F(PlayerBombs, SpiralKnivesLaunchFiveAFrameFromSixtyAndStopAfterTheirDamage) {
  Bomb(4, false);
  Step(0, 59);
  int live = 0;
  for (int i = 0; i < 96; ++i) live += p.m_Bomb.projectiles[i].state != 0;
  EXPECT_EQ(live, 0);
  Step();  // frame 60
  live = 0;
  for (int i = 0; i < 96; ++i) live += p.m_Bomb.projectiles[i].state != 0;
  EXPECT_EQ(live, 5);
  Step();
  BombProjectile& k = p.m_Bomb.projectiles[0];
  ASSERT_NE(k.state, 0);
  p.m_aDamageBoxes[0].total = 24;
  const V at = k.position;
  Step();
  EXPECT_EQ(p.m_aDamageBoxes[0].total, 999);
  EXPECT_EQ(k.sprites[0].m_nScript, 1120);
  Step(0, 3);
  EXPECT_FLOAT_EQ(k.position.x, at.x);  // it stays put
}

TEST_F(PlayerBombs, StoppingKnivesHitOnceForTwentyTwo) {
  Bomb(4, true);
  Step(0, 20);  // knives 0 and 48 launch at frame 20
  BombProjectile& k = p.m_Bomb.projectiles[0];
  ASSERT_EQ(k.state, 1);
  EXPECT_EQ(p.m_Bomb.projectiles[48].state, 1);
  EXPECT_EQ(p.m_Bomb.projectiles[1].state, 0);
  EXPECT_EQ(p.m_aDamageBoxes[0].damage, 22);
  p.m_aDamageBoxes[0].total = 22;
  const int sparks = testplayer::Effects(0, 0xffff80ffu);
  Step();
  EXPECT_EQ(p.m_aDamageBoxes[0].total, 999);
  EXPECT_EQ(testplayer::Effects(0, 0xffff80ffu), sparks + 1);
}

TEST_F(PlayerBombs, FrozenBulletsAndTheFinalCancelCircles) {
  Bomb(5, false);
  EXPECT_EQ(m_nBulletStops, 1);
  Step(0, 160);
  EXPECT_FALSE(p.m_Bomb.running);
  EXPECT_EQ(m_nBulletStops, 3);  // start, 60, 120
  bool big = false;
  for (const BulletCancelArea& a : p.m_aCancelAreas) big |= a.radius == 800.0f;
  EXPECT_TRUE(big);

  Bomb(5, true);
  EXPECT_EQ(p.m_bBombRunningForItems, 0);
  m_nBulletStops = 0;
  Step(0, 300);
  EXPECT_FALSE(p.m_Bomb.running);
  EXPECT_EQ(m_nBulletStops, 2);  // 40, 100
  EXPECT_FLOAT_EQ(p.m_aCancelAreas[0].width, 448.0f);
  EXPECT_FLOAT_EQ(p.m_aCancelAreas[0].height, 512.0f);
  EXPECT_EQ(p.IsInCancelArea(V(5.0f, 5.0f, 0.0f), V(1.0f, 1.0f, 0.0f)), 2);
}

}  // namespace
