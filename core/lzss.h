// The LZSS codec of the data archive, the score file and the replay files.
//
// Stream: bits most significant first within each byte; bytes past the end of
// the packed data read as 0. Window of 8,192 bytes, write position starting
// at 1. Token: flag 1 + 8-bit literal, or flag 0 + 13-bit window position
// (0 ends the stream) + 4-bit code L, copying L + 3 bytes one at a time.
//
// The encoder's window and search tree are one static buffer: pack only on
// the main thread. The decoder keeps no state of its own (the output is its
// window), so unpacking may run anywhere.
#pragma once
#include <cstdint>

enum : int32_t {
  LZSS_WINDOW_SIZE = 8192,
  LZSS_MAX_MATCH = 18,
  LZSS_MIN_MATCH = 3,
};

// Unpacks into destination (or, when it is null, into a new zero-filled
// block of unpackedSize bytes, freed with free()). Output stops at the end
// marker or after unpackedSize bytes; bytes the stream did not produce stay
// as they were. decodedSize (optional) receives the count produced, so a
// caller can refuse a stream that ended short. Returns the destination, or
// null when the block cannot be allocated or a size is negative.
uint8_t* LzssDecode(const uint8_t* packed, int32_t packedSize, uint8_t* destination,
                    int32_t unpackedSize, int32_t* decodedSize = nullptr);

// The most a packed stream of packedSize bytes can unpack to: every token
// takes at least one bit per byte it gives (a 18-bit copy of 18 bytes), and
// the zero bits read past the end give at most one more copy. A declared
// size above it cannot be met, so no room need be made for it.
inline int64_t LzssMaxUnpacked(int64_t packedSize) { return packedSize * 8 + LZSS_MAX_MATCH; }

// The longest stream the encoder writes for size bytes: every byte a 9-bit
// literal, then the 14-bit end marker, in completed bytes (a last, partial
// byte would hold only zero bits of the marker, which the decoder reads past
// the end anyway, and is not written; a copy takes fewer bits than the bytes
// it gives would as literals).
constexpr int64_t LzssMaxPacked(int64_t size) { return (size * 9 + 14) / 8; }

// Packs size bytes into a new block (freed with free()) and returns it with
// the packed length through outLength; null when allocation fails. The
// stream always ends with the end marker, also for empty input, and round
// trips for any size.
uint8_t* LzssEncode(const uint8_t* data, int32_t size, int32_t* outLength);

// The packed block the encoder allocates for size input bytes: room for the
// worst case (every byte a 9-bit literal) and the end marker.
int32_t LzssEncodeBound(int32_t size);
