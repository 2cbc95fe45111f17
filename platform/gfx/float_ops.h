// The draw paths' rounding to an integer without the library call, which is
// slow on this target, giving the library's bits.
#pragma once
#include <climits>
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace platform {

// std::nearbyint(x) for every float, bit for bit, but for the sign of a zero
// result: +0 where nearbyint may give -0. The conversion to an integer
// rounds in the same mode nearbyint honours; it is exact wherever it does
// not overflow (below 2^23 the rounded value fits a float, from 2^23 up
// every float is an integer already), and an overflow, an infinity or a NaN
// gives INT_MIN, where x stays (INT_MIN itself is -2^31, an integer).
inline float NearbyIntUnsignedZero(float x) {
#if defined(__SSE__)
  const int i = _mm_cvtss_si32(_mm_set_ss(x));
  return i != INT_MIN ? static_cast<float>(i) : x;
#else
  const float r = std::nearbyint(x);
  return r == 0.0f ? 0.0f : r;
#endif
}

}  // namespace platform
