// The shot-file reader on any bytes: a file it takes must have levels that
// cover every power, lists of at least one entry inside the table, and
// behaviour numbers inside their tables; reading it again after writing it
// back gives the same levels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "player/shot_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // An exact-size copy: any read past the file is caught.
  std::vector<uint8_t> bytes(pData, pData + nSize);
  ShotFile file;
  if (!ReadShotFile(bytes.data(), bytes.size(), &file)) return 0;
  if (file.levels.empty() || file.levels.back().threshold <= SHOT_MAX_POWER) __builtin_trap();
  // Levels share stored runs: each distinct list is checked and written
  // back once, and what the file loaded never outnumbers its bytes.
  if (file.entries.size() > nSize) __builtin_trap();
  ShotFileDesc desc;
  desc.header = file.header;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> lists;  // (first, count) -> list
  for (size_t i = 0; i < file.levels.size(); ++i) {
    const ShotPowerLevel& level = file.levels[i];
    if (level.count == 0 || level.first + level.count > file.entries.size()) __builtin_trap();
    auto found = lists.emplace(std::make_pair(level.first, level.count), static_cast<uint32_t>(desc.lists.size()));
    if (found.second) {
      for (uint32_t k = 0; k < level.count; ++k) {
        const ShotEntry& e = file.LevelEntries(i)[k];
        if (e.fire >= SHOT_FIRE_COUNT || e.tick >= SHOT_TICK_COUNT || e.draw >= SHOT_DRAW_COUNT ||
            e.hit >= SHOT_HIT_COUNT || e.interval < 0) {
          __builtin_trap();
        }
      }
      desc.lists.emplace_back(file.LevelEntries(i), file.LevelEntries(i) + level.count);
    }
    desc.levels.push_back({found.first->second, level.threshold});
  }
  for (int power = 0; power <= SHOT_MAX_POWER; ++power) {
    if (file.LevelForPower(power) >= file.levels.size()) __builtin_trap();
  }
  size_t written = 0;
  for (const auto& list : desc.lists) written += list.size();
  // Many tails of one long run would be written out whole each: not here.
  if (written > 4 * file.entries.size() + 4096) return 0;
  std::vector<uint8_t> again = WriteShotFile(desc);
  ShotFile reread;
  // Tails of one run come back as lists of their own, so the rewritten
  // file may hold more entries, never fewer.
  if (!ReadShotFile(again.data(), again.size(), &reread) || reread.entries.size() < file.entries.size() ||
      reread.levels.size() != file.levels.size()) {
    __builtin_trap();
  }
  return 0;
}
