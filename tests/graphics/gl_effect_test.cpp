// Screen effects and coloured rectangles drawn on the GL back end (Xvfb),
// read back from the back buffer.
#include <cmath>

#include "core/chain.h"
#include "core/random.h"
#include "core/device.h"
#include "graphics/colored_rect.h"
#include "graphics/screen_effect.h"
#include "platform/system/window.h"
#include "sprite_test_util.h"

namespace {

using namespace sprite_test;
using platform::RenderState;
using platform::TextureStageState;

class GlEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testutil::InitVideoPatiently(), 0);
    m_pWindow = platform::Window::Create("effect test", 640, 480, false);
    ASSERT_NE(m_pWindow, nullptr);
    ASSERT_TRUE(m_Env.Init(m_pWindow->NativeHandle()));
    g_Supervisor.m_PresentParams = m_Env.m_pDevice->Params();
    g_Supervisor.m_Config.options = 1u << 6;  // no depth test: the program's 2D setting
    InitRenderStates();
    Dev()->Clear(0, nullptr, platform::ClearTarget, 0xFF000000u, 1.0f, 0);
    g_pScreenEffectGameFrame = &m_nFrame;
  }
  void TearDown() override {
    g_FrameChain.ReleaseAll();
    EXPECT_EQ(CScreenEffect::LiveCount(), 0);
    g_pScreenEffectGameFrame = nullptr;
    m_Env.Shutdown();
    platform::Window::Destroy(m_pWindow);
    platform::ShutdownVideo();
  }
  platform::Device* Dev() { return m_Env.m_pDevice; }
  uint32_t Back(int x, int y) {
    const uint8_t* p = Dev()->ReadBackBuffer() + (static_cast<size_t>(y) * 640 + x) * 4;
    return (p[2] << 16) | (p[1] << 8) | p[0];
  }
  // One frame as the frame step runs it: draw list over black, then update list.
  void Frame() {
    Dev()->Clear(0, nullptr, platform::ClearTarget, 0xFF000000u, 1.0f, 0);
    g_FrameChain.RunDrawChain();
    g_FrameChain.RunUpdateChain();
  }

  platform::Window* m_pWindow = nullptr;
  SpriteEnv m_Env;
  int32_t m_nFrame = 100;
};

TEST_F(GlEffect, ColoredRectBlendsTheDiffuseColourAndRestoresTheStage) {
  // A bound texture must not colour the rectangle.
  platform::Texture* t = nullptr;
  ASSERT_EQ(Dev()->CreateTexture(4, 4, 1, 0, platform::TextureFormat::A8R8G8B8, platform::Pool::Managed, &t),
            platform::GfxOk);
  Dev()->SetTexture(0, t);
  DrawColoredRect({100, 100, 200, 150}, 0xFFFF8000u);
  DrawColoredRect({150, 100, 250, 150}, 0x800000FFu);
  EXPECT_EQ(Back(100, 100), 0xFF8000u);
  EXPECT_EQ(Back(149, 149), 0xFF8000u);
  EXPECT_EQ(Back(200, 100), 0x000080u);
  EXPECT_EQ(Back(99, 100), 0u);
  EXPECT_EQ(Back(100, 150), 0u);
  uint32_t mixed = Back(175, 120);
  EXPECT_NEAR(static_cast<int>((mixed >> 16) & 0xFF), 0x7F, 1);
  EXPECT_NEAR(static_cast<int>(mixed & 0xFF), 0x80, 1);
  EXPECT_EQ(Dev()->StageStateValue(0, TextureStageState::ColorOp), platform::TopModulate);
  EXPECT_EQ(Dev()->StageStateValue(0, TextureStageState::AlphaOp), platform::TopModulate);
  EXPECT_EQ(Dev()->StageStateValue(0, TextureStageState::ColorArg1), platform::TaTexture);
  EXPECT_EQ(Dev()->StageStateValue(0, TextureStageState::AlphaArg1), platform::TaTexture);
  EXPECT_EQ(m_Env.m_pMgr->m_bDrawMode, 0xFF);
  EXPECT_EQ(m_Env.m_pMgr->m_pCurrentTexture, nullptr);
  Dev()->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(GlEffect, NoTextureBlendOptionStillDrawsTheDiffuseColour) {
  g_Supervisor.m_Config.options |= 1u << 8;
  InitRenderStates();
  platform::Texture* t = nullptr;
  ASSERT_EQ(Dev()->CreateTexture(4, 4, 1, 0, platform::TextureFormat::A8R8G8B8, platform::Pool::Managed, &t),
            platform::GfxOk);
  Dev()->SetTexture(0, t);  // all zero texels: a texel would draw nothing
  DrawColoredRect({0, 0, 64, 64}, 0xFF00FF00u);
  EXPECT_EQ(Back(10, 10), 0x00FF00u);
  EXPECT_EQ(Dev()->StageStateValue(0, TextureStageState::ColorOp), platform::TopSelectArg1);
  EXPECT_EQ(Dev()->StageStateValue(0, TextureStageState::ColorArg1), platform::TaTexture);
  Dev()->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(GlEffect, GradientCornersTakeTheirColours) {
  DrawGradientRect({0, 0, 256, 256}, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
  uint32_t tl = Back(0, 0), tr = Back(255, 0), bl = Back(0, 255);
  EXPECT_GE((tl >> 16) & 0xFF, 0xF8u);
  EXPECT_GE((tr >> 8) & 0xFF, 0xF8u);
  EXPECT_GE(bl & 0xFF, 0xF8u);
  uint32_t mid = Back(128, 0);
  EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xFF), 0x80, 4);
  EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 0x80, 4);
}

TEST_F(GlEffect, FadeOutOf70FramesPerFrameAndTheAlphaTestCut) {
  ASSERT_NE(CScreenEffect::Create(SCREEN_EFFECT_FADE_IN, 70, 0xFFFFFF, 0, 0), nullptr);
  // The first draw comes before the first update: the initial alpha.
  for (int k = 0; k <= 70; ++k) {
    SCOPED_TRACE(k);
    Frame();
    // Draw k shows the alpha of update k (255 before any).
    int alpha = k == 0 ? 255 : static_cast<int>(255.0f - static_cast<float>(k - 1) * 255.0f / 70.0f);
    if (k == 70) alpha = 3;
    int shown = static_cast<int>(Back(320, 240) & 0xFF);
    if (alpha < 4) {
      EXPECT_EQ(Back(320, 240), 0u);  // alpha 3 fails the alpha test
    } else {
      EXPECT_NEAR(shown, alpha, 1);
      EXPECT_EQ(Back(0, 0), Back(639, 479));  // full screen
    }
  }
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
}

TEST_F(GlEffect, FlashStaysInsideThePlayField) {
  ASSERT_NE(CScreenEffect::Create(SCREEN_EFFECT_FLASH, 4, 3, static_cast<int>(0x80FFFFFFu), 0), nullptr);
  int frames = 0;
  int lit = 0;
  while (CScreenEffect::LiveCount() > 0 && frames < 50) {
    Frame();
    ++frames;
    uint32_t inside = Back(32, 16);
    if (inside != 0) ++lit;
    EXPECT_EQ(Back(415, 463), inside);
    EXPECT_EQ(Back(31, 100), 0u);
    EXPECT_EQ(Back(416, 100), 0u);
    EXPECT_EQ(Back(100, 15), 0u);
    EXPECT_EQ(Back(100, 464), 0u);
  }
  // Thirteen updates (4 + 1 + 3 + 1 + 3 + 1, the last ends it); each draw
  // comes before its update, the first at the initial alpha of 128.
  EXPECT_EQ(frames, 13);
  EXPECT_EQ(lit, 1 + 4 + 3 + 3);
}

TEST_F(GlEffect, FadeOutPlayfieldCoversOnlyThePlayField) {
  ASSERT_NE(CScreenEffect::Create(SCREEN_EFFECT_FADE_OUT_PLAYFIELD, 2, 0x0000FF, 0, 0), nullptr);
  Frame();
  Frame();
  Frame();  // draws the second update's alpha, 127; the third update ends it
  EXPECT_EQ(CScreenEffect::LiveCount(), 0);
  EXPECT_NEAR(static_cast<int>(Back(32, 16)), 127, 1);
  EXPECT_EQ(Back(415, 463), Back(32, 16));
  EXPECT_EQ(Back(20, 20), 0u);
  EXPECT_EQ(Back(500, 20), 0u);
}

TEST_F(GlEffect, ShakeMovesSpritesButNotTheHudDrawnAfterTheReset) {
  // A shake that draws +m or -m, never 0, on x for its first frame.
  CScreenEffect* e = nullptr;
  for (uint16_t seed = 1; seed < 200; ++seed) {
    g_Random.m_wState = seed;
    CRandom probe = g_Random;
    uint32_t rx = probe.NextU32() % 3;
    if (rx != 0) break;
  }
  e = CScreenEffect::Create(SCREEN_EFFECT_SHAKE, 30, 8, 8, 0);
  ASSERT_NE(e, nullptr);
  g_FrameChain.RunUpdateChain();
  const float dx = m_Env.m_pMgr->m_fDrawOffsetX;
  ASSERT_NE(dx, 0.0f);
  EXPECT_EQ(std::fabs(dx), 8.0f);
  // Game sprites drawn now move; the HUD resets the offset before it draws.
  auto quadAt = [&](float x, float y) {
    g_aSprtQuadTemplate[0] = {x - 0.5f, y - 0.5f, 0, 1, 0xFFFFFFFFu, 0, 0};
    g_aSprtQuadTemplate[1] = {x + 9.5f, y - 0.5f, 0, 1, 0xFFFFFFFFu, 1, 0};
    g_aSprtQuadTemplate[2] = {x - 0.5f, y + 9.5f, 0, 1, 0xFFFFFFFFu, 0, 1};
    g_aSprtQuadTemplate[3] = {x + 9.5f, y + 9.5f, 0, 1, 0xFFFFFFFFu, 1, 1};
    for (BatchVertex& v : g_aSprtQuadTemplate) {
      v.x += m_Env.m_pMgr->m_fDrawOffsetX;
      v.y += m_Env.m_pMgr->m_fDrawOffsetY;
    }
    m_Env.m_pMgr->AddQuad(g_aSprtQuadTemplate);
  };
  Dev()->SetTexture(0, nullptr);
  Dev()->SetTextureStageState(0, TextureStageState::ColorArg2, platform::TaDiffuse);
  Dev()->SetTextureStageState(0, TextureStageState::AlphaArg2, platform::TaDiffuse);
  m_Env.m_pMgr->ResetBatch();
  quadAt(100, 100);  // a game sprite
  m_Env.m_pMgr->m_fDrawOffsetX = m_Env.m_pMgr->m_fDrawOffsetY = 0.0f;  // the HUD's draw
  quadAt(500, 100);  // a HUD sprite
  m_Env.m_pMgr->FlushBatch();
  const int gx = 100 + static_cast<int>(dx);
  const int gy = 104 + static_cast<int>(m_Env.m_pMgr->m_aBatch[0].y + 0.5f) - 100;
  EXPECT_NE(Back(gx, gy), 0u);
  EXPECT_NE(Back(gx + 9, gy), 0u);
  EXPECT_EQ(Back(gx - 1, gy), 0u);
  EXPECT_EQ(Back(gx + 10, gy), 0u);
  EXPECT_NE(Back(500, 100), 0u);
  EXPECT_NE(Back(509, 109), 0u);
  EXPECT_EQ(Back(499, 104), 0u);
  EXPECT_EQ(Back(510, 104), 0u);
}

TEST_F(GlEffect, ClearScreenClearsBothBuffersAndRecoversAFailedPresent) {
  Dev()->Clear(0, nullptr, platform::ClearTarget, 0xFFFFFFFFu, 1.0f, 0);
  g_Supervisor.m_Viewport = {10, 10, 20, 20, 0.25f, 0.5f};
  const uint32_t presents = Dev()->PresentCount();
  ClearScreen(0xFF204060u);
  EXPECT_EQ(Dev()->PresentCount(), presents + 2);
  EXPECT_EQ(Back(0, 0), 0x204060u);
  EXPECT_EQ(Back(639, 479), 0x204060u);
  EXPECT_EQ(g_Supervisor.m_Viewport.width, 640u);
  EXPECT_EQ(g_Supervisor.m_Viewport.maxZ, 1.0f);
  EXPECT_EQ(Dev()->CurrentViewport().height, 480u);
  // A failing Present: the picture targets are released, the device reset
  // and the default states applied again.
  m_Env.OpenArchive({});
  Dev()->SimulatePresentFailures(1);
  Dev()->SetRenderState(RenderState::AlphaRef, 99);
  g_Supervisor.m_nSurroundRedraw = 0;
  ClearBothBuffers(0xFF000000u);
  EXPECT_EQ(Dev()->RenderStateValue(RenderState::AlphaRef), 4u);
  EXPECT_EQ(g_Supervisor.m_nSurroundRedraw, 2);
  EXPECT_EQ(Back(5, 5), 0u);
}

}  // namespace
