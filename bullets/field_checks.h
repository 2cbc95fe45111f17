// Asks the bullet and item walks make of every bullet and item each
// frame, written out inline here: CGameManager::OverlapsPlayField and
// CPlayer::IsInItemBox with the same expressions, tests and order, so they
// answer as those do for every input (NaN included), and the graze test's
// common answer (no area, no graze) without the call. The walks ask them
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

// The margin CPlayer::CheckGraze widens a bullet's box by.
constexpr float kGrazeMarginInline = 20.0f;

// True when CPlayer::CheckGraze(position, size) would answer 0 and is known
// to without the call: the cancel areas were scanned in this pass and none
// is set, and the player cannot graze (respawning or dying) or the box,
// widened by the margin, misses the graze box. Its one effect, the cancel
// kind, is set as there. False says nothing (nor changes anything):
// CheckGraze then answers.
inline bool GrazeMissesQuickly(CPlayer& p, const platform::Vector3& position, const platform::Vector3& size) {
  if (!p.m_bCancelScanned || p.m_bAnyCancelArea) return false;
  if (p.m_byState != PLAYER_RESPAWNING && p.m_byState != PLAYER_DYING &&
      CPlayer::BoxTouches(position, size, p.m_vGrazeMin, p.m_vGrazeMax, kGrazeMarginInline))
    return false;
  p.m_nCancelKind = CANCEL_KIND_STAR;
  return true;
}
