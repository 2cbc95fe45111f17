// The sound player: loading the effects from an archive built here, the
// per-frame queue, volumes in the mix, the silent fallback and the log
// lines; last, a capture of SDL's disk driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_player.h"
#include "core/archive.h"
#include "core/byte_writer.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "platform/system/text_codec.h"

using namespace platform;

namespace {

// Every sample of every effect wave has this level, so a mixed sample equals kLevel times the id's
// gain, 10^(volume/2000). For example, volume -1000 gives 16000 * 0.316, about 5060.
constexpr int16_t kLevel = 16000;
// At 44100 Hz, 4410 frames last 0.1 s. The restart test mixes exactly this many frames to reach
// the end of a one-shot wave, and the disk capture expects its most common level this many times.
constexpr uint32_t kWaveFrames = 4410;  // 0.1 s

// The process id in the name keeps parallel runs from overwriting each other's files in the build
// directory.
std::string TempPath(const char* tag) {
  return std::string(QZ09_BUILD_DIR) + "/sound_player_" + tag + "_" + std::to_string(getpid());
}

// The expected line is converted from UTF-8 to CP932 before the substring search, because the log
// buffer's text is searched in that encoding.
bool LogHas(const char* utf8) {
  char cp[512];
  Utf8ToCp932(utf8, cp, sizeof cp);
  return std::strstr(g_LogBuffer.Text(), cp) != nullptr;
}

// Every effect wave: mono 16-bit at a constant level, so the mix shows the
// gain of each id directly. `skip` leaves one wave out, `damage` replaces one.
std::string BuildArchive(const char* tag, int skip = -1, int damage = -1,
                         const std::vector<uint8_t>* damaged = nullptr) {
  CArcWriter arc;
  std::vector<int16_t> s(kWaveFrames, kLevel);
  for (int w = 0; w < kSoundWaveCount; ++w) {
    // Leaving the entry out of the archive is how the missing-file case is built.
    if (w == skip) continue;
    std::vector<uint8_t> img;
    if (w == damage) {
      // `damaged` must point to an image whenever `damage` names a wave.
      img = *damaged;
    } else {
      // Wave 5 is stereo and starts with a LIST chunk, as some tools write it.
      CWaveWriter writer;
      // Wave 5 has twice as many samples, one per channel, so it lasts as long as the mono waves.
      // The LIST chunk placed ahead of "fmt " makes the loader walk past chunks it does not use.
      if (w == 5) {
        writer.AddChunk(kFourCCList, "INFOx", 5);
        std::vector<int16_t> st(kWaveFrames * 2, kLevel);
        writer.AddFormat(MakePcmFormat(2, 44100, 16));
        // The byte count is two bytes per 16-bit sample.
        writer.AddData(st.data(), uint32_t(st.size() * 2));
      } else {
        writer.AddFormat(MakePcmFormat(1, 44100, 16));
        writer.AddData(s.data(), uint32_t(s.size() * 2));
      }
      img = writer.Finish();
    }
    EXPECT_TRUE(arc.AddEntry(SoundEffectWavNames[w], img.data(), int32_t(img.size())));
  }
  arc.AddDataVersionEntry();
  std::string path = TempPath(tag) + ".dat";
  EXPECT_EQ(arc.WriteFile(path.c_str()), 0);
  // g_ArcFile is global, so the archive a previous call opened is closed before the new one is
  // opened.
  g_ArcFile.Close();
  EXPECT_TRUE(g_ArcFile.Open(path.c_str()));
  // The path is returned so the caller can remove the file.
  return path;
}

class SoundPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Virtual output lets each test pull the mix itself through MixFrames, so levels and positions
    // do not depend on timing.
    SoundDevice::SetOutputMode(SoundOutputMode::kVirtual);
    g_LogBuffer.Reset();
    // The whole config is zeroed, then effects and bgmMode 1 are switched on. The fade test shows
    // that pause and resume act only in mode 1.
    std::memset(&g_Supervisor.m_Config, 0, sizeof g_Supervisor.m_Config);
    g_Supervisor.m_Config.seEnabled = 1;
    g_Supervisor.m_Config.bgmMode = 1;
  }
  void TearDown() override {
    // Release runs even after a failed ASSERT in Init, and a second Release is harmless, so
    // cleanup never depends on how far a test got.
    g_SoundPlayer.Release();
    g_ArcFile.Close();
    // m_Archive stays empty when Init was never called. The damaged-wave test removes its own
    // archives.
    if (!m_Archive.empty()) std::remove(m_Archive.c_str());
    SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
  }
  void Init() {
    // Naming the archive after the test gives each test its own file.
    m_Archive = BuildArchive(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
    ASSERT_EQ(g_SoundPlayer.LoadSoundEffects(), 0);
  }
  SoundDevice* Device() { return g_SoundPlayer.m_pDirectSound; }
  // Left sample level heard in the middle of a short mix.
  int Level(uint32_t frames = 200) {
    // The output is interleaved stereo, so sample index `frames` is the left channel of frame
    // frames/2. With 200 frames, out[200] is frame 100, left.
    std::vector<int16_t> out(frames * 2);
    Device()->MixFrames(out.data(), frames);
    return out[frames];  // frame frames/2, left
  }
  // The id must have an effect buffer, or the call dereferences null.
  bool Playing(int id) {
    uint32_t status = 0;
    g_SoundPlayer.m_apEffectBuffer[id]->GetStatus(&status);
    return (status & kStatusPlaying) != 0;
  }
  std::string m_Archive;
};

TEST_F(SoundPlayer, InitLoadsThirtyWavesBehindThirtyEightIds) {
  Init();
  EXPECT_TRUE(LogHas("DirectSound は正常に初期化されました\r\n"));
  // Only the first 30 wave slots and the first 38 effect slots are filled. The remaining slots up
  // to kSoundBufferSlots stay null.
  for (int w = 0; w < kSoundBufferSlots; ++w) EXPECT_EQ(g_SoundPlayer.m_apWaveBuffer[w] != nullptr, w < 30) << w;
  for (int id = 0; id < kSoundBufferSlots; ++id)
    EXPECT_EQ(g_SoundPlayer.m_apEffectBuffer[id] != nullptr, id < 38) << id;
  // -1 marks an empty queue entry.
  for (int32_t q : g_SoundPlayer.m_anEffectQueue) EXPECT_EQ(q, -1);
  // 30 waves, 38 effects and the silent buffer.
  EXPECT_EQ(Device()->GetBufferCount(), 69u);
  uint32_t status = 0;
  g_SoundPlayer.m_pSilentBuffer->GetStatus(&status);
  // The silent buffer loops from the moment of loading, so with no effect playing the mix is 0.
  EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
  EXPECT_EQ(Level(), 0);  // the silent buffer is silent
}

TEST_F(SoundPlayer, EachIdPlaysAtItsVolume) {
  Init();
  for (int id = 0; id < kSoundEffectCount; ++id) {
    SCOPED_TRACE(id);
    g_SoundPlayer.PlaySoundEffect(id);
    g_SoundPlayer.FlushSoundEffects();
    // For volume -200 this gives 16000 * 10^-0.1, about 12709. The tolerance of 1 absorbs
    // rounding.
    double expect = kLevel * std::pow(10.0, SoundEffectTable[id].volume / 2000.0);
    EXPECT_NEAR(Level(), expect, 1.0);
    // Each effect is stopped so the next measurement hears only one id.
    g_SoundPlayer.m_apEffectBuffer[id]->Stop();
  }
}

TEST_F(SoundPlayer, QueueInOneFrame) {
  Init();
  // The same id three times sounds once.
  for (int i = 0; i < 3; ++i) g_SoundPlayer.PlaySoundEffect(10);
  // Repeats within a frame take no new queue entry.
  EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[0], 10);
  EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[1], -1);
  g_SoundPlayer.FlushSoundEffects();
  // Id 10 has volume -1000, so the expected level is about 5060.
  EXPECT_NEAR(Level(), kLevel * std::pow(10.0, -1000 / 2000.0), 1.0);
  for (int32_t q : g_SoundPlayer.m_anEffectQueue) EXPECT_EQ(q, -1);
  g_SoundPlayer.m_apEffectBuffer[10]->Stop();

  // Six distinct ids: the first five play, in request order.
  const int ids[6] = {2, 4, 11, 20, 28, 31};
  // The queue holds five entries, so the sixth request, id 31, is dropped when it is made.
  for (int id : ids) g_SoundPlayer.PlaySoundEffect(id);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[i], ids[i]);
  g_SoundPlayer.FlushSoundEffects();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Playing(ids[i])) << ids[i];
  EXPECT_FALSE(Playing(31));
  double sum = 0;
  for (int i = 0; i < 5; ++i) sum += kLevel * std::pow(10.0, SoundEffectTable[ids[i]].volume / 2000.0);
  // All five effects mix at once, so the levels add up. The tolerance is 2 because five roundings
  // add up too.
  EXPECT_NEAR(Level(), sum, 2.0);
}

TEST_F(SoundPlayer, ReRequestRestartsAndSharedWavesSoundTogether) {
  Init();
  g_SoundPlayer.PlaySoundEffect(21);
  g_SoundPlayer.FlushSoundEffects();
  // A null output advances the mix without writing. 3000 mono 16-bit frames move the play position
  // to 6000 bytes.
  Device()->MixFrames(nullptr, 3000);
  uint32_t play = 0;
  g_SoundPlayer.m_apEffectBuffer[21]->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 3000u * 2);
  // A second request for a playing id rewinds its buffer to 0 instead of starting another voice.
  g_SoundPlayer.PlaySoundEffect(21);
  g_SoundPlayer.FlushSoundEffects();
  g_SoundPlayer.m_apEffectBuffer[21]->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
  EXPECT_TRUE(Playing(21));
  // From position 0, kWaveFrames frames reach the end of the wave. The buffer is not looping, so
  // its playing bit clears.
  Device()->MixFrames(nullptr, kWaveFrames);
  EXPECT_FALSE(Playing(21));  // one shot: it ends

  // Ids 7 and 15 share a wave and a volume, and still both sound.
  g_SoundPlayer.PlaySoundEffect(7);
  g_SoundPlayer.PlaySoundEffect(15);
  g_SoundPlayer.FlushSoundEffects();
  // Each id has its own effect buffer, so the two sum: 2 * 16000 * 10^-0.75, about 5691.
  EXPECT_NEAR(Level(), 2 * kLevel * std::pow(10.0, -1500 / 2000.0), 1.0);
}

TEST_F(SoundPlayer, EffectsOffKeepTheQueueForLater) {
  Init();
  // With effects off, the flush starts nothing and leaves the queue as it was.
  g_Supervisor.m_Config.seEnabled = 0;
  const int ids[6] = {1, 2, 3, 4, 5, 6};
  for (int id : ids) g_SoundPlayer.PlaySoundEffect(id);
  g_SoundPlayer.FlushSoundEffects();
  EXPECT_EQ(Level(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[i], ids[i]);
  g_Supervisor.m_Config.seEnabled = 1;
  g_SoundPlayer.FlushSoundEffects();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Playing(ids[i]));
  EXPECT_FALSE(Playing(6));
}

TEST_F(SoundPlayer, IdsOutsideTheArraysAreRefused) {
  Init();
  // Negative ids and ids of 128 and above leave the queue untouched.
  const int32_t bad[] = {-1, -100, 128, 1000, 0x7fffffff};
  for (int32_t id : bad) g_SoundPlayer.PlaySoundEffect(id);
  EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[0], -1);
  // 38..127 take an entry and play nothing.
  g_SoundPlayer.PlaySoundEffect(100);
  g_SoundPlayer.PlaySoundEffect(3);
  EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[0], 100);
  g_SoundPlayer.FlushSoundEffects();
  EXPECT_TRUE(Playing(3));
  EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[0], -1);
}

TEST_F(SoundPlayer, WithoutADeviceEverythingIsSilentAndAccepted) {
  // kFail makes device creation fail, so every later call must cope with a null device.
  SoundDevice::SetOutputMode(SoundOutputMode::kFail);
  EXPECT_EQ(g_SoundPlayer.InitDirectSound(nullptr), -1);
  EXPECT_TRUE(LogHas("DirectSound オブジェクトの初期化が失敗したよ\r\n"));
  EXPECT_EQ(g_SoundPlayer.m_pSoundDevice, nullptr);
  EXPECT_EQ(g_SoundPlayer.LoadSoundEffects(), -1);
  EXPECT_EQ(g_SoundPlayer.LoadSound(0, "data/wav/se_ok00.wav"), 0);
  g_SoundPlayer.PlaySoundEffect(4);
  // Requests are queued even with no device to play them.
  EXPECT_EQ(g_SoundPlayer.m_anEffectQueue[0], 4);  // queued all the same
  g_SoundPlayer.FlushSoundEffects();
  g_SoundPlayer.PauseBgmStream();
  g_SoundPlayer.ResumeBgmStream();
  g_SoundPlayer.FadeOutBgm(1.0f);
  EXPECT_EQ(g_SoundPlayer.Release(), 0);
  // g_SoundPlayer is shared by every test in the process, so the entry is cleared by hand for the
  // tests that follow.
  g_SoundPlayer.m_anEffectQueue[0] = -1;
}

TEST_F(SoundPlayer, DamagedAndMissingWavesStopTheLoadWithTheirLines) {
  struct Case {
    const char* name;
    int wave;
    std::vector<uint8_t> image;  // empty: the file is missing
    const char* line;
  };
  std::vector<int16_t> s(100, 1);
  // The cases below patch this image at fixed offsets: the RIFF tag at 0, the WAVE tag at 8, the
  // "fmt " size at 16 and the data tag at 36.
  std::vector<uint8_t> good = MakeWaveImage(MakePcmFormat(1, 44100, 16), s.data(), 200);
  std::vector<uint8_t> notRiff = good;
  // Only a broken RIFF tag gives the line without "?". Every other damage gives the line with it.
  notRiff[0] = 'X';
  std::vector<uint8_t> notWave = good;
  notWave[8] = 'X';
  std::vector<uint8_t> noData = good;
  noData[36] = 'x';
  std::vector<uint8_t> badFmt = MakeWaveImage(MakePcmFormat(0, 44100, 16), s.data(), 200);
  std::vector<uint8_t> wraps = good;
  for (int i = 0; i < 4; ++i) wraps[16 + i] = 0xff;  // "fmt " size wraps the walk
  // Damaged cases replace wave 3. The missing case leaves out wave 12 and logs only the stop line.
  const Case cases[] = {
      {"not_riff", 3, notRiff, "Wav ファイルじゃない data/wav/se_power0.wav\r\n"},
      {"not_wave", 3, notWave, "Wav ファイルじゃない? data/wav/se_power0.wav\r\n"},
      {"no_data", 3, noData, "Wav ファイルじゃない? data/wav/se_power0.wav\r\n"},
      {"zero_channels", 3, badFmt, "Wav ファイルじゃない? data/wav/se_power0.wav\r\n"},
      {"size_wraps", 3, wraps, "Wav ファイルじゃない? data/wav/se_power0.wav\r\n"},
      {"missing", 12, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_LogBuffer.Reset();
    std::string path = c.image.empty() ? BuildArchive(c.name, c.wave) : BuildArchive(c.name, -1, c.wave, &c.image);
    // The device is created again in each iteration because the iteration ends with Release.
    ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
    EXPECT_EQ(g_SoundPlayer.LoadSoundEffects(), -1);
    if (c.line) {
      EXPECT_TRUE(LogHas(c.line));
    }
    char stop[160];
    std::snprintf(stop, sizeof stop, "error : Sound ファイルが読み込めない データを確認 %s\r\n",
                  SoundEffectWavNames[c.wave]);
    EXPECT_TRUE(LogHas(stop));
    // Waves before the failing one stay loaded and none after it. The load stops at the first
    // failure.
    for (int w = 0; w < kSoundWaveCount; ++w)
      EXPECT_EQ(g_SoundPlayer.m_apWaveBuffer[w] != nullptr, w < c.wave) << w;
    // No effect buffer exists after any failure, so effect buffers are made only once every wave
    // has loaded.
    for (int id = 0; id < kSoundEffectCount; ++id) EXPECT_EQ(g_SoundPlayer.m_apEffectBuffer[id], nullptr);
    g_SoundPlayer.PlaySoundEffect(10);
    g_SoundPlayer.FlushSoundEffects();  // no buffer: nothing plays, nothing breaks
    // The fixture's TearDown removes only m_Archive, so each case releases the player and deletes
    // its own archive here.
    g_SoundPlayer.Release();
    std::remove(path.c_str());
  }
}

TEST_F(SoundPlayer, ReleaseEndsEverythingAndARestartWorks) {
  Init();
  g_SoundPlayer.PlaySoundEffect(10);
  g_SoundPlayer.FlushSoundEffects();
  EXPECT_EQ(g_SoundPlayer.Release(), 0);
  EXPECT_EQ(g_SoundPlayer.m_pSoundDevice, nullptr);
  EXPECT_EQ(g_SoundPlayer.m_pDirectSound, nullptr);
  EXPECT_EQ(g_SoundPlayer.m_pSilentBuffer, nullptr);
  for (int i = 0; i < kSoundBufferSlots; ++i) {
    EXPECT_EQ(g_SoundPlayer.m_apWaveBuffer[i], nullptr);
    EXPECT_EQ(g_SoundPlayer.m_apEffectBuffer[i], nullptr);
  }
  EXPECT_EQ(g_SoundPlayer.Release(), 0);  // twice is harmless
  ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
  ASSERT_EQ(g_SoundPlayer.LoadSoundEffects(), 0);
  g_SoundPlayer.PlaySoundEffect(35);
  g_SoundPlayer.FlushSoundEffects();
  // Id 35 plays at exactly kLevel, which means its volume is 0 and its gain is 10^0 = 1.
  EXPECT_EQ(Level(), kLevel);
}

// Frames of a fade on the stream the player holds.
TEST_F(SoundPlayer, FadeOutSetsFramesOnTheStream) {
  Init();
  std::vector<int16_t> w(44100 * 2, 1000);
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  Event* e = Event::Create(false, false);
  CSoundStream* s = nullptr;
  ASSERT_EQ(g_SoundPlayer.m_pSoundDevice->CreateStreamFromMemory(
                &s, reinterpret_cast<uint8_t*>(w.data()), uint32_t(w.size() * 2), &fmt, 0, nullptr, 8,
                8820 * 4, e),
            0);
  // Once assigned, the stream belongs to the player: FadeOutBgm, PauseBgmStream and
  // ResumeBgmStream act on it, and Release deletes it.
  g_SoundPlayer.m_pStream = s;
  struct Case {
    float seconds;
    int32_t frames;
  };
  // Frames are seconds * 60, truncated: 0.99 gives 59.4, stored as 59. Negative times give 0. 1e30
  // gives 2147483520, which is 2^31 - 128, the largest float below 2^31.
  const Case cases[] = {{1.5f, 90}, {0.0f, 0}, {0.99f, 59}, {-3.0f, 0}, {1e30f, 2147483520}};
  for (const Case& c : cases) {
    g_SoundPlayer.FadeOutBgm(c.seconds);
    EXPECT_EQ(s->m_bFading, 1);
    EXPECT_EQ(s->m_nFadeCounter, c.frames) << c.seconds;
    EXPECT_EQ(s->m_nFadeLength, c.frames) << c.seconds;
  }
  // Pause and resume go through only in wave mode.
  s->Play(0, kPlayLooping);
  // In mode 2 the pause is ignored, so the buffer keeps playing.
  g_Supervisor.m_Config.bgmMode = 2;
  g_SoundPlayer.PauseBgmStream();
  uint32_t status = 0;
  s->GetBuffer(0)->GetStatus(&status);
  EXPECT_NE(status & kStatusPlaying, 0u);
  g_Supervisor.m_Config.bgmMode = 1;
  g_SoundPlayer.PauseBgmStream();
  s->GetBuffer(0)->GetStatus(&status);
  EXPECT_EQ(status & kStatusPlaying, 0u);
  g_SoundPlayer.ResumeBgmStream();
  s->GetBuffer(0)->GetStatus(&status);
  EXPECT_NE(status & kStatusPlaying, 0u);
  g_SoundPlayer.Release();  // deletes the stream
  EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
  // The event outlives the stream, which Release has already deleted, so it is destroyed last.
  e->Destroy();
}

// The real SDL path into the disk driver's file: the most common level of
// the capture is the effect's level at its volume.
TEST_F(SoundPlayer, DiskDriverCaptureHoldsTheMixAtItsVolume) {
  std::string capture = TempPath("capture") + ".raw";
  // These SDL environment variables select the disk driver and the file it writes the mix to.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
  m_Archive = BuildArchive("capture");
  // Without the disk driver the test skips. It restores the dummy driver first so later tests are
  // not affected.
  if (g_SoundPlayer.InitDirectSound(nullptr) != 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    GTEST_SKIP() << "SDL has no disk audio driver here";
  }
  ASSERT_EQ(g_SoundPlayer.LoadSoundEffects(), 0);
  // Expected level: 16000 * 10^-0.1, about 12709.
  g_SoundPlayer.PlaySoundEffect(19);  // volume -200
  g_SoundPlayer.FlushSoundEffects();
  // Wait (without asserting on time) until the sound has been written.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  struct stat st = {};
  while (std::chrono::steady_clock::now() < deadline) {
    // 88200 bytes is half a second of 16-bit stereo at 44100 Hz. The loop also waits until the
    // one-shot effect has stopped.
    if (stat(capture.c_str(), &st) == 0 && st.st_size > 44100 * 4 / 2) {
      uint32_t status = 0;
      g_SoundPlayer.m_apEffectBuffer[19]->GetStatus(&status);
      if (!(status & kStatusPlaying)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Release stops the driver writing before the file is read.
  g_SoundPlayer.Release();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::FILE* f = std::fopen(capture.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<int16_t> pcm;
  int16_t frame[2];
  while (std::fread(frame, sizeof frame, 1, f) == 1) {
    pcm.push_back(frame[0]);
    pcm.push_back(frame[1]);
  }
  std::fclose(f);
  std::remove(capture.c_str());
  std::map<int, int> counts;
  for (size_t i = 0; i < pcm.size(); i += 2) {
    EXPECT_EQ(pcm[i], pcm[i + 1]);  // mono plays on both sides
    // Zeros are skipped because silence fills most of the capture.
    if (pcm[i] != 0) counts[pcm[i]]++;
  }
  ASSERT_FALSE(counts.empty());
  auto best = counts.begin();
  // The most common nonzero level is taken as the effect's level.
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > best->second) best = it;
  EXPECT_NEAR(best->first, kLevel * std::pow(10.0, -200 / 2000.0), 1.0);
  // The level appears exactly kWaveFrames times, so the wave was played once, frame for frame.
  EXPECT_EQ(best->second, int(kWaveFrames));  // the whole wave, once
}

}  // namespace
