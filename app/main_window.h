// The program's outer shell: the entry with its start-up and exit order and
// restart loop, the single-instance guard, the main window and its event
// handling, the message loop with device-loss handling, the frame step that
// paces the game to 60 updates per second, Present with its recovery,
// screenshots and the frame-rate counter. Main thread only.
#pragma once
#include <cstdint>

namespace platform {
class Window;
struct AppEvent;
}

// What the frame step reads of time. The program uses the platform clocks;
// tests drive the step with a clock of their own.
struct FrameClock {
  int64_t (*perfCounter)();
  int64_t (*perfFrequency)();  // 0: the machine has no performance counter
  uint32_t (*milliseconds)();
  // Sleeps about us microseconds; the step never relies on its accuracy.
  void (*sleepMicroseconds)(int64_t us);
};

// What the frame step does with the device, the sprite batch and the sound
// queue. The program wires the real components (app/main_window.cpp);
// tests count the calls.
struct FrameOps {
  // 0 usable, 1 lost but resettable, 2 lost and not yet resettable.
  int (*testDevice)();
  int (*resetDevice)();  // with m_PresentParams; 0 success
  void (*initRenderStates)();
  void (*releaseRenderTargets)();
  void (*beginScene)();
  void (*endScene)();
  int (*present)();  // 0 success
  void (*resetBatch)();
  void (*flushBatch)();
  void (*unbindTexture0)();
  void (*applyViewport)();
  void (*flushSoundEffects)();
  void (*runPendingCapture)();
  // The screenshot key went down this frame (current and previous input word).
  int (*screenshotPressed)();
  // The back buffer's pixels as BGRX rows, top row first: 0, or -1 when it
  // cannot be read. Each successful lock is followed by one unlock.
  int (*lockBackBuffer)(const uint8_t** rows, int* pitch);
  void (*unlockBackBuffer)();
  // BACK_BUFFER_X8R8G8B8, BACK_BUFFER_R5G6B5 or BACK_BUFFER_OTHER.
  int (*backBufferFormat)();
};

enum : int { BACK_BUFFER_X8R8G8B8 = 0, BACK_BUFFER_R5G6B5 = 1, BACK_BUFFER_OTHER = 2 };

// Results of CMainWindow::RunFrame.
enum : int { FRAME_GO_ON = 0, FRAME_QUIT = 1, FRAME_RESTART = 2 };

class CMainWindow {
 public:
  // 0 success, 1 failure.
  int Create();
  void Destroy();
  // The window procedure's work for one event.
  void HandleEvent(const platform::AppEvent& event);
  // One idle turn: FRAME_GO_ON, FRAME_QUIT or FRAME_RESTART.
  int RunFrame();
  // The message loop until quit: FRAME_QUIT or FRAME_RESTART.
  int RunMessageLoop();

  // The clock and operations the step uses; null selects the program's own.
  void SetClock(const FrameClock* clock) { m_pClock = clock; }
  void SetOps(const FrameOps* ops) { m_pOps = ops; }
  const FrameClock* Clock() const;
  const FrameOps* Ops() const;

  // The timed pacing of one step: whether the next frame is due (the frame
  // boundary then advanced); when not, m_llIdleMicroseconds says how long
  // until it is.
  bool WaitForFrame();
  void HandleMidiLongMsgDone(uintptr_t header);

  platform::Window* m_hWnd;
  int32_t m_bQuit;     // set by a close; cleared by device creation
  int32_t m_bActive;   // frame steps run only while set
  int32_t m_bInactive;
  // Updates since the last Present; -30 before each run of the loop, so the
  // first 30 updates are not drawn.
  int8_t m_cUpdates;
  int64_t m_llPerfFrequency;  // 0 when the machine has no performance counter
  int64_t m_llFrameMark;      // counter time of the current frame boundary
  double m_dFrameMarkMs;      // millisecond-clock time of the boundary
  // Whether the frame marks hold a time; the first due frame starts them at
  // the current time instead of catching up from 0.
  int32_t m_bFrameMarkSet;
  int32_t m_bFrameMarkMsSet;
  // Time left until the next frame after a step that was not due (0 when
  // the step ran or under vertical sync); the loop sleeps most of it.
  int64_t m_llIdleMicroseconds;
  // What the start-up switched off and the exit restores.
  int32_t m_SavedScreenSaver;

  const FrameClock* m_pClock;
  const FrameOps* m_pOps;
};

extern CMainWindow g_MainWindow;

// The program entry (the process's main calls it): 0 (EXIT_SUCCESS) after a
// run the player closed, 1 (EXIT_FAILURE) when the start was refused (a
// second copy, a configuration that cannot be written) or a run could not
// start or ended by a failure (no graphics object, window or device, the
// loader, a scene that could not be made, a lost device that cannot be
// reset). Which failure it was is in the log.
int WinMain();
// 0, or -1 when another instance runs or no lock could be made.
int CheckSingleInstance();
void ForceForegroundWindow(platform::Window* window);
// One Present with its follow-up work (recovery, capture, screenshot).
void PresentFrame();
// 0, or 1 for a back-buffer format it does not take.
int snapShotScreen(const char* fileName);
// Fills snapshot/qz%.3d.bmp's bytes from 640x480 BGRX rows (top row first,
// pitch in bytes); out holds SNAPSHOT_FILE_SIZE bytes.
enum : uint32_t { SNAPSHOT_HEADER_SIZE = 54, SNAPSHOT_FILE_SIZE = 54 + 640 * 480 * 3 };
void BuildSnapshotBmp(const uint8_t* bgrxRows, int pitch, uint8_t* out);
// Counts and measures the frame rate; with draw 1 also feeds the slow-down
// statistics and queues the text.
void UpdateFpsCounter(int draw);

// The frame-rate counter's state.
struct FpsCounterState {
  uint32_t frames;
  uint32_t lastMs;
  int32_t started;
  int64_t lastPerf;
  char text[256];
  char replayText[256];
};
extern FpsCounterState g_FpsCounter;
