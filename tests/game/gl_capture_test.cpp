// The captured play field on the real GL back end (Xvfb), with the build's
// "data/capture.anm": a known picture in the back buffer is captured as the
// menus and the HUD capture it (the play field into texture slot 4 at the
// picture sprite's rectangle, served after Present), and drawn back through
// the same sprites: the menus' picture at (32, 16) and the wipe's 168 tiles
// give the picture's pixels in the places they were taken from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/device.h"
#include "game/hud.h"
#include "game/text_overlay.h"
#include "platform/system/window.h"
#include "tests/graphics/sprite_test_util.h"
#include "tests/test_util.h"

namespace {

using sprite_test::SpriteEnv;

constexpr int kFieldX = 32, kFieldY = 16, kFieldW = 384, kFieldH = 448;
constexpr uint32_t kBackground = 0xFF000000u;

// A colour that names its pixel (x in red, y in green, their high bits in
// blue), so that a picture shifted or scaled anywhere shows.
uint32_t PatternAt(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 |
         static_cast<uint32_t>((x >> 8) * 64 + (y >> 8) * 16 + 8);
}

bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

class GlCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testutil::InitVideoPatiently(), 0);
    m_pWindow = platform::Window::Create("capture test", 640, 480, false);
    ASSERT_NE(m_pWindow, nullptr);
    ASSERT_TRUE(m_Env.Init(m_pWindow->NativeHandle()));
    const std::string archive = std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME;
    uint8_t* version = nullptr;
    int32_t size = 0;
    ASSERT_EQ(OpenDataArchiveAt(archive.c_str(), &version, &size), 0) << archive;
    std::free(version);
    ASSERT_EQ(M().LoadAnm(kCaptureAnmSlot, "data/capture.anm", kCaptureAnmBase), 0) << m_Env.Log();
    InitRenderStates();
    BuildScreenCamera(&g_Supervisor.m_matView, &g_Supervisor.m_matProjection);
    Dev()->SetTransform(platform::TransformState::View, &g_Supervisor.m_matView);
    Dev()->SetTransform(platform::TransformState::Projection, &g_Supervisor.m_matProjection);
    Dev()->SetRenderState(platform::RenderState::ZEnable, 0);
    M().CreateQuadVertexBuffer();
    const platform::Viewport whole = {0, 0, 640, 480, 0.0f, 1.0f};
    g_Supervisor.m_Viewport = whole;
    Dev()->SetViewport(&whole);
  }
  void TearDown() override {
    m_Env.Shutdown();
    platform::Window::Destroy(m_pWindow);
    platform::ShutdownVideo();
  }
  SprtCtrlInf& M() { return *m_Env.m_pMgr; }
  platform::Device* Dev() { return m_Env.m_pDevice; }

  // The pattern over the whole back buffer, presented.
  void PresentPattern() {
    platform::Surface* back = nullptr;
    ASSERT_EQ(Dev()->GetBackBuffer(&back), platform::GfxOk);
    platform::LockedRect lr;
    ASSERT_EQ(back->LockRect(&lr, nullptr, 0), platform::GfxOk);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const uint32_t c = PatternAt(x, y);
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.pitch + x * 4, &c, 4);
      }
    back->UnlockRect();
    back->Release();
    ASSERT_EQ(Dev()->Present(), platform::GfxOk);
  }
  // The play field of the back buffer into slot 4 at the sprite's rectangle,
  // as the menus and the HUD ask for it, served as after a Present.
  void Capture(const SprtInf& target) {
    const AnmSprite* r = target.m_pSprite;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(M().RequestCapture(kCaptureAnmSlot, kFieldX, kFieldY, kFieldW, kFieldH, static_cast<int>(r->m_fLeft),
                                 static_cast<int>(r->m_fTop), static_cast<int>(r->m_fRight - r->m_fLeft),
                                 static_cast<int>(r->m_fBottom - r->m_fTop)),
              0);
    M().RunPendingCapture();
  }
  template <typename F>
  void Frame(F draw) {
    Dev()->Clear(0, nullptr, platform::ClearTarget, kBackground, 1.0f, 0);
    M().ResetBatch();
    Dev()->BeginScene();
    draw();
    M().FlushBatch();
    Dev()->EndScene();
    m_pBack = Dev()->ReadBackBuffer();
  }
  uint32_t Back(int x, int y) const {
    const uint8_t* p = m_pBack + (static_cast<size_t>(y) * 640 + x) * 4;
    return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
  // Pixels of the frame that are not the pattern inside the play field or
  // the background outside it; the first one in where.
  int Mismatches(std::string* where) {
    int bad = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool field = x >= kFieldX && x < kFieldX + kFieldW && y >= kFieldY && y < kFieldY + kFieldH;
        const uint32_t want = field ? PatternAt(x, y) : kBackground;
        if (Near(Back(x, y), want, 2)) continue;
        if (bad++ == 0)
          *where = "first at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(Back(x, y)) +
                   " for " + std::to_string(want);
      }
    return bad;
  }

  platform::Window* m_pWindow = nullptr;
  SpriteEnv m_Env;
  const uint8_t* m_pBack = nullptr;
};

TEST_F(GlCapture, MenuPictureCoversThePlayFieldItWasTakenFrom) {
  // The pause and continue menus: script 1828, the sprite at (32, 16).
  SprtInf picture;
  M().StartScript(&picture, CAPTURE_SCRIPT);
  picture.m_vPos = platform::Vector3{32.0f, 16.0f, 0.0f};
  PresentPattern();
  Capture(picture);
  M().RunScript(&picture);
  Frame([&] {
    picture.m_dwFlags |= SprtFlags::NoZWrite;
    ASSERT_EQ(M().Draw(&picture), 0);
  });
  std::string where;
  EXPECT_EQ(Mismatches(&where), 0) << where;
}

TEST_F(GlCapture, WipeTilesCoverThePlayFieldTheyWereTakenFrom) {
  // The HUD between stages: sprite 12 (script 1829) gives the rectangle,
  // the tiles (scripts 1830 and 1831) show 32 × 32 pieces of the picture
  // at their texture offsets, drawn shifted by the play field's corner.
  SprtInf banner;
  M().StartScript(&banner, kCaptureAnmBase + 1);
  banner.SetInterrupt(1);
  PresentPattern();
  Capture(banner);
  std::vector<SprtInf> tiles(HUD_WIPE_TILES);
  for (int i = 0; i < HUD_WIPE_ROWS; ++i)
    for (int j = 0; j < HUD_WIPE_COLUMNS; ++j) {
      SprtInf* tile = &tiles[i * HUD_WIPE_COLUMNS + j];
      M().StartScript(tile, kCaptureAnmBase + 2 + (i + j) % 2);
      // The HUD's wait (row + 2 × column) one frame longer: the drawn frame
      // has every tile whole (the first would start shrinking on it).
      tile->m_anVarB[0] = i + 2 * j + 1;
      tile->m_vPos = platform::Vector3{32.0f * j + 15.5f, 32.0f * i + 15.5f, 0.0f};
      tile->m_fScrollU = 32.0f * j / 512.0f;
      tile->m_fScrollV = 32.0f * i / 512.0f;
      M().RunScript(tile);  // their first frame: whole, not yet turning
    }
  Frame([&] {
    for (SprtInf& tile : tiles) {
      const platform::Vector3 kept = tile.m_vPos;
      tile.m_vPos.x += kFieldX;
      tile.m_vPos.y += kFieldY;
      M().Draw(&tile);
      tile.m_vPos = kept;
      M().m_pWorldQuadSprite = nullptr;
    }
  });
  std::string where;
  EXPECT_EQ(Mismatches(&where), 0) << where;
}

}  // namespace
