// The sprite-script instruction format: opcodes, curves and the accessors the
// interpreter and the .anm loader share. Scripts are executed in place inside
// the loaded .anm buffer, which may place an entry at any byte, so every field
// is read and written through memcpy.
#pragma once
#include <cstdint>
#include <cstring>

// Opcodes of the sprite script.
enum class SprtOpcode : int16_t {
  End = -1,
  Nop = 0,
  Delete = 1,
  Static = 2,
  Sprite = 3,
  Jump = 4,
  Loop = 5,
  Pos = 6,
  Scale = 7,
  Alpha = 8,
  Color = 9,
  FlipX = 10,
  FlipY = 11,
  Rotate = 12,
  AngularVel = 13,
  ScaleGrowth = 14,
  AlphaFade = 15,
  SetAdditive = 16,
  Move = 17,
  MoveDecel = 18,
  MoveDecel4 = 19,
  Stop = 20,
  Label = 21,
  AnchorTopLeft = 22,
  StopHide = 23,
  SetAltPos = 24,
  UserValue = 25,
  ScrollU = 26,
  ScrollV = 27,
  SetVisible = 28,
  ScaleTo = 29,
  SetNoZWrite = 30,
  SetStageCamera = 31,
  MoveCurve = 32,
  ColorTo = 33,
  AlphaTo = 34,
  RotateTo = 35,
  ScaleToCurve = 36,
  ISet = 37,
  FSet = 38,
  IAdd = 39,
  FAdd = 40,
  ISub = 41,
  FSub = 42,
  IMul = 43,
  FMul = 44,
  IDiv = 45,
  FDiv = 46,
  IMod = 47,
  FMod = 48,
  IAdd3 = 49,
  FAdd3 = 50,
  ISub3 = 51,
  FSub3 = 52,
  IMul3 = 53,
  FMul3 = 54,
  IDiv3 = 55,
  FDiv3 = 56,
  IMod3 = 57,
  FMod3 = 58,
  IRandom = 59,
  FRandom = 60,
  Sin = 61,
  Cos = 62,
  Tan = 63,
  Acos = 64,
  Atan = 65,
  NormAngle = 66,
  JumpIEq = 67,
  JumpFEq = 68,
  JumpINe = 69,
  JumpFNe = 70,
  JumpILt = 71,
  JumpFLt = 72,
  JumpILe = 73,
  JumpFLe = 74,
  JumpIGt = 75,
  JumpFGt = 76,
  JumpIGe = 77,
  JumpFGe = 78,
  Wait = 79,
  ScrollSpeedU = 80,
  ScrollSpeedV = 81,
};

constexpr int SPRT_OPCODE_MIN = -1;
constexpr int SPRT_OPCODE_MAX = 81;

// Curves of the script interpolations; t runs from 0 to 1.
struct SprtCurve {
  enum : uint8_t {
    Linear = 0,
    EaseIn2 = 1,   // t^2
    EaseIn3 = 2,   // t^3
    EaseIn4 = 3,   // t^4
    EaseOut2 = 4,  // 1 - (1 - t)^2
    EaseOut3 = 5,  // 1 - (1 - t)^3
    EaseOut4 = 6,  // 1 - (1 - t)^4
  };
};

// Single precision, multiplied out as written so replays see the same bits.
inline float SprtCurveValue(int curve, float t) {
  float u;
  switch (curve) {
    case SprtCurve::EaseIn2: return t * t;
    case SprtCurve::EaseIn3: return t * t * t;
    case SprtCurve::EaseIn4: return t * t * t * t;
    case SprtCurve::EaseOut2: u = 1.0f - t; return 1.0f - u * u;
    case SprtCurve::EaseOut3: u = 1.0f - t; return 1.0f - u * u * u;
    case SprtCurve::EaseOut4: u = 1.0f - t; return 1.0f - u * u * u * u;
    default: return t;
  }
}

// The five interpolations of an instance, indexing its interpolation arrays.
enum SprtInterp : int { SPRT_INTERP_POS = 0, SPRT_INTERP_COLOR, SPRT_INTERP_ALPHA, SPRT_INTERP_ROTATION, SPRT_INTERP_SCALE, SPRT_INTERP_COUNT };

// First script variable code; codes 10000-10009 name the ten variables.
constexpr int32_t SPRT_VAR_FIRST = 10000;
constexpr int32_t SPRT_VAR_COUNT = 10;

// Instruction layout: i16 opcode, u16 size, i16 time, u16 variable mask,
// then 4-byte arguments.
struct SprtInstruction {
  static constexpr uint32_t HEADER_SIZE = 8;
  static constexpr uint32_t ARG_SIZE = 4;

  static int16_t Opcode(const uint8_t* p) { return Load<int16_t>(p + 0); }
  static uint16_t Size(const uint8_t* p) { return Load<uint16_t>(p + 2); }
  static int16_t Time(const uint8_t* p) { return Load<int16_t>(p + 4); }
  static uint16_t VarMask(const uint8_t* p) { return Load<uint16_t>(p + 6); }
  static uint8_t* Arg(uint8_t* p, int k) { return p + HEADER_SIZE + ARG_SIZE * k; }
  static int32_t ArgI(const uint8_t* p, int k) { return Load<int32_t>(p + HEADER_SIZE + ARG_SIZE * k); }
  static float ArgF(const uint8_t* p, int k) { return Load<float>(p + HEADER_SIZE + ARG_SIZE * k); }

  template <typename T>
  static T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  template <typename T>
  static void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
  }
};

// Number of 4-byte arguments an opcode reads (0 for unknown opcodes, which
// only advance). An instruction must be at least 8 + 4 × this long.
int SprtOpcodeArgCount(int opcode);

// Jump opcodes (4, 5, 67-78): the argument index of their byte offset (the
// time follows it); -1 for every other opcode.
int SprtOpcodeJumpArg(int opcode);

// Most instructions one RunScript call executes: a jump loop at a single
// frame would otherwise hold the program in one call.
constexpr int SPRT_MAX_INSTRUCTIONS_PER_RUN = 8192;
