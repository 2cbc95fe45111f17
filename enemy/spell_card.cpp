// Spell cards: the start (title, bonus, circle, spell background, history
// attempt), the bonus decay of the boss's script step, the end (capture
// pays the bonus and counts in the history) and the phase time-out.
#include <cstring>

#include "audio/sound_player.h"
#include "enemy/ecl_action_handlers.h"
#include "game/game_link.h"
#include "game/game_manager.h"
#include "game/score_records.h"
#include "stage/stage_bg.h"

// The bonus for each card number. CardBonus gives 0 for any card outside the table.
const int32_t SpellBonusTable[SPELL_BONUS_CARDS] = {
    2000000, 2000000,                                                                    // 0-1
    2200000, 2200000,                                                                    // 2-3
    2400000, 2400000, 2400000, 2400000, 2400000, 2400000,                                // 4-9
    2600000, 2600000, 2600000, 2600000, 2600000, 2600000, 2600000, 2600000,              // 10-17
    2600000, 2600000, 2600000, 2600000, 2600000, 2600000, 2600000, 2600000,              // 18-25
    3000000, 3000000, 3000000, 3000000, 3000000, 3000000, 3000000, 3000000, 3000000,     // 26-34
    3000000, 3000000, 3000000, 3000000, 3000000, 3000000, 3000000, 3000000, 3000000,     // 35-43
    3500000, 3500000, 3500000, 3500000, 3500000, 3500000, 3500000, 3500000,              // 44-51
    3500000, 3500000, 3500000, 3500000, 3500000, 3500000, 3500000, 3500000,              // 52-59
    3500000, 3500000, 3500000, 3500000, 3500000, 3500000, 3500000, 3500000,              // 60-67
    4000000, 4000000, 4000000, 4000000, 4000000, 4000000, 4000000, 4000000,              // 68-75
    4000000, 4000000, 4000000, 4000000, 4000000, 4000000, 4000000, 4000000,              // 76-83
    4000000, 4000000, 4000000, 4000000, 4000000, 4000000, 4000000, 4000000,              // 84-91
    5000000, 5000000, 5000000, 5000000, 5000000, 5000000, 5000000, 5000000,              // 92-99
    5000000, 5000000, 5000000, 5000000, 5000000, 5000000, 5000000, 5000000,              // 100-107
    5000000, 5000000, 5000000, 5000000, 5000000, 5000000, 5000000, 5000000,              // 108-115
    3000000, 3000000, 3000000, 3000000,                                                  // 116-119
    6000000, 6000000,                                                                    // 120-121
    7000000, 7000000, 7000000, 7000000, 7000000, 7000000, 7000000, 7000000,              // 122-129
    4000000,                                                                             // 130
    7000000, 7000000, 7000000,                                                           // 131-133
    8000000, 8000000, 8000000, 8000000, 8000000, 8000000, 8000000, 8000000,              // 134-141
    4000000, 8000000, 4000000,                                                           // 142-144
};

namespace {

constexpr int kSpellCircleEffect = 25;
constexpr int kSpellEndSound = 15;
// Attempt and capture counters stop at this value.
constexpr uint16_t kCounterLimit = 9999;

int32_t CardBonus(int card) { return card >= 0 && card < SPELL_BONUS_CARDS ? SpellBonusTable[card] : 0; }

// Adds to the score stored in tenths. A 64-bit sum keeps it from wrapping before the clamp.
void AddScore(int64_t tenths) {
  StgDataInf* rr = g_GameManager.m_pRunRecord;
  if (!rr || tenths <= 0) return;
  int64_t s = static_cast<int64_t>(rr->dwScore) + tenths;
  rr->dwScore = static_cast<uint32_t>(s > kScoreLimit ? kScoreLimit : s);
}

// The history record of a card, or null for a card without one.
SpellCardRecord* History(int card) {
  // This bound is separate from the bonus table's, so a card can have a bonus but no record.
  if (card < 0 || card >= SPELL_CARD_COUNT) return nullptr;
  return &g_GameManager.m_aSpellCards[card];
}

// A record whose check byte does not match its name and counters loses its
// counters before the new attempt or capture counts.
void VerifyRecord(SpellCardRecord* r) {
  if (SpellCardCheckByte(*r) != r->check) {
    std::memset(r->bestBonus, 0, sizeof r->bestBonus);
    std::memset(r->attempts, 0, sizeof r->attempts);
    std::memset(r->captures, 0, sizeof r->captures);
  }
}

void CountUp(uint16_t* n) {
  // A counter at the limit stays there.
  if (*n < kCounterLimit) *n += 1;
}

// The start and end actions for opcodes 90 and 91, installed by InstallSpellCardActions.
void Op90(CEnemy* e, uint8_t* ins) { e->StartSpellCard(ins); }
void Op91(CEnemy* e, uint8_t*) { e->EndSpellCard(); }

}  // namespace

uint8_t SpellCardCheckByte(const SpellCardRecord& r) {
  uint32_t sum = 0;
  // Name bytes are added as signed values, so bytes of 0x80 and above subtract from the sum.
  for (char c : r.name) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  // Adds all seven entries of each counter array. Only the low 8 bits of the wrapped sum are
  // returned.
  for (int k = 0; k < 7; ++k) sum += r.bestBonus[k] + r.attempts[k] + r.captures[k];
  return static_cast<uint8_t>(sum & 0xffu);
}

void DecodeSpellCardTitle(const uint8_t* stored, char* title) {
  // Each stored byte is XORed with the key.
  for (uint32_t k = 0; k < ECL_TITLE_SIZE; ++k) title[k] = static_cast<char>(stored[k] ^ SpellCardTitleKey);
  title[ECL_TITLE_SIZE] = '\0';  // a title that fills its field still ends
}

void CEnemy::StartSpellCard(const uint8_t* ins) {
  // The face is read at byte 12, the card at byte 14 and the title from byte 16 of the
  // instruction.
  const int face = EclInstruction::Load<int16_t>(ins + 12);
  const int card = EclInstruction::Load<uint16_t>(ins + 14);
  char title[ECL_TITLE_SIZE + 1];
  DecodeSpellCardTitle(ins + 16, title);
  g_Hud.ShowEnemySpellTitle(face, title);
  g_BulletManager.CancelAllBullets(1);

  CStageBg& bg = g_StageBg;
  bg.m_nSpellBgState = SPELL_BG_FADING_IN;
  bg.m_nSpellBgCounter = 0;
  if (SprtCtrlInf* s = g_pSprtCtrlInf) {
    const int n = bg.m_nSpellBgCount < STAGE_SPELL_BG_SPRITES ? bg.m_nSpellBgCount : STAGE_SPELL_BG_SPRITES;
    // Spell background sprite i runs script 732 plus the stage offset plus i, for at most
    // STAGE_SPELL_BG_SPRITES sprites.
    for (int i = 0; i < n; ++i) s->StartScript(&bg.m_aSpellBgSprites[i], 732 + bg.m_nSpellBgScriptOffset + i);
  }

  SpellCardState& sp = g_EnemyManager.m_spell;
  // State 1 is a running card that can still be captured. A time-out raises the state, so
  // EndSpellCard then pays nothing.
  sp.m_nState = 1;
  sp.m_bBonusLive = 1;
  sp.m_nCard = card;
  sp.m_nBonus = CardBonus(card);
  sp.m_nExtraBonus = 0;
  int32_t seconds = m_nTimeLimit / 60 + 10;
  // The bonus is spread over the time limit plus 10 seconds. A limit of 1800 frames gives 40
  // seconds, so a bonus of 2000000 falls by 50000 per second and reaches 500000 at the time-out.
  sp.m_nBonusPerSecond = seconds != 0 ? sp.m_nBonus / seconds : 0;
  sp.m_tmCard.Start(0);

  m_fRankSpeedLo = -0.5f;
  m_fRankSpeedHi = 0.5f;
  m_wRankWaysLo = m_wRankWaysHi = m_wRankLayersLo = m_wRankLayersHi = 0;

  // The circle shrinks from its current scale to 0.125 over the time limit, using interpolation
  // slot 4.
  CEffect* circle = g_EffectManager.SpawnEffectInSlot(kSpellCircleEffect, m_vPos, EFFECT_SLOT_SPELL_CIRCLE, 0xffffffffu);
  m_pSpellCircle = circle;
  SprtInf& cs = circle->sprite;
  cs.m_afScaleFrom[0] = cs.m_fScaleX;
  cs.m_afScaleFrom[1] = cs.m_fScaleY;
  cs.m_afScaleTo[0] = cs.m_afScaleTo[1] = 0.125f;
  cs.m_aInterpClock[4].Start(0);
  cs.m_aInterpDuration[4].Start(m_nTimeLimit > 0 ? m_nTimeLimit : 0);
  cs.m_abInterpCurve[4] = 0;
  circle->position = m_vPos;
  // Unpinning lets UpdateEnemy ease the circle toward the enemy every frame.
  m_abyFlags[3] &= static_cast<uint8_t>(~EnemyFlags::CirclePinned);

  SpellCardRecord* r = History(card);
  // Replays never touch the history. The record is checked before the attempt is counted, and its
  // check byte is recomputed afterward.
  if (r && !g_GameManager.IsReplay()) {
    std::memcpy(r->name, title, sizeof r->name);
    VerifyRecord(r);
    // A shot type of 6 or more counts as shot 0. Entry 6 is the total over all shots.
    const int shot = *g_GameLink.pShotType < 6 ? *g_GameLink.pShotType : 0;
    CountUp(&r->attempts[shot]);
    CountUp(&r->attempts[6]);
    r->check = SpellCardCheckByte(*r);
  }
}

void CEnemy::EndSpellCard() {
  SpellCardState& sp = g_EnemyManager.m_spell;
  if (sp.m_nState != 0) {
    g_Hud.EndEnemySpellTitle();
    // Only a card still in state 1 pays out: bullets and enemies become points, and the bonus is
    // paid if it is still live.
    if (sp.m_nState == 1) {
      int32_t total = g_BulletManager.CancelAllBulletsToPoints(8000, 1);
      total = g_EnemyManager.ConvertEnemiesToPoints(8000, total);
      if (total != 0) {
        AddScore(total / 10);
        g_Hud.ShowPointBonus(total);
      }
      if (sp.m_bBonusLive) {
        const int32_t c = sp.m_nBonus + sp.m_nExtraBonus;
        g_Hud.ShowSpellCardBonus(c);
        AddScore(c / 10);
        SpellCardRecord* r = History(sp.m_nCard);
        if (r && !g_GameManager.IsReplay()) {
          VerifyRecord(r);
          const int shot = *g_GameLink.pShotType < 6 ? *g_GameLink.pShotType : 0;
          // A negative bonus is recorded as 0. The best bonus is kept for the shot type and for
          // the total.
          const uint32_t bonus = c > 0 ? static_cast<uint32_t>(c) : 0u;
          if (bonus > r->bestBonus[shot]) r->bestBonus[shot] = bonus;
          if (bonus > r->bestBonus[6]) r->bestBonus[6] = bonus;
          CountUp(&r->captures[shot]);
          CountUp(&r->captures[6]);
          r->check = SpellCardCheckByte(*r);
        }
        if (g_GameManager.m_pRunRecord) g_GameManager.m_pRunRecord->dwCardsCaptured += 1;
      }
    }
    sp.m_nState = 0;
    // Every boss's spell circle is switched off and unlinked, not only the circle of the card's
    // own boss.
    for (CEnemy* b : g_EnemyManager.m_apBoss)
      if (b && b->m_pSpellCircle) {
        b->m_pSpellCircle->active = 0;
        b->m_pSpellCircle = nullptr;
      }
    g_SoundPlayer.PlaySoundEffect(kSpellEndSound);
  }
  // The spell background is cleared even when no card was running.
  g_StageBg.m_nSpellBgState = SPELL_BG_NONE;
}

int CEnemy::CheckTimeoutTrigger() {
  SpellCardState& sp = g_EnemyManager.m_spell;
  // The HUD timer shows the whole seconds left for boss 0.
  if (IsBoss() && m_byBossIndex == 0) g_Hud.m_nBossTimer = (m_nTimeLimit - m_tmClock.current) / 60;
  if (m_tmClock.current < m_nTimeLimit) return 0;
  int best = -1;
  // Picks the highest threshold that is set. With thresholds 800 and 400 left, life jumps to 800
  // and that threshold is cleared.
  for (int k = 0; k < 4; ++k)
    if (m_anLifeThreshold[k] >= 0 && (best < 0 || m_anLifeThreshold[k] > m_anLifeThreshold[best])) best = k;
  if (best >= 0 && m_anLifeThreshold[best] > 0) {
    m_nLife = m_anLifeThreshold[best];
    m_anLifeThreshold[best] = -1;
  }
  g_EclFile.StartSub(&m_Context, m_nTimeoutSub);  // a sub outside the file starts nothing
  m_nTimeLimit = -1;
  // The death sub becomes the time-out sub of the next phase, and the phase clock restarts.
  m_nTimeoutSub = m_nDeathSub;
  m_tmClock.Start(0);
  // Unless the card is a survival card, a time-out loses the bonus and bumps the state so
  // EndSpellCard pays nothing. It also cancels bullets and takes a quarter of the quendle, rounded
  // down to tens: 1234 loses 300 and keeps 934.
  if (!(m_abyFlags[2] & EnemyFlags::Survival)) {
    sp.m_nBonus = 0;
    sp.m_bBonusLive = 0;
    if (sp.m_nState != 0) sp.m_nState += 1;
    g_BulletManager.CancelAllBullets(10);
    const int32_t q = g_GameManager.m_nQuendle;
    int32_t loss = static_cast<int32_t>(static_cast<float>(q) * 0.25f);
    loss -= loss % 10;
    g_GameManager.m_nQuendle = q - loss;
  }
  for (int i = 0; i < ENEMY_COUNT; ++i) {
    CEnemy* o = &g_EnemyManager.m_aEnemies[i];
    if (!o->IsInUse() || o->IsBoss()) continue;
    o->m_nLife = 0;
    // Enemies that still interact die through Die on their next update. Enemies that no longer
    // interact start their death sub here, once.
    if (!o->Interacts() && o->m_nDeathSub >= 0) {
      g_EclFile.StartSub(&o->m_Context, o->m_nDeathSub);
      o->m_nDeathSub = -1;
    }
  }
  m_nTimerSub = -1;
  // Bullet settings go back to the template's, and rank ranges go back to the spell card's widths.
  m_bulletSpawn = g_EnemyManager.m_template.m_bulletSpawn;
  m_nFireInterval = 0;
  m_fRankSpeedLo = -0.5f;
  m_fRankSpeedHi = 0.5f;
  m_wRankWaysLo = m_wRankWaysHi = m_wRankLayersLo = m_wRankLayersHi = 0;
  m_nDepth = 0;
  return 1;
}

void EclBonusDecay(CEnemy* e) {
  if (!e->IsBoss() || e->m_byBossIndex != 0) return;
  SpellCardState& sp = g_EnemyManager.m_spell;
  // Only boss 0 decays the bonus, and only while a card runs with its bonus still live.
  if (sp.m_nState == 0 || !sp.m_bBonusLive) return;
  if (!(e->m_abyFlags[2] & EnemyFlags::Survival)) {
    const float elapsed = static_cast<float>(sp.m_tmCard.current) + sp.m_tmCard.fraction;
    // The bonus is the card's base minus the per-second loss times elapsed seconds, rounded down
    // to tens. With a base of 2000000 and 50000 per second, 600 frames gives 1500000.
    int32_t bonus = static_cast<int32_t>(static_cast<float>(CardBonus(sp.m_nCard)) -
                                         static_cast<float>(sp.m_nBonusPerSecond) * elapsed / 60.0f);
    bonus -= bonus % 10;
    sp.m_nBonus = bonus > 0 ? bonus : 0;  // a card without a time limit stops at 0
  }
  // The card clock ticks even on survival cards, whose bonus never decays.
  sp.m_tmCard.Tick();
}

void InstallSpellCardActions(EclActionTable* t) {
  t->opcodes[90] = Op90;
  t->opcodes[91] = Op91;
  t->bonusDecay = EclBonusDecay;
}
