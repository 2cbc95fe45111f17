// The table of enemy actions the script interpreter dispatches to.
#include <cstring>

#include "enemy/ecl_action_handlers.h"

namespace {

EclActionTable BuildTable() {
  EclActionTable t;
  std::memset(&t, 0, sizeof t);
  InstallMovementActions(&t);
  InstallFiringActions(&t);
  InstallStateActions(&t);
  InstallSpellCardActions(&t);
  return t;
}

}  // namespace

EclActionTable g_EclActions = BuildTable();

void InstallEnemyActions() { g_EclActions = BuildTable(); }
