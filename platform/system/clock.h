// The program's clocks: a 64-bit performance counter with its frequency and a
// 32-bit millisecond clock that wraps after about 49.7 days. Both are
// monotonic and safe to read from any thread.
#pragma once
#include <cstdint>

namespace platform {

int64_t PerfCounter();
// Ticks per second of PerfCounter; never 0 on this platform.
int64_t PerfFrequency();
// Milliseconds since an arbitrary start, truncated to 32 bits.
uint32_t MillisecondClock();
// Today's local date: month 1-12 and day 1-31; 0 when the calendar cannot
// be read (both then 0).
int LocalDate(int* month, int* day);

// Raise / restore the timer resolution around precise clock reads. The
// clocks here are always precise; kept so callers state where precision
// matters.
inline void BeginTimerPeriod() {}
inline void EndTimerPeriod() {}

// Sleeps the calling thread (0 returns at once).
void SleepMicroseconds(int64_t us);

}  // namespace platform
