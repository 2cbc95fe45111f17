// Enemy script actions: the opcode census, every movement mode over
// frames, the firing opcodes' pattern records with rank scaling and
// automatic fire, the laser slots, and the state, boss and native opcodes.
#include <cmath>
#include <vector>

#include "tests/enemy/enemy_test_util.h"
#include "tests/random_sequence.h"

namespace {

using enemytest::EnemyTest;
using enemytest::kIdle;

constexpr float kPi = 3.14159265358979323846f;

TEST(EnemyActionCensus, EveryOneOfThe160OpcodesHasItsCode) {
  InstallEnemyActions();
  int core = 0, actions = 0;
  for (int op = 1; op <= ECL_OPCODE_COUNT; ++op) {
    const EclOpcodeInfo& info = EclOpcode(op);
    ASSERT_NE(info.name, nullptr) << op;
    if (info.opClass == ECL_CLASS_CORE) {
      ++core;
      EXPECT_EQ(g_EclActions.opcodes[op], nullptr) << info.name;
    } else {
      ASSERT_EQ(info.opClass, ECL_CLASS_ACTION) << info.name;
      EXPECT_NE(g_EclActions.opcodes[op], nullptr) << info.name;
      ++actions;
    }
  }
  EXPECT_EQ(core + actions, 160);
  EXPECT_NE(g_EclActions.movement, nullptr);
  EXPECT_NE(g_EclActions.autoFire, nullptr);
  EXPECT_NE(g_EclActions.directionSprites, nullptr);
  EXPECT_NE(g_EclActions.bonusDecay, nullptr);
  EXPECT_NE(g_EclActions.untouchable, nullptr);
}

// ---- Movement ------------------------------------------------------------------------

TEST_F(EnemyTest, MoveToReachesItsTargetOnTheLastFrame) {
  Load("sub a\n  0 MoveTo 60, 0, 292, 200, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 192.0f, 100.0f);  // the spawn's own post-step is the first of the 60
  Frames(58);
  EXPECT_NE(e->m_vPos.x, 292.0f);
  EXPECT_EQ(e->MoveMode(), MOVE_EASED);
  Frames(1);
  EXPECT_EQ(e->m_vPos.x, 292.0f);
  EXPECT_EQ(e->m_vPos.y, 200.0f);
  EXPECT_EQ(e->MoveMode(), MOVE_VELOCITY);
  EXPECT_EQ(e->m_vVelocity.x, 0.0f);
}

TEST_F(EnemyTest, EasedMovesFollowTheirCurve) {
  // Ease 4, 1 - (1 - t)^2: after 5 of 10 frames three quarters of the way.
  Load("sub a\n  0 MoveTo 10, 4, 100, 0, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 0.0f, 0.0f);
  Frames(4);
  EXPECT_NEAR(e->m_vPos.x, 75.0f, 1e-3f);
}

TEST_F(EnemyTest, AMoveOfNoFramesLandsAtOnceWithoutANaN) {
  Load("sub a\n  0 MoveTo 0, 0, 50, 60, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 10.0f, 10.0f);
  EXPECT_EQ(e->m_vPos.x, 50.0f);  // the spawn's own post-step already landed it
  EXPECT_EQ(e->m_vPos.y, 60.0f);
  EXPECT_FALSE(std::isnan(e->m_fAngle));
  Frames(1);
  EXPECT_EQ(e->m_vPos.x, 50.0f);
}

TEST_F(EnemyTest, MoveByAngleWithoutDurationIsEndlessPolarMotion) {
  Load("sub a\n  0 MoveByAngle 0, 0, pi/2, 2\n  0 SetAcceleration 0.5\n  9999 End\n");
  CEnemy* e = Spawn(0, 100.0f, 100.0f);
  e->m_abyFlags[2] |= EnemyFlags::StayOffscreen;
  Frames(300);
  EXPECT_EQ(e->MoveMode(), MOVE_POLAR);
  EXPECT_NEAR(e->m_fSpeed, 2.0f + 0.5f * 301.0f, 1e-2f);
}

TEST_F(EnemyTest, PolarMotionWithADurationEndsKeepingItsVelocity) {
  Load("sub a\n  0 SetSpeed 3\n  0 ResumePolar 10\n  9999 End\n");
  CEnemy* e = Spawn(0, 100.0f, 100.0f);
  e->m_abyFlags[2] |= EnemyFlags::StayOffscreen;
  Frames(8);
  EXPECT_EQ(e->MoveMode(), MOVE_POLAR);
  Frames(1);
  EXPECT_EQ(e->MoveMode(), MOVE_VELOCITY);
  const float x = e->m_vPos.x;
  Frames(1);
  EXPECT_NEAR(e->m_vPos.x - x, 3.0f, 1e-4f);
}

TEST_F(EnemyTest, AMirroredMoveToGoesTheMirroredWay) {
  Load("sub a\n  0 MoveTo 20, 0, 150, 100, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 100.0f, 100.0f, -1, -2, -1, true);
  EXPECT_EQ(e->m_vMoveSpan.x, -50.0f);
  Frames(20);
  EXPECT_NEAR(e->m_vPos.x, 50.0f, 1e-3f);
}

TEST_F(EnemyTest, AnOrbitStaysOnItsCircleMirroredOrNot) {
  Load("sub a\n  0 StartOrbit 0, 192, 200, 0, 0, 0.05, 40, 0\n  9999 End\n");
  for (bool mirrored : {false, true}) {
    g_EnemyManager.Initialize();
    CEnemy* e = Spawn(0, 232.0f, 200.0f, -1, -2, -1, mirrored);
    e->m_abyFlags[2] |= EnemyFlags::StayOffscreen;
    for (int f = 0; f < 200; ++f) {
      Frames(1);
      const float dx = e->m_vPos.x - 192.0f, dy = e->m_vPos.y - 200.0f;
      ASSERT_NEAR(std::sqrt(dx * dx + dy * dy), 40.0f, 0.05f) << "mirrored " << mirrored << " frame " << f;
    }
  }
}

// An interpolated position becomes a velocity that the movement step
// applies (and keeps applying once the interpolation is over); a mirrored
// enemy, whose step subtracts x, moves along the same path instead of
// running away.
TEST_F(EnemyTest, AnInterpolatedPositionIsFollowedMirroredOrNot) {
  Load("sub a\n  0 Interpolate $x, 30, 0, 0, 100, 160, 0, 0\n  9999 End\n");
  std::vector<float> path[2];
  for (int mirrored = 0; mirrored < 2; ++mirrored) {
    g_EnemyManager.Initialize();
    CEnemy* e = Spawn(0, 100.0f, 200.0f, -1, -2, -1, mirrored != 0);
    e->m_abyFlags[2] |= EnemyFlags::StayOffscreen;
    for (int f = 0; f < 40; ++f) {
      Frames(1);
      path[mirrored].push_back(e->m_vPos.x);
    }
  }
  EXPECT_NEAR(path[0][27], 160.0f, 2.5f);
  for (int f = 0; f < 40; ++f) ASSERT_EQ(path[1][f], path[0][f]) << "frame " << f;
}

TEST_F(EnemyTest, MovementBoundsClampThePosition) {
  Load("sub a\n  0 SetMoveBounds 32, 32, 352, 200\n  0 SetVelocity 10, 10, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 340.0f, 190.0f);
  Frames(3);
  EXPECT_EQ(e->m_vPos.x, 352.0f);
  EXPECT_EQ(e->m_vPos.y, 200.0f);
  EXPECT_FLOAT_EQ(e->m_fAngle, kPi / 4.0f);
}

TEST_F(EnemyTest, WanderAngleTurnsAwayFromTheEdges) {
  CEnemy& e = g_EnemyManager.m_aEnemies[0];
  e = g_EnemyManager.m_template;
  e.m_afMoveBounds[0] = 32.0f;
  e.m_afMoveBounds[1] = 32.0f;
  e.m_afMoveBounds[2] = 352.0f;
  e.m_afMoveBounds[3] = 400.0f;
  g_Player.m_vPos = platform::Vector3(380.0f, 300.0f, 0.0f);
  // Player to the right: r × pi/2 - pi/4. At the right edge 0.3 becomes pi - 0.3.
  e.m_vPos = platform::Vector3(340.0f, 200.0f, 0.0f);
  const float r = (0.3f + kPi / 4.0f) / (kPi / 2.0f);
  EXPECT_NEAR(EclWanderAngle(&e, r), kPi - 0.3f, 1e-5f);
  // Near the top a negative angle turns downward.
  e.m_vPos = platform::Vector3(192.0f, 40.0f, 0.0f);
  EXPECT_NEAR(EclWanderAngle(&e, 0.0f), kPi / 4.0f, 1e-5f);
  // The opcode draws once.
  Load("sub a\n  0 WanderAngle $f0\n  9999 End\n");
  const uint32_t before = g_Random.m_dwCallCount;
  Spawn(0);
  EXPECT_EQ(g_Random.m_dwCallCount - before, 2u);  // one 32-bit draw
}

// Opcode 155 draws one float r: away to the left, WrapAngle(r pi/2 + 3pi/4),
// when the player is to the left and the enemy is past x 96, or when the
// enemy is past x 288; else to the right, r pi/2 - pi/4.
TEST_F(EnemyTest, SideAngleTurnsLeftOrRightByThePlayerAndTheEdges) {
  struct Case {
    float player, enemy;
    bool left;
  };
  const Case cases[] = {
      {100, 200, true},  {300, 200, false}, {50, 96, false}, {50, 97, true},
      {350, 289, true},  {350, 288, false}, {10, 300, true}, {200, 200, false},
  };
  Load("sub a\n  0 SideAngle $f0\n  9999 End\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << " enemy " << c.enemy);
    g_EnemyManager.Initialize();
    g_Player.m_vPos = platform::Vector3(c.player, 300.0f, 0.0f);
    randseq::Sequence seq(g_Random.m_wState);
    CEnemy* e = Spawn(0, c.enemy, 200.0f);
    const float r = seq.F();
    float want = r * kPi / 2.0f - kPi / 4.0f;
    if (c.left) {
      want = r * kPi / 2.0f + 3.0f * kPi / 4.0f;  // in [3pi/4, 5pi/4)
      if (want > kPi) want -= 2.0f * kPi;
    }
    EXPECT_NEAR(e->m_Context.m_Vars.m_afFloat[0], want, 1e-5f) << "r " << r;
    EXPECT_EQ(g_Random.m_wState, seq.State());
  }
}

TEST_F(EnemyTest, DirectionStatesFollowTheHorizontalVelocity) {
  Load("sub a\n  0 SetDirectionSprites 0, 1, 2, 3, 4\n  0 SetVelocity -0.01, 0, 0\n  1 SetVelocity -1, 0, 0\n"
       "  2 SetVelocity 0, 0, 0\n  9999 End\n");
  CEnemy* e = Spawn(0);
  EXPECT_EQ(e->m_byDirection, 0);  // -0.01 counts as still
  Frames(1);
  EXPECT_EQ(e->m_byDirection, 1);
  Frames(1);
  EXPECT_EQ(e->m_byDirection, 0);
}

// ---- Firing ------------------------------------------------------------------------------

TEST_F(EnemyTest, EachPatternOpcodeFillsTheRecordWithItsAimMode) {
  static const char* const names[] = {"BulletsAimedFan", "BulletsFan", "BulletsAimedRing",
                                      "BulletsRing", "BulletsAimedOffsetRing", "BulletsOffsetRing",
                                      "BulletsRandomAngle", "BulletsRandomSpeedRing", "BulletsRandom"};
  std::string text = "sub a\n  0 SetFireOffset 0, 10, 0\n";
  for (int k = 0; k < 9; ++k)
    text += "  " + std::to_string(k) + " " + names[k] + " 1, 2, 4, 2, 2.0, 1.0, 0.5, 0.25, 0x200\n";
  text += "  9999 End\n";
  Load(text);
  g_GameManager.m_nRank = 16;
  CEnemy* e = Spawn(0, 100.0f, 50.0f);
  for (int k = 0; k < 9; ++k) {
    if (k > 0) Frames(1);
    const BulletSpawnInfo& b = e->m_bulletSpawn;
    EXPECT_EQ(b.aimMode, k);
    EXPECT_EQ(b.type, 1);
    EXPECT_EQ(b.color, 2);
    EXPECT_EQ(b.ways, 4);  // the template's ranges add no ways
    EXPECT_EQ(b.layers, 2);
    EXPECT_EQ(b.pos.y, 60.0f);
    EXPECT_FLOAT_EQ(b.angle1, 0.5f);
    EXPECT_FLOAT_EQ(b.angle2, 0.25f);
    EXPECT_FLOAT_EQ(b.speed1, 2.0f);  // -0.15 + 0.3 × 16 / 32 = 0
    EXPECT_FLOAT_EQ(b.speed2, 1.0f);
    EXPECT_EQ(b.flags, 0x200u);
    EXPECT_EQ(b.sound, 7);
    EXPECT_EQ(LiveBullets(), 8 * (k + 1)) << names[k];  // four ways in two layers, fired
  }
}

TEST_F(EnemyTest, RankScalesWaysLayersAndSpeedsOutsideCards) {
  Load("sub a\n  0 SetRankRanges -0.5, 0.5, 0, 2, -2, 0\n  0 BulletsFan 1, 2, 1, 1, 0, 0.1, 0, 0, 0\n"
       "  1 BulletsFan 1, 2, 1, 1, 1.0, 1.0, 0, 0, 0\n  9999 End\n");
  g_GameManager.m_nRank = 32;
  CEnemy* e = Spawn(0);
  const BulletSpawnInfo& a = e->m_bulletSpawn;
  EXPECT_EQ(a.ways, 3);
  EXPECT_EQ(a.layers, 1);        // 1 - 2 + 2 = 1
  EXPECT_EQ(a.speed1, 0.0f);     // a speed of 0 stays
  EXPECT_FLOAT_EQ(a.speed2, 0.35f);  // + 0.5 / 2
  Frames(1);
  EXPECT_FLOAT_EQ(e->m_bulletSpawn.speed1, 1.5f);
  // At rank 16 the layer range -2..0 gives 1 - 1 = 0, floored to 1; during
  // a card nothing is scaled.
  g_EnemyManager.Initialize();
  g_GameManager.m_nRank = 16;
  CEnemy* f = Spawn(0);
  EXPECT_EQ(f->m_bulletSpawn.layers, 1);
  g_EnemyManager.Initialize();
  g_EnemyManager.m_spell.m_nState = 1;
  CEnemy* c = Spawn(0);
  EXPECT_FLOAT_EQ(c->m_bulletSpawn.speed2, 0.1f);
  EXPECT_EQ(c->m_bulletSpawn.ways, 1);
}

TEST_F(EnemyTest, HeldPatternsFireOnceFromWhereFireNowStands) {
  Load("sub a\n  0 HoldPatterns\n  0 BulletsRing 1, 2, 8, 1, 2, 1, 0, 0, 0\n  0 SetVelocity 5, 0, 0\n"
       "  3 FireNow\n  9999 End\n");
  CEnemy* e = Spawn(0, 100.0f, 100.0f);
  EXPECT_EQ(LiveBullets(), 0);
  Frames(3);
  ASSERT_EQ(LiveBullets(), 8);
  EXPECT_EQ(e->m_bulletSpawn.pos.x, 110.0f);  // before this frame's move
  EXPECT_EQ(g_BulletManager.m_aBullets[0].m_vPos.x, 110.0f);
  EXPECT_EQ(e->m_vPos.x, 115.0f);
}

TEST_F(EnemyTest, NoPatternFromAnEnemyWithoutLife) {
  Load("sub a\n  0 SetLife 0\n  0 SetInteracts 0\n  0 BulletsRing 1, 2, 8, 1, 2, 1, 0, 0, 0\n  9999 End\n");
  Spawn(0);
  EXPECT_EQ(LiveBullets(), 0);
}

TEST_F(EnemyTest, AutomaticFireIntervalsFollowTheRank) {
  struct {
    int32_t rank, expect;
  } cases[] = {{16, 60}, {10, 65}, {32, 48}};
  for (const auto& c : cases) EXPECT_EQ(EclFireInterval(60, c.rank), c.expect) << c.rank;
  // A script may set any rank: the arithmetic stays defined.
  EXPECT_EQ(EclFireInterval(60, 1000000000), 72 - 750000000);
  EXPECT_EQ(EclFireInterval(INT32_MIN, 2000000000), INT32_MAX);

  Load("sub a\n  0 HoldPatterns\n  0 BulletsRing 1, 2, 8, 1, 2, 1, 0, 0, 0\n  0 SetAutoFire 60\n"
       "  130 SetAutoFire 0\n  9999 End\n");
  g_GameManager.m_nRank = 16;
  CEnemy* e = Spawn(0);  // its own post-step is the first of the 60
  Frames(58);
  EXPECT_EQ(LiveBullets(), 0);
  Frames(1);
  EXPECT_EQ(LiveBullets(), 8);  // the hold does not stop automatic fire
  Frames(60);
  EXPECT_EQ(LiveBullets(), 16);
  Frames(11);
  EXPECT_EQ(LiveBullets(), 16);
  EXPECT_EQ(e->m_nFireInterval, 0);
  EXPECT_EQ(e->m_tmFire.current, 10);  // off, the timer left as it was
}

TEST_F(EnemyTest, ANegativeIntervalTurnsAutomaticFireOffAfterItsDraw) {
  Load("sub a\n  0 SetAutoFireRandomStart -60\n  0 SetAutoFireRandomStart 60\n  9999 End\n");
  const uint32_t before = g_Random.m_dwCallCount;
  g_GameManager.m_nRank = 32;  // -60 → -48
  CEnemy* e = Spawn(0);
  EXPECT_EQ(g_Random.m_dwCallCount - before, 4u);  // two 32-bit draws
  EXPECT_EQ(e->m_nFireInterval, 48);
  EXPECT_LT(e->m_tmFire.current, 48);
  Load("sub a\n  0 SetAutoFireRandomStart -60\n  9999 End\n");
  CEnemy* f = Spawn(0);
  EXPECT_EQ(f->m_nFireInterval, 0);
  EXPECT_EQ(f->m_tmFire.current, 0);
}

TEST_F(EnemyTest, ExMotionsAndSoundsGoIntoTheRecord) {
  Load("sub a\n  0 SetBulletExMotion 2, 0x10, 1, 60, 0, 0.5, 1.5\n  0 SetBulletExMotion 5, 0x10, 1, 60, 0, 9, 9\n"
       "  0 SetBulletExMotion -1, 0x10, 1, 60, 0, 9, 9\n  0 SetBulletSound 12, 3\n  9999 End\n"
       "sub b\n  0 SetBulletSound -1, -1\n  9999 End\n");
  CEnemy* e = Spawn(0);
  const BulletExMotion& m = e->m_bulletSpawn.exMotions[2];
  EXPECT_EQ(m.type, 0x10);
  EXPECT_EQ(m.chain, 1);
  EXPECT_EQ(m.c, 60);
  EXPECT_FLOAT_EQ(m.a, 0.5f);
  EXPECT_FLOAT_EQ(m.b, 1.5f);
  EXPECT_EQ(e->m_bulletSpawn.exMotions[4].type, 0);  // slots outside 0-4 are ignored
  EXPECT_EQ(e->m_bulletSpawn.sound, 12);
  EXPECT_EQ(e->m_bulletSpawn.flags & 0x200u, 0x200u);
  EXPECT_EQ(e->m_bulletSpawn.exSound, 3);
  CEnemy* f = Spawn(1);
  EXPECT_EQ(f->m_bulletSpawn.flags & 0x200u, 0u);
  EXPECT_EQ(f->m_bulletSpawn.sound, 7);
}

TEST_F(EnemyTest, LaserSlotsReachOnlyTheirOwnLaser) {
  Load("sub a\n  0 SetLaserIndex 3\n"
       "  0 StartLaser 1, 2, 0.5, 4, 0, 10, 200, 16, 30, 60, 20, 10, 10, 0\n"
       "  1 RotateLaser 3, 0.25\n  1 SetLaserLength 3, 300\n  1 SetLaserOffsets 3, 5, 6\n  1 SetLaserGlowFlag 3, 1\n"
       "  2 PlaceLaser 3, 1, 2, 0\n  3 EndLaser 3\n"
       "  4 SetLaserIndex 40\n  4 StartLaser 1, 2, 0.5, 4, 0, 10, 200, 16, 30, 60, 20, 10, 10, 0\n"
       "  5 RotateLaser 40, 1\n  9999 End\n");
  CEnemy* e = Spawn(0, 100.0f, 100.0f);
  CLaser* l = e->Laser(3);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l, &g_BulletManager.m_aLasers[0]);
  EXPECT_EQ(l->m_byPhase, LASER_WARMUP);
  EXPECT_FLOAT_EQ(l->m_fAngle, 0.5f);
  EXPECT_EQ(e->m_laserSpawn.warmupFrames, 30);
  EXPECT_EQ(e->m_laserSpawn.aimMode, 1);
  EXPECT_FLOAT_EQ(e->m_laserSpawn.width, 16.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(l->m_fAngle, 0.75f);
  EXPECT_EQ(l->m_fMaxLength, 300.0f);
  EXPECT_EQ(l->m_fTail, 5.0f);
  EXPECT_EQ(l->m_byGlowFlag, 1);
  Frames(1);
  EXPECT_EQ(l->m_vOrigin.x, e->m_vPos.x + 1.0f);
  l->m_fCurWidth = 9.0f;
  Frames(1);
  EXPECT_EQ(l->m_byPhase, LASER_FADE);
  EXPECT_EQ(l->m_fWidth, 9.0f);
  Frames(2);  // a slot outside 0-31 stores nothing
  EXPECT_EQ(e->Laser(40), nullptr);

  // The laser entry used again by another spawn: the old slot no longer
  // reaches it.
  l->m_bInUse = 0;
  LaserSpawnInfo other{};
  other.angle1 = 2.0f;
  other.aimMode = 1;
  ASSERT_EQ(g_BulletManager.SpawnLaser(other), l);
  EXPECT_EQ(e->Laser(3), nullptr);
}

// Turns a script could not compute (0 / 0) count as 0: the beam keeps its
// angle, or points at the player alone.
TEST_F(EnemyTest, LaserTurnsThatAreNotFiniteCountAsZero) {
  Load("sub a\n  0 DivFloat $f0, 0, 0\n  0 SetLaserIndex 0\n"
       "  0 StartLaser 1, 2, 0.5, 4, 0, 10, 200, 16, 30, 60, 20, 10, 10, 0\n"
       "  1 RotateLaser 0, $f0\n  2 AimLaser 0, $f0\n  9999 End\n");
  g_Player.m_vPos = platform::Vector3(100.0f, 300.0f, 0.0f);
  CEnemy* e = Spawn(0, 100.0f, 100.0f);
  CLaser* l = e->Laser(0);
  ASSERT_NE(l, nullptr);
  Frames(1);
  EXPECT_FLOAT_EQ(l->m_fAngle, 0.5f);
  Frames(1);
  EXPECT_FLOAT_EQ(l->m_fAngle, kPi / 2.0f);
}

TEST_F(EnemyTest, AnAimedLaserPointsAtThePlayer) {
  Load("sub a\n  0 StartAimedLaser 1, 2, 0, 4, 0, 10, 200, 16, 30, 60, 20, 10, 10, 0\n  9999 End\n");
  g_Player.m_vPos = platform::Vector3(100.0f, 300.0f, 0.0f);
  CEnemy* e = Spawn(0, 100.0f, 100.0f);
  EXPECT_EQ(e->m_laserSpawn.aimMode, 0);
  EXPECT_FLOAT_EQ(e->Laser(0)->m_fAngle, kPi / 2.0f);
}

// Bullets still flying (active or in their spawn flash).
int Flying() {
  int n = 0;
  for (int i = 0; i < BULLET_POOL; ++i) {
    const uint16_t st = g_BulletManager.m_aBullets[i].m_wState;
    n += st >= BULLET_ACTIVE && st <= BULLET_FLASH_LARGE;
  }
  return n;
}

TEST_F(EnemyTest, CancelOpcodesReachTheBulletManager) {
  Load("sub a\n  0 BulletsRing 1, 2, 8, 1, 2, 1, 0, 0, 0\n  1 CancelBulletsToItems\n"
       "  20 BulletsRing 1, 2, 8, 1, 2, 1, 0, 0, 0\n  21 CancelBulletsNear 48\n"
       "  40 BulletsRing 1, 2, 8, 1, 2, 1, 0, 0, 0\n  41 CancelBulletsAnimated\n  9999 End\n");
  Spawn(0);
  EXPECT_EQ(Flying(), 8);
  for (int t : {1, 21, 41}) {
    while (g_EnemyManager.m_aEnemies[0].m_Context.m_tmScript.current <= t) Frames(1);
    EXPECT_EQ(Flying(), 0) << t;
    for (int i = 0; i < BULLET_POOL; ++i) g_BulletManager.m_aBullets[i].Release();
    g_BulletManager.m_nNoSpawnFrames = 0;
    while (g_EnemyManager.m_aEnemies[0].m_Context.m_tmScript.current <= t + 19) Frames(1);
    if (t < 41) {
      EXPECT_EQ(Flying(), 8) << t;
    }
  }
}

// ---- State, sprites, effects, items, bosses -----------------------------------------------

TEST_F(EnemyTest, FlagAndFieldOpcodesSetTheirBits) {
  Load("sub a\n  0 SetBodyHurts 0\n  0 SetLosesLife 0\n  0 SetShootable 0\n  0 SetDeathMode 0xfe\n"
       "  0 SetDeathSub 200\n  0 SetNoPush 1\n  0 SetSurvival 1\n  0 SetStayOffscreen 1\n  0 SetTurnSprite 1\n"
       "  0 SetHitSize 20, 30, 40\n  0 SetHitSize2 5, 6, 7\n  0 SetDeathEffects -1, 3, 9\n  0 SetClock 77\n"
       "  0 SetInvulnerable 30\n  0 SetTimeLimit 600\n  0 SetTimeoutSub 4\n  0 SetLifeThreshold 50\n"
       "  0 SetThresholdSub 2\n  0 SetLifeTrigger 3, 20, 1\n  0 SetLifeTrigger 4, 20, 1\n  0 SetInteracts 0\n"
       "  9999 End\n");
  CEnemy* e = Spawn(0);
  EXPECT_EQ(e->m_abyFlags[1] & (EnemyFlags::BodyHurts | EnemyFlags::LosesLife | EnemyFlags::Shootable |
                                EnemyFlags::Interacts),
            0);
  EXPECT_EQ(e->DeathModeValue(), 6);
  EXPECT_EQ(e->m_nDeathSub, 200);
  EXPECT_TRUE(e->IsNoPush());
  EXPECT_TRUE(e->m_abyFlags[2] & EnemyFlags::Survival);
  EXPECT_TRUE(e->m_abyFlags[2] & EnemyFlags::StayOffscreen);
  EXPECT_TRUE(e->m_abyFlags[2] & EnemyFlags::TurnSprite);
  EXPECT_EQ(e->m_vHitSize.z, 40.0f);
  EXPECT_EQ(e->m_vHitSize2.x, 5.0f);
  EXPECT_EQ(e->m_cDeathEffect, -1);
  EXPECT_EQ(e->m_byEffectColor, 3);
  EXPECT_EQ(e->m_tmClock.current, 0);  // the time limit restarts it
  EXPECT_EQ(e->m_tmInvulnerable.current, 30);
  EXPECT_EQ(e->m_nTimeLimit, 600);
  EXPECT_EQ(e->m_nTimeoutSub, 4);
  EXPECT_EQ(e->m_anLifeThreshold[0], 50);
  EXPECT_EQ(e->m_anThresholdSub[0], 2);
  EXPECT_EQ(e->m_anLifeThreshold[3], 20);
  EXPECT_EQ(e->m_anThresholdSub[3], 1);
}

TEST_F(EnemyTest, ItemOpcodesDrawTheirPositions) {
  Load("sub a\n  0 DropPowerItems 5\n  1 DropPointItems 2\n  2 DropItem 3\n  3 DropPowerItems -4\n  9999 End\n");
  m_Record.fPower = 100.0f;
  const uint32_t before = g_Random.m_dwCallCount;
  randseq::Sequence seq(g_Random.m_wState);
  CEnemy* e = Spawn(0, 200.0f, 200.0f);
  EXPECT_EQ(g_Random.m_dwCallCount - before, 20u);  // two 32-bit draws each
  ASSERT_EQ(Items(), 5);
  EXPECT_EQ(ItemAt(0).m_cType, ITEM_LARGE_POWER);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(ItemAt(k).m_cType, ITEM_POWER);
  for (int k = 0; k < 5; ++k) {
    // x first, then y.
    const float x = 200.0f + seq.F() * 128.0f - 64.0f;
    const float y = 200.0f + seq.F() * 128.0f - 64.0f;
    EXPECT_NEAR(ItemAt(k).m_vPos.x, x, 1e-4f) << k;
    EXPECT_NEAR(ItemAt(k).m_vPos.y, y, 1e-4f) << k;
  }
  m_Record.fPower = 128.0f;
  Frames(3);
  ASSERT_EQ(Items(), 8);  // the negative count drops nothing
  EXPECT_EQ(ItemAt(5).m_cType, ITEM_POINT);
  EXPECT_EQ(ItemAt(7).m_cType, ITEM_BOMB);
  EXPECT_EQ(ItemAt(7).m_vPos.x, e->m_vPos.x);
}

TEST_F(EnemyTest, BossSlotsAreTakenAndGivenUpOnlyByTheirBoss) {
  Load("sub boss\n  0 SetBossSlot 5\n  9999 End\n"
       "sub other\n  0 SetBossSlot -1\n  9999 End\n"
       "sub leave\n  0 SetBossSlot 5\n  1 SetBossSlot -1\n  9999 End\n");
  CEnemy* b = Spawn(0);
  ASSERT_EQ(g_EnemyManager.Boss(5), b);
  EXPECT_EQ(b->m_byBossIndex, 5);
  EXPECT_EQ(g_Hud.m_bBossBar, 1);
  EXPECT_FLOAT_EQ(g_Hud.m_fBossLifeTarget, 1.0f);
  // A non-boss giving up "its" slot leaves the real boss alone.
  Spawn(1);
  EXPECT_EQ(g_EnemyManager.Boss(5), b);
  EXPECT_EQ(g_Hud.m_bBossBar, 1);
  // Releasing slot 5 keeps the HUD's boss bar (no marker for slots 4-7).
  g_EnemyManager.Initialize();
  CEnemy* c = Spawn(2);
  Frames(1);
  EXPECT_EQ(g_EnemyManager.Boss(5), nullptr);
  EXPECT_FALSE(c->IsBoss());
  EXPECT_EQ(g_Hud.m_bBossBar, 1);
}

// A boss whose slot another boss took over still stops being a boss when it
// gives the slot up: it turns into points with the other enemies, and the
// slot stays with the new boss.
TEST_F(EnemyTest, ABossWhoseSlotWasTakenOverStillGivesUpBeingABoss) {
  Load("sub first\n  0 SetBossSlot 5\n  0 SetLife 500\n  1 SetBossSlot -1\n  9999 End\n"
       "sub second\n  0 SetBossSlot 5\n  0 SetLife 500\n  9999 End\n");
  CEnemy* first = Spawn(0);
  CEnemy* second = Spawn(1);
  ASSERT_EQ(g_EnemyManager.Boss(5), second);
  ASSERT_TRUE(first->IsBoss());
  Frames(1);
  EXPECT_FALSE(first->IsBoss());
  EXPECT_TRUE(second->IsBoss());
  EXPECT_EQ(g_EnemyManager.Boss(5), second);
  g_EnemyManager.ConvertEnemiesToPoints(8000, 0);
  EXPECT_EQ(first->m_nLife, 0);
  EXPECT_EQ(second->m_nLife, 500);
}

TEST_F(EnemyTest, AttachedEffectsFollowTheEnemyAndAreBounded) {
  std::string text = "sub a\n";
  for (int k = 0; k < 26; ++k) text += "  0 AttachOrbitEffect 2, 0, 0, 1, 32\n";
  text += "  0 AttachOrbitEffect 28, 0, 0, 1, 32\n  9999 End\n";
  Load(text);
  CEnemy* e = Spawn(0, 150.0f, 150.0f);
  EXPECT_EQ(e->m_nAttached, ENEMY_ATTACHED_EFFECTS);  // more than 24 and a colour past the table: ignored
  CEffect* fx = e->m_aAttached[0].effect;
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->sprite.m_dwColor, g_BulletManager.EffectColor(2));
  Frames(1);
  EXPECT_EQ(fx->centre.x, e->m_vPos.x);
  EXPECT_FLOAT_EQ(fx->radius, 0.3f);
  // An effect that ended (its slot now another's) is dropped, not steered.
  fx->active = 0;
  Frames(1);
  EXPECT_EQ(e->m_aAttached[0].effect, nullptr);
  e->ReleaseAttachedEffects();
  EXPECT_EQ(e->m_nAttached, 0);
  EXPECT_EQ(e->m_aAttached[1].effect, nullptr);
}

TEST_F(EnemyTest, TrailLengthsAndStepsAreBounded) {
  Load("sub a\n  0 SetTrail 0x8, 500, 200, 0\n  9999 End\n");
  CEnemy* e = Spawn(0);
  EXPECT_EQ(e->m_nTrailLength, 96);
  EXPECT_EQ(e->m_nTrailHitLength, 96);
  EXPECT_EQ(e->m_nTrailStep, 1);
  Frames(200);  // the history stays inside its 96 points
  EXPECT_EQ(e->TrailAnyAt(95).pos.x, e->TrailAt(0).pos.x);
}

TEST_F(EnemyTest, LifeBarSectionsAndHudValues) {
  Load("sub boss\n  0 SetBossSlot 0\n  0 SetLife 1000\n  0 SetLifeBarSection 2, 250, 500, 0xff00ff00\n"
       "  0 SetLifeBarSection 9, 250, 500, 0\n  0 SetBossStars 3\n  0 SetEffectColors 0.5, 0.25, 1, 1\n"
       "  0 GiveQuendle 120\n  0 StageLabel 1\n  9999 End\n"
       "sub nolife\n  0 SetLife 0\n  0 SetInteracts 0\n  0 SetLifeBarSection 1, 1, 2, 0\n  9999 End\n");
  Spawn(0);
  EXPECT_FLOAT_EQ(g_Hud.m_afSegmentStart[2], 0.25f);
  EXPECT_FLOAT_EQ(g_Hud.m_afSegmentEnd[2], 0.5f);
  EXPECT_EQ(g_Hud.m_adwSegmentColor[2], 0xff00ff00u);
  EXPECT_EQ(g_Hud.m_nBossStars, 3);
  EXPECT_EQ(g_GameManager.m_nProgress, 1800);
  EXPECT_FLOAT_EQ(g_EffectManager.m_afColorMul[1], 0.25f);
  EXPECT_EQ(g_GameManager.m_nQuendle, 120);
  EXPECT_EQ(g_StageBg.m_nLabelRequest, 1);
  g_StageBg.m_nLabelRequest = 0;
  Spawn(1);
  EXPECT_EQ(g_Hud.m_afSegmentEnd[1], 0.0f);  // max life 0: no infinite section
}

TEST_F(EnemyTest, NativesWithAnEmptyBossSlotDoNothing) {
  Load("sub a\n  0 CallNative 0, 3\n  0 CallNative 5, 0\n  0 CallNative 9, 0\n  0 CallNative -2, 0\n"
       "  0 SetFrameNative 7, 0\n  9999 End\n"
       "sub boss\n  0 SetBossSlot 0\n  0 StartOrbit 0, 100, 100, 0, 0, 0.1, 30, 0\n  9999 End\n"
       "sub follower\n  0 SetFrameNative 0, 0\n  0 CallNative 5, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 50.0f, 60.0f);
  EXPECT_EQ(e->m_vPos.x, 50.0f);
  EXPECT_EQ(e->m_Context.m_pfnNative, nullptr);
  EXPECT_FALSE(e->m_abyFlags[3] & EnemyFlags::Frozen);
  CEnemy* boss = Spawn(1, 130.0f, 100.0f);
  CEnemy* f = Spawn(2, 10.0f, 10.0f);
  EXPECT_EQ(f->m_vPos.x, boss->m_vPos.x);
  EXPECT_TRUE(f->m_abyFlags[3] & EnemyFlags::Frozen);
  EXPECT_EQ(f->m_vMoveOrigin.x, 130.0f);
  EXPECT_FLOAT_EQ(f->m_fOrbitAngularVelocity, 0.1f);
  Frames(3);
  EXPECT_EQ(f->m_vPos.x, boss->m_vPos.x);  // every frame, and never moved by itself
}

// A live bullet of the stand-in pool with a sprite of the given width.
CBullet* PutBullet(int slot, float x, float y, int16_t colour, AnmSprite* sprite, float angle = 0.0f,
                   float speed = 2.0f) {
  CBullet& b = g_BulletManager.m_aBullets[slot];
  b.m_wState = BULLET_ACTIVE;
  b.m_vPos = platform::Vector3(x, y, 0.1f);
  b.m_wColor = colour;
  b.m_fAngle = angle;
  b.m_fSpeed = speed;
  b.m_type.sprMain.m_pSprite = sprite;
  return &b;
}

TEST_F(EnemyTest, TheBurstNativeTurnsNearBulletsIntoPatterns) {
  Load("sub a\n  0 CallNative 2, 1\n  0 CallNative 2, 7\n  9999 End\n");
  CBullet* near = PutBullet(3, 150.0f, 150.0f, 2, &m_Sprite);
  CBullet* far = PutBullet(4, 150.0f, 350.0f, 2, &m_Sprite);
  CBullet* other = PutBullet(5, 110.0f, 110.0f, 4, &m_Sprite);
  Spawn(0, 100.0f, 100.0f);
  // Radius 192; an argument past 3 does nothing. Two bullets of colour 6
  // where the near one was, accelerating downward.
  int burst = 0;
  for (int i = 0; i < BULLET_POOL; ++i) {
    const CBullet& b = g_BulletManager.m_aBullets[i];
    if (b.m_wState == BULLET_FREE || b.m_wColor != 6) continue;
    ++burst;
    EXPECT_NEAR(b.m_vPos.x, 150.0f, 8.0f);  // placed there, with its first step
    EXPECT_EQ(b.m_aExMotions[0].type, 0x10);
    EXPECT_EQ(b.m_aExMotions[0].c, 180);
    EXPECT_GE(b.m_aExMotions[0].a, 0.013f);
    EXPECT_LT(b.m_aExMotions[0].a, 0.018f);
  }
  EXPECT_EQ(burst, 2);
  EXPECT_EQ(near->m_wState, BULLET_FREE);
  EXPECT_EQ(far->m_wState, BULLET_ACTIVE);
  EXPECT_EQ(other->m_wState, BULLET_ACTIVE);
}

// The burst's draws: the acceleration's r for the pattern record first, then
// the pattern's random angle for each of its two ways.
TEST_F(EnemyTest, TheBurstNativeDrawsTheAccelerationBeforeTheAngles) {
  Load("sub a\n  0 CallNative 2, 0\n  9999 End\n");
  PutBullet(3, 150.0f, 150.0f, 2, &m_Sprite);
  randseq::Sequence seq(g_Random.m_wState);
  Spawn(0, 100.0f, 100.0f);
  const float accel = 0.013f + seq.F() * 0.005f;
  const float angles[2] = {seq.F() * kPi - kPi, seq.F() * kPi - kPi};
  EXPECT_EQ(g_Random.m_wState, seq.State());
  int way = 0;
  for (int i = 0; i < BULLET_POOL && way < 2; ++i) {
    const CBullet& b = g_BulletManager.m_aBullets[i];
    if (b.m_wState == BULLET_FREE || b.m_wColor != 6) continue;
    SCOPED_TRACE(way);
    EXPECT_FLOAT_EQ(b.m_aExMotions[0].a, accel);
    EXPECT_NEAR(b.m_fAngle, angles[way], 1e-5f);
    ++way;
  }
  EXPECT_EQ(way, 2);
}

// The curving native: colours 2 and 4 turn by -pi / (r 60 + 180), 6 and 8
// by +pi / (r 60 + 180), one draw each; any other colour keeps the turn of
// the bullet before it in the call, drawing nothing.
TEST_F(EnemyTest, TheCurveNativeDrawsOneTurnPerColouredBullet) {
  Load("sub a\n  0 CallNative 1, 0\n  9999 End\n");
  const int16_t colours[] = {2, 6, 3, 4, 8, 5};
  for (int k = 0; k < 6; ++k) PutBullet(10 + k, 50.0f + 20.0f * k, 150.0f, colours[k], &m_Sprite);
  randseq::Sequence seq(g_Random.m_wState);
  Spawn(0, 100.0f, 100.0f);
  float w[6];
  w[0] = -kPi / (seq.F() * 60.0f + 180.0f);
  w[1] = kPi / (seq.F() * 60.0f + 180.0f);
  w[2] = w[1];
  w[3] = -kPi / (seq.F() * 60.0f + 180.0f);
  w[4] = kPi / (seq.F() * 60.0f + 180.0f);
  w[5] = w[4];
  EXPECT_EQ(g_Random.m_wState, seq.State());
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const CBullet& b = g_BulletManager.m_aBullets[10 + k];
    EXPECT_EQ(b.m_nScriptMark, 1);
    EXPECT_FLOAT_EQ(b.m_aExMotions[0].b, w[k]);
  }
}

TEST_F(EnemyTest, ThePickNativeTakesTheFirstBigBullet) {
  Load("sub a\n  0 SetFloat $f1, 5\n  0 CallNative 4, 0\n  9999 End\n");
  AnmSprite big = m_Sprite;
  big.m_fWidth = 64.0f;
  Spawn(0);
  EXPECT_EQ(g_EnemyManager.m_aEnemies[0].m_Context.m_Vars.m_afFloat[0], -999.0f);  // none yet
  EXPECT_EQ(g_EnemyManager.m_aEnemies[0].m_Context.m_Vars.m_afFloat[1], 5.0f);
  g_EnemyManager.Initialize();
  PutBullet(1, 10.0f, 20.0f, 0, &m_Sprite);
  CBullet* b = PutBullet(7, 30.0f, 40.0f, 0, &big);
  CBullet* c = PutBullet(9, 50.0f, 60.0f, 0, &big);
  CEnemy* e = Spawn(0);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[0], 30.0f);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[1], 40.0f);
  EXPECT_EQ(b->m_wState, BULLET_FREE);
  EXPECT_EQ(c->m_wState, BULLET_ACTIVE);
}

TEST_F(EnemyTest, TheSplitNativeFiresThreeVolleysPerBullet) {
  Load("sub a\n  0 CallNative 6, 0\n  0 CallNative 6, 3\n  9999 End\n");
  int32_t difficulty = 1;
  g_GameLink.pDifficulty = &difficulty;
  CBullet* b = PutBullet(2, 100.0f, 100.0f, 6, &m_Sprite, 0.5f, 2.0f);
  PutBullet(3, 100.0f, 100.0f, 2, &m_Sprite);
  Spawn(0);
  // Three fans of colour 15: four at 2.2, two at 1.4, one at 1.7.
  int fast = 0, slow = 0, middle = 0;
  for (int i = 0; i < BULLET_POOL; ++i) {
    const CBullet& s = g_BulletManager.m_aBullets[i];
    if (s.m_wState == BULLET_FREE || s.m_wColor != 15) continue;
    fast += std::fabs(s.m_fSpeed - 2.2f) < 1e-4f;
    slow += std::fabs(s.m_fSpeed - 1.4f) < 1e-4f;
    middle += std::fabs(s.m_fSpeed - 1.7f) < 1e-4f;
    EXPECT_EQ(s.m_aExMotions[0].type, 0x2000);
    EXPECT_EQ(s.m_aExMotions[0].c, 130);
  }
  EXPECT_EQ(fast, 4);
  EXPECT_EQ(slow, 2);
  EXPECT_EQ(middle, 1);
  EXPECT_EQ(b->m_wState, BULLET_FREE);
}

// The curving native's argument picks the colours it takes (0 any, 1
// colour 8, 2 colour 4); from Lunatic on (difficulty above 2) the curve
// runs 240 frames at 1/190 a frame, below it 60 frames at 1/60.
TEST_F(EnemyTest, TheCurveNativeTakesItsArgumentsColourAndCurvesLongerFromLunatic) {
  const struct {
    int argument;
    int32_t difficulty;
    std::vector<int16_t> marked;  // of the colours 2, 4, 6, 8
    int frames;
    float acceleration;
  } cases[] = {
      {0, 2, {2, 4, 6, 8}, 60, 0.016666668f},
      {1, 2, {8}, 60, 0.016666668f},
      {2, 3, {4}, 240, 0.005263158f},
      {0, 3, {2, 4, 6, 8}, 240, 0.005263158f},
      {0, 4, {2, 4, 6, 8}, 240, 0.005263158f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "argument " << c.argument << " difficulty " << c.difficulty);
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    g_EnemyManager.Initialize();
    int32_t difficulty = c.difficulty;
    g_GameLink.pDifficulty = &difficulty;
    Load("sub a\n  0 CallNative 1, " + std::to_string(c.argument) + "\n  9999 End\n");
    const int16_t colours[] = {2, 4, 6, 8};
    for (int k = 0; k < 4; ++k) PutBullet(10 + k, 50.0f + 20.0f * k, 150.0f, colours[k], &m_Sprite);
    Spawn(0, 100.0f, 100.0f);
    std::vector<int16_t> marked;
    for (int k = 0; k < 4; ++k) {
      const CBullet& b = g_BulletManager.m_aBullets[10 + k];
      if (b.m_nScriptMark == 0) {
        EXPECT_EQ(b.m_fSpeed, 2.0f);  // left alone
        continue;
      }
      marked.push_back(colours[k]);
      EXPECT_EQ(b.m_aExMotions[0].type, EX_CURVE);
      EXPECT_EQ(b.m_aExMotions[0].c, c.frames);
      EXPECT_FLOAT_EQ(b.m_aExMotions[0].a, c.acceleration);
      EXPECT_FLOAT_EQ(b.m_fSpeed, 0.3f);
    }
    EXPECT_EQ(marked, c.marked);
    g_GameLink.pDifficulty = nullptr;
  }
}

// The splitting native's volleys by its argument and the difficulty: the
// colour it takes and gives, the first volley's ways (four below Lunatic,
// two from it on) and the flags of the first and the later volleys, where
// argument 1 has the off-screen grace on Lunatic only.
TEST_F(EnemyTest, TheSplitNativesColoursWaysAndFlagsByArgumentAndDifficulty) {
  const struct {
    int argument;
    int32_t difficulty;
    int16_t from, to;
    int firstWays;
    uint16_t firstFlags, laterFlags;
  } cases[] = {
      {0, 1, 6, 15, 4, 0x2002, 0x2000}, {1, 2, 15, 2, 4, 0x0002, 0x0000}, {1, 3, 15, 2, 2, 0x2002, 0x2000},
      {1, 4, 15, 2, 2, 0x0002, 0x0000}, {2, 3, 2, 10, 2, 0x0002, 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "argument " << c.argument << " difficulty " << c.difficulty);
    g_BulletManager.Reset();
    g_BulletManager.InitTypes();
    g_EnemyManager.Initialize();
    int32_t difficulty = c.difficulty;
    g_GameLink.pDifficulty = &difficulty;
    Load("sub a\n  0 CallNative 6, " + std::to_string(c.argument) + "\n  9999 End\n");
    CBullet* b = PutBullet(2, 100.0f, 100.0f, c.from, &m_Sprite, 0.5f, 2.0f);
    Spawn(0);
    EXPECT_EQ(b->m_wState, BULLET_FREE);
    int first = 0, second = 0, third = 0;
    for (int i = 0; i < BULLET_POOL; ++i) {
      const CBullet& v = g_BulletManager.m_aBullets[i];
      if (v.m_wState == BULLET_FREE) continue;
      EXPECT_EQ(v.m_wColor, c.to);
      const bool isFirst = std::fabs(v.m_fSpeed - 2.2f) < 1e-4f;
      first += isFirst;
      second += std::fabs(v.m_fSpeed - 1.4f) < 1e-4f;
      third += std::fabs(v.m_fSpeed - 1.7f) < 1e-4f;
      EXPECT_EQ(v.m_wEnabledMotions, isFirst ? c.firstFlags : c.laterFlags) << v.m_fSpeed;
    }
    EXPECT_EQ(first, c.firstWays);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 1);
    g_GameLink.pDifficulty = nullptr;
  }
}

// PinSpellCircle pins the spell circle by the low bit of its first value
// alone; unpinned, the circle is put at the given point and glides from
// there toward the enemy, a sixteenth of the way a frame; pinned, it stays.
TEST_F(EnemyTest, TheSpellCircleIsPinnedByTheLowBitOnly) {
  for (int32_t pinned : {0, 1, 2, 3, -1}) {
    SCOPED_TRACE(pinned);
    g_EnemyManager.Initialize();
    g_EffectManager.Initialize();
    Load("sub a\n  1 PinSpellCircle " + std::to_string(pinned) + ", 40, 60, 0\n  9999 End\n");
    CEnemy* e = Spawn(0, 120.0f, 80.0f);
    CEffect* circle = g_EffectManager.SpawnEffect(0, e->m_vPos + platform::Vector3(16.0f, 32.0f, 0.0f), 1, 0xffffffffu);
    ASSERT_NE(circle, nullptr);
    e->m_pSpellCircle = circle;
    const platform::Vector3 held = circle->position;
    Frames(1);  // the instruction at time 1, then the enemy's movement
    const bool on = (pinned & 1) != 0;
    EXPECT_EQ((e->m_abyFlags[3] & EnemyFlags::CirclePinned) != 0, on);
    if (on) {
      EXPECT_EQ(circle->position, held);
    } else {
      EXPECT_FLOAT_EQ(circle->position.x, 40.0f + (e->m_vPos.x - 40.0f) / 16.0f);
      EXPECT_FLOAT_EQ(circle->position.y, 60.0f + (e->m_vPos.y - 60.0f) / 16.0f);
    }
    e->m_pSpellCircle = nullptr;
  }
}

TEST_F(EnemyTest, IndexesFromDataOutsideTheirRangesDoNothing) {
  Load("sub a\n  0 SetSideSprite 2, 0\n  0 SetSideSprite -1, 0\n  0 SideSpriteInterrupt 5, 3\n"
       "  0 PinSpellCircle 0, 1, 2, 3\n  0 SetDeathEffects 4, 200, 0\n  0 SetBossSlot 8\n  0 SetLife 0\n"
       "  9999 End\n");
  CEnemy* e = Spawn(0, 120.0f, 80.0f, -1, 2);
  EXPECT_EQ(e->m_asprSide[0].m_nScript, -1);
  EXPECT_EQ(e->m_asprSide[1].m_nScript, -1);
  EXPECT_TRUE(e->m_abyFlags[3] & EnemyFlags::CirclePinned ? false : true);
  EXPECT_FALSE(e->IsBoss());
  EXPECT_FALSE(g_EnemyManager.IsBossPresent());
  Frames(1);  // dies with a scatter colour past 0-7: the first colour's effect
  EXPECT_FALSE(e->IsInUse());
  EXPECT_EQ(Items(), 1);
}

TEST_F(EnemyTest, TheUntouchableCountdownHidesABossDuringLateBombs) {
  Load("sub boss\n  0 SetBossSlot 0\n  9999 End\n");
  CEnemy* b = Spawn(0);
  g_GameManager.m_nStage = 7;
  g_EnemyManager.m_spell.m_nState = 1;
  g_EnemyManager.m_spell.m_nCard = 120;
  g_Player.m_Bomb.running = 1;
  Frames(1);
  EXPECT_TRUE(b->IsHidden());
  EXPECT_EQ(b->m_wUntouchableFrames, 60);
  g_Player.m_Bomb.running = 0;
  Frames(60);
  EXPECT_TRUE(b->IsHidden());
  Frames(1);
  EXPECT_FALSE(b->IsHidden());
}

}  // namespace
