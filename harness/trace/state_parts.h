// The parts of the golden trace that fold the game's state after each
// step, field by field (the draw and sound parts are their watchers', the
// files part is files_part.h's): each folds nothing while what it covers is
// not on the screen.
#pragma once
#include <cstdint>

#include "harness/trace/digest.h"

namespace harness {

void RandomPart(Digest& g);   // the generator's state and draw count
void RunPart(Digest& g);      // the run record, the rank and its subrank, the gauges
void PlayerPart(Digest& g);   // position, state, bomb, shot slots
void EnemiesPart(Digest& g);  // every live enemy
void BulletsPart(Digest& g);
void LasersPart(Digest& g);
void ItemsPart(Digest& g);
// Scene, stage, the stage's clocks, the title's menus, the records and
// result screens, the music room.
void ClockPart(Digest& g);
void SpellPart(Digest& g);  // the spell-card state

// What a playback must reproduce frame by frame: the generator, the run's
// figures, the player, the spell card, and how many enemies, bullets and
// items there are.
uint64_t PlayState();

}  // namespace harness
