// SprtCtrlInf::DrawRotated written out where thousands of sprites a frame
// go through it (bullets, items, popup digits): the same tests, the same
// single-precision operations in the same order and the same QueueQuad call,
// without the three calls through the draw path for every sprite.
// tests/bullets/sprite_draw_test.cpp compares what both put into the batch.
#pragma once
#include <cmath>

#include "graphics/sprite.h"
#include "graphics/sprite_manager.h"

namespace bullets {

// SprtCtrlInf::Draw's half size of an instance with a current texture.
inline void UprightHalfSize(const SprtInf* s, float* w, float* h) {
  const AnmSprite* r = s->m_pSprite;
  *w = r->m_fWidth * s->m_fScaleX / 2.0f;
  *h = r->m_fHeight * s->m_fScaleY / 2.0f;
}

// SprtCtrlInf::Draw after its tests, with the half size already taken.
inline int QueueUpright(SprtCtrlInf* m, SprtInf* s, float w, float h) {
  const float px = s->m_vPos.x, py = s->m_vPos.y, pz = s->m_vPos.z;
  const bool left = (s->m_dwFlags & SprtFlags::AnchorLeft) != 0;
  const bool top = (s->m_dwFlags & SprtFlags::AnchorTop) != 0;
  const float x0 = left ? px : px - w;
  const float x1 = left ? px + 2.0f * w : px + w;
  const float y0 = top ? py : py - h;
  const float y1 = top ? py + 2.0f * h : py + h;
  BatchVertex* v = g_aSprtQuadTemplate;
  v[0].x = x0, v[0].y = y0;
  v[1].x = x1, v[1].y = y0;
  v[2].x = x0, v[2].y = y1;
  v[3].x = x1, v[3].y = y1;
  v[0].z = v[1].z = v[2].z = v[3].z = pz;
  return m->QueueQuad(s, SPRT_QUAD_SNAP);
}

// As SprtCtrlInf::Draw: axis-aligned, corners snapped to pixel centres.
inline int DrawUpright(SprtCtrlInf* m, SprtInf* s) {
  if (!s->IsDrawable() || !m->HasTexture(s)) return -1;
  float w, h;
  UprightHalfSize(s, &w, &h);
  return QueueUpright(m, s, w, h);
}

// SprtCtrlInf::DrawRotated after its tests, for a nonzero angle whose sine
// and cosine are given: std::sin and std::cos of s->m_vRotation.z.
inline int QueueTurned(SprtCtrlInf* m, SprtInf* s, float sine, float cosine) {
  const AnmSprite* r = s->m_pSprite;
  const float w = r->m_fWidth * s->m_fScaleX / 2.0f;
  const float h = r->m_fHeight * s->m_fScaleY / 2.0f;
  const float ox = s->m_vPos.x, oy = s->m_vPos.y, z = s->m_vPos.z;
  const float ax = (s->m_dwFlags & SprtFlags::AnchorLeft) ? w : 0.0f;
  const float ay = (s->m_dwFlags & SprtFlags::AnchorTop) ? h : 0.0f;
  const float cx[4] = {-w, w, -w, w};
  const float cy[4] = {-h, -h, h, h};
  BatchVertex* v = g_aSprtQuadTemplate;
  for (int i = 0; i < 4; ++i) {
    // RotatePoint2D's sums, then the anchor shift.
    const float x = cx[i] * cosine - cy[i] * sine + ox;
    const float y = cx[i] * sine + cy[i] * cosine + oy;
    v[i].x = x + ax;
    v[i].y = y + ay;
    v[i].z = z;
  }
  return m->QueueQuad(s, 0);
}

// DrawTurned of an instance turned by a nonzero angle whose sine and cosine
// the caller has.
inline int DrawTurnedBy(SprtCtrlInf* m, SprtInf* s, float sine, float cosine) {
  if (!s->IsDrawable() || !m->HasTexture(s)) return -1;
  return QueueTurned(m, s, sine, cosine);
}

// As SprtCtrlInf::DrawRotated: the upright draw when the screen-plane
// rotation is 0, else corners (±w, ±h) turned about the position.
inline int DrawTurned(SprtCtrlInf* m, SprtInf* s) {
  const float angle = s->m_vRotation.z;
  if (angle == 0.0f) return DrawUpright(m, s);
  if (!s->IsDrawable() || !m->HasTexture(s)) return -1;
  return QueueTurned(m, s, std::sin(angle), std::cos(angle));
}

}  // namespace bullets
