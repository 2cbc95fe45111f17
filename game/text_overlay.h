// The text overlay: the program's one text output. Any part of the program
// queues printf-style lines during a frame; the overlay draws them glyph by
// glyph at the end of the draw pass and forgets them. It also draws the
// number popups of collected items and cancelled bullets, the gauge numbers
// under the play field, the four boss markers, and it hosts the pause and
// continue menus. One static object, registered once at start-up.
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "core/scaled_timer.h"
#include "graphics/sprite.h"

constexpr int kTextQueueSize = 256;
constexpr int kTextEntryChars = 64;  // 63 and the terminator
constexpr int kPrintfChars = 512;
constexpr int kPopupRingSize = 720;
constexpr int kReservedPopupRingSize = 3;
constexpr int kPopupDigits = 8;
constexpr int32_t kPopupValueLimit = 99999999;
constexpr uint8_t kPopupMinusGlyph = 10;

// Sprite files of the overlay.
constexpr int kAsciiAnmSlot = 1;
constexpr int kAsciiAnmBase = 0;
constexpr int kCaptureAnmSlot = 4;
constexpr int kCaptureAnmBase = 1828;

struct TextEntry {
  char text[kTextEntryChars];
  float x, y, z;  // the first glyph on the screen
  uint32_t color;
  float scaleX, scaleY;
  int32_t bPreColored;
  int32_t bPlayfieldViewport;
};

// The digit sprite bound to each popup sprite (0-10 and the two fading
// sets, 11-30) during one popup draw.
struct PopupDigitCopies {
  static constexpr int kSprites = 31;
  enum : uint8_t { kUnbound = 0, kBound = 1, kNoRecord = 2 };
  SprtInf sprite[kSprites];
  uint8_t state[kSprites];
  // Bound copies only: shown (visible, enabled, a current texture) but for
  // the alpha, and the half size of the upright draw.
  uint8_t shown[kSprites];
  float halfW[kSprites], halfH[kSprites];
};

struct ScorePopup {
  uint8_t digits[kPopupDigits];  // least significant first; 10 the minus glyph
  float x, y, z;                 // screen coordinates
  uint32_t color;
  ScaledTimer timer;
  uint8_t active;
  uint8_t digitCount;
};

// Pause states.
enum : int32_t {
  PAUSE_MENU_OPENING = 0,
  PAUSE_MENU_RESUME = 1,
  PAUSE_MENU_TITLE = 2,
  PAUSE_MENU_RETRY = 3,
  PAUSE_MENU_CLOSING = 4,
  PAUSE_MENU_TITLE_YES = 5,
  PAUSE_MENU_TITLE_NO = 6,
  PAUSE_MENU_RETRY_YES = 7,
  PAUSE_MENU_RETRY_NO = 8,
  PAUSE_MENU_TO_TITLE = 9,
  PAUSE_MENU_TO_RETRY = 10,
};

// Continue states.
enum : int32_t {
  CONTINUE_MENU_OPENING = 0,
  CONTINUE_MENU_YES = 1,
  CONTINUE_MENU_NO = 2,
  CONTINUE_MENU_CONTINUING = 3,
  CONTINUE_MENU_GIVING_UP = 4,
};

struct PauseMenu {
  int32_t state;
  int32_t frame;  // frames in the state
  // 0 heading, 1 resume, 2 return to title, 3 retry; 4 question, 5 yes, 6 no.
  SprtInf items[7];
  SprtInf picture;  // the captured play field
};

struct ContinueMenu {
  int32_t state;
  int32_t frame;
  // 2 continue, 3 give up, 4 the remaining credits.
  SprtInf items[5];
  SprtInf picture;
};

class CTextOverlay {
 public:
  // ---- Nodes (game/text_overlay.cpp) ----------------------------------------
  // Update priority 1; draw priorities 16 (texts, menus) and 11 (popups,
  // gauge numbers). 0, or -1 when the update node's loader failed.
  int RegisterChain();
  void CutChain();
  static int32_t OnUpdate(void* argument);
  static int32_t OnAdded(void* argument);
  static int32_t OnDeleted(void* argument);
  static int32_t OnDrawTop(void* argument);
  static int32_t OnDrawHud(void* argument);

  void Reset();
  void StartHudScripts();
  // Position on the screen.
  void AddText(float x, float y, float z, const char* text);
  void Printf(float x, float y, float z, const char* format, ...) __attribute__((format(printf, 5, 6)));
  // -1 is the default white.
  void SetColor(uint32_t argb) { m_dwTextColor = argb; }
  void SetHighlight(int on) { m_bHighlight = on; }
  void SetTextScale(float x, float y) {
    m_fTextScaleX = x;
    m_fTextScaleY = y;
  }
  void ClearTexts() { m_nTextCount = 0; }
  // Position in play-field coordinates.
  void AddScorePopup(float x, float y, int32_t value, uint32_t color);
  void AddReservedScorePopup(float x, float y, int32_t value, uint32_t color);
  void SetIndicatorMode(int n);
  int GetIndicatorMode() const { return m_nIndicatorMode; }

  void DrawTexts();
  void DrawMarkers();
  void DrawPopups(ScorePopup* ring, int count);
  void DrawGauges();

  // ---- The menus (game/pause_menu.cpp) ----------------------------------------
  void UpdatePauseMenu();
  void DrawPauseMenu();
  void UpdateContinueMenu();
  void DrawContinueMenu();

  // ---- Members, in the record's order -------------------------------------------
  SprtInf m_GlyphSprite;
  SprtInf m_DigitSprite;
  SprtInf m_GaugeLabel;   // script 4
  SprtInf m_GaugeDigits;  // script 3
  SprtInf m_BorderMark;   // script 5
  SprtInf m_aMarkers[4];  // script 6; x −999 hides one
  int32_t m_abMarkerFlag[4];
  TextEntry m_aTexts[kTextQueueSize];
  int32_t m_nTextCount;
  uint32_t m_dwTextColor;
  float m_fTextScaleX, m_fTextScaleY;
  int32_t m_bPlayfieldViewport;
  int32_t m_bHighlight;
  int32_t m_nIndicatorMode;
  int32_t m_nGlyphAdvance;
  int32_t m_nPopupNext, m_nReservedPopupNext;
  PauseMenu m_PauseMenu;
  ContinueMenu m_ContinueMenu;
  ScorePopup m_aPopups[kPopupRingSize];
  ScorePopup m_aReservedPopups[kReservedPopupRingSize];

  // Kept beside the object, not cleared with it.
  FrameChainNode m_UpdateNode;
  FrameChainNode m_DrawTopNode;
  FrameChainNode m_DrawHudNode;
  // Scratch of DrawPopups.
  PopupDigitCopies m_PopupDigitCopies;
};

extern CTextOverlay g_TextOverlay;

// Sprite numbers of "data/ascii.anm".
enum : int {
  OVERLAY_GLYPH_SPACE = 32 - 1,    // glyph of character c: c − 1
  OVERLAY_PRECOLORED_OFFSET = 123, // pre-coloured glyph: c + 123
  OVERLAY_POPUP_FADE1 = 11,
  OVERLAY_POPUP_FADE2 = 21,
  OVERLAY_GAUGE_DIGIT = 132,
  OVERLAY_SCRIPT_GAUGE_DIGITS = 3,
  OVERLAY_SCRIPT_GAUGE_LABEL = 4,
  OVERLAY_SCRIPT_BORDER_MARK = 5,
  OVERLAY_SCRIPT_MARKER = 6,
  PAUSE_MENU_FIRST_SCRIPT = 253,
  CONTINUE_MENU_FIRST_SCRIPT = 260,
  CONTINUE_MENU_CREDITS_SCRIPT = 264,
  CONTINUE_MENU_CREDITS_SPRITE = 266,  // minus the continues used
  CAPTURE_SCRIPT = 1828,
};
