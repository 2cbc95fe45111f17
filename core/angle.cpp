#include "core/angle.h"

float WrapAngle(float a, float b) {
  const float kPi = 3.1415927f;
  const float kTwoPi = 6.2831855f;
  float x = a + b;
  // One counter for both loops; each loop stops after the correction made
  // once the counter has passed 16.
  int n = 0;
  while (x > kPi) {
    x -= kTwoPi;
    if (n++ > 16) break;
  }
  while (x < -kPi) {
    x += kTwoPi;
    if (n++ > 16) break;
  }
  return x;
}
