#include "harness/trace/golden_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "harness/trace/goals.h"
#include "harness/trace/play.h"

namespace harness {

const char* const kTracePartNames[TRACE_PARTS] = {"random", "run",   "player", "enemies", "bullets", "lasers",
                                                  "items",  "clock", "spell",  "draw",    "sound",   "files"};

const char kGoldenTraceCommand[] = "cmake --build build --target qz09trace && build/tools/qz09trace write";

std::string FormatGoldenTrace(const std::vector<TraceWindow>& windows) {
  std::string out;
  out += "# The golden trace of the sample game: per run and window of ";
  out += std::to_string(kTraceWindow);
  out += " steps, one digest per part.\n";
  out += "# Written afresh by: ";
  out += kGoldenTraceCommand;
  out += "\n# A change meant to change play or drawing updates this file in the same commit and says why.\n";
  for (size_t r = 0; r < TraceRuns().size(); ++r)
    out += "# run " + std::to_string(r) + " (" + TraceRuns()[r].name + "): " + TraceRuns()[r].what + "\n";
  char line[64];
  for (const TraceWindow& w : windows) {
    for (int p = 0; p < TRACE_PARTS; ++p) {
      std::snprintf(line, sizeof line, "%d %d %s %08" PRIx32 "\n", w.run, w.window, kTracePartNames[p], w.digest[p]);
      out += line;
    }
  }
  return out;
}

bool ParseGoldenTrace(const std::string& text, std::vector<TraceWindow>* windows, std::string* error) {
  windows->clear();
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    int run = 0, window = 0;
    char name[16] = {};
    unsigned int digest = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "%d %d %15s %8x %c", &run, &window, name, &digest, &rest) != 4) {
      *error = "line " + std::to_string(lineNumber) + " is not <run> <window> <part> <digest>: " + line;
      return false;
    }
    int part = -1;
    for (int p = 0; p < TRACE_PARTS; ++p)
      if (std::strcmp(name, kTracePartNames[p]) == 0) part = p;
    if (part < 0) {
      *error = "line " + std::to_string(lineNumber) + " names no part: " + line;
      return false;
    }
    if (windows->empty() || windows->back().run != run || windows->back().window != window) {
      if (part != 0) {
        *error = "line " + std::to_string(lineNumber) + " starts a window with a part other than the first";
        return false;
      }
      TraceWindow w;
      w.run = run;
      w.window = window;
      windows->push_back(w);
    }
    windows->back().digest[part] = digest;
  }
  return true;
}

std::string FirstTraceDifference(const std::vector<TraceWindow>& expected, const std::vector<TraceWindow>& actual) {
  const size_t n = expected.size() < actual.size() ? expected.size() : actual.size();
  char text[512];
  auto where = [&](const TraceWindow& w) {
    char s[512];
    const int run = w.run >= 0 && w.run < static_cast<int>(TraceRuns().size()) ? w.run : 0;
    std::snprintf(s, sizeof s, "run %d (%s: %s), window %d (steps %d-%d; scene %d, stage %d, frame %d at its end)",
                  w.run, TraceRuns()[run].name.c_str(), TraceRuns()[run].what.c_str(), w.window, w.window * kTraceWindow,
                  w.window * kTraceWindow + kTraceWindow - 1, w.scene, w.stage, w.frame);
    return std::string(s);
  };
  for (size_t i = 0; i < n; ++i) {
    const TraceWindow& e = expected[i];
    const TraceWindow& a = actual[i];
    if (e.run != a.run || e.window != a.window) {
      std::snprintf(text, sizeof text, "the golden trace has run %d window %d where this build's has ", e.run,
                    e.window);
      return text + where(a) + ": one run ended at another step";
    }
    for (int p = 0; p < TRACE_PARTS; ++p) {
      if (e.digest[p] == a.digest[p]) continue;
      std::string others;
      for (int q = p + 1; q < TRACE_PARTS; ++q)
        if (e.digest[q] != a.digest[q]) others += std::string(others.empty() ? "" : ", ") + kTracePartNames[q];
      std::snprintf(text, sizeof text, ": part %s differs: golden %08" PRIx32 ", this build %08" PRIx32,
                    kTracePartNames[p], e.digest[p], a.digest[p]);
      std::string s = "first difference at " + where(a) + text;
      if (!others.empty()) s += " (also: " + others + ")";
      std::snprintf(text, sizeof text, "\nits fields: build/tools/qz09trace dump %d %d %s", a.run, a.window,
                    kTracePartNames[p]);
      return s + text;
    }
  }
  if (expected.size() != actual.size()) {
    const bool longer = actual.size() > expected.size();
    const TraceWindow& w = longer ? actual[n] : expected[n];
    std::snprintf(text, sizeof text, "this build's trace %s at run %d window %d: ",
                  longer ? "goes on past the golden trace's end" : "ends before the golden trace's end", w.run,
                  w.window);
    return text + std::string(longer ? where(w) : "");
  }
  return std::string();
}

bool ReadGoldenTrace(const std::string& path, std::vector<TraceWindow>* windows, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  if (!ParseGoldenTrace(text.str(), windows, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

namespace {

const char* RunName(int run) {
  return run >= 0 && run < static_cast<int>(TraceRuns().size()) ? TraceRuns()[run].name.c_str() : "?";
}

}  // namespace

std::string DiffGoldenTraces(const std::vector<TraceWindow>& before, const std::vector<TraceWindow>& after) {
  // Each file's windows by run, in order.
  auto byRun = [](const std::vector<TraceWindow>& windows) {
    std::vector<std::vector<const TraceWindow*>> runs;
    for (const TraceWindow& w : windows) {
      if (w.run < 0) continue;
      if (static_cast<size_t>(w.run) >= runs.size()) runs.resize(w.run + 1);
      runs[w.run].push_back(&w);
    }
    return runs;
  };
  const auto was = byRun(before), now = byRun(after);
  std::string out;
  char line[256];
  for (size_t r = 0; r < std::max(was.size(), now.size()); ++r) {
    static const std::vector<const TraceWindow*> kNone;
    const auto& a = r < was.size() ? was[r] : kNone;
    const auto& b = r < now.size() ? now[r] : kNone;
    int differing = 0, first = -1;
    uint32_t parts = 0;  // of the first differing window
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      uint32_t differ = 0;
      for (int p = 0; p < TRACE_PARTS; ++p)
        if (a[i]->digest[p] != b[i]->digest[p]) differ |= 1u << p;
      if (differ == 0) continue;
      if (differing++ == 0) {
        first = a[i]->window;
        parts = differ;
      }
    }
    if (differing == 0 && a.size() == b.size()) continue;
    std::snprintf(line, sizeof line, "run %zu (%s): ", r, RunName(static_cast<int>(r)));
    out += line;
    if (differing > 0) {
      std::snprintf(line, sizeof line, "first differs at window %d (steps %d-%d) in", first, first * kTraceWindow,
                    first * kTraceWindow + kTraceWindow - 1);
      out += line;
      for (int p = 0; p < TRACE_PARTS; ++p)
        if ((parts & 1u << p) != 0) out += std::string(" ") + kTracePartNames[p];
      std::snprintf(line, sizeof line, "; %d of %zu windows differ", differing, std::min(a.size(), b.size()));
      out += line;
    }
    if (a.size() != b.size()) {
      std::snprintf(line, sizeof line, "%s%zu windows before, %zu after", differing > 0 ? "; " : "", a.size(), b.size());
      out += line;
    }
    out += "\n";
  }
  return out;
}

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
  std::vector<TraceWindow> golden;
  if (!ReadGoldenTrace(path, &golden, error)) return false;
  if (!PlayGoldenTrace(archive, play, nullptr, error)) return false;
  *check = CheckPlay(golden, *play);
  return true;
}

}  // namespace harness
