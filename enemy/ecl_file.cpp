/*
 * Builds the opcode table and reads, checks and writes the enemy script format, and holds the one
 * loaded file the game runs. Each opcode has a name, a signature and a class in kOpcodes. Build
 * turns that into parameter offsets, sizes and mask bits, once, on the first EclOpcode call. The
 * readers bound every header, record and instruction against the image size. ValidateEclFile runs
 * them over the whole file before LoadImage takes ownership of a block. On the writing side, the
 * sub and timeline builders produce byte vectors that WriteEclFile places behind a header whose
 * offsets it patches in as it appends each body.
 */
#include "enemy/ecl_file.h"

#include <strings.h>

#include <cstdlib>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"

// A namespace-scope object, so every field is zero until the first Load.
CEclFile g_EclFile;

namespace {

// The hand-written part of an opcode entry; Build derives the offsets, sizes and mask bits from
// it.
struct OpcodeSource {
  const char* name;
  const char* signature;
  uint8_t opClass;
  int8_t jumpParam;
};

// Short aliases for the two classes the table rows use.
constexpr uint8_t C = ECL_CLASS_CORE;
constexpr uint8_t A = ECL_CLASS_ACTION;

// Opcodes 1 to 160 in order. Signature letters: see EclParamKind.
const OpcodeSource kOpcodes[ECL_OPCODE_COUNT] = {
    {"End", "", C, -1},                          // 1
    {"Jump", "II", C, 0},                        // 2
    {"Loop", "IIi", C, 0},                       // 3
    {"SetInt", "ii", C, -1},                     // 4
    {"SetFloat", "ff", C, -1},                   // 5
    {"RandInt", "ii", C, -1},                    // 6
    {"RandIntOffset", "iii", C, -1},             // 7
    {"RandFloat", "ff", C, -1},                  // 8
    {"RandFloatOffset", "fff", C, -1},           // 9
    {"RandSignInt", "ii", C, -1},                // 10
    {"RandSignFloat", "ff", C, -1},              // 11
    {"AddInt", "iii", C, -1},                    // 12
    {"SubInt", "iii", C, -1},                    // 13
    {"MulInt", "iii", C, -1},                    // 14
    {"DivInt", "iii", C, -1},                    // 15
    {"ModInt", "iii", C, -1},                    // 16
    {"IncInt", "i", C, -1},                      // 17
    {"DecInt", "i", C, -1},                      // 18
    {"AddFloat", "fff", C, -1},                  // 19
    {"SubFloat", "fff", C, -1},                  // 20
    {"MulFloat", "fff", C, -1},                  // 21
    {"DivFloat", "fff", C, -1},                  // 22
    {"ModFloat", "fff", C, -1},                  // 23
    {"Sin", "ff", C, -1},                        // 24
    {"Cos", "ff", C, -1},                        // 25
    {"AngleBetween", "fffff", C, -1},            // 26
    {"Interpolate", "Fiiiffff", C, -1},          // 27
    {"JumpIfEqualInt", "iiII", C, 2},            // 28
    {"JumpIfEqualFloat", "ffII", C, 2},          // 29
    {"JumpIfNotEqualInt", "iiII", C, 2},         // 30
    {"JumpIfNotEqualFloat", "ffII", C, 2},       // 31
    {"JumpIfLessInt", "iiII", C, 2},             // 32
    {"JumpIfLessFloat", "ffII", C, 2},           // 33
    {"JumpIfLessEqualInt", "iiII", C, 2},        // 34
    {"JumpIfLessEqualFloat", "ffII", C, 2},      // 35
    {"JumpIfGreaterInt", "iiII", C, 2},          // 36
    {"JumpIfGreaterFloat", "ffII", C, 2},        // 37
    {"JumpIfGreaterEqualInt", "iiII", C, 2},     // 38
    {"JumpIfGreaterEqualFloat", "ffII", C, 2},   // 39
    {"WrapAngleVar", "f", C, -1},                // 40
    {"Call", "I", C, -1},                        // 41
    {"Return", "", C, -1},                       // 42
    {"GetBossInt", "iii", C, -1},                // 43
    {"GetBossFloat", "ffi", C, -1},              // 44
    {"Wait", "i", C, -1},                        // 45
    {"SetPosition", "fff", A, -1},               // 46
    {"SetVelocity", "fff", A, -1},               // 47
    {"SetAngularVelocity", "f", A, -1},          // 48
    {"SetSpeed", "f", A, -1},                    // 49
    {"SetAcceleration", "f", A, -1},             // 50
    {"RandFloatRange", "fff", C, -1},            // 51
    {"WanderAngle", "f", A, -1},                 // 52
    {"MoveAtPlayer", "ff", A, -1},               // 53
    {"MoveByAngle", "iiff", A, -1},              // 54
    {"MoveTo", "iifff", A, -1},                  // 55
    {"StartOrbit", "ifffffff", A, -1},           // 56
    {"SetOrbitRadius", "ff", A, -1},             // 57
    {"SetOrbitAngle", "ff", A, -1},              // 58
    {"ResumePolar", "i", A, -1},                 // 59
    {"ResumeOrbit", "i", A, -1},                 // 60
    {"ResumeEasedMove", "i", A, -1},             // 61
    {"SetMoveBounds", "ffff", A, -1},            // 62
    {"ClearMoveBounds", "", A, -1},              // 63
    {"BulletsAimedFan", "hhiiffffU", A, -1},     // 64
    {"BulletsFan", "hhiiffffU", A, -1},          // 65
    {"BulletsAimedRing", "hhiiffffU", A, -1},    // 66
    {"BulletsRing", "hhiiffffU", A, -1},         // 67
    {"BulletsAimedOffsetRing", "hhiiffffU", A, -1},  // 68
    {"BulletsOffsetRing", "hhiiffffU", A, -1},   // 69
    {"BulletsRandomAngle", "hhiiffffU", A, -1},  // 70
    {"BulletsRandomSpeedRing", "hhiiffffU", A, -1},  // 71
    {"BulletsRandom", "hhiiffffU", A, -1},       // 72
    {"SetAutoFire", "i", A, -1},                 // 73
    {"SetAutoFireRandomStart", "i", A, -1},      // 74
    {"HoldPatterns", "", A, -1},                 // 75
    {"ReleasePatterns", "", A, -1},              // 76
    {"FireNow", "", A, -1},                      // 77
    {"SetFireOffset", "fff", A, -1},             // 78
    {"SetBulletExMotion", "iiiiiff", A, -1},     // 79
    {"CancelBulletsToItems", "", A, -1},         // 80
    {"SetBulletSound", "ii", A, -1},             // 81
    {"StartLaser", "HhfffffFIIIIIU", A, -1},     // 82
    {"StartAimedLaser", "HhfffffFIIIIIU", A, -1},  // 83
    {"SetLaserIndex", "i", A, -1},               // 84
    {"RotateLaser", "if", A, -1},                // 85
    {"AimLaser", "if", A, -1},                   // 86
    {"PlaceLaser", "ifff", A, -1},               // 87
    {"Nop88", "i", A, -1},                       // 88
    {"EndLaser", "i", A, -1},                    // 89
    {"SpellCard", "HWT", A, -1},                 // 90
    {"SpellCardEnd", "", A, -1},                 // 91
    {"SpawnChild", "Ifffiii", A, -1},            // 92
    {"SpawnChildRelative", "Ifffiii", A, -1},    // 93
    {"MinionsToPoints", "", A, -1},              // 94
    {"SetSprite", "i", A, -1},                   // 95
    {"SetDirectionSprites", "HHHHH", A, -1},     // 96
    {"SetSideSprite", "ii", A, -1},              // 97
    {"SetDeathEffects", "BBB", A, -1},           // 98
    {"SetBossSlot", "i", A, -1},                 // 99
    {"AttachOrbitEffect", "IFFFF", A, -1},       // 100
    {"SetHitSize", "fff", A, -1},                // 101
    {"SetBodyHurts", "B", A, -1},                // 102
    {"SetLosesLife", "B", A, -1},                // 103
    {"SetShootable", "B", A, -1},                // 104
    {"PlaySound", "i", A, -1},                   // 105
    {"SetDeathMode", "B", A, -1},                // 106
    {"SetDeathSub", "B", A, -1},                 // 107
    {"SetInterruptHandler", "ii", C, -1},        // 108
    {"RaiseInterrupt", "i", C, -1},              // 109
    {"SetLife", "i", A, -1},                     // 110
    {"SetClock", "i", A, -1},                    // 111
    {"SetLifeThreshold", "i", A, -1},            // 112
    {"SetThresholdSub", "i", A, -1},             // 113
    {"SetTimeLimit", "i", A, -1},                // 114
    {"SetTimeoutSub", "i", A, -1},               // 115
    {"SetInteracts", "B", A, -1},                // 116
    {"StartEffect", "iii", A, -1},               // 117
    {"StartEffectWithVelocity", "iiifff", A, -1},  // 118
    {"DropPowerItems", "i", A, -1},              // 119
    {"SetTurnSprite", "B", A, -1},               // 120
    {"CallNative", "iI", A, -1},                 // 121
    {"SetFrameNative", "iI", A, -1},             // 122
    {"AddClock", "i", C, -1},                    // 123
    {"DropItem", "i", A, -1},                    // 124
    {"StageLabel", "i", A, -1},                  // 125
    {"SetBossStars", "i", A, -1},                // 126
    {"Nop127", "", A, -1},                       // 127
    {"SpriteInterrupt", "i", A, -1},             // 128
    {"SideSpriteInterrupt", "IH", A, -1},        // 129
    {"SetNoPush", "B", A, -1},                   // 130
    {"SetRankRanges", "ffiiii", A, -1},          // 131
    {"SetNoBody", "B", A, -1},                   // 132
    {"TimeoutRunsDeathSub", "", A, -1},          // 133
    {"ForgetLasers", "", A, -1},                 // 134
    {"SetSurvival", "B", A, -1},                 // 135
    {"SetGrazeableBody", "B", A, -1},            // 136
    {"SetStayOffscreen", "B", A, -1},            // 137
    {"SetTrail", "Biii", A, -1},                 // 138
    {"SetLifeBarSection", "iiii", A, -1},        // 139
    {"SetEffectColors", "ffff", A, -1},          // 140
    {"Nop141", "", A, -1},                       // 141
    {"SetInvulnerable", "i", A, -1},             // 142
    {"CancelBulletsNear", "f", A, -1},           // 143
    {"SetTimerInterrupt", "ii", C, -1},          // 144
    {"InterruptBoss", "ii", C, -1},              // 145
    {"CancelBulletsAnimated", "", A, -1},        // 146
    {"Nop147", "i", A, -1},                      // 147
    {"SetLifeTrigger", "iii", A, -1},            // 148
    {"PinSpellCircle", "ifff", A, -1},           // 149
    {"SetSpriteRotation", "f", A, -1},           // 150
    {"PolarToXY", "ffff", C, -1},                // 151
    {"SetLaserAngle", "if", A, -1},              // 152
    {"SetHitSize2", "fff", A, -1},               // 153
    {"DropPointItems", "i", A, -1},              // 154
    {"SideAngle", "f", A, -1},                   // 155
    {"SetLaserGlowFlag", "ii", A, -1},           // 156
    {"SetLaserLength", "if", A, -1},             // 157
    {"SetLaserOffsets", "iff", A, -1},           // 158
    {"Lerp", "ffff", C, -1},                     // 159
    {"GiveQuendle", "i", A, -1},                 // 160
};

// Lays out a signature: 4-byte kinds on 4-byte boundaries, 2-byte kinds on
// 2-byte ones, bytes packed; the size rounds up to a multiple of 4. A
// parameter with a mask bit uses the bit of its index.
EclOpcodeInfo Build(const OpcodeSource& s) {
  // Worked example, BulletsAimedFan "hhiiffffU": the two h sit at 12 and 14, the two i at 16 and
  // 20, the four f at 24 to 36, and U at 40. That gives size 44 and varMask 0xFF; U gets no bit.
  EclOpcodeInfo info{};
  info.name = s.name;
  info.signature = s.signature;
  info.opClass = s.opClass;
  info.jumpParam = s.jumpParam;
  uint32_t at = ECL_INSTRUCTION_HEADER_SIZE;
  int k = 0;
  // k is capped at ECL_MAX_PARAMS, so params[] is never overrun and 1u << k stays inside the
  // 16-bit mask; the longest signature here has 14 letters.
  for (const char* c = s.signature; *c && k < ECL_MAX_PARAMS; ++c, ++k) {
    uint32_t size = 4;
    bool masked = false;
    switch (*c) {
      case 'i': case 'f': masked = true; break;
      case 'h': masked = true; size = 2; break;
      case 'H': case 'W': size = 2; break;
      case 'B': size = 1; break;
      case 'T': size = ECL_TITLE_SIZE; break;
      // I, F, U and any other letter keep 4 bytes and get no mask bit.
      default: break;
    }
    // Alignment is the size capped at 4, so a 48-byte title starts on a 4-byte boundary. SpellCard
    // "HWT" puts H at 12, W at 14 and the title at 16, for a size of 64, the largest in the table;
    // that fits the uint8_t fields.
    uint32_t align = size >= 4 ? 4 : size;
    at = (at + align - 1) / align * align;
    EclParamDef& p = info.params[k];
    p.kind = *c;
    p.offset = static_cast<uint8_t>(at);
    p.size = static_cast<uint8_t>(size);
    // The mask bit is the parameter's index, so a lower-case letter at position 3 is governed by
    // bit 3 of the instruction's parameter mask.
    p.maskBit = masked ? static_cast<int8_t>(k) : -1;
    if (masked) info.varMask = static_cast<uint16_t>(info.varMask | (1u << k));
    at += size;
  }
  info.paramCount = static_cast<int8_t>(k);
  // Rounds up to a multiple of 4; SetDeathEffects "BBB" ends at 15 and gets size 16.
  info.size = static_cast<uint8_t>((at + 3) / 4 * 4);
  return info;
}

// Indexed by opcode number; entry 0 stays zero (null name), so entries[op] needs no subtraction.
struct OpcodeTable {
  EclOpcodeInfo entries[ECL_OPCODE_COUNT + 1];
  // Built once, out of line: Table() stays small enough to inline into the
  // instruction reader every script step goes through.
  __attribute__((noinline)) OpcodeTable() {
    entries[0] = EclOpcodeInfo{};
    for (int op = 1; op <= ECL_OPCODE_COUNT; ++op) entries[op] = Build(kOpcodes[op - 1]);
  }
};

const OpcodeTable& Table() {
  // A function-local static, built on the first call and shared by every later one.
  static const OpcodeTable table;
  return table;
}

// All zero: null name, class none, size 0, no parameters; returned for any opcode outside 1 to
// 160.
const EclOpcodeInfo kUnknown{};

// Indexed by TimelineOpcode value, 0 to 12.
const char* const kTimelineNames[TIMELINE_OPCODE_COUNT] = {
    "Spawn",          "SpawnDefault",       "SpawnMirrored", "SpawnDefaultMirrored",
    "SpawnRandom",    "SpawnDefaultRandom", "SpawnRandomMirrored", "SpawnDefaultRandomMirrored",
    "StartDialogue",  "WaitDialogue",       "InterruptBoss", "SetPower",
    "WaitBoss",
};

// Indexed by stage number; entry 0 is the placeholder.
const char* const kStageFiles[] = {"dummy", "data/ecldata1.ecl", "data/ecldata2.ecl", "data/ecldata3.ecl"};

// Stores the reason when the caller asked for one; callers write "return Fail(...), -1" so the
// comma turns the false into the -1 result.
bool Fail(const char** reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

}  // namespace

const char* EclFileNameForStage(int stage) {
  // The bound comes from the array's element count, so stages 0 to 3 are valid.
  if (stage < 0 || stage >= static_cast<int>(sizeof kStageFiles / sizeof kStageFiles[0])) return nullptr;
  return kStageFiles[stage];
}

const EclOpcodeInfo& EclOpcode(int op) {
  if (op < 1 || op > ECL_OPCODE_COUNT) return kUnknown;
  return Table().entries[op];
}

// A linear scan over the source names, not the built table, so it never triggers Build. The 0 it
// returns on no match is also the number of the do-nothing opcode.
int EclOpcodeByName(const char* name) {
  for (int op = 1; op <= ECL_OPCODE_COUNT; ++op)
    if (strcasecmp(name, kOpcodes[op - 1].name) == 0) return op;
  return 0;
}

const char* TimelineOpcodeName(int op) {
  return op >= 0 && op < TIMELINE_OPCODE_COUNT ? kTimelineNames[op] : nullptr;
}

int TimelineOpcodeByName(const char* name) {
  for (int op = 0; op < TIMELINE_OPCODE_COUNT; ++op)
    if (strcasecmp(name, kTimelineNames[op]) == 0) return op;
  return -1;
}

uint32_t TimelineRecordNeed(int op) {
  // Opcodes 0 to 7 are the spawns; the odd ones are the Default variants, which need header plus
  // x, y, z (20 bytes), while the others need 32 for the three life, item and score words too.
  if (op >= TIMELINE_SPAWN && op <= TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED) {
    // The default spawns read the position only.
    return (op & 1) ? ECL_RECORD_HEADER_SIZE + 12 : ECL_SPAWN_RECORD_SIZE;
  }
  // Header plus boss slot and interrupt: 16 bytes.
  if (op == TIMELINE_INTERRUPT_BOSS) return ECL_BOSS_INTERRUPT_RECORD_SIZE;
  return ECL_RECORD_HEADER_SIZE;
}

bool ReadEclHeader(const uint8_t* data, size_t size, EclHeader* h) {
  // Zeroed first so the caller sees defined counts even when the read fails.
  std::memset(h, 0, sizeof *h);
  ByteReader r(data, size);
  h->nSubs = r.I16();
  h->nTimelines = r.I16();
  for (int i = 0; i < ECL_TIMELINE_SLOTS; ++i) h->adwTimeline[i] = r.U32();
  return r.Ok();
}

// Zeroed so a failing call leaves a known value.
bool ReadEclSubOffset(const uint8_t* data, size_t size, int i, uint32_t* offset) {
  *offset = 0;
  // Rejected before the unsigned cast, which would otherwise turn -1 into a huge table index.
  if (i < 0) return false;
  ByteReader r(data, size);
  // Sub i's table entry sits at 68 + 4i; sub 2 is read at byte 76.
  if (!r.Seek(ECL_HEADER_SIZE + 4u * static_cast<uint32_t>(i))) return false;
  *offset = r.U32();
  // The offset must point inside the file; the table entry index itself is not checked against the
  // sub count here.
  return r.Ok() && *offset < size;
}

bool ReadTimelineRecord(const uint8_t* data, size_t size, uint32_t offset, TimelineRecord* rec) {
  std::memset(rec, 0, sizeof *rec);
  ByteReader r(data, size);
  if (!r.Seek(offset)) return false;
  rec->time = r.I16();
  rec->argument = r.I16();
  rec->opcode = r.I16();
  rec->size = r.I16();
  if (!r.Ok()) return false;
  uint32_t need = TimelineRecordNeed(rec->opcode);
  // A negative size counts as 0, so it always fails the need test below.
  uint32_t have = rec->size > 0 ? static_cast<uint32_t>(rec->size) : 0;
  // A short record is still a readable record: true with hasData false. A Spawn record of size 20
  // has 20 < 32 and keeps its data fields zero.
  if (have < need || static_cast<uint64_t>(offset) + need > size) return true;  // hasData stays false
  if (rec->opcode >= TIMELINE_SPAWN && rec->opcode <= TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED) {
    rec->x = r.F32();
    rec->y = r.F32();
    rec->z = r.F32();
    if (rec->opcode & 1) {
      // Default spawns carry no life, item or score, so -1 marks them as absent.
      rec->life = rec->item = rec->score = -1;
    } else {
      rec->life = r.I32();
      rec->item = r.I32();
      rec->score = r.I32();
    }
  } else if (rec->opcode == TIMELINE_INTERRUPT_BOSS) {
    rec->bossSlot = r.I32();
    rec->interrupt = r.I32();
  }
  rec->hasData = r.Ok();
  return true;
}

uint8_t* EclInstructionAt(uint8_t* data, size_t size, uint32_t offset) {
  // offset > size is tested first so that size - offset cannot wrap around; then the 12-byte
  // header must fit.
  if (!data || offset > size || size - offset < ECL_INSTRUCTION_HEADER_SIZE) return nullptr;
  uint8_t* p = data + offset;
  int32_t insSize = EclInstruction::Size(p);
  // The instruction's own size must cover its header and stay inside the file.
  if (insSize < static_cast<int32_t>(ECL_INSTRUCTION_HEADER_SIZE) || static_cast<uint32_t>(insSize) > size - offset)
    return nullptr;
  // Known opcodes read their parameters only inside the instruction.
  const EclOpcodeInfo& info = EclOpcode(EclInstruction::Opcode(p));
  if (info.name) {
    // Need is the end of the last parameter, not the padded size. SetDeathEffects needs 15, so a
    // 16-byte instruction passes and a 12-byte one fails. Unknown opcodes need only the header.
    uint32_t need = info.paramCount ? info.params[info.paramCount - 1].offset + info.params[info.paramCount - 1].size
                                    : ECL_INSTRUCTION_HEADER_SIZE;
    if (static_cast<uint32_t>(insSize) < need) return nullptr;
  }
  return p;
}

int ValidateEclFile(const uint8_t* data, size_t size, const char** reason) {
  EclHeader h;
  if (!data || !ReadEclHeader(data, size, &h)) return Fail(reason, "header past the end"), -1;
  if (h.nTimelines < 0 || h.nTimelines > ECL_TIMELINE_SLOTS) return Fail(reason, "timeline count"), -1;
  if (h.nSubs < 0) return Fail(reason, "negative sub count"), -1;
  // Computed in 64 bits so a large sub count cannot wrap past the file size.
  if (ECL_HEADER_SIZE + 4ull * static_cast<uint64_t>(h.nSubs) > size) return Fail(reason, "sub table past the end"), -1;
  for (int i = 0; i < h.nSubs; ++i) {
    uint32_t offset;
    if (!ReadEclSubOffset(data, size, i, &offset)) return Fail(reason, "sub offset outside the file"), -1;
  }
  for (int w = 0; w < h.nTimelines; ++w) {
    // Kept in 64 bits so a walk that passes 4 GiB is caught, not wrapped.
    uint64_t at = h.adwTimeline[w];
    for (;;) {
      TimelineRecord rec;
      if (at > UINT32_MAX || !ReadTimelineRecord(data, size, static_cast<uint32_t>(at), &rec))
        return Fail(reason, "timeline runs past the end"), -1;
      // A negative time ends the list; only its 8-byte header has to be inside the file.
      if (rec.time < 0) break;
      // Rejecting sizes below the header also means each step advances at least 8 bytes, so the
      // walk always ends.
      if (rec.size < static_cast<int16_t>(ECL_RECORD_HEADER_SIZE)) return Fail(reason, "record size below 8"), -1;
      if (at + static_cast<uint64_t>(rec.size) > size) return Fail(reason, "record past the end"), -1;
      at += static_cast<uint64_t>(rec.size);
    }
  }
  return 0;
}

// ---- Writer -------------------------------------------------------------------

EclSubBuilder& EclSubBuilder::Op(int opcode, int32_t time, const std::vector<EclArg>& args, uint16_t paramMask,
                                 uint8_t difficultyMask, const char* title) {
  const EclOpcodeInfo& info = EclOpcode(opcode);
  // Known opcodes get their full padded parameter area, zero-filled; unknown ones get 4 bytes per
  // argument. SpellCard gets 64 - 12 = 52 bytes.
  std::vector<uint8_t> params(info.name ? info.size - ECL_INSTRUCTION_HEADER_SIZE : 4 * args.size(), 0);
  for (int k = 0; k < static_cast<int>(args.size()); ++k) {
    uint32_t at = 4u * static_cast<uint32_t>(k), n = 4;
    if (info.name) {
      // Arguments past the signature are dropped; missing ones leave their parameter zero.
      if (k >= info.paramCount) break;
      at = info.params[k].offset - ECL_INSTRUCTION_HEADER_SIZE;
      // Offsets in the table count from the instruction start, so the 12-byte header is taken off.
      // The title takes no bytes from args.
      n = info.params[k].kind == ECL_PARAM_TITLE ? 0 : info.params[k].size;
    }
    // The low n bytes of the argument, lowest first; this is little-endian whatever the host is,
    // and for 'h' or 'B' it truncates the value.
    for (uint32_t b = 0; b < n; ++b) params[at + b] = static_cast<uint8_t>(args[k].bits >> (8 * b));
  }
  if (info.name) {
    for (int k = 0; k < info.paramCount; ++k) {
      if (info.params[k].kind != ECL_PARAM_TITLE) continue;
      uint32_t at = info.params[k].offset - ECL_INSTRUCTION_HEADER_SIZE;
      size_t len = title ? std::strlen(title) : 0;
      // At most 47 characters, so at least one terminating zero remains before scrambling.
      if (len > ECL_TITLE_SIZE - 1) len = ECL_TITLE_SIZE - 1;
      // Every one of the 48 bytes, padding included, is XORed with the key, so readers unscramble
      // the whole field the same way.
      for (uint32_t b = 0; b < ECL_TITLE_SIZE; ++b)
        params[at + b] = static_cast<uint8_t>((b < len ? static_cast<uint8_t>(title[b]) : 0) ^ SpellCardTitleKey);
    }
  }
  // The stored size is header plus parameter area; 64 for SpellCard.
  return Raw(opcode, time, static_cast<int16_t>(ECL_INSTRUCTION_HEADER_SIZE + params.size()), params, paramMask,
             difficultyMask);
}

EclSubBuilder& EclSubBuilder::Raw(int opcode, int32_t time, int16_t size, const std::vector<uint8_t>& params,
                                  uint16_t paramMask, uint8_t difficultyMask) {
  // The 12-byte header in the order of the format: time, opcode, size, the unused zero byte,
  // difficulty mask, parameter mask.
  ByteWriter w;
  w.I32(time);
  w.I16(static_cast<int16_t>(opcode));
  // Written as given, independent of params.size(), so a test can make an instruction claim any
  // size.
  w.I16(size);
  w.U8(0);
  w.U8(difficultyMask);
  w.U16(paramMask);
  w.Bytes(params.data(), params.size());
  m_Bytes.insert(m_Bytes.end(), w.Buffer().begin(), w.Buffer().end());
  return *this;
}

EclTimelineBuilder& EclTimelineBuilder::Spawn(int16_t time, int op, int16_t sub, float x, float y, float z,
                                              int32_t life, int32_t item, int32_t score) {
  // Always six data words, giving a 32-byte record even for the Default spawns; the sub number
  // travels in the record's argument field.
  return Record(time, op, sub, {EclArg::F(x), EclArg::F(y), EclArg::F(z), EclArg::I(life), EclArg::I(item), EclArg::I(score)});
}

EclTimelineBuilder& EclTimelineBuilder::Record(int16_t time, int op, int16_t argument, const std::vector<EclArg>& data) {
  ByteWriter w;
  w.I16(time);
  w.I16(argument);
  w.I16(static_cast<int16_t>(op));
  // 8 plus 4 bytes per data word: 32 for Spawn, 8 for End.
  w.I16(static_cast<int16_t>(ECL_RECORD_HEADER_SIZE + 4 * data.size()));
  for (const EclArg& a : data) w.U32(a.bits);
  m_Bytes.insert(m_Bytes.end(), w.Buffer().begin(), w.Buffer().end());
  return *this;
}

// Time -1 is the terminator ValidateEclFile and the readers stop at.
EclTimelineBuilder& EclTimelineBuilder::End() { return Record(-1, 0, 0); }

std::vector<uint8_t> WriteEclFile(const EclFileDesc& desc) {
  // The counts must fit the two int16 header fields and the 16 timeline slots.
  if (desc.timelines.size() > static_cast<size_t>(ECL_TIMELINE_SLOTS) || desc.subs.size() > 32767) return {};
  ByteWriter w;
  w.I16(static_cast<int16_t>(desc.subs.size()));
  w.I16(static_cast<int16_t>(desc.timelines.size()));
  // All 16 slots and the sub table are written as zeros first and patched as each body is placed;
  // unused slots stay 0.
  for (int i = 0; i < ECL_TIMELINE_SLOTS; ++i) w.U32(0);
  for (size_t i = 0; i < desc.subs.size(); ++i) w.U32(0);
  // The final size is summed in 64 bits before any body is copied, so no offset can be cut to 32
  // bits.
  uint64_t total = w.Size();
  for (const auto& s : desc.subs) total += s.size();
  for (const auto& t : desc.timelines) total += t.size();
  if (total > UINT32_MAX) return {};
  for (size_t i = 0; i < desc.subs.size(); ++i) {
    // Sub i's table entry is at 68 + 4i. With two subs of 16 and 24 bytes and one timeline, the
    // bodies start at 76, 92 and 116.
    w.PatchU32(ECL_HEADER_SIZE + 4 * i, static_cast<uint32_t>(w.Size()));
    w.Bytes(desc.subs[i].data(), desc.subs[i].size());
  }
  for (size_t i = 0; i < desc.timelines.size(); ++i) {
    // Timeline slot i is at 4 + 4i, right after the two counts.
    w.PatchU32(4 + 4 * i, static_cast<uint32_t>(w.Size()));
    w.Bytes(desc.timelines[i].data(), desc.timelines[i].size());
  }
  return w.Buffer();
}

// ---- The loaded file ---------------------------------------------------------------

int CEclFile::Load(const char* name) {
  uint8_t* block = LoadFile(name, 0);
  int32_t size = LastLoadedFileSize;
  if (!block) {
    // Releases here too, so a failed load never leaves the previous file loaded.
    Release();
    g_LogBuffer.Printf("敵データの読み込みに失敗しました、データが壊れてるか失われています\r\n");
    return -1;
  }
  // LoadImage takes over the block, including freeing it on failure.
  return LoadImage(block, size);
}

int CEclFile::LoadImage(uint8_t* block, int32_t size) {
  // The old image is freed before the new one is checked, so after a failure nothing is loaded.
  Release();
  EclHeader h;
  // Validation reads the header already, so the second read cannot fail once the first check
  // passed; its results fill the fields below.
  if (!block || size < 0 || ValidateEclFile(block, static_cast<size_t>(size)) != 0 ||
      !ReadEclHeader(block, static_cast<size_t>(size), &h)) {
    // The block belongs to this object once passed in, so a rejected one is freed here.
    std::free(block);
    g_LogBuffer.Printf("敵データの読み込みに失敗しました、データが壊れてるか失われています\r\n");
    return -1;
  }
  m_pFile = block;
  m_nFileSize = size;
  m_nSubs = h.nSubs;
  m_nTimelines = h.nTimelines;
  // Only the first nTimelines slots are copied; the rest are zeroed whatever the file holds there.
  for (int i = 0; i < ECL_TIMELINE_SLOTS; ++i) m_adwTimeline[i] = i < h.nTimelines ? h.adwTimeline[i] : 0;
  return 0;
}

void CEclFile::Release() {
  // free of a null pointer does nothing, so Release is fine with nothing loaded. m_Globals is left
  // as it is.
  std::free(m_pFile);
  m_pFile = nullptr;
  m_nFileSize = 0;
  m_nSubs = 0;
  m_nTimelines = 0;
  std::memset(m_adwTimeline, 0, sizeof m_adwTimeline);
}
