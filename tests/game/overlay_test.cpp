// The text overlay: the queue's limits and layout, the glyph each character
// takes, the viewport of the entries, the popups (their digits, ring, alpha
// and fading), the gauge numbers with their digit counts and colours, and
// the boss markers. What was drawn is read back from the sprite batch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "tests/game/recording_components.h"
#include "harness/harness.h"

namespace {

using testgame::g_Record;

std::string FixturePath() {
  return std::string(QZ09_BUILD_DIR) + "/overlay_fixture_" + std::to_string(getpid()) + ".dat";
}

struct Quad {
  int sprite;  // the cell of "data/ascii.anm" its texture corner lies in
  float x, y;
  uint32_t color;
  uint32_t alpha() const { return color >> 24; }
  uint32_t rgb() const { return color & 0xffffff; }
};

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    testgame::InstallRecorders(&h.Components());
    ASSERT_EQ(harness::FixtureArchive().Write(FixturePath()), 0);
    ASSERT_TRUE(h.Start(FixturePath()));
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    ov.m_nTextCount = 0;
    g_pSprtCtrlInf->ResetBatch();
  }
  void TearDown() override {
    h.Stop();
    unlink(FixturePath().c_str());
  }
  // The quads queued since the last ResetBatch, and a fresh batch.
  std::vector<Quad> Drawn() {
    std::vector<Quad> out;
    for (const BatchVertex* v = g_pSprtCtrlInf->m_aBatch; v < g_pSprtCtrlInf->m_pBatchWrite; v += 6) {
      const int column = static_cast<int>(std::lround(v[0].u * 256.0f)) / 16;
      const int row = static_cast<int>(std::lround(v[0].v * 512.0f)) / 16;
      out.push_back(Quad{row * 16 + column, v[0].x, v[0].y, v[0].diffuse});
    }
    g_pSprtCtrlInf->ResetBatch();
    return out;
  }
  static std::vector<int> Sprites(const std::vector<Quad>& q) {
    std::vector<int> out;
    for (const Quad& x : q) out.push_back(x.sprite);
    return out;
  }
  CTextOverlay& ov = g_TextOverlay;
  CGameManager& gm = g_GameManager;
  harness::GameHarness h;
};

TEST_F(Overlay, QueueHolds256TextsOf63Characters) {
  for (int i = 0; i < 300; ++i) ov.Printf(0.0f, 0.0f, 0.0f, "%d", i);
  EXPECT_EQ(ov.m_nTextCount, 256);
  EXPECT_STREQ(ov.m_aTexts[255].text, "255");
  ov.ClearTexts();
  const std::string longText(100, 'x');
  ov.SetTextScale(0.5f, 0.5f);  // all 63 on the screen
  ov.Printf(1.0f, 2.0f, 0.0f, "%s%s", longText.c_str(), longText.c_str());
  EXPECT_EQ(std::string(ov.m_aTexts[0].text), std::string(63, 'x'));
  // The top draw draws the queue and forgets it.
  CTextOverlay::OnDrawTop(&ov);
  EXPECT_EQ(ov.m_nTextCount, 0);
  EXPECT_EQ(Drawn().size(), 63u);
}

TEST_F(Overlay, LinesAndScaleLayOutTheGlyphs) {
  ov.SetColor(0xff102030u);
  ov.AddText(100.0f, 50.0f, 0.0f, "AB\nC D");
  ov.SetColor(0xffffffffu);
  ov.SetTextScale(2.0f, 1.5f);
  ov.AddText(100.0f, 200.0f, 0.0f, "E\nF");
  ov.DrawTexts();
  const std::vector<Quad> q = Drawn();
  ASSERT_EQ(Sprites(q), (std::vector<int>{'A' - 1, 'B' - 1, 'C' - 1, 'D' - 1, 'E' - 1, 'F' - 1}));
  EXPECT_FLOAT_EQ(q[1].x - q[0].x, 14.0f);
  EXPECT_FLOAT_EQ(q[2].x, q[0].x);  // back to the entry's x
  EXPECT_FLOAT_EQ(q[2].y - q[0].y, 16.0f);
  EXPECT_FLOAT_EQ(q[3].x - q[2].x, 28.0f);  // the space advances only
  EXPECT_EQ(q[0].color, 0xff102030u);
  EXPECT_EQ(q[4].color, 0xffffffffu);
  EXPECT_FLOAT_EQ(q[5].y - q[4].y, 24.0f);  // 16 × scale y
  EXPECT_FLOAT_EQ(q[5].x, q[4].x);
}

TEST_F(Overlay, EachCharacterTakesItsGlyphAndOneWithoutIsLeftOut) {
  // 0x7F and 0x81 (cell 128) have glyphs; 0x80 (cell 127) has none and must
  // not repeat the glyph before it; bytes above 0x7F are not negative.
  ov.AddText(100.0f, 100.0f, 0.0f, "\x7f\x80\x81 !\xaf");
  ov.DrawTexts();
  const std::vector<Quad> q = Drawn();
  ASSERT_EQ(Sprites(q), (std::vector<int>{126, 128, 32, 0xaf - 1}));
  EXPECT_FLOAT_EQ(q[1].x - q[0].x, 28.0f);  // the left-out character still advances
  EXPECT_FLOAT_EQ(q[2].x - q[0].x, 56.0f);
  ov.ClearTexts();

  // With colour emulation a highlighted text takes the pre-coloured glyphs,
  // drawn white.
  g_Supervisor.m_Config.options |= CONFIG_OPTION_COLOR_ADD_EMULATION;
  ov.SetHighlight(1);
  ov.SetColor(0xff0000ffu);
  ov.AddText(0.0f, 0.0f, 0.0f, "A");
  ov.SetHighlight(0);
  ov.AddText(0.0f, 0.0f, 0.0f, "A");
  ov.DrawTexts();
  const std::vector<Quad> p = Drawn();
  ASSERT_EQ(Sprites(p), (std::vector<int>{'A' + 123, 'A' - 1}));
  EXPECT_EQ(p[0].color, 0xffffffffu);
  EXPECT_EQ(p[1].color, 0xff0000ffu);
}

TEST_F(Overlay, EntriesSetTheirViewportFromTheFirstOn) {
  platform::Device* device = g_Supervisor.m_pDevice;
  platform::Viewport field{32, 16, 384, 448, 0.0f, 1.0f};
  device->SetViewport(&field);
  ov.AddText(0.0f, 0.0f, 0.0f, "a");
  ov.DrawTexts();
  platform::Viewport vp{};
  device->GetViewport(&vp);
  EXPECT_EQ(vp.x, 0u);
  EXPECT_EQ(vp.width, 640u);
  EXPECT_EQ(vp.height, 480u);
  ov.m_bPlayfieldViewport = 1;
  ov.AddText(0.0f, 0.0f, 0.0f, "b");
  ov.m_bPlayfieldViewport = 0;
  ov.AddText(0.0f, 0.0f, 0.0f, "c");
  ov.m_bPlayfieldViewport = 1;
  ov.AddText(0.0f, 0.0f, 0.0f, "d");
  ov.DrawTexts();
  device->GetViewport(&vp);
  EXPECT_EQ(vp.x, 32u);
  EXPECT_EQ(vp.y, 16u);
  EXPECT_EQ(vp.width, 384u);
  EXPECT_EQ(vp.height, 448u);
}

TEST_F(Overlay, PopupsStoreTheirDigitsInARing) {
  struct Case {
    int32_t value;
    std::vector<uint8_t> digits;
  };
  const Case cases[] = {
      {0, {0}},
      {12340, {0, 4, 3, 2, 1}},
      {-5, {kPopupMinusGlyph}},
      {99999999, {9, 9, 9, 9, 9, 9, 9, 9}},
      {123456789, {9, 9, 9, 9, 9, 9, 9, 9}},  // clamped to what eight digits show
  };
  for (const Case& c : cases) {
    ov.m_nPopupNext = 0;
    ov.AddScorePopup(10.0f, 20.0f, c.value, 0xff00ff00u);
    const ScorePopup& p = ov.m_aPopups[0];
    ASSERT_EQ(p.digitCount, c.digits.size()) << c.value;
    EXPECT_EQ(std::vector<uint8_t>(p.digits, p.digits + p.digitCount), c.digits) << c.value;
    EXPECT_EQ(p.active, 1);
    EXPECT_FLOAT_EQ(p.x, 42.0f);  // on the screen
    EXPECT_FLOAT_EQ(p.y, 36.0f);
  }
  ov.m_nPopupNext = 0;
  for (int i = 0; i < kPopupRingSize + 1; ++i) ov.AddScorePopup(static_cast<float>(i), 0.0f, i, 0);
  EXPECT_EQ(ov.m_nPopupNext, 1);
  EXPECT_FLOAT_EQ(ov.m_aPopups[0].x, 32.0f + kPopupRingSize);  // the oldest overwritten
  for (int i = 0; i < 4; ++i) ov.AddReservedScorePopup(static_cast<float>(i), 0.0f, 7, 0);
  EXPECT_EQ(ov.m_nReservedPopupNext, 1);
  EXPECT_FLOAT_EQ(ov.m_aReservedPopups[0].x, 35.0f);
}

TEST_F(Overlay, PopupsFadeByDistanceAndAge) {
  g_Record.playerX = 100.0f;
  g_Record.playerY = 200.0f;
  struct Case {
    float dx;
    int frame;
    int32_t value;
    std::vector<int> sprites;
    uint32_t alpha;
  };
  const Case cases[] = {
      {40.0f, 0, 7, {7}, 104},            // s = 1,600
      {20.0f, 0, 7, {7}, 80},             // s = 400
      {100.0f, 0, 7, {7}, 208},           // far
      {100.0f, 52, 7, {7 + 11}, 208},     // first fading set, (60 − 52) × a / 8
      {100.0f, 56, 7, {7 + 21}, 104},     // second set at half alpha
      {100.0f, 56, -3, {10}, 208},        // the minus glyph does not fade
      {100.0f, 0, 12340, {1, 2, 3, 4, 0}, 208},
  };
  for (const Case& c : cases) {
    for (ScorePopup& p : ov.m_aPopups) p.active = 0;
    ov.m_nPopupNext = 0;
    ov.AddScorePopup(100.0f + c.dx, 200.0f, c.value, 0x00123456u);
    ov.m_aPopups[0].timer.current = c.frame;
    ov.DrawPopups(ov.m_aPopups, kPopupRingSize);
    const std::vector<Quad> q = Drawn();
    ASSERT_EQ(Sprites(q), c.sprites) << c.dx << "/" << c.frame;
    EXPECT_EQ(q[0].alpha(), c.alpha) << c.dx << "/" << c.frame;
    EXPECT_EQ(q[0].rgb(), 0x123456u);
    if (q.size() == 5) {
      // Five digits centred on the popup's x, 8 pixels apart.
      EXPECT_NEAR(q[0].x, 132.0f + c.dx - 20.0f, 0.5f);  // corners snap to pixel centres
      EXPECT_FLOAT_EQ(q[4].x - q[0].x, 32.0f);
    }
  }
}

// Each digit bound to the digit sprite and drawn, as the popups were drawn
// before the bound copies: the quads and the digit sprite left behind must
// not tell the two apart.
void DrawPopupsOneByOne(ScorePopup* ring, int count, SprtInf* s, float playerX, float playerY) {
  const float px = playerX + 32.0f, py = playerY + 16.0f;
  for (int i = 0; i < count; ++i) {
    const ScorePopup& p = ring[i];
    if (!p.active) continue;
    const float dx = p.x - px, dy = p.y - py;
    const int64_t sq = static_cast<int64_t>(dx * dx + dy * dy);
    const int64_t a = sq > 4096 ? 208 : sq > 1024 ? 80 + ((sq - 1024) * 128) / 3072 : 80;
    const int32_t frames = p.timer.current;
    float x = p.x - 4.0f * static_cast<float>(p.digitCount);
    for (int k = p.digitCount - 1; k >= 0; --k, x += 8.0f) {
      const int digit = p.digits[k];
      int sprite = digit;
      int64_t alpha = a;
      if (frames >= 52 && digit != kPopupMinusGlyph) {
        sprite = digit + (frames < 56 ? OVERLAY_POPUP_FADE1 : OVERLAY_POPUP_FADE2);
        alpha = std::max<int64_t>(0, (60 - frames) * a / 8);
      }
      if (g_pSprtCtrlInf->SetSprite(s, sprite) != 0) continue;
      s->m_dwColor = (static_cast<uint32_t>(std::min<int64_t>(alpha, 255)) << 24) | (p.color & 0x00ffffffu);
      s->m_vPos.x = x;
      s->m_vPos.y = p.y;
      g_pSprtCtrlInf->Draw(s);
    }
  }
}

TEST_F(Overlay, PopupDigitsDrawAsIfEachWereBoundInTurn) {
  constexpr uint8_t kNoRecord = 250;
  SprtInf probe;
  ASSERT_NE(g_pSprtCtrlInf->SetSprite(&probe, kNoRecord), 0) << "sprite 250 has a record";
  g_Record.playerX = 100.0f;
  g_Record.playerY = 200.0f;
  struct Case {
    const char* name;
    std::vector<int32_t> values;
    std::vector<int> frames;
    std::vector<uint8_t> oddDigit;  // put into the last popup's last digit when set
    uint32_t clearFlags = 0;        // of the digit sprite
    bool staleScript = false;       // the digit sprite runs a script of a reloaded slot
  };
  const Case cases[] = {
      {"one popup", {7}, {0}, {}},
      {"repeated digits", {1111, 90909, 0}, {3, 10, 20}, {}},
      {"every digit and the minus", {12345678, 90, -1, 99999999, 4}, {0, 51, 52, 56, 59}, {}},
      {"fading and gone", {555, 66, 7777}, {55, 60, 57}, {}},
      {"a digit of no popup", {42, 17, 5}, {0, 53, 1}, {200}},
      {"a sprite without a record", {42, 17, 3}, {0, 53, 1}, {kNoRecord}},
      {"a full ring", {}, {}, {}},
      {"hidden", {42, 17, 5}, {0, 53, 1}, {}, SprtFlags::Visible},
      {"disabled", {42, 17, 5}, {0, 53, 1}, {200}, SprtFlags::Enabled},
      {"a stale script", {42, 17, 5}, {0, 53, 1}, {200}, 0, true},
  };
  uint8_t script[4] = {};
  for (const Case& c : cases) {
    for (ScorePopup& p : ov.m_aPopups) p.active = 0;
    ov.m_nPopupNext = 0;
    if (c.values.empty()) {
      for (int i = 0; i < kPopupRingSize; ++i) {
        ov.AddScorePopup(static_cast<float>((i * 37) % 380), static_cast<float>((i * 53) % 440), i * 977 - 30,
                         0x00102030u * static_cast<uint32_t>(i % 7));
        ov.m_aPopups[i].timer.current = i % 61;
      }
    }
    for (size_t i = 0; i < c.values.size(); ++i) {
      ov.AddScorePopup(60.0f + 30.0f * static_cast<float>(i), 150.0f + 11.0f * static_cast<float>(i), c.values[i],
                       0x00123456u + static_cast<uint32_t>(i));
      ov.m_aPopups[i].timer.current = c.frames[i];
    }
    // The odd digit is the last one drawn.
    const int lastPopup = c.values.empty() ? 0 : static_cast<int>(c.values.size()) - 1;
    if (!c.oddDigit.empty()) ov.m_aPopups[lastPopup].digits[0] = c.oddDigit[0];
    // Start from a digit sprite bound elsewhere, as a frame leaves it, and
    // drawn at another depth and scale each time.
    ASSERT_EQ(g_pSprtCtrlInf->SetSprite(&ov.m_DigitSprite, 3), 0);
    ov.m_DigitSprite.m_vPos.x = -5.0f;
    ov.m_DigitSprite.m_vPos.z = 0.1f + 0.05f * static_cast<float>(&c - cases);
    ov.m_DigitSprite.m_fScaleX = 1.0f + 0.25f * static_cast<float>(&c - cases);
    const uint32_t flags = ov.m_DigitSprite.m_dwFlags;
    ov.m_DigitSprite.m_dwFlags &= ~c.clearFlags;
    if (c.staleScript) {
      ov.m_DigitSprite.m_pScript = script;
      ov.m_DigitSprite.m_bScriptSlot = 2;
      ov.m_DigitSprite.m_dwScriptGeneration = g_pSprtCtrlInf->m_adwSlotGeneration[1] + 1;
    }
    const SprtInf before = ov.m_DigitSprite;

    SprtInf one = before;
    g_pSprtCtrlInf->ResetBatch();
    g_pSprtCtrlInf->InvalidateRenderCache();
    DrawPopupsOneByOne(ov.m_aPopups, kPopupRingSize, &one, g_Record.playerX, g_Record.playerY);
    const std::vector<BatchVertex> want(g_pSprtCtrlInf->m_aBatch, g_pSprtCtrlInf->m_pBatchWrite);

    g_pSprtCtrlInf->ResetBatch();
    g_pSprtCtrlInf->InvalidateRenderCache();
    ov.DrawPopups(ov.m_aPopups, kPopupRingSize);
    const std::vector<BatchVertex> got(g_pSprtCtrlInf->m_aBatch, g_pSprtCtrlInf->m_pBatchWrite);
    g_pSprtCtrlInf->ResetBatch();

    ASSERT_EQ(want.empty(), c.clearFlags != 0 || c.staleScript) << c.name;
    ASSERT_EQ(got.size(), want.size()) << c.name;
    // Two empty batches have no data to compare (and memcmp takes none).
    EXPECT_TRUE(want.empty() || std::memcmp(got.data(), want.data(), want.size() * sizeof(BatchVertex)) == 0)
        << c.name;
    EXPECT_EQ(std::memcmp(&ov.m_DigitSprite, &one, sizeof one), 0) << c.name << ": the digit sprite differs";
    EXPECT_EQ(ov.m_DigitSprite.m_nSprite, one.m_nSprite) << c.name;
    ov.m_DigitSprite.m_dwFlags = flags;
    ov.m_DigitSprite.m_pScript = nullptr;
    ov.m_DigitSprite.m_bScriptSlot = 0;
  }
}

TEST_F(Overlay, PopupsRiseForSixtyFramesAndStandStillWhilePaused) {
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
  ov.AddScorePopup(100.0f, 200.0f, 50, 0);
  ASSERT_EQ(h.Run(10), FRAME_GO_ON);
  EXPECT_FLOAT_EQ(ov.m_aPopups[0].y, 216.0f - 5.0f);
  gm.m_byContinueMenu = 1;
  for (int i = 0; i < 10; ++i) ov.UpdateContinueMenu();  // the menu runs, popups wait
  CTextOverlay::OnUpdate(&ov);
  EXPECT_FLOAT_EQ(ov.m_aPopups[0].y, 211.0f);
  gm.m_byContinueMenu = 0;
  ASSERT_EQ(h.Run(50), FRAME_GO_ON);
  EXPECT_EQ(ov.m_aPopups[0].active, 1);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(ov.m_aPopups[0].active, 0);
}

TEST_F(Overlay, GaugeNumbersTheirDigitsAndColours) {
  struct Case {
    const char* name;
    int32_t quendle, maximum, border;
    int borderState;
    std::vector<int> quendleDigits, maxDigits, borderDigits;
    uint32_t quendleRgb, borderRgb;
  };
  const Case cases[] = {
      {"white below 50,000", 49999, 200000, 0, 0, {4, 9, 9, 9, 9}, {2, 0, 0, 0, 0, 0}, {0}, 0xffffff, 0xc080b0},
      {"yellow from 50,000", 50000, 200000, 120, 0, {5, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {1, 2, 0}, 0xffff80,
       0xc080b0},
      {"orange when full", 200000, 200000, 0, 0, {2, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {0}, 0xffd080, 0xc080b0},
      {"seven digits from a million", 1234567, 9999990, 0, 0, {1, 2, 3, 4, 5, 6, 7}, {9, 9, 9, 9, 9, 9, 0}, {0},
       0xffff80, 0xc080b0},
      {"a negative gauge shows 0", -20, 1000000, 0, 0, {0}, {1, 0, 0, 0, 0, 0, 0}, {0}, 0xffffff, 0xc080b0},
      // The border colour stays at its brightest at the full gauge.
      {"full border gauge", 0, 200000, 50000, 1, {0}, {2, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0}, 0xffffff, 0xffffff},
      {"border gauge 1,000", 0, 200000, 1000, 1, {0}, {2, 0, 0, 0, 0, 0}, {1, 0, 0, 0}, 0xffffff, 0xff2323},
  };
  // The gauges show while their label does: a stage start shows it (the
  // player's indicator mode 1).
  EXPECT_FALSE(ov.m_GaugeLabel.IsVisible());
  ov.SetIndicatorMode(1);
  CTextOverlay::OnUpdate(&ov);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gm.m_nQuendle = c.quendle;
    gm.m_nQuendleMax = c.maximum;
    gm.m_nBorderGauge = c.border;
    g_Record.borderState = c.borderState;
    ASSERT_TRUE(ov.m_GaugeLabel.IsVisible());
    ov.DrawGauges();
    std::vector<Quad> q = Drawn();
    const size_t digits = c.quendleDigits.size() + c.maxDigits.size() + c.borderDigits.size();
    ASSERT_EQ(q.size(), 1 + digits + (c.borderState ? 1 : 0));
    size_t i = 1;
    auto take = [&](const std::vector<int>& expected, uint32_t rgb) {
      for (int d : expected) {
        EXPECT_EQ(q[i].sprite, OVERLAY_GAUGE_DIGIT + d) << "quad " << i;
        if (rgb != 0) {
          EXPECT_EQ(q[i].rgb(), rgb) << "quad " << i;
        }
        ++i;
      }
    };
    take(c.quendleDigits, c.quendleRgb);
    take(c.maxDigits, 0xf0d0e0);
    take(c.borderDigits, c.borderRgb);
    // Leading zeros are left out: the last digit sits in the last column.
    const float last = c.quendle >= 1000000 ? 6.0f * 7.0f : 5.0f * 7.0f;
    EXPECT_FLOAT_EQ(q[c.quendleDigits.size()].x - q[0].x, 46.0f + last);
  }
}

// The sample data's gauge label: the numbers sit at fixed offsets from it,
// and the label's place is the data's: every quad of the label and of its
// numbers, at their widest, lies inside the play field (32, 16)-(416, 464)
// that the frame surrounds.
class OverlaySample : public Overlay {
 protected:
  void SetUp() override {
    testgame::InstallRecorders(&h.Components());
    ASSERT_TRUE(h.Start(harness::SampleArchivePath()));
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    ov.m_nTextCount = 0;
    g_pSprtCtrlInf->ResetBatch();
  }
  void TearDown() override { h.Stop(); }
};

TEST_F(OverlaySample, GaugeLabelAndNumbersLieInsideThePlayField) {
  ov.SetIndicatorMode(1);
  CTextOverlay::OnUpdate(&ov);
  ASSERT_TRUE(ov.m_GaugeLabel.IsVisible());
  gm.m_nQuendle = 8888888;
  gm.m_nQuendleMax = 9999999;
  gm.m_nBorderGauge = 48888;
  for (int borderState : {0, 1}) {
    SCOPED_TRACE(borderState);
    g_Record.borderState = borderState;
    g_pSprtCtrlInf->ResetBatch();
    ov.DrawGauges();
    int quads = 0;
    for (const BatchVertex* v = g_pSprtCtrlInf->m_aBatch; v < g_pSprtCtrlInf->m_pBatchWrite; v += 6, ++quads)
      for (int k = 0; k < 6; ++k) {
        EXPECT_GE(v[k].x, 32.0f - 0.5f) << "quad " << quads;
        EXPECT_LE(v[k].x, 416.0f - 0.5f) << "quad " << quads;
        EXPECT_GE(v[k].y, 16.0f - 0.5f) << "quad " << quads;
        EXPECT_LE(v[k].y, 464.0f - 0.5f) << "quad " << quads << " at y " << v[k].y;
      }
    EXPECT_EQ(quads, 1 + 7 + 7 + 5 + borderState);
    g_pSprtCtrlInf->ResetBatch();
  }
}

TEST_F(Overlay, MarkersFadeNearThePlayerAndShowTheirFlag) {
  g_Record.playerX = 192.0f;
  ov.m_aMarkers[0].m_vPos.x = 200.0f;  // 24 from the player: alpha 96
  ov.m_aMarkers[1].m_vPos.x = 300.0f;  // far: 176
  ov.m_aMarkers[2].m_vPos.x = 300.0f;
  ov.m_abMarkerFlag[2] = 1;            // flagged: alpha 128, dim red and green
  ov.m_aMarkers[3].m_vPos.x = 40.0f;   // outside 56 to 392: not drawn
  ov.DrawMarkers();
  const std::vector<Quad> q = Drawn();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].color, 0x60ffffffu);
  EXPECT_EQ(q[1].color, 0xb0ffffffu);
  EXPECT_EQ(q[2].color, 0x804040ffu);
}

}  // namespace
