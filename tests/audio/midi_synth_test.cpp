// The synthesiser back end: the sequencer's messages become sound in the
// same mix as the waves.
#include <gtest/gtest.h>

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

TEST(MidiSynthTest, NotesSoundInTheMixAndStopSilencesThem) {
  platform::SetMidiOutBackend(nullptr);
  // The soundfont starts loading on its own thread; the first open waits
  // for it.
  platform::PrepareMidiOut();
  platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
  platform::SoundDevice* pDevice = nullptr;
  ASSERT_EQ(platform::SoundDevice::Create(&pDevice), platform::kSndOk);
  // The test listens to what it mixes: the synthesiser plays into it.
  pDevice->SetKeepsTime(true);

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

}  // namespace
