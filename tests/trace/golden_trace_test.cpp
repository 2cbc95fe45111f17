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

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/trace/goals.h"
#include "harness/trace/golden_file.h"
#include "harness/trace/play.h"

namespace {

using harness::GoalGroup;
using harness::TraceWindow;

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

TEST(GoldenFile, ReadsBackAsWritten) {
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

// Two files compared for review: each run's first differing window and its
// parts, how many of the run's windows differ, and a run of another length.
TEST(GoldenFile, TwoFilesDifferRunByRun) {
  const std::vector<TraceWindow> before = Windows(3, 4);
  EXPECT_EQ(harness::DiffGoldenTraces(before, before), "");
  const struct {
    const char* what;
    void (*change)(std::vector<TraceWindow>* windows);
    std::vector<std::string> said;   // in order
    std::vector<std::string> unsaid;
  } cases[] = {
      {"one part of one window",
       [](std::vector<TraceWindow>* w) { (*w)[6].digest[harness::TRACE_SOUND] ^= 1u; },
       {"run 1 (", "first differs at window 2 (steps 32-47) in sound; 1 of 4 windows differ"},
       {"run 0 (", "run 2 ("}},
      {"two runs, the first window's parts",
       [](std::vector<TraceWindow>* w) {
         (*w)[1].digest[harness::TRACE_RANDOM] ^= 1u;
         (*w)[1].digest[harness::TRACE_FILES] ^= 1u;
         (*w)[3].digest[harness::TRACE_DRAW] ^= 1u;
         (*w)[9].digest[harness::TRACE_CLOCK] ^= 1u;
       },
       {"run 0 (", "window 1 (steps 16-31) in random files; 2 of 4", "run 2 (", "window 1 (steps 16-31) in clock; 1 of 4"},
       {"run 1 ("}},
      {"a run with a window more", [](std::vector<TraceWindow>* w) {
         TraceWindow t = (*w)[7];
         t.window += 1;
         w->insert(w->begin() + 8, t);
       },
       {"run 1 (", "4 windows before, 5 after"},
       {"first differs"}},
  };
  for (const auto& c : cases) {
    std::vector<TraceWindow> after = before;
    c.change(&after);
    const std::string said = harness::DiffGoldenTraces(before, after);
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
