// The golden trace's script (tests/harness/golden_trace.h) played under the
// address and undefined-behaviour sanitizers of the fuzz build, over the
// main build's sample archive: every run from the title through its stages,
// its result screen and the records, every shot type through the three
// stages. Any sanitizer report ends the program (the build makes every
// report fatal). The digests of every window must be the ones checked in
// as tests/trace/golden_trace.txt, which the main build's compiler wrote:
// a replay recorded by one build then plays the same in the other. The
// first window that differs is named, with the part and both digests.
//
//   sanitized_play <archive> [golden trace file]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/golden_trace.h"
#include "tests/harness/harness.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: sanitized_play <archive> [golden trace file]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string archive = argv[1];
  const std::string path = argc == 3 ? argv[2] : QZ09_SOURCE_DIR "/tests/trace/golden_trace.txt";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<harness::TraceWindow> expected, actual;
  std::string error;
  if (!in || !harness::ParseGoldenTrace(text.str(), &expected, &error)) {
    std::fprintf(stderr, "sanitized play: %s: %s\n", path.c_str(), in ? error.c_str() : "cannot be read");
    return 1;
  }
  std::vector<harness::TraceCoverage> coverage;
  if (!harness::PlayGoldenTrace(archive, &actual, nullptr, &error, &coverage)) {
    std::fprintf(stderr, "sanitized play: %s\n", error.c_str());
    return 1;
  }
  int steps = 0;
  for (size_t r = 0; r < coverage.size(); ++r) {
    const harness::TraceCoverage& c = coverage[r];
    steps += c.steps;
    std::printf("sanitized play: run %s: %d steps, stage %d reached, %d clears, %d deaths, %d bombs\n",
                harness::TraceRuns()[r].name.c_str(), c.steps, c.lastStage, c.clears, c.deaths,
                c.bombs + c.focusedBombs);
  }
  const std::string difference = harness::FirstTraceDifference(expected, actual);
  if (!difference.empty()) {
    std::fprintf(stderr, "sanitized play: this build does not play the golden trace:\n%s\n", difference.c_str());
    return 1;
  }
  std::printf("sanitized play: %zu windows, %d steps, the same as %s\n", actual.size(), steps, path.c_str());
  return 0;
}
