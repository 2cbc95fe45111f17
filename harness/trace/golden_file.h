// The golden file (tests/trace/golden_trace.txt): comment lines ("#"), a
// "# run N (NAME): WHAT" line per run, then "<run> <window> <part> <digest>"
// per part (parts.h) per window of the trace (play.h), written by qz09trace
// write; its reader, its writer, and the comparisons of a trace with the
// file (for the check, check.h) and of two files (for a review).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "harness/trace/parts.h"

namespace harness {

// Steps of one window: the first differing frame is found within a quarter
// second of play.
constexpr int kTraceWindow = 16;

// One window's digests (the low and high halves of each 64-bit digest
// folded into 32 bits) and where the game stood at its last step.
struct TraceWindow {
  int run = 0;
  int window = 0;
  uint32_t digest[kTracePartCount] = {};  // by part, in the table's order
  // Of the trace that played it (not stored in the file).
  int scene = 0, stage = 0, frame = 0;
};

// A run as the file names it, on its "# run N (NAME): WHAT" line.
struct GoldenRun {
  std::string name;
  std::string what;
};

// A golden file: the runs it names, by number (none in a file without
// those lines), and its windows.
struct GoldenFile {
  std::vector<GoldenRun> runs;
  std::vector<TraceWindow> windows;
};

// The file's text: the comment lines, a line per run, then every window's
// parts.
std::string FormatGoldenTrace(const GoldenFile& file);
// False, with the line number and why, for a line that is neither a
// comment, a run's name nor the next part of the next window: the runs'
// windows come in order from run 0 window 0, each window with every part
// once, in order; a named file names each of its runs once, in order.
bool ParseGoldenTrace(const std::string& text, GoldenFile* file, std::string* error);
// The file at path read and parsed; false with why.
bool ReadGoldenTrace(const std::string& path, GoldenFile* file, std::string* error);
// text written to path through a temporary beside it, renamed over it only
// once whole: the file is never torn, and when the write fails (false, with
// why) the old one stays as it was.
bool WriteGoldenTrace(const std::string& path, const std::string& text, std::string* error);

// The first window where actual differs from expected, with the first part
// that differs and both digests (or where one trace ends before the other);
// empty when they are the same.
std::string FirstTraceDifference(const std::vector<TraceWindow>& expected, const std::vector<TraceWindow>& actual);

// Two golden files compared for review, their runs paired by the names the
// files give (never by number, nor by this build's names): each run found
// in one file only, named as added or removed; each run found in both that
// differs, with its numbers in each file when they differ, its first
// differing window and the parts that differ there, how many of its windows
// differ, in all and by part, and the windows each file has; then how many
// windows differ by part over all runs. *diff is empty when they are the
// same. False, with why, when a file with windows names no run.
bool DiffGoldenTraces(const GoldenFile& before, const GoldenFile& after, std::string* diff, std::string* error);

// The command that writes the checked-in file afresh.
extern const char kGoldenTraceCommand[];

}  // namespace harness
