// Writes the golden trace of the sample game afresh from this build, checks
// this build against it, or lists the fields behind one window's digests.
// It plays the game on the tests' headless harness (tests/harness/), so it
// is built with the tests.
//
//   qz09trace write [FILE]                 the digests into FILE
//   qz09trace check [FILE]                 the first window that differs
//   qz09trace dump RUN WINDOW [PART] [OUT] every field of the window's steps
//
// FILE is tests/trace/golden_trace.txt of the source tree when not given;
// the game plays over the build's sample archive (qz09tr.dat). After a
// change meant to change play or drawing, from the source tree:
//   cmake --build build --target qz09trace && build/tools/qz09trace write
// and commit the file with the change, saying why. To find the field behind
// a difference that check or the test reports, dump that window (and part)
// with the build before the change and with the one after, and compare the
// two listings. The runs share one folder, so a dump plays the runs before
// the one it lists (and stops after it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/golden_trace.h"
#include "tests/harness/harness.h"

namespace {

const char kUsage[] =
    "usage: qz09trace write [FILE]\n"
    "       qz09trace check [FILE]\n"
    "       qz09trace dump RUN WINDOW [PART] [OUT]\n"
    "Plays the golden trace of the sample game over the build's sample archive\n"
    "(" QZ09_TRACE_ARCHIVE ").\n"
    "  write  writes the digests to FILE (default " QZ09_TRACE_FILE ");\n"
    "         after a change meant to change play or drawing, from the source tree:\n"
    "           cmake --build build --target qz09trace && build/tools/qz09trace write\n"
    "         and commit the file with the change, saying why in its message\n"
    "  check  compares this build with FILE: the first window and part that differ\n"
    "  dump   lists every field of every part (or of PART: random, run, player,\n"
    "         enemies, bullets, lasers, items, clock, spell, draw, sound, files) at\n"
    "         each step of window WINDOW of run RUN (the numbers check and the test\n"
    "         report), to OUT or standard output; the runs before RUN are played\n"
    "         first (the score file and the replays they leave are what RUN starts\n"
    "         from) and nothing after it; dump with the builds before and after a\n"
    "         change and compare the listings to find the field\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool Play(std::vector<harness::TraceWindow>* windows, const harness::TraceDump* dump,
          std::vector<harness::TraceCoverage>* coverage) {
  std::string error;
  if (!harness::PlayGoldenTrace(QZ09_TRACE_ARCHIVE, windows, dump, &error, coverage)) {
    std::fprintf(stderr, "qz09trace: %s\n", error.c_str());
    return false;
  }
  return true;
}

// What a tour of the front end reached.
void PrintTour(const std::string& name, const harness::TraceCoverage& c) {
  const harness::TraceTour& t = c.tour;
  std::printf("tour %s: %d steps, ends with frame result %d; %d presses left a cursor elsewhere%s%s\n", name.c_str(),
              c.steps, t.endResult, t.unexpected, t.unexpected > 0 ? ": " : "", t.firstUnexpected.c_str());
  std::printf("       main menu rows 0x%x paths 0x%x; difficulty 0x%x character 0x%x shot 0x%x, back 0x%x\n", t.mainRows,
              t.mainPaths, t.difficultyRows, t.characterRows, t.shotRows, t.selectionBacks);
  std::printf("       options changed 0x%x, %d leaves with all restored, music modes 0x%x, resets %d from another mode "
              "and %d from wave\n",
              t.optionsChanged, t.optionsRestored, t.bgmModes, t.resetsFromOther, t.resetsFromWave);
  std::printf("       keys assigned 0x%x, %d swaps, %d auto-focus toggles, defaults %s, map %s\n", t.keysAssigned,
              t.keySwaps, t.autoFocusToggles, t.keyDefaults ? "shown" : "not shown", t.keyMapStored ? "stored" : "not stored");
  std::printf("       %d replays listed, %d played (speeds 0x%x, first stages 0x%x), %d to their end; %d frames as "
              "recorded, %d differing%s%s, %d past the recording\n",
              t.replaysListed, t.playbacks, t.playbackSpeeds, t.playbackStages, t.playbacksToEnd, t.playbackFrames,
              t.playbackMismatches, t.playbackMismatches > 0 ? ": " : "", t.firstMismatch.c_str(), t.playbackBeyond);
  std::printf("       %d pauses in a playback, %d closed again, their menu's moves 0x%x; conversations met at speeds 0x%x\n",
              t.playbackPauses, t.playbackResumes, t.playbackPauseMoves, t.playbackTalkSpeeds);
  std::printf("       restarts by the options 0x%x, quits with the music modes 0x%x\n", t.restartsBy, t.quitMusic);
  std::printf("       music pieces started 0x%x, comments shown 0x%x; records paths 0x%x\n", t.piecesStarted,
              t.commentsShown, t.recordsPaths);
}

int Write(const char* path) {
  std::vector<harness::TraceWindow> windows;
  std::vector<harness::TraceCoverage> coverage;
  if (!Play(&windows, nullptr, &coverage)) return 1;
  std::ofstream out(path, std::ios::binary);
  out << harness::FormatGoldenTrace(windows);
  if (!out.flush()) {
    std::fprintf(stderr, "qz09trace: %s cannot be written\n", path);
    return 1;
  }
  int steps = 0;
  for (size_t r = 0; r < coverage.size(); ++r) {
    const harness::TraceCoverage& c = coverage[r];
    steps += c.steps;
    if (harness::TraceRuns()[r].tour) {
      PrintTour(harness::TraceRuns()[r].name, c);
      continue;
    }
    std::printf(
        "run %s: %d steps (%d in the game), stage %d reached, %d clears, %d deaths, %d bombs + %d focused, %d continues, "
        "dialogue steps %d skipped %d read %d waited, ends in scene %d\n",
        harness::TraceRuns()[r].name.c_str(), c.steps, c.playSteps, c.lastStage, c.clears, c.deaths, c.bombs, c.focusedBombs,
        c.continues, c.skippedTalk, c.readTalk, c.waitedTalk, c.endScene);
    std::printf("       %d bombs in the window after a hit, %d pauses, %d retries; borders: %d begun, %d broken (%d by the bomb key), %d run out\n",
                c.deathBombs, c.pauses, c.retries[6] - (r > 0 ? coverage[r - 1].retries[6] : 0), c.bordersStarted,
                c.bordersBroken, c.bordersBombed, c.bordersRunOut);
    std::printf("       options: lives %d, slow-down %d, music %d; %d late death bombs; Quendle up to %d; %d frames held "
                "back (bands 0x%x)\n",
                c.livesOption, c.slowMode, c.bgmMode, c.lateDeathBombs, c.quendlePeak, c.heldFrames, c.slowBands);
    std::string captured;
    for (size_t card = 0; card < c.cardCaptures.size(); ++card) {
      const int before = r > 0 && card < coverage[r - 1].cardCaptures.size() ? coverage[r - 1].cardCaptures[card] : 0;
      if (c.cardCaptures[card] > before) captured += " " + std::to_string(card);
    }
    std::printf("       cards captured:%s; replay menu confirmed empty %d times\n", captured.empty() ? " none" : captured.c_str(),
                c.emptyReplayConfirms);
    std::printf("       borders: %d broken by a laser, %d ended by a conversation (%d filled in it), %d filled while dying "
                "(%d in the window, %d after, %d bomb presses then); %d steps of a card with ten attempts\n",
                c.laserBorderBreaks, c.talkBorders, c.talkGaugeFills, c.dyingBorderSaves + c.dyingBordersPending,
                c.dyingBorderSaves, c.dyingBordersPending, c.pendingBorderBombs, c.cardTens);
    std::string save = c.saveMessage ? (c.slowMessage ? "the slow-down message" : "the cannot-save message")
                       : c.declined  ? "not saved"
                                     : "";
    if (c.slotsRefused > 0) save += std::to_string(c.slotsRefused) + " slot(s) refused, ";
    if (c.savedSlot >= 0) save += (c.overwrote ? "saved over slot " : "saved into slot ") + std::to_string(c.savedSlot + 1);
    std::printf("       then: %d steps hands off; score %u (stored), name \"%s\" at place %d%s; panel %s; %s\n",
                c.giveUpSteps, c.score, c.nameEntered.c_str(), c.namePlace,
                c.aboveEarlier ? " above an earlier run's" : "", c.panelShown ? "shown" : "not shown", save.c_str());
    std::printf("       records: tables 0x%x, %d history pages (shot types 0x%x), statistics %s; %d score-file writes, "
                "%d replays written\n",
                c.tablesSeen, c.spellPagesSeen, c.spellCharacters, c.statsSeen ? "shown" : "not shown", c.scoreWrites,
                c.replayWrites);
  }
  std::printf("%s: %zu windows, %d steps (%.1f minutes of play)\n", path, windows.size(), steps, steps / 3600.0);
  return 0;
}

int Check(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<harness::TraceWindow> expected, actual;
  std::string error;
  if (!in || !harness::ParseGoldenTrace(text.str(), &expected, &error)) {
    std::fprintf(stderr, "qz09trace: %s: %s\n", path, in ? error.c_str() : "cannot be read");
    return 1;
  }
  if (!Play(&actual, nullptr, nullptr)) return 1;
  const std::string difference = harness::FirstTraceDifference(expected, actual);
  if (difference.empty()) {
    std::printf("%s: the same, %zu windows\n", path, actual.size());
    return 0;
  }
  std::printf("%s\n", difference.c_str());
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
  std::vector<harness::TraceWindow> windows;
  const bool ok = Play(&windows, &dump, nullptr);
  if (dump.out != stdout) std::fclose(dump.out);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "write" && argc <= 3) return Write(argc == 3 ? argv[2] : QZ09_TRACE_FILE);
  if (mode == "check" && argc <= 3) return Check(argc == 3 ? argv[2] : QZ09_TRACE_FILE);
  if (mode == "dump" && argc >= 4 && argc <= 6) return Dump(argc, argv);
  return Usage();
}
