// A replay file as a slot holds one, for the tests that put one there.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/byte_writer.h"
#include "game/replay_file.h"

namespace testgame {

// A replay file of the version given, with no stage in it, named "OLD".
inline std::vector<uint8_t> ReplayOfVersion(uint16_t version) {
  ReplayHeader h{};
  std::memcpy(h.magic, "Q9RP", 4);
  h.version = version;
  h.marker85 = 0x5f;
  h.value106 = 17;
  h.value212 = 30;
  std::strcpy(h.name, "OLD");
  h.unpackedSize = REPLAY_HEADER_SIZE - REPLAY_PLAIN_SIZE;
  h.fileSize = REPLAY_HEADER_SIZE;
  ByteWriter w;
  WriteReplayHeader(w, h);
  return EncodeReplayFile(std::vector<uint8_t>(w.Data(), w.Data() + w.Size()), 0x45);
}

}  // namespace testgame
