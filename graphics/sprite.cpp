/*
 * Constructs and reinitialises sprite instances and resolves sprite-script arguments. An argument
 * is literal unless bit k of the instruction's variable mask is set and its value falls in the
 * variable range. In that case it names one of ten variables: codes 0-3 in m_anVarA, 4-7 in
 * m_afVar and 8-9 in m_anVarB. The Read functions convert between int and float as needed. The
 * Addr functions return a variable's address only when its kind matches the argument, and
 * otherwise the argument bytes themselves.
 */
#include "graphics/sprite.h"

#include <cstddef>
#include <cstring>

#include "core/int_math.h"

namespace {

bool MaskBit(const uint8_t* ins, int k) { return (SprtInstruction::VarMask(ins) >> k) & 1; }

// The variable code a float argument names (its truncation), or -1.
int FloatVarCode(float f) {
  // The range check runs on the float before truncation, so 10004.5 passes and names code 4.
  if (f >= static_cast<float>(SPRT_VAR_FIRST) && f < static_cast<float>(SPRT_VAR_FIRST + SPRT_VAR_COUNT))
    return static_cast<int>(f) - SPRT_VAR_FIRST;
  return -1;
}

}  // namespace

SprtInf::SprtInf() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  m_nSprite = -1;
}

void SprtInf::ResetTimers() {
  m_Clock.Start(0);
  m_Wait.Start(0);
  for (int i = 0; i < SPRT_INTERP_COUNT; ++i) {
    m_aInterpClock[i].Start(0);
    m_aInterpDuration[i].Start(0);
  }
}

void SprtInf::Initialize() {
  static_assert(offsetof(SprtInf, m_vRotation) == 0, "Initialize clears from the first field");
  // The second clear starts at m_aInterpClock rather than right after m_nInterrupt; that gap is
  // what keeps the position, bindings and script pointers.
  std::memset(static_cast<void*>(this), 0, offsetof(SprtInf, m_nInterrupt) + sizeof m_nInterrupt);
  char* const cold = reinterpret_cast<char*>(this) + offsetof(SprtInf, m_aInterpClock);
  std::memset(cold, 0, offsetof(SprtInf, m_mTexture) + sizeof m_mTexture - offsetof(SprtInf, m_aInterpClock));
  m_fScaleX = m_fScaleY = 1.0f;
  m_dwColor = 0xFFFFFFFFu;
  platform::MatrixIdentity(&m_mScale);
  m_dwFlags = SprtFlags::Visible | SprtFlags::Enabled | SprtFlags::RotationDirty;
  ResetTimers();
  m_Clock.Start(0);
}

int32_t SprtInf::ReadIntArg(const uint8_t* ins, int k) const {
  int32_t v = SprtInstruction::ArgI(ins, k);
  if (!MaskBit(ins, k) || v < SPRT_VAR_FIRST || v >= SPRT_VAR_FIRST + SPRT_VAR_COUNT) return v;
  int code = v - SPRT_VAR_FIRST;
  if (code < 4) return m_anVarA[code];
  // A float variable read as an integer goes through TruncateToInt.
  if (code < 8) return TruncateToInt(m_afVar[code - 4]);
  return m_anVarB[code - 8];
}

float SprtInf::ReadFloatArg(const uint8_t* ins, int k) const {
  float f = SprtInstruction::ArgF(ins, k);
  if (!MaskBit(ins, k)) return f;
  int code = FloatVarCode(f);
  if (code < 0) return f;
  if (code < 4) return static_cast<float>(m_anVarA[code]);
  if (code < 8) return m_afVar[code - 4];
  return static_cast<float>(m_anVarB[code - 8]);
}

uint8_t* SprtInf::IntArgAddr(uint8_t* ins, int k) {
  int32_t v = SprtInstruction::ArgI(ins, k);
  if (MaskBit(ins, k) && v >= SPRT_VAR_FIRST && v < SPRT_VAR_FIRST + SPRT_VAR_COUNT) {
    int code = v - SPRT_VAR_FIRST;
    if (code < 4) return reinterpret_cast<uint8_t*>(&m_anVarA[code]);
    // Codes 4-7 fall through, so an integer result never lands in a float variable; it goes into
    // the argument's own bytes instead.
    if (code >= 8) return reinterpret_cast<uint8_t*>(&m_anVarB[code - 8]);
  }
  return SprtInstruction::Arg(ins, k);
}

uint8_t* SprtInf::FloatArgAddr(uint8_t* ins, int k) {
  if (MaskBit(ins, k)) {
    int code = FloatVarCode(SprtInstruction::ArgF(ins, k));
    // Only float variables qualify here; an integer code writes into the argument bytes.
    if (code >= 4 && code < 8) return reinterpret_cast<uint8_t*>(&m_afVar[code - 4]);
  }
  return SprtInstruction::Arg(ins, k);
}
