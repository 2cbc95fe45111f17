// The software mixer on its virtual clock: cursors, locks, notifications,
// volume, format conversion and duplicates; then the thread helpers and the
// SDL output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sound/audio.h"

using namespace platform;

namespace {

class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundDevice::SetOutputMode(SoundOutputMode::kVirtual);
    ASSERT_EQ(SoundDevice::Create(&m_pDevice), kSndOk);
    // The test relies on the virtual device, whose clock moves only through MixFrames.
    ASSERT_TRUE(m_pDevice->IsVirtual());
  }
  void TearDown() override {
    // Buffers are released before the device that created them.
    for (SoundBuffer* b : m_Buffers) b->Release();
    m_pDevice->Release();
    SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
  }
  SoundBuffer* Make(const WaveFormat& fmt, uint32_t bytes) {
    // The buffers are created with volume and position-notification controls, which later tests
    // use.
    SoundBufferDesc desc = {kBufCtrlVolume | kBufCtrlPositionNotify, bytes, &fmt};
    SoundBuffer* b = nullptr;
    EXPECT_EQ(m_pDevice->CreateSoundBuffer(desc, &b), kSndOk);
    if (b) m_Buffers.push_back(b);
    return b;
  }
  void Fill(SoundBuffer* b, const void* src, uint32_t bytes) {
    void* p1;
    void* p2;
    uint32_t n1, n2;
    // Locking from offset 0 must return the whole range as one part. The size check below asserts
    // this.
    ASSERT_EQ(b->Lock(0, bytes, &p1, &n1, &p2, &n2, 0), kSndOk);
    ASSERT_EQ(n1, bytes);
    std::memcpy(p1, src, bytes);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kSndOk);
  }
  std::vector<int16_t> Mix(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    // On the virtual device, MixFrames reports every requested frame as mixed.
    EXPECT_EQ(m_pDevice->MixFrames(out.data(), frames), frames);
    return out;
  }
  SoundDevice* m_pDevice = nullptr;
  std::vector<SoundBuffer*> m_Buffers;
};

// Stereo 16-bit frames whose left sample is the frame index.
std::vector<int16_t> IndexFrames(uint32_t frames) {
  std::vector<int16_t> v(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // The right channel is the negated index. The tests stay far below 32768 frames, so the int16
    // values do not wrap.
    v[2 * i] = int16_t(i);
    v[2 * i + 1] = int16_t(-int32_t(i));
  }
  return v;
}

TEST_F(Mixer, CursorsAdvanceAndWrapWithTheMix) {
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  SoundBuffer* b = Make(fmt, 4000 * 4);
  // Preset to non-zero values, so the checks see what GetCurrentPosition writes.
  uint32_t play = 1, write = 1;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), kSndOk);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);  // stopped: the write cursor stands on the play cursor

  ASSERT_EQ(b->Play(0, 0, kPlayLooping), kSndOk);
  Mix(1000);
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), kSndOk);
  EXPECT_EQ(play, 1000u * 4);
  // The write cursor leads by 441 frames, which is 10 ms at 44100 Hz.
  EXPECT_EQ(write, (1000u + 441) * 4);  // 10 ms ahead

  Mix(3500);
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), kSndOk);
  // 1000 + 3500 = 4500 wraps to 500 in the 4000-frame buffer, and the write cursor is at 500 + 441
  // = 941.
  EXPECT_EQ(play, 500u * 4);
  EXPECT_EQ(write, 941u * 4);

  Mix(3300);
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), kSndOk);
  // 500 + 3300 = 3800, and the write cursor is at 3800 + 441 = 4241, which wraps to 241.
  EXPECT_EQ(play, 3800u * 4);
  EXPECT_EQ(write, 241u * 4);  // the write cursor wraps ahead of the play cursor

  uint32_t status = 0;
  ASSERT_EQ(b->GetStatus(&status), kSndOk);
  EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
  ASSERT_EQ(b->Stop(), kSndOk);
  Mix(100);
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), kSndOk);
  EXPECT_EQ(play, 3800u * 4);  // a stopped buffer keeps its place
  ASSERT_EQ(b->SetCurrentPosition(123 * 4 + 3), kSndOk);
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), kSndOk);
  // The byte offset 495 snaps down to 492, the start of frame 123.
  EXPECT_EQ(play, 123u * 4);  // positions snap to whole frames
  // An offset equal to the buffer size is out of range.
  EXPECT_EQ(b->SetCurrentPosition(4000 * 4), kSndInvalidArg);
}

TEST_F(Mixer, OneShotPlaysOnceThenStopsAtTheStart) {
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  std::vector<int16_t> src = IndexFrames(300);
  SoundBuffer* b = Make(fmt, 300 * 4);
  Fill(b, src.data(), 300 * 4);
  // Flags 0 means play once without looping.
  ASSERT_EQ(b->Play(0, 0, 0), kSndOk);
  std::vector<int16_t> out = Mix(500);
  for (uint32_t i = 0; i < 300; ++i) {
    ASSERT_EQ(out[2 * i], int16_t(i)) << i;
    ASSERT_EQ(out[2 * i + 1], int16_t(-int32_t(i))) << i;
  }
  for (uint32_t i = 300; i < 500; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  uint32_t status = 1, play = 1;
  b->GetStatus(&status);
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(status, 0u);
  // Once it has played to the end, the buffer is stopped with its play cursor back at 0.
  EXPECT_EQ(play, 0u);
}

TEST_F(Mixer, FormatsAreConvertedToTheOutput) {
  struct Case {
    const char* name;
    uint16_t channels, bits;
    uint32_t rate;
  };
  const Case cases[] = {
      {"16-bit stereo 44.1k", 2, 16, 44100}, {"16-bit mono 44.1k", 1, 16, 44100},
      {"8-bit stereo 44.1k", 2, 8, 44100},   {"8-bit mono 44.1k", 1, 8, 44100},
      {"16-bit mono 22.05k", 1, 16, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveFormat fmt = MakePcmFormat(c.channels, c.rate, c.bits);
    const uint32_t frames = 64;
    std::vector<uint8_t> bytes(frames * fmt.blockAlign);
    // Left channel value of frame i, in output units.
    auto left = [&](uint32_t i) { return c.bits == 8 ? int((i * 3) % 200) - 100 : int(i * 97) - 3000; };
    auto right = [&](uint32_t i) { return c.bits == 8 ? 50 - int(i % 100) : 2000 - int(i * 31); };
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        int v = ch == 0 ? left(i) : right(i);
        uint8_t* p = &bytes[i * fmt.blockAlign + ch * (c.bits / 8)];
        if (c.bits == 8) {
          // 8-bit PCM is unsigned with 128 as its zero.
          p[0] = uint8_t(v + 128);
        } else {
          // 16-bit samples are written low byte first.
          p[0] = uint8_t(v & 0xff);
          p[1] = uint8_t((v >> 8) & 0xff);
        }
      }
    }
    SoundBuffer* b = Make(fmt, uint32_t(bytes.size()));
    Fill(b, bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(b->Play(0, 0, 0), kSndOk);
    // At 22050 Hz each source frame spans two output frames. 126 output frames keep the last
    // interpolation at source position 62.5, between frames 62 and 63.
    const uint32_t outFrames = c.rate == 44100 ? frames : frames * 2 - 2;
    std::vector<int16_t> out = Mix(outFrames);
    for (uint32_t o = 0; o < outFrames; ++o) {
      // The expected output interpolates linearly between neighbouring frames. For example, output
      // 3 at 22050 Hz is source position 1.5, halfway between frames 1 and 2.
      double pos = double(o) * c.rate / 44100.0;
      uint32_t i = uint32_t(pos);
      double t = pos - i;
      auto expect = [&](auto f) {
        // The neighbour index is clamped so that the last frame is not read past.
        double a = f(i), z = f(std::min(i + 1, frames - 1));
        double v = a + (z - a) * t;
        return c.bits == 8 ? v * 256 : v;
      };
      double l = expect(left);
      // A mono source is heard the same on both output channels.
      double r = c.channels == 2 ? expect(right) : l;
      ASSERT_NEAR(out[2 * o], l, 1.0) << o;
      ASSERT_NEAR(out[2 * o + 1], r, 1.0) << o;
    }
    b->Stop();
  }
}

TEST_F(Mixer, VolumeFollowsTheDecibelLaw) {
  struct Case {
    int32_t volume;
    double gain;
  };
  // The gain is 10 to the power of volume / 2000. For example, -600 gives 10^-0.3 = 0.50119, and
  // -2000 gives 0.1.
  const Case cases[] = {{0, 1.0}, {-600, 0.50119}, {-2000, 0.1}, {-4000, 0.01}, {-10000, 0.0}};
  WaveFormat fmt = MakePcmFormat(1, 44100, 16);
  // 256 mono 16-bit samples make the 512-byte buffer, each at 20000.
  std::vector<int16_t> src(256, 20000);
  SoundBuffer* b = Make(fmt, 512);
  Fill(b, src.data(), 512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    ASSERT_EQ(b->SetVolume(c.volume), kSndOk);
    int32_t v = 1;
    ASSERT_EQ(b->GetVolume(&v), kSndOk);
    EXPECT_EQ(v, c.volume);
    ASSERT_EQ(b->Play(0, 0, kPlayLooping), kSndOk);
    std::vector<int16_t> out = Mix(100);
    // Indices 50 and 51 are the left and right of output frame 25.
    EXPECT_NEAR(out[50], 20000 * c.gain, 1.0);
    EXPECT_NEAR(out[51], 20000 * c.gain, 1.0);
    b->Stop();
  }
  // Volumes outside -10000..0 are refused.
  EXPECT_EQ(b->SetVolume(1), kSndInvalidArg);
  EXPECT_EQ(b->SetVolume(-10001), kSndInvalidArg);
  EXPECT_FLOAT_EQ(VolumeToGain(-1000), std::pow(10.0f, -0.5f));
}

TEST_F(Mixer, BuffersSumAndClampAndTheMixSourceAdds) {
  WaveFormat fmt = MakePcmFormat(1, 44100, 16);
  std::vector<int16_t> a(100, 20000), c(100, -1000);
  SoundBuffer* ba = Make(fmt, 200);
  SoundBuffer* bb = Make(fmt, 200);
  SoundBuffer* bc = Make(fmt, 200);
  Fill(ba, a.data(), 200);
  Fill(bb, a.data(), 200);
  Fill(bc, c.data(), 200);
  ba->Play(0, 0, kPlayLooping);
  bc->Play(0, 0, kPlayLooping);
  // Index 4 is the left of frame 2: 20000 + (-1000) = 19000.
  EXPECT_EQ(Mix(10)[4], 19000);
  bb->Play(0, 0, kPlayLooping);
  // 20000 + 20000 - 1000 = 39000, over the int16 maximum.
  EXPECT_EQ(Mix(10)[4], 32767);  // 39000 clamps

  bb->Stop();
  std::atomic<int> calls{0};
  struct Src {
    static void Render(void* user, float* stereo, uint32_t frames) {
      static_cast<std::atomic<int>*>(user)->fetch_add(1);
      for (uint32_t i = 0; i < frames; ++i) {
        // The source must be given a zeroed block to write into.
        EXPECT_EQ(stereo[2 * i], 0.0f);
        stereo[2 * i] = 0.25f;
        stereo[2 * i + 1] = -0.25f;
      }
    }
  };
  // A device plays the source only when its owner listens to it.
  SetMixSource(&Src::Render, &calls);
  // The device does not keep time yet, so the source is not called and adds nothing.
  EXPECT_EQ(Mix(10)[4], 19000);
  EXPECT_EQ(calls.load(), 0);
  m_pDevice->SetKeepsTime(true);
  // 2000 frames are mixed as 1024 then 976, one source call per pass.
  std::vector<int16_t> out = Mix(2000);  // two passes of the mixer
  SetMixSource(nullptr, nullptr);
  EXPECT_EQ(calls.load(), 2);
  // 0.25 x 32768 = 8192 is added to the buffers' 19000. Index 100 is the left of frame 50.
  EXPECT_EQ(out[100], 19000 + 8192);
  EXPECT_EQ(out[101], 19000 - 8192);
  EXPECT_EQ(Mix(10)[4], 19000);
}

// What another thread sees while the mixing thread is held up in a pass
// (preempted on a busy machine): a buffer whose cursor has moved over
// frames has those frames in the device's count already. The mix source
// runs in the middle of each pass, after the buffers have moved.
TEST_F(Mixer, ACursorThatMovedHasItsFramesCounted) {
  // The buffer holds one second, so the 1600 frames mixed here never wrap its cursor.
  SoundBuffer* b = Make(MakePcmFormat(2, 44100, 16), 44100 * 4);
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), kSndOk);
  struct Seen {
    SoundDevice* device;
    SoundBuffer* buffer;
    std::vector<std::pair<uint32_t, uint64_t>> cursorAndCount;
    static void Render(void* user, float*, uint32_t) {
      Seen* s = static_cast<Seen*>(user);
      uint32_t play = 0;
      s->buffer->GetCurrentPosition(&play, nullptr);
      s->cursorAndCount.emplace_back(play, s->device->GetFramesMixed());
    }
  } seen{m_pDevice, b, {}};
  m_pDevice->SetKeepsTime(true);
  SetMixSource(&Seen::Render, &seen);
  Mix(100);
  Mix(1500);  // two passes: 1,024 frames, then 476
  SetMixSource(nullptr, nullptr);
  ASSERT_EQ(seen.cursorAndCount.size(), 3u);
  // Each source call sees the cursor in step with the count: 100, then 100 + 1024 = 1124, then
  // 1124 + 476 = 1600 frames.
  const std::pair<uint32_t, uint64_t> expected[] = {{100 * 4, 100}, {1124 * 4, 1124}, {1600 * 4, 1600}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen.cursorAndCount[i].first, expected[i].first) << "pass " << i;
    EXPECT_EQ(seen.cursorAndCount[i].second, expected[i].second) << "pass " << i;
  }
  EXPECT_EQ(m_pDevice->GetFramesMixed(), 1600u);
}

TEST_F(Mixer, LockGivesTwoPartsAtTheWrap) {
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  SoundBuffer* b = Make(fmt, 1000);
  void* p1;
  void* p2;
  uint32_t n1, n2;
  // 900 + 300 passes the 1000-byte end. This gives 100 bytes at offset 900 and 200 from the start,
  // so p1 lies 900 bytes after p2.
  ASSERT_EQ(b->Lock(900, 300, &p1, &n1, &p2, &n2, 0), kSndOk);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 200u);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 900);
  EXPECT_EQ(b->GetLockCount(), 1);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kSndOk);
  EXPECT_EQ(b->GetLockCount(), 0);

  ASSERT_EQ(b->Lock(100, 900, &p1, &n1, &p2, &n2, 0), kSndOk);
  EXPECT_EQ(n1, 900u);  // ends exactly at the end: one part
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  b->Unlock(p1, n1, p2, n2);

  // With the whole-buffer flag, the offset and size are ignored and all 1000 bytes come back as
  // one part.
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, kLockEntireBuffer), kSndOk);
  EXPECT_EQ(n1, 1000u);
  b->Unlock(p1, n1, p2, n2);

  b->Play(0, 0, kPlayLooping);
  Mix(200);  // play cursor 800 bytes, write cursor 800 + 1764 wraps to 564
  ASSERT_EQ(b->Lock(0, 100, &p1, &n1, &p2, &n2, kLockFromWriteCursor), kSndOk);
  EXPECT_EQ(n1, 100u);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kSndOk);

  // The invalid cases are: an offset at the end, a size over the buffer, zero size without the
  // whole-buffer flag, and a wrapping range with no place to return the second part.
  EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), kSndInvalidArg);
  EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), kSndInvalidArg);
  EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), kSndInvalidArg);
  EXPECT_EQ(b->Lock(900, 200, &p1, &n1, nullptr, nullptr, 0), kSndInvalidArg);
  EXPECT_EQ(b->GetLockCount(), 0);
  uint8_t other[4];
  // Unlocking a pointer the buffer never handed out is refused.
  EXPECT_EQ(b->Unlock(other, 4, nullptr, 0), kSndInvalidArg);
}

TEST_F(Mixer, NotificationsFireOncePerCrossing) {
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  // A block is 400 frames, so the buffer holds 1600 frames per lap.
  const uint32_t block = 400 * 4;
  SoundBuffer* b = Make(fmt, 4 * block);
  Event* ev[4];
  SoundNotifyPosition pos[4];
  for (int i = 0; i < 4; ++i) {
    ev[i] = Event::Create(false, false);
    // Each event sits on the last byte of its block. Event i fires when the cursor passes frame
    // 400 x (i + 1) of a lap.
    pos[i] = {block * i + block - 1, ev[i]};
  }
  ASSERT_EQ(b->SetNotificationPositions(4, pos), kSndOk);
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), kSndOk);
  EXPECT_EQ(b->SetNotificationPositions(4, pos), kSndFail);  // only while stopped

  int fired[4] = {};
  uint64_t frame = 0;
  // 37 does not divide 400, so the crossings fall at varied points inside the steps.
  const uint32_t step = 37;
  for (int k = 0; k < 200; ++k) {
    uint64_t before = frame;
    Mix(step);
    frame += step;
    for (int i = 0; i < 4; ++i) {
      // Block i ends at frame 400 * (i + 1) of each lap of 1600 frames.
      uint64_t lapEnd = 400 * (i + 1);
      uint64_t crossings = 0;
      for (uint64_t f = before + 1; f <= frame; ++f)
        if (f % 1600 == lapEnd % 1600) ++crossings;
      bool got = ev[i]->Wait(0);
      // The event must be set in exactly the steps that cross its position, and in no others.
      ASSERT_EQ(got, crossings == 1) << "step " << k << " block " << i;
      if (got) ++fired[i];
    }
  }
  // After 200 x 37 = 7400 frames there are 4 laps and 1000 frames over. Blocks 0 and 1 fire 5
  // times, blocks 2 and 3 fire 4 times.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fired[i], int(frame / 1600) + (frame % 1600 >= 400u * (i + 1) ? 1 : 0));
  b->Stop();
  // A stopped buffer mixes on without setting any event.
  Mix(2000);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(ev[i]->Wait(0));
    ev[i]->Destroy();
  }
  // A position equal to the buffer size in bytes is refused.
  SoundNotifyPosition bad = {4 * block, ev[0]};
  EXPECT_EQ(b->SetNotificationPositions(1, &bad), kSndInvalidArg);
}

TEST_F(Mixer, DuplicatesShareSamplesButNotState) {
  WaveFormat fmt = MakePcmFormat(1, 44100, 16);
  std::vector<int16_t> src(1000);
  // Sample i holds i x 10, so the frame heard can be read from the value.
  for (int i = 0; i < 1000; ++i) src[i] = int16_t(i * 10);
  SoundBuffer* a = Make(fmt, 2000);
  Fill(a, src.data(), 2000);
  // -2000 is a gain of 0.1.
  a->SetVolume(-2000);
  SoundBuffer* d = nullptr;
  ASSERT_EQ(m_pDevice->DuplicateSoundBuffer(a, &d), kSndOk);
  m_Buffers.push_back(d);
  int32_t vol = 0;
  d->GetVolume(&vol);
  EXPECT_EQ(vol, -2000);
  d->SetVolume(0);
  a->GetVolume(&vol);
  EXPECT_EQ(vol, -2000);

  // Byte 1000 is mono frame 500, value 5000. Only the duplicate plays, at full volume.
  d->SetCurrentPosition(500 * 2);
  d->Play(0, 0, 0);
  uint32_t status = 0;
  a->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  std::vector<int16_t> out = Mix(10);
  EXPECT_EQ(out[0], 5000);
  a->Play(0, 0, 0);
  out = Mix(10);
  // The duplicate is now at frame 510.
  EXPECT_EQ(out[0], 5100 + 0);  // a starts at 0 at a tenth of its level
  out = Mix(10);
  // 520 x 10 from the duplicate plus 100 x 0.1 from the original.
  EXPECT_EQ(out[0], 5200 + 10);

  // A write through the original is heard through the duplicate.
  void* p1;
  void* p2;
  uint32_t n1, n2;
  // Frame 600 is written through the original and then heard through the duplicate.
  ASSERT_EQ(a->Lock(600 * 2, 2, &p1, &n1, &p2, &n2, 0), kSndOk);
  int16_t loud = 30000;
  std::memcpy(p1, &loud, 2);
  a->Unlock(p1, n1, p2, n2);
  // The original is stopped, so only the duplicate is heard.
  a->Stop();
  d->SetCurrentPosition(600 * 2);
  out = Mix(2);
  EXPECT_EQ(out[0], 30000);

  // Releasing the original leaves the duplicate's samples alive.
  m_Buffers.erase(m_Buffers.begin());
  a->Release();
  d->SetCurrentPosition(0);
  d->Play(0, 0, 0);
  out = Mix(3);
  // Index 4 is the left of frame 2: 2 x 10 = 20.
  EXPECT_EQ(out[4], 20);
}

TEST_F(Mixer, RefusesWhatItCannotPlay) {
  struct Case {
    const char* name;
    WaveFormat fmt;
  };
  WaveFormat ok = MakePcmFormat(2, 44100, 16);
  auto with = [&](auto change) {
    WaveFormat f = ok;
    change(f);
    return f;
  };
  // Each case changes one field, or one field with its block alignment, of an otherwise playable
  // format.
  const Case cases[] = {
      {"not PCM", with([](WaveFormat& f) { f.formatTag = 3; })},
      {"no channels", with([](WaveFormat& f) { f.channels = 0; f.blockAlign = 0; })},
      {"three channels", with([](WaveFormat& f) { f.channels = 3; f.blockAlign = 6; })},
      {"24 bits", with([](WaveFormat& f) { f.bitsPerSample = 24; f.blockAlign = 6; })},
      {"rate 0", with([](WaveFormat& f) { f.samplesPerSec = 0; })},
      {"wrong alignment", with([](WaveFormat& f) { f.blockAlign = 2; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsPlayablePcmFormat(c.fmt));
    SoundBufferDesc desc = {0, 1000, &c.fmt};
    // The pointer is preset to a bogus non-null value, so the test sees a refused creation write
    // nullptr.
    SoundBuffer* b = reinterpret_cast<SoundBuffer*>(1);
    EXPECT_EQ(m_pDevice->CreateSoundBuffer(desc, &b), kSndBadFormat);
    EXPECT_EQ(b, nullptr);
  }
  // Two bytes is less than one 4-byte frame of this format.
  SoundBufferDesc tiny = {0, 2, &ok};
  SoundBuffer* b = nullptr;
  EXPECT_EQ(m_pDevice->CreateSoundBuffer(tiny, &b), kSndInvalidArg);
  SoundBufferDesc none = {0, 1000, nullptr};
  EXPECT_EQ(m_pDevice->CreateSoundBuffer(none, &b), kSndInvalidArg);
  // None of the refused requests left a buffer on the device.
  EXPECT_EQ(m_pDevice->GetBufferCount(), 0u);

  // The primary buffer takes a playable format only.
  SoundBufferDesc primary = {kBufPrimary, 0, nullptr};
  ASSERT_EQ(m_pDevice->CreateSoundBuffer(primary, &b), kSndOk);
  EXPECT_EQ(b->SetFormat(&ok), kSndOk);
  EXPECT_EQ(b->SetFormat(&cases[0].fmt), kSndBadFormat);
  b->Release();
}

TEST_F(Mixer, ALostBufferIsSilentUntilRestored) {
  WaveFormat fmt = MakePcmFormat(1, 44100, 16);
  std::vector<int16_t> src(100, 1234);
  SoundBuffer* b = Make(fmt, 200);
  Fill(b, src.data(), 200);
  b->Play(0, 0, kPlayLooping);
  b->SimulateLoss();
  uint32_t status = 0;
  b->GetStatus(&status);
  // Loss replaces the playing and looping status with the lost status alone.
  EXPECT_EQ(status, kStatusBufferLost);
  EXPECT_EQ(b->Play(0, 0, kPlayLooping), kSndBufferLost);
  void* p1;
  uint32_t n1;
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), kSndBufferLost);
  // A lost buffer adds nothing to the mix.
  EXPECT_EQ(Mix(10)[0], 0);
  EXPECT_EQ(b->Restore(), kSndOk);
  EXPECT_EQ(b->Play(0, 0, kPlayLooping), kSndOk);
  // After Restore and a new Play, the buffer's samples are heard again.
  EXPECT_EQ(Mix(10)[0], 1234);
}

// ---------------------------------------------------------------------------
// Threads and events.

struct ThreadProbe {
  Event* event;
  // Counts the wakes caused by the event.
  std::atomic<int> events{0};
  // Counts every wake, including the one for the quit message.
  std::atomic<int> rounds{0};
};

uint32_t ProbeThread(void* arg) {
  ThreadProbe* probe = static_cast<ThreadProbe*>(arg);
  for (;;) {
    WaitResult r = WaitForEventOrMessage(probe->event, kWaitInfinite);
    probe->rounds++;
    if (r == WaitResult::kEvent) probe->events++;
    // The thread ends once it has taken messages, which here is the quit.
    if (TakeThreadMessages()) break;
  }
  return 0;
}

TEST(SoundThreads, NotifyThreadSeesEventsAndEndsOnQuit) {
  ThreadProbe probe;
  probe.event = Event::Create(false, false);
  uint32_t id = 0;
  Thread* t = StartThread(&ProbeThread, &probe, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(t->GetId(), id);
  for (int i = 0; i < 5; ++i) {
    // The test waits until the thread is idle before each Set. Otherwise two Sets on the
    // auto-reset event could merge into one wake.
    ASSERT_TRUE(probe.event->WaitForIdleWaiter(10000));
    probe.event->Set();
  }
  ASSERT_TRUE(probe.event->WaitForIdleWaiter(10000));
  EXPECT_EQ(probe.events.load(), 5);
  // Join with a zero timeout fails while the thread still runs.
  EXPECT_FALSE(t->Join(0));  // still waiting
  ASSERT_TRUE(PostQuitToThread(id));
  EXPECT_TRUE(t->Join(10000));
  EXPECT_EQ(probe.events.load(), 5);
  // Five event wakes plus the wake for the quit.
  EXPECT_EQ(probe.rounds.load(), 6);
  EXPECT_FALSE(PostQuitToThread(id));  // no queue once it has ended
  t->Close();
  probe.event->Destroy();
}

TEST(SoundThreads, QuitPostedBeforeTheThreadRunsIsKept) {
  ThreadProbe probe;
  probe.event = Event::Create(false, false);
  uint32_t id = 0;
  Thread* t = StartThread(&ProbeThread, &probe, &id);
  ASSERT_NE(t, nullptr);
  // The quit is posted before the thread has waited at all, and it must still end the thread.
  ASSERT_TRUE(PostQuitToThread(id));
  EXPECT_TRUE(t->Join(10000));
  t->Close();
  probe.event->Destroy();
}

TEST(SoundThreads, AutoResetEventCountsSeveralSetsOnce) {
  Event* e = Event::Create(false, false);
  EXPECT_FALSE(e->Wait(0));
  e->Set();
  // Two Sets before a wait leave a single signal.
  e->Set();
  EXPECT_TRUE(e->Wait(0));
  EXPECT_FALSE(e->Wait(0));
  e->Destroy();
  // A manual-reset event created set stays set through waits until it is Reset.
  Event* m = Event::Create(true, true);
  EXPECT_TRUE(m->Wait(0));
  EXPECT_TRUE(m->Wait(0));
  m->Reset();
  EXPECT_FALSE(m->Wait(1));
  m->Destroy();
  EXPECT_EQ(WaitForEventOrMessage(nullptr, 0), WaitResult::kFailed);  // not a started thread
}

// The mix clock, on the device that keeps time: call k comes when the source
// has rendered k x 44.1 frames (rounded down) since the start, whatever the
// sizes of the passes; nothing else runs it.
struct Clocked {
  uint64_t rendered = 0;
  // calls holds the frame count each clock call saw. stopAfter, when non-zero, stops the clock
  // from inside a call.
  std::vector<uint64_t> calls;  // frames rendered before each call
  size_t stopAfter = 0;
  static void Render(void* user, float*, uint32_t frames) { static_cast<Clocked*>(user)->rendered += frames; }
  static void Tick(void* user) {
    Clocked* c = static_cast<Clocked*>(user);
    c->calls.push_back(c->rendered);
    if (c->calls.size() == c->stopAfter) StopMixClock();
  }
};

TEST_F(Mixer, TheMixClockCallsFallOnTheirFrames) {
  Clocked c;
  SetMixSource(&Clocked::Render, &c);
  // -1 because this device does not keep time yet.
  EXPECT_EQ(StartMixClock(1, &Clocked::Tick, &c), -1);  // this device does not keep time
  m_pDevice->SetKeepsTime(true);
  Mix(100);
  // The count is reset so that it starts where the clock starts.
  c.rendered = 0;
  ASSERT_EQ(StartMixClock(1, &Clocked::Tick, &c), 0);
  EXPECT_EQ(StartMixClock(1, &Clocked::Tick, &c), -1);  // one clock at a time
  for (uint32_t n : {1024u, 441u, 1u, 2047u, 44u, 3000u}) Mix(n);  // 6,557 frames
  // Call k is due at floor(k x 44.1). 148 x 44.1 = 6526.8 fits in the 6557 frames but 149 x 44.1 =
  // 6570.9 does not, so calls 0..148 run.
  ASSERT_EQ(c.calls.size(), 149u);  // 148 x 44.1 = 6,526.8
  // For example, call 10 comes after 441 frames, and call 3 after 132.
  for (size_t k = 0; k < c.calls.size(); ++k) ASSERT_EQ(c.calls[k], k * 441 / 10) << "call " << k;
  StopMixClock();
  Mix(1000);
  // A stopped clock makes no calls, however much is mixed.
  EXPECT_EQ(c.calls.size(), 149u);

  // Ended from inside a call: no call after it, not even in the same pass,
  // and the pass is rendered whole. A 2 ms period: every 88.2 frames.
  c = Clocked{};
  c.stopAfter = 3;
  ASSERT_EQ(StartMixClock(2, &Clocked::Tick, &c), 0);
  Mix(1024);
  // Calls at floor(k x 88.2) are 0, 88 and 176. The third call stops the clock.
  EXPECT_EQ(c.calls, (std::vector<uint64_t>{0, 88, 176}));
  EXPECT_EQ(c.rendered, 1024u);

  m_pDevice->SetKeepsTime(false);
  EXPECT_EQ(StartMixClock(1, &Clocked::Tick, &c), -1);
  SetMixSource(nullptr, nullptr);
}

// Stopping the clock from another thread waits for a call that runs: a
// sequencer tick may not run on tracks its owner is about to free.
TEST_F(Mixer, StoppingTheMixClockWaitsForARunningCall) {
  struct Held {
    std::atomic<bool> inCall{false}, release{false};
    static void Tick(void* user) {
      Held* h = static_cast<Held*>(user);
      h->inCall.store(true);
      while (!h->release.load()) std::this_thread::yield();
    }
  } held;
  m_pDevice->SetKeepsTime(true);
  ASSERT_EQ(StartMixClock(1, &Held::Tick, &held), 0);
  // The mix runs on another thread, so the blocked tick holds that thread inside its pass.
  std::thread output([this] { m_pDevice->MixFrames(nullptr, 10); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!held.inCall.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(held.inCall.load());
  std::atomic<bool> stopped{false};
  std::thread stopper([&stopped] {
    StopMixClock();
    stopped.store(true);
  });
  // Not a wait for anything: a stop that did not wait would return in this
  // time (a busy machine can only hide that, never fail the test).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load());
  held.release.store(true);
  stopper.join();
  output.join();
  // The stop returned only after the tick was released.
  EXPECT_TRUE(stopped.load());
}

// ---------------------------------------------------------------------------
// The SDL output (SDL's dummy driver under the tests) and the failure mode.

TEST(SoundOutput, SdlDeviceMixesOnItsOwnThread) {
  SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
  SoundDevice* dev = nullptr;
  ASSERT_EQ(SoundDevice::Create(&dev), kSndOk);
  EXPECT_FALSE(dev->IsVirtual());
  // The SDL device ignores this call and returns 0.
  EXPECT_EQ(dev->MixFrames(nullptr, 100), 0u);  // the clock is SDL's
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  SoundBufferDesc desc = {0, 44100 * 4, &fmt};
  SoundBuffer* b = nullptr;
  ASSERT_EQ(dev->CreateSoundBuffer(desc, &b), kSndOk);
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), kSndOk);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint32_t play = 0;
  // The test polls until SDL's own thread has moved the cursor, with a 20 second limit.
  while (play == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    b->GetCurrentPosition(&play, nullptr);
  }
  EXPECT_GT(play, 0u);
  EXPECT_GT(dev->GetFramesMixed(), 0u);
  b->Release();
  dev->Release();
}

// An SDL driver set for one test, and the environment put back after it.
class SdlDriver {
 public:
  // Both variables are saved before the constructor overwrites them, so the destructor can put
  // them back.
  SdlDriver(const char* driver, const char* file) : m_Driver(Saved("SDL_AUDIODRIVER")), m_File(Saved("SDL_DISKAUDIOFILE")) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    // With no file given, SDL_DISKAUDIOFILE is left as it was.
    if (file) setenv("SDL_DISKAUDIOFILE", file, 1);
  }
  ~SdlDriver() {
    Restore("SDL_AUDIODRIVER", m_Driver);
    Restore("SDL_DISKAUDIOFILE", m_File);
  }

 private:
  static std::pair<bool, std::string> Saved(const char* name) {
    const char* v = std::getenv(name);
    // The flag separates an unset variable from one set to an empty string.
    return {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& v) {
    // A variable that was unset before is unset again.
    if (v.first) setenv(name, v.second.c_str(), 1);
    else unsetenv(name);
  }
  std::pair<bool, std::string> m_Driver, m_File;
};

// Every SDL device plays the mix-in source; SDL's dummy driver, which plays
// into nothing on loose sleeps, keeps no time, any other driver does (its
// disk driver here, writing to /dev/null).
TEST(SoundOutput, SdlDevicesKeepTimeButForTheDummyDriver) {
  SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
  std::atomic<int> calls{0};
  auto tick = [](void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); };
  {
    SdlDriver driver("dummy", nullptr);
    SoundDevice* dev = nullptr;
    ASSERT_EQ(SoundDevice::Create(&dev), kSndOk);
    // The source is played while an SDL device exists, and no longer once it is released.
    EXPECT_TRUE(IsMixSourcePlayed());
    // The dummy driver keeps no time, so the clock cannot start.
    EXPECT_EQ(StartMixClock(1, tick, &calls), -1);
    dev->Release();
    EXPECT_FALSE(IsMixSourcePlayed());
  }
  {
    SdlDriver driver("disk", "/dev/null");
    SoundDevice* dev = nullptr;
    ASSERT_EQ(SoundDevice::Create(&dev), kSndOk);
    EXPECT_TRUE(IsMixSourcePlayed());
    ASSERT_EQ(StartMixClock(1, tick, &calls), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls.load() < 100 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    StopMixClock();
    const int n = calls.load();
    EXPECT_GE(n, 100);
    // The calls keep to the frames mixed: at most a pass ahead of them.
    EXPECT_LE(uint64_t(n), dev->GetFramesMixed() / 44 + 1);
    dev->Release();
    // After the release, no device is left to drive the clock.
    EXPECT_EQ(StartMixClock(1, tick, &calls), -1);  // no device keeps time any more
  }
}

TEST(SoundOutput, NoHardwareFailsCreation) {
  SoundDevice::SetOutputMode(SoundOutputMode::kFail);
  // The pointer is preset to a bogus non-null value, so the test sees a failed Create write
  // nullptr.
  SoundDevice* dev = reinterpret_cast<SoundDevice*>(1);
  EXPECT_EQ(SoundDevice::Create(&dev), kSndNoDevice);
  EXPECT_EQ(dev, nullptr);
  SoundDevice::SetOutputMode(SoundOutputMode::kSdl);
}

}  // namespace
