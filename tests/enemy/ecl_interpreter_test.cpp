#include <cmath>
#include <cstdint>

#include "core/int_math.h"
#include "tests/enemy/ecl_test_util.h"
#include "tests/random_sequence.h"

using namespace ecltest;

namespace {

constexpr float kPi = 3.14159265358979323846f;

class EclInterpreterTest : public EclTest {};

// ---- Variables and masks -----------------------------------------------------

TEST_F(EclInterpreterTest, StoresReachEveryWritableVariable) {
  struct Case {
    const char* var;
    bool isFloat;
    void* (*where)(CEnemy*);
  };
  const Case cases[] = {
      {"i0", false, [](CEnemy* e) -> void* { return &e->m_Context.m_Vars.m_anInt[0]; }},
      {"i3", false, [](CEnemy* e) -> void* { return &e->m_Context.m_Vars.m_anInt[3]; }},
      {"f7", true, [](CEnemy* e) -> void* { return &e->m_Context.m_Vars.m_afFloat[7]; }},
      {"i4", false, [](CEnemy* e) -> void* { return &e->m_Context.m_Vars.m_anInt2[0]; }},
      {"f9", true, [](CEnemy* e) -> void* { return &e->m_Context.m_Vars.m_afFloat2[1]; }},
      {"ai2", false, [](CEnemy* e) -> void* { return &e->m_Context.m_Vars.m_anArg[2]; }},
      {"af3", true, [](CEnemy* e) -> void* { return &e->m_Context.m_Vars.m_afArg[3]; }},
      {"gi1", false, [](CEnemy*) -> void* { return &g_EclFile.m_Globals.anInt[1]; }},
      {"gf2", true, [](CEnemy*) -> void* { return &g_EclFile.m_Globals.afFloat[2]; }},
      {"difficulty", false, [](CEnemy*) -> void* { return g_GameLink.pDifficulty; }},
      {"rank", false, [](CEnemy*) -> void* { return g_GameLink.pRank; }},
      {"x", true, [](CEnemy* e) -> void* { return &e->m_vPos.x; }},
      {"z", true, [](CEnemy* e) -> void* { return &e->m_vPos.z; }},
      {"py", true, [](CEnemy*) -> void* { return &g_GameLink.pPlayerPos->y; }},
      {"clock", false, [](CEnemy* e) -> void* { return &e->m_tmClock.current; }},
      {"life", false, [](CEnemy* e) -> void* { return &e->m_nLife; }},
      {"angle", true, [](CEnemy* e) -> void* { return &e->m_fAngle; }},
      {"orbitvel", true, [](CEnemy* e) -> void* { return &e->m_fOrbitAngularVelocity; }},
      {"oy", true, [](CEnemy* e) -> void* { return &e->m_vMoveOrigin.y; }},
      {"spanz", true, [](CEnemy* e) -> void* { return &e->m_vMoveSpan.z; }},
      {"item", false, [](CEnemy* e) -> void* { return &e->m_nItemDrop; }},
      {"score", false, [](CEnemy* e) -> void* { return &e->m_nScore; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var);
    SetUp();
    Load(std::string("sub 0\n  0 ") + (c.isFloat ? "SetFloat $" : "SetInt $") + c.var + (c.isFloat ? ", 7.5\n" : ", 77\n") +
         "  0 End\n");
    CEnemy* e = Start(0);
    EXPECT_EQ(g_EclFile.RunScript(e), -1);
    if (c.isFloat) {
      float f;
      std::memcpy(&f, c.where(e), 4);
      EXPECT_EQ(f, 7.5f);
    } else {
      int32_t n;
      std::memcpy(&n, c.where(e), 4);
      EXPECT_EQ(n, 77);
    }
    g_EclFile.Release();
    ResetGameLink();
  }
}

// A store that names no writable variable of its type changes the
// instruction's own parameter, which every enemy then reads.
TEST_F(EclInterpreterTest, StoreIntoReadOnlyOrOtherTypeLandsInTheInstruction) {
  Load(
      "sub 0\n"
      "  0 SetInt $aim, 5\n"        // read-only
      "  0 SetFloat $i0, 2.5\n"     // an integer variable for a float store
      "  0 SetInt $12345, 9\n"      // not a variable code
      "  0 End\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Step(e), -1);
  const uint8_t* ins = g_EclFile.m_pFile + 68 + 4;
  int32_t n;
  float f;
  std::memcpy(&n, ins + 12, 4);
  EXPECT_EQ(n, 5);
  std::memcpy(&f, ins + 20 + 12, 4);
  EXPECT_EQ(f, 2.5f);
  std::memcpy(&n, ins + 40 + 12, 4);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], 0);
}

TEST_F(EclInterpreterTest, ReadsConvertBetweenTypes) {
  Load(
      "sub 0\n"
      "  0 SetFloat $f0, -2.75\n"
      "  0 SetInt $i0, $f0\n"           // truncates toward zero
      "  0 SetInt $i1, 123456789\n"
      "  0 SetFloat $f1, $i1\n"         // converts as a float does
      "  0 SetInt $i2, $spanx\n"        // unknown to the integer reader: the code itself
      "  0 SetInt $i3, $randangle\n"
      "  0 SetFloat $f2, $spanx\n"      // the move span
      "  0 SetFloat $f3, nan\n"
      "  0 SetInt $i4, $f3\n"           // NaN reads as INT32_MIN
      "  0 SetFloat $f4, 3e10\n"
      "  0 SetInt $i5, $f4\n"           // out of range likewise
      "  0 SetInt $i6, 10018\n"         // unmasked: a plain number
      "  0 SetFloat $f5, $10018.75\n"   // the truncated code names the variable
      "  0 SetInt $i7, $life\n"
      "  0 End\n");
  CEnemy* e = Start(0);
  e->m_vMoveSpan.x = 12.5f;
  e->m_vPos.x = 33.0f;
  e->m_nLife = 42;
  uint32_t draws = g_Random.m_dwCallCount;
  EXPECT_EQ(Step(e), -1);
  const EclVariableWords& v = e->m_Context.m_Vars;
  EXPECT_EQ(v.m_anInt[0], -2);
  EXPECT_EQ(v.m_afFloat[1], static_cast<float>(123456789));
  EXPECT_EQ(v.m_anInt[2], 10057);
  EXPECT_EQ(v.m_anInt[3], 10060);
  EXPECT_EQ(g_Random.m_dwCallCount, draws);  // the integer reader drew nothing for 10060
  EXPECT_EQ(v.m_afFloat[2], 12.5f);
  EXPECT_EQ(v.m_anInt2[0], INT32_MIN);
  EXPECT_EQ(v.m_anInt2[1], INT32_MIN);
  EXPECT_EQ(v.m_anInt2[2], 10018);
  EXPECT_EQ(v.m_afFloat[5], 33.0f);
  EXPECT_EQ(v.m_anInt2[3], 42);
}

TEST_F(EclInterpreterTest, ComputedVariablesReadTheGame) {
  Load(
      "sub 0\n"
      "  0 SetFloat $f0, $aim\n"
      "  0 SetFloat $f1, $dist\n"
      "  0 SetInt $i0, $shot\n"
      "  0 SetInt $i1, $damage\n"
      "  0 SetInt $i2, $bossindex\n"
      "  0 SetFloat $f2, $dy\n"
      "  0 SetInt $i3, $thr2\n"
      "  0 SetInt $i4, $difficulty\n"
      "  0 End\n");
  CEnemy* e = Start(0);
  e->m_vPos = platform::Vector3(192.0f, 284.0f, 0.0f);  // 100 above the player
  e->m_nDamageTaken = 13;
  e->m_byBossIndex = 3;
  e->m_vLastMove.y = -1.5f;
  e->m_anLifeThreshold[2] = 250;
  uint8_t shot = 4;
  g_GameLink.pShotType = &shot;
  EXPECT_EQ(Step(e), -1);
  const EclVariableWords& v = e->m_Context.m_Vars;
  EXPECT_FLOAT_EQ(v.m_afFloat[0], kPi / 2);
  EXPECT_FLOAT_EQ(v.m_afFloat[1], 100.0f);
  EXPECT_EQ(v.m_anInt[0], 4);
  EXPECT_EQ(v.m_anInt[1], 13);
  EXPECT_EQ(v.m_anInt[2], 3);
  EXPECT_EQ(v.m_afFloat[2], -1.5f);
  EXPECT_EQ(v.m_anInt[3], 250);
  EXPECT_EQ(v.m_anInt2[0], 1);  // Normal while no game runs
}

// ---- Arithmetic ------------------------------------------------------------------

TEST_F(EclInterpreterTest, IntegerArithmeticWrapsAndSurvivesDivisionByZero) {
  struct Case {
    const char* op;
    int32_t a, b, expect;
  };
  const Case cases[] = {
      {"AddInt", INT32_MAX, 1, INT32_MIN},   {"SubInt", INT32_MIN, 1, INT32_MAX},
      {"MulInt", 65536, 65536, 0},           {"MulInt", -3, 7, -21},
      {"DivInt", -7, 2, -3},                 {"ModInt", -7, 2, -1},
      {"DivInt", 7, 0, 0},                   {"ModInt", 7, 0, 0},
      {"DivInt", INT32_MIN, -1, 0},          {"ModInt", INT32_MIN, -1, 0},
      {"DivInt", INT32_MIN, 2, INT32_MIN / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    SetUp();
    Load("sub 0\n  0 SetInt $i1, " + std::to_string(c.a) + "\n  0 SetInt $i2, " + std::to_string(c.b) + "\n  0 " + c.op +
         " $i0, $i1, $i2\n  0 End\n");
    CEnemy* e = Start(0);
    EXPECT_EQ(Step(e), -1);
    EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], c.expect);
    g_EclFile.Release();
  }
  // Increments wrap too.
  SetUp();
  Load("sub 0\n  0 SetInt $i0, 2147483647\n  0 IncInt $i0\n  0 SetInt $i1, -2147483648\n  0 DecInt $i1\n  0 End\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Step(e), -1);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], INT32_MIN);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[1], INT32_MAX);
}

TEST_F(EclInterpreterTest, FloatAndAngleOpcodes) {
  Load(
      "sub 0\n"
      "  0 AddFloat $f0, 1.5, 2.25\n"
      "  0 SubFloat $f1, 1.5, 2.25\n"
      "  0 MulFloat $f2, 1.5, -2\n"
      "  0 DivFloat $f3, 1, 0\n"           // no trap: infinity
      "  0 ModFloat $f4, -7.5, 2\n"
      "  0 Sin $f5, pi/2\n"
      "  0 AngleBetween $f6, 0, 0, 0, 10\n"
      "  0 SetFloat $f7, 4\n"
      "  0 WrapAngleVar $f7\n"
      "  0 PolarToXY $af0, $af1, pi, 2\n"
      "  0 Lerp $af2, 10, 20, 0.25\n"
      "  0 Cos $af3, 0\n"
      "  0 End\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Step(e), -1);
  const EclVariableWords& v = e->m_Context.m_Vars;
  EXPECT_EQ(v.m_afFloat[0], 3.75f);
  EXPECT_EQ(v.m_afFloat[1], -0.75f);
  EXPECT_EQ(v.m_afFloat[2], -3.0f);
  EXPECT_TRUE(std::isinf(v.m_afFloat[3]));
  EXPECT_EQ(v.m_afFloat[4], -1.5f);
  EXPECT_FLOAT_EQ(v.m_afFloat[5], 1.0f);
  EXPECT_FLOAT_EQ(v.m_afFloat[6], kPi / 2);
  EXPECT_FLOAT_EQ(v.m_afFloat[7], 4.0f - 2 * kPi);
  EXPECT_FLOAT_EQ(v.m_afArg[0], -2.0f);
  EXPECT_NEAR(v.m_afArg[1], 0.0f, 1e-6f);
  EXPECT_EQ(v.m_afArg[2], 17.5f);
  EXPECT_EQ(v.m_afArg[3], 1.0f);
}

// ---- Random draws --------------------------------------------------------------------

// Each opcode and random variable draws exactly as often as it says, in
// its read order; a replica of the generator gives the expected values.
TEST_F(EclInterpreterTest, RandomDrawsByCountAndValue) {
  struct Case {
    const char* text;     // one instruction storing into $i0 or $f0
    uint32_t draws;       // NextU16 calls
    bool isFloat;
    double (*expect)(CRandom& r);
  };
  const Case cases[] = {
      {"RandInt $i0, 5", 2, false, [](CRandom& r) -> double { return r.NextU32() % 5u; }},
      {"RandInt $i0, 0", 0, false, [](CRandom&) -> double { return 0; }},
      {"RandIntOffset $i0, 7, 100", 2, false, [](CRandom& r) -> double { return r.NextU32() % 7u + 100; }},
      {"RandFloat $f0, 8", 2, true, [](CRandom& r) -> double { return r.NextFloat01() * 8.0f; }},
      {"RandFloatOffset $f0, 8, -4", 2, true, [](CRandom& r) -> double { return r.NextFloat01() * 8.0f + -4.0f; }},
      {"RandSignInt $i0, 9", 1, false, [](CRandom& r) -> double { return (r.NextU16() & 1) ? 9 : -9; }},
      {"RandSignFloat $f0, 1.5", 1, true, [](CRandom& r) -> double { return (r.NextU16() & 1) ? 1.5f : -1.5f; }},
      {"RandFloatRange $f0, 10, 20", 2, true, [](CRandom& r) -> double { return r.NextFloat01() * (20.0f - 10.0f) + 10.0f; }},
      {"SetInt $i0, $rand", 2, false, [](CRandom& r) -> double { return static_cast<int32_t>(r.NextU32()); }},
      {"SetFloat $f0, $rand", 2, true, [](CRandom& r) -> double { return r.NextFloat01(); }},
      {"SetFloat $f0, $randangle", 2, true, [](CRandom& r) -> double { return r.NextFloat01() * (2.0f * kPi) - kPi; }},
      {"SetInt $i0, $randarg", 0, false, [](CRandom&) -> double { return 0; }},  // ai0 = 0: no draw
      // A random variable read twice draws twice: hi, lo, lo, then the opcode's own draw.
      {"RandFloatRange $f0, $rand, 1", 6, true, [](CRandom& r) -> double {
         float lo1 = r.NextFloat01();
         float lo2 = r.NextFloat01();
         return r.NextFloat01() * (1.0f - lo1) + lo2;
       }},
      // The sign is drawn before the value for floats, after it for integers.
      {"RandSignFloat $f0, $rand", 3, true, [](CRandom& r) -> double {
         bool odd = r.NextU16() & 1;
         float v = r.NextFloat01();
         return odd ? v : -v;
       }},
      {"RandSignInt $i0, $rand", 3, false, [](CRandom& r) -> double {
         int32_t v = static_cast<int32_t>(r.NextU32());
         return (r.NextU16() & 1) ? v : WrapNeg(v);
       }},
      // AngleBetween reads x2, x1, y2, y1.
      {"AngleBetween $f0, 0, $rand, 1, 2", 2, true, [](CRandom& r) -> double {
         float y1 = r.NextFloat01();
         return std::atan2(2.0f - y1, 1.0f - 0.0f);
       }},
      // ModFloat reads b before a.
      {"ModFloat $f0, $rand, $rand", 4, true, [](CRandom& r) -> double {
         float b = r.NextFloat01();
         float a = r.NextFloat01();
         return std::fmod(a, b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    Load(std::string("sub 0\n  0 ") + c.text + "\n  0 End\n");
    CEnemy* e = Start(0);
    CRandom replica = g_Random;
    EXPECT_EQ(Step(e), -1);
    EXPECT_EQ(g_Random.m_dwCallCount, c.draws);
    double want = c.expect(replica);
    if (c.isFloat)
      EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[0], static_cast<float>(want));
    else
      EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], static_cast<int32_t>(want));
    g_EclFile.Release();
  }
}

TEST_F(EclInterpreterTest, RandomArgumentVariableUsesTheSubArguments) {
  Load("sub 0\n  0 SetInt $i0, $randarg\n  0 SetFloat $f0, $randarg\n  0 End\n");
  CEnemy* e = Start(0);
  e->m_Context.m_Vars.m_anArg[0] = 10;
  e->m_Context.m_Vars.m_anArg[1] = 50;
  e->m_Context.m_Vars.m_afArg[0] = 2.0f;
  e->m_Context.m_Vars.m_afArg[1] = -1.0f;
  CRandom replica = g_Random;
  EXPECT_EQ(Step(e), -1);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], static_cast<int32_t>(replica.NextU32() % 10u) + 50);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[0], replica.NextFloat01() * 2.0f + -1.0f);
  EXPECT_EQ(g_Random.m_dwCallCount, 4u);
}

// ---- Time, waits, jumps and loops -------------------------------------------------------

TEST_F(EclInterpreterTest, OnlyTheTimeEqualToTheClockRuns) {
  Load(
      "sub 0\n"
      "  2 PlaySound 1\n"
      "  2 PlaySound 2\n"   // the same frame, in order
      "  5 PlaySound 3\n"
      "  5 AddClock 10\n"   // the clock passes the next instruction's time
      "  8 PlaySound 4\n"   // below the clock when reached: never runs
      "  20 PlaySound 5\n"
      "  20 End\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Run(e, 60), 60);
  ASSERT_EQ(Hits().size(), 3u);
  EXPECT_EQ(Hits()[0].frame, 2);
  EXPECT_EQ(Hits()[1].frame, 2);
  EXPECT_EQ(Hits()[2].frame, 5);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(EclInstruction::Time(g_EclFile.Instruction(e->m_Context.m_dwIp)), 8);
}

TEST_F(EclInterpreterTest, WaitHoldsTheClock) {
  Load(
      "sub 0\n"
      "  10 Wait 3\n"
      "  10 PlaySound 1\n"
      "  11 PlaySound 2\n"
      "  11 End\n");
  CEnemy* e = Start(0);
  std::vector<int32_t> clocks;
  for (int i = 0; i < 16 && Step(e) == 0; ++i) clocks.push_back(e->m_Context.m_tmScript.current);
  ASSERT_EQ(Hits().size(), 2u);
  EXPECT_EQ(Hits()[0].frame, 13);
  EXPECT_EQ(Hits()[0].clock, 10);
  EXPECT_EQ(Hits()[1].frame, 14);
  // The clock after each step: it stands at 10 from the wait's frame until
  // the instruction after the wait has run.
  EXPECT_EQ(clocks[9], 10);
  EXPECT_EQ(clocks[10], 10);
  EXPECT_EQ(clocks[11], 10);
  EXPECT_EQ(clocks[12], 10);
  EXPECT_EQ(clocks[13], 11);
}

TEST_F(EclInterpreterTest, WaitAtSlowGameSpeedStillHoldsTheClock) {
  g_Supervisor.m_fGameSpeed = 0.5f;
  Load("sub 0\n  2 Wait 2\n  2 PlaySound 1\n  3 End\n");
  CEnemy* e = Start(0);
  Run(e, 40);
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(Hits()[0].clock, 2);
}

TEST_F(EclInterpreterTest, LiteralLoopCounterCountsDownOncePerLoad) {
  Load(
      "sub 0\n"
      "top:\n"
      "  0 PlaySound 1\n"
      "  0 Loop @top, 3\n"
      "  0 End\n");
  CEnemy* a = Start(0, 0);
  EXPECT_EQ(Step(a), -1);
  EXPECT_EQ(Hits().size(), 3u);  // jumps twice, then falls through
  Hits().clear();
  CEnemy* b = Start(0, 1);
  EXPECT_EQ(Step(b), -1);
  EXPECT_EQ(Hits().size(), 1u);  // the stored counter is spent
  // A fresh load restores it.
  Load("sub 0\ntop:\n  0 PlaySound 1\n  0 Loop @top, 3\n  0 End\n");
  Hits().clear();
  EXPECT_EQ(Step(Start(0, 2)), -1);
  EXPECT_EQ(Hits().size(), 3u);
}

TEST_F(EclInterpreterTest, JumpsAndConditionalJumps) {
  Load(
      "sub 0\n"
      "  0 SetInt $i0, 0\n"
      "again:\n"
      "  0 IncInt $i0\n"
      "  0 JumpIfLessInt $i0, 5, @again\n"
      "  0 JumpIfEqualFloat 1.5, 1.5, @skip\n"
      "  0 PlaySound 99\n"
      "skip:\n"
      "  0 JumpIfGreaterEqualInt $i0, 6, @never\n"
      "  0 Jump @later\n"
      "never:\n"
      "  0 PlaySound 98\n"
      "later:\n"
      "  30 PlaySound 1\n"   // a jump sets the clock to the target's time
      "  30 End\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Step(e), -1);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], 5);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1}));
  EXPECT_EQ(Hits()[0].clock, 30);
}

// Every conditional jump with its first operand below, equal to and above
// the second: each takes its own relation, the first operand on the left.
// (The sample scripts use few of them.)
TEST_F(EclInterpreterTest, EachConditionalJumpComparesFirstWithSecond) {
  struct Case {
    const char* op;
    bool below, equal, above;  // jumps when the first is below, equal, above
  };
  const Case cases[] = {
      {"Equal", false, true, false},     {"NotEqual", true, false, true}, {"Less", true, false, false},
      {"LessEqual", true, true, false},  {"Greater", false, false, true}, {"GreaterEqual", false, true, true},
  };
  for (const Case& c : cases) {
    for (const bool floats : {false, true}) {
      const char* const operands[3] = {floats ? "-1.5, 2.25" : "-2, 3", floats ? "2.25, 2.25" : "3, 3",
                                       floats ? "2.75, 2.25" : "4, 3"};
      const bool jumps[3] = {c.below, c.equal, c.above};
      for (int k = 0; k < 3; ++k) {
        const std::string op = std::string("JumpIf") + c.op + (floats ? "Float" : "Int");
        SCOPED_TRACE(op + " " + operands[k]);
        SetUp();
        Load("sub 0\n  0 " + op + " " + operands[k] + ", @taken\n  0 PlaySound 2\n  0 End\ntaken:\n  0 PlaySound 1\n  0 End\n");
        CEnemy* e = Start(0);
        EXPECT_EQ(Step(e), -1);
        EXPECT_EQ(HitValues(), (std::vector<int32_t>{jumps[k] ? 1 : 2}));
        g_EclFile.Release();
      }
    }
  }
}

TEST_F(EclInterpreterTest, RunawayLoopsAreBoundedPerStep) {
  const char* scripts[] = {
      "sub 0\nself:\n  0 Jump @self\n",
      "sub 0\n  0 Call 0\n",  // a self-call at time 0
      "sub 0\n  0 SetTimerInterrupt 0, 1\nidle:\n  0 Wait 1000\n  0 Jump @idle\nsub 1\n  0 PlaySound 1\n  0 Return\n",
  };
  for (const char* text : scripts) {
    SCOPED_TRACE(text);
    SetUp();
    Load(text);
    CEnemy* e = Start(0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Step(e), 0);
    g_EclFile.Release();
  }
  // The timer with an interval of 0 fired once in each step after the one
  // that set it.
  EXPECT_EQ(Hits().size(), 4u);
}

TEST_F(EclInterpreterTest, RunawayStepHoldsItsClockAndGoesOnNextFrame) {
  // 5000 iterations at one frame exceed one step's budget; the clock holds
  // so the loop resumes and finishes in a later frame.
  Load(
      "sub 0\n"
      "  0 SetInt $i0, 5000\n"
      "top:\n"
      "  0 Loop @top, $i0\n"
      "  0 PlaySound 1\n"
      "  1 PlaySound 2\n"
      "  1 End\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Step(e), 0);
  EXPECT_TRUE(Hits().empty());
  EXPECT_EQ(e->m_Context.m_tmScript.current, 0);
  EXPECT_EQ(Run(e, 10), 2);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1, 2}));
}

TEST_F(EclInterpreterTest, DifficultyMaskSkipsInstructions) {
  Load("sub 0\n  0 {E} PlaySound 1\n  0 {NH} PlaySound 2\n  0 {L} PlaySound 3\n  0 PlaySound 4\n  0 End\n");
  EXPECT_EQ(Step(Start(0)), -1);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{2, 4}));
  uint32_t lunatic = 1u << 3;
  g_GameLink.pDifficultyMask = &lunatic;
  Hits().clear();
  EXPECT_EQ(Step(Start(0)), -1);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{3, 4}));
}

// ---- Calls, returns and the stack ------------------------------------------------------------

TEST_F(EclInterpreterTest, CallRunsTheCalleeAndReturnResumesInTheSameFrame) {
  Load(
      "sub 0\n"
      "  0 SetInt $i0, 11\n"
      "  20 Call %callee\n"
      "  20 PlaySound 3\n"
      "  21 PlaySound $i0\n"
      "  21 End\n"
      "sub callee\n"
      "  0 PlaySound 1\n"
      "  0 SetInt $i0, 55\n"   // the callee's own copy of the variables
      "  0 SetInt $ai0, 0\n"
      "  1 PlaySound $ai1\n"   // the arguments came from the globals
      "  1 Return\n");
  g_EclFile.m_Globals.anInt[1] = 777;
  CEnemy* e = Start(0);
  EXPECT_EQ(Run(e, 40), 23);
  ASSERT_EQ(Hits().size(), 4u);
  EXPECT_EQ(Hits()[0].frame, 20);  // callee time 0 in the call's frame
  EXPECT_EQ(Hits()[1].frame, 21);
  EXPECT_EQ(Hits()[1].value, 777);
  EXPECT_EQ(Hits()[2].frame, 21);  // returned; the caller's clock resumes at 20, its next instruction is due
  EXPECT_EQ(Hits()[2].value, 3);
  EXPECT_EQ(Hits()[3].value, 11);  // the caller's variables came back
  EXPECT_EQ(e->m_nDepth, 0);
}

TEST_F(EclInterpreterTest, ReturnWithNothingSavedEndsTheScript) {
  Load("sub 0\n  0 PlaySound 1\n  3 Return\n  3 PlaySound 2\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Run(e, 10), 4);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1}));
}

// Twenty nested calls: the stack keeps 16 levels and the depth stops at
// 16; the last save overwrites the top slot, so the unwinding skips the
// lost levels and still reaches the first caller.
TEST_F(EclInterpreterTest, DeepCallsKeepSixteenLevels) {
  Load(
      "sub 0\n"
      "  0 Call %deep\n"
      "  0 PlaySound 1000\n"
      "  1 Return\n"  // depth 0 again: ends
      "sub deep\n"
      "  0 IncInt $gi0\n"
      "  0 JumpIfGreaterEqualInt $gi0, 20, @bottom\n"
      "  0 Call %deep\n"
      "bottom:\n"
      "  0 PlaySound $gi1\n"
      "  0 IncInt $gi1\n"
      "  0 Return\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Step(e), 0);
  EXPECT_EQ(g_EclFile.m_Globals.anInt[0], 20);
  // Returns: the innermost, the one whose save overwrote the top slot, and
  // the 14 below it; then the first caller.
  ASSERT_EQ(Hits().size(), 17u);
  EXPECT_EQ(Hits().back().value, 1000);
  EXPECT_EQ(e->m_nDepth, 0);
  EXPECT_EQ(Step(e), -1);
}

// At depth 16 a call, an indexed interrupt and the timer each still start
// their sub (their save overwrites the top slot).
TEST_F(EclInterpreterTest, AtFullDepthCallsInterruptsAndTheTimerStillStart) {
  const char* text =
      "sub 0\n"
      "  0 SetInterruptHandler %handler, 3\n"
      "  0 Call %deep\n"
      "  0 End\n"
      "sub deep\n"
      "  0 IncInt $gi0\n"
      "  0 JumpIfGreaterEqualInt $gi0, 17, @bottom\n"
      "  0 Call %deep\n"
      "bottom:\n"
      "  0 JumpIfEqualInt $gi2, 1, @timer\n"
      "  0 RaiseInterrupt 3\n"
      "  0 PlaySound 2\n"
      "  0 Jump @idle\n"
      "timer:\n"
      "  0 SetTimerInterrupt 2, %timer\n"
      "idle:\n"
      "  0 Wait 100\n"
      "  0 Jump @idle\n"
      "sub handler\n"
      "  0 PlaySound 1\n"
      "  0 Return\n"
      "sub timer\n"
      "  0 PlaySound 3\n"
      "  0 Return\n";
  for (int timer = 0; timer <= 1; ++timer) {
    SCOPED_TRACE(timer ? "timer" : "interrupt");
    SetUp();
    Load(text);
    g_EclFile.m_Globals.anInt[2] = timer;
    CEnemy* e = Start(0);
    EXPECT_EQ(Step(e), 0);
    EXPECT_EQ(g_EclFile.m_Globals.anInt[0], 17);  // the call at depth 16 started its sub
    if (!timer) {
      // The handler ran and the sub resumed after it, one level lower.
      EXPECT_EQ(HitValues(), (std::vector<int32_t>{1, 2}));
      EXPECT_EQ(e->m_nDepth, 15);
    } else {
      EXPECT_EQ(e->m_nDepth, 16);
      Run(e, 2);
      EXPECT_EQ(HitValues(), (std::vector<int32_t>{3}));
      EXPECT_EQ(e->m_nDepth, 15);
      EXPECT_EQ(e->m_Context.m_wSubId, 1);  // back in the deepest call, waiting
    }
    g_EclFile.Release();
  }
}

TEST_F(EclInterpreterTest, NoPushCallReplacesTheSub) {
  Load(
      "sub 0\n"
      "  0 Call %other\n"
      "  0 PlaySound 9\n"
      "sub other\n"
      "  0 PlaySound 1\n"
      "  0 Return\n");
  CEnemy* e = Start(0);
  e->m_abyFlags[2] |= EnemyFlags::NoPush;
  EXPECT_EQ(Step(e), -1);  // nothing saved: the return ends it
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1}));
  EXPECT_EQ(e->m_nDepth, 0);
  // An indexed interrupt likewise.
  Load(
      "sub 0\n"
      "  0 SetInterruptHandler %other, 0\n"
      "  0 RaiseInterrupt 0\n"
      "  0 PlaySound 9\n"
      "sub other\n"
      "  0 PlaySound 1\n"
      "  1 Return\n");
  Hits().clear();
  e = Start(0);
  e->m_abyFlags[2] |= EnemyFlags::NoPush;
  EXPECT_EQ(Step(e), 0);
  EXPECT_EQ(e->m_nDepth, 0);
  EXPECT_EQ(e->m_Context.m_wSubId, 1);
  EXPECT_EQ(Step(e), -1);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1}));
}

TEST_F(EclInterpreterTest, BossVariablesAreReadFromTheBossSlot) {
  Load(
      "sub 0\n"
      "  0 GetBossInt $i0, $life, 1\n"
      "  0 GetBossFloat $f0, $x, 1\n"
      "  0 GetBossInt $i1, 12, 1\n"       // no mask bit: the literal
      "  0 GetBossFloat $f1, $clock, 1\n"  // an integer variable read as a float
      "  0 End\n");
  CEnemy* boss = &g_EnemyManager.m_aEnemies[3];
  *boss = g_EnemyManager.m_template;
  boss->m_nLife = 300;
  boss->m_vPos.x = 50.0f;
  boss->m_tmClock.Start(77);
  g_EnemyManager.m_apBoss[1] = boss;
  CEnemy* e = Start(0);
  e->m_nLife = 9;
  EXPECT_EQ(Step(e), -1);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], 300);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[0], 50.0f);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[1], 12);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[1], 77.0f);
}

TEST_F(EclInterpreterTest, BadSubAndHandlerIndexesAreIgnored) {
  Load(
      "sub 0\n"
      "  0 Call 7\n"                      // no sub 7
      "  0 SetInterruptHandler 1, 40\n"   // no handler 40
      "  0 SetInterruptHandler 9, 2\n"    // handler 2 names no sub
      "  0 RaiseInterrupt 2\n"
      "  0 RaiseInterrupt 40\n"
      "  0 RaiseInterrupt -5\n"
      "  0 SetTimerInterrupt 1, 12\n"     // no sub 12
      "  0 InterruptBoss 9, 1\n"          // no boss slot 9
      "  0 InterruptBoss 2, 1\n"          // an empty slot
      "  0 GetBossInt $i0, $life, 0\n"    // an empty slot: nothing stored
      "  0 PlaySound 1\n"
      "  0 End\n"
      "sub 1\n"
      "  0 PlaySound 2\n"
      "  0 Return\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Step(e), -1);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1}));
  EXPECT_EQ(e->m_nDepth, 0);
  EXPECT_EQ(e->m_nTimerSub, -1);
  for (int i = 0; i < ECL_HANDLER_COUNT; ++i) EXPECT_EQ(e->m_anHandlers[i], i == 2 ? 9 : 0);
}

// ---- Interrupts and the timer ------------------------------------------------------------------

TEST_F(EclInterpreterTest, RaisedInterruptRunsAtOnceAndResumesAfterIt) {
  Load(
      "sub 0\n"
      "  0 SetInterruptHandler %h, 5\n"
      "  4 RaiseInterrupt 5\n"
      "  4 PlaySound 2\n"
      "  5 End\n"
      "sub h\n"
      "  0 PlaySound 1\n"
      "  1 Return\n");
  CEnemy* e = Start(0);
  EXPECT_EQ(Run(e, 10), 7);
  ASSERT_EQ(Hits().size(), 2u);
  EXPECT_EQ(Hits()[0].frame, 4);
  EXPECT_EQ(Hits()[1].frame, 5);  // resumed after the 109, its clock from the save
}

TEST_F(EclInterpreterTest, PendingInterruptAtTheHeadResumesAtTheDueInstruction) {
  Load(
      "sub 0\n"
      "  0 SetInterruptHandler %h, 0\n"
      "  3 PlaySound 3\n"
      "  3 End\n"
      "sub h\n"
      "  0 PlaySound 1\n"
      "  0 Return\n");
  CEnemy* e = Start(0);
  Run(e, 3);
  e->m_nPendingInterrupt = 0;  // as a timeline or a boss interrupt leaves it
  EXPECT_EQ(Step(e), -1);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(e->m_nPendingInterrupt, -1);
}

TEST_F(EclInterpreterTest, BossInterruptReachesTheBossAtItsNextStep) {
  Load(
      "sub 0\n"
      "  0 InterruptBoss 1, 4\n"
      "  0 End\n"
      "sub boss\n"
      "  0 SetInterruptHandler %h, 4\n"
      "idle:\n"
      "  0 Wait 100\n"
      "  0 Jump @idle\n"
      "sub h\n"
      "  0 PlaySound 7\n"
      "  0 Return\n");
  CEnemy* boss = Start(1, 5);
  g_EnemyManager.m_apBoss[1] = boss;
  EXPECT_EQ(Step(boss), 0);
  EXPECT_EQ(Step(Start(0, 6)), -1);
  EXPECT_EQ(boss->m_nPendingInterrupt, 4);
  EXPECT_TRUE(Hits().empty());
  EXPECT_EQ(Step(boss), 0);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{7}));
}

// InterruptBoss reads its index before its slot: with both drawn from the
// generator the index takes the first 32-bit value.
TEST_F(EclInterpreterTest, BossInterruptReadsTheIndexBeforeTheSlot) {
  Load(
      "sub 0\n"
      "  0 InterruptBoss $randarg, $rand\n"
      "  0 End\n"
      "sub boss\n"
      "  0 Wait 100\n"
      "  0 End\n");
  CEnemy* boss = Start(1, 5);
  g_EnemyManager.m_apBoss[1] = boss;
  EXPECT_EQ(Step(boss), 0);
  CEnemy* e = Start(0, 6);
  e->m_Context.m_Vars.m_anArg[0] = 1;  // slot: a value below 1, + 1
  e->m_Context.m_Vars.m_anArg[1] = 1;
  randseq::Sequence seq(g_Random.m_wState);
  const uint32_t calls = g_Random.m_dwCallCount;
  EXPECT_EQ(Step(e), -1);
  const int32_t index = static_cast<int32_t>(seq.U32());
  seq.U32();  // the slot's draw
  EXPECT_EQ(g_Random.m_dwCallCount - calls, 4u);
  EXPECT_EQ(g_Random.m_wState, seq.State());
  EXPECT_EQ(boss->m_nPendingInterrupt, index);
}

TEST_F(EclInterpreterTest, TimerFiresByIntervalWithItsOwnVariables) {
  Load(
      "sub 0\n"
      "  0 SetInt $i0, 100\n"
      "  0 SetTimerInterrupt 3, %tick\n"
      "  0 SetInt $i0, 5\n"
      "idle:\n"
      "  0 Wait 1000\n"
      "  0 Jump @idle\n"
      "sub tick\n"
      "  0 IncInt $i0\n"       // the timer's words: 100 at the set-up, then kept
      "  0 PlaySound $i0\n"
      "  0 Return\n");
  CEnemy* e = Start(0);
  e->m_abyFlags[2] |= EnemyFlags::NoPush;  // the timer saves the context all the same
  Run(e, 10);
  // The first firing after three steps; the return's pass through the head
  // advances the timer once more, so later ones come every two frames.
  ASSERT_EQ(Hits().size(), 4u);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{101, 102, 103, 104}));
  EXPECT_EQ(Hits()[0].frame, 3);
  EXPECT_EQ(Hits()[1].frame, 5);
  EXPECT_EQ(e->m_Context.m_Vars.m_anInt[0], 5);
  EXPECT_EQ(e->m_nDepth, 0);
  // A negative sub switches it off.
  e->m_nTimerSub = -1;
  Hits().clear();
  Run(e, 10);
  EXPECT_TRUE(Hits().empty());
}

// ---- Interpolation ---------------------------------------------------------------------------------

TEST_F(EclInterpreterTest, InterpolationFollowsEachCurve) {
  auto ease = [](int mode, float t) {
    switch (mode) {
      case 1: return t * t;
      case 2: return t * t * t;
      case 3: return t * t * t * t;
      case 4: return 1 - (1 - t) * (1 - t);
      case 5: return 1 - (1 - t) * (1 - t) * (1 - t);
      case 6: return 1 - (1 - t) * (1 - t) * (1 - t) * (1 - t);
      default: return t;
    }
  };
  for (int mode = 0; mode <= 7; ++mode) {
    SCOPED_TRACE(mode);
    SetUp();
    Load("sub 0\n  0 Interpolate $f0, 10, 0, " + std::to_string(mode) + ", 20, 120, 0, 0\nidle:\n  0 Wait 100\n  0 Jump @idle\n");
    CEnemy* e = Start(0);
    for (int k = 1; k <= 12; ++k) {
      EXPECT_EQ(Step(e), 0);
      float t = k >= 10 ? 1.0f : k / 10.0f;
      EXPECT_NEAR(e->m_Context.m_Vars.m_afFloat[0], 20 + 100 * ease(mode, t), 1e-4f) << "frame " << k;
    }
    EXPECT_EQ(e->m_Context.m_aInterp[0].m_pfnInterp, nullptr);  // freed at the end
    g_EclFile.Release();
  }
}

TEST_F(EclInterpreterTest, HermiteInterpolation) {
  Load("sub 0\n  0 Interpolate $f0, 4, 7, 0, 0, 10, 8, -8\nidle:\n  0 Wait 100\n  0 Jump @idle\n");
  CEnemy* e = Start(0);
  for (int k = 1; k <= 4; ++k) {
    Step(e);
    float s = k / 4.0f;
    float want = (s - 1) * (s - 1) * (2 * s + 1) * 0 + s * s * (3 - 2 * s) * 10 + s * (1 - s) * (1 - s) * 8 + s * s * (s - 1) * -8;
    EXPECT_NEAR(e->m_Context.m_Vars.m_afFloat[0], want, 1e-4f) << k;
  }
}

TEST_F(EclInterpreterTest, InterpolationEdgeCases) {
  Load(
      "sub 0\n"
      "  0 Interpolate $f0, 0, 0, 0, 5, 50, 0, 0\n"     // duration 0: at once
      "  0 Interpolate $f1, 10, 8, 0, 5, 50, 0, 0\n"    // no function 8: refused
      "  0 Interpolate $f2, -4, 0, 0, 5, 50, 0, 0\n"    // negative: at once
      "  0 Interpolate $f3, 10, 0, 0, 0, 10033, 0, 0\n"  // an unmasked code is read live
      "idle:\n"
      "  0 Wait 100\n"
      "  0 Jump @idle\n");
  CEnemy* e = Start(0);
  Step(e);
  const EclVariableWords& v = e->m_Context.m_Vars;
  EXPECT_EQ(v.m_afFloat[0], 50.0f);
  EXPECT_EQ(v.m_afFloat[1], 0.0f);
  EXPECT_EQ(v.m_afFloat[2], 50.0f);
  EXPECT_FALSE(std::isnan(v.m_afFloat[0]));
  int busy = 0;
  for (const EclInterpolator& it : e->m_Context.m_aInterp) busy += it.m_pfnInterp != nullptr;
  EXPECT_EQ(busy, 1);
  e->m_Context.m_Vars.m_afArg[0] = 100.0f;
  Step(e);
  EXPECT_FLOAT_EQ(v.m_afFloat[3], 20.0f);
  e->m_Context.m_Vars.m_afArg[0] = 200.0f;
  Step(e);
  EXPECT_FLOAT_EQ(v.m_afFloat[3], 60.0f);
}

TEST_F(EclInterpreterTest, InterpolationSlotsAreSharedByTarget) {
  std::string text = "sub 0\n";
  for (int i = 0; i < 9; ++i) text += "  0 Interpolate $f" + std::to_string(i % 8) + ", 10, 0, 0, 0, " + std::to_string(i + 1) + "0, 0, 0\n";
  text += "  0 Interpolate $af0, 10, 0, 0, 0, 1, 0, 0\n";  // all eight busy: dropped
  text += "idle:\n  0 Wait 100\n  0 Jump @idle\n";
  Load(text);
  CEnemy* e = Start(0);
  Run(e, 10);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[0], 90.0f);  // the ninth took over the first's slot
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[1], 20.0f);
  EXPECT_EQ(e->m_Context.m_Vars.m_afArg[0], 0.0f);
}

TEST_F(EclInterpreterTest, InterpolatedPositionBecomesVelocity) {
  Load(
      "sub 0\n"
      "  0 Interpolate $x, 10, 0, 0, 100, 200, 0, 0\n"
      "  0 Interpolate $z, 10, 0, 0, 0, 50, 0, 0\n"
      "idle:\n"
      "  0 Wait 100\n"
      "  0 Jump @idle\n");
  CEnemy* e = Start(0);
  e->m_vPos = platform::Vector3(100.0f, 50.0f, 0.0f);
  Step(e);
  EXPECT_EQ(e->m_vPos.x, 100.0f);  // put back; the movement step moves it
  EXPECT_EQ(e->m_vPos.z, 0.0f);
  EXPECT_FLOAT_EQ(e->m_vVelocity.x, 10.0f);
  EXPECT_EQ(e->m_vVelocity.y, 0.0f);
  EXPECT_EQ(e->m_fAngle, 0.0f);
}

TEST_F(EclInterpreterTest, InterpolatorsAndNativeRunOnlyWhileAlive) {
  Load("sub 0\n  0 Interpolate $f0, 10, 0, 0, 0, 100, 0, 0\nidle:\n  0 Wait 100\n  0 Jump @idle\n");
  CEnemy* e = Start(0);
  e->m_nLife = 0;
  Run(e, 3);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[0], 0.0f);
  e->m_nLife = 1;
  Step(e);
  EXPECT_EQ(e->m_Context.m_Vars.m_afFloat[0], 10.0f);
}

// ---- The post-step hooks --------------------------------------------------------------------------

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

TEST_F(EclInterpreterTest, PostStepRunsTheActionHooksInOrder) {
  g_EclActions.movement = [](CEnemy*) { Calls().push_back("move"); };
  g_EclActions.autoFire = [](CEnemy*) { Calls().push_back("fire"); };
  g_EclActions.directionSprites = [](CEnemy*) { Calls().push_back("direction"); };
  g_EclActions.bonusDecay = [](CEnemy*) { Calls().push_back("bonus"); };
  g_EclActions.untouchable = [](CEnemy*) { Calls().push_back("untouchable"); };
  g_EclActions.opcodes[46] = [](CEnemy*, uint8_t*) { Calls().push_back("op46"); };
  Load("sub 0\n  0 SetPosition 1, 2, 3\nidle:\n  0 Wait 100\n  0 Jump @idle\n");
  CEnemy* e = Start(0);
  Calls().clear();
  Step(e);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"op46", "move", "fire", "direction", "bonus", "untouchable"}));
  Calls().clear();
  e->m_nLife = 0;
  Step(e);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"move", "bonus", "untouchable"}));
}

// ---- Damaged scripts -------------------------------------------------------------------------------

TEST_F(EclInterpreterTest, DamagedInstructionsEndTheScript) {
  struct Case {
    const char* what;
    void (*build)(EclSubBuilder& b);
  };
  const Case cases[] = {
      {"size below the header", [](EclSubBuilder& b) { b.Raw(105, 0, 8, {0, 0, 0, 0}); }},
      {"size short of the parameters", [](EclSubBuilder& b) { b.Raw(12, 0, 16, {0, 0, 0, 0}); }},
      {"size past the end", [](EclSubBuilder& b) { b.Raw(105, 0, 400, {0, 0, 0, 0}); }},
      {"runs off the end of the file", [](EclSubBuilder& b) { b.Op(105, 0, {EclArg::I(1)}); }},
      {"jumps outside the file", [](EclSubBuilder& b) { b.Op(2, 0, {EclArg::I(0), EclArg::I(-100000)}); }},
      {"jumps far past the file", [](EclSubBuilder& b) { b.Op(2, 0, {EclArg::I(0), EclArg::I(INT32_MAX)}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EclSubBuilder b;
    c.build(b);
    EclFileDesc desc;
    desc.subs.push_back(b.Bytes());
    ASSERT_EQ(LoadBytes(WriteEclFile(desc)), 0);
    CEnemy* e = Start(0);
    EXPECT_EQ(Step(e), -1);
    g_EclFile.Release();
  }
}

TEST_F(EclInterpreterTest, UnknownOpcodesAreSkippedBySize) {
  EclSubBuilder b;
  b.Raw(0, 0, 20, {1, 2, 3, 4, 5, 6, 7, 8});
  b.Raw(161, 0, 12, {});
  b.Raw(-3, 0, 16, {0, 0, 0, 0});
  b.Op(105, 0, {EclArg::I(6)});
  b.Op(1, 0, {});
  EclFileDesc desc;
  desc.subs.push_back(b.Bytes());
  ASSERT_EQ(LoadBytes(WriteEclFile(desc)), 0);
  EXPECT_EQ(Step(Start(0)), -1);
  EXPECT_EQ(HitValues(), (std::vector<int32_t>{6}));
}

}  // namespace
