// The text overlay's nodes, its text queue, the number popups, the gauge
// numbers and the boss markers.
#include "game/text_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/start_components.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

CTextOverlay g_TextOverlay;

namespace {

// Loaded into their slots by OnAdded; a failed load makes OnAdded fail.
const char kAsciiAnmPath[] = "data/ascii.anm";
const char kCaptureAnmPath[] = "data/capture.anm";
constexpr int kUpdatePriority = 1;
constexpr int kDrawTopPriority = 16;
constexpr int kDrawHudPriority = 11;
// A popup goes inactive once its timer passes this many frames; DrawPopups starts fading it from
// frame 52.
constexpr int32_t kPopupFrames = 60;

constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  // Each channel must be 0 to 255 or it spills into the next: Argb(176, 255, 255, 255) is
  // 0xB0FFFFFF.
  return (a << 24) | (r << 16) | (g << 8) | b;
}

void SetDeviceViewport(int playField) {
  platform::Viewport vp{};
  // The play-field viewport is m_rcPlayField truncated to whole pixels; otherwise the whole 640 by
  // 480 screen. Nothing is set without a device.
  if (playField) {
    const FloatRect& r = g_GameManager.m_rcPlayField;
    vp.x = static_cast<uint32_t>(r.x);
    vp.y = static_cast<uint32_t>(r.y);
    vp.width = static_cast<uint32_t>(r.width);
    vp.height = static_cast<uint32_t>(r.height);
  } else {
    vp.width = 640;
    vp.height = 480;
  }
  vp.minZ = 0.0f;
  vp.maxZ = 1.0f;
  if (g_Supervisor.m_pDevice != nullptr) g_Supervisor.m_pDevice->SetViewport(&vp);
}

void AddPopup(ScorePopup* ring, int size, int32_t* next, float x, float y, int32_t value, uint32_t color) {
  // The ring restarts at slot 0 when the index is out of range, so the oldest popup is overwritten
  // once the ring is full.
  if (*next >= size || *next < 0) *next = 0;
  ScorePopup& p = ring[*next];
  p.active = 1;
  if (value < 0) {
    // A negative value shows just the minus glyph, whatever its size.
    p.digits[0] = kPopupMinusGlyph;
    p.digitCount = 1;
  } else {
    if (value > kPopupValueLimit) value = kPopupValueLimit;
    p.digitCount = 0;
    do {
      // Digits are stored least significant first: 1230 gives 0, 3, 2, 1 with digitCount 4;
      // DrawPopups reads them back to front.
      p.digits[p.digitCount++] = static_cast<uint8_t>(value % 10);
      value /= 10;
    } while (value != 0 && p.digitCount < kPopupDigits);
  }
  p.color = color;
  p.timer = ScaledTimer();
  p.timer.Start(0);
  // The +32/+16 offset is the same DrawPopups adds to the player position, so the distance fade
  // compares like with like.
  p.x = x + 32.0f;
  p.y = y + 16.0f;
  p.z = 0.0f;
  *next += 1;
}

// value in digits columns spacing apart from (x, y); leading zeros left out,
// the last digit always drawn. Returns the x after the last column.
float DrawNumber(SprtInf* s, int32_t value, int digits, float x, float y, float spacing) {
  if (value < 0) value = 0;
  int32_t divisor = 1;
  // divisor starts at 10^(digits − 1): 100000 for six columns.
  for (int i = 1; i < digits; ++i) divisor *= 10;
  bool started = false;
  for (int i = 0; i < digits; ++i, divisor /= 10, x += spacing) {
    const int digit = (value / divisor) % 10;
    if (digit != 0) started = true;
    // Skipped leading zeros still advance x, so numbers align right: 42 in six columns draws 4 in
    // column 5 and 2 in column 6.
    if (!started && i != digits - 1) continue;
    // A digit without a sprite record is left out but keeps its column.
    if (g_pSprtCtrlInf->SetSprite(s, OVERLAY_GAUGE_DIGIT + digit) != 0) continue;
    s->m_vPos.x = x;
    s->m_vPos.y = y;
    g_pSprtCtrlInf->Draw(s);
  }
  return x;
}

void SetRgb(SprtInf* s, uint32_t r, uint32_t g, uint32_t b) {
  // Keeps the alpha already set and replaces only the colour bytes.
  s->m_dwColor = (s->m_dwColor & 0xff000000u) | (r << 16) | (g << 8) | b;
}

}  // namespace

// ---- Nodes ---------------------------------------------------------------------------

int CTextOverlay::RegisterChain() {
  m_UpdateNode.SetCallback(&CTextOverlay::OnUpdate);
  m_UpdateNode.onAdded = &CTextOverlay::OnAdded;
  m_UpdateNode.onRemoved = &CTextOverlay::OnDeleted;
  m_UpdateNode.argument = this;
  // A failed update registration returns before the draw nodes are added; the draw chain's results
  // are not checked.
  if (g_FrameChain.AddToUpdateChain(&m_UpdateNode, kUpdatePriority) != 0) return -1;
  m_DrawTopNode.SetCallback(&CTextOverlay::OnDrawTop);
  m_DrawTopNode.argument = this;
  g_FrameChain.AddToDrawChain(&m_DrawTopNode, kDrawTopPriority);
  m_DrawHudNode.SetCallback(&CTextOverlay::OnDrawHud);
  m_DrawHudNode.argument = this;
  g_FrameChain.AddToDrawChain(&m_DrawHudNode, kDrawHudPriority);
  return 0;
}

void CTextOverlay::CutChain() {
  g_FrameChain.RemoveNode(&m_UpdateNode);
  g_FrameChain.RemoveNode(&m_DrawTopNode);
  g_FrameChain.RemoveNode(&m_DrawHudNode);
}

int32_t CTextOverlay::OnAdded(void* argument) {
  CTextOverlay* self = static_cast<CTextOverlay*>(argument);
  // Zeroes every member declared before m_UpdateNode, so the nodes and what follows them keep
  // their values; this depends on member order.
  std::memset(static_cast<void*>(self), 0, offsetof(CTextOverlay, m_UpdateNode));
  if (g_pSprtCtrlInf == nullptr) return -1;
  // Either load failing returns -1 before Reset and the HUD scripts run.
  if (g_pSprtCtrlInf->LoadAnm(kAsciiAnmSlot, kAsciiAnmPath, kAsciiAnmBase) != 0) return -1;
  if (g_pSprtCtrlInf->LoadAnm(kCaptureAnmSlot, kCaptureAnmPath, kCaptureAnmBase) != 0) return -1;
  self->Reset();
  self->StartHudScripts();
  return 0;
}

int32_t CTextOverlay::OnDeleted(void* /*argument*/) {
  if (g_pSprtCtrlInf != nullptr) {
    // Four slots are released whether or not OnAdded's loads succeeded.
    g_pSprtCtrlInf->ReleaseAnm(1);
    g_pSprtCtrlInf->ReleaseAnm(2);
    g_pSprtCtrlInf->ReleaseAnm(4);
    g_pSprtCtrlInf->ReleaseAnm(3);
  }
  return 0;
}

void CTextOverlay::Reset() {
  m_GlyphSprite = SprtInf();
  m_DigitSprite = SprtInf();
  m_nTextCount = 0;
  std::memset(static_cast<void*>(&m_PauseMenu), 0, sizeof m_PauseMenu);
  std::memset(static_cast<void*>(&m_ContinueMenu), 0, sizeof m_ContinueMenu);
  std::memset(static_cast<void*>(m_aPopups), 0, sizeof m_aPopups);
  std::memset(static_cast<void*>(m_aReservedPopups), 0, sizeof m_aReservedPopups);
  m_bPlayfieldViewport = 0;
  m_bHighlight = 0;
  m_nPopupNext = 0;
  m_nReservedPopupNext = 0;
  // Queued texts take these defaults until changed: opaque white at scale 1.
  m_dwTextColor = 0xffffffffu;
  m_fTextScaleX = 1.0f;
  m_fTextScaleY = 1.0f;
  m_GlyphSprite.Initialize();
  m_DigitSprite.Initialize();
  m_DigitSprite.m_dwFlags |= SprtFlags::AnchorLeft | SprtFlags::AnchorTop;
  if (g_pSprtCtrlInf != nullptr) {
    g_pSprtCtrlInf->SetSprite(&m_DigitSprite, 0);
    // Both sprites start bound: the digit sprite to sprite 0, the glyph sprite to 32.
    g_pSprtCtrlInf->SetSprite(&m_GlyphSprite, 32);
  }
  m_DigitSprite.m_vPos.z = 0.1f;
  // Glyph step in pixels at scale 1; DrawTexts multiplies it by each entry's scaleX.
  m_nGlyphAdvance = 14;
  // The stored indicator mode is reapplied to the label after the reset.
  m_GaugeLabel.SetInterrupt(m_nIndicatorMode);
}

void CTextOverlay::StartHudScripts() {
  if (g_pSprtCtrlInf == nullptr) return;
  g_pSprtCtrlInf->StartScript(&m_GaugeLabel, OVERLAY_SCRIPT_GAUGE_LABEL);
  g_pSprtCtrlInf->StartScript(&m_GaugeDigits, OVERLAY_SCRIPT_GAUGE_DIGITS);
  g_pSprtCtrlInf->StartScript(&m_BorderMark, OVERLAY_SCRIPT_BORDER_MARK);
  for (SprtInf& m : m_aMarkers) g_pSprtCtrlInf->StartScript(&m, OVERLAY_SCRIPT_MARKER);
}

void CTextOverlay::SetIndicatorMode(int n) {
  // Both the label and the stored mode change, so a later Reset restores the same mode.
  m_GaugeLabel.SetInterrupt(n);
  m_nIndicatorMode = n;
}

// ---- Texts and popups ---------------------------------------------------------------

void CTextOverlay::AddText(float x, float y, float z, const char* text) {
  // A full queue drops the text silently; OnDrawTop empties the queue every draw, so texts must be
  // queued again each frame.
  if (m_nTextCount >= kTextQueueSize) return;
  TextEntry& e = m_aTexts[m_nTextCount++];
  size_t n = 0;
  while (n < sizeof e.text - 1 && text[n] != '\0') ++n;  // a longer text is cut
  std::memcpy(e.text, text, n);
  e.text[n] = '\0';
  e.x = x;
  e.y = y;
  e.z = z;
  // The current colour, scales, highlight and viewport are copied now, so later changes leave this
  // entry as it is.
  e.color = m_dwTextColor;
  e.scaleX = m_fTextScaleX;
  e.scaleY = m_fTextScaleY;
  // Pre-coloured glyphs are used only under colour emulation.
  e.bPreColored = g_Supervisor.UsesColorEmulation() ? m_bHighlight : 0;
  e.bPlayfieldViewport = m_bPlayfieldViewport;
}

void CTextOverlay::Printf(float x, float y, float z, const char* format, ...) {
  char text[kPrintfChars];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the result to kPrintfChars − 1 characters; AddText may cut it again to the
  // entry's size.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  AddText(x, y, z, text);
}

void CTextOverlay::AddScorePopup(float x, float y, int32_t value, uint32_t color) {
  // The two rings have separate slots and indices, so reserved popups never overwrite regular
  // ones.
  AddPopup(m_aPopups, kPopupRingSize, &m_nPopupNext, x, y, value, color);
}

void CTextOverlay::AddReservedScorePopup(float x, float y, int32_t value, uint32_t color) {
  AddPopup(m_aReservedPopups, kReservedPopupRingSize, &m_nReservedPopupNext, x, y, value, color);
}

// ---- Update --------------------------------------------------------------------------

int32_t CTextOverlay::OnUpdate(void* argument) {
  CTextOverlay* self = static_cast<CTextOverlay*>(argument);
  const bool paused = g_GameManager.m_byPauseState != PAUSE_NONE;
  const bool continuing = g_GameManager.m_byContinueMenu != 0;
  // The menus update while their state is set; popups freeze during either.
  if (paused) self->UpdatePauseMenu();
  if (continuing) self->UpdateContinueMenu();
  if (!paused && !continuing) {
    // At game speed 1 a popup rises 0.5 pixels per frame, about 30 pixels over its 60 frames.
    const float rise = 0.5f * g_Supervisor.m_fGameSpeed;
    for (ScorePopup* ring : {self->m_aPopups, self->m_aReservedPopups}) {
      const int n = ring == self->m_aPopups ? kPopupRingSize : kReservedPopupRingSize;
      for (int i = 0; i < n; ++i) {
        ScorePopup& p = ring[i];
        if (!p.active) continue;
        p.y -= rise;
        p.timer.Tick();
        if (p.timer.current > kPopupFrames) p.active = 0;
      }
    }
  }
  // The gauge and marker scripts run even while paused or continuing.
  if (g_pSprtCtrlInf != nullptr) {
    g_pSprtCtrlInf->RunScript(&self->m_GaugeLabel);
    g_pSprtCtrlInf->RunScript(&self->m_GaugeDigits);
    for (SprtInf& m : self->m_aMarkers) g_pSprtCtrlInf->RunScript(&m);
    g_pSprtCtrlInf->RunScript(&self->m_BorderMark);
  }
  return CHAIN_CONTINUE;
}

// ---- Top draw: texts, markers, menus ------------------------------------------------

int32_t CTextOverlay::OnDrawTop(void* argument) {
  CTextOverlay* self = static_cast<CTextOverlay*>(argument);
  if (g_pSprtCtrlInf != nullptr) self->DrawTexts();
  // Emptied even when nothing was drawn, so the queue cannot fill up while sprites are missing.
  self->m_nTextCount = 0;
  if (g_pSprtCtrlInf != nullptr) {
    if (g_GameManager.m_byPauseState != PAUSE_NONE) self->DrawPauseMenu();
    if (g_GameManager.m_byContinueMenu) self->DrawContinueMenu();
  }
  return CHAIN_CONTINUE;
}

void CTextOverlay::DrawTexts() {
  SprtInf* s = &m_GlyphSprite;
  s->m_dwFlags |= SprtFlags::Visible | SprtFlags::AnchorLeft | SprtFlags::AnchorTop;
  // No viewport is assumed: the first entry sets its own.
  int32_t viewport = -1;
  for (int i = 0; i < m_nTextCount; ++i) {
    const TextEntry& e = m_aTexts[i];
    float x = e.x, y = e.y;
    s->m_fScaleX = e.scaleX;
    s->m_fScaleY = e.scaleY;
    const float advance = static_cast<float>(m_nGlyphAdvance) * e.scaleX;
    // The batch is flushed before each viewport change so glyphs already queued keep the viewport
    // they were queued under; consecutive entries with the same flag share one switch.
    if (e.bPlayfieldViewport != viewport) {
      g_pSprtCtrlInf->FlushBatch();
      viewport = e.bPlayfieldViewport;
      SetDeviceViewport(viewport);
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text); *p != 0; ++p) {
      const unsigned c = *p;
      if (c == '\n') {
        // A newline moves down 16 pixels times scaleY and returns to the entry's x.
        y += 16.0f * e.scaleY;
        x = e.x;
        continue;
      }
      // A space draws nothing but still advances x.
      if (c != ' ') {
        // Plain glyphs are one below the character code ('A', 65, uses 64); pre-coloured ones sit
        // OVERLAY_PRECOLORED_OFFSET above it.
        const int glyph = e.bPreColored ? static_cast<int>(c) + OVERLAY_PRECOLORED_OFFSET : static_cast<int>(c) - 1;
        // A character without a glyph is left out; the previous glyph must
        // not be drawn in its place.
        if (g_pSprtCtrlInf->SetSprite(s, glyph) == 0) {
          // Pre-coloured glyphs keep their own colours under opaque white.
          s->m_dwColor = e.bPreColored ? 0xffffffffu : e.color;
          s->m_vPos = platform::Vector3{x, y, e.z};
          g_pSprtCtrlInf->Draw(s);
        }
      }
      x += advance;
    }
  }
  // Markers draw under the viewport the last text entry set, or whatever viewport is current if
  // the queue was empty.
  DrawMarkers();
}

void CTextOverlay::DrawMarkers() {
  const float playerX = Components().playerX();
  for (int i = 0; i < 4; ++i) {
    SprtInf& m = m_aMarkers[i];
    // Markers with x outside 56 to 392 are not drawn.
    if (m.m_vPos.x < 56.0f || m.m_vPos.x > 392.0f) continue;
    const float d = std::fabs(m.m_vPos.x - 32.0f - playerX);
    // Alpha grows with the distance d from the player: d = 10 gives 68, d = 63 gives 174, and 64
    // or more gives 176.
    uint32_t alpha = d < 64.0f ? static_cast<uint32_t>(2.0f * d + 48.0f) : 176u;
    uint32_t rg = 0xff;
    // A flagged marker is drawn at alpha 128 with red and green lowered to 0x40.
    if (m_abMarkerFlag[i]) {
      alpha = 128;
      rg = 0x40;
    }
    m.m_dwColor = Argb(alpha, rg, rg, 0xff);
    g_pSprtCtrlInf->Draw(&m);
  }
}

// ---- Popups and gauges ----------------------------------------------------------------

int32_t CTextOverlay::OnDrawHud(void* argument) {
  CTextOverlay* self = static_cast<CTextOverlay*>(argument);
  if (g_pSprtCtrlInf == nullptr) return CHAIN_CONTINUE;
  // Fog is turned off and the depth test made to always pass, so popups and gauges draw regardless
  // of depth.
  if (!g_Supervisor.IsFogDisabled()) g_Supervisor.DisableFog();
  g_Supervisor.SetRenderState(platform::RenderState::ZFunc, platform::CmpAlways);
  // Regular popups draw before reserved ones, then the gauges.
  self->DrawPopups(self->m_aPopups, kPopupRingSize);
  self->DrawPopups(self->m_aReservedPopups, kReservedPopupRingSize);
  self->DrawGauges();
  return CHAIN_CONTINUE;
}

void CTextOverlay::DrawPopups(ScorePopup* ring, int count) {
  const GameComponents& c = Components();
  // The player position gets the same +32/+16 offset as the popups.
  const float px = c.playerX() + 32.0f, py = c.playerY() + 16.0f;
  SprtCtrlInf* sprites = g_pSprtCtrlInf;
  // Each digit would bind its sprite to the digit sprite and draw it. The
  // records and slots stay as they are while the popups draw, so binding
  // sprite n always writes the same fields; a copy of the digit sprite bound
  // to n once (the first time n is drawn here) takes the digit's colour and
  // position and draws the same quad. The digit sprite then takes the copy
  // of the last sprite bound: what the binds and draws would have left.
  PopupDigitCopies& copies = m_PopupDigitCopies;
  // Every call binds its copies anew.
  for (uint8_t& state : copies.state) state = PopupDigitCopies::kUnbound;
  int last = -1;
  // generation follows what the digit sprite's generation would be after the same binds.
  uint32_t generation = m_DigitSprite.m_dwSpriteGeneration;
  for (int i = 0; i < count; ++i) {
    const ScorePopup& p = ring[i];
    if (!p.active) continue;
    const float dx = p.x - px, dy = p.y - py;
    const int64_t sq = static_cast<int64_t>(dx * dx + dy * dy);
    int64_t a;
    // Alpha from the squared distance: 80 within 32 pixels (1024), 208 beyond 64 (4096), linear
    // between: 2560 gives 80 + 1536 × 128 / 3072 = 144.
    if (sq > 4096)
      a = 208;
    else if (sq > 1024)
      a = 80 + ((sq - 1024) * 128) / 3072;
    else
      a = 80;
    const int32_t frames = p.timer.current;
    // The colours of a plain and a fading digit, and the fading set.
    const bool fading = frames >= 52;
    const int fadeSet = frames < 56 ? OVERLAY_POPUP_FADE1 : OVERLAY_POPUP_FADE2;
    const uint32_t rgb = p.color & 0x00ffffffu;
    const uint32_t plainColor = (static_cast<uint32_t>(std::min<int64_t>(a, 255)) << 24) | rgb;
    // From frame 52 digits use FADE1 for frames 52 to 55 and FADE2 from 56; the fade alpha is (60
    // − frames) × a / 8, so frame 56 with a = 80 gives 40 and frame 52 keeps a.
    const uint32_t fadeColor =
        fading ? (static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(0, (60 - frames) * a / 8), 255)) << 24) | rgb
               : plainColor;
    // Digits are centred on p.x, 8 pixels apart: three digits sit at p.x − 12, − 4 and + 4.
    float x = p.x - 4.0f * static_cast<float>(p.digitCount);
    for (int k = p.digitCount - 1; k >= 0; --k, x += 8.0f) {
      const int digit = p.digits[k];
      int sprite = digit;
      uint32_t color = plainColor;
      // The minus glyph never fades and keeps the plain colour.
      if (fading && digit != kPopupMinusGlyph) {
        sprite = digit + fadeSet;
        color = fadeColor;
      }
      if (sprite >= PopupDigitCopies::kSprites) {
        // Not a digit AddPopup stores: bound and drawn through the digit
        // sprite itself, which first takes what the copies hold.
        if (last >= 0) {
          // The digit sprite first takes the last copy and the tracked generation, as if every
          // earlier digit had been bound through it.
          m_DigitSprite = copies.sprite[last];
          m_DigitSprite.m_dwSpriteGeneration = generation;
          last = -1;
        }
        if (sprites->SetSprite(&m_DigitSprite, sprite) != 0) continue;
        // A failed bind skips the digit; a successful one moves the tracked generation.
        generation = m_DigitSprite.m_dwSpriteGeneration;
        m_DigitSprite.m_dwColor = color;
        m_DigitSprite.m_vPos.x = x;
        m_DigitSprite.m_vPos.y = p.y;
        sprites->Draw(&m_DigitSprite);
        continue;
      }
      SprtInf* s = &copies.sprite[sprite];
      uint8_t& state = copies.state[sprite];
      // The first use of a digit in this call binds its copy and caches whether it shows and its
      // half size.
      if (state == PopupDigitCopies::kUnbound) {
        *s = m_DigitSprite;
        state = sprites->SetSprite(s, sprite) == 0 ? PopupDigitCopies::kBound : PopupDigitCopies::kNoRecord;
        // The flags, the record, its texture and the slots stay while the
        // popups draw: only the alpha of the draw's tests changes.
        constexpr uint32_t kShown = SprtFlags::Visible | SprtFlags::Enabled;
        copies.shown[sprite] = state == PopupDigitCopies::kBound && (s->m_dwFlags & kShown) == kShown && sprites->HasTexture(s);
        if (copies.shown[sprite]) sprites->HalfSize(s, &copies.halfW[sprite], &copies.halfH[sprite]);
      }
      // A digit whose bind failed stays unbound for the rest of the call and is not retried.
      if (state != PopupDigitCopies::kBound) continue;
      last = sprite;
      // A record outside the file slots leaves the generation as it was.
      if (s->m_bSpriteSlot != 0) generation = s->m_dwSpriteGeneration;
      s->m_dwColor = color;
      s->m_vPos.x = x;
      s->m_vPos.y = p.y;
      // Only a shown digit with nonzero alpha is queued; a hidden one still counts as the last
      // bound.
      if (copies.shown[sprite] && (color >> 24) != 0)
        sprites->QueueTexturedUpright(s, copies.halfW[sprite], copies.halfH[sprite]);
    }
  }
  // The digit sprite ends as the last copy bound, with the tracked generation.
  if (last >= 0) {
    m_DigitSprite = copies.sprite[last];
    m_DigitSprite.m_dwSpriteGeneration = generation;
  }
}

void CTextOverlay::DrawGauges() {
  // Nothing draws, not even the border mark, while the label is hidden.
  if (!m_GaugeLabel.IsVisible()) return;
  const CGameManager& gm = g_GameManager;
  const GameComponents& c = Components();
  g_pSprtCtrlInf->Draw(&m_GaugeLabel);
  SprtInf* s = &m_GaugeDigits;
  const platform::Vector3 label = m_GaugeLabel.m_vPos;
  s->m_vPos.z = label.z;
  // The digits take the label's alpha; each number then sets its own RGB with SetRgb.
  s->m_dwColor = (m_GaugeLabel.m_dwColor & 0xff000000u) | 0x00ffffffu;
  float x = label.x + 46.0f;
  const float y = label.y + 11.0f;

  const int32_t quendle = std::max(gm.m_nQuendle, 0);
  // Quendle colours: 0xffd080 when full, 0xffff80 from 50,000, white below.
  if (gm.IsQuendleFull())
    SetRgb(s, 0xff, 0xd0, 0x80);
  else if (quendle >= 50000)
    SetRgb(s, 0xff, 0xff, 0x80);
  else
    SetRgb(s, 0xff, 0xff, 0xff);
  // Seven columns from 1,000,000 upward, six below.
  x = DrawNumber(s, quendle, quendle >= 1000000 ? 7 : 6, x, y, 7.0f);

  // The maximum starts 2 pixels past the quendle's last column.
  x += 9.0f - 7.0f;
  SetRgb(s, 0xf0, 0xd0, 0xe0);
  DrawNumber(s, gm.m_nQuendleMax, gm.m_nQuendleMax >= 1000000 ? 7 : 6, x, y, 7.0f);

  // Clamped for drawing only; the gauge itself is not changed.
  const int32_t border = std::clamp(gm.m_nBorderGauge, 0, kBorderGaugeFull);
  const bool borderOn = c.playerBorderState() != PLAYER_BORDER_NONE;
  if (borderOn) {
    // k is a triangle wave of period 4000 peaking at 2000 (3000 gives 1000), adding up to 64 to
    // green and blue on top of the fill share of up to 192, the sum capped at 255.
    int32_t k = border % 4000;
    if (k > 2000) k = 4000 - k;
    const uint32_t gb = static_cast<uint32_t>(std::min(255, border * 192 / kBorderGaugeFull + k * 64 / 2000));
    SetRgb(s, 0xff, gb, gb);
    // While the border runs, the number is 1.41 times larger with 10-pixel columns, at label.x +
    // 55 and label.y instead of label.x + 53 and label.y + 2.
    s->m_fScaleX = s->m_fScaleY = 1.41f;
    DrawNumber(s, border, 5, label.x + 53.0f + 2.0f, label.y + 2.0f - 2.0f, 10.0f);
  } else {
    SetRgb(s, 0xc0, 0x80, 0xb0);
    s->m_fScaleX = s->m_fScaleY = 1.0f;
    DrawNumber(s, border, 5, label.x + 53.0f, label.y + 2.0f, 7.0f);
  }
  s->m_fScaleX = s->m_fScaleY = 1.0f;
  if (borderOn) {
    // The border mark shows only while a border runs, beside the label and with the label's
    // colour.
    m_BorderMark.m_vPos = platform::Vector3{label.x + 24.0f, label.y + 8.0f, label.z};
    m_BorderMark.m_dwColor = m_GaugeLabel.m_dwColor;
    g_pSprtCtrlInf->Draw(&m_BorderMark);
  }
}
