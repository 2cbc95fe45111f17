// The device's objects and bookkeeping on the headless back end: counters,
// copies and clears on the CPU back buffer, argument checks, lifetimes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/device.h"

using namespace platform;

namespace {

// Each test gets a fresh headless system and device; SetUp passes only the back buffer format and
// windowed mode, so the device itself must choose the size. TearDown skips the device when a test
// has already released it and set the pointer to null, as TexturesOutliveTheDevice does, and
// releases the system in every case.
class HeadlessDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pSystem = GraphicsSystem::Create(GfxBackend::Headless);
    PresentParams pp = {};
    pp.backBufferFormat = TextureFormat::X8R8G8B8;
    pp.windowed = 1;
    ASSERT_EQ(m_pSystem->CreateDevice(DeviceType::Hal, nullptr, CreateHardwareVertexProcessing, &pp, &m_pDevice),
              GfxOk);
    // The zero width in pp comes back as 640, so CreateDevice writes the chosen size into the
    // caller's parameters.
    EXPECT_EQ(pp.backBufferWidth, 640u);  // filled in
  }
  void TearDown() override {
    if (m_pDevice) m_pDevice->Release();
    m_pSystem->Release();
  }
  // Reads a 32-bit pixel from the CPU copy of the back buffer, taking the row stride as 640 pixels
  // of 4 bytes. For example, (32, 16) is byte 16 * 2560 + 128 = 41088.
  uint32_t BackPixel(int x, int y) {
    const uint8_t* p = m_pDevice->ReadBackBuffer();
    uint32_t c;
    std::memcpy(&c, p + y * 640 * 4 + x * 4, 4);
    return c;
  }
  GraphicsSystem* m_pSystem = nullptr;
  Device* m_pDevice = nullptr;
};

// Its size is the stride used with kFvfScreenTextured; a stride of 20 is rejected for that format
// in DrawArgumentsAreChecked.
struct V {
  float x, y, z, rhw;
  Color c;
  float u, v;
};

TEST_F(HeadlessDevice, CountersSeparateCallsFromChanges) {
  Texture* t = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &t), GfxOk);
  // Zeroes the counters after CreateTexture, so only the calls below are counted.
  m_pDevice->ResetCounters();
  m_pDevice->SetTexture(0, t);
  m_pDevice->SetTexture(0, t);
  m_pDevice->SetRenderState(RenderState::DestBlend, BlendOne);
  m_pDevice->SetRenderState(RenderState::DestBlend, BlendOne);
  m_pDevice->SetTextureStageState(0, TextureStageState::ColorArg2, TaTFactor);
  m_pDevice->SetVertexFormat(kFvfScreenTextured);
  V q[6] = {};
  ASSERT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, q, sizeof(V)), GfxOk);
  const DeviceCounters& c = m_pDevice->Counters();
  // Every SetTexture call is counted, but only a change of the bound texture counts as a bind; the
  // same holds for render states. Six vertices make two triangles in a list.
  EXPECT_EQ(c.setTextureCalls, 2u);
  EXPECT_EQ(c.textureBinds, 1u);
  EXPECT_EQ(c.renderStateCalls, 2u);
  EXPECT_EQ(c.renderStateChanges, 1u);
  EXPECT_EQ(c.stageStateChanges, 1u);
  EXPECT_EQ(c.drawCalls, 1u);
  EXPECT_EQ(c.primitives, 2u);
  EXPECT_EQ(c.vertices, 6u);
  EXPECT_EQ(c.textureUploads, 1u);  // the new texture is sent at its first draw
  ASSERT_EQ(m_pDevice->Present(), GfxOk);
  // Present copies the frame's counters into LastFrame and starts Counters from zero.
  EXPECT_EQ(m_pDevice->LastFrame().drawCalls, 1u);
  EXPECT_EQ(m_pDevice->Counters().drawCalls, 0u);
  EXPECT_EQ(m_pDevice->LiveTextureCount(), 1u);
  // The device holds a reference while the texture is bound.
  t->Release();
  // Still one live texture: the binding holds the last reference.
  EXPECT_EQ(m_pDevice->LiveTextureCount(), 1u);
  m_pDevice->SetTexture(0, nullptr);
  // Unbinding drops that reference and the texture is freed; the peak still remembers one.
  EXPECT_EQ(m_pDevice->LiveTextureCount(), 0u);
  EXPECT_EQ(m_pDevice->PeakLiveTextureCount(), 1u);
}

TEST_F(HeadlessDevice, DrawArgumentsAreChecked) {
  V q[4] = {};
  m_pDevice->SetVertexFormat(kFvfScreenTextured);
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, 20), GfxInvalidCall);  // stride
  // Zero primitives is rejected as well.
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 0, q, sizeof(V)), GfxInvalidCall);
  EXPECT_EQ(m_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), GfxInvalidCall);  // no stream
  VertexBuffer* vb = nullptr;
  // 80 bytes at a stride of 20 hold four vertices, exactly one two-triangle strip.
  ASSERT_EQ(m_pDevice->CreateVertexBuffer(80, 0, kFvfWorldTextured, Pool::Managed, &vb), GfxOk);
  m_pDevice->SetStreamSource(0, vb, 20);
  m_pDevice->SetVertexFormat(kFvfWorldTextured);
  EXPECT_EQ(m_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), GfxOk);
  // Starting at vertex 1, the strip needs vertices 1 to 4, which is five vertices in a buffer of
  // four.
  EXPECT_EQ(m_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 1, 2), GfxInvalidCall);  // past the end
  uint8_t* p = nullptr;
  // Offset 60 plus 40 bytes reaches 100, past the 80-byte buffer; the next lock ends exactly at
  // 80.
  EXPECT_EQ(vb->Lock(60, 40, &p, 0), GfxInvalidCall);
  EXPECT_EQ(vb->Lock(60, 20, &p, 0), GfxOk);
  vb->Unlock();
  vb->Release();  // the stream keeps it alive
  // The stream still holds the released buffer, so drawing from it succeeds.
  EXPECT_EQ(m_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), GfxOk);
  // x 600 plus width 100 reaches 700, past the 640-pixel back buffer.
  Viewport bad{600, 0, 100, 10, 0.0f, 1.0f};
  EXPECT_EQ(m_pDevice->SetViewport(&bad), GfxInvalidCall);
}

// A list of both sprite blends counts as the GL device draws it: one call
// where blending is on with the source alpha and the blends mix in one
// pass, else one call per run of triangles blended alike.
TEST_F(HeadlessDevice, MixedBlendListsCountAsTheyAreDrawn) {
  // Five triangles of three vertices. The flags 0, 1, 1, 0, 1 form the runs {0}, {1, 2}, {3}, {4},
  // hence 4 calls whenever the one-pass path is not taken.
  V q[5 * 3] = {};
  const uint8_t additive[5] = {0, 1, 1, 0, 1};
  m_pDevice->SetVertexFormat(kFvfScreenTextured);
  m_pDevice->SetRenderState(RenderState::AlphaBlendEnable, 1);
  m_pDevice->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
  m_pDevice->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
  struct Case {
    const char* name;
    bool onePass;
    uint32_t srcBlend, blendEnable;
    uint32_t calls;
  };
  const Case cases[] = {
      {"mixed in one pass", true, BlendSrcAlpha, 1, 1},
      {"no blend program", false, BlendSrcAlpha, 1, 4},
      {"another source factor", true, BlendOne, 1, 4},
      {"blending off", true, BlendSrcAlpha, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The headless system's setting decides what the device reports, so one device can play both
    // kinds of GL device.
    m_pSystem->Headless().blendsMixInOnePass = c.onePass;
    EXPECT_EQ(m_pDevice->BlendsMixInOnePass(), c.onePass);
    m_pDevice->SetRenderState(RenderState::SrcBlend, c.srcBlend);
    m_pDevice->SetRenderState(RenderState::AlphaBlendEnable, c.blendEnable);
    m_pDevice->ResetCounters();
    ASSERT_EQ(m_pDevice->DrawTriangleListMixedBlend(5, q, sizeof(V), additive), GfxOk);
    EXPECT_EQ(m_pDevice->Counters().drawCalls, c.calls);
    EXPECT_EQ(m_pDevice->Counters().primitives, 5u);
    // Whatever the path, the draw leaves the destination blend as it found it.
    EXPECT_EQ(m_pDevice->RenderStateValue(RenderState::DestBlend), static_cast<uint32_t>(BlendInvSrcAlpha));
  }
  // Zero triangles, a null flag array and a stride that does not match the format are each
  // refused.
  EXPECT_EQ(m_pDevice->DrawTriangleListMixedBlend(0, q, sizeof(V), additive), GfxInvalidCall);
  EXPECT_EQ(m_pDevice->DrawTriangleListMixedBlend(5, q, sizeof(V), nullptr), GfxInvalidCall);
  EXPECT_EQ(m_pDevice->DrawTriangleListMixedBlend(5, q, 20, additive), GfxInvalidCall);
}

TEST_F(HeadlessDevice, ClearStaysInsideTheViewport) {
  // A black full-screen clear is done first, so pixels the later clear misses can be told apart.
  m_pDevice->Clear(0, nullptr, ClearTarget, 0xff000000u, 1.0f, 0);
  Viewport vp{32, 16, 384, 448, 0.0f, 1.0f};
  m_pDevice->SetViewport(&vp);
  Rect r{0, 0, 100, 100};
  // The rect 0..100 is clipped to the viewport's 32..416 by 16..464, so only x 32..99 and y 16..99
  // change. The four checks sit on each side of the left and right edges.
  m_pDevice->Clear(1, &r, ClearTarget, 0xff112233u, 1.0f, 0);
  EXPECT_EQ(BackPixel(31, 50), 0xff000000u);
  EXPECT_EQ(BackPixel(32, 16), 0xff112233u);
  EXPECT_EQ(BackPixel(99, 99), 0xff112233u);
  EXPECT_EQ(BackPixel(100, 50), 0xff000000u);
}

TEST_F(HeadlessDevice, CopyRectsClipsToBothSurfaces) {
  Surface* src = nullptr;
  ASSERT_EQ(m_pDevice->CreateImageSurface(640, 480, TextureFormat::X8R8G8B8, &src), GfxOk);
  for (uint32_t y = 0; y < 480; ++y) {
    // Each pixel stores y << 10 | x; x below 1024 fits in ten bits, so every copied pixel names
    // its source position.
    for (uint32_t x = 0; x < 640; ++x) WritePixel(src->Bits() + y * src->Pitch() + x * 4, src->Format(), 0xff000000u | (y << 10) | x);
  }
  Surface* bb = nullptr;
  m_pDevice->GetBackBuffer(&bb);
  // The lower half of a full-screen picture to the top of the screen.
  Rect lower{0, 240, 640, 480};
  Point top{0, 0};
  ASSERT_EQ(m_pDevice->CopyRects(src, &lower, 1, bb, &top), GfxOk);
  // Back pixel (5, 0) came from source (5, 240); (639, 239) came from source (639, 479).
  EXPECT_EQ(BackPixel(5, 0), 0xff000000u | (240u << 10) | 5u);
  EXPECT_EQ(BackPixel(639, 239), 0xff000000u | (479u << 10) | 639u);
  // Past the bottom right: only what fits is copied.
  Point late{600, 470};
  Rect block{0, 0, 100, 100};
  // At (600, 470) only a 40 x 10 part of the 100 x 100 block fits, so back (639, 479) holds source
  // (39, 9).
  ASSERT_EQ(m_pDevice->CopyRects(src, &block, 1, bb, &late), GfxOk);
  EXPECT_EQ(BackPixel(639, 479), 0xff000000u | (9u << 10) | 39u);
  // Formats must match.
  Surface* other = nullptr;
  ASSERT_EQ(m_pDevice->CreateImageSurface(8, 8, TextureFormat::R5G6B5, &other), GfxOk);
  // A null rect list with a count of 0 copies the whole surface, but the 16-bit source does not
  // match the back buffer's format.
  EXPECT_EQ(m_pDevice->CopyRects(other, nullptr, 0, bb, nullptr), GfxInvalidCall);
  other->Release();
  bb->Release();
  src->Release();
}

TEST_F(HeadlessDevice, TexturesOutliveTheDevice) {
  Texture* t = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(2, 2, 1, 0, TextureFormat::A8R8G8B8, Pool::Managed, &t), GfxOk);
  // The pointer is set to null so TearDown does not release the device a second time.
  m_pDevice->Release();
  m_pDevice = nullptr;
  LockedRect lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), GfxOk);
  t->UnlockRect(0);
  // The texture's own reference is the last one, so Release returns 0.
  EXPECT_EQ(t->Release(), 0u);
}

TEST_F(HeadlessDevice, PresentFailuresAndLossAreSimulated) {
  // The next one Present reports device loss; the one after succeeds again.
  m_pDevice->SimulatePresentFailures(1);
  EXPECT_EQ(m_pDevice->Present(), GfxDeviceLost);
  EXPECT_EQ(m_pDevice->Present(), GfxOk);
  m_pDevice->SimulateLoss(true);
  // While lost, both drawing and creating objects report the loss until Reset is called.
  EXPECT_EQ(m_pDevice->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0), GfxDeviceLost);
  Surface* rt = nullptr;
  EXPECT_EQ(m_pDevice->CreateRenderTarget(8, 8, TextureFormat::X8R8G8B8, MultiSample::None, true, &rt),
            GfxDeviceLost);
  PresentParams pp = m_pDevice->Params();
  // A Reset with the device's own parameters ends the loss.
  EXPECT_EQ(m_pDevice->Reset(&pp), GfxOk);
  EXPECT_EQ(m_pDevice->Present(), GfxOk);
  // A Reset cannot change the back buffer.
  pp.backBufferFormat = TextureFormat::R5G6B5;
  EXPECT_EQ(m_pDevice->Reset(&pp), GfxInvalidCall);
}

}  // namespace
