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

}  // namespace
