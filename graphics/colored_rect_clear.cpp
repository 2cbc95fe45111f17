// The full clear of the screen.
#include "core/device.h"
#include "core/supervisor.h"
#include "graphics/colored_rect.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

void ClearScreen(platform::Color color) {
  // Queued sprites are drawn before the clear wipes them, not after it.
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
  g_Supervisor.m_Viewport.x = 0;
  g_Supervisor.m_Viewport.y = 0;
  g_Supervisor.m_Viewport.width = 640;
  g_Supervisor.m_Viewport.height = 480;
  g_Supervisor.m_Viewport.minZ = 0.0f;
  g_Supervisor.m_Viewport.maxZ = 1.0f;
  // The viewport is stored even with no device, so culling against it sees the full 640×480
  // screen.
  if (g_Supervisor.m_pDevice != nullptr) g_Supervisor.m_pDevice->SetViewport(&g_Supervisor.m_Viewport);
  ClearBothBuffers(color);
}
