// The dialogue-file reader against files from the one writer: every opcode's
// arguments, where scripts end, and damaged tables and instructions.
#include "game/dialogue_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Script = std::vector<DialogueSourceInstruction>;

std::vector<DialogueInstruction> Instructions(const DialogueFile& file, int n) {
  uint32_t count = 0;
  std::vector<DialogueInstruction> run;
  for (const DialogueInstruction* in = file.Script(n, &count); in != nullptr; in = file.Next(in)) run.push_back(*in);
  EXPECT_EQ(run.size(), count);
  return run;
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(DialogueFile, EveryOpcodeReadsBackItsArguments) {
  const Script script = {
      {0, DIALOGUE_PORTRAIT_SCRIPT, 1, 3},
      {0, DIALOGUE_PORTRAIT_FACE, 0, 2},
      {10, DIALOGUE_SPEECH, 1, 0, "first line"},
      {10, DIALOGUE_CAPTION, 0, 1, "caption"},
      {20, DIALOGUE_WAIT, 120},
      {20, DIALOGUE_INTERRUPT, 3, 7},
      {21, DIALOGUE_RELEASE_HOLD},
      {22, DIALOGUE_MUSIC, 1},
      {23, DIALOGUE_SKIP_ALLOWED, 0},
      {24, DIALOGUE_FADE_MUSIC},
      {25, DIALOGUE_STAGE_CLEAR},
      {26, DIALOGUE_WHITE_OUT},
      {27, 40},  // an unknown opcode is kept and passed over by the engine
      {30, DIALOGUE_END},
      {31, DIALOGUE_WAIT, 5},  // after the end: never read
  };
  std::vector<uint8_t> bytes = WriteDialogueFile({script, {{0, DIALOGUE_STAY}}});
  DialogueFile file;
  ASSERT_TRUE(file.Read(bytes.data(), bytes.size()));
  ASSERT_EQ(file.ScriptCount(), 2);
  std::vector<DialogueInstruction> in = Instructions(file, 0);
  ASSERT_EQ(in.size(), 14u);
  for (const DialogueInstruction& i : in) EXPECT_FALSE(i.ignored) << int(i.opcode);
  EXPECT_EQ(in[0].a, 1);
  EXPECT_EQ(in[0].b, 3);
  EXPECT_EQ(in[2].time, 10);
  EXPECT_STREQ(file.Text(in[2]), "first line");
  EXPECT_EQ(in[3].b, 1);
  EXPECT_STREQ(file.Text(in[3]), "caption");
  EXPECT_EQ(in[4].a, 120);
  EXPECT_EQ(in[5].a, 3);
  EXPECT_EQ(in[5].b, 7);
  EXPECT_EQ(in[7].a, 1);
  EXPECT_EQ(in[8].a, 0);
  EXPECT_EQ(in[12].opcode, 40);
  EXPECT_EQ(in.back().opcode, DIALOGUE_END);
  EXPECT_EQ(Instructions(file, 1).size(), 1u);
  uint32_t count = 1;
  EXPECT_EQ(file.Script(2, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(file.Script(-1, &count), nullptr);
}

TEST(DialogueFile, OutOfRangeIndexesArePassedOver) {
  const struct {
    DialogueSourceInstruction in;
    bool ignored;
  } cases[] = {
      {{0, DIALOGUE_PORTRAIT_FACE, 2, 0}, true},  {{0, DIALOGUE_PORTRAIT_SCRIPT, -1, 0}, true},
      {{0, DIALOGUE_SPEECH, 0, 2, "x"}, true},    {{0, DIALOGUE_CAPTION, 2, 0, "x"}, true},
      {{0, DIALOGUE_INTERRUPT, 4, 1}, true},      {{0, DIALOGUE_INTERRUPT, 3, 1}, false},
      {{0, DIALOGUE_MUSIC, 4}, true},             {{0, DIALOGUE_MUSIC, 3}, false},
      {{0, DIALOGUE_MUSIC, -1}, true},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = WriteDialogueFile({{c.in, {1, DIALOGUE_END}}});
    DialogueFile file;
    ASSERT_TRUE(file.Read(bytes.data(), bytes.size()));
    std::vector<DialogueInstruction> in = Instructions(file, 0);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].ignored, c.ignored) << "opcode " << int(c.in.opcode) << " a " << c.in.a << " b " << c.in.b;
  }
}

TEST(DialogueFile, ScriptsEndAtStayLeaveOrWhereTheyAreCut) {
  // Stay and leave end a script like the end instruction.
  for (uint8_t op : {DIALOGUE_STAY, DIALOGUE_LEAVE_STAGE}) {
    std::vector<uint8_t> bytes = WriteDialogueFile({{{0, DIALOGUE_RELEASE_HOLD}, {5, op}, {6, DIALOGUE_WAIT, 9}}});
    DialogueFile file;
    ASSERT_TRUE(file.Read(bytes.data(), bytes.size()));
    std::vector<DialogueInstruction> in = Instructions(file, 0);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[1].opcode, op);
  }
  // A script damaged part way ends at the damage, at the time it reached.
  const Script good = {{0, DIALOGUE_RELEASE_HOLD}, {7, DIALOGUE_WAIT, 30}, {9, DIALOGUE_SPEECH, 0, 0, "abc"}};
  const size_t kSpeech = 8 + 4 + 8;  // the table, the hold, the wait
  const struct {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  } cases[] = {
      {"no end: the file stops after the last instruction", [](std::vector<uint8_t>&) {}},
      {"header cut", [](std::vector<uint8_t>& b) { b.resize(kSpeech + 2); }},
      {"arguments past the end", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"text without its terminator", [](std::vector<uint8_t>& b) { b.back() = 'd'; }},
      {"size too small for the opcode", [](std::vector<uint8_t>& b) {
         b[kSpeech + 3] = 3;
         b.resize(kSpeech + 4 + 3);
       }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = WriteDialogueFile({good});
    c.damage(bytes);
    DialogueFile file;
    ASSERT_TRUE(file.Read(bytes.data(), bytes.size())) << c.what;
    std::vector<DialogueInstruction> in = Instructions(file, 0);
    const bool speechKept = std::string(c.what).rfind("no end", 0) == 0;
    ASSERT_EQ(in.size(), speechKept ? 4u : 3u) << c.what;
    EXPECT_EQ(in.back().opcode, DIALOGUE_END) << c.what;
    EXPECT_EQ(in.back().time, speechKept ? 9 : 7) << c.what;
  }
}

TEST(DialogueFile, DamagedTablesAreRefused) {
  std::vector<uint8_t> good = WriteDialogueFile({{{0, DIALOGUE_END}}, {{0, DIALOGUE_END}}});
  const struct {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  } cases[] = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"count cut", [](std::vector<uint8_t>& b) { b.resize(3); }},
      {"count beyond the table", [](std::vector<uint8_t>& b) { PutU32(b, 0, 0x40000000u); }},
      {"count one too many", [](std::vector<uint8_t>& b) { PutU32(b, 0, 4); }},
      {"offset past the end", [](std::vector<uint8_t>& b) { PutU32(b, 8, static_cast<uint32_t>(b.size())); }},
      {"offset inside the table", [](std::vector<uint8_t>& b) { PutU32(b, 4, 8); }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    DialogueFile file;
    EXPECT_FALSE(file.Read(bytes.data(), bytes.size())) << c.what;
    EXPECT_EQ(file.ScriptCount(), 0) << c.what;
  }
  DialogueFile file;
  EXPECT_TRUE(file.Read(good.data(), good.size()));
  EXPECT_EQ(file.ScriptCount(), 2);
}

TEST(DialogueFile, LongTextsAreCutToTheSizeByte) {
  std::string text(300, 'a');
  std::vector<uint8_t> bytes = WriteDialogueFile({{{0, DIALOGUE_SPEECH, 0, 0, text}, {0, DIALOGUE_END}}});
  DialogueFile file;
  ASSERT_TRUE(file.Read(bytes.data(), bytes.size()));
  std::vector<DialogueInstruction> in = Instructions(file, 0);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(std::string(file.Text(in[0])), std::string(250, 'a'));
}

#include <cstdlib>

#include "core/archive.h"

// The sample's dialogue files as the stages play them: for every character
// script 0 (before the boss) brings in both portraits, talks, starts the
// boss's music (slot 1) and ends; script 1 (after the boss) talks, pays the
// tally and leaves the stage, the last stage after fading its music and
// the screen. Times never go back, and each character has lines of its own.
TEST(DialogueFile, TheSampleScriptsEndAsTheStagesNeed) {
  CArcFile arc;
  ASSERT_TRUE(arc.Open(QZ09_BUILD_DIR "/" DATA_ARCHIVE_NAME));
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    const std::string name = "msg" + std::to_string(stage) + ".dat";  // entries go by base name
    const int32_t size = arc.GetEntrySize(name.c_str());
    ASSERT_GT(size, 0);
    uint8_t* bytes = arc.ReadEntry(name.c_str(), nullptr);
    ASSERT_NE(bytes, nullptr);
    DialogueFile file;
    ASSERT_TRUE(file.Read(bytes, static_cast<size_t>(size)));
    std::free(bytes);
    std::vector<std::string> firstLines;
    for (int character = 0; character < 3; ++character) {
      SCOPED_TRACE("character " + std::to_string(character));
      for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("script " + std::to_string(n));
        const std::vector<DialogueInstruction> s = Instructions(file, 10 * character + n);
        ASSERT_GT(s.size(), 8u);
        int speakers = 0, lines = 0, music = -1, clear = -1, fadeMusic = -1, whiteOut = -1;
        for (size_t i = 0; i < s.size(); ++i) {
          if (i > 0) {
            EXPECT_GE(s[i].time, s[i - 1].time) << i;
          }
          EXPECT_FALSE(s[i].ignored) << i;
          switch (s[i].opcode) {
            case DIALOGUE_PORTRAIT_FACE: speakers |= 1 << s[i].a; break;
            case DIALOGUE_SPEECH:
              if (std::string(file.Text(s[i])) == " ") break;  // clears the box
              ++lines;
              EXPECT_GT(std::string(file.Text(s[i])).size(), 2u);
              if (lines == 1 && n == 0) firstLines.push_back(file.Text(s[i]));
              break;
            case DIALOGUE_MUSIC: music = s[i].a; break;
            case DIALOGUE_STAGE_CLEAR: clear = static_cast<int>(i); break;
            case DIALOGUE_FADE_MUSIC: fadeMusic = static_cast<int>(i); break;
            case DIALOGUE_WHITE_OUT: whiteOut = static_cast<int>(i); break;
            case DIALOGUE_END:
            case DIALOGUE_LEAVE_STAGE: EXPECT_EQ(i, s.size() - 1) << "the script goes on after its end"; break;
            default: break;
          }
        }
        EXPECT_EQ(speakers, 3);
        EXPECT_GE(lines, 3);
        if (n == 0) {
          EXPECT_EQ(s.back().opcode, DIALOGUE_END);
          EXPECT_EQ(music, 1);
          EXPECT_EQ(clear, -1);
        } else {
          EXPECT_EQ(s.back().opcode, DIALOGUE_LEAVE_STAGE);
          EXPECT_EQ(music, -1);
          EXPECT_GE(clear, 0);
          EXPECT_EQ(fadeMusic >= 0 && whiteOut >= 0, stage == 3);
        }
      }
    }
    ASSERT_EQ(firstLines.size(), 3u);
    EXPECT_NE(firstLines[0], firstLines[1]);
    EXPECT_NE(firstLines[1], firstLines[2]);
  }
}

// Scripts that share one long run without an end: the run is decoded once,
// whatever the order or the points at which the scripts enter it, so the
// loaded instructions stay within the file's size / 4 plus one end per
// script, and every script still runs from its own start to the cut end.
TEST(DialogueFile, ScriptsSharingOneRunLoadWithinTheFileSize) {
  constexpr uint32_t kScripts = 4096;
  constexpr uint32_t kRun = 12000;  // 4-byte instructions, no end
  struct Case {
    const char* name;
    uint32_t step;     // script i enters the run at instruction i * step
    bool descending;   // the table lists the scripts from the last entry
  };
  const Case cases[] = {
      {"all at the run's start", 0, false},
      {"each two instructions on", 2, false},
      {"each two instructions on, last first", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DialogueSourceInstruction> run;
    for (uint32_t k = 0; k < kRun; ++k) run.push_back({static_cast<uint16_t>(k), DIALOGUE_RELEASE_HOLD});
    std::vector<uint8_t> bytes = WriteDialogueFile({run});
    // One table entry per script: the header grows, the run moves on.
    const uint32_t runStart = 4 + 4 * kScripts;
    std::vector<uint8_t> file(runStart, 0);
    file.insert(file.end(), bytes.begin() + 8, bytes.end());
    PutU32(file, 0, kScripts);
    for (uint32_t i = 0; i < kScripts; ++i) {
      const uint32_t entry = c.descending ? kScripts - 1 - i : i;
      PutU32(file, 4 + 4 * i, runStart + 4 * entry * c.step);
    }
    ASSERT_LE(file.size(), 64u * 1024u);
    DialogueFile d;
    ASSERT_TRUE(d.Read(file.data(), file.size()));
    ASSERT_EQ(d.ScriptCount(), static_cast<int>(kScripts));
    EXPECT_LE(d.InstructionCount(), (file.size() - runStart) / 4 + kScripts);
    for (uint32_t i : {0u, 1u, kScripts / 2, kScripts - 1}) {
      const uint32_t entry = c.descending ? kScripts - 1 - i : i;
      const std::vector<DialogueInstruction> in = Instructions(d, static_cast<int>(i));
      ASSERT_EQ(in.size(), kRun - entry * c.step + 1) << i;
      EXPECT_EQ(in.front().time, entry * c.step) << i;
      EXPECT_EQ(in.back().opcode, DIALOGUE_END) << i;
      EXPECT_EQ(in.back().time, kRun - 1) << i;  // the cut end keeps the time reached
    }
  }
}
