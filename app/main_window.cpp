#include "app/main_window.h"
#include "app/supervisor_services.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/midi_player.h"
#include "core/chain.h"
#include "core/config.h"
#include "core/file.h"
#include "audio/sound_player.h"
#include "core/device.h"
#include "core/input.h"
#include "core/log.h"
#include "core/memory.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/device.h"
#include "core/supervisor.h"
#include "frontend/result_screen.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "platform/sound/midi_out.h"
#include "platform/system/clock.h"
#include "platform/system/events.h"
#include "platform/system/instance_lock.h"
#include "platform/system/text_codec.h"
#include "platform/system/window.h"
#include "stage/stage_bg.h"

CMainWindow g_MainWindow;
FpsCounterState g_FpsCounter;

namespace {

// One frame at 60 per second, in the two clocks' units.
const double kFrameSeconds = 1.0 / 60.0;  // 0.016666666666666666
const double kFrameMs = 1000.0 / 60.0;    // 16.666666666666668
// A wait longer than this (a stall, the program in the background, a clock
// that jumped) starts the frame boundary afresh at the current time: lost
// time is dropped, never made up, so there is nothing to count off.
const double kResyncSeconds = 0.25;
// An idle turn sleeps until the next frame is due. The sleep ends a little
// late (tens of microseconds), which never adds up: the frame boundary
// advances by whole frames from where it was, not from when the turn woke.
// Spinning out the last part instead would pump the window's events in a
// tight loop, at a cost of a tenth of a core for nothing the player sees.
// While the program is in the background the loop waits for window events
// this long at most per turn.
const int kBackgroundWaitMs = 100;

const char kWindowTitle[] = "VessarMirelle　～ Ambervale. ver 0.11";

const FrameClock kPlatformClock = {
    &platform::PerfCounter,
    &platform::PerfFrequency,
    &platform::MillisecondClock,
    &platform::SleepMicroseconds,
};

// ---- The program's frame operations --------------------------------------
// Each reaches the component that does the work once that component is part
// of the program; until then it does the least the frame needs.

platform::Device* TheDevice() { return g_Supervisor.m_pDevice; }

int DeviceTest() {
  platform::Device* device = TheDevice();
  if (device == nullptr) return 0;
  switch (device->TestCooperativeLevel()) {
    case platform::DeviceStatus::Ok:
      return 0;
    case platform::DeviceStatus::NotReset:
      return 1;
    default:
      return 2;
  }
}
int DeviceReset() {
  platform::Device* device = TheDevice();
  if (device == nullptr) return 0;
  return platform::GfxSucceeded(device->Reset(&g_Supervisor.m_PresentParams)) ? 0 : -1;
}
void DeviceInitRenderStates() {
  if (TheDevice() != nullptr) InitRenderStates();
}
void SpritesReleaseRenderTargets() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ReleaseRenderTargets();
}
void DeviceBeginScene() {
  if (TheDevice() != nullptr) TheDevice()->BeginScene();
}
void DeviceEndScene() {
  if (TheDevice() != nullptr) TheDevice()->EndScene();
}
int DevicePresent() {
  if (TheDevice() == nullptr) return 0;
  return platform::GfxSucceeded(TheDevice()->Present()) ? 0 : -1;
}
void SpritesResetBatch() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->ResetBatch();
}
void SpritesFlushBatch() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->FlushBatch();
}
void DeviceUnbindTexture0() {
  if (TheDevice() != nullptr) TheDevice()->SetTexture(0, nullptr);
}
void DeviceApplyViewport() {
  if (TheDevice() != nullptr) TheDevice()->SetViewport(&g_Supervisor.m_Viewport);
}
void SoundFlushEffects() { g_SoundPlayer.FlushSoundEffects(); }
void SpritesRunPendingCapture() {
  if (g_pSprtCtrlInf != nullptr) g_pSprtCtrlInf->RunPendingCapture();
}
// The Home key newly down in the input word.
int InputScreenshotPressed() {
  return (g_wInput & INPUT_SCREENSHOT) != 0 && (g_wInputPrev & INPUT_SCREENSHOT) == 0;
}

// The back buffer between lock and unlock.
platform::Surface* g_pLockedBackBuffer = nullptr;

int DeviceLockBackBuffer(const uint8_t** rows, int* pitch) {
  *rows = nullptr;
  *pitch = 0;
  platform::Device* device = TheDevice();
  if (device == nullptr || g_pLockedBackBuffer != nullptr) return -1;
  platform::Surface* back = nullptr;
  if (platform::GfxFailed(device->GetBackBuffer(&back)) || back == nullptr) return -1;
  platform::LockedRect locked;
  if (platform::GfxFailed(back->LockRect(&locked, nullptr, 0))) {
    back->Release();
    return -1;
  }
  g_pLockedBackBuffer = back;
  *rows = static_cast<const uint8_t*>(locked.pBits);
  *pitch = locked.pitch;
  return 0;
}
void DeviceUnlockBackBuffer() {
  if (g_pLockedBackBuffer == nullptr) return;
  g_pLockedBackBuffer->UnlockRect();
  g_pLockedBackBuffer->Release();
  g_pLockedBackBuffer = nullptr;
}
int DeviceBackBufferFormat() {
  switch (g_Supervisor.m_PresentParams.backBufferFormat) {
    case platform::TextureFormat::X8R8G8B8:
      return BACK_BUFFER_X8R8G8B8;
    case platform::TextureFormat::R5G6B5:
      return BACK_BUFFER_R5G6B5;
    default:
      return BACK_BUFFER_OTHER;
  }
}

// The start and exit work of the components the entry creates and releases.
// Results as their owners give them: 0 success.
int GraphicsCreate() {
  g_Supervisor.m_pD3D = platform::GraphicsSystem::Create(platform::GfxBackend::OpenGl);
  return g_Supervisor.m_pD3D != nullptr ? 0 : -1;
}
void GraphicsRelease() {
  if (g_Supervisor.m_pD3D != nullptr) {
    g_Supervisor.m_pD3D->Release();
    g_Supervisor.m_pD3D = nullptr;
  }
}
// Device creation also clears the window's quit flag; on failure it has
// released the graphics system object.
int DeviceCreate() { return CreateD3DDevice(); }

// A new device clears the window's quit flag: a close that came before the
// device existed does not end the new run.
void OnDeviceCreated() { g_MainWindow.m_bQuit = 0; }
const bool kDeviceHookSet = [] {
  g_DeviceHooks.deviceCreated = &OnDeviceCreated;
  return true;
}();
void DeviceRelease() {
  platform::Device* device = TheDevice();
  if (device == nullptr) return;
  device->Reset(&g_Supervisor.m_PresentParams);
  device->Release();
  g_Supervisor.m_pDevice = nullptr;
}
// Its result is not used: the game runs on without sound.
void SoundInit() { g_SoundPlayer.InitDirectSound(g_MainWindow.m_hWnd != nullptr ? g_MainWindow.m_hWnd->NativeHandle() : nullptr); }
void SoundRelease() { g_SoundPlayer.Release(); }
void InputStart() {
  CheckPadPresent();
  ClearKeyboardState();
}
int SpritesCreate() {
  g_pSprtCtrlInf = g_MemoryManager.TrackAlloc(new SprtCtrlInf(), sizeof(SprtCtrlInf), "SprtCtrlInf");
  // Every 3D sprite switches between the stage's two cameras, in and out
  // of a game.
  CStageBg::InstallCameraHooks(g_pSprtCtrlInf);
  return 0;
}
void SpritesDelete() {
  if (g_pSprtCtrlInf != nullptr) {
    g_MemoryManager.UntrackAlloc(g_pSprtCtrlInf);
    delete g_pSprtCtrlInf;
    g_pSprtCtrlInf = nullptr;
  }
}
// The records screen in its silent mode stores the play statistics; it runs
// only when the start-up read them. A run still going keeps its records
// whatever the start found.
void StorePlayStatistics() {
  const int32_t scene = g_Supervisor.m_nScene;
  if ((scene == SCENE_GAME || scene == SCENE_RESULT) && !g_GameManager.IsReplay() && !g_GameManager.IsDemo())
    ResultSysInf::PersistRunRecords();
  else if (g_GameManager.m_bPlayStatsRead)
    ResultSysInf::Create(2);
}
const FrameOps kProgramOps = {
    &DeviceTest,          &DeviceReset,           &DeviceInitRenderStates, &SpritesReleaseRenderTargets,
    &DeviceBeginScene,    &DeviceEndScene,        &DevicePresent,          &SpritesResetBatch,
    &SpritesFlushBatch,   &DeviceUnbindTexture0,  &DeviceApplyViewport,    &SoundFlushEffects,
    &SpritesRunPendingCapture, &InputScreenshotPressed, &DeviceLockBackBuffer, &DeviceUnlockBackBuffer,
    &DeviceBackBufferFormat,
};

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}


}  // namespace

const FrameClock* CMainWindow::Clock() const { return m_pClock != nullptr ? m_pClock : &kPlatformClock; }

const FrameOps* CMainWindow::Ops() const { return m_pOps != nullptr ? m_pOps : &kProgramOps; }

// ---- Main window ---------------------------------------------------------

int CMainWindow::Create() {
  m_bActive = 1;
  m_bInactive = 0;
  bool fullScreen = !g_Supervisor.IsWindowed();
  char title[128];
  platform::Utf8ToCp932(kWindowTitle, title, sizeof title);
  platform::Window* window = platform::Window::Create(title, 640, 480, fullScreen);
  m_hWnd = window;
  g_Supervisor.m_hWnd = window;
  if (window == nullptr) return 1;
  ForceForegroundWindow(window);
  return 0;
}

void CMainWindow::Destroy() {
  if (m_hWnd != nullptr) {
    platform::Window::Destroy(m_hWnd);
    m_hWnd = nullptr;
    g_Supervisor.m_hWnd = nullptr;
  }
}

void ForceForegroundWindow(platform::Window* window) {
  if (window == nullptr) return;
  if (window->IsFullScreen()) window->Show();
  window->Activate();
}

void CMainWindow::HandleEvent(const platform::AppEvent& event) {
  switch (event.type) {
    case platform::EventType::Close:
      // The window stays until the exit path destroys it.
      m_bQuit = 1;
      break;
    case platform::EventType::Activate:
    case platform::EventType::Deactivate:
      m_bActive = event.type == platform::EventType::Activate ? 1 : 0;
      m_bInactive = m_bActive == 0;
      // The cursor shows over a window, or while the program is in the
      // background; the full-screen game hides it.
      platform::Window::SetCursorVisible(g_Supervisor.IsWindowed() || m_bInactive);
      break;
    case platform::EventType::Posted:
      if (event.code == platform::POSTED_MIDI_LONG_MSG_DONE) HandleMidiLongMsgDone(event.data);
      break;
    default:
      break;
  }
}

void CMainWindow::HandleMidiLongMsgDone(uintptr_t header) {
  if (g_Supervisor.m_pMidiPlayer != nullptr) {
    g_Supervisor.m_pMidiPlayer->ReleaseLongMsg(reinterpret_cast<platform::MidiLongBuffer*>(header));
  }
}

// ---- Frame step ----------------------------------------------------------

bool CMainWindow::WaitForFrame() {
  const FrameClock* clock = Clock();
  m_llIdleMicroseconds = 0;
  if (m_llPerfFrequency != 0) {
    int64_t now = clock->perfCounter();
    if (!m_bFrameMarkSet) {
      m_llFrameMark = now;
      m_bFrameMarkSet = 1;
    }
    double elapsed = static_cast<double>(now - m_llFrameMark) / static_cast<double>(m_llPerfFrequency);
    if (elapsed < 0) m_llFrameMark = now;
    if (elapsed < kFrameSeconds) {
      double left = kFrameSeconds - (elapsed < 0 ? 0.0 : elapsed);
      m_llIdleMicroseconds = static_cast<int64_t>(left * 1e6);
      return false;
    }
    if (elapsed >= kResyncSeconds) {
      m_llFrameMark = now;
    } else {
      int64_t step = m_llPerfFrequency / 60;
      while (elapsed >= kFrameSeconds) {
        m_llFrameMark += step;
        elapsed -= kFrameSeconds;
      }
    }
    return true;
  }
  platform::BeginTimerPeriod();
  double t = static_cast<double>(clock->milliseconds());
  platform::EndTimerPeriod();
  if (!m_bFrameMarkMsSet) {
    m_dFrameMarkMs = t;
    m_bFrameMarkMsSet = 1;
  }
  if (t < m_dFrameMarkMs) m_dFrameMarkMs = t;
  double elapsed = t - m_dFrameMarkMs;
  if (elapsed < 0) elapsed = -elapsed;
  if (elapsed < kFrameMs) {
    m_llIdleMicroseconds = static_cast<int64_t>((kFrameMs - elapsed) * 1000.0);
    return false;
  }
  if (elapsed >= kResyncSeconds * 1000.0) {
    m_dFrameMarkMs = t;
  } else {
    while (elapsed >= kFrameMs) {
      m_dFrameMarkMs += kFrameMs;
      elapsed -= kFrameMs;
    }
  }
  return true;
}

int CMainWindow::RunFrame() {
  const FrameOps* ops = Ops();
  m_llIdleMicroseconds = 0;
  if (!m_bActive) return FRAME_GO_ON;
  int s = g_Supervisor.m_Config.frameSkip;
  if (s > 2) s = 2;
  bool timed = g_Supervisor.IsWindowed() || g_Supervisor.IsTimerPaced();
  bool pace = m_cUpdates != 0;
  for (;;) {
    int n = m_cUpdates;
    if (pace) {
      if (timed) {
        if (!WaitForFrame()) return FRAME_GO_ON;
        if (s < n) {
          PresentFrame();
          m_cUpdates = 0;
          return FRAME_GO_ON;
        }
      } else {
        // Present waits for the vertical blank, which paces the updates.
        PresentFrame();
        if (s < n) {
          m_cUpdates = 0;
          return FRAME_GO_ON;
        }
      }
    }
    pace = true;
    if (n >= s) {
      ops->beginScene();
      ops->resetBatch();
      g_Supervisor.m_cFogState = 0xff;
      g_Supervisor.DisableFog();
      g_FrameChain.RunDrawChain();
      ops->flushBatch();
      ops->unbindTexture0();
      ops->endScene();
    }
    ops->flushBatch();
    g_Supervisor.m_Viewport.x = 0;
    g_Supervisor.m_Viewport.y = 0;
    g_Supervisor.m_Viewport.width = 640;
    g_Supervisor.m_Viewport.height = 480;
    ops->applyViewport();
    int result = g_FrameChain.RunUpdateChain();
    ops->flushSoundEffects();
    if (result == 0) return FRAME_QUIT;
    if (result == -1) return FRAME_RESTART;
    m_cUpdates = static_cast<int8_t>(n + 1);
  }
}

void PresentFrame() {
  const FrameOps* ops = g_MainWindow.Ops();
  if (ops->present() != 0) {
    ops->releaseRenderTargets();
    ops->resetDevice();
    ops->initRenderStates();
    g_Supervisor.m_nSurroundRedraw = 2;
  }
  ops->runPendingCapture();
  if (ops->screenshotPressed()) {
    mkdir("snapshot", 0777);  // an existing one is fine
    char name[64];
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(name, sizeof name, "snapshot/qz%.3d.bmp", i);
      // A name is free when nothing at all stands there.
      if (!PathExists(name)) {
        snapShotScreen(name);
        break;
      }
    }
  }
  if (g_Supervisor.m_nSurroundRedraw > 0) --g_Supervisor.m_nSurroundRedraw;
}

// ---- Message loop ----------------------------------------------------------

int CMainWindow::RunMessageLoop() {
  const FrameClock* clock = Clock();
  const FrameOps* ops = Ops();
  platform::AppEvent event;
  while (!m_bQuit) {
    if (m_bActive ? platform::PollEvent(&event) : platform::WaitEvent(&event, kBackgroundWaitMs)) {
      HandleEvent(event);
      continue;
    }
    if (!m_bActive) continue;
    int state = ops->testDevice();
    if (state == 0) {
      int result = RunFrame();
      if (result != FRAME_GO_ON) return result;
      if (m_llIdleMicroseconds > 0) clock->sleepMicroseconds(m_llIdleMicroseconds);
    } else if (state == 1) {
      ops->releaseRenderTargets();
      if (ops->resetDevice() != 0) {
        // No device to draw with: the run ends, not by the player's wish.
        g_Supervisor.m_bRunFailed = 1;
        return FRAME_QUIT;
      }
      ops->initRenderStates();
      g_Supervisor.m_nSurroundRedraw = 3;
    } else {
      // Lost and not yet resettable: try again shortly.
      clock->sleepMicroseconds(10000);
    }
  }
  return FRAME_QUIT;
}

// ---- Screenshot ----------------------------------------------------------

void BuildSnapshotBmp(const uint8_t* bgrxRows, int pitch, uint8_t* out) {
  std::memset(out, 0, SNAPSHOT_HEADER_SIZE);
  out[0] = 'B';
  out[1] = 'M';
  PutU32(out + 2, SNAPSHOT_FILE_SIZE);
  PutU32(out + 10, SNAPSHOT_HEADER_SIZE);
  PutU32(out + 14, 40);
  PutU32(out + 18, 640);
  PutU32(out + 22, 480);  // positive: rows stored bottom-up
  PutU16(out + 26, 1);
  PutU16(out + 28, 24);
  uint8_t* dst = out + SNAPSHOT_HEADER_SIZE;
  for (int y = 479; y >= 0; --y) {
    const uint8_t* src = bgrxRows + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < 640; ++x) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst += 3;
      src += 4;
    }
  }
}

int snapShotScreen(const char* fileName) {
  const FrameOps* ops = g_MainWindow.Ops();
  int format = ops->backBufferFormat();
  if (format == BACK_BUFFER_R5G6B5) {
    g_LogBuffer.Printf("16bit は取り込めない\r\n");
    return 0;
  }
  if (format != BACK_BUFFER_X8R8G8B8) {
    g_LogBuffer.Printf("error ? mother.cpp\r\n");
    return 1;
  }
  uint8_t* image = static_cast<uint8_t*>(std::malloc(SNAPSHOT_FILE_SIZE));
  if (image == nullptr) {
    g_LogBuffer.Printf("snapShotScreen : 確保しくり\r\n");
    return 0;
  }
  const uint8_t* rows = nullptr;
  int pitch = 0;
  if (ops->lockBackBuffer(&rows, &pitch) != 0 || rows == nullptr) {
    std::free(image);
    return 0;
  }
  BuildSnapshotBmp(rows, pitch, image);
  ops->unlockBackBuffer();
  // A picture that cannot be saved is told in the log; the game goes on.
  int error = 0;
  if (WriteWholeFile(fileName, image, SNAPSHOT_FILE_SIZE, &error) != 0) LogWriteFailure(fileName, error, false);
  std::free(image);
  return 0;
}

// ---- Frame-rate counter -------------------------------------------------

void UpdateFpsCounter(int draw) {
  const FrameClock* clock = g_MainWindow.Clock();
  FpsCounterState& st = g_FpsCounter;
  const bool frameHeld = g_GameManager.m_bFrameHeld != 0;
  const bool playRunning = (g_GameManager.m_dwModeFlags & GAME_MODE_RUNNING) != 0;
  const bool replayPlayback = (g_GameManager.m_dwModeFlags & GAME_MODE_REPLAY) != 0;
  if (!frameHeld) {
    st.frames += static_cast<uint32_t>(g_Supervisor.m_Config.frameSkip) + 1;
    bool measured = false;
    double seconds = 0.0;
    int64_t frequency = g_Supervisor.m_llPerfFrequency;
    if (frequency != 0) {
      int64_t now = clock->perfCounter();
      if (!st.started) {
        st.lastPerf = now;
        st.started = 1;
      }
      if (now < st.lastPerf) {
        st.lastPerf = now;
        st.frames = 0;
      }
      int64_t ticks = now - st.lastPerf;
      if (ticks >= frequency / 2) {
        seconds = static_cast<double>(ticks) / static_cast<double>(frequency);
        st.lastPerf = now;
        measured = true;
      }
    } else {
      uint32_t now = clock->milliseconds();
      if (!st.started) {
        st.lastMs = now;
        st.started = 1;
      }
      if (now < st.lastMs) {
        st.lastMs = now;
        st.frames = 0;
      }
      uint32_t ms = now - st.lastMs;
      if (ms >= 500) {
        seconds = ms / 1000.0;
        st.lastMs = now;
        measured = true;
      }
    }
    if (measured) {
      float fps = static_cast<float>(st.frames) / static_cast<float>(seconds);
      st.frames = 0;
      std::snprintf(st.text, sizeof st.text, "%.02ffps", fps);
      if (playRunning && draw == 1) {
        g_Supervisor.m_fSlowTotal += 60.0f;
        float weight = fps > 60.0f * 0.9f ? 60.0f : fps > 60.0f * 0.7f ? 48.0f : fps > 60.0f * 0.5f ? 36.0f : 30.0f;
        g_Supervisor.m_fSlowWeighted += weight;
      }
      if (!replayPlayback) {
        g_Supervisor.m_nShownFps = static_cast<int16_t>(fps + 0.5f);
      } else {
        std::snprintf(st.replayText, sizeof st.replayText, "%2d", g_Supervisor.m_nShownFps);
      }
    }
  }
  if (draw == 1 && !g_Supervisor.m_bHideFps) {
    g_TextOverlay.AddText(512.0f, 464.0f, 0.0f, st.text);
    if (replayPlayback && playRunning) {
      g_TextOverlay.SetColor(0xffffffd0u);
      g_TextOverlay.AddText(384.0f, 448.0f, 0.0f, st.replayText);
      g_TextOverlay.SetColor(0xffffffffu);
    }
  }
}

namespace {
// The game start steps the counter once without drawing.
const bool kFrameRateCounterHooked = (g_pfnStepFrameRateCounter = [] { UpdateFpsCounter(0); }, true);
}  // namespace

// ---- Program entry -------------------------------------------------------

int CheckSingleInstance() {
  int result = platform::AcquireInstanceLock("Vessar Mirelle App");
  if (result == 0) return 0;
  if (result == 1) g_LogBuffer.PrintfError("二つは起動できません\r\n");
  return -1;
}

namespace {

// Runs the program once from the restart point: FRAME_QUIT or FRAME_RESTART.
// A run that could not start, or that ended by a failure, leaves
// m_bRunFailed set.
int RunFromRestartPoint() {
  int outcome = FRAME_QUIT;
  bool fullScreen = !g_Supervisor.IsWindowed();
  g_Supervisor.m_bRunFailed = 0;
  if (GraphicsCreate() != 0) {
    g_LogBuffer.PrintfError("Direct3D オブジェクトは何故か作成出来なかった\r\n");
    goto start_failed;
  }
  if (g_MainWindow.Create() != 0) goto start_failed;
  if (DeviceCreate() != 0) goto start_failed;
  SoundInit();
  InputStart();
  if (SpritesCreate() != 0) goto start_failed;
  if (fullScreen) {
    platform::Window::SetTextInputEnabled(false);
    platform::Window::SetCursorVisible(false);
  }
  {
    int registered = g_Supervisor.RegisterTasks();
    if (registered == 0) {
      g_MainWindow.m_cUpdates = -30;
      if (!g_MainWindow.m_bQuit) outcome = g_MainWindow.RunMessageLoop();
    } else if (registered == -1) {
      // The loader failed; its own line says why.
      g_Supervisor.m_bRunFailed = 1;
    } else {
      outcome = FRAME_RESTART;
    }
  }
  StorePlayStatistics();
  g_FrameChain.ReleaseAll();
  goto exit_path;

start_failed:
  g_Supervisor.m_bRunFailed = 1;
exit_path:
  // Reached also when a start-up step failed: each release checks what
  // exists and clears its pointer, so nothing is released twice or that was
  // never made.
  SoundRelease();
  SpritesDelete();
  DeviceRelease();
  GraphicsRelease();
  g_MainWindow.Destroy();
  platform::Window::SetCursorVisible(true);
  return outcome;
}

}  // namespace

int WinMain() {
  bool configLoaded = false;
  // Whether the start was refused or the run ended by a failure: a launcher
  // or script that starts the program tells that from a played run by the
  // exit status alone.
  bool failed = true;
  g_pProgramServices = DefaultSupervisorServices();
  g_Supervisor.m_hInstance = nullptr;
  platform::InitEvents();
  // Without a display the window cannot be made and the start ends at that
  // step, as the exit path expects.
  bool video = platform::InitVideo() == 0;
  platform::SuspendScreenSaver();
  if (CheckSingleInstance() == 0) {
    if (g_Supervisor.LoadConfig(CONFIG_FILE_NAME) == 0) {
      configLoaded = true;
      // In MIDI music mode the synthesiser loads its soundfont from here on,
      // on a thread of its own, behind the device set-up, the logo and the
      // refresh-rate measurement; the loader's MIDI step finds it started.
      if (g_Supervisor.m_Config.bgmMode == BGM_MODE_MIDI) platform::PrepareMidiOut();
      g_MainWindow.m_llPerfFrequency = g_MainWindow.Clock()->perfFrequency();
      for (;;) {
        int outcome = RunFromRestartPoint();
        if (outcome != FRAME_RESTART) {
          failed = g_Supervisor.m_bRunFailed != 0;
          break;
        }
        g_LogBuffer.Reset();
        g_LogBuffer.Printf("再起動を要するオプションが変更されたので再起動します\r\n");
        if (!g_Supervisor.IsWindowed()) platform::Window::SetTextInputEnabled(true);
        platform::AppEvent event;
        for (int i = 0; i < 60; ++i) {
          if (platform::PollEvent(&event)) g_MainWindow.HandleEvent(event);
        }
      }
    }
  }
  if (configLoaded) {
    // The options of this run are lost when they cannot be kept: told in the
    // log and its box, which come next.
    int error = 0;
    if (SaveConfigFile(CONFIG_FILE_NAME, g_Supervisor.m_Config, &error) != 0) LogWriteFailure(CONFIG_FILE_NAME, error);
  }
  platform::RestoreScreenSaver();
  if (video) platform::Window::SetTextInputEnabled(true);
  g_LogBuffer.Flush();
  platform::ReleaseInstanceLock();
  if (video) platform::ShutdownVideo();
  platform::ShutdownEvents();
  return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
