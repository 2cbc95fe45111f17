// The sprite-script interpreter, call by call: golden traces of what each
// RunScript leaves in the instance.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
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
