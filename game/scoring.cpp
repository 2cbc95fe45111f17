// The rules that change a run's values: lives, bombs and power, the
// extends, the rank in hundredths, the Quendle gauge with its border gauge,
// the unlock tests, the clear-record raise and the limits of restored
// values.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/sound_player.h"
#include "game/game_manager.h"
#include "game/start_components.h"

// One row per difficulty 0 to 5, read through RankRow by InitRank and ClampRestoredValues; rows 1
// to 3 are equal, as are rows 4 and 5.
const RankParams RankParamTable[6] = {
    {16, 12, 20}, {16, 10, 32}, {16, 10, 32}, {16, 10, 32}, {16, 15, 16}, {16, 15, 16},
};

namespace {

constexpr int kExtendSound = 28;
constexpr int kExtendRank = 200;
constexpr int kQuendleMaxMessage = 3;
constexpr int kCardsForPhantasm = 64;
constexpr float kMaxLives = 8.0f;
constexpr float kMaxPower = 128.0f;

// Out-of-range difficulties take the nearest row: 7 uses row 5, -1 uses row 0.
int RankRow(int difficulty) { return std::clamp(difficulty, 0, 5); }

// A float within [0, high]; NaN becomes 0.
float ClampFloat(float v, float high) {
  // The negated test catches NaN as well as negatives; +infinity ends up at high.
  if (!(v >= 0.0f)) return 0.0f;
  return v > high ? high : v;
}

}  // namespace

uint32_t ExtendThreshold(int difficulty, int n) {
  int64_t t;
  if (difficulty < DIFFICULTY_EXTRA) {
    // Below Extra, n = 0, 1, 2 give 50, 125, 200; n = 3, 4 give 300, 400; then 600, 800, 1000 from
    // n = 5. Extra and above give 200, 500, then 800, 1300 from n = 2. 64-bit arithmetic keeps a
    // large n from overflowing.
    if (n < 3)
      t = 50 + 75 * static_cast<int64_t>(n);
    else if (n < 5)
      t = 300 + 100 * static_cast<int64_t>(n - 3);
    else
      t = 600 + 200 * static_cast<int64_t>(n - 5);
  } else {
    if (n == 0)
      t = 200;
    else if (n == 1)
      t = 500;
    else
      t = 800 + 500 * static_cast<int64_t>(n - 2);
  }
  // Thresholds beyond 32 bits saturate, so a huge index never wraps to a small threshold.
  return t > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t);
}

void CGameManager::Extend() {
  const GameComponents& c = Components();
  // The float is truncated, so 7.9 lives still count as 7 and earn a life. With lives and bombs
  // both at 8 or more, no sound plays and the rank stays.
  if (static_cast<int>(m_pRunRecord->fLives) < 8) {
    AddLives(1.0f);
    g_SoundPlayer.PlaySoundEffect(kExtendSound);
    RaiseRank(kExtendRank);
    c.hudMarkRow(HUD_ROW_LIVES);
  } else if (static_cast<int>(m_pRunRecord->fBombs) < 8) {
    AddBombs(1.0f);
    g_SoundPlayer.PlaySoundEffect(kExtendSound);
    RaiseRank(kExtendRank);
    c.hudMarkRow(HUD_ROW_BOMBS);
  }
}

void CGameManager::ExtendSchedule() {
  StgDataInf* rr = m_pRunRecord;
  // Grants every threshold already reached in one call: below Extra, index 0 and 130 points give
  // extends at 50 and 125, leaving the index at 2 and dwNextExtend at 200. A negative index stops
  // the loop at once.
  while (rr->nExtendIndex >= 0) {
    rr->dwNextExtend = ExtendThreshold(m_nDifficulty, rr->nExtendIndex);
    if (rr->dwTotalPoints < rr->dwNextExtend) break;
    Extend();
    if (rr->nExtendIndex == INT32_MAX) break;
    rr->nExtendIndex += 1;
  }
}

void CGameManager::InitRank() {
  const RankParams& row = RankParamTable[RankRow(m_nDifficulty)];
  m_nRank = row.start;
  m_nRankMin = row.minimum;
  m_nRankMax = row.maximum;
}

void CGameManager::RaiseRank(int n) {
  // The fraction is in hundredths and carries into the rank: fraction 50 plus 200 gives rank + 2
  // and fraction 50. The cap applies only after the carry.
  m_nRankFraction += n;
  while (m_nRankFraction >= 100) {
    m_nRank += 1;
    m_nRankFraction -= 100;
  }
  if (m_nRank > m_nRankMax) m_nRank = m_nRankMax;
}

void CGameManager::LowerRank(int n) {
  // Borrows the same way: fraction 30 minus 150 gives rank − 2 and fraction 80.
  m_nRankFraction -= n;
  while (m_nRankFraction < 0) {
    m_nRank -= 1;
    m_nRankFraction += 100;
  }
  if (m_nRank < m_nRankMin) m_nRank = m_nRankMin;
}

void CGameManager::AddQuendleQuiet(int n) {
  // Summed in 64 bits, then held within 0 and m_nQuendleMax, with no message and no border gauge.
  int64_t q = static_cast<int64_t>(m_nQuendle) + n;
  if (q > m_nQuendleMax) q = m_nQuendleMax;
  if (q < 0) q = 0;
  m_nQuendle = static_cast<int32_t>(q);
}

void CGameManager::AddQuendleNoBorder(int n) {
  const int32_t before = m_nQuendle;
  AddQuendleQuiet(n);
  // The message shows only when this call moved the gauge onto its maximum, not when it already
  // sat there.
  if (m_nQuendle >= m_nQuendleMax && m_nQuendle != before) Components().hudShowMessage(kQuendleMaxMessage);
}

void CGameManager::AddQuendle(int n) {
  const GameComponents& c = Components();
  const int32_t before = m_nQuendle;
  AddQuendleQuiet(n);
  // Only gains fill the border gauge, and only while no border runs; reaching kBorderGaugeFull
  // pins it there and starts the border at once.
  if (n > 0 && c.playerBorderState() == PLAYER_BORDER_NONE) {
    int64_t gauge = static_cast<int64_t>(m_nBorderGauge) + n;
    if (gauge >= kBorderGaugeFull) {
      m_nBorderGauge = kBorderGaugeFull;
      c.startBorder();
    } else {
      m_nBorderGauge = static_cast<int32_t>(gauge);
    }
  }
  if (m_nQuendle >= m_nQuendleMax && m_nQuendle != before) c.hudShowMessage(kQuendleMaxMessage);
}

void CGameManager::RaiseQuendleMax(int n) {
  int64_t m = static_cast<int64_t>(m_nQuendleMax) + n;
  if (m > kQuendleMaxLimit) m = kQuendleMaxLimit;
  m_nQuendleMax = static_cast<int32_t>(m);
}

void CGameManager::LowerQuendle(int n) {
  int64_t q = static_cast<int64_t>(m_nQuendle) - n;
  m_nQuendle = q < 0 ? 0 : q > m_nQuendleMax ? m_nQuendleMax : static_cast<int32_t>(q);
}

// ---- Unlocks ---------------------------------------------------------------------

namespace {

int CapturedCards(const CGameManager& gm) {
  int n = 0;
  // Counts cards whose seventh capture counter, index 6, is nonzero.
  for (const SpellCardRecord& r : gm.m_aSpellCards)
    if (r.captures[6] != 0) ++n;
  return n;
}

}  // namespace

int CGameManager::IsExtraUnlocked(int s) const {
  if (s < 0 || s >= SHOT_TYPE_COUNT) return 0;
  const ClearRecord& r = m_aClearRecords[s];
  // Easy does not count: only a no-continue clear from Normal through Lunatic opens Extra for this
  // shot type.
  for (int d = DIFFICULTY_NORMAL; d <= DIFFICULTY_LUNATIC; ++d)
    if (r.noContinue[d] == CLEAR_RECORD_CLEARED) return 1;
  return 0;
}

int CGameManager::IsPhantasmUnlocked(int s) const {
  if (s < 0 || s >= SHOT_TYPE_COUNT) return 0;
  return m_aClearRecords[s].noContinue[DIFFICULTY_EXTRA] == CLEAR_RECORD_CLEARED &&
         CapturedCards(*this) >= kCardsForPhantasm;
}

int CGameManager::IsExtraUnlockedAny() const {
  for (int s = 0; s < SHOT_TYPE_COUNT; ++s)
    if (IsExtraUnlocked(s)) return 1;
  return 0;
}

int CGameManager::IsPhantasmUnlockedAny() const {
  if (CapturedCards(*this) < kCardsForPhantasm) return 0;
  for (int s = 0; s < SHOT_TYPE_COUNT; ++s)
    if (m_aClearRecords[s].noContinue[DIFFICULTY_EXTRA] == CLEAR_RECORD_CLEARED) return 1;
  return 0;
}

void CGameManager::RaiseClearRecord() {
  const int s = std::min<int>(m_byShotType, SHOT_TYPE_COUNT - 1);
  const int d = std::clamp(m_nDifficulty, 0, DIFFICULTY_COUNT - 1);
  // k is the stage number minus 1, within 0 to 255: stage 4 gives 3.
  const int k = std::clamp(m_nStage - 1, 0, 0xff);
  ClearRecord& r = m_aClearRecords[s];
  auto raise = [k](uint8_t* b) {
    // A cleared byte is never touched and others only rise: with k = 3, a byte of 1 becomes 3 and
    // a byte of 5 stays 5.
    if (*b != CLEAR_RECORD_CLEARED && *b < k) *b = static_cast<uint8_t>(k);
  };
  // The no-continue record rises only for a run without continues; the any-run record always does.
  if (m_pRunRecord->byContinues == 0) raise(&r.noContinue[d]);
  raise(&r.anyRun[d]);
}

void CGameManager::ClampRestoredValues() {
  StgDataInf* rr = m_pRunRecord;
  // The bomb cap is 8, or bombsPerLife when that is larger.
  const float bombCap = static_cast<float>(std::max(8, Components().bombsPerLife()));
  rr->fLives = ClampFloat(rr->fLives, kMaxLives);
  rr->fBombs = ClampFloat(rr->fBombs, bombCap);
  rr->fPower = ClampFloat(rr->fPower, kMaxPower);
  rr->byContinues = std::min<uint8_t>(rr->byContinues, 9);
  rr->byHiScoreDigit = std::min<uint8_t>(rr->byHiScoreDigit, 9);
  rr->dwShownScore = std::min(rr->dwShownScore, kScoreLimit);
  rr->dwScore = std::min(rr->dwScore, kScoreLimit);
  rr->dwHiScore = std::min(rr->dwHiScore, kScoreLimit);
  // The limits are reloaded from the current difficulty's row before the rank is held inside them.
  const RankParams& row = RankParamTable[RankRow(m_nDifficulty)];
  m_nRankMin = row.minimum;
  m_nRankMax = row.maximum;
  m_nRank = std::clamp(m_nRank, m_nRankMin, m_nRankMax);
  m_nRankFraction = std::clamp(m_nRankFraction, 0, 99);
  // The maximum is clamped first because it is the quendle's own upper bound.
  m_nQuendleMax = std::clamp(m_nQuendleMax, 0, kQuendleMaxLimit);
  m_nQuendle = std::clamp(m_nQuendle, 0, m_nQuendleMax);
  m_nBorderGauge = std::clamp(m_nBorderGauge, 0, kBorderGaugeFull);
  m_cFullPowerChain = std::clamp<int8_t>(m_cFullPowerChain, 0, 30);
  rr->dwTotalPoints = std::min(rr->dwTotalPoints, kPointItemLimit);
  // Every negative index stops the extends alike.
  rr->nExtendIndex = std::clamp(rr->nExtendIndex, -1, kExtendIndexLimit);
}
