// Enemy drawing: the afterimage points of a filling history, the ribbon's
// vertex count, its dropped straight runs, widths, texture spread and fade,
// the shorter-arc mid-angle that keeps ribbons untwisted, and the turns a
// ribbon keeps by angle; a game that
// registers, runs and removes the enemies with their draw nodes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/input.h"
#include "tests/enemy/enemy_test_util.h"
#include "harness/harness.h"

namespace {

using enemytest::EnemyTest;

constexpr float kPi = 3.14159265358979323846f;

class EnemyTrailDraw : public EnemyTest {
 protected:
  void SetUp() override {
    EnemyTest::SetUp();
    e = &g_EnemyManager.m_aEnemies[0];
    *e = g_EnemyManager.m_template;
    m_Sprite.m_fULeft = 0.0f;
    m_Sprite.m_fURight = 1.0f;
    m_Sprite.m_fVTop = 0.0f;
    m_Sprite.m_fVBottom = 0.5f;
    m_Sprite.m_fHeight = 16.0f;
    Body(e);
    e->m_nTrailLength = 10;
    e->m_nTrailStep = 2;
  }
  // History points 0 to filled - 1 along a straight line at angle 0.
  void Fill(int filled) {
    for (int k = 0; k < filled; ++k) e->TrailAt(k) = EnemyTrailPoint{platform::Vector3(100.0f - k * 4.0f, 50.0f, 0.2f), 0.0f};
  }
  CEnemy* e = nullptr;
};

TEST_F(EnemyTrailDraw, AfterimagesOnlyAtFilledPoints) {
  e->m_byTrailMode = 1;
  int points[ENEMY_TRAIL_POINTS];
  Fill(3);
  ASSERT_EQ(EnemyAfterimagePoints(e, points), 1);
  EXPECT_EQ(points[0], 2);
  Fill(10);
  ASSERT_EQ(EnemyAfterimagePoints(e, points), 4);
  EXPECT_EQ(points[3], 8);
  e->m_nTrailLength = 0;
  EXPECT_EQ(EnemyAfterimagePoints(e, points), 0);
}

TEST_F(EnemyTrailDraw, ARibbonStopsAtTheFirstUnfilledPoint) {
  e->m_byTrailMode = TrailMode::Ribbon;
  Fill(1);
  EXPECT_EQ(BuildEnemyRibbon(e, 1.0f, 0xffffffffu), 0);  // two vertices draw nothing
  Fill(3);
  EXPECT_EQ(BuildEnemyRibbon(e, 1.0f, 0xffffffffu), 4);
  Fill(10);
  EXPECT_EQ(BuildEnemyRibbon(e, 1.0f, 0xffffffffu), 10);
  const BatchVertex& first = e->m_aTrailVertex[0];
  EXPECT_FLOAT_EQ(first.x, 132.0f);
  EXPECT_FLOAT_EQ(first.y, 50.0f + 16.0f + 8.0f);
  EXPECT_FLOAT_EQ(first.z, 0.2f);
  EXPECT_EQ(first.rhw, 1.0f);
  EXPECT_FLOAT_EQ(e->m_aTrailVertex[1].y, 50.0f + 16.0f - 8.0f);
  EXPECT_FLOAT_EQ(e->m_aTrailVertex[1].v, 0.5f);
  EXPECT_FLOAT_EQ(e->m_aTrailVertex[0].u, 1.0f);
  EXPECT_FLOAT_EQ(e->m_aTrailVertex[9].u, 0.0f);  // spread from the right edge to the left
}

TEST_F(EnemyTrailDraw, AStraightShrinkingRibbonKeepsOnlyItsEnds) {
  e->m_byTrailMode = TrailMode::Ribbon | TrailMode::Shrink | TrailMode::Fade;
  Fill(10);
  ASSERT_EQ(BuildEnemyRibbon(e, 1.0f, 0xff808080u), 4);
  EXPECT_FLOAT_EQ(e->m_aTrailVertex[2].x, 100.0f - 8 * 4.0f + 32.0f);
  EXPECT_FLOAT_EQ(e->m_aTrailVertex[2].u, 0.0f);
  EXPECT_NEAR(e->m_aTrailVertex[2].y - 66.0f, 8.0f * 0.2f, 1e-4f);  // narrowed toward the old end
  EXPECT_EQ(platform::ColorA(e->m_aTrailVertex[2].diffuse), 255u - 255u * 8u / 10u);
  EXPECT_EQ(platform::ColorA(e->m_aTrailVertex[0].diffuse), 255u);
  // A bend keeps its point.
  e->TrailAt(4).angle = 0.5f;
  EXPECT_GT(BuildEnemyRibbon(e, 1.0f, 0xff808080u), 4);
}

// The turns a ribbon keeps by angle are only read back for the same angle:
// a stale or foreign entry at a point, as a history that moved on or changed
// length leaves, gives the ribbon an empty one does.
TEST_F(EnemyTrailDraw, KeptTurnsGiveTheRibbonOfAnEmptyKeep) {
  e->m_nTrailLength = 40;
  e->m_nTrailStep = 3;
  for (int k = 0; k < 40; ++k)
    e->TrailAt(k) = EnemyTrailPoint{platform::Vector3(100.0f - k * 4.0f, 50.0f + k, 0.2f), -3.0f + 0.37f * k};
  for (uint8_t mode : {uint8_t(TrailMode::Ribbon), uint8_t(TrailMode::Ribbon | TrailMode::Shrink | TrailMode::Fade)}) {
    SCOPED_TRACE(int(mode));
    e->m_byTrailMode = mode;
    for (EnemyTrailTurn& t : e->m_aTrailTurn) t = EnemyTrailTurn{};
    const int count = BuildEnemyRibbon(e, 1.5f, 0xff808080u);
    ASSERT_GT(count, 20);
    BatchVertex fresh[ENEMY_TRAIL_VERTICES];
    std::memcpy(fresh, e->m_aTrailVertex, sizeof fresh);
    // Built again from what it kept.
    ASSERT_EQ(BuildEnemyRibbon(e, 1.5f, 0xff808080u), count);
    EXPECT_EQ(std::memcmp(fresh, e->m_aTrailVertex, sizeof(BatchVertex) * count), 0);
    // Every entry one point off (the history moved on without them), then
    // every entry set for some other angle.
    std::memmove(&e->m_aTrailTurn[1], &e->m_aTrailTurn[0], sizeof(EnemyTrailTurn) * (ENEMY_TRAIL_POINTS - 1));
    ASSERT_EQ(BuildEnemyRibbon(e, 1.5f, 0xff808080u), count);
    EXPECT_EQ(std::memcmp(fresh, e->m_aTrailVertex, sizeof(BatchVertex) * count), 0);
    for (EnemyTrailTurn& t : e->m_aTrailTurn) t = EnemyTrailTurn{0x7fa00001u, 1, 0.5f, 0.5f};
    ASSERT_EQ(BuildEnemyRibbon(e, 1.5f, 0xff808080u), count);
    EXPECT_EQ(std::memcmp(fresh, e->m_aTrailVertex, sizeof(BatchVertex) * count), 0);
  }
}

// The ribbon as built point by point, each point's look-ahead and turn worked
// out on the spot: what BuildEnemyRibbon must give, bit for bit.
int RibbonPointByPoint(const CEnemy* e, float sy, platform::Color colour, BatchVertex* v) {
  const SprtInf& m = e->m_sprMain;
  const AnmSprite* r = m.m_pSprite;
  const int length = e->m_nTrailLength < ENEMY_TRAIL_POINTS ? e->m_nTrailLength : ENEMY_TRAIL_POINTS;
  const int step = e->m_nTrailStep > 0 ? e->m_nTrailStep : 1;
  int n = 0;
  for (int k = 0; k < length; k += step) {
    if (e->TrailAt(k).pos.x < -990.0f) break;
    n += 2;
  }
  if (n <= 2) return 0;
  const bool shrink = (e->m_byTrailMode & TrailMode::Shrink) != 0;
  const bool fade = (e->m_byTrailMode & TrailMode::Fade) != 0;
  const uint32_t alpha = platform::ColorA(colour);
  const float du = (r->m_fURight - r->m_fULeft) / static_cast<float>(n / 2 - 1);
  const float vTop = r->m_fVTop + m.m_fScrollV, vBottom = r->m_fVBottom + m.m_fScrollV;
  const float ox = g_GameManager.m_rcPlayField.x, oy = g_GameManager.m_rcPlayField.y;
  const float halfWidth = sy * r->m_fHeight / 2.0f;
  float u = r->m_fURight + m.m_fScrollU;
  float lastKept = 0.0f;
  int out = 0;
  for (int i = 0, k = 0; i < n / 2; ++i, k += step, u -= du) {
    const EnemyTrailPoint& p = e->TrailAt(k);
    const float a = k == 0 ? p.angle : LerpAngle(e->TrailAt(k - 1).angle, p.angle, 0.5f);
    if (shrink && k > 0 && k + step < length) {
      const float ahead = LerpAngle(e->TrailAt(k + step - 1).angle, e->TrailAt(k + step).angle, 0.5f);
      if (std::fabs(a - lastKept) < 0.00001f && std::fabs(a - ahead) < 0.00001f) continue;
    }
    lastKept = a;
    float w = halfWidth;
    if (shrink) w *= 1.0f - static_cast<float>(k) / static_cast<float>(length);
    const platform::Color c =
        fade ? (colour & 0x00ffffffu) | ((alpha - alpha * static_cast<uint32_t>(k) / static_cast<uint32_t>(length)) << 24)
             : colour;
    const float sn = std::sin(a), cs = std::cos(a);
    const float x = p.pos.x + ox, y = p.pos.y + oy;
    v[out++] = BatchVertex{x - sn * w, y + cs * w, p.pos.z, 1.0f, c, u, vTop};
    v[out++] = BatchVertex{x + sn * w, y - cs * w, p.pos.z, 1.0f, c, u, vBottom};
  }
  return out;
}

// Histories of straight runs and bends (some across the half turn), filled
// to any point, of every length and step, in each mode: the ribbon and the
// point-by-point one are the same bytes, the turns kept from the ribbon
// before or not.
TEST_F(EnemyTrailDraw, RibbonsAreThePointByPointOnes) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  m_Sprite.m_fULeft = 0.125f;
  m_Sprite.m_fURight = 0.875f;
  e->m_sprMain.m_fScrollU = 0.0625f;
  e->m_sprMain.m_fScrollV = 0.25f;
  int dropped = 0, whole = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    e->m_nTrailLength = static_cast<int16_t>(1 + next(ENEMY_TRAIL_POINTS + 4));  // a few past the history
    e->m_nTrailStep = static_cast<int16_t>(next(8));                           // 0 taken as 1
    e->m_byTrailMode = static_cast<uint8_t>(TrailMode::Ribbon | (next(4) << 1));
    const int filled = static_cast<int>(next(ENEMY_TRAIL_POINTS + 1));
    float angle = static_cast<float>(next(6283)) / 1000.0f - 3.1415f;
    for (int k = 0; k < ENEMY_TRAIL_POINTS; ++k) {
      const uint32_t turn = next(8);
      if (turn == 0) angle += static_cast<float>(next(2000)) / 1000.0f - 1.0f;  // a bend
      if (turn == 1) angle = -angle;                                            // across the half turn at times
      const float x = k < filled ? static_cast<float>(next(4000)) / 10.0f - 50.0f : -999.0f;
      e->TrailAt(k) = EnemyTrailPoint{platform::Vector3(x, static_cast<float>(next(5000)) / 10.0f, 0.25f), angle};
    }
    if (next(2)) {
      for (EnemyTrailTurn& t : e->m_aTrailTurn) t = EnemyTrailTurn{};
    }
    const float sy = static_cast<float>(1 + next(30)) / 10.0f;
    const platform::Color colour = (next(256) << 24) | 0x00c08040u;
    BatchVertex expected[ENEMY_TRAIL_VERTICES];
    const int count = RibbonPointByPoint(e, sy, colour, expected);
    ASSERT_EQ(BuildEnemyRibbon(e, sy, colour), count);
    EXPECT_EQ(std::memcmp(expected, e->m_aTrailVertex, sizeof(BatchVertex) * count), 0);
    // Some points dropped as straight, or all kept.
    const int step = e->m_nTrailStep > 1 ? e->m_nTrailStep : 1;
    const int reach = std::min<int>(std::min<int>(e->m_nTrailLength, ENEMY_TRAIL_POINTS), filled);
    const int filledPoints = reach > 0 ? (reach + step - 1) / step : 0;
    if (count > 0) (count / 2 < filledPoints ? dropped : whole) += 1;
  }
  EXPECT_GT(dropped, 40);
  EXPECT_GT(whole, 40);
}

TEST(EnemyLerpAngle, TakesTheShorterArc) {
  EXPECT_FLOAT_EQ(LerpAngle(0.2f, 0.4f, 0.5f), 0.3f);
  EXPECT_FLOAT_EQ(LerpAngle(0.4f, 0.2f, 0.5f), 0.3f);
  // 3.0 and -3.0 radians meet at ±pi, not at 0.
  EXPECT_NEAR(std::fabs(LerpAngle(3.0f, -3.0f, 0.5f)), kPi, 1e-5f);
  EXPECT_NEAR(std::cos(LerpAngle(-3.0f, 3.0f, 0.5f)), -1.0f, 1e-5f);
}

TEST(EnemyGame, TheStageRunsItsEnemiesAndTheEndRemovesThem) {
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON) << harness::LogText();
  EXPECT_TRUE(g_FrameChain.Contains(&CEnemyManager::s_Nodes.update));
  EXPECT_TRUE(g_FrameChain.Contains(&CEnemyManager::s_Nodes.drawLow));
  EXPECT_TRUE(g_FrameChain.Contains(&CEnemyManager::s_Nodes.drawHigh));
  EXPECT_EQ(harness::LogText().find("敵の初期化に失敗しました"), std::string::npos);
  int most = 0;
  for (int f = 0; f < 400; ++f) {
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    if (g_EnemyManager.m_nLiveEnemies > most) most = g_EnemyManager.m_nLiveEnemies;
  }
  EXPECT_GT(most, 0);
  h.Stop();
  EXPECT_FALSE(g_FrameChain.Contains(&CEnemyManager::s_Nodes.update));
  EXPECT_FALSE(g_FrameChain.Contains(&CEnemyManager::s_Nodes.drawLow));
}

TEST(EnemyGame, AMissingSpriteFileFailsTheRegistration) {
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  EXPECT_EQ(CEnemyManager::RegisterChain("data/stg1enm.anm", "data/nothing.anm"), -1);
  EXPECT_FALSE(g_FrameChain.Contains(&CEnemyManager::s_Nodes.update));
  EXPECT_FALSE(g_FrameChain.Contains(&CEnemyManager::s_Nodes.drawLow));
  EXPECT_EQ(g_pSprtCtrlInf->GetScript(ENEMY_SCRIPT_BASE), nullptr);  // the first file was let go again
  EXPECT_EQ(CEnemyManager::RegisterChain("data/stg1enm.anm", nullptr), 0);
  EXPECT_NE(g_pSprtCtrlInf->GetScript(ENEMY_SCRIPT_BASE), nullptr);
  CEnemyManager::CutChain();
  EXPECT_EQ(g_pSprtCtrlInf->GetScript(ENEMY_SCRIPT_BASE), nullptr);
  h.Stop();
}

}  // namespace

namespace {

// The sample's first stage played with the shot held: the enemies spawn,
// move, fire, take the player's shots and die, the guardian takes its boss
// slot, and everything stays finite and inside the pool.
TEST(EnemyGame, TheSampleStagePlaysWithThePlayersShots) {
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL, 0, 0), FRAME_GO_ON) << harness::LogText();
  g_GameManager.m_pRunRecord->fPower = 128.0f;
  int most = 0, bossFrames = 0, mostBullets = 0, mostItems = 0;
  for (int f = 0; f < 1500; ++f) {
    const uint16_t word = INPUT_SHOT | ((f / 60) % 2 ? INPUT_LEFT : INPUT_RIGHT);
    ASSERT_EQ(h.Step(word), FRAME_GO_ON) << f;
    if (g_EnemyManager.m_nLiveEnemies > most) most = g_EnemyManager.m_nLiveEnemies;
    bossFrames += g_EnemyManager.IsBossPresent();
    if (g_BulletManager.m_nLiveBullets > mostBullets) mostBullets = g_BulletManager.m_nLiveBullets;
    int items = 0;
    for (int i = 0; i < ITEM_POOL; ++i) items += g_ItemManager.m_aItems[i].m_bInUse != 0;
    if (items > mostItems) mostItems = items;
    for (const CEnemy& e : g_EnemyManager.m_aEnemies) {
      if (!e.IsInUse()) continue;
      ASSERT_TRUE(std::isfinite(e.m_vPos.x) && std::isfinite(e.m_vPos.y)) << f;
      ASSERT_TRUE(std::isfinite(e.m_fAngle)) << f;
    }
  }
  EXPECT_GT(most, 1);
  EXPECT_GT(bossFrames, 0);
  EXPECT_GT(mostBullets, 10);  // the enemies fired
  EXPECT_GT(g_GameManager.m_pRunRecord->dwScore, 0u);
  EXPECT_GT(mostItems, 0);  // some fell to the shots with their drops
  EXPECT_EQ(harness::LogText().find("error"), std::string::npos) << harness::LogText();
  h.Stop();
}

}  // namespace

#include "tests/stage/stage_test_util.h"

namespace {

// One sub a trail mode, named m<mode>: the sprite, the trail with the
// given length, hit length and step, then the motion, to frame 9999.
template <size_t N>
std::string TrailSubs(const uint8_t (&modes)[N], const std::string& trail, const std::string& motion) {
  std::string script;
  for (uint8_t mode : modes)
    script += "sub m" + std::to_string(mode) + "\n  0 SetSprite 0\n  0 SetTrail " + std::to_string(mode) + ", " +
              trail + "\n  0 " + motion + "\n  9999 End\n";
  return script;
}
constexpr const char* kOrbit = "StartOrbit 0, 192, 160, 0, 0.5, 0.05, 60, 0";

// The draw layers on the headless device: a white enemy sprite file in
// slot 15, each enemy's main sprite and its afterimages as quads, a ribbon
// as one strip of the vertices it built.
class EnemyDeviceDraw : public EnemyTest {
 protected:
  void SetUp() override {
    using namespace stage_test;
    m_Files["data/stg1enm.anm"] = WriteAnmFile({WhiteEntry({ShowScript(0, 0)})});
    EnemyTest::SetUp();
    ASSERT_EQ(g_pSprtCtrlInf->LoadAnm(ENEMY_SPRITE_SLOT, "data/stg1enm.anm", ENEMY_SCRIPT_BASE), 0) << m_Env.Log();
  }
  void TearDown() override {
    g_pSprtCtrlInf->ReleaseAnm(ENEMY_SPRITE_SLOT);
    EnemyTest::TearDown();
  }
  // Triangles the layers submit.
  uint32_t DrawnTriangles() {
    m_Env.m_pDevice->ResetCounters();
    g_pSprtCtrlInf->ResetBatch();
    g_EnemyManager.DrawLayers(0, ENEMY_DRAW_LAYERS);
    g_pSprtCtrlInf->FlushBatch();
    return m_Env.m_pDevice->Counters().primitives;
  }
};

TEST_F(EnemyDeviceDraw, AfterimagesAndRibbonsSubmitWhatTheyBuilt) {
  Load("sub plain\n  0 SetSprite 0\n  0 SetVelocity 1, 0, 0\n  9999 End\n"
       "sub images\n  0 SetSprite 0\n  0 SetVelocity 1, 0, 0\n  0 SetTrail 1, 10, 0, 2\n  9999 End\n"
       "sub only\n  0 SetSprite 0\n  0 SetVelocity 1, 0, 0\n  0 SetTrail 0x11, 10, 0, 2\n  9999 End\n"
       "sub ribbon\n  0 SetSprite 0\n  0 SetVelocity 1, 0, 0.001\n  0 SetTrail 0x8, 10, 0, 2\n  9999 End\n");
  const platform::Vector3 at(100.0f, 100.0f, 0.0f);
  struct Case {
    int sub;
    uint32_t triangles;
  } cases[] = {{0, 2}, {1, 2 + 4 * 2}, {2, 4 * 2}, {3, 2 + (10 - 2)}};
  for (const Case& c : cases) {
    g_EnemyManager.Initialize();
    CEnemy* e = g_EnemyManager.SpawnEnemy(c.sub, at, -1, -2, -1, false);
    ASSERT_NE(e->m_sprMain.m_pSprite, nullptr) << c.sub;
    Frames(3);  // the history still filling: only its filled points draw
    if (c.sub == 1) {
      EXPECT_EQ(DrawnTriangles(), 2u + 1u * 2u);
    }
    Frames(12);
    ASSERT_TRUE(e->IsInUse()) << c.sub;
    EXPECT_EQ(DrawnTriangles(), c.triangles) << c.sub;
  }
}

// What a draw leaves in the batch and on the device.
struct BatchShot {
  std::vector<uint8_t> batch;
  ptrdiff_t write, flush;
  int32_t blendRuns, lastRunStart;
  uint8_t lastRunAdditive, drawMode;
  const platform::Texture* texture;
  uint32_t drawCalls, primitives;
  bool operator==(const BatchShot& o) const {
    return batch == o.batch && write == o.write && flush == o.flush && blendRuns == o.blendRuns &&
           lastRunStart == o.lastRunStart && lastRunAdditive == o.lastRunAdditive && drawMode == o.drawMode &&
           texture == o.texture && drawCalls == o.drawCalls && primitives == o.primitives;
  }
};

BatchShot TakeShot(const SprtCtrlInf& s, platform::Device& dev) {
  BatchShot shot;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.m_aBatch);
  shot.batch.assign(bytes, bytes + sizeof s.m_aBatch);
  shot.write = s.m_pBatchWrite - s.m_aBatch;
  shot.flush = s.m_pBatchFlush - s.m_aBatch;
  shot.blendRuns = s.m_nBlendRuns;
  shot.lastRunStart = s.m_aBlendRuns[s.m_nBlendRuns - 1].start;
  shot.lastRunAdditive = s.m_aBlendRuns[s.m_nBlendRuns - 1].additive;
  shot.drawMode = s.m_bDrawMode;
  shot.texture = s.m_pCurrentTexture;
  shot.drawCalls = dev.Counters().drawCalls;
  shot.primitives = dev.Counters().primitives;
  return shot;
}

// A ribbon is written into the batch as the triangle list DrawStrip makes of
// the strip BuildEnemyRibbon builds: the same bytes, pointers, blend runs
// and device calls, in the middle of the batch and at its end (drawn and
// rewound first), with its texture bound or not, its blend the open run's or
// not, and nothing at all where the strip would draw nothing.
TEST_F(EnemyDeviceDraw, ARibbonGoesIntoTheBatchAsItsStripWould) {
  // Straight on, then round a circle: a shrinking ribbon drops the straight
  // run's middle points and keeps the turning ones. Then plain, shrinking
  // and fading ribbons round a circle, and a shrinking one whose history is
  // still filling (its last point may not be kept), and a straight one still
  // filling, which keeps only its first point and draws nothing.
  Load("sub ribbon\n  0 SetSprite 0\n  0 SetTrail 0x1e, 48, 0, 4\n  0 SetVelocity 2, 0, 0\n"
       "  30 StartOrbit 0, 192, 160, 0, 0.5, 0.05, 60, 0\n  9999 End\n"
       "sub plain\n  0 SetSprite 0\n  0 SetTrail 0x18, 40, 0, 3\n"
       "  0 StartOrbit 0, 192, 160, 0, 0.5, 0.05, 60, 0\n  9999 End\n"
       "sub shrinking\n  0 SetSprite 0\n  0 SetTrail 0x1a, 40, 0, 3\n"
       "  0 StartOrbit 0, 192, 160, 0, 0.5, 0.05, 60, 0\n  9999 End\n"
       "sub fading\n  0 SetSprite 0\n  0 SetTrail 0x1c, 40, 0, 3\n"
       "  0 StartOrbit 0, 192, 160, 0, 0.5, 0.05, 60, 0\n  9999 End\n"
       "sub filling\n  0 SetSprite 0\n  0 SetTrail 0x1e, 90, 0, 4\n"
       "  0 StartOrbit 0, 192, 160, 0, 0.5, 0.05, 60, 0\n  9999 End\n"
       "sub straight\n  0 SetSprite 0\n  0 SetTrail 0x1e, 90, 0, 4\n  0 SetVelocity 2, 0, 0\n  9999 End\n");
  SprtCtrlInf* s = g_pSprtCtrlInf;
  AnmSprite untextured{};
  untextured.m_nTextureSlot = SPRT_TEXTURE_SLOT_COUNT - 1;
  ASSERT_EQ(s->GetTexture(untextured.m_nTextureSlot), nullptr);
  for (int sub : {0, 1, 2, 3, 4, 5}) {
    g_EnemyManager.Initialize();
    CEnemy* e = g_EnemyManager.SpawnEnemy(sub, platform::Vector3(100.0f, 100.0f, 0.0f), -1, -2, -1, false);
    ASSERT_NE(e->m_sprMain.m_pSprite, nullptr);
    Frames(50);
    if (sub >= 4) {
      ASSERT_EQ(e->TrailAt(52).pos.x, -999.0f) << "filled";
    }
    ASSERT_TRUE(e->IsInUse());
    SprtInf& m = e->m_sprMain;
    const int count = BuildEnemyRibbon(e, m.m_fScaleY, m.m_dwColor);
    if (sub == 5) {
      ASSERT_EQ(count, 2);
    } else {
      ASSERT_GT(count, 6) << sub;
    }
    if (sub == 0) {
      ASSERT_LT(count, 2 * 12) << "no straight run dropped";
    }
    // Additive: a new blend run of the batch; AdditiveApart: a device that
    // draws one blend at a time, the queued quad drawn first.
    // ExactlyFull: the list ends at the batch's end.
    enum Setting { Middle, NearlyFull, ExactlyFull, OtherTexture, Additive, AdditiveApart, Transparent, Untextured };
    for (Setting setting :
         {Middle, NearlyFull, ExactlyFull, OtherTexture, Additive, AdditiveApart, Transparent, Untextured}) {
      SCOPED_TRACE(testing::Message() << "sub " << sub << " setting " << setting);
      const SprtInf saved = m;
      // Three vertices short of the room the ribbon's list needs.
      const ptrdiff_t nearlyFull = SPRT_BATCH_VERTICES - 3 * (count > 2 ? count - 2 : 1) + 3;
      auto shoot = [&](bool direct) {
        std::memset(s->m_aBatch, 0x5a, sizeof s->m_aBatch);
        s->ResetBatch();
        s->InvalidateRenderCache();
        SprtInf other = m;
        other.m_dwFlags &= ~SprtFlags::Additive;
        s->Draw(&other);  // a quad queued before the ribbon, leaving its texture and blend
        if (setting == NearlyFull) s->m_pBatchWrite = s->m_aBatch + nearlyFull;
        if (setting == ExactlyFull) s->m_pBatchWrite = s->m_aBatch + nearlyFull - 3;
        if (setting == OtherTexture) s->ClearCurrentTexture();
        if (setting == Additive || setting == AdditiveApart) m.m_dwFlags |= SprtFlags::Additive;
        m_Env.m_pSystem->Headless().blendsMixInOnePass = setting != AdditiveApart;
        if (setting == Transparent) m.m_dwColor &= 0x00ffffffu;
        if (setting == Untextured) m.m_pSprite = &untextured;
        m_Env.m_pDevice->ResetCounters();
        if (direct) {
          g_EnemyManager.DrawLayers(0, ENEMY_DRAW_LAYERS);
        } else {
          const int n = BuildEnemyRibbon(e, m.m_fScaleY, m.m_dwColor);
          if (n > 2) s->DrawStrip(&m, e->m_aTrailVertex, n);
        }
        const BatchShot shot = TakeShot(*s, *m_Env.m_pDevice);
        m = saved;
        return shot;
      };
      for (EnemyTrailTurn& t : e->m_aTrailTurn) t = EnemyTrailTurn{};
      const BatchShot strip = shoot(false);
      for (EnemyTrailTurn& t : e->m_aTrailTurn) t = EnemyTrailTurn{};
      const BatchShot list = shoot(true);
      const bool drawn = setting != Transparent && setting != Untextured && sub != 5;
      const ptrdiff_t start = setting == NearlyFull    ? (drawn ? 0 : nearlyFull)  // rewound
                              : setting == ExactlyFull ? nearlyFull - 3
                                                       : 6;  // after the quad
      EXPECT_EQ(strip.write, start + (drawn ? 3 * (count - 2) : 0));
      const bool flushed = drawn && (setting == NearlyFull || setting == OtherTexture || setting == AdditiveApart);
      EXPECT_EQ(strip.drawCalls, flushed ? 1u : 0u);
      EXPECT_TRUE(list == strip) << "write " << list.write << " / " << strip.write << ", flush " << list.flush
                                 << " / " << strip.flush << ", draw calls " << list.drawCalls << " / "
                                 << strip.drawCalls << ", bytes " << (list.batch == strip.batch ? "same" : "differ");
    }
  }
}

// The turns a drawn ribbon keeps by angle are used only for the angle they
// were worked out for: entries left by the frames drawn so far, entries set
// for other angles (with wrong values in them) and entries set with a
// `set` other than 1 give the bytes a cleared cache gives, in every mode.
TEST_F(EnemyDeviceDraw, ADrawnRibbonUsesOnlyTheTurnsOfItsAngles) {
  const uint8_t modes[] = {0x08, 0x0a, 0x0c, 0x0e};
  Load(TrailSubs(modes, "40, 0, 3", kOrbit));
  SprtCtrlInf* s = g_pSprtCtrlInf;
  for (int sub = 0; sub < 4; ++sub) {
    g_EnemyManager.Initialize();
    CEnemy* e = g_EnemyManager.SpawnEnemy(sub, platform::Vector3(100.0f, 100.0f, 0.0f), -1, -2, -1, false);
    ASSERT_NE(e->m_sprMain.m_pSprite, nullptr);
    std::vector<uint8_t> cleared;
    for (int frame = 0; frame < 50; ++frame) {
      Frames(1);
      ASSERT_TRUE(e->IsInUse());
      auto shoot = [&] {
        s->ResetBatch();
        g_EnemyManager.DrawLayers(0, ENEMY_DRAW_LAYERS);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s->m_aBatch);
        return std::vector<uint8_t>(bytes, reinterpret_cast<const uint8_t*>(s->m_pBatchWrite));
      };
      EnemyTrailTurn kept[ENEMY_TRAIL_POINTS];
      std::memcpy(kept, e->m_aTrailTurn, sizeof kept);
      for (EnemyTrailTurn& t : e->m_aTrailTurn) t = EnemyTrailTurn{};
      cleared = shoot();
      std::memcpy(e->m_aTrailTurn, kept, sizeof kept);
      EXPECT_EQ(shoot(), cleared) << "mode " << int(modes[sub]) << " frame " << frame << ": kept turns";
      for (int k = 0; k < ENEMY_TRAIL_POINTS; ++k) {
        uint32_t bits;
        const float other = e->m_aTrail[k].angle + 0.25f;
        std::memcpy(&bits, &other, sizeof bits);
        e->m_aTrailTurn[k] = EnemyTrailTurn{k % 2 ? bits : bits ^ 1u, 1, 5.0f, -7.0f};
      }
      EXPECT_EQ(shoot(), cleared) << "mode " << int(modes[sub]) << " frame " << frame << ": other angles";
      for (EnemyTrailTurn& t : e->m_aTrailTurn) t.set = 2;
      EXPECT_EQ(shoot(), cleared) << "mode " << int(modes[sub]) << " frame " << frame << ": set otherwise";
      std::memcpy(e->m_aTrailTurn, kept, sizeof kept);
    }
    ASSERT_GT(cleared.size(), 6 * sizeof(BatchVertex) * 8);
  }
}

// An enemy's sprite and afterimages as every sprite draw would take them:
// the sprite at the enemy, then moved to each point, turned, narrowed and
// faded there, each drawn through DrawRotated (the texture checked each
// time). The draw layers give
// the same batch, device calls and sprite afterwards, turned or not,
// anchored or not, shaken, with the colour multiplier on, and without a
// texture or with nothing left to see.
TEST_F(EnemyDeviceDraw, AfterimagesDrawAsTheSpritePathWouldDrawThem) {
  // Afterimages only, then a shrinking and a fading one after the sprite itself.
  const uint8_t modes[] = {0x11, 0x13, 0x15, 0x17, 0x03, 0x05};
  Load(TrailSubs(modes, "30, 0, 4", kOrbit));
  SprtCtrlInf* s = g_pSprtCtrlInf;
  AnmSprite untextured{};
  untextured.m_nTextureSlot = SPRT_TEXTURE_SLOT_COUNT - 1;
  ASSERT_EQ(s->GetTexture(untextured.m_nTextureSlot), nullptr);
  // What the layers did before: the main sprite's place and turn as
  // DrawEnemy sets them, then each afterimage through DrawRotated, then the
  // kept scale and colour back.
  auto drawnOneByOne = [&](CEnemy* e) {
    SprtInf& m = e->m_sprMain;
    if (e->m_abyFlags[2] & EnemyFlags::TurnSprite) {
      m.m_vRotation.z = e->m_fAngle;
      m.m_dwFlags |= SprtFlags::RotationDirty;
    }
    m.m_vPos = e->m_vPos + m.m_vAltPos;
    m.m_vPos.z = 0.29f;
    if (!(e->m_byTrailMode & TrailMode::TrailOnly) && !e->IsHidden()) {
      m.m_vPos += platform::Vector3(g_GameManager.m_rcPlayField.x, g_GameManager.m_rcPlayField.y, 0.0f);
      s->DrawRotated(&m);
    }
    const float sx = m.m_fScaleX, sy = m.m_fScaleY;
    const platform::Color colour = m.m_dwColor;
    const int length = e->m_nTrailLength;
    const uint32_t alpha = platform::ColorA(colour);
    int points[ENEMY_TRAIL_POINTS];
    const int n = EnemyAfterimagePoints(e, points);
    for (int i = 0; i < n; ++i) {
      const int k = points[i];
      const EnemyTrailPoint& p = e->TrailAt(k);
      if (e->m_abyFlags[2] & EnemyFlags::TurnSprite) {
        m.m_vRotation.z = p.angle;
        m.m_dwFlags |= SprtFlags::RotationDirty;
      }
      if (e->m_byTrailMode & TrailMode::Shrink) {
        m.m_fScaleX = sx - sx * static_cast<float>(k) / static_cast<float>(length);
        m.m_dwFlags |= SprtFlags::ScaleDirty;
      }
      if (e->m_byTrailMode & TrailMode::Fade)
        m.m_dwColor = (colour & 0x00ffffffu) |
                      ((alpha - alpha * static_cast<uint32_t>(k) / static_cast<uint32_t>(length)) << 24);
      m.m_vPos = p.pos + m.m_vAltPos;
      m.m_vPos.z = 0.3f;
      m.m_vPos += platform::Vector3(g_GameManager.m_rcPlayField.x, g_GameManager.m_rcPlayField.y, 0.0f);
      s->DrawRotated(&m);
    }
    m.m_fScaleX = sx;
    m.m_fScaleY = sy;
    m.m_dwColor = colour;
  };
  enum Setting { Plain, Turned, Anchored, Shaken, Multiplied, Untextured, Transparent };
  for (int sub = 0; sub < 6; ++sub) {
    g_EnemyManager.Initialize();
    CEnemy* e = g_EnemyManager.SpawnEnemy(sub, platform::Vector3(100.0f, 100.0f, 0.0f), -1, -2, -1, false);
    ASSERT_NE(e->m_sprMain.m_pSprite, nullptr);
    Frames(40);
    ASSERT_TRUE(e->IsInUse());
    int points[ENEMY_TRAIL_POINTS];
    ASSERT_EQ(EnemyAfterimagePoints(e, points), 7);
    const auto saved = std::make_unique<CEnemy>(*e);  // every draw starts from it
    for (Setting setting : {Plain, Turned, Anchored, Shaken, Multiplied, Untextured, Transparent}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(modes[sub]) << " setting " << setting);
      BatchShot shots[2];
      SprtInf after[2];
      for (int way = 0; way < 2; ++way) {
        *e = *saved;
        SprtInf& m = e->m_sprMain;
        std::memset(s->m_aBatch, 0x5a, sizeof s->m_aBatch);
        s->ResetBatch();
        s->InvalidateRenderCache();
        s->m_fDrawOffsetX = s->m_fDrawOffsetY = 0.0f;
        s->m_nColorMulEnabled = 0;
        if (setting == Turned) e->m_abyFlags[2] |= EnemyFlags::TurnSprite;
        if (setting == Anchored) m.m_dwFlags |= SprtFlags::AnchorLeft | SprtFlags::AnchorTop;
        if (setting == Shaken) s->m_fDrawOffsetX = 2.25f, s->m_fDrawOffsetY = -1.5f;
        if (setting == Multiplied) s->m_nColorMulEnabled = 1, s->m_dwColorMul = 0x80604020u;
        if (setting == Untextured) m.m_pSprite = &untextured;
        if (setting == Transparent) m.m_dwColor &= 0x00ffffffu;
        m_Env.m_pDevice->ResetCounters();
        if (way == 0)
          drawnOneByOne(e);
        else
          g_EnemyManager.DrawLayers(0, ENEMY_DRAW_LAYERS);
        shots[way] = TakeShot(*s, *m_Env.m_pDevice);
        after[way] = m;
      }
      const bool drawn = setting != Untextured && setting != Transparent;
      EXPECT_EQ(shots[0].write, drawn ? (sub < 4 ? 7 : 8) * 6 : 0);
      EXPECT_TRUE(shots[1] == shots[0]) << "write " << shots[1].write << " / " << shots[0].write << ", bytes "
                                        << (shots[1].batch == shots[0].batch ? "same" : "differ");
      EXPECT_EQ(std::memcmp(&after[1], &after[0], sizeof after[0]), 0) << "the sprite afterwards";
    }
  }
  s->m_fDrawOffsetX = s->m_fDrawOffsetY = 0.0f;
  s->m_nColorMulEnabled = 0;
}

}  // namespace

namespace {

// Enemy sprite scripts 10 to 14 (2314 to 2318) for the direction sprites.
class EnemyDirectionSprites : public EnemyTest {
 protected:
  void SetUp() override {
    using namespace stage_test;
    m_Files["data/stg1enm.anm"] =
        WriteAnmFile({WhiteEntry({ShowScript(10, 0), ShowScript(11, 0), ShowScript(12, 0), ShowScript(13, 0),
                                  ShowScript(14, 0)})});
    EnemyTest::SetUp();
    ASSERT_EQ(g_pSprtCtrlInf->LoadAnm(ENEMY_SPRITE_SLOT, "data/stg1enm.anm", ENEMY_SCRIPT_BASE), 0) << m_Env.Log();
  }
  void TearDown() override {
    g_pSprtCtrlInf->ReleaseAnm(ENEMY_SPRITE_SLOT);
    EnemyTest::TearDown();
  }
};

// The script started on each change: entry 0 still from the start, 1 still
// after moving left, 2 still after moving right, 3 moving left, 4 moving
// right (scripts 2304 + the entry's number); a mirrored enemy, which moves
// against its velocity's x, takes the left and right entries the other way.
TEST_F(EnemyDirectionSprites, StartTheEntryOfEachChange) {
  Load("sub a\n  0 SetDirectionSprites 10, 11, 12, 13, 14\n  1 SetVelocity -1, 0, 0\n  2 SetVelocity 0, 0, 0\n"
       "  3 SetVelocity 1, 0, 0\n  4 SetVelocity 0, 0, 0\n  5 SetVelocity 1, 0, 0\n  9999 End\n");
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    g_EnemyManager.Initialize();
    CEnemy* e = Spawn(0, 192.0f, 100.0f, -1, -2, -1, mirrored);
    std::vector<int> scripts{e->m_sprMain.m_nScript};
    std::vector<float> xs{e->m_vPos.x};
    for (int f = 1; f <= 5; ++f) {
      Frames(1);
      scripts.push_back(e->m_sprMain.m_nScript);
      xs.push_back(e->m_vPos.x);
    }
    if (!mirrored) {
      EXPECT_EQ(scripts, (std::vector<int>{2314, 2317, 2315, 2318, 2316, 2318}));
    } else {
      EXPECT_EQ(scripts, (std::vector<int>{2314, 2318, 2316, 2317, 2315, 2317}));
    }
    // Left on the screen is the left entry in both cases.
    EXPECT_EQ(xs[1] < xs[0], !mirrored);
    // The same direction again starts nothing new.
    e->m_sprMain.m_nScript = 7;
    Frames(1);
    EXPECT_EQ(e->m_sprMain.m_nScript, 7);
  }
}

}  // namespace
