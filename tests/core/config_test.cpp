/*
 * Tests LoadConfigFile, which reads a fixed ConfigInf record (56 bytes in the hand-written
 * defaults) from the working directory. It checks size, version and field ranges. On a missing or
 * invalid file it falls back to defaults, though spare bytes and options survive
 * re-initialisation. It writes the resulting record back to the file, logs lines as CP932 text to
 * g_LogBuffer and sets the timer-paced flag. It copies the record's pad buttons into
 * DefaultPadButtons only when the file was valid. Each test runs in a fresh directory it changes
 * into. Expected file bytes are written by hand, or built through WriteConfigInf and patched at
 * fixed offsets.
 */
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "platform/system/text_codec.h"
#include "tests/test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copied into DefaultPadButtons before each test and case, because a valid load overwrites that
// global.
const int16_t kFactoryPadButtons[9] = {0, 1, 2, 4, -1, -1, -1, -1, 3};

// The defaults as file bytes, written out by hand so the layout is checked
// independently of the writer. bgmMode 2: no wave music in the directory.
Bytes DefaultFileBytes(uint8_t bgmMode = 2) {
  // Layout: bytes 0 to 17 hold the nine pad buttons; 18 and 19 are spare; 20 to 23 hold the
  // version; 24 to 27 the dead zones; 28 to 38 one byte per field from lives to autoFocus; 39 to
  // 51 are spare; 52 to 55 hold options, all little-endian. In the defaults windowed (byte 34) is
  // 0, so re-initialised cases log no windowed line.
  return {
      0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00,  // shot, bomb, focus, menu
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // up, down, left, right: none
      0x03, 0x00,                                      // skip
      0x00, 0x00,                                      // spare
      0x02, 0x00, 0x07, 0x00,                          // version 0x00070002
      0x58, 0x02, 0x58, 0x02,                          // dead zones 600, 600
      0x02, 0x03, 0xff, bgmMode, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // spare
      0x01, 0x00, 0x00, 0x00,                          // options: colour-add emulation
  };
}

// A valid record, unlike the defaults in every field.
Bytes ValidFileBytes() {
  // Every field lies inside the ranges tested below, while the spare bytes and options are
  // non-default. That makes it possible to see which bytes a re-initialisation keeps.
  ConfigInf c = {};
  const int16_t pads[9] = {5, 6, 7, 8, 9, 10, 11, 12, 13};
  std::memcpy(c.padButton, pads, sizeof pads);
  c.spare18[0] = 0xaa;
  c.version = CONFIG_VERSION;
  c.padThresholdX = 300;
  c.padThresholdY = -2;
  c.lives = 4;
  c.bombs = 0;
  c.colorDepth = 1;
  c.bgmMode = 0;
  c.seEnabled = 0;
  c.difficulty = 5;
  c.windowed = 1;
  c.frameSkip = 2;
  c.sceneryDensity = 1;
  c.slowMode = 1;
  c.autoFocus = 0;
  c.spare39[12] = 0x55;
  c.options = 0;
  ByteWriter w;
  WriteConfigInf(w, c);
  return w.Buffer();
}

void SetByte(Bytes& b, size_t at, uint8_t v) { b[at] = v; }
// Little-endian: SetU32(b, 20, 0x00070001) writes 01 00 07 00.
void SetU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The log holds CP932 text, so expected UTF-8 lines are converted before the comparison. The
// result ends at the first NUL in the buffer.
std::string Sjis(const std::string& utf8) {
  std::vector<char> out(utf8.size() * 2 + 1);
  platform::Utf8ToCp932(utf8.c_str(), out.data(), out.size());
  return out.data();
}

// The line logged when no file is found, and the line logged when a file was present but invalid.
const char kNotFound[] = "コンフィグデータが見つからないので初期化しました\r\n";
const char kReinit[] = "コンフィグデータが異常でしたので再初期化しました\r\n";

class ConfigFile : public ::testing::Test {
 protected:
  // The loader is given a relative name and looks for bgm/ relative to the working directory, so
  // each test changes into its own directory and restores the old one afterwards.
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_OldDir = cwd;
    char tmpl[] = "/tmp/qz09-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
    ASSERT_EQ(chdir(m_Dir.c_str()), 0);
    std::memcpy(DefaultPadButtons, kFactoryPadButtons, sizeof kFactoryPadButtons);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(m_OldDir.c_str()), 0);
    std::string cmd = "rm -rf '" + m_Dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Write(const char* name, const Bytes& b) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector still creates the file with zero bytes, which the empty-file case needs.
    if (!b.empty()) {
      ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
  }
  // A missing file reads as empty, which is how tests check that nothing was written.
  Bytes Read(const char* name) {
    Bytes b;
    FILE* f = std::fopen(name, "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
  }
  std::string m_OldDir, m_Dir;
};

TEST_F(ConfigFile, LoadCases) {
  struct Case {
    const char* name;
    bool hasFile;
    Bytes file;
    Bytes expectFile;
    std::vector<std::string> expectLines;
    int32_t expectTimerPaced;
    bool expectPadsTaken;
  };
  Bytes valid = ValidFileBytes();
  Bytes validAfter = valid;
  // valid has options 0. A load sets bit 0, so options become 1.
  SetByte(validAfter, 52, 0x01);  // bit 0 set at every load

  Bytes longFile = valid;
  longFile.push_back(0x77);
  // 57 bytes with options 0x100. The record is re-initialised, but spare bytes 18 and 51 and the
  // options are kept, with bit 0 set: 0x101. Bit 8 adds the texture line to the log.
  SetU32(longFile, 52, 0x00000100);
  Bytes longAfter = DefaultFileBytes();
  SetByte(longAfter, 18, 0xaa);  // spare and options kept from the bytes
  SetByte(longAfter, 51, 0x55);
  SetU32(longAfter, 52, 0x00000101);

  // 55 bytes, one short of the record.
  Bytes shortFile(valid.begin(), valid.begin() + 55);
  Bytes shortAfter = DefaultFileBytes();
  SetByte(shortAfter, 18, 0xaa);
  SetByte(shortAfter, 51, 0x55);

  Bytes oldVersion = valid;
  // The version is one below CONFIG_VERSION. Options 0x20 are kept and become 0x21, and bit 5 logs
  // the shading line.
  SetU32(oldVersion, 20, 0x00070001);
  SetU32(oldVersion, 52, 0x00000020);
  Bytes oldVersionAfter = shortAfter;
  SetU32(oldVersionAfter, 52, 0x00000021);

  Bytes opt80 = valid;
  // Bit 7 is dropped and bit 0 set, so 0x80 becomes 0x01.
  SetU32(opt80, 52, 0x80);
  Bytes opt80After = validAfter;

  Bytes vsync = valid;
  SetU32(vsync, 52, 1u << 14);
  Bytes vsyncAfter = validAfter;
  SetU32(vsyncAfter, 52, (1u << 14) | 1);

  Bytes every = valid;
  // 0x7fff loses bit 7 and keeps bit 0, giving 0x7f7f. Fourteen bits stay set.
  SetU32(every, 52, 0x7fff);
  Bytes everyAfter = valid;
  SetU32(everyAfter, 52, 0x7f7f);

  Bytes bit4 = valid;
  SetU32(bit4, 52, 0x10);
  Bytes bit4After = valid;
  SetU32(bit4After, 52, 0x11);

  std::vector<Case> cases = {
      {"no file: defaults, colorDepth 0xff, written at once", false, {}, DefaultFileBytes(), {kNotFound}, 0, false},
      {"empty file is invalid", true, {}, DefaultFileBytes(), {kReinit}, 0, false},
      {"valid file kept as it is", true, valid, validAfter, {"ウィンドウモードで起動します\r\n"}, 0, true},
      {"55 bytes: re-initialised", true, shortFile, shortAfter, {kReinit}, 0, false},
      {"57 bytes: re-initialised, spare and options kept", true, longFile, longAfter,
       {kReinit, "テクスチャの色合成を抑制しますn"}, 0, false},
      {"version 0x00070001: defaults, options kept", true, oldVersion, oldVersionAfter,
       {kReinit, "グーローシェーディングを抑制します\r\n"}, 0, false},
      {"options 0x80 becomes 0x01", true, opt80, opt80After, {"ウィンドウモードで起動します\r\n"}, 0, true},
      {"bit 14: no vertical sync, timer pacing", true, vsync, vsyncAfter,
       {"ウィンドウモードで起動します\r\n", "垂直同期を取りません\r\n"}, 1, true},
      {"bit 4 alone also writes the bit-3 line", true, bit4, bit4After,
       {"バックバッファの消去を強制します\r\n", "ゲーム周りのアイテムの描画を抑制します\r\n",
        "ウィンドウモードで起動します\r\n"},
       0, true},
      {"every bit: lines in their order", true, every, everyAfter,
       {"頂点バッファの使用を抑制します\r\n", "フォグの使用を抑制します\r\n",
        "16Bit のテクスチャの使用を強制します\r\n", "バックバッファの消去を強制します\r\n",
        "ゲーム周りのアイテムの描画を抑制します\r\n", "グーローシェーディングを抑制します\r\n",
        "デプステストを抑制します\r\n", "テクスチャの色合成を抑制しますn", "ウィンドウモードで起動します\r\n",
        "リファレンスラスタライザを強制します\r\n",
        "パッド、キーボードの入力に DirectInput を使用しません\r\n", "画面周りを毎回描画します\r\n",
        "ＢＧＭをメモリに読み込みます\r\n", "垂直同期を取りません\r\n"},
       1, true},
  };
  // Each range violated by one past its top (colorDepth: 0xff, not yet set).
  struct Range {
    const char* field;
    size_t offset;
    uint8_t bad;
  };
  const Range ranges[] = {{"lives", 28, 5},      {"bombs", 29, 4},     {"colorDepth", 30, 0xff},
                          {"bgmMode", 31, 3},    {"seEnabled", 32, 2}, {"difficulty", 33, 6},
                          {"windowed", 34, 2},   {"frameSkip", 35, 3}, {"sceneryDensity", 36, 3},
                          {"slowMode", 37, 2},   {"autoFocus", 38, 2}};
  std::vector<std::string> rangeNames;
  for (const Range& r : ranges) rangeNames.push_back(std::string("range violated: ") + r.field);
  for (size_t i = 0; i < sizeof ranges / sizeof ranges[0]; ++i) {
    Bytes bad = valid;
    SetByte(bad, ranges[i].offset, ranges[i].bad);
    // rangeNames is filled before this loop and never grows inside it, so these c_str pointers
    // stay valid while cases is used.
    cases.push_back({rangeNames[i].c_str(), true, bad, shortAfter, {kReinit}, 0, false});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, since a case with a valid file overwrites the global.
    std::memcpy(DefaultPadButtons, kFactoryPadButtons, sizeof kFactoryPadButtons);
    std::remove(CONFIG_FILE_NAME);
    if (c.hasFile) Write(CONFIG_FILE_NAME, c.file);
    g_LogBuffer.Reset();
    ConfigInf config;
    // 7 is never a result, so the check shows that the loader sets the flag in every case.
    int32_t timerPaced = 7;
    EXPECT_EQ(LoadConfigFile(CONFIG_FILE_NAME, &config, &timerPaced), 0);
    EXPECT_EQ(Read(CONFIG_FILE_NAME), c.expectFile);
    std::string expectLog;
    for (const std::string& line : c.expectLines) expectLog += Sjis(line);
    EXPECT_EQ(std::string(g_LogBuffer.Text()), expectLog);
    EXPECT_EQ(timerPaced, c.expectTimerPaced);
    // The record in memory is what was written.
    ByteWriter w;
    WriteConfigInf(w, config);
    EXPECT_EQ(w.Buffer(), c.expectFile);
    // DefaultPadButtons takes the record's buttons only after a valid load; otherwise it keeps the
    // factory table.
    const int16_t* expectPads = c.expectPadsTaken ? config.padButton : kFactoryPadButtons;
    EXPECT_EQ(0, std::memcmp(DefaultPadButtons, expectPads, sizeof kFactoryPadButtons));
  }
}

// A file of any size but the record's is invalid however large it is, and
// only the record's bytes are read of it: a sparse file of 2 GiB starting
// with a valid record costs no more memory than one of 57 bytes, and its
// spare bytes and options are kept as theirs are.
TEST_F(ConfigFile, AFileLargerThanTheRecordIsReadNoFurtherThanTheRecord) {
  Bytes valid = ValidFileBytes();
  SetU32(valid, 52, 0x00000100);
  Bytes after = DefaultFileBytes();
  SetByte(after, 18, 0xaa);
  SetByte(after, 51, 0x55);
  SetU32(after, 52, 0x00000101);
  // The sizes are 57 bytes, 2^31 - 1 and 2^32, the last one past any 32-bit size. Only the first
  // 57 bytes hold data; the rest is a hole.
  for (const long long size : {57LL, 0x7fffffffLL, 0x100000000LL}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(testutil::MakeSparseFile(CONFIG_FILE_NAME, std::string(valid.begin(), valid.end()), size));
    g_LogBuffer.Reset();
    ConfigInf config;
    int32_t timerPaced = 7;
    ASSERT_TRUE(testutil::ResetPeakMemory());
    const long long peak = testutil::PeakMemoryBytes();
    EXPECT_EQ(LoadConfigFile(CONFIG_FILE_NAME, &config, &timerPaced), 0);
    // The peak may grow by less than 4 << 20 bytes, 4 MiB, far below the sizes tried.
    EXPECT_LT(testutil::PeakMemoryBytes() - peak, 4 << 20);
    EXPECT_EQ(std::string(g_LogBuffer.Text()), Sjis(kReinit) + Sjis("テクスチャの色合成を抑制しますn"));
    EXPECT_EQ(Read(CONFIG_FILE_NAME), after);
  }
}

TEST_F(ConfigFile, WaveMusicPresentMakesWaveTheDefault) {
  // A .wav under bgm/ makes wave music (bgmMode 1) the default instead of 2.
  ASSERT_EQ(mkdir("bgm", 0755), 0);
  Write("bgm/qz09_01.wav", {'R', 'I', 'F', 'F'});
  g_LogBuffer.Reset();
  ConfigInf config;
  int32_t timerPaced = 0;
  ASSERT_EQ(LoadConfigFile(CONFIG_FILE_NAME, &config, &timerPaced), 0);
  EXPECT_EQ(config.bgmMode, 1);
  EXPECT_EQ(Read(CONFIG_FILE_NAME), DefaultFileBytes(1));
}

// The record a start without a file makes, made without the file: the
// defaults with the option bits of every load (colour-add emulation), as
// the start writes them to the file, logging nothing else and writing
// nothing.
TEST_F(ConfigFile, TheFirstStartRecordIsTheOneAStartWithoutAFileMakes) {
  g_LogBuffer.Reset();
  ConfigInf made;
  int32_t madePaced = 7;
  // Must log nothing and create no file. Its record must still equal what a load without a file
  // writes.
  MakeFirstStartConfig(&made, &madePaced);
  EXPECT_EQ(std::string(g_LogBuffer.Text()), "");
  EXPECT_EQ(Read(CONFIG_FILE_NAME), Bytes{}) << "a file was written";
  ByteWriter w;
  WriteConfigInf(w, made);
  EXPECT_EQ(w.Buffer(), DefaultFileBytes(2));
  EXPECT_EQ(madePaced, 0);
  ConfigInf loaded;
  int32_t loadedPaced = 7;
  ASSERT_EQ(LoadConfigFile(CONFIG_FILE_NAME, &loaded, &loadedPaced), 0);
  EXPECT_EQ(Read(CONFIG_FILE_NAME), w.Buffer());
  EXPECT_EQ(loadedPaced, madePaced);
}

TEST_F(ConfigFile, UnwritableDirectoryEndsWithTwoFatalLines) {
  // The "directory" is a regular file, so nothing can be created in it,
  // whatever the user's rights.
  Write("notadir", {1});
  // Creating anything under a regular file fails with ENOTDIR, whatever the user's rights.
  const char* path = "notadir/qz09.cfg";
  g_LogBuffer.Reset();
  g_LogBuffer.m_bFatal = 0;
  ConfigInf config;
  int32_t timerPaced = 0;
  // The not-found line comes first. The failed write-back then adds two lines, the first carrying
  // the system's error text in parentheses, sets the fatal flag and makes the load return -1.
  EXPECT_EQ(LoadConfigFile(path, &config, &timerPaced), -1);
  std::string expect = Sjis(kNotFound) +
                       Sjis(std::string("ファイルが書き出せません ") + path + " (Not a directory)\r\n") +
                       Sjis("フォルダが書込み禁止属性になっているか、ディスクがいっぱいいっぱいになってませんか？\r\n");
  EXPECT_EQ(std::string(g_LogBuffer.Text()), expect);
  EXPECT_TRUE(g_LogBuffer.IsFatal());
  g_LogBuffer.m_bFatal = 0;
}

// Something other than a file at the configuration's name: read as a
// missing file, and the write-back's line names what stands there.
TEST_F(ConfigFile, WhatIsNoFileIsToldAsSuchByTheWriteBack) {
  struct Case {
    const char* what;
    bool (*make)(const char* path);
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const char* path) { return mkfifo(path, 0666) == 0; }, "not a regular file"},
      {"a link to a device", [](const char* path) { return symlink("/dev/null", path) == 0; }, "not a regular file"},
      {"a folder", [](const char* path) { return mkdir(path, 0755) == 0; }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make(CONFIG_FILE_NAME));
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    ConfigInf config;
    int32_t timerPaced = 0;
    EXPECT_EQ(LoadConfigFile(CONFIG_FILE_NAME, &config, &timerPaced), -1);
    const std::string log = g_LogBuffer.Text();
    // The entry is treated as missing, so the not-found line starts the log. The write-back then
    // names the reason in parentheses.
    EXPECT_EQ(log.find(Sjis(kNotFound)), 0u) << log;
    EXPECT_NE(log.find(Sjis(std::string("ファイルが書き出せません ") + CONFIG_FILE_NAME + " (" + c.reason + ")\r\n")),
              std::string::npos)
        << log;
    g_LogBuffer.m_bFatal = 0;
    ASSERT_EQ(std::remove(CONFIG_FILE_NAME), 0);
  }
}

TEST_F(ConfigFile, SupervisorLoadsIntoItsRecord) {
  Bytes vsync = ValidFileBytes();
  SetU32(vsync, 52, 1u << 14);
  Write(CONFIG_FILE_NAME, vsync);
  g_Supervisor.m_bTimerPaced = 0;
  // The supervisor passes its own m_Config and m_bTimerPaced to the loader. Bit 14 sets timer
  // pacing, and bit 0 is added on load.
  ASSERT_EQ(g_Supervisor.LoadConfig(CONFIG_FILE_NAME), 0);
  EXPECT_EQ(g_Supervisor.m_bTimerPaced, 1);
  EXPECT_EQ(g_Supervisor.m_Config.lives, 4);
  EXPECT_EQ(g_Supervisor.IsWindowed(), 1);
  EXPECT_EQ(g_Supervisor.IsColorAddEmulated(), 1);
}

TEST(ConfigRecord, FieldOffsetsInTheFile) {
  // Each field written alone lands at its file offset.
  struct Case {
    const char* field;
    void (*set)(ConfigInf&);
    size_t offset;
    Bytes bytes;
  };
  const Case cases[] = {
      {"padButton[8]", [](ConfigInf& c) { c.padButton[8] = 0x1234; }, 16, {0x34, 0x12}},
      {"version", [](ConfigInf& c) { c.version = 0x11223344; }, 20, {0x44, 0x33, 0x22, 0x11}},
      {"padThresholdY", [](ConfigInf& c) { c.padThresholdY = -3; }, 26, {0xfd, 0xff}},
      {"lives", [](ConfigInf& c) { c.lives = 9; }, 28, {9}},
      {"colorDepth", [](ConfigInf& c) { c.colorDepth = 9; }, 30, {9}},
      {"difficulty", [](ConfigInf& c) { c.difficulty = 9; }, 33, {9}},
      {"autoFocus", [](ConfigInf& c) { c.autoFocus = 9; }, 38, {9}},
      {"spare39[0]", [](ConfigInf& c) { c.spare39[0] = 9; }, 39, {9}},
      {"options", [](ConfigInf& c) { c.options = 0x80000001; }, 52, {0x01, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ConfigInf config = {};
    c.set(config);
    ByteWriter w;
    WriteConfigInf(w, config);
    // A record of any content is written as exactly CONFIG_INF_SIZE bytes.
    ASSERT_EQ(w.Size(), static_cast<size_t>(CONFIG_INF_SIZE));
    Bytes expect(CONFIG_INF_SIZE, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), expect.begin() + c.offset);
    EXPECT_EQ(w.Buffer(), expect);
    ConfigInf back;
    ByteReader r(w.Data(), w.Size());
    // Reading back and writing again must reproduce the same bytes.
    ASSERT_TRUE(ReadConfigInf(r, &back));
    ByteWriter again;
    WriteConfigInf(again, back);
    EXPECT_EQ(again.Buffer(), expect);
  }
  ConfigInf c;
  // A buffer one byte short of the record cannot be read.
  uint8_t shortRecord[55] = {};
  ByteReader r(shortRecord, sizeof shortRecord);
  EXPECT_FALSE(ReadConfigInf(r, &c));
}

}  // namespace
