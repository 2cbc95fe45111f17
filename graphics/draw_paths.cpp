// The sprite draw paths: axis-aligned, rotated, projected and 3D sprites into
// the batch, world-space quads with the device transforms, and strips.
#include <cmath>

#include "core/supervisor.h"
#include "graphics/pixel_snap.h"
#include "graphics/quad_queue_inline.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

namespace {

platform::Device* Dev() { return g_Supervisor.m_pDevice; }

// Corners (±w, ±h) turned by the rotation about (ox, oy); anchors shift
// every corner by the half size.
void SetRotatedCornersBy(BatchVertex* v, const SprtInf* s, float w, float h, float sine, float cosine, float ox,
                         float oy, float z) {
  const float cx[4] = {-w, w, -w, w};
  const float cy[4] = {-h, -h, h, h};
  const float ax = (s->m_dwFlags & SprtFlags::AnchorLeft) ? w : 0.0f;
  const float ay = (s->m_dwFlags & SprtFlags::AnchorTop) ? h : 0.0f;
  for (int i = 0; i < 4; ++i) {
    RotatePoint2D(&v[i].x, &v[i].y, cx[i], cy[i], sine, cosine, ox, oy);
    v[i].x += ax;
    v[i].y += ay;
    v[i].z = z;
  }
}

void SetRotatedCorners(BatchVertex* v, const SprtInf* s, float w, float h, float angle, float ox, float oy, float z) {
  SetRotatedCornersBy(v, s, w, h, std::sin(angle), std::cos(angle), ox, oy, z);
}

}  // namespace

void RotatePoint2D(float* outX, float* outY, float x, float y, float sine, float cosine, float originX,
                   float originY) {
  *outX = x * cosine - y * sine + originX;
  *outY = x * sine + y * cosine + originY;
}

namespace {

// The half size of an instance whose sprite record is there.
__attribute__((always_inline)) inline void HalfSizeOf(const SprtInf* s, float* w, float* h) {
  *w = s->m_pSprite->m_fWidth * s->m_fScaleX / 2.0f;
  *h = s->m_pSprite->m_fHeight * s->m_fScaleY / 2.0f;
}

}  // namespace

__attribute__((always_inline)) inline int SprtCtrlInf::HalfSizeInline(const SprtInf* s, float* w, float* h) const {
  if (!HasTexture(s)) return -1;
  HalfSizeOf(s, w, h);
  return 0;
}

int SprtCtrlInf::HalfSize(const SprtInf* s, float* w, float* h) const { return HalfSizeInline(s, w, h); }

// The axis-aligned paths: the corners from the position and the half size,
// the draw offset added, snapped to pixel centres or not. Two distinct
// values a side, so the bounds of the four corners are those of the two:
// a min or max that went through (a, b, a, b) in turn is the one of (a, b),
// NaN or not, as the later two steps only compare with values already met.
template <bool kSnap>
__attribute__((always_inline)) inline int SprtCtrlInf::DrawAxisAligned(SprtInf* s) {
  float w, h;
  if (!s->IsDrawable() || HalfSizeInline(s, &w, &h) != 0) return -1;
  return QueueAxisAligned<kSnap>(s, w, h);
}

template <bool kSnap>
__attribute__((always_inline)) inline int SprtCtrlInf::QueueAxisAligned(SprtInf* s, float w, float h) {
  const float x0 = (s->m_dwFlags & SprtFlags::AnchorLeft) ? s->m_vPos.x : s->m_vPos.x - w;
  const float x1 = (s->m_dwFlags & SprtFlags::AnchorLeft) ? s->m_vPos.x + 2.0f * w : s->m_vPos.x + w;
  const float y0 = (s->m_dwFlags & SprtFlags::AnchorTop) ? s->m_vPos.y : s->m_vPos.y - h;
  const float y1 = (s->m_dwFlags & SprtFlags::AnchorTop) ? s->m_vPos.y + 2.0f * h : s->m_vPos.y + h;
  float left = x0 + m_fDrawOffsetX, right = x1 + m_fDrawOffsetX;
  float top = y0 + m_fDrawOffsetY, bottom = y1 + m_fDrawOffsetY;
  if (kSnap) {
    // Pixel centres at integer coordinates: edges half a pixel off them
    // sample each texel exactly once.
    left = SnapToPixelEdge(left);
    right = SnapToPixelEdge(right);
    top = SnapToPixelEdge(top);
    bottom = SnapToPixelEdge(bottom);
  }
  const float z = s->m_vPos.z;
  QuadCorners q{{left, right, left, right}, {top, top, bottom, bottom}, {z, z, z, z}, {1.0f, 1.0f, 1.0f, 1.0f},
                right < left ? right : left, right > left ? right : left,
                bottom < top ? bottom : top, bottom > top ? bottom : top};
  return QueueCorners(s, q, 0);
}

int SprtCtrlInf::Draw(SprtInf* s) { return DrawAxisAligned<true>(s); }

int SprtCtrlInf::DrawNoSnap(SprtInf* s) { return DrawAxisAligned<false>(s); }

int SprtCtrlInf::QueueTexturedUpright(SprtInf* s) {
  float w, h;
  HalfSizeOf(s, &w, &h);
  return QueueAxisAligned<true>(s, w, h);
}

int SprtCtrlInf::QueueTexturedUpright(SprtInf* s, float w, float h) { return QueueAxisAligned<true>(s, w, h); }

int SprtCtrlInf::DrawTurned(SprtInf* s) {
  const float angle = s->m_vRotation.z;
  return DrawTurnedBy(s, std::sin(angle), std::cos(angle));
}

int SprtCtrlInf::DrawTurnedBy(SprtInf* s, float sine, float cosine) {
  float w, h;
  if (!s->IsDrawable() || HalfSizeInline(s, &w, &h) != 0) return -1;
  // The turned corners through the template, as the projected sprites take
  // them, then into registers.
  SetRotatedCornersBy(g_aSprtQuadTemplate, s, w, h, sine, cosine, s->m_vPos.x, s->m_vPos.y, s->m_vPos.z);
  QuadCorners q;
  const float ox = m_fDrawOffsetX, oy = m_fDrawOffsetY;
  for (int i = 0; i < 4; ++i) {
    q.x[i] = g_aSprtQuadTemplate[i].x + ox;
    q.y[i] = g_aSprtQuadTemplate[i].y + oy;
    q.z[i] = g_aSprtQuadTemplate[i].z;
    q.rhw[i] = 1.0f;
  }
  q.TakeBounds();
  return QueueCorners(s, q, 0);
}

int SprtCtrlInf::ProjectSprt(SprtInf* s) {
  if (!HasTexture(s)) return -1;
  platform::Matrix world;
  platform::MatrixTranslation(&world, s->m_vPos.x, s->m_vPos.y, s->m_vPos.z);
  const platform::Vector3 origin(0.0f, 0.0f, 0.0f);
  platform::Vector3 o, side;
  platform::Vec3Project(&o, &origin, &g_Supervisor.m_Viewport, &g_Supervisor.m_matProjection, &g_Supervisor.m_matView,
                        &world);
  if (o.z < 0.0f || o.z > 1.0f) return -1;
  platform::Vec3Project(&side, &m_vStageCameraSide, &g_Supervisor.m_Viewport, &g_Supervisor.m_matProjection,
                        &g_Supervisor.m_matView, &world);
  // Screen pixels per half world unit at the sprite's depth.
  platform::Vector3 d = side - o;
  const float k = platform::Vec3Length(&d) / 2.0f;
  const float w = k * s->m_pSprite->m_fWidth * s->m_fScaleX;
  const float h = k * s->m_pSprite->m_fHeight * s->m_fScaleY;
  SetRotatedCorners(g_aSprtQuadTemplate, s, w, h, s->m_vRotation.z, o.x, o.y, o.z);
  return 0;
}

int SprtCtrlInf::DrawProjected(SprtInf* s) {
  if (!s->IsDrawable() || ProjectSprt(s) != 0) return -1;
  return QueueTexturedQuad(s, 0);
}

void SprtCtrlInf::BuildWorldMatrix(SprtInf* s, platform::Matrix* translated) {
  if (!(s->m_dwFlags & SprtFlags::KeepWorldMatrix) && (s->m_dwFlags & (SprtFlags::ScaleDirty | SprtFlags::RotationDirty))) {
    s->m_mWorld = s->m_mScale;
    s->m_mWorld._11 *= s->m_fScaleX;
    s->m_mWorld._22 *= s->m_fScaleY;
    s->m_dwFlags &= ~SprtFlags::ScaleDirty;
    platform::Matrix r;
    if (s->m_vRotation.x != 0.0f) {
      platform::MatrixRotationX(&r, s->m_vRotation.x);
      platform::MatrixMultiply(&s->m_mWorld, &s->m_mWorld, &r);
    }
    if (s->m_vRotation.y != 0.0f) {
      platform::MatrixRotationY(&r, s->m_vRotation.y);
      platform::MatrixMultiply(&s->m_mWorld, &s->m_mWorld, &r);
    }
    if (s->m_vRotation.z != 0.0f) {
      platform::MatrixRotationZ(&r, s->m_vRotation.z);
      platform::MatrixMultiply(&s->m_mWorld, &s->m_mWorld, &r);
    }
    s->m_dwFlags &= ~SprtFlags::RotationDirty;
  }
  *translated = s->m_mWorld;
  const AnmSprite* rec = s->m_pSprite;
  const float w = std::fabs(rec->m_fWidth * s->m_fScaleX / 2.0f);
  const float h = std::fabs(rec->m_fHeight * s->m_fScaleY / 2.0f);
  translated->_41 = s->m_vPos.x + ((s->m_dwFlags & SprtFlags::AnchorLeft) ? w : 0.0f);
  translated->_42 = s->m_vPos.y + ((s->m_dwFlags & SprtFlags::AnchorTop) ? h : 0.0f);
  translated->_43 = s->m_vPos.z;
}

int SprtCtrlInf::TransformSprt3D(SprtInf* s) {
  if (!HasTexture(s)) return -1;
  platform::Matrix world;
  BuildWorldMatrix(s, &world);
  static const platform::Vector3 kCorners[4] = {
      {-128.0f, -128.0f, 0.0f}, {128.0f, -128.0f, 0.0f}, {-128.0f, 128.0f, 0.0f}, {128.0f, 128.0f, 0.0f}};
  for (int i = 0; i < 4; ++i) {
    platform::Vector3 p;
    platform::Vec3Project(&p, &kCorners[i], &g_Supervisor.m_Viewport, &g_Supervisor.m_matProjection,
                          &g_Supervisor.m_matView, &world);
    g_aSprtQuadTemplate[i].x = p.x;
    g_aSprtQuadTemplate[i].y = p.y;
    g_aSprtQuadTemplate[i].z = p.z;
  }
  return 0;
}

int SprtCtrlInf::Draw3D(SprtInf* s) {
  if (!s->IsDrawable() || TransformSprt3D(s) != 0) return -1;
  return QueueTexturedQuad(s, 0);
}

int SprtCtrlInf::DrawWorldQuad(SprtInf* s) {
  if (!s->IsDrawable() || !HasTexture(s)) return -1;
  platform::Device* dev = Dev();
  const bool useBuffer = !g_Supervisor.HasOption(CONFIG_OPTION_NO_VERTEX_BUFFER);
  if (!dev || (useBuffer && !m_pWorldQuadVB)) return -1;
  FlushBatch();

  platform::Matrix world;
  BuildWorldMatrix(s, &world);
  world._41 += m_fDrawOffsetX;
  world._42 += m_fDrawOffsetY;
  SetRenderState3D(s);
  dev->SetTransform(platform::TransformState::World, &world);

  AnmSprite* r = s->m_pSprite;
  platform::Texture* texture = m_apTextures[r->m_nTextureSlot];
  // Keyed on the record, the scroll and the texture: another instance of
  // the same record may scroll differently, and a 2D draw in between may
  // have bound another texture.
  if (r != m_pWorldQuadSprite || s->m_fScrollU != m_fWorldQuadScrollU || s->m_fScrollV != m_fWorldQuadScrollV ||
      texture != m_pWorldQuadTexture) {
    m_pWorldQuadSprite = r;
    m_fWorldQuadScrollU = s->m_fScrollU;
    m_fWorldQuadScrollV = s->m_fScrollV;
    m_pWorldQuadTexture = texture;
    platform::Matrix t = s->m_mTexture;
    t._31 = r->m_fULeft + s->m_fScrollU;
    t._32 = r->m_fVTop + s->m_fScrollV;
    dev->SetTransform(platform::TransformState::Texture0, &t);
  }
  if (texture != m_pCurrentTexture) {
    m_pCurrentTexture = texture;
    dev->SetTexture(0, texture);
  }
  if (m_bDrawMode != 2) {
    if (useBuffer) {
      dev->SetVertexFormat(platform::kFvfWorldTextured);
      dev->SetStreamSource(0, m_pWorldQuadVB, sizeof(WorldQuadVertex));
      dev->SetTextureStageState(0, platform::TextureStageState::ColorArg2, platform::TaTFactor);
      dev->SetTextureStageState(0, platform::TextureStageState::AlphaArg2, platform::TaTFactor);
    } else {
      dev->SetVertexFormat(platform::kFvfWorldColoredTextured);
      dev->SetTextureStageState(0, platform::TextureStageState::ColorArg2, platform::TaDiffuse);
      dev->SetTextureStageState(0, platform::TextureStageState::AlphaArg2, platform::TaDiffuse);
    }
    m_bDrawMode = 2;
  }
  if (useBuffer)
    dev->DrawPrimitive(platform::PrimitiveType::TriangleStrip, 0, 2);
  else
    dev->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, m_aWorldQuadColor, sizeof(WorldQuadColorVertex));
  return 0;
}

int SprtCtrlInf::BuildStripVertices(SprtInf* s, BatchVertex* v, int count) {
  if (count < 3 || !s->m_pSprite) return -1;
  const AnmSprite* r = s->m_pSprite;
  const int pairs = (count + 1) / 2;
  const float step = (r->m_fURight - r->m_fULeft) / static_cast<float>(pairs - 1);
  const float vTop = r->m_fVTop + s->m_fScrollV;
  const float vBottom = r->m_fVBottom + s->m_fScrollV;
  float u = r->m_fURight + s->m_fScrollU;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && (i & 1) == 0) u -= step;
    v[i].u = u;
    v[i].v = (i & 1) ? vBottom : vTop;
    v[i].rhw = 1.0f;
    v[i].diffuse = s->m_dwColor;
  }
  return 0;
}

namespace {

// The in-batch part of DrawStrip up to the copy: the strip's texture, the
// batch's draw mode and blend, then room for listVertices, drawing and
// rewinding a batch too full for them. Where the list goes.
BatchVertex* QueueStripState(SprtCtrlInf* m, SprtInf* s, platform::Device* dev, platform::Texture* texture,
                             int listVertices) {
  if (texture != m->m_pCurrentTexture) {
    m->FlushBatch();
    m->m_pCurrentTexture = texture;
    dev->SetTexture(0, texture);
  }
  if (m->m_bDrawMode != 1) {
    m->FlushBatch();
    m->m_bDrawMode = 1;
  }
  m->SetRenderState2D(s);
  if (m->m_pBatchWrite + listVertices > m->m_aBatch + SPRT_BATCH_VERTICES) {
    m->FlushBatch();
    m->ResetBatch();
  }
  return m->m_pBatchWrite;
}

}  // namespace

BatchVertex* SprtCtrlInf::ReserveStripList(SprtInf* s, int count) {
  if (!s->IsDrawable() || !HasTexture(s) || count < 3) return nullptr;
  platform::Device* dev = Dev();
  if (!dev) return nullptr;
  const int listVertices = 3 * (count - 2);
  if (listVertices > SPRT_BATCH_VERTICES) return nullptr;
  BatchVertex* w = QueueStripState(this, s, dev, m_apTextures[s->m_pSprite->m_nTextureSlot], listVertices);
  m_pBatchWrite = w + listVertices;
  return w;
}

int SprtCtrlInf::DrawStrip(SprtInf* s, BatchVertex* vertices, int count) {
  if (!s->IsDrawable() || !HasTexture(s) || count < 3) return -1;
  platform::Device* dev = Dev();
  if (!dev) return -1;
  platform::Texture* texture = m_apTextures[s->m_pSprite->m_nTextureSlot];
  const int listVertices = 3 * (count - 2);
  if (listVertices > SPRT_BATCH_VERTICES) {
    // Longer than the whole batch: drawn by itself as a strip.
    FlushBatch();
    if (texture != m_pCurrentTexture) {
      m_pCurrentTexture = texture;
      dev->SetTexture(0, texture);
    }
    if (m_bDrawMode != 3) {
      dev->SetVertexFormat(platform::kFvfScreenTextured);
      dev->SetTextureStageState(0, platform::TextureStageState::ColorArg2, platform::TaDiffuse);
      dev->SetTextureStageState(0, platform::TextureStageState::AlphaArg2, platform::TaDiffuse);
      m_bDrawMode = 3;
    }
    SetRenderState3D(s);
    dev->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, static_cast<uint32_t>(count - 2), vertices,
                         sizeof(BatchVertex));
    return 0;
  }
  // Into the batch as a triangle list, in the order it is drawn: the same
  // triangles, each led by the vertex that leads it in the strip (the one a
  // flat-shaded triangle takes its colour from) and wound as the strip winds
  // it (see ReserveStripList). The vertices are pre-transformed like the
  // quads', so the cameras do not apply; the blend and depth writes go
  // through the supervisor's setter like a quad's.
  BatchVertex* w = QueueStripState(this, s, dev, texture, listVertices);
  for (int i = 0; i + 2 < count; ++i, w += 3) {
    w[0] = vertices[i];
    w[1] = vertices[(i & 1) ? i + 2 : i + 1];
    w[2] = vertices[(i & 1) ? i + 1 : i + 2];
  }
  m_pBatchWrite = w;
  return 0;
}
