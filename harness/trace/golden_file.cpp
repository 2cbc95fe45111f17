// The golden file (golden_file.h): its text, its strict reader, its writer
// through a temporary, the first window where a trace differs from it, and
// the review of two files with their runs paired by name.
#include "harness/trace/golden_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/file.h"
#include "harness/trace/play.h"

namespace harness {

namespace {

const char kRunLine[] = "# run ";

}  // namespace

const char kGoldenTraceCommand[] = "cmake --build build --target qz09trace && build/tools/qz09trace write";

std::string FormatGoldenTrace(const GoldenFile& file) {
  std::string out;
  out += "# The golden trace of the sample game: per run and window of ";
  out += std::to_string(kTraceWindow);
  out += " steps, one digest per part.\n";
  out += "# Written afresh by: ";
  out += kGoldenTraceCommand;
  out += "\n# A change meant to change play or drawing updates this file in the same commit and says why.\n";
  for (size_t r = 0; r < file.runs.size(); ++r)
    out += kRunLine + std::to_string(r) + " (" + file.runs[r].name + "): " + file.runs[r].what + "\n";
  char line[64];
  for (const TraceWindow& w : file.windows) {
    for (int p = 0; p < kTracePartCount; ++p) {
      std::snprintf(line, sizeof line, "%d %d %s %08" PRIx32 "\n", w.run, w.window, kTraceParts[p].name, w.digest[p]);
      out += line;
    }
  }
  return out;
}

namespace {

// Digits only, of a value an int holds: no sign, no overflow.
bool ParseCount(const std::string& s, int* value) {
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
bool ParseDigest(const std::string& s, uint32_t* value) {
  if (s.size() != 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ' ')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// A "# run N (NAME): ..." line: false when it is not one (a comment), with
// *bad set when it starts as one but is not whole.
bool ParseRunLine(const std::string& line, int* run, GoldenRun* named, bool* bad) {
  *bad = false;
  const size_t start = sizeof kRunLine - 1;
  if (line.compare(0, start, kRunLine) != 0) return false;
  const size_t open = line.find(" (", start);
  const size_t close = open == std::string::npos ? std::string::npos : line.find("): ", open);
  *bad = close == std::string::npos || !ParseCount(line.substr(start, open - start), run);
  if (*bad) return true;
  named->name = line.substr(open + 2, close - open - 2);
  named->what = line.substr(close + 3);
  *bad = named->name.empty() || named->name.find_first_of(" ()") != std::string::npos;
  return true;
}

}  // namespace

bool ParseGoldenTrace(const std::string& text, GoldenFile* file, std::string* error) {
  *file = GoldenFile{};
  std::vector<int> nameLines;  // of each run's name
  int nextPart = kTracePartCount;  // of the last window; kTracePartCount: it is whole
  int lineNumber = 0;
  auto refuse = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty()) continue;
    if (line[0] == '#') {
      int run = 0;
      GoldenRun named;
      bool bad = false;
      if (!ParseRunLine(line, &run, &named, &bad)) continue;
      if (bad) return refuse("is not \"# run <number> (<name>): <what it plays>\": " + line);
      if (run != static_cast<int>(file->runs.size()))
        return refuse("names run " + std::to_string(run) + " where run " + std::to_string(file->runs.size()) +
                      " comes next");
      for (size_t r = 0; r < file->runs.size(); ++r)
        if (file->runs[r].name == named.name)
          return refuse("names run " + std::to_string(run) + " " + named.name + ", the name of run " +
                        std::to_string(r) + " (line " + std::to_string(nameLines[r]) + ")");
      file->runs.push_back(named);
      nameLines.push_back(lineNumber);
      continue;
    }
    const std::vector<std::string> f = Fields(line);
    int run = 0, window = 0;
    uint32_t digest = 0;
    if (f.size() != 4 || !ParseCount(f[0], &run) || !ParseCount(f[1], &window) || !ParseDigest(f[3], &digest))
      return refuse("is not <run> <window> <part> <digest of eight hex digits>: " + line);
    const int part = TracePartIndex(f[2]);
    if (part < 0) return refuse("names no part: " + line);
    std::vector<TraceWindow>& windows = file->windows;
    if (nextPart < kTracePartCount) {
      // The window goes on with its next part.
      const TraceWindow& w = windows.back();
      if (run != w.run || window != w.window || part != nextPart)
        return refuse("run " + f[0] + " window " + f[1] + " " + f[2] + " where run " + std::to_string(w.run) +
                      " window " + std::to_string(w.window) + " " + kTraceParts[nextPart].name + " comes next");
    } else {
      // A window starts: the run's next, or the next run's first.
      const int lastRun = windows.empty() ? -1 : windows.back().run;
      const int nextWindow = windows.empty() ? 0 : windows.back().window + 1;
      const bool next = (run == lastRun && window == nextWindow) || (run == lastRun + 1 && window == 0);
      if (!next || part != 0) {
        std::string expected = "run " + std::to_string(lastRun + 1) + " window 0";
        if (lastRun >= 0)
          expected = "run " + std::to_string(lastRun) + " window " + std::to_string(nextWindow) + " or " + expected;
        return refuse("run " + f[0] + " window " + f[1] + " " + f[2] + " where " + expected + " " +
                      kTraceParts[0].name + " comes next");
      }
      if (!file->runs.empty() && run >= static_cast<int>(file->runs.size()))
        return refuse("run " + f[0] + " has no \"# run " + f[0] + " (<name>): ...\" line before it");
      TraceWindow w;
      w.run = run;
      w.window = window;
      windows.push_back(w);
      nextPart = 0;
    }
    windows.back().digest[part] = digest;
    ++nextPart;
  }
  if (nextPart < kTracePartCount)
    return refuse("the file ends inside run " + std::to_string(file->windows.back().run) + " window " +
                  std::to_string(file->windows.back().window) + ", before its part " + kTraceParts[nextPart].name);
  const size_t runs = file->windows.empty() ? 0 : file->windows.back().run + 1;
  if (!file->runs.empty() && file->runs.size() > runs) {
    lineNumber = nameLines[runs];
    return refuse("names run " + std::to_string(runs) + " (" + file->runs[runs].name + "), which has no window");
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
    for (int p = 0; p < kTracePartCount; ++p) {
      if (e.digest[p] == a.digest[p]) continue;
      std::string others;
      for (int q = p + 1; q < kTracePartCount; ++q)
        if (e.digest[q] != a.digest[q]) others += std::string(others.empty() ? "" : ", ") + kTraceParts[q].name;
      std::snprintf(text, sizeof text, ": part %s differs: golden %08" PRIx32 ", this build %08" PRIx32,
                    kTraceParts[p].name, e.digest[p], a.digest[p]);
      std::string s = "first difference at " + where(a) + text;
      if (!others.empty()) s += " (also: " + others + ")";
      std::snprintf(text, sizeof text, "\nits fields: build/tools/qz09trace dump %d %d %s", a.run, a.window,
                    kTraceParts[p].name);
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

namespace {

// Far larger than any golden file the trace writes (a few MiB).
constexpr int32_t kGoldenFileMaxBytes = 256 << 20;

}  // namespace

bool ReadGoldenTrace(const std::string& path, GoldenFile* file, std::string* error) {
  // Read as the program reads its own files: a FIFO, a device or a folder
  // at the path is refused as a missing file, never waited on.
  bool tooLarge = false;
  uint8_t* bytes = LoadDiskFile(path.c_str(), kGoldenFileMaxBytes, &tooLarge);
  if (bytes == nullptr) {
    *error = path + (tooLarge ? ": larger than " + std::to_string(kGoldenFileMaxBytes >> 20) + " MiB, not a golden file"
                              : std::string(": cannot be read"));
    return false;
  }
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(LastLoadedFileSize));
  std::free(bytes);
  if (!ParseGoldenTrace(text, file, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool WriteGoldenTrace(const std::string& path, const std::string& text, std::string* error) {
  // The temporary goes beside the file the path names (through a link, the
  // file it leads to), so that the rename stays within one filesystem.
  char whole[PATH_MAX];
  const std::string target = realpath(path.c_str(), whole) != nullptr ? std::string(whole) : path;
  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = path + ": no temporary file can be made beside it: " + std::strerror(errno);
    return false;
  }
  // The new file has the old one's permissions, or those a new file gets.
  struct stat old;
  mode_t mode;
  if (stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const char* at = text.data();
  size_t left = text.size();
  int reason = 0;
  while (left > 0 && reason == 0) {
    const ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = n < 0 ? errno : EIO;
      break;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  if (reason == 0 && fchmod(fd, mode) != 0) reason = errno;
  if (reason == 0 && fsync(fd) != 0) reason = errno;
  if (close(fd) != 0 && reason == 0) reason = errno;
  if (reason == 0 && rename(temp.c_str(), target.c_str()) != 0) reason = errno;
  if (reason != 0) {
    unlink(temp.c_str());
    *error = path + ": cannot be written (" + std::strerror(reason) + "); the file that was there stays";
    return false;
  }
  return true;
}

namespace {

// One file's windows by run number (the runs it names), in order.
std::vector<std::vector<const TraceWindow*>> ByRun(const GoldenFile& file) {
  std::vector<std::vector<const TraceWindow*>> runs(file.runs.size());
  for (const TraceWindow& w : file.windows)
    if (w.run >= 0 && static_cast<size_t>(w.run) < runs.size()) runs[w.run].push_back(&w);
  return runs;
}

int RunNamed(const GoldenFile& file, const std::string& name) {
  for (size_t r = 0; r < file.runs.size(); ++r)
    if (file.runs[r].name == name) return static_cast<int>(r);
  return -1;
}

std::string PartCounts(const int (&counts)[kTracePartCount]) {
  std::string out;
  for (int p = 0; p < kTracePartCount; ++p) {
    if (counts[p] == 0) continue;
    out += std::string(out.empty() ? "" : ", ") + kTraceParts[p].name + " " + std::to_string(counts[p]);
  }
  return out;
}

}  // namespace

bool DiffGoldenTraces(const GoldenFile& before, const GoldenFile& after, std::string* diff, std::string* error) {
  static_assert(kTracePartCount <= 32, "a window's differing parts are bits of one word");
  diff->clear();
  for (const GoldenFile* file : {&before, &after}) {
    if (file->runs.empty() && !file->windows.empty()) {
      *error = std::string(file == &before ? "the first" : "the second") +
               " file names no run: it has no \"# run N (NAME): ...\" lines, by which the runs are paired";
      return false;
    }
  }
  const auto was = ByRun(before), now = ByRun(after);
  int total[kTracePartCount] = {};
  std::string out;
  char line[256];
  for (size_t b = 0; b < now.size(); ++b) {
    const std::string& name = after.runs[b].name;
    const int a = RunNamed(before, name);
    if (a < 0) {
      out += "run " + name + " (" + std::to_string(b) + " after): added, " + std::to_string(now[b].size()) +
             " windows\n";
      continue;
    }
    const auto& x = was[a];
    const auto& y = now[b];
    const size_t common = std::min(x.size(), y.size());
    int differing = 0, first = -1;
    uint32_t parts = 0;  // of the first differing window
    int counts[kTracePartCount] = {};
    for (size_t i = 0; i < common; ++i) {
      uint32_t differ = 0;
      for (int p = 0; p < kTracePartCount; ++p) {
        if (x[i]->digest[p] == y[i]->digest[p]) continue;
        differ |= 1u << p;
        ++counts[p];
        ++total[p];
      }
      if (differ == 0) continue;
      if (differing++ == 0) {
        first = x[i]->window;
        parts = differ;
      }
    }
    if (differing == 0 && x.size() == y.size()) continue;
    out += "run " + name + " (" + std::to_string(a) +
           (a == static_cast<int>(b) ? "" : " before, " + std::to_string(b) + " after") + "): ";
    if (differing > 0) {
      std::snprintf(line, sizeof line, "first differs at window %d (steps %d-%d) in", first, first * kTraceWindow,
                    first * kTraceWindow + kTraceWindow - 1);
      out += line;
      for (int p = 0; p < kTracePartCount; ++p)
        if ((parts & 1u << p) != 0) out += std::string(" ") + kTraceParts[p].name;
      std::snprintf(line, sizeof line, "; %d of %zu windows differ (", differing, common);
      out += line + PartCounts(counts) + ")";
    }
    if (x.size() != y.size()) {
      std::snprintf(line, sizeof line, "%s%zu windows before, %zu after", differing > 0 ? "; " : "", x.size(), y.size());
      out += line;
    }
    out += "\n";
  }
  for (size_t a = 0; a < was.size(); ++a) {
    if (RunNamed(after, before.runs[a].name) >= 0) continue;
    out += "run " + before.runs[a].name + " (" + std::to_string(a) + " before): removed, " +
           std::to_string(was[a].size()) + " windows\n";
  }
  const std::string totals = PartCounts(total);
  if (!totals.empty()) out += "windows that differ, by part, over the runs in both: " + totals + "\n";
  *diff = out;
  return true;
}

}  // namespace harness
