// Text output into memory bitmaps: cell geometry, the alpha bits of touched
// pixels, untouched pixels, Shift-JIS decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gfx/font.h"
#include "platform/system/text_codec.h"

using namespace platform;

namespace {

const TextPixelLayout kA1R5G5B5 = {16, 0x8000, 0x7C00, 0x3E0, 0x1F};
const TextPixelLayout kA8R8G8B8 = {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};

TextFontRequest Request(int height) {
  return {height, 0, 700, false, false, false, TEXT_CHARSET_SHIFTJIS, TEXT_QUALITY_ANTIALIASED,
          TEXT_PITCH_FIXED | TEXT_FAMILY_ROMAN, "ＭＳ ゴシック"};
}

std::string Sjis(const char* utf8) {
  char out[256];
  Utf8ToCp932(utf8, out, sizeof out);
  return out;
}

uint16_t Px16(const TextBitmap& b, int x, int y) {
  uint16_t v;
  std::memcpy(&v, b.m_pPixels + y * b.m_nPitch + x * 2, 2);
  return v;
}

// Bounding box of the pixels that differ from fill.
struct Box { int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; };
Box Touched(const TextBitmap& b, uint16_t fill) {
  Box r;
  for (int y = 0; y < b.m_nHeight; ++y)
    for (int x = 0; x < b.m_nWidth; ++x)
      if (Px16(b, x, y) != fill) {
        r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y), r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
      }
  return r;
}

TEST(TextFont, CellHeightAndHalfWidthAdvance) {
  TextFont f;
  ASSERT_EQ(f.Create(Request(28)), 0);
  EXPECT_EQ(f.CellHeight(), 28);
  EXPECT_EQ(f.HalfAdvance(), 14);
  EXPECT_GT(f.Ascent(), 14);
  EXPECT_LT(f.Ascent(), 28);
  EXPECT_EQ(f.Create(Request(0)), -1);
  EXPECT_FALSE(f.IsCreated());
}

TEST(TextContext, TouchedPixelsLoseTheirAlphaBitOthersKeepTheirValue) {
  TextFont f;
  ASSERT_EQ(f.Create(Request(28)), 0);
  TextBitmap b;
  ASSERT_EQ(b.Create(200, 40, kA1R5G5B5), 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) std::memcpy(b.m_pPixels + y * b.m_nPitch + x * 2, "\x00\x80", 2);
  TextContext dc;
  dc.SelectBitmap(&b);
  dc.SelectFont(&f);
  dc.SetBackgroundMode(TEXT_BK_TRANSPARENT);
  dc.SetTextColor(0x0000FF);  // red
  ASSERT_EQ(dc.TextOut(10, 4, "HI", 2), 0);
  Box box = Touched(b, 0x8000);
  // Inside two half-width cells of 14 columns and the 28-row cell.
  EXPECT_GE(box.x0, 10);
  EXPECT_LE(box.x1, 10 + 28);
  EXPECT_GE(box.y0, 4);
  EXPECT_LE(box.y1, 4 + 28);
  int full = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      uint16_t p = Px16(b, x, y);
      if (p == 0x8000) continue;
      EXPECT_EQ(p & 0x8000, 0) << x << "," << y;
      EXPECT_EQ(p & 0x3FF, 0) << x << "," << y;  // red text on black: no green, no blue
      full += p == 0x7C00;
    }
  EXPECT_GT(full, 20);
}

TEST(TextContext, FullWidthCharactersTakeAWholeCell) {
  TextFont f;
  ASSERT_EQ(f.Create(Request(28)), 0);
  TextBitmap b;
  ASSERT_EQ(b.Create(300, 40, kA1R5G5B5), 0);
  TextContext dc;
  dc.SelectBitmap(&b);
  dc.SelectFont(&f);
  dc.SetBackgroundMode(TEXT_BK_TRANSPARENT);
  dc.SetTextColor(0xFFFFFF);
  // "～" exists only in the CP932 table, not in plain Shift-JIS.
  std::string text = Sjis("A漢～");
  ASSERT_EQ(text.size(), 5u);
  ASSERT_EQ(dc.TextOut(0, 0, text.c_str(), 5), 0);
  Box box = Touched(b, 0);
  EXPECT_LE(box.x1, 14 + 28 + 28);
  EXPECT_GE(box.x1, 14 + 28 + 14);  // the wave dash was drawn in the third cell
  // A lone lead byte at the end is not drawn.
  TextBitmap c;
  ASSERT_EQ(c.Create(100, 40, kA1R5G5B5), 0);
  dc.SelectBitmap(&c);
  ASSERT_EQ(dc.TextOut(0, 0, "\x8a", 1), 0);
  EXPECT_EQ(Touched(c, 0).x1, -1);
}

TEST(TextContext, ThirtyTwoBitLayoutAndOpaqueBackground) {
  TextFont f;
  ASSERT_EQ(f.Create(Request(20)), 0);
  TextBitmap b;
  ASSERT_EQ(b.Create(64, 32, kA8R8G8B8), 0);
  std::memset(b.m_pPixels, 0xFF, static_cast<size_t>(b.m_nPitch) * 32);
  TextContext dc;
  dc.SelectBitmap(&b);
  dc.SelectFont(&f);
  dc.SetBackgroundMode(TEXT_BK_OPAQUE);
  dc.SetBackgroundColor(0x000000);
  dc.SetTextColor(0xFFFFFF);
  ASSERT_EQ(dc.TextOut(0, 0, " ", 1), 0);
  uint32_t p;
  std::memcpy(&p, b.m_pPixels + 5 * b.m_nPitch + 5 * 4, 4);
  EXPECT_EQ(p, 0u);  // the cell filled with black, alpha byte clear
  std::memcpy(&p, b.m_pPixels + 5 * b.m_nPitch + 10 * 4, 4);
  EXPECT_EQ(p, 0xFFFFFFFFu);  // beyond the half-width cell of 10
  TextContext empty;
  EXPECT_EQ(empty.TextOut(0, 0, "x", 1), -1);
}

}  // namespace
