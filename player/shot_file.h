// The player's shot files (.sht): a header of player parameters, a table of
// power levels and, per level, a list of shot entries that say when a shot
// fires, from where, how large and fast it is, what it costs enemies, its
// sprite script and sound, and which fire, tick, draw and hit behaviours it
// has.
//
// File layout (little-endian, offsets from the start of the file):
//   0x00 u16 reserved          0x02 u16 level count n
//   0x04 f32 bombs per life    0x08 i32 deathbomb window (frames)
//   0x0c f32 hit box side      0x10 f32 graze box side
//   0x14 f32 item fly speed    0x18 f32 item box side
//   0x1c f32 death fraction of the Quendle gauge
//   0x20 f32 item collect line
//   0x24 f32 straight speed    0x28 f32 straight speed, focused
//   0x2c f32 diagonal speed    0x30 f32 diagonal speed, focused (per axis)
//   0x34 n × { u32 offset of the level's entry list, i32 power threshold }
// An entry list is consecutive 52-byte entries ended by one whose interval
// (its first field) is negative; of that terminator only the interval is
// read. Lists may be shared by several levels.
//
// The reader keeps nothing of the file image: it validates the whole file
// and copies the header and the entries into a ShotFile; no offset is ever
// turned into a pointer. Each entry of the file is copied once: levels whose
// lists are the same (or one the tail of another) share those entries, so
// the loaded entries never outnumber the file's bytes (with lists at whole
// entries of each other, its 52-byte entries). A level is still a list of
// its own: the laser slots tell entries apart by level and entry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum : int {
  SHOT_HEADER_SIZE = 0x34,
  SHOT_LEVEL_SIZE = 8,
  SHOT_ENTRY_SIZE = 52,
  SHOT_TERMINATOR_SIZE = 2,  // only the interval of the closing entry
  SHOT_TRAIL_POINTS = 16,
  SHOT_LASER_SLOTS = 3,
  SHOT_MAX_POWER = 128,
};

// Behaviour numbers of the four tables (0 is "none"; fire 0 acts as 1).
enum ShotFireBehaviour : uint32_t {
  SHOT_FIRE_DEFAULT = 0,
  SHOT_FIRE_PERIODIC = 1,
  SHOT_FIRE_LASER = 2,          // interval: the slot's duration; phase: the slot
  SHOT_FIRE_LASER_FOCUSED = 3,  // interval: the trail length; phase: the slot
  SHOT_FIRE_AT_TARGET = 4,
  SHOT_FIRE_ALONG_AIM = 5,
  SHOT_FIRE_COUNT = 6,
};
enum : uint32_t {
  SHOT_TICK_COUNT = 6,  // none, homing, homing fast, rising, laser, laser trail
  SHOT_DRAW_COUNT = 2,  // none, trail
  SHOT_HIT_COUNT = 3,   // none, burst, laser spark
};

struct ShotFileHeader {
  uint16_t reserved;
  float bombsPerLife;  // truncated where used
  int32_t deathbombWindow;
  float hitBoxSide;
  float grazeBoxSide;
  float itemFlySpeed;
  float itemBoxSide;
  float deathFraction;  // of the Quendle gauge lost on death, 0 to 1
  float itemCollectLine;
  float straightSpeed;
  float straightSpeedFocused;
  float diagonalSpeed;
  float diagonalSpeedFocused;
};

struct ShotEntry {
  int16_t interval;  // frames; a negative value closes a list
  int16_t phase;     // for fire behaviours 2 and 3 the laser slot
  float x, y;        // offset from the origin
  float width, height;
  float angle;  // radians, -pi/2 straight up
  float speed;
  int16_t damage;
  int8_t origin;  // 0 the player, 1 the left option, 2 the right option
  int8_t kind;    // 0 to 5
  int16_t script;
  int16_t sound;  // negative: none
  uint32_t fire, tick, draw, hit;  // behaviour numbers
};

struct ShotPowerLevel {
  int32_t threshold;  // the level applies while power < threshold
  uint32_t first;     // index of its first entry in ShotFile::entries (maybe shared)
  uint32_t count;     // entries in its list (at least 1)
};

struct ShotFile {
  ShotFileHeader header;
  std::vector<ShotPowerLevel> levels;
  std::vector<ShotEntry> entries;  // every run of entries in the file, once

  const ShotEntry* LevelEntries(size_t level) const { return entries.data() + levels[level].first; }
  // The level for a power value: the first whose threshold exceeds it (the
  // last threshold exceeds the highest power, so one always does).
  size_t LevelForPower(int power) const;
};

// Why a shot file was refused.
enum class ShotFileError {
  None,
  TooShort,          // shorter than the header or its level table
  NoLevels,
  LastThreshold,     // the last level's threshold does not exceed 128
  ListOffset,        // a level's list starts outside the file
  NoTerminator,      // a list runs past the end of the file
  EmptyList,         // a list whose first entry closes it
  Behaviour,         // a fire, tick, draw or hit number outside its table
  Interval,          // a periodic entry with interval 0
  LaserSlot,         // a laser entry's slot outside 0 to 2
  TrailLength,       // a focused laser's trail above 16 points
  Origin,            // outside 0 to 2
  Kind,              // outside 0 to 5
  DeathbombWindow,   // below 1 frame
  NotFinite,         // a speed, offset, box, angle or header value not finite
  DeathFraction,     // outside 0 to 1
  BombsPerLife,      // outside 0 to 99
  NegativeSize,      // a negative hit, graze or item box side or item fly speed
};
const char* ShotFileErrorName(ShotFileError error);

// Validates data and fills out. False (out left empty) with the reason in
// *error when the file is not a well-formed shot file.
bool ReadShotFile(const uint8_t* data, size_t size, ShotFile* out, ShotFileError* error = nullptr);

// The one writer. Each level names the list it uses (lists may be shared);
// every list gets its terminator.
struct ShotFileDesc {
  ShotFileHeader header;
  std::vector<std::vector<ShotEntry>> lists;
  struct Level {
    uint32_t list;
    int32_t threshold;
  };
  std::vector<Level> levels;
};
std::vector<uint8_t> WriteShotFile(const ShotFileDesc& desc);
