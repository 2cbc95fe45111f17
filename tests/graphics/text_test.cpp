// Text drawn into texture bands: the alpha pipeline, the band geometry, the
// alignments and the failure paths. Structural checks only (no font goldens).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/supervisor.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"
#include "platform/system/text_codec.h"

using namespace platform;

namespace {

// ------------------------------------------------------------- FixAlpha

uint16_t Px(const CTextSurface& s, int x, int y) {
  uint16_t v;
  std::memcpy(&v, const_cast<CTextSurface&>(s).GetPixels() + y * s.GetPitch() + x * 2, 2);
  return v;
}
void SetPx(CTextSurface& s, int x, int y, uint16_t v) { std::memcpy(s.GetPixels() + y * s.GetPitch() + x * 2, &v, 2); }

TEST(TextSurface, FixAlphaShadesOpaquePixelsDownTheArea) {
  // A 4 x 4 area: n = 32, k = 2 (r * 4 + c).
  struct Case {
    bool weak;
    uint16_t before;  // alpha clear: becomes opaque
    int c, r;
    uint16_t after;
  } cases[] = {
      // white, thick: red and green lose (2 * 31 * k / 32) / 3
      {false, 0x7FFF, 0, 0, 0xFFFF},
      {false, 0x7FFF, 0, 2, 0x8000 | (21 << 10) | (21 << 5) | 31},  // k 16: 31 - 31/3
      {false, 0x7FFF, 3, 3, 0x8000 | (12 << 10) | (12 << 5) | 31},  // k 30: 31 - 58/3
      // blue-ish, thick: blue and green lose (v * k / 32) / 2
      {false, static_cast<uint16_t>((4 << 10) | (20 << 5) | 30), 0, 2,
       static_cast<uint16_t>(0x8000 | (4 << 10) | (15 << 5) | 23)},
      // white, weak: red and green lose (31 * k / 32) / 4
      {true, 0x7FFF, 3, 3, 0x8000 | (24 << 10) | (24 << 5) | 31},
      // opaque before: ends transparent with colour 0
      {false, 0xFFFF, 1, 1, 0x0000},
  };
  for (const Case& t : cases) {
    CTextSurface s;
    ASSERT_TRUE(s.Create(8, 8, TextureFormat::A1R5G5B5));
    SetPx(s, t.c, t.r, t.before);
    ASSERT_TRUE(s.FixAlpha(0, 0, 4, 4, t.weak));
    EXPECT_EQ(Px(s, t.c, t.r), t.after) << t.c << "," << t.r;
    EXPECT_EQ(Px(s, 5, 5), 0u);  // outside the area: untouched
  }
}

// Every coloured pixel of areas up to the largest a text asks for (1,024
// columns of 66 rows) and past the size where the shading widens to 64 bits
// shades as the quotients k / n say, with black, opaque and coloured pixels
// mixed in runs of every length.
TEST(TextSurface, FixAlphaShadesEveryPixelAsTheQuotientsSay) {
  auto shade = [](uint16_t p, int64_t k, int64_t n, bool weak) {
    int64_t red = (p >> 10) & 0x1F, green = (p >> 5) & 0x1F, blue = p & 0x1F;
    const int64_t d = weak ? 4 : red >= blue ? 3 : 2;
    if (red >= blue) {
      red -= (weak ? red * k : 2 * red * k) / n / d;
      green -= (weak || d == 2 ? green * k : 2 * green * k) / n / d;
    } else {
      blue -= blue * k / n / d;
      green -= green * k / n / d;
    }
    return static_cast<uint16_t>(0x8000 | (red << 10) | (green << 5) | blue);
  };
  struct Area {
    int width, rows;  // as asked; the bitmap is 1,024 x 66
  } areas[] = {{1024, 66}, {512, 36}, {37, 5}, {1, 1}, {3000000, 6}};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const Area& a : areas) {
    for (bool weak : {false, true}) {
      SCOPED_TRACE(testing::Message() << a.width << "x" << a.rows << (weak ? " weak" : ""));
      CTextSurface s;
      ASSERT_TRUE(s.Create(1024, 66, TextureFormat::A1R5G5B5));
      std::vector<uint16_t> before(1024 * 66);
      for (size_t i = 0; i < before.size();) {
        // Runs of one kind: background, outline, a colour, a colour of one
        // bit, opaque colour.
        const uint32_t kind = next() % 5, length = 1 + next() % 40;
        for (uint32_t j = 0; j < length && i < before.size(); ++j, ++i) {
          const uint32_t r = next();
          before[i] = static_cast<uint16_t>(kind == 0 ? 0x8000 : kind == 1 ? 0 : kind == 2 ? r & 0x7FFF
                                            : kind == 3 ? 1u << (r % 15) : 0x8000 | r);
        }
      }
      for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 1024; ++x) SetPx(s, x, y, before[y * 1024 + x]);
      ASSERT_TRUE(s.FixAlpha(0, 0, a.width, a.rows, weak));
      const int64_t n = 2 * int64_t{a.width} * a.rows;
      int wrong = 0;
      for (int y = 0; y < 66; ++y) {
        for (int x = 0; x < 1024; ++x) {
          const uint16_t p = before[y * 1024 + x];
          uint16_t want = p;
          if (x < a.width && y < a.rows) {
            const uint16_t q = static_cast<uint16_t>(p ^ 0x8000);
            want = (q & 0x8000) == 0 ? 0 : (q & 0x7FFF) == 0 ? q : shade(q, 2 * (int64_t{y} * a.width + x), n, weak);
          }
          if (Px(s, x, y) != want && ++wrong <= 5) ADD_FAILURE() << x << "," << y << ": " << Px(s, x, y) << " " << want;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(TextSurface, FixAlphaByFormat) {
  CTextSurface s;
  ASSERT_TRUE(s.Create(4, 2, TextureFormat::A8R8G8B8));
  s.GetPixels()[3] = 0x30;
  EXPECT_TRUE(s.FixAlpha(0, 0, 4, 2, false));
  EXPECT_EQ(s.GetPixels()[3], 0xCF);
  EXPECT_EQ(s.GetPixels()[7], 0xFF);
  ASSERT_TRUE(s.Create(4, 2, TextureFormat::A4R4G4B4));
  EXPECT_TRUE(s.FixAlpha(0, 0, 4, 2, false));
  EXPECT_EQ(Px(s, 0, 0), 0xF000);
  ASSERT_TRUE(s.Create(4, 2, TextureFormat::R5G6B5));
  EXPECT_FALSE(s.FixAlpha(0, 0, 4, 2, false));
  EXPECT_FALSE(s.Create(4, 2, TextureFormat::R8G8B8));
  EXPECT_EQ(s.GetFormat(), -1);
  EXPECT_FALSE(s.Destroy());
}

TEST(TextSurface, FixAlphaStaysInsideTheWorkArea) {
  // A glyph size of 30 asks for 66 rows and a band of 600 for 1200 columns.
  CTextSurface s;
  ASSERT_TRUE(s.Create(kTextStagingWidth, kTextStagingHeight, TextureFormat::A1R5G5B5));
  ASSERT_TRUE(s.FixAlpha(0, 0, 1200, 66, false));
  for (int y = 0; y < kTextStagingHeight; ++y) {
    for (int x = 0; x < kTextStagingWidth; ++x) ASSERT_EQ(Px(s, x, y), 0x8000) << x << "," << y;
  }
  ASSERT_TRUE(s.FixAlpha(-5, -5, 10, 10, false));
  EXPECT_EQ(Px(s, 0, 0), 0x0000);
  EXPECT_EQ(Px(s, 5, 0), 0x8000);
}

TEST(TextSurface, FallbackFormats) {
  CTextSurface s;
  EXPECT_TRUE(s.CreateWithFallback(16, 16, TextureFormat::A1R5G5B5));
  EXPECT_EQ(s.GetFormat(), static_cast<int32_t>(TextureFormat::A1R5G5B5));
  EXPECT_EQ(s.GetPitch(), 32);
  EXPECT_TRUE(s.Create(3, 1, TextureFormat::A1R5G5B5));
  EXPECT_EQ(s.GetPitch(), 8);  // rounded up to 4 bytes
  EXPECT_FALSE(s.CreateWithFallback(16, 16, TextureFormat::R8G8B8));
}

// ----------------------------------------------------------- formatting

int Format(char* out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = FormatSprtText(out, fmt, args);
  va_end(args);
  return n;
}

TEST(SprtTextFormat, CutsAt75BytesOnACharacterBoundary) {
  char out[kSprtTextMax + 1];
  EXPECT_EQ(Format(out, "%d-%s", 42, "ab"), 5);
  EXPECT_STREQ(out, "42-ab");
  // 'x' then kanji: the 38th two-byte character would end at byte 76.
  char text[128] = "x";
  for (int i = 0; i < 40; ++i) std::strcat(text, "漢");
  EXPECT_EQ(Format(out, text), 75);
  std::memset(text, 0, sizeof text);
  for (int i = 0; i < 40; ++i) std::strcat(text, "漢");
  EXPECT_EQ(Format(out, text), 74);  // 37 characters, not 37 and a half
  char expected[128];
  platform::Utf8ToCp932(text, expected, sizeof expected);
  EXPECT_EQ(std::memcmp(out, expected, 74), 0);
  EXPECT_EQ(out[74], '\0');
}

// -------------------------------------------------------- texture bands

class TextBand : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pSystem = GraphicsSystem::Create(GfxBackend::Headless);
    ASSERT_NE(m_pSystem, nullptr);
    PresentParams pp = {};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    pp.backBufferFormat = TextureFormat::X8R8G8B8;
    pp.swapEffect = SwapEffect::Copy;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = TextureFormat::D16;
    ASSERT_EQ(m_pSystem->CreateDevice(DeviceType::Hal, nullptr, CreateHardwareVertexProcessing, &pp, &m_pDevice), GfxOk);
    g_Supervisor.m_pDevice = m_pDevice;
    ASSERT_EQ(CreateTextStagingSurface(), 0);
    ASSERT_EQ(m_pDevice->CreateTexture(512, 128, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &m_pTexture), GfxOk);
    Fill(0x12345678u);
  }
  void TearDown() override {
    ReleaseTextStagingSurface();
    if (m_pTexture) m_pTexture->Release();
    g_Supervisor.m_pDevice = nullptr;
    if (m_pDevice) m_pDevice->Release();
    if (m_pSystem) m_pSystem->Release();
  }
  void Fill(uint32_t c) {
    LockedRect lr;
    ASSERT_EQ(m_pTexture->LockRect(0, &lr, nullptr, 0), GfxOk);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 512; ++x) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &c, 4);
    m_pTexture->UnlockRect(0);
  }
  uint32_t At(int x, int y) {
    uint32_t c;
    std::memcpy(&c, m_pTexture->Level0()->Bits() + y * m_pTexture->Level0()->Pitch() + x * 4, 4);
    return c;
  }
  static uint32_t A(uint32_t c) { return c >> 24; }
  static uint32_t R(uint32_t c) { return (c >> 16) & 0xFF; }
  // Columns of the band rows [y, y + h) holding any pixel of alpha >= minAlpha.
  void Extent(int y, int h, uint32_t minAlpha, int* first, int* last, int width = 512) {
    *first = -1;
    *last = -1;
    for (int x = 0; x < width; ++x)
      for (int r = y; r < y + h; ++r)
        if (A(At(x, r)) >= minAlpha) {
          if (*first < 0) *first = x;
          *last = x;
        }
  }
  std::string Sjis(const char* utf8) {
    char out[256];
    platform::Utf8ToCp932(utf8, out, sizeof out);
    return out;
  }

  GraphicsSystem* m_pSystem = nullptr;
  Device* m_pDevice = nullptr;
  Texture* m_pTexture = nullptr;
};

TEST_F(TextBand, AsciiTextIsOpaqueWithABlackOutlineOnATransparentBand) {
  ASSERT_EQ(DrawTextToTexture(10, 16, 256, 15, 15, 0xFFFFFF, 0, "AB", m_pTexture), 0);
  int bright = 0, outline = 0, clear = 0;
  for (int y = 16; y < 31; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint32_t c = At(x, y);
      if (A(c) == 0) ++clear;
      if (A(c) == 0xFF && R(c) >= 0xA0) ++bright;
      if (A(c) >= 0xC0 && R(c) <= 0x20) ++outline;
    }
  }
  EXPECT_GT(bright, 10);
  EXPECT_GT(outline, 10);
  EXPECT_GT(clear, 15 * 200);
  // Two half-width characters of 14 work-area columns from x = 10: the
  // glyphs stay between columns 9 and 26.
  int first, last;
  Extent(16, 15, 1, &first, &last, 256);
  if (getenv("QZ09_DUMP_TEXT")) {
    for (int y = 14; y < 33; ++y) {
      for (int x = 0; x < 40; ++x) {
        uint32_t c = At(x, y);
        putchar(A(c) == 0 ? '.' : A(c) < 0x80 ? ':' : R(c) > 0x80 ? '#' : R(c) > 0x30 ? '+' : 'o');
      }
      putchar('\n');
    }
  }
  EXPECT_GE(first, 9);
  EXPECT_LE(last, 27);
  EXPECT_GT(last, first + 8);
  // Each text pixel has an opaque dark neighbour (the outline surrounds it).
  for (int y = 17; y < 30; ++y)
    for (int x = 1; x < 255; ++x)
      if (A(At(x, y)) == 0xFF && R(At(x, y)) >= 0xA0) {
        bool dark = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (A(At(x + dx, y + dy)) > 0 && R(At(x + dx, y + dy)) < R(At(x, y))) dark = true;
        EXPECT_TRUE(dark) << x << "," << y;
      }
  // The band spans the full texture width; rows outside it are untouched.
  EXPECT_EQ(At(300, 20), 0x12345678u);
  EXPECT_EQ(At(0, 15), 0x12345678u);
  EXPECT_EQ(At(100, 31), 0x12345678u);
  EXPECT_EQ(A(At(200, 20)), 0u);
}

TEST_F(TextBand, KanaAndKanjiAreFullWidth) {
  std::string text = Sjis("あ漢字");
  ASSERT_EQ(text.size(), 6u);
  ASSERT_EQ(DrawTextToTexture(0, 0, 256, 15, 15, 0xFFFFFF, 0, text.c_str(), m_pTexture), 0);
  int first, last;
  Extent(0, 15, 0x80, &first, &last);
  EXPECT_LE(first, 3);
  // Three cells of 28 work-area columns: 42 texture columns.
  EXPECT_GE(last, 34);
  EXPECT_LE(last, 45);
  int opaque = 0;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 48; ++x) opaque += A(At(x, y)) >= 0x80;
  EXPECT_GT(opaque, 150);
}

TEST_F(TextBand, EmptyTextClearsTheBand) {
  ASSERT_EQ(DrawTextToTexture(0, 40, 512, 15, 15, 0xFFFFFF, 0, "", m_pTexture), 0);
  for (int y = 40; y < 55; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(At(x, y), 0u) << x << "," << y;
  EXPECT_EQ(At(0, 39), 0x12345678u);
  EXPECT_EQ(At(0, 55), 0x12345678u);
}

TEST_F(TextBand, ThinOutlineShadesLessThanThick) {
  // The same red text: the bottom rows keep more red with the thin outline.
  auto bottomRed = [&](int outline) {
    Fill(0);
    EXPECT_EQ(DrawTextToTexture(0, 0, 128, 15, 15, 0x0000FF, outline, "IIII", m_pTexture), 0);
    uint32_t best = 0;
    for (int x = 0; x < 64; ++x)
      for (int y = 10; y < 14; ++y)
        if (A(At(x, y)) == 0xFF && R(At(x, y)) > best) best = R(At(x, y));
    return best;
  };
  uint32_t thick = bottomRed(0);
  uint32_t thin = bottomRed(-1);
  EXPECT_GT(thin, thick);
  EXPECT_GT(thick, 0u);
}

TEST_F(TextBand, GlyphSize30FillsTheTallestBand) {
  ASSERT_EQ(DrawTextToTexture(0, 0, 512, 30, 30, 0xFFFFFF, 0, "Wide text at size thirty", m_pTexture), 0);
  int first, last;
  Extent(0, 30, 0x80, &first, &last);
  EXPECT_GE(last, 300);
  EXPECT_EQ(At(0, 30), 0x12345678u);
}

// A band wider than 512 texels takes the work area's 1024 columns across its
// whole width: the text comes out stretched by the band's width over 512,
// and no texel of the band keeps what the texture held there.
TEST_F(TextBand, BandWiderThan512SpansItsWholeWidth) {
  Texture* wide = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(1024, 64, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &wide), GfxOk);
  const uint32_t fill = 0x12345678u;
  LockedRect lr;
  ASSERT_EQ(wide->LockRect(0, &lr, nullptr, 0), GfxOk);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 1024; ++x) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &fill, 4);
  wide->UnlockRect(0);
  auto at = [&](int x, int y) {
    uint32_t c;
    std::memcpy(&c, wide->Level0()->Bits() + y * wide->Level0()->Pitch() + x * 4, 4);
    return c;
  };
  ASSERT_EQ(DrawTextToTexture(0, 0, 1024, 15, 15, 0xFFFFFF, 0, "WW", wide), 0);
  ASSERT_EQ(DrawTextToTexture(0, 0, 512, 15, 15, 0xFFFFFF, 0, "WW", m_pTexture), 0);
  int first, last, wideFirst = -1, wideLast = -1, kept = 0;
  Extent(0, 15, 0x80, &first, &last);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 1024; ++x) {
      if (A(at(x, y)) >= 0x80) {
        if (wideFirst < 0 || x < wideFirst) wideFirst = x;
        wideLast = std::max(wideLast, x);
      }
      kept += at(x, y) == fill;
    }
  ASSERT_GT(last, 8);
  EXPECT_NEAR(wideLast, 2 * last, 3);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(at(700, 15), fill);  // below the band
  wide->Release();
}

TEST_F(TextBand, FailureLeavesTheBandUnchanged) {
  ASSERT_EQ(DrawTextToTexture(0, 0, 256, 15, 15, 0xFFFFFF, 0, "ok", m_pTexture), 0);
  Fill(0x12345678u);
  // A glyph of 1 has no font size; the staging surface still holds "ok".
  EXPECT_EQ(DrawTextToTexture(0, 0, 256, 1, 1, 0xFFFFFF, 0, "x", m_pTexture), -1);
  EXPECT_EQ(At(5, 0), 0x12345678u);
  ReleaseTextStagingSurface();
  EXPECT_EQ(DrawTextToTexture(0, 0, 256, 15, 15, 0xFFFFFF, 0, "x", m_pTexture), -1);
  EXPECT_EQ(At(5, 5), 0x12345678u);
  EXPECT_EQ(DrawTextToTexture(0, 0, 256, 15, 15, 0xFFFFFF, 0, "x", nullptr), -1);
}

// Through a sprite record, as the menus and the HUD do.
class SprtText : public TextBand {
 protected:
  void SetUp() override {
    TextBand::SetUp();
    m_pSprt.reset(new SprtCtrlInf());
    g_pSprtCtrlInf = m_pSprt.get();
    m_pTexture->AddRef();
    m_pSprt->m_apTextures[0] = m_pTexture;
    AnmSprite r = {};
    r.m_nTextureSlot = 0;
    r.m_fLeft = 20;
    r.m_fTop = 32;
    r.m_fRight = 120;
    r.m_fBottom = 48;
    r.m_fTextureWidth = 512;
    r.m_fTextureHeight = 128;
    r.m_fScaleX = r.m_fScaleY = 1.0f;
    m_pSprt->LoadSprite(5, &r);
    m_Inst.m_dwFlags = 0;
    m_Inst.m_bGlyphWidth = 15;
    m_Inst.m_bGlyphHeight = 15;
    m_Inst.m_pSprite = m_pSprt->GetSprite(5);
  }
  void TearDown() override {
    m_pSprt->m_apTextures[0] = nullptr;
    m_pTexture->Release();
    g_pSprtCtrlInf = nullptr;
    m_pSprt.reset();
    TextBand::TearDown();
  }
  std::unique_ptr<SprtCtrlInf> m_pSprt;
  SprtInf m_Inst;
};

TEST_F(SprtText, RightAligned123StartsAtColumn97) {
  ASSERT_FLOAT_EQ(m_Inst.m_pSprite->m_fWidth, 100.0f);
  m_pSprt->PrintToSprtRight(&m_Inst, 0xFFFFFF, 0, "%d", 123);
  EXPECT_TRUE(m_Inst.IsVisible());
  int first, last;
  Extent(32, 15, 0x40, &first, &last);
  // Drawn from x = 97 (the outline reaches one column left of it).
  EXPECT_GE(first, 96);
  EXPECT_LE(first, 100);
  EXPECT_LE(last, 122);
  EXPECT_EQ(At(10, 35), 0u);  // the space cleared the band before
}

TEST_F(SprtText, CenteredAndLeftEntryPoints) {
  m_pSprt->PrintToSprtCentered(&m_Inst, 0xFFFFFF, -1, "%s", "12");
  int first, last;
  Extent(32, 15, 0x40, &first, &last);
  // x = 50 + 20 - 2 * 15 / 4 = 62.5 -> 62
  EXPECT_GE(first, 61);
  EXPECT_LE(first, 65);
  m_Inst.m_bGlyphWidth = 0;
  m_Inst.m_bGlyphHeight = 0;
  m_pSprt->PrintToSprt(&m_Inst, 0xFFFFFF, 0, "L");
  Extent(32, 15, 0x40, &first, &last);
  EXPECT_GE(first, 19);
  EXPECT_LE(last, 30);
}

}  // namespace
