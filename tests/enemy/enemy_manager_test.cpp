// The enemy manager: spawning from the template, damage with its caps and
// spell-card and invulnerability rules, life thresholds, every death mode
// with its drops, leaving the field, the rank clock, boss values and the
// player's aim targets.
#include <cmath>

#include "tests/enemy/enemy_test_util.h"

namespace {

using enemytest::EnemyTest;
using enemytest::kIdle;

TEST_F(EnemyTest, SpawnCopiesTheTemplateAndTakesTheArguments) {
  Load("sub a\n  0 SetLife 800\n  9999 End\nsub ends\n  0 End\n");
  CEnemy* e = Spawn(0, 100.0f, 50.0f, 30, 3, 700, true);
  ASSERT_NE(e, g_EnemyManager.Spare());
  EXPECT_TRUE(e->IsInUse());
  EXPECT_TRUE(e->IsMirrored());
  // The first step's life is the one the boss bar measures.
  EXPECT_EQ(e->m_nLife, 800);
  EXPECT_EQ(e->m_nMaxLife, 800);
  EXPECT_EQ(e->m_nScore, 700);
  EXPECT_EQ(e->m_nItemDrop, 3);
  EXPECT_EQ(e->m_vPos.x, 100.0f);
  EXPECT_EQ(e->m_vHitSize.x, 12.0f);
  EXPECT_EQ(e->m_nDeathSub, -1);
  EXPECT_EQ(e->m_bulletSpawn.sound, 7);
  EXPECT_EQ(e->m_bulletSpawn.exSound, 25);
  EXPECT_FLOAT_EQ(e->m_fRankSpeedLo, -0.15f);
  EXPECT_EQ(e->m_asprSide[0].m_nScript, -1);
  EXPECT_EQ(e->TrailAnyAt(95).pos.x, -999.0f);

  // Item 0x1ff is taken as a signed byte: -1, the random drop.
  CEnemy* f = Spawn(0, 0, 0, -1, 0x1ff, -1);
  EXPECT_EQ(f->m_nItemDrop, -1);
  EXPECT_EQ(f->m_nScore, 100);

  // A script that ends in its first step frees the slot again.
  CEnemy* g = Spawn(1);
  EXPECT_FALSE(g->IsInUse());
}

TEST_F(EnemyTest, AFullPoolGivesTheSpareUntouched) {
  Load(kIdle);
  for (int i = 0; i < ENEMY_COUNT; ++i) ASSERT_NE(Spawn(0), g_EnemyManager.Spare());
  CEnemy* spare = Spawn(0, 1.0f, 2.0f, 5);
  ASSERT_EQ(spare, g_EnemyManager.Spare());
  EXPECT_FALSE(spare->IsInUse());
  EXPECT_EQ(spare->m_nLife, 0);
}

TEST_F(EnemyTest, AChildTakesItsParentsVariablesAndIsNeverMirrored) {
  Load("sub parent\n  0 SetInt $i0, 41\n  0 SetFloat $f2, 2.5\n  0 SpawnChildRelative %child, 10, 0, 0, 60, -1, 50\n"
       "  0 SetInt $i0, 7\n  9999 End\n"
       "sub child\n  0 AddInt $i1, $i0, 1\n  9999 End\n");
  CEnemy* p = Spawn(0, 100.0f, 100.0f, -1, -2, -1, true);
  CEnemy* c = &g_EnemyManager.m_aEnemies[1];
  ASSERT_TRUE(c->IsInUse());
  EXPECT_FALSE(c->IsMirrored());
  EXPECT_EQ(c->m_Context.m_Vars.m_anInt[1], 42);  // the parent's 41 at the spawn
  EXPECT_EQ(c->m_Context.m_Vars.m_afFloat[2], 2.5f);
  EXPECT_EQ(p->m_Context.m_Vars.m_anInt[0], 7);
  EXPECT_EQ(c->m_vPos.x, 110.0f);
  EXPECT_EQ(c->m_nLife, 60);
  EXPECT_EQ(c->m_nScore, 50);

  // No child from an enemy without life.
  Load("sub parent\n  0 SetLife 0\n  0 SpawnChild %child, 10, 0, 0, 60, -1, 50\n  9999 End\nsub child\n  9999 End\n");
  g_EnemyManager.Initialize();
  Spawn(0);
  EXPECT_FALSE(g_EnemyManager.m_aEnemies[1].IsInUse());
}

struct DamageCase {
  const char* name;
  int32_t damage;
  bool boss, focused, bombRunning;
  int32_t spellState, bombMark;
  int32_t invulnerable;
  float hitSize2;  // second box width, 0 none
  int32_t lifeLost;
  int32_t quendle;
  int32_t scoreTenths;
};

class EnemyDamage : public EnemyTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(EnemyDamage, LifeGaugeAndScore) {
  const DamageCase& c = GetParam();
  Load(kIdle);
  CEnemy* e = Spawn(0, 192.0f, 100.0f, 1000);
  if (c.boss) e->m_abyFlags[1] |= EnemyFlags::Boss;
  e->m_vHitSize2 = platform::Vector3(c.hitSize2, c.hitSize2, c.hitSize2);
  e->m_tmInvulnerable.Start(c.invulnerable);
  Damage(c.damage, c.bombRunning);
  g_Player.m_bFocused = c.focused;
  g_EnemyManager.m_spell.m_nState = c.spellState;
  g_EnemyManager.m_spell.m_nBombMark = c.bombMark;
  Frames(1);
  EXPECT_EQ(1000 - e->m_nLife, c.lifeLost) << c.name;
  EXPECT_EQ(e->m_nDamageTaken, c.lifeLost) << c.name;
  EXPECT_EQ(g_GameManager.m_nQuendle, c.quendle) << c.name;
  EXPECT_EQ(static_cast<int32_t>(m_Record.dwScore), c.scoreTenths) << c.name;
  // Hit, so the flash is on for this frame.
  EXPECT_EQ(e->m_byHitFlash, c.damage > 0 ? 1 : 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnemyDamage,
    ::testing::Values(
        //         name                 dmg boss  focus bomb spell mark inv box2  lost  gauge score
        DamageCase{"unfocused shot",    100, false, false, false, 0, 0, 0, 0.0f, 70, 30, 14},
        DamageCase{"focused ordinary",  100, false, true, false, 0, 0, 0, 0.0f, 70, 0, 14},
        DamageCase{"boss unfocused",    100, true, false, false, 0, 0, 0, 0.0f, 70, 110, 14},
        DamageCase{"small gain is 10",  5, false, false, false, 0, 0, 0, 0.0f, 5, 10, 1},
        DamageCase{"no gauge in bomb",  100, false, false, true, 0, 0, 0, 0.0f, 70, 0, 14},
        DamageCase{"card shot 70",      70, true, false, false, 1, 0, 0, 0.0f, 10, 70, 14},
        DamageCase{"card shot 5",       5, true, false, false, 1, 0, 0, 0.0f, 1, 10, 1},
        DamageCase{"card bomb marked",  70, true, false, true, 1, 1, 0, 0.0f, 23, 0, 14},
        DamageCase{"card bomb unmarked", 70, true, false, true, 1, 0, 0, 0.0f, 0, 0, 14},
        DamageCase{"invulnerable boss", 70, true, false, false, 0, 0, 30, 0.0f, 7, 70, 14},
        DamageCase{"invulnerable enemy", 70, false, false, false, 0, 0, 30, 0.0f, 0, 20, 14},
        DamageCase{"second box",        10, false, false, false, 0, 0, 0, 8.0f, 14, 10, 2},
        DamageCase{"second box bomb",   10, false, false, true, 0, 0, 0, 8.0f, 10, 0, 2}),
    [](const ::testing::TestParamInfo<DamageCase>& i) {
      std::string n;
      for (const char* p = i.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

// The gauge a hit of 100 fills, by stage: damage / (30 - 2 × stage) × 10
// for an enemy, damage / (10 - stage) × 10 for a boss shot unfocused; a
// divisor that comes to 0 or below (stages past the table) counts as 1.
TEST_F(EnemyTest, TheGaugeAHitFillsFallsWithTheStagesDivisor) {
  struct Case {
    int stage;
    bool boss;
    int32_t quendle;
  };
  const Case cases[] = {
      {1, false, 30},   {3, false, 40},   {7, false, 60},   {14, false, 500},
      {15, false, 1000}, {16, false, 1000}, {1, true, 110},   {2, true, 120},
      {3, true, 140},   {9, true, 1000},  {10, true, 1000}, {11, true, 1000},
  };
  Load(kIdle);
  for (const Case& c : cases) {
    ResetNeighbours();
    g_EnemyManager.Initialize();
    g_GameManager.m_nQuendle = 0;
    g_GameManager.m_nStage = c.stage;
    CEnemy* e = Spawn(0, 192.0f, 100.0f, 100000);
    if (c.boss) e->m_abyFlags[1] |= EnemyFlags::Boss;
    Damage(100);
    Frames(1);
    EXPECT_EQ(g_GameManager.m_nQuendle, c.quendle) << "stage " << c.stage << (c.boss ? " boss" : " enemy");
  }
}

TEST_F(EnemyTest, TheHitFlashShowsEveryOtherFrameUnderFire) {
  Load(kIdle);
  CEnemy* e = Spawn(0, 192.0f, 100.0f, 100000);
  Damage(1);
  bool shown[4];
  for (bool& s : shown) {
    Frames(1);
    s = (e->m_sprMain.m_dwFlags & SprtFlags::UseColor2) != 0;
  }
  EXPECT_TRUE(shown[0]);
  EXPECT_FALSE(shown[1]);
  EXPECT_TRUE(shown[2]);
  EXPECT_FALSE(shown[3]);
  EXPECT_EQ(e->m_sprMain.m_dwColor2 & 0x00ffffffu, 0x00ff80c0u);
}

TEST_F(EnemyTest, ALifeThresholdFiresOnceAndEndsTheMinions) {
  Load("sub boss\n  0 SetBossSlot 0\n  0 SetLife 500\n  0 SetLifeTrigger 1, 300, %phase2\n  0 SetAutoFire 30\n"
       "  9999 End\n"
       "sub phase2\n  0 SetInt $i0, 1\n  9999 End\n"
       "sub minion\n  9999 End\n");
  CEnemy* boss = Spawn(0, 192.0f, 100.0f);
  CEnemy* minion = Spawn(2, 50.0f, 100.0f);
  boss->m_nLife = 250;
  boss->m_nDepth = 3;
  Frames(1);
  EXPECT_EQ(boss->m_nLife, 300);
  EXPECT_EQ(boss->m_anLifeThreshold[1], -1);
  EXPECT_EQ(boss->m_Context.m_wSubId, 1);
  EXPECT_EQ(boss->m_nFireInterval, 0);
  EXPECT_FLOAT_EQ(boss->m_fRankSpeedHi, 0.5f);
  EXPECT_EQ(boss->m_nDepth, 0);
  EXPECT_EQ(minion->m_nLife, 0);
  Frames(1);
  EXPECT_EQ(boss->m_Context.m_Vars.m_anInt[0], 1);
  EXPECT_FALSE(minion->IsInUse());  // it died on its own update
}

TEST_F(EnemyTest, DeathModesScoreDropAndRunTheDeathSub) {
  Load("sub a\n  0 SetDeathSub 1\n  9999 End\n"
       "sub dying\n  0 SetInt $i0, 5\n  9999 End\n");
  struct Case {
    int mode;
    bool inUse, interacts;
    int32_t scoreTenths;
    int drops;
  } cases[] = {{0, false, true, 30, 1}, {1, true, false, 30, 1}, {2, true, true, 0, 1}, {3, true, true, 0, 0}};
  for (const Case& c : cases) {
    g_EnemyManager.Initialize();
    ResetNeighbours();
    m_Record.dwScore = 0;
    CEnemy* e = Spawn(0, 192.0f, 100.0f, 10, 4, 300);
    e->m_abyFlags[2] |= static_cast<uint8_t>(c.mode);
    e->m_nLife = 0;
    Frames(1);
    EXPECT_EQ(e->IsInUse(), c.inUse) << c.mode;
    EXPECT_EQ(e->Interacts(), c.interacts) << c.mode;
    EXPECT_EQ(static_cast<int32_t>(m_Record.dwScore), c.scoreTenths) << c.mode;
    EXPECT_EQ(Items(), c.drops) << c.mode;
    if (c.drops) {
      EXPECT_EQ(ItemAt(0).m_cType, 4);
    }
    EXPECT_TRUE(Events() & REPLAY_EVENT_ENEMY_GONE) << c.mode;
    if (c.mode == 3) {
      // Revived: life 1, no longer loses life, death mode 0.
      EXPECT_EQ(e->m_nLife, 1);
      EXPECT_FALSE(e->m_abyFlags[1] & EnemyFlags::LosesLife);
      EXPECT_EQ(e->DeathModeValue(), 0);
    }
    if (c.inUse) {
      EXPECT_EQ(e->m_nDeathSub, -1) << c.mode;
      Frames(1);
      EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], 5) << c.mode;
    }
  }
}

TEST_F(EnemyTest, DeathModeTwoRepeatsItsDeathWhileLifeStaysAtZero) {
  Load(kIdle);
  CEnemy* e = Spawn(0, 192.0f, 100.0f, 10, 1);
  e->m_abyFlags[2] |= DEATH_KEEP;
  e->m_nLife = 0;
  Frames(3);
  EXPECT_TRUE(e->IsInUse());
  EXPECT_EQ(Items(), 3);
}

TEST_F(EnemyTest, AFreedBossGivesUpItsSlot) {
  Load("sub boss\n  0 SetBossSlot 2\n  9999 End\n");
  CEnemy* e = Spawn(0);
  ASSERT_EQ(g_EnemyManager.Boss(2), e);
  EXPECT_TRUE(g_EnemyManager.IsBossPresent());
  e->m_nLife = 0;
  g_EnemyManager.m_spell.m_nState = 1;  // no conversion into points
  Frames(1);
  EXPECT_FALSE(e->IsInUse());
  EXPECT_EQ(g_EnemyManager.Boss(2), nullptr);
  EXPECT_FALSE(g_EnemyManager.IsBossPresent());
}

TEST_F(EnemyTest, TheRandomDropComesEveryThirdKillAlongTheTable) {
  Load(kIdle);
  g_EnemyManager.m_wKillCounter = 2;
  g_EnemyManager.m_wDropIndex = 7;
  std::vector<int> dropsAfter;
  for (int k = 0; k < 6; ++k) {
    CEnemy* e = Spawn(0, 192.0f, 100.0f, 1, -1);
    e->m_nLife = 0;
    Frames(1);
    dropsAfter.push_back(Items());
  }
  EXPECT_EQ(dropsAfter, (std::vector<int>{0, 1, 1, 1, 2, 2}));  // the second and fifth kills drop
  EXPECT_EQ(ItemAt(0).m_cType, RandomItemDropTable[7]);
  EXPECT_EQ(ItemAt(1).m_cType, RandomItemDropTable[8]);
  EXPECT_EQ(g_EnemyManager.m_wDropIndex, 9);
}

TEST_F(EnemyTest, ABossKilledOutsideACardTurnsEverythingIntoPoints) {
  Load("sub boss\n  0 SetBossSlot 0\n  9999 End\nsub minion\n  0 SetGrazeableBody 1\n  9999 End\n");
  CEnemy* boss = Spawn(0, 192.0f, 100.0f);
  CEnemy* m1 = Spawn(1, 50.0f, 60.0f);
  CEnemy* m2 = Spawn(1, 80.0f, 60.0f);
  boss->m_nLife = 0;
  Frames(1);
  // No bullets; 2000 and 2030 from the two grazeable minions.
  EXPECT_EQ(PointBonus(), 4030);
  EXPECT_EQ(m_Record.dwScore, 10u + 403u + 20u);  // the minions' own 100 each as they die
  EXPECT_EQ(m1->m_nLife, 0);
  EXPECT_EQ(m2->m_nLife, 0);
  EXPECT_EQ(ItemAt(0).m_cType, ITEM_STAR);  // stars flying to the player
  EXPECT_EQ(ItemAt(0).m_cMotion, ITEM_FLY);
  EXPECT_EQ(g_Hud.m_bBossBar, 0);
}

// Grazeable bodies pay 2000, then 30 more each, held at the cap, whose
// popups turn yellow: white below the cap, yellow at it.
TEST_F(EnemyTest, GrazeableBodiesPayThirtyMoreEachUpToTheCap) {
  struct Case {
    int32_t cap;
    int32_t values[4];
    bool yellow[4];
  };
  const Case cases[] = {
      {8000, {2000, 2030, 2060, 2090}, {false, false, false, false}},
      {2060, {2000, 2030, 2060, 2060}, {false, false, true, true}},
      {2045, {2000, 2030, 2045, 2045}, {false, false, true, true}},
      {2000, {2000, 2000, 2000, 2000}, {true, true, true, true}},
  };
  Load("sub minion\n  0 SetGrazeableBody 1\n  9999 End\n");
  for (const Case& c : cases) {
    ResetNeighbours();
    g_EnemyManager.Initialize();
    for (int k = 0; k < 4; ++k) Spawn(0, 50.0f + 30.0f * k, 60.0f);
    const int32_t first = g_TextOverlay.m_nPopupNext;
    const int32_t total = g_EnemyManager.ConvertEnemiesToPoints(c.cap, 5);
    EXPECT_EQ(total, 5 + c.values[0] + c.values[1] + c.values[2] + c.values[3]) << "cap " << c.cap;
    for (int k = 0; k < 4; ++k) {
      const ScorePopup& p = g_TextOverlay.m_aPopups[(first + k) % kPopupRingSize];
      int32_t v = 0;
      for (int i = p.digitCount - 1; i >= 0; --i) v = v * 10 + p.digits[i];
      EXPECT_EQ(v, c.values[k]) << "cap " << c.cap << " enemy " << k;
      EXPECT_EQ(p.color, c.yellow[k] ? 0xffffff00u : 0xffffffffu) << "cap " << c.cap << " enemy " << k;
    }
  }
}

TEST_F(EnemyTest, UnfilledTrailPointsGiveNoPoints) {
  Load("sub minion\n  0 SetGrazeableBody 1\n  0 SetTrail 1, 24, 0, 1\n  9999 End\n");
  Spawn(0, 50.0f, 60.0f);
  Frames(1);  // one history point filled
  const int32_t total = g_EnemyManager.ConvertEnemiesToPoints(8000, 0);
  EXPECT_EQ(total, 2000 + 2030);  // the enemy and its newest point, not the 3 empty ones
}

TEST_F(EnemyTest, AnEnemyLeavesTheFieldOnlyAfterHavingBeenOnIt) {
  Load("sub a\n  0 SetVelocity 0, 4, 0\n  9999 End\nsub b\n  0 SetVelocity 0, -4, 0\n  9999 End\n");
  CEnemy* below = Spawn(0, 192.0f, 500.0f);  // moves further down, never on the field
  CEnemy* rising = Spawn(1, 192.0f, 470.0f);
  Frames(10);
  EXPECT_TRUE(below->IsInUse());
  EXPECT_TRUE(rising->m_abyFlags[2] & EnemyFlags::BeenOnField);
  CEnemy* leaving = Spawn(0, 192.0f, 440.0f);
  CEnemy* bodiless = Spawn(0, 192.0f, 440.0f);
  Frames(1);
  bodiless->m_abyFlags[1] |= EnemyFlags::NoBody;  // it was on the field, then lost its body
  Frames(11);
  EXPECT_FALSE(leaving->IsInUse());
  EXPECT_TRUE(bodiless->IsInUse());  // an enemy without a body is never removed off the field
  EXPECT_TRUE(Events() & REPLAY_EVENT_ENEMY_GONE);
}

// Values a script could not compute (0 / 0, a remainder by 0): speeds and
// angles of such values count as 0; an enemy at such a position leaves the
// field as any other, and so do the bullets it fires from there.
TEST_F(EnemyTest, ValuesAScriptCouldNotComputeCountAsZeroOrLeaveTheField) {
  Load("sub a\n  0 DivFloat $f0, 0, 0\n  0 ModFloat $f1, 1, 0\n  0 BulletsFan 1, 0, 3, 1, $f1, $f1, $f0, $f0, 0\n"
       "  4 SetPosition $f0, 100, 0\n  4 BulletsFan 1, 0, 2, 1, 2, 2, 0, 0, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 192.0f, 100.0f);
  for (int i = 0; i < 3; ++i) {
    Frames(1);
    CBulletManager::OnUpdate(&g_BulletManager);
  }
  ASSERT_TRUE(e->IsInUse());
  EXPECT_TRUE(std::isnan(e->m_Context.m_Vars.m_afFloat[0]));
  EXPECT_TRUE(std::isnan(e->m_Context.m_Vars.m_afFloat[1]));
  ASSERT_EQ(LiveBullets(), 3);
  for (int i = 0; i < BULLET_POOL; ++i) {
    const CBullet& b = g_BulletManager.m_aBullets[i];
    if (b.m_wState == BULLET_FREE) continue;
    EXPECT_EQ(b.m_fSpeed, 0.0f);
    EXPECT_EQ(b.m_vVelocity, platform::Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b.m_vPos.x, 192.0f);
  }
  for (int i = 0; i < 3 && e->IsInUse(); ++i) {
    Frames(1);
    CBulletManager::OnUpdate(&g_BulletManager);
  }
  EXPECT_FALSE(e->IsInUse());
  EXPECT_TRUE(Events() & REPLAY_EVENT_ENEMY_GONE);
  CBulletManager::OnUpdate(&g_BulletManager);
  EXPECT_EQ(LiveBullets(), 3);  // only the three standing ones
}

TEST_F(EnemyTest, ATrailKeepsItsEnemyUntilTheOldestPointLeaves) {
  Load("sub a\n  0 SetVelocity 0, 8, 0\n  0 SetTrail 1, 10, 0, 1\n  9999 End\n"
       "sub b\n  0 SetVelocity 0, 8, 0\n  0 SetTrail 1, 0, 0, 0\n  9999 End\n");
  CEnemy* e = Spawn(0, 192.0f, 300.0f);
  CEnemy* f = Spawn(1, 192.0f, 440.0f);
  EXPECT_EQ(f->m_nTrailStep, 1);  // a step of 0 would never advance
  Frames(4);
  EXPECT_FALSE(f->IsInUse());  // no history: its own position counts
  Frames(17);
  EXPECT_TRUE(e->IsInUse());  // off the field, its tail still on it
  EXPECT_GT(e->m_vPos.y - 16.0f, 448.0f);
  Frames(9);
  EXPECT_FALSE(e->IsInUse());
}

TEST_F(EnemyTest, TheRankRisesEveryIntervalOutsideDialogue) {
  m_Record.fLives = 2.0f;
  Frames(1920 * 2 + 1);
  EXPECT_EQ(g_GameManager.m_nRank, 16 + 2);  // frames 1920 and 3840
  EXPECT_EQ(g_GameManager.m_nProgress, 1920 * 2 + 1);
  // Many lives count as 8: an interval of 480, never 0.
  g_EnemyManager.Initialize();
  g_GameManager.m_nRank = 10;
  m_Record.fLives = 20.0f;
  Frames(961);
  EXPECT_EQ(g_GameManager.m_nRank, 12);
  // No rank and no progress during dialogue.
  g_Hud.m_pData->dialogue.scriptIndex = 0;
  const int32_t progress = g_GameManager.m_nProgress;
  Frames(480);
  EXPECT_EQ(g_GameManager.m_nRank, 12);
  EXPECT_EQ(g_GameManager.m_nProgress, progress);
}

TEST_F(EnemyTest, TheBossShowsItsLifeRatioAndMarker) {
  Load("sub boss\n  0 SetBossSlot 0\n  0 SetLife 400\n  9999 End\nsub empty\n  0 SetBossSlot 1\n  0 SetLife 0\n"
       "  0 SetInteracts 0\n  9999 End\n");
  CEnemy* boss = Spawn(0, 100.0f, 80.0f);
  EXPECT_EQ(g_Hud.m_bBossBar, 1);
  boss->m_nLife = 100;
  Frames(1);
  EXPECT_FLOAT_EQ(g_Hud.m_fBossLifeTarget, 0.25f);
  EXPECT_EQ(g_TextOverlay.m_aMarkers[0].m_vPos.x, 132.0f);
  EXPECT_EQ(g_TextOverlay.m_aMarkers[0].m_vPos.y, 472.0f);
  // A boss of max life 0 shows a ratio of 0, not infinity.
  g_EnemyManager.Initialize();
  Load("sub boss\n  0 SetBossSlot 0\n  0 SetLife 0\n  0 SetInteracts 0\n  0 SetLife 5\n  9999 End\n");
  CEnemy* z = Spawn(0);
  z->m_nMaxLife = 0;
  Frames(1);
  EXPECT_EQ(g_Hud.m_fBossLifeTarget, 0.0f);
}

TEST_F(EnemyTest, AimTargetsPreferBossesThenTheLowestEnemy) {
  Load(kIdle + std::string("sub boss\n  0 SetBossSlot 0\n  9999 End\n"));
  g_Player.m_vPos = platform::Vector3(192.0f, 400.0f, 0.0f);
  Spawn(0, 100.0f, 100.0f);
  Spawn(0, 300.0f, 200.0f);
  Frames(1);
  EXPECT_EQ(g_Player.m_vHomingTarget.x, 300.0f);  // the lowest
  EXPECT_EQ(g_Player.m_nTargetChosen, 0);

  ResetNeighbours();
  g_Player.m_vPos = platform::Vector3(192.0f, 400.0f, 0.0f);
  Spawn(1, 150.0f, 50.0f);
  Frames(1);
  EXPECT_EQ(g_Player.m_vHomingTarget.x, 150.0f);  // a boss wins over lower enemies
  EXPECT_EQ(g_Player.m_nTargetChosen, 1);

  // Character 2: the boss outside the upward cone claims nothing.
  ResetNeighbours();
  uint8_t character = 2;
  g_GameLink.pCharacter = &character;
  g_Player.m_vPos = platform::Vector3(192.0f, 400.0f, 0.0f);
  g_EnemyManager.Initialize();
  Spawn(1, 20.0f, 380.0f);   // boss far to the side
  Spawn(0, 200.0f, 100.0f);  // an enemy straight above
  Frames(1);
  EXPECT_EQ(g_Player.m_vAimTarget.x, 200.0f);
  EXPECT_EQ(g_Player.m_nTargetChosen, 0);
}

TEST_F(EnemyTest, BodyCollisionGrazesAndHurts) {
  Load(kIdle + std::string("sub graze\n  0 SetGrazeableBody 1\n  9999 End\n"));
  // The player's hit and graze boxes over the enemies; invulnerable, so a
  // hit does not kill it.
  g_Player.m_byState = PLAYER_INVULNERABLE;
  g_Player.m_vHitMin = g_Player.m_vGrazeMin = platform::Vector3(180.0f, 90.0f, 0.0f);
  g_Player.m_vHitMax = g_Player.m_vGrazeMax = platform::Vector3(204.0f, 110.0f, 0.0f);
  CEnemy* e = Spawn(0, 192.0f, 100.0f, 100);
  Frames(1);
  EXPECT_EQ(e->m_nLife, 90);  // touching the player costs an ordinary enemy 10
  EXPECT_TRUE(Events() & 0x2);
  EXPECT_EQ(m_Record.dwStageGraze, 0u);  // only a grazeable body grazes
  CEnemy* g = Spawn(1, 192.0f, 100.0f, 100);
  Frames(6);
  EXPECT_EQ(g->m_nLife, 100);
  EXPECT_EQ(m_Record.dwStageGraze, 1u);  // every sixth frame of its clock
  EXPECT_EQ(g->m_byLayer, 2);
  EXPECT_EQ(g_EnemyManager.m_apLayer[2], g);
}

TEST_F(EnemyTest, RegistrationDrawsTheKillCounterAndHidesTheMarkers) {
  g_TextOverlay.m_aMarkers[1].m_vPos = platform::Vector3(5.0f, 5.0f, 5.0f);
  g_Random.m_wState = 0x1234;
  CRandom expect;
  expect.m_wState = 0x1234;
  const uint16_t a = expect.NextU16(), b = expect.NextU16();
  g_EnemyManager.m_spell.m_nState = 2;
  ASSERT_EQ(CEnemyManager::OnAdded(&g_EnemyManager), 0);
  EXPECT_EQ(g_EnemyManager.m_wKillCounter, a % 3);
  EXPECT_EQ(g_EnemyManager.m_wDropIndex, b % 8);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nState, 0);
  EXPECT_EQ(g_TextOverlay.m_aMarkers[1].m_vPos.x, -999.0f);
}

}  // namespace
