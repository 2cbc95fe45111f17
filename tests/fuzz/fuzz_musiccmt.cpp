// The music comment parser on any bytes: it reads only inside the text and
// leaves every field terminated within its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/music_comment_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  std::vector<uint8_t> bytes(pData, pData + nSize);
  static MusicCmtInf entries[MUSIC_CMT_ENTRIES];
  int count = ParseMusicComments(bytes.data(), bytes.size(), entries);
  if (count < 0 || count > MUSIC_CMT_ENTRIES) __builtin_trap();
  for (const MusicCmtInf& e : entries) {
    if (!std::memchr(e.fileName, 0, sizeof e.fileName) || !std::memchr(e.title, 0, sizeof e.title)) __builtin_trap();
    for (const auto& line : e.comment) {
      if (!std::memchr(line, 0, sizeof line)) __builtin_trap();
    }
  }
  return 0;
}
