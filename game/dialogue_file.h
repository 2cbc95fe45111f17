// The dialogue files ("data/msg1.dat" …): a table of scripts, each a run of
// timed instructions that show portraits, print speech and caption lines,
// wait, play music and end the stage.
//
// File layout (little-endian):
//   0        u32 script count N
//   4        N × u32 offset of script i from the start of the file
//   …        the scripts: instructions of { u16 time, u8 opcode, u8 size,
//            size bytes of arguments }, the next one 4 + size bytes on.
//
// The reader keeps its own copy of the file and resolves every script into
// a run of instructions once, at load; scripts that run through the same
// instructions share them, so each instruction of the file is decoded once:
// the loaded instructions are at most one per 4 bytes of a run (one per
// byte where runs overlap out of step), an added end after each, and one
// added end per script. An instruction that does not fit the
// file, is shorter than its opcode's arguments or holds a text without its
// terminator ends its script there; one whose speaker, line, target or music
// slot is out of range stays in the script but is marked to be passed over.
// A script ends with its first end (0), stay (10) or leave (11) instruction,
// or with an end the reader adds where the script was cut.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum DialogueOp : uint8_t {
  DIALOGUE_END = 0,
  DIALOGUE_PORTRAIT_SCRIPT = 1,  // who u16, n u16
  DIALOGUE_PORTRAIT_FACE = 2,    // who u16, n u16
  DIALOGUE_SPEECH = 3,           // who u16, line u16, text
  DIALOGUE_WAIT = 4,             // frames u32
  DIALOGUE_INTERRUPT = 5,        // target u16, interrupt u8
  DIALOGUE_RELEASE_HOLD = 6,
  DIALOGUE_MUSIC = 7,            // n u32
  DIALOGUE_CAPTION = 8,          // who u16, line u16, text
  DIALOGUE_STAGE_CLEAR = 9,
  DIALOGUE_STAY = 10,
  DIALOGUE_LEAVE_STAGE = 11,
  DIALOGUE_FADE_MUSIC = 12,
  DIALOGUE_SKIP_ALLOWED = 13,    // flag u8
  DIALOGUE_WHITE_OUT = 14,
  DIALOGUE_OP_COUNT = 15,        // higher opcodes are passed over
};

enum : int {
  DIALOGUE_MUSIC_SLOTS = 4,  // slots op 7 may play
};

struct DialogueInstruction {
  uint16_t time;
  uint8_t opcode;
  bool ignored;  // an out-of-range index: passed over
  // Arguments, decoded by opcode (unused ones 0).
  int32_t a;      // who, target, frames, music slot, flag
  int32_t b;      // n, line, interrupt
  uint32_t text;  // offset of the zero-terminated text in the image (ops 3, 8)
  uint32_t next;       // the instruction after this one (DialogueFile::Next)
  uint32_t remaining;  // instructions from this one to its run's end, itself included
};

class DialogueFile {
 public:
  int ScriptCount() const { return static_cast<int>(m_Scripts.size()); }
  // Script n's first instruction and the count of its run; the last one
  // always ends it. Scripts share instructions, so walk a run with Next.
  const DialogueInstruction* Script(int n, uint32_t* count) const;
  // The instruction after in, or null after the run's last one.
  const DialogueInstruction* Next(const DialogueInstruction* in) const;
  const char* Text(const DialogueInstruction& in) const {
    return reinterpret_cast<const char*>(m_Image.data()) + in.text;
  }

  // Instructions held for all scripts together (each stored once).
  size_t InstructionCount() const { return m_Instructions.size(); }

  // False when the table does not fit the file (no scripts are kept).
  bool Read(const uint8_t* data, size_t size);
  void Clear();

 private:
  std::vector<uint8_t> m_Image;
  std::vector<uint32_t> m_Scripts;  // each script's first instruction
  std::vector<DialogueInstruction> m_Instructions;
};

// The one writer: scripts of instructions as they stand (the writer encodes
// the arguments by opcode; texts as given, which may be CP932 bytes).
struct DialogueSourceInstruction {
  DialogueSourceInstruction(uint16_t t, uint8_t op, int32_t first = 0, int32_t second = 0, std::string s = {})
      : time(t), opcode(op), a(first), b(second), text(std::move(s)) {}
  uint16_t time;
  uint8_t opcode;
  int32_t a;
  int32_t b;
  std::string text;
};
std::vector<uint8_t> WriteDialogueFile(const std::vector<std::vector<DialogueSourceInstruction>>& scripts);
// The encoding of one instruction's arguments, for tests that build damaged
// files by hand.
std::vector<uint8_t> EncodeDialogueArguments(const DialogueSourceInstruction& in);
