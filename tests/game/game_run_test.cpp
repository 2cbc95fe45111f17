// A run through the harness: the start of a run and of each stage with its
// component order and log lines, the end, the next stage and the retry, the
// settings by difficulty, the game input word, the slow-down option, the
// replay's frame-rate reproduction, demo play and the play-time account.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "graphics/screen_effect.h"
#include "tests/game/recording_components.h"
#include "harness/harness.h"

namespace {

using testgame::g_Record;
using Calls = std::vector<std::string>;

const Calls kStartCalls = {"player",  "records",   "score file", "stage 1", "bullets data/etama.anm",
                           "enemies 1", "scripts 1", "effects",    "hud",     "replay 0 replay/qz9_00.rpy"};
const Calls kEndCalls = {"-stage", "-bullets", "-player", "-enemies", "-scripts", "-effects", "-hud", "-replay"};

// Each test writes its own fixture archive.
std::string FixturePath() { return std::string(QZ09_BUILD_DIR) + "/game_run_fixture_" + std::to_string(getpid()) + ".dat"; }

class GameRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testgame::InstallRecorders(&h.Components());
    ASSERT_EQ(harness::FixtureArchive().Write(FixturePath()), 0);
  }
  void TearDown() override {
    h.Stop();
    unlink(FixturePath().c_str());
  }
  // Starts the program (to its empty title), then a game.
  void Boot() {
    ASSERT_TRUE(h.Start(FixturePath())) << harness::LogText();
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
  }
  void Begin(int difficulty = DIFFICULTY_NORMAL) {
    if (g_Supervisor.m_nScene != SCENE_TITLE) Boot();
    ASSERT_EQ(h.StartGame(difficulty), FRAME_GO_ON) << harness::LogText();
  }
  Calls TakeCalls() {
    Calls c = g_Record.calls;
    g_Record.calls.clear();
    return c;
  }
  CGameManager& gm = g_GameManager;
  harness::GameHarness h;
};

TEST_F(GameRun, NewRunStartsItsComponentsInOrderAndTheEndRemovesThemInOrder) {
  g_Record.bombsPerLife = 4;
  Begin();
  EXPECT_EQ(TakeCalls(), kStartCalls);
  EXPECT_EQ(harness::LogText().find("失敗"), std::string::npos) << harness::LogText();
  const StgDataInf& rr = *gm.m_pRunRecord;
  EXPECT_EQ(gm.m_nStage, 1);
  EXPECT_EQ(gm.m_byShotType, 0);
  EXPECT_EQ(gm.m_dwDifficultyMask, 2u);
  EXPECT_FLOAT_EQ(rr.fLives, 2.0f);  // the configuration's lives
  EXPECT_FLOAT_EQ(rr.fBombs, 4.0f);  // the shot file's bombs per life
  EXPECT_EQ(rr.dwHiScore, 100000u);
  EXPECT_EQ(rr.dwNextExtend, 50u);
  EXPECT_EQ(gm.m_nRank, 16);
  EXPECT_NE(gm.m_dwModeFlags & GAME_MODE_RUNNING, 0u);
  EXPECT_EQ(gm.m_PlayStats.blocks[DIFFICULTY_NORMAL].plays, 1u);
  EXPECT_EQ(gm.m_PlayStats.blocks[6].plays, 1u);
  EXPECT_EQ(gm.m_PlayStats.blocks[6].shotPlays[0], 1u);
  EXPECT_EQ(gm.m_PlayStats.blocks[DIFFICULTY_NORMAL].retries, 0u);
  EXPECT_EQ(g_Supervisor.IsSlowModeRun(), 0);
  // The clear record of the shot type: stage 1 completes nothing.
  EXPECT_EQ(gm.m_aClearRecords[0].noContinue[DIFFICULTY_NORMAL], 1);

  ASSERT_EQ(h.Run(10), FRAME_GO_ON);
  EXPECT_TRUE(g_Record.calls.empty());
  g_Supervisor.m_nNextScene = SCENE_TITLE;
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(TakeCalls(), kEndCalls);
  EXPECT_EQ(gm.m_dwModeFlags & GAME_MODE_RUNNING, 0u);
  EXPECT_EQ(gm.m_nFrame, 0);
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
  // The run's data stay until the next run or the end of the program.
  EXPECT_NE(gm.m_pRunRecord, nullptr);
  h.Stop();
  EXPECT_EQ(gm.m_pRunRecord, nullptr);
  EXPECT_TRUE(g_Record.calls.empty());  // nothing removed twice
}

TEST_F(GameRun, AComponentThatFailsLogsItsLineEndsTheProgramAndOnlyWhatWasMadeIsRemoved) {
  struct Case {
    const char* failAt;
    const char* line;
    Calls removed;
  };
  const Case cases[] = {
      {"player", "error : プレイヤーの初期化に失敗しました\r\n", {"-player"}},
      {"score file", "error : スコアファイルの読み取りに失敗しました\r\n", {"-player"}},
      {"stage 1", "error : 背景データの初期化に失敗しました\r\n", {"-stage", "-player"}},
      {"bullets data/etama.anm", "error : 敵弾の初期化に失敗しました\r\n", {"-stage", "-bullets", "-player"}},
      {"enemies 1", "error : 敵の初期化に失敗しました\r\n", {"-stage", "-bullets", "-player", "-enemies"}},
      {"scripts 1", "error : 敵頭脳の初期化に失敗しました\r\n",
       {"-stage", "-bullets", "-player", "-enemies", "-scripts"}},
      {"effects", "error : エフェクトの初期化に失敗しました\r\n",
       {"-stage", "-bullets", "-player", "-enemies", "-scripts", "-effects"}},
      {"hud", "error : 2D表示の初期化に失敗しました\r\n",
       {"-stage", "-bullets", "-player", "-enemies", "-scripts", "-effects", "-hud"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    harness::GameHarness run;
    testgame::InstallRecorders(&run.Components());
    g_Record.failAt = c.failAt;
    ASSERT_TRUE(run.Start(FixturePath()));
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    EXPECT_EQ(run.StartGame(DIFFICULTY_HARD), FRAME_QUIT);
    const std::string log = harness::LogText();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Nothing after the failing component was made.
    Calls made = g_Record.calls;
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), c.failAt);
    g_Record.calls.clear();
    run.Stop();  // the end runs as the program tears its chain down
    EXPECT_EQ(g_Record.calls, c.removed);
  }
}

TEST_F(GameRun, NextStageKeepsTheRunAndItsScore) {
  Begin();
  StgDataInf* record = gm.m_pRunRecord;
  record->dwScore = 5000;
  ASSERT_EQ(h.Run(10), FRAME_GO_ON);
  const uint32_t shown = record->dwShownScore;
  EXPECT_GT(shown, 0u);
  EXPECT_LT(shown, 5000u);
  TakeCalls();
  g_Supervisor.m_nNextScene = SCENE_NEXT_STAGE;
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  Calls expected = kEndCalls;
  for (const char* call : {"player", "stage 2", "bullets data/etama.anm", "enemies 2", "scripts 2", "effects", "hud",
                           "replay 0 replay/qz9_00.rpy"})
    expected.push_back(call);
  EXPECT_EQ(TakeCalls(), expected);  // no score file: the run's records stay
  EXPECT_EQ(gm.m_pRunRecord, record);
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_GAME);
  EXPECT_EQ(gm.m_nStage, 2);
  // The stage started with the score cleared; its first update took back the
  // shown score, which the unregistration had set to the score.
  EXPECT_EQ(record->dwShownScore, 5000u);
  EXPECT_EQ(record->dwScore, 5000u);
  EXPECT_EQ(gm.m_PlayStats.blocks[DIFFICULTY_NORMAL].plays, 1u);
  EXPECT_EQ(gm.m_aClearRecords[0].noContinue[DIFFICULTY_NORMAL], 1);
  g_Supervisor.m_nNextScene = SCENE_NEXT_STAGE;
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(gm.m_nStage, 3);
  EXPECT_EQ(gm.m_aClearRecords[0].noContinue[DIFFICULTY_NORMAL], 2);
  EXPECT_EQ(gm.m_aClearRecords[0].anyRun[DIFFICULTY_NORMAL], 2);
}

TEST_F(GameRun, RetryStartsOverOrRepeatsTheStage) {
  struct Case {
    int difficulty;
    bool practice;
    int stageAfter;
  };
  const Case cases[] = {{DIFFICULTY_LUNATIC, false, 1}, {DIFFICULTY_EXTRA, false, 3}, {DIFFICULTY_HARD, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difficulty);
    harness::GameHarness run;
    testgame::InstallRecorders(&run.Components());
    ASSERT_TRUE(run.Start(FixturePath()));
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    if (c.practice) gm.m_dwModeFlags |= GAME_MODE_PRACTICE;
    ASSERT_EQ(run.StartGame(c.difficulty), FRAME_GO_ON);
    for (int i = 0; i < 2; ++i) {
      g_Supervisor.m_nNextScene = SCENE_NEXT_STAGE;
      ASSERT_EQ(run.Step(), FRAME_GO_ON);
    }
    ASSERT_EQ(gm.m_nStage, 3);
    StgDataInf* before = gm.m_pRunRecord;
    g_Supervisor.m_nNextScene = SCENE_RETRY;
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    EXPECT_EQ(gm.m_nStage, c.stageAfter);
    ASSERT_NE(gm.m_pRunRecord, nullptr);
    (void)before;  // a retry makes a new run
    EXPECT_EQ(gm.m_PlayStats.blocks[c.difficulty].retries, 1u);
    EXPECT_EQ(gm.m_PlayStats.blocks[6].retries, 1u);
    EXPECT_EQ(gm.m_PlayStats.blocks[c.difficulty].plays, 2u);
    EXPECT_EQ(gm.m_PlayStats.blocks[c.difficulty].practicePlays, c.practice ? 2u : 0u);
    if (c.practice) {
      // Practice starts with full power on any stage but the first, and with
      // two lives whatever the configuration says.
      EXPECT_FLOAT_EQ(gm.m_pRunRecord->fPower, 128.0f);
      EXPECT_FLOAT_EQ(gm.m_pRunRecord->fLives, 2.0f);
    }
  }
}

TEST_F(GameRun, SettingsByDifficulty) {
  struct Case {
    int difficulty;
    int quendleMax, quendle;
    uint32_t nextExtend;
    float lives;
    int rank, rankMin, rankMax;
  };
  const Case cases[] = {
      {DIFFICULTY_EASY, 200000, 0, 50, 4.0f, 16, 12, 20},
      {DIFFICULTY_NORMAL, 200000, 0, 50, 4.0f, 16, 10, 32},
      {DIFFICULTY_HARD, 250000, 0, 50, 4.0f, 16, 10, 32},
      {DIFFICULTY_LUNATIC, 300000, 0, 50, 4.0f, 16, 10, 32},
      {DIFFICULTY_EXTRA, 400000, 200000, 200, 2.0f, 16, 15, 16},
      {DIFFICULTY_PHANTASM, 400000, 300000, 200, 2.0f, 16, 15, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difficulty);
    harness::GameHarness run;
    testgame::InstallRecorders(&run.Components());
    ASSERT_TRUE(run.Start(FixturePath()));
    g_Supervisor.m_Config.lives = 4;
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    ASSERT_EQ(run.StartGame(c.difficulty, 2, 1), FRAME_GO_ON);
    EXPECT_EQ(gm.m_byShotType, 5);
    EXPECT_EQ(gm.m_nQuendleMax, c.quendleMax);
    EXPECT_EQ(gm.m_nQuendle, c.quendle);
    EXPECT_EQ(gm.m_pRunRecord->dwNextExtend, c.nextExtend);
    EXPECT_FLOAT_EQ(gm.m_pRunRecord->fLives, c.lives);
    EXPECT_EQ(g_Supervisor.m_Config.lives, 4);  // only the run's copy changes
    EXPECT_EQ(gm.m_nRank, c.rank);
    EXPECT_EQ(gm.m_nRankMin, c.rankMin);
    EXPECT_EQ(gm.m_nRankMax, c.rankMax);
    EXPECT_EQ(gm.m_PlayStats.blocks[c.difficulty].shotPlays[5], 1u);
  }
}

TEST_F(GameRun, TheGameSeesTheInputWordOneFrameLate) {
  // The replay recorder copies the word at the end of the update.
  h.Components().replayBeginStage = DefaultGameComponents()->replayBeginStage;
  h.Components().replayEndStage = DefaultGameComponents()->replayEndStage;
  Begin();
  h.SetDump([] { return std::to_string(g_wInput) + "/" + std::to_string(g_wGameInput) + "/" +
                        std::to_string(g_wGameInputPrev); });
  ASSERT_EQ(h.Play({INPUT_SHOT, INPUT_SHOT | INPUT_LEFT, 0}), FRAME_GO_ON);
  EXPECT_EQ(h.DumpLines(), (std::vector<std::string>{"1/1/0", "65/65/1", "0/0/65"}));
  // Paused, the copy stands still; a new stage starts from an empty word.
  gm.m_byContinueMenu = 1;
  ASSERT_EQ(h.Step(INPUT_UP), FRAME_GO_ON);
  EXPECT_EQ(g_wGameInput, 0);
  gm.m_byContinueMenu = 0;
  ASSERT_EQ(h.Step(INPUT_FOCUS), FRAME_GO_ON);
  EXPECT_EQ(g_wGameInput, INPUT_FOCUS);
  g_Supervisor.m_nNextScene = SCENE_NEXT_STAGE;
  ASSERT_EQ(h.Step(INPUT_FOCUS), FRAME_GO_ON);
  EXPECT_EQ(g_wGameInputPrev, 0);  // cleared at the start, then one copy
}

TEST_F(GameRun, SlowDownHoldsFramesByTheLiveBulletCount) {
  Boot();
  g_Supervisor.m_Config.slowMode = 1;
  Begin();
  EXPECT_EQ(g_Supervisor.IsSlowModeRun(), 1);
  struct Case {
    int bullets;
    int held;  // of 60 updates
  };
  const Case cases[] = {{127, 0}, {128, 12}, {223, 12}, {224, 15}, {319, 15}, {320, 20}, {1000, 20}};
  for (const Case& c : cases) {
    g_Record.liveBullets = c.bullets;
    gm.m_nHeldCounter = 0;
    int held = 0;
    for (int i = 0; i < 60; ++i) {
      const int32_t frame = gm.m_nFrame;
      ASSERT_EQ(h.Step(), FRAME_GO_ON);
      if (gm.m_bFrameHeld) {
        ++held;
        EXPECT_EQ(gm.m_nFrame, frame);
      }
    }
    EXPECT_EQ(held, c.held) << c.bullets << " bullets";
  }
  g_Record.liveBullets = 127;
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(gm.m_nHeldCounter, 0u);  // below 128 the count starts again
}

TEST_F(GameRun, APauseRightAfterAHeldFrameStillTakesKeys) {
  Boot();
  g_Supervisor.m_Config.slowMode = 1;
  Begin();
  g_Record.liveBullets = 400;
  gm.m_nHeldCounter = 0;
  // Run to a held frame, then press the pause key.
  for (int i = 0; i < 10 && !gm.m_bFrameHeld; ++i) ASSERT_EQ(h.Step(), FRAME_GO_ON);
  ASSERT_EQ(gm.m_bFrameHeld, 1);
  ASSERT_EQ(h.Step(INPUT_MENU), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byPauseState, PAUSE_OPENING);
  EXPECT_EQ(gm.m_bFrameHeld, 0);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byPauseState, PAUSE_OPEN);  // the next draw
  // Resume is highlighted: select it once the menu takes input.
  ASSERT_EQ(h.Run(4), FRAME_GO_ON);
  ASSERT_EQ(h.Tap(INPUT_SHOT), FRAME_GO_ON);
  ASSERT_EQ(g_TextOverlay.m_PauseMenu.state, PAUSE_MENU_CLOSING);
  ASSERT_EQ(h.Run(25), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byPauseState, PAUSE_NONE);
}

TEST_F(GameRun, ReplayPlaybackReproducesTheRecordedFrameRate) {
  struct Case {
    int16_t rate;
    int dialogue;
    int held;  // of 60 updates
  };
  // Each band of rates holds its share of frames, from its lower bound up
  // to one below the next band's.
  const Case cases[] = {{15, 0, 40}, {19, 0, 40}, {20, 0, 30}, {29, 0, 30}, {30, 0, 20}, {39, 0, 20}, {40, 0, 10},
                        {49, 0, 10}, {50, 0, 0},  {55, 0, 0},  {15, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    harness::GameHarness run;
    testgame::InstallRecorders(&run.Components());
    ASSERT_TRUE(run.Start(FixturePath()));
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    gm.SetReplay(1);
    gm.m_byReplayMode = REPLAY_SPEED_RECORDED_RATE;
    std::snprintf(gm.m_szReplayPath, sizeof gm.m_szReplayPath, "replay/qz9_03.rpy");
    ASSERT_EQ(run.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
    // Playback starts the replay's stage before the components and records
    // nothing; it counts no plays.
    EXPECT_EQ(g_Record.calls[3], "replay 1 replay/qz9_03.rpy");
    EXPECT_EQ(g_Record.calls.back(), "hud");
    EXPECT_EQ(gm.m_PlayStats.blocks[6].plays, 0u);
    g_Record.dialogue = c.dialogue;
    g_Supervisor.m_nShownFps = c.rate;
    gm.m_nHeldCounter = 0;
    const int32_t before = gm.m_nFrame;
    ASSERT_EQ(run.Run(60), FRAME_GO_ON);
    EXPECT_EQ(60 - (gm.m_nFrame - before), c.held);
    EXPECT_EQ(g_Supervisor.m_nShownFps, c.rate);  // the counter leaves the recorded rate alone
  }
}

TEST_F(GameRun, DemoPlayEndsOnAKeyOrAfterItsTime) {
  Boot();
  gm.m_dwModeFlags |= GAME_MODE_DEMO;
  ASSERT_EQ(h.StartGame(DIFFICULTY_EASY), FRAME_GO_ON);
  // The pause key does not pause a demo; it ends it as any new key does.
  ASSERT_EQ(h.Step(INPUT_MENU), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byPauseState, PAUSE_NONE);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_TITLE);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);

  // Without a new key the demo runs its time, fades, then ends.
  ASSERT_EQ(h.StartGame(DIFFICULTY_EASY), FRAME_GO_ON);
  gm.m_nDemoFrames = 0;
  ASSERT_EQ(h.Run(3599), FRAME_GO_ON);
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(CScreenEffect::LiveCount(), 1);
  ASSERT_EQ(h.Run(119), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_GAME);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_TITLE);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
  // No play time is counted for a demo.
  EXPECT_EQ(gm.m_PlayStats.playTime.seconds + gm.m_PlayStats.playTime.minutes, 0u);
}

TEST_F(GameRun, PlayTimeIsAccountedAtTheEnd) {
  Begin();
  ASSERT_EQ(h.Run(150), FRAME_GO_ON);  // 2.5 seconds of the harness clock
  g_Supervisor.m_nNextScene = SCENE_TITLE;
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  const PlayTimeFields& t = gm.m_PlayStats.playTime;
  const uint32_t ms = t.seconds * 1000 + t.milliseconds;
  EXPECT_GE(ms, 2500u);
  EXPECT_LT(ms, 2700u);
  EXPECT_GT(gm.m_PlayStats.runTime.seconds, 0u);
}

}  // namespace
