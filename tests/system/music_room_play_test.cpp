// The music room in the real program, under an X server of its own, keys
// pressed with XTEST (xdotool): from the title into the room, then each row
// confirmed in turn plays that row's piece, in wave mode (the stream holds
// the row's wave with the loop points of its loop file) and in MIDI mode
// (the sequencer holds the row's MIDI file). A chain node of the test shows
// the scene, the room and the music players' state through shared memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/bgm_loop_file.h"
#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "audio/qwave2.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/file.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/music_room.h"
#include "frontend/title_scene.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::ReadFile;
using testutil::WaitUntil;

namespace {

struct Shared : testsystem::ProgramView {
  std::atomic<int32_t> bgmMode;
  std::atomic<int32_t> roomState{-1};  // -1 outside the room
  std::atomic<int32_t> roomCursor;
  std::atomic<int32_t> roomPlaying;
  // Wave music: the stream's data size and loop window in bytes (0 without).
  std::atomic<uint32_t> waveBytes;
  std::atomic<int32_t> waveLoopStart;
  std::atomic<int32_t> waveLoopEnd;
  // MIDI music: the open slot, its track count and the bytes of its tracks.
  std::atomic<int32_t> midiSlot;
  std::atomic<int32_t> midiTracks;
  std::atomic<uint32_t> midiBytes;
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->Observe();
  s->bgmMode = g_Supervisor.m_Config.bgmMode;
  const bool inRoom = g_Supervisor.m_nScene == SCENE_MUSIC_ROOM && g_MusicRoom.m_pEntries != nullptr;
  s->roomState = inRoom ? g_MusicRoom.m_nState : -1;
  s->roomCursor = inRoom ? g_MusicRoom.m_nCursor : -1;
  s->roomPlaying = inRoom ? g_MusicRoom.m_nPlaying : -1;
  CSoundStream* stream = g_SoundPlayer.m_pStream.load();
  const CWaveFile* wave = stream != nullptr ? stream->m_pWaveFile : nullptr;
  s->waveBytes = wave != nullptr ? wave->GetDataSize() : 0;
  s->waveLoopStart = wave != nullptr ? wave->m_dwLoopStart : 0;
  s->waveLoopEnd = wave != nullptr ? wave->m_dwLoopEnd : 0;
  const CMidiPlayer* midi = g_Supervisor.m_pMidiPlayer;
  s->midiSlot = midi != nullptr ? midi->m_nOpenSlot : -1;
  s->midiTracks = midi != nullptr && midi->m_pTracks != nullptr ? midi->m_nTrackCount : 0;
  uint32_t bytes = 0;
  for (int i = 0; midi != nullptr && midi->m_pTracks != nullptr && i < midi->m_nTrackCount; ++i)
    bytes += midi->m_pTracks[i].dwLength;
  s->midiBytes = bytes;
  ++s->updates;
  return s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

// What playing each piece must leave in the players.
struct Expected {
  std::string midi;
  uint32_t waveBytes;
  int32_t loopStart, loopEnd;
  int32_t tracks;
  uint32_t trackBytes;
};

// The program's entry with the stand-ins, in the current directory.
[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  RunProgramWatched(&g_Watch, true);
}

// true: wave mode.
class SystemMusicRoom : public testsystem::WatchedProgramTest<Shared, ::testing::TestWithParam<bool>> {
 protected:
  SystemMusicRoom() : WatchedProgramTest("musicroom") {}
  void SetUp() override {
    ASSERT_TRUE(ReadExpected());
    WatchedProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The waves are read beside the program: with them there the
    // configuration starts in wave mode, without them in MIDI mode.
    if (GetParam()) {
      ASSERT_EQ(symlink(QZ09_BUILD_DIR "/bgm", Path("bgm").c_str()), 0);
    }
  }

  // Each row's piece as the archive and the waves on disk hold it.
  bool ReadExpected() {
    uint8_t* marker = nullptr;
    int32_t size = 0;
    if (OpenDataArchiveAt(QZ09_BUILD_DIR "/" DATA_ARCHIVE_NAME, &marker, &size) != 0) return false;
    std::free(marker);
    auto entry = [](const std::string& name) {
      std::vector<uint8_t> out;
      uint8_t* data = LoadFile(name.c_str(), 0);
      if (data != nullptr) out.assign(data, data + LastLoadedFileSize);
      std::free(data);
      return out;
    };
    std::vector<uint8_t> text = entry("data/musiccmt.txt");
    std::vector<MusicCmtInf> rows(MUSIC_CMT_ENTRIES);
    const int n = ParseMusicComments(text.data(), text.size(), rows.data());
    bool ok = n == MUSIC_ROOM_ROWS;
    for (int i = 0; ok && i < n; ++i) {
      Expected e{};
      e.midi = rows[static_cast<size_t>(i)].fileName;
      const std::vector<uint8_t> midi = entry(e.midi);
      MidiFileHeader h{};
      ok = ReadMidiFileHeader(midi.data(), midi.size(), &h) == 0;
      uint32_t at = h.dwFirstTrack;
      for (int t = 0; ok && t < h.wTrackCount; ++t) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        ok = ReadMidiTrackChunk(midi.data(), midi.size(), &at, &data, &length) == 0;
        e.trackBytes += length;
      }
      e.tracks = h.wTrackCount;
      const std::string waveName = e.midi.substr(0, e.midi.size() - 3) + "wav";
      const std::string wave = ReadFile(std::string(QZ09_BUILD_DIR) + "/" + waveName);
      WaveImageInfo info{};
      ok = ok && ParseWaveImage(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), &info) == WaveImageResult::kOk;
      e.waveBytes = info.dataBytes;
      const std::vector<uint8_t> sli = entry(waveName + ".sli");
      BgmLoopFile loop{};
      ok = ok && ParseBgmLoopFile(sli.data(), sli.size(), &loop) == 0 &&
           BgmLoopBytes(loop, info.format.blockAlign, info.dataBytes, &e.loopStart, &e.loopEnd) == 0;
      m_Expected.push_back(e);
    }
    g_ArcFile.Close();
    return ok;
  }

  // The players hold row i's piece.
  bool Playing(int row) {
    const Expected& e = m_Expected[static_cast<size_t>(row)];
    Shared& s = *m_pShared;
    return WaitUntil([&] {
      if (s.roomPlaying != row) return false;
      if (GetParam()) return s.waveBytes == e.waveBytes && s.waveLoopStart == e.loopStart && s.waveLoopEnd == e.loopEnd;
      return s.midiSlot == MIDI_SLOT_DIRECT && s.midiTracks == e.tracks && s.midiBytes == e.trackBytes;
    });
  }
  std::string State() const {
    const Shared& s = *m_pShared;
    return "scene " + std::to_string(s.scene) + ", row " + std::to_string(s.roomCursor) + " playing " +
           std::to_string(s.roomPlaying) + ", wave " + std::to_string(s.waveBytes) + " " +
           std::to_string(s.waveLoopStart) + ".." + std::to_string(s.waveLoopEnd) + ", midi slot " +
           std::to_string(s.midiSlot) + " tracks " + std::to_string(s.midiTracks) + " bytes " +
           std::to_string(s.midiBytes) + "\n" + Log();
  }

  std::vector<Expected> m_Expected;
};

TEST_P(SystemMusicRoom, EachRowPlaysItsPiece) {
  Start(&RunProgram);
  ASSERT_GT(m_Pid, 0);
  Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  EXPECT_EQ(s.bgmMode, GetParam() ? 1 : 2);
  ASSERT_TRUE(FocusWindow());
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << State();
  // Rows 1 and 2 of the main menu are passed over: 0, 3, 4, 5.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 5; })) << State();
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(WaitUntil([&] { return s.roomState == 1; })) << State();
  // Rows 1 to 6, then row 0 after the wrap (the title's own piece is
  // row 0's, so it comes last, after another piece has played).
  for (int step = 1; step <= MUSIC_ROOM_ROWS; ++step) {
    const int row = step % MUSIC_ROOM_ROWS;
    SCOPED_TRACE(m_Expected[static_cast<size_t>(row)].midi);
    ASSERT_TRUE(Press("Down", INPUT_DOWN));
    ASSERT_TRUE(WaitUntil([&] { return s.roomCursor == row; })) << State();
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    EXPECT_TRUE(Playing(row)) << State();
  }
  // Back to the title, which plays its piece again.
  ASSERT_TRUE(Press("x", INPUT_BOMB));
  ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_TITLE && s.titleState == TITLE_MAIN; })) << State();
  const std::string log = Log();
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Modes, SystemMusicRoom, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Wave" : "Midi"; });

}  // namespace
