// The score-file reader on any bytes: every reader stays inside the image it
// makes, and a file written from what the readers took reads back to the
// same records. Inputs are one choice byte and the stored file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/random.h"
#include "game/score_file.h"
#include "tests/game/score_fixture.h"

namespace {

// Gives a stored file the checksum its plain bytes call for, so that
// mutations reach the sizes, the unpacking and the chapter walk behind it.
void FixChecksum(std::vector<uint8_t>& s) {
  if (s.size() < SCORE_FILE_HEADER_SIZE) return;
  UnscrambleScoreFile(s.data(), s.size());
  uint32_t sum = 0;
  for (size_t i = 4; i < s.size(); ++i) sum += s[i];
  s[2] = static_cast<uint8_t>(sum);
  s[3] = static_cast<uint8_t>(sum >> 8);
  ScrambleScoreFile(s.data(), s.size());
}

bool SameCard(const SpellCardRecord& a, const SpellCardRecord& b) {
  if (std::memcmp(a.header.tag, b.header.tag, 4) != 0) return false;
  if (std::memcmp(a.header.tag, "CATK", 4) != 0) return true;
  return std::memcmp(a.bestBonus, b.bestBonus, sizeof a.bestBonus) == 0 && a.check == b.check &&
         std::memcmp(a.name, b.name, sizeof a.name) == 0 && std::memcmp(a.attempts, b.attempts, sizeof a.attempts) == 0 &&
         std::memcmp(a.captures, b.captures, sizeof a.captures) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize == 0) return 0;
  // The first byte chooses: odd, the bytes as they are; even, with their
  // checksum made right.
  std::vector<uint8_t> bytes(pData + 1, pData + nSize);
  if ((pData[0] & 1) == 0) FixChecksum(bytes);
  CScoreFile* image = CScoreFile::FromBytes(bytes.data(), bytes.size());
  if (image == nullptr) __builtin_trap();
  if (image->IsEmpty() && !image->m_Body.empty()) __builtin_trap();
  for (const CScoreFile::Chapter& c : image->m_Chapters) {
    if (c.size == 0 || c.offset + static_cast<size_t>(c.size) > image->m_Body.size()) __builtin_trap();
  }
  testgame::ScoreTables first(image);
  const ScoreFileSources s = first.Sources(image);
  CRandom random{static_cast<uint16_t>(nSize), 0};
  const std::vector<uint8_t> written = BuildScoreFile(s, random);
  CScoreFile* again = CScoreFile::FromBytes(written.data(), written.size());
  if (again->IsEmpty() || again->IsDamaged()) __builtin_trap();
  testgame::ScoreTables second(again);
  for (int i = 0; i < HIGH_SCORE_LISTS; ++i)
    if (first.Kept(i) != second.Kept(i)) __builtin_trap();
  for (int i = 0; i < SPELL_CARD_COUNT; ++i)
    if (!SameCard(first.cards[i], second.cards[i])) __builtin_trap();
  for (int t = 0; t < SHOT_TYPE_COUNT; ++t) {
    if (std::memcmp(first.clear[t].noContinue, second.clear[t].noContinue, 6) != 0 ||
        std::memcmp(first.clear[t].anyRun, second.clear[t].anyRun, 6) != 0)
      __builtin_trap();
    for (int st = 0; st < PRACTICE_STAGES; ++st)
      for (int d = 0; d < PRACTICE_DIFFICULTIES; ++d) {
        const PracticeScore& a = first.practice[t][st][d];
        const PracticeScore& b = second.practice[t][st][d];
        // Records without a best score are not written and read back empty.
        if (b.bestScore != a.bestScore || (a.bestScore != 0 && b.plays != a.plays)) __builtin_trap();
      }
  }
  if (std::strcmp(first.name.name, second.name.name) != 0) __builtin_trap();
  if (std::memcmp(&first.stats.runTime, &second.stats.runTime, sizeof first.stats.runTime) != 0 ||
      std::memcmp(first.stats.blocks, second.stats.blocks, sizeof first.stats.blocks) != 0)
    __builtin_trap();
  if (again->m_Header.reserved0 != image->m_Header.reserved0 || again->m_Header.reserved7 != image->m_Header.reserved7)
    __builtin_trap();
  CScoreFile::Free(again);
  CScoreFile::Free(image);
  return 0;
}
