// The inline pixel snap against the library's rounding, over every float.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "graphics/pixel_snap.h"

namespace {

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ09_PIXEL_SNAP_SLOW_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
#define QZ09_PIXEL_SNAP_SLOW_BUILD 1
#endif

// Every float in an optimised build; a sanitised or unoptimised one takes
// every 97th, plus the first and last 256 of each sign and exponent (the
// zeros, the smallest and largest of each binade, 2^23, 2^31, the
// infinities and the NaNs next to them).
#ifdef QZ09_PIXEL_SNAP_SLOW_BUILD
constexpr uint64_t kStride = 97;
#else
constexpr uint64_t kStride = 1;
#endif

bool SameAsLibrary(uint32_t b) {
  const float x = FromBits(b);
  // volatile: the reference goes through the library and is subtracted
  // at run time, in the current mode.
  volatile float reference = std::nearbyint(x);
  const float expected = reference - 0.5f;
  return Bits(SnapToPixelEdge(x)) == Bits(expected);
}

// The first float of [first, last] (stepping by stride) whose snap differs
// from the library's in the given rounding mode (per thread: each worker
// sets it).
struct Mismatch {
  bool found = false;
  uint32_t bits = 0;
};
Mismatch FirstMismatch(uint64_t first, uint64_t last, uint64_t stride, int mode) {
  std::fesetround(mode);
  Mismatch m;
  for (uint64_t b = first; b <= last; b += stride) {
    if (!SameAsLibrary(static_cast<uint32_t>(b))) {
      m.found = true;
      m.bits = static_cast<uint32_t>(b);
      break;
    }
  }
  for (uint64_t binade = first >> 23; !m.found && binade <= (last >> 23); ++binade) {
    for (uint32_t k = 0; k < 256; ++k) {
      const uint32_t low = static_cast<uint32_t>(binade << 23) | k, high = low | (0x7FFF00u + k);
      if (!SameAsLibrary(low) || !SameAsLibrary(high)) {
        m.found = true;
        m.bits = SameAsLibrary(low) ? high : low;
        break;
      }
    }
  }
  std::fesetround(FE_TONEAREST);
  return m;
}

// The 2^32 floats split over a few threads.
void CheckFloats(uint64_t stride, int mode) {
  const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  const uint64_t total = uint64_t{1} << 32, chunk = total / workers;
  std::vector<Mismatch> found(workers);
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < workers; ++k) {
    const uint64_t first = k * chunk, last = k + 1 == workers ? total - 1 : first + chunk - 1;
    threads.emplace_back([&found, k, first, last, stride, mode] {
      found[k] = FirstMismatch(first, last, stride, mode);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Mismatch& m : found)
    EXPECT_FALSE(m.found) << "x bits 0x" << std::hex << m.bits << " (" << FromBits(m.bits) << ")";
}

// The program runs in round-to-nearest (nothing in it sets another mode).
TEST(PixelSnapTest, MatchesTheLibraryRoundingForEveryFloat) { CheckFloats(kStride, FE_TONEAREST); }

// The snap follows the mode as the library does: the same bits in the other
// three, on a dense sample.
TEST(PixelSnapTest, MatchesTheLibraryRoundingInTheOtherModes) {
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    CheckFloats(kStride * 13, mode);
  }
}

TEST(PixelSnapTest, KnownEdges) {
  struct Case {
    float x, snapped;
  } cases[] = {
      {0.0f, -0.5f},          {-0.0f, -0.5f},         {-0.3f, -0.5f},        {0.5f, -0.5f},  // ties to even
      {1.5f, 1.5f},           {2.5f, 1.5f},           {-2.5f, -2.5f},        {99.7f, 99.5f},
      {8388607.5f, 8388607.5f}, {8388608.0f, 8388607.5f}, {-8388609.0f, -8388609.5f},
      {2147483648.0f, 2147483648.0f}, {-2147483648.0f, -2147483648.0f}, {3e38f, 3e38f},
  };
  for (const Case& c : cases) EXPECT_EQ(Bits(SnapToPixelEdge(c.x)), Bits(c.snapped)) << c.x;
  EXPECT_EQ(SnapToPixelEdge(INFINITY), INFINITY);
  EXPECT_EQ(SnapToPixelEdge(-INFINITY), -INFINITY);
  EXPECT_TRUE(std::isnan(SnapToPixelEdge(NAN)));
}

}  // namespace
