// The player's neighbours that are not part of the program yet (see
// player/stand_ins.h): each does the least the player needs.
#include "player/stand_ins.h"

#include <cstring>

SpellCardState g_SpellCardState;

void ResetPlayerStandIns() {
  g_SpellCardState = SpellCardState{};
}
