// What a player sees of the records and result screen on the real program's
// screen: the shot type's name over a high-score table and the card names of
// the spell-card history, also once the play statistics have been shown and
// faded out, the shot type's name over the table of a run's name entry, the
// name grid's space and end cells, the message that tells a run with a
// continue why its replay is not saved, and the one that tells a slot
// cannot be written, with the file and the reason under a heading as large
// as they are; on a full disk, the slots again after it, and the same run's
// replay saved once space is freed, which then plays back.
// The texts are white: a region shows a text when it holds bright pixels
// where the screen's picture ("data/result/result.jpg") has none.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/chain.h"
#include "core/file.h"
#include "core/input.h"
#include "core/supervisor.h"
#include "frontend/result_screen.h"
#include "frontend/title_scene.h"
#include "game/game_manager.h"
#include "game/replay_file.h"
#include "game/run_record.h"
#include "platform/gfx/image_codec.h"
#include "tests/game/replay_of_version.h"
#include "tests/system/program_stand_ins.h"
#include "tests/system/watched_program.h"
#include "tests/test_util.h"

using testutil::WaitUntil;

namespace {

struct Shared : testsystem::ProgramView {
  std::atomic<int32_t> resultMode{-1}, resultState{-1}, resultFrames{-1}, resultCursor{-1}, newEntryPos{-1};
  std::atomic<int32_t> gridCursor{-1};
  std::atomic<int32_t> running;
  // Set by the test once a game runs: the run ends as a given-up game over
  // does, with a score that places first in its table (a fresh folder's
  // tables hold placeholders of up to 1,000,000 points) and runContinues
  // continues.
  std::atomic<int32_t> endRun, runContinues;
  std::atomic<int32_t> runFrames;  // the run's frames when it was ended
  // The replay folder made full (for a program that sets one up): 1 ready,
  // 2 no filesystem could be mounted for it, 3 it could not be filled.
  // freeSpace: set to 1 by the test, 2 once the program has freed it.
  std::atomic<int32_t> fullDisk, freeSpace;
  std::atomic<int32_t> replayCount{-1};  // the title's replay list
  std::atomic<int32_t> replayFrames;     // the furthest frame of a playback
};

Shared* g_pShared = nullptr;
FrameChainNode g_Watch;

int32_t Watch(void*) {
  Shared* s = g_pShared;
  s->Observe();
  CGameManager& gm = g_GameManager;
  s->running = (gm.m_dwModeFlags & GAME_MODE_RUNNING) != 0;
  const ResultSysInf* r = g_pResult;
  s->resultMode = r != nullptr ? r->m_nMode : -1;
  s->resultState = r != nullptr ? r->m_nState : -1;
  s->resultFrames = r != nullptr ? r->m_nFrames : -1;
  s->resultCursor = r != nullptr ? r->m_nCursor : -1;
  s->newEntryPos = r != nullptr ? r->m_nNewEntryPos : -1;
  s->gridCursor = r != nullptr ? r->m_nGridCursor : -1;
  s->replayCount = g_pTitle != nullptr ? g_pTitle->m_nReplayCount : -1;
  if (s->endRun == 1 && s->scene == SCENE_GAME && s->running && gm.m_nFrame > 30 && gm.m_pRunRecord != nullptr) {
    gm.m_pRunRecord->dwScore = 200000;  // 2,000,000 points
    gm.m_pRunRecord->byContinues = static_cast<uint8_t>(s->runContinues);
    g_Supervisor.m_nNextScene = SCENE_RESULT;
    s->runFrames = gm.m_nFrame;
    s->endRun = 2;
  }
  if (s->scene == SCENE_GAME && s->running && gm.IsReplay() && gm.m_nFrame > s->replayFrames)
    s->replayFrames = gm.m_nFrame;
  if (s->freeSpace == 1) {
    // In the program's own view of replay/ (its mount).
    for (int i = 0; i < 64; ++i) unlink(("replay/filler" + std::to_string(i)).c_str());
    s->freeSpace = 2;
  }
  ++s->updates;
  return s->updates > 60 * 600 ? CHAIN_QUIT : CHAIN_CONTINUE;
}

[[noreturn]] void RunProgram(Shared* shared) {
  g_pShared = shared;
  g_Watch.SetCallback(&Watch);
  RunProgramWatched(&g_Watch, true);
}

// The program on a full disk: replay/ is a 64 KiB tmpfs in a mount
// namespace of the program's own, holding a valid replay in slot 1, the
// rest of it taken by a filler file.
[[noreturn]] void RunProgramOnAFullDisk(Shared* shared) {
  if (mkdir("replay", 0777) != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "replay", "tmpfs", 0, "size=64k,mode=0777") != 0) {
    shared->fullDisk = 2;
    _exit(5);
  }
  const std::vector<uint8_t> old = testgame::ReplayOfVersion(REPLAY_VERSION);
  bool full = WriteWholeFile("replay/qz9_01.rpy", old.data(), static_cast<int32_t>(old.size())) == 0;
  const int fd = open("replay/filler0", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string block(4096, 'f');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  while (fd >= 0 && write(fd, block.data(), 1) > 0) {
  }
  full = full && fd >= 0 && errno == ENOSPC;
  if (fd >= 0) close(fd);
  shared->fullDisk = full ? 1 : 3;
  RunProgram(shared);
}

// The names in a folder, in order.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A region of the screen, (x0, y0) to (x1, y1).
struct Region {
  const char* what;
  int x0, y0, x1, y1;
};

// Where text sprite 0 stands over a table: left and top at (32, 96), one line
// of 15-pixel glyphs; the shot type's names are 8 full-width characters.
constexpr Region kTableHeading = {"the table's shot type", 32, 96, 272, 112};
// The history's name sprites: left at x 120, rows 33 pixels apart from y 96;
// a card nobody has attempted is named with five full-width question marks.
Region CardName(int row) { return {"a card's name", 120, 96 + 33 * row, 195, 96 + 33 * row + 15}; }

// The screen's picture, from the build's archive.
bool LoadResultPicture(platform::DecodedImage* image) {
  uint8_t* data = nullptr;
  int32_t size = 0;
  const std::string archive = std::string(QZ09_BUILD_DIR) + "/" DATA_ARCHIVE_NAME;
  if (OpenDataArchiveAt(archive.c_str(), &data, &size) != 0) return false;
  std::free(data);
  uint8_t* jpeg = LoadFile("data/result/result.jpg", 0);
  const int32_t jpegSize = LastLoadedFileSize;
  const bool ok = jpeg != nullptr && platform::DecodeImage(jpeg, static_cast<size_t>(jpegSize), image);
  std::free(jpeg);
  g_ArcFile.Close();
  return ok && image->width == 640 && image->height == 480;
}

bool Bright(uint32_t rgb) { return (rgb >> 16 & 0xff) >= 170 && (rgb >> 8 & 0xff) >= 170 && (rgb & 0xff) >= 170; }

// Pixels of the region that are bright where the picture is not: glyphs of a
// white text (the picture's stars are bright in both).
int TextPixels(const std::vector<uint32_t>& screen, const platform::DecodedImage& picture, const Region& r) {
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const size_t at = size_t(y) * 640 + size_t(x);
      n += Bright(screen[at]) && !Bright(picture.argb[at]);
    }
  return n;
}

// The message's light red (or pink) ink in a region, where the picture
// holds none: the tallest run of rows that each hold some, a line's height
// from the top of its tallest letter to the bottom of its lowest.
int InkHeight(const std::vector<uint32_t>& screen, const platform::DecodedImage& picture, const Region& r) {
  int best = 0, run = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    int ink = 0;
    for (int x = r.x0; x < r.x1; ++x) {
      const size_t at = size_t(y) * 640 + size_t(x);
      const uint32_t p = screen[at], b = picture.argb[at];
      ink += (p >> 16 & 0xff) >= 160 && (p >> 16 & 0xff) >= (p & 0xff) + 40 && (b >> 16 & 0xff) < 120;
    }
    run = ink >= 2 ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// The band of the message's heading (its picture centred at (320, 220), the
// file's line below it from y 244).
constexpr Region kMessageHeading = {"the message's heading", 160, 200, 480, 243};

class SystemRecordsScreen : public testsystem::WatchedProgramTest<Shared> {
 protected:
  SystemRecordsScreen() : WatchedProgramTest("recordsscreen") {}

  void Boot(void (*run)(Shared*) = &RunProgram) {
    ASSERT_TRUE(LoadResultPicture(&m_Picture));
    Start(run);
    ASSERT_GT(m_Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_pShared->updates > 10; })) << Log();
    ASSERT_TRUE(FocusWindow());
    ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << m_pShared->scene << "\n" << Log();
  }
  // The screen is in state and at least frames into it, takes input, and
  // shows a picture drawn after that: the screen read a few updates on
  // (the program still in the state).
  void Screen(int state, int frames, const char* name, std::vector<uint32_t>* screen) {
    const Shared& s = *m_pShared;
    ASSERT_TRUE(WaitUntil([&] { return s.resultState == state && s.resultFrames >= frames; }))
        << "result state " << s.resultState << ", not " << state << "\n" << Log();
    const uint32_t at = s.updates;
    ASSERT_TRUE(WaitUntil([&] { return s.updates > at + 5; }));
    ASSERT_TRUE(m_X.ReadScreen(screen));
    ASSERT_EQ(s.resultState, state);
    ASSERT_EQ(screen->size(), 640u * 480u);
    // Kept with the folder when the test fails.
    std::vector<uint8_t> png;
    if (platform::EncodePng(screen->data(), 640, 480, false, &png))
      std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                        static_cast<std::streamsize>(png.size()));
  }
  // A key pressed once the state takes it.
  void PressIn(int state, int frames, const char* key, uint16_t bit) {
    const Shared& s = *m_pShared;
    ASSERT_TRUE(WaitUntil([&] { return s.resultState == state && s.resultFrames >= frames; }))
        << "result state " << s.resultState << ", not " << state;
    ASSERT_TRUE(Press(key, bit));
  }
  // In the records menu, the cursor moved to row.
  void MenuTo(int row) {
    const Shared& s = *m_pShared;
    ASSERT_TRUE(WaitUntil([&] { return s.resultState == RESULT_MENU; })) << "result state " << s.resultState;
    for (int i = 0; i < 12 && s.resultCursor != row; ++i)
      ASSERT_TRUE(s.resultCursor > row ? Press("Up", INPUT_UP) : Press("Down", INPUT_DOWN));
    ASSERT_EQ(s.resultCursor, row);
  }

  // From the title into a game on Normal with the first character and shot,
  // ended once it runs with a score that places first and continues
  // continues: the result screen's name entry.
  void PlayToTheResult(int continues) {
    Boot();
    PlayFromTheTitle(continues);
  }
  // The same from the title of a program already booted.
  void PlayFromTheTitle(int continues) {
    Shared& s = *m_pShared;
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_TRUE(TitleReady(TITLE_DIFFICULTY)) << "state " << s.titleState;
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_TRUE(TitleReady(TITLE_CHARACTER)) << "state " << s.titleState;
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_TRUE(TitleReady(TITLE_SHOT)) << "state " << s.titleState;
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_GAME && s.running != 0; })) << Log();
    s.runContinues = continues;
    s.endRun = 1;
    ASSERT_TRUE(WaitUntil([&] { return s.resultMode == 1 && s.resultState == RESULT_NAME_ENTRY; })) << Log();
  }

  platform::DecodedImage m_Picture;
};

// Opening the Normal table and the spell-card history, once before the play
// statistics were shown and once after: both times the shot type's name
// stands over the table and the history names its cards.
TEST_F(SystemRecordsScreen, TheTablesHeadingAndTheCardNamesShowAfterTheStatistics) {
  Boot();
  const Shared& s = *m_pShared;
  ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_TRUE(Press("Down", INPUT_DOWN));  // records
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 4; }));
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_RECORDS && s.resultMode == 0; })) << Log();
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit == 0 ? "before the statistics" : "after the statistics");
    const std::string suffix = std::to_string(visit) + ".png";
    // The Normal table (row 1): its heading from frame 20.
    ASSERT_NO_FATAL_FAILURE(MenuTo(1));
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    std::vector<uint32_t> screen;
    ASSERT_NO_FATAL_FAILURE(Screen(RESULT_TABLE_FIRST + 1, 30, ("table" + suffix).c_str(), &screen));
    EXPECT_GT(TextPixels(screen, m_Picture, kTableHeading), 100) << kTableHeading.what;
    ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_TABLE_FIRST + 1, 30, "x", INPUT_BOMB));
    // The history (row 6): its names from frame 20.
    ASSERT_NO_FATAL_FAILURE(MenuTo(6));
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_NO_FATAL_FAILURE(Screen(RESULT_SPELLS, 30, ("history" + suffix).c_str(), &screen));
    for (int row = 0; row < 10; ++row) {
      const Region name = CardName(row);
      EXPECT_GT(TextPixels(screen, m_Picture, name), 50) << name.what << " in row " << row;
    }
    ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SPELLS, 30, "x", INPUT_BOMB));
    if (visit == 1) break;
    // The statistics (row 7), shown and left: back in the menu.
    ASSERT_NO_FATAL_FAILURE(MenuTo(7));
    ASSERT_TRUE(Press("z", INPUT_SHOT));
    ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_STATS, 10, "z", INPUT_SHOT));
    ASSERT_TRUE(WaitUntil([&] { return s.resultState == RESULT_MENU; })) << "result state " << s.resultState;
  }
}

// A run that places in its table: the name entry shows that table with the
// run's shot type over it.
TEST_F(SystemRecordsScreen, TheNameEntrysTableShowsTheShotType) {
  ASSERT_NO_FATAL_FAILURE(PlayToTheResult(0));
  const Shared& s = *m_pShared;
  std::vector<uint32_t> screen;
  ASSERT_NO_FATAL_FAILURE(Screen(RESULT_NAME_ENTRY, 30, "nameentry.png", &screen));
  ASSERT_EQ(s.newEntryPos, 0);
  EXPECT_GT(TextPixels(screen, m_Picture, kTableHeading), 100) << kTableHeading.what;
}

// The name grid's last two cells as the player sees them: cell 94, which
// enters a space, shows an open box on the baseline, and cell 95, which ends
// the entry, spells "END". Read where the glyphs (16 x 16 from the cell's
// place, drawn in a light grey) stand lighter than the screen's picture: the
// box's ink lies in the cell's lower half, a floor and a post at each of its
// ends with nothing between them above it; the end mark's ink reaches into
// the upper half, in three letters side by side.
TEST_F(SystemRecordsScreen, TheNameGridsSpaceCellShowsAnOpenBoxAndItsEndCellEnd) {
  ASSERT_NO_FATAL_FAILURE(PlayToTheResult(0));
  const Shared& s = *m_pShared;
  // The cursor's cell is drawn up to twice as large: it is taken two rows up.
  ASSERT_TRUE(WaitUntil([&] { return s.resultFrames >= 30; }));
  for (int i = 0; i < 2; ++i) {
    const int from = s.gridCursor;
    ASSERT_TRUE(Press("Up", INPUT_UP));
    ASSERT_TRUE(WaitUntil([&] { return s.gridCursor != from; })) << "cursor " << s.gridCursor;
  }
  ASSERT_LT(s.gridCursor, 80) << "the cursor is still on the grid's last rows";
  std::vector<uint32_t> screen;
  ASSERT_NO_FATAL_FAILURE(Screen(RESULT_NAME_ENTRY, 30, "namegrid.png", &screen));

  // A cell's ink, as rows of '#' and '.', and the runs of columns with ink.
  struct Cell {
    std::vector<std::string> rows;
    std::string Picture() const {
      std::string out;
      for (const std::string& r : rows) out += "\n" + r;
      return out;
    }
    int Top() const {
      for (int y = 0; y < 16; ++y)
        if (rows[y].find('#') != std::string::npos) return y;
      return 16;
    }
    int Bottom() const {
      for (int y = 15; y >= 0; --y)
        if (rows[y].find('#') != std::string::npos) return y;
      return -1;
    }
    // Runs of '#' in a string.
    static std::vector<std::pair<int, int>> Runs(const std::string& line) {
      std::vector<std::pair<int, int>> out;
      for (int x = 0; x < static_cast<int>(line.size()); ++x) {
        if (line[x] != '#') continue;
        if (!out.empty() && out.back().second == x - 1)
          out.back().second = x;
        else
          out.push_back({x, x});
      }
      return out;
    }
    std::vector<std::pair<int, int>> Columns() const {
      std::string any(16, '.');
      for (const std::string& r : rows)
        for (int x = 0; x < 16; ++x)
          if (r[x] == '#') any[x] = '#';
      return Runs(any);
    }
  };
  auto sum = [](uint32_t rgb) { return int(rgb >> 16 & 0xff) + int(rgb >> 8 & 0xff) + int(rgb & 0xff); };
  auto cellAt = [&](int cell) {
    Cell c;
    const int x0 = 160 + 20 * (cell % 16), y0 = 356 + 18 * (cell / 16);
    for (int y = y0; y < y0 + 16; ++y) {
      std::string row;
      for (int x = x0; x < x0 + 16; ++x) {
        const size_t at = size_t(y) * 640 + size_t(x);
        row += sum(screen[at]) - sum(m_Picture.argb[at]) > 150 ? '#' : '.';
      }
      c.rows.push_back(row);
    }
    return c;
  };

  const Cell space = cellAt(94);
  ASSERT_LT(space.Top(), 16) << "cell 94 shows nothing";
  EXPECT_GE(space.Top(), 8) << "cell 94 has ink in its upper half:" << space.Picture();
  const std::vector<std::pair<int, int>> floor = Cell::Runs(space.rows[space.Bottom()]);
  ASSERT_EQ(floor.size(), 1u) << "cell 94's lowest row is no floor:" << space.Picture();
  EXPECT_GE(floor[0].second - floor[0].first + 1, 10) << "cell 94's floor:" << space.Picture();
  bool posts = false;  // a row above the floor with ink at its two ends only
  for (int y = space.Top(); y < space.Bottom(); ++y) {
    const std::vector<std::pair<int, int>> runs = Cell::Runs(space.rows[y]);
    posts = posts || (runs.size() == 2 && runs[0].first <= floor[0].first + 1 &&
                      runs[1].second >= floor[0].second - 1);
  }
  EXPECT_TRUE(posts) << "cell 94 is no open box:" << space.Picture();

  const Cell end = cellAt(95);
  ASSERT_LT(end.Top(), 16) << "cell 95 shows nothing";
  EXPECT_LT(end.Top(), 8) << "cell 95's ink stays in its lower half:" << end.Picture();
  EXPECT_GE(end.Bottom() - end.Top() + 1, 8) << "cell 95's letters:" << end.Picture();
  const std::vector<std::pair<int, int>> letters = end.Columns();
  ASSERT_EQ(letters.size(), 3u) << "cell 95 is not three letters:" << end.Picture();
  for (const auto& l : letters) EXPECT_GE(l.second - l.first + 1, 3) << "a letter of cell 95:" << end.Picture();
}

// A run with a continue is not offered a save; the message says why.
TEST_F(SystemRecordsScreen, ARunWithAContinueIsToldWhyItsReplayIsNotSaved) {
  ASSERT_NO_FATAL_FAILURE(PlayToTheResult(1));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_NAME_ENTRY, 30, "Escape", INPUT_MENU));  // the name as it stands
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_PANEL, 90, "z", INPUT_SHOT));
  std::vector<uint32_t> screen;
  ASSERT_NO_FATAL_FAILURE(Screen(RESULT_SAVE_MESSAGE, 20, "message.png", &screen));
  // The message's 128 × 24 picture, centred at (320, 220), is written in a
  // light red: two lines of it, rows of ink with a row of none between.
  std::vector<int> bands;  // heights of the runs of rows with ink
  bool inBand = false;
  for (int y = 208; y < 232; ++y) {
    int ink = 0;
    for (int x = 256; x < 384; ++x) {
      const size_t at = size_t(y) * 640 + size_t(x);
      const uint32_t p = screen[at], b = m_Picture.argb[at];
      ink += (p >> 16 & 0xff) >= 160 && (p >> 16 & 0xff) >= (p & 0xff) + 40 && (b >> 16 & 0xff) < 120;
    }
    if (ink >= 3 && !inBand) bands.push_back(0);
    if (ink >= 3) ++bands.back();
    inBand = ink >= 3;
  }
  ASSERT_EQ(bands.size(), 2u) << "lines of the message";
  EXPECT_GE(bands[0], 6);
  EXPECT_GE(bands[1], 6);
}

// A slot that cannot hold the file (here a folder in its place) is told on
// the screen: the message, and under it the file and the reason; after it
// the slots again.
TEST_F(SystemRecordsScreen, ASlotThatCannotBeWrittenIsToldWithTheFileAndTheReason) {
  ASSERT_EQ(mkdir(Path("replay").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(Path("replay/qz9_01.rpy").c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(PlayToTheResult(0));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_NAME_ENTRY, 30, "Escape", INPUT_MENU));  // the name as it stands
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_PANEL, 90, "z", INPUT_SHOT));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SAVE_PROMPT, 80, "z", INPUT_SHOT));  // yes
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SLOTS, 20, "z", INPUT_SHOT));        // slot 1
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_REPLAY_NAME, 30, "z", INPUT_SHOT));  // the last name, on its end cell
  std::vector<uint32_t> screen;
  ASSERT_NO_FATAL_FAILURE(Screen(RESULT_SAVE_MESSAGE, 20, "cannotwrite.png", &screen));
  // The message's picture, centred at (320, 220), in a light red.
  int ink = 0;
  for (int y = 208; y < 232; ++y)
    for (int x = 256; x < 384; ++x) {
      const size_t at = size_t(y) * 640 + size_t(x);
      const uint32_t p = screen[at], b = m_Picture.argb[at];
      ink += (p >> 16 & 0xff) >= 160 && (p >> 16 & 0xff) >= (p & 0xff) + 40 && (b >> 16 & 0xff) < 120;
    }
  EXPECT_GT(ink, 100) << "the message";
  // Under it, centred in 14-pixel glyphs: "./replay/qz9_01.rpy" and
  // "(Is a directory)".
  const Region file = {"the file", 320 - 7 * 19, 244, 320 + 7 * 19, 260};
  const Region reason = {"the reason", 320 - 7 * 16, 262, 320 + 7 * 16, 278};
  EXPECT_GT(TextPixels(screen, m_Picture, file), 150) << file.what;
  EXPECT_GT(TextPixels(screen, m_Picture, reason), 120) << reason.what;
  // The heading reads at least as well as the lines under it: its letters
  // are as tall as theirs.
  EXPECT_GE(InkHeight(screen, m_Picture, kMessageHeading), InkHeight(screen, m_Picture, reason)) << "the heading";
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SAVE_MESSAGE, 20, "z", INPUT_SHOT));
  const Shared& s = *m_pShared;
  ASSERT_TRUE(WaitUntil([&] { return s.resultState == RESULT_SLOTS; })) << "result state " << s.resultState;
  std::vector<uint32_t> slots;
  ASSERT_NO_FATAL_FAILURE(Screen(RESULT_SLOTS, 20, "slotsagain.png", &slots));
  EXPECT_LT(TextPixels(slots, m_Picture, reason), 20) << "the reason, gone";
}

// On a full disk (a 64 KiB tmpfs at replay/ holding a valid replay in slot
// 1, then filled) slot 2 is told as a write that failed, with the file and
// "(No space left on device)"; after the message the slots again. Once space
// is freed slot 2 takes the same run's replay, slot 1 stays byte for byte,
// nothing else is left in the folder, and the replay plays back from the
// title to the run's end. The program's files are read through its own view
// of the folder. Skipped where the tests may not mount a filesystem.
TEST_F(SystemRecordsScreen, OnAFullDiskTheReplayIsSavedOnceSpaceIsFreedAndPlaysBack) {
  ASSERT_NO_FATAL_FAILURE(Boot(&RunProgramOnAFullDisk));
  const Shared& s = *m_pShared;
  if (s.fullDisk == 2) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(s.fullDisk, 1) << "replay/ could not be filled";
  const std::string replay = "/proc/" + std::to_string(m_Pid) + "/root" + m_Dir + "/replay";
  const std::vector<uint8_t> old = testgame::ReplayOfVersion(REPLAY_VERSION);
  ASSERT_EQ(testutil::ReadFile(replay + "/qz9_01.rpy"), std::string(old.begin(), old.end()));
  ASSERT_NO_FATAL_FAILURE(PlayFromTheTitle(0));
  Shared& w = *m_pShared;
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_NAME_ENTRY, 30, "Escape", INPUT_MENU));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_PANEL, 90, "z", INPUT_SHOT));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SAVE_PROMPT, 80, "z", INPUT_SHOT));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SLOTS, 20, "Down", INPUT_DOWN));
  ASSERT_TRUE(WaitUntil([&] { return s.resultCursor == 1; }));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SLOTS, 20, "z", INPUT_SHOT));        // slot 2
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_REPLAY_NAME, 30, "z", INPUT_SHOT));  // the name, on its end cell
  std::vector<uint32_t> screen;
  ASSERT_NO_FATAL_FAILURE(Screen(RESULT_SAVE_MESSAGE, 20, "fulldisk.png", &screen));
  // The heading, and under it "./replay/qz9_02.rpy" and "(No space left on
  // device)", centred in 14-pixel glyphs.
  const Region file = {"the file", 320 - 7 * 19, 244, 320 + 7 * 19, 260};
  const Region reason = {"the reason", 320 - 7 * 25, 262, 320 + 7 * 25, 278};
  EXPECT_GT(TextPixels(screen, m_Picture, file), 150) << file.what;
  EXPECT_GT(TextPixels(screen, m_Picture, reason), 180) << reason.what;
  EXPECT_GE(InkHeight(screen, m_Picture, kMessageHeading), InkHeight(screen, m_Picture, reason)) << "the heading";
  EXPECT_GT(InkHeight(screen, m_Picture, kMessageHeading), 0) << "the heading";
  EXPECT_EQ(Names(replay), (std::vector<std::string>{"filler0", "qz9_01.rpy"}));
  // After the message the slots; space is freed, and slot 2 takes the run.
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SAVE_MESSAGE, 20, "z", INPUT_SHOT));
  std::vector<uint32_t> slots;
  ASSERT_NO_FATAL_FAILURE(Screen(RESULT_SLOTS, 20, "fulldiskslots.png", &slots));
  EXPECT_LT(TextPixels(slots, m_Picture, reason), 20) << "the reason, gone";
  w.freeSpace = 1;
  ASSERT_TRUE(WaitUntil([&] { return s.freeSpace == 2; }));
  ASSERT_EQ(s.resultCursor, 1);
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_SLOTS, 20, "z", INPUT_SHOT));
  ASSERT_NO_FATAL_FAILURE(PressIn(RESULT_REPLAY_NAME, 30, "z", INPUT_SHOT));
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << "scene " << s.scene << "\n" << Log();
  EXPECT_EQ(Names(replay), (std::vector<std::string>{"qz9_01.rpy", "qz9_02.rpy"}));
  EXPECT_EQ(testutil::ReadFile(replay + "/qz9_01.rpy"), std::string(old.begin(), old.end()));
  const std::string saved = testutil::ReadFile(replay + "/qz9_02.rpy");
  std::vector<uint8_t> unpacked;
  ReplayHeader header;
  ASSERT_TRUE(DecodeReplayFile(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), &unpacked, &header));
  EXPECT_NE(header.stageOffset[0], 0u);
  // The replay menu lists both; the second, the run's, plays to its end.
  for (int i = 0; i < 8 && s.titleCursor != 3; ++i) ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_EQ(s.titleCursor, 3) << "the replay row";
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  // A sub-state of the replay menu, taking input (10 updates into it).
  auto settled = [&](int sub) {
    if (!WaitUntil([&] { return s.titleSub == sub; })) return false;
    const uint32_t at = s.updates;
    return WaitUntil([&] { return s.updates > at + 10; });
  };
  ASSERT_TRUE(TitleReady(TITLE_REPLAY));
  ASSERT_TRUE(settled(1));
  ASSERT_EQ(s.replayCount, 2);
  ASSERT_TRUE(Press("Down", INPUT_DOWN));
  ASSERT_TRUE(WaitUntil([&] { return s.titleCursor == 1; }));
  ASSERT_TRUE(Press("z", INPUT_SHOT));
  ASSERT_TRUE(settled(2)) << "sub-state " << s.titleSub;
  ASSERT_TRUE(Press("z", INPUT_SHOT));  // stage 1
  ASSERT_TRUE(settled(3)) << "sub-state " << s.titleSub;
  ASSERT_TRUE(Press("z", INPUT_SHOT));  // normal speed
  ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_GAME && s.replayFrames > 0; })) << Log();
  ASSERT_TRUE(WaitUntil([&] { return s.scene == SCENE_TITLE; })) << "the playback did not end";
  EXPECT_GE(s.replayFrames, s.runFrames) << "the playback ended before the run's end";
}

}  // namespace
