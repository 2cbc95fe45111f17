// The stage background: the stage's .std file and sprite file, the
// background script that moves the camera and sets the fog, the clear colour
// and the backdrops, the objects' sprites, the spell-card background, and
// the two draw callbacks with the stage and screen cameras every 3D sprite
// path uses. One static object, g_StageBg, registered for each game or stage
// by the game manager.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/chain.h"
#include "core/scaled_timer.h"
#include "graphics/sprite.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"
#include "stage/std_file.h"

class SprtCtrlInf;

// One camera: keyframe blocks use eye, facing, up and fov; the current block
// also keeps the normalised facing and the side vector.
struct StageCamera {
  platform::Vector3 eye;
  platform::Vector3 facing;  // added to the eye gives the looked-at point
  platform::Vector3 up;
  platform::Vector3 facingNormalized;
  platform::Vector3 side;    // normalise(facing × up), written by SetupCamera
  float fov;                 // radians
};
static_assert(sizeof(StageCamera) == 64, "StageCamera is 64 bytes");

// Curves of the camera channels; t runs from 0 to 1. Other values: linear.
enum InterpMode : int32_t {
  INTERP_LINEAR = 0,
  INTERP_EASE_OUT2 = 1,  // 1 - (1 - t)^2
  INTERP_EASE_OUT3 = 2,
  INTERP_EASE_OUT4 = 3,
  INTERP_EASE_IN2 = 4,   // t^2
  INTERP_EASE_IN3 = 5,
  INTERP_EASE_IN4 = 6,
  INTERP_HERMITE = 7,    // eye, facing and up only; the fov takes it as linear
};
// The curve value of a mode other than Hermite.
float StageCurveValue(int mode, float t);

enum StageCameraChannel : int32_t {
  STAGE_CHANNEL_EYE = 0,
  STAGE_CHANNEL_FACING = 1,
  STAGE_CHANNEL_UP = 2,
  STAGE_CHANNEL_FOV = 3,
  STAGE_CHANNEL_COUNT = 4,
};

struct StageFog {
  float start, end;
  platform::Color color;
};

// Spell-card background states.
enum : int32_t {
  SPELL_BG_NONE = 0,
  SPELL_BG_FADING_IN = 1,
  SPELL_BG_SHOWN = 2,
};

constexpr int STAGE_SPRITE_SLOT = 5;
constexpr int STAGE_SCRIPT_BASE = 768;
constexpr int STAGE_SPELL_BG_SPRITES = 33;
constexpr int STAGE_SPELL_BG_FADE_FRAMES = 60;
constexpr int STAGE_UPDATE_PRIORITY = 7;
constexpr int STAGE_DRAW_BACK_PRIORITY = 3;
constexpr int STAGE_DRAW_FRONT_PRIORITY = 4;
constexpr int STAGE_LAYER_COUNT = 4;  // draw layers 0-3
constexpr float STAGE_CULL_DISTANCE_SQ = 1690000.0f;
constexpr float STAGE_NEAR = 30.0f, STAGE_FAR = 1800.0f;
constexpr platform::Color STAGE_TINT_NONE = 0x00808080u;  // blue, green, red 128, alpha 0

// Cubic Hermite of one component: h00 from + h01 to + h10 start tangent +
// h11 end tangent.
float HermiteInterp(float from, float to, float startTangent, float endTangent, float t);

class CStageBg {
 public:
  CStageBg();

  // Zeroes the object, adds the update node (priority 7; its on-added hook
  // loads the stage) and the two draw nodes (3 and 4). 0, or -1 when the
  // update node's loader failed (the draw nodes are then not added).
  static int RegisterChain();
  // Removes the three nodes (the update node's removal unloads).
  static void CutChain();

  static int32_t OnUpdate(void* argument);
  static int32_t OnAdded(void* argument);
  static int32_t OnDeleted(void* argument);
  static int32_t OnDrawBack(void* argument);
  static int32_t OnDrawFront(void* argument);

  // 0, or -1 with the log line when the file is missing or damaged.
  int LoadStd(const char* path);
  // The same from bytes in memory (not kept); -1 without a log line.
  int LoadStdBuffer(const uint8_t* bytes, size_t size);
  // Frees the instances and the file.
  void UnloadStd();
  // One frame of the background script: label requests, the instructions
  // due, camera channels, fog transition, clock, objects, spell background
  // and backdrops (the body of OnUpdate).
  void Step();
  void RunScript();
  void UpdateObjects();
  // One step of a channel's interpolation into out.
  void InterpolateCamera(int channel, platform::Vector3* out, const platform::Vector3& from,
                         const platform::Vector3& to, const platform::Vector3& startTangent,
                         const platform::Vector3& endTangent);

  // ---- Drawing and cameras (stage/stage_draw.cpp) ----------------------------
  // The stage camera into the supervisor's matrices and onto the device; the
  // side vector into the current block and the sprite manager. Nothing while
  // the camera is unusable (zero facing, fov outside (0, pi)).
  void SetupCamera();
  void SetupScreenCamera();
  // False while the current facing is zero or the fov is unusable.
  bool IsCameraUsable() const;
  void RequestTint(platform::Color color);
  void DrawBack();
  void DrawFront();
  void DrawLayer(int layer);
  // Points the sprite manager's camera hooks at g_StageBg.
  static void InstallCameraHooks(SprtCtrlInf* manager);

  // Music path i (0-3) of the loaded file, or null.
  const char* MusicPath(int i) const;
  bool IsLoaded() const { return m_pFile != nullptr; }
  bool IsSpellBgShown() const { return m_nSpellBgState >= SPELL_BG_SHOWN; }

  // ---- Fields, in the record's order ----------------------------------------
  SprtInf* m_pSprites;   // one per sprite record (header count)
  SprtInf m_BackdropA, m_BackdropB;
  StdData* m_pFile;
  int32_t m_nSpriteCount;
  int32_t m_nObjectCount;
  ScaledTimer m_ScriptClock;
  int32_t m_nInstrIndex;
  platform::Vector3 m_vStagePos;
  platform::Color m_dwClearColor;
  StageFog m_Fog;
  StageFog m_FogFrom, m_FogTo;
  int32_t m_nFogFrames;
  ScaledTimer m_FogClock;
  int32_t m_nSpellBgState;
  int32_t m_nSpellBgCounter;
  int32_t m_nSpellBgCount;
  int32_t m_nSpellBgScriptOffset;
  SprtInf m_aSpellBgSprites[STAGE_SPELL_BG_SPRITES];
  int32_t m_nLabelRequest;
  // to, from, end tangent, start tangent, current.
  StageCamera m_CameraTo, m_CameraFrom, m_CameraEndTangent, m_CameraStartTangent, m_Camera;
  int32_t m_anChannelFrames[STAGE_CHANNEL_COUNT];
  ScaledTimer m_aChannelClock[STAGE_CHANNEL_COUNT];
  int32_t m_anChannelMode[STAGE_CHANNEL_COUNT];
  uint8_t m_bJumped;
  platform::Color m_dwTintRequest;  // blue, green, red, alpha bytes
  int32_t m_nTintHold;

  // ---- Beyond the record -----------------------------------------------------
  // Instructions one update may run: a jump that comes back to itself within
  // one update stops there until the next.
  int32_t m_nInstrBudget;
  // The scenery shifts of one update's jumps, handed to the effect ring
  // together when the update's run ends or the pool is full. Each anchor
  // takes the same vectors in the same order as shift by shift, but a script
  // that jumps thousands of times in one update walks the 400-slot ring once
  // per pool instead of once per jump.
  static constexpr int kSceneryShiftPool = 64;
  platform::Vector3 m_aSceneryShifts[kSceneryShiftPool];
  int32_t m_nSceneryShifts;
  // The loaded file's placements by their object's draw layer (0-3), each
  // list in file order, made at load: a layer draw walks only its own, with
  // the parts of its culling that only the file decides.
  struct LayerPlacement {
    int32_t placement;          // index into the file's placements
    platform::Vector3 base;     // object pos + placement pos
    platform::Vector3 half;     // object size / 2
    float depthLimit;           // |object size| / 2 + 880
  };
  std::vector<LayerPlacement> m_aLayerPlacements[STAGE_LAYER_COUNT];
  FrameChainNode m_UpdateNode;
  FrameChainNode m_DrawBackNode;
  FrameChainNode m_DrawFrontNode;

  // Every field to its value at registration.
  void ResetFields();

 private:
  void Execute(const StdInstr& in, bool* jumped);
  void FlushSceneryShifts();
  void Key(int channel, const platform::Vector3& v);
  void StartChannel(int channel, int32_t frames, int32_t mode);
  void StepChannels();
  void StepFog();
  void DrawScreenFacing(SprtInf* s, float worldWidth, int* fogTracker);
};

extern CStageBg g_StageBg;

// The stage's files by stage number (0-8; stage 0 "dummy").
const char* StdFileName(int stage);
