// Enemy drawing: the four draw layers the update links, each enemy's main
// and side sprites, and its trail as afterimages or as a textured ribbon.
#include <cmath>
#include <cstring>

#include "enemy/enemy.h"
#include "game/game_manager.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

platform::Vector3 FieldOrigin() {
  return platform::Vector3(g_GameManager.m_rcPlayField.x, g_GameManager.m_rcPlayField.y, 0.0f);
}

void DrawSide(SprtCtrlInf* s, CEnemy* e, SprtInf* side, float angle) {
  if (side->m_nScript < 0) return;
  if (side->m_nUserValue != 0) {
    side->m_vRotation.z = angle;
    side->m_dwFlags |= SprtFlags::RotationDirty;
  }
  side->m_vPos = e->m_vPos + side->m_vAltPos;
  side->m_vPos.z = 0.3f;
  side->m_vPos += FieldOrigin();
  s->DrawRotated(side);
}

platform::Color WithAlpha(platform::Color c, uint32_t alpha) { return (c & 0x00ffffffu) | (alpha << 24); }

void DrawAfterimages(SprtCtrlInf* s, CEnemy* e, float sx, platform::Color colour) {
  SprtInf& m = e->m_sprMain;
  const int length = e->m_nTrailLength;
  const uint32_t alpha = platform::ColorA(colour);
  int points[ENEMY_TRAIL_POINTS];
  const int n = EnemyAfterimagePoints(e, points);
  for (int i = 0; i < n; ++i) {
    const int k = points[i];
    const EnemyTrailPoint& p = e->m_aTrail[k];
    if (e->m_abyFlags[2] & EnemyFlags::TurnSprite) {
      m.m_vRotation.z = p.angle;
      m.m_dwFlags |= SprtFlags::RotationDirty;
    }
    if (e->m_byTrailMode & TrailMode::Shrink) {
      m.m_fScaleX = sx - sx * static_cast<float>(k) / static_cast<float>(length);
      m.m_dwFlags |= SprtFlags::ScaleDirty;
    }
    if (e->m_byTrailMode & TrailMode::Fade)
      m.m_dwColor = WithAlpha(colour, alpha - alpha * static_cast<uint32_t>(k) / static_cast<uint32_t>(length));
    m.m_vPos = p.pos + m.m_vAltPos;
    m.m_vPos.z = 0.3f;
    m.m_vPos += FieldOrigin();
    s->DrawRotated(&m);
  }
}

}  // namespace

int EnemyAfterimagePoints(const CEnemy* e, int* points) {
  const int step = e->m_nTrailStep > 0 ? e->m_nTrailStep : 1;
  int n = 0;
  for (int k = step; k < e->m_nTrailLength && k < ENEMY_TRAIL_POINTS; k += step)
    if (e->m_aTrail[k].pos.x >= -990.0f) points[n++] = k;
  return n;
}

// The sine and cosine of a, from the entry when it holds a's bits; otherwise
// worked out and kept there.
static void TurnAt(EnemyTrailTurn* t, float a, float* sine, float* cosine) {
  uint32_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  if (!t->set || t->angleBits != bits) {
    t->sine = std::sin(a);
    t->cosine = std::cos(a);
    t->angleBits = bits;
    t->set = 1;
  }
  *sine = t->sine;
  *cosine = t->cosine;
}

float LerpAngle(float a, float b, float t) {
  const float lo = a < b ? a : b;
  const float hi = a < b ? b : a;
  const float d1 = hi - lo;
  const float d2 = lo + 2.0f * kPi - hi;
  return d1 < d2 ? lo + t * d1 : lo - t * d2;
}

int BuildEnemyRibbon(CEnemy* e, float sy, platform::Color colour) {
  const SprtInf& m = e->m_sprMain;
  const AnmSprite* r = m.m_pSprite;
  const int length = e->m_nTrailLength < ENEMY_TRAIL_POINTS ? e->m_nTrailLength : ENEMY_TRAIL_POINTS;
  const int step = e->m_nTrailStep > 0 ? e->m_nTrailStep : 1;
  if (!r) return 0;
  int n = 0;
  for (int k = 0; k < length; k += step) {
    if (e->m_aTrail[k].pos.x < -990.0f) break;
    n += 2;
  }
  if (n <= 2) return 0;
  const bool shrink = (e->m_byTrailMode & TrailMode::Shrink) != 0;
  const bool fade = (e->m_byTrailMode & TrailMode::Fade) != 0;
  const uint32_t alpha = platform::ColorA(colour);
  const float du = (r->m_fURight - r->m_fULeft) / static_cast<float>(n / 2 - 1);
  const float vTop = r->m_fVTop + m.m_fScrollV, vBottom = r->m_fVBottom + m.m_fScrollV;
  const platform::Vector3 origin = FieldOrigin();
  const float halfWidth = sy * r->m_fHeight / 2.0f;
  float u = r->m_fURight + m.m_fScrollU;
  float lastKept = 0.0f;
  int out = 0;
  const int points = n / 2;
  // The look-ahead angle of one point is the next point's own: kept, not
  // worked out twice.
  float ahead = 0.0f;
  bool haveAhead = false;
  for (int i = 0, k = 0; i < points; ++i, k += step, u -= du) {
    const EnemyTrailPoint& p = e->m_aTrail[k];
    const float a = k == 0 ? p.angle : haveAhead ? ahead : LerpAngle(e->m_aTrail[k - 1].angle, p.angle, 0.5f);
    haveAhead = false;
    if (shrink && k > 0 && k + step < length) {
      ahead = LerpAngle(e->m_aTrail[k + step - 1].angle, e->m_aTrail[k + step].angle, 0.5f);
      haveAhead = true;
      if (std::fabs(a - lastKept) < 0.00001f && std::fabs(a - ahead) < 0.00001f) continue;  // a straight run
    }
    lastKept = a;
    float w = halfWidth;
    if (shrink) w *= 1.0f - static_cast<float>(k) / static_cast<float>(length);
    const platform::Color c =
        fade ? WithAlpha(colour, alpha - alpha * static_cast<uint32_t>(k) / static_cast<uint32_t>(length)) : colour;
    float sn, cs;
    TurnAt(&e->m_aTrailTurn[k], a, &sn, &cs);
    // Read before the stores, which the compiler must take to reach the
    // history (the same object).
    const float x = p.pos.x + origin.x, y = p.pos.y + origin.y, z = p.pos.z;
    const float sw = sn * w, cw = cs * w;
    BatchVertex& v0 = e->m_aTrailVertex[out++];
    BatchVertex& v1 = e->m_aTrailVertex[out++];
    v0 = BatchVertex{x - sw, y + cw, z, 1.0f, c, u, vTop};
    v1 = BatchVertex{x + sw, y - cw, z, 1.0f, c, u, vBottom};
  }
  return out;
}

void CEnemyManager::DrawEnemy(CEnemy* e) {
  SprtCtrlInf* s = g_pSprtCtrlInf;
  if (!s) return;
  DrawSide(s, e, &e->m_asprSide[0], e->m_fAngle);
  SprtInf& m = e->m_sprMain;
  if (e->m_abyFlags[2] & EnemyFlags::TurnSprite) {
    m.m_vRotation.z = e->m_fAngle;
    m.m_dwFlags |= SprtFlags::RotationDirty;
  }
  m.m_vPos = e->m_vPos + m.m_vAltPos;
  m.m_vPos.z = 0.29f;
  if (!(e->m_byTrailMode & TrailMode::TrailOnly) && !e->IsHidden()) {
    m.m_vPos += FieldOrigin();
    s->DrawRotated(&m);
  }
  DrawSide(s, e, &e->m_asprSide[1], -e->m_fAngle);
  if (!e->m_byTrailMode) return;
  const float sx = m.m_fScaleX, sy = m.m_fScaleY;
  const platform::Color colour = m.m_dwColor;
  if (e->m_byTrailMode & TrailMode::Ribbon) {
    // Every vertex drawn is the one just built.
    const int count = BuildEnemyRibbon(e, sy, colour);
    if (count > 2) s->DrawStrip(&m, e->m_aTrailVertex, count);
  } else {
    DrawAfterimages(s, e, sx, colour);
  }
  m.m_fScaleX = sx;
  m.m_fScaleY = sy;
  m.m_dwColor = colour;
}

int CEnemyManager::DrawLayers(int first, int end) {
  for (int layer = first; layer < end && layer < ENEMY_DRAW_LAYERS; ++layer)
    for (CEnemy* e = m_apLayer[layer]; e; e = e->m_pNextInLayer) {
      // The next enemy is fetched while this one draws.
      if (const CEnemy* next = e->m_pNextInLayer) {
        __builtin_prefetch(&next->m_sprMain);
        __builtin_prefetch(&next->m_aTrail[0]);
      }
      DrawEnemy(e);
    }
  return 1;
}

int32_t CEnemyManager::OnDrawLow(void* argument) { return static_cast<CEnemyManager*>(argument)->DrawLayers(0, 2); }
int32_t CEnemyManager::OnDrawHigh(void* argument) { return static_cast<CEnemyManager*>(argument)->DrawLayers(2, 4); }
