// The golden file (tests/trace/golden_trace.txt): comment lines ("#"),
// then "<run> <window> <part> <digest>" per part per window of the trace
// (play.h), written by qz09trace write; and the check that qz09trace, the
// test and the sanitizer build's play all make: the trace played and
// compared window by window with the file, and what it reached held against
// the goals (goals.h).
#pragma once
#include <cstdint>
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
  TRACE_CLOCK,       // scene, stage, the stage's clocks, the title's menu, the records and result screen
  TRACE_SPELL,       // the spell-card state
  TRACE_DRAW,        // every draw call, clear, picture copy and printed text of the window's frames
  TRACE_SOUND,       // every sound effect and music request of the window's frames, every effect started
  TRACE_FILES,       // the score file and each replay, read back after each write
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

std::string FormatGoldenTrace(const std::vector<TraceWindow>& windows);
bool ParseGoldenTrace(const std::string& text, std::vector<TraceWindow>* windows, std::string* error);
// The file at path read and parsed; false with why.
bool ReadGoldenTrace(const std::string& path, std::vector<TraceWindow>* windows, std::string* error);

// The first window where actual differs from expected, with the first part
// that differs and both digests (or where one trace ends before the other);
// empty when they are the same.
std::string FirstTraceDifference(const std::vector<TraceWindow>& expected, const std::vector<TraceWindow>& actual);

// Two golden files compared run by run, for reviewing a file written
// afresh: each run's first differing window, the parts that differ there and
// how many of its windows differ, and the runs one file has more windows of;
// empty when they are the same.
std::string DiffGoldenTraces(const std::vector<TraceWindow>& before, const std::vector<TraceWindow>& after);

// The command that writes the checked-in file afresh.
extern const char kGoldenTraceCommand[];

struct TracePlay;
enum class GoalGroup : int;
constexpr int kGoalGroups = 7;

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
