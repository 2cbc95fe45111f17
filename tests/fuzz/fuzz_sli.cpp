// The loop-point file parser and the byte window made from it, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/bgm_loop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // An exact-size copy: any read past the text is caught.
  uint8_t* pText = new uint8_t[nSize > 0 ? nSize : 1];
  if (nSize > 0) std::memcpy(pText, pData, nSize);
  BgmLoopFile loop;
  if (ParseBgmLoopFile(pText, nSize, &loop) == 0) {
    static const uint32_t kAlign[] = {1, 2, 4, 6, 8};
    static const uint32_t kSize[] = {0, 1, 4, 88200, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t dwAlign : kAlign) {
      for (uint32_t dwSize : kSize) {
        int32_t nStart = 0, nEnd = 0;
        if (BgmLoopBytes(loop, dwAlign, dwSize, &nStart, &nEnd) == 0) {
          if (nStart < 0 || nEnd <= nStart || static_cast<uint32_t>(nEnd) > dwSize || nStart % dwAlign != 0 ||
              nEnd % dwAlign != 0) {
            __builtin_trap();
          }
        } else if (nStart != 0 || nEnd != 0) {
          __builtin_trap();
        }
      }
    }
  }
  delete[] pText;
  return 0;
}
