// The supervisor: the program's central object. It holds the drawing and
// input objects, the screen camera, the present parameters, the
// configuration record, the scene numbers, the game-speed factor, the MIDI
// player and the frame statistics the other subsystems read. One static
// instance, g_Supervisor, all zero at program start (no constructor work).
#pragma once
#include <cstdint>

#include "core/config.h"

#include "platform/device.h"
#include "platform/gfx_types.h"
#include "platform/input.h"
#include "platform/math3d.h"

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

class CSupervisor {
 public:
  // ---- Start-up and frame (core/supervisor.cpp) --------------------------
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

  // ---- Music dispatch (core/bgm_dispatch.cpp) -----------------------------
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

  // One step of a ScaledTimer by the game-speed factor: below 0.99 at most
  // one frame per step.
  void TickTimer(int32_t* current, float* fraction) const {
    if (m_fGameSpeed <= 0.99f) {
      *fraction += m_fGameSpeed;
      if (*fraction >= 1.0f) {
        *current += 1;
        *fraction -= 1.0f;
      }
    } else {
      *current += 1;
    }
  }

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
};

extern CSupervisor g_Supervisor;
