// The stage's two draw callbacks, its layers and screen-facing sprites, the
// stage and screen cameras and the per-frame tint.
#include <cmath>
#include <cstring>

#include "core/supervisor.h"
#include "game/game_link.h"
#include "graphics/colored_rect.h"
#include "graphics/sprite_manager.h"
#include "stage/effect_manager.h"
#include "stage/projection_cache.h"
#include "stage/stage_bg.h"

namespace {

constexpr float kPi = 3.14159265f;
// Field of view of the screen camera, pi/10 radians; SetupScreenCamera sets the eye distance so
// the viewport height spans exactly this angle.
constexpr float kScreenFov = kPi / 10.0f;

// A layer draw keeps one tracker so SetFogState calls the supervisor only on a change; kFogUnknown
// makes the first request always go through.
enum FogTracker { kFogUnknown = -1, kFogOff = 0, kFogOn = 1 };

bool FogAllowed() { return !g_Supervisor.HasOption(CONFIG_OPTION_NO_FOG); }

// With the no-fog option set this returns before touching the tracker, so the tracker only records
// states that were actually sent.
void SetFogState(int* tracker, int state) {
  if (!FogAllowed() || *tracker == state) return;
  if (state == kFogOn)
    g_Supervisor.EnableFog();
  else
    g_Supervisor.DisableFog();
  *tracker = state;
}

// The matrices in the supervisor are written by the callers either way; only the push to the
// device is skipped when there is no device.
void SetTransforms() {
  if (platform::Device* dev = g_Supervisor.m_pDevice) {
    dev->SetTransform(platform::TransformState::View, &g_Supervisor.m_matView);
    dev->SetTransform(platform::TransformState::Projection, &g_Supervisor.m_matProjection);
  }
}

void SetViewport() {
  if (platform::Device* dev = g_Supervisor.m_pDevice) dev->SetViewport(&g_Supervisor.m_Viewport);
}

// Width over height, e.g. 640 by 480 gives 1.333; a zero-height viewport falls back to 1 instead
// of dividing by zero.
float Aspect() {
  const platform::Viewport& vp = g_Supervisor.m_Viewport;
  return vp.height != 0 ? static_cast<float>(vp.width) / static_cast<float>(vp.height) : 1.0f;
}

// Backdrops, layers and scenery effects are all skipped while the spell background is fully shown
// or the stage-clear banner is up.
bool StageHidden(const CStageBg* bg) { return bg->IsSpellBgShown() || g_GameLink.stageClearShown() != 0; }

// platform::Vec3LengthSq, Vec3Length and Vec3Dot here, summed in the same
// order, so the layer walk need not call out for them.
inline float LengthSq(const platform::Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float Length(const platform::Vector3& v) { return std::sqrt(LengthSq(v)); }
inline float Dot(const platform::Vector3& a, const platform::Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Shared by every screen-facing sprite, so view times projection is rebuilt only when one of the
// two matrices changes.
CProjectionCache g_ScreenFacingProjection;

}  // namespace

// The comparison is on the matrices' bytes, so any bit change in either one rebuilds the product;
// the order view then projection matches row vectors being multiplied on the left.
const platform::Matrix& CProjectionCache::Combined(const platform::Matrix& projection, const platform::Matrix& view) {
  if (!m_bValid || std::memcmp(&m_View, &view, sizeof view) != 0 ||
      std::memcmp(&m_Projection, &projection, sizeof projection) != 0) {
    platform::MatrixIdentity(&m_Combined);
    platform::MatrixMultiply(&m_Combined, &m_Combined, &view);
    platform::MatrixMultiply(&m_Combined, &m_Combined, &projection);
    m_View = view;
    m_Projection = projection;
    m_bValid = true;
  }
  return m_Combined;
}

// When w is zero the divide is skipped and the raw sums are used. For example, with vp.x 0 and
// width 640, a projected x of 0 lands at 320; y is flipped, so a projected y of 1 lands at vp.y.
void CProjectionCache::Project(platform::Vector3* out, const platform::Vector3& v, const platform::Viewport& vp,
                               const platform::Matrix& m) {
  // Vec3TransformCoord's sums, in its order, then the viewport mapping of
  // Vec3Project.
  const float x = v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41;
  const float y = v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42;
  const float z = v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43;
  const float w = v.x * m._14 + v.y * m._24 + v.z * m._34 + m._44;
  platform::Vector3 p = w == 0.0f ? platform::Vector3(x, y, z) : platform::Vector3(x / w, y / w, z / w);
  p.x = static_cast<float>(vp.x) + (1.0f + p.x) * static_cast<float>(vp.width) / 2.0f;
  p.y = static_cast<float>(vp.y) + (1.0f - p.y) * static_cast<float>(vp.height) / 2.0f;
  p.z = vp.minZ + p.z * (vp.maxZ - vp.minZ);
  *out = p;
}

// ---- Cameras --------------------------------------------------------------------

bool CStageBg::IsCameraUsable() const {
  // A NaN fov fails both comparisons, so it counts as unusable just like zero or pi.
  const platform::Vector3& f = m_Camera.facing;
  return (f.x != 0.0f || f.y != 0.0f || f.z != 0.0f) && std::isfinite(f.x) && std::isfinite(f.y) &&
         std::isfinite(f.z) && m_Camera.fov > 0.0f && m_Camera.fov < kPi;
}

void CStageBg::SetupCamera() {
  if (!IsCameraUsable()) return;
  const platform::Vector3 at = m_Camera.eye + m_Camera.facing;
  platform::Vector3 up = m_Camera.up;
  platform::Vector3 side;
  platform::Vec3Cross(&side, &m_Camera.facing, &up);
  // The cross product is zero when up is zero or parallel to the facing.
  if (platform::Vec3LengthSq(&side) == 0.0f) {
    // An up vector along the facing (or zero) gives no orientation: take the
    // world axis least aligned with the facing.
    const platform::Vector3& f = m_Camera.facing;
    const float ax = std::fabs(f.x), ay = std::fabs(f.y), az = std::fabs(f.z);
    // Facing (0, 0, 1) picks the x axis; facing (1, 0, 0) gives ax 1, which is larger than ay 0,
    // so the y axis is picked.
    up = ax <= ay && ax <= az ? platform::Vector3(1, 0, 0)
         : ay <= az           ? platform::Vector3(0, 1, 0)
                              : platform::Vector3(0, 0, 1);
    platform::Vec3Cross(&side, &m_Camera.facing, &up);
  }
  platform::MatrixLookAtLH(&g_Supervisor.m_matView, &m_Camera.eye, &at, &up);
  platform::MatrixPerspectiveFovLH(&g_Supervisor.m_matProjection, m_Camera.fov, Aspect(), STAGE_NEAR, STAGE_FAR);
  SetTransforms();
  // The side vector is stored normalised and copied to the sprite manager on every setup, so both
  // always hold the latest camera's side.
  platform::Vec3Normalize(&m_Camera.side, &side);
  if (g_pSprtCtrlInf) g_pSprtCtrlInf->m_vStageCameraSide = m_Camera.side;
}

// The eye sits above the viewport centre, looking at z 0 with up as -y, so screen y grows
// downward. With h = 480, d = 240 / tan(pi/20), about 1515, and one world unit on the z = 0 plane
// covers one pixel.
void CStageBg::SetupScreenCamera() {
  const platform::Viewport& vp = g_Supervisor.m_Viewport;
  const float w = static_cast<float>(vp.width), h = static_cast<float>(vp.height);
  const float d = (h / 2.0f) / std::tan(kScreenFov / 2.0f);
  const platform::Vector3 eye(w / 2.0f, h / 2.0f, d), at(w / 2.0f, h / 2.0f, 0.0f), up(0.0f, -1.0f, 0.0f);
  platform::MatrixLookAtLH(&g_Supervisor.m_matView, &eye, &at, &up);
  platform::MatrixPerspectiveFovLH(&g_Supervisor.m_matProjection, kScreenFov, Aspect(), 1.0f, 10000.0f);
  SetTransforms();
}

// The lambdas capture nothing, so they convert to plain function pointers and always act on
// g_StageBg. The side is copied here so the manager holds a value before the first SetupCamera.
void CStageBg::InstallCameraHooks(SprtCtrlInf* manager) {
  manager->m_pfnSetupStageCamera = [] { g_StageBg.SetupCamera(); };
  manager->m_pfnSetupScreenCamera = [] { g_StageBg.SetupScreenCamera(); };
  manager->m_vStageCameraSide = g_StageBg.m_Camera.side;
}

// A tint counts as pending only while its alpha byte is nonzero. The first request replaces the
// pending one; each later request is averaged with it byte by byte, e.g. 0xFF and 0x00 give 0x7F.
// Each byte sum is at most 510, so the shift never carries into the next byte.
void CStageBg::RequestTint(platform::Color color) {
  if ((m_dwTintRequest >> 24) == 0) {
    m_dwTintRequest = color;
    return;
  }
  platform::Color out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((m_dwTintRequest >> shift) & 0xFF) + ((color >> shift) & 0xFF)) >> 1) << shift;
  m_dwTintRequest = out;
}

// ---- Draw callbacks -----------------------------------------------------------------

int32_t CStageBg::OnDrawBack(void* argument) {
  // The argument is the object registered with the draw node; the callback always returns
  // CHAIN_CONTINUE.
  static_cast<CStageBg*>(argument)->DrawBack();
  return CHAIN_CONTINUE;
}

int32_t CStageBg::OnDrawFront(void* argument) {
  static_cast<CStageBg*>(argument)->DrawFront();
  return CHAIN_CONTINUE;
}

void CStageBg::DrawBack() {
  SprtCtrlInf* mgr = g_pSprtCtrlInf;
  platform::Device* dev = g_Supervisor.m_pDevice;
  if (!mgr || !dev) return;
  mgr->ResetBatch();
  mgr->InvalidateRenderCache();
  if (FogAllowed()) g_Supervisor.DisableFog();
  mgr->FlushBatch();
  SetViewport();
  // The pending tint becomes the sprite manager's colour multiplier for this frame's draws;
  // resetting it to STAGE_TINT_NONE afterwards, whose alpha is 0, makes the next frame's first
  // request replace it.
  if ((m_dwTintRequest >> 24) != 0) {
    mgr->m_dwColorMul = m_dwTintRequest;
    mgr->m_nColorMulEnabled = 1;
  }
  m_dwTintRequest = STAGE_TINT_NONE;
  if (!StageHidden(this)) {
    if (m_BackdropA.m_nSprite > 0) {
      mgr->DrawRotated(&m_BackdropA);
      mgr->FlushBatch();
    }
    if (m_BackdropB.m_nSprite > 0) {
      mgr->DrawRotated(&m_BackdropB);
      mgr->FlushBatch();
    }
  }
  // The depth buffer is always cleared; the colour target is cleared only when the clear colour is
  // nonzero.
  dev->Clear(0, nullptr, platform::ClearZBuffer | (m_dwClearColor != 0 ? platform::ClearTarget : 0u), m_dwClearColor,
             1.0f, 0);
  g_Supervisor.SetRenderState(platform::RenderState::ZFunc, platform::CmpLessEqual);
  platform::Color fog = m_Fog.color;
  // Fog colour times tint per channel, shifted right by 7, so 0x80 leaves a channel unchanged; for
  // example 200 times 0xC0 (192) gives 300, which is clamped to 255. The fog's alpha byte is kept.
  if (mgr->m_nColorMulEnabled) {
    platform::Color c = fog & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t v = ((fog >> shift) & 0xFF) * ((mgr->m_dwColorMul >> shift) & 0xFF) >> 7;
      c |= (v > 255 ? 255u : v) << shift;
    }
    fog = c;
  }
  g_Supervisor.SetRenderState(platform::RenderState::FogColor, fog);
  g_Supervisor.SetRenderState(platform::RenderState::FogStart, platform::FloatToStateBits(m_Fog.start));
  g_Supervisor.SetRenderState(platform::RenderState::FogEnd, platform::FloatToStateBits(m_Fog.end));
  if (FogAllowed()) g_Supervisor.EnableFog();
  // Layers 0 and 1 go behind the play field here; layers 2 and 3 are drawn in DrawFront.
  if (!StageHidden(this) && m_pFile && IsCameraUsable()) {
    DrawLayer(0);
    DrawLayer(1);
  }
}

void CStageBg::DrawFront() {
  SprtCtrlInf* mgr = g_pSprtCtrlInf;
  if (!mgr || !g_Supervisor.m_pDevice) return;
  if (!StageHidden(this)) {
    const bool camera = m_pFile && IsCameraUsable();
    if (camera) {
      DrawLayer(2);
      DrawLayer(3);
    }
    if (FogAllowed()) g_Supervisor.DisableFog();
    if (camera) g_EffectManager.DrawSceneryEffects();
    if (m_nSpellBgState == SPELL_BG_FADING_IN) {
      mgr->FlushBatch();
      g_Supervisor.SetRenderState(platform::RenderState::ZFunc, platform::CmpAlways);
      if (FogAllowed()) g_Supervisor.DisableFog();
      // The fade goes from transparent to opaque black over the fade frames, e.g. counter 30 gives
      // alpha 127.
      int alpha = m_nSpellBgCounter * 255 / STAGE_SPELL_BG_FADE_FRAMES;
      alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
      DrawColoredRect(ColoredRect{32.0f, 16.0f, 416.0f, 464.0f}, static_cast<platform::Color>(alpha) << 24);
    }
  }
  mgr->FlushBatch();
  g_Supervisor.SetRenderState(platform::RenderState::ZFunc, platform::CmpAlways);
  if (FogAllowed()) g_Supervisor.DisableFog();
  // The spell background sprites draw while fading in and while shown, at most the 33 slots,
  // whatever the count says.
  if (m_nSpellBgState >= SPELL_BG_FADING_IN) {
    int n = m_nSpellBgCount > STAGE_SPELL_BG_SPRITES ? STAGE_SPELL_BG_SPRITES : m_nSpellBgCount;
    for (int i = 0; i < n; ++i) {
      mgr->DrawRotated(&m_aSpellBgSprites[i]);
      mgr->FlushBatch();
    }
  }
  // The screen camera and the fog range of 1000 to 2000 are left in place for whatever draws after
  // the stage.
  mgr->m_bCamera = 0;
  SetupScreenCamera();
  SetViewport();
  g_Supervisor.SetRenderState(platform::RenderState::FogStart, platform::FloatToStateBits(1000.0f));
  g_Supervisor.SetRenderState(platform::RenderState::FogEnd, platform::FloatToStateBits(2000.0f));
  // A nonzero hold keeps this frame's colour multiplier for the next frame; the hold is cleared
  // every frame, so it has to be set again each frame to last.
  if (!m_nTintHold) {
    mgr->m_nColorMulEnabled = 0;
    mgr->m_dwColorMul = SPRT_COLOR_MUL_NEUTRAL;
  }
  m_nTintHold = 0;
}

// ---- Layers ---------------------------------------------------------------------------

void CStageBg::DrawLayer(int layer) {
  SprtCtrlInf* mgr = g_pSprtCtrlInf;
  if (!mgr || !m_pFile || !IsCameraUsable()) return;
  // The camera is set up before the layer check, so an out-of-range layer still loads the stage
  // camera. The fog tracker starts unknown for each layer.
  SetupCamera();
  mgr->m_bCamera = 1;
  int tracker = kFogUnknown;
  // Objects of any other layer are never drawn.
  if (layer < 0 || layer >= STAGE_LAYER_COUNT) return;
  const StdPlacement* placements = m_pFile->placements.data();
  for (const LayerPlacement& lp : m_aLayerPlacements[layer]) {
    const StdPlacement& pl = placements[lp.placement];
    // obj.pos + pl.pos - stage position + obj.size / 2, the file's terms
    // taken from the list.
    const platform::Vector3 centre = lp.base - m_vStagePos + lp.half;
    const platform::Vector3 rel = centre - m_Camera.eye;
    // Placements farther than 1300 units (the square root of 1690000) from the eye are skipped.
    if (LengthSq(rel) > STAGE_CULL_DISTANCE_SQ) continue;
    const float depth = Dot(rel, m_Camera.facingNormalized);
    // The depth is measured along the normalised facing: nearer than 60 or past the half-diagonal
    // plus 880 is skipped. For example, a size of (100, 0, 0) allows depth up to 930.
    if (depth > lp.depthLimit || depth < 60.0f) continue;
    StdObject& obj = m_pFile->objects[pl.object];
    // The flag is only set here for objects that pass culling; nothing in this file clears it.
    obj.flags |= STD_OBJECT_DRAWN;
    for (int k = 0; k < obj.spriteCount; ++k) {
      const StdSprite& sp = m_pFile->sprites[obj.firstSprite + k];
      if (sp.type != STD_SPRITE_DRAWN) continue;
      SprtInf* s = &m_pSprites[sp.instance];
      if (!s->m_pSprite) continue;
      s->m_vPos = s->m_vAltPos + sp.pos + pl.pos - m_vStagePos;
      const float declaredW = s->m_pSprite->m_fWidth, declaredH = s->m_pSprite->m_fHeight;
      // The scale is rewritten only when it changes, marking ScaleDirty; for example a record
      // width of 64 on a 32-wide sprite gives a scale of 2. A zero width on either side leaves the
      // scale as it is.
      if (sp.width != 0.0f && declaredW != 0.0f && s->m_fScaleX != sp.width / declaredW) {
        s->m_fScaleX = sp.width / declaredW;
        s->m_dwFlags |= SprtFlags::ScaleDirty;
      }
      if (sp.height != 0.0f && declaredH != 0.0f && s->m_fScaleY != sp.height / declaredH) {
        s->m_fScaleY = sp.height / declaredH;
        s->m_dwFlags |= SprtFlags::ScaleDirty;
      }
      // A user value of 2 sends the sprite down the screen-facing path, sized by the record's
      // width, or by the sprite's own width when the record gives none.
      if (s->m_nUserValue == 2) {
        DrawScreenFacing(s, sp.width != 0.0f ? sp.width : declaredW, &tracker);
      } else {
        SetFogState(&tracker, kFogOn);
        mgr->DrawWorldQuad(s);
      }
    }
  }
}

// A sprite drawn upright at its projected position, sized by its world
// width at that depth and fogged by its distance here (the batch's screen
// vertices take no device fog).
void CStageBg::DrawScreenFacing(SprtInf* s, float worldWidth, int* tracker) {
  // A zero width would divide by zero when the screen scale is computed, so such sprites are not
  // drawn.
  if (worldWidth == 0.0f) return;
  const platform::Viewport& vp = g_Supervisor.m_Viewport;
  const platform::Matrix& m = g_ScreenFacingProjection.Combined(g_Supervisor.m_matProjection, g_Supervisor.m_matView);
  platform::Vector3 p0, p1;
  CProjectionCache::Project(&p0, s->m_vPos, vp, m);
  // From the scale the script and the record give, not the screen scale of
  // the last draw, which would feed back frame after frame.
  const float scaleX = s->m_fScaleX, scaleY = s->m_fScaleY;
  const platform::Vector3 edge = s->m_vPos + m_Camera.side * (worldWidth * scaleX);
  CProjectionCache::Project(&p1, edge, vp, m);
  const platform::Vector3 span = p1 - p0;
  // The screen scale is the projected length of the scaled side offset over the world width. For
  // example, width 32 with scale 2 whose offset projects to 32 pixels gives a scale of 1.
  const float screenScale = Length(span) / worldWidth;
  const platform::Vector3 toEye = s->m_vPos - m_Camera.eye;
  const float d = Length(toEye);
  const platform::Color color = s->m_dwColor;
  // Fog factor f = (d - start) / (end - start); with start 100, end 300 and d 200, f is 0.5, so
  // each channel moves halfway to the fog colour and alpha halves. At f of 1 or more the sprite is
  // not drawn.
  if (m_Fog.start < d) {
    // Start at or past the end: everything beyond the start is fully fogged.
    const float f = m_Fog.end > m_Fog.start ? (m_Fog.start - d) / (m_Fog.start - m_Fog.end) : 1.0f;
    if (f >= 1.0f) return;
    platform::Color c = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int ch = static_cast<int>((color >> shift) & 0xFF);
      const int fogCh = static_cast<int>((m_Fog.color >> shift) & 0xFF);
      c |= static_cast<platform::Color>(ch - static_cast<int>(static_cast<float>(ch - fogCh) * f)) << shift;
    }
    const float alpha = static_cast<float>(color >> 24);
    c |= static_cast<platform::Color>(static_cast<int>(alpha * (1.0f - f))) << 24;
    s->m_dwColor = c;
  }
  // Screen position and scale are set only for this draw; colour, scale and position go back to
  // world values afterwards. Position is left projected.
  s->m_fScaleX = s->m_fScaleY = screenScale;
  s->m_vPos = p0;
  // Only depths within 0 to 1 are drawn, with device fog off, since the colour is already fogged
  // above.
  if (p0.z >= 0.0f && p0.z <= 1.0f) {
    SetFogState(tracker, kFogOff);
    g_pSprtCtrlInf->DrawNoSnap(s);
  }
  s->m_dwColor = color;
  s->m_fScaleX = scaleX;
  s->m_fScaleY = scaleY;
}
