// The supervisor's behaviour: its two chain nodes, the scene machine, the
// start-up loader and its unloader, and the refresh-rate measurement that
// picks vertical-sync or timer pacing. Every call into another component
// goes through the supervisor's services table.
#include <cstdlib>

#include "app/main_window.h"
#include "core/archive.h"
#include "core/chain.h"
#include "core/input.h"
#include "core/log.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "platform/system/clock.h"

namespace {

// The refresh-rate measurement.
constexpr int kMeasureFrameLimit = 1800;
constexpr int kMeasureSampleLimit = 8;
constexpr uint32_t kMeasureWindowMs = 500;
constexpr uint32_t kMeasureStallMs = 700;
constexpr float kMeasureMinRate = 57.0f;

}  // namespace

// ---- Chain nodes -------------------------------------------------------------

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
  const SupervisorServices& sv = self->Services();
  sv.resetSpriteFrameState();
  self->m_cFogState = 0xff;
  sv.stepBgmFade();
  sv.updateInput();
  if (self->m_nScene != self->m_nNextScene) {
    int32_t result = self->ChangeScene();
    if (result != CHAIN_CONTINUE) return result;
  }
  self->m_nScene = self->m_nNextScene;
  return CHAIN_CONTINUE;
}

int32_t CSupervisor::ChangeScene() {
  const SupervisorServices& sv = Services();
  const int32_t current = m_nScene, requested = m_nNextScene;
  m_nPrevScene = current;
  auto toTitle = [&](int mode) -> bool {
    m_nNextScene = SCENE_TITLE;
    sv.discardResources();
    return sv.createTitle(mode) == 0;
  };
  bool ok = true;
  bool expected = true;
  switch (current) {
    case SCENE_BOOT:
      ok = toTitle(0);
      break;
    case SCENE_TITLE:
      switch (requested) {
        case SCENE_QUIT: return CHAIN_QUIT;
        case SCENE_GAME: ok = sv.gameStart() == 0; break;
        case SCENE_RECORDS: ok = sv.createResult(0) == 0; break;
        case SCENE_MUSIC_ROOM: ok = sv.createMusicRoom() == 0; break;
        default: expected = false; break;
      }
      break;
    case SCENE_GAME:
      switch (requested) {
        case SCENE_QUIT: return CHAIN_QUIT;
        case SCENE_TITLE:
          sv.gameEnd();
          m_nNextScene = SCENE_BOOT;
          sv.replayEnd();
          ok = toTitle(0);
          break;
        case SCENE_NEXT_STAGE:
          // The game start reads the request to tell the next stage from a
          // new run, so it is rewritten only afterwards.
          sv.gameEnd();
          ok = sv.gameStart() == 0;
          m_nNextScene = SCENE_GAME;
          break;
        case SCENE_RESULT:
          sv.gameEnd();
          ok = sv.createResult(1) == 0;
          break;
        case SCENE_GAME_TO_TITLE:
          sv.gameEnd();
          m_nNextScene = SCENE_BOOT;
          sv.replayEnd();
          ok = toTitle(1);
          break;
        case SCENE_RETRY:
          sv.gameEnd();
          sv.setRetryStage();
          sv.replayEnd();
          ok = sv.gameStart() == 0;
          m_nNextScene = SCENE_GAME;
          break;
        default: expected = false; break;
      }
      break;
    case SCENE_RECORDS:
    case SCENE_MUSIC_ROOM:
      switch (requested) {
        case SCENE_QUIT: return CHAIN_QUIT;
        case SCENE_TITLE:
          m_nNextScene = SCENE_BOOT;
          ok = toTitle(0);
          break;
        default: expected = false; break;
      }
      break;
    case SCENE_RESULT:
      switch (requested) {
        case SCENE_QUIT:
          sv.replayEnd();
          return CHAIN_QUIT;
        case SCENE_TITLE:
          m_nNextScene = SCENE_BOOT;
          sv.replayEnd();
          ok = toTitle(0);
          break;
        default: expected = false; break;
      }
      break;
    default:
      expected = false;
      break;
  }
  if (!expected) {
    // Taking such a number over would leave no scene running (a black
    // screen for ever) or start one on top of another: the request is
    // dropped and the current scene goes on.
    g_LogBuffer.Printf("error : 予期しないシーンの切り替え要求です (%d -> %d)\r\n", static_cast<int>(current),
                       static_cast<int>(requested));
    m_nNextScene = current;
    return CHAIN_CONTINUE;
  }
  if (!ok) {
    // Without its scene the program cannot go on; it ends, and says so in
    // its exit status.
    m_bRunFailed = 1;
    return CHAIN_QUIT;
  }
  sv.clearInputWords();
  return CHAIN_CONTINUE;
}

int32_t CSupervisor::OnDraw(void* /*argument*/) {
  UpdateFpsCounter(1);
  return CHAIN_CONTINUE;
}

// ---- The start-up loader and the unloader ------------------------------------

void CSupervisor::PresentLogoFrame() {
  const SupervisorServices& sv = Services();
  sv.beginScene();
  sv.drawLogo();
  sv.endScene();
  if (sv.present() != 0) sv.resetDevice();
}

int32_t CSupervisor::OnRegister(void* argument) {
  CSupervisor* self = static_cast<CSupervisor*>(argument);
  const SupervisorServices& sv = self->Services();
  self->m_dwLoaderSteps = 0;
  self->m_llPerfFrequency = sv.perfFrequency();
  // The build is identified by its data version, which digests the sources
  // of every file format: the size and byte sum of its marker text.
  self->m_dwBuildSize = static_cast<uint32_t>(DataVersionTextSize());
  self->m_dwBuildSum = ArcEntryChecksum(DataVersionText(), DataVersionTextSize());

  for (int i = 0; i < 2; ++i) {
    sv.beginScene();
    sv.clearBlack();
    sv.endScene();
    if (sv.present() != 0) sv.resetDevice();
  }

  self->m_dwLoaderSteps |= LOADER_ARCHIVE;
  if (sv.openArchive() != 0) return -1;

  self->m_dwLoaderSteps |= LOADER_LOGO;
  sv.loadLogo();
  self->m_bHideFps = 1;
  if (self->m_bTimerPaced) {
    for (int i = 0; i < 4; ++i) self->PresentLogoFrame();
  } else if (self->MeasureRefreshRate() == -2) {
    sv.releaseLogo();
    self->m_dwLoaderSteps &= ~LOADER_LOGO;
    return -2;
  }
  sv.releaseLogo();
  self->m_dwLoaderSteps &= ~LOADER_LOGO;
  self->m_bHideFps = 0;
  self->m_nSurroundRedraw = 0;
  self->m_dwRunTimeMark = sv.milliseconds();
  g_Random.m_wState = static_cast<uint16_t>(self->m_dwRunTimeMark & 0xffff);

  self->m_dwLoaderSteps |= LOADER_INPUT;
  sv.initInput();

  // The MIDI player survives restarts.
  if (self->m_pMidiPlayer == nullptr && sv.createMidiPlayer() != 0) return -1;
  sv.loadInitMidi();

  self->m_dwLoaderSteps |= LOADER_SOUND_EFFECTS;
  sv.loadSoundEffects();

  // A file that fails part way may leave earlier entries loaded: the step
  // counts as reached either way, and the release takes what is there.
  self->m_dwLoaderSteps |= LOADER_TEXT_ANM;
  if (sv.loadTextAnm() != 0) return -1;

  if (sv.registerTextOverlay() != 0) {
    g_LogBuffer.PrintfError("error : 文字の初期化に失敗しました\r\n");
    return -1;
  }
  self->m_dwLoaderSteps |= LOADER_TEXT_OVERLAY;

  self->m_dwLoaderSteps |= LOADER_QUAD_VERTEX_BUFFER;
  sv.createQuadVertexBuffer();
  self->m_dwLoaderSteps |= LOADER_TEXT_STAGING;
  sv.createTextStaging();

  sv.loadPlayStats();

  if (self->m_pPerfTimer == nullptr) sv.startPerfTimer();
  return 0;
}

int32_t CSupervisor::OnRemove(void* argument) {
  CSupervisor* self = static_cast<CSupervisor*>(argument);
  const SupervisorServices& sv = self->Services();
  const uint32_t steps = self->m_dwLoaderSteps;
  self->m_dwLoaderSteps = 0;

  std::free(self->m_pVersionData);
  self->m_pVersionData = nullptr;
  self->m_nVersionDataSize = 0;

  if (steps & LOADER_QUAD_VERTEX_BUFFER) sv.releaseQuadVertexBuffer();
  if (steps & LOADER_TEXT_ANM) sv.releaseTextAnm();
  if (steps & LOADER_TEXT_OVERLAY) sv.cutTextOverlay();
  sv.stopBgm();
  if (self->m_pMidiPlayer != nullptr) sv.destroyMidiPlayer();
  sv.replayEnd();
  if (steps & LOADER_TEXT_STAGING) sv.releaseTextStaging();
  if (steps & LOADER_INPUT) sv.releaseInput();
  sv.freeRunData();
  if (steps & LOADER_ARCHIVE) sv.closeArchive();
  if (self->m_pPerfTimer != nullptr) sv.stopPerfTimer();
  return 0;
}

// ---- Refresh-rate measurement ------------------------------------------------

int CSupervisor::MeasureRefreshRate() {
  const SupervisorServices& sv = Services();
  platform::BeginTimerPeriod();
  uint32_t t0 = sv.milliseconds();
  int framesInWindow = 0, framesInAll = 0;
  float samples[kMeasureSampleLimit];
  int sampleCount = 0;
  int slowWindows = 0;  // full windows whose rate fell below the minimum
  bool closed = false;
  while (framesInAll < kMeasureFrameLimit && sampleCount < kMeasureSampleLimit) {
    // The window stays responsive: a close during the measurement is seen
    // here and ends it with what it has.
    if (sv.pumpEvents() != 0) {
      closed = true;
      break;
    }
    PresentLogoFrame();
    ++framesInWindow;
    ++framesInAll;
    uint32_t t = sv.milliseconds();
    uint32_t d = t - t0;
    if (d < kMeasureWindowMs) continue;
    if (d < kMeasureStallMs) {
      float rate = static_cast<float>(framesInWindow) * 1000.0f / static_cast<float>(d);
      if (rate >= kMeasureMinRate)
        samples[sampleCount++] = rate;
      else
        ++slowWindows;
    }
    t0 = t;
    framesInWindow = 0;
  }
  platform::EndTimerPeriod();
  if (closed) return 0;
  if (m_Config.options & CONFIG_OPTION_NO_VSYNC) return 0;

  float average = 1000.0f;
  if (sampleCount >= 2) {
    float sum = 0.0f;
    for (int i = 0; i < sampleCount; ++i) sum += samples[i];
    average = sum / static_cast<float>(sampleCount);
  } else if (slowWindows >= 2) {
    // A display below the minimum gives no samples, yet Present still waits
    // for its vertical blank: the game would run slow under timer pacing.
    // It is handled as a rate that vertical sync cannot pace.
    average = 0.0f;
  }
  if (average > 160.0f) {
    g_LogBuffer.Printf("垂直同期が取れてないか、リフレッシュレートが高すぎます\r\n");
    g_LogBuffer.Printf("強制６０フレームモードで動作します\r\n");
    m_bTimerPaced = 1;
    return 0;
  }
  if (average >= 65.0f || average < kMeasureMinRate) {
    g_LogBuffer.Printf("垂直同期が取れてないか、リフレッシュレートが高すぎます。\r\n");
    g_LogBuffer.Printf("強制６０フレームモードで動作します\r\n");
    m_bTimerPaced = 1;
    return -2;
  }
  return 0;
}
