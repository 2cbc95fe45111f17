// The items: spawning (slots, the spare, the arc's draws, refused types),
// the motions over frames (fall, flight, arc, the respawn release, the
// bottom), pulling and releasing, the top-edge marker, and every type's
// pick-up effect on score, power, bombs, lives, rank and the gauges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/hud.h"
#include "game/replay_manager.h"
#include "game/start_components.h"
#include "bullets/item_manager.h"
#include "tests/bullets/bullet_fixture.h"
#include "enemy/enemy.h"

namespace {

using namespace bullet_test;

std::vector<int> g_Messages;
std::vector<int> g_Rows;
void RecordMessage(int m) { g_Messages.push_back(m); }
void RecordRow(int r) { g_Rows.push_back(r); }

class Items : public BulletFixture {
 protected:
  void SetUp() override {
    BulletFixture::SetUp();
    m_Components = *DefaultGameComponents();
    m_Components.hudShowMessage = &RecordMessage;
    m_Components.hudMarkRow = &RecordRow;
    SetGameComponents(&m_Components);
    g_Messages.clear();
    g_Rows.clear();
    g_EnemyManager.m_spell.m_nState = 0;
  }
  void TearDown() override {
    SetGameComponents(nullptr);
    BulletFixture::TearDown();
  }
  int Rank() const { return g_GameManager.m_nRank * 100 + g_GameManager.m_nRankFraction; }
  // An item of the type taken at the player (the player at (192, y)) in
  // the next update; the score gained.
  uint32_t Take(int type, float y = 400.0f, int motion = ITEM_FALL) {
    PlacePlayer(192.0f, y);
    const uint32_t before = Score();
    m_pTaken = g_ItemManager.SpawnItem(Vec(192, y, 0), type, motion);
    Update();
    return Score() - before;
  }
  const ScorePopup& LastPopup() const { return g_TextOverlay.m_aPopups[g_TextOverlay.m_nPopupNext - 1]; }

  GameComponents m_Components;
  Item* m_pTaken = nullptr;
};

TEST_F(Items, SpawnTakesTheNextFreeSlotTheSpareWhenFullAndRefusesOtherTypes) {
  g_ItemManager.m_nNextSlot = 1099;
  Item* a = g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_POINT, ITEM_FALL);
  Item* b = g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_POINT, ITEM_FALL);
  ASSERT_EQ(a, &g_ItemManager.m_aItems[1099]);
  EXPECT_EQ(b, &g_ItemManager.m_aItems[0]);
  EXPECT_EQ(a->m_vVelocity, Vec(0, -2.2f, 0));
  EXPECT_EQ(a->m_sprite.m_nScript, 708 + ITEM_POINT);
  EXPECT_NE(a->m_sprite.m_dwFlags & SprtFlags::NoZWrite, 0u);
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), 10, ITEM_FALL), g_ItemManager.Spare());
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), -1, ITEM_FALL), g_ItemManager.Spare());
  EXPECT_EQ(LiveItems(), 2);
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_BOMB, 3)->m_cMotion, ITEM_FLY);
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_BOMB, 4)->m_cMotion, ITEM_FALL);
  for (int i = 0; i < ITEM_POOL; ++i) g_ItemManager.m_aItems[i].m_bInUse = 1;
  const int next = g_ItemManager.m_nNextSlot;
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_POINT, ITEM_FALL), g_ItemManager.Spare());
  EXPECT_EQ(g_ItemManager.m_nNextSlot, next);
  // At full power power items come as converted ones.
  g_ItemManager.Clear();
  m_Record.fPower = 128.0f;
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_POWER, ITEM_FALL)->m_cType, ITEM_CONVERTED_POWER);
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_LARGE_POWER, ITEM_FALL)->m_cType, ITEM_CONVERTED_POWER);
  EXPECT_EQ(g_ItemManager.SpawnItem(Vec(10, 10, 0), ITEM_FULL_POWER, ITEM_FALL)->m_cType, ITEM_FULL_POWER);
}

TEST_F(Items, TheArcDrawsItsTargetXFirstAndRunsSixtyFramesThenFalls) {
  CRandom shadow = g_Random;
  Item* it = g_ItemManager.SpawnItem(Vec(100, 300, 0), ITEM_POWER, ITEM_ARC);
  const float r1 = shadow.NextFloat01(), r2 = shadow.NextFloat01();
  EXPECT_EQ(g_Random.m_dwCallCount, shadow.m_dwCallCount);
  EXPECT_EQ(it->m_vArcTarget, Vec(r1 * 288.0f + 48.0f, r2 * 192.0f - 64.0f, 0.0f));
  EXPECT_EQ(it->m_vVelocity, Vec(100, 300, 0));  // the start
  Update(31);  // t = 30 / 60
  EXPECT_NEAR(it->m_vPos.x, (100.0f + it->m_vArcTarget.x) / 2, 1e-3f);
  EXPECT_NEAR(it->m_vPos.y, (300.0f + it->m_vArcTarget.y) / 2, 1e-3f);
  Update(30);  // frame 60: falls from where the arc ended
  EXPECT_EQ(it->m_cMotion, ITEM_FALL);
  EXPECT_NEAR(it->m_vVelocity.y, 0.03f, 1e-6f);

  // An arc above the field is not removed, and shows as a fading marker.
  Item* high = g_ItemManager.SpawnItem(Vec(100, 0, 0), ITEM_POINT, ITEM_ARC);
  high->m_vArcTarget = Vec(100, -200, 0);
  Update(59);
  EXPECT_EQ(high->m_bInUse, 1);
  EXPECT_LT(high->m_vPos.y, -100.0f);
  g_BulletManager.Draw();
  EXPECT_EQ(high->m_sprite.m_nSprite, ITEM_SPRITE_MARKER + ITEM_POINT);
  EXPECT_EQ(high->m_bNormalSprite, 0);
  EXPECT_EQ(high->m_sprite.m_vPos.y, 16.0f + 8.0f);
  EXPECT_EQ(high->m_sprite.m_dwColor >> 24, 64u);
  high->m_vPos.y = 100.0f;
  g_BulletManager.Draw();
  EXPECT_EQ(high->m_sprite.m_nSprite, ITEM_SPRITE_NORMAL + ITEM_POINT);
  EXPECT_EQ(high->m_sprite.m_dwColor, 0xffffffffu);
}

TEST_F(Items, FallingItemsSlowRiseThenFallAndLeaveAtTheBottomLoweringTheRank) {
  PlacePlayer(300.0f, 400.0f);
  Item* it = g_ItemManager.SpawnItem(Vec(100, 300, 0), ITEM_POINT, ITEM_FALL);
  Update();
  EXPECT_FLOAT_EQ(it->m_vPos.y, 300.0f - 2.2f);
  EXPECT_FLOAT_EQ(it->m_vVelocity.y, -2.2f + 0.03f);
  const int rank = Rank();
  int frames = 1;
  while (it->m_bInUse && frames < 1000) Update(), ++frames;
  EXPECT_LT(frames, 1000);
  EXPECT_EQ(Rank(), rank - 3);
  EXPECT_EQ(it->m_vVelocity.y, 3.0f);  // capped on the way down
}

// An item at a position a script could not compute could never reach the
// bottom (NaN) or leaves the field sideways for ever (an infinity): it goes
// at its next move.
TEST_F(Items, AnItemAtAPositionThatIsNotFiniteLeaves) {
  const float nan = std::nanf(""), inf = INFINITY;
  const Vec positions[] = {Vec(nan, 200, 0), Vec(100, nan, 0), Vec(inf, 200, 0), Vec(100, -inf, 0)};
  for (int motion : {ITEM_FALL, ITEM_FLY}) {
    for (const Vec& p : positions) {
      SCOPED_TRACE(testing::Message() << "motion " << motion << " at " << p.x << ", " << p.y);
      g_ItemManager.Clear();
      Item* it = g_ItemManager.SpawnItem(p, ITEM_POINT, motion);
      ASSERT_EQ(it->m_bInUse, 1);
      Update();
      EXPECT_EQ(it->m_bInUse, 0);
    }
  }
  // An arc toward such a point runs its frames, then falls and goes.
  g_ItemManager.Clear();
  Item* arc = g_ItemManager.SpawnItem(Vec(100, 100, 0), ITEM_POINT, ITEM_ARC);
  arc->m_vArcTarget = Vec(nan, 100, 0);
  Update(60);
  EXPECT_EQ(arc->m_bInUse, 1);
  Update();
  EXPECT_EQ(arc->m_bInUse, 0);
}

// However high an item is, its top-edge marker fades no further than 64.
TEST_F(Items, TheMarkerOfAnItemFarAboveTheFieldKeepsItsFloor) {
  struct Case {
    float y;
    uint32_t alpha;
  };
  // 255 - trunc((8 - y) × 255 / 128), at least 64.
  const Case cases[] = {{-9.0f, 222u}, {-50.0f, 140u}, {-88.0f, 64u}, {-89.0f, 64u}, {-1e9f, 64u}, {-3e38f, 64u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    g_ItemManager.Clear();
    Item* it = g_ItemManager.SpawnItem(Vec(100, 0, 0), ITEM_POINT, ITEM_ARC);
    it->m_vPos = Vec(100, c.y, 0);
    // Drawn as the update leaves it: in the draw list, its position as set.
    it->m_vVelocity = it->m_vPos;
    it->m_vArcTarget = it->m_vPos;
    Update();
    ASSERT_EQ(it->m_bInUse, 1);
    g_BulletManager.Draw();
    EXPECT_EQ(it->m_sprite.m_nSprite, ITEM_SPRITE_MARKER + ITEM_POINT);
    EXPECT_EQ(it->m_sprite.m_dwColor >> 24, c.alpha);
  }
}

TEST_F(Items, FlightConditionsAndTheRespawnRelease) {
  struct Case {
    const char* name;
    float power;
    int difficulty;
    uint8_t border;
    float playerY;
    bool flies;
  };
  const Case cases[] = {
      {"below full power", 100, DIFFICULTY_NORMAL, BORDER_NONE, 100, false},
      {"full power above the line", 128, DIFFICULTY_NORMAL, BORDER_NONE, 100, true},
      {"full power below the line", 128, DIFFICULTY_NORMAL, BORDER_NONE, 200, false},
      {"extra above the line", 0, DIFFICULTY_EXTRA, BORDER_NONE, 100, true},
      {"border", 0, DIFFICULTY_NORMAL, BORDER_ACTIVE, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ItemManager.Clear();
    m_Record.fPower = c.power;
    g_GameManager.m_nDifficulty = c.difficulty;
    PlacePlayer(192.0f, c.playerY);
    g_Player.m_byBorderState = c.border;
    Item* it = g_ItemManager.SpawnItem(Vec(50, 250, 0), ITEM_BOMB, ITEM_FALL);
    Update();
    EXPECT_EQ(it->m_cMotion, c.flies ? ITEM_FLY : ITEM_FALL);
    if (c.flies) {
      const float a = std::atan2(c.playerY - 250.0f, 142.0f);
      EXPECT_NEAR(it->m_vPos.x, 50.0f + std::cos(a) * 8.0f, 1e-4f);
      EXPECT_EQ(it->m_bFullValue, c.border == BORDER_ACTIVE ? 1 : 0);
    }
  }
  g_Player.m_byBorderState = BORDER_NONE;
  m_Record.fPower = 0;
  g_GameManager.m_nDifficulty = DIFFICULTY_NORMAL;
  g_ItemManager.Clear();
  PlacePlayer(192.0f, 400.0f);
  Item* it = g_ItemManager.SpawnItem(Vec(50, 250, 0), ITEM_BOMB, ITEM_FALL);
  g_ItemManager.CollectAll();
  EXPECT_EQ(it->m_cMotion, ITEM_FLY);
  EXPECT_EQ(it->m_vVelocity, Vec(0, -0.5f, 0));
  Update();
  EXPECT_GT(it->m_vVelocity.x, 1.0f);
  g_Player.m_byState = PLAYER_RESPAWNING;
  Update();
  EXPECT_EQ(it->m_cMotion, ITEM_FALL);
  EXPECT_FLOAT_EQ(it->m_vVelocity.y, -0.5f + 0.03f);
  g_Player.m_byState = PLAYER_NORMAL;
  g_ItemManager.CollectAll();
  g_ItemManager.CancelCollect();
  EXPECT_EQ(it->m_cMotion, ITEM_FALL);
  EXPECT_EQ(it->m_vVelocity, Vec(0, -0.9f, 0));
  // CollectAll takes arcing items out of their arc.
  Item* arc = g_ItemManager.SpawnItem(Vec(50, 250, 0), ITEM_POWER, ITEM_ARC);
  g_ItemManager.CollectAll();
  EXPECT_EQ(arc->m_cMotion, ITEM_FLY);
}

// A pick-up that changes the flight conditions changes them for the items
// after it in the same update, and not for those before it.
TEST_F(Items, APickUpChangesTheFlightOfTheItemsAfterIt) {
  struct Case {
    const char* name;
    int type;
    float power;
    int borderGauge;  // before the pick-up
  };
  const Case cases[] = {
      {"to full power above the line", ITEM_POWER, 127.0f, 0},
      {"gauge into the border", ITEM_BORDER, 0.0f, kBorderGaugeFull - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ItemManager.Clear();
    m_Record.fPower = c.power;
    g_GameManager.m_nDifficulty = DIFFICULTY_NORMAL;
    g_Player.m_byBorderState = BORDER_NONE;
    PlacePlayer(192.0f, 100.0f);
    Item* before = g_ItemManager.SpawnItem(Vec(50, 250, 0), ITEM_BOMB, ITEM_FALL);
    g_ItemManager.SpawnItem(Vec(192, 100, 0), c.type, ITEM_FALL);
    Item* after = g_ItemManager.SpawnItem(Vec(50, 250, 0), ITEM_BOMB, ITEM_FALL);
    g_GameManager.m_nBorderGauge = c.borderGauge;
    const uint8_t border = g_Player.m_byBorderState;
    Update();
    if (c.type == ITEM_BORDER) {
      ASSERT_NE(g_Player.m_byBorderState, border) << "the gauge started no border";
    }
    EXPECT_EQ(before->m_cMotion, ITEM_FALL);
    EXPECT_EQ(after->m_cMotion, ITEM_FLY);
    EXPECT_GT(after->m_vVelocity.x, 1.0f);
  }
}

TEST_F(Items, PickUpsInOneFramePlayOneSoundAndMarkTheReplayFrame) {
  // A recording replay takes the frame's event flags (no chain runs here).
  ConfigInf config{};
  g_GameManager.m_pConfig = &config;
  g_GameManager.m_nStage = 1;
  ASSERT_EQ(CReplayManager::BeginStage(REPLAY_MODE_RECORD, "replay/qz9_00.rpy"), 0);
  ASSERT_NE(g_pReplayManager, nullptr);
  g_pReplayManager->m_wEvents = 0;
  PlacePlayer(192.0f, 400.0f);
  g_ItemManager.SpawnItem(Vec(192, 400, 0), ITEM_BORDER, ITEM_FALL);
  g_ItemManager.SpawnItem(Vec(195, 402, 0), ITEM_BORDER, ITEM_FALL);
  g_ItemManager.SpawnItem(Vec(100, 100, 0), ITEM_BORDER, ITEM_FALL);
  Update();
  EXPECT_EQ(LiveItems(), 1);
  EXPECT_TRUE(SoundQueued(ITEM_COLLECT_SOUND));
  EXPECT_EQ(g_pReplayManager->m_wEvents, REPLAY_EVENT_ITEM);
  EXPECT_EQ(g_ItemManager.m_nActiveItems, 3);
  // A player that cannot collect takes nothing.
  g_Player.m_byState = PLAYER_DYING;
  g_ItemManager.SpawnItem(Vec(192, 400, 0), ITEM_BORDER, ITEM_FALL);
  Update();
  EXPECT_EQ(LiveItems(), 2);
}

TEST_F(Items, SmallPowerRaisesPowerAndItsChainPaysAtFullPower) {
  EXPECT_EQ(Take(ITEM_POWER), 10u);
  EXPECT_EQ(m_Record.fPower, 1.0f);
  EXPECT_EQ(PopupValue(LastPopup()), 10);
  EXPECT_EQ(g_Rows, (std::vector<int>{HUD_ROW_POWER}));
  const int rank = Rank();
  m_Record.fPower = 7.0f;  // to 8: the next level
  ClearSounds();
  EXPECT_EQ(Take(ITEM_POWER), 10u);
  EXPECT_EQ(PopupValue(LastPopup()), -1);
  EXPECT_EQ(LastPopup().color, POPUP_LEVEL_UP);
  EXPECT_TRUE(SoundQueued(ITEM_LEVEL_UP_SOUND));
  EXPECT_EQ(Rank(), rank + 1);

  // At full power: 20, 30, ... by the chain, 51,200 from the 30th on.
  m_Record.fPower = 128.0f;
  g_GameManager.m_cFullPowerChain = 0;
  std::vector<uint32_t> got;
  for (int i = 0; i < 32; ++i) {
    g_ItemManager.Clear();
    Item* it = g_ItemManager.SpawnItem(Vec(192, 400, 0), ITEM_POWER, ITEM_FALL);
    it->m_cType = ITEM_POWER;  // spawned at full power it would be converted
    const uint32_t before = Score();
    Update();
    got.push_back(Score() - before);
  }
  EXPECT_EQ(got[0], 20u);
  EXPECT_EQ(got[8], 100u);
  EXPECT_EQ(got[28], 12000u);
  EXPECT_EQ(got[29], 51200u);
  EXPECT_EQ(got[31], 51200u);
  EXPECT_EQ(LastPopup().color, POPUP_YELLOW);
  EXPECT_EQ(g_GameManager.m_cFullPowerChain, 30);
  g_GameManager.m_cFullPowerChain = -5;  // out of its range: the top
  g_ItemManager.Clear();
  g_ItemManager.SpawnItem(Vec(192, 400, 0), ITEM_POWER, ITEM_FALL)->m_cType = ITEM_POWER;
  const uint32_t before = Score();
  Update();
  EXPECT_EQ(Score() - before, 51200u);
}

// At full power a small power item pays the chain's next value, shown white
// below 12,800 and yellow from it: the chain's last white step and its top.
TEST_F(Items, FullPowerChainPopupsTurnYellowOnlyAtTheTopValue) {
  struct Case {
    int8_t chainBefore;
    uint32_t points;
    uint32_t color;
  };
  const Case cases[] = {
      {0, 20, POPUP_WHITE},     {17, 1000, POPUP_WHITE},   {18, 2000, POPUP_WHITE},
      {28, 12000, POPUP_WHITE}, {29, 51200, POPUP_YELLOW}, {30, 51200, POPUP_YELLOW},
  };
  m_Record.fPower = 128.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chainBefore));
    g_ItemManager.Clear();
    g_GameManager.m_cFullPowerChain = c.chainBefore;
    g_ItemManager.SpawnItem(Vec(192, 400, 0), ITEM_POWER, ITEM_FALL)->m_cType = ITEM_POWER;
    const uint32_t before = Score();
    Update();
    EXPECT_EQ(Score() - before, c.points);
    EXPECT_EQ(PopupValue(LastPopup()), static_cast<int32_t>(c.points));
    EXPECT_EQ(LastPopup().color, c.color);
  }
}

TEST_F(Items, ReachingFullPowerCancelsBulletsConvertsPowerItemsAndKeepsArcs) {
  m_Record.fPower = 127.0f;
  One(Vec(60, 60, 0), 0.0f, 0.0f);
  Item* other = g_ItemManager.SpawnItem(Vec(300, 50, 0), ITEM_LARGE_POWER, ITEM_FALL);
  Item* arcing = g_ItemManager.SpawnItem(Vec(300, 300, 0), ITEM_POWER, ITEM_ARC);
  const platform::Vector3 start = arcing->m_vVelocity;
  const int rank = Rank();
  EXPECT_EQ(Take(ITEM_POWER), 10u);
  EXPECT_EQ(m_Record.fPower, 128.0f);
  EXPECT_EQ(g_Messages, (std::vector<int>{HUD_MESSAGE_FULL_POWER}));
  EXPECT_EQ(other->m_cType, ITEM_CONVERTED_POWER);
  EXPECT_EQ(other->m_sprite.m_nScript, ITEM_SCRIPT_CONVERTED);
  EXPECT_EQ(arcing->m_cType, ITEM_CONVERTED_POWER);
  EXPECT_EQ(arcing->m_vVelocity, start);  // the arc's start point stays
  EXPECT_EQ(arcing->m_cMotion, ITEM_ARC);
  EXPECT_EQ(Live(), 0);  // the bullet became a star item
  int stars = 0;
  for (int i = 0; i < ITEM_POOL; ++i)
    stars += g_ItemManager.m_aItems[i].m_bInUse && g_ItemManager.m_aItems[i].m_cType == ITEM_STAR;
  EXPECT_EQ(stars, 1);
  EXPECT_EQ(PopupValue(LastPopup()), -1);
  EXPECT_EQ(Rank(), rank + 1);
  Update(60);
  EXPECT_NEAR(arcing->m_vPos.x, arcing->m_vArcTarget.x, 8.0f);  // it ended its arc

  // During a spell card the bullets stay; a large item at 125 stops at 128.
  g_ItemManager.Clear();
  m_Record.fPower = 125.0f;
  g_EnemyManager.m_spell.m_nState = 1;
  One(Vec(60, 60, 0), 0.0f, 0.0f);
  const int rank2 = Rank();
  EXPECT_EQ(Take(ITEM_LARGE_POWER), 10u);
  EXPECT_EQ(m_Record.fPower, 128.0f);
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(Rank(), rank2);
  // A large power item at full power gives nothing.
  m_Record.fPower = 128.0f;
  g_ItemManager.Clear();
  g_ItemManager.SpawnItem(Vec(192, 400, 0), ITEM_POWER, ITEM_FALL)->m_cType = ITEM_LARGE_POWER;
  const uint32_t before = Score();
  Update();
  EXPECT_EQ(Score(), before);
  EXPECT_EQ(m_Record.fPower, 128.0f);
}

TEST_F(Items, PointItemsByHeightGaugeAndFullValue) {
  struct Case {
    const char* name;
    float y;
    int32_t quendle;
    bool fullValue;
    uint32_t points;
    uint32_t color;
  };
  const Case cases[] = {
      {"above the line", 100.0f, 0, false, 50000, POPUP_YELLOW},
      {"10.5 below", 138.5f, 0, false, 49000, POPUP_WHITE},
      {"10.5 below with a gauge of 60,000", 138.5f, 60000, false, 51000, POPUP_WHITE},
      {"above with a gauge of 61,234", 100.0f, 61234, false, 61230, POPUP_YELLOW},
      {"low but flown in under the border", 420.0f, 0, true, 50000, POPUP_YELLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ItemManager.Clear();
    g_GameManager.m_nQuendleMax = 9999990;
    g_GameManager.m_nQuendle = c.quendle;
    PlacePlayer(192.0f, c.y);
    Item* it = g_ItemManager.SpawnItem(Vec(192, c.y, 0), ITEM_POINT, ITEM_FALL);
    it->m_vVelocity = Vec(0, 0, 0);
    it->m_bFullValue = c.fullValue ? 1 : 0;
    const uint32_t before = Score();
    const uint32_t points = m_Record.dwTotalPoints;
    Update();
    EXPECT_EQ(Score() - before, c.points);
    EXPECT_EQ(PopupValue(LastPopup()), static_cast<int32_t>(c.points));
    EXPECT_EQ(LastPopup().color, c.color);
    EXPECT_EQ(m_Record.dwTotalPoints, points + 1);
  }
  // A collect line far above: never below 0.
  m_Shots.header.itemCollectLine = -1.0e9f;
  g_GameManager.m_nQuendle = 0;
  EXPECT_EQ(Take(ITEM_POINT, 400.0f), 0u);
  EXPECT_EQ(PopupValue(LastPopup()), 0);
  // The point items drive the extends.
  m_Shots.header.itemCollectLine = 128.0f;
  m_Record.nExtendIndex = 0;
  m_Record.dwTotalPoints = 49;
  const float lives = m_Record.fLives;
  Take(ITEM_POINT);
  EXPECT_EQ(m_Record.fLives, lives + 1.0f);
}

TEST_F(Items, TheOtherTypesEffects) {
  // Bombs up to 8.
  m_Record.fBombs = 7.0f;
  int rank = Rank();
  Take(ITEM_BOMB);
  EXPECT_EQ(m_Record.fBombs, 8.0f);
  Take(ITEM_BOMB);
  EXPECT_EQ(m_Record.fBombs, 8.0f);
  EXPECT_EQ(Rank(), rank + 10);
  // Full power item.
  m_Record.fPower = 20.0f;
  EXPECT_EQ(Take(ITEM_FULL_POWER), 1000u);
  EXPECT_EQ(m_Record.fPower, 128.0f);
  EXPECT_EQ(g_Messages, (std::vector<int>{HUD_MESSAGE_FULL_POWER}));
  EXPECT_EQ(Take(ITEM_FULL_POWER), 1000u);  // again: no message
  EXPECT_EQ(g_Messages.size(), 1u);
  // Extra life.
  m_Record.fLives = 2.0f;
  Take(ITEM_EXTRA_LIFE);
  EXPECT_EQ(m_Record.fLives, 3.0f);
  // Star: the graze value, 10 with no graze; 100 while a bomb runs for items.
  g_GameManager.m_nQuendleMax = 100000;
  g_GameManager.m_nQuendle = 0;
  EXPECT_EQ(Take(ITEM_STAR), 10u);
  EXPECT_EQ(g_GameManager.m_nQuendle, 20);
  m_Record.dwTotalGraze = 1234;
  EXPECT_EQ(Take(ITEM_STAR), 1230u);
  g_Player.m_bBombRunningForItems = 1;
  g_Player.m_Bomb.running = 1;
  EXPECT_EQ(Take(ITEM_STAR), 100u);
  EXPECT_EQ(g_GameManager.m_nQuendle, 50);
  EXPECT_EQ(PopupValue(g_TextOverlay.m_aReservedPopups[g_TextOverlay.m_nReservedPopupNext - 1]), 100);
  g_Player.m_bBombRunningForItems = 0;
  g_Player.m_Bomb.running = 0;
  // Converted power item: the gauge, and points once the gauge is full.
  m_Record.dwCardsCaptured = 3;
  g_GameManager.m_nQuendle = 0;
  EXPECT_EQ(Take(ITEM_CONVERTED_POWER), 0u);
  EXPECT_EQ(g_GameManager.m_nQuendle, 1300);
  EXPECT_EQ(LastPopup().color, POPUP_RED);
  g_GameManager.m_nQuendle = g_GameManager.m_nQuendleMax;
  EXPECT_EQ(Take(ITEM_CONVERTED_POWER, 138.5f), 49200u);  // taken 8.3 below after one step up
  // Border item and Quendle item.
  g_GameManager.m_nQuendle = 0;
  Take(ITEM_BORDER);
  EXPECT_EQ(g_GameManager.m_nQuendle, 100);
  Take(ITEM_QUENDLE);
  EXPECT_EQ(g_GameManager.m_nQuendle, 200);
  EXPECT_EQ(PopupValue(LastPopup()), 100);
  g_GameManager.m_nQuendle = g_GameManager.m_nQuendleMax;
  EXPECT_EQ(Take(ITEM_QUENDLE, 100.0f), 1230u);
  EXPECT_EQ(LastPopup().color, POPUP_YELLOW);
}

// With the gauge full a converted power item pays its height's value (a
// whole unit below the line is 100 less) and a Quendle item the graze
// value, yellow above the collect line and white below it; short of full
// both fill the gauge instead, with a red popup of what they give. (The
// sample drops no Quendle item, and its gauge never fills while a
// converted one is taken.)
TEST_F(Items, ConvertedAndQuendleItemsPayAtAFullGaugeByTheLine) {
  const struct {
    const char* name;
    int type;
    float y;
    bool full;
    uint32_t points;
    int32_t popup;
    uint32_t color;
    int32_t gauge;  // gained (a full gauge stops at its top)
  } cases[] = {
      {"converted above", ITEM_CONVERTED_POWER, 100.0f, true, 50000, 50000, POPUP_YELLOW, 0},
      {"converted 10.5 below", ITEM_CONVERTED_POWER, 138.5f, true, 49000, 49000, POPUP_WHITE, 0},
      {"converted 272 below", ITEM_CONVERTED_POWER, 400.0f, true, 22800, 22800, POPUP_WHITE, 0},
      {"converted above, short of full", ITEM_CONVERTED_POWER, 100.0f, false, 0, 1300, POPUP_RED, 1300},
      {"Quendle above", ITEM_QUENDLE, 100.0f, true, 1230, 1230, POPUP_YELLOW, 0},
      {"Quendle below", ITEM_QUENDLE, 400.0f, true, 1230, 1230, POPUP_WHITE, 0},
      {"Quendle above, short of full", ITEM_QUENDLE, 100.0f, false, 0, 100, POPUP_RED, 100},
  };
  m_Record.dwCardsCaptured = 3;
  m_Record.dwTotalGraze = 1234;
  g_GameManager.m_nQuendleMax = 100000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_ItemManager.Clear();
    g_GameManager.m_nQuendle = c.full ? g_GameManager.m_nQuendleMax : 5000;
    const int32_t quendle = g_GameManager.m_nQuendle;
    PlacePlayer(192.0f, c.y);
    Item* it = g_ItemManager.SpawnItem(Vec(192, c.y, 0), c.type, ITEM_FALL);
    it->m_vVelocity = Vec(0, 0, 0);
    const uint32_t before = Score();
    Update();
    EXPECT_FALSE(it->m_bInUse);
    EXPECT_EQ(Score() - before, c.points);
    EXPECT_EQ(PopupValue(LastPopup()), c.popup);
    EXPECT_EQ(LastPopup().color, c.color);
    EXPECT_EQ(g_GameManager.m_nQuendle, quendle + c.gauge);
  }
}

// During a bomb a star item gives 10 to the gauge either way, but only one in
// an even slot fills the border gauge too; without a bomb 20 and the border.
TEST_F(Items, StarItemsDuringABombFillTheBorderOnlyFromEvenSlots) {
  struct Case {
    bool bomb;
    int slot;
    int32_t quendle, border;  // gained
  };
  const Case cases[] = {
      {true, 0, 10, 10}, {true, 1, 10, 0}, {true, 6, 10, 10}, {true, 7, 10, 0}, {true, 1099, 10, 0},
      {false, 0, 20, 20}, {false, 1, 20, 20},
  };
  g_GameManager.m_nQuendleMax = 100000;
  g_Player.m_byBorderState = BORDER_NONE;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bomb " << c.bomb << " slot " << c.slot);
    g_ItemManager.Clear();
    g_Player.m_Bomb.running = c.bomb ? 1 : 0;
    g_GameManager.m_nQuendle = 1000;
    g_GameManager.m_nBorderGauge = 500;
    g_ItemManager.m_nNextSlot = c.slot;
    Take(ITEM_STAR);
    ASSERT_EQ(m_pTaken, &g_ItemManager.m_aItems[c.slot]);
    EXPECT_FALSE(m_pTaken->m_bInUse);
    EXPECT_EQ(g_GameManager.m_nQuendle, 1000 + c.quendle);
    EXPECT_EQ(g_GameManager.m_nBorderGauge, 500 + c.border);
  }
  g_Player.m_Bomb.running = 0;
}

}  // namespace
