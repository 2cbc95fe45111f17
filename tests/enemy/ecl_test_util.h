// Shared set-up of the enemy script tests: scripts assembled from text and
// loaded as the stage's file, enemies started on a sub and stepped frame by
// frame, and a probe opcode that records when and with what it ran.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/supervisor.h"
#include "enemy/ecl_actions.h"
#include "enemy/ecl_assembler.h"
#include "enemy/ecl_file.h"
#include "enemy/enemy.h"
#include "game/game_link.h"

namespace ecltest {

// PlaySound (105) is the probe: each run records the frame, the enemy's
// script clock and its argument.
struct ProbeHit {
  int frame;
  int32_t clock;
  int32_t value;
  const CEnemy* enemy;
};

inline std::vector<ProbeHit>& Hits() {
  static std::vector<ProbeHit> hits;
  return hits;
}
inline int& Frame() {
  static int frame = 0;
  return frame;
}

inline void Probe(CEnemy* e, uint8_t* ins) {
  Hits().push_back(ProbeHit{Frame(), e->m_Context.m_tmScript.current, EclParams(e, ins).I(0), e});
}

inline std::vector<int32_t> HitValues() {
  std::vector<int32_t> v;
  for (const ProbeHit& h : Hits()) v.push_back(h.value);
  return v;
}

inline std::vector<uint8_t> Assemble(const std::string& text) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(AssembleEcl(text, &image, &error)) << error;
  return image;
}

// Loads an image as the stage's file (a private copy, as LoadFile gives).
inline int LoadBytes(const std::vector<uint8_t>& image) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(image.size() ? image.size() : 1));
  if (!image.empty()) std::memcpy(block, image.data(), image.size());
  return g_EclFile.LoadImage(block, static_cast<int32_t>(image.size()));
}

class EclTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameLink();
    std::memset(&g_EclActions, 0, sizeof g_EclActions);
    g_EclActions.opcodes[105] = Probe;
    g_EnemyManager.Initialize();
    std::memset(&g_EclFile.m_Globals, 0, sizeof g_EclFile.m_Globals);
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Random.m_wState = 0x1d2c;
    g_Random.m_dwCallCount = 0;
    Hits().clear();
    Frame() = 0;
  }
  void TearDown() override {
    g_EclFile.Release();
    ResetGameLink();
    std::memset(&g_EclActions, 0, sizeof g_EclActions);
    g_Supervisor.m_fGameSpeed = 0.0f;
  }

  void Load(const std::string& text) {
    std::vector<uint8_t> image = Assemble(text);
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(LoadBytes(image), 0);
  }

  // An enemy of slot `slot` made from the template and pointed at sub.
  CEnemy* Start(int sub, int slot = 0) {
    CEnemy* e = &g_EnemyManager.m_aEnemies[slot];
    *e = g_EnemyManager.m_template;
    EXPECT_TRUE(g_EclFile.StartSub(&e->m_Context, sub));
    return e;
  }

  // One frame of the enemy's script; the frame counter advances after it.
  int Step(CEnemy* e) {
    int r = g_EclFile.RunScript(e);
    e->m_tmClock.Tick();
    Frame() += 1;
    return r;
  }
  // Steps until the script ends or n frames have run; the frames run.
  int Run(CEnemy* e, int n) {
    for (int i = 0; i < n; ++i)
      if (Step(e) == -1) return i + 1;
    return n;
  }
};

}  // namespace ecltest
