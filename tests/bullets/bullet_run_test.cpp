// The bullets and items in a running game on the sample data: the game
// registers the bullet manager with the sample's bullet sprite file, the
// slow-down option reads its live count, patterns fly and are drawn, the
// full-power chain pays its values frame by frame, and the game's end takes
// everything away.
#include <gtest/gtest.h>

#include "core/chain.h"
#include "platform/gfx/device.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/run_record.h"
#include "game/start_components.h"
#include "graphics/sprite_manager.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "player/player.h"
#include "enemy/enemy.h"
#include "harness/harness.h"

namespace {

BulletSpawnInfo Ring(int type, int ways) {
  BulletSpawnInfo info;
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  info.type = static_cast<int16_t>(type);
  info.pos = platform::Vector3(192.0f, 120.0f, 0.0f);
  info.ways = static_cast<int16_t>(ways);
  info.layers = 1;
  info.aimMode = AIM_RING;
  info.speed1 = info.speed2 = 1.5f;
  info.flags = BULLET_FLAG_FLASH_SMALL;
  info.exSound = -1;
  return info;
}

TEST(BulletRun, TheGameRunsBulletsAndItemsOnTheSampleData) {
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON) << harness::LogText();
  // The stage's enemies would add their own bullets to the counts here.
  g_FrameChain.RemoveNode(&CEnemyManager::s_Nodes.update);
  EXPECT_TRUE(g_FrameChain.Contains(&g_BulletManager.m_UpdateNode));
  EXPECT_TRUE(g_FrameChain.Contains(&g_BulletManager.m_DrawNode));
  ASSERT_NE(g_pSprtCtrlInf, nullptr);
  EXPECT_EQ(g_pSprtCtrlInf->ScriptSlot(g_pSprtCtrlInf->GetScript(512)), BULLET_SPRITE_SLOT);
  EXPECT_EQ(g_BulletManager.m_aTypes[10].drawList, 0);

  // Past the player's stage start, which cancels every bullet for 60 frames.
  ASSERT_EQ(h.Run(70), FRAME_GO_ON);
  ASSERT_NE(g_Player.m_byState, PLAYER_RESPAWNING);
  // Every type in its colours; the game reads the live count.
  int placed = 0;
  for (int type = 0; type <= 10; ++type) {
    BulletSpawnInfo info = Ring(type, 8);
    info.color = static_cast<int16_t>(type % 8);
    g_BulletManager.SpawnBulletPattern(info);
    placed += 8;
  }
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  EXPECT_EQ(Components().liveBulletCount(), placed);
  const uint32_t primitives = g_Supervisor.m_pDevice->LastFrame().primitives;
  ASSERT_EQ(h.Run(30), FRAME_GO_ON);
  EXPECT_EQ(Components().liveBulletCount(), placed);  // all still on the field
  for (int list = 0; list < BULLET_DRAW_LISTS; ++list) EXPECT_NE(g_BulletManager.m_apDrawList[list], nullptr) << list;
  EXPECT_GT(g_Supervisor.m_pDevice->LastFrame().primitives, primitives + static_cast<uint32_t>(placed));

  // The full-power chain: small power items spawned below full power, taken
  // one a frame after the power was raised to full by other means.
  g_BulletManager.CancelAllBullets(0);
  ASSERT_EQ(h.Run(30), FRAME_GO_ON);
  EXPECT_EQ(Components().liveBulletCount(), 0);
  StgDataInf* rr = g_GameManager.m_pRunRecord;
  rr->fPower = 0.0f;
  Item* items[32];
  for (int i = 0; i < 32; ++i) items[i] = g_ItemManager.SpawnItem(platform::Vector3(40.0f, 300.0f, 0.0f), ITEM_POWER, ITEM_FALL);
  rr->fPower = 128.0f;
  g_GameManager.m_cFullPowerChain = 0;
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(items[i]->m_cType, ITEM_POWER);
    items[i]->m_vPos = g_Player.m_vPos;
    items[i]->m_vVelocity = platform::Vector3(0.0f, 0.0f, 0.0f);
    const uint32_t before = rr->dwScore;
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    const int chain = i + 1 < ITEM_CHAIN_LENGTH ? i + 1 : ITEM_CHAIN_LENGTH;
    EXPECT_EQ((rr->dwScore - before) * 10, static_cast<uint32_t>(ItemChainValues[chain])) << "item " << i;
    EXPECT_EQ(items[i]->m_bInUse, 0);
  }
  EXPECT_EQ(g_GameManager.m_cFullPowerChain, ITEM_CHAIN_LENGTH);

  h.Stop();
  EXPECT_FALSE(g_FrameChain.Contains(&g_BulletManager.m_UpdateNode));
  EXPECT_EQ(g_BulletManager.m_nLiveBullets, 0);
  EXPECT_EQ(g_BulletManager.m_aBullets[BULLET_SENTINEL].m_wState, BULLET_SENTINEL_STATE);
}

}  // namespace
