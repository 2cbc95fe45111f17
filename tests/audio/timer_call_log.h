// A periodic-timer callback that notes the moment of each call, shared by the
// timer tests and the timer benchmark.
#pragma once
#include <atomic>
#include <chrono>
#include <vector>

struct TimerCallLog {
  std::vector<std::chrono::steady_clock::time_point> times;  // sized by the user
  std::atomic<int> nCalls{0};

  // The callback (user value: the log). Calls beyond the size are counted.
  static void Record(void* pUser) {
    TimerCallLog* pLog = static_cast<TimerCallLog*>(pUser);
    const int n = pLog->nCalls.load();
    if (n < static_cast<int>(pLog->times.size())) pLog->times[static_cast<size_t>(n)] = std::chrono::steady_clock::now();
    pLog->nCalls.store(n + 1);
  }
};
