// The OpenGL back end of the drawing device (platform layer only).
#pragma once
#include <cstdint>

#include "platform/gfx/device.h"

namespace platform {

// Groups of device state the GL back end re-applies before the next draw.
enum GlDirtyBits : uint32_t {
  GlDirtyBlend = 1u << 0,
  GlDirtyAlphaTest = 1u << 1,
  GlDirtyDepth = 1u << 2,
  GlDirtyFog = 1u << 3,
  GlDirtyRaster = 1u << 4,    // cull, shade, colour writes
  GlDirtyTexEnv = 1u << 5,    // texture-stage combiners and texture factor
  GlDirtyTexture = 1u << 6,   // binding, filters, address modes
  GlDirtyTransform = 1u << 7,
  GlDirtyViewport = 1u << 8,
  GlDirtyAll = 0x1ffu,
};

// True when an OpenGL context can be made on this machine's display.
bool GlAvailable();
// Starts the video subsystem the GL back end draws through. False when it
// cannot start.
bool GlStartVideo();
// The desktop's display mode.
GfxResult GlDesktopDisplayMode(DisplayMode* out);
// Whether the display can take a device with these parameters: full screen
// with a refresh rate asked for needs a display that offers it (a desktop
// whose rate is not known is taken as able).
bool GlCreationAllowed(const PresentParams& params);
// Creates the context on the SDL window, the off-screen back buffer and the
// helper objects. Null on failure.
DeviceImpl* GlCreate(void* sdlWindow, const PresentParams& params, uint32_t* maxTextureSize);
void GlDestroy(DeviceImpl* impl);
void GlMarkDirty(DeviceImpl* impl, uint32_t bits);
void GlSetPresentParams(DeviceImpl* impl, const PresentParams& params);
void GlClear(DeviceImpl* impl, Device* device, uint32_t count, const Rect* rects, uint32_t flags,
             Color color, float z);
// vertexCount vertices of the given format, stride bytes apart.
void GlDraw(DeviceImpl* impl, Device* device, PrimitiveType type, const uint8_t* vertices,
            uint32_t vertexCount, uint32_t fvf, uint32_t stride);
// A triangle list drawn in one pass with both sprite blends (see
// Device::DrawTriangleListMixedBlend): additive holds one byte per triangle.
void GlDrawMixedBlend(DeviceImpl* impl, Device* device, const uint8_t* vertices, uint32_t vertexCount,
                      uint32_t fvf, uint32_t stride, const uint8_t* additive);
// Whether the blend program of the mixed draws was made.
bool GlHasBlendProgram(const DeviceImpl* impl);
// The back buffer as 640x480 (the back-buffer size) BGRA rows, top-down.
void GlReadBack(DeviceImpl* impl, uint8_t* bgra);
// Writes BGRA pixels (pitch bytes apart) into the area of the back buffer.
void GlWriteBack(DeviceImpl* impl, const Rect& area, const uint8_t* bgra, uint32_t pitch);
// Copies the area from of a BGRA picture (width x height, pitch bytes a row)
// into the back buffer at (dx, dy). The picture goes up to the GPU only when
// its content stamp differs from the last one copied.
void GlCopySurfaceToBack(DeviceImpl* impl, const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t pitch,
                         uint64_t content, const Rect& from, int32_t dx, int32_t dy);
// Copies the back buffer to the window and swaps. False on failure.
bool GlPresent(DeviceImpl* impl);
void GlUploadTexture(DeviceImpl* impl, Texture* texture);
void GlDeleteTexture(DeviceImpl* impl, uint32_t name);
// The swap interval for the parameters (0 or 1). False when it cannot be set.
bool GlApplySwapInterval(DeviceImpl* impl, const PresentParams& params);
// The presentation intervals the driver gives (PresentInterval bits): a
// driver without swap control presents immediately and only so.
uint32_t GlPresentIntervals(const DeviceImpl* impl);

}  // namespace platform
