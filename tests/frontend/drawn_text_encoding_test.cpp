// Every text the scenes draw into sprites goes to the font as Shift-JIS
// (CP932) bytes: the program over the sample data is driven through the
// title's rows and selections, the records screen's spell-card pages (both
// ways through the characters) and statistics, the music room's pieces, and
// a game with a bomb and a dialogue, while the sprite print entries' watch
// records each text. A text from a UTF-8 source drawn as it stands is
// either invalid CP932, or valid UTF-8 with multi-byte characters, or holds
// a run of UTF-8 characters among Shift-JIS ones; none may reach the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "frontend/music_room.h"
#include "frontend/result_screen.h"
#include "game/hud.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/system/text_codec.h"
#include "tests/frontend/front_fixture.h"
#include "tests/game/score_fixture.h"
#include "tests/test_util.h"

using testfront::FrontTest;
using testutil::Cp932;

namespace {

std::vector<std::string>* g_pDrawn = nullptr;
void RecordDrawn(const SprtTextWatched& drawn) {
  if (g_pDrawn != nullptr) g_pDrawn->push_back(drawn.text);
}
const SpriteObserver kRecordDrawn = {[](const SprtFileWatched&) {}, &RecordDrawn};

// Single bytes 0x00-0x7F and 0xA1-0xDF (half-width katakana); a lead byte
// 0x81-0x9F or 0xE0-0xFC followed by a trail byte 0x40-0x7E or 0x80-0xFC.
bool ValidCp932(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
    if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) || i + 1 >= s.size()) return false;
    const auto t = static_cast<unsigned char>(s[++i]);
    if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
  }
  return true;
}

// Well-formed UTF-8 holding at least one multi-byte character.
bool MultiByteUtf8(const std::string& s) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
    if (n < 0 || i + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    multi |= n > 0;
    i += static_cast<size_t>(n) + 1;
  }
  return multi;
}

// The longest run of three-byte UTF-8 characters (where kana and kanji lie)
// anywhere in s: two or more in a row are UTF-8 text from a source literal
// even among Shift-JIS characters (whose two-byte pairs do not make them).
int LongestUtf8Run(const std::string& s) {
  auto cont = [&](size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  int best = 0;
  for (size_t start = 0; start < s.size(); ++start) {
    int run = 0;
    for (size_t i = start; i + 2 < s.size(); i += 3) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0xE0 || c > 0xEF || !cont(i + 1) || !cont(i + 2)) break;
      ++run;
    }
    best = std::max(best, run);
  }
  return best;
}

std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

TEST(DrawnTextCheck, TellsShiftJisFromUtf8) {
  EXPECT_TRUE(ValidCp932(Cp932("全主人公合計 141枚中  0枚取得（キャラ切り替え↓↑）")));
  EXPECT_FALSE(MultiByteUtf8(Cp932("全主人公合計 141枚中  0枚取得（キャラ切り替え↓↑）")));
  EXPECT_TRUE(ValidCp932("MaxBonus 12345678"));
  EXPECT_FALSE(MultiByteUtf8("MaxBonus 12345678"));
  EXPECT_TRUE(MultiByteUtf8("総起動時間   00:00:00"));
  EXPECT_FALSE(ValidCp932("\x81 "));  // a lead byte without its trail byte
  EXPECT_FALSE(ValidCp932("\xA0"));
  EXPECT_FALSE(MultiByteUtf8("\xE7\xB7"));  // a character cut short
  // UTF-8 after Shift-JIS: the whole is neither, the UTF-8 part shows.
  EXPECT_EQ(LongestUtf8Run(Cp932("全主人公合計") + " 141枚中"), 2);
  EXPECT_LT(LongestUtf8Run(Cp932("全主人公合計 141枚中  0枚取得（キャラ切り替え↓↑）")), 2);
}

class DrawnTexts : public FrontTest {
 protected:
  DrawnTexts() { testgame::WriteBytes("score.dat", testgame::StoreScoreFile(testgame::FullBody().b)); }
  void SetUp() override {
    FrontTest::SetUp();
    g_pDrawn = &m_Drawn;
    g_pSpriteObserver = &kRecordDrawn;
  }
  void TearDown() override {
    g_pSpriteObserver = nullptr;
    g_pDrawn = nullptr;
    FrontTest::TearDown();
  }
  bool ResultState(int state) {
    return StepUntil([&] { return g_pResult != nullptr && g_pResult->m_nState == state; });
  }
  bool Seen(const std::string& part) const {
    for (const std::string& t : m_Drawn)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> m_Drawn;
};

TEST_F(DrawnTexts, EveryTextTheScenesDrawIsShiftJisAndNotUtf8) {
  // The title: every row's help line, and the selections of a game.
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  for (int i = 0; i < 6; ++i) Tap(INPUT_DOWN);  // rows 0, 3, 4, 5, 6, 7 and round
  ASSERT_EQ(g_pTitle->m_nCursor, 0);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY));
  for (int i = 0; i < 4; ++i) Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER));
  for (int i = 0; i < 3; ++i) Tap(INPUT_RIGHT);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_SHOT));
  Tap(INPUT_DOWN);
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));

  // The records: the spell-card pages through every character both ways,
  // the next page, and the statistics with their running time redrawn.
  while (g_pTitle->m_nCursor != 4) Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(ResultState(RESULT_MENU));
  ResultSysInf& r = *g_pResult;
  while (r.m_nCursor != 6) ASSERT_EQ(Tap(INPUT_DOWN), FRAME_GO_ON);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(ResultState(RESULT_SPELLS));
  for (uint16_t key : {INPUT_DOWN, INPUT_DOWN, INPUT_UP, INPUT_UP, INPUT_UP, INPUT_RIGHT}) {
    ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SPELLS && r.m_nFrames >= 40; }));
    Tap(key);
  }
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SPELLS && r.m_nFrames >= 40; }));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(ResultState(RESULT_MENU));
  while (r.m_nCursor != 7) ASSERT_EQ(Tap(INPUT_DOWN), FRAME_GO_ON);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(ResultState(RESULT_STATS));
  g_GameManager.m_PlayStats.runTime.seconds += 1;  // the next redraw is due
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 61; }));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(ResultState(RESULT_MENU));
  Tap(INPUT_BOMB);  // the cursor to "back"
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));

  // The music room: every piece's comment.
  while (g_pTitle->m_nCursor != 5) Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_MUSIC_ROOM; }));
  ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_MUSIC_ROOM && g_MusicRoom.m_nState == 1; }));
  for (int i = 0; i < 7; ++i) {
    Tap(INPUT_SHOT);
    Tap(INPUT_DOWN);
  }
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));

  // A game: a bomb's title and the stage's first dialogue, skipped through.
  ASSERT_EQ(m_Harness.StartGame(DIFFICULTY_NORMAL, 0, 0), FRAME_GO_ON);
  ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_GAME && g_GameManager.m_nFrame > 30; }));
  const size_t beforeBomb = m_Drawn.size();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m_Harness.Step(INPUT_BOMB), FRAME_GO_ON);
  EXPECT_GT(m_Drawn.size(), beforeBomb) << "no bomb title";
  ASSERT_TRUE(StepUntil([] { return g_GameManager.m_nFrame > 120; }));
  const size_t beforeDialogue = m_Drawn.size();
  g_Hud.StartDialogue(0);
  // Lines until the dialogue ends (or its end takes the stage with it).
  for (int i = 0; i < 600 && g_Hud.IsDialogueRunning(); ++i)
    if (m_Harness.Step(i % 2 == 0 ? INPUT_SHOT : 0) != FRAME_GO_ON) break;
  EXPECT_GT(m_Drawn.size(), beforeDialogue + 2) << "no dialogue lines";

  // What was seen, then each text's bytes.
  EXPECT_TRUE(Seen(Cp932("枚中"))) << "the spell-card footer";
  EXPECT_TRUE(Seen(Cp932("総起動時間"))) << "the statistics";
  EXPECT_TRUE(Seen(Cp932("総プレイ時間"))) << "the statistics";
  EXPECT_TRUE(Seen(Cp932("タイトル画面の曲です。"))) << "a music comment";
  std::set<std::string> distinct(m_Drawn.begin(), m_Drawn.end());
  int bad = 0;
  for (const std::string& t : distinct) {
    if (ValidCp932(t) && !MultiByteUtf8(t) && LongestUtf8Run(t) < 2) continue;
    ++bad;
    ADD_FAILURE() << "drawn as it stands: \"" << t << "\" (" << Hex(t) << ")";
  }
  EXPECT_EQ(bad, 0) << "of " << distinct.size() << " distinct texts";
}

}  // namespace
