// The golden trace: the sample game played from the title through its three
// stages by a fixed input script (tests/harness/golden_trace.cpp: the runs
// and their phases), on the headless harness with the program's own title,
// result screen, records screen and score-file services, the game speed and
// frame skip as the program's defaults. Every run goes on past its play as
// a player's does: the name typed on the result screen, the result panel,
// the replay saved into a slot (or the message that it cannot be), then
// from the title the records screen's tables, spell-card history and play
// statistics, and back to the title. The runs play one after another in one
// folder, so the score file and the replays they leave are what links them;
// the random generator starts afresh with each run. After them four tours
// of the front end (the menus, the replays played back, and the program's
// restarts and quits) play no game of their own (golden_trace.cpp tells what
// they go through).
//
// Every kTraceWindow steps the parts of what play makes observable are
// folded into one digest each; the expected digests are checked in as
// tests/trace/golden_trace.txt, written by tools/trace/qz09trace.cpp, and
// tests/trace/golden_trace_test.cpp compares.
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
  TRACE_CLOCK,       // scene, stage, the stage's clocks, the title's menu, the records and result screen
  TRACE_SPELL,       // the spell-card state
  TRACE_DRAW,        // every draw call, clear, picture copy and printed text of the window's frames
  TRACE_SOUND,       // every sound effect and music request of the window's frames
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

struct TraceRunInfo {
  std::string name;   // "A" ...
  std::string what;   // difficulty, character and shot type, what it plays, the name and slots
  std::string typed;  // the name it enters on the result screen
  bool tour = false;  // a tour of the front end's menus after the runs, no play of its own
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

// What a tour of the front end (the runs after the play runs) reached, as
// the screens showed it: each field is what the program did, whatever the
// tour's script pressed.
struct TraceTour {
  int endResult = -1;   // of the last step: FRAME_GO_ON, FRAME_QUIT or FRAME_RESTART
  int unexpected = 0;   // presses after which a cursor stood elsewhere than the script expects
  std::string firstUnexpected;
  // The title's main menu: rows the cursor stood on; bit 0 round from the
  // first row up to the last, bit 1 round from the last down to the first,
  // bit 2 the cancel key to quit's row.
  int mainRows = 0, mainPaths = 0;
  // Difficulty, character and shot type: rows the cursor stood on; bit 0
  // back from the shot type, 1 from the character, 2 from the difficulty.
  int difficultyRows = 0, characterRows = 0, shotRows = 0, selectionBacks = 0;
  // The options: rows 0-5 seen with another value than the options opened
  // with; leaves with every row as it was; music modes seen; resets (every
  // value reset by it back to its default, once from a music mode other than
  // wave and once from wave).
  int optionsChanged = 0, optionsRestored = 0, bgmModes = 0, resetsFromOther = 0, resetsFromWave = 0;
  // The pad's key configuration: rows 0-8 given another button by the pad,
  // assignments that gave another row the old button, auto-focus toggles,
  // the map seen as the defaults, leaves that stored the map shown.
  int keysAssigned = 0, keySwaps = 0, autoFocusToggles = 0;
  bool keyDefaults = false, keyMapStored = false;
  // The replay menu and the playbacks: replays listed; playbacks started,
  // their speed modes and first stages (bits); game frames compared with the
  // recording of the run that saved the replay, those that differed (the
  // first of them named), those the recording does not have, and the
  // playbacks that went on to the recording's last frame.
  int replaysListed = 0, playbacks = 0, playbackSpeeds = 0, playbackStages = 0;
  int playbackFrames = 0, playbackMismatches = 0, playbackBeyond = 0, playbacksToEnd = 0;
  std::string firstMismatch;
  int playbackPauses = 0, playbackResumes = 0;  // the pause menu opened in a playback, closed again
  // A playback's pause menu, which has two rows: bit 0 down from the first
  // to the second, 1 up from the second to the first, 2 up from the first
  // round to the second, 3 down from the second round to the first.
  int playbackPauseMoves = 0;
  // The speed modes (bits) of playbacks that went on while a conversation ran.
  int playbackTalkSpeeds = 0;
  // How the options restarted the program: bit 0 with the colour depth
  // changed, bit 1 with the window mode alone. The music modes (bits) the
  // main menu's quit was confirmed with.
  int restartsBy = 0, quitMusic = 0;
  // The music room: pieces started, pieces whose comment lines were printed.
  int piecesStarted = 0, commentsShown = 0;
  // The records screen: bit 0 the menu round up from its first row, 1 round
  // down from its last, 2 the cancel key to the back row, 3 a table round
  // left from the first shot type, 4 round right from the last, 5 the
  // spell-card history round left from its first page, 6 round right from
  // its last, 7 its shot types round up, 8 round down, 9 the statistics'
  // run time printed again while shown, 10 left for the title.
  int recordsPaths = 0;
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
  int deathBombs = 0;  // bombs started in the window after a hit
  int pauses = 0;      // the pause menu opened
  int bordersStarted = 0, bordersBroken = 0, bordersRunOut = 0;
  int bordersBombed = 0;  // of the broken: by the bomb key
  int skippedTalk = 0, readTalk = 0, waitedTalk = 0;  // steps of dialogue
  // The options the game ran with (set on the title's options menu before
  // it): the lives, the slow-down, the music mode.
  int livesOption = -1, slowMode = -1, bgmMode = -1;
  int lateDeathBombs = 0;     // of the death bombs: six or more frames after the hit
  int laserBorderBreaks = 0;  // borders broken with a laser's beam across the player
  int talkBorders = 0;        // borders a conversation ended (up or pending when it ran)
  int talkGaugeFills = 0;     // of them: the gauge filled while the conversation ran
  int dyingBorderSaves = 0;   // the gauge filled while dying, in the bomb window: a border broken, no death
  int dyingBordersPending = 0;  // the gauge filled while dying after the window: the border kept for later
  int pendingBorderBombs = 0;   // the bomb key pressed while that border waited
  int quendlePeak = 0;
  int cardTens = 0;           // steps a card showed ten or more attempts of its shot type in its history
  int heldFrames = 0;         // frames the slow-down held back
  int slowBands = 0;          // held by live bullets: bit 0 from 128, 1 from 224, 2 from 320
  bool slowMessage = false;   // the save prompt's message that a slowed run is not saved
  int emptyReplayConfirms = 0;  // confirm pressed in the title's replay menu with no replay listed
  int giveUpSteps = 0;  // of play after the last stage, hands off until the game is over
  int endScene = 0;     // where play went: the result screen, or the title
  uint64_t textureBytes = 0;  // the most the sprite slots' textures held after a step
  // The result screen.
  uint32_t score = 0;        // of the run (as stored, divided by ten)
  int namePlace = -1;        // of the run's entry in its table; -1 none
  std::string nameEntered;   // the entry's name once typed
  bool aboveEarlier = false; // the entry went above an earlier run's
  bool panelShown = false;
  bool saveMessage = false;  // the message that the replay cannot be saved
  int slotsRefused = 0;      // slots that could not take the file
  int slotLists = 0;         // the slot list opened from the prompt
  bool declined = false;     // the prompt answered no or left: nothing saved
  bool overwrote = false;    // a slot's replay was asked to be overwritten
  int savedSlot = -1;        // the slot the replay went into
  // The records screen.
  int tablesSeen = 0;        // difficulties whose table showed the run's shot type
  int spellPagesSeen = 0;    // history pages shown, each page and shot type once a visit
  int spellCharacters = 0;   // history shot types shown (bit 6: all)
  bool statsSeen = false;
  bool recordsDone = false;  // left for the title
  int lastScene = 0;         // where the run stopped
  // Files written in the run.
  int scoreWrites = 0, replayWrites = 0, otherWrites = 0;
  // What the score file keeps once the run is over: per card the attempts
  // and captures over all shot types, the plays and continues per
  // difficulty (6: all) and the plays per shot type.
  std::vector<int> cardAttempts, cardCaptures;
  // Per card (by seven: the six shot types, then all) the captures and the
  // best bonus.
  std::vector<int> shotCaptures;
  std::vector<uint32_t> bestBonus;
  int plays[7] = {}, continuesKept[7] = {}, retries[7] = {}, shotPlays[6] = {};
  // A tour's (TraceRunInfo::tour).
  TraceTour tour;
};

// Plays every run, one after another in one fresh folder (removed at the
// end) over the archive at path; a dump stops after its run. False, with
// why, when a run could not start.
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
