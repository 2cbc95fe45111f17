// What a play run reaches (reach.h), counted after each of its steps from
// what the game and its screens show, and what the score file keeps once
// the run is over.
#include "harness/trace/reach.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bullets/bullet_manager.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/run_record.h"
#include "game/score_file.h"
#include "graphics/sprite_manager.h"
#include "harness/trace/bot.h"
#include "harness/trace/state_parts.h"
#include "player/player.h"

namespace harness {

namespace {

// A laser's beam across the player's hit box, as the laser's own test
// sees it (in the beam's frame: from its tail to its tip, a quarter of its
// width each side), widened by a few units as the beam may have turned
// since its test.
bool LaserAcrossPlayer() {
  const platform::Vector3& p = g_Player.m_vPos;
  const float margin = g_Player.m_vHitHalf.x + 4.0f;
  for (const CLaser& l : g_BulletManager.m_aLasers) {
    if (!l.m_bInUse) continue;
    const float dx = p.x - l.m_vOrigin.x, dy = p.y - l.m_vOrigin.y;
    const float c = std::cos(l.m_fAngle), s = std::sin(l.m_fAngle);
    const float along = c * dx + s * dy, across = c * dy - s * dx;
    if (along >= l.m_fTail - margin && along <= l.m_fTip + margin && std::fabs(across) <= l.m_fWidth / 4.0f + margin)
      return true;
  }
  return false;
}

}  // namespace

uint32_t FrameKey() { return static_cast<uint32_t>(g_GameManager.m_nStage) << 16 | (g_GameManager.m_nFrame & 0xffff); }

void RunCounter::Step(uint16_t word, const RunBot& bot) {
  ++m_Reach.steps;
  if (g_pSprtCtrlInf != nullptr) m_Reach.textureBytes = std::max(m_Reach.textureBytes, g_pSprtCtrlInf->m_qwTextureBytes);
  const int scene = g_Supervisor.m_nScene;
  if (scene == SCENE_RESULT || scene == SCENE_RECORDS) CountScreens();
  if (scene == SCENE_TITLE && g_pTitle != nullptr && g_pTitle->m_nState == TITLE_REPLAY && g_pTitle->m_nSubState == 1 &&
      g_pTitle->m_nReplayCount == 0 && (word & INPUT_CONFIRM_MASK) != 0)
    ++m_Reach.emptyReplayConfirms;
  if (scene != SCENE_GAME) {
    if (m_bPlayed && m_Reach.endScene == 0) m_Reach.endScene = scene;
    return;
  }
  m_bPlayed = true;
  CountPlay(word, bot);
}

void RunCounter::CountPlay(uint16_t word, const RunBot& bot) {
  const CGameManager& gm = g_GameManager;
  RunReach& r = m_Reach;
  ++r.playSteps;
  Mark();
  if (gm.m_nStage > m_Run.lastStage) ++r.giveUpSteps;
  r.shotType = gm.m_byShotType;
  r.difficulty = gm.m_nDifficulty;
  r.lastStage = std::max(r.lastStage, gm.m_nStage);
  const bool dying = g_Player.m_byState == PLAYER_DYING;
  const bool dyingBefore = m_bWasDying;
  if (dying && !m_bWasDying) ++r.deaths;
  m_bWasDying = dying;
  const bool bombing = g_Player.m_Bomb.running != 0;
  if (bombing && !m_bWasBombing) ++(g_Player.m_Bomb.focused ? r.focusedBombs : r.bombs);
  if (bombing && !m_bWasBombing && dyingBefore) {
    ++r.deathBombs;
    if (gm.m_nFrame - m_nHitFrame >= 6) ++r.lateDeathBombs;
  }
  if (dying && !dyingBefore) m_nHitFrame = gm.m_nFrame;
  const bool clear = g_Hud.IsStageClearShown() != 0;
  if (clear && !m_bWasClear) ++r.clears;
  m_bWasClear = clear;
  const bool paused = gm.m_byPauseState != PAUSE_NONE;
  if (paused && !m_bWasPaused) ++r.pauses;
  m_bWasPaused = paused;
  CountBorder(word, bot);
  m_bWasBombing = bombing;
  r.quendlePeak = std::max(r.quendlePeak, gm.m_nQuendle);
  if (gm.m_pConfig != nullptr) {
    r.livesOption = gm.m_pConfig->lives;
    r.slowMode = gm.m_pConfig->slowMode;
  }
  r.bgmMode = g_Supervisor.m_Config.bgmMode;
  if (gm.m_bFrameHeld) {
    ++r.heldFrames;
    const int n = g_BulletManager.m_nLiveBullets;
    r.slowBands |= n >= 320 ? SLOW_FROM_320 : n >= 224 ? SLOW_FROM_224 : n >= 128 ? SLOW_FROM_128 : 0u;
  }
  const SpellCardState& card = g_EnemyManager.m_spell;
  if (card.m_nState != 0) {
    int captures = 0, attempts = 0;
    HudCardHistory(card.m_nCard, gm.m_byShotType, &captures, &attempts);
    if (attempts >= 10) ++r.cardTens;
  }
  if (gm.m_pRunRecord != nullptr) r.continues = gm.m_pRunRecord->byContinues;
  if (g_Hud.IsDialogueRunning()) {
    const int stage = gm.m_nStage >= 1 && gm.m_nStage <= 3 ? gm.m_nStage : 1;
    switch (m_Run.talk[stage - 1]) {
      case TalkPlan::Skip: ++r.skippedTalk; break;
      case TalkPlan::Read: ++r.readTalk; break;
      case TalkPlan::Wait: ++r.waitedTalk; break;
    }
  }
}

// The border: begun, broken (a new effect, the breaking ring) or run out
// (no effect left); its gauge filled in a conversation or while dying.
void RunCounter::CountBorder(uint16_t word, const RunBot& bot) {
  const CGameManager& gm = g_GameManager;
  RunReach& r = m_Reach;
  const int border = g_Player.m_byBorderState;
  if (border == BORDER_ACTIVE && m_nWasBorder != BORDER_ACTIVE) ++r.bordersStarted;
  const bool talk = g_Hud.IsDialogueRunning() != 0;
  if (border == BORDER_NONE && m_nWasBorder != BORDER_NONE) {
    ++(g_Player.m_pBorderEffect != nullptr ? r.bordersBroken : r.bordersRunOut);
    if (bot.BorderBombed()) ++r.bordersBombed;
    if (m_nWasBorder == BORDER_ACTIVE && !bot.BorderBombed() && g_Player.m_pBorderEffect != nullptr &&
        LaserAcrossPlayer())
      ++r.laserBorderBreaks;
  }
  // A border a conversation ends gives its bonus (the most the gauge's
  // total can rise by at once) with the conversation running; the gauge
  // filled in it when no border was up or waiting before.
  if (talk && gm.m_nQuendleMax - m_nWasQuendleMax >= 10000) {
    ++r.talkBorders;
    if (m_nWasBorder == BORDER_NONE || (m_nWasBorder == BORDER_PENDING && m_bPendingInTalk)) ++r.talkGaugeFills;
  }
  if (border == BORDER_PENDING && m_nWasBorder == BORDER_NONE) m_bPendingInTalk = talk;
  // The gauge filled while dying: in the bomb window the border breaks at
  // once and the player lives (no bomb taken); after it, the border waits.
  const int state = g_Player.m_byState;
  const bool bombing = g_Player.m_Bomb.running != 0;
  if (m_nWasState == PLAYER_DYING && m_nWasBorder == BORDER_NONE && state == PLAYER_INVULNERABLE && !bombing)
    ++r.dyingBorderSaves;
  const bool counted = state == PLAYER_DYING && g_Player.m_nBombWindow == 0;
  if (counted && border == BORDER_PENDING && m_nWasBorder == BORDER_NONE) ++r.dyingBordersPending;
  if (counted && border == BORDER_PENDING && m_nWasBorder == BORDER_PENDING && (word & INPUT_BOMB) != 0)
    ++r.pendingBorderBombs;
  m_nWasBorder = border;
  m_nWasState = state;
  m_nWasQuendleMax = gm.m_nQuendleMax;
}

// The state of a frame the game has not reached before in the stage (a
// stage played again from its start takes the place of the first try, as
// its replay does).
void RunCounter::Mark() {
  const uint32_t key = FrameKey();
  if (!m_Marks.empty() && m_Marks.back().key == key) return;
  while (!m_Marks.empty() && m_Marks.back().key > key) m_Marks.pop_back();
  m_Marks.push_back(FrameMark{key, PlayState()});
}

void RunCounter::CountScreens() {
  RunReach& seen = m_Reach;
  const ResultSysInf* r = g_pResult;
  const int state = r != nullptr ? r->m_nState : -1;
  if (r != nullptr && r->m_nMode == 1) {
    if (m_nWasResultState == -1) {
      // The screen's first step: the run's entry is in its table, or not.
      if (g_GameManager.m_pRunRecord != nullptr) seen.score = g_GameManager.m_pRunRecord->dwScore;
      seen.namePlace = r->m_nNewEntryPos;
      // Below the new entry, among the ten shown, an earlier run's.
      const int list = (r->m_nTableDifficulty % 6) * 6 + r->m_nTableShot % 6;
      const HighScoreNode* n = r->m_aLists[list].next;
      for (int place = 0; n != nullptr && place < HIGH_SCORES_PER_LIST; ++place, n = n->next) {
        if (place > r->m_nNewEntryPos && r->m_nNewEntryPos >= 0 && n->entry != nullptr &&
            std::memcmp(n->entry->header.tag, "HSCR", 4) == 0)
          seen.aboveEarlier = true;
      }
    }
    if (state == RESULT_PANEL && m_nWasResultState == RESULT_NAME_ENTRY) {
      seen.nameEntered.assign(r->m_NewEntry.name, strnlen(r->m_NewEntry.name, NAME_LENGTH));
      seen.nameEntered.erase(seen.nameEntered.find_last_not_of(' ') + 1);
    }
    if (state == RESULT_PANEL) seen.panelShown = true;
    if (state == RESULT_SAVE_MESSAGE) seen.saveMessage = true;
    if (state == RESULT_SAVE_MESSAGE && g_Supervisor.IsSlowModeRun()) seen.slowMessage = true;
    if (state == RESULT_OVERWRITE) seen.overwrote = true;
    if (state == RESULT_SLOTS && m_nWasResultState == RESULT_SAVE_PROMPT) ++seen.slotLists;
    if (m_nWasResultState == RESULT_REPLAY_NAME && state == RESULT_LEAVE) seen.savedSlot = r->m_nChosenSlot;
    if (m_nWasResultState == RESULT_SAVE_PROMPT && state == RESULT_LEAVE) seen.declined = true;
  }
  if (r != nullptr && r->m_nMode == 0) {
    if (state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6 && r->m_nFrames >= 20 &&
        r->m_nCursor == seen.shotType)
      seen.tablesSeen |= 1u << (state - RESULT_TABLE_FIRST);
    if (state == RESULT_SPELLS && r->m_nFrames == 20) {
      if (r->m_nCursor != m_nWasPage || r->m_nPageCharacter != m_nWasPageCharacter) ++seen.spellPagesSeen;
      seen.spellCharacters |= 1u << r->m_nPageCharacter;
      m_nWasPage = r->m_nCursor;
      m_nWasPageCharacter = r->m_nPageCharacter;
    }
    if (state == RESULT_STATS) seen.statsSeen = true;
  }
  m_nWasResultState = state;
}

void RunCounter::End(const RunBot& bot) {
  RunReach& seen = m_Reach;
  seen.lastScene = g_Supervisor.m_nScene;
  seen.recordsDone = bot.RecordsDone();
  seen.slotsRefused = bot.SlotsRefused();
}

void RunCounter::Kept() {
  RunReach& seen = m_Reach;
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  static SpellCardRecord cards[SPELL_CARD_COUNT];
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) InitSpellCardRecord(&cards[i], i);
  CScoreFile::GetSpellCards(image, cards);
  seen.cardAttempts.assign(SPELL_CARD_COUNT, 0);
  seen.cardCaptures.assign(SPELL_CARD_COUNT, 0);
  seen.shotCaptures.assign(SPELL_CARD_COUNT * 7, 0);
  seen.bestBonus.assign(SPELL_CARD_COUNT * 7, 0);
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) {
    for (int s = 0; s < 7; ++s) {
      seen.shotCaptures[i * 7 + s] = cards[i].captures[s];
      seen.bestBonus[i * 7 + s] = cards[i].bestBonus[s];
    }
    seen.cardAttempts[i] = cards[i].attempts[6];
    seen.cardCaptures[i] = cards[i].captures[6];
  }
  PlayStats stats;
  InitPlayStats(&stats);
  CScoreFile::GetPlayStats(image, &stats);
  for (int d = 0; d < PLAY_STATS_BLOCKS; ++d) {
    seen.plays[d] = static_cast<int>(stats.blocks[d].plays);
    seen.continuesKept[d] = static_cast<int>(stats.blocks[d].continues);
    seen.retries[d] = static_cast<int>(stats.blocks[d].retries);
  }
  for (int st = 0; st < SHOT_TYPE_COUNT; ++st) seen.shotPlays[st] = static_cast<int>(stats.blocks[6].shotPlays[st]);
  CScoreFile::Free(image);
}

std::string SummarizeRun(const std::string& name, const RunReach& c) {
  char line[256];
  std::snprintf(line, sizeof line,
                "run %s: %d steps (%d in the game), stage %d reached, %d clears, %d deaths, %d bombs, %d continues, "
                "ends in scene %d",
                name.c_str(), c.steps, c.playSteps, c.lastStage, c.clears, c.deaths, c.bombs + c.focusedBombs,
                c.continues, c.endScene);
  return line;
}

}  // namespace harness
