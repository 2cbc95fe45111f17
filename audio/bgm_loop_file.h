// The loop-point file of a music wave: a text in the data archive named
// after the wave's full name with ".sli" appended. Two keys, each followed
// directly by a decimal integer (leading spaces and a sign allowed), stand
// anywhere in it: "LoopStart=" and "LoopLength=", in sample frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct BgmLoopFile {
  int64_t llLoopStart;   // sample frames from the start of the data
  int64_t llLoopLength;  // sample frames
};

// Searches the text, never past nSize (it need not be terminated). 0 when
// both keys are present and followed by a number; -1 otherwise (the piece then
// repeats whole). Numbers beyond ±2^40 saturate there.
int ParseBgmLoopFile(const uint8_t* pText, size_t nSize, BgmLoopFile* pOut);

// The loop window in bytes of the data: frames × block alignment, clamped to
// 0..dwDataSize (and to what the wave reader's 32-bit signed fields hold).
// The wave's own alignment rather than a fixed 4 bytes a frame: the same for
// the 16-bit stereo every piece of the game uses, and a mono or 8-bit piece
// then loops at the frames its file names, not at twice or four times them.
// A window that holds no data is no window: both 0, the whole data repeats.
// 0 when a window was made, -1 when both were set to 0.
int BgmLoopBytes(const BgmLoopFile& loop, uint32_t dwBlockAlign, uint32_t dwDataSize, int32_t* pnLoopStart,
                 int32_t* pnLoopEnd);

// The file's text for the sample data and the tests.
std::string WriteBgmLoopFile(int64_t llLoopStart, int64_t llLoopLength);
