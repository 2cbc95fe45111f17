// Sample enemy sprite files: for stages 1 to 3 "data/stgNenm.anm" (slot 15,
// scripts from 2304) with its 256 × 128 picture. Scripts, as the stages'
// enemy scripts number them: 0 a small blue enemy, 1 a small red one, 2 a
// large enemy (the turrets and gunships), 3 and 4 a small enemy leaning
// left and right (its turns); 5 a glowing orb for trails and ribbons; 6 the
// stage's midboss, 7 its boss, 8 and 9 the boss leaning left and right;
// 10 a turning halo (an additive side sprite). The midboss and the boss
// have a look of their own on each stage.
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

namespace enemy_detail {

enum : int {
  kBlue = 0,
  kRed = 1,
  kLarge = 2,
  kLeanLeft = 3,
  kLeanRight = 4,
  kOrb = 5,
  kMidboss = 6,
  kBoss = 7,
  kBossLeft = 8,
  kBossRight = 9,
  kHalo = 10,
};

struct EnemyLook {
  uint32_t body, rim, large, largeRim, midboss, boss, bossTrim;
};

inline EnemyLook Look(int stage) {
  switch (stage) {
    case 1:
      return {Argb(255, 80, 120, 255),  Argb(255, 255, 90, 90),  Argb(255, 120, 200, 120), Argb(255, 240, 240, 160),
              Argb(255, 110, 210, 140), Argb(255, 250, 200, 90), Argb(255, 90, 170, 70)};
    case 2:
      return {Argb(255, 60, 200, 220),  Argb(255, 255, 150, 60),  Argb(255, 90, 110, 210), Argb(255, 200, 220, 255),
              Argb(255, 120, 140, 255), Argb(255, 255, 170, 90), Argb(255, 200, 60, 60)};
    default:
      return {Argb(255, 200, 120, 255), Argb(255, 255, 210, 80), Argb(255, 210, 80, 60), Argb(255, 255, 200, 140),
              Argb(255, 230, 90, 160),  Argb(255, 190, 60, 70),  Argb(255, 255, 220, 120)};
  }
}

// A small enemy in a 32 × 32 cell: a round body with wings, leaning by
// lean (-1 left, 0 upright, 1 right).
inline void SmallEnemy(Canvas& c, int x0, int y0, uint32_t body, int lean) {
  const float cx = x0 + 16.0f + lean * 2.0f, cy = y0 + 16.0f;
  c.Glow(cx, cy, 15.0f, Argb(90, 255, 255, 255));
  c.Diamond(cx - 9.0f - lean * 2.0f, cy + lean * 1.5f, 6.0f, LerpArgb(body, 0xFFFFFFFFu, 0.4f));
  c.Diamond(cx + 9.0f - lean * 2.0f, cy - lean * 1.5f, 6.0f, LerpArgb(body, 0xFFFFFFFFu, 0.4f));
  c.Disc(cx, cy, 8.0f, body);
  c.Disc(cx - 2.0f, cy - 2.0f, 3.0f, Argb(255, 255, 255, 255));
}

// The midboss in a 64 × 64 cell at (x0, y0): a winged keeper, its wings by
// stage (leaves, fins, shards).
inline void Midboss(Canvas& c, int x0, int y0, int stage, const EnemyLook& look) {
  const float cx = x0 + 32.0f, cy = y0 + 32.0f;
  c.Glow(cx, cy, 31.0f, Argb(100, 255, 255, 255));
  const uint32_t wing = LerpArgb(look.midboss, 0xFFFFFFFFu, 0.35f);
  for (int side = -1; side <= 1; side += 2) {
    for (int k = 0; k < 3; ++k) {
      const float wx = cx + side * (12.0f + k * 6.0f), wy = cy - 8.0f + k * 7.0f;
      if (stage == 1) c.Disc(wx, wy, 7.0f - k, wing);
      else if (stage == 2) c.Ring(wx, wy, 3.0f, 8.0f - k, wing);
      else c.Diamond(wx, wy, 9.0f - k * 2.0f, wing);
    }
  }
  c.Disc(cx, cy + 4.0f, 12.0f, look.midboss);
  c.Disc(cx, cy - 10.0f, 8.0f, LerpArgb(look.midboss, 0xFFFFFFFFu, 0.6f));
  c.Disc(cx - 3.0f, cy - 12.0f, 2.5f, Argb(255, 40, 40, 60));
  c.Disc(cx + 3.0f, cy - 12.0f, 2.5f, Argb(255, 40, 40, 60));
}

// The boss in a 64 × 64 cell, leaning by lean: a flower on stage 1, a
// lantern on stage 2, a crystal on stage 3, each with a face.
inline void Boss(Canvas& c, int x0, int y0, int stage, const EnemyLook& look, int lean) {
  const float cx = x0 + 32.0f + lean * 3.0f, cy = y0 + 32.0f;
  c.Glow(cx, cy, 31.0f, Argb(120, 255, 255, 255));
  if (stage == 1) {
    for (int k = 0; k < 8; ++k) {
      const float a = k * 3.14159265f / 4.0f + lean * 0.2f;
      c.Disc(cx + std::cos(a) * 17.0f, cy + std::sin(a) * 17.0f, 8.0f, look.boss);
    }
    c.Disc(cx, cy, 13.0f, look.bossTrim);
  } else if (stage == 2) {
    c.FillRect(static_cast<int>(cx) - 5, y0 + 4, 10, 6, look.bossTrim);
    c.Disc(cx, cy - 6.0f, 16.0f, look.boss);
    c.Disc(cx, cy + 8.0f, 17.0f, look.boss);
    c.Ring(cx, cy + 1.0f, 14.0f, 19.0f, look.bossTrim);
    c.FillRect(static_cast<int>(cx) - 7, y0 + 54, 14, 6, look.bossTrim);
  } else {
    c.Diamond(cx, cy, 28.0f, look.bossTrim);
    c.Diamond(cx, cy, 23.0f, look.boss);
    c.Diamond(cx - 14.0f, cy + 10.0f, 8.0f, LerpArgb(look.boss, 0xFFFFFFFFu, 0.5f));
    c.Diamond(cx + 14.0f, cy + 10.0f, 8.0f, LerpArgb(look.boss, 0xFFFFFFFFu, 0.5f));
  }
  const uint32_t face = Argb(255, 255, 236, 220), eye = Argb(255, 40, 30, 50);
  c.Disc(cx + lean * 2.0f, cy - 2.0f, 8.0f, face);
  c.Disc(cx - 3.0f + lean * 3.0f, cy - 3.0f, 1.8f, eye);
  c.Disc(cx + 3.0f + lean * 3.0f, cy - 3.0f, 1.8f, eye);
}

inline Canvas EnemyPicture(int stage) {
  const EnemyLook look = Look(stage);
  Canvas c(256, 128, 0);
  SmallEnemy(c, 0, 0, look.body, 0);
  SmallEnemy(c, 32, 0, look.rim, 0);
  SmallEnemy(c, 64, 0, LerpArgb(look.body, look.rim, 0.5f), -1);
  SmallEnemy(c, 96, 0, LerpArgb(look.body, look.rim, 0.5f), 1);
  // The large enemy: 64 × 64 with rings.
  c.Glow(32.0f, 96.0f, 31.0f, Argb(110, 255, 255, 255));
  c.Ring(32.0f, 96.0f, 22.0f, 27.0f, look.largeRim);
  c.Disc(32.0f, 96.0f, 18.0f, look.large);
  c.Disc(27.0f, 91.0f, 6.0f, Argb(255, 255, 255, 255));
  // The orb: a soft 32 × 32 light.
  c.Glow(80.0f, 80.0f, 15.0f, Argb(255, 255, 255, 255));
  c.Disc(80.0f, 80.0f, 5.0f, look.rim);
  // The halo: a spoked ring, 32 × 32.
  c.Ring(112.0f, 112.0f, 11.0f, 14.0f, Argb(200, 255, 255, 255));
  for (int k = 0; k < 6; ++k) {
    const float a = k * 3.14159265f / 3.0f;
    c.Diamond(112.0f + std::cos(a) * 12.5f, 112.0f + std::sin(a) * 12.5f, 3.0f, Argb(255, 255, 255, 255));
  }
  Midboss(c, 128, 0, stage, look);
  Boss(c, 192, 0, stage, look, 0);
  Boss(c, 128, 64, stage, look, -1);
  Boss(c, 192, 64, stage, look, 1);
  return c;
}

inline AnmScriptDesc SpriteScript(int id, int sprite) {
  SprtScriptBuilder b;
  b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(sprite)});
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  return AnmScriptDesc{id, b.Bytes()};
}

// A side sprite that glows additively and keeps turning.
inline AnmScriptDesc HaloScript(int id, int sprite) {
  SprtScriptBuilder b;
  b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(sprite)});
  b.Op(static_cast<int>(SprtOpcode::SetAdditive), 0, {SprtArg::I(1)});
  b.Op(static_cast<int>(SprtOpcode::Scale), 0, {SprtArg::F(2.5f), SprtArg::F(2.5f)});
  b.Op(static_cast<int>(SprtOpcode::Alpha), 0, {SprtArg::I(160)});
  b.Op(static_cast<int>(SprtOpcode::AngularVel), 0, {SprtArg::F(0.0f), SprtArg::F(0.0f), SprtArg::F(0.03f)});
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  return AnmScriptDesc{id, b.Bytes()};
}

inline std::vector<uint8_t> EnemyAnm(const std::string& pngName) {
  AnmEntryDesc e;
  e.nTextureWidth = 256;
  e.nTextureHeight = 128;
  e.nFormat = 1;
  e.textureName = pngName;
  e.sprites = {AnmSpriteDef{kBlue, 0, 0, 32, 32},          AnmSpriteDef{kRed, 32, 0, 32, 32},
               AnmSpriteDef{kLarge, 0, 64, 64, 64},        AnmSpriteDef{kLeanLeft, 64, 0, 32, 32},
               AnmSpriteDef{kLeanRight, 96, 0, 32, 32},    AnmSpriteDef{kOrb, 64, 64, 32, 32},
               AnmSpriteDef{kMidboss, 128, 0, 64, 64},     AnmSpriteDef{kBoss, 192, 0, 64, 64},
               AnmSpriteDef{kBossLeft, 128, 64, 64, 64},   AnmSpriteDef{kBossRight, 192, 64, 64, 64},
               AnmSpriteDef{kHalo, 96, 96, 32, 32}};
  for (int id = kBlue; id < kHalo; ++id) e.scripts.push_back(SpriteScript(id, id));
  e.scripts.push_back(HaloScript(kHalo, kHalo));
  return WriteAnmFile({e});
}

}  // namespace enemy_detail

// Adds "data/stg1enm.anm" to "data/stg3enm.anm" and their pictures through
// out.Add(name, bytes); out.Fail(message) on an encoding failure.
template <typename Out>
void MakeEnemyData(Out& out) {
  using namespace enemy_detail;
  for (int stage = 1; stage <= 3; ++stage) {
    const std::string n = std::to_string(stage);
    const std::string png = "data/stg" + n + "enm.png";
    const Canvas c = EnemyPicture(stage);
    std::vector<uint8_t> bytes;
    if (!platform::EncodePng(c.Data(), static_cast<uint32_t>(c.Width()), static_cast<uint32_t>(c.Height()), true,
                             &bytes))
      return out.Fail("enemy sprites: PNG encoding failed");
    out.Add(png.c_str(), bytes);
    out.Add(("data/stg" + n + "enm.anm").c_str(), EnemyAnm(png));
  }
}

}  // namespace sampledata
