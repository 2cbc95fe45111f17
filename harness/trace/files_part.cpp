// The files part (files_part.h): each file a step wrote, read back through
// the program's own readers, the score file field by field and each replay
// as the program validates it.
#include "harness/trace/files_part.h"

#include <cstdlib>

#include "core/byte_reader.h"
#include "core/file.h"
#include "game/replay_file.h"
#include "game/score_file.h"

namespace harness {

namespace {

// A block of bytes as one value: its 32-bit FNV-1a.
uint32_t BytesHash(const uint8_t* p, size_t n) {
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

void Chapter(Digest& g, const ChapterHeader& h) {
  g.Int("size", h.size);
  g.Int("size2", h.size2);
  g.Int("version", h.version);
  g.Int("flag", h.flag);
  g.Int("reserved", h.reserved);
}

void Clock(Digest& g, const char* name, const PlayTimeFields& t) {
  g.Record(name, 0);
  g.Int("h", t.hours);
  g.Int("m", t.minutes);
  g.Int("s", t.seconds);
  g.Int("ms", t.milliseconds);
}

// The score file as the program reads it: the header's sizes, then every
// chapter of the body's walk, field by field through the records' readers.
// Only the version record's fields are left out: they name the build.
void ScoreFileFields(Digest& g, const char* path) {
  CScoreFile* image = CScoreFile::Load(path);
  g.Int("empty", image->IsEmpty());
  g.Int("damaged", image->IsDamaged());
  const ScoreFileHeader& fh = image->m_Header;
  g.Int("reserved0", fh.reserved0);
  g.Int("key", fh.key);
  g.Int("version", fh.version);
  g.Int("random6", fh.random6);
  g.Int("reserved7", fh.reserved7);
  g.Int("headersize", fh.headerSize);
  g.Int("endoffset", fh.endOffset);
  g.Int("unpacked", fh.unpackedSize);
  for (size_t i = 0; i < image->m_Chapters.size(); ++i) {
    const CScoreFile::Chapter& c = image->m_Chapters[i];
    char tag[5] = {c.tag[0], c.tag[1], c.tag[2], c.tag[3], 0};
    for (char& ch : tag)
      if (ch != 0 && (ch < 0x20 || ch >= 0x7f)) ch = '?';
    g.Record(tag, static_cast<int>(i));
    g.Int("offset", c.offset);
    ByteReader in(image->m_Body.data() + c.offset, c.size);
    const std::string t(c.tag, 4);
    if (t == "HSCR" && c.version == 2) {
      HighScoreEntry e;
      g.Int("read", ReadHighScoreEntry(in, &e));
      Chapter(g, e.header);
      g.Int("score", e.score);
      g.Float("slowrate", e.slowRate);
      g.Int("shottype", e.shotType);
      g.Int("difficulty", e.difficulty);
      g.Int("stage", e.stage);
      g.Text("name", e.name, sizeof e.name);
      g.Text("date", e.date, sizeof e.date);
      g.Int("continues", e.continues);
      g.Int("reserved", e.reserved);
    } else if (t == "CLRD" && c.version == 1) {
      ClearRecord r;
      g.Int("read", ReadClearRecord(in, &r));
      Chapter(g, r.header);
      for (int d = 0; d < 6; ++d) g.Int("nocontinue", r.noContinue[d]);
      for (int d = 0; d < 6; ++d) g.Int("anyrun", r.anyRun[d]);
      g.Int("shottype", r.shotType);
      for (uint8_t b : r.reserved) g.Int("reserved", b);
    } else if (t == "CATK" && c.version == 1) {
      SpellCardRecord r;
      g.Int("read", ReadSpellCardRecord(in, &r));
      Chapter(g, r.header);
      for (uint32_t b : r.bestBonus) g.Int("bestbonus", b);
      g.Int("card", r.cardIndex);
      g.Int("check", r.check);
      g.Text("name", r.name, sizeof r.name);
      for (uint16_t a : r.attempts) g.Int("attempts", a);
      for (uint16_t a : r.captures) g.Int("captures", a);
    } else if (t == "PSCR" && c.version == 1) {
      PracticeScore r;
      g.Int("read", ReadPracticeScore(in, &r));
      Chapter(g, r.header);
      g.Int("plays", r.plays);
      g.Int("best", r.bestScore);
      g.Int("shottype", r.shotType);
      g.Int("difficulty", r.difficulty);
      g.Int("stage", r.stage);
      g.Int("reserved", r.reserved);
    } else if (t == "LSNM" && c.version == 1) {
      LastNameRecord r;
      g.Int("read", ReadLastNameRecord(in, &r));
      Chapter(g, r.header);
      g.Text("name", r.name, sizeof r.name);
      for (uint8_t b : r.reserved) g.Int("reserved", b);
    } else if (t == "PLST" && c.version == 2) {
      PlayStats r;
      g.Int("read", ReadPlayStats(in, &r));
      Chapter(g, r.header);
      Clock(g, "runtime", r.runTime);
      Clock(g, "playtime", r.playTime);
      for (int b = 0; b < PLAY_STATS_BLOCKS; ++b) {
        const PlayCounters& k = r.blocks[b];
        g.Record("counters", b);
        g.Int("plays", k.plays);
        for (uint32_t v : k.shotPlays) g.Int("shotplays", v);
        g.Int("retries", k.retries);
        g.Int("clears", k.clears);
        g.Int("continues", k.continues);
        g.Int("practice", k.practicePlays);
      }
    } else {
      // The QZ9K mark, the version record (the build's text, size and sum
      // after its header are left out) and any chapter no reader takes.
      ChapterHeader h;
      g.Int("read", ReadChapterHeader(in, &h));
      Chapter(g, h);
    }
  }
  CScoreFile::Free(image);
}

// A replay as the program validates it: the header field by field (but for
// the checksum, the packed size and the build's size, sum and text, which
// differ between builds), every stage's record through the stage reader,
// and the rest of the file (the frame records and frame-rate streams) as
// one value.
void ReplayFields(Digest& g, const char* path) {
  uint8_t* bytes = LoadFile(path, 1);
  const size_t size = bytes != nullptr ? static_cast<size_t>(LastLoadedFileSize) : 0;
  std::vector<uint8_t> file;
  ReplayHeader h;
  ReplayFileError error = ReplayFileError::None;
  const bool ok = bytes != nullptr && DecodeReplayFile(bytes, size, &file, &h, &error);
  std::free(bytes);
  g.Int("valid", ok);
  g.Int("error", static_cast<int>(error));
  if (!ok) return;
  g.Hex("magic", static_cast<uint32_t>(static_cast<uint8_t>(h.magic[0])) |
                     static_cast<uint32_t>(static_cast<uint8_t>(h.magic[1])) << 8 |
                     static_cast<uint32_t>(static_cast<uint8_t>(h.magic[2])) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(h.magic[3])) << 24);
  g.Hex("version", h.version);
  g.Int("reserved6", h.reserved6);
  g.Int("random12", h.random12);
  g.Int("key", h.key);
  g.Int("reserved14", h.reserved14);
  g.Int("filesize", h.fileSize);
  g.Int("unpacked", h.unpackedSize);
  for (uint32_t o : h.stageOffset) g.Int("stageoffset", o);
  for (uint32_t o : h.streamOffset) g.Int("streamoffset", o);
  g.Int("random84", h.random84);
  g.Int("marker85", h.marker85);
  g.Int("shottype", h.shotType);
  g.Int("difficulty", h.difficulty);
  g.Text("date", h.date, sizeof h.date);
  g.Text("name", h.name, sizeof h.name);
  g.Int("value106", h.value106);
  g.Int("score", h.shownScore);
  // The run's configuration as the file holds it, field by field in bytes.
  g.Hex("config", BytesHash(file.data() + 112, 56));
  g.Hex("reserved168", BytesHash(h.reserved168, sizeof h.reserved168));
  g.Int("reserved200", h.reserved200);
  g.Float("slowrate", h.slowRate);
  g.Int("reserved208", h.reserved208);
  g.Int("value212", h.value212);
  g.Int("reserved230", h.reserved230);
  for (int i = 0; i < static_cast<int>(REPLAY_STAGES); ++i) {
    if (h.stageOffset[i] == 0) continue;
    ByteReader in(file.data() + h.stageOffset[i], file.size() - h.stageOffset[i]);
    ReplayStageRecord st;
    g.Record("stage", i + 1);
    g.Int("read", ReadReplayStageRecord(in, &st));
    g.Int("score", st.score);
    g.Int("totalpoints", st.totalPoints);
    g.Int("quendle", st.quendle);
    g.Int("quendlemax", st.quendleMax);
    g.Int("border", st.borderGauge);
    g.Int("totalgraze", st.totalGraze);
    g.Int("extend", st.extendIndex);
    g.Int("nextextend", st.nextExtend);
    g.Hex("random", st.randomState);
    g.Int("power", st.power);
    g.Int("lives", st.lives);
    g.Int("bombs", st.bombs);
    g.Int("rank", st.rank);
    g.Int("chain", st.fullPowerChain);
    g.Int("cards", st.cardsCaptured);
    g.Int("reserved", st.reserved40);
  }
  g.Int("bodysize", static_cast<int64_t>(file.size() - REPLAY_HEADER_SIZE));
  g.Hex("body", BytesHash(file.data() + REPLAY_HEADER_SIZE, file.size() - REPLAY_HEADER_SIZE));
}

}  // namespace

bool IsScoreFile(const std::string& path) { return path.substr(path.find_last_of('/') + 1) == SCORE_FILE_NAME; }

bool IsReplayFile(const std::string& path) {
  const std::string base = path.substr(path.find_last_of('/') + 1);
  return base.size() > 4 && base.compare(base.size() - 4, 4, ".rpy") == 0;
}

void FilesPart(Digest& g, const std::vector<std::string>& written) {
  for (size_t i = 0; i < written.size(); ++i) {
    const std::string& path = written[i];
    g.Record("written", static_cast<int>(i));
    g.Text("path", path.c_str(), path.size());
    if (IsScoreFile(path))
      ScoreFileFields(g, path.c_str());
    else if (IsReplayFile(path))
      ReplayFields(g, path.c_str());
  }
}

}  // namespace harness
