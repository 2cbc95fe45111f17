/*
 * Turns a replay's unpacked bytes into the stored file and back. EncodeReplayFile packs the body
 * with LZSS behind the plain part, writes the key and sizes into that part, sums, then scrambles.
 * Decode undoes the steps in reverse order: magic and version, unscramble, checksum, size limits,
 * unpack, then parse the header and check every offset and field. The header and stage-record
 * readers and writers move fields one by one in layout order, so each Read must mirror its Write.
 */
#include "game/replay_file.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/lzss.h"

namespace {

// Scrambling starts at 16, so the checksum at 8 and the key at 13 can be read before unscrambling.
constexpr uint32_t kScrambleFrom = 16;
// The sum starts at the key byte, so it covers the key, the sizes and everything after, but not
// the checksum itself or byte 12.
constexpr uint32_t kSumFrom = 13;
// The body must hold at least the rest of the 232-byte header.
constexpr uint32_t kMinUnpacked = REPLAY_HEADER_SIZE - REPLAY_PLAIN_SIZE;  // 148

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The sum wraps modulo 2^32, the same way in both encode and decode.
uint32_t Sum(const uint8_t* p, size_t n, uint32_t sum) {
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

bool Terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

ReplayFileError Decode(const uint8_t* stored, size_t size, std::vector<uint8_t>* unpacked, ReplayHeader* header) {
  if (stored == nullptr || size < REPLAY_PLAIN_SIZE) return ReplayFileError::TooShort;
  // The version is read little-endian from bytes 4 and 5.
  if (std::memcmp(stored, kReplayMagic, 4) != 0 || (stored[4] | (stored[5] << 8)) != REPLAY_VERSION) {
    return ReplayFileError::Magic;
  }
  std::vector<uint8_t> plain(stored, stored + size);
  uint8_t k = plain[13];
  // Each byte subtracts a key that grows by the step, wrapping at 256. With key 0x40, byte 16
  // loses 0x40, byte 17 loses 0x47, and so on, undoing the addition in EncodeReplayFile.
  for (size_t i = kScrambleFrom; i < size; ++i) {
    plain[i] = static_cast<uint8_t>(plain[i] - k);
    k = static_cast<uint8_t>(k + REPLAY_SCRAMBLE_STEP);
  }
  // The checksum is compared on unscrambled bytes, because EncodeReplayFile sums before it
  // scrambles.
  if (Sum(plain.data() + kSumFrom, size - kSumFrom, REPLAY_CHECKSUM_START) != GetU32(plain.data() + 8)) {
    return ReplayFileError::Checksum;
  }
  const uint32_t packedSize = GetU32(plain.data() + 20);
  const uint32_t unpackedSize = GetU32(plain.data() + 24);
  // Because size is at least 84 here, this subtraction cannot wrap.
  if (packedSize > size - REPLAY_PLAIN_SIZE) return ReplayFileError::PackedSize;
  if (unpackedSize < kMinUnpacked || unpackedSize > REPLAY_MAX_BODY) return ReplayFileError::UnpackedSize;
  // A body the packed bytes cannot fill is refused before room is made for it.
  if (unpackedSize > LzssMaxUnpacked(packedSize)) return ReplayFileError::UnpackedSize;
  std::vector<uint8_t>& out = *unpacked;
  // The buffer is zero-filled to its final size before the plain part is copied in.
  out.assign(REPLAY_PLAIN_SIZE + static_cast<size_t>(unpackedSize), 0);
  std::memcpy(out.data(), plain.data(), REPLAY_PLAIN_SIZE);
  int32_t decoded = 0;
  LzssDecode(plain.data() + REPLAY_PLAIN_SIZE, static_cast<int32_t>(packedSize), out.data() + REPLAY_PLAIN_SIZE,
             static_cast<int32_t>(unpackedSize), &decoded);
  if (decoded != static_cast<int32_t>(unpackedSize)) return ReplayFileError::ShortDecode;
  // This byte lies in the unpacked configuration copy, which is why it is checked only after
  // decoding.
  if (out[REPLAY_SLOW_BYTE] != 0) return ReplayFileError::SlowMode;
  ByteReader r(out.data(), out.size());
  // unpackedSize is at least 148, so out holds at least the full 232-byte header.
  if (!ReadReplayHeader(r, header)) return ReplayFileError::TooShort;
  const size_t block = out.size();
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    const uint32_t stage = header->stageOffset[i], stream = header->streamOffset[i];
    // A stage needs room for its record and one frame, 48 bytes. In a 1000-byte file, offset 953
    // leaves 47 and is refused. The bound is checked before the subtraction, so it cannot wrap.
    if (stage != 0 && (stage < REPLAY_HEADER_SIZE || stage > block ||
                       block - stage < REPLAY_STAGE_RECORD_SIZE + REPLAY_FRAME_SIZE)) {
      return ReplayFileError::Offsets;
    }
    // A stream offset must fall strictly inside the file.
    if (stream != 0 && (stream < REPLAY_HEADER_SIZE || stream >= block)) return ReplayFileError::Offsets;
  }
  if (header->shotType > 5 || header->difficulty > 5 || !Terminated(header->name, sizeof header->name) ||
      !Terminated(header->date, sizeof header->date)) {
    return ReplayFileError::Header;
  }
  return ReplayFileError::None;
}

}  // namespace

// Fields go out in file-offset order, 232 bytes in all; ReadReplayHeader must keep the same order.
void WriteReplayHeader(ByteWriter& w, const ReplayHeader& h) {
  w.Bytes(h.magic, 4);
  w.U16(h.version);
  w.U16(h.reserved6);
  w.U32(h.checksum);
  w.U8(h.random12);
  w.U8(h.key);
  w.U16(h.reserved14);
  w.U32(h.fileSize);
  w.U32(h.packedSize);
  w.U32(h.unpackedSize);
  for (uint32_t v : h.stageOffset) w.U32(v);
  for (uint32_t v : h.streamOffset) w.U32(v);
  w.U8(h.random84);
  w.U8(h.marker85);
  w.U8(h.shotType);
  w.U8(h.difficulty);
  w.Bytes(h.date, sizeof h.date);
  w.Bytes(h.name, sizeof h.name);
  w.U16(h.value106);
  w.U32(h.shownScore);
  WriteConfigInf(w, h.config);
  w.Bytes(h.reserved168, sizeof h.reserved168);
  w.U32(h.reserved200);
  w.F32(h.slowRate);
  w.U32(h.reserved208);
  w.U32(h.value212);
  w.U32(h.programSize);
  w.U32(h.programSum);
  w.Bytes(h.versionText, sizeof h.versionText);
  w.U16(h.reserved230);
}

bool ReadReplayHeader(ByteReader& r, ReplayHeader* h) {
  r.Bytes(h->magic, 4);
  h->version = r.U16();
  h->reserved6 = r.U16();
  h->checksum = r.U32();
  h->random12 = r.U8();
  h->key = r.U8();
  h->reserved14 = r.U16();
  h->fileSize = r.U32();
  h->packedSize = r.U32();
  h->unpackedSize = r.U32();
  for (uint32_t& v : h->stageOffset) v = r.U32();
  for (uint32_t& v : h->streamOffset) v = r.U32();
  h->random84 = r.U8();
  h->marker85 = r.U8();
  h->shotType = r.U8();
  h->difficulty = r.U8();
  r.Bytes(h->date, sizeof h->date);
  r.Bytes(h->name, sizeof h->name);
  h->value106 = r.U16();
  h->shownScore = r.U32();
  ReadConfigInf(r, &h->config);
  r.Bytes(h->reserved168, sizeof h->reserved168);
  h->reserved200 = r.U32();
  h->slowRate = r.F32();
  h->reserved208 = r.U32();
  h->value212 = r.U32();
  h->programSize = r.U32();
  h->programSum = r.U32();
  r.Bytes(h->versionText, sizeof h->versionText);
  h->reserved230 = r.U16();
  // The result is the reader's Ok() after the last field; Decode reports false as TooShort.
  return r.Ok();
}

// 44 bytes in layout order, mirrored by ReadReplayStageRecord.
void WriteReplayStageRecord(ByteWriter& w, const ReplayStageRecord& s) {
  w.U32(s.score);
  w.U32(s.totalPoints);
  w.U32(s.quendle);
  w.U32(s.quendleMax);
  w.U32(s.borderGauge);
  w.U32(s.totalGraze);
  w.U32(s.extendIndex);
  w.U32(s.nextExtend);
  w.U16(s.randomState);
  w.U8(s.power);
  w.U8(s.lives);
  w.U8(s.bombs);
  w.U8(s.rank);
  w.U8(s.fullPowerChain);
  w.U8(s.cardsCaptured);
  w.U32(s.reserved40);
}

bool ReadReplayStageRecord(ByteReader& r, ReplayStageRecord* s) {
  s->score = r.U32();
  s->totalPoints = r.U32();
  s->quendle = r.U32();
  s->quendleMax = r.U32();
  s->borderGauge = r.U32();
  s->totalGraze = r.U32();
  s->extendIndex = r.U32();
  s->nextExtend = r.U32();
  s->randomState = r.U16();
  s->power = r.U8();
  s->lives = r.U8();
  s->bombs = r.U8();
  s->rank = r.U8();
  s->fullPowerChain = r.U8();
  s->cardsCaptured = r.U8();
  s->reserved40 = r.U32();
  return r.Ok();
}

std::vector<uint8_t> EncodeReplayFile(const std::vector<uint8_t>& unpacked, uint8_t key) {
  // Empty when the input cannot hold a header or its body is over 1 MB.
  if (unpacked.size() < REPLAY_HEADER_SIZE || unpacked.size() - REPLAY_PLAIN_SIZE > REPLAY_MAX_BODY) return {};
  const int32_t bodySize = static_cast<int32_t>(unpacked.size() - REPLAY_PLAIN_SIZE);
  int32_t packedSize = 0;
  uint8_t* packed = LzssEncode(unpacked.data() + REPLAY_PLAIN_SIZE, bodySize, &packedSize);
  // On failure the packed buffer is still freed; free accepts null.
  if (packed == nullptr || packedSize < 0) {
    std::free(packed);
    return {};
  }
  std::vector<uint8_t> stored(REPLAY_PLAIN_SIZE + static_cast<size_t>(packedSize));
  std::memcpy(stored.data(), unpacked.data(), REPLAY_PLAIN_SIZE);
  std::memcpy(stored.data() + REPLAY_PLAIN_SIZE, packed, static_cast<size_t>(packedSize));
  std::free(packed);
  // The key and sizes are written into the copy's plain part, replacing whatever the caller's
  // header held. They must be in place before the checksum, which covers them.
  stored[13] = key;
  // Offset 16 receives the whole unpacked length, 84 plus the body.
  PutU32(stored.data() + 16, static_cast<uint32_t>(unpacked.size()));
  PutU32(stored.data() + 20, static_cast<uint32_t>(packedSize));
  PutU32(stored.data() + 24, static_cast<uint32_t>(bodySize));
  PutU32(stored.data() + 8, Sum(stored.data() + kSumFrom, stored.size() - kSumFrom, REPLAY_CHECKSUM_START));
  uint8_t k = key;
  // Scrambling comes last, adding the running key from offset 16; Decode subtracts it.
  for (size_t i = kScrambleFrom; i < stored.size(); ++i) {
    stored[i] = static_cast<uint8_t>(stored[i] + k);
    k = static_cast<uint8_t>(k + REPLAY_SCRAMBLE_STEP);
  }
  return stored;
}

bool DecodeReplayFile(const uint8_t* stored, size_t size, std::vector<uint8_t>* unpacked, ReplayHeader* header,
                      ReplayFileError* error) {
  // With no header requested, a scratch one receives the parse.
  ReplayHeader scratch;
  ReplayFileError result = Decode(stored, size, unpacked, header != nullptr ? header : &scratch);
  // unpacked must not be null: it is always dereferenced, and on failure it is emptied so that no
  // partial data is left behind.
  if (result != ReplayFileError::None) unpacked->clear();
  if (error != nullptr) *error = result;
  return result == ReplayFileError::None;
}
