// The check of a play of the trace (check.h): its first window that differs
// from the golden file, and the goals it missed, by group.
#include "harness/trace/check.h"

namespace harness {

bool TraceCheck::Passed() const {
  if (!difference.empty()) return false;
  for (const auto& group : missed)
    if (!group.empty()) return false;
  return true;
}

std::string TraceCheck::Report() const {
  std::string out = difference.empty() ? "" : difference + "\n";
  for (int g = 0; g < kGoalGroups; ++g)
    for (const std::string& goal : missed[g])
      out += std::string("missed (") + GoalGroupName(static_cast<GoalGroup>(g)) + "): " + goal + "\n";
  return out;
}

TraceCheck CheckGoals(const TracePlay& play) {
  TraceCheck check;
  for (int g = 0; g < kGoalGroups; ++g) check.missed[g] = MissedGoals(play.reach, static_cast<GoalGroup>(g));
  return check;
}

TraceCheck CheckPlay(const std::vector<TraceWindow>& golden, const TracePlay& play) {
  TraceCheck check = CheckGoals(play);
  check.difference = FirstTraceDifference(golden, play.windows);
  return check;
}

bool CheckGoldenTrace(const std::string& archive, const std::string& path, TracePlay* play, TraceCheck* check,
                      std::string* error) {
  GoldenFile golden;
  if (!ReadGoldenTrace(path, &golden, error)) return false;
  if (!PlayGoldenTrace(archive, play, nullptr, error)) return false;
  *check = CheckPlay(golden.windows, *play);
  return true;
}

}  // namespace harness
