// Full-screen pictures and back-buffer captures on the GL back end (Xvfb):
// pictures appear byte-exact in the back buffer and its screenshot, are
// never scaled, are clipped, survive a device reset, and one capture
// request per frame is served after Present.
#include <cmath>

#include "app/main_window.h"
#include "graphics/colored_rect.h"
#include "platform/gfx/image_codec.h"
#include "platform/system/window.h"
#include "sprite_test_util.h"

namespace {

using namespace sprite_test;

// A colour that names its pixel: x and y in the low bytes, their high bits
// in red.
uint32_t PatternAt(uint32_t x, uint32_t y) {
  // Red packs x >> 8 into its low nibble and y >> 8 into its high nibble; green is y's low byte
  // and blue is x's low byte. For example, (600, 450) gives 0xFF12C258. Each pixel below 4096 ×
  // 4096 gets its own colour.
  return 0xFF000000u | (((x >> 8) | ((y >> 8) << 4)) << 16) | ((y & 0xFF) << 8) | (x & 0xFF);
}

// EXPECT rather than ASSERT, because this helper returns a value.
Bytes PatternPng(uint32_t w, uint32_t h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[y * w + x] = PatternAt(x, y);
  Bytes out;
  EXPECT_TRUE(platform::EncodePng(px.data(), w, h, false, &out));
  return out;
}

constexpr uint32_t kClear = 0xFF102030u;

// The fixture copies the device's present parameters into g_Supervisor so later Reset calls can be
// given them. It also serves an archive holding 640 × 480, 320 × 240 and 800 × 600 patterns plus a
// PNG cut short after a few bytes. TearDown releases every surface slot before shutting the
// environment down.
class GlSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testutil::InitVideoPatiently(), 0);
    m_pWindow = platform::Window::Create("surface test", 640, 480, false);
    ASSERT_NE(m_pWindow, nullptr);
    ASSERT_TRUE(m_Env.Init(m_pWindow->NativeHandle()));
    g_Supervisor.m_PresentParams = m_Env.m_pDevice->Params();
    ASSERT_TRUE(m_Env.OpenArchive({{"data/pat.png", PatternPng(640, 480)},
                                   {"data/small.png", PatternPng(320, 240)},
                                   {"data/big.png", PatternPng(800, 600)},
                                   {"data/broken.png", Bytes{0x89, 'P', 'N', 'G', 0, 1, 2}}}));
    Dev()->Clear(0, nullptr, platform::ClearTarget, kClear, 1.0f, 0);
  }
  void TearDown() override {
    for (int i = 0; i < SprtCtrlInf::kSurfaceSlots; ++i) M().ReleaseSurface(i);
    m_Env.Shutdown();
    platform::Window::Destroy(m_pWindow);
    platform::ShutdownVideo();
  }
  SprtCtrlInf& M() { return *m_Env.m_pMgr; }
  platform::Device* Dev() { return m_Env.m_pDevice; }
  // Back-buffer pixel as 0xFFRRGGBB.
  uint32_t Back(int x, int y) {
    // The bytes are taken as blue, green, red, 640 pixels a row, with alpha forced to 0xFF.
    const uint8_t* p = m_pBack + (static_cast<size_t>(y) * 640 + x) * 4;
    return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
  }
  void ReadBack() { m_pBack = Dev()->ReadBackBuffer(); }
  // Counts back-buffer pixels that differ from want(x, y).
  template <typename F>
  int Mismatches(F want) {
    // Reads afresh so each check sees the latest back buffer, then compares all 640 × 480 pixels.
    ReadBack();
    int bad = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) bad += Back(x, y) != want(x, y);
    return bad;
  }
  // A one-level managed texture is stored in m_apTextures[slot], where RequestCapture and
  // CopyTextureRect look textures up by slot.
  platform::Texture* MakeTexture(int slot, uint32_t w, uint32_t h) {
    platform::Texture* t = nullptr;
    EXPECT_EQ(Dev()->CreateTexture(w, h, 1, 0, platform::TextureFormat::A8R8G8B8, platform::Pool::Managed, &t),
              platform::GfxOk);
    M().m_apTextures[slot] = t;
    return t;
  }
  uint32_t Texel(platform::Texture* t, int x, int y) {
    uint32_t c;
    // Reads level 0 directly through its pitch, giving a value comparable with PatternAt.
    std::memcpy(&c, t->Level0()->Bits() + y * t->Level0()->Pitch() + x * 4, 4);
    return c;
  }

  platform::Window* m_pWindow = nullptr;
  SpriteEnv m_Env;
  const uint8_t* m_pBack = nullptr;
};

TEST_F(GlSurface, PictureIsByteExactInTheBackBufferAndTheScreenshot) {
  ASSERT_EQ(M().LoadSurface(0, "data/pat.png"), 0);
  EXPECT_EQ(M().m_aSurfaceInfo[0].width, 640u);
  EXPECT_EQ(M().m_aSurfaceInfo[0].height, 480u);
  // The arguments are slot, source x, y, then destination x, y.
  M().CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  ASSERT_EQ(Dev()->Present(), platform::GfxOk);
  // Checked after Present: the back buffer still holds the picture.
  EXPECT_EQ(Mismatches([](int x, int y) { return PatternAt(x, y); }), 0);
  // The screenshot's rows, bottom row first, blue, green, red.
  std::vector<uint8_t> bmp(SNAPSHOT_FILE_SIZE);
  // Snapshot rows are 640 × 3 = 1920 bytes, and back-buffer row y lands at file row 479 − y.
  BuildSnapshotBmp(m_pBack, 640 * 4, bmp.data());
  int bad = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = bmp.data() + SNAPSHOT_HEADER_SIZE + (static_cast<size_t>(479 - y) * 640 + x) * 3;
      uint32_t c = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
      bad += c != PatternAt(x, y);
    }
  EXPECT_EQ(bad, 0);
}

TEST_F(GlSurface, SourceOffsetCopiesTheLowerHalfToTheTop) {
  ASSERT_EQ(M().LoadSurface(0, "data/pat.png"), 0);
  // Picture rows 240..479 fill back rows 0..239, and the rest stays kClear.
  M().CopySurfaceToBackBuffer(0, 0, 240, 0, 0);
  EXPECT_EQ(Mismatches([](int x, int y) { return y < 240 ? PatternAt(x, y + 240) : kClear; }), 0);
}

TEST_F(GlSurface, SmallPictureIsNotScaled) {
  ASSERT_EQ(M().LoadSurface(3, "data/small.png"), 0);
  // Drawn at 100, 50, the picture covers x 100..419 and y 50..289.
  M().CopySurfaceToBackBuffer(3, 0, 0, 100, 50);
  EXPECT_EQ(Mismatches([](int x, int y) {
              return (x >= 100 && x < 420 && y >= 50 && y < 290) ? PatternAt(x - 100, y - 50) : kClear;
            }),
            0);
}

TEST_F(GlSurface, OversizePictureIsCroppedNotScaled) {
  ASSERT_EQ(M().LoadSurface(1, "data/big.png"), 0);
  EXPECT_EQ(M().m_aSurfaceInfo[1].width, 800u);
  M().CopySurfaceToBackBuffer(1, 0, 0, 0, 0);
  EXPECT_EQ(Mismatches([](int x, int y) { return PatternAt(x, y); }), 0);
  // Its right part is there too, 1:1.
  Dev()->Clear(0, nullptr, platform::ClearTarget, kClear, 1.0f, 0);
  // From source 600, 500 the expected result is only a 40 × 100 block at the top-left, showing
  // picture pixels 600..639 by 500..599.
  M().CopySurfaceToBackBuffer(1, 600, 500, 0, 0);
  EXPECT_EQ(Mismatches([](int x, int y) { return (x < 40 && y < 100) ? PatternAt(x + 600, y + 500) : kClear; }), 0);
}

TEST_F(GlSurface, CopiesAreClippedToBothSurfaces) {
  ASSERT_EQ(M().LoadSurface(0, "data/pat.png"), 0);
  struct Case { int sx, sy, dx, dy; } cases[] = {
      {0, 0, 600, 400}, {0, 0, -100, -20}, {-50, -10, 0, 0}, {0, 0, 700, 0}, {0, 0, 0, 480}, {640, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy);
    Dev()->Clear(0, nullptr, platform::ClearTarget, kClear, 1.0f, 0);
    M().CopySurfaceToBackBuffer(0, c.sx, c.sy, c.dx, c.dy);
    EXPECT_EQ(Mismatches([&](int x, int y) {
                // Back-buffer pixel (x, y) shows picture pixel (x - dx + sx, y - dy + sy)
                // when that lies inside the picture and at or after the source corner.
                int px = x - c.dx + c.sx, py = y - c.dy + c.sy;
                // With {-50, -10, 0, 0}, px = x − 50, so picture (0, 0) shows at back (50, 10).
                // With {0, 0, -100, -20}, back (0, 0) shows picture (100, 20).
                bool inside = px >= 0 && py >= 0 && px < 640 && py < 480 && px >= c.sx && py >= c.sy;
                return inside ? PatternAt(px, py) : kClear;
              }),
              0);
  }
  // Slots outside 0-31 are refused.
  EXPECT_EQ(M().LoadSurface(32, "data/pat.png"), -1);
  EXPECT_EQ(M().LoadSurface(-1, "data/pat.png"), -1);
  // No check follows these calls: returning is what passes.
  M().CopySurfaceToBackBuffer(32, 0, 0, 0, 0);
  M().CopySurfaceToBackBuffer(-1, 0, 0, 0, 0);
  M().ReleaseSurface(99);
}

TEST_F(GlSurface, MissingOrDamagedPictureFailsAndLeavesNothing) {
  m_Env.ClearLog();
  EXPECT_EQ(M().LoadSurface(2, "data/none.png"), -1);
  EXPECT_NE(m_Env.Log().find(Cp932("data/none.pngが読み込めないです。\r\n")), std::string::npos) << m_Env.Log();
  // A missing file gives −1, a log line naming the file, and no copy in slot 2.
  EXPECT_EQ(M().m_apSurfaceCopies[2], nullptr);
  // The count must not change across the damaged load, so a failed load keeps no render target.
  const uint32_t targets = Dev()->LiveRenderTargetCount();
  EXPECT_EQ(M().LoadSurface(2, "data/broken.png"), -1);
  EXPECT_EQ(M().m_apSurfaces[2], nullptr);
  EXPECT_EQ(M().m_apSurfaceCopies[2], nullptr);
  EXPECT_EQ(Dev()->LiveRenderTargetCount(), targets);
  M().CopySurfaceToBackBuffer(2, 0, 0, 0, 0);
  // Copying from the empty slot leaves kClear everywhere.
  EXPECT_EQ(Mismatches([](int, int) { return kClear; }), 0);
}

TEST_F(GlSurface, LoadingIntoAnOccupiedSlotReleasesTheOldPicture) {
  ASSERT_EQ(M().LoadSurface(5, "data/pat.png"), 0);
  const uint32_t targets = Dev()->LiveRenderTargetCount();
  ASSERT_EQ(M().LoadSurface(5, "data/small.png"), 0);
  // Reloading keeps the live count, and the slot now holds the 320-wide picture.
  EXPECT_EQ(Dev()->LiveRenderTargetCount(), targets);
  EXPECT_EQ(M().m_apSurfaces[5]->Width(), 320u);
}

TEST_F(GlSurface, PictureAfterAResetIsUnchanged) {
  ASSERT_EQ(M().LoadSurface(0, "data/pat.png"), 0);
  // Slot 0 is emptied and every render target dropped before Reset. The copy below brings the
  // surface back with identical pixels.
  M().ReleaseRenderTargets();
  EXPECT_EQ(M().m_apSurfaces[0], nullptr);
  EXPECT_EQ(Dev()->LiveRenderTargetCount(), 0u);
  ASSERT_EQ(Dev()->Reset(&g_Supervisor.m_PresentParams), platform::GfxOk);
  M().CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  EXPECT_NE(M().m_apSurfaces[0], nullptr);
  EXPECT_EQ(Mismatches([](int x, int y) { return PatternAt(x, y); }), 0);
}

TEST_F(GlSurface, QueuedSpritesEndUnderThePicture) {
  ASSERT_EQ(M().LoadSurface(0, "data/pat.png"), 0);
  Dev()->SetTexture(0, nullptr);
  // No texture, diffuse as the second argument and alpha test off make the queued quad plain
  // opaque white, so any of it on top would be a mismatch.
  Dev()->SetRenderState(platform::RenderState::AlphaTestEnable, 0);
  Dev()->SetTextureStageState(0, platform::TextureStageState::ColorArg2, platform::TaDiffuse);
  Dev()->SetTextureStageState(0, platform::TextureStageState::AlphaArg2, platform::TaDiffuse);
  BatchVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                         {639.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                         {-0.5f, 479.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                         {639.5f, 479.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
  M().ResetBatch();
  M().AddQuad(quad);
  // The copy comes after the quad is queued but before the flush, and the picture must still cover
  // every pixel.
  M().CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  M().FlushBatch();  // the end of the frame: nothing is left to draw over it
  EXPECT_EQ(Mismatches([](int x, int y) { return PatternAt(x, y); }), 0);
}

TEST_F(GlSurface, CaptureRequestIsServedOnceAfterPresent) {
  platform::Texture* t = MakeTexture(4, 512, 512);
  ASSERT_NE(t, nullptr);
  // −1 means no capture is pending.
  ASSERT_EQ(M().m_nCaptureSlot, -1);
  // The arguments are slot, source x, y, w, h, then destination x, y, w, h. A second request while
  // one is pending returns −1 and is dropped.
  EXPECT_EQ(M().RequestCapture(4, 32, 16, 384, 448, 0, 0, 384, 448), 0);
  EXPECT_EQ(M().RequestCapture(4, 0, 0, 640, 480, 0, 0, 512, 512), -1);
  ASSERT_EQ(M().LoadSurface(0, "data/pat.png"), 0);
  M().CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  ASSERT_EQ(Dev()->Present(), platform::GfxOk);
  // Runs after Present and clears the pending slot.
  M().RunPendingCapture();
  EXPECT_EQ(M().m_nCaptureSlot, -1);
  int bad = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 384; ++x) bad += Texel(t, x, y) != PatternAt(x + 32, y + 16);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(Texel(t, 400, 0), 0u);  // the second request was dropped
  // Nothing pending: nothing changes.
  Dev()->Clear(0, nullptr, platform::ClearTarget, kClear, 1.0f, 0);
  // With nothing pending, the cleared back buffer does not reach the texture.
  M().RunPendingCapture();
  EXPECT_EQ(Texel(t, 0, 0), PatternAt(32, 16));
}

TEST_F(GlSurface, CaptureScalesClipsAndWorksAfterAReset) {
  platform::Texture* t = MakeTexture(4, 256, 256);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(M().LoadSurface(0, "data/pat.png"), 0);
  M().ReleaseRenderTargets();
  // The capture below reads the back buffer rebuilt by Reset.
  ASSERT_EQ(Dev()->Reset(&g_Supervisor.m_PresentParams), platform::GfxOk);
  Dev()->Clear(0, nullptr, platform::ClearTarget, kClear, 1.0f, 0);
  M().CopySurfaceToBackBuffer(0, 0, 0, 0, 0);
  ASSERT_EQ(Dev()->Present(), platform::GfxOk);
  // 512 x 512 of the back buffer into 256 x 256: halved.
  ASSERT_EQ(M().RequestCapture(4, 0, 0, 512, 480, 0, 0, 256, 240), 0);
  M().RunPendingCapture();
  uint32_t c = Texel(t, 10, 20);
  EXPECT_NEAR(static_cast<int>(c & 0xFF), 21, 1);         // x 20..21
  EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 41, 1);  // y 40..41
  // A rectangle that leaves both surfaces draws only what lies inside.
  const uint32_t beyond = Texel(t, 240, 200);
  // The source overruns the back buffer by 60 each way. Texel (200 + i, 200 + j) takes back (600 +
  // i, 440 + j) only while that lies inside 640 × 480: (239, 239) ← (639, 479), and column 240
  // would need x 640.
  ASSERT_EQ(M().RequestCapture(4, 600, 440, 100, 100, 200, 200, 100, 100), 0);
  M().RunPendingCapture();
  EXPECT_EQ(Texel(t, 210, 210), PatternAt(610, 450));
  EXPECT_EQ(Texel(t, 239, 239), PatternAt(639, 479));
  EXPECT_EQ(Texel(t, 240, 200), beyond);  // past the back buffer's edge: untouched
  // An empty slot is ignored.
  ASSERT_EQ(M().RequestCapture(9, 0, 0, 10, 10, 0, 0, 10, 10), 0);
  M().RunPendingCapture();
  EXPECT_EQ(M().m_nCaptureSlot, -1);
}

TEST_F(GlSurface, TextureRectCopy) {
  platform::Texture* src = MakeTexture(22, 64, 64);
  platform::Texture* dst = MakeTexture(21, 64, 64);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  platform::LockedRect lr;
  // The source is filled with the pattern through the level 0 pitch.
  ASSERT_EQ(src->LockRect(0, &lr, nullptr, 0), platform::GfxOk);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t c = PatternAt(x, y);
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &c, 4);
    }
  src->UnlockRect(0);
  // Rects are left, top, right, bottom with right and bottom excluded. Source 8..23 lands on 0..15
  // × 32..47, so dst (15, 47) takes src (23, 23) and (16, 32) stays 0.
  platform::Rect s = {8, 8, 24, 24}, d = {0, 32, 16, 48};
  // The arguments are destination slot, source slot, destination rect, source rect.
  M().CopyTextureRect(21, 22, &d, &s);
  EXPECT_EQ(Texel(dst, 0, 32), PatternAt(8, 8));
  EXPECT_EQ(Texel(dst, 15, 47), PatternAt(23, 23));
  EXPECT_EQ(Texel(dst, 16, 32), 0u);
  M().CopyTextureRect(21, 30, &d, &s);  // no source texture: nothing
}

}  // namespace
