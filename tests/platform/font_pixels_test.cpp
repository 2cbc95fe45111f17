// Every pixel TextOut writes, as checksums over a table of cases: the six
// bit-field layouts, three cell sizes (the largest past the glyph cache's
// slot size), antialiased and bi-level, bold and regular, transparent and
// opaque backgrounds, ASCII and kanji, each drawn over a patterned bitmap
// (so blending reads what was there) and clipped at the bitmap's edges.
// The checksums were taken with the IPAGothic face the build installs; a
// change to how text is drawn must leave them all as they are.
// QZ09_PRINT_TEXT_GOLDENS=1 prints the table instead of checking it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/font.h"
#include "platform/system/text_codec.h"

using namespace platform;

namespace {

// Six layouts as {bits per pixel, then four channel masks}: two 32-bit and four 16-bit.
// kLayouts[4] matches kA1R5G5B5 in font_test.cpp.
const TextPixelLayout kLayouts[6] = {
    {32, 0, 0xFF0000, 0xFF00, 0xFF},           {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
    {16, 0, 0x7C00, 0x3E0, 0x1F},              {16, 0, 0xF800, 0x7E0, 0x1F},
    {16, 0x8000, 0x7C00, 0x3E0, 0x1F},         {16, 0xF000, 0xF00, 0xF0, 0xF},
};
// Cell heights in pixels; Create gives a cell height equal to the request, as font_test.cpp checks
// for 28.
const int kHeights[3] = {14, 28, 80};

// One FNV-1a step per byte: xor, then multiply by the 32-bit FNV prime. Callers start it at the
// offset basis 2166136261.
uint32_t Fnv(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// 288 = 6 layouts x 3 heights x 2 antialias x 2 bold x 2 background x 2 texts, indexed in that
// order with the text innermost: case = ((((layout*3 + height)*2 + aa)*2 + bold)*2 + opaque)*2 +
// text. Regenerate it with the environment variable rather than editing it.
const uint32_t kGolden[288] = {
    0xFDAABC79u, 0x1A476A98u, 0x7333D561u, 0x5EFD9A14u, 0x0298C44Du, 0x9906BE84u,
    0x8D02878Du, 0x5676D508u, 0xA327A69Bu, 0x3B59C774u, 0x9DE08DCCu, 0x65F4064Bu,
    0x9C696807u, 0xDEF72239u, 0x5640CFD6u, 0x911D7C34u, 0x37F47605u, 0x0D415C5Cu,
    0x5C703A69u, 0x9B9C59A4u, 0x8C0FB069u, 0x6A63C3B1u, 0xCCF993ADu, 0xB539FEA5u,
    0x87E24DB4u, 0xD9EB3829u, 0x12565C7Fu, 0x5FC7F9F6u, 0x1A96BC7Eu, 0x86163BD9u,
    0xFD529CA4u, 0x9D640839u, 0x1ED96750u, 0x1B192C9Du, 0x4A19C74Cu, 0xC75324ECu,
    0xEA6A245Du, 0x368420C4u, 0xF68B6BD9u, 0xCDBC2C78u, 0x40CB9EA1u, 0x9A59B9D1u,
    0xFFEABFF3u, 0xBA5B7E4Bu, 0x11596093u, 0x4ED01381u, 0x63D7FA03u, 0x2480024Fu,
    0xFDAABC79u, 0x1A476A98u, 0x7333D561u, 0x5EFD9A14u, 0x0298C44Du, 0x9906BE84u,
    0x8D02878Du, 0x5676D508u, 0xA327A69Bu, 0x3B59C774u, 0x9DE08DCCu, 0x65F4064Bu,
    0x9C696807u, 0xDEF72239u, 0x5640CFD6u, 0x911D7C34u, 0x37F47605u, 0x0D415C5Cu,
    0x5C703A69u, 0x9B9C59A4u, 0x8C0FB069u, 0x6A63C3B1u, 0xCCF993ADu, 0xB539FEA5u,
    0x87E24DB4u, 0xD9EB3829u, 0x12565C7Fu, 0x5FC7F9F6u, 0x1A96BC7Eu, 0x86163BD9u,
    0xFD529CA4u, 0x9D640839u, 0x1ED96750u, 0x1B192C9Du, 0x4A19C74Cu, 0xC75324ECu,
    0xEA6A245Du, 0x368420C4u, 0xF68B6BD9u, 0xCDBC2C78u, 0x40CB9EA1u, 0x9A59B9D1u,
    0xFFEABFF3u, 0xBA5B7E4Bu, 0x11596093u, 0x4ED01381u, 0x63D7FA03u, 0x2480024Fu,
    0x43A4B038u, 0xEA1A8BB2u, 0x76A0823Au, 0xAB5EBE9Cu, 0x1AB49C77u, 0x2D807612u,
    0xDD5BC751u, 0x1C6C90DCu, 0x60FDB8F9u, 0x60377C1Cu, 0x57EE99E7u, 0x36F0FCE6u,
    0xF6E3DABCu, 0x20A65ABCu, 0x31ADE967u, 0x1B8ED53Fu, 0x2F427FA3u, 0x6CB42544u,
    0x5F4F3FA9u, 0x581F78FAu, 0x5B3236BDu, 0xD3A60636u, 0x5C0E70B3u, 0xEA02E6E0u,
    0xEB053535u, 0x200524A9u, 0xD643FEE7u, 0xCA53C794u, 0x69D4AAEFu, 0x994CB25Au,
    0x6AD3AFE7u, 0xC623FED0u, 0x23F9960Du, 0x64FF64ADu, 0xB01C0537u, 0x2474147Fu,
    0x71C15D26u, 0xB103A4CEu, 0x3825FB82u, 0x6BF55708u, 0xCB425F41u, 0x8947F1BDu,
    0xB2DE3721u, 0x158E1B62u, 0xD8363093u, 0x29A27B10u, 0x650D62F9u, 0xF0427997u,
    0x83475AF2u, 0x4A474872u, 0x35FABC8Du, 0x0EB950DDu, 0xA748C9A7u, 0x6D04202Au,
    0x71940514u, 0x4B281C35u, 0x15CF852Bu, 0x4BA32B90u, 0xD211A39Au, 0xBC883759u,
    0xAE203704u, 0xCACDCDB2u, 0xD682A3B3u, 0x443435CCu, 0x26FEB8F7u, 0x9DB47C14u,
    0xE7B1686Cu, 0xC84D625Eu, 0xF1FDE1F5u, 0x4D392684u, 0xBEAB17B3u, 0x64DABF1Bu,
    0xF176CEBDu, 0xAB1E9F9Au, 0xDD307178u, 0x403DB723u, 0xC2AE266Cu, 0x5B9E1A97u,
    0xAA1BAEADu, 0x7898E64Eu, 0x6656E81Fu, 0xCF511E49u, 0x275FF9A0u, 0x4DB42700u,
    0x0280A12Cu, 0xF22C715Au, 0xD27B73B8u, 0x060B4C79u, 0x77025A03u, 0x9E94C596u,
    0x7542E662u, 0xE4308276u, 0x44A21D22u, 0xE10F8EA8u, 0xD8533BBDu, 0x685F2B8Cu,
    0x43A4B038u, 0xEA1A8BB2u, 0x76A0823Au, 0xAB5EBE9Cu, 0x1AB49C77u, 0x2D807612u,
    0xDD5BC751u, 0x1C6C90DCu, 0x60FDB8F9u, 0x60377C1Cu, 0x57EE99E7u, 0x36F0FCE6u,
    0xF6E3DABCu, 0x20A65ABCu, 0x31ADE967u, 0x1B8ED53Fu, 0x2F427FA3u, 0x6CB42544u,
    0x5F4F3FA9u, 0x581F78FAu, 0x5B3236BDu, 0xD3A60636u, 0x5C0E70B3u, 0xEA02E6E0u,
    0xEB053535u, 0x200524A9u, 0xD643FEE7u, 0xCA53C794u, 0x69D4AAEFu, 0x994CB25Au,
    0x6AD3AFE7u, 0xC623FED0u, 0x23F9960Du, 0x64FF64ADu, 0xB01C0537u, 0x2474147Fu,
    0x71C15D26u, 0xB103A4CEu, 0x3825FB82u, 0x6BF55708u, 0xCB425F41u, 0x8947F1BDu,
    0xB2DE3721u, 0x158E1B62u, 0xD8363093u, 0x29A27B10u, 0x650D62F9u, 0xF0427997u,
    0x4E53E902u, 0x8413E032u, 0xCD3F76D9u, 0x9D97B849u, 0x6FCA5047u, 0x6C5A05CAu,
    0x3B60A9A4u, 0x3A8C4E0Du, 0x87920D9Bu, 0x13B7AEE7u, 0xEE2FD6B4u, 0x3631B152u,
    0x61D74070u, 0x9AFDB074u, 0x7A0D4675u, 0xE566FAF7u, 0x4A08FB97u, 0x4C634A30u,
    0x456EFF90u, 0xF7C9BD6Au, 0xCE7D9CCDu, 0x06890CE8u, 0x060FECDFu, 0xDE89B333u,
    0x3B0D83FAu, 0xF2400BB2u, 0xACF7F859u, 0x912BEDACu, 0x6ECA3DC0u, 0x85F27373u,
    0x7E9B8FDBu, 0x1EEFB38Bu, 0x232EA153u, 0x61DFB991u, 0xBB7C0920u, 0x1CE177C8u,
    0x83BAA790u, 0x5A701F6Eu, 0x1F5192E4u, 0x08DA46B9u, 0xA9331D30u, 0xB6A68FB0u,
    0xAE9FFB0Fu, 0x67BA3ADAu, 0x68D8397Au, 0x2D6EB577u, 0x369FCB91u, 0x04EADD20u,
};
// 12 = 6 layouts x 2 antialias settings, index layout*2 + aa.
const uint32_t kStyleGolden[12] = {
    0x804B5EA0u, 0x4E3E6FEEu, 0x804B5EA0u, 0x4E3E6FEEu, 0x158A66D7u, 0xC91B756Bu,
    0x712A58A0u, 0xD7899A7Cu, 0x158A66D7u, 0xC91B756Bu, 0x211C9C24u, 0x98CFF63Bu,
};

// The 150 x 100 bitmap, patterned, with text drawn at its top-left corner
// (clipped) and its bottom edge; the checksum of all its bytes.
uint32_t DrawCase(const TextPixelLayout& layout, const TextFontRequest& request, bool opaque, const char* text) {
  // Any failure returns 0 in place of a checksum, so the case fails its comparison instead of
  // drawing into a half-made bitmap.
  TextFont font;
  if (font.Create(request) != 0) return 0;
  TextBitmap bitmap;
  if (bitmap.Create(150, 100, layout) != 0) return 0;
  // The pattern is a function of the byte offset in the row, not of the pixel, so the same fill
  // works for every layout, padding bytes included; values wrap into a byte.
  for (int y = 0; y < bitmap.m_nHeight; ++y)
    for (int b = 0; b < bitmap.m_nPitch; ++b)
      bitmap.m_pPixels[y * bitmap.m_nPitch + b] = static_cast<uint8_t>((y * 37 + b * 11) ^ (b >> 3));
  TextContext dc;
  dc.SelectBitmap(&bitmap);
  dc.SelectFont(&font);
  // Opaque mode also fills the text cells with 0x204080, so the background colour is part of the
  // checksum.
  dc.SetBackgroundMode(opaque ? TEXT_BK_OPAQUE : TEXT_BK_TRANSPARENT);
  dc.SetBackgroundColor(0x204080);
  dc.SetTextColor(0x3366CC);
  const int length = static_cast<int>(std::strlen(text));
  // Starting at (-5, -3) clips the first cell on its left and top.
  if (dc.TextOut(-5, -3, text, length) != 0) return 0;
  dc.SetTextColor(0xFFFFFF);
  // The second line starts 4 rows above a cell height from the bottom. For height 28 that is y 76
  // with rows 76..103, so the last 4 rows are clipped.
  if (dc.TextOut(60, 100 - font.CellHeight() + 4, text, length) != 0) return 0;
  // Hashes the whole pitch of every row, padding included, so a write outside the pixels also
  // changes the sum.
  return Fnv(2166136261u, bitmap.m_pPixels, static_cast<size_t>(bitmap.m_nPitch) * bitmap.m_nHeight);
}

void AddToTable(std::string* table, uint32_t sum, int index) {
  char item[16];
  // Prints each sum as a C initializer with a newline after every sixth, the row layout of the
  // tables, so the output can be pasted over them. "0x%08Xu," is 12 characters plus one separator
  // and the terminator, inside 16.
  std::snprintf(item, sizeof item, "0x%08Xu,%s", sum, index % 6 == 5 ? "\n" : " ");
  *table += item;
}

TEST(TextPixels, EveryLayoutSizeAndStyle) {
  // Any value of the variable turns on printing; only its presence is tested.
  const bool print = std::getenv("QZ09_PRINT_TEXT_GOLDENS") != nullptr;
  char kanji[64];
  // The font uses the Shift-JIS charset, so the UTF-8 literal is turned into CP932 bytes before
  // TextOut sees it.
  Utf8ToCp932("弾幕の夢A", kanji, sizeof kanji);
  const char* texts[2] = {"Ag|9 x", kanji};
  int index = 0;
  std::string table;
  for (const TextPixelLayout& layout : kLayouts) {
    for (int height : kHeights) {
      for (int aa = 0; aa < 2; ++aa) {
        for (int bold = 0; bold < 2; ++bold) {
          for (int opaque = 0; opaque < 2; ++opaque) {
            for (const char* text : texts) {
              // Height, 0, weight 700 or 400, then three flags left false here;
              // ItalicUnderlineAndStrikeOut sets all three.
              const TextFontRequest request = {height, 0, bold ? 700 : 400, false, false, false,
                                               TEXT_CHARSET_SHIFTJIS,
                                               aa ? TEXT_QUALITY_ANTIALIASED : TEXT_QUALITY_NONANTIALIASED,
                                               TEXT_PITCH_FIXED | TEXT_FAMILY_ROMAN, "ＭＳ ゴシック"};
              const uint32_t sum = DrawCase(layout, request, opaque != 0, text);
              if (print) {
                AddToTable(&table, sum, index);
              } else {
                EXPECT_EQ(sum, kGolden[index]) << "layout " << layout.bitsPerPixel << "/" << std::hex
                                               << layout.redMask << std::dec << " height " << height << " aa " << aa
                                               << " bold " << bold << " opaque " << opaque << " case " << index;
              }
              // index follows the loop nesting and must match the table order described on
              // kGolden.
              ++index;
            }
          }
        }
      }
    }
  }
  // Confirms that the loops produced as many cases as kGolden holds.
  EXPECT_EQ(index, 288);
  // In print mode nothing is compared; the run only emits the new table.
  if (print) std::printf("%s", table.c_str());
}

// Italic, underlined and struck out, in every layout, antialiased and not.
TEST(TextPixels, ItalicUnderlineAndStrikeOut) {
  const bool print = std::getenv("QZ09_PRINT_TEXT_GOLDENS") != nullptr;
  char text[64];
  Utf8ToCp932("Ay漢", text, sizeof text);
  int index = 0;
  std::string table;
  for (const TextPixelLayout& layout : kLayouts) {
    for (int aa = 0; aa < 2; ++aa) {
      // Height 22, bold, with the three style flags all true.
      const TextFontRequest request = {22, 0, 700, true, true, true, TEXT_CHARSET_SHIFTJIS,
                                       aa ? TEXT_QUALITY_ANTIALIASED : TEXT_QUALITY_NONANTIALIASED,
                                       TEXT_PITCH_FIXED | TEXT_FAMILY_ROMAN, "ＭＳ ゴシック"};
      // The background is opaque only when antialiasing is off, so each antialias setting is
      // paired with one background mode.
      const uint32_t sum = DrawCase(layout, request, aa == 0, text);
      if (print)
        AddToTable(&table, sum, index);
      else
        EXPECT_EQ(sum, kStyleGolden[index]) << "case " << index;
      ++index;
    }
  }
  if (print) std::printf("%s", table.c_str());
}

// Black text, as the outline passes draw it five-bit, over black (taken a
// whole glyph row at once) and over a pattern of black and colour (blended
// pixel by pixel), antialiased and not, in three sizes.
TEST(TextPixels, BlackOverBlackAndOverColour) {
  // 12 = 3 heights x 2 antialias x 2 backgrounds, index (height*2 + aa)*2 + over.
  const uint32_t kBlackGolden[12] = {
      0xB37A9AC5u, 0x2B487977u, 0x9A33A8C5u, 0x41AE28F8u, 0x67E0ADC5u, 0xC787B080u,
      0x0B545745u, 0x97DBDA59u, 0x7BEAAF45u, 0x584497DEu, 0x55FC23C5u, 0x0EDF7500u,
  };
  const bool print = std::getenv("QZ09_PRINT_TEXT_GOLDENS") != nullptr;
  char text[64];
  Utf8ToCp932("弾幕の夢Ag", text, sizeof text);
  const int length = static_cast<int>(std::strlen(text));
  int index = 0;
  std::string table;
  for (int height : kHeights) {
    for (int aa = 0; aa < 2; ++aa) {
      for (int over = 0; over < 2; ++over) {
        const TextFontRequest request = {height, 0, 700, false, false, false, TEXT_CHARSET_SHIFTJIS,
                                         aa ? TEXT_QUALITY_ANTIALIASED : TEXT_QUALITY_NONANTIALIASED,
                                         TEXT_PITCH_FIXED | TEXT_FAMILY_ROMAN, "ＭＳ ゴシック"};
        TextFont font;
        ASSERT_EQ(font.Create(request), 0);
        TextBitmap bitmap;
        // kLayouts[4] is the 16-bit layout whose top bit is the 0x8000 mask, which the fill below
        // sets on every pixel.
        ASSERT_EQ(bitmap.Create(300, 100, kLayouts[4]), 0);
        // Opaque black, or opaque black with every third pixel of a row
        // coloured.
        for (int y = 0; y < bitmap.m_nHeight; ++y) {
          for (int x = 0; x < bitmap.m_nWidth; ++x) {
            // Every pixel keeps 0x8000. With over set, pixels where (x + y) % 3 == 0 get patterned
            // low 15 bits, so no run of three pixels in a row is all black.
            const uint16_t v = static_cast<uint16_t>(over != 0 && (x + y) % 3 == 0 ? 0x8000 | ((x * 97 + y * 31) & 0x7FFF) : 0x8000);
            std::memcpy(bitmap.m_pPixels + y * bitmap.m_nPitch + 2 * x, &v, 2);
          }
        }
        TextContext dc;
        dc.SelectBitmap(&bitmap);
        dc.SelectFont(&font);
        dc.SetBackgroundMode(TEXT_BK_TRANSPARENT);
        dc.SetTextColor(0x000000);
        // Two passes offset by (2, 2) make the second draw over the first one's pixels, both
        // clipped at the left edge.
        ASSERT_EQ(dc.TextOut(-3, 2, text, length), 0);
        ASSERT_EQ(dc.TextOut(-1, 4, text, length), 0);
        const uint32_t sum = Fnv(2166136261u, bitmap.m_pPixels, static_cast<size_t>(bitmap.m_nPitch) * bitmap.m_nHeight);
        if (print)
          AddToTable(&table, sum, index);
        else
          EXPECT_EQ(sum, kBlackGolden[index]) << "height " << height << " aa " << aa << " over " << over;
        ++index;
      }
    }
  }
  if (print) std::printf("%s", table.c_str());
}

}  // namespace
