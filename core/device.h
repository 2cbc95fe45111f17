// Device set-up and recovery: the present parameters chosen from the
// configuration, the creation loop with its fallbacks, the screen camera,
// the capability tests and report, and the default render states applied
// after every creation and every Reset. The results live in g_Supervisor
// (m_pD3D, m_pDevice, m_PresentParams, m_matView, m_matProjection,
// m_Viewport, m_Caps, m_dwDeviceFlags).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/device.h"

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
