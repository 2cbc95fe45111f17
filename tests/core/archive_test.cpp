/*
 * Tests the archive reader and writer by building images, writing them to a temporary file and
 * opening that file through g_ArcFile. Images come either from CArcWriter (WriterImage) or from
 * HandMade followed by Image, with rows and header fields edited in between to model damage. The
 * tests check that Open accepts or refuses each image, that lookups ignore case and take the first
 * match, that entries that cannot be read come back as null, and how the data-version marker is
 * checked and logged. SetUp gives each test a fresh directory, and TearDown closes the archive and
 * deletes that directory.
 */
#include "core/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/lzss.h"
#include "platform/system/text_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// LzssEncode returns a malloc'd buffer and writes its length to n. The bytes are copied into a
// vector and the buffer is freed, so callers hold no raw memory.
Bytes Pack(const Bytes& b) {
  int32_t n = 0;
  uint8_t* p = LzssEncode(b.data(), static_cast<int32_t>(b.size()), &n);
  Bytes out(p, p + n);
  std::free(p);
  return out;
}

// The expected log lines are compared as CP932 bytes, which is the encoding this converter writes
// into the 512-byte buffer.
std::string Sjis(const char* utf8) {
  char out[512];
  platform::Utf8ToCp932(utf8, out, sizeof out);
  return out;
}

// A hand-made archive: rows and header fields can be edited before the
// image is put together, to make every kind of damage.
struct HandRow {
  std::string name;
  // When false, Image writes the name with no terminator and none of the row's number fields, so
  // the name runs into whatever bytes follow.
  bool nul = true;
  uint32_t offset = 0;
  // This is the unpacked size. It is signed so that a case can store -1.
  int32_t size = 0;
  uint32_t extra = 0;
};
struct HandArchive {
  char magic[5] = "MRC4";
  int32_t count = 0;
  uint32_t tableOffset = 0;
  // This field is written only when Image is called with keepTableSize. Otherwise the header
  // carries the real unpacked table length.
  uint32_t tableSize = 0;
  Bytes data;  // packed entries after the header
  std::vector<HandRow> rows;
  Bytes trailer;  // bytes appended to the unpacked table
};

// Each entry is packed on its own and the results are placed back to back after the header. A
// row's offset is where its packed bytes start: with two entries, the first is at
// ARCHIVE_HEADER_SIZE and the second at ARCHIVE_HEADER_SIZE plus the first's packed length. The
// table offset falls just after the last packed entry.
HandArchive HandMade(const std::vector<std::pair<std::string, Bytes>>& entries) {
  HandArchive a;
  for (auto& e : entries) {
    HandRow row;
    row.name = e.first;
    row.offset = ARCHIVE_HEADER_SIZE + static_cast<uint32_t>(a.data.size());
    row.size = static_cast<int32_t>(e.second.size());
    Bytes packed = Pack(e.second);
    a.data.insert(a.data.end(), packed.begin(), packed.end());
    a.rows.push_back(row);
  }
  a.count = static_cast<int32_t>(entries.size());
  a.tableOffset = ARCHIVE_HEADER_SIZE + static_cast<uint32_t>(a.data.size());
  return a;
}

// Each table row is the name, a NUL, a u32 offset, an i32 size and a u32 extra. After the rows
// comes the trailer, and the whole table is packed and written after the entry data.
Bytes Image(const HandArchive& a, bool keepTableSize = false) {
  ByteWriter table;
  for (const HandRow& r : a.rows) {
    table.Bytes(r.name.data(), r.name.size());
    if (!r.nul) continue;  // a name running into the next bytes
    table.U8(0);
    table.U32(r.offset);
    table.I32(r.size);
    table.U32(r.extra);
  }
  table.Bytes(a.trailer.data(), a.trailer.size());
  ByteWriter out;
  WriteArcHeader(out, a.magic, a.count, a.tableOffset,
                 keepTableSize ? a.tableSize : static_cast<uint32_t>(table.Size()));
  out.Bytes(a.data.data(), a.data.size());
  Bytes packedTable = Pack(table.Buffer());
  out.Bytes(packedTable.data(), packedTable.size());
  return out.Buffer();
}

class Archive : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX and creates the directory, so each test writes to its own path.
  void SetUp() override {
    char tmpl[] = "/tmp/qz09-archive-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
    m_Path = m_Dir + "/qz09tr.dat";
  }
  void TearDown() override {
    g_ArcFile.Close();
    std::string cmd = "rm -rf '" + m_Dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Put(const Bytes& b) { ASSERT_EQ(WriteWholeFile(m_Path.c_str(), b.data(), static_cast<int32_t>(b.size())), 0); }
  // ReadEntry with a null destination returns a buffer that this helper frees with free. A missing
  // entry or a failed read gives an empty vector, so a case expecting "not found" compares against
  // {}.
  Bytes Entry(const char* name) {
    uint8_t* p = g_ArcFile.ReadEntry(name, nullptr);
    if (!p) return {};
    Bytes b(p, p + g_ArcFile.GetEntrySize(name));
    std::free(p);
    return b;
  }
  std::string m_Dir, m_Path;
};

const Bytes kAnm = Text("sprite data, sprite data, sprite data");
const Bytes kWave = Bytes(20000, 0x80);

// With marker set, the data-version entry becomes a third entry. That is why an image equal to
// valid opens with 3 entries and the hand-made ones open with 2.
Bytes WriterImage(bool marker, const char* firstName = "text.anm") {
  CArcWriter w;
  EXPECT_TRUE(w.AddEntry(firstName, kAnm.data(), static_cast<int32_t>(kAnm.size())));
  EXPECT_TRUE(w.AddEntry("data/wav/se_ok00.wav", kWave.data(), static_cast<int32_t>(kWave.size())));
  if (marker) {
    EXPECT_TRUE(w.AddDataVersionEntry());
  }
  ByteWriter out;
  EXPECT_TRUE(w.Build(out));
  return out.Buffer();
}

TEST_F(Archive, OpenCases) {
  const Bytes valid = WriterImage(true);
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool opens;
  };
  // Each maker rebuilds the archive from scratch before applying its edit, so no edit carries over
  // into another case.
  auto edited = [](std::function<void(HandArchive&)> edit, bool keepTableSize = false) {
    return [edit, keepTableSize]() {
      HandArchive a = HandMade({{"text.anm", kAnm}, {"se_ok00.wav", kWave}});
      edit(a);
      return Image(a, keepTableSize);
    };
  };
  const Case cases[] = {
      {"made by the writer", [&] { return valid; }, true},
      {"made by hand", edited([](HandArchive&) {}), true},
      {"bad magic", edited([](HandArchive& a) { std::memcpy(a.magic, "MRC3", 4); }), false},
      {"count 0", edited([](HandArchive& a) { a.count = 0; }), false},
      {"count negative", edited([](HandArchive& a) { a.count = -5; }), false},
      {"count larger than the table holds", edited([](HandArchive& a) { a.count = 3; }), false},
      {"count absurd", edited([](HandArchive& a) { a.count = 0x7fffffff; }), false},
      {"table offset past the end", edited([](HandArchive& a) { a.tableOffset = 1u << 30; }), false},
      {"table offset inside the header", edited([](HandArchive& a) { a.tableOffset = 8; }), false},
      {"table size larger than the packed table gives",
       edited([](HandArchive& a) { a.tableSize = 4096; }, true), false},
      {"table size absurd", edited([](HandArchive& a) { a.tableSize = 0xffffffffu; }, true), false},
      {"table size zero", edited([](HandArchive& a) { a.tableSize = 0; }, true), false},
      {"bytes after the last row", edited([](HandArchive& a) { a.trailer = {1, 2, 3}; }), false},
      {"name without NUL", edited([](HandArchive& a) { a.rows[1].nul = false; }), false},
      {"empty name", edited([](HandArchive& a) { a.rows[0].name = ""; }), false},
      {"name too long", edited([](HandArchive& a) { a.rows[0].name = std::string(300, 'n'); }), false},
      {"offsets decrease (negative packed size)",
       edited([](HandArchive& a) { a.rows[1].offset = a.rows[0].offset - 1; }), false},
      {"offset inside the header", edited([](HandArchive& a) { a.rows[0].offset = 4; }), false},
      {"offset past the table", edited([](HandArchive& a) { a.rows[1].offset = a.tableOffset + 1; }), false},
      {"negative unpacked size", edited([](HandArchive& a) { a.rows[0].size = -1; }), false},
      {"unpacked size beyond what its bytes can give",
       edited([](HandArchive& a) { a.rows[0].size = 0x40000000; }), false},
      {"file of the header alone", [] { Bytes b = Text("MRC4"); b.resize(16, 0); b[4] = 1; b[8] = 16; return b; },
       false},
      {"empty file", [] { return Bytes(); }, false},
      {"truncated archive", [&] { return Bytes(valid.begin(), valid.begin() + valid.size() / 2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.make());
    ASSERT_EQ(g_ArcFile.Open(m_Path.c_str()), c.opens);
    EXPECT_EQ(g_ArcFile.IsOpen(), c.opens);
    if (c.opens) {
      // make() is called again here just to tell the writer's image apart from the hand-made ones.
      EXPECT_EQ(g_ArcFile.m_nEntries, valid == c.make() ? 3 : 2);
      EXPECT_EQ(Entry("text.anm"), kAnm);
      EXPECT_EQ(Entry("se_ok00.wav"), kWave);
      // The last entry's packed bytes end at the table.
      const ArcEntryRow* last = &g_ArcFile.m_pEntries[g_ArcFile.m_nEntries];
      EXPECT_EQ(last->name, nullptr);
      EXPECT_GT(last->offset, last[-1].offset);
    } else {
      EXPECT_EQ(g_ArcFile.GetEntrySize("text.anm"), 0);
      EXPECT_EQ(g_ArcFile.ReadEntry("text.anm", nullptr), nullptr);
    }
    g_ArcFile.Close();
  }
  // A path that does not exist fails to open.
  EXPECT_FALSE(g_ArcFile.Open((m_Dir + "/missing.dat").c_str()));
}

TEST_F(Archive, LookupIgnoresCaseAndTakesTheFirstMatch) {
  HandArchive a = HandMade({{"Text.ANM", Text("first")},
                            {"text.anm", Text("second")},
                            {"b.bin", Text("b")},
                            {"Zaza.Z", Text("zaza")},
                            {"@[a].bin", Text("brackets")}});
  Put(Image(a));
  ASSERT_TRUE(g_ArcFile.Open(m_Path.c_str()));
  struct Case {
    const char* lookup;
    Bytes expect;
  };
  // The letters' ends ('A', 'Z' and their lower forms) fold; the marks just
  // past them ('@' and '[' against '`' and '{') do not.
  const Case cases[] = {{"text.anm", Text("first")}, {"TEXT.anm", Text("first")}, {"B.BIN", Text("b")},
                        {"zAZA.z", Text("zaza")},    {"ZAZA.Z", Text("zaza")},    {"@[A].BIN", Text("brackets")},
                        {"`{a].bin", {}},            {"@[a}.bin", {}},            {"b.bin ", {}},
                        {"text.an", {}},             {"", {}}};
  // Each lookup checks both the bytes and GetEntrySize, which is 0 for a miss. "Text.ANM" and
  // "text.anm" both match, and the earlier row wins. The trailing-space and prefix lookups show
  // that the whole name must match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup);
    EXPECT_EQ(Entry(c.lookup), c.expect);
    EXPECT_EQ(g_ArcFile.GetEntrySize(c.lookup), static_cast<int32_t>(c.expect.size()));
  }
}

TEST_F(Archive, EntryThatUnpacksShortIsAFailedRead) {
  HandArchive a = HandMade({{"short.bin", Text("abcdef")}, {"ok.bin", Text("ok")}});
  // GetEntrySize still reports the table's 12, but both read paths return null because decoding
  // gives only 6 bytes.
  a.rows[0].size = 12;  // the stream holds only 6 bytes
  Put(Image(a));
  ASSERT_TRUE(g_ArcFile.Open(m_Path.c_str()));
  EXPECT_EQ(g_ArcFile.GetEntrySize("short.bin"), 12);
  EXPECT_EQ(g_ArcFile.ReadEntry("short.bin", nullptr), nullptr);
  uint8_t dest[12];
  EXPECT_EQ(g_ArcFile.ReadEntry("short.bin", dest), nullptr);
  // The log is cleared before LoadFile runs. The later read of ok.bin shows that one failed entry
  // leaves the archive usable.
  g_LogBuffer.Reset();
  EXPECT_EQ(LoadFile("short.bin", 0), nullptr);
  EXPECT_EQ(Entry("ok.bin"), Text("ok"));
}

TEST_F(Archive, EntryCutAfterOpeningFailsCleanly) {
  Bytes image = WriterImage(true);
  Put(image);
  ASSERT_TRUE(g_ArcFile.Open(m_Path.c_str()));
  // The table was read at Open, so the shortened file fails only when the entry's data is read.
  ASSERT_EQ(truncate(m_Path.c_str(), 20), 0);
  EXPECT_EQ(g_ArcFile.ReadEntry("se_ok00.wav", nullptr), nullptr);
}

TEST_F(Archive, WriterRefusesBadNames) {
  CArcWriter w;
  const uint8_t b = 1;
  EXPECT_TRUE(w.AddEntry("dir/A.bin", &b, 1));
  // Names clash by base name without regard to case, whatever the directory or separator. "dir/"
  // has an empty base name, and 256 characters is too long. A zero-length entry with null data is
  // accepted, which brings the count to 2.
  EXPECT_FALSE(w.AddEntry("other\\a.BIN", &b, 1));  // same base name, other case
  EXPECT_FALSE(w.AddEntry("dir/", &b, 1));
  EXPECT_FALSE(w.AddEntry(std::string(256, 'x').c_str(), &b, 1));
  EXPECT_TRUE(w.AddEntry("empty.bin", nullptr, 0));
  EXPECT_EQ(w.GetEntryCount(), 2);
  ByteWriter none;
  // A writer holding no entries refuses to build.
  EXPECT_FALSE(CArcWriter().Build(none));
}

TEST_F(Archive, DataVersionMarker) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    int result;
    std::string log;
  };
  const std::string missingArchive = Sjis("error : データファイルが存在しません\r\n");
  const std::string wrongVersion = Sjis("error : データのバージョンが違います\r\n");
  const Case cases[] = {
      {"marker of this build", [] { return WriterImage(true); }, 0, ""},
      {"marker missing", [] { return WriterImage(false); }, -1,
       std::string("error : " DATA_VERSION_ENTRY_NAME " is not found in arcfile.\r\n") + wrongVersion},
      {"marker of another build",
       [] {
         // This marker entry's text is not DataVersionText, so the archive opens but the version
         // check fails.
         HandArchive a = HandMade({{"text.anm", kAnm}, {DATA_VERSION_ENTRY_NAME, Text("qz09 data r0-0000\r\n")}});
         return Image(a);
       },
       -1, wrongVersion},
      {"damaged archive", [] { return Text("MRC4 but nothing else"); }, -1, missingArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.make());
    g_LogBuffer.Reset();
    // The fatal flag is cleared for every case because IsFatal is compared against the result. It
    // is cleared again after the loop.
    g_LogBuffer.m_bFatal = 0;
    uint8_t* data = nullptr;
    int32_t size = -1;
    // A result of 0 hands back the marker's bytes in a malloc'd buffer, freed below. A result of
    // -1 leaves data null.
    EXPECT_EQ(OpenDataArchiveAt(m_Path.c_str(), &data, &size), c.result);
    EXPECT_EQ(std::string(g_LogBuffer.Text()), c.log);
    EXPECT_EQ(g_LogBuffer.IsFatal(), c.result != 0);
    if (c.result == 0) {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), DataVersionText());
    } else {
      EXPECT_EQ(data, nullptr);
    }
    std::free(data);
    g_ArcFile.Close();
  }
  g_LogBuffer.m_bFatal = 0;
  // The marker names this build's data: non-empty and free of NULs.
  EXPECT_EQ(std::strlen(DataVersionText()), static_cast<size_t>(DataVersionTextSize()));
  EXPECT_GT(DataVersionTextSize(), 12);
}

}  // namespace
