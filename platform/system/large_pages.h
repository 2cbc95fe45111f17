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

// Marks the program's zero-initialised static data as wanting large pages:
// pages first touched from now on come as large ones, and the kernel's
// background collapser (khugepaged) folds the ones in use already (the
// pools' constructors touch them before main) within its first scans, some
// tens of seconds into a run, while the title shows. A few microseconds:
// nothing is moved on the caller's time. Harmless when called again.
void BackStaticDataWithLargePages();
// The same, and the pages in use collapsed at once on the caller's time
// (up to tens of milliseconds): for a measurement that starts at once and
// should see the pools as a run sees them once the collapser has been
// through.
void CollapseStaticDataIntoLargePages();

}  // namespace platform
