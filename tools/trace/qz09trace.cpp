// The golden trace's tool (harness/trace/play.h): writes the golden file
// afresh from this build, checks this build against it, compares two
// golden files, or lists the fields behind one window's digests.
//
//   qz09trace write [FILE]                    the digests into FILE
//   qz09trace check [FILE]                    the first window that differs, the goals missed
//   qz09trace diff OLD NEW                    each run's first differing window, by run name
//   qz09trace dump RUN WINDOW [PART] [-o OUT] every field of the window's steps
//
// FILE is tests/trace/golden_trace.txt of the source tree when not given;
// the game plays over the build's sample archive (qz09tr.dat). A command
// whose arguments are refused (a run, window or part that does not exist, a
// file that cannot be read or is malformed, an empty name, an option it does
// not know, a file to write where a folder stands or no folder does) says
// why, all but a window past its run's end before any play, and ends with
// status 2; one whose play fails, finds a difference or cannot write its
// file, with status 1.
// The files written (FILE, OUT) go through a temporary renamed over them.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "harness/trace/check.h"
#include "harness/trace/golden_file.h"
#include "harness/trace/play.h"

namespace {

const char kUsage[] =
    "usage: qz09trace write [FILE]\n"
    "       qz09trace check [FILE]\n"
    "       qz09trace diff OLD NEW\n"
    "       qz09trace dump RUN WINDOW [PART] [-o OUT]\n"
    "Plays the golden trace of the sample game over the build's sample archive\n"
    "(" QZ09_TRACE_ARCHIVE ").\n"
    "  write  writes the digests to FILE (default " QZ09_TRACE_FILE ")\n"
    "         through a temporary file renamed over it, unless the runs miss a\n"
    "         goal of the trace (a write that fails leaves the file as it was);\n"
    "         then tells how the file written differs from the one it replaced,\n"
    "         as diff does. After a change meant to change play,\n"
    "         drawing or sound, from the source tree:\n"
    "           cmake --build build --target qz09trace && build/tools/qz09trace write\n"
    "         and commit the file with the change, saying why in its message\n"
    "  check  compares this build with FILE, pairing the runs and parts by name:\n"
    "         the runs and parts this build adds or lacks, the first window and\n"
    "         part that differ, and every goal of the trace the runs miss\n"
    "  diff   compares two golden files run by run, pairing the runs and parts by\n"
    "         the names the files give: the parts and runs added and removed, and\n"
    "         for each run that differs its first differing window, the parts that\n"
    "         differ there and how many of its windows differ, by part\n"
    "  dump   lists every field of every part (or of PART) at each step of window\n"
    "         WINDOW of run RUN (its number in this build, as check and the test\n"
    "         report it, or its name), to OUT or standard output; the runs before\n"
    "         RUN are played first (the score file and the replays they leave are\n"
    "         what RUN starts from) and nothing after it; dump with the builds\n"
    "         before and after a change and compare the listings to find the field.\n"
    "         The parts: %s\n"
    "Status: 0 done (the same), 1 a difference, a missed goal or a failed play or\n"
    "write, 2 arguments refused.\n";

std::string PartList(const char* between) {
  std::string list;
  for (int p = 0; p < harness::kTracePartCount; ++p) list += std::string(p == 0 ? "" : between) + harness::kTraceParts[p].name;
  return list;
}

int Usage() {
  std::fprintf(stderr, kUsage, PartList(", ").c_str());
  return 2;
}

int Refused(const std::string& why) {
  std::fprintf(stderr, "qz09trace: %s\n", why.c_str());
  return 2;
}

// A file named on the command line: not empty, and not an option.
bool Named(const char* path) { return path[0] != '\0' && path[0] != '-'; }

// Why a path named for the tool to write cannot take a file, told before
// any play: the writer's own answer (WholeFileWriteRefusal), so that what
// stands there (through links), or a folder that is missing, refuses the
// write at once. Empty when the write may be tried; a permission the write
// itself tells, as it does the disk and a limit, since only the write knows
// whether a temporary can be made beside the file.
std::string CannotTakeAFile(const std::string& path) {
  const int refused = WholeFileWriteRefusal(path.c_str());
  if (refused == 0 || refused == EACCES || refused == EPERM || refused == EROFS) return std::string();
  return path + ": cannot be written (" + WriteErrorText(refused) + "); nothing is written";
}

bool Play(harness::TracePlay* play, harness::TraceDump* dump) {
  std::string error;
  if (!harness::PlayGoldenTrace(QZ09_TRACE_ARCHIVE, play, dump, &error)) {
    std::fprintf(stderr, "qz09trace: %s\n", error.c_str());
    return false;
  }
  return true;
}

int Steps(const harness::TracePlay& play) {
  int steps = 0;
  for (const harness::RunReach& r : play.reach.runs) steps += r.steps;
  for (const harness::TourEnd& t : play.reach.tours) steps += t.steps;
  return steps;
}

int Write(const char* path) {
  const std::string cannot = CannotTakeAFile(path);
  if (!cannot.empty()) return Refused(cannot);
  harness::TracePlay play;
  if (!Play(&play, nullptr)) return 1;
  for (size_t r = 0; r < play.reach.runs.size(); ++r)
    std::printf("%s\n", harness::SummarizeRun(harness::TraceRuns()[r].name, play.reach.runs[r]).c_str());
  for (const harness::TourEnd& t : play.reach.tours)
    std::printf("tour %s: %d steps, ends with frame result %d\n", t.name.c_str(), t.steps, t.endResult);
  const harness::TraceCheck goals = harness::CheckGoals(play);
  if (!goals.Passed()) {
    std::fflush(stdout);
    std::fprintf(stderr, "qz09trace: %s is not written: the runs miss goals of the trace\n%s", path,
                 goals.Report().c_str());
    return 1;
  }
  harness::GoldenFile before;
  std::string unread;
  const bool replaced = PathExists(path) != 0;
  const bool hadBefore = harness::ReadGoldenTrace(path, &before, &unread);
  const harness::GoldenFile after = harness::GoldenFileOf(play);
  const std::string text = harness::FormatGoldenTrace(after);
  std::string error;
  if (!harness::WriteTraceFile(path, text, &error)) {
    std::fprintf(stderr, "qz09trace: %s\n", error.c_str());
    return 1;
  }
  const int steps = Steps(play);
  std::printf("%s: %zu windows, %d steps (%.1f minutes of play), every goal reached\n", path, play.windows.size(),
              steps, steps / 3600.0);
  if (!replaced) {
    std::printf("a new file: there was none to compare it with\n");
    return 0;
  }
  if (!hadBefore) {
    std::printf("the file it replaced is not compared: %s\n", unread.c_str());
    return 0;
  }
  std::string diff;
  if (!harness::DiffGoldenTraces(before, after, &diff, &error)) {
    std::printf("the file it replaced is not compared: %s\n", error.c_str());
    return 0;
  }
  std::printf("%s", diff.empty() ? "the same digests as the file it replaced\n"
                                 : ("changed from the file it replaced:\n" + diff).c_str());
  return 0;
}

int Check(const char* path) {
  harness::GoldenFile golden;
  std::string error;
  if (!harness::ReadGoldenTrace(path, &golden, &error)) return Refused(error);
  harness::TracePlay play;
  if (!Play(&play, nullptr)) return 1;
  const harness::TraceCheck check = harness::CheckPlay(golden, play);
  if (check.Passed()) {
    std::printf("%s: the same, %zu windows; every goal reached\n", path, play.windows.size());
    return 0;
  }
  std::printf("%s", check.Report().c_str());
  return 1;
}

int Diff(const char* before, const char* after) {
  harness::GoldenFile a, b;
  std::string error, diff;
  if (!harness::ReadGoldenTrace(before, &a, &error) || !harness::ReadGoldenTrace(after, &b, &error))
    return Refused(error);
  if (!harness::DiffGoldenTraces(a, b, &diff, &error)) return Refused(error);
  if (diff.empty()) {
    std::printf("the same: %zu windows\n", a.windows.size());
    return 0;
  }
  std::printf("%s", diff.c_str());
  std::printf("the fields behind a window's parts: qz09trace dump RUN WINDOW [PART], with the build of each file\n");
  return 1;
}

// A count of digits only.
bool Count(const char* text, int* value) {
  if (*text == 0 || std::strlen(text) > 9) return false;
  for (const char* c = text; *c != 0; ++c)
    if (*c < '0' || *c > '9') return false;
  *value = std::atoi(text);
  return true;
}

int Dump(int argc, char** argv) {
  const std::vector<harness::TraceRunInfo>& runs = harness::TraceRuns();
  harness::TraceDump dump;
  // The run by its number or its name.
  int run = -1;
  if (!Count(argv[2], &run)) {
    for (size_t r = 0; r < runs.size(); ++r)
      if (runs[r].name == argv[2]) run = static_cast<int>(r);
  }
  if (run < 0 || run >= static_cast<int>(runs.size()))
    return Refused(std::string("no run ") + argv[2] + ": this build's runs are 0 to " +
                   std::to_string(runs.size() - 1) + ", " + runs.front().name + " to " + runs.back().name);
  dump.run = run;
  if (!Count(argv[3], &dump.window)) return Refused(std::string("no window ") + argv[3] + ": a window is a number from 0");
  const char* outPath = nullptr;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (i + 1 >= argc || outPath != nullptr) return Usage();
      outPath = argv[++i];
      if (*outPath == '\0') return Refused("-o names no file");
      const std::string cannot = CannotTakeAFile(outPath);
      if (!cannot.empty()) return Refused(cannot);
      continue;
    }
    int part = -1;
    for (int p = 0; p < harness::kTracePartCount; ++p)
      if (std::strcmp(argv[i], harness::kTraceParts[p].name) == 0) part = p;
    if (part < 0) return Refused(std::string("no part ") + argv[i] + ": the parts are " + PartList(", "));
    if (dump.part >= 0) return Usage();
    dump.part = part;
  }
  harness::TracePlay play;
  if (!Play(&play, &dump)) return 1;
  int windows = 0;
  for (const harness::TraceWindow& w : play.windows) windows += w.run == run;
  if (dump.window >= windows)
    return Refused("run " + std::to_string(run) + " (" + runs[run].name + ") has windows 0 to " +
                   std::to_string(windows - 1) + ": no window " + std::to_string(dump.window));
  if (outPath == nullptr) {
    std::fwrite(dump.listing.data(), 1, dump.listing.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::string error;
  if (!harness::WriteTraceFile(outPath, dump.listing, &error)) {
    std::fprintf(stderr, "qz09trace: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) fails with its reason and
  // keeps the old file, as the program's writes do, instead of ending the
  // tool in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  for (int i = 2; i < argc && mode != "dump"; ++i)
    if (!Named(argv[i])) return *argv[i] == '\0' ? Refused("an empty name names no file") : Usage();
  if (mode == "write" && argc <= 3) return Write(argc == 3 ? argv[2] : QZ09_TRACE_FILE);
  if (mode == "check" && argc <= 3) return Check(argc == 3 ? argv[2] : QZ09_TRACE_FILE);
  if (mode == "diff" && argc == 4) return Diff(argv[2], argv[3]);
  if (mode == "dump" && argc >= 4 && argc <= 7) return Dump(argc, argv);
  return Usage();
}
