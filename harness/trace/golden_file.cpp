// The golden file (golden_file.h): its text, its strict reader, its writer
// through core's whole-file writer, and the pairing of two files' runs and
// parts by name, for their review.
#include "harness/trace/golden_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/file.h"

namespace harness {

namespace {

// The run and parts line prefixes. Their lengths are taken as sizeof minus one, which drops the
// terminating NUL; for this prefix that is 6.
const char kRunLine[] = "# run ";
const char kPartsLine[] = "# parts: ";

// The most of a refused line its message quotes, in characters.
constexpr size_t kQuoted = 96;

// A line as a message quotes it: every byte that is not printable ASCII as
// \xNN, up to kQuoted characters, and the length of a longer line.
std::string Quote(std::string_view line) {
  // The limit is checked before each byte is added, and an escaped byte adds four characters, so
  // the quote can run up to three characters past kQuoted. For example, a 200-byte printable line
  // quotes its first 96 characters and then "... (200 bytes)".
  std::string out;
  char hex[8];
  size_t i = 0;
  for (; i < line.size() && out.size() < kQuoted; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // The eight-byte buffer holds the backslash, the x, two hex digits and the NUL.
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  // The loop stopped on the quote's length and not the line's, so the rest is replaced by the
  // line's full byte count.
  if (i < line.size()) out += "... (" + std::to_string(line.size()) + " bytes)";
  return out;
}

// Digits only, of a value an int holds: no sign, no overflow.
bool ParseCount(std::string_view s, int* value) {
  // Ten digits can reach at most 9999999999, which an int64_t holds without overflow. The
  // INT32_MAX test below then refuses values such as "2147483648". Note that an empty string is
  // refused here.
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Exactly eight hexadecimal digits, as the file is written.
bool ParseDigest(std::string_view s, uint32_t* value) {
  if (s.size() != 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    // Upper-case digits are accepted as well, though the writer only emits lower case through
    // PRIx32.
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    // Each digit shifts in four bits, so the first digit ends up as the top nibble of the 32-bit
    // value.
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// The fields between single spaces, at most max + 1 of them (more are not
// counted).
std::vector<std::string_view> Fields(std::string_view line, size_t max) {
  // The loop stops once max + 1 fields are held, and the rest of the line is dropped. A caller
  // detects too many fields by a size above max: with max 4, a five-word line gives five fields
  // and any longer line also gives five. Double or trailing spaces yield empty fields, which
  // IsGoldenName refuses.
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (fields.size() <= max) {
    const size_t space = line.find(' ', at);
    fields.push_back(line.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at));
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  return fields;
}

// A "# run N (NAME): ..." line: false when it is not one (a comment), with
// *bad set when it starts as one but is not whole.
bool ParseRunLine(std::string_view line, int* run, GoldenRun* named, bool* bad) {
  *bad = false;
  const size_t start = sizeof kRunLine - 1;
  // A line shorter than the prefix compares unequal, so it is taken as a plain comment rather than
  // a bad run line.
  if (line.compare(0, start, kRunLine) != 0) return false;
  // The number ends at the first " (". If that is missing, close is npos as well, and the line is
  // bad.
  const size_t open = line.find(" (", start);
  const size_t close = open == std::string_view::npos ? std::string_view::npos : line.find("): ", open);
  *bad = close == std::string_view::npos || !ParseCount(line.substr(start, open - start), run);
  if (*bad) return true;
  // The open + 2 skips " (", so the name is the text up to the first "): " after it.
  const std::string_view name = line.substr(open + 2, close - open - 2);
  *bad = !IsGoldenName(name);
  named->name = std::string(name);
  // The description is everything after "): " and may be empty.
  named->what = std::string(line.substr(close + 3));
  return true;
}

// A linear search that returns the first match, or -1 when the name is absent; parts and runs are
// kept free of duplicates, so the first match is the only one.
int IndexOf(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// Joins the names with ", " for messages, and gives an empty string for no names.
std::string List(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// Quoted into the header of every written file, so a reader of the file knows how to regenerate
// it.
const char kGoldenTraceCommand[] = "cmake --build build --target qz09trace && build/tools/qz09trace write";

// Names are 1 to 64 bytes with no space, control byte, non-ASCII byte or parenthesis. This lets
// window lines split on single spaces and lets run lines find the name between " (" and "): ".
// Bytes of 0x80 and above are refused whether char is signed (c <= ' ') or unsigned (c >= 0x7f).
bool IsGoldenName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (c <= ' ' || c >= 0x7f || c == '(' || c == ')') return false;
  return true;
}

// Header lines start with '#', so the reader skips them as comments, apart from the parts line and
// the run lines. A run line's number is its position in file.runs, which is the numbering the
// reader demands.
std::string FormatGoldenTrace(const GoldenFile& file) {
  std::string out;
  out += "# The golden trace of the sample game: per run and window of ";
  out += std::to_string(kTraceWindow);
  out += " steps, one digest per part.\n";
  out += "# Written afresh by: ";
  out += kGoldenTraceCommand;
  out += "\n# A change meant to change play, drawing or sound updates this file in the same commit and says why.\n";
  out += "# parts:";
  for (const std::string& p : file.parts) out += " " + p;
  out += "\n";
  for (size_t r = 0; r < file.runs.size(); ++r)
    out += kRunLine + std::to_string(r) + " (" + file.runs[r].name + "): " + file.runs[r].what + "\n";
  // A window holds digests for at most kGoldenMaxParts parts, so any parts beyond that are not
  // written.
  const size_t parts = std::min(file.parts.size(), static_cast<size_t>(kGoldenMaxParts));
  char digest[16];
  for (const GoldenWindow& w : file.windows) {
    const std::string at = std::to_string(w.run) + " " + std::to_string(w.window) + " ";
    for (size_t p = 0; p < parts; ++p) {
      // Each digest is eight zero-padded lower-case hex digits between a space and a newline. For
      // example, 0xabc becomes " 00000abc\n", which fits the 16-byte buffer.
      std::snprintf(digest, sizeof digest, " %08" PRIx32 "\n", w.digest[p]);
      out += at + file.parts[p] + digest;
    }
  }
  return out;
}

// Lines are read one at a time. Blank lines are skipped. '#' lines are the parts line, a run line
// or a comment. Every other line is one part of one window, and windows must come run by run from
// window 0, each listing its parts in the parts line's order. Any departure refuses the whole
// file, with the line number in *error.
bool ParseGoldenTrace(std::string_view text, GoldenFile* file, std::string* error) {
  *file = GoldenFile{};
  std::vector<std::string>& parts = file->parts;
  std::vector<GoldenWindow>& windows = file->windows;
  std::vector<int> nameLines;  // of each run's name
  int partsLine = 0;           // of the parts line; 0 none
  bool listing = false;        // the first window of a file without a parts line lists the parts
  size_t nextPart = 0;         // of the last window; parts.size(): it is whole
  int lineNumber = 0;
  // The lambda captures lineNumber by reference, so each message names the line being read, or the
  // one set just before the call.
  auto refuse = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  // A last line without a newline is still read, and a final newline adds no empty line.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++lineNumber;
    // Blank lines still count toward line numbers, so messages match an editor's numbering.
    if (line.empty()) continue;
    if (line[0] == '#') {
      // The prefix includes its trailing space, so the writer's bare "# parts:" line for a file
      // with no parts reads as a comment. Its first window then lists the parts instead.
      if (line.compare(0, sizeof kPartsLine - 1, kPartsLine) == 0) {
        if (!windows.empty()) return refuse("names the parts after the first window: " + Quote(line));
        if (partsLine != 0)
          return refuse("names the parts again (first on line " + std::to_string(partsLine) + "): " + Quote(line));
        const std::vector<std::string_view> names =
            Fields(line.substr(sizeof kPartsLine - 1), static_cast<size_t>(kGoldenMaxParts));
        if (names.size() > static_cast<size_t>(kGoldenMaxParts))
          return refuse("names more than " + std::to_string(kGoldenMaxParts) + " parts: " + Quote(line));
        for (std::string_view name : names) {
          if (!IsGoldenName(name)) return refuse("is not \"# parts: <name> <name> ...\": " + Quote(line));
          if (IndexOf(parts, name) >= 0) return refuse("names the part " + std::string(name) + " twice: " + Quote(line));
          parts.emplace_back(name);
        }
        partsLine = lineNumber;
        // Setting nextPart to parts.size() marks that no window is open, so the next window line
        // must start a window.
        nextPart = parts.size();
        continue;
      }
      int run = 0;
      GoldenRun named;
      bool bad = false;
      if (!ParseRunLine(line, &run, &named, &bad)) continue;
      if (bad) return refuse("is not \"# run <number> (<name>): <what it plays>\": " + Quote(line));
      // Runs must be named in order from 0 with no gaps, which matches how the writer numbers
      // them.
      if (run != static_cast<int>(file->runs.size()))
        return refuse("names run " + std::to_string(run) + " where run " + std::to_string(file->runs.size()) +
                      " comes next");
      // Run names are unique because diffs pair runs by name. nameLines lets the message point at
      // the earlier line.
      for (size_t r = 0; r < file->runs.size(); ++r)
        if (file->runs[r].name == named.name)
          return refuse("names run " + std::to_string(run) + " " + named.name + ", the name of run " +
                        std::to_string(r) + " (line " + std::to_string(nameLines[r]) + ")");
      file->runs.push_back(named);
      nameLines.push_back(lineNumber);
      continue;
    }
    // Up to five fields come back, so a line with extra words fails the size check below.
    const std::vector<std::string_view> f = Fields(line, 4);
    int run = 0, window = 0;
    uint32_t digest = 0;
    if (f.size() != 4 || !ParseCount(f[0], &run) || !ParseCount(f[1], &window) || !IsGoldenName(f[2]) ||
        !ParseDigest(f[3], &digest))
      return refuse("is not <run> <window> <part> <digest of eight hex digits>: " + Quote(line));
    const std::string part(f[2]);
    const std::string where = "run " + std::string(f[0]) + " window " + std::string(f[1]) + " " + part;
    // The listing mode only exists when there is no parts line. While lines stay in the first
    // window's run and window, each new part name extends the parts list.
    if (listing && run == windows.back().run && window == windows.back().window) {
      // The first window goes on listing the file's parts.
      if (IndexOf(parts, part) >= 0)
        return refuse(where + " a second time in the first window, which lists the file's parts");
      if (parts.size() == static_cast<size_t>(kGoldenMaxParts))
        return refuse(where + ": the first window lists more than " + std::to_string(kGoldenMaxParts) + " parts");
      parts.push_back(part);
      nextPart = parts.size();
      // The new part is last, so its digest goes at the final index.
      windows.back().digest[nextPart - 1] = digest;
      continue;
    }
    // Any other line ends the first window, and from here on the parts list is fixed.
    listing = false;
    const int index = IndexOf(parts, part);
    if (!parts.empty() && index < 0) return refuse("names no part the file holds (" + List(parts) + "): " + Quote(line));
    // Inside a window, each line must keep the window's run and window and name the next part in
    // order. For example, with parts "draw sound", "0 0 draw" must be followed by "0 0 sound".
    if (nextPart < parts.size()) {
      // The window goes on with its next part.
      const GoldenWindow& w = windows.back();
      if (run != w.run || window != w.window || index != static_cast<int>(nextPart))
        return refuse(where + " where run " + std::to_string(w.run) + " window " + std::to_string(w.window) + " " +
                      parts[nextPart] + " comes next");
    } else {
      // A window starts: the run's next, or the next run's first, window 0.
      const int lastRun = windows.empty() ? -1 : windows.back().run;
      const int nextWindow = windows.empty() ? 0 : windows.back().window + 1;
      // For example, after run 1 window 7 the only starts accepted are run 1 window 8 and run 2
      // window 0.
      const bool next = (run == lastRun && window == nextWindow) || (run == lastRun + 1 && window == 0);
      // A window must begin with the first part. With no parts list yet, index is -1 and passes.
      if (!next || index > 0) {
        std::string expected = "run " + std::to_string(lastRun + 1) + " window 0";
        if (lastRun >= 0)
          expected = "run " + std::to_string(lastRun) + " window " + std::to_string(nextWindow) + " or " + expected;
        return refuse(where + " where " + expected + (parts.empty() ? "" : " " + parts[0]) + " comes next");
      }
      // Because runs advance by one, this means the run line for this run has not been read yet.
      if (run >= static_cast<int>(file->runs.size()))
        return refuse("run " + std::string(f[0]) + " has no \"# run " + std::string(f[0]) +
                      " (<name>): <what it plays>\" line before it");
      GoldenWindow w;
      w.run = run;
      w.window = window;
      windows.push_back(w);
      nextPart = 0;
      if (parts.empty()) {
        // No parts line: the first window lists the parts.
        listing = true;
        parts.push_back(part);
      }
    }
    // In listing mode this stores the first part's digest at index 0 and leaves nextPart at 1,
    // which equals parts.size().
    windows.back().digest[nextPart] = digest;
    ++nextPart;
  }
  // A final window missing some of its parts is refused like any other gap.
  if (nextPart < parts.size() && !windows.empty())
    return refuse("the file ends inside run " + std::to_string(windows.back().run) + " window " +
                  std::to_string(windows.back().window) + ", before its part " + parts[nextPart]);
  if (file->runs.empty()) {
    *error = "names no run: a golden file names each run on a \"# run <number> (<name>): <what it plays>\" line "
             "before its windows";
    return false;
  }
  // Windows go run by run, each from window 0, so every run below the last window's run has
  // windows. The runs that have windows are therefore the last one's run plus one.
  const size_t runs = windows.empty() ? 0 : windows.back().run + 1;
  if (file->runs.size() > runs) {
    // The message points at the run line of the first run that has no windows.
    lineNumber = nameLines[runs];
    return refuse("names run " + std::to_string(runs) + " (" + file->runs[runs].name + "), which has no window");
  }
  return true;
}

namespace {

// Far larger than any golden file the trace writes (a few MiB).
constexpr int32_t kGoldenFileMaxBytes = 256 << 20;

}  // namespace

bool ReadGoldenTrace(const std::string& path, GoldenFile* file, std::string* error) {
  // Read as the program reads its own files: a FIFO, a device or a folder
  // at the path is refused as a missing file, never waited on.
  bool tooLarge = false;
  // Clearing errno first means a failure that sets no errno is reported as EIO, rather than as a
  // stale value.
  errno = 0;
  uint8_t* bytes = LoadDiskFile(path.c_str(), kGoldenFileMaxBytes, &tooLarge);
  if (bytes == nullptr) {
    const int reason = errno != 0 ? errno : EIO;
    *error = path + (tooLarge ? ": larger than " + std::to_string(kGoldenFileMaxBytes >> 20) + " MiB, not a golden file"
                              : ": cannot be read (" + std::string(WriteErrorText(reason)) + ")");
    return false;
  }
  // The text covers LastLoadedFileSize bytes of the loaded buffer. That size is read right after
  // the load and before anything else loads.
  const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(LastLoadedFileSize));
  const bool read = ParseGoldenTrace(text, file, error);
  // The parsed file holds std::string copies of every name, part and description, so the buffer
  // can be freed once parsing ends.
  std::free(bytes);
  if (!read) *error = path + ": " + *error;
  return read;
}

bool WriteTraceFile(const std::string& path, const std::string& text, std::string* error) {
  struct stat st;
  // The stat is used only to word the message about what remains at the path.
  const bool there = stat(path.c_str(), &st) == 0;
  const std::string kept = there ? "the file that was there stays as it was" : "nothing is written";
  // WriteWholeFile takes an int32_t length, so larger text is refused before the cast.
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    *error = path + ": cannot be written (larger than 2 GiB); " + kept;
    return false;
  }
  int reason = 0;
  // A return of 0 is success. Otherwise reason carries the error code that WriteErrorText turns
  // into words.
  if (WriteWholeFile(path.c_str(), text.data(), static_cast<int32_t>(text.size()), &reason, WRITE_NEVER_IN_PLACE) == 0)
    return true;
  *error = path + ": cannot be written (" + WriteErrorText(reason) + "); " + kept;
  return false;
}

// Runs and parts are matched by name. For example, first runs [a, b, c] and second runs [b, d]
// give run [1, -1] and runsGone [0, 2]; parts are paired the same way.
GoldenPairs PairGoldenFiles(const GoldenFile& first, const GoldenFile& second) {
  GoldenPairs pairs;
  std::vector<std::string> firstRuns, secondRuns;
  for (const GoldenRun& r : first.runs) firstRuns.push_back(r.name);
  for (const GoldenRun& r : second.runs) secondRuns.push_back(r.name);
  for (const std::string& name : secondRuns) pairs.run.push_back(IndexOf(firstRuns, name));
  for (size_t r = 0; r < firstRuns.size(); ++r)
    if (IndexOf(secondRuns, firstRuns[r]) < 0) pairs.runsGone.push_back(static_cast<int>(r));
  for (const std::string& name : second.parts) pairs.part.push_back(IndexOf(first.parts, name));
  for (size_t p = 0; p < first.parts.size(); ++p)
    if (IndexOf(second.parts, first.parts[p]) < 0) pairs.partsGone.push_back(static_cast<int>(p));
  return pairs;
}

// The pointers point into file.windows and keep the file's order. They stay valid only while that
// vector is unchanged. Windows whose run has no run line are left out.
std::vector<std::vector<const GoldenWindow*>> GoldenWindowsByRun(const GoldenFile& file) {
  std::vector<std::vector<const GoldenWindow*>> runs(file.runs.size());
  for (const GoldenWindow& w : file.windows)
    if (w.run >= 0 && static_cast<size_t>(w.run) < runs.size()) runs[w.run].push_back(&w);
  return runs;
}

// Windows are compared by position within the run, not by window number, and only over the shorter
// run's length. part[p] maps the second file's part p to the first file's index, and parts marked
// -1 are skipped. Bits and counts are kept by the second file's part index.
RunDifference CompareGoldenRuns(const std::vector<const GoldenWindow*>& first,
                                const std::vector<const GoldenWindow*>& second, const std::vector<int>& part) {
  RunDifference d;
  d.firstWindows = first.size();
  d.secondWindows = second.size();
  const size_t common = std::min(first.size(), second.size());
  const size_t parts = std::min(part.size(), static_cast<size_t>(kGoldenMaxParts));
  for (size_t i = 0; i < common; ++i) {
    uint32_t differ = 0;
    for (size_t p = 0; p < parts; ++p) {
      if (part[p] < 0 || part[p] >= kGoldenMaxParts || first[i]->digest[part[p]] == second[i]->digest[p]) continue;
      differ |= 1u << p;
      ++d.byPart[p];
    }
    if (differ == 0) continue;
    // The post-increment records the first differing window and its parts mask only when the count
    // was still 0.
    if (d.differing++ == 0) {
      d.first = static_cast<int>(i);
      d.firstParts = differ;
    }
  }
  return d;
}

namespace {

// Lists "name count" for each part with a nonzero count, by the given file's part order.
std::string PartCounts(const GoldenFile& file, const int (&counts)[kGoldenMaxParts]) {
  std::string out;
  for (size_t p = 0; p < file.parts.size() && p < static_cast<size_t>(kGoldenMaxParts); ++p) {
    if (counts[p] == 0) continue;
    out += (out.empty() ? "" : ", ") + file.parts[p] + " " + std::to_string(counts[p]);
  }
  return out;
}

}  // namespace

// Runs follow the second file's order. Each is marked added, or compared with its namesake, which
// reports its first differing window and the count of differing windows by part. Removed runs and
// parts follow, with a total by part at the end. Two identical files give an empty diff.
bool DiffGoldenTraces(const GoldenFile& before, const GoldenFile& after, std::string* diff, std::string* error) {
  diff->clear();
  for (const GoldenFile* file : {&before, &after}) {
    // Windows without run lines cannot be paired by name. A file with neither run lines nor
    // windows passes this check and compares as empty.
    if (file->runs.empty() && !file->windows.empty()) {
      *error = std::string(file == &before ? "the first" : "the second") +
               " file names no run: it has no \"# run N (NAME): ...\" lines, by which the runs are paired";
      return false;
    }
  }
  const GoldenPairs pairs = PairGoldenFiles(before, after);
  const auto was = GoldenWindowsByRun(before), now = GoldenWindowsByRun(after);
  int total[kGoldenMaxParts] = {};
  std::string out;
  for (size_t p = 0; p < pairs.part.size(); ++p)
    if (pairs.part[p] < 0) out += "part " + after.parts[p] + ": added\n";
  for (int p : pairs.partsGone) out += "part " + before.parts[p] + ": removed\n";
  char line[256];
  for (size_t b = 0; b < now.size(); ++b) {
    const std::string& name = after.runs[b].name;
    const int a = pairs.run[b];
    if (a < 0) {
      out += "run " + name + " (" + std::to_string(b) + " after): added, " + std::to_string(now[b].size()) +
             " windows\n";
      continue;
    }
    const RunDifference d = CompareGoldenRuns(was[a], now[b], pairs.part);
    // The totals add up every run found in both files, indexed by the second file's parts.
    for (int p = 0; p < kGoldenMaxParts; ++p) total[p] += d.byPart[p];
    if (d.Same()) continue;
    // The first file's index is always shown, and the second's is added only when the run moved.
    out += "run " + name + " (" + std::to_string(a) +
           (a == static_cast<int>(b) ? "" : " before, " + std::to_string(b) + " after") + "): ";
    if (d.differing > 0) {
      // d.first is a position in now[b], so the window number comes from that window. Window w
      // covers steps w * kTraceWindow to (w + 1) * kTraceWindow - 1.
      const int first = now[b][d.first]->window;
      std::snprintf(line, sizeof line, "first differs at window %d (steps %d-%d) in", first, first * kTraceWindow,
                    first * kTraceWindow + kTraceWindow - 1);
      out += line;
      for (size_t p = 0; p < after.parts.size() && p < static_cast<size_t>(kGoldenMaxParts); ++p)
        if ((d.firstParts & 1u << p) != 0) out += " " + after.parts[p];
      // The denominator is the count of windows compared, which is the shorter run's length.
      std::snprintf(line, sizeof line, "; %d of %zu windows differ (", d.differing,
                    std::min(d.firstWindows, d.secondWindows));
      out += line + PartCounts(after, d.byPart) + ")";
    }
    // A length change is reported even when every compared window matched.
    if (d.firstWindows != d.secondWindows) {
      std::snprintf(line, sizeof line, "%s%zu windows before, %zu after", d.differing > 0 ? "; " : "", d.firstWindows,
                    d.secondWindows);
      out += line;
    }
    out += "\n";
  }
  for (int a : pairs.runsGone)
    out += "run " + before.runs[a].name + " (" + std::to_string(a) + " before): removed, " +
           std::to_string(was[a].size()) + " windows\n";
  const std::string totals = PartCounts(after, total);
  // The totals line appears only when at least one part differed somewhere.
  if (!totals.empty()) out += "windows that differ, by part, over the runs in both: " + totals + "\n";
  *diff = out;
  return true;
}

}  // namespace harness
