#include "platform/gfx/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The one face every text font uses; loaded on the first font creation.
struct SharedFace {
  FT_Library library;
  FT_Face face;
  int unitsPerEm;
  int winAscent;   // font units above the baseline of the cell
  int winDescent;  // font units below it
  bool tried;      // a failed lookup is not repeated every call
};
SharedFace s_Face;

// FreeType's memory: rendering a glyph allocates and frees its working
// buffers, and a text is drawn during play, so the blocks come from free
// lists by size class (powers of two from 16 bytes to 64 KiB) and go back to
// them; a class with nothing free takes a new block from the heap, which
// stays the library's for good. Larger blocks go to the heap and back.
constexpr int kPoolClasses = 13;             // 16 << 12 = 64 KiB
constexpr size_t kPoolHeader = 16;           // the class index (or -1), alignment kept
struct PoolBlock {
  PoolBlock* next;
};
PoolBlock* s_apPoolFree[kPoolClasses];

int PoolClass(size_t size) {
  int c = 0;
  for (size_t cap = 16; cap < size; cap <<= 1)
    if (++c >= kPoolClasses) return -1;
  return c;
}

void* PoolAlloc(FT_Memory, long size) {
  if (size <= 0) return nullptr;
  const int c = PoolClass(static_cast<size_t>(size));
  uint8_t* base;
  if (c >= 0 && s_apPoolFree[c] != nullptr) {
    base = reinterpret_cast<uint8_t*>(s_apPoolFree[c]) - kPoolHeader;
    s_apPoolFree[c] = s_apPoolFree[c]->next;
  } else {
    const size_t bytes = c >= 0 ? (static_cast<size_t>(16) << c) : static_cast<size_t>(size);
    base = static_cast<uint8_t*>(std::malloc(kPoolHeader + bytes));
    if (base == nullptr) return nullptr;
  }
  const int32_t tag = c;
  std::memcpy(base, &tag, sizeof tag);
  // Handed out zeroed, as a fresh heap block would be (FreeType zeroes what
  // it needs zeroed itself).
  std::memset(base + kPoolHeader, 0, static_cast<size_t>(size));
  return base + kPoolHeader;
}

void PoolFree(FT_Memory, void* block) {
  if (block == nullptr) return;
  uint8_t* base = static_cast<uint8_t*>(block) - kPoolHeader;
  int32_t c;
  std::memcpy(&c, base, sizeof c);
  if (c < 0) {
    std::free(base);
    return;
  }
  PoolBlock* b = static_cast<PoolBlock*>(block);
  b->next = s_apPoolFree[c];
  s_apPoolFree[c] = b;
}

void* PoolRealloc(FT_Memory memory, long current, long size, void* block) {
  if (block == nullptr) return PoolAlloc(memory, size);
  uint8_t* base = static_cast<uint8_t*>(block) - kPoolHeader;
  int32_t c;
  std::memcpy(&c, base, sizeof c);
  if (c >= 0 && size > 0 && static_cast<size_t>(size) <= (static_cast<size_t>(16) << c)) return block;
  void* grown = PoolAlloc(memory, size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, static_cast<size_t>(current < size ? current : size));
  PoolFree(memory, block);
  return grown;
}

FT_MemoryRec_ s_PoolMemory = {nullptr, &PoolAlloc, &PoolFree, &PoolRealloc};

// Spare blocks in every class (about 290 KiB in all), made when the face
// opens: a glyph with more points or a larger bitmap than any before takes
// one of these rather than growing the heap during play.
int PoolSpares(int c) { return c < 8 ? 8 : 2; }

void ReservePoolBlocks() {
  for (int c = 0; c < kPoolClasses; ++c) {
    for (int k = 0; k < PoolSpares(c); ++k) {
      uint8_t* base = static_cast<uint8_t*>(std::malloc(kPoolHeader + (static_cast<size_t>(16) << c)));
      if (base == nullptr) return;
      std::memcpy(base, &c, sizeof c);
      PoolFree(nullptr, base + kPoolHeader);
    }
  }
}

bool FaceCoversJapanese(FcPattern* font) {
  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) return false;
  // Hiragana a, the kanji of "kanji", the wave dash: the characters the game's texts need most.
  return FcCharSetHasChar(charset, 0x3042) && FcCharSetHasChar(charset, 0x6F22) &&
         FcCharSetHasChar(charset, 0xFF5E);
}

// Asks fontconfig for a monospaced Japanese face matching the name; returns
// a malloc'd file path and the face index, or null.
char* FindFaceFile(const char* name, int* index) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(""));
  if (pattern == nullptr) return nullptr;
  if (name != nullptr && name[0] != '\0') {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
  }
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(pattern, FC_SPACING, FC_DUAL);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (font == nullptr) return nullptr;
  char* path = nullptr;
  FcChar8* file = nullptr;
  int spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
  if (FaceCoversJapanese(font) && spacing >= FC_DUAL &&
      FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
    path = strdup(reinterpret_cast<const char*>(file));
    *index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, index);
  }
  FcPatternDestroy(font);
  return path;
}

bool LoadSharedFace(const char* requested) {
  if (s_Face.face != nullptr) return true;
  if (s_Face.tried) return false;
  s_Face.tried = true;
  if (!FcInit()) return false;
  if (FT_New_Library(&s_PoolMemory, &s_Face.library) != 0) {
    s_Face.library = nullptr;
    return false;
  }
  FT_Add_Default_Modules(s_Face.library);
  FT_Set_Default_Properties(s_Face.library);
  const char* names[] = {requested, "IPAGothic", "monospace"};
  for (const char* name : names) {
    int index = 0;
    char* path = FindFaceFile(name, &index);
    if (path == nullptr) continue;
    FT_Face face = nullptr;
    FT_Error error = FT_New_Face(s_Face.library, path, index, &face);
    std::free(path);
    if (error != 0) continue;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
      FT_Done_Face(face);
      continue;
    }
    s_Face.face = face;
    s_Face.unitsPerEm = face->units_per_EM;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
      s_Face.winAscent = os2->usWinAscent;
      s_Face.winDescent = os2->usWinDescent;
    } else {
      s_Face.winAscent = face->ascender;
      s_Face.winDescent = -face->descender;
      if (s_Face.winAscent + s_Face.winDescent <= 0) {
        s_Face.winAscent = face->units_per_EM;
        s_Face.winDescent = 0;
      }
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    ReservePoolBlocks();
    return true;
  }
  FT_Done_Library(s_Face.library);
  s_Face.library = nullptr;
  return false;
}

int CountTrailingZeros(uint32_t mask) { return mask == 0 ? 0 : __builtin_ctz(mask); }
int CountBits(uint32_t mask) { return __builtin_popcount(mask); }

uint32_t ReadPixel(const TextBitmap& bm, int x, int y) {
  const uint8_t* row = bm.m_pPixels + static_cast<size_t>(y) * bm.m_nPitch;
  if (bm.m_Layout.bitsPerPixel == 16) {
    uint16_t v;
    std::memcpy(&v, row + x * 2, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, row + x * 4, 4);
  return v;
}

void WritePixel(TextBitmap& bm, int x, int y, uint32_t value) {
  uint8_t* row = bm.m_pPixels + static_cast<size_t>(y) * bm.m_nPitch;
  if (bm.m_Layout.bitsPerPixel == 16) {
    uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(row + x * 2, &v, 2);
  } else {
    std::memcpy(row + x * 4, &value, 4);
  }
}

// A bit-field layout's colour channels with their shifts and widths worked
// out once per text rather than for every pixel.
struct ChannelSpec {
  uint32_t mask;
  int shift;
  int bits;
  uint8_t expand[128];  // Channel8 of each value of a channel under 8 bits
};
struct BlendLayout {
  ChannelSpec channels[3];  // red, green, blue
};

BlendLayout MakeBlendLayout(const TextPixelLayout& l) {
  BlendLayout b;
  const uint32_t masks[3] = {l.redMask, l.greenMask, l.blueMask};
  for (int i = 0; i < 3; ++i) {
    ChannelSpec& c = b.channels[i];
    c.mask = masks[i];
    c.shift = CountTrailingZeros(masks[i]);
    c.bits = CountBits(masks[i]);
    if (c.bits > 0 && c.bits < 8) {
      const uint32_t max = (1u << c.bits) - 1;
      for (uint32_t v = 0; v <= max; ++v) c.expand[v] = static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
  }
  return b;
}

// Channel8 and Pack8 over a worked-out channel.
uint32_t Channel8(uint32_t pixel, const ChannelSpec& c) {
  if (c.bits == 0) return 0;
  uint32_t v = (pixel & c.mask) >> c.shift;
  if (c.bits >= 8) return v >> (c.bits - 8);
  return c.expand[v];
}

uint32_t Pack8(uint32_t v8, const ChannelSpec& c) {
  if (c.bits == 0) return 0;
  uint32_t v = c.bits >= 8 ? (v8 << (c.bits - 8)) : (v8 >> (8 - c.bits));
  return (v << c.shift) & c.mask;
}

// Widens the bitmap's touched columns to take in [left, right).
void MarkTouched(TextBitmap& bm, int left, int right) {
  if (left >= right) return;
  if (bm.m_nTouchedLeft >= bm.m_nTouchedRight) {
    bm.m_nTouchedLeft = left;
    bm.m_nTouchedRight = right;
    return;
  }
  if (left < bm.m_nTouchedLeft) bm.m_nTouchedLeft = left;
  if (right > bm.m_nTouchedRight) bm.m_nTouchedRight = right;
}

// Blends the text colour onto one pixel by coverage (0-255). The result
// carries only the colour bits: alpha and unused bits end clear.
void BlendPixel(TextBitmap& bm, const BlendLayout& layout, int x, int y, uint32_t colorBgr, uint32_t coverage) {
  if (coverage == 0 || x < 0 || y < 0 || x >= bm.m_nWidth || y >= bm.m_nHeight) return;
  MarkTouched(bm, x, x + 1);
  uint32_t src[3] = {colorBgr & 0xFF, (colorBgr >> 8) & 0xFF, (colorBgr >> 16) & 0xFF};
  uint32_t old = ReadPixel(bm, x, y);
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t d = Channel8(old, layout.channels[i]);
    int32_t v = static_cast<int32_t>(d) +
                (static_cast<int32_t>(src[i]) - static_cast<int32_t>(d)) * static_cast<int32_t>(coverage) / 255;
    out |= Pack8(static_cast<uint32_t>(v), layout.channels[i]);
  }
  WritePixel(bm, x, y, out);
}

// Blends the text colour onto a run of pixels by their coverage, as
// BlendPixel does pixel by pixel: untouched where the coverage is 0, the
// text colour itself where it is 255 (the blend's result there), the blend
// otherwise. The run lies inside the bitmap. Five-bit channels at 10, 5 and 0
// (the work area's layout) take a path with the channels fixed.
template <typename Pixel, bool kFive55>
void BlendRun(uint8_t* row, int x, const uint8_t* coverage, int count, const BlendLayout& layout, uint32_t colorBgr) {
  const int32_t src[3] = {static_cast<int32_t>(colorBgr & 0xFF), static_cast<int32_t>((colorBgr >> 8) & 0xFF),
                          static_cast<int32_t>((colorBgr >> 16) & 0xFF)};
  uint32_t solid = 0;
  for (int i = 0; i < 3; ++i) solid |= Pack8(static_cast<uint32_t>(src[i]), layout.channels[i]);
  const uint8_t* expand = layout.channels[0].expand;  // the same for the three five-bit channels
  // Black over black (the outline passes over the cleared area and over
  // one another) blends to black in every channel.
  const bool black = kFive55 && src[0] == 0 && src[1] == 0 && src[2] == 0;
  uint8_t* p = row + static_cast<size_t>(x) * sizeof(Pixel);
  if (black && coverage != nullptr) {
    // The outline passes: where the whole run lies over black, every
    // covered pixel ends black (the blend's result there, at any coverage)
    // and the rest stay; all at once, no pixel taken apart.
    uint32_t overColour = 0;
    for (int i = 0; i < count; ++i) {
      uint16_t v;
      std::memcpy(&v, p + 2 * i, 2);
      overColour |= static_cast<uint32_t>(coverage[i] != 0) & static_cast<uint32_t>((v & 0x7FFF) != 0);
    }
    if (overColour == 0) {
      for (int i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        v = coverage[i] != 0 ? 0 : v;
        std::memcpy(p + 2 * i, &v, 2);
      }
      return;
    }
  }
  for (int i = 0; i < count; ++i, p += sizeof(Pixel)) {
    const int32_t c = coverage != nullptr ? coverage[i] : 255;
    if (c == 0) continue;
    Pixel value;
    if (c == 255) {
      value = static_cast<Pixel>(solid);
    } else {
      std::memcpy(&value, p, sizeof value);
      if (black && (value & 0x7FFF) == 0) {
        value = 0;
        std::memcpy(p, &value, sizeof value);
        continue;
      }
      uint32_t out = 0;
      for (int k = 0; k < 3; ++k) {
        if (kFive55) {
          const int shift = 10 - 5 * k;
          const int32_t d = expand[(value >> shift) & 0x1F];
          const int32_t v = d + (src[k] - d) * c / 255;
          out |= (static_cast<uint32_t>(v) >> 3) << shift;
        } else {
          const int32_t d = static_cast<int32_t>(Channel8(value, layout.channels[k]));
          const int32_t v = d + (src[k] - d) * c / 255;
          out |= Pack8(static_cast<uint32_t>(v), layout.channels[k]);
        }
      }
      value = static_cast<Pixel>(out);
    }
    std::memcpy(p, &value, sizeof value);
  }
}

bool IsFive55(const TextPixelLayout& l) {
  return l.bitsPerPixel == 16 && l.redMask == 0x7C00 && l.greenMask == 0x3E0 && l.blueMask == 0x1F;
}

// A block of coverage (rows of `pitch`; null for full coverage) blended with
// its top-left corner at (left, top), clipped to the bitmap.
void BlendBlock(TextBitmap& bm, const BlendLayout& layout, const uint8_t* coverage, int pitch, int width, int rows,
                int left, int top, uint32_t colorBgr) {
  const int c0 = left < 0 ? -left : 0;
  const int c1 = left + width > bm.m_nWidth ? bm.m_nWidth - left : width;
  const int r0 = top < 0 ? -top : 0;
  const int r1 = top + rows > bm.m_nHeight ? bm.m_nHeight - top : rows;
  if (c0 >= c1 || r0 >= r1) return;
  MarkTouched(bm, left + c0, left + c1);
  const bool five55 = IsFive55(bm.m_Layout);
  for (int r = r0; r < r1; ++r) {
    uint8_t* line = bm.m_pPixels + static_cast<size_t>(top + r) * bm.m_nPitch;
    const uint8_t* src = coverage != nullptr ? coverage + static_cast<ptrdiff_t>(r) * pitch + c0 : nullptr;
    if (five55)
      BlendRun<uint16_t, true>(line, left + c0, src, c1 - c0, layout, colorBgr);
    else if (bm.m_Layout.bitsPerPixel == 16)
      BlendRun<uint16_t, false>(line, left + c0, src, c1 - c0, layout, colorBgr);
    else
      BlendRun<uint32_t, false>(line, left + c0, src, c1 - c0, layout, colorBgr);
  }
}

void FillCell(TextBitmap& bm, const BlendLayout& layout, int x0, int y0, int w, int h, uint32_t colorBgr) {
  if (w <= 0 || h <= 0) return;
  BlendBlock(bm, layout, nullptr, 0, w, h, x0, y0, colorBgr);
}

// The CP932 decoder every text shares, opened at the first text (each
// character's decode starts from its initial state); until it opens, only
// ASCII decodes.
iconv_t s_Cp932 = reinterpret_cast<iconv_t>(-1);

iconv_t Cp932Decoder() {
  if (s_Cp932 == reinterpret_cast<iconv_t>(-1)) s_Cp932 = iconv_open("UTF-32LE", "CP932");
  return s_Cp932;
}

// Decodes one Shift-JIS character (1 or 2 bytes) to a code point; 0 when the
// table has none.
uint32_t DecodeCp932(iconv_t cd, const char* bytes, size_t count) {
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return (count == 1 && static_cast<uint8_t>(bytes[0]) < 0x80) ? static_cast<uint8_t>(bytes[0]) : 0;
  }
  char in[2] = {bytes[0], count > 1 ? bytes[1] : '\0'};
  unsigned char out[8] = {};
  char* src = in;
  size_t srcLeft = count;
  char* dst = reinterpret_cast<char*>(out);
  size_t dstLeft = sizeof(out);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return 0;
  if (sizeof(out) - dstLeft < 4) return 0;
  return static_cast<uint32_t>(out[0]) | (static_cast<uint32_t>(out[1]) << 8) |
         (static_cast<uint32_t>(out[2]) << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

// Rendered glyphs, kept: every text is drawn five times over (its outline
// and its face) and its lines come back, and a glyph renders the same every
// time, so one rendered once is blitted from here. Four ways to a set, the
// set chosen by the character and the font's rendering settings; a glyph
// larger than a slot is rendered each time.
constexpr int kGlyphSlots = 128;
constexpr int kGlyphWays = 4;  // slots per set: a line's characters rarely push each other out
constexpr int kGlyphSets = kGlyphSlots / kGlyphWays;
constexpr int kGlyphSide = 64;

struct GlyphKey {
  uint32_t code;
  int pixelSize26_6;
  uint8_t bold, italic, antialiased;
  bool operator==(const GlyphKey& o) const {
    return code == o.code && pixelSize26_6 == o.pixelSize26_6 && bold == o.bold && italic == o.italic &&
           antialiased == o.antialiased;
  }
};

struct CachedGlyph {
  bool used;
  GlyphKey key;
  bool empty;  // nothing to draw: no glyph for the character, or it would not render
  int ownAdvance;
  int left, top;  // the bitmap's offsets from the pen and the baseline
  int width, rows;
  uint8_t coverage[kGlyphSide * kGlyphSide];
};
CachedGlyph s_aGlyphs[kGlyphSlots];
uint8_t s_abGlyphVictim[kGlyphSets];  // the way of each set a new glyph takes next

// The character size last set on the face (FT_Set_Char_Size is costly and
// only needed again when it changes); 0 when unknown.
int s_nFaceSize26_6 = 0;

bool SetFaceSize(int size26_6) {
  if (size26_6 == s_nFaceSize26_6) return true;
  s_nFaceSize26_6 = 0;
  if (FT_Set_Char_Size(s_Face.face, 0, size26_6, 72, 72) != 0) return false;
  s_nFaceSize26_6 = size26_6;
  return true;
}

void ForgetGlyphs() {
  for (CachedGlyph& g : s_aGlyphs) g.used = false;
  s_nFaceSize26_6 = 0;
}

// Renders the glyph into the face's slot; false when there is nothing to draw.
bool RenderGlyph(const TextFont& font, uint32_t code) {
  FT_Face face = s_Face.face;
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) return false;
  FT_Int32 load = FT_LOAD_NO_BITMAP | (font.m_bAntialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  if (FT_Load_Glyph(face, index, load) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (font.m_bItalic) {
    FT_Matrix shear = {0x10000, 0x5800, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  if (font.m_bBold) {
    FT_Pos strength = font.m_nPixelSize26_6 / 24;
    if (strength < 32) strength = 32;
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
  }
  return FT_Render_Glyph(slot, font.m_bAntialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
}

// The slot's bitmap as coverage bytes (0-255), rows of `pitch`.
void SlotCoverage(const FT_Bitmap& gb, uint8_t* out, int pitch) {
  for (unsigned row = 0; row < gb.rows; ++row) {
    const unsigned char* src = gb.buffer + static_cast<ptrdiff_t>(row) * gb.pitch;
    uint8_t* dst = out + static_cast<ptrdiff_t>(row) * pitch;
    for (unsigned col = 0; col < gb.width; ++col) {
      if (gb.pixel_mode == FT_PIXEL_MODE_MONO)
        dst[col] = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
      else
        dst[col] = src[col];
    }
  }
}

// The glyph sits centred in its cell; its own advance is the face's.
// false when the face's size cannot be set (the text stops there).
bool DrawGlyph(TextBitmap& bm, const BlendLayout& layout, const TextFont& font, uint32_t code, int cellX, int cellY,
               int cellWidth, uint32_t colorBgr) {
  const GlyphKey key = {code, font.m_nPixelSize26_6, font.m_bBold, font.m_bItalic, font.m_bAntialiased};
  const uint32_t hash = (code * 2654435761u) ^ (static_cast<uint32_t>(font.m_nPixelSize26_6) * 40503u) ^
                        (static_cast<uint32_t>(font.m_bBold) << 1) ^ (static_cast<uint32_t>(font.m_bItalic) << 2) ^
                        (static_cast<uint32_t>(font.m_bAntialiased) << 3);
  CachedGlyph* set = &s_aGlyphs[((hash >> 7) % kGlyphSets) * kGlyphWays];
  int way = 0;
  while (way < kGlyphWays && !(set[way].used && set[way].key == key)) ++way;
  if (way == kGlyphWays) {
    uint8_t& victim = s_abGlyphVictim[(hash >> 7) % kGlyphSets];
    way = victim;
    victim = static_cast<uint8_t>((victim + 1) % kGlyphWays);
  }
  CachedGlyph& g = set[way];
  if (!(g.used && g.key == key)) {
    if (!SetFaceSize(font.m_nPixelSize26_6)) return false;
    g.used = false;
    if (!RenderGlyph(font, code)) {
      g = CachedGlyph{true, key, true, 0, 0, 0, 0, 0, {}};
      return true;
    }
    FT_GlyphSlot slot = s_Face.face->glyph;
    const FT_Bitmap& gb = slot->bitmap;
    const int ownAdvance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (gb.width > static_cast<unsigned>(kGlyphSide) || gb.rows > static_cast<unsigned>(kGlyphSide)) {
      // Too large to keep: drawn straight from the slot.
      const int left = cellX + (cellWidth - ownAdvance) / 2 + slot->bitmap_left;
      const int top = cellY + font.m_nAscent - slot->bitmap_top;
      for (unsigned r = 0; r < gb.rows; ++r) {
        const int y = top + static_cast<int>(r);
        if (y < 0 || y >= bm.m_nHeight) continue;
        const unsigned char* src = gb.buffer + static_cast<ptrdiff_t>(r) * gb.pitch;
        for (unsigned col = 0; col < gb.width; ++col) {
          const uint32_t coverage =
              gb.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0) : src[col];
          BlendPixel(bm, layout, left + static_cast<int>(col), y, colorBgr, coverage);
        }
      }
      return true;
    }
    g.used = true;
    g.key = key;
    g.empty = false;
    g.ownAdvance = ownAdvance;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(gb.width);
    g.rows = static_cast<int>(gb.rows);
    SlotCoverage(gb, g.coverage, kGlyphSide);
  }
  if (g.empty) return true;
  const int left = cellX + (cellWidth - g.ownAdvance) / 2 + g.left;
  const int top = cellY + font.m_nAscent - g.top;
  BlendBlock(bm, layout, g.coverage, kGlyphSide, g.width, g.rows, left, top, colorBgr);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TextFont

TextFont::TextFont() { Release(); }

int TextFont::Create(const TextFontRequest& request) {
  Release();
  if (request.height == 0 || request.height > 4096 || request.height < -4096) return -1;
  if (!LoadSharedFace(request.face)) return -1;
  int64_t sum = s_Face.winAscent + s_Face.winDescent;
  int64_t em64;
  int cell;
  if (request.height > 0) {
    cell = request.height;
    em64 = (static_cast<int64_t>(cell) * 64 * s_Face.unitsPerEm + sum / 2) / sum;
  } else {
    em64 = static_cast<int64_t>(-request.height) * 64;
    cell = static_cast<int>((static_cast<int64_t>(-request.height) * sum + s_Face.unitsPerEm / 2) / s_Face.unitsPerEm);
  }
  if (em64 < 64 || cell <= 0) return -1;
  m_nCellHeight = cell;
  m_nAscent = static_cast<int>((static_cast<int64_t>(s_Face.winAscent) * cell + sum / 2) / sum);
  m_nHalfAdvance = request.width > 0 ? request.width : cell / 2;
  m_nPixelSize26_6 = static_cast<int>(em64);
  m_bBold = request.weight >= 600;
  m_bAntialiased = request.quality != TEXT_QUALITY_NONANTIALIASED;
  m_bItalic = request.italic;
  m_bUnderline = request.underline;
  m_bStrikeOut = request.strikeOut;
  m_bCreated = 1;
  return 0;
}

void TextFont::Release() {
  m_bCreated = 0;
  m_bBold = 0;
  m_bAntialiased = 0;
  m_bItalic = 0;
  m_bUnderline = 0;
  m_bStrikeOut = 0;
  m_nCellHeight = 0;
  m_nAscent = 0;
  m_nHalfAdvance = 0;
  m_nPixelSize26_6 = 0;
}

// -------------------------------------------------------------- TextBitmap

TextBitmap::TextBitmap()
    : m_pPixels(nullptr), m_nWidth(0), m_nHeight(0), m_nPitch(0), m_Layout{}, m_nTouchedLeft(0), m_nTouchedRight(0) {}

TextBitmap::~TextBitmap() { Release(); }

int TextBitmap::Create(int width, int height, const TextPixelLayout& layout) {
  Release();
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return -1;
  if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32) return -1;
  int pitch = ((width * layout.bitsPerPixel / 8) + 3) & ~3;
  m_pPixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(pitch) * height, 1));
  if (m_pPixels == nullptr) return -1;
  m_nWidth = width;
  m_nHeight = height;
  m_nPitch = pitch;
  m_Layout = layout;
  ResetTouched();
  return 0;
}

void TextBitmap::Release() {
  std::free(m_pPixels);
  m_pPixels = nullptr;
  m_nWidth = m_nHeight = m_nPitch = 0;
  m_Layout = TextPixelLayout{};
  ResetTouched();
}

// ------------------------------------------------------------- TextContext

TextContext::TextContext()
    : m_pBitmap(nullptr), m_pFont(nullptr), m_dwTextColor(0), m_dwBackColor(0xFFFFFF), m_nBackMode(TEXT_BK_OPAQUE) {}

TextBitmap* TextContext::SelectBitmap(TextBitmap* bitmap) {
  TextBitmap* old = m_pBitmap;
  m_pBitmap = bitmap;
  return old;
}

const TextFont* TextContext::SelectFont(const TextFont* font) {
  const TextFont* old = m_pFont;
  m_pFont = font;
  return old;
}

int TextContext::TextOut(int x, int y, const char* cp932, int length) {
  if (m_pBitmap == nullptr || !m_pBitmap->IsCreated() || m_pFont == nullptr || !m_pFont->IsCreated() ||
      s_Face.face == nullptr) {
    return -1;
  }
  if (cp932 == nullptr || length <= 0) return 0;
  const TextFont& font = *m_pFont;
  if (!SetFaceSize(font.m_nPixelSize26_6)) return -1;
  const BlendLayout layout = MakeBlendLayout(m_pBitmap->m_Layout);
  iconv_t cd = Cp932Decoder();
  int pen = x;
  for (int i = 0; i < length;) {
    uint8_t lead = static_cast<uint8_t>(cp932[i]);
    size_t count = IsCp932LeadByte(lead) ? 2 : 1;
    if (count == 2 && i + 1 >= length) break;
    int advance = font.m_nHalfAdvance * static_cast<int>(count);
    if (m_nBackMode == TEXT_BK_OPAQUE)
      FillCell(*m_pBitmap, layout, pen, y, advance, font.m_nCellHeight, m_dwBackColor);
    uint32_t code = DecodeCp932(cd, cp932 + i, count);
    if (code > 0x20 && !DrawGlyph(*m_pBitmap, layout, font, code, pen, y, advance, m_dwTextColor)) return -1;
    int thickness = font.m_nCellHeight / 16 > 0 ? font.m_nCellHeight / 16 : 1;
    if (font.m_bUnderline) {
      FillCell(*m_pBitmap, layout, pen, y + font.m_nAscent + thickness, advance, thickness, m_dwTextColor);
    }
    if (font.m_bStrikeOut) {
      FillCell(*m_pBitmap, layout, pen, y + font.m_nAscent - font.m_nAscent / 3, advance, thickness, m_dwTextColor);
    }
    pen += advance;
    i += static_cast<int>(count);
  }
  return 0;
}

void ShutdownTextFonts() {
  ForgetGlyphs();
  if (s_Cp932 != reinterpret_cast<iconv_t>(-1)) iconv_close(s_Cp932);
  s_Cp932 = reinterpret_cast<iconv_t>(-1);
  if (s_Face.face != nullptr) FT_Done_Face(s_Face.face);
  if (s_Face.library != nullptr) FT_Done_Library(s_Face.library);
  s_Face = SharedFace{};
}

}  // namespace platform
