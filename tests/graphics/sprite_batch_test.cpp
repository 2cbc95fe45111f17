// The quad batch, the render-state cache and the draw paths' geometry on the
// headless device: vertices as queued, and draw calls and state changes from
// the device counters.
#include <cmath>
#include <functional>

#include "sprite_test_util.h"

namespace {

using namespace sprite_test;

class SpriteBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Env.Init(nullptr));
    // Slot 1: sprites 0 and 1, the two 32 × 32 halves of a 64 × 64
    // texture; slot 2: sprites 2 and 3 of a second texture.
    for (int slot = 1; slot <= 2; ++slot) {
      Bytes file = WriteAnmFile({Entry(0)});
      uint8_t* block = static_cast<uint8_t*>(std::malloc(file.size()));
      std::memcpy(block, file.data(), file.size());
      ASSERT_EQ(M().LoadAnmEntry(slot, block, file.size(), 2 * (slot - 1), 1), 2);
    }
    M().CreateQuadVertexBuffer();
    M().ResetBatch();
    M().InvalidateRenderCache();
    Dev()->ResetCounters();
  }
  void TearDown() override { m_Env.Shutdown(); }

  static AnmEntryDesc Entry(int id) {
    AnmEntryDesc e;
    e.textureName = "@";
    e.nTextureWidth = e.nTextureHeight = 64;
    e.sprites.push_back({id, 0.0f, 0.0f, 32.0f, 32.0f});
    e.sprites.push_back({id + 1, 32.0f, 0.0f, 32.0f, 32.0f});
    return e;
  }
  SprtCtrlInf& M() { return *m_Env.m_pMgr; }
  platform::Device* Dev() { return m_Env.m_pDevice; }
  // A drawable instance of sprite n at (x, y).
  SprtInf Sprite(int n, float x, float y) {
    SprtInf s;
    M().ResetAndSetSprite(&s, n);
    s.m_vPos = platform::Vector3(x, y, 0.0f);
    return s;
  }

  SpriteEnv m_Env;
};

TEST_F(SpriteBatchTest, SnappedCornersAndUv) {
  SprtInf s = Sprite(1, 100.3f, 50.7f);  // the right half of the texture
  s.m_fScrollU = 0.25f;
  ASSERT_EQ(M().Draw(&s), 0);
  ASSERT_EQ(M().m_nQuadCount, 1);
  const BatchVertex* v = M().m_aBatch;
  // Triangles 0, 1, 2 and 1, 2, 3 of the corners.
  const float x[6] = {83.5f, 115.5f, 83.5f, 115.5f, 83.5f, 115.5f};
  const float y[6] = {34.5f, 34.5f, 66.5f, 34.5f, 66.5f, 66.5f};
  const float u[6] = {0.75f, 1.25f, 0.75f, 1.25f, 0.75f, 1.25f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, x[i]) << i;
    EXPECT_EQ(v[i].y, y[i]) << i;
    EXPECT_FLOAT_EQ(v[i].u, u[i]) << i;
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
  }
  // Without snapping the corners stay where the position puts them.
  M().ResetBatch();
  ASSERT_EQ(M().DrawNoSnap(&s), 0);
  EXPECT_FLOAT_EQ(v[0].x, 84.3f);
  EXPECT_FLOAT_EQ(v[5].y, 66.7f);
  // The draw offset moves every corner.
  M().ResetBatch();
  M().m_fDrawOffsetX = 3.0f;
  M().m_fDrawOffsetY = -2.0f;
  ASSERT_EQ(M().DrawNoSnap(&s), 0);
  EXPECT_FLOAT_EQ(v[0].x, 87.3f);
  EXPECT_FLOAT_EQ(v[0].y, 32.7f);
}

TEST_F(SpriteBatchTest, AnchorsFlipsAndRotation) {
  struct Case {
    const char* name;
    uint32_t flags;
    float scaleX;
    float rotation;
    float x0, y0, x3, y3;  // corner 0 and corner 3 as queued
  };
  const Case cases[] = {
      {"centred", 0, 1, 0, 83.5f, 33.5f, 115.5f, 65.5f},
      {"anchored top-left", SprtFlags::AnchorLeft | SprtFlags::AnchorTop, 1, 0, 99.5f, 49.5f, 131.5f, 81.5f},
      {"flipped: corners mirror", 0, -1, 0, 115.5f, 33.5f, 83.5f, 65.5f},
      {"rotation 0.0001 is not snapped", 0, 1, 0.0001f, 84.0016f, 33.9984f, 115.9984f, 66.0016f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M().ResetBatch();
    SprtInf s = Sprite(0, 100.0f, 50.0f);
    s.m_dwFlags |= c.flags;
    s.m_fScaleX = c.scaleX;
    s.m_vRotation.z = c.rotation;
    ASSERT_EQ(M().DrawRotated(&s), 0);
    const BatchVertex* v = M().m_aBatch;
    EXPECT_NEAR(v[0].x, c.x0, 1e-3);
    EXPECT_NEAR(v[0].y, c.y0, 1e-3);
    EXPECT_NEAR(v[5].x, c.x3, 1e-3);
    EXPECT_NEAR(v[5].y, c.y3, 1e-3);
    // uv do not follow the flip: the mirrored corners carry them.
    EXPECT_EQ(v[0].u, 0.0f);
  }
}

TEST_F(SpriteBatchTest, OneDrawCallPerRunOfSharedState) {
  // A device that draws both blends only one at a time.
  m_Env.m_pSystem->Headless().blendsMixInOnePass = false;
  SprtInf a = Sprite(0, 100, 100), b = Sprite(1, 200, 100), c = Sprite(2, 300, 100);
  M().Draw(&a);
  M().Draw(&b);  // same texture: same run
  EXPECT_EQ(Dev()->Counters().drawCalls, 0u);
  EXPECT_EQ(M().m_nQuadCount, 2);
  M().Draw(&c);  // another texture flushes the two
  EXPECT_EQ(Dev()->Counters().drawCalls, 1u);
  EXPECT_EQ(Dev()->Counters().primitives, 4u);
  c.m_dwFlags |= SprtFlags::Additive;
  M().Draw(&c);  // a blend change flushes too
  EXPECT_EQ(Dev()->Counters().drawCalls, 2u);
  M().FlushBatch();  // the additive quad with its blend
  EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::DestBlend), static_cast<uint32_t>(platform::BlendOne));
  M().FlushBatch();  // nothing queued: no call
  EXPECT_EQ(Dev()->Counters().drawCalls, 3u);
  EXPECT_EQ(Dev()->Counters().primitives, 8u);
  EXPECT_EQ(Dev()->Counters().setTextureCalls, 2u);
}

// Where the device mixes both blends in one pass, a blend change does not
// end the run: each queued triangle keeps its blend, a mixed run is one
// call, and a run of one blend sets that blend on the device.
TEST_F(SpriteBatchTest, BlendChangesStayInTheRunWhereTheDeviceMixesThem) {
  Dev()->SetRenderState(platform::RenderState::AlphaBlendEnable, 1);
  Dev()->SetRenderState(platform::RenderState::SrcBlend, platform::BlendSrcAlpha);
  Dev()->SetRenderState(platform::RenderState::DestBlend, platform::BlendInvSrcAlpha);
  SprtInf a = Sprite(0, 100, 100), b = Sprite(1, 200, 100);
  b.m_dwFlags |= SprtFlags::Additive;
  M().Draw(&a);
  M().Draw(&b);
  M().Draw(&a);
  EXPECT_EQ(Dev()->Counters().drawCalls, 0u);
  EXPECT_EQ(M().m_nQuadCount, 3);
  // Three runs: triangles 0-1 normal, 2-3 additive, 4-5 normal.
  ASSERT_EQ(M().m_nBlendRuns, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(M().m_aBlendRuns[i].start, 2 * i) << i;
    EXPECT_EQ(M().m_aBlendRuns[i].additive, i == 1 ? 1 : 0) << i;
  }
  M().FlushBatch();
  const uint8_t kinds[6] = {0, 0, 1, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(M().m_abBatchAdditive[i], kinds[i]) << i;
  EXPECT_EQ(M().m_nBlendRuns, 1);
  EXPECT_EQ(Dev()->Counters().drawCalls, 1u);
  EXPECT_EQ(Dev()->Counters().primitives, 6u);
  EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::DestBlend),
            static_cast<uint32_t>(platform::BlendInvSrcAlpha));
  // Additive quads alone: the blend goes onto the device for a plain draw.
  M().Draw(&b);
  M().Draw(&b);
  M().FlushBatch();
  EXPECT_EQ(Dev()->Counters().drawCalls, 2u);
  EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::DestBlend), static_cast<uint32_t>(platform::BlendOne));
  // A strip joins a run of the other blend, its triangles marked with its own.
  BatchVertex v[5];
  ASSERT_EQ(M().BuildStripVertices(&a, v, 5), 0);
  for (int i = 0; i < 5; ++i) v[i].x = v[i].y = 10.0f * i;
  M().Draw(&b);
  ASSERT_EQ(M().DrawStrip(&a, v, 5), 0);
  EXPECT_EQ(Dev()->Counters().drawCalls, 2u);
  const int32_t first = static_cast<int32_t>(M().m_pBatchFlush - M().m_aBatch) / 3;
  ASSERT_EQ(M().m_nBlendRuns, 2);
  EXPECT_EQ(M().m_aBlendRuns[1].start, first + 2);
  EXPECT_EQ(M().m_aBlendRuns[1].additive, 0);
  M().FlushBatch();
  EXPECT_EQ(Dev()->Counters().drawCalls, 3u);
  const uint8_t stripKinds[5] = {1, 1, 0, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(M().m_abBatchAdditive[first + i], stripKinds[i]) << i;
  // A change back and forth with nothing queued between leaves one run.
  M().Draw(&a);
  M().NoteQuadBlend(1);
  M().NoteQuadBlend(0);
  M().Draw(&a);
  EXPECT_EQ(M().m_nBlendRuns, 1);
  M().FlushBatch();
  EXPECT_EQ(Dev()->Counters().drawCalls, 4u);
  // With blending off the same run is drawn a blend at a time: one call per
  // run, the device's blend put back after.
  Dev()->SetRenderState(platform::RenderState::AlphaBlendEnable, 0);
  M().Draw(&a);
  M().Draw(&b);
  M().Draw(&a);
  M().FlushBatch();
  EXPECT_EQ(Dev()->Counters().drawCalls, 7u);
  EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::DestBlend),
            static_cast<uint32_t>(platform::BlendInvSrcAlpha));
}

TEST_F(SpriteBatchTest, CullingAgainstTheViewport) {
  g_Supervisor.m_Viewport = {32, 16, 384, 448, 0.0f, 1.0f};
  struct Case {
    const char* name;
    float x, y;
    bool queued;
  };
  // The sprite is 32 wide and centred: it spans x − 16 .. x + 16.
  const Case cases[] = {
      {"max x on the left edge", 16.0f, 100.0f, true},
      {"a pixel further left", 15.0f, 100.0f, false},
      {"min x on the right edge", 432.0f, 100.0f, true},
      {"a pixel further right", 433.0f, 100.0f, false},
      {"max y on the top edge", 100.0f, 0.0f, true},
      {"a pixel above", 100.0f, -1.0f, false},
      {"below", 100.0f, 481.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M().ResetBatch();
    M().InvalidateRenderCache();
    Dev()->ResetCounters();
    SprtInf s = Sprite(0, c.x, c.y);
    EXPECT_EQ(M().DrawNoSnap(&s), 0);
    EXPECT_EQ(M().m_nQuadCount, c.queued ? 1 : 0);
    // A culled sprite changes no texture or state.
    EXPECT_EQ(Dev()->Counters().setTextureCalls, c.queued ? 1u : 0u);
  }
}

TEST_F(SpriteBatchTest, UndrawableInstancesDrawNothing) {
  SprtInf s = Sprite(0, 100, 100);
  struct Case {
    const char* name;
    std::function<void(SprtInf&)> change;
  };
  const Case cases[] = {
      {"hidden", [](SprtInf& i) { i.Hide(); }},
      {"disabled", [](SprtInf& i) { i.m_dwFlags &= ~SprtFlags::Enabled; }},
      {"alpha 0", [](SprtInf& i) { i.m_dwColor &= 0x00FFFFFFu; }},
      {"no record", [](SprtInf& i) { i.m_pSprite = nullptr; }},
      {"record cleared", [this](SprtInf& i) { i.m_pSprite = M().GetSprite(100); }},
      {"texture released", [this](SprtInf&) { M().ReleaseTexture(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SprtInf i = s;
    c.change(i);
    BatchVertex strip[4] = {};
    EXPECT_EQ(M().Draw(&i), -1);
    EXPECT_EQ(M().DrawNoSnap(&i), -1);
    EXPECT_EQ(M().DrawRotated(&i), -1);
    EXPECT_EQ(M().DrawProjected(&i), -1);
    EXPECT_EQ(M().Draw3D(&i), -1);
    EXPECT_EQ(M().DrawWorldQuad(&i), -1);
    EXPECT_EQ(M().DrawStrip(&i, strip, 4), -1);
    EXPECT_EQ(M().m_nQuadCount, 0);
  }
  EXPECT_EQ(Dev()->Counters().drawCalls, 0u);
}

TEST_F(SpriteBatchTest, AFullBatchIsDrawnAndRewound) {
  SprtInf s = Sprite(0, 100, 100);
  for (int i = 0; i < SPRT_BATCH_QUADS + 10; ++i) ASSERT_EQ(M().DrawNoSnap(&s), 0);
  EXPECT_EQ(Dev()->Counters().drawCalls, 1u);
  EXPECT_EQ(Dev()->Counters().primitives, 2u * SPRT_BATCH_QUADS);
  EXPECT_EQ(M().m_nQuadCount, 10);
  EXPECT_EQ(M().m_pBatchWrite, M().m_aBatch + 60);
  M().FlushBatch();
  EXPECT_EQ(Dev()->Counters().primitives, 2u * (SPRT_BATCH_QUADS + 10));
}

TEST_F(SpriteBatchTest, ColorMultiplierAndSecondColour) {
  struct Case {
    const char* name;
    platform::Color color, color2, multiplier;
    bool enabled, useColor2;
    platform::Color expect;
  };
  const Case cases[] = {
      {"off", 0xFF804020, 0, 0x40404040, false, false, 0xFF804020},
      {"neutral", 0xFF804020, 0, SPRT_COLOR_MUL_NEUTRAL, true, false, 0xFF804020},
      {"halves and doubles, clamped", 0xFF804020, 0, 0x80FF4040, true, false, 0xFFFF2010},
      {"second colour", 0xFF804020, 0x80112233, SPRT_COLOR_MUL_NEUTRAL, true, true, 0x80112233},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M().ResetBatch();
    SprtInf s = Sprite(0, 100, 100);
    s.m_dwColor = c.color;
    s.m_dwColor2 = c.color2;
    if (c.useColor2) s.m_dwFlags |= SprtFlags::UseColor2;
    M().m_dwColorMul = c.multiplier;
    M().m_nColorMulEnabled = c.enabled;
    ASSERT_EQ(M().Draw(&s), 0);
    EXPECT_EQ(M().m_aBatch[0].diffuse, c.expect);
  }
  EXPECT_EQ(ApplyColorMultiplier(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(ApplyColorMultiplier(0x01020304, 0x02020202), 0x00000000u);
}

TEST_F(SpriteBatchTest, StripVertices) {
  SprtInf s = Sprite(1, 0, 0);  // u 0.5 .. 1
  BatchVertex v[6] = {};
  v[0].u = 7.0f;
  EXPECT_EQ(M().BuildStripVertices(&s, v, 2), -1);
  EXPECT_EQ(v[0].u, 7.0f);
  s.m_dwColor = 0x80FFFFFF;
  ASSERT_EQ(M().BuildStripVertices(&s, v, 6), 0);
  const float u[6] = {1.0f, 1.0f, 0.75f, 0.75f, 0.5f, 0.5f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].u, u[i]) << i;
    EXPECT_FLOAT_EQ(v[i].v, (i & 1) ? 0.5f : 0.0f) << i;
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].diffuse, 0x80FFFFFFu);
  }
  v[0].x = 10, v[1].x = 10, v[1].y = 40, v[2].x = 40, v[3].x = 40, v[3].y = 40;
  for (int i = 0; i < 6; ++i) v[i].z = static_cast<float>(i);  // which vertex went where
  M().Draw(&s);  // queued 2D quad: the strip joins it in the batch
  ASSERT_EQ(M().DrawStrip(&s, v, 6), 0);
  EXPECT_EQ(Dev()->Counters().drawCalls, 0u);
  EXPECT_EQ(M().m_bDrawMode, 1);
  // The strip's four triangles in order, each led by its first strip vertex
  // and wound as the strip winds it.
  const int order[12] = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
  ASSERT_EQ(M().m_pBatchWrite, M().m_aBatch + 6 + 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(M().m_aBatch[6 + i].z, static_cast<float>(order[i])) << i;
  M().Draw(&s);  // and a quad after it
  M().FlushBatch();
  EXPECT_EQ(Dev()->Counters().drawCalls, 1u);
  EXPECT_EQ(Dev()->Counters().primitives, 2u + 4u + 2u);
  // An additive strip is a state change where the device draws one blend at
  // a time: the queued quads are drawn first.
  m_Env.m_pSystem->Headless().blendsMixInOnePass = false;
  SprtInf additive = s;
  additive.m_dwFlags |= SprtFlags::Additive;
  M().Draw(&s);
  ASSERT_EQ(M().DrawStrip(&additive, v, 6), 0);
  EXPECT_EQ(Dev()->Counters().drawCalls, 2u);
  M().FlushBatch();
  EXPECT_EQ(Dev()->Counters().drawCalls, 3u);
  EXPECT_EQ(Dev()->Counters().primitives, 8u + 2u + 4u);
}

TEST_F(SpriteBatchTest, WorldQuadCacheFollowsScrollAndTexture) {
  platform::Matrix t;
  SprtInf a = Sprite(0, 0, 0), b = Sprite(0, 0, 0), other = Sprite(2, 100, 100);
  b.m_fScrollU = 0.5f;
  ASSERT_EQ(M().DrawWorldQuad(&a), 0);
  Dev()->GetTransform(platform::TransformState::Texture0, &t);
  EXPECT_FLOAT_EQ(t._31, 0.0f);
  EXPECT_FLOAT_EQ(t._11, 0.5f);  // 32 of 64 texels
  // Another instance of the same record with its own scroll.
  ASSERT_EQ(M().DrawWorldQuad(&b), 0);
  Dev()->GetTransform(platform::TransformState::Texture0, &t);
  EXPECT_FLOAT_EQ(t._31, 0.5f);
  // A 2D sprite of another texture in between: the world quad binds its own
  // texture again.
  ASSERT_EQ(M().Draw(&other), 0);
  M().FlushBatch();
  ASSERT_EQ(M().DrawWorldQuad(&b), 0);
  EXPECT_EQ(Dev()->GetTexture(0), M().m_apTextures[1]);
  EXPECT_EQ(Dev()->StageStateValue(0, platform::TextureStageState::ColorArg2), static_cast<uint32_t>(platform::TaTFactor));
  EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::TextureFactor), 0xFFFFFFFFu);

  // The texture factor is forgotten with the blend state (a device reset
  // loses it), so the next world quad sets it again.
  uint32_t before = Dev()->Counters().renderStateCalls;
  M().InvalidateBlendState();
  EXPECT_EQ(M().m_dwTextureFactor, 1u);
  ASSERT_EQ(M().DrawWorldQuad(&b), 0);
  EXPECT_GE(Dev()->Counters().renderStateCalls, before + 2);  // blend and texture factor
}

TEST_F(SpriteBatchTest, CameraChangesGoThroughTheHooks) {
  static int stage = 0, screen = 0;
  stage = screen = 0;
  M().m_pfnSetupStageCamera = [] { ++stage; };
  M().m_pfnSetupScreenCamera = [] { ++screen; };
  SprtInf s = Sprite(0, 0, 0);
  M().DrawWorldQuad(&s);
  M().DrawWorldQuad(&s);
  s.m_dwFlags |= SprtFlags::StageCamera;
  M().DrawWorldQuad(&s);
  EXPECT_EQ(screen, 1);
  EXPECT_EQ(stage, 1);
  M().InvalidateCameraState();
  M().DrawWorldQuad(&s);
  EXPECT_EQ(stage, 2);
}

TEST_F(SpriteBatchTest, ProjectedSpriteBehindTheCameraIsNotDrawn) {
  platform::Vector3 eye(320, -240, -895.69214f), at(320, -240, 0), up(0, 1, 0);
  platform::MatrixLookAtLH(&g_Supervisor.m_matView, &eye, &at, &up);
  platform::MatrixPerspectiveFovLH(&g_Supervisor.m_matProjection, 0.5235988f, 1.3333334f, 100.0f, 10000.0f);
  M().m_vStageCameraSide = platform::Vector3(1, 0, 0);
  SprtInf s = Sprite(0, 320, -240);
  s.m_vPos.z = -2000.0f;
  EXPECT_EQ(M().DrawProjected(&s), -1);
  EXPECT_EQ(M().m_nQuadCount, 0);
  s.m_vPos.z = 0.0f;
  ASSERT_EQ(M().DrawProjected(&s), 0);
  // At depth 0 one world unit is one pixel: a 32-unit square around (320, 240).
  const BatchVertex* v = M().m_aBatch;
  EXPECT_NEAR(v[0].x, 304.0f, 1e-2);
  EXPECT_NEAR(v[0].y, 224.0f, 1e-2);
  EXPECT_NEAR(v[5].x, 336.0f, 1e-2);
  EXPECT_NEAR(v[5].y, 256.0f, 1e-2);
}

}  // namespace
