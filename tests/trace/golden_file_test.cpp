// The golden file (harness/trace/golden_file.h) and the check of a play
// against it (harness/trace/check.h), without a play: files made with the
// file's own writer, their runs and parts named as a build would name them.
// What the reader takes and refuses (each refusal by its line, quoted up to
// a bound), the writer that leaves the old file whole, the check and the
// review pairing the runs and parts by name, and the build's own run and
// part names, which its file must take.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "harness/trace/check.h"
#include "harness/trace/golden_file.h"
#include "harness/trace/parts.h"
#include "harness/trace/play.h"
#include "tests/test_util.h"

namespace {

using harness::GoldenFile;
using harness::GoldenWindow;

// The parts of this build's table, by name.
std::vector<std::string> TableParts() {
  std::vector<std::string> parts;
  for (const harness::TracePartRow& p : harness::kTraceParts) parts.push_back(p.name);
  return parts;
}

uint32_t Hash(const std::string& s) {
  uint32_t h = 0x811c9dc5u;
  for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 0x01000193u;
  return h;
}

// A file of runs named as given, perRun windows each, holding the parts
// given, whose digests follow from the run's name, the window and the
// part's name: a run and a part keep their digests whatever their numbers.
GoldenFile Named(const std::vector<std::string>& names, int perRun,
                 const std::vector<std::string>& parts = TableParts()) {
  GoldenFile file;
  file.parts = parts;
  for (size_t r = 0; r < names.size(); ++r) {
    file.runs.push_back(harness::GoldenRun{names[r], "what run " + names[r] + " plays"});
    for (int w = 0; w < perRun; ++w) {
      GoldenWindow t;
      t.run = static_cast<int>(r);
      t.window = w;
      for (size_t p = 0; p < parts.size(); ++p) t.digest[p] = Hash(names[r]) * 31u + Hash(parts[p]) + static_cast<uint32_t>(w);
      file.windows.push_back(t);
    }
  }
  return file;
}

int PartOf(const GoldenFile& file, const std::string& name) {
  for (size_t p = 0; p < file.parts.size(); ++p)
    if (file.parts[p] == name) return static_cast<int>(p);
  return -1;
}

// The text of a file with line n (from 1) replaced by, or (insert) put
// before, the line given.
std::string EditLine(const std::string& text, int n, const std::string& line, bool insert) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
  const size_t end = text.find('\n', at);
  return text.substr(0, at) + line + "\n" + text.substr(insert ? at : end + 1);
}

// The text without the lines that start with prefix.
std::string WithoutLines(const std::string& text, const std::string& prefix) {
  std::string out;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (text.compare(at, prefix.size(), prefix) != 0) out += text.substr(at, end + 1 - at);
  }
  return out;
}

// The line number of the first line that starts with prefix.
int LineOf(const std::string& text, const std::string& prefix) {
  int n = 1;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++n)
    if (text.compare(at, prefix.size(), prefix) == 0) return n;
  return -1;
}

void ExpectSameFile(const GoldenFile& read, const GoldenFile& written, const char* what) {
  EXPECT_EQ(read.parts, written.parts) << what;
  ASSERT_EQ(read.runs.size(), written.runs.size()) << what;
  for (size_t r = 0; r < read.runs.size(); ++r) {
    EXPECT_EQ(read.runs[r].name, written.runs[r].name) << what;
    EXPECT_EQ(read.runs[r].what, written.runs[r].what) << what;
  }
  ASSERT_EQ(read.windows.size(), written.windows.size()) << what;
  for (size_t i = 0; i < read.windows.size(); ++i) {
    EXPECT_EQ(read.windows[i].run, written.windows[i].run) << what;
    EXPECT_EQ(read.windows[i].window, written.windows[i].window) << what;
    for (size_t p = 0; p < written.parts.size(); ++p)
      EXPECT_EQ(read.windows[i].digest[p], written.windows[i].digest[p]) << what << ": window " << i << " part " << p;
  }
}

// The file as written, of this build's parts or of any others (as many as
// a window's word of differing parts holds), and a file without the parts
// line, whose first window lists them.
TEST(GoldenFile, ReadsBackAsWrittenWhateverItsParts) {
  std::vector<std::string> most;
  for (int p = 0; p < std::numeric_limits<uint32_t>::digits; ++p) most.push_back("p" + std::to_string(p));
  const struct {
    const char* what;
    GoldenFile file;
  } cases[] = {
      {"this build's parts", Named({"A", "T1"}, 3)},
      {"two parts of another build", Named({"A", "B"}, 2, {"wind", "random"})},
      {"as many parts as a window's word holds", Named({"A"}, 2, most)},
  };
  for (const auto& c : cases) {
    const std::string text = harness::FormatGoldenTrace(c.file);
    EXPECT_EQ(LineOf(text, "# parts: " + c.file.parts[0] + " "), 4) << c.what;
    GoldenFile read;
    std::string error;
    ASSERT_TRUE(harness::ParseGoldenTrace(text, &read, &error)) << c.what << ": " << error;
    ExpectSameFile(read, c.file, c.what);
    ASSERT_TRUE(harness::ParseGoldenTrace(WithoutLines(text, "# parts: "), &read, &error)) << c.what << ": " << error;
    ExpectSameFile(read, c.file, c.what);
  }
}

// Every line that is not a comment, the parts line, a run's name or the
// next part of the next window is refused with its number and why, whatever
// its numbers: nothing is sized by what a line says. So is a file that
// names no run.
TEST(GoldenFile, RefusesAMalformedOrAbsurdLineByItsNumber) {
  const GoldenFile file = Named({"A", "B"}, 2);
  const std::string text = harness::FormatGoldenTrace(file);
  const std::string unlisted = WithoutLines(text, "# parts: ");
  const int first = LineOf(text, "0 0 random");
  const int lastRun = LineOf(text, "1 1 random");
  const int names = LineOf(text, "# run 0");
  const int partsAt = LineOf(text, "# parts: ");
  const int parts = static_cast<int>(file.parts.size());
  // Run 1 from its second window on, as a bad merge leaves it.
  GoldenFile shifted = file;
  for (GoldenWindow& w : shifted.windows) w.window += w.run == 1;
  const std::string shiftedText = harness::FormatGoldenTrace(shifted);
  std::string tooMany = "# parts:";
  for (int p = 0; p <= std::numeric_limits<uint32_t>::digits; ++p) tooMany += " p" + std::to_string(p);
  const struct {
    const char* what;
    std::string whole;  // the file's text; empty: text, edited
    int line;           // replaced, or with insert the line put before it; -1 the last line cut off; 0 none
    bool insert;
    std::string edit;
    int at;  // the line refused; 0: the file as a whole
    std::string why;
  } cases[] = {
      {"a run far beyond the file's", "", first + parts, true, "2000000000 0 random 1234abcd", first + parts,
       "where run 0 window 1 or run 1 window 0 random comes next"},
      {"a number too long to hold", "", first, false, "99999999999 0 random 1234abcd", first, "is not <run>"},
      {"a negative run", "", first, false, "-1 0 random 1234abcd", first, "is not <run>"},
      {"a field too many", "", first, false, "0 0 random 1234abcd extra", first, "is not <run>"},
      {"a field too few", "", first, false, "0 0 random", first, "is not <run>"},
      {"a digest of seven digits", "", first, false, "0 0 random 1234abc", first, "is not <run>"},
      {"a digest that is not hexadecimal", "", first, false, "0 0 random 1234abcg", first, "is not <run>"},
      {"two spaces", "", first, false, "0  0 random 1234abcd", first, "is not <run>"},
      {"a line ending in a carriage return", "", first, false, "0 0 random 1234abcd\r", first, "is not <run>"},
      {"an unknown part", "", first + 1, false, "0 0 wind 1234abcd", first + 1, "names no part the file holds"},
      {"a window that starts with another part", "", first, false, "0 0 run 1234abcd", first, "window 0 random comes next"},
      {"a part twice", "", first + 1, false, "0 0 random 1234abcd", first + 1, "0 window 0 run comes next"},
      {"a part left out", "", first + 1, true, "0 1 random 1234abcd", first + 1, "0 window 0 run comes next"},
      {"a window skipped", "", first + parts, false, "0 2 random 1234abcd", first + parts, "run 0 window 1 or run 1"},
      {"a run skipped", "", lastRun, false, "3 0 random 1234abcd", lastRun, "run 1 window 1 or run 2 window 0"},
      {"a run from its second window", shiftedText, 0, false, "", LineOf(shiftedText, "1 1 random"),
       "run 1 window 1 random where run 0 window 2 or run 1 window 0 random comes next"},
      {"a window torn off", "", -1, false, "", lastRun + parts - 2, "ends inside run 1 window 1, before its part"},
      {"a run line cut short", "", names, false, "# run 0 (A", names, "is not \"# run"},
      {"a run without a name", "", names, false, "# run 0 (): x", names, "is not \"# run"},
      {"a run named with a space", "", names, false, "# run 0 (A B): x", names, "is not \"# run"},
      {"a run line out of order", "", names, false, "# run 1 (A): x", names, "names run 1 where run 0 comes next"},
      {"a name twice", "", names + 1, false, "# run 1 (A): x", names + 1, "the name of run 0"},
      {"a run named with no window", "", lastRun, true, "# run 2 (C): x", lastRun, "names run 2 (C), which has no window"},
      {"the parts after the first window", "", first + parts, true, "# parts: random", first + parts,
       "names the parts after the first window"},
      {"the parts named twice", "", names, true, "# parts: random", names,
       "names the parts again (first on line " + std::to_string(partsAt) + ")"},
      {"a part named twice", "", partsAt, false, "# parts: random run random", partsAt, "names the part random twice"},
      {"a part named with a parenthesis", "", partsAt, false, "# parts: random (run)", partsAt, "is not \"# parts:"},
      {"two spaces between parts", "", partsAt, false, "# parts: random  run", partsAt, "is not \"# parts:"},
      {"more parts than a window's word holds", "", partsAt, false, tooMany, partsAt,
       "names more than " + std::to_string(std::numeric_limits<uint32_t>::digits) + " parts"},
      {"a part twice in a first window that lists the parts", unlisted, first - 1, true, "0 0 random 1234abcd", first,
       "run 0 window 0 random a second time in the first window"},
      {"windows without the runs' names", WithoutLines(text, "# run "), 0, false, "", first - 2,
       "run 0 has no \"# run 0 (<name>)"},
      {"a file of an empty line", "\n", 0, false, "", 0, "names no run"},
      {"comments alone", "# a comment\n# parts: random\n", 0, false, "", 0, "names no run"},
  };
  for (const auto& c : cases) {
    std::string edited = c.whole.empty() ? text : c.whole;
    if (c.line < 0) edited = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    if (c.line > 0) edited = EditLine(edited, c.line, c.edit, c.insert);
    GoldenFile read;
    std::string error;
    EXPECT_FALSE(harness::ParseGoldenTrace(edited, &read, &error)) << c.what;
    if (c.at > 0) {
      EXPECT_EQ(error.rfind("line " + std::to_string(c.at) + ": ", 0), 0u) << c.what << ": " << error;
    } else {
      EXPECT_EQ(error.rfind("line ", 0), std::string::npos) << c.what << ": " << error;
    }
    EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
  }
  GoldenFile read;
  std::string error;
  EXPECT_FALSE(harness::ParseGoldenTrace("", &read, &error));
  EXPECT_EQ(error.rfind("names no run", 0), 0u) << error;
}

// A refused line is quoted up to a bound, whatever its length, with its
// length told and its bytes that are not printable written out: the
// message of a line twice as long differs only in that figure. A file of
// one long line is read with no copy of the line beside the file's bytes.
TEST(GoldenFile, ARefusedLineIsQuotedUpToABound) {
  auto refusal = [](const std::string& line) {
    GoldenFile read;
    std::string error;
    EXPECT_FALSE(harness::ParseGoldenTrace(line + "\n", &read, &error));
    return error;
  };
  const std::string mega = refusal("0 0 random " + std::string(1000000, 'x'));
  std::string twice = refusal("0 0 random " + std::string(2000000, 'x'));
  const size_t figure = twice.find("2000011 bytes");
  ASSERT_NE(figure, std::string::npos) << twice.substr(0, 300);
  EXPECT_EQ(twice.replace(figure, 7, "1000011"), mega);
  EXPECT_LT(mega.size(), 1000000u / 1000) << mega.substr(0, 300);
  const std::string shown = refusal("0 0 random \x1b[2J\x07");
  EXPECT_NE(shown.find("0 0 random \\x1b[2J\\x07"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;

  char folder[] = "/tmp/qz09-golden-line-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/golden.txt";
  const long long size = 64 << 20;
  ASSERT_TRUE(testutil::MakeSparseFile(path, "# run 0 (A): x\n0 0 random ", size));
  ASSERT_TRUE(testutil::ResetPeakMemory());
  const long long before = testutil::PeakMemoryBytes();
  GoldenFile read;
  std::string error;
  EXPECT_FALSE(harness::ReadGoldenTrace(path, &read, &error));
  const long long rise = testutil::PeakMemoryBytes() - before;
  EXPECT_NE(error.find(": line 2: is not <run>"), std::string::npos) << error.substr(0, 300);
  EXPECT_LT(error.size(), path.size() + 300) << error.substr(0, 300);
  EXPECT_LT(rise, size + size / 2) << "the line is copied while it is read";
  std::remove(path.c_str());
  rmdir(folder);
}

// The folder's entries but the fixture's: "name mode" each.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st;
      char mode[8] = "link";
      if (lstat((folder + "/" + e->d_name).c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
      out.push_back(std::string(e->d_name) + " " + mode);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The tool's files are written through a temporary beside the file (beside
// a link's target), which keeps the old file's permissions and is renamed
// over it once whole; a write that fails (a file size limit, a name that
// leaves no room for the temporary's, a folder that does not exist) leaves
// the file that was there as it was, written neither in place nor in part,
// and no temporary.
TEST(GoldenFile, IsWrittenThroughATemporaryAndNeverTorn) {
  char made[] = "/tmp/qz09-golden-write-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string folder = made;
  const std::string path = folder + "/golden.txt";
  const std::string first = harness::FormatGoldenTrace(Named({"A"}, 2));
  const std::string second = harness::FormatGoldenTrace(Named({"A", "B", "C"}, 40));
  std::string error;
  ASSERT_TRUE(harness::WriteTraceFile(path, first, &error)) << error;
  EXPECT_EQ(testutil::ReadFile(path), first);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(harness::WriteTraceFile(path, second, &error)) << error;
  EXPECT_EQ(testutil::ReadFile(path), second);
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"golden.txt 0640"}) << "the mode or a temporary";

  // Through a link: its target is replaced, and the link stays.
  ASSERT_EQ(mkdir((folder + "/real").c_str(), 0755), 0);
  ASSERT_EQ(rename(path.c_str(), (folder + "/real/golden.txt").c_str()), 0);
  ASSERT_EQ(symlink("real/golden.txt", path.c_str()), 0);
  ASSERT_TRUE(harness::WriteTraceFile(path, first, &error)) << error;
  EXPECT_EQ(testutil::ReadFile(folder + "/real/golden.txt"), first);
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"golden.txt link", "real 0755"}));
  EXPECT_EQ(Entries(folder + "/real"), std::vector<std::string>{"golden.txt 0640"});
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(rename((folder + "/real/golden.txt").c_str(), path.c_str()), 0);
  ASSERT_EQ(rmdir((folder + "/real").c_str()), 0);

  // A file size limit the new text does not fit in: the write fails part
  // way, and the file is the old one, whole.
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit small = was;
  small.rlim_cur = first.size() + 100;
  ASSERT_LT(small.rlim_cur, second.size());
  void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = harness::WriteTraceFile(path, second, &error);
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("(File too large); the file that was there stays as it was"), std::string::npos) << error;
  EXPECT_EQ(testutil::ReadFile(path), first);
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"golden.txt 0640"}) << "the mode or a temporary";

  // The longest name a folder takes: no temporary can be made beside it,
  // and a file that can be written is not written in place.
  const std::string longest = folder + "/" + std::string(static_cast<size_t>(pathconf(made, _PC_NAME_MAX)), 'g');
  ASSERT_TRUE(harness::WriteTraceFile(longest, first, &error) == false) << "a new file in place";
  EXPECT_NE(error.find("(File name too long); nothing is written"), std::string::npos) << error;
  std::FILE* f = std::fopen(longest.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), f), first.size());
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_FALSE(harness::WriteTraceFile(longest, second, &error));
  EXPECT_NE(error.find("(File name too long); the file that was there stays as it was"), std::string::npos) << error;
  EXPECT_EQ(testutil::ReadFile(longest), first);
  ASSERT_EQ(unlink(longest.c_str()), 0);

  // No folder to put the file in: nothing is made.
  EXPECT_FALSE(harness::WriteTraceFile(folder + "/none/golden.txt", first, &error));
  EXPECT_NE(error.find("(No such file or directory); nothing is written"), std::string::npos) << error;
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"golden.txt 0640"});
  std::remove(path.c_str());
  rmdir(made);
}

// A report that says each of said, in that order, and none of unsaid;
// nothing at all when said is empty.
void ExpectSaid(const std::string& report, const std::vector<std::string>& said,
                const std::vector<std::string>& unsaid, const char* what) {
  if (said.empty()) {
    EXPECT_EQ(report, "") << what;
  }
  size_t at = 0;
  for (const std::string& s : said) {
    const size_t found = report.find(s, at);
    EXPECT_NE(found, std::string::npos) << what << ": " << s << " in\n" << report;
    if (found != std::string::npos) at = found;
  }
  for (const std::string& s : unsaid) EXPECT_EQ(report.find(s), std::string::npos) << what << ": " << report;
}

// The play's windows of a file (the build's), each with where the game
// stood: scene 10 + its run, stage its window, frame its number in the file.
std::vector<harness::TraceWindow> Played(const GoldenFile& build) {
  std::vector<harness::TraceWindow> played;
  for (size_t i = 0; i < build.windows.size(); ++i) {
    harness::TraceWindow t;
    t.run = build.windows[i].run;
    t.window = build.windows[i].window;
    t.scene = 10 + t.run;
    t.stage = t.window;
    t.frame = static_cast<int>(i);
    played.push_back(t);
  }
  return played;
}

// This build's windows of a run cut to n, or lengthened by copies of its
// last window.
GoldenFile Resized(const GoldenFile& file, int run, int n) {
  GoldenFile out = file;
  out.windows.clear();
  for (const GoldenWindow& w : file.windows) {
    if (w.run == run && w.window >= n) continue;
    out.windows.push_back(w);
    if (w.run != run || (&w + 1 != file.windows.data() + file.windows.size() && (&w + 1)->run == run)) continue;
    for (int extra = w.window + 1; extra < n; ++extra) {
      GoldenWindow more = w;
      more.window = extra;
      out.windows.push_back(more);
    }
  }
  return out;
}

// The check's difference, the runs and parts of the golden file paired by
// name with this build's: each run and part this build adds or lacks is
// named, with the way to write the file afresh, and the runs found in both
// are compared over the parts found in both, the first window that differs
// named with this build's numbers (those of dump), where the game stood
// and both digests, and a run that is only longer or shorter at its end
// named as ending at another step.
TEST(TraceCheck, TheGoldenFileAndThePlayArePairedByTheirRunsAndPartsNames) {
  const std::vector<std::string> names = {"A", "B", "T1", "T2"};
  const GoldenFile build = Named(names, 4);
  const int bullets = PartOf(build, "bullets"), draw = PartOf(build, "draw"), random = PartOf(build, "random");
  auto changed = [](GoldenFile f, int index, int part) {
    f.windows[index].digest[part] ^= 0x00100000u;
    return f;
  };
  std::vector<std::string> lessParts = TableParts();
  lessParts.pop_back();
  std::vector<std::string> moreParts = TableParts();
  moreParts.insert(moreParts.begin() + 1, "wind");
  const struct {
    const char* what;
    GoldenFile golden;
    GoldenFile build;
    std::vector<std::string> said;  // in order
    std::vector<std::string> unsaid;
  } cases[] = {
      {"the same", build, build, {}, {}},
      {"one part of one window", changed(changed(build, 5, bullets), 5, draw), build,
       {"first difference at run 1 (B: what run B plays), window 1 (steps 16-31; scene 11, stage 1, frame 5 at its "
        "end): part bullets differs: golden ",
        ", this build ", " (also: draw)", "\nits fields: build/tools/qz09trace dump 1 1 bullets"},
       {"adds", "lacks", "afresh"}},
      {"the first of two windows", changed(changed(build, 6, draw), 2, random), build,
       {"run 0 (A: what run A plays), window 2 ", "part random differs"}, {"(also"}},
      {"a run this build ends early", build, Resized(build, 1, 2),
       {"run 1 (B: what run B plays) ends at another step: this build's has windows 0 to 1 (its last: window 1 "
        "(steps 16-31; scene 11, stage 1, frame 5 at its end)), the golden file's windows 0 to 3"},
       {"first difference", "adds", "lacks"}},
      {"a run this build goes on with", build, Resized(build, 3, 6),
       {"run 3 (T2: what run T2 plays) ends at another step: this build's has windows 0 to 5",
        "the golden file's windows 0 to 3"},
       {"first difference"}},
      {"a run this build adds", build, Named({"A", "B", "R", "T1", "T2"}, 4),
       {"this build adds run 2 (R: what run R plays), which the golden file lacks\n",
        "when that is meant, write the golden file afresh: cmake --build build --target qz09trace && "
        "build/tools/qz09trace write; the runs and parts found in both are compared by name"},
       {"first difference", "ends at another step", "this build lacks"}},
      {"a run this build lacks", Named({"A", "B", "R", "T1", "T2"}, 4), build,
       {"this build lacks the golden file's run 2 (R: what run R plays)\n", "write the golden file afresh"},
       {"first difference", "adds"}},
      {"a run renumbered that differs", changed(Named({"A", "B", "R", "T1", "T2"}, 4), 3 * 4 + 1, bullets), build,
       {"this build lacks the golden file's run 2 (R", "first difference at run 2 (T1: what run T1 plays), run 3 in "
                                                      "the golden file, window 1 (steps 16-31; scene 12, stage 1, "
                                                      "frame 9 at its end): part bullets differs"},
       {"dump 3"}},
      {"a part this build adds", Named(names, 4, lessParts), build,
       {"this build adds the part " + TableParts().back() + ", which the golden file lacks\n",
        "write the golden file afresh"},
       {"first difference", "run "}},
      {"a part this build lacks", changed(Named(names, 4, moreParts), 9, 1), build,
       {"this build lacks the golden file's part wind\n", "write the golden file afresh"}, {"first difference"}},
  };
  for (const auto& c : cases) {
    const std::string said = harness::TraceDifference(c.golden, c.build, Played(c.build));
    ExpectSaid(said, c.said, c.unsaid, c.what);
  }
}

// Two files compared for review, their runs and parts paired by the names
// the files give: a run or a part added or removed is named so, a run that
// differs is named with its numbers in each file when they differ, its
// first differing window, its parts and how many windows differ by part,
// and the windows each file has when they differ; a run that is only
// numbered otherwise, or parts only in another order, are not named at all;
// a file that cannot be read is refused with the line that is wrong.
TEST(GoldenFile, TwoFilesArePairedByTheirRunsAndPartsNames) {
  const std::vector<std::string> names = {"A", "B", "Q", "T1", "T2"};
  const GoldenFile before = Named(names, 4);
  const std::string beforeText = harness::FormatGoldenTrace(before);
  const int draw = PartOf(before, "draw"), sound = PartOf(before, "sound"), clock = PartOf(before, "clock");
  std::vector<std::string> reordered = TableParts();
  std::reverse(reordered.begin(), reordered.end());
  std::vector<std::string> fewer = TableParts();
  fewer.erase(fewer.begin() + sound);
  std::vector<std::string> more = TableParts();
  more.push_back("wind");
  const struct {
    const char* what;
    std::function<std::string()> after;  // the second file's text
    std::vector<std::string> said;       // in order
    std::vector<std::string> unsaid;
  } cases[] = {
      {"the same file", [&] { return beforeText; }, {}, {}},
      {"the parts in another order", [&] { return harness::FormatGoldenTrace(Named(names, 4, reordered)); }, {}, {}},
      {"one window changed",
       [&] {
         GoldenFile a = before;
         a.windows[6].digest[sound] ^= 1u;
         a.windows[6].digest[draw] ^= 1u;
         return harness::FormatGoldenTrace(a);
       },
       {"run B (1): first differs at window 2 (steps 32-47) in draw sound; 1 of 4 windows differ (draw 1, sound 1)\n",
        "windows that differ, by part, over the runs in both: draw 1, sound 1\n"},
       {"run A", "run Q", "run T1", "added", "removed"}},
      {"a run only longer at its end", [&] { return harness::FormatGoldenTrace(Resized(before, 1, 5)); },
       {"run B (1): 4 windows before, 5 after\n"}, {"first differs", "run A", "run Q", "by part"}},
      {"a run only shorter at its end", [&] { return harness::FormatGoldenTrace(Resized(before, 4, 3)); },
       {"run T2 (4): 4 windows before, 3 after\n"}, {"first differs", "run B", "by part"}},
      {"a run inserted before the tours",
       [] { return harness::FormatGoldenTrace(Named({"A", "B", "Q", "R", "T1", "T2"}, 4)); },
       {"run R (3 after): added, 4 windows\n"},
       {"T1", "T2", "first differs", "removed", "by part"}},
      {"a run removed", [] { return harness::FormatGoldenTrace(Named({"A", "Q", "T1", "T2"}, 4)); },
       {"run B (1 before): removed, 4 windows\n"},
       {"run Q", "T1", "first differs", "added"}},
      {"a tour renumbered that differs",
       [&] {
         GoldenFile a = Named({"A", "B", "Q", "R", "T1", "T2"}, 4);
         a.windows[4 * 5 + 1].digest[clock] ^= 1u;  // T2's second window
         a.windows.pop_back();                      // and its last
         return harness::FormatGoldenTrace(a);
       },
       {"run R (3 after): added", "run T2 (4 before, 5 after): first differs at window 1 (steps 16-31) in clock; "
                                  "1 of 3 windows differ (clock 1); 4 windows before, 3 after\n"},
       {"run T1"}},
      {"a part added", [&] { return harness::FormatGoldenTrace(Named(names, 4, more)); }, {"part wind: added\n"},
       {"run ", "removed", "by part"}},
      {"a part removed", [&] { return harness::FormatGoldenTrace(Named(names, 4, fewer)); }, {"part sound: removed\n"},
       {"run ", "added", "by part"}},
      {"a part removed and a window changed",
       [&] {
         GoldenFile a = Named(names, 4, fewer);
         a.windows[6].digest[PartOf(a, "draw")] ^= 1u;
         return harness::FormatGoldenTrace(a);
       },
       {"part sound: removed\n", "run B (1): first differs at window 2 (steps 32-47) in draw; 1 of 4 windows differ (draw 1)\n",
        "over the runs in both: draw 1\n"},
       {"added", "sound 1"}},
      {"a file written before the files named their parts",
       [&] {
         GoldenFile a = before;
         a.windows[6].digest[draw] ^= 1u;
         return WithoutLines(harness::FormatGoldenTrace(a), "# parts: ");
       },
       {"run B (1): first differs at window 2 (steps 32-47) in draw; 1 of 4 windows differ (draw 1)\n"},
       {"added", "removed"}},
      {"a malformed line",
       [&] { return EditLine(beforeText, LineOf(beforeText, "0 1 random"), "2000000000 0 random 00000000", true); },
       {"line " + std::to_string(LineOf(beforeText, "0 1 random")) +
        ": run 2000000000 window 0 random where run 0 window 1 or run 1 window 0 random comes next"},
       {}},
      {"a file without its runs' names", [&] { return WithoutLines(beforeText, "# run "); },
       {"run 0 has no \"# run 0 (<name>)"}, {}},
  };
  for (const auto& c : cases) {
    const std::string afterText = c.after();
    GoldenFile a, b;
    std::string error, said;
    ASSERT_TRUE(harness::ParseGoldenTrace(beforeText, &a, &error)) << error;
    if (!harness::ParseGoldenTrace(afterText, &b, &error) || !harness::DiffGoldenTraces(a, b, &said, &error))
      said = "refused: " + error;
    ExpectSaid(said, c.said, c.unsaid, c.what);
  }
}

// The build's run table and part table as its file names them: every name
// one the file's lines take, none twice, each run's description one line;
// a run's name is not a number, which dump would take for a run's number.
// The file written from the tables reads back with the same names.
TEST(TraceTable, TheRunsAndPartsAreNamedAsTheirFileTakesThem) {
  GoldenFile file;
  file.parts = TableParts();
  std::set<std::string> parts;
  for (const std::string& p : file.parts) {
    EXPECT_TRUE(harness::IsGoldenName(p)) << "part \"" << p << "\"";
    EXPECT_TRUE(parts.insert(p).second) << "part " << p << " twice";
  }
  std::set<std::string> runs;
  for (const harness::TraceRunInfo& r : harness::TraceRuns()) {
    EXPECT_TRUE(harness::IsGoldenName(r.name)) << "run \"" << r.name << "\"";
    EXPECT_TRUE(runs.insert(r.name).second) << "run " << r.name << " twice";
    EXPECT_NE(r.name.find_first_not_of("0123456789"), std::string::npos) << "run " << r.name << " is a number";
    for (char c : r.what)
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20) << "run " << r.name << ": " << r.what;
    GoldenWindow w;
    w.run = static_cast<int>(file.runs.size());
    file.runs.push_back(harness::GoldenRun{r.name, r.what});
    file.windows.push_back(w);
  }
  GoldenFile read;
  std::string error;
  ASSERT_TRUE(harness::ParseGoldenTrace(harness::FormatGoldenTrace(file), &read, &error)) << error;
  ExpectSameFile(read, file, "the build's tables");
}

}  // namespace
