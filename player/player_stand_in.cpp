// STAND-IN for the player's collision operations (see
// player/player_stand_in.h); goes when the player lands.
#include "player/player_stand_in.h"

#include <cmath>

#include "game/game_manager.h"
#include "game/run_record.h"

CPlayer g_Player;

namespace {

// Overlap of two axis-aligned rectangles given as closed intervals, so touching edges count.
bool Overlaps(float minX, float minY, float maxX, float maxY, float minX2, float minY2, float maxX2, float maxY2) {
  return minX <= maxX2 && maxX >= minX2 && minY <= maxY2 && maxY >= minY2;
}

// The box is given by its centre c and size s, grown by margin on each side, and tested against a
// min/max rectangle.
bool BoxOverlaps(const platform::Vector3& c, const platform::Vector3& s, const platform::Vector3& min,
                 const platform::Vector3& max, float margin = 0.0f) {
  return Overlaps(c.x - s.x / 2.0f - margin, c.y - s.y / 2.0f - margin, c.x + s.x / 2.0f + margin,
                  c.y + s.y / 2.0f + margin, min.x, min.y, max.x, max.y);
}

// Nothing is counted without a run record or while a bomb runs. Stage graze stops at 9999 and
// total graze at 999999.
void CountGraze(const CPlayer& p) {
  StgDataInf* rr = g_GameManager.m_pRunRecord;
  if (rr == nullptr || p.m_Bomb.running) return;
  if (rr->dwStageGraze < 9999) ++rr->dwStageGraze;
  if (rr->dwTotalGraze < 999999) ++rr->dwTotalGraze;
}

}  // namespace

float CPlayer::AngleToPlayer(float x, float y) const {
  const float dx = m_vPos.x - x, dy = m_vPos.y - y;
  // When the point is the player's own position, π/2 is returned instead of atan2(0, 0).
  if (dx == 0.0f && dy == 0.0f) return 3.14159265358979323846f / 2.0f;
  return std::atan2(dy, dx);
}

int CPlayer::IsInCancelArea(const platform::Vector3& position, const platform::Vector3& size) {
  // The first matching area wins. A non-zero width makes a rectangle test; otherwise a non-zero
  // radius tests whether the centre lies inside the circle, ignoring size. An area with both zero
  // never matches, and a match stores the area's kind.
  for (const BulletCancelArea& a : m_aCancelAreas) {
    bool match = false;
    if (a.width != 0.0f) {
      match = Overlaps(a.x - a.width / 2.0f, a.y - a.height / 2.0f, a.x + a.width / 2.0f, a.y + a.height / 2.0f,
                       position.x - size.x / 2.0f, position.y - size.y / 2.0f, position.x + size.x / 2.0f,
                       position.y + size.y / 2.0f);
    } else if (a.radius != 0.0f) {
      const float dx = position.x - a.x, dy = position.y - a.y;
      match = dx * dx + dy * dy < a.radius * a.radius;
    }
    if (match) {
      m_nCancelKind = a.kind;
      return 2;
    }
  }
  return 0;
}

int CPlayer::CheckBulletHit(const platform::Vector3& position, const platform::Vector3& size) {
  // The cancel kind is reset to star before each test, and a cancel area takes priority over a
  // hit. A hit moves only a normal player to dying but returns 1 in every state.
  m_nCancelKind = CANCEL_KIND_STAR;
  if (IsInCancelArea(position, size) != 0) return 2;
  if (!BoxOverlaps(position, size, m_vHitMin, m_vHitMax)) return 0;
  if (m_byState == PLAYER_NORMAL) m_byState = PLAYER_DYING;
  return 1;
}

int CPlayer::CheckGraze(const platform::Vector3& position, const platform::Vector3& size) {
  m_nCancelKind = CANCEL_KIND_STAR;
  if (IsInCancelArea(position, size) != 0) return 2;
  if (m_byState == PLAYER_RESPAWNING || m_byState == PLAYER_DYING) return 0;
  // For grazing, the bullet's box is grown by 20 on each side.
  if (!BoxOverlaps(position, size, m_vGrazeMin, m_vGrazeMax, 20.0f)) return 0;
  CountGraze(*this);
  return 1;
}

int CPlayer::CheckLaserHit(const platform::Vector3& boxCentre, const platform::Vector3& boxSize,
                           const platform::Vector3& rotationCentre, float angle, int grazeAllowed) {
  // The player's centre is rotated about rotationCentre by angle, so an axis-aligned test against
  // the laser's box works; angle 0 leaves it unchanged.
  const float dx = m_vPos.x - rotationCentre.x, dy = m_vPos.y - rotationCentre.y;
  const float c = std::cos(angle), s = std::sin(angle);
  const float px = rotationCentre.x + (c * dx + s * dy);
  const float py = rotationCentre.y + (c * dy - s * dx);
  const float hMinX = px - m_vHitHalf.x, hMaxX = px + m_vHitHalf.x;
  const float hMinY = py - m_vHitHalf.y, hMaxY = py + m_vHitHalf.y;
  const float lMinX = boxCentre.x - boxSize.x / 2.0f, lMaxX = boxCentre.x + boxSize.x / 2.0f;
  const float lMinY = boxCentre.y - boxSize.y / 2.0f, lMaxY = boxCentre.y + boxSize.y / 2.0f;
  if (Overlaps(hMinX, hMinY, hMaxX, hMaxY, lMinX, lMinY, lMaxX, lMaxY)) {
    if (m_byState == PLAYER_NORMAL) {
      m_byState = PLAYER_DYING;
      return 1;
    }
    // A hit on a player who is not normal returns 1 only in the border state.
    return m_byState == PLAYER_BORDER ? 1 : 0;
  }
  // A graze needs grazeAllowed and the hitbox within 48 of the laser's box, and it returns 2.
  if (grazeAllowed && Overlaps(hMinX, hMinY, hMaxX, hMaxY, lMinX - 48.0f, lMinY - 48.0f, lMaxX + 48.0f, lMaxY + 48.0f)) {
    if (m_byState == PLAYER_RESPAWNING || m_byState == PLAYER_DYING) return 0;
    CountGraze(*this);
    return 2;
  }
  return 0;
}

int CPlayer::IsInItemBox(const platform::Vector3& position, const platform::Vector3& size) const {
  // Items are collected only in the normal, invulnerable or border states.
  if (m_byState != PLAYER_NORMAL && m_byState != PLAYER_INVULNERABLE && m_byState != PLAYER_BORDER) return 0;
  return BoxOverlaps(position, size, m_vItemMin, m_vItemMax) ? 1 : 0;
}
