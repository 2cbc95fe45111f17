// The random generator's sequence worked out from its rule, apart from
// CRandom: a step is state := rotate-left-by-2 over 16 bits of
// ((state XOR 0x9630) - 0x6553); a 32-bit value is two steps, the first in
// the high half; a float is that value divided by 2^32. Tests seed the game's
// generator, take the same state here and so know every value the game draws
// and the order it draws them in.
#pragma once
#include <cstdint>

namespace randseq {

class Sequence {
 public:
  explicit Sequence(uint16_t state) : m_wState(state) {}
  uint16_t U16() {
    const uint16_t x = static_cast<uint16_t>((m_wState ^ 0x9630u) - 0x6553u);
    m_wState = static_cast<uint16_t>(((x << 2) | (x >> 14)) & 0xffffu);
    ++m_nSteps;
    return m_wState;
  }
  uint32_t U32() {
    const uint32_t hi = U16();
    return (hi << 16) | U16();
  }
  // A value below 1 as a float (values that round up to 1 are not expected
  // from the seeds the tests use).
  float F() { return static_cast<float>(static_cast<double>(U32()) / 4294967296.0); }
  uint16_t Below(uint32_t n) { return static_cast<uint16_t>(U16() % n); }

  uint16_t State() const { return m_wState; }
  uint32_t Steps() const { return m_nSteps; }

 private:
  uint16_t m_wState;
  uint32_t m_nSteps = 0;
};

}  // namespace randseq
