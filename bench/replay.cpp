// The replay recorder's per-frame cost, and saving a long run: three stages
// of 30,000 frames each (over eight minutes of play apiece) packed, summed,
// scrambled and written, then read back and validated as the title does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/chain.h"
#include "core/file.h"
#include "core/input.h"
#include "game/game_manager.h"
#include "game/replay_manager.h"

namespace {

// A run of the game manager without the rest of the program: enough for the
// recorder to start stages and take frames.
struct Run {
  Run() {
    g_GameManager.Clear();
    g_GameManager.m_pConfig = new ConfigInf{};
    g_GameManager.m_pRunRecord = new StgDataInf{};
    g_GameManager.m_dwModeFlags |= GAME_MODE_RUNNING;
  }
  ~Run() {
    CReplayManager::SaveReplay(nullptr, nullptr);
    g_GameManager.FreeRunData();
    g_GameManager.Clear();
  }
  void Stage(int n) {
    CReplayManager::EndStage();
    g_GameManager.m_nStage = n;
    CReplayManager::BeginStage(REPLAY_MODE_RECORD, "replay/qz9_00.rpy");
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      g_wInput = static_cast<uint16_t>((i * 37) % 200 < 120 ? INPUT_SHOT | ((i / 9) % 4 << 4) : 0);
      if (i % 50 == 0) AddReplayEvent(REPLAY_EVENT_ITEM);
      CReplayManager::RecordFrame(g_pReplayManager);
    }
  }
};

std::string TempPath() { return "/tmp/qz09_bench_replay_" + std::to_string(getpid()) + ".rpy"; }

void BM_RecordFrame(benchmark::State& state) {
  Run run;
  run.Stage(1);
  int frames = 0;
  for (auto _ : state) {
    // A stage stream holds about 115,000 frames: start the stage again
    // before it fills (outside the timing).
    if (++frames == 100000) {
      state.PauseTiming();
      run.Stage(1);
      frames = 0;
      state.ResumeTiming();
    }
    CReplayManager::RecordFrame(g_pReplayManager);
  }
}
BENCHMARK(BM_RecordFrame);

void BM_SaveLongRun(benchmark::State& state) {
  const std::string path = TempPath();
  size_t stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Run run;
    for (int stage = 1; stage <= 3; ++stage) {
      run.Stage(stage);
      run.Frames(30000);
    }
    state.ResumeTiming();
    if (CReplayManager::SaveReplay(path.c_str(), "BENCH") != ReplaySaveResult::Saved) state.SkipWithError("not saved");
    state.PauseTiming();
    uint8_t* bytes = LoadFile(path.c_str(), 1);
    stored = static_cast<size_t>(LastLoadedFileSize);
    state.ResumeTiming();
    ReplayData* data = CReplayManager::ValidateData(bytes, static_cast<int32_t>(stored));
    if (data == nullptr) state.SkipWithError("not valid");
    delete data;
  }
  state.counters["stored_bytes"] = static_cast<double>(stored);
  unlink(path.c_str());
}
BENCHMARK(BM_SaveLongRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
