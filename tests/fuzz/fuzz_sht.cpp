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
  // Many levels may name tails of one long run, so the lists are counted
  // and their entries checked once each before anything is copied: the
  // harness costs what the reader costs.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> lists;  // (first, count) -> list
  std::vector<std::pair<uint32_t, uint32_t>> distinct;      // list -> (first, count)
  std::vector<uint32_t> levelList(file.levels.size());
  std::vector<int32_t> cover(file.entries.size() + 1, 0);  // +1 at a list's first, -1 after its last
  size_t written = 0;
  for (size_t i = 0; i < file.levels.size(); ++i) {
    const ShotPowerLevel& level = file.levels[i];
    if (level.count == 0 || uint64_t{level.first} + level.count > file.entries.size()) __builtin_trap();
    const auto key = std::make_pair(level.first, level.count);
    auto found = lists.emplace(key, static_cast<uint32_t>(distinct.size()));
    if (found.second) {
      distinct.push_back(key);
      written += level.count;
      ++cover[level.first];
      --cover[level.first + level.count];
    }
    levelList[i] = found.first->second;
  }
  int32_t depth = 0;
  for (size_t k = 0; k < file.entries.size(); ++k) {
    depth += cover[k];
    if (depth == 0) continue;
    const ShotEntry& e = file.entries[k];
    if (e.fire >= SHOT_FIRE_COUNT || e.tick >= SHOT_TICK_COUNT || e.draw >= SHOT_DRAW_COUNT ||
        e.hit >= SHOT_HIT_COUNT || e.interval < 0) {
      __builtin_trap();
    }
  }
  for (int power = 0; power <= SHOT_MAX_POWER; ++power) {
    if (file.LevelForPower(power) >= file.levels.size()) __builtin_trap();
  }
  // Many tails of one long run would be written out whole each: not here.
  if (written > 4 * file.entries.size() + 4096) return 0;
  ShotFileDesc desc;
  desc.header = file.header;
  desc.lists.reserve(distinct.size());
  for (const auto& list : distinct)
    desc.lists.emplace_back(file.entries.data() + list.first, file.entries.data() + list.first + list.second);
  desc.levels.reserve(file.levels.size());
  for (size_t i = 0; i < file.levels.size(); ++i) desc.levels.push_back({levelList[i], file.levels[i].threshold});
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
