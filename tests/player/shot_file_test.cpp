// The shot-file reader and writer against a file laid out by hand at the
// format's offsets; then against files made by the one writer: shared lists,
// the power-level choice, and every kind of damaged file it must refuse.
#include "player/shot_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Builds a header that the reader accepts. Its values sit inside the ranges that
// DamagedFilesAreRefused probes: a deathbomb window above 0, a death fraction between 0 and 1,
// bombs per life from 0 to 99, and sizes that are finite and not negative. Each diagonal speed is
// its straight speed divided by sqrt 2, so 4 / 1.4142 gives 2.8284.
ShotFileHeader Header() {
  ShotFileHeader h{};
  h.bombsPerLife = 3.0f;
  h.deathbombWindow = 8;
  h.hitBoxSide = 2.0f;
  h.grazeBoxSide = 40.0f;
  h.itemFlySpeed = 8.0f;
  h.itemBoxSide = 24.0f;
  h.deathFraction = 0.5f;
  h.itemCollectLine = 128.0f;
  h.straightSpeed = 4.0f;
  h.straightSpeedFocused = 2.0f;
  h.diagonalSpeed = 2.8284f;
  h.diagonalSpeedFocused = 1.4142f;
  return h;
}

// Makes a SHOT_FIRE_PERIODIC entry, where only interval, phase and script vary. Origin 0 and kind
// 0 lie below the first values the reader refuses, which are 3 and 6. The script number marks each
// entry, so tests can tell which list position a level starts from.
ShotEntry Periodic(int16_t interval, int16_t phase, int16_t script) {
  ShotEntry e{};
  e.interval = interval;
  e.phase = phase;
  e.x = -8.0f;
  e.y = -4.0f;
  e.width = 12.0f;
  e.height = 16.0f;
  e.angle = -1.5707964f;
  e.speed = 12.0f;
  e.damage = 10;
  e.origin = 0;
  e.kind = 0;
  e.script = script;
  e.sound = -1;
  e.fire = SHOT_FIRE_PERIODIC;
  return e;
}

// Creates three power levels over two lists, with 1 entry and 2 entries. Each level pair is {list
// index, threshold}. The last threshold is 999, because setting it to 128 is refused as
// LastThreshold.
ShotFileDesc Desc() {
  ShotFileDesc s;
  s.header = Header();
  s.lists = {{Periodic(3, 1, 1024)}, {Periodic(2, 0, 1025), Periodic(4, 2, 1026)}};
  // Levels 1 and 2 share the second list.
  s.levels = {{0, 8}, {1, 16}, {1, 999}};
  return s;
}

// Reads the bytes and returns the reported error. It also checks two things on the way: the bool
// result must agree with error == None, and a failed read must leave no levels or entries behind
// in the output.
ShotFileError ReadError(const std::vector<uint8_t>& bytes) {
  ShotFile file;
  ShotFileError error = ShotFileError::None;
  bool ok = ReadShotFile(bytes.data(), bytes.size(), &file, &error);
  EXPECT_EQ(ok, error == ShotFileError::None);
  if (!ok) {
    EXPECT_TRUE(file.levels.empty() && file.entries.empty());
  }
  return error;
}

// Writes v little-endian into the four bytes starting at at. The vector is not resized, so at + 4
// must already fit inside it.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Stores the float's bit pattern through memcpy, so NaN and infinity reach the file unchanged.
void PutF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(b, at, v);
}

}  // namespace

// Two levels over one list of two entries, every field a value of its own,
// laid out byte by byte at the format's offsets.
std::vector<uint8_t> HandLaidShotFile() {
  // The buffer is a 0x34-byte header, two 8-byte level records, and three 52-byte entries: two
  // real entries plus the terminator. That is 52 + 16 + 156 = 224 bytes, all zero until written.
  std::vector<uint8_t> b(0x34 + 2 * 8 + 3 * 52, 0);
  auto u16 = [&](size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto f32 = [&](size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(at, v);
  };
  // A non-zero reserved value shows that the field survives both the read and the write-back.
  u16(0x00, 0xBEEF);  // reserved
  u16(0x02, 2);       // levels
  f32(0x04, 2.5f);    // bombs per life
  u32(0x08, 9);       // deathbomb window
  f32(0x0c, 3.0f);    // hit box
  f32(0x10, 41.0f);   // graze box
  f32(0x14, 7.5f);    // item fly speed
  f32(0x18, 25.0f);   // item box
  f32(0x1c, 0.375f);  // death fraction
  f32(0x20, 130.0f);  // collect line
  f32(0x24, 4.25f);   // straight
  f32(0x28, 2.125f);  // straight, focused
  f32(0x2c, 3.0625f); // diagonal
  f32(0x30, 1.5625f); // diagonal, focused
  // The list starts right after the level table, at 0x44. Both level records are {offset,
  // threshold} pairs that point at it, so the two levels share one list.
  const uint32_t list = 0x34 + 2 * 8;
  u32(0x34, list);
  u32(0x38, 64);
  u32(0x3c, list);
  u32(0x40, 200);
  // Entry 0: periodic from the left option.
  size_t e = list;
  u16(e + 0x00, 5);            // interval
  u16(e + 0x02, 3);            // phase
  f32(e + 0x04, -12.0f);       // x
  f32(e + 0x08, -6.0f);        // y
  f32(e + 0x0c, 14.0f);        // width
  f32(e + 0x10, 18.0f);        // height
  f32(e + 0x14, -1.25f);       // angle
  f32(e + 0x18, 11.0f);        // speed
  u16(e + 0x1c, 23);           // damage
  b[e + 0x1e] = 1;             // origin
  b[e + 0x1f] = 3;             // kind
  u16(e + 0x20, 1027);         // script
  // The field is read as signed, so 0xFFFF becomes sound -1.
  u16(e + 0x22, 0xFFFF);       // sound -1
  u32(e + 0x24, 1);            // fire
  u32(e + 0x28, 3);            // tick
  u32(e + 0x2c, 1);            // draw
  u32(e + 0x30, 2);            // hit
  // Entry 1: a focused laser trail in slot 2.
  e += 52;
  u16(e + 0x00, 12);
  u16(e + 0x02, 2);
  f32(e + 0x04, 8.0f);
  f32(e + 0x08, -20.0f);
  f32(e + 0x0c, 6.0f);
  f32(e + 0x10, 600.0f);
  f32(e + 0x14, -1.5f);
  f32(e + 0x18, 0.5f);
  u16(e + 0x1c, 4);
  b[e + 0x1e] = 2;
  b[e + 0x1f] = 5;
  u16(e + 0x20, 1040);
  u16(e + 0x22, 17);
  u32(e + 0x24, 3);
  u32(e + 0x28, 5);
  u32(e + 0x2c, 0);
  u32(e + 0x30, 0);
  // The terminator: interval -1.
  e += 52;
  // Only the interval of -1 marks the end of the list. The rest of the terminator's 52 bytes stay
  // zero but still count in the file size.
  u16(e + 0x00, 0xFFFF);
  return b;
}

TEST(ShotFile, AFileLaidOutByHandIsReadFieldByFieldAndWrittenBackToTheSameBytes) {
  const std::vector<uint8_t> bytes = HandLaidShotFile();
  ShotFile file;
  ShotFileError error = ShotFileError::None;
  ASSERT_TRUE(ReadShotFile(bytes.data(), bytes.size(), &file, &error)) << ShotFileErrorName(error);
  const ShotFileHeader& h = file.header;
  EXPECT_EQ(h.reserved, 0xBEEF);
  EXPECT_EQ(h.bombsPerLife, 2.5f);
  EXPECT_EQ(h.deathbombWindow, 9);
  EXPECT_EQ(h.hitBoxSide, 3.0f);
  EXPECT_EQ(h.grazeBoxSide, 41.0f);
  EXPECT_EQ(h.itemFlySpeed, 7.5f);
  EXPECT_EQ(h.itemBoxSide, 25.0f);
  EXPECT_EQ(h.deathFraction, 0.375f);
  EXPECT_EQ(h.itemCollectLine, 130.0f);
  EXPECT_EQ(h.straightSpeed, 4.25f);
  EXPECT_EQ(h.straightSpeedFocused, 2.125f);
  EXPECT_EQ(h.diagonalSpeed, 3.0625f);
  EXPECT_EQ(h.diagonalSpeedFocused, 1.5625f);
  ASSERT_EQ(file.levels.size(), 2u);
  EXPECT_EQ(file.levels[0].threshold, 64);
  EXPECT_EQ(file.levels[1].threshold, 200);
  ASSERT_EQ(file.levels[1].count, 2u);
  // Both levels point at the same offset, so level 1's entries are the list as laid out above.
  const ShotEntry& a = file.LevelEntries(1)[0];
  EXPECT_EQ(a.interval, 5);
  EXPECT_EQ(a.phase, 3);
  EXPECT_EQ(a.x, -12.0f);
  EXPECT_EQ(a.y, -6.0f);
  EXPECT_EQ(a.width, 14.0f);
  EXPECT_EQ(a.height, 18.0f);
  EXPECT_EQ(a.angle, -1.25f);
  EXPECT_EQ(a.speed, 11.0f);
  EXPECT_EQ(a.damage, 23);
  EXPECT_EQ(a.origin, 1);
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(a.script, 1027);
  EXPECT_EQ(a.sound, -1);
  EXPECT_EQ(a.fire, 1u);
  EXPECT_EQ(a.tick, 3u);
  EXPECT_EQ(a.draw, 1u);
  EXPECT_EQ(a.hit, 2u);
  const ShotEntry& l = file.LevelEntries(1)[1];
  EXPECT_EQ(l.interval, 12);
  EXPECT_EQ(l.phase, 2);
  EXPECT_EQ(l.x, 8.0f);
  EXPECT_EQ(l.y, -20.0f);
  EXPECT_EQ(l.width, 6.0f);
  EXPECT_EQ(l.height, 600.0f);
  EXPECT_EQ(l.angle, -1.5f);
  EXPECT_EQ(l.speed, 0.5f);
  EXPECT_EQ(l.damage, 4);
  EXPECT_EQ(l.origin, 2);
  EXPECT_EQ(l.kind, 5);
  EXPECT_EQ(l.script, 1040);
  EXPECT_EQ(l.sound, 17);
  EXPECT_EQ(l.fire, 3u);
  EXPECT_EQ(l.tick, 5u);
  EXPECT_EQ(l.draw, 0u);
  EXPECT_EQ(l.hit, 0u);
  EXPECT_EQ(file.LevelEntries(0)[1].sound, 17);  // the shared list, once per level

  // The writer lays the same file out to the same bytes.
  ShotFileDesc desc;
  // The header is copied whole, including reserved 0xBEEF, so every header byte must come back
  // unchanged.
  desc.header = h;
  desc.lists = {{a, l}};
  // Both levels name list 0. The writer emits the list once at 0x44, which reproduces the
  // hand-laid offsets exactly.
  desc.levels = {{0, 64}, {0, 200}};
  EXPECT_EQ(WriteShotFile(desc), bytes);
}

TEST(ShotFile, RoundTripGivesEveryLevelItsOwnEntries) {
  std::vector<uint8_t> bytes = WriteShotFile(Desc());
  // Header, three levels, two lists of 1 + 1 and 2 + 1 entries.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(0x34 + 3 * 8 + 5 * 52));
  ShotFile file;
  ASSERT_TRUE(ReadShotFile(bytes.data(), bytes.size(), &file));
  EXPECT_EQ(file.header.deathbombWindow, 8);
  EXPECT_FLOAT_EQ(file.header.diagonalSpeedFocused, 1.4142f);
  ASSERT_EQ(file.levels.size(), 3u);
  EXPECT_EQ(file.levels[0].count, 1u);
  EXPECT_EQ(file.levels[1].count, 2u);
  EXPECT_EQ(file.levels[2].count, 2u);
  // The shared list is read once; both levels hold its two entries.
  EXPECT_EQ(file.LevelEntries(1), file.LevelEntries(2));
  EXPECT_EQ(file.LevelEntries(2)[1].script, 1026);
  EXPECT_EQ(file.LevelEntries(0)[0].interval, 3);
  EXPECT_EQ(file.LevelEntries(0)[0].phase, 1);
  EXPECT_FLOAT_EQ(file.LevelEntries(0)[0].angle, -1.5707964f);
  // The loaded entries are the 3 distinct real entries. The shared list is stored once, and
  // terminators are not kept.
  EXPECT_EQ(file.entries.size(), 3u);
}

// Levels sharing one list, or starting at every entry of one list, cost no
// more than the file: the loaded entries never outnumber the file's entries
// (file size / 52) and a level record costs 12 bytes per 8 of the file.
TEST(ShotFile, SharedListsLoadWithinTheFileSize) {
  // The shared-list test defines each case as a level count, the length of the single list, and
  // whether levels start at varying points in that list.
  struct Case {
    const char* name;
    size_t levels;
    size_t listLength;
    bool tails;  // level i starts at entry i % listLength of the list
  };
  const Case cases[] = {
      {"65535 levels on one 400-entry list", 65535, 400, false},
      {"10000 levels on every tail of one list", 10000, 10000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShotFileDesc desc;
    desc.header = Header();
    std::vector<ShotEntry> list;
    for (size_t k = 0; k < c.listLength; ++k) list.push_back(Periodic(3, 1, static_cast<int16_t>(k)));
    desc.lists.push_back(list);
    for (size_t i = 0; i < c.levels; ++i) desc.levels.push_back({0, 999});
    std::vector<uint8_t> bytes = WriteShotFile(desc);
    if (c.tails) {
      for (size_t i = 0; i < c.levels; ++i) {
        const size_t at = 0x34 + 8 * i;
        // This patches each level's offset to point partway into the list. Entries start after the
        // level table at 0x34 + 8 * levels, and each is 52 bytes. For example, with 10000 levels,
        // level 3 points at 0x34 + 80000 + 156. Every tail ends at the same terminator.
        const uint32_t offset = static_cast<uint32_t>(0x34 + 8 * c.levels + 52 * (i % c.listLength));
        PutU32(bytes, at, offset);
      }
    }
    ShotFile file;
    ASSERT_TRUE(ReadShotFile(bytes.data(), bytes.size(), &file));
    ASSERT_EQ(file.levels.size(), c.levels);
    // The limit is how many 52-byte entries could fit in the file at all. Sharing must not
    // multiply the stored entries past that.
    EXPECT_LE(file.entries.size(), bytes.size() / SHOT_ENTRY_SIZE);
    // However many levels or tails point into the list, its entries are held once.
    EXPECT_EQ(file.entries.size(), c.listLength);
    // This bounds the memory held by the loaded file at twice the file size. It counts the stored
    // entries plus one record per level.
    const size_t held = file.entries.size() * sizeof(ShotEntry) + file.levels.size() * sizeof(ShotPowerLevel);
    EXPECT_LE(held, 2 * bytes.size());
    // Each level still holds its own list from its own start.
    for (size_t i : {size_t{0}, size_t{1}, c.levels / 2, c.levels - 1}) {
      // A level starting at entry skip holds the rest of the list, and its first entry's script
      // equals skip. That works because script k was given to entry k.
      const size_t skip = c.tails ? i % c.listLength : 0;
      ASSERT_EQ(file.levels[i].count, c.listLength - skip) << i;
      EXPECT_EQ(file.LevelEntries(i)[0].script, static_cast<int16_t>(skip)) << i;
    }
  }
}

// The thresholds here are 8, 16 and 999. Power 7 is below 8, so it picks level 0. Power 8 does not
// exceed 8, so the first threshold above it is 16, giving level 1. Powers 16 and 128 fall under
// 999, giving level 2.
TEST(ShotFile, LevelIsTheFirstWhoseThresholdExceedsThePower) {
  std::vector<uint8_t> bytes = WriteShotFile(Desc());
  ShotFile file;
  ASSERT_TRUE(ReadShotFile(bytes.data(), bytes.size(), &file));
  const struct {
    int power;
    size_t level;
  } cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {128, 2}};
  for (const auto& c : cases) EXPECT_EQ(file.LevelForPower(c.power), c.level) << "power " << c.power;
}

TEST(ShotFile, LasersAndTrailsTakeTheirOwnIntervalRules) {
  ShotFileDesc s = Desc();
  // For lasers the phase is the slot number. Slot 2 is accepted while 3 and -1 are refused, and
  // the interval is the duration, which may be 0.
  ShotEntry laser = Periodic(0, 2, 1030);  // a slot's duration may be 0
  laser.fire = SHOT_FIRE_LASER;
  // For focused lasers the interval is the trail length. 16 is accepted and 17 is refused as
  // TrailLength. Tick 5, draw 1 and hit 2 are the highest values accepted here, because tick 6,
  // draw 2 and hit 3 are refused as Behaviour.
  ShotEntry trail = Periodic(16, 0, 1031);  // 16 points is the most
  trail.fire = SHOT_FIRE_LASER_FOCUSED;
  trail.tick = 5;
  trail.draw = 1;
  trail.hit = 2;
  s.lists[0].push_back(laser);
  s.lists[0].push_back(trail);
  std::vector<uint8_t> bytes = WriteShotFile(s);
  EXPECT_EQ(ReadError(bytes), ShotFileError::None);
}

// Every damaged file is refused with its reason, never read past its end.
TEST(ShotFile, DamagedFilesAreRefused) {
  // kLevels is where the first level record's list offset sits. kFirstEntry is list 0's first
  // entry, after the three level records. Adding 0x14 to it reaches that entry's angle.
  const size_t kLevels = 0x34;
  const size_t kFirstEntry = 0x34 + 3 * 8;  // the first list's entry
  const struct {
    const char* what;
    std::function<void(ShotFileDesc&)> desc;
    std::function<void(std::vector<uint8_t>&)> bytes;
    ShotFileError error;
  } cases[] = {
      {"header cut", nullptr, [](auto& b) { b.resize(0x30); }, ShotFileError::TooShort},
      {"level table cut", nullptr, [](auto& b) { b.resize(0x34 + 20); }, ShotFileError::TooShort},
      {"no levels", [](auto& s) { s.levels.clear(); }, nullptr, ShotFileError::NoLevels},
      {"last threshold 128", [](auto& s) { s.levels.back().threshold = 128; }, nullptr,
       ShotFileError::LastThreshold},
      {"list offset past the end", nullptr, [&](auto& b) { PutU32(b, kLevels, 0x7fffffff); },
       ShotFileError::ListOffset},
      {"list at the very end", nullptr, [&](auto& b) { PutU32(b, kLevels, static_cast<uint32_t>(b.size() - 1)); },
       ShotFileError::NoTerminator},
      {"terminator cut off", nullptr, [](auto& b) { b.resize(b.size() - 52); }, ShotFileError::NoTerminator},
      {"empty list", [](auto& s) { s.lists[0].clear(); }, nullptr, ShotFileError::EmptyList},
      {"fire 6", [](auto& s) { s.lists[0][0].fire = 6; }, nullptr, ShotFileError::Behaviour},
      {"tick 6", [](auto& s) { s.lists[0][0].tick = 6; }, nullptr, ShotFileError::Behaviour},
      {"draw 2", [](auto& s) { s.lists[1][1].draw = 2; }, nullptr, ShotFileError::Behaviour},
      {"hit 3", [](auto& s) { s.lists[0][0].hit = 3; }, nullptr, ShotFileError::Behaviour},
      {"periodic interval 0", [](auto& s) { s.lists[0][0].interval = 0; }, nullptr, ShotFileError::Interval},
      {"aimed interval 0",
       [](auto& s) {
         // Aimed fire needs a non-zero interval, just as periodic fire does. Only the laser kinds
         // may use 0.
         s.lists[0][0].fire = SHOT_FIRE_AT_TARGET;
         s.lists[0][0].interval = 0;
       },
       nullptr, ShotFileError::Interval},
      {"laser slot 3",
       [](auto& s) {
         s.lists[0][0].fire = SHOT_FIRE_LASER;
         s.lists[0][0].phase = 3;
       },
       nullptr, ShotFileError::LaserSlot},
      {"laser slot -1",
       [](auto& s) {
         s.lists[0][0].fire = SHOT_FIRE_LASER_FOCUSED;
         s.lists[0][0].phase = -1;
       },
       nullptr, ShotFileError::LaserSlot},
      {"trail of 17",
       [](auto& s) {
         s.lists[0][0].fire = SHOT_FIRE_LASER_FOCUSED;
         s.lists[0][0].interval = 17;
         s.lists[0][0].phase = 2;
       },
       nullptr, ShotFileError::TrailLength},
      {"origin 3", [](auto& s) { s.lists[0][0].origin = 3; }, nullptr, ShotFileError::Origin},
      {"kind 6", [](auto& s) { s.lists[0][0].kind = 6; }, nullptr, ShotFileError::Kind},
      {"deathbomb window 0", [](auto& s) { s.header.deathbombWindow = 0; }, nullptr,
       ShotFileError::DeathbombWindow},
      {"infinite speed", [](auto& s) { s.lists[1][0].speed = std::numeric_limits<float>::infinity(); }, nullptr,
       ShotFileError::NotFinite},
      {"NaN straight speed", nullptr, [](auto& b) { PutF32(b, 0x24, std::nanf("")); }, ShotFileError::NotFinite},
      {"NaN entry angle", nullptr, [&](auto& b) { PutF32(b, kFirstEntry + 0x14, std::nanf("")); },
       ShotFileError::NotFinite},
      {"death fraction 1.5", [](auto& s) { s.header.deathFraction = 1.5f; }, nullptr,
       ShotFileError::DeathFraction},
      {"death fraction -0.1", [](auto& s) { s.header.deathFraction = -0.1f; }, nullptr,
       ShotFileError::DeathFraction},
      {"bombs per life 1e10", [](auto& s) { s.header.bombsPerLife = 1e10f; }, nullptr, ShotFileError::BombsPerLife},
      {"bombs per life 99.5", [](auto& s) { s.header.bombsPerLife = 99.5f; }, nullptr, ShotFileError::BombsPerLife},
      {"bombs per life -1", [](auto& s) { s.header.bombsPerLife = -1.0f; }, nullptr, ShotFileError::BombsPerLife},
      {"bombs per life 99", [](auto& s) { s.header.bombsPerLife = 99.0f; }, nullptr, ShotFileError::None},
      {"bombs per life 0", [](auto& s) { s.header.bombsPerLife = 0.0f; }, nullptr, ShotFileError::None},
      {"hit box -2", [](auto& s) { s.header.hitBoxSide = -2.0f; }, nullptr, ShotFileError::NegativeSize},
      {"graze box -40", [](auto& s) { s.header.grazeBoxSide = -40.0f; }, nullptr, ShotFileError::NegativeSize},
      {"item box -0.5", [](auto& s) { s.header.itemBoxSide = -0.5f; }, nullptr, ShotFileError::NegativeSize},
      {"item fly speed -8", [](auto& s) { s.header.itemFlySpeed = -8.0f; }, nullptr, ShotFileError::NegativeSize},
      {"boxes and speed 0",
       [](auto& s) {
         // Zero sizes and a zero fly speed are accepted, as shown by the None result. Only values
         // below zero are refused.
         s.header.hitBoxSide = s.header.grazeBoxSide = s.header.itemBoxSide = s.header.itemFlySpeed = 0.0f;
       },
       nullptr, ShotFileError::None},
  };
  // Each case starts from a fresh Desc. Descriptor damage is applied before writing, and byte
  // damage is applied to the written file. Cases that expect None confirm that the boundary values
  // are accepted.
  for (const auto& c : cases) {
    ShotFileDesc desc = Desc();
    if (c.desc) c.desc(desc);
    std::vector<uint8_t> bytes = WriteShotFile(desc);
    if (c.bytes) c.bytes(bytes);
    // The second ReadError call only fills in the failure message with the error actually
    // reported.
    EXPECT_EQ(ReadError(bytes), c.error) << c.what << ": " << ShotFileErrorName(ReadError(bytes));
  }
  ShotFile file;
  ShotFileError error;
  // A null buffer of size 0 is reported as TooShort, without the reader touching the pointer.
  EXPECT_FALSE(ReadShotFile(nullptr, 0, &file, &error));
  EXPECT_EQ(error, ShotFileError::TooShort);
}
