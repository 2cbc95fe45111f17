// The supervisor against simulated components: the scene table, the
// refresh-rate measurement on a simulated Present, the loader failing at each
// of its steps followed by the unloader, the fog setters and the time
// accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/chain.h"
#include "core/input.h"
#include "core/log.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "platform/gfx/gfx_types.h"

namespace {

// One simulated world the services act on; a test fills in what it needs.
struct World {
  // Service names appended by Call, separated by single spaces, so a test compares the whole order
  // as one string such as "end replayend discard title0".
  std::string calls;  // the services called, in order
  // Clock: microseconds, advanced by each Present.
  uint64_t us = 1000000;
  // Each Present advances the clock by this much; zero models a Present that returns without
  // waiting, so time never passes.
  uint64_t presentUs = 0;
  int presents = 0;
  // At -1 no close is ever reported; at 40, pumpEvents returns 1 once the fortieth Present has
  // happened and keeps returning 1.
  int closeAfterPresents = -1;  // pumpEvents reports a close from then on
  // Scene objects.
  int titleResult = 0, gameResult = 0, resultResult = 0, musicResult = 0;
  // Loader: the step that fails (by name) and what was made.
  std::string failStep;
  // Filled by Make and Free when a resource is made twice or released unmade; each loader test
  // expects it to stay empty.
  std::vector<std::string> errors;
  // Indexed by Res; 1 means made and not yet released. Sixteen slots cover the nine values of
  // R_COUNT.
  int made[16] = {};
  int fogSets = 0;
  // Every setDeviceRenderState call's (state, value) pair, in call order, for the fog tests.
  std::vector<std::pair<uint32_t, uint32_t>> states;
};
// The service lambdas capture nothing, so they reach the current test's World through this
// pointer; SetUp points it at the fixture's World and TearDown sets it back to null.
World* w = nullptr;

// Resources of the loader (index into World::made).
enum Res { R_ARCHIVE, R_LOGO, R_INPUT, R_MIDI, R_TEXT_ANM, R_OVERLAY, R_QUAD_VB, R_STAGING, R_TIMER, R_COUNT };
// Listed in the order of Res, so kResNames[r] names made[r] in error messages.
const char* const kResNames[R_COUNT] = {"archive", "logo", "input", "midi", "text.anm",
                                        "overlay", "quadvb", "staging", "timer"};

// The space goes only between names, so a test where no service was called compares against "".
void Call(const char* name) {
  if (!w->calls.empty()) w->calls += ' ';
  w->calls += name;
}
// A second Make is recorded rather than asserted, so the test reports it after the call under test
// returns.
void Make(Res r) {
  if (w->made[r]) w->errors.push_back(std::string(kResNames[r]) + " made twice");
  w->made[r] = 1;
}
// Releasing something never made is recorded the same way; the slot ends at 0 either way.
void Free(Res r) {
  if (!w->made[r]) w->errors.push_back(std::string(kResNames[r]) + " released but not made");
  w->made[r] = 0;
}
// A step fails only when its name equals World::failStep.
bool Fails(const char* step) { return w->failStep == step; }

// A non-null address that no fake dereferences; the tests only check that the unloader sets the
// supervisor's pointer back to null.
CMidiPlayer* const kFakeMidi = reinterpret_cast<CMidiPlayer*>(uintptr_t{0x1000});
CPerfCounterTimer* const kFakeTimer = reinterpret_cast<CPerfCounterTimer*>(uintptr_t{0x2000});

// Starts value-initialised, so a service not assigned below stays empty; each fake acts on *w and
// records calls, resources or pointers for the tests to check.
SupervisorServices MakeFakeServices() {
  SupervisorServices s{};
  // Milliseconds come from the microsecond clock, truncated to 32 bits: the starting 1000000 us
  // reads as 1000 ms.
  s.milliseconds = [] { return static_cast<uint32_t>(w->us / 1000); };
  s.perfFrequency = []() -> int64_t { return 1000000; };
  // Once the count of Presents reaches closeAfterPresents, every later pump reports a close.
  s.pumpEvents = [] { return w->closeAfterPresents >= 0 && w->presents >= w->closeAfterPresents ? 1 : 0; };
  s.beginScene = [] {};
  s.endScene = [] {};
  s.clearBlack = [] { Call("clear"); };
  // The clock moves only here, so during a measurement the elapsed time is presents × presentUs.
  s.present = [] {
    ++w->presents;
    w->us += w->presentUs;
    return 0;
  };
  s.resetDevice = [] { Call("reset"); };
  s.discardResources = [] { Call("discard"); };
  // Opening may fail after the file was opened (a wrong version marker):
  // the archive then counts as made.
  s.openArchive = [] {
    Make(R_ARCHIVE);
    return Fails("archive") ? -1 : 0;
  };
  s.closeArchive = [] { Free(R_ARCHIVE); };
  s.loadLogo = [] {
    Make(R_LOGO);
    return 0;
  };
  s.drawLogo = [] {};
  s.releaseLogo = [] { Free(R_LOGO); };
  s.initInput = [] { Make(R_INPUT); };
  s.releaseInput = [] { Free(R_INPUT); };
  // Failure returns before Make, so a failed player leaves nothing to release; success also sets
  // the supervisor's pointer so its clearing can be checked.
  s.createMidiPlayer = [] {
    if (Fails("midi")) return -1;
    Make(R_MIDI);
    g_Supervisor.m_pMidiPlayer = kFakeMidi;
    return 0;
  };
  // Checks ordering: init.mid must be loaded only after the player was created.
  s.loadInitMidi = [] {
    if (!w->made[R_MIDI]) w->errors.push_back("init.mid loaded without a MIDI player");
  };
  s.destroyMidiPlayer = [] {
    Free(R_MIDI);
    g_Supervisor.m_pMidiPlayer = nullptr;
  };
  s.loadSoundEffects = [] { Call("sfx"); };
  // A sprite file that fails part way may leave its first entries loaded.
  s.loadTextAnm = [] {
    Make(R_TEXT_ANM);
    return Fails("text.anm") ? -1 : 0;
  };
  s.releaseTextAnm = [] { Free(R_TEXT_ANM); };
  // Fails before Make, so a failed overlay registration must not be cut later.
  s.registerTextOverlay = [] {
    if (Fails("overlay")) return -1;
    Make(R_OVERLAY);
    return 0;
  };
  s.cutTextOverlay = [] { Free(R_OVERLAY); };
  s.createQuadVertexBuffer = [] { Make(R_QUAD_VB); };
  s.releaseQuadVertexBuffer = [] { Free(R_QUAD_VB); };
  s.createTextStaging = [] { Make(R_STAGING); };
  s.releaseTextStaging = [] { Free(R_STAGING); };
  s.loadPlayStats = [] { Call("stats"); };
  // Like the MIDI player: a failure makes nothing and leaves m_pPerfTimer untouched.
  s.startPerfTimer = [] {
    if (Fails("timer")) return -1;
    Make(R_TIMER);
    g_Supervisor.m_pPerfTimer = kFakeTimer;
    return 0;
  };
  s.stopPerfTimer = [] {
    Free(R_TIMER);
    g_Supervisor.m_pPerfTimer = nullptr;
  };
  s.stopBgm = [] { Call("stopbgm"); };
  s.replayEnd = [] { Call("replayend"); };
  s.freeRunData = [] { Call("freerun"); };
  s.resetSpriteFrameState = [] {};
  s.stepBgmFade = [] {};
  s.updateInput = [] {};
  // The real function, so the scene tests can see g_wInput, g_wInputPrev and g_wInputRepeat
  // zeroed.
  s.clearInputWords = &ClearInputWords;
  s.flushBatch = [] { Call("flush"); };
  s.setDeviceRenderState = [](uint32_t state, uint32_t value) {
    Call("state");
    w->states.push_back({state, value});
  };
  // The mode argument picks the recorded name; the result is titleResult, where -1 means the title
  // refuses to start.
  s.createTitle = [](int mode) {
    Call(mode ? "title1" : "title0");
    return w->titleResult;
  };
  s.gameStart = [] {
    // Records whether the request in force was SCENE_NEXT_STAGE, which the table writes as
    // "start(next)".
    Call(g_Supervisor.m_nNextScene == SCENE_NEXT_STAGE ? "start(next)" : "start");
    return w->gameResult;
  };
  s.gameEnd = [] { Call("end"); };
  s.createResult = [](int mode) {
    Call(mode ? "result1" : "result0");
    return w->resultResult;
  };
  s.createMusicRoom = [] {
    Call("music");
    return w->musicResult;
  };
  s.setRetryStage = [] { Call("retrystage"); };
  return s;
}

// Each test runs on a zeroed g_Supervisor wired to the fake services and a fresh World; the global
// state is saved before and restored after.
class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the global supervisor as it was, restored in TearDown.
    m_Saved = new CSupervisor(g_Supervisor);
    // Every field becomes zero, so scene numbers, fog state and pointers start from known values.
    std::memset(static_cast<void*>(&g_Supervisor), 0, sizeof g_Supervisor);
    m_Services = MakeFakeServices();
    // The pointer aims at the fixture's own copy, so a test may swap one service, as
    // FailedPresentResetsTheDevice does with present.
    g_Supervisor.m_pServices = &m_Services;
    w = &m_World;
    // Cleared so LogHas sees only lines written by this test.
    g_LogBuffer.Reset();
  }
  void TearDown() override {
    g_Supervisor = *m_Saved;
    delete m_Saved;
    w = nullptr;
    g_LogBuffer.Reset();
  }
  static std::string Log() { return g_LogBuffer.Text(); }
  // The log holds CP932 bytes, so the expected UTF-8 text is converted before searching.
  static bool LogHas(const char* utf8) { return Log().find(ToCp932(utf8)) != std::string::npos; }
  static std::string ToCp932(const char* utf8);

  CSupervisor* m_Saved = nullptr;
  SupervisorServices m_Services;
  World m_World;
};

}  // namespace

#include "platform/system/text_codec.h"

// Converts into a 512-byte buffer and returns the text up to its first zero byte.
std::string SupervisorTest::ToCp932(const char* utf8) {
  char out[512];
  platform::Utf8ToCp932(utf8, out, sizeof out);
  return out;
}

namespace {

// ---- Scene table -------------------------------------------------------------

struct SceneCase {
  const char* name;
  int32_t current, requested;
  // When set, every scene creator's result is -1.
  int fail;  // 1: the scene object the change creates refuses to start
  // OnUpdate's return: 1 in every row that goes on, 4 in every row that quits.
  int32_t result;
  // Checked only in rows whose result is 1.
  int32_t scene;   // m_nScene afterwards
  const char* calls;
  // When false, only g_wInput is checked, to still hold 0x11.
  bool cleared;    // the input words were cleared
};

// Scene numbers as the row names use them: 0 boot, 1 title, 2 game, 5 records, 6 result, 8 music
// room; requests -1 quit, 3 next stage, 7 title without result, 10 retry. For example game_retry
// (2, 10) calls end, retrystage, replayend, start and stays in scene 2.
const SceneCase kSceneCases[] = {
    {"boot_any_goes_to_title", 0, -1, 0, 1, 1, "discard title0", true},
    {"boot_request_2_still_title", 0, 2, 0, 1, 1, "discard title0", true},
    {"boot_title_fails_quits", 0, -1, 1, 4, 0, "discard title0", false},
    {"title_records_fails_quits", 1, 5, 1, 4, 1, "result0", false},
    {"title_music_room_fails_quits", 1, 8, 1, 4, 1, "music", false},
    {"title_quit", 1, -1, 0, 4, 1, "", false},
    {"title_game", 1, 2, 0, 1, 2, "start", true},
    {"title_game_fails", 1, 2, 1, 4, 1, "start", false},
    {"title_records", 1, 5, 0, 1, 5, "result0", true},
    {"title_music_room", 1, 8, 0, 1, 8, "music", true},
    {"game_quit", 2, -1, 0, 4, 2, "", false},
    {"game_title", 2, 1, 0, 1, 1, "end replayend discard title0", true},
    {"game_next_stage", 2, 3, 0, 1, 2, "end start(next)", true},
    {"game_result", 2, 6, 0, 1, 6, "end result1", true},
    {"game_to_title_without_result", 2, 7, 0, 1, 1, "end replayend discard title1", true},
    {"game_retry", 2, 10, 0, 1, 2, "end retrystage replayend start", true},
    {"game_title_fails_quits", 2, 1, 1, 4, 1, "end replayend discard title0", false},
    {"game_next_stage_fails_quits", 2, 3, 1, 4, 2, "end start(next)", false},
    {"game_result_fails_quits", 2, 6, 1, 4, 6, "end result1", false},
    {"game_retry_fails_quits", 2, 10, 1, 4, 2, "end retrystage replayend start", false},
    {"records_quit", 5, -1, 0, 4, 5, "", false},
    {"records_title", 5, 1, 0, 1, 1, "discard title0", true},
    {"result_quit_ends_replay", 6, -1, 0, 4, 6, "replayend", false},
    {"result_title", 6, 1, 0, 1, 1, "replayend discard title0", true},
    {"records_title_fails_quits", 5, 1, 1, 4, 1, "discard title0", false},
    {"music_room_quit", 8, -1, 0, 4, 8, "", false},
    {"music_room_title", 8, 1, 0, 1, 1, "discard title0", true},
    // Requests the table does not expect keep the current scene.
    {"title_result_unexpected", 1, 6, 0, 1, 1, "", false},
    {"title_next_stage_unexpected", 1, 3, 0, 1, 1, "", false},
    {"records_music_room_unexpected", 5, 8, 0, 1, 5, "", false},
    {"game_records_unexpected", 2, 5, 0, 1, 2, "", false},
    {"music_room_game_unexpected", 8, 2, 0, 1, 8, "", false},
};

// The same fixture, run once per table row with the row as its parameter.
class SceneTableTest : public SupervisorTest, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(SceneTableTest, PerformsTheRowsAction) {
  const SceneCase& c = GetParam();
  // All four creators share one result, so whichever scene the row creates refuses when fail is
  // set.
  m_World.titleResult = m_World.gameResult = m_World.resultResult = m_World.musicResult = c.fail ? -1 : 0;
  g_Supervisor.m_nScene = c.current;
  g_Supervisor.m_nNextScene = c.requested;
  // Non-zero input words, so clearing them is visible.
  g_wInput = 0x11;
  g_wInputPrev = 0x10;
  g_wInputRepeat = 1;
  EXPECT_EQ(CSupervisor::OnUpdate(&g_Supervisor), c.result);
  // A scene that could not be made ends the program as a failure; the
  // player's quit does not.
  EXPECT_EQ(g_Supervisor.m_bRunFailed, c.fail);
  if (c.result == 1) {
    EXPECT_EQ(g_Supervisor.m_nScene, c.scene);
  }
  EXPECT_EQ(m_World.calls, c.calls);
  // The previous scene is recorded as the current one in every row, even when nothing changes.
  EXPECT_EQ(g_Supervisor.m_nPrevScene, c.current);
  if (c.cleared) {
    EXPECT_EQ(g_wInput, 0);
    EXPECT_EQ(g_wInputPrev, 0);
    EXPECT_EQ(g_wInputRepeat, 0);
  } else {
    EXPECT_EQ(g_wInput, 0x11);
  }
  // Unexpected rows are recognised by their name alone.
  bool unexpected = std::string(c.name).find("unexpected") != std::string::npos;
  EXPECT_EQ(LogHas("予期しないシーンの切り替え要求です"), unexpected);
  if (unexpected) {
    // The next update does not try again.
    m_World.calls.clear();
    // The refused request is not kept: a second update makes no call and leaves the scene.
    EXPECT_EQ(CSupervisor::OnUpdate(&g_Supervisor), 1);
    EXPECT_EQ(m_World.calls, "");
    EXPECT_EQ(g_Supervisor.m_nScene, c.current);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SceneTableTest, ::testing::ValuesIn(kSceneCases),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

TEST_F(SupervisorTest, RequestWrittenDuringAnUpdateTakesEffectOnTheNext) {
  g_Supervisor.m_nScene = 1;
  // A request equal to the current scene changes nothing.
  g_Supervisor.m_nNextScene = 1;
  EXPECT_EQ(CSupervisor::OnUpdate(&g_Supervisor), 1);
  EXPECT_EQ(m_World.calls, "");
  // Written between updates; the scene changes only when the next OnUpdate reads it.
  g_Supervisor.m_nNextScene = 2;  // the title asks for a game
  EXPECT_EQ(g_Supervisor.m_nScene, 1);
  EXPECT_EQ(CSupervisor::OnUpdate(&g_Supervisor), 1);
  EXPECT_EQ(m_World.calls, "start");
  EXPECT_EQ(g_Supervisor.m_nScene, 2);
  EXPECT_EQ(g_Supervisor.m_nPrevScene, 1);
}

// After any update the fog state is 0xff, which forces the next fog setter to set the device
// state.
TEST_F(SupervisorTest, EveryUpdateForgetsTheFogState) {
  g_Supervisor.m_nScene = g_Supervisor.m_nNextScene = 1;
  g_Supervisor.m_cFogState = 0;
  CSupervisor::OnUpdate(&g_Supervisor);
  EXPECT_EQ(g_Supervisor.m_cFogState, 0xff);
}

// ---- Refresh-rate measurement --------------------------------------------------

struct RateCase {
  const char* name;
  uint64_t presentUs;  // time one Present takes
  uint32_t options;
  // 0 to go on, -2 to restart.
  int result;
  int timerPaced;
  // Compared within presents/20 + 2: 240 allows ±14, 1800 allows ±92.
  int presents;        // frames shown
  const char* line1;   // expected first log line, or null for none
};

// The two lines differ only by the full-width full stop before the line end; each case expects
// exactly one of them.
const char kHighLine[] = "垂直同期が取れてないか、リフレッシュレートが高すぎます\r\n";
const char kRestartLine[] = "垂直同期が取れてないか、リフレッシュレートが高すぎます。\r\n";

// No case shows more than 1800 frames, the limit MeasureRefreshRate stops at; each presents count
// follows from presentUs.
const RateCase kRateCases[] = {
    // 8 windows of 30 frames (500 ms is reached on the 30th): samples of
    // 60, vertical-sync pacing kept.
    {"60Hz_keeps_vertical_sync", 16667, 0, 0, 0, 240, nullptr},
    // 75 Hz: samples near 75, restart into timer pacing.
    {"75Hz_restarts", 13333, 0, -2, 1, 304, kRestartLine},
    // 50 Hz: no sample is ever taken; a Present that waits for that display
    // cannot be paced to 60, so it restarts like 75 Hz.
    {"50Hz_restarts", 20000, 0, -2, 1, 1800, kRestartLine},
    // A Present that does not wait: no window ever completes within the
    // frame limit, the average counts as 1000 and the timer paces without
    // a restart.
    {"no_wait_timer_paced", 0, 0, 0, 1, 1800, kHighLine},
    // The configured timer pacing measures but never switches.
    {"75Hz_with_timer_option", 13333, CONFIG_OPTION_NO_VSYNC, 0, 0, 304, nullptr},
};

class RefreshRateTest : public SupervisorTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RefreshRateTest, MeasuresAndDecides) {
  const RateCase& c = GetParam();
  m_World.presentUs = c.presentUs;
  g_Supervisor.m_Config.options = c.options;
  EXPECT_EQ(g_Supervisor.MeasureRefreshRate(), c.result);
  EXPECT_EQ(g_Supervisor.m_bTimerPaced, c.timerPaced);
  EXPECT_NEAR(m_World.presents, c.presents, c.presents / 20 + 2);
  EXPECT_LE(m_World.presents, 1800);
  if (c.line1) {
    EXPECT_TRUE(LogHas(c.line1)) << Log();
    EXPECT_TRUE(LogHas("強制６０フレームモードで動作します\r\n"));
    // Only the one variant of the line.
    const char* other = c.line1 == kHighLine ? kRestartLine : kHighLine;
    EXPECT_FALSE(LogHas(other));
  } else {
    // With no expected line, nothing containing the forced-mode prefix may be logged.
    EXPECT_EQ(Log().find(ToCp932("強制")), std::string::npos) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, RefreshRateTest, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// Existing comment aside, 1800 frames at 0.8 s each is 1440 s of simulated time, which costs
// nothing here.
TEST_F(SupervisorTest, StallWindowsGiveNoSample) {
  // Every Present takes 0.8 s: each window is a stall, so no sample, no
  // slow window, and the measurement ends at the frame limit as timer pacing.
  m_World.presentUs = 800000;
  EXPECT_EQ(g_Supervisor.MeasureRefreshRate(), 0);
  EXPECT_EQ(g_Supervisor.m_bTimerPaced, 1);
  EXPECT_EQ(m_World.presents, 1800);
}

TEST_F(SupervisorTest, CloseDuringTheMeasurementEndsItAtOnce) {
  m_World.presentUs = 16667;
  m_World.closeAfterPresents = 40;
  // The close is seen at the fortieth Present and the measurement returns 0 without deciding on
  // timer pacing.
  EXPECT_EQ(g_Supervisor.MeasureRefreshRate(), 0);
  EXPECT_EQ(m_World.presents, 40);
  EXPECT_EQ(g_Supervisor.m_bTimerPaced, 0);
}

TEST_F(SupervisorTest, ClockWrapDuringTheMeasurementStillMeasures) {
  // The milliseconds service truncates to 32 bits, so its value passes 0xffffffff and wraps to
  // small numbers about 2000 ms into the measurement.
  m_World.us = (uint64_t{0xffffffff} - 2000) * 1000;  // the 32-bit clock wraps in 2 s
  m_World.presentUs = 16667;
  EXPECT_EQ(g_Supervisor.MeasureRefreshRate(), 0);
  EXPECT_EQ(g_Supervisor.m_bTimerPaced, 0);
  EXPECT_NEAR(m_World.presents, 240, 14);
}

// ---- Loader and unloader ---------------------------------------------------------

struct LoaderCase {
  const char* name;
  const char* failStep;
  // Preset before loading; 1 with presentUs 0 skips the measurement, as the six Presents in
  // LoaderClearsTwiceThenRunsItsStepsInOrder show.
  int timerPaced;
  uint64_t presentUs;
  int result;
};

// A failing archive, MIDI player, sprite file or overlay fails the load with -1; a failing timer
// still loads with 0; a 75 Hz measurement gives the restart -2.
const LoaderCase kLoaderCases[] = {
    {"all_steps", "", 1, 0, 0},
    {"all_steps_measured", "", 0, 16667, 0},
    {"archive_fails", "archive", 1, 0, -1},
    {"restart_after_measurement", "", 0, 13333, -2},
    {"midi_player_fails", "midi", 1, 0, -1},
    {"text_anm_fails", "text.anm", 1, 0, -1},
    {"text_overlay_fails", "overlay", 1, 0, -1},
    {"timer_fails", "timer", 1, 0, 0},
};

class LoaderTest : public SupervisorTest, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderTest, UnloaderReleasesExactlyWhatWasMade) {
  const LoaderCase& c = GetParam();
  m_World.failStep = c.failStep;
  m_World.presentUs = c.presentUs;
  g_Supervisor.m_bTimerPaced = c.timerPaced;
  // A heap block the unloader is expected to leave as null.
  g_Supervisor.m_pVersionData = static_cast<uint8_t*>(std::malloc(8));
  g_Supervisor.m_nVersionDataSize = 8;
  EXPECT_EQ(CSupervisor::OnRegister(&g_Supervisor), c.result);
  // GoogleTest evaluates the streamed message only on failure, so errors[0] is read only when
  // errors is non-empty.
  EXPECT_TRUE(m_World.errors.empty()) << m_World.errors[0];
  // The logo surface is released by the loader on every path that made it.
  EXPECT_EQ(m_World.made[R_LOGO], 0);
  if (c.result == 0) {
    EXPECT_EQ(g_Supervisor.m_bHideFps, 0);
    EXPECT_EQ(m_World.made[R_TEXT_ANM], 1);
    EXPECT_EQ(m_World.made[R_QUAD_VB], 1);
  }
  if (std::string(c.failStep) == "overlay") {
    EXPECT_TRUE(LogHas("error : 文字の初期化に失敗しました\r\n"));
  }

  CSupervisor::OnRemove(&g_Supervisor);
  EXPECT_TRUE(m_World.errors.empty()) << m_World.errors[0];
  // Every resource, whichever step failed, must be released.
  for (int r = 0; r < R_COUNT; ++r) EXPECT_EQ(m_World.made[r], 0) << kResNames[r] << " left made";
  EXPECT_EQ(g_Supervisor.m_pVersionData, nullptr);
  EXPECT_EQ(g_Supervisor.m_pMidiPlayer, nullptr);
  EXPECT_EQ(g_Supervisor.m_pPerfTimer, nullptr);

  // A second removal releases nothing again.
  CSupervisor::OnRemove(&g_Supervisor);
  EXPECT_TRUE(m_World.errors.empty()) << m_World.errors[0];
}

INSTANTIATE_TEST_SUITE_P(Steps, LoaderTest, ::testing::ValuesIn(kLoaderCases),
                         [](const ::testing::TestParamInfo<LoaderCase>& info) { return info.param.name; });

TEST_F(SupervisorTest, LoaderClearsTwiceThenRunsItsStepsInOrder) {
  g_Supervisor.m_bTimerPaced = 1;
  ASSERT_EQ(CSupervisor::OnRegister(&g_Supervisor), 0);
  EXPECT_EQ(m_World.calls, "clear clear sfx stats");
  // Two black frames and four logo frames under timer pacing.
  EXPECT_EQ(m_World.presents, 6);
  // Copied from the perfFrequency service.
  EXPECT_EQ(g_Supervisor.m_llPerfFrequency, 1000000);
  // The mark is the millisecond clock at load: 1000000 us / 1000 = 1000.
  EXPECT_EQ(g_Supervisor.m_dwRunTimeMark, 1000u);
  // The generator is seeded with the low 16 bits of that clock value.
  EXPECT_EQ(g_Random.m_wState, 1000u & 0xffff);
  EXPECT_EQ(g_Supervisor.m_dwBuildSize, static_cast<uint32_t>(DataVersionTextSize()));
  EXPECT_NE(g_Supervisor.m_dwBuildSum, 0u);
  CSupervisor::OnRemove(&g_Supervisor);
}

TEST_F(SupervisorTest, FailedPresentResetsTheDevice) {
  // Every Present fails, so each is followed by a device reset, giving reset after both clears and
  // after each of the four logo frames.
  m_Services.present = [] {
    ++w->presents;
    return -1;
  };
  g_Supervisor.m_bTimerPaced = 1;
  ASSERT_EQ(CSupervisor::OnRegister(&g_Supervisor), 0);
  EXPECT_EQ(m_World.calls, "clear reset clear reset reset reset reset reset sfx stats");
  CSupervisor::OnRemove(&g_Supervisor);
}

// ---- Fog and render states ---------------------------------------------------------

TEST_F(SupervisorTest, FogSettersFlushFirstAndSetOnlyOnChange) {
  // 0xff matches neither fog state, so the first DisableFog always sets it.
  g_Supervisor.m_cFogState = 0xff;
  g_Supervisor.DisableFog();
  g_Supervisor.DisableFog();
  // The second call still flushes but sets no state, since fog is already off.
  EXPECT_EQ(m_World.calls, "flush state flush");
  ASSERT_EQ(m_World.states.size(), 1u);
  EXPECT_EQ(m_World.states[0].first, static_cast<uint32_t>(platform::RenderState::FogEnable));
  EXPECT_EQ(m_World.states[0].second, 0u);
  // Forgetting the state again makes the next DisableFog set the device once more.
  g_Supervisor.m_cFogState = 0xff;
  g_Supervisor.DisableFog();
  EXPECT_EQ(m_World.states.size(), 2u);
  g_Supervisor.EnableFog();
  g_Supervisor.EnableFog();
  ASSERT_EQ(m_World.states.size(), 3u);
  EXPECT_EQ(m_World.states[2].second, 1u);
  EXPECT_EQ(g_Supervisor.m_cFogState, 1);
  m_World.calls.clear();
  // Passes any state and value straight through, after a flush.
  g_Supervisor.SetRenderState(static_cast<platform::RenderState>(7), 9);
  EXPECT_EQ(m_World.calls, "flush state");
  EXPECT_EQ(m_World.states.back(), std::make_pair(7u, 9u));
}

// ---- Time accounting -------------------------------------------------------------

struct TimeCase {
  const char* name;
  PlayTimeFields before;
  // Millisecond clock values: the last mark and the time now.
  uint32_t mark, now;
  PlayTimeFields after;
};

// Worked numbers: 3599999 ms is 59:59.999, added to 0:59:59.999 gives 1:59:59.998; 0x200 −
// 0xfffffe00 wraps to 0x400 = 1024 ms, so 1 s and 24 ms.
const TimeCase kTimeCases[] = {
    {"hour_less_one_ms_carries", {0, 59, 59, 999}, 0, 3599999, {1, 59, 59, 998}},
    {"zero", {1, 2, 3, 4}, 500, 500, {1, 2, 3, 4}},
    {"ms_carry_into_seconds", {0, 0, 59, 600}, 1000, 1500, {0, 1, 0, 100}},
    {"clock_wrap_keeps_the_time", {0, 0, 0, 0}, 0xfffffe00u, 0x200u, {0, 0, 1, 24}},
};

// AccumulateElapsed is a free function, so no supervisor fixture is needed.
class TimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTest, AddsWithCarries) {
  const TimeCase& c = GetParam();
  PlayTimeFields f = c.before;
  uint32_t mark = c.mark;
  AccumulateElapsed(&f, &mark, c.now);
  EXPECT_EQ(f.hours, c.after.hours);
  EXPECT_EQ(f.minutes, c.after.minutes);
  EXPECT_EQ(f.seconds, c.after.seconds);
  EXPECT_EQ(f.milliseconds, c.after.milliseconds);
  // The mark moves to now, so the same interval is never counted twice.
  EXPECT_EQ(mark, c.now);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeTest, ::testing::ValuesIn(kTimeCases),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

// Run time elapses 1000 − 0 ms = 1 s and play time 1000 − 900 = 100 ms, each from its own mark;
// both marks end at 1000.
TEST_F(SupervisorTest, RunAndPlayTimeUseTheirOwnMarks) {
  PlayTimeFields run{}, play{};
  g_Supervisor.m_pRunTime = &run;
  g_Supervisor.m_pPlayTime = &play;
  g_Supervisor.m_dwRunTimeMark = 0;
  g_Supervisor.m_dwPlayTimeMark = 900;
  m_World.us = 1000 * 1000;
  g_Supervisor.AccumulateRunTime();
  g_Supervisor.AccumulatePlayTime();
  EXPECT_EQ(run.seconds, 1u);
  EXPECT_EQ(play.milliseconds, 100u);
  EXPECT_EQ(g_Supervisor.m_dwRunTimeMark, 1000u);
  EXPECT_EQ(g_Supervisor.m_dwPlayTimeMark, 1000u);
}

}  // namespace
