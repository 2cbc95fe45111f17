// The text overlay's and the menus' part of "data/ascii.anm": the gauge
// label, gauge digits, border mark and boss-marker scripts (3-6), the pause
// menu's item scripts (253-259), the continue menu's (260-264), the credits
// pictures (261-266), the black-out mark (270) and the menu words (271 on),
// the pictures in the lower half (rows 256-511) of the file's 256 × 512
// texture; and the pictures of the gauge digits, the label, the border mark
// and the marker, in free cells of the glyph grid.
// Shared by the sample-data generator, which also draws the pictures, and
// the tests' fixture archives, which take the layout alone.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "sampledata/canvas.h"

namespace sampledata {

// Draws text into the rectangle (x, y, w, h) of the canvas in a colour.
using OverlayWordDrawer = std::function<void(Canvas* c, int x, int y, int w, int h, const char* text, uint32_t colour)>;

constexpr int kOverlayTextureHeight = 512;
constexpr int kOverlayGaugeDigitSprite = 132;  // digits 0-9 at 132-141
constexpr int kOverlayGaugeLabelSprite = 252;  // free cells of the glyph grid
constexpr int kOverlayGaugeLabelLitSprite = 253;
constexpr int kOverlayBorderMarkSprite = 254;
constexpr int kOverlayMarkerSprite = 255;
constexpr int kOverlayCreditsFirstSprite = 261;  // 261 + remaining credits
constexpr int kOverlayBlackOutSprite = 270;
constexpr int kOverlayFirstWordSprite = 271;

struct OverlayWord {
  const char* text;
  float x, y;  // where its item script puts it (screen, its centre)
};

// Pause items 0-6, then continue items 0-3.
inline const std::vector<OverlayWord>& OverlayMenuWords() {
  static const std::vector<OverlayWord> kWords = {
      {"PAUSE", 224, 176},        {"Resume", 224, 224},   {"Back to title", 224, 248},
      {"Retry", 224, 272},        {"Really?", 224, 224},  {"Yes", 224, 256},
      {"No", 224, 280},           {"GAME OVER", 224, 160}, {"Continue?", 224, 208},
      {"Yes", 224, 248},          {"No", 224, 272},
  };
  return kWords;
}

namespace overlay_detail {

inline AnmScriptDesc Script(int id, const SprtScriptBuilder& b) { return AnmScriptDesc{id, b.Bytes()}; }

// An item: hidden until interrupt 1 shows it, interrupt 2 hides it again.
inline AnmScriptDesc MenuItem(int id, int sprite, float x, float y) {
  SprtScriptBuilder b;
  b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(sprite)});
  b.Op(static_cast<int>(SprtOpcode::Pos), 0, {SprtArg::F(x), SprtArg::F(y), SprtArg::F(0.0f)});
  b.Op(static_cast<int>(SprtOpcode::StopHide), 0);
  b.Op(static_cast<int>(SprtOpcode::Label), 0, {SprtArg::I(1)});
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(static_cast<int>(SprtOpcode::Label), 0, {SprtArg::I(2)});
  b.Op(static_cast<int>(SprtOpcode::StopHide), 0);
  b.Op(-1, 0);
  return Script(id, b);
}

inline AnmScriptDesc ShowAt(int id, int sprite, float x, float y) {
  SprtScriptBuilder b;
  b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(sprite)});
  b.Op(static_cast<int>(SprtOpcode::Pos), 0, {SprtArg::F(x), SprtArg::F(y), SprtArg::F(0.0f)});
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  return Script(id, b);
}

// The gauge digits (sprites 132-141): 5 × 7 pixels with a dark edge, in the
// middle of their 16 × 16 cells, every one (the 1 too) as wide as the
// others. Digits stand 7 pixels apart and two numbers on a line 9, so a
// number's digits keep two columns between them and two numbers four, which
// reads as a space; the dark edges join inside a number and leave the field
// showing between two. The lines, 9 pixels apart, keep a dark row between
// them. White, so the colours the numbers are drawn in show.
inline const char* const* GaugeDigitRows(int d) {
  static const char* const kRows[10][7] = {
      {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},
      {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "#####"},
      {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
      {"####.", "....#", "....#", ".###.", "....#", "....#", "####."},
      {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
      {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
      {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."},
      {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
      {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
      {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."},
  };
  return kRows[d];
}

// The gauge label's letters, 5 × 9 with a dark edge: "QP".
inline void GaugeLabel(Canvas* c, int x, int y, uint32_t argb) {
  static const char* const kQ[9] = {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"};
  static const char* const kP[9] = {"####.", "#...#", "#...#", "#...#", "####.", "#....", "#....", "#....", "#...."};
  const uint32_t edge = Argb(180, 0, 0, 0);
  c->Halo(x + 2, y + 3, kQ, 9, edge);
  c->Halo(x + 9, y + 3, kP, 9, edge);
  c->Pixels(x + 2, y + 3, kQ, 9, argb);
  c->Pixels(x + 9, y + 3, kP, 9, argb);
}

}  // namespace overlay_detail

// Adds the sprites and scripts; with a canvas (256 × 512) and a drawer also
// draws their pictures.
inline void AddOverlayParts(std::vector<AnmSpriteDef>* sprites, std::vector<AnmScriptDesc>* scripts, Canvas* c,
                            const OverlayWordDrawer& draw) {
  using namespace overlay_detail;
  auto cellOf = [](int id, int* x, int* y) {
    *x = (id % 16) * 16;
    *y = (id / 16) * 16;
  };
  // Cells of the glyph grid: the gauge label (normal and lit), the border
  // mark and the boss marker; with a canvas also the pictures of the gauge
  // digits, which the generator defines with the other glyphs.
  const int cells[4] = {kOverlayGaugeLabelSprite, kOverlayGaugeLabelLitSprite, kOverlayBorderMarkSprite,
                        kOverlayMarkerSprite};
  for (int id : cells) {
    int x, y;
    cellOf(id, &x, &y);
    sprites->push_back(AnmSpriteDef{id, static_cast<float>(x), static_cast<float>(y), 16.0f, 16.0f});
  }
  if (c != nullptr) {
    int x, y;
    cellOf(kOverlayGaugeLabelSprite, &x, &y);
    c->ClearRect(x, y, 16, 16, 0);
    GaugeLabel(c, x, y, Argb(255, 255, 220, 150));
    cellOf(kOverlayGaugeLabelLitSprite, &x, &y);
    c->ClearRect(x, y, 16, 16, 0);
    GaugeLabel(c, x, y, Argb(255, 255, 255, 255));
    for (int d = 0; d < 10; ++d) {
      cellOf(kOverlayGaugeDigitSprite + d, &x, &y);
      c->ClearRect(x, y, 16, 16, 0);
      c->Halo(x + 6, y + 5, GaugeDigitRows(d), 7, Argb(180, 0, 0, 0));
      c->Pixels(x + 6, y + 5, GaugeDigitRows(d), 7, Argb(255, 255, 255, 255));
    }
    cellOf(kOverlayBorderMarkSprite, &x, &y);
    c->ClearRect(x, y, 16, 16, 0);
    c->Ring(x + 8.0f, y + 8.0f, 4.5f, 6.5f, Argb(255, 255, 255, 255));
    cellOf(kOverlayMarkerSprite, &x, &y);
    c->ClearRect(x, y, 16, 16, 0);
    for (int j = 0; j < 7; ++j) c->FillRect(x + 8 - j, y + 4 + j, 2 * j + 1, 1, Argb(255, 255, 255, 255));
  }

  // Rows of the lower half: two columns of 128 × 24 pictures.
  int slot = 0;
  auto picture = [&](int id, const std::string& text, uint32_t colour) {
    const int x = (slot % 2) * 128, y = 256 + (slot / 2) * 24;
    ++slot;
    sprites->push_back(AnmSpriteDef{id, static_cast<float>(x), static_cast<float>(y), 128.0f, 24.0f});
    if (c != nullptr && draw) {
      c->ClearRect(x, y, 128, 24, 0);
      draw(c, x, y, 128, 24, text.c_str(), colour);
    }
  };
  const std::vector<OverlayWord>& words = OverlayMenuWords();
  for (size_t i = 0; i < words.size(); ++i)
    picture(kOverlayFirstWordSprite + static_cast<int>(i), words[i].text, Argb(255, 255, 255, 255));
  for (int n = 0; n <= 5; ++n)
    picture(kOverlayCreditsFirstSprite + n, "Credits " + std::to_string(n), Argb(255, 255, 230, 160));
  picture(kOverlayBlackOutSprite, "Loading", Argb(255, 220, 220, 255));

  // The gauge label, hidden until a stage starts: the player's indicator
  // modes are 1 a stage starts (shown), 2 the player is close to the label
  // (seen through), 3 it left again, 99 the game ended (hidden). The gauge
  // numbers show only while the label does, their lower line 11 below the
  // label's centre: at y 444 its digits' 16-pixel cells end at the frame
  // (464).
  {
    using Op = SprtOpcode;
    SprtScriptBuilder b;
    b.Op(static_cast<int>(Op::Sprite), 0, {SprtArg::I(kOverlayGaugeLabelSprite)});
    b.Op(static_cast<int>(Op::Pos), 0, {SprtArg::F(44.0f), SprtArg::F(444.0f), SprtArg::F(0.0f)});
    b.Op(static_cast<int>(Op::StopHide), 0);
    b.Op(static_cast<int>(Op::Label), 0, {SprtArg::I(1)});
    b.Op(static_cast<int>(Op::Sprite), 0, {SprtArg::I(kOverlayGaugeLabelSprite)});
    b.Op(static_cast<int>(Op::Alpha), 0, {SprtArg::I(255)});
    b.Op(static_cast<int>(Op::Stop), 0);
    b.Op(static_cast<int>(Op::Label), 0, {SprtArg::I(2)});
    b.Op(static_cast<int>(Op::AlphaFade), 0, {SprtArg::I(64), SprtArg::I(10)});
    b.Op(static_cast<int>(Op::Stop), 0);
    b.Op(static_cast<int>(Op::Label), 0, {SprtArg::I(3)});
    b.Op(static_cast<int>(Op::AlphaFade), 0, {SprtArg::I(255), SprtArg::I(10)});
    b.Op(static_cast<int>(Op::Stop), 0);
    b.Op(static_cast<int>(Op::Label), 0, {SprtArg::I(99)});
    b.Op(static_cast<int>(Op::StopHide), 0);
    b.Op(static_cast<int>(Op::Label), 0, {SprtArg::I(-1)});
    b.Op(static_cast<int>(Op::Stop), 0);
    b.Op(-1, 0);
    scripts->push_back(Script(4, b));
  }
  scripts->push_back(ShowAt(3, kOverlayGaugeDigitSprite, 0.0f, 0.0f));
  scripts->push_back(ShowAt(5, kOverlayBorderMarkSprite, 0.0f, 0.0f));
  scripts->push_back(ShowAt(6, kOverlayMarkerSprite, -999.0f, 472.0f));
  for (int i = 0; i < 7; ++i)
    scripts->push_back(MenuItem(253 + i, kOverlayFirstWordSprite + i, words[i].x, words[i].y));
  for (int i = 0; i < 4; ++i)
    scripts->push_back(MenuItem(260 + i, kOverlayFirstWordSprite + 7 + i, words[7 + i].x, words[7 + i].y));
  scripts->push_back(MenuItem(264, kOverlayCreditsFirstSprite + 5, 224.0f, 312.0f));
}

}  // namespace sampledata
