// Enemy drawing: the four draw layers the update links, each enemy's main
// and side sprites, and its trail as afterimages or as a textured ribbon.
#include <cmath>
#include <cstring>

#include "enemy/enemy.h"
#include "game/game_manager.h"
#include "graphics/strip_list.h"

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

namespace {

// A ribbon's points that are drawn, in order, and what every point of it
// shares.
struct RibbonPlan {
  int kept;
  int k[ENEMY_TRAIL_POINTS];       // history point
  float angle[ENEMY_TRAIL_POINTS];  // the mid-angle the ribbon turns by there
  float u[ENEMY_TRAIL_POINTS];
  int length;
  bool shrink, fade;
  uint32_t alpha;
  float vTop, vBottom, halfWidth, originX, originY;
};

// The ribbon's points: one every trail step from the newest on, to the first
// unfilled one, except where a shrinking ribbon runs straight (the angle the
// same as the last drawn point's and the next's). Fewer than two kept draw
// nothing (kept 0 then).
void PlanRibbon(CEnemy* e, float sy, platform::Color colour, RibbonPlan* plan) {
  plan->kept = 0;
  const SprtInf& m = e->m_sprMain;
  const AnmSprite* r = m.m_pSprite;
  const int length = e->m_nTrailLength < ENEMY_TRAIL_POINTS ? e->m_nTrailLength : ENEMY_TRAIL_POINTS;
  const int step = e->m_nTrailStep > 0 ? e->m_nTrailStep : 1;
  if (!r) return;
  int n = 0;
  for (int k = 0; k < length; k += step) {
    if (e->m_aTrail[k].pos.x < -990.0f) break;
    n += 2;
  }
  if (n <= 2) return;
  const bool shrink = (e->m_byTrailMode & TrailMode::Shrink) != 0;
  plan->length = length;
  plan->shrink = shrink;
  plan->fade = (e->m_byTrailMode & TrailMode::Fade) != 0;
  plan->alpha = platform::ColorA(colour);
  const float du = (r->m_fURight - r->m_fULeft) / static_cast<float>(n / 2 - 1);
  plan->vTop = r->m_fVTop + m.m_fScrollV;
  plan->vBottom = r->m_fVBottom + m.m_fScrollV;
  const platform::Vector3 origin = FieldOrigin();
  plan->originX = origin.x;
  plan->originY = origin.y;
  plan->halfWidth = sy * r->m_fHeight / 2.0f;
  float u = r->m_fURight + m.m_fScrollU;
  float lastKept = 0.0f;
  int kept = 0;
  const int points = n / 2;
  // The look-ahead angle of one point is the next point's own: kept, not
  // worked out twice.
  float ahead = 0.0f;
  bool haveAhead = false;
  for (int i = 0, k = 0; i < points; ++i, k += step, u -= du) {
    const float a = k == 0 ? e->m_aTrail[k].angle
                    : haveAhead ? ahead
                                : LerpAngle(e->m_aTrail[k - 1].angle, e->m_aTrail[k].angle, 0.5f);
    haveAhead = false;
    if (shrink && k > 0 && k + step < length) {
      ahead = LerpAngle(e->m_aTrail[k + step - 1].angle, e->m_aTrail[k + step].angle, 0.5f);
      haveAhead = true;
      if (std::fabs(a - lastKept) < 0.00001f && std::fabs(a - ahead) < 0.00001f) continue;  // a straight run
    }
    lastKept = a;
    plan->k[kept] = k;
    plan->angle[kept] = a;
    plan->u[kept] = u;
    ++kept;
  }
  plan->kept = kept;
}

// The two vertices of kept point j, across the ribbon at its angle: the
// left one takes the top of the texture, the right one the bottom.
struct RibbonPair {
  float x0, y0, x1, y1, z;
  platform::Color c;
  float u;
};

inline RibbonPair PairAt(CEnemy* e, const RibbonPlan& plan, int j, platform::Color colour) {
  const int k = plan.k[j];
  const EnemyTrailPoint& p = e->m_aTrail[k];
  float w = plan.halfWidth;
  if (plan.shrink) w *= 1.0f - static_cast<float>(k) / static_cast<float>(plan.length);
  const platform::Color c =
      plan.fade ? WithAlpha(colour, plan.alpha - plan.alpha * static_cast<uint32_t>(k) / static_cast<uint32_t>(plan.length))
                : colour;
  // Read before the turn's stores, which the compiler must take to reach
  // the history (the same object).
  const float x = p.pos.x + plan.originX, y = p.pos.y + plan.originY, z = p.pos.z;
  float sn, cs;
  TurnAt(&e->m_aTrailTurn[k], plan.angle[j], &sn, &cs);
  const float sw = sn * w, cw = cs * w;
  return RibbonPair{x - sw, y + cw, x + sw, y - cw, z, c, plan.u[j]};
}

// Four floats moved as one: a vertex is written as its first four fields
// and its last four (rhw twice), two stores that stay inside its 28 bytes.
typedef float Lanes __attribute__((vector_size(16)));

struct PackedVertex {
  Lanes lo, hi;
};

inline void Put(BatchVertex* v, const PackedVertex& p) {
  std::memcpy(reinterpret_cast<char*>(v), &p.lo, sizeof p.lo);
  std::memcpy(reinterpret_cast<char*>(v) + 12, &p.hi, sizeof p.hi);
}

inline void Pack(const RibbonPair& q, float vTop, float vBottom, PackedVertex* left, PackedVertex* right) {
  float c;
  std::memcpy(&c, &q.c, sizeof c);  // the colour's bits, only moved
  left->lo = Lanes{q.x0, q.y0, q.z, 1.0f};
  left->hi = Lanes{1.0f, c, q.u, vTop};
  right->lo = Lanes{q.x1, q.y1, q.z, 1.0f};
  right->hi = Lanes{1.0f, c, q.u, vBottom};
}

static_assert(3 * (ENEMY_TRAIL_VERTICES - 2) <= SPRT_BATCH_VERTICES,
              "a ribbon always fits in the batch (never drawn by itself)");

// The ribbon's strip as the batch's triangle list, written where DrawStrip
// would copy it to: each pair after the first closes the two triangles
// between it and the pair before.
void DrawRibbon(SprtCtrlInf* s, CEnemy* e, float sy, platform::Color colour) {
  RibbonPlan plan;
  PlanRibbon(e, sy, colour, &plan);
  if (plan.kept < 2) return;
  BatchVertex* w = ReserveStripList(s, &e->m_sprMain, 2 * plan.kept);
  if (!w) return;  // not drawn
  PackedVertex a0, a1, b0, b1;
  Pack(PairAt(e, plan, 0, colour), plan.vTop, plan.vBottom, &a0, &a1);
  for (int j = 1; j < plan.kept; ++j, w += 6) {
    Pack(PairAt(e, plan, j, colour), plan.vTop, plan.vBottom, &b0, &b1);
    Put(w, a0);
    Put(w + 1, a1);
    Put(w + 2, b0);
    Put(w + 3, a1);
    Put(w + 4, b1);
    Put(w + 5, b0);
    a0 = b0;
    a1 = b1;
  }
}

}  // namespace

int BuildEnemyRibbon(CEnemy* e, float sy, platform::Color colour) {
  RibbonPlan plan;
  PlanRibbon(e, sy, colour, &plan);
  if (plan.kept == 0) return 0;
  int out = 0;
  for (int j = 0; j < plan.kept; ++j) {
    const RibbonPair q = PairAt(e, plan, j, colour);
    BatchVertex& v0 = e->m_aTrailVertex[out++];
    BatchVertex& v1 = e->m_aTrailVertex[out++];
    v0 = BatchVertex{q.x0, q.y0, q.z, 1.0f, q.c, q.u, plan.vTop};
    v1 = BatchVertex{q.x1, q.y1, q.z, 1.0f, q.c, q.u, plan.vBottom};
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
    DrawRibbon(s, e, sy, colour);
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
