// The title scene (scene 1): the main menu, the options with the pad key
// configuration, the difficulty, character and shot-type selection that
// starts a game, and the replay menu that lists the replay files and starts
// a playback. One heap object per entry to the scene, reached only through
// its two chain nodes. Its pictures are sprites of "data/title01.anm" driven
// by script interrupts over a full-screen picture.
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "core/config.h"
#include "game/replay_file.h"
#include "graphics/sprite.h"

struct ReplayData;

enum TitleState : int32_t {
  TITLE_MAIN = 0,
  TITLE_NONE = 1,
  TITLE_OPTION = 2,
  TITLE_KEY_CONFIG = 3,
  TITLE_DIFFICULTY = 4,
  TITLE_CHARACTER = 5,
  TITLE_SHOT = 6,
  TITLE_REPLAY = 7,
  TITLE_PRACTICE_DIFFICULTY = 8,
  TITLE_PRACTICE_CHARACTER = 9,
  TITLE_PRACTICE_SHOT = 10,
  TITLE_PRACTICE_STAGE = 11,
  TITLE_EXTRA_DIFFICULTY = 12,
  TITLE_EXTRA_CHARACTER = 13,
  TITLE_EXTRA_SHOT = 14,
};

enum : int {
  TITLE_SPRITES = 164,
  TITLE_HELP_SPRITES = 14,
  TITLE_REPLAYS = 60,
  TITLE_ANM_SLOT = 32,
  TITLE_SCRIPT_BASE = 2304,
  TITLE_HELP_SCRIPT = 1798,
  TITLE_REPLAY_PAGE = 15,
  // Search steps of the user-named replays ("qz9_ud????.rpy"), one file
  // examined each.
  TITLE_USER_REPLAY_STEPS = 45,
};

// The configuration field the options' value row shows and changes: 0
// lives, 1 colour depth, 2 music, 3 sound effects, 4 window mode, 5 (and
// any other) slow-down.
uint8_t* TitleOptionValue(ConfigInf& c, int row);

class titleSysInf {
 public:
  // The scene switch's start of the title: 0, or -1 (the program ends).
  static int Register();
  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);
  static int32_t OnAddedCallback(void* argument);
  static int32_t OnRemoved(void* argument);
  int OnAdded();
  void FreeBuffers();

  int MoveCursorUpDown(int n);
  int MoveCursorLeftRight(int n);
  void ShowButtonNumber(int pairFirst, int button);
  void SwapKeyAssign(int newButton, int oldButton);
  void DrawReplayText();

  // The state handlers: a ChainResult.
  int UpdateMain();
  int UpdateOption();
  int UpdateKeyConfig();
  int UpdateDifficulty();
  int UpdateCharacter();
  int UpdateShot();
  int UpdateReplay();
  // The replay list: every valid slot file, then the user-named files.
  void ScanReplays();
  void SetState(int state);
  void DrawHelpLines(const char* const* lines, int count);
  void HighlightHelp(int row);
  void ShowRows(int first, int count, int selected);
  bool ConfirmPressed() const;
  bool CancelPressed() const;
  void RestoreKeyMap();

  int32_t m_nCursor;
  int32_t m_nPrevCursor;
  int32_t m_nSubState;
  int32_t m_nSubFrames;
  int32_t m_nPrevState;
  int32_t m_bBackToPractice;
  char m_aszReplayPaths[TITLE_REPLAYS][512];
  char m_aszReplayLabels[TITLE_REPLAYS][8];
  ReplayHeader m_aReplayHeaders[TITLE_REPLAYS];
  ReplayData* m_pLoadedReplay;
  int32_t m_nReplayCount;
  int32_t m_nSelectedReplay;
  int32_t m_nChosenStage;
  SprtInf* m_pSprites;
  SprtInf* m_pHighlightedHelp;
  SprtInf m_aHelpSprites[TITLE_HELP_SPRITES];
  int32_t m_nSpriteCount;
  int32_t m_nState;
  int32_t m_nStateFrames;
  int16_t m_aKeyMap[CONFIG_PAD_BUTTONS];
  ConfigInf m_ConfigCopy;
  // The configuration's up and down buttons while the key configuration is
  // open (they read -1 meanwhile); restored on every way out.
  int16_t m_aSavedUpDown[2];
  int32_t m_bKeyMapOpen;
  int32_t m_nLastPadButton;
  FrameChainNode* m_pUpdateNode;
  FrameChainNode* m_pDrawNode;
};

// The title in the chain, or null.
extern titleSysInf* g_pTitle;

// The name tables of the replay menu.
extern const char* const kTitleStageNames[7];
extern const char* const kTitleShotNames[6];
extern const char* const kTitleDifficultyNames[6];
