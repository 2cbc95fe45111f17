// The sample game's music as the build made it, read back with the
// program's own readers: no archive entry is empty; the music room and the
// three stages name the seven pieces; each piece named is there as a MIDI
// file in the archive, a wave on disk and the wave's loop points in the
// archive; the wave's loop lies inside its data, the MIDI file marks its
// loop with the loop controllers, no note sounds across either end of the
// loop, and both forms repeat the same stretch of the piece; the program's
// sequencer plays each loop a second time as it played it the first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "audio/bgm_loop_file.h"
#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/file.h"
#include "frontend/music_comment_file.h"
#include "stage/std_file.h"
#include "tests/audio/midi_recorder.h"
#include "tests/test_util.h"

namespace {

constexpr int kPieces = 7;

std::string PieceMidi(int n) { return "bgm/qz09_0" + std::to_string(n) + ".mid"; }

class SampleMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    uint8_t* marker = nullptr;
    int32_t size = 0;
    ASSERT_EQ(OpenDataArchiveAt(QZ09_BUILD_DIR "/" DATA_ARCHIVE_NAME, &marker, &size), 0);
    std::free(marker);
  }
  void TearDown() override { g_ArcFile.Close(); }

  static std::vector<uint8_t> Entry(const std::string& name) {
    std::vector<uint8_t> out;
    uint8_t* data = LoadFile(name.c_str(), 0);
    if (data == nullptr) return out;
    out.assign(data, data + LastLoadedFileSize);
    std::free(data);
    return out;
  }

  // The music-room entries as the room reads them.
  static std::vector<MusicCmtInf> Comments() {
    const std::vector<uint8_t> text = Entry("data/musiccmt.txt");
    std::vector<MusicCmtInf> entries(MUSIC_CMT_ENTRIES);
    const int n = ParseMusicComments(text.data(), text.size(), entries.data());
    entries.resize(static_cast<size_t>(std::max(0, n)));
    return entries;
  }

  // Music slots 0 and 1 (theme, boss) of each stage's background file;
  // empty when the file does not read.
  static std::vector<std::string> StageMusic(int stage) {
    const std::vector<uint8_t> file = Entry("data/stage" + std::to_string(stage) + ".std");
    StdData d;
    if (ReadStdFile(file.data(), file.size(), &d) != 0) return {};
    std::vector<std::string> out;
    for (int i = 0; i < STD_MUSIC_COUNT; ++i) out.push_back(d.music[i]);
    return out;
  }
};

// What a MIDI file says about its loop, walked event by event.
struct MidiLoop {
  bool parsed = false;
  std::vector<int64_t> loopStarts, loopEnds;  // ticks of controllers 2 and 4
  uint32_t tempo = 0;                         // the first tempo event
  uint16_t division = 0;
  int notes = 0;
  // Notes sounding at the loop's start or end tick (on before it, off after it).
  int acrossStart = 0, acrossEnd = 0;
  int unended = 0;  // note-ons without their note-off
};

MidiLoop ReadMidiLoop(const std::vector<uint8_t>& file) {
  MidiLoop out;
  MidiFileHeader h{};
  if (ReadMidiFileHeader(file.data(), file.size(), &h) != 0) return out;
  out.division = h.wDivision;
  struct Sounding { int64_t on, off; };
  std::vector<Sounding> spans;
  uint32_t at = h.dwFirstTrack;
  for (int t = 0; t < h.wTrackCount; ++t) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (ReadMidiTrackChunk(file.data(), file.size(), &at, &data, &length) != 0) return out;
    const uint8_t* p = data;
    const uint8_t* end = data + length;
    int64_t tick = 0;
    uint8_t running = 0;
    std::vector<int64_t> open(16 * 128, -1);  // tick of the sounding note per channel and key
    bool ended = false;
    while (p < end && !ended) {
      uint32_t delta = 0;
      if (ReadVarLen(&p, end, &delta) != 0) return out;
      tick += delta;
      if (p >= end) return out;
      uint8_t status = *p;
      if (status >= 0x80) ++p;
      else status = running;
      if (status == 0xFF) {
        if (end - p < 1) return out;
        const uint8_t type = *p++;
        uint32_t n = 0;
        if (ReadVarLen(&p, end, &n) != 0 || static_cast<uint32_t>(end - p) < n) return out;
        if (type == 0x51 && n == 3 && out.tempo == 0) out.tempo = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        if (type == 0x2F) ended = true;
        p += n;
      } else if (status == 0xF0 || status == 0xF7) {
        uint32_t n = 0;
        if (ReadVarLen(&p, end, &n) != 0 || static_cast<uint32_t>(end - p) < n) return out;
        p += n;
      } else if (status >= 0x80) {
        const int kind = status & 0xF0, ch = status & 0x0F;
        const int bytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (end - p < bytes) return out;
        const int a = p[0], b = bytes == 2 ? p[1] : 0;
        p += bytes;
        if (kind == 0xB0 && a == 2) out.loopStarts.push_back(tick);
        if (kind == 0xB0 && a == 4) out.loopEnds.push_back(tick);
        int64_t& sounding = open[static_cast<size_t>(ch * 128 + a)];
        if (kind == 0x90 && b > 0) {
          if (sounding >= 0) spans.push_back({sounding, tick});  // struck again: the old one ends
          sounding = tick;
          ++out.notes;
        } else if (kind == 0x80 || (kind == 0x90 && b == 0)) {
          if (sounding >= 0) spans.push_back({sounding, tick});
          sounding = -1;
        }
        running = status;
      } else {
        return out;  // a data byte with no status before it
      }
    }
    if (!ended) return out;
    for (int64_t on : open)
      if (on >= 0) ++out.unended;
  }
  if (out.loopStarts.size() == 1 && out.loopEnds.size() == 1)
    for (const Sounding& s : spans) {
      if (s.on < out.loopStarts[0] && s.off > out.loopStarts[0]) ++out.acrossStart;
      if (s.on < out.loopEnds[0] && s.off > out.loopEnds[0]) ++out.acrossEnd;
    }
  out.parsed = true;
  return out;
}

TEST_F(SampleMusic, NoArchiveEntryIsEmpty) {
  ASSERT_GT(g_ArcFile.m_nEntries, 0);
  for (int i = 0; i < g_ArcFile.m_nEntries; ++i) {
    const ArcEntryRow& row = g_ArcFile.m_pEntries[i];
    EXPECT_GT(row.size, 0) << row.name;
    uint8_t* data = g_ArcFile.ReadEntry(row.name, nullptr);
    EXPECT_NE(data, nullptr) << row.name;
    std::free(data);
  }
}

TEST_F(SampleMusic, TheRoomListsTheSevenPiecesAndEachStageNamesItsThemeAndBoss) {
  const std::vector<MusicCmtInf> entries = Comments();
  ASSERT_EQ(entries.size(), static_cast<size_t>(kPieces));
  std::set<std::string> titles;
  for (int i = 0; i < kPieces; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[static_cast<size_t>(i)].fileName, PieceMidi(i + 1));
    titles.insert(entries[static_cast<size_t>(i)].title);
    EXPECT_NE(entries[static_cast<size_t>(i)].comment[1][0], '\0');
  }
  EXPECT_EQ(titles.size(), static_cast<size_t>(kPieces)) << "every title differs";
  EXPECT_EQ(titles.count(""), 0u);
  // Nothing in the file is cut: titles fit 33 bytes, comment lines the 64 shown.
  const std::vector<uint8_t> raw = Entry("data/musiccmt.txt");
  std::string text(raw.begin(), raw.end()), line;
  bool titleNext = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '@') {
      titleNext = true;
    } else {
      EXPECT_LE(line.size(), titleNext ? 33u : 64u) << line;
      titleNext = false;
    }
    line.clear();
  }
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    const std::vector<std::string> music = StageMusic(stage);
    ASSERT_EQ(music.size(), static_cast<size_t>(STD_MUSIC_COUNT));
    EXPECT_EQ(music[0], PieceMidi(2 * stage));
    EXPECT_EQ(music[1], PieceMidi(2 * stage + 1));
  }
}

TEST_F(SampleMusic, EveryNamedPieceHasItsThreeFormsAndBothLoopTheSameStretch) {
  std::set<std::string> named;
  for (const MusicCmtInf& e : Comments()) named.insert(e.fileName);
  for (int stage = 1; stage <= 3; ++stage)
    for (const std::string& m : StageMusic(stage))
      if (!m.empty()) named.insert(m);
  ASSERT_EQ(named.size(), static_cast<size_t>(kPieces));

  std::set<uint32_t> tempos;
  std::set<int64_t> loopFrames;
  for (const std::string& midiName : named) {
    SCOPED_TRACE(midiName);
    // The MIDI file: loop start before loop end, one of each, and no note
    // held over either, so the sequencer's jump back cuts nothing off.
    const std::vector<uint8_t> midi = Entry(midiName);
    ASSERT_FALSE(midi.empty());
    const MidiLoop m = ReadMidiLoop(midi);
    ASSERT_TRUE(m.parsed);
    ASSERT_EQ(m.loopStarts.size(), 1u);
    ASSERT_EQ(m.loopEnds.size(), 1u);
    EXPECT_GT(m.loopStarts[0], 0) << "an intro plays before the loop";
    EXPECT_LT(m.loopStarts[0], m.loopEnds[0]);
    EXPECT_GT(m.notes, 100);
    EXPECT_EQ(m.acrossStart, 0);
    EXPECT_EQ(m.acrossEnd, 0);
    EXPECT_EQ(m.unended, 0);
    ASSERT_GT(m.tempo, 0u);
    tempos.insert(m.tempo);

    // The wave on disk: 16-bit stereo, which the loop file's frames assume.
    const std::string waveName = midiName.substr(0, midiName.size() - 3) + "wav";
    const std::string wave = testutil::ReadFile(std::string(QZ09_BUILD_DIR) + "/" + waveName);
    ASSERT_FALSE(wave.empty()) << waveName;
    WaveImageInfo info{};
    ASSERT_EQ(ParseWaveImage(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), &info), WaveImageResult::kOk);
    EXPECT_EQ(info.format.channels, 2);
    EXPECT_EQ(info.format.bitsPerSample, 16);
    ASSERT_EQ(info.format.blockAlign, 4);
    const int64_t frames = info.dataBytes / 4;

    // The loop file: inside the data, after the intro, to the data's end.
    const std::vector<uint8_t> sli = Entry(waveName + ".sli");
    ASSERT_FALSE(sli.empty());
    BgmLoopFile loop{};
    ASSERT_EQ(ParseBgmLoopFile(sli.data(), sli.size(), &loop), 0);
    EXPECT_GT(loop.llLoopStart, 0);
    EXPECT_GT(loop.llLoopLength, 0);
    EXPECT_LE(loop.llLoopStart + loop.llLoopLength, frames);
    EXPECT_EQ(loop.llLoopStart + loop.llLoopLength, frames) << "no silence after the loop";
    int32_t startByte = 0, endByte = 0;
    EXPECT_EQ(BgmLoopBytes(loop, 4, info.dataBytes, &startByte, &endByte), 0);
    EXPECT_EQ(startByte, loop.llLoopStart * 4);
    loopFrames.insert(loop.llLoopLength);

    // Both forms: the same loop start and length in time, to a frame or two.
    const double rate = info.format.samplesPerSec;
    auto seconds = [&](int64_t ticks) { return static_cast<double>(ticks) * m.tempo / 1e6 / m.division; };
    EXPECT_NEAR(seconds(m.loopStarts[0]) * rate, static_cast<double>(loop.llLoopStart), 2.0);
    EXPECT_NEAR(seconds(m.loopEnds[0] - m.loopStarts[0]) * rate, static_cast<double>(loop.llLoopLength), 2.0);

    // The wave sounds, in the intro and in the loop, and does not clip.
    int introPeak = 0, loopPeak = 0, clipped = 0;
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) {
        int16_t v;
        std::memcpy(&v, wave.data() + info.dataOffset + f * 4 + c * 2, 2);
        const int a = std::abs(static_cast<int>(v));
        (f < loop.llLoopStart ? introPeak : loopPeak) = std::max(f < loop.llLoopStart ? introPeak : loopPeak, a);
        if (a >= 32767) ++clipped;
      }
    EXPECT_GT(introPeak, 3000);
    EXPECT_GT(loopPeak, 10000);
    EXPECT_EQ(clipped, 0);
  }
  // Seven different pieces: no two share their tempo or their loop's length.
  EXPECT_EQ(tempos.size(), static_cast<size_t>(kPieces));
  EXPECT_EQ(loopFrames.size(), static_cast<size_t>(kPieces));
}

TEST_F(SampleMusic, TheSequencerRepeatsEachLoopAsItFirstPlayedIt) {
  for (int piece = 1; piece <= kPieces; ++piece) {
    SCOPED_TRACE(PieceMidi(piece));
    const std::vector<uint8_t> file = Entry(PieceMidi(piece));
    const MidiLoop m = ReadMidiLoop(file);
    ASSERT_TRUE(m.parsed);
    ASSERT_EQ(m.loopStarts.size(), 1u);
    ASSERT_EQ(m.loopEnds.size(), 1u);
    // Timer ticks (ms) of the loop's ends, at the piece's one tempo.
    auto ms = [&](int64_t ticks) { return static_cast<double>(ticks) * m.tempo / 1000.0 / m.division; };
    const double start = ms(m.loopStarts[0]), end = ms(m.loopEnds[0]), length = end - start;
    ASSERT_GT(length, 1000.0);
    MidiRecorder rec;
    CMidiPlayer player;
    ASSERT_EQ(player.LoadImage(0, file.data(), file.size()), 0);
    ASSERT_EQ(player.OpenSlot(0), 0);
    ASSERT_EQ(player.Cue(), 0);
    const int64_t run = static_cast<int64_t>(end + length) + 20;
    for (int64_t t = 0; t < run; ++t, ++rec.m_llTick) player.OnTimer();
    // The passes as the output heard them: the first from the loop start's
    // marker to the loop end's, the second from there to the next loop end.
    std::vector<RecordedMidi> first, second;
    std::vector<int> sounding(16 * 128, 0);
    int pass = -1, held = -1;  // notes sounding when the loop first goes back
    for (const RecordedMidi& e : rec.Events()) {
      if (e.dwShort == 0) continue;
      const int kind = e.Status() & 0xF0, slot = (e.Status() & 0x0F) * 128 + e.Data1();
      const bool on = kind == 0x90 && e.Data2() > 0, off = kind == 0x80 || (kind == 0x90 && e.Data2() == 0);
      if (kind == 0xB0 && e.Data1() == 2 && pass < 0) pass = 0;
      if (kind == 0xB0 && e.Data1() == 4) {
        if (pass == 0) {
          held = 0;
          for (int n : sounding) held += n;
        }
        ++pass;
      }
      if (on) ++sounding[static_cast<size_t>(slot)];
      if (off && sounding[static_cast<size_t>(slot)] > 0) --sounding[static_cast<size_t>(slot)];
      if (on && pass == 0) first.push_back(e);
      if (on && pass == 1) second.push_back(e);
    }
    EXPECT_EQ(pass, 2) << "both loop ends were reached";
    EXPECT_EQ(held, 0);
    ASSERT_GT(first.size(), 100u);
    EXPECT_NEAR(static_cast<double>(first.front().llTick), start, 2.0);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      ASSERT_EQ(second[i].dwShort, first[i].dwShort) << "note " << i;
      ASSERT_NEAR(static_cast<double>(second[i].llTick - first[i].llTick), length, 2.0) << "note " << i;
    }
  }
}

}  // namespace
