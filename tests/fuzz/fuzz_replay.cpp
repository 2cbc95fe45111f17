// The replay reader on any bytes: a file it takes has its stage records and
// streams inside the unpacked file, and storing it again reads back the same.
// Inputs are one choice byte and the stored file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/replay_file.h"

namespace {

// Gives a stored file the checksum its bytes call for, so that mutations
// reach the sizes, the unpacking and the header checks behind it.
void FixChecksum(std::vector<uint8_t>& s) {
  if (s.size() < REPLAY_PLAIN_SIZE) return;
  uint32_t sum = REPLAY_CHECKSUM_START + s[13] + s[14] + s[15];
  uint8_t k = s[13];
  for (size_t i = 16; i < s.size(); ++i, k = static_cast<uint8_t>(k + REPLAY_SCRAMBLE_STEP))
    sum += static_cast<uint8_t>(s[i] - k);
  for (int i = 0; i < 4; ++i) s[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize == 0) return 0;
  // The first byte chooses: odd, the bytes as they are; even, with their
  // checksum made right.
  std::vector<uint8_t> bytes(pData + 1, pData + nSize);
  if ((pData[0] & 1) == 0) FixChecksum(bytes);
  std::vector<uint8_t> unpacked;
  ReplayHeader h;
  if (!DecodeReplayFile(bytes.data(), bytes.size(), &unpacked, &h)) {
    if (!unpacked.empty()) __builtin_trap();
    return 0;
  }
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    if (h.stageOffset[i] != 0 && h.stageOffset[i] + REPLAY_STAGE_RECORD_SIZE + REPLAY_FRAME_SIZE > unpacked.size())
      __builtin_trap();
    if (h.streamOffset[i] != 0 && h.streamOffset[i] >= unpacked.size()) __builtin_trap();
  }
  std::vector<uint8_t> again = EncodeReplayFile(unpacked, h.key);
  std::vector<uint8_t> reread;
  if (!DecodeReplayFile(again.data(), again.size(), &reread, nullptr) || reread.size() != unpacked.size()) {
    __builtin_trap();
  }
  for (size_t i = REPLAY_PLAIN_SIZE; i < unpacked.size(); ++i) {
    if (reread[i] != unpacked[i]) __builtin_trap();
  }
  return 0;
}
