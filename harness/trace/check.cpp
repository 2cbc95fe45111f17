// The check of a play of the trace (check.h): how it differs from the
// golden file, by the names of the runs and parts, and the goals it
// missed, by group.
#include "harness/trace/check.h"

#include <cinttypes>
#include <cstdio>

namespace harness {

// Fails on any difference text or on any goal missed in any group, so it passes only when both are
// empty.
bool TraceCheck::Passed() const {
  if (!difference.empty()) return false;
  for (const auto& group : missed)
    if (!group.empty()) return false;
  return true;
}

// The difference comes first, given its own line end, then one line per missed goal in group
// order, each naming its group.
std::string TraceCheck::Report() const {
  std::string out = difference.empty() ? "" : difference + "\n";
  for (int g = 0; g < kGoalGroups; ++g)
    for (const std::string& goal : missed[g])
      out += std::string("missed (") + GoalGroupName(static_cast<GoalGroup>(g)) + "): " + goal + "\n";
  return out;
}

// The difference is left empty here, so whether this check passes rests on the goals alone.
TraceCheck CheckGoals(const TracePlay& play) {
  TraceCheck check;
  for (int g = 0; g < kGoalGroups; ++g) check.missed[g] = MissedGoals(play.reach, static_cast<GoalGroup>(g));
  return check;
}

// The play's windows go along with its file so that each window reported can say the scene, stage
// and frame where the game stood.
TraceCheck CheckPlay(const GoldenFile& golden, const TracePlay& play) {
  TraceCheck check = CheckGoals(play);
  check.difference = TraceDifference(golden, GoldenFileOf(play), play.windows);
  return check;
}

// Unpaired runs and parts are listed first: a negative pairs.run or pairs.part entry marks a build
// entry with no golden partner, and runsGone and partsGone hold golden indices with none. Then the
// paired runs are compared in build order, and the first run that differs ends the report, so only
// one window's detail is ever given.
std::string TraceDifference(const GoldenFile& golden, const GoldenFile& build, const std::vector<TraceWindow>& played) {
  const GoldenPairs pairs = PairGoldenFiles(golden, build);
  std::string out;
  for (size_t r = 0; r < pairs.run.size(); ++r)
    if (pairs.run[r] < 0)
      out += "this build adds run " + std::to_string(r) + " (" + build.runs[r].name + ": " + build.runs[r].what +
             "), which the golden file lacks\n";
  for (int g : pairs.runsGone)
    out += "this build lacks the golden file's run " + std::to_string(g) + " (" + golden.runs[g].name + ": " +
           golden.runs[g].what + ")\n";
  for (size_t p = 0; p < pairs.part.size(); ++p)
    if (pairs.part[p] < 0) out += "this build adds the part " + build.parts[p] + ", which the golden file lacks\n";
  for (int p : pairs.partsGone) out += "this build lacks the golden file's part " + golden.parts[p] + "\n";
  if (!out.empty())
    out += "when that is meant, write the golden file afresh: " + std::string(kGoldenTraceCommand) +
           "; the runs and parts found in both are compared by name\n";

  // Where the game stood at the end of one of this build's windows.
  auto where = [&](const GoldenWindow* w) {
    // The index of the window within build.windows, so w must point into it; past the end of
    // played, a default TraceWindow is shown.
    const size_t i = static_cast<size_t>(w - build.windows.data());
    const TraceWindow t = i < played.size() ? played[i] : TraceWindow{};
    char s[160];
    // Window w covers steps w*kTraceWindow up to the step before window w+1's first.
    std::snprintf(s, sizeof s, "window %d (steps %d-%d; scene %d, stage %d, frame %d at its end)", w->window,
                  w->window * kTraceWindow, w->window * kTraceWindow + kTraceWindow - 1, t.scene, t.stage, t.frame);
    return std::string(s);
  };
  // expected is indexed by golden run and actual by build run; pairs.run[r] maps one to the other.
  const auto expected = GoldenWindowsByRun(golden), actual = GoldenWindowsByRun(build);
  for (size_t r = 0; r < actual.size(); ++r) {
    const int g = pairs.run[r];
    if (g < 0) continue;
    // Parts are compared through pairs.part, so same-named parts match even when the two files
    // order them differently.
    const RunDifference d = CompareGoldenRuns(expected[g], actual[r], pairs.part);
    if (d.Same()) continue;
    std::string run = "run " + std::to_string(r) + " (" + build.runs[r].name + ": " + build.runs[r].what + ")";
    if (g != static_cast<int>(r)) run += ", run " + std::to_string(g) + " in the golden file";
    // A negative first with a difference means every window both runs have is the same, and only
    // their counts differ.
    if (d.first < 0) {
      // The same digests as far as both go: one ends before the other.
      auto windows = [](size_t n) { return n == 0 ? std::string("no window") : "windows 0 to " + std::to_string(n - 1); };
      out += run + (g != static_cast<int>(r) ? "," : "") + " ends at another step: this build's has " +
             windows(d.secondWindows) + (actual[r].empty() ? "" : " (its last: " + where(actual[r].back()) + ")") +
             ", the golden file's " + windows(d.firstWindows);
      return out;
    }
    const GoldenWindow* a = actual[r][d.first];
    const GoldenWindow* e = expected[g][d.first];
    // p becomes the lowest set bit of firstParts: the first differing part in build order.
    int p = 0;
    while ((d.firstParts & 1u << p) == 0) ++p;
    std::string others;
    // Bits stop at kGoldenMaxParts, the width the mask holds.
    for (int q = p + 1; q < static_cast<int>(build.parts.size()) && q < kGoldenMaxParts; ++q)
      if ((d.firstParts & 1u << q) != 0) others += (others.empty() ? "" : ", ") + build.parts[q];
    char text[160];
    std::snprintf(text, sizeof text, ": part %s differs: golden %08" PRIx32 ", this build %08" PRIx32,
                  build.parts[p].c_str(), e->digest[pairs.part[p]], a->digest[p]);
    out += "first difference at " + run + ", " + where(a) + text;
    if (!others.empty()) out += " (also: " + others + ")";
    std::snprintf(text, sizeof text, "\nits fields: build/tools/qz09trace dump %zu %d %s", r, a->window,
                  build.parts[p].c_str());
    return out + text;
  }
  // Drops the last line end when only added or lacking runs and parts were written.
  if (!out.empty()) out.pop_back();
  return out;
}

// The file is read before the trace is played, so a bad file fails without playing; *check is
// written only on success.
bool CheckGoldenTrace(const std::string& archive, const std::string& path, TracePlay* play, TraceCheck* check,
                      std::string* error) {
  GoldenFile golden;
  if (!ReadGoldenTrace(path, &golden, error)) return false;
  if (!PlayGoldenTrace(archive, play, nullptr, error)) return false;
  *check = CheckPlay(golden, *play);
  return true;
}

}  // namespace harness
