// The score file: its header and records field by field, the image a load
// makes, the readers that copy chapters out of it and the writer of a new
// file (layout: game/score_file.h).
#include "game/score_file.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/lzss.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/build_identity.h"

namespace {

// The grid's 93 letters and the space it enters.
const char kNameGrid[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.,:;_@abcdefghijklmnopqrstuvwxyz+-/*=%0123456789#!?'\"$(){}[]<>&\\|~^ ";

constexpr uint32_t kScrambleFrom = 2;
constexpr uint32_t kSumFrom = 4;

uint8_t Rotate(uint8_t k) {
  return static_cast<uint8_t>((k << SCORE_FILE_KEY_ROTATION) | (k >> (8 - SCORE_FILE_KEY_ROTATION)));
}

bool HasTag(const ChapterHeader& h, const char* tag) { return std::memcmp(h.tag, tag, 4) == 0; }

uint16_t Sum16(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint16_t>(sum);
}

// The faults a load can meet. Damaged gives an empty image; CutShort keeps
// the records the walk read, but the file holds more than the image took, so
// the next write must keep it aside rather than replace it.
enum class LoadFault { None, Damaged, CutShort };

// The stored bytes (unscrambled in place) into the image.
LoadFault ReadImage(uint8_t* file, size_t size, CScoreFile* image) {
  if (size < SCORE_FILE_HEADER_SIZE) {
    DebugPrint("warning : score.dat size is short\r\n");
    return LoadFault::Damaged;
  }
  UnscrambleScoreFile(file, size);
  ByteReader r(file, size);
  ScoreFileHeader h;
  ReadScoreFileHeader(r, &h);
  if (Sum16(file + kSumFrom, size - kSumFrom) != h.checksum) {
    DebugPrint("warning : score.dat chksum error\r\n");
    return LoadFault::Damaged;
  }
  if (h.headerSize != SCORE_FILE_HEADER_SIZE) {
    DebugPrint("warning : header size is mismatch\r\n");
    return LoadFault::Damaged;
  }
  if (h.version != SCORE_FILE_VERSION) {
    DebugPrint("warning : score.dat version mismatch\r\n");
    return LoadFault::Damaged;
  }
  // Sizes are bounded by the file and the image: more packed bytes than the
  // file holds, a body above the image's room or a stream that unpacks to
  // less than it says make the file faulty.
  // An empty body holds no QZ9K chapter, and a body larger than the packed
  // bytes can give is refused before its room is made.
  if (h.packedSize > size - SCORE_FILE_HEADER_SIZE || h.unpackedSize > SCORE_FILE_MAX_BODY || h.unpackedSize == 0 ||
      h.unpackedSize > LzssMaxUnpacked(h.packedSize))
    return LoadFault::Damaged;
  image->m_Body.assign(h.unpackedSize, 0);
  int32_t decoded = 0;
  LzssDecode(file + SCORE_FILE_HEADER_SIZE, static_cast<int32_t>(h.packedSize), image->m_Body.data(),
             static_cast<int32_t>(h.unpackedSize), &decoded);
  if (decoded != static_cast<int32_t>(h.unpackedSize)) return LoadFault::Damaged;
  image->m_Header = h;

  // The walk: from the header's end to the end offset, never past the body;
  // a chapter that would reach past the end ends it. Bytes the walk did not
  // reach, after such a chapter or after an end offset short of the body,
  // may hold records the image never sees, so the file counts as damaged for
  // the next write; a tail shorter than a chapter header holds none.
  const uint64_t end = h.endOffset < SCORE_FILE_HEADER_SIZE
                           ? 0
                           : std::min<uint64_t>(h.endOffset - SCORE_FILE_HEADER_SIZE, image->m_Body.size());
  const CScoreFile::Chapter* qz9k = nullptr;
  size_t qz9kIndex = 0;
  uint64_t at = 0;
  while (at + SCORE_CHAPTER_HEADER_SIZE <= end) {
    ByteReader c(image->m_Body.data() + at, static_cast<size_t>(end - at));
    ChapterHeader ch;
    ReadChapterHeader(c, &ch);
    if (ch.size == 0) {
      DebugPrint("warning : score.dat chapter size is ZERO\r\n");
      return LoadFault::Damaged;
    }
    if (at + ch.size > end) break;
    CScoreFile::Chapter entry;
    entry.offset = static_cast<uint32_t>(at);
    entry.size = ch.size;
    std::memcpy(entry.tag, ch.tag, 4);
    entry.version = ch.version;
    image->m_Chapters.push_back(entry);
    if (HasTag(ch, "QZ9K")) qz9kIndex = image->m_Chapters.size();
    at += ch.size;
  }
  const bool cutShort = image->m_Body.size() - at >= SCORE_CHAPTER_HEADER_SIZE;
  if (qz9kIndex != 0) qz9k = &image->m_Chapters[qz9kIndex - 1];
  if (qz9k == nullptr || qz9k->version != 1) {
    DebugPrint("warning : score.dat version mismatch\r\n");
    return LoadFault::Damaged;
  }
  // The entries the lists will point at, parsed once.
  size_t count = 0;
  for (const CScoreFile::Chapter& ch : image->m_Chapters)
    if (std::memcmp(ch.tag, "HSCR", 4) == 0 && ch.version == 2) ++count;
  image->m_Entries.reserve(count);
  for (const CScoreFile::Chapter& ch : image->m_Chapters) {
    if (std::memcmp(ch.tag, "HSCR", 4) != 0 || ch.version != 2) continue;
    ByteReader e(image->m_Body.data() + ch.offset, image->m_Body.size() - ch.offset);
    HighScoreEntry entry;
    if (ReadHighScoreEntry(e, &entry)) image->m_Entries.push_back(entry);
  }
  return cutShort ? LoadFault::CutShort : LoadFault::None;
}

}  // namespace

// ---- Records field by field -----------------------------------------------------

bool ReadScoreFileHeader(ByteReader& in, ScoreFileHeader* h) {
  h->reserved0 = in.U8();
  h->key = in.U8();
  h->checksum = in.U16();
  h->version = in.U16();
  h->random6 = in.U8();
  h->reserved7 = in.U8();
  h->headerSize = in.U32();
  h->reserved12 = in.U32();
  h->endOffset = in.U32();
  h->unpackedSize = in.U32();
  h->packedSize = in.U32();
  return in.Ok();
}

void WriteScoreFileHeader(ByteWriter& out, const ScoreFileHeader& h) {
  out.U8(h.reserved0);
  out.U8(h.key);
  out.U16(h.checksum);
  out.U16(h.version);
  out.U8(h.random6);
  out.U8(h.reserved7);
  out.U32(h.headerSize);
  out.U32(h.reserved12);
  out.U32(h.endOffset);
  out.U32(h.unpackedSize);
  out.U32(h.packedSize);
}

bool ReadHighScoreEntry(ByteReader& in, HighScoreEntry* e) {
  std::memset(e, 0, sizeof *e);
  ReadChapterHeader(in, &e->header);
  e->score = in.U32();
  e->slowRate = in.F32();
  e->shotType = in.U8();
  e->difficulty = in.U8();
  e->stage = in.U8();
  in.Bytes(e->name, sizeof e->name);
  in.Bytes(e->date, sizeof e->date);
  e->continues = in.U8();
  e->reserved = in.U8();
  MapToNameGrid(e->name, sizeof e->name);
  e->date[sizeof e->date - 1] = '\0';
  return in.Ok();
}

void WriteHighScoreEntry(ByteWriter& out, const HighScoreEntry& e) {
  WriteChapterHeader(out, e.header);
  out.U32(e.score);
  out.F32(e.slowRate);
  out.U8(e.shotType);
  out.U8(e.difficulty);
  out.U8(e.stage);
  out.Bytes(e.name, sizeof e.name);
  out.Bytes(e.date, sizeof e.date);
  out.U8(e.continues);
  out.U8(e.reserved);
}

bool ReadLastNameRecord(ByteReader& in, LastNameRecord* r) {
  std::memset(r, 0, sizeof *r);
  ReadChapterHeader(in, &r->header);
  in.Bytes(r->name, sizeof r->name);
  in.Bytes(r->reserved, sizeof r->reserved);
  MapToNameGrid(r->name, sizeof r->name);
  return in.Ok();
}

void WriteLastNameRecord(ByteWriter& out, const LastNameRecord& r) {
  WriteChapterHeader(out, r.header);
  out.Bytes(r.name, sizeof r.name);
  out.Bytes(r.reserved, sizeof r.reserved);
}

void WriteVersionRecord(ByteWriter& out, const VersionRecord& r) {
  WriteChapterHeader(out, r.header);
  out.Bytes(r.versionText, sizeof r.versionText);
  out.U32(r.programSize);
  out.U32(r.programSum);
}

bool IsNameCharacter(char c) { return c != '\0' && std::strchr(kNameGrid, c) != nullptr; }

void MapToNameGrid(char* name, size_t size) {
  if (size == 0) return;
  name[size - 1] = '\0';
  size_t i = 0;
  for (; name[i] != '\0'; ++i)
    if (!IsNameCharacter(name[i])) name[i] = ' ';
  // What follows the end is not part of the name.
  for (; i < size; ++i) name[i] = '\0';
}

void InitLastNameRecord(LastNameRecord* r) {
  std::memset(r, 0, sizeof *r);
  SetChapterHeader(&r->header, "LSNM", LAST_NAME_RECORD_SIZE, 1);
  std::memset(r->name, ' ', NAME_LENGTH);
}

ChapterHeader Qz9kTemplate() {
  ChapterHeader h;
  SetChapterHeader(&h, "QZ9K", QZ9K_CHAPTER_SIZE, 1);
  return h;
}

void ScrambleScoreFile(uint8_t* data, size_t size) {
  if (size <= kScrambleFrom) return;
  uint8_t k = data[1];
  for (size_t i = kScrambleFrom; i < size; ++i) {
    k = Rotate(k);
    const uint8_t p = data[i];
    data[i] = static_cast<uint8_t>(p ^ k);
    k = static_cast<uint8_t>(k + p);
  }
}

void UnscrambleScoreFile(uint8_t* data, size_t size) {
  if (size <= kScrambleFrom) return;
  uint8_t k = data[1];
  for (size_t i = kScrambleFrom; i < size; ++i) {
    k = Rotate(k);
    const uint8_t p = static_cast<uint8_t>(data[i] ^ k);
    data[i] = p;
    k = static_cast<uint8_t>(k + p);
  }
}

// ---- The image -------------------------------------------------------------------

CScoreFile::CScoreFile() {
  std::memset(&m_Header, 0, sizeof m_Header);
  m_Header.headerSize = SCORE_FILE_HEADER_SIZE;
  m_Header.endOffset = SCORE_FILE_HEADER_SIZE;
  m_OwnList = HighScoreNode{nullptr, nullptr, nullptr};
}

CScoreFile::~CScoreFile() { FreeHighScores(&m_OwnList); }

CScoreFile* CScoreFile::Load(const char* path) {
  DebugPrint("info : score load\r\n");
  bool tooLarge = false;
  uint8_t* file = LoadDiskFile(path, SCORE_FILE_MAX_SIZE, &tooLarge);
  if (file == nullptr) {
    // A file larger than any score file, like a name that holds something
    // unreadable, is kept for the next write to move aside, as a faulty
    // file is.
    if (tooLarge) DebugPrint("warning : score.dat size is too large\r\n");
    return Empty(PathExists(path) != 0);
  }
  CScoreFile* image = FromStored(file, static_cast<size_t>(LastLoadedFileSize > 0 ? LastLoadedFileSize : 0));
  std::free(file);
  return image;
}

CScoreFile* CScoreFile::Empty(bool damaged) {
  CScoreFile* image = new CScoreFile();
  image->m_bDamaged = damaged;
  return image;
}

CScoreFile* CScoreFile::FromBytes(const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> file(bytes, bytes + size);
  return FromStored(file.data(), file.size());
}

CScoreFile* CScoreFile::FromStored(uint8_t* file, size_t size) {
  CScoreFile* image = new CScoreFile();
  const LoadFault fault = ReadImage(file, size, image);
  if (fault == LoadFault::CutShort) {
    image->m_bDamaged = true;
  } else if (fault != LoadFault::None) {
    DebugPrint("info : score recreate\r\n");
    delete image;
    image = Empty(true);
  }
  return image;
}

void CScoreFile::Free(CScoreFile* image) { delete image; }

template <typename F>
void CScoreFile::ForEachChapter(const char* tag, uint8_t version, size_t size, F visit) const {
  for (const Chapter& ch : m_Chapters) {
    if (std::memcmp(ch.tag, tag, 4) != 0 || ch.version != version) continue;
    if (m_Body.size() - ch.offset < size) continue;
    ByteReader r(m_Body.data() + ch.offset, size);
    if (!visit(r)) return;
  }
}

uint32_t CScoreFile::GetHighScores(CScoreFile* image, HighScoreNode* list, int shotType, int difficulty,
                                   uint8_t* continues) {
  if (image == nullptr) {
    if (continues != nullptr) *continues = 0;
    return kHighScoreFloor;
  }
  HighScoreNode* target = list;
  if (target == nullptr) {
    FreeHighScores(&image->m_OwnList);
    target = &image->m_OwnList;
  }
  for (HighScoreEntry& e : image->m_Entries) {
    if (e.shotType == shotType && e.difficulty == difficulty) InsertHighScore(target, &e);
  }
  const HighScoreNode* first = image->m_OwnList.next;
  if (first != nullptr && first->entry != nullptr && first->entry->score > kHighScoreFloor) {
    if (continues != nullptr) *continues = first->entry->continues;
    return first->entry->score;
  }
  // The floor is nobody's score: it carries no continue digit.
  if (continues != nullptr) *continues = 0;
  return kHighScoreFloor;
}

int CScoreFile::InsertHighScore(HighScoreNode* list, HighScoreEntry* entry) {
  if (list == nullptr || entry == nullptr) return -1;
  HighScoreNode* at = list;
  int position = 0;
  while (at->next != nullptr && (at->next->entry == nullptr || at->next->entry->score > entry->score)) {
    at = at->next;
    ++position;
  }
  HighScoreNode* node = new HighScoreNode{at, at->next, entry};
  if (at->next != nullptr) at->next->prev = node;
  at->next = node;
  return position;
}

void CScoreFile::FreeHighScores(HighScoreNode* list) {
  if (list == nullptr) return;
  HighScoreNode* n = list->next;
  while (n != nullptr) {
    HighScoreNode* next = n->next;
    delete n;
    n = next;
  }
  list->next = nullptr;
}

int CScoreFile::GetSpellCards(const CScoreFile* image, SpellCardRecord* table) {
  if (table == nullptr) return -1;
  if (image == nullptr) return 0;
  image->ForEachChapter("CATK", 1, SPELL_CARD_RECORD_SIZE, [&](ByteReader& r) {
    SpellCardRecord rec;
    ReadSpellCardRecord(r, &rec);
    if (rec.cardIndex >= SPELL_CARD_COUNT) return false;
    table[rec.cardIndex] = rec;
    return true;
  });
  return 0;
}

int CScoreFile::GetLastName(const CScoreFile* image, LastNameRecord* record) {
  if (image == nullptr || record == nullptr) return 0;
  int found = 0;
  image->ForEachChapter("LSNM", 1, LAST_NAME_RECORD_SIZE, [&](ByteReader& r) {
    ReadLastNameRecord(r, record);
    found = 1;
    return false;
  });
  return found;
}

int CScoreFile::GetClearRecords(const CScoreFile* image, ClearRecord* table) {
  if (table == nullptr) return -1;
  for (int s = 0; s < SHOT_TYPE_COUNT; ++s) InitClearRecord(&table[s], s);
  if (image == nullptr) return 0;
  image->ForEachChapter("CLRD", 1, CLEAR_RECORD_SIZE, [&](ByteReader& r) {
    ClearRecord rec;
    ReadClearRecord(r, &rec);
    if (rec.shotType >= SHOT_TYPE_COUNT) return false;
    table[rec.shotType] = rec;
    return true;
  });
  return 0;
}

int CScoreFile::GetPracticeScores(const CScoreFile* image,
                                  PracticeScore (*table)[PRACTICE_STAGES][PRACTICE_DIFFICULTIES]) {
  if (table == nullptr) return -1;
  for (int s = 0; s < SHOT_TYPE_COUNT; ++s)
    for (int st = 0; st < PRACTICE_STAGES; ++st)
      for (int d = 0; d < PRACTICE_DIFFICULTIES; ++d) InitPracticeScore(&table[s][st][d], s, st, d);
  if (image == nullptr) return 0;
  image->ForEachChapter("PSCR", 1, PRACTICE_SCORE_SIZE, [&](ByteReader& r) {
    PracticeScore rec;
    ReadPracticeScore(r, &rec);
    if (rec.shotType >= SHOT_TYPE_COUNT || rec.difficulty >= PRACTICE_DIFFICULTIES || rec.stage >= PRACTICE_STAGES)
      return false;
    table[rec.shotType][rec.stage][rec.difficulty] = rec;
    return true;
  });
  return 0;
}

int CScoreFile::GetPlayStats(const CScoreFile* image, PlayStats* record) {
  if (record == nullptr) return -1;
  if (image == nullptr) return 0;
  int found = 0;
  image->ForEachChapter("PLST", 2, PLAY_STATS_SIZE, [&](ByteReader& r) {
    ReadPlayStats(r, record);
    found = 1;
    return true;
  });
  return found;
}

// ---- The writer -------------------------------------------------------------------

std::vector<uint8_t> BuildScoreFile(const ScoreFileSources& s, CRandom& random) {
  ByteWriter body;
  body.Reserve(40000);
  // Every chapter header is made afresh from the record written behind it
  // (tag, both sizes, version, flag 0): a record read from a chapter that was
  // longer than the record (padding, a later version's field) is written at
  // its own size, so the next load's chapter walk finds every record again.
  ChapterHeader qz9k = s.qz9k;
  SetChapterHeader(&qz9k, "QZ9K", QZ9K_CHAPTER_SIZE, 1);
  WriteChapterHeader(body, qz9k);
  if (s.lists != nullptr) {
    for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
      for (int t = 0; t < SHOT_TYPE_COUNT; ++t) {
        const HighScoreNode* head = s.lists[d * SHOT_TYPE_COUNT + t];
        if (head == nullptr) continue;
        int visited = 0;
        for (const HighScoreNode* n = head->next; n != nullptr && visited < HIGH_SCORES_PER_LIST; n = n->next) {
          ++visited;
          if (n->entry == nullptr || !HasTag(n->entry->header, "HSCR")) continue;
          HighScoreEntry e = *n->entry;
          e.shotType = static_cast<uint8_t>(t);
          e.difficulty = static_cast<uint8_t>(d);
          SetChapterHeader(&e.header, "HSCR", HIGH_SCORE_ENTRY_SIZE, 2);
          WriteHighScoreEntry(body, e);
        }
      }
    }
  }
  for (int t = 0; t < SHOT_TYPE_COUNT; ++t) {
    ClearRecord c;
    if (s.clearRecords != nullptr) {
      c = s.clearRecords[t];
    } else {
      InitClearRecord(&c, t);
    }
    SetChapterHeader(&c.header, "CLRD", CLEAR_RECORD_SIZE, 1);
    WriteClearRecord(body, c);
  }
  if (s.spellCards != nullptr) {
    for (int i = 0; i < SPELL_CARD_COUNT; ++i) {
      if (!HasTag(s.spellCards[i].header, "CATK")) continue;
      SpellCardRecord c = s.spellCards[i];
      SetChapterHeader(&c.header, "CATK", SPELL_CARD_RECORD_SIZE, 1);
      c.cardIndex = static_cast<uint16_t>(i);
      WriteSpellCardRecord(body, c);
    }
  }
  if (s.practiceScores != nullptr) {
    for (int t = 0; t < SHOT_TYPE_COUNT; ++t)
      for (int st = 0; st < PRACTICE_STAGES; ++st)
        for (int d = 0; d < PRACTICE_DIFFICULTIES; ++d)
          if (s.practiceScores[t][st][d].bestScore != 0) {
            PracticeScore p = s.practiceScores[t][st][d];
            SetChapterHeader(&p.header, "PSCR", PRACTICE_SCORE_SIZE, 1);
            WritePracticeScore(body, p);
          }
  }
  LastNameRecord name;
  if (s.lastName != nullptr) {
    name = *s.lastName;
  } else {
    InitLastNameRecord(&name);
  }
  SetChapterHeader(&name.header, "LSNM", LAST_NAME_RECORD_SIZE, 1);
  WriteLastNameRecord(body, name);
  PlayStats stats;
  if (s.playStats != nullptr) {
    stats = *s.playStats;
  } else {
    InitPlayStats(&stats);
  }
  SetChapterHeader(&stats.header, "PLST", PLAY_STATS_SIZE, 2);
  WritePlayStats(body, stats);
  VersionRecord version;
  std::memset(&version, 0, sizeof version);
  SetChapterHeader(&version.header, "VRSM", VERSION_RECORD_SIZE, 1);
  std::memcpy(version.versionText, kBuildVersionText, sizeof kBuildVersionText);
  version.programSize = g_Supervisor.m_dwBuildSize;
  version.programSum = g_Supervisor.m_dwBuildSum;
  WriteVersionRecord(body, version);

  const int32_t bodySize = static_cast<int32_t>(body.Size());
  int32_t packedSize = 0;
  uint8_t* packed = LzssEncode(body.Data(), bodySize, &packedSize);
  if (packed == nullptr) return {};

  ScoreFileHeader h;
  std::memset(&h, 0, sizeof h);
  if (s.image != nullptr) {
    h.reserved0 = s.image->m_Header.reserved0;
    h.reserved7 = s.image->m_Header.reserved7;
  }
  h.endOffset = SCORE_FILE_HEADER_SIZE + static_cast<uint32_t>(bodySize);
  h.unpackedSize = static_cast<uint32_t>(bodySize);
  h.packedSize = static_cast<uint32_t>(packedSize);
  h.headerSize = SCORE_FILE_HEADER_SIZE;
  h.key = static_cast<uint8_t>(random.NextBelow(256));
  h.random6 = static_cast<uint8_t>(random.NextBelow(256));
  h.version = SCORE_FILE_VERSION;
  ByteWriter out;
  out.Reserve(SCORE_FILE_HEADER_SIZE + static_cast<size_t>(packedSize));
  WriteScoreFileHeader(out, h);
  out.Bytes(packed, static_cast<size_t>(packedSize));
  std::free(packed);
  std::vector<uint8_t> file = std::move(out.Buffer());
  const uint16_t sum = Sum16(file.data() + kSumFrom, file.size() - kSumFrom);
  file[2] = static_cast<uint8_t>(sum);
  file[3] = static_cast<uint8_t>(sum >> 8);
  ScrambleScoreFile(file.data(), file.size());
  return file;
}

void ScoreFileBackupPath(const char* path, int n, char* out, size_t capacity) {
  if (n <= 1) {
    std::snprintf(out, capacity, "%s.bak", path);
  } else {
    std::snprintf(out, capacity, "%s.bak%d", path, n);
  }
}

int WriteScoreFile(const char* path, const ScoreFileSources& sources, int* error) {
  if (error != nullptr) *error = EINVAL;
  if (path == nullptr) return -1;
  g_Supervisor.AccumulateRunTime();
  const std::vector<uint8_t> file = BuildScoreFile(sources, g_Random);
  if (file.empty()) return -1;
  if (sources.image != nullptr && sources.image->IsDamaged() && PathExists(path)) {
    // Every backup stays: the damaged file takes the first free name, so a
    // second fault never replaces the copy an earlier one kept. With every
    // name taken the damaged file is replaced and the backups are kept.
    char backup[MODULE_PATH_MAX];
    int n = 1;
    for (; n <= SCORE_FILE_BACKUPS; ++n) {
      ScoreFileBackupPath(path, n, backup, sizeof backup);
      if (!PathExists(backup)) break;
    }
    if (n <= SCORE_FILE_BACKUPS && std::rename(path, backup) != 0) {
      if (error != nullptr) *error = errno;
      DebugPrint("error : %s is not moved.\r\n", path);
      return -1;
    }
  }
  return WriteWholeFile(path, file.data(), static_cast<int32_t>(file.size()), error);
}
