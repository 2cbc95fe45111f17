/*
 * Tests ScaledTimer, a frame count with a float remainder whose steps are scaled by
 * g_Supervisor.m_fGameSpeed, along with WrapAngle and RotateVector2. Start resets the count,
 * clears the fraction and sets previous to -999. Tick, Add and Sub move the count and record the
 * count from before the step in previous. Add and Sub are checked against a reference loop that
 * moves one whole frame at a time, and also at the ends of the int32 range, where the count wraps.
 * The fixture restores the global speed because most tests overwrite it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "core/angle.h"
#include "core/scaled_timer.h"
#include "core/supervisor.h"

namespace {

// Saves and restores the process-wide game speed, so a factor set in one test does not carry over
// into the next.
struct TimerFixture : ::testing::Test {
  float saved = 0;
  void SetUp() override { saved = g_Supervisor.m_fGameSpeed; }
  void TearDown() override { g_Supervisor.m_fGameSpeed = saved; }
};

TEST_F(TimerFixture, ConstructAndStart) {
  ScaledTimer t;
  EXPECT_EQ(t.current, 0);
  EXPECT_EQ(t.previous, -999);
  EXPECT_EQ(t.fraction, 0.0f);
  t.fraction = 0.5f;
  t.previous = 3;
  t.Start(5);
  EXPECT_EQ(t.current, 5);
  EXPECT_EQ(t.previous, -999);
  EXPECT_EQ(t.fraction, 0.0f);
}

// Each case gives a game speed, a number of Tick calls from a count of 5, and the count and
// fraction expected afterwards.
struct TickCase {
  float factor;
  int ticks;
  int32_t current;
  float fraction;
};

class TimerTicks : public TimerFixture, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TimerTicks, FromFive) {
  g_Supervisor.m_fGameSpeed = GetParam().factor;
  ScaledTimer t;
  t.Start(5);
  for (int i = 0; i < GetParam().ticks; ++i) t.Tick();
  EXPECT_EQ(t.current, GetParam().current);
  EXPECT_FLOAT_EQ(t.fraction, GetParam().fraction);
  // After any tick, previous holds the count from before the last tick. For example, at 0.25 the
  // fourth tick moves 5 to 6, so previous is 5. At 0.5 a single tick leaves the count at 5 with
  // fraction 0.5, so previous equals current.
  EXPECT_EQ(t.previous, GetParam().ticks > 0 ? GetParam().current - (GetParam().fraction == 0 ? 1 : 0) : -999);
}

INSTANTIATE_TEST_SUITE_P(Factors, TimerTicks,
                         ::testing::Values(TickCase{1.0f, 1, 6, 0.0f}, TickCase{1.0f, 3, 8, 0.0f},
                                           TickCase{0.5f, 1, 5, 0.5f}, TickCase{0.5f, 2, 6, 0.0f},
                                           TickCase{0.25f, 4, 6, 0.0f}));

TEST_F(TimerFixture, AddAndSub) {
  g_Supervisor.m_fGameSpeed = 1.0f;
  ScaledTimer t;
  t.Start(10);
  t.Add(4);
  EXPECT_EQ(t.current, 14);
  EXPECT_EQ(t.previous, -999);  // unchanged at full speed
  t.Sub(6);
  EXPECT_EQ(t.current, 8);

  g_Supervisor.m_fGameSpeed = 0.5f;
  t.Start(10);
  t.Add(-3);  // subtracts 1.5 frames
  EXPECT_EQ(t.current, 8);
  // -3 × 0.5 = -1.5, and 0 - 1.5 needs two borrows of a frame: the count goes 10 to 8 and the
  // fraction ends at 0.5.
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  EXPECT_EQ(t.previous, 10);
  t.Add(3);  // back by 1.5
  EXPECT_EQ(t.current, 10);
  EXPECT_FLOAT_EQ(t.fraction, 0.0f);
  // Sub(-1) at half speed adds 0.5, which takes the fraction from 0 to 0.5 without carrying into
  // the count.
  t.Sub(-1);
  EXPECT_EQ(t.current, 10);
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  EXPECT_TRUE(t.IsAfter(9));
  EXPECT_FALSE(t.IsAfter(10));
  EXPECT_TRUE(t.IsBefore(11));
  EXPECT_FLOAT_EQ(t.GetFraction(), 0.5f);
}

// The step-by-step form of a scaled add, for values at which its steps end
// (below 2^24 every step of 1 is exact).
void AddFrameByFrame(ScaledTimer* t, int32_t n, float factor) {
  // previous is set before any frame moves. The two loops carry or borrow exactly one frame per
  // pass, which keeps the fraction in [0, 1).
  t->previous = t->current;
  t->fraction += static_cast<float>(n) * factor;
  while (t->fraction >= 1.0f) {
    t->current += 1;
    t->fraction -= 1.0f;
  }
  while (t->fraction < 0.0f) {
    t->current -= 1;
    t->fraction += 1.0f;
  }
}

TEST_F(TimerFixture, AScaledAddGivesWhatFrameByFrameStepsGive) {
  const float factors[] = {0.5f, 0.25f, 0.7f, 0.99f, 0.123f};
  const int32_t amounts[] = {0, 1, 3, -3, 7, -250, 1000, 99999, -123457, 1234567};
  const float starts[] = {0.0f, 0.3f, 0.75f, 0.99999994f};
  int compared = 0;
  for (float factor : factors) {
    g_Supervisor.m_fGameSpeed = factor;
    for (int32_t n : amounts)
      for (float start : starts) {
        // At or beyond 2^24, subtracting 1 no longer changes a float, so the reference loops would
        // never finish. Such cases are skipped.
        if (std::fabs(static_cast<float>(n) * factor + start) >= 16777216.0f) continue;
        ScaledTimer a, b;
        a.Start(40);
        b.Start(40);
        a.fraction = b.fraction = start;
        a.Add(n);
        AddFrameByFrame(&b, n, factor);
        EXPECT_EQ(a.current, b.current) << factor << " " << n << " " << start;
        EXPECT_EQ(a.fraction, b.fraction) << factor << " " << n << " " << start;
        EXPECT_EQ(a.previous, 40);
        ScaledTimer c;
        c.Start(40);
        c.fraction = start;
        c.Sub(n);
        ScaledTimer d;
        d.Start(40);
        d.fraction = start;
        // Sub(n) is compared with adding -n. INT32_MIN has no int32 negation, so INT32_MAX stands
        // in for it.
        AddFrameByFrame(&d, n == INT32_MIN ? INT32_MAX : -n, factor);
        EXPECT_EQ(c.current, d.current) << factor << " " << n << " " << start;
        EXPECT_EQ(c.fraction, d.fraction) << factor << " " << n << " " << start;
        ++compared;
      }
  }
  EXPECT_GT(compared, 150);
  // Up to the last count at which a step of 1 is exact, from both sides.
  g_Supervisor.m_fGameSpeed = 0.5f;
  // 33554430 × 0.5 = 16777215, the largest count below 2^24 where each step of 1 is still exact.
  for (int32_t n : {33554430, -33554430}) {
    ScaledTimer a, b;
    a.Start(0);
    b.Start(0);
    a.fraction = b.fraction = 0.25f;
    a.Add(n);
    AddFrameByFrame(&b, n, 0.5f);
    EXPECT_EQ(a.current, b.current);
    EXPECT_EQ(a.fraction, b.fraction);
  }
}

// Far from 2^24 frames a step of 1 no longer changes the fraction: the add
// still ends, with the whole frames in the count.
TEST_F(TimerFixture, AScaledAddOfAnyAmountEnds) {
  g_Supervisor.m_fGameSpeed = 0.5f;
  ScaledTimer t;
  t.Start(0);
  t.Add(INT32_MAX);  // 2^31 × 0.5 as a float
  EXPECT_EQ(t.current, 1073741824);
  EXPECT_EQ(t.fraction, 0.0f);
  t.Sub(INT32_MAX);
  EXPECT_EQ(t.current, 0);
  t.Add(INT32_MIN);
  EXPECT_EQ(t.current, -1073741824);
  t.Start(0);
  t.Sub(INT32_MIN);
  EXPECT_EQ(t.current, 1073741824);
  g_Supervisor.m_fGameSpeed = 0.99f;
  t.Start(INT32_MAX - 10);
  t.Add(INT32_MAX);  // past the end of the count: it wraps
  // The expected value is summed in unsigned arithmetic, so the wrap is well defined within the
  // test itself.
  EXPECT_EQ(t.current, static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX - 10) + 2126008832u));
}

// A clock a script has set to the end of the range wraps on its next step,
// as the scripts' integers do.
TEST_F(TimerFixture, ACountAtTheEndOfTheRangeWraps) {
  for (float factor : {1.0f, 0.5f}) {
    SCOPED_TRACE(factor);
    g_Supervisor.m_fGameSpeed = factor;
    ScaledTimer t;
    t.Start(INT32_MAX);
    // At half speed a starting fraction of 0.5 lets a single Tick complete a frame. At full speed
    // each tick is a whole frame.
    t.fraction = factor < 1.0f ? 0.5f : 0.0f;
    t.Tick();
    EXPECT_EQ(t.current, INT32_MIN);
    EXPECT_EQ(t.previous, INT32_MAX);
    t.Start(INT32_MAX);
    t.Add(2);  // one frame at half speed, two at full speed
    EXPECT_EQ(t.current, factor < 1.0f ? INT32_MIN : INT32_MIN + 1);
    t.Start(INT32_MIN);
    t.Sub(factor < 1.0f ? 2 : 1);
    EXPECT_EQ(t.current, INT32_MAX);
  }
}

struct WrapCase {
  float a, b, expected;
};

// Names are picked by parameter index, so this list must stay in the same order as the Values
// below.
std::string WrapName(const ::testing::TestParamInfo<WrapCase>& i) {
  static const char* const kNames[] = {"SumAbovePi", "BelowMinusPi", "RunawayPositive",
                                       "RunawayNegative", "InRange", "ExactlyPi"};
  return kNames[i.index];
}

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, Angle) { EXPECT_NEAR(WrapAngle(GetParam().a, GetParam().b), GetParam().expected, 1e-4f); }

// WrapAngle wraps the sum a + b. For example, 3 + 3 = 6 minus 6.2831855 gives -0.2831855, and -10
// plus two turns gives 2.566371. Exactly pi stays unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, Wrap,
                         ::testing::Values(WrapCase{3.0f, 3.0f, -0.2831855f}, WrapCase{-10.0f, 0.0f, 2.5663710f},
                                           // A runaway angle stops after 18 corrections.
                                           WrapCase{200.0f, 0.0f, 200.0f - 18 * 6.2831855f},
                                           WrapCase{-200.0f, 0.0f, -200.0f + 18 * 6.2831855f},
                                           WrapCase{1.0f, 0.5f, 1.5f}, WrapCase{3.1415927f, 0.0f, 3.1415927f}),
                         &WrapName);

TEST(Rotate, QuarterTurn) {
  struct V {
    float x, y;
  };
  V in{1.0f, 0.0f};
  V out{};
  // A quarter turn takes (1, 0) to (0, -1).
  RotateVector2(out, in, 1.5707964f);
  EXPECT_NEAR(out.x, 0.0f, 1e-6f);
  EXPECT_NEAR(out.y, -1.0f, 1e-6f);
  // The same object passed as both destination and source must still give the rotated result.
  RotateVector2(in, in, 1.5707964f);  // in place
  EXPECT_NEAR(in.y, -1.0f, 1e-6f);
}

}  // namespace
