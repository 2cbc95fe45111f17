// Pixel tests of the OpenGL back end: each draws into the persistent back
// buffer and reads it back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/gfx/math3d.h"
#include "tests/colour_check.h"

using namespace platform;

namespace {

using testutil::ExpectColourNear;

// x and y are pixel positions with rhw 1; the layout matches kFvfScreenTextured.
struct ScreenVertex {  // pre-transformed, diffuse, one texture
  float x, y, z, rhw;
  Color diffuse;
  float u, v;
};

// The layout for FvfXyz | FvfDiffuse, transformed by the device's matrices.
struct WorldVertex {  // XYZ, diffuse
  float x, y, z;
  Color diffuse;
};

// Each test opens a hidden 640 x 480 GL window and a device on it, with the game's 2D states and a
// cleared black back buffer. Pixel results are read back through a lock.
class GlDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL_InitSubSystem returns 0 on success; the error text names the reason otherwise.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    m_pWindow = SDL_CreateWindow("gl test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(m_pWindow, nullptr) << SDL_GetError();
    m_pSystem = GraphicsSystem::Create(GfxBackend::OpenGl);
    ASSERT_NE(m_pSystem, nullptr);
    PresentParams pp = {};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    pp.backBufferFormat = TextureFormat::X8R8G8B8;
    pp.swapEffect = SwapEffect::Copy;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = TextureFormat::D16;
    // Makes the back buffer lockable, which Pixel and the tests that lock it directly rely on.
    pp.flags = PresentFlagLockableBackBuffer;
    ASSERT_EQ(m_pSystem->CreateDevice(DeviceType::Hal, m_pWindow, CreateHardwareVertexProcessing, &pp, &m_pDevice),
              GfxOk);
    // The game's usual 2D state.
    m_pDevice->SetRenderState(RenderState::ZEnable, 0);
    m_pDevice->SetRenderState(RenderState::Lighting, 0);
    m_pDevice->SetRenderState(RenderState::CullMode, CullNone);
    m_pDevice->SetTextureStageState(0, TextureStageState::MagFilter, TexFilterLinear);
    m_pDevice->SetTextureStageState(0, TextureStageState::MinFilter, TexFilterLinear);
    m_pDevice->SetTextureStageState(0, TextureStageState::ColorOp, TopModulate);
    m_pDevice->SetTextureStageState(0, TextureStageState::ColorArg2, TaDiffuse);
    m_pDevice->SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
    m_pDevice->SetTextureStageState(0, TextureStageState::AlphaArg2, TaDiffuse);
    // Depth 1.0 and black colour, so each test starts from the same frame.
    m_pDevice->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xff000000u, 1.0f, 0);
  }

  // Releases in the reverse order of creation; each pointer may be null if SetUp stopped early.
  void TearDown() override {
    if (m_pTexture) m_pTexture->Release();
    if (m_pDevice) m_pDevice->Release();
    if (m_pSystem) m_pSystem->Release();
    if (m_pWindow) SDL_DestroyWindow(m_pWindow);
  }

  // A texture filled from a function of (x, y).
  template <typename F>
  Texture* MakeTexture(uint32_t w, uint32_t h, F colorAt) {
    Texture* t = nullptr;
    // Returns null, with a recorded failure, so a test that then binds it draws untextured instead
    // of crashing.
    if (m_pDevice->CreateTexture(w, h, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &t) != GfxOk || t == nullptr) {
      ADD_FAILURE() << "the device made no " << w << " x " << h << " texture";
      return nullptr;
    }
    LockedRect lr;
    if (t->LockRect(0, &lr, nullptr, 0) != GfxOk) {
      ADD_FAILURE() << "the texture does not lock";
      // The texture is returned unfilled and still owned by the caller.
      return t;
    }
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t c = colorAt(x, y);
        // Rows are lr.pitch bytes apart, which may be more than w * 4.
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &c, 4);
      }
    }
    t->UnlockRect(0);
    return t;
  }

  // Strip order top-left, top-right, bottom-left, bottom-right gives two triangles. Edges on half
  // pixels cover whole pixels: -0.5..9.5 covers pixels 0 to 9.
  void DrawQuad(float l, float t, float r, float b, Color c, float u0 = 0, float v0 = 0, float u1 = 1,
                float v1 = 1, float z = 0) {
    ScreenVertex q[4] = {{l, t, z, 1, c, u0, v0}, {r, t, z, 1, c, u1, v0}, {l, b, z, 1, c, u0, v1},
                         {r, b, z, 1, c, u1, v1}};
    m_pDevice->SetVertexFormat(kFvfScreenTextured);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(ScreenVertex)), GfxOk);
  }

  // Reads the back buffer through a lock, as the screenshot does.
  Color Pixel(int x, int y) {
    Surface* bb = nullptr;
    if (m_pDevice->GetBackBuffer(&bb) != GfxOk || bb == nullptr) {
      ADD_FAILURE() << "the device gives no back buffer";
      return 0xdeadbeef;  // no colour the pixel checks expect
    }
    LockedRect lr;
    // A read-only lock is enough, and the back buffer is released on every path.
    if (bb->LockRect(&lr, nullptr, LockReadOnly) != GfxOk) {
      ADD_FAILURE() << "the back buffer does not lock";
      bb->Release();
      return 0xdeadbeef;
    }
    uint32_t c;
    std::memcpy(&c, static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, 4);
    bb->UnlockRect();
    bb->Release();
    // The top byte is dropped, since an X8 back buffer leaves it unspecified.
    return c & 0x00ffffffu;
  }

  SDL_Window* m_pWindow = nullptr;
  GraphicsSystem* m_pSystem = nullptr;
  Device* m_pDevice = nullptr;
  Texture* m_pTexture = nullptr;
};

// Channel of c whose lowest bit is at shift: 0 is blue, 8 green, 16 red.
int Channel(Color c, int shift) { return static_cast<int>((c >> shift) & 0xff); }

TEST_F(GlDevice, CheckerboardAtHalfPixelPositionIsTexelExact) {
  m_pTexture = MakeTexture(32, 32, [](uint32_t x, uint32_t y) {
    // Odd x + y is white; even is a gradient with 31 * 7 = 217 as the largest channel, so
    // neighbouring texels never match.
    return ((x + y) & 1) ? 0xffffffffu : 0xff000000u | (x * 7) << 16 | (y * 7) << 8;
  });
  m_pDevice->SetTexture(0, m_pTexture);
  // The snapped sprite corners of a 32x32 sprite centred at (100.3, 50.7).
  DrawQuad(83.5f, 34.5f, 115.5f, 66.5f, 0xffffffffu);
  Surface* bb = nullptr;
  ASSERT_EQ(m_pDevice->GetBackBuffer(&bb), GfxOk);
  LockedRect lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, LockReadOnly), GfxOk);
  int wrong = 0;
  // A one-pixel border round the sprite is checked as well and must stay black.
  for (int y = 33; y < 68; ++y) {
    for (int x = 82; x < 117; ++x) {
      uint32_t c;
      std::memcpy(&c, static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, 4);
      uint32_t want = 0xff000000u;
      if (x >= 84 && x < 116 && y >= 35 && y < 67) {
        uint32_t tx = x - 84, ty = y - 35;
        want = ((tx + ty) & 1) ? 0xffffffffu : 0xff000000u | (tx * 7) << 16 | (ty * 7) << 8;
      }
      if (c != want) ++wrong;
    }
  }
  bb->UnlockRect();
  bb->Release();
  EXPECT_EQ(wrong, 0);
}

TEST_F(GlDevice, AlphaTestDiscardsThreeAndDrawsFour) {
  m_pDevice->SetRenderState(RenderState::AlphaTestEnable, 1);
  // Alpha 3 fails >= 4 and is discarded, leaving pixel 0 black; alpha 4 passes and draws green.
  m_pDevice->SetRenderState(RenderState::AlphaRef, 4);
  m_pDevice->SetRenderState(RenderState::AlphaFunc, CmpGreaterEqual);
  m_pDevice->SetRenderState(RenderState::AlphaBlendEnable, 0);
  m_pTexture = MakeTexture(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0x0300ff00u : 0x0400ff00u; });
  m_pDevice->SetTextureStageState(0, TextureStageState::MagFilter, TexFilterPoint);
  m_pDevice->SetTexture(0, m_pTexture);
  // Two pixels wide with u from 0 to 1, so pixel 0 samples texel 0 and pixel 1 texel 1; point
  // magnification keeps them from mixing.
  DrawQuad(-0.5f, -0.5f, 1.5f, 0.5f, 0xffffffffu);
  EXPECT_EQ(Pixel(0, 0), 0x000000u);
  EXPECT_EQ(Pixel(1, 0), 0x00ff00u);
}

TEST_F(GlDevice, ViewportClipsDrawsAndClears) {
  Viewport vp{100, 100, 200, 150, 0.0f, 1.0f};
  ASSERT_EQ(m_pDevice->SetViewport(&vp), GfxOk);
  // With no rects the clear fills only the viewport, pixels 100..299 by 100..249; the checks fall
  // on each side of its edges.
  m_pDevice->Clear(0, nullptr, ClearTarget, 0xff202020u, 1.0f, 0);
  EXPECT_EQ(Pixel(99, 120), 0x000000u);
  EXPECT_EQ(Pixel(100, 100), 0x202020u);
  EXPECT_EQ(Pixel(299, 249), 0x202020u);
  EXPECT_EQ(Pixel(300, 249), 0x000000u);
  EXPECT_EQ(Pixel(299, 250), 0x000000u);
  // A sprite straddling the left and top edges.
  m_pDevice->SetTexture(0, nullptr);
  // The quad covers pixels 50..149 and is clipped to the viewport at 100. (150, 150) lies past the
  // quad and keeps the clear colour. With no texture bound the quad shows its diffuse red.
  DrawQuad(49.5f, 49.5f, 149.5f, 149.5f, 0xffff0000u);
  EXPECT_EQ(Pixel(99, 120), 0x000000u);
  EXPECT_EQ(Pixel(120, 99), 0x000000u);
  EXPECT_EQ(Pixel(100, 100), 0xff0000u);
  EXPECT_EQ(Pixel(149, 149), 0xff0000u);
  EXPECT_EQ(Pixel(150, 150), 0x202020u);
}

TEST_F(GlDevice, ClearWritesDepthEvenWithDepthWritesOff) {
  m_pDevice->SetRenderState(RenderState::ZEnable, 1);
  m_pDevice->SetRenderState(RenderState::ZFunc, CmpLess);
  m_pDevice->SetRenderState(RenderState::ZWriteEnable, 1);
  m_pDevice->SetTexture(0, nullptr);
  // The green quad writes depth 0.2 under a LESS test.
  DrawQuad(9.5f, 9.5f, 19.5f, 19.5f, 0xff00ff00u, 0, 0, 1, 1, 0.2f);
  m_pDevice->SetRenderState(RenderState::ZWriteEnable, 0);
  // Depth writes are off, yet the clear must still reset depth to 1.0; otherwise the red quad at
  // 0.5 fails against 0.2 and green stays.
  m_pDevice->Clear(0, nullptr, ClearZBuffer, 0, 1.0f, 0);
  // With depth 1.0 restored, a far quad (0.5) passes the LESS test.
  DrawQuad(9.5f, 9.5f, 19.5f, 19.5f, 0xffff0000u, 0, 0, 1, 1, 0.5f);
  EXPECT_EQ(Pixel(12, 12), 0xff0000u);
}

TEST_F(GlDevice, AdditiveAndAlphaBlendingOfKnownColours) {
  m_pDevice->SetTexture(0, nullptr);
  m_pDevice->SetRenderState(RenderState::AlphaBlendEnable, 1);
  m_pDevice->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
  m_pDevice->SetRenderState(RenderState::DestBlend, BlendOne);
  // Opaque quads with source alpha 255 and ONE as destination add each colour to the black
  // background.
  DrawQuad(-0.5f, -0.5f, 9.5f, 9.5f, 0xff643219u);  // background (100, 50, 25)
  DrawQuad(-0.5f, -0.5f, 9.5f, 9.5f, 0xff323232u);  // + (50, 50, 50)
  // (100, 50, 25) + (50, 50, 50) = (150, 100, 75).
  ExpectColourNear(Pixel(5, 5), 0x96644bu, 1, "additive");
  m_pDevice->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
  DrawQuad(19.5f, -0.5f, 29.5f, 9.5f, 0xff0000c8u);  // blue 200
  DrawQuad(19.5f, -0.5f, 29.5f, 9.5f, 0x80c80000u);  // red 200 at alpha 128
  // Red 200 x 128/255 is about 100, and blue 200 x 127/255 is about 100, hence 0x640064 within one
  // step.
  ExpectColourNear(Pixel(25, 5), 0x640064u, 1, "alpha");
}

TEST_F(GlDevice, TextureFactorModulatesTheTexture) {
  m_pTexture = MakeTexture(2, 2, [](uint32_t, uint32_t) { return 0xffffffffu; });
  m_pDevice->SetTexture(0, m_pTexture);
  m_pDevice->SetTextureStageState(0, TextureStageState::ColorArg2, TaTFactor);
  m_pDevice->SetTextureStageState(0, TextureStageState::AlphaArg2, TaTFactor);
  m_pDevice->SetRenderState(RenderState::TextureFactor, 0xffff8040u);
  // Both arguments use the texture factor, so the white texture times 0xff8040 gives the factor's
  // colour.
  DrawQuad(-0.5f, -0.5f, 9.5f, 9.5f, 0xff000000u);  // diffuse black: ignored
  ExpectColourNear(Pixel(4, 4), 0xff8040u, 1, "tfactor");
  // And ADD over the texture and the diffuse colour saturates.
  m_pTexture->Release();
  m_pTexture = MakeTexture(2, 2, [](uint32_t, uint32_t) { return 0xff804020u; });
  m_pDevice->SetTexture(0, m_pTexture);
  m_pDevice->SetTextureStageState(0, TextureStageState::ColorOp, TopAdd);
  m_pDevice->SetTextureStageState(0, TextureStageState::ColorArg2, TaDiffuse);
  // Red 0x80 + 0xa0 saturates at 0xff, green 0x40 + 0x40 = 0x80, blue 0x20 + 0x10 = 0x30.
  DrawQuad(19.5f, -0.5f, 29.5f, 9.5f, 0xffa04010u);
  ExpectColourNear(Pixel(24, 4), 0xff8030u, 1, "add");
}

TEST_F(GlDevice, ScreenCameraMapsWorldToPixels) {
  // The screen camera: one world unit per pixel at z = 0, y up.
  Matrix view, proj;
  // A 30-degree field of view has a half angle of pi/12. At this distance, about 896 units, the
  // view is 480 units high at z = 0, and 640 wide at the 4/3 aspect. That gives one unit per
  // pixel, with world (0, 0) at the top-left pixel and y negative downwards.
  Vector3 eye(320.0f, -240.0f, -(240.0f / std::tan(static_cast<float>(M_PI) / 12.0f)));
  Vector3 at(320.0f, -240.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  MatrixLookAtLH(&view, &eye, &at, &up);
  MatrixPerspectiveFovLH(&proj, 0.5235988f, 1.3333334f, 100.0f, 10000.0f);
  m_pDevice->SetTransform(TransformState::View, &view);
  m_pDevice->SetTransform(TransformState::Projection, &proj);
  m_pDevice->SetTexture(0, nullptr);
  WorldVertex q[4] = {{0, 0, 0, 0xffffffffu}, {10, 0, 0, 0xffffffffu}, {0, -10, 0, 0xffffffffu},
                      {10, -10, 0, 0xffffffffu}};
  m_pDevice->SetVertexFormat(FvfXyz | FvfDiffuse);
  ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(WorldVertex)), GfxOk);
  WorldVertex r[4] = {{630, -470, 0, 0xffff0000u}, {640, -470, 0, 0xffff0000u}, {630, -480, 0, 0xffff0000u},
                      {640, -480, 0, 0xffff0000u}};
  // The red quad covers pixels 630..639 by 470..479, the bottom-right corner. The checks sit on
  // each side of both quads' edges.
  ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, r, sizeof(WorldVertex)), GfxOk);
  EXPECT_EQ(Pixel(0, 0), 0xffffffu);
  EXPECT_EQ(Pixel(9, 9), 0xffffffu);
  EXPECT_EQ(Pixel(10, 10), 0x000000u);
  EXPECT_EQ(Pixel(639, 479), 0xff0000u);
  EXPECT_EQ(Pixel(630, 470), 0xff0000u);
  EXPECT_EQ(Pixel(629, 469), 0x000000u);
}

TEST_F(GlDevice, LinearVertexFogAtStartAndEnd) {
  Matrix proj;
  MatrixPerspectiveFovLH(&proj, 1.0f, 640.0f / 480.0f, 10.0f, 10000.0f);
  m_pDevice->SetTransform(TransformState::Projection, &proj);
  m_pDevice->SetTexture(0, nullptr);
  m_pDevice->SetRenderState(RenderState::FogEnable, 1);
  m_pDevice->SetRenderState(RenderState::FogVertexMode, FogLinear);
  m_pDevice->SetRenderState(RenderState::FogColor, 0xffff0000u);
  // The float's bit pattern goes into the 32-bit state.
  m_pDevice->SetRenderState(RenderState::FogStart, FloatToStateBits(1000.0f));
  m_pDevice->SetRenderState(RenderState::FogEnd, FloatToStateBits(5000.0f));
  m_pDevice->SetVertexFormat(FvfXyz | FvfDiffuse);
  struct Case {
    float z;
    Color expected;
  } cases[] = {{1000.0f, 0x0000ffu}, {3000.0f, 0x800080u}, {5000.0f, 0xff0000u}, {6000.0f, 0xff0000u}};
  for (const Case& c : cases) {
    m_pDevice->Clear(0, nullptr, ClearTarget, 0xff000000u, 1.0f, 0);
    float s = c.z;  // a quad filling the middle of the view at depth z
    // The quad's half size grows as 0.1 z, so it covers the centre pixel at every depth.
    WorldVertex q[4] = {{-s * 0.1f, s * 0.1f, c.z, 0xff0000ffu}, {s * 0.1f, s * 0.1f, c.z, 0xff0000ffu},
                        {-s * 0.1f, -s * 0.1f, c.z, 0xff0000ffu}, {s * 0.1f, -s * 0.1f, c.z, 0xff0000ffu}};
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(WorldVertex)), GfxOk);
    ExpectColourNear(Pixel(320, 240), c.expected, 2, "fog");
  }
  // Pre-transformed vertices are not fogged.
  DrawQuad(-0.5f, -0.5f, 9.5f, 9.5f, 0xff00ff00u);
  EXPECT_EQ(Pixel(5, 5), 0x00ff00u);
}

TEST_F(GlDevice, FlatShadingTakesTheFirstVertexColour) {
  m_pDevice->SetTexture(0, nullptr);
  m_pDevice->SetRenderState(RenderState::ShadeMode, ShadeFlat);
  ScreenVertex tri[3] = {{-0.5f, -0.5f, 0, 1, 0xffff0000u, 0, 0},
                         {99.5f, -0.5f, 0, 1, 0xff00ff00u, 0, 0},
                         {-0.5f, 99.5f, 0, 1, 0xff0000ffu, 0, 0}};
  m_pDevice->SetVertexFormat(kFvfScreenTextured);
  ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(ScreenVertex)), GfxOk);
  // Flat shading gives the whole triangle the first vertex's red, even at (80, 5) near the green
  // vertex.
  EXPECT_EQ(Pixel(10, 10), 0xff0000u);
  EXPECT_EQ(Pixel(80, 5), 0xff0000u);
}

TEST_F(GlDevice, BackBufferSurvivesPresentAndTakesRawCopies) {
  m_pDevice->Clear(0, nullptr, ClearTarget, 0xff123456u, 1.0f, 0);
  // With the copy swap effect the back buffer keeps its pixels after Present.
  ASSERT_EQ(m_pDevice->Present(), GfxOk);
  EXPECT_EQ(Pixel(320, 240), 0x123456u);
  Surface* picture = nullptr;
  ASSERT_EQ(m_pDevice->CreateImageSurface(4, 4, TextureFormat::X8R8G8B8, &picture), GfxOk);
  LockedRect lr;
  ASSERT_EQ(picture->LockRect(&lr, nullptr, 0), GfxOk);
  // Writes the 16 pixels as one run, taking the 4-pixel rows as 16 bytes apart; pixel i gets blue
  // i * 16.
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.pBits)[i] = 0xff000000u | static_cast<uint32_t>(i * 16);
  picture->UnlockRect();
  Surface* bb = nullptr;
  m_pDevice->GetBackBuffer(&bb);
  Rect src{0, 2, 4, 4};  // the lower half
  Point dst{10, 20};
  // Copies ignore the viewport.
  Viewport vp{0, 0, 1, 1, 0.0f, 1.0f};
  m_pDevice->SetViewport(&vp);
  ASSERT_EQ(m_pDevice->CopyRects(picture, &src, 1, bb, &dst), GfxOk);
  bb->Release();
  picture->Release();
  // Rows 2 and 3 hold pixels 8..15: (10, 20) gets pixel 8 and (13, 21) gets pixel 15. The rows
  // above and below the copy keep the clear colour.
  EXPECT_EQ(Pixel(10, 20), 8u * 16u);
  EXPECT_EQ(Pixel(13, 21), 15u * 16u);
  EXPECT_EQ(Pixel(10, 19), 0x123456u);
  EXPECT_EQ(Pixel(10, 22), 0x123456u);
}

// The GPU keeps the last picture copied into the back buffer: every way of
// writing a picture, and another picture of the same size, must show on the
// next copy, and the draws after a copy keep their viewport.
TEST_F(GlDevice, CopiedPicturesShowTheirLatestPixels) {
  Surface* bb = nullptr;
  ASSERT_EQ(m_pDevice->GetBackBuffer(&bb), GfxOk);
  Surface* a = nullptr;
  Surface* b = nullptr;
  ASSERT_EQ(m_pDevice->CreateImageSurface(8, 8, TextureFormat::X8R8G8B8, &a), GfxOk);
  ASSERT_EQ(m_pDevice->CreateImageSurface(8, 8, TextureFormat::X8R8G8B8, &b), GfxOk);
  auto fill = [](Surface* s, uint32_t c) {
    LockedRect lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), GfxOk);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &c, 4);
    s->UnlockRect();
  };
  // A null rect list copies the whole 8 x 8 picture to (100, 50), so the checked pixel (103, 53)
  // is the picture's (3, 3).
  auto copy = [&](Surface* s) {
    Point at{100, 50};
    ASSERT_EQ(m_pDevice->CopyRects(s, nullptr, 0, bb, &at), GfxOk);
  };
  fill(a, 0xff112233u);
  copy(a);
  EXPECT_EQ(Pixel(103, 53), 0x112233u);
  fill(a, 0xff445566u);  // written through a lock
  copy(a);
  EXPECT_EQ(Pixel(103, 53), 0x445566u);
  fill(b, 0xff778899u);  // another picture of the same size
  copy(b);
  EXPECT_EQ(Pixel(103, 53), 0x778899u);
  copy(a);
  EXPECT_EQ(Pixel(103, 53), 0x445566u);
  const uint32_t red = 0xffff0000u;
  std::memcpy(a->Bits() + 3 * a->Pitch() + 3 * 4, &red, 4);  // written directly
  // A direct write through Bits must be declared with MarkWritten before the next copy shows it;
  // the neighbour (104, 53) keeps its older value.
  a->MarkWritten(Rect{3, 3, 4, 4});
  copy(a);
  EXPECT_EQ(Pixel(103, 53), 0xff0000u);
  EXPECT_EQ(Pixel(104, 53), 0x445566u);
  // Loads b's pixels into a; the next copy of a must show them.
  ASSERT_EQ(LoadSurfaceFromSurface(a, nullptr, b, nullptr, FilterNone, 0), GfxOk);  // the image loader
  copy(a);
  EXPECT_EQ(Pixel(103, 53), 0x778899u);

  // A draw after a copy is clipped to its viewport again.
  Viewport vp{0, 0, 10, 10, 0.0f, 1.0f};
  m_pDevice->SetViewport(&vp);
  // The copy runs in between, and the green quad drawn after it is still clipped to pixels 0..9,
  // so (103, 53) keeps b's colour.
  copy(b);
  ScreenVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xff00ff00u, 0, 0},
                          {199.5f, -0.5f, 0, 1, 0xff00ff00u, 0, 0},
                          {-0.5f, 199.5f, 0, 1, 0xff00ff00u, 0, 0},
                          {199.5f, 199.5f, 0, 1, 0xff00ff00u, 0, 0}};
  m_pDevice->SetVertexFormat(kFvfScreenTextured);
  ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)), GfxOk);
  EXPECT_EQ(Pixel(5, 5), 0x00ff00u);
  EXPECT_EQ(Pixel(103, 53), 0x778899u);
  a->Release();
  b->Release();
  bb->Release();
}

TEST_F(GlDevice, WorldQuadTextureMatrixTranslatesBySlots31And32) {
  // A 4x1 texture; the texture matrix picks its third texel for the whole quad.
  m_pTexture = MakeTexture(4, 1, [](uint32_t x, uint32_t) { return 0xff000000u | (x * 60u) << 8; });
  m_pDevice->SetTexture(0, m_pTexture);
  m_pDevice->SetTextureStageState(0, TextureStageState::MagFilter, TexFilterPoint);
  m_pDevice->SetTextureStageState(0, TextureStageState::MinFilter, TexFilterPoint);
  m_pDevice->SetTextureStageState(0, TextureStageState::TextureTransformFlags, TexTransformCount2);
  Matrix tm;
  MatrixIdentity(&tm);
  // With (u, v, 1) as a row vector, u' = u * _11 + v * _21 + _31 = 0.625 for every vertex. Across
  // 4 texels that is 2.5, the centre of texel 2, whose green is 2 * 60 = 120.
  tm._11 = 0.0f;   // u' = 0.625 whatever u
  tm._31 = 0.625f;
  m_pDevice->SetTransform(TransformState::Texture0, &tm);
  Matrix proj;
  // 640 x 480 units map one to a pixel around the screen centre, so the 20-unit quad covers about
  // 310..329 by 230..249.
  MatrixOrthoLH(&proj, 640.0f, 480.0f, 0.0f, 1.0f);
  m_pDevice->SetTransform(TransformState::Projection, &proj);
  // x, y, z, u, v make 20 bytes per vertex, 80 for the four.
  struct V {
    float x, y, z, u, v;
  } q[4] = {{-10, 10, 0.5f, 0, 0}, {10, 10, 0.5f, 1, 0}, {-10, -10, 0.5f, 0, 1}, {10, -10, 0.5f, 1, 1}};
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof q, 0, kFvfWorldTextured, Pool::Managed, &vb), GfxOk);
  uint8_t* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), GfxOk);
  std::memcpy(p, q, sizeof q);
  vb->Unlock();
  m_pDevice->SetStreamSource(0, vb, sizeof(V));
  m_pDevice->SetVertexFormat(kFvfWorldTextured);
  ASSERT_EQ(m_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), GfxOk);
  vb->Release();
  EXPECT_EQ(Pixel(315, 235), 120u << 8);
  EXPECT_EQ(Pixel(325, 245), 120u << 8);
  // Pre-transformed draws ignore the texture matrix.
  DrawQuad(-0.5f, -0.5f, 3.5f, 0.5f, 0xffffffffu);
  // The quad spans texels 0 to 3 directly: green 0 at pixel 0 and 180 at pixel 3. Applying the
  // matrix would give 120 everywhere.
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(Pixel(3, 0), 180u << 8);
}

}  // namespace

namespace {

TEST_F(GlDevice, LockedTextureUpdatesReachTheNextDraw) {
  m_pTexture = MakeTexture(8, 8, [](uint32_t, uint32_t) { return 0xff0000ffu; });
  m_pDevice->SetTextureStageState(0, TextureStageState::MagFilter, TexFilterPoint);
  m_pDevice->SetTexture(0, m_pTexture);
  DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xffffffffu);
  EXPECT_EQ(Pixel(2, 2), 0x0000ffu);
  // A band of rows rewritten, as the text drawing does.
  LockedRect lr;
  Rect band{0, 4, 8, 6};
  // Locks rows 4 and 5 only; lr.pBits then points at row 4, so y below counts from the band's top.
  ASSERT_EQ(m_pTexture->LockRect(0, &lr, &band, 0), GfxOk);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      uint32_t c = 0xffffff00u;
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &c, 4);
    }
  }
  m_pTexture->UnlockRect(0);
  DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xffffffffu);
  // Rows 3 and 6, just outside the band, keep the old blue; rows 4 and 5 show yellow in every
  // column.
  EXPECT_EQ(Pixel(2, 3), 0x0000ffu);
  EXPECT_EQ(Pixel(2, 4), 0xffff00u);
  EXPECT_EQ(Pixel(7, 5), 0xffff00u);
  EXPECT_EQ(Pixel(2, 6), 0x0000ffu);
}

TEST_F(GlDevice, SixteenBitTexturesDrawTheirExpandedColours) {
  struct Case {
    TextureFormat format;
    uint16_t texel;
    Color drawn;
  } cases[] = {
      {TextureFormat::A4R4G4B4, 0xf4a1, 0x44aa11u},
      {TextureFormat::A1R5G5B5, 0xfc00, 0xff0000u},
      {TextureFormat::R5G6B5, 0x07e0, 0x00ff00u},
  };
  // Blending is off so the texel's alpha has no effect on the drawn colour.
  m_pDevice->SetRenderState(RenderState::AlphaBlendEnable, 0);
  m_pDevice->SetTextureStageState(0, TextureStageState::MagFilter, TexFilterPoint);
  int x = 0;
  for (const Case& c : cases) {
    Texture* t = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(2, 2, 1, 0, c.format, Pool::Managed, &t), GfxOk);
    LockedRect lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), GfxOk);
    for (int i = 0; i < 2; ++i) {
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + i * lr.pitch, &c.texel, 2);
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + i * lr.pitch + 2, &c.texel, 2);
    }
    t->UnlockRect(0);
    m_pDevice->SetTexture(0, t);
    // Each 2 x 2 texture is drawn on its own 4 x 4 quad, 10 pixels right of the previous one; the
    // texture is unbound before its release.
    DrawQuad(x - 0.5f, -0.5f, x + 3.5f, 3.5f, 0xffffffffu);
    m_pDevice->SetTexture(0, nullptr);
    t->Release();
    EXPECT_EQ(Pixel(x + 1, 1), c.drawn) << static_cast<int>(c.format);
    x += 10;
  }
}

TEST_F(GlDevice, BackBufferCaptureScalesIntoATexture) {
  // Left half red, right half blue, captured at half size.
  Rect left{0, 0, 320, 480}, right{320, 0, 640, 480};
  m_pDevice->Clear(1, &left, ClearTarget, 0xffff0000u, 1.0f, 0);
  m_pDevice->Clear(1, &right, ClearTarget, 0xff0000ffu, 1.0f, 0);
  Texture* t = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(512, 256, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &t), GfxOk);
  Surface* bb = nullptr;
  Surface* level = nullptr;
  m_pDevice->GetBackBuffer(&bb);
  t->GetSurfaceLevel(0, &level);
  // 128 x 64 source pixels across the red-blue boundary at x 320 go into 64 x 32, halving each
  // side. Destination column 0 comes from the red side, column 63 from the blue side.
  Rect src{256, 0, 384, 64}, dst{0, 0, 64, 32};
  ASSERT_EQ(LoadSurfaceFromSurface(level, &dst, bb, &src, FilterDefault, 0), GfxOk);
  EXPECT_EQ(ReadPixel(level->Bits() + 0 * level->Pitch() + 0 * 4, TextureFormat::A8R8G8B8), 0xffff0000u);
  EXPECT_EQ(ReadPixel(level->Bits() + 31 * level->Pitch() + 63 * 4, TextureFormat::A8R8G8B8), 0xff0000ffu);
  // Column 64 is outside the destination rect and stays at 0.
  EXPECT_EQ(ReadPixel(level->Bits() + 0 * level->Pitch() + 64 * 4, TextureFormat::A8R8G8B8), 0u);  // outside
  level->Release();
  bb->Release();
  t->Release();
}

TEST_F(GlDevice, CullModesFollowScreenWinding) {
  m_pDevice->SetTexture(0, nullptr);
  // Clockwise on screen: top-left, top-right, bottom-left.
  ScreenVertex cw[3] = {{-0.5f, -0.5f, 0, 1, 0xffffffffu, 0, 0},
                        {9.5f, -0.5f, 0, 1, 0xffffffffu, 0, 0},
                        {-0.5f, 9.5f, 0, 1, 0xffffffffu, 0, 0}};
  m_pDevice->SetVertexFormat(kFvfScreenTextured);
  const struct {
    uint32_t cull;
    bool drawn;
  } cases[] = {{CullNone, true}, {CullCcw, true}, {CullCw, false}};
  for (const auto& c : cases) {
    m_pDevice->Clear(0, nullptr, ClearTarget, 0xff000000u, 1.0f, 0);
    m_pDevice->SetRenderState(RenderState::CullMode, c.cull);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, cw, sizeof(ScreenVertex)), GfxOk);
    EXPECT_EQ(Pixel(2, 2), c.drawn ? 0xffffffu : 0u) << "cull " << c.cull;
  }
}

// Overlapping sprites of both blends drawn once a run at a time with the
// blend on the device and once as one mixed draw: the same picture within
// one step of each channel, in one draw call, with the alpha test and the
// blend state as they were.
TEST_F(GlDevice, MixedBlendDrawMatchesTheTwoBlendsWithinAStep) {
  // Needs the GL device's one-pass mixed blend; a single draw call is checked below.
  ASSERT_TRUE(m_pDevice->BlendsMixInOnePass());
  m_pDevice->SetRenderState(RenderState::AlphaBlendEnable, 1);
  m_pDevice->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
  m_pDevice->SetRenderState(RenderState::AlphaTestEnable, 1);
  m_pDevice->SetRenderState(RenderState::AlphaRef, 4);
  m_pDevice->SetRenderState(RenderState::AlphaFunc, CmpGreaterEqual);
  // Every alpha from 0 to 255 across the texture (those below 4 are tested
  // away), colours varying in both directions.
  m_pTexture = MakeTexture(16, 16, [](uint32_t x, uint32_t y) {
    // Alpha y * 16 + x takes every value from 0 to 255 once.
    const uint32_t a = y * 16 + x;
    return a << 24 | (x * 17) << 16 | (y * 17) << 8 | ((x * 5 + y * 11) & 0xff);
  });
  m_pDevice->SetTextureStageState(0, TextureStageState::MagFilter, TexFilterPoint);
  m_pDevice->SetTextureStageState(0, TextureStageState::MinFilter, TexFilterPoint);
  m_pDevice->SetTexture(0, m_pTexture);
  constexpr int kQuads = 48;
  ScreenVertex list[kQuads * 6];
  uint8_t additive[kQuads * 2];
  // A fixed seed gives the same sprites on every run.
  uint32_t seed = 12345u;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int q = 0; q < kQuads; ++q) {
    // Left and top within -0.5..94.5 and sizes 16..63, so every sprite stays inside the 160 x 160
    // corner.
    const float l = -0.5f + static_cast<float>(next() % 96), t = -0.5f + static_cast<float>(next() % 96);
    const float r = l + 16.0f + static_cast<float>(next() % 48), b = t + 16.0f + static_cast<float>(next() % 48);
    // Or-ing bit 28 keeps every diffuse alpha at 16 or more.
    const Color c = next() | 0x10000000u;
    const ScreenVertex v[4] = {{l, t, 0, 1, c, 0, 0}, {r, t, 0, 1, c, 1, 0}, {l, b, 0, 1, c, 0, 1}, {r, b, 0, 1, c, 1, 1}};
    const int order[6] = {0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 6; ++i) list[q * 6 + i] = v[order[i]];
    // Both triangles of a quad share one flag; about a third of the quads are additive.
    additive[q * 2] = additive[q * 2 + 1] = (next() % 3 == 0) ? 1 : 0;
  }
  // Also resets DestBlend to the alpha blend, so both renderings start from the same device state.
  auto background = [&]() {
    m_pDevice->Clear(0, nullptr, ClearTarget, 0xff203040u, 1.0f, 0);
    m_pDevice->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
  };
  m_pDevice->SetVertexFormat(kFvfScreenTextured);
  background();
  for (int q = 0; q < kQuads; ++q) {
    // The reference picture: the blend is switched on the device before each quad.
    m_pDevice->SetRenderState(RenderState::DestBlend, additive[q * 2] ? BlendOne : BlendInvSrcAlpha);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, &list[q * 6], sizeof(ScreenVertex)), GfxOk);
  }
  // The 160 x 160 corner the sprites cover, read in one lock.
  auto corner = [&](Color (*out)[160]) {
    Surface* bb = nullptr;
    ASSERT_EQ(m_pDevice->GetBackBuffer(&bb), GfxOk);
    LockedRect lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, LockReadOnly), GfxOk);
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 160; ++x) {
        std::memcpy(&out[y][x], static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, 4);
        out[y][x] &= 0x00ffffffu;
      }
    }
    bb->UnlockRect();
    bb->Release();
  };
  // Two 102400-byte arrays; static keeps them off the stack.
  static Color two[160][160], one[160][160];
  corner(two);
  background();
  // The mixed draw must add exactly one call to the counter.
  const uint32_t calls = m_pDevice->Counters().drawCalls;
  ASSERT_EQ(m_pDevice->DrawTriangleListMixedBlend(kQuads * 2, list, sizeof(ScreenVertex), additive), GfxOk);
  EXPECT_EQ(m_pDevice->Counters().drawCalls, calls + 1);
  EXPECT_EQ(m_pDevice->RenderStateValue(RenderState::DestBlend), static_cast<uint32_t>(BlendInvSrcAlpha));
  corner(one);
  int changed = 0, worst = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      changed += two[y][x] != 0x203040u;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(Channel(one[y][x], shift) - Channel(two[y][x], shift)));
    }
  }
  // More than 5000 of the 25600 pixels changed, so the comparison covers real sprite pixels.
  EXPECT_GT(changed, 5000);  // the sprites cover most of the area
  // Each channel of the one-pass result is within one step of the two-blend result.
  EXPECT_LE(worst, 1);
  // The device's own blend and alpha test hold for the next plain draw.
  m_pDevice->SetTexture(0, nullptr);
  m_pDevice->SetRenderState(RenderState::DestBlend, BlendOne);
  // Alpha 3 fails the alpha test, so the test is still on after the mixed draw.
  DrawQuad(199.5f, 199.5f, 209.5f, 209.5f, 0x03ffffffu);  // alpha 3: tested away
  EXPECT_EQ(Pixel(205, 205), 0x203040u);
  DrawQuad(199.5f, 199.5f, 209.5f, 209.5f, 0x80404040u);  // added at half
  // The half-alpha grey adds about 0x20 to each channel of 0x203040.
  ExpectColourNear(Pixel(205, 205), 0x405060u, 1, "additive after the mixed draw");
}

TEST(GlDevice16, SixteenBitBackBufferReadsBackAsR5G6B5) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SDL_Window* window = SDL_CreateWindow("gl test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  GraphicsSystem* gs = GraphicsSystem::Create(GfxBackend::OpenGl);
  PresentParams pp = {};
  pp.backBufferFormat = TextureFormat::R5G6B5;
  pp.windowed = 1;
  Device* d = nullptr;
  ASSERT_EQ(gs->CreateDevice(DeviceType::Hal, window, CreateHardwareVertexProcessing, &pp, &d), GfxOk);
  d->Clear(0, nullptr, ClearTarget, 0xffff0000u, 1.0f, 0);
  Surface* bb = nullptr;
  d->GetBackBuffer(&bb);
  // The back buffer reports the 16-bit format it was created with.
  EXPECT_EQ(bb->Format(), TextureFormat::R5G6B5);
  LockedRect lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, LockReadOnly), GfxOk);
  // 640 pixels of 2 bytes make 1280 bytes per row.
  EXPECT_EQ(lr.pitch, 1280);
  uint16_t v;
  std::memcpy(&v, static_cast<uint8_t*>(lr.pBits) + 100 * lr.pitch + 100 * 2, 2);
  // Full red in the 5-6-5 layout is 0xf800.
  EXPECT_EQ(v, 0xf800);
  bb->UnlockRect();
  bb->Release();
  d->Release();
  gs->Release();
  SDL_DestroyWindow(window);
}

}  // namespace
