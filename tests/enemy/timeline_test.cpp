/*
 * Tests the enemy manager's timelines: when records fire, in what order timelines run, spawn
 * variants with random and mirrored placement, dialogue and boss holds that freeze a timeline's
 * clock, malformed records, and a full enemy pool. TimelineTest drives only UpdateScripts and then
 * advances the shared frame counter. Enemies report back through the probe instruction, whose hits
 * carry the frame, the value and the enemy. Each test loads a script first, because the timelines
 * and subs it names are read from the loaded file.
 */
#include "tests/enemy/ecl_test_util.h"

using namespace ecltest;

namespace {

class TimelineTest : public EclTest {
 protected:
  // Runs n frames of the manager's script side.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      g_EnemyManager.UpdateScripts();
      Frame() += 1;
    }
  }
  // The enemies in use, in slot order.
  std::vector<CEnemy*> Live() {
    std::vector<CEnemy*> v;
    for (int i = 0; i < ENEMY_COUNT; ++i)
      if (g_EnemyManager.m_aEnemies[i].IsInUse()) v.push_back(&g_EnemyManager.m_aEnemies[i]);
    return v;
  }
};

// Each spawned enemy reports its sub's number and the frame of its first
// step through the probe.
const char kProbes[] =
    "sub 0\n  0 PlaySound 0\nidle:\n  0 Wait 1000\n  0 Jump @idle\n"
    "sub 1\n  0 PlaySound 1\nidle:\n  0 Wait 1000\n  0 Jump @idle\n"
    "sub 2\n  0 PlaySound 2\n  0 End\n";

// The record at 2 comes after the records at 3 in the file, so the cursor has already passed frame
// 2 when it reaches it, and it never runs. Sub 2 ends on its first step, so only three enemies
// remain. Spawn's arguments after the sub are x, y, z, life, item drop and score. SpawnDefault
// takes the last three from the template, which gives life 1, item -1 and score 100.
TEST_F(TimelineTest, RecordsRunAtTheirFrameInFileOrder) {
  Load(std::string(kProbes) +
       "timeline 0\n"
       "  3 Spawn 1, 10, 20, 0, 50, 2, 700\n"
       "  3 SpawnDefault 0, 30, 40, 0\n"
       "  2 Spawn 1, 0, 0, 0, -1, -1, -1\n"  // already passed when reached: dropped
       "  6 Spawn 2, 0, 0, 0, -1, -1, -1\n"  // its first step ends it: the slot is freed again
       "  8 SpawnDefault 0, 1, 2, 3\n");
  Frames(12);
  // The spawn's first step, then the first update of the same frame.
  std::vector<int> frames;
  for (const ProbeHit& h : Hits()) frames.push_back(h.frame);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1, 0, 2, 0}));
  EXPECT_EQ(frames, (std::vector<int>{3, 3, 6, 8}));
  std::vector<CEnemy*> live = Live();
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(live[0]->m_vPos, platform::Vector3(10, 20, 0));
  EXPECT_EQ(live[0]->m_nLife, 50);
  EXPECT_EQ(live[0]->m_nMaxLife, 50);
  EXPECT_EQ(live[0]->m_nItemDrop, 2);
  EXPECT_EQ(live[0]->m_nScore, 700);
  EXPECT_EQ(live[1]->m_nLife, 1);  // the template's
  EXPECT_EQ(live[1]->m_nItemDrop, -1);
  EXPECT_EQ(live[1]->m_nScore, 100);
  EXPECT_EQ(live[2]->m_vPos, platform::Vector3(1, 2, 3));
  EXPECT_EQ(g_EnemyManager.m_aTimelines[0].m_tmClock.current, 12);
}

// Timelines 0 and 2 make a count of 3, and the empty index 1 is simply passed over. Index order
// makes timeline 0's sub 1 report before timeline 2's sub 0.
TEST_F(TimelineTest, TimelinesRunInIndexOrderUpToTheCount) {
  Load(std::string(kProbes) +
       "timeline 0\n  1 SpawnDefault 1, 0, 0, 0\n"
       "timeline 2\n  1 SpawnDefault 0, 0, 0, 0\n");
  Frames(2);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(g_EclFile.TimelineCount(), 3);
  // A count of 0 runs nothing.
  Load(kProbes);
  Hits().clear();
  g_EnemyManager.Initialize();
  Frames(5);
  EXPECT_TRUE(Hits().empty());
}

// Frames(2) runs frames 0 and 1 with the bar set, so the frame 1 record is used up without
// spawning. Only the frame 2 record, reached after the bar is cleared, spawns and reports 1.
TEST_F(TimelineTest, SpawnsWhileTheBossBarIsUpAreConsumed) {
  Load(std::string(kProbes) + "timeline 0\n  1 SpawnDefault 0, 0, 0, 0\n  2 SpawnDefault 1, 0, 0, 0\n");
  int32_t bar = 1;
  g_GameLink.pBossBar = &bar;
  Frames(2);
  bar = 0;
  Frames(4);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1}));
}

// A coordinate at or below -990 is replaced by a random one, and -989.9 lies just above that mark,
// so it is kept. The first spawn draws x (scaled by 368) and then z (scaled by 800). The second
// spawn's y is exactly -990 and draws a value scaled by 416. The copy of the generator reproduces
// those draws in that order.
TEST_F(TimelineTest, RandomCoordinatesAtOrBelowTheMark) {
  Load(std::string(kProbes) +
       "timeline 0\n"
       "  0 SpawnRandom 0, -990, -989.9, -2000, 5, 1, 9\n"
       "  1 SpawnDefaultRandom 0, 50, -990, 12\n");
  CRandom replica = g_Random;
  Frames(1);
  std::vector<CEnemy*> live = Live();
  ASSERT_EQ(live.size(), 1u);
  float x = replica.NextFloat01() * 368.0f;
  float z = replica.NextFloat01() * 800.0f;
  EXPECT_EQ(live[0]->m_vPos, platform::Vector3(x, -989.9f, z));
  EXPECT_EQ(g_Random.m_dwCallCount, 4u);
  Frames(1);
  live = Live();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[1]->m_vPos, platform::Vector3(50, replica.NextFloat01() * 416.0f, 12));
  EXPECT_EQ(g_Random.m_dwCallCount, 6u);
}

TEST_F(TimelineTest, MirroredSpawns) {
  // The sub records whether its first step ran mirrored.
  Load(
      "sub 0\n  0 PlaySound 0\nidle:\n  0 Wait 1000\n  0 Jump @idle\n"
      "timeline 0\n"
      "  0 SpawnMirrored 0, 0, 0, 0, -1, -1, -1\n"
      "  1 SpawnDefaultMirrored 0, 0, 0, 0\n"
      "  2 SpawnRandomMirrored 0, 0, 0, 0, -1, -1, -1\n"
      "  3 SpawnDefaultRandomMirrored 0, 0, 0, 0\n"
      "  4 Spawn 0, 0, 0, 0, -1, -1, -1\n");
  std::vector<bool> firstStepMirrored;
  // This replaces the probe so that its hit records whether the enemy was mirrored at that step.
  g_EclActions.opcodes[105] = [](CEnemy* e, uint8_t*) {
    Hits().push_back(ProbeHit{Frame(), 0, e->IsMirrored() ? 1 : 0, e});
  };
  Frames(5);
  std::vector<CEnemy*> live = Live();
  ASSERT_EQ(live.size(), 5u);
  // The first hit of each enemy is its spawn step.
  std::vector<int32_t> atSpawn;
  for (int f = 0; f < 5; ++f)
    for (const ProbeHit& h : Hits())
      if (h.frame == f) {
        atSpawn.push_back(h.value);
        break;
      }
  // All four mirrored variants end up mirrored. Only the two non-random ones already are at their
  // spawn step; the random ones run their first step unmirrored.
  EXPECT_EQ(atSpawn, (std::vector<int32_t>{1, 1, 0, 0, 0}));
  EXPECT_EQ(std::vector<bool>({live[0]->IsMirrored(), live[1]->IsMirrored(), live[2]->IsMirrored(),
                               live[3]->IsMirrored(), live[4]->IsMirrored()}),
            std::vector<bool>({true, true, true, true, false}));
}

// The link hooks take captureless lambdas, so the hold flag and the dialogue log they read must be
// globals.
int g_nHolding = 0;
std::vector<int> g_Dialogues;

TEST_F(TimelineTest, DialogueHoldsKeepTheFrame) {
  for (float speed : {1.0f, 0.5f}) {
    SCOPED_TRACE(speed);
    // SetUp is called by hand on each pass, and Release at the end of the pass drops the file
    // before the next Load.
    SetUp();
    g_Supervisor.m_fGameSpeed = speed;
    Load(std::string(kProbes) +
         "timeline 0\n"
         "  2 StartDialogue 4\n"
         "  2 WaitDialogue\n"
         "  3 SpawnDefault 0, 0, 0, 0\n");
    g_Dialogues.clear();
    g_nHolding = 1;
    uint8_t character = 2;
    g_GameLink.pCharacter = &character;
    g_GameLink.startDialogue = [](int n) { g_Dialogues.push_back(n); };
    g_GameLink.isDialogueHolding = [] { return g_nHolding; };
    // At half speed the timeline clock needs 4 frames to reach the record at 2, against 2 frames
    // at full speed.
    int frames = speed == 1.0f ? 2 : 4;
    Frames(frames + 1);
    // Character 2 and argument 4 give 24.
    EXPECT_EQ(g_Dialogues, (std::vector<int>{24}));
    int32_t held = g_EnemyManager.m_aTimelines[0].m_tmClock.current;
    EXPECT_EQ(held, 2);
    Frames(20);
    EXPECT_EQ(g_EnemyManager.m_aTimelines[0].m_tmClock.current, held);  // unchanged while held
    EXPECT_TRUE(Hits().empty());
    g_nHolding = 0;
    // After release the frame 3 spawn runs. The log still holds one entry, so WaitDialogue does
    // not start the dialogue again.
    Frames(speed == 1.0f ? 2 : 4);
    EXPECT_EQ(HitValues(), (std::vector<int32_t>{0}));
    EXPECT_EQ(g_Dialogues.size(), 1u);  // the start ran once
    g_EclFile.Release();
  }
}

TEST_F(TimelineTest, DialogueNumberByCharacterDifficultyAndStage) {
  struct Case {
    int difficulty, stage, argument, expect;
  };
  // Three cases and the 24 above follow character times ten plus the argument. The exception is
  // difficulty 0 at stage 5 with argument 1, which gives 13.
  const Case cases[] = {{1, 5, 1, 11}, {0, 5, 1, 13}, {0, 4, 1, 11}, {0, 5, 2, 12}};
  for (const Case& c : cases) {
    SetUp();
    Load("timeline 0\n  0 StartDialogue " + std::to_string(c.argument) + "\n");
    int32_t difficulty = c.difficulty, stage = c.stage;
    uint8_t character = 1;
    g_GameLink.pDifficulty = &difficulty;
    g_GameLink.pStage = &stage;
    g_GameLink.pCharacter = &character;
    g_Dialogues.clear();
    g_GameLink.startDialogue = [](int n) { g_Dialogues.push_back(n); };
    Frames(1);
    EXPECT_EQ(g_Dialogues, (std::vector<int>{c.expect})) << c.difficulty << " " << c.stage << " " << c.argument;
    g_EclFile.Release();
    // The link points at loop locals, so it must be reset before they go out of scope.
    ResetGameLink();
  }
}

TEST_F(TimelineTest, BossRecords) {
  Load(std::string(kProbes) +
       "timeline 0\n"
       "  1 InterruptBoss 9, 3\n"    // no such slot: nothing
       "  1 InterruptBoss 2, 3\n"    // an empty slot: nothing
       "  1 InterruptBoss 0, 5\n"
       "  1 WaitBoss 12\n"           // no such slot: no hold
       "  1 WaitBoss 0\n"
       "  2 SpawnDefault 1, 0, 0, 0\n"
       "  3 SetPower 96\n");
  // The started enemy is placed in boss slot 0 by hand, so the records that name slot 0 find it.
  CEnemy* boss = Start(0, 400);
  g_EnemyManager.m_apBoss[0] = boss;
  // It is static so that the captureless setPower hook can write to it.
  static float power = 0;
  g_GameLink.setPower = [](float p) { power = p; };
  Frames(2);
  EXPECT_EQ(boss->m_nPendingInterrupt, -1);  // served at its update, handler 5 is sub 0
  EXPECT_GE(Hits().size(), 1u);
  int32_t held = g_EnemyManager.m_aTimelines[0].m_tmClock.current;
  Frames(5);
  EXPECT_EQ(g_EnemyManager.m_aTimelines[0].m_tmClock.current, held);
  // Clearing InUse empties slot 0. That releases the WaitBoss hold, and the held SpawnDefault and
  // SetPower records run.
  boss->m_abyFlags[0] &= static_cast<uint8_t>(~EnemyFlags::InUse);
  Hits().clear();
  Frames(3);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1}));
  EXPECT_EQ(power, 96.0f);
}

TEST_F(TimelineTest, RecordsOutsideTheTableOrWithoutTheirDataAreSkipped) {
  EclTimelineBuilder t;
  t.Record(0, 13, 0);                                // no such opcode
  t.Record(0, -2, 0, {EclArg::I(1), EclArg::I(2)});  // nor this
  t.Record(0, TIMELINE_SPAWN, 0, {EclArg::F(1)});    // too short for a spawn
  t.Record(0, TIMELINE_INTERRUPT_BOSS, 0);           // too short for its data
  t.Spawn(0, TIMELINE_SPAWN_DEFAULT, 0, 5, 6, 7);
  t.End();
  EclSubBuilder s;
  // The sub reports 0, then waits, so the single spawn stays alive and is counted once.
  s.Op(105, 0, {EclArg::I(0)}).Op(45, 0, {EclArg::I(1000)}).Op(1, 0, {});
  EclFileDesc desc;
  desc.subs.push_back(s.Bytes());
  desc.timelines.push_back(t.Bytes());
  ASSERT_EQ(LoadBytes(WriteEclFile(desc)), 0);
  Frames(1);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{0}));
  ASSERT_EQ(Live().size(), 1u);
  EXPECT_EQ(Live()[0]->m_vPos, platform::Vector3(5, 6, 7));
}

TEST_F(TimelineTest, FullPoolAndUnknownSubsGiveTheSpare) {
  Load(kProbes);
  for (int i = 0; i < ENEMY_COUNT; ++i) g_EnemyManager.m_aEnemies[i].m_abyFlags[0] |= EnemyFlags::InUse;
  // With every slot busy, the spawn returns the spare enemy rather than failing.
  EXPECT_EQ(g_EnemyManager.SpawnEnemy(0, platform::Vector3(0, 0, 0), 5, 0, 0, false), g_EnemyManager.Spare());
  g_EnemyManager.m_aEnemies[7].m_abyFlags[0] = 0;
  // Sub 3 does not exist in kProbes, so slot 7 stays free even though it is available. The next
  // valid spawn then takes it.
  EXPECT_EQ(g_EnemyManager.SpawnEnemy(3, platform::Vector3(0, 0, 0), 5, 0, 0, false), g_EnemyManager.Spare());
  EXPECT_FALSE(g_EnemyManager.m_aEnemies[7].IsInUse());
  EXPECT_EQ(g_EnemyManager.SpawnEnemy(0, platform::Vector3(0, 0, 0), 5, 0, 0, false), &g_EnemyManager.m_aEnemies[7]);
}

}  // namespace
