// The digests of the golden trace (harness/trace/play.h) and of the frame
// benchmark's QZ09_BENCH_DIGEST (bench/game_frame.cpp): a running 64-bit
// FNV-1a of values folded one by one.
//
// Values are folded by their bits, except that every NaN folds as the one
// quiet NaN: a NaN's payload is whatever the arithmetic that made it left,
// which is no rule of the game. Each value may also be written to a listing
// under its name, so that the fields behind a digest can be read and two
// builds' listings compared line by line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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
  // Bytes as they are: their count, then the bytes four to a word (the last
  // word zero-filled); listed quoted, each byte outside printable ASCII
  // (Shift-JIS among them) as \xNN.
  void Bytes(const char* name, const char* bytes, size_t count);
  // A text field of a record, up to its terminating zero or its capacity:
  // the bytes as Bytes folds them, then their count (the order the records'
  // fields have always been folded in); listed as Bytes lists them.
  void Text(const char* name, const char* text, size_t capacity);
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
  // The one encoding of bytes, for Bytes and Text.
  void FoldBytes(const char* bytes, size_t count);
  void ListBytes(const char* name, const char* bytes, size_t count);
  void ListInt(const char* name, int64_t v);
  void ListHex(const char* name, uint32_t v);

  uint64_t m_qwHash = kStart;
  std::string* m_pListing = nullptr;
};

// The 64-bit digest as the golden file keeps it: its two halves folded
// into 32 bits.
inline uint32_t Fold32(uint64_t v) { return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32); }

}  // namespace harness
