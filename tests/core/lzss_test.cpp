#include "core/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& in) {
  int32_t length = -1;
  uint8_t* block = LzssEncode(in.data(), static_cast<int32_t>(in.size()), &length);
  EXPECT_NE(block, nullptr);
  if (!block) return {};
  Bytes out(block, block + length);
  std::free(block);
  return out;
}

Bytes Decode(const Bytes& packed, int32_t size, int32_t* decoded = nullptr) {
  uint8_t* block = LzssDecode(packed.data(), static_cast<int32_t>(packed.size()), nullptr, size, decoded);
  EXPECT_NE(block, nullptr);
  if (!block) return {};
  Bytes out(block, block + size);
  std::free(block);
  return out;
}

// Walks a packed stream token by token (the same bit rules as the decoder)
// and reports the match positions seen before the end marker.
struct TokenScan {
  int literals = 0;
  int matches = 0;
  int zeroPositionsBeforeEnd = 0;
  bool endSeen = false;
  std::vector<std::pair<int, int>> matchList;  // position, length
};

TokenScan ScanTokens(const Bytes& packed, int32_t size) {
  TokenScan scan;
  size_t bit = 0;
  auto read = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      size_t byte = bit / 8;
      int b = byte < packed.size() ? (packed[byte] >> (7 - bit % 8)) & 1 : 0;
      v = (v << 1) | b;
    }
    return v;
  };
  int32_t produced = 0;
  while (produced < size) {
    if (read(1)) {
      read(8);
      ++scan.literals;
      ++produced;
      continue;
    }
    int pos = static_cast<int>(read(13));
    if (pos == 0) {
      // A match token at position 0 before the last byte cuts the stream.
      ++scan.zeroPositionsBeforeEnd;
      return scan;
    }
    int len = static_cast<int>(read(4)) + 3;
    ++scan.matches;
    scan.matchList.push_back({pos, len});
    produced += len;
  }
  // The stream must still end with the marker after the last byte.
  if (read(1) == 0 && read(13) == 0) scan.endSeen = true;
  return scan;
}

Bytes Random(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

Bytes Repetitive(size_t n) {
  static const char kText[] = "The quick brown fox jumps over the lazy dog. ";
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(kText[(i * 7 / 5) % (sizeof kText - 1)]);
  return b;
}

Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

TEST(Lzss, GoldenVectors) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes packed;
  };
  const Case cases[] = {
      {"empty input is the end marker alone", {}, {0x00}},
      {"one byte: a literal and the end marker", {'A'}, {0xA0, 0x80}},
      // One literal, then a match of 17 at position 1 (code 14) overlapping
      // the bytes it produces.
      {"18-byte run: literal + match 17 at 1", Filled(18, 'A'), {0xA0, 0x80, 0x03, 0xC0, 0x00}},
      // Three literals, then the repeat of 6 at position 1 (code 3).
      {"abcabcabc: three literals + match 6 at 1", Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'},
       {0xB0, 0xD8, 0xAC, 0x60, 0x00, 0x98, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.input), c.packed);
    int32_t decoded = -1;
    EXPECT_EQ(Decode(c.packed, static_cast<int32_t>(c.input.size()), &decoded), c.input);
    EXPECT_EQ(decoded, static_cast<int32_t>(c.input.size()));
  }
}

TEST(Lzss, EncodeBlockHoldsTheEndMarkerForTinyInputs) {
  EXPECT_GE(LzssEncodeBound(0), 2);
  EXPECT_GE(LzssEncodeBound(1), 2);
  for (int32_t n = 2; n < 64; ++n) EXPECT_GE(LzssEncodeBound(n), (9 * n + 14 + 7) / 8) << n;
}

// A body with nothing to match (no byte repeats, none is the window's
// initial 0) packs at its longest: each byte a literal, a flag bit and 8
// bits, then the end marker, a flag bit and the 13-bit window position 0,
// in completed bytes (a last, partial byte holds only the marker's zero
// bits, which the decoder reads past the end). LzssMaxPacked is exactly
// that, for every size, and the input comes back whole.
TEST(Lzss, TheLongestPackingIsEveryByteALiteralAndTheEndMarker) {
  constexpr int64_t kLiteralBits = 1 + 8, kEndBits = 1 + 13;
  for (int32_t n = 0; n <= 255; ++n) {
    Bytes in;
    for (int32_t i = 1; i <= n; ++i) in.push_back(static_cast<uint8_t>(i));
    const int64_t longest = (n * kLiteralBits + kEndBits) / 8;
    const Bytes packed = Encode(in);
    EXPECT_EQ(static_cast<int64_t>(packed.size()), longest) << n << " bytes";
    EXPECT_EQ(LzssMaxPacked(n), longest) << n << " bytes";
    int32_t decoded = -1;
    EXPECT_EQ(Decode(packed, n, &decoded), in) << n << " bytes";
    EXPECT_EQ(decoded, n);
  }
  for (int64_t n : {int64_t(8192), int64_t(1) << 20, int64_t(0x3fffffff)})
    EXPECT_EQ(LzssMaxPacked(n), (n * kLiteralBits + kEndBits) / 8) << n << " bytes";
}

TEST(Lzss, RoundTripsOfEverySizeAndKind) {
  const size_t sizes[] = {0, 1, 2, 3, 17, 18, 19, 8173, 8174, 8175, 8191, 8192, 8193, 16383, 16384, 16385, 100000};
  for (size_t n : sizes) {
    struct Kind {
      const char* name;
      Bytes data;
    };
    const Kind kinds[] = {
        {"random", Random(n, static_cast<uint32_t>(n))},
        {"repetitive", Repetitive(n)},
        {"one value", Filled(n, 0x5a)},
        {"zeros", Filled(n, 0)},
    };
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(n));
      Bytes packed = Encode(k.data);
      int32_t decoded = -1;
      ASSERT_EQ(Decode(packed, static_cast<int32_t>(n), &decoded), k.data);
      EXPECT_EQ(decoded, static_cast<int32_t>(n));
      TokenScan scan = ScanTokens(packed, static_cast<int32_t>(n));
      EXPECT_EQ(scan.zeroPositionsBeforeEnd, 0);
      EXPECT_TRUE(scan.endSeen);
      for (auto& m : scan.matchList) ASSERT_NE(m.first, 0);
    }
  }
}

TEST(Lzss, RepetitiveInputPacksSmall) {
  Bytes data = Repetitive(100000);
  Bytes packed = Encode(data);
  // 18-byte matches at 18 bits each bound the stream near 1/8 of the input.
  EXPECT_LT(packed.size(), data.size() / 6);
  TokenScan scan = ScanTokens(packed, 100000);
  EXPECT_GT(scan.matches, 100000 / 18 - 100);
}

// A packed stream written token by token, most significant bit first.
struct TokenWriter {
  Bytes bytes;
  size_t bit = 0;
  void Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i, ++bit) {
      if (bit / 8 == bytes.size()) bytes.push_back(0);
      if ((value >> i) & 1) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
  void Literal(uint8_t b) { Bits(1, 1), Bits(b, 8); }
  void Match(int32_t position, int32_t length) { Bits(0, 1), Bits(position, 13), Bits(length - 3, 4); }
  void End() { Bits(0, 14); }
};

// A match whose window position is the current write position is 8,192
// bytes back: it reads the byte about to be overwritten, which is the one
// written a window earlier, or 0 before a window has been written. Never the
// destination's old contents.
TEST(Lzss, AMatchAtTheWritePositionReadsTheByteAWindowBack) {
  struct Case {
    const char* name;
    size_t before;   // literals first
    int32_t length;  // then one match at the write position
  };
  const Case cases[] = {{"early in the stream", 5, 3}, {"two bytes before a window", 8190, 18},
                        {"past a window", 8192 + 10, 18}, {"past two windows", 2 * 8192 + 700, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes literals = Random(c.before, 11);
    TokenWriter w;
    for (uint8_t b : literals) w.Literal(b);
    w.Match(static_cast<int32_t>((c.before + 1) % LZSS_WINDOW_SIZE), c.length);
    w.Literal('!');
    w.End();
    Bytes expect = literals;
    for (int32_t i = 0; i < c.length; ++i) {
      const size_t at = expect.size();
      expect.push_back(at >= LZSS_WINDOW_SIZE ? expect[at - LZSS_WINDOW_SIZE] : 0);
    }
    expect.push_back('!');
    Bytes out(expect.size(), 0xee);
    int32_t decoded = -1;
    LzssDecode(w.bytes.data(), static_cast<int32_t>(w.bytes.size()), out.data(), static_cast<int32_t>(out.size()),
               &decoded);
    EXPECT_EQ(decoded, static_cast<int32_t>(expect.size()));
    EXPECT_EQ(out, expect);
  }
}

TEST(Lzss, WrappedWindowNeverOffersPositionZero) {
  // A long run keeps matching the newest position; the write position
  // passes 0 after each 8,192 bytes, and 0 must never become a match source.
  Bytes data = Filled(3 * 8192 + 100, 'z');
  Bytes packed = Encode(data);
  TokenScan scan = ScanTokens(packed, static_cast<int32_t>(data.size()));
  EXPECT_TRUE(scan.endSeen);
  for (auto& m : scan.matchList) EXPECT_NE(m.first, 0);
  EXPECT_EQ(Decode(packed, static_cast<int32_t>(data.size())), data);
}

TEST(Lzss, StringStoredAtPositionZeroIsNotMatchedThere) {
  // Input byte 8,191 lands at window position 0. A pattern stored there and
  // seen nowhere else would make position 0 the best match for its repeat,
  // which the decoder takes for the end marker.
  Bytes data = Random(12000, 7);
  const char kPattern[] = "#position-zero-pattern#";
  std::memcpy(&data[8191], kPattern, sizeof kPattern - 1);
  std::memcpy(&data[9500], kPattern, sizeof kPattern - 1);
  Bytes packed = Encode(data);
  TokenScan scan = ScanTokens(packed, static_cast<int32_t>(data.size()));
  EXPECT_EQ(scan.zeroPositionsBeforeEnd, 0);
  EXPECT_TRUE(scan.endSeen);
  int32_t decoded = -1;
  EXPECT_EQ(Decode(packed, static_cast<int32_t>(data.size()), &decoded), data);
  EXPECT_EQ(decoded, static_cast<int32_t>(data.size()));
}

// The greedy longest match the encoder must find before each token: the
// longest common prefix (up to 18 bytes and the bytes left) between the
// input at i and any earlier string still in the window, that is 1 to
// 8,174 bytes back (the 18-byte look-ahead holds the rest), never at window
// position 0. The token for the byte at window position 0 is a literal.
int32_t LongestMatch(const Bytes& data, size_t i) {
  const size_t r = (i + 1) % LZSS_WINDOW_SIZE;
  if (r == 0) return 0;
  const size_t limit = std::min<size_t>(LZSS_MAX_MATCH, data.size() - i);
  const size_t maxBack = std::min<size_t>(i, LZSS_WINDOW_SIZE - LZSS_MAX_MATCH);
  size_t best = 0;
  for (size_t d = 1; d <= maxBack && best < limit; ++d) {
    if ((r + LZSS_WINDOW_SIZE - d) % LZSS_WINDOW_SIZE == 0) continue;
    size_t n = 0;
    while (n < limit && data[i - d + n] == data[i + n]) ++n;
    best = std::max(best, n);
  }
  return static_cast<int32_t>(best);
}

TEST(Lzss, EveryTokenCarriesTheLongestMatch) {
  // Inputs with many matches of every length, across the window's wrap.
  Bytes smallAlphabet = Random(20000, 3);
  for (auto& c : smallAlphabet) c = static_cast<uint8_t>('a' + c % 3);
  Bytes phrases = Repetitive(20000);
  for (size_t i = 0; i < phrases.size(); i += 97) phrases[i] = static_cast<uint8_t>(i);
  Bytes runs(20000);
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>((i / 37) % 5 + (i % 4 == 0));
  const Bytes* inputs[] = {&smallAlphabet, &phrases, &runs};
  for (const Bytes* data : inputs) {
    Bytes packed = Encode(*data);
    TokenScan scan = ScanTokens(packed, static_cast<int32_t>(data->size()));
    ASSERT_TRUE(scan.endSeen);
    // Walk the tokens again, now with their lengths, in input order.
    size_t i = 0;
    size_t match = 0;
    int literals = 0;
    while (i < data->size()) {
      int32_t longest = LongestMatch(*data, i);
      if (longest >= LZSS_MIN_MATCH) {
        ASSERT_LT(match, scan.matchList.size()) << "at " << i;
        ASSERT_EQ(scan.matchList[match].second, longest) << "at " << i;
        i += static_cast<size_t>(longest);
        ++match;
      } else {
        ++literals;
        ++i;
      }
    }
    EXPECT_EQ(match, scan.matchList.size());
    EXPECT_EQ(literals, scan.literals);
    EXPECT_EQ(Decode(packed, static_cast<int32_t>(data->size())), *data);
  }
}

TEST(Lzss, DecoderLimits) {
  struct Case {
    const char* name;
    Bytes packed;
    int32_t unpackedSize;
    int32_t expectDecoded;
    Bytes expectPrefix;
  };
  // A literal 'A' then a match at p = write position - 1 (=1) code 15:
  // the last byte 18 times.
  // bits: 1 01000001 | 0 0000000000001 1111 | end
  const Bytes repeat18 = {0xA0, 0x80, 0x03, 0xE0, 0x00};
  const Case cases[] = {
      {"position 0 ends at once", {0x00, 0x00, 0x00}, 10, 0, {}},
      {"match p = w - 1, code 15 repeats the last byte 18 times", repeat18, 19, 19, Filled(19, 'A')},
      {"output stops at the unpacked size", repeat18, 5, 5, Filled(5, 'A')},
      {"empty packed data reads as zeros: the end", {}, 4, 0, {}},
      // A literal whose bits run past the packed data: the zero fill
      // completes it (0xA0 = 1 0100000, then 0 from the fill).
      {"bytes past the end read as zero", {0xA0}, 1, 1, {0x40}},
      // 0x7f... a match at a window position not written yet gives zeros.
      {"unwritten window positions read as zero", {0x7f, 0xff, 0xc0}, 18, 18, Filled(18, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> dest(c.unpackedSize + 8, 0xEE);
    int32_t decoded = -1;
    uint8_t* out = LzssDecode(c.packed.empty() ? nullptr : c.packed.data(), static_cast<int32_t>(c.packed.size()),
                              dest.data(), c.unpackedSize, &decoded);
    ASSERT_EQ(out, dest.data());
    EXPECT_EQ(decoded, c.expectDecoded);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + c.expectDecoded), c.expectPrefix);
    // Nothing past what was produced is touched.
    for (size_t i = c.expectDecoded; i < dest.size(); ++i) ASSERT_EQ(dest[i], 0xEE) << i;
  }
}

TEST(Lzss, NewDecodeBlockIsZeroFilledPastAShortStream) {
  int32_t decoded = -1;
  const uint8_t end[] = {0x00, 0x00};
  uint8_t* block = LzssDecode(end, 2, nullptr, 64, &decoded);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(decoded, 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  std::free(block);
  EXPECT_EQ(LzssDecode(end, 2, nullptr, -1, &decoded), nullptr);
}

}  // namespace
