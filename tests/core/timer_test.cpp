#include <gtest/gtest.h>

#include <string>

#include "core/angle.h"
#include "core/scaled_timer.h"
#include "core/supervisor.h"

namespace {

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
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  EXPECT_EQ(t.previous, 10);
  t.Add(3);  // back by 1.5
  EXPECT_EQ(t.current, 10);
  EXPECT_FLOAT_EQ(t.fraction, 0.0f);
  t.Sub(-1);
  EXPECT_EQ(t.current, 10);
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  EXPECT_TRUE(t.IsAfter(9));
  EXPECT_FALSE(t.IsAfter(10));
  EXPECT_TRUE(t.IsBefore(11));
  EXPECT_FLOAT_EQ(t.GetFraction(), 0.5f);
}

struct WrapCase {
  float a, b, expected;
};

std::string WrapName(const ::testing::TestParamInfo<WrapCase>& i) {
  static const char* const kNames[] = {"SumAbovePi", "BelowMinusPi", "RunawayPositive",
                                       "RunawayNegative", "InRange", "ExactlyPi"};
  return kNames[i.index];
}

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, Angle) { EXPECT_NEAR(WrapAngle(GetParam().a, GetParam().b), GetParam().expected, 1e-4f); }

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
  RotateVector2(out, in, 1.5707964f);
  EXPECT_NEAR(out.x, 0.0f, 1e-6f);
  EXPECT_NEAR(out.y, -1.0f, 1e-6f);
  RotateVector2(in, in, 1.5707964f);  // in place
  EXPECT_NEAR(in.y, -1.0f, 1e-6f);
}

}  // namespace
