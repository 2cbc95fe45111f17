// The bullet walk's quick graze miss (CPlayer::GrazeMissesQuickly) answers
// only where CPlayer::CheckGraze answers 0, and then with the same effect:
// over a table of positions, sizes (NaN among them), player states and
// cancel-area scans.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/game_manager.h"
#include "player/player.h"
#include "tests/bullets/bullet_fixture.h"

namespace {

using Vec = platform::Vector3;

// NaN in positions and sides makes every comparison involving it false, a case both tests must
// treat alike.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using GrazeQuick = bullet_test::BulletFixture;

TEST_F(GrazeQuick, AnswersOnlyWhereTheGrazeTestAnswersNothing) {
  CPlayer& p = g_Player;  // at (192, 400): graze box 184-200 by 392-408
  // kUnscanned forgets the scan before each case, kNone scans with no cancel area, kOne scans
  // after one rectangle is added.
  enum Areas { kUnscanned, kNone, kOne };
  const std::vector<float> xs = {150.0f, 159.9f, 160.0f, 162.0f, 163.0f, 170.0f, 192.0f,
                                 214.0f, 221.0f, 222.0f, 224.0f, 234.0f, kNaN};
  const std::vector<float> ys = {350.0f, 368.0f, 370.0f, 371.0f, 400.0f, 429.0f, 430.0f, 432.0f, kNaN};
  const std::vector<float> sides = {4.0f, 0.0f, 8.0f, -4.0f, kNaN};
  const uint8_t states[] = {PLAYER_NORMAL, PLAYER_RESPAWNING, PLAYER_DYING, PLAYER_INVULNERABLE, PLAYER_BORDER};
  constexpr int kUntouched = 99;
  int quick = 0, grazed = 0, slow = 0;
  for (int areas = kUnscanned; areas <= kOne; ++areas) {
    // The rectangle stays once added; since kOne is the last pass, the earlier passes run without
    // it.
    if (areas == kOne) p.AddCancelRect(Vec(40.0f, 40.0f, 0.0f), 8.0f, 8.0f, 2);  // far from every box here
    for (uint8_t state : states) {
      p.m_byState = state;
      // 13 × 9 × 5 = 585 cases per state and pass; five states and three passes make 8,775 runs.
      for (float x : xs)
        for (float y : ys)
          for (float side : sides) {
            const Vec pos(x, y, 0.0f), size(side, side, 0.0f);
            if (areas == kUnscanned)
              p.ForgetCancelScan();
            else
              p.IsInCancelArea(pos, size);  // the pass has scanned
            const uint32_t graze = m_Record.dwTotalGraze;
            // 99 matches no cancel kind checked here, so any write by the quick test shows.
            p.m_nCancelKind = kUntouched;
            const bool missed = p.GrazeMissesQuickly(pos, size);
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
            // Reset so CheckGraze's effect on the field is compared on its own against the quick
            // test's.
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
              // Unscanned, or with an area, the quick test must answer nothing and leave every
              // case to CheckGraze.
              EXPECT_FALSE(missed) << at;
            }
          }
    }
  }
  EXPECT_GT(quick, 500);
  EXPECT_GT(grazed, 100);
  EXPECT_GT(slow, 1000);
}

}  // namespace
