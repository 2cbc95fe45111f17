// The draw part of the golden trace and of the frame benchmark's digest:
// a watcher (harness/watching.h) that folds into one digest, in the order
// they happen:
//  - every draw call the device makes: the primitive type and count, the
//    vertex format, each vertex field by field, each triangle's blend, every
//    render and texture-stage state, the three transforms and the viewport,
//    and the bound texture by what it is (below), its size and its format;
//  - every clear: its flags, the colour when it clears the target, the depth
//    when it clears the depth buffer, its rectangles and the viewport;
//  - every copy of a surface into the back buffer: the source by what it is
//    and its size, the rectangles, points, filter and colour key;
//  - every text printed into a sprite: the string as formatted (the
//    Shift-JIS bytes that go to the font), its colour, thin or thick
//    outline, alignment, sprite, texture slot and texture, position, band
//    width and glyph size.
// A texture or surface is told by the archive name of the file its pixels
// came from (an .anm's embedded image by the .anm's name and entry, an alpha
// image's name added after the texture's), or, for one made empty (at-sign
// textures, render targets, the text staging surface), by the order it was
// made in among the textures or the surfaces since the watch was first
// watching; one made before that is "unknown". Never by its address, nor by
// its pixels: neither is the same from run to run or machine to machine
// (the text bands are drawn with the machine's fonts).
#pragma once
#include <cstdint>
#include <memory>

#include "harness/trace/digest.h"
#include "harness/watching.h"

namespace harness {

class DrawWatch : public Watcher {
 public:
  DrawWatch();
  virtual ~DrawWatch() = default;
  DrawWatch(const DrawWatch&) = delete;
  DrawWatch& operator=(const DrawWatch&) = delete;

  Digest& Draws() { return m_Digest; }
  int Calls() const { return m_nCalls; }
  int Clears() const { return m_nClears; }
  int Copies() const { return m_nCopies; }
  int Texts() const { return m_nTexts; }

  // What the watch knows of a texture or surface.
  struct Known {
    const void* object;  // null: a free entry
    bool surface;
    uint32_t order;      // made as the n-th texture or surface (from 1) since the watch was set
    uint64_t file;       // FNV-1a of the names; 0 made empty
    char shown[120];     // the names, cut when longer
  };
  // Null for one made before the watch was set.
  const Known* Find(const void* object) const;

  void Draw(const platform::Device& device, const platform::DrawWatched& d) override;
  void Clear(const platform::Device& device, const platform::ClearWatched& c) override;
  void Copy(const platform::CopyWatched& c) override;
  void Object(const void* object, platform::ObjectEvent event) override;
  void File(const SprtFileWatched& f) override;
  void Text(const SprtTextWatched& t) override;

 private:
  void FoldObject(const char* name, const void* object);
  Known* Slot(const void* object);  // its entry, or the free one where it would go
  void Forget(const void* object);

  Digest m_Digest;
  int m_nCalls = 0, m_nClears = 0, m_nCopies = 0, m_nTexts = 0;
  uint32_t m_nTexturesMade = 0, m_nSurfacesMade = 0;
  // Open addressing by the object's address, which is only the key: what is
  // folded is the entry.
  static constexpr int kKnown = 1024;
  std::unique_ptr<Known[]> m_pKnown;
  int m_nKnown = 0;
};

}  // namespace harness
