// The music room's comment file ("data/musiccmt.txt"): Shift-JIS text in
// which each entry starts with an at sign. The rest of that line is the
// music file name, the next non-blank line the title, and up to seven more
// non-blank lines the comment (its first line stays empty). Text outside the
// entries is skipped. Double-byte characters are taken as units, so a trail
// byte that happens to be an at sign starts nothing, and cut fields end on a
// character boundary.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
  MUSIC_CMT_ENTRIES = 32,
  MUSIC_CMT_NAME_SIZE = 64,
  MUSIC_CMT_TITLE_SIZE = 34,
  MUSIC_CMT_LINES = 8,
  MUSIC_CMT_LINE_SIZE = 66,
};

// One entry, 626 bytes; every field NUL-terminated.
struct MusicCmtInf {
  char fileName[MUSIC_CMT_NAME_SIZE];
  char title[MUSIC_CMT_TITLE_SIZE];
  char comment[MUSIC_CMT_LINES][MUSIC_CMT_LINE_SIZE];
};
static_assert(sizeof(MusicCmtInf) == 626, "MusicCmtInf is the 626-byte entry");

// Parses size bytes (no terminator needed) into entries (MUSIC_CMT_ENTRIES
// of them, zeroed first). Returns the number of entries found.
int ParseMusicComments(const uint8_t* data, size_t size, MusicCmtInf* entries);

// True for a Shift-JIS lead byte: it and the byte after it are one character.
inline bool IsSjisLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }
