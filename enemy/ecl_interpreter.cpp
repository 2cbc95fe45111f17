// The enemy script interpreter: one script step of an enemy (pending
// interrupt, timer interrupt, the instruction loop by the time-equality
// rule, the post-step), the script variables and their readers, the call
// stack and the value interpolators. Random draws come from the game's one
// generator exactly where each opcode reads them; replays depend on it.
#include <cmath>
#include <cstring>

#include "core/angle.h"
#include "core/int_math.h"
#include "core/log.h"
#include "core/random.h"
#include "enemy/ecl_actions.h"
#include "enemy/enemy.h"
#include "game/game_link.h"
#include "graphics/sprite_script.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

int32_t LoadI32(const void* p) { return EclParams::LoadI32(p); }
float LoadF32(const void* p) { return EclParams::LoadF32(p); }
void StoreI32(void* p, int32_t v) { EclParams::StoreI32(p, v); }
void StoreF32(void* p, float v) { EclParams::StoreF32(p, v); }

enum VarType { VAR_NONE, VAR_INT, VAR_FLOAT };

// The storage of a writable variable and its type; VAR_NONE for a code
// that is read-only, computed or unknown.
VarType VarStorage(CEnemy* e, int32_t code, void** out) {
  EclVariableWords& v = e->m_Context.m_Vars;
  GameLink& l = g_GameLink;
  *out = nullptr;
  // Codes outside the variable range give VAR_NONE, and so do computed codes in range such as
  // 10024 or 10055, which no switch case below lists. The readers then work those out themselves.
  if (code < ECL_VAR_FIRST || code > ECL_VAR_LAST) return VAR_NONE;
  const int32_t c = code - ECL_VAR_FIRST;
  // The first sixteen codes map by offset: c 0 to 3 are integers, 4 to 11 are floats, 12 to 15 are
  // the second integer block. For example, c = 5 gives m_afFloat[1].
  if (c <= 3) return *out = &v.m_anInt[c], VAR_INT;
  if (c <= 11) return *out = &v.m_afFloat[c - 4], VAR_FLOAT;
  if (c <= 15) return *out = &v.m_anInt2[c - 12], VAR_INT;
  switch (code) {
    // The difficulty and rank pointers are handed out as they are, so a script write to these
    // codes changes the game-wide values behind g_GameLink.
    case 10016: return *out = l.pDifficulty, VAR_INT;
    case 10017: return *out = l.pRank, VAR_INT;
    case 10018: return *out = &e->m_vPos.x, VAR_FLOAT;
    case 10019: return *out = &e->m_vPos.y, VAR_FLOAT;
    case 10020: return *out = &e->m_vPos.z, VAR_FLOAT;
    case 10021: return *out = &l.pPlayerPos->x, VAR_FLOAT;
    case 10022: return *out = &l.pPlayerPos->y, VAR_FLOAT;
    case 10023: return *out = &l.pPlayerPos->z, VAR_FLOAT;
    case 10025: return *out = &e->m_tmClock.current, VAR_INT;
    case 10027: return *out = &e->m_nLife, VAR_INT;
    case 10045: return *out = &e->m_fAngle, VAR_FLOAT;
    case 10046: return *out = &e->m_fAngularVelocity, VAR_FLOAT;
    case 10047: return *out = &e->m_fSpeed, VAR_FLOAT;
    case 10048: return *out = &e->m_fAcceleration, VAR_FLOAT;
    case 10049: return *out = &e->m_fOrbitRadius, VAR_FLOAT;
    case 10050: return *out = &e->m_vMoveOrigin.x, VAR_FLOAT;
    case 10051: return *out = &e->m_vMoveOrigin.y, VAR_FLOAT;
    case 10052: return *out = &e->m_vMoveOrigin.z, VAR_FLOAT;
    case 10053: return *out = &e->m_fOrbitAngle, VAR_FLOAT;
    case 10054: return *out = &e->m_fOrbitAngularVelocity, VAR_FLOAT;
    case 10057: return *out = &e->m_vMoveSpan.x, VAR_FLOAT;
    case 10058: return *out = &e->m_vMoveSpan.y, VAR_FLOAT;
    case 10059: return *out = &e->m_vMoveSpan.z, VAR_FLOAT;
    case 10070: return *out = &e->m_nItemDrop, VAR_INT;
    case 10071: return *out = &e->m_nScore, VAR_INT;
    case 10072: return *out = &v.m_afFloat2[0], VAR_FLOAT;
    case 10073: return *out = &v.m_afFloat2[1], VAR_FLOAT;
    default: break;
  }
  // The four argument integers, the four argument floats and the file-wide globals each take a run
  // of four codes. For example, code 10031 gives m_anArg[2] and 10043 gives afFloat[2].
  if (code >= 10029 && code <= 10032) return *out = &v.m_anArg[code - 10029], VAR_INT;
  if (code >= 10033 && code <= 10036) return *out = &v.m_afArg[code - 10033], VAR_FLOAT;
  if (code >= 10037 && code <= 10040) return *out = &g_EclFile.m_Globals.anInt[code - 10037], VAR_INT;
  if (code >= 10041 && code <= 10044) return *out = &g_EclFile.m_Globals.afFloat[code - 10041], VAR_FLOAT;
  return VAR_NONE;
}

float DistanceToPlayer(const CEnemy* e) {
  const platform::Vector3& p = *g_GameLink.pPlayerPos;
  float dx = p.x - e->m_vPos.x, dy = p.y - e->m_vPos.y, dz = p.z - e->m_vPos.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// An n of 0 returns 0 without drawing, so no generator state is used. A negative n is taken as a
// large unsigned modulus. For example, n = 5 gives a draw reduced to 0..4.
uint32_t RandomBelow(int32_t n) { return n == 0 ? 0u : g_Random.NextU32() % static_cast<uint32_t>(n); }

// ---- Interpolator functions -----------------------------------------------

void StoreTarget(CEnemy* e, EclInterpolator* it, float value) {
  // The target holds a variable code, and FloatVarPointer with bit -1 always resolves it. If the
  // code is not a writable float, the value lands in m_fTarget itself.
  StoreF32(e->FloatVarPointer(&it->m_fTarget, 0, -1), value);
}

// From and to are read through ReadFloatVar on every step, so a bound that names a variable
// follows that variable's current value.
void EclInterpLinear(CEnemy* e, EclInterpolator* it, float s) {
  float from = e->ReadFloatVar(it->m_fFrom);
  float to = e->ReadFloatVar(it->m_fTo);
  StoreTarget(e, it, from + (to - from) * s);
}

void EclInterpHermite(CEnemy* e, EclInterpolator* it, float s) {
  float from = e->ReadFloatVar(it->m_fFrom);
  float to = e->ReadFloatVar(it->m_fTo);
  float t1 = e->ReadFloatVar(it->m_fTangent1);
  float t2 = e->ReadFloatVar(it->m_fTangent2);
  float sm1 = s - 1.0f;
  // Cubic Hermite basis: s = 0 gives from and s = 1 gives to. At s = 0.5 the weights are 0.5 from,
  // 0.5 to, 0.125 t1 and -0.125 t2.
  float value = sm1 * sm1 * (2.0f * s + 1.0f) * from + s * s * (3.0f - 2.0f * s) * to +
                s * (1.0f - s) * (1.0f - s) * t1 + s * s * sm1 * t2;
  StoreTarget(e, it, value);
}

// Function indices 0 to 6 all interpolate linearly and only 7 uses the Hermite curve. The
// Interpolate opcode refuses indices outside 0..7 before indexing here.
const EclInterpFunc kInterpFuncs[8] = {EclInterpLinear, EclInterpLinear, EclInterpLinear, EclInterpLinear,
                                       EclInterpLinear, EclInterpLinear, EclInterpLinear, EclInterpHermite};

void RunInterpolators(CEnemy* e) {
  // Most enemies run none: one look over the eight slots says so.
  uintptr_t any = 0;
  // OR-ing every function pointer together is nonzero exactly when at least one slot is active.
  for (const EclInterpolator& it : e->m_Context.m_aInterp) any |= reinterpret_cast<uintptr_t>(it.m_pfnInterp);
  if (any == 0) return;
  const platform::Vector3 before = e->m_vPos;
  bool drovePosition = false;
  for (int i = 0; i < ECL_INTERP_COUNT; ++i) {
    EclInterpolator& it = e->m_Context.m_aInterp[i];
    if (!it.m_pfnInterp) continue;
    // The slot's own clock advances first, so the first step after Start already shows progress
    // past 0.
    it.m_tmTime.Tick();
    if (it.m_tmTime.current >= it.m_nDuration) {
      // Clamping to the duration and clearing the fraction makes the last step's t exactly 1, so
      // the target ends precisely on the end value.
      it.m_tmTime.current = it.m_nDuration;
      it.m_tmTime.fraction = 0.0f;
      it.m_tmTime.previous = -999;
    }
    // A duration of 0 completes at once (a negative one already gives 1).
    float t = it.m_nDuration == 0 ? 1.0f
                                  : (static_cast<float>(it.m_tmTime.current) + it.m_tmTime.fraction) /
                                        static_cast<float>(it.m_nDuration);
    // The slot is cleared only after this last call with t = 1, so a finished interpolator still
    // writes its final value once.
    it.m_pfnInterp(e, &it, EclEase(it.m_nEase, t));
    if (it.m_tmTime.current >= it.m_nDuration) it.m_pfnInterp = nullptr;
    int32_t code = TruncateToInt(it.m_fTarget);
    // Codes 10018 to 10020 are the enemy's own position in VarStorage. Writing them marks the step
    // as one that moved the enemy.
    if (code >= 10018 && code <= 10020) drovePosition = true;
  }
  if (drovePosition) {
    // A position change becomes a velocity; the movement step moves it.
    e->m_vVelocity.x = e->m_vPos.x - before.x;
    e->m_vVelocity.y = e->m_vPos.y - before.y;
    e->m_fAngle = std::atan2(e->m_vVelocity.y, e->m_vVelocity.x);
    // The mirrored movement step subtracts x: turned here, a mirrored
    // enemy follows the values its script writes instead of running away.
    if (e->IsMirrored()) e->m_vVelocity.x = -e->m_vVelocity.x;
    // For example, x at 100 written to 103 becomes a velocity x of 3 and the position goes back to
    // 100. The movement step then adds 3 scaled by game speed. Velocity z is left as it was.
    e->m_vPos = before;
  }
}

// ip + o, or an offset no instruction can have when it leaves 32 bits.
uint32_t JumpTarget(uint32_t at, int32_t o) {
  // For example, at = 100 and o = -200 gives -100, which becomes UINT32_MAX. The instruction fetch
  // at that offset then ends the script.
  int64_t target = static_cast<int64_t>(at) + o;
  return target < 0 || target > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(target);
}

}  // namespace

// Ease modes share the sprite scripts' curve table, so the same mode number shapes both.
float EclEase(int mode, float t) { return SprtCurveValue(mode, t); }

// ---- Variables ----------------------------------------------------------------

int32_t CEnemy::ReadIntVar(int32_t value) {
  // Plain numbers pass through unchanged. This lets one parameter be either a literal or a
  // variable code.
  if (value < ECL_VAR_FIRST || value > ECL_VAR_LAST) return value;
  if (value >= 10057 && value <= 10060) return value;  // unknown to the integer reader
  void* p;
  switch (VarStorage(this, value, &p)) {
    case VAR_INT: return LoadI32(p);
    case VAR_FLOAT: return TruncateToInt(LoadF32(p));
    default: break;
  }
  // Computed values are produced on every read. A read of 10055 or 10056 therefore draws from the
  // generator again each time.
  switch (value) {
    case 10024: return TruncateToInt(AngleToPlayer(m_vPos));
    case 10026: return TruncateToInt(DistanceToPlayer(this));
    case 10028: return *g_GameLink.pShotType;
    case 10055: return static_cast<int32_t>(g_Random.NextU32());
    case 10056:
      // For example, arg0 = 4 and arg1 = 10 give one of 10 to 13. An arg0 of 0 gives arg1 with no
      // draw.
      return WrapAdd(static_cast<int32_t>(RandomBelow(m_Context.m_Vars.m_anArg[0])), m_Context.m_Vars.m_anArg[1]);
    case 10061: return m_nDamageTaken;
    case 10062: return m_byBossIndex;
    case 10063: return TruncateToInt(m_vLastMove.x);
    case 10064: return TruncateToInt(m_vLastMove.y);
    case 10065: return TruncateToInt(m_vLastMove.z);
    case 10066: case 10067: case 10068: case 10069: return m_anLifeThreshold[value - 10066];
    default: return value;
  }
}

float CEnemy::ReadFloatVar(float value) {
  // The float is truncated to find its code, so 10018.7 still reads the x position. A value such
  // as 3.5 lies outside the range and comes back unchanged.
  int32_t code = TruncateToInt(value);
  if (code < ECL_VAR_FIRST || code > ECL_VAR_LAST) return value;
  void* p;
  switch (VarStorage(this, code, &p)) {
    case VAR_INT: return static_cast<float>(LoadI32(p));
    case VAR_FLOAT: return LoadF32(p);
    default: break;
  }
  switch (code) {
    case 10024: return AngleToPlayer(m_vPos);
    case 10026: return DistanceToPlayer(this);
    case 10028: return static_cast<float>(*g_GameLink.pShotType);
    case 10055: return g_Random.NextFloat01();
    case 10056: return g_Random.NextFloat01() * m_Context.m_Vars.m_afArg[0] + m_Context.m_Vars.m_afArg[1];
    // Gives an angle spread over the full circle, from -pi up to pi.
    case 10060: return g_Random.NextFloat01() * (2.0f * kPi) - kPi;
    case 10061: return static_cast<float>(m_nDamageTaken);
    case 10062: return static_cast<float>(m_byBossIndex);
    case 10063: return m_vLastMove.x;
    case 10064: return m_vLastMove.y;
    case 10065: return m_vLastMove.z;
    case 10066: case 10067: case 10068: case 10069: return static_cast<float>(m_anLifeThreshold[code - 10066]);
    default: return value;
  }
}

void* CEnemy::IntVarPointer(void* place, uint16_t mask, int bit) {
  // A non-negative bit picks this parameter's flag in the mask. With the flag clear the parameter
  // is a literal and its own slot is the destination.
  if (bit >= 0 && !((mask >> bit) & 1)) return place;
  void* p;
  // The stored code resolves only to a writable integer; read-only, float or unknown codes fall
  // back to the parameter slot itself.
  return VarStorage(this, LoadI32(place), &p) == VAR_INT ? p : place;
}

void* CEnemy::FloatVarPointer(void* place, uint16_t mask, int bit) {
  if (bit >= 0 && !((mask >> bit) & 1)) return place;
  void* p;
  return VarStorage(this, TruncateToInt(LoadF32(place)), &p) == VAR_FLOAT ? p : place;
}

void CEnemy::PushContext() {
  // When the stack is full, the top slot is overwritten and the depth stays at ECL_STACK_SIZE. A
  // negative depth saves to slot 0 and becomes 1.
  int32_t slot = m_nDepth < 0 ? 0 : m_nDepth < ECL_STACK_SIZE ? m_nDepth : ECL_STACK_SIZE - 1;
  m_aStack[slot] = m_Context;
  if (m_nDepth < 0) m_nDepth = 0;
  if (m_nDepth < ECL_STACK_SIZE) m_nDepth += 1;
}

// ---- Script step ------------------------------------------------------------------

bool CEclFile::HasSub(int sub) const {
  uint32_t offset;
  // A sub counts only if the file is loaded, the index is in range and its offset can be read from
  // the file.
  return m_pFile && sub >= 0 && sub < m_nSubs &&
         ReadEclSubOffset(m_pFile, static_cast<size_t>(m_nFileSize), sub, &offset);
}

bool CEclFile::StartSub(EclContext* c, int sub) const {
  uint32_t offset;
  if (!HasSub(sub)) return false;
  ReadEclSubOffset(m_pFile, static_cast<size_t>(m_nFileSize), sub, &offset);
  // Starting a sub resets both the script clock and the wait to 0. The variables are not touched,
  // so a callee sees the caller's values unless the caller overwrites them.
  c->m_dwIp = offset;
  c->m_tmScript.Start(0);
  c->m_tmWait.Start(0);
  c->m_wSubId = static_cast<int16_t>(sub);
  return true;
}

int CEclFile::RunScript(CEnemy* e) {
  EclContext& ctx = e->m_Context;
  int budget = ECL_MAX_INSTRUCTIONS_PER_STEP;
  bool timerFired = false;
  bool held = false;  // the instruction budget ran out: the clock holds
  uint32_t ip;

head:
  ip = ctx.m_dwIp;
  // The budget is spent on every return to head as well as on each instruction. Calls, returns and
  // interrupts that keep jumping back here still end the step.
  if (--budget < 0) {
    held = true;
    goto post;
  }
  // A pending interrupt: the interrupted sub resumes at ip.
  if (e->m_nPendingInterrupt >= 0) {
    int32_t index = e->m_nPendingInterrupt;
    e->m_nPendingInterrupt = -1;
    if (index < ECL_HANDLER_COUNT) {
      // The handler goes through int16_t, so a stored 0xFFFF becomes -1 and fails HasSub.
      int sub = static_cast<int16_t>(e->m_anHandlers[index]);
      if (HasSub(sub)) {
        if (!e->IsNoPush()) e->PushContext();
        StartSub(&ctx, sub);
        goto head;
      }
    }
  }
  // The timer interrupt; with an interval of 1 or less it fires at most
  // once per step.
  if (e->m_nTimerSub >= 0) {
    e->m_tmTimer.Tick();
    // timerFired only exists within this call, so the limit on intervals of 1 or less covers
    // re-entries through head in the same step.
    if (e->m_tmTimer.current >= e->m_nTimerInterval && !(timerFired && e->m_nTimerInterval <= 1)) {
      e->m_tmTimer.Start(0);
      if (HasSub(e->m_nTimerSub)) {
        timerFired = true;
        e->PushContext();  // whether the no-push bit is set or not
        // The timer sub runs on its own saved variables. Return writes them back to m_TimerVars,
        // so they last from one firing to the next.
        ctx.m_Vars = e->m_TimerVars;
        StartSub(&ctx, e->m_nTimerSub);
        ctx.m_bInTimerSub = 1;
        // The sub is entered without going back to head, so ip must be reloaded from the freshly
        // started context here.
        ip = ctx.m_dwIp;
      } else {
        e->m_nTimerSub = -1;
      }
    }
  }

  for (;;) {
    // During a wait the script clock is stepped back by 1 to offset the post-step tick. This way
    // the instruction times still line up once the wait ends.
    if (ctx.m_tmWait.current > 0) {
      ctx.m_tmWait.Sub(1);
      ctx.m_tmScript.Sub(1);
      break;
    }
    uint8_t* p = Instruction(ip);
    if (!p) return -1;  // past the file, or shorter than its parameters: the script ends
    // Instructions run only when their time equals the script clock. With the clock at 30 and the
    // next instruction at 40, the loop stops here and runs it ten steps later. An instruction with
    // an earlier time also stops the loop.
    if (EclInstruction::Time(p) != ctx.m_tmScript.current) break;
    if (--budget < 0) {
      held = true;
      break;
    }
    const uint32_t next = ip + static_cast<uint32_t>(EclInstruction::Size(p));
    // An instruction left out by the current difficulty mask is stepped over but still uses
    // budget.
    if (!(EclInstruction::DifficultyMask(p) & *g_GameLink.pDifficultyMask)) {
      ip = next;
      continue;
    }
    const int op = EclInstruction::Opcode(p);
    const EclOpcodeInfo& info = EclOpcode(op);
    if (info.opClass != ECL_CLASS_CORE) {
      // Non-core opcodes go to the action table. Those with no registered handler, or of another
      // class, are passed over without effect.
      if (info.opClass == ECL_CLASS_ACTION && g_EclActions.opcodes[op]) g_EclActions.opcodes[op](e, p);
      ip = next;
      continue;
    }
    const EclParams a(e, p);
    switch (op) {
      case 1:  // End
        return -1;
      case 2:  // Jump
        // Jumps set the clock to the target's time as well, so the time-equality rule lets the
        // target instruction run straight away. The continue skips the step to next.
        ctx.m_tmScript.current = a.Raw(0);
        ip = JumpTarget(ip, a.Raw(1));
        continue;
      case 3: {  // Loop
        void* counter = a.DestI(2);
        // For example, a counter of 3 becomes 2 and jumps, then 1 and jumps, then 0 and falls
        // through. That is three jumps back from a loop placed after its body.
        StoreI32(counter, WrapSub(LoadI32(counter), 1));
        if (LoadI32(counter) >= 1) {
          ctx.m_tmScript.current = a.Raw(0);
          ip = JumpTarget(ip, a.Raw(1));
          continue;
        }
        break;
      }
      case 4: { void* d = a.DestI(0); StoreI32(d, a.I(1)); break; }
      case 5: { void* d = a.DestF(0); StoreF32(d, a.F(1)); break; }
      case 6: {
        void* d = a.DestI(0);
        int32_t n = a.I(1);
        StoreI32(d, static_cast<int32_t>(RandomBelow(n)));
        break;
      }
      case 7: {
        void* d = a.DestI(0);
        int32_t n = a.I(1);
        int32_t base = a.I(2);
        StoreI32(d, WrapAdd(static_cast<int32_t>(RandomBelow(n)), base));
        break;
      }
      case 8: {
        void* d = a.DestF(0);
        float n = a.F(1);
        StoreF32(d, g_Random.NextFloat01() * n);
        break;
      }
      case 9: {
        void* d = a.DestF(0);
        float n = a.F(1);
        float base = a.F(2);
        StoreF32(d, g_Random.NextFloat01() * n + base);
        break;
      }
      case 10: {
        void* d = a.DestI(0);
        int32_t v = a.I(1);
        // The low bit of a 16-bit draw picks the sign: odd keeps v and even negates it.
        StoreI32(d, (g_Random.NextU16() & 1) ? v : WrapNeg(v));
        break;
      }
      case 11: {
        void* d = a.DestF(0);
        bool odd = (g_Random.NextU16() & 1) != 0;
        float v = a.F(1);
        StoreF32(d, odd ? v : -v);
        break;
      }
      case 12: case 13: case 14: case 15: case 16: {
        void* d = a.DestI(0);
        int32_t x = a.I(1), y = a.I(2);
        int32_t r = op == 12 ? WrapAdd(x, y) : op == 13 ? WrapSub(x, y) : op == 14 ? WrapMul(x, y)
                  : op == 15 ? SafeDiv(x, y) : SafeMod(x, y);
        StoreI32(d, r);
        break;
      }
      case 17: case 18: {
        void* d = a.DestI(0);
        StoreI32(d, op == 17 ? WrapAdd(LoadI32(d), 1) : WrapSub(LoadI32(d), 1));
        break;
      }
      case 19: case 20: case 21: case 22: {
        void* d = a.DestF(0);
        float x = a.F(1), y = a.F(2);
        StoreF32(d, op == 19 ? x + y : op == 20 ? x - y : op == 21 ? x * y : x / y);
        break;
      }
      case 23: {
        void* d = a.DestF(0);
        float y = a.F(2);
        // The read order here and in the opcodes below is kept as it is. When a parameter read
        // draws from the generator, the order decides which draw each value gets.
        float x = a.F(1);
        StoreF32(d, std::fmod(x, y));
        break;
      }
      case 24: { void* d = a.DestF(0); StoreF32(d, std::sin(a.F(1))); break; }
      case 25: { void* d = a.DestF(0); StoreF32(d, std::cos(a.F(1))); break; }
      case 26: {
        void* d = a.DestF(0);
        float x2 = a.F(3), x1 = a.F(1), y2 = a.F(4), y1 = a.F(2);
        StoreF32(d, std::atan2(y2 - y1, x2 - x1));
        break;
      }
      case 27: {  // Interpolate
        float target = a.RawF(0);
        EclInterpolator* slot = nullptr;
        for (int i = 0; i < ECL_INTERP_COUNT && !slot; ++i) {
          EclInterpolator& it = ctx.m_aInterp[i];
          // The first slot that is either free or already aimed at this target is taken. If a free
          // slot comes before a matching one, two slots end up driving the same target.
          if (!it.m_pfnInterp || it.m_fTarget == target) slot = &it;
        }
        if (!slot) break;  // all eight busy with other targets: dropped
        int32_t duration = a.I(1);
        int32_t function = a.I(2);
        if (function < 0 || function > 7) break;  // no such function: refused
        slot->m_tmTime.Start(0);
        slot->m_fTarget = target;
        slot->m_nDuration = duration;
        slot->m_nFunction = function;
        slot->m_nEase = a.I(3);
        slot->m_pfnInterp = kInterpFuncs[function];
        slot->m_fFrom = a.F(4);
        slot->m_fTo = a.F(5);
        slot->m_fTangent1 = a.F(6);
        slot->m_fTangent2 = a.F(7);
        break;
      }
      case 28: case 30: case 32: case 34: case 36: case 38: {
        int32_t x = a.I(0), y = a.I(1);
        // Even opcodes compare integers and the following odd ones compare the same way on floats.
        // In each pair the jump takes clock and offset from parameters 2 and 3.
        bool jump = op == 28 ? x == y : op == 30 ? x != y : op == 32 ? x < y : op == 34 ? x <= y : op == 36 ? x > y : x >= y;
        if (jump) {
          ctx.m_tmScript.current = a.Raw(2);
          ip = JumpTarget(ip, a.Raw(3));
          continue;
        }
        break;
      }
      case 29: case 31: case 33: case 35: case 37: case 39: {
        float x = a.F(0), y = a.F(1);
        bool jump = op == 29 ? x == y : op == 31 ? x != y : op == 33 ? x < y : op == 35 ? x <= y : op == 37 ? x > y : x >= y;
        if (jump) {
          ctx.m_tmScript.current = a.Raw(2);
          ip = JumpTarget(ip, a.Raw(3));
          continue;
        }
        break;
      }
      case 40: {
        void* d = a.DestF(0);
        // Parameter 0 is both source and destination: the variable is wrapped into the angle range
        // in place.
        StoreF32(d, WrapAngle(a.F(0), 0.0f));
        break;
      }
      case 41: {  // Call
        int sub = a.Raw(0);
        if (!HasSub(sub)) break;  // no such sub: ignored
        // The return ip is stored before the push, so Return resumes at the instruction after the
        // call.
        ctx.m_dwIp = next;
        if (!e->IsNoPush()) e->PushContext();
        StartSub(&ctx, sub);
        // The callee's arguments come from the file-wide globals (codes 10037 to 10044). A script
        // therefore writes those first and then calls.
        std::memcpy(ctx.m_Vars.m_anArg, m_Globals.anInt, sizeof ctx.m_Vars.m_anArg);
        std::memcpy(ctx.m_Vars.m_afArg, m_Globals.afFloat, sizeof ctx.m_Vars.m_afArg);
        goto head;
      }
      case 42: {  // Return
        if (e->IsNoPush()) DebugPrint("error : no Stack Ret\r\n");
        // With nothing saved the script ends, just as with End.
        if (e->m_nDepth <= 0) return -1;  // nothing saved: the sub ends
        e->m_nDepth -= 1;
        if (ctx.m_bInTimerSub) {
          // Leaving a timer sub keeps its variables for the next firing, before the caller's
          // context replaces them.
          e->m_TimerVars = ctx.m_Vars;
          ctx.m_bInTimerSub = 0;
        }
        ctx = e->m_aStack[e->m_nDepth];
        goto head;
      }
      case 43: {
        void* d = a.DestI(0);
        if (a.Masked(1)) {
          // When parameter 1 is a variable reference, its code is read on the boss picked by
          // parameter 2. With no such boss the destination stays unchanged.
          CEnemy* boss = g_EnemyManager.Boss(a.I(2));
          if (!boss) break;
          StoreI32(d, boss->ReadIntVar(a.Raw(1)));
        } else {
          StoreI32(d, a.Raw(1));
        }
        break;
      }
      case 44: {
        void* d = a.DestF(0);
        if (a.Masked(1)) {
          CEnemy* boss = g_EnemyManager.Boss(a.I(2));
          if (!boss) break;
          StoreF32(d, boss->ReadFloatVar(a.RawF(1)));
        } else {
          StoreF32(d, a.RawF(1));
        }
        break;
      }
      case 45:  // Wait
        // The wait counts down at the top of each following step. While it runs, no instruction
        // executes.
        ctx.m_tmWait.Start(a.I(0));
        break;
      case 51: {
        void* d = a.DestF(0);
        float hi = a.F(2);
        float lo = a.F(1);
        float lo2 = a.F(1);
        StoreF32(d, g_Random.NextFloat01() * (hi - lo) + lo2);
        break;
      }
      case 108: {
        int32_t sub = a.I(0);
        int32_t index = a.I(1);
        // Indices outside the handler table are ignored, so a pending interrupt with such an index
        // finds nothing at head.
        if (index >= 0 && index < ECL_HANDLER_COUNT) e->m_anHandlers[index] = sub;
        break;
      }
      case 109:  // RaiseInterrupt: served at once, the sub resumes after this
        // Jumping back to head serves the interrupt at once. The saved next ip is what the handler
        // returns to when the context is pushed.
        e->m_nPendingInterrupt = a.I(0);
        ctx.m_dwIp = next;
        goto head;
      case 123:
        // Moving the script clock changes which instruction times match. A positive amount can
        // pass over instructions whose times fall in between.
        ctx.m_tmScript.Add(a.I(0));
        break;
      case 144: {
        int32_t interval = a.I(0);
        int32_t sub = a.I(1);
        // A negative sub turns the timer off. An existing sub also snapshots the current variables
        // as the timer sub's starting set.
        if (sub >= 0 && !HasSub(sub)) break;  // no such sub: ignored
        e->m_nTimerInterval = interval;
        e->m_nTimerSub = sub < 0 ? -1 : sub;
        e->m_tmTimer.Start(0);
        e->m_TimerVars = ctx.m_Vars;
        break;
      }
      case 145: {
        int32_t index = a.I(1);
        CEnemy* boss = g_EnemyManager.Boss(a.I(0));
        // The other boss serves the interrupt at the head of its own next script step.
        if (boss) boss->m_nPendingInterrupt = index;
        break;
      }
      case 151: {
        void* dx = a.DestF(0);
        void* dy = a.DestF(1);
        float angle = a.F(2), radius = a.F(3);
        // Polar to Cartesian: parameters 2 and 3 are the angle and the radius. They are read once
        // for y and again for x.
        StoreF32(dy, std::sin(angle) * radius);
        angle = a.F(2);
        radius = a.F(3);
        StoreF32(dx, std::cos(angle) * radius);
        break;
      }
      case 159: {
        void* d = a.DestF(0);
        float x = a.F(1), y = a.F(2), t = a.F(3);
        // This blends from y toward x by t. For example, x = 10, y = 2 and t = 0.25 give 4.
        StoreF32(d, (x - y) * t + y);
        break;
      }
      default:
        break;
    }
    ip = next;
  }

post:
  if (g_EclActions.movement) g_EclActions.movement(e);
  // Only living enemies fire, update their direction sprites, run the native routine and
  // interpolate. Movement and the later actions run regardless.
  if (e->m_nLife > 0) {
    if (g_EclActions.autoFire) g_EclActions.autoFire(e);
    if (g_EclActions.directionSprites) g_EclActions.directionSprites(e);
    if (ctx.m_pfnNative) {
      // The native routine gets its installing instruction again by offset each step. If that
      // offset no longer fetches an instruction, the routine is skipped.
      const uint8_t* installer = Instruction(ctx.m_dwNativeInstr);
      if (installer) ctx.m_pfnNative(e, installer);
    }
    RunInterpolators(e);
  }
  ctx.m_dwIp = ip;
  // A step cut short by the budget keeps the clock where it is. The remaining instructions with
  // this time then run on the next step.
  if (!held) ctx.m_tmScript.Tick();
  if (g_EclActions.bonusDecay) g_EclActions.bonusDecay(e);
  if (g_EclActions.untouchable) g_EclActions.untouchable(e);
  return 0;
}
