// The streamed wave music against the mixer's virtual clock: every frame of
// the wave holds its own index, so the output shows exactly which frame of
// the data plays at each moment, across the half-second block seams, the
// four-second ring seam and the loop seam, and when the file is cut,
// removed or replaced while it plays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/supervisor_services.h"
#include "audio/bgm_loop_file.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "tests/test_util.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kDataFrames = 6 * kRate;
constexpr int64_t kLoopStart = 2 * kRate;
constexpr int64_t kLoopLength = 3 * kRate;
constexpr uint32_t kChunk = kRate / 10;

struct StreamCase {
  const char* name;
  bool bMemory;
  bool bLoopFile;
  uint16_t wChannels;
};

// The frame index that output frame n shows.
int64_t ExpectedIndex(int64_t n, bool bLoop) {
  if (!bLoop) return n % kDataFrames;
  const int64_t end = kLoopStart + kLoopLength;
  if (n < end) return n;
  return kLoopStart + (n - kLoopStart) % kLoopLength;
}

class BgmStreamTest : public ::testing::TestWithParam<StreamCase> {
 protected:
  void SetUp() override {
    platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
    g_Supervisor.m_Config.bgmMode = 1;
    g_Supervisor.m_Config.options = GetParam().bMemory ? uint32_t(CONFIG_OPTION_BGM_IN_MEMORY) : 0u;
    ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
    char szDir[] = "/tmp/qz09_bgm_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_Dir = szDir;
    m_Wave = m_Dir + "/music.wav";
    const uint16_t wChannels = GetParam().wChannels;
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < kDataFrames; ++i) {
      samples.push_back(static_cast<int16_t>(i & 0x7FFF));
      if (wChannels == 2) samples.push_back(static_cast<int16_t>(i >> 15));
    }
    const platform::WaveFormat fmt = platform::MakePcmFormat(wChannels, kRate, 16);
    ASSERT_EQ(WriteWaveFile(m_Wave.c_str(), MakeWaveImage(fmt, samples.data(),
                                                          static_cast<uint32_t>(samples.size() * 2))),
              0);
    CArcWriter arc;
    arc.AddDataVersionEntry();
    if (GetParam().bLoopFile) {
      const std::string text = WriteBgmLoopFile(kLoopStart, kLoopLength);
      ASSERT_TRUE(arc.AddEntry("bgm/music.wav.sli", text.data(), static_cast<int32_t>(text.size())));
    }
    m_Archive = m_Dir + "/test.dat";
    ASSERT_EQ(arc.WriteFile(m_Archive.c_str()), 0);
    ASSERT_TRUE(g_ArcFile.Open(m_Archive.c_str()));
  }
  void TearDown() override {
    g_SoundPlayer.StopBgm();
    g_SoundPlayer.Release();
    g_ArcFile.Close();
    std::remove(m_Wave.c_str());
    std::remove(m_Archive.c_str());
    rmdir(m_Dir.c_str());
  }

  // Mixes in tenth-second steps, letting the notify thread refill after each.
  std::vector<int16_t> Mix(uint32_t dwFrames) {
    std::vector<int16_t> out(size_t(dwFrames) * 2);
    platform::SoundDevice* pDevice = g_SoundPlayer.m_pDirectSound;
    for (uint32_t done = 0; done < dwFrames; done += kChunk) {
      pDevice->MixFrames(out.data() + size_t(done) * 2, kChunk);
      platform::Event* pEvent = g_SoundPlayer.m_hNotifyEvent.load();
      if (pEvent != nullptr) {
        EXPECT_TRUE(pEvent->WaitForIdleWaiter(10000));
      }
    }
    return out;
  }

  std::string m_Dir, m_Wave, m_Archive;
};

TEST_P(BgmStreamTest, EveryFramePlaysInOrder) {
  const StreamCase& c = GetParam();
  if (c.bMemory) {
    ASSERT_EQ(g_SoundPlayer.PreloadBgm(0, m_Wave.c_str()), 0);
    ASSERT_NE(g_SoundPlayer.m_apBgmImage[0], nullptr);
    ASSERT_EQ(g_SoundPlayer.StartBgm(0), 0);
  } else {
    ASSERT_EQ(g_SoundPlayer.LoadBgmStream(m_Wave.c_str()), 0);
  }
  ASSERT_NE(g_SoundPlayer.m_pStream.load(), nullptr);
  ASSERT_NE(g_SoundPlayer.m_hNotifyThread, nullptr);
  const std::string loopName = m_Wave + ".sli";
  const int32_t nLoopResult = g_SoundPlayer.LoadBgmLoop(loopName.c_str());
  EXPECT_EQ(nLoopResult, c.bLoopFile ? 0 : -1);
  CWaveFile* pWave = g_SoundPlayer.m_pStream.load()->m_pWaveFile;
  const int32_t nAlign = 2 * c.wChannels;
  EXPECT_EQ(pWave->m_dwLoopStart, c.bLoopFile ? kLoopStart * nAlign : 0);
  EXPECT_EQ(pWave->m_dwLoopEnd, c.bLoopFile ? (kLoopStart + kLoopLength) * nAlign : 0);
  ASSERT_EQ(g_SoundPlayer.PlayBgm(nLoopResult == 0 ? 1 : 0), 0);

  const uint32_t dwFrames = 14 * kRate;
  const std::vector<int16_t> out = Mix(dwFrames);
  int nWrong = 0;
  for (uint32_t n = 0; n < dwFrames && nWrong < 5; ++n) {
    const int64_t idx = ExpectedIndex(n, c.bLoopFile);
    const int16_t l = static_cast<int16_t>(idx & 0x7FFF);
    const int16_t r = c.wChannels == 2 ? static_cast<int16_t>(idx >> 15) : l;
    if (out[2 * n] != l || out[2 * n + 1] != r) {
      ADD_FAILURE() << "frame " << n << ": expected index " << idx << ", got " << out[2 * n] << "/"
                    << out[2 * n + 1];
      ++nWrong;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, BgmStreamTest,
                         ::testing::Values(StreamCase{"FileLoop", false, true, 2},
                                           StreamCase{"FileNoLoopFile", false, false, 2},
                                           StreamCase{"MemoryLoop", true, true, 2},
                                           StreamCase{"MemoryNoLoopFile", true, false, 2},
                                           StreamCase{"FileLoopMono", false, true, 1},
                                           StreamCase{"MemoryLoopMono", true, true, 1}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// A streamed piece whose file changes under it while it plays (6 s of data
// repeating whole, the ring 4 s ahead of what is heard). A file cut short,
// at 3 s or at the loop's end once the data has been read to it (the read
// after the rewind, or the rewind itself, fails), plays what had been read
// in order and then silence to the end, never the ring's old blocks, with
// one line in the log naming the file, told by the program's per-frame step
// (an ordinary line, which brings up no box at exit). Written whole again in
// place a second later, it is not taken up again, and the piece started
// again plays from its start. A file removed or replaced by a FIFO is still
// the open file, which plays on whole, and nothing is said.
TEST(BgmStreamFile, AFileCutWhileItPlaysGoesSilentFromThereAndSaysSoOnce) {
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
  g_Supervisor.m_Config.bgmMode = 1;
  g_Supervisor.m_Config.options = 0;
  char szDir[] = "/tmp/qz09_bgm_XXXXXX";
  ASSERT_NE(mkdtemp(szDir), nullptr);
  const std::string dir = szDir, path = dir + "/music.wav";
  // Each frame holds its index, never as silence: 1 + i % 32767 on the
  // left, i / 32767 on the right.
  auto left = [](int64_t i) { return static_cast<int16_t>(1 + i % 32767); };
  auto right = [](int64_t i) { return static_cast<int16_t>(i / 32767); };
  std::vector<int16_t> samples;
  for (uint32_t i = 0; i < kDataFrames; ++i) {
    samples.push_back(left(i));
    samples.push_back(right(i));
  }
  const std::vector<uint8_t> image =
      MakeWaveImage(platform::MakePcmFormat(2, kRate, 16), samples.data(), static_cast<uint32_t>(samples.size() * 2));
  const std::string line = testutil::Cp932("error : Wav ファイルが途中で読めなくなったので無音にします ") + path + "\r\n";
  auto count = [&](const std::string& text) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  const struct {
    const char* what;
    bool atTheLoopsEnd;  // else at 3 s
    void (*change)(const std::string& path);
    bool silent;
    bool writtenAgain;  // a second after the cut
  } rows[] = {
      {"cut to 54 bytes", false, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 54), 0); }, true, false},
      {"cut to nothing", false, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }, true, false},
      {"cut to 54 bytes at the loop's end", true, [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 54), 0); },
       true, false},
      {"cut inside its header at the loop's end", true,
       [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 20), 0); }, true, false},
      {"cut to 54 bytes, then written again", false,
       [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 54), 0); }, true, true},
      {"removed", false, [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }, false, false},
      {"replaced by a FIFO", false,
       [](const std::string& p) {
         ASSERT_EQ(unlink(p.c_str()), 0);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       false, false},
  };
  // The whole image over the file in place (the file the stream has open).
  auto writeAgain = [&] {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
    std::fclose(f);
  };
  // Mixed in tenth-second steps, the notify thread refilling after each,
  // then a frame's step of the program; `each` after every step.
  auto mix = [&](std::vector<int16_t>* out, const std::function<void(uint32_t)>& each) {
    const uint32_t frames = static_cast<uint32_t>(out->size() / 2);
    for (uint32_t done = 0; done < frames; done += kChunk) {
      g_SoundPlayer.m_pDirectSound->MixFrames(out->data() + size_t(done) * 2, kChunk);
      platform::Event* pEvent = g_SoundPlayer.m_hNotifyEvent.load();
      ASSERT_NE(pEvent, nullptr);
      ASSERT_TRUE(pEvent->WaitForIdleWaiter(10000));
      DefaultSupervisorServices()->stepBgmFade();
      each(done + kChunk);
    }
  };
  // The frames from the start that play the data in order.
  auto inOrder = [&](const std::vector<int16_t>& out) {
    uint32_t n = 0;
    while (2 * n < out.size() && out[2 * n] == left(ExpectedIndex(n, false)) &&
           out[2 * n + 1] == right(ExpectedIndex(n, false)))
      ++n;
    return n;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::remove(path.c_str());
    ASSERT_EQ(WriteWaveFile(path.c_str(), image), 0);
    ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    ASSERT_EQ(g_SoundPlayer.LoadBgmStream(path.c_str()), 0);
    ASSERT_EQ(g_SoundPlayer.PlayBgm(0), 0);
    CSoundStream* stream = g_SoundPlayer.m_pStream.load();
    ASSERT_NE(stream, nullptr);
    const uint32_t ringFrames = stream->m_dwBufferBytes / 4, blockFrames = stream->m_dwBlockBytes / 4;
    const uint32_t frames = 14 * kRate;
    std::vector<int16_t> out(size_t(frames) * 2);
    int64_t cutAt = -1;
    ASSERT_NO_FATAL_FAILURE(mix(&out, [&](uint32_t at) {
      if (cutAt >= 0 && row.writtenAgain && at == cutAt + kRate) writeAgain();
      if (cutAt >= 0 || !(row.atTheLoopsEnd ? stream->m_pWaveFile->m_ckData.size == 0 : at == 3 * kRate)) return;
      EXPECT_EQ(count(g_LogBuffer.Text()), 0) << g_LogBuffer.Text();
      row.change(path);
      cutAt = at;
    }));
    ASSERT_GE(cutAt, 0) << "the file was not changed";
    // The frames that play in order; then, where the file was cut, silence.
    const uint32_t heard = inOrder(out);
    if (!row.silent) {
      EXPECT_EQ(heard, frames) << "frame " << heard << " is out of order";
      EXPECT_EQ(count(g_LogBuffer.Text()), 0) << g_LogBuffer.Text();
    } else {
      // All that had been read when it was cut, ahead of the play cursor by
      // up to the ring, then nothing: no block of what had played before.
      EXPECT_GE(heard, cutAt);
      EXPECT_LE(heard, cutAt + ringFrames);
      EXPECT_EQ(heard % blockFrames, 0u) << heard;
      if (row.atTheLoopsEnd) {
        EXPECT_EQ(heard, kDataFrames) << "the whole data, to its end";
      }
      uint32_t loud = 0;
      for (uint32_t n = heard; n < frames; ++n) loud += out[2 * n] != 0 || out[2 * n + 1] != 0;
      EXPECT_EQ(loud, 0u) << "frames after " << heard << " that are not silent";
      EXPECT_EQ(count(g_LogBuffer.Text()), 1) << g_LogBuffer.Text();
      EXPECT_FALSE(g_LogBuffer.IsFatal()) << "an ordinary line, which brings up no box at exit";
    }
    if (row.writtenAgain) {
      // Started again (stopped first, as the stream asks): from its start,
      // through the ring's refills.
      stream->Stop();
      ASSERT_EQ(g_SoundPlayer.PlayBgm(0), 0);
      std::vector<int16_t> again(size_t(6) * kRate * 2);
      ASSERT_NO_FATAL_FAILURE(mix(&again, [](uint32_t) {}));
      EXPECT_EQ(inOrder(again), 6 * kRate) << "started again";
      EXPECT_EQ(count(g_LogBuffer.Text()), 1) << g_LogBuffer.Text();
    }
    g_SoundPlayer.StopBgm();
    g_SoundPlayer.Release();
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// A music wave of any size streams from the disk piece by piece. Held in
// memory it is taken up to 64 MiB; a larger one is never read whole: its
// slot streams it from the disk instead, said once in the log, and
// preloading it again reads nothing. A damaged large file, or one in a
// format the game cannot play, keeps the lines of a damaged wave and plays
// nothing.
TEST(BgmFileSize, StreamedPieceByPieceAndHeldInMemoryUpToItsLimit) {
  constexpr long long kLargestHeld = 64LL * 1024 * 1024;
  EXPECT_EQ(kBgmImageMaxBytes, kLargestHeld);
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
  g_Supervisor.m_Config.bgmMode = 1;
  ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
  char szDir[] = "/tmp/qz09_bgm_XXXXXX";
  ASSERT_NE(mkdtemp(szDir), nullptr);
  const std::string dir = szDir, path = dir + "/music.wav";
  // A wave whose data fills the file: its header, then silence. The tag at
  // 0 and the form at 8 can be damaged, and the format be one the game
  // cannot play.
  const platform::WaveFormat playable = platform::MakePcmFormat(2, kRate, 16);
  auto make = [&](long long size, const char* riff = "RIFF", const char* wave = "WAVE",
                  const platform::WaveFormat* format = nullptr) {
    std::vector<uint8_t> head = MakeWaveImage(format != nullptr ? *format : playable, nullptr, 0);
    if (head.size() != 44) return false;
    auto u32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    u32(4, static_cast<uint32_t>(size - 8));
    u32(40, static_cast<uint32_t>(size - 44));
    std::memcpy(head.data(), riff, 4);
    std::memcpy(head.data() + 8, wave, 4);
    return testutil::MakeSparseFile(path, std::string(head.begin(), head.end()), size);
  };
  // Mixes two seconds, letting the notify thread refill.
  auto play = [&]() {
    std::vector<int16_t> out(size_t(kChunk) * 2);
    for (int i = 0; i < 20; ++i) {
      g_SoundPlayer.m_pDirectSound->MixFrames(out.data(), kChunk);
      platform::Event* pEvent = g_SoundPlayer.m_hNotifyEvent.load();
      if (pEvent != nullptr) {
        EXPECT_TRUE(pEvent->WaitForIdleWaiter(10000));
      }
    }
  };
  auto count = [](const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  const std::string streams = testutil::Cp932("Wav ファイルが 64 MiB を超えるのでディスクから再生します ") + path + "\r\n";
  const std::string notWave = testutil::Cp932("Wav ファイルじゃない? ") + path + "\r\n";
  const std::string notRiff = testutil::Cp932("Wav ファイルじゃない ") + path + "\r\n";

  g_Supervisor.m_Config.options = 0;
  ASSERT_TRUE(make(0x7fffffffLL));
  ASSERT_TRUE(testutil::ResetPeakMemory());
  long long peak = testutil::PeakMemoryBytes();
  ASSERT_EQ(g_SoundPlayer.LoadBgmStream(path.c_str()), 0);
  ASSERT_EQ(g_SoundPlayer.PlayBgm(0), 0);
  play();
  EXPECT_LT(testutil::PeakMemoryBytes() - peak, 16 << 20);
  g_SoundPlayer.StopBgm();

  g_Supervisor.m_Config.options = CONFIG_OPTION_BGM_IN_MEMORY;
  const struct {
    const char* what;
    long long size;
    bool held;
  } cases[] = {{"at the limit", kLargestHeld, true},
               {"one byte over", kLargestHeld + 1, false},
               {"2 GiB", 0x7fffffffLL, false}};
  for (int32_t slot = 0; slot < 3; ++slot) {
    const auto& c = cases[slot];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(make(c.size));
    g_LogBuffer.Reset();
    ASSERT_TRUE(testutil::ResetPeakMemory());
    peak = testutil::PeakMemoryBytes();
    EXPECT_EQ(g_SoundPlayer.PreloadBgm(slot, path.c_str()), 0);
    EXPECT_EQ(g_SoundPlayer.m_apBgmImage[slot] != nullptr, c.held);
    EXPECT_EQ(g_SoundPlayer.m_abBgmStreamed[slot] != 0, !c.held);
    // Preloaded again, as every stage start does: nothing is read again.
    EXPECT_EQ(g_SoundPlayer.PreloadBgm(slot, path.c_str()), 0);
    EXPECT_EQ(count(g_LogBuffer.Text(), streams), c.held ? 0 : 1) << g_LogBuffer.Text();
    EXPECT_EQ(count(g_LogBuffer.Text(), notWave), 0) << g_LogBuffer.Text();
    ASSERT_EQ(g_SoundPlayer.StartBgm(slot), 0);
    ASSERT_NE(g_SoundPlayer.m_pStream.load(), nullptr);
    EXPECT_EQ(g_SoundPlayer.m_pStream.load()->m_pWaveFile->m_bFromMemory != 0, c.held);
    EXPECT_EQ(g_SoundPlayer.m_nCurrentBgmSlot, slot);
    ASSERT_EQ(g_SoundPlayer.PlayBgm(0), 0);
    play();
    EXPECT_LT(testutil::PeakMemoryBytes() - peak, c.held ? c.size + (16 << 20) : 16 << 20);
    g_SoundPlayer.StopBgm();
    g_SoundPlayer.ClearBgmSlot(slot);
  }

  // Damaged or unplayable and too large: the line of a damaged wave, at
  // every preload (as for a damaged wave held in memory), and nothing plays.
  // A header in order over samples of 24 bits is a wave the mixer cannot
  // play: it is refused as a damaged one, not streamed.
  const struct {
    const char* what;
    const char *riff, *wave;
    platform::WaveFormat format;
    const std::string* line;
  } damaged[] = {{"not RIFF", "RIFX", "WAVE", playable, &notRiff},
                 {"not WAVE", "RIFF", "AVI ", playable, &notWave},
                 {"24-bit samples", "RIFF", "WAVE", platform::MakePcmFormat(2, kRate, 24), &notWave}};
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    ASSERT_TRUE(make(kBgmImageMaxBytes + 1LL, d.riff, d.wave, &d.format));
    g_LogBuffer.Reset();
    EXPECT_EQ(g_SoundPlayer.PreloadBgm(4, path.c_str()), -1);
    EXPECT_EQ(g_SoundPlayer.PreloadBgm(4, path.c_str()), -1);
    EXPECT_EQ(count(g_LogBuffer.Text(), *d.line), 2) << g_LogBuffer.Text();
    EXPECT_EQ(count(g_LogBuffer.Text(), streams), 0) << g_LogBuffer.Text();
    EXPECT_EQ(g_SoundPlayer.m_abBgmStreamed[4], 0);
    EXPECT_EQ(g_SoundPlayer.StartBgm(4), -1);
    EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
    g_SoundPlayer.ClearBgmSlot(4);
  }
  g_Supervisor.m_Config.options = 0;
  g_SoundPlayer.Release();
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
