// Stand-ins for the HUD's calls into the bullets and items, the player, the
// enemy manager and the replay player (game/hud_stand_ins.h).
#include "game/hud_stand_ins.h"

void CancelAllBullets(int /*mode*/) {}
void CollectAllItems() {}
void EndPlayerBorder() {}
int IsPlayerDying() { return 0; }
void ConvertEnemiesToPoints() {}
int g_nStandInReplayStages = 3;
int ReplayHasStageData(int stage) { return stage >= 1 && stage <= g_nStandInReplayStages ? 1 : 0; }
SpellCardHudView g_StandInSpellCard = {0, 0, 0, 0};
SpellCardHudView CurrentSpellCard() { return g_StandInSpellCard; }
