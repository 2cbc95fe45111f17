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

// Rotates the player's offset from the laser's origin into the laser's frame: "along" runs down
// the beam and "across" runs square to it. The player is within reach when along lies between tail
// and tip and across is within a quarter of the width, each widened by the hit half plus 4. For
// example, with origin (0,0), angle 0, tail 0, tip 100, width 16 and hit half 2, the margin is 6:
// (50,9) gives across 9 ≤ 10, which is true, and (50,11) is false.
bool LaserAcrossPlayer(const CLaser& l, float x, float y, float hitHalf) {
  if (!l.m_bInUse) return false;
  const float margin = hitHalf + 4.0f;
  const float dx = x - l.m_vOrigin.x, dy = y - l.m_vOrigin.y;
  const float c = std::cos(l.m_fAngle), s = std::sin(l.m_fAngle);
  const float along = c * dx + s * dy, across = c * dy - s * dx;
  return along >= l.m_fTail - margin && along <= l.m_fTip + margin && std::fabs(across) <= l.m_fWidth / 4.0f + margin;
}

// Stage in the high 16 bits and the frame's low 16 bits below, so keys order by stage, then frame.
// Stage 2 frame 300 gives 0x2012C; Mark relies on that order.
uint32_t FrameKey() { return static_cast<uint32_t>(g_GameManager.m_nStage) << 16 | (g_GameManager.m_nFrame & 0xffff); }

// Each screen's fields are read while its scene is on.
StepView StepView::Of(uint16_t word, const RunBot& bot) {
  // Every field a scene does not show keeps the value a fresh StepView holds, so the counters can
  // read a view of any scene.
  const CGameManager& gm = g_GameManager;
  StepView v;
  v.word = word;
  v.borderBombed = bot.BorderBombed();
  v.scene = g_Supervisor.m_nScene;
  // Peak texture memory, read only while the sprite control exists.
  if (g_pSprtCtrlInf != nullptr) v.textureBytes = g_pSprtCtrlInf->m_qwTextureBytes;
  const bool game = v.scene == SCENE_GAME, screens = v.scene == SCENE_RESULT || v.scene == SCENE_RECORDS;
  // The title's replay list open with nothing in it; Count counts the confirms pressed there.
  if (v.scene == SCENE_TITLE && g_pTitle != nullptr)
    v.emptyReplayMenu =
        g_pTitle->m_nState == TITLE_REPLAY && g_pTitle->m_nSubState == 1 && g_pTitle->m_nReplayCount == 0;
  // The run record is read both in play and on the result and records screens, since the score
  // shown on the result screen comes from it.
  if (game || screens) {
    v.runRecord = gm.m_pRunRecord != nullptr;
    if (v.runRecord) {
      v.continues = gm.m_pRunRecord->byContinues;
      v.score = gm.m_pRunRecord->dwScore;
    }
  }
  if (game) {
    v.stage = gm.m_nStage;
    v.frame = gm.m_nFrame;
    v.shotType = gm.m_byShotType;
    v.difficulty = gm.m_nDifficulty;
    v.playerState = g_Player.m_byState;
    v.bombing = g_Player.m_Bomb.running != 0;
    v.focusedBomb = g_Player.m_Bomb.focused != 0;
    v.bombWindow = g_Player.m_nBombWindow;
    v.border = g_Player.m_byBorderState;
    v.borderEffect = g_Player.m_pBorderEffect != nullptr;
    // Whether any laser lies across the player, judged by the horizontal hit half.
    for (const CLaser& l : g_BulletManager.m_aLasers)
      v.laserAcross = v.laserAcross || LaserAcrossPlayer(l, g_Player.m_vPos.x, g_Player.m_vPos.y, g_Player.m_vHitHalf.x);
    v.stageClear = g_Hud.IsStageClearShown() != 0;
    v.paused = gm.m_byPauseState != PAUSE_NONE;
    v.talk = g_Hud.IsDialogueRunning() != 0;
    v.quendle = gm.m_nQuendle;
    v.quendleMax = gm.m_nQuendleMax;
    v.configured = gm.m_pConfig != nullptr;
    if (v.configured) {
      v.livesOption = gm.m_pConfig->lives;
      v.slowMode = gm.m_pConfig->slowMode;
    }
    v.bgmMode = g_Supervisor.m_Config.bgmMode;
    v.frameHeld = gm.m_bFrameHeld != 0;
    v.liveBullets = g_BulletManager.m_nLiveBullets;
    const SpellCardState& card = g_EnemyManager.m_spell;
    // Attempts are read only while a spell card is on; the captures count is fetched and dropped.
    if (card.m_nState != 0) {
      int captures = 0;
      HudCardHistory(card.m_nCard, gm.m_byShotType, &captures, &v.cardAttempts);
    }
  }
  if (screens && g_pResult != nullptr) {
    const ResultSysInf& r = *g_pResult;
    v.resultMode = r.m_nMode;
    v.resultState = r.m_nState;
    v.newEntryPos = r.m_nNewEntryPos;
    // The earlier runs' entries among the ten shown of the table.
    const int list = (r.m_nTableDifficulty % 6) * 6 + r.m_nTableShot % 6;
    const HighScoreNode* n = r.m_aLists[list].next;
    // One bit per shown place whose entry carries the "HSCR" tag. The walk ends at the list's end
    // or after HIGH_SCORES_PER_LIST places.
    for (int place = 0; n != nullptr && place < HIGH_SCORES_PER_LIST; ++place, n = n->next)
      if (n->entry != nullptr && std::memcmp(n->entry->header.tag, "HSCR", 4) == 0) v.earlierPlaces |= 1u << place;
    static_assert(sizeof v.entryName == sizeof r.m_NewEntry.name, "the new entry's name");
    // The whole fixed-size name is copied, trailing spaces and all; the static_assert keeps the
    // two buffers the same size.
    std::memcpy(v.entryName, r.m_NewEntry.name, sizeof v.entryName);
    v.slowModeRun = g_Supervisor.IsSlowModeRun() != 0;
    v.chosenSlot = r.m_nChosenSlot;
    v.resultFrames = r.m_nFrames;
    v.resultCursor = r.m_nCursor;
    v.pageCharacter = r.m_nPageCharacter;
  }
  return v;
}

// Frame marks are taken only in play, after the counts.
void RunCounter::Step(uint16_t word, const RunBot& bot) {
  const StepView v = StepView::Of(word, bot);
  Count(v);
  if (v.scene == SCENE_GAME) Mark();
}

// Steps and peak texture bytes count on every step. endScene is set once, from the first scene
// other than the game after play has begun.
void RunCounter::Count(const StepView& v) {
  ++m_Reach.steps;
  m_Reach.textureBytes = std::max(m_Reach.textureBytes, v.textureBytes);
  if (v.scene == SCENE_RESULT || v.scene == SCENE_RECORDS) CountScreens(v);
  if (v.scene == SCENE_TITLE && v.emptyReplayMenu && (v.word & INPUT_CONFIRM_MASK) != 0) ++m_Reach.emptyReplayConfirms;
  if (v.scene != SCENE_GAME) {
    if (m_bPlayed && m_Reach.endScene == 0) m_Reach.endScene = v.scene;
    return;
  }
  m_bPlayed = true;
  CountPlay(v);
}

// Each m_bWas flag holds the previous step, so a state held over many steps counts once, on the
// step it begins.
void RunCounter::CountPlay(const StepView& v) {
  RunReach& r = m_Reach;
  ++r.playSteps;
  // Steps spent in stages past the run's planned last stage.
  if (v.stage > m_Run.lastStage) ++r.giveUpSteps;
  r.shotType = v.shotType;
  r.difficulty = v.difficulty;
  r.lastStage = std::max(r.lastStage, v.stage);
  const bool dying = v.playerState == PLAYER_DYING;
  const bool dyingBefore = m_bWasDying;
  if (dying && !m_bWasDying) ++r.deaths;
  m_bWasDying = dying;
  if (v.bombing && !m_bWasBombing) ++(v.focusedBomb ? r.focusedBombs : r.bombs);
  // A bomb starting right after a dying step is a death bomb. It counts as late when 6 or more
  // frames have passed since the hit: hit at frame 100, bomb at 106, is late.
  if (v.bombing && !m_bWasBombing && dyingBefore) {
    ++r.deathBombs;
    if (v.frame - m_nHitFrame >= 6) ++r.lateDeathBombs;
  }
  // The hit frame is stored after the death-bomb check, which reads the one from an earlier step.
  if (dying && !dyingBefore) m_nHitFrame = v.frame;
  if (v.stageClear && !m_bWasClear) ++r.clears;
  m_bWasClear = v.stageClear;
  if (v.paused && !m_bWasPaused) ++r.pauses;
  m_bWasPaused = v.paused;
  CountBorder(v);
  m_bWasBombing = v.bombing;
  r.quendlePeak = std::max(r.quendlePeak, v.quendle);
  if (v.configured) {
    r.livesOption = v.livesOption;
    r.slowMode = v.slowMode;
  }
  r.bgmMode = v.bgmMode;
  if (v.frameHeld) {
    ++r.heldFrames;
    const int n = v.liveBullets;
    // Bands accumulate as bits over the run; 250 live bullets on a held frame sets SLOW_FROM_224.
    r.slowBands |= n >= 320 ? SLOW_FROM_320 : n >= 224 ? SLOW_FROM_224 : n >= 128 ? SLOW_FROM_128 : 0u;
  }
  if (v.cardAttempts >= 10) ++r.cardTens;
  if (v.runRecord) r.continues = v.continues;
  if (v.talk) {
    // A stage outside 1 to 3 falls back to stage 1's talk plan.
    const int stage = v.stage >= 1 && v.stage <= 3 ? v.stage : 1;
    switch (m_Run.talk[stage - 1]) {
      case TalkPlan::Skip: ++r.skippedTalk; break;
      case TalkPlan::Read: ++r.readTalk; break;
      case TalkPlan::Wait: ++r.waitedTalk; break;
    }
  }
}

// The border: begun, broken (a new effect, the breaking ring) or run out
// (no effect left); its gauge filled in a conversation or while dying.
void RunCounter::CountBorder(const StepView& v) {
  RunReach& r = m_Reach;
  const int border = v.border;
  // Counted on the step the border turns active.
  if (border == BORDER_ACTIVE && m_nWasBorder != BORDER_ACTIVE) ++r.bordersStarted;
  // On leaving the border, an effect still present means it broke; none left means it ran out.
  if (border == BORDER_NONE && m_nWasBorder != BORDER_NONE) {
    ++(v.borderEffect ? r.bordersBroken : r.bordersRunOut);
    if (v.borderBombed) ++r.bordersBombed;
    // A break counts as a laser's only when the border was active, no bomb caused it, the breaking
    // effect is present and a laser lies across the player.
    if (m_nWasBorder == BORDER_ACTIVE && !v.borderBombed && v.borderEffect && v.laserAcross) ++r.laserBorderBreaks;
  }
  // A border a conversation ends gives its bonus (the most the gauge's
  // total can rise by at once) with the conversation running; the gauge
  // filled in it when no border was up or waiting before.
  if (v.talk && v.quendleMax - m_nWasQuendleMax >= 10000) {
    // A rise of 10000 or more in the gauge's total within one step of a conversation: 20000 to
    // 30000 counts, 20000 to 29000 does not.
    ++r.talkBorders;
    if (m_nWasBorder == BORDER_NONE || (m_nWasBorder == BORDER_PENDING && m_bPendingInTalk)) ++r.talkGaugeFills;
  }
  // Whether the border became pending during a conversation, remembered for a later talk border.
  if (border == BORDER_PENDING && m_nWasBorder == BORDER_NONE) m_bPendingInTalk = v.talk;
  // The gauge filled while dying: in the bomb window the border breaks at
  // once and the player lives (no bomb taken); after it, the border waits.
  const int state = v.playerState;
  // Dying with no border on the previous step, now invulnerable without a bomb: the border saved
  // the player.
  if (m_nWasState == PLAYER_DYING && m_nWasBorder == BORDER_NONE && state == PLAYER_INVULNERABLE && !v.bombing)
    ++r.dyingBorderSaves;
  // Only dying steps after the bomb window has closed count here.
  const bool counted = state == PLAYER_DYING && v.bombWindow == 0;
  if (counted && border == BORDER_PENDING && m_nWasBorder == BORDER_NONE) ++r.dyingBordersPending;
  // A bomb pressed while the border stays pending.
  if (counted && border == BORDER_PENDING && m_nWasBorder == BORDER_PENDING && (v.word & INPUT_BOMB) != 0)
    ++r.pendingBorderBombs;
  // The previous-step values are updated last, so every comparison above sees the step before.
  m_nWasBorder = border;
  m_nWasState = state;
  m_nWasQuendleMax = v.quendleMax;
}

// The state of a frame the game has not reached before in the stage (a
// stage played again from its start takes the place of the first try, as
// its replay does).
void RunCounter::Mark() {
  const uint32_t key = FrameKey();
  // Only the first step of each frame is marked. A key lower than the last mark, from a stage
  // played again, drops the later marks before the new one is added.
  if (!m_Marks.empty() && m_Marks.back().key == key) return;
  while (!m_Marks.empty() && m_Marks.back().key > key) m_Marks.pop_back();
  m_Marks.push_back(FrameMark{key, PlayState()});
}

void RunCounter::CountScreens(const StepView& v) {
  RunReach& seen = m_Reach;
  const int state = v.resultState;
  // Mode 1 is the result screen after play; mode 0 shows the tables, spells and statistics.
  if (v.resultMode == 1) {
    // A previous state of -1 is taken as the screen's first step.
    if (m_nWasResultState == -1) {
      // The screen's first step: the run's entry is in its table, or not.
      if (v.runRecord) seen.score = v.score;
      seen.namePlace = v.newEntryPos;
      // Below the new entry, among the ten shown, an earlier run's.
      for (int place = 0; place < HIGH_SCORES_PER_LIST; ++place)
        if (place > v.newEntryPos && v.newEntryPos >= 0 && (v.earlierPlaces & 1u << place) != 0) seen.aboveEarlier = true;
    }
    if (state == RESULT_PANEL && m_nWasResultState == RESULT_NAME_ENTRY) {
      // The name is read on the step from name entry to the panel, up to NAME_LENGTH, with
      // trailing spaces trimmed; a name of only spaces becomes empty.
      seen.nameEntered.assign(v.entryName, strnlen(v.entryName, NAME_LENGTH));
      seen.nameEntered.erase(seen.nameEntered.find_last_not_of(' ') + 1);
    }
    if (state == RESULT_PANEL) seen.panelShown = true;
    if (state == RESULT_SAVE_MESSAGE) seen.saveMessage = true;
    if (state == RESULT_SAVE_MESSAGE && v.slowModeRun) seen.slowMessage = true;
    if (state == RESULT_OVERWRITE) seen.overwrote = true;
    if (state == RESULT_SLOTS && m_nWasResultState == RESULT_SAVE_PROMPT) ++seen.slotLists;
    // Leaving right after naming the replay saves it to the chosen slot; leaving from the save
    // prompt declines the save.
    if (m_nWasResultState == RESULT_REPLAY_NAME && state == RESULT_LEAVE) seen.savedSlot = v.chosenSlot;
    if (m_nWasResultState == RESULT_SAVE_PROMPT && state == RESULT_LEAVE) seen.declined = true;
  }
  if (v.resultMode == 0) {
    // A table counts once it has shown for 20 frames with the cursor on the run's shot type, one
    // bit per table.
    if (state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6 && v.resultFrames >= 20 &&
        v.resultCursor == seen.shotType)
      seen.tablesSeen |= 1u << (state - RESULT_TABLE_FIRST);
    // A spell page counts at its twentieth frame only when its page or character differs from the
    // last page counted.
    if (state == RESULT_SPELLS && v.resultFrames == 20) {
      if (v.resultCursor != m_nWasPage || v.pageCharacter != m_nWasPageCharacter) ++seen.spellPagesSeen;
      seen.spellCharacters |= 1u << v.pageCharacter;
      m_nWasPage = v.resultCursor;
      m_nWasPageCharacter = v.pageCharacter;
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

// Reads back what the score file kept after the run ended. Cards are reset first, so any card the
// file lacks keeps its starting record.
void RunCounter::Kept() {
  RunReach& seen = m_Reach;
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  static SpellCardRecord cards[SPELL_CARD_COUNT];
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) InitSpellCardRecord(&cards[i], i);
  CScoreFile::GetSpellCards(image, cards);
  seen.cardAttempts.assign(SPELL_CARD_COUNT, 0);
  seen.cardCaptures.assign(SPELL_CARD_COUNT, 0);
  // Per-shot arrays are flattened at card × 7 + shot: card 3, shot 2 is entry 23. Entry 6 of a
  // card's arrays is what the reach keeps as the card's attempts and captures.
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
  // Per-shot play counts come from statistics block 6.
  for (int st = 0; st < SHOT_TYPE_COUNT; ++st) seen.shotPlays[st] = static_cast<int>(stats.blocks[6].shotPlays[st]);
  CScoreFile::Free(image);
}

// Bombs count plain and focused together; snprintf cuts the line at 255 characters.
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
