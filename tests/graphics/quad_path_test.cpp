// The axis-aligned and rotated draw paths build their corners in registers;
// here they are checked byte for byte (a NaN matching any NaN) against the
// corners written into the shared template and queued through
// QueueTexturedQuad, over positions, anchors, scales, rotations and draw
// offsets that reach every comparison of the viewport cull (NaN and infinite
// ones among them).
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics/quad_queue_inline.h"
#include "sprite_test_util.h"

namespace {

using namespace sprite_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// A second NaN, of another sign and payload.
float OtherNaN() {
  const uint32_t bits = 0xFFC00123u;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Word k of the queued vertices, a float NaN of any bits as the same one:
// which of two NaNs a sum or product keeps is the compiler's choice, and no
// pixel depends on it. The colour word is compared as it is.
uint32_t VertexWord(const std::vector<uint8_t>& bytes, size_t k) {
  uint32_t bits;
  std::memcpy(&bits, &bytes[k], sizeof bits);
  if (k % sizeof(BatchVertex) == offsetof(BatchVertex, diffuse)) return bits;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return std::isnan(f) ? 0x7fc00000u : bits;
}

class QuadPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Env.Init(nullptr));
    ASSERT_EQ(LoadEmptyTextureSprites(M(), 1, {{0, 0.0f, 0.0f, 32.0f, 24.0f}, {1, 32.0f, 8.0f, 17.0f, 32.0f}}), 2);
  }
  void TearDown() override { m_Env.Shutdown(); }
  SprtCtrlInf& M() { return *m_Env.m_pMgr; }

  // What a path left behind: its result and the vertices it queued.
  struct Queued {
    int result;
    int quads;
    std::vector<uint8_t> bytes;
  };
  template <typename F>
  Queued Run(F&& draw) {
    M().ResetBatch();
    M().InvalidateRenderCache();
    Queued q;
    q.result = draw();
    q.quads = M().m_nQuadCount;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(M().m_aBatch);
    q.bytes.assign(from, reinterpret_cast<const uint8_t*>(M().m_pBatchWrite));
    return q;
  }

  // The corners as the template path computes them: the half size, the
  // anchored rectangle or the turned corners, then QueueTexturedQuad.
  int TemplateAxisAligned(SprtInf* s, bool snap) {
    if (!s->IsDrawable() || !M().HasTexture(s)) return -1;
    const float w = s->m_pSprite->m_fWidth * s->m_fScaleX / 2.0f;
    const float h = s->m_pSprite->m_fHeight * s->m_fScaleY / 2.0f;
    const bool left = s->m_dwFlags & SprtFlags::AnchorLeft, top = s->m_dwFlags & SprtFlags::AnchorTop;
    const float x0 = left ? s->m_vPos.x : s->m_vPos.x - w;
    const float x1 = left ? s->m_vPos.x + 2.0f * w : s->m_vPos.x + w;
    const float y0 = top ? s->m_vPos.y : s->m_vPos.y - h;
    const float y1 = top ? s->m_vPos.y + 2.0f * h : s->m_vPos.y + h;
    const float x[4] = {x0, x1, x0, x1}, y[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
      g_aSprtQuadTemplate[i].x = x[i];
      g_aSprtQuadTemplate[i].y = y[i];
      g_aSprtQuadTemplate[i].z = s->m_vPos.z;
    }
    return M().QueueTexturedQuad(s, snap ? SPRT_QUAD_SNAP : 0);
  }
  int TemplateRotated(SprtInf* s) {
    if (s->m_vRotation.z == 0.0f) return TemplateAxisAligned(s, true);
    if (!s->IsDrawable() || !M().HasTexture(s)) return -1;
    const float w = s->m_pSprite->m_fWidth * s->m_fScaleX / 2.0f;
    const float h = s->m_pSprite->m_fHeight * s->m_fScaleY / 2.0f;
    const float sine = std::sin(s->m_vRotation.z), cosine = std::cos(s->m_vRotation.z);
    const float cx[4] = {-w, w, -w, w}, cy[4] = {-h, -h, h, h};
    const float ax = (s->m_dwFlags & SprtFlags::AnchorLeft) ? w : 0.0f;
    const float ay = (s->m_dwFlags & SprtFlags::AnchorTop) ? h : 0.0f;
    for (int i = 0; i < 4; ++i) {
      RotatePoint2D(&g_aSprtQuadTemplate[i].x, &g_aSprtQuadTemplate[i].y, cx[i], cy[i], sine, cosine, s->m_vPos.x,
                    s->m_vPos.y);
      g_aSprtQuadTemplate[i].x += ax;
      g_aSprtQuadTemplate[i].y += ay;
      g_aSprtQuadTemplate[i].z = s->m_vPos.z;
    }
    return M().QueueTexturedQuad(s, 0);
  }

  SpriteEnv m_Env;
};

TEST_F(QuadPathTest, CornersInRegistersQueueTheTemplatesBytes) {
  const uint32_t flagSets[] = {0, SprtFlags::AnchorLeft, SprtFlags::AnchorTop,
                               SprtFlags::AnchorLeft | SprtFlags::AnchorTop | SprtFlags::UseColor2};
  // Inside, on and beyond each viewport edge (0..640 × 0..480), half pixels
  // that round to even, a negative zero and values no snap can change.
  const float xs[] = {100.3f, -0.0f, 0.5f, 2.5f, -3.5f, 640.5f, 700.0f, -40.0f, kNaN, OtherNaN(), 1e30f, -9e9f};
  const float ys[] = {50.7f, -0.0f, 480.5f, -20.0f, kNaN, OtherNaN()};
  const float scales[] = {1.0f, -1.0f, 0.0f, 2.5f, kNaN, kInf};
  const float rotations[] = {0.0f, -0.0f, 0.7f, -2.0f, kNaN};
  // The draw offset is the screen shake's: 0 or plus or minus a finite size.
  const float offsets[][2] = {{0.0f, 0.0f}, {-0.0f, -0.0f}, {3.25f, -2.75f}, {-0.0f, 12.0f}};
  // Records as loaded, and with a NaN size or texture corner (a hostile
  // file's sizes can overflow to them).
  const AnmSprite loaded[2] = {M().m_aSprites[0], M().m_aSprites[1]};
  int drawn = 0, culled = 0;
  for (int record = 0; record < 3; ++record)
  for (uint32_t flags : flagSets)
    for (float x : xs)
      for (float y : ys)
        for (float scale : scales)
          for (float rotation : rotations)
            for (const auto& offset : offsets) {
              M().m_aSprites[0] = loaded[0];
              M().m_aSprites[1] = loaded[1];
              if (record == 1) M().m_aSprites[0].m_fWidth = M().m_aSprites[1].m_fHeight = OtherNaN();
              if (record == 2) M().m_aSprites[0].m_fULeft = M().m_aSprites[1].m_fVBottom = kNaN;
              SprtInf s;
              ASSERT_EQ(M().ResetAndSetSprite(&s, (flags & SprtFlags::AnchorTop) ? 1 : 0), 0);
              s.m_vPos = platform::Vector3(x, y, 0.25f);
              s.m_dwFlags |= flags;
              s.m_fScaleX = scale;
              s.m_fScaleY = scale == 2.5f ? -0.5f : scale;
              s.m_vRotation.z = rotation;
              s.m_dwColor = 0xC0804020u;
              s.m_dwColor2 = 0x80FF00FFu;
              s.m_fScrollU = 0.125f;
              s.m_fScrollV = (flags & SprtFlags::UseColor2) ? kNaN : -0.0f;
              M().m_fDrawOffsetX = offset[0];
              M().m_fDrawOffsetY = offset[1];
              M().m_nColorMulEnabled = flags == SprtFlags::AnchorTop;
              M().m_dwColorMul = 0x80FF4080u;
              SCOPED_TRACE(testing::Message() << "record " << record << " flags " << flags << " at " << x << ", " << y << " scale " << scale
                                              << " rotation " << rotation << " offset " << offset[0] << ", "
                                              << offset[1]);
              struct Path {
                const char* name;
                Queued fast, reference;
              } paths[] = {
                  {"Draw", Run([&] { return M().Draw(&s); }), Run([&] { return TemplateAxisAligned(&s, true); })},
                  {"DrawNoSnap", Run([&] { return M().DrawNoSnap(&s); }),
                   Run([&] { return TemplateAxisAligned(&s, false); })},
                  {"DrawRotated", Run([&] { return M().DrawRotated(&s); }), Run([&] { return TemplateRotated(&s); })},
              };
              for (const Path& p : paths) {
                EXPECT_EQ(p.fast.result, p.reference.result) << p.name;
                EXPECT_EQ(p.fast.quads, p.reference.quads) << p.name;
                ASSERT_EQ(p.fast.bytes.size(), p.reference.bytes.size()) << p.name;
                for (size_t k = 0; k < p.fast.bytes.size(); k += 4)
                  ASSERT_EQ(VertexWord(p.fast.bytes, k), VertexWord(p.reference.bytes, k))
                      << p.name << ": vertex " << k / 28 << ", word " << k % 28 / 4;
                (p.fast.quads ? drawn : culled) += 1;
              }
            }
  // Both outcomes of the cull are reached many times over.
  EXPECT_GT(drawn, 5000);
  EXPECT_GT(culled, 5000);
}

// What each draw call sent: kind, triangles, and the blend of every
// triangle where they mix.
struct DrawRecord {
  int type;
  uint32_t primitives;
  std::vector<uint8_t> additive;
  bool operator==(const DrawRecord& o) const {
    return type == o.type && primitives == o.primitives && additive == o.additive;
  }
};
std::vector<DrawRecord>* g_pDraws = nullptr;
void RecordDraw(const platform::Device&, const platform::DrawWatched& d) {
  DrawRecord r{static_cast<int>(d.type), d.primitiveCount, {}};
  if (d.additive) r.additive.assign(d.additive, d.additive + d.primitiveCount);
  g_pDraws->push_back(r);
}
// The device's observer that records the draws alone.
const platform::DeviceObserver kRecordDraws = {
    &RecordDraw, [](const platform::Device&, const platform::ClearWatched&) {},
    [](const platform::CopyWatched&) {}, [](const void*, platform::ObjectEvent) {}};

// A full batch is drawn and rewound before the quad that no longer fits,
// after that quad's own state changes: a quad of the same state or of a new
// blend after a full batch gives the same draw calls (with a new blend, the
// full batch and its open run of that blend in one mixed call) and the same
// next batch as the template path.
TEST_F(QuadPathTest, QuadAfterAFullBatchStartsTheNextOne) {
  ASSERT_TRUE(m_Env.m_pDevice->BlendsMixInOnePass());
  // Blending as the game sets it up, so the device mixes in one call.
  m_Env.m_pDevice->SetRenderState(platform::RenderState::AlphaBlendEnable, 1);
  m_Env.m_pDevice->SetRenderState(platform::RenderState::SrcBlend, platform::BlendSrcAlpha);
  struct Outcome {
    std::vector<DrawRecord> draws;
    Queued next;
  };
  for (bool newBlend : {false, true}) {
  SCOPED_TRACE(newBlend ? "a new blend" : "the same state");
  auto run = [&](bool fast) {
    Outcome o;
    g_pDraws = &o.draws;
    platform::g_pDeviceObserver = &kRecordDraws;
    SprtInf s;
    EXPECT_EQ(M().ResetAndSetSprite(&s, 0), 0);
    s.m_vPos = platform::Vector3(100.3f, 50.7f, 0.0f);
    M().ResetBatch();
    M().InvalidateRenderCache();
    for (int i = 0; i < SPRT_BATCH_QUADS; ++i) EXPECT_EQ(fast ? M().Draw(&s) : TemplateAxisAligned(&s, true), 0);
    EXPECT_EQ(M().m_pBatchWrite, M().m_aBatch + SPRT_BATCH_VERTICES);
    EXPECT_TRUE(o.draws.empty());
    s.m_vPos.x = 7.6f;
    if (newBlend) s.m_dwFlags |= SprtFlags::Additive;
    EXPECT_EQ(fast ? M().Draw(&s) : TemplateAxisAligned(&s, true), 0);
    o.next.result = 0;
    o.next.quads = M().m_nQuadCount;
    o.next.bytes.assign(reinterpret_cast<const uint8_t*>(M().m_aBatch),
                        reinterpret_cast<const uint8_t*>(M().m_pBatchWrite));
    M().FlushBatch();
    platform::g_pDeviceObserver = nullptr;
    g_pDraws = nullptr;
    return o;
  };
  const Outcome fast = run(true), reference = run(false);
  ASSERT_EQ(fast.draws.size(), 2u);
  EXPECT_EQ(fast.draws[0].primitives, 2u * SPRT_BATCH_QUADS);
  // With a new blend the full batch goes with its open run in one mixed call.
  EXPECT_EQ(fast.draws[0].additive.size(), newBlend ? 2u * SPRT_BATCH_QUADS : 0u);
  EXPECT_TRUE(fast.draws == reference.draws);
  EXPECT_EQ(fast.next.quads, 1);
  EXPECT_TRUE(fast.next.bytes == reference.next.bytes);
  EXPECT_EQ(M().m_aBatch[0].x, 7.5f - 16.0f);
  }
}

}  // namespace
