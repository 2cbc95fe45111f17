#include "core/lzss.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kWindowMask = LZSS_WINDOW_SIZE - 1;
// Position 0 means "none" in the stream (it is the end marker) and in the
// tree; it is never inserted, so it is never offered as a match.
constexpr int32_t kNil = 0;

// The search tree is split by the first LZSS_MIN_MATCH bytes of each string:
// one binary tree per bucket of a hash of those bytes. Every string that
// shares r's first three bytes lies in r's bucket, so the walk still meets
// the longest match of the whole window (a shorter one is sent as a
// literal anyway), and packed sizes equal a single tree's; only the choice
// among equally long matches can differ (a few tokens in thousands), which
// no reader can tell: a decoder takes whatever position it is given. The
// split keeps each walk short where one tree degenerates into long chains
// (gradients, tables): images pack about twelve times, random bytes seven
// times and text twice as fast as through one tree (bench_lzss).
constexpr int32_t kBucketBits = 15;
constexpr int32_t kBuckets = 1 << kBucketBits;
// Bucket b's root hangs from the larger side of link node kRootLink + b,
// so that relinking a node never asks whether its parent is a root.
constexpr int32_t kRootLink = LZSS_WINDOW_SIZE;
static_assert(kRootLink + kBuckets - 1 <= 0xffff, "tree links are 16 bits");

// The encoder's state. The window is followed by a copy of its first
// LZSS_MAX_MATCH - 1 bytes so that an 18-byte comparison never wraps.
// child[p][0] is p's smaller side, child[p][1] its larger side; the two sit
// together because the walk reads one of them at every step.
struct LzssTree {
  uint8_t window[LZSS_WINDOW_SIZE + LZSS_MAX_MATCH - 1];
  uint16_t child[kRootLink + kBuckets][2];  // 16-bit links keep the trees in the cache
  uint16_t parent[LZSS_WINDOW_SIZE];         // kNil: not in the tree
};

LzssTree g_Tree;

inline void StoreWindowByte(int32_t pos, uint8_t c) {
  g_Tree.window[pos] = c;
  if (pos < LZSS_MAX_MATCH - 1) g_Tree.window[pos + LZSS_WINDOW_SIZE] = c;
}

// Written for a missing child too: parent[0] is scratch, never read for
// position 0 (which is never in the tree), and cheaper than a branch.
inline void SetParent(int32_t node, int32_t parent) { g_Tree.parent[node] = static_cast<uint16_t>(parent); }

// Points the link of up that held old at node instead; up is a tree node
// or a bucket's root link node (whose smaller side stays kNil).
inline void ReplaceLink(int32_t up, int32_t old, int32_t node) {
  LzssTree& t = g_Tree;
  t.child[up][t.child[up][1] == old] = static_cast<uint16_t>(node);
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// The 18 bytes at a position as three big-endian words, which compare as
// their bytes do, first byte first.
struct PrefixKey {
  uint64_t w0, w1;
  uint32_t w2;
};

inline PrefixKey LoadKey(const uint8_t* p) {
  return {LoadBigEndian64(p), LoadBigEndian64(p + 8), (static_cast<uint32_t>(p[16]) << 8) | p[17]};
}

// Length of the common prefix of key and the 18 bytes at b, and whether the
// key's first differing byte is lower.
inline int32_t ComparePrefix(const PrefixKey& key, const uint8_t* b, bool* lower) {
  PrefixKey other = LoadKey(b);
  uint64_t d0 = key.w0 ^ other.w0, d1 = key.w1 ^ other.w1;
  uint32_t d2 = key.w2 ^ other.w2;
  // The "| 1" only keeps clz defined; a word that is equal is never chosen.
  int32_t l0 = __builtin_clzll(d0 | 1) >> 3;
  int32_t l1 = 8 + (__builtin_clzll(d1 | 1) >> 3);
  // The last two bytes sit in bits 31..16; bit 14 stops the count at 18.
  int32_t l2 = 16 + (__builtin_clz((d2 << 16) | 0x4000u) >> 3);
  int32_t length = d1 ? l1 : l2;
  bool lt = d1 ? key.w1 < other.w1 : key.w2 < other.w2;
  length = d0 ? l0 : length;
  *lower = d0 ? key.w0 < other.w0 : lt;
  return length;
}

// The bucket of the string's first three bytes (the top of w0).
inline int32_t BucketOf(const PrefixKey& key) {
  uint32_t v = static_cast<uint32_t>(key.w0 >> 40);
  return static_cast<int32_t>((v * 2654435761u) >> (32 - kBucketBits));
}

// r takes the place in the tree of p, which equals it in all 18 bytes.
inline __attribute__((always_inline)) void ReplaceNode(int32_t p, int32_t r) {
  LzssTree& t = g_Tree;
  int32_t up = t.parent[p];
  t.parent[r] = static_cast<uint16_t>(up);
  t.child[r][0] = t.child[p][0];
  t.child[r][1] = t.child[p][1];
  SetParent(t.child[p][0], r);
  SetParent(t.child[p][1], r);
  ReplaceLink(up, p, r);
  t.parent[p] = kNil;
}

// Inserts r into its bucket's tree and gives the longest match found on
// the way through length / position (length 0 for an empty bucket). They
// come in holding the previous insertion's result. Without kFindMatch the
// caller discards the match (all but the last step of a token), so only a
// full-length one, which the next insertion's shortcut needs, is reported;
// any other gives length 0. The tree changes the same either way.
template <bool kFindMatch>
inline __attribute__((always_inline)) void InsertNode(int32_t r, int32_t& length, int32_t& position) {
  LzssTree& t = g_Tree;
  const uint8_t* at = &t.window[r];
  // After a full-length match at q, q + 1 often equals r in all 18 bytes
  // (runs, repeated records). Such a node is the only one equal to r, and
  // the walk would end at it with that result, so take it directly. When
  // the last insertion was r - 1 only the 18th byte can differ; it is
  // tried first, the rest is checked all the same.
  const int32_t next = (position + 1) & kWindowMask;
  if (length == LZSS_MAX_MATCH && next != kNil && t.parent[next] != kNil) {
    if (at[LZSS_MAX_MATCH - 1] == t.window[next + LZSS_MAX_MATCH - 1] &&
        std::memcmp(at, &t.window[next], LZSS_MAX_MATCH - 1) == 0) {
      position = next;
      ReplaceNode(next, r);
      return;
    }
  }
  const PrefixKey key = LoadKey(at);
  const int32_t bucket = BucketOf(key);
  t.child[r][0] = t.child[r][1] = kNil;
  int32_t p = t.child[kRootLink + bucket][1];
  if (p == kNil) {
    t.child[kRootLink + bucket][1] = static_cast<uint16_t>(r);
    t.parent[r] = static_cast<uint16_t>(kRootLink + bucket);
    length = 0;
    return;
  }
  int32_t best = 0;
  int32_t bestPosition = p;
  for (;;) {
    bool lower;
    int32_t i;
    if (kFindMatch) {
      i = ComparePrefix(key, &t.window[p], &lower);
    } else {
      PrefixKey other = LoadKey(&t.window[p]);
      uint64_t d0 = key.w0 ^ other.w0, d1 = key.w1 ^ other.w1;
      uint32_t d2 = key.w2 ^ other.w2;
      i = (d0 | d1 | d2) == 0 ? LZSS_MAX_MATCH : 0;
      lower = d0 ? key.w0 < other.w0 : d1 ? key.w1 < other.w1 : key.w2 < other.w2;
    }
    // ">=": among equal lengths the node met last wins.
    int32_t keep = -static_cast<int32_t>(i < best);
    bestPosition = (bestPosition & keep) | (p & ~keep);
    best = (best & keep) | (i & ~keep);
    if (i >= LZSS_MAX_MATCH) break;
    int side = !lower;
    int32_t down = t.child[p][side];
    if (down == kNil) {
      t.child[p][side] = static_cast<uint16_t>(r);
      t.parent[r] = static_cast<uint16_t>(p);
      length = kFindMatch ? best : 0;
      position = bestPosition;
      return;
    }
    p = down;
  }
  length = best;
  position = bestPosition;
  ReplaceNode(p, r);
}

inline __attribute__((always_inline)) void DeleteNode(int32_t p) {
  LzssTree& t = g_Tree;
  if (p == kNil || t.parent[p] == kNil) return;
  int32_t q;
  if (t.child[p][1] == kNil) {
    q = t.child[p][0];
  } else if (t.child[p][0] == kNil) {
    q = t.child[p][1];
  } else {
    // The largest node of the smaller side takes p's place.
    q = t.child[p][0];
    if (t.child[q][1] != kNil) {
      do {
        q = t.child[q][1];
      } while (t.child[q][1] != kNil);
      t.child[t.parent[q]][1] = t.child[q][0];
      SetParent(t.child[q][0], t.parent[q]);
      t.child[q][0] = t.child[p][0];
      SetParent(t.child[p][0], q);
    }
    t.child[q][1] = t.child[p][1];
    SetParent(t.child[p][1], q);
  }
  int32_t up = t.parent[p];
  SetParent(q, up);
  ReplaceLink(up, p, q);
  t.parent[p] = kNil;
}

// MSB-first bit output into a block known to be large enough.
struct BitWriter {
  uint8_t* out;
  int32_t length;  // completed bytes
  uint32_t acc;    // pending bits, right-aligned
  int32_t count;   // number of pending bits (< 8 between calls)

  void Put(uint32_t bits, int32_t n) {
    acc = (acc << n) | bits;
    count += n;
    while (count >= 8) {
      count -= 8;
      out[length++] = static_cast<uint8_t>(acc >> count);
    }
    acc &= (1u << count) - 1;
  }
};

}  // namespace

int32_t LzssEncodeBound(int32_t size) {
  if (size < 0) return 0;
  // 9 bits per literal plus the 14-bit end marker fit in twice the input
  // from two bytes on; below that the end marker alone needs two bytes.
  return size < 2 ? 2 : size * 2;
}

uint8_t* LzssEncode(const uint8_t* data, int32_t size, int32_t* outLength) {
  if (outLength) *outLength = 0;
  if (size < 0 || size > 0x3fffffff || (size > 0 && !data)) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(LzssEncodeBound(size)));
  if (!block) return nullptr;
  BitWriter bits{block, 0, 0, 0};
  LzssTree& t = g_Tree;

  std::memset(t.window, 0, sizeof t.window);
  std::memset(t.parent, 0, sizeof t.parent);
  std::memset(t.child[kRootLink], 0, sizeof t.child[0] * kBuckets);

  int32_t in = 0;
  int32_t lookAhead = 0;
  while (lookAhead < LZSS_MAX_MATCH && in < size) {
    StoreWindowByte(1 + lookAhead, data[in++]);
    ++lookAhead;
  }
  int32_t r = 1;
  int32_t matchLength = 0;
  int32_t position = 0;
  // Position 1 starts its bucket's tree: nothing before it to match.
  if (lookAhead > 0) InsertNode<true>(r, matchLength, position);
  int32_t m = 0;
  while (lookAhead > 0) {
    if (m > lookAhead) m = lookAhead;
    if (m >= LZSS_MIN_MATCH) {
      // Flag 0, the 13-bit position and the 4-bit length code.
      bits.Put(static_cast<uint32_t>(position) << 4 | static_cast<uint32_t>(m - LZSS_MIN_MATCH), 18);
    } else {
      bits.Put(0x100u | t.window[r], 9);
      m = 1;
    }
    int32_t steps = m;
    m = 0;
    for (int32_t k = 0; k < steps; ++k) {
      int32_t s = (r + LZSS_MAX_MATCH) & kWindowMask;
      DeleteNode(s);
      if (in < size)
        StoreWindowByte(s, data[in++]);
      else
        --lookAhead;
      r = (r + 1) & kWindowMask;
      // Position 0 is the end marker: after every 8,192 bytes one byte is
      // sent as a literal instead of being offered as a match source.
      if (lookAhead > 0 && r != kNil) {
        if (k + 1 == steps)
          InsertNode<true>(r, matchLength, position);
        else
          InsertNode<false>(r, matchLength, position);
        m = matchLength;
      } else {
        m = 0;
      }
    }
  }
  bits.Put(0, 14);  // end marker; a trailing partial byte of zeros is dropped
  if (outLength) *outLength = bits.length;
  return block;
}

uint8_t* LzssDecode(const uint8_t* packed, int32_t packedSize, uint8_t* destination,
                    int32_t unpackedSize, int32_t* decodedSize) {
  if (decodedSize) *decodedSize = 0;
  if (unpackedSize < 0) return nullptr;
  if (!packed || packedSize < 0) packedSize = 0;
  uint8_t* out = destination;
  if (!out) {
    out = static_cast<uint8_t*>(std::calloc(unpackedSize > 0 ? unpackedSize : 1, 1));
    if (!out) return nullptr;
  }
  // The output is its own window: window position w holds output byte
  // w - 1 (mod 8,192), and positions not yet written hold 0.
  const uint8_t* src = packed;
  const uint8_t* srcEnd = packed + packedSize;
  uint64_t acc = 0;  // left-aligned pending bits
  int32_t count = 0;
  int32_t written = 0;
  const int32_t end = unpackedSize;

  auto refill = [&]() {
    // Keeps at least 18 bits, a whole match token, ready.
    if (srcEnd - src >= 8 && count <= 32) {
      uint32_t next = (static_cast<uint32_t>(src[0]) << 24) | (static_cast<uint32_t>(src[1]) << 16) |
                      (static_cast<uint32_t>(src[2]) << 8) | src[3];
      acc |= static_cast<uint64_t>(next) << (32 - count);
      count += 32;
      src += 4;
    } else {
      while (count <= 56) {
        uint64_t b = src < srcEnd ? *src++ : 0;
        acc |= b << (56 - count);
        count += 8;
      }
    }
  };

  while (written < end) {
    if (count < 18) refill();
    if (acc >> 63) {
      out[written++] = static_cast<uint8_t>(acc >> 55);
      acc <<= 9;
      count -= 9;
      continue;
    }
    int32_t position = static_cast<int32_t>((acc >> 50) & kWindowMask);
    if (position == 0) break;
    int32_t length = static_cast<int32_t>((acc >> 46) & 15) + LZSS_MIN_MATCH;
    acc <<= 18;
    count -= 18;
    // Distance back from the current write position (written + 1): 1 to
    // 8,192, where 8,192 reads the byte about to be overwritten.
    int32_t distance = ((written + 1 - position) & kWindowMask);
    if (distance == 0) distance = LZSS_WINDOW_SIZE;
    if (length > end - written) length = end - written;
    int32_t from = written - distance;
    if (from >= 0 && distance >= length) {
      std::memcpy(out + written, out + from, length);
      written += length;
    } else {
      for (int32_t i = 0; i < length; ++i, ++from) out[written++] = from >= 0 ? out[from] : 0;
    }
  }
  if (decodedSize) *decodedSize = written;
  return out;
}
