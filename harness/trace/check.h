// The check that qz09trace, the test and the sanitizer build's play all
// make: the trace played and compared with the golden file (golden_file.h),
// its runs and parts paired by name, and what it reached held against the
// goals (goals.h), group by group.
#pragma once
#include <string>
#include <vector>

#include "harness/trace/goals.h"
#include "harness/trace/golden_file.h"
#include "harness/trace/play.h"

namespace harness {

struct TraceCheck {
  std::string difference;  // how the play differs from the file; empty: it does not
  std::vector<std::string> missed[kGoalGroups];  // the goals missed, by group, each said whole
  bool Passed() const;
  // Every failure, a line each.
  std::string Report() const;
};

// The goals a play missed, by group.
TraceCheck CheckGoals(const TracePlay& play);
// The play against the golden file, and its goals.
TraceCheck CheckPlay(const GoldenFile& golden, const TracePlay& play);
// How this build's file (build, GoldenFileOf the play, whose windows are
// played, in the same order) differs from the golden file, their runs and
// parts paired by name: each run and part this build adds or lacks, with
// how to write the file afresh; then, of the runs and parts found in both,
// the first window that differs with its first differing part and both
// digests, or the first run that ends at another step. Empty when they are
// the same.
std::string TraceDifference(const GoldenFile& golden, const GoldenFile& build, const std::vector<TraceWindow>& played);
// Reads the file at path, plays the trace over the archive and checks it;
// false, with why, when the file cannot be read or the trace cannot play.
bool CheckGoldenTrace(const std::string& archive, const std::string& path, TracePlay* play, TraceCheck* check,
                      std::string* error);

}  // namespace harness
