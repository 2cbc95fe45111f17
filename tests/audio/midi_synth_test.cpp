// The synthesiser back end: the sequencer's messages become sound in the
// same mix as the waves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "platform/sound/audio.h"
#include "platform/sound/midi_out.h"

namespace {

double Energy(const std::vector<int16_t>& samples) {
  double e = 0;
  for (int16_t s : samples) e += double(s) * s;
  return e / samples.size();
}

std::vector<int16_t> Mix(platform::SoundDevice* pDevice, uint32_t frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  pDevice->MixFrames(out.data(), frames);
  return out;
}

// A virtual output that the test listens to: the synthesiser plays into it
// and it keeps time. The soundfont starts loading on its own thread; the
// first open waits for it.
platform::SoundDevice* ListeningDevice() {
  platform::SetMidiOutBackend(nullptr);
  platform::PrepareMidiOut();
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
  platform::SoundDevice* pDevice = nullptr;
  if (platform::SoundDevice::Create(&pDevice) != platform::kSndOk) return nullptr;
  pDevice->SetKeepsTime(true);
  return pDevice;
}

TEST(MidiSynthTest, NotesSoundInTheMixAndStopSilencesThem) {
  platform::SoundDevice* pDevice = ListeningDevice();
  ASSERT_NE(pDevice, nullptr);

  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.Tempo(0, 480000);
  w.ProgramChange(0, 0, 0);
  w.NoteOn(0, 0, 60, 120);
  w.NoteOn(0, 0, 64, 120);
  w.EndOfTrack(100000);
  const std::vector<uint8_t> song = w.Finish();
  CMidiPlayer player;
  ASSERT_EQ(player.LoadImage(0, song.data(), song.size()), 0);
  ASSERT_EQ(player.OpenSlot(0), 0);
  ASSERT_EQ(player.Cue(), 0);
  // The soundfont is a dependency the install script puts in place.
  ASSERT_NE(player.m_MidiOut.m_pOut, nullptr) << "no synthesiser or GM soundfont";
  std::vector<int16_t> silence(4410 * 2);
  pDevice->MixFrames(silence.data(), 4410);
  EXPECT_EQ(Energy(silence), 0.0);

  for (int i = 0; i < 10; ++i) player.OnTimer();
  std::vector<int16_t> out(4410 * 2);
  pDevice->MixFrames(out.data(), 4410);
  EXPECT_GT(Energy(out), 1000.0);

  // A fade to 0 and the reset of Stop silence the synthesiser.
  player.FadeOut(0);
  player.OnTimer();
  player.Stop();
  for (int i = 0; i < 10; ++i) pDevice->MixFrames(out.data(), 4410);  // past the release tails
  EXPECT_LT(Energy(out), 1.0);
  pDevice->Release();
}

// Stopping, and the player's end as a program restart makes it, leave no
// tick on the output's clock and no note sounding: once the release tails
// are over the mix is silent and the player's clock stands; a new output
// and a new player start a clock again. The piece holds a chord for good.
TEST(MidiSynthTest, StopAndThePlayersEndLeaveNoTickAndNoNote) {
  platform::SoundDevice* pDevice = ListeningDevice();
  ASSERT_NE(pDevice, nullptr);
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.ProgramChange(0, 0, 48);  // strings
  for (int note : {55, 60, 64}) w.NoteOn(0, 0, note, 110);
  w.EndOfTrack(480 * 400);
  const std::vector<uint8_t> song = w.Finish();

  CMidiPlayer* pPlayer = new CMidiPlayer();
  ASSERT_EQ(pPlayer->LoadImage(0, song.data(), song.size()), 0);
  ASSERT_EQ(pPlayer->PlaySlot(0), 0);
  ASSERT_NE(pPlayer->m_MidiOut.m_pOut, nullptr) << "no synthesiser or GM soundfont";
  EXPECT_NE(pPlayer->Clock(), nullptr);
  EXPECT_GT(Energy(Mix(pDevice, 22050)), 1000.0);
  EXPECT_EQ(pPlayer->m_llElapsedMs, 500);

  EXPECT_EQ(pPlayer->Stop(), 0);
  EXPECT_EQ(pPlayer->Clock(), nullptr);
  Mix(pDevice, 2 * 44100);  // the release tails and the reverberation
  EXPECT_LT(Energy(Mix(pDevice, 22050)), 1.0);
  EXPECT_EQ(pPlayer->m_llElapsedMs, 500);

  // Ended while it plays, as the supervisor's unloader ends it.
  ASSERT_EQ(pPlayer->PlaySlot(0), 0);
  EXPECT_GT(Energy(Mix(pDevice, 22050)), 1000.0);
  delete pPlayer;
  Mix(pDevice, 2 * 44100);
  EXPECT_LT(Energy(Mix(pDevice, 22050)), 1.0);
  pDevice->Release();

  // The program from its restart point: a new output, a new player.
  pDevice = ListeningDevice();
  ASSERT_NE(pDevice, nullptr);
  CMidiPlayer player;
  ASSERT_EQ(player.LoadImage(0, song.data(), song.size()), 0);
  ASSERT_EQ(player.PlaySlot(0), 0);
  EXPECT_EQ(player.Clock(), player.m_MidiOut.m_pOut);
  EXPECT_GT(Energy(Mix(pDevice, 22050)), 1000.0);
  EXPECT_EQ(player.m_llElapsedMs, 500);
  player.Stop();
  Mix(pDevice, 2 * 44100);
  EXPECT_LT(Energy(Mix(pDevice, 22050)), 1.0);
  pDevice->Release();
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
}

// The fundamental frequency of a held note in the left channel: the
// shortest lag whose autocorrelation comes within 5 % of the best between
// 150 Hz and 1.1 kHz (a lag of two periods correlates as well as one),
// refined between its neighbours.
double PitchHz(const std::vector<int16_t>& stereo) {
  const size_t frames = stereo.size() / 2;
  const int minLag = static_cast<int>(platform::kOutputRate / 1100);
  const int maxLag = static_cast<int>(platform::kOutputRate / 150);
  if (frames <= size_t(maxLag) + 1) return 0.0;
  const size_t span = frames - maxLag - 1;
  std::vector<double> r(maxLag + 2, 0.0);
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double sum = 0;
    for (size_t n = 0; n < span; ++n) sum += double(stereo[2 * n]) * stereo[2 * (n + lag)];
    r[lag] = sum;
  }
  double best = 0;
  for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
  if (best <= 0) return 0.0;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    if (r[lag] < 0.95 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
    const double den = r[lag - 1] - 2 * r[lag] + r[lag + 1];
    const double shift = den != 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / den : 0.0;
    return platform::kOutputRate / (lag + shift);
  }
  return 0.0;
}

// The pitch of one note held on a flute, with a pitch bend of the two data
// bytes (least significant 7 bits first) sent before it, when bent; played
// through the sequencer from its first tick.
double PlayedPitchHz(platform::SoundDevice* pDevice, int nNote, bool bBend, uint8_t bLow, uint8_t bHigh) {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.ProgramChange(0, 0, 73);  // flute: little besides its fundamental
  if (bBend) w.Event(0, {0xE0, bLow, bHigh});
  w.NoteOn(0, 0, nNote, 110);
  w.EndOfTrack(480 * 400);
  const std::vector<uint8_t> song = w.Finish();
  CMidiPlayer player;
  if (player.LoadImage(0, song.data(), song.size()) != 0 || player.OpenSlot(0) != 0 || player.Cue() != 0) return 0.0;
  if (player.m_MidiOut.m_pOut == nullptr) return 0.0;
  for (int i = 0; i < 10; ++i) player.OnTimer();
  Mix(pDevice, 8820);  // past the attack
  const double hz = PitchHz(Mix(pDevice, 8820));
  player.Stop();
  Mix(pDevice, 2 * 44100);  // the release tail, unheard after the reset
  return hz;
}

// A bend reaches the synthesiser with its 14-bit value: 0x60 high and 0x00
// low is 12288, a semitone up over the default range of two; read the
// other way round (96) it would be nearly two semitones down.
TEST(MidiSynthTest, APitchBendMovesTheNoteByItsValue) {
  platform::SoundDevice* pDevice = ListeningDevice();
  ASSERT_NE(pDevice, nullptr);
  const double plain = PlayedPitchHz(pDevice, 69, false, 0, 0);
  const double semitoneUp = PlayedPitchHz(pDevice, 70, false, 0, 0);
  const double bent = PlayedPitchHz(pDevice, 69, true, 0x00, 0x60);
  const double centre = PlayedPitchHz(pDevice, 69, true, 0x00, 0x40);  // 8192: no bend
  pDevice->Release();
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
  ASSERT_GT(plain, 0.0) << "no synthesiser or GM soundfont, or no pitch found";
  EXPECT_NEAR(plain, 440.0, 440.0 * 0.01);
  EXPECT_NEAR(semitoneUp / plain, std::pow(2.0, 1.0 / 12), 0.005);
  EXPECT_NEAR(bent / semitoneUp, 1.0, 0.005) << bent << " Hz bent, " << semitoneUp << " Hz a semitone up";
  EXPECT_NEAR(centre / plain, 1.0, 0.005) << centre << " Hz at the centre, " << plain << " Hz unbent";
}

// The reset of Stop ends the notes that sound: the next piece's first
// message, sent at once, brings none of them back (their release would
// ring on for a second and more, and the rest of the block the synthesiser
// rendered before the reset holds them at full strength). What its
// reverberation keeps after the reset lies some 60 dB below the chord: a
// sound 50 dB below it is not the chord heard again. Four rounds of a
// second (not a whole number of the synthesiser's blocks) put the resets
// at four different places in its blocks. The next piece's own note, later,
// is heard: the output was not left mute.
TEST(MidiSynthTest, NotesSoundingAtAResetAreNotHeardAtTheNextMessage) {
  platform::SoundDevice* pDevice = ListeningDevice();
  ASSERT_NE(pDevice, nullptr);
  CMidiFileWriter held(0, 480);
  held.BeginTrack();
  held.ProgramChange(0, 0, 48);  // strings: a long release
  for (int note : {55, 60, 64}) held.NoteOn(0, 0, note, 110);
  held.EndOfTrack(480 * 400);
  // At 1,000,000 µs a quarter (no tempo event), a tick is 1/480 s: the
  // next piece sets its channel at once and plays its note after 1 s.
  CMidiFileWriter next(0, 480);
  next.BeginTrack();
  next.ProgramChange(0, 1, 0);
  next.Controller(0, 1, 7, 100);
  next.NoteOn(480, 1, 72, 110);
  next.EndOfTrack(480 * 400);
  const std::vector<uint8_t> a = held.Finish(), b = next.Finish();
  CMidiPlayer player;
  ASSERT_EQ(player.LoadImage(0, a.data(), a.size()), 0);
  ASSERT_EQ(player.LoadImage(1, b.data(), b.size()), 0);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(player.PlaySlot(0), 0);
    ASSERT_NE(player.m_MidiOut.m_pOut, nullptr) << "no synthesiser or GM soundfont";
    const double chord = Energy(Mix(pDevice, 22050));
    EXPECT_GT(chord, 1000.0);
    ASSERT_EQ(player.PlaySlot(1), 0);
    EXPECT_LT(Energy(Mix(pDevice, 22050)), chord * 1e-5) << "the held chord after the reset";
  }
  Mix(pDevice, 26460);  // to 1.1 s: the next piece's note has begun
  EXPECT_GT(Energy(Mix(pDevice, 22050)), 1000.0);
  player.Stop();
  Mix(pDevice, 2 * 44100);
  pDevice->Release();
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kSdl);
}

}  // namespace
