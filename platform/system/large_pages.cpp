#include "platform/system/large_pages.h"

#include <sys/mman.h>

// Linux 6.1: collapse the range's pages into large pages at once. Older C
// libraries do not name it; older kernels answer EINVAL, which is ignored
// (so does a newer one at times, when the pages are already large).
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// Set by the linker: the first byte of the zero-initialised data and the
// end of the program's data.
extern "C" char __bss_start[];
extern "C" char _end[];

namespace platform {

LargePageSpan LargePagesWithin(uintptr_t begin, size_t bytes) {
  const uintptr_t mask = kLargePageBytes - 1;
  if (begin > UINTPTR_MAX - mask || bytes > UINTPTR_MAX - begin) return LargePageSpan{0, 0};
  const uintptr_t first = (begin + mask) & ~mask;
  const uintptr_t last = (begin + bytes) & ~mask;
  return first < last ? LargePageSpan{first, last} : LargePageSpan{0, 0};
}

namespace {

// The large-page-aligned part of the static data, or {0, 0}.
LargePageSpan StaticDataSpan() {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(__bss_start);
  const uintptr_t end = reinterpret_cast<uintptr_t>(_end);
  if (end <= begin) return LargePageSpan{0, 0};
  return LargePagesWithin(begin, end - begin);
}

}  // namespace

void BackStaticDataWithLargePages() {
  const LargePageSpan span = StaticDataSpan();
  if (span.end <= span.begin) return;
  (void)madvise(reinterpret_cast<void*>(span.begin), span.end - span.begin, MADV_HUGEPAGE);
}

void CollapseStaticDataIntoLargePages() {
  const LargePageSpan span = StaticDataSpan();
  if (span.end <= span.begin) return;
  void* at = reinterpret_cast<void*>(span.begin);
  const size_t length = span.end - span.begin;
  if (madvise(at, length, MADV_HUGEPAGE) != 0) return;
  (void)madvise(at, length, MADV_COLLAPSE);
}

}  // namespace platform
