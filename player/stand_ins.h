// What the player, the bullets and the items reach of components that are
// not part of the program yet, at the name and with the signature of its
// final form:
//   - the enemy manager's spell-card state (SpellCardState).
// Each of these goes when its component lands; the callers stay.
#pragma once
#include <cstdint>

// ---- The enemy manager's spell-card state ----------------------------------
struct SpellCardState {
  int32_t bonusLive;     // the card can still be captured
  int32_t state;         // 0 no card
  int32_t currentBonus;
  int32_t extraBonus;
  int32_t bonusPerSecond;
  int32_t card;
  int32_t bombMark;
  int32_t timer;
};
extern SpellCardState g_SpellCardState;

// Everything above to zero (the tests between cases).
void ResetPlayerStandIns();
