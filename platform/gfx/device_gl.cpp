// OpenGL 2.1 fixed-function back end of the drawing device.
//
// The picture is drawn into an off-screen framebuffer stored top row first:
// GL window row r is back-buffer row r, so GL window coordinates equal the
// game's screen coordinates (plus half a pixel, see below), viewports and
// scissors take the game's top-left rectangles as they are, and a read-back
// gives rows top-down. Present flips it upright into the window.
//
// Pixel centres: the game puts pixel centres at integer coordinates, GL at
// half-integers, so every position is moved by +0.5 pixel: pre-transformed
// vertices through their orthographic matrix, projected ones by a
// correction applied after the game's projection (which also flips y for the
// top-row-first storage and remaps depth 0..1 to GL's -1..1).
#include "platform/gfx/device_gl.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

// Reports whether SDL video can be used: true at once when the video subsystem is already running,
// otherwise the result of starting it now.
bool GlStartVideo() {
  return (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Reads display 0's desktop mode and leaves *out untouched when SDL fails. A 16-bit desktop is
// reported as R5G6B5; any other depth, such as 24 or 32 bits, is reported as X8R8G8B8.
GfxResult GlDesktopDisplayMode(DisplayMode* out) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return GfxFail;
  out->width = static_cast<uint32_t>(mode.w);
  out->height = static_cast<uint32_t>(mode.h);
  out->refreshRate = static_cast<uint32_t>(mode.refresh_rate);
  out->format = SDL_BITSPERPIXEL(mode.format) == 16 ? TextureFormat::R5G6B5 : TextureFormat::X8R8G8B8;
  return GfxOk;
}

// Windowed devices, and full-screen ones that ask for no particular rate (0 Hz), are always
// allowed. Otherwise the desktop mode matches when its rate equals the request or is 0 (unknown to
// SDL). Failing that, each mode of display 0 is checked for the exact rate. Example: a request for
// 60 Hz with a 75 Hz desktop passes only if some listed mode reports 60.
bool GlCreationAllowed(const PresentParams& params) {
  if (params.windowed != 0 || params.fullScreenRefreshRateHz == 0) return true;
  SDL_DisplayMode mode;
  bool found = SDL_GetDesktopDisplayMode(0, &mode) == 0 &&
               (mode.refresh_rate == 0 || static_cast<uint32_t>(mode.refresh_rate) == params.fullScreenRefreshRateHz);
  // The loop stops at the first match because of !found in its condition.
  for (int i = 0, n = SDL_GetNumDisplayModes(0); !found && i < n; ++i) {
    if (SDL_GetDisplayMode(0, i, &mode) == 0 &&
        static_cast<uint32_t>(mode.refresh_rate) == params.fullScreenRefreshRateHz) {
      found = true;
    }
  }
  return found;
}

namespace {

// Size, in vertices, of every reusable conversion array and of the largest piece passed to one
// glDrawArrays. 65535 is 3 × 21845, so a full-size list piece holds whole triangles.
constexpr uint32_t kMaxBatchVertices = 65535;  // multiple of 3

// Ts reads stage 0 only; it is the one stage this back end maps onto GL.
inline uint32_t Rs(const Device* d, RenderState s) { return d->RenderStateValue(s); }
inline uint32_t Ts(const Device* d, TextureStageState s) { return d->StageStateValue(0, s); }

// Any code outside the seven listed, CmpAlways included, becomes GL_ALWAYS.
GLenum GlCompare(uint32_t c) {
  switch (c) {
    case CmpNever: return GL_NEVER;
    case CmpLess: return GL_LESS;
    case CmpEqual: return GL_EQUAL;
    case CmpLessEqual: return GL_LEQUAL;
    case CmpGreater: return GL_GREATER;
    case CmpNotEqual: return GL_NOTEQUAL;
    case CmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Unknown blend factors fall back to GL_ONE.
GLenum GlBlend(uint32_t b) {
  switch (b) {
    case BlendZero: return GL_ZERO;
    case BlendOne: return GL_ONE;
    case BlendSrcColor: return GL_SRC_COLOR;
    case BlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendSrcAlpha: return GL_SRC_ALPHA;
    case BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendDestAlpha: return GL_DST_ALPHA;
    case BlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendDestColor: return GL_DST_COLOR;
    case BlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

// TaTFactor maps to GL_CONSTANT, which reads the texture-environment colour that ApplyTexEnv loads
// from TextureFactor.
GLint GlArg(uint32_t a) {
  switch (a) {
    case TaTexture: return GL_TEXTURE;
    case TaTFactor: return GL_CONSTANT;
    default: return GL_PRIMARY_COLOR;  // diffuse, and "current" at stage 0
  }
}

}  // namespace

// Holds all GL state of one device. GlCreate builds it and GlDestroy frees the GL objects and the
// context. The SDL window is only borrowed and is never destroyed here.
struct DeviceImpl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  // All drawing goes to this framebuffer: colorTex is its colour attachment and depthRb its 16-bit
  // depth. GlPresent blits it into the window.
  GLuint fbo = 0;
  GLuint colorTex = 0;
  GLuint depthRb = 0;
  // A 1×1 white texture, bound when stage 0 has no usable texture, so a texture argument reads
  // white and modulating by it leaves the diffuse colour unchanged.
  GLuint whiteTex = 0;
  // The defaults hold only until GlCreate copies the back-buffer size from the parameters; the
  // off-screen buffers keep that size for the device's life.
  uint32_t width = 640;
  uint32_t height = 480;
  PresentParams params = {};
  // GlDirty* groups that ApplyStates must send again before the next draw. ApplyStates clears it,
  // and the GL-changing entry points below set bits again.
  uint32_t dirty = GlDirtyAll;
  // -1 means no draw yet, 0 means projected vertices and 1 means pre-transformed ones. A change of
  // kind forces the transform and fog groups, because both depend on it.
  int lastPretransformed = -1;  // the matrices set are for this kind of vertex
  // Set by the fog block of ApplyStates; Draw reads it to decide whether to compute and feed
  // per-vertex fog distances.
  bool fogActive = false;
  // Set when the first-vertex convention was applied, so flat-shaded triangles take their colour
  // from their first vertex rather than GL's default last.
  bool provokingFirst = false;
  // Whether the driver lets the swap interval be set, and the presentation
  // intervals it gives (PresentInterval bits).
  bool swapControl = false;
  uint32_t presentIntervals = 0;

  // Loaded by GlCreate under the core name, or the EXT name as a fallback. The framebuffer
  // functions are required; the fog-coordinate and provoking-vertex ones are optional.
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
  PFNGLFOGCOORDPOINTERPROC fogCoordPointer = nullptr;
  PFNGLPROVOKINGVERTEXPROC provokingVertex = nullptr;
  // The blend program of the mixed draws: 0 when the driver cannot make it.
  PFNGLUSEPROGRAMPROC useProgram = nullptr;
  PFNGLUNIFORM1IPROC uniform1i = nullptr;
  PFNGLUNIFORM1FPROC uniform1f = nullptr;
  PFNGLUNIFORM4FPROC uniform4f = nullptr;
  PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray = nullptr;
  PFNGLDISABLEVERTEXATTRIBARRAYPROC disableVertexAttribArray = nullptr;
  PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
  GLuint blendProgram = 0;
  // Uniform locations in blendProgram, filled by MakeBlendProgram; they stay -1 when no program
  // exists.
  GLint uColorMode = -1, uColorArgs = -1, uAlphaMode = -1, uAlphaArgs = -1, uFactor = -1;
  GLint uAlphaFunc = -1, uAlphaRef = -1;

  // Vertices converted for GL, reused by every draw.
  std::vector<float> positions;  // 4 per vertex
  // Four bytes per vertex in R, G, B, A order, swizzled by Draw from the game's colour word.
  std::vector<uint8_t> colors;   // RGBA
  std::vector<float> texcoords;  // 2 per vertex
  // One eye-space distance per vertex, filled only while fog is active.
  std::vector<float> fogCoords;
  std::vector<uint8_t> additive;  // mixed draws: 1 per vertex of an additive triangle
  // Staging buffer for texture uploads, resized to w × h × 4 bytes for each upload rectangle.
  std::vector<uint8_t> upload;   // RGBA texels for uploads
  // The picture last copied into the back buffer, kept on the GPU with its
  // content stamp, and the framebuffer it is read through.
  GLuint copyTex = 0;
  // The read framebuffer that copyTex is attached to, used as the blit source.
  GLuint copyFbo = 0;
  // Size of copyTex; a surface of a different size reallocates the texture.
  uint32_t copyWidth = 0;
  uint32_t copyHeight = 0;
  // Stamp of the pixels now in copyTex. An equal stamp skips the upload, so a caller must pass a
  // new value whenever the surface changes.
  uint64_t copyContent = 0;

  // Switches contexts only when another one is current. The entry points that issue GL calls call
  // this first.
  void MakeCurrent() {
    if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
  }
};

namespace {

// Looks up name, then alt when given and name is missing. The result, null on failure, is stored
// in *fn either way.
template <typename T>
bool Load(T* fn, const char* name, const char* alt = nullptr) {
  *fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
  if (!*fn && alt) *fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(alt));
  return *fn != nullptr;
}

// Maps stage 0's colour and alpha operations onto GL_COMBINE. Both channels follow one scheme:
// REPLACE for select, MODULATE, or ADD. The operands are always the plain colour or alpha, so no
// argument is complemented. Scales are fixed at 1.
void ApplyTexEnv(DeviceImpl* impl, const Device* d) {
  (void)impl;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  uint32_t colorOp = Ts(d, TextureStageState::ColorOp);
  uint32_t alphaOp = Ts(d, TextureStageState::AlphaOp);
  // A disabled colour operation disables the whole stage, so the alpha channel also passes the
  // diffuse alpha.
  if (colorOp == TopDisable) alphaOp = TopDisable;
  struct Channel {
    uint32_t op, arg1, arg2;
    GLenum combine, src0, src1, operand0, operand1, operand;
  };
  const Channel channels[2] = {
      {colorOp, Ts(d, TextureStageState::ColorArg1), Ts(d, TextureStageState::ColorArg2), GL_COMBINE_RGB,
       GL_SRC0_RGB, GL_SRC1_RGB, GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_SRC_COLOR},
      {alphaOp, Ts(d, TextureStageState::AlphaArg1), Ts(d, TextureStageState::AlphaArg2),
       GL_COMBINE_ALPHA, GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA,
       GL_SRC_ALPHA},
  };
  for (const Channel& c : channels) {
    // REPLACE of the primary colour lets the diffuse colour through; this covers TopDisable and
    // any operation not in the switch.
    GLint mode = GL_REPLACE;
    GLint s0 = GL_PRIMARY_COLOR, s1 = GL_PRIMARY_COLOR;
    switch (c.op) {
      // The select operations use REPLACE with source 0 only; s1 stays at its unused default.
      case TopSelectArg1: s0 = GlArg(c.arg1); break;
      case TopSelectArg2: s0 = GlArg(c.arg2); break;
      case TopModulate: mode = GL_MODULATE; s0 = GlArg(c.arg1); s1 = GlArg(c.arg2); break;
      case TopAdd: mode = GL_ADD; s0 = GlArg(c.arg1); s1 = GlArg(c.arg2); break;
      default: break;  // disabled: the diffuse colour passes
    }
    glTexEnvi(GL_TEXTURE_ENV, c.combine, mode);
    glTexEnvi(GL_TEXTURE_ENV, c.src0, s0);
    glTexEnvi(GL_TEXTURE_ENV, c.src1, s1);
    glTexEnvi(GL_TEXTURE_ENV, c.operand0, static_cast<GLint>(c.operand));
    glTexEnvi(GL_TEXTURE_ENV, c.operand1, static_cast<GLint>(c.operand));
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, 1);
  glTexEnvi(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1);
  // TextureFactor becomes GL_TEXTURE_ENV_COLOR, the colour GL_CONSTANT reads. Each byte is scaled
  // to 0..1, so 128 gives about 0.502.
  Color f = Rs(d, RenderState::TextureFactor);
  GLfloat factor[4] = {ColorR(f) / 255.0f, ColorG(f) / 255.0f, ColorB(f) / 255.0f, ColorA(f) / 255.0f};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
}

// Binds stage 0's GL texture. A missing texture, or one never uploaded (name 0), binds whiteTex
// and sets no parameters.
void ApplyTexture(DeviceImpl* impl, const Device* d) {
  Texture* t = d->GetTexture(0);
  if (!t || t->m_Gl.name == 0) {
    glBindTexture(GL_TEXTURE_2D, impl->whiteTex);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, t->m_Gl.name);
  // Filters and address modes are stage state to the game but texture state
  // to GL: set them on each texture as it is bound, when they differ.
  auto filter = [](uint32_t f) { return f == TexFilterLinear ? GL_LINEAR : GL_NEAREST; };
  // Unknown address modes wrap.
  auto address = [](uint32_t a) {
    return a == TexAddressClamp ? GL_CLAMP_TO_EDGE : a == TexAddressMirror ? GL_MIRRORED_REPEAT : GL_REPEAT;
  };
  // Same order as names and as the texture's params cache. GlUploadTexture zeroes that cache on
  // allocation, and none of these GL enums is 0, so the first bind sets all four.
  const uint32_t want[4] = {
      static_cast<uint32_t>(filter(Ts(d, TextureStageState::MagFilter))),
      static_cast<uint32_t>(filter(Ts(d, TextureStageState::MinFilter))),
      static_cast<uint32_t>(address(Ts(d, TextureStageState::AddressU))),
      static_cast<uint32_t>(address(Ts(d, TextureStageState::AddressV))),
  };
  const GLenum names[4] = {GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S,
                           GL_TEXTURE_WRAP_T};
  for (int i = 0; i < 4; ++i) {
    if (t->m_Gl.params[i] != want[i]) {
      glTexParameteri(GL_TEXTURE_2D, names[i], static_cast<GLint>(want[i]));
      t->m_Gl.params[i] = want[i];
    }
  }
}

// Loads GL's projection, modelview and texture matrices for the kind of vertex about to be drawn.
// It uses the viewport, the game's World, View, Projection and Texture0 transforms, and stage 0's
// transform flags.
void ApplyTransforms(DeviceImpl* impl, const Device* d, bool pretransformed) {
  const Viewport& vp = d->CurrentViewport();
  if (pretransformed) {
    // Screen pixels straight through: x, y + 0.5 to window, z to depth.
    glViewport(0, 0, static_cast<GLsizei>(impl->width), static_cast<GLsizei>(impl->height));
    glDepthRange(0.0, 1.0);
    Matrix o;
    MatrixIdentity(&o);
    // Worked for w = 640: x' = 2x/640 + 1/640 - 1, so x = 0 lands half a pixel (1/640 of the 2/640
    // a pixel spans) inside the left edge. y runs the same way, with row 0 at the top of the
    // stored picture. z' = 2z - 1 maps 0..1 to -1..1. Draw supplies w = 1/rhw and multiplies x, y,
    // z by it, so the divide restores screen values and interpolation stays perspective-correct.
    float w = static_cast<float>(impl->width), h = static_cast<float>(impl->height);
    o._11 = 2.0f / w;
    o._22 = 2.0f / h;
    o._33 = 2.0f;
    o._41 = 1.0f / w - 1.0f;
    o._42 = 1.0f / h - 1.0f;
    o._43 = -1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(o.Data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();  // texture transforms apply to projected vertices only
  } else {
    glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
               static_cast<GLsizei>(vp.height));
    // The viewport's depth range maps the corrected -1..1 back to minZ..maxZ.
    glDepthRange(vp.minZ, vp.maxZ);
    // After the game's projection: y flipped for the top-row-first storage,
    // +0.5 pixel in x and y, depth 0..1 to -1..1.
    Matrix c;
    MatrixIdentity(&c);
    c._22 = -1.0f;
    c._33 = 2.0f;
    // The translation row is scaled by clip w, so after the divide the shift is a constant 1/width
    // in NDC. That is half a pixel: for a 640-wide viewport a pixel spans 2/640. The y shift adds
    // half a row downward in the flipped, top-row-first window. Likewise z becomes 2z - w, which
    // is 2z - 1 after the divide.
    c._41 = 1.0f / static_cast<float>(vp.width);
    c._42 = 1.0f / static_cast<float>(vp.height);
    c._43 = -1.0f;
    Matrix p;
    MatrixMultiply(&p, &d->TransformValue(TransformState::Projection), &c);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p.Data());
    Matrix mv;
    // GL's fixed function has one modelview matrix, so World and View are combined here; lighting
    // is off, so the split is not needed.
    MatrixMultiply(&mv, &d->TransformValue(TransformState::World),
                   &d->TransformValue(TransformState::View));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(mv.Data());
    glMatrixMode(GL_TEXTURE);
    // Only two-coordinate texture transforms are honoured; any other flag value gets identity.
    // Example: a translation of 0.25 in _31 moves to _41 and gives s' = s + 0.25.
    if (Ts(d, TextureStageState::TextureTransformFlags) == TexTransformCount2) {
      // The game's 2D texture matrix keeps its translation in _31, _32 (it
      // multiplies (u, v, 1)); GL multiplies (s, t, 0, 1) and reads it from
      // the fourth row.
      Matrix t = d->TransformValue(TransformState::Texture0);
      t._41 = t._31;
      t._42 = t._32;
      t._31 = t._32 = 0.0f;
      // Clearing the fourth column keeps q at 1, so GL's divide by q leaves s and t as computed.
      t._14 = t._24 = t._34 = 0.0f;
      t._44 = 1.0f;
      glLoadMatrixf(t.Data());
    } else {
      glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
  }
}

// Sends only the groups whose dirty bits are set, then clears the bits. The caller must have made
// the context current, as Draw does.
void ApplyStates(DeviceImpl* impl, const Device* d, bool pretransformed) {
  uint32_t dirty = impl->dirty;
  if (impl->lastPretransformed != (pretransformed ? 1 : 0)) {
    dirty |= GlDirtyTransform | GlDirtyFog;
    impl->lastPretransformed = pretransformed ? 1 : 0;
  }
  if (dirty & GlDirtyBlend) {
    if (Rs(d, RenderState::AlphaBlendEnable)) glEnable(GL_BLEND); else glDisable(GL_BLEND);
    glBlendFunc(GlBlend(Rs(d, RenderState::SrcBlend)), GlBlend(Rs(d, RenderState::DestBlend)));
  }
  if (dirty & GlDirtyAlphaTest) {
    if (Rs(d, RenderState::AlphaTestEnable)) glEnable(GL_ALPHA_TEST); else glDisable(GL_ALPHA_TEST);
    // The reference is an 8-bit value compared with the 8-bit alpha; half a
    // step of margin keeps the float comparison on the right side.
    float ref = static_cast<float>(Rs(d, RenderState::AlphaRef) & 0xff);
    uint32_t func = Rs(d, RenderState::AlphaFunc);
    if (func == CmpGreaterEqual || func == CmpLess) ref -= 0.5f;
    if (func == CmpGreater || func == CmpLessEqual) ref += 0.5f;
    glAlphaFunc(GlCompare(func), ref / 255.0f);
  }
  if (dirty & GlDirtyDepth) {
    if (Rs(d, RenderState::ZEnable)) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
    glDepthMask(Rs(d, RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
    glDepthFunc(GlCompare(Rs(d, RenderState::ZFunc)));
  }
  if (dirty & GlDirtyRaster) {
    // Window coordinates run with the game's screen (y down), so a triangle
    // clockwise on screen is counter-clockwise to GL.
    uint32_t cull = Rs(d, RenderState::CullMode);
    if (cull == CullNone) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      // The game's counter-clockwise is GL's clockwise, which is the back face while GL_CCW marks
      // the front, so CullCcw culls GL_BACK.
      glCullFace(cull == CullCcw ? GL_BACK : GL_FRONT);
    }
    glShadeModel(Rs(d, RenderState::ShadeMode) == ShadeFlat ? GL_FLAT : GL_SMOOTH);
    uint32_t mask = Rs(d, RenderState::ColorWriteEnable);
    // Bits 1, 2, 4 and 8 enable red, green, blue and alpha writes.
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  }
  if (dirty & GlDirtyFog) {
    uint32_t vertexMode = Rs(d, RenderState::FogVertexMode);
    uint32_t tableMode = Rs(d, RenderState::FogTableMode);
    // A table fog mode wins over a vertex fog mode. Fog is used only for projected vertices, and
    // only when glFogCoordPointer exists, because Draw supplies the distances per vertex.
    uint32_t mode = tableMode != FogNone ? tableMode : vertexMode;
    impl->fogActive = Rs(d, RenderState::FogEnable) && !pretransformed && mode != FogNone &&
                      impl->fogCoordPointer != nullptr;
    if (impl->fogActive) {
      glEnable(GL_FOG);
      glFogi(GL_FOG_MODE, mode == FogLinear ? GL_LINEAR : mode == FogExp ? GL_EXP : GL_EXP2);
      // Linear fog with its end at its start divides by zero: everything
      // beyond the start is fully fogged, as a step of one float's width.
      const float fogStart = StateBitsToFloat(Rs(d, RenderState::FogStart));
      float fogEnd = StateBitsToFloat(Rs(d, RenderState::FogEnd));
      if (fogEnd == fogStart) fogEnd = std::nextafter(fogStart, HUGE_VALF);
      glFogf(GL_FOG_START, fogStart);
      glFogf(GL_FOG_END, fogEnd);
      glFogf(GL_FOG_DENSITY, StateBitsToFloat(Rs(d, RenderState::FogDensity)));
      Color c = Rs(d, RenderState::FogColor);
      GLfloat color[4] = {ColorR(c) / 255.0f, ColorG(c) / 255.0f, ColorB(c) / 255.0f, 1.0f};
      glFogfv(GL_FOG_COLOR, color);
      // Fog reads the distances Draw puts in fogCoords instead of the fragment depth.
      glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    } else {
      glDisable(GL_FOG);
    }
  }
  if (dirty & GlDirtyTexEnv) ApplyTexEnv(impl, d);
  if (dirty & GlDirtyTexture) ApplyTexture(impl, d);
  if (dirty & (GlDirtyTransform | GlDirtyViewport)) ApplyTransforms(impl, d, pretransformed);
  // The scissor test stays enabled, so this rectangle also clips pre-transformed draws, whose GL
  // viewport covers the whole buffer. The game's top-left rectangle is used as it stands because
  // of the top-row-first storage.
  if (dirty & GlDirtyViewport) {
    const Viewport& vp = d->CurrentViewport();
    glScissor(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
              static_cast<GLsizei>(vp.height));
  }
  impl->dirty = 0;
}

}  // namespace

namespace {

// ---- The blend program of the mixed draws ---------------------------------
//
// Both sprite blends as one: the colour the texture stage gives (the same
// combiner arithmetic as the fixed-function path, including the alpha test)
// is rounded to the colour buffer's eight bits as the fixed-function blend
// sees it, multiplied by its alpha, and written with alpha 0 for additive
// triangles and its own alpha otherwise; the blend is (One, InvSrcAlpha).
const char kBlendVertexShader[] =
    "#version 120\n"
    "attribute float aAdditive;\n"
    "varying float vAdditive;\n"
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_FrontColor = gl_Color;\n"
    "  gl_BackColor = gl_Color;\n"
    "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "  vAdditive = aAdditive;\n"
    "}\n";
// Arg reads code 1 as the texture, 2 as the factor and anything else as the diffuse colour. args
// packs the first argument times 4 plus the second. Modes 1, 2 and 3 select, modulate and
// clamped-add; any other mode passes the diffuse colour. Passes compares against the codes
// ApplyBlendProgram sends, and any other code passes. Worked blend with a = 0.5: an additive
// triangle writes (0.5·rgb, 0), so the result is dest + 0.5·rgb. A normal triangle writes
// (0.5·rgb, 0.5), giving 0.5·rgb + 0.5·dest.
const char kBlendFragmentShader[] =
    "#version 120\n"
    "uniform sampler2D uTexture;\n"
    "uniform vec4 uFactor;\n"
    "uniform int uColorMode, uColorArgs, uAlphaMode, uAlphaArgs;\n"
    "uniform int uAlphaFunc;\n"
    "uniform float uAlphaRef;\n"
    "varying float vAdditive;\n"
    "vec4 Arg(int which, vec4 t) { return which == 1 ? t : which == 2 ? uFactor : gl_Color; }\n"
    "vec4 Combine(int mode, int args, vec4 t) {\n"
    "  int a = args / 4;\n"
    "  vec4 x = Arg(a, t);\n"
    "  if (mode == 1) return x;\n"
    "  vec4 y = Arg(args - 4 * a, t);\n"
    "  if (mode == 2) return x * y;\n"
    "  if (mode == 3) return min(x + y, vec4(1.0));\n"
    "  return gl_Color;\n"
    "}\n"
    "bool Passes(float a) {\n"
    "  if (uAlphaFunc == 1) return false;\n"
    "  if (uAlphaFunc == 2) return a < uAlphaRef;\n"
    "  if (uAlphaFunc == 3) return a == uAlphaRef;\n"
    "  if (uAlphaFunc == 4) return a <= uAlphaRef;\n"
    "  if (uAlphaFunc == 5) return a > uAlphaRef;\n"
    "  if (uAlphaFunc == 6) return a != uAlphaRef;\n"
    "  if (uAlphaFunc == 7) return a >= uAlphaRef;\n"
    "  return true;\n"
    "}\n"
    "void main() {\n"
    "  vec4 t = texture2D(uTexture, gl_TexCoord[0].st);\n"
    "  vec3 rgb = Combine(uColorMode, uColorArgs, t).rgb;\n"
    "  float a = Combine(uAlphaMode, uAlphaArgs, t).a;\n"
    "  if (!Passes(a)) discard;\n"
    "  rgb = floor(clamp(rgb, 0.0, 1.0) * 255.0 + 0.5) / 255.0;\n"
    "  a = floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5) / 255.0;\n"
    "  gl_FragColor = vec4(rgb * a, vAdditive > 0.5 ? 0.0 : a);\n"
    "}\n";
// Generic attribute slot for the per-vertex additive flag. It is bound before linking, so no
// location query is needed. Draw feeds it unnormalised bytes, so 1 arrives as 1.0 and passes the
// shader's > 0.5 test.
constexpr GLuint kAdditiveAttribute = 6;

// Loads every GLSL entry point, compiles both shaders and links them. Any missing function,
// compile failure or link failure returns with blendProgram still 0; some of impl's program
// pointers may already be set by then. On success the uniform locations are stored and the sampler
// is tied to unit 0 once. The program is then unbound, so fixed-function drawing stays the
// default.
void MakeBlendProgram(DeviceImpl* impl) {
  PFNGLCREATESHADERPROC createShader;
  PFNGLSHADERSOURCEPROC shaderSource;
  PFNGLCOMPILESHADERPROC compileShader;
  PFNGLGETSHADERIVPROC getShaderiv;
  PFNGLDELETESHADERPROC deleteShader;
  PFNGLCREATEPROGRAMPROC createProgram;
  PFNGLATTACHSHADERPROC attachShader;
  PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
  PFNGLLINKPROGRAMPROC linkProgram;
  PFNGLGETPROGRAMIVPROC getProgramiv;
  PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
  if (!Load(&createShader, "glCreateShader") || !Load(&shaderSource, "glShaderSource") ||
      !Load(&compileShader, "glCompileShader") || !Load(&getShaderiv, "glGetShaderiv") ||
      !Load(&deleteShader, "glDeleteShader") || !Load(&createProgram, "glCreateProgram") ||
      !Load(&attachShader, "glAttachShader") || !Load(&bindAttribLocation, "glBindAttribLocation") ||
      !Load(&linkProgram, "glLinkProgram") || !Load(&getProgramiv, "glGetProgramiv") ||
      !Load(&getUniformLocation, "glGetUniformLocation") || !Load(&impl->useProgram, "glUseProgram") ||
      !Load(&impl->uniform1i, "glUniform1i") || !Load(&impl->uniform1f, "glUniform1f") ||
      !Load(&impl->uniform4f, "glUniform4f") || !Load(&impl->vertexAttribPointer, "glVertexAttribPointer") ||
      !Load(&impl->enableVertexAttribArray, "glEnableVertexAttribArray") ||
      !Load(&impl->disableVertexAttribArray, "glDisableVertexAttribArray") ||
      !Load(&impl->deleteProgram, "glDeleteProgram")) {
    return;
  }
  // Returns 0 when the shader cannot be created or fails to compile, deleting the failed shader.
  auto compile = [&](GLenum kind, const char* source) -> GLuint {
    GLuint shader = createShader(kind);
    if (shader == 0) return 0;
    shaderSource(shader, 1, &source, nullptr);
    compileShader(shader);
    GLint ok = GL_FALSE;
    getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      deleteShader(shader);
      return 0;
    }
    return shader;
  };
  const GLuint vs = compile(GL_VERTEX_SHADER, kBlendVertexShader);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kBlendFragmentShader);
  // A program is created only when both shaders compiled.
  GLuint program = vs != 0 && fs != 0 ? createProgram() : 0;
  if (program != 0) {
    attachShader(program, vs);
    attachShader(program, fs);
    bindAttribLocation(program, kAdditiveAttribute, "aAdditive");
    linkProgram(program);
    GLint ok = GL_FALSE;
    getProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      impl->deleteProgram(program);
      program = 0;
    }
  }
  // The shaders are deleted whether or not linking worked. An attached shader is only flagged for
  // deletion, so a linked program keeps working.
  if (vs != 0) deleteShader(vs);
  if (fs != 0) deleteShader(fs);
  if (program == 0) return;
  impl->blendProgram = program;
  impl->uColorMode = getUniformLocation(program, "uColorMode");
  impl->uColorArgs = getUniformLocation(program, "uColorArgs");
  impl->uAlphaMode = getUniformLocation(program, "uAlphaMode");
  impl->uAlphaArgs = getUniformLocation(program, "uAlphaArgs");
  impl->uFactor = getUniformLocation(program, "uFactor");
  impl->uAlphaFunc = getUniformLocation(program, "uAlphaFunc");
  impl->uAlphaRef = getUniformLocation(program, "uAlphaRef");
  impl->useProgram(program);
  impl->uniform1i(getUniformLocation(program, "uTexture"), 0);
  impl->useProgram(0);
}

// The texture stage's state as the program's uniforms.
void ApplyBlendProgram(DeviceImpl* impl, const Device* d) {
  // The same argument codes the shader's Arg reads: 1 texture, 2 factor, 0 diffuse.
  auto arg = [](uint32_t a) { return a == TaTexture ? 1 : a == TaTFactor ? 2 : 0; };
  uint32_t colorOp = Ts(d, TextureStageState::ColorOp);
  uint32_t alphaOp = Ts(d, TextureStageState::AlphaOp);
  if (colorOp == TopDisable) alphaOp = TopDisable;
  // Packs the two arguments as arg1 × 4 + arg2. Example: modulate texture by diffuse gives mode 2
  // and args 4; the shader splits 4 into 4/4 = 1 (texture) and 4 - 4 = 0 (diffuse). The select
  // operations put their argument in the first slot, because mode 1 reads only that one.
  auto setChannel = [&](GLint modeAt, GLint argsAt, uint32_t op, uint32_t arg1, uint32_t arg2) {
    int mode = 0, args = 0;
    switch (op) {
      case TopSelectArg1: mode = 1; args = arg(arg1) * 4; break;
      case TopSelectArg2: mode = 1; args = arg(arg2) * 4; break;
      case TopModulate: mode = 2; args = arg(arg1) * 4 + arg(arg2); break;
      case TopAdd: mode = 3; args = arg(arg1) * 4 + arg(arg2); break;
      default: break;
    }
    impl->uniform1i(modeAt, mode);
    impl->uniform1i(argsAt, args);
  };
  setChannel(impl->uColorMode, impl->uColorArgs, colorOp, Ts(d, TextureStageState::ColorArg1),
             Ts(d, TextureStageState::ColorArg2));
  setChannel(impl->uAlphaMode, impl->uAlphaArgs, alphaOp, Ts(d, TextureStageState::AlphaArg1),
             Ts(d, TextureStageState::AlphaArg2));
  Color f = Rs(d, RenderState::TextureFactor);
  impl->uniform4f(impl->uFactor, ColorR(f) / 255.0f, ColorG(f) / 255.0f, ColorB(f) / 255.0f, ColorA(f) / 255.0f);
  // The alpha test of the fixed-function path, with its half-step margins.
  uint32_t func = CmpAlways;
  float ref = 0.0f;
  if (Rs(d, RenderState::AlphaTestEnable)) {
    func = Rs(d, RenderState::AlphaFunc);
    // Out-of-range function codes are sent as CmpAlways. With the test disabled, the shader also
    // gets CmpAlways with reference 0.
    if (func < CmpNever || func > CmpAlways) func = CmpAlways;
    ref = static_cast<float>(Rs(d, RenderState::AlphaRef) & 0xff);
    if (func == CmpGreaterEqual || func == CmpLess) ref -= 0.5f;
    if (func == CmpGreater || func == CmpLessEqual) ref += 0.5f;
    // The margins can push the reference below 0 or above 1, so it is clamped. Example: 255 with
    // Greater gives 255.5/255, clamped to 1, and no alpha passes a > 1.
    ref = std::min(1.0f, std::max(0.0f, ref / 255.0f));
  }
  impl->uniform1i(impl->uAlphaFunc, static_cast<GLint>(func));
  impl->uniform1f(impl->uAlphaRef, ref);
}

// Which presentation intervals the driver gives. A driver without swap
// control presents as soon as it is asked, without waiting for the vertical
// retrace: that is immediate presentation, and it cannot be made to wait.
void ProbeSwapControl(DeviceImpl* impl) {
  // Each call's success shows whether that interval is supported; the context is left at interval
  // 0 when that call worked.
  const bool waits = SDL_GL_SetSwapInterval(1) == 0;
  const bool immediate = SDL_GL_SetSwapInterval(0) == 0;
  impl->swapControl = waits || immediate;
  impl->presentIntervals = 0;
  if (waits) impl->presentIntervals |= PresentIntervalOne;
  // A driver with no swap control at all is reported as immediate only.
  if (immediate || !impl->swapControl) impl->presentIntervals |= PresentIntervalImmediate;
}

}  // namespace

// Uses the same test as GlStartVideo: video is either running already or starts now.
bool GlAvailable() {
  return (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The window must have been created with SDL_WINDOW_OPENGL. Steps: create a GL 2.1 context and
// make it current, probe swap control, and load the required framebuffer functions. Next come the
// optional fog and provoking-vertex functions and, only with the framebuffer functions present,
// the blend program. Last the off-screen framebuffer is built. An incomplete framebuffer or a
// missing function destroys everything and returns null. On success the caller owns the result and
// frees it with GlDestroy.
DeviceImpl* GlCreate(void* sdlWindow, const PresentParams& params, uint32_t* maxTextureSize) {
  SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
  if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return nullptr;
  // SDL reads these attributes when the context is created, so they must come first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return nullptr;
  DeviceImpl* impl = new DeviceImpl();
  impl->window = window;
  impl->context = context;
  // GlSetPresentParams later replaces params but not width and height, so the off-screen buffers
  // keep this size.
  impl->params = params;
  impl->width = params.backBufferWidth;
  impl->height = params.backBufferHeight;
  SDL_GL_MakeCurrent(window, context);
  // The swap interval belongs to the current context, so the probe runs after MakeCurrent.
  ProbeSwapControl(impl);
  bool ok = Load(&impl->genFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT") &&
            Load(&impl->deleteFramebuffers, "glDeleteFramebuffers", "glDeleteFramebuffersEXT") &&
            Load(&impl->bindFramebuffer, "glBindFramebuffer", "glBindFramebufferEXT") &&
            Load(&impl->framebufferTexture2D, "glFramebufferTexture2D", "glFramebufferTexture2DEXT") &&
            Load(&impl->framebufferRenderbuffer, "glFramebufferRenderbuffer",
                 "glFramebufferRenderbufferEXT") &&
            Load(&impl->checkFramebufferStatus, "glCheckFramebufferStatus",
                 "glCheckFramebufferStatusEXT") &&
            Load(&impl->genRenderbuffers, "glGenRenderbuffers", "glGenRenderbuffersEXT") &&
            Load(&impl->deleteRenderbuffers, "glDeleteRenderbuffers", "glDeleteRenderbuffersEXT") &&
            Load(&impl->bindRenderbuffer, "glBindRenderbuffer", "glBindRenderbufferEXT") &&
            Load(&impl->renderbufferStorage, "glRenderbufferStorage", "glRenderbufferStorageEXT") &&
            Load(&impl->blitFramebuffer, "glBlitFramebuffer", "glBlitFramebufferEXT");
  // Without this function fogActive never becomes true, so fog stays off.
  Load(&impl->fogCoordPointer, "glFogCoordPointer", "glFogCoordPointerEXT");
  if (Load(&impl->provokingVertex, "glProvokingVertex", "glProvokingVertexEXT")) {
    impl->provokingVertex(GL_FIRST_VERTEX_CONVENTION);
    impl->provokingFirst = true;
  }
  if (ok) MakeBlendProgram(impl);
  if (ok) {
    glGenTextures(1, &impl->colorTex);
    glBindTexture(GL_TEXTURE_2D, impl->colorTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The colour texture is allocated without data and becomes the back buffer; GL_BGRA matches
    // the format GlReadBack and GlWriteBack use.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(impl->width),
                 static_cast<GLsizei>(impl->height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    impl->genRenderbuffers(1, &impl->depthRb);
    impl->bindRenderbuffer(GL_RENDERBUFFER, impl->depthRb);
    impl->renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, static_cast<GLsizei>(impl->width),
                              static_cast<GLsizei>(impl->height));
    impl->genFramebuffers(1, &impl->fbo);
    impl->bindFramebuffer(GL_FRAMEBUFFER, impl->fbo);
    impl->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, impl->colorTex, 0);
    impl->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, impl->depthRb);
    // On failure GlDestroy frees whatever was made; it skips names that are still 0.
    ok = impl->checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!ok) {
    GlDestroy(impl);
    return nullptr;
  }
  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &impl->whiteTex);
  glBindTexture(GL_TEXTURE_2D, impl->whiteTex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  *maxTextureSize = maxSize > 0 ? static_cast<uint32_t>(maxSize) : 2048;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Dithering is off so 8-bit results are exact, and lighting is off because vertices carry their
  // own colours. Texturing is always on, because whiteTex stands in when there is no texture. The
  // scissor test is always on, because it enforces the viewport.
  glDisable(GL_DITHER);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_SCISSOR_TEST);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  // The client arrays are enabled once; Draw only points them at impl's buffers.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // Sized once for the largest piece, so Draw never reallocates.
  impl->positions.resize(kMaxBatchVertices * 4);
  impl->colors.resize(kMaxBatchVertices * 4);
  impl->texcoords.resize(kMaxBatchVertices * 2);
  impl->fogCoords.resize(kMaxBatchVertices);
  impl->additive.resize(kMaxBatchVertices);
  // The back buffer starts black.
  glScissor(0, 0, static_cast<GLsizei>(impl->width), static_cast<GLsizei>(impl->height));
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  impl->dirty = GlDirtyAll;
  return impl;
}

// Accepts null. GL objects are freed only when a context exists, and each name is checked, so a
// device left half-built by GlCreate is handled. The SDL window is left alone.
void GlDestroy(DeviceImpl* impl) {
  if (!impl) return;
  if (impl->context) {
    impl->MakeCurrent();
    if (impl->fbo) impl->deleteFramebuffers(1, &impl->fbo);
    if (impl->depthRb) impl->deleteRenderbuffers(1, &impl->depthRb);
    if (impl->colorTex) glDeleteTextures(1, &impl->colorTex);
    if (impl->whiteTex) glDeleteTextures(1, &impl->whiteTex);
    if (impl->copyFbo) impl->deleteFramebuffers(1, &impl->copyFbo);
    if (impl->copyTex) glDeleteTextures(1, &impl->copyTex);
    if (impl->blendProgram) impl->deleteProgram(impl->blendProgram);
    SDL_GL_MakeCurrent(impl->window, nullptr);
    SDL_GL_DeleteContext(impl->context);
  }
  delete impl;
}

// The game's state changes reach GL through these bits at the next draw.
void GlMarkDirty(DeviceImpl* impl, uint32_t bits) { impl->dirty |= bits; }

// Every state group is sent again at the next draw; the swap interval is set separately by
// GlApplySwapInterval.
void GlSetPresentParams(DeviceImpl* impl, const PresentParams& params) {
  impl->params = params;
  impl->dirty = GlDirtyAll;
}

// Returns false only for a full-screen request for immediate presentation that the driver cannot
// give. Windowed devices wait for retrace only with CopyVSync. Any other full-screen interval uses
// 1. Without swap control the calls are skipped and true is returned.
bool GlApplySwapInterval(DeviceImpl* impl, const PresentParams& params) {
  impl->MakeCurrent();
  if (params.windowed) {
    // Windowed frames are paced by the game's clock; the copy does not wait.
    SDL_GL_SetSwapInterval(params.swapEffect == SwapEffect::CopyVSync ? 1 : 0);
    return true;
  }
  if (params.presentationInterval == PresentIntervalImmediate) {
    if (!(impl->presentIntervals & PresentIntervalImmediate)) return false;
    if (impl->swapControl) SDL_GL_SetSwapInterval(0);
    return true;
  }
  if (impl->swapControl) SDL_GL_SetSwapInterval(1);
  return true;
}

// The PresentInterval bits found by ProbeSwapControl.
uint32_t GlPresentIntervals(const DeviceImpl* impl) { return impl->presentIntervals; }

// Clears the current viewport, or its intersection with each rect when rects is given. GL's write
// masks also limit glClear, so the colour and depth masks are opened first; the dirty bits set at
// the end make the next draw restore the game's masks.
void GlClear(DeviceImpl* impl, Device* device, uint32_t count, const Rect* rects, uint32_t flags,
             Color color, float z) {
  impl->MakeCurrent();
  GLbitfield mask = 0;
  if (flags & ClearTarget) {
    mask |= GL_COLOR_BUFFER_BIT;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(ColorR(color) / 255.0f, ColorG(color) / 255.0f, ColorB(color) / 255.0f,
                 ColorA(color) / 255.0f);
  }
  if (flags & ClearZBuffer) {
    mask |= GL_DEPTH_BUFFER_BIT;
    glDepthMask(GL_TRUE);
    // Depth clear values are clamped to 0..1.
    glClearDepth(std::min(1.0f, std::max(0.0f, z)));
  }
  // A zero mask means neither branch ran, so no GL state has changed yet.
  if (mask == 0) return;
  const Viewport& vp = device->CurrentViewport();
  Rect v{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
         static_cast<int32_t>(vp.y + vp.height)};
  // Without rects there is one pass over the whole viewport and count is ignored. Example: a
  // 640×480 viewport and the rect (600, 400, 700, 500) give a scissor at 600, 400 of size 40 × 80.
  // An empty intersection is skipped.
  uint32_t n = rects ? count : 1;
  for (uint32_t i = 0; i < n; ++i) {
    Rect r = v;
    if (rects) {
      r.left = std::max(r.left, rects[i].left);
      r.top = std::max(r.top, rects[i].top);
      r.right = std::min(r.right, rects[i].right);
      r.bottom = std::min(r.bottom, rects[i].bottom);
    }
    if (r.left >= r.right || r.top >= r.bottom) continue;
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(mask);
  }
  // The scissor and write masks now differ from the game's state, so those groups are sent again
  // at the next draw.
  impl->dirty |= GlDirtyViewport | GlDirtyDepth | GlDirtyRaster;
}

namespace {

// additive: null for a draw with the device's blend; else one byte per
// triangle of a pre-transformed list drawn with the blend program.
void Draw(DeviceImpl* impl, Device* device, PrimitiveType type, const uint8_t* vertices, uint32_t vertexCount,
          uint32_t fvf, uint32_t stride, const uint8_t* additive) {
  // FvfXyzRhw marks screen-space vertices, which select the orthographic setup and disable fog.
  impl->MakeCurrent();
  bool pretransformed = (fvf & FvfXyzRhw) != 0;
  ApplyStates(impl, device, pretransformed);
  // After ApplyStates, the mixed draw overrides the blend and alpha test and switches to the
  // program; the dirty bits set at the end restore the game's state at the next draw.
  if (additive) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_ALPHA_TEST);  // the program tests the alpha before it writes 0 for additive triangles
    impl->useProgram(impl->blendProgram);
    ApplyBlendProgram(impl, device);
    impl->enableVertexAttribArray(kAdditiveAttribute);
    impl->vertexAttribPointer(kAdditiveAttribute, 1, GL_UNSIGNED_BYTE, GL_FALSE, 0, impl->additive.data());
  }
  // Vertex layout: 12 bytes of xyz, or 16 with rhw, then an optional 4-byte diffuse colour, then 8
  // bytes of texture coordinates. Example: pre-transformed with diffuse puts the colour at 16 and
  // the coordinates at 20.
  const uint32_t colorOffset = pretransformed ? 16u : 12u;
  const uint32_t texOffset = colorOffset + ((fvf & FvfDiffuse) ? 4u : 0u);
  bool fog = impl->fogActive;
  Matrix worldView;
  bool rangeFog = false;
  // Fog distances are computed on the CPU from World × View: the Euclidean distance with range
  // fog, otherwise the absolute eye-space z.
  if (fog) {
    MatrixMultiply(&worldView, &device->TransformValue(TransformState::World),
                   &device->TransformValue(TransformState::View));
    rangeFog = device->RenderStateValue(RenderState::RangeFogEnable) != 0;
    glEnableClientState(GL_FOG_COORD_ARRAY);
    impl->fogCoordPointer(GL_FLOAT, 0, impl->fogCoords.data());
  }
  // Any type other than a list or a strip is drawn as a fan.
  GLenum mode = type == PrimitiveType::TriangleList    ? GL_TRIANGLES
                : type == PrimitiveType::TriangleStrip ? GL_TRIANGLE_STRIP
                                                       : GL_TRIANGLE_FAN;
  glVertexPointer(4, GL_FLOAT, 0, impl->positions.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, impl->colors.data());
  glTexCoordPointer(2, GL_FLOAT, 0, impl->texcoords.data());
  // Long lists are drawn in pieces of whole triangles; strips restart two
  // vertices back at an even vertex so the winding stays the same.
  uint32_t start = 0;
  while (start < vertexCount) {
    // Example list of 70000 vertices: the first piece has 65535, then 4465 rounds down to 4464,
    // and the last vertex is dropped. A strip of 70000 draws 65534 (the &~1 rounding down),
    // restarts at 65532, and draws the remaining 4468 as its last piece.
    uint32_t n = std::min(vertexCount - start, kMaxBatchVertices);
    if (type == PrimitiveType::TriangleList) n -= n % 3;
    if (type != PrimitiveType::TriangleList && n < vertexCount - start) n &= ~1u;
    // Fewer than three vertices make no triangle, so any remainder ends the loop.
    if (n < 3) break;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* v = vertices + static_cast<size_t>(start + i) * stride;
      float p[4];
      std::memcpy(p, v, pretransformed ? 16 : 12);
      float* out = &impl->positions[i * 4];
      if (pretransformed) {
        // An rhw of 0 is treated as 1 to avoid dividing by zero.
        float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
        out[0] = p[0] * w;
        out[1] = p[1] * w;
        out[2] = p[2] * w;
        out[3] = w;
      } else {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = 1.0f;
        if (fog) {
          Vector3 pos(p[0], p[1], p[2]);
          Vector4 e;
          Vec3Transform(&e, &pos, &worldView);
          // Example: the eye-space point (3, 0, 4) gives 5 with range fog and 4 without.
          impl->fogCoords[i] = rangeFog ? std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) : std::fabs(e.z);
        }
      }
      uint8_t* c = &impl->colors[i * 4];
      if (fvf & FvfDiffuse) {
        // The colour word's bytes are blue, green, red, alpha.
        c[0] = v[colorOffset + 2];
        c[1] = v[colorOffset + 1];
        c[2] = v[colorOffset + 0];
        c[3] = v[colorOffset + 3];
      } else {
        // Vertices without a diffuse colour are opaque white.
        c[0] = c[1] = c[2] = c[3] = 255;
      }
      float* t = &impl->texcoords[i * 2];
      if (fvf & FvfTex1) {
        std::memcpy(t, v + texOffset, 8);
      } else {
        // Vertices without texture coordinates sample at (0, 0).
        t[0] = t[1] = 0.0f;
      }
      // Each triangle's flag goes to its three vertices. The index uses the absolute vertex
      // number, and list pieces start at multiples of 3, so the triangles line up across pieces.
      if (additive) impl->additive[i] = additive[(start + i) / 3] != 0 ? 1 : 0;
    }
    // The arrays hold only this piece, so drawing starts at index 0.
    glDrawArrays(mode, 0, static_cast<GLsizei>(n));
    if (type == PrimitiveType::TriangleList || start + n >= vertexCount) {
      start += n;
    } else if (type == PrimitiveType::TriangleStrip) {
      start += n - 2;
    } else {
      break;  // fans longer than one piece are cut
    }
  }
  if (fog) glDisableClientState(GL_FOG_COORD_ARRAY);
  if (additive) {
    impl->disableVertexAttribArray(kAdditiveAttribute);
    impl->useProgram(0);
    // The program changed blending and the alpha test behind ApplyStates' back, so both groups are
    // sent again at the next draw.
    impl->dirty |= GlDirtyBlend | GlDirtyAlphaTest;
  }
}

}  // namespace

// Draws with the device's own blend state.
void GlDraw(DeviceImpl* impl, Device* device, PrimitiveType type, const uint8_t* vertices, uint32_t vertexCount,
            uint32_t fvf, uint32_t stride) {
  Draw(impl, device, type, vertices, vertexCount, fvf, stride, nullptr);
}

// Always a triangle list; additive holds one byte per triangle, vertexCount / 3 in all.
void GlDrawMixedBlend(DeviceImpl* impl, Device* device, const uint8_t* vertices, uint32_t vertexCount, uint32_t fvf,
                      uint32_t stride, const uint8_t* additive) {
  Draw(impl, device, PrimitiveType::TriangleList, vertices, vertexCount, fvf, stride, additive);
}

// Mixed draws need the program, so this reports whether GlDrawMixedBlend can work.
bool GlHasBlendProgram(const DeviceImpl* impl) { return impl->blendProgram != 0; }

// Fills bgra with width × height × 4 bytes in tightly packed rows, top row first. The drawing
// framebuffer stays bound afterwards.
void GlReadBack(DeviceImpl* impl, uint8_t* bgra) {
  impl->MakeCurrent();
  impl->bindFramebuffer(GL_FRAMEBUFFER, impl->fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, static_cast<GLsizei>(impl->width), static_cast<GLsizei>(impl->height), GL_BGRA,
               GL_UNSIGNED_BYTE, bgra);
}

// Writes the area into the back buffer at the same coordinates. bgra is read as the area's
// top-left pixel, and pitch must be in bytes, a multiple of 4: a pitch of 2560 means rows 640
// pixels apart. The row length goes back to 0 for later tight uploads, and binding colorTex
// disturbs the stage texture, hence GlDirtyTexture.
void GlWriteBack(DeviceImpl* impl, const Rect& area, const uint8_t* bgra, uint32_t pitch) {
  if (area.left >= area.right || area.top >= area.bottom) return;
  impl->MakeCurrent();
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
  glBindTexture(GL_TEXTURE_2D, impl->colorTex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, area.right - area.left, area.bottom - area.top,
                  GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  impl->dirty |= GlDirtyTexture;
}

// Copies the from rectangle of a width × height surface to (dx, dy) in the back buffer at the same
// size. Example: from (10, 20, 110, 70) with dx = dy = 0 fills (0, 0) to (100, 50). The surface is
// uploaded only when its content stamp changed or no copy texture exists yet.
void GlCopySurfaceToBack(DeviceImpl* impl, const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t pitch,
                         uint64_t content, const Rect& from, int32_t dx, int32_t dy) {
  if (from.left >= from.right || from.top >= from.bottom) return;
  impl->MakeCurrent();
  if (impl->copyContent != content || impl->copyTex == 0) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    if (impl->copyTex == 0 || impl->copyWidth != width || impl->copyHeight != height) {
      if (impl->copyTex == 0) glGenTextures(1, &impl->copyTex);
      if (impl->copyFbo == 0) impl->genFramebuffers(1, &impl->copyFbo);
      glBindTexture(GL_TEXTURE_2D, impl->copyTex);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                   GL_BGRA, GL_UNSIGNED_BYTE, bgra);
      // The texture is attached to the read framebuffer only when it is (re)allocated; a sub-image
      // update keeps that attachment.
      impl->bindFramebuffer(GL_READ_FRAMEBUFFER, impl->copyFbo);
      impl->framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, impl->copyTex, 0);
      impl->copyWidth = width;
      impl->copyHeight = height;
    } else {
      glBindTexture(GL_TEXTURE_2D, impl->copyTex);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                      GL_UNSIGNED_BYTE, bgra);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    impl->copyContent = content;
    // The copy texture was bound over the stage texture, so the stage binding is sent again at the
    // next draw.
    impl->dirty |= GlDirtyTexture;
  }
  // Both pictures keep their top row first: no flip. A copy ignores the
  // viewport, so the scissor is off for it.
  impl->bindFramebuffer(GL_READ_FRAMEBUFFER, impl->copyFbo);
  impl->bindFramebuffer(GL_DRAW_FRAMEBUFFER, impl->fbo);
  glDisable(GL_SCISSOR_TEST);
  impl->blitFramebuffer(from.left, from.top, from.right, from.bottom, dx, dy, dx + (from.right - from.left),
                        dy + (from.bottom - from.top), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glEnable(GL_SCISSOR_TEST);
  // Restores the drawing framebuffer for both reading and drawing.
  impl->bindFramebuffer(GL_FRAMEBUFFER, impl->fbo);
}

// Scales the back buffer into the window's drawable, keeping its aspect and centring it. Example:
// 640×480 into 1920×1080 gives dh = 1440, which is too tall, so dh = 1080, dw = 1440, dx = 240 and
// dy = 0. A zero-sized drawable skips presenting and reports success. The 64-bit products keep
// large sizes from overflowing.
bool GlPresent(DeviceImpl* impl) {
  impl->MakeCurrent();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(impl->window, &w, &h);
  if (w <= 0 || h <= 0) return true;
  // Fit the picture into the window keeping its aspect, centred.
  int dw = w, dh = static_cast<int>(static_cast<int64_t>(w) * impl->height / impl->width);
  if (dh > h) {
    dh = h;
    dw = static_cast<int>(static_cast<int64_t>(h) * impl->width / impl->height);
  }
  int dx = (w - dw) / 2, dy = (h - dh) / 2;
  glDisable(GL_SCISSOR_TEST);
  impl->bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  impl->bindFramebuffer(GL_READ_FRAMEBUFFER, impl->fbo);
  glViewport(0, 0, w, h);
  // The borders are cleared only when the picture does not fill the window; the colour mask is
  // opened because it also limits glClear.
  if (dw != w || dh != h) {
    glClearColor(0, 0, 0, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Row 0 of the back buffer is the top of the picture: flipped into the
  // window, whose row 0 is its bottom.
  impl->blitFramebuffer(0, 0, static_cast<GLint>(impl->width), static_cast<GLint>(impl->height), dx,
                        dy + dh, dx + dw, dy, GL_COLOR_BUFFER_BIT,
                        (dw == static_cast<int>(impl->width) && dh == static_cast<int>(impl->height))
                            ? GL_NEAREST
                            : GL_LINEAR);
  // After the swap, drawing returns to the off-screen framebuffer. The viewport and colour mask
  // were changed, so their groups are marked dirty. Only GL_OUT_OF_MEMORY counts as failure.
  SDL_GL_SwapWindow(impl->window);
  impl->bindFramebuffer(GL_FRAMEBUFFER, impl->fbo);
  glEnable(GL_SCISSOR_TEST);
  impl->dirty |= GlDirtyViewport | GlDirtyTransform | GlDirtyRaster;
  return glGetError() != GL_OUT_OF_MEMORY;
}

// Converts level 0 to RGBA8, texel by texel with ReadPixel, from any source format. The first
// upload covers the whole surface; later ones cover the dirty rectangle clamped to the surface. An
// empty rectangle uploads nothing.
void GlUploadTexture(DeviceImpl* impl, Texture* texture) {
  impl->MakeCurrent();
  Surface& s = *texture->Level0();
  Rect r = texture->m_Gl.dirtyRect;
  if (!texture->m_Gl.allocated) {
    r = Rect{0, 0, static_cast<int32_t>(s.Width()), static_cast<int32_t>(s.Height())};
  }
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, static_cast<int32_t>(s.Width()));
  r.bottom = std::min(r.bottom, static_cast<int32_t>(s.Height()));
  if (r.left >= r.right || r.top >= r.bottom) return;
  uint32_t w = static_cast<uint32_t>(r.right - r.left), h = static_cast<uint32_t>(r.bottom - r.top);
  impl->upload.resize(static_cast<size_t>(w) * h * 4);
  uint32_t bpp = FormatBytesPerPixel(s.Format());
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = s.Bits() + static_cast<size_t>(r.top + y) * s.Pitch() + r.left * bpp;
    uint8_t* dst = &impl->upload[static_cast<size_t>(y) * w * 4];
    for (uint32_t x = 0; x < w; ++x, src += bpp, dst += 4) {
      Color c = ReadPixel(src, s.Format());
      dst[0] = static_cast<uint8_t>(ColorR(c));
      dst[1] = static_cast<uint8_t>(ColorG(c));
      dst[2] = static_cast<uint8_t>(ColorB(c));
      dst[3] = static_cast<uint8_t>(ColorA(c));
    }
  }
  // A freshly generated name has no storage yet.
  if (!texture->m_Gl.name) {
    glGenTextures(1, &texture->m_Gl.name);
    texture->m_Gl.allocated = false;
  }
  glBindTexture(GL_TEXTURE_2D, texture->m_Gl.name);
  if (!texture->m_Gl.allocated) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, impl->upload.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Zeroing the params cache makes ApplyTexture send all four filter and address values at the
    // next bind.
    std::memset(texture->m_Gl.params, 0, sizeof texture->m_Gl.params);
    texture->m_Gl.allocated = true;
  } else {
    // Updates only the rectangle, at its own position.
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                    GL_UNSIGNED_BYTE, impl->upload.data());
  }
  // This texture is now bound over whatever stage 0 had, so the binding is sent again at the next
  // draw.
  impl->dirty |= GlDirtyTexture;
}

void GlDeleteTexture(DeviceImpl* impl, uint32_t name) {
  impl->MakeCurrent();
  GLuint n = name;
  glDeleteTextures(1, &n);
  // GL rebinds texture 0 when a bound texture is deleted, so stage 0's binding is sent again at
  // the next draw.
  impl->dirty |= GlDirtyTexture;
}

}  // namespace platform
