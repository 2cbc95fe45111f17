// The bullet pattern the benchmarks keep spawning: eight ways in two layers
// of one bullet type, colour, place and aim mode turning with the frame, and
// a curve as the first extra motion.
#pragma once
#include <cstring>

#include "bullets/bullet_manager.h"
#include "platform/gfx/gfx_types.h"

namespace bench {

inline BulletSpawnInfo CurvingPattern(int type, int frame, float speed1, float speed2) {
  BulletSpawnInfo info;
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  info.type = static_cast<int16_t>(type);
  info.color = static_cast<int16_t>(frame % 8);
  info.pos = platform::Vector3(64.0f + 24.0f * type, 80.0f + (frame % 5) * 10.0f, 0.0f);
  info.ways = 8;
  info.layers = 2;
  info.aimMode = static_cast<uint16_t>(frame % 9);
  info.angle1 = 0.1f * static_cast<float>(frame % 7);
  info.angle2 = 0.15f;
  info.speed1 = speed1;
  info.speed2 = speed2;
  info.exSound = -1;
  info.flags = BULLET_FLAG_FLASH_SMALL;
  BulletExMotion* c = info.SetExMotion(0, 0, EX_CURVE);
  c->a = 0.0f, c->b = 0.01f, c->c = 40;
  return info;
}

}  // namespace bench
