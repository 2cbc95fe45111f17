// Helpers shared by the player's sources: the sprite manager when there is
// one, sounds, drawing at a play-field position, sprite interpolations set
// from code, and the neighbours reached through the game's component table.
#pragma once
#include <cstdint>

#include "graphics/sprite.h"

class SprtCtrlInf;
struct CEffect;

namespace player_detail {

constexpr float kPi = 3.14159265358979323846f;

struct Vec2 {
  float x, y;
};

// Null in tests that run without sprites.
SprtCtrlInf* Sprites();
void StartScript(SprtInf* s, int n);
// 1 when the script ended or there is none; 0 while it runs (and always
// without a sprite manager).
int RunScript(SprtInf* s);
void PlaySound(int id);
// At the play-field origin + (x, y), depth z.
void DrawAt(SprtInf* s, float x, float y, float z, bool rotated);
// Linear scale from -> to over frames (both axes).
void StartScaleInterp(SprtInf* s, float from, float to, int32_t frames);
// Alpha from its current value to `to` over frames.
void StartAlphaInterp(SprtInf* s, int to, int32_t frames, int curve);
// Clears the effect's active byte and drops the pointer.
void EndEffect(CEffect** e);
float GameSpeed();
bool DialogueRunning();
void MarkRow(int row);
void ShowMessage(int message);

}  // namespace player_detail
