// One scripted sprite: position, rotation, scale, colour and flag word, bound
// to a sprite record of the sprite manager and driven by a sprite script of a
// loaded .anm file (graphics/sprite_script.h). Embedded by value in the game
// objects, menus and the HUD; a plain record copied and cleared as raw memory
// by its users.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/hot_path.h"
#include "core/scaled_timer.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/math3d.h"

struct AnmSprite;

// The flag word m_dwFlags (bits not listed are unused).
struct SprtFlags {
  enum : uint32_t {
    Visible = 0x1,          // scripts set and clear it
    Enabled = 0x2,          // set at initialisation; owners clear it to hide
    RotationDirty = 0x4,    // the 3D paths rebuild the world matrix
    ScaleDirty = 0x8,
    Additive = 0x10,        // destination blend ONE instead of INVSRCALPHA
    AltPosition = 0x80,     // position writes go to m_vAltPos
    FlipX = 0x100,          // the sign of the scale carries the flip
    FlipY = 0x200,
    AnchorLeft = 0x400,     // the 2D paths take the position as the left edge
    AnchorTop = 0x800,      // ... and as the top edge
    NoZWrite = 0x1000,
    Stopped = 0x2000,       // held at a stop; cleared when an interrupt is served
    StageCamera = 0x4000,   // the 3D paths use the stage camera
    KeepWorldMatrix = 0x8000,
    UseColor2 = 0x10000,    // draw with m_dwColor2
  };
};

class SprtInf {
 public:
  // All zero, m_nSprite -1, no script.
  SprtInf();

  // The twelve timers to {previous -999, fraction 0, current 0}.
  void ResetTimers();
  // Zeroes everything from m_vRotation through m_nInterrupt and from
  // m_aInterpClock through m_mTexture, then scale 1,
  // colour 0xFFFFFFFF, m_mScale identity, Visible | Enabled | RotationDirty,
  // the clock restarted. Position, bindings, endpoints, the alternate
  // position and the glyph size are kept.
  void Initialize();

  int IsVisible() const { return (m_dwFlags & SprtFlags::Visible) != 0; }
  void Hide() { m_dwFlags &= ~SprtFlags::Visible; }
  // Served on the next RunScript; a new one overwrites an unserved one.
  void SetInterrupt(int n) { m_nInterrupt = static_cast<int16_t>(n); }
  // Visible, Enabled and a nonzero alpha.
  bool IsDrawable() const {
    return (m_dwFlags & (SprtFlags::Visible | SprtFlags::Enabled)) == (SprtFlags::Visible | SprtFlags::Enabled) &&
           (m_dwColor >> 24) != 0;
  }

  // Script arguments of the instruction at ins. With mask bit k set a value
  // of 10000-10009 names a script variable; otherwise the value is literal.
  int32_t ReadIntArg(const uint8_t* ins, int k) const;
  float ReadFloatArg(const uint8_t* ins, int k) const;
  // Where a result goes: the named variable of the matching kind, else the
  // argument itself inside the loaded script (it persists while the .anm
  // slot stays loaded). Read and written through memcpy.
  uint8_t* IntArgAddr(uint8_t* ins, int k);
  uint8_t* FloatArgAddr(uint8_t* ins, int k);

  // ---- The hot lines (kHotBytes<SprtInf>): what a script step and a 2D
  // draw read. Initialize clears them up to m_nInterrupt.
  platform::Vector3 m_vRotation;         // radians; z turns in the screen plane
  platform::Vector3 m_vAngularVelocity;  // per frame, times the game speed
  float m_fScaleX, m_fScaleY;            // negative after a flip
  float m_fGrowthX, m_fGrowthY;          // per frame, times the game speed
  float m_fScrollU, m_fScrollV;          // kept in [0, 1)
  ScaledTimer m_Clock;                   // frames since the script started
  ScaledTimer m_Wait;
  ScaledTimer m_aInterpDuration[SPRT_INTERP_COUNT];  // current 0: idle
  uint8_t m_abInterpCurve[SPRT_INTERP_COUNT];        // SprtCurve
  float m_fScrollSpeedU, m_fScrollSpeedV;  // per frame, not scaled by the game speed
  platform::Color m_dwColor;    // alpha 0: not drawn
  platform::Color m_dwColor2;   // drawn instead while UseColor2 is set
  uint32_t m_dwFlags;           // SprtFlags
  int16_t m_nUserValue;         // published by the script (op 25)
  int16_t m_nInterrupt;         // pending interrupt; 0 none
  platform::Vector3 m_vPos;     // screen pixels (2D paths) or world units (3D)
  int16_t m_nSprite;            // -1 none after construction
  int16_t m_nBaseSprite;        // m_nSprite right after SetSprtScripts
  int16_t m_nScript;            // absolute number last started; below 0 none
  // The .anm slots the script and the sprite record were taken from (slot
  // + 1; 0: none, as after clearing) and the slot's load generation then. An
  // instance whose slot has been released or loaded again since stops its
  // script and draws nothing until it is started again.
  uint8_t m_bScriptSlot, m_bSpriteSlot;
  uint32_t m_dwScriptGeneration, m_dwSpriteGeneration;
  uint8_t* m_pScriptStart;
  uint8_t* m_pScript;           // next instruction; null when ended or none
  AnmSprite* m_pSprite;
  platform::Vector3 m_vAltPos;  // an offset the owner adds when drawing

  // ---- Read while an interpolation runs, by scripts and by the 3D paths.
  // Initialize clears them.
  ScaledTimer m_aInterpClock[SPRT_INTERP_COUNT];     // position, colour, alpha, rotation, scale
  int32_t m_anVarA[4];                   // variables 10000-10003
  float m_afVar[4];                      // 10004-10007
  int32_t m_anVarB[2];                   // 10008-10009
  platform::Matrix m_mScale;    // sizes the 256-unit world quad to the sprite
  platform::Matrix m_mWorld;    // of the 3D paths
  platform::Matrix m_mTexture;  // uv extent of the sprite for the world quad

  // ---- Kept by Initialize.
  platform::Vector3 m_vPosFrom, m_vPosTo;
  platform::Vector3 m_vRotationFrom, m_vRotationTo;
  float m_afScaleFrom[2], m_afScaleTo[2];
  uint8_t m_abColorFrom[4], m_abColorTo[4];  // blue, green, red, alpha
  uint8_t m_bGlyphWidth, m_bGlyphHeight;     // text drawn into the sprite; 15 × 15
};

template <>
inline constexpr size_t kHotBytes<SprtInf> = offsetof(SprtInf, m_vAltPos) + sizeof(platform::Vector3);
static_assert(kHotBytes<SprtInf> <= 4 * kCacheLine, "a sprite's hot lines stay four");
static_assert(HotFieldIn<SprtInf>(offsetof(SprtInf, m_Wait), sizeof(ScaledTimer)) &&
                  HotFieldIn<SprtInf>(offsetof(SprtInf, m_aInterpDuration), sizeof(SprtInf::m_aInterpDuration)) &&
                  HotFieldIn<SprtInf>(offsetof(SprtInf, m_fScrollSpeedV), sizeof(float)) &&
                  HotFieldIn<SprtInf>(offsetof(SprtInf, m_dwFlags), sizeof(uint32_t)) &&
                  HotFieldIn<SprtInf>(offsetof(SprtInf, m_vPos), sizeof(platform::Vector3)) &&
                  HotFieldIn<SprtInf>(offsetof(SprtInf, m_dwSpriteGeneration), sizeof(uint32_t)) &&
                  HotFieldIn<SprtInf>(offsetof(SprtInf, m_pSprite), sizeof(AnmSprite*)),
              "a field a script step or a draw reads has left the sprite's hot lines");
