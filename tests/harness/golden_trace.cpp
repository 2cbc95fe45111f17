#include "tests/harness/golden_trace.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <sstream>

#include "app/supervisor_services.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "core/config.h"
#include "core/input.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/run_record.h"
#include "player/player.h"
#include "stage/stage_bg.h"
#include "tests/harness/draw_digest.h"
#include "tests/harness/harness.h"

namespace harness {

const char* const kTracePartNames[TRACE_PARTS] = {"random",  "run",   "player", "enemies", "bullets",
                                                  "lasers",  "items", "clock",  "spell",   "draw"};

const char kGoldenTraceCommand[] = "cmake --build build --target qz09trace && build/tools/qz09trace write";

namespace {

// ---- The input script ------------------------------------------------------------

// How a run meets a stage's dialogue.
enum class Talk : uint8_t {
  Skip,  // the skip key held through it
  Read,  // the shot key pressed every 40 frames: each wait ends early
  Wait,  // no key: every wait runs its full time
};

struct RunScript {
  const char* name;
  int difficulty;
  int character;
  int variant;
  int lastStage;   // the run ends when the next one starts (or the game does)
  Talk talk[3];    // by stage
  bool continues;  // the continue menu answered yes; no ends the run
  bool deathBombs; // the bomb key pressed in the window after a hit
};

// Every character and shot type across the runs; A and B play all three
// stages, the others stage 1 until it is cleared or the game is over.
const RunScript kRuns[] = {
    {"A", DIFFICULTY_NORMAL, 0, 0, 3, {Talk::Skip, Talk::Read, Talk::Wait}, true, false},
    {"B", DIFFICULTY_HARD, 1, 1, 3, {Talk::Read, Talk::Skip, Talk::Skip}, true, true},
    {"C", DIFFICULTY_LUNATIC, 2, 0, 1, {Talk::Wait, Talk::Wait, Talk::Wait}, false, false},
    {"D", DIFFICULTY_EASY, 0, 1, 1, {Talk::Read, Talk::Read, Talk::Read}, false, true},
    {"E", DIFFICULTY_NORMAL, 1, 0, 1, {Talk::Skip, Talk::Skip, Talk::Skip}, true, false},
    {"F", DIFFICULTY_HARD, 2, 1, 1, {Talk::Read, Talk::Read, Talk::Read}, false, false},
};
constexpr int kRunCount = static_cast<int>(sizeof kRuns / sizeof kRuns[0]);

// Far beyond any run: a game that never ends stops here.
constexpr int kStepLimit = 60000;

// One cycle of play, from every stage's first frame on and over again:
// shooting on the move, focused, hands off (enemies live on and their
// bullets come), and a bomb of each kind.
struct Phase {
  int frames;
  uint16_t word;
};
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

uint16_t PlayWord(int frame) {
  int total = 0;
  for (const Phase& p : kPlay) total += p.frames;
  int t = frame % total;
  for (const Phase& p : kPlay) {
    if (t < p.frames) return p.word;
    t -= p.frames;
  }
  return 0;
}

// The script's state between steps: the menus are answered one press at a
// time, each followed by a step without a key.
struct Driver {
  const RunScript* run = nullptr;
  uint16_t last = 0;
  int continueFrames = 0;
  int talkFrames = 0;
  bool played = false;  // the game scene was reached
  TraceCoverage seen;
  bool wasDying = false, wasBombing = false, wasClear = false;

  // After each step.
  void Count() {
    ++seen.steps;
    if (g_Supervisor.m_nScene != SCENE_GAME) return;
    const CGameManager& gm = g_GameManager;
    ++seen.playSteps;
    seen.shotType = gm.m_byShotType;
    seen.difficulty = gm.m_nDifficulty;
    if (gm.m_nStage > seen.lastStage) seen.lastStage = gm.m_nStage;
    const bool dying = g_Player.m_byState == PLAYER_DYING;
    if (dying && !wasDying) ++seen.deaths;
    wasDying = dying;
    const bool bombing = g_Player.m_Bomb.running != 0;
    if (bombing && !wasBombing) ++(g_Player.m_Bomb.focused ? seen.focusedBombs : seen.bombs);
    wasBombing = bombing;
    const bool clear = g_Hud.IsStageClearShown() != 0;
    if (clear && !wasClear) ++seen.clears;
    wasClear = clear;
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

  uint16_t Menu() {
    const titleSysInf* t = g_pTitle;
    if (t == nullptr || t->m_nSubState != 1 || t->m_nStateFrames < 31) return 0;
    switch (t->m_nState) {
      case TITLE_MAIN:
        return t->m_nCursor != 0 ? INPUT_UP : INPUT_SHOT;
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
    if (gm.m_byContinueMenu != 0) {
      // Yes is one press up from the no the menu opens on.
      ++continueFrames;
      if (continueFrames == 40 && run->continues) return INPUT_UP;
      if (continueFrames == 60) return INPUT_SHOT;
      return 0;
    }
    continueFrames = 0;
    if (g_Hud.IsDialogueRunning()) {
      const int stage = gm.m_nStage >= 1 && gm.m_nStage <= 3 ? gm.m_nStage : 1;
      ++talkFrames;
      switch (run->talk[stage - 1]) {
        case Talk::Skip: return INPUT_SKIP;
        case Talk::Read: return talkFrames % 40 == 0 ? INPUT_SHOT : 0;
        case Talk::Wait: return 0;
      }
    }
    talkFrames = 0;
    uint16_t word = PlayWord(gm.m_nFrame);
    if (run->deathBombs && g_Player.m_byState == PLAYER_DYING) word |= INPUT_BOMB;
    return word;
  }

  uint16_t Next() {
    uint16_t word = 0;
    if (g_Supervisor.m_nScene == SCENE_GAME) {
      played = true;
      word = Game();
    } else if (g_Supervisor.m_nScene == SCENE_TITLE && !played) {
      word = last != 0 ? 0 : Menu();
    }
    last = word;
    return word;
  }

  // The run is over: the stage after its last began, or the game ended.
  bool Over() const {
    if (!played) return false;
    return g_Supervisor.m_nScene != SCENE_GAME || g_GameManager.m_nStage > run->lastStage;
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

void RandomPart(Digest& g) {
  g.Int("state", g_Random.m_wState);
  g.Int("draws", g_Random.m_dwCallCount);
}

void RunPart(Digest& g) {
  const CGameManager& gm = g_GameManager;
  const StgDataInf* r = gm.m_pRunRecord;
  if (!InGame() || r == nullptr) return;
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

void ClockPart(Digest& g) {
  const CSupervisor& sv = g_Supervisor;
  g.Int("scene", sv.m_nScene);
  g.Int("next", sv.m_nNextScene);
  if (g_pTitle != nullptr) {
    g.Int("title", g_pTitle->m_nState);
    g.Int("substate", g_pTitle->m_nSubState);
    g.Int("cursor", g_pTitle->m_nCursor);
  }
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

using PartFn = void (*)(Digest&);
const PartFn kParts[TRACE_DRAW] = {&RandomPart, &RunPart,  &PlayerPart, &EnemiesPart, &BulletsPart,
                                   &LasersPart, &ItemsPart, &ClockPart,  &SpellPart};

uint32_t Fold32(uint64_t v) { return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32); }

bool PlayRun(const std::string& archive, int r, std::vector<TraceWindow>* windows, const TraceDump* dump,
             std::string* error, TraceCoverage* coverage) {
  RunFolder folder("trace");
  if (!folder.Entered()) {
    *error = "no folder for the run";
    return false;
  }
  const RunScript& script = kRuns[r];
  GameHarness h;
  // The program's own title, run end, result screen and records.
  h.Services().createTitle = DefaultSupervisorServices()->createTitle;
  h.Services().gameEnd = DefaultSupervisorServices()->gameEnd;
  h.Components().runSilentRecords = DefaultGameComponents()->runSilentRecords;
  // The generator as the program starts with it: each run plays the same
  // whatever ran before it in the process.
  g_Random = CRandom{};
  // The draws of the start-up's loader are the first window's.
  DrawWatch watch;
  if (!h.Start(archive)) {
    *error = std::string("run ") + script.name + ": the program did not start\n" + LogText();
    return false;
  }
  // What the program starts with when it finds no configuration file.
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
  driver.run = &script;
  Digest parts[TRACE_DRAW];
  std::string listings[TRACE_PARTS];
  TraceWindow w;
  w.run = r;
  for (int step = 0; step < kStepLimit; ++step) {
    const int window = step / kTraceWindow;
    const bool dumping = dump != nullptr && dump->out != nullptr && dump->run == r && dump->window == window;
    for (int p = 0; p < TRACE_PARTS; ++p) {
      Digest& g = p == TRACE_DRAW ? watch.Draws() : parts[p];
      g.SetListing(dumping && (dump->part < 0 || dump->part == p) ? &listings[p] : nullptr);
    }
    const int result = h.Step(driver.Next());
    driver.Count();
    for (int p = 0; p < TRACE_DRAW; ++p) kParts[p](parts[p]);
    if (dumping) {
      std::fprintf(dump->out, "run %d (%s) window %d step %d: scene %d stage %d frame %d\n", r, script.name, window,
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
      for (int p = 0; p < TRACE_DRAW; ++p) w.digest[p] = Fold32(parts[p].Take());
      w.digest[TRACE_DRAW] = Fold32(watch.Draws().Take());
      w.scene = g_Supervisor.m_nScene;
      w.stage = g_GameManager.m_nStage;
      w.frame = g_GameManager.m_nFrame;
      windows->push_back(w);
    }
    if (over) break;
  }
  for (Digest& g : parts) g.SetListing(nullptr);
  watch.Draws().SetListing(nullptr);
  driver.seen.endScene = g_Supervisor.m_nScene;
  *coverage = driver.seen;
  h.Stop();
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
      char what[128];
      char stages[32];
      if (r.lastStage > 1)
        std::snprintf(stages, sizeof stages, "stages 1-%d", r.lastStage);
      else
        std::snprintf(stages, sizeof stages, "stage %d", r.lastStage);
      std::snprintf(what, sizeof what, "%s, character %d shot %c, %s, %s", DifficultyName(r.difficulty), r.character,
                    'A' + r.variant, stages, r.continues ? "continues" : "no continue");
      v.push_back(TraceRunInfo{r.name, what});
    }
    return v;
  }();
  return runs;
}

bool PlayGoldenTrace(const std::string& archive, std::vector<TraceWindow>* windows, const TraceDump* dump,
                     std::string* error, std::vector<TraceCoverage>* coverage) {
  windows->clear();
  if (coverage != nullptr) coverage->clear();
  for (int r = 0; r < kRunCount; ++r) {
    TraceCoverage seen;
    if (!PlayRun(archive, r, windows, dump, error, &seen)) return false;
    if (coverage != nullptr) coverage->push_back(seen);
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
    char s[256];
    const int run = w.run >= 0 && w.run < kRunCount ? w.run : 0;
    std::snprintf(s, sizeof s, "run %d (%s: %s), window %d (steps %d-%d; scene %d, stage %d, frame %d at its end)",
                  w.run, kRuns[run].name, TraceRuns()[run].what.c_str(), w.window, w.window * kTraceWindow,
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
