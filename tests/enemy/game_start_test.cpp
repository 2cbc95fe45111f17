// The stage's enemy script file through a game's start and end, on the
// headless harness with the sample data.
#include <gtest/gtest.h>

#include "enemy/ecl_file.h"
#include "game/game_manager.h"
#include "harness/harness.h"

namespace {

TEST(EclGameStart, TheStageLoadsItsScriptFileAndTheEndReleasesIt) {
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON) << harness::LogText();
  EXPECT_EQ(g_GameManager.m_nStage, 1);
  ASSERT_TRUE(g_EclFile.IsLoaded());
  EXPECT_GT(g_EclFile.SubCount(), 3);
  EXPECT_EQ(harness::LogText().find("敵データの読み込みに失敗しました"), std::string::npos);
  ASSERT_EQ(h.Run(3), FRAME_GO_ON);
  h.Stop();
  EXPECT_FALSE(g_EclFile.IsLoaded());
}

}  // namespace
