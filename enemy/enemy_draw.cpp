// Enemy drawing: the four draw layers the update links, each enemy's main
// and side sprites, and its trail as afterimages or as a textured ribbon.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "enemy/enemy.h"
#include "game/game_manager.h"
#include "platform/gfx/float_ops.h"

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
  int k[ENEMY_TRAIL_POINTS];       // history point
  float angle[ENEMY_TRAIL_POINTS];  // the mid-angle the ribbon turns by there
  float turn[ENEMY_TRAIL_POINTS][2];  // and its sine and cosine, looked up when the point
                                     // is kept (for a ribbon that then draws nothing this
                                     // only fills the entry a later draw would fill the same)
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
    if (e->TrailAt(k).pos.x < -990.0f) break;
    n += 2;
  }
  if (n <= 2) return;
  const bool shrink = (e->m_byTrailMode & TrailMode::Shrink) != 0;
  plan->length = length;
  plan->shrink = shrink;
  plan->fade = (e->m_byTrailMode & TrailMode::Fade) != 0;
  plan->alpha = platform::ColorA(colour);
  const float du = (r->m_fURight - r->m_fULeft) / static_cast<float>(n / 2 - 1);
  // Where two NaNs can meet, in the operand order these have always had.
  using platform::ProductKeepingFirstNaN;
  using platform::SumKeepingFirstNaN;
  plan->vTop = SumKeepingFirstNaN(r->m_fVTop, m.m_fScrollV);
  plan->vBottom = SumKeepingFirstNaN(r->m_fVBottom, m.m_fScrollV);
  const platform::Vector3 origin = FieldOrigin();
  plan->originX = origin.x;
  plan->originY = origin.y;
  plan->halfWidth = ProductKeepingFirstNaN(sy, r->m_fHeight) / 2.0f;
  float u = SumKeepingFirstNaN(m.m_fScrollU, r->m_fURight);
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
    plan->angle[kept] = a;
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

// 1 - k / length for every history length and point k below it: the share
// of its width a shrinking ribbon keeps at point k, worked out once.
struct ShrinkTable {
  float keep[ENEMY_TRAIL_POINTS + 1][ENEMY_TRAIL_POINTS];
};

ShrinkTable BuildShrinkTable() {
  ShrinkTable t{};
  for (int length = 1; length <= ENEMY_TRAIL_POINTS; ++length)
    for (int k = 0; k < length; ++k) t.keep[length][k] = 1.0f - static_cast<float>(k) / static_cast<float>(length);
  return t;
}

const ShrinkTable kShrinkTable = BuildShrinkTable();

// What every point of a ribbon shares, as locals of the loop that uses them
// (read from the plan once: a store into the vertices could otherwise reach
// the plan as far as the compiler knows).
struct RibbonShared {
  float halfWidth;
  const float* keep;  // kShrinkTable's row of the ribbon's length
  uint32_t alpha, count, rgb;
  platform::Color colour;
  float originX, originY;
};

RibbonShared SharedOf(const RibbonPlan& plan, platform::Color colour) {
  return RibbonShared{plan.halfWidth,        kShrinkTable.keep[plan.length], plan.alpha,
                      static_cast<uint32_t>(plan.length), colour & 0x00ffffffu, colour,
                      plan.originX,          plan.originY};
}

// The two vertices of kept point j, across the ribbon at its angle: the
// left one takes the top of the texture, the right one the bottom.
struct RibbonPair {
  float x0, y0, x1, y1, z;
  platform::Color c;
  float u;
};

// Pair j of the ribbon, with the turn the plan looked up (the list writer
// so makes no call, and keeps what the ribbon shares in registers). Where
// two NaNs can meet (a NaN half width and a NaN turn, a NaN position and a
// NaN offset) the sums and products keep the operand order the writer has
// always had, so that even which NaN comes out stays the same: the sine
// before the width; the width before the cosine in a shrinking ribbon, the
// cosine first otherwise; the right vertex's x the offset first, the
// position first in a plain ribbon; the left vertex's y the position first,
// the offset first at the last pair of a shrinking or fading ribbon.
template <bool kShrink, bool kFade, bool kLast>
inline RibbonPair PlannedPair(CEnemy* e, const RibbonShared& r, const RibbonPlan& plan, int j) {
  using platform::ProductKeepingFirstNaN;
  using platform::SumKeepingFirstNaN;
  constexpr bool kPlain = !kShrink && !kFade;
  const int k = plan.k[j];
  const EnemyTrailPoint& p = e->TrailAt(k);
  float w = r.halfWidth;
  if (kShrink) w *= r.keep[k];  // 1 - k / length
  const platform::Color c = kFade ? r.rgb | ((r.alpha - r.alpha * static_cast<uint32_t>(k) / r.count) << 24) : r.colour;
  const float x = p.pos.x + r.originX, y = p.pos.y + r.originY, z = p.pos.z;
  const float u = plan.u[j];
  const float sn = plan.turn[j][0], cs = plan.turn[j][1];
  const float sw = ProductKeepingFirstNaN(sn, w);
  const float cw = kShrink ? ProductKeepingFirstNaN(w, cs) : ProductKeepingFirstNaN(cs, w);
  const float x1 = kPlain ? SumKeepingFirstNaN(x, sw) : SumKeepingFirstNaN(sw, x);
  const float y0 = kPlain || !kLast ? SumKeepingFirstNaN(y, cw) : SumKeepingFirstNaN(cw, y);
  return RibbonPair{x - sw, y0, x1, y - cw, z, c, u};
}

// f(shrink, fade) with the plan's shrink and fade as std::bool_constant.
template <typename F>
void ForRibbonMode(const RibbonPlan& plan, F&& f) {
  if (plan.shrink) {
    if (plan.fade)
      f(std::true_type{}, std::true_type{});
    else
      f(std::true_type{}, std::false_type{});
  } else {
    if (plan.fade)
      f(std::false_type{}, std::true_type{});
    else
      f(std::false_type{}, std::false_type{});
  }
}

// Four floats moved as one: a vertex is written as its first four fields
// and its last four (rhw twice), two stores that stay inside its 28 bytes.
typedef float Lanes __attribute__((vector_size(16)));

inline void Put(BatchVertex* v, Lanes lo, Lanes hi) {
  std::memcpy(reinterpret_cast<char*>(v), &lo, sizeof lo);
  std::memcpy(reinterpret_cast<char*>(v) + 12, &hi, sizeof hi);
}

// The ribbon's strip as the batch's triangle list at w. Triangles 2j and
// 2j + 1 (list vertices 6j to 6j + 5) lie between pairs j and j + 1 as
// left j, right j, left j + 1, right j, right j + 1, left j + 1: each pair is
// written where it stands in the two triangles before it and the two after
// it (the first has none before, the last none after), so that no pair
// needs keeping for the next.
template <bool kShrink, bool kFade>
void WriteRibbonList(CEnemy* e, const RibbonPlan& plan, platform::Color colour, BatchVertex* w) {
  const RibbonShared r = SharedOf(plan, colour);
  const int last = plan.kept - 1;
  const float vTop = plan.vTop, vBottom = plan.vBottom;
  auto lanes = [&](const RibbonPair& q, Lanes* l0, Lanes* l1, Lanes* r0, Lanes* r1) {
    float c;
    std::memcpy(&c, &q.c, sizeof c);  // the colour's bits, only moved
    *l0 = Lanes{q.x0, q.y0, q.z, 1.0f};
    *l1 = Lanes{1.0f, c, q.u, vTop};
    *r0 = Lanes{q.x1, q.y1, q.z, 1.0f};
    *r1 = Lanes{1.0f, c, q.u, vBottom};
  };
  Lanes left0, left1, right0, right1;
  for (int j = 0; j < last; ++j, w += 6) {
    lanes(PlannedPair<kShrink, kFade, false>(e, r, plan, j), &left0, &left1, &right0, &right1);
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
  lanes(PlannedPair<kShrink, kFade, true>(e, r, plan, last), &left0, &left1, &right0, &right1);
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
  ForRibbonMode(plan, [&](auto shrink, auto fade) {
    WriteRibbonList<decltype(shrink)::value, decltype(fade)::value>(e, plan, colour, w);
  });
}

}  // namespace

int BuildEnemyRibbon(CEnemy* e, float sy, platform::Color colour) {
  RibbonPlan plan;
  PlanRibbon(e, sy, colour, &plan);
  if (plan.kept == 0) return 0;
  ForRibbonMode(plan, [&](auto shrink, auto fade) {
    const RibbonShared r = SharedOf(plan, colour);
    for (int j = 0; j < plan.kept; ++j) {
      constexpr bool kShrink = decltype(shrink)::value, kFade = decltype(fade)::value;
      const RibbonPair q = j + 1 < plan.kept ? PlannedPair<kShrink, kFade, false>(e, r, plan, j)
                                             : PlannedPair<kShrink, kFade, true>(e, r, plan, j);
      e->m_aTrailVertex[2 * j] = BatchVertex{q.x0, q.y0, q.z, 1.0f, q.c, q.u, plan.vTop};
      e->m_aTrailVertex[2 * j + 1] = BatchVertex{q.x1, q.y1, q.z, 1.0f, q.c, q.u, plan.vBottom};
    }
  });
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
