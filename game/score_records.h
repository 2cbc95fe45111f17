// The score-file records the game manager holds during a run, in the form
// "score.dat" stores them: each starts with its 12-byte chapter header, so a
// chapter read from a file is a record and a record written is a chapter.
// The structs mirror the file layout for readability only; the file is
// always read and written field by field (game/score_records_file.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/supervisor.h"  // PlayTimeFields

class ByteReader;
class ByteWriter;

enum : int {
  SCORE_CHAPTER_HEADER_SIZE = 12,
  SPELL_CARD_COUNT = 141,
  SHOT_TYPE_COUNT = 6,
  DIFFICULTY_COUNT = 6,
  PRACTICE_STAGES = 6,
  PRACTICE_DIFFICULTIES = 4,  // Easy to Lunatic
  PLAY_STATS_BLOCKS = 7,      // difficulties 0-5, then all of them
  // The progress byte of a cleared difficulty.
  CLEAR_RECORD_CLEARED = 0x63,
};

struct ChapterHeader {
  char tag[4];
  uint16_t size;   // header included: the step to the next chapter
  uint16_t size2;  // the same again; never read
  uint8_t version;
  uint8_t flag;
  uint16_t reserved;
};

// "CATK", version 1, 120 bytes: one spell card's history.
struct SpellCardRecord {
  ChapterHeader header;
  uint32_t bestBonus[7];  // per shot type, then over all
  uint16_t cardIndex;
  uint8_t check;          // over the name and the counters
  char name[49];
  uint16_t attempts[7];
  uint16_t captures[7];
};

// "CLRD", version 1, 28 bytes: how far a shot type got per difficulty.
struct ClearRecord {
  ChapterHeader header;
  uint8_t noContinue[6];  // runs without a continue: stage number − 1, or 'c'
  uint8_t anyRun[6];
  uint8_t shotType;
  uint8_t reserved[3];
};

// "PSCR", version 1, 24 bytes.
struct PracticeScore {
  ChapterHeader header;
  uint32_t plays;
  uint32_t bestScore;  // divided by ten
  uint8_t shotType;
  uint8_t difficulty;
  uint8_t stage;       // stage index 0-5
  uint8_t reserved;
};

// One block of play counters; every counter stops at 999,999.
struct PlayCounters {
  uint32_t plays;
  uint32_t shotPlays[6];
  uint32_t retries;
  uint32_t clears;
  uint32_t continues;
  uint32_t practicePlays;
};

// "PLST", version 2, 352 bytes.
struct PlayStats {
  ChapterHeader header;
  PlayTimeFields runTime;   // the program's running time
  PlayTimeFields playTime;  // time spent playing
  PlayCounters blocks[PLAY_STATS_BLOCKS];
};

enum : uint16_t {
  SPELL_CARD_RECORD_SIZE = 120,
  CLEAR_RECORD_SIZE = 28,
  PRACTICE_SCORE_SIZE = 24,
  PLAY_STATS_SIZE = 352,
};

// Empty records with their chapter headers (and, for the clear and practice
// records, the index bytes and the reader's defaults).
void InitSpellCardRecord(SpellCardRecord* r, int cardIndex);
void InitClearRecord(ClearRecord* r, int shotType);
void InitPracticeScore(PracticeScore* r, int shotType, int stage, int difficulty);
void InitPlayStats(PlayStats* r);

// A chapter's header: its tag, its size in both fields, its version, the
// rest zero.
void SetChapterHeader(ChapterHeader* h, const char* tag, uint16_t size, uint8_t version);

// Field by field in file order, chapter header included. A read that runs
// past the end fails (false) and leaves the record zeroed where it stopped.
bool ReadChapterHeader(ByteReader& in, ChapterHeader* h);
void WriteChapterHeader(ByteWriter& out, const ChapterHeader& h);
bool ReadSpellCardRecord(ByteReader& in, SpellCardRecord* r);
void WriteSpellCardRecord(ByteWriter& out, const SpellCardRecord& r);
bool ReadClearRecord(ByteReader& in, ClearRecord* r);
void WriteClearRecord(ByteWriter& out, const ClearRecord& r);
bool ReadPracticeScore(ByteReader& in, PracticeScore* r);
void WritePracticeScore(ByteWriter& out, const PracticeScore& r);
bool ReadPlayStats(ByteReader& in, PlayStats* r);
void WritePlayStats(ByteWriter& out, const PlayStats& r);

// Adds 1 unless the counter is already 999,999 or more.
void IncrementCapped(uint32_t* counter);
