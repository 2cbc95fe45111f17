// The pixel snap of the 2D quad path, inline: four edges a sprite, and a
// library call for each cost more than the rest of the snap.
#pragma once
#include <climits>
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// std::nearbyint(x) - 0.5f, bit for bit, for every float. The conversion to
// an integer rounds in the same mode nearbyint honours; it is exact wherever
// it does not overflow (below 2^23 the rounded value fits a float, from 2^23
// up every float is an integer already), and an overflow, an infinity or a
// NaN gives INT_MIN, where x stays (INT_MIN itself is -2^31, an integer). The
// rounded zero comes back +0 where nearbyint may give -0; less a half, both
// are -0.5.
inline float SnapToPixelEdge(float x) {
#if defined(__SSE__)
  const int i = _mm_cvtss_si32(_mm_set_ss(x));
  const float r = i != INT_MIN ? static_cast<float>(i) : x;
  return r - 0.5f;
#else
  return std::nearbyint(x) - 0.5f;
#endif
}
