// A bounded little-endian reader over a block of bytes, shared by every file
// format's reader. A read that would pass the end sets a sticky error flag,
// returns zero (or null) and moves nothing; every later read fails the same
// way, so a parser may read a whole record and test Ok() once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
 public:
  ByteReader() : m_pData(nullptr), m_nSize(0), m_nPos(0), m_bError(false) {}
  ByteReader(const void* data, size_t size)
      : m_pData(static_cast<const uint8_t*>(data)), m_nSize(data ? size : 0), m_nPos(0), m_bError(false) {}

  bool Ok() const { return !m_bError; }
  bool Failed() const { return m_bError; }
  void Fail() { m_bError = true; }

  size_t Position() const { return m_nPos; }
  size_t Size() const { return m_nSize; }
  size_t Remaining() const { return m_nSize - m_nPos; }
  bool AtEnd() const { return m_nPos == m_nSize; }
  const uint8_t* Data() const { return m_pData; }

  // Absolute move; a position past the end fails (the end itself is fine).
  bool Seek(size_t pos) {
    if (m_bError || pos > m_nSize) return Fail(), false;
    m_nPos = pos;
    return true;
  }
  bool Skip(size_t n) {
    if (m_bError || n > Remaining()) return Fail(), false;
    m_nPos += n;
    return true;
  }

  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return p ? static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24)
             : 0;
  }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // Copies n bytes; on failure the destination is zero-filled.
  bool Bytes(void* out, size_t n) {
    const uint8_t* p = Take(n);
    if (!p) {
      if (out && n) std::memset(out, 0, n);
      return false;
    }
    if (n) std::memcpy(out, p, n);
    return true;
  }
  // A view of the next n bytes inside the block, or null.
  const uint8_t* Span(size_t n) { return Take(n); }

  // A NUL-terminated string that ends inside the block: returns a pointer to
  // it (in the block) and moves past its NUL; null when no NUL is found
  // before the end. length (optional) receives the length without the NUL.
  const char* CString(size_t* length = nullptr) {
    if (m_bError) return nullptr;
    const void* nul = std::memchr(m_pData + m_nPos, 0, Remaining());
    if (!nul) return Fail(), nullptr;
    const char* s = reinterpret_cast<const char*>(m_pData + m_nPos);
    size_t len = static_cast<const uint8_t*>(nul) - (m_pData + m_nPos);
    m_nPos += len + 1;
    if (length) *length = len;
    return s;
  }
  // Copies a NUL-terminated string into out (capacity bytes, NUL included);
  // a string that does not fit fails and leaves out empty.
  bool CString(char* out, size_t capacity) {
    size_t len = 0;
    const char* s = CString(&len);
    if (!s || len + 1 > capacity) {
      if (capacity) out[0] = '\0';
      if (s) Fail();
      return false;
    }
    std::memcpy(out, s, len + 1);
    return true;
  }

 private:
  const uint8_t* Take(size_t n) {
    if (m_bError || n > Remaining()) return Fail(), nullptr;
    const uint8_t* p = m_pData + m_nPos;
    m_nPos += n;
    return p;
  }

  const uint8_t* m_pData;
  size_t m_nSize;
  size_t m_nPos;
  bool m_bError;
};
