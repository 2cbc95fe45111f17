// The image-loading and surface-copying helpers: decode, colour key,
// scale with a filter, convert into the destination format.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/image_codec.h"
#include "platform/gfx/pixel_inline.h"

namespace platform {

namespace {

// Holds pixels as packed 32-bit ARGB, row-major with no padding, so pixel (x, y) is argb[y * width
// + x]; every loader converts into this form before Put writes it out.
struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;
};

// Returns the smallest power of two not below v, and 1 for v of 0 or 1; for example 300 gives 512.
// It stops at 0x80000000, so a value above 2^31 cannot shift the result to 0.
uint32_t NextPow2(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

Rect WholeRect(uint32_t w, uint32_t h) { return Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}; }

// Right and bottom are exclusive, and the rectangle must be non-empty and lie wholly inside w by
// h; for example {0, 0, 640, 480} passes for a 640 x 480 image, while {0, 0, 641, 480} fails.
bool ValidRect(const Rect& r, uint32_t w, uint32_t h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= static_cast<int32_t>(w) && r.bottom <= static_cast<int32_t>(h);
}

// Source rectangle of an ARGB image, colour key applied.
bool Extract(const uint32_t* argb, uint32_t stridePixels, uint32_t w, uint32_t h, const Rect* srcRect,
             Color colorKey, Pixels* out) {
  // A null srcRect means the whole image; any rectangle that is empty or reaches outside the image
  // makes the extraction fail before out is touched.
  Rect r = srcRect ? *srcRect : WholeRect(w, h);
  if (!ValidRect(r, w, h)) return false;
  out->width = static_cast<uint32_t>(r.right - r.left);
  out->height = static_cast<uint32_t>(r.bottom - r.top);
  out->argb.resize(static_cast<size_t>(out->width) * out->height);
  for (uint32_t y = 0; y < out->height; ++y) {
    // stridePixels counts pixels, not bytes; the callers pass the image width because decoded rows
    // are packed.
    const uint32_t* src = argb + static_cast<size_t>(r.top + y) * stridePixels + r.left;
    uint32_t* dst = out->argb.data() + static_cast<size_t>(y) * out->width;
    for (uint32_t x = 0; x < out->width; ++x) {
      uint32_t c = src[x];
      // A colour key of 0 turns keying off. Otherwise an exact ARGB match, alpha included, becomes
      // 0, which is transparent black.
      dst[x] = (colorKey != 0 && c == colorKey) ? 0u : c;
    }
  }
  return true;
}

// Channel 0 is the low byte (blue) and channel 3 the high byte (alpha), matching Unpack. Adding
// 0.5 and truncating rounds half up, with clamping to 0–255; for example 127.5 gives 128 and -3
// gives 0.
uint32_t PackRounded(const float ch[4]) {
  uint32_t v[4];
  for (int i = 0; i < 4; ++i) {
    float f = ch[i] + 0.5f;
    v[i] = f <= 0.0f ? 0u : f >= 255.0f ? 255u : static_cast<uint32_t>(f);
  }
  return MakeArgb(v[3], v[2], v[1], v[0]);
}

void Unpack(uint32_t c, float ch[4]) {
  ch[0] = static_cast<float>(c & 0xff);
  ch[1] = static_cast<float>((c >> 8) & 0xff);
  ch[2] = static_cast<float>((c >> 16) & 0xff);
  ch[3] = static_cast<float>(c >> 24);
}

// The coordinates are clamped into the image so edge pixels repeat, and x1 and y1 are clamped so a
// one-pixel-wide row reads the same pixel twice. Example: fx 1.25 gives x0 1, x1 2 and tx 0.25, so
// channels 10 and 50 blend to 10 + 40 * 0.25 = 20.
uint32_t SampleLinear(const Pixels& s, float fx, float fy) {
  fx = std::max(0.0f, std::min(fx, static_cast<float>(s.width - 1)));
  fy = std::max(0.0f, std::min(fy, static_cast<float>(s.height - 1)));
  uint32_t x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
  uint32_t x1 = std::min(x0 + 1, s.width - 1), y1 = std::min(y0 + 1, s.height - 1);
  float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  float a[4], b[4], c[4], d[4], r[4];
  Unpack(s.argb[y0 * s.width + x0], a);
  Unpack(s.argb[y0 * s.width + x1], b);
  Unpack(s.argb[y1 * s.width + x0], c);
  Unpack(s.argb[y1 * s.width + x1], d);
  for (int i = 0; i < 4; ++i) {
    float top = a[i] + (b[i] - a[i]) * tx;
    float bottom = c[i] + (d[i] - c[i]) * tx;
    r[i] = top + (bottom - top) * ty;
  }
  return PackRounded(r);
}

// Average of the source area a destination pixel covers (each source pixel
// weighted by its overlap).
uint32_t SampleArea(const Pixels& s, double x0, double x1, double y0, double y1) {
  // The span x0 to x1 may start and end mid-pixel. With x from 0.0 to 1.5, pixel 0 weighs 1 and
  // pixel 1 weighs 0.5. Pixels outside the image are skipped and add no weight, so the average
  // covers only the part inside.
  double acc[4] = {0, 0, 0, 0};
  double total = 0;
  int ix0 = static_cast<int>(std::floor(x0)), ix1 = static_cast<int>(std::ceil(x1));
  int iy0 = static_cast<int>(std::floor(y0)), iy1 = static_cast<int>(std::ceil(y1));
  for (int y = iy0; y < iy1; ++y) {
    double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    if (wy <= 0 || y < 0 || y >= static_cast<int>(s.height)) continue;
    for (int x = ix0; x < ix1; ++x) {
      double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      if (wx <= 0 || x < 0 || x >= static_cast<int>(s.width)) continue;
      float ch[4];
      Unpack(s.argb[static_cast<size_t>(y) * s.width + x], ch);
      double w = wx * wy;
      for (int i = 0; i < 4; ++i) acc[i] += ch[i] * w;
      total += w;
    }
  }
  float r[4] = {0, 0, 0, 0};
  // When nothing inside the image was covered, the total stays 0 and the result is transparent
  // black rather than a division by zero.
  if (total > 0) {
    for (int i = 0; i < 4; ++i) r[i] = static_cast<float>(acc[i] / total);
  }
  return PackRounded(r);
}

// SampleArea over a 2 × 2 block, in integers: the four weights are 1, so
// the average is the channels' sum / 4, rounded half up as PackRounded does.
__attribute__((always_inline)) inline uint32_t AverageOfFour(const uint32_t* p, uint32_t stride) {
  const uint32_t a = p[0], b = p[1], c = p[stride], d = p[stride + 1];
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t sum = ((a >> shift) & 0xffu) + ((b >> shift) & 0xffu) + ((c >> shift) & 0xffu) + ((d >> shift) & 0xffu);
    // Adding 2 before the shift rounds the quarter half up. A sum of 7 gives 9 >> 2 = 2, and a sum
    // of 6 gives 8 >> 2 = 2. The largest sum is 1020, which gives 255, so no channel carries into
    // the next.
    out |= ((sum + 2u) >> 2) << shift;
  }
  return out;
}

// count pixels of bpp bytes each, all the bytes of pixel.
void FillPixels(uint8_t* p, uint32_t count, const uint8_t* pixel, uint32_t bpp) {
  // An all-zero four-byte pixel takes a single memset. A pixel of any width other than 2 or 4,
  // such as 3 bytes, is copied whole, pixel by pixel.
  if (bpp == 4) {
    uint32_t v;
    std::memcpy(&v, pixel, 4);
    if (v == 0) {
      std::memset(p, 0, static_cast<size_t>(count) * 4);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) std::memcpy(p + 4 * i, &v, 4);
  } else if (bpp == 2) {
    uint16_t v;
    std::memcpy(&v, pixel, 2);
    for (uint32_t i = 0; i < count; ++i) std::memcpy(p + 2 * i, &v, 2);
  } else {
    for (uint32_t i = 0; i < count; ++i) std::memcpy(p + static_cast<size_t>(i) * bpp, pixel, bpp);
  }
}

// Writes src (scaled into dstRect of dst by filter).
GfxResult Put(Surface* dst, const Rect* dstRect, const Pixels& src, uint32_t filter) {
  // An empty source image or a destination rectangle outside the surface is rejected before
  // anything is written.
  if (!dst || src.width == 0 || src.height == 0) return GfxInvalidCall;
  Rect dr = dstRect ? *dstRect : WholeRect(dst->Width(), dst->Height());
  if (!ValidRect(dr, dst->Width(), dst->Height())) return GfxInvalidCall;
  TextureFormat format = dst->Format();
  uint32_t bpp = FormatBytesPerPixel(format);
  if (bpp == 0 || !dst->Bits()) return GfxInvalidCall;
  dst->SyncForRead();  // the back buffer keeps what lies outside dstRect
  uint32_t dw = static_cast<uint32_t>(dr.right - dr.left), dh = static_cast<uint32_t>(dr.bottom - dr.top);
  // The low byte of filter selects the filter kind. Only the exact FilterDefault value maps to the
  // triangle filter.
  uint32_t f = filter & 0xffu;
  if (filter == FilterDefault) f = FilterTriangle;
  // At equal sizes every pixel is copied through, whatever the filter.
  bool same = dw == src.width && dh == src.height;
  // Every text is drawn at twice its size and copied down by exactly two.
  const bool halving = src.width == 2 * dw && src.height == 2 * dh;
  if (!same && f == FilterNone) {
    // No scaling: the image at the top-left, transparent black beyond,
    // which is the same bytes at every pixel: written once and repeated.
    uint8_t zero[4] = {0, 0, 0, 0};
    // Transparent black is converted once into the destination's bytes, so FillPixels can repeat
    // it along the row without converting again.
    WritePixelInline(zero, format, 0u);
    for (uint32_t y = 0; y < dh; ++y) {
      uint8_t* row = dst->Bits() + static_cast<size_t>(dr.top + y) * dst->Pitch() + static_cast<size_t>(dr.left) * bpp;
      // Rows past the source's height get no image pixels; there, and past the source's width, the
      // row is padded with transparent black up to dw.
      const uint32_t image = y < src.height ? std::min(src.width, dw) : 0u;
      for (uint32_t x = 0; x < image; ++x)
        WritePixel(row + static_cast<size_t>(x) * bpp, format, src.argb[static_cast<size_t>(y) * src.width + x]);
      FillPixels(row + static_cast<size_t>(image) * bpp, dw - image, zero, bpp);
    }
    dst->MarkWritten(dr);
    return GfxOk;
  }
  for (uint32_t y = 0; y < dh; ++y) {
    uint8_t* row = dst->Bits() + static_cast<size_t>(dr.top + y) * dst->Pitch() + static_cast<size_t>(dr.left) * bpp;
    for (uint32_t x = 0; x < dw; ++x) {
      uint32_t c;
      if (same) {
        c = src.argb[static_cast<size_t>(y) * src.width + x];
      } else if (f == FilterNone) {
        // No scaling: the image at the top-left, transparent black beyond.
        c = (x < src.width && y < src.height) ? src.argb[static_cast<size_t>(y) * src.width + x] : 0u;
      } else if (f == FilterPoint) {
        // Maps each destination pixel's centre to the source, sx = floor((2x + 1) * sw / (2 *
        // dw)), in 64 bits so the products cannot overflow. For sw 3 and dw 2, x 0 picks 0 and x 1
        // picks 2. The min calls keep the index inside the image.
        uint32_t sx = static_cast<uint32_t>((static_cast<uint64_t>(x) * 2 + 1) * src.width / (2ull * dw));
        uint32_t sy = static_cast<uint32_t>((static_cast<uint64_t>(y) * 2 + 1) * src.height / (2ull * dh));
        c = src.argb[static_cast<size_t>(std::min(sy, src.height - 1)) * src.width + std::min(sx, src.width - 1)];
      } else if (f == FilterLinear) {
        // Pixel centres line up: with sw 2 and dw 4, x 0 maps to 0.5 * 0.5 - 0.5 = -0.25, which
        // SampleLinear clamps to 0.
        float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(src.width) / static_cast<float>(dw) - 0.5f;
        float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(src.height) / static_cast<float>(dh) - 0.5f;
        c = SampleLinear(src, fx, fy);
      } else if (halving) {
        // This branch is reached only by filters other than none, point and linear, such as the
        // triangle filter. Exact halving averages each 2 x 2 block in integers, giving what
        // SampleArea would give for that block.
        c = AverageOfFour(&src.argb[static_cast<size_t>(2 * y) * src.width + 2 * x], src.width);
      } else {
        // Shrinking on both axes takes the area average. For example sw 3 and dw 2 make sx 1.5, so
        // destination x 0 covers source 0.0 to 1.5.
        double sx = static_cast<double>(src.width) / dw, sy = static_cast<double>(src.height) / dh;
        if (sx >= 1.0 && sy >= 1.0) {
          c = SampleArea(src, x * sx, (x + 1) * sx, y * sy, (y + 1) * sy);
        } else {
          // Enlarging: the area average would be blocky; blend linearly.
          float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(sx) - 0.5f;
          float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sy) - 0.5f;
          c = SampleLinear(src, fx, fy);
        }
      }
      WritePixel(row + static_cast<size_t>(x) * bpp, format, c);
    }
  }
  dst->MarkWritten(dr);
  return GfxOk;
}

// Surface-to-surface copies of the same size (the captures of the play
// field) or down by exactly two with the area filter (every text band), with
// no colour key, go straight from the source's bits into the destination's:
// each pixel or 2 x 2 block read, averaged and written by the same
// conversions SurfacePixels and Put use, with both formats known to the
// compiler, and no pixel buffer between.
constexpr uint32_t BytesOf(TextureFormat f) {
  // Gives the compile-time pixel stride. Only 24-bit and the two 32-bit formats are told apart,
  // and every other format counts as 2 bytes.
  return f == TextureFormat::R8G8B8 ? 3 : (f == TextureFormat::A8R8G8B8 || f == TextureFormat::X8R8G8B8) ? 4 : 2;
}

template <TextureFormat F>
constexpr bool kEightBitChannels = F == TextureFormat::A8R8G8B8 || F == TextureFormat::X8R8G8B8;

// The 1555 halving table is built at compile time, once, for HalveBlock1555 to read.
constexpr Lanes1555 kLanes1555 = MakeLanes1555();

// One function is instantiated per source format, destination format and halving flag, so every
// conversion is inline. Callers have checked both rectangles and both bit pointers. With kHalve
// set, the source rectangle is exactly twice the destination on each axis.
template <TextureFormat S, TextureFormat D, bool kHalve>
void CopyRows(const Surface* src, const Rect& sr, Surface* dst, const Rect& dr) {
  constexpr uint32_t sb = BytesOf(S), db = BytesOf(D);
  const uint32_t dw = static_cast<uint32_t>(dr.right - dr.left), dh = static_cast<uint32_t>(dr.bottom - dr.top);
  // Two source pixels side by side as one word, and what a 2 x 2 block of
  // zero bits halves to, worked out by the same conversions.
  using Pair = typename std::conditional<sb == 2, uint32_t, uint64_t>::type;
  // This holds for every source CopyFrom dispatches, which are all 16- or 32-bit.
  static_assert(sb == 2 || sb == 4, "halved sources are 16- or 32-bit");
  uint8_t zeroOut[4] = {};
  // The pixel an all-zero block halves to is worked out by the real conversions, not assumed to be
  // zero bits, so the shortcut below writes what the general path would.
  if (kHalve) {
    const uint8_t zeroIn[4] = {};
    const uint32_t block[4] = {ReadPixelInline(zeroIn, S), ReadPixelInline(zeroIn, S), ReadPixelInline(zeroIn, S),
                               ReadPixelInline(zeroIn, S)};
    WritePixelInline(zeroOut, D, AverageOfFour(block, 2));
  }
  for (uint32_t y = 0; y < dh; ++y) {
    // When halving, destination row y reads source rows 2y and 2y + 1; otherwise it reads source
    // row y.
    const uint8_t* top =
        src->Bits() + static_cast<size_t>(sr.top + (kHalve ? 2 * y : y)) * src->Pitch() + static_cast<size_t>(sr.left) * sb;
    uint8_t* out = dst->Bits() + static_cast<size_t>(dr.top + y) * dst->Pitch() + static_cast<size_t>(dr.left) * db;
    if (kHalve) {
      const uint8_t* bottom = top + src->Pitch();
      for (uint32_t x = 0; x < dw; ++x, top += 2 * sb, bottom += 2 * sb, out += db) {
        Pair upper, lower;
        std::memcpy(&upper, top, sizeof upper);
        std::memcpy(&lower, bottom, sizeof lower);
        // OR-ing the two words tests all four pixels of the block for zero bits in one comparison.
        if ((upper | lower) == 0) {
          // A block of zero bits (the background of every text band) ends
          // as the same pixel each time.
          std::memcpy(out, zeroOut, db);
          continue;
        }
        if constexpr (S == TextureFormat::A1R5G5B5) {
          // Every text band: each block from eight table entries, no
          // channel taken apart.
          WritePixelInline(out, D, HalveBlock1555(kLanes1555, top, bottom));
        } else {
          const uint32_t block[4] = {ReadPixelInline(top, S), ReadPixelInline(top + sb, S), ReadPixelInline(bottom, S),
                                     ReadPixelInline(bottom + sb, S)};
          WritePixelInline(out, D, AverageOfFour(block, 2));
        }
      }
    } else if (kEightBitChannels<S> && kEightBitChannels<D>) {
      // The same bytes, blue, green, red, alpha, in both: a 32-bit word each,
      // with the alpha byte 0xff where either side has none.
      constexpr uint32_t opaque = (S == TextureFormat::X8R8G8B8 || D == TextureFormat::X8R8G8B8) ? 0xff000000u : 0u;
      for (uint32_t x = 0; x < dw; ++x) {
        uint32_t c;
        std::memcpy(&c, top + 4 * x, 4);
        // When converting A8R8G8B8 to A8R8G8B8, opaque is 0 and the word passes through unchanged.
        c |= opaque;
        std::memcpy(out + 4 * x, &c, 4);
      }
    } else {
      // Every other pair goes through ARGB, one pixel at a time.
      for (uint32_t x = 0; x < dw; ++x, top += sb, out += db) WritePixelInline(out, D, ReadPixelInline(top, S));
    }
  }
}

// Returns false for a destination format not listed, without writing anything, so the caller can
// fall back to the general path.
template <TextureFormat S, bool kHalve>
bool CopyInto(const Surface* src, const Rect& sr, Surface* dst, const Rect& dr) {
  switch (dst->Format()) {
    case TextureFormat::A8R8G8B8: CopyRows<S, TextureFormat::A8R8G8B8, kHalve>(src, sr, dst, dr); return true;
    case TextureFormat::X8R8G8B8: CopyRows<S, TextureFormat::X8R8G8B8, kHalve>(src, sr, dst, dr); return true;
    case TextureFormat::A4R4G4B4: CopyRows<S, TextureFormat::A4R4G4B4, kHalve>(src, sr, dst, dr); return true;
    case TextureFormat::A1R5G5B5: CopyRows<S, TextureFormat::A1R5G5B5, kHalve>(src, sr, dst, dr); return true;
    case TextureFormat::X1R5G5B5: CopyRows<S, TextureFormat::X1R5G5B5, kHalve>(src, sr, dst, dr); return true;
    case TextureFormat::R5G6B5: CopyRows<S, TextureFormat::R5G6B5, kHalve>(src, sr, dst, dr); return true;
    default: return false;
  }
}

// Only these four source formats are copied directly; any other returns false before anything is
// written.
template <bool kHalve>
bool CopyFrom(const Surface* src, const Rect& sr, Surface* dst, const Rect& dr) {
  switch (src->Format()) {
    case TextureFormat::X8R8G8B8: return CopyInto<TextureFormat::X8R8G8B8, kHalve>(src, sr, dst, dr);
    case TextureFormat::A8R8G8B8: return CopyInto<TextureFormat::A8R8G8B8, kHalve>(src, sr, dst, dr);
    case TextureFormat::A1R5G5B5: return CopyInto<TextureFormat::A1R5G5B5, kHalve>(src, sr, dst, dr);
    case TextureFormat::R5G6B5: return CopyInto<TextureFormat::R5G6B5, kHalve>(src, sr, dst, dr);
    default: return false;
  }
}

// True when the copy was one of those and is done.
bool CopyDirect(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t filter, Color colorKey) {
  // A colour key, a back-buffer destination or a copy of a surface onto itself always falls back
  // to SurfacePixels and Put.
  if (colorKey != 0 || dst->IsBackBuffer() || src == dst) return false;
  const Rect sr = srcRect ? *srcRect : WholeRect(src->Width(), src->Height());
  const Rect dr = dstRect ? *dstRect : WholeRect(dst->Width(), dst->Height());
  if (!ValidRect(sr, src->Width(), src->Height()) || !ValidRect(dr, dst->Width(), dst->Height())) return false;
  const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const bool same = sw == dw && sh == dh;
  // Halving is taken only with the default or triangle filter. Unscaled padding needs an explicit
  // filter whose kind is none, because FilterDefault counts as triangle. Any other size change
  // returns false, leaving it to Put.
  const bool halve = sw == 2 * dw && sh == 2 * dh && (filter == FilterDefault || (filter & 0xffu) == FilterTriangle);
  const bool unscaled = filter != FilterDefault && (filter & 0xffu) == FilterNone;
  if (!same && !halve && !unscaled) return false;
  src->SyncForRead();  // the back buffer's pixels read back
  const Surface* from = src;
  const uint32_t db = FormatBytesPerPixel(dst->Format()), sb = FormatBytesPerPixel(src->Format());
  // The bits are checked only after SyncForRead, so that the back buffer's read-back counts.
  if (!from->Bits() || !dst->Bits() || db == 0 || sb == 0) return false;
  bool done = false;
  if (same) {
    done = CopyFrom<false>(from, sr, dst, dr);
  } else if (halve) {
    done = CopyFrom<true>(from, sr, dst, dr);
  } else {
    // No scaling (the text bands' columns past the text): the image at the
    // top-left and transparent black beyond, as Put writes them.
    uint8_t zero[4] = {0, 0, 0, 0};
    WritePixelInline(zero, dst->Format(), 0u);
    for (int32_t y = 0; y < dh; ++y) {
      uint8_t* row = dst->Bits() + static_cast<size_t>(dr.top + y) * dst->Pitch() + static_cast<size_t>(dr.left) * db;
      // A destination row below the source's height gets only padding, and each row copies at most
      // min(sw, dw) pixels.
      const int32_t image = y < sh ? std::min(sw, dw) : 0;
      const uint8_t* in = from->Bits() + static_cast<size_t>(sr.top + y) * from->Pitch() + static_cast<size_t>(sr.left) * sb;
      for (int32_t x = 0; x < image; ++x)
        WritePixel(row + static_cast<size_t>(x) * db, dst->Format(), ReadPixel(in + static_cast<size_t>(x) * sb, src->Format()));
      FillPixels(row + static_cast<size_t>(image) * db, static_cast<uint32_t>(dw - image), zero, db);
    }
    done = true;
  }
  // A false result from the dispatch comes before any pixel is written, so the fallback starts
  // from an untouched destination.
  if (done) dst->MarkWritten(dr);
  return done;
}

// Reads any surface format into ARGB, applying the same colour-key rule as Extract. SyncForRead
// runs before the rectangle is checked.
bool SurfacePixels(Surface* src, const Rect* srcRect, Color colorKey, Pixels* out) {
  if (!src || !src->Bits()) return false;
  src->SyncForRead();
  Rect r = srcRect ? *srcRect : WholeRect(src->Width(), src->Height());
  if (!ValidRect(r, src->Width(), src->Height())) return false;
  out->width = static_cast<uint32_t>(r.right - r.left);
  out->height = static_cast<uint32_t>(r.bottom - r.top);
  out->argb.resize(static_cast<size_t>(out->width) * out->height);
  uint32_t bpp = FormatBytesPerPixel(src->Format());
  for (uint32_t y = 0; y < out->height; ++y) {
    const uint8_t* p = src->Bits() + static_cast<size_t>(r.top + y) * src->Pitch() + static_cast<size_t>(r.left) * bpp;
    for (uint32_t x = 0; x < out->width; ++x, p += bpp) {
      Color c = ReadPixel(p, src->Format());
      out->argb[static_cast<size_t>(y) * out->width + x] = (colorKey != 0 && c == colorKey) ? 0u : c;
    }
  }
  return true;
}

// A null info pointer is allowed. The reported depth and mip count are always 1.
void FillInfo(const DecodedImage& img, ImageInfo* info) {
  if (!info) return;
  info->width = img.width;
  info->height = img.height;
  info->depth = 1;
  info->mipLevels = 1;
  info->format = img.fileTextureFormat;
  info->resourceType = ResourceType::Texture;
  info->imageFileFormat = img.fileFormat;
}

}  // namespace

GfxResult GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* out) {
  // The probe's boolean becomes GfxOk or GfxFail; no other result comes back.
  return ProbeImage(data, size, out) ? GfxOk : GfxFail;
}

GfxResult CreateTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                          uint32_t height, uint32_t levels, uint32_t usage,
                                          TextureFormat format, Pool pool, uint32_t filter,
                                          uint32_t mipFilter, Color colorKey, ImageInfo* info,
                                          Texture** out) {
  (void)levels;
  (void)mipFilter;
  // levels and mipFilter are ignored, and the texture is created with one level.
  if (!device || !out) return GfxInvalidCall;
  *out = nullptr;
  DecodedImage img;
  if (!DecodeImage(data, size, &img)) return GfxFail;
  FillInfo(img, info);
  uint32_t w = width, h = height;
  // 0 or kSizeFromFile rounds the image size up to a power of two, and kSizeFromFileExact keeps
  // it. A 300 x 200 image gives 512 x 256 or 300 x 200.
  if (w == 0 || w == kSizeFromFile) w = NextPow2(img.width);
  if (h == 0 || h == kSizeFromFile) h = NextPow2(img.height);
  if (w == kSizeFromFileExact) w = img.width;
  if (h == kSizeFromFileExact) h = img.height;
  DeviceCaps caps;
  device->GetDeviceCaps(&caps);
  // Too large for the device: halved until it fits, as the picture is
  // then stretched down to it.
  while (w > caps.maxTextureWidth && w > 1) w >>= 1;
  while (h > caps.maxTextureHeight && h > 1) h >>= 1;
  if (format == TextureFormat::Unknown) {
    // A colour key forces an alpha format, because keyed pixels turn transparent.
    format = (img.hasAlpha || colorKey != 0) ? TextureFormat::A8R8G8B8 : TextureFormat::X8R8G8B8;
  }
  Pixels src;
  // The whole decoded image is taken; its row stride in pixels equals its width.
  if (!Extract(img.argb.data(), img.width, img.width, img.height, nullptr, colorKey, &src)) return GfxFail;
  Texture* texture = nullptr;
  GfxResult r = device->CreateTexture(w, h, 1, usage, format, pool, &texture);
  if (GfxFailed(r)) return r;
  // Put scales the full image into level 0 with the requested filter. When the sizes differ, the
  // default filter area-averages or blends the image.
  r = Put(texture->Level0(), nullptr, src, filter);
  if (GfxFailed(r)) {
    // On failure the new texture is released and *out stays null.
    texture->Release();
    return r;
  }
  *out = texture;
  return GfxOk;
}

GfxResult CreateTextureHelper(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              TextureFormat format, Pool pool, Texture** out) {
  if (!device || !out) return GfxInvalidCall;
  // A zero size counts as 1, and each side is rounded up to a power of two; levels pass through
  // unchanged.
  return device->CreateTexture(NextPow2(width ? width : 1), NextPow2(height ? height : 1), levels, usage,
                               format, pool, out);
}

GfxResult LoadSurfaceFromFileInMemory(Surface* dst, const Rect* dstRect, const void* data, size_t size,
                                      const Rect* srcRect, uint32_t filter, Color colorKey, ImageInfo* info) {
  if (!dst) return GfxInvalidCall;
  DecodedImage img;
  if (!DecodeImage(data, size, &img)) return GfxFail;
  FillInfo(img, info);
  Pixels src;
  // A source rectangle outside the decoded image reports GfxInvalidCall; only a decode failure
  // reports GfxFail.
  if (!Extract(img.argb.data(), img.width, img.width, img.height, srcRect, colorKey, &src)) return GfxInvalidCall;
  return Put(dst, dstRect, src, filter);
}

GfxResult LoadSurfaceFromSurface(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect,
                                 uint32_t filter, Color colorKey) {
  if (!dst || !src) return GfxInvalidCall;
  // The observer sees each copy to the back buffer before it happens, whatever the copy's outcome.
  if (g_pDeviceObserver && dst->IsBackBuffer())
    g_pDeviceObserver->copy(CopyWatched{src, 1, srcRect, nullptr, dstRect, filter, colorKey});
  // Surface to surface is the per-text path (each drawn text goes through
  // here): the pixels' buffer is kept and only grows.
  if (CopyDirect(dst, dstRect, src, srcRect, filter, colorKey)) return GfxOk;
  // Each thread keeps its own buffer, so calls from different threads never share one.
  thread_local Pixels pixels;
  if (!SurfacePixels(src, srcRect, colorKey, &pixels)) return GfxInvalidCall;
  return Put(dst, dstRect, pixels, filter);
}

GfxResult LoadSurfaceFromMemory(Surface* dst, const Rect* dstRect, const void* srcBits, TextureFormat srcFormat,
                                uint32_t srcPitch, const Rect* srcRect, uint32_t filter, Color colorKey) {
  // No source size is given, so only the rectangle's own shape can be checked. The caller's bits
  // and pitch must cover srcRect.
  if (!dst || !srcBits || !srcRect) return GfxInvalidCall;
  uint32_t bpp = FormatBytesPerPixel(srcFormat);
  if (bpp == 0 || srcRect->left < 0 || srcRect->top < 0 || srcRect->left >= srcRect->right ||
      srcRect->top >= srcRect->bottom) {
    return GfxInvalidCall;
  }
  // A new buffer is made on each call, unlike the kept one in LoadSurfaceFromSurface.
  Pixels pixels;
  pixels.width = static_cast<uint32_t>(srcRect->right - srcRect->left);
  pixels.height = static_cast<uint32_t>(srcRect->bottom - srcRect->top);
  pixels.argb.resize(static_cast<size_t>(pixels.width) * pixels.height);
  const uint8_t* base = static_cast<const uint8_t*>(srcBits);
  for (uint32_t y = 0; y < pixels.height; ++y) {
    const uint8_t* p = base + static_cast<size_t>(srcRect->top + y) * srcPitch + static_cast<size_t>(srcRect->left) * bpp;
    for (uint32_t x = 0; x < pixels.width; ++x, p += bpp) {
      Color c = ReadPixel(p, srcFormat);
      pixels.argb[static_cast<size_t>(y) * pixels.width + x] = (colorKey != 0 && c == colorKey) ? 0u : c;
    }
  }
  return Put(dst, dstRect, pixels, filter);
}

}  // namespace platform
