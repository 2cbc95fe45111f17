// The golden trace's tool (harness/trace/play.h): writes the golden file
// afresh from this build, checks this build against it, compares two
// golden files, or lists the fields behind one window's digests.
//
//   qz09trace write [FILE]                 the digests into FILE
//   qz09trace check [FILE]                 the first window that differs, the goals missed
//   qz09trace diff OLD NEW                 each run's first differing window
//   qz09trace dump RUN WINDOW [PART] [OUT] every field of the window's steps
//
// FILE is tests/trace/golden_trace.txt of the source tree when not given;
// the game plays over the build's sample archive (qz09tr.dat).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness/trace/golden_file.h"
#include "harness/trace/play.h"

namespace {

const char kUsage[] =
    "usage: qz09trace write [FILE]\n"
    "       qz09trace check [FILE]\n"
    "       qz09trace diff OLD NEW\n"
    "       qz09trace dump RUN WINDOW [PART] [OUT]\n"
    "Plays the golden trace of the sample game over the build's sample archive\n"
    "(" QZ09_TRACE_ARCHIVE ").\n"
    "  write  writes the digests to FILE (default " QZ09_TRACE_FILE "),\n"
    "         unless the runs miss a goal of the trace; then tells how the file\n"
    "         written differs from the one it replaced. After a change meant to\n"
    "         change play, drawing or sound, from the source tree:\n"
    "           cmake --build build --target qz09trace && build/tools/qz09trace write\n"
    "         and commit the file with the change, saying why in its message\n"
    "  check  compares this build with FILE: the first window and part that differ,\n"
    "         and every goal of the trace the runs miss\n"
    "  diff   compares two golden files run by run: the first window that differs\n"
    "         in each run and the parts that differ there\n"
    "  dump   lists every field of every part (or of PART: random, run, player,\n"
    "         enemies, bullets, lasers, items, clock, spell, draw, sound, files) at\n"
    "         each step of window WINDOW of run RUN (the numbers check, diff and\n"
    "         the test report), to OUT or standard output; the runs before RUN are\n"
    "         played first (the score file and the replays they leave are what RUN\n"
    "         starts from) and nothing after it; dump with the builds before and\n"
    "         after a change and compare the listings to find the field\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool Play(harness::TracePlay* play, const harness::TraceDump* dump) {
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
  std::vector<harness::TraceWindow> before;
  std::string error;
  const bool hadBefore = harness::ReadGoldenTrace(path, &before, &error);
  std::ofstream out(path, std::ios::binary);
  out << harness::FormatGoldenTrace(play.windows);
  if (!out.flush()) {
    std::fprintf(stderr, "qz09trace: %s cannot be written\n", path);
    return 1;
  }
  const int steps = Steps(play);
  std::printf("%s: %zu windows, %d steps (%.1f minutes of play), every goal reached\n", path, play.windows.size(),
              steps, steps / 3600.0);
  if (hadBefore) {
    const std::string diff = harness::DiffGoldenTraces(before, play.windows);
    std::printf("%s", diff.empty() ? "the same digests as the file it replaced\n" : ("changed from the file it replaced:\n" + diff).c_str());
  }
  return 0;
}

int Check(const char* path) {
  harness::TracePlay play;
  harness::TraceCheck check;
  std::string error;
  if (!harness::CheckGoldenTrace(QZ09_TRACE_ARCHIVE, path, &play, &check, &error)) {
    std::fprintf(stderr, "qz09trace: %s\n", error.c_str());
    return 1;
  }
  if (check.Passed()) {
    std::printf("%s: the same, %zu windows; every goal reached\n", path, play.windows.size());
    return 0;
  }
  std::printf("%s", check.Report().c_str());
  return 1;
}

int Diff(const char* before, const char* after) {
  std::vector<harness::TraceWindow> a, b;
  std::string error;
  if (!harness::ReadGoldenTrace(before, &a, &error) || !harness::ReadGoldenTrace(after, &b, &error)) {
    std::fprintf(stderr, "qz09trace: %s\n", error.c_str());
    return 2;
  }
  const std::string diff = harness::DiffGoldenTraces(a, b);
  if (diff.empty()) {
    std::printf("the same: %zu windows\n", a.size());
    return 0;
  }
  std::printf("%s", diff.c_str());
  std::printf("the fields behind a window's parts: qz09trace dump RUN WINDOW [PART], with the build of each file\n");
  return 1;
}

int Dump(int argc, char** argv) {
  harness::TraceDump dump;
  dump.run = std::atoi(argv[2]);
  dump.window = std::atoi(argv[3]);
  const char* outPath = nullptr;
  for (int i = 4; i < argc; ++i) {
    bool named = false;
    for (int p = 0; p < harness::TRACE_PARTS; ++p) {
      if (std::strcmp(argv[i], harness::kTracePartNames[p]) == 0) {
        dump.part = p;
        named = true;
      }
    }
    if (!named) outPath = argv[i];
  }
  dump.out = outPath != nullptr ? std::fopen(outPath, "w") : stdout;
  if (dump.out == nullptr) {
    std::fprintf(stderr, "qz09trace: %s cannot be written\n", outPath);
    return 1;
  }
  harness::TracePlay play;
  const bool ok = Play(&play, &dump);
  if (dump.out != stdout) std::fclose(dump.out);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "write" && argc <= 3) return Write(argc == 3 ? argv[2] : QZ09_TRACE_FILE);
  if (mode == "check" && argc <= 3) return Check(argc == 3 ? argv[2] : QZ09_TRACE_FILE);
  if (mode == "diff" && argc == 4) return Diff(argv[2], argv[3]);
  if (mode == "dump" && argc >= 4 && argc <= 6) return Dump(argc, argv);
  return Usage();
}
