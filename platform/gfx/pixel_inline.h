// Pixel conversion between formats through 0xAARRGGBB, inline so that a
// loop over pixels of one known format compiles to that format's code alone
// (ReadPixel and WritePixel are these; platform layer only).
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace platform {

__attribute__((always_inline)) inline Color ReadPixelInline(const uint8_t* p, TextureFormat format) {
  switch (format) {
    case TextureFormat::A8R8G8B8:
      return static_cast<Color>(p[0]) | (static_cast<Color>(p[1]) << 8) |
             (static_cast<Color>(p[2]) << 16) | (static_cast<Color>(p[3]) << 24);
    case TextureFormat::X8R8G8B8:
      return static_cast<Color>(p[0]) | (static_cast<Color>(p[1]) << 8) |
             (static_cast<Color>(p[2]) << 16) | 0xff000000u;
    case TextureFormat::R8G8B8:
      return static_cast<Color>(p[0]) | (static_cast<Color>(p[1]) << 8) |
             (static_cast<Color>(p[2]) << 16) | 0xff000000u;
    case TextureFormat::R5G6B5: {
      uint32_t v = p[0] | (p[1] << 8);
      uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      return MakeArgb(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
    case TextureFormat::X1R5G5B5:
    case TextureFormat::A1R5G5B5: {
      uint32_t v = p[0] | (p[1] << 8);
      uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      uint32_t a = (format == TextureFormat::X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
      return MakeArgb(a, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
    case TextureFormat::A4R4G4B4: {
      uint32_t v = p[0] | (p[1] << 8);
      uint32_t a = (v >> 12) & 15, r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
      return MakeArgb(a * 17, r * 17, g * 17, b * 17);
    }
    default:
      return 0;
  }
}

__attribute__((always_inline)) inline void WritePixelInline(uint8_t* p, TextureFormat format, Color c) {
  uint32_t a = ColorA(c), r = ColorR(c), g = ColorG(c), b = ColorB(c);
  switch (format) {
    case TextureFormat::A8R8G8B8:
    case TextureFormat::X8R8G8B8:
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      p[3] = static_cast<uint8_t>(format == TextureFormat::A8R8G8B8 ? a : 0xff);
      break;
    case TextureFormat::R8G8B8:
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      break;
    case TextureFormat::R5G6B5: {
      uint32_t v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case TextureFormat::X1R5G5B5:
    case TextureFormat::A1R5G5B5: {
      uint32_t v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      if (format == TextureFormat::X1R5G5B5 || a >= 0x80) v |= 0x8000;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case TextureFormat::A4R4G4B4: {
      uint32_t v = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    default:
      break;
  }
}

// A1R5G5B5 pixels as four 16-bit lanes, blue, green, red and alpha from the
// bottom, each the 8-bit channel ReadPixelInline gives: the sum of one entry
// per byte. The low byte holds blue and green's low three bits, the high one
// green's top two, red and alpha; green's expansion 8g + (g >> 2) splits
// without carry into 8 gl + (gl >> 2) and 66 gh, as g = gl + 8 gh with gl
// below 8. Lanes of four pixels summed stay under 1,024.
struct Lanes1555 {
  uint64_t low[256];
  uint64_t high[256];
};

constexpr Lanes1555 MakeLanes1555() {
  Lanes1555 t = {};
  for (uint32_t b = 0; b < 256; ++b) {
    const uint64_t blue = b & 31, greenLow = b >> 5;
    t.low[b] = ((blue << 3) | (blue >> 2)) | ((8 * greenLow + (greenLow >> 2)) << 16);
    const uint64_t greenHigh = b & 3, red = (b >> 2) & 31, alpha = (b & 0x80) != 0 ? 255 : 0;
    t.high[b] = ((66 * greenHigh) << 16) | (((red << 3) | (red >> 2)) << 32) | (alpha << 48);
  }
  return t;
}

__attribute__((always_inline)) inline uint64_t LanesOf1555(const Lanes1555& t, const uint8_t* p) {
  return t.low[p[0]] + t.high[p[1]];
}

// The 0xAARRGGBB average of a 2 x 2 block of A1R5G5B5 pixels (two side by
// side in each row), each channel (sum + 2) >> 2 of the four as read.
__attribute__((always_inline)) inline Color HalveBlock1555(const Lanes1555& t, const uint8_t* top,
                                                           const uint8_t* bottom) {
  const uint64_t sum = LanesOf1555(t, top) + LanesOf1555(t, top + 2) + LanesOf1555(t, bottom) +
                       LanesOf1555(t, bottom + 2) + 0x0002000200020002ull;
  uint64_t v = (sum >> 2) & 0x00FF00FF00FF00FFull;
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<Color>(v | (v >> 16));
}

}  // namespace platform
