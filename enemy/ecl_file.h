// The enemy script file (.ecl): subs (instruction streams the enemy script
// interpreter runs) and up to 16 stage timelines (timed records that spawn
// enemies and hold the stage), addressed through 32-bit offsets from the
// first byte of the file. Little-endian throughout:
//
//   0   int16      sub count n
//   2   int16      timeline count t (0 to 16)
//   4   uint32[16] timeline offsets (all 16 slots present; those from t on
//                  are not read)
//   68  uint32[n]  sub offsets
//
// An instruction is a 12-byte header (int32 time, int16 opcode, int16 size,
// one unused byte, uint8 difficulty mask, uint16 parameter mask) and its
// parameters. A timeline record is an 8-byte header (int16 time, argument,
// opcode, size) and its data; a negative time ends the timeline.
//
// This is the one reader (header, records, validation), the one opcode
// table and the one writer of the format; the loaded file object CEclFile
// keeps the image and its offsets, and runs the subs (enemy/ecl_interpreter.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class CEnemy;
struct EclContext;

constexpr int ECL_TIMELINE_SLOTS = 16;
constexpr uint32_t ECL_HEADER_SIZE = 68;  // counts and the 16 timeline slots
constexpr uint32_t ECL_INSTRUCTION_HEADER_SIZE = 12;
constexpr uint32_t ECL_RECORD_HEADER_SIZE = 8;
constexpr uint32_t ECL_SPAWN_RECORD_SIZE = 32;
constexpr uint32_t ECL_BOSS_INTERRUPT_RECORD_SIZE = 16;
constexpr int ECL_OPCODE_COUNT = 160;  // 1 to 160; 0 and others do nothing
constexpr int ECL_MAX_PARAMS = 16;
constexpr uint32_t ECL_TITLE_SIZE = 48;  // the spell-card title field

// Variable codes: a parameter whose mask bit is set holds one of these
// (as an integer or as a float) instead of a value.
constexpr int32_t ECL_VAR_FIRST = 10000;
constexpr int32_t ECL_VAR_LAST = 10073;

// The one-byte XOR with which spell-card titles are stored.
constexpr uint8_t SpellCardTitleKey = 0xA5;

// The file names of the stages' script files; stage 0 is a placeholder and
// the table ends at stage 3. Null for a stage without one.
const char* EclFileNameForStage(int stage);

// ---- Instructions ---------------------------------------------------------

struct EclInstruction {
  static int32_t Time(const uint8_t* p) { return Load<int32_t>(p + 0); }
  static int16_t Opcode(const uint8_t* p) { return Load<int16_t>(p + 4); }
  static int16_t Size(const uint8_t* p) { return Load<int16_t>(p + 6); }
  static uint8_t DifficultyMask(const uint8_t* p) { return p[9]; }
  static uint16_t ParamMask(const uint8_t* p) { return Load<uint16_t>(p + 10); }

  template <typename T>
  static T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  template <typename T>
  static void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
  }
};

// Parameter kinds of the opcode table. Lower case: read through the
// variable readers when the parameter's mask bit is set; upper case: taken
// as stored (no mask bit).
enum EclParamKind : char {
  ECL_PARAM_INT = 'i',      // int32
  ECL_PARAM_FLOAT = 'f',    // float32
  ECL_PARAM_SHORT = 'h',    // int16
  ECL_PARAM_RAW_INT = 'I',
  ECL_PARAM_RAW_FLOAT = 'F',
  ECL_PARAM_RAW_SHORT = 'H',
  ECL_PARAM_RAW_USHORT = 'W',  // uint16
  ECL_PARAM_RAW_FLAGS = 'U',   // uint32, written in hexadecimal
  ECL_PARAM_RAW_BYTE = 'B',
  ECL_PARAM_TITLE = 'T',       // 48 bytes, scrambled with SpellCardTitleKey
};

struct EclParamDef {
  char kind;        // EclParamKind
  uint8_t offset;   // from the start of the instruction
  uint8_t size;     // bytes
  int8_t maskBit;   // -1 for the raw kinds
};

// Which code runs an opcode: the interpreter itself, or the handler table
// of the enemy actions.
enum EclOpcodeClass : uint8_t {
  ECL_CLASS_NONE = 0,    // 0 and unknown opcodes: nothing
  ECL_CLASS_CORE = 1,    // flow, variables, arithmetic, waits, interrupts
  ECL_CLASS_ACTION = 2,  // movement, firing, enemy state (g_EclActions)
};

struct EclOpcodeInfo {
  const char* name;       // null for an unknown opcode
  const char* signature;  // one EclParamKind letter per parameter
  uint8_t opClass;        // EclOpcodeClass
  int8_t paramCount;
  int8_t jumpParam;       // index of the (time, offset) pair of a jump, or -1
  uint8_t size;           // the instruction's size: header and parameters
  uint16_t varMask;       // the mask bits the opcode gives a meaning
  EclParamDef params[ECL_MAX_PARAMS];
};

// The entry of opcode op (1 to 160); an entry with a null name for any
// other value.
const EclOpcodeInfo& EclOpcode(int op);
// The opcode named name (ASCII case ignored), or 0.
int EclOpcodeByName(const char* name);

// Opcode numbers the interpreter and the tests name.
enum EclOp : int16_t {
  ECL_OP_END = 1,
  ECL_OP_JUMP = 2,
  ECL_OP_LOOP = 3,
  ECL_OP_CALL = 41,
  ECL_OP_RETURN = 42,
  ECL_OP_WAIT = 45,
  ECL_OP_RAISE_INTERRUPT = 109,
  ECL_OP_SPELL_CARD = 90,
};

// ---- Timeline records -----------------------------------------------------

enum TimelineOpcode : int16_t {
  TIMELINE_SPAWN = 0,
  TIMELINE_SPAWN_DEFAULT = 1,
  TIMELINE_SPAWN_MIRRORED = 2,
  TIMELINE_SPAWN_DEFAULT_MIRRORED = 3,
  TIMELINE_SPAWN_RANDOM = 4,
  TIMELINE_SPAWN_DEFAULT_RANDOM = 5,
  TIMELINE_SPAWN_RANDOM_MIRRORED = 6,
  TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED = 7,
  TIMELINE_START_DIALOGUE = 8,
  TIMELINE_WAIT_DIALOGUE = 9,
  TIMELINE_INTERRUPT_BOSS = 10,
  TIMELINE_SET_POWER = 11,
  TIMELINE_WAIT_BOSS = 12,
  TIMELINE_OPCODE_COUNT = 13,
};

// The timeline opcode's name, or null outside 0 to 12.
const char* TimelineOpcodeName(int op);
// The opcode named name (ASCII case ignored), or -1.
int TimelineOpcodeByName(const char* name);
// Bytes a record of the opcode needs (its header and its data).
uint32_t TimelineRecordNeed(int op);

struct TimelineRecord {
  int16_t time;
  int16_t argument;
  int16_t opcode;
  int16_t size;
  // Spawn data (opcodes 0 to 7).
  float x, y, z;
  int32_t life, item, score;
  // Opcode 10.
  int32_t bossSlot, interrupt;
  bool hasData;  // the record is long enough for its opcode's data
};

// ---- Reader ---------------------------------------------------------------

struct EclHeader {
  int16_t nSubs;
  int16_t nTimelines;
  uint32_t adwTimeline[ECL_TIMELINE_SLOTS];
};

// The 68-byte header; false when the file is shorter.
bool ReadEclHeader(const uint8_t* data, size_t size, EclHeader* header);
// The offset of sub i from the sub table; false outside the table or file.
bool ReadEclSubOffset(const uint8_t* data, size_t size, int i, uint32_t* offset);
// The record at offset; false when its header lies outside the file. Data
// fields are filled (and hasData set) when the record's size covers them.
bool ReadTimelineRecord(const uint8_t* data, size_t size, uint32_t offset, TimelineRecord* record);
// An instruction header at offset that lies whole inside the file, with a
// size of at least its header and its opcode's parameters; null otherwise.
uint8_t* EclInstructionAt(uint8_t* data, size_t size, uint32_t offset);

// Checks a file before it is used: the timeline count 0 to 16, the sub
// count not negative, the sub table inside the file, every sub offset
// inside the file, and timelines 0 to t - 1 as record lists of sizes of at
// least 8 that end (negative time) inside the file. Sub bodies have no end
// marker and are checked instruction by instruction as they run. Returns
// 0, or -1 with a short reason in *reason when given.
int ValidateEclFile(const uint8_t* data, size_t size, const char** reason = nullptr);

// ---- Writer ---------------------------------------------------------------

// A parameter as its four (or fewer) stored bytes.
struct EclArg {
  uint32_t bits;
  static EclArg I(int32_t v) { return EclArg{static_cast<uint32_t>(v)}; }
  static EclArg F(float f) {
    EclArg a;
    std::memcpy(&a.bits, &f, 4);
    return a;
  }
};

// Builds one sub. Offset() before an instruction is its byte offset from
// the start of the sub, which jumps count from.
class EclSubBuilder {
 public:
  // An instruction laid out by the opcode table: one argument per
  // parameter (a title takes its 48 bytes from title instead).
  EclSubBuilder& Op(int opcode, int32_t time, const std::vector<EclArg>& args, uint16_t paramMask = 0,
                    uint8_t difficultyMask = 0xFF, const char* title = nullptr);
  // An instruction with any header and parameter bytes (damaged-file tests).
  EclSubBuilder& Raw(int opcode, int32_t time, int16_t size, const std::vector<uint8_t>& params,
                     uint16_t paramMask = 0, uint8_t difficultyMask = 0xFF);
  uint32_t Offset() const { return static_cast<uint32_t>(m_Bytes.size()); }
  std::vector<uint8_t>& Bytes() { return m_Bytes; }
  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

 private:
  std::vector<uint8_t> m_Bytes;
};

// Builds one timeline; End() appends the closing record.
class EclTimelineBuilder {
 public:
  EclTimelineBuilder& Spawn(int16_t time, int op, int16_t sub, float x, float y, float z, int32_t life = -1,
                            int32_t item = -1, int32_t score = -1);
  EclTimelineBuilder& Record(int16_t time, int op, int16_t argument, const std::vector<EclArg>& data = {});
  EclTimelineBuilder& End();
  std::vector<uint8_t>& Bytes() { return m_Bytes; }
  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

 private:
  std::vector<uint8_t> m_Bytes;
};

struct EclFileDesc {
  std::vector<std::vector<uint8_t>> subs;       // EclSubBuilder::Bytes()
  std::vector<std::vector<uint8_t>> timelines;  // EclTimelineBuilder::Bytes(), count t
};

// The file image: header, sub table, sub bodies, timeline bodies. Empty when
// the counts exceed the format (more than 16 timelines or 32767 subs) or
// the image would pass 32-bit offsets.
std::vector<uint8_t> WriteEclFile(const EclFileDesc& desc);

// ---- The loaded file --------------------------------------------------------

// The script globals 10037 to 10044, shared by all enemies.
struct EclGlobalVars {
  int32_t anInt[4];
  float afFloat[4];
};

class CEclFile {
 public:
  // Loads the named file from the archive and checks it: 0, or -1 with the
  // load-failure line logged. Any file loaded before is released first.
  int Load(const char* name);
  // The same for a block already in memory (allocated with malloc; taken
  // over, and freed on failure). Tests and tools load through this.
  int LoadImage(uint8_t* block, int32_t size);
  // Frees the image; the globals stay.
  void Release();

  // Points a context at sub `sub`: its first instruction, both clocks at
  // 0, the sub number kept. false (context unchanged) for a sub outside
  // the file.
  bool StartSub(EclContext* context, int sub) const;
  bool HasSub(int sub) const;
  // One script step of an enemy: 0, or -1 when its script ended.
  int RunScript(CEnemy* enemy);

  bool IsLoaded() const { return m_pFile != nullptr; }
  int32_t SubCount() const { return m_nSubs; }
  int32_t TimelineCount() const { return m_nTimelines; }
  uint32_t TimelineOffset(int w) const { return m_adwTimeline[w]; }
  // The instruction at an offset, or null when it does not fit the file
  // with its opcode's parameters.
  uint8_t* Instruction(uint32_t offset) const { return EclInstructionAt(m_pFile, static_cast<size_t>(m_nFileSize), offset); }
  bool Record(uint32_t offset, TimelineRecord* record) const {
    return ReadTimelineRecord(m_pFile, static_cast<size_t>(m_nFileSize), offset, record);
  }
  // The offset of an address inside the image.
  uint32_t OffsetOf(const uint8_t* p) const { return static_cast<uint32_t>(p - m_pFile); }

  // Private writable copy of the file: scripts store into their own
  // parameters and loop counters.
  uint8_t* m_pFile;
  int32_t m_nFileSize;
  int32_t m_nSubs;  // the sub offsets stay in the image's table
  int32_t m_nTimelines;
  uint32_t m_adwTimeline[ECL_TIMELINE_SLOTS];
  EclGlobalVars m_Globals;
};

extern CEclFile g_EclFile;
