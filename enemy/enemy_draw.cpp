// Enemy drawing: the four draw layers the update links, each enemy's main
// and side sprites, and its trail as afterimages or as a textured ribbon.
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// The main sprite at each afterimage point, turned, narrowed and faded as
// the trail mode says. Nothing here changes the sprite's record, its texture
// slot or its script, so the texture check every draw would make is made
// once; an unturned afterimage then goes the way Draw takes it straight to
// its quad (QueueTexturedUpright), a turned one through DrawRotated. What stays the
// same from one afterimage to the next is read again from where it is rather
// than kept: a value kept in a register would be saved and restored round
// every draw.
void DrawAfterimages(SprtCtrlInf* s, CEnemy* e, float sx, platform::Color colour) {
  SprtInf& m = e->m_sprMain;
  const int length = e->m_nTrailLength;
  const uint32_t alpha = platform::ColorA(colour);
  int points[ENEMY_TRAIL_POINTS];
  const int n = EnemyAfterimagePoints(e, points);
  if (n == 0) return;
  const bool textured = s->HasTexture(&m);
  for (int i = 0; i < n; ++i) {
    const int k = points[i];
    const EnemyTrailPoint& p = e->TrailAt(k);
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
    if (m.m_vRotation.z != 0.0f) {
      s->DrawRotated(&m);
      continue;
    }
    if (textured && m.IsDrawable()) s->QueueTexturedUpright(&m);
  }
}

}  // namespace

int EnemyAfterimagePoints(const CEnemy* e, int* points) {
  const int step = e->m_nTrailStep > 0 ? e->m_nTrailStep : 1;
  int n = 0;
  for (int k = step; k < e->m_nTrailLength && k < ENEMY_TRAIL_POINTS; k += step)
    if (e->TrailAt(k).pos.x >= -990.0f) points[n++] = k;
  return n;
}

// The sine and cosine of a into a pair, from the entry when it holds a's
// bits; otherwise worked out and kept there.
static void TurnPairAt(EnemyTrailTurn* t, float a, float* sineCosine) {
  if (!t->Holds(a)) t->Keep(a, a);
  t->PairInto(sineCosine);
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
  int k[ENEMY_TRAIL_POINTS];          // history point
  float turn[ENEMY_TRAIL_POINTS][2];  // the sine and cosine of its angle, looked up when the point
                                      // is kept (for a ribbon that then draws nothing this only
                                      // fills the entry a later draw would fill the same)
  float u[ENEMY_TRAIL_POINTS];
  int length;
  bool shrink, fade;
  platform::Color colour;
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
    if (e->TrailAt(k).pos.x < -990.0f) break;
    n += 2;
  }
  if (n <= 2) return;
  const bool shrink = (e->m_byTrailMode & TrailMode::Shrink) != 0;
  plan->length = length;
  plan->shrink = shrink;
  plan->fade = (e->m_byTrailMode & TrailMode::Fade) != 0;
  plan->colour = colour;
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
  const int points = n / 2;  // 2 or more
  // The angle at point i > 0 is the mid-angle of history points k - 1 and k
  // (k = i × step). A shrinking ribbon also looks at the next point's to see
  // a straight run: that one is kept for the next point, not worked out
  // twice.
  auto mid = [e](int k) { return LerpAngle(e->TrailAt(k - 1).angle, e->TrailAt(k).angle, 0.5f); };
  auto keep = [&](int k, float a) {
    plan->k[kept] = k;
    TurnPairAt(&e->TrailTurnAt(k), a, plan->turn[kept]);
    plan->u[kept] = u;
    ++kept;
    lastKept = a;
  };
  keep(0, e->TrailAt(0).angle);
  u -= du;
  if (shrink) {
    float a = mid(step);
    for (int i = 1, k = step; i < points; ++i, k += step, u -= du) {
      if (k + step < length) {
        const float ahead = mid(k + step);
        if (!(std::fabs(a - lastKept) < 0.00001f && std::fabs(a - ahead) < 0.00001f)) keep(k, a);  // else straight
        a = ahead;
      } else {
        keep(k, a);  // the last point: nothing after it
      }
    }
  } else {
    for (int i = 1, k = step; i < points; ++i, k += step, u -= du) keep(k, mid(k));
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

RibbonPair PairAt(const CEnemy* e, const RibbonPlan& plan, int j) {
  const int k = plan.k[j];
  const EnemyTrailPoint& p = e->TrailAt(k);
  float w = plan.halfWidth;
  if (plan.shrink) w *= 1.0f - static_cast<float>(k) / static_cast<float>(plan.length);
  platform::Color c = plan.colour;
  if (plan.fade) {
    const uint32_t alpha = platform::ColorA(c);
    c = WithAlpha(c, alpha - alpha * static_cast<uint32_t>(k) / static_cast<uint32_t>(plan.length));
  }
  const float x = p.pos.x + plan.originX, y = p.pos.y + plan.originY;
  const float sw = plan.turn[j][0] * w, cw = plan.turn[j][1] * w;
  return RibbonPair{x - sw, y + cw, x + sw, y - cw, p.pos.z, c, plan.u[j]};
}

// A vertex as two 16-byte stores, its first four fields and its last four
// (rhw twice), both inside its 28 bytes: with the vertices copied whole the
// full load takes 1.7 % more instructions.
typedef float Lanes __attribute__((vector_size(16)));

inline void Put(BatchVertex* v, Lanes lo, Lanes hi) {
  std::memcpy(reinterpret_cast<char*>(v), &lo, sizeof lo);
  std::memcpy(reinterpret_cast<char*>(v) + 12, &hi, sizeof hi);
}

// The ribbon's strip as the batch's triangle list at w. Triangles 2j and
// 2j + 1 (list vertices 6j to 6j + 5) lie between pairs j and j + 1 as
// left j, right j, left j + 1, right j, right j + 1, left j + 1: each pair is
// written where it stands in the two triangles before it and the two after
// it (the first has none before, the last none after).
void WriteRibbonList(const CEnemy* e, const RibbonPlan& plan, BatchVertex* w) {
  const int last = plan.kept - 1;
  Lanes left0, left1, right0, right1;
  auto lanes = [&](int j) {
    const RibbonPair q = PairAt(e, plan, j);
    float c;
    std::memcpy(&c, &q.c, sizeof c);  // the colour's bits, only moved
    left0 = Lanes{q.x0, q.y0, q.z, 1.0f};
    left1 = Lanes{1.0f, c, q.u, plan.vTop};
    right0 = Lanes{q.x1, q.y1, q.z, 1.0f};
    right1 = Lanes{1.0f, c, q.u, plan.vBottom};
  };
  for (int j = 0; j < last; ++j, w += 6) {
    lanes(j);
    if (j > 0) {
      Put(w - 4, left0, left1);
      Put(w - 2, right0, right1);
      Put(w - 1, left0, left1);
    }
    Put(w, left0, left1);
    Put(w + 1, right0, right1);
    Put(w + 3, right0, right1);
  }
  // The last pair (last >= 1): only the two triangles before it.
  lanes(last);
  Put(w - 4, left0, left1);
  Put(w - 2, right0, right1);
  Put(w - 1, left0, left1);
}

static_assert(3 * (ENEMY_TRAIL_VERTICES - 2) <= SPRT_BATCH_VERTICES,
              "a ribbon always fits in the batch (never drawn by itself)");

// The ribbon into the batch where DrawStrip would copy its strip to.
void DrawRibbon(SprtCtrlInf* s, CEnemy* e, float sy, platform::Color colour) {
  RibbonPlan plan;
  PlanRibbon(e, sy, colour, &plan);
  if (plan.kept < 2) return;
  BatchVertex* w = s->ReserveStripList(&e->m_sprMain, 2 * plan.kept);
  if (!w) return;  // not drawn
  WriteRibbonList(e, plan, w);
}

}  // namespace

int BuildEnemyRibbon(CEnemy* e, float sy, platform::Color colour) {
  RibbonPlan plan;
  PlanRibbon(e, sy, colour, &plan);
  if (plan.kept == 0) return 0;
  for (int j = 0; j < plan.kept; ++j) {
    const RibbonPair q = PairAt(e, plan, j);
    e->m_aTrailVertex[2 * j] = BatchVertex{q.x0, q.y0, q.z, 1.0f, q.c, q.u, plan.vTop};
    e->m_aTrailVertex[2 * j + 1] = BatchVertex{q.x1, q.y1, q.z, 1.0f, q.c, q.u, plan.vBottom};
  }
  return 2 * plan.kept;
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
        FetchHot(&next->m_sprMain);
        __builtin_prefetch(&next->m_aTrail[next->m_nTrailHead]);
      }
      DrawEnemy(e);
    }
  return 1;
}

int32_t CEnemyManager::OnDrawLow(void* argument) { return static_cast<CEnemyManager*>(argument)->DrawLayers(0, 2); }
int32_t CEnemyManager::OnDrawHigh(void* argument) { return static_cast<CEnemyManager*>(argument)->DrawLayers(2, 4); }
