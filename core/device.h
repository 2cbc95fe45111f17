// Device set-up and recovery: the present parameters chosen from the
// configuration, the creation loop with its fallbacks, the screen camera,
// the capability tests and report, and the default render states applied
// after every creation and every Reset. The results live in g_Supervisor
// (m_pD3D, m_pDevice, m_PresentParams, m_matView, m_matProjection,
// m_Viewport, m_Caps, m_dwDeviceFlags).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gfx/device.h"

// Size of the text buffer FormatDeviceCaps writes into.
constexpr size_t kDeviceCapsTextSize = 8192;

// 0 success, 1 failure (the graphics system object has then been released).
int CreateD3DDevice();
// The default render and texture-stage states, in table order; then the
// sprite manager's render-state caches are forgotten.
void InitRenderStates();
// Writes the capability report (Shift-JIS, "\r\n" lines) into text
// (kDeviceCapsTextSize bytes, always NUL-terminated).
void FormatDeviceCaps(const platform::DeviceCaps* caps, char* text);
// Builds the screen camera into view and projection: one world unit per
// pixel at z = 0, x right, y up (screen y = −world y).
void BuildScreenCamera(platform::Matrix* view, platform::Matrix* projection);

// Clears target and depth of both swap-chain buffers (clear, Present,
// twice); a failed Present goes through the device recovery.
void ClearBothBuffers(platform::Color color);

// The recovery after a failed Present: the render targets of the sprite
// manager are released (when it exists), the device is reset with the kept
// present parameters, the default render states applied again and the
// screen surround marked for two redraws. 0, or -1 when the reset failed.
int RecoverDeviceAfterFailedPresent();

// What device set-up and recovery reach above the core, set by the
// components that are linked into the program: the sprite manager
// (graphics/sprite_manager.cpp; each does nothing while no sprite manager
// exists) and the main window (app/main_window.cpp).
struct DeviceHooks {
  void (*forgetRenderCaches)();    // its cached blend, vertex format, texture, camera
  void (*releaseRenderTargets)();  // before a Reset
  void (*deviceCreated)();         // the end of a successful creation
};
extern DeviceHooks g_DeviceHooks;
