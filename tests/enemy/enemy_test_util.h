// Shared set-up of the enemy tests: the enemy manager with every action
// handler, scripts assembled from text and loaded as the stage's file, a
// run record, the player at rest (its boxes empty), the bullet manager with
// the sample's bullet sprites on the headless device, the items, a HUD
// record, a recording replay that takes the frame's event flags, and
// enemies given a sprite record so that they have a body.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/random.h"
#include "core/supervisor.h"
#include "core/chain.h"
#include "core/config.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"
#include "game/text_overlay.h"
#include "player/player.h"
#include "enemy/ecl_action_handlers.h"
#include "enemy/enemy.h"
#include "stage/stage_bg.h"
#include "game/game_link.h"
#include "tests/graphics/sprite_test_util.h"
#include "tests/enemy/ecl_test_util.h"
#include "sampledata/bullets.h"

namespace enemytest {

class EnemyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Env.Init(nullptr));
    m_Files["data/etama.png"] = sampledata::bullets_detail::EtamaPng();
    m_Files["data/etama.anm"] = sampledata::bullets_detail::EtamaAnm("data/etama.png");
    ASSERT_TRUE(m_Env.OpenArchive(m_Files));
    g_BulletManager.Reset();
    g_BulletManager.m_pszAnmName = "data/etama.anm";
    ASSERT_EQ(CBulletManager::OnAdded(&g_BulletManager), 0);
    m_pSavedHud = g_Hud.m_pData;
    m_pHud = std::make_unique<HudData>();
    m_pHud->dialogue.scriptIndex = -1;
    g_Hud.m_pData = m_pHud.get();
    ResetGameLink();
    InstallEnemyActions();
    g_EnemyManager.Initialize();
    ResetNeighbours();
    g_EffectManager.Initialize();
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Random.m_wState = 0x2b41;
    g_Random.m_dwCallCount = 0;
    m_pSavedRecord = g_GameManager.m_pRunRecord;
    m_Record = StgDataInf{};
    m_Record.fLives = 2.0f;
    g_GameManager.m_pRunRecord = &m_Record;
    g_GameManager.m_nStage = 1;
    g_GameManager.m_nRank = 16;
    g_GameManager.m_nRankMin = 10;
    g_GameManager.m_nRankMax = 32;
    g_GameManager.m_nRankFraction = 0;
    g_GameManager.m_nQuendle = 0;
    g_GameManager.m_nQuendleMax = 100000;
    g_GameManager.m_nProgress = 0;
    g_GameManager.m_bFreeze = 0;
    g_GameManager.m_dwModeFlags = 0;
    g_GameManager.m_pConfig = &m_Config;
    g_GameLink.pRank = &g_GameManager.m_nRank;
    g_GameLink.pStage = &g_GameManager.m_nStage;
    g_GameLink.pPlayerPos = &g_Player.m_vPos;
    g_GameLink.pBossBar = &g_Hud.m_bBossBar;
    std::memset(g_GameManager.m_aSpellCards, 0, sizeof g_GameManager.m_aSpellCards);
    m_Sprite = AnmSprite{};
    m_Sprite.m_fWidth = 32.0f;
    m_Sprite.m_fHeight = 32.0f;
    ASSERT_EQ(CReplayManager::BeginStage(REPLAY_MODE_RECORD, "replay/qz9_00.rpy"), 0);
    ASSERT_NE(g_pReplayManager, nullptr);
  }
  void TearDown() override {
    g_FrameChain.ReleaseAll();
    CBulletManager::OnRemoved(&g_BulletManager);
    g_BulletManager.Reset();
    g_Hud.m_pData = m_pSavedHud;
    m_Env.Shutdown();
    g_GameManager.m_pRunRecord = m_pSavedRecord;
    g_GameManager.m_pConfig = nullptr;
    g_EclFile.Release();
    ResetGameLink();
    ResetNeighbours();
  }

  // The player at rest with no aim targets, the bullet, item and HUD
  // stand-ins empty, the frame's replay events cleared.
  static void ResetNeighbours() {
    g_Player.Clear();
    g_Player.m_vPos = platform::Vector3(192.0f, 384.0f, 0.0f);
    g_Player.m_vHomingTarget = g_Player.m_vAimTarget = platform::Vector3(-999.0f, -999.0f, 0.0f);
    g_Player.m_nTargetChosen = 0;
    for (int i = 0; i < BULLET_POOL; ++i) g_BulletManager.m_aBullets[i].Release();
    g_ItemManager.Clear();
    g_Hud.m_bBossBar = 0;
    g_Hud.m_fBossLifeTarget = 0.0f;
    g_Hud.m_nBossTimer = g_Hud.m_nBossStars = 0;
    for (int k = 0; k < HUD_SEGMENTS; ++k) {
      g_Hud.m_afSegmentStart[k] = g_Hud.m_afSegmentEnd[k] = 0.0f;
      g_Hud.m_adwSegmentColor[k] = 0;
    }
    if (g_Hud.m_pData) {
      for (BonusText& b : g_Hud.m_pData->bonus) b = BonusText{};
      g_Hud.m_pData->dialogue.scriptIndex = -1;
    }
    g_EnemyManager.m_spell = SpellCardState{};
    ClearEvents();
  }
  // Bullets in the pool (not free).
  static int LiveBullets() {
    int n = 0;
    for (int i = 0; i < BULLET_POOL; ++i) n += g_BulletManager.m_aBullets[i].m_wState != BULLET_FREE;
    return n;
  }
  // Items in use, and the k-th of them in slot order.
  static int Items() {
    int n = 0;
    for (int i = 0; i < ITEM_POOL; ++i) n += g_ItemManager.m_aItems[i].m_bInUse != 0;
    return n;
  }
  static const Item& ItemAt(int k) {
    for (int i = 0; i < ITEM_POOL; ++i)
      if (g_ItemManager.m_aItems[i].m_bInUse && k-- == 0) return g_ItemManager.m_aItems[i];
    return *g_ItemManager.Spare();
  }
  // The HUD's point bonus and spell-card bonus texts.
  static int32_t PointBonus() { return g_Hud.m_pData->bonus[0].shown ? g_Hud.m_pData->bonus[0].value : -1; }
  static int32_t CardBonus() { return g_Hud.m_pData->bonus[2].shown ? g_Hud.m_pData->bonus[2].value : -1; }
  static uint16_t Events() { return g_pReplayManager != nullptr ? g_pReplayManager->m_wEvents : 0; }
  static void ClearEvents() {
    if (g_pReplayManager != nullptr) g_pReplayManager->m_wEvents = 0;
  }
  // The player's shots deal damage d this frame and every frame after to
  // whatever overlaps the box around (x, y); bomb: the player's bomb runs.
  static void Damage(int d, bool bomb = false, float x = 192.0f, float y = 100.0f) {
    g_Player.SetDamageBox(0, platform::Vector3(x, y, 0.0f), 64.0f, 64.0f, d);
    g_Player.m_Bomb.running = bomb;
  }

  void Load(const std::string& text) {
    std::vector<uint8_t> image = ecltest::Assemble(text);
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(ecltest::LoadBytes(image), 0);
  }

  // Spawns from the timeline's call with a body of 32 × 32.
  CEnemy* Spawn(int sub, float x = 192.0f, float y = 100.0f, int32_t life = -1, int32_t item = -2, int32_t score = -1,
                bool mirrored = false) {
    CEnemy* e = g_EnemyManager.SpawnEnemy(sub, platform::Vector3(x, y, 0.0f), life, item, score, mirrored);
    Body(e);
    return e;
  }
  void Body(CEnemy* e) { e->m_sprMain.m_pSprite = &m_Sprite; }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) g_EnemyManager.Update();
  }

  sprite_test::SpriteEnv m_Env;
  std::map<std::string, sprite_test::Bytes> m_Files;  // the archive; derived fixtures add to it
  std::unique_ptr<HudData> m_pHud;
  HudData* m_pSavedHud = nullptr;
  StgDataInf m_Record;
  ConfigInf m_Config{};
  StgDataInf* m_pSavedRecord = nullptr;
  AnmSprite m_Sprite;
};

// An enemy that waits (its script goes on for a long time).
inline const char* kIdle = "sub idle\n  9999 End\n";

}  // namespace enemytest
