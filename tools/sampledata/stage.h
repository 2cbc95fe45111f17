// Sample stage backgrounds: for stages 1 to 3 the sprite file
// "data/stgNbg.anm" (slot 5, base 768) with its picture, the background
// file "data/stageN.std", and the spell-card background file
// "data/effNN.anm" (slot 17, base 732) with its picture.
//
// The world of every stage: the ground is the plane z = 0 with "up" along
// -z; the camera flies along +y over a strip of ground tiles with scenery
// sprites standing on both sides, in a loop of 1024 units that the script
// jumps back over (the scenery particles move with it). Label 1 (requested
// by the boss's script) darkens the fog and parks the script, so the camera
// comes to rest at the end of its current run.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/image_codec.h"
#include "stage/std_file.h"
#include "tools/sampledata/canvas.h"

namespace sampledata {

namespace stage_detail {

constexpr float kPi = 3.14159265f;

// Sprites of a stage's sprite file (ids; absolute 768 + id).
enum : int { kGround = 0, kScenery = 1, kSky = 2, kCameraQuad = 3, kGroundEdge = 4 };
// Scripts (absolute 768 + id). Script 4 is the camera-anchored effect
// (effect type 23 binds 772).
enum : int { kGroundScript = 0, kSceneryScript = 1, kSkyScript = 2, kEdgeScript = 3, kCameraQuadScript = 4 };

struct StageLook {
  uint32_t groundA, groundB;  // tile colours
  uint32_t skyTop, skyBottom;
  uint32_t fog;
  uint32_t bossFog;
  uint32_t spellA, spellB;    // spell-card background
};

inline StageLook Look(int stage) {
  switch (stage) {
    case 1:  // a meadow with trees
      return {Argb(255, 70, 128, 58), Argb(255, 92, 150, 70), Argb(255, 120, 170, 235), Argb(255, 210, 230, 250),
              0xFFB8D0E8u, 0xFF604878u, Argb(255, 40, 20, 90), Argb(255, 150, 90, 220)};
    case 2:  // a lake with lanterns
      return {Argb(255, 40, 80, 140), Argb(255, 56, 104, 168), Argb(255, 30, 40, 90), Argb(255, 120, 110, 170),
              0xFF404878u, 0xFF301830u, Argb(255, 10, 40, 60), Argb(255, 60, 190, 200)};
    default:  // a stone court with pillars
      return {Argb(255, 120, 112, 104), Argb(255, 146, 138, 126), Argb(255, 90, 60, 50), Argb(255, 220, 150, 110),
              0xFFC09070u, 0xFF502018u, Argb(255, 70, 10, 10), Argb(255, 230, 120, 40)};
  }
}

inline std::vector<uint8_t> Png(const Canvas& c) {
  std::vector<uint8_t> png;
  if (!platform::EncodePng(c.Data(), static_cast<uint32_t>(c.Width()), static_cast<uint32_t>(c.Height()), true, &png))
    png.clear();
  return png;
}

// The stage's 256 × 256 picture: ground tile (0, 0, 128, 128), sky
// (128, 0, 128, 128), scenery sprite and camera quad in transparent cells
// (0, 128, 64, 128) and (64, 128, 64, 64), each cut 2 pixels inside so the
// filtering never reaches a neighbour, ground edge (128, 128, 128, 64).
inline Canvas StagePicture(int stage) {
  const StageLook look = Look(stage);
  Canvas c(256, 256, 0);
  Lcg rng(0x5eed0000u + static_cast<uint32_t>(stage));
  // Ground: a checked tile with speckles (stage 1), ripples (2) or joints (3).
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) c.Set(x, y, ((x / 64) ^ (y / 64)) & 1 ? look.groundA : look.groundB);
  for (int i = 0; i < 400; ++i) {
    const int x = static_cast<int>(rng.Unit() * 127.0f), y = static_cast<int>(rng.Unit() * 127.0f);
    c.Blend(x, y, stage == 2 ? Argb(255, 200, 230, 255) : Argb(255, 20, 30, 10), 0.35f);
  }
  if (stage == 2)
    for (int y = 8; y < 128; y += 24)
      for (int x = 0; x < 128; ++x) c.Blend(x, y + static_cast<int>(3.0f * std::sin(x * 0.2f)), Argb(255, 180, 220, 255), 0.5f);
  if (stage == 3)
    for (int k = 0; k < 128; ++k) {
      c.Blend(k, 0, Argb(255, 40, 36, 30), 0.8f);
      c.Blend(k, 64, Argb(255, 40, 36, 30), 0.8f);
      c.Blend(0, k, Argb(255, 40, 36, 30), 0.8f);
      c.Blend(64, k, Argb(255, 40, 36, 30), 0.8f);
    }
  // Sky: a gradient with soft clouds.
  for (int y = 0; y < 128; ++y)
    for (int x = 128; x < 256; ++x) c.Set(x, y, LerpArgb(look.skyTop, look.skyBottom, static_cast<float>(y) / 127.0f));
  for (int i = 0; i < 6; ++i) c.Glow(140.0f + rng.Unit() * 104.0f, 20.0f + rng.Unit() * 90.0f, 14.0f + rng.Unit() * 10.0f, Argb(160, 255, 255, 255));
  // Scenery: a tree, a lantern or a pillar on a transparent cell.
  c.ClearRect(0, 128, 64, 128, 0);
  if (stage == 1) {
    c.FillRect(28, 200, 8, 54, Argb(255, 96, 64, 40));
    c.Disc(32.0f, 180.0f, 26.0f, Argb(255, 40, 110, 50));
    c.Disc(24.0f, 170.0f, 14.0f, Argb(255, 70, 140, 70));
  } else if (stage == 2) {
    c.FillRect(30, 176, 4, 78, Argb(255, 60, 50, 40));
    c.Glow(32.0f, 166.0f, 26.0f, Argb(255, 255, 210, 120));
    c.Disc(32.0f, 166.0f, 8.0f, Argb(255, 255, 240, 200));
  } else {
    c.FillRect(18, 140, 28, 114, Argb(255, 200, 190, 170));
    c.FillRect(18, 140, 8, 114, Argb(255, 230, 222, 205));
    c.FillRect(14, 134, 36, 8, Argb(255, 170, 160, 140));
  }
  // Camera quad: a faint ring of light.
  c.ClearRect(64, 128, 64, 64, 0);
  c.Ring(96.0f, 160.0f, 18.0f, 27.0f, Argb(140, 255, 255, 255));
  c.Glow(96.0f, 160.0f, 28.0f, Argb(90, 255, 255, 255));
  // Ground edge: the tile darkening toward one side.
  for (int y = 128; y < 192; ++y)
    for (int x = 128; x < 256; ++x)
      c.Set(x, y, LerpArgb(look.groundA, Argb(255, 20, 20, 20), static_cast<float>(x - 128) / 127.0f));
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
  e.nTextureWidth = 256;
  e.nTextureHeight = 256;
  e.nFormat = 1;
  e.textureName = pngName;
  e.sprites = {AnmSpriteDef{kGround, 0, 0, 128, 128}, AnmSpriteDef{kScenery, 2, 130, 60, 124},
               AnmSpriteDef{kSky, 128, 0, 128, 128}, AnmSpriteDef{kCameraQuad, 66, 130, 60, 60},
               AnmSpriteDef{kGroundEdge, 128, 128, 128, 64}};
  const SprtArg one = SprtArg::I(1);
  e.scripts = {
      // Ground tiles lie in the z = 0 plane: the world quad as it stands.
      Script(kGroundScript, {{O::Sprite, {SprtArg::I(kGround)}}, {O::SetStageCamera, {one}}}),
      // Scenery faces the screen and is fogged by its distance.
      Script(kSceneryScript, {{O::Sprite, {SprtArg::I(kScenery)}}, {O::SetStageCamera, {one}}, {O::UserValue, {SprtArg::I(2)}}}),
      // The sky behind everything: the play field's size at its centre.
      Script(kSkyScript, {{O::Sprite, {SprtArg::I(kSky)}}, {O::Pos, {SprtArg::F(224), SprtArg::F(240), SprtArg::F(0)}},
                          {O::Scale, {SprtArg::F(3.0f), SprtArg::F(3.5f)}}}),
      Script(kEdgeScript, {{O::Sprite, {SprtArg::I(kGroundEdge)}}, {O::SetStageCamera, {one}}}),
      Script(kCameraQuadScript, {{O::Sprite, {SprtArg::I(kCameraQuad)}}, {O::SetStageCamera, {one}},
                                 {O::AngularVel, {SprtArg::F(0), SprtArg::F(0), SprtArg::F(0.01f)}}}),
  };
  return WriteAnmFile({e});
}

inline std::vector<uint8_t> StageStd(int stage) {
  const StageLook look = Look(stage);
  StdFileDesc d;
  // Object 0: a ground tile of 256 units; 1: the strip's edge, 128 by 256
  // units; 2: a scenery sprite 96 units wide standing on the ground.
  StdObjectDesc ground;
  ground.layer = 0;
  ground.size = platform::Vector3(256, 256, 0);
  ground.pos = platform::Vector3(-128, -128, 0);
  StdSpriteDesc tile;
  tile.script = kGroundScript;
  tile.width = tile.height = 256.0f;
  ground.sprites = {tile};
  StdObjectDesc edge;
  edge.layer = 0;
  edge.size = platform::Vector3(128, 256, 0);
  edge.pos = platform::Vector3(-64, -128, 0);
  StdSpriteDesc edgeSprite;
  edgeSprite.script = kEdgeScript;
  edgeSprite.width = 128.0f;
  edgeSprite.height = 256.0f;
  edge.sprites = {edgeSprite};
  StdObjectDesc scenery;
  scenery.layer = 1;
  scenery.size = platform::Vector3(96, 0, 192);
  scenery.pos = platform::Vector3(-48, 0, -192);
  StdSpriteDesc standing;
  standing.script = kSceneryScript;
  standing.width = 96.0f;
  standing.pos = platform::Vector3(0, 0, -96);
  scenery.sprites = {standing};
  d.objects = {ground, edge, scenery};
  // The strip from y = -512 to 3072: three tiles wide, edges beyond, and
  // scenery every 192 units on alternate sides.
  for (int y = -512; y <= 3072; y += 256) {
    const float fy = static_cast<float>(y);
    for (int x = -256; x <= 256; x += 256) d.placements.push_back({0, platform::Vector3(static_cast<float>(x), fy, 0)});
    d.placements.push_back({1, platform::Vector3(-448, fy, 0)});
    d.placements.push_back({1, platform::Vector3(448, fy, 0)});
  }
  for (int i = 0, y = -512; y <= 3072; y += 192, ++i)
    d.placements.push_back({2, platform::Vector3(i % 2 ? 150.0f : -150.0f, static_cast<float>(y), 0)});

  const float height = stage == 2 ? -260.0f : -220.0f;
  const int run = 512;  // frames per 1024 units
  d.script = {
      StdInstrI(0, STD_OP_CLEAR_COLOR, 0),  // the sky shows through
      StdInstrFog(0, look.fog, 350.0f, 1100.0f),
      StdInstrF(0, STD_OP_FACING_KEY, 0.0f, 400.0f, -height * 0.45f),
      StdInstrF(0, STD_OP_UP_KEY, 0.0f, 0.0f, -1.0f),
      StdInstrF(0, STD_OP_FOV_KEY, kPi / 4.0f),
      StdInstrI(0, STD_OP_BACKDROP_A, kSkyScript),
      // 6: the loop.
      StdInstrF(0, STD_OP_EYE_KEY, 0.0f, 0.0f, height),
      StdInstrF(0, STD_OP_EYE_KEY, 0.0f, 1024.0f, height),
      StdInstrI(0, STD_OP_EYE_INTERP, run, 0),  // linear
      StdInstrI(run, STD_OP_JUMP, 6, 0),
      // 10: the boss.
      StdInstrI(run + 1, STD_OP_LABEL, 1),
      StdInstrI(run + 1, STD_OP_FOG_FADE, 120),
      StdInstrFog(run + 1, look.bossFog, 250.0f, 900.0f),
      StdInstrI(run + 1, STD_OP_WAIT_LABEL),
  };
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
