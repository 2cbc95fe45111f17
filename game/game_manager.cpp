// The game manager's nodes: the start of a run and of each stage, the end of
// a stage, the per-frame update (pause key, replay frame-rate reproduction,
// demo timing, score count-up, slow-down) and the draw step.
#include "game/game_manager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "audio/midi_player.h"
#include "audio/sound_player.h"
#include "core/input.h"
#include "core/log.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/start_components.h"
#include "game/text_overlay.h"
#include "graphics/colored_rect.h"
#include "graphics/screen_effect.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

CGameManager g_GameManager;
void (*g_pfnStepFrameRateCounter)() = nullptr;

namespace {

const char kReplayRecordPath[] = "replay/qz9_00.rpy";
const char kBulletAnmPath[] = "data/etama.anm";
constexpr int kUpdatePriority = 2;
constexpr int kDrawPriority = 2;
constexpr int kPauseSound = 37;
constexpr int kBlackOutSprite = 270;
constexpr int32_t kDemoFadeFrame = 3600;
constexpr int32_t kDemoEndFrame = 3720;
constexpr uint32_t kCountUpStepLimit = 578910;

// Clamped so it can index tables and shift safely: -1 gives 0, and anything past the last
// difficulty gives the last one.
int DifficultyIndex(const CGameManager* gm) { return std::clamp(gm->m_nDifficulty, 0, DIFFICULTY_COUNT - 1); }
// Capped at the last shot type, e.g. character 2 with variant 1 gives 2 × 2 + 1 = 5.
int ShotType(const CGameManager* gm) { return std::min<int>(gm->m_byShotType, SHOT_TYPE_COUNT - 1); }

}  // namespace

void CGameManager::Clear() {
  // Zeroes every member declared before m_UpdateNode; the two chain nodes after it keep their
  // state, so a node still linked into the frame chain is not corrupted.
  std::memset(static_cast<void*>(this), 0, offsetof(CGameManager, m_UpdateNode));
  m_rcPlayField = FloatRect{32.0f, 16.0f, 384.0f, 448.0f};
  // The screen effects read the freeze flag and the frame count through these pointers.
  g_pScreenEffectFreeze = &m_bFreeze;
  g_pScreenEffectGameFrame = &m_nFrame;
}

void CGameManager::SetPlayFieldRects() {
  m_rcPlayField = FloatRect{32.0f, 16.0f, 384.0f, 448.0f};
  m_rcPlayerArea = FloatRect{8.0f, 16.0f, 368.0f, 416.0f};
}

void CGameManager::SetRetryStage() {
  // Start adds 1 to m_nStage, so a practice retry at stage 3 sets 2 and restarts stage 3, while a
  // normal run's retry sets 0 and restarts at stage 1.
  if (IsPractice() || m_nDifficulty >= DIFFICULTY_EXTRA)
    m_nStage = std::max(m_nStage - 1, 0);
  else
    m_nStage = 0;
}

void CGameManager::FreeRunData() {
  delete m_pConfig;
  m_pConfig = nullptr;
  delete m_pRunRecord;
  m_pRunRecord = nullptr;
}

void CGameManager::PreparePlayStats() {
  InitPlayStats(&m_PlayStats);
  // The supervisor keeps the address of m_pConfig itself, so it sees each new configuration copy
  // that Start allocates.
  g_Supervisor.m_pRunTime = &m_PlayStats.runTime;
  g_Supervisor.m_pPlayTime = &m_PlayStats.playTime;
  g_Supervisor.m_ppRunConfig = &m_pConfig;
}

// ---- Nodes --------------------------------------------------------------------

int CGameManager::Register() {
  // Set before the update node is added, because adding it runs Start, which depends on these
  // links.
  g_Supervisor.m_pRunTime = &m_PlayStats.runTime;
  g_Supervisor.m_pPlayTime = &m_PlayStats.playTime;
  g_Supervisor.m_ppRunConfig = &m_pConfig;
  g_pScreenEffectFreeze = &m_bFreeze;
  g_pScreenEffectGameFrame = &m_nFrame;
  m_UpdateNode.SetCallback(&CGameManager::OnUpdate);
  m_UpdateNode.onAdded = &CGameManager::Start;
  m_UpdateNode.onRemoved = &CGameManager::End;
  m_UpdateNode.argument = this;
  m_nFrame = 0;
  // A failed start returns -1 before the draw node is added.
  if (g_FrameChain.AddToUpdateChain(&m_UpdateNode, kUpdatePriority) != 0) return -1;
  m_DrawNode.SetCallback(&CGameManager::OnDraw);
  m_DrawNode.argument = this;
  g_FrameChain.AddToDrawChain(&m_DrawNode, kDrawPriority);
  return 0;
}

void CGameManager::Unregister() {
  g_FrameChain.RemoveNode(&m_UpdateNode);
  g_FrameChain.RemoveNode(&m_DrawNode);
  if (m_pRunRecord != nullptr) {
    // Shown score is set equal to the limited score so that no count-up remains after the run.
    if (m_pRunRecord->dwScore > kScoreLimit) m_pRunRecord->dwScore = kScoreLimit;
    m_pRunRecord->dwShownScore = m_pRunRecord->dwScore;
  }
}

int32_t CGameManager::OnDraw(void* argument) {
  CGameManager* gm = static_cast<CGameManager*>(argument);
  // PAUSE_OPENING therefore lasts only from the update to the draw of the frame in which the key
  // went down.
  if (gm->m_byPauseState != PAUSE_NONE) gm->m_byPauseState = PAUSE_OPEN;
  return CHAIN_CONTINUE;
}

// ---- Start of a stage -------------------------------------------------------------

int32_t CGameManager::Start(void* argument) {
  CGameManager* gm = static_cast<CGameManager*>(argument);
  CSupervisor& sv = g_Supervisor;
  const GameComponents& c = Components();
  const int32_t requested = sv.m_nNextScene;

  gm->m_dwStartedParts = 0;
  gm->m_bPlaybackFailed = 0;
  // E.g. Lunatic (3) gives mask 8.
  gm->m_dwDifficultyMask = 1u << DifficultyIndex(gm);
  gm->m_byShotType = static_cast<uint8_t>(gm->m_byCharacter * 2 + gm->m_byShotVariant);
  sv.m_dwPlayTimeMark = sv.Services().milliseconds();
  sv.m_fGameSpeed = 1.0f;

  // The next stage keeps the run; without run data there is nothing to keep
  // and the stage starts a run of its own.
  const bool nextStage = requested == SCENE_NEXT_STAGE && gm->m_pRunRecord != nullptr && gm->m_pConfig != nullptr;
  if (nextStage) {
    // The score display catches up at once, so no count-up carries into the new stage.
    gm->m_pRunRecord->dwShownScore = gm->m_pRunRecord->dwScore;
    gm->m_pRunRecord->dwScoreStep = 0;
    // Each part bit is set before its creation call, so End also removes a part whose creation
    // failed half-way.
    gm->m_dwStartedParts |= GAME_PART_PLAYER;
    if (c.registerPlayer() != 0) {
    g_LogBuffer.Printf("error : プレイヤーの初期化に失敗しました\r\n");
    return -1;
  }
  } else {
    BlackOutBothBuffers();
    gm->FreeRunData();
    // On either allocation failing, both are freed and the start fails, so End never sees one
    // without the other.
    gm->m_pConfig = new (std::nothrow) ConfigInf(sv.m_Config);
    gm->m_pRunRecord = new (std::nothrow) StgDataInf{};
    if (gm->m_pConfig == nullptr || gm->m_pRunRecord == nullptr) {
      gm->FreeRunData();
      return -1;
    }
    StgDataInf* rr = gm->m_pRunRecord;
    gm->m_cFullPowerChain = 0;
    gm->m_nQuendle = 0;
    gm->m_nBorderGauge = 0;
    if (gm->m_nDifficulty >= DIFFICULTY_EXTRA || gm->IsPractice()) gm->m_pConfig->lives = 2;
    gm->m_dwStartedParts |= GAME_PART_PLAYER;
    if (c.registerPlayer() != 0) {
    g_LogBuffer.Printf("error : プレイヤーの初期化に失敗しました\r\n");
    return -1;
  }
    // In a replay the lives and bombs are not set here.
    if (!gm->IsReplay()) {
      gm->SetLives(gm->m_pConfig->lives);
      gm->SetBombs(static_cast<float>(c.bombsPerLife()));
    }
    gm->SetPlayFieldRects();
    gm->SetPower(0.0f);
    gm->m_nProgress = 0;
    rr->dwShownScore = rr->dwScore = rr->dwScoreStep = 0;
    rr->dwHiScore = kHiScoreFloor;
    rr->byContinues = 0;
    rr->dwTotalGraze = 0;
    rr->dwTotalPoints = 0;
    // First extend threshold: 200 on Extra and above, 50 otherwise.
    rr->dwNextExtend = gm->m_nDifficulty >= DIFFICULTY_EXTRA ? 200 : 50;
    rr->nExtendIndex = 0;
    // LoadScoreFile replaces the high-score floor set above with the score file's best (or the
    // practice best).
    if (gm->LoadScoreFile() != 0) return -1;
    gm->InitRank();
    rr->fMisses = 0.0f;
    rr->fBombsUsed = 0.0f;
    rr->dwCardsCaptured = 0;
    // Difficulties above Lunatic, and any value outside the enum, take 400,000.
    switch (gm->m_nDifficulty) {
      case DIFFICULTY_EASY:
      case DIFFICULTY_NORMAL: gm->m_nQuendleMax = 200000; break;
      case DIFFICULTY_HARD: gm->m_nQuendleMax = 250000; break;
      case DIFFICULTY_LUNATIC: gm->m_nQuendleMax = 300000; break;
      default: gm->m_nQuendleMax = 400000; break;
    }
    // Extra starts with 200,000 in the gauge, Phantasm with 300,000, all others empty.
    gm->m_nQuendle = gm->m_nDifficulty == DIFFICULTY_EXTRA ? 200000 : gm->m_nDifficulty == DIFFICULTY_PHANTASM ? 300000 : 0;
    if (!gm->IsReplay()) {
      // Each counter is raised both in the difficulty's block and in the last block, the one kept
      // for all difficulties.
      PlayCounters& d = gm->m_PlayStats.blocks[DifficultyIndex(gm)];
      PlayCounters& all = gm->m_PlayStats.blocks[PLAY_STATS_BLOCKS - 1];
      IncrementCapped(&d.plays);
      IncrementCapped(&all.plays);
      IncrementCapped(&d.shotPlays[ShotType(gm)]);
      IncrementCapped(&all.shotPlays[ShotType(gm)]);
      if (requested == SCENE_RETRY) {
        IncrementCapped(&d.retries);
        IncrementCapped(&all.retries);
      }
      if (gm->IsPractice()) {
        IncrementCapped(&d.practicePlays);
        IncrementCapped(&all.practicePlays);
      }
    }
  }

  StgDataInf* rr = gm->m_pRunRecord;
  // Per-stage resets shared by a new run and by the next stage.
  gm->m_nRankFraction = 0;
  rr->dwStagePoints = 0;
  rr->dwStageGraze = 0;
  gm->m_byPauseState = PAUSE_NONE;
  // A caller that left the stage at 0 (a new run or a normal retry) gets stage 1.
  gm->m_nStage += 1;
  g_wGameInput = 0;
  g_wGameInputPrev = 0;
  if (!gm->IsReplay()) gm->RaiseClearRecord();
  // Practice beyond the first stage begins with 128 power.
  if (gm->IsPractice() && gm->m_nStage != 1) gm->SetPower(128.0f);
  if (gm->IsReplay()) {
    gm->InitRank();
    gm->m_dwStartedParts |= GAME_PART_REPLAY;
    // A failed playback start is only flagged; the next OnUpdate sends the scene back to the
    // title.
    gm->m_bPlaybackFailed = c.replayBeginStage(1, gm->m_szReplayPath) != 0;
  }
  // Whatever the score file or the replay's stage record held, the run goes
  // on with values that play can reach.
  gm->ClampRestoredValues();
  // The stage seed is the random state after all the run set-up above.
  gm->m_wStageSeed = g_Random.m_wState;

  gm->m_dwStartedParts |= GAME_PART_STAGE_BACKGROUND;
  // Components are created in this fixed order; a failure returns -1 and leaves the set bits for
  // End to tear down.
  if (c.startStageBackground(gm->m_nStage) != 0) {
    g_LogBuffer.Printf("error : 背景データの初期化に失敗しました\r\n");
    return -1;
  }
  gm->m_dwStartedParts |= GAME_PART_BULLETS;
  if (c.startBullets(kBulletAnmPath) != 0) {
    g_LogBuffer.Printf("error : 敵弾の初期化に失敗しました\r\n");
    return -1;
  }
  gm->m_dwStartedParts |= GAME_PART_ENEMIES;
  if (c.startEnemies(gm->m_nStage) != 0) {
    g_LogBuffer.Printf("error : 敵の初期化に失敗しました\r\n");
    return -1;
  }
  gm->m_dwStartedParts |= GAME_PART_ENEMY_SCRIPTS;
  if (c.loadEnemyScripts(gm->m_nStage) != 0) {
    g_LogBuffer.Printf("error : 敵頭脳の初期化に失敗しました\r\n");
    return -1;
  }
  gm->m_dwStartedParts |= GAME_PART_EFFECTS;
  if (c.startEffects() != 0) {
    g_LogBuffer.Printf("error : エフェクトの初期化に失敗しました\r\n");
    return -1;
  }
  gm->m_dwStartedParts |= GAME_PART_HUD;
  if (c.startHud() != 0) {
    g_LogBuffer.Printf("error : 2D表示の初期化に失敗しました\r\n");
    return -1;
  }

  if (!gm->IsReplay()) {
    gm->m_dwStartedParts |= GAME_PART_REPLAY;
    // Recording starts for every non-replay stage; its result is not checked.
    c.replayBeginStage(0, kReplayRecordPath);
  }
  if (!gm->IsDemo()) {
    for (int slot = 0; slot < 2; ++slot) {
      const char* path = c.stageMusicPath(slot);
      // A music slot with a null or empty path is skipped.
      if (path != nullptr && path[0] != '\0') sv.LoadBgm(slot, path);
    }
    // Stage 6 does not start slot 0 here.
    if (gm->m_nStage != 6) sv.PlayBgm(0);
  }
  gm->m_byContinueMenu = 0;
  gm->m_dwModeFlags |= GAME_MODE_RUNNING;
  // The slow-down totals run across stages and are cleared only when a stage starts a run.
  if (requested != SCENE_NEXT_STAGE) {
    sv.m_fSlowWeighted = 0.0f;
    sv.m_fSlowTotal = 0.0f;
  }
  gm->m_bFreeze = 0;
  rr->dwScore = 0;
  gm->m_dwModeFlags &= ~GAME_MODE_ALL_CLEARED;
  g_TextOverlay.Reset();
  gm->m_bFrameHeld = 0;
  if (g_pfnStepFrameRateCounter != nullptr) g_pfnStepFrameRateCounter();
  return 0;
}

int CGameManager::LoadScoreFile() {
  const GameComponents& c = Components();
  // The silent records run before the read, and the spell-card records are initialised so that
  // anything the file lacks keeps its initial values.
  c.runSilentRecords();
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) InitSpellCardRecord(&m_aSpellCards[i], i);
  uint32_t top = 0;
  uint8_t topContinues = 0;
  if (c.readScoreFile(this, &top, &topContinues) != 0) {
    g_LogBuffer.Printf("error : スコアファイルの読み取りに失敗しました\r\n");
    return -1;
  }
  // The high score is never below kHiScoreFloor, but a practice record below the floor still
  // replaces it.
  m_pRunRecord->dwHiScore = std::max(top, kHiScoreFloor);
  m_pRunRecord->byHiScoreDigit = topContinues;
  if (IsPractice()) {
    if (PracticeScore* record = PracticeRecord()) {
      m_pRunRecord->dwHiScore = record->bestScore;
      IncrementCapped(&record->plays);
    }
  }
  // Keeps the spell-card records as they stood just after the read.
  std::memcpy(m_aSpellCardsLoaded, m_aSpellCards, sizeof m_aSpellCards);
  return 0;
}

PracticeScore* CGameManager::PracticeRecord() {
  const int stage = m_nStage;
  // Difficulty and stage index the table directly; any value outside its bounds gives null.
  if (m_nDifficulty < 0 || m_nDifficulty >= PRACTICE_DIFFICULTIES) return nullptr;
  if (stage < 0 || stage >= PRACTICE_STAGES) return nullptr;
  return &m_aPracticeScores[ShotType(this)][stage][m_nDifficulty];
}

// ---- End of a stage -------------------------------------------------------------

int32_t CGameManager::End(void* argument) {
  CGameManager* gm = static_cast<CGameManager*>(argument);
  CSupervisor& sv = g_Supervisor;
  const GameComponents& c = Components();
  if (!gm->IsDemo()) {
    sv.StopBgm();
    // In MIDI mode the player is also stopped and set back to its init slot.
    if (sv.m_Config.bgmMode == BGM_MODE_MIDI && sv.m_pMidiPlayer != nullptr) {
      sv.m_pMidiPlayer->Stop();
      sv.m_pMidiPlayer->PlaySlot(MIDI_SLOT_INIT);
    }
  }
  // Only what the start got to make is removed: a start that failed part
  // way leaves the rest unmade.
  const uint32_t parts = gm->m_dwStartedParts;
  // Cleared before removal, so a second End removes nothing.
  gm->m_dwStartedParts = 0;
  if (parts & GAME_PART_STAGE_BACKGROUND) c.removeStageBackground();
  if (parts & GAME_PART_BULLETS) c.removeBullets();
  if (parts & GAME_PART_PLAYER) c.removePlayer();
  if (parts & GAME_PART_ENEMIES) c.removeEnemies();
  if (parts & GAME_PART_ENEMY_SCRIPTS) c.freeEnemyScripts();
  if (parts & GAME_PART_EFFECTS) c.removeEffects();
  if (parts & GAME_PART_HUD) c.removeHud();
  if (parts & GAME_PART_REPLAY) c.replayEndStage();
  // Play time counts only real play; run time counts demos and replays too.
  if (!gm->IsDemo() && !gm->IsReplay()) sv.AccumulatePlayTime();
  sv.m_dwPlayTimeMark = 0;
  sv.AccumulateRunTime();
  gm->m_dwModeFlags &= ~GAME_MODE_RUNNING;
  g_TextOverlay.Reset();
  gm->m_bFrameHeld = 0;
  gm->m_nFrame = 0;
  return 0;
}

// ---- One update ---------------------------------------------------------------------

void CGameManager::CountUpScore() {
  StgDataInf* rr = m_pRunRecord;
  // The score is limited before it is compared with the shown score.
  if (rr->dwScore > kScoreLimit) rr->dwScore = kScoreLimit;
  if (rr->dwShownScore != rr->dwScore) {
    // The shown score never goes down: a score below it is raised to it.
    if (rr->dwScore < rr->dwShownScore) rr->dwScore = rr->dwShownScore;
    // The step is the gap divided by 32, capped and at least 1, and it never shrinks while a count
    // is under way. E.g. score 10,000 from shown 0: gap/32 is 312, so shown becomes 312; next
    // frame 9,688/32 is 302, but the step stays 312. At a gap of 20 the step is cut to 20 and the
    // count ends with the step reset.
    uint32_t d = (rr->dwScore - rr->dwShownScore) >> 5;
    if (d >= kCountUpStepLimit) d = kCountUpStepLimit;
    if (d == 0) d = 1;
    rr->dwScoreStep = std::max(rr->dwScoreStep, d);
    if (rr->dwScoreStep > rr->dwScore - rr->dwShownScore) rr->dwScoreStep = rr->dwScore - rr->dwShownScore;
    rr->dwShownScore += rr->dwScoreStep;
    if (rr->dwShownScore >= rr->dwScore) {
      rr->dwScoreStep = 0;
      rr->dwShownScore = rr->dwScore;
    }
  }
  // The high score follows the shown score, and the continue count at that moment goes with it.
  if (rr->dwHiScore < rr->dwShownScore) {
    rr->dwHiScore = rr->dwShownScore;
    rr->byHiScoreDigit = rr->byContinues;
  }
}

int32_t CGameManager::OnUpdate(void* argument) {
  CGameManager* gm = static_cast<CGameManager*>(argument);
  CSupervisor& sv = g_Supervisor;
  const GameComponents& c = Components();
  // Cleared before any early return: a flag left set from the last held
  // frame would make the supervisor's input rule treat every frame as held.
  gm->m_bFrameHeld = 0;
  // Without run data the frame passes untouched.
  if (gm->m_pRunRecord == nullptr || gm->m_pConfig == nullptr) return CHAIN_CONTINUE;
  // Acted on only when no scene change is already pending.
  if (gm->m_bPlaybackFailed && sv.m_nNextScene == sv.m_nScene) {
    gm->m_bPlaybackFailed = 0;
    sv.m_nNextScene = gm->IsDemo() ? SCENE_TITLE : SCENE_GAME_TO_TITLE;
  }

  // The pause opens on the frame the menu key goes down, never during a demo, a continue menu or
  // an open pause.
  if (!gm->m_byContinueMenu && gm->m_byPauseState == PAUSE_NONE && !gm->IsDemo() && (g_wInput & INPUT_MENU) != 0 &&
      (g_wInputPrev & INPUT_MENU) == 0) {
    gm->m_byPauseState = PAUSE_OPENING;
    gm->m_rcPlayField = FloatRect{32.0f, 16.0f, 384.0f, 448.0f};
    gm->m_dwPauseMarker = 1;
    if (sv.m_Config.bgmMode == BGM_MODE_WAVE) g_SoundPlayer.PauseBgmStream();
    g_SoundPlayer.PlaySoundEffect(kPauseSound);
  }

  // The viewport is the play field with its edges truncated to whole pixels.
  sv.m_Viewport.x = static_cast<uint32_t>(gm->m_rcPlayField.x);
  sv.m_Viewport.y = static_cast<uint32_t>(gm->m_rcPlayField.y);
  sv.m_Viewport.width = static_cast<uint32_t>(gm->m_rcPlayField.width);
  sv.m_Viewport.height = static_cast<uint32_t>(gm->m_rcPlayField.height);
  sv.m_Viewport.minZ = 0.0f;
  sv.m_Viewport.maxZ = 1.0f;
  if (sv.m_pDevice != nullptr) sv.m_pDevice->SetViewport(&sv.m_Viewport);
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->InvalidateCameraState();

  // Recorded-rate playback holds frames so that play runs at roughly the shown rate. Below 20 fps
  // two of every three frames are held, below 30 every odd frame, below 40 every third, below 50
  // every sixth, and at 50 or more none; while a dialogue runs nothing is held.
  if (gm->IsReplay() && gm->m_byReplayMode == REPLAY_SPEED_RECORDED_RATE && !c.dialogueRunning()) {
    gm->m_nHeldCounter += 1;
    const int r = sv.m_nShownFps;
    const uint32_t n = gm->m_nHeldCounter;
    bool hold = false;
    if (r < 20)
      hold = n % 3 != 0;
    else if (r < 30)
      hold = n % 2 != 0;
    else if (r < 40)
      hold = n % 3 == 0;
    else if (r < 50)
      hold = n % 6 == 0;
    // A held frame ends the pass before m_nFrame advances.
    if (hold) return CHAIN_END_PASS;
  }

  if (gm->IsDemo()) {
    // Any new input ends the demo; the fade at frame 3600 lasts 120 frames and the demo ends at
    // 3720.
    if (g_wInput != 0 && g_wInput != g_wInputPrev) sv.m_nNextScene = SCENE_TITLE;
    gm->m_nDemoFrames += 1;
    if (gm->m_nDemoFrames == kDemoFadeFrame) CScreenEffect::Create(SCREEN_EFFECT_FADE_OUT_PLAYFIELD, 120, 0, 0, 0);
    if (gm->m_nDemoFrames >= kDemoEndFrame) sv.m_nNextScene = SCENE_TITLE;
  }

  if (!gm->m_byContinueMenu && gm->m_byPauseState == PAUSE_NONE)
    gm->m_dwModeFlags |= GAME_MODE_RUNNING;
  else
    gm->m_dwModeFlags &= ~GAME_MODE_RUNNING;

  // The depth buffer is cleared even on paused frames.
  if (sv.m_pDevice != nullptr) sv.m_pDevice->Clear(0, nullptr, platform::ClearZBuffer, 0, 1.0f, 0);

  // While paused or in the continue menu, the score count-up and the frame count stop.
  if (gm->m_byPauseState == PAUSE_OPENING || gm->m_byPauseState == PAUSE_OPEN || gm->m_byContinueMenu)
    return CHAIN_END_PASS;

  gm->CountUpScore();

  // Slow-down holds frames by the number of live bullets: at 320 or more every third frame is
  // held, at 224 every fourth, at 128 every fifth. Below 128 the counter it shares with
  // recorded-rate playback is reset.
  if (gm->m_pConfig->slowMode) {
    gm->m_bFrameHeld = 0;
    gm->m_nHeldCounter += 1;
    const int n = c.liveBulletCount();
    const uint32_t k = gm->m_nHeldCounter;
    bool hold = false;
    if (n >= 320)
      hold = k % 3 == 0;
    else if (n >= 224)
      hold = k % 4 == 0;
    else if (n >= 128)
      hold = k % 5 == 0;
    else
      gm->m_nHeldCounter = 0;
    if (hold) {
      // Marks this frame as held for the supervisor's input rule.
      gm->m_bFrameHeld = 1;
      return CHAIN_END_PASS;
    }
  }
  gm->m_nFrame += 1;
  return CHAIN_CONTINUE;
}

// ---- The black-out of a new run ---------------------------------------------------

void BlackOutBothBuffers() {
  const SupervisorServices& sv = g_Supervisor.Services();
  // Drawn twice so that both buffers of the swap chain show the darkened screen.
  for (int i = 0; i < 2; ++i) {
    sv.beginScene();
    DrawColoredRect(ColoredRect{0.0f, 0.0f, 640.0f, 480.0f}, 0xa0000000u);
    if (g_pSprtCtrlInf != nullptr) {
      SprtInf mark;
      mark.Initialize();
      if (g_pSprtCtrlInf->SetSprite(&mark, kBlackOutSprite) == 0) {
        mark.m_vPos = platform::Vector3{528.0f, 448.0f, 0.0f};
        g_pSprtCtrlInf->Draw(&mark);
      }
      g_pSprtCtrlInf->FlushBatch();
    }
    sv.endScene();
    // A failed present resets the device before the second pass.
    if (sv.present() != 0) sv.resetDevice();
  }
}
