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
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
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
using harness::TraceWindow;

// Parts the cases change, by the names the file gives them.
constexpr int kRandom = harness::TracePartIndex("random");
constexpr int kBullets = harness::TracePartIndex("bullets");
constexpr int kClock = harness::TracePartIndex("clock");
constexpr int kDraw = harness::TracePartIndex("draw");
constexpr int kSound = harness::TracePartIndex("sound");

std::string GoldenPath() { return std::string(QZ09_SOURCE_DIR) + "/tests/trace/golden_trace.txt"; }

class GoldenTrace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pPlay = new harness::TracePlay();
    s_pCheck = new harness::TraceCheck();
    s_pError = new std::string();
    s_bPlayed = harness::CheckGoldenTrace(harness::SampleArchivePath(), GoldenPath(), s_pPlay, s_pCheck, s_pError);
  }
  static void TearDownTestSuite() {
    delete s_pPlay;
    delete s_pCheck;
    delete s_pError;
  }
  void SetUp() override { ASSERT_TRUE(s_bPlayed) << *s_pError; }

  static void ExpectReached(GoalGroup group) {
    std::string missed;
    for (const std::string& goal : s_pCheck->missed[static_cast<int>(group)]) missed += "\n  " + goal;
    EXPECT_TRUE(missed.empty()) << "the runs miss goals of the trace (" << harness::GoalGroupName(group)
                                << "): a game that has changed may end a run before it gets there" << missed;
  }

  static harness::TracePlay* s_pPlay;
  static harness::TraceCheck* s_pCheck;
  static std::string* s_pError;
  static bool s_bPlayed;
};
harness::TracePlay* GoldenTrace::s_pPlay = nullptr;
harness::TraceCheck* GoldenTrace::s_pCheck = nullptr;
std::string* GoldenTrace::s_pError = nullptr;
bool GoldenTrace::s_bPlayed = false;

TEST_F(GoldenTrace, TheSampleGamePlaysAndDrawsAsRecorded) {
  EXPECT_EQ(s_pCheck->difference, "") << "when the change is meant to change play, drawing or sound: "
                                      << harness::kGoldenTraceCommand;
  EXPECT_EQ(s_pPlay->reach.runs.size() + s_pPlay->reach.tours.size(), harness::TraceRuns().size());
}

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
  const harness::TraceReach& played = s_pPlay->reach;
  ASSERT_GE(played.runs.size(), 4u);
  ASSERT_GE(played.tours.size(), 2u);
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
         r->tours[1].unexpected = 1;
         r->tours[1].firstUnexpected = "step 4";
       },
       {"cursors: ", "(tours T2: step 4)"}},
      {"a goal of the whole trace", GoalGroup::Menus,
       [](harness::TraceReach* r) { r->frontEnd.recordsPaths &= ~harness::RECORDS_STATS_RUN_TIME_AGAIN; },
       {"records paths: "}},
      {"what was reached instead", GoalGroup::Playback, [](harness::TraceReach* r) {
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
    const std::vector<std::string> before = harness::MissedGoals(played, c.group);
    harness::TraceReach reach = played;
    c.miss(&reach);
    std::vector<std::string> added;
    for (const std::string& m : harness::MissedGoals(reach, c.group))
      if (std::find(before.begin(), before.end(), m) == before.end()) added.push_back(m);
    ASSERT_EQ(added.size(), 1u) << c.what;
    for (const std::string& s : c.said) EXPECT_NE(added[0].find(s), std::string::npos) << c.what << ": " << added[0];
  }
}

// Over the play runs of a reach: change applied to each.
template <typename Change>
void EachRun(harness::TraceReach* t, Change change) {
  for (RunReach& r : t->runs) change(r);
}

// Every goal of the trace, missed in a copy of the reach the trace played,
// by the least that misses it: its message is added to those of its group
// (a goal whose predicate always held would add none). The reach at the
// edge of a goal's figure misses it (five pauses are enough, four are not).
// Every goal has its row here.
TEST_F(GoldenTrace, EveryGoalIsMissedWithItsMessage) {
  using T = harness::TraceReach;
  const struct {
    const char* goal;
    void (*miss)(T* t);
  } cases[] = {
      // The game's play.
      {"shot types", [](T* t) {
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
         EachRun(t, [](RunReach& r) { r.clears = r.endScene == SCENE_RESULT && r.clears == 0 ? 1 : r.clears; });
       }},
      {"no continue left", [](T* t) { EachRun(t, [](RunReach& r) { r.continues = std::min(r.continues, 4); }); }},
      {"pauses", [](T* t) {
         EachRun(t, [](RunReach& r) { r.pauses = 0; });
         t->runs[0].pauses = 4;
       }},
      {"left for the title", [](T* t) {
         int left = 0;
         EachRun(t, [&left](RunReach& r) {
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
         EachRun(t, [](RunReach& r) { r.slowBands = r.slowMode == 1 ? harness::SLOW_FROM_128 | harness::SLOW_FROM_224 : r.slowBands; });
       }},
      {"slowed not saved", [](T* t) { EachRun(t, [](RunReach& r) { r.namePlace = r.slowMode == 1 ? 0 : r.namePlace; }); }},
      {"wave pause", [](T* t) { EachRun(t, [](RunReach& r) { r.pauses = r.bgmMode == BGM_MODE_WAVE ? 0 : r.pauses; }); }},
      {"MIDI end", [](T* t) { EachRun(t, [](RunReach& r) { r.endScene = r.bgmMode == BGM_MODE_MIDI ? 0 : r.endScene; }); }},
      {"clear saved", [](T* t) {
         EachRun(t, [](RunReach& r) { r.savedSlot = r.clears >= 3 && r.continues == 0 ? -1 : r.savedSlot; });
       }},
      // The result and records screens.
      {"panel", [](T* t) { t->runs[0].panelShown = !t->runs[0].panelShown; }},
      {"name typed", [](T* t) {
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
           if (r.namePlace >= 0 && ++entered > 4) r.namePlace = -1;
         });
       }},
      // Two runs that typed no name counted as entering one: the same name.
      {"names", [](T* t) {
         int made = 0;
         for (size_t i = 0; i < t->runs.size() && made < 2; ++i) {
           if (t->runs[i].namePlace >= 0 || *harness::PlayRuns()[i].typed != 0 || t->runs[i].slowMode == 1) continue;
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
           if (r.savedSlot >= 0 && saved++ > 0) r.savedSlot = -1;
         });
       }},
      {"replays written", [](T* t) { t->runs[0].replayWrites += 1; }},
      {"overwritten", [](T* t) { EachRun(t, [](RunReach& r) { r.overwrote = false; }); }},
      {"another slot", [](T* t) { EachRun(t, [](RunReach& r) { r.slotsRefused = 0; }); }},
      {"not saved", [](T* t) {
         int declined = 0;
         EachRun(t, [&declined](RunReach& r) {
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
  const harness::TraceReach& played = s_pPlay->reach;
  std::set<std::string> covered;
  for (const auto& c : cases) {
    const harness::TraceGoal* goal = nullptr;
    for (const harness::TraceGoal& g : harness::TraceGoals())
      if (c.goal == std::string(g.name)) goal = &g;
    ASSERT_NE(goal, nullptr) << c.goal << " is no goal of the trace";
    covered.insert(goal->name);
    const std::string said = std::string(goal->name) + ": " + goal->message;
    const std::vector<std::string> before = harness::MissedGoals(played, goal->group);
    harness::TraceReach reach = played;
    c.miss(&reach);
    std::string added, others;
    for (const std::string& m : harness::MissedGoals(reach, goal->group)) {
      if (std::find(before.begin(), before.end(), m) != before.end()) continue;
      (m.compare(0, said.size(), said) == 0 ? added : others) += m + "\n";
    }
    EXPECT_NE(added, "") << c.goal << ": not missed; missed instead:\n" << others;
  }
  for (const harness::TraceGoal& g : harness::TraceGoals())
    EXPECT_EQ(covered.count(g.name), 1u) << "the goal \"" << g.name << "\" has no row that misses it";
}

// A file of runs named as given, perRun windows each, whose digests follow
// from the run's name, the window and the part: a run keeps its digests
// whatever its number.
harness::GoldenFile Named(const std::vector<std::string>& names, int perRun) {
  harness::GoldenFile file;
  for (size_t r = 0; r < names.size(); ++r) {
    file.runs.push_back(harness::GoldenRun{names[r], "what run " + names[r] + " plays"});
    uint32_t seed = 0x811c9dc5u;
    for (char c : names[r]) seed = (seed ^ static_cast<uint8_t>(c)) * 0x01000193u;
    for (int w = 0; w < perRun; ++w) {
      TraceWindow t;
      t.run = static_cast<int>(r);
      t.window = w;
      for (int p = 0; p < harness::kTracePartCount; ++p) t.digest[p] = seed * 0x01000193u + static_cast<uint32_t>(w * 16 + p);
      file.windows.push_back(t);
    }
  }
  return file;
}

std::vector<TraceWindow> Windows(int runs, int perRun) {
  std::vector<std::string> names;
  for (int r = 0; r < runs; ++r) names.push_back(std::string(1, static_cast<char>('A' + r)));
  return Named(names, perRun).windows;
}

// The text of a file with line n (from 1) replaced by, or (insert) put
// before, the line given.
std::string EditLine(const std::string& text, int n, const std::string& line, bool insert) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
  const size_t end = text.find('\n', at);
  return text.substr(0, at) + line + "\n" + text.substr(insert ? at : end + 1);
}

// The line number of the first line that starts with prefix.
int LineOf(const std::string& text, const std::string& prefix) {
  int n = 1;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++n)
    if (text.compare(at, prefix.size(), prefix) == 0) return n;
  return -1;
}

TEST(GoldenFile, ReadsBackAsWritten) {
  const harness::GoldenFile written = Named({"A", "T1"}, 3);
  const std::string text = harness::FormatGoldenTrace(written);
  harness::GoldenFile read;
  std::string error;
  ASSERT_TRUE(harness::ParseGoldenTrace(text, &read, &error)) << error;
  EXPECT_EQ(harness::FirstTraceDifference(written.windows, read.windows), "");
  ASSERT_EQ(read.runs.size(), 2u);
  EXPECT_EQ(read.runs[1].name, "T1");
  EXPECT_EQ(read.runs[1].what, "what run T1 plays");
  ASSERT_EQ(read.windows.size(), written.windows.size());
  for (size_t i = 0; i < read.windows.size(); ++i) {
    EXPECT_EQ(read.windows[i].run, written.windows[i].run);
    EXPECT_EQ(read.windows[i].window, written.windows[i].window);
    for (int p = 0; p < harness::kTracePartCount; ++p) EXPECT_EQ(read.windows[i].digest[p], written.windows[i].digest[p]);
  }
}

// Every line that is not a comment, a run's name or the next part of the
// next window is refused with its number and why, whatever its numbers:
// nothing is sized by what a line says.
TEST(GoldenFile, RefusesAMalformedOrAbsurdLineByItsNumber) {
  const std::string text = harness::FormatGoldenTrace(Named({"A", "B"}, 2));
  const int first = LineOf(text, "0 0 random");
  const int lastRun = LineOf(text, "1 1 random");
  const int names = LineOf(text, "# run 0");
  const int parts = harness::kTracePartCount;
  const struct {
    const char* what;
    int line;     // replaced, or with insert the line put before it; -1 the last line cut off
    bool insert;
    const char* text;
    int at;       // the line refused
    const char* why;
  } cases[] = {
      {"a run far beyond the file's", first + parts, true, "2000000000 0 random 1234abcd", first + parts,
       "where run 0 window 1 or run 1 window 0 random comes next"},
      {"a number too long to hold", first, false, "99999999999 0 random 1234abcd", first, "is not <run>"},
      {"a negative run", first, false, "-1 0 random 1234abcd", first, "is not <run>"},
      {"a field too many", first, false, "0 0 random 1234abcd extra", first, "is not <run>"},
      {"a field too few", first, false, "0 0 random", first, "is not <run>"},
      {"a digest of seven digits", first, false, "0 0 random 1234abc", first, "is not <run>"},
      {"a digest that is not hexadecimal", first, false, "0 0 random 1234abcg", first, "is not <run>"},
      {"two spaces", first, false, "0  0 random 1234abcd", first, "is not <run>"},
      {"a line ending in a carriage return", first, false, "0 0 random 1234abcd\r", first, "is not <run>"},
      {"an unknown part", first + 1, false, "0 0 wind 1234abcd", first + 1, "names no part"},
      {"a window that starts with another part", first, false, "0 0 run 1234abcd", first, "window 0 random comes next"},
      {"a part twice", first + 1, false, "0 0 random 1234abcd", first + 1, "0 window 0 run comes next"},
      {"a part left out", first + 1, true, "0 1 random 1234abcd", first + 1, "0 window 0 run comes next"},
      {"a window skipped", first + parts, false, "0 2 random 1234abcd", first + parts, "run 0 window 1 or run 1"},
      {"a run skipped", lastRun, false, "3 0 random 1234abcd", lastRun, "run 1 window 1 or run 2 window 0"},
      {"a window torn off", -1, false, "", lastRun + parts - 2, "ends inside run 1 window 1, before its part"},
      {"a run line cut short", names, false, "# run 0 (A", names, "is not \"# run"},
      {"a run without a name", names, false, "# run 0 (): x", names, "is not \"# run"},
      {"a run line out of order", names, false, "# run 1 (A): x", names, "names run 1 where run 0 comes next"},
      {"a name twice", names + 1, false, "# run 1 (A): x", names + 1, "the name of run 0"},
      {"a run named with no window", lastRun, true, "# run 2 (C): x", lastRun, "names run 2 (C), which has no window"},
  };
  for (const auto& c : cases) {
    const std::string edited =
        c.line < 0 ? text.substr(0, text.rfind('\n', text.size() - 2) + 1) : EditLine(text, c.line, c.text, c.insert);
    harness::GoldenFile file;
    std::string error;
    EXPECT_FALSE(harness::ParseGoldenTrace(edited, &file, &error)) << c.what;
    EXPECT_EQ(error.rfind("line " + std::to_string(c.at) + ": ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
  }
  // A file without the runs' names is read; only diff needs them.
  harness::GoldenFile file;
  std::string error;
  std::string unnamed;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (text.compare(at, 6, "# run ") != 0) unnamed += text.substr(at, end + 1 - at);
  }
  EXPECT_TRUE(harness::ParseGoldenTrace(unnamed, &file, &error)) << error;
  EXPECT_TRUE(file.runs.empty());
  EXPECT_EQ(file.windows.size(), 4u);
}

TEST(GoldenFile, IsWrittenThroughATemporaryAndNeverTorn) {
  char folder[] = "/tmp/qz09-golden-write-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/golden.txt";
  auto read = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  auto entries = [&] {
    int n = 0;
    if (DIR* d = opendir(folder)) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  };
  const std::string first = harness::FormatGoldenTrace(Named({"A"}, 2));
  const std::string second = harness::FormatGoldenTrace(Named({"A", "B", "C"}, 40));
  std::string error;
  ASSERT_TRUE(harness::WriteGoldenTrace(path, first, &error)) << error;
  EXPECT_EQ(read(), first);
  ASSERT_TRUE(harness::WriteGoldenTrace(path, second, &error)) << error;
  EXPECT_EQ(read(), second);
  EXPECT_EQ(entries(), 1) << "a temporary is left beside the file";

  // A file size limit the new text does not fit in: the write fails part
  // way, and the file is the old one, whole.
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit small = was;
  small.rlim_cur = first.size() + 100;
  ASSERT_LT(small.rlim_cur, second.size());
  void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_TRUE(harness::WriteGoldenTrace(path, first, &error)) << error;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = harness::WriteGoldenTrace(path, second, &error);
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("the file that was there stays"), std::string::npos) << error;
  EXPECT_EQ(read(), first);
  EXPECT_EQ(entries(), 1) << "a temporary is left beside the file";

  // No folder to put the temporary in: nothing is made.
  EXPECT_FALSE(harness::WriteGoldenTrace(std::string(folder) + "/none/golden.txt", first, &error));
  EXPECT_NE(error.find("no temporary file"), std::string::npos) << error;
  std::remove(path.c_str());
  rmdir(folder);
}

TEST(GoldenFile, ADifferenceIsNamedByItsFirstWindowAndPart) {
  const std::vector<TraceWindow> golden = Windows(2, 4);
  const struct {
    const char* what;
    int index;  // window changed, -1 none
    int part;
    int alsoIndex;  // a later window changed too
    int keep;       // windows of this build's trace, -1 all
    int extra;      // windows it has past the golden trace's
    std::vector<std::string> said;
  } cases[] = {
      {"one part of one window", 5, kBullets, -1, -1, 0,
       {"run 1 ", "window 1 (steps 16-31", "part bullets differs", "(also: draw)", "qz09trace dump 1 1 bullets"}},
      {"the first of two windows", 2, kDraw, 6, -1, 0, {"run 0 ", "window 2 ", "part draw differs"}},
      {"the first part of a window", 3, kRandom, -1, -1, 0, {"window 3 ", "part random differs"}},
      {"a trace that ends early", -1, 0, -1, 6, 0, {"ends before the golden trace's end at run 1 window 2"}},
      {"a trace that goes on", -1, 0, -1, -1, 1, {"goes on past the golden trace's end"}},
  };
  for (const auto& c : cases) {
    std::vector<TraceWindow> actual = golden;
    uint32_t was = 0, now = 0;
    if (c.index >= 0) {
      was = actual[c.index].digest[c.part];
      now = actual[c.index].digest[c.part] ^= 0x00100000u;
      if (c.part != kDraw) actual[c.index].digest[kDraw] ^= 1u;  // the draws too
    }
    if (c.alsoIndex >= 0) actual[c.alsoIndex].digest[0] ^= 1u;
    if (c.keep >= 0) actual.resize(c.keep);
    for (int i = 0; i < c.extra; ++i) {
      TraceWindow t = actual.back();
      t.window += 1;
      actual.push_back(t);
    }
    const std::string said = harness::FirstTraceDifference(golden, actual);
    for (const std::string& s : c.said) EXPECT_NE(said.find(s), std::string::npos) << c.what << ": " << said;
    if (c.index >= 0) {
      char digests[64];
      std::snprintf(digests, sizeof digests, "golden %08x, this build %08x", was, now);
      EXPECT_NE(said.find(digests), std::string::npos) << c.what << ": " << said;
    }
  }
}

// Two files compared for review, their runs paired by the names the files
// give: a run added or removed is named so, a run that differs is named
// with its numbers in each file when they differ, its first differing
// window, its parts and how many windows differ by part; a run that is only
// numbered otherwise is not named at all; a file that cannot be read is
// refused with the line that is wrong.
TEST(GoldenFile, TwoFilesArePairedByTheirRunsNames) {
  const std::vector<std::string> names = {"A", "B", "Q", "T1", "T2"};
  const harness::GoldenFile before = Named(names, 4);
  const std::string beforeText = harness::FormatGoldenTrace(before);
  const struct {
    const char* what;
    std::string (*after)(const harness::GoldenFile& before);  // the second file's text
    std::vector<std::string> said;                            // in order
    std::vector<std::string> unsaid;
  } cases[] = {
      {"the same file", [](const harness::GoldenFile& b) { return harness::FormatGoldenTrace(b); }, {}, {}},
      {"one window changed",
       [](const harness::GoldenFile& b) {
         harness::GoldenFile a = b;
         a.windows[6].digest[kSound] ^= 1u;
         a.windows[6].digest[kDraw] ^= 1u;
         return harness::FormatGoldenTrace(a);
       },
       {"run B (1): first differs at window 2 (steps 32-47) in draw sound; 1 of 4 windows differ (draw 1, sound 1)\n",
        "windows that differ, by part, over the runs in both: draw 1, sound 1\n"},
       {"run A", "run Q", "run T1", "added", "removed"}},
      {"a run inserted before the tours",
       [](const harness::GoldenFile&) { return harness::FormatGoldenTrace(Named({"A", "B", "Q", "R", "T1", "T2"}, 4)); },
       {"run R (3 after): added, 4 windows\n"},
       {"T1", "T2", "first differs", "removed", "by part"}},
      {"a run removed",
       [](const harness::GoldenFile&) { return harness::FormatGoldenTrace(Named({"A", "Q", "T1", "T2"}, 4)); },
       {"run B (1 before): removed, 4 windows\n"},
       {"run Q", "T1", "first differs", "added"}},
      {"a tour renumbered that differs",
       [](const harness::GoldenFile&) {
         harness::GoldenFile a = Named({"A", "B", "Q", "R", "T1", "T2"}, 4);
         a.windows[4 * 5 + 1].digest[kClock] ^= 1u;  // T2's second window
         a.windows.pop_back();                                     // and its last
         return harness::FormatGoldenTrace(a);
       },
       {"run R (3 after): added", "run T2 (4 before, 5 after): first differs at window 1 (steps 16-31) in clock; "
                                  "1 of 3 windows differ (clock 1); 4 windows before, 3 after\n"},
       {"run T1"}},
      {"a malformed line",
       [](const harness::GoldenFile& b) {
         const std::string text = harness::FormatGoldenTrace(b);
         return EditLine(text, LineOf(text, "0 1 random"), "2000000000 0 random 00000000", true);
       },
       {"line " + std::to_string(LineOf(beforeText, "0 1 random")) +
        ": run 2000000000 window 0 random where run 0 window 1 or run 1 window 0 random comes next"},
       {}},
      {"a file without its runs' names",
       [](const harness::GoldenFile& b) {
         harness::GoldenFile a = b;
         a.runs.clear();
         return harness::FormatGoldenTrace(a);
       },
       {"names no run"},
       {}},
  };
  for (const auto& c : cases) {
    const std::string afterText = c.after(before);
    harness::GoldenFile a, b;
    std::string error, said;
    ASSERT_TRUE(harness::ParseGoldenTrace(beforeText, &a, &error)) << error;
    if (!harness::ParseGoldenTrace(afterText, &b, &error) || !harness::DiffGoldenTraces(a, b, &said, &error))
      said = "refused: " + error;
    if (c.said.empty()) {
      EXPECT_EQ(said, "") << c.what;
    }
    size_t at = 0;
    for (const std::string& s : c.said) {
      const size_t found = said.find(s, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << s << " in\n" << said;
      if (found != std::string::npos) at = found;
    }
    for (const std::string& s : c.unsaid) EXPECT_EQ(said.find(s), std::string::npos) << c.what << ": " << said;
  }
}

}  // namespace
