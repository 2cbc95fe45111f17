// What the golden trace reached: per play run, what its script went
// through (counted step by step by RunCounter, from what the screens show,
// whatever the script pressed: a StepView of each step), and over the tours
// of the front end what their screens did. The goals (goals.h) read these;
// a changed game can make a run end early, and a file written from it would
// check less. Each count of a run has its cases, on both sides of its edge,
// in tests/trace/reach_test.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "harness/trace/runs.h"

class CLaser;

namespace harness {

class RunBot;

// The slow-down's holds by the live bullets' count.
enum SlowBand : uint32_t { SLOW_FROM_128 = 1u << 0, SLOW_FROM_224 = 1u << 1, SLOW_FROM_320 = 1u << 2 };
constexpr uint32_t SLOW_BANDS_ALL = SLOW_FROM_128 | SLOW_FROM_224 | SLOW_FROM_320;
// The records screen's tables shown, by difficulty: Easy to Extra
// (Phantasm's stays hidden while it is locked).
constexpr uint32_t RECORDS_TABLES_SHOWN = 0x1f;
// The spell-card history's pages by shot type (bits 0-5), and of all.
constexpr uint32_t SPELL_PAGES_OF_ALL = 1u << 6;

struct RunReach {
  int steps = 0;
  int playSteps = 0;  // in the game scene
  int shotType = -1, difficulty = -1;
  int lastStage = 0;
  int clears = 0;  // stage clears shown
  int deaths = 0, bombs = 0, focusedBombs = 0, continues = 0;
  int deathBombs = 0;      // bombs started in the window after a hit
  int lateDeathBombs = 0;  // of them: six or more frames after the hit
  int pauses = 0;          // the pause menu opened
  int bordersStarted = 0, bordersBroken = 0, bordersRunOut = 0;
  int bordersBombed = 0;       // of the broken: by the bomb key
  int laserBorderBreaks = 0;   // borders broken with a laser's beam across the player
  int talkBorders = 0;         // borders a conversation ended (up or pending when it ran)
  int talkGaugeFills = 0;      // of them: the gauge filled while the conversation ran
  int dyingBorderSaves = 0;    // the gauge filled while dying, in the bomb window: a border broken, no death
  int dyingBordersPending = 0; // the gauge filled while dying after the window: the border kept for later
  int pendingBorderBombs = 0;  // the bomb key pressed while that border waited
  int skippedTalk = 0, readTalk = 0, waitedTalk = 0;  // steps of dialogue
  int quendlePeak = 0;
  int cardTens = 0;    // steps a card showed ten or more attempts of its shot type in its history
  // The options the game ran with (set on the title's options menu before
  // it): the lives, the slow-down, the music mode.
  int livesOption = -1, slowMode = -1, bgmMode = -1;
  int heldFrames = 0;          // frames the slow-down held back
  uint32_t slowBands = 0;      // SlowBand bits
  int emptyReplayConfirms = 0; // confirm pressed in the title's replay menu with no replay listed
  int giveUpSteps = 0;         // of play after the last stage, hands off until the game is over
  int endScene = 0;            // where play went: the result screen, or the title
  uint64_t textureBytes = 0;   // the most the sprite slots' textures held after a step
  // The result screen.
  uint32_t score = 0;         // of the run (as stored, divided by ten)
  int namePlace = -1;         // of the run's entry in its table; -1 none
  std::string nameEntered;    // the entry's name once typed
  bool aboveEarlier = false;  // the entry went above an earlier run's
  bool panelShown = false;
  bool saveMessage = false;   // the message that the replay cannot be saved
  bool slowMessage = false;   // that message for a slowed run
  int slotsRefused = 0;       // slots that could not take the file
  int slotLists = 0;          // the slot list opened from the prompt
  bool declined = false;      // the prompt answered no or left: nothing saved
  bool overwrote = false;     // a slot's replay was asked to be overwritten
  int savedSlot = -1;         // the slot the replay went into
  // The records screen.
  uint32_t tablesSeen = 0;    // difficulties whose table showed the run's shot type
  int spellPagesSeen = 0;     // history pages shown, each page and shot type once a visit
  uint32_t spellCharacters = 0;  // history shot types shown (SPELL_PAGES_OF_ALL: all)
  bool statsSeen = false;
  bool recordsDone = false;   // left for the title
  int lastScene = 0;          // where the run stopped
  // Files written in the run.
  int scoreWrites = 0, replayWrites = 0, otherWrites = 0;
  // What the score file keeps once the run is over: per card the attempts
  // and captures over all shot types; per card by seven (the six shot
  // types, then all) the captures and the best bonus; the plays, continues
  // and retries per difficulty (6: all) and the plays per shot type.
  std::vector<int> cardAttempts, cardCaptures;
  std::vector<int> shotCaptures;
  std::vector<uint32_t> bestBonus;
  int plays[7] = {}, continuesKept[7] = {}, retries[7] = {}, shotPlays[6] = {};
};

// The title's main menu: the rows but practice (row 2, closed) and the
// extra stage (row 1, locked until a run clears the game without a
// continue).
constexpr uint32_t MAIN_ROWS_OPEN = 0xffu & ~(1u << 1 | 1u << 2);
enum MainPath : uint32_t {
  MAIN_ROUND_UP = 1u << 0,    // up from the first row round to the last
  MAIN_ROUND_DOWN = 1u << 1,  // down from the last round to the first
  MAIN_CANCEL_TO_QUIT = 1u << 2,
};
constexpr uint32_t MAIN_PATHS_ALL = MAIN_ROUND_UP | MAIN_ROUND_DOWN | MAIN_CANCEL_TO_QUIT;
// A new game's choices: back from each.
enum SelectionBack : uint32_t { BACK_FROM_SHOT = 1u << 0, BACK_FROM_CHARACTER = 1u << 1, BACK_FROM_DIFFICULTY = 1u << 2 };
constexpr uint32_t SELECTION_BACKS_ALL = BACK_FROM_SHOT | BACK_FROM_CHARACTER | BACK_FROM_DIFFICULTY;
// A playback's pause menu, which has two rows.
enum PauseMove : uint32_t {
  PAUSE_DOWN = 1u << 0,        // down from the first row to the second
  PAUSE_UP = 1u << 1,          // up from the second to the first
  PAUSE_ROUND_UP = 1u << 2,    // up from the first round to the second
  PAUSE_ROUND_DOWN = 1u << 3,  // down from the second round to the first
};
constexpr uint32_t PAUSE_MOVES_ALL = PAUSE_DOWN | PAUSE_UP | PAUSE_ROUND_UP | PAUSE_ROUND_DOWN;
// How the options restarted the program.
enum RestartBy : uint32_t { RESTART_BY_COLOUR_DEPTH = 1u << 0, RESTART_BY_WINDOW_MODE = 1u << 1 };
// The records screen's paths that the runs' visits leave out.
enum RecordsPath : uint32_t {
  RECORDS_MENU_ROUND_UP = 1u << 0,
  RECORDS_MENU_ROUND_DOWN = 1u << 1,
  RECORDS_MENU_CANCEL_TO_BACK = 1u << 2,
  RECORDS_TABLE_ROUND_LEFT = 1u << 3,   // from the first shot type
  RECORDS_TABLE_ROUND_RIGHT = 1u << 4,  // from the last
  RECORDS_SPELLS_ROUND_LEFT = 1u << 5,  // from the first page
  RECORDS_SPELLS_ROUND_RIGHT = 1u << 6, // from the last
  RECORDS_SPELLS_SHOTS_ROUND_UP = 1u << 7,
  RECORDS_SPELLS_SHOTS_ROUND_DOWN = 1u << 8,
  RECORDS_STATS_RUN_TIME_AGAIN = 1u << 9,  // the run time printed again while shown
  RECORDS_LEFT_FOR_TITLE = 1u << 10,
};
constexpr uint32_t RECORDS_PATHS_ALL = (1u << 11) - 1;

// One tour of the front end.
struct TourEnd {
  std::string name;
  int steps = 0;
  int endResult = -1;  // of the last step: FRAME_GO_ON, FRAME_QUIT or FRAME_RESTART
  int unexpected = 0;  // presses after which a cursor stood elsewhere than the script expects
  std::string firstUnexpected;
};

// What the tours' screens did, over all of them: each field is what the
// program did, whatever the tours' scripts pressed. Rows are bits by row.
struct FrontEndReach {
  uint32_t mainRows = 0, mainPaths = 0;  // MainPath bits
  uint32_t difficultyRows = 0, characterRows = 0, shotRows = 0;
  uint32_t selectionBacks = 0;  // SelectionBack bits
  // The options: rows 0-5 seen with another value than the options opened
  // with; leaves with every row as it was; music modes seen; resets (every
  // value reset by it back to its default, once from a music mode other than
  // wave and once from wave).
  uint32_t optionsChanged = 0, bgmModes = 0;
  int optionsRestored = 0, resetsFromOther = 0, resetsFromWave = 0;
  // The pad's key configuration: rows 0-8 given another button by the pad,
  // assignments that gave another row the old button, auto-focus toggles,
  // the map seen as the defaults, leaves that stored the map shown.
  uint32_t keysAssigned = 0;
  int keySwaps = 0, autoFocusToggles = 0;
  bool keyDefaults = false, keyMapStored = false;
  // The replay menu and the playbacks: replays listed; playbacks started,
  // their speed modes and first stages (bits); game frames compared with the
  // recording of the run that saved the replay, those that differed (the
  // first of them named), those the recording does not have, and the
  // playbacks that went on to the recording's last frame.
  int replaysListed = 0, playbacks = 0;
  uint32_t playbackSpeeds = 0, playbackStages = 0;
  int playbackFrames = 0, playbackMismatches = 0, playbackBeyond = 0, playbacksToEnd = 0;
  std::string firstMismatch;
  int playbackPauses = 0, playbackResumes = 0;  // the pause menu opened in a playback, closed again
  uint32_t playbackPauseMoves = 0;              // PauseMove bits
  uint32_t playbackTalkSpeeds = 0;  // the speed modes of playbacks that went on while a conversation ran
  uint32_t restartsBy = 0;          // RestartBy bits
  uint32_t quitMusic = 0;           // the music modes the main menu's quit was confirmed with
  uint32_t piecesStarted = 0, commentsShown = 0;  // the music room's pieces
  uint32_t recordsPaths = 0;                      // RecordsPath bits
};

// The whole trace's reach: the play runs in order, then the tours.
struct TraceReach {
  std::vector<RunReach> runs;
  std::vector<TourEnd> tours;
  FrontEndReach frontEnd;
};

// A run's reach in one line (what qz09trace and sanitized_play print).
std::string SummarizeRun(const std::string& name, const RunReach& r);

// A run's game state at one frame (stage and frame in key), as a playback
// of its replay must reproduce it.
struct FrameMark {
  uint32_t key;
  uint64_t state;
};
uint32_t FrameKey();

// What one step of a play run shows, as its counts read it: taken from the
// program after the step (Of), or set field by field by a test.
struct StepView {
  uint16_t word = 0;          // the step's input word
  bool borderBombed = false;  // the bot gave the bomb key into the border that is up
  int scene = 0;
  uint64_t textureBytes = 0;  // what the sprite slots' textures hold
  bool emptyReplayMenu = false;  // the title's replay menu open on its list, with no replay listed
  // The game.
  int stage = 0, frame = 0, shotType = 0, difficulty = 0;
  int playerState = 0;
  bool bombing = false, focusedBomb = false;
  int bombWindow = 0;          // frames left to bomb in after a hit
  int border = 0;              // BORDER_NONE, BORDER_ACTIVE or BORDER_PENDING
  bool borderEffect = false;   // the border's effect is there: its breaking ring
  bool laserAcross = false;    // a laser's beam across the player (LaserAcrossPlayer)
  bool stageClear = false;     // the stage clear shown
  bool paused = false, talk = false;
  int quendle = 0, quendleMax = 0;
  bool configured = false;     // the game has its configuration, with:
  int livesOption = 0, slowMode = 0;
  int bgmMode = 0;
  bool frameHeld = false;      // the slow-down held the frame back
  int liveBullets = 0;
  int cardAttempts = -1;       // a card running: its attempts by the run's shot type; -1 none
  bool runRecord = false;      // the run record is there, with:
  int continues = 0;
  uint32_t score = 0;
  // The result and records screens (resultMode -1: none).
  int resultMode = -1, resultState = -1;
  int newEntryPos = -1;
  uint32_t earlierPlaces = 0;  // the places (bits 0-9) of the table shown holding an earlier run's entry
  char entryName[9] = {};      // the new entry's name (eight characters)
  bool slowModeRun = false;
  int chosenSlot = -1;
  int resultFrames = 0, resultCursor = 0, pageCharacter = 0;

  static StepView Of(uint16_t word, const RunBot& bot);
};

// A laser's beam across a player at x, y with a hit box hitHalf wide each
// side, as the laser's own test sees it (in the beam's frame: from its tail
// to its tip, a quarter of its width each side), widened by a few units as
// the beam may have turned since its test.
bool LaserAcrossPlayer(const CLaser& laser, float x, float y, float hitHalf);

// Counts what a play run reaches, after each of its steps.
class RunCounter {
 public:
  explicit RunCounter(const RunScript& run) : m_Run(run) {}
  // After the step given word, with the bot that gave it: what it shows
  // counted, and the game's state marked.
  void Step(uint16_t word, const RunBot& bot);
  // What a step shows, counted.
  void Count(const StepView& v);
  // After the run's last step: where it stopped and what the bot did.
  void End(const RunBot& bot);
  // Once the program has ended: what the score file keeps.
  void Kept();
  RunReach& Reach() { return m_Reach; }
  // Every game frame's state, for a playback of the run's replay.
  std::vector<FrameMark>& Marks() { return m_Marks; }

 private:
  void CountPlay(const StepView& v);
  void CountBorder(const StepView& v);
  void CountScreens(const StepView& v);
  void Mark();

  const RunScript& m_Run;
  RunReach m_Reach;
  std::vector<FrameMark> m_Marks;
  bool m_bPlayed = false;
  bool m_bWasDying = false, m_bWasBombing = false, m_bWasClear = false, m_bWasPaused = false;
  int m_nWasBorder = 0, m_nWasState = 0, m_nWasQuendleMax = 0, m_nHitFrame = 0;
  bool m_bPendingInTalk = false;  // the border went pending while a conversation ran
  int m_nWasResultState = -1, m_nWasPage = -1, m_nWasPageCharacter = -1;
};

}  // namespace harness
