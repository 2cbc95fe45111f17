/*
 * Reads and writes the two-key loop-point text. FindKey and ParseNumber never read past nSize, and
 * ParseBgmLoopFile writes its result only when both keys yield a number. BgmLoopBytes turns the
 * frame counts into a byte window clamped to whole frames of the data. WriteBgmLoopFile gives text
 * the parser reads back.
 */
#include "audio/bgm_loop_file.h"

#include <cstdint>
#include <cstring>

namespace {

// Small enough that a value times an alignment below 2^16 stays far inside int64.
constexpr int64_t kLoopValueLimit = int64_t(1) << 40;

// Finds the key in the bounded text; the offset just after it, or -1.
int64_t FindKey(const uint8_t* pText, size_t nSize, const char* pszKey) {
  const size_t nKey = std::strlen(pszKey);
  if (nSize < nKey) return -1;
  for (size_t i = 0; i + nKey <= nSize; ++i) {
    // The first match wins, so a key repeated in the text takes its first value.
    if (std::memcmp(pText + i, pszKey, nKey) == 0) return static_cast<int64_t>(i + nKey);
  }
  return -1;
}

// Spaces, an optional sign, at least one digit. 0 or -1.
int ParseNumber(const uint8_t* pText, size_t nSize, size_t nPos, int64_t* pValue) {
  while (nPos < nSize && pText[nPos] == ' ') ++nPos;
  bool bNegative = false;
  if (nPos < nSize && (pText[nPos] == '+' || pText[nPos] == '-')) {
    bNegative = pText[nPos] == '-';
    ++nPos;
  }
  if (nPos >= nSize || pText[nPos] < '0' || pText[nPos] > '9') return -1;
  int64_t llValue = 0;
  while (nPos < nSize && pText[nPos] >= '0' && pText[nPos] <= '9') {
    // Past the limit, digits are still consumed but no longer added. The last multiply may
    // overshoot to about ten times the limit, and the clamp after the loop brings it back.
    if (llValue < kLoopValueLimit) llValue = llValue * 10 + (pText[nPos] - '0');
    ++nPos;
  }
  if (llValue > kLoopValueLimit) llValue = kLoopValueLimit;
  *pValue = bNegative ? -llValue : llValue;
  return 0;
}

}  // namespace

int ParseBgmLoopFile(const uint8_t* pText, size_t nSize, BgmLoopFile* pOut) {
  if (pText == nullptr || pOut == nullptr) return -1;
  const int64_t llStartPos = FindKey(pText, nSize, "LoopStart=");
  const int64_t llLengthPos = FindKey(pText, nSize, "LoopLength=");
  if (llStartPos < 0 || llLengthPos < 0) return -1;
  BgmLoopFile loop;
  // A failure here returns before *pOut is written, so the caller's struct is left as it was.
  if (ParseNumber(pText, nSize, static_cast<size_t>(llStartPos), &loop.llLoopStart) != 0) return -1;
  if (ParseNumber(pText, nSize, static_cast<size_t>(llLengthPos), &loop.llLoopLength) != 0) return -1;
  *pOut = loop;
  return 0;
}

int BgmLoopBytes(const BgmLoopFile& loop, uint32_t dwBlockAlign, uint32_t dwDataSize, int32_t* pnLoopStart,
                 int32_t* pnLoopEnd) {
  *pnLoopStart = 0;
  *pnLoopEnd = 0;
  // Zero would divide by zero in the modulo below. The bound keeps the overflow argument of the
  // products true.
  if (dwBlockAlign == 0 || dwBlockAlign > 0xFFFF) return -1;
  // Whole frames only, and no more than the reader's signed offsets hold.
  int64_t llLimit = dwDataSize;
  if (llLimit > INT32_MAX) llLimit = INT32_MAX;
  // Example: 1003 data bytes with alignment 4 give a limit of 1000.
  llLimit -= llLimit % dwBlockAlign;
  auto clamp = [llLimit](int64_t v) { return v < 0 ? 0 : (v > llLimit ? llLimit : v); };
  // Both values are within ±2^40 and the alignment below 2^16: no overflow.
  const int64_t llStart = clamp(loop.llLoopStart * dwBlockAlign);
  const int64_t llEnd = clamp((loop.llLoopStart + loop.llLoopLength) * dwBlockAlign);
  // Example: start 100 and length 50 at alignment 4 give 400 to 600. A zero or negative length, or
  // a start at or past the limit, clamps to an empty window and fails.
  if (llEnd <= llStart) return -1;
  *pnLoopStart = static_cast<int32_t>(llStart);
  *pnLoopEnd = static_cast<int32_t>(llEnd);
  return 0;
}

std::string WriteBgmLoopFile(int64_t llLoopStart, int64_t llLoopLength) {
  return "LoopStart=" + std::to_string(llLoopStart) + "\r\nLoopLength=" + std::to_string(llLoopLength) + "\r\n";
}
