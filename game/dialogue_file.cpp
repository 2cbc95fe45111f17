#include "game/dialogue_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/byte_reader.h"
#include "core/byte_writer.h"

namespace {

constexpr size_t kInstructionHeader = 4;
constexpr size_t kMaxText = 255 - 4 - 1;

// The smallest argument size of each opcode (texts count their terminator).
size_t ArgumentSize(uint8_t op) {
  switch (op) {
    case DIALOGUE_PORTRAIT_SCRIPT:
    case DIALOGUE_PORTRAIT_FACE:
    case DIALOGUE_WAIT:
    case DIALOGUE_MUSIC: return 4;
    case DIALOGUE_SPEECH:
    case DIALOGUE_CAPTION: return 5;
    case DIALOGUE_INTERRUPT: return 3;
    case DIALOGUE_SKIP_ALLOWED: return 1;
    default: return 0;
  }
}

bool InRange(int32_t v, int32_t count) { return v >= 0 && v < count; }

// Decodes one instruction's arguments; false when they do not hold what the
// opcode needs.
bool Decode(const uint8_t* args, size_t size, size_t argsOffset, DialogueInstruction* in) {
  ByteReader r(args, size);
  if (size < ArgumentSize(in->opcode)) return false;
  switch (in->opcode) {
    case DIALOGUE_PORTRAIT_SCRIPT:
    case DIALOGUE_PORTRAIT_FACE:
      in->a = static_cast<int16_t>(r.U16());
      in->b = static_cast<int16_t>(r.U16());
      in->ignored = !InRange(in->a, 2);
      break;
    case DIALOGUE_SPEECH:
    case DIALOGUE_CAPTION:
      in->a = static_cast<int16_t>(r.U16());
      in->b = static_cast<int16_t>(r.U16());
      if (size <= 4 || std::memchr(args + 4, 0, size - 4) == nullptr) return false;
      in->text = static_cast<uint32_t>(argsOffset + 4);
      in->ignored = !InRange(in->a, 2) || !InRange(in->b, 2);
      break;
    case DIALOGUE_WAIT: in->a = static_cast<int32_t>(r.U32()); break;
    case DIALOGUE_INTERRUPT:
      in->a = static_cast<int16_t>(r.U16());
      in->b = r.U8();
      in->ignored = !InRange(in->a, 4);
      break;
    case DIALOGUE_MUSIC:
      in->a = static_cast<int32_t>(r.U32());
      in->ignored = !InRange(in->a, DIALOGUE_MUSIC_SLOTS);
      break;
    case DIALOGUE_SKIP_ALLOWED: in->a = r.U8(); break;
    default: break;
  }
  return true;
}

bool EndsScript(uint8_t op) { return op == DIALOGUE_END || op == DIALOGUE_STAY || op == DIALOGUE_LEAVE_STAGE; }

}  // namespace

const DialogueInstruction* DialogueFile::Script(int n, uint32_t* count) const {
  if (n < 0 || n >= ScriptCount()) {
    *count = 0;
    return nullptr;
  }
  const DialogueInstruction* first = &m_Instructions[m_Scripts[n]];
  *count = first->remaining;
  return first;
}

const DialogueInstruction* DialogueFile::Next(const DialogueInstruction* in) const {
  if (in == nullptr || in->remaining <= 1) return nullptr;
  return &m_Instructions[in->next];
}

void DialogueFile::Clear() {
  m_Image.clear();
  m_Scripts.clear();
  m_Instructions.clear();
}

bool DialogueFile::Read(const uint8_t* data, size_t size) {
  Clear();
  ByteReader r(data, size);
  const uint32_t count = r.U32();
  if (r.Failed() || count > (size - 4) / 4) return false;
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i) {
    offsets[i] = r.U32();
    // Scripts lie after the table and inside the file.
    if (offsets[i] < 4 + 4 * static_cast<size_t>(count) || offsets[i] >= size) return false;
  }
  m_Image.assign(data, data + size);
  // Each instruction of the file is decoded once, whichever scripts run
  // through it: a script that reaches an instruction decoded before goes on
  // along the same instructions. The end added where a run is cut belongs
  // to the instruction before it (its time); one at a script's start is the
  // script's own.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> decoded(size, kNone);  // file position -> instruction
  std::vector<uint32_t> walk;
  for (uint32_t i = 0; i < count; ++i) {
    size_t pos = offsets[i];
    if (decoded[pos] != kNone) {
      m_Scripts.push_back(decoded[pos]);
      continue;
    }
    walk.clear();
    uint32_t tail = kNone;  // an instruction decoded before, the walk's rest
    for (;;) {
      DialogueInstruction in{};
      const size_t at = pos;
      bool whole = size - pos >= kInstructionHeader;
      if (whole) {
        r.Seek(pos);
        in.time = r.U16();
        in.opcode = r.U8();
        const size_t argSize = r.U8();
        whole = size - pos - kInstructionHeader >= argSize &&
                Decode(data + pos + kInstructionHeader, argSize, pos + kInstructionHeader, &in);
        pos += kInstructionHeader + argSize;
      }
      if (!whole) {
        // The run is cut here: it ends at once, at the time it reached.
        in = DialogueInstruction{};
        in.opcode = DIALOGUE_END;
        in.time = walk.empty() ? 0 : m_Instructions[walk.back()].time;
      }
      const uint32_t index = static_cast<uint32_t>(m_Instructions.size());
      m_Instructions.push_back(in);
      walk.push_back(index);
      if (whole) decoded[at] = index;
      if (!whole || EndsScript(in.opcode)) break;
      if (pos < size && decoded[pos] != kNone) {
        tail = decoded[pos];
        break;
      }
    }
    // Link the walk and count what remains of the run from each instruction.
    uint32_t remaining = tail != kNone ? m_Instructions[tail].remaining : 0;
    uint32_t next = tail;
    for (size_t k = walk.size(); k-- > 0;) {
      DialogueInstruction& in = m_Instructions[walk[k]];
      in.next = next != kNone ? next : walk[k];
      in.remaining = ++remaining;
      next = walk[k];
    }
    m_Scripts.push_back(walk.front());
  }
  return true;
}

std::vector<uint8_t> EncodeDialogueArguments(const DialogueSourceInstruction& in) {
  ByteWriter w;
  switch (in.opcode) {
    case DIALOGUE_PORTRAIT_SCRIPT:
    case DIALOGUE_PORTRAIT_FACE:
      w.I16(static_cast<int16_t>(in.a));
      w.I16(static_cast<int16_t>(in.b));
      break;
    case DIALOGUE_SPEECH:
    case DIALOGUE_CAPTION:
      w.I16(static_cast<int16_t>(in.a));
      w.I16(static_cast<int16_t>(in.b));
      // The size byte holds the arguments: a text is cut to what fits.
      w.Bytes(in.text.data(), std::min<size_t>(in.text.size(), kMaxText));
      w.U8(0);
      break;
    case DIALOGUE_WAIT:
    case DIALOGUE_MUSIC: w.I32(in.a); break;
    case DIALOGUE_INTERRUPT:
      w.I16(static_cast<int16_t>(in.a));
      w.U8(static_cast<uint8_t>(in.b));
      break;
    case DIALOGUE_SKIP_ALLOWED: w.U8(static_cast<uint8_t>(in.a)); break;
    default: break;
  }
  return std::move(w.Buffer());
}

std::vector<uint8_t> WriteDialogueFile(const std::vector<std::vector<DialogueSourceInstruction>>& scripts) {
  ByteWriter w;
  w.U32(static_cast<uint32_t>(scripts.size()));
  const size_t table = w.Size();
  w.Zeros(4 * scripts.size());
  std::vector<uint32_t> offsets;
  for (const auto& script : scripts) {
    offsets.push_back(static_cast<uint32_t>(w.Size()));
    for (const DialogueSourceInstruction& in : script) {
      std::vector<uint8_t> args = EncodeDialogueArguments(in);
      w.U16(in.time);
      w.U8(in.opcode);
      w.U8(static_cast<uint8_t>(args.size()));
      w.Bytes(args.data(), args.size());
    }
  }
  std::vector<uint8_t>& bytes = w.Buffer();
  for (size_t i = 0; i < offsets.size(); ++i) {
    for (int k = 0; k < 4; ++k) bytes[table + 4 * i + k] = static_cast<uint8_t>(offsets[i] >> (8 * k));
  }
  return std::move(bytes);
}
