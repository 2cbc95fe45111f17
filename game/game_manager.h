// The game manager: the one object that stands for a run of the game, from
// the switch to a game scene until the run ends. It holds the difficulty,
// the character and shot type, the play mode, the stage number, the run's
// configuration copy and run record, the score-file records a run reads and
// updates, the rank, the gauges and the pause and continue state. Each game
// scene registers its two chain nodes; the update node's on-added callback
// starts the stage and creates every gameplay component in a fixed order,
// its on-removed callback tears them down. A static object for the whole
// program; main thread only.
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "core/config.h"
#include "game/run_record.h"
#include "game/score_records.h"

// m_dwModeFlags.
enum GameModeFlags : uint32_t {
  GAME_MODE_PRACTICE = 1u << 0,
  GAME_MODE_DEMO = 1u << 1,
  GAME_MODE_RUNNING = 1u << 2,  // the replay recorder and player act only while set
  GAME_MODE_REPLAY = 1u << 3,   // replay playback
  GAME_MODE_ALL_CLEARED = 1u << 4,
};

// m_byPauseState.
enum PauseState : uint8_t {
  PAUSE_NONE = 0,
  PAUSE_OPENING = 1,  // the pause key went down in this frame's update
  PAUSE_OPEN = 2,     // set by the next draw
};

// m_byReplayMode.
enum ReplayPlaybackMode : uint8_t {
  REPLAY_SPEED_NORMAL = 0,
  REPLAY_SPEED_RECORDED_RATE = 1,  // reproduce the recorded frame rate
  REPLAY_SPEED_FAST = 2,           // fast-forward while no boss is present
};

enum Difficulty : int32_t {
  DIFFICULTY_EASY = 0,
  DIFFICULTY_NORMAL,
  DIFFICULTY_HARD,
  DIFFICULTY_LUNATIC,
  DIFFICULTY_EXTRA,
  DIFFICULTY_PHANTASM,
};

struct FloatRect {
  float x, y, width, height;
};

// One row of the rank table: {start, minimum, maximum}.
struct RankParams {
  int32_t start, minimum, maximum;
};
extern const RankParams RankParamTable[6];

// Threshold of extend number n (0 the first) on a difficulty.
uint32_t ExtendThreshold(int difficulty, int n);

class CGameManager {
 public:
  // Zero-fills the object (the nodes excepted), then the play field.
  CGameManager() { Clear(); }
  void Clear();

  // ---- Nodes, start and end (game/game_manager.cpp) -----------------------
  // The scene switch's game start: the update node (priority 2, its on-added
  // callback the stage start) and the draw node (priority 2). 0, or -1 when
  // the start failed.
  int Register();
  // The scene switch's game end: removes both nodes (the update node's
  // removal ends the stage), limits the score and shows it.
  void Unregister();
  static int32_t Start(void* argument);
  static int32_t End(void* argument);
  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);

  void SetPlayFieldRects();
  int LoadScoreFile();
  // The empty play-statistics record of the start-up, whose time fields the
  // supervisor's run- and play-time accounting fill.
  void PreparePlayStats();
  // Box by its centre and size in play-field coordinates; touching counts.
  // A box with an edge that is not a number is outside.
  // Inline: the bullet and item walks ask it of every bullet and item.
  // Asked the other way round, so that a box with a NaN edge (a position a
  // script could not compute) is outside and leaves like any other.
  int OverlapsPlayField(float x, float y, float width, float height) const {
    if (!(x + width / 2.0f >= 0.0f)) return 0;
    if (!(x - width / 2.0f <= 384.0f)) return 0;
    if (!(y + height / 2.0f >= 0.0f)) return 0;
    if (!(y - height / 2.0f <= 448.0f)) return 0;
    return 1;
  }
  int IsReplay() const { return (m_dwModeFlags & GAME_MODE_REPLAY) != 0; }
  int IsPractice() const { return (m_dwModeFlags & GAME_MODE_PRACTICE) != 0; }
  int IsDemo() const { return (m_dwModeFlags & GAME_MODE_DEMO) != 0; }
  void SetReplay(int on) {
    m_dwModeFlags = (m_dwModeFlags & ~GAME_MODE_REPLAY) | ((on & 1) ? static_cast<uint32_t>(GAME_MODE_REPLAY) : 0u);
  }
  // The retry's stage number: back to the start of the run, or one stage
  // back in practice and on Extra and Phantasm.
  void SetRetryStage();
  // Frees and nulls the run's configuration copy and run record.
  void FreeRunData();

  // ---- Scoring rules (game/scoring.cpp) -------------------------------------
  void SetLives(float n) { m_pRunRecord->fLives = n; }
  void SetBombs(float n) { m_pRunRecord->fBombs = n; }
  void SetPower(float n) { m_pRunRecord->fPower = n; }
  void AddLives(float n) { m_pRunRecord->fLives += n; }
  void AddBombs(float n) { m_pRunRecord->fBombs += n; }
  void AddMisses(float n) { m_pRunRecord->fMisses += n; }
  void AddBombsUsed(float n) { m_pRunRecord->fBombsUsed += n; }
  // No limit here: the callers clamp (the power items, the death).
  void AddPower(int n) { m_pRunRecord->fPower += static_cast<float>(n); }
  void Extend();
  // After the point-item pickup counted the item.
  void ExtendSchedule();
  void InitRank();
  void RaiseRank(int hundredths);
  void LowerRank(int hundredths);
  void AddQuendle(int n);
  void AddQuendleNoBorder(int n);
  void AddQuendleQuiet(int n);
  void RaiseQuendleMax(int n);
  // Lowers the gauge by n, never below 0 (the death and the bombs).
  void LowerQuendle(int n);
  int IsQuendleFull() const { return m_nQuendle >= m_nQuendleMax; }
  int GetMissCount() const { return static_cast<int>(m_pRunRecord->fMisses); }
  int GetBombsUsed() const { return static_cast<int>(m_pRunRecord->fBombsUsed); }
  int IsExtraUnlocked(int shotType) const;
  int IsPhantasmUnlocked(int shotType) const;
  int IsExtraUnlockedAny() const;
  int IsPhantasmUnlockedAny() const;
  // The clear record of the shot type at a stage start.
  void RaiseClearRecord();
  // Values taken from the score file or a replay kept to what play reaches.
  void ClampRestoredValues();
  // The practice record of the run's shot type, stage index m_nStage and
  // difficulty, or null where the table has none (Extra, Phantasm).
  PracticeScore* PracticeRecord();
  // One frame of the score count-up.
  void CountUpScore();

  // ---- Members, in the record's order --------------------------------------
  ConfigInf* m_pConfig;     // the run's copy of the configuration, owned
  StgDataInf* m_pRunRecord;  // owned
  uint8_t m_bFreeze;         // nonzero: gameplay stands still (nothing sets it)
  uint8_t m_bFrameHeld;      // the slow-down option held this frame back
  int32_t m_nDifficulty;
  uint32_t m_dwDifficultyMask;  // 1 << difficulty
  SpellCardRecord m_aSpellCards[SPELL_CARD_COUNT];
  SpellCardRecord m_aSpellCardsLoaded[SPELL_CARD_COUNT];
  ClearRecord m_aClearRecords[SHOT_TYPE_COUNT];
  PracticeScore m_aPracticeScores[SHOT_TYPE_COUNT][PRACTICE_STAGES][PRACTICE_DIFFICULTIES];
  PlayStats m_PlayStats;
  uint32_t m_dwPauseMarker;  // 1 when the pause opened; the replay recorder clears it
  int8_t m_cFullPowerChain;  // 0-30, kept by the items
  uint8_t m_byCharacter;
  uint8_t m_byShotVariant;
  uint8_t m_byShotType;      // character × 2 + variant
  uint32_t m_dwModeFlags;    // GameModeFlags
  uint8_t m_byPauseState;    // PauseState
  uint8_t m_byContinueMenu;  // nonzero while the continue menu is open
  uint8_t m_byReplayMode;    // ReplayPlaybackMode
  int32_t m_nDemoFrames;
  char m_szReplayPath[512];
  uint16_t m_wStageSeed;
  int32_t m_nFrame;  // frames of play that were neither held nor paused
  int32_t m_nStage;
  FloatRect m_rcPlayField;   // on the screen: 32, 16, 384 × 448
  FloatRect m_rcPlayerArea;  // play-field coordinates: 8, 16, 368 × 416
  int32_t m_nQuendleMax;
  int32_t m_nQuendle;
  int32_t m_nBorderGauge;  // 0 to 50,000
  int32_t m_nProgress;
  uint32_t m_nHeldCounter;
  int32_t m_nRank, m_nRankMax, m_nRankMin, m_nRankFraction;

  // ---- Beyond the record ------------------------------------------------------
  // Components the current stage start got to make (GAME_PART_* bits), so
  // that an end after a start that failed part way removes only those.
  uint32_t m_dwStartedParts;
  // The replay playback of the stage could not start: the next update goes
  // back to the title.
  uint8_t m_bPlaybackFailed;
  // The start-up found the play statistics in the score file (the silent
  // records run at exit stores them only then).
  uint8_t m_bPlayStatsRead;

  FrameChainNode m_UpdateNode;  // priority 2; not cleared with the object
  FrameChainNode m_DrawNode;    // priority 2
};

enum : uint32_t {
  GAME_PART_PLAYER = 1u << 0,
  GAME_PART_STAGE_BACKGROUND = 1u << 1,
  GAME_PART_BULLETS = 1u << 2,
  GAME_PART_ENEMIES = 1u << 3,
  GAME_PART_ENEMY_SCRIPTS = 1u << 4,
  GAME_PART_EFFECTS = 1u << 5,
  GAME_PART_HUD = 1u << 6,
  GAME_PART_REPLAY = 1u << 7,
};

constexpr int32_t kBorderGaugeFull = 50000;
constexpr int32_t kQuendleMaxLimit = 9999990;

extern CGameManager g_GameManager;

// Steps the supervisor's frame-rate counter once without drawing (the end
// of a stage start); set by the frame-rate counter's owner, null: nothing.
extern void (*g_pfnStepFrameRateCounter)();

// Twice: the whole screen darkened, sprite 270 at (528, 448), presented.
void BlackOutBothBuffers();
