// The dialogue-file reader on any bytes: every script it keeps ends with an
// end, stay or leave instruction, and every text lies inside the file with
// its terminator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/dialogue_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  std::vector<uint8_t> bytes(pData, pData + nSize);
  DialogueFile file;
  if (!file.Read(bytes.data(), bytes.size())) {
    if (file.ScriptCount() != 0) __builtin_trap();
    return 0;
  }
  for (int n = 0; n < file.ScriptCount(); ++n) {
    uint32_t count = 0;
    const DialogueInstruction* in = file.Script(n, &count);
    if (in == nullptr || count == 0) __builtin_trap();
    const uint8_t last = in[count - 1].opcode;
    if (last != DIALOGUE_END && last != DIALOGUE_STAY && last != DIALOGUE_LEAVE_STAGE) __builtin_trap();
    for (uint32_t i = 0; i < count; ++i) {
      if (in[i].opcode == DIALOGUE_SPEECH || in[i].opcode == DIALOGUE_CAPTION) {
        if (in[i].text >= nSize) __builtin_trap();
        if (std::strlen(file.Text(in[i])) >= nSize - in[i].text) __builtin_trap();
      }
    }
  }
  return 0;
}
