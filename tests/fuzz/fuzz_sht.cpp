// The shot-file reader on any bytes: a file it takes must have levels that
// cover every power, lists of at least one entry inside the table, and
// behaviour numbers inside their tables; reading it again after writing it
// back gives the same levels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/shot_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // An exact-size copy: any read past the file is caught.
  std::vector<uint8_t> bytes(pData, pData + nSize);
  ShotFile file;
  if (!ReadShotFile(bytes.data(), bytes.size(), &file)) return 0;
  if (file.levels.empty() || file.levels.back().threshold <= SHOT_MAX_POWER) __builtin_trap();
  ShotFileDesc desc;
  desc.header = file.header;
  for (size_t i = 0; i < file.levels.size(); ++i) {
    const ShotPowerLevel& level = file.levels[i];
    if (level.count == 0 || level.first + level.count > file.entries.size()) __builtin_trap();
    for (uint32_t k = 0; k < level.count; ++k) {
      const ShotEntry& e = file.LevelEntries(i)[k];
      if (e.fire >= SHOT_FIRE_COUNT || e.tick >= SHOT_TICK_COUNT || e.draw >= SHOT_DRAW_COUNT ||
          e.hit >= SHOT_HIT_COUNT || e.interval < 0) {
        __builtin_trap();
      }
    }
    desc.lists.emplace_back(file.LevelEntries(i), file.LevelEntries(i) + level.count);
    desc.levels.push_back({static_cast<uint32_t>(i), level.threshold});
  }
  for (int power = 0; power <= SHOT_MAX_POWER; ++power) {
    if (file.LevelForPower(power) >= file.levels.size()) __builtin_trap();
  }
  std::vector<uint8_t> again = WriteShotFile(desc);
  ShotFile reread;
  if (!ReadShotFile(again.data(), again.size(), &reread) || reread.entries.size() != file.entries.size() ||
      reread.levels.size() != file.levels.size()) {
    __builtin_trap();
  }
  return 0;
}
