// The table of the trace's play runs (runs.h), each built by name with what
// it is there for, the builder's calls and the runs' descriptions.
#include "harness/trace/runs.h"

#include <cstdio>
#include <cstdlib>

#include "core/input.h"
#include "frontend/result_screen.h"
#include "game/game_manager.h"

namespace harness {

namespace {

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

// The diagonals up-right and down-left, every direction focused, the
// focused bomb early (the bomb takes the focus of the frame before), focus
// let go and taken again within the options' change, the top edge (above
// the collect line, where at full power every item flies in), the field's
// four corners (the bottom-left one under the gauge's label) and an
// unfocused bomb.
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

const Phase kStill[] = {{60, INPUT_UP}};

template <size_t N>
constexpr int Count(const Phase (&)[N]) {
  return static_cast<int>(N);
}

// Short names for the table's rows.
constexpr TalkPlan Skip = TalkPlan::Skip, Read = TalkPlan::Read, Wait = TalkPlan::Wait;
constexpr ContinuePlan Yes = ContinuePlan::Yes, Toggle = ContinuePlan::Toggle;
constexpr BorderPlan Bomb = BorderPlan::Bomb, Calm = BorderPlan::Calm, Laser = BorderPlan::Laser;
constexpr uint16_t kUp = INPUT_UP, kDown = INPUT_DOWN, kShot = INPUT_SHOT, kEnter = INPUT_ENTER, kMenu = INPUT_MENU;
constexpr uint16_t kQuit = INPUT_QUIT, kRetry = INPUT_RETRY;

// Every character and shot type across the runs, each of them through all
// three stages in one run or more (A, B, E, H, I, K with continues, O
// without); the others play stage 1 until it is cleared or the game is over,
// and then let go of the keys until the game is over (the result screen
// comes only with the end of the game). All play in one folder, one after
// another: the score file and the replays are what links them, so a run
// inserted before the last changes what every later one finds.
std::vector<RunScript> MakeRuns() {
  const Run runs[] = {
      // Opens the replay menu before its game and confirms with no replay
      // listed; bombs into its border.
      Run("A").Normal().Shot(0, 0).Stages(3).Talk(Skip, Read, Wait).Continues(Yes).Border(Bomb).ReplayMenuFirst()
          .Name("ALPHA"),
      // Its conversations bring the border gauge to a border broken among
      // many bullets, whose border items lift the Quendle above 50,000, and
      // to a boss phase that falls among more than 300 bullets.
      Run("B").Hard().Shot(1, 1).Stages(3).Talk(Skip, Read, Skip).Continues(Yes).DeathBombs().Name("Bravo_2"),
      // Tries both answers of the save prompt and answers no; its score
      // stays below its table's tenth place: it enters no name.
      Run("C").Lunatic().Shot(2, 0).Talk(Wait, Wait, Wait).Name("Cy").Save(SAVE_TOGGLE),
      // Leaves the slot list for the prompt once; its first slot cannot take
      // the file (a folder stands where it would go); leaves the replay's
      // name once with the menu key and takes the last slot (the cursor
      // going round).
      Run("D").Easy().Shot(0, 1).DeathBombs().Name("Delx\bta#4").Slots(1, 14).Save(SAVE_BACK | SAVE_NAME_BACK),
      // Flies up after each boss to take its drops above the collect line;
      // its gauge fills while it is dying after the bomb window, while its
      // bomb key, pressed too late to save it, meets the waiting border.
      Run("E").Normal().Shot(1, 0).Stages(3).Talk(Wait, Read, Skip).Continues(Yes).DeathBombs(20).Chase()
          .Name("echo"),
      // Asks for D's slot, keeps it once at the overwrite question, leaves
      // that question once with the pause key, then overwrites it.
      Run("F").Hard().Shot(2, 1).Name("Foxtrot!").Slot(14).Save(SAVE_KEEP | SAVE_KEEP_MENU).ReplayName("F2"),
      // Plays F's table again and goes above F's entry there; leaves the
      // save prompt with the bomb key.
      Run("G").Hard().Shot(2, 1).DeathBombs().Name("Golf-7").Save(SAVE_CANCEL),
      // Answers the continue menu both ways before its yes; its gauge fills
      // while a conversation runs; its name walks the grid's edges (both ways
      // round each, the cell that cannot be reached, a space, a ninth
      // character over the eighth).
      Run("H").Easy().Shot(2, 0).Stages(3).Talk(Read, Skip, Wait).Continues(Toggle).Name("\bHPAN'^ x\ty"),
      // Sweeps every direction, focused and not, the edges and corners of the
      // field, and bombs focused early; waits its border out; looks at the
      // pause menu in stage 2 and resumes with Enter; its name ends with the
      // menu key.
      Run("I").Easy().Shot(2, 1).Stages(3).Talk(Read, Skip, Read).Continues(Yes).DeathBombs().Plays(kSweepCycle)
          .Pause(2, 400, {kDown, kUp, kEnter}).Border(Calm).Name("Ind\x1bia"),
      // Sweeps as I does; closes the pause menu with the pause key, walks
      // every way of it, retries from it and then leaves for the title by its
      // question, the shortcuts pressed too late to count.
      Run("J").Normal().Shot(1, 1).Talk(Skip, Skip, Skip).Plays(kSweepCycle)
          .Pause(1, 200, {kMenu, kMenu})
          .Pause(1, 500, {kUp, kUp, kUp, kDown, kDown, kDown, kDown, kShot, kShot, kDown, kShot, kUp, kDown, kShot, kShot,
                          kUp, kShot})
          .Pause(1, 200, {kDown, kEnter, kUp, kShot, kQuit, kRetry}),
      // Flies up after each boss as E does; its gauge fills while it is dying
      // in the bomb window (the border breaks, the death does not count);
      // leaves the message that a run with a continue is not saved with the
      // bomb key.
      Run("K").Normal().Shot(0, 1).Stages(3).Talk(Wait, Skip, Read).Continues(Yes).DeathBombs().Chase().Name("Kilo")
          .Save(SAVE_CANCEL),
      // Keeps to the top edge without a shot and continues until no continue
      // is left: the game over after the fifth goes straight to the result.
      // Dies as a conversation starts.
      Run("L").Lunatic().Shot(0, 0).Stages(3).Talk(Skip, Read, Skip).Continues(Yes).Plays(kStillCycle).Name("Lima"),
      // Plays with the music in MIDI; presses the retry shortcut and leaves by
      // Q before the retry takes place.
      Run("M").Easy().Shot(1, 1).Talk(Skip, Skip, Skip).Music(BGM_MODE_MIDI).Pause(1, 120, {kRetry, kQuit}),
      Run("N").Easy().Shot(1, 0).DeathBombs().Name("Nov").Slot(2),
      // The three stages on Easy with the lives option at 4 and no continue;
      // flies into a laser's beam with its border up, and saves its replay.
      Run("O").Easy().Shot(1, 1).Stages(3).Talk(Read, Read, Skip).Lives(4).Border(Laser).DeathBombs().Chase()
          .Name("Oscar").Slot(4),
      // Stage 1 on Hard with the lives option at 3, the slow-down on and the
      // music in wave: its pause menu closes with the pause key still held,
      // its death bombs come eight frames after the hit, and its result skips
      // the name and says that a slowed run is not saved.
      Run("P").Hard().Shot(2, 1).Lives(3).SlowDown().Music(BGM_MODE_WAVE).DeathBombs(8).Pause(1, 300, {kMenu}, 40),
      // O's stage 1 again (with the same lives option: the rank rises by the
      // lives), capturing O's card for the same bonus, then retries until the
      // first card's history counts ten attempts of its shot type, and quits.
      Run("Q").Easy().Shot(1, 1).Talk(Read, Read, Skip).Lives(4).DeathBombs().Chase().Retries(8),
  };
  std::vector<RunScript> v;
  for (const Run& r : runs) v.push_back(r.Script());
  return v;
}

const char* DifficultyName(int d) {
  static const char* const kNames[] = {"Easy", "Normal", "Hard", "Lunatic"};
  return d >= 0 && d < 4 ? kNames[d] : "?";
}

}  // namespace

const Cycle kPlayCycle = {"", kPlay, Count(kPlay)};
const Cycle kSweepCycle = {"sweeping every way", kSweep, Count(kSweep)};
const Cycle kStillCycle = {"still at the top", kStill, Count(kStill)};

Run& Run::Easy() {
  m_Script.difficulty = DIFFICULTY_EASY;
  return *this;
}
Run& Run::Normal() {
  m_Script.difficulty = DIFFICULTY_NORMAL;
  return *this;
}
Run& Run::Hard() {
  m_Script.difficulty = DIFFICULTY_HARD;
  return *this;
}
Run& Run::Lunatic() {
  m_Script.difficulty = DIFFICULTY_LUNATIC;
  return *this;
}
Run& Run::Shot(int character, int variant) {
  m_Script.character = character;
  m_Script.variant = variant;
  return *this;
}
Run& Run::Stages(int last) {
  m_Script.lastStage = last;
  return *this;
}
Run& Run::Talk(TalkPlan stage1, TalkPlan stage2, TalkPlan stage3) {
  m_Script.talk[0] = stage1;
  m_Script.talk[1] = stage2;
  m_Script.talk[2] = stage3;
  return *this;
}
Run& Run::Continues(ContinuePlan plan) {
  m_Script.continues = plan;
  return *this;
}
Run& Run::DeathBombs(int delay) {
  m_Script.deathBombs = true;
  m_Script.deathBombDelay = delay;
  return *this;
}
Run& Run::Plays(const Cycle& cycle) {
  m_Script.play = &cycle;
  return *this;
}
Run& Run::Pause(int stage, int frame, std::initializer_list<uint16_t> keys, int holdLast) {
  if (m_nPauses >= kPausePlans || keys.size() > static_cast<size_t>(kPauseKeys)) {
    std::fprintf(stderr, "run %s: more pauses or keys than a run has\n", m_Script.name);
    std::abort();
  }
  PausePlan& p = m_Script.pauses[m_nPauses++];
  p.stage = stage;
  p.frame = frame;
  int i = 0;
  for (uint16_t k : keys) p.keys[i++] = k;
  p.holdLast = holdLast;
  return *this;
}
Run& Run::Border(BorderPlan plan) {
  m_Script.border = plan;
  return *this;
}
Run& Run::Chase() {
  m_Script.chase = true;
  return *this;
}
Run& Run::Retries(int n) {
  m_Script.retries = n;
  return *this;
}
Run& Run::ReplayMenuFirst() {
  m_Script.replayMenu = true;
  return *this;
}
Run& Run::Lives(int lives) {
  m_Script.options.lives = lives;
  return *this;
}
Run& Run::SlowDown() {
  m_Script.options.slowMode = 1;
  return *this;
}
Run& Run::Music(int bgmMode) {
  m_Script.options.bgmMode = bgmMode;
  return *this;
}
Run& Run::Name(const char* typed) {
  m_Script.typed = typed;
  return *this;
}
Run& Run::Slot(int slot) { return Slots(slot, -1); }
Run& Run::Slots(int first, int second) {
  m_Script.slots[0] = first;
  m_Script.slots[1] = second;
  return *this;
}
Run& Run::Save(uint8_t answers) {
  m_Script.save = answers;
  return *this;
}
Run& Run::ReplayName(const char* typed) {
  m_Script.replayTyped = typed;
  return *this;
}

const std::vector<RunScript>& PlayRuns() {
  static const std::vector<RunScript> runs = MakeRuns();
  return runs;
}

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

std::string DescribeRun(const RunScript& r) {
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
  std::string play = r.play->what[0] != '\0' ? std::string(", ") + r.play->what : "";
  if (pauses > 0) play += ", " + std::to_string(pauses) + (pauses > 1 ? " pauses" : " pause");
  if (r.border == BorderPlan::Bomb) play += ", bombs its border";
  if (r.border == BorderPlan::Calm) play += ", waits its border out";
  if (r.border == BorderPlan::Laser) play += ", into a laser with its border up";
  if (r.chase) play += ", up after each boss";
  if (r.deathBombs && r.deathBombDelay > 0) play += ", death bombs " + std::to_string(r.deathBombDelay) + " frames late";
  if (r.retries > 0) play += ", " + std::to_string(r.retries) + " retries at the first card, then quits";
  static const char* const kMusic[3] = {"off", "wave", "MIDI"};
  std::string before = r.replayMenu ? "the replay menu first; " : "";
  if (r.options.lives >= 0) before += "lives option " + std::to_string(r.options.lives) + "; ";
  if (r.options.slowMode > 0) before += "slow-down on; ";
  if (r.options.bgmMode >= 0 && r.options.bgmMode < 3) before += std::string("music in ") + kMusic[r.options.bgmMode] + "; ";
  const char* continues = r.continues == ContinuePlan::Toggle ? "continues (after both answers)"
                          : r.continues == ContinuePlan::Yes  ? "continues"
                                                              : "no continue";
  const std::string name = TypedName(r.typed);
  std::string after = name.empty() ? "" : "; name \"" + name + "\"";
  if (!slots.empty()) after += ", replay" + slots;
  if ((r.save & SAVE_CANCEL) != 0) after += ", the save left";
  std::snprintf(what, sizeof what, "%s%s, character %d shot %c, %s%s, %s%s", before.c_str(), DifficultyName(r.difficulty),
                r.character, 'A' + r.variant, stages, play.c_str(), continues, after.c_str());
  return what;
}

}  // namespace harness
