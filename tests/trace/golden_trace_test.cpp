// The golden trace of the sample game (tests/harness/golden_trace.h): this
// build plays the script and must reproduce, window by window, the digests
// checked in beside this file (golden_trace.txt). A mismatch names the
// first window and part that differ, with both digests.
//
// When a change is meant to change play or drawing, write the file afresh
// from the source tree with
//   cmake --build build --target qz09trace && build/tools/qz09trace write
// and commit it with the change, saying why in the message; nothing else
// changes the file. `build/tools/qz09trace dump RUN WINDOW [PART]` lists the
// fields behind a window's digests (after playing the runs before RUN,
// whose files it starts from): compare the listings of the builds before
// and after a change to find the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game_manager.h"
#include "graphics/sprite_manager.h"
#include "tests/harness/golden_trace.h"
#include "tests/harness/harness.h"

namespace {

using harness::TraceWindow;

std::string GoldenPath() { return std::string(QZ09_SOURCE_DIR) + "/tests/trace/golden_trace.txt"; }

TEST(GoldenTrace, TheSampleGamePlaysAndDrawsAsRecorded) {
  std::ifstream in(GoldenPath(), std::ios::binary);
  ASSERT_TRUE(in) << GoldenPath() << " cannot be read";
  std::stringstream text;
  text << in.rdbuf();
  std::vector<TraceWindow> expected, actual;
  std::string error;
  ASSERT_TRUE(harness::ParseGoldenTrace(text.str(), &expected, &error)) << error;
  std::vector<harness::TraceCoverage> coverage;
  ASSERT_TRUE(harness::PlayGoldenTrace(harness::SampleArchivePath(), &actual, nullptr, &error, &coverage)) << error;
  EXPECT_EQ(harness::FirstTraceDifference(expected, actual), "")
      << "when the change is meant to change play or drawing: " << harness::kGoldenTraceCommand;

  // The script still plays what it is there for: a game that has changed
  // may end a run before it gets there, and a file written from it would
  // check less.
  ASSERT_EQ(coverage.size(), harness::TraceRuns().size());
  // The play runs first, then the tours of the front end.
  std::vector<harness::TraceCoverage> tours;
  while (!coverage.empty() && harness::TraceRuns()[coverage.size() - 1].tour) {
    tours.insert(tours.begin(), coverage.back());
    coverage.pop_back();
  }
  ASSERT_FALSE(coverage.empty());
  std::set<int> shotTypes, clearedAll;
  int deaths = 0, bombs = 0, focusedBombs = 0, deathBombs = 0, continued = 0, declined = 0, noContinueLeft = 0;
  int skipped = 0, read = 0, waited = 0, pauses = 0, leftForTitle = 0;
  int bordersStarted = 0, bordersBroken = 0, bordersBombed = 0, bordersRunOut = 0;
  int laserBreaks = 0, talkFills = 0, dyingSaves = 0, dyingPending = 0, pendingBombs = 0, lateDeathBombs = 0;
  int quendlePeak = 0, cardTens = 0;
  uint64_t textureBytes = 0;
  for (const harness::TraceCoverage& c : coverage) {
    textureBytes = std::max(textureBytes, c.textureBytes);
    shotTypes.insert(c.shotType);
    if (c.clears >= 3) clearedAll.insert(c.shotType);
    deaths += c.deaths;
    bombs += c.bombs;
    focusedBombs += c.focusedBombs;
    deathBombs += c.deathBombs;
    continued += c.continues > 0;
    // Run over at the result screen before the last stage was cleared: a
    // continue refused, or none left to give.
    declined += c.endScene == SCENE_RESULT && c.clears == 0;
    noContinueLeft += c.endScene == SCENE_RESULT && c.continues == 5 && c.clears < 3;
    skipped += c.skippedTalk;
    read += c.readTalk;
    waited += c.waitedTalk;
    pauses += c.pauses;
    leftForTitle += c.endScene == SCENE_TITLE;
    bordersStarted += c.bordersStarted;
    bordersBroken += c.bordersBroken;
    bordersBombed += c.bordersBombed;
    bordersRunOut += c.bordersRunOut;
    laserBreaks += c.laserBorderBreaks;
    talkFills += c.talkGaugeFills;
    dyingSaves += c.dyingBorderSaves;
    dyingPending += c.dyingBordersPending;
    pendingBombs += c.pendingBorderBombs;
    lateDeathBombs += c.lateDeathBombs;
    quendlePeak = std::max(quendlePeak, c.quendlePeak);
    cardTens += c.cardTens;
  }
  EXPECT_EQ(shotTypes, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(clearedAll, (std::set<int>{0, 1, 2, 3, 4, 5})) << "a shot type did not clear the three stages";
  EXPECT_GT(deaths, 0);
  EXPECT_GT(bombs, 0);
  EXPECT_GT(focusedBombs, 0);
  EXPECT_GT(deathBombs, 0) << "no bomb in the window after a hit";
  EXPECT_GE(continued, 1);
  EXPECT_GE(declined, 1);
  EXPECT_GE(noContinueLeft, 1) << "no run went to the result after its last continue";
  EXPECT_GE(pauses, 5);
  EXPECT_GE(leftForTitle, 2) << "the pause menu's ways to the title";
  EXPECT_GE(bordersStarted, 3);
  EXPECT_GT(bordersBroken - bordersBombed, 0) << "no border broken by a hit";
  EXPECT_GT(bordersBombed, 0) << "no border broken by the bomb key";
  EXPECT_GT(bordersRunOut, 0) << "no border ran out";
  EXPECT_GT(laserBreaks, 0) << "no border broken by a laser's beam";
  EXPECT_GT(talkFills, 0) << "no border gauge filled while a conversation ran";
  EXPECT_GT(dyingSaves, 0) << "no border gauge filled while dying in the bomb window (the border breaking instead)";
  EXPECT_GT(dyingPending, 0) << "no border gauge filled while dying after the bomb window (the border kept waiting)";
  EXPECT_GT(pendingBombs, 0) << "no bomb key pressed while a dying player's border waited";
  EXPECT_GT(quendlePeak, 50000) << "the Quendle gauge never went above 50,000";
  EXPECT_GT(lateDeathBombs, 0) << "no death bomb six or more frames after the hit";
  EXPECT_GT(cardTens, 0) << "no spell card showed ten or more attempts of its shot type in its history";
  EXPECT_GT(skipped, 0);
  EXPECT_GT(read, 0);
  EXPECT_GT(waited, 0);
  // The sample's textures stay well within the slots' texture budget, which
  // was set at over three times the most they hold at once.
  EXPECT_GT(textureBytes, 0u);
  EXPECT_LE(textureBytes * 3, SPRT_TEXTURE_BUDGET) << textureBytes << " bytes of textures held at once";

  // Every run goes on past its play through the result and records
  // screens, and the runs meet what the ones before them left.
  std::set<std::string> names;
  int entries = 0, aboveEarlier = 0, messages = 0, saved = 0, overwritten = 0, elsewhere = 0, replays = 0;
  int notSaved = 0, slotListsAgain = 0, retries = 0;
  for (size_t r = 0; r < coverage.size(); ++r) {
    const harness::TraceCoverage& c = coverage[r];
    SCOPED_TRACE("run " + harness::TraceRuns()[r].name);
    // Every run's game ends at the result screen, but for those that leave
    // by the pause menu.
    EXPECT_EQ(c.panelShown, c.endScene == SCENE_RESULT);
    retries += c.retries[6] - (r > 0 ? coverage[r - 1].retries[6] : 0);
    if (c.namePlace >= 0) {
      EXPECT_EQ(c.nameEntered, harness::TraceRuns()[r].typed) << "the name typed on the grid";
      names.insert(c.nameEntered);
      ++entries;
    }
    aboveEarlier += c.aboveEarlier;
    messages += c.saveMessage;
    notSaved += c.declined;
    slotListsAgain += c.slotLists > 1;
    saved += c.savedSlot >= 0;
    overwritten += c.savedSlot >= 0 && c.overwrote;
    elsewhere += c.savedSlot >= 0 && c.slotsRefused > 0;
    replays += c.replayWrites;
    // Every difficulty's table shown on the run's shot type (Phantasm's row
    // stays hidden), every history page for all shot types and for the
    // run's, the statistics, and back to the title.
    EXPECT_EQ(c.tablesSeen, 0x1f);
    EXPECT_GE(c.spellPagesSeen, 30);
    EXPECT_EQ(c.spellCharacters & (0x40 | 1 << c.shotType), 0x40 | 1 << c.shotType);
    EXPECT_TRUE(c.statsSeen);
    EXPECT_TRUE(c.recordsDone);
    EXPECT_EQ(c.lastScene, SCENE_TITLE);
    // The silent run at the game's start, the result screen's end and the
    // records screen's end each write the score file.
    EXPECT_GE(c.scoreWrites, 3);
  }
  EXPECT_GE(entries, 5);
  EXPECT_EQ(names.size(), static_cast<size_t>(entries)) << "the runs type different names";
  EXPECT_GE(aboveEarlier, 1) << "no run's score went above an earlier run's in a table";
  EXPECT_GE(messages, 1) << "no run met the message that its replay cannot be saved";
  EXPECT_GE(saved, 2);
  EXPECT_EQ(replays, saved) << "a replay written for each save";
  EXPECT_GE(overwritten, 1) << "no replay saved over an earlier run's";
  EXPECT_GE(elsewhere, 1) << "no replay went into another slot after one that could not take it";
  EXPECT_GE(notSaved, 2) << "the save prompt answered no and left";
  EXPECT_GE(slotListsAgain, 1) << "no slot list left for the prompt and opened again";
  EXPECT_GE(retries, 1) << "no retry from the pause menu";

  // The options set on the title before a game: a stage cleared with the
  // lives option at 3 and at 4; a run with the slow-down on, held back by
  // the live bullets at each of its three counts, whose result screen skips
  // the name and says that its replay is not saved; a pause with the music
  // in wave and a game ended with it in MIDI. A run clears the three stages
  // without a continue and saves its replay.
  bool livesThree = false, livesFour = false, slowed = false, wavePause = false, midiEnd = false, clearSaved = false;
  for (size_t r = 0; r < coverage.size(); ++r) {
    const harness::TraceCoverage& c = coverage[r];
    SCOPED_TRACE("run " + harness::TraceRuns()[r].name);
    livesThree |= c.livesOption == 3 && c.clears > 0;
    livesFour |= c.livesOption == 4 && c.clears > 0;
    if (c.slowMode == 1) {
      EXPECT_EQ(c.slowBands, 0x7) << "live-bullet counts at which the slow-down held frames back";
      EXPECT_TRUE(c.slowMessage);
      EXPECT_EQ(c.namePlace, -1) << "a slowed run enters no name";
      slowed |= c.heldFrames > 0 && c.slowMessage;
    }
    wavePause |= c.bgmMode == BGM_MODE_WAVE && c.pauses > 0;
    midiEnd |= c.bgmMode == BGM_MODE_MIDI && c.playSteps > 0 && c.endScene != 0;
    clearSaved |= c.clears >= 3 && c.continues == 0 && c.savedSlot >= 0;
  }
  EXPECT_TRUE(livesThree) << "no stage cleared with the lives option at 3";
  EXPECT_TRUE(livesFour) << "no stage cleared with the lives option at 4";
  EXPECT_TRUE(slowed) << "no run with the slow-down option on held frames back and reached the result screen";
  EXPECT_TRUE(wavePause) << "no pause with the music in wave";
  EXPECT_TRUE(midiEnd) << "no game ended with the music in MIDI";
  EXPECT_TRUE(clearSaved) << "no run cleared the three stages without a continue and saved its replay";

  // The score file carries the runs' records over: a card met in more than
  // one run, one of them capturing it, the capture kept when a later run
  // met the card again; plays of every shot type and of four difficulties,
  // continues on two.
  int metTwice = 0, captureKept = 0;
  for (int card = 0; card < 141; ++card) {
    int met = 0;
    bool captured = false, keptCapture = false;
    for (size_t r = 0; r < coverage.size(); ++r) {
      const harness::TraceCoverage& now = coverage[r];
      const int attemptsBefore = r > 0 ? coverage[r - 1].cardAttempts[card] : 0;
      const int capturesBefore = r > 0 ? coverage[r - 1].cardCaptures[card] : 0;
      const bool metHere = now.cardAttempts[card] > attemptsBefore;
      met += metHere;
      if (metHere && captured && now.cardCaptures[card] >= capturesBefore) keptCapture = true;
      captured |= now.cardCaptures[card] > capturesBefore;
    }
    metTwice += met >= 2;
    captureKept += met >= 2 && keptCapture;
  }
  EXPECT_GE(metTwice, 1) << "no card met in two runs";
  EXPECT_GE(captureKept, 1) << "no card captured in one run and met again in a later one";
  // A card captured again by the same shot type for no more than its best
  // bonus, which stays (for the shot type and for all).
  int recapturedForLess = 0;
  for (size_t r = 1; r < coverage.size(); ++r) {
    const harness::TraceCoverage& was = coverage[r - 1];
    const harness::TraceCoverage& now = coverage[r];
    for (int card = 0; card < 141; ++card) {
      for (int st = 0; st < 6; ++st) {
        const int k = card * 7 + st;
        if (now.shotCaptures[k] > was.shotCaptures[k] && was.bestBonus[k] > 0 && now.bestBonus[k] == was.bestBonus[k] &&
            now.bestBonus[card * 7 + 6] == was.bestBonus[card * 7 + 6])
          ++recapturedForLess;
      }
    }
  }
  EXPECT_GE(recapturedForLess, 1) << "no card captured again for no more than its best bonus";
  const harness::TraceCoverage& last = coverage.back();
  int difficultiesPlayed = 0, difficultiesContinued = 0;
  for (int d = 0; d < 4; ++d) {
    difficultiesPlayed += last.plays[d] > 0;
    difficultiesContinued += last.continuesKept[d] > 0;
  }
  EXPECT_EQ(difficultiesPlayed, 4);
  EXPECT_GE(difficultiesContinued, 2);
  for (int st = 0; st < 6; ++st) EXPECT_GT(last.shotPlays[st], 0) << "shot type " << st;
  EXPECT_GT(last.plays[6], coverage.front().plays[6]);

  // After the runs the tours reach what the front end offers by keys alone:
  // the first ends in the restart the options ask for, the last in the main
  // menu's quit, each of them ends the program one way or the other, and
  // every cursor the script moved went where it expected.
  ASSERT_GE(tours.size(), 2u);
  EXPECT_EQ(tours.front().tour.endResult, FRAME_RESTART);
  EXPECT_EQ(tours.back().tour.endResult, FRAME_QUIT);
  harness::TraceTour all;
  for (size_t i = 0; i < tours.size(); ++i) {
    const harness::TraceTour& t = tours[i].tour;
    const std::string& name = harness::TraceRuns()[coverage.size() + i].name;
    EXPECT_TRUE(t.endResult == FRAME_RESTART || t.endResult == FRAME_QUIT)
        << "tour " << name << " played out its script with the program still going";
    EXPECT_EQ(t.unexpected, 0) << t.firstUnexpected;
    all.mainRows |= t.mainRows;
    all.mainPaths |= t.mainPaths;
    all.difficultyRows |= t.difficultyRows;
    all.characterRows |= t.characterRows;
    all.shotRows |= t.shotRows;
    all.selectionBacks |= t.selectionBacks;
    all.optionsChanged |= t.optionsChanged;
    all.optionsRestored += t.optionsRestored;
    all.bgmModes |= t.bgmModes;
    all.resetsFromOther += t.resetsFromOther;
    all.resetsFromWave += t.resetsFromWave;
    all.keysAssigned |= t.keysAssigned;
    all.keySwaps += t.keySwaps;
    all.autoFocusToggles += t.autoFocusToggles;
    all.keyDefaults |= t.keyDefaults;
    all.keyMapStored |= t.keyMapStored;
    all.replaysListed = std::max(all.replaysListed, t.replaysListed);
    all.playbacks += t.playbacks;
    all.playbackSpeeds |= t.playbackSpeeds;
    all.playbackStages |= t.playbackStages;
    all.playbackFrames += t.playbackFrames;
    all.playbackBeyond += t.playbackBeyond;
    all.playbacksToEnd += t.playbacksToEnd;
    all.playbackMismatches += t.playbackMismatches;
    all.playbackPauses += t.playbackPauses;
    all.playbackResumes += t.playbackResumes;
    all.playbackPauseMoves |= t.playbackPauseMoves;
    all.playbackTalkSpeeds |= t.playbackTalkSpeeds;
    all.restartsBy |= t.restartsBy;
    all.quitMusic |= t.quitMusic;
    if (all.firstMismatch.empty()) all.firstMismatch = t.firstMismatch;
    all.piecesStarted |= t.piecesStarted;
    all.commentsShown |= t.commentsShown;
    all.recordsPaths |= t.recordsPaths;
  }
  // Every row of the main menu but practice (closed) and the extra stage
  // (locked until a run clears the game without a continue), round both ways,
  // the cancel key; every difficulty, character and shot type, and back from
  // each.
  EXPECT_EQ(all.mainRows & 0xf9, 0xf9);
  EXPECT_EQ(all.mainPaths, 0x7);
  EXPECT_EQ(all.difficultyRows, 0xf);
  EXPECT_EQ(all.characterRows, 0x7);
  EXPECT_EQ(all.shotRows, 0x3);
  EXPECT_EQ(all.selectionBacks, 0x7);
  // Every option changed, the options left with all of them back, every
  // music mode, the reset from wave and from another mode; in the key
  // configuration every row's button from the pad, a swap, the auto-focus
  // toggled, the defaults and the map stored.
  EXPECT_EQ(all.optionsChanged, 0x3f);
  EXPECT_GE(all.optionsRestored, 1);
  EXPECT_EQ(all.bgmModes, 0x7);
  EXPECT_GE(all.resetsFromOther, 1);
  EXPECT_GE(all.resetsFromWave, 1);
  EXPECT_EQ(all.keysAssigned, 0x1ff);
  EXPECT_GE(all.keySwaps, 1);
  EXPECT_GE(all.autoFocusToggles, 2);
  EXPECT_TRUE(all.keyDefaults);
  EXPECT_TRUE(all.keyMapStored);
  // The runs' replays played back three times, at each speed, one from a
  // later stage than the first, each to its recording's end and every frame
  // compared as recorded.
  EXPECT_GE(all.replaysListed, 2);
  EXPECT_GE(all.playbacks, 3);
  EXPECT_EQ(all.playbackSpeeds, 0x7);
  EXPECT_EQ(all.playbackStages & 0x2, 0x2);
  EXPECT_NE(all.playbackStages & ~0x3, 0) << "no playback from a later stage";
  // One of them the last stage of the three-stage clear without a continue,
  // to the end of the game (every playback goes on to its recording's end).
  EXPECT_NE(all.playbackStages & 0x8, 0) << "no playback of a replay's third stage";
  EXPECT_EQ(all.playbackMismatches, 0) << all.firstMismatch;
  EXPECT_GE(all.playbackFrames, 3000);
  EXPECT_EQ(all.playbackBeyond, 0) << "frames a playback played past its recording";
  EXPECT_EQ(all.playbacksToEnd, all.playbacks);
  // A playback paused and resumed goes on as recorded; its pause menu's two
  // rows each way and round. A playback at the recorded rate goes on
  // through a conversation (the frame rate is not reproduced while one runs).
  EXPECT_GE(all.playbackPauses, 1);
  EXPECT_EQ(all.playbackResumes, all.playbackPauses);
  EXPECT_EQ(all.playbackPauseMoves, 0xf) << "a playback's pause menu: up and down between its rows, and round";
  EXPECT_NE(all.playbackTalkSpeeds & 1 << REPLAY_SPEED_RECORDED_RATE, 0)
      << "no playback at the recorded rate through a conversation";
  // The options restart the program for the colour depth and for the window
  // mode alone; the main menu quits with the music in MIDI and without it.
  EXPECT_EQ(all.restartsBy, 0x3) << "bit 0: a restart by the colour depth, bit 1: by the window mode alone";
  EXPECT_NE(all.quitMusic & 1 << BGM_MODE_MIDI, 0) << "no quit with the music in MIDI";
  EXPECT_NE(all.quitMusic & ~(1 << BGM_MODE_MIDI), 0) << "no quit with the music in wave or off";
  // Every piece of the music room started with its comment; every path of
  // the records screen's menus that the runs' visits leave out.
  EXPECT_EQ(all.piecesStarted, 0x7f);
  EXPECT_EQ(all.commentsShown, 0x7f);
  EXPECT_EQ(all.recordsPaths, 0x7ff);
}

std::vector<TraceWindow> Windows(int runs, int perRun) {
  std::vector<TraceWindow> v;
  for (int r = 0; r < runs; ++r) {
    for (int w = 0; w < perRun; ++w) {
      TraceWindow t;
      t.run = r;
      t.window = w;
      for (int p = 0; p < harness::TRACE_PARTS; ++p) t.digest[p] = 0x01000193u * (r * 1000 + w * 16 + p + 1);
      v.push_back(t);
    }
  }
  return v;
}

TEST(GoldenTrace, TheFileReadsBackAsWritten) {
  const std::vector<TraceWindow> written = Windows(2, 3);
  std::vector<TraceWindow> read;
  std::string error;
  ASSERT_TRUE(harness::ParseGoldenTrace(harness::FormatGoldenTrace(written), &read, &error)) << error;
  EXPECT_EQ(harness::FirstTraceDifference(written, read), "");
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].run, written[i].run);
    EXPECT_EQ(read[i].window, written[i].window);
    for (int p = 0; p < harness::TRACE_PARTS; ++p) EXPECT_EQ(read[i].digest[p], written[i].digest[p]);
  }

  const struct {
    const char* text;
    const char* why;
  } refused[] = {
      {"0 0 random 1234abcd extra\n", "is not"},
      {"0 0 random\n", "is not"},
      {"0 0 wind 1234abcd\n", "names no part"},
      {"0 0 run 1234abcd\n", "other than the first"},
  };
  for (const auto& c : refused) {
    std::vector<TraceWindow> v;
    EXPECT_FALSE(harness::ParseGoldenTrace(c.text, &v, &error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
  }
}

TEST(GoldenTrace, ADifferenceIsNamedByItsFirstWindowAndPart) {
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
      {"one part of one window", 5, harness::TRACE_BULLETS, -1, -1, 0,
       {"run 1 ", "window 1 (steps 16-31", "part bullets differs", "(also: draw)", "qz09trace dump 1 1 bullets"}},
      {"the first of two windows", 2, harness::TRACE_DRAW, 6, -1, 0, {"run 0 ", "window 2 ", "part draw differs"}},
      {"the first part of a window", 3, harness::TRACE_RANDOM, -1, -1, 0, {"window 3 ", "part random differs"}},
      {"a trace that ends early", -1, 0, -1, 6, 0, {"ends before the golden trace's end at run 1 window 2"}},
      {"a trace that goes on", -1, 0, -1, -1, 1, {"goes on past the golden trace's end"}},
  };
  for (const auto& c : cases) {
    std::vector<TraceWindow> actual = golden;
    uint32_t was = 0, now = 0;
    if (c.index >= 0) {
      was = actual[c.index].digest[c.part];
      now = actual[c.index].digest[c.part] ^= 0x00100000u;
      if (c.part != harness::TRACE_DRAW) actual[c.index].digest[harness::TRACE_DRAW] ^= 1u;  // the draws too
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

}  // namespace
