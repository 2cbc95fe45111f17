// The start-up loader's and the unloader's whole order: every service the
// supervisor calls is recorded by name, and the record is compared with the
// list of steps, for a start under timer pacing, a start that measures a
// 60 Hz display, and the unloader after a complete start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/supervisor.h"

namespace {

std::vector<std::string> g_calls;
uint64_t g_us = 0;        // the clock, in microseconds
uint64_t g_presentUs = 0;  // what one Present takes
bool g_unloading = false;
bool g_versionFreedSeen = false;

void Rec(const char* name) {
  // The unloader frees the version data before its first service call.
  if (g_unloading && !g_versionFreedSeen && g_Supervisor.m_pVersionData == nullptr) {
    g_calls.push_back("(version data freed)");
    g_versionFreedSeen = true;
  }
  g_calls.push_back(name);
}

CMidiPlayer* const kFakeMidi = reinterpret_cast<CMidiPlayer*>(uintptr_t{0x1000});
CPerfCounterTimer* const kFakeTimer = reinterpret_cast<CPerfCounterTimer*>(uintptr_t{0x2000});

SupervisorServices RecordingServices() {
  SupervisorServices s{};
  s.milliseconds = [] {
    Rec("milliseconds");
    return static_cast<uint32_t>(g_us / 1000);
  };
  s.perfFrequency = []() -> int64_t {
    Rec("perfFrequency");
    return 1000000;
  };
  s.pumpEvents = [] {
    Rec("pumpEvents");
    return 0;
  };
  s.beginScene = [] { Rec("beginScene"); };
  s.endScene = [] { Rec("endScene"); };
  s.clearBlack = [] { Rec("clearBlack"); };
  s.present = [] {
    Rec("present");
    g_us += g_presentUs;
    return 0;
  };
  s.resetDevice = [] { Rec("resetDevice"); };
  s.discardResources = [] { Rec("discardResources"); };
  s.openArchive = [] {
    Rec("openArchive");
    g_Supervisor.m_pVersionData = static_cast<uint8_t*>(std::malloc(8));
    g_Supervisor.m_nVersionDataSize = 8;
    return 0;
  };
  s.closeArchive = [] { Rec("closeArchive"); };
  s.loadLogo = [] {
    Rec("loadLogo");
    return 0;
  };
  s.drawLogo = [] { Rec("drawLogo"); };
  s.releaseLogo = [] { Rec("releaseLogo"); };
  s.initInput = [] { Rec("initInput"); };
  s.releaseInput = [] { Rec("releaseInput"); };
  s.createMidiPlayer = [] {
    Rec("createMidiPlayer");
    g_Supervisor.m_pMidiPlayer = kFakeMidi;
    return 0;
  };
  s.loadInitMidi = [] { Rec("loadInitMidi"); };
  s.destroyMidiPlayer = [] {
    Rec("destroyMidiPlayer");
    g_Supervisor.m_pMidiPlayer = nullptr;
  };
  s.loadSoundEffects = [] { Rec("loadSoundEffects"); };
  s.loadTextAnm = [] {
    Rec("loadTextAnm");
    return 0;
  };
  s.releaseTextAnm = [] { Rec("releaseTextAnm"); };
  s.registerTextOverlay = [] {
    Rec("registerTextOverlay");
    return 0;
  };
  s.cutTextOverlay = [] { Rec("cutTextOverlay"); };
  s.createQuadVertexBuffer = [] { Rec("createQuadVertexBuffer"); };
  s.releaseQuadVertexBuffer = [] { Rec("releaseQuadVertexBuffer"); };
  s.createTextStaging = [] { Rec("createTextStaging"); };
  s.releaseTextStaging = [] { Rec("releaseTextStaging"); };
  s.loadPlayStats = [] { Rec("loadPlayStats"); };
  s.startPerfTimer = [] {
    Rec("startPerfTimer");
    g_Supervisor.m_pPerfTimer = kFakeTimer;
    return 0;
  };
  s.stopPerfTimer = [] {
    Rec("stopPerfTimer");
    g_Supervisor.m_pPerfTimer = nullptr;
  };
  s.stopBgm = [] { Rec("stopBgm"); };
  s.replayEnd = [] { Rec("replayEnd"); };
  s.freeRunData = [] { Rec("freeRunData"); };
  s.resetSpriteFrameState = [] { Rec("resetSpriteFrameState"); };
  s.stepBgmFade = [] { Rec("stepBgmFade"); };
  s.updateInput = [] { Rec("updateInput"); };
  s.clearInputWords = [] { Rec("clearInputWords"); };
  s.flushBatch = [] { Rec("flushBatch"); };
  s.setDeviceRenderState = [](uint32_t, uint32_t) { Rec("setDeviceRenderState"); };
  s.createTitle = [](int) {
    Rec("createTitle");
    return 0;
  };
  s.gameStart = [] {
    Rec("gameStart");
    return 0;
  };
  s.gameEnd = [] { Rec("gameEnd"); };
  s.createResult = [](int) {
    Rec("createResult");
    return 0;
  };
  s.createMusicRoom = [] {
    Rec("createMusicRoom");
    return 0;
  };
  s.setRetryStage = [] { Rec("setRetryStage"); };
  return s;
}

using List = std::vector<std::string>;

List operator+(List a, const List& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
List Times(const List& l, int n) {
  List out;
  for (int i = 0; i < n; ++i) out = out + l;
  return out;
}

// The loader up to the logo, and from the logo's release to its end.
const List kClearFrame = {"beginScene", "clearBlack", "endScene", "present"};
const List kLogoFrame = {"beginScene", "drawLogo", "endScene", "present"};
const List kLoaderHead = List{"perfFrequency"} + Times(kClearFrame, 2) + List{"openArchive", "loadLogo"};
const List kLoaderTail = {
    "releaseLogo",
    "milliseconds",  // the run-time mark and the random seed
    "initInput",
    "createMidiPlayer",
    "loadInitMidi",
    "loadSoundEffects",
    "loadTextAnm",
    "registerTextOverlay",
    "createQuadVertexBuffer",
    "createTextStaging",
    "loadPlayStats",
    "startPerfTimer",
};

class LoaderOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Saved = new CSupervisor(g_Supervisor);
    std::memset(static_cast<void*>(&g_Supervisor), 0, sizeof g_Supervisor);
    m_Services = RecordingServices();
    g_Supervisor.m_pServices = &m_Services;
    g_calls.clear();
    g_us = 1000000;
    g_presentUs = 0;
    g_unloading = false;
    g_versionFreedSeen = false;
  }
  void TearDown() override {
    std::free(g_Supervisor.m_pVersionData);
    g_Supervisor = *m_Saved;
    delete m_Saved;
  }
  // The record as one line per call, for a readable difference.
  static std::string Lines(const List& l) {
    std::string out;
    for (const std::string& s : l) out += s + "\n";
    return out;
  }

  CSupervisor* m_Saved = nullptr;
  SupervisorServices m_Services;
};

TEST_F(LoaderOrder, TimerPacedStartShowsTheLogoFourTimes) {
  g_Supervisor.m_bTimerPaced = 1;
  ASSERT_EQ(CSupervisor::OnRegister(&g_Supervisor), 0);
  EXPECT_EQ(Lines(g_calls), Lines(kLoaderHead + Times(kLogoFrame, 4) + kLoaderTail));
}

// Each Present takes 1/60 s: every window of 500 ms holds 30 frames, and the
// eighth sample ends the measurement after 240 frames, each with its look at
// the window's events and a clock read.
TEST_F(LoaderOrder, MeasuredStartOnASixtyHertzDisplay) {
  g_presentUs = 16667;
  ASSERT_EQ(CSupervisor::OnRegister(&g_Supervisor), 0);
  const List frame = List{"pumpEvents"} + kLogoFrame + List{"milliseconds"};
  EXPECT_EQ(Lines(g_calls), Lines(kLoaderHead + List{"milliseconds"} + Times(frame, 240) + kLoaderTail));
  EXPECT_EQ(g_Supervisor.m_bTimerPaced, 0);
}

TEST_F(LoaderOrder, UnloaderAfterACompleteStart) {
  g_Supervisor.m_bTimerPaced = 1;
  ASSERT_EQ(CSupervisor::OnRegister(&g_Supervisor), 0);
  g_calls.clear();
  g_unloading = true;
  EXPECT_EQ(CSupervisor::OnRemove(&g_Supervisor), 0);
  const List expected = {
      "(version data freed)",
      "releaseQuadVertexBuffer",
      "releaseTextAnm",  // sprite slot 0
      "cutTextOverlay",
      "stopBgm",
      "destroyMidiPlayer",
      "replayEnd",
      "releaseTextStaging",
      "releaseInput",
      "freeRunData",
      "closeArchive",
      "stopPerfTimer",
  };
  EXPECT_EQ(Lines(g_calls), Lines(expected));
  EXPECT_EQ(g_Supervisor.m_pVersionData, nullptr);
  EXPECT_EQ(g_Supervisor.m_nVersionDataSize, 0u);
}

}  // namespace
