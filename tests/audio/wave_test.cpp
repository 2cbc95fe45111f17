// Wave files: the chunk walk over whole images, CWaveFile from disk and from
// memory with its loop window, and the damaged files each path must refuse
// or bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/wave_file.h"

using platform::MakePcmFormat;
using platform::WaveFormat;

namespace {

// Each case gets its own file in the build directory, and the process id keeps two runs at once
// from writing to the same path.
std::string TempPath(const char* tag) {
  return std::string(QZ09_BUILD_DIR) + "/wave_test_" + tag + "_" + std::to_string(getpid()) + ".wav";
}

// The i / 251 term breaks the 256-byte period of i * 7. Byte 256 is uint8_t(1792 + 1) = 1, not 0
// as byte 0 is, so a read from an offset wrong by a multiple of 256 still differs.
std::vector<uint8_t> Ramp(uint32_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (uint32_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 7 + i / 251);
  return v;
}

// Writes v little-endian into bytes at to at + 3. There is no bounds check, so at + 4 must not
// exceed the image size.
void Put32(std::vector<uint8_t>& img, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) img[at + i] = uint8_t(v >> (8 * i));
}

// Reads everything a CWaveFile gives after ResetFile(loop), in reads of `chunk`.
std::vector<uint8_t> ReadAll(CWaveFile& w, int32_t loop, uint32_t chunk = 777) {
  // EXPECT is used rather than ASSERT, since gtest's ASSERT macros work only in functions that
  // return void.
  std::vector<uint8_t> out;
  EXPECT_EQ(w.ResetFile(loop), platform::kSndOk);
  std::vector<uint8_t> buf(chunk);
  // The guard caps a Read that never reports 0 bytes at 100000 rounds, so the test does not hang.
  for (int guard = 0; guard < 100000; ++guard) {
    // This count is preset to a value that no read of chunk bytes can give, so a Read that leaves
    // got untouched is not taken for a 0-byte end.
    uint32_t got = 12345;
    EXPECT_EQ(w.Read(buf.data(), chunk, &got), platform::kSndOk);
    // A 0-byte read ends the window in either mode.
    if (got == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  return out;
}

struct GoodCase {
  const char* name;
  uint16_t channels, bits;
  uint32_t rate;
  uint32_t dataBytes;
  bool listBeforeData;
  bool oddChunkBeforeData;
  bool listBeforeFmt;
  bool oddData;
};

class WaveGood : public ::testing::TestWithParam<GoodCase> {};

// The flags choose the chunk order: an optional LIST before fmt, then fmt, then an optional LIST
// and an odd-sized junk chunk, then data. samples receives the ramp that is written as data.
std::vector<uint8_t> BuildGood(const GoodCase& c, std::vector<uint8_t>* samples) {
  WaveFormat fmt = MakePcmFormat(c.channels, c.rate, c.bits);
  *samples = Ramp(c.dataBytes);
  CWaveWriter w;
  const char info[] = "INFOISFT\x05\0\0\0qz09\0";
  // sizeof info - 1 drops only the literal's implicit terminator, so the explicit trailing zero
  // stays inside the chunk body.
  if (c.listBeforeFmt) w.AddChunk(kFourCCList, info, sizeof info - 1);
  w.AddFormat(fmt);
  if (c.listBeforeData) w.AddChunk(kFourCCList, info, sizeof info - 1);
  if (c.oddChunkBeforeData) w.AddChunk(MakeFourCC('j', 'u', 'n', 'k'), "abc", 3);
  w.AddData(samples->data(), uint32_t(samples->size()));
  return w.Finish();
}

TEST_P(WaveGood, ImageFileAndMemoryGiveTheSameSamples) {
  const GoodCase& c = GetParam();
  std::vector<uint8_t> samples;
  std::vector<uint8_t> img = BuildGood(c, &samples);
  // junk holds 3 bytes, so without its pad byte every later chunk, and the image itself, would be
  // odd-sized.
  if (c.oddChunkBeforeData) {
    EXPECT_EQ(img.size() % 2, 0u);  // the pad byte is written
  }

  WaveImageInfo info = {};
  ASSERT_EQ(ParseWaveImage(img.data(), img.size(), &info), WaveImageResult::kOk);
  EXPECT_EQ(info.format.channels, c.channels);
  EXPECT_EQ(info.format.bitsPerSample, c.bits);
  EXPECT_EQ(info.format.samplesPerSec, c.rate);
  EXPECT_EQ(info.format.extraSize, 0);
  ASSERT_EQ(info.dataBytes, c.dataBytes);
  // The parser's dataOffset must point at exactly these samples, not just at some region of the
  // right length.
  EXPECT_EQ(0, std::memcmp(img.data() + info.dataOffset, samples.data(), samples.size()));

  std::string path = TempPath(c.name);
  ASSERT_EQ(WriteWaveFile(path.c_str(), img), 0);
  CWaveFile file;
  ASSERT_EQ(file.Open(path.c_str(), kWaveOpenRead), platform::kSndOk);
  EXPECT_EQ(file.GetDataSize(), c.dataBytes);
  ASSERT_NE(file.GetFormat(), nullptr);
  // The file path and the image parser must agree on the whole format struct, byte for byte.
  EXPECT_EQ(0, std::memcmp(file.GetFormat(), &info.format, sizeof(WaveFormat)));
  EXPECT_EQ(ReadAll(file, 0), samples);
  EXPECT_EQ(ReadAll(file, 1), samples);  // no loop points: the loop rewind is the start
  std::remove(path.c_str());

  // The memory path gets the parser's format by pointer, so info must outlive mem.
  CWaveFile mem;
  ASSERT_EQ(mem.OpenMemory(img.data() + info.dataOffset, info.dataBytes, &info.format),
            platform::kSndOk);
  EXPECT_EQ(mem.GetFormat(), &info.format);  // borrowed
  // A read size of 1000 rather than the default 777 moves the read boundaries against the 500- to
  // 9600-byte data.
  EXPECT_EQ(ReadAll(mem, 0, 1000), samples);
}

const GoodCase kGoodCases[] = {
    {"pcm16_stereo_44k", 2, 16, 44100, 4000, false, false, false, false},
    {"pcm16_mono_44k", 1, 16, 44100, 2002, false, false, false, false},
    {"pcm8_stereo_22k", 2, 8, 22050, 1000, false, false, false, false},
    {"pcm8_mono_22k", 1, 8, 22050, 999, false, false, false, true},
    {"pcm16_stereo_48k", 2, 16, 48000, 9600, false, false, false, false},
    {"list_before_data", 2, 16, 44100, 4000, true, false, false, false},
    {"odd_chunk_before_data", 2, 16, 44100, 4000, false, true, false, false},
    {"list_before_fmt", 1, 8, 44100, 500, false, false, true, false},
};

// Cases take their name field as the test name, which gtest requires to be unique and made of
// letters, digits and underscores. The same name also picks the temporary file.
INSTANTIATE_TEST_SUITE_P(Table, WaveGood, ::testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged images: what ParseWaveImage says, and whether CWaveFile still opens
// them (it reads any format, bounds every size).
struct DamagedCase {
  const char* name;
  void (*damage)(std::vector<uint8_t>& img);
  WaveImageResult parse;
  bool fileOpens;
  // When ParseWaveImage returns kOk, this is also the dataBytes it must report.
  uint32_t fileDataBytes;  // when it opens
};

// The base image: "RIFF" len "WAVE" | "fmt " 16 @12 | "data" 100 @36, samples @44.
std::vector<uint8_t> BaseImage() {
  std::vector<uint8_t> s = Ramp(100);
  return MakeWaveImage(MakePcmFormat(2, 44100, 16), s.data(), 100);
}

// Offsets in the base image: 4 is the RIFF length, 16 the fmt size, 22 channels, 24 rate, 32 block
// alignment, 34 bits per sample, 36 the data id, 40 the data size, and 44 the first sample.
const DamagedCase kDamaged[] = {
    {"not_riff", [](std::vector<uint8_t>& i) { i[0] = 'X'; }, WaveImageResult::kNotRiff, false, 0},
    {"not_wave", [](std::vector<uint8_t>& i) { i[8] = 'X'; }, WaveImageResult::kNotWave, false, 0},
    {"only_riff_header", [](std::vector<uint8_t>& i) { i.resize(8); }, WaveImageResult::kNotWave, false, 0},
    {"no_fmt", [](std::vector<uint8_t>& i) { i[12] = 'x'; }, WaveImageResult::kNotWave, false, 0},
    {"no_data", [](std::vector<uint8_t>& i) { i[36] = 'x'; }, WaveImageResult::kNotWave, false, 0},
    {"fmt_short",
     [](std::vector<uint8_t>& i) {
       Put32(i, 16, 14);
       // keep the walk aligned: data now 2 bytes earlier is not found, so
       // rebuild as a 14-byte fmt chunk followed by data
       std::vector<uint8_t> s = Ramp(100);
       CWaveWriter w;
       // The first 14 bytes of the fmt body, starting at offset 20, end before the bits-per-sample
       // field at 34, so the format is too short.
       w.AddChunk(kFourCCFmt, i.data() + 20, 14);
       w.AddData(s.data(), 100);
       i = w.Finish();
     },
     WaveImageResult::kBadFormat, false, 0},
    {"fmt_at_end",
     [](std::vector<uint8_t>& i) {
       // "data" first, then a "fmt " header whose body the file lacks
       std::vector<uint8_t> s = Ramp(100);
       CWaveWriter w;
       w.AddData(s.data(), 100);
       std::vector<uint8_t> img = w.Finish();
       const uint8_t hdr[8] = {'f', 'm', 't', ' ', 16, 0, 0, 0};
       img.insert(img.end(), hdr, hdr + 8);
       // The RIFF length is raised to cover the appended header, so the missing fmt body is the
       // only fault.
       Put32(img, 4, uint32_t(img.size() - 8));
       i = img;
     },
     WaveImageResult::kBadFormat, false, 0},
    {"data_past_end", [](std::vector<uint8_t>& i) { Put32(i, 40, 100000); }, WaveImageResult::kOk, true, 100},
    {"data_size_wraps", [](std::vector<uint8_t>& i) { Put32(i, 40, 0xFFFFFFFFu); }, WaveImageResult::kOk, true, 100},
    {"fmt_size_wraps_walk", [](std::vector<uint8_t>& i) { Put32(i, 16, 0xFFFFFFF8u); }, WaveImageResult::kNotWave, false, 0},
    {"riff_length_past_end", [](std::vector<uint8_t>& i) { Put32(i, 4, 0xFFFFFFF0u); }, WaveImageResult::kOk, true, 100},
    {"riff_length_tiny", [](std::vector<uint8_t>& i) { Put32(i, 4, 2); }, WaveImageResult::kNotWave, false, 0},
    {"zero_channels", [](std::vector<uint8_t>& i) { i[22] = 0; }, WaveImageResult::kBadFormat, true, 100},
    {"zero_rate", [](std::vector<uint8_t>& i) { Put32(i, 24, 0); }, WaveImageResult::kBadFormat, true, 100},
    {"zero_alignment", [](std::vector<uint8_t>& i) { i[32] = 0; }, WaveImageResult::kBadFormat, true, 100},
    {"24_bit", [](std::vector<uint8_t>& i) { i[34] = 24; i[32] = 6; }, WaveImageResult::kBadFormat, true, 100},
    {"truncated_samples", [](std::vector<uint8_t>& i) { i.resize(44 + 30); }, WaveImageResult::kOk, true, 30},
};

class WaveDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(WaveDamaged, IsRefusedOrBounded) {
  const DamagedCase& c = GetParam();
  std::vector<uint8_t> img = BaseImage();
  // The 24_bit case also sets alignment 6, matching 2 channels of 3 bytes, so the bit depth is the
  // only field out of range.
  c.damage(img);
  WaveImageInfo info = {};
  // For fmt_size_wraps_walk, summed in 32 bits the next chunk's place is 12 + 8 + 0xFFFFFFF8 = 12,
  // which is the fmt chunk itself. The expected kNotWave shows that the walk ends instead of
  // circling.
  WaveImageResult r = ParseWaveImage(img.data(), img.size(), &info);
  EXPECT_EQ(r, c.parse);
  if (r == WaveImageResult::kOk) {
    // The sum is widened to 64 bits so this check cannot wrap itself: for data_size_wraps, 44 +
    // 0xFFFFFFFF in 32 bits is 43. Every kOk case must keep its data within the bytes present, for
    // example 100 bytes of a claimed 100000.
    EXPECT_LE(uint64_t(info.dataOffset) + info.dataBytes, img.size());
    EXPECT_EQ(info.dataBytes, c.fileDataBytes);
  }
  std::string path = TempPath(c.name);
  ASSERT_EQ(WriteWaveFile(path.c_str(), img), 0);
  CWaveFile file;
  platform::SndResult hr = file.Open(path.c_str(), kWaveOpenRead);
  EXPECT_EQ(platform::SndSucceeded(hr), c.fileOpens) << hr;
  if (platform::SndSucceeded(hr)) {
    EXPECT_EQ(file.GetDataSize(), c.fileDataBytes);
    std::vector<uint8_t> all = ReadAll(file, 0);
    ASSERT_EQ(all.size(), c.fileDataBytes);
    // Offset 44 is where the samples lie in the base image. That holds for every case that opens,
    // because the two rebuilt images are refused.
    EXPECT_EQ(0, std::memcmp(all.data(), img.data() + 44, all.size()));
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, WaveDamaged, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveFile, NonPcmFormatIsReadWhole) {
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  fmt.formatTag = 2;
  fmt.extraSize = 5;
  const uint8_t extra[5] = {9, 8, 7, 6, 5};
  std::vector<uint8_t> s = Ramp(64);
  CWaveWriter w;
  // The 5 extra bytes make a 23-byte fmt body (18 + 5), so extraSize sits at body offset 16, which
  // is image offset 36.
  w.AddFormat(fmt, extra);
  w.AddData(s.data(), 64);
  std::vector<uint8_t> img = w.Finish();
  std::string path = TempPath("nonpcm");
  ASSERT_EQ(WriteWaveFile(path.c_str(), img), 0);
  CWaveFile file;
  ASSERT_EQ(file.Open(path.c_str(), kWaveOpenRead), platform::kSndOk);
  ASSERT_NE(file.GetFormat(), nullptr);
  EXPECT_EQ(file.GetFormat()->formatTag, 2);
  EXPECT_EQ(file.GetFormat()->extraSize, 5);
  ASSERT_NE(file.GetFormatExtra(), nullptr);
  EXPECT_EQ(0, std::memcmp(file.GetFormatExtra(), extra, 5));
  EXPECT_EQ(ReadAll(file, 0), s);
  // The sound effects loader plays PCM only.
  EXPECT_EQ(ParseWaveImage(img.data(), img.size(), nullptr), WaveImageResult::kBadFormat);

  // Extra bytes claimed past the chunk: refused.
  img[36] = 200;
  // Byte 36 is now the low byte of an extraSize of 200, in a body that holds only 5 extra bytes.
  ASSERT_EQ(WriteWaveFile(path.c_str(), img), 0);
  CWaveFile bad;
  // An overlong data size is bounded, but an overlong extra size makes Open fail.
  EXPECT_EQ(bad.Open(path.c_str(), kWaveOpenRead), platform::kSndFail);
  std::remove(path.c_str());
}

TEST(WaveFile, MissingFileAndMissingObjects) {
  CWaveFile w;
  // Read and ResetFile refuse until an Open has succeeded, while Close on an object that never
  // opened still reports success.
  EXPECT_EQ(w.Open(nullptr, kWaveOpenRead), platform::kSndInvalidArg);
  EXPECT_EQ(w.Open("/nonexistent/dir/x.wav", kWaveOpenRead), platform::kSndFail);
  uint8_t b[4];
  uint32_t n = 0;
  EXPECT_EQ(w.Read(b, 4, &n), platform::kSndNotInitialized);
  EXPECT_EQ(w.ResetFile(0), platform::kSndNotInitialized);
  EXPECT_EQ(w.Close(), platform::kSndOk);
}

// The loop window in both modes, compared byte for byte with the data.
struct LoopCase {
  const char* name;
  int32_t loopStart, loopEnd;
  uint32_t plainFrom, plainBytes;  // after ResetFile(no loop)
  uint32_t loopFrom, loopBytes;    // after ResetFile(loop)
};

const uint32_t kLoopData = 6000;
// The table encodes these rules. An end of 0 or below, or one past the data, means the data's end.
// The plain read runs from 0 to the end. The loop read runs from the start clamped to the end, so
// start 4000 with end 3000 gives 0 bytes at 3000, and a negative start counts as 0.
const LoopCase kLoops[] = {
    {"start1000_end5000", 1000, 5000, 0, 5000, 1000, 4000},
    {"none", 0, 0, 0, kLoopData, 0, kLoopData},
    {"start_only", 2000, 0, 0, kLoopData, 2000, kLoopData - 2000},
    {"end_only", 0, 3000, 0, 3000, 0, 3000},
    {"end_past_data", 1000, 100000, 0, kLoopData, 1000, kLoopData - 1000},
    {"start_past_data", 100000, 0, 0, kLoopData, kLoopData, 0},
    {"start_past_end", 4000, 3000, 0, 3000, 3000, 0},
    {"negative", -5, -7, 0, kLoopData, 0, kLoopData},
};

class WaveLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(WaveLoop, WindowIsTheSameFromFileAndMemory) {
  const LoopCase& c = GetParam();
  std::vector<uint8_t> s = Ramp(kLoopData);
  WaveFormat fmt = MakePcmFormat(2, 44100, 16);
  CWaveWriter w;
  w.AddFormat(fmt);
  w.AddData(s.data(), kLoopData);
  // Chunks after the data must never be read as samples.
  std::vector<uint8_t> trailer(500, 0xEE);
  // Any read past byte 6000 would pick up these 0xEE bytes and show as a size or content mismatch.
  w.AddChunk(kFourCCList, trailer.data(), 500);
  std::vector<uint8_t> img = w.Finish();
  std::string path = TempPath(c.name);
  ASSERT_EQ(WriteWaveFile(path.c_str(), img), 0);

  CWaveFile file;
  ASSERT_EQ(file.Open(path.c_str(), kWaveOpenRead), platform::kSndOk);
  CWaveFile mem;
  WaveImageInfo info = {};
  ASSERT_EQ(ParseWaveImage(img.data(), img.size(), &info), WaveImageResult::kOk);
  mem.OpenMemory(img.data() + info.dataOffset, info.dataBytes, &info.format);
  for (CWaveFile* wf : {&file, &mem}) {
    SCOPED_TRACE(wf == &file ? "file" : "memory");
    // The window goes straight into the fields after opening. ReadAll's ResetFile is what applies
    // it, in both modes.
    wf->m_dwLoopStart = c.loopStart;
    wf->m_dwLoopEnd = c.loopEnd;
    std::vector<uint8_t> plain = ReadAll(*wf, 0);
    ASSERT_EQ(plain.size(), c.plainBytes);
    EXPECT_EQ(0, std::memcmp(plain.data(), s.data() + c.plainFrom, plain.size()));
    // 333 divides none of the table's nonzero loop sizes, such as 3000, 4000 or 6000, so the last
    // read in each window is a short one.
    std::vector<uint8_t> loop = ReadAll(*wf, 1, 333);
    ASSERT_EQ(loop.size(), c.loopBytes);
    if (!loop.empty()) {
      EXPECT_EQ(0, std::memcmp(loop.data(), s.data() + c.loopFrom, loop.size()));
    }
    // Again, to show the rewind restores the window each time.
    EXPECT_EQ(ReadAll(*wf, 0).size(), c.plainBytes);
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, WaveLoop, ::testing::ValuesIn(kLoops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveFile, ReadPastTheEndGivesTheRemainderThenZero) {
  std::vector<uint8_t> s = Ramp(100);
  WaveFormat fmt = MakePcmFormat(1, 8000, 8);
  CWaveFile mem;
  mem.OpenMemory(s.data(), 100, &fmt);
  mem.ResetFile(0);
  uint8_t buf[256];
  uint32_t n = 0;
  // Reading 100 bytes 60 at a time gives 60, then the remaining 40, then 0 on every later read.
  ASSERT_EQ(mem.Read(buf, 60, &n), platform::kSndOk);
  EXPECT_EQ(n, 60u);
  ASSERT_EQ(mem.Read(buf, 60, &n), platform::kSndOk);
  EXPECT_EQ(n, 40u);
  EXPECT_EQ(0, std::memcmp(buf, s.data() + 60, 40));
  ASSERT_EQ(mem.Read(buf, 60, &n), platform::kSndOk);
  EXPECT_EQ(n, 0u);
  // A null buffer is refused even after the data has ended.
  EXPECT_EQ(mem.Read(nullptr, 60, &n), platform::kSndInvalidArg);
}

TEST(WaveChunks, WalkStepsPaddedChunksAndStopsAtTheImage) {
  // "odd " of 3 bytes + pad, then "want" of 2 bytes.
  const uint8_t img[] = {'o', 'd', 'd', ' ', 3, 0, 0, 0, 1, 2, 3, 0,
                         'w', 'a', 'n', 't', 2, 0, 0, 0, 7, 8};
  // The last argument is the length the walk may cover. With 12 it covers only the odd chunk, and
  // with 16 as the image size the second header is cut off.
  uint32_t size = 0;
  // The odd chunk's 3 bytes are padded to 4, which puts the next header at 8 + 4 = 12. The want
  // body follows its 8-byte header, so the result is the body offset 20, and size receives 2.
  EXPECT_EQ(FindRiffChunk(img, sizeof img, 0, MakeFourCC('w', 'a', 'n', 't'), &size, sizeof img), 20);
  EXPECT_EQ(size, 2u);
  // The remaining length ends the walk before the chunk.
  EXPECT_EQ(FindRiffChunk(img, sizeof img, 0, MakeFourCC('w', 'a', 'n', 't'), &size, 12), -1);
  // A header cut by the image's end is not read.
  EXPECT_EQ(FindRiffChunk(img, 16, 0, MakeFourCC('w', 'a', 'n', 't'), &size, 1000), -1);
  // A position past the image.
  EXPECT_EQ(FindRiffChunk(img, sizeof img, 100, MakeFourCC('w', 'a', 'n', 't'), &size, 1000), -1);
}

}  // namespace
