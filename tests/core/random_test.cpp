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

TEST(Random, Float01StaysBelowOne) {
  // U32 draws from 0xFFFFFF80 up would round to 1.0 in single precision.
  // Every state of the generator is tried: none may give 1.0, and every
  // other result is the plain quotient.
  for (uint32_t s = 0; s < 0x10000; ++s) {
    CRandom probe{static_cast<uint16_t>(s), 0};
    uint32_t u = probe.NextU32();
    CRandom r{static_cast<uint16_t>(s), 0};
    float f = r.NextFloat01();
    EXPECT_LT(f, 1.0f);
    EXPECT_GE(f, 0.0f);
    EXPECT_EQ(r.m_dwCallCount, 2u);  // the draws stay as they are
    if (u >= 0xFFFFFF80u) {
      EXPECT_EQ(f, 0.99999994f);
    } else {
      EXPECT_EQ(f, static_cast<float>(static_cast<double>(u) / 4294967296.0));
    }
  }
}
