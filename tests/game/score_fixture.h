// A score file laid out by hand, byte by byte at the offsets of the format,
// and stored (packed, summed, scrambled) by code of the test's own, so the
// program's reader and writer are checked against the layout rather than
// against each other.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/lzss.h"
#include "game/score_file.h"

namespace testgame {

class ScoreBody {
 public:
  // A chapter header at the end; returns the chapter's offset in the body.
  // Chapters of the tag longer are padBytes longer than their record (zero
  // bytes behind it).
  size_t Chapter(const char* tag, uint16_t size, uint8_t version) {
    if (longer != nullptr && std::memcmp(tag, longer, 4) == 0) size = static_cast<uint16_t>(size + padBytes);
    const size_t at = b.size();
    b.resize(at + size, 0);
    std::memcpy(&b[at], tag, 4);
    U16(at + 4, size);
    U16(at + 6, size);
    b[at + 8] = version;
    return at;
  }
  void U8(size_t at, uint8_t v) { b[at] = v; }
  void U16(size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void F32(size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(at, v);
  }
  void Text(size_t at, const char* s) { std::memcpy(&b[at], s, std::strlen(s)); }

  void HighScore(uint8_t difficulty, uint8_t shot, uint32_t score, const char* name, uint8_t continues,
                 uint8_t stage = 3, float slow = 0.0f, const char* date = "12/24", uint8_t version = 2) {
    const size_t at = Chapter("HSCR", 40, version);
    U32(at + 12, score);
    F32(at + 16, slow);
    U8(at + 20, shot);
    U8(at + 21, difficulty);
    U8(at + 22, stage);
    Text(at + 23, name);
    Text(at + 32, date);
    U8(at + 38, continues);
  }
  void Clear(uint8_t shot, const uint8_t noContinue[6], const uint8_t any[6]) {
    const size_t at = Chapter("CLRD", 28, 1);
    for (int d = 0; d < 6; ++d) {
      U8(at + 12 + d, noContinue[d]);
      U8(at + 18 + d, any[d]);
    }
    U8(at + 24, shot);
  }
  void SpellCard(uint16_t index, const char* name, uint32_t bonus0, uint16_t attempts6, uint16_t captures6) {
    const size_t at = Chapter("CATK", 120, 1);
    U32(at + 12, bonus0);
    U16(at + 40, index);
    U8(at + 42, 0x5d);
    Text(at + 43, name);
    U16(at + 92 + 12, attempts6);
    U16(at + 106 + 12, captures6);
  }
  void Practice(uint8_t shot, uint8_t stage, uint8_t difficulty, uint32_t plays, uint32_t score) {
    const size_t at = Chapter("PSCR", 24, 1);
    U32(at + 12, plays);
    U32(at + 16, score);
    U8(at + 20, shot);
    U8(at + 21, difficulty);
    U8(at + 22, stage);
  }
  void LastName(const char* name) {
    const size_t at = Chapter("LSNM", 24, 1);
    Text(at + 12, name);
  }
  // Times 1:02:03.004 and 0:05:06.007; counter j of block i is 100 i + j.
  void PlayStatistics() {
    const size_t at = Chapter("PLST", 352, 2);
    const uint32_t times[8] = {1, 2, 3, 4, 0, 5, 6, 7};
    for (int i = 0; i < 8; ++i) U32(at + 12 + 4 * i, times[i]);
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 11; ++j) U32(at + 44 + 44 * i + 4 * j, static_cast<uint32_t>(100 * i + j));
  }
  void Version() {
    const size_t at = Chapter("VRSM", 28, 1);
    Text(at + 12, "v0.11");
  }

  std::vector<uint8_t> b;
  const char* longer = nullptr;
  uint16_t padBytes = 0;
};

// The writer's order with every chapter kind, as a file of this build holds;
// chapters tagged longer (if any) padBytes longer than their records.
inline ScoreBody FullBody(const char* longer = nullptr, uint16_t padBytes = 0) {
  ScoreBody body;
  body.longer = longer;
  body.padBytes = padBytes;
  body.Chapter("QZ9K", 12, 1);
  body.HighScore(1, 0, 500000, "ALICE", 2, 3, 1.5f, "01/02");
  body.HighScore(1, 0, 300000, "BOB", 0, 0x63, 0.0f, "03/04");
  body.HighScore(1, 0, 120000, "CAROL", 1, 2, 12.25f, "05/06");
  body.HighScore(3, 5, 90000, "DAVE", 4);
  const uint8_t nc[6] = {2, 1, 1, 1, 1, 0}, any[6] = {3, 2, 1, 1, 1, 0};
  const uint8_t cleared[6] = {0x63, 1, 1, 1, 1, 0};
  for (uint8_t s = 0; s < 6; ++s) body.Clear(s, s == 2 ? cleared : nc, any);
  body.SpellCard(0, "First Sign", 1000, 3, 1);
  body.SpellCard(7, "Seventh Sign", 77000, 9, 0);
  body.SpellCard(140, "Last Sign", 140140, 1, 1);
  body.Practice(1, 2, 3, 4, 77777);
  body.LastName("ZED");
  body.PlayStatistics();
  body.Version();
  return body;
}

// Packs, sums and scrambles a body; header lets a test change the plain
// header (28 bytes, sizes already set) before the sum.
inline std::vector<uint8_t> StoreScoreFile(const std::vector<uint8_t>& body, uint8_t key = 0x3c,
                                           const std::function<void(std::vector<uint8_t>&)>& header = {}) {
  int32_t packedSize = 0;
  uint8_t* packed = LzssEncode(body.data(), static_cast<int32_t>(body.size()), &packedSize);
  std::vector<uint8_t> f(28 + static_cast<size_t>(packedSize), 0);
  if (packedSize > 0) std::memcpy(f.data() + 28, packed, static_cast<size_t>(packedSize));
  std::free(packed);
  auto u16 = [&](size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 0x5a;  // reserved, carried over by the writer
  f[1] = key;
  u16(4, 10);
  f[6] = 0x77;
  f[7] = 0xa5;
  u32(8, 28);
  u32(16, static_cast<uint32_t>(28 + body.size()));
  u32(20, static_cast<uint32_t>(body.size()));
  u32(24, static_cast<uint32_t>(packedSize));
  if (header) header(f);
  uint32_t sum = 0;
  for (size_t i = 4; i < f.size(); ++i) sum += f[i];
  u16(2, static_cast<uint16_t>(sum));
  uint8_t k = key;
  for (size_t i = 2; i < f.size(); ++i) {
    k = static_cast<uint8_t>((k << SCORE_FILE_KEY_ROTATION) | (k >> (8 - SCORE_FILE_KEY_ROTATION)));
    const uint8_t p = f[i];
    f[i] = static_cast<uint8_t>(p ^ k);
    k = static_cast<uint8_t>(k + p);
  }
  return f;
}

// The plain header and unpacked body of a stored file (empty when it is too
// short to hold a header).
inline std::vector<uint8_t> UnstoreScoreFile(std::vector<uint8_t> f, std::vector<uint8_t>* body) {
  if (f.size() < 28) return {};
  uint8_t k = f[1];
  for (size_t i = 2; i < f.size(); ++i) {
    k = static_cast<uint8_t>((k << SCORE_FILE_KEY_ROTATION) | (k >> (8 - SCORE_FILE_KEY_ROTATION)));
    f[i] = static_cast<uint8_t>(f[i] ^ k);
    k = static_cast<uint8_t>(k + f[i]);
  }
  const uint32_t unpacked = f[20] | (f[21] << 8) | (f[22] << 16) | (static_cast<uint32_t>(f[23]) << 24);
  body->assign(unpacked, 0);
  LzssDecode(f.data() + 28, static_cast<int32_t>(f.size() - 28), body->data(), static_cast<int32_t>(unpacked));
  return f;
}

// The readers' output of an image, as the result screen and the game manager
// hold it, and the sources a write takes from there.
struct ScoreTables {
  HighScoreNode heads[HIGH_SCORE_LISTS]{};
  HighScoreNode* lists[HIGH_SCORE_LISTS];
  SpellCardRecord cards[SPELL_CARD_COUNT]{};
  ClearRecord clear[SHOT_TYPE_COUNT];
  PracticeScore practice[SHOT_TYPE_COUNT][PRACTICE_STAGES][PRACTICE_DIFFICULTIES];
  LastNameRecord name;
  PlayStats stats;

  explicit ScoreTables(CScoreFile* image) {
    for (int i = 0; i < HIGH_SCORE_LISTS; ++i) {
      lists[i] = &heads[i];
      CScoreFile::GetHighScores(image, &heads[i], i % SHOT_TYPE_COUNT, i / SHOT_TYPE_COUNT, nullptr);
    }
    CScoreFile::GetSpellCards(image, cards);
    CScoreFile::GetClearRecords(image, clear);
    CScoreFile::GetPracticeScores(image, practice);
    InitLastNameRecord(&name);
    CScoreFile::GetLastName(image, &name);
    InitPlayStats(&stats);
    CScoreFile::GetPlayStats(image, &stats);
  }
  ~ScoreTables() {
    for (HighScoreNode& h : heads) CScoreFile::FreeHighScores(&h);
  }
  ScoreFileSources Sources(const CScoreFile* image) const {
    ScoreFileSources s;
    s.image = image;
    s.qz9k = Qz9kTemplate();
    s.lists = lists;
    s.clearRecords = clear;
    s.spellCards = cards;
    s.practiceScores = practice;
    s.lastName = &name;
    s.playStats = &stats;
    return s;
  }

  // The entries a write keeps of list i: its first ten nodes, in no order
  // (equal scores change places with every read).
  std::vector<std::tuple<uint32_t, std::string, std::string, uint8_t, uint8_t, uint32_t>> Kept(int i) const {
    std::vector<std::tuple<uint32_t, std::string, std::string, uint8_t, uint8_t, uint32_t>> kept;
    int n = 0;
    for (const HighScoreNode* p = heads[i].next; p != nullptr && n < HIGH_SCORES_PER_LIST; p = p->next, ++n) {
      uint32_t slow;
      std::memcpy(&slow, &p->entry->slowRate, 4);
      kept.emplace_back(p->entry->score, p->entry->name, p->entry->date, p->entry->continues, p->entry->stage, slow);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
  }
};

}  // namespace testgame
