// Instances of a sprite slot that is released or loaded again while they
// still run its script: they stop and draw nothing until started again,
// without touching the freed file (run this program in a -DQZ09_SANITIZE=ON
// build to see the freed bytes stay untouched).
#include <functional>

#include "graphics/sprite_script.h"
#include "sprite_test_util.h"

namespace {

using namespace sprite_test;
using Op = SprtOpcode;

int O(Op op) { return static_cast<int>(op); }
SprtArg I(int32_t v) { return SprtArg::I(v); }

// Sprite 0, then every frame a write into the script's own bytes (a
// literal destination) and a jump back: a stale run both reads and writes
// the file.
std::vector<uint8_t> LoopingScript() {
  SprtScriptBuilder b;
  b.Op(O(Op::Sprite), 0, {I(0)});
  const int32_t loop = static_cast<int32_t>(b.Offset());
  b.Op(O(Op::ISet), 0, {I(0), I(7)})
      .Op(O(Op::IAdd), 0, {I(0), I(1)})
      .Op(O(Op::Jump), 1, {I(loop), I(0)})
      .Op(O(Op::End), 1);
  return b.Bytes();
}

// Two sprites of a 64 × 64 empty texture and the looping script 0.
AnmEntryDesc ScriptEntry() {
  AnmEntryDesc e = EmptyTextureEntry(2, 0, 64);
  e.scripts.push_back({0, LoopingScript()});
  return e;
}

class SpriteSlotReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Env.Init(nullptr));
    ASSERT_TRUE(m_Env.OpenArchive({{"data/a.anm", WriteAnmFile({ScriptEntry()})},
                                   {"data/chain.anm", WriteAnmFile({EmptyTextureEntry(1), ScriptEntry()})},
                                   {"data/b.anm", WriteAnmFile({EmptyTextureEntry(4, 0, 128)})}}));
  }
  void TearDown() override { m_Env.Shutdown(); }
  SprtCtrlInf& M() { return *m_Env.m_pMgr; }

  // Queues the instance; true when it was drawn.
  bool Drawn(SprtInf* s) {
    M().ResetBatch();
    const int before = M().m_nQuadCount;
    return M().Draw(s) == 0 && M().m_nQuadCount == before + 1;
  }

  SpriteEnv m_Env;
};

TEST_F(SpriteSlotReleaseTest, InstanceOfAReleasedOrReloadedSlotStopsAndDrawsNothing) {
  struct Case {
    const char* name;
    const char* file;  // loaded into slot 5 at base 768
    int script;        // absolute number of the looping script
    std::function<void(SprtCtrlInf&)> change;
    bool stale;        // the instance must stop
  };
  const Case cases[] = {
      {"released", "data/a.anm", 768, [](SprtCtrlInf& m) { m.ReleaseAnm(5); }, true},
      {"reloaded with the same file", "data/a.anm", 768,
       [](SprtCtrlInf& m) { ASSERT_EQ(m.LoadAnm(5, "data/a.anm", 768), 0); }, true},
      {"released, another file loaded", "data/a.anm", 768,
       [](SprtCtrlInf& m) {
         m.ReleaseAnm(5);
         ASSERT_EQ(m.LoadAnm(5, "data/b.anm", 768), 0);
       },
       true},
      // The script lives in slot 6, inside the buffer slot 5 owns.
      {"chained follower released with its first slot", "data/chain.anm", 769,
       [](SprtCtrlInf& m) { m.ReleaseAnm(5); }, true},
      {"follower slot loaded over", "data/chain.anm", 769,
       [](SprtCtrlInf& m) { ASSERT_EQ(m.LoadAnm(6, "data/b.anm", 900), 0); }, true},
      {"another slot released", "data/a.anm", 768,
       [](SprtCtrlInf& m) {
         ASSERT_EQ(m.LoadAnm(20, "data/b.anm", 1600), 0);
         m.ReleaseAnm(20);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Env.ClearLog();
    ASSERT_EQ(M().LoadAnm(5, c.file, 768), 0);
    SprtInf s;
    M().StartScript(&s, c.script);
    ASSERT_NE(s.m_pScript, nullptr);
    EXPECT_EQ(M().RunScript(&s), 0);
    EXPECT_TRUE(Drawn(&s));
    // Instances are copied by value; copies are bound alike.
    SprtInf copy = s, rebound = s;

    c.change(M());
    if (!c.stale) {
      EXPECT_TRUE(Drawn(&s));
      EXPECT_EQ(M().RunScript(&s), 0);
      EXPECT_TRUE(Drawn(&s));
      M().ReleaseAnm(5);
      continue;
    }
    // A pass draws before it updates: nothing is drawn from the old file.
    EXPECT_FALSE(Drawn(&s));
    M().InterruptSprts(&s, 1, 3);
    EXPECT_EQ(s.m_nInterrupt, 0);
    // The next run ends the script without reading or writing the old bytes.
    EXPECT_EQ(M().RunScript(&s), 1);
    EXPECT_EQ(s.m_pScript, nullptr);
    EXPECT_FALSE(s.IsVisible());
    EXPECT_EQ(M().RunScript(&s), 1);
    EXPECT_FALSE(Drawn(&s));
    M().RunSprts(&copy, 1);
    EXPECT_EQ(copy.m_pScript, nullptr);
    EXPECT_FALSE(Drawn(&copy));
    // Binding a sprite directly does not bring the old script back.
    M().ResetAndSetSprite(&rebound, 768);
    EXPECT_EQ(rebound.m_pScript, nullptr);
    EXPECT_EQ(M().RunScript(&rebound), 1);

    // Started again from what the slot holds now, it runs and draws.
    if (M().GetScript(c.script)) {
      M().StartScript(&s, c.script);
      EXPECT_EQ(M().RunScript(&s), 0);
      EXPECT_TRUE(Drawn(&s));
    }
    M().ReleaseAnm(5);
    M().ReleaseAnm(6);
    EXPECT_EQ(m_Env.Log(), "");
    // The device holds the texture it drew with last until another is set.
    m_Env.m_pDevice->SetTexture(0, nullptr);
    EXPECT_EQ(m_Env.m_pDevice->LiveTextureCount(), 0u);
  }
}

TEST_F(SpriteSlotReleaseTest, SpriteBoundWithoutAScriptFollowsItsSlot) {
  ASSERT_EQ(M().LoadAnm(5, "data/b.anm", 768), 0);
  SprtInf s;
  ASSERT_EQ(M().ResetAndSetSprite(&s, 769), 0);
  EXPECT_TRUE(Drawn(&s));
  // The record number is filled again by the next file, but this instance
  // was bound to the old one.
  M().ReleaseAnm(5);
  ASSERT_EQ(M().LoadAnm(5, "data/b.anm", 768), 0);
  EXPECT_EQ(M().GetSprite(769)->m_nTextureSlot, 5);
  EXPECT_FALSE(Drawn(&s));
  ASSERT_EQ(M().SetSprite(&s, 769), 0);
  EXPECT_TRUE(Drawn(&s));

  // A script that ended with its sprite kept (op 2) still draws while its
  // slot stays, and stops drawing when the slot goes.
  SprtScriptBuilder b;
  b.Op(O(Op::Sprite), 0, {I(1)}).Op(O(Op::Static), 0).Op(O(Op::End), 0);
  AnmEntryDesc e = EmptyTextureEntry(2, 0, 64);
  e.scripts.push_back({0, b.Bytes()});
  ASSERT_TRUE(m_Env.OpenArchive({{"data/static.anm", WriteAnmFile({e})}}));
  ASSERT_EQ(M().LoadAnm(7, "data/static.anm", 1000), 0) << m_Env.Log();
  SprtInf t;
  M().StartScript(&t, 1000);
  EXPECT_EQ(t.m_pScript, nullptr);
  EXPECT_EQ(t.m_nSprite, 1001);
  EXPECT_TRUE(Drawn(&t));
  M().ReleaseAnm(7);
  EXPECT_FALSE(Drawn(&t));
  M().ReleaseAnm(5);
}

}  // namespace
