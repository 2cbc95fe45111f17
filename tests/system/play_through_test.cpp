// A scripted play-through: the real program under an X server of its own,
// keys pressed on that server's keyboard with XTEST (xdotool). The first run
// starts a game on Normal, plays stage 1 holding shot and sweeping left and
// right, lets the player be shot down on the next stage (or wherever the
// last life goes), gives up at the continue menu, passes the result screen
// and saves the replay to slot 1. Nothing about the stages' content is
// assumed beyond stage 1 ending, by its clear or a game over.
// A second run plays that replay back (fast-forward) from the title's replay
// menu. Both runs must go the same way: every frame of every stage reaches
// the same score and player position, and each stage ends on the same
// frame with the score its record in the file holds. Screenshots (the Home
// key) taken while the game is paused at fixed frames (a pause of its own in
// each run) show the panel's hiscore and score in the overlay's digit
// glyphs and a drawn play field.
//
// Chain nodes of the test show the program's state to the test through
// shared memory: one right after the supervisor (menus, scenes), one after
// the replay manager's frame step (the frame's score and position).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "core/archive.h"
#include "core/byte_reader.h"
#include "core/chain.h"
#include "core/file.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/replay_file.h"
#include "game/replay_manager.h"
#include "game/run_record.h"
#include "game/text_overlay.h"
#include "platform/gfx/image_codec.h"
#include "player/player.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/snapshot_bmp.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::ReadFile;
using testutil::WaitUntil;

namespace {

constexpr int kLives = 4;
constexpr int kStages = 3;             // the stages a run of this data can reach
constexpr int kTraceFrames = 1 << 15;  // frames traced per stage (about 9 minutes)

// Per stage, what the frames of play showed, and the last frame seen.
struct StageTrace {
  std::atomic<int32_t> frames;      // the replay manager's frame count of the stage
  std::atomic<int32_t> gameFrames;  // the game manager's frame count
  std::atomic<uint32_t> score;
  std::atomic<int32_t> lives;
  uint32_t scoreAt[kTraceFrames];     // the score after frame n + 1
  uint32_t shownAt[kTraceFrames];     // the shown score after frame n + 1
  uint32_t positionAt[kTraceFrames];  // the player's position after frame n + 1
};

struct Shared {
  std::atomic<uint32_t> updates;
  std::atomic<uint32_t> word;
  std::atomic<int32_t> scene;
  std::atomic<int32_t> titleState, titleSub, titleFrames, titleSubFrames, titleCursor;  // -1 without a title
  std::atomic<int32_t> replayCount;
  std::atomic<int32_t> resultState, resultFrames, resultYesNo, resultGrid, resultNamePos;  // -1 without one
  std::atomic<int32_t> stage;       // the game manager's stage while a run is recorded or played, else 0
  std::atomic<int32_t> replayMode;  // -1 without a replay manager
  std::atomic<int32_t> replayFrames;
  std::atomic<int32_t> gameFrames;
  std::atomic<int32_t> running;
  std::atomic<int32_t> pause;       // the game manager's pause state
  std::atomic<int32_t> pauseMenu, pauseFrames;
  std::atomic<int32_t> continueMenu, continueState, continueFrames;
  std::atomic<uint32_t> hiScore, hiScoreDigit, shownScore, continues;
  std::atomic<int32_t> bombs, playerState;
  std::atomic<uint32_t> quit;  // set by the test: the program ends
  char replayName[12];
  StageTrace trace[kStages + 1];  // by stage number
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch, g_FrameWatch;

// Right after the supervisor's update: menus and scenes.
int32_t Watch(void*) {
  Shared* s = g_pShared;
  const CGameManager& gm = g_GameManager;
  s->word = g_wInput;
  s->scene = g_Supervisor.m_nScene;
  const titleSysInf* t = g_pTitle;
  s->titleState = t != nullptr ? t->m_nState : -1;
  s->titleSub = t != nullptr ? t->m_nSubState : -1;
  s->titleFrames = t != nullptr ? t->m_nStateFrames : -1;
  s->titleCursor = t != nullptr ? t->m_nCursor : -1;
  s->titleSubFrames = t != nullptr ? t->m_nSubFrames : -1;
  s->replayCount = t != nullptr ? t->m_nReplayCount : -1;
  const ResultSysInf* r = g_pResult;
  s->resultState = r != nullptr ? r->m_nState : -1;
  s->resultFrames = r != nullptr ? r->m_nFrames : -1;
  s->resultYesNo = r != nullptr ? r->m_nYesNo : -1;
  s->resultGrid = r != nullptr ? r->m_nGridCursor : -1;
  s->resultNamePos = r != nullptr ? r->m_nNamePos : -1;
  if (r != nullptr) std::memcpy(s->replayName, r->m_szReplayName, sizeof r->m_szReplayName);
  const CReplayManager* m = g_pReplayManager;
  s->replayMode = m != nullptr ? m->m_nMode : -1;
  s->replayFrames = m != nullptr ? m->m_nFrame : 0;
  s->stage = m != nullptr ? gm.m_nStage : 0;
  s->gameFrames = gm.m_nFrame;
  s->running = (gm.m_dwModeFlags & GAME_MODE_RUNNING) != 0;
  s->pause = gm.m_byPauseState;
  s->pauseMenu = g_TextOverlay.m_PauseMenu.state;
  s->pauseFrames = g_TextOverlay.m_PauseMenu.frame;
  s->continueMenu = gm.m_byContinueMenu;
  s->continueState = g_TextOverlay.m_ContinueMenu.state;
  s->continueFrames = g_TextOverlay.m_ContinueMenu.frame;
  if (const StgDataInf* rr = gm.m_pRunRecord) {
    s->hiScore = rr->dwHiScore;
    s->hiScoreDigit = rr->byHiScoreDigit;
    s->shownScore = rr->dwShownScore;
    s->continues = rr->byContinues;
    s->bombs = static_cast<int32_t>(rr->fBombs);
  }
  s->playerState = g_Player.m_byState;
  ++s->updates;
  // Twenty minutes at most, should the test be gone.
  return s->quit != 0 || s->updates > 60 * 1200 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

// After the replay manager's frame step (recording: priority 16; playback:
// priority 5) and before its playback-speed node (17), which runs the list
// again from its head: every frame of play passes here once.
int32_t WatchFrame(void*) {
  const CGameManager& gm = g_GameManager;
  const CReplayManager* m = g_pReplayManager;
  const StgDataInf* rr = gm.m_pRunRecord;
  if (m == nullptr || rr == nullptr || (gm.m_dwModeFlags & GAME_MODE_RUNNING) == 0 || gm.m_nStage < 1 ||
      gm.m_nStage > kStages)
    return CHAIN_CONTINUE;
  StageTrace& t = g_pShared->trace[gm.m_nStage];
  t.frames = m->m_nFrame;
  t.gameFrames = gm.m_nFrame;
  t.score = rr->dwScore;
  t.lives = static_cast<int32_t>(rr->fLives);
  if (m->m_nFrame >= 1 && m->m_nFrame <= kTraceFrames) {
    uint32_t x, y;
    std::memcpy(&x, &g_Player.m_vPos.x, 4);
    std::memcpy(&y, &g_Player.m_vPos.y, 4);
    t.scoreAt[m->m_nFrame - 1] = rr->dwScore;
    t.shownAt[m->m_nFrame - 1] = rr->dwShownScore;
    t.positionAt[m->m_nFrame - 1] = x * 31u + y;
  }
  return CHAIN_CONTINUE;
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  g_FrameWatch.SetCallback(&WatchFrame);
  g_FrameChain.AddToUpdateChain(&g_FrameWatch, 17);
  // The most lives the options allow: stage 1 is cleared the more surely.
  RunProgramWatched(&g_Watch, true, kLives);
}

// ---- What a screenshot shows ----------------------------------------------

using testsystem::Bmp;

float Luma(uint32_t rgb) { return float((rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff)) / 3.0f; }

// The overlay's digit glyphs, 16 × 16 cells of "data/ascii.png" (cell n
// holds sprite n): the glyph of character c is sprite c − 1, its
// pre-coloured twin c + OVERLAY_PRECOLORED_OFFSET. Each as the luminance it
// has drawn over black.
struct DigitGlyphs {
  std::vector<float> cell[2][10];

  bool Load() {
    uint8_t* data = nullptr;
    int32_t size = 0;
    const std::string archive = std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME;
    if (OpenDataArchiveAt(archive.c_str(), &data, &size) != 0) return false;
    std::free(data);
    uint8_t* png = LoadFile("data/ascii.png", 0);
    const int32_t pngSize = LastLoadedFileSize;
    platform::DecodedImage image;
    const bool ok = png != nullptr && platform::DecodeImage(png, static_cast<size_t>(pngSize), &image);
    std::free(png);
    g_ArcFile.Close();
    if (!ok || image.width != 256) return false;
    for (int set = 0; set < 2; ++set)
      for (int d = 0; d < 10; ++d) {
        const int id = set == 0 ? '0' + d - 1 : '0' + d + OVERLAY_PRECOLORED_OFFSET;
        const uint32_t x0 = uint32_t(id % 16) * 16, y0 = uint32_t(id / 16) * 16;
        if (y0 + 16 > image.height) return false;
        cell[set][d].resize(256);
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t argb = image.argb[(y0 + y) * image.width + x0 + x];
            cell[set][d][y * 16 + x] = Luma(argb) * float(argb >> 24) / 255.0f;
          }
      }
    return true;
  }
};

// How well a 16 × 16 patch of the screen matches a glyph: the correlation of
// their luminances (the panel's background only shifts and scales it).
float Match(const Bmp& shot, int x0, int y0, const std::vector<float>& glyph) {
  float p[256];
  float mp = 0, mg = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = Luma(shot.At(x0 + i % 16, y0 + i / 16));
    mp += p[i];
    mg += glyph[i];
  }
  mp /= 256;
  mg /= 256;
  float spg = 0, spp = 0, sgg = 0;
  for (int i = 0; i < 256; ++i) {
    spg += (p[i] - mp) * (glyph[i] - mg);
    spp += (p[i] - mp) * (p[i] - mp);
    sgg += (glyph[i] - mg) * (glyph[i] - mg);
  }
  return spp > 0 && sgg > 0 ? spg / std::sqrt(spp * sgg) : -1.0f;
}

// A panel row as the HUD prints it: eight digits from x 496, 14 pixels
// apart, and the continue digit at x 608. Every glyph is read as the digit
// it matches best, over a small shift common to the row (how the glyphs
// land on pixels); empty when a glyph matches no digit well.
std::string ReadPanelRow(const Bmp& shot, const DigitGlyphs& glyphs, int y) {
  int xs[9];
  for (int k = 0; k < 8; ++k) xs[k] = 496 + 14 * k;
  xs[8] = 608;
  std::string best;
  float bestTotal = -1e9f;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      std::string text;
      float total = 0;
      bool clear = true;
      for (int x : xs) {
        float top = -2, second = -2;
        int digit = 0;
        for (int set = 0; set < 2; ++set)
          for (int d = 0; d < 10; ++d) {
            const float m = Match(shot, x + dx, y + dy, glyphs.cell[set][d]);
            if (m > top) {
              if (d != digit) second = std::max(second, top);
              top = m;
              digit = d;
            } else if (d != digit) {
              second = std::max(second, m);
            }
          }
        clear &= top > 0.6f && top > second + 0.05f;
        total += top;
        text += char('0' + digit);
      }
      if (clear && total > bestTotal) {
        bestTotal = total;
        best = text;
      }
    }
  return best;
}

// The panel's numbers as the program prints them: eight digits of the
// stored score and the continue digit.
std::string PanelText(uint32_t stored, uint32_t digit) {
  char text[16];
  std::snprintf(text, sizeof text, "%.8u%1u", stored, digit);
  return text;
}

// The play field (32, 16, 384 × 448) shows a picture: many pixels away
// from its most common colour, and more than a few colours.
bool PlayFieldDrawn(const Bmp& shot, std::string* why) {
  std::vector<uint32_t> colours;
  for (int y = 16; y < 464; y += 2)
    for (int x = 32; x < 416; x += 2) colours.push_back(shot.At(x, y) & 0xf0f0f0);
  std::vector<uint32_t> sorted = colours;
  std::sort(sorted.begin(), sorted.end());
  uint32_t common = sorted[0];
  size_t commonRun = 0, run = 0, distinct = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    run = i > 0 && sorted[i] == sorted[i - 1] ? run + 1 : 1;
    if (run == 1) ++distinct;
    if (run > commonRun) {
      commonRun = run;
      common = sorted[i];
    }
  }
  size_t away = 0;
  for (uint32_t c : colours) {
    int far = 0;
    for (int sh = 0; sh < 24; sh += 8) far = std::max(far, std::abs(int(c >> sh & 0xff) - int(common >> sh & 0xff)));
    away += far > 32;
  }
  *why = "colours " + std::to_string(distinct) + ", pixels away from the most common " + std::to_string(away) +
         " of " + std::to_string(colours.size());
  return distinct >= 16 && away * 20 >= colours.size();
}

// ---- The replay file ---------------------------------------------------------

struct StageResult {
  bool present = false;
  uint32_t score = 0;
  int32_t frames = 0;
};

// Per stage of a saved replay, through the project's reader: the score at
// the stage's end and the frames recorded: the records between the stage's
// empty first record and its empty closing one. The run's last stage is
// closed twice, by the end of the game and by the save.
bool ReadReplayStages(const std::string& path, ReplayHeader* header, StageResult out[kStages + 1], std::string* why) {
  const std::string stored = ReadFile(path);
  std::vector<uint8_t> file;
  ReplayFileError error = ReplayFileError::None;
  if (!DecodeReplayFile(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &file, header, &error)) {
    *why = "the file does not decode: error " + std::to_string(static_cast<int>(error)) + ", " +
           std::to_string(stored.size()) + " bytes";
    return false;
  }
  std::vector<uint32_t> starts;
  for (uint32_t i = 0; i < REPLAY_STAGES; ++i) {
    if (header->stageOffset[i] != 0) starts.push_back(header->stageOffset[i]);
    if (header->streamOffset[i] != 0) starts.push_back(header->streamOffset[i]);
  }
  starts.push_back(static_cast<uint32_t>(file.size()));
  int last = 0;
  for (int stage = 1; stage <= kStages; ++stage)
    if (header->stageOffset[stage - 1] != 0) last = stage;
  for (int stage = 1; stage <= kStages; ++stage) {
    const uint32_t at = header->stageOffset[stage - 1];
    if (at == 0) continue;
    uint32_t end = static_cast<uint32_t>(file.size());
    for (uint32_t s : starts)
      if (s > at) end = std::min(end, s);
    ByteReader r(file.data() + at, end - at);
    ReplayStageRecord record;
    if (!ReadReplayStageRecord(r, &record) || (end - at - REPLAY_STAGE_RECORD_SIZE) % REPLAY_FRAME_SIZE != 0) {
      *why = "stage " + std::to_string(stage) + "'s stream is cut";
      return false;
    }
    const int32_t records = static_cast<int32_t>((end - at - REPLAY_STAGE_RECORD_SIZE) / REPLAY_FRAME_SIZE);
    const int32_t closing = stage == last ? 2 : 1;
    if (records < 1 + closing) {
      *why = "stage " + std::to_string(stage) + " has " + std::to_string(records) + " records";
      return false;
    }
    // The first record and the closing ones are empty.
    std::vector<int32_t> empty = {0};
    for (int32_t k = records - closing; k < records; ++k) empty.push_back(k);
    for (int32_t k : empty) {
      const size_t word = at + REPLAY_STAGE_RECORD_SIZE + size_t(k) * REPLAY_FRAME_SIZE;
      if (file[word] != 0 || file[word + 1] != 0 || file[word + 2] != 0 || file[word + 3] != 0) {
        *why = "stage " + std::to_string(stage) + "'s record " + std::to_string(k) + " is not empty";
        return false;
      }
    }
    out[stage].present = true;
    out[stage].score = record.score;
    out[stage].frames = records - 1 - closing;
  }
  return true;
}

// ---- The test ---------------------------------------------------------------

struct Snapshot {
  int stage = 0;
  int32_t frame = 0;  // the replay frame count when the game was paused
  std::string expectedHi, expectedScore;
  std::string readHi, readScore;
  bool drawn = false;
  std::string why;
};

class SystemPlayThrough : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemPlayThrough() : WatchedProgramTest("playthrough") {}
  // A run of the program in the test's folder, its state shown in fresh
  // shared memory.
  void Start() {
    ResetShared();
    WatchedProgramTest::Start(&RunProgram);
  }
  // The program's exit status once it has ended, or -1.
  int End() {
    m_pShared->quit = 1;
    return WaitForExit();
  }
  // Updates pass in the program (it is not stuck).
  bool Updates(uint32_t n) {
    const uint32_t at = m_pShared->updates;
    return WaitUntil([&] { return m_pShared->updates >= at + n; });
  }
  std::string State() const {
    const Shared& s = *m_pShared;
    return "scene " + std::to_string(s.scene) + ", title " + std::to_string(s.titleState) + "/" +
           std::to_string(s.titleSub) + ", result " + std::to_string(s.resultState) + ", stage " +
           std::to_string(s.stage) + " frame " + std::to_string(s.replayFrames) + ", pause " +
           std::to_string(s.pause) + ", continue menu " + std::to_string(s.continueMenu) + "\nlog:\n" + Log();
  }

  // At a paused frame: a screenshot (the program's index-th in the folder),
  // read back and judged. The game is paused and resumed through the pause
  // menu; held keys stay held.
  void PausedSnapshot(int index, Snapshot* out) {
    Shared& s = *m_pShared;
    ASSERT_TRUE(Press("Escape", INPUT_MENU));
    ASSERT_TRUE(WaitUntil([&] { return s.pause == 2 && s.pauseMenu == PAUSE_MENU_RESUME && s.pauseFrames > 8; }))
        << State();
    out->stage = s.stage;
    out->frame = s.replayFrames;
    out->expectedHi = PanelText(s.hiScore, s.hiScoreDigit);
    out->expectedScore = PanelText(s.shownScore, s.continues);
    char name[32];
    std::snprintf(name, sizeof name, "/snapshot/qz%.3d.bmp", index);
    const std::string path = m_Dir + name;
    struct stat st;
    ASSERT_NE(stat(path.c_str(), &st), 0) << path << " is there before the key";
    ASSERT_TRUE(Press("Home", INPUT_SCREENSHOT));
    Bmp shot;
    ASSERT_TRUE(testsystem::ReadWhenWhole(path, &shot)) << path << ": " << shot.bytes.size() << " bytes";
    // Still the paused frame.
    EXPECT_EQ(s.pause, 2);
    EXPECT_EQ(s.replayFrames, out->frame);
    out->readHi = ReadPanelRow(shot, m_Glyphs, 48);
    out->readScore = ReadPanelRow(shot, m_Glyphs, 64);
    out->drawn = PlayFieldDrawn(shot, &out->why);
    ASSERT_TRUE(Press("Escape", INPUT_MENU));
    ASSERT_TRUE(WaitUntil([&] { return s.pause == 0 && s.running != 0; })) << State();
  }

  DigitGlyphs m_Glyphs;
};

// Frames of a stage at which the game is paused for a screenshot (the first
// one the stage reaches in both runs): well into stage 1, and on the later
// stages before any enemy can have reached the player.
constexpr int32_t kSnapshotFrame[kStages + 1] = {0, 600, 20, 20};

TEST_F(SystemPlayThrough, ASavedReplayPlaysBackToTheSameScoresAndFrames) {
  ASSERT_TRUE(m_Glyphs.Load()) << "no digit glyphs in the build's archive";
  Shared& s = *m_pShared;
  std::vector<Snapshot> shots[2];  // recording, playback
  struct Recorded {
    int32_t frames = 0, gameFrames = 0, lives = 0;
    uint32_t score = 0;
    std::vector<uint32_t> scoreAt, shownAt, positionAt;
  } recorded[kStages + 1];

  // ---- The recorded run ----
  Start();
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  ASSERT_TRUE(FocusWindow());
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << State();
  ASSERT_EQ(s.titleCursor, 0);
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY)) << State();
  for (int i = 0; i < 4 && s.titleCursor != 1; ++i)
    ASSERT_TRUE(s.titleCursor > 1 ? Press("Up", INPUT_UP) : Press("Down", INPUT_DOWN));
  ASSERT_EQ(s.titleCursor, 1) << "Normal";
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_CHARACTER)) << State();
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_SHOT)) << State();
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(WaitUntil([&] { return s.stage == 1 && s.running != 0 && s.replayMode == REPLAY_MODE_RECORD; }))
      << State();

  // Stage 1: shot and the dialogue skip held, sweeping left and right about
  // the bottom centre, a bomb when hit. Later stages: no shot, up to meet
  // the enemies.
  ASSERT_TRUE(Hold("z", INPUT_SHOT));
  ASSERT_TRUE(Hold("Control_L", INPUT_SKIP));
  std::string held;  // the direction key held
  uint16_t heldBit = 0;
  auto hold = [&](const char* key, uint16_t bit) {
    if (held == (key != nullptr ? key : "")) return true;
    if (!held.empty() && !Release(held.c_str(), heldBit)) return false;
    held = key != nullptr ? key : "";
    heldBit = bit;
    return key == nullptr || Hold(key, bit);
  };
  bool shooting = true;
  bool snapped[kStages + 1] = {};
  const std::string slot1 = m_Dir + "/replay/qz9_01.rpy";
  struct stat st;
  const double deadline = testutil::Now() + 600.0;
  while (stat(slot1.c_str(), &st) != 0) {
    ASSERT_LT(testutil::Now(), deadline) << "no replay saved in time; " << State();
    ASSERT_TRUE(Alive()) << State();
    const int stage = s.stage, result = s.resultState, frames = s.resultFrames;
    if (result >= 0) {
      // The result screen.
      if (!held.empty()) {
        ASSERT_TRUE(hold(nullptr, 0));
      }
      if (shooting) {
        ASSERT_TRUE(Release("z", INPUT_SHOT));
        shooting = false;
      }
      if (result == RESULT_NAME_ENTRY && frames > 31) {
        ASSERT_TRUE(Press("Escape", INPUT_MENU));  // the name as it stands
      } else if (result == RESULT_PANEL && frames > 91) {
        ASSERT_TRUE(Press("z", INPUT_SHOT));
      } else if (result == RESULT_SAVE_MESSAGE) {
        FAIL() << "the run cannot be saved; " << State();
      } else if (result == RESULT_SAVE_PROMPT && frames > 81) {
        ASSERT_EQ(s.resultYesNo, 0);
        ASSERT_TRUE(Press("z", INPUT_SHOT));
      } else if (result == RESULT_SLOTS && frames > 21) {
        ASSERT_TRUE(Press("z", INPUT_SHOT));  // slot 1, the cursor's first place
      } else if (result == RESULT_OVERWRITE) {
        FAIL() << "slot 1 of a fresh folder is taken";
      } else if (result == RESULT_REPLAY_NAME && frames > 31) {
        const int grid = s.resultGrid;
        if (grid != NAME_GRID_END && s.resultNamePos == 0) {
          ASSERT_TRUE(Press("z", INPUT_SHOT));  // one letter
        } else if (grid != NAME_GRID_END) {
          // Up to the last row, then left: the row wraps round to its end cell.
          ASSERT_TRUE(grid / 16 == NAME_GRID_END / 16 ? Press("Left", INPUT_LEFT) : Press("Up", INPUT_UP));
        } else {
          ASSERT_TRUE(Press("z", INPUT_SHOT));  // saved
        }
      } else {
        ASSERT_TRUE(Updates(1));
      }
      continue;
    }
    if (s.continueMenu != 0) {
      // Game over: give up (highlighted from the menu's opening).
      if (!held.empty()) {
        ASSERT_TRUE(hold(nullptr, 0));
      }
      if (shooting) {
        ASSERT_TRUE(Release("z", INPUT_SHOT));
        shooting = false;
      }
      if (s.continueState == 2 && s.continueFrames > 31) {
        ASSERT_TRUE(Press("z", INPUT_SHOT));
      } else {
        ASSERT_TRUE(Updates(1));
      }
      continue;
    }
    if (stage < 1 || stage > kStages || s.running == 0) {
      ASSERT_TRUE(Updates(1));
      continue;
    }
    const int32_t frame = s.replayFrames;
    if (!snapped[stage] && frame >= kSnapshotFrame[stage]) {
      snapped[stage] = true;
      Snapshot shot;
      ASSERT_NO_FATAL_FAILURE(PausedSnapshot(static_cast<int>(shots[0].size()), &shot));
      shots[0].push_back(shot);
      continue;
    }
    if (stage == 1 && s.playerState == PLAYER_DYING && s.bombs > 0) {
      // Hit: a bomb in the deathbomb window saves the life when it comes in time.
      ASSERT_TRUE(Press("x", INPUT_BOMB));
      continue;
    }
    if (stage == 1) {
      // Forty frames left, twenty still, forty right, twenty still.
      const int phase = (frame / 20) % 6;
      ASSERT_TRUE(phase < 2 ? hold("Left", INPUT_LEFT) : phase == 3 || phase == 4 ? hold("Right", INPUT_RIGHT)
                            : hold(nullptr, 0));
    } else {
      if (shooting) {
        ASSERT_TRUE(Release("z", INPUT_SHOT));
        shooting = false;
      }
      ASSERT_TRUE(hold("Up", INPUT_UP));
    }
    ASSERT_TRUE(Updates(1));
  }
  ASSERT_TRUE(hold(nullptr, 0));
  ASSERT_TRUE(Release("Control_L", INPUT_SKIP));
  const std::string savedName(s.replayName, strnlen(s.replayName, sizeof s.replayName));
  for (int stage = 1; stage <= kStages; ++stage) {
    const StageTrace& t = s.trace[stage];
    recorded[stage].frames = t.frames;
    recorded[stage].gameFrames = t.gameFrames;
    recorded[stage].score = t.score;
    recorded[stage].lives = t.lives;
    recorded[stage].scoreAt.assign(t.scoreAt, t.scoreAt + kTraceFrames);
    recorded[stage].shownAt.assign(t.shownAt, t.shownAt + kTraceFrames);
    recorded[stage].positionAt.assign(t.positionAt, t.positionAt + kTraceFrames);
  }
  // Back at the title once the result screen has been left.
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << State();
  ASSERT_EQ(End(), 0) << State();
  const std::string recordLog = Log();
  EXPECT_EQ(recordLog.find("error"), std::string::npos) << recordLog;

  // The file, through the project's reader.
  ReplayHeader header;
  StageResult file[kStages + 1];
  std::string why;
  ASSERT_TRUE(ReadReplayStages(slot1, &header, file, &why)) << why;
  EXPECT_EQ(header.difficulty, 1);
  EXPECT_EQ(header.shotType, 0);
  EXPECT_EQ(header.config.lives, kLives);
  EXPECT_EQ(std::string(header.name, strnlen(header.name, sizeof header.name)), savedName);
  ASSERT_TRUE(file[1].present) << "stage 1 was recorded";
  for (int stage = 1; stage <= kStages; ++stage) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    if (!file[stage].present) {
      EXPECT_EQ(recorded[stage].frames, 0);
      continue;
    }
    std::printf("stage %d: %d frames, score %u (%d frames of play, lives %d at the end)\n", stage, file[stage].frames,
                file[stage].score, recorded[stage].gameFrames, recorded[stage].lives);
    EXPECT_GT(file[stage].frames, 0);
    EXPECT_EQ(file[stage].frames, recorded[stage].frames);
    EXPECT_EQ(file[stage].score, recorded[stage].score);
  }
  // Stage 1 paid points for the enemies shot down.
  EXPECT_GT(file[1].score, 0u);

  // ---- The playback, in a second run of the program ----
  Start();
  ASSERT_TRUE(WaitUntil([&] { return s.updates > 10; })) << Log();
  ASSERT_TRUE(FocusWindow());
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << State();
  for (int i = 0; i < 8 && s.titleCursor != 3; ++i) ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_EQ(s.titleCursor, 3) << "the replay row";
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_REPLAY)) << State();
  ASSERT_TRUE(WaitUntil([&] { return s.titleSubFrames > 11; })) << State();
  ASSERT_EQ(s.replayCount, 1);
  ASSERT_EQ(s.titleCursor, 0);
  ASSERT_TRUE(Press("z", INPUT_SHOT));  // the slot-1 file, the list's only entry
  ASSERT_TRUE(WaitUntil([&] { return s.titleSub == 2; })) << State();
  ASSERT_TRUE(Updates(10));
  ASSERT_EQ(s.titleCursor, 0) << "stage 1";
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(WaitUntil([&] { return s.titleSub == 3; })) << State();
  ASSERT_TRUE(Updates(10));
  for (int i = 0; i < 4 && s.titleCursor != REPLAY_SPEED_FAST; ++i) ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_EQ(s.titleCursor, REPLAY_SPEED_FAST);
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(WaitUntil([&] { return s.stage == 1 && s.replayMode == REPLAY_MODE_PLAYBACK; })) << State();
  bool snappedBack[kStages + 1] = {};
  const double playDeadline = testutil::Now() + 480.0;
  // The playback ends at the recorded game over: back to the title's replay
  // menu without the result screen.
  while (!(s.scene == SCENE_TITLE && s.titleState == TITLE_REPLAY)) {
    ASSERT_LT(testutil::Now(), playDeadline) << "the playback did not end in time; " << State();
    ASSERT_TRUE(Alive()) << State();
    ASSERT_LT(s.resultState, 0) << "a playback shows no result screen";
    const int stage = s.stage;
    if (stage >= 1 && stage <= kStages && s.running != 0 && s.replayMode == REPLAY_MODE_PLAYBACK &&
        !snappedBack[stage] && s.replayFrames >= kSnapshotFrame[stage]) {
      snappedBack[stage] = true;
      Snapshot shot;
      ASSERT_NO_FATAL_FAILURE(PausedSnapshot(static_cast<int>(shots[0].size() + shots[1].size()), &shot));
      shots[1].push_back(shot);
      continue;
    }
    ASSERT_TRUE(Updates(1));
  }
  ASSERT_EQ(End(), 0) << State();
  const std::string playLog = Log();
  EXPECT_EQ(playLog.find("error"), std::string::npos) << playLog;

  // The same stages, each to the same frame and score, every frame alike.
  for (int stage = 1; stage <= kStages; ++stage) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    const StageTrace& played = s.trace[stage];
    EXPECT_EQ(played.frames, file[stage].present ? file[stage].frames : 0);
    if (!file[stage].present) continue;
    EXPECT_EQ(played.score, file[stage].score);
    EXPECT_EQ(played.gameFrames, recorded[stage].gameFrames);
    const int32_t n = std::min<int32_t>(file[stage].frames, kTraceFrames);
    int32_t firstScore = -1, firstPosition = -1;
    for (int32_t f = n - 1; f >= 0; --f) {
      if (played.scoreAt[f] != recorded[stage].scoreAt[f]) firstScore = f;
      if (played.positionAt[f] != recorded[stage].positionAt[f]) firstPosition = f;
    }
    EXPECT_EQ(firstScore, -1) << "the score first differs after frame " << firstScore + 1;
    EXPECT_EQ(firstPosition, -1) << "the player's position first differs after frame " << firstPosition + 1;
  }

  // The screenshots: one per stage played in each run, at the stage's frame
  // or just after it; the panel shows the numbers the game held, and the
  // play field a picture. The playback's panel shows what the recorded run
  // showed on the same frame.
  ASSERT_EQ(shots[0].size(), shots[1].size());
  EXPECT_GE(shots[0].size(), 1u);
  for (size_t i = 0; i < shots[0].size(); ++i) EXPECT_EQ(shots[0][i].stage, shots[1][i].stage);
  for (int run = 0; run < 2; ++run)
    for (const Snapshot& shot : shots[run]) {
      SCOPED_TRACE((run == 0 ? "recording, stage " : "playback, stage ") + std::to_string(shot.stage) + " frame " +
                   std::to_string(shot.frame));
      std::printf("%s screenshot, stage %d frame %d: hiscore %s, score %s; %s\n", run == 0 ? "recorded" : "played",
                  shot.stage, shot.frame, shot.readHi.c_str(), shot.readScore.c_str(), shot.why.c_str());
      EXPECT_EQ(shot.readHi, shot.expectedHi);
      EXPECT_EQ(shot.readScore, shot.expectedScore);
      EXPECT_TRUE(shot.drawn) << shot.why;
      EXPECT_GE(shot.frame, kSnapshotFrame[shot.stage]);
      // What the recorded run showed on that frame.
      if (shot.frame >= 1 && shot.frame <= kTraceFrames) {
        EXPECT_EQ(shot.readScore.substr(0, 8), PanelText(recorded[shot.stage].shownAt[shot.frame - 1], 0).substr(0, 8));
      }
    }
}

}  // namespace
