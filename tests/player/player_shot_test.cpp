// The player's shots: levels by power, the firing cycle, periodic entries,
// a full pool, aimed shots, homing, lasers with their slots (an orphaned
// laser included), the trail's damage boxes and the hit behaviours.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/player/player_fixture.h"
#include "tests/random_sequence.h"

namespace {

using testplayer::Periodic;
using testplayer::PlayerFixture;
using testplayer::ReadDesc;
using testplayer::DescWithLists;
constexpr float kPi = 3.14159265358979323846f;

class PlayerShots : public PlayerFixture {
 protected:
  // Both files the same: three levels below 8, below 16 and up to full power,
  // each firing one shot whose damage names its level.
  void StartLevels() {
    m_Levels = ReadDesc(DescWithLists({{Periodic(30, 0, 1)}, {Periodic(30, 0, 2)}, {Periodic(30, 0, 3)}}, {8, 16, 999}));
    Start(0, &m_Levels, &m_Levels);
    Step(0, 240);
  }
  int FirstShotDamage() const {
    for (const PlayerBullet& s : p.m_aShots)
      if (s.state != SHOT_FREE) return s.damage;
    return -1;
  }
  ShotFile m_Levels;
};

TEST_F(PlayerShots, LevelByPowerFromTheFixtureFile) {
  StartLevels();
  const struct {
    float power;
    int level;
  } cases[] = {{0, 1}, {7.9f, 1}, {8, 2}, {15, 2}, {16, 3}, {100, 3}, {128, 3}};
  for (const auto& c : cases) {
    for (PlayerBullet& s : p.m_aShots) s.state = SHOT_FREE;
    m_Record.fPower = c.power;
    p.FireShots(0);
    EXPECT_EQ(FlyingShots(), 1) << c.power;
    EXPECT_EQ(FirstShotDamage(), c.level) << c.power;
  }
}

TEST_F(PlayerShots, FocusPicksTheFocusedFilesLevels) {
  ShotFile normal = ReadDesc(DescWithLists({{Periodic(30, 0, 5)}}, {999}));
  ShotFile focused = ReadDesc(DescWithLists({{Periodic(30, 0, 9)}}, {999}));
  Start(0, &normal, &focused);
  Step(0, 240);
  Step(INPUT_SHOT | INPUT_FOCUS);
  Step(INPUT_SHOT | INPUT_FOCUS);
  EXPECT_EQ(FirstShotDamage(), 9);
}

TEST_F(PlayerShots, IntervalThreePhaseOneFiresTenTimesACycle) {
  ShotFile f = ReadDesc(DescWithLists({{Periodic(3, 1, 1, 0.0f)}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  std::vector<int> frames;
  for (int c = 0; c < 30; ++c) {
    const int before = FlyingShots();
    p.FireShots(c);
    if (FlyingShots() > before) frames.push_back(c);
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 4, 7, 10, 13, 16, 19, 22, 25, 28}));
}

TEST_F(PlayerShots, CycleRunsThirtyFramesAndFinishesAfterTheKeyIsReleased) {
  ShotFile f = ReadDesc(DescWithLists({{Periodic(1, 0, 1, 0.0f)}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  Step(INPUT_SHOT);
  // Movement starts the cycle after this frame's fire step.
  EXPECT_EQ(p.m_ShotTimer.current, 1);
  EXPECT_EQ(FlyingShots(), 1);
  Step(0, 10);  // the key is up but the cycle runs on
  EXPECT_EQ(FlyingShots(), 11);
  Step(0, 19);
  EXPECT_EQ(FlyingShots(), 30);
  EXPECT_EQ(p.m_ShotTimer.current, -1);
  Step(0, 5);
  EXPECT_EQ(FlyingShots(), 30);
  // Held, the cycle restarts at frame 0 on the frame after it ended.
  for (PlayerBullet& s : p.m_aShots) s.state = SHOT_FREE;
  Step(INPUT_SHOT, 31);
  EXPECT_EQ(FlyingShots(), 31);
}

TEST_F(PlayerShots, AFullPoolAddsNothing) {
  ShotFile f = ReadDesc(DescWithLists({{Periodic(1, 0, 1, 0.0f), Periodic(1, 0, 2, 0.0f)}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  for (int c = 0; c < 48; ++c) p.FireShots(c);
  EXPECT_EQ(FlyingShots(), PLAYER_SHOTS);
  p.FireShots(0);
  EXPECT_EQ(FlyingShots(), PLAYER_SHOTS);
  // Each call fires its entries into consecutive free shots.
  EXPECT_EQ(p.m_aShots[0].damage, 1);
  EXPECT_EQ(p.m_aShots[1].damage, 2);
}

TEST_F(PlayerShots, EntriesThatDoNotFireLeaveTheShotToTheNextEntry) {
  ShotFile f = ReadDesc(DescWithLists({{Periodic(2, 1, 1, 0.0f), Periodic(1, 0, 2, 0.0f)}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  p.FireShots(0);
  EXPECT_EQ(FlyingShots(), 1);
  EXPECT_EQ(p.m_aShots[0].damage, 2);
}

TEST_F(PlayerShots, ShotsLeavingTheFieldAreFreedButPiercingOnesStay) {
  ShotEntry normal = Periodic(30, 0, 1, 40.0f);
  ShotEntry piercing = Periodic(30, 0, 1, 40.0f);
  piercing.kind = 4;
  ShotFile f = ReadDesc(DescWithLists({{normal, piercing}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  p.FireShots(0);
  ASSERT_EQ(FlyingShots(), 2);
  Step(0, 20);
  EXPECT_EQ(p.m_aShots[0].state, SHOT_FREE);
  EXPECT_EQ(p.m_aShots[1].state, SHOT_FLYING);
  EXPECT_LT(p.m_aShots[1].position.y, -400.0f);
}

TEST_F(PlayerShots, AimedShotsTurnToTheTargetAndTheAimAngle) {
  ShotEntry atTarget = Periodic(30, 0, 1, 4.0f);
  atTarget.fire = SHOT_FIRE_AT_TARGET;
  atTarget.angle = 0.0f;
  ShotEntry alongAim = Periodic(30, 0, 1, 4.0f);
  alongAim.fire = SHOT_FIRE_ALONG_AIM;
  alongAim.angle = 0.1f;
  ShotFile f = ReadDesc(DescWithLists({{atTarget, alongAim}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  p.m_vAimTarget = platform::Vector3(p.m_vPos.x + 100.0f, p.m_vPos.y, 0.0f);  // straight right
  p.m_fAimAngle = -0.6f * kPi;
  p.FireShots(0);
  const PlayerBullet& a = p.m_aShots[0];
  EXPECT_NEAR(a.angle, kPi / 2.0f, 1e-5f);  // atan2 0 + entry 0 + pi/2
  EXPECT_NEAR(a.vy, 6.0f, 1e-5f);           // speed 4 × 1.5
  EXPECT_FLOAT_EQ(a.speed, 4.0f);
  const PlayerBullet& b = p.m_aShots[1];
  EXPECT_NEAR(b.angle, -0.6f * kPi + 0.1f + kPi / 2.0f, 1e-5f);
  EXPECT_NEAR(std::hypot(b.vx, b.vy), 4.0f, 1e-5f);
  // Without a target the aimed shot keeps its entry's direction.
  for (PlayerBullet& s : p.m_aShots) s.state = SHOT_FREE;
  p.m_vAimTarget.x = -999.0f;
  p.FireShots(0);
  EXPECT_FLOAT_EQ(p.m_aShots[0].angle, 0.0f);
  EXPECT_NEAR(p.m_aShots[0].vx, 4.0f, 1e-5f);
}

TEST_F(PlayerShots, HomingSteersOnlyWhileATargetExistsAndItsAgeIsBelowForty) {
  ShotEntry homing = Periodic(30, 0, 1, 2.0f);
  homing.tick = 1;
  ShotFile f = ReadDesc(DescWithLists({{homing}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  p.FireShots(0);
  PlayerBullet& s = p.m_aShots[0];
  // No target: +1/3 a frame up to 10.
  p.TickHoming(&s, 10.0f, 1.0f / 3.0f);
  EXPECT_NEAR(s.speed, 2.0f + 1.0f / 3.0f, 1e-5f);
  for (int i = 0; i < 40; ++i) p.TickHoming(&s, 10.0f, 1.0f / 3.0f);
  EXPECT_LE(s.speed, 10.0f + 1.0f / 3.0f);
  EXPECT_NEAR(std::hypot(s.vx, s.vy), s.speed, 1e-4f);
  // A target to the right pulls it over.
  s.speed = 4.0f;
  s.vx = 0.0f;
  s.vy = -4.0f;
  s.age.previous = 4;
  s.age.current = 5;
  p.m_vHomingTarget = platform::Vector3(s.position.x + 200.0f, s.position.y, 0.0f);
  p.TickHoming(&s, 10.0f, 1.0f / 3.0f);
  EXPECT_GT(s.vx, 0.0f);
  // At age 40 it no longer steers.
  s.vx = 0.0f;
  s.vy = -4.0f;
  s.age.previous = 39;
  s.age.current = 40;
  p.TickHoming(&s, 10.0f, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(s.vx, 0.0f);
}

// A homing shot with speed 0 and no velocity has no length to divide by.
TEST_F(PlayerShots, HomingWithSpeedZeroStaysFinite) {
  for (bool target : {false, true}) {
    for (float limitCase : {10.0f, 18.0f}) {
      PlayerBullet s{};
      s.state = SHOT_FLYING;
      s.angle = -kPi / 2.0f;
      s.age.previous = 0;
      s.age.current = 1;
      p.m_vHomingTarget = target ? s.position : platform::Vector3(-999.0f, -999.0f, 0.0f);
      for (int i = 0; i < 5; ++i) {
        p.TickHoming(&s, limitCase, 0.6f);
        ASSERT_TRUE(std::isfinite(s.vx) && std::isfinite(s.vy) && std::isfinite(s.speed)) << target << " " << i;
      }
      EXPECT_GE(s.speed, 0.6f);
    }
  }
}

TEST_F(PlayerShots, RisingShotsDrawOneRandomFloatAFrame) {
  ShotEntry rising = Periodic(30, 0, 1, 0.0f);
  rising.tick = 3;
  ShotFile f = ReadDesc(DescWithLists({{rising}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  p.FireShots(0);
  CRandom mirror = g_Random;
  p.UpdateBullets();
  const float r = mirror.NextFloat01();
  EXPECT_EQ(g_Random.m_dwCallCount, mirror.m_dwCallCount);
  EXPECT_EQ(g_Random.m_wState, mirror.m_wState);
  EXPECT_FLOAT_EQ(p.m_aShots[0].vy, -(0.27f + 0.1f * r));
}

// Sample shot type 2: a laser from each option on slots 0 and 1 (120 frames)
// and, focused, one trailing laser on slot 2.
class PlayerLasers : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    m_Record.fPower = 128.0f;
    StartNormal(2);
  }
  PlayerBullet* Slot(int s) { return p.m_aLaserSlots[s].shot; }
};

TEST_F(PlayerLasers, UnfocusedLasersLastTheirIntervalWhileHeldAndFiftyAfterRelease) {
  Step(INPUT_SHOT);
  ASSERT_NE(Slot(0), nullptr);
  ASSERT_NE(Slot(1), nullptr);
  PlayerBullet* left = Slot(0);
  EXPECT_EQ(left->origin, 1);
  EXPECT_EQ(p.m_aLaserSlots[0].timer.current, 120);  // fired after this frame's upkeep
  Step(INPUT_SHOT, 60);
  EXPECT_EQ(Slot(0), left);
  EXPECT_EQ(p.m_aLaserSlots[0].timer.current, 60);
  // It reaches from its option to the top of the field.
  EXPECT_FLOAT_EQ(left->position.x, p.m_avOptionPos[0].x);
  EXPECT_FLOAT_EQ(left->height, p.m_avOptionPos[0].y);
  EXPECT_FLOAT_EQ(left->position.y, p.m_avOptionPos[0].y / 2.0f);
}

TEST_F(PlayerLasers, ReleasingTheKeyCapsTheLaserAtFiftyFrames) {
  Step(INPUT_SHOT);
  PlayerBullet* left = Slot(0);
  ASSERT_NE(left, nullptr);
  // The cycle runs to its frame 29 (29 more frames), then the slot is capped.
  Step(0, 29);
  EXPECT_EQ(p.m_aLaserSlots[0].timer.current, 91);
  Step(0);
  EXPECT_EQ(p.m_aLaserSlots[0].timer.current, 50);
  Step(0, 49);
  EXPECT_EQ(Slot(0), left);
  Step(0);
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_EQ(left->state, SHOT_FREE);
}

TEST_F(PlayerLasers, FocusReleasesTheUnfocusedLasersAndStartsTheTrail) {
  Step(INPUT_SHOT, 3);
  PlayerBullet* left = Slot(0);
  ASSERT_NE(left, nullptr);
  Step(INPUT_SHOT | INPUT_FOCUS);
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_EQ(left->sprite.m_nInterrupt, 1);  // fades out
  Step(INPUT_SHOT | INPUT_FOCUS, 12);
  ASSERT_NE(Slot(2), nullptr);
  PlayerBullet* trail = Slot(2);
  EXPECT_EQ(p.m_aLaserSlots[2].timer.current, LASER_UNTIL_RELEASE);
  EXPECT_EQ(trail->trailLength, 14);  // the full-power level's entry
  Step(INPUT_SHOT | INPUT_FOCUS, 20);
  // From 64 above the field to the player, with damage boxes on its trail.
  EXPECT_FLOAT_EQ(trail->height, p.m_vPos.y + 64.0f);
  EXPECT_FLOAT_EQ(trail->position.y, p.m_vPos.y / 2.0f - 32.0f);
  int boxes = 0;
  for (int i = 0; i < 16; ++i) boxes += p.m_aDamageBoxes[96 + i].size.x > 0.0f;
  EXPECT_EQ(boxes, 14);
  EXPECT_EQ(p.m_aDamageBoxes[96].damage, 1);
  // Unfocused again: the trail is freed at once (its shot may carry a new
  // shot fired in the same frame).
  Step(INPUT_SHOT);
  EXPECT_EQ(Slot(2), nullptr);
  EXPECT_FALSE(trail->state != SHOT_FREE && trail->tick == 5);
}

// A laser whose slot went to another shot fades by itself and never touches
// the slot's timer or empties the slot now held by the other shot.
TEST_F(PlayerLasers, AnOrphanedLaserLeavesTheNewSlotHolderAlone) {
  Step(INPUT_SHOT, 2);
  PlayerBullet* orphan = Slot(0);
  ASSERT_NE(orphan, nullptr);
  // Another shot takes the slot (as another entry would).
  PlayerBullet* holder = &p.m_aShots[90];
  *holder = *orphan;
  p.m_aLaserSlots[0].shot = holder;
  p.m_aLaserSlots[0].timer.Start(300);
  // A running bomb caps the slot's timer at 20: only its holder may do so.
  p.m_Bomb.running = 1;
  p.m_Bomb.duration = 999;
  p.m_Bomb.timer.Start(10);
  Step(INPUT_SHOT);
  p.m_Bomb.running = 0;
  EXPECT_EQ(Slot(0), holder);
  // The holder capped its own slot; the orphan's tick came first and left it.
  EXPECT_EQ(p.m_aLaserSlots[0].timer.current, 20);
  EXPECT_EQ(orphan->state, SHOT_FLYING);
  p.m_aLaserSlots[0].timer.Start(300);
  int frames = 0;
  // Until it is freed (and maybe fired again as another shot).
  auto orphaned = [&] { return orphan->state != SHOT_FREE && orphan->tick == 4 && orphan->orphanFrames > 0; };
  while (orphaned() && frames < 200) {
    Step(INPUT_SHOT);
    ++frames;
    ASSERT_EQ(Slot(0), holder) << frames;
  }
  EXPECT_FALSE(orphaned());
  EXPECT_LE(frames, 100);
  EXPECT_GT(p.m_aLaserSlots[0].timer.current, 150);
}

TEST_F(PlayerLasers, DyingFreesEveryLaser) {
  Step(INPUT_SHOT, 3);
  PlayerBullet* left = Slot(0);
  ASSERT_NE(left, nullptr);
  p.StartDying();
  // The cycle frame of the hit may fire them once more; the next upkeep
  // frees them and the stopped cycle fires nothing.
  Step(INPUT_SHOT, 2);
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_EQ(Slot(1), nullptr);
  EXPECT_EQ(left->state, SHOT_FREE);
  EXPECT_EQ(p.m_ShotTimer.current, -1);
}

TEST_F(PlayerShots, BurstShotsSlowAndTheirDamageFallsByThirds) {
  ShotEntry burst = Periodic(30, 0, 30, 8.0f);
  burst.kind = 3;
  burst.hit = 1;
  burst.script = 1089;
  ShotFile f = ReadDesc(DescWithLists({{burst}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  p.FireShots(0);
  PlayerBullet& s = p.m_aShots[0];
  const platform::Vector3 enemySize(64.0f, 64.0f, 0.0f);
  // First contact: full damage, box 32 × 32, speed 4 upward within 45°,
  // and it turns into state 2 without losing its speed.
  s.age.current = 0;
  p.m_StateTimer.previous = p.m_StateTimer.current - 1;
  randseq::Sequence seq(g_Random.m_wState);
  EXPECT_EQ(p.CalcDamageToEnemy(s.position, enemySize, nullptr), 30);
  EXPECT_EQ(s.state, SHOT_HIT);
  EXPECT_FLOAT_EQ(s.width, 32.0f);
  EXPECT_NEAR(std::hypot(s.vx, s.vy), 4.0f, 1e-4f);
  EXPECT_LT(s.vy, 0.0f);
  // Its direction is one draw: pi/2 r - 3pi/4.
  const float a = 3.14159265f / 2.0f * seq.F() - 3.0f * 3.14159265f / 4.0f;
  EXPECT_NEAR(s.vx, std::cos(a) * 4.0f, 1e-5f);
  EXPECT_NEAR(s.vy, std::sin(a) * 4.0f, 1e-5f);
  // Then effect 5 twice, two draws each: the burst's own (at an age that is
  // a multiple of 6) and the hit spark of the first contact.
  for (int i = 0; i < 4; ++i) seq.F();
  EXPECT_EQ(g_Random.m_wState, seq.State());
  // Then a third on each even age, none on odd ones, never below 1.
  const int expected[] = {10, 0, 3, 0, 1, 0, 1};
  for (int i = 0; i < 7; ++i) {
    s.age.current = i + 2;
    EXPECT_EQ(p.CalcDamageToEnemy(s.position, enemySize, nullptr), expected[i]) << i;
  }
}

// The burst's script names its box and its speed at the first contact:
// 1089 to 1092 grow the box at speed 4, 1093 to 1096 at speed 6; any other
// script keeps the shot's own box and flight. (The sample's bursts all use
// 1089.)
TEST_F(PlayerShots, TheBurstsScriptSetsItsBoxAndSpeedAtTheFirstContact) {
  const struct {
    int16_t script;
    float box, speed;  // 0: the shot's own
  } cases[] = {
      {1088, 0.0f, 0.0f},  {1089, 32.0f, 4.0f}, {1090, 42.0f, 4.0f}, {1091, 48.0f, 4.0f},
      {1092, 56.0f, 4.0f}, {1093, 48.0f, 6.0f}, {1094, 64.0f, 6.0f}, {1095, 80.0f, 6.0f},
      {1096, 96.0f, 6.0f}, {1097, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ShotEntry burst = Periodic(30, 0, 30, 8.0f);
    burst.kind = 3;
    burst.hit = 1;
    burst.width = burst.height = 10.0f;
    burst.script = c.script;
    ShotFile f = ReadDesc(DescWithLists({{burst}}, {999}));
    Start(0, &f, &f);
    Step(0, 240);
    p.FireShots(0);
    PlayerBullet& s = p.m_aShots[0];
    ASSERT_EQ(s.sprite.m_nScript, c.script);
    const float vx = s.vx, vy = s.vy;
    s.age.current = 0;
    p.m_StateTimer.previous = p.m_StateTimer.current - 1;
    randseq::Sequence seq(g_Random.m_wState);
    EXPECT_EQ(p.CalcDamageToEnemy(s.position, platform::Vector3(64.0f, 64.0f, 0.0f), nullptr), 30);
    EXPECT_EQ(s.state, SHOT_HIT);
    // The direction is drawn whatever the script: pi/2 r - 3pi/4.
    const float a = kPi / 2.0f * seq.F() - 3.0f * kPi / 4.0f;
    if (c.box > 0.0f) {
      EXPECT_FLOAT_EQ(s.width, c.box);
      EXPECT_FLOAT_EQ(s.height, c.box);
      EXPECT_NEAR(s.vx, std::cos(a) * c.speed, 1e-5f);
      EXPECT_NEAR(s.vy, std::sin(a) * c.speed, 1e-5f);
    } else {
      EXPECT_FLOAT_EQ(s.width, 10.0f);
      EXPECT_FLOAT_EQ(s.height, 10.0f);
      EXPECT_EQ(s.vx, vx);
      EXPECT_EQ(s.vy, vy);
    }
  }
}

TEST_F(PlayerShots, NormalShotsStopAtTheirFirstContactAndPiercingOnesHitOnEvenAges) {
  ShotEntry normal = Periodic(30, 0, 12, 8.0f);
  ShotEntry piercing = Periodic(30, 0, 5, 8.0f);
  piercing.kind = 4;
  ShotFile f = ReadDesc(DescWithLists({{normal, piercing}}, {999}));
  Start(0, &f, &f);
  Step(0, 240);
  p.FireShots(0);
  PlayerBullet& n = p.m_aShots[0];
  PlayerBullet& k = p.m_aShots[1];
  const platform::Vector3 size(64.0f, 64.0f, 0.0f);
  p.m_StateTimer.previous = p.m_StateTimer.current - 1;
  n.age.current = k.age.current = 0;
  EXPECT_EQ(p.CalcDamageToEnemy(n.position, size, nullptr), 17);
  EXPECT_EQ(n.state, SHOT_HIT);
  EXPECT_EQ(n.sprite.m_nScript, 1040 + 32);
  EXPECT_FLOAT_EQ(n.vy, -1.0f);  // 8 / 8
  EXPECT_FLOAT_EQ(n.position.z, 0.1f);
  EXPECT_EQ(k.state, SHOT_FLYING);
  k.age.current = 1;
  EXPECT_EQ(p.CalcDamageToEnemy(n.position, size, nullptr), 0);
  k.age.current = 2;
  EXPECT_EQ(p.CalcDamageToEnemy(n.position, size, nullptr), 5);
  // While a bomb runs shots deal a third (at least 1).
  p.m_Bomb.running = 1;
  EXPECT_EQ(p.CalcDamageToEnemy(n.position, size, nullptr), 1);
  p.m_Bomb.running = 0;
  // No damage at all on a frame in which the state timer stood still.
  p.m_StateTimer.previous = p.m_StateTimer.current;
  EXPECT_EQ(p.CalcDamageToEnemy(n.position, size, nullptr), 0);
}

TEST_F(PlayerShots, LaserSparksEveryEighthHit) {
  Start(0);
  PlayerBullet s{};
  s.position = platform::Vector3(50.0f, 60.0f, 0.0f);
  const int before = testplayer::Effects(5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.HitLaserSpark(&s, platform::Vector3(1.0f, 2.0f, 3.0f)), 0);
  EXPECT_EQ(testplayer::Effects(5), before + 2);
}

}  // namespace

// Two power levels on one stored laser list: the list is each level's own,
// so a power change across the levels ends the running lasers as a change to
// a level with another list does, while power within a level keeps them.
TEST_F(PlayerLasers, LevelsSharingALaserListStillOwnTheirEntries) {
  ShotFileDesc desc = sampledata::PlayerShotDesc(2, false);
  const uint32_t lasers = desc.levels.back().list;
  desc.levels = {{lasers, 100}, {lasers, 999}};
  const ShotFile shared = ReadDesc(desc);
  ASSERT_EQ(shared.LevelEntries(0), shared.LevelEntries(1));  // one stored list
  for (const float nextPower : {99.0f, 100.0f}) {
    SCOPED_TRACE(nextPower);
    m_Record.fPower = 99.0f;
    Start(2, &shared);
    Step(0, 240);
    Step(INPUT_SHOT, 3);
    PlayerBullet* left = Slot(0);
    ASSERT_NE(left, nullptr);
    m_Record.fPower = nextPower;
    Step(INPUT_SHOT);
    if (nextPower < 100.0f) {
      EXPECT_EQ(Slot(0), left);
      EXPECT_EQ(left->sprite.m_nInterrupt, 0);
    } else {
      EXPECT_NE(Slot(0), left);
      EXPECT_EQ(left->sprite.m_nInterrupt, 1);  // fades out
    }
  }
}
