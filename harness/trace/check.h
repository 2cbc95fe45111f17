// The check that qz09trace, the test and the sanitizer build's play all
// make: the trace played and compared window by window with the golden file
// (golden_file.h), and what it reached held against the goals (goals.h),
// group by group.
#pragma once
#include <string>
#include <vector>

#include "harness/trace/goals.h"
#include "harness/trace/golden_file.h"
#include "harness/trace/play.h"

namespace harness {

struct TraceCheck {
  std::string difference;  // the first window that differs from the file; empty: none
  std::vector<std::string> missed[kGoalGroups];  // the goals missed, by group, each said whole
  bool Passed() const;
  // Every failure, a line each.
  std::string Report() const;
};

// The goals a play missed, by group.
TraceCheck CheckGoals(const TracePlay& play);
// The play against the file's windows, and its goals.
TraceCheck CheckPlay(const std::vector<TraceWindow>& golden, const TracePlay& play);
// Reads the file at path, plays the trace over the archive and checks it;
// false, with why, when the file cannot be read or the trace cannot play.
bool CheckGoldenTrace(const std::string& archive, const std::string& path, TracePlay* play, TraceCheck* check,
                      std::string* error);

}  // namespace harness
