#include "core/scaled_timer.h"

#include "core/supervisor.h"

void ScaledTimer::Tick() { TickAt(g_Supervisor.m_fGameSpeed); }

void ScaledTimer::Add(int32_t n) {
  float factor = g_Supervisor.m_fGameSpeed;
  if (factor > 0.99f) {
    current += n;
    return;
  }
  if (n < 0) {
    Sub(-n);
    return;
  }
  previous = current;
  fraction += static_cast<float>(n) * factor;
  while (fraction >= 1.0f) {
    current += 1;
    fraction -= 1.0f;
  }
}

void ScaledTimer::Sub(int32_t n) {
  float factor = g_Supervisor.m_fGameSpeed;
  if (factor > 0.99f) {
    current -= n;
    return;
  }
  if (n < 0) {
    Add(-n);
    return;
  }
  previous = current;
  fraction -= static_cast<float>(n) * factor;
  while (fraction < 0.0f) {
    current -= 1;
    fraction += 1.0f;
  }
}
