// The supervisor's record and what the lower folders call on it: the
// device-state setters that keep the sprite batch consistent, the slow-mode
// query and the run- and play-time accounting. The behaviour that drives
// the subsystems (chain nodes, scene machine, loader) is the program's
// (app/supervisor_tasks.cpp).
#include "core/supervisor.h"

#include "platform/system/clock.h"

CSupervisor g_Supervisor;
const SupervisorServices* g_pProgramServices = nullptr;

namespace {

// What the supervisor can do before the program installs its table, or in
// a test program without it: the clocks, the batch flush through the sprite
// manager's hook and the device's render states; every component call is
// refused or does nothing.
int ReturnZero() { return 0; }
int ReturnFailure() { return -1; }
int ReturnFailureMode(int) { return -1; }
void DoNothing() {}
void FlushSpriteBatch() {
  if (g_pfnFlushSpriteBatch != nullptr) g_pfnFlushSpriteBatch();
}
void SetDeviceRenderState(uint32_t state, uint32_t value) {
  if (g_Supervisor.m_pDevice != nullptr)
    g_Supervisor.m_pDevice->SetRenderState(static_cast<platform::RenderState>(state), value);
}

const SupervisorServices kCoreServices = {
    &platform::MillisecondClock, &platform::PerfFrequency,
    &ReturnZero,                                              // pumpEvents
    &DoNothing, &DoNothing, &DoNothing, &ReturnZero,          // scene, clear, present
    &DoNothing, &DoNothing,                                   // reset, discard
    &ReturnFailure, &DoNothing,                               // archive
    &ReturnFailure, &DoNothing, &DoNothing,                   // logo
    &DoNothing, &DoNothing,                                   // input
    &ReturnFailure, &DoNothing, &DoNothing,                   // MIDI player
    &DoNothing,                                               // sound effects
    &ReturnFailure, &DoNothing,                               // text sprites
    &ReturnFailure, &DoNothing,                               // text overlay
    &DoNothing, &DoNothing, &DoNothing, &DoNothing,           // vertex buffer, staging
    &DoNothing,                                               // play statistics
    &ReturnFailure, &DoNothing,                               // timer
    &DoNothing, &DoNothing, &DoNothing,                       // music, replay, run data
    &DoNothing, &DoNothing, &DoNothing, &DoNothing,           // per update
    &FlushSpriteBatch, &SetDeviceRenderState,
    &ReturnFailureMode, &ReturnFailure, &DoNothing,           // title, game
    &ReturnFailureMode, &ReturnFailure, &DoNothing,           // result, music room, retry
    &platform::LocalDate,
};

}  // namespace

void (*g_pfnFlushSpriteBatch)() = nullptr;

const SupervisorServices* CoreSupervisorServices() { return &kCoreServices; }

// ---- Device-state setters ------------------------------------------------------

void CSupervisor::EnableFog() {
  const SupervisorServices& sv = Services();
  sv.flushBatch();
  if (m_cFogState == 1) return;
  sv.setDeviceRenderState(static_cast<uint32_t>(platform::RenderState::FogEnable), 1);
  m_cFogState = 1;
}

void CSupervisor::DisableFog() {
  const SupervisorServices& sv = Services();
  sv.flushBatch();
  if (m_cFogState == 0) return;
  sv.setDeviceRenderState(static_cast<uint32_t>(platform::RenderState::FogEnable), 0);
  m_cFogState = 0;
}

void CSupervisor::SetRenderState(platform::RenderState state, uint32_t value) {
  const SupervisorServices& sv = Services();
  sv.flushBatch();
  sv.setDeviceRenderState(static_cast<uint32_t>(state), value);
}

int CSupervisor::IsSlowModeRun() {
  return m_ppRunConfig != nullptr && *m_ppRunConfig != nullptr && (*m_ppRunConfig)->slowMode != 0;
}

// ---- Run- and play-time accounting -----------------------------------------------

void AccumulateElapsed(PlayTimeFields* f, uint32_t* mark, uint32_t now) {
  const uint32_t d = now - *mark;
  f->hours += d / 3600000u;
  f->minutes += (d % 3600000u) / 60000u;
  f->seconds += (d % 60000u) / 1000u;
  f->milliseconds += d % 1000u;
  if (f->milliseconds >= 1000u) {
    f->seconds += f->milliseconds / 1000u;
    f->milliseconds %= 1000u;
  }
  if (f->seconds >= 60u) {
    f->minutes += f->seconds / 60u;
    f->seconds %= 60u;
  }
  if (f->minutes >= 60u) {
    f->hours += f->minutes / 60u;
    f->minutes %= 60u;
  }
  *mark = now;
}

void CSupervisor::AccumulateRunTime() {
  if (m_pRunTime != nullptr) AccumulateElapsed(m_pRunTime, &m_dwRunTimeMark, Services().milliseconds());
}

void CSupervisor::AccumulatePlayTime() {
  if (m_pPlayTime != nullptr) AccumulateElapsed(m_pPlayTime, &m_dwPlayTimeMark, Services().milliseconds());
}
