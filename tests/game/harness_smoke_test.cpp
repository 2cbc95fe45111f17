// The harness itself: the program starts on the fixture archive and on the
// sample, a game runs frame by frame and everything is released at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/supervisor.h"
#include "game/game_manager.h"
#include "tests/harness/harness.h"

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

}  // namespace
