// The sample data's stages 1 to 3 through the program's own loaders: the
// background and effect files load, the camera flies its loop and jumps
// back over it, the boss label parks the script, and the layers draw.
#include <gtest/gtest.h>

#include <string>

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
    bool jumped = false;
    for (int frame = 0; frame < 600; ++frame) {
      CStageBg::OnUpdate(&g_StageBg);
      const float y = g_StageBg.m_Camera.eye.y;
      if (y < lastY) jumped = true;
      lastY = y;
    }
    EXPECT_TRUE(jumped);
    EXPECT_TRUE(g_StageBg.IsCameraUsable());
    EXPECT_GT(g_StageBg.m_BackdropA.m_nSprite, 0);
    // One frame of drawing: some ground and some scenery pass the culling.
    m_F.M().ResetBatch();
    CStageBg::OnDrawBack(&g_StageBg);
    CStageBg::OnDrawFront(&g_StageBg);
    int drawn[3] = {0, 0, 0};
    for (const StdPlacement& p : g_StageBg.m_pFile->placements)
      if (g_StageBg.m_pFile->objects[p.object].flags & STD_OBJECT_DRAWN) ++drawn[p.object];
    EXPECT_GT(drawn[0], 0);
    EXPECT_GT(drawn[2], 0);
    // The boss: the fog darkens over 120 frames and the script parks.
    const uint32_t fog = g_StageBg.m_Fog.color;
    g_StageBg.m_nLabelRequest = 1;
    CStageBg::OnUpdate(&g_StageBg);
    const int clock = g_StageBg.m_ScriptClock.current;
    for (int frame = 0; frame < 1100; ++frame) CStageBg::OnUpdate(&g_StageBg);
    EXPECT_EQ(g_StageBg.m_ScriptClock.current, clock);
    EXPECT_NE(g_StageBg.m_Fog.color, fog);
    EXPECT_EQ(g_StageBg.m_anChannelFrames[STAGE_CHANNEL_EYE], 0);  // at rest
    CStageBg::OnDeleted(&g_StageBg);
    CEffectManager::OnDeleted(&g_EffectManager);
  }
}

}  // namespace
