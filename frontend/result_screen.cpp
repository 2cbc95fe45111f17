/*
 * The records and end-of-run screen, built around one ResultSysInf object. OnRegister fills one
 * linked high-score list per difficulty and shot with placeholders, then reads the score file into
 * those lists and into the game manager's tables. OnUpdate then runs a state machine (records
 * menu, score tables, spell history, statistics, name entry, result panel, replay saving), and
 * OnDraw draws whatever the current state needs with sprites and the text overlay. m_nFrames
 * counts frames in the current state and is reset by SetState, and most steps key on those counts.
 * Remove writes the score file back from the object's tables, frees everything and deletes the
 * object. Mode 2 and PersistRunRecords use a silent object that loads and removes itself at once,
 * so their only effect is that write.
 */
#include "frontend/result_screen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/sound_player.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "platform/system/text_codec.h"

// Laid out 16 cells to a row: cell i is at row i / 16, column i % 16. Cells before NAME_GRID_SPACE
// that hold a space are passed over by the cursor.
const char kNameGrid[NAME_GRID_CELLS + 1] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ.,:;_@abcdefghijklmnopqrstuvwxyz+-/*=%0123456789#!?'\"$(){}[]<>&\\|~^ --";
// Indexed by shot type (character * 2 + variant) for 0 to 5; entry 6 is the all-characters row and
// page.
const char* const kResultShotNames[7] = {"オンドラ　（霊）", "オンドラ　（夢）", "ベルビク　（魔）",
                                         "ベルビク　（恋）", "クエッサ　（幻）", "クエッサ　（時）",
                                         "全主人公合計  　"};
// Used in the replay slot rows, indexed by shot type % 6.
const char* const kResultShortShotNames[6] = {"OndraA ", "OndraB ", "BelvikA", "BelvikB", "QuessaA", "QuessaB"};

namespace {

const char kPicture[] = "data/result/result.jpg";
const char kAnm[] = "data/result00.anm";
constexpr int kSoundConfirm = 10, kSoundCancel = 11, kSoundCursor = 12;
// Padded to one width so the panel's difficulty lines up with its numbers; indexed by difficulty %
// 6.
const char* const kPanelDifficulty[6] = {"      Easy", "    Normal", "      Hard",
                                         "   Lunatic", "     Extra", "  Phantasm"};

bool Pressed(uint16_t mask) { return (g_wInput & mask) != 0 && (g_wInput & mask) != (g_wInputPrev & mask); }
// Like Pressed, and also true on every frame a key in mask is held while g_wInputRepeat is set.
bool PressedOrRepeat(uint16_t mask) { return Pressed(mask) || ((g_wInput & mask) && g_wInputRepeat); }
void Sound(int id) { g_SoundPlayer.PlaySoundEffect(id); }

// Text of a table as Shift-JIS, for "%s".
const char* Sjis(const char* utf8) {
  // Four buffers are used in turn, so up to four results stay valid at once; the fifth call reuses
  // the first buffer.
  static char buffer[4][128];
  static int next = 0;
  char* out = buffer[next++ & 3];
  platform::Utf8ToCp932(utf8, out, sizeof buffer[0]);
  return out;
}

// A text printed into a text sprite is shown whole: printing only makes the
// sprite visible, and the statistics page's fade-out leaves the sprites it
// used at alpha 0, so the table's heading and the history's names printed
// after it would stay unseen.
template <class... Args>
void ShowText(SprtInf* sprite, const char* format, Args... args) {
  g_pSprtCtrlInf->PrintToSprt(sprite, 0xFFFFFF, -1, format, args...);
  sprite->m_dwColor |= 0xFF000000u;
}

// Copies up to size characters, stopping at a NUL, and always terminates, so out needs size + 1
// bytes. A 5-character date, for example, fits in char[7].
void TextField(const char* field, size_t size, char* out) {
  size_t n = 0;
  for (; n < size && field[n] != '\0'; ++n) out[n] = field[n];
  out[n] = '\0';
}

// Placeholder scores fall by place: place 0 has 100000, place 1 has 90000, and so on. This fills
// each list before the file's scores are read.
void InitPlaceholder(HighScoreEntry* e, int difficulty, int i) {
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->header.tag, "DMYS", 4);
  e->header.size = HIGH_SCORE_ENTRY_SIZE;
  e->header.size2 = HIGH_SCORE_ENTRY_SIZE;
  e->header.version = 2;
  e->score = 100000u - 10000u * static_cast<uint32_t>(i);
  e->difficulty = static_cast<uint8_t>(difficulty);
  e->stage = 1;
  std::memcpy(e->name, "--------", 9);
  std::memcpy(e->date, "--/--", 6);
}

}  // namespace

ResultSysInf* g_pResult = nullptr;

// ---- Creation and registration ---------------------------------------------------

int ResultSysInf::Create(int mode) {
  // The object is zeroed after construction, so its sprites are constructed again in place.
  ResultSysInf* r = new (std::nothrow) ResultSysInf;
  if (r == nullptr) return -1;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  for (SprtInf& s : r->m_aMenuSprites) new (&s) SprtInf();
  for (SprtInf& s : r->m_aTextSprites) new (&s) SprtInf();
  for (SprtInf& s : r->m_aExtraSprites) new (&s) SprtInf();
  r->m_nMode = mode;
  r->m_nCursor = 1;
  // -1 means no new entry is in a table; DrawNameGrid draws the name marker only for 0 or more.
  r->m_nNewEntryPos = -1;
  r->m_nShownTable = r->m_nShownPage = r->m_nShownCharacter = -1;
  // After a run (mode 1) a practice run goes to the practice path, any other run to name entry.
  if (mode == 1) r->m_nState = g_GameManager.IsPractice() ? RESULT_PRACTICE : RESULT_NAME_ENTRY;
  // A silent object: OnRegister reads the records and, for this state, calls Remove, which writes
  // the file and deletes the object. Nothing here touches r after that call, and g_pResult is left
  // as it was.
  if (mode == 2) {
    r->m_nState = RESULT_SILENT;
    r->OnRegister();
    return 0;
  }
  // g_pResult is set only for a screen that is registered; Remove clears it only if it still
  // points here.
  g_pResult = r;
  r->m_pUpdateNode = CFrameChain::CreateHeapNode(&ResultSysInf::OnUpdate);
  r->m_pUpdateNode->argument = r;
  r->m_pUpdateNode->onAdded = &ResultSysInf::OnRegisterCallback;
  r->m_pUpdateNode->onRemoved = &ResultSysInf::OnRemove;
  // The draw node is made only once the screen has loaded: a load that fails
  // leaves the update node alone to take the screen down.
  if (g_FrameChain.AddToUpdateChain(r->m_pUpdateNode, 14) != 0) return -1;
  r->m_pDrawNode = CFrameChain::CreateHeapNode(&ResultSysInf::OnDraw);
  r->m_pDrawNode->argument = r;
  g_FrameChain.AddToDrawChain(r->m_pDrawNode, 13);
  return 0;
}

void ResultSysInf::PersistRunRecords() {
  // Like mode 2, but m_bKeepRunRecords keeps the game manager's spell, clear and practice tables
  // instead of reloading them from the file, so the write stores the run's changes.
  ResultSysInf* r = new (std::nothrow) ResultSysInf;
  if (r == nullptr) return;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->m_nMode = 2;
  r->m_nState = RESULT_SILENT;
  r->m_bKeepRunRecords = 1;
  r->OnRegister();
}

int32_t ResultSysInf::OnRegisterCallback(void* argument) { return static_cast<ResultSysInf*>(argument)->OnRegister(); }

int ResultSysInf::OnRegister() {
  CGameManager& gm = g_GameManager;
  // Each list head holds no entry; the real entries start at head->next. The list index is
  // difficulty * 6 + shot, which is why the placeholder difficulty is list / SHOT_TYPE_COUNT.
  for (int list = 0; list < HIGH_SCORE_LISTS; ++list) {
    HighScoreNode* head = &m_aLists[list];
    head->prev = head->next = nullptr;
    head->entry = nullptr;
    for (int i = 0; i < HIGH_SCORES_PER_LIST; ++i) {
      InitPlaceholder(&m_aPlaceholders[list][i], list / SHOT_TYPE_COUNT, i);
      CScoreFile::InsertHighScore(head, &m_aPlaceholders[list][i]);
    }
  }
  // The records come first: a screen whose pictures are missing ends at once,
  // and its removal writes the file from these tables, which then hold the
  // file's records (and after a run the run's changes) rather than tables no
  // one has read.
  m_pScore = CScoreFile::Load(SCORE_FILE_NAME);
  // Each list gets the file's entries for shot list % 6 and difficulty list / 6.
  for (int list = 0; list < HIGH_SCORE_LISTS; ++list)
    CScoreFile::GetHighScores(m_pScore, &m_aLists[list], list % 6, list / 6, nullptr);
  m_Qz9k = Qz9kTemplate();
  InitLastNameRecord(&m_LastName);
  m_bLastNamePresent = CScoreFile::GetLastName(m_pScore, &m_LastName);
  if (m_nState != RESULT_NAME_ENTRY && m_nState != RESULT_PRACTICE && !m_bKeepRunRecords) {
    // Each spell record is set to its initial form before the file's spell cards are read over it.
    for (int i = 0; i < SPELL_CARD_COUNT; ++i) InitSpellCardRecord(&gm.m_aSpellCards[i], i);
    CScoreFile::GetSpellCards(m_pScore, gm.m_aSpellCards);
    CScoreFile::GetClearRecords(m_pScore, gm.m_aClearRecords);
    CScoreFile::GetPracticeScores(m_pScore, gm.m_aPracticeScores);
  }
  if (m_nState != RESULT_SILENT) {
    SprtCtrlInf* sp = g_pSprtCtrlInf;
    if (sp == nullptr || sp->LoadSurface(0, kPicture) != 0 || sp->LoadAnm(RESULT_ANM_SLOT, kAnm, 2304) != 0) {
      g_LogBuffer.Printf("error : スコア画面のデータが読み込めません\r\n");
      return -1;
    }
    // Recorded so that Remove releases the surface and animation slots only when they were loaded.
    m_bLoaded = 1;
    sp->SetSprtScripts(m_aMenuSprites, 2304, RESULT_MENU_SPRITES);
    sp->StartScript(&m_aExtraSprites[0], 2320);
    for (int i = 0; i < RESULT_TEXT_SPRITES; ++i) {
      sp->StartScriptAtOrigin(&m_aTextSprites[i], 1813 + i);
      // Placed by their left and top edges, as the texts are written.
      m_aTextSprites[i].m_dwFlags |= SprtFlags::AnchorLeft | SprtFlags::AnchorTop;
    }
  }
  // A practice run skips name entry: if there is a practice record and the run beat its best
  // score, the best score is raised to the run's score. The screen then goes straight to the save
  // prompt, with the last name as the replay name.
  if (m_nState == RESULT_PRACTICE) {
    if (PracticeScore* p = gm.PracticeRecord())
      if (gm.m_pRunRecord != nullptr && gm.m_pRunRecord->dwScore > p->bestScore) p->bestScore = gm.m_pRunRecord->dwScore;
    m_nState = RESULT_SAVE_PROMPT;
    std::memcpy(m_szReplayName, m_LastName.name, 8);
  }
  // Column c, from 0 to 6, counts the spell records tagged "CATK" that have a nonzero capture
  // count for c. The spell page footer shows these counts.
  for (int c = 0; c < 7; ++c) {
    m_anCaptureCounts[c] = 0;
    for (const SpellCardRecord& s : gm.m_aSpellCards)
      if (std::memcmp(s.header.tag, "CATK", 4) == 0 && s.captures[c] != 0) ++m_anCaptureCounts[c];
  }
  // The spell history opens on column 6, the all-characters totals.
  m_nPageCharacter = 6;
  if (m_nState == RESULT_SILENT) {
    // Remove deletes this object, so the caller must not touch it after -1 comes back.
    Remove();
    return -1;
  }
  return 0;
}

void ResultSysInf::WriteScoreFile() {
  // With no image loaded (null m_pScore) nothing is written.
  if (m_pScore == nullptr) return;
  CGameManager& gm = g_GameManager;
  HighScoreNode* lists[HIGH_SCORE_LISTS];
  for (int i = 0; i < HIGH_SCORE_LISTS; ++i) lists[i] = &m_aLists[i];
  ScoreFileSources src;
  src.image = m_pScore;
  src.qz9k = m_Qz9k;
  src.lists = lists;
  src.clearRecords = gm.m_aClearRecords;
  src.spellCards = gm.m_aSpellCards;
  src.practiceScores = gm.m_aPracticeScores;
  src.lastName = &m_LastName;
  src.playStats = &gm.m_PlayStats;
  // The records of every run so far are in this file: a write that fails is
  // an error the player is told of at exit.
  int error = 0;
  if (::WriteScoreFile(SCORE_FILE_NAME, src, &error) != 0) LogWriteFailure(SCORE_FILE_NAME, error);
}

// Writes the score file if an image is loaded, frees what the object made
// and only the slots it loaded.
void ResultSysInf::Remove() {
  // The write must come before the frees, because it reads the image and the lists freed next.
  WriteScoreFile();
  CScoreFile::Free(m_pScore);
  m_pScore = nullptr;
  for (HighScoreNode& head : m_aLists) CScoreFile::FreeHighScores(&head);
  if (m_bLoaded && g_pSprtCtrlInf != nullptr) {
    for (int slot = 42; slot <= 45; ++slot) g_pSprtCtrlInf->ReleaseAnm(slot);
    g_pSprtCtrlInf->ReleaseSurface(0);
  }
  // A silent object, or one whose registration failed before the draw node was made, has no draw
  // node to remove.
  if (m_pDrawNode != nullptr) g_FrameChain.RemoveNode(m_pDrawNode);
  if (g_pResult == this) g_pResult = nullptr;
  // The object is gone after this, so OnRemove and OnRegister return without using it.
  delete this;
}

int32_t ResultSysInf::OnRemove(void* argument) {
  static_cast<ResultSysInf*>(argument)->Remove();
  return 0;
}

// ---- Cursor helpers ---------------------------------------------------------------------

int ResultSysInf::MoveCursorUpDown(int n) {
  // Wraps within 0 to n - 1 and returns the direction moved: with n = 9, up from 0 gives 8 and
  // returns -1. If both keys are down, up wins.
  if (PressedOrRepeat(INPUT_UP)) {
    if (--m_nCursor < 0) m_nCursor = n - 1;
    Sound(kSoundCursor);
    return -1;
  }
  if (PressedOrRepeat(INPUT_DOWN)) {
    if (++m_nCursor >= n) m_nCursor = 0;
    Sound(kSoundCursor);
    return 1;
  }
  return 0;
}

int ResultSysInf::MoveCursorLeftRight(int n) {
  if (PressedOrRepeat(INPUT_LEFT)) {
    if (--m_nCursor < 0) m_nCursor = n - 1;
    Sound(kSoundCursor);
    return -1;
  }
  if (PressedOrRepeat(INPUT_RIGHT)) {
    if (++m_nCursor >= n) m_nCursor = 0;
    Sound(kSoundCursor);
    return 1;
  }
  return 0;
}

// Restarts the frame count and clears the shown-page values. An interrupt of 0 or less goes to no
// sprite.
void ResultSysInf::SetState(int state, int interrupt) {
  m_nState = state;
  m_nFrames = 0;
  m_nShownTable = m_nShownPage = m_nShownCharacter = -1;
  if (interrupt > 0 && g_pSprtCtrlInf != nullptr)
    g_pSprtCtrlInf->InterruptSprts(m_aMenuSprites, RESULT_MENU_SPRITES, interrupt);
}

// ---- Per frame -------------------------------------------------------------------------

int32_t ResultSysInf::OnUpdate(void* argument) {
  ResultSysInf* r = static_cast<ResultSysInf*>(argument);
  // The state is read before the handler runs: the frame count goes up only if the state did not
  // change, so a state entered by SetState starts at 0.
  const int state = r->m_nState;
  switch (state) {
    case RESULT_MENU_ENTER:
    case RESULT_MENU: r->UpdateMenu(); break;
    case RESULT_LEAVE:
      if (r->m_nFrames >= 60) {
        g_Supervisor.m_nNextScene = SCENE_TITLE;
        return CHAIN_REMOVE;
      }
      break;
    case RESULT_SPELLS: r->UpdateSpells(); break;
    case RESULT_NAME_ENTRY: r->UpdateNameEntry(); break;
    case RESULT_PANEL:
    case RESULT_PANEL_LEAVE: r->UpdatePanel(); break;
    case RESULT_SAVE_PROMPT:
    case RESULT_SAVE_MESSAGE:
    case RESULT_SLOTS:
    case RESULT_REPLAY_NAME:
    case RESULT_OVERWRITE: r->UpdateReplaySave(); break;
    case RESULT_STATS_IN:
    case RESULT_STATS:
    case RESULT_STATS_OUT: r->UpdateStats(); break;
    default:
      // Six table states, one per difficulty, starting at RESULT_TABLE_FIRST.
      if (state >= RESULT_TABLE_FIRST && state < RESULT_TABLE_FIRST + 6) r->UpdateTable();
      break;
  }
  if (r->m_nState == state) ++r->m_nFrames;
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  // Sprites run every frame whatever the state, so animations keep going during input waits.
  sp->RunSprts(r->m_aMenuSprites, RESULT_MENU_SPRITES);
  sp->RunSprts(r->m_aTextSprites, RESULT_TEXT_SPRITES);
  sp->RunSprts(r->m_aExtraSprites, 2);
  return CHAIN_CONTINUE;
}

// ---- Records menu ------------------------------------------------------------------

void ResultSysInf::UpdateMenu() {
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  const bool phantasm = g_GameManager.IsPhantasmUnlockedAny() != 0;
  // The selected row is opaque and shifted 4 px up and left; the others have alpha 0xB0. Without
  // phantasm row 5 is hidden and rows 6 to 8 move up 32 px to close the gap.
  auto layout = [&]() {
    for (int row = 0; row < 9; ++row) {
      SprtInf& s = m_aMenuSprites[row];
      const bool sel = row == m_nCursor;
      s.m_dwColor = sel ? 0xFFFFFFFFu : 0xB0FFFFFFu;
      s.m_vAltPos = {sel ? -4.0f : 0.0f, (sel ? -4.0f : 0.0f) + (!phantasm && row > 5 ? -32.0f : 0.0f), 0.0f};
      if (row == 5 && !phantasm) s.m_dwFlags &= ~SprtFlags::Enabled; else s.m_dwFlags |= SprtFlags::Enabled;
    }
  };
  if (m_nState == RESULT_MENU_ENTER) {
    if (m_nFrames == 0) {
      sp->InterruptSprts(m_aMenuSprites, RESULT_MENU_SPRITES, 1);
      for (SprtInf& s : m_aMenuSprites) s.m_dwFlags |= 0x20;
      layout();
    }
    // The entry interrupt plays for 20 frames before input is read.
    if (m_nFrames >= 20) SetState(RESULT_MENU, 0);
    return;
  }
  const int move = MoveCursorUpDown(9);
  // Passes over the hidden row 5 in the same direction: down from 4 lands on 5 and goes on to (5 +
  // 1 + 9) % 9 = 6, and up from 6 goes on to 4.
  if (move != 0 && m_nCursor == 5 && !phantasm) m_nCursor = (m_nCursor + move + 9) % 9;
  layout();
  if (Pressed(INPUT_CONFIRM_MASK)) {
    if (m_nCursor <= 5) {
      m_nMenuRow = m_nCursor;
      // A table row opens its table with interrupt row + 3. The cursor becomes the shot last
      // viewed, and the row is kept for the return.
      SetState(RESULT_TABLE_FIRST + m_nCursor, m_nCursor + 3);
      m_nCursor = m_nSavedTableCursor;
    } else if (m_nCursor == 6) {
      SetState(RESULT_SPELLS, 10);
      m_nCursor = m_nSavedHistoryPage;
    } else if (m_nCursor == 7) {
      SetState(RESULT_STATS_IN, 9);
    } else {
      SetState(RESULT_LEAVE, 2);
      Sound(kSoundCancel);
    }
  } else if (Pressed(INPUT_CANCEL_MASK)) {
    // Cancel only moves the cursor to the leave row; confirming there leaves.
    m_nCursor = 8;
    Sound(kSoundCancel);
  }
}

void ResultSysInf::UpdateTable() {
  // The shot name is printed at frame 20, and input is ignored before frame 30.
  if (m_nFrames == 20) ShowText(&m_aTextSprites[0], "%s", Sjis(kResultShotNames[m_nCursor % 6]));
  if (m_nFrames < 30) return;
  if (MoveCursorLeftRight(6) != 0) {
    // A shot change (0 to 5) restarts the same state, so the name is printed again 20 frames
    // later.
    SetState(m_nState, m_nMenuRow + 3);
    return;
  }
  if (Pressed(INPUT_CANCEL_MASK)) {
    Sound(kSoundCancel);
    m_nSavedTableCursor = m_nCursor;
    SetState(RESULT_MENU_ENTER, 1);
    m_nCursor = m_nMenuRow;
  }
}

void ResultSysInf::UpdateSpells() {
  const CGameManager& gm = g_GameManager;
  if (m_nFrames == 20) {
    for (int i = 0; i < 10; ++i) {
      // Page m_nCursor shows cards m_nCursor * 10 to m_nCursor * 10 + 9. Slots past
      // SPELL_CARD_COUNT print empty text, and a card never tried in column 6 shows a placeholder.
      const int card = m_nCursor * 10 + i;
      if (card >= SPELL_CARD_COUNT) {
        ShowText(&m_aTextSprites[i], "%s", "");
        continue;
      }
      const SpellCardRecord& rec = gm.m_aSpellCards[card];
      char name[50];
      TextField(rec.name, sizeof rec.name - 1, name);
      if (rec.attempts[6] == 0) ShowText(&m_aTextSprites[i], "%s", Sjis("？？？？？"));
      else ShowText(&m_aTextSprites[i], "%s", name);
    }
    ShowText(&m_aTextSprites[10], "%s %3d枚中%3d枚取得（キャラ切り替え↓↑）", Sjis(kResultShotNames[m_nPageCharacter]),
             SPELL_CARD_COUNT, m_anCaptureCounts[m_nPageCharacter]);
  }
  // Ends the slide DrawSpells plays after a character change.
  if (m_bSlide && m_nFrames > 39) m_bSlide = 0;
  if (m_nFrames < 30) return;
  if (MoveCursorLeftRight(15) != 0) {
    SetState(RESULT_SPELLS, 10);
    return;
  }
  if (PressedOrRepeat(INPUT_UP) || PressedOrRepeat(INPUT_DOWN)) {
    const int d = PressedOrRepeat(INPUT_UP) ? -1 : 1;
    // Cycles the column 0 to 6, with up winning when both keys are down. The frame count is reset
    // without SetState, so the names and the footer are printed again at frame 20.
    m_nPageCharacter = (m_nPageCharacter + d + 7) % 7;
    Sound(kSoundCursor);
    m_nFrames = 0;
    m_bSlide = 1;
    return;
  }
  if (Pressed(INPUT_CANCEL_MASK)) {
    Sound(kSoundCancel);
    m_nSavedHistoryPage = m_nCursor;
    SetState(RESULT_MENU_ENTER, 1);
    m_nCursor = 6;
  }
}

// ---- Name entry ----------------------------------------------------------------------

int ResultSysInf::NameGrid(char* name, bool* menu) {
  *menu = false;
  // Vertical moves wrap through every cell by ±16, and horizontal moves wrap within the row. Steps
  // repeat until the cursor lands on a non-space cell or on one at or past NAME_GRID_SPACE; the
  // guard bounds this to NAME_GRID_CELLS steps.
  auto move = [&](int delta, bool vertical) {
    for (int guard = 0; guard < NAME_GRID_CELLS; ++guard) {
      if (vertical) {
        m_nGridCursor = (m_nGridCursor + delta + NAME_GRID_CELLS) % NAME_GRID_CELLS;
      } else {
        const int row = m_nGridCursor / 16;
        m_nGridCursor = row * 16 + (m_nGridCursor % 16 + delta + 16) % 16;
      }
      if (m_nGridCursor >= NAME_GRID_SPACE || kNameGrid[m_nGridCursor] != ' ') break;
    }
    Sound(kSoundCursor);
  };
  if (PressedOrRepeat(INPUT_UP)) move(-16, true);
  else if (PressedOrRepeat(INPUT_DOWN)) move(16, true);
  else if (PressedOrRepeat(INPUT_LEFT)) move(-1, false);
  else if (PressedOrRepeat(INPUT_RIGHT)) move(1, false);
  if (PressedOrRepeat(INPUT_CONFIRM_MASK)) {
    if (m_nGridCursor == NAME_GRID_END) {
      Sound(kSoundCancel);
      return 1;
    }
    // The first typed character blanks what an old name left behind.
    if (m_nNamePos == 0) std::memset(name, ' ', 8);
    // name needs 9 bytes. The position stops at 8 and writes go to min(pos, 7): once the 8th
    // character is typed, the cursor jumps to the end cell.
    name[std::min(m_nNamePos, 7)] = m_nGridCursor == NAME_GRID_SPACE ? ' ' : kNameGrid[m_nGridCursor];
    name[8] = '\0';
    if (m_nNamePos < 8) ++m_nNamePos;
    if (m_nNamePos == 8) m_nGridCursor = NAME_GRID_END;
    Sound(kSoundConfirm);
  } else if (PressedOrRepeat(INPUT_BOMB)) {
    if (m_nNamePos > 0) {
      // Deletes the last typed character. At position 3 it blanks name[3] and name[2] and moves
      // back to 2; at 8 it blanks name[7] and moves to 7.
      name[std::min(m_nNamePos, 7)] = ' ';
      --m_nNamePos;
      name[m_nNamePos] = ' ';
    }
    Sound(kSoundCancel);
  } else if (Pressed(INPUT_MENU)) {
    Sound(kSoundCancel);
    *menu = true;
    return 1;
  }
  return 0;
}

void ResultSysInf::UpdateNameEntry() {
  CGameManager& gm = g_GameManager;
  if (m_nFrames == 0) {
    // A slow-mode run puts back the spell cards as loaded and goes straight to the panel, with no
    // table entry.
    if (g_Supervisor.IsSlowModeRun()) {
      std::memcpy(gm.m_aSpellCards, gm.m_aSpellCardsLoaded, sizeof gm.m_aSpellCards);
      SetState(RESULT_PANEL, 0);
      return;
    }
    m_nTableShot = gm.m_byCharacter * 2 + gm.m_byShotVariant;
    m_nTableDifficulty = gm.m_nDifficulty;
    // The state stays the same, so OnUpdate still raises the count to 1 and this setup runs only
    // once.
    SetState(RESULT_NAME_ENTRY, m_nTableDifficulty + 3);
    m_nFrames = 0;
    ShowText(&m_aTextSprites[0], "%s", Sjis(kResultShotNames[m_nTableShot % 6]));
    HighScoreEntry& e = m_NewEntry;
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.header.tag, "HSCR", 4);
    e.header.size = e.header.size2 = HIGH_SCORE_ENTRY_SIZE;
    e.header.version = 2;
    e.header.flag = 1;
    e.shotType = static_cast<uint8_t>(m_nTableShot);
    e.difficulty = static_cast<uint8_t>(m_nTableDifficulty);
    e.score = gm.m_pRunRecord->dwScore;
    e.continues = gm.m_pRunRecord->byContinues;
    e.stage = (gm.m_dwModeFlags & GAME_MODE_ALL_CLEARED) ? static_cast<uint8_t>(HIGH_SCORE_ALL_CLEARED) : static_cast<uint8_t>(gm.m_nStage);
    // The entry starts with the last name. With a last name present the cursor starts on the end
    // cell, so a single confirm keeps that name.
    std::memcpy(e.name, m_LastName.name, 8);
    e.name[8] = '\0';
    GetDateString(e.date);
    e.slowRate = ComputeSlowRate();
    // Same list index as DrawTable. m_NewEntry lives in this object and is linked into the list,
    // and DrawTable finds it by its address.
    const int list = (m_nTableDifficulty % 6) * 6 + m_nTableShot % 6;
    m_nNewEntryPos = CScoreFile::InsertHighScore(&m_aLists[list], &e);
    // A place at or past HIGH_SCORES_PER_LIST means the score missed the table, so name entry is
    // skipped.
    if (m_nNewEntryPos >= HIGH_SCORES_PER_LIST) {
      m_nNewEntryPos = -1;
      FinishNameEntry();
      return;
    }
    m_nNamePos = 0;
    m_nGridCursor = m_bLastNamePresent ? NAME_GRID_END : 0;
    std::memset(m_szReplayName, 0, sizeof m_szReplayName);
    return;
  }
  if (m_nFrames < 30) return;
  bool menu;
  if (NameGrid(m_NewEntry.name, &menu)) FinishNameEntry();
}

void ResultSysInf::FinishNameEntry() {
  SetState(RESULT_PANEL, 2);
  std::memcpy(m_szReplayName, m_NewEntry.name, 8);
  m_szReplayName[8] = '\0';
  // The name becomes both the replay name and the last name stored in the file.
  std::memcpy(m_LastName.name, m_szReplayName, 9);
}

void ResultSysInf::UpdatePanel() {
  SprtInf& panel = m_aMenuSprites[40];
  if (m_nState == RESULT_PANEL) {
    // The panel gets interrupt 18 during its first 30 frames; confirm is taken from frame 90.
    if (m_nFrames < 30) panel.SetInterrupt(18);
    if (m_nFrames >= 90 && Pressed(INPUT_CONFIRM_MASK)) {
      panel.SetInterrupt(2);
      m_nState = RESULT_PANEL_LEAVE;
      m_nFrames = 0;
    }
  } else if (m_nFrames >= 30) {
    m_nState = RESULT_SAVE_PROMPT;
    // The state changes without SetState, so OnUpdate does not count this frame; the prompt's next
    // update sees 59, and the check at 60 runs one frame after that, skipping the usual wait.
    m_nFrames = 59;
  }
}

// ---- Saving the replay -----------------------------------------------------------------

void ResultSysInf::ReadSlots() {
  // Any failure, such as an existing directory, is ignored; loading the slots shows what can be
  // read.
  mkdir("replay", 0777);
  char path[64];
  for (int i = 0; i < RESULT_SLOT_COUNT; ++i) {
    // Slot i reads the file numbered i + 1 with two digits, so slot 0 uses 01.
    std::snprintf(path, sizeof path, "./replay/qz9_%.2d.rpy", i + 1);
    m_abSlotValid[i] = 0;
    if (ReplayData* d = CReplayManager::LoadData(path, 1)) {
      m_aSlotHeaders[i] = d->header;
      m_abSlotValid[i] = 1;
      delete d;
    }
  }
}

void ResultSysInf::TellWriteFailure(const char* path, int error) {
  // The player sees the message, so the box at exit does not repeat it.
  g_LogBuffer.Printf("error : リプレイファイルが書き込めません\r\n");
  if (error != 0) LogWriteFailure(path, error, false);
  // Kept for OnDraw to show under the message; m_bBackToSlots sends the player back to the slots
  // instead of leaving.
  std::snprintf(m_szWriteFailedPath, sizeof m_szWriteFailedPath, "%s", path);
  m_nWriteError = error;
  m_bBackToSlots = 1;
  SetState(RESULT_SAVE_MESSAGE, 20);
}

void ResultSysInf::UpdateReplaySave() {
  CGameManager& gm = g_GameManager;
  auto yesNo = [&]() {
    if (Pressed(INPUT_LEFT) || Pressed(INPUT_RIGHT)) {
      m_nYesNo ^= 1;
      Sound(kSoundCursor);
    }
  };
  switch (m_nState) {
    case RESULT_SAVE_PROMPT:
      if (m_nFrames == 60) {
        // The recorder is asked first: a run it cannot save gets the message.
        const ReplaySaveResult check = CReplayManager::SaveCheck();
        if (g_Supervisor.IsSlowModeRun() || check == ReplaySaveResult::SlowMode) {
          SetState(RESULT_SAVE_MESSAGE, 19);
        } else if (check != ReplaySaveResult::Saved) {
          SetState(RESULT_SAVE_MESSAGE, 14);
        } else {
          g_pSprtCtrlInf->InterruptSprts(m_aMenuSprites, RESULT_MENU_SPRITES, 11);
        }
        // m_nYesNo 0 goes on to the slots and 1 leaves; left and right swap it once input is taken
        // from frame 80.
        m_nYesNo = 0;
        return;
      }
      if (m_nFrames < 80) return;
      yesNo();
      if (Pressed(INPUT_CANCEL_MASK) || (Pressed(INPUT_CONFIRM_MASK) && m_nYesNo == 1)) {
        Sound(kSoundCancel);
        SetState(RESULT_LEAVE, 2);
      } else if (Pressed(INPUT_CONFIRM_MASK)) {
        Sound(kSoundConfirm);
        SetState(RESULT_SLOTS, 12);
        m_nCursor = 0;
      }
      return;
    case RESULT_SAVE_MESSAGE:
      if (m_nFrames >= 20 && (Pressed(INPUT_CONFIRM_MASK) || Pressed(INPUT_CANCEL_MASK))) {
        Sound(kSoundCancel);
        if (m_bBackToSlots) {
          // The recording is kept: another slot may take it.
          m_bBackToSlots = 0;
          m_nWriteError = 0;
          m_szWriteFailedPath[0] = '\0';
          SetState(RESULT_SLOTS, 12);
        } else {
          SetState(RESULT_LEAVE, 2);
        }
      }
      return;
    case RESULT_SLOTS:
      if (m_nFrames == 0) ReadSlots();
      if (m_nFrames < 20) return;
      MoveCursorUpDown(RESULT_SLOT_COUNT);
      if (Pressed(INPUT_CONFIRM_MASK)) {
        Sound(kSoundConfirm);
        m_nChosenSlot = m_nCursor;
        GetDateString(m_RunHeader.date);
        m_RunHeader.shownScore = gm.m_pRunRecord != nullptr ? gm.m_pRunRecord->dwScore : 0;
        const ReplayHeader& h = m_aSlotHeaders[m_nChosenSlot];
        // A slot counts as occupied only if it loaded, its magic matches and the low 12 bits of
        // its version are 0x011. Occupied slots ask before being overwritten.
        const bool occupied = m_abSlotValid[m_nChosenSlot] && std::memcmp(h.magic, kReplayMagic, 4) == 0 &&
                              (h.version & 0xfff) == 0x011;
        SetState(occupied ? RESULT_OVERWRITE : RESULT_REPLAY_NAME, occupied ? 13 : 17);
        m_aMenuSprites[25 + m_nChosenSlot].SetInterrupt(16);
        // Naming starts again at position 0, with the cursor on the end cell when a last name
        // exists.
        m_nNamePos = 0;
        m_nGridCursor = m_bLastNamePresent ? NAME_GRID_END : 0;
        m_nYesNo = 0;
      } else if (Pressed(INPUT_CANCEL_MASK)) {
        Sound(kSoundCancel);
        SetState(RESULT_SAVE_PROMPT, 2);
      }
      return;
    case RESULT_OVERWRITE:
      if (m_nFrames < 20) return;
      yesNo();
      // Yes (0) goes on to naming; no, cancel or menu goes back to the slots.
      if (Pressed(INPUT_CONFIRM_MASK) && m_nYesNo == 0) {
        SetState(RESULT_REPLAY_NAME, 17);
        m_aMenuSprites[25 + m_nChosenSlot].SetInterrupt(16);
      } else if (Pressed(INPUT_CONFIRM_MASK) || Pressed(INPUT_CANCEL_MASK) || Pressed(INPUT_MENU)) {
        Sound(kSoundConfirm);
        SetState(RESULT_SLOTS, 12);
      }
      return;
    case RESULT_REPLAY_NAME: {
      if (m_nFrames < 30) return;
      bool menu;
      if (!NameGrid(m_szReplayName, &menu)) return;
      if (menu) {
        SetState(RESULT_SLOTS, 12);
        return;
      }
      // The name is the player's whatever becomes of the file.
      std::memcpy(m_LastName.name, m_szReplayName, 9);
      char path[64];
      std::snprintf(path, sizeof path, "./replay/qz9_%.2d.rpy", m_nChosenSlot + 1);
      // A slot the writer would refuse is told before anything is written,
      // and a write that fails part way as well; the recording stays in
      // both cases for this slot or another.
      int error = WholeFileWriteRefusal(path);
      // error holds the code from whichever step failed. If SaveReplay fails without a code, it
      // stays 0 and TellWriteFailure logs only the general line.
      if (error == 0 && CReplayManager::SaveReplay(path, m_szReplayName, &error) != ReplaySaveResult::WriteFailed) {
        SetState(RESULT_LEAVE, 2);
        return;
      }
      Sound(kSoundCancel);
      TellWriteFailure(path, error);
      return;
    }
    default: return;
  }
}

// ---- Statistics page ---------------------------------------------------------------

void ResultSysInf::BuildStats() {
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  const PlayStats& ps = g_GameManager.m_PlayStats;
  const bool ph = g_GameManager.IsPhantasmUnlockedAny() != 0;
  // Called first, so the run time printed is current; its seconds are kept for the refresh on the
  // stats page.
  g_Supervisor.AccumulateRunTime();
  int line = 0;
  auto text = [&](const char* fmt, auto... args) {
    if (line >= 14) return;
    SprtInf& s = m_aTextSprites[line];
    s.m_vPos = {56.0f, 128.0f + 17.0f * static_cast<float>(line) + (line >= 10 ? 17.0f : 0.0f), 0.0f};
    sp->PrintToSprt(&s, 0xFFFFFF, -1, fmt, args...);
    ++line;
  };
  text("総起動時間   %.2d:%.2d:%.2d", ps.runTime.hours, ps.runTime.minutes, ps.runTime.seconds);
  text("総プレイ時間 %.2d:%.2d:%.2d", ps.playTime.hours, ps.playTime.minutes, ps.playTime.seconds);
  m_dwShownSeconds = ps.runTime.seconds;
  text("%s", Sjis("プレイ回数　　　 　Easy 　Norm 　Hard 　Luna  Extra  Total"));
  for (int st = 0; st < 7; ++st) {
    uint32_t v[7];
    // Block d, from 0 to 6, is a difficulty column, with 6 as the total. Rows 0 to 5 are per shot
    // and row 6 is all plays; without phantasm column 5 is left out.
    for (int d = 0; d < 7; ++d) v[d] = st < 6 ? ps.blocks[d].shotPlays[st] : ps.blocks[d].plays;
    if (ph) text("%s %6d %6d %6d %6d %6d %6d %6d", Sjis(kResultShotNames[st]), v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    else text("%s %6d %6d %6d %6d %6d %6d", Sjis(kResultShotNames[st]), v[0], v[1], v[2], v[3], v[4], v[6]);
  }
  const char* const labels[4] = {"クリア回数  　　", "コンティニュー  ", "プラクティス　  ", "リトライ回数  　"};
  for (int k = 0; k < 4; ++k) {
    uint32_t v[7];
    for (int d = 0; d < 7; ++d) {
      const PlayCounters& b = ps.blocks[d];
      v[d] = k == 0 ? b.clears : k == 1 ? b.continues : k == 2 ? b.practicePlays : b.retries;
    }
    if (ph) text("%s %6d %6d %6d %6d %6d %6d %6d", Sjis(labels[k]), v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    else text("%s %6d %6d %6d %6d %6d %6d", Sjis(labels[k]), v[0], v[1], v[2], v[3], v[4], v[6]);
  }
}

void ResultSysInf::UpdateStats() {
  auto fade = [&](int alpha) {
    for (int i = 0; i < 14; ++i)
      m_aTextSprites[i].m_dwColor = (m_aTextSprites[i].m_dwColor & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
  };
  switch (m_nState) {
    case RESULT_STATS_IN:
      // Built at frame 1, after the fade has already run once on the old sprites. Alpha is 255 *
      // frame / 40, so frame 20 gives 127.
      if (m_nFrames == 1) BuildStats();
      fade(std::min(255, 255 * m_nFrames / 40));
      if (m_nFrames >= 40) SetState(RESULT_STATS, 0);
      return;
    case RESULT_STATS:
      if (m_nFrames % 60 == 0) {
        g_Supervisor.AccumulateRunTime();
        if (g_GameManager.m_PlayStats.runTime.seconds != m_dwShownSeconds) {
          const PlayStats& ps = g_GameManager.m_PlayStats;
          m_dwShownSeconds = ps.runTime.seconds;
          g_pSprtCtrlInf->PrintToSprt(&m_aTextSprites[0], 0xFFFFFF, -1, "総起動時間   %.2d:%.2d:%.2d",
                                      ps.runTime.hours, ps.runTime.minutes, ps.runTime.seconds);
        }
      }
      if (Pressed(0x100B)) SetState(RESULT_STATS_OUT, 0);
      return;
    default:
      // Alpha falls as 255 - 255 * frame / 20 (frame 10 gives 128). At 20 the menu returns with
      // the cursor on the statistics row.
      fade(std::max(0, 255 - 255 * m_nFrames / 20));
      if (m_nFrames >= 20) {
        SetState(RESULT_MENU_ENTER, 0);
        m_nCursor = 7;
      }
      return;
  }
}

// ---- Drawing -------------------------------------------------------------------------------

void ResultSysInf::DrawTable() {
  CTextOverlay& o = g_TextOverlay;
  // Name entry shows the run's difficulty and shot; a table shows its state's difficulty and the
  // cursor's shot.
  const int difficulty = m_nState == RESULT_NAME_ENTRY ? m_nTableDifficulty : m_nState - RESULT_TABLE_FIRST;
  const int shot = m_nState == RESULT_NAME_ENTRY ? m_nTableShot : m_nCursor;
  const HighScoreNode* n = m_aLists[(difficulty % 6) * 6 + shot % 6].next;
  const float x = 16.0f, y0 = 128.0f;
  o.SetColor(0xFFE0E0EFu);
  o.AddText(x, y0, 0.0f, "No  Name      Score(Stage)  Date   Slow");
  // Starts after the head, which holds no entry, and stops at the list's end or after
  // HIGH_SCORES_PER_LIST places.
  for (int place = 0; place < HIGH_SCORES_PER_LIST && n != nullptr; ++place, n = n->next) {
    const HighScoreEntry& e = *n->entry;
    const bool isNew = &e == &m_NewEntry;
    const float y = y0 + 18.0f * static_cast<float>(place + 1);
    uint32_t color = 0xFFFFC0C0u;
    if (m_nState == RESULT_NAME_ENTRY) color = isNew ? 0xFFF0F0FFu : 0xC0FFC0C0u;
    o.SetColor(color);
    char name[9];
    TextField(e.name, 8, name);
    o.Printf(x, y, 0.0f, "%2d", place + 1);
    // The continues digit follows the score with no space. An all-clear shows C, stage 7 shows 1,
    // and any other stage shows its number.
    if (e.stage == HIGH_SCORE_ALL_CLEARED) o.Printf(x + 40, y, 0.0f, "%8s %9u%1d(C)", name, e.score, e.continues % 10);
    else if (e.stage == 7) o.Printf(x + 40, y, 0.0f, "%8s %9u%1d(1)", name, e.score, e.continues % 10);
    else o.Printf(x + 40, y, 0.0f, "%8s %9u%1d(%d)", name, e.score, e.continues % 10, e.stage);
    char date[7];
    TextField(e.date, 5, date);
    o.Printf(x + 396, y, 0.0f, " %5s   %3.2f", date, e.slowRate);
  }
  o.SetColor(0xFFFFFFFFu);
}

void ResultSysInf::DrawSpells() {
  CTextOverlay& o = g_TextOverlay;
  const CGameManager& gm = g_GameManager;
  const int t = m_nFrames;
  float gap = 33.0f;
  // Row spacing shrinks from 33 to 0 over frames 0 to 20, then grows back to 33 at frame 40; at t
  // = 10 it is 16.5.
  if (m_bSlide) gap = t < 20 ? (660.0f - 33.0f * t) / 20.0f : (33.0f * t - 660.0f) / 20.0f;
  for (int i = 0; i < 10; ++i) {
    const int card = m_nCursor * 10 + i;
    if (card >= SPELL_CARD_COUNT) break;
    const SpellCardRecord& r = gm.m_aSpellCards[card];
    // x 24: the bonus line's 17 glyphs at 0.8 end at 640, the screen's edge.
    const float x = 24.0f, y = 96.0f + gap * static_cast<float>(i);
    const int c = m_nPageCharacter;
    uint32_t color = 0xC0C0C0FFu;
    // Grey-blue if the card was never tried in column 6, reddish if column c has no capture,
    // otherwise a white that darkens by 0x080800 per row (row 2 gives 0xFFE0E0FF).
    if (r.attempts[6] != 0) color = r.captures[c] == 0 ? 0xFFC0A0A0u : 0xFFF0F0FFu - 0x080800u * static_cast<uint32_t>(i);
    o.SetColor(color);
    o.Printf(x, y, 0.0f, "No.%.2d", card + 1);
    SprtInf& s = m_aTextSprites[i];
    s.m_vPos = {x + 96.0f, y, 0.0f};
    g_pSprtCtrlInf->Draw(&s);
    if (r.attempts[c] != 0 || r.attempts[6] != 0) {
      o.Printf(x + 496.0f, y, 0.0f, "%3d/%3d", r.captures[c], r.attempts[c]);
      o.SetTextScale(0.8f, 0.8f);
      o.SetColor(0xFFA08090u);
      o.Printf(x + 424.0f, y - 13.0f, 0.0f, "MaxBonus %8u", r.bestBonus[c]);
      o.SetTextScale(1.0f, 1.0f);
    } else {
      o.AddText(x + 496.0f, y, 0.0f, "---/---");
    }
  }
  m_aTextSprites[10].m_vPos = {32.0f, 440.0f, 0.0f};
  g_pSprtCtrlInf->Draw(&m_aTextSprites[10]);
  o.SetColor(0xFFFFFFFFu);
}

void ResultSysInf::DrawResultPanel() {
  CTextOverlay& o = g_TextOverlay;
  const CGameManager& gm = g_GameManager;
  const StgDataInf* rr = gm.m_pRunRecord;
  if (rr == nullptr) return;
  // Text sits relative to panel sprite 40 and uses its colour, so it moves and fades with the
  // panel.
  const SprtInf& p = m_aMenuSprites[40];
  const float x = p.m_vPos.x, y = p.m_vPos.y;
  o.SetColor(p.m_dwColor);
  o.Printf(x + 210, y + 32, 0.0f, "%9u", rr->dwShownScore);
  o.Printf(x + 336, y + 32, 0.0f, "%1d", rr->byContinues % 10);
  o.AddText(x + 210, y + 54, 0.0f, kPanelDifficulty[gm.m_nDifficulty % 6]);
  if (gm.m_nDifficulty != DIFFICULTY_EASY && (gm.m_dwModeFlags & GAME_MODE_ALL_CLEARED)) {
    o.AddText(x + 224, y + 76, 0.0f, "      100%");
  } else {
    // Progress times f, capped at 0.99, so at most 99.00% shows. For extra difficulties f is
    // 1/36000: a progress of 18000 shows 50.00%.
    const float f = gm.m_nDifficulty <= DIFFICULTY_LUNATIC ? 5.726688e-6f : 1.0f / 36000.0f;
    o.Printf(x + 224, y + 76, 0.0f, "    %3.2f%%", 100.0f * std::min(0.99f, static_cast<float>(gm.m_nProgress) * f));
  }
  const int values[4] = {rr->byContinues, gm.GetMissCount(), gm.GetBombsUsed(), static_cast<int>(rr->dwCardsCaptured)};
  for (int i = 0; i < 4; ++i) o.Printf(x + 224, y + 98 + 22 * i, 0.0f, "%9d", values[i]);
  o.Printf(x + 224, y + 186, 0.0f, "    %3.2f%%", ComputeSlowRate());
  o.SetColor(0xFFFFFFFFu);
}

void ResultSysInf::DrawSlots() {
  CTextOverlay& o = g_TextOverlay;
  const CGameManager& gm = g_GameManager;
  o.AddText(m_aMenuSprites[24].m_vPos.x, m_aMenuSprites[24].m_vPos.y, 0.0f, "No.   Name     Date   Player Score");
  const int shot = (gm.m_byCharacter * 2 + gm.m_byShotVariant) % 6;
  for (int i = 0; i < RESULT_SLOT_COUNT; ++i) {
    const SprtInf& s = m_aMenuSprites[25 + i];
    // The slots state highlights the cursor's row; later states highlight the chosen slot.
    o.SetColor(i == (m_nState == RESULT_SLOTS ? m_nCursor : m_nChosenSlot) ? 0xFFFF8080u : 0xFF808080u);
    // While naming, the chosen slot previews the new replay, with an underscore marking the typing
    // position.
    if (m_nState == RESULT_REPLAY_NAME && i == m_nChosenSlot) {
      char date[7];
      TextField(m_RunHeader.date, 5, date);
      o.Printf(s.m_vPos.x, s.m_vPos.y, 0.0f, "No.%.2d %8s %5s  %7s %9u0", i + 1, m_szReplayName, date,
               kResultShortShotNames[shot], m_RunHeader.shownScore);
      char marker[9] = "        ";
      marker[std::min(m_nNamePos, 7)] = '_';
      o.Printf(s.m_vPos.x, s.m_vPos.y + 4.0f, 0.0f, "      %8s", marker);
    } else if (m_abSlotValid[i]) {
      const ReplayHeader& h = m_aSlotHeaders[i];
      char name[9], date[7];
      TextField(h.name, 8, name);
      TextField(h.date, 5, date);
      o.Printf(s.m_vPos.x, s.m_vPos.y, 0.0f, "No.%.2d %8s %5s  %7s %9u0", i + 1, name, date,
               kResultShortShotNames[h.shotType % 6], h.shownScore);
    } else {
      o.Printf(s.m_vPos.x, s.m_vPos.y, 0.0f, "No.%.2d -------- --/--  -------          0", i + 1);
    }
  }
  o.SetColor(0xFFFFFFFFu);
}

void ResultSysInf::DrawNameGrid() {
  CTextOverlay& o = g_TextOverlay;
  const int t = m_nFrames;
  for (int cell = 0; cell < NAME_GRID_CELLS; ++cell) {
    // Cell positions are 160 + 20 * column and 356 + 18 * row. The space and end cells are drawn
    // with character codes 129 and 130 in place of their grid characters.
    const float x = 160.0f + 20.0f * static_cast<float>(cell % 16), y = 356.0f + 18.0f * static_cast<float>(cell / 16);
    char text[2] = {kNameGrid[cell], 0};
    if (cell == NAME_GRID_SPACE) text[0] = static_cast<char>(128 + 1);
    if (cell == NAME_GRID_END) text[0] = static_cast<char>(129 + 1);
    if (cell == m_nGridCursor) {
      // The cursor's scale grows from 1.2 to 1.975 over 32 frames, then shrinks from 2.0 to 1.225.
      // The position shifts by (scale - 1) * 8 up and left as it grows.
      const float scale = (t % 64) < 32 ? 1.2f + 0.025f * (t % 32) : 2.0f - 0.025f * (t % 32);
      o.SetColor(0xFFFFFFC0u);
      o.SetTextScale(scale, scale);
      o.AddText(x + (scale - 1.0f) * -8.0f, y + (scale - 1.0f) * -8.0f, 0.0f, text);
      o.SetTextScale(1.0f, 1.0f);
    } else {
      o.SetColor(0xC0C0C0C0u);
      o.AddText(x, y, 0.0f, text);
    }
  }
  o.SetColor(0xFFFFFFFFu);
  if (m_nState == RESULT_NAME_ENTRY && m_nNewEntryPos >= 0) {
    char marker[9] = "        ";
    marker[std::min(m_nNamePos, 7)] = '_';
    // Matches DrawTable's rows (128 + 18 * (place + 1)) and its name column at x 56, 4 px lower,
    // under the new entry's name.
    o.Printf(56.0f, 128.0f + 18.0f * static_cast<float>(m_nNewEntryPos + 1) + 4.0f, 0.0f, "%8s", marker);
  }
}

int32_t ResultSysInf::OnDraw(void* argument) {
  ResultSysInf* r = static_cast<ResultSysInf*>(argument);
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  sp->ClearCurrentTexture();
  sp->CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  for (SprtInf& s : r->m_aMenuSprites) {
    if (!sp->HasTexture(&s)) continue;
    const platform::Vector3 pos = s.m_vPos;
    // The layout offset is added only for the draw and then undone, so m_vPos never builds up the
    // offset over frames.
    s.m_vPos.x += s.m_vAltPos.x;
    s.m_vPos.y += s.m_vAltPos.y;
    sp->Draw(&s);
    s.m_vPos = pos;
  }
  const int st = r->m_nState;
  if ((st >= RESULT_TABLE_FIRST && st < RESULT_TABLE_FIRST + 6) || st == RESULT_NAME_ENTRY) {
    // The shot type's name over the table: a table prints it at its frame
    // 20, the name entry on its first frame.
    r->m_aTextSprites[0].m_vPos = {32.0f, 96.0f, 0.0f};
    sp->Draw(&r->m_aTextSprites[0]);
    r->DrawTable();
    if (st == RESULT_NAME_ENTRY) r->DrawNameGrid();
  } else if (st == RESULT_SPELLS) {
    r->DrawSpells();
  } else if (st == RESULT_PANEL || st == RESULT_PANEL_LEAVE) {
    r->DrawResultPanel();
  } else if (st >= RESULT_SAVE_PROMPT && st <= RESULT_OVERWRITE) {
    if (st == RESULT_SLOTS || st == RESULT_REPLAY_NAME || st == RESULT_OVERWRITE) r->DrawSlots();
    if (st == RESULT_REPLAY_NAME) r->DrawNameGrid();
    if (st == RESULT_SAVE_MESSAGE && r->m_szWriteFailedPath[0] != '\0') {
      // Under the message: the file, and why it cannot be written.
      CTextOverlay& o = g_TextOverlay;
      const float glyph = static_cast<float>(o.m_nGlyphAdvance) * o.m_fTextScaleX;
      auto centred = [&](float y, const char* text) {
        // Centres on x = 320 using glyph advance times scale: 20 characters at advance 8 and scale
        // 1 start at 240.
        o.AddText(320.0f - glyph * 0.5f * static_cast<float>(std::strlen(text)), y, 0.0f, text);
      };
      o.SetColor(0xFFFFC0C0u);
      centred(244.0f, r->m_szWriteFailedPath);
      if (r->m_nWriteError != 0) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "(%s)", WriteErrorText(r->m_nWriteError));
        centred(262.0f, reason);
      }
      o.SetColor(0xFFFFFFFFu);
    }
    if (st == RESULT_SAVE_PROMPT || st == RESULT_OVERWRITE) {
      for (int k = 0; k < 2; ++k) {
        SprtInf& s = r->m_aMenuSprites[18 + k];
        // Colours the two choice sprites, keeping each sprite's alpha: the chosen one is red, the
        // other grey.
        s.m_dwColor = (s.m_dwColor & 0xFF000000u) | (k == r->m_nYesNo ? 0xFF6060u : 0x606060u);
      }
    }
  } else if (st >= RESULT_STATS_IN && st <= RESULT_STATS_OUT) {
    for (int i = 0; i < 14; ++i) sp->Draw(&r->m_aTextSprites[i]);
  }
  return CHAIN_CONTINUE;
}
