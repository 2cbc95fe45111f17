// Large pages for the static data: the aligned span inside a range, and the
// request leaving every byte of the data as it was (whether or not the
// system grants it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/system/large_pages.h"

namespace {

using platform::kLargePageBytes;
using platform::LargePagesWithin;

TEST(LargePages, TheSpanIsTheWholeLargePagesInsideTheRange) {
  constexpr uintptr_t L = kLargePageBytes;
  struct Case {
    uintptr_t begin;
    size_t bytes;
    uintptr_t first, last;  // first == last: none
  } cases[] = {
      {0, 0, 0, 0},
      {L, L - 1, 0, 0},
      {L + 1, L, 0, 0},
      {L, L, L, 2 * L},
      {L - 1, L + 1, L, 2 * L},
      {L - 1, L + 2, L, 2 * L},
      {L + 1, 3 * L, 2 * L, 4 * L},
      {3, 5 * L, L, 5 * L},
      {UINTPTR_MAX - 10, 5, 0, 0},
      {UINTPTR_MAX - L, L, 0, 0},
      {L, SIZE_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.begin << " + " << c.bytes);
    const platform::LargePageSpan s = LargePagesWithin(c.begin, c.bytes);
    if (c.first == c.last) {
      EXPECT_LE(s.end, s.begin);
    } else {
      EXPECT_EQ(s.begin, c.first);
      EXPECT_EQ(s.end, c.last);
    }
  }
}

// Large enough to hold whole large pages wherever the linker puts it.
uint32_t g_aWords[(6u << 20) / sizeof(uint32_t)];

TEST(LargePages, TheRequestKeepsTheStaticData) {
  for (size_t i = 0; i < sizeof g_aWords / sizeof g_aWords[0]; ++i) g_aWords[i] = static_cast<uint32_t>(i * 2654435761u);
  platform::BackStaticDataWithLargePages();
  platform::BackStaticDataWithLargePages();
  platform::CollapseStaticDataIntoLargePages();
  platform::CollapseStaticDataIntoLargePages();
  for (size_t i = 0; i < sizeof g_aWords / sizeof g_aWords[0]; ++i)
    ASSERT_EQ(g_aWords[i], static_cast<uint32_t>(i * 2654435761u)) << i;
}

}  // namespace
