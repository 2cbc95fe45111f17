// The stage draws on the headless device: culling, screen-facing sprites
// with their fog and size, the tint, the hidden stage, and the two cameras
// (and what a zero facing, a zero fov or a facing along up do to them).
#include <gtest/gtest.h>

#include <cmath>

#include "stage_test_util.h"

namespace {

using namespace stage_test;

constexpr float kPi = 3.14159265f;

bool Finite(const platform::Matrix& m) {
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m.Data()[i])) return false;
  return true;
}

class StageDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_F.Init(nullptr));
    M().CreateQuadVertexBuffer();
  }
  void TearDown() override { m_F.Shutdown(); }

  // One object per placement, each of size `size` centred on its placement,
  // holding one sprite record (script `script`, width w).
  void Load(const std::vector<Vec>& places, Vec size, int16_t script, float width = 0.0f, int8_t layer = 0) {
    StdFileDesc d;
    for (size_t i = 0; i < places.size(); ++i) {
      StdObjectDesc o;
      o.layer = layer;
      o.size = size;
      o.pos = -size / 2.0f;
      StdSpriteDesc s;
      s.script = script;
      s.width = width;
      o.sprites = {s};
      d.objects.push_back(o);
      d.placements.push_back({static_cast<int16_t>(i), places[i]});
    }
    std::map<std::string, Bytes> files;
    files["data/stg1bg.anm"] = WriteAnmFile({WhiteEntry({ShowScript(0, 0), ShowScript(1, 0, 0, 2)})});
    ASSERT_TRUE(m_F.OpenStage(d, files));
    ASSERT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
    CStageBg::OnUpdate(&g_StageBg);
  }
  // Looking down +z from the origin, fov 60 degrees.
  void LookAhead() {
    StageCamera& c = g_StageBg.m_Camera;
    c.eye = Vec(0, 0, 0);
    c.facing = Vec(0, 0, 1);
    c.up = Vec(0, -1, 0);
    c.fov = kPi / 3.0f;
    c.facingNormalized = Vec(0, 0, 1);
  }
  bool Drawn(int object) { return (g_StageBg.m_pFile->objects[object].flags & STD_OBJECT_DRAWN) != 0; }
  int Quads() { return static_cast<int>(M().m_pBatchWrite - M().m_aBatch) / 6; }
  SprtCtrlInf& M() { return m_F.M(); }
  platform::Device* Dev() { return m_F.m_Env.m_pDevice; }

  StageFixture m_F;
};

TEST_F(StageDraw, CullingByDistanceAndDepth) {
  // Size 1000 deep: the depth limit is 500 + 880, so distance decides.
  Load({Vec(0, 0, 1301), Vec(1295.1451f, 0, 100), Vec(0, 0, 59), Vec(0, 0, -200), Vec(300, 0, 61)}, Vec(0, 0, 1000), 0);
  LookAhead();
  M().ResetBatch();
  g_StageBg.DrawLayer(0);
  EXPECT_FALSE(Drawn(0));  // 1301 away, in view
  EXPECT_TRUE(Drawn(1));   // 1299 away, 100 in front
  EXPECT_FALSE(Drawn(2));  // nearer than 60
  EXPECT_FALSE(Drawn(3));  // behind
  EXPECT_TRUE(Drawn(4));
  // A small object is also limited by depth: half its size plus 880.
  Load({Vec(0, 0, 881), Vec(0, 0, 879)}, Vec(0, 0, 0), 0);
  LookAhead();
  g_StageBg.DrawLayer(0);
  EXPECT_FALSE(Drawn(0));
  EXPECT_TRUE(Drawn(1));
  // Other layers leave them alone; the stage position moves everything.
  Load({Vec(0, 0, 500)}, Vec(0, 0, 0), 0, 0.0f, 2);
  LookAhead();
  g_StageBg.DrawLayer(1);
  EXPECT_FALSE(Drawn(0));
  g_StageBg.m_vStagePos = Vec(0, 0, 1000);
  g_StageBg.DrawLayer(2);
  EXPECT_FALSE(Drawn(0));
  g_StageBg.m_vStagePos = Vec(0, 0, 0);
  g_StageBg.DrawLayer(2);
  EXPECT_TRUE(Drawn(0));
}

TEST_F(StageDraw, EachLayerDrawsItsOwnPlacementsInFileOrder) {
  // Objects of layers 0-3 and of layers never drawn, of different corners
  // and sizes, placed in an order that mixes them (objects used twice), some
  // beyond their depth limit or the distance limit; each a screen-facing
  // sprite, so the batch tells which placements were drawn and in what order.
  struct Object {
    int8_t layer;
    Vec pos, size;
  };
  struct File {
    std::vector<Object> objects;
    std::vector<std::pair<int16_t, Vec>> places;  // object, position
  };
  const File files[] = {
      {{{0, Vec(0, 0, 0), Vec(0, 0, 0)},
        {2, Vec(0, 0, -200), Vec(0, 0, 400)},
        {5, Vec(0, 0, 0), Vec(0, 0, 0)},
        {1, Vec(-10, 0, 100), Vec(20, 0, 300)},
        {0, Vec(0, 0, -300), Vec(0, 0, 600)},
        {-1, Vec(0, 0, 0), Vec(0, 0, 0)},
        {3, Vec(0, 0, 0), Vec(0, 0, 0)},
        {2, Vec(0, 0, 0), Vec(0, 0, 0)}},
       {{0, Vec(-90, 0, 300)},
        {1, Vec(-70, 0, 1000)},  // depth 1000 within 880 + 200
        {2, Vec(-50, 0, 300)},
        {3, Vec(-30, 0, 700)},
        {4, Vec(-10, 0, 1100)},  // depth 1100 within 880 + 300
        {5, Vec(10, 0, 300)},
        {6, Vec(30, 0, 300)},
        {7, Vec(50, 0, 1000)},   // beyond 880
        {0, Vec(70, 0, 950)},    // beyond 880
        {4, Vec(1250, 0, 600)},  // beyond 1300 away
        {3, Vec(90, 0, 300)}}},
      // Loaded after the first: nothing of its layers may stay behind.
      {{{3, Vec(0, 0, 0), Vec(0, 0, 0)},
        {3, Vec(0, 0, -100), Vec(0, 0, 200)},
        {1, Vec(0, 0, 0), Vec(0, 0, 0)},
        {7, Vec(0, 0, 0), Vec(0, 0, 0)}},
       {{2, Vec(-60, 0, 300)}, {0, Vec(-20, 0, 300)}, {3, Vec(0, 0, 300)}, {1, Vec(40, 0, 1000)}, {1, Vec(60, 0, 400)}}},
  };
  const Vec stagePos(5, 0, -50);
  for (const File& f : files) {
    StdFileDesc d;
    for (const Object& obj : f.objects) {
      StdObjectDesc o;
      o.layer = obj.layer;
      o.pos = obj.pos;
      o.size = obj.size;
      StdSpriteDesc sp;
      sp.script = 1;
      o.sprites = {sp};
      d.objects.push_back(o);
    }
    for (const auto& [object, pos] : f.places) d.placements.push_back({object, pos + stagePos});
    std::map<std::string, Bytes> extra;
    extra["data/stg1bg.anm"] = WriteAnmFile({WhiteEntry({ShowScript(0, 0), ShowScript(1, 0, 0, 2)})});
    ASSERT_TRUE(m_F.OpenStage(d, extra));
    ASSERT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
    CStageBg::OnUpdate(&g_StageBg);
    LookAhead();
    g_StageBg.m_vStagePos = stagePos;
    g_StageBg.m_Fog = StageFog{5000, 6000, 0xFF000000u};
    int drawnTotal = 0;
    for (int layer : {0, 1, 2, 3, 5, 7, -1}) {
      SCOPED_TRACE(layer);
      M().ResetBatch();
      g_StageBg.DrawLayer(layer);
      // The culling as the layers take it: centre, distance, then depth.
      std::vector<float> want;
      for (const auto& [object, pos] : f.places) {
        const Object& obj = f.objects[object];
        if (obj.layer != layer || layer < 0 || layer > 3) continue;
        const Vec rel = obj.pos + pos + obj.size / 2.0f;
        const float depth = rel.z;
        if (platform::Vec3LengthSq(&rel) > 1690000.0f || depth > platform::Vec3Length(&obj.size) / 2.0f + 880.0f ||
            depth < 60.0f)
          continue;
        Vec s;
        platform::Vec3Project(&s, &pos, &g_Supervisor.m_Viewport, &g_Supervisor.m_matProjection,
                              &g_Supervisor.m_matView, nullptr);
        want.push_back(s.x);
      }
      ASSERT_EQ(Quads(), static_cast<int>(want.size()));
      for (size_t i = 0; i < want.size(); ++i) {
        const BatchVertex* v = M().m_aBatch + 6 * i;
        EXPECT_NEAR((v[0].x + v[5].x) / 2.0f, want[i], 0.01f) << i;
      }
      drawnTotal += static_cast<int>(want.size());
    }
    EXPECT_GE(drawnTotal, 3);
  }
}

TEST_F(StageDraw, ScreenFacingFog) {
  struct Case {
    const char* name;
    float distance, start, end;
    bool drawn;
    uint32_t color;
  };
  const Case cases[] = {
      {"before the fog", 150, 200, 500, true, 0xFFFFFFFFu},
      {"half way", 350, 200, 500, true, 0x7F808080u},
      {"at the end", 500, 200, 500, false, 0},
      {"start equals end, beyond", 350, 300, 300, false, 0},
      {"start equals end, before", 250, 300, 300, true, 0xFFFFFFFFu},
      {"start past the end, beyond", 350, 300, 100, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({Vec(0, 0, c.distance)}, Vec(0, 0, 0), 1);
    LookAhead();
    g_StageBg.m_Fog = StageFog{c.start, c.end, 0xFF000000u};
    M().ResetBatch();
    g_StageBg.DrawLayer(0);
    ASSERT_TRUE(Drawn(0));
    EXPECT_EQ(Quads(), c.drawn ? 1 : 0);
    if (c.drawn) {
      EXPECT_EQ(M().m_aBatch[0].diffuse, c.color);
    }
    // The instance keeps its own colour.
    EXPECT_EQ(g_StageBg.m_pSprites[0].m_dwColor, 0xFFFFFFFFu);
  }
}

TEST_F(StageDraw, ScreenFacingSizeIsStableFromFrameToFrame) {
  const float perUnit = 240.0f / (350.0f * std::tan(kPi / 6.0f));
  struct Case {
    float width;  // the record's width; 0 takes the sprite's 16
    float expect;
  };
  for (const Case& c : {Case{32.0f, 32.0f * perUnit}, Case{0.0f, 16.0f * perUnit}}) {
    SCOPED_TRACE(c.width);
    Load({Vec(0, 0, 350)}, Vec(0, 0, 0), 1, c.width);
    LookAhead();
    g_StageBg.m_Fog = StageFog{1000, 2000, 0xFF000000u};
    for (int frame = 0; frame < 4; ++frame) {
      M().ResetBatch();
      g_StageBg.DrawLayer(0);
      ASSERT_EQ(Quads(), 1);
      const BatchVertex* v = M().m_aBatch;
      EXPECT_NEAR(std::fabs(v[1].x - v[0].x), c.expect, 0.01f) << frame;
      EXPECT_NEAR(std::fabs(v[2].y - v[0].y), c.expect, 0.01f) << frame;
      EXPECT_NEAR((v[0].x + v[5].x) / 2.0f, 320.0f, 0.01f);
    }
    // The side vector the stage camera stored, not the view matrix's row.
    EXPECT_NEAR(platform::Vec3Length(&g_StageBg.m_Camera.side), 1.0f, 1e-6f);
    EXPECT_EQ(M().m_vStageCameraSide, g_StageBg.m_Camera.side);
  }
}

TEST_F(StageDraw, TintColoursTheStageForOneFrame) {
  Load({Vec(0, 0, 300)}, Vec(0, 0, 0), 0);
  LookAhead();
  g_StageBg.m_Fog.color = 0xFF80A0FFu;
  g_StageBg.RequestTint(0x80FF4080u);
  CStageBg::OnDrawBack(&g_StageBg);
  EXPECT_EQ(M().m_nColorMulEnabled, 1);
  EXPECT_EQ(M().m_dwColorMul, 0x80FF4080u);
  EXPECT_EQ(g_StageBg.m_dwTintRequest, STAGE_TINT_NONE);
  // The fog colour with the multiplier: red 0x80 × 2, green 0xA0 / 2, blue capped.
  EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::FogColor), 0xFFFF50FFu);
  CStageBg::OnDrawFront(&g_StageBg);
  EXPECT_EQ(M().m_nColorMulEnabled, 0);
  EXPECT_EQ(M().m_dwColorMul, SPRT_COLOR_MUL_NEUTRAL);
  EXPECT_EQ(platform::StateBitsToFloat(Dev()->RenderStateValue(platform::RenderState::FogStart)), 1000.0f);
  EXPECT_EQ(platform::StateBitsToFloat(Dev()->RenderStateValue(platform::RenderState::FogEnd)), 2000.0f);
  // With the hold the multiplier stays on past the front draw, once.
  g_StageBg.RequestTint(0x80FF4080u);
  g_StageBg.m_nTintHold = 1;
  CStageBg::OnDrawBack(&g_StageBg);
  CStageBg::OnDrawFront(&g_StageBg);
  EXPECT_EQ(M().m_nColorMulEnabled, 1);
  EXPECT_EQ(g_StageBg.m_nTintHold, 0);
  CStageBg::OnDrawBack(&g_StageBg);
  CStageBg::OnDrawFront(&g_StageBg);
  EXPECT_EQ(M().m_nColorMulEnabled, 0);
  // No request: the multiplier stays off during the stage draw.
  CStageBg::OnDrawBack(&g_StageBg);
  EXPECT_EQ(M().m_nColorMulEnabled, 0);
  EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::FogColor), 0xFF80A0FFu);
}

// The fog colour under a tint, channel by channel: fog × multiplier / 128
// cut down to a whole number and held at 255; the fog's alpha stays.
TEST_F(StageDraw, ATintScalesEachFogChannelByItsOwnAndHoldsAt255) {
  Load({Vec(0, 0, 300)}, Vec(0, 0, 0), 0);
  LookAhead();
  const struct {
    uint32_t fog, tint, seen;
  } cases[] = {
      {0xFF80A0FFu, 0x80FF4080u, 0xFFFF50FFu},  // doubled, halved, kept
      {0xFFFFFFFFu, 0x80FFC081u, 0xFFFFFFFFu},  // 0x1FC, 0x17E and 0x100 held at 0xFF
      {0x407F7F7Fu, 0x80818100u, 0x407F7F00u},  // 0x7F × 0x81 / 128 = 127.99: 127; the alpha stays
      {0xFF203040u, 0x80808080u, 0xFF203040u},  // the neutral multiplier
  };
  for (const auto& c : cases) {
    g_StageBg.m_Fog.color = c.fog;
    g_StageBg.RequestTint(c.tint);
    CStageBg::OnDrawBack(&g_StageBg);
    EXPECT_EQ(Dev()->RenderStateValue(platform::RenderState::FogColor), c.seen) << std::hex << c.fog << " " << c.tint;
    CStageBg::OnDrawFront(&g_StageBg);
  }
}

TEST_F(StageDraw, SpellBackgroundOrBannerHidesTheStage) {
  Load({Vec(0, 0, 300), Vec(0, 0, 400)}, Vec(0, 0, 0), 0);
  LookAhead();
  // Two spell-background sprites at the play field's centre.
  for (int i = 0; i < 2; ++i) {
    M().StartScriptAtOrigin(&g_StageBg.m_aSpellBgSprites[i], STAGE_SCRIPT_BASE);
    g_StageBg.m_aSpellBgSprites[i].m_vPos = Vec(224, 240, 0);
  }
  g_StageBg.m_nSpellBgCount = 2;
  M().StartScriptAtOrigin(&g_StageBg.m_BackdropA, STAGE_SCRIPT_BASE);
  g_StageBg.m_nSpellBgState = SPELL_BG_SHOWN;
  Dev()->ResetCounters();
  CStageBg::OnDrawBack(&g_StageBg);
  CStageBg::OnDrawFront(&g_StageBg);
  EXPECT_FALSE(Drawn(0));
  EXPECT_FALSE(Drawn(1));
  // Only the two spell-background sprites, each flushed on its own.
  EXPECT_EQ(Dev()->Counters().drawCalls, 2u);
  // Fading in: the layers, the backdrop, the black rectangle and the sprites.
  g_StageBg.m_nSpellBgState = SPELL_BG_FADING_IN;
  Dev()->ResetCounters();
  CStageBg::OnDrawBack(&g_StageBg);
  CStageBg::OnDrawFront(&g_StageBg);
  EXPECT_TRUE(Drawn(0));
  EXPECT_TRUE(Drawn(1));
  EXPECT_EQ(Dev()->Counters().drawCalls, 1u + 2u + 1u + 2u);
  // The stage-clear banner hides the same things.
  g_StageBg.m_pFile->objects[0].flags &= static_cast<uint8_t>(~STD_OBJECT_DRAWN);
  g_StageBg.m_nSpellBgState = SPELL_BG_NONE;
  g_GameLink.stageClearShown = [] { return 1; };
  Dev()->ResetCounters();
  CStageBg::OnDrawBack(&g_StageBg);
  CStageBg::OnDrawFront(&g_StageBg);
  EXPECT_FALSE(Drawn(0));
  EXPECT_EQ(Dev()->Counters().drawCalls, 0u);
}

TEST_F(StageDraw, ScreenCameraMapsThePlaneToViewportPixels) {
  g_Supervisor.m_Viewport = {32, 16, 384, 448, 0.0f, 1.0f};
  g_StageBg.SetupScreenCamera();
  const Vec points[] = {{0, 0, 0}, {384, 448, 0}, {192, 224, 0}, {10.5f, 300.25f, 0}};
  for (const Vec& p : points) {
    Vec out;
    platform::Vec3Project(&out, &p, &g_Supervisor.m_Viewport, &g_Supervisor.m_matProjection, &g_Supervisor.m_matView,
                          nullptr);
    EXPECT_NEAR(out.x, 32.0f + p.x, 1e-3f);
    EXPECT_NEAR(out.y, 16.0f + p.y, 1e-3f);
    EXPECT_GT(out.z, 0.0f);
    EXPECT_LT(out.z, 1.0f);
  }
  EXPECT_EQ(Dev()->TransformValue(platform::TransformState::View), g_Supervisor.m_matView);
  EXPECT_EQ(Dev()->TransformValue(platform::TransformState::Projection), g_Supervisor.m_matProjection);
}

TEST_F(StageDraw, StageCameraAndTheSpriteManagersHook) {
  StageCamera& c = g_StageBg.m_Camera;
  c.eye = Vec(10, 20, -300);
  c.facing = Vec(0, 200, 300);
  c.up = Vec(0, 0, -1);
  c.fov = 0.8f;
  platform::Matrix view, proj;
  const Vec at = c.eye + c.facing;
  platform::MatrixLookAtLH(&view, &c.eye, &at, &c.up);
  platform::MatrixPerspectiveFovLH(&proj, 0.8f, 640.0f / 480.0f, 30.0f, 1800.0f);
  // Through the sprite manager: a 3D sprite with the stage-camera flag.
  ASSERT_NE(M().m_pfnSetupStageCamera, nullptr);
  SprtInf s;
  s.m_dwFlags |= SprtFlags::StageCamera;
  M().InvalidateCameraState();
  M().SetRenderState3D(&s);
  EXPECT_EQ(g_Supervisor.m_matView, view);
  EXPECT_EQ(g_Supervisor.m_matProjection, proj);
  Vec side, f = c.facing;
  platform::Vec3Cross(&side, &f, &c.up);
  platform::Vec3Normalize(&side, &side);
  EXPECT_EQ(c.side, side);
  EXPECT_EQ(M().m_vStageCameraSide, side);
  // And back to the screen camera.
  s.m_dwFlags &= ~SprtFlags::StageCamera;
  M().SetRenderState3D(&s);
  platform::Matrix screenView = g_Supervisor.m_matView;
  g_StageBg.SetupScreenCamera();
  EXPECT_EQ(screenView, g_Supervisor.m_matView);
}

// An up vector along the facing (or zero) gives no orientation: the camera
// takes the world axis least aligned with the facing, x before y before z
// on a tie, for its view and its side vector. (The sample's cameras always
// have an up of their own.)
TEST_F(StageDraw, AnUpAlongTheFacingTakesTheLeastAlignedWorldAxis) {
  Load({Vec(0, 0, 300)}, Vec(0, 0, 0), 0);
  const float r2 = 0.70710678f;
  const struct {
    Vec facing, up;
    Vec axis, side;
  } cases[] = {
      {{0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{4, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 3, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}},
      {{2, 2, 0}, {1, 1, 0}, {0, 0, 1}, {r2, -r2, 0}},
      {{-3, 0, 4}, {-6, 0, 8}, {0, 1, 0}, {-0.8f, 0, -0.6f}},
      {{1, 1, 1}, {2, 2, 2}, {1, 0, 0}, {0, r2, -r2}},
      {{2, 1, 1}, {0, 0, 0}, {0, 1, 0}, {-0.4472136f, 0, 0.8944272f}},
      {{0, -3, -3}, {0, 1, 1}, {1, 0, 0}, {0, -r2, r2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "facing " << c.facing.x << " " << c.facing.y << " " << c.facing.z);
    StageCamera& cam = g_StageBg.m_Camera;
    cam.eye = Vec(10, 20, 30);
    cam.facing = c.facing;
    cam.up = c.up;
    cam.fov = 0.5f;
    g_StageBg.SetupCamera();
    EXPECT_NEAR(cam.side.x, c.side.x, 1e-5f);
    EXPECT_NEAR(cam.side.y, c.side.y, 1e-5f);
    EXPECT_NEAR(cam.side.z, c.side.z, 1e-5f);
    platform::Matrix view;
    const Vec at = cam.eye + c.facing;
    platform::MatrixLookAtLH(&view, &cam.eye, &at, &c.axis);
    EXPECT_EQ(g_Supervisor.m_matView, view);
  }
}

TEST_F(StageDraw, UnusableCamerasLeaveTheMatricesAlone) {
  Load({Vec(0, 0, 300)}, Vec(0, 0, 0), 0);
  struct Case {
    const char* name;
    Vec facing, up;
    float fov;
    bool usable;
  };
  const Case cases[] = {
      {"zero facing (after every load)", {0, 0, 0}, {0, 1, 0}, 0.5f, false},
      {"zero fov", {0, 0, 1}, {0, 1, 0}, 0.0f, false},
      {"fov of pi", {0, 0, 1}, {0, 1, 0}, kPi, false},
      {"facing along up", {0, 0, 5}, {0, 0, 1}, 0.5f, true},
      {"zero up", {0, 0, 3}, {0, 0, 0}, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_StageBg.m_pFile->objects[0].flags &= static_cast<uint8_t>(~STD_OBJECT_DRAWN);
    StageCamera& cam = g_StageBg.m_Camera;
    cam.eye = Vec(0, 0, 0);
    cam.facing = c.facing;
    cam.up = c.up;
    cam.fov = c.fov;
    platform::Vec3Normalize(&cam.facingNormalized, &cam.facing);
    platform::MatrixIdentity(&g_Supervisor.m_matView);
    g_StageBg.SetupCamera();
    EXPECT_TRUE(Finite(g_Supervisor.m_matView));
    EXPECT_TRUE(Finite(g_Supervisor.m_matProjection));
    EXPECT_EQ(platform::MatrixIsIdentity(g_Supervisor.m_matView), !c.usable);
    if (c.usable) {
      EXPECT_NEAR(platform::Vec3Length(&cam.side), 1.0f, 1e-5f);
    }
    // A whole frame: the clears and the screen camera still happen.
    Dev()->ResetCounters();
    CStageBg::OnDrawBack(&g_StageBg);
    CStageBg::OnDrawFront(&g_StageBg);
    EXPECT_EQ(Drawn(0), c.usable);
    EXPECT_GE(Dev()->Counters().clears, 1u);
    platform::Matrix v = g_Supervisor.m_matView;
    g_StageBg.SetupScreenCamera();
    EXPECT_EQ(v, g_Supervisor.m_matView);
    EXPECT_TRUE(Finite(v));
  }
}

TEST_F(StageDraw, RegistrationAddsThreeNodesAndCutUnloads) {
  Load({Vec(0, 0, 300)}, Vec(0, 0, 0), 0);
  CStageBg::OnDeleted(&g_StageBg);
  ASSERT_EQ(CStageBg::RegisterChain(), 0) << m_F.m_Env.Log();
  EXPECT_TRUE(g_StageBg.IsLoaded());
  EXPECT_TRUE(g_FrameChain.Contains(&g_StageBg.m_UpdateNode));
  EXPECT_EQ(g_StageBg.m_UpdateNode.priority, STAGE_UPDATE_PRIORITY);
  EXPECT_EQ(g_StageBg.m_DrawBackNode.priority, STAGE_DRAW_BACK_PRIORITY);
  EXPECT_EQ(g_StageBg.m_DrawFrontNode.priority, STAGE_DRAW_FRONT_PRIORITY);
  // Registering again replaces the first registration: one node each.
  ASSERT_EQ(CStageBg::RegisterChain(), 0);
  int nodes = 0;
  for (FrameChainNode* n = g_FrameChain.m_DrawHead.next; n; n = n->next) nodes += n == &g_StageBg.m_DrawBackNode;
  EXPECT_EQ(nodes, 1);
  CStageBg::CutChain();
  EXPECT_FALSE(g_StageBg.IsLoaded());
  EXPECT_FALSE(g_FrameChain.Contains(&g_StageBg.m_DrawBackNode));
  EXPECT_FALSE(g_FrameChain.Contains(&g_StageBg.m_DrawFrontNode));
  // A failing loader fails the registration without the draw nodes.
  ASSERT_TRUE(m_F.m_Env.OpenArchive({{"data/x", Bytes(4)}}));
  EXPECT_EQ(CStageBg::RegisterChain(), -1);
  EXPECT_FALSE(g_FrameChain.Contains(&g_StageBg.m_DrawBackNode));
  CStageBg::CutChain();
  EXPECT_FALSE(g_FrameChain.Contains(&g_StageBg.m_UpdateNode));
}

}  // namespace
