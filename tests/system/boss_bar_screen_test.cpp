// The boss bar's label on the real program's screen, as a player reads it:
// the word "ENEMY" under the bar's left end, five letters that stand apart,
// each with the strokes that make it that letter. Read from two screenshots
// taken while a stage runs with the bar wanted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "graphics/sprite_manager.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::WaitUntil;

namespace {

struct Shared : testsystem::ProgramView {
  // The bar: its state (-1 without a HUD) and alpha; the label's sprite:
  // its alpha (-1 while hidden) and its rectangle on the screen.
  std::atomic<int32_t> barState{-1}, barAlpha{-1};
  std::atomic<int32_t> labelAlpha{-1};
  std::atomic<int32_t> labelLeft, labelTop, labelRight, labelBottom;
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->Observe();
  CGameManager& gm = g_GameManager;
  const bool running = s->scene == SCENE_GAME && (gm.m_dwModeFlags & GAME_MODE_RUNNING) != 0;
  HudData* d = g_Hud.m_pData;
  if (running && d != nullptr) {
    // A boss holds the bar at full life with three stars; no enemy comes
    // while it does.
    g_Hud.m_bBossBar = 1;
    g_Hud.m_fBossLifeTarget = 1.0f;
    g_Hud.m_nBossStars = 3;
    g_Hud.m_nBossTimer = 40;
    const SprtInf& label = d->panel[11];
    s->barState = d->barState;
    s->barAlpha = static_cast<int32_t>(g_Hud.m_dwBossBarAlpha);
    s->labelAlpha = label.IsVisible() && label.m_pSprite != nullptr ? static_cast<int32_t>(label.m_dwColor >> 24) : -1;
    if (label.m_pSprite != nullptr) {
      const float w = label.m_pSprite->m_fWidth, h = label.m_pSprite->m_fHeight;
      s->labelLeft = static_cast<int32_t>(label.m_vPos.x - w / 2);
      s->labelTop = static_cast<int32_t>(label.m_vPos.y - h / 2);
      s->labelRight = static_cast<int32_t>(label.m_vPos.x + w / 2);
      s->labelBottom = static_cast<int32_t>(label.m_vPos.y + h / 2);
    }
  } else {
    s->barState = -1;
  }
  ++s->updates;
  return s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  RunProgramWatched(&g_Watch, true);
}

// The letters' ink: white (the label is drawn white on a dark edge, and the
// edge hides the stage around and between the strokes).
bool Ink(uint32_t rgb) {
  const uint32_t r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
  return r >= 200 && g >= 200 && b >= 200;
}

// One letter's ink, as rows of '#' and '.' over the columns of its run.
struct Letter {
  std::vector<std::string> rows;
  int Width() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
  int Height() const { return static_cast<int>(rows.size()); }
  bool At(int x, int y) const { return rows[size_t(y)][size_t(x)] == '#'; }
  // Rows with ink in column x, from y0 to y1 (inclusive).
  int InColumn(int x, int y0, int y1) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += At(x, y);
    return n;
  }
  int InRow(int y, int x0, int x1) const {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += At(x, y);
    return n;
  }
  // The first row with ink in column x, or the height when none has.
  int TopOf(int x) const {
    for (int y = 0; y < Height(); ++y)
      if (At(x, y)) return y;
    return Height();
  }
  bool Stem(int x) const { return InColumn(x, 0, Height() - 1) == Height(); }
  std::string Picture() const {
    std::string out;
    for (const std::string& r : rows) out += "\n" + r;
    return out;
  }
};

class SystemBossBar : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemBossBar() : WatchedProgramTest("bossbar") {}
};

TEST_F(SystemBossBar, TheLabelReadsEnemyLetterByLetter) {
  Start(&RunProgram);
  ASSERT_GT(m_Pid, 0);
  const Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  ASSERT_TRUE(FocusWindow());
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << Log();
  ASSERT_TRUE(StartGameFromTitle()) << "title state " << s.titleState;
  // The bar fully shown with its label.
  ASSERT_TRUE(WaitUntil([&] { return s.barState == HUD_BAR_SHOWN && s.barAlpha == 255 && s.labelAlpha == 255; }))
      << "bar state " << s.barState << ", alpha " << s.barAlpha << ", label alpha " << s.labelAlpha << "\n"
      << Log();
  // Two screens half a second apart, each read a few updates after the
  // bar was seen shown, so that each shows a picture drawn then: the
  // label's ink is what is white in both, where the scenery under it has
  // moved on (the meadow's white flowers).
  std::vector<uint32_t> screens[2];
  for (int i = 0; i < 2; ++i) {
    const uint32_t at = s.updates;
    ASSERT_TRUE(WaitUntil([&] { return s.updates > at + (i == 0 ? 5 : 30); }));
    ASSERT_TRUE(m_X.ReadScreen(&screens[i]));
    ASSERT_EQ(screens[i].size(), 640u * 480u);
  }
  ASSERT_EQ(s.barState, HUD_BAR_SHOWN) << "the bar left before the screen was read";
  SaveScreen(screens[0], "bossbar1.png");
  SaveScreen(screens[1], "bossbar2.png");

  // The label's rectangle, and in it the rows and the runs of columns that
  // hold ink: a letter is a run.
  const int x0 = s.labelLeft, y0 = s.labelTop, x1 = s.labelRight, y1 = s.labelBottom;
  ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= 640 && y1 <= 480 && x0 < x1 && y0 < y1)
      << x0 << "," << y0 << " to " << x1 << "," << y1;
  auto ink = [&](int x, int y) {
    const size_t at = size_t(y) * 640 + size_t(x);
    return Ink(screens[0][at]) && Ink(screens[1][at]);
  };
  int top = y1, bottom = y0 - 1;
  std::vector<std::pair<int, int>> runs;
  for (int x = x0; x < x1; ++x) {
    bool inked = false;
    for (int y = y0; y < y1; ++y) {
      if (!ink(x, y)) continue;
      inked = true;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    if (!inked) continue;
    if (!runs.empty() && runs.back().second == x - 1)
      runs.back().second = x;
    else
      runs.push_back({x, x});
  }
  std::string label;
  for (int y = y0; y < y1; ++y) {
    label += "\n";
    for (int x = x0; x < x1; ++x) label += ink(x, y) ? '#' : '.';
  }
  ASSERT_EQ(runs.size(), 5u) << "the label's ink is not five letters apart (see " << Path("bossbar1.png")
                             << "):" << label;
  std::vector<Letter> letters;
  for (const auto& run : runs) {
    Letter l;
    for (int y = top; y <= bottom; ++y) {
      std::string row;
      for (int x = run.first; x <= run.second; ++x) row += ink(x, y) ? '#' : '.';
      l.rows.push_back(row);
    }
    letters.push_back(l);
  }
  // Letters of one height, tall and wide enough to hold their strokes apart.
  ASSERT_GE(letters[0].Height(), 5) << label;
  for (const Letter& l : letters) ASSERT_GE(l.Width(), 3) << label;

  // E: a stem on the left, an arm at the top, the bottom and a middle row,
  // open on the right between the arms.
  {
    const Letter& e = letters[0];
    SCOPED_TRACE("E" + e.Picture());
    const int w = e.Width(), h = e.Height(), right = w - 1;
    EXPECT_TRUE(e.Stem(0));
    EXPECT_EQ(e.InRow(0, 0, right), w);
    EXPECT_EQ(e.InRow(h - 1, 0, right), w);
    bool middleArm = false;
    for (int y = 2; y <= h - 3; ++y) middleArm = middleArm || e.InRow(y, 0, right - 1) == w - 1;
    EXPECT_TRUE(middleArm);
    EXPECT_EQ(e.InColumn(right, 1, h - 2), 0);
  }
  // N: two stems, and between them a stroke that falls from left to right.
  // M: two stems, and between them strokes from the top corners that meet
  // in the middle column, above its lower half (the middle stroke).
  for (int k : {1, 3}) {
    const Letter& l = letters[size_t(k)];
    SCOPED_TRACE((k == 1 ? "N" : "M") + l.Picture());
    const int w = l.Width(), h = l.Height(), mid = w / 2;
    EXPECT_TRUE(l.Stem(0));
    EXPECT_TRUE(l.Stem(w - 1));
    for (int x = 1; x < w - 1; ++x) EXPECT_GT(l.InColumn(x, 0, h - 1), 0) << "column " << x;
    if (k == 1) {
      for (int x = 1; x + 1 < w - 1; ++x) EXPECT_LT(l.TopOf(x), l.TopOf(x + 1)) << "column " << x;
    } else {
      EXPECT_GT(l.InColumn(mid, 0, h / 2), 0) << "no middle stroke";
      EXPECT_EQ(l.InColumn(mid, h / 2 + 1, h - 1), 0) << "the middle column is inked down to the foot";
      for (int x = 1; x < mid; ++x) EXPECT_LT(l.TopOf(x), l.TopOf(mid)) << "column " << x;
      for (int x = mid + 1; x < w - 1; ++x) EXPECT_LT(l.TopOf(x), l.TopOf(mid)) << "column " << x;
    }
  }
  // E again, the same letter as the first.
  EXPECT_EQ(letters[2].rows, letters[0].rows) << letters[2].Picture();
  // Y: arms at the top corners that meet in the middle column, which alone
  // goes on down to the foot.
  {
    const Letter& y = letters[4];
    SCOPED_TRACE("Y" + y.Picture());
    const int w = y.Width(), h = y.Height(), mid = w / 2;
    EXPECT_TRUE(y.At(0, 0));
    EXPECT_TRUE(y.At(w - 1, 0));
    EXPECT_EQ(y.InColumn(mid, h / 2, h - 1), h - h / 2);
    for (int row = h / 2; row < h; ++row) EXPECT_EQ(y.InRow(row, 0, w - 1), 1) << "row " << row;
  }
}

}  // namespace
