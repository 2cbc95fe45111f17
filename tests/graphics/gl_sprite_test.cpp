// Sprites drawn on the real GL back end (Xvfb), read back from the back
// buffer: texel-exact snapped sprites, non-power-of-two images at 1:1,
// flips in every path, the colour multiplier and the play-field clip.
#include <cmath>

#include "platform/system/window.h"
#include "sprite_test_util.h"
#include "tests/colour_check.h"

namespace {

using testutil::ExpectColourNear;

using namespace sprite_test;

// Fixture for drawing sprites on the GL device. SetUp opens a 640 × 480 window, sets the render
// states and a camera that maps one world unit to one pixel, and clears to opaque black. Each test
// loads images with LoadImage, draws inside Frame and checks pixels with Pixel.
class GlSprite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testutil::InitVideoPatiently(), 0);
    m_pWindow = platform::Window::Create("sprite test", 640, 480, false);
    ASSERT_NE(m_pWindow, nullptr);
    ASSERT_TRUE(m_Env.Init(m_pWindow->NativeHandle()));
    platform::Device* d = Dev();
    using platform::RenderState;
    using platform::TextureStageState;
    // The program's default states, without depth test and fog.
    d->SetRenderState(RenderState::ZEnable, 0);
    d->SetRenderState(RenderState::Lighting, 0);
    d->SetRenderState(RenderState::CullMode, platform::CullNone);
    // Ordinary blending: result = src × srcAlpha + dst × (1 − srcAlpha). So half-alpha white over
    // black gives 0x808080 in ColourMultiplierAndDiffuse.
    d->SetRenderState(RenderState::AlphaBlendEnable, 1);
    d->SetRenderState(RenderState::SrcBlend, platform::BlendSrcAlpha);
    d->SetRenderState(RenderState::DestBlend, platform::BlendInvSrcAlpha);
    // Texels with alpha below 4 are dropped before blending, because the test passes only values
    // at or above AlphaRef.
    d->SetRenderState(RenderState::AlphaTestEnable, 1);
    d->SetRenderState(RenderState::AlphaRef, 4);
    d->SetRenderState(RenderState::AlphaFunc, platform::CmpGreaterEqual);
    d->SetRenderState(RenderState::FogEnable, 0);
    // Colour and alpha each come out as texture × texture factor, so with a white texture the
    // drawn colour is the factor alone.
    d->SetTextureStageState(0, TextureStageState::ColorOp, platform::TopModulate);
    d->SetTextureStageState(0, TextureStageState::ColorArg1, platform::TaTexture);
    d->SetTextureStageState(0, TextureStageState::ColorArg2, platform::TaTFactor);
    d->SetTextureStageState(0, TextureStageState::AlphaOp, platform::TopModulate);
    d->SetTextureStageState(0, TextureStageState::AlphaArg1, platform::TaTexture);
    d->SetTextureStageState(0, TextureStageState::AlphaArg2, platform::TaTFactor);
    // Linear filtering without mip levels reproduces texels exactly only when each texel centre
    // falls on a pixel centre, which the texel-exact tests depend on.
    d->SetTextureStageState(0, TextureStageState::MipFilter, platform::TexFilterNone);
    d->SetTextureStageState(0, TextureStageState::MagFilter, platform::TexFilterLinear);
    d->SetTextureStageState(0, TextureStageState::MinFilter, platform::TexFilterLinear);
    d->SetTextureStageState(0, TextureStageState::TextureTransformFlags, platform::TexTransformCount2);
    // The screen camera: one world unit per pixel at z = 0, y up.
    platform::Vector3 eye(320, -240, -(240.0f / std::tan(0.2617994f))), at(320, -240, 0), up(0, 1, 0);
    // The eye sits 240 / tan(0.2617994), about 896 units, in front of z = 0. Since 0.2617994 is
    // half the 0.5235988 field of view, 480 units are visible vertically at z = 0, and the
    // 1.3333334 aspect gives 640 across. With y up and the eye at y = −240, world (320, −240, 0)
    // lands on the screen centre.
    platform::MatrixLookAtLH(&g_Supervisor.m_matView, &eye, &at, &up);
    platform::MatrixPerspectiveFovLH(&g_Supervisor.m_matProjection, 0.5235988f, 1.3333334f, 100.0f, 10000.0f);
    d->SetTransform(platform::TransformState::View, &g_Supervisor.m_matView);
    d->SetTransform(platform::TransformState::Projection, &g_Supervisor.m_matProjection);
    M().m_vStageCameraSide = platform::Vector3(1, 0, 0);
    M().CreateQuadVertexBuffer();
    // SetViewport keeps g_Supervisor.m_Viewport and the device viewport equal, so a test that
    // narrows the viewport must go through it.
    SetViewport({0, 0, 640, 480, 0.0f, 1.0f});
    // Opaque black: an untouched pixel reads 0 through Pixel.
    d->Clear(0, nullptr, platform::ClearTarget, 0xFF000000u, 1.0f, 0);
  }
  void TearDown() override {
    // Shutdown runs in the reverse order of SetUp.
    m_Env.Shutdown();
    platform::Window::Destroy(m_pWindow);
    platform::ShutdownVideo();
  }
  SprtCtrlInf& M() { return *m_Env.m_pMgr; }
  platform::Device* Dev() { return m_Env.m_pDevice; }
  void SetViewport(const platform::Viewport& vp) {
    g_Supervisor.m_Viewport = vp;
    Dev()->SetViewport(&vp);
  }

  // An embedded A8R8G8B8 image of w × h pixels into slot with the given
  // sprite rectangles (declared size = image size).
  void LoadImage(int slot, int base, int w, int h, const std::vector<uint32_t>& argb,
                 const std::vector<AnmSpriteDef>& sprites) {
    // Builds a one-entry anm file in memory with the image embedded, then loads it. Each sprite
    // rectangle is {index, left, top, width, height}: the sub-rectangle {1, 4, 2, 8, 6} is read
    // back as texels x 4..11, y 2..7.
    AnmEntryDesc e;
    e.bHasImage = true;
    e.nFormat = 1;
    e.nTextureWidth = w;
    e.nTextureHeight = h;
    e.image.nFormat = 1;
    e.image.nWidth = static_cast<int16_t>(w);
    e.image.nHeight = static_cast<int16_t>(h);
    e.image.pixels.resize(argb.size() * 4);
    std::memcpy(e.image.pixels.data(), argb.data(), e.image.pixels.size());
    e.sprites = sprites;
    Bytes file = WriteAnmFile({e});
    uint8_t* block = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(block, file.data(), file.size());
    // An ASSERT inside a helper ends only LoadImage on failure, and the log is attached to the
    // message.
    ASSERT_GT(M().LoadAnmEntry(slot, block, file.size(), base, 1), 0) << m_Env.Log();
  }

  // Draws with one path in a scene, then reads the picture.
  template <typename F>
  void Frame(F draw) {
    // The batch is reset before the scene and flushed before EndScene, so every queued quad is
    // drawn inside the scene. Surface then reads the back buffer without a Present.
    M().ResetBatch();
    Dev()->BeginScene();
    draw();
    M().FlushBatch();
    Dev()->EndScene();
    Surface();
  }
  // Copies rows one at a time using the locked pitch, which may exceed 640 × 4 bytes. The surface
  // is released after unlocking, pairing with GetBackBuffer.
  void Surface() {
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
  // Alpha is masked off, so comparisons use 0xRRGGBB only.
  uint32_t Pixel(int x, int y) const { return m_Pixels[y * 640 + x] & 0x00FFFFFFu; }

  // Resets a fresh SprtInf to sprite n and places it at z = 0. In the screen-space expectations
  // the position is the sprite's centre.
  SprtInf Sprite(int n, float x, float y) {
    SprtInf s;
    M().ResetAndSetSprite(&s, n);
    s.m_vPos = platform::Vector3(x, y, 0.0f);
    return s;
  }

  platform::Window* m_pWindow = nullptr;
  SpriteEnv m_Env;
  std::vector<uint32_t> m_Pixels;
};

TEST_F(GlSprite, SnappedSpriteIsTexelExact) {
  // Red = 8x and green = 8y, while blue alternates between 0 and 0xFF from texel to texel. Any
  // half-texel shift mixed by the linear filter therefore changes blue and counts as wrong.
  std::vector<uint32_t> tex(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      tex[y * 32 + x] = 0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | (((x + y) & 1) ? 0xFFu : 0x00u);
  LoadImage(1, 0, 32, 32, tex, {{0, 0, 0, 32, 32}});
  // 100.3 and 50.7 snap to 100 and 51. Subtracting half of 32 gives the corner 84, 35; 83, 116, 34
  // and 67 are the first pixels outside each edge.
  SprtInf s = Sprite(0, 100.3f, 50.7f);
  Frame([&] { ASSERT_EQ(M().Draw(&s), 0); });
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (Pixel(84 + x, 35 + y) != (tex[y * 32 + x] & 0xFFFFFFu)) ++wrong;
  EXPECT_EQ(wrong, 0);
  // Nothing outside the snapped rectangle.
  EXPECT_EQ(Pixel(83, 50), 0u);
  EXPECT_EQ(Pixel(116, 50), 0u);
  EXPECT_EQ(Pixel(100, 34), 0u);
  EXPECT_EQ(Pixel(100, 67), 0u);
}

TEST_F(GlSprite, NonPowerOfTwoImageAtOneToOne) {
  std::vector<uint32_t> tex(24 * 20);
  // The multiply scrambles each index so that neighbouring texels differ.
  for (int i = 0; i < 24 * 20; ++i) tex[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  // The whole image and a sub-rectangle of it.
  LoadImage(1, 0, 24, 20, tex, {{0, 0, 0, 24, 20}, {1, 4, 2, 8, 6}});
  // Subtracting half of 24 × 20 and of 8 × 6 from these centres gives the corners 188, 90 and 396,
  // 297 checked below.
  SprtInf whole = Sprite(0, 200, 100), part = Sprite(1, 400, 300);
  Frame([&] {
    M().Draw(&whole);
    M().Draw(&part);
  });
  int wrong = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x)
      if (Pixel(188 + x, 90 + y) != (tex[y * 24 + x] & 0xFFFFFFu)) ++wrong;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      if (Pixel(396 + x, 297 + y) != (tex[(2 + y) * 24 + 4 + x] & 0xFFFFFFu)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(GlSprite, FlipsInEveryPath) {
  // 8 × 8 in quadrants: red top-left, blue top-right, green bottom-left,
  // white bottom-right; drawn 4 times larger.
  std::vector<uint32_t> tex(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      tex[y * 8 + x] = y < 4 ? (x < 4 ? 0xFFFF0000u : 0xFF0000FFu) : (x < 4 ? 0xFF00FF00u : 0xFFFFFFFFu);
  LoadImage(1, 0, 8, 8, tex, {{0, 0, 0, 8, 8}});
  enum Path { kDraw, kNoSnap, kRotated, kProjected, k3D, kWorldQuad };
  struct Case {
    const char* name;
    Path path;
    bool world;   // position in world units (y up)
    bool mirrorV; // the world quad's v grows upward on screen
  };
  // Screen paths use y down, with centre y = 240. World paths use y up, where the camera puts the
  // screen centre at y = −240.
  const Case cases[] = {
      {"Draw", kDraw, false, false},         {"DrawNoSnap", kNoSnap, false, false},
      {"DrawRotated", kRotated, false, false}, {"DrawProjected", kProjected, true, false},
      {"Draw3D", k3D, true, true},           {"DrawWorldQuad", kWorldQuad, true, true},
  };
  for (const Case& c : cases) {
    for (int flips = 0; flips < 4; ++flips) {
      const bool fx = flips & 1, fy = flips & 2;
      SCOPED_TRACE(std::string(c.name) + (fx ? " flip x" : "") + (fy ? " flip y" : ""));
      Dev()->Clear(0, nullptr, platform::ClearTarget, 0xFF000000u, 1.0f, 0);
      SprtInf s = Sprite(0, 320, c.world ? -240.0f : 240.0f);
      // A negative scale flips the sprite. 8 texels × 4 = 32 pixels, so the sprite spans 304..336
      // by 224..256.
      s.m_fScaleX = fx ? -4.0f : 4.0f;
      s.m_fScaleY = fy ? -4.0f : 4.0f;
      s.m_dwFlags |= SprtFlags::ScaleDirty;
      // A rotation of 1e-4 radians moves a corner about 22.6 pixels from the centre by roughly
      // 0.002 pixels, so the same quadrants must still hold.
      if (c.path == kRotated) s.m_vRotation.z = 1e-4f;
      Frame([&] {
        int r = -1;
        switch (c.path) {
          case kDraw: r = M().Draw(&s); break;
          case kNoSnap: r = M().DrawNoSnap(&s); break;
          case kRotated: r = M().DrawRotated(&s); break;
          case kProjected: r = M().DrawProjected(&s); break;
          case k3D: r = M().Draw3D(&s); break;
          case kWorldQuad: r = M().DrawWorldQuad(&s); break;
        }
        EXPECT_EQ(r, 0);
      });
      // Quadrant centres on screen: the sprite covers 304..336 × 224..256.
      const uint32_t quad[2][2] = {{0xFF0000u, 0x0000FFu}, {0x00FF00u, 0xFFFFFFu}};
      // The vertical mirror is fy XOR mirrorV. The two world quads show an unflipped image upside
      // down, and a y flip rights it. An x flip swaps the columns directly.
      const bool mirrorY = fy != c.mirrorV;
      for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
          uint32_t want = quad[qy ^ (mirrorY ? 1 : 0)][qx ^ (fx ? 1 : 0)];
          // 312/328 and 232/248 are the centres of the 16-pixel quadrants. The tolerance of 2
          // allows for filtering.
          ExpectColourNear(Pixel(312 + 16 * qx, 232 + 16 * qy), want, 2, "quadrant");
        }
      }
      EXPECT_EQ(Pixel(300, 240), 0u);
      EXPECT_EQ(Pixel(340, 240), 0u);
    }
  }
}

// A white 4 × 4 texture scaled ×8 covers 32 × 32 around (100, 100), so the sampled pixel shows
// only the colour, the multiplier and the blending.
TEST_F(GlSprite, ColourMultiplierAndDiffuse) {
  LoadImage(1, 0, 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu), {{0, 0, 0, 4, 4}});
  struct Case {
    const char* name;
    uint32_t color, mul;
    bool enabled;
    uint32_t expect;
  };
  // The expected values show a multiplier channel of 0x80 leaving white at full and 0x40 halving
  // it: 0x80408040 yields 0x7FFF7F.
  const Case cases[] = {
      {"plain", 0xFFFFFFFF, 0, false, 0xFFFFFF},
      {"colour", 0xFF806040, 0, false, 0x806040},
      {"multiplier", 0xFFFFFFFF, 0x80408040, true, 0x7FFF7F},
      {"half alpha over black", 0x80FFFFFF, SPRT_COLOR_MUL_NEUTRAL, true, 0x808080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev()->Clear(0, nullptr, platform::ClearTarget, 0xFF000000u, 1.0f, 0);
    SprtInf s = Sprite(0, 100, 100);
    s.m_fScaleX = s.m_fScaleY = 8.0f;
    s.m_dwColor = c.color;
    // These settings live on the manager, not the sprite, so they carry from case to case.
    M().m_dwColorMul = c.mul;
    M().m_nColorMulEnabled = c.enabled;
    Frame([&] { M().Draw(&s); });
    ExpectColourNear(Pixel(100, 100), c.expect, 2, c.name);
  }
  // Additive: the colour adds to what is there.
  Dev()->Clear(0, nullptr, platform::ClearTarget, 0xFF400000u, 1.0f, 0);
  M().m_nColorMulEnabled = 0;
  SprtInf s = Sprite(0, 100, 100);
  s.m_fScaleX = s.m_fScaleY = 8.0f;
  s.m_dwColor = 0x80FFFFFF;
  // The expected 0xC08080 is the source scaled by its 0x80 alpha and added to the 0x400000
  // background: red 0x40 + 0x80 = 0xC0, green and blue 0 + 0x80.
  s.m_dwFlags |= SprtFlags::Additive;
  Frame([&] { M().Draw(&s); });
  ExpectColourNear(Pixel(100, 100), 0xC08080, 2, "additive");
}

TEST_F(GlSprite, PlayFieldClipsSprites) {
  LoadImage(1, 0, 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu), {{0, 0, 0, 4, 4}});
  // The play field starts at 32, 16 and measures 384 × 448. Sprite positions stay in window
  // pixels, so only the parts left of x 32 and above y 16 are cut.
  SetViewport({32, 16, 384, 448, 0.0f, 1.0f});
  // 32 × 32 across the left edge (24..56) and across the top (0..32).
  SprtInf left = Sprite(0, 40, 100), top = Sprite(0, 200, 16);
  // 4 × 8 = 32 pixels: left spans 24..55 and top spans 0..31.
  left.m_fScaleX = left.m_fScaleY = top.m_fScaleX = top.m_fScaleY = 8.0f;
  Frame([&] {
    M().Draw(&left);
    M().Draw(&top);
  });
  for (int x = 24; x < 56; ++x) EXPECT_EQ(Pixel(x, 100), x < 32 ? 0u : 0xFFFFFFu) << x;
  for (int y = 0; y < 32; ++y) EXPECT_EQ(Pixel(200, y), y < 16 ? 0u : 0xFFFFFFu) << y;
}

TEST_F(GlSprite, FrameOfManyQuadsDrawsOncePerTexture) {
  // Slot 1 + t holds sprite number t. Its colour puts 0x40 into blue, green or red depending on t
  // % 3.
  for (int t = 0; t < 4; ++t)
    LoadImage(1 + t, t, 4, 4, std::vector<uint32_t>(16, 0xFF000000u | (0x40u << (8 * (t % 3)))), {{0, 0, 0, 4, 4}});
  SprtInf sprts[4];
  for (int t = 0; t < 4; ++t) sprts[t] = Sprite(t, 0, 0);
  // Counting starts here, so only this frame's work is measured.
  Dev()->ResetCounters();
  Frame([&] {
    // Grouped by texture, as the loaders arrange them.
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < SPRT_BATCH_QUADS / 4; ++i) {
        // Positions walk across 640 columns, then down 4 rows per 640 quads, with each texture's
        // group 100 rows lower.
        sprts[t].m_vPos = platform::Vector3(static_cast<float>(i % 640), static_cast<float>(i / 640 * 4 + t * 100), 0);
        M().DrawNoSnap(&sprts[t]);
      }
  });
  // Four same-texture runs totalling SPRT_BATCH_QUADS quads should cost one draw and one bind per
  // run, with two triangles per quad.
  EXPECT_EQ(Dev()->Counters().drawCalls, 4u);
  EXPECT_EQ(Dev()->Counters().primitives, 2u * SPRT_BATCH_QUADS);
  EXPECT_EQ(Dev()->Counters().textureBinds, 4u);
}

// The GL device reports at most 2048 texels a side, whatever the driver
// takes, and an empty texture asking for more is refused with the texture
// line: no file makes a texture larger than 2048 x 2048 x 4 bytes here and in
// the driver. The sample's text texture, 512 x 2048, is made.
TEST_F(GlSprite, EmptyTexturesStayWithinTheLargestTextureTheDeviceReports) {
  platform::DeviceCaps caps;
  ASSERT_EQ(Dev()->GetDeviceCaps(&caps), platform::GfxOk);
  EXPECT_GT(caps.maxTextureWidth, 0u);
  EXPECT_LE(caps.maxTextureWidth, 2048u);
  EXPECT_LE(caps.maxTextureHeight, 2048u);
  // 512 × 2048 and 2048 × 16 stay within 2048 a side. 2049 wide, 4096 tall and 8192 square exceed
  // it.
  const struct {
    int width, height;
    bool made;
  } cases[] = {{512, 2048, true}, {2048, 16, true}, {2049, 16, false}, {16, 4096, false}, {8192, 8192, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    AnmEntryDesc e = EmptyTextureEntry(1);
    e.nTextureWidth = c.width;
    e.nTextureHeight = c.height;
    // The log is cleared per case, so the refusal check sees only this load.
    m_Env.ClearLog();
    // Two chained entries: a chain stops at its first refusal.
    ASSERT_TRUE(m_Env.OpenArchive({{"data/text.anm", WriteAnmFile({e, e})}}));
    // The first entry goes to slot 4 and the chained one to slot 5. The call returns 0 on success
    // and −1 on refusal.
    const int loaded = M().LoadAnm(4, "data/text.anm", 0);
    if (c.made) {
      EXPECT_EQ(loaded, 0) << m_Env.Log();
      ASSERT_NE(M().m_apTextures[4], nullptr);
      EXPECT_EQ(M().m_apTextures[4]->Width(), static_cast<uint32_t>(c.width));
      EXPECT_EQ(M().m_apTextures[4]->Height(), static_cast<uint32_t>(c.height));
      EXPECT_NE(M().m_apTextures[5], nullptr);
    } else {
      EXPECT_EQ(loaded, -1);
      // The log holds exactly one refusal line, showing the second entry is never tried.
      EXPECT_EQ(m_Env.Log(), Cp932("テクスチャ @ が読み込めません。データが失われてるか壊れています\r\n"));
      EXPECT_EQ(M().m_apTextures[4], nullptr);
      EXPECT_EQ(M().m_apTextures[5], nullptr);
    }
    // The next case starts from a released slot 4.
    M().ReleaseAnm(4);
  }
}

}  // namespace
