// The entries that skip the draw path's own checks, as the bullets, items,
// popup digits and afterimages take them (the checks made by the caller,
// the turn's sine and cosine or the half size given), against DrawRotated:
// the same result, the same vertices queued and the same corner template
// left behind, byte for byte, over a table of instances and a sweep of
// angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/sprite_manager.h"
#include "tests/graphics/sprite_test_util.h"

namespace {

using namespace sprite_test;

// The way a caller that knows the turn or has made the checks draws: a
// turned instance with its sine and cosine given, an upright one after the
// drawable and texture checks, with the half size taken here or by the
// entry.
int DrawThroughEntries(SprtCtrlInf& m, SprtInf* s, bool halfSizeGiven) {
  const float angle = s->m_vRotation.z;
  if (angle != 0.0f) return m.DrawTurnedBy(s, std::sin(angle), std::cos(angle));
  if (!s->IsDrawable() || !m.HasTexture(s)) return -1;
  if (!halfSizeGiven) return m.QueueTexturedUpright(s);
  float w = 0.0f, h = 0.0f;
  m.HalfSize(s, &w, &h);
  return m.QueueTexturedUpright(s, w, h);
}

struct Outcome {
  int result = 0;
  int quads = 0;
  std::vector<uint8_t> queued;  // the batch's bytes from the start to the write pointer
  std::vector<uint8_t> corners;  // the corner template afterwards
  std::vector<uint8_t> instance;  // the instance afterwards
};

class SpriteDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Env.Init(nullptr));
    // Slot 1: sprites 0 (24 × 16) and 1 (7 × 9) of a 64 × 64 texture.
    ASSERT_EQ(LoadEmptyTextureSprites(M(), 1, {{0, 0.0f, 0.0f, 24.0f, 16.0f}, {1, 24.0f, 0.0f, 7.0f, 9.0f}}), 2);
  }
  void TearDown() override { m_Env.Shutdown(); }

  SprtCtrlInf& M() { return *m_Env.m_pMgr; }

  SprtInf Sprite(int n, float x, float y) {
    SprtInf s;
    M().ResetAndSetSprite(&s, n);
    s.m_vPos = platform::Vector3(x, y, 0.25f);
    return s;
  }

  template <class Fn>
  Outcome Run(SprtInf s, Fn draw) {
    M().ResetBatch();
    M().InvalidateRenderCache();
    for (int i = 0; i < 4; ++i) {
      g_aSprtQuadTemplate[i] = BatchVertex{-7.0f, -7.0f, 0.5f, 1.0f, 0x12345678u, 0.125f, 0.375f};
    }
    Outcome o;
    o.result = draw(&s);
    o.quads = M().m_nQuadCount;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(M().m_aBatch);
    o.queued.assign(b, reinterpret_cast<const uint8_t*>(M().m_pBatchWrite));
    const uint8_t* t = reinterpret_cast<const uint8_t*>(g_aSprtQuadTemplate);
    o.corners.assign(t, t + sizeof g_aSprtQuadTemplate);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&s);
    o.instance.assign(p, p + sizeof s);
    return o;
  }

  void ExpectSame(const SprtInf& s, const char* what) {
    const Outcome want = Run(s, [&](SprtInf* x) { return M().DrawRotated(x); });
    for (bool given : {false, true}) {
      const Outcome got = Run(s, [&](SprtInf* x) { return DrawThroughEntries(M(), x, given); });
      EXPECT_EQ(got.result, want.result) << what;
      EXPECT_EQ(got.quads, want.quads) << what;
      EXPECT_TRUE(got.queued == want.queued) << what << ": queued vertices differ";
      EXPECT_TRUE(got.corners == want.corners) << what << ": corner template differs";
      EXPECT_TRUE(got.instance == want.instance) << what << ": instance differs";
    }
  }

  SpriteEnv m_Env;
};

TEST_F(SpriteDrawTest, SameQuadsAsTheDrawPath) {
  struct Case {
    const char* name;
    int sprite;
    float x, y, angle, scaleX, scaleY;
    uint32_t setFlags, clearFlags, color;
    bool queued;  // what the draw path does with it
  };
  const Case cases[] = {
      {"upright", 0, 100.3f, 50.7f, 0.0f, 1.0f, 1.0f, 0, 0, 0xffffffffu, true},
      {"upright at half pixels", 1, 100.5f, 51.5f, 0.0f, 1.0f, 1.0f, 0, 0, 0x80ff8040u, true},
      {"upright scaled", 1, 33.3f, 420.9f, 0.0f, 2.5f, 0.75f, 0, 0, 0xffffffffu, true},
      {"upright flipped", 0, 200.1f, 300.2f, 0.0f, -1.0f, 1.0f, 0, 0, 0xffffffffu, true},
      {"upright left anchor", 0, 10.7f, 20.2f, 0.0f, 1.0f, 1.0f, SprtFlags::AnchorLeft, 0, 0xffffffffu, true},
      {"upright top anchor", 1, 10.7f, 20.2f, 0.0f, 1.5f, 1.5f, SprtFlags::AnchorTop, 0, 0xffffffffu, true},
      {"upright both anchors", 1, 10.7f, 20.2f, 0.0f, 1.0f, 1.0f, SprtFlags::AnchorLeft | SprtFlags::AnchorTop, 0,
       0xffffffffu, true},
      {"upright negative zero angle", 0, 64.4f, 64.6f, -0.0f, 1.0f, 1.0f, 0, 0, 0xffffffffu, true},
      {"turned", 0, 100.3f, 50.7f, 0.3f, 1.0f, 1.0f, 0, 0, 0xffffffffu, true},
      {"turned backwards", 1, 250.9f, 10.1f, -2.9f, 1.0f, 1.0f, 0, 0, 0xff00ff00u, true},
      {"turned a little", 0, 320.0f, 240.0f, 1e-30f, 1.0f, 1.0f, 0, 0, 0xffffffffu, true},
      {"turned scaled and anchored", 0, 120.0f, 140.0f, 1.2f, 1.7f, 0.6f,
       SprtFlags::AnchorLeft | SprtFlags::AnchorTop, 0, 0xffffffffu, true},
      {"turned additive", 1, 120.0f, 140.0f, 4.0f, 1.0f, 1.0f, SprtFlags::Additive, 0, 0xffffffffu, true},
      {"second colour", 0, 50.0f, 60.0f, 0.0f, 1.0f, 1.0f, SprtFlags::UseColor2, 0, 0xffffffffu, true},
      {"outside the viewport", 0, -500.0f, 60.0f, 0.0f, 1.0f, 1.0f, 0, 0, 0xffffffffu, false},
      {"turned outside the viewport", 0, 60.0f, 900.0f, 0.7f, 1.0f, 1.0f, 0, 0, 0xffffffffu, false},
      {"alpha 0", 0, 50.0f, 60.0f, 0.0f, 1.0f, 1.0f, 0, 0, 0x00ffffffu, false},
      {"turned alpha 0", 0, 50.0f, 60.0f, 0.5f, 1.0f, 1.0f, 0, 0, 0x00ffffffu, false},
      {"hidden", 0, 50.0f, 60.0f, 0.0f, 1.0f, 1.0f, 0, SprtFlags::Visible, 0xffffffffu, false},
      {"turned and disabled", 0, 50.0f, 60.0f, 0.5f, 1.0f, 1.0f, 0, SprtFlags::Enabled, 0xffffffffu, false},
  };
  for (const Case& c : cases) {
    SprtInf s = Sprite(c.sprite, c.x, c.y);
    s.m_vRotation.z = c.angle;
    s.m_fScaleX = c.scaleX;
    s.m_fScaleY = c.scaleY;
    s.m_dwFlags = (s.m_dwFlags | c.setFlags) & ~c.clearFlags;
    s.m_dwColor = c.color;
    s.m_dwColor2 = 0xff102030u;
    s.m_fScrollU = 0.0625f;
    const Outcome o = Run(s, [&](SprtInf* x) { return M().DrawRotated(x); });
    EXPECT_EQ(o.quads, c.queued ? 1 : 0) << c.name << ": the case does not test what it says";
    ExpectSame(s, c.name);
  }
}

TEST_F(SpriteDrawTest, SameQuadsWithTheFrameState) {
  SprtInf s = Sprite(0, 150.25f, 99.75f);
  for (float angle : {0.0f, 0.8f}) {
    s.m_vRotation.z = angle;
    M().m_fDrawOffsetX = 3.5f;
    M().m_fDrawOffsetY = -2.25f;
    ExpectSame(s, "shaken");
    M().m_fDrawOffsetX = M().m_fDrawOffsetY = 0.0f;
    M().m_nColorMulEnabled = 1;
    M().m_dwColorMul = 0x40ff80c0u;
    s.m_dwColor = 0xc0808080u;
    ExpectSame(s, "colour multiplier");
    M().m_nColorMulEnabled = 0;
  }
}

TEST_F(SpriteDrawTest, NothingWithoutACurrentTexture) {
  for (float angle : {0.0f, 0.8f}) {
    SprtInf none = Sprite(0, 50.0f, 50.0f);
    none.m_vRotation.z = angle;
    none.m_pSprite = nullptr;
    ExpectSame(none, "no sprite record");
    SprtInf stale = Sprite(0, 50.0f, 50.0f);
    stale.m_vRotation.z = angle;
    stale.m_dwSpriteGeneration += 1;  // bound before the slot was loaded again
    ExpectSame(stale, "stale record");
    EXPECT_EQ(DrawThroughEntries(M(), &stale, false), -1);
  }
}

TEST_F(SpriteDrawTest, SameQuadsOverASweepOfAngles) {
  SprtInf s = Sprite(1, 201.37f, 187.61f);
  s.m_fScaleX = 1.3f;
  int differ = 0;
  for (int i = -20000; i <= 20000; ++i) {
    // Every seventh upright; the anchors in turn.
    s.m_vRotation.z = i % 7 == 0 ? 0.0f : static_cast<float>(i) * 0.000785f;
    s.m_vPos.x = 40.0f + static_cast<float>((i + 20000) % 4999) * 0.1137f;
    s.m_vPos.y = 30.0f + static_cast<float>((i + 20000) % 3989) * 0.1031f;
    s.m_fScaleY = 0.7f + static_cast<float>((i + 20000) % 97) * 0.0173f;
    s.m_dwFlags &= ~(SprtFlags::AnchorLeft | SprtFlags::AnchorTop);
    if (i & 1) s.m_dwFlags |= SprtFlags::AnchorLeft;
    if (i & 2) s.m_dwFlags |= SprtFlags::AnchorTop;
    const Outcome want = Run(s, [&](SprtInf* x) { return M().DrawRotated(x); });
    const Outcome got = Run(s, [&](SprtInf* x) { return DrawThroughEntries(M(), x, i % 2 == 0); });
    if (got.queued != want.queued || got.result != want.result) ++differ;
    ASSERT_EQ(want.quads, 1);
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
