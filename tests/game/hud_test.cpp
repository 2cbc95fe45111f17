// The HUD and the dialogue engine through the harness: dialogue scripts
// built with the dialogue-file writer drive waits, skips, holds and the end
// of the stage in normal play and in replay playback; the tally's
// arithmetic and its payment; the side panel's marked rows; the boss bar's
// states; the next stage keeping the run's HUD; and the drawn values kept
// to what the panel can show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_player.h"
#include "core/chain.h"
#include "core/config.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "game/dialogue_file.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "enemy/enemy.h"
#include "game/text_overlay.h"
#include "graphics/sprite_manager.h"
#include "game/game_link.h"
#include "harness/harness.h"

namespace {

using Script = std::vector<DialogueSourceInstruction>;

std::string FixturePath() { return std::string(QZ09_BUILD_DIR) + "/hud_fixture_" + std::to_string(getpid()) + ".dat"; }

// The texts the HUD queued in the last draw, taken between the HUD's draw
// (12) and the overlay's (16).
std::vector<std::string> g_Texts;
bool g_bTimerTick = false;  // the timer's tick was queued in that draw
int32_t TakeTexts(void*) {
  g_Texts.clear();
  g_bTimerTick = false;
  // Taken out of the queue, so the next draw shows only its own.
  for (int32_t& id : g_SoundPlayer.m_anEffectQueue) {
    g_bTimerTick = g_bTimerTick || id == 29;
    if (id == 29) id = -1;
  }
  for (int i = 0; i < g_TextOverlay.m_nTextCount; ++i) g_Texts.push_back(g_TextOverlay.m_aTexts[i].text);
  return CHAIN_CONTINUE;
}

bool Shown(const std::string& text) {
  for (const std::string& t : g_Texts)
    if (t == text) return true;
  return false;
}

class Hud : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game input word is the test's own: no recorder copies the
    // keyboard's word into it.
    h.Components().replayBeginStage = [](int, const char*) { return 0; };
    h.Components().replayEndStage = [] {};
    ASSERT_EQ(harness::FixtureArchive().Write(FixturePath()), 0);
    ASSERT_TRUE(h.Start(FixturePath())) << harness::LogText();
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    g_EnemyManager.m_spell = SpellCardState{};
  }
  void TearDown() override {
    g_FrameChain.RemoveNode(&m_TextNode);
    h.Stop();
    unlink(FixturePath().c_str());
  }
  // A game at the stage (1 to 3), optionally in replay playback.
  void Begin(int stage = 1, int difficulty = DIFFICULTY_NORMAL, bool replay = false) {
    gm.m_nStage = stage - 1;
    gm.SetReplay(replay ? 1 : 0);
    ASSERT_EQ(h.StartGame(difficulty), FRAME_GO_ON) << harness::LogText();
    ASSERT_NE(g_Hud.m_pData, nullptr);
    ASSERT_EQ(gm.m_nStage, stage);
  }
  void LoadScripts(const std::vector<Script>& scripts) {
    const std::vector<uint8_t> file = WriteDialogueFile(scripts);
    ASSERT_EQ(g_Hud.LoadDialogueBytes(file.data(), file.size()), 0);
  }
  // One update with this game input word.
  void Play(uint16_t word = 0) {
    g_wGameInputPrev = g_wGameInput;
    g_wGameInput = word;
    h.Step();
  }
  void CatchTexts() {
    m_TextNode.SetCallback(&TakeTexts);
    g_FrameChain.AddToDrawChain(&m_TextNode, 13);
  }
  DialogueState& D() { return g_Hud.m_pData->dialogue; }
  uint8_t CurrentOp() { return D().current != nullptr ? D().current->opcode : 0xff; }

  CGameManager& gm = g_GameManager;
  harness::GameHarness h;
  FrameChainNode m_TextNode;
};

// ---- The tally ---------------------------------------------------------------------------------

TEST(HudTally, TotalsByStageDifficultyAndLivesSetting) {
  struct Case {
    StageClearInputs in;
    int64_t total;
  } cases[] = {
      // stage, graze, points, Quendle max, lives, bombs, difficulty, lives setting
      {{1, 0, 0, 0, 0, 0, DIFFICULTY_NORMAL, 2}, 1000000},
      {{2, 101, 7, 200000, 0, 0, DIFFICULTY_NORMAL, 2}, 2000000 + 50500 + 350000 + 2000000},
      // Easy halves the sum of the four terms.
      {{2, 101, 7, 200000, 0, 0, DIFFICULTY_EASY, 2}, (2000000 + 50500 + 350000 + 2000000) / 2},
      // Half of 1,000,500 + 10 is 500,255: down to a multiple of 10.
      {{1, 1, 0, 1, 0, 0, DIFFICULTY_EASY, 2}, 500250},
      // Hard with lives setting 4: × 12 / 10 = 1,200,600 → 1,200,600, then
      // × 2 / 10 = 240,120.
      {{1, 1, 0, 0, 0, 0, DIFFICULTY_HARD, 4}, 240120},
      // Lunatic with lives setting 3: 1,000,510 × 1.5 = 1,500,765 → 1,500,760,
      // × 5 / 10 = 750,380.
      {{1, 1, 0, 1, 0, 0, DIFFICULTY_LUNATIC, 3}, 750380},
      {{1, 0, 0, 0, 0, 0, DIFFICULTY_EXTRA, 2}, 2000000},
      {{1, 0, 0, 0, 0, 0, DIFFICULTY_PHANTASM, 2}, 1000000},
      // From stage 6 on, the lives and bombs pay too.
      {{6, 0, 0, 0, 2, 3, DIFFICULTY_NORMAL, 2}, 6000000 + 40000000 + 9000000},
      {{5, 0, 0, 0, 2, 3, DIFFICULTY_NORMAL, 2}, 5000000},
      // Products past 32 bits stay exact.
      {{3, 9999, 99999, 9999990, 0, 0, DIFFICULTY_LUNATIC, 2},
       (3000000LL + 4999500 + 4999950000LL + 99999900) * 15 / 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeStageClearTotal(c.in), c.total)
        << "stage " << c.in.stage << " difficulty " << c.in.difficulty << " lives " << c.in.livesSetting;
}

TEST_F(Hud, TheTallyPaysATenthOfItsTotalInTheNextUpdateAndShowsItsLines) {
  Begin(2, DIFFICULTY_EASY);
  CatchTexts();
  StgDataInf& rr = *gm.m_pRunRecord;
  rr.dwStageGraze = 101;
  rr.dwStagePoints = 7;
  gm.m_nQuendleMax = 200000;
  h.Run(3);
  const uint32_t before = rr.dwScore;
  LoadScripts({{{0, DIALOGUE_STAGE_CLEAR}, {0, DIALOGUE_STAY}}});
  g_Hud.StartDialogue(0);
  Play();  // the instruction starts the tally
  EXPECT_EQ(g_Hud.m_pData->tallyState, HUD_TALLY_PENDING);
  Play();  // the next update pays it
  EXPECT_EQ(g_Hud.m_pData->tallyState, HUD_TALLY_SHOWN);
  EXPECT_EQ(g_Hud.m_pData->tallyTotal, 2200250);
  EXPECT_EQ(rr.dwScore, before + 220025u);
  Play();
  EXPECT_EQ(rr.dwScore, before + 220025u);  // paid once
  EXPECT_TRUE(Shown("Stage Clear"));
  EXPECT_TRUE(Shown("Total  =  2200250"));
  EXPECT_TRUE(Shown("Easy Rank    *0.5"));
  EXPECT_TRUE(Shown("Point  =   350000"));
}

TEST_F(Hud, AHugeTallyDoesNotWrapTheScore) {
  Begin(3, DIFFICULTY_LUNATIC);
  StgDataInf& rr = *gm.m_pRunRecord;
  rr.dwStagePoints = 4000000;  // × 50,000 is far past 32 bits
  rr.dwScore = 900000000u;
  rr.dwShownScore = rr.dwScore;
  LoadScripts({{{0, DIALOGUE_STAGE_CLEAR}, {0, DIALOGUE_STAY}}});
  g_Hud.StartDialogue(0);
  Play();
  Play();
  EXPECT_GT(g_Hud.m_pData->tallyTotal, int64_t{1} << 32);
  EXPECT_EQ(rr.dwScore, kScoreLimit);
}

// ---- Dialogue --------------------------------------------------------------------------------

TEST_F(Hud, AFirstInstructionAtTimeZeroRunsInTheFrameTheScriptStarts) {
  Begin();
  LoadScripts({{{0, DIALOGUE_SKIP_ALLOWED, 0}, {2, DIALOGUE_SKIP_ALLOWED, 1}, {5, DIALOGUE_END}}});
  g_Hud.StartDialogue(0);
  EXPECT_EQ(g_Hud.IsDialogueSkipAllowed(), 1);  // set by the start
  Play();
  EXPECT_EQ(g_Hud.IsDialogueSkipAllowed(), 0);
  EXPECT_EQ(D().clock.current, 1);
  Play();
  Play();  // clock 2: the second instruction
  EXPECT_EQ(g_Hud.IsDialogueSkipAllowed(), 1);
  EXPECT_EQ(g_Hud.IsDialogueRunning(), 1);
  for (int i = 0; i < 3; ++i) Play();
  EXPECT_EQ(D().scriptIndex, DIALOGUE_NONE);
  EXPECT_EQ(g_Hud.IsDialogueRunning(), 0);
}

// A face shown in a dialogue shifts by its sprite's width: left 80 when it
// is wider than 128, left 208 and up 50 when wider than 256 (a narrower one
// keeps the height shift it had); the boss's face in a spell card's title
// shifts left 112 and 288 by the same widths.
TEST_F(Hud, FacesShiftByTheWidthOfTheirSprites) {
  Begin();
  ASSERT_NE(g_pSprtCtrlInf, nullptr);
  const struct {
    float width;
    float dialogueX, dialogueY, titleX;
  } cases[] = {
      {128.0f, 0.0f, 7.0f, 0.0f},
      {129.0f, -80.0f, 7.0f, -112.0f},
      {256.0f, -80.0f, 7.0f, -112.0f},
      {257.0f, -208.0f, -50.0f, -288.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    g_pSprtCtrlInf->GetSprite(HUD_PLAYER_FACE_BASE + 1)->m_fWidth = c.width;
    g_pSprtCtrlInf->GetSprite(HUD_BOSS_FACE_BASE + 2)->m_fWidth = c.width;
    LoadScripts({{{0, DIALOGUE_PORTRAIT_FACE, 0, 1}, {0, DIALOGUE_PORTRAIT_FACE, 1, 2}, {30, DIALOGUE_END}}});
    g_Hud.StartDialogue(0);
    for (int who = 0; who < 2; ++who) {
      D().portraitOffsetX[who] = 3.0f;
      D().portraitOffsetY[who] = 7.0f;
    }
    Play();
    for (int who = 0; who < 2; ++who) {
      SCOPED_TRACE(who);
      EXPECT_EQ(D().portraitOffsetX[who], c.dialogueX);
      EXPECT_EQ(D().portraitOffsetY[who], c.dialogueY);
    }
    g_Hud.m_pData->faceOffsetX = 5.0f;
    g_Hud.ShowEnemySpellTitle(2, "");
    EXPECT_EQ(g_Hud.m_pData->faceOffsetX, c.titleX);
    for (int i = 0; i < 40 && g_Hud.IsDialogueRunning(); ++i) Play();
  }
}

// Opaque pixels in a text sprite's band of its texture.
int OpaqueInBand(const SprtInf& line) {
  const AnmSprite* r = line.m_pSprite;
  if (r == nullptr || g_pSprtCtrlInf == nullptr) return -1;
  platform::Texture* t = g_pSprtCtrlInf->GetTexture(r->m_nTextureSlot);
  if (t == nullptr) return -1;
  const uint8_t* bits = t->Level0()->Bits();
  const int pitch = t->Level0()->Pitch();
  int n = 0;
  for (int y = static_cast<int>(r->m_fTop); y < static_cast<int>(r->m_fTop) + 15; ++y)
    for (int x = static_cast<int>(r->m_fLeft); x < static_cast<int>(r->m_fLeft + r->m_fTextureWidth); ++x)
      n += bits[y * pitch + x * 4 + 3] >= 0x80;
  return n;
}

// A stage 1 game on Normal over the sample data, with the character, its
// replay left out (the game input word is the test's own).
void StartSampleGame(harness::GameHarness& h, int character = 0) {
  h.Components().replayBeginStage = [](int, const char*) { return 0; };
  h.Components().replayEndStage = [] {};
  ASSERT_TRUE(h.Start(harness::SampleArchivePath())) << harness::LogText();
  ASSERT_EQ(h.Step(), FRAME_GO_ON);
  g_GameManager.m_nStage = 0;
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL, character), FRAME_GO_ON) << harness::LogText();
}

// Frames with no key held.
void PlayHandsOff(harness::GameHarness& h, int frames) {
  for (int i = 0; i < frames; ++i) {
    g_wGameInputPrev = g_wGameInput;
    g_wGameInput = 0;
    h.Step();
  }
}

// Over the sample data, whose text sprite file gives the speech lines bands.
TEST(HudSample, AFirstSpeechLineClearsTheSecondAndACaptionDoesNot) {
  harness::GameHarness h;
  ASSERT_NO_FATAL_FAILURE(StartSampleGame(h));
  const std::vector<uint8_t> file = WriteDialogueFile({{{0, DIALOGUE_SPEECH, 1, 1, "SECOND LINE"},
                                                        {2, DIALOGUE_SPEECH, 0, 0, "FIRST"},
                                                        {4, DIALOGUE_SPEECH, 1, 1, "SECOND AGAIN"},
                                                        {6, DIALOGUE_CAPTION, 0, 0, "CAPTION"},
                                                        {60, DIALOGUE_END}}});
  ASSERT_EQ(g_Hud.LoadDialogueBytes(file.data(), file.size()), 0);
  auto play = [&](int frames) { PlayHandsOff(h, frames); };
  g_Hud.StartDialogue(0);
  play(1);
  const SprtInf* lines = g_Hud.m_pData->dialogue.lines;
  ASSERT_NE(lines[1].m_pSprite, nullptr);
  ASSERT_NE(lines[1].m_pScript, nullptr);
  ASSERT_GT(OpaqueInBand(lines[1]), 0);
  play(2);  // time 2: the first line
  ASSERT_NE(lines[0].m_pSprite, nullptr);
  ASSERT_NE(lines[0].m_pSprite->m_fTop, lines[1].m_pSprite->m_fTop);  // bands of their own
  EXPECT_GT(OpaqueInBand(lines[0]), 0);
  EXPECT_EQ(OpaqueInBand(lines[1]), 0);
  play(2);  // time 4: the second line again
  const int again = OpaqueInBand(lines[1]);
  EXPECT_GT(again, 0);
  play(2);  // time 6: a caption's first line leaves it
  EXPECT_EQ(OpaqueInBand(lines[1]), again);
  h.Stop();
}

// A portrait started by its script shifts left 112 when the sprite the
// script shows is wider than 128, and not at all otherwise (over the sample
// data, whose first portrait script for the player shows a sprite at once).
TEST(HudSample, APortraitsScriptShiftsItByItsSpritesWidth) {
  harness::GameHarness h;
  ASSERT_NO_FATAL_FAILURE(StartSampleGame(h));
  const std::vector<uint8_t> file =
      WriteDialogueFile({{{0, DIALOGUE_PORTRAIT_SCRIPT, 0, 0}, {30, DIALOGUE_END}}});
  ASSERT_EQ(g_Hud.LoadDialogueBytes(file.data(), file.size()), 0);
  DialogueState& d = g_Hud.m_pData->dialogue;
  const struct {
    float width;  // 0: as the data has it
    float shift;
  } cases[] = {{0.0f, 0.0f}, {128.0f, 0.0f}, {129.0f, -112.0f}};
  for (const auto& c : cases) {
    const float width = c.width;
    SCOPED_TRACE(width);
    // The sprite the script showed the first time, made this wide.
    if (width > 0.0f) g_pSprtCtrlInf->GetSprite(d.portraits[0].m_nSprite)->m_fWidth = width;
    d.portraitOffsetX[0] = 9.0f;
    g_Hud.StartDialogue(0);
    g_wGameInputPrev = g_wGameInput = 0;
    h.Step();
    ASSERT_NE(d.portraits[0].m_pSprite, nullptr);
    if (width > 0.0f) {
      ASSERT_EQ(d.portraits[0].m_pSprite->m_fWidth, width);
    }
    EXPECT_EQ(d.portraitOffsetX[0], c.shift);
    for (int i = 0; i < 40 && g_Hud.IsDialogueRunning(); ++i) h.Step();
  }
  h.Stop();
}

// The pictures whose scripts leave the sprite to the caller show once the
// caller has given it, over the sample data: the bomb's portrait beside its
// title, the boss's face beside a card's title, the boss's portrait in a
// conversation (the player's shows the face its own script names) and the
// title of the piece a conversation starts. Each fades in.
TEST(HudSample, PortraitsAndFacesGivenTheirSpriteByTheCallerShow) {
  harness::GameHarness h;
  ASSERT_NO_FATAL_FAILURE(StartSampleGame(h));
  auto play = [&](int frames) { PlayHandsOff(h, frames); };
  HudData* d = g_Hud.m_pData;
  ASSERT_NE(d, nullptr);
  g_Hud.ShowPlayerSpellTitle(HUD_PLAYER_FACE_BASE + 1, "BOMB");
  g_Hud.ShowEnemySpellTitle(0, "CARD");
  const std::vector<uint8_t> file = WriteDialogueFile({{{0, DIALOGUE_PORTRAIT_SCRIPT, 0, 0},
                                                        {0, DIALOGUE_PORTRAIT_FACE, 0, 1},
                                                        {0, DIALOGUE_PORTRAIT_SCRIPT, 1, 0},
                                                        {0, DIALOGUE_PORTRAIT_FACE, 1, 0},
                                                        {0, DIALOGUE_MUSIC, 1},
                                                        {90, DIALOGUE_END}}});
  ASSERT_EQ(g_Hud.LoadDialogueBytes(file.data(), file.size()), 0);
  g_Hud.StartDialogue(0);
  play(30);  // past the fades in
  const struct {
    const char* what;
    const SprtInf* sprite;
    int number;
  } shown[] = {
      {"the bomb's portrait", &d->sprites[0], HUD_PLAYER_FACE_BASE + 1},
      {"the card's boss face", &d->sprites[1], HUD_BOSS_FACE_BASE},
      {"the player's portrait", &d->dialogue.portraits[0], HUD_PLAYER_FACE_BASE + 1},
      {"the boss's portrait", &d->dialogue.portraits[1], HUD_BOSS_FACE_BASE},
      {"the piece's title", &d->stageTitles[0], 2051 + 1},
  };
  for (const auto& s : shown) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(s.sprite->IsVisible());
    EXPECT_EQ(s.sprite->m_nSprite, s.number);
    EXPECT_GT(s.sprite->m_dwColor >> 24, 0x80u) << std::hex << s.sprite->m_dwColor;
  }
  h.Stop();
}

TEST_F(Hud, AWaitEndsOnAShotPressOnlyAfterEightFrames) {
  Begin();
  LoadScripts({{{0, DIALOGUE_WAIT, 120}, {0, DIALOGUE_STAY}}});
  g_Hud.StartDialogue(0);
  for (int i = 0; i < 3; ++i) Play();
  Play(INPUT_SHOT);  // a press with 3 frames waited: ignored
  Play();
  EXPECT_EQ(CurrentOp(), DIALOGUE_WAIT);
  while (D().wait < 8) Play();
  Play(INPUT_SHOT);
  EXPECT_EQ(CurrentOp(), DIALOGUE_STAY);
}

TEST_F(Hud, AWaitRunsOutAfterItsFramesAndAHeldShotIsNoPress) {
  Begin();
  LoadScripts({{{0, DIALOGUE_WAIT, 20}, {0, DIALOGUE_STAY}}});
  g_Hud.StartDialogue(0);
  Play(INPUT_SHOT);
  for (int i = 0; i < 19; ++i) Play(INPUT_SHOT);  // held, never a new press
  EXPECT_EQ(CurrentOp(), DIALOGUE_WAIT);
  Play(INPUT_SHOT);
  Play(INPUT_SHOT);
  EXPECT_EQ(CurrentOp(), DIALOGUE_STAY);
}

TEST_F(Hud, TheSkipKeyRunsTimedInstructionsAndEndsWaitsUnlessForbidden) {
  Begin();
  const Script script = {{0, DIALOGUE_WAIT, 600}, {200, DIALOGUE_WAIT, 600}, {400, DIALOGUE_RELEASE_HOLD},
                         {400, DIALOGUE_STAY}};
  Script forbidden = script;
  forbidden.insert(forbidden.begin(), DialogueSourceInstruction(0, DIALOGUE_SKIP_ALLOWED, 0));
  LoadScripts({script, forbidden});
  g_Hud.StartDialogue(0);
  for (int i = 0; i < 3; ++i) Play(INPUT_SKIP);
  EXPECT_EQ(CurrentOp(), DIALOGUE_STAY);

  g_Hud.StartDialogue(1);
  for (int i = 0; i < 30; ++i) Play(INPUT_SKIP);
  EXPECT_EQ(CurrentOp(), DIALOGUE_WAIT);
  EXPECT_EQ(D().clock.current, 0);
  EXPECT_EQ(D().wait, 30);
}

TEST_F(Hud, TheReleaseLetsTheTimelineAdvanceOnce) {
  Begin();
  LoadScripts({{{0, DIALOGUE_RELEASE_HOLD}, {0, DIALOGUE_WAIT, 100}, {0, DIALOGUE_STAY}}});
  EXPECT_EQ(g_GameLink.isDialogueHolding(), 0);
  g_Hud.StartDialogue(0);
  EXPECT_EQ(g_GameLink.isDialogueHolding(), 1);
  Play();
  EXPECT_EQ(g_GameLink.isDialogueHolding(), 0);  // the hold counter is 1
  Play();
  EXPECT_EQ(g_GameLink.isDialogueHolding(), 1);
}

TEST_F(Hud, ScriptNumbersOutsideTheFileStartNothing) {
  Begin();
  LoadScripts({{{0, DIALOGUE_STAY}}});
  for (int n : {-1, -10, 1, 5}) {
    g_Hud.StartDialogue(n);
    EXPECT_EQ(g_Hud.IsDialogueRunning(), 0) << n;
  }
  g_GameLink.startDialogue(0);
  EXPECT_EQ(g_Hud.IsDialogueRunning(), 1);
}

TEST_F(Hud, OutOfRangeIndexesArePassedOver) {
  Begin();
  LoadScripts({{{0, DIALOGUE_INTERRUPT, 7, 1},
                {0, DIALOGUE_PORTRAIT_SCRIPT, 2, 0},
                {0, DIALOGUE_PORTRAIT_FACE, -1, 0},
                {0, DIALOGUE_SPEECH, 0, 5, "x"},
                {0, DIALOGUE_CAPTION, 3, 0, "x"},
                {0, DIALOGUE_MUSIC, 9},
                {0, DIALOGUE_RELEASE_HOLD},
                {0, DIALOGUE_STAY}}});
  g_Hud.StartDialogue(0);
  Play();
  EXPECT_EQ(CurrentOp(), DIALOGUE_STAY);
  EXPECT_EQ(D().hold, 1u);
}

TEST_F(Hud, LeavingStageOneRequestsTheNextStageOnceAndTheNewStageDoesNotEndAtOnce) {
  Begin(1);
  LoadScripts({{{0, DIALOGUE_LEAVE_STAGE}}});
  gm.m_pRunRecord->dwScore = 12345;
  g_Hud.StartDialogue(0);
  Play();
  EXPECT_EQ(D().scriptIndex, DIALOGUE_ENDING);
  EXPECT_EQ(g_Hud.IsDialogueRunning(), 1);
  EXPECT_EQ(g_Hud.IsDialogueHolding(), 0);
  EXPECT_EQ(gm.m_pRunRecord->dwShownScore, 12345u);
  EXPECT_EQ(g_Hud.m_pData->nextStageRequest, 1);
  EXPECT_EQ(g_Hud.m_pData->sprites[HUD_EXTRA_BANNER_SPRITE].m_nSprite, 270);
  HudData* kept = g_Hud.m_pData;
  Play();  // the request becomes scene 3; the scene changes on the next update
  Play();
  EXPECT_EQ(gm.m_nStage, 2);
  EXPECT_EQ(g_Hud.m_pData, kept);  // the run's HUD data stays
  EXPECT_EQ(g_Hud.IsDialogueRunning(), 0);
  EXPECT_EQ(g_Hud.m_pData->nextStageRequest, 0);
  for (int i = 0; i < 5; ++i) Play();
  EXPECT_EQ(gm.m_nStage, 2);
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_GAME);
}

TEST_F(Hud, TheEndOfTheLastStageAndOfAReplayRequestTheirScenes) {
  struct Case {
    int stage;
    bool replay;
    int replayStages;  // stages the played replay holds
    int32_t scene;  // requested; -1: the HUD's own next-stage request
  } cases[] = {
      {3, false, 3, SCENE_RESULT},
      {3, true, 3, SCENE_GAME_TO_TITLE},
      {2, true, 3, -1},
      {2, true, 2, SCENE_GAME_TO_TITLE},  // the replay holds no stage 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stage " + std::to_string(c.stage) + (c.replay ? " replay" : ""));
    h.Stop();
    ASSERT_TRUE(h.Start(FixturePath()));
    ASSERT_EQ(h.Step(), FRAME_GO_ON);
    static int s_nReplayStages;
    s_nReplayStages = c.replayStages;
    h.Components().replayHasStageData = [](int stage) { return stage >= 1 && stage <= s_nReplayStages ? 1 : 0; };
    Begin(c.stage, DIFFICULTY_NORMAL, c.replay);
    LoadScripts({{{0, DIALOGUE_LEAVE_STAGE}}});
    g_Supervisor.m_nNextScene = SCENE_GAME;
    g_Hud.StartDialogue(0);
    Play();
    if (c.scene < 0) {
      EXPECT_EQ(g_Hud.m_pData->nextStageRequest, 1);
      EXPECT_EQ(g_Supervisor.m_nNextScene, SCENE_GAME);
    } else {
      EXPECT_EQ(g_Hud.m_pData->nextStageRequest, 0);
      EXPECT_EQ(g_Supervisor.m_nNextScene, c.scene);
    }
  }
}

TEST_F(Hud, TheWhiteOutAndTheMusicFadeRunAndTheBoxGrowsOverOneSecond) {
  Begin();
  LoadScripts({{{0, DIALOGUE_WHITE_OUT}, {0, DIALOGUE_FADE_MUSIC}, {0, DIALOGUE_WAIT, 200}, {0, DIALOGUE_STAY}}});
  g_Hud.StartDialogue(0);
  Play();
  EXPECT_GE(g_Supervisor.m_nSurroundRedraw, 400);
  EXPECT_EQ(CurrentOp(), DIALOGUE_WAIT);
}

TEST(DialogueMusic, PreparedSlotsPlayFromTheSlotOthersFromThePath) {
  struct Case {
    int n;
    const char* path;
    bool demo;
    bool fromSlot;
  } cases[] = {
      {0, "bgm/a.mid", false, true}, {1, "bgm/b.mid", false, true}, {2, "bgm/c.mid", false, false},
      {3, "bgm/d.mid", false, false}, {0, "", false, false},        {1, nullptr, false, false},
      {0, "bgm/a.mid", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DialogueMusicFromSlot(c.n, c.path, c.demo), c.fromSlot) << c.n;
}

// ---- The panel, the bar and the titles -------------------------------------------------------------

TEST_F(Hud, PanelRowsAreRedrawnOnlyWhenMarked) {
  Begin();
  CatchTexts();
  gm.m_pRunRecord->dwTotalGraze = 4321;
  h.Run(40);  // past the first undrawn updates and the surround's countdown
  g_Supervisor.m_nSurroundRedraw = 0;
  h.Step();
  h.Step();
  EXPECT_EQ(g_Hud.RowCounter(HUD_ROW_GRAZE), 0);
  EXPECT_FALSE(Shown("4321"));
  g_Hud.MarkRow(HUD_ROW_GRAZE);
  EXPECT_EQ(g_Hud.RowCounter(HUD_ROW_GRAZE), 2);
  h.Step();
  EXPECT_TRUE(Shown("4321"));
  EXPECT_EQ(g_Hud.RowCounter(HUD_ROW_GRAZE), 1);
  h.Step();
  EXPECT_TRUE(Shown("4321"));
  EXPECT_EQ(g_Hud.RowCounter(HUD_ROW_GRAZE), 0);
  h.Step();
  EXPECT_FALSE(Shown("4321"));
  // The point-item row's counter does not fall.
  g_Hud.MarkRow(HUD_ROW_POINTS);
  for (int i = 0; i < 4; ++i) h.Step();
  EXPECT_EQ(g_Hud.RowCounter(HUD_ROW_POINTS), 2);
  EXPECT_TRUE(Shown("0/50"));
  // The score and the hiscore are drawn every frame.
  EXPECT_TRUE(Shown("00100000"));
}

TEST_F(Hud, WithOptionBitFourTheChangingRowsAreDrawnEveryFrame) {
  Begin();
  CatchTexts();
  g_Supervisor.m_Config.options |= CONFIG_OPTION_NO_SURROUND_ITEMS;
  gm.m_pRunRecord->dwTotalGraze = 77;
  gm.SetPower(128.0f);
  h.Run(40);
  g_Supervisor.m_nSurroundRedraw = 0;
  for (int i = 0; i < 4; ++i) {
    h.Step();
    EXPECT_TRUE(Shown("77"));
    EXPECT_TRUE(Shown("MAX"));
  }
  g_Supervisor.m_Config.options &= ~CONFIG_OPTION_NO_SURROUND_ITEMS;
}

TEST_F(Hud, TheScoreTakesNineDigitsFromOneHundredMillion) {
  Begin();
  CatchTexts();
  h.Run(35);
  gm.m_pRunRecord->dwScore = gm.m_pRunRecord->dwShownScore = 100000000u;
  gm.SetPower(127.0f);
  g_Hud.MarkRow(HUD_ROW_POWER);
  h.Step();
  EXPECT_TRUE(Shown("100000000"));
  EXPECT_TRUE(Shown("127"));
}

TEST_F(Hud, TheBossBarAppearsWhileWantedAndLeavesAfter) {
  Begin();
  CatchTexts();
  h.Run(35);
  g_Hud.m_bBossBar = 1;
  g_Hud.m_fBossLifeTarget = 0.5f;
  g_Hud.m_nBossTimer = 150;
  h.Step();
  EXPECT_EQ(g_Hud.m_pData->barState, HUD_BAR_APPEARING);
  for (int i = 0; i < 70; ++i) h.Step();
  EXPECT_EQ(g_Hud.m_pData->barState, HUD_BAR_SHOWN);
  EXPECT_EQ(g_Hud.m_dwBossBarAlpha, 255u);
  EXPECT_FLOAT_EQ(g_Hud.m_fBossLifeShown, 0.5f);
  EXPECT_TRUE(Shown("99"));  // the timer is kept to two digits
  g_Hud.m_nBossTimer = -3;
  h.Step();
  EXPECT_TRUE(Shown("00"));
  g_Hud.m_fBossLifeTarget = 0.45f;
  h.Step();
  EXPECT_FLOAT_EQ(g_Hud.m_fBossLifeShown, 0.48f);
  // While a dialogue runs the bar stands still and is not drawn.
  LoadScripts({{{0, DIALOGUE_STAY}}});
  g_Hud.StartDialogue(0);
  g_Hud.m_bBossBar = 0;
  h.Step();
  EXPECT_EQ(g_Hud.m_pData->barState, HUD_BAR_SHOWN);
  EXPECT_FALSE(Shown("00"));
  g_Hud.FreeDialogueFile();
  h.Step();
  EXPECT_EQ(g_Hud.m_pData->barState, HUD_BAR_LEAVING);
  for (int i = 0; i < 3; ++i) h.Step();
  EXPECT_EQ(g_Hud.m_pData->barState, HUD_BAR_HIDDEN);
  EXPECT_EQ(g_Hud.m_dwBossBarAlpha, 0u);
}

TEST_F(Hud, TheBossTimerTicksOncePerChangeBelowTenSeconds) {
  Begin();
  CatchTexts();
  h.Run(35);
  g_Hud.m_bBossBar = 1;
  g_Hud.m_nBossTimer = 15;
  h.Step();
  h.Step();
  EXPECT_FALSE(g_bTimerTick);
  g_Hud.m_nBossTimer = 9;
  h.Step();
  EXPECT_TRUE(g_bTimerTick);
  EXPECT_TRUE(Shown("09"));
  for (int i = 0; i < 3; ++i) {
    h.Step();
    EXPECT_FALSE(g_bTimerTick);
  }
  g_Hud.m_nBossTimer = 8;
  h.Step();
  EXPECT_TRUE(g_bTimerTick);
  h.Step();
  EXPECT_FALSE(g_bTimerTick);
}

TEST_F(Hud, TheStageClearBannerHidesTheBackdropOnceItHolds) {
  Begin(1);
  LoadScripts({{{0, DIALOGUE_STAGE_CLEAR}, {0, DIALOGUE_STAY}}});
  EXPECT_EQ(g_GameLink.stageClearShown(), 0);
  g_Hud.StartDialogue(0);
  Play();
  EXPECT_NE(g_Hud.m_pData->sprites[HUD_STAGE_CLEAR_SPRITE].m_pSprite, nullptr);
  EXPECT_NE(g_Hud.m_pData->sprites[HUD_CAPTURE_SPRITE].m_pSprite, nullptr);
  EXPECT_EQ(g_GameLink.stageClearShown(), 0);  // still fading in
  for (int i = 0; i < 40; ++i) Play();
  EXPECT_EQ(g_GameLink.stageClearShown(), 1);
}

TEST_F(Hud, TheNextStageStartsTheWipeAndTheStageTitlesFromTheFilesLoadedAgain) {
  Begin(1);
  LoadScripts({{{0, DIALOGUE_LEAVE_STAGE}}});
  g_Hud.StartDialogue(0);
  for (int i = 0; i < 3; ++i) Play();
  ASSERT_EQ(gm.m_nStage, 2);
  HudData* d = g_Hud.m_pData;
  EXPECT_GT(d->wipeCount, 0);
  for (const SprtInf& s : d->stageTitles) EXPECT_TRUE(g_pSprtCtrlInf->IsScriptCurrent(&s));
  EXPECT_NE(d->stageTitles[0].m_pScript, nullptr);
  // The tiles end one after the other.
  for (int i = 0; i < 120 && d->wipeCount != 0; ++i) h.Step();
  EXPECT_EQ(d->wipeCount, 0);
  // The stage's own dialogue file was loaded again: the sample's scripts.
  EXPECT_EQ(d->dialogueFile.ScriptCount(), 22);
}

TEST_F(Hud, BonusTextsSlideInAndEndOnTime) {
  Begin();
  CatchTexts();
  h.Run(35);
  g_Hud.ShowPointBonus(123450);
  g_Hud.ShowMessage(0, HUD_MESSAGE_FULL_POWER);
  h.Step();
  EXPECT_TRUE(Shown("BONUS   123450"));
  EXPECT_TRUE(Shown("Full Power Mode!"));
  for (int i = 0; i < 40; ++i) h.Step();
  EXPECT_FLOAT_EQ(g_Hud.m_pData->bonus[0].x, 104.0f);
  for (int i = 0; i < 150; ++i) h.Step();
  EXPECT_FALSE(Shown("Full Power Mode!"));
  EXPECT_TRUE(Shown("BONUS   123450"));
  for (int i = 0; i < 70; ++i) h.Step();
  EXPECT_FALSE(Shown("BONUS   123450"));
}

// The sample's own conversations, as the stages' timelines start them:
// stage 1's script 0 (before its boss) releases the timeline and ends,
// its script 1 (after the boss) pays the tally and moves the run on to
// stage 2, whose script 0 again releases the timeline and ends.
TEST(HudSample, TheSampleConversationsRunThroughForEveryCharacter) {
  for (int character = 0; character < 3; ++character) {
    SCOPED_TRACE("character " + std::to_string(character));
    harness::GameHarness h;
    ASSERT_NO_FATAL_FAILURE(StartSampleGame(h, character));
    auto play = [&](uint16_t word) {
      g_wGameInputPrev = g_wGameInput;
      g_wGameInput = word;
      h.Step();
    };
    auto beforeBoss = [&] {
      g_GameLink.startDialogue(10 * character);
      EXPECT_EQ(g_Hud.IsDialogueRunning(), 1);
      bool released = false;
      for (int i = 0; i < 3000 && g_Hud.IsDialogueRunning(); ++i) {
        play(i % 12 == 0 ? INPUT_SHOT : 0);
        released = released || (g_Hud.IsDialogueRunning() && !g_Hud.IsDialogueHolding());
      }
      EXPECT_EQ(g_Hud.IsDialogueRunning(), 0);
      EXPECT_TRUE(released);
    };
    beforeBoss();
    EXPECT_EQ(g_GameManager.m_nStage, 1);
    const uint32_t score = g_GameManager.m_pRunRecord->dwScore;
    g_GameLink.startDialogue(10 * character + 1);
    EXPECT_EQ(g_Hud.IsDialogueRunning(), 1);
    for (int i = 0; i < 3000 && g_GameManager.m_nStage == 1; ++i) play(i % 12 == 0 ? INPUT_SHOT : 0);
    EXPECT_EQ(g_GameManager.m_nStage, 2);
    EXPECT_GT(g_GameManager.m_pRunRecord->dwScore, score);
    beforeBoss();
    EXPECT_EQ(g_GameManager.m_nStage, 2);
    EXPECT_EQ(harness::LogText().find("error"), std::string::npos) << harness::LogText();
    h.Stop();
  }
}

TEST(HudDrawnValues, KeptToWhatThePanelShows) {
  EXPECT_EQ(HudIconCount(3.9f), 3);
  EXPECT_EQ(HudIconCount(40.0f), HUD_ICON_LIMIT);
  EXPECT_EQ(HudIconCount(-2.0f), 0);
  EXPECT_EQ(HudStarColor(0), 0xffffffu);
  EXPECT_EQ(HudStarColor(9), 0xffff00u);
  for (int k = 10; k < 40; ++k) EXPECT_EQ(HudStarColor(k), 0xffff00u) << k;
  EXPECT_EQ(HudTimerShown(-5), 0);
  EXPECT_EQ(HudTimerShown(42), 42);
  EXPECT_EQ(HudTimerShown(150), 99);
  EXPECT_EQ(HudCardBonusShown(1, 2000000, 500000), 2500000);
  EXPECT_EQ(HudCardBonusShown(0, 2000000, 500000), 0);
  EXPECT_EQ(HudCardBonusShown(1, 99999999, 1000000), 99999999);
  EXPECT_EQ(HudCardBonusShown(1, 2147483647, 2147483647), 99999999);
}

TEST(HudDrawnValues, CardHistoryPastTheRecordsIsZero) {
  g_GameManager.m_aSpellCards[140].captures[2] = 7;
  g_GameManager.m_aSpellCards[140].attempts[2] = 300;
  int captures = -1, attempts = -1;
  HudCardHistory(140, 2, &captures, &attempts);
  EXPECT_EQ(captures, 7);
  EXPECT_EQ(attempts, 99);
  for (int card : {141, 142, 144, -1}) {
    HudCardHistory(card, 2, &captures, &attempts);
    EXPECT_EQ(captures, 0) << card;
    EXPECT_EQ(attempts, 0) << card;
  }
  g_GameManager.m_aSpellCards[140].captures[2] = 0;
  g_GameManager.m_aSpellCards[140].attempts[2] = 0;
}

TEST_F(Hud, ADialogueTableThatDoesNotFitItsFileIsRefused) {
  Begin();
  std::vector<uint8_t> file = WriteDialogueFile({{{0, DIALOGUE_STAY}}, {{0, DIALOGUE_END}}});
  const std::vector<uint8_t> good = file;
  file[0] = 200;  // 200 offsets do not fit
  EXPECT_EQ(g_Hud.LoadDialogueBytes(file.data(), file.size()), -1);
  EXPECT_EQ(g_Hud.LoadDialogueBytes(file.data(), 3), -1);
  g_Hud.StartDialogue(0);
  EXPECT_EQ(g_Hud.IsDialogueRunning(), 0);
  EXPECT_EQ(g_Hud.LoadDialogueBytes(good.data(), good.size()), 0);
  g_Hud.StartDialogue(0);
  EXPECT_EQ(g_Hud.IsDialogueRunning(), 1);
}

TEST_F(Hud, AMissingDialogueFileFailsTheStartWithItsLine) {
  EXPECT_EQ(g_Hud.LoadDialogueFile("data/msg9.dat"), -1);
  EXPECT_NE(harness::LogText().find("error : メッセージファイル data/msg9.dat が読み込めませんでした"), std::string::npos)
      << harness::LogText();
}

}  // namespace
