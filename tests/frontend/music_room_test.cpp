// The music room over the sample comment file: its rows, the cursor's wrap,
// playing a piece and leaving in the same frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/chain.h"
#include "frontend/music_room.h"
#include "tests/frontend/front_fixture.h"
#include "tests/test_util.h"

using testfront::FrontTest;

namespace {

class MusicRoom : public FrontTest {
 protected:
  void Enter() {
    ASSERT_TRUE(TitleReady(TITLE_MAIN));
    for (int i = 0; i < 3; ++i) Tap(INPUT_DOWN);  // 0, 3, 4, 5
    Tap(INPUT_SHOT);
    ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_MUSIC_ROOM && g_MusicRoom.m_nState == 1; }));
  }
};

TEST_F(MusicRoom, ListsSevenTitlesWithTheFirstCommentAndWrapsTheCursor) {
  Enter();
  CMusicRoom& m = g_MusicRoom;
  EXPECT_EQ(m.m_nCount, 7);
  EXPECT_EQ(std::string(m.m_pEntries[0].title), testutil::Cp932("No.1 Starfall Garden Lullaby"));
  EXPECT_STREQ(m.m_pEntries[0].fileName, "bgm/qz09_01.mid");
  EXPECT_EQ(m.m_pEntries[0].comment[0][0], '\0');  // the first line stays empty
  EXPECT_EQ(std::string(m.m_pEntries[0].comment[1]), testutil::Cp932("タイトル画面の曲です。"));
  // A line with a percent sign is kept as written.
  EXPECT_EQ(std::string(m.m_pEntries[4].comment[5]), testutil::Cp932("番人の本気度は、たぶん100%です。"));
  // The comment lines shown: the first empty and hidden, the next four shown.
  EXPECT_EQ(m.m_aComments[0].m_dwFlags & SprtFlags::Enabled, 0u);
  EXPECT_NE(m.m_aComments[1].m_dwFlags & SprtFlags::Enabled, 0u);
  EXPECT_NE(m.m_aComments[4].m_dwFlags & SprtFlags::Enabled, 0u);
  EXPECT_EQ(m.m_aComments[5].m_dwFlags & SprtFlags::Enabled, 0u);
  Tap(INPUT_UP);
  EXPECT_EQ(m.m_nCursor, 6);
  EXPECT_EQ(m.m_nTop, 0);
  Tap(INPUT_DOWN);
  EXPECT_EQ(m.m_nCursor, 0);
  Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  EXPECT_EQ(m.m_nPlaying, 1);
  EXPECT_NE(m.m_aComments[4].m_dwFlags & SprtFlags::Enabled, 0u);
  EXPECT_EQ(m.m_aComments[5].m_dwFlags & SprtFlags::Enabled, 0u);
}

TEST_F(MusicRoom, ConfirmAndCancelInOneFramePlayAndLeave) {
  Enter();
  Tap(INPUT_DOWN);
  Tap(INPUT_DOWN);
  ASSERT_EQ(m_Harness.Step(INPUT_SHOT | INPUT_BOMB), FRAME_GO_ON);
  EXPECT_EQ(g_MusicRoom.m_nPlaying, 2);
  EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_TITLE);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  EXPECT_EQ(g_pTitle->m_nCursor, 5);
  EXPECT_EQ(g_MusicRoom.m_pEntries, nullptr);  // freed with the scene
}

}  // namespace

// A room whose picture is not in the archive fails to load and ends the
// program; it leaves no node of its own outside the chain behind (the chain's
// end frees only what it holds).
TEST(MusicRoomLoad, AFailedLoadLeavesNoDrawNodeOutsideTheChain) {
  testgame::TempDir dir(true);
  const std::string archive = dir.File("fixture.dat");
  ASSERT_EQ(harness::FixtureArchive().Write(archive), 0);  // no music room files
  harness::GameHarness h;
  ASSERT_TRUE(h.Start(archive));
  for (int i = 0; i < 10 && g_Supervisor.m_nScene != SCENE_TITLE; ++i) h.Step();
  ASSERT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
  g_Supervisor.m_nNextScene = SCENE_MUSIC_ROOM;
  int result = FRAME_GO_ON;
  for (int i = 0; i < 10 && result == FRAME_GO_ON; ++i) result = h.Step();
  EXPECT_EQ(result, FRAME_QUIT);
  EXPECT_TRUE(g_MusicRoom.m_pDrawNode == nullptr || g_FrameChain.Contains(g_MusicRoom.m_pDrawNode));
  h.Stop();
}
