// The inline play-field and item-box tests of the bullet and item walks
// answer as CGameManager::OverlapsPlayField and CPlayer::IsInItemBox do:
// over a table of edges, zeros of both signs, infinities and NaN, and over a
// sweep of arbitrary bit patterns. The quick graze miss answers only where
// CPlayer::CheckGraze answers 0, and then with the same effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "bullets/field_checks.h"
#include "game/game_manager.h"
#include "player/player.h"
#include "tests/bullets/bullet_fixture.h"

namespace {

using Vec = platform::Vector3;

// Infinities and a quiet NaN let the tables reach the unordered and non-finite comparisons, where
// the inline checks must still answer as the reference does.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reinterprets a 32-bit pattern as a float through memcpy, which stays within the language's
// aliasing rules; any pattern comes back, NaN payloads and subnormals included.
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// A fixed sequence of 32-bit patterns (not the game's generator).
struct Bits {
  // A fixed seed makes every run draw the same sequence, so a failure prints inputs that repeat on
  // the next run.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  uint32_t Next() {
    // A 64-bit linear congruential step that wraps on overflow; the high half is returned because
    // the low bits of such a step repeat with short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  }
  // Mostly ordinary values near the edges, sometimes any pattern at all.
  float Value(float centre, float spread) {
    const uint32_t u = Next();
    // One draw in eight (low three bits zero) returns a whole fresh pattern, so NaNs, infinities
    // and huge or subnormal values still turn up.
    if ((u & 7) == 0) return FromBits(Next());
    // Otherwise the top 24 bits over 2^24 give [0, 1), shifted to [-0.5, 0.5) and scaled:
    // Value(192, 420) lies in [-18, 402), straddling the table's -8 and 392 edges.
    return centre + (static_cast<float>(u >> 8) / 16777216.0f - 0.5f) * spread;
  }
};

TEST(FieldChecks, PlayFieldOverlapAnswersAsTheGameManager) {
  // Each edge the table probes appears exactly, just inside and just outside, next to both zeros
  // and the non-finite values.
  const std::vector<float> xs = {-kInf, -1e30f, -16.0f, -8.0001f, -8.0f, -7.9999f, -0.0f, 0.0f,  0.5f, 192.0f,
                                 383.9f, 384.0f, 392.0f, 392.0001f, 400.0f, 1e30f,  kInf,  kNaN};
  const std::vector<float> ys = {-kInf, -16.0f, -8.0f, -7.9999f, -0.0f, 0.0f, 224.0f, 448.0f,
                                 455.9f, 456.0f, 456.0001f, 1e30f, kInf, kNaN};
  // Sizes include negatives, a literal that rounds to the smallest subnormal float, and 3e38 near
  // the float maximum.
  const std::vector<float> sizes = {0.0f, -0.0f, 16.0f, 16.0001f, -16.0f, 1e-45f, 3e38f, kInf, -kInf, kNaN};
  int inside = 0, outside = 0;
  // 18 × 14 × 10 × 10 = 25,200 table cases, each compared with the game manager's answer.
  for (float x : xs)
    for (float y : ys)
      for (float w : sizes)
        for (float h : sizes) {
          // The reference returns an integer, so it is reduced to bool before comparing.
          const bool expected = g_GameManager.OverlapsPlayField(x, y, w, h) != 0;
          ASSERT_EQ(OverlapsPlayFieldInline(x, y, w, h), expected) << x << ", " << y << ", " << w << " x " << h;
          (expected ? inside : outside)++;
        }
  // The table reaches both answers many times.
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside, 1000);

  Bits bits;
  // 200,000 draws; ASSERT stops at the first disagreement and prints the four inputs.
  for (int i = 0; i < 200000; ++i) {
    const float x = bits.Value(192.0f, 420.0f), y = bits.Value(224.0f, 500.0f);
    const float w = bits.Value(16.0f, 64.0f), h = bits.Value(16.0f, 64.0f);
    ASSERT_EQ(OverlapsPlayFieldInline(x, y, w, h), g_GameManager.OverlapsPlayField(x, y, w, h) != 0)
        << x << ", " << y << ", " << w << " x " << h;
  }
}

TEST(FieldChecks, ItemBoxAnswersAsThePlayer) {
  // The test writes the global player's state and item box; the last lines put these saved values
  // back for later tests.
  const uint8_t savedState = g_Player.m_byState;
  const Vec savedMin = g_Player.m_vItemMin, savedMax = g_Player.m_vItemMax;
  struct Box {
    Vec min, max;
  };
  // One box around (192, 392), one straddling the origin, and one whose corners hold NaN.
  const Box boxes[] = {
      {Vec(180.0f, 380.0f, 0.0f), Vec(204.0f, 404.0f, 0.0f)},
      {Vec(-12.0f, -12.0f, 0.0f), Vec(12.0f, 12.0f, 0.0f)},
      {Vec(kNaN, 380.0f, 0.0f), Vec(204.0f, kNaN, 0.0f)},
  };
  const std::vector<float> xs = {-kInf, 0.0f, 160.0f, 167.9f, 168.0f, 180.0f, 192.0f, 204.0f,
                                 216.0f, 216.1f, -0.0f, -12.0f, 12.0f, kInf, kNaN};
  const std::vector<float> ys = {-kInf, 360.0f, 368.0f, 380.0f, 392.0f, 404.0f, 416.0f, 416.1f,
                                 0.0f, -0.0f, 24.0f, kInf, kNaN};
  const std::vector<float> sides = {24.0f, 0.0f, -0.0f, -24.0f, 1e-45f, kInf, kNaN};
  int taken = 0, missed = 0;
  // One generator across all loops, so each state and box gets different draws.
  Bits bits;
  // States 0 to 5 and then 255, far outside the named ones, so both implementations are compared
  // for every state value tried.
  for (int state = 0; state <= 6; ++state) {
    g_Player.m_byState = static_cast<uint8_t>(state == 6 ? 255 : state);
    for (const Box& b : boxes) {
      g_Player.m_vItemMin = b.min;
      g_Player.m_vItemMax = b.max;
      for (float x : xs)
        for (float y : ys)
          for (float side : sides) {
            // Only x and y vary; the side goes into both size components and the depth is fixed.
            const Vec pos(x, y, 0.0f), size(side, side, 16.0f);
            const bool expected = g_Player.IsInItemBox(pos, size) != 0;
            ASSERT_EQ(IsInItemBoxInline(g_Player, pos, size), expected)
                << "state " << state << " at " << x << ", " << y << " side " << side;
            (expected ? taken : missed)++;
          }
      // 20,000 random cases per state and box, 7 × 3 × 20,000 = 420,000 in all, besides 15 × 13 ×
      // 7 table cases each.
      for (int i = 0; i < 20000; ++i) {
        const Vec pos(bits.Value(192.0f, 80.0f), bits.Value(392.0f, 80.0f), bits.Value(0.0f, 2.0f));
        const Vec size(bits.Value(24.0f, 48.0f), bits.Value(24.0f, 48.0f), 16.0f);
        ASSERT_EQ(IsInItemBoxInline(g_Player, pos, size), g_Player.IsInItemBox(pos, size) != 0)
            << "state " << state << " at " << pos.x << ", " << pos.y << " size " << size.x << " x " << size.y;
      }
    }
  }
  EXPECT_GT(taken, 100);
  EXPECT_GT(missed, 100);
  g_Player.m_byState = savedState;
  g_Player.m_vItemMin = savedMin;
  g_Player.m_vItemMax = savedMax;
}

using GrazeQuick = bullet_test::BulletFixture;

TEST_F(GrazeQuick, AnswersOnlyWhereTheGrazeTestAnswersNothing) {
  CPlayer& p = g_Player;  // at (192, 400): graze box 184-200 by 392-408
  // kUnscanned forgets the cancel scan before each case, kNone scans with no area added, kOne
  // scans after one rectangle is added.
  enum Areas { kUnscanned, kNone, kOne };
  const std::vector<float> xs = {150.0f, 159.9f, 160.0f, 162.0f, 163.0f, 170.0f, 192.0f,
                                 214.0f, 221.0f, 222.0f, 224.0f, 234.0f, kNaN};
  const std::vector<float> ys = {350.0f, 368.0f, 370.0f, 371.0f, 400.0f, 429.0f, 430.0f, 432.0f, kNaN};
  const std::vector<float> sides = {4.0f, 0.0f, 8.0f, -4.0f, kNaN};
  const uint8_t states[] = {PLAYER_NORMAL, PLAYER_RESPAWNING, PLAYER_DYING, PLAYER_INVULNERABLE, PLAYER_BORDER};
  constexpr int kUntouched = 99;
  int quick = 0, grazed = 0, slow = 0;
  for (int areas = kUnscanned; areas <= kOne; ++areas) {
    // The rectangle, once added, stays for the rest of the test; kOne is the last pass, so earlier
    // passes never see it.
    if (areas == kOne) p.AddCancelRect(Vec(40.0f, 40.0f, 0.0f), 8.0f, 8.0f, 2);  // far from every box here
    for (uint8_t state : states) {
      p.m_byState = state;
      for (float x : xs)
        for (float y : ys)
          for (float side : sides) {
            const Vec pos(x, y, 0.0f), size(side, side, 0.0f);
            if (areas == kUnscanned)
              p.ForgetCancelScan();
            else
              p.IsInCancelArea(pos, size);  // the pass has scanned
            // The quick test must never count a graze, so the total is compared after it.
            const uint32_t graze = m_Record.dwTotalGraze;
            // 99 is no cancel kind the checks expect, so any write to the field shows.
            p.m_nCancelKind = kUntouched;
            const bool missed = GrazeMissesQuickly(p, pos, size);
            const std::string at = "areas " + std::to_string(areas) + " state " + std::to_string(state) + " at " +
                                   std::to_string(x) + ", " + std::to_string(y) + " side " + std::to_string(side);
            if (!missed) {
              EXPECT_EQ(p.m_nCancelKind, kUntouched) << at;
              ++slow;
            } else {
              EXPECT_EQ(p.m_nCancelKind, CANCEL_KIND_STAR) << at;
              ++quick;
            }
            EXPECT_EQ(m_Record.dwTotalGraze, graze) << at;
            // Reset so the effect CheckGraze leaves can be compared with the quick test's.
            p.m_nCancelKind = kUntouched;
            const int r = p.CheckGraze(pos, size);
            if (r == 1) ++grazed;
            if (missed) {
              EXPECT_EQ(r, 0) << at;
              EXPECT_EQ(p.m_nCancelKind, CANCEL_KIND_STAR) << at;
            }
            // Scanned without an area it answers every miss.
            if (areas == kNone) {
              EXPECT_EQ(missed, r == 0) << at;
            } else {
              // Unscanned, or with an area present, the quick test must leave every case to
              // CheckGraze.
              EXPECT_FALSE(missed) << at;
            }
          }
    }
  }
  // 13 × 9 × 5 = 585 cases per state and pass, 8,775 over five states and three passes; each floor
  // proves the table reaches that outcome.
  EXPECT_GT(quick, 500);
  EXPECT_GT(grazed, 100);
  EXPECT_GT(slow, 1000);
}

}  // namespace
