// The golden trace's play runs as data: each run a row of the table in
// runs.cpp, built by name (Run("O").Easy().Shot(1, 1).Stages(3)...), with
// what it is there for written beside it. The bot (bot.h) plays a row; the
// tours of the front end that follow the runs are in tours.h.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace harness {

// How a run meets a stage's dialogue.
enum class TalkPlan : uint8_t {
  Skip,  // the skip key held through it
  Read,  // the shot key pressed every 40 frames: each wait ends early
  Wait,  // no key: every wait runs its full time
};

// One phase of a cycle of play: a word held for some frames; a cycle plays
// from every stage's first frame on and over again.
struct Phase {
  int frames;
  uint16_t word;
};
struct Cycle {
  const char* what;  // in the run's description; empty for the common cycle
  const Phase* phases;
  int count;
};
// Shooting on the move, focused, hands off, and a bomb of each kind.
extern const Cycle kPlayCycle;
// What the common cycle leaves out: every direction focused and not, the
// edges and corners of the field, focus let go and taken again.
extern const Cycle kSweepCycle;
// Up against the top edge without a shot.
extern const Cycle kStillCycle;

// How a run answers the continue menu, which opens on its no.
enum class ContinuePlan : uint8_t {
  No,      // no: the run is over
  Yes,     // one press up, then yes
  Toggle,  // up, down and up again, then yes
};

// A pause of a run: the pause key on a frame of a stage, then the menu's
// keys one press at a time, kPauseKeyFrames apart (a zero ends them; a key
// the menu does not take at that moment is let go all the same).
constexpr int kPausePlans = 3;
constexpr int kPauseKeys = 20;
constexpr int kPauseKeyFrames = 8;
struct PausePlan {
  int stage = 0;  // 0: none
  int frame = 0;
  uint16_t keys[kPauseKeys] = {};
  int holdLast = 0;  // the last key held this many frames (the menu closing meanwhile)
};

// What a run does while its border is up.
enum class BorderPlan : uint8_t {
  Play,   // plays on: a hit breaks it
  Bomb,   // the bomb key ten frames into it: broken, every item drawn in, no bomb spent
  Calm,   // shoots from where it stands, pressed down against the bottom edge, until it runs out
  Laser,  // plays on, but flies into a laser's beam whenever one shows
};

// Answers of the result screen's save dialog besides the slots (bits),
// given before the slots are tried.
enum SaveAnswer : uint8_t {
  SAVE_TOGGLE = 1,      // left and right in the prompt before its answer
  SAVE_CANCEL = 2,      // the prompt (or the message) left with the bomb key: nothing saved
  SAVE_BACK = 4,        // the slot list left once with the bomb key: the prompt again
  SAVE_KEEP = 8,        // the overwrite question answered no, then left with the bomb key,
                        // the slot list again each time, before the yes
  SAVE_NAME_BACK = 16,  // the replay's name left once with the menu key: the slot list again
  SAVE_KEEP_MENU = 32,  // the overwrite question also left once with the menu key (the slot list again)
};

// The title's options a run sets before its game, by the options menu's
// keys (-1: left as every run starts: lives 2, the slow-down off, the
// music off).
struct TitleOptions {
  int lives = -1;
  int slowMode = -1;
  int bgmMode = -1;
};

struct RunScript {
  const char* name = "";
  int difficulty = 0;
  int character = 0;
  int variant = 0;
  int lastStage = 1;  // played up to the start of the next one; then hands off until the game is over
  TalkPlan talk[3] = {TalkPlan::Read, TalkPlan::Read, TalkPlan::Read};  // by stage
  ContinuePlan continues = ContinuePlan::No;  // up to the last stage; past it the continue menu's no ends the run
  bool deathBombs = false;  // the bomb key pressed in the window after a hit
  int deathBombDelay = 0;   // with deathBombs: frames after the hit before the bomb key
  // After play: the name typed on the result screen's grid ('\b' the bomb
  // key: the last character erased; '\x1b' the menu key: the entry ends;
  // '\t' right held for 40 steps, the cursor moving by the key's repeat),
  // and the replay slots tried in order (0-14; -1 none: the prompt answered
  // no), each after the one before could not take the file.
  const char* typed = "";
  int slots[2] = {-1, -1};
  const Cycle* play = &kPlayCycle;
  PausePlan pauses[kPausePlans] = {};
  BorderPlan border = BorderPlan::Play;
  uint8_t save = 0;                   // SaveAnswer bits
  const char* replayTyped = nullptr;  // the replay's own name typed over the entry's (null: as it stands)
  bool chase = false;  // after a boss falls, up to the top for two seconds: its drops taken above the collect line
  TitleOptions options = {};
  bool replayMenu = false;  // the title's replay menu opened before the game, confirm pressed, left
  // After the first stage's clear: the pause menu's retry shortcut this many
  // times, the first from stage 2, the others once the first card of stage 1
  // has shown for a second (each try after a retry skips its conversation
  // and keeps focused under the boss); after the last, the quit shortcut
  // once that card shows again.
  int retries = 0;
};

// A run's row, by name: each call sets one thing the run does.
class Run {
 public:
  explicit Run(const char* name) { m_Script.name = name; }
  Run& Easy();
  Run& Normal();
  Run& Hard();
  Run& Lunatic();
  Run& Shot(int character, int variant);
  Run& Stages(int last);
  Run& Talk(TalkPlan stage1, TalkPlan stage2, TalkPlan stage3);
  Run& Continues(ContinuePlan plan);
  Run& DeathBombs(int delay = 0);
  Run& Plays(const Cycle& cycle);
  // keys: the menu's, in order (at most kPauseKeys).
  Run& Pause(int stage, int frame, std::initializer_list<uint16_t> keys, int holdLast = 0);
  Run& Border(BorderPlan plan);
  Run& Chase();
  Run& Retries(int n);
  // Before play.
  Run& ReplayMenuFirst();
  Run& Lives(int lives);
  Run& SlowDown();
  Run& Music(int bgmMode);
  // After play.
  Run& Name(const char* typed);
  Run& Slot(int slot);
  Run& Slots(int first, int second);
  Run& Save(uint8_t answers);
  Run& ReplayName(const char* typed);

  const RunScript& Script() const { return m_Script; }

 private:
  RunScript m_Script;
  int m_nPauses = 0;
};

// The play runs, in the order they play.
const std::vector<RunScript>& PlayRuns();

// The name a typed script leaves: the eighth character is overwritten by
// any typed after it, and the menu key ends the entry.
std::string TypedName(const char* typed);

// A run's one-line description, as the golden file's comments give it.
std::string DescribeRun(const RunScript& run);

}  // namespace harness
