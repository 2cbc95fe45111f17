// The bullet pattern the benchmarks keep spawning: eight ways in two layers
// of one bullet type, colour, place and aim mode turning with the frame, and
// a curve as the first extra motion; and the top-ups that keep the bullets
// at a count, or the bullet, laser and item pools full, with it.
#pragma once
#include <cstring>

#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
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

// The bullets in patterns of 16 from pattern(type, frame), at most eleven
// patterns a frame, while sixteen more keep the live count within nLive.
template <class Pattern>
void TopUpBullets(int frame, Pattern pattern, int nLive) {
  CBulletManager& m = g_BulletManager;
  for (int type = 0; m.m_nLiveBullets + 16 <= nLive && type <= 10; ++type) {
    BulletSpawnInfo info = pattern((type + frame) % 11, frame);
    m.SpawnBulletPattern(info);
    m.m_nLiveBullets += 16;  // the next update counts them again
  }
}

// What a full stage's scripts would keep up: the bullets while they fit in
// the pool, every free laser, every item.
template <class Pattern>
void TopUpBulletPools(int frame, Pattern pattern) {
  CBulletManager& m = g_BulletManager;
  TopUpBullets(frame, pattern, BULLET_POOL);
  for (int i = 0; i < LASER_POOL; ++i) {
    if (m.m_aLasers[i].m_bInUse) continue;
    LaserSpawnInfo l;
    std::memset(static_cast<void*>(&l), 0, sizeof l);
    l.type = static_cast<int16_t>(i % 5);
    l.color = static_cast<int16_t>(i % 16);
    l.pos = platform::Vector3(6.0f * i, 20.0f, 0.0f);
    l.aimMode = 0;  // at the player
    l.speed1 = 6.0f;
    l.maxLength = 420.0f;
    l.width = 16.0f;
    l.warmupFrames = 20;
    l.activeFrames = 90;
    l.fadeFrames = 10;
    l.hitStartFrame = 10;
    l.hitEndFrame = 5;
    l.flags = LASER_FLAG_PROTECTED;
    m.SpawnLaser(l);
  }
  for (int n = g_ItemManager.m_nActiveItems; n < ITEM_POOL; ++n)
    g_ItemManager.SpawnItem(platform::Vector3(16.0f + (n % 44) * 8.0f, 10.0f + (n % 25) * 4.0f, 0.0f),
                            n % 10 == 4 ? 6 : n % 10, n % 3 == 0 ? ITEM_ARC : ITEM_FLY);
}

}  // namespace bench
