// The dialogue file on any bytes: the reader keeps only scripts that end
// with an end, stay or leave instruction and texts inside the file with
// their terminator; then the HUD loads the same bytes and the dialogue
// engine runs every script for a while under changing keys, which must
// never read outside the file or its sprites.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/chain.h"
#include "core/input.h"
#include "game/dialogue_file.h"
#include "game/hud.h"

namespace {

// Screen effects the white-out made are heap nodes: removing them frees them.
void DropNodes() {
  while (g_FrameChain.m_UpdateHead.next != nullptr) g_FrameChain.RemoveNode(g_FrameChain.m_UpdateHead.next);
  while (g_FrameChain.m_DrawHead.next != nullptr) g_FrameChain.RemoveNode(g_FrameChain.m_DrawHead.next);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  std::vector<uint8_t> bytes(pData, pData + nSize);
  DialogueFile file;
  if (!file.Read(bytes.data(), bytes.size())) {
    if (file.ScriptCount() != 0) __builtin_trap();
  }
  for (int n = 0; n < file.ScriptCount(); ++n) {
    uint32_t count = 0;
    const DialogueInstruction* in = file.Script(n, &count);
    if (in == nullptr || count == 0) __builtin_trap();
    // Scripts share their runs, so only the first few are walked whole; the
    // reader's own bound is checked on every file.
    if (n >= 64) continue;
    uint32_t walked = 0;
    uint8_t last = 0;
    for (; in != nullptr; in = file.Next(in), ++walked) {
      if (walked >= count) __builtin_trap();
      last = in->opcode;
      if (in->opcode == DIALOGUE_SPEECH || in->opcode == DIALOGUE_CAPTION) {
        if (in->text >= nSize) __builtin_trap();
        if (std::strlen(file.Text(*in)) >= nSize - in->text) __builtin_trap();
      }
    }
    if (walked != count) __builtin_trap();
    if (last != DIALOGUE_END && last != DIALOGUE_STAY && last != DIALOGUE_LEAVE_STAGE) __builtin_trap();
  }
  // Every instruction of the file is decoded once (at most one per byte),
  // with at most one added end after each and one per script.
  if (file.InstructionCount() > 2 * nSize + static_cast<size_t>(file.ScriptCount())) __builtin_trap();

  if (g_Hud.m_pData == nullptr) g_Hud.m_pData = new HudData();
  const bool readable = file.Read(bytes.data(), bytes.size());
  if ((g_Hud.LoadDialogueBytes(bytes.data(), bytes.size()) == 0) != readable) __builtin_trap();
  if (g_Hud.m_pData->dialogueFile.ScriptCount() != file.ScriptCount()) __builtin_trap();
  const int scripts = file.ScriptCount();
  for (int n = -1; n <= scripts && n < 24; ++n) {
    g_Hud.StartDialogue(n);
    // A number outside the file starts nothing.
    if ((n < 0 || n >= scripts) && g_Hud.m_pData->dialogue.scriptIndex != DIALOGUE_NONE) __builtin_trap();
    for (int frame = 0; frame < 400 && g_Hud.m_pData->dialogue.scriptIndex >= 0; ++frame) {
      g_wGameInputPrev = g_wGameInput;
      // Skip held for a while, shot tapped now and then.
      g_wGameInput = static_cast<uint16_t>((frame / 50 % 2 ? INPUT_SKIP : 0) | (frame % 9 == 0 ? INPUT_SHOT : 0));
      g_Hud.m_pData->RunDialogue();
    }
    g_Hud.m_pData->dialogue.scriptIndex = DIALOGUE_NONE;
  }
  g_Hud.FreeDialogueFile();
  DropNodes();
  return 0;
}
