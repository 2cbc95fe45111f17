// The supervisor's start-up, frame and shutdown work. This holds what the
// program needs to start, draw and close; the scene machine, the start-up
// loader's services and the play-time accounting are filled in by the
// supervisor's own module as the components they start are built.
#include "core/supervisor.h"

#include "core/chain.h"
#include "core/input.h"
#include "graphics/sprite_manager.h"
#include "core/main_window.h"
#include "core/random.h"
#include "platform/clock.h"

CSupervisor g_Supervisor;

int CSupervisor::RegisterTasks() {
  m_nScene = SCENE_BOOT;
  m_nNextScene = SCENE_QUIT;
  FrameChainNode* update = CFrameChain::CreateHeapNode(&CSupervisor::OnUpdate);
  update->onAdded = &CSupervisor::OnRegister;
  update->onRemoved = &CSupervisor::OnRemove;
  update->argument = this;
  int result = g_FrameChain.AddToUpdateChain(update, 0);
  if (result != 0) return result;
  FrameChainNode* draw = CFrameChain::CreateHeapNode(&CSupervisor::OnDraw);
  draw->argument = this;
  g_FrameChain.AddToDrawChain(draw, 15);
  return 0;
}

int32_t CSupervisor::OnUpdate(void* argument) {
  CSupervisor* self = static_cast<CSupervisor*>(argument);
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ResetFrameState();
  self->m_cFogState = 0xff;
  UpdateInputState(false);
  // No scene object exists yet to change to: the boot scene stays until the
  // window is closed.
  return CHAIN_CONTINUE;
}

int32_t CSupervisor::OnDraw(void* /*argument*/) {
  UpdateFpsCounter(1);
  return CHAIN_CONTINUE;
}

int32_t CSupervisor::OnRegister(void* argument) {
  CSupervisor* self = static_cast<CSupervisor*>(argument);
  self->m_llPerfFrequency = platform::PerfFrequency();
  self->m_bHideFps = 0;
  self->m_nSurroundRedraw = 0;
  self->m_dwRunTimeMark = platform::MillisecondClock();
  g_Random.m_wState = static_cast<uint16_t>(self->m_dwRunTimeMark & 0xffff);
  // Until the refresh rate is measured against a Present that waits for the
  // vertical blank, the timer paces the frames (the measurement's outcome
  // for a presentation that does not wait).
  self->m_bTimerPaced = 1;
  return 0;
}

int32_t CSupervisor::OnRemove(void* /*argument*/) { return 0; }

namespace {
void FlushSprites() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
}
}  // namespace

void CSupervisor::EnableFog() {
  FlushSprites();
  if (m_cFogState == 1) return;
  if (m_pDevice != nullptr) m_pDevice->SetRenderState(platform::RenderState::FogEnable, 1);
  m_cFogState = 1;
}

void CSupervisor::DisableFog() {
  FlushSprites();
  if (m_cFogState == 0) return;
  if (m_pDevice != nullptr) m_pDevice->SetRenderState(platform::RenderState::FogEnable, 0);
  m_cFogState = 0;
}

void CSupervisor::SetRenderState(platform::RenderState state, uint32_t value) {
  FlushSprites();
  if (m_pDevice != nullptr) m_pDevice->SetRenderState(state, value);
}

int CSupervisor::IsSlowModeRun() { return 0; }
