/*
 * Reads and checks the packed data archive, and builds one. Open creates the file object,
 * ReadHeader checks the 16-byte header and the table bounds before unpacking the whole table, and
 * ParseEntries copies its rows plus a closing row that holds the table offset, so each entry's
 * packed size is the next row's offset minus its own. ReadEntry finds a row by name, reopens the
 * archive and unpacks that one entry. OpenDataArchiveAt opens an archive and refuses it unless its
 * version marker matches this build's text byte for byte. CArcWriter packs entries in memory and
 * lays them out in the same format.
 */
#include "core/archive.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/lzss.h"
#include "core/supervisor.h"

// The build's data version, derived at configure time (cmake/data_version.cmake).
#ifndef QZ09_DATA_VERSION
#define QZ09_DATA_VERSION "unversioned"
#endif

CArcFile g_ArcFile;

namespace {

// Compared without its NUL; DataVersionTextSize leaves it out.
const char kDataVersionText[] = "qz09 data " QZ09_DATA_VERSION "\r\n";

// An entry table or an entry never unpacks to more than 8 bytes per packed
// byte (a 9-bit literal gives 1 byte, an 18-bit match at most 18), plus one
// token completed by the zero fill past the end.
int64_t MaxUnpackedSize(int64_t packedSize) { return packedSize * 8 + LZSS_MAX_MATCH; }

// The smallest table row: a one-letter name, its NUL and three 32-bit values.
constexpr int32_t kMinRowSize = 2 + 12;
// Tables and entries beyond this are refused before any allocation.
constexpr int64_t kMaxUnpackedTable = 64 << 20;

// Only A–Z are folded; every other byte, non-ASCII included, must match exactly.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  // Equal only when both strings end together: "ab" against "AB" matches, "ab" against "abc" does
  // not.
  return *a == *b;
}

// A malloc'd, NUL-terminated copy the caller frees with free(); null when allocation fails.
char* CopyString(const char* s, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, s, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

const char* DataVersionText() { return kDataVersionText; }
int32_t DataVersionTextSize() { return static_cast<int32_t>(sizeof kDataVersionText - 1); }

CArcFile::CArcFile() : m_pEntries(nullptr), m_nEntries(0), m_pszPath(nullptr), m_pFile(nullptr) {}

CArcFile::~CArcFile() { Close(); }

// Every pointer is nulled after freeing, so Close may run again on a closed archive. Only the
// first m_nEntries rows are walked, since the closing row's name is null.
void CArcFile::Close() {
  std::free(m_pszPath);
  m_pszPath = nullptr;
  if (m_pEntries) {
    for (int32_t i = 0; i < m_nEntries; ++i) std::free(m_pEntries[i].name);
    std::free(m_pEntries);
    m_pEntries = nullptr;
  }
  delete m_pFile;
  m_pFile = nullptr;
  m_nEntries = 0;
}

bool CArcFile::Open(const char* path) {
  Close();
  if (!path) return false;
  // The file object is made before the header read; the path is copied only once the header and
  // table pass every check.
  m_pFile = new CWinFile;
  if (!ReadHeader(path)) {
    Close();
    return false;
  }
  m_pszPath = CopyString(path, std::strlen(path));
  if (!m_pszPath) {
    Close();
    return false;
  }
  return true;
}

bool CArcFile::ReadHeader(const char* path) {
  if (!m_pFile->Open(path, "r")) return false;
  uint8_t header[ARCHIVE_HEADER_SIZE];
  if (m_pFile->Read(header, sizeof header) != sizeof header) return false;
  ByteReader r(header, sizeof header);
  char magic[4];
  r.Bytes(magic, 4);
  int32_t count = r.I32();
  int64_t fileSize = m_pFile->GetSize();
  uint32_t tableOffset = r.U32();
  uint32_t tableSize = r.U32();
  if (!r.Ok() || std::memcmp(magic, ARCHIVE_MAGIC, 4) != 0) return false;
  // The file size is kept within 31 bits so that every offset fits an int32_t.
  if (count <= 0 || fileSize > 0x7fffffff) return false;
  if (tableOffset < ARCHIVE_HEADER_SIZE || tableOffset >= fileSize) return false;
  int64_t packedTableSize = fileSize - tableOffset;
  // The unpacked table size is bounded by 64 MiB and by what the packed bytes could possibly
  // unpack to.
  if (tableSize == 0 || tableSize > kMaxUnpackedTable || tableSize > MaxUnpackedSize(packedTableSize))
    return false;
  // Each row takes at least 14 bytes: a 140-byte table holds at most 10 entries.
  if (static_cast<int64_t>(count) > static_cast<int64_t>(tableSize) / kMinRowSize) return false;

  if (!m_pFile->Seek(tableOffset, FILE_SEEK_BEGIN)) return false;
  uint8_t* packed = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(packedTableSize)));
  if (!packed) return false;
  bool ok = m_pFile->Read(packed, static_cast<size_t>(packedTableSize)) == static_cast<size_t>(packedTableSize);
  uint8_t* table = nullptr;
  int32_t decoded = 0;
  if (ok) {
    table = LzssDecode(packed, static_cast<int32_t>(packedTableSize), nullptr,
                       static_cast<int32_t>(tableSize), &decoded);
    // The table must unpack to exactly its stated size; a short result is refused.
    ok = table && decoded == static_cast<int32_t>(tableSize);
  }
  std::free(packed);
  if (ok) {
    // Set before ParseEntries, which reads its count from m_nEntries; on failure Open's Close
    // clears it again.
    m_nEntries = count;
    ok = ParseEntries(table, static_cast<int32_t>(tableSize), static_cast<int32_t>(tableOffset));
  }
  // The row names are copies, so the unpacked table can go.
  std::free(table);
  return ok;
}

bool CArcFile::ParseEntries(const uint8_t* table, int32_t tableSize, int32_t tableOffset) {
  int32_t count = m_nEntries;
  if (count <= 0 || !table || tableSize <= 0) return false;
  // calloc zeroes all count + 1 rows, so on a failure partway through, the names not yet filled
  // are null when Close frees them.
  m_pEntries = static_cast<ArcEntryRow*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(ArcEntryRow)));
  if (!m_pEntries) return false;
  ByteReader r(table, static_cast<size_t>(tableSize));
  // Offsets must not decrease and must not start inside the header.
  int32_t previousOffset = ARCHIVE_HEADER_SIZE;
  for (int32_t i = 0; i < count; ++i) {
    size_t length = 0;
    const char* name = r.CString(&length);
    uint32_t offset = r.U32();
    int32_t size = r.I32();
    uint32_t extra = r.U32();
    if (!r.Ok() || length == 0 || length > ARCHIVE_NAME_MAX) return false;
    // Data lies between the header and the table, in table order.
    if (offset < static_cast<uint32_t>(previousOffset) || offset > static_cast<uint32_t>(tableOffset) || size < 0)
      return false;
    ArcEntryRow& row = m_pEntries[i];
    row.name = CopyString(name, length);
    if (!row.name) return false;
    row.offset = static_cast<int32_t>(offset);
    row.size = size;
    row.extra = extra;
    previousOffset = row.offset;
  }
  // Bytes left after the last row refuse the table.
  if (!r.AtEnd()) return false;
  m_pEntries[count].name = nullptr;
  m_pEntries[count].offset = tableOffset;
  for (int32_t i = 0; i < count; ++i) {
    // Offsets 16 and 116 give 100 packed bytes, so the first entry may claim at most 800 +
    // LZSS_MAX_MATCH bytes.
    int64_t packedSize = m_pEntries[i + 1].offset - m_pEntries[i].offset;
    if (m_pEntries[i].size > MaxUnpackedSize(packedSize)) return false;
  }
  return true;
}

const ArcEntryRow* CArcFile::FindEntry(const char* name) const {
  if (!m_pEntries || !name) return nullptr;
  // A linear search; the first row with a matching name wins.
  for (int32_t i = 0; i < m_nEntries; ++i)
    if (EqualsIgnoringAsciiCase(m_pEntries[i].name, name)) return &m_pEntries[i];
  return nullptr;
}

int32_t CArcFile::GetEntrySize(const char* name) const {
  const ArcEntryRow* row = FindEntry(name);
  // A missing entry and an empty one both report 0.
  return row ? row->size : 0;
}

uint8_t* CArcFile::ReadEntry(const char* name, uint8_t* destination) {
  const ArcEntryRow* row = FindEntry(name);
  if (!row || !m_pFile || !m_pszPath) return nullptr;
  if (!m_pFile->Open(m_pszPath, "r")) return nullptr;
  // row[1] is the next row, or the closing row for the last entry, so this is the entry's packed
  // length.
  int32_t packedSize = row[1].offset - row->offset;
  if (!m_pFile->Seek(row->offset, FILE_SEEK_BEGIN)) return nullptr;
  // At least one byte is allocated, so an entry with no packed bytes still gets a block.
  uint8_t* packed = static_cast<uint8_t*>(std::malloc(packedSize > 0 ? static_cast<size_t>(packedSize) : 1));
  if (!packed) return nullptr;
  // A file cut or replaced since it was opened reads short and fails.
  if (m_pFile->Read(packed, static_cast<size_t>(packedSize)) != static_cast<size_t>(packedSize)) {
    std::free(packed);
    return nullptr;
  }
  int32_t decoded = 0;
  uint8_t* out = LzssDecode(packed, packedSize, destination, row->size, &decoded);
  std::free(packed);
  // On a short unpack, a block made here is freed, but a caller's destination is left to the
  // caller.
  if (out && decoded != row->size) {
    if (!destination) std::free(out);
    return nullptr;
  }
  return out;
}

int OpenDataArchiveAt(const char* path, uint8_t** versionData, int32_t* versionSize) {
  // Outputs are cleared first, so every failure leaves them null and 0.
  if (versionData) *versionData = nullptr;
  if (versionSize) *versionSize = 0;
  if (!g_ArcFile.Open(path)) {
    // Whole-frame count plus the fractional part, so the width and alpha ramps move smoothly
    // between ticks; 12 frames with fraction 0.5 gives 12.5.
    g_LogBuffer.PrintfError("error : データファイルが存在しません\r\n");
    return -1;
  }
  uint8_t* marker = LoadFile(DATA_VERSION_ENTRY_NAME, 0);
  int32_t size = marker ? LastLoadedFileSize : 0;
  // The marker must be present, exactly as long as this build's text, and identical to it.
  if (!marker || size != DataVersionTextSize() || std::memcmp(marker, kDataVersionText, size) != 0) {
    std::free(marker);
    g_LogBuffer.PrintfError("error : データのバージョンが違います\r\n");
    return -1;
  }
  // The caller owns the marker only when it passes both out-pointers.
  if (versionData && versionSize) {
    *versionData = marker;
    *versionSize = size;
  } else {
    std::free(marker);
  }
  return 0;
}

int OpenDataArchive() {
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (OpenDataArchiveAt(DATA_ARCHIVE_NAME, &data, &size) != 0) return -1;
  // Any earlier marker block is freed before the new one replaces it.
  std::free(g_Supervisor.m_pVersionData);
  g_Supervisor.m_pVersionData = data;
  g_Supervisor.m_nVersionDataSize = static_cast<uint32_t>(size);
  return 0;
}

// ---------------------------------------------------------------------------

uint32_t ArcEntryChecksum(const void* data, int32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  // A plain byte sum that wraps modulo 2^32.
  for (int32_t i = 0; i < size; ++i) sum += p[i];
  return sum;
}

bool CArcWriter::AddEntry(const char* name, const void* data, int32_t size) {
  if (!name || size < 0 || (size > 0 && !data)) return false;
  // Only the part PathBaseName returns is stored as the entry's name.
  const char* base = PathBaseName(name);
  size_t length = std::strlen(base);
  if (length == 0 || length > ARCHIVE_NAME_MAX) return false;
  // Duplicates are refused under the same ASCII-case rule that FindEntry matches by.
  for (const Entry& e : m_Entries)
    if (EqualsIgnoringAsciiCase(e.name.c_str(), base)) return false;
  int32_t packedSize = 0;
  uint8_t* packed = LzssEncode(static_cast<const uint8_t*>(data), size, &packedSize);
  if (!packed) return false;
  Entry entry;
  entry.name.assign(base, length);
  entry.packed.assign(packed, packed + packedSize);
  entry.size = size;
  // The byte sum of the unpacked data goes into the row's spare value.
  entry.checksum = ArcEntryChecksum(data, size);
  std::free(packed);
  m_Entries.push_back(std::move(entry));
  return true;
}

bool CArcWriter::AddDataVersionEntry() {
  return AddEntry(DATA_VERSION_ENTRY_NAME, kDataVersionText, DataVersionTextSize());
}

bool CArcWriter::Build(ByteWriter& out) const {
  // Cleared first, so a failed build leaves an empty image.
  out.Clear();
  if (m_Entries.empty()) return false;
  // The header plus every packed entry; this sum is also the table offset.
  uint64_t dataEnd = ARCHIVE_HEADER_SIZE;
  for (const Entry& e : m_Entries) dataEnd += e.packed.size();
  if (dataEnd > 0x7fff0000u) return false;
  ByteWriter table;
  // Entries keep insertion order: packed sizes 10 and 20 give offsets 16 and 26, with the table at
  // 46.
  uint32_t offset = ARCHIVE_HEADER_SIZE;
  for (const Entry& e : m_Entries) {
    WriteArcTableRow(table, e.name.c_str(), offset, e.size, e.checksum);
    offset += static_cast<uint32_t>(e.packed.size());
  }
  int32_t packedTableSize = 0;
  uint8_t* packedTable = LzssEncode(table.Data(), static_cast<int32_t>(table.Size()), &packedTableSize);
  if (!packedTable) return false;
  // The whole image must fit the 31-bit file size that ReadHeader accepts.
  if (dataEnd + packedTableSize > 0x7fffffffu) {
    std::free(packedTable);
    return false;
  }
  out.Reserve(static_cast<size_t>(dataEnd) + packedTableSize);
  // The header records the unpacked table size, not the packed one, as ReadHeader expects.
  WriteArcHeader(out, ARCHIVE_MAGIC, static_cast<int32_t>(m_Entries.size()), static_cast<uint32_t>(dataEnd),
                 static_cast<uint32_t>(table.Size()));
  for (const Entry& e : m_Entries) out.Bytes(e.packed.data(), e.packed.size());
  out.Bytes(packedTable, static_cast<size_t>(packedTableSize));
  std::free(packedTable);
  return true;
}

int CArcWriter::WriteFile(const char* path) const {
  ByteWriter image;
  if (!Build(image)) return -1;
  return WriteWholeFile(path, image.Data(), static_cast<int32_t>(image.Size()));
}

void WriteArcHeader(ByteWriter& out, const char* magic, int32_t count, uint32_t tableOffset,
                    uint32_t tableSize) {
  // Field order matches ReadHeader: magic, count, table offset, table size.
  out.Bytes(magic, 4);
  out.I32(count);
  out.U32(tableOffset);
  out.U32(tableSize);
}

void WriteArcTableRow(ByteWriter& out, const char* name, uint32_t offset, int32_t size, uint32_t extra) {
  // Row order matches ParseEntries: name with its NUL, offset, size, spare value.
  out.CString(name);
  out.U32(offset);
  out.I32(size);
  out.U32(extra);
}
