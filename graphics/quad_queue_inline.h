// The tail every 2D quad goes through, inline into the draw paths so the
// corners stay in registers: no template written and read back.
#pragma once
#include <cstring>

#include "core/supervisor.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

__attribute__((always_inline)) inline int SprtCtrlInf::QueueCorners(SprtInf* s, const QuadCorners& q, int options) {
  const AnmSprite* r = s->m_pSprite;
  const platform::Viewport& vp = g_Supervisor.m_Viewport;
  const float vx = static_cast<float>(vp.x), vy = static_cast<float>(vp.y);
  if (q.maxX < vx || q.maxY < vy || q.minX > vx + static_cast<float>(vp.width) ||
      q.minY > vy + static_cast<float>(vp.height))
    return 0;

  const float uLeft = r->m_fULeft + s->m_fScrollU;
  const float uRight = r->m_fURight + s->m_fScrollU;
  const float vTop = r->m_fVTop + s->m_fScrollV;
  const float vBottom = r->m_fVBottom + s->m_fScrollV;
  platform::Color c[4];
  if (!(options & SPRT_QUAD_KEEP_COLORS)) {
    platform::Color color = (s->m_dwFlags & SprtFlags::UseColor2) ? s->m_dwColor2 : s->m_dwColor;
    if (m_nColorMulEnabled) color = ApplyColorMultiplier(color, m_dwColorMul);
    c[0] = c[1] = c[2] = c[3] = color;
  } else {
    for (int i = 0; i < 4; ++i) c[i] = g_aSprtQuadTemplate[i].diffuse;
  }

  // The six vertices go straight to where they will stand when the quad
  // fits (the state changes draw only what is queued before it), or aside
  // while a full batch has still to be drawn and rewound; the state changes
  // come first either way, as the quad's own state goes with it.
  const bool fits = m_pBatchWrite + 6 <= m_aBatch + SPRT_BATCH_VERTICES;
  BatchVertex* w = fits ? m_pBatchWrite : m_aQuadAside;
  const float u[4] = {uLeft, uRight, uLeft, uRight};
  const float v[4] = {vTop, vTop, vBottom, vBottom};
  static constexpr int kOrder[6] = {0, 1, 2, 1, 2, 3};
  for (int k = 0; k < 6; ++k) {
    const int i = kOrder[k];
    w[k].x = q.x[i];
    w[k].y = q.y[i];
    w[k].z = q.z[i];
    w[k].rhw = q.rhw[i];
    w[k].diffuse = c[i];
    w[k].u = u[i];
    w[k].v = v[i];
  }

  // Mostly nothing changes and the quad fits: no call on that way.
  platform::Texture* texture = m_apTextures[r->m_nTextureSlot];
  const uint8_t blend = (s->m_dwFlags & SprtFlags::Additive) ? 1 : 0;
  const uint8_t noWrite = (s->m_dwFlags & SprtFlags::NoZWrite) ? 1 : 0;
  if (texture != m_pCurrentTexture || m_bDrawMode != 1 || blend != m_bQuadBlend || noWrite != m_bDepthWrite || !fits)
    return FinishQuad(s, texture, fits);
  m_pBatchWrite += 6;
  ++m_nQuadCount;
  return 0;
}
