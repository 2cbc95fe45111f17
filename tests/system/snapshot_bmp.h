// A Home screenshot as the program writes it: a 640 x 480, 24-bit BMP
// whose rows go bottom up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/main_window.h"
#include "tests/test_util.h"

namespace testsystem {

struct Bmp {
  std::string bytes;
  bool Valid() const { return bytes.size() == SNAPSHOT_FILE_SIZE && bytes.compare(0, 2, "BM") == 0; }
  // 0xRRGGBB of a pixel.
  uint32_t At(int x, int y) const {
    const size_t at = SNAPSHOT_HEADER_SIZE + (size_t(479 - y) * 640 + size_t(x)) * 3;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

// Waits until the program has written the whole file at path.
inline bool ReadWhenWhole(const std::string& path, Bmp* shot) {
  return testutil::WaitUntil([&] {
    shot->bytes = testutil::ReadFile(path);
    return shot->Valid();
  });
}

}  // namespace testsystem
