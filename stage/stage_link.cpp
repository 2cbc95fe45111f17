/*
 * Holds the one StageGameLink in use and its default hooks: stage 0, play field at (32, 16),
 * player at the origin, and zero for both gauge values and the banner. ResetStageGameLink copies
 * the defaults back over any installed hooks.
 */
#include "stage/stage_link.h"

namespace {

int32_t NoStage() { return 0; }
void DefaultPlayField(float* x, float* y) {
  *x = 32.0f;
  *y = 16.0f;
}
void NoPlayer(platform::Vector3* out) { *out = platform::Vector3(0.0f, 0.0f, 0.0f); }
int32_t Zero() { return 0; }

constexpr StageGameLink kDefaults = {NoStage, DefaultPlayField, NoPlayer, Zero, Zero, Zero};

}  // namespace

StageGameLink g_StageGameLink = kDefaults;

void ResetStageGameLink() { g_StageGameLink = kDefaults; }
