// The harness itself: the program starts on the fixture archive and on the
// sample, a game runs frame by frame and everything is released at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/input.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "harness/harness.h"

namespace {

TEST(Harness, RunsTheProgramOnAFixtureAndOnTheSample) {
  const std::string fixture = std::string(QZ09_BUILD_DIR) + "/harness_fixture_" + std::to_string(getpid()) + ".dat";
  ASSERT_EQ(harness::FixtureArchive().Write(fixture), 0);
  for (const std::string& path : {fixture, harness::SampleArchivePath()}) {
    harness::GameHarness h;
    ASSERT_TRUE(h.Start(path)) << harness::LogText();
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
    ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON) << harness::LogText();
    EXPECT_EQ(g_Supervisor.m_nScene, SCENE_GAME);
    h.SetDump([] { return std::to_string(g_GameManager.m_nFrame); });
    ASSERT_EQ(h.Run(5), FRAME_GO_ON);
    // The stage starts inside an update pass that then runs its node too.
    EXPECT_EQ(h.DumpLines(), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
    h.Stop();
    EXPECT_EQ(g_GameManager.m_pRunRecord, nullptr);
  }
  unlink(fixture.c_str());
}

// The sample's menu scripts: hidden until shown, placed on the play field,
// hidden again when the menu closes; the credits counter shows its picture.
TEST(Harness, TheSampleMenusShowAndHideTheirItems) {
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.StartGame(DIFFICULTY_EASY), FRAME_GO_ON);
  const PauseMenu& pause = g_TextOverlay.m_PauseMenu;
  ASSERT_EQ(h.Step(INPUT_MENU), FRAME_GO_ON);
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(pause.items[i].IsVisible(), i < 4) << "item " << i;
    EXPECT_GT(pause.items[i].m_vPos.x, 32.0f) << "item " << i;
    EXPECT_LT(pause.items[i].m_vPos.y, 464.0f) << "item " << i;
  }
  ASSERT_EQ(h.Step(INPUT_MENU), FRAME_GO_ON);  // close at once
  ASSERT_EQ(h.Run(2), FRAME_GO_ON);
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(pause.items[i].IsVisible()) << "item " << i;
  ASSERT_EQ(h.Run(20), FRAME_GO_ON);
  EXPECT_EQ(g_GameManager.m_byPauseState, PAUSE_NONE);

  g_GameManager.m_byContinueMenu = 1;
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  const ContinueMenu& cont = g_TextOverlay.m_ContinueMenu;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(cont.items[i].IsVisible()) << "item " << i;
  EXPECT_EQ(cont.items[4].m_nSprite, 266);
  EXPECT_TRUE(g_TextOverlay.m_GaugeLabel.IsVisible());
}

}  // namespace
