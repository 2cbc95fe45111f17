// Seeds for the fuzz targets, made with the formats' own writers: files whose
// tables share one list or run many times over, the shape that makes a
// reader that resolves each reference on its own cost far more than the
// file, and a script that runs one loop over and over. Each target's budget
// in scripts/test.sh must hold them.
//
//   sharing_seeds <corpus folder>   writes <folder>/fuzz_<name>/sharing_*
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/dialogue_file.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "player/shot_file.h"
#include "stage/std_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

bool Save(const std::string& folder, const char* target, const char* name, const Bytes& bytes) {
  const std::string dir = folder + "/" + target;
  mkdir(folder.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// 65,535 levels on one 400-entry list (545 KB), and 4,000 levels each on
// another tail of one 4,000-entry list.
Bytes SharedShotFile(bool tails) {
  ShotFileDesc desc{};
  desc.header.bombsPerLife = 3.0f;
  desc.header.deathbombWindow = 8;
  desc.header.hitBoxSide = 2.0f;
  desc.header.grazeBoxSide = 40.0f;
  desc.header.deathFraction = 0.5f;
  const size_t levels = tails ? 4000 : 65535, length = tails ? 4000 : 400;
  std::vector<ShotEntry> list;
  for (size_t k = 0; k < length; ++k) {
    ShotEntry e{};
    e.interval = static_cast<int16_t>(1 + k % 5);
    e.width = e.height = 8.0f;
    e.angle = -1.5707964f;
    e.speed = 10.0f;
    e.damage = 5;
    e.script = static_cast<int16_t>(k % 4);
    e.sound = -1;
    e.fire = SHOT_FIRE_PERIODIC;
    list.push_back(e);
  }
  desc.lists.push_back(list);
  for (size_t i = 0; i < levels; ++i) desc.levels.push_back({0, i + 1 == levels ? 999 : static_cast<int32_t>(i)});
  Bytes b = WriteShotFile(desc);
  if (tails) {
    for (size_t i = 0; i < levels; ++i) {
      Put32(b, SHOT_HEADER_SIZE + SHOT_LEVEL_SIZE * i,
            static_cast<uint32_t>(SHOT_HEADER_SIZE + SHOT_LEVEL_SIZE * levels + SHOT_ENTRY_SIZE * i));
    }
  }
  return b;
}

// 4,096 scripts entering one run of 12,000 instructions without an end, every
// second instruction (64 KB).
Bytes SharedDialogueFile() {
  constexpr uint32_t kScripts = 4096, kRun = 12000;
  std::vector<DialogueSourceInstruction> run;
  for (uint32_t k = 0; k < kRun; ++k) run.push_back({static_cast<uint16_t>(k), DIALOGUE_RELEASE_HOLD});
  const Bytes one = WriteDialogueFile({run});
  const uint32_t start = 4 + 4 * kScripts;
  Bytes b(start, 0);
  b.insert(b.end(), one.begin() + 8, one.end());
  Put32(b, 0, kScripts);
  for (uint32_t i = 0; i < kScripts; ++i) Put32(b, 4 + 4 * i, start + 4 * 2 * i);
  return b;
}

// 2,048 scripts on one 4,000-instruction run, all at its start or each at
// another of its instructions; the first byte is the fuzz target's options.
Bytes SharedSpriteFile(bool staggered) {
  constexpr uint32_t kScripts = 2048, kRun = 4000, kSize = 12;
  SprtScriptBuilder s;
  for (uint32_t k = 0; k < kRun; ++k) s.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(0)});
  s.Op(static_cast<int>(SprtOpcode::End), 0);
  AnmEntryDesc e;
  e.textureName = "@ empty texture";
  e.sprites.push_back({0, 0.0f, 0.0f, 16.0f, 16.0f});
  e.scripts.push_back({0, s.Bytes()});
  for (uint32_t i = 1; i < kScripts; ++i) e.scripts.push_back({static_cast<int32_t>(i), {}});
  std::vector<AnmEntryLayout> lay;
  Bytes file = WriteAnmFile({e}, &lay);
  const uint32_t table = ANM_HEADER_SIZE + 4;
  for (uint32_t i = 1; i < kScripts; ++i)
    Put32(file, table + 8 * i + 4, lay[0].scriptOffsets[0] + (staggered ? kSize * (i % kRun) : 0));
  Bytes b(1, 0);
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// A stage file whose 32,767 objects all name one object of two records;
// the first byte is the fuzz target's options.
Bytes SharedStageFile() {
  constexpr int kObjects = 32767;
  StdFileDesc d;
  StdObjectDesc o;
  o.size = {64.0f, 64.0f, 0.0f};
  o.sprites = {StdSpriteDesc{}, StdSpriteDesc{}};
  d.objects = {o};
  d.placements = {{0, {0.0f, 0.0f, 0.0f}}};
  d.script = {StdInstrI(0, STD_OP_JUMP, 0, 0)};
  StdFileLayout lay;
  const Bytes one = WriteStdFile(d, &lay);
  const uint32_t shift = 4u * (kObjects - 1);
  Bytes file(one.begin(), one.begin() + STD_OBJECT_OFFSETS);
  for (int i = 0; i < kObjects; ++i) {
    const uint32_t at = lay.objects[0] + shift;
    file.insert(file.end(), reinterpret_cast<const uint8_t*>(&at), reinterpret_cast<const uint8_t*>(&at) + 4);
  }
  file.insert(file.end(), one.begin() + STD_OBJECT_OFFSETS + 4, one.end());
  Put16(file, 0, kObjects);
  Put16(file, 2, 32767);
  Put32(file, 4, lay.placements + shift);
  Put32(file, 8, lay.script + shift);
  Bytes b(1, 0);
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// A stage file whose script jumps back to one eye key over and over: each
// update runs its whole budget (twice the 10,000 instructions) as jumps and
// eye keys, and each eye key after a jump shifts the scenery effects.
Bytes LoopingStageFile() {
  StdFileDesc d;
  StdObjectDesc o;
  o.size = {64.0f, 64.0f, 0.0f};
  o.sprites = {StdSpriteDesc{}};
  d.objects = {o};
  d.placements = {{0, {0.0f, 0.0f, 0.0f}}};
  d.script = {StdInstrF(0, STD_OP_EYE_KEY, 0.0f, 0.0f, -300.0f), StdInstrI(0, STD_OP_JUMP, 0, 0)};
  // Never reached: they only raise the budget.
  d.script.resize(10000, StdInstrI(0, STD_OP_CLEAR_COLOR, 1));
  Bytes b(1, 0);
  const Bytes file = WriteStdFile(d);
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// A MIDI header that counts 65,535 tracks before the one track it holds.
Bytes SharedMidiFile() {
  const uint8_t bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xff, 0xff, 0, 96,
                           'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0};
  return Bytes(bytes, bytes + sizeof bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sharing_seeds <corpus folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = Save(folder, "fuzz_sht", "sharing_one_list", SharedShotFile(false)) &&
                  Save(folder, "fuzz_sht", "sharing_tails", SharedShotFile(true)) &&
                  Save(folder, "fuzz_msg", "sharing_one_run", SharedDialogueFile()) &&
                  Save(folder, "fuzz_anm", "sharing_one_start", SharedSpriteFile(false)) &&
                  Save(folder, "fuzz_anm", "sharing_staggered", SharedSpriteFile(true)) &&
                  Save(folder, "fuzz_std", "sharing_one_object", SharedStageFile()) &&
                  Save(folder, "fuzz_std", "sharing_one_loop", LoopingStageFile()) &&
                  Save(folder, "fuzz_midi", "sharing_track_count", SharedMidiFile());
  if (!ok) std::fprintf(stderr, "sharing_seeds: cannot write to %s\n", folder.c_str());
  return ok ? 0 : 1;
}
