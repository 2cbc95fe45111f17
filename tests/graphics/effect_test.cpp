// Screen effects frame by frame: alphas, lifetimes, the shake's random draws.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/chain.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "graphics/screen_effect.h"
#include "graphics/sprite_manager.h"

namespace {

// Fixture for every test here: it points the effect module's freeze flag and game-frame counter at
// members so each test can set them, and runs at game speed 1 with no device. Teardown releases
// the whole frame chain and checks that no effect is left alive, so an effect that leaks fails the
// test that made it.
class ScreenEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Supervisor.m_pDevice = nullptr;
    g_pScreenEffectFreeze = &m_bFreeze;
    g_pScreenEffectGameFrame = &m_nFrame;
  }
  void TearDown() override {
    g_FrameChain.ReleaseAll();
    g_pScreenEffectFreeze = nullptr;
    g_pScreenEffectGameFrame = nullptr;
    EXPECT_EQ(CScreenEffect::LiveCount(), 0);
  }
  // One update pass; true while the effect is still in the chain.
  bool Update(CScreenEffect* e) {
    // The node is read before the pass because an effect that ends during the pass may be gone, so
    // e is not touched afterwards; Contains on the saved node tells whether it is still chained.
    FrameChainNode* node = e->m_pUpdateNode;
    g_FrameChain.RunUpdateChain();
    return g_FrameChain.Contains(node);
  }
  uint8_t m_bFreeze = 0;
  int32_t m_nFrame = 100;
};

TEST_F(ScreenEffectTest, TypesOutsideTheTableMakeNothing) {
  // Create takes the type first; 5 and -1 lie outside the five types, so both return null and
  // leave no effect alive.
  EXPECT_EQ(CScreenEffect::Create(5, 10, 0, 0, 0), nullptr);
  EXPECT_EQ(CScreenEffect::Create(-1, 10, 0, 0, 0), nullptr);
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
}

TEST_F(ScreenEffectTest, NodesAtTheirPrioritiesAndFirstAlphaPerType) {
  // Alpha before any update: fade-in starts at 255, flash takes the top byte of its fourth
  // argument (0x80 = 128), and the others start at 0. Only the shake gets no draw node.
  struct Case { int type; int b; int32_t alpha; bool drawn; } cases[] = {
      {SCREEN_EFFECT_FADE_IN, 0, 255, true},
      {SCREEN_EFFECT_SHAKE, 0, 0, false},
      {SCREEN_EFFECT_FADE_OUT_PLAYFIELD, 0, 0, true},
      {SCREEN_EFFECT_FLASH, static_cast<int>(0x80FFFFFFu), 128, true},
      {SCREEN_EFFECT_FADE_OUT, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CScreenEffect* e = CScreenEffect::Create(c.type, 10, 0, c.b, 7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_nAlpha, c.alpha);
    EXPECT_EQ(e->m_nParamC, 7);
    EXPECT_EQ(e->m_pUpdateNode->priority, SCREEN_EFFECT_UPDATE_PRIORITY);
    EXPECT_EQ(e->m_Timer.current, 0);
    EXPECT_EQ(e->m_Timer.previous, -999);
    ASSERT_EQ(e->m_pDrawNode != nullptr, c.drawn);
    if (c.drawn) {
      EXPECT_EQ(e->m_pDrawNode->priority, SCREEN_EFFECT_DRAW_PRIORITY);
      EXPECT_TRUE(g_FrameChain.Contains(e->m_pDrawNode));
    }
  }
  // Effects from every iteration stay alive until TearDown releases the chain, so the count
  // reaches 5.
  EXPECT_EQ(CScreenEffect::LiveCount(), 5);
}

TEST_F(ScreenEffectTest, FadeInOf60FramesEndsAtThe61stUpdate) {
  CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_FADE_IN, 60, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  FrameChainNode* drawNode = e->m_pDrawNode;
  // Update k leaves 255 - k * 255 / 60 truncated, so the 60th update (k = 59) leaves 4, and the
  // 61st removes the effect together with its draw node.
  for (int k = 0; k < 60; ++k) {
    ASSERT_TRUE(Update(e)) << k;
    EXPECT_EQ(e->m_nAlpha, static_cast<int32_t>(255.0f - static_cast<float>(k) * 255.0f / 60.0f)) << k;
  }
  EXPECT_EQ(e->m_nAlpha, 4);  // 255 - 59 * 4.25
  g_FrameChain.RunUpdateChain();
  EXPECT_FALSE(g_FrameChain.Contains(drawNode));
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
}

TEST_F(ScreenEffectTest, FadeOutOf70FramesRisesEveryFrame) {
  CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_FADE_OUT, 70, 0x102030, 0, 0);
  ASSERT_NE(e, nullptr);
  // Truncated k * 255 / 70: k = 1 gives 3.64, so 3; k = 2 gives 7.28, so 7; the 70th update (k =
  // 69) gives 251.35, so 251.
  const int32_t expected[] = {0, 3, 7, 10, 14, 18, 21, 25};
  for (int k = 0; k < 70; ++k) {
    ASSERT_TRUE(Update(e)) << k;
    if (k < 8) {
      EXPECT_EQ(e->m_nAlpha, expected[k]) << k;
    }
    EXPECT_EQ(e->m_nAlpha, static_cast<int32_t>(static_cast<float>(k) * 255.0f / 70.0f)) << k;
  }
  EXPECT_EQ(e->m_nAlpha, 251);
  g_FrameChain.RunUpdateChain();
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
}

TEST_F(ScreenEffectTest, FlashRunsThreeRampsThenEnds) {
  // Duration 8 and third argument 3: each ramp steps the alpha down by 128 / 8 = 16. m_nParamA
  // drops by one where a ramp restarts, becoming 2 from the ninth update and 1 from the
  // seventeenth, and the 25th update ends the effect.
  CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_FLASH, 8, 3, static_cast<int>(0x80FFFFFFu), 0);
  ASSERT_NE(e, nullptr);
  // The timer restarts at 0 and is advanced in the same update, so the
  // second and third ramps begin one step down.
  const int32_t expected[] = {128, 112, 96, 80, 64, 48, 32, 16, 0,
                              112, 96, 80, 64, 48, 32, 16, 0,
                              112, 96, 80, 64, 48, 32, 16};
  for (size_t k = 0; k < sizeof(expected) / sizeof(expected[0]); ++k) {
    ASSERT_TRUE(Update(e)) << k;
    EXPECT_EQ(e->m_nAlpha, expected[k]) << k;
    EXPECT_EQ(e->m_nParamA, k < 8 ? 3 : k < 16 ? 2 : 1) << k;
  }
  g_FrameChain.RunUpdateChain();
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
}

// The shake writes its offsets to the sprite manager reached through g_pSprtCtrlInf, so each test
// gets a fresh one, and the pointer is cleared only after the base teardown has released the
// chain.
struct ShakeFixture : ScreenEffectTest {
  void SetUp() override {
    ScreenEffectTest::SetUp();
    m_pSprt.reset(new SprtCtrlInf());
    g_pSprtCtrlInf = m_pSprt.get();
  }
  void TearDown() override {
    ScreenEffectTest::TearDown();
    g_pSprtCtrlInf = nullptr;
  }
  std::unique_ptr<SprtCtrlInf> m_pSprt;
};

TEST_F(ShakeFixture, ThirtyFrameShakeDrawsTwicePerFrameAndShrinks) {
  // With a fixed seed, the copied generator replays the same draws: two per update, x then y, each
  // mapped by % 3 to 0, +m or -m.
  g_Random.m_wState = 0x1234;
  CRandom mirror = g_Random;
  const uint32_t calls0 = g_Random.m_dwCallCount;
  CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_SHAKE, 30, 8, 0, 0);
  ASSERT_NE(e, nullptr);
  int counts[3] = {};
  for (int k = 1; k < 30; ++k) {
    ASSERT_TRUE(Update(e)) << k;
    // The amplitude runs from the third argument (8) toward the fourth (0) over the 30 frames; k =
    // 15 gives 8 - 8 * 15 / 30 = 4.
    const float m = 8.0f + (0.0f - 8.0f) * static_cast<float>(k) / 30.0f;
    float expected[2];
    for (float& o : expected) {
      uint32_t r = mirror.NextU32() % 3;
      ++counts[r];
      o = r == 0 ? 0.0f : r == 1 ? m : -m;
    }
    EXPECT_EQ(m_pSprt->m_fDrawOffsetX, expected[0]) << k;
    EXPECT_EQ(m_pSprt->m_fDrawOffsetY, expected[1]) << k;
  }
  // Matching call counts and states show the shake draws exactly two numbers per update and
  // nothing else touches the generator.
  EXPECT_EQ(g_Random.m_dwCallCount, mirror.m_dwCallCount);
  EXPECT_GT(g_Random.m_dwCallCount - calls0, 0u);
  EXPECT_EQ(g_Random.m_wState, mirror.m_wState);
  EXPECT_GT(counts[0] + counts[1] + counts[2], 0);
  // The 30th update ends it without drawing; the offset stays.
  const float lastX = m_pSprt->m_fDrawOffsetX;
  const uint16_t state = g_Random.m_wState;
  g_FrameChain.RunUpdateChain();
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
  EXPECT_EQ(g_Random.m_wState, state);
  EXPECT_EQ(m_pSprt->m_fDrawOffsetX, lastX);
}

TEST_F(ShakeFixture, FrozenGameHoldsTheShakeWithoutDraws) {
  CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_SHAKE, 30, 8, 0, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(Update(e));
  const float x = m_pSprt->m_fDrawOffsetX, y = m_pSprt->m_fDrawOffsetY;
  const uint16_t state = g_Random.m_wState;
  // While frozen, the timer stays at 1, no number is drawn and the offsets keep their last values
  // for all 50 updates.
  m_bFreeze = 1;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(Update(e));
  EXPECT_EQ(g_Random.m_wState, state);
  EXPECT_EQ(e->m_Timer.current, 1);
  EXPECT_EQ(m_pSprt->m_fDrawOffsetX, x);
  EXPECT_EQ(m_pSprt->m_fDrawOffsetY, y);
}

TEST_F(ShakeFixture, ShakeAtGameStartEndsAtOnce) {
  // A game frame of 0 or 1 makes the first update end the shake without drawing.
  for (int32_t frame : {0, 1}) {
    m_nFrame = frame;
    const uint16_t state = g_Random.m_wState;
    CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_SHAKE, 30, 8, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(Update(e));
    EXPECT_EQ(g_Random.m_wState, state);
    EXPECT_EQ(CScreenEffect::LiveCount(), 0);
  }
}

// Bombs start a shake every frame: far more shakes than the pool holds all
// run, each drawing twice a frame, in the order they were made.
TEST_F(ShakeFixture, ShakesPastThePoolAllRunInTheirOrder) {
  // 300 shakes plus one fade. Because the third and fourth arguments are equal, each amplitude
  // stays i + 1, so after one pass the offsets hold the draws of the last shake made, at amplitude
  // 300.
  constexpr int kShakes = 300;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<CScreenEffect*> shakes;
    for (int i = 0; i < kShakes; ++i) {
      // Amplitude i + 1 throughout; durations 3 to 7 frames.
      CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_SHAKE, 3 + i % 5, i + 1, i + 1, 0);
      ASSERT_NE(e, nullptr) << i;
      shakes.push_back(e);
    }
    ASSERT_NE(CScreenEffect::Create(SCREEN_EFFECT_FADE_OUT, 50, 0, 0, 0), nullptr);
    EXPECT_EQ(CScreenEffect::LiveCount(), kShakes + 1);
    // Each Create hands out a separate object, even past the pool's size.
    for (int i = 1; i < kShakes; ++i) EXPECT_NE(shakes[i], shakes[i - 1]);

    CRandom mirror = g_Random;
    g_FrameChain.RunUpdateChain();
    float last[2] = {};
    for (int i = 0; i < kShakes; ++i)
      for (float& o : last) {
        const uint32_t r = mirror.NextU32() % 3;
        o = r == 0 ? 0.0f : r == 1 ? static_cast<float>(i + 1) : -static_cast<float>(i + 1);
      }
    EXPECT_EQ(g_Random.m_dwCallCount, mirror.m_dwCallCount);
    EXPECT_EQ(m_pSprt->m_fDrawOffsetX, last[0]);
    EXPECT_EQ(m_pSprt->m_fDrawOffsetY, last[1]);

    // Durations are at most 7, so ten more passes end every shake and leave only the 50-frame
    // fade. The second round repeats this after the release.
    for (int pass = 0; pass < 10; ++pass) g_FrameChain.RunUpdateChain();
    EXPECT_EQ(CScreenEffect::LiveCount(), 1);  // the fade
    g_FrameChain.ReleaseAll();
    EXPECT_EQ(CScreenEffect::LiveCount(), 0);
  }
}

TEST_F(ScreenEffectTest, HalfSpeedStretchesTheFade) {
  // At game speed 0.5 the 10-frame fade stays in the chain for 20 updates.
  g_Supervisor.m_fGameSpeed = 0.5f;
  CScreenEffect* e = CScreenEffect::Create(SCREEN_EFFECT_FADE_OUT, 10, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  int updates = 0;
  while (Update(e)) ++updates;
  EXPECT_EQ(updates, 20);
}

TEST_F(ScreenEffectTest, ChainTeardownFreesRunningEffects) {
  // Types 0 through 4 each get one effect with 100 frames left; releasing the chain frees all five
  // mid-run.
  for (int t = 0; t < 5; ++t) ASSERT_NE(CScreenEffect::Create(t, 100, 0, 0, 0), nullptr);
  EXPECT_EQ(CScreenEffect::LiveCount(), 5);
  g_FrameChain.ReleaseAll();
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
}

}  // namespace
