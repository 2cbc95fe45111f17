// The records and result screen. One object, three uses chosen at its
// creation: the records screen from the title (mode 0: high scores per
// difficulty and shot type, spell-card history, play statistics), the
// result after a run (mode 1: name entry, the result panel, saving the
// replay) and a silent run (mode 2: no nodes, nothing shown) that rewrites
// the score file with the play statistics. Whenever it ends with a score
// image loaded it writes "score.dat".
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "game/replay_file.h"
#include "game/score_file.h"
#include "graphics/sprite.h"

enum ResultState : int32_t {
  RESULT_MENU_ENTER = 0,
  RESULT_MENU = 1,
  RESULT_LEAVE = 2,
  RESULT_TABLE_FIRST = 3,  // 3-8: difficulty 0-5
  RESULT_SPELLS = 9,
  RESULT_NAME_ENTRY = 10,
  RESULT_SAVE_PROMPT = 11,
  RESULT_SAVE_MESSAGE = 12,
  RESULT_SLOTS = 13,
  RESULT_REPLAY_NAME = 14,
  RESULT_OVERWRITE = 15,
  RESULT_PANEL = 16,
  RESULT_PANEL_LEAVE = 17,
  RESULT_PRACTICE = 18,
  RESULT_SILENT = 19,
  RESULT_STATS_IN = 20,
  RESULT_STATS = 21,
  RESULT_STATS_OUT = 22,
};

enum : int {
  RESULT_MENU_SPRITES = 41,
  RESULT_TEXT_SPRITES = 15,
  RESULT_ANM_SLOT = 42,
  RESULT_SLOT_COUNT = 15,
  NAME_GRID_CELLS = 96,
  NAME_GRID_SPACE = 94,
  NAME_GRID_END = 95,
};

// The name grid's characters, cell = row × 16 + column.
extern const char kNameGrid[NAME_GRID_CELLS + 1];

class ResultSysInf {
 public:
  // 0, or -1 when the update node could not be added. Mode 2 runs at once.
  static int Create(int mode);
  // The silent run at a run's end: the game manager's records as they stand
  // (the run's updates) go into the score file, nothing is reloaded.
  static void PersistRunRecords();
  static int32_t OnRegisterCallback(void* argument);
  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);
  static int32_t OnRemove(void* argument);
  int OnRegister();
  void Remove();
  void WriteScoreFile();

  int MoveCursorUpDown(int n);
  int MoveCursorLeftRight(int n);
  void UpdateMenu();
  void UpdateTable();
  void UpdateSpells();
  void UpdateNameEntry();
  // One frame of the name grid on name (name position m_nNamePos); 1 when
  // the end cell was confirmed or the entry was left by the menu key (*menu).
  int NameGrid(char* name, bool* menu);
  void FinishNameEntry();
  void UpdatePanel();
  void UpdateReplaySave();
  void ReadSlots();
  // Tells on the screen (state 12, the message of interrupt 20 with the
  // path and the reason under it) and in the log that the replay could not
  // be written to path; the recording is kept, and the message leads back
  // to the slots.
  void TellWriteFailure(const char* path, int error);
  void UpdateStats();
  void BuildStats();
  void SetState(int state, int interrupt);

  void DrawTable();
  void DrawSpells();
  void DrawResultPanel();
  void DrawSlots();
  void DrawNameGrid();

  CScoreFile* m_pScore;
  int32_t m_nFrames;
  int32_t m_nState;
  int32_t m_nCursor;
  int32_t m_nSavedTableCursor, m_nSavedHistoryPage;
  int32_t m_nPageCharacter;
  int32_t m_nShownTable, m_nShownPage, m_nShownCharacter;
  int32_t m_bSlide;
  int32_t m_nMenuRow;
  HighScoreNode m_aLists[HIGH_SCORE_LISTS];
  HighScoreEntry m_aPlaceholders[HIGH_SCORE_LISTS][HIGH_SCORES_PER_LIST];
  HighScoreEntry m_NewEntry;
  int32_t m_nNewEntryPos;  // place of the new entry, or -1
  ChapterHeader m_Qz9k;
  LastNameRecord m_LastName;
  int32_t m_bLastNamePresent;
  int32_t m_anCaptureCounts[7];
  int32_t m_nNamePos;
  int32_t m_nGridCursor;
  char m_szReplayName[9];
  int32_t m_nYesNo;
  int32_t m_nChosenSlot;
  // A replay that could not be written (state 12 after a slot was chosen):
  // its path and the errno of why, shown under the message, and that the
  // message leads back to the slots (the recording is kept).
  char m_szWriteFailedPath[64];
  int32_t m_nWriteError;
  int32_t m_bBackToSlots;
  ReplayHeader m_aSlotHeaders[RESULT_SLOT_COUNT];
  uint8_t m_abSlotValid[RESULT_SLOT_COUNT];
  ReplayHeader m_RunHeader;
  int32_t m_nTableShot, m_nTableDifficulty;
  int32_t m_nMode;
  int32_t m_bKeepRunRecords;  // the silent run at a run's end
  uint32_t m_dwShownSeconds;
  SprtInf m_aMenuSprites[RESULT_MENU_SPRITES];
  SprtInf m_aTextSprites[RESULT_TEXT_SPRITES];
  SprtInf m_aExtraSprites[2];
  int32_t m_bLoaded;  // the sprite file and the picture are loaded
  FrameChainNode* m_pUpdateNode;
  FrameChainNode* m_pDrawNode;
};

// The records or result screen in the chain, or null.
extern ResultSysInf* g_pResult;

// The long shot-type names of the tables and the short ones of the slots.
extern const char* const kResultShotNames[7];
extern const char* const kResultShortShotNames[6];
