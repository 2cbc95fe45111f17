// The player on its own: a run record, the game manager's rectangles, shot
// files read from the sample descriptions (or a test's own), and frames stepped
// with a game input word. No sprite manager: scripts neither run nor end.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/chain.h"
#include "core/input.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"
#include "game/run_record.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "player/player.h"
#include "player/shot_file.h"
#include "enemy/enemy.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"
#include "sampledata/player.h"

namespace testplayer {

inline ShotFile ReadDesc(const ShotFileDesc& desc) {
  ShotFile f;
  const std::vector<uint8_t> bytes = WriteShotFile(desc);
  ShotFileError error = ShotFileError::None;
  EXPECT_TRUE(ReadShotFile(bytes.data(), bytes.size(), &f, &error)) << ShotFileErrorName(error);
  return f;
}

// One entry firing periodically from the player.
inline ShotEntry Periodic(int16_t interval, int16_t phase, int16_t damage, float speed = 10.0f) {
  ShotEntry e{};
  e.interval = interval;
  e.phase = phase;
  e.width = e.height = 8.0f;
  e.angle = -1.5707964f;
  e.speed = speed;
  e.damage = damage;
  e.script = 1040;
  e.sound = -1;
  e.fire = SHOT_FIRE_PERIODIC;
  return e;
}

// A header like the sample's with one list per level.
inline ShotFileDesc DescWithLists(const std::vector<std::vector<ShotEntry>>& lists, const std::vector<int>& thresholds) {
  ShotFileDesc desc = sampledata::PlayerShotDesc(0, false);
  desc.lists = lists;
  desc.levels.clear();
  for (size_t i = 0; i < thresholds.size(); ++i) desc.levels.push_back({static_cast<uint32_t>(i), thresholds[i]});
  return desc;
}

// Live effects of a type (and colour, when given): with no effect update in
// these tests every effect spawned since the set-up stays.
inline int Effects(int type, platform::Color colour = 0) {
  int n = 0;
  for (const CEffect& e : g_EffectManager.m_aEffects)
    n += e.active && e.type == type && (colour == 0 || e.sprite.m_dwColor == colour);
  return n;
}

class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pSavedSprites = g_pSprtCtrlInf;
    g_pSprtCtrlInf = nullptr;
    g_EnemyManager.m_spell = SpellCardState{};
    g_BulletManager.Reset();
    g_ItemManager.Clear();
    ArmBulletProbe();
    m_nBulletStops = m_nBulletCancels = m_nAnimatedCancels = 0;
    g_EffectManager.Initialize();
    g_StageBg.m_dwTintRequest = 0;
    g_StageBg.m_nTintHold = 0;
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Supervisor.m_nNextScene = 0;
    g_GameManager.Clear();
    g_GameManager.SetPlayFieldRects();
    m_Record = StgDataInf{};
    m_Record.fLives = 2.0f;
    m_Record.fBombs = 3.0f;
    g_GameManager.m_pRunRecord = &m_Record;
    g_GameManager.m_nQuendleMax = 200000;
    g_GameManager.m_nFrame = 100;
    g_GameManager.m_pConfig = &m_Config;
    g_GameManager.m_nStage = 1;
    g_wGameInput = 0;
    // A recording replay takes the frame's event flags; no chain runs here,
    // so they add up until a test clears them.
    ASSERT_EQ(CReplayManager::BeginStage(REPLAY_MODE_RECORD, "replay/qz9_00.rpy"), 0);
    ASSERT_NE(g_pReplayManager, nullptr);
  }
  static uint16_t Events() { return g_pReplayManager != nullptr ? g_pReplayManager->m_wEvents : 0; }
  static void ClearEvents() {
    if (g_pReplayManager != nullptr) g_pReplayManager->m_wEvents = 0;
  }
  void TearDown() override {
    g_FrameChain.ReleaseAll();
    g_EffectManager.Initialize();
    g_GameManager.m_pRunRecord = nullptr;
    g_GameManager.m_pConfig = nullptr;
    g_wGameInput = 0;
    g_pSprtCtrlInf = m_pSavedSprites;
  }

  // The stage start of a shot type with the sample files (or the given
  // normal and focused files).
  void Start(int shotType, const ShotFile* normal = nullptr, const ShotFile* focused = nullptr) {
    g_GameManager.m_byShotType = static_cast<uint8_t>(shotType);
    g_GameManager.m_byCharacter = static_cast<uint8_t>(shotType / 2);
    m_Files[0] = normal != nullptr ? *normal : ReadDesc(sampledata::PlayerShotDesc(shotType, false));
    m_Files[1] = focused != nullptr ? *focused : ReadDesc(sampledata::PlayerShotDesc(shotType, true));
    p.Clear();
    p.m_apShotFiles[0] = &m_Files[0];
    p.m_apShotFiles[1] = &m_Files[1];
    p.Setup(shotType, true);
  }
  // Started, and stepped until the stage's invulnerability has run out.
  void StartNormal(int shotType) {
    Start(shotType);
    Step(0, 240);
    ASSERT_EQ(p.m_byState, PLAYER_NORMAL);
  }
  void Step(uint16_t input = 0, int n = 1) {
    for (int i = 0; i < n; ++i) {
      g_wGameInput = input;
      p.Frame();
      CountBulletProbe();
    }
  }
  // What the player asks of the bullets, through a probe bullet in slot 0
  // kept moving: a frame in which it was stopped counts a stop; a frame that
  // opened the no-spawn window counts a cancel, an animated one when the
  // probe went on as its cancel animation.
  void ArmBulletProbe() {
    CBullet& b = g_BulletManager.m_aBullets[0];
    b.m_wState = BULLET_ACTIVE;
    b.m_vVelocity = platform::Vector3(1.0f, 0.0f, 0.0f);
    g_BulletManager.m_nNoSpawnFrames = 0;
  }
  void CountBulletProbe() {
    const CBullet& b = g_BulletManager.m_aBullets[0];
    if (b.m_vVelocity.x == 0.0f) ++m_nBulletStops;
    if (g_BulletManager.m_nNoSpawnFrames == BULLET_NO_SPAWN_FRAMES) {
      ++m_nBulletCancels;
      if (b.m_wState == BULLET_CANCELLING) ++m_nAnimatedCancels;
    }
    ArmBulletProbe();
  }
  // Live items, and those of a type and motion.
  static int Items(int type = -1, int motion = -1) {
    int n = 0;
    for (int i = 0; i < ITEM_POOL; ++i) {
      const Item& it = g_ItemManager.m_aItems[i];
      n += it.m_bInUse && (type < 0 || it.m_cType == type) && (motion < 0 || it.m_cMotion == motion);
    }
    return n;
  }
  int m_nBulletStops = 0, m_nBulletCancels = 0, m_nAnimatedCancels = 0;
  int FlyingShots() const {
    int n = 0;
    for (const PlayerBullet& s : p.m_aShots) n += s.state != SHOT_FREE;
    return n;
  }

  CPlayer& p = g_Player;
  StgDataInf m_Record{};
  ConfigInf m_Config{};
  ShotFile m_Files[2];
  SprtCtrlInf* m_pSavedSprites = nullptr;
};

}  // namespace testplayer
