#include "frontend/music_comment_file.h"

#include <cstring>

namespace {

class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size), m_nPos(0) {}
  bool AtEnd() const { return m_nPos >= m_nSize; }
  uint8_t Peek() const { return m_pData[m_nPos]; }
  bool AtLineEnd() const { return AtEnd() || Peek() == '\r' || Peek() == '\n'; }
  // The length of the character here: 2 for a whole double-byte one.
  size_t CharLength() const { return IsSjisLeadByte(Peek()) && m_nPos + 1 < m_nSize ? 2 : 1; }
  void SkipChar() { m_nPos += CharLength(); }
  void SkipLineEnds() {
    while (!AtEnd() && (Peek() == '\r' || Peek() == '\n')) ++m_nPos;
  }
  // Copies the rest of the line into out (size bytes with its terminator),
  // cut on a character boundary; the cut part is passed over.
  void CopyLine(char* out, size_t size) {
    size_t n = 0;
    bool full = false;
    while (!AtLineEnd()) {
      size_t len = CharLength();
      // A lead byte at the end of a line stands alone.
      if (len == 2 && (m_pData[m_nPos + 1] == '\r' || m_pData[m_nPos + 1] == '\n')) len = 1;
      if (!full && n + len < size) {
        std::memcpy(out + n, m_pData + m_nPos, len);
        n += len;
      } else {
        full = true;  // the rest of the line is passed over
      }
      m_nPos += len;
    }
    out[n] = '\0';
  }

 private:
  const uint8_t* m_pData;
  size_t m_nSize;
  size_t m_nPos;
};

}  // namespace

int ParseMusicComments(const uint8_t* data, size_t size, MusicCmtInf* entries) {
  std::memset(entries, 0, sizeof(MusicCmtInf) * MUSIC_CMT_ENTRIES);
  if (data == nullptr) return 0;
  Cursor c(data, size);
  int count = 0;
  while (!c.AtEnd() && count < MUSIC_CMT_ENTRIES) {
    if (c.Peek() != '@') {
      c.SkipChar();
      continue;
    }
    c.SkipChar();
    MusicCmtInf& e = entries[count++];
    c.CopyLine(e.fileName, sizeof e.fileName);
    c.SkipLineEnds();
    c.CopyLine(e.title, sizeof e.title);
    // The title's line end is where the comment begins: its first line stays
    // empty.
    for (int line = 1; line < MUSIC_CMT_LINES; ++line) {
      c.SkipLineEnds();
      if (c.AtEnd() || c.Peek() == '@') break;
      c.CopyLine(e.comment[line], sizeof e.comment[line]);
    }
  }
  return count;
}
