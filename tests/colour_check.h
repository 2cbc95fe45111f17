// The colour check the tests that read pixels back share.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testutil {

// Red, green and blue of an X8R8G8B8 pixel each within tolerance of the
// wanted colour's (alpha is not compared).
inline void ExpectColourNear(uint32_t got, uint32_t want, int tolerance, const std::string& what) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    EXPECT_NEAR(a, b, tolerance) << what << std::hex << ": got " << got << " want " << want;
  }
}

}  // namespace testutil
