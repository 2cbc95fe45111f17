// How loud the sample game's music is where a player hears it: each of the
// seven pieces played as MIDI (the program's sequencer and its synthesiser
// with the General MIDI soundfont) and as its wave (the streamed background
// music), each through the program's sound output opened on SDL's disk
// driver, which writes every frame it plays to a file. Over the same
// stretch from the piece's first sound, the two are within 3 dB RMS of each
// other, and the synthesiser does not clip; a sound effect keeps the level
// of its wave at its table's volume.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/midi_player.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/file.h"
#include "core/supervisor.h"
#include "platform/sound/audio.h"
#include "platform/sound/midi_out.h"
#include "tests/test_util.h"

namespace {

constexpr int kPieces = 7;
// The stretch compared: the intro and the start of the loop of every piece
// (the loops begin 2.5 to 8 s in and last 25 s or more).
constexpr double kStretchSeconds = 8.0;
// A sample above this (about -54 dBFS) is the piece's first sound; the
// output is silent (exact zeros) before it.
constexpr int kFirstSound = 64;

std::string PieceName(int n, const char* extension) { return "bgm/qz09_0" + std::to_string(n) + "." + extension; }

struct Level {
  double rms = 0;
  int peak = 0;
  size_t frames = 0;
};

// RMS and peak of `frames` stereo frames from the first sound on.
Level Measure(const std::vector<int16_t>& stereo, size_t frames) {
  Level l;
  size_t first = 0;
  while (first < stereo.size() && std::abs(static_cast<int>(stereo[first])) <= kFirstSound) ++first;
  first -= first % 2;
  const size_t end = std::min(stereo.size(), first + 2 * frames);
  double energy = 0;
  for (size_t i = first; i < end; ++i) {
    energy += double(stereo[i]) * stereo[i];
    l.peak = std::max(l.peak, std::abs(static_cast<int>(stereo[i])));
  }
  l.frames = (end - first) / 2;
  l.rms = end > first ? std::sqrt(energy / double(end - first)) : 0.0;
  return l;
}

double Decibels(double a, double b) { return 20.0 * std::log10(a / b); }

class SampleMusicLoudness : public ::testing::Test {
 protected:
  void SetUp() override {
    uint8_t* marker = nullptr;
    int32_t size = 0;
    ASSERT_EQ(OpenDataArchiveAt(QZ09_BUILD_DIR "/" DATA_ARCHIVE_NAME, &marker, &size), 0);
    std::free(marker);
    char dir[] = "/tmp/qz09_loudness_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_Dir = dir;
    platform::SetMidiOutBackend(nullptr);
    platform::PrepareMidiOut();  // the soundfont loads while the first wave plays
    platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
    std::memset(&g_Supervisor.m_Config, 0, sizeof g_Supervisor.m_Config);
    g_Supervisor.m_Config.bgmMode = 1;
    g_Supervisor.m_Config.seEnabled = 1;
  }
  void TearDown() override {
    g_SoundPlayer.Release();
    std::remove(Raw().c_str());
    rmdir(m_Dir.c_str());
    g_ArcFile.Close();
  }

  std::string Raw() const { return m_Dir + "/out.raw"; }

  // What the output plays, from its opening to its closing, with start()
  // called once it runs and stop() once it has played `seconds` more, and
  // then tailSeconds more; empty when it does not play that far in time.
  // The disk driver writes as fast as the mix goes after each pass's delay
  // (a pass is 1024 frames, 23 ms): as fast as the synthesiser renders for
  // the MIDI pieces; for the waves, whose stream the notify thread refills
  // half a second at a time, some ten times real time.
  std::vector<int16_t> Hear(const char* delayMs, const std::function<void()>& start,
                            const std::function<void()>& stop, double seconds, double tailSeconds = 0.0) {
    std::vector<int16_t> out;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Raw().c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", delayMs, 1);
    EXPECT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
    platform::SoundDevice* pDevice = g_SoundPlayer.m_pDirectSound;
    EXPECT_NE(pDevice, nullptr);
    if (pDevice == nullptr) return out;
    start();
    const uint64_t end = pDevice->GetFramesMixed() + uint64_t(seconds * platform::kOutputRate) + 4096;
    const bool played = testutil::WaitUntil([&] { return pDevice->GetFramesMixed() >= end; });
    EXPECT_TRUE(played) << "the output played " << pDevice->GetFramesMixed() << " frames of " << end << " in "
                        << testutil::kGenerousSeconds << " s";
    stop();
    // What the synthesiser still renders after a stop (the release and the
    // reverberation of the last notes, some seconds of it) dies away here,
    // not in the next output's first frames: the synthesiser is the
    // program's one.
    const uint64_t quiet = pDevice->GetFramesMixed() + uint64_t(tailSeconds * platform::kOutputRate);
    const bool quietened = played && testutil::WaitUntil([&] { return pDevice->GetFramesMixed() >= quiet; });
    EXPECT_TRUE(!played || quietened) << "the output stopped playing after the piece";
    g_SoundPlayer.Release();  // returns once the output has written its last pass
    if (!quietened) return out;
    const std::string raw = testutil::ReadFile(Raw());
    out.resize(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data()) + 2 * i;
      out[i] = static_cast<int16_t>(p[0] | p[1] << 8);
    }
    return out;
  }

  std::string m_Dir;
  // The disk driver's settings, put back after the test.
  testutil::SavedEnvironment m_Env{"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"};
};

TEST_F(SampleMusicLoudness, EachPieceIsAsLoudAsMidiAsItsWave) {
  std::string table;
  for (int n = 1; n <= kPieces; ++n) {
    SCOPED_TRACE(PieceName(n, "mid"));
    const std::string wave = std::string(QZ09_BUILD_DIR) + "/" + PieceName(n, "wav");
    const std::vector<int16_t> waveOut = Hear(
        "2",
        [&] {
          ASSERT_EQ(g_SoundPlayer.LoadBgmStream(wave.c_str()), 0);
          ASSERT_EQ(g_SoundPlayer.PlayBgm(1), 0);
        },
        [] { g_SoundPlayer.StopBgm(); }, kStretchSeconds);
    ASSERT_FALSE(HasFatalFailure());

    CMidiPlayer player;
    ASSERT_EQ(player.LoadFile(0, PieceName(n, "mid").c_str()), 0);
    const std::vector<int16_t> midiOut = Hear(
        "0",
        [&] {
          ASSERT_EQ(player.PlaySlot(0), 0);
          ASSERT_NE(player.m_MidiOut.m_pOut, nullptr) << "no synthesiser or GM soundfont";
          EXPECT_EQ(player.Clock(), player.m_MidiOut.m_pOut) << "the ticks run on the output's frames";
        },
        [&] { player.Stop(); }, kStretchSeconds, 10.0);
    ASSERT_FALSE(HasFatalFailure());

    const size_t frames = static_cast<size_t>(kStretchSeconds * platform::kOutputRate);
    const Level w = Measure(waveOut, frames), m = Measure(midiOut, frames);
    ASSERT_EQ(w.frames, frames) << "the wave's output ended early or never sounded";
    ASSERT_EQ(m.frames, frames) << "the MIDI output ended early or never sounded";
    const double apart = Decibels(m.rms, w.rms);
    char line[160];
    std::snprintf(line, sizeof line, "  %s: MIDI RMS %5.0f (peak %5d), wave RMS %5.0f (peak %5d): %+5.1f dB\n",
                  PieceName(n, "mid").c_str(), m.rms, m.peak, w.rms, w.peak, apart);
    table += line;
    EXPECT_LE(std::fabs(apart), 3.0) << line;
    EXPECT_LT(m.peak, 32767) << "the synthesiser clips: " << line;
  }
  std::printf("Over the first %.0f s of each piece:\n%s", kStretchSeconds, table.c_str());
}

// The synthesiser's gain is its own: a sound effect through the same output
// has the level of its samples at the volume of its table row (the border's
// tone, id 32, at -3 dB).
TEST_F(SampleMusicLoudness, ASoundEffectKeepsTheLevelOfItsWave) {
  constexpr int kEffect = 32;
  const SoundEffectInfo& info = SoundEffectTable[kEffect];
  uint8_t* image = LoadFile(SoundEffectWavNames[info.wave], 0);
  ASSERT_NE(image, nullptr);
  const std::vector<uint8_t> file(image, image + LastLoadedFileSize);
  std::free(image);
  WaveImageInfo wave{};
  ASSERT_EQ(ParseWaveImage(file.data(), file.size(), &wave), WaveImageResult::kOk);
  ASSERT_EQ(wave.format.bitsPerSample, 16);
  ASSERT_EQ(wave.format.channels, 1);
  double energy = 0;
  const size_t samples = wave.dataBytes / 2;
  for (size_t i = 0; i < samples; ++i) {
    int16_t v;
    std::memcpy(&v, file.data() + wave.dataOffset + 2 * i, 2);
    energy += double(v) * v;
  }
  const double expected = std::sqrt(energy / double(samples)) * std::pow(10.0, info.volume / 2000.0);
  const double seconds = double(samples) / wave.format.samplesPerSec;

  const std::vector<int16_t> out = Hear(
      "2",
      [&] {
        ASSERT_EQ(g_SoundPlayer.LoadSoundEffects(), 0);
        g_SoundPlayer.PlaySoundEffect(kEffect);
        g_SoundPlayer.FlushSoundEffects();
      },
      [] {}, seconds);
  ASSERT_FALSE(HasFatalFailure());
  // Its length, less its first and last few milliseconds (the first sound
  // is found a little into its attack).
  const size_t frames = static_cast<size_t>((seconds - 0.01) * platform::kOutputRate);
  const Level heard = Measure(out, frames);
  ASSERT_EQ(heard.frames, frames) << "the effect never sounded";
  std::printf("%s (id %d, volume %d): heard RMS %.0f, its wave's at that volume %.0f: %+.2f dB\n",
              SoundEffectWavNames[info.wave], kEffect, info.volume, heard.rms, expected,
              Decibels(heard.rms, expected));
  EXPECT_NEAR(Decibels(heard.rms, expected), 0.0, 0.5)
      << "heard RMS " << heard.rms << ", its wave's at its volume " << expected;
}

}  // namespace
