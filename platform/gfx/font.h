// Text output into a pixel area in memory, shaped after the drawing context
// the game's text pipeline expects: a logical font selected into a context,
// a bitmap of a given bit-field layout selected as its target, a text colour,
// a background mode, and one call that writes a Shift-JIS string at a cell
// position.
//
// What the pipeline relies on, and this layer guarantees:
//  - the face is a Japanese fixed-pitch gothic found through fontconfig
//    (whatever the requested face name maps to, else IPAGothic);
//  - a positive font height is the cell height: ascent plus descent of the
//    face's Windows metrics fill exactly that many rows, the cell's top at the
//    y given to TextOut;
//  - half-width characters (one Shift-JIS byte) advance half the cell height,
//    full-width characters (two bytes) the whole cell height;
//  - weight 600 and above is emboldened; antialiased quality blends the text
//    colour onto the pixels by coverage, other qualities draw bi-level;
//  - every pixel the text touches is written with the alpha bits of the layout
//    clear (the bits outside the red, green and blue masks are zero); pixels
//    the text does not touch keep their value.
#pragma once
#include <cstdint>

namespace platform {

// Bit-field layout of a text bitmap's pixels (16 or 32 bits per pixel).
struct TextPixelLayout {
  int bitsPerPixel;
  uint32_t alphaMask;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};

enum : int {
  TEXT_CHARSET_SHIFTJIS = 128,
  TEXT_QUALITY_DEFAULT = 0,
  TEXT_QUALITY_NONANTIALIASED = 3,
  TEXT_QUALITY_ANTIALIASED = 4,
  TEXT_PITCH_FIXED = 0x01,
  TEXT_FAMILY_ROMAN = 0x10,
  TEXT_FONT_NAME_MAX = 32,
};

struct TextFontRequest {
  int height;          // > 0 cell height in pixels; < 0 character (em) height
  int width;           // 0 the face's own proportions
  int weight;          // 400 normal, 700 bold
  bool italic;
  bool underline;
  bool strikeOut;
  int charset;         // TEXT_CHARSET_SHIFTJIS
  int quality;         // TEXT_QUALITY_*
  int pitchAndFamily;  // TEXT_PITCH_* | TEXT_FAMILY_*
  const char* face;    // UTF-8 face name, looked up through fontconfig
};

// A logical font: the size and rendering options of the one shared face.
// Creating one loads the face on first use; it holds no allocation.
class TextFont {
 public:
  TextFont();
  // 0, or -1 when no suitable face exists or the size is unusable.
  int Create(const TextFontRequest& request);
  void Release();
  bool IsCreated() const { return m_bCreated != 0; }

  int CellHeight() const { return m_nCellHeight; }
  int Ascent() const { return m_nAscent; }
  // Advance of a half-width character; a full-width one advances twice this.
  int HalfAdvance() const { return m_nHalfAdvance; }

  uint8_t m_bCreated;
  uint8_t m_bBold;
  uint8_t m_bAntialiased;
  uint8_t m_bItalic;
  uint8_t m_bUnderline;
  uint8_t m_bStrikeOut;
  int m_nCellHeight;
  int m_nAscent;
  int m_nHalfAdvance;
  int m_nPixelSize26_6;  // em size in 1/64 pixel
};

// A bitmap in memory in a given layout, rows top-down, pitch a multiple of 4.
class TextBitmap {
 public:
  TextBitmap();
  ~TextBitmap();
  // Allocates zeroed pixels; 0, or -1 for a bad size or layout or no memory.
  int Create(int width, int height, const TextPixelLayout& layout);
  void Release();
  bool IsCreated() const { return m_pPixels != nullptr; }
  // Every pixel TextOut has written since Create or the last ResetTouched
  // lies in columns [m_nTouchedLeft, m_nTouchedRight) (empty when right <=
  // left), so a caller can skip the columns text never reached.
  void ResetTouched() { m_nTouchedLeft = m_nTouchedRight = 0; }

  uint8_t* m_pPixels;
  int m_nWidth;
  int m_nHeight;
  int m_nPitch;
  TextPixelLayout m_Layout;
  int m_nTouchedLeft;
  int m_nTouchedRight;

  TextBitmap(const TextBitmap&) = delete;
  TextBitmap& operator=(const TextBitmap&) = delete;
};

enum TextBackgroundMode : int {
  TEXT_BK_TRANSPARENT = 1,
  TEXT_BK_OPAQUE = 2,
};

// A drawing context: the bitmap and font selected into it and its text
// state. Selecting returns what was selected before, as the pipeline restores
// it afterwards.
class TextContext {
 public:
  TextContext();
  TextBitmap* SelectBitmap(TextBitmap* bitmap);
  const TextFont* SelectFont(const TextFont* font);
  void SetTextColor(uint32_t colorBgr) { m_dwTextColor = colorBgr; }  // 0x00BBGGRR
  void SetBackgroundColor(uint32_t colorBgr) { m_dwBackColor = colorBgr; }
  void SetBackgroundMode(TextBackgroundMode mode) { m_nBackMode = mode; }

  // Writes length bytes of Shift-JIS text (code page 932) with the cell's
  // top-left corner at (x, y), clipped to the bitmap. A lead byte without its
  // trail byte ends the text. 0, or -1 when no bitmap or font is selected.
  int TextOut(int x, int y, const char* cp932, int length);

  TextBitmap* m_pBitmap;
  const TextFont* m_pFont;
  uint32_t m_dwTextColor;
  uint32_t m_dwBackColor;
  int m_nBackMode;
};

// True when b is the first byte of a two-byte Shift-JIS character.
inline bool IsCp932LeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Frees the shared face (at exit; the next font creation loads it again).
void ShutdownTextFonts();

}  // namespace platform
