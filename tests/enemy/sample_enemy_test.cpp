// The sample data's enemy content: the three stages' script files load and
// pass the checks, together they use every movement instruction and every
// easing of the eased moves, and each stage played through the harness
// (shot held at the bottom centre, or no key at all) runs its waves, its
// midboss, the dialogue before the boss, the boss with its cards and the
// dialogue after it, and reaches the stage clear within its deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "enemy/ecl_file.h"
#include "enemy/enemy.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "harness/harness.h"

namespace {

constexpr int kMoveTo = 55, kMoveByAngle = 54;

// Each sub's instructions (each sub runs up to the next sub or timeline).
struct SampleScript {
  std::vector<uint8_t> image;
  std::vector<std::vector<const uint8_t*>> subs;
};

SampleScript ReadSampleScript(int stage) {
  SampleScript s;
  CArcFile arc;
  if (!arc.Open(harness::SampleArchivePath().c_str())) return s;
  const char* name = PathBaseName(EclFileNameForStage(stage));
  const int32_t size = arc.GetEntrySize(name);
  if (size <= 0) return s;
  s.image.resize(static_cast<size_t>(size));
  if (arc.ReadEntry(name, s.image.data()) == nullptr) {
    s.image.clear();
    return s;
  }
  EclHeader header;
  if (!ReadEclHeader(s.image.data(), s.image.size(), &header)) return s;
  std::vector<uint32_t> starts;
  for (int i = 0; i < header.nSubs; ++i) {
    uint32_t offset;
    if (ReadEclSubOffset(s.image.data(), s.image.size(), i, &offset)) starts.push_back(offset);
  }
  std::vector<uint32_t> bounds = starts;
  for (int w = 0; w < header.nTimelines; ++w) bounds.push_back(header.adwTimeline[w]);
  bounds.push_back(static_cast<uint32_t>(s.image.size()));
  std::sort(bounds.begin(), bounds.end());
  for (uint32_t start : starts) {
    const uint32_t end = *std::upper_bound(bounds.begin(), bounds.end(), start);
    std::vector<const uint8_t*> code;
    for (uint32_t at = start; at < end;) {
      const uint8_t* p = EclInstructionAt(s.image.data(), s.image.size(), at);
      if (p == nullptr) break;
      code.push_back(p);
      at += static_cast<uint32_t>(EclInstruction::Size(p));
    }
    s.subs.push_back(code);
  }
  return s;
}

int32_t IntParam(const uint8_t* p, int k) {
  int32_t v;
  std::memcpy(&v, p + 12 + 4 * k, 4);
  return v;
}

TEST(SampleEnemies, ScriptFilesLoadAndUseEveryMovementKind) {
  // The movement instructions, and the easings 0 to 6 of the eased moves
  // (a MoveByAngle with a duration of 1 or more).
  const std::vector<int> movement = {46, 47, 48, 49, 50, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 96, 155};
  std::map<int, int> uses;
  std::map<int, std::set<int>> eases;
  // Card numbers key the score file's card history: one title each.
  std::map<int, std::string> titles;
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    SampleScript s = ReadSampleScript(stage);
    ASSERT_FALSE(s.image.empty());
    const char* reason = "";
    EXPECT_EQ(ValidateEclFile(s.image.data(), s.image.size(), &reason), 0) << reason;
    CEclFile file{};
    uint8_t* block = static_cast<uint8_t*>(std::malloc(s.image.size()));
    std::memcpy(block, s.image.data(), s.image.size());
    ASSERT_EQ(file.LoadImage(block, static_cast<int32_t>(s.image.size())), 0);
    EXPECT_GE(file.TimelineCount(), 1);
    file.Release();
    int cards[4] = {0, 0, 0, 0};
    for (const std::vector<const uint8_t*>& sub : s.subs) {
      ASSERT_FALSE(sub.empty());
      for (const uint8_t* p : sub) {
        const int op = EclInstruction::Opcode(p);
        uses[op] += 1;
        if (op == 90) {
          uint16_t card;
          std::memcpy(&card, p + 14, 2);
          EXPECT_LE(card, 140) << "a card without a history record";
          std::string title;
          for (int i = 0; i < 48 && (p[16 + i] ^ SpellCardTitleKey) != 0; ++i)
            title += static_cast<char>(p[16 + i] ^ SpellCardTitleKey);
          EXPECT_FALSE(title.empty());
          auto known = titles.emplace(card, title);
          EXPECT_EQ(known.first->second, title) << "card " << card << " has two titles";
          // Each of Easy to Lunatic declares a card per phase.
          for (int d = 0; d < 4; ++d)
            if (EclInstruction::DifficultyMask(p) & (1 << d)) ++cards[d];
        }
        // A literal duration and easing.
        if ((op == kMoveTo || op == kMoveByAngle) && (EclInstruction::ParamMask(p) & 3) == 0 && IntParam(p, 0) >= 1)
          eases[op].insert(IntParam(p, 1));
      }
    }
    for (int d = 0; d < 4; ++d) EXPECT_GE(cards[d], 2) << "cards at difficulty " << d;
  }
  for (int op : movement) EXPECT_GT(uses[op], 0) << EclOpcode(op).name;
  for (int op : {kMoveTo, kMoveByAngle})
    for (int ease = 0; ease <= 6; ++ease) EXPECT_EQ(eases[op].count(ease), 1u) << EclOpcode(op).name << " ease " << ease;
  // Bullets of every aim mode, lasers both ways, items and effects.
  for (int op : {64, 65, 66, 67, 68, 69, 70, 71, 72, 82, 83, 117, 118, 119, 124, 138, 154})
    EXPECT_GT(uses[op], 0) << EclOpcode(op).name;
}

// What one play of a stage went through.
struct StagePlay {
  int clearFrame = -1;
  std::vector<int> dialogues;  // the scripts started, in order
  int midbossFrame = -1, bossFrame = -1, bossGoneFrame = -1;
  std::set<int> cards;
  int bossDialogue = -1;  // how many dialogues had started when the boss came
};

constexpr int kScriptBase = 2304, kMidbossScript = kScriptBase + 6, kBossScript = kScriptBase + 7;

StagePlay PlayStage(int stage, int difficulty, uint16_t word, int deadline) {
  StagePlay play;
  harness::GameHarness h;
  if (!h.Start(harness::SampleArchivePath())) {
    ADD_FAILURE() << harness::LogText();
    return play;
  }
  g_GameManager.m_nStage = stage - 1;
  if (h.StartGame(difficulty) != FRAME_GO_ON || g_GameManager.m_nStage != stage) {
    ADD_FAILURE() << harness::LogText();
    return play;
  }
  int lastDialogue = DIALOGUE_NONE;
  for (int frame = 0; frame < deadline; ++frame) {
    // The player never runs out of lives: a stage must end whatever hits it.
    if (g_GameManager.m_pRunRecord != nullptr) g_GameManager.m_pRunRecord->fLives = 2.0f;
    if (h.Step(word) != FRAME_GO_ON) {
      ADD_FAILURE() << "the program stopped at frame " << frame;
      break;
    }
    const int dialogue = g_Hud.m_pData != nullptr ? g_Hud.m_pData->dialogue.scriptIndex : DIALOGUE_NONE;
    if (dialogue >= 0 && dialogue != lastDialogue) play.dialogues.push_back(dialogue);
    lastDialogue = dialogue;
    const CEnemy* boss = g_EnemyManager.m_apBoss[0];
    if (boss != nullptr && boss->IsInUse()) {
      if (boss->m_sprMain.m_nScript == kMidbossScript && play.midbossFrame < 0) play.midbossFrame = frame;
      if (boss->m_sprMain.m_nScript >= kBossScript && play.bossFrame < 0) {
        play.bossFrame = frame;
        play.bossDialogue = static_cast<int>(play.dialogues.size());
      }
    }
    const bool bossThere = boss != nullptr && boss->IsInUse() && boss->m_sprMain.m_nScript >= kBossScript;
    if (play.bossFrame >= 0 && play.bossGoneFrame < 0 && !bossThere) play.bossGoneFrame = frame;
    if (play.bossFrame >= 0 && g_EnemyManager.m_spell.m_nState == 1) play.cards.insert(g_EnemyManager.m_spell.m_nCard);
    if (g_Hud.IsStageClearShown()) {
      play.clearFrame = frame;
      break;
    }
  }
  h.Stop();
  return play;
}

TEST(SampleEnemies, EachStagePlaysThroughToItsClear) {
  struct Case {
    int stage, difficulty;
    uint16_t word;
    int deadline;
  };
  // Stage 1 is short: holding the shot key, or doing nothing at all, it
  // ends within about 100 seconds.
  const Case cases[] = {
      {1, DIFFICULTY_NORMAL, INPUT_SHOT, 6000}, {1, DIFFICULTY_NORMAL, 0, 6000},
      {1, DIFFICULTY_EASY, 0, 6000},            {1, DIFFICULTY_LUNATIC, INPUT_SHOT, 6000},
      {2, DIFFICULTY_NORMAL, INPUT_SHOT, 9000}, {2, DIFFICULTY_NORMAL, 0, 9000},
      {2, DIFFICULTY_HARD, INPUT_SHOT, 9000},   {3, DIFFICULTY_NORMAL, INPUT_SHOT, 10000},
      {3, DIFFICULTY_NORMAL, 0, 10000},         {3, DIFFICULTY_LUNATIC, 0, 10000},
  };
  auto check = [](const Case& c) {
    SCOPED_TRACE("stage " + std::to_string(c.stage) + ", difficulty " + std::to_string(c.difficulty) +
                 (c.word ? ", shot held" : ", no key"));
    const StagePlay play = PlayStage(c.stage, c.difficulty, c.word, c.deadline);
    ASSERT_GE(play.clearFrame, 0) << "no stage clear within " << c.deadline << " frames";
    EXPECT_GE(play.midbossFrame, 0);
    ASSERT_GE(play.bossFrame, 0) << "the stage cleared at frame " << play.clearFrame << " without its boss, after "
                                 << play.dialogues.size() << " dialogue(s)";
    EXPECT_LT(play.midbossFrame, play.bossFrame);
    EXPECT_GT(play.bossGoneFrame, play.bossFrame);  // beaten or out of time before the clear
    EXPECT_LT(play.bossGoneFrame, play.clearFrame);
    // Dialogue 0 before the boss, dialogue 1 after it.
    EXPECT_EQ(play.dialogues, (std::vector<int>{0, 1}));
    EXPECT_EQ(play.bossDialogue, 1);
    EXPECT_GE(play.cards.size(), 2u) << "cards declared by the boss";
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
