#include "core/scaled_timer.h"

#include <cmath>

#include "core/supervisor.h"

void ScaledTimer::Tick() { TickAt(g_Supervisor.m_fGameSpeed); }

namespace {

// The whole frames of the fraction move into the count: the fraction ends in
// [0, 1). This is what stepping one frame at a time gives wherever such steps
// end (each step of 1 is exact below 2^24), without the steps, which never
// end once the fraction is so large that a step of 1 does not change it.
void Normalize(int32_t* current, float* fraction) {
  const float f = *fraction;
  if (f >= 0.0f && f < 1.0f) return;
  if (!std::isfinite(f)) return;
  const float whole = std::floor(f);
  *fraction = f - whole;
  *current = static_cast<int32_t>(static_cast<uint32_t>(*current) +
                                  static_cast<uint32_t>(static_cast<int64_t>(whole)));
}

}  // namespace

void ScaledTimer::Add(int32_t n) {
  const float factor = g_Supervisor.m_fGameSpeed;
  if (factor > 0.99f) {
    current = WrapAdd(current, n);
    return;
  }
  previous = current;
  fraction += static_cast<float>(n) * factor;
  Normalize(&current, &fraction);
}

void ScaledTimer::Sub(int32_t n) {
  const float factor = g_Supervisor.m_fGameSpeed;
  if (factor > 0.99f) {
    current = WrapSub(current, n);
    return;
  }
  previous = current;
  fraction -= static_cast<float>(n) * factor;
  Normalize(&current, &fraction);
}
