// The player's own states: the stage start, directions, speeds, the field
// edge, the option formations with their reversals, and the aim angle.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/player/player_fixture.h"

namespace {

using testplayer::PlayerFixture;
constexpr float kPi = 3.14159265358979323846f;

TEST(PlayerDirection, RightWinsOverLeftAndUpOverDown) {
  const struct {
    uint16_t input;
    int direction;
  } cases[] = {
      {0, 0},
      {INPUT_UP, 1},
      {INPUT_DOWN, 2},
      {INPUT_LEFT, 3},
      {INPUT_RIGHT, 4},
      {INPUT_UP | INPUT_LEFT, 5},
      {INPUT_UP | INPUT_RIGHT, 6},
      {INPUT_DOWN | INPUT_LEFT, 7},
      {INPUT_DOWN | INPUT_RIGHT, 8},
      {INPUT_LEFT | INPUT_RIGHT, 4},
      {INPUT_UP | INPUT_DOWN, 1},
      {INPUT_UP | INPUT_DOWN | INPUT_LEFT | INPUT_RIGHT, 6},
      {INPUT_DOWN | INPUT_LEFT | INPUT_RIGHT | INPUT_SHOT, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(PlayerDirection(c.input), c.direction) << std::hex << c.input;
}

TEST_F(PlayerFixture, EveryStageStartsInvulnerableWithBulletsCancelledForSixtyFrames) {
  Start(0);
  EXPECT_EQ(p.m_byState, PLAYER_RESPAWNING);
  EXPECT_FLOAT_EQ(p.m_vPos.x, 192.0f);
  EXPECT_FLOAT_EQ(p.m_vPos.y, 384.0f);
  EXPECT_EQ(p.m_nBombWindow, 15);
  Step();
  EXPECT_EQ(p.m_byState, PLAYER_INVULNERABLE);
  EXPECT_EQ(p.m_nBombWindow, 15);
  EXPECT_EQ(p.m_StateTimer.current, 239);
  EXPECT_EQ(p.m_Sprite.m_dwColor, 0xffffffffu);  // 239 mod 8 = 7
  int dark = 0;
  for (int f = 2; f <= 239; ++f) {
    Step();
    ASSERT_EQ(p.m_byState, PLAYER_INVULNERABLE) << f;
    const bool shouldBeDark = p.m_StateTimer.current % 8 < 2;
    EXPECT_EQ(p.m_Sprite.m_dwColor, shouldBeDark ? 0xff404040u : 0xffffffffu) << f;
    dark += shouldBeDark;
  }
  EXPECT_EQ(dark, 59);  // timer values 1-238 whose remainder by 8 is 0 or 1
  EXPECT_EQ(m_nBulletCancels, 60);
  EXPECT_EQ(m_nAnimatedCancels, 60);  // mode 0: the cancel animation, no items
  EXPECT_EQ(Items(), 0);
  Step();
  EXPECT_EQ(p.m_byState, PLAYER_NORMAL);
  EXPECT_EQ(p.m_Sprite.m_dwColor, 0xffffffffu);
}

TEST_F(PlayerFixture, SpeedsByDirectionAndFocusAndTheBoxesFollow) {
  StartNormal(0);  // straight 4, diagonal 4 / sqrt 2, focused 2 and 2 / sqrt 2
  const float d = 4.0f / std::sqrt(2.0f), fd = 2.0f / std::sqrt(2.0f);
  const struct {
    uint16_t input;
    float dx, dy;
  } cases[] = {
      {INPUT_UP, 0, -4},
      {INPUT_DOWN, 0, 4},
      {INPUT_LEFT, -4, 0},
      {INPUT_RIGHT, 4, 0},
      {INPUT_UP | INPUT_LEFT, -d, -d},
      {INPUT_DOWN | INPUT_RIGHT, d, d},
      {INPUT_FOCUS | INPUT_UP, 0, -2},
      {INPUT_FOCUS | INPUT_UP | INPUT_RIGHT, fd, -fd},
      {INPUT_LEFT | INPUT_RIGHT | INPUT_UP | INPUT_DOWN, d, -d},
  };
  for (const auto& c : cases) {
    p.m_vPos = platform::Vector3(192.0f, 224.0f, 0.49f);
    Step(c.input);
    EXPECT_FLOAT_EQ(p.m_vPos.x, 192.0f + c.dx) << std::hex << c.input;
    EXPECT_FLOAT_EQ(p.m_vPos.y, 224.0f + c.dy) << std::hex << c.input;
    EXPECT_FLOAT_EQ(p.m_vHitMin.x, p.m_vPos.x - 2.0f);
    EXPECT_FLOAT_EQ(p.m_vGrazeMax.y, p.m_vPos.y + 16.0f);
    EXPECT_FLOAT_EQ(p.m_vItemMin.x, p.m_vPos.x - 12.0f);
  }
  // The diagonal's length is sqrt 2 times the file's per-axis value.
  EXPECT_NEAR(std::hypot(d, d), 4.0f, 1e-5f);
}

TEST_F(PlayerFixture, TheFieldEdgeStopsThePlayerAndItsBoxes) {
  StartNormal(2);
  const struct {
    uint16_t input;
    float x, y;
  } cases[] = {
      {INPUT_LEFT, 8, 224}, {INPUT_RIGHT, 376, 224}, {INPUT_UP, 192, 16}, {INPUT_DOWN, 192, 432},
      {INPUT_UP | INPUT_LEFT, 8, 16}, {INPUT_DOWN | INPUT_RIGHT, 376, 432},
  };
  for (const auto& c : cases) {
    p.m_vPos = platform::Vector3(192.0f, 224.0f, 0.49f);
    Step(c.input, 120);
    EXPECT_FLOAT_EQ(p.m_vPos.x, c.x) << std::hex << c.input;
    EXPECT_FLOAT_EQ(p.m_vPos.y, c.y) << std::hex << c.input;
    EXPECT_FLOAT_EQ(p.m_vHitMax.x, c.x + 2.0f);
    EXPECT_FLOAT_EQ(p.m_vHitMax.y, c.y + 2.0f);
  }
}

TEST_F(PlayerFixture, TurnScriptsFollowTheSidewaysVelocity) {
  StartNormal(0);
  const struct {
    uint16_t input;
    int script;
  } steps[] = {
      {INPUT_LEFT, PLAYER_SCRIPT_LEFT_START}, {INPUT_LEFT, PLAYER_SCRIPT_LEFT_START},
      {0, PLAYER_SCRIPT_LEFT_END},            {INPUT_RIGHT, PLAYER_SCRIPT_RIGHT_START},
      {INPUT_LEFT, PLAYER_SCRIPT_LEFT_START}, {INPUT_RIGHT, PLAYER_SCRIPT_RIGHT_START},
      {INPUT_UP, PLAYER_SCRIPT_RIGHT_END},
  };
  for (const auto& s : steps) {
    Step(s.input);
    EXPECT_EQ(p.m_Sprite.m_nScript, s.script) << std::hex << s.input;
  }
}

// Option offsets (left option from the player) frame by frame: into focus,
// a reversal after three frames, and back.
TEST_F(PlayerFixture, FormationOffsetsFrameByFrameWithAReversal) {
  StartNormal(0);
  const struct {
    uint16_t input;
    int formation;
    float x, y;  // left option - player
  } frames[] = {
      {0, FORMATION_UNFOCUSED, -24.0f, 0.0f},
      {INPUT_FOCUS, FORMATION_TO_FOCUSED, -23.75f, -4.0f},  // t = 1/8
      {INPUT_FOCUS, FORMATION_TO_FOCUSED, -23.0f, -8.0f},
      {INPUT_FOCUS, FORMATION_TO_FOCUSED, -21.75f, -12.0f},
      // Released at 3: formation 2 ticks to 4, the reversal restarts at 8 - 4
      // and ticks to 5: X = 24 - 16 (1 - 25/64).
      {0, FORMATION_TO_UNFOCUSED, -14.25f, -12.0f},
      {0, FORMATION_TO_UNFOCUSED, -17.0f, -8.0f},
      {0, FORMATION_TO_UNFOCUSED, -20.25f, -4.0f},
      {0, FORMATION_UNFOCUSED, -24.0f, 0.0f},  // current 8
      {0, FORMATION_UNFOCUSED, -24.0f, 0.0f},
  };
  for (size_t i = 0; i < sizeof frames / sizeof frames[0]; ++i) {
    Step(frames[i].input);
    EXPECT_EQ(p.m_byFormation, frames[i].formation) << i;
    EXPECT_FLOAT_EQ(p.m_avOptionPos[0].x - p.m_vPos.x, frames[i].x) << i;
    EXPECT_FLOAT_EQ(p.m_avOptionPos[0].y - p.m_vPos.y, frames[i].y) << i;
    EXPECT_FLOAT_EQ(p.m_avOptionPos[1].x - p.m_vPos.x, -frames[i].x) << i;
  }
  // All the way in: 8 frames to formation 3 at (8, -32), the focus mark in
  // reserved slot 2.
  for (int i = 0; i < 8; ++i) Step(INPUT_FOCUS);
  EXPECT_EQ(p.m_byFormation, FORMATION_FOCUSED);
  EXPECT_FLOAT_EQ(p.m_avOptionPos[1].x - p.m_vPos.x, 8.0f);
  EXPECT_FLOAT_EQ(p.m_avOptionPos[1].y - p.m_vPos.y, -32.0f);
  ASSERT_EQ(p.m_pFocusEffect, &g_EffectManager.m_aEffects[EFFECT_RING_SLOTS + EFFECT_SLOT_PLAYER_MARK]);
  EXPECT_EQ(p.m_pFocusEffect->type, 24);
  p.m_pFocusEffect->sprite.m_nInterrupt = 0;
  Step(0);
  EXPECT_EQ(p.m_byFormation, FORMATION_TO_UNFOCUSED);
  EXPECT_EQ(p.m_pFocusEffect->sprite.m_nInterrupt, 1);
}

// Formation 4's X is 24 - 16 (1 - t^2): on a reversal from formation 2 at
// elapsed e it starts from t = (8 - e + 1) / 8, a jump of up to 8 units.
TEST_F(PlayerFixture, ReversalIntoFormationFourFollowsItsFormula) {
  for (int e = 2; e <= 8; ++e) {
    SCOPED_TRACE(e);
    StartNormal(0);
    Step(INPUT_FOCUS, e - 1);  // formation 2 at elapsed e - 1
    Step(0);                   // ticks to e, reverses to 8 - e, ticks
    const float t = static_cast<float>(8 - e + 1) / 8.0f;
    EXPECT_EQ(p.m_byFormation, FORMATION_TO_UNFOCUSED);
    EXPECT_FLOAT_EQ(p.m_avOptionPos[1].x - p.m_vPos.x, 24.0f - 16.0f * (1.0f - t * t));
    EXPECT_FLOAT_EQ(p.m_avOptionPos[1].y - p.m_vPos.y, 32.0f * t - 32.0f);
    const float te = static_cast<float>(e) / 8.0f;
    EXPECT_LE(std::fabs((24.0f - 16.0f * te * te) - (24.0f - 16.0f * (1.0f - t * t))), 8.0f);
  }
}

TEST_F(PlayerFixture, ShotTypeFiveTurnsItsOptionsWithTheAim) {
  StartNormal(5);
  Step(0);
  // Aim straight up: 24 to either side.
  EXPECT_NEAR(p.m_avOptionPos[0].x - p.m_vPos.x, -24.0f, 1e-4f);
  EXPECT_NEAR(p.m_avOptionPos[1].x - p.m_vPos.x, 24.0f, 1e-4f);
  EXPECT_NEAR(p.m_avOptionPos[1].y - p.m_vPos.y, 0.0f, 1e-4f);
  Step(INPUT_FOCUS, 9);
  EXPECT_EQ(p.m_byFormation, FORMATION_FOCUSED);
  const float a = -kPi / 2.0f;
  EXPECT_NEAR(p.m_avOptionPos[1].x - p.m_vPos.x, 24.0f * std::cos(a + kPi / 14.0f), 1e-4f);
  EXPECT_NEAR(p.m_avOptionPos[0].y - p.m_vPos.y, 24.0f * std::sin(a - kPi / 14.0f), 1e-4f);
  // Unfocused and aimed to the side: the side vector turns.
  Step(0, 9);
  p.m_fAimAngle = -0.6f * kPi;
  Step(0);
  EXPECT_NEAR(p.m_avOptionPos[1].x - p.m_vPos.x, 24.0f * std::cos(-0.6f * kPi + kPi / 2.0f), 1e-4f);
  EXPECT_NEAR(p.m_avOptionPos[1].y - p.m_vPos.y, 24.0f * std::sin(-0.6f * kPi + kPi / 2.0f), 1e-4f);
}

TEST_F(PlayerFixture, AimAngleStaysInItsRangeAndReturnsUpward) {
  StartNormal(5);
  const float up = -kPi / 2.0f;
  Step(INPUT_SHOT | INPUT_RIGHT, 200);
  EXPECT_FLOAT_EQ(p.m_fAimAngle, -0.3f * kPi);
  Step(INPUT_SHOT | INPUT_LEFT, 400);
  EXPECT_FLOAT_EQ(p.m_fAimAngle, -0.7f * kPi);
  // Focused or with the shot key up it holds.
  Step(INPUT_SHOT | INPUT_FOCUS, 5);
  EXPECT_FLOAT_EQ(p.m_fAimAngle, -0.7f * kPi);
  Step(0, 5);
  EXPECT_FLOAT_EQ(p.m_fAimAngle, -0.7f * kPi);
  // Back toward straight up by pi/50 a frame, then it snaps.
  Step(INPUT_SHOT);
  EXPECT_NEAR(p.m_fAimAngle, -0.7f * kPi + kPi / 50.0f, 1e-5f);
  Step(INPUT_SHOT, 9);
  EXPECT_NEAR(p.m_fAimAngle, up, 1e-5f);
  Step(INPUT_SHOT);
  EXPECT_EQ(p.m_fAimAngle, up);
  Step(INPUT_SHOT, 3);
  EXPECT_EQ(p.m_fAimAngle, up);
}

TEST_F(PlayerFixture, AngleToPlayer) {
  StartNormal(0);
  p.m_vPos = platform::Vector3(100.0f, 100.0f, 0.0f);
  EXPECT_FLOAT_EQ(p.AngleToPlayer(100.0f, 100.0f), kPi / 2.0f);
  EXPECT_FLOAT_EQ(p.AngleToPlayer(100.0f, 0.0f), kPi / 2.0f);
  EXPECT_FLOAT_EQ(p.AngleToPlayer(0.0f, 100.0f), 0.0f);
  EXPECT_FLOAT_EQ(p.AngleToPlayer(100.0f, 200.0f), -kPi / 2.0f);
}

TEST_F(PlayerFixture, TheGaugeLabelIsToldWhenThePlayerEntersTheBottomLeft) {
  StartNormal(0);
  Step(INPUT_DOWN | INPUT_LEFT, 100);
  EXPECT_EQ(g_TextOverlay.GetIndicatorMode(), 2);
  Step(INPUT_UP, 10);
  EXPECT_EQ(g_TextOverlay.GetIndicatorMode(), 3);
}

TEST_F(PlayerFixture, FrozenGameStandsStill) {
  StartNormal(0);
  g_GameManager.m_bFreeze = 1;
  const float x = p.m_vPos.x;
  p.OnUpdate(&p);
  g_wGameInput = INPUT_LEFT;
  EXPECT_EQ(p.OnUpdate(&p), CHAIN_CONTINUE);
  EXPECT_FLOAT_EQ(p.m_vPos.x, x);
}

}  // namespace
