// What the golden trace must reach, said once: a table of named goals
// (goals.cpp), each with its predicate over what the runs reached (reach.h)
// and the message a missed goal gives. The test checks each group in a test
// of its own, qz09trace write refuses a file whose runs miss one, and every
// check (check.h) reports each goal missed.
//
// A goal holds of every play run, of every tour, or of the trace as a whole.
// To add one: count what it needs in reach.h (a run's RunCounter or a
// tour's Count), then add its row, and a row that misses it to the test of
// every goal (tests/trace/golden_trace_test.cpp).
#pragma once
#include <string>
#include <vector>

#include "harness/trace/reach.h"

namespace harness {

enum class GoalGroup : int {
  Play,      // the game's play: shot types, stages, deaths, bombs, continues, pauses, dialogue
  Border,    // the border and its gauge
  Options,   // the title's options set before a game
  Screens,   // the result and records screens after each run
  Kept,      // what the score file keeps across runs
  Menus,     // the tours through the front end's menus
  Playback,  // the tours' playbacks of the runs' replays
};
constexpr int kGoalGroups = static_cast<int>(GoalGroup::Playback) + 1;

const char* GoalGroupName(GoalGroup group);

struct TraceGoal {
  const char* name;
  GoalGroup group;
  const char* message;  // what is missing when the goal is missed
  // One of the three predicates.
  bool (*eachRun)(const RunScript& script, const RunReach& run);
  bool (*eachTour)(const TourEnd& tour);
  bool (*whole)(const TraceReach& trace);
  // What the trace reached instead, when that helps (null: nothing more).
  std::string (*instead)(const TraceReach& trace);
};
const std::vector<TraceGoal>& TraceGoals();

// The goals of the group the reach misses, each said as "name: message",
// with the runs or tours that miss it and what was reached instead.
std::vector<std::string> MissedGoals(const TraceReach& reach, GoalGroup group);

}  // namespace harness
