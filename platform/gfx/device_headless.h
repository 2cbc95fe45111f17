// The headless back end of the drawing device (platform layer only): the
// device's objects and states live on the CPU as for every back end, and
// what the simulated display and driver offer comes from HeadlessConfig, so
// tests choose each creation outcome, capability and loss.
#pragma once
#include <cstdint>

#include "platform/gfx/device.h"

namespace platform {

GfxResult HeadlessDisplayMode(const HeadlessConfig& config, DisplayMode* out);
// Narrows the common capabilities to what the configuration offers.
void HeadlessAdjustCaps(const HeadlessConfig& config, DeviceCaps* caps);
bool HeadlessFormatAvailable(const HeadlessConfig& config, TextureFormat format);
// Whether a device of this type, with these creation flags and parameters,
// may be created.
bool HeadlessCreationAllowed(const HeadlessConfig& config, DeviceType type, uint32_t flags,
                             const PresentParams& params);

}  // namespace platform
