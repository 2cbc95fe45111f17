// The golden trace (harness/trace/play.h) played under the address and
// undefined-behaviour sanitizers of the fuzz build, over the main build's
// sample archive, and checked as qz09trace check checks it: every window's
// digests must be the ones checked in as tests/trace/golden_trace.txt,
// which the main build's compiler wrote (a replay recorded by one build then
// plays the same in the other), and every goal of the trace reached. Any
// sanitizer report ends the program (the build makes every report fatal).
//
//   sanitized_play <archive> [golden trace file]
#include <cstdio>
#include <string>

#include "harness/trace/check.h"
#include "harness/trace/golden_file.h"
#include "harness/trace/play.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: sanitized_play <archive> [golden trace file]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string path = argc == 3 ? argv[2] : QZ09_SOURCE_DIR "/tests/trace/golden_trace.txt";
  harness::TracePlay play;
  harness::TraceCheck check;
  std::string error;
  if (!harness::CheckGoldenTrace(argv[1], path, &play, &check, &error)) {
    std::fprintf(stderr, "sanitized play: %s\n", error.c_str());
    return 1;
  }
  int steps = 0;
  for (size_t r = 0; r < play.reach.runs.size(); ++r) {
    steps += play.reach.runs[r].steps;
    std::printf("sanitized play: %s\n", harness::SummarizeRun(harness::TraceRuns()[r].name, play.reach.runs[r]).c_str());
  }
  for (const harness::TourEnd& t : play.reach.tours) steps += t.steps;
  if (!check.Passed()) {
    std::fprintf(stderr, "sanitized play: this build does not play the golden trace:\n%s", check.Report().c_str());
    return 1;
  }
  std::printf("sanitized play: %zu windows, %d steps, the same as %s; every goal reached\n", play.windows.size(), steps,
              path.c_str());
  return 0;
}
