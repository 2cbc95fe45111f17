// A game started through the harness points the stage's links at the game
// manager: the stage background, the effects and the enemy scripts read the
// run's stage, difficulty, rank, shot type and gauge.
#include <gtest/gtest.h>

#include "game/game_manager.h"
#include "stage/stage_bg.h"
#include "stage/stage_link.h"
#include "stage/stage_links.h"
#include "tests/harness/harness.h"

TEST(StageLink, AGameLinksTheStageComponentsToItself) {
  ResetStageGameLink();
  ResetStageLinks();
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.StartGame(DIFFICULTY_HARD, 2, 1), FRAME_GO_ON) << harness::LogText();
  EXPECT_EQ(g_StageGameLink.stageNumber(), 1);
  float x = 0, y = 0;
  g_StageGameLink.playFieldOrigin(&x, &y);
  EXPECT_EQ(x, 32.0f);
  EXPECT_EQ(y, 16.0f);
  g_GameManager.m_nQuendle = 1234;
  EXPECT_EQ(g_StageGameLink.quendleValue(), 1234);
  EXPECT_EQ(*g_StageLinks.pDifficulty, DIFFICULTY_HARD);
  EXPECT_EQ(*g_StageLinks.pDifficultyMask, 1u << DIFFICULTY_HARD);
  EXPECT_EQ(*g_StageLinks.pShotType, 5);
  EXPECT_EQ(*g_StageLinks.pCharacter, 2);
  EXPECT_EQ(g_StageLinks.pRank, &g_GameManager.m_nRank);
  g_StageLinks.setPower(48.0f);
  EXPECT_EQ(g_GameManager.m_pRunRecord->fPower, 48.0f);
  // The stage background runs the stage's file: its first music path.
  ASSERT_NE(g_StageBg.MusicPath(0), nullptr);
  h.Stop();
  ResetStageGameLink();
  ResetStageLinks();
}
