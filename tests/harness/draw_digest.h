// Digests of what the program makes observable, for the golden trace
// (tests/harness/golden_trace.h) and the whole-frame benchmark's
// QZ09_BENCH_DIGEST (bench/game_frame.cpp): a running 64-bit FNV-1a of
// values folded one by one, the draw watch that folds every draw call,
// clear, picture copy and printed text into one, and the sound watch that
// folds every sound effect and music request into another.
//
// Values are folded by their bits, except that every NaN folds as the one
// quiet NaN: a NaN's payload is whatever the arithmetic that made it left,
// which is no rule of the game. Each value may also be written to a listing
// under its name, so that the fields behind a digest can be read and two
// builds' listings compared line by line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Device;
class Texture;
struct DrawWatched;
struct ClearWatched;
struct CopyWatched;
enum class ObjectEvent : uint32_t;
}  // namespace platform
struct SprtFileWatched;
struct SprtTextWatched;
struct BgmWatched;

namespace harness {

class Digest {
 public:
  static constexpr uint64_t kStart = 0xcbf29ce484222325ull;

  // Every value folded from here on is also written to *listing (null: none).
  void SetListing(std::string* listing) { m_pListing = listing; }
  std::string* Listing() const { return m_pListing; }

  void Int(const char* name, int64_t v) {
    FoldWord(static_cast<uint32_t>(v));
    if (m_pListing != nullptr) ListInt(name, v);
  }
  void Hex(const char* name, uint32_t v) {
    FoldWord(v);
    if (m_pListing != nullptr) ListHex(name, v);
  }
  void Float(const char* name, float v);
  // Bytes as they are: their count, then the bytes; listed quoted, with
  // each byte outside printable ASCII as \xNN.
  void Bytes(const char* name, const char* bytes, size_t count);
  // What an object is: a kind and a 64-bit value of that kind, listed as
  // shown.
  void Identity(const char* name, uint32_t kind, uint64_t value, const char* shown);
  // A record's start in the listing (a new line with its name and index);
  // the index is folded too, and the kind when given (records of several
  // kinds in one digest).
  void Record(const char* name, int index);
  void Record(const char* name, uint32_t kind, int index) {
    FoldWord(kind);
    Record(name, index);
  }

  uint64_t Value() const { return m_qwHash; }
  // The digest so far, and a fresh one.
  uint64_t Take() {
    const uint64_t v = m_qwHash;
    m_qwHash = kStart;
    return v;
  }

  void FoldWord(uint32_t w) {
    for (int i = 0; i < 4; ++i) m_qwHash = (m_qwHash ^ ((w >> (8 * i)) & 0xffu)) * 0x100000001b3ull;
  }

 private:
  void ListInt(const char* name, int64_t v);
  void ListHex(const char* name, uint32_t v);

  uint64_t m_qwHash = kStart;
  std::string* m_pListing = nullptr;
};

// Folds into one digest, while it is set, in the order they happen:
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
// made in among the textures or the surfaces since the watch was set; one
// made before that is "unknown". Never by its address, nor by its pixels:
// neither is the same from run to run or machine to machine (the text bands
// are drawn with the machine's fonts).
// One watch at a time; the destructor takes it off the device, the sprite
// manager and the text entries.
class DrawWatch {
 public:
  DrawWatch();
  ~DrawWatch();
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

 private:
  static void OnDraw(const platform::Device& device, const platform::DrawWatched& d);
  static void OnClear(const platform::Device& device, const platform::ClearWatched& c);
  static void OnCopy(const platform::CopyWatched& c);
  static void OnObject(const void* object, platform::ObjectEvent event);
  static void OnFile(const SprtFileWatched& f);
  static void OnText(const SprtTextWatched& t);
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
  static DrawWatch* s_pCurrent;
};

// Folds into one digest, while it is set, every sound effect the game asks
// for (its id) and every music request (load, play, play a file, stop,
// fade: its slot, MIDI path or fade length), in order, whatever the options
// let sound. EndStep, after each step, folds how many requests the step
// made, so that the same requests a frame apart digest differently.
class SoundWatch {
 public:
  SoundWatch();
  ~SoundWatch();
  SoundWatch(const SoundWatch&) = delete;
  SoundWatch& operator=(const SoundWatch&) = delete;

  Digest& Sounds() { return m_Digest; }
  int Requests() const { return m_nRequests; }
  void EndStep();

 private:
  static void OnEffect(int32_t id);
  static void OnBgm(const BgmWatched& b);

  Digest m_Digest;
  int m_nRequests = 0, m_nStepRequests = 0;
  static SoundWatch* s_pCurrent;
};

}  // namespace harness
