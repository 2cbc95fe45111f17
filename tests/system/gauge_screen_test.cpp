// The gauge numbers under the play field on the real program's screen: the
// Quendle gauge and its maximum share one line, the maximum 9 pixels after
// the gauge's last digit where digits stand 7 apart, so the sample's digits
// must be narrow enough that the line reads as two numbers ("3160 200000",
// not "3160200000"). Read from a screenshot: every digit's ink stands apart
// from its neighbours', and the gap that parts the two numbers is clearly
// wider than any inside one.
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
#include "game/text_overlay.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::WaitUntil;

namespace {

// The gauge's value while the game runs, and the digits it shows.
constexpr int32_t kQuendle = 3160;
constexpr int kQuendleDigits = 4;

struct Shared : testsystem::ProgramView {
  std::atomic<int32_t> gameFrames{-1};
  std::atomic<int32_t> quendleMax{-1};
  // The gauge label: its alpha, -1 while hidden, and its place.
  std::atomic<int32_t> labelAlpha{-1};
  std::atomic<int32_t> labelX, labelY;
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->Observe();
  CGameManager& gm = g_GameManager;
  const bool running = s->scene == SCENE_GAME && (gm.m_dwModeFlags & GAME_MODE_RUNNING) != 0;
  if (running) gm.m_nQuendle = kQuendle;
  s->gameFrames = running ? gm.m_nFrame : -1;
  s->quendleMax = gm.m_nQuendleMax;
  const SprtInf& label = g_TextOverlay.m_GaugeLabel;
  s->labelAlpha = label.IsVisible() ? static_cast<int32_t>(label.m_dwColor >> 24) : -1;
  s->labelX = static_cast<int32_t>(label.m_vPos.x);
  s->labelY = static_cast<int32_t>(label.m_vPos.y);
  ++s->updates;
  return s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  RunProgramWatched(&g_Watch, true);
}

// The digits' ink: light (the gauge is drawn in white, its maximum in a pale
// pink, through the digits' own colour), where the stage's grass is darker
// and its path warmer, with less blue.
bool Ink(uint32_t rgb) {
  const uint32_t r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
  return r + g + b >= 3 * 170 && b >= 170;
}

class SystemGaugeScreen : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemGaugeScreen() : WatchedProgramTest("gaugescreen") {}
};

TEST_F(SystemGaugeScreen, TheGaugeAndItsMaximumReadAsTwoNumbers) {
  Start(&RunProgram);
  ASSERT_GT(m_Pid, 0);
  const Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  ASSERT_TRUE(FocusWindow());
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << Log();
  ASSERT_TRUE(StartGameFromTitle()) << "title state " << s.titleState;
  // A second into the stage, before anything comes down to the line, with
  // the label (and so the numbers) fully shown; the screen read a few
  // updates on, so it shows a picture drawn then.
  ASSERT_TRUE(WaitUntil([&] { return s.gameFrames > 60 && s.labelAlpha == 255; }))
      << "frames " << s.gameFrames << ", label alpha " << s.labelAlpha << "\n" << Log();
  const uint32_t at = s.updates;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > at + 5; }));
  std::vector<uint32_t> screen;
  ASSERT_TRUE(m_X.ReadScreen(&screen));
  ASSERT_EQ(screen.size(), 640u * 480u);
  ASSERT_GT(s.gameFrames, 0) << "the game ended before the screen was read";
  SaveScreen(screen, "gauge.png");

  // Where the digits' centres stand: the gauge's six places from 46 right of
  // the label and 11 below it (its leading zeros left out), the maximum's
  // from 9 after the gauge's last place.
  const int max = s.quendleMax;
  ASSERT_GT(max, 0);
  const int maxDigits = static_cast<int>(std::to_string(max).size());
  const int x0 = s.labelX + 46, y = s.labelY + 11;
  std::vector<int> centres;
  for (int k = 6 - kQuendleDigits; k < 6; ++k) centres.push_back(x0 + 7 * k);
  for (int k = 0; k < maxDigits; ++k) centres.push_back(x0 + 7 * 5 + 9 + 7 * k);
  ASSERT_GE(y - 5, 0);
  ASSERT_LT(y + 5, 480);

  // The runs of columns with ink on the line (the line above, the border
  // gauge's, stands 9 higher).
  struct Run {
    int from, to;
  };
  std::vector<Run> runs;
  for (int x = centres.front() - 6; x <= centres.back() + 6; ++x) {
    bool inked = false;
    for (int row = y - 4; row <= y + 4; ++row) inked = inked || Ink(screen[size_t(row) * 640 + size_t(x)]);
    if (!inked) continue;
    if (!runs.empty() && runs.back().to == x - 1)
      runs.back().to = x;
    else
      runs.push_back({x, x});
  }
  std::string seen;
  for (const Run& r : runs) seen += " " + std::to_string(r.from) + "-" + std::to_string(r.to);
  // Each digit its own run of ink, around its centre: no two digits touch.
  ASSERT_EQ(runs.size(), centres.size()) << "columns with ink:" << seen << " (see " << Path("gauge.png") << ")";
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_LE(runs[i].from, centres[i]) << "digit " << i << ", columns with ink:" << seen;
    EXPECT_GE(runs[i].to, centres[i]) << "digit " << i << ", columns with ink:" << seen;
  }
  // The numbers' digits stand 7 apart and the two numbers 9: the gap that
  // parts the numbers is two columns wider than every gap inside a number,
  // as digits of one width make it, and so it reads as a space.
  int widest = 0;
  for (size_t i = 0; i + 1 < runs.size(); ++i)
    if (int(i) != kQuendleDigits - 1) widest = std::max(widest, runs[i + 1].from - runs[i].to - 1);
  const int between = runs[kQuendleDigits].from - runs[kQuendleDigits - 1].to - 1;
  EXPECT_GE(between, widest + 2) << "columns with ink:" << seen;
}

}  // namespace
