// Untextured rectangles drawn straight onto the back buffer (screen effects,
// the stage's spell background, the HUD, the black-out at game start), and
// the full clear of the screen used at device set-up.
#pragma once
#include <cstdint>

#include "core/device.h"  // ClearBothBuffers, RecoverDeviceAfterFailedPresent
#include "platform/gfx/gfx_types.h"

// A rectangle in screen pixels.
struct ColoredRect {
  float left, top, right, bottom;
};

// Pre-transformed vertex of the rectangles (20 bytes, XYZRHW | DIFFUSE).
struct ColoredRectVertex {
  float x, y, z, rhw;
  platform::Color diffuse;
};
static_assert(sizeof(ColoredRectVertex) == 20, "ColoredRectVertex is the 20-byte screen vertex");

// One rectangle in one 0xAARRGGBB colour, blended over what is there. The
// sprite batch is flushed first and the sprite manager's render cache
// forgotten after; texture stage 0 is left in its textured modulate state.
void DrawColoredRect(const ColoredRect& rect, platform::Color color);
// The same with a colour per corner.
void DrawGradientRect(const ColoredRect& rect, platform::Color topLeft, platform::Color topRight,
                      platform::Color bottomLeft, platform::Color bottomRight);

// Flushes the sprite batch (when the sprite manager exists), sets the
// supervisor's viewport to the whole screen with depth 0..1, then
// ClearBothBuffers.
void ClearScreen(platform::Color color);
