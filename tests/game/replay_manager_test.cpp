// The replay recorder and player through the harness: a run recorded over
// three stages, saved, and played back to the same state on every frame
// (also with frame skip 1 and 2, windowed and full screen); the frame
// records, event flags and frame-rate stream in the file; the checks that
// decide whether a run can be saved; playback speed, a stream that runs out,
// a replay handed over by the title, a first stage missing.
#include "game/replay_manager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/file.h"
#include "core/input.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "game/text_overlay.h"
#include "tests/game/temp_dir.h"
#include "harness/harness.h"
#include "tests/random_sequence.h"

namespace {

// ---- A stand-in for the gameplay a replay has to reproduce ----------------------
// An update node at the player's priority that acts on the game input word
// and on the game's random generator: it adds to the score, ORs event flags
// in, and ends the stage on a new bomb press of the game input (the next
// stage below stage 3, then the result, or back to the title in playback).
// While recording it also sets the shown frame rate from the stage's frame.
struct Play {
  FrameChainNode node;
  bool endStages = true;
  std::vector<std::string> frames;  // one line per frame of play
  std::vector<std::string> stages;  // one line per stage end
  std::vector<int> rates;           // playback: the shown rate on each 30th frame
  std::vector<std::pair<uint16_t, uint16_t>> repeat;  // {game word, repeat flag}
  std::vector<std::vector<uint16_t>> live;  // recording: each stage's live words, one per frame
  ReplaySaveResult saved = ReplaySaveResult::NoManager;
  int saveError = 0;
  std::string savePath;
  rlim_t saveSizeLimit = 0;  // a file size limit for the result's save, 0 none
};
Play g_Play;

int RateOf(int frame) { return 20 + (frame / 30) % 40; }

// What a stage record restores.
std::string RunState() {
  const CGameManager& gm = g_GameManager;
  const StgDataInf& rr = *gm.m_pRunRecord;
  char text[256];
  std::snprintf(text, sizeof text, "%g %g %g %u %u %d %d %d %d %u %d %u", rr.fLives, rr.fBombs, rr.fPower,
                rr.dwTotalPoints, rr.dwTotalGraze, gm.m_nRank, gm.m_nQuendle, gm.m_nBorderGauge, gm.m_cFullPowerChain,
                rr.dwCardsCaptured, rr.nExtendIndex, rr.dwNextExtend);
  return text;
}

int32_t PlayUpdate(void*) {
  CGameManager& gm = g_GameManager;
  StgDataInf* rr = gm.m_pRunRecord;
  rr->dwScore += (g_wGameInput & 0xff) * 10u + g_Random.NextBelow(100);
  if (g_wGameInput & INPUT_SHOT) {
    AddReplayEvent(REPLAY_EVENT_ITEM);
    rr->dwTotalPoints += 1;
    rr->dwTotalGraze += 2;
  }
  if (g_wGameInput & INPUT_FOCUS) {
    AddReplayEvent(REPLAY_EVENT_ENEMY_GONE);
    gm.m_nQuendle += 100;
  }
  if (g_wGameInput & INPUT_RIGHT) rr->fPower = std::min(rr->fPower + 1.0f, 128.0f);
  const CReplayManager* m = g_pReplayManager;
  const int frame = m != nullptr ? m->m_nFrame : -1;
  if (!gm.IsReplay()) {
    g_Supervisor.m_nShownFps = static_cast<int16_t>(RateOf(frame));
    if (frame == 0) g_Play.live.emplace_back();
    if (!g_Play.live.empty()) g_Play.live.back().push_back(g_wInput);
  } else if ((frame - 1) % 30 == 0) {
    g_Play.rates.push_back(g_Supervisor.m_nShownFps);
  }
  g_Play.repeat.emplace_back(g_wGameInput, g_wInputRepeat);
  g_Play.frames.push_back(std::to_string(gm.m_nStage) + " " + std::to_string(gm.m_nFrame) + " " +
                          std::to_string(g_wGameInput) + " " + std::to_string(rr->dwScore) + " " +
                          std::to_string(g_Random.m_wState) + " " + RunState());
  if (g_Play.endStages && (g_wGameInput & INPUT_BOMB) && !(g_wGameInputPrev & INPUT_BOMB) &&
      g_Supervisor.m_nNextScene == SCENE_GAME) {
    g_Supervisor.m_nNextScene =
        gm.m_nStage < 3 ? SCENE_NEXT_STAGE : gm.IsReplay() ? SCENE_GAME_TO_TITLE : SCENE_RESULT;
  }
  return CHAIN_CONTINUE;
}

int RegisterPlay() {
  g_Play.node.SetCallback(&PlayUpdate);
  return g_FrameChain.AddToUpdateChain(&g_Play.node, 8);
}
void RemovePlay() {
  g_FrameChain.RemoveNode(&g_Play.node);
  CGameManager& gm = g_GameManager;
  if (gm.m_pRunRecord == nullptr) return;  // the program's end freed the run
  g_Play.stages.push_back("stage " + std::to_string(gm.m_nStage) + " score " + std::to_string(gm.m_pRunRecord->dwScore) +
                          " frames " + std::to_string(gm.m_nFrame));
  // Between stages a playback draws what the recording did not: each stage
  // must start from its recorded state.
  if (gm.IsReplay()) {
    g_Random.NextU16();
    StgDataInf& rr = *gm.m_pRunRecord;
    rr.dwScore += 7;
    rr.fLives += 1.0f;
    rr.fBombs += 1.0f;
    rr.fPower = 0.0f;
    rr.dwTotalPoints += 3;
    rr.dwTotalGraze += 5;
    rr.dwCardsCaptured += 1;
    rr.nExtendIndex += 1;
    rr.dwNextExtend += 1;
    g_GameManager.m_nRank += 1;
    g_GameManager.m_nQuendle += 11;
    g_GameManager.m_nBorderGauge += 13;
    g_GameManager.m_cFullPowerChain = 3;
  }
}

// The result screen's save, with the path (and the file size limit) a test
// chose; the limit's signal is ignored, so that the write fails instead.
int SaveAtResult(int) {
  struct rlimit saved {};
  void (*handler)(int) = SIG_DFL;
  const bool limited = g_Play.saveSizeLimit != 0 && getrlimit(RLIMIT_FSIZE, &saved) == 0;
  if (limited) {
    struct rlimit small = saved;
    small.rlim_cur = g_Play.saveSizeLimit;
    handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
  }
  g_Play.saved = CReplayManager::SaveReplay(g_Play.savePath.c_str(), "TESTER", &g_Play.saveError);
  if (limited) {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
  }
  return 0;
}

// Input for n frames of play: a pattern without bomb and pause.
std::vector<uint16_t> Pattern(int n, int seed) {
  static const uint16_t kWords[] = {INPUT_SHOT, INPUT_SHOT | INPUT_LEFT, 0, INPUT_RIGHT, INPUT_RIGHT,
                                    INPUT_FOCUS | INPUT_UP, INPUT_DOWN, INPUT_SHOT | INPUT_FOCUS, INPUT_SKIP};
  std::vector<uint16_t> w;
  for (int i = 0; i < n; ++i) w.push_back(kWords[(i * 7 + seed + i / 5) % 9]);
  return w;
}

// Field n of a frame line: stage, frame, game word, score, random state.
long Field(const std::string& line, int n) {
  std::istringstream in(line);
  long v = -1;
  for (int i = 0; i <= n; ++i) in >> v;
  return v;
}

struct Stored {
  ReplayHeader header;
  std::vector<uint8_t> bytes;
  bool ok = false;
};
Stored ReadReplay(const std::string& path) {
  Stored s;
  const std::vector<uint8_t> file = testgame::ReadBytes(path);
  s.ok = !file.empty() && DecodeReplayFile(file.data(), file.size(), &s.bytes, &s.header);
  return s;
}
std::vector<ReplayFrameInput> FramesOf(const Stored& s, int slot) {
  std::vector<ReplayFrameInput> frames;
  uint32_t end = static_cast<uint32_t>(s.bytes.size());
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    for (uint32_t o : {s.header.stageOffset[i], s.header.streamOffset[i]})
      if (o > s.header.stageOffset[slot] && o < end) end = o;
  }
  ByteReader r(s.bytes.data(), end);
  r.Seek(s.header.stageOffset[slot] + REPLAY_STAGE_RECORD_SIZE);
  while (r.Remaining() >= 4) {
    ReplayFrameInput f;
    f.input = r.U16();
    f.events = r.U16();
    frames.push_back(f);
  }
  return frames;
}

class ReplayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Play = Play{};
    g_Play.savePath = dir.File("qz9_01.rpy");
    ASSERT_EQ(harness::FixtureArchive().Write(archive), 0);
  }
  void TearDown() override {
    run.reset();
    EXPECT_EQ(g_pReplayManager, nullptr);
  }
  // A fresh program on the fixture archive, at its empty title.
  harness::GameHarness& Boot(int frameSkip = 0, bool windowed = true) {
    run.reset();
    run = std::make_unique<harness::GameHarness>();
    run->Components().registerPlayer = &RegisterPlay;
    run->Components().removePlayer = &RemovePlay;
    run->Services().createResult = &SaveAtResult;
    EXPECT_TRUE(run->Start(archive)) << harness::LogText();
    g_Supervisor.m_Config.frameSkip = static_cast<uint8_t>(frameSkip);
    g_Supervisor.m_Config.windowed = windowed ? 1 : 0;
    // Full screen is paced by the vertical blank.
    g_Supervisor.m_bTimerPaced = windowed ? 1 : 0;
    EXPECT_EQ(run->Step(), FRAME_GO_ON);
    return *run;
  }
  // Records three stages with the pattern input and saves at the result.
  void Record(int frameSkip = 0, bool windowed = true, int difficulty = DIFFICULTY_HARD) {
    ASSERT_NO_FATAL_FAILURE(RecordToTheResult(frameSkip, windowed, difficulty));
    ASSERT_EQ(g_Play.saved, ReplaySaveResult::Saved);
    ASSERT_EQ(g_pReplayManager, nullptr);
  }
  // Records three stages with the pattern input into the result scene,
  // whose save is tried.
  void RecordToTheResult(int frameSkip = 0, bool windowed = true, int difficulty = DIFFICULTY_HARD) {
    harness::GameHarness& h = Boot(frameSkip, windowed);
    ASSERT_EQ(h.StartGame(difficulty, 1, 1), FRAME_GO_ON);
    const int lengths[3] = {100, 71, 130};
    for (int stage = 0; stage < 3; ++stage) {
      ASSERT_EQ(g_GameManager.m_nStage, stage + 1);
      ASSERT_EQ(h.Play(Pattern(lengths[stage], stage)), FRAME_GO_ON);
      ASSERT_EQ(h.Step(INPUT_BOMB), FRAME_GO_ON);
      ASSERT_EQ(h.Run(2), FRAME_GO_ON);
    }
    ASSERT_EQ(g_Supervisor.m_nScene, SCENE_RESULT);
  }
  // Plays the file back from stage slot; the live input stays empty.
  void PlayBack(const std::string& path, int frameSkip = 0, bool windowed = true, int stageSlot = 0,
                uint8_t mode = REPLAY_SPEED_NORMAL) {
    const Stored s = ReadReplay(path);
    harness::GameHarness& h = Boot(frameSkip, windowed);
    g_Random.m_wState ^= 0x5a5a;  // another session
    g_Play.frames.clear();
    g_Play.stages.clear();
    CGameManager& gm = g_GameManager;
    gm.SetReplay(1);
    gm.m_byReplayMode = mode;
    std::snprintf(gm.m_szReplayPath, sizeof gm.m_szReplayPath, "%s", path.c_str());
    gm.m_nStage = stageSlot;
    ASSERT_EQ(h.StartGame(s.header.difficulty, s.header.shotType / 2, s.header.shotType % 2), FRAME_GO_ON);
    for (int i = 0; i < 2000 && g_Supervisor.m_nScene == SCENE_GAME; ++i) ASSERT_EQ(h.Step(), FRAME_GO_ON);
    EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
  }

  testgame::TempDir dir;
  std::string archive = dir.File("fixture.dat");
  std::unique_ptr<harness::GameHarness> run;
};

}  // namespace

class ReplayConfigurations : public ReplayRun, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ReplayConfigurations, PlaybackReachesTheRecordedStateOnEveryFrame) {
  const int frameSkip = std::get<0>(GetParam());
  const bool windowed = std::get<1>(GetParam());
  Record(frameSkip, windowed);
  const std::vector<std::string> frames = g_Play.frames, stages = g_Play.stages;
  ASSERT_EQ(stages.size(), 3u);
  const uint32_t finalScore = g_GameManager.m_pRunRecord->dwShownScore;

  // The file: the run's settings, one record per stage with its score at
  // the stage's end, the frames of every stage.
  const Stored s = ReadReplay(g_Play.savePath);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.header.shotType, 3);
  EXPECT_EQ(s.header.difficulty, DIFFICULTY_HARD);
  EXPECT_STREQ(s.header.name, "TESTER");
  EXPECT_EQ(std::strlen(s.header.date), 5u);
  EXPECT_EQ(s.header.date[2], '/');
  EXPECT_EQ(s.header.shownScore, finalScore);
  EXPECT_EQ(s.header.config.frameSkip, frameSkip);
  EXPECT_EQ(s.header.marker85, 0x5f);
  EXPECT_EQ(s.header.value212, 30u);
  EXPECT_GE(s.header.slowRate, 0.0f);
  EXPECT_LE(s.header.slowRate, 100.0f);
  for (int slot = 0; slot < 7; ++slot) {
    EXPECT_EQ(s.header.stageOffset[slot] != 0, slot < 3) << slot;
    EXPECT_EQ(s.header.streamOffset[slot] != 0, slot < 3) << slot;
  }
  // Each stage's frames of play as the recording's gameplay saw them.
  std::vector<std::vector<std::string>> byStage(3);
  for (const std::string& line : frames) byStage.at(static_cast<size_t>(Field(line, 0) - 1)).push_back(line);
  ASSERT_EQ(g_Play.live.size(), 3u);
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    ByteReader r(s.bytes.data() + s.header.stageOffset[slot], REPLAY_STAGE_RECORD_SIZE);
    ReplayStageRecord rec;
    ASSERT_TRUE(ReadReplayStageRecord(r, &rec));
    EXPECT_NE(stages[slot].find(" score " + std::to_string(rec.score) + " "), std::string::npos) << stages[slot];
    const std::vector<ReplayFrameInput> f = FramesOf(s, slot);
    // The empty first record, one per frame of play with that frame's live
    // word, the closing ones; the game saw each record one frame on.
    const std::vector<std::string>& lines = byStage[slot];
    const std::vector<uint16_t>& live = g_Play.live[slot];
    const size_t n = lines.size();
    ASSERT_EQ(live.size(), n);
    ASSERT_GT(n, 70u);
    const size_t closing = slot == 2 ? 2 : 1;  // saving closes the last stage once more
    ASSERT_EQ(f.size(), 1 + n + closing);
    EXPECT_EQ(f[0].input | f[0].events, 0);
    for (size_t u = 0; u < n; ++u) {
      EXPECT_EQ(f[u + 1].input, live[u]) << u;
      EXPECT_EQ(f[u].input, Field(lines[u], 2)) << u;
    }
    for (size_t i = f.size() - closing; i < f.size(); ++i) EXPECT_EQ(f[i].input | f[i].events, 0);
    // Each frame's flags come from what the game saw: the word before.
    for (size_t i = 2; i + closing < f.size(); ++i) {
      EXPECT_EQ((f[i].events & REPLAY_EVENT_ITEM) != 0, (f[i - 1].input & INPUT_SHOT) != 0) << i;
      EXPECT_EQ((f[i].events & REPLAY_EVENT_ENEMY_GONE) != 0, (f[i - 1].input & INPUT_FOCUS) != 0) << i;
    }
    // One frame-rate sample per 30 frames and a copy of the last.
    const uint32_t rateAt = s.header.streamOffset[slot];
    const int samples = static_cast<int>(n - 1) / 30 + 1;
    for (int k = 0; k < samples; ++k) EXPECT_EQ(s.bytes[rateAt + k], RateOf(30 * k)) << k;
    EXPECT_EQ(s.bytes[rateAt + samples], RateOf(30 * (samples - 1)));
  }

  // Playback: the same state on every frame and at every stage's end, with
  // no live input at all.
  PlayBack(g_Play.savePath, frameSkip, windowed);
  EXPECT_EQ(g_Play.stages, stages);
  ASSERT_EQ(g_Play.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(g_Play.frames[i], frames[i]) << "frame " << i;
  // Every stage's first frame saw an empty word, in both.
  int firsts = 0;
  for (const std::string& line : frames) {
    if (Field(line, 1) != 1) continue;
    ++firsts;
    EXPECT_EQ(Field(line, 2), 0) << line;
  }
  EXPECT_EQ(firsts, 3);
  // The shown rate on each 30th frame is the sample recorded 30 frames on.
  std::vector<int> expected;
  for (int slot = 0; slot < 3; ++slot) {
    const int frameCount = static_cast<int>(byStage[slot].size());
    for (int f = 0; f < frameCount; f += 30) expected.push_back(RateOf(std::min(f + 30, 30 * ((frameCount - 1) / 30))));
  }
  EXPECT_EQ(g_Play.rates, expected);
  EXPECT_EQ(g_pReplayManager, nullptr);
}

INSTANTIATE_TEST_SUITE_P(FrameSkipAndWindow, ReplayConfigurations,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return "Skip" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Windowed" : "FullScreen");
                         });

TEST_F(ReplayRun, APauseIsMarkedOnTheFirstFrameAfterItAndPlaysBackUnpaused) {
  harness::GameHarness& h = Boot();
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
  ASSERT_EQ(h.Play(Pattern(40, 0)), FRAME_GO_ON);
  ASSERT_EQ(h.Step(INPUT_MENU), FRAME_GO_ON);
  ASSERT_EQ(g_GameManager.m_byPauseState, PAUSE_OPENING);
  ASSERT_EQ(h.Run(6), FRAME_GO_ON);
  ASSERT_EQ(h.Tap(INPUT_SHOT), FRAME_GO_ON);  // resume
  ASSERT_EQ(h.Run(25), FRAME_GO_ON);
  ASSERT_EQ(g_GameManager.m_byPauseState, PAUSE_NONE);
  ASSERT_EQ(h.Play(Pattern(20, 3)), FRAME_GO_ON);
  const std::vector<std::string> frames = g_Play.frames;
  ASSERT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "PAUSE"), ReplaySaveResult::Saved);
  EXPECT_EQ(g_pReplayManager, nullptr);

  const Stored s = ReadReplay(g_Play.savePath);
  ASSERT_TRUE(s.ok);
  const std::vector<ReplayFrameInput> f = FramesOf(s, 0);
  std::vector<size_t> paused;
  for (size_t i = 0; i < f.size(); ++i)
    if (f[i].events & REPLAY_EVENT_PAUSE) paused.push_back(i);
  // The frame of the key press and the paused ones are not played: the mark
  // comes with the first frame played after the menu closed, and the game
  // never sees the pause key.
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0], 42u);
  for (const ReplayFrameInput& r : f) EXPECT_EQ(r.input & INPUT_MENU, 0);

  // The stage never ends in this recording: playback runs its frames, then
  // the stream runs out, the game gets empty words and it goes back to the
  // title.
  g_Play.endStages = false;
  PlayBack(g_Play.savePath);
  ASSERT_GE(g_Play.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(g_Play.frames[i], frames[i]) << i;
  // Past the recorded frames: the last word recorded, the closing record,
  // then empty words until the scene changes.
  ASSERT_GT(g_Play.frames.size(), frames.size() + 1);
  EXPECT_LE(g_Play.frames.size(), frames.size() + 4);
  for (size_t i = frames.size() + 1; i < g_Play.frames.size(); ++i) EXPECT_EQ(Field(g_Play.frames[i], 2), 0);
}

TEST_F(ReplayRun, WhetherARunCanBeSaved) {
  struct Case {
    const char* what;
    int difficulty;
    bool practice;
    void (*change)();  // during the run
    const char* path;  // null: none given; "dir": the test's directory
    ReplaySaveResult result;
  };
  const Case cases[] = {
      {"unchanged", DIFFICULTY_NORMAL, false, [] {}, "dir", ReplaySaveResult::Saved},
      {"no path", DIFFICULTY_NORMAL, false, [] {}, nullptr, ReplaySaveResult::NoPath},
      {"cannot be created", DIFFICULTY_NORMAL, false, [] {}, "/nonexistent/dir/qz9_01.rpy",
       ReplaySaveResult::WriteFailed},
      {"configuration changed", DIFFICULTY_NORMAL, false, [] { g_Supervisor.m_Config.sceneryDensity ^= 1; }, "dir",
       ReplaySaveResult::ConfigChanged},
      {"changed on Extra", DIFFICULTY_EXTRA, false, [] { g_Supervisor.m_Config.sceneryDensity ^= 1; }, "dir",
       ReplaySaveResult::Saved},
      {"changed in practice", DIFFICULTY_NORMAL, true, [] { g_Supervisor.m_Config.sceneryDensity ^= 1; }, "dir",
       ReplaySaveResult::Saved},
      {"a continue", DIFFICULTY_NORMAL, false, [] { g_GameManager.m_pRunRecord->byContinues = 1; }, "dir",
       ReplaySaveResult::Continued},
      {"slow-down", DIFFICULTY_NORMAL, false, [] { g_GameManager.m_pConfig->slowMode = 1; }, "dir",
       ReplaySaveResult::SlowMode},
      {"a full stream", DIFFICULTY_NORMAL, false,
       [] { g_pReplayManager->m_dwFramePos = REPLAY_STAGE_STREAM_SIZE - 2 * REPLAY_FRAME_SIZE; }, "dir",
       ReplaySaveResult::StreamFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::GameHarness& h = Boot();
    unlink(g_Play.savePath.c_str());
    if (c.practice) g_GameManager.m_dwModeFlags |= GAME_MODE_PRACTICE;
    ASSERT_EQ(h.StartGame(c.difficulty), FRAME_GO_ON);
    ASSERT_NE(g_pReplayManager, nullptr);
    ASSERT_EQ(h.Run(5, INPUT_SHOT), FRAME_GO_ON);
    c.change();
    ASSERT_EQ(h.Run(5, INPUT_LEFT), FRAME_GO_ON);
    EXPECT_EQ(CReplayManager::SaveCheck(), c.result == ReplaySaveResult::NoPath || c.result == ReplaySaveResult::WriteFailed
                                                ? ReplaySaveResult::Saved
                                                : c.result);
    const std::string path = c.path == nullptr ? "" : std::string(c.path) == "dir" ? g_Play.savePath : c.path;
    EXPECT_EQ(CReplayManager::SaveReplay(c.path == nullptr ? nullptr : path.c_str(), "CASE"), c.result);
    // A write that failed keeps the recording, until it is dropped (no
    // path); saved or not, the recording is then gone; a file exists only
    // when saved.
    if (c.result == ReplaySaveResult::WriteFailed) {
      EXPECT_NE(g_pReplayManager, nullptr);
      EXPECT_EQ(CReplayManager::SaveReplay(nullptr, nullptr), ReplaySaveResult::NoPath);
    }
    EXPECT_EQ(g_pReplayManager, nullptr);
    EXPECT_EQ(FileExists(g_Play.savePath.c_str()) != 0, c.result == ReplaySaveResult::Saved);
    EXPECT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "AGAIN"), ReplaySaveResult::NoManager);
  }

  // With the slow-down option from the start nothing is recorded at all.
  harness::GameHarness& h = Boot();
  g_Supervisor.m_Config.slowMode = 1;
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
  ASSERT_EQ(h.Run(20, INPUT_SHOT), FRAME_GO_ON);
  ASSERT_NE(g_pReplayManager, nullptr);
  EXPECT_EQ(g_pReplayManager->m_adwStageEnd[0], REPLAY_STAGE_RECORD_SIZE + REPLAY_FRAME_SIZE);
  EXPECT_EQ(g_wGameInput, INPUT_SHOT);  // the game still gets its input
  EXPECT_EQ(CReplayManager::SaveCheck(), ReplaySaveResult::SlowMode);
}

// Saving draws three values and nothing else, in this order: the key byte
// (from a range of 128), the byte at offset 84, the byte at offset 12.
TEST_F(ReplayRun, TheSaveDrawsTheKeyThenTheBytesAt84And12) {
  for (uint16_t seed : {0x2468, 0x0000, 0xBEEF}) {
    SCOPED_TRACE(seed);
    harness::GameHarness& h = Boot();
    unlink(g_Play.savePath.c_str());
    ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
    ASSERT_EQ(h.Run(10, INPUT_SHOT), FRAME_GO_ON);
    g_Random.m_wState = seed;
    const uint32_t calls = g_Random.m_dwCallCount;
    randseq::Sequence seq(seed);
    const uint16_t key = seq.U16(), at84 = seq.U16(), at12 = seq.U16();
    ASSERT_NE(at84 & 0xff, at12 & 0xff);  // a swap would show
    ASSERT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "SEED"), ReplaySaveResult::Saved);
    EXPECT_EQ(g_Random.m_dwCallCount - calls, 3u);
    EXPECT_EQ(g_Random.m_wState, seq.State());
    uint8_t* bytes = LoadFile(g_Play.savePath.c_str(), 1);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(LastLoadedFileSize, 84);
    // Offsets 12 and 13 come before the scrambled part.
    EXPECT_EQ(bytes[13], REPLAY_KEY_BASE + key % 128);
    EXPECT_EQ(bytes[12], at12 % 256);
    ReplayData* d = CReplayManager::ValidateData(bytes, LastLoadedFileSize);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header.random84, at84 % 256);
    EXPECT_EQ(d->header.key, REPLAY_KEY_BASE + key % 128);
    delete d;
  }
}

// A write that fails keeps the recording, however often it fails: tried
// again, the run is saved as the very file a save that worked at once
// writes (the last stage closed once with its score, the key and the two
// random bytes drawn at the first try only), and that file plays back to the
// recorded state on every frame.
TEST_F(ReplayRun, AFailedWriteKeepsTheRecordingAndTheNextTryWritesTheSameFile) {
  Record();
  const std::vector<uint8_t> atOnce = testgame::ReadBytes(g_Play.savePath);
  const std::vector<std::string> frames = g_Play.frames;
  ASSERT_GT(atOnce.size(), 300u);
  const std::string path = g_Play.savePath;
  struct Case {
    const char* what;
    std::string firstPath;  // the result's save, under the limit
    rlim_t limit;
    int error;
    bool failAgain;  // a second try under a file size limit fails too
  };
  const Case cases[] = {
      {"a missing folder", dir.File("missing/qz9_01.rpy"), 0, ENOENT, false},
      {"a file size limit", path, 64, EFBIG, false},
      {"a missing folder, then a file size limit", dir.File("missing/qz9_01.rpy"), 0, ENOENT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(unlink(path.c_str()), 0);
    g_Play = Play{};
    g_Play.savePath = c.firstPath;
    g_Play.saveSizeLimit = c.limit;
    ASSERT_NO_FATAL_FAILURE(RecordToTheResult());
    EXPECT_EQ(g_Play.saved, ReplaySaveResult::WriteFailed);
    EXPECT_EQ(g_Play.saveError, c.error) << WriteErrorText(g_Play.saveError);
    ASSERT_NE(g_pReplayManager, nullptr);
    EXPECT_EQ(CReplayManager::SaveCheck(), ReplaySaveResult::Saved);
    EXPECT_FALSE(PathExists(path.c_str()));
    const uint32_t draws = g_Random.m_dwCallCount;
    if (c.failAgain) {
      g_Play.savePath = path;
      g_Play.saveSizeLimit = 64;
      SaveAtResult(0);
      EXPECT_EQ(g_Play.saved, ReplaySaveResult::WriteFailed);
      EXPECT_EQ(g_Play.saveError, EFBIG);
      ASSERT_NE(g_pReplayManager, nullptr);
    }
    int error = -1;
    EXPECT_EQ(CReplayManager::SaveReplay(path.c_str(), "TESTER", &error), ReplaySaveResult::Saved);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(g_Random.m_dwCallCount, draws);
    EXPECT_EQ(g_pReplayManager, nullptr);
    EXPECT_EQ(testgame::ReadBytes(path), atOnce);
    PlayBack(path);
    ASSERT_EQ(g_Play.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(g_Play.frames[i], frames[i]) << "frame " << i;
  }
}

// The date a replay keeps is the day the supervisor's calendar gives,
// "--/--" when it has none; the program's calendar is the local one.
int g_nMonth = 0, g_nDay = 0;
int TestDate(int* month, int* day) {
  *month = g_nMonth;
  *day = g_nDay;
  return g_nMonth != 0;
}

TEST_F(ReplayRun, TheSavedDateIsTheDayOfTheSupervisorsCalendar) {
  const struct {
    int month, day;
    const char* date;
  } cases[] = {{3, 9, "03/09"}, {12, 31, "12/31"}, {0, 0, "--/--"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    harness::GameHarness& h = Boot();
    h.Services().localDate = &TestDate;
    g_nMonth = c.month;
    g_nDay = c.day;
    unlink(g_Play.savePath.c_str());
    ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
    ASSERT_EQ(h.Run(10, INPUT_SHOT), FRAME_GO_ON);
    ASSERT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "DAY"), ReplaySaveResult::Saved);
    uint8_t* bytes = LoadFile(g_Play.savePath.c_str(), 1);
    ReplayData* d = CReplayManager::ValidateData(bytes, LastLoadedFileSize);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->header.date, c.date);
    delete d;
  }
  run.reset();
  // The core's calendar without a program: today, as the C library has it
  // (read on either side, for a midnight in between).
  auto today = [] {
    const time_t now = time(nullptr);
    struct tm local;
    char text[16] = "?";
    if (localtime_r(&now, &local) != nullptr)
      std::snprintf(text, sizeof text, "%02d/%02d", local.tm_mon + 1, local.tm_mday);
    return std::string(text);
  };
  const std::string before = today();
  char date[6];
  GetDateString(date);
  const std::string after = today();
  EXPECT_TRUE(date == before || date == after) << date << ", today " << before;
}

TEST_F(ReplayRun, AStageNotPlayedHasNoOffsetsAndAPlaybackWithoutItsFirstStageGoesBack) {
  // A run that starts at stage 2.
  harness::GameHarness& h = Boot();
  g_GameManager.m_nStage = 1;
  ASSERT_EQ(h.StartGame(DIFFICULTY_EASY), FRAME_GO_ON);
  ASSERT_EQ(g_GameManager.m_nStage, 2);
  ASSERT_EQ(h.Play(Pattern(50, 1)), FRAME_GO_ON);
  const std::vector<std::string> frames = g_Play.frames;
  ASSERT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "TWO"), ReplaySaveResult::Saved);
  const Stored s = ReadReplay(g_Play.savePath);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.header.stageOffset[0], 0u);
  EXPECT_EQ(s.header.streamOffset[0], 0u);
  EXPECT_EQ(s.header.stageOffset[1], static_cast<uint32_t>(REPLAY_HEADER_SIZE));

  // Asked for stage 1: the playback cannot start, and the game goes back to
  // the title on its first update.
  g_Play.endStages = false;
  PlayBack(g_Play.savePath, 0, true, 0);
  EXPECT_LE(g_Play.frames.size(), 2u);
  // From stage 2 it plays, and asks which stages the file has.
  g_Play.frames.clear();
  {
    harness::GameHarness& p = Boot();
    CGameManager& gm = g_GameManager;
    gm.SetReplay(1);
    std::snprintf(gm.m_szReplayPath, sizeof gm.m_szReplayPath, "%s", g_Play.savePath.c_str());
    gm.m_nStage = 1;
    ASSERT_EQ(p.StartGame(s.header.difficulty, 0, 0), FRAME_GO_ON);
    EXPECT_EQ(CReplayManager::HasStageData(1), 0);
    EXPECT_EQ(CReplayManager::HasStageData(2), 1);
    EXPECT_EQ(CReplayManager::HasStageData(3), 0);
    ASSERT_EQ(p.Run(30), FRAME_GO_ON);
    ASSERT_GE(g_Play.frames.size(), 30u);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(g_Play.frames[i], frames[i]) << i;
  }
  run.reset();
  EXPECT_EQ(CReplayManager::HasStageData(2), 0);  // no playback
}

TEST_F(ReplayRun, TheTitlesValidatedReplayIsPlayedWithoutReadingTheFileAgain) {
  harness::GameHarness& h = Boot();
  ASSERT_EQ(h.StartGame(DIFFICULTY_LUNATIC, 2, 0), FRAME_GO_ON);
  ASSERT_EQ(h.Play(Pattern(45, 2)), FRAME_GO_ON);
  const std::vector<std::string> frames = g_Play.frames;
  ASSERT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "HANDED"), ReplaySaveResult::Saved);

  // The title: validation takes the file's bytes; junk is refused.
  harness::GameHarness& p = Boot();
  uint8_t* junk = static_cast<uint8_t*>(std::malloc(300));
  std::memset(junk, 0x41, 300);
  EXPECT_EQ(CReplayManager::ValidateData(junk, 300), nullptr);
  EXPECT_EQ(CReplayManager::ValidateData(nullptr, 0), nullptr);
  uint8_t* bytes = LoadFile(g_Play.savePath.c_str(), 1);
  ASSERT_NE(bytes, nullptr);
  ReplayData* data = CReplayManager::ValidateData(bytes, LastLoadedFileSize);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->header.name, "HANDED");
  CReplayManager::HandOverPlayback(data, g_Play.savePath.c_str());
  ASSERT_EQ(unlink(g_Play.savePath.c_str()), 0);

  CGameManager& gm = g_GameManager;
  gm.SetReplay(1);
  std::snprintf(gm.m_szReplayPath, sizeof gm.m_szReplayPath, "%s", g_Play.savePath.c_str());
  g_Play.frames.clear();
  ASSERT_EQ(p.StartGame(DIFFICULTY_LUNATIC, 2, 0), FRAME_GO_ON);
  ASSERT_NE(g_pReplayManager, nullptr);
  ASSERT_EQ(p.Run(40), FRAME_GO_ON);
  ASSERT_GE(g_Play.frames.size(), 40u);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(g_Play.frames[i], frames[i]) << i;
}

TEST_F(ReplayRun, PlaybackRunsFasterInSkippableDialoguesAndInFastForwardWithoutABoss) {
  Record();
  static int dialogue = 0, skippable = 0, boss = 0;
  struct Case {
    const char* what;
    uint8_t mode;
    int dialogue, skippable, boss;
    int framesPerStep;
  };
  const Case cases[] = {
      {"normal", REPLAY_SPEED_NORMAL, 0, 0, 0, 1},
      {"skippable dialogue", REPLAY_SPEED_NORMAL, 1, 1, 0, 3},
      {"dialogue without skip", REPLAY_SPEED_NORMAL, 1, 0, 0, 1},
      {"fast forward", REPLAY_SPEED_FAST, 0, 0, 0, 5},
      {"fast forward at a boss", REPLAY_SPEED_FAST, 0, 0, 1, 1},
      {"skippable dialogue in fast forward", REPLAY_SPEED_FAST, 1, 1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::GameHarness& h = Boot();
    h.Components().dialogueRunning = [] { return dialogue; };
    h.Components().dialogueSkipAllowed = [] { return skippable; };
    h.Components().bossPresent = [] { return boss; };
    dialogue = c.dialogue;
    skippable = c.skippable;
    boss = c.boss;
    CGameManager& gm = g_GameManager;
    gm.SetReplay(1);
    gm.m_byReplayMode = c.mode;
    std::snprintf(gm.m_szReplayPath, sizeof gm.m_szReplayPath, "%s", g_Play.savePath.c_str());
    ASSERT_EQ(h.StartGame(DIFFICULTY_HARD, 1, 1), FRAME_GO_ON);
    static int draws = 0;
    FrameChainNode counter;
    counter.SetCallback([](void*) -> int32_t {
      ++draws;
      return CHAIN_CONTINUE;
    });
    g_FrameChain.AddToDrawChain(&counter, 30);
    ASSERT_EQ(h.Run(3), FRAME_GO_ON);
    draws = 0;
    const int frame = g_pReplayManager->m_nFrame;
    ASSERT_EQ(h.Run(15), FRAME_GO_ON);
    g_FrameChain.RemoveNode(&counter);
    ASSERT_GT(draws, 0);
    EXPECT_EQ(g_pReplayManager->m_nFrame - frame, c.framesPerStep * draws);
  }
}

TEST_F(ReplayRun, PlaybackComputesTheRepeatFlagFromTheGameWords) {
  harness::GameHarness& h = Boot();
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL), FRAME_GO_ON);
  std::vector<uint16_t> words(10, INPUT_SHOT);
  words.insert(words.end(), 60, INPUT_RIGHT);
  words.insert(words.end(), 5, 0);
  ASSERT_EQ(h.Play(words), FRAME_GO_ON);
  ASSERT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "HOLD"), ReplaySaveResult::Saved);

  g_Play.endStages = false;
  g_Play.repeat.clear();
  PlayBack(g_Play.savePath);
  // From the first change of the game word on, the flag follows the rule:
  // the 33rd update of an unchanged word, then every 8th.
  const auto& seen = g_Play.repeat;
  ASSERT_GT(seen.size(), 70u);
  size_t start = 1;
  while (start < seen.size() && seen[start].first == seen[start - 1].first) ++start;
  int hold = 0;
  int repeats = 0;
  for (size_t i = start + 1; i < seen.size(); ++i) {
    int repeat = 0;
    if (seen[i].first == seen[i - 1].first) {
      if (hold >= 30) {
        if (hold % 8 == 0) repeat = 1;
        if (hold > 37) hold = 30;
      }
      ++hold;
    } else {
      hold = 0;
    }
    repeats += repeat;
    EXPECT_EQ(seen[i].second, repeat) << i;
  }
  EXPECT_GE(repeats, 3);
}

TEST_F(ReplayRun, ADemoPlayReadsItsReplayFromTheDataArchive) {
  harness::GameHarness& h = Boot();
  ASSERT_EQ(h.StartGame(DIFFICULTY_NORMAL, 0, 1), FRAME_GO_ON);
  ASSERT_EQ(h.Play(Pattern(60, 4)), FRAME_GO_ON);
  const std::vector<std::string> frames = g_Play.frames;
  ASSERT_EQ(CReplayManager::SaveReplay(g_Play.savePath.c_str(), "DEMO"), ReplaySaveResult::Saved);
  harness::FixtureArchive withDemo;
  ASSERT_TRUE(withDemo.Add("data/demo/demo00.rpy", testgame::ReadBytes(g_Play.savePath)));
  ASSERT_EQ(withDemo.Write(archive), 0);
  ASSERT_EQ(unlink(g_Play.savePath.c_str()), 0);

  harness::GameHarness& d = Boot();
  g_Play.frames.clear();
  g_Play.endStages = false;
  CGameManager& gm = g_GameManager;
  gm.SetReplay(1);
  gm.m_dwModeFlags |= GAME_MODE_DEMO;
  std::snprintf(gm.m_szReplayPath, sizeof gm.m_szReplayPath, "data/demo/demo00.rpy");
  ASSERT_EQ(d.StartGame(DIFFICULTY_NORMAL, 0, 1), FRAME_GO_ON);
  ASSERT_NE(g_pReplayManager, nullptr);
  for (int i = 0; i < 100 && g_Supervisor.m_nScene == SCENE_GAME; ++i) ASSERT_EQ(d.Step(), FRAME_GO_ON);
  // Played as recorded; when its frames run out the demo ends to the title.
  ASSERT_GE(g_Play.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(g_Play.frames[i], frames[i]) << i;
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
  EXPECT_EQ(g_pReplayManager, nullptr);
}
