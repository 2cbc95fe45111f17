// STAND-IN for the player (CPlayer, player/player.h), which is being built
// on its own branch: the fields and collision operations the bullets, the
// lasers and the items use, at their final names and signatures, with the
// player's box rules. Graze counts the run's graze and nothing else; a hit
// only marks the player dying. When the player lands this file and
// player/player_stand_in.cpp go, and the includes of it become
// "player/player.h".
#pragma once
#include <cstdint>

#include "platform/gfx/math3d.h"
#include "player/shot_file.h"

enum PlayerState : uint8_t {
  PLAYER_NORMAL = 0,
  PLAYER_RESPAWNING = 1,
  PLAYER_DYING = 2,
  PLAYER_INVULNERABLE = 3,
  PLAYER_BORDER = 4,
};

enum BorderState : uint8_t { BORDER_NONE = 0, BORDER_ACTIVE = 1, BORDER_PENDING = 2 };

constexpr int PLAYER_CANCEL_AREAS = 96;
constexpr int CANCEL_KIND_STAR = 6;

struct BulletCancelArea {
  float x, y;
  float width, height;
  float radius, growth;
  int32_t frames;
  int32_t kind;
};

struct BombState {
  int32_t running;
};

class CPlayer {
 public:
  float AngleToPlayer(float x, float y) const;
  int CheckBulletHit(const platform::Vector3& position, const platform::Vector3& size);
  int CheckGraze(const platform::Vector3& position, const platform::Vector3& size);
  int CheckLaserHit(const platform::Vector3& boxCentre, const platform::Vector3& boxSize,
                    const platform::Vector3& rotationCentre, float angle, int grazeAllowed);
  int IsInItemBox(const platform::Vector3& position, const platform::Vector3& size) const;
  int IsInCancelArea(const platform::Vector3& position, const platform::Vector3& size);
  const ShotFile* NormalFile() const { return m_apShotFiles[0]; }

  platform::Vector3 m_vPos;
  platform::Vector3 m_vHitMin, m_vHitMax;
  platform::Vector3 m_vGrazeMin, m_vGrazeMax;
  platform::Vector3 m_vItemMin, m_vItemMax;
  platform::Vector3 m_vHitHalf;
  BulletCancelArea m_aCancelAreas[PLAYER_CANCEL_AREAS];
  int32_t m_bBombRunningForItems;
  int32_t m_nCancelKind;
  uint8_t m_byState;
  uint8_t m_bFocused;
  uint8_t m_byBorderState;
  BombState m_Bomb;
  const ShotFile* m_apShotFiles[2];
};

extern CPlayer g_Player;
