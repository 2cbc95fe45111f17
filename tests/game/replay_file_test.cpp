// Replay files: an unpacked file laid out field by field here, stored by the
// encoder and read back; every byte the checksum covers; damaged files that
// still carry a right checksum.
#include "game/replay_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "game/replay_manager.h"
#include "tests/game/temp_dir.h"
#include "tests/test_util.h"

namespace {

// Header and body written by hand, field by field, at the offsets of the
// format: stage 1 and stage 3 played, each with three frames and a stream.
std::vector<uint8_t> HandMadeReplay() {
  std::vector<uint8_t> f(REPLAY_HEADER_SIZE, 0);
  auto u16 = [&](size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(f.data(), "Q9RP", 4);
  u16(4, 0x1011);
  f[12] = 0x99;
  f[85] = 0x5f;
  f[86] = 3;  // character 1, variant 1
  f[87] = 2;
  std::memcpy(&f[88], "12/15", 6);
  std::memcpy(&f[94], "PLAYER", 7);
  u16(106, 17);
  u32(108, 1234567);
  f[112 + 31] = 1;  // the configuration copy's bgmMode
  u32(212, 30);
  std::memcpy(&f[224], "0.11", 5);
  auto stage = [&](int slot, uint32_t score, uint16_t random) {
    u32(28 + 4 * slot, static_cast<uint32_t>(f.size()));
    size_t at = f.size();
    f.resize(at + 44 + 4 * 5, 0);
    u32(at, score);
    u16(at + 32, random);
    f[at + 34] = 64;  // power
    f[at + 35] = 2;   // lives
    const uint16_t inputs[] = {0, 0x10, 0x11, 0x01, 0};
    for (int i = 0; i < 5; ++i) u16(at + 44 + 4 * i, inputs[i]);
    u16(at + 44 + 4 * 2 + 2, 0x40);  // an item collected on the second frame
  };
  stage(0, 5000, 0x1234);
  stage(2, 9000, 0xbeef);
  for (int slot : {0, 2}) {
    u32(56 + 4 * slot, static_cast<uint32_t>(f.size()));
    f.push_back(60);
    f.push_back(60);
  }
  return f;
}

// Unscrambles a stored file, lets mutate change it, sums and scrambles again:
// damage that the checksum does not catch.
std::vector<uint8_t> Tampered(std::vector<uint8_t> s, const std::function<void(std::vector<uint8_t>&)>& mutate) {
  uint8_t k = s[13];
  for (size_t i = 16; i < s.size(); ++i, k = static_cast<uint8_t>(k + REPLAY_SCRAMBLE_STEP))
    s[i] = static_cast<uint8_t>(s[i] - k);
  mutate(s);
  uint32_t sum = REPLAY_CHECKSUM_START;
  for (size_t i = 13; i < s.size(); ++i) sum += s[i];
  for (int i = 0; i < 4; ++i) s[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
  k = s[13];
  for (size_t i = 16; i < s.size(); ++i, k = static_cast<uint8_t>(k + REPLAY_SCRAMBLE_STEP))
    s[i] = static_cast<uint8_t>(s[i] + k);
  return s;
}

ReplayFileError Error(const std::vector<uint8_t>& stored) {
  std::vector<uint8_t> unpacked;
  ReplayFileError error = ReplayFileError::None;
  DecodeReplayFile(stored.data(), stored.size(), &unpacked, nullptr, &error);
  return error;
}

}  // namespace

TEST(ReplayFile, HandMadeFileRoundTrips) {
  std::vector<uint8_t> original = HandMadeReplay();
  std::vector<uint8_t> stored = EncodeReplayFile(original, REPLAY_KEY_BASE + 21);
  ASSERT_FALSE(stored.empty());
  // The plain part keeps magic and version readable; the rest is scrambled.
  EXPECT_EQ(std::memcmp(stored.data(), "Q9RP", 4), 0);
  EXPECT_EQ(stored[13], REPLAY_KEY_BASE + 21);
  EXPECT_NE(std::memcmp(stored.data() + 16, original.data() + 16, 68), 0);

  std::vector<uint8_t> unpacked;
  ReplayHeader h;
  ASSERT_TRUE(DecodeReplayFile(stored.data(), stored.size(), &unpacked, &h));
  ASSERT_EQ(unpacked.size(), original.size());
  // Everything but the fields the encoder fills in comes back as it was.
  for (size_t i = 0; i < original.size(); ++i) {
    if (i >= 8 && i < 28 && i != 12) continue;
    EXPECT_EQ(unpacked[i], original[i]) << "byte " << i;
  }
  EXPECT_EQ(h.fileSize, original.size());
  EXPECT_EQ(h.unpackedSize, original.size() - 84);
  EXPECT_EQ(h.packedSize, stored.size() - 84);
  EXPECT_EQ(h.shotType, 3);
  EXPECT_EQ(h.difficulty, 2);
  EXPECT_STREQ(h.name, "PLAYER");
  EXPECT_STREQ(h.date, "12/15");
  EXPECT_EQ(h.shownScore, 1234567u);
  EXPECT_EQ(h.config.bgmMode, 1);
  EXPECT_EQ(h.stageOffset[1], 0u);
  ASSERT_NE(h.stageOffset[2], 0u);
  ByteReader r(unpacked.data(), unpacked.size());
  r.Seek(h.stageOffset[2]);
  ReplayStageRecord s;
  ASSERT_TRUE(ReadReplayStageRecord(r, &s));
  EXPECT_EQ(s.score, 9000u);
  EXPECT_EQ(s.randomState, 0xbeef);
  EXPECT_EQ(s.power, 64);
  EXPECT_EQ(r.U16(), 0);  // the stage's first frame sees an empty word
}

TEST(ReplayFile, HeaderAndStageRecordWritersMatchTheLayout) {
  std::vector<uint8_t> original = HandMadeReplay();
  ByteReader r(original.data(), original.size());
  ReplayHeader h;
  ASSERT_TRUE(ReadReplayHeader(r, &h));
  ReplayStageRecord s;
  r.Seek(h.stageOffset[0]);
  ASSERT_TRUE(ReadReplayStageRecord(r, &s));
  ByteWriter w;
  WriteReplayHeader(w, h);
  ASSERT_EQ(w.Size(), static_cast<size_t>(REPLAY_HEADER_SIZE));
  EXPECT_EQ(std::memcmp(w.Buffer().data(), original.data(), REPLAY_HEADER_SIZE), 0);
  ByteWriter ws;
  WriteReplayStageRecord(ws, s);
  ASSERT_EQ(ws.Size(), static_cast<size_t>(REPLAY_STAGE_RECORD_SIZE));
  EXPECT_EQ(std::memcmp(ws.Buffer().data(), original.data() + h.stageOffset[0], REPLAY_STAGE_RECORD_SIZE), 0);
}

TEST(ReplayFile, EveryByteFromThirteenOnIsChecked) {
  std::vector<uint8_t> stored = EncodeReplayFile(HandMadeReplay(), REPLAY_KEY_BASE + 100);
  ASSERT_EQ(Error(stored), ReplayFileError::None);
  for (size_t i = 0; i < stored.size(); ++i) {
    std::vector<uint8_t> damaged = stored;
    damaged[i] ^= 0x21;
    // Bytes 6 and 7 are reserved and 12 a random value: nothing reads them.
    if (i == 6 || i == 7 || i == 12) {
      EXPECT_EQ(Error(damaged), ReplayFileError::None);
    } else {
      EXPECT_NE(Error(damaged), ReplayFileError::None) << "byte " << i;
    }
  }
}

TEST(ReplayFile, DamagedFilesAreRefused) {
  const std::vector<uint8_t> stored = EncodeReplayFile(HandMadeReplay(), REPLAY_KEY_BASE);
  auto at = [](std::vector<uint8_t>& s, size_t i, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[i + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  const struct {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    ReplayFileError error;
  } cases[] = {
      {"empty", [] { return std::vector<uint8_t>(); }, ReplayFileError::TooShort},
      {"plain part cut", [&] { return std::vector<uint8_t>(stored.begin(), stored.begin() + 83); },
       ReplayFileError::TooShort},
      {"version", [&] {
         auto s = stored;
         s[4] = 0x12;
         return s;
       }, ReplayFileError::Magic},
      {"packed part cut", [&] { return std::vector<uint8_t>(stored.begin(), stored.end() - 3); },
       ReplayFileError::Checksum},
      {"packed size past the file", [&] { return Tampered(stored, [&](auto& s) { at(s, 20, 0x7fffffff); }); },
       ReplayFileError::PackedSize},
      {"unpacked size below 148", [&] { return Tampered(stored, [&](auto& s) { at(s, 24, 147); }); },
       ReplayFileError::UnpackedSize},
      {"unpacked size above 1 MB", [&] { return Tampered(stored, [&](auto& s) { at(s, 24, 1048577); }); },
       ReplayFileError::UnpackedSize},
      // 20 packed bytes give at most 8 × 20 + 18 bytes: a body declared
      // larger is refused before room is made for it; one that could fit
      // is decoded and found short.
      {"unpacked size past what the packed part can give",
       [&] { return Tampered(stored, [&](auto& s) { at(s, 20, 20), at(s, 24, 8 * 20 + 18 + 1); }); },
       ReplayFileError::UnpackedSize},
      {"unpacked size the packed part could give",
       [&] { return Tampered(stored, [&](auto& s) { at(s, 20, 20), at(s, 24, 8 * 20 + 18); }); },
       ReplayFileError::ShortDecode},
      {"packed part ends early",
       [&] {
         return Tampered(stored, [&](auto& s) {
           s.resize(s.size() - 4);
           at(s, 20, static_cast<uint32_t>(s.size() - 84));
         });
       },
       ReplayFileError::ShortDecode},
      {"recorded with slow-down", [] {
         auto f = HandMadeReplay();
         f[REPLAY_SLOW_BYTE] = 1;
         return EncodeReplayFile(f, REPLAY_KEY_BASE);
       }, ReplayFileError::SlowMode},
      {"stage record past the end", [] {
         auto f = HandMadeReplay();
         for (int k = 0; k < 4; ++k) f[28 + 4 + k] = static_cast<uint8_t>((f.size() - 10) >> (8 * k));
         return EncodeReplayFile(f, REPLAY_KEY_BASE);
       }, ReplayFileError::Offsets},
      {"stream inside the header", [] {
         auto f = HandMadeReplay();
         f[56 + 8] = 100;
         f[56 + 9] = f[56 + 10] = f[56 + 11] = 0;
         return EncodeReplayFile(f, REPLAY_KEY_BASE);
       }, ReplayFileError::Offsets},
      {"shot type 6", [] {
         auto f = HandMadeReplay();
         f[86] = 6;
         return EncodeReplayFile(f, REPLAY_KEY_BASE);
       }, ReplayFileError::Header},
      {"difficulty 6", [] {
         auto f = HandMadeReplay();
         f[87] = 6;
         return EncodeReplayFile(f, REPLAY_KEY_BASE);
       }, ReplayFileError::Header},
      {"name without its end", [] {
         auto f = HandMadeReplay();
         std::memset(&f[94], 'A', 12);
         return EncodeReplayFile(f, REPLAY_KEY_BASE);
       }, ReplayFileError::Header},
      {"date without its end", [] {
         auto f = HandMadeReplay();
         std::memset(&f[88], '1', 6);
         return EncodeReplayFile(f, REPLAY_KEY_BASE);
       }, ReplayFileError::Header},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.make();
    std::vector<uint8_t> unpacked = {1, 2, 3};
    ReplayFileError error;
    EXPECT_FALSE(DecodeReplayFile(bytes.data(), bytes.size(), &unpacked, nullptr, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(unpacked.empty()) << c.what;
  }
  EXPECT_TRUE(EncodeReplayFile(std::vector<uint8_t>(100), REPLAY_KEY_BASE).empty());
}

// The largest file the recorder can write (its largest body, packed without
// a single match) is read; one byte more, or any larger file, is refused
// unread, whatever it holds, and costs nothing in its size.
TEST(ReplayFile, AFileAboveTheLargestTheRecorderWritesIsRefusedUnread) {
  // The header's part stored as it is: the magic, version, reserved word,
  // checksum, random byte, key, reserved word, the three sizes and the two
  // tables of seven offsets.
  constexpr long long kPlain = 4 + 2 + 2 + 4 + 1 + 1 + 2 + 3 * 4 + 7 * 4 + 7 * 4;
  // The rest packed at its longest: the body the recorder's 1 MiB buffer
  // holds, each byte a literal (a flag bit and 8 bits), then the end marker
  // (a flag bit and the 13-bit window position 0), in completed bytes.
  constexpr long long kBody = 1 << 20;
  constexpr long long kLargest = kPlain + (kBody * (1 + 8) + (1 + 13)) / 8;
  EXPECT_EQ(REPLAY_FILE_MAX_SIZE, kLargest);
  std::vector<uint8_t> largest = HandMadeReplay();
  uint32_t x = 0x2545f491u;
  while (largest.size() < static_cast<size_t>(kPlain + kBody)) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    largest.push_back(static_cast<uint8_t>(x >> 24));
  }
  const std::vector<uint8_t> worst = EncodeReplayFile(largest, REPLAY_KEY_BASE + 3);
  ASSERT_FALSE(worst.empty());
  EXPECT_LE(worst.size(), static_cast<size_t>(kLargest));
  EXPECT_GT(worst.size(), static_cast<size_t>(kLargest) * 99 / 100);

  testgame::TempDir dir;
  const std::string path = dir.File("qz9_01.rpy");
  const std::vector<uint8_t> stored = EncodeReplayFile(HandMadeReplay(), REPLAY_KEY_BASE + 5);
  const struct {
    const char* what;
    long long size;
    bool read;
  } cases[] = {{"as written", static_cast<long long>(stored.size()), true},
               {"the largest the recorder writes", kLargest, true},
               {"one byte over", kLargest + 1, false},
               {"2 GiB", 0x7fffffffLL, false},
               {"5 GiB", 5LL << 30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file padded with zeros past its packed part (and summed); the
    // larger ones are sparse.
    const std::vector<uint8_t> head = Tampered(stored, [&](std::vector<uint8_t>& f) {
      if (c.size <= kLargest + 1) f.resize(static_cast<size_t>(c.size), 0);
    });
    ASSERT_TRUE(testutil::MakeSparseFile(path, std::string(head.begin(), head.end()), c.size));
    ASSERT_TRUE(testutil::ResetPeakMemory());
    const long long peak = testutil::PeakMemoryBytes();
    std::unique_ptr<ReplayData> data(CReplayManager::LoadData(path.c_str(), 1));
    EXPECT_LT(testutil::PeakMemoryBytes() - peak, 16 << 20);
    EXPECT_EQ(data != nullptr, c.read);
    if (data != nullptr) {
      EXPECT_EQ(data->header.shotType, 3);
    }
  }
}
