// Replay files ("replay/qz9_%.2d.rpy", and user-named "qz9_ud????.rpy").
//
// The unpacked file is the 232-byte header followed by the body: for each
// stage played, in stage order, its 44-byte stage record and its 4-byte
// frame records (input word, event flags); then each stage's frame-rate
// stream (one byte per 30 frames and a copy of the last). Every offset in
// the header counts from the start of the unpacked file.
//
// The stored file is bytes 0-83 of the unpacked file as they are, then
// bytes 84 to the end packed with the LZSS codec; after packing, every
// stored byte from offset 16 on is scrambled with a running key. The
// checksum at offset 8 is a start value plus every byte from offset 13 on,
// taken before scrambling (the packed part as packed).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/config.h"
#include "core/lzss.h"

class ByteReader;
class ByteWriter;

enum : uint32_t {
  REPLAY_HEADER_SIZE = 232,
  REPLAY_PLAIN_SIZE = 84,          // stored as they are (16 to 83 scrambled)
  REPLAY_STAGE_RECORD_SIZE = 44,
  REPLAY_FRAME_SIZE = 4,
  REPLAY_STAGES = 7,               // stages 1 to 6 and the extra stage
  REPLAY_VERSION = 0x1011,
  REPLAY_SLOW_BYTE = 149,          // the configuration copy's slow-down option
  REPLAY_MAX_BODY = 1048576,       // bytes 84 on, unpacked
  REPLAY_STAGE_STREAM_SIZE = 460800,
};
constexpr char kReplayMagic[4] = {'Q', '9', 'R', 'P'};
// The largest file the recorder writes: the plain part and the longest
// packing of the largest body. A larger one is refused unread.
constexpr int32_t REPLAY_FILE_MAX_SIZE = static_cast<int32_t>(REPLAY_PLAIN_SIZE + LzssMaxPacked(REPLAY_MAX_BODY));

// Constants of the format.
enum : uint32_t {
  REPLAY_CHECKSUM_START = 0x3f000318u,
  REPLAY_SCRAMBLE_STEP = 7,
  REPLAY_KEY_BASE = 0x40,  // keys are REPLAY_KEY_BASE + 0..127
};

struct ReplayHeader {
  char magic[4];
  uint16_t version;
  uint16_t reserved6;
  uint32_t checksum;
  uint8_t random12;
  uint8_t key;
  uint16_t reserved14;
  uint32_t fileSize;        // 84 + unpacked body
  uint32_t packedSize;      // stored bytes after offset 83
  uint32_t unpackedSize;    // bytes 84 to the end, unpacked
  uint32_t stageOffset[REPLAY_STAGES];   // 0: stage not played
  uint32_t streamOffset[REPLAY_STAGES];  // 0: none
  uint8_t random84;
  uint8_t marker85;         // 0x5f
  uint8_t shotType;         // character × 2 + variant
  uint8_t difficulty;       // 0 to 5
  char date[6];             // "MM/DD"
  char name[12];            // up to 8 characters
  uint16_t value106;        // 17
  uint32_t shownScore;
  ConfigInf config;         // the run's configuration at its first stage
  uint8_t reserved168[32];
  uint32_t reserved200;
  float slowRate;           // percent, 0 to 100
  uint32_t reserved208;
  uint32_t value212;        // 30
  uint32_t programSize;
  uint32_t programSum;
  char versionText[6];
  uint16_t reserved230;
};

struct ReplayStageRecord {
  uint32_t score;          // at the end of the stage
  uint32_t totalPoints;
  uint32_t quendle;
  uint32_t quendleMax;
  uint32_t borderGauge;
  uint32_t totalGraze;
  uint32_t extendIndex;
  uint32_t nextExtend;
  uint16_t randomState;
  uint8_t power;
  uint8_t lives;
  uint8_t bombs;
  uint8_t rank;
  uint8_t fullPowerChain;
  uint8_t cardsCaptured;
  uint32_t reserved40;
};

struct ReplayFrameInput {
  uint16_t input;
  uint16_t events;  // ReplayEventFlags
};

void WriteReplayHeader(ByteWriter& w, const ReplayHeader& h);
bool ReadReplayHeader(ByteReader& r, ReplayHeader* h);
void WriteReplayStageRecord(ByteWriter& w, const ReplayStageRecord& s);
bool ReadReplayStageRecord(ByteReader& r, ReplayStageRecord* s);

// The stored file of an unpacked one (header and body): fills in the sizes
// at 16, 20 and 24 and the key at 13, packs, sums and scrambles. Empty when
// the unpacked file is shorter than its header or its body above the limit.
std::vector<uint8_t> EncodeReplayFile(const std::vector<uint8_t>& unpacked, uint8_t key);

// Why a stored file was refused.
enum class ReplayFileError {
  None,
  TooShort,      // no whole plain part
  Magic,         // magic or version
  Checksum,
  PackedSize,    // more packed bytes than the file holds
  UnpackedSize,  // outside 148 to 1 MB
  ShortDecode,   // the packed part does not unpack to its size
  SlowMode,      // recorded with the slow-down option
  Offsets,       // a stage record or stream outside the file
  Header,        // shot type, difficulty, or a name or date without its end
};

// Unscrambles, checks and unpacks a stored file into the unpacked file and
// its header. False with the reason when it is not a replay to list or play.
bool DecodeReplayFile(const uint8_t* stored, size_t size, std::vector<uint8_t>* unpacked, ReplayHeader* header,
                      ReplayFileError* error = nullptr);
