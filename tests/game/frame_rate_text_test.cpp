// The frame-rate counter against the game manager: a held frame is not
// counted, the rate goes to the text overlay unless hidden, and in replay
// playback the recorded rate is shown beside it in its own colour.
#include <gtest/gtest.h>

#include <cstring>

#include "app/main_window.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"

namespace {

class FrameRateText : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Saved = new CSupervisor(g_Supervisor);
    m_Fps = g_FpsCounter;
    g_FpsCounter = FpsCounterState{};
    g_GameManager.Clear();
    g_TextOverlay.m_nTextCount = 0;
    g_TextOverlay.m_dwTextColor = 0xffffffffu;
    g_Supervisor.m_llPerfFrequency = 0;  // the millisecond clock
  }
  void TearDown() override {
    g_Supervisor = *m_Saved;
    delete m_Saved;
    g_FpsCounter = m_Fps;
    g_GameManager.Clear();
    g_TextOverlay.m_nTextCount = 0;
  }
  CSupervisor* m_Saved = nullptr;
  FpsCounterState m_Fps{};
};

TEST_F(FrameRateText, HeldFramesAreNotCounted) {
  g_Supervisor.m_bHideFps = 1;
  UpdateFpsCounter(1);
  const uint32_t frames = g_FpsCounter.frames;
  g_GameManager.m_bFrameHeld = 1;
  UpdateFpsCounter(1);
  EXPECT_EQ(g_FpsCounter.frames, frames);
  g_GameManager.m_bFrameHeld = 0;
  g_Supervisor.m_Config.frameSkip = 2;
  UpdateFpsCounter(1);
  EXPECT_EQ(g_FpsCounter.frames, frames + 3);  // counted in updates
  EXPECT_EQ(g_TextOverlay.m_nTextCount, 0);    // hidden during the start-up
}

TEST_F(FrameRateText, TheRateGoesToTheOverlay) {
  std::strcpy(g_FpsCounter.text, "59.94fps");
  std::strcpy(g_FpsCounter.replayText, "45");
  UpdateFpsCounter(0);  // a step without drawing queues nothing
  EXPECT_EQ(g_TextOverlay.m_nTextCount, 0);
  UpdateFpsCounter(1);
  ASSERT_EQ(g_TextOverlay.m_nTextCount, 1);
  EXPECT_STREQ(g_TextOverlay.m_aTexts[0].text, "59.94fps");
  EXPECT_FLOAT_EQ(g_TextOverlay.m_aTexts[0].x, 512.0f);
  EXPECT_FLOAT_EQ(g_TextOverlay.m_aTexts[0].y, 464.0f);

  // Replay playback while play runs: the recorded rate too, in its colour.
  g_TextOverlay.m_nTextCount = 0;
  g_GameManager.m_dwModeFlags = GAME_MODE_REPLAY;
  UpdateFpsCounter(1);
  EXPECT_EQ(g_TextOverlay.m_nTextCount, 1);  // not while paused
  g_GameManager.m_dwModeFlags = GAME_MODE_REPLAY | GAME_MODE_RUNNING;
  UpdateFpsCounter(1);
  ASSERT_EQ(g_TextOverlay.m_nTextCount, 3);
  EXPECT_STREQ(g_TextOverlay.m_aTexts[2].text, "45");
  EXPECT_FLOAT_EQ(g_TextOverlay.m_aTexts[2].x, 384.0f);
  EXPECT_FLOAT_EQ(g_TextOverlay.m_aTexts[2].y, 448.0f);
  EXPECT_EQ(g_TextOverlay.m_aTexts[2].color, 0xffffffd0u);
  EXPECT_EQ(g_TextOverlay.m_aTexts[1].color, 0xffffffffu);
  EXPECT_EQ(g_TextOverlay.m_dwTextColor, 0xffffffffu);  // set back
}

}  // namespace
