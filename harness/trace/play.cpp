// The play of the golden trace (play.h): every run in turn on a fresh
// harness in the runs' shared folder, each step's parts folded by the table
// of parts and a window's digests taken every kTraceWindow steps.
#include "harness/trace/play.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "app/main_window.h"
#include "app/supervisor_services.h"
#include "core/config.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "graphics/text_surface.h"
#include "harness/harness.h"
#include "harness/trace/bot.h"
#include "harness/trace/files_part.h"
#include "harness/trace/parts.h"
#include "harness/trace/tours.h"
#include "harness/watching.h"

namespace harness {

namespace {

// Where a folder stands in the runs' folder before the first run: the
// replay file of this slot cannot be written there.
constexpr int kBlockedSlot = 1;

// Where the result screen saves a slot's replay (slot 0-14).
std::string SlotPath(int slot) {
  char path[32];
  std::snprintf(path, sizeof path, "./replay/qz9_%.2d.rpy", slot + 1);
  return path;
}

// The configuration every run starts with: the program's own first start,
// the record it makes when it finds no qz09.cfg (MakeFirstStartConfig, as
// the program's load makes it), and over it only what the harness needs.
ConfigInf RunStartConfig() {
  ConfigInf c;
  int32_t timerPaced = 0;  // the harness paces the frames itself
  MakeFirstStartConfig(&c, &timerPaced);
  // The scripted word is the only input: no input device is opened.
  c.options |= CONFIG_OPTION_NO_DIRECT_INPUT;
  // The harness makes its device itself: the colour depth is the one the
  // program's first device records for a first start's full screen (32
  // bits), as the options then show it.
  c.colorDepth = 0;
  // The music is each run's own, set on the title's options as a player
  // sets it (Run::Music): every run starts with it off. The program's
  // default follows the current folder (wave with bgm/qz09_01.wav there,
  // else MIDI), and the runs' folder has no bgm/.
  c.bgmMode = BGM_MODE_OFF;
  return c;
}

// Far beyond any run: a game that never ends stops here.
constexpr int kStepLimit = 60000;

// The harness's calendar: every run is played on the same day.
int TraceDate(int* month, int* day) {
  *month = 7;
  *day = 24;
  return 1;
}

// The texts printed into sprites during the step (the music room's
// comments, the statistics page's lines), for the tours' checks: the draw
// watch folds every printed text, this list only tells a tour what showed.
class PrintedTexts : public Watcher {
 public:
  void Text(const SprtTextWatched& text) override {
    const int scene = g_Supervisor.m_nScene;
    if (scene == SCENE_RESULT || scene == SCENE_RECORDS || scene == SCENE_MUSIC_ROOM) m_Texts.emplace_back(text.text);
  }
  const std::vector<std::string>& Texts() const { return m_Texts; }
  void Forget() { m_Texts.clear(); }

 private:
  std::vector<std::string> m_Texts;
};

// One run: a play run's bot and counter, or a tour.
class Player {
 public:
  virtual ~Player() = default;
  virtual uint16_t Next() = 0;
  virtual void Count(uint16_t word) = 0;
  virtual bool Over() const = 0;
  // After the last step, before the program ends.
  virtual void End(int result) = 0;
  // Once the program has ended.
  virtual void Stopped() {}
};

class PlayRun : public Player {
 public:
  PlayRun(const RunScript& run, TourShared* shared, TraceReach* reach)
      : m_Bot(run), m_Counter(run), m_Shared(*shared), m_Reach(*reach) {}
  uint16_t Next() override { return m_Bot.Next(); }
  void Count(uint16_t word) override {
    m_Counter.Step(word, m_Bot);
    m_Bot.Observe();
  }
  bool Over() const override { return m_Bot.Over(); }
  void End(int) override {
    m_Counter.End(m_Bot);
    // What a playback of the replay the run saved must show frame by frame.
    const int slot = m_Counter.Reach().savedSlot;
    if (slot >= 0 && slot < kReplaySlots) m_Shared.slotRecordings[slot] = std::move(m_Counter.Marks());
  }
  void Stopped() override {
    m_Counter.Kept();
    m_Reach.runs.push_back(m_Counter.Reach());
  }
  void Written(const std::vector<std::string>& paths) {
    RunReach& seen = m_Counter.Reach();
    for (const std::string& path : paths) {
      ++(IsScoreFile(path) ? seen.scoreWrites : seen.otherWrites);
      if (IsReplayFile(path)) ++seen.replayWrites;
    }
  }

 private:
  RunBot m_Bot;
  RunCounter m_Counter;
  TourShared& m_Shared;
  TraceReach& m_Reach;
};

class TourRun : public Player {
 public:
  TourRun(int tour, TourShared* shared, TraceReach* reach, const std::vector<std::string>* printed)
      : m_Tour(tour, shared, &m_End, &reach->frontEnd, printed), m_Reach(*reach) {}
  void Begin() { m_Tour.Begin(); }
  uint16_t Next() override { return m_Tour.Next(); }
  void Count(uint16_t) override {
    ++m_End.steps;
    m_Tour.Count();
  }
  bool Over() const override { return m_Tour.Over(); }
  void End(int result) override {
    m_Tour.End(result);
    m_Reach.tours.push_back(m_End);
  }

 private:
  TourEnd m_End;
  Tour m_Tour;
  TraceReach& m_Reach;
};

bool PlayOne(const std::string& archive, int r, TourShared* shared, TracePlay* play, TraceDump* dump,
             std::string* error) {
  const int runs = static_cast<int>(PlayRuns().size());
  const char* const name = TraceRuns()[r].name.c_str();
  GameHarness h;
  // The program's own title, run end, result screen and records.
  h.Services().createTitle = DefaultSupervisorServices()->createTitle;
  h.Services().gameEnd = DefaultSupervisorServices()->gameEnd;
  h.Services().localDate = &TraceDate;
  h.Components().runSilentRecords = DefaultGameComponents()->runSilentRecords;
  // The generator as the program starts with it: each run plays the same
  // whatever ran before it in the process; what the runs before it left in
  // the folder is what it takes over.
  g_Random = CRandom{};
  // Every part's fold; the draws (and the textures made) of the start-up's
  // loader are the first window's.
  std::unique_ptr<PartFold> folds[kTracePartCount];
  std::vector<Watcher*> watchers;
  for (int p = 0; p < kTracePartCount; ++p) {
    folds[p] = kTraceParts[p].fold();
    if (Watcher* w = folds[p]->Watch()) watchers.push_back(w);
  }
  PrintedTexts printed;
  WrittenFiles written;
  watchers.push_back(&printed);
  watchers.push_back(&written);
  Watching watching(watchers);
  h.Config() = RunStartConfig();
  if (!h.Start(archive)) {
    *error = std::string("run ") + name + ": the program did not start\n" + LogText();
    return false;
  }

  std::unique_ptr<PlayRun> run;
  std::unique_ptr<TourRun> tour;
  Player* player;
  if (r < runs) {
    run.reset(new PlayRun(PlayRuns()[r], shared, &play->reach));
    player = run.get();
  } else {
    tour.reset(new TourRun(r - runs, shared, &play->reach, &printed.Texts()));
    tour->Begin();
    player = tour.get();
  }
  std::string listings[kTracePartCount];
  int lastResult = FRAME_GO_ON;
  TraceWindow w;
  w.run = r;
  for (int step = 0; step < kStepLimit; ++step) {
    const int window = step / kTraceWindow;
    const bool dumping = dump != nullptr && dump->run == r && dump->window == window;
    for (int p = 0; p < kTracePartCount; ++p)
      folds[p]->Part().SetListing(dumping && (dump->part < 0 || dump->part == p) ? &listings[p] : nullptr);
    const uint16_t word = player->Next();
    const int result = h.Step(word);
    lastResult = result;
    player->Count(word);
    for (int p = 0; p < kTracePartCount; ++p) folds[p]->Step(written.Paths());
    if (run != nullptr) run->Written(written.Paths());
    printed.Forget();
    written.Forget();
    if (dumping) {
      char head[160];
      std::snprintf(head, sizeof head, "run %d (%s) window %d step %d: scene %d stage %d frame %d\n", r, name, window,
                    step, g_Supervisor.m_nScene, g_GameManager.m_nStage, g_GameManager.m_nFrame);
      dump->listing += head;
      for (int p = 0; p < kTracePartCount; ++p) {
        if (dump->part >= 0 && dump->part != p) continue;
        dump->listing += std::string(" ") + kTraceParts[p].name + ":" + listings[p] + "\n";
        listings[p].clear();
      }
    }
    const bool over = result != FRAME_GO_ON || player->Over();
    if ((step + 1) % kTraceWindow == 0 || over) {
      w.window = window;
      for (int p = 0; p < kTracePartCount; ++p) w.digest[p] = Fold32(folds[p]->Part().Take());
      w.scene = g_Supervisor.m_nScene;
      w.stage = g_GameManager.m_nStage;
      w.frame = g_GameManager.m_nFrame;
      play->windows.push_back(w);
    }
    if (over) break;
  }
  for (int p = 0; p < kTracePartCount; ++p) folds[p]->Part().SetListing(nullptr);
  player->End(lastResult);
  h.Stop();
  player->Stopped();
  return true;
}

}  // namespace

const std::vector<TraceRunInfo>& TraceRuns() {
  static const std::vector<TraceRunInfo> runs = [] {
    std::vector<TraceRunInfo> v;
    for (const RunScript& r : PlayRuns()) v.push_back(TraceRunInfo{r.name, DescribeRun(r), false});
    for (int t = 0; t < TourCount(); ++t) v.push_back(TraceRunInfo{TourName(t), TourWhat(t), true});
    return v;
  }();
  return runs;
}

GoldenFile GoldenFileOf(const TracePlay& play) {
  static_assert(kTracePartCount <= kGoldenMaxParts, "a golden file holds every part of the table");
  GoldenFile file;
  for (const TracePartRow& p : kTraceParts) file.parts.push_back(p.name);
  for (const TraceRunInfo& r : TraceRuns()) file.runs.push_back(GoldenRun{r.name, r.what});
  for (const TraceWindow& t : play.windows) {
    GoldenWindow w;
    w.run = t.run;
    w.window = t.window;
    for (int p = 0; p < kTracePartCount; ++p) w.digest[p] = t.digest[p];
    file.windows.push_back(w);
  }
  return file;
}

bool PlayGoldenTrace(const std::string& archive, TracePlay* play, TraceDump* dump, std::string* error) {
  *play = TracePlay{};
  // The runs play in a folder of their own, shared by all of them (the
  // score file, the replays and the configuration they write): an archive
  // named relative to the current folder is named whole before it is left.
  char whole[PATH_MAX];
  const std::string archivePath = realpath(archive.c_str(), whole) != nullptr ? std::string(whole) : archive;
  RunFolder folder("trace");
  if (!folder.Entered()) {
    *error = "no folder for the runs";
    return false;
  }
  // A folder stands where one replay slot's file would go, as one may on a
  // player's disk: no one can write a file there, whoever runs the trace (a
  // read-only file or folder would not stop a run as root).
  if (mkdir("replay", 0777) != 0 || mkdir(SlotPath(kBlockedSlot).c_str(), 0777) != 0) {
    *error = "no replay folder in the runs' folder";
    return false;
  }
  std::unique_ptr<TourShared> shared(new TourShared());
  for (int r = 0; r < static_cast<int>(TraceRuns().size()); ++r) {
    if (!PlayOne(archivePath, r, shared.get(), play, dump, error)) return false;
    // A dump needs the runs up to the one it lists: they leave its files.
    if (dump != nullptr && dump->run >= 0 && r >= dump->run) break;
  }
  return true;
}

}  // namespace harness
