// The .anm validator on entries whose scripts share one long run: what it
// walks stays within a small multiple of the entry's size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"

namespace {

constexpr uint32_t kScripts = 2048;
constexpr uint32_t kRun = 4000;              // instructions before the op -1
constexpr uint32_t kInstructionSize = 12;    // a sprite op: header and one argument

// One entry: kScripts scripts; the first holds the run, every other one
// starts at instruction (i * step) of it (step 0: all at the first).
std::vector<uint8_t> SharedRunEntry(uint32_t step) {
  SprtScriptBuilder b;
  for (uint32_t k = 0; k < kRun; ++k) b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(0)});
  b.Op(static_cast<int>(SprtOpcode::End), 0);
  AnmEntryDesc e;
  e.textureName = "@ empty texture";
  e.sprites.push_back({0, 0.0f, 0.0f, 16.0f, 16.0f});
  e.scripts.push_back({0, b.Bytes()});
  for (uint32_t i = 1; i < kScripts; ++i) e.scripts.push_back({static_cast<int32_t>(i), {}});
  std::vector<AnmEntryLayout> lay;
  std::vector<uint8_t> file = WriteAnmFile({e}, &lay);
  const uint32_t table = ANM_HEADER_SIZE + 4 * static_cast<uint32_t>(e.sprites.size());
  const uint32_t run = lay[0].scriptOffsets[0];
  for (uint32_t i = 1; i < kScripts; ++i) {
    const uint32_t offset = run + kInstructionSize * ((i * step) % kRun);
    std::memcpy(file.data() + table + 8 * i + 4, &offset, 4);
  }
  return file;
}

}  // namespace

TEST(AnmSharing, ScriptsOnOneRunCostAtMostTheEntrysSizeInVisits) {
  // All at one offset: one script, walked once, and the entry is taken.
  {
    const std::vector<uint8_t> file = SharedRunEntry(0);
    const char* reason = nullptr;
    uint64_t visits = 0;
    EXPECT_EQ(ValidateAnmEntry(file.data(), file.size(), &reason, &visits), 0) << (reason ? reason : "");
    EXPECT_EQ(visits, kRun + 1);
  }
  // Entering the run at every other point (2,047 walks of ~2,000 on average,
  // 4 M visits when each is walked whole): refused within the budget.
  {
    const std::vector<uint8_t> file = SharedRunEntry(1);
    const char* reason = nullptr;
    uint64_t visits = 0;
    EXPECT_EQ(ValidateAnmEntry(file.data(), file.size(), &reason, &visits), -1);
    EXPECT_STREQ(reason, "scripts share too long a run");
    EXPECT_LE(visits, file.size() + 65536);
  }
  // A few scripts entering a run at a few points stay well inside it.
  {
    std::vector<uint8_t> file = SharedRunEntry(kRun / 8);
    const char* reason = nullptr;
    uint64_t visits = 0;
    EXPECT_EQ(ValidateAnmEntry(file.data(), file.size(), &reason, &visits), 0) << (reason ? reason : "");
    EXPECT_LE(visits, 8u * (kRun + 1));
  }
}
