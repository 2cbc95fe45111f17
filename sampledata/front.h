// The front end's part of the sample data: the title's sprites and pictures
// ("data/title01.anm", "data/title/title00.jpg", "data/title/select00.jpg"),
// the records and result screen's ("data/result00.anm",
// "data/result/result.jpg"), the music room's ("data/music00.anm",
// "data/result/music.jpg", "data/musiccmt.txt"), the text bands the scenes
// draw into ("data/text.anm" grows to 36 bands) and the name grid's two
// special glyphs 128 and 129 of "data/ascii.anm".
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/image_codec.h"
#include "platform/system/text_codec.h"
#include "sampledata/canvas.h"
#include "sampledata/hud.h"
#include "sampledata/overlay.h"

namespace sampledata {

using FrontAdd = std::function<void(const char* name, const std::vector<uint8_t>& bytes)>;
using FrontPng = std::function<std::vector<uint8_t>(const Canvas&)>;

namespace front_detail {

inline void Op(SprtScriptBuilder& b, SprtOpcode op, std::initializer_list<SprtArg> args = {}) {
  b.Op(static_cast<int>(op), 0, args);
}

// What a sprite does on an interrupt; a SHOW may change the record shown.
enum Act { SHOW, DIM, HIDE, KEEP };
struct Reaction {
  int interrupt;
  Act act;
  int record = -1;  // -1: the record the sprite shows already
};

// A sprite's script: shows record `record` at (x, y) (top-left when anchored),
// hidden until one of its reactions shows it; any other interrupt hides it.
inline AnmScriptDesc Reactive(int id, int record, float x, float y, bool anchored, const std::vector<Reaction>& on,
                              bool startVisible = false) {
  SprtScriptBuilder b;
  Op(b, SprtOpcode::Sprite, {SprtArg::I(record)});
  Op(b, SprtOpcode::Pos, {SprtArg::F(x), SprtArg::F(y), SprtArg::F(0.0f)});
  if (anchored) Op(b, SprtOpcode::AnchorTopLeft, {SprtArg::I(1)});
  Op(b, startVisible ? SprtOpcode::Stop : SprtOpcode::StopHide);
  for (const Reaction& r : on) {
    Op(b, SprtOpcode::Label, {SprtArg::I(r.interrupt)});
    switch (r.act) {
      case SHOW:
        if (r.record >= 0) Op(b, SprtOpcode::Sprite, {SprtArg::I(r.record)});
        Op(b, SprtOpcode::SetVisible, {SprtArg::I(1)});
        Op(b, SprtOpcode::Color, {SprtArg::I(0xFFFFFF)});
        Op(b, SprtOpcode::Stop);
        break;
      case DIM:
        Op(b, SprtOpcode::SetVisible, {SprtArg::I(1)});
        Op(b, SprtOpcode::Color, {SprtArg::I(0x707070)});
        Op(b, SprtOpcode::Stop);
        break;
      case HIDE: Op(b, SprtOpcode::StopHide); break;
      case KEEP: Op(b, SprtOpcode::Stop); break;
    }
  }
  Op(b, SprtOpcode::Label, {SprtArg::I(-1)});
  Op(b, SprtOpcode::StopHide);
  b.Op(-1, 0);
  return AnmScriptDesc{id, b.Bytes()};
}

// Pictures of words in 128 × 24 cells of a texture, records numbered in order.
struct WordSheet {
  Canvas* canvas;
  const OverlayWordDrawer& draw;
  std::vector<AnmSpriteDef>* sprites;
  int columns, firstRow;
  int next = 0;   // next cell
  int record = 0; // next record number

  int Cell(const std::string& text, uint32_t colour) {
    const int x = (next % columns) * 128, y = firstRow + (next / columns) * 24;
    ++next;
    if (canvas != nullptr && draw) {
      canvas->ClearRect(x, y, 128, 24, 0);
      if (!text.empty()) draw(canvas, x, y, 128, 24, text.c_str(), colour);
    }
    sprites->push_back(AnmSpriteDef{record, static_cast<float>(x), static_cast<float>(y), 128.0f, 24.0f});
    return record++;
  }
  // One picture of w × h at (x, y) of the texture, outside the cells' rows,
  // its text drawn by another drawer (a larger face than the cells').
  int Picture(int x, int y, int w, int h, const std::string& text, uint32_t colour, const OverlayWordDrawer& with) {
    if (canvas != nullptr && with) {
      canvas->ClearRect(x, y, w, h, 0);
      with(canvas, x, y, w, h, text.c_str(), colour);
    }
    sprites->push_back(AnmSpriteDef{record, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                    static_cast<float>(h)});
    return record++;
  }
  // Selected (base) and unselected (base + 1) looks.
  int Pair(const std::string& text) {
    const int base = Cell(text, Argb(255, 255, 250, 220));
    Cell(text, Argb(200, 130, 130, 150));
    return base;
  }
  // A wider picture at (x, y) of the texture, its selected and unselected
  // looks side by side (w × h each): a line of text in a 24-pixel band at
  // the top and, when given, a smaller line below it that says more.
  int WidePair(int x, int y, int w, int h, const std::string& text, const std::string& more = "") {
    const uint32_t looks[2][2] = {{Argb(255, 255, 250, 220), Argb(255, 200, 220, 255)},
                                  {Argb(200, 130, 130, 150), Argb(170, 110, 115, 140)}};
    const int base = record;
    for (int k = 0; k < 2; ++k) {
      const int cx = x + k * w;
      if (canvas != nullptr && draw) {
        canvas->ClearRect(cx, y, w, h, 0);
        draw(canvas, cx, y, w, 24, text.c_str(), looks[k][0]);
        if (!more.empty()) draw(canvas, cx, y + 22, w, h - 22, more.c_str(), looks[k][1]);
      }
      sprites->push_back(AnmSpriteDef{record++, static_cast<float>(cx), static_cast<float>(y), static_cast<float>(w),
                                      static_cast<float>(h)});
    }
    return base;
  }
};

inline void Backdrop(Canvas* c, uint32_t top, uint32_t bottom, uint32_t seed) {
  c->VerticalGradient(top, bottom);
  Lcg rng(seed);
  for (int i = 0; i < 160; ++i) {
    const float x = rng.Unit() * 640.0f, y = rng.Unit() * 480.0f;
    const int a = 120 + static_cast<int>(rng.Unit() * 120);
    c->Disc(x, y, 0.6f + rng.Unit() * 1.6f, Argb(a, 230, 230, 255));
  }
}

inline bool AddJpeg(const FrontAdd& add, const char* name, const Canvas& c) {
  std::vector<uint8_t> jpeg;
  if (!platform::EncodeJpeg(c.Data(), static_cast<uint32_t>(c.Width()), static_cast<uint32_t>(c.Height()), 90, &jpeg))
    return false;
  add(name, jpeg);
  return true;
}

}  // namespace front_detail

// "data/text.anm" grows to 36 bands of 512 × 32 (scripts 0-35 show band i):
// bands 16-19 hold the title's help lines 10-13, 21-35 the records screen's
// text sprites; scripts 7-14 (the music room's comment lines) place their
// band, and so do scripts 0-5: the dialogue's two speech lines (in the box
// at the bottom of the play field) and two caption lines (over the other
// speaker's portrait), the player's bomb title and the enemy's card title.
// Text is printed into the top 16 rows of a band, left-aligned from its
// left edge or right-aligned to its right edge.
inline void ExtendTextAnm(AnmEntryDesc* e) {
  using namespace front_detail;
  e->nTextureHeight = 2048;
  auto hasSprite = [&](int id) {
    for (const AnmSpriteDef& d : e->sprites)
      if (d.id == id) return true;
    return false;
  };
  // The scenes' own scripts replace 0-14; the others are kept as they are.
  std::vector<AnmScriptDesc> kept;
  for (AnmScriptDesc& d : e->scripts)
    if (d.id > 14) kept.push_back(d);
  e->scripts = kept;
  auto hasScript = [&](int id) {
    for (const AnmScriptDesc& d : e->scripts)
      if (d.id == id) return true;
    return false;
  };
  for (int i = 0; i < 36; ++i) {
    if (!hasSprite(i)) e->sprites.push_back(AnmSpriteDef{i, 0.0f, static_cast<float>(i * 32), 512.0f, 32.0f});
    if (hasScript(i)) continue;
    SprtScriptBuilder b;
    Op(b, SprtOpcode::Sprite, {SprtArg::I(i)});
    if (i >= 7 && i <= 14) {
      Op(b, SprtOpcode::Pos, {SprtArg::F(64.0f), SprtArg::F(300.0f + 20.0f * static_cast<float>(i - 7)), SprtArg::F(0.0f)});
      Op(b, SprtOpcode::AnchorTopLeft, {SprtArg::I(1)});
    }
    if (i <= 1) {
      // Speech lines: in the dialogue box (48-400, 384-432).
      Op(b, SprtOpcode::AnchorTopLeft, {SprtArg::I(1)});
      Op(b, SprtOpcode::Pos, {SprtArg::F(60.0f), SprtArg::F(390.0f + 20.0f * static_cast<float>(i)), SprtArg::F(0.0f)});
    }
    if (i == 2 || i == 3) {
      // Captions: right-aligned to x 392 over the other speaker's
      // portrait; they fade in, stay a while and fade away.
      Op(b, SprtOpcode::AnchorTopLeft, {SprtArg::I(1)});
      Op(b, SprtOpcode::Pos, {SprtArg::F(392.0f - 512.0f), SprtArg::F(i == 2 ? 318.0f : 338.0f), SprtArg::F(0.0f)});
      Op(b, SprtOpcode::Alpha, {SprtArg::I(0)});
      Op(b, SprtOpcode::AlphaFade, {SprtArg::I(255), SprtArg::I(20)});
      b.Op(static_cast<int>(SprtOpcode::AlphaFade), 260, {SprtArg::I(0), SprtArg::I(40)});
      b.Op(static_cast<int>(SprtOpcode::StopHide), 300);
      b.Op(-1, 0);
      e->scripts.push_back(AnmScriptDesc{i, b.Bytes()});
      continue;
    }
    if (i == 4 || i == 5) {
      // Titles: the player's bomb rises in at the bottom left (text from x
      // 48), the enemy's card comes up to the top right (text to x 400);
      // interrupt 1 fades either away.
      const bool player = i == 4;
      const float x = player ? 48.0f + 256.0f : 400.0f - 256.0f, y = player ? 440.0f : 46.0f;
      Op(b, SprtOpcode::Pos, {SprtArg::F(x), SprtArg::F(player ? y + 24.0f : y + 160.0f), SprtArg::F(0.0f)});
      Op(b, SprtOpcode::Alpha, {SprtArg::I(0)});
      Op(b, SprtOpcode::AlphaFade, {SprtArg::I(255), SprtArg::I(16)});
      Op(b, SprtOpcode::MoveDecel, {SprtArg::F(x), SprtArg::F(y), SprtArg::F(0.0f), SprtArg::I(player ? 20 : 40)});
      Op(b, SprtOpcode::Stop);
      Op(b, SprtOpcode::Label, {SprtArg::I(1)});
      Op(b, SprtOpcode::AlphaFade, {SprtArg::I(0), SprtArg::I(20)});
      b.Op(static_cast<int>(SprtOpcode::StopHide), 20);
      b.Op(-1, 0);
      e->scripts.push_back(AnmScriptDesc{i, b.Bytes()});
      continue;
    }
    if (i == 6) {
      // The title's help line: bottom of the screen, shown by interrupt 1
      // and hidden by 2.
      Op(b, SprtOpcode::Pos, {SprtArg::F(320.0f), SprtArg::F(456.0f), SprtArg::F(0.0f)});
      Op(b, SprtOpcode::Stop);
      Op(b, SprtOpcode::Label, {SprtArg::I(1)});
      Op(b, SprtOpcode::SetVisible, {SprtArg::I(1)});
      Op(b, SprtOpcode::Stop);
      Op(b, SprtOpcode::Label, {SprtArg::I(2)});
      Op(b, SprtOpcode::StopHide);
    }
    Op(b, SprtOpcode::Stop);
    b.Op(-1, 0);
    e->scripts.push_back(AnmScriptDesc{i, b.Bytes()});
  }
}

// Glyphs 128 (a space: an open box) and 129 (the end mark) of the 16 × 16 grid.
// The end mark spells "END" in capitals 9 pixels high and one apart, which
// fill the cell's width; they stand on the font's baseline (row 11) and are
// shadowed as its glyphs are.
inline void AddNameGridGlyphs(Canvas* c, std::vector<AnmSpriteDef>* sprites) {
  // E, N and D, a column apart.
  static const char* const kEnd[9] = {"#### #...# ###.", "#... ##..# #..#", "#... ##..# #..#",
                                      "#... #.#.# #..#", "###. #.#.# #..#", "#... #.#.# #..#",
                                      "#... #..## #..#", "#... #..## #..#", "#### #...# ###."};
  for (int id : {128, 129}) {
    const int x = (id % 16) * 16, y = (id / 16) * 16;
    sprites->push_back(AnmSpriteDef{id, static_cast<float>(x), static_cast<float>(y), 16.0f, 16.0f});
    if (c == nullptr) continue;
    c->ClearRect(x, y, 16, 16, 0);
    const uint32_t w = Argb(255, 255, 255, 255);
    if (id == 128) {
      c->FillRect(x + 2, y + 12, 12, 2, w);
      c->FillRect(x + 2, y + 8, 2, 4, w);
      c->FillRect(x + 12, y + 8, 2, 4, w);
    } else {
      c->Pixels(x + 1, y + 4, kEnd, 9, Argb(191, 0, 0, 0));
      c->Pixels(x, y + 3, kEnd, 9, w);
    }
  }
}

// Where the replay menu's text lines stand (sprites 133-157 of the title).
inline void TitleReplayPosition(int sprite, float* x, float* y) {
  *x = 32.0f;
  if (sprite == 133) { *x = 320.0f; *y = 336.0f; }
  else if (sprite == 134) *y = 56.0f;
  else if (sprite <= 149) *y = 56.0f + 17.0f * static_cast<float>(sprite - 134);
  else if (sprite == 150) *y = 336.0f;
  else *y = 336.0f + 17.0f * static_cast<float>(sprite - 150);
}

inline void MakeTitleData(const FrontAdd& add, const OverlayWordDrawer& draw, const FrontPng& png,
                          const std::function<void(const char*)>& fail) {
  using namespace front_detail;
  Canvas c(1024, 1024, 0);
  std::vector<AnmSpriteDef> sprites;
  std::vector<AnmScriptDesc> scripts;
  WordSheet w{&c, draw, &sprites, 8, 128};
  // Record 0: the logo, 512 × 96 at the texture's top left: the name in
  // the word face, blown up four times in square pixels, shaded from white
  // to lilac over a dark outline.
  {
    Canvas word(128, 24, 0);
    if (draw) draw(&word, 0, 0, 128, 24, "qz09", Argb(255, 255, 255, 255));
    c.ClearRect(0, 0, 512, 96, 0);
    for (int pass = 0; pass < 2; ++pass)
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 128; ++x) {
          const float a = static_cast<float>(word.At(x, y) >> 24) / 255.0f;
          if (a < 0.35f) continue;
          for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
              if (pass == 0) {
                for (int o = -3; o <= 3; o += 3)
                  for (int u = -3; u <= 3; u += 3) c.Blend(4 * x + i + o, 4 * y + j + u, Argb(200, 30, 10, 60), 1.0f);
              } else {
                const float t = static_cast<float>(4 * y + j) / 95.0f;
                c.Set(4 * x + i, 4 * y + j, LerpArgb(Argb(255, 255, 252, 255), Argb(255, 200, 150, 255), t));
              }
            }
        }
  }
  sprites.push_back(AnmSpriteDef{0, 0.0f, 0.0f, 512.0f, 96.0f});
  w.record = 1;
  const int blank = w.Cell("", 0);
  std::vector<int> record(164, blank);
  std::vector<std::vector<Reaction>> on(164);
  std::vector<float> px(164, 0.0f), py(164, 0.0f);
  std::vector<bool> anchored(164, false);
  // Sprite 0: the logo over the main menu and the options (the key
  // configuration's rows take its place).
  record[0] = 0;
  px[0] = 320.0f, py[0] = 96.0f;
  on[0] = {{2, SHOW}, {3, SHOW}};
  const char* const mainRows[8] = {"Start", "Extra Start", "Practice", "Replay", "Result", "Music Room", "Option", "Quit"};
  for (int i = 0; i < 8; ++i) {
    record[1 + i] = w.Pair(mainRows[i]);
    px[1 + i] = 520.0f, py[1 + i] = 224.0f + 28.0f * i;
    on[1 + i] = {{2, SHOW}};
  }
  const char* const optionRows[9] = {"Player", "Color", "BGM", "Sound", "Mode", "Slow", "Default", "Key Config", "Quit"};
  for (int i = 0; i < 9; ++i) {
    record[9 + i] = w.Pair(optionRows[i]);
    px[9 + i] = 160.0f, py[9 + i] = 176.0f + 28.0f * i;
    on[9 + i] = {{3, SHOW}};
  }
  const std::vector<std::vector<std::string>> values = {
      {"1", "2", "3", "4", "5"}, {"32Bit", "16Bit"}, {"Off", "WAV", "MIDI"}, {"Off", "On"}, {"Full", "Window"}, {"Off", "On"}};
  int s = 18;
  for (size_t row = 0; row < values.size(); ++row)
    for (size_t v = 0; v < values[row].size(); ++v, ++s) {
      record[s] = w.Pair(values[row][v]);
      const float step = values[row].size() > 3 ? 52.0f : 96.0f;
      px[s] = 300.0f + step * static_cast<float>(v), py[s] = 176.0f + 28.0f * static_cast<float>(row);
      on[s] = {{3, SHOW}};
    }
  const char* const keyRows[12] = {"Shot", "Bomb", "Slow", "Skip", "Pause", "Up", "Down", "Left", "Right", "Shot Slow", "Default", "Quit"};
  for (int i = 0; i < 12; ++i) {
    record[35 + i] = w.Pair(keyRows[i]);
    px[35 + i] = 200.0f, py[35 + i] = 96.0f + 28.0f * i;
    on[35 + i] = {{4, SHOW}};
  }
  // Twenty records from the digits' base: digit d at base + 2d.
  int digitBase = -1;
  for (int d = 0; d < 10; ++d) {
    const int r = w.Cell(std::string(1, static_cast<char>('0' + d)), Argb(255, 255, 240, 200));
    if (d == 0) digitBase = r;
    sprites.push_back(AnmSpriteDef{w.record++, sprites.back().x, sprites.back().y, 128.0f, 24.0f});
  }
  for (int row = 0; row < 9; ++row)
    for (int k = 0; k < 2; ++k) {
      const int id = 47 + 2 * row + k;
      record[id] = digitBase;
      px[id] = 380.0f + 16.0f * k, py[id] = 96.0f + 28.0f * row;
      on[id] = {{4, SHOW}};
    }
  for (int v = 0; v < 2; ++v) {
    record[65 + v] = w.Pair(v ? "On" : "Off");
    px[65 + v] = 380.0f + 80.0f * v, py[65 + v] = 96.0f + 28.0f * 9;
    on[65 + v] = {{4, SHOW}};
  }
  const char* const diffs[4] = {"Easy", "Normal", "Hard", "Lunatic"};
  const char* const kDiffMeaning[4] = {"fewer and slower bullets", "the game as it is meant",
                                       "denser, faster patterns", "the thickest curtains"};
  // The difficulty rows stand in a column while a difficulty is chosen;
  // the chosen one moves up over the character select (interrupt 9). Each
  // says what it means under its name (256 × 44 pictures at y 576).
  std::vector<bool> difficultyRow(164, false);
  for (int d = 0; d < 4; ++d) {
    record[67 + d] = w.WidePair(512 * (d % 2), 576 + 48 * (d / 2), 256, 44, diffs[d], kDiffMeaning[d]);
    px[67 + d] = 320.0f, py[67 + d] = 176.0f + 48.0f * d;
    on[67 + d] = {{7, SHOW}, {9, SHOW}};
    difficultyRow[67 + d] = true;
  }
  for (int d = 0; d < 2; ++d) {
    record[162 + d] = w.Pair(d ? "Phantasm" : "Extra");
    px[162 + d] = 320.0f, py[162 + d] = 200.0f + 48.0f * d;
    on[162 + d] = {{12, d == 0 ? SHOW : HIDE}, {22, SHOW}, {9, SHOW}};
    difficultyRow[162 + d] = true;
  }
  const char* const names[3] = {"Ondra", "Belvik", "Quessa"};
  // What each shot type does, in its row (192 × 24 pictures right of the
  // portraits, one shot type a line).
  const char* const kShots[6] = {"A: homing amulets", "B: piercing needles", "A: option lasers",
                                 "B: rising bursts",  "A: aimed at a foe",   "B: turning aim"};
  const char* const kEpithets[3] = {"amulet charms", "light needles", "star knives"};
  const uint32_t tints[3] = {Argb(255, 255, 120, 140), Argb(255, 250, 220, 110), Argb(255, 140, 200, 255)};
  // The characters' colours, as their portraits in the dialogue wear them.
  const uint32_t kHair[3] = {Argb(255, 60, 40, 30), Argb(255, 230, 210, 120), Argb(255, 60, 70, 140)};
  const uint32_t kCloth[3] = {Argb(255, 200, 40, 60), Argb(255, 40, 40, 50), Argb(255, 90, 150, 220)};
  for (int ch = 0; ch < 3; ++ch) {
    const float x = 120.0f + 200.0f * ch;
    record[71 + 3 * ch] = w.Pair(names[ch]);
    px[71 + 3 * ch] = x, py[71 + 3 * ch] = 332.0f;
    on[71 + 3 * ch] = {{8, DIM}, {9, SHOW}, {10, KEEP}};
    // The shot types show under the highlighted character only; the shot
    // select keeps the chosen character's (the scene shows them itself).
    for (int v = 0; v < 2; ++v) {
      const int id = 72 + 3 * ch + v;
      const int type = 2 * ch + v;
      record[id] = w.WidePair(384, 720 + 24 * type, 192, 24, kShots[type]);
      px[id] = x, py[id] = 392.0f + 28.0f * v;
      on[id] = {{8, HIDE}, {9, SHOW}, {10, KEEP}};
    }
    // A portrait (128 × 160 in the texture's lower part) and an epithet.
    {
      const int fx = 128 * ch, fy = 720;
      c.ClearRect(fx, fy, 128, 160, 0);
      c.Glow(fx + 64.0f, fy + 80.0f, 64.0f, Argb(120, (tints[ch] >> 16) & 0xff, (tints[ch] >> 8) & 0xff, tints[ch] & 0xff));
      hud_detail::Figure(&c, fx, fy - 16, 128, 192, kHair[ch], kCloth[ch], 1);
      sprites.push_back(AnmSpriteDef{w.record, static_cast<float>(fx), static_cast<float>(fy), 128.0f, 160.0f});
      record[80 + ch] = w.record++;
    }
    px[80 + ch] = x, py[80 + ch] = 236.0f;
    on[80 + ch] = {{8, DIM}, {9, SHOW}, {10, KEEP}};
    record[83 + ch] = w.Cell(kEpithets[ch], tints[ch]);
    px[83 + ch] = x, py[83 + ch] = 356.0f;
    on[83 + ch] = {{8, DIM}, {9, SHOW}, {10, KEEP}};
  }
  for (int id = 133; id <= 157; ++id) {
    TitleReplayPosition(id, &px[id], &py[id]);
    anchored[id] = true;
  }
  const char* const modes[3] = {"Normal", "Recorded", "Fast"};
  for (int m = 0; m < 3; ++m) {
    record[158 + m] = w.Pair(modes[m]);
    px[158 + m] = 540.0f, py[158 + m] = 388.0f + 28.0f * m;
    on[158 + m] = {{19, SHOW}, {20, SHOW}, {21, DIM}};
  }
  for (int i = 0; i < 164; ++i) scripts.push_back(Reactive(i, record[i], px[i], py[i], anchored[i], on[i]));
  // A character's shot rows remember in their first integer variable
  // (10000) whether that character was the highlighted one (9) or not (8):
  // the shot select's interrupt 10 shows the chosen character's rows and
  // hides the others.
  for (int ch = 0; ch < 3; ++ch)
    for (int v = 0; v < 2; ++v) {
      const int i = 72 + 3 * ch + v;
      SprtScriptBuilder b;
      Op(b, SprtOpcode::Sprite, {SprtArg::I(record[i])});
      Op(b, SprtOpcode::Pos, {SprtArg::F(px[i]), SprtArg::F(py[i]), SprtArg::F(0.0f)});
      const int32_t hide = static_cast<int32_t>(b.Offset());
      Op(b, SprtOpcode::StopHide);
      Op(b, SprtOpcode::Label, {SprtArg::I(8)});
      b.Op(static_cast<int>(SprtOpcode::ISet), 0, {SprtArg::I(10000), SprtArg::I(0)}, 0x1);
      Op(b, SprtOpcode::StopHide);
      Op(b, SprtOpcode::Label, {SprtArg::I(9)});
      b.Op(static_cast<int>(SprtOpcode::ISet), 0, {SprtArg::I(10000), SprtArg::I(1)}, 0x1);
      Op(b, SprtOpcode::Stop);
      Op(b, SprtOpcode::Label, {SprtArg::I(10)});
      b.Op(static_cast<int>(SprtOpcode::JumpINe), 0, {SprtArg::I(10000), SprtArg::I(1), SprtArg::I(hide), SprtArg::I(0)}, 0x1);
      Op(b, SprtOpcode::Stop);
      Op(b, SprtOpcode::Label, {SprtArg::I(-1)});
      Op(b, SprtOpcode::StopHide);
      b.Op(-1, 0);
      scripts[i] = AnmScriptDesc{i, b.Bytes()};
    }
  for (int i = 0; i < 164; ++i) {
    if (!difficultyRow[i]) continue;
    SprtScriptBuilder b;
    Op(b, SprtOpcode::Sprite, {SprtArg::I(record[i])});
    Op(b, SprtOpcode::Pos, {SprtArg::F(px[i]), SprtArg::F(py[i]), SprtArg::F(0.0f)});
    Op(b, SprtOpcode::StopHide);
    for (const Reaction& r : on[i]) {
      Op(b, SprtOpcode::Label, {SprtArg::I(r.interrupt)});
      if (r.act == HIDE) {
        Op(b, SprtOpcode::StopHide);
        continue;
      }
      Op(b, SprtOpcode::SetVisible, {SprtArg::I(1)});
      Op(b, SprtOpcode::Pos, {SprtArg::F(px[i]), SprtArg::F(r.interrupt == 9 ? 72.0f : py[i]), SprtArg::F(0.0f)});
      Op(b, SprtOpcode::Stop);
    }
    Op(b, SprtOpcode::Label, {SprtArg::I(-1)});
    Op(b, SprtOpcode::StopHide);
    b.Op(-1, 0);
    scripts[i] = AnmScriptDesc{i, b.Bytes()};
  }
  {
    // The logo grows in when the main menu or the options open; the key
    // configuration's rows (interrupt 4) hide it.
    SprtScriptBuilder b;
    Op(b, SprtOpcode::Sprite, {SprtArg::I(0)});
    Op(b, SprtOpcode::Pos, {SprtArg::F(320.0f), SprtArg::F(96.0f), SprtArg::F(0.0f)});
    Op(b, SprtOpcode::StopHide);
    for (const Reaction& r : on[0]) Op(b, SprtOpcode::Label, {SprtArg::I(r.interrupt)});
    Op(b, SprtOpcode::SetVisible, {SprtArg::I(1)});
    Op(b, SprtOpcode::Scale, {SprtArg::F(0.6f), SprtArg::F(0.6f)});
    Op(b, SprtOpcode::ScaleTo, {SprtArg::F(1.0f), SprtArg::F(1.0f), SprtArg::I(30)});
    Op(b, SprtOpcode::Stop);
    Op(b, SprtOpcode::Label, {SprtArg::I(-1)});
    Op(b, SprtOpcode::StopHide);
    b.Op(-1, 0);
    scripts[0] = AnmScriptDesc{0, b.Bytes()};
  }
  std::vector<uint8_t> image = png(c);
  if (image.empty()) return fail("title: PNG encoding failed");
  add("data/title01.png", image);
  AnmEntryDesc e;
  e.nTextureWidth = 1024;
  e.nTextureHeight = 1024;
  e.textureName = "data/title01.png";
  e.sprites = sprites;
  e.scripts = scripts;
  add("data/title01.anm", WriteAnmFile({e}));

  Canvas title(640, 480, 0);
  Backdrop(&title, Argb(255, 24, 16, 64), Argb(255, 120, 60, 120), 0x7171u);
  title.Glow(320.0f, 100.0f, 200.0f, Argb(120, 200, 160, 255));
  if (!AddJpeg(add, "data/title/title00.jpg", title)) fail("title: JPEG encoding failed");
  Canvas select(640, 480, 0);
  Backdrop(&select, Argb(255, 10, 30, 50), Argb(255, 40, 90, 110), 0x5e1eu);
  if (!AddJpeg(add, "data/title/select00.jpg", select)) fail("select: JPEG encoding failed");
}

// draw: the words of the cells; drawHeading: a line in a face as large as
// the text overlay's, for a message whose texts follow below it.
inline void MakeResultData(const FrontAdd& add, const OverlayWordDrawer& draw, const OverlayWordDrawer& drawHeading,
                           const FrontPng& png, const std::function<void(const char*)>& fail) {
  using namespace front_detail;
  Canvas c(1024, 512, 0);
  std::vector<AnmSpriteDef> sprites;
  std::vector<AnmScriptDesc> scripts;
  WordSheet w{&c, draw, &sprites, 8, 256};
  const int blank = w.Cell("", 0);
  std::vector<int> record(41, blank);
  std::vector<std::vector<Reaction>> on(41);
  std::vector<float> px(41, 0.0f), py(41, 0.0f);
  std::vector<bool> anchored(41, false);
  const char* const rows[9] = {"Easy", "Normal", "Hard", "Lunatic", "Extra", "Phantasm", "Spell Card", "Statistics", "Quit"};
  for (int i = 0; i < 9; ++i) {
    record[i] = w.Cell(rows[i], Argb(255, 255, 250, 230));
    px[i] = 320.0f, py[i] = 120.0f + 36.0f * i;
    on[i] = {{1, SHOW}};
  }
  record[9] = w.Cell("Records", Argb(255, 255, 200, 160));
  px[9] = 320.0f, py[9] = 64.0f;
  on[9] = {{1, SHOW}};
  for (int d = 0; d < 6; ++d) {
    record[10 + d] = w.Cell(rows[d], Argb(255, 255, 210, 170));
    px[10 + d] = 520.0f, py[10 + d] = 64.0f;
    on[10 + d] = {{d + 3, SHOW}};
  }
  record[16] = w.Cell("Spell Cards", Argb(255, 255, 210, 170));
  px[16] = 520.0f, py[16] = 56.0f;
  on[16] = {{10, SHOW}};
  record[17] = w.Cell("Statistics", Argb(255, 255, 210, 170));
  px[17] = 520.0f, py[17] = 64.0f;
  on[17] = {{9, SHOW}};
  record[18] = w.Cell("Yes", Argb(255, 255, 255, 255));
  px[18] = 260.0f, py[18] = 260.0f;
  on[18] = {{11, SHOW}, {13, SHOW}};
  record[19] = w.Cell("No", Argb(255, 255, 255, 255));
  px[19] = 380.0f, py[19] = 260.0f;
  on[19] = {{11, SHOW}, {13, SHOW}};
  record[20] = w.Cell("Save replay?", Argb(255, 255, 240, 200));
  px[20] = 320.0f, py[20] = 220.0f;
  on[20] = {{11, SHOW}};
  record[21] = w.Cell("Overwrite?", Argb(255, 255, 240, 200));
  px[21] = 320.0f, py[21] = 220.0f;
  on[21] = {{13, SHOW}};
  // A run with a continue: why its replay is not offered, on two lines.
  record[22] = w.Cell("Continued: replay\ncannot be saved", Argb(255, 255, 180, 160));
  px[22] = 320.0f, py[22] = 220.0f;
  on[22] = {{14, SHOW}};
  record[23] = w.Cell("Slowed: no save", Argb(255, 255, 180, 160));
  px[23] = 320.0f, py[23] = 220.0f;
  on[23] = {{19, SHOW}};
  for (int i = 24; i <= 39; ++i) {
    px[i] = 48.0f, py[i] = 64.0f + 18.0f * static_cast<float>(i - 24);
    anchored[i] = true;
    on[i] = {{16, KEEP}};
  }
  // The result panel: a framed box, top left at (112, 112).
  {
    const int x = 0, y = 0;
    c.FillRect(x, y, 416, 224, Argb(160, 20, 20, 60));
    c.FillRect(x, y, 416, 2, Argb(255, 200, 200, 255));
    c.FillRect(x, y + 222, 416, 2, Argb(255, 200, 200, 255));
    const char* const labels[8] = {"Score", "Rank", "Progress", "Continues", "Misses", "Bombs", "Spell Cards", "Slow"};
    for (int i = 0; i < 8; ++i) draw(&c, 16, 26 + 22 * i, 160, 22, labels[i], Argb(255, 230, 230, 255));
    sprites.push_back(AnmSpriteDef{w.record, 0.0f, 0.0f, 416.0f, 224.0f});
    record[40] = w.record++;
    px[40] = 112.0f, py[40] = 112.0f;
    anchored[40] = true;
    on[40] = {{18, SHOW}, {2, HIDE}};
  }
  // A replay that cannot be written (interrupt 20) is told in the place of
  // the continued run's message, on one line at least as large as the file
  // and the reason that follow below it as text; in the texture beside the
  // panel, above the cells.
  {
    const int cannotWrite =
        w.Picture(416, 0, 256, 24, "Replay cannot be written", Argb(255, 255, 180, 160), drawHeading);
    on[22] = {{14, SHOW, record[22]}, {20, SHOW, cannotWrite}};
  }
  for (int i = 0; i < 41; ++i) scripts.push_back(Reactive(i, record[i], px[i], py[i], anchored[i], on[i]));
  std::vector<uint8_t> image = png(c);
  if (image.empty()) return fail("result: PNG encoding failed");
  add("data/result00.png", image);
  AnmEntryDesc e;
  e.nTextureWidth = 1024;
  e.nTextureHeight = 512;
  e.textureName = "data/result00.png";
  e.sprites = sprites;
  e.scripts = scripts;
  add("data/result00.anm", WriteAnmFile({e}));
  Canvas back(640, 480, 0);
  Backdrop(&back, Argb(255, 30, 10, 40), Argb(255, 80, 40, 70), 0x4e50u);
  if (!AddJpeg(add, "data/result/result.jpg", back)) fail("result: JPEG encoding failed");
}

// The music room's comments, UTF-8 here and Shift-JIS in the archive: one
// entry per piece, in the order the game first plays them.
inline const char* MusicCommentText() {
  return "# 音楽室のコメント\r\n"
         "@bgm/qz09_01.mid\r\n"
         "No.1 Starfall Garden Lullaby\r\n"
         "タイトル画面の曲です。\r\n"
         "星の降る夜の庭で、オルゴールがひとりでに\r\n"
         "鳴り出したような三拍子の子守歌。\r\n"
         "ヘ長調、ハープと弦を添えて。\r\n"
         "\r\n"
         "@bgm/qz09_02.mid\r\n"
         "No.2 Breeze over Clover\r\n"
         "一面、ゆるやかな風の草原のテーマです。\r\n"
         "ト長調の四拍子、フルートとギターで軽やかに。\r\n"
         "散歩のつもりが遠くまで来てしまった、\r\n"
         "そんな午後の足取りです。\r\n"
         "\r\n"
         "@bgm/qz09_03.mid\r\n"
         "No.3 The Gatekeeper's Jig\r\n"
         "一面ボスのテーマです。\r\n"
         "草原の門番が踊る、八分の六拍子のジグ。\r\n"
         "ホ短調のフィドルを、チェンバロと金管が\r\n"
         "追いかけます。\r\n"
         "\r\n"
         "@bgm/qz09_04.mid\r\n"
         "No.4 Ripples at Dusk\r\n"
         "二面、灯籠の湖のテーマです。\r\n"
         "ロ短調、四分の五拍子。\r\n"
         "クラリネットとヴィブラフォンで、夕暮れの\r\n"
         "水面に揺れる灯りを描きました。\r\n"
         "割り切れない拍子は、さざ波のつもりです。\r\n"
         "\r\n"
         "@bgm/qz09_05.mid\r\n"
         "No.5 Lantern Keeper\r\n"
         "二面ボスのテーマです。\r\n"
         "ハ短調、八分の七拍子。少しおどけた、\r\n"
         "でも速い曲です。ピチカートと木琴が\r\n"
         "灯籠の番人の早口を真似しています。\r\n"
         "番人の本気度は、たぶん100%です。\r\n"
         "\r\n"
         "@bgm/qz09_06.mid\r\n"
         "No.6 Columns in Amber\r\n"
         "三面、赤い石の宮のテーマです。\r\n"
         "ニ短調、八分の十二拍子。\r\n"
         "琥珀色の柱の間を進む、トランペットと\r\n"
         "オルガンの行進曲です。\r\n"
         "\r\n"
         "@bgm/qz09_07.mid\r\n"
         "No.7 Queen of the Red Court\r\n"
         "三面ボス、最後の曲です。\r\n"
         "イ長調の四拍子で、速く明るく。\r\n"
         "最後の曲らしく、夜明けのように\r\n"
         "晴れやかに締めくくりました。\r\n";
}

inline void MakeMusicRoomData(const FrontAdd& add, const std::function<void(const char*)>& fail) {
  using namespace front_detail;
  AnmEntryDesc e;
  e.nTextureWidth = 512;
  e.nTextureHeight = 512;
  e.textureName = "@music";
  // Record 0: an empty band under the titles; 1-31 the title bands.
  e.sprites.push_back(AnmSpriteDef{0, 0.0f, 496.0f, 512.0f, 16.0f});
  for (int i = 1; i <= 31; ++i) e.sprites.push_back(AnmSpriteDef{i, 0.0f, static_cast<float>((i - 1) * 16), 512.0f, 16.0f});
  {
    SprtScriptBuilder b;
    Op(b, SprtOpcode::Sprite, {SprtArg::I(0)});
    Op(b, SprtOpcode::Stop);
    b.Op(-1, 0);
    e.scripts.push_back(AnmScriptDesc{0, b.Bytes()});
  }
  for (int i = 1; i <= 31; ++i) {
    SprtScriptBuilder b;
    Op(b, SprtOpcode::Sprite, {SprtArg::I(i)});
    Op(b, SprtOpcode::Stop);
    Op(b, SprtOpcode::Label, {SprtArg::I(1)});
    Op(b, SprtOpcode::Color, {SprtArg::I(0xFFFFFF)});
    Op(b, SprtOpcode::Stop);
    Op(b, SprtOpcode::Label, {SprtArg::I(2)});
    Op(b, SprtOpcode::Color, {SprtArg::I(0x808080)});
    Op(b, SprtOpcode::Stop);
    b.Op(-1, 0);
    e.scripts.push_back(AnmScriptDesc{i, b.Bytes()});
  }
  add("data/music00.anm", WriteAnmFile({e}));
  Canvas back(640, 480, 0);
  Backdrop(&back, Argb(255, 10, 20, 40), Argb(255, 30, 60, 90), 0x3c3cu);
  back.FillRect(24, 96, 300, 160, Argb(90, 0, 0, 0));
  back.FillRect(40, 290, 560, 170, Argb(90, 0, 0, 0));
  // Beside the list, a stave with a few notes drifting over it.
  for (int k = 0; k < 5; ++k) back.FillRect(352, 128 + 14 * k, 256, 1, Argb(150, 200, 210, 255));
  back.FillRect(352, 128, 2, 57, Argb(150, 200, 210, 255));
  back.FillRect(606, 128, 2, 57, Argb(150, 200, 210, 255));
  const int notes[7][2] = {{384, 163}, {416, 156}, {448, 149}, {480, 170}, {512, 142}, {544, 156}, {576, 135}};
  for (const auto& n : notes) {
    const float x = static_cast<float>(n[0]), y = static_cast<float>(n[1]);
    back.Glow(x, y, 14.0f, Argb(90, 170, 190, 255));
    back.Disc(x, y, 5.0f, Argb(230, 235, 240, 255));
    back.FillRect(n[0] + 4, n[1] - 30, 2, 30, Argb(230, 235, 240, 255));
  }
  if (!AddJpeg(add, "data/result/music.jpg", back)) fail("music room: JPEG encoding failed");
  const char* text = MusicCommentText();
  std::vector<char> sjis(4096);
  const size_t n = platform::Utf8ToCp932(text, sjis.data(), sjis.size());
  add("data/musiccmt.txt", std::vector<uint8_t>(sjis.begin(), sjis.begin() + static_cast<long>(n)));
}

}  // namespace sampledata
