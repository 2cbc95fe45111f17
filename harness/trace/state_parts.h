// The parts of the golden trace that fold the game's state after each
// step, field by field, each the fold of its row in the table of parts
// (parts.h, which says what each holds): each folds nothing while what it
// covers is not on the screen.
#pragma once
#include <cstdint>

#include "harness/trace/digest.h"

namespace harness {

void RandomPart(Digest& g);
void RunPart(Digest& g);
void PlayerPart(Digest& g);
void EnemiesPart(Digest& g);
void BulletsPart(Digest& g);
void LasersPart(Digest& g);
void ItemsPart(Digest& g);
void ClockPart(Digest& g);
void SpellPart(Digest& g);

// What a playback must reproduce frame by frame: the generator, the run's
// figures, the player, the spell card, and how many enemies, bullets and
// items there are.
uint64_t PlayState();

}  // namespace harness
