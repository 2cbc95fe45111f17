// The stage background file (.std): background objects built of sprites, the
// placements of those objects along the camera path, the background script
// and the stage's four music paths. Little-endian; every offset counts from
// the start of the file.
//
// The one reader (the whole file checked and decoded at load: the loaded
// bytes are never rewritten and no offset is ever turned into a pointer) and
// the one writer (tools, tests and the sample data) of the format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/math3d.h"

constexpr uint32_t STD_MUSIC_OFFSET = 0x290;
constexpr int STD_MUSIC_COUNT = 4;
constexpr uint32_t STD_MUSIC_PATH_SIZE = 128;
constexpr uint32_t STD_OBJECT_OFFSETS = 0x490;  // u32[object count]
constexpr uint32_t STD_OBJECT_HEADER_SIZE = 28;
constexpr uint32_t STD_SPRITE_MIN_SIZE = 28;
constexpr uint32_t STD_PLACEMENT_SIZE = 16;
constexpr uint32_t STD_INSTR_SIZE = 20;
constexpr int32_t STD_SCRIPT_END = -1;
constexpr int STD_OPCODE_COUNT = 32;  // 0-31; higher opcodes are skipped

// Opcodes of the background script.
enum StdOpcode : int16_t {
  STD_OP_POSITION = 0,
  STD_OP_FOG = 1,
  STD_OP_FOG_FADE = 2,
  STD_OP_WAIT_LABEL = 3,
  STD_OP_JUMP = 4,
  STD_OP_EYE_KEY = 5,
  STD_OP_EYE_INTERP = 6,
  STD_OP_FACING_KEY = 7,
  STD_OP_FACING_INTERP = 8,
  STD_OP_UP_KEY = 9,
  STD_OP_UP_INTERP = 10,
  STD_OP_FOV_KEY = 11,
  STD_OP_FOV_INTERP = 12,
  STD_OP_CLEAR_COLOR = 13,
  STD_OP_EYE_FROM = 14,
  STD_OP_EYE_TO = 15,
  STD_OP_EYE_START_TANGENT = 16,
  STD_OP_EYE_END_TANGENT = 17,
  STD_OP_EYE_HERMITE = 18,
  STD_OP_FACING_FROM = 19,
  STD_OP_FACING_TO = 20,
  STD_OP_FACING_START_TANGENT = 21,
  STD_OP_FACING_END_TANGENT = 22,
  STD_OP_FACING_HERMITE = 23,
  STD_OP_UP_FROM = 24,
  STD_OP_UP_TO = 25,
  STD_OP_UP_START_TANGENT = 26,
  STD_OP_UP_END_TANGENT = 27,
  STD_OP_UP_HERMITE = 28,
  STD_OP_BACKDROP_A = 29,
  STD_OP_BACKDROP_B = 30,
  STD_OP_LABEL = 31,
};

// Sprite record types.
enum : int16_t {
  STD_SPRITE_DRAWN = 0,    // updated and drawn
  STD_SPRITE_UPDATED = 1,  // updated only
};

// Object flag bits.
enum : uint8_t {
  STD_OBJECT_RUNNING = 0x1,  // some sprite script of the object still runs
  STD_OBJECT_DRAWN = 0x2,    // passed the culling at least once
};

// One sprite record of an object, decoded.
struct StdSprite {
  int16_t type;      // STD_SPRITE_*; other values >= 0 are started only
  int16_t script;    // sprite script 768 + script
  int32_t instance;  // index into the stage's instance array (given at load)
  platform::Vector3 pos;  // relative to the placement
  float width, height;    // world units; 0: the sprite's declared size
};

// One object, decoded; its sprites are sprites[firstSprite ..
// firstSprite + spriteCount - 1] of StdData.
struct StdObject {
  int8_t layer;    // 0-3 are drawn; an object of any other layer never is
  uint8_t flags;   // STD_OBJECT_*
  platform::Vector3 pos;   // corner of the bounding box
  platform::Vector3 size;
  int32_t firstSprite;
  int32_t spriteCount;
};

struct StdPlacement {
  int16_t object;  // always a valid object index once loaded
  platform::Vector3 pos;
};

// One script instruction: time, opcode and three argument words.
struct StdInstr {
  int32_t time;  // STD_SCRIPT_END ends the script
  int16_t op;
  uint32_t args[3];
  int32_t I(int k) const { return static_cast<int32_t>(args[k]); }
  float F(int k) const;
  uint32_t C(int k) const { return args[k]; }
};

// The decoded file. The end records of the three lists are not stored:
// script[instrCount] is the end record (time -1) the reader appends.
struct StdData {
  int32_t nSpriteRecords = 0;  // the header's count (at most this many records)
  std::vector<StdObject> objects;
  std::vector<StdSprite> sprites;
  std::vector<StdPlacement> placements;
  std::vector<StdInstr> script;  // ends with one STD_SCRIPT_END record
  char music[STD_MUSIC_COUNT][STD_MUSIC_PATH_SIZE] = {};

  int ObjectCount() const { return static_cast<int>(objects.size()); }
  int InstrCount() const { return static_cast<int>(script.size()) - 1; }  // without the end record
};

// Checks and decodes a whole file: the header, every object offset and
// object, every sprite record (a size of at least 28 bytes, the list closed
// by a negative type inside the file), the placement list (object indexes
// inside the table, closed inside the file), the script (closed by time -1
// inside the file, jump targets inside the script), the music paths
// (NUL-terminated in their fields) and the sprite-record count against the
// records found. 0, or -1 with a short reason (for tests) when given.
int ReadStdFile(const uint8_t* data, size_t size, StdData* out, const char** reason = nullptr);

// ---------------------------------------------------------------------------
// Writer

struct StdSpriteDesc {
  int16_t type = STD_SPRITE_DRAWN;
  int16_t script = 0;
  platform::Vector3 pos{0.0f, 0.0f, 0.0f};
  float width = 0.0f, height = 0.0f;
  int16_t recordSize = STD_SPRITE_MIN_SIZE;  // >= 28 pads the record
};

struct StdObjectDesc {
  int8_t layer = 0;
  platform::Vector3 pos{0.0f, 0.0f, 0.0f};
  platform::Vector3 size{0.0f, 0.0f, 0.0f};
  std::vector<StdSpriteDesc> sprites;
};

struct StdInstrDesc {
  int32_t time;
  int16_t op;
  uint32_t args[3];
};
// Argument builders for StdInstrDesc.
uint32_t StdArgF(float f);
inline uint32_t StdArgI(int32_t v) { return static_cast<uint32_t>(v); }

struct StdFileDesc {
  std::vector<StdObjectDesc> objects;
  std::vector<StdPlacement> placements;
  std::vector<StdInstrDesc> script;  // the end record is appended
  std::string music[STD_MUSIC_COUNT];
  int32_t spriteRecordCount = -1;    // -1: the real total
};

// Where WriteStdFile put each part (for tests that damage a field).
struct StdFileLayout {
  uint32_t placements;
  uint32_t script;
  std::vector<uint32_t> objects;
};

std::vector<uint8_t> WriteStdFile(const StdFileDesc& desc, StdFileLayout* layout = nullptr);

// Instruction builders of the writer.
StdInstrDesc StdInstrI(int32_t time, int16_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0);
StdInstrDesc StdInstrF(int32_t time, int16_t op, float a = 0.0f, float b = 0.0f, float c = 0.0f);
// Op 1: colour, start, end.
StdInstrDesc StdInstrFog(int32_t time, uint32_t color, float start, float end);
