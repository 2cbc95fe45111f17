/*
 * Each PeriodicTimer's thread sleeps on m_Wake under m_Lock until its next absolute deadline, then
 * calls the callback with the lock released; Stop sets m_bStopRequest under the same lock and
 * wakes it. The period depth is a plain atomic count shared by all callers.
 */
#include "platform/system/periodic_timer.h"

#include <chrono>

namespace platform {

namespace {
std::atomic<int> g_nTimerPeriodDepth{0};
// A backlog longer than this is dropped rather than replayed at full speed.
constexpr int64_t kMaxBacklogMs = 1000;
}  // namespace

TimerCaps GetTimerCaps() { return TimerCaps{1, 1000000}; }

void BeginTimerPeriod(uint32_t) { g_nTimerPeriodDepth.fetch_add(1); }
void EndTimerPeriod(uint32_t) { g_nTimerPeriodDepth.fetch_sub(1); }
int TimerPeriodDepth() { return g_nTimerPeriodDepth.load(); }

PeriodicTimer::PeriodicTimer() : m_bStopRequest(false), m_bRunning(false), m_qwCalls(0) {}

PeriodicTimer::~PeriodicTimer() { Stop(); }

int PeriodicTimer::Start(uint32_t uPeriodMs, Callback fn, void* pUser) {
  // Assigning over a joinable m_Thread would call std::terminate, so the old thread is stopped and
  // joined first.
  Stop();
  if (fn == nullptr) return -1;
  if (uPeriodMs == 0) uPeriodMs = 1;
  m_bStopRequest = false;
  m_qwCalls.store(0, std::memory_order_relaxed);
  m_Thread = std::thread(&PeriodicTimer::Run, this, uPeriodMs, fn, pUser);
  m_bRunning = true;
  return 0;
}

void PeriodicTimer::Stop() {
  if (!m_Thread.joinable()) {
    m_bRunning = false;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bStopRequest = true;
  }
  m_Wake.notify_all();
  if (m_Thread.get_id() == std::this_thread::get_id()) {
    // Stopped from its own callback: the thread ends after this call.
    m_Thread.detach();
  } else {
    m_Thread.join();
  }
  m_bRunning = false;
}

void PeriodicTimer::Run(uint32_t uPeriodMs, Callback fn, void* pUser) {
  using Clock = std::chrono::steady_clock;
  const Clock::duration period = std::chrono::milliseconds(uPeriodMs);
  const Clock::time_point start = Clock::now();
  uint64_t k = 1;  // the first call is due one period after the start
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;) {
    Clock::time_point due = start + period * static_cast<int64_t>(k);
    // The clock is checked again because wait_until can return before the deadline.
    while (!m_bStopRequest && Clock::now() < due) {
      m_Wake.wait_until(lock, due);
    }
    if (m_bStopRequest) break;
    lock.unlock();
    fn(pUser);
    m_qwCalls.fetch_add(1, std::memory_order_relaxed);
    ++k;
    const Clock::time_point now = Clock::now();
    const int64_t behindMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - (start + period * static_cast<int64_t>(k)))
            .count();
    // With 6 ms and a 1500 ms stall, behindMs is 1500, so k grows by 250 and the next deadline
    // lands near now; below a second the missed calls run back to back.
    if (behindMs > kMaxBacklogMs) {
      k += static_cast<uint64_t>(behindMs / static_cast<int64_t>(uPeriodMs));
    }
    lock.lock();
  }
}

}  // namespace platform
