// The sprite-script interpreter, call by call: golden traces of what each
// RunScript leaves in the instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/supervisor.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"

namespace {

using Op = SprtOpcode;
SprtArg I(int32_t v) { return SprtArg::I(v); }
SprtArg F(float v) { return SprtArg::F(v); }
int O(Op op) { return static_cast<int>(op); }

class SpriteScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Supervisor.m_fGameSpeed = 1.0f;
    m_pMgr = std::make_unique<SprtCtrlInf>();
    // A few records the Sprite instruction can bind (no texture needed).
    for (int n : {0, 1, 103, 104}) {
      AnmSprite r = {};
      r.m_nTextureSlot = 0;
      r.m_fRight = r.m_fBottom = 32.0f;
      r.m_fTextureWidth = r.m_fTextureHeight = 256.0f;
      r.m_fScaleX = r.m_fScaleY = 1.0f;
      m_pMgr->LoadSprite(n, &r);
    }
  }
  // Starts the script on m_Sprt (this is the first call of the trace).
  void Start(const SprtScriptBuilder& b) {
    m_Code = b.Bytes();
    m_pMgr->SetScript(&m_Sprt, m_Code.data());
  }
  int Run() { return m_pMgr->RunScript(&m_Sprt); }

  std::unique_ptr<SprtCtrlInf> m_pMgr;
  std::vector<uint8_t> m_Code;
  SprtInf m_Sprt;
};

TEST_F(SpriteScriptTest, FirstTimeZeroInstructionsRunInTheStartingCall) {
  SprtScriptBuilder b;
  b.Op(O(Op::Sprite), 0, {I(1)}).Op(O(Op::Nop), 100).Op(O(Op::End), 100);
  Start(b);
  EXPECT_TRUE(m_Sprt.IsVisible());
  EXPECT_EQ(m_Sprt.m_nSprite, 1);
  EXPECT_EQ(m_Sprt.m_Clock.current, 1);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(m_Sprt.m_Clock.current, 2);
}

TEST_F(SpriteScriptTest, MovesOverTenFramesWithEachCurve) {
  struct Case {
    const char* name;
    Op op;
    bool alt;
    float expect[12];  // x after each call, the starting one first
  };
  const Case cases[] = {
      {"linear", Op::Move, false, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}},
      {"linear into AltPos", Op::Move, true, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}},
      {"decelerating t^2", Op::MoveDecel, false, {19, 36, 51, 64, 75, 84, 91, 96, 99, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Sprt = SprtInf();
    SprtScriptBuilder b;
    if (c.alt) b.Op(O(Op::SetAltPos), 0, {I(1)});
    b.Op(O(Op::Pos), 0, {F(0), F(0), F(0)})
        .Op(O(c.op), 0, {F(100), F(0), F(0), I(10)})
        .Op(O(Op::Nop), 1000)
        .Op(O(Op::End), 1000);
    Start(b);
    for (int call = 0; call < 12; ++call) {
      if (call) {
        EXPECT_EQ(Run(), 0);
      }
      const platform::Vector3& moved = c.alt ? m_Sprt.m_vAltPos : m_Sprt.m_vPos;
      const platform::Vector3& still = c.alt ? m_Sprt.m_vPos : m_Sprt.m_vAltPos;
      EXPECT_NEAR(moved.x, c.expect[call], 1e-3) << "call " << call;
      EXPECT_EQ(still.x, 0.0f);
    }
    EXPECT_EQ(m_Sprt.m_aInterpDuration[SPRT_INTERP_POS].current, 0);
  }
}

TEST_F(SpriteScriptTest, MoveCurveEaseIn4AndZeroDurationStaysIdle) {
  SprtScriptBuilder b;
  b.Op(O(Op::MoveCurve), 0, {I(4), I(SprtCurve::EaseIn4), F(16), F(0), F(0)}).Op(O(Op::Nop), 1000).Op(O(Op::End), 1000);
  Start(b);
  const float expect[] = {1.0f / 16, 1, 81.0f / 16, 16};  // 16 t^4
  for (int call = 0; call < 4; ++call) {
    if (call) Run();
    EXPECT_NEAR(m_Sprt.m_vPos.x, expect[call], 1e-4) << call;
  }

  SprtScriptBuilder idle;
  idle.Op(O(Op::Move), 0, {F(50), F(0), F(0), I(0)}).Op(O(Op::Nop), 1000).Op(O(Op::End), 1000);
  m_Sprt = SprtInf();
  Start(idle);
  Run();
  EXPECT_EQ(m_Sprt.m_vPos.x, 0.0f);
  EXPECT_EQ(m_Sprt.m_vPosTo.x, 50.0f);
}

TEST_F(SpriteScriptTest, InterruptsGoToTheirLabelOrTheFallback) {
  // Stops at once; label 5 publishes 5, label -1 publishes 99.
  auto script = [](bool with5, bool withFallback) {
    SprtScriptBuilder b;
    b.Op(O(Op::StopHide), 0);
    if (with5) b.Op(O(Op::Label), 0, {I(5)}).Op(O(Op::UserValue), 0, {I(5)}).Op(O(Op::Stop), 0);
    if (withFallback) b.Op(O(Op::Label), 0, {I(-1)}).Op(O(Op::UserValue), 0, {I(99)}).Op(O(Op::Stop), 0);
    b.Op(O(Op::End), 0);
    return b;
  };
  struct Case {
    const char* name;
    bool with5, withFallback;
    int interrupt;
    int16_t userValue;
    bool servedVisible;
    bool stoppedAfter;  // held at the next stop, or released by the dropped interrupt
  };
  const Case cases[] = {
      {"own label", true, true, 5, 5, true, true},
      {"fallback for another number", true, true, 7, 99, true, true},
      {"only the fallback", false, true, 5, 99, true, true},
      {"neither: dropped", false, false, 5, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Sprt = SprtInf();
    Start(script(c.with5, c.withFallback));
    EXPECT_TRUE(m_Sprt.m_dwFlags & SprtFlags::Stopped);
    EXPECT_FALSE(m_Sprt.IsVisible());
    // A stopped script holds its clock.
    EXPECT_EQ(m_Sprt.m_Clock.current, 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_Sprt.m_Clock.current, 0);
    m_Sprt.SetInterrupt(c.interrupt);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_Sprt.m_nInterrupt, 0);
    EXPECT_EQ(m_Sprt.m_nUserValue, c.userValue);
    EXPECT_EQ(m_Sprt.IsVisible(), c.servedVisible);
    EXPECT_EQ((m_Sprt.m_dwFlags & SprtFlags::Stopped) != 0, c.stoppedAfter);
  }
}

TEST_F(SpriteScriptTest, InterruptWithoutLabelCostsOneFrame) {
  SprtScriptBuilder b;
  b.Op(O(Op::UserValue), 5, {I(1)}).Op(O(Op::End), 100);
  Start(b);
  // call: clock after it, user value after it
  struct Step {
    int interrupt;
    int clock;
    int16_t user;
  };
  const Step steps[] = {{0, 2, 0}, {3, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}, {0, 6, 1}};
  const uint8_t* pointerBefore = m_Sprt.m_pScript;
  for (const Step& s : steps) {
    if (s.interrupt) m_Sprt.SetInterrupt(s.interrupt);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_Sprt.m_Clock.current, s.clock);
    EXPECT_EQ(m_Sprt.m_nUserValue, s.user);
  }
  EXPECT_NE(m_Sprt.m_pScript, pointerBefore);
}

TEST_F(SpriteScriptTest, InterruptSprtsOnlyReachesInstancesWithATexture) {
  SprtInf sprts[2];
  sprts[0].m_pSprite = m_pMgr->GetSprite(0);  // record without a loaded texture
  m_pMgr->InterruptSprts(sprts, 2, 4);
  EXPECT_EQ(sprts[0].m_nInterrupt, 0);
  EXPECT_EQ(sprts[1].m_nInterrupt, 0);
}

TEST_F(SpriteScriptTest, WaitResumesAfterItsFrames) {
  SprtScriptBuilder b;
  b.Op(O(Op::Wait), 0, {I(3)}).Op(O(Op::UserValue), 0, {I(1)}).Op(O(Op::Nop), 1000).Op(O(Op::End), 1000);
  Start(b);
  const int16_t expect[] = {0, 0, 0, 1, 1};  // the starting call first
  for (int call = 0; call < 5; ++call) {
    if (call) Run();
    EXPECT_EQ(m_Sprt.m_nUserValue, expect[call]) << call;
  }
  EXPECT_EQ(m_Sprt.m_Wait.current, 0);
  EXPECT_EQ(m_Sprt.m_Wait.previous, -999);
  // The wait costs clock frames: the next instruction ran with the clock
  // back at 0.
  EXPECT_EQ(m_Sprt.m_Clock.current, 2);
}

TEST_F(SpriteScriptTest, ScrollWrapsOncePerStep) {
  struct Case {
    float start, speed;
    float expect[5];
  };
  const Case cases[] = {
      {0.9f, 0.25f, {0.15f, 0.40f, 0.65f, 0.90f, 0.15f}},
      {0.1f, -0.25f, {0.85f, 0.60f, 0.35f, 0.10f, 0.85f}},
  };
  for (const Case& c : cases) {
    m_Sprt = SprtInf();
    SprtScriptBuilder b;
    b.Op(O(Op::ScrollU), 0, {F(c.start)}).Op(O(Op::ScrollSpeedU), 0, {F(c.speed)}).Op(O(Op::Nop), 1000).Op(O(Op::End), 1000);
    Start(b);
    for (int call = 0; call < 5; ++call) {
      if (call) Run();
      EXPECT_NEAR(m_Sprt.m_fScrollU, c.expect[call], 1e-5) << call;
    }
  }
}

TEST_F(SpriteScriptTest, ColorToTakesTheTargetBytesAsRedGreenBlue) {
  SprtScriptBuilder b;
  b.Op(O(Op::Color), 0, {I(0x000000)})
      .Op(O(Op::ColorTo), 0, {I(4), I(0), I(0x000000FF)})
      .Op(O(Op::Nop), 1000)
      .Op(O(Op::End), 1000);
  Start(b);
  const uint32_t expect[] = {0xFF3F0000u, 0xFF7F0000u, 0xFFBF0000u, 0xFFFF0000u, 0xFFFF0000u};
  for (int call = 0; call < 5; ++call) {
    if (call) Run();
    EXPECT_EQ(m_Sprt.m_dwColor, expect[call]) << call;
  }

  // Op 9 reads its word as 0x00RRGGBB and keeps the alpha.
  SprtScriptBuilder c;
  c.Op(O(Op::Alpha), 0, {I(0x180)}).Op(O(Op::Color), 0, {I(0x7F123456)}).Op(O(Op::End), 10);
  m_Sprt = SprtInf();
  Start(c);
  EXPECT_EQ(m_Sprt.m_dwColor, 0x80123456u);
}

TEST_F(SpriteScriptTest, RandomOpcodesDrawFromTheGameGenerator) {
  struct Case {
    const char* name;
    Op op;
    SprtArg n;
    uint32_t draws;  // 16-bit steps taken
  };
  const Case cases[] = {
      {"IRandom 10", Op::IRandom, I(10), 2},
      {"IRandom 0 draws nothing", Op::IRandom, I(0), 0},
      {"FRandom", Op::FRandom, F(2.0f), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Random.m_wState = 0;
    g_Random.m_dwCallCount = 0;
    m_Sprt = SprtInf();
    SprtScriptBuilder b;
    SprtArg dest = c.op == Op::FRandom ? F(10004) : I(10000);
    b.Op(O(c.op), 0, {dest, c.n}, 0x1).Op(O(Op::Nop), 1000).Op(O(Op::End), 1000);
    Start(b);
    Run();  // nothing more is drawn on later frames
    EXPECT_EQ(g_Random.m_dwCallCount, c.draws);
    // From state 0 the first 32-bit value is 0xC374BFC7.
    if (c.op == Op::IRandom) {
      EXPECT_EQ(m_Sprt.m_anVarA[0], c.draws ? static_cast<int32_t>(0xC374BFC7u % 10u) : 0);
    }
    if (c.op == Op::FRandom) {
      EXPECT_NEAR(m_Sprt.m_afVar[0], 0xC374BFC7u / 4294967296.0 * 2.0, 1e-6);
    }
  }
}

TEST_F(SpriteScriptTest, IntegerArithmeticNeverTraps) {
  struct Case {
    const char* name;
    Op op;
    int32_t a, b;
    int32_t expect;
  };
  const Case cases[] = {
      {"div", Op::IDiv3, 7, 2, 3},
      {"div negative truncates", Op::IDiv3, -7, 2, -3},
      {"div by zero", Op::IDiv3, 7, 0, 0},
      {"INT_MIN / -1", Op::IDiv3, INT_MIN, -1, 0},
      {"mod", Op::IMod3, -7, 3, -1},
      {"mod by zero", Op::IMod3, 7, 0, 0},
      {"INT_MIN % -1", Op::IMod3, INT_MIN, -1, 0},
      {"add wraps", Op::IAdd3, INT_MAX, 1, INT_MIN},
      {"mul wraps", Op::IMul3, 0x10000, 0x10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Sprt = SprtInf();
    SprtScriptBuilder b;
    b.Op(O(c.op), 0, {I(10008), I(c.a), I(c.b)}, 0x1).Op(O(Op::End), 10);
    Start(b);
    EXPECT_EQ(m_Sprt.m_anVarB[0], c.expect);
  }
  // The two-operand forms.
  SprtScriptBuilder b;
  b.Op(O(Op::ISet), 0, {I(10001), I(9)}, 0x1)
      .Op(O(Op::IDiv), 0, {I(10001), I(0)}, 0x1)
      .Op(O(Op::ISet), 0, {I(10002), I(9)}, 0x1)
      .Op(O(Op::IMod), 0, {I(10002), I(0)}, 0x1)
      .Op(O(Op::End), 10);
  m_Sprt = SprtInf();
  Start(b);
  EXPECT_EQ(m_Sprt.m_anVarA[1], 0);
  EXPECT_EQ(m_Sprt.m_anVarA[2], 0);
}

TEST_F(SpriteScriptTest, VariablesAndDestinations) {
  SprtScriptBuilder b;
  b.Op(O(Op::FSet), 0, {F(10005), F(2.75f)}, 0x1)           // float variable 1
      .Op(O(Op::ISet), 0, {I(10003), I(10005)}, 0x3)         // int 3 := float 1, truncated
      .Op(O(Op::FAdd), 0, {F(10006), F(10003)}, 0x3)         // float 2 += int 3
      .Op(O(Op::ISet), 0, {I(10009), I(10005)}, 0x1)         // value literal: mask bit 1 clear
      .Op(O(Op::ISet), 0, {I(10005), I(42)}, 0x1)            // int dest naming a float variable: the argument
      .Op(O(Op::End), 10);
  Start(b);
  EXPECT_FLOAT_EQ(m_Sprt.m_afVar[1], 2.75f);
  EXPECT_EQ(m_Sprt.m_anVarA[3], 2);
  EXPECT_FLOAT_EQ(m_Sprt.m_afVar[2], 2.0f);
  EXPECT_EQ(m_Sprt.m_anVarB[1], 10005);
  // The fifth instruction wrote into its own argument in the buffer.
  const uint8_t* fifth = m_Code.data() + 4 * 16;
  EXPECT_EQ(SprtInstruction::ArgI(fifth, 0), 42);
}

TEST_F(SpriteScriptTest, LiteralLoopCountRunsOncePerLoad) {
  auto build = [](bool variable) {
    SprtScriptBuilder b;
    if (variable) b.Op(O(Op::ISet), 0, {I(10001), I(3)}, 0x1);
    uint32_t top = b.Offset();
    b.Op(O(Op::IAdd), 0, {I(10000), I(1)}, 0x1);
    if (variable)
      b.Op(O(Op::Loop), 0, {I(10001), I(static_cast<int32_t>(top)), I(0)}, 0x1);
    else
      b.Op(O(Op::Loop), 0, {I(3), I(static_cast<int32_t>(top)), I(0)});
    b.Op(O(Op::Stop), 0).Op(O(Op::End), 0);
    return b;
  };
  // Literal: three runs the first time, then one per start of the same
  // loaded buffer (the counter lives in it).
  Start(build(false));
  EXPECT_EQ(m_Sprt.m_anVarA[0], 3);
  m_pMgr->SetScript(&m_Sprt, m_Code.data());
  EXPECT_EQ(m_Sprt.m_anVarA[0], 1);

  m_Sprt = SprtInf();
  Start(build(true));
  EXPECT_EQ(m_Sprt.m_anVarA[0], 3);
  m_pMgr->SetScript(&m_Sprt, m_Code.data());
  EXPECT_EQ(m_Sprt.m_anVarA[0], 3);
}

TEST_F(SpriteScriptTest, JumpToTheStartRerunsTimeZero) {
  SprtScriptBuilder b;
  b.Op(O(Op::IAdd), 0, {I(10000), I(1)}, 0x1).Op(O(Op::Jump), 2, {I(0), I(0)}).Op(O(Op::End), 100);
  Start(b);
  // The jump at frame 2 reruns frame 0 in the same call, every other frame.
  const int32_t expect[] = {1, 1, 2, 2, 3, 3};
  for (int call = 0; call < 6; ++call) {
    if (call) {
        EXPECT_EQ(Run(), 0);
      }
    EXPECT_EQ(m_Sprt.m_anVarA[0], expect[call]) << call;
  }
}

TEST_F(SpriteScriptTest, SpriteUsesTheScriptBaseAndKeepsOnEmptyRecord) {
  SprtScriptBuilder b;
  b.Op(O(Op::Sprite), 0, {I(3)}).Op(O(Op::Sprite), 1, {I(50)}).Op(O(Op::Nop), 100).Op(O(Op::End), 100);
  m_Code = b.Bytes();
  m_pMgr->m_apScripts[5] = m_Code.data();
  m_pMgr->m_anScriptBase[5] = 100;
  m_pMgr->StartScript(&m_Sprt, 5);
  EXPECT_EQ(m_Sprt.m_nScript, 5);
  EXPECT_EQ(m_Sprt.m_nSprite, 103);
  EXPECT_EQ(m_Sprt.m_pSprite, m_pMgr->GetSprite(103));
  EXPECT_FLOAT_EQ(m_Sprt.m_mScale._11, 32.0f / 256.0f);
  EXPECT_FLOAT_EQ(m_Sprt.m_mTexture._22, 32.0f / 256.0f);
  m_Sprt.Hide();
  Run();  // record 150 is empty: the sprite stays, Visible is set
  EXPECT_EQ(m_Sprt.m_nSprite, 103);
  EXPECT_TRUE(m_Sprt.IsVisible());

  // A number without a script clears the instance.
  m_pMgr->StartScript(&m_Sprt, 6);
  EXPECT_EQ(m_Sprt.m_nSprite, 0);
  EXPECT_EQ(m_Sprt.m_pScript, nullptr);
  EXPECT_EQ(Run(), 1);
}

TEST_F(SpriteScriptTest, EndingOpcodes) {
  struct Case {
    Op op;
    bool visibleAfter;
  };
  for (const Case& c : {Case{Op::End, false}, Case{Op::Delete, false}, Case{Op::Static, true}}) {
    m_Sprt = SprtInf();
    SprtScriptBuilder b;
    b.Op(O(Op::SetVisible), 0, {I(1)}).Op(O(c.op), 1).Op(O(Op::End), 1);
    Start(b);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(m_Sprt.m_pScript, nullptr);
    EXPECT_EQ(m_Sprt.IsVisible(), c.visibleAfter);
    EXPECT_EQ(Run(), 1);
  }
}

TEST_F(SpriteScriptTest, FlipsRotationAndGrowth) {
  SprtScriptBuilder b;
  b.Op(O(Op::FlipX), 0)
      .Op(O(Op::AngularVel), 0, {F(0), F(0), F(3.0f)})
      .Op(O(Op::ScaleGrowth), 0, {F(0.5f), F(0.25f)})
      .Op(O(Op::Nop), 1000)
      .Op(O(Op::End), 1000);
  Start(b);
  EXPECT_TRUE(m_Sprt.m_dwFlags & SprtFlags::FlipX);
  EXPECT_FLOAT_EQ(m_Sprt.m_fScaleX, -0.5f);
  EXPECT_FLOAT_EQ(m_Sprt.m_fScaleY, 1.25f);
  EXPECT_FLOAT_EQ(m_Sprt.m_vRotation.z, 3.0f);
  Run();  // 6.0 wraps to 6 - 2 pi
  EXPECT_NEAR(m_Sprt.m_vRotation.z, 6.0f - 6.2831855f, 1e-5);
}

TEST_F(SpriteScriptTest, HalfSpeedHalvesTheTimeline) {
  g_Supervisor.m_fGameSpeed = 0.5f;
  SprtScriptBuilder b;
  b.Op(O(Op::UserValue), 2, {I(7)}).Op(O(Op::End), 100);
  Start(b);
  int calls = 1;
  while (m_Sprt.m_nUserValue != 7 && calls < 20) {
    Run();
    ++calls;
  }
  EXPECT_EQ(calls, 5);
  g_Supervisor.m_fGameSpeed = 1.0f;
}

TEST_F(SpriteScriptTest, UnvalidatedEndlessJumpStillReturns) {
  // Scripts from files are validated at load; a hand-made loop of jumps at
  // one frame still ends each call.
  SprtScriptBuilder b;
  b.Op(O(Op::IAdd), 0, {I(10000), I(1)}, 0x1).Op(O(Op::Jump), 0, {I(0), I(0)}).Op(O(Op::End), 0);
  Start(b);
  EXPECT_EQ(m_Sprt.m_anVarA[0], SPRT_MAX_INSTRUCTIONS_PER_RUN / 2);
  EXPECT_EQ(Run(), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// One table for the compare-and-jump opcodes, the alpha, rotation and scale
// interpolations, FMod, the trigonometric opcodes and NormAngle, and the
// opcodes that take their arguments literally whatever the variable mask
// says. Each row is a script and what the instance holds after given calls
// (call 0 is the one that starts the script).

namespace {

enum class Field { User, Clock, Alpha, Red, Green, Blue, ScaleX, ScaleY, RotX, RotZ, Var, ArgF };

struct Probe {
  int call;
  Field field;
  int index;  // Var: the variable code; ArgF: the instruction whose argument 0
  double value;
};

struct OpRow {
  std::string name;
  std::function<void(SprtScriptBuilder&)> build;
  std::vector<Probe> probes;
};

double Read(const SprtInf& s, const std::vector<uint8_t>& code, Field f, int index) {
  switch (f) {
    case Field::User: return s.m_nUserValue;
    case Field::Clock: return s.m_Clock.current;
    case Field::Alpha: return s.m_dwColor >> 24;
    case Field::Red: return (s.m_dwColor >> 16) & 0xFF;
    case Field::Green: return (s.m_dwColor >> 8) & 0xFF;
    case Field::Blue: return s.m_dwColor & 0xFF;
    case Field::ScaleX: return s.m_fScaleX;
    case Field::ScaleY: return s.m_fScaleY;
    case Field::RotX: return s.m_vRotation.x;
    case Field::RotZ: return s.m_vRotation.z;
    case Field::Var: {
      int k = index - SPRT_VAR_FIRST;
      if (k < 4) return s.m_anVarA[k];
      if (k < 8) return s.m_afVar[k - 4];
      return s.m_anVarB[k - 8];
    }
    case Field::ArgF: {
      // Walk to the instruction by the size fields.
      size_t at = 0;
      for (int i = 0; i < index; ++i) at += SprtInstruction::Size(code.data() + at);
      return SprtInstruction::ArgF(code.data() + at, 0);
    }
  }
  return 0;
}

// A compare-and-jump after the set-up: taken, it jumps to the block at
// time 5 that publishes 2 and stops there (the clock then reads 5); not
// taken, the next instruction publishes 1 and stops at time 0.
OpRow Compare(const char* name, Op op, std::function<void(SprtScriptBuilder&)> setup, SprtArg a, SprtArg b,
              uint16_t mask, bool taken) {
  OpRow row;
  row.name = name;
  row.build = [=](SprtScriptBuilder& s) {
    setup(s);
    // The jump (24 bytes), UserValue (12) and Stop (8) before the target.
    const int32_t target = static_cast<int32_t>(s.Offset()) + 24 + 12 + 8;
    s.Op(O(op), 0, {a, b, I(target), I(5)}, mask)
        .Op(O(Op::UserValue), 0, {I(1)})
        .Op(O(Op::Stop), 0)
        .Op(O(Op::UserValue), 5, {I(2)})
        .Op(O(Op::Stop), 5)
        .Op(O(Op::End), 5);
  };
  row.probes = {{0, Field::User, 0, taken ? 2.0 : 1.0}, {0, Field::Clock, 0, taken ? 5.0 : 0.0}};
  return row;
}

void NoSetup(SprtScriptBuilder&) {}
// Float variables 10004 := a and 10005 := b.
std::function<void(SprtScriptBuilder&)> Floats(float a, float b) {
  return [=](SprtScriptBuilder& s) {
    s.Op(O(Op::FSet), 0, {F(10004), F(a)}, 0x1).Op(O(Op::FSet), 0, {F(10005), F(b)}, 0x1);
  };
}
std::function<void(SprtScriptBuilder&)> Int10000(int32_t v) {
  return [=](SprtScriptBuilder& s) { s.Op(O(Op::ISet), 0, {I(10000), I(v)}, 0x1); };
}

constexpr float kTwoPi = 6.2831855f;

std::vector<OpRow> OpRows() {
  std::vector<OpRow> rows = {
      // Ops 67-78: odd opcodes compare ints, even ones floats. Negative int
      // literals read as floats are NaNs, which no comparison but != holds;
      // the floats 2.25 and 2.75 read as ints are both 2.
      Compare("JumpIEq equal", Op::JumpIEq, NoSetup, I(-1), I(-1), 0, true),
      Compare("JumpIEq unequal", Op::JumpIEq, NoSetup, I(-1), I(1), 0, false),
      Compare("JumpINe unequal", Op::JumpINe, NoSetup, I(-1), I(1), 0, true),
      Compare("JumpINe equal", Op::JumpINe, NoSetup, I(7), I(7), 0, false),
      Compare("JumpILt less", Op::JumpILt, NoSetup, I(-1), I(1), 0, true),
      Compare("JumpILt greater", Op::JumpILt, NoSetup, I(1), I(-1), 0, false),
      Compare("JumpILe equal", Op::JumpILe, NoSetup, I(-1), I(-1), 0, true),
      Compare("JumpILe greater", Op::JumpILe, NoSetup, I(2), I(1), 0, false),
      Compare("JumpIGt greater", Op::JumpIGt, NoSetup, I(1), I(-1), 0, true),
      Compare("JumpIGt less", Op::JumpIGt, NoSetup, I(-1), I(1), 0, false),
      Compare("JumpIGe equal", Op::JumpIGe, NoSetup, I(-1), I(-1), 0, true),
      Compare("JumpIGe less", Op::JumpIGe, NoSetup, I(-2), I(-1), 0, false),
      Compare("JumpFEq equal", Op::JumpFEq, Floats(2.25f, 2.25f), F(10004), F(10005), 0x3, true),
      Compare("JumpFEq unequal", Op::JumpFEq, Floats(2.25f, 2.75f), F(10004), F(10005), 0x3, false),
      Compare("JumpFNe unequal", Op::JumpFNe, Floats(2.25f, 2.75f), F(10004), F(10005), 0x3, true),
      Compare("JumpFNe equal", Op::JumpFNe, Floats(1.5f, 1.5f), F(10004), F(10005), 0x3, false),
      Compare("JumpFLt less", Op::JumpFLt, Floats(2.25f, 2.75f), F(10004), F(10005), 0x3, true),
      Compare("JumpFLt greater", Op::JumpFLt, Floats(2.75f, 2.25f), F(10004), F(10005), 0x3, false),
      Compare("JumpFLe equal", Op::JumpFLe, Floats(2.25f, 2.25f), F(10004), F(10005), 0x3, true),
      Compare("JumpFLe greater", Op::JumpFLe, Floats(2.75f, 2.25f), F(10004), F(10005), 0x3, false),
      Compare("JumpFGt greater", Op::JumpFGt, Floats(2.75f, 2.25f), F(10004), F(10005), 0x3, true),
      Compare("JumpFGt less", Op::JumpFGt, Floats(2.25f, 2.75f), F(10004), F(10005), 0x3, false),
      Compare("JumpFGe greater", Op::JumpFGe, Floats(2.75f, 2.25f), F(10004), F(10005), 0x3, true),
      Compare("JumpFGe less", Op::JumpFGe, Floats(-1.5f, -1.25f), F(10004), F(10005), 0x3, false),
      // Across the kinds: an int compare reads its arguments as ints (so a
      // variable code is the int 10004) and truncates float variables; a
      // float compare reads them as floats (the code is the float 10000.0)
      // and converts an int variable.
      Compare("JumpIEq truncates float variables", Op::JumpIEq, Floats(2.25f, 2.75f), I(10004), I(10005), 0x3,
              true),
      Compare("JumpFGt int variable against a float literal", Op::JumpFGt, Int10000(3), F(10000), F(2.5f), 0x1,
              true),
      Compare("JumpILt int variable against a literal", Op::JumpILt, Int10000(-5), I(10000), I(-4), 0x1, true),

      // Op 15: from the current alpha to the low byte of a, linear; bytes
      // truncate (127.5 is 127).
      {"AlphaFade to the low byte",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::Alpha), 0, {I(0)}).Op(O(Op::AlphaFade), 0, {I(0x1FF), I(2)});
       },
       {{0, Field::Alpha, 0, 127}, {1, Field::Alpha, 0, 255}, {2, Field::Alpha, 0, 255}}},
      // From 255 to 200 over a variable's 4 frames: 241.25, 227.5, 213.75, 200.
      {"AlphaFade frames from a variable",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10001), I(4)}, 0x1).Op(O(Op::AlphaFade), 0, {I(200), I(10001)}, 0x2);
       },
       {{0, Field::Alpha, 0, 241}, {1, Field::Alpha, 0, 227}, {2, Field::Alpha, 0, 213}, {3, Field::Alpha, 0, 200}}},
      // Op 29: from the scale (1, 1) to (3, 0.5) over 4 frames, linear.
      {"ScaleTo linear",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ScaleTo), 0, {F(3), F(0.5f), I(4)});
       },
       {{0, Field::ScaleX, 0, 1.5},
        {0, Field::ScaleY, 0, 0.875},
        {1, Field::ScaleX, 0, 2.0},
        {2, Field::ScaleY, 0, 0.625},
        {3, Field::ScaleX, 0, 3.0},
        {3, Field::ScaleY, 0, 0.5},
        {5, Field::ScaleX, 0, 3.0}}},
      // All three arguments through variables: to (2, 2) over 2 frames.
      {"ScaleTo from variables",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10004), F(2)}, 0x1)
             .Op(O(Op::ISet), 0, {I(10000), I(2)}, 0x1)
             .Op(O(Op::ScaleTo), 0, {F(10004), F(10004), I(10000)}, 0x7);
       },
       {{0, Field::ScaleX, 0, 1.5}, {0, Field::ScaleY, 0, 1.5}, {1, Field::ScaleX, 0, 2.0}}},
      // Op 34 with curve 1 (t squared): 64 × 1/16, 1/4, 9/16, 1.
      {"AlphaTo squared",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::Alpha), 0, {I(0)}).Op(O(Op::AlphaTo), 0, {I(4), I(SprtCurve::EaseIn2), I(0x140)});
       },
       {{0, Field::Alpha, 0, 4}, {1, Field::Alpha, 0, 16}, {2, Field::Alpha, 0, 36}, {3, Field::Alpha, 0, 64}}},
      // Its target is literal even with the mask bit set: 10000's low byte
      // is 0x10, halfway 8.
      {"AlphaTo takes its target literally",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10000), I(0x80)}, 0x1)
             .Op(O(Op::Alpha), 0, {I(0)})
             .Op(O(Op::AlphaTo), 0, {I(2), I(SprtCurve::Linear), I(10000)}, 0x4);
       },
       {{0, Field::Alpha, 0, 8}, {1, Field::Alpha, 0, 16}}},
      // A new interpolation starts from where the running one stands: 50,
      // 100, then from 100 to 0 over 2 frames.
      {"AlphaTo restarted from the current alpha",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::Alpha), 0, {I(0)})
             .Op(O(Op::AlphaTo), 0, {I(4), I(SprtCurve::Linear), I(200)})
             .Op(O(Op::AlphaTo), 2, {I(2), I(SprtCurve::Linear), I(0)});
       },
       {{0, Field::Alpha, 0, 50}, {1, Field::Alpha, 0, 100}, {2, Field::Alpha, 0, 50}, {3, Field::Alpha, 0, 0}}},
      // Op 35 with curve 4 (1 - (1 - t)^2): halfway 0.75 of the way; the end
      // z = 4 wraps to 4 - 2 pi.
      {"RotateTo decelerating and wrapped",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::RotateTo), 0, {I(2), I(SprtCurve::EaseOut2), F(1), F(0), F(4)});
       },
       {{0, Field::RotX, 0, 0.75}, {0, Field::RotZ, 0, 3.0}, {1, Field::RotX, 0, 1.0}, {1, Field::RotZ, 0, 4.0 - kTwoPi}}},
      // From the current rotation: 3 to -3 passes through 0, not through pi.
      // From the current rotation, frames from a variable: 3 to -3 passes
      // through 0, not through pi.
      {"RotateTo from the current rotation",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10000), I(2)}, 0x1)
             .Op(O(Op::Rotate), 0, {F(3), F(0), F(0)})
             .Op(O(Op::RotateTo), 0, {I(10000), I(SprtCurve::Linear), F(-3), F(0), F(0)}, 0x1);
       },
       {{0, Field::RotX, 0, 0.0}, {1, Field::RotX, 0, -3.0}}},
      // Op 36 with curve 2 (t cubed): halfway 1/8 of the way.
      {"ScaleToCurve cubed",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ScaleToCurve), 0, {I(2), I(SprtCurve::EaseIn3), F(3), F(-1)});
       },
       {{0, Field::ScaleX, 0, 1.25}, {0, Field::ScaleY, 0, 0.75}, {1, Field::ScaleX, 0, 3.0}, {1, Field::ScaleY, 0, -1.0}}},

      // Op 48 reads its destination through the mask like a value; the
      // result goes to a float variable, else into the argument itself.
      {"FMod of a float variable",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10004), F(7.5f)}, 0x1).Op(O(Op::FMod), 0, {F(10004), F(2)}, 0x1);
       },
       {{0, Field::Var, 10004, 1.5}}},
      {"FMod keeps the dividend's sign",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10005), F(-7.5f)}, 0x1)
             .Op(O(Op::FSet), 0, {F(10006), F(2)}, 0x1)
             .Op(O(Op::FMod), 0, {F(10005), F(10006)}, 0x3);
       },
       {{0, Field::Var, 10005, -1.5}, {0, Field::Var, 10006, 2.0}}},
      {"FMod of a literal writes its argument",
       [](SprtScriptBuilder& s) { s.Op(O(Op::FMod), 0, {F(7.5f), F(2)}); },
       {{0, Field::ArgF, 0, 1.5}}},
      // A masked destination naming an int variable: the value read is that
      // variable (7), the result (1) goes into the argument, the variable
      // stays.
      {"FMod masked destination naming an int variable",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10000), I(7)}, 0x1).Op(O(Op::FMod), 0, {F(10000), F(2)}, 0x1);
       },
       {{0, Field::ArgF, 1, 1.0}, {0, Field::Var, 10000, 7.0}}},
      // Unlike FAdd, which reads such a destination in place: 10000 + 2.
      {"FAdd reads the same destination in place",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10000), I(7)}, 0x1).Op(O(Op::FAdd), 0, {F(10000), F(2)}, 0x1);
       },
       {{0, Field::ArgF, 1, 10002.0}, {0, Field::Var, 10000, 7.0}}},

      // Ops 61-65 of x in radians, x through the mask.
      {"Sin of a float variable",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10005), F(0.52359878f)}, 0x1).Op(O(Op::Sin), 0, {F(10004), F(10005)}, 0x3);
       },
       {{0, Field::Var, 10004, 0.5}}},
      {"Sin of an int variable",  // sin 3
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10001), I(3)}, 0x1).Op(O(Op::Sin), 0, {F(10004), F(10001)}, 0x3);
       },
       {{0, Field::Var, 10004, 0.14112}}},
      {"Cos of 0 and of pi",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::Cos), 0, {F(10004), F(0)}, 0x1).Op(O(Op::Cos), 0, {F(10005), F(3.14159265f)}, 0x1);
       },
       {{0, Field::Var, 10004, 1.0}, {0, Field::Var, 10005, -1.0}}},
      {"Tan of pi/4", [](SprtScriptBuilder& s) { s.Op(O(Op::Tan), 0, {F(10006), F(0.78539816f)}, 0x1); },
       {{0, Field::Var, 10006, 1.0}}},
      {"Acos of 0.5 is pi/3", [](SprtScriptBuilder& s) { s.Op(O(Op::Acos), 0, {F(10007), F(0.5f)}, 0x1); },
       {{0, Field::Var, 10007, 1.0471976}}},
      {"Atan of -1 is -pi/4", [](SprtScriptBuilder& s) { s.Op(O(Op::Atan), 0, {F(10004), F(-1)}, 0x1); },
       {{0, Field::Var, 10004, -0.7853982}}},
      {"Sin into a literal destination", [](SprtScriptBuilder& s) { s.Op(O(Op::Sin), 0, {F(0), F(1.5707964f)}); },
       {{0, Field::ArgF, 0, 1.0}}},

      // Op 66 brings its destination into [-pi, pi], correcting by 2 pi as
      // often as needed.
      {"NormAngle of 4", [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10004), F(4)}, 0x1).Op(O(Op::NormAngle), 0, {F(10004)}, 0x1);
       },
       {{0, Field::Var, 10004, 4.0 - kTwoPi}}},
      {"NormAngle of -7", [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10004), F(-7)}, 0x1).Op(O(Op::NormAngle), 0, {F(10004)}, 0x1);
       },
       {{0, Field::Var, 10004, -7.0 + kTwoPi}}},
      {"NormAngle of 10 takes two corrections", [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10004), F(10)}, 0x1).Op(O(Op::NormAngle), 0, {F(10004)}, 0x1);
       },
       {{0, Field::Var, 10004, 10.0 - 2 * kTwoPi}}},
      {"NormAngle of 3 stays", [](SprtScriptBuilder& s) {
         s.Op(O(Op::FSet), 0, {F(10004), F(3)}, 0x1).Op(O(Op::NormAngle), 0, {F(10004)}, 0x1);
       },
       {{0, Field::Var, 10004, 3.0}}},
      {"NormAngle of a literal writes its argument",
       [](SprtScriptBuilder& s) { s.Op(O(Op::NormAngle), 0, {F(4)}); }, {{0, Field::ArgF, 0, 4.0 - kTwoPi}}},

      // Ops 8 and 9 read their word literally whatever the mask: 10000 is
      // 0x2710, not the variable's 0x123456.
      {"Alpha ignores the variable mask",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10000), I(0x123456)}, 0x1).Op(O(Op::Alpha), 0, {I(10000)}, 0x1);
       },
       {{0, Field::Alpha, 0, 0x10}, {0, Field::Red, 0, 0xFF}}},
      {"Color ignores the variable mask",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10000), I(0x123456)}, 0x1).Op(O(Op::Color), 0, {I(10000)}, 0x1);
       },
       {{0, Field::Red, 0, 0x00}, {0, Field::Green, 0, 0x27}, {0, Field::Blue, 0, 0x10}, {0, Field::Alpha, 0, 0xFF}}},
  };
  return rows;
}

}  // namespace

TEST_F(SpriteScriptTest, OpcodeTable) {
  for (const OpRow& row : OpRows()) {
    SCOPED_TRACE(row.name);
    m_Sprt = SprtInf();
    SprtScriptBuilder b;
    row.build(b);
    // Every script runs on (its interpolations stepping) until frame 1000.
    b.Op(O(Op::Nop), 1000).Op(O(Op::End), 1000);
    int last = 0;
    for (const Probe& p : row.probes) last = std::max(last, p.call);
    Start(b);
    for (int call = 0; call <= last; ++call) {
      if (call) Run();
      for (const Probe& p : row.probes) {
        if (p.call != call) continue;
        EXPECT_NEAR(Read(m_Sprt, m_Code, p.field, p.index), p.value, 1e-5)
            << "call " << call << ", field " << static_cast<int>(p.field) << " " << p.index;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// RunScript takes a short step for an instance that only waits (at a stop or
// before its next instruction's time), which skips the motion and the scroll
// where they would change nothing. Each row runs one instance through RunScript and another through
// RunScriptFull, each on its own copy of the script, with the same owner
// writes and game speed before every call, and compares after every call
// every byte of the instances (script pointers as offsets into their code),
// the code bytes (literal destinations are written there) and the random
// generator.

namespace {

struct ShortStepRow {
  const char* name;
  std::function<void(SprtScriptBuilder&)> build;
  std::vector<float> speeds;                           // of call k; the last one repeats
  std::function<void(int, SprtInf&, SprtCtrlInf&)> owner;  // before call k; may be empty
};

constexpr int kShortStepCalls = 48;

std::vector<ShortStepRow> ShortStepRows() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<ShortStepRow> rows = {
      {"stops, interrupts to labels that fade and hide, an unmatched one",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::Sprite), 0, {I(0)})
             .Op(O(Op::ScrollSpeedU), 0, {F(0.3f)})
             .Op(O(Op::ScrollSpeedV), 0, {F(-0.45f)})
             .Op(O(Op::Stop), 0)
             .Op(O(Op::Label), 0, {I(3)})
             .Op(O(Op::AlphaFade), 0, {I(0), I(8)})
             .Op(O(Op::Stop), 2)
             .Op(O(Op::Label), 0, {I(4)})
             .Op(O(Op::StopHide), 0)
             .Op(O(Op::End), 0);
       },
       {1.0f},
       [](int call, SprtInf& s, SprtCtrlInf&) {
         if (call == 10) s.SetInterrupt(3);
         if (call == 30) s.SetInterrupt(4);
         if (call == 36) s.m_dwFlags |= SprtFlags::Visible;  // the stop hides it again
         if (call == 40) s.SetInterrupt(9);
       }},
      {"waits on instruction times, moves, scrolls over the wrap",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::Sprite), 0, {I(1)})
             .Op(O(Op::ScrollU), 0, {F(0.9f)})
             .Op(O(Op::ScrollSpeedU), 0, {F(0.25f)})
             .Op(O(Op::UserValue), 12, {I(1)})
             .Op(O(Op::Move), 20, {F(10), F(20), F(0), I(6)})
             .Op(O(Op::UserValue), 40, {I(2)})
             .Op(O(Op::Stop), 44)
             .Op(O(Op::End), 0);
       },
       {1.0f},
       {}},
      {"motion comes and goes: velocities (-0, NaN), growth, curves",
       [nan](SprtScriptBuilder& s) {
         s.Op(O(Op::AngularVel), 0, {F(0.05f), F(0), F(0)})
             .Op(O(Op::AngularVel), 2, {F(0), F(0.07f), F(0)})
             .Op(O(Op::AngularVel), 4, {F(0), F(0), F(0.1f)})
             .Op(O(Op::AngularVel), 6, {F(0), F(0), F(0)})
             .Op(O(Op::AngularVel), 8, {F(-0.0f), F(-0.0f), F(-0.0f)})
             .Op(O(Op::ScaleGrowth), 10, {F(0.01f), F(0)})
             .Op(O(Op::ScaleGrowth), 12, {F(0), F(0.02f)})
             .Op(O(Op::ScaleGrowth), 14, {F(0), F(0)})
             .Op(O(Op::ScaleGrowth), 15, {F(-0.0f), F(-0.0f)})
             .Op(O(Op::AngularVel), 18, {F(nan), F(0), F(0)})
             .Op(O(Op::AngularVel), 22, {F(0), F(0), F(0)})
             .Op(O(Op::RotateTo), 24, {I(6), I(SprtCurve::EaseOut2), F(0), F(0), F(3)})
             .Op(O(Op::ScaleToCurve), 26, {I(5), I(SprtCurve::EaseIn3), F(2), F(3)})
             .Op(O(Op::ColorTo), 28, {I(7), I(SprtCurve::Linear), I(0x102030)})
             .Op(O(Op::AlphaTo), 29, {I(3), I(SprtCurve::EaseOut4), I(0x40)})
             .Op(O(Op::Stop), 30)
             .Op(O(Op::End), 0);
       },
       {1.0f},
       {}},
      {"waits, loops, a random draw each turn, a negative clock",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ISet), 0, {I(10000), I(3)}, 0x1);
         const int32_t loop = static_cast<int32_t>(s.Offset());
         s.Op(O(Op::Wait), 0, {I(2)})
             .Op(O(Op::FRandom), 0, {F(10004), F(5)}, 0x1)
             .Op(O(Op::IAdd), 0, {I(10001), I(1)}, 0x1)
             .Op(O(Op::Loop), 0, {I(10000), I(loop), I(0)}, 0x1);
         const int32_t after = static_cast<int32_t>(s.Offset()) + 16;
         s.Op(O(Op::Jump), 0, {I(after), I(-5)})
             .Op(O(Op::UserValue), 0, {I(3)})
             .Op(O(Op::Stop), 3)
             .Op(O(Op::End), 0);
       },
       {1.0f},
       {}},
      {"the owner writes scrolls, timers, velocity, flags, a stale slot",
       [](SprtScriptBuilder& s) { s.Op(O(Op::Sprite), 0, {I(0)}).Op(O(Op::Stop), 0).Op(O(Op::End), 0); },
       {1.0f},
       [nan](int call, SprtInf& s, SprtCtrlInf& m) {
         if (call == 3) s.m_fScrollU = 3.5f;
         if (call == 6) s.m_fScrollSpeedV = 0.75f;
         if (call == 9) {
           s.m_fScrollU = -0.0f;
           s.m_fScrollV = nan;
         }
         if (call == 12) {
           s.m_aInterpClock[SPRT_INTERP_SCALE].Start(0);
           s.m_aInterpDuration[SPRT_INTERP_SCALE].Start(5);
         }
         if (call == 18) {
           s.m_aInterpClock[SPRT_INTERP_ALPHA].Start(0);
           s.m_aInterpDuration[SPRT_INTERP_ALPHA].Start(-3);  // not running
         }
         if (call == 19) {
           s.m_abColorTo[3] = 0x10;
           s.m_aInterpDuration[SPRT_INTERP_ALPHA].Start(1);  // one frame
         }
         if (call == 20) s.m_vAngularVelocity.z = 2.0f;  // only the top exponent bit
         if (call == 21) s.m_vAngularVelocity.z = 0.0f;
         if (call == 22) s.m_fGrowthX = -2.0f;
         if (call == 23) s.m_fGrowthX = 0.0f;
         if (call == 24) s.m_vAngularVelocity.z = 0.2f;
         if (call == 25) s.m_vAngularVelocity.z = 0.0f;
         if (call == 26) s.m_Clock.fraction = 0.5f;
         if (call == 27) {
           s.m_fScrollSpeedV = 0.0f;  // both speeds +0 from here on
           s.m_fScrollU = -0.0f;
           s.m_fScrollV = 0.25f;
         }
         if (call == 28) {
           s.m_dwFlags &= ~SprtFlags::Enabled;
           s.m_fScrollU = 1.0f;
         }
         if (call == 29) s.m_fScrollV = 1.0f;
         if (call == 30) s.m_fScrollU = 0.99999994f;  // the last offset below 1
         if (call == 31) {
           s.m_fScrollU = -1e-45f;
           s.m_fScrollV = nan;
         }
         if (call == 32) {
           s.m_bScriptSlot = 1;
           s.m_dwScriptGeneration = m.m_adwSlotGeneration[0] + 1;
         }
       }},
      {"game speeds: half, just over and at the threshold, NaN, double",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::Sprite), 0, {I(0)})
             .Op(O(Op::ScrollSpeedU), 0, {F(0.125f)})
             .Op(O(Op::UserValue), 6, {I(1)})
             .Op(O(Op::AlphaFade), 7, {I(0x20), I(4)})
             .Op(O(Op::Stop), 9)
             .Op(O(Op::Label), 0, {I(2)})
             .Op(O(Op::Nop), 20)
             .Op(O(Op::StopHide), 30)
             .Op(O(Op::End), 0);
       },
       {1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.995f, 0.99f, 0.99f, 1.0f, 1.0f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
        2.0f, 1.0f, 1.0f, 1.0f, 0.7f, 1.0f, nan, 1.0f, 1.0f, 1.0f, 1.0f, 0.25f, 1.0f},
       [](int call, SprtInf& s, SprtCtrlInf&) {
         if (call == 14) s.SetInterrupt(2);
       }},
      {"a damaged stop (size below the header) is never executed",
       [](SprtScriptBuilder& s) {
         s.Op(O(Op::ScrollSpeedU), 0, {F(0.5f)}).RawOp(O(Op::Stop), 0, 4, {}).Op(O(Op::End), 0);
       },
       {1.0f},
       {}},
  };
  return rows;
}

std::vector<uint8_t> InstanceBytes(const SprtInf& s, const std::vector<uint8_t>& code) {
  std::vector<uint8_t> bytes(sizeof s);
  std::memcpy(bytes.data(), &s, sizeof s);
  auto offset = [&](size_t field, const uint8_t* p) {
    const int64_t v = p ? (p - code.data()) + 1 : 0;  // 0: null
    std::memset(bytes.data() + field, 0, sizeof p);
    std::memcpy(bytes.data() + field, &v, sizeof v);
  };
  static_assert(sizeof(uint8_t*) == sizeof(int64_t), "pointer fields hold the offsets");
  offset(offsetof(SprtInf, m_pScriptStart), s.m_pScriptStart);
  offset(offsetof(SprtInf, m_pScript), s.m_pScript);
  return bytes;
}

// After every call: the instance, its code and the generator.
struct StepTrace {
  std::vector<std::vector<uint8_t>> instance, code;
  std::vector<uint16_t> random;
  std::vector<int> result;
};

StepTrace RunShortStepRow(SprtCtrlInf& m, const ShortStepRow& row, bool full) {
  SprtScriptBuilder b;
  row.build(b);
  std::vector<uint8_t> code = b.Bytes();
  g_Random.m_wState = 0x1234;
  g_Random.m_dwCallCount = 0;
  g_Supervisor.m_fGameSpeed = row.speeds[0];
  SprtInf s;
  m.SetScript(&s, code.data());
  StepTrace t;
  for (int call = 1; call <= kShortStepCalls; ++call) {
    g_Supervisor.m_fGameSpeed = row.speeds[std::min<size_t>(call, row.speeds.size() - 1)];
    if (row.owner) row.owner(call, s, m);
    t.result.push_back(full ? m.RunScriptFull(&s) : m.RunScript(&s));
    t.instance.push_back(InstanceBytes(s, code));
    t.code.push_back(code);
    t.random.push_back(g_Random.m_wState);
  }
  g_Supervisor.m_fGameSpeed = 1.0f;
  return t;
}

size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

}  // namespace

TEST_F(SpriteScriptTest, ShortStepLeavesTheBytesOfTheFullStep) {
  for (const ShortStepRow& row : ShortStepRows()) {
    SCOPED_TRACE(row.name);
    const StepTrace fast = RunShortStepRow(*m_pMgr, row, false);
    const StepTrace full = RunShortStepRow(*m_pMgr, row, true);
    for (int k = 0; k < kShortStepCalls; ++k) {
      ASSERT_EQ(fast.instance[k], full.instance[k])
          << "call " << k + 1 << ": first different byte " << FirstDifference(fast.instance[k], full.instance[k]);
      ASSERT_EQ(fast.code[k], full.code[k]) << "call " << k + 1;
      ASSERT_EQ(fast.random[k], full.random[k]) << "call " << k + 1;
      ASSERT_EQ(fast.result[k], full.result[k]) << "call " << k + 1;
    }
  }
}
