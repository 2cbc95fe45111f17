// Spell cards: the start with its title, bonus, circle and history attempt;
// the bonus decay over time; capture, loss by a bomb, time-out and
// survival cards; cards without a history record or bonus; the record's
// check byte and counter limits.
#include <cstring>

#include "tests/enemy/enemy_test_util.h"

namespace {

using enemytest::EnemyTest;

// A boss script with life 5000, a time limit of 3600 frames and a timeout sub. It declares card 10
// and ends the card at frame 100. The timeout sub's only visible effect is setting $i0 to 9, which
// the time-out test reads to see that it ran.
const char* kBoss =
    "sub boss\n  0 SetBossSlot 0\n  0 SetLife 5000\n  0 SetTimeLimit 3600\n  0 SetTimeoutSub %timeout\n"
    "  0 SpellCard 2, 10, \"Test Sign \\\"Ten\\\"\"\n  100 SpellCardEnd\n  9999 End\n"
    "sub timeout\n  0 SetInt $i0, 9\n  9999 End\n";

// A SpellCard instruction built by hand: face, card and a 48-byte title
// stored scrambled.
std::vector<uint8_t> CardInstruction(int face, int card, const char* title, size_t titleBytes) {
  // The instruction is 64 bytes: the opcode at byte 4 and the size at byte 6. Face and card are at
  // 12 and 14, and the 48 title bytes fill 16 to 63. Title bytes past titleBytes are scrambled
  // zeros, so they decode to the end of the string.
  std::vector<uint8_t> ins(64, 0);
  EclInstruction::Store<int16_t>(&ins[4], ECL_OP_SPELL_CARD);
  EclInstruction::Store<int16_t>(&ins[6], 64);
  EclInstruction::Store<int16_t>(&ins[12], static_cast<int16_t>(face));
  EclInstruction::Store<uint16_t>(&ins[14], static_cast<uint16_t>(card));
  for (size_t k = 0; k < ECL_TITLE_SIZE; ++k)
    ins[16 + k] = static_cast<uint8_t>((k < titleBytes ? static_cast<uint8_t>(title[k]) : 0) ^ SpellCardTitleKey);
  return ins;
}

TEST_F(EnemyTest, ACardStartsWithItsTitleBonusCircleAndAttempt) {
  Load(kBoss);
  // With a spell background count set, the card start moves the stage background into its fade-in.
  g_StageBg.m_nSpellBgCount = 2;
  CEnemy* b = Spawn(0);
  const SpellCardState& sp = g_EnemyManager.m_spell;
  EXPECT_EQ(sp.m_nState, 1);
  EXPECT_EQ(sp.m_bBonusLive, 1);
  EXPECT_EQ(sp.m_nCard, 10);
  EXPECT_EQ(sp.m_nBonus, 2600000);
  // This is integer division, so it gives 37142 a second.
  EXPECT_EQ(sp.m_nBonusPerSecond, 2600000 / 70);
  EXPECT_EQ(g_StageBg.m_nSpellBgState, SPELL_BG_FADING_IN);
  ASSERT_EQ(b->m_pSpellCircle, &g_EffectManager.m_aEffects[EFFECT_RING_SLOTS + EFFECT_SLOT_SPELL_CIRCLE]);
  EXPECT_EQ(b->m_pSpellCircle->position.x, b->m_vPos.x);
  EXPECT_FLOAT_EQ(b->m_fRankSpeedLo, -0.5f);
  const SpellCardRecord& r = g_GameManager.m_aSpellCards[10];
  EXPECT_STREQ(r.name, "Test Sign \"Ten\"");
  EXPECT_EQ(r.attempts[0], 1);
  // Slots 0 and 6 of the attempt counters both record the start. The capture counter stays 0 until
  // the card ends.
  EXPECT_EQ(r.attempts[6], 1);
  EXPECT_EQ(r.captures[6], 0);
  EXPECT_EQ(r.check, SpellCardCheckByte(r));
}

TEST_F(EnemyTest, TheBonusFallsEveryFrameInTensOfTheElapsedTime) {
  Load(kBoss);
  Spawn(0);
  const int32_t perSecond = 2600000 / 70;
  int32_t last = g_EnemyManager.m_spell.m_nBonus;
  for (int f = 1; f <= 90; ++f) {
    Frames(1);
    // The decay of a frame uses the card clock before its tick.
    int32_t expect = static_cast<int32_t>(2600000.0f - static_cast<float>(perSecond) * static_cast<float>(f) / 60.0f);
    expect -= expect % 10;
    ASSERT_EQ(g_EnemyManager.m_spell.m_nBonus, expect) << f;
    ASSERT_LT(g_EnemyManager.m_spell.m_nBonus, last) << f;
    last = g_EnemyManager.m_spell.m_nBonus;
  }
}

TEST_F(EnemyTest, ACaptureCountsInTheHistoryAndPaysTheBonus) {
  Load(kBoss);
  Spawn(0);
  // Frame 99 is the last before SpellCardEnd. The payout equals the bonus read here plus the
  // extra, so the ending frame does not decay it first.
  Frames(99);
  g_EnemyManager.m_spell.m_nExtraBonus = 5000;
  const int32_t bonus = g_EnemyManager.m_spell.m_nBonus;
  const uint32_t before = m_Record.dwScore;
  Frames(1);  // SpellCardEnd at 100
  EXPECT_EQ(g_EnemyManager.m_spell.m_nState, 0);
  EXPECT_EQ(CardBonus(), bonus + 5000);
  EXPECT_EQ(PointBonus(), -1);  // nothing to turn into points
  // Capture pays a tenth of the card bonus into the score.
  EXPECT_EQ(m_Record.dwScore - before, static_cast<uint32_t>((bonus + 5000) / 10));
  EXPECT_EQ(m_Record.dwCardsCaptured, 1u);
  EXPECT_EQ(g_StageBg.m_nSpellBgState, SPELL_BG_NONE);
  EXPECT_EQ(g_EnemyManager.Boss(0)->m_pSpellCircle, nullptr);
  const SpellCardRecord& r = g_GameManager.m_aSpellCards[10];
  EXPECT_EQ(r.captures[0], 1);
  EXPECT_EQ(r.captures[6], 1);
  EXPECT_EQ(r.bestBonus[0], static_cast<uint32_t>(bonus + 5000));
  EXPECT_EQ(r.check, SpellCardCheckByte(r));
}

TEST_F(EnemyTest, ABombForfeitsTheBonusButGrazesStillCount) {
  Load(kBoss);
  Spawn(0);
  // The bonus is taken away partway through the card. The remaining 89 + 1 frames then reach the
  // end at 100.
  Frames(10);
  SpellCardState& sp = g_EnemyManager.m_spell;
  sp.m_nBonus = 0;  // what a bomb's start does
  sp.m_bBonusLive = 0;
  sp.m_nBombMark = sp.m_nState;
  sp.m_nExtraBonus += 2500;
  Frames(89);
  EXPECT_EQ(sp.m_nBonus, 0);  // no decay without a live bonus
  Frames(1);
  // The extra 2500 does not make the card pay, and no capture is counted.
  EXPECT_EQ(CardBonus(), -1);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nState, 0);
  EXPECT_EQ(g_GameManager.m_aSpellCards[10].captures[6], 0);
  EXPECT_EQ(m_Record.dwCardsCaptured, 0u);
}

TEST_F(EnemyTest, ATimeOutFailsTheCardAndRunsItsSub) {
  Load("sub boss\n  0 SetBossSlot 0\n  0 SetLife 5000\n  0 SetLifeTrigger 1, 2000, %timeout\n"
       "  0 SetLifeTrigger 2, 1000, %timeout\n  0 SetTimeLimit 30\n  0 SetTimeoutSub %timeout\n"
       "  0 SpellCard 0, 10, \"Short\"\n  0 SetAutoFire 20\n  9999 End\n"
       "sub timeout\n  0 SetInt $i0, 9\n  1 SpellCardEnd\n  9999 End\n"
       "sub minion\n  9999 End\n");
  g_GameManager.m_nQuendle = 1234;
  CEnemy* b = Spawn(0);
  // The minion is spawned on the third sub, whose only step is End with a wait far away, so it
  // stays alive until the time-out kills it.
  CEnemy* m = Spawn(2, 50.0f, 50.0f);
  Frames(30);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nState, 1);  // the clock reaches 30 on the next update
  Frames(1);
  EXPECT_EQ(g_Hud.m_nBossTimer, 0);
  const SpellCardState& sp = g_EnemyManager.m_spell;
  // When the time-out fires, several things happen on the same update: the bonus is cut to zero,
  // the boss life drops to the highest remaining threshold (2000), and that threshold is cleared
  // to -1 while the 1000 one is kept. The time limit and auto fire are switched off, and the
  // minion's life goes to zero.
  EXPECT_EQ(sp.m_nState, 2);
  EXPECT_EQ(sp.m_nBonus, 0);
  EXPECT_EQ(sp.m_bBonusLive, 0);
  EXPECT_EQ(g_GameManager.m_nQuendle, 1234 - 300);  // 308, cut to 300
  EXPECT_EQ(b->m_nLife, 2000);  // the highest threshold
  EXPECT_EQ(b->m_anLifeThreshold[1], -1);
  EXPECT_EQ(b->m_anLifeThreshold[2], 1000);
  EXPECT_EQ(b->m_nTimeLimit, -1);
  EXPECT_EQ(b->m_nFireInterval, 0);
  EXPECT_EQ(m->m_nLife, 0);
  // The timeout sub sets $i0 at its frame 0 and ends the card at frame 1. A failed card then pays
  // nothing.
  Frames(2);
  EXPECT_EQ(b->m_Context.m_Vars.m_anInt[0], 9);
  EXPECT_EQ(sp.m_nState, 0);
  EXPECT_EQ(CardBonus(), -1);  // a failed card pays nothing
}

TEST_F(EnemyTest, ATimeOutWithoutASubGoesOnWhereItStands) {
  Load("sub a\n  0 SetBossSlot 0\n  0 SetTimeLimit 3\n  0 SetTimeoutSub -1\n  5 SetInt $i1, 4\n  9999 End\n");
  CEnemy* e = Spawn(0);
  // Frame 5's SetInt runs after the time limit of 3 passes, which proves the sub went on running.
  Frames(6);
  EXPECT_EQ(e->m_nTimeLimit, -1);
  EXPECT_EQ(e->m_Context.m_wSubId, 0);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[1], 4);  // the sub ran on
}

TEST_F(EnemyTest, ASurvivalCardKeepsItsBonusThroughItsTimeOut) {
  Load("sub boss\n  0 SetBossSlot 0\n  0 SetSurvival 1\n  0 SetTimeLimit 20\n  0 SetTimeoutSub 1\n"
       "  0 SpellCard 0, 30, \"Last\"\n  9999 End\n"
       "sub timeout\n  0 SpellCardEnd\n  9999 End\n");
  Spawn(0);
  // At 20 frames the survival card has timed out. Its bonus stays at 3000000 with no decay, and
  // the card is still running until the timeout sub (index 1) ends it on the next frame.
  Frames(21);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBonus, 3000000);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nState, 1);
  Frames(1);
  EXPECT_EQ(CardBonus(), 3000000);
  EXPECT_EQ(g_GameManager.m_aSpellCards[30].captures[6], 1);
}

TEST_F(EnemyTest, CardsPastTheTablesHaveNoRecordOrNoBonus) {
  Load("sub a\n  0 SetBossSlot 0\n  9999 End\n");
  CEnemy* b = Spawn(0);
  b->m_nTimeLimit = 600;
  // Card 142 is past the history table. It gets a bonus (4000000 here, with the time limit set by
  // hand) but no attempt is counted anywhere. Card 60000 gets neither a record nor any bonus.
  std::vector<uint8_t> ins = CardInstruction(0, 142, "Late", 4);
  b->StartSpellCard(ins.data());
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBonus, 4000000);
  for (const SpellCardRecord& r : g_GameManager.m_aSpellCards) ASSERT_EQ(r.attempts[6], 0);
  b->EndSpellCard();
  EXPECT_EQ(CardBonus(), 4000000);
  ins = CardInstruction(0, 60000, "Beyond", 6);
  b->StartSpellCard(ins.data());
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBonus, 0);
  Frames(5);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBonus, 0);
}

TEST_F(EnemyTest, ATitleThatFillsItsFieldStillEnds) {
  // The title is exactly 48 bytes, so no terminator is stored. Decoding into a 49-byte buffer
  // still ends it, and the record keeps all 48 characters.
  const std::string full(48, 'W');
  std::vector<uint8_t> ins = CardInstruction(0, 1, full.c_str(), 48);
  char title[ECL_TITLE_SIZE + 1];
  DecodeSpellCardTitle(ins.data() + 16, title);
  EXPECT_EQ(std::string(title), full);
  Load("sub a\n  0 SetBossSlot 0\n  9999 End\n");
  CEnemy* b = Spawn(0);
  b->StartSpellCard(ins.data());
  EXPECT_EQ(std::string(g_GameManager.m_aSpellCards[1].name), full);
}

TEST_F(EnemyTest, ACardWithoutATimeLimitStopsItsBonusAtZero) {
  Load("sub boss\n  0 SetBossSlot 0\n  0 SpellCard 0, 0, \"Endless\"\n  9999 End\n");
  Spawn(0);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBonusPerSecond, 200000);
  // Twenty seconds at 200000 a second takes the bonus to zero, and it is held at zero. Ending the
  // card then pays 0 and leaves the score unchanged.
  Frames(1200);
  EXPECT_EQ(g_EnemyManager.m_spell.m_nBonus, 0);
  const uint32_t before = m_Record.dwScore;
  g_EnemyManager.Boss(0)->EndSpellCard();
  EXPECT_EQ(CardBonus(), 0);
  EXPECT_EQ(m_Record.dwScore, before);
}

TEST_F(EnemyTest, HistoryCountersStopAt9999AndADamagedRecordStartsAgain) {
  Load("sub a\n  0 SetBossSlot 0\n  9999 End\n");
  CEnemy* b = Spawn(0);
  SpellCardRecord& r = g_GameManager.m_aSpellCards[5];
  std::vector<uint8_t> ins = CardInstruction(0, 5, "Five", 4);
  // Copying 5 bytes includes the terminator, so the name matches the title and the computed check
  // byte is valid.
  std::memcpy(r.name, "Five", 5);
  r.attempts[0] = r.attempts[6] = 9999;
  r.captures[6] = 12;
  r.check = SpellCardCheckByte(r);
  b->StartSpellCard(ins.data());
  // Both counters are capped at 9999, so another attempt leaves them there, and the captures stay
  // untouched.
  EXPECT_EQ(r.attempts[0], 9999);
  EXPECT_EQ(r.captures[6], 12);
  // A record whose check byte is wrong loses its counters first.
  r.check = static_cast<uint8_t>(r.check + 1);
  b->StartSpellCard(ins.data());
  // After the reset, the new start counts as the first attempt.
  EXPECT_EQ(r.attempts[6], 1);
  EXPECT_EQ(r.captures[6], 0);
  // A changed title resets the record too (its name is in the check).
  ins = CardInstruction(0, 5, "Other", 5);
  b->StartSpellCard(ins.data());
  EXPECT_EQ(r.attempts[6], 1);
  EXPECT_STREQ(r.name, "Other");
  // In replay playback nothing is counted, but the bonus is paid.
  g_GameManager.m_dwModeFlags |= GAME_MODE_REPLAY;
  b->StartSpellCard(ins.data());
  b->EndSpellCard();
  EXPECT_EQ(r.attempts[6], 1);
  EXPECT_EQ(r.captures[6], 0);
  EXPECT_GT(CardBonus(), 0);
  // The replay's card end still counts toward the run's captures, even though the history counters
  // do not move.
  EXPECT_EQ(m_Record.dwCardsCaptured, 1u);
}

}  // namespace
