// Digests of what the program makes observable, for the golden trace
// (tests/harness/golden_trace.h) and the whole-frame benchmark's
// QZ09_BENCH_DIGEST (bench/game_frame.cpp): a running 64-bit FNV-1a of
// values folded one by one, and the device's draw watch that folds every
// draw call into one.
//
// Values are folded by their bits, except that every NaN folds as the one
// quiet NaN: a NaN's payload is whatever the arithmetic that made it left,
// which is no rule of the game. Each value may also be written to a listing
// under its name, so that the fields behind a digest can be read and two
// builds' listings compared line by line.
#pragma once
#include <cstdint>
#include <string>

namespace platform {
class Device;
struct DrawWatched;
}  // namespace platform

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
  // A record's start in the listing (a new line with its name and index);
  // the index is folded too.
  void Record(const char* name, int index);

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

// Folds every draw call the device makes into a digest while it is set:
// the primitive type and count, the vertex format, each vertex field by
// field, each triangle's blend, every render and texture-stage state, the
// three transforms and the viewport, and the bound texture by its size and
// format (its address and its pixels, the text surfaces rendered from the
// machine's fonts, are not the same from run to run or machine to machine).
// One watch at a time; the destructor takes it off the device.
class DrawWatch {
 public:
  DrawWatch();
  ~DrawWatch();
  DrawWatch(const DrawWatch&) = delete;
  DrawWatch& operator=(const DrawWatch&) = delete;

  Digest& Draws() { return m_Digest; }
  int Calls() const { return m_nCalls; }

 private:
  static void OnDraw(const platform::Device& device, const platform::DrawWatched& d);

  Digest m_Digest;
  int m_nCalls = 0;
  static DrawWatch* s_pCurrent;
};

}  // namespace harness
