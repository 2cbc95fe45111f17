// The data archive "qz09tr.dat" and its reader. Entries are found by base
// name, ASCII case ignored, and read on demand: each read opens the archive
// again, reads one entry's packed bytes and unpacks them; nothing is cached.
//
// File layout (little-endian):
//   0  magic "MRC4"
//   4  entry count (> 0)
//   8  table offset (below the file size)
//   12 unpacked size of the entry table
//   16 the entries, each LZSS-packed, back to back in table order
//   table offset .. end of file: the entry table, LZSS-packed
// Entry table row: NUL-terminated name, data offset, unpacked size, and a
// value the reader carries but never uses (the writer puts the byte sum of
// the unpacked entry there).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteWriter;
class CWinFile;

#define DATA_ARCHIVE_NAME "qz09tr.dat"
#define ARCHIVE_MAGIC "MRC4"
// The data-version marker entry: its text names the build of the data, and
// the program refuses an archive whose marker is missing or differs.
#define DATA_VERSION_ENTRY_NAME "qz09ver.txt"

enum : int32_t {
  ARCHIVE_HEADER_SIZE = 16,
  ARCHIVE_NAME_MAX = 255,  // longest entry name, without its NUL
};

struct ArcEntryRow {
  char* name;       // own copy; null in the closing row
  int32_t offset;   // data offset from the start of the file
  int32_t size;     // unpacked size
  uint32_t extra;   // carried, never used
};

class CArcFile {
 public:
  CArcFile();
  ~CArcFile();

  // Reads and checks the header and the whole entry table; a damaged or
  // hostile file is refused (false) and leaves the archive closed.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return m_pEntries != nullptr; }

  // Unpacked size of the first entry of that name, 0 when none or closed.
  int32_t GetEntrySize(const char* name) const;
  // Unpacks the entry into destination, or into a new block (freed with
  // free()) when destination is null. Null on any failure, also when the
  // entry unpacks to fewer bytes than its size.
  uint8_t* ReadEntry(const char* name, uint8_t* destination);

  // The first row whose name matches ignoring ASCII case, or null.
  const ArcEntryRow* FindEntry(const char* name) const;

  bool ReadHeader(const char* path);
  bool ParseEntries(const uint8_t* table, int32_t tableSize, int32_t tableOffset);

  ArcEntryRow* m_pEntries;  // m_nEntries + 1 rows; the last holds the table offset
  int32_t m_nEntries;
  char* m_pszPath;
  CWinFile* m_pFile;
};

extern CArcFile g_ArcFile;

// The marker entry's bytes for this build of the program (its text, no NUL).
const char* DataVersionText();
int32_t DataVersionTextSize();

// Opens "qz09tr.dat" next to the program and loads its data-version marker
// into g_Supervisor (m_pVersionData / m_nVersionDataSize; the supervisor's
// unloader frees it): 0, or -1 with the fatal lines logged.
int OpenDataArchive();
// The same for an archive at any path (absolute, or relative to the
// program's directory); the marker block goes to the caller (freed with
// free()), or is freed here when the out-pointers are null.
int OpenDataArchiveAt(const char* path, uint8_t** versionData, int32_t* versionSize);

// ---------------------------------------------------------------------------
// The archive writer, for the packer, the sample-data tool and the tests.
// The program itself writes no archive.

class CArcWriter {
 public:
  // Packs the bytes under the base name of name. false when the name is
  // empty, too long or already present (ASCII case ignored), or packing fails.
  bool AddEntry(const char* name, const void* data, int32_t size);
  // The marker entry of this build.
  bool AddDataVersionEntry();
  int32_t GetEntryCount() const { return static_cast<int32_t>(m_Entries.size()); }

  // The archive image; false when it would not fit the format's 32-bit
  // offsets or holds no entry.
  bool Build(ByteWriter& out) const;
  // Builds and writes with WriteWholeFile: 0, -1 or -2 as it returns; -1
  // also when the image cannot be built.
  int WriteFile(const char* path) const;

 private:
  struct Entry {
    std::string name;
    std::vector<uint8_t> packed;
    int32_t size;
    uint32_t checksum;
  };
  std::vector<Entry> m_Entries;
};

// Pieces of the image for hand-made archives (damaged ones in tests).
void WriteArcHeader(ByteWriter& out, const char* magic, int32_t count, uint32_t tableOffset,
                    uint32_t tableSize);
void WriteArcTableRow(ByteWriter& out, const char* name, uint32_t offset, int32_t size,
                      uint32_t extra);
// The byte sum the writer stores in each row's spare value.
uint32_t ArcEntryChecksum(const void* data, int32_t size);
