// Shared fixture of the bullet, laser and item tests: a headless device and
// sprite manager with the sample's bullet sprite file loaded through the
// bullet manager's own loader, a run record, a fixture player with known
// boxes, the effect manager and the text overlay cleared, and the generator
// at a known state.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/sound_player.h"
#include "core/chain.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/run_record.h"
#include "game/text_overlay.h"
#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "player/player.h"
#include "enemy/enemy.h"
#include "stage/effect_manager.h"
#include "tests/graphics/sprite_test_util.h"
#include "sampledata/bullets.h"

namespace bullet_test {

using Vec = platform::Vector3;
constexpr float kPi = 3.14159265358979323846f;

// SetUp fills the globals in a fixed order and ends by loading the bullet sprites. TearDown undoes
// this and shuts the environment down last, so each test starts from the same state.
class BulletFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Env.Init(nullptr));
    std::map<std::string, sprite_test::Bytes> files;
    // Both files live in an in-memory archive, and the animation script is given the image's
    // archive path, data/etama.png.
    files["data/etama.png"] = sampledata::bullets_detail::EtamaPng();
    files["data/etama.anm"] = sampledata::bullets_detail::EtamaAnm("data/etama.png");
    ASSERT_TRUE(m_Env.OpenArchive(files));
    g_Supervisor.m_nNextScene = SCENE_GAME;
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_GameManager.Clear();
    g_GameManager.SetPlayFieldRects();
    // The game manager and the player hold pointers to m_Record and m_Shots, which are fixture
    // members and last only as long as the test.
    m_Record = StgDataInf{};
    m_Record.fLives = 2.0f;
    m_Record.fBombs = 3.0f;
    g_GameManager.m_pRunRecord = &m_Record;
    g_GameManager.m_nDifficulty = DIFFICULTY_NORMAL;
    g_GameManager.m_nQuendleMax = 100000;
    g_GameManager.InitRank();
    g_EffectManager.Initialize();
    g_TextOverlay.m_nPopupNext = 0;
    g_TextOverlay.m_nReservedPopupNext = 0;
    for (ScorePopup& p : g_TextOverlay.m_aPopups) p.active = 0;
    for (ScorePopup& p : g_TextOverlay.m_aReservedPopups) p.active = 0;
    ClearSounds();
    g_EnemyManager.m_spell = SpellCardState{};
    // A fixed generator state and a zeroed call count make random values repeat from run to run.
    g_Random.m_wState = 0x2345;
    g_Random.m_dwCallCount = 0;
    g_Player.Clear();
    m_Shots = ShotFile{};
    m_Shots.header.itemFlySpeed = 8.0f;
    m_Shots.header.itemBoxSide = 24.0f;
    m_Shots.header.itemCollectLine = 128.0f;
    g_Player.m_apShotFiles[0] = &m_Shots;
    PlacePlayer(192.0f, 400.0f);
    g_BulletManager.Reset();
    // The animation name must be in place before OnAdded loads it. A nonzero result fails the
    // setup.
    g_BulletManager.m_pszAnmName = "data/etama.anm";
    ASSERT_EQ(CBulletManager::OnAdded(&g_BulletManager), 0);
  }
  void TearDown() override {
    g_FrameChain.ReleaseAll();  // a replay recorder a test started
    // OnRemoved runs before Reset and before the environment's Shutdown, the reverse of SetUp.
    CBulletManager::OnRemoved(&g_BulletManager);
    g_BulletManager.Reset();
    g_ItemManager.Clear();
    g_EffectManager.Initialize();
    g_Player.Clear();
    g_GameManager.Clear();
    g_EnemyManager.m_spell = SpellCardState{};
    ClearSounds();
    m_Env.Shutdown();
  }

  // The player at (x, y): hit box 2 × 2 half-sides, graze box 8, item box
  // 16 (before the items' own box).
  void PlacePlayer(float x, float y) {
    // The boxes are computed from x and y here, not from m_vHitHalf, so a test that moves the
    // player must call this again.
    CPlayer& p = g_Player;
    p.m_vPos = Vec(x, y, 0.0f);
    p.m_vHitHalf = Vec(2.0f, 2.0f, 0.0f);
    p.m_vHitMin = Vec(x - 2.0f, y - 2.0f, 0.0f);
    p.m_vHitMax = Vec(x + 2.0f, y + 2.0f, 0.0f);
    p.m_vGrazeMin = Vec(x - 8.0f, y - 8.0f, 0.0f);
    p.m_vGrazeMax = Vec(x + 8.0f, y + 8.0f, 0.0f);
    p.m_vItemMin = Vec(x - 16.0f, y - 16.0f, 0.0f);
    p.m_vItemMax = Vec(x + 16.0f, y + 16.0f, 0.0f);
  }

  static BulletSpawnInfo Pattern(int type, int color, Vec pos, int ways, int layers, int aimMode, float angle1,
                                 float angle2, float speed1, float speed2, uint32_t flags = 0) {
    BulletSpawnInfo info;
    // The memset leaves every field that is not set below at zero, padding included. exSound is
    // then set to -1 on its own.
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.type = static_cast<int16_t>(type);
    info.color = static_cast<int16_t>(color);
    info.pos = pos;
    info.ways = static_cast<int16_t>(ways);
    info.layers = static_cast<int16_t>(layers);
    info.aimMode = static_cast<uint16_t>(aimMode);
    info.angle1 = angle1;
    info.angle2 = angle2;
    info.speed1 = speed1;
    info.speed2 = speed2;
    info.flags = flags;
    info.exSound = -1;
    return info;
  }
  // One bullet of type 1 at pos flying at angle with speed.
  CBullet* One(Vec pos, float angle, float speed, uint32_t flags = 0, int type = 1) {
    // The next slot is read before spawning, and that slot is what is returned, so tests check it
    // against null.
    CBullet* next = g_BulletManager.m_pNextSlot;
    BulletSpawnInfo info = Pattern(type, 0, pos, 1, 1, AIM_FAN, angle, 0.0f, speed, speed, flags);
    g_BulletManager.SpawnBulletPattern(info);
    return next;
  }
  // The laser starts from a one-way pattern of type 0 and color 1. Its hit window runs from frame
  // 0 up to the fade frame count.
  static LaserSpawnInfo Laser(Vec pos, float angle, int warmup, int active, int fade, float width = 16.0f) {
    LaserSpawnInfo info = Pattern(0, 1, pos, 1, 1, 1, angle, 0.0f, 0.0f, 0.0f);
    info.aimMode = 1;
    info.tailStart = 0.0f;
    info.tipStart = 200.0f;
    info.maxLength = 200.0f;
    info.width = width;
    info.warmupFrames = warmup;
    info.activeFrames = active;
    info.fadeFrames = fade;
    info.hitStartFrame = 0;
    info.hitEndFrame = fade;
    return info;
  }

  void Update(int n = 1) {
    // Each call advances the bullet manager by one frame, and an n of 0 or below runs none.
    for (int i = 0; i < n; ++i) CBulletManager::OnUpdate(&g_BulletManager);
  }
  int Live() const {
    int n = 0;
    for (int i = 0; i < BULLET_POOL; ++i) n += g_BulletManager.m_aBullets[i].m_wState != BULLET_FREE;
    return n;
  }
  int LiveItems() const {
    int n = 0;
    for (int i = 0; i < ITEM_POOL; ++i) n += g_ItemManager.m_aItems[i].m_bInUse;
    return n;
  }
  static void ClearSounds() {
    for (int32_t& id : g_SoundPlayer.m_anEffectQueue) id = -1;
  }
  static bool SoundQueued(int id) {
    for (int32_t q : g_SoundPlayer.m_anEffectQueue)
      if (q == id) return true;
    return false;
  }
  // The value a popup shows (-1 for the minus glyph).
  static int32_t PopupValue(const ScorePopup& p) {
    // Digits are stored lowest first, so digitCount 3 with digits 3, 2, 1 gives 123.
    if (p.digitCount == 1 && p.digits[0] == kPopupMinusGlyph) return -1;
    int32_t v = 0;
    for (int i = p.digitCount - 1; i >= 0; --i) v = v * 10 + p.digits[i];
    return v;
  }
  static const ScorePopup& Popup(int i) { return g_TextOverlay.m_aPopups[i]; }
  // The score read is ten times the record's field: a stored 1234 reads as 12340.
  uint32_t Score() const { return m_Record.dwScore * 10; }

  sprite_test::SpriteEnv m_Env;
  StgDataInf m_Record;
  ShotFile m_Shots;
};

}  // namespace bullet_test
