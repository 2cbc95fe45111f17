// Text drawn into the texture of a sprite: the text is drawn at twice the
// final resolution in a bold fixed-pitch gothic with a black outline into a
// 16-bit work area, its alpha made from what the text touched, copied to the
// 1024 x 64 staging surface and scaled down by two into a band of the
// sprite's texture. Texts are Shift-JIS bytes.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/gfx/font.h"
#include "platform/gfx/gfx_types.h"

namespace platform {
class Surface;
class Texture;
}  // namespace platform

// The work area: at most 1024 columns (512 texture pixels) and 64 rows (a
// glyph size of at most 32) at double resolution.
constexpr int kTextStagingWidth = 1024;
constexpr int kTextStagingHeight = 64;
constexpr int kSprtTextMax = 75;  // bytes of one formatted text

struct TextFormatRow {
  platform::TextureFormat format;
  int bitsPerPixel;
  uint32_t alphaMask, redMask, greenMask, blueMask;
};
// The pixel layouts a text surface can take.
extern const TextFormatRow TextFormatTable[6];

// A drawing context over a bitmap in one of the table's pixel formats.
class CTextSurface {
 public:
  CTextSurface();
  ~CTextSurface() { Release(); }

  // Drops what it held, then a zeroed width x height bitmap in the format.
  // False for a format outside the table or no memory.
  bool Create(int width, int height, platform::TextureFormat format);
  // Create, retrying R5G6B5 as X8R8G8B8 and A1R5G5B5 or A4R4G4B4 as A8R8G8B8.
  bool CreateWithFallback(int width, int height, platform::TextureFormat format);
  // The bitmap held, zeroed, and a new context on it, as Create leaves
  // them; false when nothing is held. Without `zero` the pixels stay as
  // they are (for a caller that fills the part it reads itself).
  bool Restart(bool zero = true);
  // False when nothing was held.
  bool Destroy();
  bool Release() { return Destroy(); }
  // Inverts the alpha of the area (column, row, width x rows), clamped to the
  // bitmap; 16-bit A1R5G5B5 pixels that end opaque are shaded darker towards
  // the bottom (by up to a quarter when weak). False for a format without
  // alpha.
  bool FixAlpha(int column, int row, int width, int rows, bool weak);
  // FixAlpha of the area for its columns [first, end) alone: each pixel
  // ends as FixAlpha of the whole area leaves it.
  bool FixAlphaColumns(int column, int row, int width, int rows, bool weak, int first, int end);
  // Copies the bitmap row by row into the surface when it has the same
  // format and at least the same size; false otherwise or when the lock fails.
  bool CopyToD3DSurface(platform::Surface* surface);
  // The same for the bitmap's top-left columns x rows alone (clamped to the
  // bitmap); the rest of the surface is left as it was.
  bool CopyAreaToD3DSurface(platform::Surface* surface, int columns, int rows);

  uint8_t* GetPixels() { return m_pBits; }
  int GetPitch() const { return m_nPitch; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  platform::TextContext* GetDC() { return &m_DC; }
  int32_t GetFormat() const { return m_nFormat; }
  bool HasDib() const { return m_Dib.IsCreated(); }

  int32_t m_nFormat;  // platform::TextureFormat; -1 none
  int m_nWidth;
  int m_nHeight;
  uint32_t m_dwSize;  // pitch x height
  int m_nPitch;
  platform::TextContext m_DC;
  platform::TextBitmap* m_pOldBitmap;
  platform::TextBitmap m_Dib;
  uint8_t* m_pBits;
};

// The staging surface (1024 x 64, A1R5G5B5): made by the start-up loader,
// released at shutdown. 0 or -1.
int CreateTextStagingSurface();
void ReleaseTextStagingSurface();
extern platform::Surface* g_pTextStagingSurface;

// Draws text (Shift-JIS) at column x of a band of the texture from row y,
// gh rows high and w columns wide (at most 512): g is the glyph width in
// texture pixels, colorBgr 0x00BBGGRR, outline -1 thin and anything else
// thick. 0, or -1 with the texture unchanged.
int DrawTextToTexture(int x, int y, int w, int g, int gh, uint32_t colorBgr, int outline, const char* text,
                      platform::Texture* texture);

// printf into out (kSprtTextMax + 1 bytes); the format is UTF-8 source text
// and is converted to Shift-JIS first, text arguments must be Shift-JIS.
// Output beyond 75 bytes is cut at a character boundary. Returns the length.
int FormatSprtText(char* out, const char* formatUtf8, va_list args);

// Every text the sprite print entries draw, as they draw it, for the sprite
// observer (graphics/sprite_manager.h: the tests' over the scenes' texts,
// the golden trace's draw digest), which sees texts by what they say and
// where rather than by the pixels the machine's fonts make of them.
struct SprtTextWatched {
  const char* text;  // as formatted: the Shift-JIS bytes that go to the font
  uint32_t colorBgr;
  int outline;       // -1 thin, any other value thick
  int align;         // 0 left, 1 right, 2 centred (the band is cleared first)
  int sprite;        // the sprite record's number; -1 a record of no table
  int textureSlot;
  const platform::Texture* texture;  // the slot's, null when it has none
  int x, y;          // where the text starts in the texture
  int left;          // the sprite's left, where an aligned text's band clear starts
  int bandWidth;
  int glyphWidth, glyphHeight;  // as drawn: scaled by the sprite's record
};
