// Periodic timers for the multimedia-timer users (the MIDI sequencer's 1 ms
// tick, the program-wide 6 ms timer). Each timer runs its callback on its own
// thread at absolute deadlines: call k is due at start + k × period on the
// monotonic clock, so a late call never shifts the later ones. Calls that
// fell behind are made back to back until the timer has caught up; only after
// a stall of more than a second (a stopped process) does it skip ahead.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <mutex>
#include <condition_variable>

namespace platform {

struct TimerCaps {
  uint32_t uPeriodMin;  // ms
  uint32_t uPeriodMax;  // ms
};

TimerCaps GetTimerCaps();

// Timer resolution requests, begun and ended in pairs. The monotonic clock
// needs nothing raised here; the depth is kept so that pairs can be checked.
void BeginTimerPeriod(uint32_t uPeriodMs);
void EndTimerPeriod(uint32_t uPeriodMs);
int TimerPeriodDepth();

// Periodic calls from elsewhere than a timer's own thread: the clock of an
// output, whose calls fall where what they send is heard (the MIDI output's,
// platform/sound/midi_out.h).
class TickClock {
 public:
  typedef void (*Callback)(void* pUser);
  // Starts calling fn(pUser) every uPeriodMs of the clock's time. 0, or -1
  // when the clock cannot run now (the caller then keeps time itself).
  virtual int StartTicks(uint32_t uPeriodMs, Callback fn, void* pUser) = 0;
  // Stops the calls; returns only when no call runs any more.
  virtual void StopTicks() = 0;

 protected:
  ~TickClock() {}
};

class PeriodicTimer {
 public:
  typedef void (*Callback)(void* pUser);

  PeriodicTimer();
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts calling fn(pUser) every uPeriodMs (at least 1); a running timer is
  // stopped first. 0 success, -1 failure (no thread).
  int Start(uint32_t uPeriodMs, Callback fn, void* pUser);
  // Stops the calls and waits until a call that is running has returned.
  // From inside the callback it only asks the thread to end.
  void Stop();
  bool IsRunning() const { return m_bRunning; }
  // Calls made since the last Start.
  uint64_t CallCount() const { return m_qwCalls.load(std::memory_order_relaxed); }

 private:
  void Run(uint32_t uPeriodMs, Callback fn, void* pUser);

  std::thread m_Thread;
  std::mutex m_Lock;
  std::condition_variable m_Wake;
  bool m_bStopRequest;
  bool m_bRunning;
  std::atomic<uint64_t> m_qwCalls;
};

}  // namespace platform
