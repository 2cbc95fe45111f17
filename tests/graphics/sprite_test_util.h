// Shared helpers of the sprite tests: a device in g_Supervisor (headless or
// GL), a fresh sprite manager, a data archive in a temporary directory, and
// the log compared in CP932.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "platform/system/text_codec.h"
#include "tests/test_util.h"

namespace sprite_test {

using testutil::Cp932;

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Everything the sprite manager needs from the rest of the program: the
// device, the viewport, the options and the game speed.
class SpriteEnv {
 public:
  // With window null the headless back end is used.
  bool Init(void* window) {
    m_pSystem = platform::GraphicsSystem::Create(window ? platform::GfxBackend::OpenGl : platform::GfxBackend::Headless);
    if (!m_pSystem) return false;
    platform::PresentParams pp = {};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    pp.backBufferFormat = platform::TextureFormat::X8R8G8B8;
    pp.swapEffect = platform::SwapEffect::Copy;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = platform::TextureFormat::D16;
    pp.flags = platform::PresentFlagLockableBackBuffer;
    if (m_pSystem->CreateDevice(platform::DeviceType::Hal, window, platform::CreateHardwareVertexProcessing, &pp,
                                &m_pDevice) != platform::GfxOk)
      return false;
    g_Supervisor.m_pDevice = m_pDevice;
    g_Supervisor.m_Config.options = 0;
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Supervisor.m_Viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    m_pMgr = std::make_unique<SprtCtrlInf>();
    g_pSprtCtrlInf = m_pMgr.get();
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    return true;
  }
  void Shutdown() {
    m_pMgr.reset();
    g_pSprtCtrlInf = nullptr;
    g_Supervisor.m_pDevice = nullptr;
    if (m_pDevice) m_pDevice->Release();
    if (m_pSystem) m_pSystem->Release();
    m_pDevice = nullptr;
    m_pSystem = nullptr;
    g_ArcFile.Close();
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    if (!m_Dir.empty()) {
      std::string cmd = "rm -rf '" + m_Dir + "'";
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_Dir;
      m_Dir.clear();
    }
  }

  // Packs the files into an archive and opens it for LoadFile.
  bool OpenArchive(const std::map<std::string, Bytes>& files) {
    if (m_Dir.empty()) {
      char tmpl[] = "/tmp/qz09-sprite-XXXXXX";
      if (!mkdtemp(tmpl)) return false;
      m_Dir = tmpl;
    }
    g_ArcFile.Close();
    CArcWriter w;
    for (const auto& f : files)
      if (!w.AddEntry(f.first.c_str(), f.second.data(), static_cast<int32_t>(f.second.size()))) return false;
    std::string path = m_Dir + "/qz09tr.dat";
    if (w.WriteFile(path.c_str()) != 0) return false;
    return g_ArcFile.Open(path.c_str());
  }

  std::string Log() const { return g_LogBuffer.Text(); }
  void ClearLog() {
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
  }

  platform::GraphicsSystem* m_pSystem = nullptr;
  platform::Device* m_pDevice = nullptr;
  std::unique_ptr<SprtCtrlInf> m_pMgr;
  std::string m_Dir;
};

// An entry with an empty ('@') texture and n sprites of 16 × 16 at ids
// first .. first + n − 1.
inline AnmEntryDesc EmptyTextureEntry(int n, int first = 0, int size = 256, int format = 1) {
  AnmEntryDesc e;
  e.textureName = "@";
  e.nTextureWidth = e.nTextureHeight = size;
  e.nFormat = format;
  for (int i = 0; i < n; ++i) e.sprites.push_back({first + i, 16.0f * i, 0.0f, 16.0f, 16.0f});
  return e;
}

// Slot `slot` of m from one entry with an empty 64 × 64 texture and the
// given sprites: the entries loaded, or -1.
inline int LoadEmptyTextureSprites(SprtCtrlInf& m, int slot, const std::vector<AnmSpriteDef>& sprites) {
  AnmEntryDesc e;
  e.textureName = "@";
  e.nTextureWidth = e.nTextureHeight = 64;
  e.sprites = sprites;
  Bytes file = WriteAnmFile({e});
  uint8_t* block = static_cast<uint8_t*>(std::malloc(file.size()));
  std::memcpy(block, file.data(), file.size());
  return m.LoadAnmEntry(slot, block, file.size(), 0, 1);
}

}  // namespace sprite_test
