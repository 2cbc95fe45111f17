// The sequencer driven tick by tick into a recording output.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "tests/audio/midi_recorder.h"

namespace {

class MidiPlayerTest : public ::testing::Test {
 protected:
  void Open(const std::vector<uint8_t>& file) {
    ASSERT_EQ(m_Player.LoadImage(0, file.data(), file.size()), 0);
    ASSERT_EQ(m_Player.OpenSlot(0), 0);
    ASSERT_EQ(m_Player.Cue(), 0);
  }
  void Run(int nTicks) {
    for (int i = 0; i < nTicks; ++i) {
      m_Player.OnTimer();
      ++m_Rec.m_llTick;
    }
  }
  std::vector<int64_t> NoteOnTicks(int nNote = -1) {
    std::vector<int64_t> out;
    for (const RecordedMidi& e : m_Rec.NoteOns()) {
      if (nNote < 0 || e.Data1() == nNote) out.push_back(e.llTick);
    }
    return out;
  }

  MidiRecorder m_Rec;
  CMidiPlayer m_Player;
};

// Division 480: at tempo 500,000 one tick is 1/960 s, so tick 480 is due at
// the timer tick 500.
TEST_F(MidiPlayerTest, TempoTurnsTicksIntoMilliseconds) {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.NoteOn(480, 0, 60, 100);  // at the opening tempo of 1,000,000: 1000 ms
  w.Event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500,000
  w.NoteOn(480, 0, 61, 100);                         // +500 ms
  w.Tempo(0, 250000);
  w.NoteOn(480, 0, 62, 100);  // +250 ms
  w.NoteOn(960, 0, 63, 100);  // +500 ms
  w.EndOfTrack(0);
  Open(w.Finish());
  Run(2300);
  EXPECT_EQ(NoteOnTicks(), (std::vector<int64_t>{1000, 1500, 1750, 2250}));
  EXPECT_EQ(m_Player.m_nTempo, 250000);
}

TEST_F(MidiPlayerTest, RunningStatusRepeatsTheLastStatus) {
  CMidiFileWriter w(0, 96);
  w.BeginTrack();
  w.NoteOn(0, 3, 60, 90);
  w.Event(10, {62, 91});  // running status: note on, channel 3
  w.Event(10, {64, 0});   // note on velocity 0
  w.ProgramChange(10, 2, 5);
  w.Event(10, {7});  // running status with one data byte
  w.EndOfTrack(0);
  Open(w.Finish());
  Run(500);  // 40 ticks at 0.096 ticks per ms
  std::vector<uint32_t> shorts;
  for (const RecordedMidi& e : m_Rec.Events()) shorts.push_back(e.dwShort);
  ASSERT_GE(shorts.size(), 5u);
  EXPECT_EQ(shorts[0], 0x5A3C93u);
  EXPECT_EQ(shorts[1], 0x5B3E93u);
  EXPECT_EQ(shorts[2], 0x004093u);
  EXPECT_EQ(shorts[3], 0x0005C2u);
  EXPECT_EQ(shorts[4], 0x0007C2u);
}

// Controllers 2 and 4 bound the body that repeats: the intro once, then the
// body again and again with exactly its own length, no gap.
TEST_F(MidiPlayerTest, LoopRepeatsExactlyItsBody) {
  CMidiFileWriter w(0, 480);  // opening tempo 1,000,000: tick = 1000/480 ms
  w.BeginTrack();
  w.Tempo(0, 480000);  // one tick per ms
  w.NoteOn(0, 0, 40, 100);  // intro at 0
  w.Controller(100, 0, 2, 0);  // loop start at 100
  w.NoteOn(50, 0, 50, 100);  // 150
  w.Event(100, {51, 100});   // 250, running status in the body
  w.Controller(50, 0, 4, 0);  // loop end at 300: body of 200 ms
  w.NoteOn(0, 0, 99, 100);    // never reached
  w.EndOfTrack(0);
  Open(w.Finish());
  Run(1000);
  EXPECT_EQ(NoteOnTicks(40), (std::vector<int64_t>{0}));
  EXPECT_EQ(NoteOnTicks(50), (std::vector<int64_t>{150, 350, 550, 750, 950}));
  EXPECT_EQ(NoteOnTicks(51), (std::vector<int64_t>{250, 450, 650, 850}));
  EXPECT_TRUE(NoteOnTicks(99).empty());
}

// A body that changes the tempo: the loop end puts back the tempo the loop
// start had, so every pass keeps the first one's times, the notes before
// the change too.
TEST_F(MidiPlayerTest, LoopEndRestoresTheTempoOfTheLoopStart) {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 480000);          // one tick per ms
  w.Controller(100, 0, 2, 0);  // loop start at 100
  w.NoteOn(60, 0, 50, 100);    // 160
  w.Tempo(40, 240000);         // at 200: two ticks per ms
  w.NoteOn(100, 0, 51, 100);   // 250
  w.Controller(200, 0, 4, 0);  // loop end at 350: a body of 250 ms
  w.EndOfTrack(0);
  Open(w.Finish());
  Run(1200);
  EXPECT_EQ(NoteOnTicks(50), (std::vector<int64_t>{160, 410, 660, 910, 1160}));
  EXPECT_EQ(NoteOnTicks(51), (std::vector<int64_t>{250, 500, 750, 1000}));
  EXPECT_EQ(m_Player.m_nLoopTempo, 480000);
}

// The loop start on one track and its end on another, both tracks using
// running status in the body: every track resumes at an event boundary.
TEST_F(MidiPlayerTest, LoopMarkersOnDifferentTracks) {
  CMidiFileWriter w(1, 480);
  w.BeginTrack();
  w.Tempo(0, 480000);
  w.Controller(100, 0, 2, 0);  // loop start at 100 on track 0
  w.NoteOn(50, 0, 50, 100);    // 150
  w.Event(50, {52, 100});      // 200
  w.EndOfTrack(1000);
  w.BeginTrack();
  w.NoteOn(120, 1, 60, 100);   // 120
  w.Event(60, {61, 100});      // 180, running status
  w.Controller(120, 1, 4, 0);  // loop end at 300 on track 1
  w.EndOfTrack(0);
  Open(w.Finish());
  Run(1000);
  EXPECT_EQ(NoteOnTicks(50), (std::vector<int64_t>{150, 350, 550, 750, 950}));
  EXPECT_EQ(NoteOnTicks(52), (std::vector<int64_t>{200, 400, 600, 800}));
  EXPECT_EQ(NoteOnTicks(60), (std::vector<int64_t>{120, 320, 520, 720, 920}));
  EXPECT_EQ(NoteOnTicks(61), (std::vector<int64_t>{180, 380, 580, 780, 980}));
  for (const RecordedMidi& e : m_Rec.Events()) {
    if ((e.Status() & 0xF0) == 0x90) {
      EXPECT_TRUE(e.Status() == 0x90 || e.Status() == 0x91) << e.dwShort;
    }
  }
}

// When every track has ended the next tick starts the song again.
TEST_F(MidiPlayerTest, RewindsWhenAllTracksEnd) {
  CMidiFileWriter w(1, 480);
  w.BeginTrack();
  w.Tempo(0, 480000);
  w.NoteOn(10, 0, 60, 100);
  w.EndOfTrack(90);  // ends at 100
  w.BeginTrack();
  w.NoteOn(50, 1, 70, 100);
  w.EndOfTrack(0);
  Open(w.Finish());
  Run(400);
  // Song 0..100; the tick after it rewinds (tick 101), the song plays from
  // tick 102 on: the first note at 0 after the rewind again.
  const std::vector<int64_t> first = NoteOnTicks(60);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], 10);
  const int64_t period = first[1] - first[0];
  EXPECT_GE(period, 100);
  EXPECT_LE(period, 103);
  EXPECT_EQ(first[2] - first[1], period);
  EXPECT_EQ(NoteOnTicks(70).size(), first.size());
}

struct FadeCase {
  const char* name;
  int nLength;
  int nMinSends, nMaxSends;
};

class MidiFadeTest : public MidiPlayerTest, public ::testing::WithParamInterface<FadeCase> {};

// A fade sends every channel's volume whenever factor × 128 changes, ends
// with volume 0 on every channel, then nothing moves. The steps alone end
// at factor 1/length, above 0 for a fade of 128 ticks or fewer, and a fade
// of 0 makes none: only the last send silences what still sounds.
TEST_P(MidiFadeTest, StepsVolumesThenStandsStill) {
  const FadeCase& c = GetParam();
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 480000);
  w.Controller(0, 2, 7, 64);
  for (int i = 0; i < 100; ++i) w.NoteOn(100, 0, 60, 100);
  w.EndOfTrack(0);
  Open(w.Finish());
  Run(50);
  m_Rec.Clear();
  m_Player.FadeOut(c.nLength);
  Run(c.nLength + 10);
  std::vector<RecordedMidi> vols = m_Rec.Controllers(7);
  ASSERT_EQ(vols.size() % 16, 0u);
  const int nSends = static_cast<int>(vols.size() / 16);
  EXPECT_GE(nSends, c.nMinSends);
  EXPECT_LE(nSends, c.nMaxSends);
  if (c.nLength > 0) {
    // The first send is at full volume: 100 where the music set nothing.
    EXPECT_EQ(vols[0].Data2(), 100);
    EXPECT_EQ(vols[2].Data2(), 64);
    EXPECT_EQ(vols[0].llTick, 50);
  }
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(vols[vols.size() - 16 + ch].Data2(), 0);
    EXPECT_EQ(vols[vols.size() - 16 + ch].Status(), 0xB0 | ch);
  }
  // Standing still: no events, and the clock does not move.
  const size_t nBefore = m_Rec.Events().size();
  const int64_t llElapsed = m_Player.m_llElapsedMs;
  Run(500);
  EXPECT_EQ(m_Rec.Events().size(), nBefore);
  EXPECT_EQ(m_Player.m_llElapsedMs, llElapsed);
  EXPECT_TRUE(m_Player.IsStandingStill());
  EXPECT_TRUE(m_Rec.NoteOns().empty() || m_Rec.NoteOns().back().llTick < 50 + c.nLength + 1);
}

INSTANTIATE_TEST_SUITE_P(Fades, MidiFadeTest,
                         ::testing::Values(FadeCase{"Long", 1000, 128, 130}, FadeCase{"Short", 10, 10, 11},
                                           FadeCase{"OneStepATick", 128, 129, 129}, FadeCase{"OneTick", 1, 2, 2},
                                           FadeCase{"Zero", 0, 1, 1}),
                         [](const ::testing::TestParamInfo<FadeCase>& info) { return info.param.name; });

// A second fade on the one player takes its whole length from full volume,
// whatever the first left behind: after a fade that ended (the piece then
// played again, as the next piece is, through Stop, OpenSlot and the cue of
// Play) and while a fade still runs (the dialogue's fade over the stage's).
TEST_F(MidiPlayerTest, ASecondFadeTakesItsWholeLengthFromFullVolume) {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 480000);  // one tick per ms
  w.Controller(0, 2, 7, 64);
  for (int i = 0; i < 100; ++i) w.NoteOn(100, 0, 60, 100);  // a note every 100 ms
  w.EndOfTrack(0);
  const std::vector<uint8_t> song = w.Finish();
  const struct {
    const char* what;
    int nFirstTicks;  // ticks of the first fade before the second starts
    bool bPlayAgain;
  } cases[] = {{"after a fade that ended", 1010, true}, {"while a fade runs", 600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(song);
    Run(50);
    m_Player.FadeOut(1000);
    Run(c.nFirstTicks);
    EXPECT_EQ(m_Player.IsStandingStill(), c.nFirstTicks > 1000);
    if (c.bPlayAgain) {
      ASSERT_EQ(m_Player.Stop(), 0);
      ASSERT_EQ(m_Player.OpenSlot(0), 0);
      ASSERT_EQ(m_Player.Cue(), 0);
      Run(50);
    }
    m_Rec.Clear();
    m_Player.FadeOut(1000);
    // Halfway: the music still plays, at half its volume.
    Run(500);
    EXPECT_FALSE(m_Player.IsStandingStill());
    EXPECT_FALSE(m_Rec.NoteOns().empty());
    std::vector<RecordedMidi> vols = m_Rec.Controllers(7);
    ASSERT_GE(vols.size(), 16u);
    EXPECT_EQ(vols[0].Data2(), 100) << "the first step is at full volume";
    EXPECT_EQ(vols[2].Data2(), 64);
    const RecordedMidi& half = vols[vols.size() - 16];
    EXPECT_EQ(half.Status(), 0xB0);
    EXPECT_GE(half.Data2(), 48);
    EXPECT_LE(half.Data2(), 52);
    // Its end, a thousand ticks after it started.
    Run(499);
    EXPECT_FALSE(m_Player.IsStandingStill());
    Run(2);
    EXPECT_TRUE(m_Player.IsStandingStill());
    vols = m_Rec.Controllers(7);
    EXPECT_EQ(vols.back().Data2(), 0);
    m_Player.Stop();
  }
}

// 33 system-exclusive messages that nobody returns: the 33rd takes entry 0
// again after freeing the buffer there.
TEST_F(MidiPlayerTest, SysExRingReusesItsEntries) {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  for (int i = 0; i < 33; ++i) {
    const uint8_t abData[3] = {0x7E, static_cast<uint8_t>(i), 0xF7};
    w.SysEx(1, abData, 3);
  }
  w.EndOfTrack(10000);
  Open(w.Finish());
  Run(100);  // 33 ticks at 0.48 ticks per ms
  int nHeld = 0;
  for (int i = 0; i < MIDI_SYSEX_RING; ++i) nHeld += m_Player.m_apSysExRing[i] != nullptr;
  EXPECT_EQ(nHeld, 32);
  EXPECT_EQ(m_Player.m_nSysExIndex, 1);
  ASSERT_NE(m_Player.m_apSysExRing[0], nullptr);
  EXPECT_EQ(m_Player.m_apSysExRing[0]->pData[0], 0xF0);
  EXPECT_EQ(m_Player.m_apSysExRing[0]->pData[2], 32);
  EXPECT_EQ(m_Player.m_apSysExRing[0]->dwLength, 4u);
  std::vector<RecordedMidi> events = m_Rec.Events();
  ASSERT_EQ(events.size(), 33u);
  EXPECT_EQ(events[32].sysex, (std::vector<uint8_t>{0xF0, 0x7E, 32, 0xF7}));
  // The done handler's release: once from the ring, then not found.
  platform::MidiLongBuffer* pHeader = m_Player.m_apSysExRing[5];
  EXPECT_EQ(m_Player.ReleaseLongMsg(pHeader), 0);
  EXPECT_EQ(m_Player.m_apSysExRing[5], nullptr);
  EXPECT_EQ(m_Player.ReleaseLongMsg(pHeader), -1);
  EXPECT_EQ(m_Player.ReleaseLongMsg(nullptr), -1);
  EXPECT_EQ(m_Player.Stop(), 0);
  for (int i = 0; i < MIDI_SYSEX_RING; ++i) EXPECT_EQ(m_Player.m_apSysExRing[i], nullptr);
}

TEST_F(MidiPlayerTest, StopKeepsTracksAndNothingOpenFails) {
  CMidiPlayer empty;
  EXPECT_EQ(empty.Play(), -1);
  EXPECT_EQ(empty.Stop(), -1);
  EXPECT_EQ(empty.OpenSlot(3), -1);
  EXPECT_EQ(empty.OpenSlot(32), -1);
  EXPECT_EQ(empty.OpenSlot(-1), -1);
  EXPECT_EQ(empty.LoadImage(32, reinterpret_cast<const uint8_t*>("x"), 1), -1);

  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.NoteOn(0, 0, 60, 100);
  w.EndOfTrack(100);
  Open(w.Finish());
  EXPECT_EQ(m_Player.m_nOpenSlot, 0);
  EXPECT_EQ(m_Player.Stop(), 0);
  EXPECT_EQ(m_Player.m_nOpenSlot, -1);
  EXPECT_EQ(m_Player.m_nTrackCount, 1);
  EXPECT_EQ(m_Player.m_MidiOut.m_pOut, nullptr);
}

// Without an output the clock runs and the events are processed, nothing sent.
TEST_F(MidiPlayerTest, WithoutOutputTheClockStillRuns) {
  m_Rec.m_bFailOpen = true;
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 480000);
  w.NoteOn(100, 0, 60, 100);
  w.EndOfTrack(100);
  Open(w.Finish());
  EXPECT_EQ(m_Player.m_MidiOut.m_pOut, nullptr);
  Run(150);
  EXPECT_TRUE(m_Rec.Events().empty());
  EXPECT_EQ(m_Player.m_llElapsedMs, 150);
  EXPECT_GT(m_Player.m_pTracks[0].llNextTick, 100);
}

// Damaged files: refused at open, or played without reading past a track,
// without hanging inside a tick.
struct DamagedCase {
  const char* name;
  std::vector<uint8_t> file;
  int nOpenResult;
};

std::vector<uint8_t> Header(uint32_t dwLength, uint16_t wTracks, uint16_t wDivision) {
  return {'M', 'T', 'h', 'd', static_cast<uint8_t>(dwLength >> 24), static_cast<uint8_t>(dwLength >> 16),
          static_cast<uint8_t>(dwLength >> 8), static_cast<uint8_t>(dwLength), 0, 1,
          static_cast<uint8_t>(wTracks >> 8), static_cast<uint8_t>(wTracks), static_cast<uint8_t>(wDivision >> 8),
          static_cast<uint8_t>(wDivision)};
}

std::vector<uint8_t> OneTrack(std::vector<uint8_t> events, uint32_t dwLength = 0xFFFFFFFF, uint16_t wTracks = 1,
                              uint16_t wDivision = 480) {
  std::vector<uint8_t> f = Header(6, wTracks, wDivision);
  const uint32_t n = dwLength == 0xFFFFFFFF ? static_cast<uint32_t>(events.size()) : dwLength;
  f.insert(f.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  f.insert(f.end(), events.begin(), events.end());
  return f;
}

std::vector<DamagedCase> DamagedCases() {
  return {
      {"Empty", {}, -1},
      {"ShortHeader", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, -1},
      {"HeaderLengthPastImage", Header(0x7FFFFFF0, 1, 480), -1},
      {"HeaderLengthTooSmall", Header(2, 1, 480), -1},
      {"NoTracks", OneTrack({0, 0xFF, 0x2F, 0}, 0xFFFFFFFF, 0), -1},
      {"DivisionZero", OneTrack({0, 0x90, 60, 100}, 0xFFFFFFFF, 1, 0), -1},
      {"Smpte", OneTrack({0, 0x90, 60, 100}, 0xFFFFFFFF, 1, 0xE728), -1},
      {"TrackLengthPastImage", OneTrack({0, 0x90, 60, 100}, 1000), -1},
      {"MoreTracksThanChunks", OneTrack({0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0}, 0xFFFFFFFF, 40), 0},
      {"NoEndOfTrack", OneTrack({0, 0x90, 60, 100, 10, 0x80, 60}), 0},
      {"DeltaLongerThanFourBytes", OneTrack({0x81, 0x82, 0x83, 0x84, 0x05, 0x90, 60, 100}), 0},
      {"DeltaRunsOffTheEnd", OneTrack({0, 0x90, 60, 100, 0x81, 0x82}), 0},
      {"TempoZero", OneTrack({0, 0xFF, 0x51, 3, 0, 0, 0, 0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0}), 0},
      {"TempoNoData", OneTrack({0, 0xFF, 0x51, 0, 0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0}), 0},
      {"TempoFourBytes", OneTrack({0, 0xFF, 0x51, 4, 1, 0, 0, 0, 0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0}), 0},
      {"MetaCountPastEnd", OneTrack({0, 0xFF, 0x01, 0x7F, 'a'}), 0},
      {"SysExCountPastEnd", OneTrack({0, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1, 2}), 0},
      {"DataByteWithoutStatus", OneTrack({0, 0x40, 0x40, 0, 0x90, 60, 100}), 0},
      {"MissingDataBytes", OneTrack({0, 0x90, 60}), 0},
      {"LoopEndWithoutStart", OneTrack({0, 0x90, 60, 100, 10, 0xB0, 4, 0, 10, 0xFF, 0x2F, 0}), 0},
      {"LoopEndInLoopStartTick", OneTrack({0, 0xB0, 2, 0, 0, 0x90, 60, 100, 0, 0xB0, 4, 0, 10, 0xFF, 0x2F, 0}), 0},
      // A very fast tempo: many ticks per millisecond, loop markers 1 tick apart.
      {"LoopFasterThanATick",
       OneTrack({0, 0xFF, 0x51, 3, 0, 0, 1, 0, 0xB0, 2, 0, 1, 0x90, 60, 100, 1, 0xB0, 4, 0, 0, 0xFF, 0x2F, 0}, 0xFFFFFFFF,
                1, 0x7FFF),
       0},
  };
}

class MidiDamagedTest : public MidiPlayerTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(MidiDamagedTest, RefusedOrPlayedWithinBounds) {
  const DamagedCase& c = GetParam();
  if (c.file.empty()) {
    EXPECT_EQ(m_Player.LoadImage(0, c.file.data(), 0), -1);
    EXPECT_EQ(m_Player.OpenSlot(0), -1);
    return;
  }
  ASSERT_EQ(m_Player.LoadImage(0, c.file.data(), c.file.size()), 0);
  ASSERT_EQ(m_Player.OpenSlot(0), c.nOpenResult);
  if (c.nOpenResult != 0) {
    EXPECT_EQ(m_Player.Play(), -1);
    return;
  }
  ASSERT_EQ(m_Player.Cue(), 0);
  const auto start = std::chrono::steady_clock::now();
  Run(3000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_GT(m_Player.m_nTempo, 0);
  EXPECT_EQ(m_Player.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, MidiDamagedTest, ::testing::ValuesIn(DamagedCases()),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

}  // namespace

// A header that counts far more tracks than the image holds: room is made
// for the chunks that fit (each at least its 8-byte header), not for the
// count, and the one real track plays.
TEST_F(MidiPlayerTest, TheTrackCountOfTheHeaderMakesNoRoomPastTheImage) {
  for (const uint16_t count : {uint16_t{1}, uint16_t{2}, uint16_t{65535}}) {
    SCOPED_TRACE(count);
    CMidiFileWriter w(1, 96);
    w.BeginTrack();
    w.NoteOn(0, 0, 60, 100);
    w.NoteOff(96, 0, 60);
    w.EndOfTrack(0);
    w.SetTrackCount(count);
    const std::vector<uint8_t> file = w.Finish();
    Open(file);
    EXPECT_EQ(m_Player.m_nTrackCount, 1);
    EXPECT_GE(m_Player.m_nTrackRoom, 1);
    EXPECT_LE(static_cast<size_t>(m_Player.m_nTrackRoom), (file.size() - 14) / 8);
    EXPECT_LE(m_Player.m_nTrackRoom, count);
    m_Player.Stop();
  }
}
