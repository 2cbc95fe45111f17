// Sample bullet sprite file "data/etama.anm" (slot 11, base 512) with its
// picture "data/etama.png" (512 × 512): the eleven bullet types in their
// colours, the flash and cancel rings of the three size classes, the laser
// beams and their glows, the items with their top-edge markers, the sparks
// of the effect scripts 683-731 and the white tint sprite 728.
//
// Sprite numbers (absolute, base 512 + id):
//   512-623  types 0-6, 16 colours each (8 and 16 pixels high)
//   624-647  types 7-9, 8 colours each (32 pixels)
//   648-655  type 10, 8 colours (64 pixels)
//   658-662  laser glows by colour family
//   663-667  small flash and cancel ring by family (types 0-6)
//   668-672  medium ring (types 7-9)
//   673-680  large ring by colour (type 10)
//   684-693  items, 694-703 their top-edge markers
//   704-719  laser beams, 16 colours (16 × 16, stretched)
//   720-727  sparks, 728 white
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/image_codec.h"
#include "sampledata/canvas.h"

namespace sampledata {

namespace bullets_detail {

constexpr int kBase = 512;

// The 16 bullet colours: grey, four reds, four violets and blues, three
// greens, three yellows, white. The flash families follow the same groups.
inline uint32_t BulletColor(int c) {
  static const uint32_t k[16] = {
      Argb(255, 170, 170, 170), Argb(255, 255, 40, 40),  Argb(255, 220, 20, 60),  Argb(255, 255, 80, 120),
      Argb(255, 200, 40, 200),  Argb(255, 150, 60, 255), Argb(255, 60, 60, 255),  Argb(255, 40, 120, 255),
      Argb(255, 60, 200, 255),  Argb(255, 40, 230, 160), Argb(255, 60, 220, 60),  Argb(255, 150, 240, 40),
      Argb(255, 255, 230, 40),  Argb(255, 255, 170, 30), Argb(255, 255, 120, 20), Argb(255, 240, 240, 240),
  };
  return k[c & 15];
}
// Colour families of the flash and cancel rings: grey, red, blue, green,
// yellow.
inline uint32_t FamilyColor(int f) {
  static const uint32_t k[5] = {Argb(255, 200, 200, 200), Argb(255, 255, 70, 70), Argb(255, 80, 110, 255),
                                Argb(255, 70, 230, 90), Argb(255, 255, 220, 60)};
  return k[f % 5];
}
// The medium and large classes' 8 colours.
inline uint32_t WideColor(int c) {
  static const uint32_t k[8] = {Argb(255, 170, 170, 170), Argb(255, 255, 40, 40),  Argb(255, 255, 90, 150),
                                Argb(255, 60, 60, 255),   Argb(255, 60, 200, 255), Argb(255, 60, 220, 60),
                                Argb(255, 255, 220, 40),  Argb(255, 240, 240, 240)};
  return k[c & 7];
}

inline void Ellipse(Canvas& c, float cx, float cy, float rx, float ry, uint32_t argb) {
  for (int y = static_cast<int>(cy - ry) - 1; y <= static_cast<int>(cy + ry) + 1; ++y)
    for (int x = static_cast<int>(cx - rx) - 1; x <= static_cast<int>(cx + rx) + 1; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - cx) / rx, dy = (static_cast<float>(y) + 0.5f - cy) / ry;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d < 1.0f) c.Blend(x, y, argb, std::min(1.0f, (1.0f - d) * std::max(rx, ry)));
    }
}

// One bullet of a type in a cell of `size` pixels with its top-left at x, y.
inline void DrawBullet(Canvas& c, int type, int x, int y, int size, uint32_t col) {
  const float cx = static_cast<float>(x) + size / 2.0f, cy = static_cast<float>(y) + size / 2.0f;
  const float r = size / 2.0f - 0.5f;
  const uint32_t white = Argb(255, 255, 255, 255);
  switch (type) {
    case 0: c.Disc(cx, cy, r, col); c.Disc(cx, cy, r * 0.5f, white); break;                      // pellet
    case 1: c.Disc(cx, cy, r, col); c.Disc(cx, cy, r * 0.55f, white); break;                     // round
    case 2: Ellipse(c, cx, cy, r * 0.45f, r, col); Ellipse(c, cx, cy, r * 0.2f, r * 0.6f, white); break;  // rice
    case 3: c.Ring(cx, cy, r * 0.55f, r, col); c.Disc(cx, cy, r * 0.4f, white); break;          // ring
    case 4: Ellipse(c, cx, cy, r * 0.3f, r, col); c.Disc(cx, cy - r * 0.3f, r * 0.25f, white); break;  // kunai
    case 5: c.Diamond(cx, cy, r, col); c.Diamond(cx, cy, r * 0.45f, white); break;              // shard
    case 6: Ellipse(c, cx, cy, r * 0.6f, r * 0.8f, col); c.Disc(cx, cy, r * 0.3f, white); break;  // drop
    case 7: c.Glow(cx, cy, r, col); c.Disc(cx, cy, r * 0.75f, col); c.Disc(cx, cy, r * 0.45f, white); break;
    case 8: Ellipse(c, cx, cy, r * 0.35f, r, col); Ellipse(c, cx, cy, r * 0.15f, r * 0.7f, white); break;
    case 9: c.Ring(cx, cy, r * 0.7f, r, col); c.Glow(cx, cy, r * 0.7f, Argb(120, 255, 255, 255)); break;
    default: c.Glow(cx, cy, r, col); c.Disc(cx, cy, r * 0.7f, col); c.Disc(cx, cy, r * 0.4f, white); break;
  }
}

inline Canvas Picture() {
  Canvas c(512, 512, 0);
  // Types 0-6: 16 colours in rows of 16 px cells (type 0 in the top-left
  // 8 × 8 of its cell).
  for (int t = 0; t <= 6; ++t)
    for (int k = 0; k < 16; ++k) DrawBullet(c, t, k * 16, t * 16, t == 0 ? 8 : 16, BulletColor(k));
  for (int t = 7; t <= 9; ++t)
    for (int k = 0; k < 8; ++k) DrawBullet(c, t, k * 32, 112 + (t - 7) * 32, 32, WideColor(k));
  for (int k = 0; k < 8; ++k) DrawBullet(c, 10, k * 64, 208, 64, WideColor(k));
  // Beams: a bright core across the cell's width, along its whole height.
  for (int k = 0; k < 16; ++k)
    for (int y = 272; y < 288; ++y)
      for (int x = 0; x < 16; ++x) {
        const float d = std::fabs(static_cast<float>(x) + 0.5f - 8.0f) / 8.0f;
        c.Set(k * 16 + x, y, LerpArgb(Argb(255, 255, 255, 255), BulletColor(k), std::min(1.0f, d * 1.6f)) &
                                 (0x00ffffffu | static_cast<uint32_t>((1.0f - d * d) * 255.0f) << 24));
      }
  // Rings: small (32 px) and medium (64 px) by family, large (64 px) by colour.
  for (int f = 0; f < 5; ++f) c.Ring(f * 32 + 16.0f, 304.0f, 9.0f, 15.0f, FamilyColor(f));
  for (int f = 0; f < 5; ++f) c.Ring(f * 64 + 32.0f, 352.0f, 20.0f, 31.0f, FamilyColor(f));
  for (int k = 0; k < 8; ++k) c.Ring(k * 64 + 32.0f, 416.0f, 22.0f, 31.0f, WideColor(k));
  // Glows by family.
  for (int f = 0; f < 5; ++f) c.Glow(f * 32 + 16.0f, 464.0f, 15.0f, FamilyColor(f));
  // Items: power (red), point (blue), large power, bomb (green), full power
  // (yellow), extra life (pink), star, converted (dark red), border (cyan),
  // gauge (violet); markers are small arrows of the same colours.
  static const uint32_t items[10] = {Argb(255, 240, 50, 50),  Argb(255, 60, 90, 240),  Argb(255, 240, 50, 50),
                                     Argb(255, 60, 200, 60),  Argb(255, 255, 220, 40), Argb(255, 255, 120, 200),
                                     Argb(255, 250, 250, 180), Argb(255, 160, 30, 40), Argb(255, 60, 220, 230),
                                     Argb(255, 170, 80, 240)};
  for (int i = 0; i < 10; ++i) {
    const int x = 160 + i * 16;
    if (i == 6) {
      c.Diamond(x + 8.0f, 456.0f, 5.0f, items[i]);
    } else {
      const int inset = (i == 0 || i == 7) ? 3 : 1;
      c.FillRect(x + inset, 448 + inset, 16 - 2 * inset, 16 - 2 * inset, items[i]);
      c.FillRect(x + inset + 2, 448 + inset + 2, 16 - 2 * inset - 4, 3, Argb(255, 255, 255, 255));
    }
    for (int row = 0; row < 8; ++row)
      for (int col = 4 - row / 2; col <= 3 + row / 2; ++col) c.Set(x + col, 464 + row, items[i]);
  }
  for (int k = 0; k < 8; ++k) c.Glow(320 + k * 16 + 8.0f, 456.0f, 7.5f, k == 0 ? Argb(255, 255, 255, 255) : WideColor(k));
  c.FillRect(448, 448, 8, 8, Argb(255, 255, 255, 255));
  return c;
}

inline SprtArg I(int32_t v) { return SprtArg::I(v); }
inline SprtArg F(float v) { return SprtArg::F(v); }
inline int O(SprtOpcode op) { return static_cast<int>(op); }

// Shows sprite `sprite` (absolute number) and holds; with userValue the
// sprite turns along its flight.
inline AnmScriptDesc Hold(int script, int sprite, int userValue = 0, bool additive = false) {
  SprtScriptBuilder b;
  b.Op(O(SprtOpcode::Sprite), 0, {I(sprite - kBase)});
  if (additive) b.Op(O(SprtOpcode::SetAdditive), 0, {I(1)});
  if (userValue) b.Op(O(SprtOpcode::UserValue), 0, {I(userValue)});
  b.Op(O(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  return AnmScriptDesc{script - kBase, b.Bytes()};
}

// A flash: the ring shrinking from `from` to `to` times its size, fading in,
// ended after `frames`.
inline AnmScriptDesc Flash(int script, int sprite, float from, float to, int frames) {
  SprtScriptBuilder b;
  b.Op(O(SprtOpcode::Sprite), 0, {I(sprite - kBase)});
  b.Op(O(SprtOpcode::SetAdditive), 0, {I(1)});
  b.Op(O(SprtOpcode::Scale), 0, {F(from), F(from)});
  b.Op(O(SprtOpcode::Alpha), 0, {I(96)});
  b.Op(O(SprtOpcode::ScaleTo), 0, {F(to), F(to), I(frames)});
  b.Op(O(SprtOpcode::AlphaFade), 0, {I(255), I(frames)});
  b.Op(O(SprtOpcode::Delete), frames);
  b.Op(-1, 0);
  return AnmScriptDesc{script - kBase, b.Bytes()};
}

// A cancel or a spark: the sprite growing and fading out over `frames`.
inline AnmScriptDesc Burst(int script, int sprite, float growth, int frames) {
  SprtScriptBuilder b;
  b.Op(O(SprtOpcode::Sprite), 0, {I(sprite - kBase)});
  b.Op(O(SprtOpcode::SetAdditive), 0, {I(1)});
  b.Op(O(SprtOpcode::ScaleGrowth), 0, {F(growth), F(growth)});
  b.Op(O(SprtOpcode::AlphaFade), 0, {I(0), I(frames)});
  b.Op(O(SprtOpcode::Delete), frames);
  b.Op(-1, 0);
  return AnmScriptDesc{script - kBase, b.Bytes()};
}

inline std::vector<uint8_t> EtamaAnm(const std::string& pngName) {
  AnmEntryDesc e;
  e.nTextureWidth = 512;
  e.nTextureHeight = 512;
  e.nFormat = 1;
  e.textureName = pngName;
  auto sprite = [&](int n, float x, float y, float w, float h) {
    e.sprites.push_back(AnmSpriteDef{n - kBase, x, y, w, h});
  };
  for (int t = 0; t <= 6; ++t)
    for (int k = 0; k < 16; ++k) sprite(512 + 16 * t + k, k * 16.0f, t * 16.0f, t == 0 ? 8.0f : 16.0f, t == 0 ? 8.0f : 16.0f);
  for (int t = 7; t <= 9; ++t)
    for (int k = 0; k < 8; ++k) sprite(624 + 8 * (t - 7) + k, k * 32.0f, 112.0f + (t - 7) * 32.0f, 32.0f, 32.0f);
  for (int k = 0; k < 8; ++k) sprite(648 + k, k * 64.0f, 208.0f, 64.0f, 64.0f);
  for (int f = 0; f < 5; ++f) sprite(658 + f, f * 32.0f, 448.0f, 32.0f, 32.0f);
  for (int f = 0; f < 5; ++f) sprite(663 + f, f * 32.0f, 288.0f, 32.0f, 32.0f);
  for (int f = 0; f < 5; ++f) sprite(668 + f, f * 64.0f, 320.0f, 64.0f, 64.0f);
  for (int k = 0; k < 8; ++k) sprite(673 + k, k * 64.0f, 384.0f, 64.0f, 64.0f);
  for (int i = 0; i < 10; ++i) sprite(684 + i, 160.0f + i * 16.0f, 448.0f, 16.0f, 16.0f);
  for (int i = 0; i < 10; ++i) sprite(694 + i, 160.0f + i * 16.0f, 464.0f, 8.0f, 8.0f);
  for (int k = 0; k < 16; ++k) sprite(704 + k, k * 16.0f, 272.0f, 16.0f, 16.0f);
  for (int k = 0; k < 8; ++k) sprite(720 + k, 320.0f + k * 16.0f, 448.0f, 16.0f, 16.0f);
  sprite(728, 448.0f, 448.0f, 8.0f, 8.0f);

  // Bullet mains: the colour-0 sprite; the long ones turn along the flight.
  static const int kMainSprite[11] = {512, 528, 544, 560, 576, 592, 608, 624, 632, 640, 648};
  static const int kTurns[11] = {0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0};
  for (int t = 0; t < 10; ++t) e.scripts.push_back(Hold(512 + t, kMainSprite[t], kTurns[t]));
  e.scripts.push_back(Hold(680, kMainSprite[10]));
  // Laser beams 522-526 on the beam sprites.
  for (int t = 0; t < 5; ++t) e.scripts.push_back(Hold(522 + t, 704, 0, true));
  // Cancels: 527 (type 0), 528 (types 1-6), 529 (7-9), 681 (10).
  e.scripts.push_back(Burst(527, 663, 0.04f, 12));
  e.scripts.push_back(Burst(528, 663, 0.06f, 14));
  e.scripts.push_back(Burst(529, 668, 0.04f, 16));
  e.scripts.push_back(Burst(681, 673, 0.04f, 18));
  // Flashes: small, medium, large by the type's class.
  e.scripts.push_back(Flash(530, 663, 1.2f, 0.4f, 8));
  e.scripts.push_back(Flash(531, 663, 1.8f, 0.4f, 12));
  e.scripts.push_back(Flash(532, 663, 2.4f, 0.4f, 16));
  e.scripts.push_back(Flash(533, 663, 1.4f, 0.6f, 8));
  e.scripts.push_back(Flash(534, 663, 2.0f, 0.6f, 12));
  e.scripts.push_back(Flash(535, 663, 2.6f, 0.6f, 16));
  e.scripts.push_back(Flash(536, 668, 1.6f, 0.5f, 12));
  e.scripts.push_back(Flash(682, 673, 2.0f, 1.0f, 14));
  // Effect scripts: sparks that burst and fade; the ones the effect types
  // keep (orbits 700, rings 701, scenery 703, the player mark 706, 730, 731)
  // hold until their owner ends them.
  for (int n = 683; n <= 707; ++n) {
    const int spark = 720 + (n - 683) % 8;
    const bool held = n == 700 || n == 701 || n == 703 || n == 706;
    e.scripts.push_back(held ? Hold(n, spark, 0, true) : Burst(n, spark, n == 686 ? 0.02f : 0.05f, n <= 685 ? 16 : 24));
  }
  e.scripts.push_back(Hold(730, 721, 0, true));
  e.scripts.push_back(Hold(731, 722, 0, true));
  // Items 708-717 on their normal sprites.
  for (int i = 0; i < 10; ++i) e.scripts.push_back(Hold(708 + i, 684 + i));
  return WriteAnmFile({e});
}

inline std::vector<uint8_t> EtamaPng() {
  std::vector<uint8_t> png;
  const Canvas c = Picture();
  if (!platform::EncodePng(c.Data(), 512, 512, true, &png)) png.clear();
  return png;
}

}  // namespace bullets_detail

// Adds "data/etama.png" and "data/etama.anm" through out.Add(name, bytes);
// out.Fail(message) on an encoding failure.
template <typename Out>
void MakeBulletData(Out& out) {
  using namespace bullets_detail;
  std::vector<uint8_t> png = EtamaPng();
  if (png.empty()) return out.Fail("bullet sprites: PNG encoding failed");
  out.Add("data/etama.png", png);
  out.Add("data/etama.anm", EtamaAnm("data/etama.png"));
}

}  // namespace sampledata
