// The full clear of the screen and the device recovery it may need.
#include "core/device.h"
#include "core/supervisor.h"
#include "graphics/colored_rect.h"
#include "graphics/sprite_manager.h"
#include "platform/device.h"

int RecoverDeviceAfterFailedPresent() {
  platform::Device* dev = g_Supervisor.m_pDevice;
  if (dev == nullptr) return -1;
  // At device creation there is no sprite manager yet, and so no render
  // target to release.
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ReleaseRenderTargets();
  if (platform::GfxFailed(dev->Reset(&g_Supervisor.m_PresentParams))) return -1;
  InitRenderStates();
  g_Supervisor.m_nSurroundRedraw = 2;
  return 0;
}

void ClearBothBuffers(platform::Color color) {
  platform::Device* dev = g_Supervisor.m_pDevice;
  if (dev == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    dev->Clear(0, nullptr, platform::ClearTarget | platform::ClearZBuffer, color, 1.0f, 0);
    if (platform::GfxFailed(dev->Present())) RecoverDeviceAfterFailedPresent();
  }
}

void ClearScreen(platform::Color color) {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
  g_Supervisor.m_Viewport.x = 0;
  g_Supervisor.m_Viewport.y = 0;
  g_Supervisor.m_Viewport.width = 640;
  g_Supervisor.m_Viewport.height = 480;
  g_Supervisor.m_Viewport.minZ = 0.0f;
  g_Supervisor.m_Viewport.maxZ = 1.0f;
  if (g_Supervisor.m_pDevice != nullptr) g_Supervisor.m_pDevice->SetViewport(&g_Supervisor.m_Viewport);
  ClearBothBuffers(color);
}
