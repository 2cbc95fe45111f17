// Large pages for the program's static data. The fixed pools (enemies,
// bullets, items, effects) are static objects of about 20 MB whose records
// lie kilobytes apart; a frame's walks touch a few lines of thousands of
// 4 KB pages, more than the address cache holds. Backed by 2 MB pages they
// take a few entries. Only a request: where the system cannot or will not,
// the pages stay as they are.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// The large-page-aligned part of [begin, begin + bytes): end <= begin when
// none lies wholly inside.
struct LargePageSpan {
  uintptr_t begin, end;
};
constexpr uintptr_t kLargePageBytes = uintptr_t{2} << 20;
LargePageSpan LargePagesWithin(uintptr_t begin, size_t bytes);

// Asks for large pages over the program's zero-initialised static data, now
// (its pages are in use from start-up) and for pages touched later. Called
// once at start, before the first frame; harmless when called again.
void BackStaticDataWithLargePages();

}  // namespace platform
