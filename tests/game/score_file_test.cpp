// The score file: a file laid out by hand read by the program and written
// back to the same bytes; damaged files (each gives an empty image, and the
// next write keeps the damaged one aside); a chapter reaching past the end
// or an end offset short of the body (the records before it are used, the
// file is kept aside); the readers'
// limits; the lists;
// the game's start-up and run start reading the file.
#include "game/score_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "tests/game/score_fixture.h"
#include "tests/game/temp_dir.h"
#include "harness/harness.h"
#include "tests/test_util.h"

namespace {

using testgame::FullBody;
using Tables = testgame::ScoreTables;
using testgame::ScoreBody;
using testgame::StoreScoreFile;
using testgame::UnstoreScoreFile;

struct ImageDeleter {
  void operator()(CScoreFile* image) const { CScoreFile::Free(image); }
};
using Image = std::unique_ptr<CScoreFile, ImageDeleter>;

Image FromBytes(const std::vector<uint8_t>& stored) { return Image(CScoreFile::FromBytes(stored.data(), stored.size())); }

std::vector<std::string> Names(const HighScoreNode& list) {
  std::vector<std::string> names;
  for (const HighScoreNode* n = list.next; n != nullptr; n = n->next) names.push_back(n->entry->name);
  return names;
}


}  // namespace

TEST(ScoreFile, AFileLaidOutByHandIsReadAndWrittenBackToTheSameBytes) {
  const ScoreBody body = FullBody();
  const std::vector<uint8_t> stored = StoreScoreFile(body.b);
  Image image = FromBytes(stored);
  ASSERT_FALSE(image->IsEmpty());
  EXPECT_FALSE(image->IsDamaged());

  // The best score of a list, with its continue digit; lists in score order.
  uint8_t continues = 99;
  EXPECT_EQ(CScoreFile::GetHighScores(image.get(), nullptr, 0, 1, &continues), 500000u);
  EXPECT_EQ(continues, 2);
  ASSERT_EQ(Names(image->m_OwnList), (std::vector<std::string>{"ALICE", "BOB", "CAROL"}));
  const HighScoreEntry& bob = *image->m_OwnList.next->next->entry;
  EXPECT_EQ(bob.stage, HIGH_SCORE_ALL_CLEARED);
  EXPECT_STREQ(bob.date, "03/04");
  EXPECT_FLOAT_EQ(image->m_OwnList.next->next->next->entry->slowRate, 12.25f);
  // Below the floor, or no entry at all: the floor, which carries no digit.
  EXPECT_EQ(CScoreFile::GetHighScores(image.get(), nullptr, 5, 3, &continues), kHighScoreFloor);
  EXPECT_EQ(continues, 0);
  EXPECT_EQ(Names(image->m_OwnList), (std::vector<std::string>{"DAVE"}));
  EXPECT_EQ(CScoreFile::GetHighScores(image.get(), nullptr, 4, 4, &continues), kHighScoreFloor);
  EXPECT_EQ(image->m_OwnList.next, nullptr);

  Tables t(image.get());
  EXPECT_STREQ(t.cards[7].name, "Seventh Sign");
  EXPECT_EQ(t.cards[7].bestBonus[0], 77000u);
  EXPECT_EQ(t.cards[7].attempts[6], 9);
  EXPECT_EQ(t.cards[140].captures[6], 1);
  EXPECT_EQ(t.cards[1].header.tag[0], 0);  // not in the file: left alone
  EXPECT_EQ(t.clear[2].noContinue[0], CLEAR_RECORD_CLEARED);
  EXPECT_EQ(t.clear[4].anyRun[0], 3);
  EXPECT_EQ(t.practice[1][2][3].bestScore, 77777u);
  EXPECT_EQ(t.practice[1][2][3].plays, 4u);
  EXPECT_EQ(t.practice[0][0][0].bestScore, 0u);
  EXPECT_EQ(t.practice[5][5][3].stage, 5);  // defaults carry their indexes
  EXPECT_STREQ(t.name.name, "ZED");
  EXPECT_EQ(t.stats.runTime.hours, 1u);
  EXPECT_EQ(t.stats.playTime.milliseconds, 7u);
  EXPECT_EQ(t.stats.blocks[6].practicePlays, 610u);

  // Written back: the same body in the same order (the build's own version
  // record aside), the reserved header bytes carried over, the pointer word 0.
  CRandom random{0x1234, 0};
  const std::vector<uint8_t> written = BuildScoreFile(t.Sources(image.get()), random);
  std::vector<uint8_t> again;
  const std::vector<uint8_t> header = UnstoreScoreFile(written, &again);
  ASSERT_EQ(again.size(), body.b.size());
  EXPECT_EQ(std::memcmp(again.data(), body.b.data(), body.b.size() - VERSION_RECORD_SIZE), 0);
  EXPECT_EQ(std::memcmp(&again[again.size() - VERSION_RECORD_SIZE], "VRSM", 4), 0);
  EXPECT_EQ(header[0], 0x5a);
  EXPECT_EQ(header[7], 0xa5);
  EXPECT_EQ(header[8], 28);
  EXPECT_EQ(header[12] | header[13] | header[14] | header[15], 0);
  EXPECT_EQ(header[4], 10);
  EXPECT_FALSE(FromBytes(written)->IsEmpty());
}

// A chapter longer than its record (padding, or a field of a later version)
// is read as the record; the rewrite gives every chapter its record's own
// size, so the next load finds every record again.
TEST(ScoreFile, ChaptersLongerThanTheirRecordsAreRewrittenAtTheRecordsSize) {
  CRandom plainRandom{0x2468, 0};
  Image plainImage = FromBytes(StoreScoreFile(FullBody().b));
  Tables plainTables(plainImage.get());
  std::vector<uint8_t> plainBody;
  UnstoreScoreFile(BuildScoreFile(plainTables.Sources(plainImage.get()), plainRandom), &plainBody);
  ASSERT_FALSE(plainBody.empty());

  for (const char* tag : {"PSCR", "LSNM", "PLST", "CATK", "CLRD", "HSCR", "QZ9K", "VRSM"}) {
    SCOPED_TRACE(tag);
    Image image = FromBytes(StoreScoreFile(FullBody(tag, 4).b));
    ASSERT_FALSE(image->IsEmpty());
    Tables t(image.get());
    CRandom random{0x2468, 0};
    const std::vector<uint8_t> written = BuildScoreFile(t.Sources(image.get()), random);
    std::vector<uint8_t> body;
    UnstoreScoreFile(written, &body);
    EXPECT_EQ(body, plainBody);  // as the file without padding is written

    Image again = FromBytes(written);
    ASSERT_FALSE(again->IsDamaged());
    Tables r(again.get());
    for (int i = 0; i < HIGH_SCORE_LISTS; ++i) EXPECT_EQ(r.Kept(i), plainTables.Kept(i)) << "list " << i;
    EXPECT_EQ(r.Kept(1 * SHOT_TYPE_COUNT + 0).size(), 3u);
    for (int i : {0, 7, 140}) {
      EXPECT_STREQ(r.cards[i].name, plainTables.cards[i].name);
      EXPECT_EQ(r.cards[i].attempts[6], plainTables.cards[i].attempts[6]);
      EXPECT_EQ(r.cards[i].bestBonus[0], plainTables.cards[i].bestBonus[0]);
    }
    EXPECT_STREQ(r.cards[7].name, "Seventh Sign");
    EXPECT_EQ(r.clear[2].noContinue[0], CLEAR_RECORD_CLEARED);
    EXPECT_EQ(r.clear[4].anyRun[0], 3);
    EXPECT_EQ(r.practice[1][2][3].bestScore, 77777u);
    EXPECT_EQ(r.practice[1][2][3].plays, 4u);
    EXPECT_STREQ(r.name.name, "ZED");
    EXPECT_EQ(r.stats.runTime.hours, 1u);
    EXPECT_EQ(r.stats.playTime.milliseconds, 7u);
    EXPECT_EQ(r.stats.blocks[6].practicePlays, 610u);
    EXPECT_EQ(r.stats.header.size, PLAY_STATS_SIZE);
  }
}

TEST(ScoreFile, DamagedFilesGiveAnEmptyImage) {
  const std::vector<uint8_t> body = FullBody().b;
  auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const struct {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    bool damaged;
  } cases[] = {
      {"27 bytes",
       [&] {
         std::vector<uint8_t> f = StoreScoreFile(body);
         f.resize(27);
         return f;
       },
       true},
      {"nothing", [] { return std::vector<uint8_t>(); }, true},
      {"header size 29", [&] { return StoreScoreFile(body, 1, [&](auto& f) { put32(f, 8, 29); }); }, true},
      {"version 11", [&] { return StoreScoreFile(body, 2, [](auto& f) { f[4] = 11; }); }, true},
      {"packed size past the file",
       [&] { return StoreScoreFile(body, 3, [&](auto& f) { put32(f, 24, static_cast<uint32_t>(f.size())); }); }, true},
      {"body above the image's room",
       [&] { return StoreScoreFile(body, 4, [&](auto& f) { put32(f, 20, SCORE_FILE_MAX_BODY + 1); }); }, true},
      {"packed body shorter than it says",
       [&] { return StoreScoreFile(body, 5, [&](auto& f) { put32(f, 20, static_cast<uint32_t>(body.size() + 40)); }); },
       true},
      {"a chapter of size 0",
       [&] {
         ScoreBody b = FullBody();
         b.Chapter("HSCR", 40, 2);
         b.U16(b.b.size() - 40 + 4, 0);
         b.Version();
         return StoreScoreFile(b.b, 6);
       },
       true},
      {"no QZ9K chapter", [&] { return StoreScoreFile(std::vector<uint8_t>(body.begin() + 12, body.end()), 7); }, true},
      {"QZ9K of version 2",
       [&] {
         auto b = body;
         b[8] = 2;
         return StoreScoreFile(b, 8);
       },
       true},
      // The walk stops at the end offset, never past the body.
      {"end offset past the body",
       [&] { return StoreScoreFile(body, 9, [&](auto& f) { put32(f, 16, 0x7fffffff); }); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = FromBytes(c.make());
    EXPECT_EQ(image->IsDamaged(), c.damaged);
    EXPECT_EQ(image->IsEmpty(), c.damaged);
    // The readers leave their defaults in place on an empty image.
    uint8_t continues = 9;
    const uint32_t best = CScoreFile::GetHighScores(image.get(), nullptr, 0, 1, &continues);
    EXPECT_EQ(best, c.damaged ? kHighScoreFloor : 500000u);
    LastNameRecord name;
    InitLastNameRecord(&name);
    EXPECT_EQ(CScoreFile::GetLastName(image.get(), &name), c.damaged ? 0 : 1);
    EXPECT_STREQ(name.name, c.damaged ? "        " : "ZED");
  }

  // One changed byte anywhere from offset 1 on fails the checksum; offset 0
  // is reserved and read by nobody.
  const std::vector<uint8_t> stored = StoreScoreFile(body);
  for (size_t i = 0; i < stored.size(); ++i) {
    std::vector<uint8_t> damaged = stored;
    damaged[i] ^= 0x10;
    EXPECT_EQ(FromBytes(damaged)->IsEmpty(), i != 0) << "byte " << i;
  }
}

// The walk ends at a chapter whose size reaches past the end, or at an end
// offset short of the body: the records before it are used, and as the
// records after it are not, the next write keeps the file aside (at the
// first free backup name) instead of replacing it with what the walk read.
TEST(ScoreFile, AChapterReachingPastTheEndKeepsTheFileAsideForTheNextWrite) {
  const ScoreBody full = FullBody();
  // (tag, offset) of every chapter of the body, in file order.
  std::vector<std::pair<std::string, size_t>> chapters;
  for (size_t at = 0; at + 8 <= full.b.size(); at += full.b[at + 4] | (full.b[at + 5] << 8))
    chapters.emplace_back(std::string(reinterpret_cast<const char*>(&full.b[at]), 4), at);
  ASSERT_EQ(chapters.size(), 18u);
  auto firstOf = [&](const char* tag) {
    size_t i = 0;
    while (i < chapters.size() && chapters[i].first != tag) ++i;
    return i;
  };
  auto cardsWithBonus = [](const Tables& t) {
    int n = 0;
    for (const SpellCardRecord& c : t.cards) n += std::memcmp(c.header.tag, "CATK", 4) == 0 && c.bestBonus[0] != 0;
    return n;
  };
  auto practiceRows = [](const Tables& t) {
    int n = 0;
    for (const auto& shot : t.practice)
      for (const auto& stage : shot)
        for (const PracticeScore& p : stage) n += p.bestScore != 0;
    return n;
  };
  {
    Image whole = FromBytes(StoreScoreFile(full.b));
    Tables t(whole.get());
    ASSERT_EQ(cardsWithBonus(t), 3);
    ASSERT_EQ(practiceRows(t), 1);
    ASSERT_STREQ(t.name.name, "ZED");
  }

  struct Case {
    const char* what;
    size_t cut;      // index of the chapter that reaches past the end
    bool empty;      // the version chapter: nothing is used
    bool damaged;
    std::function<std::vector<uint8_t>()> make;
  };
  auto pastTheEnd = [&](size_t index) {
    return [&, index] {
      ScoreBody b = full;
      const size_t at = chapters[index].second;
      b.U16(at + 4, static_cast<uint16_t>(b.b.size() - at + 1));
      return StoreScoreFile(b.b);
    };
  };
  std::vector<Case> cases;
  for (const char* tag : {"CLRD", "QZ9K", "HSCR", "CATK", "PSCR", "LSNM", "PLST", "VRSM"}) {
    const size_t i = firstOf(tag);
    cases.push_back({tag, i, i == 0, true, pastTheEnd(i)});
  }
  cases.push_back({"the end offset inside the last chapter", chapters.size() - 1, false, true, [&] {
                     const uint32_t end = static_cast<uint32_t>(SCORE_FILE_HEADER_SIZE + full.b.size() - 1);
                     return StoreScoreFile(full.b, 0x3c, [&](auto& f) {
                       for (int i = 0; i < 4; ++i) f[16 + i] = static_cast<uint8_t>(end >> (8 * i));
                     });
                   }});
  // An end offset short of the body on a chapter's boundary ends the walk
  // cleanly there, but the chapters after it are records too.
  auto endingAt = [&](size_t index, uint8_t key) {
    return [&, index, key] {
      const uint32_t end = static_cast<uint32_t>(SCORE_FILE_HEADER_SIZE + chapters[index].second);
      return StoreScoreFile(full.b, key, [&, end](auto& f) {
        for (int i = 0; i < 4; ++i) f[16 + i] = static_cast<uint8_t>(end >> (8 * i));
      });
    };
  };
  cases.push_back({"the end offset right after the high scores", firstOf("CLRD"), false, true, endingAt(firstOf("CLRD"), 0x3d)});
  cases.push_back({"the end offset right after the QZ9K chapter", 1, false, true, endingAt(1, 0x3e)});
  // Fewer bytes than a chapter header hold no record: nothing is lost.
  cases.push_back({"seven bytes after the last chapter", chapters.size(), false, false, [&] {
                     std::vector<uint8_t> b = full.b;
                     b.insert(b.end(), 7, 0x41);
                     return StoreScoreFile(b);
                   }});
  cases.push_back({"the end offset leaving eleven bytes of the body", chapters.size(), false, false, [&] {
                     std::vector<uint8_t> b = full.b;
                     b.insert(b.end(), 11, 0x41);
                     const uint32_t end = static_cast<uint32_t>(SCORE_FILE_HEADER_SIZE + full.b.size());
                     return StoreScoreFile(b, 0x3f, [&, end](auto& f) {
                       for (int i = 0; i < 4; ++i) f[16 + i] = static_cast<uint8_t>(end >> (8 * i));
                     });
                   }});

  testgame::TempDir dir;
  const std::string path = dir.File("score.dat"), backup = path + ".bak";
  const std::vector<uint8_t> older = {9, 9, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    unlink((path + ".bak2").c_str());
    // An earlier backup is never replaced: the file takes the next name.
    ASSERT_TRUE(testgame::WriteBytes(backup, older));
    const std::vector<uint8_t> stored = c.make();
    ASSERT_TRUE(testgame::WriteBytes(path, stored));
    Image image(CScoreFile::Load(path.c_str()));
    EXPECT_EQ(image->IsEmpty(), c.empty);
    EXPECT_EQ(image->IsDamaged(), c.damaged);
    EXPECT_EQ(image->m_Chapters.size(), c.empty ? 0u : c.cut);
    Tables t(image.get());
    ASSERT_EQ(WriteScoreFile(path.c_str(), t.Sources(image.get())), 0);
    EXPECT_EQ(testgame::ReadBytes(backup), older);
    if (c.damaged) {
      EXPECT_EQ(testgame::ReadBytes(path + ".bak2"), stored);
    } else {
      EXPECT_NE(access((path + ".bak2").c_str(), F_OK), 0);
    }
    Image written(CScoreFile::Load(path.c_str()));
    EXPECT_FALSE(written->IsDamaged());
    // What the walk read before the cut is written back.
    const bool scoresRead = !c.empty && c.cut > firstOf("HSCR");
    EXPECT_EQ(CScoreFile::GetHighScores(written.get(), nullptr, 0, 1, nullptr), scoresRead ? 500000u : kHighScoreFloor);
    Tables w(written.get());
    EXPECT_EQ(cardsWithBonus(w), !c.empty && c.cut > firstOf("CATK") + 2 ? 3 : 0);
    EXPECT_EQ(practiceRows(w), !c.empty && c.cut > firstOf("PSCR") ? 1 : 0);
    EXPECT_STREQ(w.name.name, !c.empty && c.cut > firstOf("LSNM") ? "ZED" : "        ");
  }

  // The first clear record's size one byte past the body: after the write
  // the kept file still holds every record, which load again once that size
  // is mended.
  unlink(path.c_str());
  unlink(backup.c_str());
  ASSERT_TRUE(testgame::WriteBytes(path, pastTheEnd(firstOf("CLRD"))()));
  {
    Image image(CScoreFile::Load(path.c_str()));
    Tables t(image.get());
    ASSERT_EQ(WriteScoreFile(path.c_str(), t.Sources(image.get())), 0);
  }
  std::vector<uint8_t> body;
  UnstoreScoreFile(testgame::ReadBytes(backup), &body);
  ASSERT_EQ(body.size(), full.b.size());
  ScoreBody mended;
  mended.b = body;
  mended.U16(chapters[firstOf("CLRD")].second + 4, CLEAR_RECORD_SIZE);
  Image again = FromBytes(StoreScoreFile(mended.b));
  ASSERT_FALSE(again->IsDamaged());
  Tables t(again.get());
  EXPECT_EQ(cardsWithBonus(t), 3);
  EXPECT_EQ(practiceRows(t), 1);
  EXPECT_STREQ(t.name.name, "ZED");
}

TEST(ScoreFile, ReadersStopAtAnIndexOutOfRangeAndSkipOtherVersions) {
  ScoreBody b;
  b.Chapter("QZ9K", 12, 1);
  b.HighScore(0, 0, 400000, "OLD", 1, 3, 0.0f, "01/01", 1);  // version 1: not a score of this build
  b.HighScore(0, 0, 200000, "NEW", 0);
  b.SpellCard(3, "Three", 3, 1, 1);
  b.SpellCard(141, "Beyond", 1, 1, 1);
  b.SpellCard(5, "Five", 5, 1, 1);
  const uint8_t p[6] = {4, 4, 4, 4, 4, 4};
  b.Clear(1, p, p);
  b.Clear(6, p, p);
  b.Clear(3, p, p);
  b.Practice(0, 0, 0, 1, 10);
  b.Practice(0, 0, 4, 1, 20);  // difficulty 4 ends the practice reader
  b.Practice(0, 1, 0, 1, 30);
  const size_t stats = b.Chapter("PLST", 352, 2);
  b.U32(stats + 44, 5);
  const size_t later = b.Chapter("PLST", 352, 2);  // the last one wins
  b.U32(later + 44, 6);
  b.Chapter("PLST", 352, 1);
  b.Chapter("LSNM", 24, 2);  // another version: no last name
  Image image = FromBytes(StoreScoreFile(b.b));
  ASSERT_FALSE(image->IsEmpty());

  EXPECT_EQ(CScoreFile::GetHighScores(image.get(), nullptr, 0, 0, nullptr), 200000u);
  EXPECT_EQ(Names(image->m_OwnList), (std::vector<std::string>{"NEW"}));
  SpellCardRecord cards[SPELL_CARD_COUNT]{};
  EXPECT_EQ(CScoreFile::GetSpellCards(image.get(), cards), 0);
  EXPECT_STREQ(cards[3].name, "Three");
  EXPECT_EQ(cards[5].name[0], 0);
  ClearRecord clear[SHOT_TYPE_COUNT];
  CScoreFile::GetClearRecords(image.get(), clear);
  EXPECT_EQ(clear[1].anyRun[0], 4);
  EXPECT_EQ(clear[3].anyRun[0], 1);  // after the end: the default
  EXPECT_EQ(clear[3].anyRun[5], 0);
  PracticeScore practice[SHOT_TYPE_COUNT][PRACTICE_STAGES][PRACTICE_DIFFICULTIES];
  CScoreFile::GetPracticeScores(image.get(), practice);
  EXPECT_EQ(practice[0][0][0].bestScore, 10u);
  EXPECT_EQ(practice[0][1][0].bestScore, 0u);
  PlayStats ps;
  InitPlayStats(&ps);
  EXPECT_EQ(CScoreFile::GetPlayStats(image.get(), &ps), 1);
  EXPECT_EQ(ps.blocks[0].plays, 6u);
  LastNameRecord name;
  InitLastNameRecord(&name);
  EXPECT_EQ(CScoreFile::GetLastName(image.get(), &name), 0);

  // Without a table nothing is done.
  EXPECT_EQ(CScoreFile::GetSpellCards(image.get(), nullptr), -1);
  EXPECT_EQ(CScoreFile::GetClearRecords(image.get(), nullptr), -1);
  EXPECT_EQ(CScoreFile::GetPracticeScores(image.get(), nullptr), -1);
  EXPECT_EQ(CScoreFile::GetPlayStats(image.get(), nullptr), -1);
}

TEST(ScoreFile, NamesKeepTheGridsCharactersAndEndInsideTheirField) {
  ScoreBody b;
  b.Chapter("QZ9K", 12, 1);
  const size_t at = b.Chapter("HSCR", 40, 2);
  b.U32(at + 12, 100);
  const char name[9] = {'A', '\x81', '%', '\n', 'b', '\x7f', '~', 'Z', 'Q'};  // no end in the field
  std::memcpy(&b.b[at + 23], name, 9);
  std::memset(&b.b[at + 32], '9', 6);
  const size_t last = b.Chapter("LSNM", 24, 1);
  std::memset(&b.b[last + 12], 0xff, 9);
  Image image = FromBytes(StoreScoreFile(b.b));
  CScoreFile::GetHighScores(image.get(), nullptr, 0, 0, nullptr);
  ASSERT_NE(image->m_OwnList.next, nullptr);
  const HighScoreEntry& e = *image->m_OwnList.next->entry;
  EXPECT_STREQ(e.name, "A % b ~Z");
  EXPECT_STREQ(e.date, "99999");
  LastNameRecord r;
  ASSERT_EQ(CScoreFile::GetLastName(image.get(), &r), 1);
  EXPECT_STREQ(r.name, "        ");
}

TEST(ScoreFile, ListsKeepScoreOrderAndAWriteKeepsTheFirstTenNodes) {
  // Equal scores: the one inserted later comes first; positions count from 0.
  HighScoreEntry e[4]{};
  const uint32_t scores[4] = {300, 500, 300, 100};
  for (int i = 0; i < 4; ++i) {
    std::memcpy(e[i].header.tag, "HSCR", 4);
    e[i].score = scores[i];
    std::snprintf(e[i].name, sizeof e[i].name, "N%d", i);
  }
  HighScoreNode head{};
  EXPECT_EQ(CScoreFile::InsertHighScore(&head, &e[0]), 0);
  EXPECT_EQ(CScoreFile::InsertHighScore(&head, &e[1]), 0);
  EXPECT_EQ(CScoreFile::InsertHighScore(&head, &e[2]), 1);
  EXPECT_EQ(CScoreFile::InsertHighScore(&head, &e[3]), 3);
  EXPECT_EQ(Names(head), (std::vector<std::string>{"N1", "N2", "N0", "N3"}));
  CScoreFile::FreeHighScores(&head);
  EXPECT_EQ(head.next, nullptr);

  // Twelve entries of one list come back as the best ten; placeholders count
  // among the ten but are not written.
  ScoreBody b;
  b.Chapter("QZ9K", 12, 1);
  for (int i = 0; i < 12; ++i) b.HighScore(2, 4, 1000u * (i + 1), ("P" + std::to_string(i)).c_str(), 0);
  Image image = FromBytes(StoreScoreFile(b.b));
  Tables t(image.get());
  HighScoreEntry dummies[2]{};
  for (int i = 0; i < 2; ++i) {
    std::memcpy(dummies[i].header.tag, "DMYS", 4);
    dummies[i].score = 100000;
  }
  CRandom random{7, 0};
  Image again = FromBytes(BuildScoreFile(t.Sources(image.get()), random));
  EXPECT_EQ(CScoreFile::GetHighScores(again.get(), nullptr, 4, 2, nullptr), kHighScoreFloor);
  std::vector<std::string> expected;
  for (int i = 11; i >= 2; --i) expected.push_back("P" + std::to_string(i));
  EXPECT_EQ(Names(again->m_OwnList), expected);

  HighScoreNode* list = t.lists[2 * SHOT_TYPE_COUNT + 4];
  EXPECT_EQ(CScoreFile::InsertHighScore(list, &dummies[0]), 0);
  EXPECT_EQ(CScoreFile::InsertHighScore(list, &dummies[1]), 0);
  Image third = FromBytes(BuildScoreFile(t.Sources(image.get()), random));
  CScoreFile::GetHighScores(third.get(), nullptr, 4, 2, nullptr);
  expected.resize(8);
  EXPECT_EQ(Names(third->m_OwnList), expected);
}

TEST(ScoreFile, TwoWritesDifferInTheirKeyButHoldTheSameBody) {
  Image image = FromBytes(StoreScoreFile(FullBody().b));
  Tables t(image.get());
  CRandom random{0x4321, 0};
  const std::vector<uint8_t> a = BuildScoreFile(t.Sources(image.get()), random);
  const std::vector<uint8_t> b = BuildScoreFile(t.Sources(image.get()), random);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_NE(a[1], b[1]);
  size_t same = 0;
  for (size_t i = 2; i < a.size(); ++i) same += a[i] == b[i];
  EXPECT_LT(same, a.size() / 8);
  std::vector<uint8_t> bodyA, bodyB;
  UnstoreScoreFile(a, &bodyA);
  UnstoreScoreFile(b, &bodyB);
  EXPECT_EQ(bodyA, bodyB);
}

TEST(ScoreFile, ADamagedFileIsKeptAsideBeforeTheNextWrite) {
  testgame::TempDir dir;
  const std::string path = dir.File("score.dat"), backup = path + ".bak";
  const std::vector<uint8_t> good = StoreScoreFile(FullBody().b);
  std::vector<uint8_t> bad = good;
  bad[40] ^= 1;
  const struct {
    const char* what;
    const std::vector<uint8_t>* contents;  // null: no file
    bool keptAside;
  } cases[] = {{"missing", nullptr, false}, {"valid", &good, false}, {"one bad byte", &bad, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    unlink(backup.c_str());
    if (c.contents != nullptr) {
      ASSERT_TRUE(testgame::WriteBytes(path, *c.contents));
    }
    Image image(CScoreFile::Load(path.c_str()));
    EXPECT_EQ(image->IsDamaged(), c.keptAside);
    Tables t(image.get());
    ASSERT_EQ(WriteScoreFile(path.c_str(), t.Sources(image.get())), 0);
    EXPECT_EQ(access(backup.c_str(), F_OK) == 0, c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(testgame::ReadBytes(backup), bad);
    }
    Image written(CScoreFile::Load(path.c_str()));
    EXPECT_FALSE(written->IsEmpty());
    EXPECT_FALSE(written->IsDamaged());
  }
  // Later faults keep the earlier backups: each damaged file takes the next
  // free name.
  unlink(path.c_str());
  const std::vector<uint8_t> older = {1, 2, 3};
  ASSERT_TRUE(testgame::WriteBytes(backup, older));
  std::vector<uint8_t> worse = good;
  worse[41] ^= 4;
  const std::vector<uint8_t>* faults[] = {&bad, &worse};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(testgame::WriteBytes(path, *faults[i]));
    Image image(CScoreFile::Load(path.c_str()));
    ASSERT_TRUE(image->IsDamaged());
    Tables t(image.get());
    ASSERT_EQ(WriteScoreFile(path.c_str(), t.Sources(image.get())), 0);
    EXPECT_FALSE(Image(CScoreFile::Load(path.c_str()))->IsDamaged());
  }
  EXPECT_EQ(testgame::ReadBytes(backup), older);
  EXPECT_EQ(testgame::ReadBytes(path + ".bak2"), bad);
  EXPECT_EQ(testgame::ReadBytes(path + ".bak3"), worse);
  // With every name taken the damaged file is replaced; the backups stay.
  for (int n = 4; n <= SCORE_FILE_BACKUPS; ++n) ASSERT_TRUE(testgame::WriteBytes(path + ".bak" + std::to_string(n), older));
  ASSERT_TRUE(testgame::WriteBytes(path, bad));
  {
    Image image(CScoreFile::Load(path.c_str()));
    Tables t(image.get());
    ASSERT_EQ(WriteScoreFile(path.c_str(), t.Sources(image.get())), 0);
  }
  EXPECT_FALSE(Image(CScoreFile::Load(path.c_str()))->IsDamaged());
  EXPECT_EQ(testgame::ReadBytes(path + ".bak3"), worse);
  EXPECT_EQ(access((path + ".bak" + std::to_string(SCORE_FILE_BACKUPS + 1)).c_str(), F_OK), -1);
  for (int n = 2; n <= SCORE_FILE_BACKUPS; ++n) unlink((path + ".bak" + std::to_string(n)).c_str());

  // Something unreadable at the path counts as damaged, and is kept too.
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  Image odd(CScoreFile::Load(path.c_str()));
  EXPECT_TRUE(odd->IsEmpty());
  EXPECT_TRUE(odd->IsDamaged());
  unlink(backup.c_str());
  Tables t(odd.get());
  EXPECT_EQ(WriteScoreFile(path.c_str(), t.Sources(odd.get())), 0);
  struct stat st;
  EXPECT_TRUE(stat(backup.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The largest score file is read; one byte more, or a file of any larger
// size, is refused unread (what it costs does not grow with it) and counts
// as damaged, so the next write keeps it aside by renaming it, never by
// copying it. The largest is the header, then as much as the image holds of
// a body: 640 KiB.
TEST(ScoreFile, AFileAboveTheLargestSizeIsRefusedUnreadAndRenamedAside) {
  // The header's fields: two reserved bytes around the key, the checksum,
  // the version, the random byte, then the header size, the image's list
  // word, the end offset and the unpacked and packed sizes.
  constexpr long long kHeader = 1 + 1 + 2 + 2 + 1 + 1 + 4 + 4 + 4 + 4 + 4;
  constexpr long long kLargest = kHeader + 640 * 1024;
  EXPECT_EQ(SCORE_FILE_MAX_SIZE, kLargest);
  testgame::TempDir dir;
  const std::string path = dir.File("score.dat"), backup = path + ".bak";
  const ScoreBody body = FullBody();
  const struct {
    const char* what;
    long long size;
    bool taken;
  } cases[] = {{"at the largest size", kLargest, true},
               {"one byte over", kLargest + 1, false},
               {"2 GiB", 0x7fffffffLL, false},
               {"5 GiB", 5LL << 30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    unlink(backup.c_str());
    // A valid file padded with zeros (past the packed body, and summed) to
    // the size; the larger ones are sparse.
    const bool padded = c.size <= kLargest + 1;
    const std::vector<uint8_t> stored = StoreScoreFile(body.b, 0x3c, [&](std::vector<uint8_t>& f) {
      if (padded) f.resize(static_cast<size_t>(c.size), 0);
    });
    ASSERT_TRUE(testutil::MakeSparseFile(path, std::string(stored.begin(), stored.end()), c.size));
    struct stat old;
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    ASSERT_TRUE(testutil::ResetPeakMemory());
    const long long peak = testutil::PeakMemoryBytes();
    Image image(CScoreFile::Load(path.c_str()));
    EXPECT_LT(testutil::PeakMemoryBytes() - peak, 8 << 20);
    EXPECT_EQ(image->IsEmpty(), !c.taken);
    EXPECT_EQ(image->IsDamaged(), !c.taken);
    if (c.taken) {
      const Image plain = FromBytes(StoreScoreFile(body.b));
      ASSERT_FALSE(plain->m_Entries.empty());
      EXPECT_EQ(image->m_Entries.size(), plain->m_Entries.size());
      EXPECT_EQ(image->m_Chapters.size(), plain->m_Chapters.size());
    }
    Tables t(image.get());
    ASSERT_EQ(WriteScoreFile(path.c_str(), t.Sources(image.get())), 0);
    struct stat kept;
    EXPECT_EQ(stat(backup.c_str(), &kept) == 0, !c.taken);
    if (!c.taken) {
      EXPECT_EQ(kept.st_ino, old.st_ino);
      EXPECT_EQ(kept.st_size, c.size);
    }
    EXPECT_FALSE(Image(CScoreFile::Load(path.c_str()))->IsDamaged());
  }
}

// The program's start-up and a run's start read "score.dat" of the current
// directory.
TEST(ScoreFile, TheStartUpAndARunStartReadTheFile) {
  testgame::TempDir dir(true);
  ScoreBody b = FullBody();
  ASSERT_TRUE(testgame::WriteBytes("score.dat", StoreScoreFile(b.b)));
  const std::string archive = dir.File("fixture.dat");
  ASSERT_EQ(harness::FixtureArchive().Write(archive), 0);
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(archive));
  CGameManager& gm = g_GameManager;
  EXPECT_EQ(gm.m_bPlayStatsRead, 1);
  EXPECT_EQ(gm.m_PlayStats.blocks[1].plays, 100u);
  EXPECT_EQ(gm.m_PlayStats.runTime.minutes, 2u);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
  EXPECT_EQ(gm.m_pRunRecord->dwHiScore, 500000u);
  EXPECT_EQ(gm.m_pRunRecord->byHiScoreDigit, 2);
  EXPECT_STREQ(gm.m_aSpellCards[7].name, "Seventh Sign");
  EXPECT_STREQ(gm.m_aSpellCardsLoaded[140].name, "Last Sign");
  EXPECT_EQ(gm.m_aSpellCards[8].header.size, SPELL_CARD_RECORD_SIZE);  // fresh records elsewhere
  EXPECT_EQ(gm.m_aClearRecords[2].noContinue[0], CLEAR_RECORD_CLEARED);
  EXPECT_EQ(gm.m_aPracticeScores[1][2][3].bestScore, 77777u);
  EXPECT_EQ(gm.m_PlayStats.blocks[1].plays, 101u);  // and the run counts itself
  h.Stop();

  // Without a file the start-up keeps the empty record.
  unlink("score.dat");
  harness::GameHarness fresh;
  ASSERT_TRUE(fresh.Start(archive));
  EXPECT_EQ(gm.m_bPlayStatsRead, 0);
  EXPECT_EQ(gm.m_PlayStats.blocks[1].plays, 0u);
  EXPECT_EQ(std::memcmp(gm.m_PlayStats.header.tag, "PLST", 4), 0);
}
