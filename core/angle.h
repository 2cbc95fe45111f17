// Angle helpers of the gameplay code. Radians, play-field coordinates (y
// down): increasing angles turn clockwise on screen. Single precision.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// a + b brought into [-pi, pi] with at most 18 corrections (a runaway angle
// is left where the corrections stop rather than looping).
float WrapAngle(float a, float b);

// out := in rotated by angle; any type with float x and y members.
template <class V>
inline void RotateVector2(V& out, const V& in, float angle) {
  float s = std::sin(angle);
  float c = std::cos(angle);
  float x = c * in.x + s * in.y;
  float y = c * in.y - s * in.x;
  out.x = x;
  out.y = y;
}

// out := (cos angle × length, sin angle × length); any type with float x and
// y members.
template <class V>
inline void PolarToVector(V& out, float angle, float length) {
  out.x = std::cos(angle) * length;
  out.y = std::sin(angle) * length;
}

// An angle or a rate from script data as gameplay takes it: a value that is
// not finite (a script's division or remainder by zero) counts as 0.
inline float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The sine and cosine of a turn worked out for an angle, kept by the angle's
// bits: while a drawing takes the same angle again they are read, not worked
// out. All zero is an empty entry; the bits alone decide, so the values hold
// for as long as they match (a NaN's bits included).
struct TurnCache {
  uint32_t angleBits;
  uint32_t set;  // 1: holds angleBits' turn
  float sine;
  float cosine;

  // The bits and `set` side by side are compared as one word: the ribbon
  // writer asks it for every point of every trail.
  bool Holds(float angle) const {
    uint32_t bits;
    std::memcpy(&bits, &angle, sizeof bits);
    uint64_t held;
    std::memcpy(&held, reinterpret_cast<const char*>(this), sizeof held);
    return held == (uint64_t{1} << 32 | bits);
  }
  // The sine and cosine into out[0] and out[1], as one word.
  void PairInto(float* out) const { std::memcpy(out, reinterpret_cast<const char*>(this) + 8, 2 * sizeof(float)); }
  // The sine and cosine of turn, kept as angle's.
  void Keep(float angle, float turn) {
    sine = std::sin(turn);
    cosine = std::cos(turn);
    std::memcpy(&angleBits, &angle, sizeof angleBits);
    set = 1;
  }
};
static_assert(offsetof(TurnCache, angleBits) == 0 && offsetof(TurnCache, set) == 4 &&
                  offsetof(TurnCache, sine) == 8 && offsetof(TurnCache, cosine) == 12,
              "Holds reads the bits and `set` as one little-endian word, PairInto the sine and cosine");
