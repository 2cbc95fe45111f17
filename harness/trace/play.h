// The golden trace: the sample game played from the title through its
// three stages by the play runs of the run table (runs.h), each by its bot
// (bot.h), then the tours of the front end (tours.h), on the headless
// harness with the program's own title, result screen, records screen and
// score-file services, each run from the configuration of the program's
// first start (the music off). The runs play one after another in one
// folder, so the score
// file and the replays they leave are what links them (a run inserted
// before the last changes what every later one finds); the random generator
// starts afresh with each run, and the harness's calendar and clocks are
// fixed.
//
// Every kTraceWindow steps the parts of what play makes observable are
// folded into one digest each (TraceWindow); what every run reached is
// counted beside them (reach.h) for the goals (goals.h).
#pragma once
#include <string>
#include <vector>

#include "harness/trace/golden_file.h"
#include "harness/trace/parts.h"
#include "harness/trace/reach.h"

namespace harness {

// One window's digests (the low and high halves of each 64-bit digest
// folded into 32 bits) and where the game stood at its last step.
struct TraceWindow {
  int run = 0;
  int window = 0;
  uint32_t digest[kTracePartCount] = {};  // by part, in the table's order
  int scene = 0, stage = 0, frame = 0;
};

// The runs in the order they play: the play runs, then the tours.
struct TraceRunInfo {
  std::string name;   // "A" ...
  std::string what;   // difficulty, character and shot type, what it plays, the name and slots
  bool tour = false;  // a tour of the front end after the play runs, no play of its own
};
const std::vector<TraceRunInfo>& TraceRuns();

// What a play lists besides the digests: the fields of every part at every
// step of one window, for finding the field behind a digest.
struct TraceDump {
  int run = -1;     // -1: no dump
  int window = -1;
  int part = -1;    // -1 every part
  std::string listing;  // appended to as the window plays
};

// One play of the trace: every window's digests and what the runs reached.
struct TracePlay {
  std::vector<TraceWindow> windows;
  TraceReach reach;
};

// The golden file of a play: this build's parts and runs, and the play's
// windows in the same order.
GoldenFile GoldenFileOf(const TracePlay& play);

// Plays every run, one after another in one fresh folder (removed at the
// end) over the archive at path; a dump stops after its run. False, with
// why, when a run could not start.
bool PlayGoldenTrace(const std::string& archive, TracePlay* play, TraceDump* dump, std::string* error);

}  // namespace harness
