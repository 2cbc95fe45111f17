/*
 * Parses and writes the binary shot file. The file holds a header of player settings, then a table
 * of power levels, each with a byte offset to an entry list and a power threshold, then fixed-size
 * entry lists each closed by a terminator entry. ReadShotFile clears the output and runs Read; on
 * any error it leaves an empty ShotFile and reports the ShotFileError, which ShotFileErrorName
 * turns into text. Read checks the header values, then reads each list once, in offset order, into
 * one shared entries vector, and each level keeps a first/count range into it. WriteShotFile emits
 * the same layout from a description and places the lists directly after the level table.
 */
#include "player/shot_file.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/byte_reader.h"
#include "core/byte_writer.h"

namespace {

bool Finite(float f) { return std::isfinite(f); }

// Reads the fields in the same order that WriteShotFile writes them; unsigned reads are cast to
// the signed fields.
void ReadEntry(ByteReader& r, ShotEntry* e) {
  e->interval = static_cast<int16_t>(r.U16());
  e->phase = static_cast<int16_t>(r.U16());
  e->x = r.F32();
  e->y = r.F32();
  e->width = r.F32();
  e->height = r.F32();
  e->angle = r.F32();
  e->speed = r.F32();
  e->damage = static_cast<int16_t>(r.U16());
  e->origin = static_cast<int8_t>(r.U8());
  e->kind = static_cast<int8_t>(r.U8());
  e->script = static_cast<int16_t>(r.U16());
  e->sound = static_cast<int16_t>(r.U16());
  e->fire = r.U32();
  e->tick = r.U32();
  e->draw = r.U32();
  e->hit = r.U32();
}

// Behaviour numbers must index their tables. Lasers need a slot number in phase, focused lasers a
// trail no longer than SHOT_TRAIL_POINTS, and every float field must be finite.
ShotFileError CheckEntry(const ShotEntry& e) {
  if (e.fire >= SHOT_FIRE_COUNT || e.tick >= SHOT_TICK_COUNT || e.draw >= SHOT_DRAW_COUNT ||
      e.hit >= SHOT_HIT_COUNT) {
    return ShotFileError::Behaviour;
  }
  const bool laser = e.fire == SHOT_FIRE_LASER || e.fire == SHOT_FIRE_LASER_FOCUSED;
  // Periodic entries fire when the cycle frame mod interval is the phase.
  if (!laser && e.interval == 0) return ShotFileError::Interval;
  if (laser && (e.phase < 0 || e.phase >= SHOT_LASER_SLOTS)) return ShotFileError::LaserSlot;
  if (e.fire == SHOT_FIRE_LASER_FOCUSED && e.interval > SHOT_TRAIL_POINTS) return ShotFileError::TrailLength;
  if (e.origin < 0 || e.origin > 2) return ShotFileError::Origin;
  if (e.kind < 0 || e.kind > 5) return ShotFileError::Kind;
  if (!Finite(e.x) || !Finite(e.y) || !Finite(e.width) || !Finite(e.height) || !Finite(e.angle) ||
      !Finite(e.speed)) {
    return ShotFileError::NotFinite;
  }
  return ShotFileError::None;
}

ShotFileError Read(const uint8_t* data, size_t size, ShotFile* out) {
  ByteReader r(data, size);
  // The size is checked before any header field is read.
  if (size < SHOT_HEADER_SIZE) return ShotFileError::TooShort;
  ShotFileHeader& h = out->header;
  h.reserved = r.U16();
  const uint16_t levelCount = r.U16();
  h.bombsPerLife = r.F32();
  h.deathbombWindow = static_cast<int32_t>(r.U32());
  h.hitBoxSide = r.F32();
  h.grazeBoxSide = r.F32();
  h.itemFlySpeed = r.F32();
  h.itemBoxSide = r.F32();
  h.deathFraction = r.F32();
  h.itemCollectLine = r.F32();
  h.straightSpeed = r.F32();
  h.straightSpeedFocused = r.F32();
  h.diagonalSpeed = r.F32();
  h.diagonalSpeedFocused = r.F32();
  if (levelCount == 0) return ShotFileError::NoLevels;
  // The whole level table must fit after the header.
  if (size - SHOT_HEADER_SIZE < static_cast<size_t>(levelCount) * SHOT_LEVEL_SIZE) return ShotFileError::TooShort;
  const float headerValues[] = {h.bombsPerLife, h.hitBoxSide, h.grazeBoxSide, h.itemFlySpeed,
                                h.itemBoxSide, h.deathFraction, h.itemCollectLine, h.straightSpeed,
                                h.straightSpeedFocused, h.diagonalSpeed, h.diagonalSpeedFocused};
  for (float v : headerValues) {
    if (!Finite(v)) return ShotFileError::NotFinite;
  }
  if (h.deathbombWindow < 1) return ShotFileError::DeathbombWindow;
  if (h.deathFraction < 0.0f || h.deathFraction > 1.0f) return ShotFileError::DeathFraction;
  // Bombs per life are truncated to an int where used; a negative box would
  // make the player unhittable (or unable to graze or collect).
  if (h.bombsPerLife < 0.0f || h.bombsPerLife > 99.0f) return ShotFileError::BombsPerLife;
  if (h.hitBoxSide < 0.0f || h.grazeBoxSide < 0.0f || h.itemBoxSide < 0.0f || h.itemFlySpeed < 0.0f)
    return ShotFileError::NegativeSize;

  out->levels.resize(levelCount);
  std::vector<uint32_t> offsets(levelCount);
  for (uint16_t i = 0; i < levelCount; ++i) {
    offsets[i] = r.U32();
    out->levels[i].threshold = static_cast<int32_t>(r.U32());
  }
  // Since the last threshold lies above SHOT_MAX_POWER, no reachable power moves past it in
  // LevelForPower.
  if (out->levels.back().threshold <= SHOT_MAX_POWER) return ShotFileError::LastThreshold;

  // Each run of entries is read once. A list starting inside a run already
  // read (at a whole entry of it) is that run's tail; lists are visited by
  // ascending offset, so per offset mod 52 only the latest run can hold it.
  // Every entry position of the file is therefore read at most once.
  std::vector<uint16_t> order(levelCount);
  for (uint16_t i = 0; i < levelCount; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return offsets[a] < offsets[b]; });
  struct Run {
    size_t start = 0, end = 0;  // end: the terminator's position
    uint32_t first = 0;
  };
  // Runs are indexed by start offset mod SHOT_ENTRY_SIZE.
  Run runs[SHOT_ENTRY_SIZE];
  for (uint16_t i : order) {
    const size_t start = offsets[i];
    if (start >= size) return ShotFileError::ListOffset;
    ShotPowerLevel& level = out->levels[i];
    Run& run = runs[start % SHOT_ENTRY_SIZE];
    // A start at or past that run's terminator begins a new run; otherwise the list lies inside
    // the latest run and reuses its entries.
    if (run.end <= start) {
      run.start = start;
      run.first = static_cast<uint32_t>(out->entries.size());
      for (size_t pos = start;; pos += SHOT_ENTRY_SIZE) {
        if (size - pos < SHOT_TERMINATOR_SIZE) return ShotFileError::NoTerminator;
        r.Seek(pos);
        // A negative first field ends the list; the terminator needs only SHOT_TERMINATOR_SIZE
        // bytes.
        if (static_cast<int16_t>(r.U16()) < 0) {
          run.end = pos;
          break;
        }
        if (size - pos < SHOT_ENTRY_SIZE) return ShotFileError::NoTerminator;
        r.Seek(pos);
        ShotEntry e;
        ReadEntry(r, &e);
        ShotFileError fault = CheckEntry(e);
        if (fault != ShotFileError::None) return fault;
        out->entries.push_back(e);
      }
    }
    // For example, a run at 100 holding 3 entries ends at 256; a list starting at 152 then skips 1
    // entry and gets count 2.
    const uint32_t skipped = static_cast<uint32_t>((start - run.start) / SHOT_ENTRY_SIZE);
    level.first = run.first + skipped;
    level.count = static_cast<uint32_t>((run.end - run.start) / SHOT_ENTRY_SIZE) - skipped;
    // Firing tries the first entry before it looks for the end of the list.
    if (level.count == 0) return ShotFileError::EmptyList;
  }
  return ShotFileError::None;
}

}  // namespace

size_t ShotFile::LevelForPower(int power) const {
  // Counts the thresholds the power reaches, but never past the last level. With thresholds 10, 50
  // and 200, power 0 gives level 0, power 10 gives 1, and power 60 gives 2.
  size_t i = 0;
  while (i + 1 < levels.size() && power >= levels[i].threshold) ++i;
  return i;
}

const char* ShotFileErrorName(ShotFileError error) {
  switch (error) {
    case ShotFileError::None: return "none";
    case ShotFileError::TooShort: return "too short";
    case ShotFileError::NoLevels: return "no power levels";
    case ShotFileError::LastThreshold: return "last threshold not above the highest power";
    case ShotFileError::ListOffset: return "entry list outside the file";
    case ShotFileError::NoTerminator: return "entry list without its end";
    case ShotFileError::EmptyList: return "empty entry list";
    case ShotFileError::Behaviour: return "behaviour number outside its table";
    case ShotFileError::Interval: return "periodic entry with interval 0";
    case ShotFileError::LaserSlot: return "laser slot outside 0 to 2";
    case ShotFileError::TrailLength: return "trail longer than 16 points";
    case ShotFileError::Origin: return "origin outside 0 to 2";
    case ShotFileError::Kind: return "kind outside 0 to 5";
    case ShotFileError::DeathbombWindow: return "deathbomb window below 1";
    case ShotFileError::NotFinite: return "value not finite";
    case ShotFileError::DeathFraction: return "death fraction outside 0 to 1";
    case ShotFileError::BombsPerLife: return "bombs per life outside 0 to 99";
    case ShotFileError::NegativeSize: return "negative box side or item speed";
  }
  // Values outside the enum.
  return "?";
}

bool ReadShotFile(const uint8_t* data, size_t size, ShotFile* out, ShotFileError* error) {
  *out = ShotFile{};
  ShotFileError result = data != nullptr ? Read(data, size, out) : ShotFileError::TooShort;
  if (result != ShotFileError::None) *out = ShotFile{};
  if (error != nullptr) *error = result;
  return result == ShotFileError::None;
}

std::vector<uint8_t> WriteShotFile(const ShotFileDesc& desc) {
  ByteWriter w;
  const ShotFileHeader& h = desc.header;
  w.U16(h.reserved);
  w.U16(static_cast<uint16_t>(desc.levels.size()));
  w.F32(h.bombsPerLife);
  w.I32(h.deathbombWindow);
  w.F32(h.hitBoxSide);
  w.F32(h.grazeBoxSide);
  w.F32(h.itemFlySpeed);
  w.F32(h.itemBoxSide);
  w.F32(h.deathFraction);
  w.F32(h.itemCollectLine);
  w.F32(h.straightSpeed);
  w.F32(h.straightSpeedFocused);
  w.F32(h.diagonalSpeed);
  w.F32(h.diagonalSpeedFocused);
  // The lists follow the level table, each closed by a whole entry whose
  // interval is -1.
  std::vector<uint32_t> listOffsets;
  // Lists sit back to back after the level table, each taking its entries plus one terminator
  // entry. With two levels and lists of 3 and 1 entries, the lists start at header+2 level sizes
  // and 4 entry sizes after that.
  uint32_t offset = static_cast<uint32_t>(SHOT_HEADER_SIZE + SHOT_LEVEL_SIZE * desc.levels.size());
  for (const auto& list : desc.lists) {
    listOffsets.push_back(offset);
    offset += static_cast<uint32_t>((list.size() + 1) * SHOT_ENTRY_SIZE);
  }
  for (const auto& level : desc.levels) {
    // A level naming a list that does not exist gets offset 0xffffffff, which Read rejects as
    // outside any smaller file.
    w.U32(level.list < listOffsets.size() ? listOffsets[level.list] : 0xffffffffu);
    w.I32(level.threshold);
  }
  for (const auto& list : desc.lists) {
    for (const ShotEntry& e : list) {
      w.I16(e.interval);
      w.I16(e.phase);
      w.F32(e.x);
      w.F32(e.y);
      w.F32(e.width);
      w.F32(e.height);
      w.F32(e.angle);
      w.F32(e.speed);
      w.I16(e.damage);
      w.I8(e.origin);
      w.I8(e.kind);
      w.I16(e.script);
      w.I16(e.sound);
      w.U32(e.fire);
      w.U32(e.tick);
      w.U32(e.draw);
      w.U32(e.hit);
    }
    // The terminator is interval -1, padded with zeros to a full entry.
    w.I16(-1);
    w.Zeros(SHOT_ENTRY_SIZE - 2);
  }
  return std::move(w.Buffer());
}
