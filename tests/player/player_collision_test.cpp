// The player's collision services, cancel areas, the graze reward, the
// border's cycles and dying with its deathbomb window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/start_components.h"
#include "tests/player/player_fixture.h"
#include "enemy/enemy.h"

namespace {

using testplayer::PlayerFixture;
using V = platform::Vector3;

TEST_F(PlayerFixture, BulletHitsIncludeTouchingEdgesAndOnlyKillInStateZero) {
  StartNormal(0);  // hit box 4 × 4 around (192, 384)
  const V size(4.0f, 4.0f, 0.0f);
  EXPECT_EQ(p.CheckBulletHit(V(196.0f, 384.0f, 0.0f), size), 1);  // edges touch at 194
  EXPECT_EQ(p.m_byState, PLAYER_DYING);
  EXPECT_NE(Events() & REPLAY_EVENT_HIT, 0u);
  EXPECT_EQ(testplayer::Effects(12, PLAYER_RED), 1);
  EXPECT_EQ(testplayer::Effects(6), 16);

  StartNormal(0);
  EXPECT_EQ(p.CheckBulletHit(V(196.01f, 384.0f, 0.0f), size), 0);
  for (uint8_t state : {PLAYER_RESPAWNING, PLAYER_DYING, PLAYER_INVULNERABLE}) {
    p.m_byState = state;
    ClearEvents();
    EXPECT_EQ(p.CheckBulletHit(p.m_vPos, size), 1) << int(state);
    EXPECT_EQ(p.m_byState, state);
    EXPECT_NE(Events() & REPLAY_EVENT_HIT, 0u);
    // A laser hit in these states returns nothing.
    EXPECT_EQ(p.CheckLaserHit(p.m_vPos, size, p.m_vPos, 0.0f, 1), 0) << int(state);
  }
}

TEST_F(PlayerFixture, CancelAreasAnswerTwoFarFromThePlayerAndGiveTheirKind) {
  StartNormal(0);
  const V size(8.0f, 8.0f, 0.0f);
  p.AddCancelCircle(V(50.0f, 50.0f, 0.0f), 10.0f, 0.0f, 5, 8);
  EXPECT_EQ(p.CheckBulletHit(V(55.0f, 50.0f, 0.0f), size), 2);
  EXPECT_EQ(p.m_nCancelKind, 8);
  EXPECT_EQ(p.CheckGraze(V(55.0f, 50.0f, 0.0f), size), 2);
  // Exactly on the radius is outside; the bullet's size does not count.
  EXPECT_EQ(p.CheckBulletHit(V(60.0f, 50.0f, 0.0f), size), 0);
  EXPECT_EQ(p.m_nCancelKind, CANCEL_KIND_STAR);
  p.AddCancelRect(V(300.0f, 100.0f, 0.0f), 20.0f, 10.0f, CANCEL_KIND_STAR);
  EXPECT_EQ(p.IsInCancelArea(V(314.0f, 100.0f, 0.0f), size), 2);  // 310 touches 310
  EXPECT_EQ(p.IsInCancelArea(V(314.1f, 100.0f, 0.0f), size), 0);
}

TEST_F(PlayerFixture, RectanglesActForOneFrameAndCirclesGrowForTheirFrames) {
  StartNormal(0);
  BulletCancelArea* rect = p.AddCancelRect(V(10.0f, 10.0f, 0.0f), 4.0f, 4.0f, 6);
  BulletCancelArea* circle = p.AddCancelCircle(V(100.0f, 100.0f, 0.0f), 32.0f, 16.0f, 3, 8);
  EXPECT_NE(rect, circle);
  p.UpdateCancelAreas();
  EXPECT_EQ(rect->width, 0.0f);
  EXPECT_FLOAT_EQ(circle->radius, 48.0f);
  p.UpdateCancelAreas();
  p.UpdateCancelAreas();
  EXPECT_FLOAT_EQ(circle->radius, 80.0f);  // grew 3 times, acting 4 frames
  p.UpdateCancelAreas();
  EXPECT_EQ(circle->radius, 0.0f);
  // Areas 0-94 are taken in turn; the 96th request overwrites area 95.
  for (int i = 0; i < 95; ++i) p.AddCancelRect(V(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, 6);
  EXPECT_EQ(p.AddCancelRect(V(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, 6), &p.m_aCancelAreas[95]);
  EXPECT_EQ(p.AddCancelCircle(V(0.0f, 0.0f, 0.0f), 1.0f, 0.0f, 1, 7), &p.m_aCancelAreas[95]);
  EXPECT_EQ(p.m_aCancelAreas[95].width, 0.0f);
}

TEST_F(PlayerFixture, GrazeWidensTheBulletByTwentyAndPaysItsReward) {
  StartNormal(0);  // graze box 32 × 32: 176-208
  g_GameManager.m_nQuendle = 4500;
  const V size(2.0f, 2.0f, 0.0f);
  EXPECT_EQ(p.CheckGraze(V(229.0f, 384.0f, 0.0f), size), 1);  // 228 - 20 = 208
  EXPECT_EQ(p.CheckGraze(V(229.1f, 384.0f, 0.0f), size), 0);
  EXPECT_EQ(m_Record.dwStageGraze, 1u);
  EXPECT_EQ(m_Record.dwTotalGraze, 1u);
  EXPECT_EQ(m_Record.dwScore, 200u);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nExtraBonus, 3 * 20 + 2500);
  EXPECT_EQ(testplayer::Effects(8), 1);
  // During a bomb the reward is paid but the counters stand.
  p.m_Bomb.running = 1;
  p.Graze(p.m_vPos);
  EXPECT_EQ(m_Record.dwStageGraze, 1u);
  EXPECT_EQ(m_Record.dwScore, 400u);
  p.m_Bomb.running = 0;
  // The counters stop at their limits.
  m_Record.dwStageGraze = 9999;
  m_Record.dwTotalGraze = 999999;
  p.Graze(p.m_vPos);
  EXPECT_EQ(m_Record.dwStageGraze, 9999u);
  EXPECT_EQ(m_Record.dwTotalGraze, 999999u);
  // Respawning or dying players do not graze.
  p.m_byState = PLAYER_DYING;
  EXPECT_EQ(p.CheckGraze(p.m_vPos, size), 0);
}

// The stage's graze counter stops at 9,999 and the run's at 999,999: one
// below each limit still counts.
TEST_F(PlayerFixture, GrazeCountersCountUpToTheirLimitsAndStayThere) {
  struct Case {
    uint32_t stage, total;
    uint32_t stageAfter, totalAfter;
  };
  const Case cases[] = {
      {0, 0, 1, 1},
      {9998, 5, 9999, 6},
      {9999, 5, 9999, 6},
      {7, 999998, 8, 999999},
      {7, 999999, 8, 999999},
  };
  StartNormal(0);
  for (const Case& c : cases) {
    m_Record.dwStageGraze = c.stage;
    m_Record.dwTotalGraze = c.total;
    p.Graze(p.m_vPos);
    EXPECT_EQ(m_Record.dwStageGraze, c.stageAfter) << c.stage << " " << c.total;
    EXPECT_EQ(m_Record.dwTotalGraze, c.totalAfter) << c.stage << " " << c.total;
  }
}

TEST_F(PlayerFixture, LaserTestTurnsThePlayerIntoTheLasersFrame) {
  StartNormal(0);
  // A laser along +x from (100, 384), 200 long and 8 wide, turned by 0: the
  // player at 192 is inside it.
  const V centre(200.0f, 384.0f, 0.0f), size(200.0f, 8.0f, 0.0f), origin(100.0f, 384.0f, 0.0f);
  p.m_byState = PLAYER_INVULNERABLE;
  EXPECT_EQ(p.CheckLaserHit(centre, size, origin, 0.0f, 1), 0);
  // Turned by pi/2 about (192, 284), the box along +x from there points
  // down onto the player 100 below.
  const V c2(242.0f, 284.0f, 0.0f), s2(100.0f, 8.0f, 0.0f), o2(192.0f, 284.0f, 0.0f);
  p.m_byState = PLAYER_NORMAL;
  EXPECT_EQ(p.CheckLaserHit(c2, s2, o2, 1.5707964f, 1), 1);
  EXPECT_EQ(p.m_byState, PLAYER_DYING);
  // Near but outside: grazed (2), only when grazing is allowed.
  StartNormal(0);
  const V c3(192.0f, 340.0f, 0.0f), s3(8.0f, 40.0f, 0.0f);
  EXPECT_EQ(p.CheckLaserHit(c3, s3, c3, 0.0f, 0), 0);
  EXPECT_EQ(p.CheckLaserHit(c3, s3, c3, 0.0f, 1), 2);
  EXPECT_EQ(m_Record.dwStageGraze, 1u);
}

TEST_F(PlayerFixture, ItemBoxOnlyWhileTheyCanCollect) {
  StartNormal(0);
  const V size(16.0f, 16.0f, 0.0f);
  const V touching(p.m_vPos.x + 20.0f, p.m_vPos.y, 0.0f);  // 12 + 8
  for (uint8_t state : {PLAYER_NORMAL, PLAYER_INVULNERABLE, PLAYER_BORDER}) {
    p.m_byState = state;
    EXPECT_EQ(p.IsInItemBox(touching, size), 1) << int(state);
  }
  for (uint8_t state : {PLAYER_RESPAWNING, PLAYER_DYING}) {
    p.m_byState = state;
    EXPECT_EQ(p.IsInItemBox(touching, size), 0) << int(state);
  }
}

TEST_F(PlayerFixture, DamageBoxesCountTheirTotalsAndMarkABombTouch) {
  StartNormal(0);
  p.m_StateTimer.previous = p.m_StateTimer.current - 1;
  p.SetDamageBox(0, V(100.0f, 100.0f, 0.0f), 20.0f, 20.0f, 7);
  p.SetDamageBox(100, V(100.0f, 100.0f, 0.0f), 20.0f, 20.0f, 1);
  int32_t touched = -1;
  EXPECT_EQ(p.CalcDamageToEnemy(V(115.0f, 100.0f, 0.0f), V(10.0f, 10.0f, 0.0f), &touched), 8);
  EXPECT_EQ(touched, 0);
  p.m_Bomb.running = 1;
  EXPECT_EQ(p.CalcDamageToEnemy(V(115.0f, 100.0f, 0.0f), V(10.0f, 10.0f, 0.0f), &touched), 8);
  EXPECT_EQ(touched, 1);
  EXPECT_EQ(p.m_aDamageBoxes[0].total, 14);
  EXPECT_EQ(p.CalcDamageToEnemy(V(115.1f, 100.0f, 0.0f), V(0.0f, 0.0f, 0.0f), nullptr), 0);
  // Every box is off again at the next update.
  p.m_Bomb.running = 0;
  p.UpdateCancelAreas();
  EXPECT_EQ(p.CalcDamageToEnemy(V(100.0f, 100.0f, 0.0f), V(10.0f, 10.0f, 0.0f), nullptr), 0);
}

// A pass over the enemies looks only at the shots that could hit when it
// began, with their boxes kept as the shots change: hit for hit it finds
// what single calls find.
TEST_F(PlayerFixture, AnEnemyPassDamagesAsSingleCallsDo) {
  StartNormal(0);
  p.m_StateTimer.previous = p.m_StateTimer.current - 1;
  struct Shot {
    float x, y, size;
    int16_t state, kind, damage;
    uint32_t hit;
    int script;
  };
  const Shot shots[] = {
      {100.0f, 100.0f, 8.0f, SHOT_FLYING, 0, 10, 0, 0},
      {104.0f, 100.0f, 8.0f, SHOT_HIT, 0, 50, 0, 0},        // has hit: no more
      {108.0f, 100.0f, 8.0f, SHOT_HIT, 3, 12, 0, 0},        // kind 3 hits on
      {140.0f, 100.0f, 4.0f, SHOT_FLYING, 3, 30, 1, 1094},  // a burst: 64 wide once it hits
      {100.0f, 130.0f, 6.0f, SHOT_FLYING, 4, 9, 0, 0},      // piercing
      {100.0f, 100.0f, 8.0f, SHOT_FREE, 0, 99, 0, 0},
  };
  for (PlayerBullet& s : p.m_aShots) s.state = SHOT_FREE;
  for (size_t i = 0; i < sizeof shots / sizeof shots[0]; ++i) {
    PlayerBullet& s = p.m_aShots[10 + 7 * i];
    s.position = V(shots[i].x, shots[i].y, 0.0f);
    s.width = s.height = shots[i].size;
    s.state = shots[i].state;
    s.kind = shots[i].kind;
    s.damage = shots[i].damage;
    s.hit = shots[i].hit;
    s.sprite.m_nScript = shots[i].script;
    s.age.current = 0;
    s.vx = 0.0f, s.vy = -8.0f;
  }
  // The enemy at 170 misses the burst until it has widened.
  const V enemies[][2] = {{V(100.0f, 100.0f, 0.0f), V(10.0f, 10.0f, 0.0f)},
                          {V(170.0f, 100.0f, 0.0f), V(16.0f, 16.0f, 0.0f)},
                          {V(140.0f, 100.0f, 0.0f), V(8.0f, 8.0f, 0.0f)},
                          {V(100.0f, 130.0f, 0.0f), V(4.0f, 4.0f, 0.0f)},
                          {V(170.0f, 100.0f, 0.0f), V(16.0f, 16.0f, 0.0f)},
                          {V(300.0f, 300.0f, 0.0f), V(10.0f, 10.0f, 0.0f)}};
  std::vector<PlayerBullet> start(p.m_aShots, p.m_aShots + PLAYER_SHOTS);
  const CRandom random = g_Random;
  auto play = [&](bool pass) {
    std::copy(start.begin(), start.end(), p.m_aShots);
    g_Random = random;
    std::vector<int> sums;
    if (pass) p.BeginShotPass();
    for (const auto& e : enemies) sums.push_back(p.CalcDamageToEnemy(e[0], e[1], nullptr));
    if (pass) p.EndShotPass();
    for (const PlayerBullet& s : p.m_aShots) sums.insert(sums.end(), {s.state, static_cast<int>(s.width), s.damage});
    sums.push_back(static_cast<int>(g_Random.m_dwCallCount));
    return sums;
  };
  const std::vector<int> single = play(false);
  EXPECT_EQ(single[0], 22);  // the plain shot and the kind-3 one
  EXPECT_EQ(single[1], 0);
  EXPECT_EQ(single[2], 30);
  EXPECT_EQ(single[3], 9);
  EXPECT_GT(single[4], 0);  // the widened burst
  EXPECT_EQ(single[5], 0);
  EXPECT_EQ(play(true), single);
}

// The pass finds its shots through bands of the field: a shot anywhere,
// of any size (none, turned inside out, endless, not a number), hits in a
// pass exactly the enemies a single call hits, and the caller's quick
// answer "nothing" only comes where a call finds nothing. Ninety shots:
// both words of the band masks are used.
TEST_F(PlayerFixture, PassBandsFindWhatSingleCallsFindForShotsAnywhere) {
  StartNormal(0);
  p.m_StateTimer.previous = p.m_StateTimer.current - 1;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float xs[] = {-50.0f, -3.0f, 0.0f, 23.99f, 24.0f, 24.01f, 47.5f, 100.0f, 191.5f, 359.9f,
                      360.0f, 383.0f, 400.0f, 1e30f, -inf, inf, nan, 200.0f};
  const float ys[] = {-20.0f, 0.0f, 27.99f, 28.0f, 140.0f, 279.0f, 420.0f, 447.0f, 500.0f, nan, inf};
  const float sizes[] = {8.0f, 0.0f, -10.0f, 30.0f, 100.0f, 12.0f, nan, 1e38f, inf};
  for (PlayerBullet& s : p.m_aShots) s.state = SHOT_FREE;
  for (int i = 0; i < 90; ++i) {
    PlayerBullet& s = p.m_aShots[i + (i >= 45 ? 6 : 0)];
    s.position = V(xs[i % 18], ys[(i * 7) % 11], 0.0f);
    s.width = sizes[(i * 5) % 7];
    s.height = sizes[(i * 3 + 1) % 9];
    s.state = SHOT_FLYING;
    s.kind = 3;  // hits on after its first hit
    s.damage = static_cast<int16_t>(1 + i);
    s.hit = 0;
    s.age.current = 0;
    s.vx = 0.0f, s.vy = -8.0f;
  }
  std::vector<std::pair<V, V>> enemies;
  for (float x = -40.0f; x < 430.0f; x += 13.7f)
    for (float y = -30.0f; y < 480.0f; y += 23.3f) enemies.push_back({V(x, y, 0.0f), V(24.0f, 24.0f, 0.0f)});
  for (float x : xs)
    for (float size : sizes) {
      enemies.push_back({V(x, 140.0f, 0.0f), V(size, 12.0f, 0.0f)});
      enemies.push_back({V(x, x, 0.0f), V(12.0f, size, 0.0f)});
    }
  std::vector<PlayerBullet> start;
  const CRandom random = g_Random;
  int quick = 0;
  auto play = [&](bool pass) {
    std::copy(start.begin(), start.end(), p.m_aShots);
    g_Random = random;
    std::vector<int> sums;
    if (pass) p.BeginShotPass();
    for (const auto& e : enemies) {
      int32_t bomb = 0;
      const bool none = pass && p.PassMissesQuickly(e.first, e.second);
      quick += none;
      sums.push_back(none ? 0 : p.CalcDamageToEnemy(e.first, e.second, &bomb));
      sums.push_back(bomb);
    }
    if (pass) p.EndShotPass();
    for (const PlayerBullet& s : p.m_aShots) sums.push_back(s.state);
    return sums;
  };
  // First only the shots left of x = 50 (and those at no number), then
  // all of them, then with two shots as wide as the field (every enemy's
  // bands across hold them).
  const std::vector<PlayerBullet> all(p.m_aShots, p.m_aShots + PLAYER_SHOTS);
  // Last, the shots on the left again with a damage box on the right.
  for (int phase = 0; phase < 4; ++phase) {
    std::copy(all.begin(), all.end(), p.m_aShots);
    if (phase == 0 || phase == 3)
      for (PlayerBullet& s : p.m_aShots)
        if (s.position.x >= 50.0f) s.state = SHOT_FREE;
    for (BombDamageBox& b : p.m_aDamageBoxes) b.size.x = 0.0f;
    if (phase == 3) p.SetDamageBox(100, V(300.0f, 200.0f, 0.0f), 40.0f, 40.0f, 1000);
    if (phase == 2) p.m_aShots[3].width = 1e38f, p.m_aShots[80].width = inf;
    start.assign(p.m_aShots, p.m_aShots + PLAYER_SHOTS);
    const std::vector<int> single = play(false);
    int hits = 0;
    for (size_t i = 0; i < enemies.size(); ++i) hits += single[2 * i] > 0;
    EXPECT_GT(hits, 50) << phase;
    quick = 0;
    EXPECT_EQ(play(true), single) << phase;
    if (phase == 0) {
      EXPECT_GT(quick, 200);  // the quick answer is taken, where it holds
      EXPECT_LT(quick, static_cast<int>(enemies.size()) - hits);
    } else if (phase == 3) {
      EXPECT_EQ(quick, 0);  // a damage box is set: every enemy is asked
    }
    if (phase == 3) {
      EXPECT_EQ(*std::max_element(single.begin(), single.end()), 1000);  // the box reaches enemies
    }
  }
}

// The band of a coordinate never falls as the coordinate grows, over the
// whole field and far outside it.
TEST(PlayerPassBands, BandsKeepTheOrderOfTheirCoordinates) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float scale : {CPlayer::kPassBandAcross, CPlayer::kPassBandDown}) {
    int last = CPlayer::PassBand(-inf, scale);
    EXPECT_EQ(last, 0);
    // Every float around each band's edge, and a sweep between them.
    std::vector<float> values;
    for (int edge = -1; edge <= PLAYER_PASS_BANDS + 1; ++edge) {
      float v = static_cast<float>(edge) / scale;
      for (int n = 0; n < 64; ++n) v = std::nextafter(v, -inf);
      for (int n = 0; n < 128; ++n, v = std::nextafter(v, inf)) values.push_back(v);
    }
    for (float v = -100.0f; v < 600.0f; v += 0.01f) values.push_back(v);
    std::sort(values.begin(), values.end());
    for (float v : values) {
      const int b = CPlayer::PassBand(v, scale);
      ASSERT_GE(b, last) << v;
      ASSERT_LT(b, PLAYER_PASS_BANDS) << v;
      last = b;
    }
    EXPECT_EQ(CPlayer::PassBand(1e30f, scale), PLAYER_PASS_BANDS - 1);
    EXPECT_EQ(CPlayer::PassBand(inf, scale), PLAYER_PASS_BANDS - 1);
    EXPECT_EQ(CPlayer::PassBand(std::numeric_limits<float>::quiet_NaN(), scale), 0);
  }
  EXPECT_EQ(CPlayer::PassBand(23.99f, CPlayer::kPassBandAcross), 0);
  EXPECT_EQ(CPlayer::PassBand(24.0f, CPlayer::kPassBandAcross), 1);
  EXPECT_EQ(CPlayer::PassBand(200.0f, CPlayer::kPassBandDown), 7);
}

// The quick "no hit" of the bullet test answers as the test does, case for
// case, and steps aside while the areas are unscanned or some area is set.
TEST_F(PlayerFixture, QuickBulletMissesAgreeWithTheBulletTest) {
  StartNormal(0);  // hit box 4 × 4 around (192, 384)
  p.m_byState = PLAYER_INVULNERABLE;  // a hit changes nothing
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float offsets[] = {-40.0f, -14.0f, -8.0f, -6.0f, -5.99f, 0.0f, 5.99f, 6.0f, 6.01f, 30.0f, inf, nan};
  const float sizes[] = {8.0f, 0.0f, -8.0f, 16.0f, inf, nan};
  for (int area = 0; area < 2; ++area) {
    if (area) p.AddCancelCircle(V(222.0f, 384.0f, 0.0f), 10.0f, 0.0f, 5, 8);  // over the offsets of 30
    int quick = 0, misses = 0;
    for (float dx : offsets)
      for (float dy : offsets)
        for (float size : sizes) {
          const V at(192.0f + dx, 384.0f + dy, 0.0f), box(size, 8.0f, 0.0f);
          p.ForgetCancelScan();
          EXPECT_FALSE(p.MissesQuickly(at, box));  // unscanned: no answer
          p.m_nCancelKind = -1;
          const int plain = p.CheckBulletHit(at, box);
          const int plainKind = p.m_nCancelKind;
          p.m_nCancelKind = -1;
          const bool none = p.MissesQuickly(at, box);
          const int fast = none ? 0 : p.CheckBulletHit(at, box);
          EXPECT_EQ(fast, plain) << dx << " " << dy << " " << size;
          EXPECT_EQ(p.m_nCancelKind, plainKind) << dx << " " << dy << " " << size;
          quick += none;
          misses += plain == 0;
        }
    if (area) {
      EXPECT_EQ(quick, 0);
      EXPECT_EQ(p.CheckBulletHit(V(222.0f, 384.0f, 0.0f), V(8.0f, 8.0f, 0.0f)), 2);
    } else {
      EXPECT_EQ(quick, misses);  // every miss is known without the call
      EXPECT_GT(quick, 100);
    }
  }
}

// ---- Dying ----------------------------------------------------------------------------

class PlayerDeath : public PlayerFixture {
 protected:
  void Hit() { ASSERT_EQ(p.CheckBulletHit(p.m_vPos, V(2.0f, 2.0f, 0.0f)), 1); }
};

// The death is counted exactly W (15) frames after the hit; the respawn
// begins 30 frames after it.
TEST_F(PlayerDeath, TheDeathFollowsTheWindowAndTheRespawnThirtyFramesAfterTheHit) {
  StartNormal(0);
  m_Record.fPower = 100.0f;
  g_GameManager.m_nQuendle = 12345;
  g_GameManager.m_nRank = 16;
  g_GameManager.m_nRankMax = 32;
  g_EnemyManager.m_spell.m_bBonusLive = 1;
  Item* flying = g_ItemManager.SpawnItem(V(100.0f, 100.0f, 0.0f), ITEM_POINT, ITEM_FLY);
  Hit();
  for (int f = 1; f <= 30; ++f) {
    ClearEvents();
    Step();
    ASSERT_EQ(p.m_byState, PLAYER_DYING) << f;
    EXPECT_EQ((Events() & REPLAY_EVENT_DEATH) != 0, f == 15) << f;
    if (f == 15) {
      EXPECT_FLOAT_EQ(m_Record.fMisses, 1.0f);
      EXPECT_EQ(g_GameManager.m_nRank, 16 - 16);  // 1600 hundredths lower, at its minimum 0
      EXPECT_EQ(g_EnemyManager.m_spell.m_bBonusLive, 0);
      EXPECT_FLOAT_EQ(m_Record.fPower, 84.0f);
      EXPECT_EQ(g_GameManager.m_nQuendle, 12345 - 3700);  // 3703 down to a multiple of 10
      // One large and five small power items arcing out; the item that
      // flew to the player falls again.
      EXPECT_EQ(Items(), 7);
      EXPECT_EQ(Items(ITEM_LARGE_POWER, ITEM_ARC), 1);
      EXPECT_EQ(Items(ITEM_POWER, ITEM_ARC), 5);
      EXPECT_EQ(g_ItemManager.m_aItems[1].m_cType, ITEM_LARGE_POWER);  // the large one first
      EXPECT_EQ(flying->m_cMotion, ITEM_FALL);
      EXPECT_FLOAT_EQ(flying->m_vVelocity.y, -0.9f);
    }
  }
  Step();
  EXPECT_EQ(p.m_byState, PLAYER_RESPAWNING);
  EXPECT_FLOAT_EQ(p.m_vPos.x, 192.0f);
  EXPECT_FLOAT_EQ(p.m_vPos.y, 384.0f);
  EXPECT_FLOAT_EQ(m_Record.fLives, 1.0f);
  EXPECT_FLOAT_EQ(m_Record.fBombs, 3.0f);
  EXPECT_EQ(p.m_nBombWindow, 0);  // nothing can be started while respawning
  Step(0, 30);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_EQ(p.m_nBombWindow, 15);
  EXPECT_EQ(g_GameManager.m_byContinueMenu, 0);
}

TEST_F(PlayerDeath, PowerLossTable) {
  const struct {
    float before, after;
  } cases[] = {{10, 0}, {16, 0}, {17, 1}, {100, 84}, {128, 112}};
  for (const auto& c : cases) {
    StartNormal(0);
    m_Record.fPower = c.before;
    Hit();
    Step(0, 15);
    EXPECT_FLOAT_EQ(m_Record.fPower, c.after) << c.before;
  }
}

TEST_F(PlayerDeath, TheLastLifeRaisesTheContinueMenuAndDropsFullPower) {
  StartNormal(0);
  m_Record.fLives = 0.0f;
  m_Record.fPower = 50.0f;
  Hit();
  Step(0, 15);
  EXPECT_FLOAT_EQ(m_Record.fPower, 0.0f);
  EXPECT_EQ(Items(), 5);
  EXPECT_EQ(Items(ITEM_FULL_POWER, ITEM_ARC), 5);
  Step(0, 16);
  EXPECT_EQ(g_GameManager.m_byContinueMenu, 1);
  EXPECT_EQ(p.m_byState, PLAYER_RESPAWNING);
  EXPECT_FLOAT_EQ(m_Record.fLives, 0.0f);
}

TEST_F(PlayerDeath, ABombInTheWindowSavesThePlayerAndTheWindowIsNotRefilled) {
  StartNormal(0);
  Hit();
  Step(0, 5);  // 10 frames left
  Step(INPUT_BOMB);
  EXPECT_TRUE(p.m_Bomb.running);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_EQ(p.m_nBombWindow, 15);  // 9 + 6, at most the file's 15
  EXPECT_FLOAT_EQ(m_Record.fMisses, 0.0f);
  EXPECT_FLOAT_EQ(m_Record.fBombs, 2.0f);
  EXPECT_FLOAT_EQ(m_Record.fBombsUsed, 1.0f);
  EXPECT_NE(Events() & REPLAY_EVENT_BOMB, 0u);
}

// A dying player whose death was counted keeps dying, holding the bomb key
// while a border start is pending: the life is lost, the sprite fades.
TEST_F(PlayerDeath, APendingBorderCannotSaveAPlayerWhoseDeathWasCounted) {
  for (float lives : {1.0f, 0.0f}) {
    SCOPED_TRACE(lives);
    StartNormal(0);
    m_Record.fLives = lives;
    Hit();
    Step(0, 15);  // the death is counted
    ASSERT_EQ(p.m_nBombWindow, 0);
    g_GameManager.m_nBorderGauge = kBorderGaugeFull;
    p.StartBorder();
    EXPECT_EQ(p.m_byBorderState, BORDER_PENDING);
    for (int f = 16; f <= 30; ++f) {
      Step(INPUT_BOMB);
      ASSERT_EQ(p.m_byState, PLAYER_DYING) << f;
    }
    EXPECT_LT(p.m_Sprite.m_dwColor >> 24, 20u);
    EXPECT_GT(Items(), 0);
    EXPECT_EQ(Items(-1, ITEM_FLY), 0);  // the drops were not pulled
    p.BreakBorder();
    p.EndBorder();
    EXPECT_EQ(p.m_byState, PLAYER_DYING);
    Step(INPUT_BOMB);
    EXPECT_EQ(p.m_byState, PLAYER_RESPAWNING);
    EXPECT_EQ(g_GameManager.m_byContinueMenu, lives == 0.0f ? 1 : 0);
    EXPECT_FLOAT_EQ(m_Record.fLives, lives == 0.0f ? 0.0f : lives - 1.0f);
    EXPECT_EQ(p.m_byBorderState, BORDER_PENDING);
    g_GameManager.m_byContinueMenu = 0;
    g_GameManager.m_nBorderGauge = 0;
  }
}

// ---- The border ------------------------------------------------------------------------

TEST_F(PlayerFixture, ABorderRunsItsCourseAndPaysTenTimesTheGauge) {
  StartNormal(0);
  g_GameManager.m_nQuendle = 20000;
  g_GameManager.m_nBorderGauge = kBorderGaugeFull;
  p.StartBorder();
  EXPECT_EQ(p.m_byState, PLAYER_BORDER);
  EXPECT_EQ(p.m_byBorderState, BORDER_ACTIVE);
  EXPECT_NE(Events() & REPLAY_EVENT_BORDER_START, 0u);
  ASSERT_NE(p.m_pBorderEffect, nullptr);
  EXPECT_EQ(p.m_pBorderEffect->sprite.m_anVarA[0], 540);
  EXPECT_FLOAT_EQ(p.m_pBorderEffect->sprite.m_afScaleTo[0], 0.25f);
  int previousGauge = kBorderGaugeFull + 1;
  for (int f = 1; f < 540; ++f) {
    g_StageBg.m_dwTintRequest = 0;
    Step();
    ASSERT_EQ(p.m_byState, PLAYER_BORDER) << f;
    const int c = 540 - f;
    EXPECT_EQ(g_GameManager.m_nBorderGauge, (c + 1) * 50000 / 540) << f;
    EXPECT_LT(g_GameManager.m_nBorderGauge, previousGauge);
    previousGauge = g_GameManager.m_nBorderGauge;
    EXPECT_EQ(p.m_Sprite.m_dwColor, c % 4 < 2 ? 0xffff0000u : 0xffffffffu) << f;
    const int g = c >= 510 ? 128 - (540 - c) * 80 / 30 : c < 30 ? 128 - c * 80 / 30 : 48;
    EXPECT_EQ(g_StageBg.m_dwTintRequest, 0x80000000u | (g << 16) | (g << 8) | g) << f;
  }
  Step();
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_EQ(p.m_byBorderState, BORDER_NONE);
  EXPECT_EQ(g_GameManager.m_nBorderGauge, 0);
  EXPECT_EQ(g_GameManager.m_nQuendle, 30000);
  EXPECT_EQ(m_Record.dwScore, 30000u);  // the bonus 300,000 stored divided by ten
  EXPECT_EQ(p.m_nBombCooldown, 40);
  EXPECT_EQ(p.m_pBorderEffect, nullptr);
  Step(0, 39);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  Step();
  EXPECT_EQ(p.m_byState, PLAYER_NORMAL);
}

TEST_F(PlayerFixture, AHitBreaksTheBorderIntoAGrowingCircleOfBorderItems) {
  StartNormal(0);
  p.StartBorder();
  Step(0, 10);
  g_GameManager.m_nBorderGauge = 40000;
  g_EnemyManager.m_spell.m_bBonusLive = 1;
  g_ItemManager.SpawnItem(V(50.0f, 50.0f, 0.0f), ITEM_POINT, ITEM_FALL);
  EXPECT_EQ(p.CheckBulletHit(p.m_vPos, V(2.0f, 2.0f, 0.0f)), 1);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_EQ(p.m_StateTimer.current, 40);
  EXPECT_EQ(p.m_byBorderState, BORDER_NONE);
  EXPECT_EQ(g_GameManager.m_nBorderGauge, 0);
  EXPECT_EQ(g_EnemyManager.m_spell.m_bBonusLive, 0);
  EXPECT_EQ(testplayer::Effects(29), 32);
  EXPECT_NE(Events() & REPLAY_EVENT_BORDER_BREAK, 0u);
  const BulletCancelArea& a = p.m_aCancelAreas[0];
  EXPECT_FLOAT_EQ(a.radius, 32.0f);
  EXPECT_FLOAT_EQ(a.growth, 16.0f);
  EXPECT_EQ(a.frames, 50);
  EXPECT_EQ(a.kind, CANCEL_KIND_BORDER);
  EXPECT_EQ(p.CheckBulletHit(V(p.m_vPos.x + 30.0f, p.m_vPos.y, 0.0f), V(2.0f, 2.0f, 0.0f)), 2);
  EXPECT_EQ(p.m_nCancelKind, CANCEL_KIND_BORDER);
  // A hit break does not pull the items.
  EXPECT_EQ(Items(ITEM_POINT, ITEM_FALL), 1);
}

TEST_F(PlayerFixture, BombKeyBreaksAnActiveOrPendingBorderWithoutSpendingABomb) {
  for (bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    StartNormal(0);
    g_ItemManager.Clear();
    g_ItemManager.SpawnItem(V(50.0f, 50.0f, 0.0f), ITEM_POINT, ITEM_FALL);
    if (pending) {
      p.m_byState = PLAYER_INVULNERABLE;
      p.m_StateTimer.Start(100);
    }
    p.StartBorder();
    EXPECT_EQ(p.m_byBorderState, pending ? BORDER_PENDING : BORDER_ACTIVE);
    Step(INPUT_BOMB);
    EXPECT_EQ(p.m_byBorderState, BORDER_NONE);
    EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
    EXPECT_FALSE(p.m_Bomb.running);
    EXPECT_FLOAT_EQ(m_Record.fBombs, 3.0f);
    EXPECT_EQ(Items(ITEM_POINT, ITEM_FLY), 1);  // pulled to the player
    // The cooldown keeps the held key from bombing at once.
    Step(INPUT_BOMB, 38);
    EXPECT_FALSE(p.m_Bomb.running);
  }
}

TEST_F(PlayerFixture, APendingBorderStartsOnceThePlayerCanTakeIt) {
  Start(0);
  p.StartBorder();  // while respawning
  EXPECT_EQ(p.m_byBorderState, BORDER_PENDING);
  Step(0, 239);
  EXPECT_EQ(p.m_byBorderState, BORDER_PENDING);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  Step();
  // The invulnerability ended in the state timers after the retry; the next
  // frame's retry starts it.
  Step();
  EXPECT_EQ(p.m_byBorderState, BORDER_ACTIVE);
  EXPECT_EQ(p.m_byState, PLAYER_BORDER);
}

TEST_F(PlayerFixture, AStageEnteredWithAFullGaugeStartsTheBorderPending) {
  g_GameManager.m_nBorderGauge = 60000;
  Start(0);
  EXPECT_EQ(g_GameManager.m_nBorderGauge, kBorderGaugeFull);
  EXPECT_EQ(p.m_byBorderState, BORDER_PENDING);
}

int g_DialogueRuns = 0;

// Where a full gauge finds the player: it starts the border only in state
// 0; a bomb, a dialogue, the respawn or the invulnerability leave it
// pending; a dying player still in its window is saved by the border's
// break, one whose window has run out keeps it pending.
TEST_F(PlayerFixture, AFullGaugeStartsBreaksOrLeavesPendingTheBorderByThePlayersState) {
  GameComponents components = *DefaultGameComponents();
  components.dialogueRunning = [] { return g_DialogueRuns; };
  SetGameComponents(&components);
  enum class Then { Start, Pending, Break };
  struct Case {
    const char* name;
    void (*set)(CPlayer&);  // from state 0
    Then then;
    uint8_t stateAfter;
  };
  static auto hit = [](CPlayer& pl) { ASSERT_EQ(pl.CheckBulletHit(pl.m_vPos, V(2.0f, 2.0f, 0.0f)), 1); };
  const Case cases[] = {
      {"in state 0", [](CPlayer&) {}, Then::Start, PLAYER_BORDER},
      {"during a dialogue", [](CPlayer&) { g_DialogueRuns = 1; }, Then::Pending, PLAYER_NORMAL},
      {"while a bomb runs", [](CPlayer& pl) { pl.m_Bomb.running = 1; }, Then::Pending, PLAYER_NORMAL},
      {"respawning", [](CPlayer& pl) { pl.m_byState = PLAYER_RESPAWNING; }, Then::Pending, PLAYER_RESPAWNING},
      {"invulnerable", [](CPlayer& pl) { pl.m_byState = PLAYER_INVULNERABLE; }, Then::Pending, PLAYER_INVULNERABLE},
      {"dying with one frame of the window left",
       [](CPlayer& pl) {
         hit(pl);
         pl.m_nBombWindow = 1;
       },
       Then::Break, PLAYER_INVULNERABLE},
      {"dying after the window ran out",
       [](CPlayer& pl) {
         hit(pl);
         pl.m_nBombWindow = 0;
       },
       Then::Pending, PLAYER_DYING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartNormal(0);
    g_DialogueRuns = 0;
    c.set(p);
    g_GameManager.m_nBorderGauge = kBorderGaugeFull;
    p.StartBorder();
    const uint8_t border = c.then == Then::Start ? BORDER_ACTIVE : c.then == Then::Pending ? BORDER_PENDING : BORDER_NONE;
    EXPECT_EQ(p.m_byBorderState, border);
    EXPECT_EQ(p.m_byState, c.stateAfter);
    EXPECT_EQ(g_GameManager.m_nBorderGauge, c.then == Then::Break ? 0 : kBorderGaugeFull);
    if (c.then == Then::Break) {
      EXPECT_EQ(p.m_StateTimer.current, 40);
      EXPECT_EQ(p.m_nBombCooldown, 40);
      EXPECT_EQ(p.m_aCancelAreas[0].kind, CANCEL_KIND_BORDER);
    }
    if (c.then == Then::Start) {
      EXPECT_EQ(p.m_StateTimer.current, 540);
    }
  }
  g_DialogueRuns = 0;
  SetGameComponents(nullptr);
}

// An active border breaks on a bullet's hit (above), on a laser's and in
// the dying step (a border the dying player holds saves it); a laser's graze
// leaves it.
TEST_F(PlayerFixture, ALaserHitAndTheDyingStepBreakAnActiveBorder) {
  const V size(4.0f, 4.0f, 0.0f);
  StartNormal(0);
  p.StartBorder();
  ASSERT_EQ(p.m_byState, PLAYER_BORDER);
  const V beside(p.m_vPos.x + 30.0f, p.m_vPos.y, 0.0f);
  EXPECT_EQ(p.CheckLaserHit(beside, size, beside, 0.0f, 1), 2);  // a graze
  EXPECT_EQ(p.m_byBorderState, BORDER_ACTIVE);
  ClearEvents();
  EXPECT_EQ(p.CheckLaserHit(p.m_vPos, size, p.m_vPos, 0.0f, 1), 1);
  EXPECT_EQ(p.m_byBorderState, BORDER_NONE);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_EQ(p.m_StateTimer.current, 40);
  EXPECT_NE(Events() & REPLAY_EVENT_BORDER_BREAK, 0u);

  StartNormal(0);
  p.StartBorder();
  p.m_byState = PLAYER_DYING;
  p.m_nBombWindow = 5;
  Step();
  EXPECT_EQ(p.m_byBorderState, BORDER_NONE);
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_EQ(p.m_nBombWindow, 5);  // the window did not count down
  EXPECT_FLOAT_EQ(m_Record.fMisses, 0.0f);
}

TEST_F(PlayerFixture, GrazingDuringTheBorderFillsTheGauge) {
  StartNormal(0);
  g_GameManager.m_nQuendle = 1000;
  p.StartBorder();
  p.Graze(p.m_vPos);
  EXPECT_EQ(g_GameManager.m_nQuendle, 1080);
  EXPECT_EQ(testplayer::Effects(8, 0xffff8080u), 3);
  p.m_bFocused = 1;
  p.Graze(p.m_vPos);
  EXPECT_EQ(g_GameManager.m_nQuendle, 1110);
}

}  // namespace
