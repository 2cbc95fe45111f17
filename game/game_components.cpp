// The program's table of gameplay components: the player, the stage
// background, the bullets with the items, the effects, the enemies, the
// enemy script file, the HUD, the replay recorder and the score file. The
// records screen's silent run belongs to the front end, above this folder:
// it reaches it through the hook the program sets.
#include <cstring>

#include "bullets/bullet_manager.h"
#include "enemy/ecl_file.h"
#include "enemy/enemy.h"
#include "game/game_link.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/replay_manager.h"
#include "game/score_file.h"
#include "game/start_components.h"
#include "player/player.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"

namespace {

// ---- The player (CPlayer) ----
int RegisterPlayer() { return g_Player.Register(); }
void RemovePlayer() { g_Player.Unregister(); }
int PlayerBorderState() { return g_Player.m_byBorderState; }
void StartBorder() { g_Player.StartBorder(); }
float PlayerX() { return g_Player.m_vPos.x; }
float PlayerY() { return g_Player.m_vPos.y; }
// The normal shot file's, truncated; 0 while no shot file is loaded.
int BombsPerLife() {
  const ShotFile* f = g_Player.NormalFile();
  return f != nullptr ? static_cast<int>(f->header.bombsPerLife) : 0;
}

// ---- The stage background (CStageBg) ----
// The stage, the effects and the enemies read the running game through the
// game link.
void LinkedPlayField(float* x, float* y) {
  *x = g_GameManager.m_rcPlayField.x;
  *y = g_GameManager.m_rcPlayField.y;
}
int32_t LinkedQuendle() { return g_GameManager.m_nQuendle; }
int32_t LinkedQuendleMax() { return g_GameManager.m_nQuendleMax; }

void LinkedSetPower(float power) {
  if (g_GameManager.m_pRunRecord != nullptr) g_GameManager.SetPower(power);
}

int32_t LinkedStageClearShown() { return g_Hud.IsStageClearShown(); }
void LinkedStartDialogue(int script) { g_Hud.StartDialogue(script); }
int LinkedDialogueHolding() { return g_Hud.IsDialogueHolding(); }

// Points the game link (read by the background, the effects, the scripts
// and the timelines) at the game manager, the player and the HUD: the
// first stage component does it for all of them.
void LinkStageToGame() {
  g_GameLink.pDifficulty = &g_GameManager.m_nDifficulty;
  g_GameLink.pDifficultyMask = &g_GameManager.m_dwDifficultyMask;
  g_GameLink.pRank = &g_GameManager.m_nRank;
  g_GameLink.pCharacter = &g_GameManager.m_byCharacter;
  g_GameLink.pShotType = &g_GameManager.m_byShotType;
  g_GameLink.pStage = &g_GameManager.m_nStage;
  g_GameLink.playFieldOrigin = &LinkedPlayField;
  g_GameLink.quendleValue = &LinkedQuendle;
  g_GameLink.quendleMax = &LinkedQuendleMax;
  g_GameLink.setPower = &LinkedSetPower;
  g_GameLink.pPlayerPos = &g_Player.m_vPos;
  g_GameLink.stageClearShown = &LinkedStageClearShown;
  g_GameLink.startDialogue = &LinkedStartDialogue;
  g_GameLink.isDialogueHolding = &LinkedDialogueHolding;
  g_GameLink.pBossBar = &g_Hud.m_bBossBar;
}

int StartStageBackground(int /*stage*/) {
  LinkStageToGame();
  return CStageBg::RegisterChain();
}
void RemoveStageBackground() { CStageBg::CutChain(); }
const char* StageMusicPath(int index) { return g_StageBg.MusicPath(index); }

// ---- The enemy bullet manager (CBulletManager) with the items ----
int StartBullets(const char* anmPath) { return g_BulletManager.Register(anmPath); }
void RemoveBullets() { g_BulletManager.Unregister(); }
int LiveBulletCount() { return g_BulletManager.m_nLiveBullets; }

// ---- The enemy manager (CEnemyManager) and the enemy script file ----
// The stage's enemy sprite files; a stage without them fails the start.
int StartEnemies(int stage) {
  const char* first = EnemyAnmFileNameForStage(stage, 0);
  if (first == nullptr) return -1;
  g_GameLink.pBossBar = &g_Hud.m_bBossBar;
  return CEnemyManager::RegisterChain(first, EnemyAnmFileNameForStage(stage, 1));
}
void RemoveEnemies() { CEnemyManager::CutChain(); }
// The stage's script file (CEclFile); a stage without one fails the start.
int LoadEnemyScripts(int stage) {
  const char* name = EclFileNameForStage(stage);
  return name != nullptr ? g_EclFile.Load(name) : -1;
}
void FreeEnemyScripts() { g_EclFile.Release(); }

// ---- The effect manager (CEffectManager) ----
int StartEffects() { return CEffectManager::RegisterChain(); }
void RemoveEffects() { CEffectManager::CutChain(); }

// ---- The HUD (CHud) with its messages, row marks and dialogue ----
int StartHud() { return g_Hud.Register(); }
void RemoveHud() { g_Hud.Unregister(); }
void HudShowMessage(int message) { g_Hud.ShowMessage(0, message); }
void HudMarkRow(int row) { g_Hud.MarkRow(row); }
int DialogueRunning() { return g_Hud.IsDialogueRunning(); }
void HudShowBonusMessage(int message, int32_t value) { g_Hud.ShowMessage(value, message); }
void HudShowPlayerSpellTitle(int script, const char* title) { g_Hud.ShowPlayerSpellTitle(script, title); }
void HudEndPlayerSpellTitle() { g_Hud.EndPlayerSpellTitle(); }

// ---- The replay recorder and player (CReplayManager) ----
int ReplayBeginStage(int mode, const char* path) { return CReplayManager::BeginStage(mode, path); }
void ReplayEndStage() { CReplayManager::EndStage(); }

// ---- The records screen in its silent mode (ResultSysInf) ----
void RunSilentRecords() {
  if (g_pfnRunSilentRecords != nullptr) g_pfnRunSilentRecords();
}

// ---- The score file (CScoreFile) ----
int ReadScoreFile(CGameManager* gm, uint32_t* topScore, uint8_t* topContinues) {
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  if (image == nullptr) return -1;
  *topScore = CScoreFile::GetHighScores(image, nullptr, gm->m_byShotType, gm->m_nDifficulty, topContinues);
  CScoreFile::GetSpellCards(image, gm->m_aSpellCards);
  CScoreFile::GetClearRecords(image, gm->m_aClearRecords);
  CScoreFile::GetPracticeScores(image, gm->m_aPracticeScores);
  CScoreFile::Free(image);
  return 0;
}

// ---- The HUD's dialogue skip and the enemy manager's bosses ----
int DialogueSkipAllowed() { return g_Hud.IsDialogueSkipAllowed(); }
int BossPresent() { return g_EnemyManager.IsBossPresent(); }

const GameComponents kProgramComponents = {
    &RegisterPlayer,      &RemovePlayer,      &PlayerBorderState, &StartBorder,      &PlayerX,
    &PlayerY,             &BombsPerLife,      &StartStageBackground, &RemoveStageBackground, &StageMusicPath,
    &StartBullets,        &RemoveBullets,     &LiveBulletCount,   &StartEnemies,     &RemoveEnemies,
    &LoadEnemyScripts,    &FreeEnemyScripts,  &StartEffects,      &RemoveEffects,    &StartHud,
    &RemoveHud,           &HudShowMessage,    &HudMarkRow,        &DialogueRunning,  &ReplayBeginStage,
    &ReplayEndStage,      &RunSilentRecords,  &ReadScoreFile,     &DialogueSkipAllowed, &BossPresent,
    &HudShowBonusMessage, &HudShowPlayerSpellTitle, &HudEndPlayerSpellTitle, &CReplayManager::HasStageData,
};

const GameComponents* g_pComponents = nullptr;

}  // namespace

void (*g_pfnRunSilentRecords)() = nullptr;

const GameComponents* DefaultGameComponents() { return &kProgramComponents; }
const GameComponents& Components() { return g_pComponents != nullptr ? *g_pComponents : kProgramComponents; }
void SetGameComponents(const GameComponents* components) { g_pComponents = components; }
