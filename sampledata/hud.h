// The HUD's and the dialogue's sample data: "data/front.anm" (the frame,
// the side panel and its portrait boxes), "data/loading.anm" to
// "data/loading3.anm" (the stage-clear banner by character), the portrait
// files "data/face_jx00.anm", "data/face_jv00.anm", "data/face_jq00.anm"
// and "data/face_01_00.anm" to "data/face_03_00.anm", the stage titles
// "data/std1txt.anm" to "data/std3txt.anm" and the dialogue files
// "data/msg1.dat" to "data/msg3.dat"; also the HUD's scripts 0-2 of
// "data/ascii.anm" (the title plates) and scripts 1-3 of
// "data/capture.anm" (the captured play field and the wipe tiles).
//
// Shared by the sample-data generator, which draws the pictures with its
// font, and the tests' fixture archives, which draw words in segments.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/dialogue_file.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/image_codec.h"
#include "platform/system/text_codec.h"
#include "sampledata/canvas.h"

namespace sampledata {

// Draws text into the rectangle (x, y, w, h) of a canvas, centred, in a colour.
using HudWordDrawer = std::function<void(Canvas* c, int x, int y, int w, int h, const char* text, uint32_t colour)>;

namespace hud_detail {

using Op = SprtOpcode;

inline std::vector<uint8_t> Png(const Canvas& c) {
  std::vector<uint8_t> png;
  if (!platform::EncodePng(c.Data(), static_cast<uint32_t>(c.Width()), static_cast<uint32_t>(c.Height()), true, &png))
    png.clear();
  return png;
}

inline void SegmentWords(Canvas* c, int x, int y, int w, int h, const char* text, uint32_t colour) {
  const int n = static_cast<int>(std::strlen(text));
  const int cw = std::max(3, std::min(8, (w - 2) / std::max(n, 1) - 1));
  const int ch = std::max(5, std::min(h - 2, 12));
  const int x0 = x + (w - n * (cw + 1)) / 2, y0 = y + (h - ch) / 2;
  for (int i = 0; i < n; ++i) c->SegmentChar(x0 + i * (cw + 1), y0, cw, ch, 1, text[i], colour);
}

struct Words {
  HudWordDrawer draw;
  void operator()(Canvas* c, int x, int y, int w, int h, const char* text, uint32_t colour) const {
    if (draw)
      draw(c, x, y, w, h, text, colour);
    else
      SegmentWords(c, x, y, w, h, text, colour);
  }
};

inline void Sprite(AnmEntryDesc* e, int id, int x, int y, int w, int h) {
  e->sprites.push_back(AnmSpriteDef{id, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                    static_cast<float>(h)});
}

inline void Script(AnmEntryDesc* e, int id, const SprtScriptBuilder& b) { e->scripts.push_back(AnmScriptDesc{id, b.Bytes()}); }

inline SprtArg F(float v) { return SprtArg::F(v); }
inline SprtArg I(int v) { return SprtArg::I(v); }
inline int O(Op op) { return static_cast<int>(op); }

// Shows a sprite at a place and holds.
inline SprtScriptBuilder ShowAt(int sprite, float x, float y, bool topLeft = false) {
  SprtScriptBuilder b;
  if (topLeft) b.Op(O(Op::AnchorTopLeft), 0);
  b.Op(O(Op::Sprite), 0, {I(sprite)});
  b.Op(O(Op::Pos), 0, {F(x), F(y), F(0.0f)});
  b.Op(O(Op::Stop), 0);
  b.Op(-1, 0);
  return b;
}

// A sprite of which only the picture matters: the script ends at once and
// leaves the sprite bound (the panel draws it where it wants).
inline SprtScriptBuilder Still(int sprite) {
  SprtScriptBuilder b;
  b.Op(O(Op::AnchorTopLeft), 0);
  b.Op(O(Op::Sprite), 0, {I(sprite)});
  b.Op(O(Op::Static), 0);
  b.Op(-1, 0);
  return b;
}

// Fades in at a place, stays for `hold` frames, fades out and ends; with no
// sprite the caller gives one after the start, and the script shows it (a
// started script hides its sprite until it is shown).
inline SprtScriptBuilder Passing(int sprite, float x, float y, int hold) {
  SprtScriptBuilder b;
  if (sprite >= 0)
    b.Op(O(Op::Sprite), 0, {I(sprite)});
  else
    b.Op(O(Op::SetVisible), 0, {I(1)});
  b.Op(O(Op::Pos), 0, {F(x), F(y), F(0.0f)});
  b.Op(O(Op::Alpha), 0, {I(0)});
  b.Op(O(Op::AlphaFade), 0, {I(255), I(20)});
  b.Op(O(Op::AlphaFade), 20 + hold, {I(0), I(20)});
  b.Op(O(Op::Delete), 40 + hold);
  b.Op(-1, 0);
  return b;
}

// The boss bar's label, "ENEMY" in capitals 5 × 7 with a column between
// them and a dark edge, into a 32 × 12 cell at (x, y): a size the font does
// not draw legibly. The panel shows it just below the bar's left end, clear
// of the boss's stars, which are drawn left of the bar at its own height.
inline void BossBarLabel(Canvas* c, int x, int y) {
  static const char* const kLetters[5][7] = {
      {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
      {"#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"},  // N
      {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
      {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
      {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
  };
  static std::string word[7];
  static const char* rows[7];
  for (int j = 0; j < 7; ++j) {
    word[j].clear();
    for (int k = 0; k < 5; ++k) word[j] += std::string(k ? "." : "") + kLetters[k][j];
    rows[j] = word[j].c_str();
  }
  c->ClearRect(x, y, 32, 12, 0);
  c->Halo(x + 1, y + 2, rows, 7, Argb(180, 0, 0, 0));
  c->Pixels(x + 1, y + 2, rows, 7, Argb(255, 255, 255, 255));
}

// ---- "data/front.anm" (slot 21, base 1536; its second entry slot 22) ----
// Sprites of the first entry: 0 the panel's name plate, 1 a turning star,
// 2 the row labels, 3 a divider, 4 the blanking strip (128 × 16), 9 the
// portrait that the stage boxes receive, 10 the life icon, 11 the bomb
// icon, 12 the boss bar's label, 13 the surround tile. The second entry's
// sprites 14-19 (1550-1555) are the boxes of stages 1-3: reached and met.
inline Canvas FrontPicture(const Words& words) {
  Canvas c(256, 256, 0);
  c.ClearRect(0, 0, 128, 48, Argb(200, 20, 16, 48));
  words(&c, 0, 4, 128, 24, "QZ09", Argb(255, 255, 230, 160));
  words(&c, 0, 26, 128, 18, "ver 0.11", Argb(255, 200, 200, 255));
  c.Diamond(144.0f, 16.0f, 14.0f, Argb(255, 255, 240, 150));
  const char* labels[7] = {"HiScore", "Score", "Player", "Bomb", "Power", "Graze", "Point"};
  const int rows[7] = {0, 16, 48, 64, 96, 112, 128};
  for (int i = 0; i < 7; ++i) words(&c, 160, rows[i], 64, 16, labels[i], Argb(255, 220, 220, 255));
  c.FillRect(0, 48, 128, 4, Argb(255, 150, 140, 220));
  c.ClearRect(0, 64, 128, 16, Argb(255, 24, 20, 56));
  c.Disc(240.0f, 12.0f, 9.0f, Argb(255, 250, 220, 190));
  c.FillRect(228, 22, 24, 10, Argb(255, 200, 60, 80));
  c.Disc(8.0f, 88.0f, 6.0f, Argb(255, 255, 110, 160));
  c.Diamond(24.0f, 88.0f, 6.0f, Argb(255, 120, 255, 140));
  BossBarLabel(&c, 32, 80);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool light = ((x / 8) + (y / 8)) % 2 == 0;
      c.Set(64 + x, 80 + y, light ? Argb(255, 40, 34, 80) : Argb(255, 30, 26, 64));
    }
  return c;
}

inline std::vector<uint8_t> FrontAnm(const std::string& png) {
  AnmEntryDesc e;
  e.nTextureWidth = 256;
  e.nTextureHeight = 256;
  e.textureName = png;
  Sprite(&e, 0, 0, 0, 128, 48);
  Sprite(&e, 1, 128, 0, 32, 32);
  Sprite(&e, 2, 160, 0, 64, 144);
  Sprite(&e, 3, 0, 48, 128, 4);
  Sprite(&e, 4, 0, 64, 128, 16);
  Sprite(&e, 9, 224, 0, 32, 32);
  Sprite(&e, 10, 0, 80, 16, 16);
  Sprite(&e, 11, 16, 80, 16, 16);
  Sprite(&e, 12, 32, 80, 32, 12);
  Sprite(&e, 13, 64, 80, 32, 32);
  // Panel sprite i runs script i.
  Script(&e, 0, ShowAt(0, 528.0f, 300.0f));
  {
    SprtScriptBuilder b;
    b.Op(O(Op::Sprite), 0, {I(1)});
    b.Op(O(Op::Pos), 0, {F(528.0f), F(360.0f), F(0.0f)});
    b.Op(O(Op::AngularVel), 0, {F(0.0f), F(0.0f), F(0.02f)});
    b.Op(O(Op::Stop), 0);
    b.Op(-1, 0);
    Script(&e, 1, b);
  }
  Script(&e, 2, ShowAt(2, 432.0f, 48.0f, true));
  for (int k = 0; k < 3; ++k) {
    Script(&e, 3 + k, ShowAt(14 + 2 * k, 480.0f + 40.0f * k, 410.0f));
    Script(&e, 6 + k, ShowAt(15 + 2 * k, 480.0f + 40.0f * k, 446.0f));
  }
  Script(&e, 9, Still(10));
  Script(&e, 10, Still(11));
  {
    // The boss bar's label, under the bar's left end (32 to 64, 25 to 37):
    // interrupt 1 shows it, 2 hides it; each holds at its stop.
    SprtScriptBuilder b;
    b.Op(O(Op::Sprite), 0, {I(12)});
    b.Op(O(Op::Pos), 0, {F(48.0f), F(31.0f), F(0.0f)});
    b.Op(O(Op::Alpha), 0, {I(0)});
    b.Op(O(Op::Stop), 0);
    b.Op(O(Op::Label), 0, {I(1)});
    b.Op(O(Op::Alpha), 0, {I(255)});
    b.Op(O(Op::Stop), 0);
    b.Op(O(Op::Label), 0, {I(2)});
    b.Op(O(Op::Alpha), 0, {I(0)});
    b.Op(O(Op::Stop), 0);
    b.Op(-1, 0);
    Script(&e, 11, b);
  }
  Script(&e, 12, Still(13));
  Script(&e, 13, Still(4));
  AnmEntryDesc boxes;
  boxes.nTextureWidth = 256;
  boxes.nTextureHeight = 64;
  boxes.textureName = "@frontboxes";
  for (int k = 0; k < 6; ++k) Sprite(&boxes, 14 + k, 32 * k, 0, 32, 32);
  return WriteAnmFile({e, boxes});
}

// ---- "data/loading*.anm" (slot 23, base 1566): the stage-clear banner ----
// The tally's words stand from y 144 to about 304 on the screen, so the
// banner sits above them (y 64 to 128) and the captured play field below.
inline const char* CharacterName(int character) {
  static const char* const kNames[3] = {"Ondra", "Belvik", "Quessa"};
  return kNames[character % 3];
}

inline Canvas LoadingPicture(const Words& words, int character) {
  Canvas c(256, 64, 0);
  const uint32_t tint[3] = {Argb(255, 255, 120, 140), Argb(255, 250, 220, 110), Argb(255, 140, 200, 255)};
  // A ribbon that fades out at both ends.
  for (int x = 0; x < 256; ++x) {
    const float edge = std::min(x, 255 - x) / 48.0f;
    const float a = std::min(1.0f, edge);
    for (int y = 6; y < 58; ++y) c.Set(x, y, Argb(static_cast<int>(170 * a), 10, 8, 30));
    c.Set(x, 6, LerpArgb(0, tint[character], a));
    c.Set(x, 7, LerpArgb(0, tint[character], a));
    c.Set(x, 56, LerpArgb(0, tint[character], a));
    c.Set(x, 57, LerpArgb(0, tint[character], a));
  }
  for (int k = 0; k < 2; ++k) c.Diamond(k ? 232.0f : 24.0f, 32.0f, 6.0f, tint[character]);
  const std::string line = std::string("Well flown, ") + CharacterName(character) + "!";
  words(&c, 32, 8, 192, 48, line.c_str(), tint[character]);
  return c;
}

inline std::vector<uint8_t> LoadingAnm(const std::string& png) {
  AnmEntryDesc e;
  e.nTextureWidth = 256;
  e.nTextureHeight = 64;
  e.textureName = png;
  Sprite(&e, 0, 0, 0, 256, 64);
  SprtScriptBuilder b;
  b.Op(O(Op::Sprite), 0, {I(0)});
  b.Op(O(Op::Pos), 0, {F(224.0f), F(96.0f), F(0.0f)});
  b.Op(O(Op::Alpha), 0, {I(0)});
  b.Op(O(Op::AlphaFade), 0, {I(255), I(30)});
  b.Op(O(Op::Stop), 30);
  b.Op(-1, 0);
  Script(&e, 0, b);
  return WriteAnmFile({e});
}

// ---- Portrait files --------------------------------------------------------
// A figure: a head and shoulders in a character's colours.
inline void Figure(Canvas* c, int x, int y, int w, int h, uint32_t hair, uint32_t cloth, int mood) {
  const float cx = x + w / 2.0f;
  c->Disc(cx, y + h * 0.82f, w * 0.45f, cloth);
  c->Disc(cx, y + h * 0.40f, w * 0.26f, Argb(255, 250, 222, 200));
  c->Ring(cx, y + h * 0.36f, w * 0.24f, w * 0.32f, hair);
  const float eye = y + h * 0.40f;
  c->Disc(cx - w * 0.09f, eye, 3.0f, Argb(255, 40, 30, 60));
  c->Disc(cx + w * 0.09f, eye, 3.0f, Argb(255, 40, 30, 60));
  // Mouth by mood: 0 calm, 1 smiling, 2 surprised, 3 cross.
  const int my = static_cast<int>(y + h * 0.52f);
  if (mood == 2)
    c->Disc(cx, static_cast<float>(my), 3.0f, Argb(255, 150, 50, 60));
  else
    c->FillRect(static_cast<int>(cx) - 5, my + (mood == 1 ? 1 : 0), 10, mood == 3 ? 1 : 2, Argb(255, 150, 50, 60));
}

// "data/face_jx00.anm" … (slot 25, base 1184): sprites 0-3 the player's
// faces (128 × 192), 12 (1196) the banner part. Scripts: 0 (1184) the
// player's portrait in dialogue, 1 (1185) the bomb portrait, 2 (1186) the
// other speaker's portrait, 3 (1187) the boss face of a card, 4-7
// (1188-1191) the banner parts of the player and the enemy.
inline Canvas PlayerFacePicture(int character) {
  Canvas c(512, 256, 0);
  const uint32_t hair[3] = {Argb(255, 60, 40, 30), Argb(255, 230, 210, 120), Argb(255, 60, 70, 140)};
  const uint32_t cloth[3] = {Argb(255, 200, 40, 60), Argb(255, 40, 40, 50), Argb(255, 90, 150, 220)};
  for (int n = 0; n < 4; ++n) Figure(&c, 128 * n, 0, 128, 192, hair[character], cloth[character], n);
  for (int x = 0; x < 256; ++x)
    c.FillRect(x, 200, 1, 16, LerpArgb(Argb(220, 255, 255, 255), Argb(0, 255, 255, 255), x / 255.0f));
  return c;
}

// Speaker portraits: interrupt 1 dims one (the other speaks), 2 brings it
// back, 3 lets it leave. Without a face of its own the conversation gives
// the sprite, which the script shows.
inline SprtScriptBuilder SpeakerPortrait(float x, float y, bool face) {
  SprtScriptBuilder b;
  if (face)
    b.Op(O(Op::Sprite), 0, {I(0)});
  else
    b.Op(O(Op::SetVisible), 0, {I(1)});
  b.Op(O(Op::Pos), 0, {F(x), F(y), F(0.0f)});
  b.Op(O(Op::Alpha), 0, {I(0)});
  b.Op(O(Op::AlphaFade), 0, {I(255), I(16)});
  b.Op(O(Op::Stop), 16);
  b.Op(O(Op::Label), 0, {I(1)});
  b.Op(O(Op::Color), 0, {I(0x808080)});
  b.Op(O(Op::Stop), 0);
  b.Op(O(Op::Label), 0, {I(2)});
  b.Op(O(Op::Color), 0, {I(0xffffff)});
  b.Op(O(Op::Stop), 0);
  b.Op(O(Op::Label), 0, {I(3)});
  b.Op(O(Op::AlphaFade), 0, {I(0), I(16)});
  b.Op(O(Op::Delete), 16);
  b.Op(-1, 0);
  return b;
}

inline std::vector<uint8_t> PlayerFaceAnm(const std::string& png) {
  AnmEntryDesc e;
  e.nTextureWidth = 512;
  e.nTextureHeight = 256;
  e.textureName = png;
  for (int n = 0; n < 4; ++n) Sprite(&e, n, 128 * n, 0, 128, 192);
  Sprite(&e, 12, 0, 200, 256, 16);
  Script(&e, 0, SpeakerPortrait(96.0f, 336.0f, true));
  Script(&e, 1, Passing(-1, 112.0f, 320.0f, 60));
  Script(&e, 2, SpeakerPortrait(336.0f, 336.0f, false));
  Script(&e, 3, Passing(-1, 336.0f, 160.0f, 60));
  Script(&e, 4, Passing(12, 160.0f, 400.0f, 80));
  Script(&e, 5, Passing(12, 256.0f, 64.0f, 80));
  Script(&e, 6, Passing(12, 192.0f, 392.0f, 80));
  Script(&e, 7, Passing(12, 224.0f, 72.0f, 80));
  return WriteAnmFile({e});
}

// "data/face_0N_00.anm" (slot 28, base 1197): the stage's other speaker,
// sprites 0-3.
inline Canvas BossFacePicture(int stage) {
  Canvas c(512, 256, 0);
  const uint32_t hair[3] = {Argb(255, 120, 200, 90), Argb(255, 90, 130, 230), Argb(255, 200, 90, 50)};
  const uint32_t cloth[3] = {Argb(255, 240, 240, 220), Argb(255, 50, 60, 120), Argb(255, 120, 30, 30)};
  for (int n = 0; n < 4; ++n) Figure(&c, 128 * n, 0, 128, 192, hair[stage - 1], cloth[stage - 1], n);
  return c;
}

inline std::vector<uint8_t> BossFaceAnm(const std::string& png) {
  AnmEntryDesc e;
  e.nTextureWidth = 512;
  e.nTextureHeight = 256;
  e.textureName = png;
  for (int n = 0; n < 4; ++n) Sprite(&e, n, 128 * n, 0, 128, 192);
  return WriteAnmFile({e});
}

// ---- "data/stdNtxt.anm" (slot 24, base 2048) ----------------------------
// Sprites 0-2 the stage's number, name and motto; 3-6 (2051-2054) the
// titles of music slots 0-3. Scripts 0-2 show the stage's words in turn, 4
// (2052) a music title that the dialogue gives its sprite.
struct StageWords {
  const char* number;
  const char* name;
  const char* motto;
  const char* music[4];
};

inline const StageWords& WordsOfStage(int stage) {
  static const StageWords kWords[3] = {
      {"STAGE 1", "Meadow of Slow Winds", "a walk that went too far", {"Breeze over Clover", "The Gatekeeper's Jig", "", ""}},
      {"STAGE 2", "Lantern Lake", "lights that float upstream", {"Ripples at Dusk", "Lantern Keeper", "", ""}},
      {"STAGE 3", "Court of Red Stone", "the last door is open", {"Columns in Amber", "Queen of the Red Court", "", ""}},
  };
  return kWords[stage - 1];
}

inline Canvas StageTitlePicture(const Words& words, int stage) {
  Canvas c(256, 256, 0);
  const StageWords& w = WordsOfStage(stage);
  words(&c, 0, 0, 256, 32, w.number, Argb(255, 255, 255, 255));
  words(&c, 0, 32, 256, 32, w.name, Argb(255, 255, 230, 170));
  words(&c, 0, 64, 256, 24, w.motto, Argb(255, 200, 210, 255));
  for (int n = 0; n < 4; ++n) {
    if (w.music[n][0] == '\0') continue;
    const std::string title = std::string("BGM: ") + w.music[n];
    words(&c, 0, 96 + 24 * n, 256, 24, title.c_str(), Argb(255, 220, 255, 220));
  }
  return c;
}

inline std::vector<uint8_t> StageTitleAnm(const std::string& png) {
  AnmEntryDesc e;
  e.nTextureWidth = 256;
  e.nTextureHeight = 256;
  e.textureName = png;
  Sprite(&e, 0, 0, 0, 256, 32);
  Sprite(&e, 1, 0, 32, 256, 32);
  Sprite(&e, 2, 0, 64, 256, 24);
  for (int n = 0; n < 4; ++n) Sprite(&e, 3 + n, 0, 96 + 24 * n, 256, 24);
  Script(&e, 0, Passing(0, 192.0f, 180.0f, 150));
  Script(&e, 1, Passing(1, 192.0f, 212.0f, 130));
  Script(&e, 2, Passing(2, 192.0f, 240.0f, 110));
  {
    SprtScriptBuilder b;
    b.Op(O(Op::Delete), 0);
    b.Op(-1, 0);
    Script(&e, 3, b);
  }
  Script(&e, 4, Passing(-1, 256.0f, 440.0f, 160));
  return WriteAnmFile({e});
}

// ---- The dialogue files -------------------------------------------------------
// Scripts n + 10 × character: 0 before the boss (the boss is introduced by
// the caption lines, music slot 1 starts with its title) and 1 after it
// (the tally and the end of the stage; on stage 3 the end of the run).
// Speaker 0 is the player's character, 1 the boss.
struct Line {
  int who;
  const char* text;  // UTF-8
};

inline std::string Cp932(const char* utf8) {
  char out[512];
  platform::Utf8ToCp932(utf8, out, sizeof out);
  return out;
}

// The boss of a stage as the caption introduces her: title and name.
struct BossCaption {
  const char* title;
  const char* name;
};

inline const BossCaption& BossOfStage(int stage) {
  static const BossCaption kBosses[3] = {
      {"草原の門番", "フェンナ・クローバ"},
      {"上流へ帰る灯籠守", "ルミエ・ミナモ"},
      {"紅い宮の主", "カルミナ・ロッソ"},
  };
  return kBosses[stage - 1];
}

inline const std::vector<Line>& BeforeBoss(int stage, int character) {
  static const std::vector<Line> kLines[3][3] = {
      {{{0, "風が止まった……誰かいるの？"}, {1, "この草原は通さないよ。"}, {0, "散歩の途中なんだけど。"},
        {1, "散歩なら、来た道を戻ることね。"}, {0, "戻り道はもう飽きたの。"}, {1, "なら、帰り道は弾の向こう！"}},
       {{0, "ずいぶん静かな野原ね。"}, {1, "静かなのは今だけさ。"}, {0, "騒がしいのは苦手なんだけど。"},
        {1, "じゃあ耳をふさいでな。"}, {0, "それは困るわ。"}, {1, "困らせるのが門番の仕事！"}},
       {{0, "ここ、地図に載ってないな。"}, {1, "載せないように守ってるの。"}, {0, "じゃあ書き足しておく。"},
        {1, "インクが乾く前に追い返すよ。"}, {0, "速記は得意なんだ。"}, {1, "させないってば！"}}},
      {{{0, "湖に灯りが浮いてる……"}, {1, "灯籠は上流へ帰るのよ。"}, {0, "私も上流に用があるの。"},
        {1, "灯りは一つずつしか通れないわ。"}, {0, "じゃあ先に通して。"}, {1, "なら灯りと一緒に流されなさい。"}},
       {{0, "きれいな灯りね。"}, {1, "触れたら消えてしまうわ。"}, {0, "見るだけよ。"},
        {1, "見とれているうちに夜が明けるわよ。"}, {0, "それも悪くないわね。"}, {1, "見るだけで済むかしら？"}},
       {{0, "夜の湖は冷えるなあ。"}, {1, "温めてあげましょうか。"}, {0, "弾以外でお願い。"},
        {1, "灯りの火は弾にもなるの。"}, {0, "やっぱりそうなるのか。"}, {1, "残念、弾しかないの。"}}},
      {{{0, "赤い石の広間……最後の扉かな。"}, {1, "よくここまで来たわね。"}, {0, "散歩にしては遠かった。"},
        {1, "この宮は、迷い込んだ者を帰さないの。"}, {0, "迷ってないよ、まっすぐ来た。"}, {1, "では、ここが終点よ！"}},
       {{0, "柱の影から見てるのは誰？"}, {1, "この宮の主よ。"}, {0, "ご挨拶に来たの。"},
        {1, "手土産は持ってきたかしら？"}, {0, "弾なら少々。"}, {1, "なら、挨拶は弾で返すわ！"}},
       {{0, "扉が開いてたから入っちゃった。"}, {1, "開けておいたのよ、あなたのために。"}, {0, "それは親切に。"},
        {1, "帰り道の扉は閉めておいたけれど。"}, {0, "……親切じゃなかった。"}, {1, "親切はここまで！"}}},
  };
  return kLines[stage - 1][character];
}

inline const std::vector<Line>& AfterBoss(int stage, int character) {
  static const std::vector<Line> kLines[3][3] = {
      {{{1, "うう、負けた……通っていいよ。"}, {0, "ありがとう、また来るね。"}, {1, "次は手加減しないから！"}},
       {{1, "門番失格だ……"}, {0, "次はもっと静かにね。"}, {1, "……努力する。"}},
       {{1, "地図に書くなら、きれいに書いてよ。"}, {0, "約束する。"}, {1, "名前も書いておいてね。"}}},
      {{{1, "灯りがみんな帰ってしまったわ。"}, {0, "私も先へ行くね。"}, {1, "上流の宮には気をつけて。"}},
       {{1, "見るだけじゃ済まなかったわね。"}, {0, "そっちのせいよ。"}, {1, "ふふ、そうかもね。"}},
       {{1, "湖が温まったわね。"}, {0, "弾のおかげでね。"}, {1, "……風邪をひかないように。"}}},
      {{{1, "見事ね……扉の向こうは、あなたのものよ。"}, {0, "散歩、これでおしまい。"}, {1, "また迷い込んでいらっしゃい。"}},
       {{1, "挨拶、しかと受け取ったわ。"}, {0, "お邪魔しました。"}, {1, "今度はお茶を用意しておくわ。"}},
       {{1, "親切にしすぎたかしら。"}, {0, "楽しかったよ。"}, {1, "帰りの扉は、開けておくわね。"}}},
  };
  return kLines[stage - 1][character];
}

// One conversation: each line waits for the shot key or 150 frames (a
// player who never presses it still reaches the stage clear in time); the
// speaker not talking is dimmed.
inline void Conversation(std::vector<DialogueSourceInstruction>* s, const std::vector<Line>& lines, int* t) {
  int last = -1;
  for (const Line& line : lines) {
    if (line.who != last) {
      s->emplace_back(*t, DIALOGUE_INTERRUPT, line.who, 2);
      s->emplace_back(*t, DIALOGUE_INTERRUPT, 1 - line.who, 1);
      last = line.who;
    }
    s->emplace_back(*t, DIALOGUE_SPEECH, line.who, 0, Cp932(line.text));
    s->emplace_back(*t, DIALOGUE_WAIT, 150);
    *t += 1;
  }
}

// Script 0: the player's portrait comes in, the boss's follows with her
// caption, they talk, the boss theme starts with its title and both leave.
inline std::vector<DialogueSourceInstruction> BeforeBossScript(int stage, int character) {
  std::vector<DialogueSourceInstruction> s;
  s.emplace_back(0, DIALOGUE_PORTRAIT_SCRIPT, 0, 0);
  s.emplace_back(0, DIALOGUE_PORTRAIT_FACE, 0, 0);
  s.emplace_back(20, DIALOGUE_PORTRAIT_SCRIPT, 1, 0);
  s.emplace_back(20, DIALOGUE_PORTRAIT_FACE, 1, 0);
  s.emplace_back(20, DIALOGUE_CAPTION, 1, 0, Cp932(BossOfStage(stage).title));
  s.emplace_back(20, DIALOGUE_CAPTION, 1, 1, Cp932(BossOfStage(stage).name));
  int t = 40;
  Conversation(&s, BeforeBoss(stage, character), &t);
  s.emplace_back(t, DIALOGUE_MUSIC, 1);
  s.emplace_back(t, DIALOGUE_INTERRUPT, 0, 3);
  s.emplace_back(t, DIALOGUE_INTERRUPT, 1, 3);
  s.emplace_back(t, DIALOGUE_RELEASE_HOLD);
  s.emplace_back(t + 30, DIALOGUE_END);
  return s;
}

// Script 1: the beaten boss and the player talk, the tally comes up and the
// stage ends; the last stage fades its music and the screen to white first.
inline std::vector<DialogueSourceInstruction> AfterBossScript(int stage, int character) {
  std::vector<DialogueSourceInstruction> s;
  s.emplace_back(0, DIALOGUE_PORTRAIT_SCRIPT, 0, 0);
  s.emplace_back(0, DIALOGUE_PORTRAIT_FACE, 0, 1);
  s.emplace_back(0, DIALOGUE_PORTRAIT_SCRIPT, 1, 0);
  s.emplace_back(0, DIALOGUE_PORTRAIT_FACE, 1, 2);
  int t = 30;
  Conversation(&s, AfterBoss(stage, character), &t);
  s.emplace_back(t, DIALOGUE_INTERRUPT, 0, 3);
  s.emplace_back(t, DIALOGUE_INTERRUPT, 1, 3);
  s.emplace_back(t, DIALOGUE_SKIP_ALLOWED, 0);
  s.emplace_back(t, DIALOGUE_SPEECH, 0, 0, " ");  // the box is empty under the tally
  s.emplace_back(t, DIALOGUE_STAGE_CLEAR);
  if (stage == 3) {
    s.emplace_back(t + 120, DIALOGUE_FADE_MUSIC);
    s.emplace_back(t + 120, DIALOGUE_WHITE_OUT);
  }
  s.emplace_back(t + 300, DIALOGUE_LEAVE_STAGE);
  return s;
}

inline std::vector<uint8_t> DialogueFileOf(int stage) {
  std::vector<std::vector<DialogueSourceInstruction>> scripts(22, {DialogueSourceInstruction(0, DIALOGUE_END)});
  for (int ch = 0; ch < 3; ++ch) {
    scripts[10 * ch] = BeforeBossScript(stage, ch);
    scripts[10 * ch + 1] = AfterBossScript(stage, ch);
  }
  return WriteDialogueFile(scripts);
}

}  // namespace hud_detail

// The HUD's part of "data/ascii.anm": the plates under the bomb title
// (script 1) and the card title (script 0) and the card's bonus plate
// (script 2), sprites 142-144 in the glyph grid's free cells … drawn as
// 16 × 16 marks that the scripts stretch.
constexpr int kHudPlateSprite = 142;

inline void AddHudAsciiParts(std::vector<AnmSpriteDef>* sprites, std::vector<AnmScriptDesc>* scripts, Canvas* c) {
  using namespace hud_detail;
  for (int k = 0; k < 3; ++k) {
    const int id = kHudPlateSprite + k;
    const int x = (id % 16) * 16, y = (id / 16) * 16;
    sprites->push_back(AnmSpriteDef{id, static_cast<float>(x), static_cast<float>(y), 16.0f, 16.0f});
    if (c != nullptr) {
      c->ClearRect(x, y, 16, 16, 0);
      if (k == 2) {
        c->FillRect(x, y + 2, 16, 12, Argb(170, 60, 20, 20));
        continue;
      }
      // The title plates lie under the top half of a text band and fade
      // out toward the text's open end: the card title's (k 0) is solid
      // on the right, the bomb title's (k 1) on the left.
      for (int i = 0; i < 16; ++i) {
        const int from = k == 0 ? 15 - i : i;  // 0 at the solid end
        const float a = from < 7 ? 1.0f : std::max(0.0f, 1.0f - (from - 6) / 5.0f);
        for (int j = 0; j < 9; ++j) c->Set(x + i, y + j, Argb(static_cast<int>(150 * a * (j == 8 ? 0.5f : 1.0f)), 20, 20, 60));
      }
    }
  }
  // A plate: hidden until interrupt 1, shown stretched under its title;
  // interrupt 2 fades it away.
  auto plate = [&](int id, int sprite, float sx) {
    SprtScriptBuilder b;
    b.Op(O(Op::Sprite), 0, {I(sprite)});
    b.Op(O(Op::Scale), 0, {F(sx), F(2.0f)});
    b.Op(O(Op::StopHide), 0);
    b.Op(O(Op::Label), 0, {I(1)});
    b.Op(O(Op::SetVisible), 0, {I(1)});
    b.Op(O(Op::Alpha), 0, {I(0)});
    b.Op(O(Op::AlphaFade), 0, {I(255), I(12)});
    b.Op(O(Op::Stop), 12);
    b.Op(O(Op::Label), 0, {I(2)});
    b.Op(O(Op::AlphaFade), 0, {I(0), I(12)});
    b.Op(O(Op::StopHide), 12);
    b.Op(-1, 0);
    scripts->push_back(AnmScriptDesc{id, b.Bytes()});
  };
  plate(0, kHudPlateSprite, 32.0f);
  plate(1, kHudPlateSprite + 1, 32.0f);
  {
    SprtScriptBuilder b;
    b.Op(O(Op::Sprite), 0, {I(kHudPlateSprite + 2)});
    b.Op(O(Op::Pos), 0, {F(320.0f), F(60.0f), F(0.0f)});
    b.Op(O(Op::Scale), 0, {F(8.0f), F(1.0f)});
    b.Op(O(Op::StopHide), 0);
    b.Op(O(Op::Label), 0, {I(1)});
    b.Op(O(Op::SetVisible), 0, {I(1)});
    b.Op(O(Op::Stop), 0);
    b.Op(O(Op::Label), 0, {I(2)});
    b.Op(O(Op::StopHide), 0);
    b.Op(-1, 0);
    scripts->push_back(AnmScriptDesc{2, b.Bytes()});
  }
}

// The HUD's part of "data/capture.anm" (base 1828): sprite 1 a 32 × 32
// tile of the captured picture (the tile's scroll moves it over the
// picture); script 1 (1829) the captured play field, small under the
// stage-clear banner; scripts 2 and 3 (1830, 1831) the wipe tiles, which
// wait for their variable 10008 (row + 2 × column) and shrink away,
// turning one way or the other.
inline void AddHudCaptureParts(std::vector<AnmSpriteDef>* sprites, std::vector<AnmScriptDesc>* scripts) {
  using namespace hud_detail;
  sprites->push_back(AnmSpriteDef{1, 0.0f, 0.0f, 32.0f, 32.0f});
  {
    SprtScriptBuilder b;
    b.Op(O(Op::Sprite), 0, {I(0)});
    b.Op(O(Op::Pos), 0, {F(224.0f), F(364.0f), F(0.0f)});
    b.Op(O(Op::Scale), 0, {F(0.22f), F(0.22f)});
    b.Op(O(Op::Stop), 0);
    b.Op(O(Op::Label), 0, {I(1)});
    b.Op(O(Op::Stop), 0);
    b.Op(-1, 0);
    scripts->push_back(AnmScriptDesc{1, b.Bytes()});
  }
  for (int k = 0; k < 2; ++k) {
    SprtScriptBuilder b;
    b.Op(O(Op::Sprite), 0, {I(1)});
    b.Op(O(Op::Wait), 1, {I(10008)}, 0x1);
    b.Op(O(Op::ScaleTo), 1, {F(0.0f), F(0.0f), I(24)});
    b.Op(O(Op::AngularVel), 1, {F(0.0f), F(0.0f), F(k == 0 ? 0.1f : -0.1f)});
    b.Op(O(Op::AlphaFade), 1, {I(0), I(24)});
    b.Op(O(Op::Delete), 25);
    b.Op(-1, 0);
    scripts->push_back(AnmScriptDesc{2 + k, b.Bytes()});
  }
}

// The HUD's and the dialogue's files into out (Add(name, bytes), Fail(text)).
template <class Output>
void MakeHudData(Output& out, const HudWordDrawer& draw) {
  using namespace hud_detail;
  const Words words{draw};
  auto picture = [&](const std::string& name, const Canvas& c) -> bool {
    std::vector<uint8_t> png = Png(c);
    if (png.empty()) {
      out.Fail(("hud: PNG encoding failed for " + name).c_str());
      return false;
    }
    out.Add(name.c_str(), png);
    return true;
  };
  if (picture("data/front.png", FrontPicture(words))) out.Add("data/front.anm", FrontAnm("data/front.png"));
  const char* loading[3] = {"data/loading", "data/loading2", "data/loading3"};
  const char* faces[3] = {"data/face_jx00", "data/face_jv00", "data/face_jq00"};
  for (int ch = 0; ch < 3; ++ch) {
    const std::string l = loading[ch], f = faces[ch];
    if (picture(l + ".png", LoadingPicture(words, ch))) out.Add((l + ".anm").c_str(), LoadingAnm(l + ".png"));
    if (picture(f + ".png", PlayerFacePicture(ch))) out.Add((f + ".anm").c_str(), PlayerFaceAnm(f + ".png"));
  }
  for (int stage = 1; stage <= 3; ++stage) {
    const std::string n = std::to_string(stage);
    const std::string face = "data/face_0" + n + "_00", title = "data/std" + n + "txt";
    if (picture(face + ".png", BossFacePicture(stage))) out.Add((face + ".anm").c_str(), BossFaceAnm(face + ".png"));
    if (picture(title + ".png", StageTitlePicture(words, stage)))
      out.Add((title + ".anm").c_str(), StageTitleAnm(title + ".png"));
    out.Add(("data/msg" + n + ".dat").c_str(), DialogueFileOf(stage));
  }
}

}  // namespace sampledata
