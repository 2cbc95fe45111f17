// Shared fixture of the stage tests: a device (headless or GL) and a sprite
// manager through the sprite tests' environment, a data archive holding a
// stage's .std file and sprite files, the game link pointed at a test
// stage, and the stage background and effect manager reset around each
// test.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_link.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"
#include "stage/std_file.h"
#include "tests/graphics/sprite_test_util.h"

namespace stage_test {

using sprite_test::Bytes;
using sprite_test::Cp932;
using sprite_test::SpriteEnv;
using Vec = platform::Vector3;

inline SprtArg I(int32_t v) { return SprtArg::I(v); }
inline SprtArg F(float v) { return SprtArg::F(v); }
inline int O(SprtOpcode op) { return static_cast<int>(op); }

// A script that shows sprite `sprite` of its file, optionally publishes a
// user value and holds; with `frames` > 0 it ends after that many frames.
inline AnmScriptDesc ShowScript(int id, int sprite, int frames = 0, int userValue = 0, bool stageCamera = false) {
  SprtScriptBuilder b;
  b.Op(O(SprtOpcode::Sprite), 0, {I(sprite)});
  if (userValue) b.Op(O(SprtOpcode::UserValue), 0, {I(userValue)});
  if (stageCamera) b.Op(O(SprtOpcode::SetStageCamera), 0, {I(1)});
  if (frames > 0) {
    b.Op(O(SprtOpcode::Delete), frames);
  } else {
    b.Op(O(SprtOpcode::Stop), 0);
  }
  b.Op(-1, 0);
  return AnmScriptDesc{id, b.Bytes()};
}

// An entry with an embedded A8R8G8B8 image of w × h and the given sprites
// and scripts.
inline AnmEntryDesc ImageEntry(int w, int h, const std::vector<uint32_t>& argb, const std::vector<AnmSpriteDef>& sprites,
                               const std::vector<AnmScriptDesc>& scripts) {
  AnmEntryDesc e;
  e.bHasImage = true;
  e.nFormat = 1;
  e.nTextureWidth = w;
  e.nTextureHeight = h;
  e.image.nFormat = 1;
  e.image.nWidth = static_cast<int16_t>(w);
  e.image.nHeight = static_cast<int16_t>(h);
  e.image.pixels.resize(argb.size() * 4);
  std::memcpy(e.image.pixels.data(), argb.data(), e.image.pixels.size());
  e.sprites = sprites;
  e.scripts = scripts;
  return e;
}

// A plain white 16 × 16 image with sprite 0 covering it.
inline AnmEntryDesc WhiteEntry(const std::vector<AnmScriptDesc>& scripts) {
  return ImageEntry(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu), {{0, 0, 0, 16, 16}}, scripts);
}

inline int32_t g_nTestStage = 1;

class StageFixture {
 public:
  // window null: headless.
  bool Init(void* window) {
    if (!m_Env.Init(window)) return false;
    g_Supervisor.m_Config.sceneryDensity = 2;
    g_Supervisor.m_cFogState = 0xFF;
    g_Random.m_wState = 0x1234;
    g_Random.m_dwCallCount = 0;
    ResetGameLink();
    g_nTestStage = 1;
    g_GameLink.pStage = &g_nTestStage;
    g_StageBg.UnloadStd();
    g_StageBg.ResetFields();
    g_EffectManager.Initialize();
    CStageBg::InstallCameraHooks(m_Env.m_pMgr.get());
    return true;
  }
  void Shutdown() {
    g_StageBg.UnloadStd();
    g_StageBg.ResetFields();
    g_EffectManager.Initialize();
    ResetGameLink();
    m_Env.Shutdown();
  }

  // The archive with the stage files; the stage's sprite file defaults to
  // one white sprite whose scripts 0-7 show it.
  bool OpenStage(const StdFileDesc& std, std::map<std::string, Bytes> extra = {}) {
    m_Files = std::move(extra);
    m_Files["data/stage1.std"] = WriteStdFile(std);
    if (!m_Files.count("data/stg1bg.anm")) {
      std::vector<AnmScriptDesc> scripts;
      for (int i = 0; i < 8; ++i) scripts.push_back(ShowScript(i, 0));
      m_Files["data/stg1bg.anm"] = WriteAnmFile({WhiteEntry(scripts)});
    }
    return m_Env.OpenArchive(m_Files);
  }
  // The stage background's loader, as its update node's on-added hook.
  int Load() { return CStageBg::OnAdded(&g_StageBg); }

  SprtCtrlInf& M() { return *m_Env.m_pMgr; }

  SpriteEnv m_Env;
  std::map<std::string, Bytes> m_Files;
};

}  // namespace stage_test
