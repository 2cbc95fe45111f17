/*
 * Draws untextured rectangles blended over the back buffer in screen pixels, in one colour or with
 * a colour per corner. Both public functions fill a four-colour array and pass it to
 * DrawRectVertices. That helper flushes the sprite manager's queued batch so earlier sprites lie
 * beneath, points texture stage 0 at the diffuse colour and draws a two-triangle strip. It then
 * marks the sprite manager's cached format, texture and blend as stale and points stage 0 back at
 * the texture.
 */
#include "graphics/colored_rect.h"

#include "core/config.h"
#include "core/supervisor.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

using platform::TextureStageState;

namespace {

void DrawRectVertices(const ColoredRect& r, const platform::Color corners[4]) {
  platform::Device* dev = g_Supervisor.m_pDevice;
  if (dev == nullptr) return;
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
  const bool noTextureBlend = g_Supervisor.IsTextureBlendOff() != 0;
  // A coloured rectangle takes the diffuse colour alone, never a texel: the
  // first arguments go to the diffuse colour in both configurations (with
  // bit 8 the operations already select the first argument).
  if (!noTextureBlend) {
    dev->SetTextureStageState(0, TextureStageState::ColorOp, platform::TopSelectArg1);
    dev->SetTextureStageState(0, TextureStageState::AlphaOp, platform::TopSelectArg1);
  }
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, platform::TaDiffuse);
  dev->SetTextureStageState(0, TextureStageState::AlphaArg1, platform::TaDiffuse);
  if (!g_Supervisor.IsDepthTestOff()) {
    dev->SetRenderState(platform::RenderState::ZWriteEnable, 0);
  }
  // With inverse source alpha as the destination blend, a corner alpha of 0x80 lets about half of
  // what is underneath show through.
  dev->SetRenderState(platform::RenderState::DestBlend, platform::BlendInvSrcAlpha);

  // Strip order: top-left, top-right, bottom-left, bottom-right.
  ColoredRectVertex v[4] = {
      {r.left, r.top, 0.0f, 1.0f, corners[0]},
      {r.right, r.top, 0.0f, 1.0f, corners[1]},
      {r.left, r.bottom, 0.0f, 1.0f, corners[2]},
      {r.right, r.bottom, 0.0f, 1.0f, corners[3]},
  };
  dev->SetVertexFormat(platform::FvfXyzRhw | platform::FvfDiffuse);
  // Four strip vertices give the triangles (0,1,2) and (1,2,3), which together cover the
  // rectangle.
  dev->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(ColoredRectVertex));

  // The draw changed the format, texture and blend behind the sprite manager's cache, so its next
  // draw must set them again.
  if (g_pSprtCtrlInf != nullptr) {
    g_pSprtCtrlInf->InvalidateVertexFormat();
    g_pSprtCtrlInf->ClearCurrentTexture();
    g_pSprtCtrlInf->InvalidateBlendState();
  }
  if (!noTextureBlend) {
    dev->SetTextureStageState(0, TextureStageState::ColorOp, platform::TopModulate);
    dev->SetTextureStageState(0, TextureStageState::AlphaOp, platform::TopModulate);
  }
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, platform::TaTexture);
  dev->SetTextureStageState(0, TextureStageState::AlphaArg1, platform::TaTexture);
}

}  // namespace

void DrawColoredRect(const ColoredRect& rect, platform::Color color) {
  const platform::Color corners[4] = {color, color, color, color};
  DrawRectVertices(rect, corners);
}

void DrawGradientRect(const ColoredRect& rect, platform::Color topLeft, platform::Color topRight,
                      platform::Color bottomLeft, platform::Color bottomRight) {
  const platform::Color corners[4] = {topLeft, topRight, bottomLeft, bottomRight};
  DrawRectVertices(rect, corners);
}
