// The game link: a game started through the harness points it at the game
// manager, the player and the HUD, so that the stage background, the
// effects and the enemy scripts read the run's stage, difficulty, rank, shot
// type, gauge and player; without a game it answers as a game at rest, and
// its aim at the player is the player's own.
#include <gtest/gtest.h>

#include <cstring>

#include "game/game_link.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "player/player.h"
#include "stage/stage_bg.h"
#include "harness/harness.h"

TEST(GameLink, AGameLinksTheStageAndTheEnemiesToItself) {
  ResetGameLink();
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.StartGame(DIFFICULTY_HARD, 2, 1), FRAME_GO_ON) << harness::LogText();
  EXPECT_EQ(*g_GameLink.pStage, 1);
  float x = 0, y = 0;
  g_GameLink.playFieldOrigin(&x, &y);
  EXPECT_EQ(x, 32.0f);
  EXPECT_EQ(y, 16.0f);
  g_GameManager.m_nQuendle = 1234;
  EXPECT_EQ(g_GameLink.quendleValue(), 1234);
  EXPECT_EQ(*g_GameLink.pDifficulty, DIFFICULTY_HARD);
  EXPECT_EQ(*g_GameLink.pDifficultyMask, 1u << DIFFICULTY_HARD);
  EXPECT_EQ(*g_GameLink.pShotType, 5);
  EXPECT_EQ(*g_GameLink.pCharacter, 2);
  EXPECT_EQ(g_GameLink.pRank, &g_GameManager.m_nRank);
  EXPECT_EQ(g_GameLink.pPlayerPos, &g_Player.m_vPos);
  EXPECT_EQ(g_GameLink.pBossBar, &g_Hud.m_bBossBar);
  g_GameLink.setPower(48.0f);
  EXPECT_EQ(g_GameManager.m_pRunRecord->fPower, 48.0f);
  // The stage background runs the stage's file: its first music path.
  ASSERT_NE(g_StageBg.MusicPath(0), nullptr);
  h.Stop();
  ResetGameLink();
}

// A test that wrote through the defaults (as the scripts do to the boss bar)
// gets them back from the reset, not just the links.
TEST(GameLink, TheResetPutsTheGameAtRestBack) {
  ResetGameLink();
  *g_GameLink.pDifficulty = 3;
  *g_GameLink.pRank = 40;
  *g_GameLink.pStage = 5;
  *g_GameLink.pBossBar = 1;
  g_GameLink.pPlayerPos->x = 10.0f;
  int32_t other = 7;
  g_GameLink.pRank = &other;
  ResetGameLink();
  EXPECT_NE(g_GameLink.pRank, &other);
  EXPECT_EQ(*g_GameLink.pDifficulty, 1);
  EXPECT_EQ(*g_GameLink.pDifficultyMask, 1u << 1);
  EXPECT_EQ(*g_GameLink.pRank, 16);
  EXPECT_EQ(*g_GameLink.pCharacter, 0);
  EXPECT_EQ(*g_GameLink.pShotType, 0);
  EXPECT_EQ(*g_GameLink.pStage, 0);
  EXPECT_EQ(*g_GameLink.pBossBar, 0);
  EXPECT_EQ(g_GameLink.pPlayerPos->x, 192.0f);
  EXPECT_EQ(g_GameLink.pPlayerPos->y, 384.0f);
  float x = 0, y = 0;
  g_GameLink.playFieldOrigin(&x, &y);
  EXPECT_EQ(x, 32.0f);
  EXPECT_EQ(y, 16.0f);
  EXPECT_EQ(g_GameLink.quendleValue(), 0);
  EXPECT_EQ(g_GameLink.quendleMax(), 0);
  EXPECT_EQ(g_GameLink.stageClearShown(), 0);
  EXPECT_EQ(g_GameLink.isDialogueHolding(), 0);
}

// Enemies aim through the link, bullets through the player: in a game both
// read the same position, and replays need the same bits from both.
TEST(GameLink, TheAimAtThePlayerIsThePlayers) {
  const platform::Vector3 saved = g_Player.m_vPos;
  g_Player.m_vPos = platform::Vector3(192.0f, 384.0f, 0.0f);
  g_GameLink.pPlayerPos = &g_Player.m_vPos;
  const platform::Vector3 points[] = {
      {192.0f, 384.0f, 0.0f}, {192.0f, 100.0f, 0.0f},  {0.0f, 384.0f, 0.0f},   {383.5f, 447.25f, 0.0f},
      {13.7f, 22.1f, 5.0f},   {192.0f, 384.5f, 0.0f},  {-40.0f, 500.0f, 0.0f}, {191.99f, 383.99f, 0.0f},
  };
  for (const platform::Vector3& from : points) {
    const float viaLink = AngleToPlayer(from);
    const float viaPlayer = g_Player.AngleToPlayer(from.x, from.y);
    EXPECT_EQ(std::memcmp(&viaLink, &viaPlayer, sizeof(float)), 0) << from.x << ", " << from.y;
  }
  g_Player.m_vPos = saved;
  ResetGameLink();
}
