// A 32-bit ARGB canvas that the sample-data tool draws its pictures on:
// gradients, discs, rings, rectangles, diamonds, a seven-segment style
// lettering for digits and a few capitals, and small pixel pictures for
// lettering smaller than the font can draw. Everything is integer or
// single-precision arithmetic in a fixed order, so the same build draws the
// same bytes every time.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sampledata {

// The generator's own deterministic noise (never the game's CRandom, whose
// draws replays depend on). One draw per expression: the order in which a
// call's arguments are evaluated is each compiler's own, and the sample must
// come out the same from every compiler. Draws that feed one call are taken
// into locals first, in the order the sample has always been made with (the
// last argument's first).
struct Lcg {
  uint32_t state;
  explicit Lcg(uint32_t seed) : state(seed) {}
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // 0 .. 1
  float Unit() { return static_cast<float>(Next() & 0xffff) / 65535.0f; }
  // -1 .. 1
  float Signed() { return Unit() * 2.0f - 1.0f; }
};

inline uint32_t Argb(int a, int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

inline uint32_t LerpArgb(uint32_t x, uint32_t y, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    float a = static_cast<float>((x >> shift) & 0xff);
    float b = static_cast<float>((y >> shift) & 0xff);
    uint32_t v = static_cast<uint32_t>(a + (b - a) * t + 0.5f);
    out |= std::min(v, 255u) << shift;
  }
  return out;
}

class Canvas {
 public:
  Canvas(int width, int height, uint32_t fill = 0) : m_nWidth(width), m_nHeight(height),
        m_Pixels(static_cast<size_t>(width) * height, fill) {}

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  const uint32_t* Data() const { return m_Pixels.data(); }
  uint32_t At(int x, int y) const { return m_Pixels[static_cast<size_t>(y) * m_nWidth + x]; }

  void Set(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
    m_Pixels[static_cast<size_t>(y) * m_nWidth + x] = argb;
  }
  // Source-over blend of argb scaled by coverage 0..1.
  void Blend(int x, int y, uint32_t argb, float coverage) {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight || coverage <= 0.0f) return;
    uint32_t& d = m_Pixels[static_cast<size_t>(y) * m_nWidth + x];
    float a = static_cast<float>(argb >> 24) / 255.0f * std::min(coverage, 1.0f);
    uint32_t src = (argb & 0x00ffffff) | 0xff000000u;
    uint32_t blended = LerpArgb(d, src, a);
    // Alpha: a over existing alpha.
    float da = static_cast<float>(d >> 24) / 255.0f;
    uint32_t outA = static_cast<uint32_t>((a + da * (1.0f - a)) * 255.0f + 0.5f);
    d = (blended & 0x00ffffff) | std::min(outA, 255u) << 24;
  }

  void VerticalGradient(uint32_t top, uint32_t bottom) {
    for (int y = 0; y < m_nHeight; ++y) {
      uint32_t c = LerpArgb(top, bottom, static_cast<float>(y) / static_cast<float>(m_nHeight - 1));
      for (int x = 0; x < m_nWidth; ++x) Set(x, y, c);
    }
  }

  // A soft radial glow: full colour at the centre fading out at radius.
  void Glow(float cx, float cy, float radius, uint32_t argb) {
    int x0 = static_cast<int>(cx - radius), x1 = static_cast<int>(cx + radius) + 1;
    int y0 = static_cast<int>(cy - radius), y1 = static_cast<int>(cy + radius) + 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
        float d = std::sqrt(dx * dx + dy * dy) / radius;
        if (d < 1.0f) Blend(x, y, argb, (1.0f - d) * (1.0f - d));
      }
  }

  // Antialiased ring between inner and outer radius (a disc when inner is 0).
  void Ring(float cx, float cy, float inner, float outer, uint32_t argb) {
    int x0 = static_cast<int>(cx - outer) - 1, x1 = static_cast<int>(cx + outer) + 1;
    int y0 = static_cast<int>(cy - outer) - 1, y1 = static_cast<int>(cy + outer) + 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
        float d = std::sqrt(dx * dx + dy * dy);
        float cover = std::min(outer - d + 0.5f, d - inner + 0.5f);
        if (inner <= 0.0f) cover = outer - d + 0.5f;
        Blend(x, y, argb, std::clamp(cover, 0.0f, 1.0f));
      }
  }

  void Disc(float cx, float cy, float r, uint32_t argb) { Ring(cx, cy, 0.0f, r, argb); }

  void FillRect(int x, int y, int w, int h, uint32_t argb) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Blend(i, j, argb, 1.0f);
  }

  // Replaces the pixels of a rectangle (no blending; for transparent cells).
  void ClearRect(int x, int y, int w, int h, uint32_t argb) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, argb);
  }

  // A diamond (a bullet shape) of half-size r.
  void Diamond(float cx, float cy, float r, uint32_t argb) {
    int x0 = static_cast<int>(cx - r) - 1, x1 = static_cast<int>(cx + r) + 1;
    int y0 = static_cast<int>(cy - r) - 1, y1 = static_cast<int>(cy + r) + 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float d = std::fabs(static_cast<float>(x) - cx) + std::fabs(static_cast<float>(y) - cy);
        Blend(x, y, argb, std::clamp(r - d + 0.5f, 0.0f, 1.0f));
      }
  }

  // A small pixel picture given as n rows of text with its top-left at
  // (x, y): each '#' is a pixel set to argb, any other character leaves its
  // pixel as it is. For lettering too small for the font.
  void Pixels(int x, int y, const char* const* rows, int n, uint32_t argb) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; rows[j][i] != '\0'; ++i)
        if (rows[j][i] == '#') Set(x + i, y + j, argb);
  }
  // The ring of pixels around such a picture (the eight neighbours of each
  // '#' that are not '#' themselves) set to argb: drawn dark under light
  // lettering, it keeps the lettering readable over any background.
  void Halo(int x, int y, const char* const* rows, int n, uint32_t argb) {
    int width = 0;
    for (int j = 0; j < n; ++j) width = std::max(width, static_cast<int>(std::strlen(rows[j])));
    auto inked = [&](int i, int j) {
      return j >= 0 && j < n && i >= 0 && i < static_cast<int>(std::strlen(rows[j])) && rows[j][i] == '#';
    };
    for (int j = -1; j <= n; ++j)
      for (int i = -1; i <= width; ++i) {
        if (inked(i, j)) continue;
        bool near = false;
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) near = near || inked(i + di, j + dj);
        if (near) Set(x + i, y + j, argb);
      }
  }

  // Seven-segment lettering. Segments a b c d e f g as bits 0..6 (a top,
  // then clockwise, g the middle). Cell of w × h pixels, stroke t.
  void Segments(int x, int y, int w, int h, int t, uint32_t mask, uint32_t argb) {
    int mid = y + (h - t) / 2;
    if (mask & 0x01) FillRect(x + t, y, w - 2 * t, t, argb);                      // a
    if (mask & 0x02) FillRect(x + w - t, y + t, t, mid - y - t + t / 2, argb);    // b
    if (mask & 0x04) FillRect(x + w - t, mid + t, t, y + h - mid - 2 * t, argb);  // c
    if (mask & 0x08) FillRect(x + t, y + h - t, w - 2 * t, t, argb);              // d
    if (mask & 0x10) FillRect(x, mid + t, t, y + h - mid - 2 * t, argb);          // e
    if (mask & 0x20) FillRect(x, y + t, t, mid - y - t + t / 2, argb);            // f
    if (mask & 0x40) FillRect(x + t, mid, w - 2 * t, t, argb);                    // g
  }

  // One character in the segment lettering: digits, '-', and the letters
  // the segments can show; other characters draw a small frame.
  void SegmentChar(int x, int y, int w, int h, int t, char c, uint32_t argb) {
    uint32_t mask = SegmentMask(c);
    if (mask) {
      Segments(x, y, w, h, t, mask, argb);
    } else if (c != ' ') {
      FillRect(x + w / 4, y + h / 4, w / 2, 1, argb);
      FillRect(x + w / 4, y + h * 3 / 4, w / 2, 1, argb);
      FillRect(x + w / 4, y + h / 4, 1, h / 2, argb);
      FillRect(x + w * 3 / 4 - 1, y + h / 4, 1, h / 2, argb);
    }
  }

  static uint32_t SegmentMask(char c) {
    switch (c) {
      case '0': case 'O': case 'o': return 0x3f;
      case '1': case 'I': case 'l': return 0x06;
      case '2': case 'Z': case 'z': return 0x5b;
      case '3': return 0x4f;
      case '4': return 0x66;
      case '5': case 'S': case 's': return 0x6d;
      case '6': return 0x7d;
      case '7': return 0x07;
      case '8': case 'B': return 0x7f;
      case '9': case 'g': case 'q': return 0x6f;
      case '-': return 0x40;
      case '_': return 0x08;
      case '=': return 0x48;
      case 'A': case 'a': return 0x77;
      case 'b': return 0x7c;
      case 'C': return 0x39;
      case 'c': return 0x58;
      case 'd': return 0x5e;
      case 'E': case 'e': return 0x79;
      case 'F': case 'f': return 0x71;
      case 'G': return 0x3d;
      case 'H': return 0x76;
      case 'h': return 0x74;
      case 'J': case 'j': return 0x1e;
      case 'L': return 0x38;
      case 'n': return 0x54;
      case 'N': return 0x37;
      case 'P': case 'p': return 0x73;
      case 'r': case 'R': return 0x50;
      case 't': case 'T': return 0x78;
      case 'U': return 0x3e;
      case 'u': case 'v': case 'V': return 0x1c;
      case 'y': case 'Y': return 0x6e;
      default: return 0;
    }
  }

 private:
  int m_nWidth;
  int m_nHeight;
  std::vector<uint32_t> m_Pixels;
};

}  // namespace sampledata
