#include <gtest/gtest.h>

#include "core/random.h"

TEST(Random, SequenceFromStateZero) {
  CRandom r{};
  const uint16_t expected[] = {0xC374, 0xBFC7, 0x1293, 0x7D40, 0x1876, 0xA3CC};
  for (uint16_t e : expected) EXPECT_EQ(r.NextU16(), e);
  EXPECT_EQ(r.m_dwCallCount, 6u);
}

TEST(Random, U32HighHalfFirst) {
  CRandom r{};
  EXPECT_EQ(r.NextU32(), 0xC374BFC7u);
  EXPECT_EQ(r.m_dwCallCount, 2u);
}

TEST(Random, NextBelowZeroTakesNoStep) {
  CRandom r{};
  EXPECT_EQ(r.NextBelow(0), 0);
  EXPECT_EQ(r.m_dwCallCount, 0u);
  EXPECT_EQ(r.NextBelow(100), 0xC374 % 100);
}
