// The sample data's stages 1 to 3 through the program's own loaders: the
// background and effect files load, the camera flies its passes and jumps
// back over them without a seam in the scenery, the script never runs away
// and keeps its camera over the ground, the fog changes on the way, the
// boss label parks the script, and the layers draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>

#include "core/archive.h"
#include "stage_test_util.h"

namespace {

using namespace stage_test;

class SampleStages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_F.Init(nullptr));
    m_F.M().CreateQuadVertexBuffer();
    ASSERT_TRUE(g_ArcFile.Open(QZ09_BUILD_DIR "/" DATA_ARCHIVE_NAME));
  }
  void TearDown() override {
    CStageBg::OnDeleted(&g_StageBg);
    CEffectManager::OnDeleted(&g_EffectManager);
    m_F.Shutdown();
  }
  StageFixture m_F;
};

TEST_F(SampleStages, LoadFlyAndDraw) {
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    g_nTestStage = stage;
    ASSERT_EQ(CStageBg::OnAdded(&g_StageBg), 0) << m_F.m_Env.Log();
    ASSERT_EQ(CEffectManager::OnAdded(&g_EffectManager), 0) << m_F.m_Env.Log();
    EXPECT_EQ(g_StageBg.m_nSpellBgCount, 1);
    // Stage n's theme and boss: pieces 2n and 2n + 1.
    EXPECT_EQ(std::string(g_StageBg.MusicPath(0)), "bgm/qz09_0" + std::to_string(2 * stage) + ".mid");
    EXPECT_EQ(std::string(g_StageBg.MusicPath(1)), "bgm/qz09_0" + std::to_string(2 * stage + 1) + ".mid");
    EXPECT_NE(m_F.M().GetScript(772), nullptr);  // the camera-anchored effect
    EXPECT_NE(m_F.M().GetScript(732), nullptr);  // the spell background
    float lastY = -1.0f;
    int jumps = 0;
    for (int frame = 0; frame < 600; ++frame) {
      CStageBg::OnUpdate(&g_StageBg);
      const float y = g_StageBg.m_Camera.eye.y;
      if (y < lastY) ++jumps;
      lastY = y;
    }
    EXPECT_EQ(jumps, 0);  // the first pass is longer than 600 frames
    EXPECT_TRUE(g_StageBg.IsCameraUsable());
    EXPECT_GT(g_StageBg.m_BackdropA.m_nSprite, 0);
    // One frame of drawing: some ground and some scenery pass the culling.
    m_F.M().ResetBatch();
    CStageBg::OnDrawBack(&g_StageBg);
    CStageBg::OnDrawFront(&g_StageBg);
    std::vector<int> drawn(g_StageBg.m_pFile->objects.size(), 0);
    for (const StdPlacement& p : g_StageBg.m_pFile->placements)
      if (g_StageBg.m_pFile->objects[p.object].flags & STD_OBJECT_DRAWN) ++drawn[p.object];
    EXPECT_GT(drawn[0], 0);  // ground
    EXPECT_GT(*std::max_element(drawn.begin() + 3, drawn.end()), 0);  // standing scenery
    // The boss: the fog darkens over 120 frames and the script parks.
    const uint32_t fog = g_StageBg.m_Fog.color;
    g_StageBg.m_nLabelRequest = 1;
    CStageBg::OnUpdate(&g_StageBg);
    const int clock = g_StageBg.m_ScriptClock.current;
    for (int frame = 0; frame < 1300; ++frame) CStageBg::OnUpdate(&g_StageBg);
    EXPECT_EQ(g_StageBg.m_ScriptClock.current, clock);
    EXPECT_NE(g_StageBg.m_Fog.color, fog);
    EXPECT_EQ(g_StageBg.m_anChannelFrames[STAGE_CHANNEL_EYE], 0);  // at rest
    CStageBg::OnDeleted(&g_StageBg);
    CEffectManager::OnDeleted(&g_EffectManager);
  }
}

// A whole stage of flight and more: every update ends with the script
// waiting for a later instruction (no runaway loop), the camera stays over
// the strip and above the ground, it jumps back once per pass, and the
// facing, the up vector, the field of view and the fog all change on the
// way.
TEST_F(SampleStages, TheFlightRunsItsPassesWithoutRunningAway) {
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    g_nTestStage = stage;
    ASSERT_EQ(CStageBg::OnAdded(&g_StageBg), 0) << m_F.m_Env.Log();
    ASSERT_EQ(CEffectManager::OnAdded(&g_EffectManager), 0) << m_F.m_Env.Log();
    const StdData& file = *g_StageBg.m_pFile;
    const int count = file.InstrCount();
    float lastY = -1.0f;
    int jumps = 0;
    std::set<std::tuple<float, float, float>> facings, ups;
    std::set<float> fovs, fogEnds;
    std::set<uint32_t> fogColours;
    for (int frame = 0; frame < 12000; ++frame) {
      CStageBg::OnUpdate(&g_StageBg);
      const int index = g_StageBg.m_nInstrIndex;
      ASSERT_TRUE(index >= 0 && index < count) << "frame " << frame;
      const StdInstr& next = file.script[index];
      ASSERT_TRUE(next.op == STD_OP_WAIT_LABEL || next.time >= g_StageBg.m_ScriptClock.current)
          << "frame " << frame << ": instruction " << index << " at " << next.time << " was left behind";
      const StageCamera& c = g_StageBg.m_Camera;
      ASSERT_TRUE(std::isfinite(c.eye.x) && std::isfinite(c.eye.y) && std::isfinite(c.eye.z)) << frame;
      ASSERT_LT(std::fabs(c.eye.x), 200.0f) << frame;
      ASSERT_TRUE(c.eye.y > -10.0f && c.eye.y < 1034.0f) << frame << " " << c.eye.y;
      ASSERT_TRUE(c.eye.z < -80.0f && c.eye.z > -800.0f) << frame << " " << c.eye.z;
      // The view never looks along the up vector.
      const platform::Vector3 f = c.facing, u = c.up;
      const float cosine = (f.x * u.x + f.y * u.y + f.z * u.z) /
                           std::sqrt((f.x * f.x + f.y * f.y + f.z * f.z) * (u.x * u.x + u.y * u.y + u.z * u.z));
      ASSERT_LT(std::fabs(cosine), 0.99f) << frame;
      if (c.eye.y < lastY) ++jumps;
      lastY = c.eye.y;
      if (frame % 30 == 0) {
        facings.insert({f.x, f.y, f.z});
        ups.insert({u.x, u.y, u.z});
        fovs.insert(c.fov);
        fogEnds.insert(g_StageBg.m_Fog.end);
        fogColours.insert(g_StageBg.m_Fog.color);
        ASSERT_LT(g_StageBg.m_Fog.start, g_StageBg.m_Fog.end) << frame;
      }
    }
    EXPECT_GE(jumps, 12000 / 700);
    EXPECT_GT(facings.size(), 3u);
    EXPECT_GT(ups.size(), 3u);
    EXPECT_GT(fovs.size(), 3u);
    EXPECT_GT(fogEnds.size(), 3u);
    EXPECT_GT(fogColours.size(), 3u);
    CStageBg::OnDeleted(&g_StageBg);
    CEffectManager::OnDeleted(&g_EffectManager);
  }
}

// The scenery repeats with the camera's pass: whatever stands at y in the
// window the camera sees after a jump stands 1024 further on before it, so
// the jump back shows the same picture.
TEST_F(SampleStages, TheSceneryRepeatsWithThePass) {
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    g_nTestStage = stage;
    ASSERT_EQ(CStageBg::OnAdded(&g_StageBg), 0) << m_F.m_Env.Log();
    std::multiset<std::tuple<int, int, int, int>> near, far;
    for (const StdPlacement& p : g_StageBg.m_pFile->placements) {
      const int x = static_cast<int>(std::lround(p.pos.x)), y = static_cast<int>(std::lround(p.pos.y));
      const int z = static_cast<int>(std::lround(p.pos.z));
      if (y >= -300 && y < 1700) near.insert({p.object, x, y, z});
      if (y >= 724 && y < 2724) far.insert({p.object, x, y - 1024, z});
    }
    EXPECT_GT(near.size(), 20u);
    EXPECT_EQ(near, far);
    CStageBg::OnDeleted(&g_StageBg);
  }
}

}  // namespace
