// What the game manager and the text overlay reach of the other gameplay
// components: the player, the stage background, the bullets, the enemies and
// their scripts, the effects, the HUD, the replay recorder and the score
// file. Every call goes through this table, so each component can be
// replaced on its own: the program uses DefaultGameComponents(); tests
// install their own to drive a run against failing or recording components.
#pragma once
#include <cstdint>

class CGameManager;

// Side-panel rows the HUD redraws when marked.
enum HudRow : int {
  HUD_ROW_LIVES = 0,
  HUD_ROW_BOMBS = 1,
  HUD_ROW_POWER = 2,
  HUD_ROW_GRAZE = 3,
  HUD_ROW_POINTS = 4,
};

// The player's border state: none, active or pending.
enum : int { PLAYER_BORDER_NONE = 0 };

struct GameComponents {
  // ---- The player ----
  int (*registerPlayer)();  // 0, or -1 when it cannot start
  void (*removePlayer)();
  int (*playerBorderState)();
  void (*startBorder)();
  // Position in play-field coordinates.
  float (*playerX)();
  float (*playerY)();
  // Bombs per life of the normal (unfocused) shot file.
  int (*bombsPerLife)();

  // ---- The stage's components, in start order; each 0 or -1 ----
  int (*startStageBackground)(int stage);
  void (*removeStageBackground)();
  // First (0) and second (1) music path of the stage background file; null
  // or empty when it has none.
  const char* (*stageMusicPath)(int index);
  int (*startBullets)(const char* anmPath);
  void (*removeBullets)();
  // Live enemy bullets after the last bullet update.
  int (*liveBulletCount)();
  int (*startEnemies)(int stage);  // the stage's two enemy sprite files
  void (*removeEnemies)();
  int (*loadEnemyScripts)(int stage);  // the stage's script file
  void (*freeEnemyScripts)();
  int (*startEffects)();
  void (*removeEffects)();
  int (*startHud)();
  void (*removeHud)();
  void (*hudShowMessage)(int message);
  void (*hudMarkRow)(int row);  // HudRow
  int (*dialogueRunning)();

  // ---- The replay recorder and player (CReplayManager) ----
  // mode 0 record, 1 play back; 0 or -1 (a playback that could not start).
  int (*replayBeginStage)(int mode, const char* path);
  void (*replayEndStage)();

  // ---- The score file ----
  // The records screen in its silent mode: the play statistics go into the
  // score file.
  void (*runSilentRecords)();
  // Reads "score.dat" into the game manager's records (spell cards, clear
  // records, practice scores) and gives the top score and its continues of
  // the shot type's and difficulty's table (0 when none). 0, or -1 when no
  // image came back.
  int (*readScoreFile)(CGameManager* gm, uint32_t* topScore, uint8_t* topContinues);

  // ---- What replay playback's speed asks ----
  // A dialogue runs (dialogueRunning) and may be skipped.
  int (*dialogueSkipAllowed)();
  // Any boss slot of the enemy manager is set.
  int (*bossPresent)();

  // ---- The HUD's player-side texts ----
  // A message that shows a number ("Border Bonus %7d").
  void (*hudShowBonusMessage)(int message, int32_t value);
  // The running bomb's title banner: its sprite script and its text.
  void (*hudShowPlayerSpellTitle)(int script, const char* title);
  void (*hudEndPlayerSpellTitle)();

  // ---- What the dialogue's end of a stage asks of replay playback ----
  // The replay being played holds a record for the stage; null: none.
  int (*replayHasStageData)(int stage);
};

const GameComponents* DefaultGameComponents();
// The records screen's silent run, set by the program (null: nothing runs).
extern void (*g_pfnRunSilentRecords)();
// The table in use (the default unless SetGameComponents installed one).
const GameComponents& Components();
// Null restores the default.
void SetGameComponents(const GameComponents* components);
