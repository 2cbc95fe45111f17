// A frame counter that advances by the game-speed factor
// (CSupervisor::m_fGameSpeed): at 1.0 it counts plain frames, at 0.99 or less
// it steps by that fraction of a frame. Every gameplay clock, wait and timer
// is one of these. Field order is part of saved object layouts.
#pragma once
#include <cstdint>

struct ScaledTimer {
  ScaledTimer() : previous(-999), fraction(0.0f), current(0) {}

  void Start(int32_t n) {
    current = n;
    fraction = 0.0f;
    previous = -999;
  }
  void Tick();
  void Add(int32_t n);
  void Sub(int32_t n);
  bool IsAfter(int32_t n) const { return current > n; }
  bool IsBefore(int32_t n) const { return current < n; }
  float GetFraction() const { return fraction; }

  int32_t previous;  // current before the last step; -999 when none
  float fraction;    // 0 <= fraction < 1 while the factor is below 1
  int32_t current;
};
