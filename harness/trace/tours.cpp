// The tours of the front end (tours.h): their scripts, the steps that press
// through them, and what their screens did, counted after each step.
#include "harness/trace/tours.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/music_room.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/replay_file.h"
#include "game/text_overlay.h"
#include "harness/trace/bot.h"
#include "harness/trace/state_parts.h"
#include "platform/system/text_codec.h"

namespace harness {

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
// again. The third is the program after that restart, in a window: the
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

struct TourScript {
  const char* name;
  const char* what;
  const TourStep* steps;
  int count;
};

namespace {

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

const TourScript kTours[] = {
    {"T1", "the front end's menus from the title: main menu, a new game's choices, options, key configuration, "
          "records, music room; the options left for a restart by the colour depth",
     kMenusTour, static_cast<int>(sizeof kMenusTour / sizeof kMenusTour[0])},
    {"T2", "the program after that restart: the replay menu, replays played back three times to their end, "
          "one paused; the options left for a restart by the window mode alone",
     kReplaysTour, static_cast<int>(sizeof kReplaysTour / sizeof kReplaysTour[0])},
    {"T3", "the program after that restart, in a window: quit from the main menu with the music off", kQuitTour,
     static_cast<int>(sizeof kQuitTour / sizeof kQuitTour[0])},
    {"T4", "the program started once more: the music set to MIDI, quit from the main menu", kMidiQuitTour,
     static_cast<int>(sizeof kMidiQuitTour / sizeof kMidiQuitTour[0])},
};

// The slot of a replay's path ("./replay/qz9_NN.rpy"), or -1.
int SlotOfPath(const char* path) {
  int n = 0;
  char end = 0;
  if (std::sscanf(path, "./replay/qz9_%2d.rpy%c", &n, &end) != 1 || n < 1 || n > kReplaySlots) return -1;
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

bool TitleIn(int state, int subState, int frames) {
  const titleSysInf* t = g_pTitle;
  return g_Supervisor.m_nScene == SCENE_TITLE && t != nullptr && t->m_nState == state &&
         t->m_nSubState == subState && t->m_nStateFrames >= frames;
}

bool RecordsIn(int state, int frames) {
  const ResultSysInf* r = g_pResult;
  return g_Supervisor.m_nScene == SCENE_RECORDS && r != nullptr && r->m_nMode == 0 && r->m_nState == state &&
         r->m_nFrames >= frames;
}

}  // namespace

int TourCount() { return static_cast<int>(sizeof kTours / sizeof kTours[0]); }
const char* TourName(int tour) { return kTours[tour].name; }
const char* TourWhat(int tour) { return kTours[tour].what; }

Tour::Tour(int tour, TourShared* shared, TourEnd* end, FrontEndReach* reach, const std::vector<std::string>* printed)
    : m_Script(kTours[tour]), m_Shared(*shared), m_End(*end), m_Seen(*reach), m_Printed(*printed) {
  m_End.name = m_Script.name;
}

// After the program's start: the configuration a restart kept, a pad.
void Tour::Begin() {
  if (m_Shared.restartConfigKept) g_Supervisor.m_Config = m_Shared.restartConfig;
  m_Shared.restartConfigKept = false;
  m_Sim.padCount = 1;
  platform::SetInputSimulation(&m_Sim);
  CheckPadPresent();
}

// After the last step, before the program's end.
void Tour::End(int result) {
  m_End.endResult = result;
  // What the options were left with when the program restarted.
  const titleSysInf* t = g_pTitle;
  const ConfigInf& c = g_Supervisor.m_Config;
  if (result == FRAME_RESTART && t != nullptr && t->m_nState == TITLE_MAIN && t->m_nPrevState == TITLE_OPTION) {
    if (c.colorDepth != t->m_ConfigCopy.colorDepth)
      m_Seen.restartsBy |= RESTART_BY_COLOUR_DEPTH;
    else if (c.windowed != t->m_ConfigCopy.windowed)
      m_Seen.restartsBy |= RESTART_BY_WINDOW_MODE;
  }
  if (result == FRAME_RESTART) {
    m_Shared.restartConfig = g_Supervisor.m_Config;
    m_Shared.restartConfigKept = true;
  }
  m_Sim.padCount = 0;
  CheckPadPresent();
  platform::SetInputSimulation(nullptr);
}

uint16_t Tour::Next() {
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
bool Tour::Over() const { return m_nStep >= m_Script.count && m_nAfterScript > kTourGrace; }

uint16_t Tour::Press(uint16_t key) {
  m_wLast = key;
  m_wPressed = key;
  return key;
}

// The screen takes keys.
bool Tour::Ready(At at) {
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

int Tour::Cursor(At at) {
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
int Tour::Rows(At at) {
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
bool Tour::Do(const TourStep& s, uint16_t* key) {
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
        if (slot >= 0 && !m_Shared.slotRecordings[slot].empty()) saved[n++] = i;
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

void Tour::Unexpected(int step) {
  if (m_End.unexpected++ == 0) {
    char text[128];
    std::snprintf(text, sizeof text, "tour %s step %d: cursor %d where %d was expected", m_Script.name, step,
                  Cursor(m_Script.steps[step].at), m_Script.steps[step].expect);
    m_End.firstUnexpected = text;
  }
}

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
      if (m_wPressed == kUp && m_nWasCursor == 0 && t.m_nCursor == 7) m_Seen.mainPaths |= MAIN_ROUND_UP;
      if (m_wPressed == kDown && m_nWasCursor == 7 && t.m_nCursor == 0) m_Seen.mainPaths |= MAIN_ROUND_DOWN;
      if ((m_wPressed & INPUT_CANCEL_MASK) != 0 && m_nWasCursor != 7 && t.m_nCursor == 7) m_Seen.mainPaths |= MAIN_CANCEL_TO_QUIT;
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
  if (was == TITLE_SHOT && state == TITLE_CHARACTER) m_Seen.selectionBacks |= BACK_FROM_SHOT;
  if (was == TITLE_CHARACTER && state == TITLE_DIFFICULTY) m_Seen.selectionBacks |= BACK_FROM_CHARACTER;
  if (was == TITLE_DIFFICULTY && state == TITLE_MAIN) m_Seen.selectionBacks |= BACK_FROM_DIFFICULTY;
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
    if (m_nPlaySlot >= 0 && m_nMarkIndex + 5 >= m_Shared.slotRecordings[m_nPlaySlot].size() &&
        m_nMarkIndex < m_Shared.slotRecordings[m_nPlaySlot].size() &&
        m_Shared.slotRecordings[m_nPlaySlot][m_nMarkIndex].key == m_dwLastKey)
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
    if (down && was == PAUSE_MENU_RESUME && now == PAUSE_MENU_TITLE) m_Seen.playbackPauseMoves |= PAUSE_DOWN;
    if (up && was == PAUSE_MENU_TITLE && now == PAUSE_MENU_RESUME) m_Seen.playbackPauseMoves |= PAUSE_UP;
    if (up && was == PAUSE_MENU_RESUME && now == PAUSE_MENU_TITLE) m_Seen.playbackPauseMoves |= PAUSE_ROUND_UP;
    if (down && was == PAUSE_MENU_TITLE && now == PAUSE_MENU_RESUME) m_Seen.playbackPauseMoves |= PAUSE_ROUND_DOWN;
  }
  if (!paused && g_Hud.IsDialogueRunning()) m_Seen.playbackTalkSpeeds |= 1 << gm.m_byReplayMode;
  if (m_nPlaySlot < 0) {
    m_nPlaySlot = SlotOfPath(gm.m_szReplayPath);
    if (m_nPlaySlot < 0 || m_Shared.slotRecordings[m_nPlaySlot].empty()) {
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
  const std::vector<FrameMark>& marks = m_Shared.slotRecordings[m_nPlaySlot];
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
    all &= std::find(m_Printed.begin(), m_Printed.end(), text) != m_Printed.end();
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
    if (k == kUp && was == 0 && cursor == 8) m_Seen.recordsPaths |= RECORDS_MENU_ROUND_UP;
    if (k == kDown && was == 8 && cursor == 0) m_Seen.recordsPaths |= RECORDS_MENU_ROUND_DOWN;
    if ((k & INPUT_CANCEL_MASK) != 0 && was != 8 && cursor == 8) m_Seen.recordsPaths |= RECORDS_MENU_CANCEL_TO_BACK;
  }
  if (same && state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6) {
    if (k == kLeft && was == 0 && cursor == 5) m_Seen.recordsPaths |= RECORDS_TABLE_ROUND_LEFT;
    if (k == kRight && was == 5 && cursor == 0) m_Seen.recordsPaths |= RECORDS_TABLE_ROUND_RIGHT;
  }
  if (same && state == RESULT_SPELLS) {
    if (k == kLeft && was == 0 && cursor == 14) m_Seen.recordsPaths |= RECORDS_SPELLS_ROUND_LEFT;
    if (k == kRight && was == 14 && cursor == 0) m_Seen.recordsPaths |= RECORDS_SPELLS_ROUND_RIGHT;
    if (k == kUp && m_nWasPageCharacter == 0 && r.m_nPageCharacter == 6) m_Seen.recordsPaths |= RECORDS_SPELLS_SHOTS_ROUND_UP;
    if (k == kDown && m_nWasPageCharacter == 6 && r.m_nPageCharacter == 0) m_Seen.recordsPaths |= RECORDS_SPELLS_SHOTS_ROUND_DOWN;
  }
  if (state == RESULT_STATS && r.m_nFrames > 1) {
    char line[64];
    platform::Utf8ToCp932("総起動時間", line, sizeof line);
    for (const std::string& text : m_Printed)
      if (text.compare(0, std::strlen(line), line) == 0) m_Seen.recordsPaths |= RECORDS_STATS_RUN_TIME_AGAIN;
  }
  if (state == RESULT_LEAVE) m_Seen.recordsPaths |= RECORDS_LEFT_FOR_TITLE;
}

}  // namespace harness
