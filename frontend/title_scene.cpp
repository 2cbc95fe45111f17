/*
 * Runs the title scene as one heap object on the frame chain, stepping a state machine each frame
 * through the main menu, the options, the pad key setup, the difficulty, character and shot
 * choices (normal, practice and extra flows) and the replay list. OnUpdate hands each frame to one
 * Update method chosen by m_nState. Each Update method splits into sub-states counted in frames,
 * and SetState starts the next state at sub-state 0. Choices go into the supervisor's config and
 * the game manager; leaving sets the next scene and returns CHAIN_REMOVE. OnRemoved then restores
 * the pad map, releases the sprites and deletes the object, and OnDraw paints the picture, the
 * sprites and the highlighted help line.
 */
#include "frontend/title_scene.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/midi_player.h"
#include "audio/sound_player.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"
#include "game/score_file.h"
#include "game/text_overlay.h"
#include "graphics/screen_effect.h"
#include "graphics/sprite_manager.h"
#include "platform/system/text_codec.h"

// Set by Register and cleared by OnRemoved only while it still points at the object being removed.
titleSysInf* g_pTitle = nullptr;

// Indexed by stage slot 0-6 and padded to eight characters so the replay list's columns line up;
// StageName swaps slot 6 for "Phantasm".
const char* const kTitleStageNames[7] = {"Stage1  ", "Stage2  ", "Stage3  ", "Stage4  ",
                                         "Stage5  ", "Stage6  ", "Extra   "};
// Indexed by shot type, which UpdateShot makes as 2 × character + variant, so 0-5.
const char* const kTitleShotNames[6] = {"OndraA ", "OndraB ", "BelvikA", "BelvikB", "QuessaA", "QuessaB"};
// Indexed by difficulty; DrawReplayText takes the header value modulo 6, so any stored byte stays
// inside the table.
const char* const kTitleDifficultyNames[6] = {"Easy    ", "Normal  ", "Hard    ",
                                              "Lunatic ", "Extra   ", "Phantasm"};

namespace {

const char kTitleAnm[] = "data/title01.anm";
const char kTitlePicture[] = "data/title/title00.jpg";
const char kSelectPicture[] = "data/title/select00.jpg";
const char kTitleMusic[] = "bgm/qz09_01.mid";
// The BGM slot that the title music is loaded into and played from.
constexpr int kTitleMusicSlot = 8;
// Effect ids for confirm, cancel and cursor moves, played through Sound.
constexpr int kSoundConfirm = 10, kSoundCancel = 11, kSoundCursor = 12;
constexpr uint32_t kHelpColor = 0xFFF0E0, kHelpShadow = 0x300000;

// One help line per main menu row 0-7, printed into the help sprites by DrawHelpLines.
const char* const kMainHelp[8] = {
    "ゲームを開始します", "エキストラステージを開始します", "ステージを選択し、練習を開始します",
    "リプレイを鑑賞できます", "過去のスコアやスペルカードの取得歴を見られます", "音楽を聴けます",
    "各種設定できます", "いろいろと終了します"};
// One help line per option row 0-8.
const char* const kOptionHelp[9] = {
    "プレイヤーの初期数を変更します。（初期設定　３）",
    "画面の色数を変更します。３２ＢＩＴだと最も綺麗に表示されます。",
    "ＢＧＭの再生方法を変更します。（初期設定　ＷＡＶ）", "効果音を再生するか選択します",
    "ウィンドウかフルスクリーンか選択します", "弾が多い場面でわざと処理落ちさせます(スコア、リプレイ記録不可)",
    "全て初期設定にします", "パッド操作のボタン配置を変更します", "おいそれと終了します"};
// One help line per key setup row 0-11.
const char* const kKeyHelp[12] = {
    "ショット、決定ボタンを設定します", "ボム、キャンセルボタンを設定します", "低速移動ボタンを設定します",
    "メッセージスキップボタンを設定します", "ポーズボタンを設定します", "上移動ボタンを設定します",
    "下移動ボタンを設定します", "左移動ボタンを設定します", "右移動ボタンを設定します",
    "ショット押しっぱなしで低速移動になるようにします", "初期設定に戻します", "おおよそ終了します"};

// Key rows 0-8 and the button-map entries they edit.
const int kKeyRowEntry[9] = {PAD_BUTTON_SHOT, PAD_BUTTON_BOMB, PAD_BUTTON_FOCUS, PAD_BUTTON_SKIP, PAD_BUTTON_MENU,
                             PAD_BUTTON_UP,   PAD_BUTTON_DOWN, PAD_BUTTON_LEFT,  PAD_BUTTON_RIGHT};
// The working map that key setup row 10 restores; -1 entries show no digits, because
// ShowButtonNumber hides both digit sprites for negative values.
const int16_t kDefaultKeyMap[CONFIG_PAD_BUTTONS] = {0, 1, 2, 4, -1, -1, -1, -1, 3};

// Option value sprites: first sprite and number of values per row 0-5.
const int kOptionValueFirst[6] = {18, 23, 25, 28, 30, 32};
// Example: row 0 uses sprites 18-22 for its 5 values, and UpdateOption wraps a value modulo its
// row's count.
const int kOptionValueCount[6] = {5, 2, 3, 2, 2, 2};

// True only on the frame the masked bits change while set, so a held key counts once; held from
// the previous frame, the two masked values are equal and it gives false.
bool Pressed(uint16_t mask) { return (g_wInput & mask) != 0 && (g_wInput & mask) != (g_wInputPrev & mask); }
// Also true on every frame the key is held while g_wInputRepeat is set, which gives menu
// auto-repeat.
bool PressedOrRepeat(uint16_t mask) { return Pressed(mask) || ((g_wInput & mask) && g_wInputRepeat); }

// Plays the effect and flushes the queue at once, so the sound is not held back until a later
// flush.
void Sound(int id) {
  g_SoundPlayer.PlaySoundEffect(id);
  g_SoundPlayer.FlushSoundEffects();
}

// May be null; OnAdded, OnRemoved and OnDraw check it before use.
SprtCtrlInf* Sprites() { return g_pSprtCtrlInf; }

// Used after a BGM mode change so the music is loaded and started again under the new mode.
void StartTitleMusic() {
  g_Supervisor.LoadBgm(kTitleMusicSlot, kTitleMusic);
  g_Supervisor.PlayBgm(kTitleMusicSlot);
}

// A replay's difficulty-adjusted name of stage slot s.
const char* StageName(const ReplayHeader& h, int s) {
  // A Phantasm replay keeps its run in slot 6, which is labelled as Phantasm rather than Extra.
  if (s == 6 && h.difficulty == DIFFICULTY_PHANTASM) return "Phantasm";
  return kTitleStageNames[s];
}

// The fields of a header as the list shows them, bounded and printable.
void HeaderText(const char* field, size_t size, char* out, size_t capacity) {
  // Stops at the field's size, at its first NUL or at capacity − 1, whichever comes first, so the
  // end byte always fits; bytes outside printable ASCII become spaces. Example: a 12-byte name
  // with no NUL into 13 bytes gives 12 characters and the end.
  size_t n = 0;
  for (; n < size && n + 1 < capacity && field[n] != '\0'; ++n) {
    const unsigned char c = static_cast<unsigned char>(field[n]);
    out[n] = c >= 0x20 && c < 0x7f ? field[n] : ' ';
  }
  out[n] = '\0';
}

// The title cannot be shown without what it failed to make: the program
// ends, and unlike the player's quit its exit status reports the failure.
void QuitForFailure(CSupervisor& sv) {
  // The callers return CHAIN_REMOVE right after this, so the scene is torn down and the supervisor
  // moves on to quitting.
  sv.m_bRunFailed = 1;
  sv.m_nNextScene = SCENE_QUIT;
}

}  // namespace

// ---- Registration ------------------------------------------------------------

int titleSysInf::Register() {
  // Returns -1 when the object cannot be allocated.
  titleSysInf* t = new (std::nothrow) titleSysInf;
  if (t == nullptr) return -1;
  // Every field starts at zero; the help sprites are then constructed again in place so they hold
  // their constructor state rather than zero bytes.
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  for (SprtInf& s : t->m_aHelpSprites) new (&s) SprtInf();
  // 32 stands for no pad button held, the same value UpdateKeyConfig's scan gives when none of
  // buttons 0-31 is down.
  t->m_nLastPadButton = 32;
  g_GameManager.m_byPauseState = PAUSE_NONE;
  g_pTitle = t;
  // The update node owns the object: its onAdded runs OnAdded, and its onRemoved runs OnRemoved,
  // which also removes the draw node and deletes the object.
  t->m_pUpdateNode = CFrameChain::CreateHeapNode(&titleSysInf::OnUpdate);
  t->m_pUpdateNode->argument = t;
  t->m_pUpdateNode->onAdded = &titleSysInf::OnAddedCallback;
  t->m_pUpdateNode->onRemoved = &titleSysInf::OnRemoved;
  // On failure it returns before the draw node is made.
  if (g_FrameChain.AddToUpdateChain(t->m_pUpdateNode, 3) != 0) return -1;
  t->m_pDrawNode = CFrameChain::CreateHeapNode(&titleSysInf::OnDraw);
  t->m_pDrawNode->argument = t;
  g_FrameChain.AddToDrawChain(t->m_pDrawNode, 0);
  return 0;
}

// Adapts the chain's void* callback to the member OnAdded.
int32_t titleSysInf::OnAddedCallback(void* argument) { return static_cast<titleSysInf*>(argument)->OnAdded(); }

// Throws away the last run's data and gives the game manager a fresh value-initialized config and
// run record before the menus are shown.
int titleSysInf::OnAdded() {
  CGameManager& gm = g_GameManager;
  CSupervisor& sv = g_Supervisor;
  gm.FreeRunData();
  gm.m_pConfig = new (std::nothrow) ConfigInf{};
  gm.m_pRunRecord = new (std::nothrow) StgDataInf{};
  sv.m_fGameSpeed = 1.0f;
  m_nState = TITLE_MAIN;
  // The start row follows the scene left: after a game, row 1 when the difficulty was Extra or
  // above and row 0 otherwise; row 4 after records; row 5 after the music room.
  switch (sv.m_nPrevScene) {
    case SCENE_GAME:
    case SCENE_NEXT_STAGE:
    case SCENE_RESULT: m_nCursor = gm.m_nDifficulty >= DIFFICULTY_EXTRA ? 1 : 0; break;
    case SCENE_RECORDS: m_nCursor = 4; break;
    case SCENE_MUSIC_ROOM: m_nCursor = 5; break;
    default: m_nCursor = 0; break;
  }
  m_bBackToPractice = 0;
  // Coming back from practice puts the cursor on row 2 and sets m_bBackToPractice, which makes the
  // difficulty, character and shot states pass straight through to the practice stage choice.
  if (gm.IsPractice()) {
    m_nCursor = 2;
    m_bBackToPractice = 1;
  }
  gm.m_dwModeFlags &= ~GAME_MODE_PRACTICE;
  if (sv.m_nPrevScene != SCENE_BOOT) BlackOutBothBuffers();
  // -1 here reports a failed add when the sprite controller is missing or the title animation
  // cannot be loaded.
  if (Sprites() == nullptr || Sprites()->LoadAnm(TITLE_ANM_SLOT, kTitleAnm, TITLE_SCRIPT_BASE) != 0) return -1;
  // The score file is opened only to copy the clear records and practice scores into the game
  // manager, then freed.
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  CScoreFile::GetClearRecords(image, gm.m_aClearRecords);
  CScoreFile::GetPracticeScores(image, gm.m_aPracticeScores);
  CScoreFile::Free(image);
  // Coming from records the music is not loaded again.
  if (sv.m_nPrevScene != SCENE_RECORDS) sv.LoadBgm(kTitleMusicSlot, kTitleMusic);
  if (!gm.IsDemo()) CScreenEffect::Create(0, 70, 0xFFFFFF, 0, 0);
  // Help sprite i runs the help script and shows its base sprite + i, so it holds help line i.
  for (int i = 0; i < TITLE_HELP_SPRITES; ++i) {
    Sprites()->StartScript(&m_aHelpSprites[i], TITLE_HELP_SCRIPT);
    Sprites()->SetSprite(&m_aHelpSprites[i], m_aHelpSprites[i].m_nSprite + i);
  }
  m_pHighlightedHelp = &m_aHelpSprites[0];
  gm.m_dwModeFlags &= ~GAME_MODE_DEMO;
  gm.m_nDemoFrames = 0;
  return 0;
}

// Only acts while key setup has cleared the up and down entries; their saved values go back into
// the config and the flag is dropped, so a second call does nothing.
void titleSysInf::RestoreKeyMap() {
  if (!m_bKeyMapOpen) return;
  g_Supervisor.m_Config.padButton[PAD_BUTTON_UP] = m_aSavedUpDown[0];
  g_Supervisor.m_Config.padButton[PAD_BUTTON_DOWN] = m_aSavedUpDown[1];
  m_bKeyMapOpen = 0;
}

// Runs as the update node leaves the chain: the pad map is put back first, then animation slots
// 32-41 and surface 0 are released, the draw node is removed and the object deleted; nothing may
// use it after this.
int32_t titleSysInf::OnRemoved(void* argument) {
  titleSysInf* t = static_cast<titleSysInf*>(argument);
  t->RestoreKeyMap();
  g_Supervisor.Services().discardResources();
  if (Sprites() != nullptr) {
    for (int slot = 32; slot <= 41; ++slot) Sprites()->ReleaseAnm(slot);
    Sprites()->ReleaseSurface(0);
  }
  g_FrameChain.RemoveNode(t->m_pDrawNode);
  t->FreeBuffers();
  if (g_pTitle == t) g_pTitle = nullptr;
  delete t;
  return 0;
}

// Nulls each pointer and zeroes the count, so a second call is harmless and OnUpdate and OnDraw
// skip the sprites.
void titleSysInf::FreeBuffers() {
  delete m_pLoadedReplay;
  m_pLoadedReplay = nullptr;
  delete[] m_pSprites;
  m_pSprites = nullptr;
  m_nSpriteCount = 0;
}

// ---- Helpers ---------------------------------------------------------------------

bool titleSysInf::ConfirmPressed() const { return Pressed(INPUT_CONFIRM_MASK); }
bool titleSysInf::CancelPressed() const { return Pressed(INPUT_CANCEL_MASK); }

// Wraps within 0..n−1 and returns the step taken; with n = 8 and the cursor on 0, Up gives 7 and
// returns −1. Up is checked before Down, and n = 0 leaves the cursor alone.
int titleSysInf::MoveCursorUpDown(int n) {
  if (n == 0) return 0;
  if (PressedOrRepeat(INPUT_UP)) {
    Sound(kSoundCursor);
    if (--m_nCursor < 0) m_nCursor = n - 1;
    return -1;
  }
  if (PressedOrRepeat(INPUT_DOWN)) {
    Sound(kSoundCursor);
    if (++m_nCursor >= n) m_nCursor = 0;
    return 1;
  }
  return 0;
}

// The same wrap and return as MoveCursorUpDown, on Left and Right.
int titleSysInf::MoveCursorLeftRight(int n) {
  if (n == 0) return 0;
  if (PressedOrRepeat(INPUT_LEFT)) {
    Sound(kSoundCursor);
    if (--m_nCursor < 0) m_nCursor = n - 1;
    return -1;
  }
  if (PressedOrRepeat(INPUT_RIGHT)) {
    Sound(kSoundCursor);
    if (++m_nCursor >= n) m_nCursor = 0;
    return 1;
  }
  return 0;
}

// Shows a button number in a tens and a ones sprite whose digit looks lie two sprites apart:
// button 13 shows base + 2 and base + 6. Numbers above 99 show their last two digits, and negative
// ones hide both sprites.
void titleSysInf::ShowButtonNumber(int pairFirst, int button) {
  if (m_pSprites == nullptr) return;
  SprtInf* tens = &m_pSprites[pairFirst];
  SprtInf* ones = &m_pSprites[pairFirst + 1];
  if (button < 0) {
    tens->m_dwFlags &= ~SprtFlags::Enabled;
    ones->m_dwFlags &= ~SprtFlags::Enabled;
    return;
  }
  Sprites()->SetSprite(tens, tens->m_nBaseSprite + 2 * ((button / 10) % 10));
  Sprites()->SetSprite(ones, ones->m_nBaseSprite + 2 * (button % 10));
  tens->m_dwFlags |= SprtFlags::Enabled;
  ones->m_dwFlags |= SprtFlags::Enabled;
}

// Any entry already holding the new button takes the row's old button, so one button never sits in
// two entries. Example: shot 0 and bomb 1, and 1 pressed on the shot row: bomb becomes 0, then the
// caller sets shot to 1.
void titleSysInf::SwapKeyAssign(int newButton, int oldButton) {
  for (int16_t& b : m_aKeyMap)
    if (b == newButton) b = static_cast<int16_t>(oldButton);
}

// m_nPrevState lets the next state's entry code see where it came from, for example to skip
// reloading a picture; the counters restart so the new state begins at its entry sub-state.
void titleSysInf::SetState(int state) {
  m_nPrevState = m_nState;
  m_nState = state;
  m_nStateFrames = 0;
  m_nSubState = 0;
  m_nSubFrames = 0;
}

// The first pass prints an empty string into each line so no text from the previous menu stays
// behind; lines past TITLE_HELP_SPRITES are dropped.
void titleSysInf::DrawHelpLines(const char* const* lines, int count) {
  for (int i = 0; i < count && i < TITLE_HELP_SPRITES; ++i)
    Sprites()->PrintToSprtCentered(&m_aHelpSprites[i], kHelpColor, kHelpShadow, "%s", "");
  // The lines are drawn in Shift-JIS like every text of the sprites.
  char sjis[256];
  for (int i = 0; i < count && i < TITLE_HELP_SPRITES; ++i) {
    platform::Utf8ToCp932(lines[i], sjis, sizeof sjis);
    Sprites()->PrintToSprtCentered(&m_aHelpSprites[i], kHelpColor, kHelpShadow, "%s", sjis);
  }
}

// Rows outside the help sprites are ignored. Only the highlighted sprite's script is run in
// OnUpdate and only it is drawn in OnDraw.
void titleSysInf::HighlightHelp(int row) {
  if (row < 0 || row >= TITLE_HELP_SPRITES) return;
  m_pHighlightedHelp = &m_aHelpSprites[row];
  m_pHighlightedHelp->SetInterrupt(1);
}

// Rows first..first+count-1: the selected one its base look, the others base + 1.
void titleSysInf::ShowRows(int first, int count, int selected) {
  // Does nothing before the sprite array exists.
  if (m_pSprites == nullptr) return;
  for (int i = 0; i < count; ++i) {
    SprtInf* s = &m_pSprites[first + i];
    Sprites()->SetSprite(s, s->m_nBaseSprite + (i == selected ? 0 : 1));
  }
}

// ---- Per frame ---------------------------------------------------------------------

int32_t titleSysInf::OnUpdate(void* argument) {
  titleSysInf* t = static_cast<titleSysInf*>(argument);
  int result = CHAIN_CONTINUE;
  const int state = t->m_nState;
  switch (state) {
    case TITLE_MAIN: result = t->UpdateMain(); break;
    case TITLE_OPTION: result = t->UpdateOption(); break;
    case TITLE_KEY_CONFIG: result = t->UpdateKeyConfig(); break;
    case TITLE_DIFFICULTY:
    case TITLE_PRACTICE_DIFFICULTY:
    case TITLE_EXTRA_DIFFICULTY: result = t->UpdateDifficulty(); break;
    case TITLE_CHARACTER:
    case TITLE_PRACTICE_CHARACTER:
    case TITLE_EXTRA_CHARACTER: result = t->UpdateCharacter(); break;
    case TITLE_SHOT:
    case TITLE_PRACTICE_SHOT:
    case TITLE_EXTRA_SHOT: result = t->UpdateShot(); break;
    case TITLE_REPLAY: result = t->UpdateReplay(); break;
    default: break;
  }
  // A remove or restart result is passed up at once, without counting frames or running sprites.
  if (result == CHAIN_REMOVE || result == CHAIN_RESTART) return result;
  // The counters move only when the state did not change this frame, so a state entered by
  // SetState sees frame 0 on its first run.
  if (t->m_nState == state) {
    ++t->m_nStateFrames;
    ++t->m_nSubFrames;
  }
  if (t->m_pSprites != nullptr) Sprites()->RunSprts(t->m_pSprites, t->m_nSpriteCount);
  if (t->m_pHighlightedHelp != nullptr) Sprites()->RunScript(t->m_pHighlightedHelp);
  return result;
}

// ---- Main menu ---------------------------------------------------------------------

int titleSysInf::UpdateMain() {
  CGameManager& gm = g_GameManager;
  CSupervisor& sv = g_Supervisor;
  SprtCtrlInf* sp = Sprites();
  // Sub-state 0 is the entry: music, picture, sprite array, the return paths and the help lines.
  if (m_nSubState == 0) {
    if (m_nPrevState == TITLE_MAIN && sv.m_nPrevScene != SCENE_RECORDS) sv.PlayBgm(kTitleMusicSlot);
    const int p = m_nPrevState;
    // After states 0, 4, 7, 8 or 12 the title picture is loaded into surface 0 again; a failure
    // ends the program.
    if (p == 0 || p == 4 || p == 7 || p == 8 || p == 12) {
      if (sp->LoadSurface(0, kTitlePicture) != 0) {
        // Without its picture the title cannot be shown: the program ends.
        g_LogBuffer.Printf("error : タイトル画像が読み込めません\r\n");
        QuitForFailure(sv);
        return CHAIN_REMOVE;
      }
    }
    // The sprite array is made once and kept across all menu states until FreeBuffers.
    if (m_pSprites == nullptr) {
      m_pSprites = new (std::nothrow) SprtInf[TITLE_SPRITES];
      if (m_pSprites == nullptr) {
        QuitForFailure(sv);
        return CHAIN_REMOVE;
      }
      sp->SetSprtScripts(m_pSprites, TITLE_SCRIPT_BASE, TITLE_SPRITES);
      m_nSpriteCount = TITLE_SPRITES;
    }
    sp->InterruptSprts(m_pSprites, m_nSpriteCount, 2);
    ShowRows(1, 8, m_nCursor);
    // −1 matches no row, so the next input frame redraws the rows and the help highlight.
    m_nPrevCursor = -1;
    m_nSubState = 1;
    // A replay that just ended returns straight to the replay list, and the replay flag is
    // cleared.
    if (gm.IsReplay()) {
      SetState(TITLE_REPLAY);
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 13);
      m_pHighlightedHelp->SetInterrupt(2);
      gm.SetReplay(0);
      return CHAIN_CONTINUE;
    }
    if (m_bBackToPractice) {
      SetState(TITLE_PRACTICE_DIFFICULTY);
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 5);
      m_pHighlightedHelp->SetInterrupt(2);
      return CHAIN_CONTINUE;
    }
    DrawHelpLines(kMainHelp, 8);
  }
  if (m_nSubState == 1) {
    const int move = MoveCursorUpDown(8);
    if (move != 0) {
      // Row 2 is always passed over and row 1 is passed over when no extra stage is unlocked,
      // stepping on in the move's direction at most 8 times. Example: with extra locked, Up from
      // row 3 goes 2, 1, then 0.
      for (int guard = 0; guard < 8; ++guard) {
        const bool skip = m_nCursor == 2 || (m_nCursor == 1 && !gm.IsExtraUnlockedAny());
        if (!skip) break;
        m_nCursor = (m_nCursor + move + 8) % 8;
      }
    }
    if (m_nCursor != m_nPrevCursor) {
      ShowRows(1, 8, m_nCursor);
      HighlightHelp(m_nCursor);
      m_nPrevCursor = m_nCursor;
    }
    // Confirm and cancel are ignored for the first 10 frames of the state.
    if (m_nStateFrames < 10) return CHAIN_CONTINUE;
    if (ConfirmPressed()) {
      Sound(kSoundConfirm);
      switch (m_nCursor) {
        case 0:
          gm.m_dwModeFlags &= ~GAME_MODE_PRACTICE;
          // Starts on the configured difficulty, or on row 2 when the stored value is Extra or
          // above.
          m_nCursor = sv.m_Config.difficulty >= DIFFICULTY_EXTRA ? 2 : sv.m_Config.difficulty;
          SetState(TITLE_DIFFICULTY);
          sp->InterruptSprts(m_pSprites, m_nSpriteCount, 5);
          m_pHighlightedHelp->SetInterrupt(2);
          return CHAIN_CONTINUE;
        case 3:
          gm.m_dwModeFlags &= ~GAME_MODE_PRACTICE;
          SetState(TITLE_REPLAY);
          sp->InterruptSprts(m_pSprites, m_nSpriteCount, 13);
          m_pHighlightedHelp->SetInterrupt(2);
          return CHAIN_CONTINUE;
        case 4:
        case 5:
          sv.m_nNextScene = m_nCursor == 4 ? SCENE_RECORDS : SCENE_MUSIC_ROOM;
          m_pHighlightedHelp->SetInterrupt(2);
          return CHAIN_REMOVE;
        case 6:
          // Sub-state 3 waits 30 frames before opening the options with a copy of the config,
          // which decides on leaving whether the program must restart.
          m_nSubState = 3;
          m_nCursor = 0;
          m_nSubFrames = 0;
          m_nStateFrames = 0;
          break;
        case 7:
          // Sub-state 2 quits after 60 frames; in MIDI mode the player first plays its initial
          // slot.
          m_nSubState = 2;
          m_nSubFrames = 0;
          sp->InterruptSprts(m_pSprites, m_nSpriteCount, 1);
          if (sv.m_Config.bgmMode == BGM_MODE_MIDI && sv.m_pMidiPlayer != nullptr)
            sv.m_pMidiPlayer->PlaySlot(MIDI_SLOT_INIT);
          break;
        default: break;  // extra and practice: nothing in this build
      }
    } else if (CancelPressed()) {
      // Cancel moves to the quit row without choosing it.
      m_nCursor = 7;
      ShowRows(1, 8, m_nCursor);
      Sound(kSoundCancel);
    }
    return CHAIN_CONTINUE;
  }
  if (m_nSubState == 3) {
    if (m_nSubFrames >= 30) {
      m_nCursor = 0;
      m_ConfigCopy = sv.m_Config;
      SetState(TITLE_OPTION);
    }
    return CHAIN_CONTINUE;
  }
  if (m_nSubState == 2 && m_nSubFrames >= 60) {
    // The tear-down frees the sprite array, once.
    sv.m_nNextScene = SCENE_QUIT;
    return CHAIN_REMOVE;
  }
  return CHAIN_CONTINUE;
}

// ---- Options -----------------------------------------------------------------------

int titleSysInf::UpdateOption() {
  CSupervisor& sv = g_Supervisor;
  ConfigInf& cfg = sv.m_Config;
  SprtCtrlInf* sp = Sprites();
  if (m_nSubState == 0) {
    // Interrupt 3 is sent only on the state's very first frame, not when sub-state 0 runs again.
    if (m_nStateFrames == 0) sp->InterruptSprts(m_pSprites, m_nSpriteCount, 3);
    ShowRows(9, 9, m_nCursor);
    m_nSubState = 1;
    m_nPrevCursor = -1;
    DrawHelpLines(kOptionHelp, 9);
  }
  // Each frame, rows 0-5 show the config's current value in its base look and the other values in
  // the next one.
  for (int row = 0; row < 6; ++row) {
    const int value = *TitleOptionValue(cfg, row);
    ShowRows(kOptionValueFirst[row], kOptionValueCount[row], value);
  }
  if (m_nStateFrames < 4) return CHAIN_CONTINUE;
  MoveCursorUpDown(9);
  if (m_nCursor != m_nPrevCursor) {
    ShowRows(9, 9, m_nCursor);
    HighlightHelp(m_nCursor);
    m_nPrevCursor = m_nCursor;
  }
  if (m_nCursor < 6) {
    // Left and Right step the row's value, wrapping modulo its count: lives at 4 with Right gives
    // 0 (count 5).
    int delta = PressedOrRepeat(INPUT_LEFT) ? -1 : PressedOrRepeat(INPUT_RIGHT) ? 1 : 0;
    if (delta != 0) {
      uint8_t* v = TitleOptionValue(cfg, m_nCursor);
      const int n = kOptionValueCount[m_nCursor];
      const int old = *v;
      *v = static_cast<uint8_t>((old + delta + n) % n);
      if (m_nCursor == 2) {
        // The music follows the new mode: stopped in the old, started in the new.
        const uint8_t now = *v;
        // The old mode is put back for the stop so the music ends in the mode it was playing in,
        // then the new mode is set and the music started.
        cfg.bgmMode = static_cast<uint8_t>(old);
        sv.StopBgm();
        if (old == BGM_MODE_MIDI && sv.m_pMidiPlayer != nullptr) sv.m_pMidiPlayer->PlaySlot(MIDI_SLOT_INIT);
        cfg.bgmMode = now;
        StartTitleMusic();
      }
      Sound(kSoundCursor);
    }
  }
  if (ConfirmPressed()) {
    switch (m_nCursor) {
      // Row 6 resets slow mode, lives, bombs and sound effects, and switches the music to WAV,
      // restarting it, when another mode was set; colour depth, window mode and the pad map stay.
      case 6: {
        const uint8_t oldMode = cfg.bgmMode;
        cfg.slowMode = 0;
        cfg.lives = 2;
        cfg.bombs = 3;
        cfg.seEnabled = 1;
        if (oldMode != BGM_MODE_WAVE) {
          sv.StopBgm();
          if (oldMode == BGM_MODE_MIDI && sv.m_pMidiPlayer != nullptr) sv.m_pMidiPlayer->PlaySlot(MIDI_SLOT_INIT);
          cfg.bgmMode = BGM_MODE_WAVE;
          StartTitleMusic();
        }
        Sound(kSoundConfirm);
        break;
      }
      case 7:
        Sound(kSoundConfirm);
        m_nCursor = 0;
        SetState(TITLE_KEY_CONFIG);
        break;
      case 8: {
        Sound(kSoundCancel);
        m_nCursor = 6;
        SetState(TITLE_MAIN);
        // A changed colour depth or window mode, measured against the copy taken on entering the
        // options, returns CHAIN_RESTART, which OnUpdate passes straight up.
        if (cfg.colorDepth != m_ConfigCopy.colorDepth || cfg.windowed != m_ConfigCopy.windowed) return CHAIN_RESTART;
        break;
      }
      default: break;
    }
  } else if (CancelPressed()) {
    m_nCursor = 8;
    Sound(kSoundCancel);
  }
  return CHAIN_CONTINUE;
}

// ---- Pad key configuration -------------------------------------------------------

int titleSysInf::UpdateKeyConfig() {
  ConfigInf& cfg = g_Supervisor.m_Config;
  SprtCtrlInf* sp = Sprites();
  if (m_nSubState == 0) {
    // On the first frame the working copy of the map is taken; the up and down entries are saved
    // only when not saved already, so a second entry cannot save the cleared −1 values over them.
    if (m_nStateFrames == 0) {
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 4);
      std::memcpy(m_aKeyMap, cfg.padButton, sizeof m_aKeyMap);
      if (!m_bKeyMapOpen) {
        m_aSavedUpDown[0] = cfg.padButton[PAD_BUTTON_UP];
        m_aSavedUpDown[1] = cfg.padButton[PAD_BUTTON_DOWN];
        m_bKeyMapOpen = 1;
      }
      cfg.padButton[PAD_BUTTON_UP] = -1;
      cfg.padButton[PAD_BUTTON_DOWN] = -1;
    }
    m_nSubState = 1;
    m_nPrevCursor = -1;
    DrawHelpLines(kKeyHelp, 12);
  }
  MoveCursorUpDown(12);
  if (m_nCursor != m_nPrevCursor) {
    ShowRows(35, 12, m_nCursor);
    HighlightHelp(m_nCursor);
    m_nPrevCursor = m_nCursor;
  }
  // Rows 0-8 show the working map's buttons in the digit pairs starting at sprite 47.
  for (int row = 0; row < 9; ++row) ShowButtonNumber(47 + 2 * row, m_aKeyMap[kKeyRowEntry[row]]);
  ShowRows(65, 2, cfg.autoFocus ? 1 : 0);

  // The first raw button with its high bit set is taken, and 32 means none or no pad data.
  const uint8_t* raw = ReadRawPadButtons();
  int button = 32;
  for (int i = 0; raw != nullptr && i < 32; ++i)
    if (raw[i] & 0x80) {
      button = i;
      break;
    }
  // Only a change of the held button assigns it, so holding one button assigns once; rows 9-11
  // take no button.
  if (button != m_nLastPadButton && button < 32 && m_nCursor < 9) {
    const int entry = kKeyRowEntry[m_nCursor];
    SwapKeyAssign(button, m_aKeyMap[entry]);
    m_aKeyMap[entry] = static_cast<int16_t>(button);
    Sound(kSoundConfirm);
  }
  m_nLastPadButton = button;
  // Row 9 toggles auto focus in the live config, not in the working copy.
  if (m_nCursor == 9 && (Pressed(INPUT_LEFT) || Pressed(INPUT_RIGHT))) cfg.autoFocus = cfg.autoFocus ? 0 : 1;
  if (ConfirmPressed()) {
    if (m_nCursor == 10) {
      Sound(kSoundConfirm);
      std::memcpy(m_aKeyMap, kDefaultKeyMap, sizeof m_aKeyMap);
      cfg.autoFocus = 1;
    } else if (m_nCursor == 11) {
      Sound(kSoundConfirm);
      // Committing copies the whole working map, up and down included from the copy taken before
      // they were cleared, so RestoreKeyMap has nothing left to do.
      std::memcpy(cfg.padButton, m_aKeyMap, sizeof m_aKeyMap);
      m_bKeyMapOpen = 0;
      m_nCursor = 7;
      SetState(TITLE_OPTION);
    }
  }
  return CHAIN_CONTINUE;
}

// ---- Difficulty, character, shot type -------------------------------------------

namespace {
// Each flow's states lie in a block of four starting at TITLE_DIFFICULTY, so the quotient gives
// the flow: a state 5 above TITLE_DIFFICULTY is flow 1, practice.
int Flow(int state) { return (state - TITLE_DIFFICULTY) / 4; }  // 0 normal, 1 practice, 2 extra
// Normal levels use sprites 67-70 (Normal, 1, gives 68); Extra and Phantasm use 162 and 163.
int DifficultySprite(int difficulty) {
  return difficulty >= DIFFICULTY_EXTRA ? 162 + difficulty - DIFFICULTY_EXTRA : 67 + difficulty;
}
// On Extra or Phantasm a character is open when either of its two shot types, 2c or 2c + 1, is
// unlocked; other difficulties allow every character.
bool CharacterAllowed(int difficulty, int c) {
  const CGameManager& gm = g_GameManager;
  if (difficulty == DIFFICULTY_EXTRA) return gm.IsExtraUnlocked(2 * c) || gm.IsExtraUnlocked(2 * c + 1);
  if (difficulty == DIFFICULTY_PHANTASM) return gm.IsPhantasmUnlocked(2 * c) || gm.IsPhantasmUnlocked(2 * c + 1);
  return true;
}
// The per-shot-type form of CharacterAllowed.
bool ShotAllowed(int difficulty, int shotType) {
  const CGameManager& gm = g_GameManager;
  if (difficulty == DIFFICULTY_EXTRA) return gm.IsExtraUnlocked(shotType);
  if (difficulty == DIFFICULTY_PHANTASM) return gm.IsPhantasmUnlocked(shotType);
  return true;
}
}  // namespace

int titleSysInf::UpdateDifficulty() {
  CSupervisor& sv = g_Supervisor;
  CGameManager& gm = g_GameManager;
  SprtCtrlInf* sp = Sprites();
  const int flow = Flow(m_nState);
  const bool phantasm = gm.IsPhantasmUnlockedAny() != 0;
  // Normal and practice list four rows from sprite 67; the extra flow lists Extra, plus Phantasm
  // when unlocked, from sprite 162.
  const int rows = flow == 2 ? (phantasm ? 2 : 1) : 4;
  const int first = flow == 2 ? 162 : 67;
  if (m_nSubState == 0) {
    if (m_nSubFrames == 0) {
      const int p = m_nPrevState;
      const bool fromCharacter = p == TITLE_CHARACTER || p == TITLE_PRACTICE_CHARACTER || p == TITLE_EXTRA_CHARACTER;
      // Coming back from a character state the select picture is already in surface 0 and is not
      // reloaded.
      if (!fromCharacter && sp->LoadSurface(0, kSelectPicture) != 0) {
        g_LogBuffer.Printf("error : タイトル画像が読み込めません\r\n");
        QuitForFailure(sv);
        return CHAIN_REMOVE;
      }
      // The cursor comes from the configured difficulty. In the normal flows a value above 3
      // becomes row 2. In the extra flow 4 is taken off: a stored 5 gives row 1, locked Phantasm
      // forces row 0, and a stored 1 clamps to 0.
      m_nCursor = sv.m_Config.difficulty;
      if (flow != 2) {
        sp->InterruptSprts(m_pSprites, m_nSpriteCount, 7);
        if (m_nCursor > 3) m_nCursor = 2;
      } else {
        if (phantasm) {
          sp->InterruptSprts(m_pSprites, m_nSpriteCount, 22);
        } else {
          sp->InterruptSprts(m_pSprites, m_nSpriteCount, 12);
          m_nCursor = 4;
        }
        m_nCursor = std::max(0, m_nCursor - 4);
      }
      ShowRows(first, rows, m_nCursor);
      // Returning to practice skips straight to the practice character choice once the rows are
      // shown.
      if (m_bBackToPractice) {
        m_nCursor = 0;
        SetState(TITLE_PRACTICE_CHARACTER);
        return CHAIN_CONTINUE;
      }
    }
    if (m_nSubFrames >= 30) m_nSubState = 1;
    return CHAIN_CONTINUE;
  }
  if (m_nSubState == 1) {
    if (MoveCursorUpDown(rows) != 0) ShowRows(first, rows, m_nCursor);
    // In the extra flow row 0 is difficulty 4 and row 1 is 5.
    const int chosen = m_nCursor + (flow == 2 ? 4 : 0);
    if (ConfirmPressed()) {
      sv.m_Config.difficulty = static_cast<uint8_t>(chosen);
      Sound(kSoundConfirm);
      m_nCursor = 0;
      SetState(flow == 2 ? TITLE_EXTRA_CHARACTER : flow == 1 ? TITLE_PRACTICE_CHARACTER : TITLE_CHARACTER);
    } else if (CancelPressed()) {
      // Cancel also keeps the highlighted difficulty, then sub-state 3 waits 30 frames and returns
      // to the main menu on the practice row or the start row.
      sv.m_Config.difficulty = static_cast<uint8_t>(chosen);
      Sound(kSoundCancel);
      m_nSubState = 3;
      m_nSubFrames = 0;
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 6);
    }
    return CHAIN_CONTINUE;
  }
  if (m_nSubState == 3 && m_nSubFrames >= 30) {
    const bool practice = flow == 1;
    SetState(TITLE_MAIN);
    m_nCursor = practice ? 2 : 0;
    gm.m_dwModeFlags &= ~GAME_MODE_PRACTICE;
  }
  return CHAIN_CONTINUE;
}

int titleSysInf::UpdateCharacter() {
  CSupervisor& sv = g_Supervisor;
  CGameManager& gm = g_GameManager;
  SprtCtrlInf* sp = Sprites();
  const int flow = Flow(m_nState);
  const int difficulty = sv.m_Config.difficulty;
  auto skip = [&]() {
    // Steps right at most three times until an allowed character is found, so a full loop ends
    // back on the start cursor.
    for (int guard = 0; guard < 3 && !CharacterAllowed(difficulty, m_nCursor); ++guard) m_nCursor = (m_nCursor + 1) % 3;
  };
  // Every character's sprites get 9 (selected) or 8; on entry only the
  // selected character is shown, after a move all of them.
  auto showCharacters = [&](bool all) {
    for (int c = 0; c < 3; ++c) {
      // Character c's five sprites; the second and third, 72 + 3c and 73 + 3c, are its shot
      // variants in UpdateShot.
      const int ids[5] = {71 + 3 * c, 72 + 3 * c, 73 + 3 * c, 80 + c, 83 + c};
      for (int id : ids) {
        if (all || c == m_nCursor)
          m_pSprites[id].m_dwFlags |= SprtFlags::Enabled;
        else
          m_pSprites[id].m_dwFlags &= ~SprtFlags::Enabled;
        m_pSprites[id].SetInterrupt(c == m_nCursor ? 9 : 8);
      }
    }
  };
  if (m_nSubState == 0) {
    if (m_nSubFrames == 0) {
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 8);
      int dsprite = DifficultySprite(difficulty);
      // Phantasm without any unlock lights sprite 162 instead of 163.
      if (difficulty == DIFFICULTY_PHANTASM && !gm.IsPhantasmUnlockedAny()) dsprite = 162;
      m_pSprites[dsprite].SetInterrupt(9);
      m_nCursor = gm.m_byCharacter % 3;
      skip();
      showCharacters(false);
      if (m_bBackToPractice) {
        SetState(TITLE_PRACTICE_SHOT);
        return CHAIN_CONTINUE;
      }
    }
    if (m_nSubFrames >= 30) m_nSubState = 1;
    return CHAIN_CONTINUE;
  }
  // After a move in either direction, skip steps only rightwards past locked characters.
  if (MoveCursorLeftRight(3) != 0) {
    skip();
    showCharacters(true);
  }
  if (ConfirmPressed()) {
    gm.m_byCharacter = static_cast<uint8_t>(m_nCursor);
    Sound(kSoundConfirm);
    m_nCursor = 0;
    SetState(flow == 2 ? TITLE_EXTRA_SHOT : flow == 1 ? TITLE_PRACTICE_SHOT : TITLE_SHOT);
  } else if (CancelPressed()) {
    Sound(kSoundCancel);
    // Cancel also keeps the highlighted character for when the state is entered again.
    gm.m_byCharacter = static_cast<uint8_t>(m_nCursor);
    SetState(flow == 2 ? TITLE_EXTRA_DIFFICULTY : flow == 1 ? TITLE_PRACTICE_DIFFICULTY : TITLE_DIFFICULTY);
  }
  return CHAIN_CONTINUE;
}

int titleSysInf::UpdateShot() {
  CSupervisor& sv = g_Supervisor;
  CGameManager& gm = g_GameManager;
  SprtCtrlInf* sp = Sprites();
  const int flow = Flow(m_nState);
  const int difficulty = sv.m_Config.difficulty;
  const int c = gm.m_byCharacter % 3;
  auto skip = [&]() {
    // Toggles the variant at most twice, so with neither unlocked it ends where it began.
    for (int guard = 0; guard < 2 && !ShotAllowed(difficulty, 2 * c + m_nCursor); ++guard) m_nCursor = (m_nCursor + 1) % 2;
  };
  auto showShots = [&]() {
    for (int v = 0; v < 2; ++v) {
      SprtInf* s = &m_pSprites[72 + 3 * c + v];
      s->m_dwFlags |= SprtFlags::Enabled;
      sp->SetSprite(s, s->m_nBaseSprite + (v == m_nCursor ? 0 : 1));
    }
  };
  if (m_nSubState == 0) {
    if (m_nSubFrames == 0) {
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 10);
      m_pSprites[DifficultySprite(difficulty)].SetInterrupt(9);
      m_nCursor = gm.m_byShotVariant % 2;
      skip();
      showShots();
      // The last step of the return to practice: the practice stage choice opens on the current
      // stage, and the flag is cleared.
      if (m_bBackToPractice) {
        SetState(TITLE_PRACTICE_STAGE);
        m_bBackToPractice = 0;
        m_nCursor = gm.m_nStage - 1;
        return CHAIN_CONTINUE;
      }
    }
    if (m_nSubFrames >= 30) m_nSubState = 1;
    return CHAIN_CONTINUE;
  }
  if (MoveCursorUpDown(2) != 0) {
    const int dir = m_nCursor;
    (void)dir;
    skip();
    showShots();
  }
  if (ConfirmPressed()) {
    gm.m_byShotVariant = static_cast<uint8_t>(m_nCursor);
    Sound(kSoundConfirm);
    if (flow == 1) {
      SetState(TITLE_PRACTICE_STAGE);
      return CHAIN_REPEAT;
    }
    // Shot type is 2 × character + variant: character 2, variant 1 gives 5. The stage is
    // difficulty + 2 above Lunatic (Extra 4 gives 6, Phantasm 5 gives 7) and 0 otherwise.
    gm.m_byShotType = static_cast<uint8_t>(2 * c + m_nCursor);
    gm.m_nDifficulty = sv.m_Config.difficulty;
    gm.m_nStage = gm.m_nDifficulty > DIFFICULTY_LUNATIC ? gm.m_nDifficulty + 2 : 0;
    sv.m_nNextScene = SCENE_GAME;
    gm.SetReplay(0);
    sv.StopBgm();
    return CHAIN_REMOVE;
  }
  if (CancelPressed()) {
    Sound(kSoundCancel);
    gm.m_byShotVariant = static_cast<uint8_t>(m_nCursor);
    SetState(flow == 2 ? TITLE_EXTRA_CHARACTER : flow == 1 ? TITLE_PRACTICE_CHARACTER : TITLE_CHARACTER);
    // Backing out re-enables both shot sprites of all three characters for the character screen.
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < 2; ++v) m_pSprites[72 + 3 * k + v].m_dwFlags |= SprtFlags::Enabled;
    return CHAIN_REPEAT;
  }
  return CHAIN_CONTINUE;
}

// ---- Replay menu -------------------------------------------------------------------

void titleSysInf::ScanReplays() {
  // The list is built again from nothing each time the replay menu is entered.
  m_nReplayCount = 0;
  auto add = [&](const char* path, const char* label, const ReplayData* d) {
    if (m_nReplayCount >= TITLE_REPLAYS) return;
    std::snprintf(m_aszReplayPaths[m_nReplayCount], sizeof m_aszReplayPaths[0], "%s", path);
    std::snprintf(m_aszReplayLabels[m_nReplayCount], sizeof m_aszReplayLabels[0], "%s", label);
    m_aReplayHeaders[m_nReplayCount] = d->header;
    ++m_nReplayCount;
  };
  char path[512];
  for (int slot = 1; slot <= 15; ++slot) {
    // Slots 1-15 map to qz9_01.rpy ... qz9_15.rpy, labelled "No.01" and so on; a slot that does
    // not load is left out.
    std::snprintf(path, sizeof path, "./replay/qz9_%.2d.rpy", slot);
    ReplayData* d = CReplayManager::LoadData(path, 1);
    if (d == nullptr) continue;
    char label[8];
    std::snprintf(label, sizeof label, "No.%.2d", slot);
    add(path, label, d);
    // Only the header copy is kept; the loaded data is deleted at once.
    delete d;
  }
  mkdir("./replay", 0777);
  // The user-named files: at most TITLE_USER_REPLAY_STEPS search steps, in
  // name order, each examining one file. A file that cannot be loaded or is
  // not a replay is passed over for the next: one that never loads (a
  // folder, a FIFO, a file too large) cannot take every step and hide the
  // files after it. Only the first names are kept while the folder is read,
  // however many it holds. The current directory stays.
  constexpr size_t kNameBytes = 15;  // "qz9_ud????.rpy" and its end
  char names[TITLE_USER_REPLAY_STEPS][kNameBytes];
  int found = 0;
  if (DIR* dir = opendir("./replay")) {
    while (dirent* e = readdir(dir)) {
      const char* n = e->d_name;
      // Keeps names that are 14 characters long, begin with "qz9_ud" and end in ".rpy" at offset
      // 10; the four characters between are not checked.
      if (std::strlen(n) != kNameBytes - 1 || std::strncmp(n, "qz9_ud", 6) != 0 || std::strcmp(n + 10, ".rpy") != 0)
        continue;
      // Into its place among the first names found so far.
      int at = found;
      while (at > 0 && std::strcmp(n, names[at - 1]) < 0) --at;
      // A name that sorts after all kept ones when the array is full is dropped.
      if (at >= TITLE_USER_REPLAY_STEPS) continue;
      if (found < TITLE_USER_REPLAY_STEPS) ++found;
      // Example with room for three holding a, c, d: b gives at = 1 and moved = 1, so c moves over
      // d, which drops, and b takes slot 1.
      const int moved = found - 1 - at;  // the last one drops out when full
      if (moved > 0) std::memmove(names[at + 1], names[at], static_cast<size_t>(moved) * kNameBytes);
      // All 15 bytes are copied, the 14-character name and its end byte.
      std::memcpy(names[at], n, kNameBytes);
    }
    closedir(dir);
  }
  // Loads the kept names in order; one that fails takes its step without adding an entry, and the
  // list stops at TITLE_REPLAYS.
  for (int step = 0; step < found && m_nReplayCount < TITLE_REPLAYS; ++step) {
    std::snprintf(path, sizeof path, "./replay/%.14s", names[step]);
    ReplayData* d = CReplayManager::LoadData(path, 1);
    if (d == nullptr) continue;
    add(path, "User ", d);
    delete d;
  }
}

int titleSysInf::UpdateReplay() {
  CSupervisor& sv = g_Supervisor;
  CGameManager& gm = g_GameManager;
  SprtCtrlInf* sp = Sprites();
  if (m_nSubState == 0) {
    if (m_nSubFrames == 0) {
      // Coming from the replay state itself the select picture is not reloaded.
      if (m_nPrevState != TITLE_REPLAY && sp->LoadSurface(0, kSelectPicture) != 0) {
        g_LogBuffer.Printf("error : タイトル画像が読み込めません\r\n");
        QuitForFailure(sv);
        return CHAIN_REMOVE;
      }
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 14);
      m_nCursor = 0;
      ScanReplays();
    }
    if (m_nSubFrames >= 30) {
      m_nSubState = 1;
      m_nSubFrames = 0;
    }
    return CHAIN_CONTINUE;
  }
  if (m_nSubState == 1) {
    MoveCursorUpDown(m_nReplayCount);
    // With more than a page of entries, Left and Right jump a page and wrap around the count: from
    // cursor c, Left gives c − TITLE_REPLAY_PAGE, plus the count when that goes below 0.
    if (m_nReplayCount > TITLE_REPLAY_PAGE) {
      if (PressedOrRepeat(INPUT_LEFT)) {
        m_nCursor -= TITLE_REPLAY_PAGE;
        if (m_nCursor < 0) m_nCursor += m_nReplayCount;
        Sound(kSoundCursor);
      } else if (PressedOrRepeat(INPUT_RIGHT)) {
        m_nCursor += TITLE_REPLAY_PAGE;
        if (m_nCursor >= m_nReplayCount) m_nCursor -= m_nReplayCount;
        Sound(kSoundCursor);
      }
    }
    // DrawReplayText picks the page to draw from this index.
    m_nSelectedReplay = m_nCursor;
    if (m_nSubFrames < 10) return CHAIN_CONTINUE;
    if (ConfirmPressed() && m_nReplayCount > 0) {
      Sound(kSoundConfirm);
      // Validated again before anything changes: a file that no longer
      // holds a replay, or one without a stage, keeps the list as it is.
      ReplayData* d = CReplayManager::LoadData(m_aszReplayPaths[m_nCursor], 1);
      // The first stage slot that has data becomes the stage cursor; a replay with none is
      // refused.
      int firstStage = -1;
      for (int s = 0; d != nullptr && s < 7; ++s)
        if (d->header.stageOffset[s] != 0) {
          firstStage = s;
          break;
        }
      if (d != nullptr && firstStage < 0) g_LogBuffer.Printf("リプレイデータが異常\r\n");
      if (d == nullptr || firstStage < 0) {
        delete d;
        return CHAIN_CONTINUE;
      }
      delete m_pLoadedReplay;
      m_pLoadedReplay = d;
      // The list's header is refreshed from the file just read.
      m_aReplayHeaders[m_nCursor] = d->header;
      m_nSubState = 2;
      m_nSubFrames = 0;
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 15);
      m_pSprites[135 + m_nCursor % TITLE_REPLAY_PAGE].SetInterrupt(17);
      m_nCursor = firstStage;
    } else if (CancelPressed()) {
      Sound(kSoundCancel);
      m_nSubState = 4;
      m_nSubFrames = 0;
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 16);
    }
    return CHAIN_CONTINUE;
  }
  if (m_nSubState == 2) {
    const ReplayHeader& h = m_pLoadedReplay->header;
    const int move = MoveCursorUpDown(7);
    if (move != 0)
      for (int guard = 0; guard < 7 && h.stageOffset[m_nCursor] == 0; ++guard) m_nCursor = (m_nCursor + move + 7) % 7;
    // Only stage slots 0-2 that hold data can be confirmed.
    if (ConfirmPressed() && m_nCursor <= 2 && h.stageOffset[m_nCursor] != 0) {
      Sound(kSoundConfirm);
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 19);
      m_pSprites[135 + m_nSelectedReplay % TITLE_REPLAY_PAGE].SetInterrupt(17);
      m_nChosenStage = m_nCursor;
      m_nCursor = 0;
      m_nSubState = 3;
      // Three choices in sprites 158-160: interrupt 20 marks the selected one and 21 the others.
      for (int i = 0; i < 3; ++i) m_pSprites[158 + i].SetInterrupt(i == 0 ? 20 : 21);
    } else if (CancelPressed()) {
      Sound(kSoundCancel);
      delete m_pLoadedReplay;
      m_pLoadedReplay = nullptr;
      m_nSubState = 1;
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 14);
      m_nCursor = m_nSelectedReplay;
    }
    return CHAIN_CONTINUE;
  }
  if (m_nSubState == 3) {
    if (MoveCursorUpDown(3) != 0)
      for (int i = 0; i < 3; ++i) m_pSprites[158 + i].SetInterrupt(i == m_nCursor ? 20 : 21);
    if (ConfirmPressed()) {
      Sound(kSoundConfirm);
      const ReplayHeader& h = m_pLoadedReplay->header;
      gm.SetReplay(1);
      std::snprintf(gm.m_szReplayPath, sizeof gm.m_szReplayPath, "%s", m_aszReplayPaths[m_nSelectedReplay]);
      gm.m_nDifficulty = h.difficulty;
      // Character and variant come back out of the shot type: 3 gives character 1, variant 1.
      gm.m_byCharacter = static_cast<uint8_t>(h.shotType / 2);
      gm.m_byShotVariant = static_cast<uint8_t>(h.shotType % 2);
      gm.m_byShotType = h.shotType;
      gm.m_nStage = h.difficulty == DIFFICULTY_PHANTASM ? 7 : m_nChosenStage;
      // The validated file goes to the playback, which does not read it again.
      CReplayManager::HandOverPlayback(m_pLoadedReplay, gm.m_szReplayPath);
      // Ownership has passed to the playback, so the pointer is dropped here and FreeBuffers will
      // not delete it.
      m_pLoadedReplay = nullptr;
      sv.m_nNextScene = SCENE_GAME;
      // The three-way choice of sub-state 3 becomes the replay mode.
      gm.m_byReplayMode = static_cast<uint8_t>(m_nCursor);
      sv.StopBgm();
      return CHAIN_REMOVE;
    }
    if (CancelPressed()) {
      Sound(kSoundCancel);
      m_nSubState = 2;
      sp->InterruptSprts(m_pSprites, m_nSpriteCount, 15);
      m_pSprites[135 + m_nSelectedReplay % TITLE_REPLAY_PAGE].SetInterrupt(17);
      m_nCursor = m_nChosenStage;
    }
    return CHAIN_CONTINUE;
  }
  // Sub-state 4 waits out 30 frames, then returns to the main menu on the replay row 3.
  if (m_nSubState == 4 && m_nSubFrames >= 30) {
    SetState(TITLE_MAIN);
    m_nCursor = 3;
  }
  return CHAIN_CONTINUE;
}

void titleSysInf::DrawReplayText() {
  CTextOverlay& o = g_TextOverlay;
  // Text sits at the positions of the list's sprites.
  auto at = [&](int sprite, float* x, float* y) {
    *x = m_pSprites[sprite].m_vPos.x;
    *y = m_pSprites[sprite].m_vPos.y;
  };
  float x, y;
  at(134, &x, &y);
  o.AddText(x, y, 0.0f, "No.   Name       Date  Player   Rank");
  // The page begins at the selected index rounded down to a multiple of TITLE_REPLAY_PAGE, and its
  // rows use sprites 135 onward.
  const int first = m_nSelectedReplay - m_nSelectedReplay % TITLE_REPLAY_PAGE;
  for (int i = first; i < first + TITLE_REPLAY_PAGE && i < m_nReplayCount; ++i) {
    const ReplayHeader& h = m_aReplayHeaders[i];
    // The name keeps 12 characters and the date 6, plus their end bytes.
    char name[13], date[7];
    HeaderText(h.name, sizeof h.name, name, sizeof name);
    HeaderText(h.date, sizeof h.date, date, sizeof date);
    o.SetColor(i == m_nSelectedReplay ? 0xFFFFFFFFu : 0xFF808080u);
    at(135 + i - first, &x, &y);
    o.Printf(x, y, 0.0f, "%s %8s  %6s %7s  %8s", m_aszReplayLabels[i], name, date, kTitleShotNames[h.shotType % 6],
             kTitleDifficultyNames[h.difficulty % 6]);
  }
  // The stage panel shows only while a replay is loaded in the stage or mode choice.
  if ((m_nSubState == 2 || m_nSubState == 3) && m_pLoadedReplay != nullptr) {
    const ReplayData& d = *m_pLoadedReplay;
    o.SetColor(0xFFFFFFFFu);
    at(133, &x, &y);
    o.Printf(x, y, 0.0f, "       %2.3f%%", d.header.slowRate);
    at(150, &x, &y);
    o.AddText(x, y, 0.0f, "Stage    LastScore");
    for (int s = 0; s < 7; ++s) {
      const bool lit = m_nSubState == 2 && s == m_nCursor;
      // In the mode choice the colours drop to alpha 0x60, the chosen stage lighter than the rest.
      uint32_t color = m_nSubState == 2 ? (lit ? 0xFFFFFFFFu : 0xFF808080u) : (s == m_nChosenStage ? 0x60FFFFFFu : 0x60808080u);
      o.SetColor(color);
      at(151 + s, &x, &y);
      const uint32_t off = d.header.stageOffset[s];
      // The score is read only when its four bytes lie inside the data; memcpy reads it at any
      // alignment in host byte order.
      if (off != 0 && off + 4 <= d.bytes.size()) {
        uint32_t score;
        std::memcpy(&score, d.bytes.data() + off, 4);
        // A literal 0 follows the number, so a stored 12345 shows as 123450.
        o.Printf(x, y, 0.0f, "%s %9u0", StageName(d.header, s), score);
      } else {
        o.Printf(x, y, 0.0f, "%s ----------", StageName(d.header, s));
      }
    }
  }
  // Colour and highlight are reset so later overlay text is not drawn with this list's settings.
  o.SetColor(0xFFFFFFFFu);
  o.SetHighlight(0);
}

// Each frame: clear, copy the picture in surface 0 as the background, queue the replay text, then
// draw the sprites.
int32_t titleSysInf::OnDraw(void* argument) {
  titleSysInf* t = static_cast<titleSysInf*>(argument);
  SprtCtrlInf* sp = Sprites();
  if (sp == nullptr) return CHAIN_CONTINUE;
  sp->ClearCurrentTexture();
  sp->CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  if (t->m_nState == TITLE_REPLAY && t->m_pSprites != nullptr) t->DrawReplayText();
  for (int i = 0; i < t->m_nSpriteCount; ++i) {
    SprtInf* s = &t->m_pSprites[i];
    if (!sp->HasTexture(s)) continue;
    // The offset is added only for the draw and the position restored afterwards, so it never
    // builds up across frames.
    const platform::Vector3 pos = s->m_vPos;
    s->m_vPos.x += s->m_vAltPos.x;
    s->m_vPos.y += s->m_vAltPos.y;
    s->m_vPos.z += s->m_vAltPos.z;
    // Sprites turned about z use the rotated draw.
    if (s->m_vRotation.z != 0.0f) sp->DrawRotated(s); else sp->Draw(s);
    s->m_vPos = pos;
  }
  // The highlighted help line is drawn after the sprites, on top of them.
  if (t->m_pHighlightedHelp != nullptr) sp->Draw(t->m_pHighlightedHelp);
  return CHAIN_CONTINUE;
}

// Maps option rows 0-5 to their config bytes, in the same order as kOptionValueFirst and
// kOptionValueCount; row 5 and any other number give slowMode.
uint8_t* TitleOptionValue(ConfigInf& c, int row) {
  switch (row) {
    case 0: return &c.lives;
    case 1: return &c.colorDepth;
    case 2: return &c.bgmMode;
    case 3: return &c.seEnabled;
    case 4: return &c.windowed;
    default: return &c.slowMode;
  }
}
