// The digests' encodings of floats and bytes, and the listing of each
// value folded (digest.h).
#include "harness/trace/digest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace harness {

namespace {

// The one bit pattern every NaN folds as, whatever sign or payload it had.
constexpr uint32_t kQuietNan = 0x7fc00000u;

uint32_t FloatBits(float v) {
  // v != v holds only for a NaN.
  if (v != v) return kQuietNan;
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

}  // namespace

void Digest::Float(const char* name, float v) {
  FoldWord(FloatBits(v));
  if (m_pListing == nullptr) return;
  char text[64];
  // Nine significant digits tell every float apart.
  if (v != v)
    std::snprintf(text, sizeof text, " %s=nan", name);
  else
    std::snprintf(text, sizeof text, " %s=%.9g", name, static_cast<double>(v));
  *m_pListing += text;
}

// Bytes are packed little-endian into words: "abcde" folds as 0x64636261 and then 0x00000065.
void Digest::FoldBytes(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4 && i + k < count; ++k) w |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
    FoldWord(w);
  }
}

void Digest::ListBytes(const char* name, const char* bytes, size_t count) {
  *m_pListing += ' ';
  *m_pListing += name;
  *m_pListing += "=\"";
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    // Quote and backslash are escaped as well, so a quoted field in the listing reads back one way
    // only.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      *m_pListing += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      *m_pListing += hex;
    }
  }
  *m_pListing += '"';
}

// The count goes first, so two fields "ab" and "" fold apart from "a" and "b".
void Digest::Bytes(const char* name, const char* bytes, size_t count) {
  FoldWord(static_cast<uint32_t>(count));
  FoldBytes(bytes, count);
  if (m_pListing != nullptr) ListBytes(name, bytes, count);
}

// Only the bytes before the first zero count, up to capacity; unlike Bytes, the length is folded
// after the bytes.
void Digest::Text(const char* name, const char* text, size_t capacity) {
  const size_t length = strnlen(text, capacity);
  FoldBytes(text, length);
  FoldWord(static_cast<uint32_t>(length));
  if (m_pListing != nullptr) ListBytes(name, text, length);
}

// The 64-bit value folds as its low half and then its high half.
void Digest::Identity(const char* name, uint32_t kind, uint64_t value, const char* shown) {
  FoldWord(kind);
  FoldWord(static_cast<uint32_t>(value));
  FoldWord(static_cast<uint32_t>(value >> 32));
  if (m_pListing == nullptr) return;
  *m_pListing += ' ';
  *m_pListing += name;
  *m_pListing += '=';
  *m_pListing += shown;
}

// The index is folded too, so two records with the same fields at different positions digest
// apart.
void Digest::Record(const char* name, int index) {
  FoldWord(static_cast<uint32_t>(index));
  if (m_pListing == nullptr) return;
  char text[64];
  std::snprintf(text, sizeof text, "\n  %s %d:", name, index);
  *m_pListing += text;
}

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

}  // namespace harness
