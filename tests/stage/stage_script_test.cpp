// The background script frame by frame: camera keys and their curves, jumps
// with the scenery shift, label requests, waits, fog transitions, backdrops,
// the spell background, the objects' sprites and the tint requests.
#include <gtest/gtest.h>

#include <cmath>

#include "stage_test_util.h"

namespace {

using namespace stage_test;

class StageScript : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_F.Init(nullptr)); }
  void TearDown() override { m_F.Shutdown(); }

  // Loads a stage of one object holding the given script.
  void Load(const std::vector<StdInstrDesc>& script, StdFileDesc desc = {}) {
    desc.script = script;
    ASSERT_TRUE(m_F.OpenStage(desc));
    ASSERT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) CStageBg::OnUpdate(&g_StageBg);
  }
  CStageBg& Bg() { return g_StageBg; }

  StageFixture m_F;
};

TEST_F(StageScript, EyeKeysSetAtOnceOrInterpolateLinearly) {
  Load({StdInstrF(0, STD_OP_EYE_KEY, 0, 0, 0), StdInstrF(0, STD_OP_EYE_KEY, 60, -120, 6),
        StdInstrI(0, STD_OP_EYE_INTERP, 60, INTERP_LINEAR), StdInstrF(100, STD_OP_EYE_KEY, 5, 5, 5)});
  for (int k = 1; k <= 61; ++k) {
    Step();
    const float t = static_cast<float>(k > 60 ? 60 : k);
    ASSERT_FLOAT_EQ(Bg().m_Camera.eye.x, t) << k;
    ASSERT_FLOAT_EQ(Bg().m_Camera.eye.y, -2.0f * t) << k;
    ASSERT_FLOAT_EQ(Bg().m_Camera.eye.z, t / 10.0f) << k;
  }
  EXPECT_EQ(Bg().m_anChannelFrames[STAGE_CHANNEL_EYE], 0);
  EXPECT_EQ(Bg().m_CameraFrom.eye, Vec(0, 0, 0));
  EXPECT_EQ(Bg().m_CameraTo.eye, Vec(60, -120, 6));
  // A key with no interpolation running moves the eye at once.
  Step(39);
  EXPECT_EQ(Bg().m_Camera.eye, Vec(60, -120, 6));
  Step();
  EXPECT_EQ(Bg().m_Camera.eye, Vec(5, 5, 5));
  EXPECT_EQ(Bg().m_CameraFrom.eye, Vec(60, -120, 6));
}

TEST_F(StageScript, CameraCurvesPerMode) {
  struct Case {
    int mode;
    float expect[5];  // after updates 1-4 and 5 (the channel stops on 5)
  };
  const Case cases[] = {
      {INTERP_LINEAR, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},
      {INTERP_EASE_OUT2, {0.4375f, 0.75f, 0.9375f, 1.0f, 1.0f}},
      {INTERP_EASE_OUT3, {0.578125f, 0.875f, 0.984375f, 1.0f, 1.0f}},
      {INTERP_EASE_OUT4, {0.68359375f, 0.9375f, 0.99609375f, 1.0f, 1.0f}},
      {INTERP_EASE_IN2, {0.0625f, 0.25f, 0.5625f, 1.0f, 1.0f}},
      {INTERP_EASE_IN3, {0.015625f, 0.125f, 0.421875f, 1.0f, 1.0f}},
      {INTERP_EASE_IN4, {0.00390625f, 0.0625f, 0.31640625f, 1.0f, 1.0f}},
      {9, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},  // unknown modes are linear
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The same curve on the facing, up and fov channels at once.
    Load({StdInstrF(0, STD_OP_FACING_KEY, 0, 0, 0), StdInstrF(0, STD_OP_FACING_KEY, 0, 0, 100),
          StdInstrI(0, STD_OP_FACING_INTERP, 4, c.mode), StdInstrF(0, STD_OP_UP_KEY, 0, 0, 0),
          StdInstrF(0, STD_OP_UP_KEY, 0, 8, 0), StdInstrI(0, STD_OP_UP_INTERP, 4, c.mode),
          StdInstrF(0, STD_OP_FOV_KEY, 0), StdInstrF(0, STD_OP_FOV_KEY, 2), StdInstrI(0, STD_OP_FOV_INTERP, 4, c.mode)});
    for (int k = 0; k < 5; ++k) {
      Step();
      EXPECT_FLOAT_EQ(Bg().m_Camera.facing.z, 100.0f * c.expect[k]) << k;
      EXPECT_FLOAT_EQ(Bg().m_Camera.up.y, 8.0f * c.expect[k]) << k;
      EXPECT_FLOAT_EQ(Bg().m_Camera.fov, 2.0f * c.expect[k]) << k;
      EXPECT_FLOAT_EQ(Bg().m_Camera.facingNormalized.z, 1.0f) << k;
    }
    for (int ch = 0; ch < STAGE_CHANNEL_COUNT; ++ch) EXPECT_EQ(Bg().m_anChannelFrames[ch], 0);
  }
}

TEST_F(StageScript, HermiteCurvesOnEachVectorChannel) {
  // From 0 to 1 with start tangent 4 and end tangent 0, over 4 frames.
  const float expect[4] = {0.71875f, 1.0f, 1.03125f, 1.0f};
  const int16_t firstOp[3] = {STD_OP_EYE_FROM, STD_OP_FACING_FROM, STD_OP_UP_FROM};
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE(ch);
    const int16_t op = firstOp[ch];
    Load({StdInstrF(0, op, 0, 0, 0), StdInstrF(0, static_cast<int16_t>(op + 1), 1, 10, -1),
          StdInstrF(0, static_cast<int16_t>(op + 2), 4, 40, -4), StdInstrF(0, static_cast<int16_t>(op + 3), 0, 0, 0),
          StdInstrI(0, static_cast<int16_t>(op + 4), 4)});
    EXPECT_EQ(Bg().m_anChannelMode[ch], 0);
    for (int k = 0; k < 4; ++k) {
      Step();
      const StageCamera& c = Bg().m_Camera;
      const Vec& v = ch == 0 ? c.eye : ch == 1 ? c.facing : c.up;
      EXPECT_FLOAT_EQ(v.x, expect[k]) << k;
      EXPECT_FLOAT_EQ(v.y, 10.0f * expect[k]) << k;
      EXPECT_FLOAT_EQ(v.z, -expect[k]) << k;
    }
    EXPECT_EQ(Bg().m_anChannelMode[ch], INTERP_HERMITE);
  }
  // Hermite on the fov channel reads as linear.
  Load({StdInstrF(0, STD_OP_FOV_KEY, 0), StdInstrF(0, STD_OP_FOV_KEY, 1), StdInstrI(0, STD_OP_FOV_INTERP, 4, INTERP_HERMITE)});
  Step();
  EXPECT_FLOAT_EQ(Bg().m_Camera.fov, 0.25f);
  EXPECT_FLOAT_EQ(HermiteInterp(2, 5, 0, 0, 0.5f), 3.5f);
}

TEST_F(StageScript, SlowGameSpeedStretchesClocks) {
  g_Supervisor.m_fGameSpeed = 0.5f;
  Load({StdInstrF(0, STD_OP_EYE_KEY, 0, 0, 0), StdInstrF(0, STD_OP_EYE_KEY, 4, 0, 0),
        StdInstrI(0, STD_OP_EYE_INTERP, 4, INTERP_LINEAR), StdInstrI(3, STD_OP_CLEAR_COLOR, 7)});
  const float eye[8] = {0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4};
  for (int k = 0; k < 8; ++k) {
    Step();
    EXPECT_FLOAT_EQ(Bg().m_Camera.eye.x, eye[k]) << k;
    // The instruction at time 3 runs once the clock shows 3 (six updates).
    EXPECT_EQ(Bg().m_dwClearColor, k >= 6 ? 7u : 0u) << k;
  }
  g_Supervisor.m_fGameSpeed = 1.0f;
}

TEST_F(StageScript, JumpShiftsTheSceneryByTheEyeKeyAfterIt) {
  Load({StdInstrF(0, STD_OP_EYE_KEY, 0, 0, -300), StdInstrF(0, STD_OP_EYE_KEY, 0, 100, -300),
        StdInstrI(0, STD_OP_EYE_INTERP, 100, INTERP_LINEAR), StdInstrI(50, STD_OP_JUMP, 0, 0)});
  CEffect* scenery = &g_EffectManager.m_aEffects[7];
  CEffect* rising = &g_EffectManager.m_aEffects[8];
  CEffect* other = &g_EffectManager.m_aEffects[9];
  scenery->type = 20;
  rising->type = 31;
  other->type = 27;
  scenery->anchor = rising->anchor = other->anchor = Vec(1, 2, 3);
  Step(50);
  EXPECT_FLOAT_EQ(Bg().m_Camera.eye.y, 50.0f);
  EXPECT_EQ(scenery->anchor, Vec(1, 2, 3));
  Step();  // the jump, then the keys again at time 0
  EXPECT_EQ(Bg().m_bJumped, 0);
  EXPECT_EQ(scenery->anchor, Vec(1, -98, 3));
  EXPECT_EQ(rising->anchor, Vec(1, -98, 3));
  EXPECT_EQ(other->anchor, Vec(1, 2, 3));
  // The key after the jump set the eye at once, the second one started over.
  EXPECT_FLOAT_EQ(Bg().m_Camera.eye.y, 1.0f);
  EXPECT_EQ(Bg().m_ScriptClock.current, 1);
  Step(49);
  EXPECT_FLOAT_EQ(Bg().m_Camera.eye.y, 50.0f);
}

// A loop of two jumps that comes back within one update runs the update's
// whole budget (2 x (101 + 1) + 16 = 220 instructions): 109 shifts, more than
// one pool of them, each anchor taking every one in its order.
TEST_F(StageScript, ManyJumpsInOneUpdateShiftTheSceneryByEachEyeKeyInTurn) {
  const Vec a(0.1f, 7.3f, -300.0f), b(-2.7f, 0.35f, -299.9f);
  std::vector<StdInstrDesc> script = {StdInstrF(0, STD_OP_EYE_KEY, a.x, a.y, a.z), StdInstrI(0, STD_OP_JUMP, 2, 0),
                                      StdInstrF(0, STD_OP_EYE_KEY, b.x, b.y, b.z), StdInstrI(0, STD_OP_JUMP, 0, 0)};
  script.resize(101, StdInstrI(0, STD_OP_CLEAR_COLOR, 1));  // never reached: they raise the budget
  Load(script);
  CEffect* scenery = &g_EffectManager.m_aEffects[3];
  CEffect* other = &g_EffectManager.m_aEffects[4];
  scenery->type = 31;
  other->type = 5;
  scenery->anchor = other->anchor = Vec(1.5f, 2.25f, 3.0f);
  Step();
  Vec expected(1.5f, 2.25f, 3.0f);
  for (int k = 0; k < 109; ++k) expected += k % 2 == 0 ? b - a : a - b;
  EXPECT_EQ(scenery->anchor, expected);
  EXPECT_NE(scenery->anchor, Vec(1.5f, 2.25f, 3.0f));
  EXPECT_EQ(other->anchor, Vec(1.5f, 2.25f, 3.0f));
  EXPECT_EQ(Bg().m_nInstrIndex, 0);
}

TEST_F(StageScript, LabelRequests) {
  Load({StdInstrI(0, STD_OP_CLEAR_COLOR, 1), StdInstrI(0, STD_OP_WAIT_LABEL), StdInstrI(0, STD_OP_CLEAR_COLOR, 2),
        StdInstrI(200, STD_OP_LABEL, 5), StdInstrI(200, STD_OP_CLEAR_COLOR, 3), StdInstrI(210, STD_OP_CLEAR_COLOR, 4),
        StdInstrI(300, STD_OP_LABEL, 6), StdInstrI(300, STD_OP_CLEAR_COLOR, 6)});
  Step(20);
  // Parked at the wait: the clock stands still.
  EXPECT_EQ(Bg().m_dwClearColor, 1u);
  EXPECT_EQ(Bg().m_nInstrIndex, 1);
  EXPECT_EQ(Bg().m_ScriptClock.current, 0);
  // A label the script holds: the instruction after it at the same time
  // runs in the same update.
  Bg().m_nLabelRequest = 5;
  Step();
  EXPECT_EQ(Bg().m_dwClearColor, 3u);
  EXPECT_EQ(Bg().m_nLabelRequest, 0);
  EXPECT_EQ(Bg().m_ScriptClock.current, 201);
  Step(10);
  EXPECT_EQ(Bg().m_dwClearColor, 4u);
  // A label it does not hold is dropped; the script goes on where it stands.
  const int index = Bg().m_nInstrIndex;
  const int clock = Bg().m_ScriptClock.current;
  Bg().m_nLabelRequest = 99;
  Step();
  EXPECT_EQ(Bg().m_nLabelRequest, 0);
  EXPECT_EQ(Bg().m_nInstrIndex, index);
  EXPECT_EQ(Bg().m_ScriptClock.current, clock + 1);
  EXPECT_EQ(Bg().m_dwClearColor, 4u);
}

TEST_F(StageScript, WaitAtALaterTimeStopsTheClockAtOnce) {
  Load({StdInstrI(0, STD_OP_CLEAR_COLOR, 1), StdInstrI(10, STD_OP_WAIT_LABEL), StdInstrI(20, STD_OP_CLEAR_COLOR, 2),
        StdInstrI(20, STD_OP_LABEL, 1), StdInstrI(20, STD_OP_CLEAR_COLOR, 3)});
  Step(100);
  EXPECT_EQ(Bg().m_ScriptClock.current, 0);
  EXPECT_EQ(Bg().m_dwClearColor, 1u);
  Bg().m_nLabelRequest = 1;
  Step();
  EXPECT_EQ(Bg().m_dwClearColor, 3u);
}

TEST_F(StageScript, RunawayJumpsEndTheUpdate) {
  const std::vector<StdInstrDesc> scripts[] = {
      {StdInstrI(0, STD_OP_JUMP, 0, 0)},  // to itself
      // back to a time that is not ahead of the jump
      {StdInstrI(0, STD_OP_CLEAR_COLOR, 1), StdInstrI(10, STD_OP_JUMP, 0, 10)},
  };
  for (const auto& s : scripts) {
    Load(s);
    Step(30);  // returns
    EXPECT_LE(Bg().m_ScriptClock.current, 11);
  }
}

TEST_F(StageScript, SimpleOpcodes) {
  Load({StdInstrF(0, STD_OP_POSITION, 1, 2, 3), StdInstrI(0, STD_OP_CLEAR_COLOR, 0xFF112233),
        StdInstrF(0, STD_OP_FACING_KEY, 1, 0, 0), StdInstrF(0, STD_OP_FACING_KEY, 0, 2, 0),
        StdInstrI(0, 32, 1, 2, 3), StdInstrI(0, 1000), StdInstrI(0, STD_OP_LABEL, 3), StdInstrF(1, STD_OP_UP_KEY, 0, 0, -1)});
  Step();
  EXPECT_EQ(Bg().m_vStagePos, Vec(1, 2, 3));
  EXPECT_EQ(Bg().m_dwClearColor, 0xFF112233u);
  EXPECT_EQ(Bg().m_CameraFrom.facing, Vec(1, 0, 0));
  EXPECT_EQ(Bg().m_CameraTo.facing, Vec(0, 2, 0));
  EXPECT_EQ(Bg().m_Camera.facingNormalized, Vec(0, 1, 0));
  // Opcodes above 31 and labels reached in order do nothing.
  EXPECT_EQ(Bg().m_nInstrIndex, 7);
  Step();
  EXPECT_EQ(Bg().m_Camera.up, Vec(0, 0, -1));
  EXPECT_EQ(Bg().m_nInstrIndex, 8);
}

TEST_F(StageScript, FogChangesAtOnceOrFades) {
  Load({StdInstrFog(0, 0xFF204060u, 100, 400), StdInstrI(10, STD_OP_FOG_FADE, 4), StdInstrFog(10, 0x80A0C0E0u, 300, 800)});
  Step();
  EXPECT_EQ(Bg().m_Fog.color, 0xFF204060u);
  EXPECT_EQ(Bg().m_Fog.start, 100.0f);
  EXPECT_EQ(Bg().m_Fog.end, 400.0f);
  Step(9);
  const uint32_t colors[4] = {0xDF406080u, 0xBF6080A0u, 0x9F80A0C0u, 0x80A0C0E0u};
  for (int k = 0; k < 4; ++k) {
    Step();
    EXPECT_EQ(Bg().m_Fog.color, colors[k]) << k;
    EXPECT_FLOAT_EQ(Bg().m_Fog.start, 100.0f + 50.0f * (k + 1)) << k;
    EXPECT_FLOAT_EQ(Bg().m_Fog.end, 400.0f + 100.0f * (k + 1)) << k;
  }
  EXPECT_EQ(Bg().m_nFogFrames, 0);
  // A negative length lands on the new fog.
  Load({StdInstrI(0, STD_OP_FOG_FADE, -5), StdInstrFog(0, 0xFF0000FFu, 1, 2)});
  Step();
  EXPECT_EQ(Bg().m_Fog.color, 0xFF0000FFu);
  EXPECT_EQ(Bg().m_nFogFrames, 0);
}

TEST_F(StageScript, BackdropsStartAndStop) {
  Load({StdInstrI(0, STD_OP_BACKDROP_A, 1), StdInstrI(0, STD_OP_BACKDROP_B, 2), StdInstrI(5, STD_OP_BACKDROP_B, -1)});
  Step();
  EXPECT_EQ(Bg().m_BackdropA.m_nScript, STAGE_SCRIPT_BASE + 1);
  EXPECT_EQ(Bg().m_BackdropB.m_nScript, STAGE_SCRIPT_BASE + 2);
  EXPECT_EQ(Bg().m_BackdropA.m_nSprite, STAGE_SCRIPT_BASE);
  EXPECT_EQ(Bg().m_BackdropB.m_nSprite, STAGE_SCRIPT_BASE);
  Step(5);
  EXPECT_EQ(Bg().m_BackdropB.m_nSprite, -1);
  EXPECT_EQ(Bg().m_BackdropA.m_nSprite, STAGE_SCRIPT_BASE);
}

TEST_F(StageScript, SpellBackgroundShownAfterSixtyFrames) {
  Load({});
  Bg().m_nSpellBgState = SPELL_BG_FADING_IN;
  Bg().m_nSpellBgCounter = 0;
  Step(60);
  EXPECT_EQ(Bg().m_nSpellBgState, SPELL_BG_FADING_IN);
  EXPECT_EQ(Bg().m_nSpellBgCounter, 60);
  Step();
  EXPECT_EQ(Bg().m_nSpellBgState, SPELL_BG_SHOWN);
  Step(100);
  EXPECT_EQ(Bg().m_nSpellBgState, SPELL_BG_SHOWN);
}

TEST_F(StageScript, ObjectsStopWhenNoneOfTheirScriptsRuns) {
  StdFileDesc d;
  StdObjectDesc ends, started, mixed;
  ends.sprites = {StdSpriteDesc{STD_SPRITE_DRAWN, 1}, StdSpriteDesc{STD_SPRITE_UPDATED, 1}};
  started.sprites = {StdSpriteDesc{2, 1}};        // started, never updated: keeps its script
  mixed.sprites = {StdSpriteDesc{STD_SPRITE_DRAWN, 1}, StdSpriteDesc{STD_SPRITE_DRAWN, 0}};
  d.objects = {ends, started, mixed};
  d.script = {};
  std::map<std::string, Bytes> files;
  files["data/stg1bg.anm"] = WriteAnmFile({WhiteEntry({ShowScript(0, 0), ShowScript(1, 0, 5)})});
  ASSERT_TRUE(m_F.OpenStage(d, files));
  ASSERT_EQ(m_F.Load(), 0);
  Step(3);
  for (const StdObject& o : Bg().m_pFile->objects) EXPECT_EQ(o.flags & STD_OBJECT_RUNNING, STD_OBJECT_RUNNING);
  Step(3);
  const auto& objs = Bg().m_pFile->objects;
  EXPECT_EQ(objs[0].flags & STD_OBJECT_RUNNING, 0);
  EXPECT_EQ(objs[1].flags & STD_OBJECT_RUNNING, STD_OBJECT_RUNNING);
  EXPECT_EQ(objs[2].flags & STD_OBJECT_RUNNING, STD_OBJECT_RUNNING);
  EXPECT_EQ(Bg().m_pSprites[2].m_Clock.current, 1);  // never stepped after its start
}

TEST(StageTint, RequestsBlendPairwise) {
  CStageBg& bg = g_StageBg;
  bg.ResetFields();
  bg.m_dwTintRequest = STAGE_TINT_NONE;
  bg.RequestTint(0x80404040u);
  EXPECT_EQ(bg.m_dwTintRequest, 0x80404040u);
  bg.RequestTint(0x80808080u);
  EXPECT_EQ(bg.m_dwTintRequest, 0x80606060u);
  bg.RequestTint(0x80000000u);
  EXPECT_EQ(bg.m_dwTintRequest, 0x80303030u);
  bg.ResetFields();
}

}  // namespace
