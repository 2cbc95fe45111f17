#include "tests/harness/golden_trace.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "app/supervisor_services.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "core/byte_reader.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "frontend/music_room.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/replay_file.h"
#include "game/replay_manager.h"
#include "game/run_record.h"
#include "game/score_file.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/input/input.h"
#include "platform/system/text_codec.h"
#include "player/player.h"
#include "stage/stage_bg.h"
#include "tests/harness/draw_digest.h"
#include "tests/harness/harness.h"

namespace harness {

const char* const kTracePartNames[TRACE_PARTS] = {"random", "run",   "player", "enemies", "bullets", "lasers",
                                                  "items",  "clock", "spell",  "draw",    "sound",   "files"};

const char kGoldenTraceCommand[] = "cmake --build build --target qz09trace && build/tools/qz09trace write";

namespace {

// ---- The input script ------------------------------------------------------------

// How a run meets a stage's dialogue.
enum class Talk : uint8_t {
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
  const Phase* phases;
  int count;
};

// How a run answers the continue menu, which opens on its no.
enum class Continue : uint8_t {
  No,      // no: the run is over
  Yes,     // one press up, then yes
  Toggle,  // up, down and up again, then yes
};

// A pause of a run: the pause key on a frame of a stage, then the menu's
// keys one press at a time, kPauseKeyFrames apart (a zero ends them; a key
// the menu does not take at that moment is let go all the same).
struct PausePlan {
  int stage;  // 0: none
  int frame;
  uint16_t keys[20];
  int holdLast = 0;  // the last key held this many frames (the menu closing meanwhile)
};
constexpr int kPausePlans = 3;
constexpr int kPauseKeyFrames = 8;

// What a run does while its border is up.
enum class Border : uint8_t {
  Play,   // plays on: a hit breaks it
  Bomb,   // the bomb key ten frames into it: broken, every item drawn in, no bomb spent
  Calm,   // shoots from where it stands, pressed down against the bottom edge, until it runs out
  Laser,  // plays on, but flies into a laser's beam whenever one shows
};

// Answers of the result screen's save dialog besides the slots (bits),
// given before the slots are tried.
enum : uint8_t {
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
  const char* name;
  int difficulty;
  int character;
  int variant;
  int lastStage;       // played up to the start of the next one; then hands off until the game is over
  Talk talk[3];        // by stage
  Continue continues;  // up to the last stage; past it, or with No, the continue menu's no ends the run
  bool deathBombs;     // the bomb key pressed in the window after a hit
  // After play: the name typed on the result screen's grid ('\b' the bomb
  // key: the last character erased; '\x1b' the menu key: the entry ends;
  // '\t' right held for 40 steps, the cursor moving by the key's repeat),
  // and the replay slots tried in order (0-14; -1 none: the prompt answered
  // no), each after the one before could not take the file.
  const char* typed;
  int slots[2];
  const Cycle* play = nullptr;  // kPlay when none
  PausePlan pauses[kPausePlans] = {};
  Border border = Border::Play;
  uint8_t save = 0;  // SAVE_*
  const char* replayTyped = nullptr;  // the replay's own name typed over the entry's (null: as it stands)
  bool chase = false;  // after a boss falls, up to the top for two seconds: its drops taken above the collect line
  TitleOptions options = {};
  bool replayMenu = false;  // the title's replay menu opened before the game, confirm pressed, left
  int deathBombDelay = 0;   // with deathBombs: frames after the hit before the bomb key
  // After the first stage's clear: the pause menu's retry shortcut this many
  // times, the first from stage 2, the others once the first card of stage 1
  // has shown for a second (each try after a retry skips its conversation
  // and keeps focused under the boss); after the last, the quit shortcut
  // once that card shows again.
  int retries = 0;
};

// One cycle of play: shooting on the move, focused, hands off (enemies live
// on and their bullets come), and a bomb of each kind.
const Phase kPlay[] = {
    {120, INPUT_SHOT},
    {40, INPUT_SHOT | INPUT_LEFT},
    {80, INPUT_SHOT | INPUT_RIGHT},
    {40, INPUT_SHOT | INPUT_LEFT},
    {30, INPUT_SHOT | INPUT_UP | INPUT_LEFT},
    {30, INPUT_SHOT | INPUT_DOWN | INPUT_RIGHT},
    {90, INPUT_SHOT | INPUT_FOCUS},
    {25, INPUT_SHOT | INPUT_FOCUS | INPUT_LEFT},
    {50, INPUT_SHOT | INPUT_FOCUS | INPUT_RIGHT},
    {25, INPUT_SHOT | INPUT_FOCUS | INPUT_LEFT},
    {60, 0},
    {2, INPUT_BOMB},
    {200, INPUT_SHOT | INPUT_FOCUS},
    {30, INPUT_SHOT | INPUT_UP},
    {30, INPUT_SHOT | INPUT_DOWN},
    {120, INPUT_SHOT | INPUT_RIGHT},
    {60, INPUT_SHOT | INPUT_FOCUS | INPUT_LEFT},
    {2, INPUT_BOMB | INPUT_FOCUS},
    {180, INPUT_SHOT},
};
const Cycle kPlayCycle = {kPlay, static_cast<int>(sizeof kPlay / sizeof kPlay[0])};

// What the common cycle leaves out: the diagonals up-right and down-left,
// every direction focused, the focused bomb early (the bomb takes the focus
// of the frame before), focus let go and taken again within the options'
// change, the top edge (above the collect line, where at full power every
// item flies in), the field's four corners (the bottom-left one under the
// gauge's label) and an unfocused bomb.
const Phase kSweep[] = {
    {60, INPUT_SHOT},
    {30, INPUT_SHOT | INPUT_UP | INPUT_RIGHT},
    {30, INPUT_SHOT | INPUT_DOWN | INPUT_LEFT},
    {10, INPUT_SHOT | INPUT_FOCUS},
    {2, INPUT_BOMB | INPUT_FOCUS},
    {150, INPUT_SHOT | INPUT_FOCUS},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_UP},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_DOWN},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_UP | INPUT_LEFT},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_DOWN | INPUT_RIGHT},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_UP | INPUT_RIGHT},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_DOWN | INPUT_LEFT},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_LEFT},
    {20, INPUT_SHOT | INPUT_FOCUS | INPUT_RIGHT},
    {20, INPUT_SHOT},
    {4, INPUT_SHOT | INPUT_FOCUS},
    {2, INPUT_SHOT},
    {4, INPUT_SHOT | INPUT_FOCUS},
    {3, INPUT_SHOT},
    {100, INPUT_SHOT | INPUT_UP},
    {110, INPUT_SHOT | INPUT_LEFT},
    {150, INPUT_SHOT | INPUT_RIGHT},
    {40, INPUT_SHOT | INPUT_FOCUS | INPUT_UP},
    {120, INPUT_SHOT | INPUT_DOWN},
    {60, INPUT_SHOT | INPUT_DOWN | INPUT_LEFT},
    {100, INPUT_SHOT | INPUT_LEFT},
    {30, INPUT_SHOT | INPUT_UP | INPUT_RIGHT},
    {2, INPUT_BOMB},
    {200, INPUT_SHOT},
};
const Cycle kSweepCycle = {kSweep, static_cast<int>(sizeof kSweep / sizeof kSweep[0])};

// Up against the top edge, where the enemies come in, without a shot.
const Phase kStill[] = {{60, INPUT_UP}};
const Cycle kStillCycle = {kStill, 1};

// Every character and shot type across the runs, each of them through all
// three stages in one run or more (A, B, E, H, I, K with continues, O
// without); the others play stage 1 until it is cleared or the game is
// over, and then let
// go of the keys until the game is over (the result screen comes only with
// the end of the game). All play in one folder, one after another: the
// score file and the replays are what links them.
//
// After play: G plays F's table again and goes above F's entry there. C,
// D, F and G use no continue and meet the save prompt: C answers no after
// trying both answers; D leaves the slot list for the prompt once, its
// first slot cannot take the file (a folder stands where it would go), it
// leaves the replay's name once with the menu key and takes the last slot
// (the cursor going round); F asks for D's slot, keeps it once at the
// overwrite question and then overwrites it; G leaves the prompt with the
// bomb key. The others meet the message that a run with a continue is not
// saved (K leaves it with the bomb key). C's score stays below its table's
// tenth place: it enters no name.
// H's name walks the grid's edges (both ways round each, the cell that
// cannot be reached, a space, a ninth character over the eighth) and I's
// ends with the menu key.
//
// In play: I and J sweep every direction, focused and not, the edges and
// corners of the field (above the collect line among them), focus let go
// and taken again within the options' change, and bomb focused early. A
// bombs into its border, I waits its border out; E and K fly up after each
// boss to take its drops above the collect line. H answers the continue menu
// both ways before its yes. I looks at the pause menu in stage 2 and
// resumes with Enter; J closes it with the pause key, walks every way of
// it, retries from it and then leaves for the title by its question, the
// shortcuts pressed too late to count; M presses the retry shortcut and
// leaves by Q before the retry takes place. L keeps to the top edge
// without a shot and continues until no continue is left: the game over
// after the fifth goes straight to the result.
//
// Before play: A opens the replay menu and confirms with no replay listed;
// M, O, P and Q set options on the title's options menu. M plays with the
// music in MIDI. O plays the three stages on Easy with the lives option at
// 4 and no continue, flies into a laser's beam with its border up, and
// saves its replay. P plays stage 1 on Hard with the lives option at 3, the
// slow-down on and the music in wave: its pause menu closes with the pause
// key still held, its death bombs come eight frames after the hit, and its
// result skips the name and says that a slowed run is not saved. Q plays
// O's stage 1 again (with the same lives option: the rank rises by the
// lives) and captures O's card for the same bonus, then retries until the
// first card's history counts ten attempts of its shot type, and quits.
// F also leaves the overwrite question once with the pause key.
//
// The border gauge: B's conversations bring it to a border broken among
// many bullets, whose border items lift the Quendle above 50,000, and to a
// boss phase that falls among more than 300 bullets; H's gauge fills while
// a conversation runs; K's fills while it is dying in the bomb window (the
// border breaks, the death does not count), E's after the window, while its
// bomb key, pressed too late to save it, meets the waiting border. L dies
// as a conversation starts.
const RunScript kRuns[] = {
    {"A", DIFFICULTY_NORMAL, 0, 0, 3, {Talk::Skip, Talk::Read, Talk::Wait}, Continue::Yes, false, "ALPHA", {-1, -1},
     nullptr, {}, Border::Bomb, 0, nullptr, false, {}, true},
    {"B", DIFFICULTY_HARD, 1, 1, 3, {Talk::Skip, Talk::Read, Talk::Skip}, Continue::Yes, true, "Bravo_2", {-1, -1}},
    {"C", DIFFICULTY_LUNATIC, 2, 0, 1, {Talk::Wait, Talk::Wait, Talk::Wait}, Continue::No, false, "Cy", {-1, -1},
     nullptr, {}, Border::Play, SAVE_TOGGLE},
    {"D", DIFFICULTY_EASY, 0, 1, 1, {Talk::Read, Talk::Read, Talk::Read}, Continue::No, true, "Delx\bta#4", {1, 14},
     nullptr, {}, Border::Play, SAVE_BACK | SAVE_NAME_BACK},
    {"E", DIFFICULTY_NORMAL, 1, 0, 3, {Talk::Wait, Talk::Read, Talk::Skip}, Continue::Yes, true, "echo", {-1, -1},
     nullptr, {}, Border::Play, 0, nullptr, true, {}, false, 20},
    {"F", DIFFICULTY_HARD, 2, 1, 1, {Talk::Read, Talk::Read, Talk::Read}, Continue::No, false, "Foxtrot!", {14, -1},
     nullptr, {}, Border::Play, SAVE_KEEP | SAVE_KEEP_MENU, "F2"},
    {"G", DIFFICULTY_HARD, 2, 1, 1, {Talk::Read, Talk::Read, Talk::Read}, Continue::No, true, "Golf-7", {-1, -1},
     nullptr, {}, Border::Play, SAVE_CANCEL},
    {"H", DIFFICULTY_EASY, 2, 0, 3, {Talk::Read, Talk::Skip, Talk::Wait}, Continue::Toggle, false, "\bHPAN'^ x\ty",
     {-1, -1}},
    {"I", DIFFICULTY_EASY, 2, 1, 3, {Talk::Read, Talk::Skip, Talk::Read}, Continue::Yes, true, "Ind\x1bia", {-1, -1},
     &kSweepCycle, {{2, 400, {INPUT_DOWN, INPUT_UP, INPUT_ENTER}}}, Border::Calm},
    {"J", DIFFICULTY_NORMAL, 1, 1, 1, {Talk::Skip, Talk::Skip, Talk::Skip}, Continue::No, false, "", {-1, -1},
     &kSweepCycle,
     {{1, 200, {INPUT_MENU, INPUT_MENU}},
      {1, 500, {INPUT_UP, INPUT_UP, INPUT_UP, INPUT_DOWN, INPUT_DOWN, INPUT_DOWN, INPUT_DOWN, INPUT_SHOT, INPUT_SHOT,
                INPUT_DOWN, INPUT_SHOT, INPUT_UP, INPUT_DOWN, INPUT_SHOT, INPUT_SHOT, INPUT_UP, INPUT_SHOT}},
      {1, 200, {INPUT_DOWN, INPUT_ENTER, INPUT_UP, INPUT_SHOT, INPUT_QUIT, INPUT_RETRY}}}},
    {"K", DIFFICULTY_NORMAL, 0, 1, 3, {Talk::Wait, Talk::Skip, Talk::Read}, Continue::Yes, true, "Kilo", {-1, -1},
     nullptr, {}, Border::Play, SAVE_CANCEL, nullptr, true},
    {"L", DIFFICULTY_LUNATIC, 0, 0, 3, {Talk::Skip, Talk::Read, Talk::Skip}, Continue::Yes, false, "Lima", {-1, -1},
     &kStillCycle},
    {"M", DIFFICULTY_EASY, 1, 1, 1, {Talk::Skip, Talk::Skip, Talk::Skip}, Continue::No, false, "", {-1, -1},
     nullptr, {{1, 120, {INPUT_RETRY, INPUT_QUIT}}}, Border::Play, 0, nullptr, false, {-1, -1, BGM_MODE_MIDI}},
    {"N", DIFFICULTY_EASY, 1, 0, 1, {Talk::Read, Talk::Read, Talk::Read}, Continue::No, true, "Nov", {2, -1}},
    {"O", DIFFICULTY_EASY, 1, 1, 3, {Talk::Read, Talk::Read, Talk::Skip}, Continue::No, true, "Oscar", {4, -1},
     nullptr, {}, Border::Laser, 0, nullptr, true, {4, -1, -1}},
    {"P", DIFFICULTY_HARD, 2, 1, 1, {Talk::Read, Talk::Read, Talk::Read}, Continue::No, true, "", {-1, -1},
     nullptr, {{1, 300, {INPUT_MENU}, 40}}, Border::Play, 0, nullptr, false, {3, 1, BGM_MODE_WAVE}, false, 8},
    {"Q", DIFFICULTY_EASY, 1, 1, 1, {Talk::Read, Talk::Read, Talk::Skip}, Continue::No, true, "", {-1, -1},
     nullptr, {}, Border::Play, 0, nullptr, true, {4, -1, -1}, false, 0, 8},
};
constexpr int kRunCount = static_cast<int>(sizeof kRuns / sizeof kRuns[0]);

// Where a folder stands in the runs' folder before the first run: the
// replay file of this slot cannot be written there.
constexpr int kBlockedSlot = 1;

// Where the result screen saves a slot's replay (slot 0-14).
std::string SlotPath(int slot) {
  char path[32];
  std::snprintf(path, sizeof path, "./replay/qz9_%.2d.rpy", slot + 1);
  return path;
}

// Far beyond any run: a game that never ends stops here.
constexpr int kStepLimit = 60000;

uint16_t PlayWord(const Cycle& c, int frame) {
  int total = 0;
  for (int i = 0; i < c.count; ++i) total += c.phases[i].frames;
  int t = frame % total;
  for (int i = 0; i < c.count; ++i) {
    if (t < c.phases[i].frames) return c.phases[i].word;
    t -= c.phases[i].frames;
  }
  return 0;
}

// The way from one cursor position to another over n positions in a ring:
// the key towards it the shorter way round (back on a tie past the middle).
uint16_t Towards(int from, int to, int n, uint16_t back, uint16_t forward) {
  if (from == to) return 0;
  return (to - from + n) % n <= n / 2 ? forward : back;
}

// The name grid's cell of a character (the space: the grid's space cell).
int GridCell(char c) {
  if (c == ' ') return NAME_GRID_SPACE;
  for (int cell = 0; cell < NAME_GRID_SPACE; ++cell)
    if (kNameGrid[cell] == c) return cell;
  return NAME_GRID_END;
}

// The key that moves the grid cursor towards cell: along the row first,
// then over the rows, as a player would walk it. In the last row the
// cursor passes over the cell that cannot be reached, so a cell of its
// column is walked to over the rows first.
uint16_t GridKey(int cursor, int cell) {
  const int rows = NAME_GRID_CELLS / 16;
  const bool overRows = cursor / 16 == rows - 1 && cell % 16 == (NAME_GRID_SPACE - 1) % 16;
  if (cursor % 16 != cell % 16 && !overRows) return Towards(cursor % 16, cell % 16, 16, INPUT_LEFT, INPUT_RIGHT);
  if (cursor / 16 != cell / 16) return Towards(cursor / 16, cell / 16, rows, INPUT_UP, INPUT_DOWN);
  return Towards(cursor % 16, cell % 16, 16, INPUT_LEFT, INPUT_RIGHT);
}

// The name a typed script leaves: the eighth character is overwritten by
// any typed after it, and the menu key ends the entry.
std::string TypedName(const char* typed) {
  std::string name;
  for (const char* p = typed; *p != '\0' && *p != '\x1b'; ++p) {
    if (*p == '\b') {
      if (!name.empty()) name.pop_back();
    } else if (*p == '\t') {
      continue;
    } else if (name.size() < NAME_LENGTH) {
      name += *p;
    } else {
      name.back() = *p;
    }
  }
  return name;
}

// A run's game state at one frame (stage and frame in key), as a playback
// of its replay must reproduce it: PlayState() after each step.
struct FrameMark {
  uint32_t key;
  uint64_t state;
};
uint32_t FrameKey() { return static_cast<uint32_t>(g_GameManager.m_nStage) << 16 | (g_GameManager.m_nFrame & 0xffff); }
uint64_t PlayState();

// A laser's beam across the player's hit box, as the laser's own test
// sees it (in the beam's frame: from its tail to its tip, a quarter of its
// width each side), widened by a few units as the beam may have turned
// since its test.
bool LaserAcrossPlayer() {
  const platform::Vector3& p = g_Player.m_vPos;
  const float margin = g_Player.m_vHitHalf.x + 4.0f;
  for (const CLaser& l : g_BulletManager.m_aLasers) {
    if (!l.m_bInUse) continue;
    const float dx = p.x - l.m_vOrigin.x, dy = p.y - l.m_vOrigin.y;
    const float c = std::cos(l.m_fAngle), s = std::sin(l.m_fAngle);
    const float along = c * dx + s * dy, across = c * dy - s * dx;
    if (along >= l.m_fTail - margin && along <= l.m_fTip + margin && std::fabs(across) <= l.m_fWidth / 4.0f + margin)
      return true;
  }
  return false;
}

// The tour of the front end after the runs (below), which a driver hands
// its steps to.
class Tour;
uint16_t TourNext(Tour* tour);
void TourCount(Tour* tour);
bool TourOver(const Tour* tour);

// The script's state between steps: the menus are answered one press at a
// time, each followed by a step without a key.
struct Driver {
  const RunScript* run = nullptr;
  uint16_t last = 0;
  uint16_t held = 0;           // a key held through the next holdSteps steps
  int holdSteps = 0;
  int continueFrames = 0;
  int talkFrames = 0;
  int pausesDone = 0;          // of run->pauses, opened
  int pauseFrames = 0, pauseKey = 0;
  int borderFrames = 0;
  bool borderBombed = false;  // the bomb key given into the border
  bool played = false;        // the game scene was reached
  bool recordsDone = false;   // the records screen was left for the title
  int typedChars = 0;         // of run->typed
  int slotAttempt = 0;        // of run->slots
  uint8_t saveDone = 0;       // SAVE_* answers given
  int promptStep = 0;         // of the prompt's toggle
  bool nameBack = false;      // the menu key given in the replay's name
  int keepStep = 0;           // of the overwrite question's answers
  int replayChars = 0;        // of run->replayTyped
  int chaseFrames = 0;        // left of the climb after a boss
  bool wasBoss = false;
  int recordsStep = 0;        // of the records menu's rows
  int spellStep = 0;          // 0 pages on, 1 the shot type's page, 2 pages back
  bool optionsDone = false;   // the title's options set for the run
  bool replayMenuDone = false, replayConfirmed = false;
  int holdFrames = 0;         // of a pause plan's last key, left to hold
  int dyingFrames = 0;        // since the hit
  int retriesDone = 0;
  bool retryPause = false;    // the pause menu opened for a retry (or the quit after the last)
  int cardFrames = 0;         // of the card running
  TraceCoverage seen;
  Tour* tour = nullptr;            // a tour instead of a run
  std::vector<FrameMark> marks;    // every game frame's state, for a playback of the run's replay
  bool wasDying = false, wasBombing = false, wasClear = false, wasPaused = false;
  int wasBorder = BORDER_NONE;
  int wasState = PLAYER_NORMAL, wasQuendleMax = 0, hitFrame = 0;
  bool pendingInTalk = false;  // the border went pending while a conversation ran
  int wasResultState = -1, wasPage = -1, wasPageCharacter = -1;

  // The records menu's rows in the order they are visited: every table
  // shown (Phantasm's only once unlocked), the spell-card history, the
  // statistics, back.
  int RecordsRow(int step) const {
    const int tables = g_GameManager.IsPhantasmUnlockedAny() ? 6 : 5;
    if (step < tables) return step;
    return step - tables + 6 <= 8 ? step - tables + 6 : 8;
  }

  // After each step.
  void Count() {
    ++seen.steps;
    if (g_pSprtCtrlInf != nullptr) seen.textureBytes = std::max(seen.textureBytes, g_pSprtCtrlInf->m_qwTextureBytes);
    if (tour != nullptr) {
      TourCount(tour);
      return;
    }
    if (g_Supervisor.m_nScene == SCENE_RESULT || g_Supervisor.m_nScene == SCENE_RECORDS) CountScreens();
    if (g_Supervisor.m_nScene == SCENE_TITLE && g_pTitle != nullptr && g_pTitle->m_nState == TITLE_REPLAY &&
        g_pTitle->m_nSubState == 1 && g_pTitle->m_nReplayCount == 0 && (last & INPUT_CONFIRM_MASK) != 0)
      ++seen.emptyReplayConfirms;
    if (g_Supervisor.m_nScene != SCENE_GAME) {
      if (played && seen.endScene == 0) seen.endScene = g_Supervisor.m_nScene;
      return;
    }
    const CGameManager& gm = g_GameManager;
    ++seen.playSteps;
    Mark();
    if (gm.m_nStage > run->lastStage) ++seen.giveUpSteps;
    seen.shotType = gm.m_byShotType;
    seen.difficulty = gm.m_nDifficulty;
    if (gm.m_nStage > seen.lastStage) seen.lastStage = gm.m_nStage;
    const bool dying = g_Player.m_byState == PLAYER_DYING;
    const bool dyingBefore = wasDying;
    if (dying && !wasDying) ++seen.deaths;
    wasDying = dying;
    const bool bombing = g_Player.m_Bomb.running != 0;
    if (bombing && !wasBombing) ++(g_Player.m_Bomb.focused ? seen.focusedBombs : seen.bombs);
    if (bombing && !wasBombing && dyingBefore) {
      ++seen.deathBombs;
      if (gm.m_nFrame - hitFrame >= 6) ++seen.lateDeathBombs;
    }
    if (dying && !dyingBefore) hitFrame = gm.m_nFrame;
    dyingFrames = dying ? gm.m_nFrame - hitFrame : 0;
    const bool clear = g_Hud.IsStageClearShown() != 0;
    if (clear && !wasClear) ++seen.clears;
    wasClear = clear;
    const bool paused = gm.m_byPauseState != PAUSE_NONE;
    if (paused && !wasPaused) ++seen.pauses;
    wasPaused = paused;
    // The border: begun, broken (a new effect, the breaking ring) or run
    // out (no effect left).
    const int border = g_Player.m_byBorderState;
    if (border == BORDER_ACTIVE && wasBorder != BORDER_ACTIVE) ++seen.bordersStarted;
    const bool talk = g_Hud.IsDialogueRunning() != 0;
    if (border == BORDER_NONE && wasBorder != BORDER_NONE) {
      ++(g_Player.m_pBorderEffect != nullptr ? seen.bordersBroken : seen.bordersRunOut);
      if (borderBombed) ++seen.bordersBombed;
      if (wasBorder == BORDER_ACTIVE && !borderBombed && g_Player.m_pBorderEffect != nullptr && LaserAcrossPlayer())
        ++seen.laserBorderBreaks;
      borderBombed = false;
    }
    // A border a conversation ends gives its bonus (the most the gauge's
    // total can rise by at once) with the conversation running; the gauge
    // filled in it when no border was up or waiting before.
    if (talk && gm.m_nQuendleMax - wasQuendleMax >= 10000) {
      ++seen.talkBorders;
      if (wasBorder == BORDER_NONE || (wasBorder == BORDER_PENDING && pendingInTalk)) ++seen.talkGaugeFills;
    }
    if (border == BORDER_PENDING && wasBorder == BORDER_NONE) pendingInTalk = talk;
    // The gauge filled while dying: in the bomb window the border breaks at
    // once and the player lives (no bomb taken); after it, the border waits.
    const int state = g_Player.m_byState;
    if (wasState == PLAYER_DYING && wasBorder == BORDER_NONE && state == PLAYER_INVULNERABLE && !bombing)
      ++seen.dyingBorderSaves;
    const bool counted = dying && g_Player.m_nBombWindow == 0;
    if (counted && border == BORDER_PENDING && wasBorder == BORDER_NONE) ++seen.dyingBordersPending;
    if (counted && border == BORDER_PENDING && wasBorder == BORDER_PENDING && (last & INPUT_BOMB) != 0)
      ++seen.pendingBorderBombs;
    wasBorder = border;
    wasState = state;
    wasBombing = bombing;
    wasQuendleMax = gm.m_nQuendleMax;
    seen.quendlePeak = std::max(seen.quendlePeak, gm.m_nQuendle);
    if (gm.m_pConfig != nullptr) {
      seen.livesOption = gm.m_pConfig->lives;
      seen.slowMode = gm.m_pConfig->slowMode;
    }
    seen.bgmMode = g_Supervisor.m_Config.bgmMode;
    if (gm.m_bFrameHeld) {
      ++seen.heldFrames;
      const int n = g_BulletManager.m_nLiveBullets;
      seen.slowBands |= n >= 320 ? 4 : n >= 224 ? 2 : n >= 128 ? 1 : 0;
    }
    const SpellCardState& card = g_EnemyManager.m_spell;
    if (card.m_nState != 0) {
      int captures = 0, attempts = 0;
      HudCardHistory(card.m_nCard, gm.m_byShotType, &captures, &attempts);
      if (attempts >= 10) ++seen.cardTens;
    }
    cardFrames = card.m_nState != 0 ? cardFrames + 1 : 0;
    if (gm.m_pRunRecord != nullptr) seen.continues = gm.m_pRunRecord->byContinues;
    if (g_Hud.IsDialogueRunning()) {
      const int stage = gm.m_nStage >= 1 && gm.m_nStage <= 3 ? gm.m_nStage : 1;
      switch (run->talk[stage - 1]) {
        case Talk::Skip: ++seen.skippedTalk; break;
        case Talk::Read: ++seen.readTalk; break;
        case Talk::Wait: ++seen.waitedTalk; break;
      }
    }
  }

  // The state of a frame the game has not reached before in the stage (a
  // stage played again from its start takes the place of the first try, as
  // its replay does).
  void Mark() {
    const uint32_t key = FrameKey();
    if (!marks.empty() && marks.back().key == key) return;
    while (!marks.empty() && marks.back().key > key) marks.pop_back();
    marks.push_back(FrameMark{key, PlayState()});
  }

  void CountScreens() {
    const ResultSysInf* r = g_pResult;
    const int state = r != nullptr ? r->m_nState : -1;
    if (r != nullptr && r->m_nMode == 1) {
      if (wasResultState == -1) {
        // The screen's first step: the run's entry is in its table, or not.
        if (g_GameManager.m_pRunRecord != nullptr) seen.score = g_GameManager.m_pRunRecord->dwScore;
        seen.namePlace = r->m_nNewEntryPos;
        // Below the new entry, among the ten shown, an earlier run's.
        const int list = (r->m_nTableDifficulty % 6) * 6 + r->m_nTableShot % 6;
        const HighScoreNode* n = r->m_aLists[list].next;
        for (int place = 0; n != nullptr && place < HIGH_SCORES_PER_LIST; ++place, n = n->next) {
          if (place > r->m_nNewEntryPos && r->m_nNewEntryPos >= 0 && n->entry != nullptr &&
              std::memcmp(n->entry->header.tag, "HSCR", 4) == 0)
            seen.aboveEarlier = true;
        }
      }
      if (state == RESULT_PANEL && wasResultState == RESULT_NAME_ENTRY) {
        seen.nameEntered.assign(r->m_NewEntry.name, strnlen(r->m_NewEntry.name, NAME_LENGTH));
        seen.nameEntered.erase(seen.nameEntered.find_last_not_of(' ') + 1);
      }
      if (state == RESULT_PANEL) seen.panelShown = true;
      if (state == RESULT_SAVE_MESSAGE) seen.saveMessage = true;
      if (state == RESULT_SAVE_MESSAGE && g_Supervisor.IsSlowModeRun()) seen.slowMessage = true;
      if (state == RESULT_OVERWRITE) seen.overwrote = true;
      if (state == RESULT_SLOTS && wasResultState == RESULT_SAVE_PROMPT) ++seen.slotLists;
      if (wasResultState == RESULT_REPLAY_NAME && state == RESULT_SLOTS) {
        if (nameBack) {
          // Left by the menu key: the same slot again.
          nameBack = false;
        } else {
          // The slot could not take the file: the next one of the script.
          ++seen.slotsRefused;
          ++slotAttempt;
        }
      }
      if (wasResultState == RESULT_REPLAY_NAME && state == RESULT_LEAVE) seen.savedSlot = r->m_nChosenSlot;
      if (wasResultState == RESULT_SAVE_PROMPT && state == RESULT_LEAVE) seen.declined = true;
    }
    if (r != nullptr && r->m_nMode == 0) {
      if (state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6 && r->m_nFrames >= 20 &&
          r->m_nCursor == seen.shotType)
        seen.tablesSeen |= 1 << (state - RESULT_TABLE_FIRST);
      if (state == RESULT_SPELLS && r->m_nFrames == 20) {
        if (r->m_nCursor != wasPage || r->m_nPageCharacter != wasPageCharacter) ++seen.spellPagesSeen;
        seen.spellCharacters |= 1 << r->m_nPageCharacter;
        wasPage = r->m_nCursor;
        wasPageCharacter = r->m_nPageCharacter;
      }
      if (state == RESULT_STATS) seen.statsSeen = true;
      if (state == RESULT_LEAVE) recordsDone = true;
    }
    wasResultState = state;
  }

  // The main menu's cursor to row, then confirm.
  static uint16_t Row(const titleSysInf& t, int row) {
    return t.m_nCursor != row ? Towards(t.m_nCursor, row, 8, INPUT_UP, INPUT_DOWN) : uint16_t{INPUT_SHOT};
  }

  uint16_t Menu() {
    const titleSysInf* t = g_pTitle;
    if (t == nullptr || t->m_nSubState != 1 || t->m_nStateFrames < 31) return 0;
    switch (t->m_nState) {
      case TITLE_MAIN:
        // A game from the first row; after it the records from the fifth.
        if (played) {
          if (recordsDone) return 0;
          return t->m_nCursor != 4 ? Towards(t->m_nCursor, 4, 8, INPUT_UP, INPUT_DOWN) : uint16_t{INPUT_SHOT};
        }
        // Before the game: the replay menu, the options the run sets.
        if (run->replayMenu && !replayMenuDone) return Row(*t, 3);
        if (!optionsDone && (run->options.lives >= 0 || run->options.slowMode >= 0 || run->options.bgmMode >= 0))
          return Row(*t, 6);
        return t->m_nCursor != 0 ? INPUT_UP : INPUT_SHOT;
      case TITLE_OPTION: {
        // Each value by right presses (they go round), then out by the
        // cancel key's exit row.
        const int rows[3] = {0, 5, 2};
        const int wanted[3] = {run->options.lives, run->options.slowMode, run->options.bgmMode};
        for (int k = 0; k < 3; ++k) {
          if (wanted[k] < 0 || *TitleOptionValue(g_Supervisor.m_Config, rows[k]) == wanted[k]) continue;
          return t->m_nCursor != rows[k] ? Towards(t->m_nCursor, rows[k], 9, INPUT_UP, INPUT_DOWN) : uint16_t{INPUT_RIGHT};
        }
        optionsDone = true;
        return t->m_nCursor != 8 ? INPUT_BOMB : INPUT_SHOT;
      }
      case TITLE_REPLAY:
        // Confirm with no replay listed does nothing; then back.
        if (t->m_nSubFrames < 10) return 0;
        if (!replayConfirmed && t->m_nReplayCount == 0) {
          replayConfirmed = true;
          return INPUT_SHOT;
        }
        replayMenuDone = true;
        return INPUT_BOMB;
      case TITLE_DIFFICULTY:
        return t->m_nCursor < run->difficulty ? INPUT_DOWN : t->m_nCursor > run->difficulty ? INPUT_UP : INPUT_SHOT;
      case TITLE_CHARACTER:
        return t->m_nCursor < run->character ? INPUT_RIGHT : t->m_nCursor > run->character ? INPUT_LEFT : INPUT_SHOT;
      case TITLE_SHOT:
        return t->m_nCursor < run->variant ? INPUT_DOWN : t->m_nCursor > run->variant ? INPUT_UP : INPUT_SHOT;
      default:
        return INPUT_BOMB;  // back towards the main menu
    }
  }


  uint16_t Game() {
    CGameManager& gm = g_GameManager;
    const bool givenUp = gm.m_nStage > run->lastStage;
    if (gm.m_byContinueMenu != 0) {
      // Yes is one press up from the no the menu opens on.
      ++continueFrames;
      const bool yes = run->continues != Continue::No && !givenUp;
      if (yes && run->continues == Continue::Toggle) {
        if (continueFrames == 40 || continueFrames == 60) return INPUT_UP;
        if (continueFrames == 50) return INPUT_DOWN;
        return continueFrames == 70 ? INPUT_SHOT : 0;
      }
      if (continueFrames == 40 && yes) return INPUT_UP;
      if (continueFrames == 60) return INPUT_SHOT;
      return 0;
    }
    continueFrames = 0;
    if (holdFrames > 0) {
      // A pause plan's last key held, whether or not the menu is still open.
      --holdFrames;
      const PausePlan& plan = run->pauses[pausesDone - 1];
      return plan.keys[pauseKey - 1];
    }
    if (gm.m_byPauseState != PAUSE_NONE) {
      if (retryPause) {
        // The retry shortcut, or after the last retry the quit's.
        if (++pauseFrames != kPauseKeyFrames) return 0;
        return retriesDone++ < run->retries ? INPUT_RETRY : INPUT_QUIT;
      }
      // The plan's keys, each a press followed by none.
      if (pausesDone == 0) return 0;
      const PausePlan& plan = run->pauses[pausesDone - 1];
      const int keys = static_cast<int>(sizeof plan.keys / sizeof plan.keys[0]);
      if (++pauseFrames % kPauseKeyFrames != 0 || pauseKey >= keys || plan.keys[pauseKey] == 0) return 0;
      const uint16_t key = plan.keys[pauseKey++];
      if (plan.holdLast > 0 && (pauseKey >= keys || plan.keys[pauseKey] == 0)) holdFrames = plan.holdLast - 1;
      return key;
    }
    if (retryPause && gm.m_nFrame < 60) retryPause = false;  // a new try of the stage
    if (!retryPause && RetryDue()) {
      retryPause = true;
      pauseFrames = 0;
      return INPUT_MENU;
    }
    if (pausesDone < kPausePlans && run->pauses[pausesDone].stage == gm.m_nStage &&
        run->pauses[pausesDone].frame == gm.m_nFrame) {
      ++pausesDone;
      pauseFrames = pauseKey = 0;
      return INPUT_MENU;
    }
    if (g_Player.m_byBorderState == BORDER_ACTIVE && run->border != Border::Play) {
      ++borderFrames;
      if (run->border == Border::Bomb) {
        if (borderFrames == 10) {
          borderBombed = true;
          return INPUT_BOMB;
        }
      } else if (run->border == Border::Calm) {
        return INPUT_SHOT | INPUT_DOWN;
      } else if (const uint16_t toLaser = TowardsLaser()) {
        return toLaser;
      }
    } else {
      borderFrames = 0;
    }
    const bool boss = g_EnemyManager.IsBossPresent() != 0;
    if (run->chase && wasBoss && !boss) chaseFrames = 120;
    wasBoss = boss;
    uint16_t word = Play(givenUp);
    if (chaseFrames > 0) {
      --chaseFrames;
      word = static_cast<uint16_t>((word & ~INPUT_DOWN) | INPUT_UP);
    }
    return word;
  }

  // The dialogue's keys, or the cycle's.
  uint16_t Play(bool givenUp) {
    const CGameManager& gm = g_GameManager;
    if (g_Hud.IsDialogueRunning()) {
      const int stage = gm.m_nStage >= 1 && gm.m_nStage <= 3 ? gm.m_nStage : 1;
      ++talkFrames;
      if (retriesDone > 0) return INPUT_SKIP;  // a try after a retry goes for the card
      switch (run->talk[stage - 1]) {
        case Talk::Skip: return INPUT_SKIP;
        case Talk::Read: return talkFrames % 40 == 0 ? INPUT_SHOT : 0;
        case Talk::Wait: return 0;
      }
    }
    talkFrames = 0;
    // Past its last stage the run lets go of the keys until the game is over.
    if (givenUp) return 0;
    uint16_t word = PlayWord(run->play != nullptr ? *run->play : kPlayCycle, gm.m_nFrame);
    // A try after a retry goes for the card: focused under the boss.
    const CEnemy* boss = g_EnemyManager.Boss(0);
    if (retriesDone > 0 && boss != nullptr) {
      const float dx = boss->m_vPos.x - g_Player.m_vPos.x;
      word = static_cast<uint16_t>(INPUT_SHOT | INPUT_FOCUS | (dx < -2.0f ? INPUT_LEFT : dx > 2.0f ? INPUT_RIGHT : 0));
    }
    if (run->deathBombs && g_Player.m_byState == PLAYER_DYING && dyingFrames >= run->deathBombDelay) word |= INPUT_BOMB;
    return word;
  }

  // The pause menu's retry is due: first from the second stage once the
  // first is cleared, then each time the first card of stage 1 has shown
  // for a second, up to the quit after the last.
  bool RetryDue() const {
    const CGameManager& gm = g_GameManager;
    if (run->retries == 0 || retriesDone > run->retries) return false;
    if (retriesDone == 0) return gm.m_nStage == 2 && gm.m_nFrame >= 60;
    return gm.m_nStage == 1 && cardFrames >= 60;
  }

  // While a laser shows: unfocused towards the nearest point of its beam
  // (0 when none shows).
  static uint16_t TowardsLaser() {
    const platform::Vector3& p = g_Player.m_vPos;
    float best = 0.0f, tx = 0.0f, ty = 0.0f;
    bool found = false;
    for (const CLaser& l : g_BulletManager.m_aLasers) {
      if (!l.m_bInUse || l.m_byPhase == LASER_FADE) continue;
      const float c = std::cos(l.m_fAngle), s = std::sin(l.m_fAngle);
      const float dx = p.x - l.m_vOrigin.x, dy = p.y - l.m_vOrigin.y;
      const float along = std::min(std::max(c * dx + s * dy, l.m_fTail), l.m_fTip);
      const float x = l.m_vOrigin.x + c * along, y = l.m_vOrigin.y + s * along;
      const float d = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
      if (found && d >= best) continue;
      found = true;
      best = d;
      tx = x;
      ty = y;
    }
    if (!found) return 0;
    uint16_t word = INPUT_SHOT;
    if (tx < p.x - 2.0f) word |= INPUT_LEFT;
    if (tx > p.x + 2.0f) word |= INPUT_RIGHT;
    if (ty < p.y - 2.0f) word |= INPUT_UP;
    if (ty > p.y + 2.0f) word |= INPUT_DOWN;
    return word;
  }

  // An answer of the save dialog the script gives once.
  bool Once(uint8_t answer) {
    if ((run->save & answer) == 0 || (saveDone & answer) != 0) return false;
    saveDone |= answer;
    return true;
  }

  // The result screen after the run: the name typed on the grid, the panel,
  // the replay saved into the script's slot or the message read.
  uint16_t Result(const ResultSysInf& r) {
    const int f = r.m_nFrames;
    const int slot = slotAttempt < 2 ? run->slots[slotAttempt] : -1;
    switch (r.m_nState) {
      case RESULT_NAME_ENTRY: {
        if (f < 30) return 0;
        const char c = run->typed[typedChars];
        if (c == '\b' || c == '\x1b') {
          ++typedChars;
          return c == '\b' ? INPUT_BOMB : INPUT_MENU;
        }
        if (c == '\t') {
          ++typedChars;
          held = INPUT_RIGHT;
          holdSteps = 40;
          return INPUT_RIGHT;
        }
        const int cell = c == '\0' ? NAME_GRID_END : GridCell(c);
        if (r.m_nGridCursor != cell) return GridKey(r.m_nGridCursor, cell);
        if (c != '\0') ++typedChars;
        return INPUT_SHOT;
      }
      case RESULT_PANEL: return f >= 90 ? INPUT_SHOT : 0;
      case RESULT_SAVE_PROMPT:
        if (f < 80) return 0;
        if ((run->save & SAVE_TOGGLE) != 0 && promptStep < 2) return ++promptStep == 1 ? INPUT_RIGHT : INPUT_LEFT;
        if (Once(SAVE_CANCEL)) return INPUT_BOMB;
        // Yes (the cursor's first answer) when the script saves, else no.
        if (slot < 0 && r.m_nYesNo == 0) return INPUT_RIGHT;
        return INPUT_SHOT;
      case RESULT_SAVE_MESSAGE:
        if (f < 20) return 0;
        return Once(SAVE_CANCEL) ? INPUT_BOMB : INPUT_SHOT;
      case RESULT_SLOTS:
        if (f < 20) return 0;
        if (Once(SAVE_BACK) || slot < 0) return INPUT_BOMB;
        if (r.m_nCursor != slot) return Towards(r.m_nCursor, slot, RESULT_SLOT_COUNT, INPUT_UP, INPUT_DOWN);
        return INPUT_SHOT;
      case RESULT_OVERWRITE:
        if (f < 20) return 0;
        // Kept by no (the second answer), kept by the bomb key, then
        // overwritten (yes).
        if ((run->save & SAVE_KEEP) != 0 && keepStep < 2) {
          if (keepStep == 0 && r.m_nYesNo == 0) return INPUT_RIGHT;
          return ++keepStep == 1 ? INPUT_SHOT : INPUT_BOMB;
        }
        if (Once(SAVE_KEEP_MENU)) return INPUT_MENU;
        return r.m_nYesNo != 0 ? INPUT_LEFT : INPUT_SHOT;
      case RESULT_REPLAY_NAME: {
        // The script's name for the replay, or the one the entry left.
        if (f < 30) {
          replayChars = 0;
          return 0;
        }
        if (Once(SAVE_NAME_BACK)) {
          nameBack = true;
          return INPUT_MENU;
        }
        const char c = run->replayTyped != nullptr ? run->replayTyped[replayChars] : '\0';
        const int cell = c == '\0' ? NAME_GRID_END : GridCell(c);
        if (r.m_nGridCursor != cell) return GridKey(r.m_nGridCursor, cell);
        if (c != '\0') ++replayChars;
        return INPUT_SHOT;
      }
      default: return 0;
    }
  }


  // The records screen from the title: every difficulty's table on the
  // run's shot type, every spell-card history page for all shot types, the
  // run's shot type's page and back over every page for it, the play
  // statistics, then back to the title.
  uint16_t Records(ResultSysInf& r) {
    const int f = r.m_nFrames;
    const int shot = seen.shotType >= 0 ? seen.shotType : 0;
    const int state = r.m_nState;
    if (state == RESULT_MENU) {
      if (f < 10) return 0;
      const int row = RecordsRow(recordsStep);
      if (r.m_nCursor != row) return Towards(r.m_nCursor, row, 9, INPUT_UP, INPUT_DOWN);
      spellStep = 0;
      return INPUT_SHOT;
    }
    if (state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6) {
      if (f < 32) return 0;
      if (r.m_nCursor != shot) return Towards(r.m_nCursor, shot, 6, INPUT_LEFT, INPUT_RIGHT);
      if (f < 45) return 0;
      ++recordsStep;
      return INPUT_BOMB;
    }
    if (state == RESULT_SPELLS) {
      if (f < 32) return 0;
      if (spellStep == 0 && r.m_nCursor < 14) return INPUT_RIGHT;
      if (spellStep == 0) spellStep = 1;
      if (spellStep == 1 && r.m_nPageCharacter != shot)
        return Towards(r.m_nPageCharacter, shot, 7, INPUT_UP, INPUT_DOWN);
      spellStep = 2;
      if (r.m_nCursor > 0) return INPUT_LEFT;
      if (f < 45) return 0;
      ++recordsStep;
      return INPUT_BOMB;
    }
    if (state == RESULT_STATS) {
      if (f < 70) return 0;
      ++recordsStep;
      return INPUT_SHOT;
    }
    return 0;
  }


  uint16_t Next() {
    if (tour != nullptr) return TourNext(tour);
    uint16_t word = 0;
    const int scene = g_Supervisor.m_nScene;
    if (scene == SCENE_GAME) {
      played = true;
      word = Game();
    } else if (holdSteps > 0) {
      --holdSteps;
      word = held;
    } else if (last != 0) {
      word = 0;  // a key pressed in a menu is let go in the next step
    } else if (scene == SCENE_TITLE) {
      word = Menu();
    } else if ((scene == SCENE_RESULT || scene == SCENE_RECORDS) && g_pResult != nullptr) {
      word = g_pResult->m_nMode == 1 ? Result(*g_pResult) : g_pResult->m_nMode == 0 ? Records(*g_pResult) : 0;
    }
    last = word;
    return word;
  }


  // The run is over: back on the title's main menu after its records.
  bool Over() const {
    if (tour != nullptr) return TourOver(tour);
    const titleSysInf* t = g_pTitle;
    return recordsDone && g_Supervisor.m_nScene == SCENE_TITLE && t != nullptr && t->m_nState == TITLE_MAIN &&
           t->m_nSubState == 1 && t->m_nStateFrames >= 30;
  }
};

// ---- The parts ---------------------------------------------------------------------------

void Timer(Digest& g, const char* name, const ScaledTimer& t) {
  g.Int(name, t.current);
  g.Float("fraction", t.fraction);
}

void Vec(Digest& g, const char* x, const char* y, const platform::Vector3& v) {
  g.Float(x, v.x);
  g.Float(y, v.y);
}

bool InGame() { return g_Supervisor.m_nScene == SCENE_GAME; }

// A text by its bytes (up to its end or n bytes), four to a word; listed
// as it reads, bytes outside printable ASCII (Shift-JIS among them) as \xNN.
void Text(Digest& g, const char* name, const char* text, size_t n) {
  const size_t length = strnlen(text, n);
  uint32_t word = 0;
  for (size_t i = 0; i < length; ++i) {
    word |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * (i % 4));
    if (i % 4 == 3 || i + 1 == length) {
      g.FoldWord(word);
      word = 0;
    }
  }
  g.FoldWord(static_cast<uint32_t>(length));
  std::string* listing = g.Listing();
  if (listing == nullptr) return;
  *listing += ' ';
  *listing += name;
  *listing += "=\"";
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      *listing += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      *listing += hex;
    }
  }
  *listing += '"';
}

// What a player reads off the run record: in play, and on the result
// screen that shows its figures.
bool RunShown() { return g_Supervisor.m_nScene == SCENE_GAME || g_Supervisor.m_nScene == SCENE_RESULT; }

void RandomPart(Digest& g) {
  g.Int("state", g_Random.m_wState);
  g.Int("draws", g_Random.m_dwCallCount);
}

void RunPart(Digest& g) {
  const CGameManager& gm = g_GameManager;
  const StgDataInf* r = gm.m_pRunRecord;
  if (!RunShown() || r == nullptr) return;
  g.Int("score", r->dwScore);
  g.Int("shown", r->dwShownScore);
  g.Int("hiscore", r->dwHiScore);
  g.Float("lives", r->fLives);
  g.Float("bombs", r->fBombs);
  g.Float("power", r->fPower);
  g.Float("misses", r->fMisses);
  g.Float("bombsused", r->fBombsUsed);
  g.Int("graze", r->dwStageGraze);
  g.Int("totalgraze", r->dwTotalGraze);
  g.Int("points", r->dwStagePoints);
  g.Int("totalpoints", r->dwTotalPoints);
  g.Int("extend", r->nExtendIndex);
  g.Int("nextextend", r->dwNextExtend);
  g.Int("cards", r->dwCardsCaptured);
  g.Int("continues", r->byContinues);
  g.Int("rank", gm.m_nRank);
  g.Int("subrank", gm.m_nRankFraction);
  g.Int("rankmin", gm.m_nRankMin);
  g.Int("rankmax", gm.m_nRankMax);
  g.Int("quendle", gm.m_nQuendle);
  g.Int("quendlemax", gm.m_nQuendleMax);
  g.Int("border", gm.m_nBorderGauge);
  g.Int("chain", gm.m_cFullPowerChain);
  g.Int("shottype", gm.m_byShotType);
  g.Int("difficulty", gm.m_nDifficulty);
  g.Int("progress", gm.m_nProgress);
  g.Hex("modes", gm.m_dwModeFlags);
  g.Float("slowrate", ComputeSlowRate());
}

void PlayerPart(Digest& g) {
  const CPlayer& p = g_Player;
  if (!InGame()) return;
  Vec(g, "x", "y", p.m_vPos);
  g.Int("state", p.m_byState);
  g.Int("focused", p.m_bFocused);
  g.Int("formation", p.m_byFormation);
  g.Int("border", p.m_byBorderState);
  Timer(g, "statetimer", p.m_StateTimer);
  Timer(g, "shottimer", p.m_ShotTimer);
  Vec(g, "opt1x", "opt1y", p.m_avOptionPos[0]);
  Vec(g, "opt2x", "opt2y", p.m_avOptionPos[1]);
  g.Int("bombwindow", p.m_nBombWindow);
  g.Int("bombcooldown", p.m_nBombCooldown);
  g.Int("bomb", p.m_Bomb.running);
  g.Int("bombfocused", p.m_Bomb.focused);
  Timer(g, "bombtimer", p.m_Bomb.timer);
  for (int i = 0; i < PLAYER_SHOTS; ++i) {
    const PlayerBullet& s = p.m_aShots[i];
    if (s.state == SHOT_FREE) continue;
    g.Record("shot", i);
    Vec(g, "x", "y", s.position);
    g.Float("vx", s.vx);
    g.Float("vy", s.vy);
    g.Float("speed", s.speed);
    g.Float("angle", s.angle);
    g.Int("state", s.state);
    g.Int("kind", s.kind);
    g.Int("damage", s.damage);
    Timer(g, "age", s.age);
  }
}

void EnemiesPart(Digest& g) {
  if (!InGame()) return;
  const CEnemyManager& m = g_EnemyManager;
  g.Int("live", m.m_nLiveEnemies);
  g.Int("kills", m.m_wKillCounter);
  g.Int("drop", m.m_wDropIndex);
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    const CEnemy& e = m.m_aEnemies[i];
    if (!e.IsInUse()) continue;
    g.Record("enemy", i);
    Vec(g, "x", "y", e.m_vPos);
    g.Int("life", e.m_nLife);
    g.Int("maxlife", e.m_nMaxLife);
    g.Int("sub", e.m_Context.m_wSubId);
    g.Hex("ip", e.m_Context.m_dwIp);
    Timer(g, "time", e.m_Context.m_tmScript);
    g.Int("depth", e.m_nDepth);
    uint32_t flags;
    std::memcpy(&flags, e.m_abyFlags, sizeof flags);
    g.Hex("flags", flags);
    g.Float("angle", e.m_fAngle);
    g.Float("speed", e.m_fSpeed);
    for (int k = 0; k < 4; ++k) g.Int("i", e.m_Context.m_Vars.m_anInt[k]);
    for (int k = 0; k < 8; ++k) g.Float("f", e.m_Context.m_Vars.m_afFloat[k]);
  }
}

void BulletsPart(Digest& g) {
  if (!InGame()) return;
  const CBulletManager& m = g_BulletManager;
  g.Int("live", m.m_nLiveBullets);
  for (int i = 0; i < BULLET_POOL; ++i) {
    const CBullet& b = m.m_aBullets[i];
    if (b.m_wState == BULLET_FREE) continue;
    g.Record("bullet", i);
    Vec(g, "x", "y", b.m_vPos);
    Vec(g, "vx", "vy", b.m_vVelocity);
    g.Float("speed", b.m_fSpeed);
    g.Float("angle", b.m_fAngle);
    g.Int("state", b.m_wState);
    g.Int("color", b.m_wColor);
    g.Hex("motions", b.m_wRunningMotions);
    Timer(g, "age", b.m_tmActive);
  }
}

void LasersPart(Digest& g) {
  if (!InGame()) return;
  for (int i = 0; i < LASER_POOL; ++i) {
    const CLaser& l = g_BulletManager.m_aLasers[i];
    if (!l.m_bInUse) continue;
    g.Record("laser", i);
    Vec(g, "x", "y", l.m_vOrigin);
    g.Float("angle", l.m_fAngle);
    g.Float("speed", l.m_fSpeed);
    g.Float("tail", l.m_fTail);
    g.Float("tip", l.m_fTip);
    g.Float("width", l.m_fCurWidth);
    g.Int("phase", l.m_byPhase);
    g.Int("color", l.m_wColor);
    Timer(g, "time", l.m_tmPhase);
  }
}

void ItemsPart(Digest& g) {
  if (!InGame()) return;
  const CItemManager& m = g_ItemManager;
  g.Int("live", m.m_nActiveItems);
  for (int i = 0; i < ITEM_POOL; ++i) {
    const Item& it = m.m_aItems[i];
    if (!it.m_bInUse) continue;
    g.Record("item", i);
    Vec(g, "x", "y", it.m_vPos);
    Vec(g, "vx", "vy", it.m_vVelocity);
    g.Int("type", it.m_cType);
    g.Int("motion", it.m_cMotion);
    Timer(g, "age", it.m_tmAge);
  }
}

// The texts printed into sprites during the step (the music room's
// comments, the statistics page's lines), for the tour's checks: the draw
// watch folds every printed text, this list only tells the tour what showed.
std::vector<std::string> g_PrintedTexts;
void (*g_pfnPreviousTextWatched)(const SprtTextWatched&) = nullptr;

void OnTextWatched(const SprtTextWatched& text) {
  if (g_pfnPreviousTextWatched != nullptr) g_pfnPreviousTextWatched(text);
  const int scene = g_Supervisor.m_nScene;
  if (scene == SCENE_RESULT || scene == SCENE_RECORDS || scene == SCENE_MUSIC_ROOM) g_PrintedTexts.emplace_back(text.text);
}

// The records or result screen's state: where its menus and pages stand,
// the name being typed, the entry the run makes, the replay slots listed.
void ResultScreen(Digest& g, const ResultSysInf& r) {
  g.Int("resultmode", r.m_nMode);
  g.Int("resultstate", r.m_nState);
  g.Int("resultframes", r.m_nFrames);
  g.Int("resultcursor", r.m_nCursor);
  g.Int("savedtable", r.m_nSavedTableCursor);
  g.Int("savedpage", r.m_nSavedHistoryPage);
  g.Int("pagecharacter", r.m_nPageCharacter);
  g.Int("slide", r.m_bSlide);
  g.Int("menurow", r.m_nMenuRow);
  g.Int("tableshot", r.m_nTableShot);
  g.Int("tabledifficulty", r.m_nTableDifficulty);
  for (int c = 0; c < 7; ++c) g.Int("captured", r.m_anCaptureCounts[c]);
  g.Int("entryplace", r.m_nNewEntryPos);
  if (r.m_nNewEntryPos >= 0) {
    const HighScoreEntry& e = r.m_NewEntry;
    g.Int("entryscore", e.score);
    g.Int("entrycontinues", e.continues);
    g.Int("entrystage", e.stage);
    g.Float("entryslowrate", e.slowRate);
    Text(g, "entryname", e.name, sizeof e.name);
    Text(g, "entrydate", e.date, sizeof e.date);
  }
  g.Int("namepos", r.m_nNamePos);
  g.Int("gridcursor", r.m_nGridCursor);
  Text(g, "replayname", r.m_szReplayName, sizeof r.m_szReplayName);
  Text(g, "lastname", r.m_LastName.name, sizeof r.m_LastName.name);
  g.Int("lastnamepresent", r.m_bLastNamePresent);
  g.Int("yesno", r.m_nYesNo);
  g.Int("chosenslot", r.m_nChosenSlot);
  for (int i = 0; i < RESULT_SLOT_COUNT; ++i) {
    if (!r.m_abSlotValid[i]) continue;
    const ReplayHeader& h = r.m_aSlotHeaders[i];
    g.Record("slot", i);
    Text(g, "name", h.name, sizeof h.name);
    Text(g, "date", h.date, sizeof h.date);
    g.Int("shottype", h.shotType);
    g.Int("score", h.shownScore);
  }
}

// The options' values and the pad's key map while the options or the key
// configuration are open; the replay list while it is shown.
void TitleMenus(Digest& g, const titleSysInf& t) {
  const ConfigInf& c = g_Supervisor.m_Config;
  if (t.m_nState == TITLE_OPTION || t.m_nState == TITLE_KEY_CONFIG) {
    g.Int("lives", c.lives);
    g.Int("bombs", c.bombs);
    g.Int("colordepth", c.colorDepth);
    g.Int("bgmmode", c.bgmMode);
    g.Int("se", c.seEnabled);
    g.Int("windowed", c.windowed);
    g.Int("slowmode", c.slowMode);
    g.Int("autofocus", c.autoFocus);
    for (int16_t b : c.padButton) g.Int("padbutton", b);
  }
  if (t.m_nState == TITLE_KEY_CONFIG)
    for (int16_t b : t.m_aKeyMap) g.Int("keymap", b);
  if (t.m_nState == TITLE_REPLAY) {
    g.Int("replays", t.m_nReplayCount);
    g.Int("selected", t.m_nSelectedReplay);
    g.Int("chosenstage", t.m_nChosenStage);
    for (int i = 0; i < t.m_nReplayCount && i < TITLE_REPLAYS; ++i) {
      const ReplayHeader& h = t.m_aReplayHeaders[i];
      g.Record("replay", i);
      Text(g, "label", t.m_aszReplayLabels[i], sizeof t.m_aszReplayLabels[i]);
      Text(g, "path", t.m_aszReplayPaths[i], sizeof t.m_aszReplayPaths[i]);
      Text(g, "name", h.name, sizeof h.name);
      g.Int("shottype", h.shotType);
      g.Int("difficulty", h.difficulty);
      g.Int("score", h.shownScore);
      for (uint32_t o : h.stageOffset) g.Int("stageoffset", o);
    }
  }
}

// The music room: its cursor and the piece playing (the titles and comments
// it prints are the draw watch's).
void MusicRoomPart(Digest& g) {
  const CMusicRoom& m = g_MusicRoom;
  g.Int("roomstate", m.m_nState);
  g.Int("roomcursor", m.m_nCursor);
  g.Int("playing", m.m_nPlaying);
  g.Int("top", m.m_nTop);
}

void ClockPart(Digest& g) {
  const CSupervisor& sv = g_Supervisor;
  g.Int("scene", sv.m_nScene);
  g.Int("next", sv.m_nNextScene);
  if (g_pTitle != nullptr) {
    g.Int("title", g_pTitle->m_nState);
    g.Int("substate", g_pTitle->m_nSubState);
    g.Int("cursor", g_pTitle->m_nCursor);
    TitleMenus(g, *g_pTitle);
  }
  if (g_pResult != nullptr) ResultScreen(g, *g_pResult);
  if (sv.m_nScene == SCENE_MUSIC_ROOM) MusicRoomPart(g);
  if (!InGame()) return;
  const CGameManager& gm = g_GameManager;
  g.Int("stage", gm.m_nStage);
  g.Int("frame", gm.m_nFrame);
  g.Int("pause", gm.m_byPauseState);
  g.Int("continuemenu", gm.m_byContinueMenu);
  g.Float("speed", sv.m_fGameSpeed);
  Timer(g, "enemyclock", g_EnemyManager.m_tmClock);
  for (int i = 0; i < ECL_TIMELINE_SLOTS; ++i) {
    const TimelineRunner& t = g_EnemyManager.m_aTimelines[i];
    if (!t.m_bBound) continue;
    g.Record("timeline", i);
    Timer(g, "time", t.m_tmClock);
    g.Hex("record", t.m_dwRecord);
  }
  Timer(g, "stageclock", g_StageBg.m_ScriptClock);
  g.Int("instr", g_StageBg.m_nInstrIndex);
  g.Int("dialogue", g_Hud.IsDialogueRunning());
}

void SpellPart(Digest& g) {
  if (!InGame()) return;
  const SpellCardState& s = g_EnemyManager.m_spell;
  g.Int("state", s.m_nState);
  g.Int("card", s.m_nCard);
  g.Int("bonuslive", s.m_bBonusLive);
  g.Int("bonus", s.m_nBonus);
  g.Int("extra", s.m_nExtraBonus);
  g.Int("persecond", s.m_nBonusPerSecond);
  g.Int("bombmark", s.m_nBombMark);
  Timer(g, "time", s.m_tmCard);
}

// What a playback must reproduce frame by frame: the generator, the run's
// figures, the player, the spell card, and how many enemies, bullets and
// items there are.
uint64_t PlayState() {
  Digest g;
  const CGameManager& gm = g_GameManager;
  g.Int("random", g_Random.m_wState);
  if (const StgDataInf* r = gm.m_pRunRecord) {
    g.Int("score", r->dwScore);
    g.Float("lives", r->fLives);
    g.Float("bombs", r->fBombs);
    g.Float("power", r->fPower);
    g.Int("graze", r->dwStageGraze);
    g.Int("totalgraze", r->dwTotalGraze);
    g.Int("points", r->dwStagePoints);
    g.Int("totalpoints", r->dwTotalPoints);
    g.Int("cards", r->dwCardsCaptured);
    g.Int("extend", r->nExtendIndex);
  }
  g.Int("rank", gm.m_nRank);
  g.Int("subrank", gm.m_nRankFraction);
  g.Int("quendle", gm.m_nQuendle);
  g.Int("border", gm.m_nBorderGauge);
  g.Int("chain", gm.m_cFullPowerChain);
  const CPlayer& p = g_Player;
  Vec(g, "x", "y", p.m_vPos);
  g.Int("state", p.m_byState);
  g.Int("focused", p.m_bFocused);
  g.Int("bomb", p.m_Bomb.running);
  g.Int("enemies", g_EnemyManager.m_nLiveEnemies);
  g.Int("kills", g_EnemyManager.m_wKillCounter);
  g.Int("bullets", g_BulletManager.m_nLiveBullets);
  g.Int("items", g_ItemManager.m_nActiveItems);
  g.Int("spell", g_EnemyManager.m_spell.m_nState);
  g.Int("card", g_EnemyManager.m_spell.m_nCard);
  return g.Value();
}

// ---- What is kept ---------------------------------------------------------------------

// The files the program wrote during the step, by the paths it gave.
std::vector<std::string> g_WrittenFiles;

void OnFileWritten(const char* path) { g_WrittenFiles.emplace_back(path); }

// A block of bytes as one value: its 32-bit FNV-1a.
uint32_t BytesHash(const uint8_t* p, size_t n) {
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

void Chapter(Digest& g, const ChapterHeader& h) {
  g.Int("size", h.size);
  g.Int("size2", h.size2);
  g.Int("version", h.version);
  g.Int("flag", h.flag);
  g.Int("reserved", h.reserved);
}

void Clock(Digest& g, const char* name, const PlayTimeFields& t) {
  g.Record(name, 0);
  g.Int("h", t.hours);
  g.Int("m", t.minutes);
  g.Int("s", t.seconds);
  g.Int("ms", t.milliseconds);
}

// The score file as the program reads it: the header's sizes, then every
// chapter of the body's walk, field by field through the records' readers.
// Only the version record's fields are left out: they name the build.
void ScoreFileFields(Digest& g, const char* path) {
  CScoreFile* image = CScoreFile::Load(path);
  g.Int("empty", image->IsEmpty());
  g.Int("damaged", image->IsDamaged());
  const ScoreFileHeader& fh = image->m_Header;
  g.Int("reserved0", fh.reserved0);
  g.Int("key", fh.key);
  g.Int("version", fh.version);
  g.Int("random6", fh.random6);
  g.Int("reserved7", fh.reserved7);
  g.Int("headersize", fh.headerSize);
  g.Int("endoffset", fh.endOffset);
  g.Int("unpacked", fh.unpackedSize);
  for (size_t i = 0; i < image->m_Chapters.size(); ++i) {
    const CScoreFile::Chapter& c = image->m_Chapters[i];
    char tag[5] = {c.tag[0], c.tag[1], c.tag[2], c.tag[3], 0};
    for (char& ch : tag)
      if (ch != 0 && (ch < 0x20 || ch >= 0x7f)) ch = '?';
    g.Record(tag, static_cast<int>(i));
    g.Int("offset", c.offset);
    ByteReader in(image->m_Body.data() + c.offset, c.size);
    const std::string t(c.tag, 4);
    if (t == "HSCR" && c.version == 2) {
      HighScoreEntry e;
      g.Int("read", ReadHighScoreEntry(in, &e));
      Chapter(g, e.header);
      g.Int("score", e.score);
      g.Float("slowrate", e.slowRate);
      g.Int("shottype", e.shotType);
      g.Int("difficulty", e.difficulty);
      g.Int("stage", e.stage);
      Text(g, "name", e.name, sizeof e.name);
      Text(g, "date", e.date, sizeof e.date);
      g.Int("continues", e.continues);
      g.Int("reserved", e.reserved);
    } else if (t == "CLRD" && c.version == 1) {
      ClearRecord r;
      g.Int("read", ReadClearRecord(in, &r));
      Chapter(g, r.header);
      for (int d = 0; d < 6; ++d) g.Int("nocontinue", r.noContinue[d]);
      for (int d = 0; d < 6; ++d) g.Int("anyrun", r.anyRun[d]);
      g.Int("shottype", r.shotType);
      for (uint8_t b : r.reserved) g.Int("reserved", b);
    } else if (t == "CATK" && c.version == 1) {
      SpellCardRecord r;
      g.Int("read", ReadSpellCardRecord(in, &r));
      Chapter(g, r.header);
      for (uint32_t b : r.bestBonus) g.Int("bestbonus", b);
      g.Int("card", r.cardIndex);
      g.Int("check", r.check);
      Text(g, "name", r.name, sizeof r.name);
      for (uint16_t a : r.attempts) g.Int("attempts", a);
      for (uint16_t a : r.captures) g.Int("captures", a);
    } else if (t == "PSCR" && c.version == 1) {
      PracticeScore r;
      g.Int("read", ReadPracticeScore(in, &r));
      Chapter(g, r.header);
      g.Int("plays", r.plays);
      g.Int("best", r.bestScore);
      g.Int("shottype", r.shotType);
      g.Int("difficulty", r.difficulty);
      g.Int("stage", r.stage);
      g.Int("reserved", r.reserved);
    } else if (t == "LSNM" && c.version == 1) {
      LastNameRecord r;
      g.Int("read", ReadLastNameRecord(in, &r));
      Chapter(g, r.header);
      Text(g, "name", r.name, sizeof r.name);
      for (uint8_t b : r.reserved) g.Int("reserved", b);
    } else if (t == "PLST" && c.version == 2) {
      PlayStats r;
      g.Int("read", ReadPlayStats(in, &r));
      Chapter(g, r.header);
      Clock(g, "runtime", r.runTime);
      Clock(g, "playtime", r.playTime);
      for (int b = 0; b < PLAY_STATS_BLOCKS; ++b) {
        const PlayCounters& k = r.blocks[b];
        g.Record("counters", b);
        g.Int("plays", k.plays);
        for (uint32_t v : k.shotPlays) g.Int("shotplays", v);
        g.Int("retries", k.retries);
        g.Int("clears", k.clears);
        g.Int("continues", k.continues);
        g.Int("practice", k.practicePlays);
      }
    } else {
      // The QZ9K mark, the version record (the build's text, size and sum
      // after its header are left out) and any chapter no reader takes.
      ChapterHeader h;
      g.Int("read", ReadChapterHeader(in, &h));
      Chapter(g, h);
    }
  }
  CScoreFile::Free(image);
}

// A replay as the program validates it: the header field by field (but for
// the checksum, the packed size and the build's size, sum and text, which
// differ between builds), every stage's record through the stage reader,
// and the rest of the file (the frame records and frame-rate streams) as
// one value.
void ReplayFields(Digest& g, const char* path) {
  uint8_t* bytes = LoadFile(path, 1);
  const size_t size = bytes != nullptr ? static_cast<size_t>(LastLoadedFileSize) : 0;
  std::vector<uint8_t> file;
  ReplayHeader h;
  ReplayFileError error = ReplayFileError::None;
  const bool ok = bytes != nullptr && DecodeReplayFile(bytes, size, &file, &h, &error);
  std::free(bytes);
  g.Int("valid", ok);
  g.Int("error", static_cast<int>(error));
  if (!ok) return;
  g.Hex("magic", static_cast<uint32_t>(static_cast<uint8_t>(h.magic[0])) |
                     static_cast<uint32_t>(static_cast<uint8_t>(h.magic[1])) << 8 |
                     static_cast<uint32_t>(static_cast<uint8_t>(h.magic[2])) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(h.magic[3])) << 24);
  g.Hex("version", h.version);
  g.Int("reserved6", h.reserved6);
  g.Int("random12", h.random12);
  g.Int("key", h.key);
  g.Int("reserved14", h.reserved14);
  g.Int("filesize", h.fileSize);
  g.Int("unpacked", h.unpackedSize);
  for (uint32_t o : h.stageOffset) g.Int("stageoffset", o);
  for (uint32_t o : h.streamOffset) g.Int("streamoffset", o);
  g.Int("random84", h.random84);
  g.Int("marker85", h.marker85);
  g.Int("shottype", h.shotType);
  g.Int("difficulty", h.difficulty);
  Text(g, "date", h.date, sizeof h.date);
  Text(g, "name", h.name, sizeof h.name);
  g.Int("value106", h.value106);
  g.Int("score", h.shownScore);
  // The run's configuration as the file holds it, field by field in bytes.
  g.Hex("config", BytesHash(file.data() + 112, 56));
  g.Hex("reserved168", BytesHash(h.reserved168, sizeof h.reserved168));
  g.Int("reserved200", h.reserved200);
  g.Float("slowrate", h.slowRate);
  g.Int("reserved208", h.reserved208);
  g.Int("value212", h.value212);
  g.Int("reserved230", h.reserved230);
  for (int i = 0; i < static_cast<int>(REPLAY_STAGES); ++i) {
    if (h.stageOffset[i] == 0) continue;
    ByteReader in(file.data() + h.stageOffset[i], file.size() - h.stageOffset[i]);
    ReplayStageRecord st;
    g.Record("stage", i + 1);
    g.Int("read", ReadReplayStageRecord(in, &st));
    g.Int("score", st.score);
    g.Int("totalpoints", st.totalPoints);
    g.Int("quendle", st.quendle);
    g.Int("quendlemax", st.quendleMax);
    g.Int("border", st.borderGauge);
    g.Int("totalgraze", st.totalGraze);
    g.Int("extend", st.extendIndex);
    g.Int("nextextend", st.nextExtend);
    g.Hex("random", st.randomState);
    g.Int("power", st.power);
    g.Int("lives", st.lives);
    g.Int("bombs", st.bombs);
    g.Int("rank", st.rank);
    g.Int("chain", st.fullPowerChain);
    g.Int("cards", st.cardsCaptured);
    g.Int("reserved", st.reserved40);
  }
  g.Int("bodysize", static_cast<int64_t>(file.size() - REPLAY_HEADER_SIZE));
  g.Hex("body", BytesHash(file.data() + REPLAY_HEADER_SIZE, file.size() - REPLAY_HEADER_SIZE));
}

// Every file written in the step: the score file and the replays as the
// program reads them back.
void FilesPart(Digest& g) {
  for (size_t i = 0; i < g_WrittenFiles.size(); ++i) {
    const std::string& path = g_WrittenFiles[i];
    g.Record("written", static_cast<int>(i));
    Text(g, "path", path.c_str(), path.size());
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (base == SCORE_FILE_NAME)
      ScoreFileFields(g, path.c_str());
    else if (base.size() > 4 && base.compare(base.size() - 4, 4, ".rpy") == 0)
      ReplayFields(g, path.c_str());
  }
}

using PartFn = void (*)(Digest&);
// By part; the draw calls and the sounds are folded by their watches.
const PartFn kParts[TRACE_PARTS] = {&RandomPart, &RunPart,   &PlayerPart, &EnemiesPart, &BulletsPart, &LasersPart,
                                    &ItemsPart,  &ClockPart, &SpellPart,  nullptr,      nullptr,      &FilesPart};
// The parts the draw and sound watches fold as the program runs.
bool IsWatched(int part) { return part == TRACE_DRAW || part == TRACE_SOUND; }

uint32_t Fold32(uint64_t v) { return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32); }

// ---- The front end's tour --------------------------------------------------------

// After the runs come four that play no game of their own: from the title
// through the front end as a player finds it with the sample data and what
// the runs left in the folder. The first goes round the main menu both
// ways (a held key repeats), through a new game's choices forwards and
// back, changes every option and changes it back (the music mode through
// all three, the reset from each, the pad's key configuration with the
// buttons of a simulated pad), takes the records screen's wraps and cancel
// keys, starts every piece of the music room, and leaves the options with
// the colour depth changed: the program restarts (the harness's step
// returns FRAME_RESTART, and the run ends there). The second is the program
// after that restart with the configuration it kept, as the program keeps
// it in memory: the replay menu back and forth, three playbacks of the
// runs' replays to their end (the first listed at the recorded rate from
// its first stage, through the stage's conversations; the one of the most
// stages at normal speed from its last with a pause on the way, the pause
// menu's two rows each way and round; the last listed fast forward), every
// frame compared with the recording of the run that saved the replay, and
// the options left with only the window mode changed: the program restarts
// again. The third is the program after that restart, full screen: the
// main menu's quit at once, the music off. The fourth is the program
// started once more, as the runs start it (no configuration kept from
// before): the music set to MIDI and the main menu's quit.

// Where a step waits until the screen takes its key.
enum class At : uint8_t {
  TitleMain,
  Difficulty,
  Character,
  Shot,
  Option,
  KeyConfig,
  ReplayList,
  ReplayStage,
  ReplaySpeed,
  RecordsMenu,
  RecordsTable,
  RecordsSpells,
  RecordsStats,
  MusicRoom,
  Playback,  // a playback going on, not paused
  Paused,    // a playback's pause menu
};

// What a step does there.
enum class Act : uint8_t {
  Press,    // the key once (none: reaching the screen is the step)
  Pad,      // the pad's button arg once
  Row,      // the cursor to row arg, the shorter way round
  Set,      // the option of row arg to the value key, by right presses
  Restore,  // the option of row arg back to the value the options opened with
  Hold,     // the key held for arg steps (a held key repeats)
  Wait,     // arg steps without a key
  Replay,   // the list's cursor to the next replay the tour plays, and confirm
  Stage,    // the stage cursor to the stage planned for that playback, and confirm
  Speed,    // the speed cursor to the speed planned for it, and confirm
};

struct TourStep {
  At at;
  Act act;
  uint16_t key;
  int arg;     // the pad's button, the row or the steps
  int expect;  // the screen's cursor after the press; -1 not checked
};

// Steps a run goes on after its tour's script is played out.
constexpr int kTourGrace = 300;

constexpr uint16_t kUp = INPUT_UP, kDown = INPUT_DOWN, kLeft = INPUT_LEFT, kRight = INPUT_RIGHT;
constexpr uint16_t kShot = INPUT_SHOT, kBomb = INPUT_BOMB, kEnter = INPUT_ENTER, kMenu = INPUT_MENU;

const TourStep kMenusTour[] = {
    // The main menu round both ways, past practice (and the extra stage
    // while it is locked); the cancel key to quit's row.
    {At::TitleMain, Act::Press, kUp, 0, 7},
    {At::TitleMain, Act::Press, kDown, 0, 0},
    {At::TitleMain, Act::Press, kDown, 0, -1},
    {At::TitleMain, Act::Press, kUp, 0, 0},
    {At::TitleMain, Act::Press, kBomb, 0, 7},
    {At::TitleMain, Act::Press, kDown, 0, 0},
    {At::TitleMain, Act::Hold, kDown, 48, -1},
    {At::TitleMain, Act::Row, 0, 0, 0},
    // A new game's choices forwards and back, round both ways, and back to
    // the main menu with the configuration's difficulty as it was (Normal).
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::Difficulty, Act::Press, kUp, 0, 0},
    {At::Difficulty, Act::Press, kUp, 0, 3},
    {At::Difficulty, Act::Press, kDown, 0, 0},
    {At::Difficulty, Act::Press, kDown, 0, 1},
    {At::Difficulty, Act::Press, kBomb, 0, -1},
    {At::TitleMain, Act::Press, kEnter, 0, -1},
    {At::Difficulty, Act::Press, kDown, 0, 2},
    {At::Difficulty, Act::Press, kShot, 0, -1},
    {At::Character, Act::Press, kLeft, 0, 2},
    {At::Character, Act::Press, kLeft, 0, 1},
    {At::Character, Act::Press, kRight, 0, 2},
    {At::Character, Act::Press, kRight, 0, 0},
    {At::Character, Act::Press, kRight, 0, 1},
    {At::Character, Act::Press, kShot, 0, -1},
    {At::Shot, Act::Press, kUp, 0, 1},
    {At::Shot, Act::Press, kDown, 0, 0},
    {At::Shot, Act::Press, kDown, 0, 1},
    {At::Shot, Act::Press, kBomb, 0, -1},
    {At::Character, Act::Press, kBomb, 0, -1},
    {At::Difficulty, Act::Press, kUp, 0, 1},
    {At::Difficulty, Act::Press, kMenu, 0, -1},
    // The options: round both ways; every row changed and changed back.
    {At::TitleMain, Act::Row, 0, 6, 6},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::Option, Act::Press, kUp, 0, 8},
    {At::Option, Act::Press, kDown, 0, 0},
    {At::Option, Act::Press, kShot, 0, 0},   // nothing on a value's row
    {At::Option, Act::Press, kRight, 0, 0},  // lives
    {At::Option, Act::Press, kLeft, 0, 0},
    {At::Option, Act::Press, kLeft, 0, 0},
    {At::Option, Act::Press, kRight, 0, 0},
    {At::Option, Act::Press, kDown, 0, 1},   // colour depth
    {At::Option, Act::Press, kRight, 0, 1},
    {At::Option, Act::Press, kLeft, 0, 1},
    {At::Option, Act::Press, kDown, 0, 2},   // music: every mode one way round and the other
    {At::Option, Act::Press, kRight, 0, 2},
    {At::Option, Act::Press, kRight, 0, 2},
    {At::Option, Act::Press, kRight, 0, 2},
    {At::Option, Act::Press, kLeft, 0, 2},
    {At::Option, Act::Press, kLeft, 0, 2},
    {At::Option, Act::Press, kLeft, 0, 2},
    {At::Option, Act::Press, kDown, 0, 3},   // sound effects
    {At::Option, Act::Press, kRight, 0, 3},
    {At::Option, Act::Press, kLeft, 0, 3},
    {At::Option, Act::Press, kDown, 0, 4},   // window mode
    {At::Option, Act::Press, kRight, 0, 4},
    {At::Option, Act::Press, kLeft, 0, 4},
    {At::Option, Act::Press, kDown, 0, 5},   // slow-down
    {At::Option, Act::Press, kRight, 0, 5},
    // The reset with the music off and in MIDI (either way the music
    // starts again in wave), and in wave.
    {At::Option, Act::Set, BGM_MODE_OFF, 2, -1},
    {At::Option, Act::Row, 0, 6, 6},
    {At::Option, Act::Press, kShot, 0, 6},
    {At::Option, Act::Set, BGM_MODE_MIDI, 2, -1},
    {At::Option, Act::Row, 0, 6, 6},
    {At::Option, Act::Press, kShot, 0, 6},
    {At::Option, Act::Press, kEnter, 0, 6},
    {At::Option, Act::Restore, 0, 0, -1},
    {At::Option, Act::Restore, 0, 1, -1},
    {At::Option, Act::Restore, 0, 2, -1},
    {At::Option, Act::Restore, 0, 3, -1},
    {At::Option, Act::Restore, 0, 4, -1},
    {At::Option, Act::Restore, 0, 5, -1},
    // The pad's key configuration: round both ways, a button for every row
    // (the second row takes the first's, which then gets the second's old
    // one), one on the auto-focus row that does nothing, the auto-focus
    // toggled twice, the defaults, and out with the map stored.
    {At::Option, Act::Row, 0, 7, 7},
    {At::Option, Act::Press, kShot, 0, 0},
    {At::KeyConfig, Act::Press, kUp, 0, 11},
    {At::KeyConfig, Act::Press, kDown, 0, 0},
    {At::KeyConfig, Act::Press, kShot, 0, 0},  // nothing on a button's row
    {At::KeyConfig, Act::Pad, 0, 5, 0},
    {At::KeyConfig, Act::Press, kDown, 0, 1},
    {At::KeyConfig, Act::Pad, 0, 5, 1},
    {At::KeyConfig, Act::Press, kDown, 0, 2},
    {At::KeyConfig, Act::Pad, 0, 12, 2},
    {At::KeyConfig, Act::Press, kDown, 0, 3},
    {At::KeyConfig, Act::Pad, 0, 13, 3},
    {At::KeyConfig, Act::Press, kDown, 0, 4},
    {At::KeyConfig, Act::Pad, 0, 14, 4},
    {At::KeyConfig, Act::Press, kDown, 0, 5},
    {At::KeyConfig, Act::Pad, 0, 20, 5},
    {At::KeyConfig, Act::Press, kDown, 0, 6},
    {At::KeyConfig, Act::Pad, 0, 21, 6},
    {At::KeyConfig, Act::Press, kDown, 0, 7},
    {At::KeyConfig, Act::Pad, 0, 22, 7},
    {At::KeyConfig, Act::Press, kDown, 0, 8},
    {At::KeyConfig, Act::Pad, 0, 31, 8},
    {At::KeyConfig, Act::Press, kDown, 0, 9},
    {At::KeyConfig, Act::Pad, 0, 7, 9},
    {At::KeyConfig, Act::Press, kLeft, 0, 9},
    {At::KeyConfig, Act::Press, kRight, 0, 9},
    {At::KeyConfig, Act::Press, kDown, 0, 10},
    {At::KeyConfig, Act::Press, kShot, 0, 10},
    {At::KeyConfig, Act::Press, kDown, 0, 11},
    {At::KeyConfig, Act::Press, kShot, 0, 7},
    // Out by the cancel key's exit row, nothing that needs a restart changed.
    {At::Option, Act::Press, kBomb, 0, 8},
    {At::Option, Act::Press, kShot, 0, 6},
    // The records screen: the menu round both ways, a table and the
    // spell-card history round both ways, its shot types round both ways,
    // the statistics until their run time is printed again, the cancel key
    // to the back row.
    {At::TitleMain, Act::Row, 0, 4, 4},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::RecordsMenu, Act::Press, kUp, 0, 0},
    {At::RecordsMenu, Act::Press, kUp, 0, 8},
    {At::RecordsMenu, Act::Press, kDown, 0, 0},
    {At::RecordsMenu, Act::Hold, kDown, 48, -1},
    {At::RecordsMenu, Act::Row, 0, 0, 0},
    {At::RecordsMenu, Act::Press, kShot, 0, 0},
    {At::RecordsTable, Act::Press, kLeft, 0, 5},
    {At::RecordsTable, Act::Press, kRight, 0, 0},
    {At::RecordsTable, Act::Press, kBomb, 0, 0},
    {At::RecordsMenu, Act::Row, 0, 6, 6},
    {At::RecordsMenu, Act::Press, kShot, 0, -1},
    {At::RecordsSpells, Act::Press, kLeft, 0, 14},
    {At::RecordsSpells, Act::Press, kRight, 0, 0},
    {At::RecordsSpells, Act::Press, kDown, 0, 0},
    {At::RecordsSpells, Act::Press, kUp, 0, 0},
    {At::RecordsSpells, Act::Press, kUp, 0, 0},
    {At::RecordsSpells, Act::Press, kDown, 0, 0},
    {At::RecordsSpells, Act::Press, kBomb, 0, 6},
    {At::RecordsMenu, Act::Press, kDown, 0, 7},
    {At::RecordsMenu, Act::Press, kShot, 0, -1},
    {At::RecordsStats, Act::Wait, 0, 70, -1},
    {At::RecordsStats, Act::Press, kShot, 0, -1},
    {At::RecordsMenu, Act::Press, kMenu, 0, 8},
    {At::RecordsMenu, Act::Press, kEnter, 0, -1},
    // The music room: every piece, the cursor round both ways.
    {At::TitleMain, Act::Row, 0, 5, 5},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::MusicRoom, Act::Press, kUp, 0, 6},
    {At::MusicRoom, Act::Press, kShot, 0, 6},
    {At::MusicRoom, Act::Press, kDown, 0, 0},
    {At::MusicRoom, Act::Press, kShot, 0, 0},
    {At::MusicRoom, Act::Press, kDown, 0, 1},
    {At::MusicRoom, Act::Press, kEnter, 0, 1},
    {At::MusicRoom, Act::Press, kDown, 0, 2},
    {At::MusicRoom, Act::Press, kShot, 0, 2},
    {At::MusicRoom, Act::Press, kDown, 0, 3},
    {At::MusicRoom, Act::Press, kShot, 0, 3},
    {At::MusicRoom, Act::Press, kDown, 0, 4},
    {At::MusicRoom, Act::Press, kShot, 0, 4},
    {At::MusicRoom, Act::Press, kDown, 0, 5},
    {At::MusicRoom, Act::Press, kShot, 0, 5},
    {At::MusicRoom, Act::Press, kUp, 0, 4},
    {At::MusicRoom, Act::Hold, kDown, 48, 5},  // a held key moves once
    {At::MusicRoom, Act::Press, kBomb, 0, -1},
    // The options left with the colour depth changed: the program restarts.
    {At::TitleMain, Act::Row, 0, 6, 6},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::Option, Act::Row, 0, 1, 1},
    {At::Option, Act::Press, kRight, 0, 1},
    {At::Option, Act::Press, kBomb, 0, 8},
    {At::Option, Act::Press, kShot, 0, -1},
};

const TourStep kReplaysTour[] = {
    // The replay menu: its list round both ways, left by the cancel key.
    {At::TitleMain, Act::Row, 0, 3, 3},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::ReplayList, Act::Press, kUp, 0, -1},
    {At::ReplayList, Act::Press, kDown, 0, 0},
    {At::ReplayList, Act::Press, kBomb, 0, -1},
    {At::TitleMain, Act::Row, 0, 3, 3},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    // The first replay: its stages round both ways (those it does not hold
    // are passed over), back to the list, then its speeds round both ways
    // and back to the stages, and at last the playback to its end, which
    // comes back to the list.
    {At::ReplayList, Act::Replay, 0, 0, -1},
    {At::ReplayStage, Act::Press, kDown, 0, -1},
    {At::ReplayStage, Act::Press, kDown, 0, -1},
    {At::ReplayStage, Act::Press, kUp, 0, -1},
    {At::ReplayStage, Act::Press, kBomb, 0, -1},
    {At::ReplayList, Act::Replay, 0, 0, -1},
    {At::ReplayStage, Act::Stage, 0, 0, -1},
    {At::ReplaySpeed, Act::Press, kUp, 0, 2},
    {At::ReplaySpeed, Act::Press, kDown, 0, 0},
    {At::ReplaySpeed, Act::Press, kBomb, 0, -1},
    {At::ReplayStage, Act::Stage, 0, 0, -1},
    {At::ReplaySpeed, Act::Speed, 0, 0, -1},
    {At::ReplayList, Act::Press, 0, 0, -1},
    // The second, paused two seconds in: the menu's two rows each way and
    // round (a playback offers no retry, so up and down each go to the
    // other row), the retry key, which does nothing in a playback, and the
    // pause key, which closes the menu; then on to its end.
    {At::ReplayList, Act::Replay, 0, 0, -1},
    {At::ReplayStage, Act::Stage, 0, 0, -1},
    {At::ReplaySpeed, Act::Speed, 0, 0, -1},
    {At::Playback, Act::Wait, 0, 120, -1},
    {At::Playback, Act::Press, kMenu, 0, -1},
    {At::Paused, Act::Wait, 0, 20, -1},
    {At::Paused, Act::Press, kDown, 0, PAUSE_MENU_TITLE},
    {At::Paused, Act::Wait, 0, 12, -1},
    {At::Paused, Act::Press, kUp, 0, PAUSE_MENU_RESUME},
    {At::Paused, Act::Wait, 0, 12, -1},
    {At::Paused, Act::Press, kUp, 0, PAUSE_MENU_TITLE},
    {At::Paused, Act::Wait, 0, 12, -1},
    {At::Paused, Act::Press, kDown, 0, PAUSE_MENU_RESUME},
    {At::Paused, Act::Wait, 0, 12, -1},
    {At::Paused, Act::Press, INPUT_RETRY, 0, PAUSE_MENU_RESUME},
    {At::Paused, Act::Wait, 0, 12, -1},
    {At::Paused, Act::Press, kMenu, 0, -1},
    {At::ReplayList, Act::Press, 0, 0, -1},
    // The third.
    {At::ReplayList, Act::Replay, 0, 0, -1},
    {At::ReplayStage, Act::Stage, 0, 0, -1},
    {At::ReplaySpeed, Act::Speed, 0, 0, -1},
    {At::ReplayList, Act::Press, 0, 0, -1},
    // Back to the main menu, and the options left with the window mode
    // changed: the program restarts.
    {At::ReplayList, Act::Press, kBomb, 0, -1},
    {At::TitleMain, Act::Row, 0, 6, 6},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::Option, Act::Row, 0, 4, 4},
    {At::Option, Act::Press, kRight, 0, 4},
    {At::Option, Act::Press, kBomb, 0, 8},
    {At::Option, Act::Press, kShot, 0, -1},
};

// The program after the window mode's restart: the main menu's quit at once,
// the music off as the first tour left it.
const TourStep kQuitTour[] = {
    {At::TitleMain, Act::Press, kBomb, 0, 7},
    {At::TitleMain, Act::Press, kShot, 0, -1},
};

// The program started once more: the music set to MIDI, and the main menu's
// quit.
const TourStep kMidiQuitTour[] = {
    {At::TitleMain, Act::Row, 0, 6, 6},
    {At::TitleMain, Act::Press, kShot, 0, -1},
    {At::Option, Act::Set, BGM_MODE_MIDI, 2, -1},
    {At::Option, Act::Press, kBomb, 0, 8},
    {At::Option, Act::Press, kShot, 0, 6},
    {At::TitleMain, Act::Press, kBomb, 0, 7},
    {At::TitleMain, Act::Press, kShot, 0, -1},
};

struct TourScript {
  const char* name;
  const char* what;
  const TourStep* steps;
  int count;
};
const TourScript kTours[] = {
    {"T1", "the front end's menus from the title: main menu, a new game's choices, options, key configuration, "
          "records, music room; the options left for a restart by the colour depth",
     kMenusTour, static_cast<int>(sizeof kMenusTour / sizeof kMenusTour[0])},
    {"T2", "the program after that restart: the replay menu, replays played back three times to their end, "
          "one paused; the options left for a restart by the window mode alone",
     kReplaysTour, static_cast<int>(sizeof kReplaysTour / sizeof kReplaysTour[0])},
    {"T3", "the program after that restart, full screen: quit from the main menu with the music off", kQuitTour,
     static_cast<int>(sizeof kQuitTour / sizeof kQuitTour[0])},
    {"T4", "the program started once more: the music set to MIDI, quit from the main menu", kMidiQuitTour,
     static_cast<int>(sizeof kMidiQuitTour / sizeof kMidiQuitTour[0])},
};
constexpr int kTourCount = static_cast<int>(sizeof kTours / sizeof kTours[0]);

// The game frames of the run that saved each replay slot, in order.
std::vector<FrameMark> g_SlotRecordings[RESULT_SLOT_COUNT];

// The configuration a run that ended in a restart leaves to the next,
// as the program keeps it in memory over its restart.
ConfigInf g_RestartConfig;
bool g_bRestartConfig = false;

// The slot of a replay's path ("./replay/qz9_NN.rpy"), or -1.
int SlotOfPath(const char* path) {
  int n = 0;
  char end = 0;
  if (std::sscanf(path, "./replay/qz9_%2d.rpy%c", &n, &end) != 1 || n < 1 || n > RESULT_SLOT_COUNT) return -1;
  return n - 1;
}

// The stage slots (0-6) a header holds records for: the first and the last.
void HeldStages(const ReplayHeader& h, int* first, int* last) {
  *first = *last = -1;
  for (int s = 0; s < static_cast<int>(REPLAY_STAGES); ++s) {
    if (h.stageOffset[s] == 0) continue;
    if (*first < 0) *first = s;
    *last = s;
  }
}

class Tour {
 public:
  Tour(const TourScript& script, TraceTour* seen) : m_Script(script), m_Seen(*seen) {}

  // After the program's start: the configuration a restart kept, a pad.
  void Begin() {
    if (g_bRestartConfig) g_Supervisor.m_Config = g_RestartConfig;
    g_bRestartConfig = false;
    m_Sim.padCount = 1;
    platform::SetInputSimulation(&m_Sim);
    CheckPadPresent();
  }

  // After the last step, before the program's end.
  void End(int result) {
    m_Seen.endResult = result;
    // What the options were left with when the program restarted.
    const titleSysInf* t = g_pTitle;
    const ConfigInf& c = g_Supervisor.m_Config;
    if (result == FRAME_RESTART && t != nullptr && t->m_nState == TITLE_MAIN && t->m_nPrevState == TITLE_OPTION) {
      if (c.colorDepth != t->m_ConfigCopy.colorDepth)
        m_Seen.restartsBy |= 1;
      else if (c.windowed != t->m_ConfigCopy.windowed)
        m_Seen.restartsBy |= 2;
    }
    if (result == FRAME_RESTART) {
      g_RestartConfig = g_Supervisor.m_Config;
      g_bRestartConfig = true;
    }
    m_Sim.padCount = 0;
    CheckPadPresent();
    platform::SetInputSimulation(nullptr);
  }

  uint16_t Next() {
    m_Sim.joy.buttons = 0;
    if ((m_wLast != 0 || m_bPadPressed) && !m_bHolding) {
      // A key or button pressed is let go in the next step, which first
      // checks where the press that ended a step left the cursor.
      if (m_nPressedStep >= 0) {
        const TourStep& pressed = m_Script.steps[m_nPressedStep];
        if (pressed.expect >= 0 && Cursor(pressed.at) != pressed.expect) Unexpected(m_nPressedStep);
      }
      m_wLast = 0;
      m_bPadPressed = false;
      return 0;
    }
    if (m_nStep >= m_Script.count) ++m_nAfterScript;
    while (m_nStep < m_Script.count) {
      const TourStep& s = m_Script.steps[m_nStep];
      if (!Ready(s.at)) return 0;
      uint16_t key = 0;
      if (!Do(s, &key)) {
        m_nPressedStep = -1;
        return Press(key);
      }
      // Done: the next step, at once when this one pressed nothing.
      m_nPressedStep = m_nStep++;
      m_nWaited = 0;
      if (key != 0 || m_bPadPressed) return Press(key);
    }
    return 0;
  }

  // The program ends the run (its last step quits or restarts it); a
  // script played out with the program still going ends it a while later.
  bool Over() const { return m_nStep >= m_Script.count && m_nAfterScript > kTourGrace; }

  void Count();

 private:
  uint16_t Press(uint16_t key) {
    m_wLast = key;
    m_wPressed = key;
    return key;
  }

  static bool TitleIn(int state, int subState, int frames) {
    const titleSysInf* t = g_pTitle;
    return g_Supervisor.m_nScene == SCENE_TITLE && t != nullptr && t->m_nState == state &&
           t->m_nSubState == subState && t->m_nStateFrames >= frames;
  }
  static bool RecordsIn(int state, int frames) {
    const ResultSysInf* r = g_pResult;
    return g_Supervisor.m_nScene == SCENE_RECORDS && r != nullptr && r->m_nMode == 0 && r->m_nState == state &&
           r->m_nFrames >= frames;
  }

  // The screen takes keys.
  static bool Ready(At at) {
    switch (at) {
      case At::TitleMain: return TitleIn(TITLE_MAIN, 1, 31);
      case At::Difficulty: return TitleIn(TITLE_DIFFICULTY, 1, 0);
      case At::Character: return TitleIn(TITLE_CHARACTER, 1, 0);
      case At::Shot: return TitleIn(TITLE_SHOT, 1, 0);
      case At::Option: return TitleIn(TITLE_OPTION, 1, 8);
      case At::KeyConfig: return TitleIn(TITLE_KEY_CONFIG, 1, 4);
      case At::ReplayList: return TitleIn(TITLE_REPLAY, 1, 0) && g_pTitle->m_nSubFrames >= 10;
      case At::ReplayStage: return TitleIn(TITLE_REPLAY, 2, 0);
      case At::ReplaySpeed: return TitleIn(TITLE_REPLAY, 3, 0);
      case At::RecordsMenu: return RecordsIn(RESULT_MENU, 10);
      case At::RecordsTable:
        return g_pResult != nullptr && RecordsIn(g_pResult->m_nState, 32) && g_pResult->m_nState >= RESULT_TABLE_FIRST &&
               g_pResult->m_nState < RESULT_TABLE_FIRST + 6;
      case At::RecordsSpells: return RecordsIn(RESULT_SPELLS, 32);
      case At::RecordsStats: return RecordsIn(RESULT_STATS, 10);
      case At::MusicRoom: return g_Supervisor.m_nScene == SCENE_MUSIC_ROOM && g_MusicRoom.m_nState == 1;
      case At::Playback:
        return g_Supervisor.m_nScene == SCENE_GAME && g_GameManager.IsReplay() &&
               g_GameManager.m_byPauseState == PAUSE_NONE && !g_GameManager.m_byContinueMenu;
      case At::Paused:
        return g_Supervisor.m_nScene == SCENE_GAME && g_GameManager.IsReplay() &&
               g_GameManager.m_byPauseState != PAUSE_NONE;
    }
    return false;
  }

  static int Cursor(At at) {
    switch (at) {
      case At::RecordsMenu:
      case At::RecordsTable:
      case At::RecordsSpells:
      case At::RecordsStats: return g_pResult != nullptr ? g_pResult->m_nCursor : -99;
      case At::MusicRoom: return g_Supervisor.m_nScene == SCENE_MUSIC_ROOM ? g_MusicRoom.m_nCursor : -99;
      case At::Paused:
        return g_Supervisor.m_nScene == SCENE_GAME && g_GameManager.m_byPauseState != PAUSE_NONE
                   ? g_TextOverlay.m_PauseMenu.state
                   : -99;
      default: return g_pTitle != nullptr ? g_pTitle->m_nCursor : -99;
    }
  }

  // The rows of the screen's cursor.
  static int Rows(At at) {
    switch (at) {
      case At::TitleMain: return 8;
      case At::Option: return 9;
      case At::KeyConfig: return 12;
      case At::RecordsMenu: return 9;
      case At::MusicRoom: return MUSIC_ROOM_ROWS;
      case At::ReplayList: return g_pTitle->m_nReplayCount;
      default: return 0;
    }
  }

  // One step of s: false while it goes on (with *key to press), true when
  // it is done (with *key its last press, if any).
  bool Do(const TourStep& s, uint16_t* key) {
    titleSysInf* t = g_pTitle;
    switch (s.act) {
      case Act::Press: *key = s.key; return true;
      case Act::Pad:
        m_Sim.joy.buttons = 1u << s.arg;
        m_bPadPressed = true;
        return true;
      case Act::Row: {
        const int cursor = Cursor(s.at);
        if (cursor == s.arg) return true;
        *key = Towards(cursor, s.arg, Rows(s.at), kUp, kDown);
        return false;
      }
      case Act::Set:
      case Act::Restore: {
        if (t->m_nCursor != s.arg) {
          *key = Towards(t->m_nCursor, s.arg, 9, kUp, kDown);
          return false;
        }
        const int value = *TitleOptionValue(g_Supervisor.m_Config, s.arg);
        const int wanted = s.act == Act::Set ? s.key : *TitleOptionValue(t->m_ConfigCopy, s.arg);
        if (value == wanted) return true;
        *key = kRight;
        return false;
      }
      case Act::Hold:
        m_bHolding = ++m_nWaited < s.arg;
        *key = s.key;
        return !m_bHolding;
      case Act::Wait: return ++m_nWaited > s.arg;
      case Act::Replay: {
        // Of the replays the runs saved, in the list's order, the tour
        // plays three times: the first from its first stage at the
        // recorded rate, the first of those that hold the most stages
        // (more than one) from its last at normal speed, the last from its
        // first fast.
        int saved[TITLE_REPLAYS], n = 0, entry = -1;
        for (int i = 0; i < t->m_nReplayCount && i < TITLE_REPLAYS; ++i) {
          const int slot = SlotOfPath(t->m_aszReplayPaths[i]);
          if (slot >= 0 && !g_SlotRecordings[slot].empty()) saved[n++] = i;
        }
        if (n == 0) return true;  // none: the steps that follow wait in vain
        if (m_nPlayback == 1) {
          int most = 0;
          for (int k = 0; k < n; ++k) {
            int first, last;
            HeldStages(t->m_aReplayHeaders[saved[k]], &first, &last);
            if (last > first && last - first > most) {
              entry = saved[k];
              most = last - first;
            }
          }
          if (entry < 0) entry = saved[n > 1 ? 1 : 0];
        } else {
          entry = m_nPlayback == 0 ? saved[0] : m_nPlayback == 2 ? saved[n - 1] : saved[m_nPlayback % n];
        }
        if (t->m_nCursor != entry) {
          *key = Towards(t->m_nCursor, entry, t->m_nReplayCount, kUp, kDown);
          return false;
        }
        int first, last;
        HeldStages(t->m_aReplayHeaders[entry], &first, &last);
        m_nPlanStage = m_nPlayback == 1 ? last : first;
        static const int kSpeeds[3] = {REPLAY_SPEED_RECORDED_RATE, REPLAY_SPEED_NORMAL, REPLAY_SPEED_FAST};
        m_nPlanSpeed = kSpeeds[m_nPlayback % 3];
        *key = kShot;
        return true;
      }
      case Act::Stage:
        if (t->m_nCursor != m_nPlanStage) {
          *key = kDown;
          return false;
        }
        *key = kShot;
        return true;
      case Act::Speed:
        if (t->m_nCursor != m_nPlanSpeed) {
          *key = kDown;
          return false;
        }
        ++m_nPlayback;
        *key = kShot;
        return true;
    }
    return true;
  }

  void Unexpected(int step) {
    if (m_Seen.unexpected++ == 0) {
      char text[128];
      std::snprintf(text, sizeof text, "tour %s step %d: cursor %d where %d was expected", m_Script.name, step,
                    Cursor(m_Script.steps[step].at), m_Script.steps[step].expect);
      m_Seen.firstUnexpected = text;
    }
  }

  void CountTitle();
  void CountPlayback();
  void CountMusicRoom();
  void CountRecords();

  const TourScript& m_Script;
  TraceTour& m_Seen;
  platform::InputSimulation m_Sim;
  int m_nStep = 0;
  int m_nPressedStep = -1;  // the step whose last press the step before made; -1 another press
  int m_nAfterScript = 0;   // steps since the script's last
  int m_nWaited = 0;
  uint16_t m_wLast = 0;     // the key pressed in the step before, let go in this one
  uint16_t m_wPressed = 0;  // the key pressed in the step just played
  bool m_bPadPressed = false;
  bool m_bHolding = false;  // the key pressed is held in the next step too
  int m_nPlayback = 0;      // playbacks started
  int m_nPlanStage = 0, m_nPlanSpeed = 0;
  // What the step before showed.
  int m_nWasScene = -1, m_nWasTitleState = -1, m_nWasCursor = -1, m_nWasTitleSubState = -1;
  int m_nWasPauseState = -1;  // of a game's pause menu, -1 none open
  ConfigInf m_WasConfig{};
  int16_t m_aWasKeyMap[CONFIG_PAD_BUTTONS] = {};
  bool m_bWasKeyMapOpen = false, m_bWasKeyMapDefault = false;
  int m_nWasResultState = -1, m_nWasResultCursor = -1, m_nWasPageCharacter = -1;
  // The playback under way: its slot and the frame it last compared.
  int m_nPlaySlot = -1;
  bool m_bWasPaused = false;
  uint32_t m_dwLastKey = 0;
  size_t m_nMarkIndex = 0;
};

uint16_t TourNext(Tour* tour) { return tour->Next(); }
void TourCount(Tour* tour) { tour->Count(); }
bool TourOver(const Tour* tour) { return tour->Over(); }

void Tour::Count() {
  const int scene = g_Supervisor.m_nScene;
  if (scene == SCENE_TITLE && g_pTitle != nullptr) CountTitle();
  if (scene == SCENE_GAME || m_nPlaySlot >= 0) CountPlayback();
  if (scene == SCENE_MUSIC_ROOM) CountMusicRoom();
  if (scene == SCENE_RECORDS && g_pResult != nullptr) CountRecords();
  m_nWasScene = scene;
  m_nWasTitleState = scene == SCENE_TITLE && g_pTitle != nullptr ? g_pTitle->m_nState : -1;
  m_nWasCursor = scene == SCENE_TITLE && g_pTitle != nullptr ? g_pTitle->m_nCursor : -1;
  m_nWasTitleSubState = scene == SCENE_TITLE && g_pTitle != nullptr ? g_pTitle->m_nSubState : -1;
  m_nWasPauseState =
      scene == SCENE_GAME && g_GameManager.m_byPauseState != PAUSE_NONE ? g_TextOverlay.m_PauseMenu.state : -1;
  m_WasConfig = g_Supervisor.m_Config;
  if (m_nWasTitleState == TITLE_KEY_CONFIG) std::memcpy(m_aWasKeyMap, g_pTitle->m_aKeyMap, sizeof m_aWasKeyMap);
  m_nWasResultState = g_pResult != nullptr ? g_pResult->m_nState : -1;
  m_nWasResultCursor = g_pResult != nullptr ? g_pResult->m_nCursor : -1;
  m_nWasPageCharacter = g_pResult != nullptr ? g_pResult->m_nPageCharacter : -1;
  m_wPressed = 0;
}

void Tour::CountTitle() {
  const titleSysInf& t = *g_pTitle;
  const ConfigInf& c = g_Supervisor.m_Config;
  const int state = t.m_nState, was = m_nWasTitleState;
  const bool pressed = m_wPressed != 0;
  if (state == TITLE_MAIN && t.m_nSubState == 1) {
    m_Seen.mainRows |= 1 << t.m_nCursor;
    if (was == TITLE_MAIN && pressed) {
      if (m_wPressed == kUp && m_nWasCursor == 0 && t.m_nCursor == 7) m_Seen.mainPaths |= 1;
      if (m_wPressed == kDown && m_nWasCursor == 7 && t.m_nCursor == 0) m_Seen.mainPaths |= 2;
      if ((m_wPressed & INPUT_CANCEL_MASK) != 0 && m_nWasCursor != 7 && t.m_nCursor == 7) m_Seen.mainPaths |= 4;
    }
  }
  // The quit's row confirmed: the music mode it quits with.
  if (state == TITLE_MAIN && was == TITLE_MAIN && m_nWasTitleSubState == 1 && t.m_nSubState == 2)
    m_Seen.quitMusic |= 1 << c.bgmMode;
  if (t.m_nSubState == 1) {
    if (state == TITLE_DIFFICULTY) m_Seen.difficultyRows |= 1 << t.m_nCursor;
    if (state == TITLE_CHARACTER) m_Seen.characterRows |= 1 << t.m_nCursor;
    if (state == TITLE_SHOT) m_Seen.shotRows |= 1 << t.m_nCursor;
  }
  if (was == TITLE_SHOT && state == TITLE_CHARACTER) m_Seen.selectionBacks |= 1;
  if (was == TITLE_CHARACTER && state == TITLE_DIFFICULTY) m_Seen.selectionBacks |= 2;
  if (was == TITLE_DIFFICULTY && state == TITLE_MAIN) m_Seen.selectionBacks |= 4;
  ConfigInf copy = t.m_ConfigCopy;
  ConfigInf now = c;
  if (state == TITLE_OPTION) {
    m_Seen.bgmModes |= 1 << c.bgmMode;
    for (int row = 0; row < 6; ++row)
      if (*TitleOptionValue(now, row) != *TitleOptionValue(copy, row)) m_Seen.optionsChanged |= 1 << row;
    // A reset: every value it sets at its default after the press.
    if ((m_wPressed & INPUT_CONFIRM_MASK) != 0 && t.m_nCursor == 6 && c.slowMode == 0 && c.lives == 2 &&
        c.bombs == 3 && c.seEnabled == 1 && c.bgmMode == BGM_MODE_WAVE)
      ++(m_WasConfig.bgmMode == BGM_MODE_WAVE ? m_Seen.resetsFromWave : m_Seen.resetsFromOther);
  }
  if (was == TITLE_OPTION && state == TITLE_MAIN) {
    bool restored = true;
    for (int row = 0; row < 6; ++row) restored &= *TitleOptionValue(now, row) == *TitleOptionValue(copy, row);
    m_Seen.optionsRestored += restored;
  }
  static const int16_t kDefaults[CONFIG_PAD_BUTTONS] = {0, 1, 2, 4, -1, -1, -1, -1, 3};
  const bool keyMapOpen = state == TITLE_KEY_CONFIG && t.m_nSubState == 1;
  const bool isDefault = std::memcmp(t.m_aKeyMap, kDefaults, sizeof kDefaults) == 0;
  if (keyMapOpen && m_bWasKeyMapOpen) {
    const int pad = m_bPadPressed && m_Sim.joy.buttons != 0 ? __builtin_ctz(m_Sim.joy.buttons) : -1;
    bool assigned = false, other = false;
    for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) {
      if (t.m_aKeyMap[i] == m_aWasKeyMap[i]) continue;
      if (pad >= 0 && t.m_aKeyMap[i] == pad) assigned = true; else other = true;
    }
    if (assigned) m_Seen.keysAssigned |= 1 << t.m_nCursor;
    if (assigned && other) ++m_Seen.keySwaps;
    if (c.autoFocus != m_WasConfig.autoFocus) ++m_Seen.autoFocusToggles;
    if (isDefault && !m_bWasKeyMapDefault) m_Seen.keyDefaults = true;
  }
  m_bWasKeyMapDefault = isDefault;
  m_bWasKeyMapOpen = keyMapOpen;
  if (was == TITLE_KEY_CONFIG && state == TITLE_OPTION && std::memcmp(c.padButton, m_aWasKeyMap, sizeof m_aWasKeyMap) == 0)
    m_Seen.keyMapStored = true;
  if (state == TITLE_REPLAY && t.m_nSubState == 1) m_Seen.replaysListed = std::max(m_Seen.replaysListed, t.m_nReplayCount);
}

void Tour::CountPlayback() {
  const CGameManager& gm = g_GameManager;
  const bool playing = g_Supervisor.m_nScene == SCENE_GAME && gm.IsReplay();
  if (!playing) {
    // The playback is over: it went on to the recording's end, or not. Fast
    // forward plays up to five frames a step, so the last frame seen is one
    // of the recording's last five.
    if (m_nPlaySlot >= 0 && m_nMarkIndex + 5 >= g_SlotRecordings[m_nPlaySlot].size() &&
        m_nMarkIndex < g_SlotRecordings[m_nPlaySlot].size() &&
        g_SlotRecordings[m_nPlaySlot][m_nMarkIndex].key == m_dwLastKey)
      ++m_Seen.playbacksToEnd;
    m_nPlaySlot = -1;
    return;
  }
  const bool paused = gm.m_byPauseState != PAUSE_NONE;
  if (m_nPlaySlot >= 0 && paused != m_bWasPaused) ++(paused ? m_Seen.playbackPauses : m_Seen.playbackResumes);
  m_bWasPaused = paused;
  // The pause menu's two rows: where a press of up or down took its cursor.
  if (paused && m_nWasPauseState >= 0) {
    const int was = m_nWasPauseState, now = g_TextOverlay.m_PauseMenu.state;
    const bool down = m_wPressed == kDown, up = m_wPressed == kUp;
    if (down && was == PAUSE_MENU_RESUME && now == PAUSE_MENU_TITLE) m_Seen.playbackPauseMoves |= 1;
    if (up && was == PAUSE_MENU_TITLE && now == PAUSE_MENU_RESUME) m_Seen.playbackPauseMoves |= 2;
    if (up && was == PAUSE_MENU_RESUME && now == PAUSE_MENU_TITLE) m_Seen.playbackPauseMoves |= 4;
    if (down && was == PAUSE_MENU_TITLE && now == PAUSE_MENU_RESUME) m_Seen.playbackPauseMoves |= 8;
  }
  if (!paused && g_Hud.IsDialogueRunning()) m_Seen.playbackTalkSpeeds |= 1 << gm.m_byReplayMode;
  if (m_nPlaySlot < 0) {
    m_nPlaySlot = SlotOfPath(gm.m_szReplayPath);
    if (m_nPlaySlot < 0 || g_SlotRecordings[m_nPlaySlot].empty()) {
      m_nPlaySlot = -1;
      return;
    }
    ++m_Seen.playbacks;
    m_Seen.playbackSpeeds |= 1 << gm.m_byReplayMode;
    m_Seen.playbackStages |= 1 << gm.m_nStage;
    m_dwLastKey = 0;
    m_nMarkIndex = 0;
  }
  const uint32_t key = FrameKey();
  if (key == m_dwLastKey) return;
  m_dwLastKey = key;
  const std::vector<FrameMark>& marks = g_SlotRecordings[m_nPlaySlot];
  // The frames come in order: the recording's are looked up onwards.
  while (m_nMarkIndex < marks.size() && marks[m_nMarkIndex].key < key) ++m_nMarkIndex;
  if (m_nMarkIndex >= marks.size() || marks[m_nMarkIndex].key != key) {
    ++m_Seen.playbackBeyond;
    return;
  }
  if (marks[m_nMarkIndex].state == PlayState()) {
    ++m_Seen.playbackFrames;
    return;
  }
  if (m_Seen.playbackMismatches++ == 0) {
    char text[128];
    std::snprintf(text, sizeof text, "replay of slot %d: stage %d frame %d differs from its recording", m_nPlaySlot + 1,
                  gm.m_nStage, gm.m_nFrame);
    m_Seen.firstMismatch = text;
  }
}

void Tour::CountMusicRoom() {
  const CMusicRoom& m = g_MusicRoom;
  if ((m_wPressed & INPUT_CONFIRM_MASK) == 0 || m.m_nState != 1 || m.m_pEntries == nullptr) return;
  if (m.m_nPlaying != m.m_nCursor) return;
  m_Seen.piecesStarted |= 1 << m.m_nPlaying;
  // Its comment: every line it has printed in the step.
  bool all = true, any = false;
  for (const auto& line : m.m_pEntries[m.m_nPlaying].comment) {
    const std::string text(line, strnlen(line, 64));
    if (text.empty()) continue;
    any = true;
    all &= std::find(g_PrintedTexts.begin(), g_PrintedTexts.end(), text) != g_PrintedTexts.end();
  }
  if (any && all) m_Seen.commentsShown |= 1 << m.m_nPlaying;
}

void Tour::CountRecords() {
  const ResultSysInf& r = *g_pResult;
  if (r.m_nMode != 0) return;
  const int state = r.m_nState, cursor = r.m_nCursor, was = m_nWasResultCursor;
  const bool same = state == m_nWasResultState || (m_nWasResultState >= RESULT_TABLE_FIRST && state >= RESULT_TABLE_FIRST &&
                                                   m_nWasResultState < RESULT_TABLE_FIRST + 6 && state < RESULT_TABLE_FIRST + 6);
  const uint16_t k = m_wPressed;
  if (same && state == RESULT_MENU) {
    if (k == kUp && was == 0 && cursor == 8) m_Seen.recordsPaths |= 1 << 0;
    if (k == kDown && was == 8 && cursor == 0) m_Seen.recordsPaths |= 1 << 1;
    if ((k & INPUT_CANCEL_MASK) != 0 && was != 8 && cursor == 8) m_Seen.recordsPaths |= 1 << 2;
  }
  if (same && state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6) {
    if (k == kLeft && was == 0 && cursor == 5) m_Seen.recordsPaths |= 1 << 3;
    if (k == kRight && was == 5 && cursor == 0) m_Seen.recordsPaths |= 1 << 4;
  }
  if (same && state == RESULT_SPELLS) {
    if (k == kLeft && was == 0 && cursor == 14) m_Seen.recordsPaths |= 1 << 5;
    if (k == kRight && was == 14 && cursor == 0) m_Seen.recordsPaths |= 1 << 6;
    if (k == kUp && m_nWasPageCharacter == 0 && r.m_nPageCharacter == 6) m_Seen.recordsPaths |= 1 << 7;
    if (k == kDown && m_nWasPageCharacter == 6 && r.m_nPageCharacter == 0) m_Seen.recordsPaths |= 1 << 8;
  }
  if (state == RESULT_STATS && r.m_nFrames > 1) {
    char line[64];
    platform::Utf8ToCp932("総起動時間", line, sizeof line);
    for (const std::string& text : g_PrintedTexts)
      if (text.compare(0, std::strlen(line), line) == 0) m_Seen.recordsPaths |= 1 << 9;
  }
  if (state == RESULT_LEAVE) m_Seen.recordsPaths |= 1 << 10;
}

// The hooks of one run's watch on what the program prints and writes, each
// chained to whatever was set before (the draw watch's text hook) and put
// back at the end.
class FileWatch {
 public:
  FileWatch() {
    g_pfnPreviousTextWatched = g_pfnSprtTextWatched;
    g_pfnSprtTextWatched = &OnTextWatched;
    m_pPreviousWritten = g_pfnWholeFileWritten;
    g_pfnWholeFileWritten = &OnFileWritten;
    g_PrintedTexts.clear();
    g_WrittenFiles.clear();
  }
  ~FileWatch() {
    g_pfnSprtTextWatched = g_pfnPreviousTextWatched;
    g_pfnPreviousTextWatched = nullptr;
    g_pfnWholeFileWritten = m_pPreviousWritten;
    g_PrintedTexts.clear();
    g_WrittenFiles.clear();
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

 private:
  void (*m_pPreviousWritten)(const char*) = nullptr;
};

// The harness's calendar: every run is played on the same day.
int TraceDate(int* month, int* day) {
  *month = 7;
  *day = 24;
  return 1;
}

// What the score file holds once the run is over, for the coverage.
void KeptRecords(TraceCoverage* seen) {
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  static SpellCardRecord cards[SPELL_CARD_COUNT];
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) InitSpellCardRecord(&cards[i], i);
  CScoreFile::GetSpellCards(image, cards);
  seen->cardAttempts.assign(SPELL_CARD_COUNT, 0);
  seen->cardCaptures.assign(SPELL_CARD_COUNT, 0);
  seen->shotCaptures.assign(SPELL_CARD_COUNT * 7, 0);
  seen->bestBonus.assign(SPELL_CARD_COUNT * 7, 0);
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) {
    for (int s = 0; s < 7; ++s) {
      seen->shotCaptures[i * 7 + s] = cards[i].captures[s];
      seen->bestBonus[i * 7 + s] = cards[i].bestBonus[s];
    }
  }
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) {
    seen->cardAttempts[i] = cards[i].attempts[6];
    seen->cardCaptures[i] = cards[i].captures[6];
  }
  PlayStats stats;
  InitPlayStats(&stats);
  CScoreFile::GetPlayStats(image, &stats);
  for (int d = 0; d < PLAY_STATS_BLOCKS; ++d) {
    seen->plays[d] = static_cast<int>(stats.blocks[d].plays);
    seen->continuesKept[d] = static_cast<int>(stats.blocks[d].continues);
    seen->retries[d] = static_cast<int>(stats.blocks[d].retries);
  }
  for (int st = 0; st < SHOT_TYPE_COUNT; ++st) seen->shotPlays[st] = static_cast<int>(stats.blocks[6].shotPlays[st]);
  CScoreFile::Free(image);
}

// Run r: a play run of kRuns, or past them a tour of kTours.
const char* RunName(int r) { return r < kRunCount ? kRuns[r].name : kTours[r - kRunCount].name; }

bool PlayRun(const std::string& archive, int r, std::vector<TraceWindow>* windows, const TraceDump* dump,
             std::string* error, TraceCoverage* coverage) {
  const char* const name = RunName(r);
  GameHarness h;
  // The program's own title, run end, result screen and records.
  h.Services().createTitle = DefaultSupervisorServices()->createTitle;
  h.Services().gameEnd = DefaultSupervisorServices()->gameEnd;
  h.Services().localDate = &TraceDate;
  h.Components().runSilentRecords = DefaultGameComponents()->runSilentRecords;
  // The generator as the program starts with it: each run plays the same
  // whatever ran before it in the process; what the runs before it left in
  // the folder is what it takes over.
  g_Random = CRandom{};
  // The draws (and the textures made) of the start-up's loader are the
  // first window's.
  DrawWatch watch;
  SoundWatch sounds;
  FileWatch files;
  // The parts the watches fold, after the parts of the state.
  auto watched = [&](int p) -> Digest& { return p == TRACE_DRAW ? watch.Draws() : sounds.Sounds(); };
  if (!h.Start(archive)) {
    *error = std::string("run ") + name + ": the program did not start\n" + LogText();
    return false;
  }
  // What the program starts with when it finds no configuration file. The
  // music stays off as the harness starts it (the program's own default is
  // wave when bgm/qz09_01.wav lies in the current folder, else MIDI; the
  // runs' folder has no bgm/): a run that wants music sets it on the title's
  // options menu.
  ConfigInf defaults;
  std::memset(&defaults, 0, sizeof defaults);
  ApplyConfigDefaults(&defaults);
  ConfigInf& cfg = g_Supervisor.m_Config;
  cfg.frameSkip = defaults.frameSkip;
  cfg.slowMode = defaults.slowMode;
  cfg.lives = defaults.lives;
  cfg.bombs = defaults.bombs;
  cfg.difficulty = defaults.difficulty;
  cfg.sceneryDensity = defaults.sceneryDensity;

  Driver driver;
  driver.run = r < kRunCount ? &kRuns[r] : nullptr;
  std::unique_ptr<Tour> tour;
  if (r >= kRunCount) tour.reset(new Tour(kTours[r - kRunCount], &driver.seen.tour));
  driver.tour = tour.get();
  if (tour != nullptr) tour->Begin();
  int lastResult = FRAME_GO_ON;
  Digest parts[TRACE_PARTS];
  std::string listings[TRACE_PARTS];
  TraceWindow w;
  w.run = r;
  for (int step = 0; step < kStepLimit; ++step) {
    const int window = step / kTraceWindow;
    const bool dumping = dump != nullptr && dump->out != nullptr && dump->run == r && dump->window == window;
    for (int p = 0; p < TRACE_PARTS; ++p) {
      Digest& g = IsWatched(p) ? watched(p) : parts[p];
      g.SetListing(dumping && (dump->part < 0 || dump->part == p) ? &listings[p] : nullptr);
    }
    const int result = h.Step(driver.Next());
    sounds.EndStep();
    lastResult = result;
    driver.Count();
    for (int p = 0; p < TRACE_PARTS; ++p)
      if (kParts[p] != nullptr) kParts[p](parts[p]);
    for (const std::string& path : g_WrittenFiles) {
      const std::string base = path.substr(path.find_last_of('/') + 1);
      ++(base == SCORE_FILE_NAME ? driver.seen.scoreWrites : driver.seen.otherWrites);
      if (base.size() > 4 && base.compare(base.size() - 4, 4, ".rpy") == 0) ++driver.seen.replayWrites;
    }
    g_PrintedTexts.clear();
    g_WrittenFiles.clear();
    if (dumping) {
      std::fprintf(dump->out, "run %d (%s) window %d step %d: scene %d stage %d frame %d\n", r, name, window,
                   step, g_Supervisor.m_nScene, g_GameManager.m_nStage, g_GameManager.m_nFrame);
      for (int p = 0; p < TRACE_PARTS; ++p) {
        if (dump->part >= 0 && dump->part != p) continue;
        std::fprintf(dump->out, " %s:%s\n", kTracePartNames[p], listings[p].c_str());
        listings[p].clear();
      }
    }
    const bool over = result != FRAME_GO_ON || driver.Over();
    if ((step + 1) % kTraceWindow == 0 || over) {
      w.window = window;
      for (int p = 0; p < TRACE_PARTS; ++p) w.digest[p] = Fold32((IsWatched(p) ? watched(p) : parts[p]).Take());
      w.scene = g_Supervisor.m_nScene;
      w.stage = g_GameManager.m_nStage;
      w.frame = g_GameManager.m_nFrame;
      windows->push_back(w);
    }
    if (over) break;
  }
  for (Digest& g : parts) g.SetListing(nullptr);
  for (int p = 0; p < TRACE_PARTS; ++p)
    if (IsWatched(p)) watched(p).SetListing(nullptr);
  driver.seen.lastScene = g_Supervisor.m_nScene;
  driver.seen.recordsDone = driver.recordsDone;
  if (tour != nullptr) tour->End(lastResult);
  // What a playback of the replay the run saved must show frame by frame.
  if (tour == nullptr && driver.seen.savedSlot >= 0 && driver.seen.savedSlot < RESULT_SLOT_COUNT)
    g_SlotRecordings[driver.seen.savedSlot] = std::move(driver.marks);
  h.Stop();
  KeptRecords(&driver.seen);
  *coverage = driver.seen;
  return true;
}

const char* DifficultyName(int d) {
  static const char* const kNames[] = {"Easy", "Normal", "Hard", "Lunatic"};
  return d >= 0 && d < 4 ? kNames[d] : "?";
}

}  // namespace

const std::vector<TraceRunInfo>& TraceRuns() {
  static const std::vector<TraceRunInfo> runs = [] {
    std::vector<TraceRunInfo> v;
    for (const RunScript& r : kRuns) {
      char what[384];
      char stages[32];
      if (r.lastStage > 1)
        std::snprintf(stages, sizeof stages, "stages 1-%d", r.lastStage);
      else
        std::snprintf(stages, sizeof stages, "stage %d", r.lastStage);
      std::string slots;
      for (int slot : r.slots)
        if (slot >= 0) slots += (slots.empty() ? " into slot " : ", else ") + std::to_string(slot + 1);
      int pauses = 0;
      for (const PausePlan& p : r.pauses) pauses += p.stage != 0;
      std::string play = r.play == &kSweepCycle ? ", sweeping every way" : r.play == &kStillCycle ? ", still at the top" : "";
      if (pauses > 0) play += ", " + std::to_string(pauses) + (pauses > 1 ? " pauses" : " pause");
      if (r.border == Border::Bomb) play += ", bombs its border";
      if (r.border == Border::Calm) play += ", waits its border out";
      if (r.border == Border::Laser) play += ", into a laser with its border up";
      if (r.chase) play += ", up after each boss";
      if (r.deathBombs && r.deathBombDelay > 0) play += ", death bombs " + std::to_string(r.deathBombDelay) + " frames late";
      if (r.retries > 0) play += ", " + std::to_string(r.retries) + " retries at the first card, then quits";
      static const char* const kMusic[3] = {"off", "wave", "MIDI"};
      std::string before = r.replayMenu ? "the replay menu first; " : "";
      if (r.options.lives >= 0) before += "lives option " + std::to_string(r.options.lives) + "; ";
      if (r.options.slowMode > 0) before += "slow-down on; ";
      if (r.options.bgmMode >= 0 && r.options.bgmMode < 3) before += std::string("music in ") + kMusic[r.options.bgmMode] + "; ";
      const char* continues = r.continues == Continue::Toggle ? "continues (after both answers)"
                              : r.continues == Continue::Yes  ? "continues"
                                                              : "no continue";
      const std::string name = TypedName(r.typed);
      std::string after = name.empty() ? "" : "; name \"" + name + "\"";
      if (!slots.empty()) after += ", replay" + slots;
      if ((r.save & SAVE_CANCEL) != 0) after += ", the save left";
      std::snprintf(what, sizeof what, "%s%s, character %d shot %c, %s%s, %s%s", before.c_str(),
                    DifficultyName(r.difficulty), r.character, 'A' + r.variant, stages, play.c_str(), continues,
                    after.c_str());
      v.push_back(TraceRunInfo{r.name, what, TypedName(r.typed)});
    }
    for (const TourScript& t : kTours) v.push_back(TraceRunInfo{t.name, t.what, std::string(), true});
    return v;
  }();
  return runs;
}

bool PlayGoldenTrace(const std::string& archive, std::vector<TraceWindow>* windows, const TraceDump* dump,
                     std::string* error, std::vector<TraceCoverage>* coverage) {
  windows->clear();
  if (coverage != nullptr) coverage->clear();
  // The runs play in a folder of their own, shared by all of them (the
  // score file, the replays and the configuration they write): an archive
  // named relative to the current folder is named whole before it is left.
  char whole[PATH_MAX];
  const std::string archivePath = realpath(archive.c_str(), whole) != nullptr ? std::string(whole) : archive;
  RunFolder folder("trace");
  if (!folder.Entered()) {
    *error = "no folder for the runs";
    return false;
  }
  // A folder stands where one replay slot's file would go, as one may on a
  // player's disk: no one can write a file there, whoever runs the trace (a
  // read-only file or folder would not stop a run as root).
  if (mkdir("replay", 0777) != 0 || mkdir(SlotPath(kBlockedSlot).c_str(), 0777) != 0) {
    *error = "no replay folder in the runs' folder";
    return false;
  }
  for (std::vector<FrameMark>& marks : g_SlotRecordings) marks.clear();
  g_bRestartConfig = false;
  for (int r = 0; r < kRunCount + kTourCount; ++r) {
    TraceCoverage seen;
    if (!PlayRun(archivePath, r, windows, dump, error, &seen)) return false;
    if (coverage != nullptr) coverage->push_back(seen);
    // A dump needs the runs up to the one it lists: they leave its files.
    if (dump != nullptr && dump->run >= 0 && r >= dump->run) break;
  }
  return true;
}

std::string FormatGoldenTrace(const std::vector<TraceWindow>& windows) {
  std::string out;
  out += "# The golden trace of the sample game: per run and window of ";
  out += std::to_string(kTraceWindow);
  out += " steps, one digest per part.\n";
  out += "# Written afresh by: ";
  out += kGoldenTraceCommand;
  out += "\n# A change meant to change play or drawing updates this file in the same commit and says why.\n";
  for (size_t r = 0; r < TraceRuns().size(); ++r)
    out += "# run " + std::to_string(r) + " (" + TraceRuns()[r].name + "): " + TraceRuns()[r].what + "\n";
  char line[64];
  for (const TraceWindow& w : windows) {
    for (int p = 0; p < TRACE_PARTS; ++p) {
      std::snprintf(line, sizeof line, "%d %d %s %08" PRIx32 "\n", w.run, w.window, kTracePartNames[p], w.digest[p]);
      out += line;
    }
  }
  return out;
}

bool ParseGoldenTrace(const std::string& text, std::vector<TraceWindow>* windows, std::string* error) {
  windows->clear();
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    int run = 0, window = 0;
    char name[16] = {};
    unsigned int digest = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "%d %d %15s %8x %c", &run, &window, name, &digest, &rest) != 4) {
      *error = "line " + std::to_string(lineNumber) + " is not <run> <window> <part> <digest>: " + line;
      return false;
    }
    int part = -1;
    for (int p = 0; p < TRACE_PARTS; ++p)
      if (std::strcmp(name, kTracePartNames[p]) == 0) part = p;
    if (part < 0) {
      *error = "line " + std::to_string(lineNumber) + " names no part: " + line;
      return false;
    }
    if (windows->empty() || windows->back().run != run || windows->back().window != window) {
      if (part != 0) {
        *error = "line " + std::to_string(lineNumber) + " starts a window with a part other than the first";
        return false;
      }
      TraceWindow w;
      w.run = run;
      w.window = window;
      windows->push_back(w);
    }
    windows->back().digest[part] = digest;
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
    for (int p = 0; p < TRACE_PARTS; ++p) {
      if (e.digest[p] == a.digest[p]) continue;
      std::string others;
      for (int q = p + 1; q < TRACE_PARTS; ++q)
        if (e.digest[q] != a.digest[q]) others += std::string(others.empty() ? "" : ", ") + kTracePartNames[q];
      std::snprintf(text, sizeof text, ": part %s differs: golden %08" PRIx32 ", this build %08" PRIx32,
                    kTracePartNames[p], e.digest[p], a.digest[p]);
      std::string s = "first difference at " + where(a) + text;
      if (!others.empty()) s += " (also: " + others + ")";
      std::snprintf(text, sizeof text, "\nits fields: build/tools/qz09trace dump %d %d %s", a.run, a.window,
                    kTracePartNames[p]);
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

}  // namespace harness
