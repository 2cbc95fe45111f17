#include "core/random.h"

CRandom g_Random;

uint16_t CRandom::NextU16() {
  uint16_t x = static_cast<uint16_t>((m_wState ^ 0x9630u) - 0x6553u);
  m_wState = static_cast<uint16_t>((x << 2) | (x >> 14));
  m_dwCallCount += 1;
  return m_wState;
}

uint32_t CRandom::NextU32() {
  uint32_t hi = NextU16();
  uint32_t lo = NextU16();
  return (hi << 16) | lo;
}

float CRandom::NextFloat01() {
  float f = static_cast<float>(static_cast<double>(NextU32()) / 4294967296.0);
  // Values from 0xFFFFFF80 up round to 1.0 in single precision; keep the
  // result below 1 as callers expect.
  if (f >= 1.0f) f = 0.99999994f;
  return f;
}

uint16_t CRandom::NextBelow(uint32_t n) {
  if (n == 0) return 0;
  return static_cast<uint16_t>(NextU16() % n);
}
