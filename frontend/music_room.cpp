/*
 * The music room screen, run by one global object. Create zeroes that object and adds its update
 * node; adding the node runs OnRegister, which loads the picture, the animation and the comment
 * file, parses the entries and starts the title and comment sprites. The draw node is added only
 * after that succeeds. OnUpdate runs two states: state 0 plays the sprites' entry interrupts for 8
 * frames, and state 1 reads input. OnDraw shows a 10-row window of titles starting at m_nTop, and
 * OnRemove frees the entries and releases what was loaded.
 */
#include "frontend/music_room.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/file.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"

CMusicRoom g_MusicRoom;

namespace {
const char kPicture[] = "data/result/music.jpg";
const char kAnm[] = "data/music00.anm";
const char kComments[] = "data/musiccmt.txt";
constexpr uint32_t kTitleColor = 0xc0e0ff, kTitleShadow = 0x302080;
constexpr uint32_t kCommentColor = 0xffe0c0, kCommentShadow = 0x300000;

// Edge-triggered: true only on a frame where some bit of mask is down and the masked bits differ
// from the previous frame, so holding a key acts once.
bool Pressed(uint16_t mask) { return (g_wInput & mask) != 0 && (g_wInput & mask) != (g_wInputPrev & mask); }
}  // namespace

int CMusicRoom::Create() {
  CMusicRoom* m = &g_MusicRoom;
  // Zeroing wipes the sprites too, so each SprtInf is constructed again in place right after.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  new (&m->m_Background) SprtInf();
  for (SprtInf& s : m->m_aTitles) new (&s) SprtInf();
  for (SprtInf& s : m->m_aComments) new (&s) SprtInf();
  // onAdded is OnRegister, so the files are loaded when the node joins the update chain at
  // priority 3.
  m->m_pUpdateNode = CFrameChain::CreateHeapNode(&CMusicRoom::OnUpdate);
  m->m_pUpdateNode->argument = m;
  m->m_pUpdateNode->onAdded = &CMusicRoom::OnRegister;
  m->m_pUpdateNode->onRemoved = &CMusicRoom::OnRemove;
  // As the title does: the draw node only once the room has loaded, so a load
  // that fails leaves no node outside the chain.
  if (g_FrameChain.AddToUpdateChain(m->m_pUpdateNode, 3) != 0) return -1;
  m->m_pDrawNode = CFrameChain::CreateHeapNode(&CMusicRoom::OnDraw);
  m->m_pDrawNode->argument = m;
  g_FrameChain.AddToDrawChain(m->m_pDrawNode, 0);
  return 0;
}

// For each of the 8 comment lines it copies at most 64 bytes and terminates them. An empty line
// disables its sprite so nothing is drawn there; any other line is printed into the sprite and
// enables it.
void CMusicRoom::ShowComment(int entry) {
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  for (int k = 0; k < MUSIC_CMT_LINES; ++k) {
    char line[65];
    std::memcpy(line, m_pEntries[entry].comment[k], 64);
    line[64] = '\0';
    if (line[0] != '\0') {
      m_aComments[k].m_dwFlags |= SprtFlags::Enabled;
      sp->PrintToSprt(&m_aComments[k], kCommentColor, kCommentShadow, "%s", line);
    } else {
      m_aComments[k].m_dwFlags &= ~SprtFlags::Enabled;
    }
  }
}

int32_t CMusicRoom::OnRegister(void* argument) {
  CMusicRoom* m = static_cast<CMusicRoom*>(argument);
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  if (sp == nullptr) return -1;
  if (sp->LoadSurface(0, kPicture) != 0) return -1;
  if (sp->LoadAnm(MUSIC_ROOM_ANM_SLOT, kAnm, 2304) != 0) return -1;
  sp->StartScript(&m->m_Background, 2304);
  m->m_nStateFrames = 0;
  // The size is read from LastLoadedFileSize straight after the load. The text is freed once
  // parsed, because the entries hold their own copies.
  uint8_t* text = LoadFile(kComments, 0);
  if (text == nullptr) return -1;
  const int32_t size = LastLoadedFileSize;
  m->m_pEntries = static_cast<MusicCmtInf*>(std::calloc(MUSIC_CMT_ENTRIES, sizeof(MusicCmtInf)));
  if (m->m_pEntries == nullptr) {
    std::free(text);
    return -1;
  }
  ParseMusicComments(text, static_cast<size_t>(size), m->m_pEntries);
  // The count ParseMusicComments returns is not used: the list always has MUSIC_ROOM_ROWS rows.
  m->m_nCount = MUSIC_ROOM_ROWS;
  for (int i = 0; i < MUSIC_ROOM_ROWS; ++i) {
    SprtInf* s = &m->m_aTitles[i];
    sp->StartScript(s, 2305 + i);
    sp->PrintToSprt(s, kTitleColor, kTitleShadow, "%s", m->m_pEntries[i].title);
    s->m_dwFlags |= SprtFlags::AnchorLeft | SprtFlags::AnchorTop;
    // Row i starts at y = 84 + 18 * (i + 1), so row 0 is at 102. OnDraw sets these positions again
    // for the scrolled window.
    s->m_vPos = {93.0f, 84.0f + 18.0f * static_cast<float>(i + 1), 0.0f};
  }
  for (int k = 0; k < MUSIC_CMT_LINES; ++k) sp->StartScript(&m->m_aComments[k], 1799 + k);
  // m_nPlaying is 0 after Create's memset, so the first entry's comment shows at once.
  m->ShowComment(m->m_nPlaying);
  std::free(text);
  return 0;
}

void CMusicRoom::SendRowInterrupts() {
  // Interrupt 1 goes to the cursor's row and 2 to every other row, across all 31 title sprites,
  // not only the rows in use.
  for (int i = 0; i < MUSIC_ROOM_TITLE_SPRITES; ++i) m_aTitles[i].SetInterrupt(i == m_nCursor ? 1 : 2);
}

void CMusicRoom::RefreshList() {
  if (m_nStateFrames == 0) {
    SendRowInterrupts();
    for (SprtInf& s : m_aComments) s.SetInterrupt(1);
  }
  if (m_nStateFrames >= 8) m_nState = 1;
}

int CMusicRoom::HandleInput() {
  if (Pressed(INPUT_UP)) {
    // Wrapping up from row 0 with 7 rows puts the cursor on row 6, with top max(7 - 10, 0) = 0.
    if (--m_nCursor < 0) {
      m_nCursor = m_nCount - 1;
      m_nTop = m_nCount - 10 > 0 ? m_nCount - 10 : 0;
    } else if (m_nTop > m_nCursor) {
      m_nTop = m_nCursor;
    }
    SendRowInterrupts();
  }
  if (Pressed(INPUT_DOWN)) {
    if (++m_nCursor >= m_nCount) {
      m_nCursor = 0;
      m_nTop = 0;
    } else if (m_nTop <= m_nCursor - 10) {
      m_nTop = m_nCursor - 9;
    }
    SendRowInterrupts();
  }
  if (Pressed(INPUT_CONFIRM_MASK)) {
    m_nPlaying = m_nCursor;
    g_Supervisor.PlayBgmFile(m_pEntries[m_nPlaying].fileName);
    ShowComment(m_nPlaying);
    for (SprtInf& s : m_aComments) s.SetInterrupt(1);
  }
  if (Pressed(INPUT_CANCEL_MASK)) {
    // Returning 1 makes OnUpdate answer CHAIN_REMOVE with the title scene queued.
    g_Supervisor.m_nNextScene = SCENE_TITLE;
    return 1;
  }
  return 0;
}

int32_t CMusicRoom::OnUpdate(void* argument) {
  CMusicRoom* m = static_cast<CMusicRoom*>(argument);
  const int state = m->m_nState;
  if (state == 0) {
    m->RefreshList();
  } else if (m->HandleInput()) {
    return CHAIN_REMOVE;
  }
  // A state change restarts the frame count at 0; RefreshList makes that change once its count
  // reaches 8.
  if (m->m_nState != state) m->m_nStateFrames = 0; else ++m->m_nStateFrames;
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  sp->RunScript(&m->m_Background);
  sp->RunSprts(m->m_aTitles, MUSIC_ROOM_TITLE_SPRITES);
  sp->RunSprts(m->m_aComments, MUSIC_CMT_LINES);
  return CHAIN_CONTINUE;
}

int32_t CMusicRoom::OnDraw(void* argument) {
  CMusicRoom* m = static_cast<CMusicRoom*>(argument);
  SprtCtrlInf* sp = g_pSprtCtrlInf;
  CTextOverlay& o = g_TextOverlay;
  sp->ClearCurrentTexture();
  sp->CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  sp->Draw(&m->m_Background);
  // Only rows m_nTop to m_nTop + 9 below m_nCount are drawn. Each visible title is placed at its
  // window row, with a marker before the cursor's row and its 1-based number.
  for (int i = m->m_nTop; i < m->m_nTop + 10 && i < m->m_nCount; ++i) {
    SprtInf* s = &m->m_aTitles[i];
    o.SetColor(s->m_dwColor);
    const float y = 84.0f + 18.0f * static_cast<float>(i - m->m_nTop + 1);
    s->m_vPos = {93.0f, y, 0.0f};
    sp->Draw(s);
    if (i == m->m_nCursor) o.AddText(33.0f, y, 0.0f, "\x7f");
    o.Printf(48.0f, y, 0.0f, "%2d.", i + 1);
  }
  for (SprtInf& s : m->m_aComments) sp->Draw(&s);
  o.SetColor(0xFFFFFFFFu);
  return CHAIN_CONTINUE;
}

int32_t CMusicRoom::OnRemove(void* argument) {
  CMusicRoom* m = static_cast<CMusicRoom*>(argument);
  // Frees the parsed entries and releases surface 0 and anm slots 46 and 47.
  std::free(m->m_pEntries);
  m->m_pEntries = nullptr;
  if (SprtCtrlInf* sp = g_pSprtCtrlInf) {
    sp->ReleaseSurface(0);
    sp->ReleaseAnm(MUSIC_ROOM_ANM_SLOT);
    sp->ReleaseAnm(MUSIC_ROOM_ANM_SLOT + 1);
  }
  // The draw node is taken out here, because it was added apart from the update node being
  // removed.
  g_FrameChain.RemoveNode(m->m_pDrawNode);
  m->m_pDrawNode = nullptr;
  return 0;
}
