// Sample enemy sprite files: for stages 1 to 3 "data/stgNenm.anm" (slot 15,
// scripts from 2304) with its picture. Scripts, as the stages' enemy
// scripts number them: 0 a small blue enemy, 1 a small red one, 2 the
// guardian, 3 and 4 a small enemy leaning left and right (its turns); 5 a
// glowing orb for trails and ribbons.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/image_codec.h"
#include "tools/sampledata/canvas.h"

namespace sampledata {

namespace enemy_detail {

enum : int { kBlue = 0, kRed = 1, kGuardian = 2, kLeanLeft = 3, kLeanRight = 4, kOrb = 5 };

struct EnemyLook {
  uint32_t body, rim, guardian, guardianRim;
};

inline EnemyLook Look(int stage) {
  switch (stage) {
    case 1: return {Argb(255, 80, 120, 255), Argb(255, 255, 90, 90), Argb(255, 120, 200, 120), Argb(255, 240, 240, 160)};
    case 2: return {Argb(255, 60, 200, 220), Argb(255, 255, 150, 60), Argb(255, 90, 110, 210), Argb(255, 200, 220, 255)};
    default: return {Argb(255, 200, 120, 255), Argb(255, 255, 210, 80), Argb(255, 210, 80, 60), Argb(255, 255, 200, 140)};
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

inline Canvas EnemyPicture(int stage) {
  const EnemyLook look = Look(stage);
  Canvas c(128, 128, 0);
  SmallEnemy(c, 0, 0, look.body, 0);
  SmallEnemy(c, 32, 0, look.rim, 0);
  SmallEnemy(c, 64, 0, LerpArgb(look.body, look.rim, 0.5f), -1);
  SmallEnemy(c, 96, 0, LerpArgb(look.body, look.rim, 0.5f), 1);
  // The guardian: 64 × 64 with rings.
  c.Glow(32.0f, 96.0f, 31.0f, Argb(110, 255, 255, 255));
  c.Ring(32.0f, 96.0f, 22.0f, 27.0f, look.guardianRim);
  c.Disc(32.0f, 96.0f, 18.0f, look.guardian);
  c.Disc(27.0f, 91.0f, 6.0f, Argb(255, 255, 255, 255));
  // The orb: a soft 32 × 32 light.
  c.Glow(80.0f, 80.0f, 15.0f, Argb(255, 255, 255, 255));
  c.Disc(80.0f, 80.0f, 5.0f, look.rim);
  return c;
}

inline AnmScriptDesc SpriteScript(int id, int sprite) {
  SprtScriptBuilder b;
  b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(sprite)});
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  return AnmScriptDesc{id, b.Bytes()};
}

inline std::vector<uint8_t> EnemyAnm(const std::string& pngName) {
  AnmEntryDesc e;
  e.nTextureWidth = 128;
  e.nTextureHeight = 128;
  e.nFormat = 1;
  e.textureName = pngName;
  e.sprites = {AnmSpriteDef{kBlue, 0, 0, 32, 32},        AnmSpriteDef{kRed, 32, 0, 32, 32},
               AnmSpriteDef{kGuardian, 0, 64, 64, 64},   AnmSpriteDef{kLeanLeft, 64, 0, 32, 32},
               AnmSpriteDef{kLeanRight, 96, 0, 32, 32},  AnmSpriteDef{kOrb, 64, 64, 32, 32}};
  e.scripts = {SpriteScript(kBlue, kBlue),         SpriteScript(kRed, kRed),
               SpriteScript(kGuardian, kGuardian), SpriteScript(kLeanLeft, kLeanLeft),
               SpriteScript(kLeanRight, kLeanRight), SpriteScript(kOrb, kOrb)};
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
