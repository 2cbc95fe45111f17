// The title scene driven by scripted input: the main menu's cursor and its
// requests, the options with their restart, the key configuration, and the
// selection that starts a game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/chain.h"
#include "core/file.h"
#include "core/log.h"
#include "frontend/music_room.h"
#include "frontend/result_screen.h"
#include "graphics/sprite_manager.h"
#include "platform/gfx/image_codec.h"
#include "tests/frontend/front_fixture.h"
#include "sampledata/front.h"

using testfront::FrontTest;

namespace {

class Title : public FrontTest {};

TEST_F(Title, TheCursorSkipsPracticeAndALockedExtraRow) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  std::vector<int> rows = {g_pTitle->m_nCursor};
  for (int i = 0; i < 6; ++i) {
    Tap(INPUT_DOWN);
    rows.push_back(g_pTitle->m_nCursor);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 3, 4, 5, 6, 7, 0}));
  Tap(INPUT_UP);
  EXPECT_EQ(g_pTitle->m_nCursor, 7);
  // Cancel puts the cursor on quit.
  Tap(INPUT_UP);
  Tap(INPUT_BOMB);
  EXPECT_EQ(g_pTitle->m_nCursor, 7);
}

TEST_F(Title, StartGoesThroughDifficultyCharacterAndShotIntoTheGame) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY));
  Tap(INPUT_DOWN);  // from the configuration's Normal to Hard
  const int difficulty = g_pTitle->m_nCursor;
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER));
  Tap(INPUT_RIGHT);
  Tap(INPUT_RIGHT);
  EXPECT_EQ(g_pTitle->m_nCursor, 2);
  Tap(INPUT_ENTER);
  ASSERT_TRUE(TitleReady(TITLE_SHOT));
  Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_GAME && g_GameManager.m_nFrame > 30; }))
      << harness::LogText();
  EXPECT_EQ(g_pTitle, nullptr);
  EXPECT_EQ(g_GameManager.m_nDifficulty, difficulty);
  EXPECT_EQ(g_Supervisor.m_Config.difficulty, difficulty);
  EXPECT_EQ(g_GameManager.m_byShotType, 5);
  EXPECT_EQ(g_GameManager.m_nStage, 1);
  EXPECT_FALSE(g_GameManager.IsReplay());
  // Back to the title from the game: the menu comes again.
  g_Supervisor.m_nNextScene = SCENE_GAME_TO_TITLE;
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
}

// The character select opens on the chosen character alone; the first move
// shows them all.
TEST_F(Title, TheCharacterSelectShowsOnlyTheChosenCharacterUntilTheFirstMove) {
  auto shown = [](int c) {
    const int ids[5] = {71 + 3 * c, 72 + 3 * c, 73 + 3 * c, 80 + c, 83 + c};
    int n = 0;
    for (int id : ids) n += (g_pTitle->m_pSprites[id].m_dwFlags & SprtFlags::Enabled) != 0;
    return n;
  };
  g_GameManager.m_byCharacter = 1;
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER));
  ASSERT_EQ(g_pTitle->m_nCursor, 1);
  EXPECT_EQ(shown(0), 0);
  EXPECT_EQ(shown(1), 5);
  EXPECT_EQ(shown(2), 0);
  Tap(INPUT_RIGHT);
  EXPECT_EQ(g_pTitle->m_nCursor, 2);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(shown(c), 5) << c;
  // Back from the shot select, the entry shows the chosen one alone again.
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_SHOT));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER));
  EXPECT_EQ(shown(0), 0);
  EXPECT_EQ(shown(1), 0);
  EXPECT_EQ(shown(2), 5);
}

// The sample's title pictures: a sprite's rectangle of "data/title01.png".
struct SpritePicture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  bool operator==(const SpritePicture& o) const { return width == o.width && height == o.height && argb == o.argb; }
  // Pixels with some ink at or below row y.
  int InkFrom(int y) const {
    int n = 0;
    for (int j = y; j < height; ++j)
      for (int i = 0; i < width; ++i) n += (argb[size_t(j) * width + i] >> 24) > 64;
    return n;
  }
};

SpritePicture PictureOf(const platform::DecodedImage& texture, const SprtInf& s) {
  SpritePicture p;
  const AnmSprite* r = s.m_pSprite;
  if (r == nullptr) return p;
  const int x0 = static_cast<int>(r->m_fLeft), y0 = static_cast<int>(r->m_fTop);
  p.width = static_cast<int>(r->m_fRight) - x0;
  p.height = static_cast<int>(r->m_fBottom) - y0;
  for (int j = 0; j < p.height; ++j)
    for (int i = 0; i < p.width; ++i) p.argb.push_back(texture.argb[size_t(y0 + j) * texture.width + size_t(x0 + i)]);
  return p;
}

// Each shot type's row is a picture of its own (what the shot does), and
// each difficulty's row says more than its name, on a line below it.
TEST_F(Title, TheSampleRowsTellTheShotTypesAndTheDifficultiesApart) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  uint8_t* png = LoadFile("data/title01.png", 0);
  ASSERT_NE(png, nullptr);
  platform::DecodedImage texture;
  const bool decoded = platform::DecodeImage(png, static_cast<size_t>(LastLoadedFileSize), &texture);
  std::free(png);
  ASSERT_TRUE(decoded);
  std::vector<SpritePicture> shots;
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 2; ++v) shots.push_back(PictureOf(texture, g_pTitle->m_pSprites[72 + 3 * c + v]));
  for (size_t i = 0; i < shots.size(); ++i) {
    ASSERT_GT(shots[i].InkFrom(0), 0) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(shots[i] == shots[j]) << "shot types " << j << " and " << i;
  }
  std::vector<SpritePicture> difficulties;
  for (int d = 0; d < 4; ++d) {
    difficulties.push_back(PictureOf(texture, g_pTitle->m_pSprites[67 + d]));
    EXPECT_GT(difficulties.back().InkFrom(24), 0) << "difficulty " << d << " has no line under its name";
  }
}

// The key configuration's rows share their place with no sprite of another
// menu (the logo above all).
TEST_F(Title, NothingElseIsDrawnOverTheKeyConfigurationsRows) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_UP);
  Tap(INPUT_UP);  // option
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_OPTION));
  Tap(INPUT_UP);
  Tap(INPUT_UP);  // key configuration
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_KEY_CONFIG));
  m_Harness.Run(40);  // past every fade and grow of the entry
  auto rect = [](const SprtInf& s, float* l, float* t, float* r, float* b) {
    const float w = s.m_pSprite->m_fWidth * std::fabs(s.m_fScaleX), h = s.m_pSprite->m_fHeight * std::fabs(s.m_fScaleY);
    *l = s.m_vPos.x - w / 2, *r = s.m_vPos.x + w / 2, *t = s.m_vPos.y - h / 2, *b = s.m_vPos.y + h / 2;
  };
  const SprtInf* sprites = g_pTitle->m_pSprites;
  for (int row = 35; row <= 46; ++row) {
    ASSERT_TRUE(sprites[row].IsDrawable()) << row;
    float l, t, r, b;
    rect(sprites[row], &l, &t, &r, &b);
    for (int other = 0; other < TITLE_SPRITES; ++other) {
      if (other >= 35 && other <= 66) continue;  // the screen's own rows, numbers and values
      const SprtInf& o = sprites[other];
      if (!o.IsDrawable() || o.m_pSprite == nullptr) continue;
      float ol, ot, orr, ob;
      rect(o, &ol, &ot, &orr, &ob);
      EXPECT_FALSE(ol < r && l < orr && ot < b && t < ob) << "sprite " << other << " over key row " << row;
    }
  }
}

TEST_F(Title, CancellingTheSelectionGoesBackOneStepAtATime) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  EXPECT_EQ(g_pTitle->m_nCursor, 0);
}

TEST_F(Title, RecordsAndMusicRoomAreRequestedAndComeBackToTheirRow) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_DOWN);
  Tap(INPUT_DOWN);  // records
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_RECORDS && g_pResult != nullptr; }));
  ASSERT_TRUE(StepUntil([] { return g_pResult->m_nState == RESULT_MENU; }));
  Tap(INPUT_BOMB);  // cursor to "back"
  EXPECT_EQ(g_pResult->m_nCursor, 8);
  Tap(INPUT_SHOT);
  EXPECT_EQ(g_pResult->m_nState, RESULT_LEAVE);
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << g_Supervisor.m_nScene << harness::LogText();
  EXPECT_EQ(g_pTitle->m_nCursor, 4);
  Tap(INPUT_DOWN);  // music room
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_MUSIC_ROOM && g_MusicRoom.m_nState == 1; }));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  EXPECT_EQ(g_pTitle->m_nCursor, 5);
}

// Before any replay is saved the replay menu lists none: no key moves its
// cursor off the first row, confirming loads nothing, and cancel leaves.
TEST_F(Title, AnEmptyReplayListTakesNoKeyButCancel) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_DOWN);  // replay: the extra stage and practice are passed over
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] {
    return g_pTitle->m_nState == TITLE_REPLAY && g_pTitle->m_nSubState == 1 && g_pTitle->m_nSubFrames >= 10;
  }));
  titleSysInf& t = *g_pTitle;
  ASSERT_EQ(t.m_nReplayCount, 0);
  for (const uint16_t key : {INPUT_UP, INPUT_DOWN, INPUT_LEFT, INPUT_RIGHT}) {
    Tap(key);
    EXPECT_EQ(t.m_nCursor, 0) << "key " << key;
    EXPECT_EQ(t.m_nSelectedReplay, 0) << "key " << key;
  }
  Tap(INPUT_SHOT);
  EXPECT_EQ(t.m_nSubState, 1);
  EXPECT_EQ(t.m_pLoadedReplay, nullptr);
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  EXPECT_EQ(g_pTitle->m_nCursor, 3);
}

TEST_F(Title, QuitEndsTheProgramAfterItsFade) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_UP);
  Tap(INPUT_SHOT);
  int result = FRAME_GO_ON;
  for (int i = 0; i < 120 && result == FRAME_GO_ON; ++i) result = m_Harness.Step();
  EXPECT_EQ(result, FRAME_QUIT);
  EXPECT_EQ(g_Supervisor.m_bRunFailed, 0);  // the player's quit: the program exits with 0
}

// Into the options from the main menu.
void OpenOptions(FrontTest* t, const std::function<bool(int)>& ready, const std::function<int(uint16_t)>& tap) {
  (void)t;
  ASSERT_TRUE(ready(TITLE_MAIN));
  tap(INPUT_UP);
  tap(INPUT_UP);  // option
  tap(INPUT_SHOT);
  ASSERT_TRUE(ready(TITLE_OPTION));
}

TEST_F(Title, OptionRowsChangeTheLiveConfigurationAndResetKeepsTheDevice) {
  OpenOptions(this, [&](int s) { return TitleReady(s); }, [&](uint16_t w) { return Tap(w); });
  ConfigInf& c = g_Supervisor.m_Config;
  const uint8_t lives = c.lives;
  Tap(INPUT_RIGHT);
  EXPECT_EQ(c.lives, (lives + 1) % 5);
  Tap(INPUT_LEFT);
  Tap(INPUT_LEFT);
  EXPECT_EQ(c.lives, (lives + 4) % 5);
  // Music mode: the new mode plays the title music.
  Tap(INPUT_DOWN);
  Tap(INPUT_DOWN);
  c.bgmMode = BGM_MODE_WAVE;
  Tap(INPUT_RIGHT);
  EXPECT_EQ(c.bgmMode, BGM_MODE_MIDI);
  // Slow-down on, then reset: slow-down, lives, bombs, music and sound back,
  // colour depth and window mode kept.
  for (int i = 0; i < 3; ++i) Tap(INPUT_DOWN);
  Tap(INPUT_RIGHT);
  EXPECT_EQ(c.slowMode, 1);
  c.colorDepth = 1;
  Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  EXPECT_EQ(c.slowMode, 0);
  EXPECT_EQ(c.lives, 2);
  EXPECT_EQ(c.bombs, 3);
  EXPECT_EQ(c.bgmMode, BGM_MODE_WAVE);
  EXPECT_EQ(c.seEnabled, 1);
  EXPECT_EQ(c.colorDepth, 1);
}

TEST_F(Title, LeavingTheOptionsRestartsOnlyWhenTheDeviceSettingsChanged) {
  OpenOptions(this, [&](int s) { return TitleReady(s); }, [&](uint16_t w) { return Tap(w); });
  Tap(INPUT_BOMB);  // cursor to exit
  EXPECT_EQ(g_pTitle->m_nCursor, 8);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_pTitle->m_nState == TITLE_MAIN; }));
  EXPECT_EQ(g_pTitle->m_nCursor, 6);
  // Now change the window mode: leaving restarts the program.
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_OPTION));
  for (int i = 0; i < 4; ++i) Tap(INPUT_DOWN);
  Tap(INPUT_RIGHT);
  Tap(INPUT_BOMB);
  EXPECT_EQ(m_Harness.Tap(INPUT_SHOT), FRAME_RESTART);
}

TEST_F(Title, KeyConfigurationHoldsUpAndDownOffWhileOpenAndRestoresThemOnEveryExit) {
  ConfigInf& c = g_Supervisor.m_Config;
  c.padButton[PAD_BUTTON_UP] = 12;
  c.padButton[PAD_BUTTON_DOWN] = 13;
  OpenOptions(this, [&](int s) { return TitleReady(s); }, [&](uint16_t w) { return Tap(w); });
  Tap(INPUT_UP);
  Tap(INPUT_UP);  // key configuration
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_pTitle->m_nState == TITLE_KEY_CONFIG && g_pTitle->m_nSubState == 1; }));
  EXPECT_EQ(c.padButton[PAD_BUTTON_UP], -1);
  EXPECT_EQ(c.padButton[PAD_BUTTON_DOWN], -1);
  // A button already used by another row: the two rows swap.
  g_pTitle->m_aKeyMap[PAD_BUTTON_SHOT] = 5;
  g_pTitle->m_aKeyMap[PAD_BUTTON_BOMB] = 7;
  g_pTitle->SwapKeyAssign(7, 5);
  g_pTitle->m_aKeyMap[PAD_BUTTON_SHOT] = 7;
  EXPECT_EQ(g_pTitle->m_aKeyMap[PAD_BUTTON_BOMB], 5);
  // The program ends with the screen open: the buttons are back.
  g_FrameChain.ReleaseAll();
  EXPECT_EQ(c.padButton[PAD_BUTTON_UP], 12);
  EXPECT_EQ(c.padButton[PAD_BUTTON_DOWN], 13);
}

TEST_F(Title, KeyConfigurationDefaultsAndExitStoreTheMap) {
  OpenOptions(this, [&](int s) { return TitleReady(s); }, [&](uint16_t w) { return Tap(w); });
  Tap(INPUT_UP);
  Tap(INPUT_UP);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_pTitle->m_nState == TITLE_KEY_CONFIG && g_pTitle->m_nSubState == 1; }));
  ConfigInf& c = g_Supervisor.m_Config;
  Tap(INPUT_UP);
  Tap(INPUT_UP);  // row 10: defaults
  Tap(INPUT_SHOT);
  Tap(INPUT_DOWN);  // row 11: exit
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_pTitle->m_nState == TITLE_OPTION; }));
  EXPECT_EQ(g_pTitle->m_nCursor, 7);
  const int16_t expected[CONFIG_PAD_BUTTONS] = {0, 1, 2, 4, -1, -1, -1, -1, 3};
  EXPECT_EQ(std::memcmp(c.padButton, expected, sizeof expected), 0);
  EXPECT_EQ(c.autoFocus, 1);
}

TEST(TitleFixture, AMissingTitlePictureEndsTheProgramWithALogLine) {
  testgame::TempDir dir(true);
  harness::FixtureArchive archive;
  sampledata::OverlayWordDrawer draw = [](sampledata::Canvas*, int, int, int, int, const char*, uint32_t) {};
  sampledata::MakeTitleData(
      [&](const char* name, const std::vector<uint8_t>& bytes) {
        if (std::strcmp(name, "data/title/title00.jpg") != 0) archive.Add(name, bytes);
      },
      draw,
      [](const sampledata::Canvas& c) {
        std::vector<uint8_t> png;
        platform::EncodePng(c.Data(), static_cast<uint32_t>(c.Width()), static_cast<uint32_t>(c.Height()), true, &png);
        return png;
      },
      [](const char*) {});
  const std::string path = dir.File("fixture.dat");
  ASSERT_EQ(archive.Write(path), 0);
  harness::GameHarness h;
  h.Services().createTitle = DefaultSupervisorServices()->createTitle;
  ASSERT_TRUE(h.Start(path));
  int result = FRAME_GO_ON;
  for (int i = 0; i < 10 && result == FRAME_GO_ON; ++i) result = h.Step();
  EXPECT_EQ(result, FRAME_QUIT);
  EXPECT_EQ(g_Supervisor.m_bRunFailed, 1);  // no title: the program exits with a failure
  EXPECT_NE(harness::LogText().find("タイトル画像が読み込めません"), std::string::npos) << harness::LogText();
}

}  // namespace
