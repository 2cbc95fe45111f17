// The game's one pseudo-random generator. Replays store and restore its state,
// so every gameplay draw happens in a fixed order.
#pragma once
#include <cstdint>

class CRandom {
 public:
  uint16_t NextU16();
  uint32_t NextU32();
  float NextFloat01();
  uint16_t NextBelow(uint32_t n);

  uint16_t m_wState;
  uint32_t m_dwCallCount;
};

extern CRandom g_Random;
