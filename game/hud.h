// The HUD: everything about a run that is not the play itself. The frame
// around the play field and the side panel (hiscore, score, lives, bombs,
// power, graze, point items), the boss life bar with its stars and timer,
// the title banners of a player bomb and of an enemy spell card with the
// card's bonus and history, the sliding bonus texts, the stage-clear tally
// (which pays the stage bonus into the score) and the wipe between stages.
// It also hosts the dialogue engine (game/dialogue.cpp), whose state lives
// in the HUD's per-run data.
//
// One static object. Its per-run data (HudData) is a heap block that lives
// from the start of a run to its end, across the step to the next stage.
// Main thread only; nothing is allocated per frame.
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "core/scaled_timer.h"
#include "game/dialogue_file.h"
#include "graphics/sprite.h"

// Sprite slots of the HUD's files and their sprite and script bases.
enum : int {
  HUD_FRONT_SLOT = 21,     // "data/front.anm", base 1536, new run
  HUD_PORTRAIT_SLOT = 22,  // the second entry of "data/front.anm"
  HUD_LOADING_SLOT = 23,   // "data/loading.anm" … by character, base 1566
  HUD_STAGE_TITLE_SLOT = 24,  // "data/std1txt.anm" … by stage, base 2048
  HUD_PLAYER_FACE_SLOT = 25,  // "data/face_jx00.anm" … by character, base 1184
  HUD_BOSS_FACE_SLOT = 28,    // "data/face_01_00.anm" … by stage, base 1197
  HUD_FRONT_BASE = 1536,
  HUD_LOADING_BASE = 1566,
  HUD_STAGE_TITLE_BASE = 2048,
  HUD_PLAYER_FACE_BASE = 1184,
  HUD_BOSS_FACE_BASE = 1197,
};

enum : int {
  HUD_PANEL_SPRITES = 33,
  HUD_STAGE_TITLE_SPRITES = 5,
  HUD_SPRITES = 15,
  HUD_WIPE_ROWS = 14,
  HUD_WIPE_COLUMNS = 12,
  HUD_WIPE_TILES = HUD_WIPE_ROWS * HUD_WIPE_COLUMNS,
  HUD_SEGMENTS = 8,
  HUD_ROW_COUNT = 5,
  HUD_STAGE_CLEAR_SPRITE = 10,  // HUD sprite numbers
  HUD_EXTRA_BANNER_SPRITE = 11,
  HUD_CAPTURE_SPRITE = 12,
  // Life and bomb icons that fit the panel's 128-pixel strip.
  HUD_ICON_LIMIT = 8,
};

// Kinds of CHud::ShowMessage.
enum HudMessageKind : int {
  HUD_MESSAGE_FULL_POWER = 1,
  HUD_MESSAGE_BORDER = 2,
  HUD_MESSAGE_QUENDLE_MAX = 3,
  HUD_MESSAGE_BORDER_BONUS = 4,
};

// HudData::tallyState.
enum : int32_t { HUD_TALLY_NONE = 0, HUD_TALLY_PENDING = 1, HUD_TALLY_SHOWN = 2 };

// The boss bar's state.
enum HudBarState : uint8_t { HUD_BAR_HIDDEN = 0, HUD_BAR_APPEARING = 1, HUD_BAR_SHOWN = 2, HUD_BAR_LEAVING = 3 };

// Dialogue script index values below 0.
enum : int32_t { DIALOGUE_NONE = -1, DIALOGUE_ENDING = -2 };

struct BonusText {
  float x, y, z;
  int32_t value;
  int32_t shown;  // nonzero while shown; the message's kind for text 1
  ScaledTimer timer;
};

// The running dialogue: everything but the loaded file, cleared at each
// script start.
struct DialogueState {
  const DialogueInstruction* current;  // null while no script runs
  int32_t scriptIndex;                 // DIALOGUE_NONE, DIALOGUE_ENDING or the script
  ScaledTimer clock;
  int32_t wait;
  SprtInf portraits[2];
  SprtInf lines[2];     // speech
  SprtInf captions[2];  // introduction caption
  float portraitOffsetX[2], portraitOffsetY[2];  // portrait 1 is drawn shifted by them
  uint32_t textColor[2];    // per speaker, 0x00BBGGRR
  uint32_t secondColor[2];  // the outline argument of the text
  uint8_t glyphSize;
  uint32_t hold;
  uint8_t skipAllowed;
};

// What the tally pays: the inputs taken when it starts.
struct StageClearInputs {
  int32_t stage;
  int32_t stageGraze;
  int32_t stagePoints;
  int32_t quendleMax;
  int32_t lives;   // from stage 6 on
  int32_t bombs;   // from stage 6 on
  int32_t difficulty;
  int32_t livesSetting;  // the run configuration's lives
};
// The tally total (not divided by ten): the stage's terms, the difficulty's
// and the lives setting's factors, every step truncated to a multiple of 10,
// in 64 bits.
int64_t ComputeStageClearTotal(const StageClearInputs& in);

// Pieces of the HUD's drawing, each kept to what the panel and the bar can
// show.
// Life or bomb icons for a count: at most the strip's width of them.
int HudIconCount(float count);
// Top colour of star k of the boss bar (the colour never borrows).
uint32_t HudStarColor(int k);
// The boss timer as drawn: 0 to 99.
int HudTimerShown(int32_t seconds);
// The card's bonus as drawn: 0 once the bonus is lost, at most 8 digits.
int32_t HudCardBonusShown(int32_t bonusLive, int32_t bonus, int32_t extraBonus);
// The card's capture and attempt counts for the shot type, each at most
// 99; 0 and 0 for a card number outside the records.
void HudCardHistory(int32_t card, int shotType, int* captures, int* attempts);
// Whether dialogue music slot n plays from its slot (the stage start
// prepared it) rather than from the stage's music path.
bool DialogueMusicFromSlot(int n, const char* path, bool demo);

struct HudData {
  SprtInf panel[HUD_PANEL_SPRITES];
  SprtInf stageTitles[HUD_STAGE_TITLE_SPRITES];
  SprtInf sprites[HUD_SPRITES];
  float faceOffsetX;  // HUD sprite 1's shift
  SprtInf wipe[HUD_WIPE_TILES];
  int32_t wipeCount;  // tiles whose script still runs
  DialogueFile dialogueFile;
  bool dialogueLoaded;
  DialogueState dialogue;
  int32_t tallyState;
  int64_t tallyTotal;
  int32_t nextStageRequest;
  BonusText bonus[3];  // 0 point bonus, 1 message, 2 spell-card bonus
  // Copied when the tally starts.
  int32_t tallyPower;
  int32_t tallyPoints;
  int32_t tallyQuendleMax;
  int32_t tallyGraze;
  uint8_t barState;  // HudBarState

  void StartDialogue(int n);
  int RunDialogue();
  void DrawDialogue();
};

class CHud {
 public:
  CHud() { Clear(); }
  // Everything but the nodes to zero; HudData is not freed.
  void Clear();

  // ---- Nodes (game/hud.cpp) --------------------------------------------------
  // Outside a next stage the object is cleared and a new HudData made; the
  // update node (priority 13, loader Init) and the draw node (priority 12).
  // 0, or -1 when the loader failed.
  int Register();
  void Unregister();
  static int32_t OnUpdate(void* argument);
  static int32_t OnAdded(void* argument);
  static int32_t OnRemoved(void* argument);
  static int32_t OnDraw(void* argument);
  int Init();
  void ResetSprites();
  void Update();
  void DrawTally();
  void DrawPlayfieldOverlay();
  void DrawBossBar();
  void DrawSidePanel();
  void DrawBonusTexts();

  // ---- Titles and texts -----------------------------------------------------
  void ShowPlayerSpellTitle(int portraitSprite, const char* title);
  void EndPlayerSpellTitle();
  void ShowEnemySpellTitle(int face, const char* title);
  void EndEnemySpellTitle();
  void ShowPointBonus(int32_t value);
  void ShowMessage(int32_t value, int kind);
  void ShowSpellCardBonus(int32_t value);
  // A side-panel row (HudRow) is redrawn on the next two draws.
  void MarkRow(int row) {
    const uint32_t shift = 2u * static_cast<uint32_t>(row);
    m_dwRowRedraw = (m_dwRowRedraw & ~(3u << shift)) | (2u << shift);
  }
  int RowCounter(int row) const { return static_cast<int>((m_dwRowRedraw >> (2u * row)) & 3u); }
  int IsStageClearShown() const;
  // The tally of the stage now: takes its inputs and is paid in the next
  // update (dialogue instruction 9).
  void StartTally();

  // ---- Dialogue (game/dialogue.cpp) -----------------------------------------
  // 0, or -1 (logged) when the file cannot be loaded or its table does not
  // fit it; a damaged script ends where the damage starts.
  int LoadDialogueFile(const char* path);
  // The same on bytes already in memory (not logged).
  int LoadDialogueBytes(const uint8_t* data, size_t size);
  void FreeDialogueFile();
  void StartDialogue(int n);
  int IsDialogueRunning() const;
  int IsDialogueHolding() const;
  int IsDialogueSkipAllowed() const;
  void CopyPortraitRect(int sprite);

  // ---- Members ------------------------------------------------------------------
  int32_t m_nFrame;
  uint32_t m_dwRowRedraw;  // five 2-bit counters: lives, bombs, power, graze, points
  HudData* m_pData;        // owned
  uint32_t m_dwBossBarAlpha;
  int32_t m_nBossStars;
  int32_t m_nBossTimer;
  int32_t m_nBossTimerShown;
  int32_t m_bBossBar;  // the boss bar is wanted (the stage's scripts write it)
  float m_fBossLifeTarget;
  float m_fBossLifeShown;
  float m_afSegmentEnd[HUD_SEGMENTS];
  float m_afSegmentStart[HUD_SEGMENTS];
  uint32_t m_adwSegmentColor[HUD_SEGMENTS];

  FrameChainNode m_UpdateNode;  // not cleared with the object
  FrameChainNode m_DrawNode;
};

extern CHud g_Hud;
