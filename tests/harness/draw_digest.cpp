/*
 * Folds values one by one into a running 64-bit FNV-1a digest and, when a listing string is set,
 * also appends each value under its name. A DrawWatch hooks itself into the device while it lives,
 * and OnDraw turns each draw call into a fixed sequence of folds: the call's record, each
 * primitive's blend, the render, texture-stage and transform state, the viewport, the bound
 * texture, then every vertex. The order of the folds is part of the digest, so moving any one of
 * them changes every value folded after it.
 */
#include "tests/harness/draw_digest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/gfx/device.h"

namespace harness {

namespace {

constexpr uint32_t kQuietNan = 0x7fc00000u;

uint32_t FloatBits(float v) {
  // Only a NaN compares unequal to itself, so every NaN payload folds as the same word.
  if (v != v) return kQuietNan;
  uint32_t bits;
  // Copying the bytes reads the float's bit pattern without breaking aliasing rules.
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

float ReadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t ReadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void Digest::Float(const char* name, float v) {
  FoldWord(FloatBits(v));
  // The value is folded before the listing check, so a listing never changes the digest.
  if (m_pListing == nullptr) return;
  char text[64];
  // Nine significant digits tell every float apart.
  if (v != v)
    std::snprintf(text, sizeof text, " %s=nan", name);
  else
    std::snprintf(text, sizeof text, " %s=%.9g", name, static_cast<double>(v));
  *m_pListing += text;
}

void Digest::Record(const char* name, int index) {
  // A negative index folds as its two's-complement word; for example, -1 folds as 0xffffffff.
  FoldWord(static_cast<uint32_t>(index));
  if (m_pListing == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof text, "\n  %s %d:", name, index);
  *m_pListing += text;
}

// Reached only through Int, which checks the listing first, so there is no null check here.
void Digest::ListInt(const char* name, int64_t v) {
  char text[64];
  std::snprintf(text, sizeof text, " %s=%" PRId64, name, v);
  *m_pListing += text;
}

void Digest::ListHex(const char* name, uint32_t v) {
  char text[64];
  std::snprintf(text, sizeof text, " %s=%08" PRIx32, name, v);
  *m_pListing += text;
}

DrawWatch* DrawWatch::s_pCurrent = nullptr;

DrawWatch::DrawWatch() {
  s_pCurrent = this;
  platform::g_pfnDrawWatched = &DrawWatch::OnDraw;
}

DrawWatch::~DrawWatch() {
  // A newer watch may have replaced this one; only the current watch clears the static pointer and
  // the device hook, so an older watch's destructor leaves a newer one hooked.
  if (s_pCurrent != this) return;
  s_pCurrent = nullptr;
  platform::g_pfnDrawWatched = nullptr;
}

void DrawWatch::OnDraw(const platform::Device& device, const platform::DrawWatched& d) {
  DrawWatch* w = s_pCurrent;
  if (w == nullptr) return;
  Digest& g = w->m_Digest;
  // The post-increment numbers draws from 0 within this watch.
  g.Record("draw", w->m_nCalls++);
  g.Int("type", static_cast<int64_t>(d.type));
  g.Int("primitives", d.primitiveCount);
  g.Hex("fvf", d.fvf);
  // A list of one blend digests as the same list drawn with that blend.
  for (uint32_t i = 0; i < d.primitiveCount; ++i) {
    // When the additive array is given, each primitive's flag picks the blend; otherwise every
    // primitive folds the device's DestBlend.
    uint32_t blend = 0;
    if (d.additive != nullptr)
      blend = d.additive[i] != 0 ? platform::BlendOne : platform::BlendInvSrcAlpha;
    else
      device.GetRenderState(platform::RenderState::DestBlend, &blend);
    g.Int("blend", blend);
  }
  for (uint32_t rs = 0; rs < static_cast<uint32_t>(platform::RenderState::Count); ++rs) {
    const auto state = static_cast<platform::RenderState>(rs);
    // DestBlend is skipped here because the loop above already folded it once per primitive.
    if (state == platform::RenderState::DestBlend) continue;
    uint32_t value = 0;
    device.GetRenderState(state, &value);
    // The fog states hold float bits in their 32-bit value, so they go through Float, which makes
    // all NaNs alike and lists them in decimal.
    if (state == platform::RenderState::FogStart || state == platform::RenderState::FogEnd ||
        state == platform::RenderState::FogDensity) {
      float f;
      std::memcpy(&f, &value, sizeof f);
      g.Float("rs", f);
    } else {
      g.Hex("rs", value);
    }
  }
  for (uint32_t ts = 0; ts < static_cast<uint32_t>(platform::TextureStageState::Count); ++ts) {
    uint32_t value = 0;
    // Only texture stage 0 is read.
    device.GetTextureStageState(0, static_cast<platform::TextureStageState>(ts), &value);
    g.Int("ts", value);
  }
  // Transforms move only the vertices given in world coordinates.
  if ((d.fvf & platform::FvfXyzRhw) == 0) {
    for (auto t : {platform::TransformState::World, platform::TransformState::View,
                   platform::TransformState::Projection}) {
      platform::Matrix m = {};
      device.GetTransform(t, &m);
      // The matrix's 16 floats are folded in memory order, starting at _11.
      const float* f = &m._11;
      for (int i = 0; i < 16; ++i) g.Float("m", f[i]);
    }
  }
  const platform::Viewport& vp = device.CurrentViewport();
  g.Int("vx", vp.x);
  g.Int("vy", vp.y);
  g.Int("vw", vp.width);
  g.Int("vh", vp.height);
  g.Float("vminz", vp.minZ);
  g.Float("vmaxz", vp.maxZ);
  const platform::Texture* t = device.GetTexture(0);
  // With no texture bound, the width, height and format each fold as 0.
  g.Int("texw", t != nullptr ? t->Width() : 0u);
  g.Int("texh", t != nullptr ? t->Height() : 0u);
  g.Int("texf", t != nullptr ? static_cast<uint32_t>(t->Format()) : 0u);
  // The vertices field by field, in the format's order.
  const bool rhw = (d.fvf & platform::FvfXyzRhw) != 0;
  const bool diffuse = (d.fvf & platform::FvfDiffuse) != 0;
  const bool tex = (d.fvf & platform::FvfTex1) != 0;
  for (uint32_t i = 0; i < d.vertexCount; ++i) {
    // Each vertex starts stride bytes after the one before; x, y and z take 12 bytes, then rhw,
    // colour and u/v follow only when present. For example, with rhw and diffuse the colour is at
    // byte 16.
    const uint8_t* v = d.vertices + static_cast<size_t>(i) * d.stride;
    // This line break goes only into the listing and is never folded.
    if (g.Listing() != nullptr) *g.Listing() += "\n   ";
    g.Float("x", ReadFloat(v));
    g.Float("y", ReadFloat(v + 4));
    g.Float("z", ReadFloat(v + 8));
    v += 12;
    if (rhw) {
      g.Float("rhw", ReadFloat(v));
      v += 4;
    }
    if (diffuse) {
      g.Hex("c", ReadWord(v));
      v += 4;
    }
    if (tex) {
      g.Float("u", ReadFloat(v));
      g.Float("v", ReadFloat(v + 4));
    }
  }
}

}  // namespace harness
