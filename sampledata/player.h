// The player's sample data: "data/player00.anm" to "data/player02.anm" (one
// per character, loaded into slot 10 with script base 1024) and the twelve
// shot files, one normal and one focused per shot type. Shared by the sample
// data generator, which also draws the pictures, and the tests' fixture
// archives, which take the files on an empty texture.
#pragma once
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "player/shot_file.h"
#include "sampledata/canvas.h"

namespace sampledata {

// Sprites of a player file (ids relative to the base), on a 256 × 256
// texture.
enum PlayerSprite : int {
  kPlayerBody = 0,     // 32 × 48
  kPlayerOption = 1,   // 16 × 16
  kPlayerShot = 2,     // 16 × 16
  kPlayerNeedle = 3,   // 16 × 32
  kPlayerLaser = 4,    // 16 × 14: a laser's y scale is its length / 14
  kPlayerSpark = 5,    // 16 × 16
  kPlayerOrb = 6,      // 64 × 64
  kPlayerBeam = 7,     // 32 × 128
  kPlayerStar = 8,     // 32 × 32
  kPlayerKnife = 9,    // 16 × 32
  kPlayerBanner = 10,  // 192 × 32
};

// Absolute script numbers of the shots (the hit animation is the number + 32).
enum PlayerShotScript : int {
  kShotScriptNormal = 1040,
  kShotScriptNeedle = 1041,
  kShotScriptHoming = 1042,
  kShotScriptLaser = 1043,
  kShotScriptTrail = 1044,
  kShotScriptRising = 1045,
  kShotScriptBurst = 1089,
};

namespace player_detail {

constexpr int kBase = 1024;
constexpr float kPi = 3.14159265358979323846f;

inline int Op(SprtOpcode o) { return static_cast<int>(o); }

struct SpriteCell {
  int id;
  float x, y, w, h;
};

inline const std::vector<SpriteCell>& Cells() {
  static const std::vector<SpriteCell> kCells = {
      {kPlayerBody, 0, 0, 32, 48},     {kPlayerOption, 32, 0, 16, 16},  {kPlayerShot, 48, 0, 16, 16},
      {kPlayerNeedle, 64, 0, 16, 32},  {kPlayerLaser, 80, 0, 16, 14},   {kPlayerSpark, 96, 0, 16, 16},
      {kPlayerOrb, 0, 64, 64, 64},     {kPlayerBeam, 64, 64, 32, 128},  {kPlayerStar, 96, 64, 32, 32},
      {kPlayerKnife, 128, 64, 16, 32}, {kPlayerBanner, 0, 192, 192, 32},
  };
  return kCells;
}

// Shows a sprite and holds; interrupt 1 fades it out over `fade` frames and
// ends the script (which frees a shot that carries it). With a life, it
// does not hold: it fades by itself after that many frames (or at once on
// interrupt 1) and ends.
inline AnmScriptDesc Hold(int script, int sprite, int fade = 16, float scaleX = 1.0f, float scaleY = 1.0f,
                          float spin = 0.0f, bool additive = false, int userValue = 0, int life = 0) {
  SprtScriptBuilder b;
  b.Op(Op(SprtOpcode::Sprite), 0, {SprtArg::I(sprite)});
  if (scaleX != 1.0f || scaleY != 1.0f) b.Op(Op(SprtOpcode::Scale), 0, {SprtArg::F(scaleX), SprtArg::F(scaleY)});
  if (spin != 0.0f) b.Op(Op(SprtOpcode::AngularVel), 0, {SprtArg::F(0.0f), SprtArg::F(0.0f), SprtArg::F(spin)});
  if (additive) b.Op(Op(SprtOpcode::SetAdditive), 0, {SprtArg::I(1)});
  if (userValue != 0) b.Op(Op(SprtOpcode::UserValue), 0, {SprtArg::I(userValue)});
  if (life <= 0) b.Op(Op(SprtOpcode::Stop), 0);
  const int fadeAt = life > 0 ? life : 1000;
  b.Op(Op(SprtOpcode::Label), 0, {SprtArg::I(1)});
  b.Op(Op(SprtOpcode::AlphaTo), fadeAt, {SprtArg::I(fade), SprtArg::I(0), SprtArg::I(0)});
  b.Op(-1, fadeAt + fade);
  return AnmScriptDesc{script - kBase, b.Bytes()};
}

// Frames each flying shot's script lives before it fades: past the time
// the shot's slowest user takes to cross the field, as no shot may depend
// on the field's edge to be freed (piercing shots never are).
enum ShotLife : int {
  kLifeNormal = 60,   // 16 a frame
  kLifeNeedle = 80,   // piercing at 20 a frame; aimed at 8 or 12 across the field
  kLifeHoming = 150,  // turns for 40 frames, then up to 10 a frame
  kLifeRising = 90,
  kLifeBurst = 90,  // 8 a frame
};

// Shows a sprite that fades out by itself and ends (hit sparks).
inline AnmScriptDesc Flash(int script, int sprite, int frames) {
  SprtScriptBuilder b;
  b.Op(Op(SprtOpcode::Sprite), 0, {SprtArg::I(sprite)});
  b.Op(Op(SprtOpcode::SetAdditive), 0, {SprtArg::I(1)});
  b.Op(Op(SprtOpcode::AlphaTo), 0, {SprtArg::I(frames), SprtArg::I(0), SprtArg::I(0)});
  b.Op(-1, frames);
  return AnmScriptDesc{script - kBase, b.Bytes()};
}

inline ShotEntry Entry(int16_t interval, int16_t phase, float x, float y, float w, float h, float angle, float speed,
                       int16_t damage, int8_t origin, int8_t kind, int16_t script, int16_t sound, uint32_t fire,
                       uint32_t tick = 0, uint32_t draw = 0, uint32_t hit = 0) {
  ShotEntry e{};
  e.interval = interval;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.width = w;
  e.height = h;
  e.angle = angle;
  e.speed = speed;
  e.damage = damage;
  e.origin = origin;
  e.kind = kind;
  e.script = script;
  e.sound = sound;
  e.fire = fire;
  e.tick = tick;
  e.draw = draw;
  e.hit = hit;
  return e;
}

}  // namespace player_detail

// The sprites and scripts of a character's player file on the named texture.
inline AnmEntryDesc PlayerAnmEntry(const std::string& textureName) {
  using namespace player_detail;
  AnmEntryDesc e;
  e.nTextureWidth = 256;
  e.nTextureHeight = 256;
  e.nFormat = 1;
  e.textureName = textureName;
  for (const SpriteCell& c : Cells()) e.sprites.push_back(AnmSpriteDef{c.id, c.x, c.y, c.w, c.h});
  auto& s = e.scripts;
  for (int n = 1024; n <= 1028; ++n) s.push_back(Hold(n, kPlayerBody));
  s.push_back(Hold(1029, kPlayerStar, 16, 1.0f, 1.0f, 0.1f, true));
  s.push_back(Hold(1030, kPlayerKnife, 16, 1.0f, 1.0f, 0.0f, false, 1));
  s.push_back(Hold(1031, kPlayerKnife, 16, 1.0f, 1.0f, 0.0f, false, 1));
  // 1032-1038: the beams of 3U and 3F, the quarters of 5U, the orbs of 5F.
  for (int n = 1032; n <= 1038; ++n) s.push_back(Hold(n, kPlayerBeam, 24, 1.5f, 3.0f, 0.0f, true));
  s.push_back(Hold(kShotScriptNormal, kPlayerShot, 8, 1.0f, 1.0f, 0.0f, false, 1, kLifeNormal));
  s.push_back(Hold(kShotScriptNeedle, kPlayerNeedle, 8, 1.0f, 1.0f, 0.0f, false, 1, kLifeNeedle));
  s.push_back(Hold(kShotScriptHoming, kPlayerShot, 8, 1.0f, 1.0f, 0.2f, false, 0, kLifeHoming));
  // The lasers hold: their slots' timers fade them (interrupt 1) and end them.
  s.push_back(Hold(kShotScriptLaser, kPlayerLaser, 20, 1.0f, 1.0f, 0.0f, true));
  s.push_back(Hold(kShotScriptTrail, kPlayerLaser, 20, 1.0f, 1.0f, 0.0f, true));
  s.push_back(Hold(kShotScriptRising, kPlayerShot, 8, 1.0f, 1.0f, 0.0f, false, 0, kLifeRising));
  s.push_back(Hold(kShotScriptBurst, kPlayerShot, 8, 1.5f, 1.5f, 0.0f, false, 0, kLifeBurst));
  for (int n : {kShotScriptNormal, kShotScriptNeedle, kShotScriptHoming, kShotScriptLaser, kShotScriptTrail,
                kShotScriptRising})
    s.push_back(Flash(n + 32, kPlayerSpark, 12));
  s.push_back(Flash(kShotScriptBurst + 32, kPlayerSpark, 24));
  s.push_back(Hold(1120, kPlayerKnife, 16, 1.0f, 1.0f, 0.0f, true, 1));
  s.push_back(Hold(1152, kPlayerOption, 16, 1.0f, 1.0f, 0.1f));
  s.push_back(Hold(1153, kPlayerOption, 16, 1.0f, 1.0f, -0.1f));
  for (int n = 1157; n <= 1160; ++n) s.push_back(Hold(n, kPlayerOrb, 20, 0.5f + 0.25f * (n - 1157), 0.5f + 0.25f * (n - 1157), 0.05f, true));
  for (int n = 1161; n <= 1164; ++n) s.push_back(Hold(n, kPlayerBeam, 30, 2.0f, 3.5f, 0.0f, true));
  for (int n = 1165; n <= 1167; ++n) s.push_back(Hold(n, kPlayerOrb, 30, 4.0f, 4.0f, 0.03f * (n - 1164), true));
  for (int n = 1185; n <= 1187; ++n) s.push_back(Hold(n, kPlayerBanner));
  return e;
}

// The pictures of a character's sprites in its colour.
inline void DrawPlayerTexture(Canvas* c, int character) {
  const uint32_t body[3] = {Argb(255, 230, 60, 70), Argb(255, 240, 200, 60), Argb(255, 90, 150, 240)};
  const uint32_t tint = body[character % 3];
  // Body: a rounded figure with a lighter core.
  c->Disc(16.0f, 16.0f, 9.0f, tint);
  c->FillRect(8, 22, 16, 22, tint);
  c->Disc(16.0f, 16.0f, 4.0f, Argb(255, 255, 240, 230));
  c->Ring(40.0f, 8.0f, 3.0f, 7.0f, tint);  // option
  c->Diamond(56.0f, 8.0f, 6.0f, Argb(200, 255, 255, 255));
  c->FillRect(70, 2, 4, 28, Argb(220, 200, 230, 255));
  c->FillRect(82, 0, 12, 14, Argb(160, 160, 220, 255));
  c->Glow(104.0f, 8.0f, 8.0f, Argb(255, 255, 255, 200));
  c->Glow(32.0f, 96.0f, 30.0f, tint);
  c->FillRect(72, 64, 16, 128, Argb(150, 255, 255, 255));
  c->Glow(112.0f, 80.0f, 15.0f, Argb(255, 255, 255, 160));
  c->FillRect(134, 66, 4, 28, Argb(255, 220, 220, 235));
  c->FillRect(0, 192, 192, 32, Argb(140, 0, 0, 0));
  c->FillRect(0, 222, 192, 2, tint);
}

// The shot file of a shot type (0-5), normal or focused.
inline ShotFileDesc PlayerShotDesc(int shotType, bool focused) {
  using namespace player_detail;
  const int character = shotType / 2;
  ShotFileDesc desc{};
  ShotFileHeader& h = desc.header;
  const float fast[3] = {4.0f, 4.5f, 5.0f};
  h.bombsPerLife = character == 1 ? 2.0f : 3.0f;
  h.deathbombWindow = character == 2 ? 12 : 15;
  h.hitBoxSide = 4.0f;
  h.grazeBoxSide = 32.0f;
  h.itemFlySpeed = 8.0f;
  h.itemBoxSide = character == 0 ? 48.0f : 32.0f;
  h.deathFraction = 0.3f;
  h.itemCollectLine = 128.0f;
  h.straightSpeed = fast[character];
  h.straightSpeedFocused = 2.0f;
  h.diagonalSpeed = fast[character] / std::sqrt(2.0f);
  h.diagonalSpeedFocused = 2.0f / std::sqrt(2.0f);

  const float up = -kPi / 2.0f;
  const float spread = focused ? 0.04f : 0.12f;
  // Five levels: below 8, 32, 64, 128 power, and full power.
  const int thresholds[5] = {8, 32, 64, 128, 999};
  for (int level = 0; level < 5; ++level) {
    std::vector<ShotEntry> list;
    // The main shot: two streams from the player, four frames apart.
    list.push_back(Entry(4, 0, -6.0f, -16.0f, 12.0f, 16.0f, up, 16.0f, 10, 0, 0, kShotScriptNormal, 1, 1));
    list.push_back(Entry(4, 0, 6.0f, -16.0f, 12.0f, 16.0f, up, 16.0f, 10, 0, 0, kShotScriptNormal, -1, 1));
    if (level >= 2) {
      list.push_back(Entry(4, 2, -12.0f, -8.0f, 12.0f, 16.0f, up - spread, 16.0f, 8, 0, 0, kShotScriptNormal, -1, 1));
      list.push_back(Entry(4, 2, 12.0f, -8.0f, 12.0f, 16.0f, up + spread, 16.0f, 8, 0, 0, kShotScriptNormal, -1, 1));
    }
    if (level == 0) {
      desc.lists.push_back(list);
      desc.levels.push_back({static_cast<uint32_t>(desc.lists.size() - 1), thresholds[level]});
      continue;
    }
    // The options' shots by shot type.
    const int16_t every = static_cast<int16_t>(level >= 3 ? 6 : 10);
    for (int8_t origin = 1; origin <= 2; ++origin) {
      const float side = origin == 1 ? -1.0f : 1.0f;
      switch (shotType) {
        case 0:  // homing amulets (faster when focused)
          list.push_back(Entry(every, origin, 0.0f, 0.0f, 16.0f, 16.0f, up + side * 0.5f, 6.0f, 6, origin, 0,
                               kShotScriptHoming, -1, 1, focused ? 2 : 1));
          break;
        case 1:  // piercing needles
          list.push_back(Entry(every, 0, 0.0f, -8.0f, 10.0f, 32.0f, up + side * (focused ? 0.0f : 0.08f), 20.0f, 4,
                               origin, 4, kShotScriptNeedle, -1, 1));
          break;
        case 2:
          if (!focused) {  // a laser from each option, slots 0 and 1
            list.push_back(Entry(120, static_cast<int16_t>(origin - 1), 0.0f, 0.0f, 14.0f, 14.0f, up, 0.0f, 2, origin,
                                 5, kShotScriptLaser, 16, 2, 4, 0, 2));
          } else if (origin == 1) {  // one trailing laser on slot 2
            list.push_back(Entry(static_cast<int16_t>(6 + level * 2), 2, 0.0f, 0.0f, 16.0f, 16.0f, up, 0.0f, 2, 0, 5,
                                 kShotScriptTrail, 17, 3, 5, 1, 2));
          }
          break;
        case 3:  // rising shots and bursts
          list.push_back(Entry(every, origin, 0.0f, 0.0f, 12.0f, 12.0f, up + side * 0.9f, 3.0f, 8, origin, 0,
                               kShotScriptRising, -1, 1, 3));
          if (level >= 3)
            list.push_back(Entry(15, static_cast<int16_t>(origin * 5), 0.0f, -8.0f, 24.0f, 24.0f, up, 8.0f, 24,
                                 origin, 3, kShotScriptBurst, -1, 1, 0, 0, 1));
          break;
        case 4:  // shots aimed at the chosen enemy
          list.push_back(Entry(every, origin, 0.0f, 0.0f, 12.0f, 12.0f, focused ? 0.0f : side * 0.2f, 8.0f, 7, origin,
                               0, kShotScriptNeedle, -1, 4));
          break;
        default:  // shots along the aim angle
          list.push_back(Entry(every, origin, 0.0f, 0.0f, 12.0f, 12.0f, side * spread, 14.0f, 7, origin, 0,
                               kShotScriptNeedle, -1, 5));
          break;
      }
    }
    desc.lists.push_back(list);
    desc.levels.push_back({static_cast<uint32_t>(desc.lists.size() - 1), thresholds[level]});
  }
  return desc;
}

// Every player file by name: the three sprite files (on the named texture
// of each character, or an empty one when texture is null) and the twelve
// shot files.
inline void AddPlayerFiles(const std::function<void(const char*, const std::vector<uint8_t>&)>& add,
                           const std::function<std::string(int character)>& textureName = nullptr) {
  static const char* const kAnm[3] = {"data/player00.anm", "data/player01.anm", "data/player02.anm"};
  for (int character = 0; character < 3; ++character)
    add(kAnm[character], WriteAnmFile({PlayerAnmEntry(textureName ? textureName(character) : "@player")}));
  static const char* const kShot[2][6] = {
      {"data/ply00a.sht", "data/ply00b.sht", "data/ply01a.sht", "data/ply01b.sht", "data/ply02a.sht",
       "data/ply02b.sht"},
      {"data/ply00as.sht", "data/ply00bs.sht", "data/ply01as.sht", "data/ply01bs.sht", "data/ply02as.sht",
       "data/ply02bs.sht"}};
  for (int focused = 0; focused < 2; ++focused)
    for (int type = 0; type < 6; ++type) add(kShot[focused][type], WriteShotFile(PlayerShotDesc(type, focused != 0)));
}

// The generator's part: each character's texture drawn and encoded
// ("data/player00.png" ...), then every player file on those textures.
inline void MakePlayerData(const std::function<void(const char*, const std::vector<uint8_t>&)>& add,
                           const std::function<std::vector<uint8_t>(const Canvas&)>& encode) {
  static const char* const kPng[3] = {"data/player00.png", "data/player01.png", "data/player02.png"};
  for (int character = 0; character < 3; ++character) {
    Canvas c(256, 256, 0);
    DrawPlayerTexture(&c, character);
    add(kPng[character], encode(c));
  }
  AddPlayerFiles(add, [](int character) { return std::string(kPng[character]); });
}

}  // namespace sampledata
