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
  // One step by the game-speed factor: below 0.99 at most one frame per
  // step. Tick() takes the factor from the supervisor; the per-sprite loops
  // pass the one they already hold.
  void TickAt(float speed) {
    previous = current;
    if (speed <= 0.99f) {
      fraction += speed;
      if (fraction >= 1.0f) {
        current += 1;
        fraction -= 1.0f;
      }
    } else {
      current += 1;
    }
  }
  void Add(int32_t n);
  void Sub(int32_t n);
  bool IsAfter(int32_t n) const { return current > n; }
  bool IsBefore(int32_t n) const { return current < n; }
  float GetFraction() const { return fraction; }

  int32_t previous;  // current before the last step; -999 when none
  float fraction;    // 0 <= fraction < 1 while the factor is below 1
  int32_t current;
};
