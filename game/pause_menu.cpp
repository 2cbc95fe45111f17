// The pause and continue menus of the text overlay: drawn over a captured
// picture of the play field while the game stands still.
#include <cstddef>
#include <cstring>

#include "audio/sound_player.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/start_components.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

namespace {

// Sound-effect indices for PlaySoundEffect. The move sound plays when the cursor changes. The
// choice sound plays when a selection is made, and when the menu, quit or retry key acts.
constexpr int kMoveSound = 0;
constexpr int kChoiceSound = 10;
// Colors set by Highlight. The first of each pair goes on the chosen item and the second on the
// rest. The pause list and the yes/no choices use separate pairs.
constexpr uint32_t kPauseHighlight = 0xffffffffu;
constexpr uint32_t kPauseOther = 0x80303030u;
constexpr uint32_t kChoiceHighlight = 0xffff8080u;
constexpr uint32_t kChoiceOther = 0x80808080u;
// Frames count from 0 after each state change, so input is first read when frame reaches 3. The
// longer delay applies only while the continue menu sits on No, so a select still held from play
// cannot give up at once.
constexpr int kInputFromFrame = 3;         // the 4th frame of a state
constexpr int kGiveUpInputFromFrame = 29;  // the 30th frame
// Frame counts before acting. Closing, going to title or retry, and giving up wait 20 frames.
// Continuing waits 30. The continue opening moves on to its choice at frame 7.
constexpr int kLeaveFrames = 20;
constexpr int kContinueFrames = 30;
constexpr int kContinueOpeningFrames = 8;
// At this many continues the continue menu is skipped and the run goes straight to results.
constexpr int kMaxContinues = 5;

// Edge detection: true only on the frame a bit is down now and was up the frame before, so a held
// key acts once.
bool Pressed(uint16_t bits) { return (g_wInput & bits) != 0 && (g_wInputPrev & bits) == 0; }
bool SelectPressed() { return Pressed(INPUT_SHOT) || Pressed(INPUT_ENTER); }

// Capturing and drawing the play-field picture happen only while the device carries the created
// flag; without it the menus run with no backdrop.
bool CapturesSupported() { return (g_Supervisor.m_dwDeviceFlags & DEVICE_FLAG_CREATED) != 0; }

// Besides the color, the chosen item gets an offset of -4,-4 in m_vAltPos, which only DrawItem
// applies.
void Highlight(SprtInf* item, bool on, uint32_t highlight, uint32_t other) {
  item->m_dwColor = on ? highlight : other;
  item->m_vAltPos = on ? platform::Vector3{-4.0f, -4.0f, 0.0f} : platform::Vector3{0.0f, 0.0f, 0.0f};
}

// Sends interrupt n to items first through last, both ends included; (0, 3, 1) reaches items 0, 1,
// 2 and 3.
void Interrupt(SprtInf* items, int first, int last, int n) {
  for (int i = first; i <= last; ++i) items[i].SetInterrupt(n);
}
// Only visible items get the interrupt, so a hidden item, such as retry during a replay, is left
// alone.
void InterruptVisible(SprtInf* items, int count, int n) {
  for (int i = 0; i < count; ++i)
    if (items[i].IsVisible()) items[i].SetInterrupt(n);
}
void HideAll(SprtInf* items, int count) {
  for (int i = 0; i < count; ++i) items[i].Hide();
}

// Asks for the play field of the back buffer in the picture's texture: false
// while an earlier capture is still pending.
bool RequestPlayFieldCapture(SprtInf* picture) {
  // The capture script is restarted on the picture each time a menu opens, before the capture is
  // requested.
  g_pSprtCtrlInf->StartScript(picture, CAPTURE_SCRIPT);
  picture->m_vPos = platform::Vector3{32.0f, 16.0f, 0.0f};
  // With no sprite, the destination is the full 384 by 448 at 0,0. With one, the sprite's
  // rectangle places the field in the texture; left 0 and right 256 give a width of 256.
  int dx = 0, dy = 0, dw = 384, dh = 448;
  if (const AnmSprite* r = picture->m_pSprite) {
    dx = static_cast<int>(r->m_fLeft);
    dy = static_cast<int>(r->m_fTop);
    dw = static_cast<int>(r->m_fRight - r->m_fLeft);
    dh = static_cast<int>(r->m_fBottom - r->m_fTop);
  }
  // The source is the play field at 32,16, size 384 by 448, where the picture is also drawn. Any
  // nonzero result is treated as an earlier capture still pending.
  return g_pSprtCtrlInf->RequestCapture(kCaptureAnmSlot, 32, 16, 384, 448, dx, dy, dw, dh) == 0;
}

void DrawItem(SprtInf* item) {
  // The position is saved and restored, so the highlight offset shifts only this draw and never
  // builds up from frame to frame.
  const platform::Vector3 pos = item->m_vPos;
  item->m_vPos.x += item->m_vAltPos.x;
  item->m_vPos.y += item->m_vAltPos.y;
  g_pSprtCtrlInf->Draw(item);
  item->m_vPos = pos;
}

// The end of a menu's update: its sprites' scripts a step on (the
// picture's while captures work) and the frame counted.
template <size_t kItems>
void StepMenuSprites(SprtInf (&items)[kItems], SprtInf* picture, int32_t* frame) {
  // This is the only place the frame counter advances, so an update that returns before calling
  // this leaves frame unchanged.
  for (SprtInf& item : items) g_pSprtCtrlInf->RunScript(&item);
  if (CapturesSupported()) g_pSprtCtrlInf->RunScript(picture);
  *frame += 1;
}

// The start of a menu's draw: the batch out, the play field's viewport and,
// while captures work and the menu shows it, the captured picture.
void BeginMenuDraw(const SprtInf& picture, bool pictureShown) {
  // The flush comes first so that sprites already batched are drawn before the viewport changes.
  g_pSprtCtrlInf->FlushBatch();
  const FloatRect& r = g_GameManager.m_rcPlayField;
  platform::Viewport vp{static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), static_cast<uint32_t>(r.width),
                        static_cast<uint32_t>(r.height), 0.0f, 1.0f};
  // With no device the viewport is skipped, but the picture and items still go to the sprite
  // controller.
  if (g_Supervisor.m_pDevice != nullptr) g_Supervisor.m_pDevice->SetViewport(&vp);
  if (!CapturesSupported() || !pictureShown) return;
  // The NoZWrite flag goes on a copy, so the menu's stored picture keeps its own flags.
  SprtInf copy = picture;
  copy.m_dwFlags |= SprtFlags::NoZWrite;
  g_pSprtCtrlInf->Draw(&copy);
}

// Draws each visible item, with its highlight offset, in array order.
template <size_t kItems>
void DrawVisibleItems(SprtInf (&items)[kItems]) {
  for (SprtInf& item : items)
    if (item.IsVisible()) DrawItem(&item);
}

}  // namespace

// ---- Pause menu ------------------------------------------------------------------------

void CTextOverlay::UpdatePauseMenu() {
  PauseMenu& m = m_PauseMenu;
  CGameManager& gm = g_GameManager;
  // Without the sprite controller nothing happens, and the frame counter does not advance.
  if (g_pSprtCtrlInf == nullptr) return;
  const bool replay = gm.IsReplay() != 0;

  // The three shortcut keys are checked before the state switch, so they act from any state. Retry
  // is tested last, and its guard keeps a quit pressed on the same frame from being overridden.
  if (Pressed(INPUT_MENU) && m.state != PAUSE_MENU_CLOSING) {
    g_SoundPlayer.PlaySoundEffect(kChoiceSound);
    m.state = PAUSE_MENU_CLOSING;
    InterruptVisible(m.items, 7, 2);
    m.frame = 0;
    // Only a return to play interrupts the picture; leaving for title or retry leaves it running.
    m.picture.SetInterrupt(1);
  }
  if (Pressed(INPUT_QUIT) && m.state != PAUSE_MENU_TO_TITLE) {
    g_SoundPlayer.PlaySoundEffect(kChoiceSound);
    m.state = PAUSE_MENU_TO_TITLE;
    InterruptVisible(m.items, 7, 2);
    m.frame = 0;
  }
  if (Pressed(INPUT_RETRY) && !replay && m.state != PAUSE_MENU_TO_TITLE) {
    g_SoundPlayer.PlaySoundEffect(kChoiceSound);
    m.state = PAUSE_MENU_TO_RETRY;
    InterruptVisible(m.items, 7, 2);
    m.frame = 0;
  }

  if (m.state == PAUSE_MENU_OPENING) {
    // Scripts start for all seven items, but only items 0 to 3 are interrupted into view. Items 4
    // to 6, the yes/no prompt, wait for a title or retry choice.
    for (int i = 0; i < 7; ++i) g_pSprtCtrlInf->StartScript(&m.items[i], PAUSE_MENU_FIRST_SCRIPT + i);
    Interrupt(m.items, 0, 3, 1);
    if (replay) {
      // Retry is not offered while a replay plays.
      m.items[3].m_pScript = nullptr;
      m.items[3].Hide();
    }
    m.state = PAUSE_MENU_RESUME;
    m.frame = 0;
    // If a capture is still pending, the state goes back to OPENING. The whole opening, script
    // starts included, then repeats each frame until the request is accepted.
    if (CapturesSupported() && !RequestPlayFieldCapture(&m.picture)) m.state = PAUSE_MENU_OPENING;
  }

  switch (m.state) {
    case PAUSE_MENU_RESUME:
    case PAUSE_MENU_TITLE:
    case PAUSE_MENU_RETRY: {
      // Items 1 to 3 match states 1 to 3, so an item is lit when its index equals the state.
      for (int i = 1; i <= 3; ++i) Highlight(&m.items[i], i == m.state, kPauseHighlight, kPauseOther);
      if (m.frame < kInputFromFrame) break;
      if (Pressed(INPUT_UP)) {
        // kUp wraps around the list: 1 goes to 3, 3 to 2 and 2 to 1; kDown runs the other way. In
        // a replay only states 1 and 2 are used, and either key swaps them.
        static const int32_t kUp[4] = {0, 3, 1, 2};
        m.state = replay ? (m.state == 1 ? 2 : 1) : kUp[m.state];
        g_SoundPlayer.PlaySoundEffect(kMoveSound);
      } else if (Pressed(INPUT_DOWN)) {
        static const int32_t kDown[4] = {0, 2, 3, 1};
        m.state = replay ? (m.state == 1 ? 2 : 1) : kDown[m.state];
        g_SoundPlayer.PlaySoundEffect(kMoveSound);
      } else if (SelectPressed()) {
        g_SoundPlayer.PlaySoundEffect(kChoiceSound);
        Interrupt(m.items, 0, 3, 2);
        if (m.state == PAUSE_MENU_RESUME) {
          m.state = PAUSE_MENU_CLOSING;
          m.picture.SetInterrupt(1);
        } else {
          // Title and retry ask first: the yes/no items are interrupted into view with the cursor
          // on No.
          Interrupt(m.items, 4, 6, 1);
          m.state = m.state == PAUSE_MENU_TITLE ? PAUSE_MENU_TITLE_NO : PAUSE_MENU_RETRY_NO;
        }
        m.frame = 0;
      }
      break;
    }
    case PAUSE_MENU_TITLE_YES:
    case PAUSE_MENU_TITLE_NO:
    case PAUSE_MENU_RETRY_YES:
    case PAUSE_MENU_RETRY_NO: {
      const bool yes = m.state == PAUSE_MENU_TITLE_YES || m.state == PAUSE_MENU_RETRY_YES;
      Highlight(&m.items[5], yes, kChoiceHighlight, kChoiceOther);
      Highlight(&m.items[6], !yes, kChoiceHighlight, kChoiceOther);
      if (m.frame < kInputFromFrame) break;
      if (Pressed(INPUT_UP) || Pressed(INPUT_DOWN)) {
        // This relies on each No state directly following its Yes: Yes plus 1 is No, and No minus
        // 1 is Yes.
        m.state += yes ? 1 : -1;
        g_SoundPlayer.PlaySoundEffect(kMoveSound);
      } else if (SelectPressed()) {
        g_SoundPlayer.PlaySoundEffect(kChoiceSound);
        Interrupt(m.items, 4, 6, 2);
        m.frame = 0;
        if (m.state == PAUSE_MENU_TITLE_YES) {
          m.state = PAUSE_MENU_TO_TITLE;
        } else if (m.state == PAUSE_MENU_RETRY_YES) {
          m.state = PAUSE_MENU_TO_RETRY;
        } else {
          // Answering No shows the main list again, with the cursor back on the item that asked.
          Interrupt(m.items, 0, 3, 1);
          m.state = m.state == PAUSE_MENU_TITLE_NO ? PAUSE_MENU_TITLE : PAUSE_MENU_RETRY;
        }
      }
      break;
    }
    case PAUSE_MENU_CLOSING:
      // After 20 frames, clearing the pause state hands control back to the game and the music
      // resumes. The state returns to OPENING, so the next pause starts from the beginning.
      if (m.frame >= kLeaveFrames) {
        m.state = PAUSE_MENU_OPENING;
        gm.m_byPauseState = PAUSE_NONE;
        HideAll(m.items, 7);
        g_SoundPlayer.ResumeBgmStream();
      }
      break;
    case PAUSE_MENU_TO_TITLE:
    case PAUSE_MENU_TO_RETRY:
      if (m.frame >= kLeaveFrames) {
        // Here the music is not resumed; leaving is done by setting the supervisor's next scene.
        g_Supervisor.m_nNextScene = m.state == PAUSE_MENU_TO_TITLE ? SCENE_TITLE : SCENE_RETRY;
        m.state = PAUSE_MENU_OPENING;
        gm.m_byPauseState = PAUSE_NONE;
        HideAll(m.items, 7);
      }
      break;
    default:
      break;
  }

  StepMenuSprites(m.items, &m.picture, &m.frame);
}

void CTextOverlay::DrawPauseMenu() {
  PauseMenu& m = m_PauseMenu;
  // In OPENING no capture has been requested for this pause yet, so the picture is not drawn.
  BeginMenuDraw(m.picture, m.state != PAUSE_MENU_OPENING);
  DrawVisibleItems(m.items);
}

// ---- Continue menu ---------------------------------------------------------------------

void CTextOverlay::UpdateContinueMenu() {
  ContinueMenu& m = m_ContinueMenu;
  CGameManager& gm = g_GameManager;
  StgDataInf* rr = gm.m_pRunRecord;
  if (g_pSprtCtrlInf == nullptr || rr == nullptr) return;

  // Practice and replay are tested first, so they never reach the continue limit. In any of these
  // cases no menu is shown and the music is never paused.
  int32_t directScene = 0;
  if (gm.IsPractice())
    directScene = SCENE_RESULT;
  else if (gm.IsReplay())
    directScene = SCENE_GAME_TO_TITLE;
  else if (rr->byContinues >= kMaxContinues || gm.m_nDifficulty >= DIFFICULTY_EXTRA)
    directScene = SCENE_RESULT;
  if (directScene != 0) {
    gm.m_byContinueMenu = 0;
    // Before leaving, the shown score catches up with the real score.
    rr->dwShownScore = rr->dwScore;
    g_Supervisor.m_nNextScene = directScene;
    return;
  }

  switch (m.state) {
    case CONTINUE_MENU_OPENING:
      // All setup happens on frame 0, including pausing the music.
      if (m.frame == 0) {
        g_SoundPlayer.PauseBgmStream();
        for (int i = 0; i < 4; ++i) g_pSprtCtrlInf->StartScript(&m.items[i], CONTINUE_MENU_FIRST_SCRIPT + i);
        Interrupt(m.items, 0, 3, 1);
        g_pSprtCtrlInf->StartScript(&m.items[4], CONTINUE_MENU_CREDITS_SCRIPT);
        // The credits sprite counts down from CONTINUE_MENU_CREDITS_SPRITE; after 2 continues it
        // is that index minus 2.
        g_pSprtCtrlInf->SetSprite(&m.items[4], CONTINUE_MENU_CREDITS_SPRITE - rr->byContinues);
        m.items[4].SetInterrupt(1);
        // A capture still pending: the opening starts again next frame.
        if (CapturesSupported() && !RequestPlayFieldCapture(&m.picture)) m.frame = -1;
      }
      // A frame set to -1 is stepped back to 0, so a retried capture restarts the 8-frame opening.
      // At frame 7 the menu moves to No with the frame reset.
      if (m.frame >= kContinueOpeningFrames - 1) {
        Highlight(&m.items[2], true, kChoiceHighlight, kChoiceOther);
        Highlight(&m.items[3], false, kChoiceHighlight, kChoiceOther);
        m.state = CONTINUE_MENU_NO;
        m.frame = 0;
      }
      break;
    case CONTINUE_MENU_YES:
    case CONTINUE_MENU_NO: {
      const bool yes = m.state == CONTINUE_MENU_YES;
      Highlight(&m.items[2], yes, kChoiceHighlight, kChoiceOther);
      Highlight(&m.items[3], !yes, kChoiceHighlight, kChoiceOther);
      // Yes accepts input from frame 3 and No from frame 29. Moving does not reset the frame, so
      // after 29 frames on No, switching to Yes answers at once.
      if (m.frame < (yes ? kInputFromFrame : kGiveUpInputFromFrame)) break;
      if (Pressed(INPUT_UP) || Pressed(INPUT_DOWN)) {
        m.state = yes ? CONTINUE_MENU_NO : CONTINUE_MENU_YES;
        g_SoundPlayer.PlaySoundEffect(kMoveSound);
      } else if (SelectPressed()) {
        g_SoundPlayer.PlaySoundEffect(kChoiceSound);
        // Items 0 to 4 are interrupted, including the credits item.
        Interrupt(m.items, 0, 4, 2);
        if (yes) {
          m.state = CONTINUE_MENU_CONTINUING;
          // The picture is interrupted only when play resumes; giving up leaves it running.
          m.picture.SetInterrupt(1);
        } else {
          m.state = CONTINUE_MENU_GIVING_UP;
        }
        m.frame = 0;
      }
      break;
    }
    case CONTINUE_MENU_CONTINUING:
      if (m.frame >= kContinueFrames) {
        const GameComponents& c = Components();
        m.state = CONTINUE_MENU_OPENING;
        m.frame = 0;
        gm.m_byContinueMenu = 0;
        HideAll(m.items, 5);
        // The count is raised before the score is set from it, so the first continue starts the
        // score at 1.
        rr->byContinues += 1;
        // The score restarts from the continue count.
        rr->dwShownScore = rr->byContinues;
        rr->dwScoreStep = 0;
        rr->dwScore = rr->dwShownScore;
        // Lives come from the configuration, or 0 without one. Bombs come from the components'
        // per-life count.
        gm.SetLives(gm.m_pConfig != nullptr ? gm.m_pConfig->lives : 0);
        gm.SetBombs(static_cast<float>(c.bombsPerLife()));
        rr->dwStageGraze = 0;
        rr->dwStagePoints = 0;
        rr->dwTotalPoints = 0;
        gm.SetPower(0.0f);
        rr->nExtendIndex = 0;
        rr->dwNextExtend = 50;
        // Every HUD row from lives to points is marked, so the reset values get redrawn.
        for (int row = HUD_ROW_LIVES; row <= HUD_ROW_POINTS; ++row) c.hudMarkRow(row);
        gm.m_nQuendle = 0;
        // Difficulty is clamped to 0–5 and shot type to below SHOT_TYPE_COUNT, keeping the stats
        // indices in range. The last block collects totals across all difficulties.
        const int d = gm.m_nDifficulty < 0 ? 0 : gm.m_nDifficulty > 5 ? 5 : gm.m_nDifficulty;
        const int s = gm.m_byShotType < SHOT_TYPE_COUNT ? gm.m_byShotType : SHOT_TYPE_COUNT - 1;
        PlayCounters& byDifficulty = gm.m_PlayStats.blocks[d];
        PlayCounters& all = gm.m_PlayStats.blocks[PLAY_STATS_BLOCKS - 1];
        IncrementCapped(&byDifficulty.plays);
        IncrementCapped(&all.plays);
        IncrementCapped(&byDifficulty.shotPlays[s]);
        IncrementCapped(&all.shotPlays[s]);
        IncrementCapped(&byDifficulty.continues);
        IncrementCapped(&all.continues);
        g_SoundPlayer.ResumeBgmStream();
        // The return skips StepMenuSprites, so the frame stays 0 and the hidden items' scripts are
        // not stepped again.
        return;  // the next opening starts on its frame 0
      }
      break;
    case CONTINUE_MENU_GIVING_UP:
      if (m.frame >= kLeaveFrames) {
        m.state = CONTINUE_MENU_OPENING;
        m.frame = 0;
        gm.m_byContinueMenu = 0;
        // Giving up always goes to the result scene and leaves the music paused.
        g_Supervisor.m_nNextScene = SCENE_RESULT;
        HideAll(m.items, 5);
        rr->dwShownScore = rr->dwScore;
        return;
      }
      break;
    default:
      break;
  }

  StepMenuSprites(m.items, &m.picture, &m.frame);
}

void CTextOverlay::DrawContinueMenu() {
  ContinueMenu& m = m_ContinueMenu;
  // During the opening, the picture is drawn only after frame 2, that is, after the capture was
  // requested on frame 0.
  BeginMenuDraw(m.picture, m.state != CONTINUE_MENU_OPENING || m.frame > 2);
  // In the choice states the credits item is also drawn here, with its offset applied.
  if (m.state == CONTINUE_MENU_YES || m.state == CONTINUE_MENU_NO) DrawItem(&m.items[4]);
  DrawVisibleItems(m.items);
}
