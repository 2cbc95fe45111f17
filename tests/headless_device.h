// The drawing device the tests, fuzz targets and benchmarks draw on without a
// display: the headless back end with the program's 640x480 windowed back
// buffer and 16-bit depth.
#pragma once
#include "platform/gfx/device.h"

namespace testutil {

// A device of system (a headless graphics system), or null.
inline platform::Device* CreateHeadlessDevice(platform::GraphicsSystem* system) {
  if (system == nullptr) return nullptr;
  platform::PresentParams pp = {};
  pp.backBufferWidth = 640;
  pp.backBufferHeight = 480;
  pp.backBufferFormat = platform::TextureFormat::X8R8G8B8;
  pp.swapEffect = platform::SwapEffect::Copy;
  pp.windowed = 1;
  pp.enableAutoDepthStencil = 1;
  pp.autoDepthStencilFormat = platform::TextureFormat::D16;
  platform::Device* device = nullptr;
  if (system->CreateDevice(platform::DeviceType::Hal, nullptr, platform::CreateHardwareVertexProcessing, &pp,
                           &device) != platform::GfxOk)
    return nullptr;
  return device;
}

}  // namespace testutil
