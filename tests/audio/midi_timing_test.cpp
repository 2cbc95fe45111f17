// When MIDI music sounds: the whole path a piece takes in the program (the
// sequencer on its 1 ms ticks, the synthesiser with the General MIDI
// soundfont, the mixer), rendered into frames as an output plays them. Each
// note's onset is found in the rendered frames and compared with the time
// its MIDI tick gives through the tempo map, the loop included. The ticks
// run on the output's frames, so the render runs faster than real time and
// is the same on a busy machine as on an idle one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "platform/sound/audio.h"
#include "platform/sound/midi_out.h"
#include "tests/test_util.h"

namespace {

constexpr double kFramesPerMs = platform::kOutputRate / 1000.0;
constexpr int kDrums = 9;        // the General MIDI percussion channel
constexpr int kWoodBlock = 76;   // its high wood block: a short, sharp click
constexpr int kDivision = 480;

// A piece of wood-block notes at uneven times, and the times its tempo map
// gives them.
struct TimedPiece {
  std::vector<uint8_t> file;
  std::vector<double> onsetsMs;  // every note-on, in playing order
  double endMs = 0;              // the render covers this much
};

// The times of a tempo map: ticks to milliseconds from the last tempo event.
struct TempoClock {
  double msAtBase = 0;
  uint32_t baseTick = 0;
  uint32_t tempo = 1000000;
  double Ms(uint32_t tick) const { return msAtBase + double(tick - baseTick) * tempo / (1000.0 * kDivision); }
  void Set(uint32_t tick, uint32_t newTempo) {
    msAtBase = Ms(tick);
    baseTick = tick;
    tempo = newTempo;
  }
};

// Intro notes at 500,000 µs a quarter, a tempo change to 600,000, the loop
// start, a body that changes the tempo to 400,000 halfway, the loop end;
// three passes of the body are rendered. The tempo events and loop markers
// fall on whole milliseconds (a tempo event takes effect at the tick of the
// millisecond it falls in, a loop pass lasts whole milliseconds); the notes
// fall anywhere within a millisecond. Notes are 88 to 224 ms apart.
TimedPiece MakePiece(int nPasses) {
  TimedPiece piece;
  CMidiFileWriter w(0, kDivision);
  w.BeginTrack();
  TempoClock clock;
  uint32_t lastTick = 0;  // the writer takes deltas
  auto at = [&](uint32_t t) {
    const uint32_t delta = t - lastTick;
    lastTick = t;
    return delta;
  };
  auto note = [&](uint32_t t) {
    w.NoteOn(at(t), kDrums, kWoodBlock, 120);
    w.NoteOff(at(t + 12), kDrums, kWoodBlock);
    return clock.Ms(t);
  };
  w.ProgramChange(at(0), kDrums, 0);  // the standard kit
  w.Tempo(at(0), 500000);             // 1.0417 ms a tick: whole ms every 24 ticks
  clock.Set(0, 500000);
  std::vector<double> intro;
  for (uint32_t t : {5u, 106u, 239u, 426u, 523u, 701u}) intro.push_back(note(t));
  w.Tempo(at(840), 600000);  // 875 ms; 1.25 ms a tick: whole ms every 4 ticks
  clock.Set(840, 600000);
  for (uint32_t t : {903u, 1011u}) intro.push_back(note(t));
  const uint32_t loopStart = 1100;  // 1195 ms
  w.Controller(at(loopStart), 0, 2, 0);
  const double loopStartMs = clock.Ms(loopStart);
  std::vector<double> body;
  for (uint32_t t : {1153u, 1241u, 1362u}) body.push_back(note(t) - loopStartMs);
  w.Tempo(at(1420), 400000);  // 1595 ms; 0.8333 ms a tick: whole ms every 6 ticks
  clock.Set(1420, 400000);
  for (uint32_t t : {1539u, 1657u, 1801u, 1907u}) body.push_back(note(t) - loopStartMs);
  const uint32_t loopEnd = 2032;  // 2105 ms: a body of 910 ms
  w.Controller(at(loopEnd), 0, 4, 0);
  const double bodyMs = clock.Ms(loopEnd) - loopStartMs;
  w.NoteOn(at(loopEnd), kDrums, kWoodBlock, 120);  // past the loop end: never sounds
  w.EndOfTrack(at(loopEnd + 480));
  piece.file = w.Finish();
  piece.onsetsMs = intro;
  for (int p = 0; p < nPasses; ++p) {
    for (double b : body) piece.onsetsMs.push_back(loopStartMs + p * bodyMs + b);
  }
  // Before the next pass's first note.
  piece.endMs = loopStartMs + nPasses * bodyMs + body.front() / 2;
  return piece;
}

// Onsets in a stereo render: where the level first rises above a third of
// the loudest sample after at least 30 ms below an eighth of it (the
// synthesiser's reverberation and chorus keep a note's tail at about a
// twentieth for a while). A note's first samples are the same every time it
// sounds (the same key, velocity and voice), so the crossing lies the same
// number of frames after the voice's start for every note.
std::vector<double> FindOnsetsMs(const std::vector<int16_t>& stereo) {
  const size_t frames = stereo.size() / 2;
  std::vector<float> level(frames);
  float peak = 0;
  for (size_t i = 0; i < frames; ++i) {
    level[i] = std::fabs(float(stereo[2 * i]) + float(stereo[2 * i + 1]));
    peak = std::max(peak, level[i]);
  }
  std::vector<double> onsets;
  const float high = peak / 3, low = peak / 8;
  const size_t quietFrames = size_t(30 * kFramesPerMs);
  bool bArmed = true;  // the render starts in silence
  size_t quiet = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (bArmed && level[i] > high) {
      onsets.push_back(double(i) / kFramesPerMs);
      bArmed = false;
    }
    quiet = level[i] < low ? quiet + 1 : 0;
    if (quiet >= quietFrames) bArmed = true;
  }
  return onsets;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * v.size())) - 1);
  return v[i];
}

// The two outputs a piece is heard through: a virtual device mixed here in
// passes of uneven sizes, and an SDL device on SDL's disk driver, whose
// output thread writes every frame it mixes to a file, as fast as it can.
enum class Output { kVirtual, kSdlDisk };

// A fault in the sequencer can keep a tick from ever ending (a loop that
// jumps back within the one tick for good, sending the synthesiser events
// without end): the render would not return, on the test's thread (the
// virtual device) or the output's (the disk driver, where Stop then waits
// for that tick). A test that has not ended by its deadline fails, and its
// process ends: no other way out of a call that does not return.
class Deadline {
 public:
  explicit Deadline(int seconds) : m_Watch([this, seconds] {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bEnded; })) return;
    ADD_FAILURE() << "the test has not ended in " << seconds << " s: a tick that never ends?";
    std::fflush(stdout);
    std::_Exit(1);
  }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_bEnded = true;
    }
    m_Ended.notify_one();
    m_Watch.join();
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Ended;
  bool m_bEnded = false;
  std::thread m_Watch;
};

class MidiTimingTest : public ::testing::TestWithParam<Output> {
 protected:
  void SetUp() override {
    platform::SetMidiOutBackend(nullptr);
    platform::PrepareMidiOut();
    if (GetParam() == Output::kVirtual) {
      platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
      ASSERT_EQ(platform::SoundDevice::Create(&m_pDevice), platform::kSndOk);
      m_pDevice->SetKeepsTime(true);
      return;
    }
    char szDir[] = "/tmp/qz09_midi_timing_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_Dir = szDir;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (m_Dir + "/out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
    ASSERT_EQ(platform::SoundDevice::Create(&m_pDevice), platform::kSndOk);
  }
  void TearDown() override {
    m_Player.Stop();
    if (m_pDevice != nullptr) m_pDevice->Release();
    platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
    if (!m_Dir.empty()) {
      std::remove((m_Dir + "/out.raw").c_str());
      rmdir(m_Dir.c_str());
    }
  }
  // Plays the open piece from its start for ms milliseconds and returns the
  // frames heard from the frame of its first tick on. On the disk driver,
  // whose output thread runs on its own, the frames returned begin some way
  // before that tick and run on past ms (*pLead is set): the player starts
  // at the first frame of a pass that begins after Play was called.
  std::vector<int16_t> PlayAndRender(double ms, bool* pLead) {
    const size_t total = size_t(ms * kFramesPerMs);
    struct Started {
      static void Check(CMidiPlayer& player) {
        ASSERT_NE(player.m_MidiOut.m_pOut, nullptr) << "no synthesiser or GM soundfont";
        EXPECT_EQ(player.Clock(), player.m_MidiOut.m_pOut) << "the ticks run on the wall clock";
      }
    };
    *pLead = false;
    // The synthesiser is the program's one: what an earlier piece left in
    // its reverberation dies away first, with the output open (the mixer
    // renders the synthesiser from its open on) and no tick running.
    const uint64_t quiet = 2 * platform::kOutputRate;
    EXPECT_EQ(m_Player.Cue(), 0);
    if (GetParam() == Output::kVirtual) {
      static const uint32_t kPasses[] = {1024, 441, 1000, 64, 2048, 333, 1024, 7};
      std::vector<int16_t> out(total * 2);
      m_pDevice->MixFrames(nullptr, quiet);
      EXPECT_EQ(m_Player.Play(), 0);
      Started::Check(m_Player);
      size_t done = 0;
      for (int i = 0; done < total; ++i) {
        const uint32_t n = uint32_t(std::min<size_t>(kPasses[i % 8], total - done));
        m_pDevice->MixFrames(out.data() + done * 2, n);
        done += n;
      }
      return out;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    const uint64_t cued = m_pDevice->GetFramesMixed();
    while (m_pDevice->GetFramesMixed() < cued + quiet && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The pass running when Play is called began at most one pass earlier.
    const uint64_t before = m_pDevice->GetFramesMixed();
    EXPECT_EQ(m_Player.Play(), 0);
    Started::Check(m_Player);
    const uint64_t after = m_pDevice->GetFramesMixed();
    const uint64_t first = before >= 1024 ? before - 1024 : 0;
    const uint64_t last = after + total + 1024;
    while (m_pDevice->GetFramesMixed() < last && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_Player.Stop();
    m_pDevice->Release();  // returns once the output thread has written its last pass
    m_pDevice = nullptr;
    // The file also holds the silence SDL writes before the device starts,
    // which the device did not mix: the frames mixed lie that much later in
    // it. From the first frame the player may have started at to the end.
    const std::string raw = testutil::ReadFile(m_Dir + "/out.raw");
    const uint64_t frames = raw.size() / 4;
    EXPECT_GE(frames, last) << "the disk driver wrote too little in 45 seconds";
    std::vector<int16_t> out;
    for (uint64_t i = first; i < frames; ++i) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data()) + i * 4;
      out.push_back(int16_t(p[0] | p[1] << 8));
      out.push_back(int16_t(p[2] | p[3] << 8));
    }
    *pLead = true;
    return out;
  }

  // For the whole test, the player's end included (the deadline is the
  // first member, so it ends last). A test takes a second or so, and the
  // disk driver is given 45 s to play its part; a tick that never ends
  // floods standard error meanwhile with the synthesiser's warnings (some
  // 30 MB a second), so the deadline is no longer.
  Deadline m_Deadline{60};
  platform::SoundDevice* m_pDevice = nullptr;
  CMidiPlayer m_Player;
  std::string m_Dir;
  // The disk driver's settings, put back after the test.
  testutil::SavedEnvironment m_Env{"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"};
};

// Every note sounds within a millisecond or so of its time: the player's
// 1 ms tick and the synthesiser's 64-frame block are the only grids left,
// whatever the sizes of the output's passes. The second and third passes of
// the loop start again at the loop start's tempo. The errors are taken
// after the one offset all notes share (the crossing lies a little after
// each voice's start; on the disk driver the frames taken begin some way
// before the player's start).
TEST_P(MidiTimingTest, EveryNoteSoundsAtTheFrameItsTickGives) {
  const TimedPiece piece = MakePiece(3);
  ASSERT_EQ(m_Player.LoadImage(0, piece.file.data(), piece.file.size()), 0);
  ASSERT_EQ(m_Player.OpenSlot(0), 0);
  bool bLead = false;
  const std::vector<int16_t> rendered = PlayAndRender(piece.endMs, &bLead);
  ASSERT_FALSE(HasFailure());
  std::vector<double> found = FindOnsetsMs(rendered);
  // What the disk driver went on to play after the piece's span.
  if (bLead && found.size() > piece.onsetsMs.size()) found.resize(piece.onsetsMs.size());

  std::string listing;
  for (size_t i = 0; i < std::max(found.size(), piece.onsetsMs.size()); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "  note %2zu: written %8.2f ms, sounds %8.2f ms\n", i,
                  i < piece.onsetsMs.size() ? piece.onsetsMs[i] : -1.0, i < found.size() ? found[i] : -1.0);
    listing += line;
  }
  ASSERT_EQ(found.size(), piece.onsetsMs.size()) << listing;
  std::vector<double> errors;
  for (size_t i = 0; i < found.size(); ++i) errors.push_back(found[i] - piece.onsetsMs[i]);
  const double offset = Percentile(errors, 0.5);
  std::vector<double> off;
  for (double e : errors) off.push_back(std::fabs(e - offset));
  EXPECT_LE(Percentile(off, 0.95), 1.5) << listing;
  EXPECT_LE(*std::max_element(off.begin(), off.end()), 3.0) << listing;
  // Sounding before its time, or well after it, is no shared offset: the
  // first tick comes at the first frame of the first pass.
  EXPECT_GE(offset, 0.0) << listing;
  if (!bLead) {
    EXPECT_LE(offset, 8.0) << listing;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, MidiTimingTest, ::testing::Values(Output::kVirtual, Output::kSdlDisk),
                         [](const ::testing::TestParamInfo<Output>& info) {
                           return info.param == Output::kVirtual ? "VirtualDevice" : "SdlDiskDriver";
                         });

}  // namespace
