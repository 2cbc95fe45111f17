// The sprite and animation file (.anm): one or more entries laid end to end,
// each a header, sprite rectangles, sprite scripts and a texture (a file in
// the archive, an empty texture or an embedded raw image). Every offset in an
// entry counts from the start of that entry; all fields are little-endian.
//
// The one reader (bounded header/record reads and the whole-entry validation
// the loader runs before it touches any table) and the one writer (for tests,
// tools and the sample data) of the format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteWriter;

constexpr int32_t ANM_VERSION = 2;
constexpr uint32_t ANM_HEADER_SIZE = 64;
constexpr uint32_t ANM_SPRITE_DEF_SIZE = 20;
constexpr uint32_t ANM_SCRIPT_REF_SIZE = 8;
constexpr uint32_t ANM_IMAGE_HEADER_SIZE = 16;
constexpr int ANM_FORMAT_COUNT = 6;  // indexes of TextureFormatTable

// Byte offsets of the header fields. The loader writes SLOT, SPRITE_BASE and
// OWNS_BUFFER in place.
enum AnmHeaderField : uint32_t {
  ANM_FIELD_SPRITE_COUNT = 0,
  ANM_FIELD_SCRIPT_COUNT = 4,
  ANM_FIELD_SLOT = 8,
  ANM_FIELD_TEXTURE_WIDTH = 12,
  ANM_FIELD_TEXTURE_HEIGHT = 16,
  ANM_FIELD_FORMAT = 20,
  ANM_FIELD_COLOR_KEY = 24,
  ANM_FIELD_NAME_OFFSET = 28,
  ANM_FIELD_SPRITE_BASE = 32,
  ANM_FIELD_ALPHA_NAME_OFFSET = 36,
  ANM_FIELD_VERSION = 40,
  ANM_FIELD_PRIORITY = 44,
  ANM_FIELD_IMAGE_OFFSET = 48,
  ANM_FIELD_HAS_IMAGE = 52,
  ANM_FIELD_OWNS_BUFFER = 53,
  ANM_FIELD_NEXT_OFFSET = 56,
  ANM_FIELD_SPRITE_OFFSETS = 64,
};

// A decoded copy of an entry header (the loaded bytes stay the reference).
struct AnmEntryHeader {
  int32_t nSprites;
  int32_t nScripts;
  int32_t nSlot;
  int32_t nTextureWidth;   // declared pixels
  int32_t nTextureHeight;
  int32_t nFormat;         // TextureFormatTable index
  uint32_t dwColorKey;     // 0: none
  int32_t nNameOffset;
  int32_t nSpriteBase;
  int32_t nAlphaNameOffset;  // 0: none
  int32_t nVersion;
  int32_t nPriority;
  int32_t nImageOffset;
  uint8_t bHasImage;
  uint8_t bOwnsBuffer;
  int32_t nNextOffset;     // 0 ends the chain
};

// One sprite rectangle in declared pixels.
struct AnmSpriteDef {
  int32_t id;
  float x, y, width, height;
};

// One script reference: id and offset of the first instruction.
struct AnmScriptRef {
  int32_t id;
  int32_t offset;
};

// The header of an embedded raw image; rows follow at offset 16.
struct AnmImageInfo {
  int16_t nFormat;
  int16_t nWidth;
  int16_t nHeight;
};

// Bytes per pixel of a format index (UNKNOWN counts 4); 0 outside 0-5.
int AnmFormatBytesPerPixel(int formatIndex);

// Reads the 64-byte header of the entry at the start of [entry, entry + size);
// false when it does not fit.
bool ReadAnmEntryHeader(const uint8_t* entry, size_t size, AnmEntryHeader* header);
// Record i of the entry; false when the record or its offset lies outside.
bool ReadAnmSpriteDef(const uint8_t* entry, size_t size, const AnmEntryHeader& header, int i, AnmSpriteDef* def);
bool ReadAnmScriptRef(const uint8_t* entry, size_t size, const AnmEntryHeader& header, int i, AnmScriptRef* ref);
bool ReadAnmImageInfo(const uint8_t* entry, size_t size, const AnmEntryHeader& header, AnmImageInfo* image);
// The NUL-terminated name at an offset inside the entry, or null.
const char* ReadAnmName(const uint8_t* entry, size_t size, int32_t offset);

// Checks an entry against the bytes that hold it before anything is loaded
// from it: counts, every offset and record, names with their NUL, the format
// indexes, the declared and embedded image sizes, ids, the chain link and
// every script (instruction sizes, opcode argument room, jump targets on an
// instruction boundary of the same script, the closing op -1, and no
// instruction of one script straddling another's). size counts from the
// entry to the end of the loaded buffer; a chained entry's offsets must stay
// before the next entry (AnmEntryExtent). The version is the caller's test.
// Returns 0, or -1 with a short reason in *reason (for tests) when given.
// Scripts at one offset are walked once; scripts entering a run at other
// points walk it again, at most size + 65,536 instruction visits in all
// (past that the entry is refused); *visits (when given) receives the count.
int ValidateAnmEntry(const uint8_t* entry, size_t size, const char** reason = nullptr, uint64_t* visits = nullptr);
// The bytes that belong to a validated entry: up to the next entry, or size.
inline size_t AnmEntryExtent(const AnmEntryHeader& header, size_t size) {
  return header.nNextOffset > 0 ? static_cast<size_t>(header.nNextOffset) : size;
}

// ---------------------------------------------------------------------------
// Writer

// An instruction argument as its four bytes.
struct SprtArg {
  uint32_t bits;
  static SprtArg I(int32_t v) { return SprtArg{static_cast<uint32_t>(v)}; }
  static SprtArg F(float f);
};

// Builds one script: instructions in order; Offset() before an Op() is the
// byte offset a jump to that instruction uses.
class SprtScriptBuilder {
 public:
  SprtScriptBuilder& Op(int opcode, int time, std::initializer_list<SprtArg> args = {}, uint16_t varMask = 0);
  // An instruction with an explicit size field (tests of damaged scripts).
  SprtScriptBuilder& RawOp(int opcode, int time, uint16_t size, std::initializer_list<SprtArg> args, uint16_t varMask = 0);
  uint32_t Offset() const { return static_cast<uint32_t>(m_Bytes.size()); }
  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

 private:
  std::vector<uint8_t> m_Bytes;
};

struct AnmImageDesc {
  int16_t nFormat = 1;
  int16_t nWidth = 0;
  int16_t nHeight = 0;
  std::vector<uint8_t> pixels;  // nHeight rows of nWidth × bytes per pixel
};

struct AnmScriptDesc {
  int32_t id;
  std::vector<uint8_t> code;  // SprtScriptBuilder::Bytes()
};

struct AnmEntryDesc {
  int32_t nTextureWidth = 256;
  int32_t nTextureHeight = 256;
  int32_t nFormat = 1;
  uint32_t dwColorKey = 0;
  std::string textureName;   // "@..." for an empty texture
  std::string alphaName;     // empty: none
  int32_t nVersion = ANM_VERSION;
  int32_t nPriority = 0;
  bool bHasImage = false;
  AnmImageDesc image;
  std::vector<AnmSpriteDef> sprites;
  std::vector<AnmScriptDesc> scripts;
};

// Where WriteAnmEntry put each part, relative to the entry (for tests that
// damage a field).
struct AnmEntryLayout {
  uint32_t nStart;  // of the entry in the file
  uint32_t nSize;
  uint32_t nSpriteDefs;
  std::vector<uint32_t> scriptOffsets;
  uint32_t nName;
  uint32_t nAlphaName;
  uint32_t nImage;
};

// Appends one entry; its next-entry field is 0 unless chained by WriteAnmFile.
void WriteAnmEntry(ByteWriter& writer, const AnmEntryDesc& entry, AnmEntryLayout* layout = nullptr);
// A whole file of chained entries (each starting on a 4-byte boundary).
std::vector<uint8_t> WriteAnmFile(const std::vector<AnmEntryDesc>& entries, std::vector<AnmEntryLayout>* layouts = nullptr);
