// The little-endian writer matching ByteReader: appends into a growable
// buffer and patches fields written earlier (offsets known only later). Used
// by the format writers of the tools and tests and by the few files the
// program writes; never in the per-frame path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ByteWriter {
 public:
  size_t Size() const { return m_Buffer.size(); }
  size_t Position() const { return m_Buffer.size(); }
  const uint8_t* Data() const { return m_Buffer.data(); }
  uint8_t* Data() { return m_Buffer.data(); }
  const std::vector<uint8_t>& Buffer() const { return m_Buffer; }
  std::vector<uint8_t>& Buffer() { return m_Buffer; }
  void Clear() { m_Buffer.clear(); }
  void Reserve(size_t n) { m_Buffer.reserve(n); }

  void U8(uint8_t v) { m_Buffer.push_back(v); }
  void U16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    Encode32(b, v);
    Bytes(b, 4);
  }
  void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    U32(bits);
  }
  void Bytes(const void* data, size_t n) {
    if (!n) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_Buffer.insert(m_Buffer.end(), p, p + n);
  }
  void Zeros(size_t n) { m_Buffer.resize(m_Buffer.size() + n, 0); }
  // The string and its NUL.
  void CString(const char* s) { Bytes(s, std::strlen(s) + 1); }
  // A fixed-size text field: the string cut to size - 1 bytes, NUL-padded.
  void FixedString(const char* s, size_t size) {
    if (!size) return;
    size_t len = std::strlen(s);
    if (len > size - 1) len = size - 1;
    Bytes(s, len);
    Zeros(size - len);
  }

  // Overwrites a field written earlier; false when it lies past the end.
  bool PatchU32(size_t pos, uint32_t v) {
    if (pos > m_Buffer.size() || m_Buffer.size() - pos < 4) return false;
    Encode32(m_Buffer.data() + pos, v);
    return true;
  }
  bool PatchU16(size_t pos, uint16_t v) {
    if (pos > m_Buffer.size() || m_Buffer.size() - pos < 2) return false;
    m_Buffer[pos] = static_cast<uint8_t>(v);
    m_Buffer[pos + 1] = static_cast<uint8_t>(v >> 8);
    return true;
  }

 private:
  static void Encode32(uint8_t* b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
  }

  std::vector<uint8_t> m_Buffer;
};
