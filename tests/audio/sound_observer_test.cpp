// The sound player's observer (audio/sound_player.h): every effect asked
// for, before the queue, and every effect the flush starts playing, which
// the queue and the options decide.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/bgm_dispatch.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/supervisor.h"

namespace {

std::vector<int> g_Asked, g_Started;
const SoundObserver kRecord = {[](int32_t id) { g_Asked.push_back(id); }, [](int32_t id) { g_Started.push_back(id); },
                               [](const BgmWatched&) {}};

class SoundObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
    m_Saved = g_Supervisor.m_Config;
    std::memset(&g_Supervisor.m_Config, 0, sizeof g_Supervisor.m_Config);
    g_Supervisor.m_Config.seEnabled = 1;
    // Every effect's wave, a short silence.
    CArcWriter arc;
    std::vector<int16_t> silence(441, 0);
    for (int w = 0; w < kSoundWaveCount; ++w) {
      CWaveWriter writer;
      writer.AddFormat(platform::MakePcmFormat(1, 44100, 16));
      writer.AddData(silence.data(), static_cast<uint32_t>(silence.size() * 2));
      const std::vector<uint8_t> img = writer.Finish();
      ASSERT_TRUE(arc.AddEntry(SoundEffectWavNames[w], img.data(), static_cast<int32_t>(img.size())));
    }
    arc.AddDataVersionEntry();
    m_Archive = std::string(QZ09_BUILD_DIR) + "/sound_observer_" + std::to_string(::getpid()) + ".dat";
    ASSERT_EQ(arc.WriteFile(m_Archive.c_str()), 0);
    ASSERT_TRUE(g_ArcFile.Open(m_Archive.c_str()));
    ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
    ASSERT_EQ(g_SoundPlayer.LoadSoundEffects(), 0);
    g_Asked.clear();
    g_Started.clear();
    g_pSoundObserver = &kRecord;
  }
  void TearDown() override {
    g_pSoundObserver = nullptr;
    g_SoundPlayer.Release();
    g_ArcFile.Close();
    std::remove(m_Archive.c_str());
    g_Supervisor.m_Config = m_Saved;
    platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
  }
  std::string m_Archive;
  ConfigInf m_Saved = {};
};

TEST_F(SoundObserverTest, HearsEachEffectAskedForAndEachTheFlushStarts) {
  // A repeat within the frame is dropped by the queue, an id past the
  // buffers refused: both are asked for, neither starts twice or at all.
  for (int id : {21, 30, 21, 2, kSoundBufferSlots}) g_SoundPlayer.PlaySoundEffect(id);
  EXPECT_TRUE(g_Started.empty()) << "nothing starts before the flush";
  g_SoundPlayer.FlushSoundEffects();
  EXPECT_EQ(g_Asked, (std::vector<int>{21, 30, 21, 2, kSoundBufferSlots}));
  EXPECT_EQ(g_Started, (std::vector<int>{21, 30, 2}));
  // The queue is empty after the flush; with effects switched off the flush
  // starts nothing.
  g_Started.clear();
  g_SoundPlayer.FlushSoundEffects();
  EXPECT_TRUE(g_Started.empty());
  g_Supervisor.m_Config.seEnabled = 0;
  g_SoundPlayer.PlaySoundEffect(5);
  g_SoundPlayer.FlushSoundEffects();
  EXPECT_TRUE(g_Started.empty());
  EXPECT_EQ(g_Asked.back(), 5);
  // The queue kept it: it starts at the first flush with effects on again.
  g_Supervisor.m_Config.seEnabled = 1;
  g_SoundPlayer.FlushSoundEffects();
  EXPECT_EQ(g_Started, (std::vector<int>{5}));
}

}  // namespace
