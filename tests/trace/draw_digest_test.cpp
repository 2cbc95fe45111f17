// The digests the golden trace and the frame benchmark fold
// (harness/trace/digest.h): values by their bits with every NaN as one; the
// draw watch (harness/trace/draw_watch.h) that tells apart every vertex,
// blend, state and texture of a draw call, every clear and picture copy and
// every printed text, and their order, and leaves out what differs from run
// to run or machine to machine (addresses, pixels); and the sound watch
// (harness/trace/sound_watch.h). Each watches through the services'
// observer tables while a harness::Watching is in scope.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/bgm_dispatch.h"
#include "audio/sound_player.h"
#include "core/supervisor.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image_codec.h"
#include "tests/graphics/sprite_test_util.h"
#include "harness/trace/draw_watch.h"
#include "harness/trace/sound_watch.h"
#include "harness/watching.h"
#include "tests/headless_device.h"

namespace {

// Reinterprets a 32-bit pattern as a float by copying its bytes. The cases can then name NaNs by
// exact payload and sign bits, which no float arithmetic would produce on request.
float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Folds a single float under a fixed name into a fresh Digest and returns its value. Two calls
// then differ only by how the float itself folds, since the name is the same in both.
uint64_t DigestOf(float v) {
  harness::Digest d;
  d.Float("v", v);
  return d.Value();
}

// Each case pairs two floats with whether their digests must match. The three NaN pairs, with
// another payload, another sign, or a signalling pattern against the library's quiet NaN, must
// fold alike. +0 and -0, 1 and the next float above it, and infinity against NaN must not. So
// values fold by their bits except that every NaN collapses to one.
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
  // Compares whether the two digests are equal with the expected flag, so the same line checks
  // both the alike and the differing cases; on failure the pair is printed.
  for (const auto& c : cases) EXPECT_EQ(DigestOf(c.a) == DigestOf(c.b), c.same) << c.a << " " << c.b;

  // The listing names each value; the names are not folded.
  std::string listing;
  // named and plain fold the same values in the same order under different names, and only named
  // writes a listing. The equality checks below therefore show that names and the listing reach
  // only the text, never the value.
  harness::Digest named, plain;
  named.SetListing(&listing);
  // A Record with the same number under another name ("other" in plain) must fold the same, so
  // only the 3 counts.
  named.Record("enemy", 3);
  named.Int("life", -40);
  // Hex here against Int with the same 0x81 in plain must fold equal, so the two calls fold the
  // number alike and differ only in how the listing shows it.
  named.Hex("flags", 0x81u);
  // A NaN with a payload here against the library's quiet NaN in plain; the listing shows it as
  // nan regardless of payload.
  named.Float("x", FromBits(0x7fc01234u));
  named.Bytes("s", "A\"\x82\xa0", 4);
  plain.Record("other", 3);
  plain.Int("a", -40);
  plain.Int("b", 0x81);
  plain.Float("c", std::numeric_limits<float>::quiet_NaN());
  plain.Bytes("t", "A\"\x82\xa0", 4);
  // Record starts a new line with its name and number and a colon; each later value appends "
  // name=value". Hex prints eight digits, so 0x81 becomes 00000081. Bytes quotes the string,
  // leaves 'A' as it is and writes the quote and the bytes above 0x7f as \x with two hex digits.
  EXPECT_EQ(listing, "\n  enemy 3: life=-40 flags=00000081 x=nan s=\"A\\x22\\x82\\xa0\"");
  EXPECT_EQ(named.Value(), plain.Value());
  // Take returns the value and resets the digest, as the next line shows by finding named back at
  // kStart.
  EXPECT_EQ(named.Take(), plain.Value());
  EXPECT_EQ(named.Value(), harness::Digest::kStart);
}

// The byte count must be folded along with the bytes. Otherwise "Score" and "Score" plus a
// trailing zero byte would differ only by one byte past the end.
TEST(TraceDigest, BytesTellApartTheirCountAndEachByte) {
  auto of = [](const std::string& s) {
    harness::Digest d;
    d.Bytes("s", s.data(), s.size());
    return d.Value();
  };
  // Each other string differs from "Score" in one way only: its last byte, one byte fewer, one
  // zero byte more (built with an explicit size of 6, since a literal stops at the zero), the case
  // of the first letter, or no bytes at all.
  const uint64_t base = of("Score");
  EXPECT_EQ(of("Score"), base);
  for (const std::string& other : {std::string("Scorf"), std::string("Scor"), std::string("Score\0", 6),
                                   std::string("score"), std::string("")})
    EXPECT_NE(of(other), base) << other;
}

// One screen-space vertex: x, y, z, the reciprocal w, a packed colour, then u and v. That makes
// seven 4-byte fields, 28 bytes, which the draw calls take as their stride via sizeof(Vertex).
struct Vertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex) == 28, "the screen textured format");

// The textures of one frame of TraceDrawWatch: two of 64 x 64 made first and
// third, one of 128 x 128 made second.
struct FrameTextures {
  platform::Texture* small = nullptr;
  platform::Texture* large = nullptr;
  // twin has the same size and format as small but is made third, after large. It differs from
  // small only in the order it was made.
  platform::Texture* twin = nullptr;
};

// Each test gets one headless graphics system. Frame builds a fresh device on it per call, and
// m_Kept holds the textures that frames asked to keep alive.
class TraceDrawWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pSystem = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    ASSERT_NE(m_pSystem, nullptr);
  }
  void TearDown() override {
    // Kept textures are released here, before the system they were made under is released on the
    // next line.
    for (platform::Texture* t : m_Kept) t->Release();
    if (m_pSystem != nullptr) m_pSystem->Release();
  }

  using Change = std::function<void(Vertex*, platform::Device*, const FrameTextures&)>;

  // Two textured quads as two calls on a fresh device, after change; the
  // textures are made after the watch is set. With keep, the frame's
  // textures live on to the end of the test (a later frame's cannot take
  // their addresses). *bound: the texture the quads were drawn with.
  uint64_t Frame(const Change& change, bool keep = false, const platform::Texture** bound = nullptr) {
    // A fresh device per frame means render states, texture stage states and the viewport start
    // from the same defaults each time, so one case's change cannot carry into the next.
    platform::Device* device = testutil::CreateHeadlessDevice(m_pSystem);
    EXPECT_NE(device, nullptr);
    // The EXPECT above has already recorded the failure; returning 0 skips the frame.
    if (device == nullptr) return 0;
    uint64_t digest = 0;
    FrameTextures t;
    {
      // The watch lives only inside this block. It is detached before the textures are released or
      // the device goes, which the first test checks at its end through g_pDeviceObserver.
      harness::DrawWatch watch;
      harness::Watching watching({&watch});
      // Textures are made in the order small, large, twin, so the watch numbers them first, second
      // and third; only large is 128 on a side.
      for (auto* p : {&t.small, &t.large, &t.twin}) {
        const uint32_t size = p == &t.large ? 128 : 64;
        EXPECT_EQ(device->CreateTexture(size, size, 1, 0, platform::TextureFormat::A8R8G8B8, platform::Pool::Managed, p),
                  platform::GfxOk);
      }
      Vertex v[12];
      // Twelve vertices, each distinct: vertex i sits at (10 + i, 20 + 2i), so vertex 3 is at (13,
      // 26). The first call draws v[0..5] and the second v[6..11], two triangles each.
      for (int i = 0; i < 12; ++i) v[i] = Vertex{10.0f + i, 20.0f + 2 * i, 0.5f, 1.0f, 0xff808080u, 0.25f, 0.75f};
      device->SetVertexFormat(platform::kFvfScreenTextured);
      // The base frame uses ordinary alpha blending, source alpha against its inverse. A case can
      // then change the destination factor alone.
      device->SetRenderState(platform::RenderState::AlphaBlendEnable, 1);
      device->SetRenderState(platform::RenderState::SrcBlend, platform::BlendSrcAlpha);
      device->SetRenderState(platform::RenderState::DestBlend, platform::BlendInvSrcAlpha);
      // small is bound before change runs, so a case can rebind another texture or none in its
      // place.
      device->SetTexture(0, t.small);
      change(v, device, t);
      // Read after change, so bound reports the texture the quads are actually drawn with.
      if (bound != nullptr) *bound = device->GetTexture(0);
      // Read just before the draws. The check below that it is still kStart shows that making and
      // binding the textures folded nothing.
      const uint64_t before = watch.Draws().Value();
      device->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, 2, v, sizeof(Vertex));
      device->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, 2, v + 6, sizeof(Vertex));
      // One call is counted per DrawPrimitiveUP, so two here.
      EXPECT_EQ(watch.Calls(), 2);
      // Nothing but the draws: making, filling and binding textures folds nothing.
      EXPECT_EQ(before, harness::Digest::kStart);
      digest = watch.Draws().Value();
    }
    // Slot 0 is unbound before the frame's textures are released or handed to m_Kept.
    device->SetTexture(0, nullptr);
    for (platform::Texture* p : {t.small, t.large, t.twin}) {
      if (p == nullptr) continue;
      // Kept textures keep their addresses taken until TearDown, so any later frame's textures
      // must be made at other addresses.
      if (keep)
        m_Kept.push_back(p);
      else
        p->Release();
    }
    device->Release();
    return digest;
  }

  platform::GraphicsSystem* m_pSystem = nullptr;
  std::vector<platform::Texture*> m_Kept;
};

// The base frame keeps its textures and reports which one it drew with. A second plain frame must
// fold the same even though its textures cannot share the base's addresses.
TEST_F(TraceDrawWatch, EveryVertexBlendStateAndTextureAndTheirOrderCount) {
  const platform::Texture* baseTexture = nullptr;
  const uint64_t base = Frame([](Vertex*, platform::Device*, const FrameTextures&) {}, true, &baseTexture);
  EXPECT_EQ(Frame([](Vertex*, platform::Device*, const FrameTextures&) {}), base);
  const struct {
    const char* what;
    Change change;
    bool same;
  } cases[] = {
      {"a position of the last vertex", [](Vertex* v, platform::Device*, const FrameTextures&) { v[11].x += 0.5f; }, false},
      {"a colour", [](Vertex* v, platform::Device*, const FrameTextures&) { v[3].colour = 0xff808081u; }, false},
      {"a texture coordinate", [](Vertex* v, platform::Device*, const FrameTextures&) { v[7].v = 0.5f; }, false},
      {"the two quads swapped",
       [](Vertex* v, platform::Device*, const FrameTextures&) {
         // Swaps the first six vertices with the last six. Both calls then draw the other's data,
         // so the same vertices in another call order must fold differently.
         for (int i = 0; i < 6; ++i) std::swap(v[i], v[i + 6]);
       },
       false},
      {"the additive blend",
       [](Vertex*, platform::Device* d, const FrameTextures&) {
         // With the source factor left at source alpha, a destination factor of one makes the
         // blend additive.
         d->SetRenderState(platform::RenderState::DestBlend, platform::BlendOne);
       },
       false},
      {"the fog on",
       [](Vertex*, platform::Device* d, const FrameTextures&) { d->SetRenderState(platform::RenderState::FogEnable, 1); },
       false},
      {"a texture of another size",
       [](Vertex*, platform::Device* d, const FrameTextures& t) { d->SetTexture(0, t.large); }, false},
      {"a texture of the same size and format made after it",
       [](Vertex*, platform::Device* d, const FrameTextures& t) { d->SetTexture(0, t.twin); }, false},
      {"no texture", [](Vertex*, platform::Device* d, const FrameTextures&) { d->SetTexture(0, nullptr); }, false},
      {"a texture stage state",
       [](Vertex*, platform::Device* d, const FrameTextures&) {
         // Clamps u addressing on stage 0, a texture stage state rather than a render state.
         d->SetTextureStageState(0, platform::TextureStageState::AddressU, platform::TexAddressClamp);
       },
       false},
      {"the texture's pixels",
       [](Vertex*, platform::Device*, const FrameTextures& t) {
         // Fills the whole 64-row level of small with one byte value, pitch times 64 bytes. The
         // case expects the base digest, so pixels are left out.
         platform::LockedRect lr;
         ASSERT_EQ(t.small->LockRect(0, &lr, nullptr, 0), platform::GfxOk);
         std::memset(lr.pBits, 0x5a, static_cast<size_t>(lr.pitch) * 64);
         t.small->UnlockRect(0);
       },
       true},
  };
  // Each case runs on its own device and textures and is compared with base alone.
  for (const auto& c : cases) {
    const uint64_t d = Frame(c.change);
    if (c.same)
      EXPECT_EQ(d, base) << c.what;
    else
      EXPECT_NE(d, base) << c.what;
  }

  // The same texture at another address: the base frame's are still alive.
  const platform::Texture* moved = nullptr;
  // The base frame's textures still live in m_Kept, so this frame's small must be made at another
  // address. moved then differs from baseTexture while the digest stays equal, because textures
  // are known by the order they were made, not by address.
  EXPECT_EQ(Frame([](Vertex*, platform::Device*, const FrameTextures&) {}, false, &moved), base);
  EXPECT_NE(moved, baseTexture);

  // NaNs of any payload fold as one.
  const uint64_t nan = Frame([](Vertex* v, platform::Device*, const FrameTextures&) {
    // One NaN goes in the first vertex of each call, at x and at y.
    v[0].x = std::numeric_limits<float>::quiet_NaN();
    v[6].y = std::numeric_limits<float>::quiet_NaN();
  });
  EXPECT_NE(nan, base);
  EXPECT_EQ(Frame([](Vertex* v, platform::Device*, const FrameTextures&) {
              // Another payload at the same x, and a pattern with the sign bit set at the same y.
              // Both must fold exactly as the quiet NaNs did.
              v[0].x = FromBits(0x7fc00001u);
              v[6].y = FromBits(0xffc0beefu);
            }),
            nan);
  // Off the device once the watch is gone.
  EXPECT_EQ(platform::g_pDeviceObserver, nullptr);
}

// The watch's table of live textures is exercised through many creations and releases. Every
// texture alive must still be found with the number it was made under.
TEST_F(TraceDrawWatch, KnowsEveryLiveTextureByItsOrderThroughManyMadeAndGone) {
  platform::Device* device = testutil::CreateHeadlessDevice(m_pSystem);
  ASSERT_NE(device, nullptr);
  {
    harness::DrawWatch watch;
    harness::Watching watching({&watch});
    // Each texture's creation number counts from 1 for textures made under this watch.
    std::vector<std::pair<platform::Texture*, uint32_t>> live;  // and the order it was made in
    uint32_t made = 0;
    // An ASSERT inside the lambda returns only from the lambda, so a failed creation stops that
    // batch but not the test.
    auto make = [&](int n) {
      for (int i = 0; i < n; ++i) {
        platform::Texture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, platform::TextureFormat::A8R8G8B8, platform::Pool::Managed, &t),
                  platform::GfxOk);
        live.emplace_back(t, ++made);
      }
    };
    // Every live texture must be found with its creation number. None is a surface, and file 0
    // since none came from a file.
    auto check = [&](const char* when) {
      for (const auto& l : live) {
        const harness::DrawWatch::Known* k = watch.Find(l.first);
        ASSERT_NE(k, nullptr) << when << ": texture " << l.second;
        EXPECT_EQ(k->order, l.second) << when;
        EXPECT_FALSE(k->surface) << when;
        EXPECT_EQ(k->file, 0u) << when;
      }
    };
    // Every other one gone, more made (at addresses of those gone), then the
    // older half gone from its end: entries moved up into the holes the
    // gone ones leave are still found, by the order they were made in.
    make(400);
    std::vector<std::pair<platform::Texture*, uint32_t>> kept;
    // Releases the entries at even indexes, which hold numbers 1, 3, 5, and so on. The 200 kept
    // hold the even numbers 2 to 400.
    for (size_t i = 0; i < live.size(); ++i) {
      if (i % 2 == 0)
        live[i].first->Release();
      else
        kept.push_back(live[i]);
    }
    live = kept;
    check("after every other one went");
    // Numbers 401 to 600, which may reuse the released addresses, bring live back to 400 entries.
    make(200);
    check("after more were made");
    // Walks indexes 99 down to 0, releasing the oldest hundred, numbers 2 to 200. Going downward
    // keeps each erase from shifting entries not yet visited.
    for (size_t i = 100; i-- > 0;) {
      live[i].first->Release();
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    check("after the oldest went");
    // The rest are released while the watch still exists, so it sees every release.
    for (const auto& l : live) l.first->Release();
    live.clear();
  }
  device->Release();
}

// Clears and copies of a picture into the back buffer.
class TraceDeviceWatch : public ::testing::Test {
 protected:
  // One headless system per test, as in TraceDrawWatch.
  void SetUp() override {
    m_pSystem = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    ASSERT_NE(m_pSystem, nullptr);
  }
  void TearDown() override {
    if (m_pSystem != nullptr) m_pSystem->Release();
  }

  // Two pictures alike in size and format. second differs from first only by being made after it.
  struct Pictures {
    platform::Surface* first = nullptr;   // 320 x 240
    platform::Surface* second = nullptr;  // 320 x 240, made after it
  };
  using Change = std::function<void(platform::Device*, const Pictures&)>;

  // What clearAndCopy does on a fresh device, with two pictures made after
  // the watch was set.
  uint64_t Frame(const Change& clearAndCopy) {
    // Each frame gets a fresh device, so a viewport set by one case does not reach the next.
    platform::Device* device = testutil::CreateHeadlessDevice(m_pSystem);
    EXPECT_NE(device, nullptr);
    if (device == nullptr) return 0;
    uint64_t digest = 0;
    Pictures p;
    {
      harness::DrawWatch watch;
      harness::Watching watching({&watch});
      // Both pictures are made after the watch is set, first then second.
      for (auto* s : {&p.first, &p.second})
        EXPECT_EQ(device->CreateImageSurface(320, 240, platform::TextureFormat::X8R8G8B8, s), platform::GfxOk);
      clearAndCopy(device, p);
      // The digest is read before the watch goes at the end of the block.
      digest = watch.Draws().Value();
    }
    for (platform::Surface* s : {p.first, p.second})
      if (s != nullptr) s->Release();
    device->Release();
    return digest;
  }

  platform::GraphicsSystem* m_pSystem = nullptr;
};

// With a rectangle the clear passes a count of 1 and that rectangle; without one it passes 0 and
// null, which clears the whole target. Depth 1.0 and stencil 0 stay fixed throughout.
void Clear(platform::Device* d, uint32_t flags = platform::ClearTarget | platform::ClearZBuffer,
           platform::Color colour = 0xff102030u, const platform::Rect* rect = nullptr) {
  d->Clear(rect != nullptr ? 1 : 0, rect, flags, colour, 1.0f, 0);
}

// By default copies the whole 320 x 240 picture to (100, 50) in the back buffer. The back buffer
// reference it gets is released afterwards.
void Copy(platform::Device* d, platform::Surface* from, platform::Rect r = {0, 0, 320, 240},
          platform::Point at = {100, 50}) {
  platform::Surface* back = nullptr;
  ASSERT_EQ(d->GetBackBuffer(&back), platform::GfxOk);
  EXPECT_EQ(d->CopyRects(from, &r, 1, back, &at), platform::GfxOk);
  back->Release();
}

TEST_F(TraceDeviceWatch, EveryClearAndCopyIntoTheBackBufferCounts) {
  // Base is one full clear, then one copy of the first picture. The next check shows these fold
  // something.
  const uint64_t base = Frame([](platform::Device* d, const Pictures& p) {
    Clear(d);
    Copy(d, p.first);
  });
  EXPECT_NE(base, harness::Digest::kStart);
  // Passed as the clear's rectangle. Clear then uses a count of 1 and this rectangle, which must
  // fold differently from the whole-target clear with none.
  const platform::Rect half = {0, 0, 320, 240};
  const struct {
    const char* what;
    Change frame;
    bool same;
  } cases[] = {
      {"the same again",
       [](platform::Device* d, const Pictures& p) {
         Clear(d);
         Copy(d, p.first);
       },
       true},
      {"no clear", [](platform::Device* d, const Pictures& p) { Copy(d, p.first); }, false},
      {"a clear of another colour",
       [](platform::Device* d, const Pictures& p) {
         // The colour differs from the default only in its lowest byte, 0x30 against 0x31.
         Clear(d, platform::ClearTarget | platform::ClearZBuffer, 0xff102031u);
         Copy(d, p.first);
       },
       false},
      {"a clear of the target alone",
       [](platform::Device* d, const Pictures& p) {
         // Clears the target but not the depth buffer.
         Clear(d, platform::ClearTarget);
         Copy(d, p.first);
       },
       false},
      {"a clear in a rectangle",
       [half](platform::Device* d, const Pictures& p) {
         Clear(d, platform::ClearTarget | platform::ClearZBuffer, 0xff102030u, &half);
         Copy(d, p.first);
       },
       false},
      {"a clear in another viewport",
       [](platform::Device* d, const Pictures& p) {
         // A viewport at (32, 16) of 384 x 448 set before the clear, with the clear otherwise
         // unchanged.
         const platform::Viewport vp = {32, 16, 384, 448, 0.0f, 1.0f};
         d->SetViewport(&vp);
         Clear(d);
         Copy(d, p.first);
       },
       false},
      {"a copy from another picture of the same size",
       [](platform::Device* d, const Pictures& p) {
         Clear(d);
         // The same size and format, so only which picture is copied tells this apart from base.
         Copy(d, p.second);
       },
       false},
      {"a copy of another rectangle",
       [](platform::Device* d, const Pictures& p) {
         Clear(d);
         // Copies rows 120 to 240 only, at the same destination point.
         Copy(d, p.first, platform::Rect{0, 120, 320, 240});
       },
       false},
      {"a copy to another point",
       [](platform::Device* d, const Pictures& p) {
         Clear(d);
         // The destination moves down by one row, from y 50 to 51.
         Copy(d, p.first, platform::Rect{0, 0, 320, 240}, platform::Point{100, 51});
       },
       false},
      {"a surface load into the back buffer instead",
       [](platform::Device* d, const Pictures& p) {
         Clear(d);
         platform::Surface* back = nullptr;
         ASSERT_EQ(d->GetBackBuffer(&back), platform::GfxOk);
         const platform::Rect to = {100, 50, 420, 290};
         // Fills the same 320 x 240 area at (100, 50) that the copy would fill. The digest still
         // differs, so the kind of operation counts, not just its result.
         EXPECT_EQ(platform::LoadSurfaceFromSurface(back, &to, p.first, nullptr, platform::FilterNone, 0), platform::GfxOk);
         back->Release();
       },
       false},
      // What is not the back buffer.
      {"the picture's pixels",
       [](platform::Device* d, const Pictures& p) {
         // Overwrites the first picture's pixels before the same clear and copy. The base digest
         // is expected, so picture contents are left out.
         platform::LockedRect lr;
         ASSERT_EQ(p.first->LockRect(&lr, nullptr, 0), platform::GfxOk);
         std::memset(lr.pBits, 0x77, static_cast<size_t>(lr.pitch) * 240);
         p.first->UnlockRect();
         Clear(d);
         Copy(d, p.first);
       },
       true},
      {"a copy between two pictures besides",
       [](platform::Device* d, const Pictures& p) {
         Clear(d);
         const platform::Rect r = {0, 0, 16, 16};
         // Copies a 16 x 16 corner between the two pictures before the usual copy. It must fold
         // nothing, since neither side is the back buffer.
         EXPECT_EQ(d->CopyRects(p.second, &r, 1, p.first, nullptr), platform::GfxOk);
         Copy(d, p.first);
       },
       true},
  };
  // Each case on its own device and pictures, compared with base.
  for (const auto& c : cases) {
    const uint64_t d = Frame(c.frame);
    if (c.same)
      EXPECT_EQ(d, base) << c.what;
    else
      EXPECT_NE(d, base) << c.what;
  }
  // A depth clear's colour is not written: two of other colours fold alike.
  EXPECT_EQ(Frame([](platform::Device* d, const Pictures&) { Clear(d, platform::ClearZBuffer, 0xff000000u); }),
            Frame([](platform::Device* d, const Pictures&) { Clear(d, platform::ClearZBuffer, 0xffffffffu); }));
}

// Textures and pictures by their files, and texts, through the sprite
// manager over a small archive.
std::vector<uint8_t> EncodedPng(uint32_t w, uint32_t h, uint32_t argb) {
  // Fills w times h pixels with one ARGB value and encodes them. A failed encode is recorded by
  // the EXPECT.
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, argb);
  std::vector<uint8_t> out;
  EXPECT_TRUE(platform::EncodePng(px.data(), w, h, true, &out));
  return out;
}

// Each encoded once: the scenes use the same few.
const std::vector<uint8_t>& Png(uint32_t w, uint32_t h, uint32_t argb) {
  // Keyed by {w, h, argb}. A new key inserts an empty vector, which triggers the encode.
  // References into a std::map stay valid as later keys are added, so callers may hold the
  // returned one.
  static std::map<std::vector<uint32_t>, std::vector<uint8_t>> encoded;
  std::vector<uint8_t>& png = encoded[{w, h, argb}];
  if (png.empty()) png = EncodedPng(w, h, argb);
  return png;
}

// An entry of a 64 x 64 texture with one sprite; image: embedded, of colour.
AnmEntryDesc Entry(const std::string& texture, uint32_t colour = 0, bool image = false) {
  // One sprite covers the whole 64 x 64 texture. With an image, its 64 * 64 * 4 bytes are filled
  // by copying the 4-byte colour into each pixel in the host's byte order.
  AnmEntryDesc e;
  e.textureName = texture;
  e.nTextureWidth = e.nTextureHeight = 64;
  e.sprites.push_back({0, 0.0f, 0.0f, 64.0f, 64.0f});
  if (image) {
    e.bHasImage = true;
    e.image.nFormat = 1;
    e.image.nWidth = e.image.nHeight = 64;
    e.image.pixels.assign(64 * 64 * 4, 0);
    for (size_t i = 0; i < e.image.pixels.size(); i += 4) std::memcpy(&e.image.pixels[i], &colour, 4);
  }
  return e;
}

// What one scene does: the .anm loaded and its texture (of the slot) drawn,
// a picture copied, a text printed.
struct Scene {
  std::string anm = "data/a.anm";
  // The slot whose texture is drawn. LoadAnm always loads into slot 5; slot 6 reaches the second
  // entry of data/e.anm.
  int drawSlot = 5;
  std::string picture = "data/pic1.png";
  // The source x passed to CopySurfaceToBackBuffer, so 8 copies another rectangle of the picture.
  int pictureX = 0;
  std::string text = "Score";
  uint32_t colour = 0xffffff;
  // The tests expect -1 to fold differently from 0, while 3 folds like 0.
  int outline = 0;
  int align = 0;  // 0 left, 1 right, 2 centred
  float left = 16.0f;
  bool staging = true;  // no text staging surface: no text pixels at all
  uint32_t aColour = 0xff00ff00u;  // the pixels of data/a.png
};

class TraceSpriteWatch : public ::testing::Test {
 protected:
  // Sets the back buffer format the sprite manager's surfaces are drawn against, before any scene.
  void SetUp() override {
    ASSERT_TRUE(m_Env.Init(nullptr));
    g_Supervisor.m_PresentParams.backBufferFormat = platform::TextureFormat::X8R8G8B8;
  }
  void TearDown() override { m_Env.Shutdown(); }

  // Each scene on what the one before left: its slots loaded afresh.
  uint64_t Play(const Scene& s) {
    SprtCtrlInf& m = *m_Env.m_pMgr;
    // Slots 5 to 8 are released so every scene loads its textures afresh, though the manager and
    // its device carry over between scenes.
    for (int slot = 5; slot <= 8; ++slot) m.ReleaseAnm(slot);
    // The archive is reopened only when a.png's colour changes. m_dwArchiveColour starts at 0,
    // which no scene uses, so the first Play always opens it.
    if (s.aColour != m_dwArchiveColour) {
      m_dwArchiveColour = s.aColour;
      EXPECT_TRUE(m_Env.OpenArchive({
          {"data/a.png", Png(64, 64, s.aColour)},
          {"data/b.png", Png(64, 64, 0xff00ff00u)},
          {"data/pic1.png", Png(96, 64, 0xff808080u)},
          {"data/pic2.png", Png(96, 64, 0xff808080u)},
          {"data/a.anm", WriteAnmFile({Entry("data/a.png")})},
          {"data/a2.anm", WriteAnmFile({Entry("data/a.png")})},
          {"data/b.anm", WriteAnmFile({Entry("data/b.png")})},
          // Two entries of embedded images alike: slots 5 and 6.
          {"data/e.anm", WriteAnmFile({Entry("", 0xff0000ffu, true), Entry("", 0xff0000ffu, true)})},
      }));
    }
    // The staging surface is made per scene and released at its end; without it the text produces
    // no pixels.
    if (s.staging) {
      EXPECT_EQ(CreateTextStagingSurface(), 0);
    }
    uint64_t digest = 0;
    {
      harness::DrawWatch watch;
      harness::Watching watching({&watch});
      // Loaded under the watch, so the watch learns the texture's file.
      EXPECT_EQ(m.LoadAnm(5, s.anm.c_str(), 0), 0);
      // The text's sprite: a band of an empty texture.
      EXPECT_EQ(sprite_test::LoadEmptyTextureSprites(m, 8, {{0, s.left, 16.0f, 200.0f, 16.0f}}), 1);
      // The slot's texture drawn as one quad.
      platform::Device* d = m_Env.m_pDevice;
      // Bit 0 of i gives x and u, bit 1 gives y and v. Vertex 3 is at (64, 64) with uv (1, 1),
      // making the strip one full quad.
      Vertex v[4];
      for (int i = 0; i < 4; ++i)
        v[i] = Vertex{(i & 1) * 64.0f, (i >> 1) * 64.0f, 0.0f, 1.0f, 0xffffffffu, (i & 1) * 1.0f, (i >> 1) * 1.0f};
      d->SetVertexFormat(platform::kFvfScreenTextured);
      // The drawn texture is the slot's, as the manager loaded it.
      d->SetTexture(0, m.GetTexture(s.drawSlot));
      d->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
      d->SetTexture(0, nullptr);
      // Loads into surface 0, then copies from source x pictureX to the back buffer.
      EXPECT_EQ(m.LoadSurface(0, s.picture.c_str()), 0);
      m.CopySurfaceToBackBuffer(0, s.pictureX, 0, 0, 0);
      SprtInf text;
      text.m_pSprite = m.GetSprite(0);
      // The text is always formatted as the string, a space and 1200, for example "Score 1200".
      text.m_bGlyphWidth = text.m_bGlyphHeight = 15;
      if (s.align == 0) m.PrintToSprt(&text, s.colour, s.outline, "%s %d", s.text.c_str(), 1200);
      if (s.align == 1) m.PrintToSprtRight(&text, s.colour, s.outline, "%s %d", s.text.c_str(), 1200);
      if (s.align == 2) m.PrintToSprtCentered(&text, s.colour, s.outline, "%s %d", s.text.c_str(), 1200);
      // Each scene must fold exactly one draw, one copy and one text, so a case changes only what
      // these carry.
      EXPECT_EQ(watch.Calls(), 1);
      EXPECT_EQ(watch.Copies(), 1);
      EXPECT_EQ(watch.Texts(), 1);
      digest = watch.Draws().Value();
    }
    // Surface 0 and the staging surface are released, leaving only the manager's state for the
    // next scene.
    m.ReleaseSurface(0);
    ReleaseTextStagingSurface();
    return digest;
  }

  sprite_test::SpriteEnv m_Env;
  uint32_t m_dwArchiveColour = 0;
};

TEST_F(TraceSpriteWatch, TexturesAndPicturesByTheirFilesAndTextsByWhatTheySay) {
  const uint64_t base = Play(Scene{});
  // Playing the same scene twice must fold alike, so what the first scene left behind does not
  // reach the digest.
  EXPECT_EQ(Play(Scene{}), base);
  const struct {
    const char* what;
    std::function<void(Scene*)> change;
    bool same;
  } cases[] = {
      {"a texture of the same size and format from another file", [](Scene* s) { s->anm = "data/b.anm"; }, false},
      {"a picture of the same size from another file", [](Scene* s) { s->picture = "data/pic2.png"; }, false},
      {"a copy of another rectangle of the picture", [](Scene* s) { s->pictureX = 8; }, false},
      {"another string", [](Scene* s) { s->text = "Scope"; }, false},
      {"another colour", [](Scene* s) { s->colour = 0xfffffe; }, false},
      {"the thin outline", [](Scene* s) { s->outline = -1; }, false},
      {"right-aligned", [](Scene* s) { s->align = 1; }, false},
      {"centred", [](Scene* s) { s->align = 2; }, false},
      {"a sprite further right", [](Scene* s) { s->left = 17.0f; }, false},
      // What is left out.
      {"the same texture file through another .anm", [](Scene* s) { s->anm = "data/a2.anm"; }, true},
      {"the texture file's pixels", [](Scene* s) { s->aColour = 0xffff0000u; }, true},
      {"a thick outline of another value", [](Scene* s) { s->outline = 3; }, true},
      {"the text's pixels (none drawn)", [](Scene* s) { s->staging = false; }, true},
  };
  // Each case starts from a default scene with one field changed and plays on whatever the
  // previous case left.
  for (const auto& c : cases) {
    Scene s;
    c.change(&s);
    const uint64_t d = Play(s);
    if (c.same)
      EXPECT_EQ(d, base) << c.what;
    else
      EXPECT_NE(d, base) << c.what;
  }

  // An .anm's embedded images by its name and entry: the two entries of
  // data/e.anm are alike but for the entry.
  Scene first, second;
  // The two entries carry identical embedded images. Drawing slot 6 instead of 5 differs only by
  // which entry the texture came from.
  first.anm = second.anm = "data/e.anm";
  second.drawSlot = 6;
  const uint64_t entry0 = Play(first);
  EXPECT_EQ(Play(first), entry0);
  EXPECT_NE(Play(second), entry0);
  // No sprite observer remains once the last watch is gone.
  EXPECT_EQ(g_pSpriteObserver, nullptr);
}

TEST_F(TraceSpriteWatch, TheListingNamesEachTextureByItsFile) {
  ASSERT_TRUE(m_Env.OpenArchive({{"data/a.png", Png(64, 64, 0xff00ff00u)},
                                 {"data/mask.png", Png(64, 64, 0xffffffffu)},
                                 {"data/a.anm", WriteAnmFile({Entry("data/a.png")})},
                                 {"data/e.anm", WriteAnmFile({Entry("", 0xff0000ffu, true), Entry("", 0, true)})}}));
  std::string listing;
  {
    harness::DrawWatch watch;
    harness::Watching watching({&watch});
    // The listing is written only between these two calls, both made while the watch is attached.
    watch.Draws().SetListing(&listing);
    SprtCtrlInf& m = *m_Env.m_pMgr;
    ASSERT_EQ(m.LoadAnm(5, "data/a.anm", 0), 0);
    ASSERT_EQ(m.LoadAnm(6, "data/e.anm", 1), 0);
    // The mask is applied to slot 5's texture, which the listing then names with both files joined
    // by '+'.
    ASSERT_EQ(m.LoadTextureAlpha(5, "data/mask.png", 1, 0), 0);
    ASSERT_EQ(sprite_test::LoadEmptyTextureSprites(m, 8, {{0, 0.0f, 0.0f, 16.0f, 16.0f}}), 1);
    Vertex v[4] = {};
    m_Env.m_pDevice->SetVertexFormat(platform::kFvfScreenTextured);
    // One zeroed quad per slot. The listing's textures show e.anm's two entries filling slots 6
    // and 7.
    for (int slot : {5, 6, 7, 8}) {
      m_Env.m_pDevice->SetTexture(0, m.GetTexture(slot));
      m_Env.m_pDevice->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
    }
    m_Env.m_pDevice->SetTexture(0, nullptr);
    watch.Draws().SetListing(nullptr);
  }
  std::vector<std::string> textures;
  // Collects each " tex=" value up to the next space.
  for (size_t at = listing.find(" tex="); at != std::string::npos; at = listing.find(" tex=", at + 1))
    textures.push_back(listing.substr(at + 5, listing.find(' ', at + 5) - at - 5));
  // Slot 8's texture is the fifth made (the alpha image's own the fourth).
  EXPECT_EQ(textures, (std::vector<std::string>{"\"data/a.png+data/mask.png\"", "\"data/e.anm#0\"",
                                                "\"data/e.anm#1\"", "made#5"}));
}

// Sound effects and music requests.
class TraceSoundWatch : public ::testing::Test {
 protected:
  // The configuration is saved because cases change options. TearDown restores it and sets every
  // effect queue entry to -1, as Steps also does.
  void SetUp() override { m_Saved = g_Supervisor.m_Config; }
  void TearDown() override {
    g_Supervisor.m_Config = m_Saved;
    for (int32_t& e : g_SoundPlayer.m_anEffectQueue) e = -1;
  }

  // Each step's requests, then the step's end.
  uint64_t Steps(const std::vector<std::function<void()>>& steps) {
    // EndStep after each step, so which step a request falls in is part of the digest.
    harness::SoundWatch watch;
    harness::Watching watching({&watch});
    for (const auto& s : steps) {
      s();
      watch.EndStep();
    }
    // The queue is cleared before returning, so effects asked for here cannot carry into the next
    // Steps call.
    for (int32_t& e : g_SoundPlayer.m_anEffectQueue) e = -1;
    return watch.Sounds().Value();
  }

  ConfigInf m_Saved = {};
};

TEST_F(TraceSoundWatch, EveryEffectAndMusicRequestAndItsFrameCount) {
  // Returns a step that asks for the ids in the given order, within one step.
  auto effects = [](std::vector<int> ids) {
    return [ids] {
      for (int id : ids) g_SoundPlayer.PlaySoundEffect(id);
    };
  };
  auto music = [] {
    g_Supervisor.LoadBgm(0, "bgm/qz09_01.mid");
    g_Supervisor.PlayBgm(0);
  };
  ASSERT_EQ(g_Supervisor.m_pMidiPlayer, nullptr);
  // Base: two effects in step one, piece 01 into slot 0 and played in step two, a 4.0 fade in step
  // three. Music is off for every run.
  const std::vector<std::function<void()>> base = {effects({21, 30}), music, [] { g_Supervisor.FadeOutBgm(4.0f); }};
  g_Supervisor.m_Config.bgmMode = BGM_MODE_OFF;
  const uint64_t digest = Steps(base);
  // An empty run must differ, so the base's requests fold something.
  EXPECT_NE(digest, Steps({}));
  const struct {
    const char* what;
    std::vector<std::function<void()>> steps;
    std::function<void()> config;
    bool same;
  } cases[] = {
      {"the same again", base, [] {}, true},
      {"another effect id", {effects({21, 31}), music, [] { g_Supervisor.FadeOutBgm(4.0f); }}, [] {}, false},
      {"the two effects swapped", {effects({30, 21}), music, [] { g_Supervisor.FadeOutBgm(4.0f); }}, [] {}, false},
      {"one effect a frame later",
       {effects({21}), [&] {
          // Effect 30 moves into the second step, before the music request.
          effects({30})();
          music();
        },
        [] { g_Supervisor.FadeOutBgm(4.0f); }},
       [] {},
       false},
      {"one effect asked for twice (the queue plays it once)",
       {effects({21, 30, 30}), music, [] { g_Supervisor.FadeOutBgm(4.0f); }}, [] {}, false},
      {"another piece",
       {effects({21, 30}),
        [] {
          g_Supervisor.LoadBgm(0, "bgm/qz09_02.mid");
          g_Supervisor.PlayBgm(0);
        },
        [] { g_Supervisor.FadeOutBgm(4.0f); }},
       [] {},
       false},
      {"another slot",
       {effects({21, 30}),
        [] {
          g_Supervisor.LoadBgm(1, "bgm/qz09_01.mid");
          g_Supervisor.PlayBgm(1);
        },
        [] { g_Supervisor.FadeOutBgm(4.0f); }},
       [] {},
       false},
      {"a file played directly", {effects({21, 30}), [] { g_Supervisor.PlayBgmFile("bgm/qz09_01.mid"); }, [] {
                                    g_Supervisor.FadeOutBgm(4.0f);
                                  }},
       [] {}, false},
      {"another fade", {effects({21, 30}), music, [] { g_Supervisor.FadeOutBgm(2.0f); }}, [] {}, false},
      {"a stop for the fade", {effects({21, 30}), music, [] { g_Supervisor.StopBgm(); }}, [] {}, false},
      // What the flush starts playing, and when.
      {"an effect started", {effects({21, 30}), [&] {
                               music();
                               // The observer is called directly, as if the flush had started
                               // effect 21 in this step.
                               g_pSoundObserver->started(21);
                             },
                             [] { g_Supervisor.FadeOutBgm(4.0f); }},
       [] {}, false},
      // Whatever the options let sound (there is no MIDI player here, as
      // the test asserts).
      {"MIDI music", base, [] { g_Supervisor.m_Config.bgmMode = BGM_MODE_MIDI; }, true},
      {"effects switched off", base, [] { g_Supervisor.m_Config.seEnabled = 0; }, true},
  };
  // Each case starts from the saved options with music off, then applies its own options.
  for (const auto& c : cases) {
    g_Supervisor.m_Config = m_Saved;
    g_Supervisor.m_Config.bgmMode = BGM_MODE_OFF;
    c.config();
    const uint64_t d = Steps(c.steps);
    if (c.same)
      EXPECT_EQ(d, digest) << c.what;
    else
      EXPECT_NE(d, digest) << c.what;
  }
  EXPECT_EQ(g_pSoundObserver, nullptr);
}

// What the flush starts: each effect by its id, in order, and the step it
// starts in, told apart from the requests.
TEST_F(TraceSoundWatch, EveryEffectStartedAndItsFrame) {
  // Calls the observer directly for each id, as if the flush started them in this step.
  auto started = [](std::vector<int> ids) {
    return [ids] {
      for (int id : ids) g_pSoundObserver->started(id);
    };
  };
  auto asked = [](int id) { return [id] { g_SoundPlayer.PlaySoundEffect(id); }; };
  // Base: 21 asked for in step one, 21 then 30 started in step two, and an empty third step. It
  // must differ from the same run with nothing started.
  const uint64_t digest = Steps({asked(21), started({21, 30}), [] {}});
  EXPECT_NE(digest, Steps({asked(21), [] {}, [] {}}));
  const struct {
    const char* what;
    std::vector<std::function<void()>> steps;
  } differ[] = {
      {"another id started", {asked(21), started({21, 31}), [] {}}},
      {"the two swapped", {asked(21), started({30, 21}), [] {}}},
      {"one fewer (the queue dropped it)", {asked(21), started({21}), [] {}}},
      {"a frame later", {asked(21), [] {}, started({21, 30})}},
      {"asked for instead of started", {asked(21), [] {
                                          g_SoundPlayer.PlaySoundEffect(21);
                                          g_SoundPlayer.PlaySoundEffect(30);
                                        },
                                        [] {}}},
  };
  // The same steps again must fold to the same digest before the differing cases are compared with
  // it.
  EXPECT_EQ(Steps({asked(21), started({21, 30}), [] {}}), digest);
  for (const auto& c : differ) EXPECT_NE(Steps(c.steps), digest) << c.what;
}

}  // namespace
