/*
 * Reads the monotonic clock as nanoseconds and as 32-bit milliseconds, reads the local calendar
 * date, and sleeps the calling thread.
 */
#include "platform/system/clock.h"

#include <time.h>

namespace platform {

int64_t PerfCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The counter is in nanoseconds, which is why PerfFrequency returns 10^9.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t PerfFrequency() { return 1000000000LL; }

uint32_t MillisecondClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the value wraps after 2^32 ms.
  return static_cast<uint32_t>(ms);
}

int LocalDate(int* month, int* day) {
  *month = *day = 0;
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
  return 1;
}

void SleepMicroseconds(int64_t us) {
  if (us <= 0) return;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
  // An interrupted nanosleep writes the time still left into ts, so each retry sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace platform
