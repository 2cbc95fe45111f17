// The digests the golden trace and the frame benchmark fold
// (tests/harness/draw_digest.h): values by their bits with every NaN as
// one, and the draw watch that tells apart every vertex, blend, state and
// texture of a draw call, and their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "platform/gfx/device.h"
#include "tests/harness/draw_digest.h"
#include "tests/headless_device.h"

namespace {

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint64_t DigestOf(float v) {
  harness::Digest d;
  d.Float("v", v);
  return d.Value();
}

TEST(TraceDigest, EveryNanFoldsAsOneAndOtherValuesByTheirBits) {
  const struct {
    float a, b;
    bool same;
  } cases[] = {
      {FromBits(0x7fc00000u), FromBits(0x7fc00001u), true},  // payloads
      {FromBits(0x7fc00000u), FromBits(0xffc00000u), true},  // sign
      {FromBits(0x7f800001u), std::numeric_limits<float>::quiet_NaN(), true},  // signalling
      {0.0f, -0.0f, false},
      {1.0f, std::nextafter(1.0f, 2.0f), false},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestOf(c.a) == DigestOf(c.b), c.same) << c.a << " " << c.b;

  // The listing names each value; the names are not folded.
  std::string listing;
  harness::Digest named, plain;
  named.SetListing(&listing);
  named.Record("enemy", 3);
  named.Int("life", -40);
  named.Hex("flags", 0x81u);
  named.Float("x", FromBits(0x7fc01234u));
  plain.Record("other", 3);
  plain.Int("a", -40);
  plain.Int("b", 0x81);
  plain.Float("c", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(listing, "\n  enemy 3: life=-40 flags=00000081 x=nan");
  EXPECT_EQ(named.Value(), plain.Value());
  EXPECT_EQ(named.Take(), plain.Value());
  EXPECT_EQ(named.Value(), harness::Digest::kStart);
}

struct Vertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex) == 28, "the screen textured format");

class TraceDrawWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pSystem = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    ASSERT_NE(m_pSystem, nullptr);
  }
  void TearDown() override {
    if (m_pSystem != nullptr) m_pSystem->Release();
  }

  // Two textured quads as two calls on a fresh device, after
  // change(vertices, device, the other texture).
  uint64_t Frame(const std::function<void(Vertex*, platform::Device*, platform::Texture*)>& change) {
    platform::Device* device = testutil::CreateHeadlessDevice(m_pSystem);
    EXPECT_NE(device, nullptr);
    if (device == nullptr) return 0;
    platform::Texture* small = nullptr;
    platform::Texture* large = nullptr;
    for (auto* t : {&small, &large}) {
      const uint32_t size = t == &small ? 64 : 128;
      EXPECT_EQ(device->CreateTexture(size, size, 1, 0, platform::TextureFormat::A8R8G8B8, platform::Pool::Managed, t),
                platform::GfxOk);
    }
    Vertex v[12];
    for (int i = 0; i < 12; ++i) v[i] = Vertex{10.0f + i, 20.0f + 2 * i, 0.5f, 1.0f, 0xff808080u, 0.25f, 0.75f};
    device->SetVertexFormat(platform::kFvfScreenTextured);
    device->SetRenderState(platform::RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(platform::RenderState::SrcBlend, platform::BlendSrcAlpha);
    device->SetRenderState(platform::RenderState::DestBlend, platform::BlendInvSrcAlpha);
    device->SetTexture(0, small);
    change(v, device, large);
    uint64_t digest = 0;
    {
      harness::DrawWatch watch;
      device->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, 2, v, sizeof(Vertex));
      device->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, 2, v + 6, sizeof(Vertex));
      EXPECT_EQ(watch.Calls(), 2);
      digest = watch.Draws().Value();
    }
    device->SetTexture(0, nullptr);
    for (platform::Texture* t : {small, large})
      if (t != nullptr) t->Release();
    device->Release();
    return digest;
  }

  platform::GraphicsSystem* m_pSystem = nullptr;
};

TEST_F(TraceDrawWatch, EveryVertexBlendStateAndTextureAndTheirOrderCount) {
  using Change = std::function<void(Vertex*, platform::Device*, platform::Texture*)>;
  const uint64_t base = Frame([](Vertex*, platform::Device*, platform::Texture*) {});
  EXPECT_EQ(Frame([](Vertex*, platform::Device*, platform::Texture*) {}), base);
  const struct {
    const char* what;
    Change change;
    bool same;
  } cases[] = {
      {"a position of the last vertex", [](Vertex* v, platform::Device*, platform::Texture*) { v[11].x += 0.5f; }, false},
      {"a colour", [](Vertex* v, platform::Device*, platform::Texture*) { v[3].colour = 0xff808081u; }, false},
      {"a texture coordinate", [](Vertex* v, platform::Device*, platform::Texture*) { v[7].v = 0.5f; }, false},
      {"the two quads swapped",
       [](Vertex* v, platform::Device*, platform::Texture*) {
         for (int i = 0; i < 6; ++i) std::swap(v[i], v[i + 6]);
       },
       false},
      {"the additive blend",
       [](Vertex*, platform::Device* d, platform::Texture*) { d->SetRenderState(platform::RenderState::DestBlend, platform::BlendOne); },
       false},
      {"the fog on",
       [](Vertex*, platform::Device* d, platform::Texture*) { d->SetRenderState(platform::RenderState::FogEnable, 1); }, false},
      {"a texture of another size", [](Vertex*, platform::Device* d, platform::Texture* other) { d->SetTexture(0, other); }, false},
      {"a texture stage state",
       [](Vertex*, platform::Device* d, platform::Texture*) {
         d->SetTextureStageState(0, platform::TextureStageState::AddressU, platform::TexAddressClamp);
       },
       false},
      {"NaN positions of two payloads",
       [](Vertex* v, platform::Device*, platform::Texture*) {
         v[0].x = FromBits(0x7fc00001u);
         v[6].y = FromBits(0xffc0beefu);
       },
       true},
  };
  const uint64_t nan = Frame([](Vertex* v, platform::Device*, platform::Texture*) {
    v[0].x = std::numeric_limits<float>::quiet_NaN();
    v[6].y = std::numeric_limits<float>::quiet_NaN();
  });
  EXPECT_NE(nan, base);
  for (const auto& c : cases) {
    const uint64_t d = Frame(c.change);
    if (c.same)
      EXPECT_EQ(d, nan) << c.what;
    else
      EXPECT_NE(d, base) << c.what;
  }
  // Off the device once the watch is gone.
  EXPECT_EQ(platform::g_pfnDrawWatched, nullptr);
}

}  // namespace
