// A frame counter that advances by the game-speed factor
// (CSupervisor::m_fGameSpeed): at 1.0 it counts plain frames, at 0.99 or less
// it steps by that fraction of a frame. Every gameplay clock, wait and timer
// is one of these. Field order is part of saved object layouts.
//
// Scripts set clocks to any value (jumps, loops, a clock written directly),
// so the frame count wraps in 32-bit two's complement as the script
// interpreters' integers do (core/int_math.h): one step past INT32_MAX is
// INT32_MIN, never undefined behaviour.
#pragma once
#include <cstdint>

#include "core/int_math.h"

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
        current = WrapAdd(current, 1);
        fraction -= 1.0f;
      }
    } else {
      current = WrapAdd(current, 1);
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
