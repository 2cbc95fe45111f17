/*
 * Tests the script file layer of the enemy scripts: the opcode table's names, classes, layouts and
 * variable masks; the loader's refusal of damaged files; loading by name through the archive; and
 * the assembler, disassembler and command-line tool. Loading tests build byte images with Assemble
 * or the builders, damage single fields in place with Put16 and Put32, then call LoadBytes and
 * check the return value, IsLoaded and the log. The damage offsets follow the header layout: a
 * 16-bit sub count at byte 0, a 16-bit timeline count at 2, sixteen 32-bit timeline offsets from
 * byte 4, and sub offsets from byte 68. The tests share g_EclFile, g_LogBuffer and g_ArcFile, so
 * tests that check the log reset it before the call they check.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/archive.h"
#include "core/file.h"
#include "core/log.h"
#include "tests/enemy/ecl_test_util.h"
#include "tests/test_util.h"

using namespace ecltest;

namespace {

// The line the loader logs on any refusal; tests search the log for its CP932 form, so a match
// shows that a refusal was logged and a miss shows a clean load.
const char kLoadFailure[] = "敵データの読み込みに失敗しました、データが壊れてるか失われています\r\n";

// ---- The opcode table ----------------------------------------------------------

TEST(EclOpcodeTable, EveryOpcodeHasAUniqueNameAndALayout) {
  std::set<std::string> names;
  for (int op = 1; op <= ECL_OPCODE_COUNT; ++op) {
    const EclOpcodeInfo& info = EclOpcode(op);
    ASSERT_NE(info.name, nullptr) << op;
    // insert().second is false for a repeat, so two opcodes with the same name fail here, and the
    // lookup by name must map back to the same number.
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_EQ(EclOpcodeByName(info.name), op);
    EXPECT_NE(info.opClass, ECL_CLASS_NONE) << op;
    // Instruction sizes are whole 32-bit words, so stepping by size keeps every instruction 4-byte
    // aligned.
    EXPECT_EQ(info.size % 4, 0) << op;
    // Parameters lie inside the instruction, in order, without overlap.
    uint32_t end = ECL_INSTRUCTION_HEADER_SIZE;
    for (int k = 0; k < info.paramCount; ++k) {
      EXPECT_GE(info.params[k].offset, end) << info.name << " p" << k;
      end = info.params[k].offset + info.params[k].size;
    }
    // The last parameter must end inside the instruction; end starts at the header size, so no
    // parameter may overlap the header.
    EXPECT_LE(end, info.size) << info.name;
  }
  // Indexes outside 1..ECL_OPCODE_COUNT, including 0 and negatives, yield an entry with a null
  // name instead of failing.
  EXPECT_EQ(EclOpcode(0).name, nullptr);
  EXPECT_EQ(EclOpcode(161).name, nullptr);
  EXPECT_EQ(EclOpcode(-1).name, nullptr);
  // The two adjacent literals join into one name before the lookup; an unknown name gives 0, which
  // no opcode uses.
  EXPECT_EQ(EclOpcodeByName("jumpifless" "int"), 32);
  EXPECT_EQ(EclOpcodeByName("NoSuchOp"), 0);
}

TEST(EclOpcodeTable, TheInterpreterRunsTheFlowOpcodesAndDispatchesTheRest) {
  const std::set<int> core = {51, 108, 109, 123, 144, 145, 151, 159};
  for (int op = 1; op <= ECL_OPCODE_COUNT; ++op) {
    // Opcodes 1 to 45 and the eight listed above are run by the interpreter itself; every other
    // opcode must be marked as an action.
    bool isCore = op <= 45 || core.count(op);
    EXPECT_EQ(EclOpcode(op).opClass, isCore ? ECL_CLASS_CORE : ECL_CLASS_ACTION) << op;
  }
}

TEST(EclOpcodeTable, LayoutsAndVariableMasks) {
  struct Case {
    int op;
    uint8_t size;
    uint16_t varMask;
  };
  // Each varMask bit marks a parameter that may name a variable. For example, op 4 has mask
  // 0x0003, so both of its parameters may be variables, and op 1 is 12 bytes with no parameters at
  // all.
  const Case cases[] = {
      {1, 12, 0x0000},   {2, 20, 0x0000},   {3, 24, 0x0004},   {4, 20, 0x0003},   {26, 32, 0x001F},
      {27, 44, 0x00FE},  {28, 28, 0x0003},  {41, 16, 0x0000},  {43, 24, 0x0007},  {56, 44, 0x00FF},
      {64, 44, 0x00FF},  {72, 44, 0x00FF},  {79, 40, 0x007F},  {82, 64, 0x007E},  {83, 64, 0x007E},
      {90, 64, 0x0000},  {92, 40, 0x007E},  {96, 24, 0x0000},  {98, 16, 0x0000},  {100, 32, 0x0000},
      {102, 16, 0x0000}, {118, 36, 0x003F}, {121, 20, 0x0001}, {129, 20, 0x0000}, {131, 36, 0x003F},
      {138, 28, 0x000E}, {151, 28, 0x000F}, {158, 24, 0x0007},
  };
  for (const Case& c : cases) {
    const EclOpcodeInfo& info = EclOpcode(c.op);
    EXPECT_EQ(info.size, c.size) << info.name;
    EXPECT_EQ(info.varMask, c.varMask) << info.name;
  }
  // Fields at the offsets the actions read.
  struct Field {
    int op, param;
    char kind;
    uint8_t offset;
    int8_t maskBit;
  };
  // maskBit -1 marks a parameter that is never read as a variable, matching the masks above: op 82
  // has mask 0x7E, so parameter 0 has -1 and parameter 1 has bit 1. In every listed layout the
  // first parameter sits at offset 12.
  const Field fields[] = {
      {64, 0, 'h', 12, 0}, {64, 1, 'h', 14, 1}, {64, 2, 'i', 16, 2}, {64, 4, 'f', 24, 4}, {64, 6, 'f', 32, 6},
      {64, 8, 'U', 40, -1}, {82, 0, 'H', 12, -1}, {82, 1, 'h', 14, 1}, {82, 7, 'F', 36, -1}, {82, 13, 'U', 60, -1},
      {90, 0, 'H', 12, -1}, {90, 1, 'W', 14, -1}, {90, 2, 'T', 16, -1}, {96, 4, 'H', 20, -1}, {98, 2, 'B', 14, -1},
      {121, 1, 'I', 16, -1}, {129, 1, 'H', 16, -1}, {138, 0, 'B', 12, -1}, {138, 1, 'i', 16, 1}, {27, 0, 'F', 12, -1},
      {2, 1, 'I', 16, -1},
  };
  for (const Field& f : fields) {
    const EclParamDef& d = EclOpcode(f.op).params[f.param];
    EXPECT_EQ(d.kind, f.kind) << f.op << " p" << f.param;
    EXPECT_EQ(d.offset, f.offset) << f.op << " p" << f.param;
    EXPECT_EQ(d.maskBit, f.maskBit) << f.op << " p" << f.param;
  }
  // jumpParam is the index of the parameter holding the jump; -1 means the opcode does not jump.
  EXPECT_EQ(EclOpcode(2).jumpParam, 0);
  EXPECT_EQ(EclOpcode(3).jumpParam, 0);
  EXPECT_EQ(EclOpcode(39).jumpParam, 2);
  EXPECT_EQ(EclOpcode(41).jumpParam, -1);
}

TEST(EclOpcodeTable, TimelineOpcodes) {
  for (int op = 0; op < TIMELINE_OPCODE_COUNT; ++op) {
    ASSERT_NE(TimelineOpcodeName(op), nullptr);
    EXPECT_EQ(TimelineOpcodeByName(TimelineOpcodeName(op)), op);
  }
  EXPECT_EQ(TimelineOpcodeName(13), nullptr);
  // The byte counts a timeline record of each kind needs, header included.
  EXPECT_EQ(TimelineRecordNeed(TIMELINE_SPAWN), 32u);
  EXPECT_EQ(TimelineRecordNeed(TIMELINE_SPAWN_DEFAULT), 20u);
  EXPECT_EQ(TimelineRecordNeed(TIMELINE_INTERRUPT_BOSS), 16u);
  EXPECT_EQ(TimelineRecordNeed(TIMELINE_WAIT_BOSS), 8u);
  EXPECT_STREQ(EclFileNameForStage(1), "data/ecldata1.ecl");
  EXPECT_STREQ(EclFileNameForStage(3), "data/ecldata3.ecl");
  // Stage 0 maps to a placeholder name, and stages outside 0..3 map to null.
  EXPECT_STREQ(EclFileNameForStage(0), "dummy");
  EXPECT_EQ(EclFileNameForStage(4), nullptr);
  EXPECT_EQ(EclFileNameForStage(-1), nullptr);
}

// ---- Loading -------------------------------------------------------------------------

std::vector<uint8_t> SmallFile() {
  // Two subs and two timelines: the smallest image that has a second entry in each table, which
  // the damage cases below need.
  return Assemble(
      "sub 0\n  0 End\n"
      "sub 1\n  0 Return\n"
      "timeline 0\n  5 SpawnDefault 0, 0, 0, 0\n"
      "timeline 1\n  6 WaitBoss 0\n");
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Takes a signed value so that negative counts and sizes can be written.
void Put16(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

class EclLoadTest : public EclTest {};

TEST_F(EclLoadTest, DamagedFilesFailWithTheLoadLine) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>& b);
  };
  // Each case damages one field of a valid file. "sub offset at the end" shows that an offset
  // equal to the file size is refused as well as one beyond it.
  const Case cases[] = {
      {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(40); }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"17 timelines", [](std::vector<uint8_t>& b) { Put16(b, 2, 17); }},
      {"negative timeline count", [](std::vector<uint8_t>& b) { Put16(b, 2, -1); }},
      {"negative sub count", [](std::vector<uint8_t>& b) { Put16(b, 0, -2); }},
      {"sub table past the end", [](std::vector<uint8_t>& b) { Put16(b, 0, 30000); }},
      {"sub offset past the end", [](std::vector<uint8_t>& b) { Put32(b, 68 + 4, 0x7fffffff); }},
      {"sub offset at the end", [](std::vector<uint8_t>& b) { Put32(b, 68, static_cast<uint32_t>(b.size())); }},
      {"timeline offset past the end", [](std::vector<uint8_t>& b) { Put32(b, 8, 0xfffffff0u); }},
      {"record size below 8", [](std::vector<uint8_t>& b) {
         // Reads timeline 0's offset from the slot at byte 4 and writes 4 into the 16-bit record
         // size at byte 6 of its first record.
         uint32_t t; std::memcpy(&t, b.data() + 4, 4); Put16(b, t + 6, 4); }},
      {"record size negative", [](std::vector<uint8_t>& b) {
         uint32_t t; std::memcpy(&t, b.data() + 4, 4); Put16(b, t + 6, -32); }},
      {"record past the end", [](std::vector<uint8_t>& b) {
         // The slot at byte 8 holds timeline 1's offset, so this damages the second timeline's
         // first record.
         uint32_t t; std::memcpy(&t, b.data() + 8, 4); Put16(b, t + 6, 30000); }},
      {"timeline without its end", [](std::vector<uint8_t>& b) { b.resize(b.size() - 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = SmallFile();
    c.damage(b);
    g_LogBuffer.Reset();
    // A refused load returns -1 and must leave nothing loaded, not a half-read file.
    EXPECT_EQ(LoadBytes(b), -1);
    EXPECT_FALSE(g_EclFile.IsLoaded());
    EXPECT_NE(std::string(g_LogBuffer.Text()).find(testutil::Cp932(kLoadFailure)), std::string::npos);
  }
}

// A timeline record that says it is 1 to 7 bytes long, shorter than its own
// header, is refused at load. Each file is laid out so that the bytes read on
// from where such a size puts the next record end the timeline cleanly, so a
// loader that let the size through would load the file.
TEST_F(EclLoadTest, ARecordShorterThanItsHeaderIsRefused) {
  // A record the runner skips (opcode -1), argument -1 and 16 data bytes of
  // 0xFF. Read at byte s of it, the time is negative for s of 1 to 4 (the
  // argument's and the opcode's bytes) and 7 (the first data byte): an end.
  // At 5 and 6 the time read holds the size itself and is positive; that
  // record's size, 6 bytes further on, is made 8, which leads on to 0xFF
  // bytes again.
  auto file = [](int16_t size) {
    EclTimelineBuilder t;
    t.Record(0, -1, -1, {EclArg::I(-1), EclArg::I(-1), EclArg::I(-1), EclArg::I(-1)}).End();
    std::vector<uint8_t>& b = t.Bytes();
    // The record size lives at byte 6 of the record, after its time and opcode.
    Put16(b, 6, size);
    if (size == 5 || size == 6) Put16(b, static_cast<size_t>(size) + 6, 8);
    EclSubBuilder sub;
    // The one sub holds a single opcode 1 with no arguments.
    sub.Op(1, 0, {});
    return WriteEclFile({{sub.Bytes()}, {b}});
  };
  // With the record's own size of 24 the file loads: the refusals below are
  // the size's doing.
  g_LogBuffer.Reset();
  // The same file with the correct size of 24 loads, so each refusal below is caused by the size
  // alone.
  ASSERT_EQ(LoadBytes(file(24)), 0);
  EXPECT_EQ(std::string(g_LogBuffer.Text()).find(testutil::Cp932(kLoadFailure)), std::string::npos);
  // Covers sizes 1 to 7; 0 and negative sizes are covered by the damage cases above.
  for (int16_t size = 1; size < static_cast<int16_t>(ECL_RECORD_HEADER_SIZE); ++size) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> b = file(size);
    const char* reason = nullptr;
    // The validator reports the same reason text that the damage case list uses for this fault.
    EXPECT_EQ(ValidateEclFile(b.data(), b.size(), &reason), -1);
    EXPECT_STREQ(reason, "record size below 8");
    g_LogBuffer.Reset();
    EXPECT_EQ(LoadBytes(b), -1);
    EXPECT_FALSE(g_EclFile.IsLoaded());
    EXPECT_NE(std::string(g_LogBuffer.Text()).find(testutil::Cp932(kLoadFailure)), std::string::npos);
  }
}

TEST_F(EclLoadTest, SlotsBeyondTheCountAreNotRead) {
  std::vector<uint8_t> b = SmallFile();
  // Fills timeline slots 2 to 15 with garbage; with a count of 2 the loader must not read them, so
  // TimelineOffset(5) stays 0.
  for (int w = 2; w < 16; ++w) Put32(b, 4 + 4 * w, 0xdeadbeefu);
  ASSERT_EQ(LoadBytes(b), 0);
  EXPECT_EQ(g_EclFile.SubCount(), 2);
  EXPECT_EQ(g_EclFile.TimelineCount(), 2);
  EXPECT_EQ(g_EclFile.TimelineOffset(5), 0u);
  // With a count of 0 nothing is read at all.
  Put16(b, 2, 0);
  // Garbage in slot 0 as well: with a count of 0 even the first slot is ignored.
  Put32(b, 4, 0xdeadbeefu);
  ASSERT_EQ(LoadBytes(b), 0);
  EXPECT_EQ(g_EclFile.TimelineCount(), 0);
  // Only subs 0 and 1 exist, so starting sub 2 fails while sub 1 still starts.
  EXPECT_FALSE(g_EclFile.StartSub(&g_EnemyManager.m_aEnemies[0].m_Context, 2));
  EXPECT_TRUE(g_EclFile.StartSub(&g_EnemyManager.m_aEnemies[0].m_Context, 1));
}

TEST_F(EclLoadTest, LoadsFromTheArchiveByName) {
  char tmpl[] = "/tmp/qz09-ecl-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::vector<uint8_t> image = SmallFile();
  CArcWriter w;
  // Stored under the same name that EclFileNameForStage(2) returns, so Load finds it through the
  // open archive.
  ASSERT_TRUE(w.AddEntry("data/ecldata2.ecl", image.data(), static_cast<int32_t>(image.size())));
  ASSERT_EQ(w.WriteFile((dir + "/qz09tr.dat").c_str()), 0);
  ASSERT_TRUE(g_ArcFile.Open((dir + "/qz09tr.dat").c_str()));
  g_LogBuffer.Reset();
  EXPECT_EQ(g_EclFile.Load(EclFileNameForStage(2)), 0);
  EXPECT_EQ(std::string(g_LogBuffer.Text()).find(testutil::Cp932(kLoadFailure)), std::string::npos);
  EXPECT_EQ(g_EclFile.m_nFileSize, static_cast<int32_t>(image.size()));
  // A second load replaces the first; a missing file logs the line and
  // leaves nothing loaded.
  EXPECT_EQ(g_EclFile.Load("data/ecldata2.ecl"), 0);
  // The archive holds no stage 1 file, so this load fails and drops the file loaded just before.
  EXPECT_EQ(g_EclFile.Load(EclFileNameForStage(1)), -1);
  EXPECT_FALSE(g_EclFile.IsLoaded());
  EXPECT_NE(std::string(g_LogBuffer.Text()).find(testutil::Cp932(kLoadFailure)), std::string::npos);
  // The fatal flag is cleared before closing, so no later test starts with it set.
  g_LogBuffer.m_bFatal = 0;
  g_ArcFile.Close();
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST_F(EclLoadTest, ReleaseKeepsTheGlobals) {
  ASSERT_EQ(LoadBytes(SmallFile()), 0);
  g_EclFile.m_Globals.anInt[3] = 9;
  g_EclFile.Release();
  // A second Release on an empty file must do nothing.
  g_EclFile.Release();
  EXPECT_FALSE(g_EclFile.IsLoaded());
  // Release frees the file but leaves the global variables untouched.
  EXPECT_EQ(g_EclFile.m_Globals.anInt[3], 9);
  EXPECT_EQ(g_EclFile.RunScript(&g_EnemyManager.m_aEnemies[0]), -1);  // nothing loaded: no script
}

// The sample data set's script files load, and their stages play for a
// minute without a script ending by damage.
TEST_F(EclLoadTest, SampleScriptFilesLoadAndRun) {
  // Opens the archive built from the sample data into the build directory.
  ASSERT_TRUE(g_ArcFile.Open(QZ09_BUILD_DIR "/qz09tr.dat"));
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    // Reinitialising the enemy manager between stages keeps one stage's enemies from counting
    // toward the next.
    g_EnemyManager.Initialize();
    ASSERT_EQ(g_EclFile.Load(EclFileNameForStage(stage)), 0);
    EXPECT_GT(g_EclFile.SubCount(), 3);
    EXPECT_GE(g_EclFile.TimelineCount(), 1);
    int most = 0;
    for (int f = 0; f < 3600; ++f) {
      g_EnemyManager.UpdateScripts();
      most = std::max(most, g_EnemyManager.m_nLiveEnemies);
    }
    // The peak of live enemies over the run must exceed 2, so the scripts spawn and keep enemies
    // alive.
    EXPECT_GT(most, 2);
  }
  g_ArcFile.Close();
}

// ---- The assembler ------------------------------------------------------------------------

TEST(EclAssembler, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"sub 0\n  0 Frobnicate\n", "line 2: unknown opcode Frobnicate"},
      {"sub 0\n\n  0 SetInt $i0\n", "line 3: SetInt takes 2 arguments"},
      {"sub 0\n  0 Jump @nowhere\n", "line 2: unknown label @nowhere"},
      {"sub 0\n  0 SetInt $q9, 1\n", "line 2: unknown variable $q9"},
      {"sub 0\n  0 SetInt $i0, 1.5\n", "line 2: an integer parameter takes no 1.5"},
      {"sub 0\n  zero SetInt $i0, 1\n", "line 2: an instruction starts with its time: zero"},
      {"sub 1\n", "line 1: sub 1 is sub number 0 of the text"},
      {"sub a\nx:\nx:\n  0 End\n", "line 3: label x defined twice"},
      {"sub 0\n  0 SpellCard 0, 1, \"open\n", "line 2: unclosed string"},
      {"sub 0\n  0 SpellCard 0, 1, \"0123456789012345678901234567890123456789012345678\"\n", "line 2: title longer than 47 bytes"},
      {"top:\n", "line 1: a label outside a sub"},
      {"  0 End\n", "line 1: an instruction outside a sub or timeline"},
      {"timeline 16\n", "line 1: timeline needs a number 0 to 15"},
      {"sub 0\n  0 Call %nobody\n", "line 2: unknown sub %nobody"},
      {"timeline 0\n  0 Spawn 0, 1, 2\n", "line 2: Spawn takes 7 arguments"},
      {"timeline 0\n  40000 SetPower 1\n", "line 2: time out of range"},
      {"sub 0\n  0 {Q} End\n", "line 2: unknown difficulty letter Q"},
      {"sub 0\n  0 SetDeathEffects 300, 0, 0\n", "line 2: out of the byte range: 300"},
      {"sub 0\n  +3 End\n", "line 2: a relative time needs an instruction before it"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(AssembleEcl(c.text, &image, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

TEST(EclAssembler, EncodesArgumentsMasksAndJumps) {
  std::vector<uint8_t> image = Assemble(
      "sub first\n"
      "  0 SetFloat $x, -pi/2\n"
      "back:\n"
      "  +5 {EH} AddInt $i0, 7, $rank\n"
      "  5 JumpIfLessInt $i0, 0x10, @back\n"
      "  9 Call %second\n"
      "  9 SpellCard -1, 140, \"Ab\"\n"
      "sub second\n"
      "  0 Interpolate $y, 0, 7, 0, $10018.5, 2, 3, 4\n"
      "  0 Return\n");
  // Loading the image first checks that the assembler output passes the loader.
  ASSERT_EQ(LoadBytes(image), 0);
  uint32_t sub0;
  ASSERT_TRUE(ReadEclSubOffset(image.data(), image.size(), 0, &sub0));
  const uint8_t* p = image.data() + sub0;
  EXPECT_EQ(EclInstruction::Opcode(p), 5);
  // Mask 0x1 means only the first parameter, $x, is a variable; with no braces the difficulty mask
  // is 0xFF.
  EXPECT_EQ(EclInstruction::ParamMask(p), 0x1);
  EXPECT_EQ(EclInstruction::DifficultyMask(p), 0xFF);
  float f;
  std::memcpy(&f, p + 12, 4);
  // A variable parameter stores the variable's code as a float, so $x appears as 10018.0.
  EXPECT_EQ(f, 10018.0f);
  std::memcpy(&f, p + 16, 4);
  EXPECT_EQ(f, -3.14159265358979323846f / 2);
  p += 20;
  EXPECT_EQ(EclInstruction::Time(p), 5);
  // {EH} sets bits 0 and 2, giving 0x5; the parameter mask is also 0x5 because $i0 and $rank are
  // variables and 7 is not.
  EXPECT_EQ(EclInstruction::DifficultyMask(p), 0x5);
  EXPECT_EQ(EclInstruction::ParamMask(p), 0x5);
  p += 24;
  int32_t t, o, n;
  std::memcpy(&n, p + 16, 4);
  std::memcpy(&t, p + 20, 4);
  std::memcpy(&o, p + 24, 4);
  // The literal 0x10 is stored as 16, and the jump keeps the target's time 5 next to its byte
  // offset.
  EXPECT_EQ(n, 16);
  EXPECT_EQ(t, 5);
  // -24 is relative to the jump's own start: p advanced by 24 past the AddInt, so the jump starts
  // 24 bytes after the label.
  EXPECT_EQ(o, -24);
  p += 28;
  std::memcpy(&n, p + 12, 4);
  // %second is the text's second sub, so the call stores 1.
  EXPECT_EQ(n, 1);
  p += 16;
  EXPECT_EQ(EclInstruction::Size(p), 64);
  // Title bytes are stored XORed with SpellCardTitleKey and zero-padded through byte 63 of the
  // 64-byte instruction.
  EXPECT_EQ(p[16] ^ SpellCardTitleKey, 'A');
  EXPECT_EQ(p[17] ^ SpellCardTitleKey, 'b');
  EXPECT_EQ(p[18] ^ SpellCardTitleKey, 0);
  EXPECT_EQ(p[63] ^ SpellCardTitleKey, 0);
  uint16_t card;
  std::memcpy(&card, p + 14, 2);
  EXPECT_EQ(card, 140);
  // The raw target of the interpolation carries no mask bit; $10018.5 does.
  uint32_t sub1;
  ASSERT_TRUE(ReadEclSubOffset(image.data(), image.size(), 1, &sub1));
  EXPECT_EQ(EclInstruction::ParamMask(image.data() + sub1), 0x10);
}

std::string SampleSource(int stage) {
  return testutil::ReadFile(std::string(QZ09_SOURCE_DIR) + "/sampledata/ecl/ecldata" + std::to_string(stage) + ".txt");
}

TEST(EclAssembler, DisassemblyAssemblesToTheSameFile) {
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    std::vector<uint8_t> image = Assemble(SampleSource(stage));
    ASSERT_FALSE(image.empty());
    std::string text = DisassembleEcl(image.data(), image.size());
    // Assembling the disassembly must give back the identical bytes, so the text keeps everything
    // the file holds.
    EXPECT_EQ(Assemble(text), image) << text;
  }
  // A title in Japanese is stored in Shift-JIS and comes back as UTF-8.
  std::vector<uint8_t> image = Assemble("sub 0\n  0 SpellCard 0, 3, \"試符「月」\"\n");
  std::string text = DisassembleEcl(image.data(), image.size());
  EXPECT_NE(text.find("\"試符「月」\""), std::string::npos) << text;
  EXPECT_EQ(Assemble(text), image);
}

TEST(EclAssembler, DisassemblyNotesDamage) {
  EclSubBuilder b;
  // Opcode 4 with mask 1 and a first argument of 10000 disassembles as $i0; the 14-byte raw
  // instruction that follows is not a whole number of words.
  b.Op(4, 0, {EclArg::I(10000), EclArg::I(3)}, 1);
  b.Raw(12, 0, 14, {0, 0});
  EclFileDesc desc;
  desc.subs.push_back(b.Bytes());
  std::vector<uint8_t> image = WriteEclFile(desc);
  std::string text = DisassembleEcl(image.data(), image.size());
  EXPECT_NE(text.find("SetInt $i0, 3"), std::string::npos) << text;
  EXPECT_NE(text.find("# the sub runs into a damaged instruction"), std::string::npos) << text;
  // Only 10 bytes are passed, too short for a header; rfind at position 0 checks that the text
  // starts with the note.
  EXPECT_EQ(DisassembleEcl(image.data(), 10).rfind("# not a valid script file", 0), 0u);
}

int RunTool(const std::string& args) {
  // The tool's output is discarded; only its exit code matters.
  int status = std::system(("'" QZ09_BUILD_DIR "/tools/qz09ecl' " + args + " >/dev/null 2>&1").c_str());
  // A run that does not exit normally, for example one killed by a signal, returns -1 and so fails
  // every expected code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EclAssembler, CommandLineTool) {
  char tmpl[] = "/tmp/qz09-ecltool-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string src = std::string(QZ09_SOURCE_DIR) + "/sampledata/ecl/ecldata2.txt";
  ASSERT_EQ(RunTool("asm '" + src + "' '" + dir + "/a.ecl'"), 0);
  std::string bytes = testutil::ReadFile(dir + "/a.ecl");
  // The tool must produce the same bytes as the in-process assembler.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Assemble(SampleSource(2)));
  ASSERT_EQ(RunTool("dis '" + dir + "/a.ecl' '" + dir + "/a.txt'"), 0);
  ASSERT_EQ(RunTool("asm '" + dir + "/a.txt' '" + dir + "/b.ecl'"), 0);
  EXPECT_EQ(testutil::ReadFile(dir + "/b.ecl"), bytes);
  // 15 is the length of the text: 6 bytes for the first line and 9 for the second.
  ASSERT_EQ(WriteWholeFile((dir + "/bad.txt").c_str(), "sub 0\n  0 Nope\n", 15), 0);
  EXPECT_EQ(RunTool("asm '" + dir + "/bad.txt' '" + dir + "/c.ecl'"), 1);
  // A text file given to dis is not a valid script file, so the tool exits with 1.
  EXPECT_EQ(RunTool("dis '" + dir + "/bad.txt'"), 1);
  // An unknown command exits with 2, separate from the 1 used for bad input.
  EXPECT_EQ(RunTool("frob"), 2);
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
