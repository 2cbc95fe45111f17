// The frame-wide quad batch of pre-transformed vertices and the render-state
// cache in front of the device. One DrawPrimitiveUP per run of quads and
// strips that share a texture and state; nothing is allocated.
#include <cstring>

#include "core/supervisor.h"
#include "graphics/pixel_snap.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

namespace {
platform::Device* Dev() { return g_Supervisor.m_pDevice; }
}  // namespace

platform::Color ApplyColorMultiplier(platform::Color c, platform::Color multiplier) {
  platform::Color out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t v = ((c >> shift) & 0xFFu) * ((multiplier >> shift) & 0xFFu) >> 7;
    out |= (v > 255u ? 255u : v) << shift;
  }
  return out;
}

void SprtCtrlInf::ResetBatch() {
  m_nQuadCount = 0;
  m_pBatchWrite = m_pBatchFlush = m_aBatch;
  m_nBlendRuns = 1;
  m_aBlendRuns[0] = BlendRun{0, m_bQuadBlend};
}

void SprtCtrlInf::NoteQuadBlend(uint8_t blend) {
  if (blend == m_bQuadBlend) return;
  m_bQuadBlend = blend;
  const int32_t at = static_cast<int32_t>(m_pBatchWrite - m_aBatch) / 3;
  BlendRun& open = m_aBlendRuns[m_nBlendRuns - 1];
  if (open.start == at) {
    // Nothing queued in the open run: it takes the new blend, or joins the
    // run before it when that has the blend already.
    if (m_nBlendRuns > 1 && m_aBlendRuns[m_nBlendRuns - 2].additive == blend)
      --m_nBlendRuns;
    else
      open.additive = blend;
    return;
  }
  if (m_nBlendRuns == kBlendRuns) {
    FlushBatch();  // leaves one empty run with the new blend
    return;
  }
  m_aBlendRuns[m_nBlendRuns++] = BlendRun{at, blend};
}

void SprtCtrlInf::FlushBatch() {
  // Quads and strips queued since the last flush: whole triangles.
  const uint32_t triangles = static_cast<uint32_t>(m_pBatchWrite - m_pBatchFlush) / 3u;
  const int32_t end = static_cast<int32_t>(m_pBatchWrite - m_aBatch) / 3;
  if (triangles == 0) {
    m_nBlendRuns = 1;
    m_aBlendRuns[0] = BlendRun{end, m_bQuadBlend};
    return;
  }
  platform::Device* dev = Dev();
  if (dev) {
    // A world quad may have left the second arguments on the texture factor.
    dev->SetTextureStageState(0, platform::TextureStageState::ColorArg2, platform::TaDiffuse);
    dev->SetTextureStageState(0, platform::TextureStageState::AlphaArg2, platform::TaDiffuse);
    dev->SetVertexFormat(platform::kFvfScreenTextured);
    if (m_nBlendRuns > 1) {
      for (int i = 0; i < m_nBlendRuns; ++i) {
        const int32_t from = m_aBlendRuns[i].start, to = i + 1 < m_nBlendRuns ? m_aBlendRuns[i + 1].start : end;
        std::memset(&m_abBatchAdditive[from], m_aBlendRuns[i].additive, static_cast<size_t>(to - from));
      }
      dev->DrawTriangleListMixedBlend(triangles, m_pBatchFlush, sizeof(BatchVertex),
                                      &m_abBatchAdditive[m_aBlendRuns[0].start]);
    } else {
      // One blend: the fixed-function path with the blend on the device.
      const uint8_t blend = m_aBlendRuns[0].additive;
      if (blend != m_bBlend) {
        m_bBlend = blend;
        dev->SetRenderState(platform::RenderState::DestBlend, blend ? platform::BlendOne : platform::BlendInvSrcAlpha);
      }
      dev->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, triangles, m_pBatchFlush, sizeof(BatchVertex));
    }
  }
  m_pBatchFlush = m_pBatchWrite;
  m_nQuadCount = 0;
  m_nBlendRuns = 1;
  m_aBlendRuns[0] = BlendRun{end, m_bQuadBlend};
}

void SprtCtrlInf::InvalidateRenderCache() {
  InvalidateBlendState();
  InvalidateVertexFormat();
  ClearCurrentTexture();
  InvalidateCameraState();
}

// The 2D path changes state through the supervisor's setter, which flushes
// the queued quads first; the 3D paths have flushed already and set directly.
void SprtCtrlInf::SetBlendAndDepth(const SprtInf* s, bool throughSupervisor) {
  platform::Device* dev = Dev();
  auto set = [&](platform::RenderState state, uint32_t value) {
    if (throughSupervisor)
      g_Supervisor.SetRenderState(state, value);
    else if (dev)
      dev->SetRenderState(state, value);
  };
  // The blend goes with the queued quads: the flush sets it on the device for
  // a run of one blend, or mixes the runs where the device draws both in one
  // pass (elsewhere a change of blend ends the run). The 3D paths draw at
  // once and set it directly.
  const uint8_t blend = (s->m_dwFlags & SprtFlags::Additive) ? 1 : 0;
  if (blend != m_bQuadBlend) {
    if (throughSupervisor && !(dev && dev->BlendsMixInOnePass())) FlushBatch();
    NoteQuadBlend(blend);
  }
  if (!throughSupervisor && blend != m_bBlend) {
    m_bBlend = blend;
    set(platform::RenderState::DestBlend, blend ? platform::BlendOne : platform::BlendInvSrcAlpha);
  }
  if (!g_Supervisor.HasOption(CONFIG_OPTION_NO_DEPTH_TEST)) {
    const uint8_t noWrite = (s->m_dwFlags & SprtFlags::NoZWrite) ? 1 : 0;
    if (noWrite != m_bDepthWrite) {
      m_bDepthWrite = noWrite;
      set(platform::RenderState::ZWriteEnable, noWrite ? 0u : 1u);
    }
  }
}

void SprtCtrlInf::SetRenderState3D(const SprtInf* s) {
  platform::Device* dev = Dev();
  SetBlendAndDepth(s, false);

  platform::Color color = (s->m_dwFlags & SprtFlags::UseColor2) ? s->m_dwColor2 : s->m_dwColor;
  if (m_nColorMulEnabled) color = ApplyColorMultiplier(color, m_dwColorMul);
  if (!g_Supervisor.HasOption(CONFIG_OPTION_NO_VERTEX_BUFFER)) {
    if (color != m_dwTextureFactor) {
      m_dwTextureFactor = color;
      if (dev) dev->SetRenderState(platform::RenderState::TextureFactor, color);
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      g_aSprtQuadTemplate[i].diffuse = color;
      m_aWorldQuadColor[i].diffuse = color;
    }
  }

  const uint8_t camera = (s->m_dwFlags & SprtFlags::StageCamera) ? 1 : 0;
  if (camera != m_bCamera) {
    FlushBatch();
    m_bCamera = camera;
    void (*setup)() = camera ? m_pfnSetupStageCamera : m_pfnSetupScreenCamera;
    if (setup) {
      setup();
    } else if (dev) {
      dev->SetTransform(platform::TransformState::View, &g_Supervisor.m_matView);
      dev->SetTransform(platform::TransformState::Projection, &g_Supervisor.m_matProjection);
    }
    if (dev) dev->SetViewport(&g_Supervisor.m_Viewport);
  }
}

int SprtCtrlInf::QueueQuad(SprtInf* s, int options) {
  const AnmSprite* r = s->m_pSprite;
  BatchVertex* v = g_aSprtQuadTemplate;
  // The offsets and the texture corners are read into locals: a store into
  // the template would otherwise make the compiler read them again.
  const float ox = m_fDrawOffsetX, oy = m_fDrawOffsetY;
  for (int i = 0; i < 4; ++i) {
    v[i].x += ox;
    v[i].y += oy;
  }
  if (options & SPRT_QUAD_SNAP) {
    // Pixel centres at integer coordinates: edges half a pixel off them
    // sample each texel exactly once.
    const float left = SnapToPixelEdge(v[0].x);
    const float right = SnapToPixelEdge(v[1].x);
    const float top = SnapToPixelEdge(v[0].y);
    const float bottom = SnapToPixelEdge(v[2].y);
    v[0].x = v[2].x = left;
    v[1].x = v[3].x = right;
    v[0].y = v[1].y = top;
    v[2].y = v[3].y = bottom;
  }
  const float uLeft = r->m_fULeft + s->m_fScrollU, uRight = r->m_fURight + s->m_fScrollU;
  const float vTop = r->m_fVTop + s->m_fScrollV, vBottom = r->m_fVBottom + s->m_fScrollV;
  v[0].u = v[2].u = uLeft;
  v[1].u = v[3].u = uRight;
  v[0].v = v[1].v = vTop;
  v[2].v = v[3].v = vBottom;

  float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = v[i].x < minX ? v[i].x : minX;
    maxX = v[i].x > maxX ? v[i].x : maxX;
    minY = v[i].y < minY ? v[i].y : minY;
    maxY = v[i].y > maxY ? v[i].y : maxY;
  }
  const platform::Viewport& vp = g_Supervisor.m_Viewport;
  const float vx = static_cast<float>(vp.x), vy = static_cast<float>(vp.y);
  if (maxX < vx || maxY < vy || minX > vx + static_cast<float>(vp.width) || minY > vy + static_cast<float>(vp.height))
    return 0;

  platform::Texture* texture = m_apTextures[r->m_nTextureSlot];
  if (texture != m_pCurrentTexture) {
    FlushBatch();
    m_pCurrentTexture = texture;
    if (platform::Device* dev = Dev()) dev->SetTexture(0, texture);
  }
  if (m_bDrawMode != 1) {
    FlushBatch();
    m_bDrawMode = 1;
  }
  if (!(options & SPRT_QUAD_KEEP_COLORS)) {
    platform::Color color = (s->m_dwFlags & SprtFlags::UseColor2) ? s->m_dwColor2 : s->m_dwColor;
    if (m_nColorMulEnabled) color = ApplyColorMultiplier(color, m_dwColorMul);
    for (int i = 0; i < 4; ++i) v[i].diffuse = color;
  }
  SetRenderState2D(s);
  AddQuad(v);
  return 0;
}
