// The .std reader and writer: a file written and read back field by field,
// every kind of damage refused before anything is used, and the stage's
// loader with its log line.
#include <gtest/gtest.h>

#include <functional>

#include "stage_test_util.h"

namespace {

using namespace stage_test;

StdFileDesc TwoObjects() {
  StdFileDesc d;
  StdObjectDesc a;
  a.layer = 1;
  a.pos = Vec(1, 2, 3);
  a.size = Vec(256, 256, 0);
  StdSpriteDesc s0;
  s0.script = 2;
  s0.pos = Vec(4, 5, 6);
  s0.width = 128;
  s0.height = 64;
  StdSpriteDesc s1;
  s1.type = STD_SPRITE_UPDATED;
  s1.script = 3;
  s1.recordSize = 40;  // a longer record is stepped over by its size
  a.sprites = {s0, s1};
  StdObjectDesc b;
  b.layer = 3;
  b.size = Vec(10, 20, 30);
  StdSpriteDesc s2;
  s2.type = 5;
  b.sprites = {s2};
  d.objects = {a, b};
  d.placements = {{1, Vec(0, 100, 0)}, {0, Vec(-5, 0, 7)}};
  d.script = {StdInstrF(0, STD_OP_EYE_KEY, 1, 2, 3), StdInstrFog(0, 0xFF102030u, 100, 400),
              StdInstrI(60, STD_OP_JUMP, 0, 0)};
  d.music[0] = "bgm/qz09_01.mid";
  d.music[1] = "bgm/qz09_02.mid";
  return d;
}

void Put16(Bytes& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(StdFile, WrittenFileReadsBackFieldByField) {
  Bytes file = WriteStdFile(TwoObjects());
  StdData d;
  const char* reason = "";
  ASSERT_EQ(ReadStdFile(file.data(), file.size(), &d, &reason), 0) << reason;
  EXPECT_EQ(d.nSpriteRecords, 3);
  ASSERT_EQ(d.ObjectCount(), 2);
  EXPECT_EQ(d.objects[0].layer, 1);
  EXPECT_EQ(d.objects[0].pos, Vec(1, 2, 3));
  EXPECT_EQ(d.objects[0].size, Vec(256, 256, 0));
  EXPECT_EQ(d.objects[0].firstSprite, 0);
  EXPECT_EQ(d.objects[0].spriteCount, 2);
  EXPECT_EQ(d.objects[1].layer, 3);
  EXPECT_EQ(d.objects[1].firstSprite, 2);
  EXPECT_EQ(d.objects[1].spriteCount, 1);
  ASSERT_EQ(d.sprites.size(), 3u);
  EXPECT_EQ(d.sprites[0].script, 2);
  EXPECT_EQ(d.sprites[0].pos, Vec(4, 5, 6));
  EXPECT_EQ(d.sprites[0].width, 128.0f);
  EXPECT_EQ(d.sprites[0].height, 64.0f);
  EXPECT_EQ(d.sprites[1].type, STD_SPRITE_UPDATED);
  EXPECT_EQ(d.sprites[1].script, 3);
  EXPECT_EQ(d.sprites[2].type, 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.sprites[i].instance, i);
  ASSERT_EQ(d.placements.size(), 2u);
  EXPECT_EQ(d.placements[0].object, 1);
  EXPECT_EQ(d.placements[1].pos, Vec(-5, 0, 7));
  ASSERT_EQ(d.InstrCount(), 3);
  EXPECT_EQ(d.script[1].op, STD_OP_FOG);
  EXPECT_EQ(d.script[1].C(0), 0xFF102030u);
  EXPECT_EQ(d.script[1].F(2), 400.0f);
  EXPECT_EQ(d.script[2].time, 60);
  EXPECT_EQ(d.script[3].time, STD_SCRIPT_END);
  EXPECT_STREQ(d.music[0], "bgm/qz09_01.mid");
  EXPECT_STREQ(d.music[1], "bgm/qz09_02.mid");
  EXPECT_STREQ(d.music[2], "");
  // The loader never writes into the bytes it read.
  EXPECT_EQ(file, WriteStdFile(TwoObjects()));
}

TEST(StdFile, DamagedFilesAreRefused) {
  StdFileLayout lay;
  const Bytes good = WriteStdFile(TwoObjects(), &lay);
  const size_t firstSprite = lay.objects[0] + STD_OBJECT_HEADER_SIZE;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"header cut short", [](Bytes& b) { b.resize(STD_OBJECT_OFFSETS - 1); }, "header"},
      {"negative object count", [](Bytes& b) { Put16(b, 0, -1); }, "object count"},
      {"more objects than offsets", [](Bytes& b) { Put16(b, 0, 30000); }, "object offset"},
      {"object offset past the end", [](Bytes& b) { Put32(b, STD_OBJECT_OFFSETS, 0x7FFFFFF0u); }, "object offset"},
      {"object cut at the end", [&](Bytes& b) { Put32(b, STD_OBJECT_OFFSETS + 4, static_cast<uint32_t>(b.size() - 8)); }, "object"},
      {"sprite record size 0", [&](Bytes& b) { Put16(b, firstSprite + 2, 0); }, "sprite record size"},
      {"negative sprite record size", [&](Bytes& b) { Put16(b, firstSprite + 2, -28); }, "sprite record size"},
      {"sprite record shorter than its fields", [&](Bytes& b) { Put16(b, firstSprite + 2, 27); }, "sprite record size"},
      {"sprite record past the end", [&](Bytes& b) { Put16(b, firstSprite + 2, 0x7FF0); }, "sprite record"},
      {"sprite list never closed", [&](Bytes& b) { b.resize(firstSprite + 28 + 40 + 1); Put16(b, 0, 1); }, "sprite list not closed"},
      {"header under-counts the sprite records", [](Bytes& b) { Put16(b, 2, 2); }, "more sprite records than the header counts"},
      {"negative sprite count", [](Bytes& b) { Put16(b, 2, -3); }, "sprite count"},
      {"placement offset past the end", [](Bytes& b) { Put32(b, 4, 0xFFFFFFFFu); }, "placement offset"},
      {"placement of a missing object", [&](Bytes& b) { Put16(b, lay.placements, 2); }, "placement object index"},
      {"placement list never closed", [&](Bytes& b) { Put32(b, 4, static_cast<uint32_t>(b.size() - 12)); }, "placement"},
      {"script offset past the end", [&](Bytes& b) { Put32(b, 8, static_cast<uint32_t>(b.size() + 1)); }, "script offset"},
      {"script never closed", [&](Bytes& b) { b.resize(b.size() - STD_INSTR_SIZE); }, "script not closed"},
      {"jump past the end record", [&](Bytes& b) { Put32(b, lay.script + 2 * STD_INSTR_SIZE + 8, 4); }, "jump target"},
      {"jump before the start", [&](Bytes& b) { Put32(b, lay.script + 2 * STD_INSTR_SIZE + 8, 0xFFFFFFFFu); }, "jump target"},
      {"music path without its NUL", [](Bytes& b) { std::memset(b.data() + STD_MUSIC_OFFSET + 128, 'a', 128); }, "music path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    c.damage(b);
    StdData d;
    const char* reason = nullptr;
    EXPECT_EQ(ReadStdFile(b.data(), b.size(), &d, &reason), -1);
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, c.reason);
    EXPECT_TRUE(d.objects.empty() && d.script.empty());
  }
  // A jump to the end record itself is a valid way to stop.
  Bytes b = good;
  Put32(b, lay.script + 2 * STD_INSTR_SIZE + 8, 3);
  StdData d;
  EXPECT_EQ(ReadStdFile(b.data(), b.size(), &d), 0);
  // A layer outside 0-3 loads (such an object is never drawn).
  b = good;
  b[lay.objects[0] + 2] = 0x85;
  ASSERT_EQ(ReadStdFile(b.data(), b.size(), &d), 0);
  EXPECT_EQ(d.objects[0].layer, -123);
  // An over-counted header only allocates spare instances.
  b = good;
  Put16(b, 2, 10);
  EXPECT_EQ(ReadStdFile(b.data(), b.size(), &d), 0);
  EXPECT_EQ(d.nSpriteRecords, 10);
}

class StdLoad : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_F.Init(nullptr)); }
  void TearDown() override { m_F.Shutdown(); }
  StageFixture m_F;
};

TEST_F(StdLoad, MissingOrDamagedFileFailsWithTheLogLine) {
  const std::string line = Cp932("ステージデータが見つかりません。データが壊れています\r\n");
  // Missing.
  ASSERT_TRUE(m_F.m_Env.OpenArchive({{"data/stg1bg.anm", WriteAnmFile({WhiteEntry({ShowScript(0, 0)})})}}));
  m_F.m_Env.ClearLog();
  EXPECT_EQ(m_F.Load(), -1);
  EXPECT_NE(m_F.m_Env.Log().find(line), std::string::npos) << m_F.m_Env.Log();
  EXPECT_FALSE(g_StageBg.IsLoaded());
  // Damaged: the same line, nothing kept.
  Bytes bad = WriteStdFile(TwoObjects());
  Put16(bad, 2, 1);
  ASSERT_TRUE(m_F.m_Env.OpenArchive({{"data/stage1.std", bad},
                                     {"data/stg1bg.anm", WriteAnmFile({WhiteEntry({ShowScript(0, 0)})})}}));
  m_F.m_Env.ClearLog();
  EXPECT_EQ(m_F.Load(), -1);
  EXPECT_EQ(m_F.m_Env.Log(), line);
  EXPECT_FALSE(g_StageBg.IsLoaded());
  // A missing sprite file fails before the .std is read.
  ASSERT_TRUE(m_F.m_Env.OpenArchive({{"data/stage1.std", WriteStdFile(TwoObjects())}}));
  m_F.m_Env.ClearLog();
  EXPECT_EQ(m_F.Load(), -1);
  EXPECT_EQ(m_F.m_Env.Log().find(line), std::string::npos);
}

TEST_F(StdLoad, LoadStartsEverySpriteAndSetsTheDefaults) {
  ASSERT_TRUE(m_F.OpenStage(TwoObjects()));
  ASSERT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
  const CStageBg& bg = g_StageBg;
  ASSERT_TRUE(bg.IsLoaded());
  EXPECT_EQ(bg.m_nSpriteCount, 3);
  EXPECT_EQ(bg.m_nObjectCount, 2);
  // Every record, whatever its type, has its instance and a started script.
  const int scripts[3] = {2, 3, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bg.m_pSprites[i].m_nScript, STAGE_SCRIPT_BASE + scripts[i]) << i;
    EXPECT_NE(bg.m_pSprites[i].m_pScript, nullptr) << i;
  }
  for (const StdObject& o : bg.m_pFile->objects) EXPECT_EQ(o.flags, STD_OBJECT_RUNNING);
  EXPECT_EQ(bg.m_Fog.start, 200.0f);
  EXPECT_EQ(bg.m_Fog.end, 500.0f);
  EXPECT_EQ(bg.m_Fog.color, 0xFF000000u);
  EXPECT_EQ(bg.m_Camera.eye, Vec(0, 0, 1000));
  EXPECT_EQ(bg.m_Camera.facing, Vec(0, 0, 0));
  EXPECT_EQ(bg.m_Camera.up, Vec(0, 1, 0));
  EXPECT_FLOAT_EQ(bg.m_Camera.fov, 3.14159265f / 6.0f);
  EXPECT_EQ(bg.m_CameraTo.eye, bg.m_Camera.eye);
  EXPECT_EQ(bg.m_CameraFrom.up, bg.m_Camera.up);
  EXPECT_STREQ(bg.MusicPath(1), "bgm/qz09_02.mid");
  EXPECT_EQ(bg.MusicPath(4), nullptr);
  // The unloader releases the sprite slot and the file.
  CStageBg::OnDeleted(&g_StageBg);
  EXPECT_FALSE(bg.IsLoaded());
  EXPECT_EQ(m_F.M().m_aAnmSlots[STAGE_SPRITE_SLOT].m_pHeader, nullptr);
}

TEST_F(StdLoad, StagesWithoutASpriteFileLoadOnlyTheirStd) {
  g_nTestStage = 5;
  ASSERT_TRUE(m_F.m_Env.OpenArchive({{"data/stage5.std", WriteStdFile(TwoObjects())}}));
  EXPECT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
  EXPECT_TRUE(g_StageBg.IsLoaded());
  // Stage 0 asks for "dummy", which no archive holds; 9 has no file name.
  g_nTestStage = 9;
  EXPECT_EQ(m_F.Load(), -1);
}

}  // namespace

namespace {

// The stage file of TwoObjects with its object table grown to n entries,
// every one naming the first object (whose list holds two records).
Bytes SharedObjectFile(int n) {
  StdFileLayout lay;
  const Bytes one = WriteStdFile(TwoObjects(), &lay);
  const uint32_t shift = 4u * static_cast<uint32_t>(n - 2);
  Bytes b(one.begin(), one.begin() + STD_OBJECT_OFFSETS);
  for (int i = 0; i < n; ++i) {
    const uint32_t at = lay.objects[0] + shift;
    b.insert(b.end(), reinterpret_cast<const uint8_t*>(&at), reinterpret_cast<const uint8_t*>(&at) + 4);
  }
  b.insert(b.end(), one.begin() + STD_OBJECT_OFFSETS + 8, one.end());
  Put16(b, 0, static_cast<int16_t>(n));
  Put16(b, 2, 32767);
  Put32(b, 4, lay.placements + shift);
  Put32(b, 8, lay.script + shift);
  return b;
}

}  // namespace

// Objects listing the same records: each listing is a record and an instance
// of its own, so the listings are bounded by the file (twice the records it
// could hold, plus 16); a file that shares past that is refused, however
// high its header's count.
TEST(StdFile, SharedSpriteListsLoadWithinTheFileSize) {
  for (int n : {2, 20, 100, 32767}) {
    SCOPED_TRACE(n);
    const Bytes b = SharedObjectFile(n);
    const size_t bound = 2 * (b.size() / STD_SPRITE_MIN_SIZE) + 16;
    StdData d;
    const char* reason = nullptr;
    const bool shared = 2u * static_cast<size_t>(n) > bound;
    ASSERT_EQ(ReadStdFile(b.data(), b.size(), &d, &reason), shared ? -1 : 0) << (reason ? reason : "");
    if (shared) {
      EXPECT_STREQ(reason, "sprite lists shared too often");
      continue;
    }
    EXPECT_EQ(d.ObjectCount(), n);
    EXPECT_EQ(d.sprites.size(), 2u * static_cast<size_t>(n));
    EXPECT_LE(d.sprites.size(), bound);
    EXPECT_EQ(d.objects[n - 1].firstSprite, 2 * (n - 1));
  }
}

// The loader makes one instance per record read, whatever the header counts.
TEST_F(StdLoad, InstancesAreTheRecordsReadNotTheHeadersCount) {
  Bytes b = WriteStdFile(TwoObjects());
  Put16(b, 2, 32767);
  ASSERT_TRUE(m_F.OpenStage(TwoObjects()));
  m_F.m_Files["data/stage1.std"] = b;
  ASSERT_TRUE(m_F.m_Env.OpenArchive(m_F.m_Files));
  ASSERT_EQ(m_F.Load(), 0) << m_F.m_Env.Log();
  EXPECT_EQ(g_StageBg.m_pFile->nSpriteRecords, 32767);
  EXPECT_EQ(g_StageBg.m_nSpriteCount, 3);
}
