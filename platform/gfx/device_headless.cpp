/*
 * Answers the device's display, capability and creation questions from a HeadlessConfig instead of
 * a real display, and lets the device fake its own loss. Caps and creation start from what the
 * device asks for and only get narrowed by config flags.
 */
#include "platform/gfx/device_headless.h"

namespace platform {

GfxResult HeadlessDisplayMode(const HeadlessConfig& config, DisplayMode* out) {
  *out = config.displayMode;
  return GfxOk;
}

void HeadlessAdjustCaps(const HeadlessConfig& config, DeviceCaps* caps) {
  // Bits are only cleared, so a config flag can take a cap away but never grant one.
  if (!config.supportsTexOpAdd) caps->textureOpCaps &= ~static_cast<uint32_t>(TexOpCapsAdd);
  if (!config.allowImmediate) caps->presentationIntervals &= ~static_cast<uint32_t>(PresentIntervalImmediate);
  caps->maxTextureWidth = config.maxTextureWidth;
  caps->maxTextureHeight = config.maxTextureHeight;
}

bool HeadlessFormatAvailable(const HeadlessConfig& config, TextureFormat format) {
  // Only A8R8G8B8 depends on the config; every other format counts as available.
  return format != TextureFormat::A8R8G8B8 || config.supportsA8R8G8B8Texture;
}

bool HeadlessCreationAllowed(const HeadlessConfig& c, DeviceType type, uint32_t flags,
                             const PresentParams& params) {
  bool allowed = type == DeviceType::Reference
                     ? c.allowReference
                     : ((flags & CreateHardwareVertexProcessing) ? c.allowHalHardwareVp : c.allowHalSoftwareVp);
  bool fullScreen = params.windowed == 0;
  // Only exactly 60 Hz is checked; any other asked-for rate passes.
  if (fullScreen && params.fullScreenRefreshRateHz == 60 && !c.allowRefreshRate60) allowed = false;
  if (fullScreen && params.presentationInterval == PresentIntervalImmediate && !c.allowImmediate) {
    allowed = false;
  }
  return allowed;
}

// Loss exists only as simulation: no back end here loses its device.
void Device::SimulateLoss(bool resettable) {
  m_Status = resettable ? DeviceStatus::NotReset : DeviceStatus::Lost;
  m_bLossSticky = !resettable;
}

void Device::SimulateLossEnd() {
  // Lost becomes NotReset, and NotReset stays, so the device still needs a reset afterwards.
  if (m_Status == DeviceStatus::Lost) m_Status = DeviceStatus::NotReset;
  m_bLossSticky = false;
}

}  // namespace platform
