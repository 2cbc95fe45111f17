// The golden trace: the sample game played from the title through its three
// stages by a fixed input script (tests/harness/golden_trace.cpp: the runs
// and their phases), on the headless harness with the program's own title,
// result screen and score-file services, the game speed and frame skip as
// the program's defaults. Every kTraceWindow steps the eleven parts of what
// play makes observable are folded into one digest each; the expected
// digests are checked in as tests/trace/golden_trace.txt, written by
// tools/trace/qz09trace.cpp, and tests/trace/golden_trace_test.cpp compares.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace harness {

// Steps of one window: the first differing frame is found within a quarter
// second of play.
constexpr int kTraceWindow = 16;

enum TracePart : int {
  TRACE_RANDOM = 0,  // the generator's state and draw count
  TRACE_RUN,         // the run record, the rank and its subrank, the gauges
  TRACE_PLAYER,      // position, state, bomb, shot slots
  TRACE_ENEMIES,     // every live enemy
  TRACE_BULLETS,
  TRACE_LASERS,
  TRACE_ITEMS,
  TRACE_CLOCK,       // scene, stage, the stage's clocks, the title's menu
  TRACE_SPELL,       // the spell-card state
  TRACE_DRAW,        // every draw call, clear, picture copy and printed text of the window's frames
  TRACE_SOUND,       // every sound effect and music request of the window's frames
  TRACE_PARTS
};
extern const char* const kTracePartNames[TRACE_PARTS];

// One window's digests (the low and high halves of each 64-bit digest
// folded into 32 bits) and where the game stood at its last step.
struct TraceWindow {
  int run = 0;
  int window = 0;
  uint32_t digest[TRACE_PARTS] = {};
  // Of the trace that played it (not stored in the file).
  int scene = 0, stage = 0, frame = 0;
};

struct TraceRunInfo {
  std::string name;  // "A" ...
  std::string what;  // difficulty, character and shot type, what it plays
};
const std::vector<TraceRunInfo>& TraceRuns();

// What a play writes out besides the digests: the fields of every part at
// every step of one window, for finding the field behind a digest.
struct TraceDump {
  int run = -1;     // -1: no dump
  int window = -1;
  int part = -1;    // -1 every part
  std::FILE* out = nullptr;
};

// What one run went through, for checking that the script still plays
// what it is meant to (a changed game can make a run end early).
struct TraceCoverage {
  int steps = 0;
  int playSteps = 0;  // in the game scene
  int shotType = -1, difficulty = -1;
  int lastStage = 0;
  int clears = 0;  // stage clears shown
  int deaths = 0, bombs = 0, focusedBombs = 0, continues = 0;
  int skippedTalk = 0, readTalk = 0, waitedTalk = 0;  // steps of dialogue
  int endScene = 0;
};

// Plays every run (each in a fresh folder of its own, removed at its end)
// over the archive at path. False, with why, when a run could not start.
bool PlayGoldenTrace(const std::string& archive, std::vector<TraceWindow>* windows, const TraceDump* dump,
                     std::string* error, std::vector<TraceCoverage>* coverage = nullptr);

// The checked-in file: comment lines ("#"), then "<run> <window> <part>
// <digest>" per part per window.
std::string FormatGoldenTrace(const std::vector<TraceWindow>& windows);
bool ParseGoldenTrace(const std::string& text, std::vector<TraceWindow>* windows, std::string* error);

// The first window where actual differs from expected, with the first part
// that differs and both digests (or where one trace ends before the other);
// empty when they are the same.
std::string FirstTraceDifference(const std::vector<TraceWindow>& expected, const std::vector<TraceWindow>& actual);

// The command that writes the checked-in file afresh.
extern const char kGoldenTraceCommand[];

}  // namespace harness
