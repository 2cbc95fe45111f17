// The pixel snap of the 2D quad path, inline: four edges a sprite, and a
// library call for each cost more than the rest of the snap.
#pragma once
#include "platform/gfx/float_ops.h"

// std::nearbyint(x) - 0.5f, bit for bit, for every float: where the rounded
// value is a zero of either sign, less a half it is -0.5.
inline float SnapToPixelEdge(float x) { return platform::NearbyIntUnsignedZero(x) - 0.5f; }
