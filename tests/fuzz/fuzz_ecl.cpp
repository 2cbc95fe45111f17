// The enemy script loader on any bytes, then a short run of what it took:
// every sub started on an enemy and stepped with every enemy action, and
// the timelines with the enemies they spawn for a few frames. Nothing may read outside the file
// or hang; the disassembler takes whatever the loader took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/chain.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "enemy/ecl_actions.h"
#include "enemy/ecl_assembler.h"
#include "enemy/ecl_file.h"
#include "enemy/enemy.h"
#include "game/game_link.h"

namespace {

// The item drops take their count as it stands (a script may ask for two
// billion items, and gets them, one random position each): here counts
// past a few thousand are skipped, so that a run stays short.
EclActionHandler g_pfnDropPower, g_pfnDropPoints;
void BoundedDrop(CEnemy* e, uint8_t* ins) {
  if (EclParams(e, ins).I(0) > 4096) return;
  (EclInstruction::Opcode(ins) == 119 ? g_pfnDropPower : g_pfnDropPoints)(e, ins);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > (1u << 20)) return 0;
  InstallEnemyActions();
  g_pfnDropPower = g_EclActions.opcodes[119];
  g_pfnDropPoints = g_EclActions.opcodes[154];
  g_EclActions.opcodes[119] = g_EclActions.opcodes[154] = BoundedDrop;
  g_Supervisor.m_fGameSpeed = 1.0f;
  g_Random.m_wState = 0x4d2;
  // An exact-size private copy, as the loader is given.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(nSize ? nSize : 1));
  if (nSize) std::memcpy(block, pData, nSize);
  if (g_EclFile.LoadImage(block, static_cast<int32_t>(nSize)) != 0) {
    if (g_EclFile.IsLoaded()) __builtin_trap();
    return 0;
  }
  // The disassembler checks the file as the loader did.
  if (DisassembleEcl(g_EclFile.m_pFile, static_cast<size_t>(g_EclFile.m_nFileSize)).rfind("# not a valid", 0) == 0)
    __builtin_trap();
  g_EnemyManager.Initialize();
  const int subs = g_EclFile.SubCount() < 16 ? g_EclFile.SubCount() : 16;
  for (int s = 0; s < subs; ++s) {
    CEnemy* e = &g_EnemyManager.m_aEnemies[s];
    *e = g_EnemyManager.m_template;
    if (!g_EclFile.StartSub(&e->m_Context, s)) __builtin_trap();
    for (int f = 0; f < 4 && g_EclFile.RunScript(e) == 0; ++f) {
    }
    if (e->m_nDepth < 0 || e->m_nDepth > ECL_STACK_SIZE) __builtin_trap();
    e->m_abyFlags[0] = 0;
  }
  for (int f = 0; f < 4; ++f) g_EnemyManager.UpdateScripts();
  g_EclFile.Release();
  g_FrameChain.ReleaseAll();  // the screen effects the natives started
  return 0;
}
