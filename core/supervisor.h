// The supervisor: the program's central object. It holds the drawing and
// input objects, the screen camera, the present parameters, the
// configuration record, the scene numbers, the game-speed factor, the MIDI
// player and the frame statistics the other subsystems read. One static
// instance, g_Supervisor, all zero at program start (no constructor work).
#pragma once
#include <cstdint>

#include "core/config.h"

#include "platform/gfx/device.h"
#include "platform/gfx/gfx_types.h"
#include "platform/input/input.h"
#include "platform/gfx/math3d.h"

namespace platform {
class Window;
}

class CMidiPlayer;
class CPerfCounterTimer;

// Values of m_nScene, m_nNextScene and m_nPrevScene.
enum SceneId : int32_t {
  SCENE_QUIT = -1,        // request only
  SCENE_BOOT = 0,
  SCENE_TITLE = 1,
  SCENE_GAME = 2,
  SCENE_NEXT_STAGE = 3,   // request only
  SCENE_RECORDS = 5,
  SCENE_RESULT = 6,
  SCENE_GAME_TO_TITLE = 7,  // request only: back to the title without the result
  SCENE_MUSIC_ROOM = 8,
  SCENE_RETRY = 10,       // request only
};

// m_dwDeviceFlags.
enum : uint32_t {
  DEVICE_FLAG_CREATED = 1u << 1,  // set by every device creation, never cleared
};


// ---- The supervisor's reach into the other components (app/supervisor_services.cpp)
// Every call the loader, the unloader, the scene machine and the refresh-rate
// measurement make into another component goes through this table. The
// program installs its own (app/supervisor_services.h) in g_pProgramServices;
// tests install theirs in m_pServices to drive the supervisor against
// simulated devices, clocks and failing components.
struct SupervisorServices {
  uint32_t (*milliseconds)();
  int64_t (*perfFrequency)();
  // Runs the waiting window events through the window procedure; nonzero
  // once the program has been asked to quit.
  int (*pumpEvents)();
  // The device. present: 0 success; the caller resets after a failure.
  void (*beginScene)();
  void (*endScene)();
  void (*clearBlack)();
  int (*present)();
  void (*resetDevice)();
  void (*discardResources)();
  // Start-up loader and unloader, in loader order. int results: 0 or -1.
  int (*openArchive)();
  void (*closeArchive)();
  int (*loadLogo)();     // surface slot 0
  void (*drawLogo)();    // slot 0 onto the back buffer
  void (*releaseLogo)();
  void (*initInput)();
  void (*releaseInput)();
  int (*createMidiPlayer)();  // into m_pMidiPlayer; 0 or -1
  void (*loadInitMidi)();
  void (*destroyMidiPlayer)();  // stops, deletes, m_pMidiPlayer := null
  void (*loadSoundEffects)();
  int (*loadTextAnm)();
  void (*releaseTextAnm)();
  int (*registerTextOverlay)();
  void (*cutTextOverlay)();
  void (*createQuadVertexBuffer)();
  void (*releaseQuadVertexBuffer)();
  void (*createTextStaging)();
  void (*releaseTextStaging)();
  void (*loadPlayStats)();
  int (*startPerfTimer)();  // into m_pPerfTimer; 0 or -1
  void (*stopPerfTimer)();  // stops, deletes, m_pPerfTimer := null
  void (*stopBgm)();
  void (*replayEnd)();
  void (*freeRunData)();  // the run's configuration copy and run record
  // Per-update work.
  void (*resetSpriteFrameState)();
  void (*stepBgmFade)();
  void (*updateInput)();
  void (*clearInputWords)();
  void (*flushBatch)();
  void (*setDeviceRenderState)(uint32_t state, uint32_t value);
  // Scene objects: 0, or -1 when it could not start (it logged its line).
  int (*createTitle)(int mode);
  int (*gameStart)();
  void (*gameEnd)();
  int (*createResult)(int mode);  // 0 records from the title, 1 result after a game
  int (*createMusicRoom)();
  void (*setRetryStage)();  // the game manager's stage number for a retry
  // Today's local date (month 1-12, day 1-31) for the dates a run stores:
  // 1, or 0 when there is none (the date then reads "--/--").
  int (*localDate)(int* month, int* day);
};

// The program's table, set by the program's start; null before.
extern const SupervisorServices* g_pProgramServices;
// What the core can do alone: the clocks, the batch flush through
// g_pfnFlushSpriteBatch and the device's render states; every other entry
// does nothing or fails.
const SupervisorServices* CoreSupervisorServices();
// Set by the sprite manager while it exists: flushes its quad batch.
extern void (*g_pfnFlushSpriteBatch)();

// Which loader steps were reached, so the unloader after a loader that
// stopped part way releases only what the loader got to make.
enum : uint32_t {
  LOADER_ARCHIVE = 1u << 0,
  LOADER_LOGO = 1u << 1,
  LOADER_INPUT = 1u << 2,
  LOADER_SOUND_EFFECTS = 1u << 3,
  LOADER_TEXT_ANM = 1u << 4,
  LOADER_TEXT_OVERLAY = 1u << 5,
  LOADER_QUAD_VERTEX_BUFFER = 1u << 6,
  LOADER_TEXT_STAGING = 1u << 7,
};

// The time fields of the play-statistics record (hours, minutes, seconds,
// milliseconds), run time and play time.
struct PlayTimeFields {
  uint32_t hours, minutes, seconds, milliseconds;
};
// Adds now - *mark (unsigned, so a wrap of the 32-bit clock loses nothing)
// to the fields with their carries, then *mark := now.
void AccumulateElapsed(PlayTimeFields* fields, uint32_t* mark, uint32_t now);

class CSupervisor {
 public:
  // ---- Start-up and frame (app/supervisor_tasks.cpp) ----------------------
  // Adds the update node (priority 0; its on-added callback is the start-up
  // loader) and the draw node (priority 15). 0, -1 (quit) or -2 (restart).
  int RegisterTasks();
  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);
  static int32_t OnRegister(void* argument);
  static int32_t OnRemove(void* argument);
  int MeasureRefreshRate();

  // Device-state setters that flush the sprite batch first.
  void EnableFog();
  void DisableFog();
  void SetRenderState(platform::RenderState state, uint32_t value);

  int IsSlowModeRun();
  void AccumulateRunTime();
  void AccumulatePlayTime();

  // ---- Configuration (core/config.cpp) ------------------------------------
  int LoadConfig(const char* fileName);

  // ---- Input (core/input.cpp) ----------------------------------------------
  int InitDirectInput();
  // The pad and axis enumeration callbacks of InitDirectInput (true: go on).
  static bool OnJoystickFound(const platform::PadInfo* info, void* user);
  static bool OnJoystickAxis(const platform::AxisInfo* info, void* user);

  // ---- Music dispatch (audio/bgm_dispatch.cpp) -----------------------------
  int LoadBgm(int slot, const char* path);
  int PlayBgm(int slot);
  int PlayBgmFile(const char* path);
  int StopBgm();
  int FadeOutBgm(float seconds);

  // ---- Accessors -----------------------------------------------------------
  int IsWindowed() const { return m_Config.windowed != 0; }
  int IsTimerPaced() const { return m_bTimerPaced != 0; }
  int IsColorAddEmulated() const { return HasOption(CONFIG_OPTION_COLOR_ADD_EMULATION); }
  int IsNoVertexBuffer() const { return HasOption(CONFIG_OPTION_NO_VERTEX_BUFFER); }
  int IsReducedColor() const { return HasOption(CONFIG_OPTION_REDUCED_COLOR); }
  int IsFlatShading() const { return HasOption(CONFIG_OPTION_FLAT_SHADING); }
  int IsDepthTestOff() const { return HasOption(CONFIG_OPTION_NO_DEPTH_TEST); }
  int IsTextureBlendOff() const { return HasOption(CONFIG_OPTION_NO_TEXTURE_BLEND); }
  int IsReferenceRasterizer() const { return HasOption(CONFIG_OPTION_REFERENCE_RASTERIZER); }
  int IsFogDisabled() const { return HasOption(CONFIG_OPTION_NO_FOG); }
  int UsesColorEmulation() const {
    return HasOption(CONFIG_OPTION_NO_TEXTURE_BLEND) || HasOption(CONFIG_OPTION_COLOR_ADD_EMULATION);
  }
  int HasOption(uint32_t bit) const { return (m_Config.options & bit) != 0; }

  // ---- Members, in the record's order ------------------------------------
  void* m_hInstance;  // the program instance (unused on this platform)
  platform::GraphicsSystem* m_pD3D;
  platform::Device* m_pDevice;
  platform::InputSystem* m_pDirectInput;  // null when absent
  platform::KeyboardDevice* m_pDiKeyboard;
  platform::JoystickDevice* m_pDiJoystick;
  platform::JoystickCaps m_DiJoyCaps;
  platform::Window* m_hWnd;
  platform::Matrix m_matView;  // the screen camera
  platform::Matrix m_matProjection;
  // Reset to 0, 0, 640, 480 by the frame step before each update.
  platform::Viewport m_Viewport;
  platform::PresentParams m_PresentParams;  // kept for every Reset
  CPerfCounterTimer* m_pPerfTimer;          // the 6 ms periodic timer
  ConfigInf m_Config;
  int32_t m_nScene;      // SceneId
  int32_t m_nNextScene;  // any subsystem requests a scene by writing it
  int32_t m_nPrevScene;
  // Frames for which the screen surround is still redrawn; counts down at
  // each Present.
  int32_t m_nSurroundRedraw;
  int32_t m_bHideFps;
  int32_t m_bTimerPaced;  // paced by the timer and presented at once
  float m_fGameSpeed;     // 0 until the title first starts, then 1.0
  CMidiPlayer* m_pMidiPlayer;
  float m_fSlowWeighted;  // slow-down statistics of the running game
  float m_fSlowTotal;
  int16_t m_nShownFps;  // rounded frame rate, recorded into replays
  uint32_t m_dwDeviceFlags;
  uint32_t m_dwRunTimeMark;   // millisecond clock
  uint32_t m_dwPlayTimeMark;  // millisecond clock
  platform::DeviceCaps m_Caps;
  int64_t m_llPerfFrequency;
  uint8_t m_cFogState;  // 0 off, 1 on, 0xff not known
  uint32_t m_dwBuildSize;
  uint32_t m_dwBuildSum;
  uint32_t m_nVersionDataSize;
  uint8_t* m_pVersionData;

  // ---- Beyond the record: the supervisor's own bookkeeping ----------------
  const SupervisorServices* m_pServices;  // null: g_pProgramServices
  uint32_t m_dwLoaderSteps;               // LOADER_* bits
  // Set when the run ends because something it needs could not be made (a
  // scene, a lost device's reset) rather than because the player closed it:
  // the process then reports a failure in its exit status. Cleared at the
  // start of each run.
  int32_t m_bRunFailed;
  // The time fields of the play-statistics record the accounting adds to,
  // and the run's configuration copy: both belong to the game manager, which
  // points these at them (null: nothing is accounted, no run exists).
  PlayTimeFields* m_pRunTime;
  PlayTimeFields* m_pPlayTime;
  ConfigInf* const* m_ppRunConfig;
  const SupervisorServices& Services() const {
    if (m_pServices != nullptr) return *m_pServices;
    return g_pProgramServices != nullptr ? *g_pProgramServices : *CoreSupervisorServices();
  }
  // Performs the scene change of one update (step 4 of OnUpdate): 1, or the
  // ChainResult the change ends the update with.
  int32_t ChangeScene();
  // Begin, draw the logo, end, present (resetting after a failed Present).
  void PresentLogoFrame();
};

extern CSupervisor g_Supervisor;
