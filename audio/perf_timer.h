// The multimedia timers: CMmTimer wraps one periodic timer whose calls run on
// the timer's own thread; the MIDI player derives from it for its 1 ms tick
// and CPerfCounterTimer for the 6 ms timer that runs for the program's whole
// run and only keeps the timer resolution raised. Its calls would do nothing,
// so it holds the resolution period without a thread waking 167 times a
// second (which, in the background, was most of the program's CPU).
#pragma once
#include <cstdint>

#include "platform/system/periodic_timer.h"

class CMmTimer {
 public:
  // Callback form for a timer that does not call OnTimer.
  typedef void (*TimerProc)(uintptr_t dwUser);

  CMmTimer();

  // Starts a periodic timer of uPeriodMs at the minimum resolution, stopping a
  // running one first. Without a callback every call goes to OnTimer. The
  // calls come from pClock when it is given and can run (the MIDI output's
  // clock: each call then falls where what it sends is heard), else from the
  // timer's own thread on the wall clock. 0 success, -1 failure.
  int Start(uint32_t uPeriodMs, TimerProc pfnCallback = nullptr, uintptr_t dwUser = 0,
            platform::TickClock* pClock = nullptr);
  // Stops the timer and waits for a call that is running; ends the resolution
  // period that Start began. Nothing when no timer runs.
  void Stop();
  // The clock the running timer's calls come from; null on the wall clock.
  platform::TickClock* Clock() const { return m_pClock; }

  virtual void OnTimer() {}

  uint32_t m_uTimerId;  // running timer's id; 0 when none
  platform::TimerCaps m_TimerCaps;

 protected:
  // Not deleted through the base: the owners hold the derived type.
  ~CMmTimer();
  // Begins the resolution period and takes a timer id, as Start does, but
  // runs no timer: for a timer whose calls do nothing. Stop ends it. 0.
  int StartPeriodOnly();

 private:
  static void TimerThunk(void* pUser);

  platform::PeriodicTimer m_Timer;
  platform::TickClock* m_pClock;  // running on it instead of m_Timer
  uint32_t m_uPeriodBegun;
  TimerProc m_pfnCallback;
  uintptr_t m_dwUser;
};

class CPerfCounterTimer final : public CMmTimer {
 public:
  ~CPerfCounterTimer() { Stop(); }
  int Start() { return StartPeriodOnly(); }
  void OnTimer() override {}
};
