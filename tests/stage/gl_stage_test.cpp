// The stage on the real GL back end (Xvfb), read back from the back buffer:
// the fog of the object layers (also with its start at its end), the
// backdrops and the clear colour, and where the 3D paths put a texture's
// corners under the screen camera and the stage camera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/device.h"
#include "platform/system/window.h"
#include "tests/test_util.h"
#include "stage_test_util.h"
#include "tests/colour_check.h"

namespace {

using testutil::ExpectColourNear;

using namespace stage_test;

constexpr float kPi = 3.14159265f;

// 8 × 8 in quadrants: red top-left, blue top-right, green bottom-left,
// white bottom-right.
std::vector<uint32_t> Quadrants() {
  std::vector<uint32_t> tex(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      tex[y * 8 + x] = y < 4 ? (x < 4 ? 0xFFFF0000u : 0xFF0000FFu) : (x < 4 ? 0xFF00FF00u : 0xFFFFFFFFu);
  return tex;
}
const uint32_t kQuadrant[2][2] = {{0xFF0000u, 0x0000FFu}, {0x00FF00u, 0xFFFFFFu}};

class GlStage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testutil::InitVideoPatiently(), 0);
    m_pWindow = platform::Window::Create("stage test", 640, 480, false);
    ASSERT_NE(m_pWindow, nullptr);
    ASSERT_TRUE(m_F.Init(m_pWindow->NativeHandle()));
    InitRenderStates();
    M().CreateQuadVertexBuffer();
  }
  void TearDown() override {
    m_F.Shutdown();
    platform::Window::Destroy(m_pWindow);
    platform::ShutdownVideo();
  }
  SprtCtrlInf& M() { return m_F.M(); }
  platform::Device* Dev() { return m_F.m_Env.m_pDevice; }

  // A stage of one object per placement: one sprite record of the given
  // script and width; the sprite file holds the quadrant image (sprite 0)
  // and a white one (sprite 1), script 0 showing 0, 1 showing 1, 2 showing
  // 1 screen-facing, all in the stage camera.
  void Load(const std::vector<Vec>& places, int16_t script, float width) {
    StdFileDesc d;
    for (size_t i = 0; i < places.size(); ++i) {
      StdObjectDesc o;
      StdSpriteDesc s;
      s.script = script;
      s.width = s.height = width;
      o.sprites = {s};
      d.objects.push_back(o);
      d.placements.push_back({static_cast<int16_t>(i), places[i]});
    }
    std::vector<uint32_t> tex = Quadrants();
    tex.resize(16 * 8, 0xFFFFFFFFu);  // rows 8-15: white
    // 8 wide, 16 high: the quadrants on top, white below.
    AnmEntryDesc e = ImageEntry(8, 16, tex, {{0, 0, 0, 8, 8}, {1, 0, 8, 8, 8}},
                                {ShowScript(0, 0, 0, 0, true), ShowScript(1, 1, 0, 0, true), ShowScript(2, 1, 0, 2, true)});
    ASSERT_TRUE(m_F.OpenStage(d, {{"data/stg1bg.anm", WriteAnmFile({e})}}));
    ASSERT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
    CStageBg::OnUpdate(&g_StageBg);
  }
  void Camera(Vec eye, Vec facing, Vec up, float fov) {
    StageCamera& c = g_StageBg.m_Camera;
    c.eye = eye;
    c.facing = facing;
    c.up = up;
    c.fov = fov;
    platform::Vec3Normalize(&c.facingNormalized, &facing);
  }
  // One game frame of the stage: its back and front draws.
  void StageFrame() {
    Frame([] {
      CStageBg::OnDrawBack(&g_StageBg);
      CStageBg::OnDrawFront(&g_StageBg);
    });
  }
  template <typename F>
  void Frame(F draw) {
    M().ResetBatch();
    Dev()->BeginScene();
    draw();
    M().FlushBatch();
    Dev()->EndScene();
    platform::Surface* bb = nullptr;
    ASSERT_EQ(Dev()->GetBackBuffer(&bb), platform::GfxOk);
    platform::LockedRect lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, platform::LockReadOnly), platform::GfxOk);
    m_Pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y)
      std::memcpy(&m_Pixels[y * 640], static_cast<uint8_t*>(lr.pBits) + y * lr.pitch, 640 * 4);
    bb->UnlockRect();
    bb->Release();
  }
  // Outside the screen (or before any frame): a value no pixel has.
  uint32_t Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= 640 || y >= 480 || m_Pixels.size() != 640u * 480u) return 0xFF000000u;
    return m_Pixels[y * 640 + x] & 0x00FFFFFFu;
  }
  uint32_t Pixel(const Vec& p) const {
    return Pixel(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
  }
  Vec Project(const Vec& world) const {
    Vec out;
    platform::Vec3Project(&out, &world, &g_Supervisor.m_Viewport, &g_Supervisor.m_matProjection,
                          &g_Supervisor.m_matView, nullptr);
    return out;
  }

  platform::Window* m_pWindow = nullptr;
  StageFixture m_F;
  std::vector<uint32_t> m_Pixels;
};

TEST_F(GlStage, LayerFogByDistance) {
  struct Case {
    const char* name;
    float distance, start, end;
    uint32_t expect;
  };
  const Case cases[] = {
      {"before the start", 150, 200, 500, 0xFFFFFF},
      {"half way", 350, 200, 500, 0xFF8080},
      {"past the end", 600, 200, 500, 0xFF0000},
      {"start at the end, before", 250, 300, 300, 0xFFFFFF},
      {"start at the end, beyond", 350, 300, 300, 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({Vec(0, 0, c.distance)}, 1, 64.0f);
    Camera(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, -1, 0), kPi / 3.0f);
    g_StageBg.m_Fog = StageFog{c.start, c.end, 0xFFFF0000u};
    g_StageBg.m_dwClearColor = 0xFF000000u;
    StageFrame();
    ExpectColourNear(Pixel(320, 240), c.expect, 3, "centre");
    EXPECT_EQ(Pixel(5, 5), 0u);
  }
}

TEST_F(GlStage, LayersShareTheDepthBufferAndScreenFacingSpritesFogThemselves) {
  // Layer 0 near (white), layer 3 far (quadrants) behind it and wider, a
  // screen-facing white sprite in layer 1 inside the fog (red).
  // Under this camera (up along -y, looking down +z) world +x shows to the
  // left.
  StdFileDesc d;
  auto object = [](int8_t layer, int16_t script, float width) {
    StdObjectDesc o;
    o.layer = layer;
    StdSpriteDesc s;
    s.script = script;
    s.width = s.height = width;
    o.sprites = {s};
    return o;
  };
  d.objects = {object(0, 1, 16.0f), object(3, 0, 128.0f), object(1, 2, 16.0f)};
  d.placements = {{0, Vec(0, 0, 150)}, {1, Vec(0, 0, 400)}, {2, Vec(-120, 0, 350)}};
  std::vector<uint32_t> tex = Quadrants();
  tex.resize(16 * 8, 0xFFFFFFFFu);
  AnmEntryDesc e = ImageEntry(8, 16, tex, {{0, 0, 0, 8, 8}, {1, 0, 8, 8, 8}},
                              {ShowScript(0, 0, 0, 0, true), ShowScript(1, 1, 0, 0, true), ShowScript(2, 1, 0, 2, true)});
  ASSERT_TRUE(m_F.OpenStage(d, {{"data/stg1bg.anm", WriteAnmFile({e})}}));
  ASSERT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
  CStageBg::OnUpdate(&g_StageBg);
  Camera(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, -1, 0), kPi / 3.0f);
  g_StageBg.m_Fog = StageFog{200, 500, 0xFFFF0000u};
  g_StageBg.m_dwClearColor = 0xFF000000u;
  StageFrame();
  g_StageBg.SetupCamera();
  // The near quad covers the far one where they overlap, though drawn first
  // (22 and 66 pixels in half size on the screen).
  ExpectColourNear(Pixel(Project(Vec(0, 0, 150))), 0xFFFFFF, 2, "near layer");
  // Beyond it the far quad shows a third of its own colour, two thirds of
  // the fog's (its depth 400 in fog from 200 to 500); its quadrants lie on
  // their world corners.
  ExpectColourNear(Pixel(Project(Vec(-32, -32, 400))), 0xFF0000, 3, "red quadrant");
  ExpectColourNear(Pixel(Project(Vec(32, -32, 400))), 0xAA0055, 3, "blue quadrant");
  ExpectColourNear(Pixel(Project(Vec(-32, 32, 400))), 0xAA5500, 3, "green quadrant");
  ExpectColourNear(Pixel(Project(Vec(32, 32, 400))), 0xFF5555, 3, "white quadrant");
  // The screen-facing sprite: its colour moved toward red and its alpha cut
  // by its distance into the fog, over the black clear.
  const float f = (std::sqrt(120.0f * 120.0f + 350.0f * 350.0f) - 200.0f) / 300.0f;
  const int alpha = static_cast<int>(255.0f * (1.0f - f));
  const int green = 255 - static_cast<int>(255.0f * f);
  const uint32_t want = static_cast<uint32_t>(255 * alpha / 255) << 16 | static_cast<uint32_t>(green * alpha / 255) << 8 |
                        static_cast<uint32_t>(green * alpha / 255);
  ExpectColourNear(Pixel(Project(Vec(-120, 0, 350))), want, 3, "screen-facing sprite");
}

TEST_F(GlStage, DeviceFogWithItsStartAtItsEnd) {
  // Straight on the device: white world quads at depth 250 and 350 with
  // linear fog from 300 to 300, red.
  Load({}, 1, 64.0f);
  Camera(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, -1, 0), kPi / 3.0f);
  SprtInf near = g_StageBg.m_BackdropA, far = g_StageBg.m_BackdropB;
  M().StartScriptAtOrigin(&near, STAGE_SCRIPT_BASE + 1);
  M().StartScriptAtOrigin(&far, STAGE_SCRIPT_BASE + 1);
  near.m_fScaleX = near.m_fScaleY = far.m_fScaleX = far.m_fScaleY = 4.0f;
  near.m_dwFlags |= SprtFlags::ScaleDirty | SprtFlags::StageCamera;
  far.m_dwFlags |= SprtFlags::ScaleDirty | SprtFlags::StageCamera;
  near.m_vPos = Vec(-40, 0, 250);
  far.m_vPos = Vec(40, 0, 350);
  Frame([&] {
    Dev()->Clear(0, nullptr, platform::ClearTarget | platform::ClearZBuffer, 0xFF000000u, 1.0f, 0);
    g_StageBg.SetupCamera();
    Dev()->SetRenderState(platform::RenderState::FogColor, 0xFFFF0000u);
    Dev()->SetRenderState(platform::RenderState::FogStart, platform::FloatToStateBits(300.0f));
    Dev()->SetRenderState(platform::RenderState::FogEnd, platform::FloatToStateBits(300.0f));
    Dev()->SetRenderState(platform::RenderState::FogEnable, 1);
    M().InvalidateRenderCache();
    EXPECT_EQ(M().DrawWorldQuad(&near), 0);
    EXPECT_EQ(M().DrawWorldQuad(&far), 0);
  });
  const Vec pn = Project(Vec(-40, 0, 250)), pf = Project(Vec(40, 0, 350));
  ExpectColourNear(Pixel(pn), 0xFFFFFF, 2, "before");
  ExpectColourNear(Pixel(pf), 0xFF0000, 2, "beyond");
}

TEST_F(GlStage, BackdropsShowWhereTheClearColourIsZero) {
  Load({}, 1, 64.0f);
  g_StageBg.m_Fog = StageFog{1000, 2000, 0xFF000000u};
  // Backdrop A: the white sprite, 8 times, at (100, 100).
  M().StartScriptAtOrigin(&g_StageBg.m_BackdropA, STAGE_SCRIPT_BASE + 1);
  g_StageBg.m_BackdropA.m_vPos = Vec(100, 100, 0);
  g_StageBg.m_BackdropA.m_fScaleX = g_StageBg.m_BackdropA.m_fScaleY = 8.0f;
  for (uint32_t clear : {0u, 0xFF0000FFu}) {
    SCOPED_TRACE(clear);
    Frame([] { g_Supervisor.m_pDevice->Clear(0, nullptr, platform::ClearTarget, 0xFF000000u, 1.0f, 0); });
    g_StageBg.m_dwClearColor = clear;
    StageFrame();
    ExpectColourNear(Pixel(100, 100), clear ? 0x0000FF : 0xFFFFFF, 1, "backdrop");
    ExpectColourNear(Pixel(300, 300), clear ? 0x0000FF : 0x000000, 1, "elsewhere");
  }
}

// Under the screen camera every path shows the image as the 2D paths do.
TEST_F(GlStage, ScreenCameraKeepsTexturesUpright) {
  Load({}, 0, 0.0f);
  g_StageBg.SetupScreenCamera();
  Dev()->SetRenderState(platform::RenderState::FogEnable, 0);
  // The projected path sizes by the stage camera's side vector, here that
  // of a camera looking down +z with up along -y.
  M().m_vStageCameraSide = Vec(1, 0, 0);
  enum Path { kDraw, kRotated, kProjected, k3D, kWorldQuad };
  const char* names[] = {"Draw", "DrawRotated", "DrawProjected", "Draw3D", "DrawWorldQuad"};
  for (int path = kDraw; path <= kWorldQuad; ++path) {
    SCOPED_TRACE(names[path]);
    SprtInf s;
    M().StartScriptAtOrigin(&s, STAGE_SCRIPT_BASE);
    s.m_vPos = Vec(320, 240, 0);
    s.m_fScaleX = s.m_fScaleY = 4.0f;
    s.m_dwFlags |= SprtFlags::ScaleDirty;
    if (path == kRotated) s.m_vRotation.z = 1e-4f;
    Frame([&] {
      Dev()->Clear(0, nullptr, platform::ClearTarget | platform::ClearZBuffer, 0xFF000000u, 1.0f, 0);
      M().InvalidateRenderCache();
      int r = -1;
      switch (path) {
        case kDraw: r = M().Draw(&s); break;
        case kRotated: r = M().DrawRotated(&s); break;
        case kProjected: r = M().DrawProjected(&s); break;
        case k3D: r = M().Draw3D(&s); break;
        case kWorldQuad: r = M().DrawWorldQuad(&s); break;
      }
      EXPECT_EQ(r, 0);
    });
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) ExpectColourNear(Pixel(312 + 16 * qx, 232 + 16 * qy), kQuadrant[qy][qx], 2, "quadrant");
    EXPECT_EQ(Pixel(300, 240), 0u);
    EXPECT_EQ(Pixel(340, 240), 0u);
  }
}

// Under the stage camera a stage object's texture and a 3D effect's follow
// their own axes: u along +x and v along +y in world space, wherever the
// camera puts those axes on the screen. Screen-facing sprites stay upright.
TEST_F(GlStage, StageCameraPutsTextureCornersOnTheirWorldCorners) {
  struct Cam {
    const char* name;
    Vec eye, facing, up;
  };
  const Cam cams[] = {
      {"looking down +z, y down", {0, 0, 0}, {0, 0, 1}, {0, -1, 0}},    // x mirrored on screen
      {"looking down +z, y up", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}},       // y mirrored on screen
      {"over a floor, ahead along +y", {0, -200, -150}, {0, 200, 150}, {0, 0, -1}},
  };
  for (const Cam& cam : cams) {
    SCOPED_TRACE(cam.name);
    // The object 64 units square 250 units ahead.
    Vec ahead;
    platform::Vec3Normalize(&ahead, &cam.facing);
    const Vec at = cam.eye + ahead * 250.0f;
    Load({at}, 0, 64.0f);
    Camera(cam.eye, cam.facing, cam.up, kPi / 3.0f);
    g_StageBg.m_Fog = StageFog{5000, 6000, 0xFF000000u};
    g_StageBg.m_dwClearColor = 0xFF000000u;
    StageFrame();
    g_StageBg.SetupCamera();  // the stage camera's matrices for Project
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        const Vec p = Project(at + Vec(qx ? 16.0f : -16.0f, qy ? 16.0f : -16.0f, 0.0f));
        ExpectColourNear(Pixel(p), kQuadrant[qy][qx], 2, "object quadrant at " + std::to_string(p.x) + ", " + std::to_string(p.y));
      }

    // A 3D effect (the camera-anchored quad of type 23) and a projected one.
    SprtInf quad, facing;
    M().StartScriptAtOrigin(&quad, STAGE_SCRIPT_BASE);
    M().StartScriptAtOrigin(&facing, STAGE_SCRIPT_BASE);
    quad.m_fScaleX = quad.m_fScaleY = 8.0f;
    quad.m_dwFlags |= SprtFlags::ScaleDirty;
    quad.m_vPos = at;
    facing.m_vPos = at;
    for (int path = 0; path < 2; ++path) {
      Frame([&] {
        Dev()->Clear(0, nullptr, platform::ClearTarget | platform::ClearZBuffer, 0xFF000000u, 1.0f, 0);
        g_StageBg.SetupCamera();
        EXPECT_EQ(path == 0 ? M().Draw3D(&quad) : M().DrawProjected(&facing), 0);
      });
      const Vec c = Project(at);
      for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
          if (path == 0) {
            const Vec p = Project(at + Vec(qx ? 16.0f : -16.0f, qy ? 16.0f : -16.0f, 0.0f));
            ExpectColourNear(Pixel(p), kQuadrant[qy][qx], 2, "3D quadrant");
          } else {
            // Eight units square at its depth: quadrant centres 2 units off.
            const Vec side = Project(at + g_StageBg.m_Camera.side * 2.0f);
            const float k = std::hypot(side.x - c.x, side.y - c.y);
            ExpectColourNear(Pixel(Vec(c.x + (qx ? k : -k), c.y + (qy ? k : -k), 0)), kQuadrant[qy][qx], 2,
                       "projected quadrant");
          }
        }
    }
  }
}

}  // namespace
