// What the per-frame walks over the fixed pools share. Their records lie
// hundreds of bytes to kilobytes apart and one record's step takes less time
// than a fetch from memory, so a walk asks the cache for the records a few
// places ahead while it steps this one.
//
// A record a walk fetches keeps the fields the walk reads together at its
// start and names their extent in a specialisation of kHotBytes beside its
// definition; static_asserts there (HotFieldIn) check that every field the
// walk reads lies inside it, so a reorder that moves one out fails to build.
#pragma once
#include <cstddef>

// For the few hot functions whose call the compiler would otherwise keep.
#define QZ09_ALWAYS_INLINE __attribute__((always_inline)) inline

constexpr size_t kCacheLine = 64;

// The bytes at the start of a record a walk reads; 0: not fetched as a whole.
template <class T>
inline constexpr size_t kHotBytes = 0;

// Whether the field at [offset, offset + size) lies in T's hot bytes.
template <class T>
constexpr bool HotFieldIn(size_t offset, size_t size) {
  return offset + size <= kHotBytes<T>;
}

// Asks the cache for every line of bytes [0, kBytes) at p, wherever p falls
// on a line (the records are not line-aligned). Always inline: a function
// holding only fetches is taken for one without effects, and its calls are
// dropped.
template <size_t kBytes>
QZ09_ALWAYS_INLINE void FetchLines(const void* p) {
  static_assert(kBytes > 0, "nothing to fetch");
  const char* c = static_cast<const char*>(p);
  for (size_t at = 0; at < kBytes; at += kCacheLine) __builtin_prefetch(c + at);
  if (kBytes % kCacheLine != 1) __builtin_prefetch(c + kBytes - 1);
}

// The hot lines of a record.
template <class T>
QZ09_ALWAYS_INLINE void FetchHot(const T* record) {
  FetchLines<kHotBytes<T>>(record);
}

// Whether a pool's walk fetches whole records ahead by slot: with most slots
// in use (as the last walk counted them) the slots a few places on are
// mostly the next records it steps; with few, a walk fetches by the link it
// follows, or lets the lines it tests stream in by themselves.
constexpr bool MostSlotsInUse(int live, int pool) { return live > pool / 2; }
