// The program over the sample data with its real title, records screen and
// music room, in a directory of its own (the score file and the replays are
// written relative to it), driven by scripted input words.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "app/supervisor_services.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "tests/game/temp_dir.h"
#include "harness/harness.h"

namespace testfront {

class FrontTest : public ::testing::Test {
 protected:
  FrontTest() : m_Dir(true) {}
  void SetUp() override { ASSERT_TRUE(Boot()); }
  void TearDown() override { m_Harness.Stop(); }

  // The program's start up to its first title frame.
  bool Boot(const std::string& archive = harness::SampleArchivePath()) {
    m_Harness.Stop();
    m_Harness.Services().createTitle = DefaultSupervisorServices()->createTitle;
    m_Harness.Services().gameEnd = DefaultSupervisorServices()->gameEnd;
    m_Harness.Components().runSilentRecords = DefaultGameComponents()->runSilentRecords;
    if (!m_Harness.Start(archive)) return false;
    return StepUntil([] { return g_Supervisor.m_nScene == SCENE_TITLE && g_pTitle != nullptr; });
  }

  // Steps with word 0 until done() holds: true, or false after max steps.
  bool StepUntil(const std::function<bool()>& done, int max = 600) {
    for (int i = 0; i < max; ++i) {
      if (done()) return true;
      if (m_Harness.Step() != FRAME_GO_ON) return done();
    }
    return done();
  }
  // One press (a frame with the word, then one without).
  int Tap(uint16_t word) { return m_Harness.Tap(word); }
  // The title's menu is active and takes input.
  bool TitleReady(int state) {
    return StepUntil([&] {
      return g_pTitle != nullptr && g_pTitle->m_nState == state && g_pTitle->m_nSubState == 1 &&
             g_pTitle->m_nStateFrames >= 31;
    });
  }

  testgame::TempDir m_Dir;
  harness::GameHarness m_Harness;
};

}  // namespace testfront
