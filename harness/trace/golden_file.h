// The golden file (tests/trace/golden_trace.txt): comment lines ("#"), a
// "# parts: NAME ..." line naming the parts every window holds, in order, a
// "# run N (NAME): WHAT" line per run, then "<run> <window> <part> <digest>"
// per part per window, written by qz09trace write. Its reader and writer,
// and how two files pair by the names of their runs and parts: for the
// review of two files here, and for the check of a play (check.h). Nothing
// here depends on this build's runs or parts: a file of another build reads
// as it was written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// Steps of one window: the first differing frame is found within a quarter
// second of play.
constexpr int kTraceWindow = 16;

// The parts a file can hold: a window's differing parts are bits of one
// word.
constexpr int kGoldenMaxParts = 32;

// One window of a file: its digests, by the file's parts.
struct GoldenWindow {
  int run = 0;
  int window = 0;
  uint32_t digest[kGoldenMaxParts] = {};
};

// A run as the file names it, on its "# run N (NAME): WHAT" line.
struct GoldenRun {
  std::string name;
  std::string what;
};

struct GoldenFile {
  std::vector<std::string> parts;  // the parts every window holds, in their order
  std::vector<GoldenRun> runs;     // by number
  std::vector<GoldenWindow> windows;
};

// A name the file's lines can hold, of a run or of a part: 1 to 64
// printable ASCII characters, none of them a space or a parenthesis.
bool IsGoldenName(std::string_view name);

// The file's text: the comment lines, the parts line, a line per run, then
// every window's parts.
std::string FormatGoldenTrace(const GoldenFile& file);
// False, with the line number and why (the line quoted up to a bound), for
// a line that is neither a comment, the parts line, a run's name nor the
// next part of the next window, and for a file that names no run. The
// file names each of its runs once, in order, before the run's first
// window; the runs' windows come in order from run 0 window 0, each run's
// from window 0, each window with every part once, in the parts line's
// order. A file without a parts line (written before the files named
// them) holds the parts its first window lists, in that order.
bool ParseGoldenTrace(std::string_view text, GoldenFile* file, std::string* error);
// The file at path read and parsed; false with why.
bool ReadGoldenTrace(const std::string& path, GoldenFile* file, std::string* error);
// The text of one of the tool's files (the golden file, a dump's listing)
// written to path through a temporary beside it (beside a link's target),
// renamed over it only once whole and never written in place: when the
// write fails (false, with why) the file that was there stays as it was,
// and no temporary is left.
bool WriteTraceFile(const std::string& path, const std::string& text, std::string* error);

// How the runs and parts of two files pair, by their names alone.
struct GoldenPairs {
  std::vector<int> run;   // by the second file's runs: the first's run of that name, -1 none (added)
  std::vector<int> part;  // by the second file's parts: the first's part of that name, -1 none (added)
  std::vector<int> runsGone, partsGone;  // the first file's runs and parts the second lacks, in order
};
GoldenPairs PairGoldenFiles(const GoldenFile& first, const GoldenFile& second);

// A file's windows by run number, each run's in order.
std::vector<std::vector<const GoldenWindow*>> GoldenWindowsByRun(const GoldenFile& file);

// One run of each file, compared window by window over the parts both
// hold (part: GoldenPairs::part).
struct RunDifference {
  size_t firstWindows = 0, secondWindows = 0;  // the windows each file has of the run
  int differing = 0;         // of the windows both have, those where a part differs
  int first = -1;            // the first of them, by its place in the run; -1 none
  uint32_t firstParts = 0;   // the parts that differ there, bits by the second file's parts
  int byPart[kGoldenMaxParts] = {};  // the windows that differ, by the second file's parts
  bool Same() const { return differing == 0 && firstWindows == secondWindows; }
};
RunDifference CompareGoldenRuns(const std::vector<const GoldenWindow*>& first,
                                const std::vector<const GoldenWindow*>& second, const std::vector<int>& part);

// Two golden files compared for review, their runs and parts paired by the
// names the files give (never by number, nor by this build's names): each
// part and each run found in one file only, named as added or removed;
// each run found in both that differs over the parts both hold, with its
// numbers in each file when they differ, its first differing window and
// the parts that differ there, how many of its windows differ, in all and
// by part, and the windows each file has when they differ; then how many
// windows differ by part over all runs. *diff is empty when they are the
// same. False, with why, when a file with windows names no run.
bool DiffGoldenTraces(const GoldenFile& before, const GoldenFile& after, std::string* diff, std::string* error);

// The command that writes the checked-in file afresh.
extern const char kGoldenTraceCommand[];

}  // namespace harness
