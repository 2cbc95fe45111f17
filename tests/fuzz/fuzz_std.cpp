// .std loading from hostile bytes on the headless device, then a bounded run
// of the background script (with label requests), the camera set-up and
// every layer's draw. Byte 0 chooses options; the rest is the file.
#include <cstdint>
#include <cstring>

#include "core/supervisor.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "tests/headless_device.h"
#include "stage/effect_manager.h"
#include "stage/stage_bg.h"

namespace {

bool Init() {
  platform::GraphicsSystem* system = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
  if (!system) return false;
  platform::Device* device = testutil::CreateHeadlessDevice(system);
  if (!device) return false;
  g_Supervisor.m_pDevice = device;
  g_Supervisor.m_fGameSpeed = 1.0f;
  g_Supervisor.m_Viewport = {32, 16, 384, 448, 0.0f, 1.0f};
  g_Supervisor.m_Config.sceneryDensity = 2;
  g_pSprtCtrlInf = new SprtCtrlInf;
  g_pSprtCtrlInf->CreateQuadVertexBuffer();
  CStageBg::InstallCameraHooks(g_pSprtCtrlInf);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  if (!ready || size < 1 || size > (1u << 20)) return 0;
  const uint8_t options = data[0];
  g_Supervisor.m_fGameSpeed = (options & 1) ? 0.5f : 1.0f;
  g_Supervisor.m_Config.options = (options & 2) ? CONFIG_OPTION_NO_FOG : 0;
  CStageBg& bg = g_StageBg;
  bg.ResetFields();
  g_EffectManager.Initialize();
  if (bg.LoadStdBuffer(data + 1, size - 1) != 0) return 0;
  for (int frame = 0; frame < 240; ++frame) {
    if ((options & 4) && frame % 60 == 30) bg.m_nLabelRequest = 1 + (frame / 60) % 4;
    CStageBg::OnUpdate(&bg);
    if (frame % 40 == 0) {
      g_pSprtCtrlInf->ResetBatch();
      CStageBg::OnDrawBack(&bg);
      CStageBg::OnDrawFront(&bg);
    }
  }
  bg.UnloadStd();
  return 0;
}
