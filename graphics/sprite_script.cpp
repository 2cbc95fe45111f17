// The sprite-script interpreter: binding sprites and scripts to instances,
// the instruction loop with its interrupts, and the per-frame step. Random
// draws (ops 59, 60) come from the game's one generator in script order;
// replays depend on it.
#include <cmath>
#include <cstring>

#include "core/angle.h"
#include "core/int_math.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "graphics/sprite_manager.h"

namespace {

using I = SprtInstruction;

// Argument counts indexed by opcode + 1, so End (-1) sits at index 0 and opcode 81 at index 82.
// For example, Jump (4) reads index 5 and gets 2 arguments, its offset and time; Loop (5) gets 3,
// its counter, offset and time.
constexpr int8_t kArgCount[SPRT_OPCODE_MAX + 2] = {
    0,                             // -1 End
    0, 0, 0, 1, 2, 3, 3, 2, 1, 1,  // 0-9
    0, 0, 3, 3, 2, 2, 1, 4, 4, 4,  // 10-19
    0, 1, 0, 0, 1, 1, 1, 1, 1, 3,  // 20-29
    1, 1, 5, 3, 3, 5, 4, 2, 2, 2,  // 30-39
    2, 2, 2, 2, 2, 2, 2, 2, 2, 3,  // 40-49
    3, 3, 3, 3, 3, 3, 3, 3, 3, 2,  // 50-59
    2, 2, 2, 2, 2, 2, 1, 4, 4, 4,  // 60-69
    4, 4, 4, 4, 4, 4, 4, 4, 4, 1,  // 70-79
    1, 1,                          // 80-81
};

// Script words may sit at any byte of the loaded buffer, so these wrappers go through the
// instruction format's memcpy accessors instead of dereferencing typed pointers.
int32_t LoadI32(const uint8_t* p) { return I::Load<int32_t>(p); }
float LoadF32(const uint8_t* p) { return I::Load<float>(p); }
void StoreI32(uint8_t* p, int32_t v) { I::Store<int32_t>(p, v); }
void StoreF32(uint8_t* p, float v) { I::Store<float>(p, v); }

// NaN fails both tests and gives 0. Values in (-1, 256) are truncated toward zero, so -0.5 gives 0
// and 255.9 gives 255. Anything from 256 up, including +infinity, gives 0xFF.
uint8_t ColorByte(float v) {
  if (!(v > -1.0f)) return 0;
  if (!(v < 256.0f)) return 0xFF;
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// Byte 0 is the lowest 8 bits; byte 3, at shift 24, is the one the alpha instructions use. Only
// the chosen byte is replaced.
void SetColorByte(platform::Color* c, int byte, uint8_t v) {
  uint32_t shift = 8u * static_cast<uint32_t>(byte);
  *c = (*c & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift);
}
// The cast keeps the low 8 bits after the shift. For example, byte 1 of 0x11223344 is 0x33.
uint8_t GetColorByte(platform::Color c, int byte) { return static_cast<uint8_t>(c >> (8 * byte)); }

// The clock restarts at 0 and counts toward frames. StepInterp treats a duration of 0 or less as
// idle, so a frame count of 0 or below leaves the target unapplied.
void StartInterp(SprtInf* s, int which, int32_t frames, int curve) {
  s->m_aInterpClock[which].Start(0);
  s->m_aInterpDuration[which].Start(frames);
  s->m_abInterpCurve[which] = static_cast<uint8_t>(curve);
}

// The start point is whichever position AltPosition selects now. Each step writes to whichever
// position it selects at that step.
void StartMove(SprtInf* s, float x, float y, float z, int32_t frames, int curve) {
  s->m_vPosFrom = (s->m_dwFlags & SprtFlags::AltPosition) ? s->m_vAltPos : s->m_vPos;
  s->m_vPosTo = platform::Vector3(x, y, z);
  StartInterp(s, SPRT_INTERP_POS, frames, curve);
}

// The target alpha keeps only the low 8 bits of a.
void StartAlpha(SprtInf* s, int32_t a, int32_t frames, int curve) {
  s->m_abColorFrom[3] = GetColorByte(s->m_dwColor, 3);
  s->m_abColorTo[3] = static_cast<uint8_t>(a);
  StartInterp(s, SPRT_INTERP_ALPHA, frames, curve);
}

void StartScale(SprtInf* s, float x, float y, int32_t frames, int curve) {
  s->m_afScaleFrom[0] = s->m_fScaleX;
  s->m_afScaleFrom[1] = s->m_fScaleY;
  s->m_afScaleTo[0] = x;
  s->m_afScaleTo[1] = y;
  StartInterp(s, SPRT_INTERP_SCALE, frames, curve);
}

// The identity with x and y as its first two diagonal entries.
void SetDiagonal(platform::Matrix* m, float x, float y) {
  *m = platform::Matrix{x, 0.0f, 0.0f, 0.0f, 0.0f, y, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

void WrapScroll(float* uv) {
  if (*uv >= 1.0f)
    *uv -= 1.0f;
  else if (*uv < 0.0f)
    *uv += 1.0f;
}

// The offset counts bytes from the script's first instruction. Setting the clock to time lets the
// target run in the same run when its own time is no later than that.
void JumpTo(SprtInf* s, int32_t offset, int32_t time) {
  s->m_Clock.Start(time);
  s->m_pScript = s->m_pScriptStart + offset;
}

// Any opcode not listed falls to the default, which is how JumpIGe is served.
bool CompareInt(int op, int32_t a, int32_t b) {
  switch (op) {
    case static_cast<int>(SprtOpcode::JumpIEq): return a == b;
    case static_cast<int>(SprtOpcode::JumpINe): return a != b;
    case static_cast<int>(SprtOpcode::JumpILt): return a < b;
    case static_cast<int>(SprtOpcode::JumpILe): return a <= b;
    case static_cast<int>(SprtOpcode::JumpIGt): return a > b;
    default: return a >= b;
  }
}

// As CompareInt; JumpFGe takes the default. A NaN operand makes every test false except JumpFNe.
bool CompareFloat(int op, float a, float b) {
  switch (op) {
    case static_cast<int>(SprtOpcode::JumpFEq): return a == b;
    case static_cast<int>(SprtOpcode::JumpFNe): return a != b;
    case static_cast<int>(SprtOpcode::JumpFLt): return a < b;
    case static_cast<int>(SprtOpcode::JumpFLe): return a <= b;
    case static_cast<int>(SprtOpcode::JumpFGt): return a > b;
    default: return a >= b;
  }
}

// The word of a float.
uint32_t Bits(float f) {
  uint32_t b;
  // memcpy gives the bit pattern without breaking aliasing rules.
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// StepMotion may change something: a velocity, growth or interpolation
// duration word has a bit set below the top one. Otherwise every velocity
// and growth is +0 or -0 (NaN has exponent bits set) and every duration 0
// or INT32_MIN, and StepMotion would write nothing.
bool MayMove(const SprtInf* s) {
  const float* vel = &s->m_vAngularVelocity.x;
  uint32_t bits = Bits(vel[0]) | Bits(vel[1]) | Bits(vel[2]) | Bits(s->m_fGrowthX) | Bits(s->m_fGrowthY);
  for (int i = 0; i < SPRT_INTERP_COUNT; ++i) bits |= static_cast<uint32_t>(s->m_aInterpDuration[i].current);
  // The shift drops the top bit, so -0.0f (0x80000000) and a duration of INT32_MIN both count as
  // zero. A velocity of 0.5f (0x3F000000) leaves bits set and returns true.
  return (bits << 1) != 0;
}

// The scroll step changes something: a speed other than +0, or an offset
// outside [+0, 1) (as words, +0 to 1 are 0 to 0x3F800000; -0, negatives and
// NaN lie above). An offset in that range plus +0 is itself and is not
// wrapped.
bool IsScrolling(const SprtInf* s) {
  // For example, offsets of 0.5f (0x3F000000) with both speeds +0 give false. A speed of -0.0f
  // (0x80000000) gives true, and the step then adds -0 and changes nothing.
  return (Bits(s->m_fScrollSpeedU) | Bits(s->m_fScrollSpeedV)) != 0 || Bits(s->m_fScrollU) >= 0x3F800000u ||
         Bits(s->m_fScrollV) >= 0x3F800000u;
}

// An interpolation's step: its clock ticks and k is its curve at the new
// time; false (nothing touched) when it is idle.
inline bool StepInterp(SprtInf* s, int i, float speed, float* k) {
  ScaledTimer& duration = s->m_aInterpDuration[i];
  // An idle slot neither ticks its clock nor writes k.
  if (duration.current <= 0) return false;
  ScaledTimer& clock = s->m_aInterpClock[i];
  // The clock ticks before t is taken, so the first step of a 10-frame interpolation already
  // yields a value past the start.
  clock.TickAt(speed);
  float t;
  // On reaching the duration, t is exactly 1 and the duration is reset to 0. This step lands on
  // the target and every later step skips the slot.
  if (clock.current >= duration.current) {
    t = 1.0f;
    duration.Start(0);
  } else {
    // Whole frames plus the timers' fractions. For example, clock 5.0 over duration 10.0 gives t =
    // 0.5, and EaseOut2 then gives k = 0.75.
    t = (static_cast<float>(clock.current) + clock.fraction) /
        (static_cast<float>(duration.current) + duration.fraction);
  }
  *k = SprtCurveValue(s->m_abInterpCurve[i], t);
  return true;
}

// The rotations, the interpolations in their index order and the growth of
// one step.
void StepMotion(SprtInf* s, float speed) {
  // The order matters: the velocity step runs first, so a running rotation interpolation
  // overwrites it in the same step. Growth is added after the scale interpolation, on top of the
  // value it wrote.
  float* rot = &s->m_vRotation.x;
  const float* vel = &s->m_vAngularVelocity.x;
  // Same sign-blind test as MayMove: with all three velocities at ±0 the loop is skipped.
  if (((Bits(vel[0]) | Bits(vel[1]) | Bits(vel[2])) << 1) != 0) {
    for (int a = 0; a < 3; ++a) {
      // The float test also skips -0. Only axes that actually turn set RotationDirty.
      if (vel[a] != 0.0f) {
        rot[a] = WrapAngle(rot[a], vel[a] * speed);
        s->m_dwFlags |= SprtFlags::RotationDirty;
      }
    }
  }

  float k;
  if (StepInterp(s, SPRT_INTERP_POS, speed, &k)) {
    // from + k × (to − from). For example, x from 0 to 100 at k = 0.75 gives 75.
    platform::Vector3 v(s->m_vPosFrom.x + k * (s->m_vPosTo.x - s->m_vPosFrom.x),
                        s->m_vPosFrom.y + k * (s->m_vPosTo.y - s->m_vPosFrom.y),
                        s->m_vPosFrom.z + k * (s->m_vPosTo.z - s->m_vPosFrom.z));
    // The result goes to whichever position AltPosition selects at this step, not necessarily the
    // one the move started from.
    if (s->m_dwFlags & SprtFlags::AltPosition)
      s->m_vAltPos = v;
    else
      s->m_vPos = v;
  }
  if (StepInterp(s, SPRT_INTERP_COLOR, speed, &k)) {
    // Red, green and blue bytes (0 to 2) are interpolated separately as floats and clamped back
    // through ColorByte. Alpha has its own slot below.
    for (int b = 0; b < 3; ++b) {
      float from = s->m_abColorFrom[b];
      float to = s->m_abColorTo[b];
      SetColorByte(&s->m_dwColor, b, ColorByte(from + k * (to - from)));
    }
  }
  if (StepInterp(s, SPRT_INTERP_ALPHA, speed, &k)) {
    float from = s->m_abColorFrom[3];
    float to = s->m_abColorTo[3];
    SetColorByte(&s->m_dwColor, 3, ColorByte(from + k * (to - from)));
  }
  if (StepInterp(s, SPRT_INTERP_ROTATION, speed, &k)) {
    const float* from = &s->m_vRotationFrom.x;
    const float* to = &s->m_vRotationTo.x;
    // Each axis is built from its start plus k times the difference through WrapAngle, in the same
    // way the velocity step above adds its delta.
    for (int a = 0; a < 3; ++a) rot[a] = WrapAngle(from[a], k * (to[a] - from[a]));
    s->m_dwFlags |= SprtFlags::RotationDirty;
  }
  if (StepInterp(s, SPRT_INTERP_SCALE, speed, &k)) {
    s->m_fScaleX = s->m_afScaleFrom[0] + k * (s->m_afScaleTo[0] - s->m_afScaleFrom[0]);
    s->m_fScaleY = s->m_afScaleFrom[1] + k * (s->m_afScaleTo[1] - s->m_afScaleFrom[1]);
    s->m_dwFlags |= SprtFlags::ScaleDirty;
  }

  // Growth is scaled by game speed and accumulates each step with no bound. Y comes before X; only
  // growth in X also marks the rotation dirty.
  if (s->m_fGrowthY != 0.0f) {
    s->m_fScaleY += s->m_fGrowthY * speed;
    s->m_dwFlags |= SprtFlags::ScaleDirty;
  }
  if (s->m_fGrowthX != 0.0f) {
    s->m_fScaleX += s->m_fGrowthX * speed;
    s->m_dwFlags |= SprtFlags::ScaleDirty | SprtFlags::RotationDirty;
  }
}

void StepScrollAndClock(SprtInf* s, float speed) {
  // Scroll speeds are added unscaled by game speed, unlike motion. Each add is followed by a
  // single wrap.
  s->m_fScrollU += s->m_fScrollSpeedU;
  WrapScroll(&s->m_fScrollU);
  s->m_fScrollV += s->m_fScrollSpeedV;
  WrapScroll(&s->m_fScrollV);
  // The clock ticks last, so the next run compares instruction times against the advanced clock.
  s->m_Clock.TickAt(speed);
}

// The rest of the short step when something moves or scrolls (out of line,
// so that the still instance's step needs no frame). The scroll step of an
// instance that does not scroll is its identity.
__attribute__((noinline)) int StepMotionAndScroll(SprtInf* s, float speed) {
  // Returns 0 so RunScript can hand back its result directly. The scroll step always runs here,
  // even when only motion was the reason to come here.
  if (MayMove(s)) StepMotion(s, speed);
  StepScrollAndClock(s, speed);
  return 0;
}

}  // namespace

int SprtOpcodeArgCount(int opcode) {
  // Out-of-range opcodes report 0 arguments. For example, opcode -1 reads kArgCount[0] = 0 and
  // opcode 81 reads kArgCount[82] = 1.
  if (opcode < SPRT_OPCODE_MIN || opcode > SPRT_OPCODE_MAX) return 0;
  return kArgCount[opcode + 1];
}

// The result is an argument index. Jump's offset is argument 0; Loop's is 1 because its counter
// comes first; the conditional jumps compare arguments 0 and 1 and keep their offset at 2 and
// their time at 3.
int SprtOpcodeJumpArg(int opcode) {
  if (opcode == static_cast<int>(SprtOpcode::Jump)) return 0;
  if (opcode == static_cast<int>(SprtOpcode::Loop)) return 1;
  if (opcode >= static_cast<int>(SprtOpcode::JumpIEq) && opcode <= static_cast<int>(SprtOpcode::JumpFGe)) return 2;
  return -1;
}

// ---------------------------------------------------------------------------
// Binding

int SprtCtrlInf::SetSprite(SprtInf* s, int n) {
  AnmSprite* r = GetSprite(n);
  // On failure it returns -1 and leaves the instance untouched.
  if (!r || r->m_nTextureSlot < 0) return -1;
  s->m_nSprite = static_cast<int16_t>(n);
  s->m_pSprite = r;
  if (r->m_nTextureSlot < SPRT_ANM_SLOT_COUNT) {
    // Slots are stored plus one so that 0 means none. The slot's generation is captured at binding
    // for later comparison; slots at or past SPRT_ANM_SLOT_COUNT are recorded as none.
    s->m_bSpriteSlot = static_cast<uint8_t>(r->m_nTextureSlot + 1);
    s->m_dwSpriteGeneration = m_adwSlotGeneration[r->m_nTextureSlot];
  } else {
    s->m_bSpriteSlot = 0;
  }
  // The record is read whole before the instance is written: the compiler
  // cannot tell the two apart.
  const float w = r->m_fWidth, h = r->m_fHeight;
  // Sprite size is measured against 256. For example, a 64-wide sprite gives 0.25, and on a
  // 256-wide texture with record scale 1 its texture factor is also 0.25. The world matrix starts
  // equal to the scale matrix.
  const float scaleX = w / 256.0f, scaleY = h / 256.0f;
  const float texX = w / r->m_fTextureWidth * r->m_fScaleX;
  const float texY = h / r->m_fTextureHeight * r->m_fScaleY;
  SetDiagonal(&s->m_mScale, scaleX, scaleY);
  SetDiagonal(&s->m_mTexture, texX, texY);
  SetDiagonal(&s->m_mWorld, scaleX, scaleY);
  return 0;
}

int SprtCtrlInf::ResetAndSetSprite(SprtInf* s, int n) {
  // Initialize runs first; the script check then decides whether the script pointers are kept or
  // cleared.
  s->Initialize();
  // A script of a released file is not resumed by binding a new sprite.
  if (!IsScriptCurrent(s)) DropScript(s);
  return SetSprite(s, n);
}

void SprtCtrlInf::DropScript(SprtInf* s) {
  // A null m_pScript makes RunScriptFull return 1 at once, so the instance stops running.
  s->m_pScript = nullptr;
  s->m_pScriptStart = nullptr;
  s->m_bScriptSlot = 0;
}

void SprtCtrlInf::SetScript(SprtInf* s, uint8_t* script) {
  if (!script) {
    // A missing script zeroes the entire instance. That includes fields the callers set just
    // before, such as m_nScript, the positions and the glyph sizes.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    return;
  }
  s->Initialize();
  s->m_pScriptStart = s->m_pScript = script;
  const int slot = ScriptSlot(script);
  if (slot >= 0) {
    s->m_bScriptSlot = static_cast<uint8_t>(slot + 1);
    s->m_dwScriptGeneration = m_adwSlotGeneration[slot];
  } else {
    s->m_bScriptSlot = 0;
  }
  // The clock starts at 0 and the instance hidden, and RunScript then executes every time-0
  // instruction and one frame step within this call.
  s->m_Clock.Start(0);
  s->m_dwFlags &= ~SprtFlags::Visible;
  RunScript(s);
}

void SprtCtrlInf::StartScript(SprtInf* s, int n) {
  s->m_nScript = static_cast<int16_t>(n);
  SetScript(s, GetScript(n));
}

void SprtCtrlInf::StartScriptAtOrigin(SprtInf* s, int n) {
  s->m_nScript = static_cast<int16_t>(n);
  s->m_vPos = platform::Vector3(0.0f, 0.0f, 0.0f);
  s->m_vAltPos = platform::Vector3(0.0f, 0.0f, 0.0f);
  // Written before SetScript. With a null script, its memset zeroes these again.
  s->m_bGlyphWidth = s->m_bGlyphHeight = 15;
  SetScript(s, GetScript(n));
}

void SprtCtrlInf::InterruptSprts(SprtInf* sprts, int count, int n) {
  // Only instances with a texture are marked. An n of 0 clears a pending interrupt, since 0 means
  // none throughout the interpreter.
  for (int i = 0; i < count; ++i)
    if (HasTexture(&sprts[i])) sprts[i].m_nInterrupt = static_cast<int16_t>(n);
}

void SprtCtrlInf::RunSprts(SprtInf* sprts, int count) {
  // Instances with a negative script number are skipped, and the run results are dropped.
  for (int i = 0; i < count; ++i)
    if (sprts[i].m_nScript >= 0) RunScript(&sprts[i]);
}

void SprtCtrlInf::SetSprtScripts(SprtInf* sprts, int first, int count) {
  for (int i = 0; i < count; ++i) {
    // Instance i gets script first + i. The sprite left after that script's time-0 run is recorded
    // as its base sprite.
    StartScriptAtOrigin(&sprts[i], first + i);
    sprts[i].m_nBaseSprite = sprts[i].m_nSprite;
  }
}

// ---------------------------------------------------------------------------
// Interpreter

// Finds the label of the pending interrupt (or the last label -1 before the
// script's op -1) and continues after it; without either, the clock loses a
// frame and the run ends.
void SprtCtrlInf::ServeInterrupt(SprtInf* s, bool* endRun) {
  uint8_t* p = s->m_pScriptStart;
  uint8_t* label = nullptr;
  uint8_t* fallback = nullptr;
  // The scan stops at End, at the first matching label, at a size too small to advance, or after
  // SPRT_MAX_INSTRUCTIONS_PER_RUN entries. For example, with labels -1 then 3 and interrupt 3, -1
  // is noted as fallback and label 3 wins.
  for (int guard = 0; guard < SPRT_MAX_INSTRUCTIONS_PER_RUN; ++guard) {
    int op = I::Opcode(p);
    if (op == static_cast<int>(SprtOpcode::End)) break;
    if (op == static_cast<int>(SprtOpcode::Label)) {
      int32_t n = I::ArgI(p, 0);
      if (n == s->m_nInterrupt) {
        label = p;
        break;
      }
      if (n == -1) fallback = p;
    }
    uint16_t size = I::Size(p);
    if (size < I::HEADER_SIZE) break;
    p += size;
  }
  // The interrupt and Stopped are cleared whether or not a label was found, so an unmatched
  // interrupt is dropped.
  s->m_nInterrupt = 0;
  s->m_dwFlags &= ~SprtFlags::Stopped;
  if (!label) label = fallback;
  if (!label) {
    // Taking a frame off the clock offsets the tick StepFrame gives at the end of this run, so the
    // instance stays where it was.
    s->m_Clock.Sub(1);
    *endRun = true;
    return;
  }
  // Execution resumes after the label. Setting the clock to that instruction's time makes it due
  // in this same run.
  s->m_pScript = label + I::Size(label);
  s->m_Clock.Start(I::Time(s->m_pScript));
  s->m_dwFlags |= SprtFlags::Visible;
}

// Most instances, most frames, sit at a stop or before the time of their
// next instruction: the step then runs no instruction, only holds or counts
// the clock, moves what moves and scrolls. This is that step, with the same
// operations in the same order as the full one (which takes every other
// case), leaving out the motion and the scroll where they would change
// nothing.
int SprtCtrlInf::RunScript(SprtInf* s) {
  const uint8_t* p = s->m_pScript;
  // Null, stale or interrupted scripts take the full path, which handles them.
  if (!p || s->m_nInterrupt != 0 || !IsScriptCurrent(s)) return RunScriptFull(s);
  const float speed = g_Supervisor.m_fGameSpeed;
  // No instruction due means only motion, scroll and the clock change this frame.
  if (I::Time(p) <= s->m_Clock.current) {
    const int op = I::Opcode(p);
    if (I::Size(p) < I::HEADER_SIZE) return RunScriptFull(s);
    // Only a due Stop or StopHide is handled here. Every other due instruction goes to the full
    // loop, starting from this same instruction.
    if (op != static_cast<int>(SprtOpcode::Stop) && op != static_cast<int>(SprtOpcode::StopHide))
      return RunScriptFull(s);
    // A slowed game moves the clock back by a fraction: left to the full step.
    if (!(speed > 0.99f)) return RunScriptFull(s);
    // Same effect as the full loop's Stop with no interrupt: Stopped is set, StopHide also hides,
    // the pointer stays on the Stop, and the clock is held back one frame.
    if (op == static_cast<int>(SprtOpcode::Stop))
      s->m_dwFlags |= SprtFlags::Stopped;
    else
      s->m_dwFlags = (s->m_dwFlags & ~SprtFlags::Visible) | SprtFlags::Stopped;
    s->m_Clock.current = WrapSub(s->m_Clock.current, 1);  // ScaledTimer::Sub(1) at this speed
  }
  if (MayMove(s) || IsScrolling(s)) return StepMotionAndScroll(s, speed);
  // With nothing moving or scrolling, the clock tick is all that StepFrame would have changed.
  s->m_Clock.TickAt(speed);
  return 0;
}

int SprtCtrlInf::RunScriptFull(SprtInf* s) {
  // Returns 1 when the script is absent or ended; the caller gets 0 while it keeps running.
  if (!s->m_pScript) return 1;
  if (!IsScriptCurrent(s)) {
    // The file the script lived in has been released: the script ends
    // here, hidden, without touching its old bytes.
    DropScript(s);
    s->m_dwFlags &= ~SprtFlags::Visible;
    return 1;
  }
  bool endRun = false;
  if (s->m_nInterrupt != 0) ServeInterrupt(s, &endRun);

  // The budget bounds one call. When it runs out, the pending instructions wait for the next call
  // and the frame step still runs.
  for (int budget = SPRT_MAX_INSTRUCTIONS_PER_RUN; !endRun && budget > 0; --budget) {
    uint8_t* p = s->m_pScript;
    // Instructions run in order while their time is no later than the clock; the first one still
    // in the future ends the run.
    if (I::Time(p) > s->m_Clock.current) break;
    const uint16_t size = I::Size(p);
    if (size < I::HEADER_SIZE) break;  // never in a validated script
    const int op = I::Opcode(p);
    bool advance = true;

    switch (static_cast<SprtOpcode>(op)) {
      case SprtOpcode::End:
      case SprtOpcode::Delete:
        // End and Delete hide the instance and return before StepFrame, so nothing moves on this
        // frame.
        s->m_dwFlags &= ~SprtFlags::Visible;
        s->m_pScript = nullptr;
        return 1;
      case SprtOpcode::Static:
        // Static keeps visibility but drops the script. Every later run returns 1 before
        // StepFrame, so the instance freezes where it is.
        s->m_pScript = nullptr;
        return 1;
      case SprtOpcode::Sprite:
        s->m_dwFlags |= SprtFlags::Visible;
        // The argument is offset by the script's base sprite number: argument 2 with base 10 binds
        // sprite 12. Visible is set even when SetSprite fails.
        SetSprite(s, WrapAdd(s->ReadIntArg(p, 0), GetScriptBase(s->m_nScript)));
        break;
      case SprtOpcode::Jump:
        JumpTo(s, I::ArgI(p, 0), I::ArgI(p, 1));
        advance = false;
        break;
      case SprtOpcode::Loop: {
        // The counter is decremented in the word IntArgAddr names and then read back. A counter of
        // 3 jumps at 2 and 1 and falls through at 0, giving three passes through a body that ends
        // in the Loop.
        uint8_t* counter = s->IntArgAddr(p, 0);
        StoreI32(counter, WrapSub(LoadI32(counter), 1));
        if (s->ReadIntArg(p, 0) > 0) {
          JumpTo(s, I::ArgI(p, 1), I::ArgI(p, 2));
          advance = false;
        }
        break;
      }
      case SprtOpcode::Pos: {
        platform::Vector3 v(s->ReadFloatArg(p, 0), s->ReadFloatArg(p, 1), s->ReadFloatArg(p, 2));
        if (s->m_dwFlags & SprtFlags::AltPosition)
          s->m_vAltPos = v;
        else
          s->m_vPos = v;
        break;
      }
      case SprtOpcode::Scale:
        s->m_fScaleX = s->ReadFloatArg(p, 0);
        s->m_fScaleY = s->ReadFloatArg(p, 1);
        s->m_dwFlags |= SprtFlags::ScaleDirty;
        break;
      case SprtOpcode::Alpha:
        // Only the low 8 bits of the argument reach alpha.
        SetColorByte(&s->m_dwColor, 3, static_cast<uint8_t>(I::ArgI(p, 0)));
        break;
      case SprtOpcode::Color:
        // The low 24 bits replace red, green and blue while alpha is kept. For example, 0x00FF8000
        // gives byte 2 = 0xFF, byte 1 = 0x80 and byte 0 = 0.
        s->m_dwColor = (s->m_dwColor & 0xFF000000u) | (static_cast<uint32_t>(I::ArgI(p, 0)) & 0x00FFFFFFu);
        break;
      case SprtOpcode::FlipX:
        // Toggling the flag and negating the scale together means two flips restore both.
        s->m_dwFlags ^= SprtFlags::FlipX;
        s->m_fScaleX = -s->m_fScaleX;
        s->m_dwFlags |= SprtFlags::ScaleDirty;
        break;
      case SprtOpcode::FlipY:
        s->m_dwFlags ^= SprtFlags::FlipY;
        s->m_fScaleY = -s->m_fScaleY;
        s->m_dwFlags |= SprtFlags::ScaleDirty;
        break;
      case SprtOpcode::Rotate:
        s->m_vRotation = platform::Vector3(s->ReadFloatArg(p, 0), s->ReadFloatArg(p, 1), s->ReadFloatArg(p, 2));
        s->m_dwFlags |= SprtFlags::RotationDirty;
        break;
      case SprtOpcode::AngularVel:
        s->m_vAngularVelocity =
            platform::Vector3(s->ReadFloatArg(p, 0), s->ReadFloatArg(p, 1), s->ReadFloatArg(p, 2));
        break;
      case SprtOpcode::ScaleGrowth:
        s->m_fGrowthX = s->ReadFloatArg(p, 0);
        s->m_fGrowthY = s->ReadFloatArg(p, 1);
        break;
      case SprtOpcode::AlphaFade:
        // Arguments: target alpha, then frames, on a linear curve.
        StartAlpha(s, s->ReadIntArg(p, 0), s->ReadIntArg(p, 1), SprtCurve::Linear);
        break;
      case SprtOpcode::SetAdditive:
        if (I::ArgI(p, 0) & 1)
          s->m_dwFlags |= SprtFlags::Additive;
        else
          s->m_dwFlags &= ~SprtFlags::Additive;
        break;
      case SprtOpcode::Move:
      case SprtOpcode::MoveDecel:
      case SprtOpcode::MoveDecel4: {
        // Move is linear, MoveDecel squares the remaining fraction, and MoveDecel4 raises it to
        // the fourth power.
        int curve = op == static_cast<int>(SprtOpcode::Move)        ? SprtCurve::Linear
                    : op == static_cast<int>(SprtOpcode::MoveDecel) ? SprtCurve::EaseOut2
                                                                    : SprtCurve::EaseOut4;
        StartMove(s, s->ReadFloatArg(p, 0), s->ReadFloatArg(p, 1), s->ReadFloatArg(p, 2), s->ReadIntArg(p, 3),
                  curve);
        break;
      }
      case SprtOpcode::StopHide:
        s->m_dwFlags &= ~SprtFlags::Visible;
        [[fallthrough]];
      case SprtOpcode::Stop:
        // A pending interrupt is served right here, and execution continues at its label within
        // this run. Otherwise the instance parks on this Stop with its clock held, and later
        // frames reach it through RunScript's short step.
        if (s->m_nInterrupt != 0) {
          ServeInterrupt(s, &endRun);
        } else {
          s->m_dwFlags |= SprtFlags::Stopped;
          s->m_Clock.Sub(1);
          endRun = true;
        }
        advance = false;
        break;
      case SprtOpcode::AnchorTopLeft:
        s->m_dwFlags |= SprtFlags::AnchorLeft | SprtFlags::AnchorTop;
        break;
      case SprtOpcode::SetAltPos:
        if (I::ArgI(p, 0) & 1)
          s->m_dwFlags |= SprtFlags::AltPosition;
        else
          s->m_dwFlags &= ~SprtFlags::AltPosition;
        break;
      case SprtOpcode::UserValue:
        s->m_nUserValue = static_cast<int16_t>(I::ArgI(p, 0));
        break;
      case SprtOpcode::ScrollU:
        s->m_fScrollU += s->ReadFloatArg(p, 0);
        WrapScroll(&s->m_fScrollU);
        break;
      case SprtOpcode::ScrollV:
        s->m_fScrollV += s->ReadFloatArg(p, 0);
        WrapScroll(&s->m_fScrollV);
        break;
      case SprtOpcode::SetVisible:
        if (I::ArgI(p, 0) & 1)
          s->m_dwFlags |= SprtFlags::Visible;
        else
          s->m_dwFlags &= ~SprtFlags::Visible;
        break;
      case SprtOpcode::ScaleTo:
        StartScale(s, s->ReadFloatArg(p, 0), s->ReadFloatArg(p, 1), s->ReadIntArg(p, 2), SprtCurve::Linear);
        break;
      case SprtOpcode::SetNoZWrite:
        if (I::ArgI(p, 0) & 1)
          s->m_dwFlags |= SprtFlags::NoZWrite;
        else
          s->m_dwFlags &= ~SprtFlags::NoZWrite;
        break;
      case SprtOpcode::SetStageCamera:
        if (I::ArgI(p, 0) & 1)
          s->m_dwFlags |= SprtFlags::StageCamera;
        else
          s->m_dwFlags &= ~SprtFlags::StageCamera;
        break;
      case SprtOpcode::MoveCurve:
        // Arguments: frames, curve and then x, y, z. Only the low byte of the curve argument is
        // used.
        StartMove(s, s->ReadFloatArg(p, 2), s->ReadFloatArg(p, 3), s->ReadFloatArg(p, 4), s->ReadIntArg(p, 0),
                  I::ArgI(p, 1) & 0xFF);
        break;
      case SprtOpcode::ColorTo: {
        // The target's bytes in memory order are red, green, blue: the
        // reverse of the Color instruction's 0x00RRGGBB.
        uint32_t target = static_cast<uint32_t>(I::ArgI(p, 2));
        for (int b = 0; b < 3; ++b) s->m_abColorFrom[b] = GetColorByte(s->m_dwColor, b);
        s->m_abColorTo[2] = static_cast<uint8_t>(target);
        s->m_abColorTo[1] = static_cast<uint8_t>(target >> 8);
        s->m_abColorTo[0] = static_cast<uint8_t>(target >> 16);
        // For example, target 0x00112233 gives to[2] = 0x33, to[1] = 0x22 and to[0] = 0x11, which
        // reads as 0x112233 in the Color layout.
        StartInterp(s, SPRT_INTERP_COLOR, s->ReadIntArg(p, 0), I::ArgI(p, 1) & 0xFF);
        break;
      }
      case SprtOpcode::AlphaTo:
        // The frame count goes through ReadIntArg, while the target alpha is the raw argument
        // word.
        StartAlpha(s, I::ArgI(p, 2), s->ReadIntArg(p, 0), I::ArgI(p, 1) & 0xFF);
        break;
      case SprtOpcode::RotateTo:
        // Starts from the current rotation, so a rotation set earlier in the same run is the start
        // point.
        s->m_vRotationFrom = s->m_vRotation;
        s->m_vRotationTo = platform::Vector3(s->ReadFloatArg(p, 2), s->ReadFloatArg(p, 3), s->ReadFloatArg(p, 4));
        StartInterp(s, SPRT_INTERP_ROTATION, s->ReadIntArg(p, 0), I::ArgI(p, 1) & 0xFF);
        s->m_dwFlags |= SprtFlags::RotationDirty;
        break;
      case SprtOpcode::ScaleToCurve:
        StartScale(s, s->ReadFloatArg(p, 2), s->ReadFloatArg(p, 3), s->ReadIntArg(p, 0), I::ArgI(p, 1) & 0xFF);
        s->m_dwFlags |= SprtFlags::ScaleDirty;
        break;

      case SprtOpcode::ISet: {
        int32_t v = s->ReadIntArg(p, 1);
        // The source value is read before the destination address is taken.
        StoreI32(s->IntArgAddr(p, 0), v);
        break;
      }
      case SprtOpcode::FSet: {
        float v = s->ReadFloatArg(p, 1);
        StoreF32(s->FloatArgAddr(p, 0), v);
        break;
      }
      case SprtOpcode::IAdd:
      case SprtOpcode::ISub:
      case SprtOpcode::IMul:
      case SprtOpcode::IDiv:
      case SprtOpcode::IMod: {
        int32_t v = s->ReadIntArg(p, 1);
        uint8_t* d = s->IntArgAddr(p, 0);
        int32_t a = LoadI32(d);
        int32_t r = op == static_cast<int>(SprtOpcode::IAdd)   ? WrapAdd(a, v)
                    : op == static_cast<int>(SprtOpcode::ISub) ? WrapSub(a, v)
                    : op == static_cast<int>(SprtOpcode::IMul) ? WrapMul(a, v)
                    : op == static_cast<int>(SprtOpcode::IDiv) ? SafeDiv(a, v)
                                                               : SafeMod(a, v);
        StoreI32(d, r);
        break;
      }
      case SprtOpcode::FAdd:
      case SprtOpcode::FSub:
      case SprtOpcode::FMul:
      case SprtOpcode::FDiv: {
        float v = s->ReadFloatArg(p, 1);
        uint8_t* d = s->FloatArgAddr(p, 0);
        float a = LoadF32(d);
        float r = op == static_cast<int>(SprtOpcode::FAdd)   ? a + v
                  : op == static_cast<int>(SprtOpcode::FSub) ? a - v
                  : op == static_cast<int>(SprtOpcode::FMul) ? a * v
                                                             : a / v;
        StoreF32(d, r);
        break;
      }
      case SprtOpcode::FMod: {
        // Unlike FAdd and the others, the dividend is read through ReadFloatArg from argument 0.
        // std::fmod keeps the dividend's sign, so -5.5 mod 2 gives -1.5.
        float r = std::fmod(s->ReadFloatArg(p, 0), s->ReadFloatArg(p, 1));
        StoreF32(s->FloatArgAddr(p, 0), r);
        break;
      }
      case SprtOpcode::IAdd3:
      case SprtOpcode::ISub3:
      case SprtOpcode::IMul3:
      case SprtOpcode::IDiv3:
      case SprtOpcode::IMod3: {
        int32_t a = s->ReadIntArg(p, 1);
        int32_t b = s->ReadIntArg(p, 2);
        int32_t r = op == static_cast<int>(SprtOpcode::IAdd3)   ? WrapAdd(a, b)
                    : op == static_cast<int>(SprtOpcode::ISub3) ? WrapSub(a, b)
                    : op == static_cast<int>(SprtOpcode::IMul3) ? WrapMul(a, b)
                    : op == static_cast<int>(SprtOpcode::IDiv3) ? SafeDiv(a, b)
                                                                : SafeMod(a, b);
        StoreI32(s->IntArgAddr(p, 0), r);
        break;
      }
      case SprtOpcode::FAdd3:
      case SprtOpcode::FSub3:
      case SprtOpcode::FMul3:
      case SprtOpcode::FDiv3:
      case SprtOpcode::FMod3: {
        float a = s->ReadFloatArg(p, 1);
        float b = s->ReadFloatArg(p, 2);
        float r = op == static_cast<int>(SprtOpcode::FAdd3)   ? a + b
                  : op == static_cast<int>(SprtOpcode::FSub3) ? a - b
                  : op == static_cast<int>(SprtOpcode::FMul3) ? a * b
                  : op == static_cast<int>(SprtOpcode::FDiv3) ? a / b
                                                              : std::fmod(a, b);
        StoreF32(s->FloatArgAddr(p, 0), r);
        break;
      }
      case SprtOpcode::IRandom: {
        uint32_t n = static_cast<uint32_t>(s->ReadIntArg(p, 1));
        // A range of 0 stores 0 without drawing, so it consumes nothing from the generator. A
        // negative range becomes a large unsigned one: -1 acts as 0xFFFFFFFF.
        uint32_t r = n ? g_Random.NextU32() % n : 0;
        StoreI32(s->IntArgAddr(p, 0), static_cast<int32_t>(r));
        break;
      }
      case SprtOpcode::FRandom: {
        float x = s->ReadFloatArg(p, 1);
        // One draw, scaled by x, so a negative x gives a result between x and 0.
        StoreF32(s->FloatArgAddr(p, 0), g_Random.NextFloat01() * x);
        break;
      }
      case SprtOpcode::Sin:
      case SprtOpcode::Cos:
      case SprtOpcode::Tan:
      case SprtOpcode::Acos:
      case SprtOpcode::Atan: {
        float x = s->ReadFloatArg(p, 1);
        // Standard library functions, so angles are in radians. acos of a value outside [-1, 1]
        // gives NaN.
        float r = op == static_cast<int>(SprtOpcode::Sin)   ? std::sin(x)
                  : op == static_cast<int>(SprtOpcode::Cos) ? std::cos(x)
                  : op == static_cast<int>(SprtOpcode::Tan) ? std::tan(x)
                  : op == static_cast<int>(SprtOpcode::Acos) ? std::acos(x)
                                                             : std::atan(x);
        StoreF32(s->FloatArgAddr(p, 0), r);
        break;
      }
      case SprtOpcode::NormAngle: {
        // Wraps the variable in place by passing a zero delta to WrapAngle.
        float r = WrapAngle(s->ReadFloatArg(p, 0), 0.0f);
        StoreF32(s->FloatArgAddr(p, 0), r);
        break;
      }
      case SprtOpcode::JumpIEq:
      case SprtOpcode::JumpINe:
      case SprtOpcode::JumpILt:
      case SprtOpcode::JumpILe:
      case SprtOpcode::JumpIGt:
      case SprtOpcode::JumpIGe:
        // Arguments: the two operands, then the byte offset and time handed to JumpTo.
        if (CompareInt(op, s->ReadIntArg(p, 0), s->ReadIntArg(p, 1))) {
          JumpTo(s, I::ArgI(p, 2), I::ArgI(p, 3));
          advance = false;
        }
        break;
      case SprtOpcode::JumpFEq:
      case SprtOpcode::JumpFNe:
      case SprtOpcode::JumpFLt:
      case SprtOpcode::JumpFLe:
      case SprtOpcode::JumpFGt:
      case SprtOpcode::JumpFGe:
        if (CompareFloat(op, s->ReadFloatArg(p, 0), s->ReadFloatArg(p, 1))) {
          JumpTo(s, I::ArgI(p, 2), I::ArgI(p, 3));
          advance = false;
        }
        break;
      case SprtOpcode::Wait: {
        // The first frame starts the countdown; each later one counts down.
        int32_t frames = s->ReadIntArg(p, 0);
        // A zero countdown means the wait has not begun. A count of 3 starts at 3 and then steps
        // to 2, 1 and 0, holding three frames and passing on the fourth. A count of 0 or less
        // passes at once.
        if (s->m_Wait.current == 0)
          s->m_Wait.Start(frames);
        else
          s->m_Wait.Sub(1);
        if (s->m_Wait.current <= 0) {
          // Resetting to 0 lets the next Wait start afresh.
          s->m_Wait.Start(0);
        } else {
          // Held back like Stop, so the Wait stays due on the next frame.
          s->m_Clock.Sub(1);
          endRun = true;
          advance = false;
        }
        break;
      }
      case SprtOpcode::ScrollSpeedU:
        s->m_fScrollSpeedU = s->ReadFloatArg(p, 0);
        break;
      case SprtOpcode::ScrollSpeedV:
        s->m_fScrollSpeedV = s->ReadFloatArg(p, 0);
        break;
      // Unknown opcodes still advance by their recorded size.
      default:  // Nop, Label and unknown opcodes
        break;
    }
    // Jumps, stops and holding waits set advance false because they have placed the pointer
    // themselves.
    if (advance) s->m_pScript = p + size;
  }
  // Every run that does not end the script finishes with one frame step, including runs that
  // stopped or waited.
  StepFrame(s);
  return 0;
}

// The unconditional form of RunScript's short step: the whole of StepMotion runs and the scroll
// and clock step runs, whether or not anything changes.
void SprtCtrlInf::StepFrame(SprtInf* s) {
  const float speed = g_Supervisor.m_fGameSpeed;
  StepMotion(s, speed);
  StepScrollAndClock(s, speed);
}
