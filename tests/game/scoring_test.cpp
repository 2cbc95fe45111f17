// The scoring rules as tables: extends and their schedule, the rank in
// hundredths, the score count-up, the Quendle and border gauges, the unlock
// tests, the clear-record raise, the limits of restored values and the
// score-file records' field layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/sound_player.h"
#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "game/game_manager.h"
#include "game/start_components.h"

namespace {

// What the scoring rules told the other components.
struct Calls {
  // HUD message ids in the order the hud hook received them; the quendle test expects id 3 once
  // when the gauge first reaches its maximum.
  std::vector<int> messages;
  std::vector<int> rows;
  int borderStarts = 0;
  int borderState = PLAYER_BORDER_NONE;
  int bombsPerLife = 3;
};
// The hooks installed in SetUp are lambdas without captures, so they reach this state only through
// a global; SetUp resets it so no case sees another's calls.
Calls g_calls;

class Scoring : public ::testing::Test {
 protected:
  // Order matters: the defaults are copied first and then only the five hooks are replaced, so
  // every other component keeps its default behaviour. SetUp is also called inside some tests'
  // case loops to reset the hooks' record, the run record and the sound queue between cases.
  void SetUp() override {
    g_calls = Calls{};
    m_Components = *DefaultGameComponents();
    m_Components.hudShowMessage = [](int m) { g_calls.messages.push_back(m); };
    m_Components.hudMarkRow = [](int r) { g_calls.rows.push_back(r); };
    m_Components.startBorder = [] { ++g_calls.borderStarts; };
    m_Components.playerBorderState = [] { return g_calls.borderState; };
    m_Components.bombsPerLife = [] { return g_calls.bombsPerLife; };
    SetGameComponents(&m_Components);
    // The record pointer is set after Clear, so the manager ends up pointing at this fixture's
    // record whatever Clear resets.
    g_GameManager.Clear();
    g_GameManager.m_pRunRecord = &m_Record;
    m_Record = StgDataInf{};
    ClearSoundQueue();
  }
  // Detaches the fixture's record and hooks before the fixture is destroyed, so the global manager
  // and components never point into a dead test object.
  void TearDown() override {
    g_GameManager.m_pRunRecord = nullptr;
    g_GameManager.Clear();
    SetGameComponents(nullptr);
    ClearSoundQueue();
  }
  static void ClearSoundQueue() {
    // -1 marks an empty slot; SoundQueued scans every slot, so a sound counts as played if any
    // slot holds its id.
    for (int32_t& id : g_SoundPlayer.m_anEffectQueue) id = -1;
  }
  static bool SoundQueued(int id) {
    for (int32_t q : g_SoundPlayer.m_anEffectQueue)
      if (q == id) return true;
    return false;
  }
  CGameManager& gm = g_GameManager;
  StgDataInf m_Record{};
  GameComponents m_Components{};
};

// Thresholds are in points per difficulty and extend number, e.g. Lunatic goes 300, 400, 600, 800,
// 1000 for extends 3 to 7. The last case shows that an out-of-range extend number yields the
// largest uint32, a total no score reaches.
TEST(ExtendThresholds, ByDifficultyAndNumber) {
  struct Case {
    int difficulty, n;
    uint32_t threshold;
  };
  const Case cases[] = {
      {DIFFICULTY_EASY, 0, 50},       {DIFFICULTY_NORMAL, 1, 125},    {DIFFICULTY_HARD, 2, 200},
      {DIFFICULTY_LUNATIC, 3, 300},   {DIFFICULTY_LUNATIC, 4, 400},   {DIFFICULTY_LUNATIC, 5, 600},
      {DIFFICULTY_LUNATIC, 6, 800},   {DIFFICULTY_LUNATIC, 7, 1000},  {DIFFICULTY_EXTRA, 0, 200},
      {DIFFICULTY_EXTRA, 1, 500},     {DIFFICULTY_PHANTASM, 2, 800},  {DIFFICULTY_PHANTASM, 3, 1300},
      {DIFFICULTY_EASY, std::numeric_limits<int>::max(), std::numeric_limits<uint32_t>::max()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtendThreshold(c.difficulty, c.n), c.threshold) << "difficulty " << c.difficulty << " n " << c.n;
}

// An extend gives a life while the truncated stock is below 8, otherwise a bomb while bombs are
// below 8, otherwise nothing. 7.9 lives count as 7, so a life is added to give 8.9. The expected
// rank is 18 whenever something was given and 16 when nothing was; sound 28 and the HUD row follow
// the same choice.
TEST_F(Scoring, ExtendGivesALifeThenABombThenNothing) {
  gm.m_nDifficulty = DIFFICULTY_NORMAL;
  gm.InitRank();
  struct Case {
    float lives, bombs;
    float livesAfter, bombsAfter;
    bool sound;
    int row;  // -1 none
    int rank, fraction;
  };
  const Case cases[] = {
      {2.0f, 3.0f, 3.0f, 3.0f, true, HUD_ROW_LIVES, 18, 0},
      {7.9f, 3.0f, 8.9f, 3.0f, true, HUD_ROW_LIVES, 18, 0},  // truncated: 7 lives
      {8.0f, 7.0f, 8.0f, 8.0f, true, HUD_ROW_BOMBS, 18, 0},
      {8.0f, 8.0f, 8.0f, 8.0f, false, -1, 16, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    gm.m_nDifficulty = DIFFICULTY_NORMAL;
    gm.InitRank();
    m_Record.fLives = c.lives;
    m_Record.fBombs = c.bombs;
    gm.Extend();
    EXPECT_FLOAT_EQ(m_Record.fLives, c.livesAfter);
    EXPECT_FLOAT_EQ(m_Record.fBombs, c.bombsAfter);
    EXPECT_EQ(SoundQueued(28), c.sound);
    EXPECT_EQ(g_calls.rows, c.row < 0 ? std::vector<int>{} : std::vector<int>{c.row});
    EXPECT_EQ(gm.m_nRank, c.rank);
    EXPECT_EQ(gm.m_nRankFraction, c.fraction);
  }
}

// On Lunatic, 49 points is below the first threshold of 50, so nothing happens. A total of 300
// passes 50, 125, 200 and 300 in one call: the index goes to 4, the next threshold to 400, and 2
// lives become 6.
TEST_F(Scoring, ExtendScheduleCatchesUpAndStopsAtANegativeIndex) {
  gm.m_nDifficulty = DIFFICULTY_LUNATIC;
  gm.InitRank();
  m_Record.fLives = 2.0f;
  m_Record.dwTotalPoints = 49;
  gm.ExtendSchedule();
  EXPECT_EQ(m_Record.nExtendIndex, 0);
  EXPECT_EQ(m_Record.dwNextExtend, 50u);
  m_Record.dwTotalPoints = 300;  // past 50, 125, 200 and 300 at once
  gm.ExtendSchedule();
  EXPECT_EQ(m_Record.nExtendIndex, 4);
  EXPECT_EQ(m_Record.dwNextExtend, 400u);
  EXPECT_FLOAT_EQ(m_Record.fLives, 6.0f);
  // Full stocks: nothing changes, but the index still advances.
  m_Record.fLives = 8.0f;
  m_Record.fBombs = 8.0f;
  ClearSoundQueue();
  m_Record.dwTotalPoints = 800;
  gm.ExtendSchedule();
  EXPECT_EQ(m_Record.nExtendIndex, 7);
  EXPECT_EQ(m_Record.dwNextExtend, 1000u);
  EXPECT_FALSE(SoundQueued(28));
  EXPECT_FLOAT_EQ(m_Record.fLives, 8.0f);
  // A negative index disables the schedule; even a total of 100000 leaves it at -1.
  m_Record.nExtendIndex = -1;
  m_Record.dwTotalPoints = 100000;
  gm.ExtendSchedule();
  EXPECT_EQ(m_Record.nExtendIndex, -1);
}

// Rank is a whole number plus hundredths. On Normal, 16.90 + 2.50 gives 19.40. Extra is capped at
// 16, but the fraction still becomes 40. Lowering 16.00 by 0.01 gives 15.99. Lowering 11.50 by
// 2.50 would reach 9.00, which is floored to 10.00. Phantasm stops at 15.
TEST_F(Scoring, RankMovesInHundredthsWithinItsRow) {
  struct Case {
    int difficulty;
    int rank, fraction;
    int raise, lower;
    int rankAfter, fractionAfter;
  };
  const Case cases[] = {
      {DIFFICULTY_NORMAL, 16, 90, 250, 0, 19, 40},
      {DIFFICULTY_EXTRA, 16, 90, 250, 0, 16, 40},   // capped; the fraction stays
      {DIFFICULTY_EASY, 19, 0, 500, 0, 20, 0},
      {DIFFICULTY_NORMAL, 16, 0, 0, 1, 15, 99},
      {DIFFICULTY_NORMAL, 11, 50, 0, 250, 10, 0},  // floored at the minimum
      {DIFFICULTY_PHANTASM, 16, 0, 0, 100, 15, 0},
      {DIFFICULTY_PHANTASM, 15, 0, 0, 100, 15, 0},
  };
  for (const Case& c : cases) {
    gm.m_nDifficulty = c.difficulty;
    gm.InitRank();
    gm.m_nRank = c.rank;
    gm.m_nRankFraction = c.fraction;
    if (c.raise) gm.RaiseRank(c.raise);
    if (c.lower) gm.LowerRank(c.lower);
    EXPECT_EQ(gm.m_nRank, c.rankAfter) << "difficulty " << c.difficulty;
    EXPECT_EQ(gm.m_nRankFraction, c.fractionAfter) << "difficulty " << c.difficulty;
  }
}

// Each case runs its frames with fresh values. A difference of 31 moves 1 per frame and 64 moves
// 2. A difference of 37050240 moves 578910 per frame. With a step of 5, 100 moves to 103, not 105.
// A score of 1.2 billion is held to 999999999, leaving a difference of 9 that moves by 1.
TEST_F(Scoring, ScoreCountsUpTowardsTheScore) {
  struct Case {
    const char* name;
    uint32_t shown, score, step;
    std::vector<uint32_t> shownAfter;  // per frame
  };
  const Case cases[] = {
      {"small difference by one", 0, 31, 0, {1, 2, 3}},
      {"a step never shrinks", 0, 64, 0, {2, 4, 6}},
      {"large difference capped", 0, 18525120 * 2, 0, {578910, 1157820}},
      {"last frame cut to the rest", 100, 103, 5, {103, 103}},
      {"a score below the shown one is raised", 500, 400, 0, {500, 500}},
      {"the score is limited", 999999990, 1200000000, 0, {999999991, 999999992}},
  };
  for (const Case& c : cases) {
    m_Record.dwShownScore = c.shown;
    m_Record.dwScore = c.score;
    m_Record.dwScoreStep = c.step;
    for (size_t f = 0; f < c.shownAfter.size(); ++f) {
      gm.CountUpScore();
      EXPECT_EQ(m_Record.dwShownScore, c.shownAfter[f]) << c.name << ", frame " << f;
    }
    EXPECT_LE(m_Record.dwScore, 999999999u) << c.name;
  }
  // Reaching the score ends the step.
  m_Record = StgDataInf{};
  // Counting up until the shown score equals the score leaves the step at 0, so a later raise
  // starts a new step.
  m_Record.dwScore = 40;
  while (m_Record.dwShownScore != m_Record.dwScore) gm.CountUpScore();
  EXPECT_EQ(m_Record.dwScoreStep, 0u);
  // The hiscore follows the shown score and takes the continues as its digit.
  m_Record = StgDataInf{};
  m_Record.dwHiScore = 2;
  m_Record.byContinues = 2;
  m_Record.dwScore = 12;
  gm.CountUpScore();
  gm.CountUpScore();
  EXPECT_EQ(m_Record.dwHiScore, 2u);
  EXPECT_EQ(m_Record.byHiScoreDigit, 0);
  gm.CountUpScore();
  EXPECT_EQ(m_Record.dwHiScore, 3u);
  EXPECT_EQ(m_Record.byHiScoreDigit, 2);
}

// The gauges go 400, then 1000 (exactly full, so message 3 once). Adding 50 to a full gauge sends
// no second message.
TEST_F(Scoring, QuendleGaugeAndItsBorderGauge) {
  gm.m_nQuendleMax = 1000;
  gm.AddQuendle(400);
  EXPECT_EQ(gm.m_nQuendle, 400);
  EXPECT_EQ(gm.m_nBorderGauge, 400);
  EXPECT_TRUE(g_calls.messages.empty());
  gm.AddQuendle(600);  // exactly full: the message once
  EXPECT_EQ(gm.m_nQuendle, 1000);
  EXPECT_EQ(g_calls.messages, std::vector<int>{3});
  EXPECT_EQ(gm.IsQuendleFull(), 1);
  gm.AddQuendle(50);  // stays full: no message
  gm.AddQuendleNoBorder(50);
  EXPECT_EQ(g_calls.messages, std::vector<int>{3});
  // 400 + 600 + 50 from the three AddQuendle calls; the AddQuendleNoBorder call adds nothing here
  // even though it raised the quendle.
  EXPECT_EQ(gm.m_nBorderGauge, 1050);  // only AddQuendle fills the border gauge

  // Past 50,000: exactly 50,000 and the border starts.
  gm.m_nQuendleMax = 9999990;
  gm.m_nBorderGauge = 49990;
  gm.AddQuendle(100);
  EXPECT_EQ(gm.m_nBorderGauge, 50000);
  EXPECT_EQ(g_calls.borderStarts, 1);
  // With a border active or pending nothing fills it; nor does a loss.
  gm.m_nBorderGauge = 100;
  // Any state other than PLAYER_BORDER_NONE counts as a border active or pending, so the gauge
  // stays at 100.
  g_calls.borderState = 1;
  gm.AddQuendle(500);
  EXPECT_EQ(gm.m_nBorderGauge, 100);
  g_calls.borderState = PLAYER_BORDER_NONE;
  gm.AddQuendle(-50);
  EXPECT_EQ(gm.m_nBorderGauge, 100);

  // Quiet adds and a loss never leave [0, maximum].
  gm.m_nQuendleMax = 500;
  gm.m_nQuendle = 100;
  gm.AddQuendleQuiet(std::numeric_limits<int>::max());
  EXPECT_EQ(gm.m_nQuendle, 500);
  gm.LowerQuendle(2000);
  EXPECT_EQ(gm.m_nQuendle, 0);
  gm.AddQuendleQuiet(-10);
  EXPECT_EQ(gm.m_nQuendle, 0);

  // 9999000 + 5000 would be 10004000; the maximum is capped at 9999990.
  gm.m_nQuendleMax = 9999000;
  gm.RaiseQuendleMax(5000);
  EXPECT_EQ(gm.m_nQuendleMax, 9999990);
}

// Extra unlocks per shot type from a no-continue clear above Easy. An Easy clear and a Hard clear
// with continues both leave shot 4 locked; a Lunatic no-continue clear unlocks it. Shot 3 and
// out-of-range shots 6 and -1 give 0.
TEST_F(Scoring, UnlocksNeedAClearedDifficultyAndCapturedCards) {
  for (int s = 0; s < SHOT_TYPE_COUNT; ++s) InitClearRecord(&gm.m_aClearRecords[s], s);
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) InitSpellCardRecord(&gm.m_aSpellCards[i], i);
  EXPECT_EQ(gm.IsExtraUnlockedAny(), 0);
  gm.m_aClearRecords[4].noContinue[DIFFICULTY_EASY] = CLEAR_RECORD_CLEARED;  // Easy does not count
  gm.m_aClearRecords[4].anyRun[DIFFICULTY_HARD] = CLEAR_RECORD_CLEARED;      // nor a run with continues
  EXPECT_EQ(gm.IsExtraUnlocked(4), 0);
  gm.m_aClearRecords[4].noContinue[DIFFICULTY_LUNATIC] = CLEAR_RECORD_CLEARED;
  EXPECT_EQ(gm.IsExtraUnlocked(4), 1);
  EXPECT_EQ(gm.IsExtraUnlocked(3), 0);
  EXPECT_EQ(gm.IsExtraUnlockedAny(), 1);
  EXPECT_EQ(gm.IsExtraUnlocked(6), 0);
  EXPECT_EQ(gm.IsExtraUnlocked(-1), 0);

  // Phantasm needs that shot's Extra clear and captured cards counted in column 6. The 63
  // even-indexed cards from 0 to 124 are not enough, and card 1's 5 captures in column 2 do not
  // count. Card 1 in column 6 makes 64 and unlocks shot 2 only.
  gm.m_aClearRecords[2].noContinue[DIFFICULTY_EXTRA] = CLEAR_RECORD_CLEARED;
  for (int i = 0; i < 63; ++i) gm.m_aSpellCards[i * 2].captures[6] = 1;
  gm.m_aSpellCards[1].captures[2] = 5;  // one shot type's column is not the total
  EXPECT_EQ(gm.IsPhantasmUnlocked(2), 0);
  EXPECT_EQ(gm.IsPhantasmUnlockedAny(), 0);
  gm.m_aSpellCards[1].captures[6] = 1;
  EXPECT_EQ(gm.IsPhantasmUnlocked(2), 1);
  EXPECT_EQ(gm.IsPhantasmUnlocked(4), 0);
  EXPECT_EQ(gm.IsPhantasmUnlockedAny(), 1);
}

// The expected value is the stage reached minus one, and it is never lowered. Stage 3 gives 2 and
// 2. A later stage 2 leaves 2. Stage 4 with a continue raises only the any-run byte to 3, and
// stage 1 leaves the initial 1.
TEST_F(Scoring, ClearRecordRisesAtStageStarts) {
  InitClearRecord(&gm.m_aClearRecords[1], 1);
  gm.m_byShotType = 1;
  gm.m_nDifficulty = DIFFICULTY_HARD;
  struct Case {
    int stage;
    uint8_t continues;
    uint8_t noContinue, anyRun;
  };
  const Case cases[] = {
      {1, 0, 1, 1},  // stage 1 completes nothing new
      {3, 0, 2, 2},
      {2, 0, 2, 2},  // never lowered
      {4, 1, 2, 3},  // a run with a continue raises only the any-run byte
  };
  for (const Case& c : cases) {
    gm.m_nStage = c.stage;
    m_Record.byContinues = c.continues;
    gm.RaiseClearRecord();
    EXPECT_EQ(gm.m_aClearRecords[1].noContinue[DIFFICULTY_HARD], c.noContinue) << "stage " << c.stage;
    EXPECT_EQ(gm.m_aClearRecords[1].anyRun[DIFFICULTY_HARD], c.anyRun) << "stage " << c.stage;
  }
  gm.m_aClearRecords[1].anyRun[DIFFICULTY_HARD] = CLEAR_RECORD_CLEARED;
  gm.m_nStage = 100;  // a 'c' stays whatever the stage
  gm.RaiseClearRecord();
  EXPECT_EQ(gm.m_aClearRecords[1].anyRun[DIFFICULTY_HARD], CLEAR_RECORD_CLEARED);
  EXPECT_EQ(gm.m_aClearRecords[0].anyRun[DIFFICULTY_HARD], 0);  // other records untouched
}

// Each field is set past what play reaches. On Easy, rank 99 is expected to become 20, and bombs
// are capped by the hook's 9 per life rather than 8. A NaN power becomes 0, continues and the
// hiscore digit become 9, and both scores become 999999999.
TEST_F(Scoring, RestoredValuesAreKeptToWhatPlayReaches) {
  gm.m_nDifficulty = DIFFICULTY_EASY;
  g_calls.bombsPerLife = 9;
  m_Record.fLives = 40.0f;
  m_Record.fBombs = 12.0f;
  m_Record.fPower = std::nanf("");
  m_Record.byContinues = 200;
  m_Record.byHiScoreDigit = 10;
  m_Record.dwScore = 0xffffffffu;
  m_Record.dwShownScore = 1000000000u;
  m_Record.dwHiScore = 123;
  gm.m_nRank = 99;
  gm.m_nRankFraction = -5;
  gm.m_nQuendleMax = 20000000;
  gm.m_nQuendle = -7;
  gm.m_nBorderGauge = 70000;
  // 200 stored in an int8_t is -56, which is expected to clamp to 0.
  gm.m_cFullPowerChain = static_cast<int8_t>(200);  // any byte of a stage record
  m_Record.dwTotalPoints = 0xfffffff0u;
  m_Record.nExtendIndex = 0;
  gm.ClampRestoredValues();
  EXPECT_FLOAT_EQ(m_Record.fLives, 8.0f);
  EXPECT_FLOAT_EQ(m_Record.fBombs, 9.0f);  // the shot file allows more than 8
  EXPECT_FLOAT_EQ(m_Record.fPower, 0.0f);
  EXPECT_EQ(m_Record.byContinues, 9);
  EXPECT_EQ(m_Record.byHiScoreDigit, 9);
  EXPECT_EQ(m_Record.dwScore, 999999999u);
  EXPECT_EQ(m_Record.dwShownScore, 999999999u);
  EXPECT_EQ(m_Record.dwHiScore, 123u);
  EXPECT_EQ(gm.m_nRank, 20);
  EXPECT_EQ(gm.m_nRankFraction, 0);
  EXPECT_EQ(gm.m_nQuendleMax, 9999990);
  EXPECT_EQ(gm.m_nQuendle, 0);
  EXPECT_EQ(gm.m_nBorderGauge, 50000);
  EXPECT_EQ(gm.m_cFullPowerChain, 0);
  EXPECT_EQ(m_Record.dwTotalPoints, kPointItemLimit);
  EXPECT_EQ(m_Record.nExtendIndex, 0);
  // The schedule then catches up on the total in a few hundred extends.
  gm.ExtendSchedule();
  EXPECT_EQ(m_Record.nExtendIndex, 502);
  EXPECT_EQ(m_Record.dwNextExtend, 100000u);
  m_Record.dwTotalPoints = 5000;
  // The index is clamped from both ends. INT32_MAX becomes kExtendIndexLimit, and INT32_MIN
  // becomes -1, which keeps the schedule disabled rather than restarting it. A power chain of 31
  // becomes 30.
  m_Record.nExtendIndex = INT32_MAX;
  gm.m_cFullPowerChain = 31;
  gm.ClampRestoredValues();
  EXPECT_EQ(m_Record.nExtendIndex, kExtendIndexLimit);
  EXPECT_EQ(gm.m_cFullPowerChain, 30);
  m_Record.nExtendIndex = INT32_MIN;
  gm.ClampRestoredValues();
  EXPECT_EQ(m_Record.nExtendIndex, -1);
  // Values within reach stay as they are.
  m_Record.dwTotalPoints = 4321;
  m_Record.nExtendIndex = 17;
  gm.m_cFullPowerChain = 30;
  g_calls.bombsPerLife = 3;
  m_Record.fLives = 8.0f;
  m_Record.fBombs = 7.5f;
  m_Record.fPower = 128.0f;
  gm.m_nRank = 12;
  gm.ClampRestoredValues();
  EXPECT_FLOAT_EQ(m_Record.fLives, 8.0f);
  EXPECT_FLOAT_EQ(m_Record.fBombs, 7.5f);
  EXPECT_FLOAT_EQ(m_Record.fPower, 128.0f);
  EXPECT_EQ(gm.m_nRank, 12);
  EXPECT_EQ(m_Record.dwTotalPoints, 4321u);
  EXPECT_EQ(m_Record.nExtendIndex, 17);
  EXPECT_EQ(gm.m_cFullPowerChain, 30);
}

// Practice records exist for difficulties 0 to 3 and stages 0 to 5 only. Difficulties 4 and 5,
// stage 6 and stage -1 return nullptr.
TEST_F(Scoring, PracticeRecordsExistOnlyForTheirDifficultiesAndStages) {
  gm.m_byShotType = 5;
  struct Case {
    int difficulty, stage;
    bool exists;
  };
  const Case cases[] = {{0, 0, true}, {3, 5, true}, {4, 0, false}, {5, 2, false}, {2, 6, false}, {1, -1, false}};
  for (const Case& c : cases) {
    gm.m_nDifficulty = c.difficulty;
    gm.m_nStage = c.stage;
    PracticeScore* r = gm.PracticeRecord();
    EXPECT_EQ(r != nullptr, c.exists) << c.difficulty << "/" << c.stage;
    if (r != nullptr) {
      // The table is indexed shot, stage, difficulty: stage comes before difficulty.
      EXPECT_EQ(r, &gm.m_aPracticeScores[5][c.stage][c.difficulty]);
    }
  }
}

// The field spans 0 to 384 by 0 to 448 inclusive, and the sizes are full widths centred on the
// point. At x -10, a width of 20 reaches exactly 0 and counts, while 19 reaches -0.5 and does not.
// At y 460, a height of 24 reaches 448 and counts.
TEST(PlayField, OverlapTouchingCounts) {
  const CGameManager& gm = g_GameManager;
  EXPECT_EQ(gm.OverlapsPlayField(0.0f, 0.0f, 0.0f, 0.0f), 1);
  EXPECT_EQ(gm.OverlapsPlayField(384.0f, 448.0f, 0.0f, 0.0f), 1);
  EXPECT_EQ(gm.OverlapsPlayField(384.5f, 10.0f, 0.0f, 0.0f), 0);
  EXPECT_EQ(gm.OverlapsPlayField(-10.0f, 10.0f, 20.0f, 4.0f), 1);
  EXPECT_EQ(gm.OverlapsPlayField(-10.0f, 10.0f, 19.0f, 4.0f), 0);
  EXPECT_EQ(gm.OverlapsPlayField(100.0f, 460.0f, 8.0f, 24.0f), 1);
  EXPECT_EQ(gm.OverlapsPlayField(100.0f, -13.0f, 8.0f, 24.0f), 0);
}

TEST(IncrementCapped, StopsAt999999) {
  uint32_t v = 999998;
  IncrementCapped(&v);
  EXPECT_EQ(v, 999999u);
  IncrementCapped(&v);
  EXPECT_EQ(v, 999999u);
  // A value already above the cap is left unchanged rather than set down to 999999.
  v = 5000000;  // a damaged counter is not raised further
  IncrementCapped(&v);
  EXPECT_EQ(v, 5000000u);
}

// The records in their file form: sizes, field offsets, round trips and
// short input.
TEST(ScoreRecords, FileLayout) {
  // Distinct bytes are placed in chosen fields so their offsets can be found. bestBonus[6] =
  // 0x11223344 lands little-endian at 36 to 39, i.e. 12 + 6 × 4. attempts[0] is at 92 and
  // captures[6] at 118 (106 + 6 × 2).
  SpellCardRecord card;
  InitSpellCardRecord(&card, 140);
  card.bestBonus[6] = 0x11223344;
  card.check = 0x5a;
  std::strcpy(card.name, "Sign");
  card.attempts[0] = 0x0102;
  card.captures[6] = 0x0304;
  ClearRecord clear;
  InitClearRecord(&clear, 3);
  PracticeScore practice;
  InitPracticeScore(&practice, 2, 5, 3);
  practice.bestScore = 0xa0b0c0d0;
  PlayStats stats;
  InitPlayStats(&stats);
  stats.playTime.seconds = 59;
  stats.blocks[6].practicePlays = 0xdeadbeef;

  struct Case {
    const char* tag;
    size_t size;
    uint8_t version;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // offset, value
  };
  ByteWriter wCard, wClear, wPractice, wStats;
  WriteSpellCardRecord(wCard, card);
  WriteClearRecord(wClear, clear);
  WritePracticeScore(wPractice, practice);
  WritePlayStats(wStats, stats);
  // The practice record was built as shot 2, stage 5, difficulty 3, but its bytes are laid out
  // shot, difficulty, stage at 20 to 22. The stats' practicePlays of block 6 is the record's last
  // uint32 (44 + 44 × 6 + 40 = 348).
  const std::pair<const ByteWriter*, Case> cases[] = {
      {&wCard, {"CATK", 120, 1, {{36, 0x44}, {39, 0x11}, {40, 140}, {42, 0x5a}, {43, 'S'}, {92, 0x02}, {93, 0x01}, {118, 0x04}}}},
      {&wClear, {"CLRD", 28, 1, {{12, 1}, {16, 1}, {17, 0}, {18, 1}, {23, 0}, {24, 3}}}},
      {&wPractice, {"PSCR", 24, 1, {{16, 0xd0}, {19, 0xa0}, {20, 2}, {21, 3}, {22, 5}}}},
      {&wStats, {"PLST", 352, 2, {{36, 59}, {348, 0xef}, {351, 0xde}}}},
  };
  // Every record starts with a 4-byte tag, the size written twice as a little-endian u16 at 4 and
  // 6, and the version at 8.
  for (const auto& [writer, c] : cases) {
    const std::vector<uint8_t>& b = writer->Buffer();
    ASSERT_EQ(b.size(), c.size) << c.tag;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 4), c.tag);
    EXPECT_EQ(b[4] | (b[5] << 8), static_cast<int>(c.size)) << c.tag;
    EXPECT_EQ(b[6] | (b[7] << 8), static_cast<int>(c.size)) << c.tag;
    EXPECT_EQ(b[8], c.version) << c.tag;
    for (const auto& [offset, value] : c.bytes) EXPECT_EQ(b[offset], value) << c.tag << " at " << offset;
  }

  // Reading the written card and writing it again must reproduce the same bytes.
  SpellCardRecord card2;
  ByteReader r(wCard.Data(), wCard.Size());
  ASSERT_TRUE(ReadSpellCardRecord(r, &card2));
  ByteWriter again;
  WriteSpellCardRecord(again, card2);
  EXPECT_EQ(again.Buffer(), wCard.Buffer());
  PlayStats stats2;
  ByteReader rs(wStats.Data(), wStats.Size());
  ASSERT_TRUE(ReadPlayStats(rs, &stats2));
  EXPECT_EQ(stats2.blocks[6].practicePlays, 0xdeadbeefu);
  EXPECT_EQ(stats2.playTime.seconds, 59u);

  // A name without its terminator is cut inside its field; short input fails.
  std::vector<uint8_t> damaged = wCard.Buffer();
  for (size_t i = 43; i < 92; ++i) damaged.at(i) = 'x';
  ByteReader rd(damaged.data(), damaged.size());
  ASSERT_TRUE(ReadSpellCardRecord(rd, &card2));
  EXPECT_EQ(std::strlen(card2.name), 48u);
  // 23 bytes is one short of the 24-byte practice record, so the read must fail.
  ByteReader shortRead(wPractice.Data(), 23);
  PracticeScore p2;
  EXPECT_FALSE(ReadPracticeScore(shortRead, &p2));
}

}  // namespace
