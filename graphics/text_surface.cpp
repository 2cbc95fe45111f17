#include "graphics/text_surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/supervisor.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "platform/system/text_codec.h"

using platform::TextureFormat;

const TextFormatRow TextFormatTable[6] = {
    {TextureFormat::X8R8G8B8, 32, 0, 0xFF0000, 0xFF00, 0xFF},
    {TextureFormat::A8R8G8B8, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
    {TextureFormat::X1R5G5B5, 16, 0, 0x7C00, 0x3E0, 0x1F},
    {TextureFormat::R5G6B5, 16, 0, 0xF800, 0x7E0, 0x1F},
    {TextureFormat::A1R5G5B5, 16, 0x8000, 0x7C00, 0x3E0, 0x1F},
    {TextureFormat::A4R4G4B4, 16, 0xF000, 0xF00, 0xF0, 0xF},
};

platform::Surface* g_pTextStagingSurface = nullptr;

namespace {

const TextFormatRow* FindFormat(TextureFormat format) {
  for (const TextFormatRow& row : TextFormatTable) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

// The face every text is drawn in; fontconfig maps it to the installed
// Japanese gothic.
const char kTextFace[] = "ＭＳ ゴシック";

// The font of texts drawn g pixels wide at the texture's scale (drawn at
// twice the size, then halved).
platform::TextFontRequest TextRequest(int g) {
  return platform::TextFontRequest{2 * g - 2,
                                   0,
                                   700,
                                   false,
                                   false,
                                   false,
                                   platform::TEXT_CHARSET_SHIFTJIS,
                                   platform::TEXT_QUALITY_ANTIALIASED,
                                   platform::TEXT_PITCH_FIXED | platform::TEXT_FAMILY_ROMAN,
                                   kTextFace};
}

// The work bitmap texts are drawn on: made at the first text and kept (as
// new for every text) until the staging surface goes.
CTextSurface g_TextWorkSurface;

// An opaque A1R5G5B5 pixel with colour shaded darker by k / n (0 <= k < n);
// quotient(a) is a / n.
template <typename T, typename Quotient>
uint16_t ShadeOpaque(uint16_t p, T k, Quotient quotient, bool weak) {
  T red = (p >> 10) & 0x1F, green = (p >> 5) & 0x1F, blue = p & 0x1F;
  if (!weak) {
    if (red >= blue) {
      red -= quotient(2 * red * k) / 3;
      green -= quotient(2 * green * k) / 3;
    } else {
      blue -= quotient(blue * k) / 2;
      green -= quotient(green * k) / 2;
    }
  } else {
    if (red >= blue) {
      red -= quotient(red * k) / 4;
      green -= quotient(green * k) / 4;
    } else {
      blue -= quotient(blue * k) / 4;
      green -= quotient(green * k) / 4;
    }
  }
  return static_cast<uint16_t>(0x8000 | (red << 10) | (green << 5) | blue);
}

// The quotients by an area's size n of up to 2^25 of the products above
// (below 62 n), without a division: (a * m) >> 58 with m = ceil(2^58 / n).
// With m = (2^58 + d) / n, 0 <= d < n, a * m / 2^58 exceeds a / n by
// a * d / (n * 2^58) < 62 n / 2^58, under the 1 / n that a / n lies below
// its next whole number, so the floor is a / n's; and a * m stays under
// 62 * 2^58 + 62 n < 2^64.
constexpr int64_t kReciprocalAreaLimit = int64_t{1} << 25;
// Pixels the alpha pass takes at once where it has nothing to shade.
constexpr int kPlainRun = 16;
struct AreaQuotient {
  uint64_t m;
  explicit AreaQuotient(uint32_t n) : m(((uint64_t{1} << 58) + n - 1) / n) {}
  uint32_t operator()(uint32_t a) const { return static_cast<uint32_t>((uint64_t{a} * m) >> 58); }
};

}  // namespace

// ------------------------------------------------------------ CTextSurface

CTextSurface::CTextSurface()
    : m_nFormat(-1), m_nWidth(0), m_nHeight(0), m_dwSize(0), m_nPitch(0), m_pOldBitmap(nullptr), m_pBits(nullptr) {}

bool CTextSurface::Create(int width, int height, TextureFormat format) {
  Destroy();
  const TextFormatRow* row = FindFormat(format);
  if (row == nullptr) return false;
  platform::TextPixelLayout layout = {row->bitsPerPixel, row->alphaMask, row->redMask, row->greenMask, row->blueMask};
  if (m_Dib.Create(width, height, layout) != 0) return false;
  m_nFormat = static_cast<int32_t>(format);
  m_nWidth = width;
  m_nHeight = height;
  m_nPitch = m_Dib.m_nPitch;
  m_dwSize = static_cast<uint32_t>(m_nPitch) * static_cast<uint32_t>(height);
  m_pBits = m_Dib.m_pPixels;
  m_DC = platform::TextContext();
  m_pOldBitmap = m_DC.SelectBitmap(&m_Dib);
  return true;
}

bool CTextSurface::Restart(bool zero) {
  if (!m_Dib.IsCreated()) return false;
  if (zero) std::memset(m_pBits, 0, m_dwSize);
  m_Dib.ResetTouched();
  m_DC = platform::TextContext();
  m_pOldBitmap = m_DC.SelectBitmap(&m_Dib);
  return true;
}

bool CTextSurface::CreateWithFallback(int width, int height, TextureFormat format) {
  if (Create(width, height, format)) return true;
  switch (format) {
    case TextureFormat::R5G6B5: return Create(width, height, TextureFormat::X8R8G8B8);
    case TextureFormat::A1R5G5B5:
    case TextureFormat::A4R4G4B4: return Create(width, height, TextureFormat::A8R8G8B8);
    default: return false;
  }
}

bool CTextSurface::Destroy() {
  if (!m_Dib.IsCreated()) return false;
  m_DC.SelectBitmap(m_pOldBitmap);
  m_DC.SelectFont(nullptr);
  m_Dib.Release();
  m_nFormat = -1;
  m_nWidth = m_nHeight = m_nPitch = 0;
  m_dwSize = 0;
  m_pOldBitmap = nullptr;
  m_pBits = nullptr;
  return true;
}

bool CTextSurface::FixAlpha(int column, int row, int width, int rows, bool weak) {
  return FixAlphaColumns(column, row, width, rows, weak, 0, width);
}

bool CTextSurface::FixAlphaColumns(int column, int row, int width, int rows, bool weak, int first, int end) {
  const TextureFormat format = static_cast<TextureFormat>(m_nFormat);
  if (m_pBits == nullptr ||
      (format != TextureFormat::A8R8G8B8 && format != TextureFormat::A4R4G4B4 && format != TextureFormat::A1R5G5B5)) {
    return false;
  }
  if (width <= 0 || rows <= 0) return true;
  // The shading runs over the rectangle as asked (k / n from 0 at its top to
  // 1 at its bottom); only the pixels inside the bitmap are processed.
  const int64_t n = 2 * static_cast<int64_t>(width) * rows;
  const int c0 = std::max(column < 0 ? -column : 0, first);
  const int r0 = row < 0 ? -row : 0;
  const int c1 = static_cast<int>(std::min<int64_t>(std::min(width, end), static_cast<int64_t>(m_nWidth) - column));
  const int r1 = static_cast<int>(std::min<int64_t>(rows, static_cast<int64_t>(m_nHeight) - row));
  if (c0 >= c1) return true;
  // Up to this size every product fits 32 bits, and the quotients of these
  // non-negative values are the same in either width.
  const bool small = n <= kReciprocalAreaLimit;
  const AreaQuotient quotient(small ? static_cast<uint32_t>(n) : 1u);
  const auto wide = [n](int64_t a) { return a / n; };
  for (int r = r0; r < r1; ++r) {
    uint8_t* line = m_pBits + static_cast<size_t>(row + r) * m_nPitch;
    if (format == TextureFormat::A8R8G8B8) {
      for (int x = column + c0; x < column + c1; ++x) line[x * 4 + 3] = static_cast<uint8_t>(255 - line[x * 4 + 3]);
      continue;
    }
    if (format == TextureFormat::A4R4G4B4) {
      for (int x = column + c0; x < column + c1; ++x) {
        uint16_t p;
        std::memcpy(&p, line + x * 2, 2);
        p = static_cast<uint16_t>(p ^ 0xF000);
        std::memcpy(line + x * 2, &p, 2);
      }
      continue;
    }
    for (int c = c0; c < c1;) {
      // Sixteen at once where none is a coloured pixel to shade: each ends
      // transparent, or opaque black where it was transparent black (the
      // background and the outline).
      if (c + kPlainRun <= c1) {
        uint16_t run[kPlainRun];
        std::memcpy(run, line + (column + c) * 2, sizeof run);
        uint32_t coloured = 0;
        for (int i = 0; i < kPlainRun; ++i)
          coloured |= static_cast<uint32_t>((run[i] & 0x8000) == 0) & static_cast<uint32_t>((run[i] & 0x7FFF) != 0);
        if (coloured == 0) {
          for (int i = 0; i < kPlainRun; ++i) run[i] = static_cast<uint16_t>(~run[i] & 0x8000);
          std::memcpy(line + (column + c) * 2, run, sizeof run);
          c += kPlainRun;
          continue;
        }
      }
      const int end = std::min(c + kPlainRun, c1);
      for (; c < end; ++c) {
        const int x = column + c;
        uint16_t p;
        std::memcpy(&p, line + x * 2, 2);
        p = static_cast<uint16_t>(p ^ 0x8000);
        if ((p & 0x8000) == 0) {
          p = 0;
        } else if ((p & 0x7FFF) != 0) {
          // Black (most of the area, and every outline pixel) shades to itself.
          const int64_t k = 2 * (static_cast<int64_t>(r) * width + c);
          p = small ? ShadeOpaque<uint32_t>(p, static_cast<uint32_t>(k), quotient, weak)
                    : ShadeOpaque<int64_t>(p, k, wide, weak);
        }
        std::memcpy(line + x * 2, &p, 2);
      }
    }
  }
  return true;
}

bool CTextSurface::CopyToD3DSurface(platform::Surface* surface) {
  return CopyAreaToD3DSurface(surface, m_nWidth, m_nHeight);
}

bool CTextSurface::CopyAreaToD3DSurface(platform::Surface* surface, int columns, int rows) {
  if (surface == nullptr || m_pBits == nullptr) return false;
  if (static_cast<int32_t>(surface->Format()) != m_nFormat || surface->Width() < static_cast<uint32_t>(m_nWidth) ||
      surface->Height() < static_cast<uint32_t>(m_nHeight)) {
    return false;
  }
  columns = std::max(0, std::min(columns, m_nWidth));
  rows = std::max(0, std::min(rows, m_nHeight));
  if (columns == 0 || rows == 0) return true;
  platform::Rect area = {0, 0, columns, rows};
  platform::LockedRect locked;
  if (platform::GfxFailed(surface->LockRect(&locked, &area, platform::LockNone))) return false;
  const size_t rowBytes = static_cast<size_t>(columns) * (m_Dib.m_Layout.bitsPerPixel / 8);
  for (int r = 0; r < rows; ++r) {
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(r) * locked.pitch,
                m_pBits + static_cast<size_t>(r) * m_nPitch, rowBytes);
  }
  surface->UnlockRect();
  return true;
}

// ------------------------------------------------------- staging surface

int CreateTextStagingSurface() {
  ReleaseTextStagingSurface();
  platform::Device* dev = g_Supervisor.m_pDevice;
  if (dev == nullptr) return -1;
  if (platform::GfxFailed(dev->CreateImageSurface(kTextStagingWidth, kTextStagingHeight, TextureFormat::A1R5G5B5,
                                                  &g_pTextStagingSurface))) {
    g_pTextStagingSurface = nullptr;
    return -1;
  }
  // The face is looked up and opened here, with the start-up's other loads,
  // rather than in the frame of the first text (a face that cannot be had
  // fails each text as before). Characters drawn at a small and a large size
  // make the work bitmap, opens the character decoder and grows the
  // renderer's working memory now, so texts drawn in play allocate nothing.
  char sample[8];
  platform::Utf8ToCp932("漢A", sample, sizeof sample);
  for (int g : {15, 32}) {
    platform::TextFont font;
    if (font.Create(TextRequest(g)) != 0) break;
    if (!g_TextWorkSurface.Restart() &&
        !g_TextWorkSurface.CreateWithFallback(kTextStagingWidth, kTextStagingHeight, TextureFormat::A1R5G5B5))
      break;
    platform::TextContext* dc = g_TextWorkSurface.GetDC();
    const platform::TextFont* oldFont = dc->SelectFont(&font);
    dc->SetBackgroundMode(platform::TEXT_BK_TRANSPARENT);
    dc->TextOut(0, 0, sample, static_cast<int>(std::strlen(sample)));
    dc->SelectFont(oldFont);
  }
  return 0;
}

void ReleaseTextStagingSurface() {
  g_TextWorkSurface.Destroy();
  if (g_pTextStagingSurface != nullptr) g_pTextStagingSurface->Release();
  g_pTextStagingSurface = nullptr;
}

// ------------------------------------------------------ DrawTextToTexture

int DrawTextToTexture(int x, int y, int w, int g, int gh, uint32_t colorBgr, int outline, const char* text,
                      platform::Texture* texture) {
  if (texture == nullptr || g_pTextStagingSurface == nullptr || text == nullptr || w <= 0 || gh <= 0) return -1;
  platform::TextFont font;
  if (g <= 1 || font.Create(TextRequest(g)) != 0) return -1;
  CTextSurface& surface = g_TextWorkSurface;
  // Not zeroed: the area read below is filled first, and what lies outside
  // it is neither read nor copied.
  if (!surface.Restart(false) &&
      !surface.CreateWithFallback(kTextStagingWidth, kTextStagingHeight, TextureFormat::A1R5G5B5))
    return -1;
  // Only the A1R5G5B5 work area matches the staging surface; any other
  // outcome leaves the band as it was rather than copying stale text.
  if (surface.GetFormat() != static_cast<int32_t>(TextureFormat::A1R5G5B5)) return -1;
  platform::TextContext* dc = surface.GetDC();
  const platform::TextFont* oldFont = dc->SelectFont(&font);
  const int areaWidth = 2 * w;
  const int areaRows = 2 * g + 6;
  // The zeroed area becomes opaque black (FixAlpha of zero); what the text
  // then touches is written with a clear alpha bit.
  const int fillColumns = std::min(areaWidth, surface.GetWidth());
  const int fillRows = std::min(areaRows, surface.GetHeight());
  for (int r = 0; r < fillRows; ++r) {
    uint16_t* line = reinterpret_cast<uint16_t*>(surface.GetPixels() + static_cast<size_t>(r) * surface.GetPitch());
    std::fill(line, line + fillColumns, static_cast<uint16_t>(0x8000));
  }
  const int length = static_cast<int>(std::strlen(text));
  const int X = 2 * x;
  dc->SetBackgroundMode(platform::TEXT_BK_TRANSPARENT);
  dc->SetTextColor(0x000000);
  if (outline == -1) {
    dc->TextOut(X + 3, 2, text, length);
    dc->TextOut(X + 1, 2, text, length);
    dc->TextOut(X + 2, 1, text, length);
    dc->TextOut(X + 2, 3, text, length);
  } else {
    dc->TextOut(X + 4, 2, text, length);
    dc->TextOut(X, 2, text, length);
    dc->TextOut(X + 2, 0, text, length);
    dc->TextOut(X + 2, 4, text, length);
  }
  dc->SetTextColor(colorBgr);
  dc->TextOut(X + 2, 2, text, length);
  dc->SelectFont(oldFont);
  // Inverted again: the background transparent, text and outline opaque.
  // Past the columns the text reached, the opaque black inverts to zero.
  const platform::TextBitmap& dib = surface.m_Dib;
  const int reached = dib.m_nTouchedLeft < dib.m_nTouchedRight ? std::min(dib.m_nTouchedRight, fillColumns) : 0;
  surface.FixAlphaColumns(0, 0, areaWidth, areaRows, outline == -1, 0, reached);
  for (int r = 0; r < fillRows; ++r) {
    uint16_t* line = reinterpret_cast<uint16_t*>(surface.GetPixels() + static_cast<size_t>(r) * surface.GetPitch());
    std::fill(line + reached, line + fillColumns, static_cast<uint16_t>(0));
  }
  if (!surface.CopyAreaToD3DSurface(g_pTextStagingSurface, fillColumns, fillRows)) return -1;

  // Work area (0, 0)-(2w, 2g) down by two into the band (0, y)-(w, y + gh).
  // The work area holds at most 1024 columns: a band wider than 512 texels
  // takes those 1024 across its whole width, stretched, so that no texel of
  // the band keeps what an earlier text left there.
  const int texW = static_cast<int>(texture->Width());
  const int texH = static_cast<int>(texture->Height());
  int srcW = areaWidth < kTextStagingWidth ? areaWidth : kTextStagingWidth;
  int dstW = w;
  int srcH = 2 * g < kTextStagingHeight ? 2 * g : kTextStagingHeight;
  int dstH = static_cast<int>(static_cast<int64_t>(gh) * srcH / (2 * g));
  if (y < 0 || y >= texH || dstH <= 0) return -1;
  if (dstW > texW) {
    srcW = static_cast<int>(static_cast<int64_t>(srcW) * texW / dstW);
    dstW = texW;
  }
  if (y + dstH > texH) {
    srcH = static_cast<int>(static_cast<int64_t>(srcH) * (texH - y) / dstH);
    dstH = texH - y;
  }
  if (srcW <= 0 || srcH <= 0) return -1;
  platform::Surface* level = nullptr;
  if (platform::GfxFailed(texture->GetSurfaceLevel(0, &level))) return -1;
  // Columns the text never reached end transparent black (zero) in the
  // work area. Halved by columns, the band's texels from there are what zero
  // converts to, so they are written as such from one zero pixel rather than
  // averaged; the columns before them go down by two as before. A band
  // wider than the work area's half is stretched from all of it at once.
  const bool halved = srcW == 2 * dstW;
  int split = dstW;
  if (halved && reached < srcW) split = (reached + 1) / 2;
  platform::GfxResult r = platform::GfxOk;
  if (split > 0) {
    platform::Rect src = {0, 0, halved ? 2 * split : srcW, srcH};
    platform::Rect dst = {0, y, split, y + dstH};
    r = platform::LoadSurfaceFromSurface(level, &dst, g_pTextStagingSurface, &src, platform::FilterTriangle, 0);
  }
  if (!platform::GfxFailed(r) && split < dstW) {
    platform::Rect zero = {2 * split, 0, 2 * split + 1, 1};
    platform::Rect dst = {split, y, dstW, y + dstH};
    r = platform::LoadSurfaceFromSurface(level, &dst, g_pTextStagingSurface, &zero, platform::FilterNone, 0);
  }
  level->Release();
  return platform::GfxFailed(r) ? -1 : 0;
}

// ------------------------------------------------------- sprite entry points

int FormatSprtText(char* out, const char* formatUtf8, va_list args) {
  out[0] = '\0';
  if (formatUtf8 == nullptr) return 0;
  char format[512];
  platform::Utf8ToCp932(formatUtf8, format, sizeof format);
  int n = std::vsnprintf(out, kSprtTextMax + 1, format, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  int length = n < kSprtTextMax ? n : kSprtTextMax;
  // Cut before a two-byte character that would lose its second byte.
  int end = 0;
  while (end < length) {
    int step = platform::IsCp932LeadByte(static_cast<uint8_t>(out[end])) ? 2 : 1;
    if (end + step > length) break;
    end += step;
  }
  out[end] = '\0';
  return end;
}

void SprtCtrlInf::DrawSprtText(int textureSlot, int x, int y, int bandWidth, int glyphWidth, int glyphHeight,
                               uint32_t colorBgr, int outline, const char* text, float scaleX, float scaleY) {
  if (glyphWidth <= 0) glyphWidth = 15;
  if (glyphHeight <= 0) glyphHeight = 15;
  const int g = static_cast<int>(static_cast<float>(glyphWidth) * scaleX);
  const int gh = static_cast<int>(static_cast<float>(glyphHeight) * scaleY);
  DrawTextToTexture(x, y, bandWidth, g, gh, colorBgr, outline, text, GetTexture(textureSlot));
}

namespace {

enum SprtTextAlign { ALIGN_LEFT, ALIGN_RIGHT, ALIGN_CENTER };

void PrintAligned(SprtCtrlInf* manager, SprtInf* sprt, uint32_t colorBgr, int outline, SprtTextAlign align,
                  const char* format, va_list args) {
  char text[kSprtTextMax + 1];
  const int length = FormatSprtText(text, format, args);
  const AnmSprite* r = sprt->m_pSprite;
  if (r == nullptr) return;
  const int left = static_cast<int>(r->m_fLeft);
  const int top = static_cast<int>(r->m_fTop);
  const int band = static_cast<int>(r->m_fTextureWidth);
  int x = left;
  if (align != ALIGN_LEFT) {
    // Clears the band first.
    manager->DrawSprtText(r->m_nTextureSlot, left, top, band, sprt->m_bGlyphWidth, sprt->m_bGlyphHeight, colorBgr,
                          outline, " ", r->m_fScaleX, r->m_fScaleY);
    const float g0 = static_cast<float>(sprt->m_bGlyphWidth != 0 ? sprt->m_bGlyphWidth : 15);
    const float len = static_cast<float>(length);
    if (align == ALIGN_RIGHT) {
      x = static_cast<int>(r->m_fWidth * r->m_fScaleX + r->m_fLeft - len * g0 * r->m_fScaleX / 2.0f);
    } else {
      x = static_cast<int>(r->m_fWidth * r->m_fScaleX / 2.0f + r->m_fLeft - len * g0 * r->m_fScaleX / 4.0f);
    }
  }
  if (g_pSpriteObserver != nullptr) {
    const AnmSprite* first = manager->GetSprite(0);
    const int sprite = r >= first && r < first + SPRT_SPRITE_COUNT ? static_cast<int>(r - first) : -1;
    const int glyphWidth = sprt->m_bGlyphWidth > 0 ? sprt->m_bGlyphWidth : 15;
    const int glyphHeight = sprt->m_bGlyphHeight > 0 ? sprt->m_bGlyphHeight : 15;
    g_pSpriteObserver->text(SprtTextWatched{text, colorBgr, outline, static_cast<int>(align), sprite, r->m_nTextureSlot,
                                            manager->GetTexture(r->m_nTextureSlot), x, top, left, band,
                                            static_cast<int>(static_cast<float>(glyphWidth) * r->m_fScaleX),
                                            static_cast<int>(static_cast<float>(glyphHeight) * r->m_fScaleY)});
  }
  manager->DrawSprtText(r->m_nTextureSlot, x, top, band, sprt->m_bGlyphWidth, sprt->m_bGlyphHeight, colorBgr, outline,
                        text, r->m_fScaleX, r->m_fScaleY);
  sprt->m_dwFlags |= SprtFlags::Visible;
}

}  // namespace

void SprtCtrlInf::PrintToSprt(SprtInf* sprt, uint32_t colorBgr, int outline, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintAligned(this, sprt, colorBgr, outline, ALIGN_LEFT, format, args);
  va_end(args);
}

void SprtCtrlInf::PrintToSprtRight(SprtInf* sprt, uint32_t colorBgr, int outline, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintAligned(this, sprt, colorBgr, outline, ALIGN_RIGHT, format, args);
  va_end(args);
}

void SprtCtrlInf::PrintToSprtCentered(SprtInf* sprt, uint32_t colorBgr, int outline, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintAligned(this, sprt, colorBgr, outline, ALIGN_CENTER, format, args);
  va_end(args);
}
