// The music dispatch by music mode: what each mode's calls reach.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/bgm_dispatch.h"
#include "audio/bgm_loop_file.h"
#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "tests/audio/midi_recorder.h"

namespace {

std::vector<uint8_t> SmallSong(int nNote) {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  w.NoteOn(0, 0, nNote, 100);
  w.EndOfTrack(4800);
  return w.Finish();
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SoundDevice::SetOutputMode(platform::SoundOutputMode::kVirtual);
    // Every test starts from the player as the program's start has it: the
    // slots' names outlive a release, and the log its fatal mark.
    for (int32_t slot = 0; slot < kBgmSlotCount; ++slot) g_SoundPlayer.ClearBgmSlot(slot);
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    std::memset(&g_Supervisor.m_Config, 0, sizeof g_Supervisor.m_Config);
    g_Supervisor.m_fGameSpeed = 1.0f;
    g_Supervisor.m_pMidiPlayer = nullptr;
    char szDir[] = "/tmp/qz09_dispatch_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_Dir = szDir;
    const platform::WaveFormat fmt = platform::MakePcmFormat(2, 44100, 16);
    // One second of a constant, so a ring filled with repeats differs from
    // one padded with silence.
    std::vector<int16_t> samples(44100 * 2, 1000);
    for (const char* name : {"/music.wav", "/other.wav", "/half.wav"}) {
      ASSERT_EQ(WriteWaveFile((m_Dir + name).c_str(), MakeWaveImage(fmt, samples.data(), 44100 * 4)), 0);
    }
    CArcWriter arc;
    arc.AddDataVersionEntry();
    const std::string loop = WriteBgmLoopFile(1000, 2000);
    ASSERT_TRUE(arc.AddEntry("bgm/music.wav.sli", loop.data(), static_cast<int32_t>(loop.size())));
    ASSERT_TRUE(arc.AddEntry("bgm/half.wav.sli", "LoopStart=1000\r\n", 16));
    const std::vector<uint8_t> a = SmallSong(60), b = SmallSong(70);
    ASSERT_TRUE(arc.AddEntry("bgm/a.mid", a.data(), static_cast<int32_t>(a.size())));
    ASSERT_TRUE(arc.AddEntry("bgm/b.mid", b.data(), static_cast<int32_t>(b.size())));
    m_nSongSize = a.size();
    m_Archive = m_Dir + "/test.dat";
    ASSERT_EQ(arc.WriteFile(m_Archive.c_str()), 0);
    ASSERT_TRUE(g_ArcFile.Open(m_Archive.c_str()));
    g_LogBuffer.Reset();
  }
  void TearDown() override {
    g_SoundPlayer.StopBgm();
    g_SoundPlayer.Release();
    delete g_Supervisor.m_pMidiPlayer;
    g_Supervisor.m_pMidiPlayer = nullptr;
    g_ArcFile.Close();
    for (const char* name : {"/music.wav", "/other.wav", "/half.wav", "/test.dat"}) std::remove((m_Dir + name).c_str());
    rmdir(m_Dir.c_str());
  }
  void WaveMode(bool bMemory) {
    g_Supervisor.m_Config.bgmMode = 1;
    g_Supervisor.m_Config.options = bMemory ? uint32_t(CONFIG_OPTION_BGM_IN_MEMORY) : 0u;
    ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
  }
  std::string Path(const char* name) const { return m_Dir + "/" + name; }
  // The sample two seconds into the stream's ring: the data repeated (loop
  // flag set) or silence (clear).
  static int16_t RingSampleAtTwoSeconds() {
    CSoundStream* pStream = g_SoundPlayer.m_pStream.load();
    if (pStream == nullptr) return -1;
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (platform::SndFailed(pStream->GetBuffer(0)->Lock(2 * 176400, 4, &p1, &n1, &p2, &n2, 0))) return -1;
    const int16_t v = *static_cast<int16_t*>(p1);
    pStream->GetBuffer(0)->Unlock(p1, n1, p2, n2);
    return v;
  }

  std::string m_Dir, m_Archive;
  size_t m_nSongSize = 0;
  MidiRecorder m_Rec;
};

TEST_F(DispatchTest, MusicOffDoesNothing) {
  g_Supervisor.m_pMidiPlayer = new CMidiPlayer();
  ASSERT_EQ(g_SoundPlayer.InitDirectSound(nullptr), 0);
  EXPECT_EQ(g_Supervisor.LoadBgm(0, "bgm/a.mid"), 1);
  EXPECT_EQ(g_Supervisor.PlayBgm(0), 1);
  EXPECT_EQ(g_Supervisor.PlayBgmFile("bgm/a.mid"), -1);
  EXPECT_EQ(g_Supervisor.StopBgm(), -1);
  EXPECT_EQ(g_Supervisor.FadeOutBgm(1.0f), -1);
  EXPECT_EQ(g_Supervisor.m_pMidiPlayer->m_apFileImage[0], nullptr);
  EXPECT_FALSE(g_Supervisor.m_pMidiPlayer->IsPlaying());
  EXPECT_STREQ(g_SoundPlayer.m_aszBgmName[0], "");
  EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
}

TEST_F(DispatchTest, MidiModeWithoutPlayerReturnsZero) {
  g_Supervisor.m_Config.bgmMode = 2;
  EXPECT_EQ(g_Supervisor.LoadBgm(0, "bgm/a.mid"), 0);
  EXPECT_EQ(g_Supervisor.PlayBgm(0), 0);
  EXPECT_EQ(g_Supervisor.PlayBgmFile("bgm/a.mid"), 0);
  EXPECT_EQ(g_Supervisor.StopBgm(), 0);
  EXPECT_EQ(g_Supervisor.FadeOutBgm(1.0f), 0);
}

TEST_F(DispatchTest, MidiModeLoadsPlaysFadesAndStops) {
  g_Supervisor.m_Config.bgmMode = 2;
  CMidiPlayer* pPlayer = new CMidiPlayer();
  g_Supervisor.m_pMidiPlayer = pPlayer;

  EXPECT_EQ(g_Supervisor.LoadBgm(0, "bgm/a.mid"), 0);
  ASSERT_NE(pPlayer->m_apFileImage[0], nullptr);
  EXPECT_EQ(pPlayer->m_adwFileSize[0], m_nSongSize);
  // Slot numbers from data outside 0 to 31 are refused.
  for (int slot : {-1, 32, 1 << 30}) {
    EXPECT_EQ(g_Supervisor.LoadBgm(slot, "bgm/b.mid"), -1) << slot;
    EXPECT_EQ(g_Supervisor.PlayBgm(slot), -1) << slot;
  }

  EXPECT_EQ(g_Supervisor.PlayBgm(0), 0);
  EXPECT_TRUE(pPlayer->IsPlaying());
  EXPECT_EQ(pPlayer->m_nOpenSlot, 0);

  // An empty slot stops the music and restarts nothing.
  EXPECT_EQ(g_Supervisor.PlayBgm(5), 0);
  EXPECT_FALSE(pPlayer->IsPlaying());

  EXPECT_EQ(g_Supervisor.PlayBgmFile("bgm/b.mid"), 0);
  EXPECT_TRUE(pPlayer->IsPlaying());
  EXPECT_EQ(pPlayer->m_nOpenSlot, MIDI_SLOT_DIRECT);
  EXPECT_EQ(pPlayer->m_apFileImage[MIDI_SLOT_DIRECT], nullptr);

  EXPECT_EQ(g_Supervisor.FadeOutBgm(2.5f), 0);
  EXPECT_EQ(pPlayer->m_nFadeLength.load(), 2500);
  EXPECT_EQ(pPlayer->m_bFading.load(), 1);
  EXPECT_EQ(g_Supervisor.FadeOutBgm(-3.0f), 0);
  EXPECT_EQ(pPlayer->m_nFadeLength.load(), 0);

  // An empty music-room row: stopped, and no lookup (no fatal line).
  EXPECT_EQ(g_Supervisor.PlayBgmFile(""), 0);
  EXPECT_FALSE(pPlayer->IsPlaying());
  EXPECT_FALSE(g_LogBuffer.IsFatal());

  EXPECT_EQ(g_Supervisor.PlayBgm(0), 0);
  EXPECT_EQ(g_Supervisor.StopBgm(), 0);
  EXPECT_FALSE(pPlayer->IsPlaying());
  EXPECT_EQ(pPlayer->m_nOpenSlot, -1);
}

TEST_F(DispatchTest, WaveModeDerivesNamesAndAppliesTheLoopFile) {
  WaveMode(false);
  const std::string mid = Path("music.mid");
  EXPECT_EQ(g_Supervisor.LoadBgm(0, mid.c_str()), 1);
  EXPECT_EQ(std::string(g_SoundPlayer.m_aszBgmName[0]), Path("music.wav"));
  for (int slot : {-1, 16, 31}) {
    EXPECT_EQ(g_Supervisor.LoadBgm(slot, mid.c_str()), -1) << slot;
    EXPECT_EQ(g_Supervisor.PlayBgm(slot), -1) << slot;
  }

  EXPECT_EQ(g_Supervisor.PlayBgm(0), 1);
  CSoundStream* pStream = g_SoundPlayer.m_pStream.load();
  ASSERT_NE(pStream, nullptr);
  EXPECT_EQ(pStream->m_pWaveFile->m_dwLoopStart, 4000);
  EXPECT_EQ(pStream->m_pWaveFile->m_dwLoopEnd, 12000);
  uint32_t dwStatus = 0;
  pStream->GetBuffer(0)->GetStatus(&dwStatus);
  EXPECT_TRUE(dwStatus & platform::kStatusPlaying);
  EXPECT_EQ(RingSampleAtTwoSeconds(), 1000);

  // A piece without a loop-point file plays whole, and its lookup logs
  // nothing fatal.
  EXPECT_EQ(g_Supervisor.LoadBgm(1, Path("other.mid").c_str()), 1);
  EXPECT_EQ(g_Supervisor.PlayBgm(1), 1);
  pStream = g_SoundPlayer.m_pStream.load();
  ASSERT_NE(pStream, nullptr);
  EXPECT_EQ(pStream->m_pWaveFile->m_dwLoopStart, 0);
  EXPECT_EQ(pStream->m_pWaveFile->m_dwLoopEnd, 0);
  EXPECT_FALSE(g_LogBuffer.IsFatal());
  EXPECT_EQ(RingSampleAtTwoSeconds(), 0);

  // A loop-point file with one key: the whole data loops, the loop flag set.
  EXPECT_EQ(g_Supervisor.LoadBgm(2, Path("half.mid").c_str()), 1);
  EXPECT_EQ(g_Supervisor.PlayBgm(2), 1);
  pStream = g_SoundPlayer.m_pStream.load();
  ASSERT_NE(pStream, nullptr);
  EXPECT_EQ(pStream->m_pWaveFile->m_dwLoopStart, 0);
  EXPECT_EQ(pStream->m_pWaveFile->m_dwLoopEnd, 0);
  EXPECT_EQ(RingSampleAtTwoSeconds(), 1000);

  EXPECT_EQ(g_Supervisor.PlayBgmFile(mid.c_str()), 0);
  pStream = g_SoundPlayer.m_pStream.load();
  ASSERT_NE(pStream, nullptr);
  EXPECT_EQ(pStream->m_pWaveFile->m_dwLoopEnd, 12000);

  // Fades are in frames, divided by a game speed below 1.
  struct FadeCase {
    float fSpeed, fSeconds;
    int32_t nFrames;
  } fades[] = {{1.0f, 2.5f, 150}, {0.5f, 2.5f, 300}, {0.0f, 2.5f, 150}, {2.0f, 1.0f, 60}};
  for (const FadeCase& f : fades) {
    g_Supervisor.m_fGameSpeed = f.fSpeed;
    EXPECT_EQ(g_Supervisor.FadeOutBgm(f.fSeconds), 0);
    EXPECT_EQ(g_SoundPlayer.m_pStream.load()->m_nFadeLength, f.nFrames) << f.fSpeed;
  }

  EXPECT_EQ(g_Supervisor.PlayBgmFile(""), 0);
  EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
  EXPECT_EQ(g_Supervisor.PlayBgmFile(mid.c_str()), 0);
  EXPECT_EQ(g_Supervisor.StopBgm(), 0);
  EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
  EXPECT_EQ(g_SoundPlayer.m_hNotifyThread, nullptr);
}

TEST_F(DispatchTest, MemoryModeFailedStartStopsTheOldPiece) {
  WaveMode(true);
  EXPECT_EQ(g_Supervisor.LoadBgm(0, Path("music.mid").c_str()), 1);
  ASSERT_NE(g_SoundPlayer.m_apBgmImage[0], nullptr);
  // The same name again is not loaded again.
  uint8_t* pImage = g_SoundPlayer.m_apBgmImage[0];
  EXPECT_EQ(g_Supervisor.LoadBgm(0, Path("music.mid").c_str()), 1);
  EXPECT_EQ(g_SoundPlayer.m_apBgmImage[0], pImage);

  EXPECT_EQ(g_Supervisor.PlayBgm(0), 1);
  ASSERT_NE(g_SoundPlayer.m_pStream.load(), nullptr);
  EXPECT_EQ(g_SoundPlayer.m_nCurrentBgmSlot, 0);

  EXPECT_EQ(g_Supervisor.LoadBgm(1, Path("missing.mid").c_str()), 1);
  EXPECT_EQ(g_SoundPlayer.m_apBgmImage[1], nullptr);
  EXPECT_EQ(g_Supervisor.PlayBgm(1), 1);
  EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
  EXPECT_EQ(g_SoundPlayer.m_hNotifyThread, nullptr);

  // Preloading into the slot that plays from memory stops it first.
  EXPECT_EQ(g_Supervisor.PlayBgm(0), 1);
  ASSERT_NE(g_SoundPlayer.m_pStream.load(), nullptr);
  EXPECT_EQ(g_Supervisor.LoadBgm(0, Path("other.mid").c_str()), 1);
  EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
  EXPECT_NE(g_SoundPlayer.m_apBgmImage[0], nullptr);
}

// A name the wave side cannot derive (empty, or longer than a name holds)
// empties the slot, as a MIDI file that cannot be loaded does: playing the
// slot then plays nothing, not the piece the slot held before.
TEST_F(DispatchTest, RefusedWaveNameEmptiesTheSlot) {
  const std::string tooLong = std::string(BGM_NAME_SIZE, 'a') + ".mid";
  for (bool bMemory : {false, true}) {
    for (const std::string& refused : {std::string(), tooLong}) {
      SCOPED_TRACE(std::string(bMemory ? "from memory, " : "from disk, ") +
                   (refused.empty() ? "empty name" : "name too long"));
      WaveMode(bMemory);
      ASSERT_EQ(g_Supervisor.LoadBgm(3, Path("music.mid").c_str()), 1);
      ASSERT_EQ(g_Supervisor.PlayBgm(3), 1);
      ASSERT_NE(g_SoundPlayer.m_pStream.load(), nullptr);

      EXPECT_EQ(g_Supervisor.LoadBgm(3, refused.c_str()), 1);
      EXPECT_STREQ(g_SoundPlayer.m_aszBgmName[3], "");
      EXPECT_EQ(g_SoundPlayer.m_apBgmImage[3], nullptr);
      // A piece playing from the slot's image ends with it; one streamed
      // from disk plays on until the slot is played.
      EXPECT_EQ(g_SoundPlayer.m_pStream.load() == nullptr, bMemory);
      EXPECT_EQ(g_Supervisor.PlayBgm(3), 1);
      EXPECT_EQ(g_SoundPlayer.m_pStream.load(), nullptr);
      EXPECT_EQ(g_SoundPlayer.m_hNotifyThread, nullptr);
      // Loading a good name makes it play again.
      EXPECT_EQ(g_Supervisor.LoadBgm(3, Path("other.mid").c_str()), 1);
      EXPECT_EQ(g_Supervisor.PlayBgm(3), 1);
      EXPECT_NE(g_SoundPlayer.m_pStream.load(), nullptr);
      g_SoundPlayer.StopBgm();
      g_SoundPlayer.Release();
    }
  }
  EXPECT_FALSE(g_LogBuffer.IsFatal());
}

}  // namespace
