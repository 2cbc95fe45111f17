// The score-file records, field by field (layout: game/score_records.h).
#include <cstring>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "game/score_records.h"

namespace {

// Four 32-bit fields, hours to milliseconds, so each time takes 16 bytes and PLST's two times take
// 32.
void ReadTime(ByteReader& in, PlayTimeFields* t) {
  t->hours = in.U32();
  t->minutes = in.U32();
  t->seconds = in.U32();
  t->milliseconds = in.U32();
}
void WriteTime(ByteWriter& out, const PlayTimeFields& t) {
  out.U32(t.hours);
  out.U32(t.minutes);
  out.U32(t.seconds);
  out.U32(t.milliseconds);
}

}  // namespace

// Copies exactly four tag bytes with no terminator, so tag needs at least four characters; size
// and size2 get the same value, and flag and reserved are zeroed.
void SetChapterHeader(ChapterHeader* h, const char* tag, uint16_t size, uint8_t version) {
  std::memcpy(h->tag, tag, 4);
  h->size = size;
  h->size2 = size;
  h->version = version;
  h->flag = 0;
  h->reserved = 0;
}

void InitSpellCardRecord(SpellCardRecord* r, int cardIndex) {
  // Zeroing first leaves the name, the bonuses and the counters empty; only the header and the
  // card index are set afterwards.
  std::memset(r, 0, sizeof *r);
  SetChapterHeader(&r->header, "CATK", SPELL_CARD_RECORD_SIZE, 1);
  r->cardIndex = static_cast<uint16_t>(cardIndex);
}

void InitClearRecord(ClearRecord* r, int shotType) {
  std::memset(r, 0, sizeof *r);
  SetChapterHeader(&r->header, "CLRD", CLEAR_RECORD_SIZE, 1);
  for (int d = 0; d < DIFFICULTY_COUNT; ++d) {
    // Difficulties 0 to 4 start at 1 in both arrays and difficulty 5 at 0; every other byte stays
    // zero.
    r->noContinue[d] = d < 5 ? 1 : 0;
    r->anyRun[d] = d < 5 ? 1 : 0;
  }
  r->shotType = static_cast<uint8_t>(shotType);
}

void InitPracticeScore(PracticeScore* r, int shotType, int stage, int difficulty) {
  std::memset(r, 0, sizeof *r);
  SetChapterHeader(&r->header, "PSCR", PRACTICE_SCORE_SIZE, 1);
  r->shotType = static_cast<uint8_t>(shotType);
  r->stage = static_cast<uint8_t>(stage);
  r->difficulty = static_cast<uint8_t>(difficulty);
}

void InitPlayStats(PlayStats* r) {
  std::memset(r, 0, sizeof *r);
  SetChapterHeader(&r->header, "PLST", PLAY_STATS_SIZE, 2);
}

bool ReadChapterHeader(ByteReader& in, ChapterHeader* h) {
  // Reads 4 + 2 + 2 + 1 + 1 + 2 = 12 bytes, SCORE_CHAPTER_HEADER_SIZE. The record readers ignore
  // this function's result and learn of a failure from in.Ok() at their own end.
  in.Bytes(h->tag, 4);
  h->size = in.U16();
  h->size2 = in.U16();
  h->version = in.U8();
  h->flag = in.U8();
  h->reserved = in.U16();
  return in.Ok();
}

void WriteChapterHeader(ByteWriter& out, const ChapterHeader& h) {
  out.Bytes(h.tag, 4);
  out.U16(h.size);
  out.U16(h.size2);
  out.U8(h.version);
  out.U8(h.flag);
  out.U16(h.reserved);
}

bool ReadSpellCardRecord(ByteReader& in, SpellCardRecord* r) {
  // Zeroed before reading so whatever a short read leaves unread stays zero. The fields add up to
  // 12 + 28 + 2 + 1 + 49 + 14 + 14 = 120 bytes.
  std::memset(r, 0, sizeof *r);
  ReadChapterHeader(in, &r->header);
  for (uint32_t& v : r->bestBonus) v = in.U32();
  r->cardIndex = in.U16();
  r->check = in.U8();
  in.Bytes(r->name, sizeof r->name);
  r->name[sizeof r->name - 1] = '\0';  // a name always ends inside its field
  for (uint16_t& v : r->attempts) v = in.U16();
  for (uint16_t& v : r->captures) v = in.U16();
  return in.Ok();
}

void WriteSpellCardRecord(ByteWriter& out, const SpellCardRecord& r) {
  WriteChapterHeader(out, r.header);
  for (uint32_t v : r.bestBonus) out.U32(v);
  out.U16(r.cardIndex);
  out.U8(r.check);
  // All 49 name bytes are written, the terminator and any bytes after it included, so the record
  // keeps its fixed size.
  out.Bytes(r.name, sizeof r.name);
  for (uint16_t v : r.attempts) out.U16(v);
  for (uint16_t v : r.captures) out.U16(v);
}

bool ReadClearRecord(ByteReader& in, ClearRecord* r) {
  // Zeroed first like the other records; the fields take 12 + 6 + 6 + 1 + 3 = 28 bytes.
  std::memset(r, 0, sizeof *r);
  ReadChapterHeader(in, &r->header);
  in.Bytes(r->noContinue, sizeof r->noContinue);
  in.Bytes(r->anyRun, sizeof r->anyRun);
  r->shotType = in.U8();
  in.Bytes(r->reserved, sizeof r->reserved);
  return in.Ok();
}

void WriteClearRecord(ByteWriter& out, const ClearRecord& r) {
  WriteChapterHeader(out, r.header);
  out.Bytes(r.noContinue, sizeof r.noContinue);
  out.Bytes(r.anyRun, sizeof r.anyRun);
  out.U8(r.shotType);
  out.Bytes(r.reserved, sizeof r.reserved);
}

bool ReadPracticeScore(ByteReader& in, PracticeScore* r) {
  std::memset(r, 0, sizeof *r);
  ReadChapterHeader(in, &r->header);
  r->plays = in.U32();
  r->bestScore = in.U32();
  r->shotType = in.U8();
  // The file holds difficulty before stage, the reverse of InitPracticeScore's parameter order;
  // with the header the record is 12 + 4 + 4 + 4 = 24 bytes.
  r->difficulty = in.U8();
  r->stage = in.U8();
  r->reserved = in.U8();
  return in.Ok();
}

void WritePracticeScore(ByteWriter& out, const PracticeScore& r) {
  WriteChapterHeader(out, r.header);
  out.U32(r.plays);
  out.U32(r.bestScore);
  out.U8(r.shotType);
  out.U8(r.difficulty);
  out.U8(r.stage);
  out.U8(r.reserved);
}

bool ReadPlayStats(ByteReader& in, PlayStats* r) {
  // 12 header bytes, 32 for the two times and 7 blocks of 11 counters at 4 bytes each (308) give
  // the 352 of PLAY_STATS_SIZE.
  std::memset(r, 0, sizeof *r);
  ReadChapterHeader(in, &r->header);
  ReadTime(in, &r->runTime);
  ReadTime(in, &r->playTime);
  for (PlayCounters& b : r->blocks) {
    b.plays = in.U32();
    for (uint32_t& v : b.shotPlays) v = in.U32();
    b.retries = in.U32();
    b.clears = in.U32();
    b.continues = in.U32();
    b.practicePlays = in.U32();
  }
  return in.Ok();
}

void WritePlayStats(ByteWriter& out, const PlayStats& r) {
  WriteChapterHeader(out, r.header);
  WriteTime(out, r.runTime);
  WriteTime(out, r.playTime);
  for (const PlayCounters& b : r.blocks) {
    out.U32(b.plays);
    for (uint32_t v : b.shotPlays) out.U32(v);
    out.U32(b.retries);
    out.U32(b.clears);
    out.U32(b.continues);
    out.U32(b.practicePlays);
  }
}

void IncrementCapped(uint32_t* counter) {
  // A counter already above the cap keeps its value rather than being lowered to it.
  if (*counter < 999999u) *counter += 1;
}
