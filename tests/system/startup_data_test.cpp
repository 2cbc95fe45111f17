// The sample data set the build makes: everything the start-up reads is in
// it and readable by the program's own readers, the music loops where its
// loop points say, and the generator makes the same bytes every time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/bgm_loop_file.h"
#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/file.h"
#include "graphics/anm_file.h"
#include "platform/gfx/image_codec.h"
#include "tests/test_util.h"

using testutil::ReadFile;

namespace {

class StartupData : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME;
    uint8_t* marker = nullptr;
    int32_t size = 0;
    ASSERT_EQ(OpenDataArchiveAt(path.c_str(), &marker, &size), 0) << "the archive holds this build's marker";
    std::free(marker);
  }
  void TearDown() override { g_ArcFile.Close(); }

  static std::vector<uint8_t> Entry(const char* name) {
    std::vector<uint8_t> out;
    uint8_t* data = LoadFile(name, 0);
    if (data == nullptr) return out;
    out.assign(data, data + LastLoadedFileSize);
    std::free(data);
    return out;
  }
};

TEST_F(StartupData, HoldsEverySoundEffectAsPlayableWave) {
  for (int i = 0; i < kSoundWaveCount; ++i) {
    std::vector<uint8_t> wave = Entry(SoundEffectWavNames[i]);
    ASSERT_FALSE(wave.empty()) << SoundEffectWavNames[i];
    WaveImageInfo info{};
    ASSERT_EQ(ParseWaveImage(wave.data(), wave.size(), &info), WaveImageResult::kOk) << SoundEffectWavNames[i];
    EXPECT_GT(info.dataBytes, 100u) << SoundEffectWavNames[i];
    // Not silent.
    int peak = 0;
    for (uint32_t b = 0; b + 1 < info.dataBytes; b += 2) {
      int16_t v;
      std::memcpy(&v, wave.data() + info.dataOffset + b, 2);
      peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    EXPECT_GT(peak, 2000) << SoundEffectWavNames[i];
  }
}

TEST_F(StartupData, LogoIsAFullScreenPicture) {
  std::vector<uint8_t> jpeg = Entry("data/title/qz09logo.jpg");
  platform::DecodedImage image;
  ASSERT_TRUE(platform::DecodeImage(jpeg.data(), jpeg.size(), &image));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  EXPECT_EQ(image.fileFormat, platform::ImageFileFormat::Jpg);
}

struct AnmCase {
  const char* name;
  std::vector<int> sprites;  // ids the file must define
  std::vector<int> scripts;
};

TEST_F(StartupData, SpriteFilesValidateAndDefineWhatTheirUsersShow) {
  const AnmCase cases[] = {
      {"data/text.anm", {0, 1, 6}, {0, 1, 6}},
      // Glyph of 'A' at 'A' - 1, its pre-coloured twin at 'A' + 123, the
      // popup digits, the gauge digits, the glyph of 0x7F, the name grid's
      // space and end glyphs, the credits counter, the black-out mark; the
      // gauge, border and marker scripts and the items of the pause and
      // continue menus.
      {"data/ascii.anm",
       {'A' - 1, 'A' + 123, 0, 10, 11, 21, 132, 141, 0x7f - 1, 128, 129, 261, 262, 263, 264, 265, 266, 270},
       {3, 4, 5, 6, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264}},
      {"data/capture.anm", {0}, {0}},
  };
  for (const AnmCase& c : cases) {
    std::vector<uint8_t> file = Entry(c.name);
    ASSERT_FALSE(file.empty()) << c.name;
    const char* reason = nullptr;
    ASSERT_EQ(ValidateAnmEntry(file.data(), file.size(), &reason), 0) << c.name << ": " << (reason ? reason : "");
    AnmEntryHeader h{};
    ASSERT_TRUE(ReadAnmEntryHeader(file.data(), file.size(), &h));
    EXPECT_EQ(h.nVersion, ANM_VERSION);
    std::vector<int> ids;
    for (int i = 0; i < h.nSprites; ++i) {
      AnmSpriteDef d{};
      ASSERT_TRUE(ReadAnmSpriteDef(file.data(), file.size(), h, i, &d));
      ids.push_back(d.id);
    }
    for (int id : c.sprites) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << c.name << " sprite " << id;
    std::vector<int> scriptIds;
    for (int i = 0; i < h.nScripts; ++i) {
      AnmScriptRef r{};
      ASSERT_TRUE(ReadAnmScriptRef(file.data(), file.size(), h, i, &r));
      scriptIds.push_back(r.id);
    }
    for (int id : c.scripts)
      EXPECT_NE(std::find(scriptIds.begin(), scriptIds.end(), id), scriptIds.end()) << c.name << " script " << id;
    // A named texture is in the archive and decodes.
    const char* texture = ReadAnmName(file.data(), file.size(), h.nNameOffset);
    ASSERT_NE(texture, nullptr);
    if (texture[0] != '@') {
      std::vector<uint8_t> png = Entry(texture);
      platform::DecodedImage image;
      EXPECT_TRUE(platform::DecodeImage(png.data(), png.size(), &image)) << texture;
    }
  }
}

// Track chunks of a standard MIDI file, each as its data bytes.
std::vector<std::vector<uint8_t>> Tracks(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> out;
  MidiFileHeader h{};
  if (ReadMidiFileHeader(file.data(), file.size(), &h) != 0) return out;
  uint32_t at = h.dwFirstTrack;
  for (int i = 0; i < h.wTrackCount; ++i) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (ReadMidiTrackChunk(file.data(), file.size(), &at, &data, &length) != 0) break;
    out.emplace_back(data, data + length);
  }
  return out;
}

bool HasController(const std::vector<uint8_t>& track, int controller) {
  for (size_t i = 0; i + 2 < track.size(); ++i)
    if ((track[i] & 0xf0) == 0xb0 && track[i + 1] == controller) return true;
  return false;
}

TEST_F(StartupData, MidiFilesOpenAndTheTuneCarriesItsLoopMarkers) {
  std::vector<uint8_t> init = Entry("bgm/init.mid");
  std::vector<uint8_t> tune = Entry("bgm/qz09_01.mid");
  ASSERT_FALSE(init.empty());
  ASSERT_FALSE(tune.empty());
  CMidiPlayer player;
  ASSERT_EQ(player.LoadImage(MIDI_SLOT_INIT, init.data(), init.size()), 0);
  EXPECT_EQ(player.OpenSlot(MIDI_SLOT_INIT), 0);
  ASSERT_EQ(player.LoadImage(0, tune.data(), tune.size()), 0);
  EXPECT_EQ(player.OpenSlot(0), 0);
  EXPECT_GE(player.m_nTrackCount, 3);

  // The loop start in the first track (before any track plays its events of
  // that tick), the loop end in the last (after every track has released
  // its notes of that tick).
  std::vector<std::vector<uint8_t>> tracks = Tracks(tune);
  ASSERT_GE(tracks.size(), 3u);
  EXPECT_TRUE(HasController(tracks.front(), 2));
  EXPECT_TRUE(HasController(tracks.back(), 4));
  for (size_t i = 1; i + 1 < tracks.size(); ++i) {
    EXPECT_FALSE(HasController(tracks[i], 2));
    EXPECT_FALSE(HasController(tracks[i], 4));
  }
}

TEST_F(StartupData, MusicWaveOnDiskLoopsWithinItsData) {
  std::string wave = ReadFile(std::string(QZ09_BUILD_DIR) + "/bgm/qz09_01.wav");
  ASSERT_FALSE(wave.empty());
  WaveImageInfo info{};
  ASSERT_EQ(ParseWaveImage(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), &info), WaveImageResult::kOk);
  std::vector<uint8_t> sli = Entry("bgm/qz09_01.wav.sli");
  BgmLoopFile loop{};
  ASSERT_EQ(ParseBgmLoopFile(sli.data(), sli.size(), &loop), 0);
  const uint32_t frames = info.dataBytes / info.format.blockAlign;
  EXPECT_GT(loop.llLoopStart, 0);
  EXPECT_GT(loop.llLoopLength, static_cast<int64_t>(info.format.samplesPerSec) * 5);
  // The loop ends exactly at the end of the data: no seam, no silence.
  EXPECT_EQ(loop.llLoopStart + loop.llLoopLength, static_cast<int64_t>(frames));
  int32_t start = 0, end = 0;
  EXPECT_EQ(BgmLoopBytes(loop, info.format.blockAlign, info.dataBytes, &start, &end), 0);
}

TEST(StartupDataTool, MakesTheSameBytesEveryTime) {
  char a[64] = "/tmp/qz09-data-a-XXXXXX", b[64] = "/tmp/qz09-data-b-XXXXXX";
  ASSERT_NE(mkdtemp(a), nullptr);
  ASSERT_NE(mkdtemp(b), nullptr);
  std::string tool = std::string(QZ09_BUILD_DIR) + "/tools/qz09data";
  // fontconfig keeps a little memory past the font service's shutdown.
  tool = "ASAN_OPTIONS=detect_leaks=0 " + tool;
  ASSERT_EQ(std::system((tool + " " + a + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + " " + b + " >/dev/null").c_str()), 0);
  for (const char* f : {"/" DATA_ARCHIVE_NAME, "/bgm/qz09_01.wav", "/bgm/qz09_02.wav", "/bgm/qz09_03.wav",
                        "/bgm/qz09_04.wav", "/bgm/qz09_05.wav", "/bgm/qz09_06.wav", "/bgm/qz09_07.wav"}) {
    std::string x = ReadFile(std::string(a) + f), y = ReadFile(std::string(b) + f);
    EXPECT_FALSE(x.empty()) << f;
    EXPECT_TRUE(x == y) << f << " differs between two runs";
    // And the build's copy is the same.
    EXPECT_TRUE(x == ReadFile(std::string(QZ09_BUILD_DIR) + f)) << f;
  }
  std::system((std::string("rm -rf ") + a + " " + b).c_str());
}

}  // namespace
