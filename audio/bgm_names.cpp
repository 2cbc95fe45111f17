/*
 * Derives the wave and loop-point file names from a music path by copying bytes. Each checks the
 * full length against the output size before writing, and empties the output on any failure.
 */
#include "audio/bgm_dispatch.h"

#include <cstring>

int MakeBgmWaveName(const char* pszPath, char* pszOut, size_t nOutSize) {
  if (pszOut == nullptr || nOutSize == 0) return -1;
  pszOut[0] = '\0';
  if (pszPath == nullptr || pszPath[0] == '\0') return -1;
  const size_t nLength = std::strlen(pszPath);
  size_t nComponent = 0;  // start of the last path component
  for (size_t i = 0; i < nLength; ++i) {
    // Both separators count, so in "a.b\\c" the last component is "c" and no extension is
    // replaced.
    if (pszPath[i] == '/' || pszPath[i] == '\\') nComponent = i + 1;
  }
  const char* pDot = std::strrchr(pszPath + nComponent, '.');
  // Everything up to and with the dot, then the new extension.
  const size_t nKeep = pDot != nullptr ? static_cast<size_t>(pDot - pszPath) + 1 : nLength;
  const size_t nTotal = nKeep + (pDot != nullptr ? 3 : 0);
  // Example: "bgm/x.mid" keeps 6 bytes and adds 3, so it needs 10 with the terminating zero.
  if (nTotal + 1 > nOutSize) return -1;
  std::memmove(pszOut, pszPath, nKeep);
  if (pDot != nullptr) std::memcpy(pszOut + nKeep, "wav", 3);
  pszOut[nTotal] = '\0';
  return 0;
}

int MakeBgmLoopName(const char* pszWaveName, char* pszOut, size_t nOutSize) {
  if (pszOut == nullptr || nOutSize == 0) return -1;
  pszOut[0] = '\0';
  if (pszWaveName == nullptr || pszWaveName[0] == '\0') return -1;
  const size_t nLength = std::strlen(pszWaveName);
  if (nLength + 4 + 1 > nOutSize) return -1;
  std::memmove(pszOut, pszWaveName, nLength);
  // Five bytes, so the suffix brings its own terminating zero.
  std::memcpy(pszOut + nLength, ".sli", 5);
  return 0;
}
