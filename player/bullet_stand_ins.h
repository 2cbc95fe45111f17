// STAND-INS for two neighbours of the bullets and items that are not part of
// the program yet: the enemy manager's spell-card state (the full-power check
// reads whether a card runs) and the replay recorder's event flags of the
// current frame (an item pick-up ORs in 0x40). Each is a hook the component
// points at itself when it lands; until then the card state reads 0 and the
// flags are ORed into g_dwItemReplayEvents.
#pragma once
#include <cstdint>

constexpr uint32_t REPLAY_EVENT_ITEM = 0x40;

struct BulletStandIns {
  int32_t (*spellCardState)();         // SpellCardState m_nState: 0 no card
  void (*addReplayEvents)(uint32_t);   // while a replay manager exists
};
extern BulletStandIns g_BulletStandIns;
extern uint32_t g_dwItemReplayEvents;
// Both hooks back to the stand-ins and the flags to 0.
void ResetBulletStandIns();
