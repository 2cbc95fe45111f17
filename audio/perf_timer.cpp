/*
 * Runs CMmTimer's periodic callback either on a given tick clock or on the platform's periodic
 * timer, inside a raised timer-resolution period. TimerThunk routes each call to the stored
 * callback or to OnTimer. Start and StartPeriodOnly take an id from a shared counter, and Stop
 * ends the clock or timer and the period and clears the id, which IsPlaying reads.
 */
#include "audio/perf_timer.h"

namespace {
// Ids start at 1 and skip 0 on wraparound, since 0 means no timer.
uint32_t g_uNextTimerId = 1;
}

CMmTimer::CMmTimer()
    : m_uTimerId(0), m_TimerCaps(platform::GetTimerCaps()), m_pClock(nullptr), m_uPeriodBegun(0),
      m_pfnCallback(nullptr), m_dwUser(0) {}

CMmTimer::~CMmTimer() { Stop(); }

void CMmTimer::TimerThunk(void* pUser) {
  CMmTimer* pThis = static_cast<CMmTimer*>(pUser);
  if (pThis->m_pfnCallback != nullptr) {
    pThis->m_pfnCallback(pThis->m_dwUser);
  } else {
    pThis->OnTimer();
  }
}

int CMmTimer::Start(uint32_t uPeriodMs, TimerProc pfnCallback, uintptr_t dwUser, platform::TickClock* pClock) {
  Stop();
  m_pfnCallback = pfnCallback;
  m_dwUser = dwUser;
  const uint32_t uResolution = m_TimerCaps.uPeriodMin;
  platform::BeginTimerPeriod(uResolution);
  // A clock that cannot start ticks falls back to the wall-clock timer.
  if (pClock != nullptr && pClock->StartTicks(uPeriodMs, &CMmTimer::TimerThunk, this) == 0) {
    m_pClock = pClock;
  } else if (m_Timer.Start(uPeriodMs, &CMmTimer::TimerThunk, this) != 0) {
    platform::EndTimerPeriod(uResolution);
    return -1;
  }
  m_uPeriodBegun = uResolution;
  m_uTimerId = g_uNextTimerId++;
  if (g_uNextTimerId == 0) g_uNextTimerId = 1;
  return 0;
}

int CMmTimer::StartPeriodOnly() {
  Stop();
  m_pfnCallback = nullptr;
  m_dwUser = 0;
  const uint32_t uResolution = m_TimerCaps.uPeriodMin;
  platform::BeginTimerPeriod(uResolution);
  m_uPeriodBegun = uResolution;
  m_uTimerId = g_uNextTimerId++;
  if (g_uNextTimerId == 0) g_uNextTimerId = 1;
  return 0;
}

void CMmTimer::Stop() {
  if (m_uTimerId == 0) return;
  if (m_pClock != nullptr) {
    m_pClock->StopTicks();
    m_pClock = nullptr;
  } else {
    m_Timer.Stop();
  }
  platform::EndTimerPeriod(m_uPeriodBegun);
  m_uTimerId = 0;
}
