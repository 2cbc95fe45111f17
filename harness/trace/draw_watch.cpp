// The draw part's watcher (draw_watch.h): every draw call, clear, copy and
// printed text folded as the device and the sprites report them, and each
// texture and surface told by the file it came from.
#include "harness/trace/draw_watch.h"

#include <cstdio>
#include <cstring>

#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"

namespace harness {

namespace {

// memcpy reads a float at any alignment; vertex fields sit at stride offsets.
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

// What a texture or surface is, as folded.
enum ObjectKind : uint32_t { OBJECT_NONE = 0, OBJECT_UNKNOWN, OBJECT_MADE, OBJECT_FILE };

// The prime Digest::FoldWord uses, so FnvBytes started from Digest::kStart is FNV-1a over the
// bytes.
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t FnvBytes(uint64_t h, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(bytes[i])) * kFnvPrime;
  return h;
}

// Appends what fits and truncates the rest; nothing is added once the buffer is full.
void Append(char* shown, size_t size, const char* text) {
  const size_t used = std::strlen(shown);
  if (used + 1 < size) std::snprintf(shown + used, size - used, "%s", text);
}

// Record kinds of the draw digest.
enum : uint32_t { RECORD_CLEAR = 1, RECORD_COPY, RECORD_TEXT };

}  // namespace

// The table is zero-filled, so every entry starts free with a null object.
DrawWatch::DrawWatch() : m_pKnown(new Known[kKnown]()) {}

namespace {

// The address loses its low four bits, is mixed by a multiply, and its high bits are masked to the
// table; the mask needs kKnown to be a power of two.
size_t Home(const void* object, size_t mask) {
  const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
  return static_cast<size_t>(((a >> 4) * 0x9e3779b97f4a7c15ull) >> 40) & mask;
}

}  // namespace

// Linear probing from the object's home: returns its entry, or the first free one where it would
// go; it would never stop on a full table, which Object keeps at most half full.
DrawWatch::Known* DrawWatch::Slot(const void* object) {
  const size_t mask = kKnown - 1;
  for (size_t i = Home(object, mask);; i = (i + 1) & mask) {
    Known& k = m_pKnown[i];
    if (k.object == object || k.object == nullptr) return &k;
  }
}

// Null is never stored, so it is never found.
const DrawWatch::Known* DrawWatch::Find(const void* object) const {
  if (object == nullptr) return nullptr;
  const Known* k = const_cast<DrawWatch*>(this)->Slot(object);
  return k->object == object ? k : nullptr;
}

// Deletes without tombstones by shifting later entries of the probe chain back into the hole, so
// Slot still stops at the first free entry.
void DrawWatch::Forget(const void* object) {
  Known* gone = Slot(object);
  if (gone->object != object) return;
  // Linear probing: the entries after it that would no longer be found move
  // up into the hole.
  const size_t mask = kKnown - 1;
  size_t hole = static_cast<size_t>(gone - m_pKnown.get());
  for (size_t i = (hole + 1) & mask; m_pKnown[i].object != nullptr; i = (i + 1) & mask) {
    const size_t home = Home(m_pKnown[i].object, mask);
    // It stays where it is when its home lies cyclically in (hole, i].
    const bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (stays) continue;
    m_pKnown[hole] = m_pKnown[i];
    hole = i;
  }
  m_pKnown[hole] = Known{};
  --m_nKnown;
}

// Gone events drop the object; made events number it by kind, so a made object is told by its
// creation order and not by its address.
void DrawWatch::Object(const void* object, platform::ObjectEvent event) {
  if (object == nullptr) return;
  const bool surface = event == platform::ObjectEvent::SurfaceMade || event == platform::ObjectEvent::SurfaceGone;
  if (event == platform::ObjectEvent::TextureGone || event == platform::ObjectEvent::SurfaceGone) {
    Forget(object);
    return;
  }
  // The count rises even when the object cannot be stored, so later numbers stay the same however
  // full the table is.
  const uint32_t order = surface ? ++m_nSurfacesMade : ++m_nTexturesMade;
  Known* k = Slot(object);
  if (k->object == nullptr) {
    // Never past half full, so that a probe always meets a free entry (a
    // quarter holds every texture and surface the program keeps at once):
    // one made past that stays unknown.
    if (m_nKnown >= kKnown / 2) return;
    ++m_nKnown;
  }
  *k = Known{};
  k->object = object;
  k->surface = surface;
  k->order = order;
}

// Only objects already known are named; an entry index is shown as #n after the file.
void DrawWatch::File(const SprtFileWatched& f) {
  if (f.object == nullptr || f.file == nullptr) return;
  Known* k = Slot(f.object);
  if (k->object != f.object) return;
  char part[32] = "";
  if (f.entry >= 0) std::snprintf(part, sizeof part, "#%d", f.entry);
  // A new file names it afresh; an alpha image adds to the name it has, or
  // to "@" on a texture made empty.
  uint64_t h = Digest::kStart;
  // A file that is not an alpha image starts the name and its hash afresh.
  if (!f.alpha) {
    k->shown[0] = '\0';
  } else {
    if (k->file == 0) {
      std::snprintf(k->shown, sizeof k->shown, "@");
      h = FnvBytes(h, "@", 1);
    } else {
      // Continuing from the stored hash makes it the hash of the whole shown name: "a.png" then
      // alpha "b.png" hashes as "a.png+b.png".
      h = k->file;
    }
    Append(k->shown, sizeof k->shown, "+");
    h = FnvBytes(h, "+", 1);
  }
  h = FnvBytes(h, f.file, std::strlen(f.file));
  h = FnvBytes(h, part, std::strlen(part));
  Append(k->shown, sizeof k->shown, f.file);
  Append(k->shown, sizeof k->shown, part);
  // Zero marks no file, so a hash that comes out zero is stored as 1.
  k->file = h != 0 ? h : 1;
}

void DrawWatch::FoldObject(const char* name, const void* object) {
  if (object == nullptr) {
    m_Digest.Identity(name, OBJECT_NONE, 0, "none");
    return;
  }
  const Known* k = Find(object);
  if (k == nullptr) {
    m_Digest.Identity(name, OBJECT_UNKNOWN, 0, "unknown");
    return;
  }
  // Room for the two quotes around the name.
  char shown[sizeof k->shown + 4];
  shown[0] = '\0';
  if (k->file != 0) {
    // The text is built only when listing; the fold uses the kind and value alone.
    if (m_Digest.Listing() != nullptr) std::snprintf(shown, sizeof shown, "\"%s\"", k->shown);
    m_Digest.Identity(name, OBJECT_FILE, k->file, shown);
  } else {
    if (m_Digest.Listing() != nullptr) std::snprintf(shown, sizeof shown, "made#%u", k->order);
    m_Digest.Identity(name, OBJECT_MADE, k->order, shown);
  }
}

// Each record kind keeps its own count as the folded index.
void DrawWatch::Clear(const platform::Device& device, const platform::ClearWatched& c) {
  Digest& g = m_Digest;
  g.Record("clear", RECORD_CLEAR, m_nClears++);
  g.Hex("flags", c.flags);
  // Only what the clear writes: the device has no stencil.
  if ((c.flags & platform::ClearTarget) != 0) g.Hex("colour", c.color);
  if ((c.flags & platform::ClearZBuffer) != 0) g.Float("z", c.z);
  // -1 tells null rects apart from a count of zero; the same holds for the copy's rects and
  // points.
  g.Int("rects", c.rects != nullptr ? static_cast<int64_t>(c.count) : -1);
  for (uint32_t i = 0; c.rects != nullptr && i < c.count; ++i) {
    g.Int("l", c.rects[i].left);
    g.Int("t", c.rects[i].top);
    g.Int("r", c.rects[i].right);
    g.Int("b", c.rects[i].bottom);
  }
  const platform::Viewport& vp = device.CurrentViewport();
  g.Int("vx", vp.x);
  g.Int("vy", vp.y);
  g.Int("vw", vp.width);
  g.Int("vh", vp.height);
}

void DrawWatch::Copy(const platform::CopyWatched& c) {
  Digest& g = m_Digest;
  g.Record("copy", RECORD_COPY, m_nCopies++);
  FoldObject("src", c.source);
  // A null source folds a size of zero.
  g.Int("srcw", c.source != nullptr ? c.source->Width() : 0u);
  g.Int("srch", c.source != nullptr ? c.source->Height() : 0u);
  g.Int("rects", c.sourceRects != nullptr ? static_cast<int64_t>(c.count) : -1);
  for (uint32_t i = 0; c.sourceRects != nullptr && i < c.count; ++i) {
    g.Int("l", c.sourceRects[i].left);
    g.Int("t", c.sourceRects[i].top);
    g.Int("r", c.sourceRects[i].right);
    g.Int("b", c.sourceRects[i].bottom);
  }
  g.Int("points", c.points != nullptr ? static_cast<int64_t>(c.count) : -1);
  for (uint32_t i = 0; c.points != nullptr && i < c.count; ++i) {
    g.Int("px", c.points[i].x);
    g.Int("py", c.points[i].y);
  }
  g.Int("dest", c.destRect != nullptr ? 1 : 0);
  if (c.destRect != nullptr) {
    g.Int("l", c.destRect->left);
    g.Int("t", c.destRect->top);
    g.Int("r", c.destRect->right);
    g.Int("b", c.destRect->bottom);
  }
  g.Hex("filter", c.filter);
  g.Hex("key", c.colorKey);
}

void DrawWatch::Text(const SprtTextWatched& t) {
  Digest& g = m_Digest;
  g.Record("text", RECORD_TEXT, m_nTexts++);
  g.Bytes("s", t.text, t.text != nullptr ? std::strlen(t.text) : 0);
  g.Hex("colour", t.colorBgr);
  // The outline is only ever told apart as thin (-1) or thick.
  g.Int("thin", t.outline == -1 ? 1 : 0);
  g.Int("align", t.align);
  g.Int("sprite", t.sprite);
  g.Int("slot", t.textureSlot);
  FoldObject("tex", t.texture);
  g.Int("x", t.x);
  g.Int("y", t.y);
  g.Int("left", t.left);
  g.Int("band", t.bandWidth);
  g.Int("gw", t.glyphWidth);
  g.Int("gh", t.glyphHeight);
}

// Draw records are folded with no kind, unlike clears, copies and texts.
void DrawWatch::Draw(const platform::Device& device, const platform::DrawWatched& d) {
  Digest& g = m_Digest;
  g.Record("draw", m_nCalls++);
  g.Int("type", static_cast<int64_t>(d.type));
  g.Int("primitives", d.primitiveCount);
  g.Hex("fvf", d.fvf);
  // A list of one blend digests as the same list drawn with that blend.
  for (uint32_t i = 0; i < d.primitiveCount; ++i) {
    uint32_t blend = 0;
    if (d.additive != nullptr)
      blend = d.additive[i] != 0 ? platform::BlendOne : platform::BlendInvSrcAlpha;
    else
      device.GetRenderState(platform::RenderState::DestBlend, &blend);
    g.Int("blend", blend);
  }
  // Every render state except DestBlend, already folded above; the fog values are floats kept as
  // bits, so they fold as floats with NaNs made one.
  for (uint32_t rs = 0; rs < static_cast<uint32_t>(platform::RenderState::Count); ++rs) {
    const auto state = static_cast<platform::RenderState>(rs);
    if (state == platform::RenderState::DestBlend) continue;
    uint32_t value = 0;
    device.GetRenderState(state, &value);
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
    // Only stage 0 is read.
    device.GetTextureStageState(0, static_cast<platform::TextureStageState>(ts), &value);
    g.Int("ts", value);
  }
  // Transforms move only the vertices given in world coordinates.
  if ((d.fvf & platform::FvfXyzRhw) == 0) {
    for (auto t : {platform::TransformState::World, platform::TransformState::View,
                   platform::TransformState::Projection}) {
      platform::Matrix m = {};
      device.GetTransform(t, &m);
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
  FoldObject("tex", t);
  g.Int("texw", t != nullptr ? t->Width() : 0u);
  g.Int("texh", t != nullptr ? t->Height() : 0u);
  g.Int("texf", t != nullptr ? static_cast<uint32_t>(t->Format()) : 0u);
  // The vertices field by field, in the format's order.
  const bool rhw = (d.fvf & platform::FvfXyzRhw) != 0;
  const bool diffuse = (d.fvf & platform::FvfDiffuse) != 0;
  const bool tex = (d.fvf & platform::FvfTex1) != 0;
  for (uint32_t i = 0; i < d.vertexCount; ++i) {
    const uint8_t* v = d.vertices + static_cast<size_t>(i) * d.stride;
    // Each vertex starts its own listing line.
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
