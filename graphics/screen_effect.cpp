/*
 * Creates timed screen effects and runs them from the frame chain. Create picks an update callback
 * by type, and a draw callback for every type but the shake. It takes a pool slot (or the heap
 * once all 128 are taken), fills the fields and links the nodes. OnRegister zeroes the timer when
 * the update node is added. Each update moves m_nAlpha along the timer and returns CHAIN_REMOVE
 * once the duration is over. Removing the update node runs OnRemove, which unlinks or drops the
 * draw node and then returns the effect to the pool or deletes it. The shake writes the sprite
 * manager's draw offsets instead of drawing.
 */
#include "graphics/screen_effect.h"

#include <new>

#include "core/chain.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "graphics/colored_rect.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"

// Both are read only by UpdateShake, which treats null as not frozen and as game frame 0, so a
// shake created while the frame pointer is null ends on its first update.
const uint8_t* g_pScreenEffectFreeze = nullptr;
const int32_t* g_pScreenEffectGameFrame = nullptr;

namespace {

// Incremented in Create once the effect has memory, decremented in OnRemove.
int s_nLiveEffects = 0;

// Effects start during play (shakes in bursts: some bombs start one every
// frame), so they and their nodes live in a fixed pool; past the pool an
// effect is made on the heap, so none is ever refused.
constexpr int kEffectPoolSize = 128;
// One pool entry: the effect together with the update and draw nodes it uses, so a pooled effect
// needs no allocation; used is set in Create and cleared in OnRemove.
struct PooledEffect {
  CScreenEffect effect;
  FrameChainNode node;
  FrameChainNode drawNode;
  bool used;
};
PooledEffect s_aEffectPool[kEffectPoolSize];

// Linear search by address; null means the effect came from the heap, which is how OnRemove
// chooses between freeing the slot and delete.
PooledEffect* PoolSlotOf(const CScreenEffect* e) {
  for (PooledEffect& slot : s_aEffectPool)
    if (&slot.effect == e) return &slot;
  return nullptr;
}

// First slot whose used is false, scanning from index 0; null once all 128 are taken, which sends
// Create to the heap.
PooledEffect* FreePoolSlot() {
  for (PooledEffect& slot : s_aEffectPool)
    if (!slot.used) return &slot;
  return nullptr;
}

// A node that never got linked, or that its effect keeps after unlinking:
// freed when it came from the heap.
void DropUnlinkedNode(FrameChainNode* node) {
  if ((node->flags & FRAME_CHAIN_HEAP_NODE) != 0) delete node;
}

constexpr ColoredRect kFullScreen = {0.0f, 0.0f, 640.0f, 480.0f};
constexpr ColoredRect kPlayfield = {32.0f, 16.0f, 416.0f, 464.0f};

// The first alpha before any update has run: what the first update would
// compute at time 0.
int32_t InitialAlpha(int type, int b) {
  switch (type) {
    case SCREEN_EFFECT_FADE_IN: return 255;
    // The flash starts at the top byte of b: b = 0x80FFFFFF gives 128.
    case SCREEN_EFFECT_FLASH: return static_cast<int32_t>((static_cast<uint32_t>(b) >> 24) & 0xFF);
    default: return 0;
  }
}

// Whole frames plus the fractional part, so fades move smoothly when the timer advances by
// fractions: current 3 with fraction 0.5 gives 3.5.
float TimerValue(const ScaledTimer& t) { return static_cast<float>(t.current) + t.fraction; }

}  // namespace

int CScreenEffect::LiveCount() { return s_nLiveEffects; }

CScreenEffect* CScreenEffect::Create(int type, int duration, int a, int b, int c) {
  ChainCallback update;
  ChainCallback draw = nullptr;
  // Unknown types are rejected here, before any slot or memory is taken, so this return needs no
  // clean-up.
  switch (type) {
    case SCREEN_EFFECT_FADE_IN: update = &UpdateFadeIn; draw = &DrawFullScreen; break;
    case SCREEN_EFFECT_SHAKE: update = &UpdateShake; break;
    case SCREEN_EFFECT_FADE_OUT_PLAYFIELD: update = &UpdateFadeOut; draw = &DrawPlayfield; break;
    case SCREEN_EFFECT_FLASH: update = &UpdateFlash; draw = &DrawFlash; break;
    case SCREEN_EFFECT_FADE_OUT: update = &UpdateFadeOut; draw = &DrawFullScreen; break;
    default: return nullptr;
  }
  PooledEffect* slot = FreePoolSlot();
  CScreenEffect* e = nullptr;
  if (slot != nullptr) {
    slot->used = true;
    // Assigning a fresh object clears whatever the slot's previous effect left behind.
    slot->effect = CScreenEffect();
    e = &slot->effect;
  } else {
    // With nothrow, an exhausted heap yields null rather than an exception; nothing has been
    // counted yet, so returning here is enough.
    e = new (std::nothrow) CScreenEffect();
    if (e == nullptr) return nullptr;
  }
  ++s_nLiveEffects;
  e->m_nType = type;
  e->m_pUpdateNode = nullptr;
  e->m_pDrawNode = nullptr;
  e->m_nAlpha = InitialAlpha(type, b);
  e->m_nDuration = duration;
  e->m_nParamA = a;
  e->m_nParamB = b;
  e->m_nParamC = c;

  // A pooled effect reuses its slot's node, set to the update callback, so the pool path allocates
  // nothing.
  FrameChainNode* node = slot != nullptr ? slot->node.SetCallback(update) : CFrameChain::CreateHeapNode(update);
  // OnRegister runs when the chain adds the node, and OnRemove runs when the chain removes it;
  // OnRemove is the one place in this file that releases the effect.
  node->onAdded = &OnRegister;
  node->onRemoved = &OnRemove;
  node->argument = e;
  e->m_pUpdateNode = node;
  if (g_FrameChain.AddToUpdateChain(node, SCREEN_EFFECT_UPDATE_PRIORITY) != 0) {
    // Removing the node (or deleting a heap node that never got linked)
    // runs OnRemove, which frees the effect.
    if (g_FrameChain.Contains(node)) {
      g_FrameChain.RemoveNode(node);
    } else if (slot != nullptr) {
      // Cleared first so that nothing left on the pooled node still points back at the slot after
      // the direct call frees it.
      node->onRemoved = nullptr;
      OnRemove(e);
    } else {
      delete node;
    }
    return nullptr;
  }
  // Only the shake has no draw callback, so it stops with just the update node.
  if (draw != nullptr) {
    FrameChainNode* drawNode = slot != nullptr ? slot->drawNode.SetCallback(draw) : CFrameChain::CreateHeapNode(draw);
    drawNode->argument = e;
    e->m_pDrawNode = drawNode;
    // On failure the draw node is dropped here only if it never got linked. A linked one is left
    // to OnRemove, which the removal of the update node below triggers and which unlinks it.
    if (g_FrameChain.AddToDrawChain(drawNode, SCREEN_EFFECT_DRAW_PRIORITY) != 0) {
      if (!g_FrameChain.Contains(drawNode)) {
        // Nulled so that OnRemove, run by the removal below, does not touch the node just dropped.
        e->m_pDrawNode = nullptr;
        DropUnlinkedNode(drawNode);
      }
      g_FrameChain.RemoveNode(node);
      return nullptr;
    }
  }
  return e;
}

int32_t CScreenEffect::OnRegister(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  // Runs when the update node is added, so every effect starts its timer at 0 whatever the slot
  // held before.
  e->m_Timer.previous = -999;
  e->m_Timer.fraction = 0.0f;
  e->m_Timer.current = 0;
  return 0;
}

int32_t CScreenEffect::OnRemove(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  // Detaches this callback from the update node so that the node's later removal or reuse cannot
  // run OnRemove again on a freed effect.
  if (e->m_pUpdateNode != nullptr) e->m_pUpdateNode->onRemoved = nullptr;
  if (e->m_pDrawNode != nullptr) {
    FrameChainNode* drawNode = e->m_pDrawNode;
    e->m_pDrawNode = nullptr;
    // The draw node may or may not have been linked, depending on where Create stopped; either way
    // it is gone after this.
    if (g_FrameChain.Contains(drawNode)) {
      g_FrameChain.RemoveNode(drawNode);
    } else {
      DropUnlinkedNode(drawNode);
    }
  }
  if (PooledEffect* slot = PoolSlotOf(e)) {
    slot->used = false;
  } else {
    delete e;
  }
  --s_nLiveEffects;
  return 0;
}

int32_t CScreenEffect::UpdateFadeIn(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  if (e->m_nDuration != 0) {
    // Alpha falls from 255 to 0 over the duration. Duration 60 at timer 30 gives 255 - 30*255/60 =
    // 127.5, truncated to 127. A zero duration keeps the initial 255, and the check below then
    // ends the effect at once.
    int32_t alpha = static_cast<int32_t>(255.0f - TimerValue(e->m_Timer) * 255.0f / static_cast<float>(e->m_nDuration));
    e->m_nAlpha = alpha < 0 ? 0 : alpha;
  }
  // Removal comes on the update where the timer has reached the duration, before it is ticked
  // again.
  if (e->m_Timer.current >= e->m_nDuration) return CHAIN_REMOVE;
  e->m_Timer.Tick();
  return CHAIN_CONTINUE;
}

int32_t CScreenEffect::UpdateFadeOut(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  if (e->m_nDuration != 0) {
    // Alpha rises from 0 to 255. Duration 40 at timer 10 gives 63.75, truncated to 63.
    int32_t alpha = static_cast<int32_t>(TimerValue(e->m_Timer) * 255.0f / static_cast<float>(e->m_nDuration));
    e->m_nAlpha = alpha < 0 ? 0 : alpha;
  }
  if (e->m_Timer.current >= e->m_nDuration) return CHAIN_REMOVE;
  e->m_Timer.Tick();
  return CHAIN_CONTINUE;
}

int32_t CScreenEffect::UpdateFlash(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  const int32_t startAlpha = static_cast<int32_t>((static_cast<uint32_t>(e->m_nParamB) >> 24) & 0xFF);
  // Each flash fades from the alpha byte of b to 0 over the duration. When it ends, a counts down
  // and the timer restarts, so a = 3 gives three fades, and an a of 1 or less still shows one.
  if (e->m_Timer.current < e->m_nDuration) {
    int32_t alpha = startAlpha - static_cast<int32_t>(static_cast<float>(startAlpha) * TimerValue(e->m_Timer) /
                                                      static_cast<float>(e->m_nDuration));
    e->m_nAlpha = alpha < 0 ? 0 : alpha;
  } else {
    e->m_nAlpha = 0;
    e->m_nParamA -= 1;
    if (e->m_nParamA <= 0) return CHAIN_REMOVE;
    e->m_Timer.Start(0);
  }
  e->m_Timer.Tick();
  return CHAIN_CONTINUE;
}

int32_t CScreenEffect::UpdateShake(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  // While the game is frozen the shake neither ticks nor moves the offsets, so it resumes where it
  // stopped.
  if (g_pScreenEffectFreeze != nullptr && *g_pScreenEffectFreeze != 0) return CHAIN_CONTINUE;
  const int32_t gameFrame = g_pScreenEffectGameFrame != nullptr ? *g_pScreenEffectGameFrame : 0;
  // A game frame of 0 or 1 ends the shake, and a null frame pointer reads as 0.
  if (gameFrame <= 1) return CHAIN_REMOVE;
  // Ticked before the duration check, unlike the fades.
  e->m_Timer.Tick();
  if (e->m_Timer.current >= e->m_nDuration) return CHAIN_REMOVE;
  const float a = static_cast<float>(e->m_nParamA);
  const float b = static_cast<float>(e->m_nParamB);
  // The amplitude moves linearly from a to b: a = 8, b = 0, duration 20 at timer 5 gives 8 -
  // 8*5/20 = 6.
  const float m = a + (b - a) * TimerValue(e->m_Timer) / static_cast<float>(e->m_nDuration);
  // Two draws, x first; replays depend on their order and count.
  float offset[2];
  for (float& o : offset) {
    // Each axis independently gets 0, +m or -m, with one chance in three each.
    switch (g_Random.NextU32() % 3) {
      case 0: o = 0.0f; break;
      case 1: o = m; break;
      default: o = -m; break;
    }
  }
  if (g_pSprtCtrlInf != nullptr) {
    g_pSprtCtrlInf->m_fDrawOffsetX = offset[0];
    g_pSprtCtrlInf->m_fDrawOffsetY = offset[1];
  }
  return CHAIN_CONTINUE;
}

int32_t CScreenEffect::DrawFullScreen(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  // Queued sprites are flushed first, so they go out before the viewport is widened to the whole
  // 640 by 480 screen.
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
  g_Supervisor.m_Viewport.x = 0;
  g_Supervisor.m_Viewport.y = 0;
  g_Supervisor.m_Viewport.width = 640;
  g_Supervisor.m_Viewport.height = 480;
  if (g_Supervisor.m_pDevice != nullptr) g_Supervisor.m_pDevice->SetViewport(&g_Supervisor.m_Viewport);
  // The alpha goes in the top byte over a's colour: alpha 127 with a = 0 draws black at
  // 0x7F000000.
  DrawColoredRect(kFullScreen, (static_cast<uint32_t>(e->m_nAlpha) << 24) | static_cast<uint32_t>(e->m_nParamA));
  return CHAIN_CONTINUE;
}

int32_t CScreenEffect::DrawPlayfield(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  DrawColoredRect(kPlayfield, (static_cast<uint32_t>(e->m_nAlpha) << 24) | static_cast<uint32_t>(e->m_nParamA));
  return CHAIN_CONTINUE;
}

int32_t CScreenEffect::DrawFlash(void* argument) {
  CScreenEffect* e = static_cast<CScreenEffect*>(argument);
  // The colour comes from the low 24 bits of b, since the top byte of b holds the starting alpha.
  DrawColoredRect(kPlayfield,
                  (static_cast<uint32_t>(e->m_nAlpha) << 24) | (static_cast<uint32_t>(e->m_nParamB) & 0xFFFFFF));
  return CHAIN_CONTINUE;
}
