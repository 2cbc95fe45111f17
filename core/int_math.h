// Integer arithmetic of the script interpreters (sprite and enemy scripts):
// 32-bit two's-complement results with no undefined behaviour, whatever a
// script computes.
#pragma once
#include <cstdint>

// Wrapping addition, subtraction and multiplication.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Division and remainder truncate toward zero; by zero, and INT_MIN / -1,
// they give 0 instead of stopping the program.
inline int32_t SafeDiv(int32_t a, int32_t b) {
  if (b == 0 || (b == -1 && a == INT32_MIN)) return 0;
  return a / b;
}
inline int32_t SafeMod(int32_t a, int32_t b) {
  if (b == 0 || (b == -1 && a == INT32_MIN)) return 0;
  return a % b;
}

// Float to int truncating toward zero; NaN and values outside the int range
// give INT32_MIN, the x86 conversion's "indefinite" result the scripts were
// written against (and no undefined behaviour here).
inline int32_t TruncateToInt(float f) {
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}
