// The frame-wide quad batch of pre-transformed vertices and the render-state
// cache in front of the device. One draw per flush of the quads and strips
// queued since the last (a change of texture or state flushes): of one blend,
// with the blend set on the device; of both, in one pass on a device that
// mixes them by triangle. Nothing is allocated.
#include <cstring>

#include "core/supervisor.h"
#include "graphics/pixel_snap.h"
#include "graphics/quad_queue_inline.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

namespace {
platform::Device* Dev() { return g_Supervisor.m_pDevice; }
}  // namespace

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

int SprtCtrlInf::FinishQuad(SprtInf* s, platform::Texture* texture, bool inPlace) {
  if (texture != m_pCurrentTexture) {
    FlushBatch();
    m_pCurrentTexture = texture;
    if (platform::Device* dev = Dev()) dev->SetTexture(0, texture);
  }
  if (m_bDrawMode != 1) {
    FlushBatch();
    m_bDrawMode = 1;
  }
  SetRenderState2D(s);
  if (!inPlace) {
    // Still full: the state changes above draw what is queued but leave the
    // write position where it was.
    if (m_pBatchWrite + 6 > m_aBatch + SPRT_BATCH_VERTICES) {
      FlushBatch();
      ResetBatch();
    }
    std::memcpy(m_pBatchWrite, m_aQuadAside, sizeof m_aQuadAside);
  }
  m_pBatchWrite += 6;
  ++m_nQuadCount;
  return 0;
}

int SprtCtrlInf::QueueTexturedQuad(SprtInf* s, int options) {
  const BatchVertex* v = g_aSprtQuadTemplate;
  const float ox = m_fDrawOffsetX, oy = m_fDrawOffsetY;
  QuadCorners q;
  for (int i = 0; i < 4; ++i) {
    q.x[i] = v[i].x + ox;
    q.y[i] = v[i].y + oy;
    q.z[i] = v[i].z;
    q.rhw[i] = v[i].rhw;
  }
  if (options & SPRT_QUAD_SNAP) {
    // Pixel centres at integer coordinates: edges half a pixel off them
    // sample each texel exactly once.
    const float left = SnapToPixelEdge(q.x[0]);
    const float right = SnapToPixelEdge(q.x[1]);
    const float top = SnapToPixelEdge(q.y[0]);
    const float bottom = SnapToPixelEdge(q.y[2]);
    q.x[0] = q.x[2] = left;
    q.x[1] = q.x[3] = right;
    q.y[0] = q.y[1] = top;
    q.y[2] = q.y[3] = bottom;
  }
  q.TakeBounds();
  return QueueCorners(s, q, options);
}
