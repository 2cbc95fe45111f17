// The score file "score.dat": everything the game remembers between runs.
//
// Stored form: a 28-byte header, then the body packed with the LZSS codec.
// Every byte from offset 2 on is scrambled with a running key that starts at
// the key byte (offset 1); the checksum at offset 2 is the 16-bit sum of the
// plain bytes from offset 4 to the end. The unpacked body is a sequence of
// chapters, each starting with a 12-byte chapter header (tag, size, size,
// version, flag); readers find chapters by tag and version wherever they
// stand, the writer emits them in a fixed order.
//
// A load never fails: a missing or faulty file gives an empty image, so the
// game always starts. A faulty file (as opposed to a missing one) is moved
// aside to the first free backup name ("<path>.bak", then "<path>.bak2" and
// on) by the next write instead of being replaced, so one bad byte does not
// wipe every record and a later fault keeps the earlier backups. Nothing of
// this reaches the log.
//
// The in-memory image keeps the body as it was unpacked and the high-score
// entries parsed from it; the list nodes that callers build point at those
// entries, so an image outlives every list filled from it. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/score_records.h"

class ByteReader;
class ByteWriter;
class CRandom;

#define SCORE_FILE_NAME "score.dat"

enum : uint32_t {
  SCORE_FILE_HEADER_SIZE = 28,
  SCORE_FILE_VERSION = 10,
  SCORE_FILE_MAX_BODY = 655360,   // room of an image and of the writer's buffer
  // No score file is larger: a larger one is refused unread, as faulty.
  SCORE_FILE_MAX_SIZE = SCORE_FILE_HEADER_SIZE + SCORE_FILE_MAX_BODY,
  SCORE_FILE_KEY_ROTATION = 3,    // the running key's 8-bit rotation per byte
};

enum : uint16_t {
  QZ9K_CHAPTER_SIZE = 12,
  HIGH_SCORE_ENTRY_SIZE = 40,
  LAST_NAME_RECORD_SIZE = 24,
  VERSION_RECORD_SIZE = 28,
};

enum : int {
  HIGH_SCORES_PER_LIST = 10,
  HIGH_SCORE_LISTS = DIFFICULTY_COUNT * SHOT_TYPE_COUNT,  // index difficulty × 6 + shot type
  NAME_LENGTH = 8,
  // The stage byte of an entry whose run cleared every stage.
  HIGH_SCORE_ALL_CLEARED = 0x63,
};
constexpr uint32_t kHighScoreFloor = 100000u;  // 1,000,000 on screen

struct ScoreFileHeader {
  uint8_t reserved0;   // carried over from the file loaded
  uint8_t key;         // drawn at each write
  uint16_t checksum;
  uint16_t version;    // 10
  uint8_t random6;     // drawn at each write, never read
  uint8_t reserved7;   // carried over like reserved0
  uint32_t headerSize; // 28
  uint32_t reserved12; // 0 in the file
  uint32_t endOffset;  // 28 + unpacked body size
  uint32_t unpackedSize;
  uint32_t packedSize;
};

// "HSCR", version 2, 40 bytes. In memory header.flag 1 marks the entry just
// made; the file always holds 0.
struct HighScoreEntry {
  ChapterHeader header;
  uint32_t score;      // divided by ten; on screen followed by the continues
  float slowRate;      // percent, 0 to 100
  uint8_t shotType;    // character × 2 + variant
  uint8_t difficulty;
  uint8_t stage;       // stage reached, or HIGH_SCORE_ALL_CLEARED
  char name[9];
  char date[6];        // "MM/DD"
  uint8_t continues;
  uint8_t reserved;
};

// "LSNM", version 1, 24 bytes: the name last entered.
struct LastNameRecord {
  ChapterHeader header;
  char name[9];
  uint8_t reserved[3];
};

// "VRSM", version 1, 28 bytes: the build that wrote the file (never read).
struct VersionRecord {
  ChapterHeader header;
  char versionText[8];
  uint32_t programSize;
  uint32_t programSum;
};

// A high-score list: the head is a node without an entry, its next the first
// node; sorted by score, highest first. Nodes do not own their entries.
struct HighScoreNode {
  HighScoreNode* prev;
  HighScoreNode* next;
  HighScoreEntry* entry;
};

// Field by field in file order. Text fields always end inside their field;
// names keep only characters of the name-entry grid.
bool ReadScoreFileHeader(ByteReader& in, ScoreFileHeader* h);
void WriteScoreFileHeader(ByteWriter& out, const ScoreFileHeader& h);
bool ReadHighScoreEntry(ByteReader& in, HighScoreEntry* e);
void WriteHighScoreEntry(ByteWriter& out, const HighScoreEntry& e);
bool ReadLastNameRecord(ByteReader& in, LastNameRecord* r);
void WriteLastNameRecord(ByteWriter& out, const LastNameRecord& r);
void WriteVersionRecord(ByteWriter& out, const VersionRecord& r);

// The name-entry grid's characters (a space included); any other byte of a
// name read from a file becomes a space.
bool IsNameCharacter(char c);
void MapToNameGrid(char* name, size_t size);

// The empty last-name record: tag, sizes, version 1, the name 8 spaces.
void InitLastNameRecord(LastNameRecord* r);

// The stored form's running key, from offset 2 to the end.
void ScrambleScoreFile(uint8_t* data, size_t size);
void UnscrambleScoreFile(uint8_t* data, size_t size);

class CScoreFile {
 public:
  // Never null: a missing or faulty file gives an empty image; so does a
  // file above SCORE_FILE_MAX_SIZE, which is not read.
  static CScoreFile* Load(const char* path);
  // The same from stored bytes in memory (the bytes are not changed).
  static CScoreFile* FromBytes(const uint8_t* bytes, size_t size);
  // An image without records, as a missing file gives.
  static CScoreFile* Empty(bool damaged = false);
  // Frees the image's own list and the image.
  static void Free(CScoreFile* image);

  // Without a list the image's own list is emptied and filled; with one the
  // entries are inserted into it. Every "HSCR" version 2 chapter of the shot
  // type and difficulty goes in. Returns the best score of the image's own
  // list, at least kHighScoreFloor; continues (optional) receives that
  // entry's continue count, or 0 when the floor is returned.
  static uint32_t GetHighScores(CScoreFile* image, HighScoreNode* list, int shotType, int difficulty,
                                uint8_t* continues);
  // Links a new node in front of the first node whose score is lower or
  // equal (the newest of equal scores first): its position, 0 the first.
  static int InsertHighScore(HighScoreNode* list, HighScoreEntry* entry);
  // Frees every node after the head.
  static void FreeHighScores(HighScoreNode* list);
  // Each reader walks the chapters again. -1 without a table.
  static int GetSpellCards(const CScoreFile* image, SpellCardRecord* table);  // table of 141
  // 1 when a last-name chapter was copied, else 0 (the record unchanged).
  static int GetLastName(const CScoreFile* image, LastNameRecord* record);
  static int GetClearRecords(const CScoreFile* image, ClearRecord* table);  // table of 6, defaults first
  static int GetPracticeScores(const CScoreFile* image,
                               PracticeScore (*table)[PRACTICE_STAGES][PRACTICE_DIFFICULTIES]);
  // Every "PLST" version 2 chapter over the record (the last one wins): 1
  // when there was one, else 0; -1 without a record.
  static int GetPlayStats(const CScoreFile* image, PlayStats* record);

  bool IsEmpty() const { return m_Chapters.empty(); }
  // The file existed but could not be taken (short, checksum, sizes, version,
  // chapters, a read error), or was taken only in part (a chapter reaching
  // past the end, or an end offset short of the body, left a chapter header's
  // worth of the body unread): the next write moves it aside first.
  bool IsDamaged() const { return m_bDamaged; }

  struct Chapter {
    uint32_t offset;  // in the body
    uint16_t size;
    char tag[4];
    uint8_t version;
  };

  ScoreFileHeader m_Header;
  std::vector<uint8_t> m_Body;        // the unpacked body
  std::vector<Chapter> m_Chapters;    // the walk, in file order
  std::vector<HighScoreEntry> m_Entries;  // every "HSCR" version 2 chapter, in file order
  HighScoreNode m_OwnList;            // the image's own list head
  bool m_bDamaged = false;

 private:
  CScoreFile();
  ~CScoreFile();
  CScoreFile(const CScoreFile&) = delete;
  // FromBytes over stored bytes the image may unscramble in place.
  static CScoreFile* FromStored(uint8_t* file, size_t size);
  CScoreFile& operator=(const CScoreFile&) = delete;
  // Chapters of the tag and version whose record of size bytes lies inside
  // the body, in file order, as readers over the record's bytes.
  template <typename F>
  void ForEachChapter(const char* tag, uint8_t version, size_t size, F visit) const;
};

// What a new file is made of: the result screen's lists and templates and
// the game manager's records.
struct ScoreFileSources {
  const CScoreFile* image = nullptr;  // reserved header bytes carried over; null: 0
  ChapterHeader qz9k{};               // the QZ9K template (tag, size, version 1)
  HighScoreNode* const* lists = nullptr;  // HIGH_SCORE_LISTS heads; null: no scores
  const ClearRecord* clearRecords = nullptr;    // 6
  const SpellCardRecord* spellCards = nullptr;  // 141
  const PracticeScore (*practiceScores)[PRACTICE_STAGES][PRACTICE_DIFFICULTIES] = nullptr;  // [6]
  const LastNameRecord* lastName = nullptr;
  const PlayStats* playStats = nullptr;
};

// The QZ9K chapter header of a valid file.
ChapterHeader Qz9kTemplate();

// The stored file: the chapters in the writer's order (at most ten entries
// per list, placeholders counted but not written; spell cards carrying their
// tag; practice records with a best score), packed, the key and the random
// byte drawn from random, summed and scrambled.
std::vector<uint8_t> BuildScoreFile(const ScoreFileSources& sources, CRandom& random);

// Brings the running time up to date, builds the file with the game's
// random generator and writes it in one piece (WriteWholeFile). A damaged
// file loaded into sources.image is moved aside first; when that fails
// nothing is written. 0, or -1 / -2 as WriteWholeFile reports; error
// (optional) receives the errno of the call that failed.
int WriteScoreFile(const char* path, const ScoreFileSources& sources, int* error = nullptr);

// Where damaged files are kept: backup 1 is "<path>.bak", backup n from 2
// on "<path>.bak<n>"; the next damaged file takes the first free one.
enum : int { SCORE_FILE_BACKUPS = 99 };
void ScoreFileBackupPath(const char* path, int n, char* out, size_t capacity);
