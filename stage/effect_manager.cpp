// The effect manager's ring, reserved slots, draw lists and chain nodes.
// The 34 types' behaviours are in stage/effect_types.cpp.
#include "stage/effect_manager.h"

#include "core/supervisor.h"
#include "game/game_link.h"
#include "graphics/sprite_manager.h"
#include "stage/stage_bg.h"

CEffectManager g_EffectManager;

// Initialize zeroes the colour factors and the constructor then sets all four to 1, so type-20
// scenery draws in its own colour. Any later Initialize (from RegisterChain or OnAdded) sets them
// back to 0, and ScaleChannel then gives 0 for every channel until something sets them again.
CEffectManager::CEffectManager() {
  Initialize();
  for (float& f : m_afColorMul) f = 1.0f;
}

void CEffectManager::Initialize() {
  m_nCursor = 0;
  for (float& f : m_afColorMul) f = 0.0f;
  // Assigning CEffect{} makes each of the 409 slots inactive and clears its link.
  for (CEffect& e : m_aEffects) e = CEffect{};
  for (int i = 0; i < EFFECT_DRAW_LISTS; ++i) {
    m_aListHeads[i] = CEffect{};
    // An empty list is its head with a null link and a tail that points at the head, so the first
    // append writes the head's link.
    m_apListTails[i] = &m_aListHeads[i];
  }
}

// ---- Spawning -------------------------------------------------------------------

void CEffectManager::Fill(CEffect* e, int type, const platform::Vector3& position, const platform::Vector3* vector,
                          platform::Color color, bool noZWrite) {
  const EffectTypeInfo& info = EffectTypeTable[type];
  e->drawMode = EFFECT_DRAW_PLAY_FIELD;
  e->active = 1;
  e->type = static_cast<int8_t>(type);
  e->position = position;
  // Without a sprite manager the script number is only stored. Update also frees every active
  // effect while the manager is null.
  if (g_pSprtCtrlInf) {
    g_pSprtCtrlInf->StartScript(&e->sprite, info.script);
  } else {
    e->sprite.m_nScript = info.script;
  }
  // SpawnEffect and SpawnEffectInSlot pass true here. The velocity variant passes false, which
  // leaves the flag as the script start set it.
  if (noZWrite) e->sprite.m_dwFlags |= SprtFlags::NoZWrite;
  e->sprite.m_dwColor = color;
  e->update = info.update;
  // The timer starts at 0 because Frames() in the types' updates reads it as the effect's age.
  e->timer.Start(0);
  e->released = 0;
  e->fadeCount = 0;
  // The init behaviours read this vector, so a spawn without one gives them (0,0,0).
  e->spawnVector = vector ? *vector : platform::Vector3(0.0f, 0.0f, 0.0f);
  // The init runs last, so it sees every field already set. A rejected spawn leaves the slot
  // inactive, but Spawn still counts it and may return it.
  if (info.init && info.init(e) != 0) e->active = 0;
}

CEffect* CEffectManager::Spawn(int type, const platform::Vector3& position, const platform::Vector3* vector, int count,
                               platform::Color color) {
  // The spare is past the end of Update's walk, so whatever a caller writes into it is never run
  // or drawn.
  if (type < 0 || type >= EFFECT_TYPE_COUNT) return Spare();
  // The cursor walks as a pointer over the slots in use (the ring is mostly
  // full) and is stored before each fill, whose script start and init run
  // with it where it stands.
  CEffect* const ring = m_aEffects;
  CEffect* const ringEnd = m_aEffects + EFFECT_RING_SLOTS;
  // Example: the cursor is at 398, slots 398 and 399 are busy and 0 is free. The walk skips both
  // busy slots, wraps to 0, stores cursor 1 and fills slot 0. With a count of 1, slot 0 is
  // returned.
  CEffect* next = ring + m_nCursor;
  for (int round = 0; round < EFFECT_RING_SLOTS; ++round) {
    CEffect* e = next;
    if (++next >= ringEnd) next = ring;
    if (e->active) continue;
    m_nCursor = static_cast<int32_t>(next - ring);
    Fill(e, type, position, vector, color, vector == nullptr);
    // The cursor is read back, so if the fill's script start or init spawned effects of their own,
    // the walk continues after the slots they took.
    next = ring + m_nCursor;
    // A count of 0 or less goes negative and never reaches 0. The walk then fills every free slot
    // in its 400 rounds and returns the spare.
    if (--count == 0) return e;
  }
  m_nCursor = static_cast<int32_t>(next - ring);
  return Spare();
}

CEffect* CEffectManager::SpawnEffect(int type, const platform::Vector3& position, int count, platform::Color color) {
  return Spawn(type, position, nullptr, count, color);
}

CEffect* CEffectManager::SpawnEffectWithVelocity(int type, const platform::Vector3& position,
                                                 const platform::Vector3& vector, int count, platform::Color color) {
  return Spawn(type, position, &vector, count, color);
}

CEffect* CEffectManager::SpawnEffectInSlot(int type, const platform::Vector3& position, int slot,
                                           platform::Color color) {
  // Reserved slots are 400 to 407 and are overwritten even while active. The no-depth-write flag
  // is always set here.
  if (type < 0 || type >= EFFECT_TYPE_COUNT || slot < 0 || slot >= EFFECT_RESERVED_SLOTS) return Spare();
  CEffect* e = &m_aEffects[EFFECT_RING_SLOTS + slot];
  Fill(e, type, position, nullptr, color, true);
  return e;
}

void CEffectManager::ShiftSceneryEffects(const platform::Vector3* vectors, int count) {
  if (count <= 0) return;
  for (int i = 0; i < EFFECT_RING_SLOTS; ++i) {
    CEffect& e = m_aEffects[i];
    // Only the anchor moves. The scenery update copies it to the position on its next run.
    if (e.type != 20 && e.type != 31) continue;
    for (int k = 0; k < count; ++k) e.anchor += vectors[k];
  }
}

// ---- Frame ------------------------------------------------------------------------

void CEffectManager::Update() {
  // The tails stay in locals while the lists are built (no behaviour or
  // script reads the lists), and only each list's last effect needs its link
  // cleared: every other link is overwritten by the next append.
  CEffect* tails[EFFECT_DRAW_LISTS];
  for (int i = 0; i < EFFECT_DRAW_LISTS; ++i) tails[i] = &m_aListHeads[i];
  SprtCtrlInf* mgr = g_pSprtCtrlInf;
  // Slots 0 to 407 (the ring and the reserved slots) are run; the spare is not.
  CEffect* const end = m_aEffects + EFFECT_SPARE_SLOT;
  for (CEffect* e = m_aEffects; e != end; ++e) {
    if (!e->active) continue;
    // The update behaviour runs before the sprite script. An effect without one lives only as long
    // as its script.
    if (e->update && e->update(e) != 1) {
      e->active = 0;
      continue;
    }
    if (!mgr || mgr->RunScript(&e->sprite) != 0) {
      e->active = 0;
      continue;
    }
    // The tick comes after both, so an effect's first update sees Frames() at 0.
    e->timer.Tick();
    int list;
    // Modes 1 and 3 go to the stage list, which only DrawSceneryEffects draws. Mode 0 goes to the
    // normal or additive list according to the sprite's additive flag. Mode 2, and any other
    // value, goes to the 3D list.
    switch (e->drawMode) {
      case EFFECT_DRAW_STAGE:
      case EFFECT_DRAW_STAGE_QUAD: list = EFFECT_LIST_STAGE; break;
      case EFFECT_DRAW_PLAY_FIELD:
        list = (e->sprite.m_dwFlags & SprtFlags::Additive) ? EFFECT_LIST_ADDITIVE : EFFECT_LIST_NORMAL;
        break;
      default: list = EFFECT_LIST_3D; break;
    }
    tails[list]->link = e;
    tails[list] = e;
  }
  for (int i = 0; i < EFFECT_DRAW_LISTS; ++i) {
    tails[i]->link = nullptr;
    m_apListTails[i] = tails[i];
  }
}

void CEffectManager::Draw() {
  SprtCtrlInf* mgr = g_pSprtCtrlInf;
  if (!mgr) return;
  float ox, oy;
  g_GameLink.playFieldOrigin(&ox, &oy);
  // Additive sprites go last, over both other lists; the stage list is not drawn here.
  static const int kOrder[3] = {EFFECT_LIST_NORMAL, EFFECT_LIST_3D, EFFECT_LIST_ADDITIVE};
  for (int list : kOrder) {
    for (CEffect* e = m_aListHeads[list].link; e; e = e->link) {
      SprtInf* s = &e->sprite;
      if (list == EFFECT_LIST_3D) {
        s->m_vPos = e->position;
        mgr->DrawProjected(s);
      } else {
        // Only the 2D lists get the play-field origin added; the 3D list uses the raw position.
        s->m_vPos = platform::Vector3(e->position.x + ox, e->position.y + oy, e->position.z);
        // DrawRotated draws an unturned sprite with Draw: most effects are.
        if (s->m_vRotation.z == 0.0f)
          mgr->Draw(s);
        else
          mgr->DrawRotated(s);
      }
    }
  }
}

namespace {

uint32_t ScaleChannel(uint32_t c, float factor) {
  const float v = static_cast<float>(c) * factor;
  // Example: channel 200 with factor 1.5 gives 300, clamped to 255. Factor 0.5 gives 100, and
  // factor -1 gives 0.
  if (!(v > 0.0f)) return 0;  // negative factors (and NaN) give 0 rather than wrapping
  // The cast truncates, so 127.9 becomes 127.
  const int n = static_cast<int>(v < 255.0f ? v : 255.0f);
  return static_cast<uint32_t>(n);
}

}  // namespace

void CEffectManager::DrawSceneryEffects() {
  SprtCtrlInf* mgr = g_pSprtCtrlInf;
  const int density = g_Supervisor.m_Config.sceneryDensity;
  if (!mgr || density == 0) return;
  int n = 0;
  for (CEffect* e = m_aListHeads[EFFECT_LIST_STAGE].link; e; e = e->link) {
    ++n;
    // n is 1 for the first effect, so density 1 skips the odd ones and draws every second effect.
    // Any density other than 0 or 1 draws them all.
    if (density == 1 && (n & 1)) continue;
    // The colour is restored after the draw, so the factors apply once per frame and never
    // compound into the stored colour.
    const platform::Color keep = e->sprite.m_dwColor;
    if (e->type == 20) {
      // The colour is packed as alpha in the top byte, then red, green and blue.
      const uint32_t r = ScaleChannel((keep >> 16) & 0xFF, m_afColorMul[0]);
      const uint32_t g = ScaleChannel((keep >> 8) & 0xFF, m_afColorMul[1]);
      const uint32_t b = ScaleChannel(keep & 0xFF, m_afColorMul[2]);
      const uint32_t a = ScaleChannel(keep >> 24, m_afColorMul[3]);
      e->sprite.m_dwColor = a << 24 | r << 16 | g << 8 | b;
    }
    e->sprite.m_vPos = e->position;
    if (e->drawMode == EFFECT_DRAW_STAGE)
      mgr->DrawProjected(&e->sprite);
    else
      mgr->Draw3D(&e->sprite);
    e->sprite.m_dwColor = keep;
  }
}

// ---- Chain --------------------------------------------------------------------------

int CEffectManager::RegisterChain() {
  CEffectManager* m = &g_EffectManager;
  CutChain();  // a registration over one still in place replaces it
  // OnAdded runs Initialize again when the node is added.
  m->Initialize();
  m->m_UpdateNode.SetCallback(&CEffectManager::OnUpdate);
  m->m_UpdateNode.onAdded = &CEffectManager::OnAdded;
  m->m_UpdateNode.onRemoved = &CEffectManager::OnDeleted;
  m->m_UpdateNode.argument = m;
  // A failed add returns before the draw node is added.
  if (g_FrameChain.AddToUpdateChain(&m->m_UpdateNode, EFFECT_UPDATE_PRIORITY) != 0) return -1;
  m->m_DrawNode.SetCallback(&CEffectManager::OnDraw);
  m->m_DrawNode.argument = m;
  // The draw node's result is not checked.
  g_FrameChain.AddToDrawChain(&m->m_DrawNode, EFFECT_DRAW_PRIORITY);
  return 0;
}

void CEffectManager::CutChain() {
  g_FrameChain.RemoveNode(&g_EffectManager.m_UpdateNode);
  g_FrameChain.RemoveNode(&g_EffectManager.m_DrawNode);
}

int32_t CEffectManager::OnUpdate(void* argument) {
  static_cast<CEffectManager*>(argument)->Update();
  return CHAIN_CONTINUE;
}

int32_t CEffectManager::OnDraw(void* argument) {
  static_cast<CEffectManager*>(argument)->Draw();
  return CHAIN_CONTINUE;
}

namespace {

struct EffectFile {
  int slot;
  const char* path;
  int base;
};
struct StageEffectFiles {
  int spellBgCount;
  EffectFile files[2];
};

// One row per stage, 0 to 8. Entries with a null path are skipped.
const StageEffectFiles kStageEffects[9] = {
    {1, {{17, "data/eff01.anm", 732}, {0, nullptr, 0}}},
    {1, {{17, "data/eff01.anm", 732}, {0, nullptr, 0}}},
    {1, {{17, "data/eff02.anm", 732}, {0, nullptr, 0}}},
    {1, {{17, "data/eff03.anm", 732}, {0, nullptr, 0}}},
    {2, {{17, "data/eff04.anm", 732}, {18, "data/eff04b.anm", 733}}},
    {2, {{17, "data/eff05.anm", 732}, {0, nullptr, 0}}},
    {2, {{17, "data/eff05.anm", 732}, {19, "data/eff06.anm", 734}}},
    {1, {{17, "data/eff02.anm", 732}, {18, "data/eff07.anm", 733}}},
    {2, {{17, "data/eff07.anm", 732}, {19, "data/eff08.anm", 734}}},
};

}  // namespace

int32_t CEffectManager::OnAdded(void* argument) {
  static_cast<CEffectManager*>(argument)->Initialize();
  // The offset is cleared before the range check, so it is 0 even for a stage outside 0 to 8. Such
  // a stage loads nothing and leaves the spell background count unchanged.
  g_StageBg.m_nSpellBgScriptOffset = 0;
  const int stage = *g_GameLink.pStage;
  if (stage < 0 || stage > 8) return 0;
  const StageEffectFiles& row = kStageEffects[stage];
  g_StageBg.m_nSpellBgCount = row.spellBgCount;
  for (const EffectFile& f : row.files) {
    if (!f.path) continue;
    // Loading stops at the first failure, and a file loaded before it stays loaded.
    if (!g_pSprtCtrlInf || g_pSprtCtrlInf->LoadAnm(f.slot, f.path, f.base) != 0) return -1;
  }
  return 0;
}

int32_t CEffectManager::OnDeleted(void*) {
  if (g_pSprtCtrlInf)
    for (int slot = 17; slot <= 20; ++slot) g_pSprtCtrlInf->ReleaseAnm(slot);
  return 0;
}
