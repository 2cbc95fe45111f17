// The LZSS decoder on any packed bytes and any unpacked size, and the
// encoder's round trip on the same bytes taken as data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  // The first three bytes choose the unpacked size (up to 16 MB would be
  // slow; 1 MB is plenty for every window state).
  int32_t unpacked = static_cast<int32_t>((data[0] | (data[1] << 8) | (data[2] << 16)) & 0xfffff);
  const uint8_t* packed = data + 3;
  int32_t packedSize = static_cast<int32_t>(size - 3);

  // Exactly sized destination: the decoder must never write past it.
  uint8_t* dest = static_cast<uint8_t*>(std::malloc(unpacked ? unpacked : 1));
  int32_t decoded = -1;
  uint8_t* out = LzssDecode(packed, packedSize, dest, unpacked, &decoded);
  if (out != dest || decoded < 0 || decoded > unpacked) __builtin_trap();
  std::free(dest);

  int32_t length = 0;
  uint8_t* encoded = LzssEncode(packed, packedSize, &length);
  if (!encoded) return 0;
  if (length > LzssEncodeBound(packedSize)) __builtin_trap();
  uint8_t* back = LzssDecode(encoded, length, nullptr, packedSize, &decoded);
  if (!back || decoded != packedSize || std::memcmp(back, packed, packedSize) != 0) __builtin_trap();
  std::free(back);
  std::free(encoded);
  return 0;
}
