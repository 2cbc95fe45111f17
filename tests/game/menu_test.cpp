// The pause and continue menus driven by scripted input through the harness:
// their states, the frames from which they take keys, the shortcuts, the
// confirmation, the requests they make and what a continue does to the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/input.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "tests/game/recording_components.h"
#include "harness/harness.h"

namespace {

using testgame::g_Record;

// Tests for the pause and continue menus that drive a GameHarness one input word per Step and read
// back menu states, item visibility and colours, scene requests and the run record. Each test
// writes a fixture archive to a per-process path and starts the harness on it with three lives
// configured. Play then starts a game and empties the recorded calls. States and Visible turn what
// follows each update into vectors, so an expected vector lines up entry by entry with the words
// fed in. Tests that need a fresh program for each case stop the fixture's harness and start their
// own on the same archive.
std::string FixturePath() { return std::string(QZ09_BUILD_DIR) + "/menu_fixture_" + std::to_string(getpid()) + ".dat"; }

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorders go in before Start; g_Record, read later for calls, rows, bombs and player
    // position, is filled through them.
    testgame::InstallRecorders(&h.Components());
    // The path holds the process id, so test processes running at once do not share one archive
    // file.
    ASSERT_EQ(harness::FixtureArchive().Write(FixturePath()), 0);
    ASSERT_TRUE(h.Start(FixturePath()));
    // Lives are set here, before any game starts; the continue test expects fLives to come back as
    // this 3.
    g_Supervisor.m_Config.lives = 3;
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
  }
  void TearDown() override {
    h.Stop();
    unlink(FixturePath().c_str());
  }
  void Play(int difficulty = DIFFICULTY_NORMAL) {
    ASSERT_EQ(h.StartGame(difficulty), FRAME_GO_ON);
    // Only calls made after the game started stay recorded, so a later front() check sees the
    // first call of the run's own events.
    g_Record.calls.clear();
  }
  // Opens the pause menu: the key's update, then the menu's opening update.
  void OpenPause() {
    ASSERT_EQ(h.Step(INPUT_MENU), FRAME_GO_ON);
    ASSERT_EQ(gm.m_byPauseState, PAUSE_OPENING);
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    ASSERT_EQ(pause.state, PAUSE_MENU_RESUME);
  }
  // The states after each update of words.
  std::vector<int> States(const std::vector<uint16_t>& words, const int32_t* state) {
    std::vector<int> out;
    for (uint16_t w : words) {
      EXPECT_EQ(h.Step(w), FRAME_GO_ON);
      // The state is read through a pointer, so the same helper follows pause.state and
      // cont.state.
      out.push_back(*state);
    }
    return out;
  }
  std::vector<int> Visible(const SprtInf* items, int n) {
    std::vector<int> out;
    // IsVisible becomes 0 or 1 so whole pages compare as one vector.
    for (int i = 0; i < n; ++i) out.push_back(items[i].IsVisible());
    return out;
  }
  CGameManager& gm = g_GameManager;
  PauseMenu& pause = g_TextOverlay.m_PauseMenu;
  ContinueMenu& cont = g_TextOverlay.m_ContinueMenu;
  harness::GameHarness h;
};

// One-letter aliases keep the key scripts short.
constexpr uint16_t U = INPUT_UP, D = INPUT_DOWN, S = INPUT_SHOT, E = INPUT_ENTER;

TEST_F(Menus, PauseOpensOverTheCapturedPlayFieldAndHoldsTheGame) {
  Play();
  // Taken before pausing; the frame must still equal this after 30 paused steps.
  const int32_t frame = gm.m_nFrame;
  OpenPause();
  EXPECT_EQ(gm.m_byPauseState, PAUSE_OPEN);
  EXPECT_EQ(gm.m_dwPauseMarker, 1u);
  EXPECT_EQ(gm.m_dwModeFlags & GAME_MODE_RUNNING, 0u);
  // Items 0 to 3 form the main page, and 4 to 6 the confirmation page, which stays hidden until it
  // is entered.
  EXPECT_EQ(Visible(pause.items, 7), (std::vector<int>{1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(pause.picture.m_nScript, CAPTURE_SCRIPT);
  EXPECT_FLOAT_EQ(pause.picture.m_vPos.x, 32.0f);
  // Resume highlighted: white and shifted; the others grey.
  EXPECT_EQ(pause.items[1].m_dwColor, 0xffffffffu);
  EXPECT_FLOAT_EQ(pause.items[1].m_vAltPos.x, -4.0f);
  EXPECT_EQ(pause.items[2].m_dwColor, 0x80303030u);
  EXPECT_FLOAT_EQ(pause.items[2].m_vAltPos.x, 0.0f);
  ASSERT_EQ(h.Run(30), FRAME_GO_ON);
  EXPECT_EQ(gm.m_nFrame, frame);  // nothing of the game moved
  // The pause key again does not reopen: it closes.
  ASSERT_EQ(h.Step(INPUT_MENU), FRAME_GO_ON);
  EXPECT_EQ(pause.state, PAUSE_MENU_CLOSING);
}

TEST_F(Menus, PauseCursorTakesKeysFromTheFourthFrameAndWraps) {
  Play();
  OpenPause();  // frame 0 of state 1 was the opening update
  // From resume (1), D on frame 1 is ignored, D on frame 3 moves to 2, then 3, and D from 3 wraps
  // to 1; U from 1 wraps to 3, and U again moves to 2.
  EXPECT_EQ(States({D, 0, D, 0, D, 0, D, 0, U, 0, U}, &pause.state),
            (std::vector<int>{1, 1, 2, 2, 3, 3, 1, 1, 3, 3, 2}));
  // A held key moves once: edges only.
  EXPECT_EQ(States({D, D, D, 0}, &pause.state), (std::vector<int>{3, 3, 3, 3}));
}

TEST_F(Menus, InReplayPlaybackRetryIsNeitherShownNorReachable) {
  gm.SetReplay(1);
  Play();
  OpenPause();
  EXPECT_FALSE(pause.items[3].IsVisible());
  // These three steps reach the frame from which the cursor takes keys.
  ASSERT_EQ(h.Run(3), FRAME_GO_ON);
  // With retry gone, the cursor wraps between resume (1) and title (2).
  EXPECT_EQ(States({D, 0, D, 0, U, 0, U}, &pause.state), (std::vector<int>{2, 2, 1, 1, 2, 2, 1}));
  EXPECT_FALSE(pause.items[3].IsVisible());
  // R does nothing in playback.
  EXPECT_EQ(States({INPUT_RETRY, 0}, &pause.state), (std::vector<int>{1, 1}));
}

TEST_F(Menus, ResumeClosesAfterTwentyFrames) {
  Play();
  OpenPause();
  ASSERT_EQ(h.Run(3), FRAME_GO_ON);
  ASSERT_EQ(h.Step(E), FRAME_GO_ON);  // Enter selects as shot does
  EXPECT_EQ(pause.state, PAUSE_MENU_CLOSING);
  EXPECT_EQ(pause.picture.m_nInterrupt != 0 || pause.picture.m_pScript != nullptr, true);
  // The Enter step plus these 19 is still paused; the closing ends on the 20th update.
  ASSERT_EQ(h.Run(19), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byPauseState, PAUSE_OPEN);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byPauseState, PAUSE_NONE);
  // The menu goes back to its opening state, ready for the next pause.
  EXPECT_EQ(pause.state, PAUSE_MENU_OPENING);
  EXPECT_EQ(Visible(pause.items, 7), (std::vector<int>(7, 0)));
  const int32_t frame = gm.m_nFrame;
  ASSERT_EQ(h.Run(3), FRAME_GO_ON);
  // Each step advances the game frame by one again.
  EXPECT_EQ(gm.m_nFrame, frame + 3);
  EXPECT_NE(gm.m_dwModeFlags & GAME_MODE_RUNNING, 0u);
}

TEST_F(Menus, ReturnToTitleAsksFirstAndOpensOnNo) {
  Play();
  OpenPause();
  ASSERT_EQ(h.Run(3), FRAME_GO_ON);
  // Selecting title enters its confirmation with No chosen.
  EXPECT_EQ(States({D, 0, S}, &pause.state), (std::vector<int>{2, 2, PAUSE_MENU_TITLE_NO}));
  EXPECT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(Visible(pause.items, 7), (std::vector<int>{0, 0, 0, 0, 1, 1, 1}));
  // No (item 6) is highlighted and Yes (item 5) is dimmed.
  EXPECT_EQ(pause.items[6].m_dwColor, 0xffff8080u);
  EXPECT_EQ(pause.items[5].m_dwColor, 0x80808080u);
  // No takes keys from its 4th frame; No goes back to the main page.
  EXPECT_EQ(States({U, 0, U, 0, D, 0, S}, &pause.state),
            (std::vector<int>{6, 6, PAUSE_MENU_TITLE_YES, 5, PAUSE_MENU_TITLE_NO, 6, PAUSE_MENU_TITLE}));
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  // No leads back to the main page, which shows items 0 to 3 again.
  EXPECT_EQ(Visible(pause.items, 7), (std::vector<int>{1, 1, 1, 1, 0, 0, 0}));
  // Yes leaves for the title after 20 frames.
  ASSERT_EQ(h.Run(3), FRAME_GO_ON);
  EXPECT_EQ(States({S, 0, 0, 0, U, 0, S}, &pause.state),
            (std::vector<int>{6, 6, 6, 6, 5, 5, PAUSE_MENU_TO_TITLE}));
  // For 19 frames after Yes the request stays SCENE_GAME; the 20th asks for the title and ends the
  // pause.
  ASSERT_EQ(h.Run(19), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_GAME);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_TITLE);
  EXPECT_EQ(gm.m_byPauseState, PAUSE_NONE);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  // The scene itself changes one update after the request.
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
  EXPECT_EQ(g_Record.calls.front(), "-stage");
}

TEST_F(Menus, RetryConfirmedRestartsTheRun) {
  Play(DIFFICULTY_HARD);
  g_Supervisor.m_nNextScene = SCENE_NEXT_STAGE;
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  // The stage is advanced to 2, so the retry below shows a real reset to stage 1.
  ASSERT_EQ(gm.m_nStage, 2);
  OpenPause();
  ASSERT_EQ(h.Run(3), FRAME_GO_ON);
  // U wraps from resume to retry (3) and S enters its confirmation on No (8), which ignores the
  // held-off frames; D moves to Yes (7) and S confirms.
  EXPECT_EQ(States({U, 0, S, 0, 0, 0, D, 0, S}, &pause.state),
            (std::vector<int>{3, 3, PAUSE_MENU_RETRY_NO, 8, 8, 8, PAUSE_MENU_RETRY_YES, 7, PAUSE_MENU_TO_RETRY}));
  ASSERT_EQ(h.Run(20), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_RETRY);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_GAME);
  EXPECT_EQ(gm.m_nStage, 1);
  // The retry is counted in the block of the difficulty that was played.
  EXPECT_EQ(gm.m_PlayStats.blocks[DIFFICULTY_HARD].retries, 1u);
}

TEST_F(Menus, ShortcutsWorkFromEveryState) {
  struct Case {
    const char* name;
    std::vector<uint16_t> before;  // after the opening and 3 frames
    uint16_t key;
    int32_t state;
    int32_t scene;  // requested after 20 frames; 0: play resumes
  };
  const Case cases[] = {
      {"Escape on the main page", {}, INPUT_MENU, PAUSE_MENU_CLOSING, 0},
      {"Escape in the confirmation", {D, 0, S, 0}, INPUT_MENU, PAUSE_MENU_CLOSING, 0},
      {"Q on the main page", {}, INPUT_QUIT, PAUSE_MENU_TO_TITLE, SCENE_TITLE},
      {"Q in the retry confirmation", {U, 0, S, 0}, INPUT_QUIT, PAUSE_MENU_TO_TITLE, SCENE_TITLE},
      {"Q while closing", {S, 0}, INPUT_QUIT, PAUSE_MENU_TO_TITLE, SCENE_TITLE},
      {"R on the main page", {}, INPUT_RETRY, PAUSE_MENU_TO_RETRY, SCENE_RETRY},
      {"R in the confirmation", {D, 0, S, 0}, INPUT_RETRY, PAUSE_MENU_TO_RETRY, SCENE_RETRY},
  };
  // Every case below starts its own harness on the archive, which stays on disk until TearDown
  // unlinks it.
  h.Stop();  // each case runs a program of its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::GameHarness run;
    testgame::InstallRecorders(&run.Components());
    ASSERT_TRUE(run.Start(FixturePath()));
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    ASSERT_EQ(run.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
    ASSERT_EQ(run.Step(INPUT_MENU), FRAME_GO_ON);
    // The opening update plus three more, so the case's first word falls on a frame that takes
    // keys.
    ASSERT_EQ(run.Run(4), FRAME_GO_ON);
    ASSERT_EQ(run.Play(c.before), FRAME_GO_ON);
    ASSERT_EQ(run.Step(c.key), FRAME_GO_ON);
    // pause and gm refer to the globals, so here they show the state of this case's program.
    EXPECT_EQ(pause.state, c.state);
    ASSERT_EQ(run.Run(19), FRAME_GO_ON);
    EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_GAME);
    EXPECT_NE(gm.m_byPauseState, PAUSE_NONE);
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    EXPECT_EQ(gm.m_byPauseState, PAUSE_NONE);
    // Escape leaves the request at SCENE_GAME and only ends the pause.
    EXPECT_EQ(g_Supervisor.m_nNextScene, c.scene == 0 ? SCENE_GAME : c.scene);
  }
}

TEST_F(Menus, ContinueOpensOnGiveUpAndContinuingRestartsTheScoreFromTheCount) {
  // The fBombs check after continuing expects this value.
  g_Record.bombsPerLife = 2;
  Play();
  StgDataInf& rr = *gm.m_pRunRecord;
  // Each value set here is one that continuing must reset or overwrite.
  rr.dwScore = rr.dwShownScore = 77777;
  rr.fLives = 0.0f;
  rr.fPower = 100.0f;
  rr.dwTotalPoints = 300;
  rr.nExtendIndex = 4;
  rr.dwStageGraze = 55;
  gm.m_nQuendle = 1234;
  gm.m_byContinueMenu = 1;  // the player's game-over
  const int32_t frame = gm.m_nFrame;
  // The opening frames, then give up highlighted.
  EXPECT_EQ(States({0, 0, 0, 0, 0, 0, 0, 0}, &cont.state), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(Visible(cont.items, 5), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(cont.items[4].m_nSprite, CONTINUE_MENU_CREDITS_SPRITE);
  // Give up takes keys from its 30th frame.
  std::vector<uint16_t> keys;
  // All 28 presses fall before give up's 30th frame, so none of them moves the cursor.
  for (int i = 0; i < 28; ++i) keys.push_back(i % 2 ? 0 : U);
  ASSERT_EQ(h.Play(keys), FRAME_GO_ON);
  EXPECT_EQ(cont.state, CONTINUE_MENU_NO);
  EXPECT_EQ(States({U, 0, S}, &cont.state), (std::vector<int>{1, 1, CONTINUE_MENU_CONTINUING}));
  EXPECT_EQ(cont.items[2].m_dwColor, 0xffff8080u);
  // Like the pause closing, continuing takes effect on the 30th update after S.
  ASSERT_EQ(h.Run(29), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byContinueMenu, 1);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(gm.m_byContinueMenu, 0);
  EXPECT_EQ(rr.byContinues, 1);
  EXPECT_EQ(rr.dwShownScore, 1u);  // the shown score is the continue count
  EXPECT_EQ(rr.dwScore, 1u);
  EXPECT_FLOAT_EQ(rr.fLives, 3.0f);
  EXPECT_FLOAT_EQ(rr.fBombs, 2.0f);
  EXPECT_FLOAT_EQ(rr.fPower, 0.0f);
  EXPECT_EQ(rr.dwTotalPoints, 0u);
  EXPECT_EQ(rr.dwStageGraze, 0u);
  EXPECT_EQ(rr.nExtendIndex, 0);
  EXPECT_EQ(rr.dwNextExtend, 50u);
  EXPECT_EQ(gm.m_nQuendle, 0);
  EXPECT_EQ(g_Record.rows, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(gm.m_PlayStats.blocks[DIFFICULTY_NORMAL].continues, 1u);
  // Block 6 counts the continue as well as the Normal block.
  EXPECT_EQ(gm.m_PlayStats.blocks[6].continues, 1u);
  // One play for the start and one more for the continue.
  EXPECT_EQ(gm.m_PlayStats.blocks[DIFFICULTY_NORMAL].plays, 2u);
  EXPECT_EQ(gm.m_nFrame, frame + 1);  // the closing update's play went on
  // Play goes on and the score counts on from there.
  rr.dwScore += 10;
  ASSERT_EQ(h.Run(12), FRAME_GO_ON);
  // The shown score climbs toward dwScore: from 1 toward 11 within 12 frames.
  EXPECT_EQ(rr.dwShownScore, 11u);
  EXPECT_GT(gm.m_nFrame, frame);

  // The next game-over opens the menu afresh with one credit less.
  gm.m_byContinueMenu = 1;
  ASSERT_EQ(h.Run(2), FRAME_GO_ON);
  // The reopened menu shows one credit fewer than at the first opening.
  EXPECT_EQ(cont.items[4].m_nSprite, CONTINUE_MENU_CREDITS_SPRITE - 1);
}

TEST_F(Menus, GivingUpGoesToTheResult) {
  Play();
  gm.m_pRunRecord->dwScore = 500;
  gm.m_pRunRecord->dwShownScore = 20;
  gm.m_byContinueMenu = 1;
  // Eight opening updates plus 29 of give up, so S lands on its 30th frame.
  ASSERT_EQ(h.Run(8 + 29), FRAME_GO_ON);
  ASSERT_EQ(h.Step(S), FRAME_GO_ON);
  EXPECT_EQ(cont.state, CONTINUE_MENU_GIVING_UP);
  ASSERT_EQ(h.Run(19), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_GAME);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_RESULT);
  EXPECT_EQ(gm.m_byContinueMenu, 0);
  // Giving up sets the shown score to the real score, 500, before the result.
  EXPECT_EQ(gm.m_pRunRecord->dwShownScore, 500u);
  EXPECT_EQ(gm.m_pRunRecord->byContinues, 0);
}

TEST_F(Menus, NoContinueIsOfferedInPracticeReplaysAfterFiveOrOnTheExtraDifficulties) {
  struct Case {
    const char* name;
    uint32_t mode;
    int difficulty;
    uint8_t continues;
    int32_t scene;
  };
  const Case cases[] = {
      {"practice", GAME_MODE_PRACTICE, DIFFICULTY_NORMAL, 0, SCENE_RESULT},
      {"replay", GAME_MODE_REPLAY, DIFFICULTY_NORMAL, 0, SCENE_GAME_TO_TITLE},
      {"the sixth game over", 0, DIFFICULTY_LUNATIC, 5, SCENE_RESULT},
      {"Extra", 0, DIFFICULTY_EXTRA, 0, SCENE_RESULT},
      {"Phantasm", 0, DIFFICULTY_PHANTASM, 0, SCENE_RESULT},
  };
  h.Stop();  // each case runs a program of its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::GameHarness run;
    testgame::InstallRecorders(&run.Components());
    ASSERT_TRUE(run.Start(FixturePath()));
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    // The mode flag is set before StartGame, so the game starts in that mode.
    gm.m_dwModeFlags |= c.mode;
    ASSERT_EQ(run.StartGame(c.difficulty), FRAME_GO_ON);
    gm.m_pRunRecord->byContinues = c.continues;
    gm.m_pRunRecord->dwScore = 4321;
    gm.m_pRunRecord->dwShownScore = 1;
    gm.m_byContinueMenu = 1;
    // A single update is enough: the menu never opens, the flag clears, the scene is requested and
    // the shown score is brought up to date. Replays go to SCENE_GAME_TO_TITLE instead of the
    // result.
    ASSERT_EQ(run.Step(), FRAME_GO_ON);
    EXPECT_EQ(gm.m_byContinueMenu, 0);
    EXPECT_EQ(g_Supervisor.m_nNextScene, c.scene);
    EXPECT_EQ(gm.m_pRunRecord->dwShownScore, 4321u);
    EXPECT_EQ(cont.state, CONTINUE_MENU_OPENING);
    EXPECT_EQ(Visible(cont.items, 5), (std::vector<int>(5, 0)));
  }
}

}  // namespace
