// The golden trace of the sample game (harness/trace/play.h): this build
// plays it once for the suite and must reproduce, window by window, the
// digests checked in beside this file (golden_trace.txt), and reach every
// goal of the trace (harness/trace/goals.h), each group in a test of its
// own that names every goal missed. The suite runs as one CTest test
// (tests/CMakeLists.txt), so the trace plays once.
//
// When a change is meant to change play, drawing or sound, write the file
// afresh from the source tree with
//   cmake --build build --target qz09trace && build/tools/qz09trace write
// and commit it with the change, saying why in the message; nothing else
// changes the file. `build/tools/qz09trace diff OLD NEW` tells how two files
// differ, and `build/tools/qz09trace dump RUN WINDOW [PART]` lists the fields
// behind a window's digests (after playing the runs before RUN, whose files
// it starts from): compare the listings of the builds before and after a
// change to find the field.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "core/config.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "graphics/sprite_manager.h"
#include "harness/harness.h"
#include "harness/trace/goals.h"
#include "harness/trace/check.h"
#include "harness/trace/golden_file.h"
#include "harness/trace/play.h"

namespace {

using harness::GoalGroup;
using harness::RunReach;

// The path is the QZ09_SOURCE_DIR macro joined with the golden file's place in the tree, so the
// test reads the copy kept in the source tree.
std::string GoldenPath() { return std::string(QZ09_SOURCE_DIR) + "/tests/trace/golden_trace.txt"; }

// Fixture for every test below: the play, its check and the error text live in static members, so
// the one play made in SetUpTestSuite serves all the tests.
class GoldenTrace : public ::testing::Test {
 protected:
  // gtest calls this once, before the first test of the suite, so the trace is played and compared
  // only once however many tests read the result.
  static void SetUpTestSuite() {
    s_pPlay = new harness::TracePlay();
    s_pCheck = new harness::TraceCheck();
    s_pError = new std::string();
    // The outputs the tests read (the play's reach, the check's difference and missed goals, or
    // else the error text) come from this one call, and its result decides whether any test may
    // read them at all.
    s_bPlayed = harness::CheckGoldenTrace(harness::SampleArchivePath(), GoldenPath(), s_pPlay, s_pCheck, s_pError);
  }
  // Frees the three objects only after every test of the suite has run, so no test may keep one of
  // these pointers beyond the suite.
  static void TearDownTestSuite() {
    delete s_pPlay;
    delete s_pCheck;
    delete s_pError;
  }
  // An ASSERT in SetUp stops the test before its body, so no test reads a reach or a check left
  // unfilled by a failed play; the failure shows the text CheckGoldenTrace wrote.
  void SetUp() override { ASSERT_TRUE(s_bPlayed) << *s_pError; }

  // Joins the missed goals of one group into one failure message, one goal to an indented line, so
  // a failure names every goal missed and not just the first.
  static void ExpectReached(GoalGroup group) {
    std::string missed;
    // The missed lists are indexed by the group's integer value, so the order of GoalGroup must
    // stay in step with the slots of the check's missed lists.
    for (const std::string& goal : s_pCheck->missed[static_cast<int>(group)]) missed += "\n  " + goal;
    EXPECT_TRUE(missed.empty()) << "the runs miss goals of the trace (" << harness::GoalGroupName(group)
                                << "): a game that has changed may end a run before it gets there" << missed;
  }

  static harness::TracePlay* s_pPlay;
  static harness::TraceCheck* s_pCheck;
  static std::string* s_pError;
  // Stays false unless CheckGoldenTrace reports success, and then every test fails in SetUp.
  static bool s_bPlayed;
};
harness::TracePlay* GoldenTrace::s_pPlay = nullptr;
harness::TraceCheck* GoldenTrace::s_pCheck = nullptr;
std::string* GoldenTrace::s_pError = nullptr;
bool GoldenTrace::s_bPlayed = false;

TEST_F(GoldenTrace, TheSampleGamePlaysAndDrawsAsRecorded) {
  // An empty difference means every window's digests matched the golden file; otherwise the
  // message gives kGoldenTraceCommand for rewriting the file.
  EXPECT_EQ(s_pCheck->difference, "") << "when the change is meant to change play, drawing or sound: "
                                      << harness::kGoldenTraceCommand;
  // Each entry of TraceRuns must have left either a play run or a menu tour in the reach; with ten
  // entries, seven runs and two tours fail here even when every digest produced matched.
  EXPECT_EQ(s_pPlay->reach.runs.size() + s_pPlay->reach.tours.size(), harness::TraceRuns().size());
}

// One test per group, so a failure names the group and lists only that group's goals.
TEST_F(GoldenTrace, PlayReachesItsGoals) { ExpectReached(GoalGroup::Play); }
TEST_F(GoldenTrace, TheBorderReachesItsGoals) { ExpectReached(GoalGroup::Border); }
TEST_F(GoldenTrace, TheTitleOptionsReachTheirGoals) { ExpectReached(GoalGroup::Options); }
TEST_F(GoldenTrace, TheScreensAfterPlayReachTheirGoals) { ExpectReached(GoalGroup::Screens); }
TEST_F(GoldenTrace, WhatTheScoreFileKeepsReachesItsGoals) { ExpectReached(GoalGroup::Kept); }
TEST_F(GoldenTrace, TheMenuToursReachTheirGoals) { ExpectReached(GoalGroup::Menus); }
TEST_F(GoldenTrace, ThePlaybacksReachTheirGoals) { ExpectReached(GoalGroup::Playback); }

// Each kind of goal, missed in a copy of the reach the trace played, is
// named with the runs or tours that miss it; the reach itself misses none.
TEST_F(GoldenTrace, AMissedGoalIsNamedWithTheRunsOrToursThatMissIt) {
  // Each case changes a copy of this reach, so the played reach stays as it was for the next case.
  const harness::TraceReach& played = s_pPlay->reach;
  // The cases index runs[1] to runs[3] and tours[1], so at least four runs and two tours are
  // needed; the ASSERTs stop before an index out of range.
  ASSERT_GE(played.runs.size(), 4u);
  ASSERT_GE(played.tours.size(), 2u);
  // what names the case in failures, group is the group whose messages are compared, miss damages
  // the copy, and said lists the fragments the one new message must hold.
  const struct {
    const char* what;
    GoalGroup group;
    void (*miss)(harness::TraceReach* reach);
    std::vector<std::string> said;
  } cases[] = {
      {"a goal of every run", GoalGroup::Screens, [](harness::TraceReach* r) { r->runs[2].statsSeen = false; },
       {"statistics: ", "(runs C)"}},
      {"two runs", GoalGroup::Screens,
       [](harness::TraceReach* r) { r->runs[1].tablesSeen = r->runs[3].tablesSeen = 0x0f; }, {"tables: ", "(runs B, D)"}},
      {"a goal of every tour", GoalGroup::Menus, [](harness::TraceReach* r) {
         // The count and the label are set together: the message quotes the label after the tour's
         // name, as in "(tours T2: step 4)".
         r->tours[1].unexpected = 1;
         r->tours[1].firstUnexpected = "step 4";
       },
       {"cursors: ", "(tours T2: step 4)"}},
      {"a goal of the whole trace", GoalGroup::Menus,
       [](harness::TraceReach* r) { r->frontEnd.recordsPaths &= ~harness::RECORDS_STATS_RUN_TIME_AGAIN; },
       {"records paths: "}},
      {"what was reached instead", GoalGroup::Playback, [](harness::TraceReach* r) {
         // The count and the first mismatch are set together, since the message quotes the first
         // mismatch after "; ".
         r->frontEnd.playbackMismatches = 1;
         r->frontEnd.firstMismatch = "replay of slot 5: stage 3 frame 20";
       },
       {"as recorded: ", "; replay of slot 5: stage 3 frame 20"}},
      {"a run that did not play", GoalGroup::Border, [](harness::TraceReach* r) { r->runs.pop_back(); },
       {"did not play all its runs"}},
  };
  // What the play itself misses is its group's test's to report: each case
  // must add one message to those.
  for (const auto& c : cases) {
    // Messages the played reach already yields are subtracted, so only the message the case's
    // change causes counts.
    const std::vector<std::string> before = harness::MissedGoals(played, c.group);
    harness::TraceReach reach = played;
    c.miss(&reach);
    std::vector<std::string> added;
    for (const std::string& m : harness::MissedGoals(reach, c.group))
      if (std::find(before.begin(), before.end(), m) == before.end()) added.push_back(m);
    // Exactly one new message: a change that missed several goals or none would leave the fragment
    // checks below meaningless.
    ASSERT_EQ(added.size(), 1u) << c.what;
    // Each fragment must appear in that message; with runs[1] and runs[3] both losing tables, both
    // are named together as "(runs B, D)", runs lettered from A.
    for (const std::string& s : c.said) EXPECT_NE(added[0].find(s), std::string::npos) << c.what << ": " << added[0];
  }
}

// Over the play runs of a reach: change applied to each.
template <typename Change>
void EachRun(harness::TraceReach* t, Change change) {
  // The run is passed by reference, so the change edits the copy of the reach in place.
  for (RunReach& r : t->runs) change(r);
}

// Every goal of the trace, missed in a copy of the reach the trace played,
// by the least that misses it: its message is added to those of its group
// (a goal whose predicate always held would add none). The reach at the
// edge of a goal's figure misses it (five pauses are enough, four are not).
// Every goal has its row here.
TEST_F(GoldenTrace, EveryGoalIsMissedWithItsMessage) {
  using T = harness::TraceReach;
  // goal must equal a TraceGoal's name exactly; a name may have more than one row (the texture
  // budget, the pause), each missing the goal from a different side.
  const struct {
    const char* goal;
    void (*miss)(T* t);
  } cases[] = {
      // The game's play.
      {"shot types", [](T* t) {
         // Only the first run with fewer than three clears loses its shot type; every other run
         // keeps its own.
         for (RunReach& r : t->runs)
           if (r.clears < 3) {
             r.shotType = -1;
             break;
           }
       }},
      {"three stages", [](T* t) { EachRun(t, [](RunReach& r) { r.clears = std::min(r.clears, 2); }); }},
      {"deaths", [](T* t) { EachRun(t, [](RunReach& r) { r.deaths = 0; }); }},
      {"bombs", [](T* t) { EachRun(t, [](RunReach& r) { r.bombs = 0; }); }},
      {"focused bombs", [](T* t) { EachRun(t, [](RunReach& r) { r.focusedBombs = 0; }); }},
      {"death bombs", [](T* t) { EachRun(t, [](RunReach& r) { r.deathBombs = 0; }); }},
      {"late death bombs", [](T* t) { EachRun(t, [](RunReach& r) { r.lateDeathBombs = 0; }); }},
      {"continued", [](T* t) { EachRun(t, [](RunReach& r) { r.continues = 0; }); }},
      {"over before a clear", [](T* t) {
         // A run that ended on SCENE_RESULT with no clear is given one clear; every other run
         // keeps its count.
         EachRun(t, [](RunReach& r) { r.clears = r.endScene == SCENE_RESULT && r.clears == 0 ? 1 : r.clears; });
       }},
      {"no continue left", [](T* t) { EachRun(t, [](RunReach& r) { r.continues = std::min(r.continues, 4); }); }},
      {"pauses", [](T* t) {
         EachRun(t, [](RunReach& r) { r.pauses = 0; });
         // Every pause is cleared except four in runs[0], the count just below the goal's edge.
         t->runs[0].pauses = 4;
       }},
      {"left for the title", [](T* t) {
         int left = 0;
         EachRun(t, [&left](RunReach& r) {
           // left++ > 0 is false only for the first run that ended on SCENE_TITLE, so that run
           // keeps the title and every later one is moved to SCENE_RESULT.
           if (r.endScene == SCENE_TITLE && left++ > 0) r.endScene = SCENE_RESULT;
         });
       }},
      {"dialogue skipped", [](T* t) { EachRun(t, [](RunReach& r) { r.skippedTalk = 0; }); }},
      {"dialogue read", [](T* t) { EachRun(t, [](RunReach& r) { r.readTalk = 0; }); }},
      {"dialogue waited", [](T* t) { EachRun(t, [](RunReach& r) { r.waitedTalk = 0; }); }},
      {"Quendle", [](T* t) { EachRun(t, [](RunReach& r) { r.quendlePeak = std::min(r.quendlePeak, 50000); }); }},
      {"ten attempts", [](T* t) { EachRun(t, [](RunReach& r) { r.cardTens = 0; }); }},
      {"texture budget", [](T* t) { t->runs[1].textureBytes = SPRT_TEXTURE_BUDGET / 3 + 1; }},
      {"texture budget", [](T* t) { EachRun(t, [](RunReach& r) { r.textureBytes = 0; }); }},
      // The border.
      {"borders", [](T* t) {
         EachRun(t, [](RunReach& r) { r.bordersStarted = 0; });
         // Only runs[0] starts borders, two of them, so the borders started fall just short of the
         // goal's figure.
         t->runs[0].bordersStarted = 2;
       }},
      {"border hit", [](T* t) { EachRun(t, [](RunReach& r) { r.bordersBroken = r.bordersBombed; }); }},
      {"border bombed", [](T* t) { EachRun(t, [](RunReach& r) { r.bordersBombed = 0; }); }},
      {"border run out", [](T* t) { EachRun(t, [](RunReach& r) { r.bordersRunOut = 0; }); }},
      {"border laser", [](T* t) { EachRun(t, [](RunReach& r) { r.laserBorderBreaks = 0; }); }},
      {"gauge in a conversation", [](T* t) { EachRun(t, [](RunReach& r) { r.talkGaugeFills = 0; }); }},
      {"gauge dying in the window", [](T* t) { EachRun(t, [](RunReach& r) { r.dyingBorderSaves = 0; }); }},
      {"gauge dying after the window", [](T* t) { EachRun(t, [](RunReach& r) { r.dyingBordersPending = 0; }); }},
      {"bomb on a waiting border", [](T* t) { EachRun(t, [](RunReach& r) { r.pendingBorderBombs = 0; }); }},
      // The title's options.
      {"lives 3", [](T* t) { EachRun(t, [](RunReach& r) { r.livesOption = r.livesOption == 3 ? 2 : r.livesOption; }); }},
      {"lives 4", [](T* t) { EachRun(t, [](RunReach& r) { r.livesOption = r.livesOption == 4 ? 2 : r.livesOption; }); }},
      {"slowed", [](T* t) { EachRun(t, [](RunReach& r) { r.heldFrames = r.slowMode == 1 ? 0 : r.heldFrames; }); }},
      {"slow-down bands", [](T* t) {
         // Runs in slow mode 1 keep only the bands from 128 and from 224, dropping any other band
         // they reached.
         EachRun(t, [](RunReach& r) { r.slowBands = r.slowMode == 1 ? harness::SLOW_FROM_128 | harness::SLOW_FROM_224 : r.slowBands; });
       }},
      {"slowed not saved", [](T* t) { EachRun(t, [](RunReach& r) { r.namePlace = r.slowMode == 1 ? 0 : r.namePlace; }); }},
      {"wave pause", [](T* t) { EachRun(t, [](RunReach& r) { r.pauses = r.bgmMode == BGM_MODE_WAVE ? 0 : r.pauses; }); }},
      {"MIDI end", [](T* t) { EachRun(t, [](RunReach& r) { r.endScene = r.bgmMode == BGM_MODE_MIDI ? 0 : r.endScene; }); }},
      {"clear saved", [](T* t) {
         // A run with three or more clears and no continue loses its save slot; -1 is the value
         // the other rows also use for no slot.
         EachRun(t, [](RunReach& r) { r.savedSlot = r.clears >= 3 && r.continues == 0 ? -1 : r.savedSlot; });
       }},
      // The result and records screens.
      {"panel", [](T* t) { t->runs[0].panelShown = !t->runs[0].panelShown; }},
      {"name typed", [](T* t) {
         // Only the first run that placed a name is changed: an "x" appended to the name it
         // entered.
         for (RunReach& r : t->runs)
           if (r.namePlace >= 0) {
             r.nameEntered += "x";
             break;
           }
       }},
      {"tables", [](T* t) { t->runs[1].tablesSeen = harness::RECORDS_TABLES_SHOWN & ~1u; }},
      {"history pages", [](T* t) { t->runs[0].spellPagesSeen = 29; }},
      {"history shot types", [](T* t) { t->runs[0].spellCharacters &= ~harness::SPELL_PAGES_OF_ALL; }},
      {"statistics", [](T* t) { t->runs[0].statsSeen = false; }},
      {"back to the title", [](T* t) { t->runs[0].recordsDone = false; }},
      {"score file writes", [](T* t) { t->runs[0].scoreWrites = 2; }},
      {"entries", [](T* t) {
         int entered = 0;
         EachRun(t, [&entered](RunReach& r) {
           // The first four runs that placed a name keep their place; from the fifth on namePlace
           // becomes -1, so four entries is the edge.
           if (r.namePlace >= 0 && ++entered > 4) r.namePlace = -1;
         });
       }},
      // Two runs that typed no name counted as entering one: the same name.
      {"names", [](T* t) {
         int made = 0;
         for (size_t i = 0; i < t->runs.size() && made < 2; ++i) {
           // Skips runs that placed a name, whose script typed any text, or that ran in slow mode
           // 1; runs[i] is read alongside PlayRuns()[i], so both lists must stay in the same
           // order.
           if (t->runs[i].namePlace >= 0 || *harness::PlayRuns()[i].typed != 0 || t->runs[i].slowMode == 1) continue;
           // Up to two such runs are given place 9 with an empty name, so two entries carry the
           // same name.
           t->runs[i].namePlace = 9;
           t->runs[i].nameEntered.clear();
           ++made;
         }
       }},
      {"above an earlier run", [](T* t) { EachRun(t, [](RunReach& r) { r.aboveEarlier = false; }); }},
      {"cannot be saved", [](T* t) { EachRun(t, [](RunReach& r) { r.saveMessage = false; }); }},
      {"saved", [](T* t) {
         int saved = 0;
         EachRun(t, [&saved](RunReach& r) {
           // Only the first run that saved keeps its slot; every later one is set to -1.
           if (r.savedSlot >= 0 && saved++ > 0) r.savedSlot = -1;
         });
       }},
      {"replays written", [](T* t) { t->runs[0].replayWrites += 1; }},
      {"overwritten", [](T* t) { EachRun(t, [](RunReach& r) { r.overwrote = false; }); }},
      {"another slot", [](T* t) { EachRun(t, [](RunReach& r) { r.slotsRefused = 0; }); }},
      {"not saved", [](T* t) {
         int declined = 0;
         EachRun(t, [&declined](RunReach& r) {
           // Only the first run that declined to save stays declined.
           if (r.declined && declined++ > 0) r.declined = false;
         });
       }},
      {"slot list again", [](T* t) { EachRun(t, [](RunReach& r) { r.slotLists = std::min(r.slotLists, 1); }); }},
      {"retry", [](T* t) { EachRun(t, [](RunReach& r) { r.retries[6] = 0; }); }},
      // What the score file keeps.
      {"card met twice", [](T* t) { EachRun(t, [](RunReach& r) { std::fill(r.cardAttempts.begin(), r.cardAttempts.end(), 0); }); }},
      {"capture kept", [](T* t) { EachRun(t, [](RunReach& r) { std::fill(r.cardCaptures.begin(), r.cardCaptures.end(), 0); }); }},
      {"recaptured for less", [](T* t) { EachRun(t, [](RunReach& r) { std::fill(r.shotCaptures.begin(), r.shotCaptures.end(), 0); }); }},
      {"difficulties played", [](T* t) { t->runs.back().plays[0] = 0; }},
      {"difficulties continued", [](T* t) {
         // Continues kept on difficulties 1 to 3 are cleared and difficulty 0 is given one, so the
         // continues kept fall on a single difficulty.
         for (int d = 1; d < 4; ++d) t->runs.back().continuesKept[d] = 0;
         t->runs.back().continuesKept[0] = 1;
       }},
      {"shot types played", [](T* t) { t->runs.back().shotPlays[5] = 0; }},
      {"plays added", [](T* t) { t->runs.back().plays[6] = t->runs.front().plays[6]; }},
      // The tours through the menus.
      {"ends the program", [](T* t) { t->tours[1].endResult = FRAME_GO_ON; }},
      {"cursors", [](T* t) { t->tours[0].unexpected = 1; }},
      {"first tour restarts", [](T* t) { t->tours.front().endResult = FRAME_QUIT; }},
      {"last tour quits", [](T* t) { t->tours.back().endResult = FRAME_RESTART; }},
      {"main menu rows", [](T* t) { t->frontEnd.mainRows &= ~1u; }},
      {"main menu paths", [](T* t) { t->frontEnd.mainPaths &= ~harness::MAIN_ROUND_UP; }},
      {"difficulties", [](T* t) { t->frontEnd.difficultyRows &= ~(1u << 3); }},
      {"characters", [](T* t) { t->frontEnd.characterRows &= ~(1u << 2); }},
      {"shot rows", [](T* t) { t->frontEnd.shotRows &= ~(1u << 1); }},
      {"back from the choices", [](T* t) { t->frontEnd.selectionBacks &= ~harness::BACK_FROM_SHOT; }},
      {"options changed", [](T* t) { t->frontEnd.optionsChanged &= ~(1u << 5); }},
      {"options restored", [](T* t) { t->frontEnd.optionsRestored = 0; }},
      {"music modes", [](T* t) { t->frontEnd.bgmModes &= ~(1u << BGM_MODE_MIDI); }},
      {"reset from another mode", [](T* t) { t->frontEnd.resetsFromOther = 0; }},
      {"reset from wave", [](T* t) { t->frontEnd.resetsFromWave = 0; }},
      {"pad buttons", [](T* t) { t->frontEnd.keysAssigned &= ~(1u << (CONFIG_PAD_BUTTONS - 1)); }},
      {"button swap", [](T* t) { t->frontEnd.keySwaps = 0; }},
      {"auto-focus", [](T* t) { t->frontEnd.autoFocusToggles = 1; }},
      {"key defaults", [](T* t) { t->frontEnd.keyDefaults = false; }},
      {"key map stored", [](T* t) { t->frontEnd.keyMapStored = false; }},
      {"restarts", [](T* t) { t->frontEnd.restartsBy = harness::RESTART_BY_COLOUR_DEPTH; }},
      {"quit in MIDI", [](T* t) { t->frontEnd.quitMusic &= ~(1u << BGM_MODE_MIDI); }},
      {"quit without MIDI", [](T* t) { t->frontEnd.quitMusic &= 1u << BGM_MODE_MIDI; }},
      {"music room", [](T* t) { t->frontEnd.piecesStarted &= ~(1u << 6); }},
      {"comments", [](T* t) { t->frontEnd.commentsShown &= ~1u; }},
      {"records paths", [](T* t) { t->frontEnd.recordsPaths &= ~harness::RECORDS_LEFT_FOR_TITLE; }},
      // The playbacks.
      {"replays listed", [](T* t) { t->frontEnd.replaysListed = 1; }},
      {"playbacks", [](T* t) { t->frontEnd.playbacks = t->frontEnd.playbacksToEnd = 2; }},
      {"speeds", [](T* t) { t->frontEnd.playbackSpeeds &= ~(1u << 2); }},
      {"first stage", [](T* t) { t->frontEnd.playbackStages &= ~(1u << 1); }},
      {"later stage", [](T* t) { t->frontEnd.playbackStages &= 1u << 1; }},
      {"third stage", [](T* t) { t->frontEnd.playbackStages &= ~(1u << 3); }},
      {"as recorded", [](T* t) { t->frontEnd.playbackMismatches = 1; }},
      {"frames compared", [](T* t) { t->frontEnd.playbackFrames = 2999; }},
      {"not beyond", [](T* t) { t->frontEnd.playbackBeyond = 1; }},
      {"to the end", [](T* t) { t->frontEnd.playbacksToEnd = t->frontEnd.playbacks - 1; }},
      {"paused", [](T* t) { t->frontEnd.playbackPauses = t->frontEnd.playbackResumes = 0; }},
      {"paused", [](T* t) { t->frontEnd.playbackResumes = t->frontEnd.playbackPauses - 1; }},
      {"pause menu rows", [](T* t) { t->frontEnd.playbackPauseMoves &= ~harness::PAUSE_ROUND_DOWN; }},
      {"recorded rate in a conversation",
       [](T* t) { t->frontEnd.playbackTalkSpeeds &= ~(1u << REPLAY_SPEED_RECORDED_RATE); }},
  };
  // Each row below changes its own copy of this reach; the played reach stays untouched.
  const harness::TraceReach& played = s_pPlay->reach;
  // Names of the goals that have a row, checked against TraceGoals after the loop.
  std::set<std::string> covered;
  for (const auto& c : cases) {
    const harness::TraceGoal* goal = nullptr;
    // A linear search by name; should two goals share a name, the last one found is taken.
    for (const harness::TraceGoal& g : harness::TraceGoals())
      if (c.goal == std::string(g.name)) goal = &g;
    // A row whose name matches no goal fails here and is not skipped.
    ASSERT_NE(goal, nullptr) << c.goal << " is no goal of the trace";
    covered.insert(goal->name);
    // A goal's messages begin with its name, ": " and its message; a new message counts for this
    // row only when it starts with that text.
    const std::string said = std::string(goal->name) + ": " + goal->message;
    const std::vector<std::string> before = harness::MissedGoals(played, goal->group);
    harness::TraceReach reach = played;
    c.miss(&reach);
    std::string added, others;
    // New messages for other goals of the group go to others, so a row that misses the wrong goal
    // shows which one it missed.
    for (const std::string& m : harness::MissedGoals(reach, goal->group)) {
      // Goals already missed in play are left to the group's own test.
      if (std::find(before.begin(), before.end(), m) != before.end()) continue;
      (m.compare(0, said.size(), said) == 0 ? added : others) += m + "\n";
    }
    // An empty added means the change missed no message of this goal; others then lists what it
    // missed instead.
    EXPECT_NE(added, "") << c.goal << ": not missed; missed instead:\n" << others;
  }
  // The reverse check: each goal of TraceGoals must have at least one row in cases, so a goal
  // added without one fails here.
  for (const harness::TraceGoal& g : harness::TraceGoals())
    EXPECT_EQ(covered.count(g.name), 1u) << "the goal \"" << g.name << "\" has no row that misses it";
}

}  // namespace
