// The bot that plays a run of the table (bot.h): a word per step, from
// what the title, the game, the result screen and the records screen show.
#include "harness/trace/bot.h"

#include <algorithm>
#include <cmath>

#include "bullets/bullet_manager.h"
#include "core/config.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/score_file.h"
#include "player/player.h"

namespace harness {

uint16_t Towards(int from, int to, int n, uint16_t back, uint16_t forward) {
  if (from == to) return 0;
  return (to - from + n) % n <= n / 2 ? forward : back;
}

namespace {

uint16_t PlayWord(const Cycle& c, int frame) {
  int total = 0;
  for (int i = 0; i < c.count; ++i) total += c.phases[i].frames;
  int t = frame % total;
  for (int i = 0; i < c.count; ++i) {
    if (t < c.phases[i].frames) return c.phases[i].word;
    t -= c.phases[i].frames;
  }
  return 0;
}

// The name grid's cell of a character (the space: the grid's space cell).
int GridCell(char c) {
  if (c == ' ') return NAME_GRID_SPACE;
  for (int cell = 0; cell < NAME_GRID_SPACE; ++cell)
    if (kNameGrid[cell] == c) return cell;
  return NAME_GRID_END;
}

// The key that moves the grid cursor towards cell: along the row first,
// then over the rows, as a player would walk it. In the last row the
// cursor passes over the cell that cannot be reached, so a cell of its
// column is walked to over the rows first.
uint16_t GridKey(int cursor, int cell) {
  const int rows = NAME_GRID_CELLS / 16;
  const bool overRows = cursor / 16 == rows - 1 && cell % 16 == (NAME_GRID_SPACE - 1) % 16;
  if (cursor % 16 != cell % 16 && !overRows) return Towards(cursor % 16, cell % 16, 16, INPUT_LEFT, INPUT_RIGHT);
  if (cursor / 16 != cell / 16) return Towards(cursor / 16, cell / 16, rows, INPUT_UP, INPUT_DOWN);
  return Towards(cursor % 16, cell % 16, 16, INPUT_LEFT, INPUT_RIGHT);
}

}  // namespace

uint16_t RunBot::Next() {
  uint16_t word = 0;
  const int scene = g_Supervisor.m_nScene;
  if (scene == SCENE_GAME) {
    m_bPlayed = true;
    word = Game();
  } else if (m_nHoldSteps > 0) {
    --m_nHoldSteps;
    word = m_wHeld;
  } else if (m_wLast != 0) {
    word = 0;  // a key pressed in a menu is let go in the next step
  } else if (scene == SCENE_TITLE) {
    word = Menu();
  } else if ((scene == SCENE_RESULT || scene == SCENE_RECORDS) && g_pResult != nullptr) {
    word = g_pResult->m_nMode == 1 ? Result(*g_pResult) : g_pResult->m_nMode == 0 ? Records(*g_pResult) : 0;
  }
  m_wLast = word;
  return word;
}

void RunBot::Observe() {
  const int scene = g_Supervisor.m_nScene;
  if (scene == SCENE_RESULT || scene == SCENE_RECORDS) {
    const ResultSysInf* r = g_pResult;
    const int state = r != nullptr ? r->m_nState : -1;
    if (r != nullptr && r->m_nMode == 1 && m_nWasResultState == RESULT_REPLAY_NAME && state == RESULT_SLOTS) {
      // Left by the menu key: the same slot again.
      m_bNameBack = false;
    }
    if (r != nullptr && r->m_nMode == 1 && m_nWasResultState == RESULT_REPLAY_NAME && state == RESULT_SAVE_MESSAGE &&
        r->m_bBackToSlots) {
      // The slot could not take the file, and the message says so: after
      // it, the next slot of the script.
      ++m_nSlotsRefused;
      ++m_nSlotAttempt;
    }
    if (r != nullptr && r->m_nMode == 0 && state == RESULT_LEAVE) m_bRecordsDone = true;
    m_nWasResultState = state;
  }
  if (scene != SCENE_GAME) return;
  const CGameManager& gm = g_GameManager;
  m_nShotType = gm.m_byShotType;
  const bool dying = g_Player.m_byState == PLAYER_DYING;
  if (dying && !m_bWasDying) m_nHitFrame = gm.m_nFrame;
  m_nDyingFrames = dying ? gm.m_nFrame - m_nHitFrame : 0;
  m_bWasDying = dying;
  const int border = g_Player.m_byBorderState;
  if (border == BORDER_NONE && m_nWasBorder != BORDER_NONE) m_bBorderBombed = false;
  m_nWasBorder = border;
  m_nCardFrames = g_EnemyManager.m_spell.m_nState != 0 ? m_nCardFrames + 1 : 0;
}

bool RunBot::Over() const {
  const titleSysInf* t = g_pTitle;
  return m_bRecordsDone && g_Supervisor.m_nScene == SCENE_TITLE && t != nullptr && t->m_nState == TITLE_MAIN &&
         t->m_nSubState == 1 && t->m_nStateFrames >= 30;
}

// ---- The title -----------------------------------------------------------------

// The main menu's cursor to row, then confirm.
uint16_t RunBot::Row(const titleSysInf& t, int row) {
  return t.m_nCursor != row ? Towards(t.m_nCursor, row, 8, INPUT_UP, INPUT_DOWN) : uint16_t{INPUT_SHOT};
}

uint16_t RunBot::Menu() {
  const titleSysInf* t = g_pTitle;
  if (t == nullptr || t->m_nSubState != 1 || t->m_nStateFrames < 31) return 0;
  const TitleOptions& o = m_Run.options;
  switch (t->m_nState) {
    case TITLE_MAIN:
      // A game from the first row; after it the records from the fifth.
      if (m_bPlayed) {
        if (m_bRecordsDone) return 0;
        return t->m_nCursor != 4 ? Towards(t->m_nCursor, 4, 8, INPUT_UP, INPUT_DOWN) : uint16_t{INPUT_SHOT};
      }
      // Before the game: the replay menu, the options the run sets.
      if (m_Run.replayMenu && !m_bReplayMenuDone) return Row(*t, 3);
      if (!m_bOptionsDone && (o.lives >= 0 || o.slowMode >= 0 || o.bgmMode >= 0)) return Row(*t, 6);
      return t->m_nCursor != 0 ? INPUT_UP : INPUT_SHOT;
    case TITLE_OPTION: {
      // Each value by right presses (they go round), then out by the
      // cancel key's exit row.
      const int rows[3] = {0, 5, 2};
      const int wanted[3] = {o.lives, o.slowMode, o.bgmMode};
      for (int k = 0; k < 3; ++k) {
        if (wanted[k] < 0 || *TitleOptionValue(g_Supervisor.m_Config, rows[k]) == wanted[k]) continue;
        return t->m_nCursor != rows[k] ? Towards(t->m_nCursor, rows[k], 9, INPUT_UP, INPUT_DOWN) : uint16_t{INPUT_RIGHT};
      }
      m_bOptionsDone = true;
      return t->m_nCursor != 8 ? INPUT_BOMB : INPUT_SHOT;
    }
    case TITLE_REPLAY:
      // Confirm with no replay listed does nothing; then back.
      if (t->m_nSubFrames < 10) return 0;
      if (!m_bReplayConfirmed && t->m_nReplayCount == 0) {
        m_bReplayConfirmed = true;
        return INPUT_SHOT;
      }
      m_bReplayMenuDone = true;
      return INPUT_BOMB;
    case TITLE_DIFFICULTY:
      return t->m_nCursor < m_Run.difficulty ? INPUT_DOWN : t->m_nCursor > m_Run.difficulty ? INPUT_UP : INPUT_SHOT;
    case TITLE_CHARACTER:
      return t->m_nCursor < m_Run.character ? INPUT_RIGHT : t->m_nCursor > m_Run.character ? INPUT_LEFT : INPUT_SHOT;
    case TITLE_SHOT:
      return t->m_nCursor < m_Run.variant ? INPUT_DOWN : t->m_nCursor > m_Run.variant ? INPUT_UP : INPUT_SHOT;
    default:
      return INPUT_BOMB;  // back towards the main menu
  }
}

// ---- The game ------------------------------------------------------------------

uint16_t RunBot::Game() {
  CGameManager& gm = g_GameManager;
  const bool givenUp = gm.m_nStage > m_Run.lastStage;
  if (gm.m_byContinueMenu != 0) {
    // Yes is one press up from the no the menu opens on.
    ++m_nContinueFrames;
    const bool yes = m_Run.continues != ContinuePlan::No && !givenUp;
    if (yes && m_Run.continues == ContinuePlan::Toggle) {
      if (m_nContinueFrames == 40 || m_nContinueFrames == 60) return INPUT_UP;
      if (m_nContinueFrames == 50) return INPUT_DOWN;
      return m_nContinueFrames == 70 ? INPUT_SHOT : 0;
    }
    if (m_nContinueFrames == 40 && yes) return INPUT_UP;
    if (m_nContinueFrames == 60) return INPUT_SHOT;
    return 0;
  }
  m_nContinueFrames = 0;
  if (m_nHoldFrames > 0) {
    // A pause plan's last key held, whether or not the menu is still open.
    --m_nHoldFrames;
    return m_Run.pauses[m_nPausesDone - 1].keys[m_nPauseKey - 1];
  }
  if (gm.m_byPauseState != PAUSE_NONE) {
    if (m_bRetryPause) {
      // The retry shortcut, or after the last retry the quit's.
      if (++m_nPauseFrames != kPauseKeyFrames) return 0;
      return m_nRetriesDone++ < m_Run.retries ? INPUT_RETRY : INPUT_QUIT;
    }
    // The plan's keys, each a press followed by none.
    if (m_nPausesDone == 0) return 0;
    const PausePlan& plan = m_Run.pauses[m_nPausesDone - 1];
    if (++m_nPauseFrames % kPauseKeyFrames != 0 || m_nPauseKey >= kPauseKeys || plan.keys[m_nPauseKey] == 0) return 0;
    const uint16_t key = plan.keys[m_nPauseKey++];
    if (plan.holdLast > 0 && (m_nPauseKey >= kPauseKeys || plan.keys[m_nPauseKey] == 0)) m_nHoldFrames = plan.holdLast - 1;
    return key;
  }
  if (m_bRetryPause && gm.m_nFrame < 60) m_bRetryPause = false;  // a new try of the stage
  if (!m_bRetryPause && RetryDue()) {
    m_bRetryPause = true;
    m_nPauseFrames = 0;
    return INPUT_MENU;
  }
  if (m_nPausesDone < kPausePlans && m_Run.pauses[m_nPausesDone].stage == gm.m_nStage &&
      m_Run.pauses[m_nPausesDone].frame == gm.m_nFrame) {
    ++m_nPausesDone;
    m_nPauseFrames = m_nPauseKey = 0;
    return INPUT_MENU;
  }
  if (g_Player.m_byBorderState == BORDER_ACTIVE && m_Run.border != BorderPlan::Play) {
    ++m_nBorderFrames;
    if (m_Run.border == BorderPlan::Bomb) {
      if (m_nBorderFrames == 10) {
        m_bBorderBombed = true;
        return INPUT_BOMB;
      }
    } else if (m_Run.border == BorderPlan::Calm) {
      return INPUT_SHOT | INPUT_DOWN;
    } else if (const uint16_t toLaser = TowardsLaser()) {
      return toLaser;
    }
  } else {
    m_nBorderFrames = 0;
  }
  const bool boss = g_EnemyManager.IsBossPresent() != 0;
  if (m_Run.chase && m_bWasBoss && !boss) m_nChaseFrames = 120;
  m_bWasBoss = boss;
  uint16_t word = Play(givenUp);
  if (m_nChaseFrames > 0) {
    --m_nChaseFrames;
    word = static_cast<uint16_t>((word & ~INPUT_DOWN) | INPUT_UP);
  }
  return word;
}

// The dialogue's keys, or the cycle's.
uint16_t RunBot::Play(bool givenUp) {
  const CGameManager& gm = g_GameManager;
  if (g_Hud.IsDialogueRunning()) {
    const int stage = gm.m_nStage >= 1 && gm.m_nStage <= 3 ? gm.m_nStage : 1;
    ++m_nTalkFrames;
    if (m_nRetriesDone > 0) return INPUT_SKIP;  // a try after a retry goes for the card
    switch (m_Run.talk[stage - 1]) {
      case TalkPlan::Skip: return INPUT_SKIP;
      case TalkPlan::Read: return m_nTalkFrames % 40 == 0 ? INPUT_SHOT : 0;
      case TalkPlan::Wait: return 0;
    }
  }
  m_nTalkFrames = 0;
  // Past its last stage the run lets go of the keys until the game is over.
  if (givenUp) return 0;
  uint16_t word = PlayWord(*m_Run.play, gm.m_nFrame);
  // A try after a retry goes for the card: focused under the boss.
  const CEnemy* boss = g_EnemyManager.Boss(0);
  if (m_nRetriesDone > 0 && boss != nullptr) {
    const float dx = boss->m_vPos.x - g_Player.m_vPos.x;
    word = static_cast<uint16_t>(INPUT_SHOT | INPUT_FOCUS | (dx < -2.0f ? INPUT_LEFT : dx > 2.0f ? INPUT_RIGHT : 0));
  }
  if (m_Run.deathBombs && g_Player.m_byState == PLAYER_DYING && m_nDyingFrames >= m_Run.deathBombDelay) word |= INPUT_BOMB;
  return word;
}

// The pause menu's retry is due: first from the second stage once the
// first is cleared, then each time the first card of stage 1 has shown for
// a second, up to the quit after the last.
bool RunBot::RetryDue() const {
  const CGameManager& gm = g_GameManager;
  if (m_Run.retries == 0 || m_nRetriesDone > m_Run.retries) return false;
  if (m_nRetriesDone == 0) return gm.m_nStage == 2 && gm.m_nFrame >= 60;
  return gm.m_nStage == 1 && m_nCardFrames >= 60;
}

// While a laser shows: unfocused towards the nearest point of its beam (0
// when none shows).
uint16_t RunBot::TowardsLaser() {
  const platform::Vector3& p = g_Player.m_vPos;
  float best = 0.0f, tx = 0.0f, ty = 0.0f;
  bool found = false;
  for (const CLaser& l : g_BulletManager.m_aLasers) {
    if (!l.m_bInUse || l.m_byPhase == LASER_FADE) continue;
    const float c = std::cos(l.m_fAngle), s = std::sin(l.m_fAngle);
    const float dx = p.x - l.m_vOrigin.x, dy = p.y - l.m_vOrigin.y;
    const float along = std::min(std::max(c * dx + s * dy, l.m_fTail), l.m_fTip);
    const float x = l.m_vOrigin.x + c * along, y = l.m_vOrigin.y + s * along;
    const float d = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
    if (found && d >= best) continue;
    found = true;
    best = d;
    tx = x;
    ty = y;
  }
  if (!found) return 0;
  uint16_t word = INPUT_SHOT;
  if (tx < p.x - 2.0f) word |= INPUT_LEFT;
  if (tx > p.x + 2.0f) word |= INPUT_RIGHT;
  if (ty < p.y - 2.0f) word |= INPUT_UP;
  if (ty > p.y + 2.0f) word |= INPUT_DOWN;
  return word;
}

// ---- After the game ------------------------------------------------------------

// An answer of the save dialog the script gives once.
bool RunBot::Once(uint8_t answer) {
  if ((m_Run.save & answer) == 0 || (m_bySaveDone & answer) != 0) return false;
  m_bySaveDone |= answer;
  return true;
}

// The result screen after the run: the name typed on the grid, the panel,
// the replay saved into the script's slot or the message read.
uint16_t RunBot::Result(const ResultSysInf& r) {
  const int f = r.m_nFrames;
  const int slot = m_nSlotAttempt < 2 ? m_Run.slots[m_nSlotAttempt] : -1;
  switch (r.m_nState) {
    case RESULT_NAME_ENTRY: {
      if (f < 30) return 0;
      const char c = m_Run.typed[m_nTypedChars];
      if (c == '\b' || c == '\x1b') {
        ++m_nTypedChars;
        return c == '\b' ? INPUT_BOMB : INPUT_MENU;
      }
      if (c == '\t') {
        ++m_nTypedChars;
        m_wHeld = INPUT_RIGHT;
        m_nHoldSteps = 40;
        return INPUT_RIGHT;
      }
      const int cell = c == '\0' ? NAME_GRID_END : GridCell(c);
      if (r.m_nGridCursor != cell) return GridKey(r.m_nGridCursor, cell);
      if (c != '\0') ++m_nTypedChars;
      return INPUT_SHOT;
    }
    case RESULT_PANEL: return f >= 90 ? INPUT_SHOT : 0;
    case RESULT_SAVE_PROMPT:
      if (f < 80) return 0;
      if ((m_Run.save & SAVE_TOGGLE) != 0 && m_nPromptStep < 2) return ++m_nPromptStep == 1 ? INPUT_RIGHT : INPUT_LEFT;
      if (Once(SAVE_CANCEL)) return INPUT_BOMB;
      // Yes (the cursor's first answer) when the script saves, else no.
      if (slot < 0 && r.m_nYesNo == 0) return INPUT_RIGHT;
      return INPUT_SHOT;
    case RESULT_SAVE_MESSAGE:
      if (f < 20) return 0;
      return Once(SAVE_CANCEL) ? INPUT_BOMB : INPUT_SHOT;
    case RESULT_SLOTS:
      if (f < 20) return 0;
      if (Once(SAVE_BACK) || slot < 0) return INPUT_BOMB;
      if (r.m_nCursor != slot) return Towards(r.m_nCursor, slot, RESULT_SLOT_COUNT, INPUT_UP, INPUT_DOWN);
      return INPUT_SHOT;
    case RESULT_OVERWRITE:
      if (f < 20) return 0;
      // Kept by no (the second answer), kept by the bomb key, then
      // overwritten (yes).
      if ((m_Run.save & SAVE_KEEP) != 0 && m_nKeepStep < 2) {
        if (m_nKeepStep == 0 && r.m_nYesNo == 0) return INPUT_RIGHT;
        return ++m_nKeepStep == 1 ? INPUT_SHOT : INPUT_BOMB;
      }
      if (Once(SAVE_KEEP_MENU)) return INPUT_MENU;
      return r.m_nYesNo != 0 ? INPUT_LEFT : INPUT_SHOT;
    case RESULT_REPLAY_NAME: {
      // The script's name for the replay, or the one the entry left.
      if (f < 30) {
        m_nReplayChars = 0;
        return 0;
      }
      if (Once(SAVE_NAME_BACK)) {
        m_bNameBack = true;
        return INPUT_MENU;
      }
      const char c = m_Run.replayTyped != nullptr ? m_Run.replayTyped[m_nReplayChars] : '\0';
      const int cell = c == '\0' ? NAME_GRID_END : GridCell(c);
      if (r.m_nGridCursor != cell) return GridKey(r.m_nGridCursor, cell);
      if (c != '\0') ++m_nReplayChars;
      return INPUT_SHOT;
    }
    default: return 0;
  }
}

// The records menu's rows in the order they are visited: every table shown
// (Phantasm's only once unlocked), the spell-card history, the statistics,
// back.
int RunBot::RecordsRow(int step) const {
  const int tables = g_GameManager.IsPhantasmUnlockedAny() ? 6 : 5;
  if (step < tables) return step;
  return step - tables + 6 <= 8 ? step - tables + 6 : 8;
}

// The records screen from the title: every difficulty's table on the run's
// shot type, every spell-card history page for all shot types, the run's
// shot type's page and back over every page for it, the play statistics,
// then back to the title.
uint16_t RunBot::Records(const ResultSysInf& r) {
  const int f = r.m_nFrames;
  const int shot = m_nShotType >= 0 ? m_nShotType : 0;
  const int state = r.m_nState;
  if (state == RESULT_MENU) {
    if (f < 10) return 0;
    const int row = RecordsRow(m_nRecordsStep);
    if (r.m_nCursor != row) return Towards(r.m_nCursor, row, 9, INPUT_UP, INPUT_DOWN);
    m_nSpellStep = 0;
    return INPUT_SHOT;
  }
  if (state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6) {
    if (f < 32) return 0;
    if (r.m_nCursor != shot) return Towards(r.m_nCursor, shot, 6, INPUT_LEFT, INPUT_RIGHT);
    if (f < 45) return 0;
    ++m_nRecordsStep;
    return INPUT_BOMB;
  }
  if (state == RESULT_SPELLS) {
    if (f < 32) return 0;
    if (m_nSpellStep == 0 && r.m_nCursor < 14) return INPUT_RIGHT;
    if (m_nSpellStep == 0) m_nSpellStep = 1;
    if (m_nSpellStep == 1 && r.m_nPageCharacter != shot) return Towards(r.m_nPageCharacter, shot, 7, INPUT_UP, INPUT_DOWN);
    m_nSpellStep = 2;
    if (r.m_nCursor > 0) return INPUT_LEFT;
    if (f < 45) return 0;
    ++m_nRecordsStep;
    return INPUT_BOMB;
  }
  if (state == RESULT_STATS) {
    if (f < 70) return 0;
    ++m_nRecordsStep;
    return INPUT_SHOT;
  }
  return 0;
}

}  // namespace harness
