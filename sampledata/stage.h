// Sample stage backgrounds: for stages 1 to 3 the sprite file
// "data/stgNbg.anm" (slot 5, base 768) with its picture, the background
// file "data/stageN.std", and the spell-card background file
// "data/effNN.anm" (slot 17, base 732) with its picture.
//
// The world of every stage: the ground is the plane z = 0 with "up" along
// -z; the camera flies along +y over a strip of ground (a centre lane, two
// banks of ground tiles and dark edges), with scenery standing on it. The
// placements repeat every 1024 units, so the script flies the camera over
// 1024 units in each pass and jumps back between passes (the scenery
// particles move with it). A stage is a row of passes, each with its own
// sway, height and speed, while the facing, the up vector, the field of
// view and the fog change on their own clocks; the last two passes loop.
// Label 1, for an enemy script to request at the boss, darkens the fog,
// tilts the view down and parks the script, so the camera comes to rest at
// the end of its current pass.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/image_codec.h"
#include "stage/std_file.h"
#include "sampledata/canvas.h"

namespace sampledata {

namespace stage_detail {

constexpr float kPi = 3.14159265f;

// Sprites of a stage's sprite file (ids; absolute 768 + id).
enum : int {
  kGround = 0, kScenery = 1, kSky = 2, kCameraQuad = 3, kGroundEdge = 4,
  kLane = 5, kSmall = 6, kDecal = 7, kSkyLate = 8, kSceneryB = 9,
};
// Scripts (absolute 768 + id). Script 4 is the camera-anchored effect
// (effect type 23 binds 772).
enum : int {
  kGroundScript = 0, kSceneryScript = 1, kSkyScript = 2, kEdgeScript = 3, kCameraQuadScript = 4,
  kLaneScript = 5, kSmallScript = 6, kDecalScript = 7, kSkyLateScript = 8, kSceneryBScript = 9,
};

// Objects of a stage's .std file.
enum : int16_t { kObjGround = 0, kObjEdge, kObjLane, kObjTall, kObjTallB, kObjSmall, kObjDecal, kObjectCount };

// The period of the placements along y and the pass length of the camera.
constexpr int kPeriod = 1024;

struct StageLook {
  uint32_t groundA, groundB;  // ground colours
  uint32_t skyTop, skyBottom;
  uint32_t lateTop, lateBottom;  // the sky that fades in later
  uint32_t fog;
  uint32_t bossFog;
  uint32_t spellA, spellB;    // spell-card background
};

inline StageLook Look(int stage) {
  switch (stage) {
    case 1:  // a meadow with trees, from morning to a violet evening
      return {Argb(255, 70, 128, 58),  Argb(255, 92, 150, 70),  Argb(255, 96, 150, 230), Argb(255, 200, 222, 240),
              Argb(255, 90, 70, 150),  Argb(255, 240, 170, 140), 0xFFB8D0E8u, 0xFF604878u,
              Argb(255, 40, 20, 90),   Argb(255, 150, 90, 220)};
    case 2:  // a lake with lanterns at dusk and into the night
      return {Argb(255, 30, 60, 120),  Argb(255, 44, 84, 150),  Argb(255, 60, 50, 110),  Argb(255, 170, 120, 160),
              Argb(255, 6, 8, 30),     Argb(255, 40, 50, 100),  0xFF8070A0u, 0xFF301830u,
              Argb(255, 10, 40, 60),   Argb(255, 60, 190, 200)};
    default:  // a stone court with pillars under an amber and then red sky
      return {Argb(255, 120, 112, 104), Argb(255, 146, 138, 126), Argb(255, 120, 70, 40), Argb(255, 230, 170, 110),
              Argb(255, 60, 8, 12),     Argb(255, 190, 60, 40),   0xFFC89868u, 0xFF401010u,
              Argb(255, 70, 10, 10),    Argb(255, 230, 120, 40)};
  }
}

inline std::vector<uint8_t> Png(const Canvas& c) {
  std::vector<uint8_t> png;
  if (!platform::EncodePng(c.Data(), static_cast<uint32_t>(c.Width()), static_cast<uint32_t>(c.Height()), true, &png))
    png.clear();
  return png;
}

// ---- The picture ------------------------------------------------------------
// 512 × 256: ground tile (0, 0, 128, 128), sky (128, 0), late sky (256, 0),
// lane tile (384, 0), each 128 × 128; in the lower half tall scenery
// (0, 128, 64, 128), the camera quad (64, 128, 64, 64), small scenery
// (64, 192, 64, 64), ground edge (128, 128, 128, 64), ground decal
// (128, 192, 128, 64) and the second tall scenery (256, 128, 64, 128). The
// sprites are cut 2 pixels inside their cells so the filtering never
// reaches a neighbour.

inline void Sky(Canvas* c, int x0, uint32_t top, uint32_t bottom, Lcg* rng, bool stars) {
  for (int y = 0; y < 128; ++y)
    for (int x = x0; x < x0 + 128; ++x) c->Set(x, y, LerpArgb(top, bottom, static_cast<float>(y) / 127.0f));
  if (stars) {
    for (int i = 0; i < 70; ++i) {
      const float a = 0.4f + 0.6f * rng->Unit();
      const int y = 2 + static_cast<int>(rng->Unit() * 80.0f);
      const int x = x0 + 2 + static_cast<int>(rng->Unit() * 123.0f);
      c->Blend(x, y, Argb(255, 255, 255, 230), a);
    }
  } else {
    for (int i = 0; i < 7; ++i) {
      const float r = 12.0f + rng->Unit() * 12.0f;
      const float y = 24.0f + rng->Unit() * 80.0f;
      const float x = x0 + 12.0f + rng->Unit() * 104.0f;
      c->Glow(x, y, r, Argb(130, 255, 255, 255));
    }
  }
}

inline void GroundTile(Canvas* c, int stage, const StageLook& look, Lcg* rng) {
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) c->Set(x, y, LerpArgb(look.groundA, look.groundB, 0.5f + 0.5f * std::sin(x * 0.049f + y * 0.098f)));
  if (stage == 1) {  // grass: speckles and darker clumps
    for (int i = 0; i < 700; ++i) {
      const int y = static_cast<int>(rng->Unit() * 127.0f), x = static_cast<int>(rng->Unit() * 127.0f);
      c->Blend(x, y, i % 3 ? Argb(255, 30, 70, 20) : Argb(255, 150, 200, 110), 0.45f);
    }
    for (int i = 0; i < 10; ++i) {
      const float y = rng->Unit() * 128.0f, x = rng->Unit() * 128.0f;
      c->Glow(x, y, 10.0f, Argb(90, 30, 60, 20));
    }
  } else if (stage == 2) {  // water: ripples and glints
    for (int y = 6; y < 128; y += 16)
      for (int x = 0; x < 128; ++x)
        c->Blend(x, y + static_cast<int>(2.5f * std::sin(x * 0.196f + y)), Argb(255, 150, 190, 240), 0.35f);
    for (int i = 0; i < 60; ++i) {
      const int y = static_cast<int>(rng->Unit() * 127.0f), x = static_cast<int>(rng->Unit() * 127.0f);
      c->Blend(x, y, Argb(255, 230, 240, 255), 0.6f);
    }
  } else {  // flagstones with joints
    for (int k = 0; k < 128; ++k)
      for (int j : {0, 64}) {
        c->Blend(k, j, Argb(255, 50, 44, 36), 0.8f);
        c->Blend(j + ((k / 64) % 2 ? 32 : 0), k, Argb(255, 50, 44, 36), 0.8f);
      }
    for (int i = 0; i < 500; ++i) {
      const int y = static_cast<int>(rng->Unit() * 127.0f), x = static_cast<int>(rng->Unit() * 127.0f);
      c->Blend(x, y, Argb(255, 70, 60, 50), 0.3f);
    }
  }
}

// The centre lane (it repeats along y): a dirt road between grass, a band
// of moonlight on the water, a red carpet on the stone.
inline void LaneTile(Canvas* c, int stage, const StageLook& look, Lcg* rng) {
  const int x0 = 384;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const float d = std::fabs(x - 63.5f) / 64.0f;  // 0 centre, 1 edge
      uint32_t base = LerpArgb(look.groundA, look.groundB, 0.5f + 0.5f * std::sin(x * 0.049f + y * 0.098f));
      uint32_t col = base;
      if (stage == 1) {
        const float road = std::clamp((0.62f - d) * 12.0f, 0.0f, 1.0f);
        col = LerpArgb(base, Argb(255, 176, 146, 100), road);
      } else if (stage == 2) {
        const float glow = std::max(0.0f, 1.0f - d * 1.6f);
        col = LerpArgb(base, Argb(255, 170, 180, 230), glow * (0.35f + 0.25f * std::sin(y * 0.196f * 2.0f + x * 0.3f)));
      } else {
        col = d < 0.56f ? Argb(255, 150, 24, 30) : base;
        if (d >= 0.52f && d < 0.60f) col = Argb(255, 220, 180, 80);
      }
      c->Set(x0 + x, y, col);
    }
  for (int i = 0; i < 160; ++i) {
    const int x = 20 + static_cast<int>(rng->Unit() * 87.0f), y = static_cast<int>(rng->Unit() * 127.0f);
    if (stage == 1) c->Blend(x0 + x, y, Argb(255, 120, 96, 64), 0.6f);
    if (stage == 3) c->Blend(x0 + x, y, Argb(255, 110, 14, 20), 0.4f);
  }
  if (stage == 3)
    for (int y = 0; y < 128; y += 32) c->Diamond(x0 + 64.0f, y + 16.0f, 7.0f, Argb(200, 230, 190, 90));
}

inline void TallScenery(Canvas* c, int x, int stage, bool second) {
  c->ClearRect(x, 128, 64, 128, 0);
  const float cx = x + 32.0f;
  if (stage == 1) {
    if (!second) {  // a round tree
      c->FillRect(x + 28, 200, 8, 54, Argb(255, 96, 64, 40));
      c->Disc(cx, 178.0f, 27.0f, Argb(255, 40, 110, 50));
      c->Disc(cx - 9.0f, 168.0f, 14.0f, Argb(255, 70, 140, 70));
      c->Disc(cx + 10.0f, 186.0f, 10.0f, Argb(255, 30, 90, 40));
    } else {  // a poplar
      c->FillRect(x + 30, 220, 4, 34, Argb(255, 90, 60, 40));
      for (int k = 0; k < 6; ++k) c->Disc(cx, 150.0f + 12.0f * k, 9.0f + 2.0f * std::min(k, 3), Argb(255, 40 + 6 * k, 100 + 6 * k, 50));
    }
  } else if (stage == 2) {
    if (!second) {  // a lantern post
      c->FillRect(x + 30, 170, 4, 84, Argb(255, 50, 44, 40));
      c->FillRect(x + 22, 168, 20, 3, Argb(255, 50, 44, 40));
      c->Glow(cx, 156.0f, 26.0f, Argb(255, 255, 210, 120));
      c->Disc(cx, 156.0f, 7.0f, Argb(255, 255, 244, 210));
    } else {  // reeds
      for (int k = 0; k < 7; ++k) {
        const int rx = x + 12 + 6 * k, top = 160 + (k * 37) % 40;
        c->FillRect(rx, top, 2, 254 - top, Argb(255, 40, 70, 50));
        c->FillRect(rx - 1, top, 4, 12, Argb(255, 90, 70, 40));
      }
    }
  } else {
    if (!second) {  // a pillar
      c->FillRect(x + 18, 140, 28, 114, Argb(255, 200, 190, 170));
      c->FillRect(x + 18, 140, 8, 114, Argb(255, 230, 222, 205));
      c->FillRect(x + 40, 140, 6, 114, Argb(255, 160, 150, 134));
      c->FillRect(x + 12, 132, 40, 9, Argb(255, 170, 160, 140));
      c->FillRect(x + 12, 246, 40, 8, Argb(255, 150, 140, 124));
    } else {  // a banner on its pole
      c->FillRect(x + 30, 134, 4, 120, Argb(255, 110, 90, 60));
      c->FillRect(x + 14, 142, 36, 70, Argb(255, 160, 20, 30));
      c->FillRect(x + 14, 142, 36, 4, Argb(255, 230, 190, 90));
      c->Diamond(cx, 176.0f, 9.0f, Argb(255, 230, 190, 90));
      for (int k = 0; k < 18; ++k) c->FillRect(x + 14 + k, 212 + k / 2, 36 - 2 * k, 1, Argb(255, 160, 20, 30));
    }
  }
}

inline void SmallScenery(Canvas* c, int stage) {
  const int x = 64, y = 192;
  c->ClearRect(x, y, 64, 64, 0);
  if (stage == 1) {  // a flowering bush
    c->Disc(x + 32.0f, y + 40.0f, 20.0f, Argb(255, 50, 120, 50));
    c->Disc(x + 20.0f, y + 44.0f, 12.0f, Argb(255, 60, 135, 60));
    Lcg rng(0xf10e);
    for (int i = 0; i < 14; ++i) {
      const float dy = y + 26.0f + rng.Unit() * 28.0f, dx = x + 16.0f + rng.Unit() * 32.0f;
      c->Disc(dx, dy, 2.5f, i % 2 ? Argb(255, 255, 150, 190) : Argb(255, 255, 240, 120));
    }
  } else if (stage == 2) {  // a floating lantern
    c->Glow(x + 32.0f, y + 32.0f, 30.0f, Argb(255, 255, 180, 90));
    c->FillRect(x + 24, y + 26, 16, 14, Argb(255, 255, 226, 170));
    c->FillRect(x + 22, y + 24, 20, 3, Argb(255, 120, 50, 30));
  } else {  // a brazier
    c->FillRect(x + 18, y + 40, 28, 8, Argb(255, 90, 70, 50));
    c->FillRect(x + 28, y + 48, 8, 14, Argb(255, 70, 56, 40));
    c->Glow(x + 32.0f, y + 28.0f, 22.0f, Argb(255, 255, 150, 40));
    c->Disc(x + 32.0f, y + 32.0f, 6.0f, Argb(255, 255, 240, 170));
  }
}

inline void Decal(Canvas* c, int stage) {
  const int x = 128, y = 192;
  c->ClearRect(x, y, 128, 64, 0);
  Lcg rng(0xdeca1u + static_cast<uint32_t>(stage));
  if (stage == 1) {  // a patch of flowers
    for (int i = 0; i < 40; ++i) {
      const float dy = y + 8.0f + rng.Unit() * 48.0f, dx = x + 10.0f + rng.Unit() * 108.0f;
      c->Disc(dx, dy, 2.0f,
              i % 3 == 0 ? Argb(255, 255, 255, 255) : i % 3 == 1 ? Argb(255, 250, 220, 90) : Argb(255, 220, 140, 230));
    }
  } else if (stage == 2) {  // lily pads
    for (int i = 0; i < 5; ++i) {
      const float px = x + 18.0f + 22.0f * i, py = y + 20.0f + rng.Unit() * 24.0f;
      c->Disc(px, py, 9.0f + rng.Unit() * 3.0f, Argb(255, 50, 110, 60));
      c->Disc(px + 3.0f, py - 2.0f, 2.0f, Argb(255, 240, 200, 230));
    }
  } else {  // an inlaid emblem
    c->Ring(x + 64.0f, y + 32.0f, 24.0f, 28.0f, Argb(220, 220, 180, 80));
    c->Ring(x + 64.0f, y + 32.0f, 12.0f, 14.0f, Argb(220, 220, 180, 80));
    c->Diamond(x + 64.0f, y + 32.0f, 8.0f, Argb(230, 230, 190, 90));
  }
}

inline Canvas StagePicture(int stage) {
  const StageLook look = Look(stage);
  Canvas c(512, 256, 0);
  Lcg rng(0x5eed0000u + static_cast<uint32_t>(stage));
  GroundTile(&c, stage, look, &rng);
  Sky(&c, 128, look.skyTop, look.skyBottom, &rng, false);
  Sky(&c, 256, look.lateTop, look.lateBottom, &rng, stage != 1);
  if (stage == 2) {  // the moon
    c.Glow(256 + 92.0f, 30.0f, 22.0f, Argb(200, 255, 250, 220));
    c.Disc(256 + 92.0f, 30.0f, 8.0f, Argb(255, 255, 252, 230));
  }
  LaneTile(&c, stage, look, &rng);
  TallScenery(&c, 0, stage, false);
  TallScenery(&c, 256, stage, true);
  // Camera quad: a faint ring of light.
  c.ClearRect(64, 128, 64, 64, 0);
  c.Ring(96.0f, 160.0f, 18.0f, 27.0f, Argb(140, 255, 255, 255));
  c.Glow(96.0f, 160.0f, 28.0f, Argb(90, 255, 255, 255));
  SmallScenery(&c, stage);
  // Ground edge: the ground darkening toward the outside.
  for (int y = 128; y < 192; ++y)
    for (int x = 128; x < 256; ++x)
      c.Set(x, y, LerpArgb(look.groundA, Argb(255, 16, 16, 20), static_cast<float>(x - 128) / 127.0f));
  Decal(&c, stage);
  return c;
}

inline AnmScriptDesc Script(int id, std::initializer_list<std::pair<SprtOpcode, std::vector<SprtArg>>> ops) {
  SprtScriptBuilder b;
  for (const auto& op : ops) {
    switch (op.second.size()) {
      case 0: b.Op(static_cast<int>(op.first), 0); break;
      case 1: b.Op(static_cast<int>(op.first), 0, {op.second[0]}); break;
      case 2: b.Op(static_cast<int>(op.first), 0, {op.second[0], op.second[1]}); break;
      default: b.Op(static_cast<int>(op.first), 0, {op.second[0], op.second[1], op.second[2]}); break;
    }
  }
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  return AnmScriptDesc{id, b.Bytes()};
}

inline std::vector<uint8_t> StageAnm(const std::string& pngName) {
  using O = SprtOpcode;
  AnmEntryDesc e;
  e.nTextureWidth = 512;
  e.nTextureHeight = 256;
  e.nFormat = 1;
  e.textureName = pngName;
  // The tiles are cut one pixel inside their cells as well: the world
  // quads' filtering would otherwise draw the neighbour's edge as a seam.
  e.sprites = {AnmSpriteDef{kGround, 1, 1, 126, 126},       AnmSpriteDef{kScenery, 2, 130, 60, 124},
               AnmSpriteDef{kSky, 129, 1, 126, 126},        AnmSpriteDef{kCameraQuad, 66, 130, 60, 60},
               AnmSpriteDef{kGroundEdge, 129, 129, 126, 62}, AnmSpriteDef{kLane, 385, 1, 126, 126},
               AnmSpriteDef{kSmall, 66, 194, 60, 60},       AnmSpriteDef{kDecal, 130, 194, 124, 60},
               AnmSpriteDef{kSkyLate, 257, 1, 126, 126},    AnmSpriteDef{kSceneryB, 258, 130, 60, 124}};
  const SprtArg one = SprtArg::I(1);
  e.scripts = {
      // Ground tiles lie in the z = 0 plane: the world quad as it stands.
      Script(kGroundScript, {{O::Sprite, {SprtArg::I(kGround)}}, {O::SetStageCamera, {one}}}),
      // Scenery faces the screen and is fogged by its distance.
      Script(kSceneryScript, {{O::Sprite, {SprtArg::I(kScenery)}}, {O::SetStageCamera, {one}}, {O::UserValue, {SprtArg::I(2)}}}),
      // The sky behind everything: at the play field's centre, larger than
      // the field so that a shaking screen never shows its edges.
      Script(kSkyScript, {{O::Sprite, {SprtArg::I(kSky)}}, {O::Pos, {SprtArg::F(224), SprtArg::F(240), SprtArg::F(0)}},
                          {O::Scale, {SprtArg::F(3.5f), SprtArg::F(4.0f)}}}),
      Script(kEdgeScript, {{O::Sprite, {SprtArg::I(kGroundEdge)}}, {O::SetStageCamera, {one}}}),
      Script(kCameraQuadScript, {{O::Sprite, {SprtArg::I(kCameraQuad)}}, {O::SetStageCamera, {one}},
                                 {O::AngularVel, {SprtArg::F(0), SprtArg::F(0), SprtArg::F(0.01f)}}}),
      Script(kLaneScript, {{O::Sprite, {SprtArg::I(kLane)}}, {O::SetStageCamera, {one}}}),
      Script(kSmallScript, {{O::Sprite, {SprtArg::I(kSmall)}}, {O::SetStageCamera, {one}}, {O::UserValue, {SprtArg::I(2)}}}),
      Script(kDecalScript, {{O::Sprite, {SprtArg::I(kDecal)}}, {O::SetStageCamera, {one}}}),
      // The later sky fades in over the first one in 600 frames.
      Script(kSkyLateScript, {{O::Sprite, {SprtArg::I(kSkyLate)}}, {O::Pos, {SprtArg::F(224), SprtArg::F(240), SprtArg::F(0)}},
                              {O::Scale, {SprtArg::F(3.5f), SprtArg::F(4.0f)}}, {O::Alpha, {SprtArg::I(0)}},
                              {O::AlphaFade, {SprtArg::I(255), SprtArg::I(600)}}}),
      Script(kSceneryBScript, {{O::Sprite, {SprtArg::I(kSceneryB)}}, {O::SetStageCamera, {one}}, {O::UserValue, {SprtArg::I(2)}}}),
  };
  return WriteAnmFile({e});
}

// ---- The background file ------------------------------------------------------

// One pass of the camera over a period: the eye goes from (x0, 0, z0) to
// (x1, 1024, z1) in `frames`, evenly along y and easing in and out across.
struct Pass {
  int frames;
  float x0, z0, x1, z1;
};

// A stage's flight: the passes in order (the last two loop), and the other
// channels' keys and the fog by time.
struct Flight {
  std::vector<Pass> passes;
  std::vector<StdInstrDesc> events;  // ordered by time
  std::vector<StdInstrDesc> boss;    // after label 1, at time kBossTime
};

constexpr int kBossTime = 100000;

// A key of the facing, up or fov channel at time t, moving there over
// `frames` (0: at once).
inline void Key(std::vector<StdInstrDesc>* out, int t, int16_t keyOp, float a, float b, float c, int frames, int mode) {
  out->push_back(StdInstrF(t, keyOp, a, b, c));
  if (frames > 0) out->push_back(StdInstrI(t, static_cast<int16_t>(keyOp + 1), frames, mode));
}
inline void FogTo(std::vector<StdInstrDesc>* out, int t, uint32_t colour, float start, float end, int frames) {
  if (frames > 0) out->push_back(StdInstrI(t, STD_OP_FOG_FADE, frames));
  out->push_back(StdInstrFog(t, colour, start, end));
}

inline Flight FlightOf(int stage, const StageLook& look) {
  Flight f;
  auto& e = f.events;
  const float q = kPi / 4.0f;
  switch (stage) {
    case 1:
      // Down from high over the road, a winding run low between the trees,
      // a climb into the evening.
      f.passes = {{600, 0, -560, 0, -240}, {512, 0, -240, -80, -200}, {512, -80, -200, 80, -210},
                  {512, 80, -210, 0, -260}, {600, 0, -260, 0, -430}, {512, 0, -430, -50, -430},
                  {640, -50, -430, 50, -420}, {640, 50, -420, -50, -430}};
      Key(&e, 0, STD_OP_FACING_KEY, 0, 120, 520, 0, 0);
      Key(&e, 0, STD_OP_UP_KEY, 0, 0, -1, 0, 0);
      Key(&e, 0, STD_OP_FOV_KEY, q, 0, 0, 0, 0);
      FogTo(&e, 0, look.fog, 350, 1100, 0);
      Key(&e, 40, STD_OP_FACING_KEY, 0, 400, 110, 560, 1);
      Key(&e, 700, STD_OP_UP_KEY, 0.18f, 0, -1, 400, 1);
      Key(&e, 1200, STD_OP_UP_KEY, -0.18f, 0, -1, 500, 0);
      FogTo(&e, 1400, 0xFFE8D0A8u, 320, 1000, 500);
      Key(&e, 1800, STD_OP_UP_KEY, 0, 0, -1, 300, 4);
      Key(&e, 2136, STD_OP_FACING_KEY, 0, 400, 300, 600, 0);
      Key(&e, 2136, STD_OP_FOV_KEY, kPi / 5.0f, 0, 0, 600, 0);
      e.push_back(StdInstrI(2400, STD_OP_BACKDROP_B, kSkyLateScript));
      FogTo(&e, 2700, 0xFFB898B8u, 280, 950, 600);
      break;
    case 2:
      // Skimming the water, swaying and banking between the lanterns, then
      // up to look down on the lake at night.
      f.passes = {{600, 0, -100, 0, -150}, {512, 0, -150, 140, -170}, {512, 140, -170, -140, -170},
                  {512, -140, -170, 140, -190}, {512, 140, -190, 0, -340}, {600, 0, -340, 0, -360},
                  {640, 0, -360, 60, -350}, {640, 60, -350, 0, -360}};
      Key(&e, 0, STD_OP_FACING_KEY, 0, 400, 50, 0, 0);
      Key(&e, 0, STD_OP_UP_KEY, 0, 0, -1, 0, 0);
      Key(&e, 0, STD_OP_FOV_KEY, q, 0, 0, 0, 0);
      FogTo(&e, 0, look.fog, 300, 1000, 0);
      for (int k = 0; k < 6; ++k)
        Key(&e, 600 + 256 * k, STD_OP_UP_KEY, k % 2 ? 0.0f : (k % 4 ? 0.28f : -0.28f), 0, -1, 256, k % 2 ? 4 : 1);
      e.push_back(StdInstrI(1000, STD_OP_BACKDROP_B, kSkyLateScript));
      FogTo(&e, 1000, 0xFF303868u, 260, 850, 800);
      Key(&e, 2136, STD_OP_FACING_KEY, 0, 350, 260, 512, 1);
      Key(&e, 2136, STD_OP_FOV_KEY, kPi / 3.6f, 0, 0, 512, 0);
      FogTo(&e, 2600, 0xFF202848u, 220, 760, 400);
      break;
    default:
      // Straight down from high over the court, turned a little; down
      // between the pillars, looking left and right; up again.
      f.passes = {{640, 0, -720, 0, -640}, {640, 0, -640, 0, -300}, {512, 0, -300, 0, -150},
                  {512, 0, -150, 0, -150}, {512, 0, -150, 0, -260}, {512, 0, -260, 0, -300},
                  {640, 0, -300, 0, -330}, {640, 0, -330, 0, -300}};
      Key(&e, 0, STD_OP_FACING_KEY, 0, 140, 600, 0, 0);
      Key(&e, 0, STD_OP_UP_KEY, 0.12f, 0, -1, 0, 0);
      Key(&e, 0, STD_OP_FOV_KEY, kPi / 4.5f, 0, 0, 0, 0);
      FogTo(&e, 0, look.fog, 450, 1400, 0);
      Key(&e, 640, STD_OP_FACING_KEY, 0, 400, 120, 900, 0);
      Key(&e, 640, STD_OP_UP_KEY, 0, 0, -1, 640, 1);
      Key(&e, 640, STD_OP_FOV_KEY, q, 0, 0, 640, 0);
      FogTo(&e, 1300, 0xFFB06048u, 320, 1000, 600);
      Key(&e, 1792, STD_OP_FACING_KEY, 130, 400, 110, 300, 1);
      Key(&e, 2100, STD_OP_FACING_KEY, -130, 400, 110, 400, 0);
      e.push_back(StdInstrI(2200, STD_OP_BACKDROP_B, kSkyLateScript));
      Key(&e, 2520, STD_OP_FACING_KEY, 0, 400, 200, 300, 1);
      FogTo(&e, 2600, 0xFF702020u, 260, 850, 500);
      break;
  }
  // The boss: the fog closes in and darkens, the view tilts down.
  FogTo(&f.boss, kBossTime, look.bossFog, 220, 800, 120);
  Key(&f.boss, kBossTime, STD_OP_FACING_KEY, 0, 300, 330, 240, 1);
  return f;
}

// The eye's instructions of one pass from time t: a key at its start (the
// first after a jump moves the scenery particles back with the camera),
// then its Hermite curve.
inline void EmitPass(std::vector<StdInstrDesc>* out, int t, const Pass& p) {
  const float y = static_cast<float>(kPeriod);
  out->push_back(StdInstrF(t, STD_OP_EYE_KEY, p.x0, 0.0f, p.z0));
  out->push_back(StdInstrF(t, STD_OP_EYE_FROM, p.x0, 0.0f, p.z0));
  out->push_back(StdInstrF(t, STD_OP_EYE_TO, p.x1, y, p.z1));
  out->push_back(StdInstrF(t, STD_OP_EYE_START_TANGENT, 0.0f, y, 0.0f));
  out->push_back(StdInstrF(t, STD_OP_EYE_END_TANGENT, 0.0f, y, 0.0f));
  out->push_back(StdInstrI(t, STD_OP_EYE_HERMITE, p.frames));
}

inline std::vector<StdInstrDesc> FlightScript(const Flight& f) {
  std::vector<StdInstrDesc> s;
  s.push_back(StdInstrI(0, STD_OP_CLEAR_COLOR, 0));  // the sky shows through
  s.push_back(StdInstrI(0, STD_OP_BACKDROP_A, kSkyScript));
  // The passes before the loop, with the events merged in by time; a pass
  // after the first starts with a jump to the next instruction, which
  // keeps the clock and marks the jump for the eye key.
  const size_t loopFirst = f.passes.size() - 2;
  std::vector<StdInstrDesc> events = f.events;
  std::stable_sort(events.begin(), events.end(), [](const StdInstrDesc& a, const StdInstrDesc& b) { return a.time < b.time; });
  size_t ev = 0;
  int t = 0;
  auto eventsUpTo = [&](int until) {
    while (ev < events.size() && events[ev].time <= until) s.push_back(events[ev++]);
  };
  auto jumpToNext = [&](int time) {
    s.push_back(StdInstrI(time, STD_OP_JUMP, static_cast<int32_t>(s.size() + 1), time));
  };
  for (size_t k = 0; k < loopFirst; ++k) {
    eventsUpTo(t - 1);
    if (k > 0) jumpToNext(t);
    EmitPass(&s, t, f.passes[k]);
    t += f.passes[k].frames;
  }
  eventsUpTo(1 << 30);
  // The loop: two passes, then back to the first of them at its time.
  jumpToNext(t);
  const int loopIndex = static_cast<int>(s.size());
  const int loopTime = t;
  EmitPass(&s, t, f.passes[loopFirst]);
  t += f.passes[loopFirst].frames;
  jumpToNext(t);
  EmitPass(&s, t, f.passes[loopFirst + 1]);
  t += f.passes[loopFirst + 1].frames;
  s.push_back(StdInstrI(t, STD_OP_JUMP, loopIndex, loopTime));
  // Label 1: the boss.
  s.push_back(StdInstrI(kBossTime, STD_OP_LABEL, 1));
  for (const StdInstrDesc& in : f.boss) s.push_back(in);
  s.push_back(StdInstrI(kBossTime, STD_OP_WAIT_LABEL));
  return s;
}

// One object of the strip: a world quad of the given size lying on the
// ground (its corner at minus half the size), or a screen-facing sprite
// standing on it.
inline StdObjectDesc Flat(int8_t layer, int16_t script, float w, float h, float z = 0.0f) {
  StdObjectDesc o;
  o.layer = layer;
  o.size = platform::Vector3(w, h, 0);
  o.pos = platform::Vector3(-w / 2.0f, -h / 2.0f, z);
  StdSpriteDesc sprite;
  sprite.script = script;
  sprite.width = w;
  sprite.height = h;
  o.sprites = {sprite};
  return o;
}
// A sprite of w units across standing on the ground (lifted by `lift`);
// its height follows the sprite's own shape, `tall` times its width.
inline StdObjectDesc Standing(int16_t script, float w, float tall, float lift = 0.0f) {
  const float h = w * tall;
  StdObjectDesc o;
  o.layer = 1;
  o.size = platform::Vector3(w, 0, h);
  o.pos = platform::Vector3(-w / 2.0f, 0, -h - lift);
  StdSpriteDesc sprite;
  sprite.script = script;
  sprite.width = w;
  sprite.pos = platform::Vector3(0, 0, -h / 2.0f - lift);
  o.sprites = {sprite};
  return o;
}

// The placements of one period (y in 0 .. 1023) of a stage.
inline std::vector<StdPlacement> PeriodPlacements(int stage) {
  std::vector<StdPlacement> p;
  auto at = [&](int16_t object, float x, float y, float z = 0.0f) { p.push_back({object, platform::Vector3(x, y, z)}); };
  for (int y = 0; y < kPeriod; y += 256) {
    const float fy = static_cast<float>(y);
    at(kObjLane, 0, fy);
    at(kObjGround, -256, fy);
    at(kObjGround, 256, fy);
    at(kObjEdge, -448, fy);
    at(kObjEdge, 448, fy);
  }
  Lcg rng(0x9ace0000u + static_cast<uint32_t>(stage));
  switch (stage) {
    case 1:
      for (int i = 0; i < 12; ++i) {
        const float side = i % 2 ? 1.0f : -1.0f;
        const float y = 85.0f * i + rng.Unit() * 40.0f, x = side * (180.0f + rng.Unit() * 190.0f);
        at(i % 3 == 2 ? kObjTallB : kObjTall, x, y);
      }
      for (int i = 0; i < 10; ++i) {
        const float side = i % 2 ? -1.0f : 1.0f;
        const float y = 102.0f * i + rng.Unit() * 50.0f, x = side * (100.0f + rng.Unit() * 260.0f);
        at(kObjSmall, x, y);
      }
      for (int i = 0; i < 4; ++i) at(kObjDecal, (i % 2 ? 1.0f : -1.0f) * (200.0f + rng.Unit() * 120.0f), 256.0f * i, -1.0f);
      break;
    case 2:
      for (int y = 0; y < kPeriod; y += 256) {
        at(kObjTall, -240, static_cast<float>(y));
        at(kObjTall, 240, static_cast<float>(y + 128));
      }
      for (int i = 0; i < 10; ++i) {
        const float y = 102.0f * i + rng.Unit() * 40.0f, x = (i % 2 ? 1.0f : -1.0f) * (310.0f + rng.Unit() * 70.0f);
        at(kObjTallB, x, y);
      }
      for (int i = 0; i < 14; ++i) {
        const float y = 73.0f * i + rng.Unit() * 30.0f, x = rng.Signed() * 300.0f;
        at(kObjSmall, x, y);
      }
      for (int i = 0; i < 5; ++i) {
        const float y = 204.0f * i + rng.Unit() * 60.0f, x = rng.Signed() * 330.0f;
        at(kObjDecal, x, y, -1.0f);
      }
      break;
    default:
      for (int y = 0; y < kPeriod; y += 256) {
        const float fy = static_cast<float>(y);
        at(kObjTall, -190, fy);
        at(kObjTall, 190, fy);
        at(kObjTallB, -190, fy + 128);
        at(kObjTallB, 190, fy + 128);
        at(kObjSmall, -110, fy + 128);
        at(kObjSmall, 110, fy + 128);
        at(kObjTall, -330, fy + 64);
        at(kObjTall, 330, fy + 64);
      }
      for (int y = 0; y < kPeriod; y += 512) at(kObjDecal, 0, static_cast<float>(y + 64), -1.0f);
      break;
  }
  return p;
}

inline std::vector<uint8_t> StageStd(int stage) {
  const StageLook look = Look(stage);
  StdFileDesc d;
  d.objects.resize(kObjectCount);
  d.objects[kObjGround] = Flat(0, kGroundScript, 256, 256);
  d.objects[kObjEdge] = Flat(0, kEdgeScript, 128, 256);
  d.objects[kObjLane] = Flat(0, kLaneScript, 256, 256);
  const float tall = 124.0f / 60.0f;  // the tall sprites' shape
  d.objects[kObjTall] = Standing(kSceneryScript, stage == 3 ? 100.0f : 96.0f, tall);
  d.objects[kObjTallB] = Standing(kSceneryBScript, stage == 2 ? 64.0f : 84.0f, tall);
  d.objects[kObjSmall] = Standing(kSmallScript, stage == 2 ? 40.0f : 48.0f, 1.0f, stage == 2 ? 4.0f : 0.0f);
  // Decals lie on the ground and are drawn with it: among the standing
  // sprites each one would break their batch.
  d.objects[kObjDecal] = Flat(0, kDecalScript, 128, 64);
  // The period repeated from y = -1024 to 3072 (the camera sees about 1300
  // units ahead), the ground first, then the standing scenery far to near
  // so that nearer sprites are drawn over farther ones.
  const std::vector<StdPlacement> period = PeriodPlacements(stage);
  std::vector<StdPlacement> flat, standing;
  for (int k = -1; k < 3; ++k)
    for (StdPlacement pl : period) {
      pl.pos.y += static_cast<float>(k * kPeriod);
      (d.objects[pl.object].layer == 0 ? flat : standing).push_back(pl);
    }
  std::stable_sort(standing.begin(), standing.end(), [](const StdPlacement& a, const StdPlacement& b) {
    return a.pos.y > b.pos.y;
  });
  d.placements = flat;
  d.placements.insert(d.placements.end(), standing.begin(), standing.end());
  d.script = FlightScript(FlightOf(stage, look));
  // Slot 0 the stage's theme, 1 its boss's: stage n has pieces 2n and 2n + 1.
  d.music[0] = "bgm/qz09_0" + std::to_string(2 * stage) + ".mid";
  d.music[1] = "bgm/qz09_0" + std::to_string(2 * stage + 1) + ".mid";
  return WriteStdFile(d);
}

// The spell-card background picture (256 × 256): rays and rings.
inline Canvas SpellPicture(int stage) {
  const StageLook look = Look(stage);
  Canvas c(256, 256, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const float dx = static_cast<float>(x) - 127.5f, dy = static_cast<float>(y) - 127.5f;
      const float a = std::atan2(dy, dx), r = std::sqrt(dx * dx + dy * dy) / 181.0f;
      const float rays = 0.5f + 0.5f * std::sin(a * 12.0f + r * 9.0f);
      c.Set(x, y, LerpArgb(look.spellA, look.spellB, rays * (1.0f - r * 0.6f)));
    }
  for (int i = 1; i <= 4; ++i) c.Ring(128.0f, 128.0f, i * 28.0f, i * 28.0f + 2.0f, Argb(120, 255, 255, 255));
  return c;
}

inline std::vector<uint8_t> SpellAnm(const std::string& pngName) {
  using O = SprtOpcode;
  AnmEntryDesc e;
  e.nTextureWidth = 256;
  e.nTextureHeight = 256;
  e.nFormat = 1;
  e.textureName = pngName;
  e.sprites = {AnmSpriteDef{0, 0, 0, 256, 256}};
  // Over the play field, slowly turning its pattern.
  e.scripts = {Script(0, {{O::Sprite, {SprtArg::I(0)}}, {O::Pos, {SprtArg::F(224), SprtArg::F(240), SprtArg::F(0)}},
                          {O::Scale, {SprtArg::F(1.5f), SprtArg::F(1.75f)}}, {O::ScrollSpeedV, {SprtArg::F(-0.002f)}}})};
  return WriteAnmFile({e});
}

}  // namespace stage_detail

// Adds the stage files of stages 1 to 3 through out.Add(name, bytes);
// out.Fail(message) on an encoding failure.
template <typename Out>
void MakeStageData(Out& out) {
  using namespace stage_detail;
  for (int stage = 1; stage <= 3; ++stage) {
    const std::string n = std::to_string(stage);
    const std::string bgPng = "data/stg" + n + "bg.png";
    std::vector<uint8_t> png = Png(StagePicture(stage));
    if (png.empty()) return out.Fail("stage background: PNG encoding failed");
    out.Add(bgPng.c_str(), png);
    out.Add(("data/stg" + n + "bg.anm").c_str(), StageAnm(bgPng));
    out.Add(("data/stage" + n + ".std").c_str(), StageStd(stage));
    const std::string effPng = "data/eff0" + n + ".png";
    png = Png(SpellPicture(stage));
    if (png.empty()) return out.Fail("spell background: PNG encoding failed");
    out.Add(effPng.c_str(), png);
    out.Add(("data/eff0" + n + ".anm").c_str(), SpellAnm(effPng));
  }
}

}  // namespace sampledata
