// Stand-ins for what the HUD and the dialogue call of a component that is
// not part of the program yet: the enemy manager with its spell-card state. Each function carries the name of the call it stands for
// and does what a stage without that component would see; when the
// component arrives its real call replaces the stand-in here, and the
// callers stay as they are.
#pragma once
#include <cstdint>

// CEnemyManager::ConvertEnemiesToPoints with no popup cap: every enemy but
// the bosses dies into points; no enemies exist.
void ConvertEnemiesToPoints();

// SpellCardState as the HUD's card numbers read it.
struct SpellCardHudView {
  int32_t bonusLive;   // nonzero while the bonus can still be won
  int32_t bonus;       // current bonus
  int32_t extraBonus;  // extra bonus
  int32_t cardNumber;  // card index into the run's spell-card records
};
// CEnemyManager's spell-card state: the stand-in's card (none unless a test
// sets one).
SpellCardHudView CurrentSpellCard();
extern SpellCardHudView g_StandInSpellCard;
