// Two asks the bullet and item walks make of every bullet and item each
// frame, written out inline here: CGameManager::OverlapsPlayField and
// CPlayer::IsInItemBox, with the same expressions, tests and order, so they
// answer as those do for every input (NaN included). The walks ask them
// millions of times a run; a call each cost more than the test.
// tests/bullets/field_checks_test.cpp compares them with the originals.
#pragma once

#include "platform/gfx/math3d.h"
#include "player/player.h"

// CGameManager::OverlapsPlayField: whether a box of that centre and size
// overlaps the 384 × 448 field. Asked the other way round, so that a box
// with a NaN edge is outside.
inline bool OverlapsPlayFieldInline(float x, float y, float width, float height) {
  if (!(x + width / 2.0f >= 0.0f)) return false;
  if (!(x - width / 2.0f <= 384.0f)) return false;
  if (!(y + height / 2.0f >= 0.0f)) return false;
  if (!(y - height / 2.0f <= 448.0f)) return false;
  return true;
}

// CPlayer::IsInItemBox: the player can take items (normal, invulnerable or
// in the border) and the box touches the item box.
inline bool IsInItemBoxInline(const CPlayer& p, const platform::Vector3& position, const platform::Vector3& size) {
  if (p.m_byState != PLAYER_NORMAL && p.m_byState != PLAYER_INVULNERABLE && p.m_byState != PLAYER_BORDER)
    return false;
  return CPlayer::BoxTouches(position, size, p.m_vItemMin, p.m_vItemMax);
}
