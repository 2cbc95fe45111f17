// CSound and CSoundStream on the mixer's virtual clock: a wave whose every
// frame carries its own index is streamed through the ring and the mix is
// compared frame by frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/qwave2.h"

using namespace platform;

namespace {

// One notification block is 1000 frames, so the ring holds kBlocks x 1000 = 4000 frames. Every
// loop point and expected frame below is counted against this size.
constexpr uint32_t kBlockFrames = 1000;
constexpr uint32_t kBlocks = 4;
// Each frame is 4 bytes because the stream format is 2 channels of 16 bits. The ring and block
// sizes handed to the stream are therefore in bytes.
constexpr uint32_t kBlockBytes = kBlockFrames * 4;

// Frame i: left = i mod 32768, right = -(i / 32768) - 1 (never 0, so silence
// is told apart).
std::vector<int16_t> IndexWave(uint32_t frames) {
  // Worked example: frame 40000 gets left 40000 % 32768 = 7232 and right -(40000 / 32768) - 1 =
  // -2. FrameOf turns these back into (2 - 1) x 32768 + 7232 = 40000.
  std::vector<int16_t> v(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    v[2 * i] = int16_t(i % 32768);
    // The right sample is at most -1, so even frame 0 (left 0, right -1) differs from a silent
    // frame (0, 0).
    v[2 * i + 1] = int16_t(-int32_t(i / 32768) - 1);
  }
  return v;
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    // In virtual mode the mix moves only through the MixFrames calls in these tests, so the frames
    // heard do not depend on timing.
    SoundDevice::SetOutputMode(SoundOutputMode::kVirtual);
    ASSERT_EQ(m_Device.Init(nullptr, kCoopPriority, 2, 44100, 16), kSndOk);
    // This is an auto-reset event that starts unset, as the event tests in mixer_test.cpp show.
    // Several block crossings before one Wait therefore count as a single notification.
    m_pEvent = Event::Create(false, false);
    m_Format = MakePcmFormat(2, 44100, 16);
  }
  void TearDown() override {
    // Deleting a null pointer does nothing. This covers tests that never create a stream or that
    // deleted it themselves.
    delete m_pStream;
    m_pEvent->Destroy();
    // Sets the default SDL output mode again, so that tests run after this one start from it.
    SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
  }
  void Create(uint32_t frames) {
    // The byte count given below is frames x 4, the size of the stereo 16-bit data.
    m_Wave = IndexWave(frames);
    ASSERT_EQ(m_Device.CreateStreamFromMemory(&m_pStream, reinterpret_cast<uint8_t*>(m_Wave.data()),
                                              frames * 4, &m_Format, 0, nullptr, kBlocks,
                                              kBlockBytes, m_pEvent),
              kSndOk);
    ASSERT_NE(m_pStream, nullptr);
  }
  void Start(int32_t loop) {
    // The order matters. Reset, then prefill the whole ring from the start of the data, then start
    // the ring looping. Only then do the notifications refill it block by block.
    ASSERT_EQ(m_pStream->Reset(), kSndOk);
    ASSERT_EQ(m_pStream->FillBufferWithSound(m_pStream->GetBuffer(0), loop), kSndOk);
    // The ring buffer always loops. Whether the wave data repeats is decided by the loop argument
    // passed to the fill and refill calls.
    ASSERT_EQ(m_pStream->Play(0, kPlayLooping), kSndOk);
  }
  // Mixes `frames` in small steps, running the refill as the notify thread
  // would after each notification; returns the left/right pairs heard.
  std::vector<int16_t> Run(uint32_t frames, int32_t loop) {
    std::vector<int16_t> out;
    // Steps of 250 frames are a quarter block. Each step can therefore cross at most one
    // 1000-frame block boundary, and the auto-reset event loses no notification.
    std::vector<int16_t> step(2 * 250);
    for (uint32_t done = 0; done < frames; done += 250) {
      m_Device.m_pDirectSound->MixFrames(step.data(), 250);
      out.insert(out.end(), step.begin(), step.end());
      // A zero-timeout wait only polls. The refill runs after the step that crossed a boundary, as
      // the notify thread would after waking.
      if (m_pEvent->Wait(0)) {
        m_pStream->HandleWaveStreamNotification(loop);
        // Each refill must unlock what it locked. A lock left open would show here as a non-zero
        // count.
        EXPECT_EQ(m_pStream->GetBuffer(0)->GetLockCount(), 0);
      }
    }
    return out;
  }
  CSoundDevice m_Device;
  Event* m_pEvent = nullptr;
  WaveFormat m_Format;
  std::vector<int16_t> m_Wave;
  CSoundStream* m_pStream = nullptr;
};

// Index of the frame heard, or -1 for silence.
int64_t FrameOf(const std::vector<int16_t>& out, size_t i) {
  int16_t l = out[2 * i], r = out[2 * i + 1];
  if (l == 0 && r == 0) return -1;
  // This is the inverse of IndexWave. For example, left 5 and right -1 give 0 x 32768 + 5 = 5, and
  // silence returns -1 before this line.
  return int64_t(-r - 1) * 32768 + l;
}

TEST_F(Stream, LoopsBetweenTheLoopPointsWithoutAGap) {
  Create(10000);
  // Loop points are byte offsets into the data: frames 2000 and 8000, 4 bytes each.
  m_pStream->m_pWaveFile->m_dwLoopStart = 2000 * 4;
  m_pStream->m_pWaveFile->m_dwLoopEnd = 8000 * 4;
  Start(1);
  std::vector<int16_t> out = Run(40000, 1);
  for (size_t i = 0; i < 40000; ++i) {
    // Frames 0..7999 play once, then the 6000-frame window 2000..7999 repeats. For example, output
    // frame 14000 gives 2000 + (6000 % 6000) = 2000.
    int64_t expect = i < 8000 ? int64_t(i) : 2000 + int64_t((i - 8000) % 6000);
    ASSERT_EQ(FrameOf(out, i), expect) << "output frame " << i;
  }
}

TEST_F(Stream, WithoutLoopPointsTheWholeDataRepeats) {
  // 5500 is not a multiple of the 1000-frame block, so the wrap back to frame 0 falls inside a
  // block. With no loop points set, the whole data repeats.
  Create(5500);
  Start(1);
  std::vector<int16_t> out = Run(20000, 1);
  // Output frame 11000 gives frame 0 again, and output 12345 gives 1345.
  for (size_t i = 0; i < 20000; ++i) ASSERT_EQ(FrameOf(out, i), int64_t(i % 5500)) << i;
}

TEST_F(Stream, NonLoopingEndPlaysSilenceAndStops) {
  Create(5500);
  Start(0);
  // Without looping, the 5500 data frames are followed by silence. The 16000 frames span four ring
  // laps, enough for the stream to stop.
  std::vector<int16_t> out = Run(16000, 0);
  for (size_t i = 0; i < 16000; ++i) ASSERT_EQ(FrameOf(out, i), i < 5500 ? int64_t(i) : -1) << i;
  // The status is preset to a non-zero value, so the check depends on what GetStatus writes.
  uint32_t status = 1;
  m_pStream->GetBuffer(0)->GetStatus(&status);
  EXPECT_EQ(status & kStatusPlaying, 0u);
  // After the data ran out, the stream records that it filled the ring with silence.
  EXPECT_EQ(m_pStream->m_bSilenceAfterEnd.load(), 1);
}

TEST_F(Stream, ShortWaveFillsTheRingRepeatedOrPadded) {
  // 1500 frames are fewer than the 4000-frame ring, so a single fill must either repeat the data
  // or pad it with silence.
  Create(1500);
  for (int32_t repeat : {1, 0}) {
    SCOPED_TRACE(repeat);
    ASSERT_EQ(m_pStream->FillBufferWithSound(m_pStream->GetBuffer(0), repeat), kSndOk);
    EXPECT_EQ(m_pStream->GetBuffer(0)->GetLockCount(), 0);
    // The fill alone does not move the cursor. The ring is rewound and played once (flags 0) so
    // that exactly its 4000 frames are mixed.
    m_pStream->GetBuffer(0)->SetCurrentPosition(0);
    m_pStream->GetBuffer(0)->Play(0, 0, 0);
    std::vector<int16_t> out(kBlocks * kBlockFrames * 2);
    m_Device.m_pDirectSound->MixFrames(out.data(), kBlocks * kBlockFrames);
    for (size_t i = 0; i < kBlocks * kBlockFrames; ++i)
      ASSERT_EQ(FrameOf(out, i), repeat ? int64_t(i % 1500) : (i < 1500 ? int64_t(i) : -1)) << i;
  }
}

TEST_F(Stream, EmptyLoopWindowAndEmptyDataGiveSilenceNotAHang) {
  Create(6000);
  // The loop start (frame 5000) lies after the loop end (frame 3000), so the loop window is empty.
  m_pStream->m_pWaveFile->m_dwLoopStart = 5000 * 4;
  m_pStream->m_pWaveFile->m_dwLoopEnd = 3000 * 4;
  Start(1);
  std::vector<int16_t> out = Run(12000, 1);
  for (size_t i = 0; i < 12000; ++i) {
    // The ring starts with 0..2999 and 0..999 (the fill rewinds to the
    // start); the refills go on to the loop end, then find an empty window
    // and write silence.
    int64_t f = FrameOf(out, i);
    if (i < kBlocks * kBlockFrames) {
      ASSERT_EQ(f, int64_t(i % 3000)) << i;
    } else if (i < kBlocks * kBlockFrames + 2000) {
      // Once the first ring lap is over, the refills carry on from frame 1000. Output 4000 is
      // frame 1000 and output 5999 is frame 2999. From 6000 on, the empty window yields only
      // silence.
      ASSERT_EQ(f, int64_t(i - kBlocks * kBlockFrames + 1000)) << i;
    } else {
      ASSERT_EQ(f, -1) << i;
    }
  }
  // The stream is deleted and set to null so that TearDown does not delete it again. The same
  // memory is then passed with a byte count of 0.
  delete m_pStream;
  m_pStream = nullptr;
  ASSERT_EQ(m_Device.CreateStreamFromMemory(&m_pStream, reinterpret_cast<uint8_t*>(m_Wave.data()), 0,
                                            &m_Format, 0, nullptr, kBlocks, kBlockBytes, m_pEvent),
            kSndOk);
  Start(1);
  out = Run(8000, 1);
  // Run returning at all shows that a refill with no data finishes. Every frame must be silent.
  for (size_t i = 0; i < 8000; ++i) ASSERT_EQ(FrameOf(out, i), -1) << i;
}

TEST_F(Stream, RefillSkipsABlockTheWriteCursorIsIn) {
  Create(10000);
  Start(1);
  CSoundStream& s = *m_pStream;
  // After this first refill, the write offset ends at the end of block 0, which is 4000 bytes.
  ASSERT_EQ(s.HandleWaveStreamNotification(1), kSndOk);  // write cursor 441 frames < one block
  ASSERT_EQ(s.m_dwWriteOffset.load(), kBlockBytes);
  // Play cursor at 1200 frames: the write cursor (1641) lies inside block 1.
  s.GetBuffer(0)->SetCurrentPosition(1200 * 4);
  // With the write cursor at 1641 frames, inside block 1 (frames 1000..1999), the refill writes
  // nothing. It reports kSndNotInitialized and leaves the offset and the lock count unchanged.
  EXPECT_EQ(s.HandleWaveStreamNotification(1), kSndNotInitialized);
  EXPECT_EQ(s.m_dwWriteOffset.load(), kBlockBytes);
  EXPECT_EQ(s.GetBuffer(0)->GetLockCount(), 0);
  // At play 2100 the write cursor is at 2541, in block 2, so block 1 is free. The refill writes it
  // and the offset moves on by one block to 8000 bytes.
  s.GetBuffer(0)->SetCurrentPosition(2100 * 4);
  EXPECT_EQ(s.HandleWaveStreamNotification(1), kSndOk);
  EXPECT_EQ(s.m_dwWriteOffset.load(), 2 * kBlockBytes);
}

TEST_F(Stream, LostBufferRestartsFromTheBeginning) {
  Create(10000);
  Start(1);
  Run(1000, 1);
  // The next notification is due: the cursor has passed block 1.
  m_Device.m_pDirectSound->MixFrames(nullptr, 1100);
  EXPECT_TRUE(m_pEvent->Wait(0));
  uint32_t offset = m_pStream->m_dwWriteOffset.load();
  EXPECT_EQ(offset, kBlockBytes);
  m_pStream->GetBuffer(0)->SimulateLoss();
  // On a lost buffer the refill reports kSndOk without moving the write offset.
  EXPECT_EQ(m_pStream->HandleWaveStreamNotification(1), kSndOk);
  EXPECT_EQ(m_pStream->m_dwWriteOffset.load(), offset);
  EXPECT_EQ(m_pStream->GetBuffer(0)->GetLockCount(), 0);
  m_pStream->GetBuffer(0)->SetCurrentPosition(0);
  m_pStream->GetBuffer(0)->Play(0, 0, kPlayLooping);
  std::vector<int16_t> out(100 * 2);
  m_Device.m_pDirectSound->MixFrames(out.data(), 100);
  // Frames 0..99 at the ring start show the data was written again from its beginning.
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(FrameOf(out, i), int64_t(i));
}

TEST_F(Stream, FadeLowersTheVolumeLinearlyAndStops) {
  Create(10000);
  Start(1);
  const int32_t n = 7;
  m_pStream->m_bFading = 1;
  // The fade counts down from 7 steps over a length of 7.
  m_pStream->m_nFadeCounter = n;
  m_pStream->m_nFadeLength = n;
  for (int32_t k = 1; k < n; ++k) {
    EXPECT_EQ(m_pStream->FadeStep(), 0);
    int32_t v = 1;
    m_pStream->GetBuffer(0)->GetVolume(&v);
    // Integer division is used here. Step 1 gives 6 x 5000 / 7 - 5000 = 4285 - 5000 = -715, and
    // step 6 gives 714 - 5000 = -4286.
    EXPECT_EQ(v, (n - k) * 5000 / n - 5000) << k;
  }
  // The seventh step ends the fade, returns 1 and stops the buffer.
  EXPECT_EQ(m_pStream->FadeStep(), 1);
  uint32_t status = 1;
  m_pStream->GetBuffer(0)->GetStatus(&status);
  EXPECT_EQ(status & kStatusPlaying, 0u);
  EXPECT_EQ(m_pStream->FadeStep(), 0);  // no fade runs
}

TEST_F(Stream, ResumeContinuesOnlyWhatPauseStopped) {
  Create(10000);
  Start(1);
  Run(1500, 1);
  m_pStream->m_bFading = 1;
  m_pStream->m_nFadeCounter = 100;
  m_pStream->m_nFadeLength = 100;
  // A single fade step changes the volume, so the test can check that Pause and Resume keep it.
  m_pStream->FadeStep();
  int32_t volume = 0;
  m_pStream->GetBuffer(0)->GetVolume(&volume);
  uint32_t at = 0;
  ASSERT_EQ(m_pStream->Pause(), kSndOk);
  m_pStream->GetBuffer(0)->GetCurrentPosition(&at, nullptr);
  // While paused, 3000 frames are mixed. The cursor must not move through them.
  m_Device.m_pDirectSound->MixFrames(nullptr, 3000);
  ASSERT_EQ(m_pStream->Resume(), kSndOk);
  uint32_t now = 0, status = 0;
  m_pStream->GetBuffer(0)->GetCurrentPosition(&now, nullptr);
  m_pStream->GetBuffer(0)->GetStatus(&status);
  EXPECT_EQ(now, at);
  // Resume restores exactly the playing and looping status, and the volume and fade state are kept
  // as they were.
  EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
  int32_t after = 0;
  m_pStream->GetBuffer(0)->GetVolume(&after);
  EXPECT_EQ(after, volume);
  EXPECT_EQ(m_pStream->m_bFading, 1);

  // A fade that ends while paused: the music stays stopped.
  m_pStream->Pause();
  m_pStream->m_nFadeCounter = 1;
  // Here the fade ends during the pause. It stops the buffer, so Resume has nothing to continue
  // and returns kSndFalse.
  EXPECT_EQ(m_pStream->FadeStep(), 1);
  EXPECT_EQ(m_pStream->Resume(), kSndFalse);
  m_pStream->GetBuffer(0)->GetStatus(&status);
  EXPECT_EQ(status & kStatusPlaying, 0u);
  // A buffer that was stopped before the pause stays stopped too.
  m_pStream->Stop();
  m_pStream->Pause();
  EXPECT_EQ(m_pStream->Resume(), kSndFalse);
}

TEST_F(Stream, CreationRefusesWhatCannotPlay) {
  // Every failed creation below must leave the device's buffer count as it was.
  uint32_t before = m_Device.m_pDirectSound->GetBufferCount();
  // The pointer is preset to a bogus non-null value, so the test sees creation write nullptr on
  // failure.
  CSoundStream* s = reinterpret_cast<CSoundStream*>(1);
  EXPECT_EQ(m_Device.CreateStream(&s, "/nonexistent/music.wav", 0, nullptr, kBlocks, kBlockBytes,
                                  m_pEvent),
            kSndFail);
  EXPECT_EQ(s, nullptr);
  std::vector<int16_t> w = IndexWave(100);
  // Memory given with no format is refused.
  EXPECT_EQ(m_Device.CreateStreamFromMemory(&s, reinterpret_cast<uint8_t*>(w.data()), 400, nullptr, 0,
                                            nullptr, kBlocks, kBlockBytes, m_pEvent),
            kSndFail);
  WaveFormat bad = m_Format;
  // A zero channel count is refused when given directly.
  bad.channels = 0;
  EXPECT_EQ(m_Device.CreateStreamFromMemory(&s, reinterpret_cast<uint8_t*>(w.data()), 400, &bad, 0,
                                            nullptr, kBlocks, kBlockBytes, m_pEvent),
            kSndFail);
  EXPECT_EQ(m_Device.CreateStreamFromMemory(&s, reinterpret_cast<uint8_t*>(w.data()), 400, &m_Format,
                                            0, nullptr, kBlocks, kBlockBytes, nullptr),
            kSndFail);  // notifications need their event
  // A wave file whose format has no channels opens but makes no stream.
  WaveFormat zero = m_Format;
  zero.channels = 0;
  // The path is unique per process, so runs at the same time do not share the file.
  std::string path = std::string(QZ09_BUILD_DIR) + "/stream_zero_" + std::to_string(getpid()) + ".wav";
  ASSERT_EQ(WriteWaveFile(path.c_str(), MakeWaveImage(zero, w.data(), 400)), 0);
  EXPECT_EQ(m_Device.CreateStream(&s, path.c_str(), 0, nullptr, kBlocks, kBlockBytes, m_pEvent), kSndFail);
  std::remove(path.c_str());
  EXPECT_EQ(m_Device.m_pDirectSound->GetBufferCount(), before);

  // This device was never initialised. Stream creation and setting the primary format both report
  // kSndNotInitialized.
  CSoundDevice none;
  EXPECT_EQ(none.CreateStream(&s, path.c_str(), 0, nullptr, kBlocks, kBlockBytes, m_pEvent),
            kSndNotInitialized);
  EXPECT_EQ(none.SetPrimaryFormat(2, 44100, 16), kSndNotInitialized);
}

TEST_F(Stream, FileStreamMatchesTheData) {
  std::vector<int16_t> w = IndexWave(9000);
  std::string path = std::string(QZ09_BUILD_DIR) + "/stream_file_" + std::to_string(getpid()) + ".wav";
  CWaveWriter writer;
  writer.AddFormat(m_Format);
  // A three-byte LIST chunk is written ahead of the data, so the data chunk is not the only chunk
  // after the format.
  writer.AddChunk(kFourCCList, "odd", 3);
  writer.AddData(w.data(), 9000 * 4);
  ASSERT_EQ(WriteWaveFile(path.c_str(), writer.Finish()), 0);
  ASSERT_EQ(m_Device.CreateStream(&m_pStream, path.c_str(), 0, nullptr, kBlocks, kBlockBytes, m_pEvent),
            kSndOk);
  m_pStream->m_pWaveFile->m_dwLoopStart = 1000 * 4;
  m_pStream->m_pWaveFile->m_dwLoopEnd = 7000 * 4;
  Start(1);
  std::vector<int16_t> out = Run(30000, 1);
  for (size_t i = 0; i < 30000; ++i) {
    // The file plays frames 0..6999, then loops the window 1000..6999 of 6000 frames. For example,
    // output 13000 gives 1000.
    int64_t expect = i < 7000 ? int64_t(i) : 1000 + int64_t((i - 7000) % 6000);
    ASSERT_EQ(FrameOf(out, i), expect) << i;
  }
  std::remove(path.c_str());
}

// The refill on its own thread, as the music runs it: the test steps the
// virtual clock and waits until the thread is back in its wait before the
// next step, so the output is exact without any timing.
struct RefillThread {
  CSoundStream* stream;
  Event* event;
  // Each wake caused by the event refills with looping on. The thread ends after taking thread
  // messages (used here for the quit) or after a failed wait.
  static uint32_t Main(void* arg) {
    RefillThread* t = static_cast<RefillThread*>(arg);
    for (;;) {
      WaitResult r = WaitForEventOrMessage(t->event, kWaitInfinite);
      if (r == WaitResult::kEvent) t->stream->HandleWaveStreamNotification(1);
      // Messages are checked after the refill. A quit that arrives together with the event
      // therefore still lets that refill finish.
      if (TakeThreadMessages() || r == WaitResult::kFailed) return 0;
    }
  }
};

TEST_F(Stream, NotifyThreadRefillsInStepWithTheClock) {
  Create(7000);
  m_pStream->m_pWaveFile->m_dwLoopStart = 500 * 4;
  m_pStream->m_pWaveFile->m_dwLoopEnd = 6500 * 4;
  Start(1);
  RefillThread ctx = {m_pStream, m_pEvent};
  uint32_t id = 0;
  Thread* t = StartThread(&RefillThread::Main, &ctx, &id);
  ASSERT_NE(t, nullptr);
  // 317 frames does not divide the 1000-frame block, so the boundaries land at varied points
  // inside the steps. Over 80 steps this mixes 25360 frames.
  std::vector<int16_t> out, step(2 * 317);
  for (int k = 0; k < 80; ++k) {
    // The test waits until the thread is idle in its wait again, so the last notification is fully
    // handled before the clock moves on.
    ASSERT_TRUE(m_pEvent->WaitForIdleWaiter(10000));
    m_Device.m_pDirectSound->MixFrames(step.data(), 317);
    out.insert(out.end(), step.begin(), step.end());
  }
  ASSERT_TRUE(m_pEvent->WaitForIdleWaiter(10000));
  // The quit is posted only once the thread is idle, and then the thread is joined before its
  // handle is closed.
  ASSERT_TRUE(PostQuitToThread(id));
  ASSERT_TRUE(t->Join(10000));
  t->Close();
  for (size_t i = 0; i < out.size() / 2; ++i) {
    // Frames 0..6499 play once, then the window 500..6499 of 6000 frames repeats.
    int64_t expect = i < 6500 ? int64_t(i) : 500 + int64_t((i - 6500) % 6000);
    ASSERT_EQ(FrameOf(out, i), expect) << i;
  }
}

TEST(SoundDeviceInit, FailsWithoutHardware) {
  // In failure mode, Init reports kSndNoDevice and leaves no device behind. The SDL mode is set
  // back afterwards.
  SoundDevice::SetOutputMode(SoundOutputMode::kFail);
  CSoundDevice d;
  EXPECT_EQ(d.Init(nullptr, kCoopPriority, 2, 44100, 16), kSndNoDevice);
  EXPECT_EQ(d.m_pDirectSound, nullptr);
  SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
}

}  // namespace
