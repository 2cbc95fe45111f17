// Stand-ins for the HUD's calls into the enemy manager (game/hud_stand_ins.h).
#include "game/hud_stand_ins.h"

void ConvertEnemiesToPoints() {}
SpellCardHudView g_StandInSpellCard = {0, 0, 0, 0};
SpellCardHudView CurrentSpellCard() { return g_StandInSpellCard; }
