// STAND-INS: see player/bullet_stand_ins.h.
#include "player/bullet_stand_ins.h"

uint32_t g_dwItemReplayEvents = 0;

namespace {
int32_t NoSpellCard() { return 0; }
void OrReplayEvents(uint32_t bits) { g_dwItemReplayEvents |= bits; }
}  // namespace

BulletStandIns g_BulletStandIns = {&NoSpellCard, &OrReplayEvents};

// Reinstalls the two functions that the file-scope initializer sets, and clears any flags
// collected so far.
void ResetBulletStandIns() {
  g_BulletStandIns = BulletStandIns{&NoSpellCard, &OrReplayEvents};
  g_dwItemReplayEvents = 0;
}
