// The records screen over a fixture score file, the result screen's name
// entry and replay saving after a run (a failed write and a slot that
// cannot take the file included), the silent runs that store the play
// statistics and a run's records, and the replay list of the title with
// its search of the user-named files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "core/chain.h"
#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/random.h"
#include "game/replay_file.h"
#include "frontend/result_screen.h"
#include "game/replay_manager.h"
#include "game/score_file.h"
#include "game/text_overlay.h"
#include "tests/frontend/front_fixture.h"
#include "tests/game/replay_of_version.h"
#include "tests/game/score_fixture.h"

using testfront::FrontTest;

namespace {

// Holds the process's file size limit at a few bytes while it lives, as a
// full disk would stop a write; the signal the limit raises is ignored so
// the write fails with an error instead. The old limit and handler return.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &m_Saved) != 0) return;
    struct rlimit small = m_Saved;
    small.rlim_cur = bytes;
    m_OldHandler = signal(SIGXFSZ, SIG_IGN);
    m_bOk = setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (!m_bOk) signal(SIGXFSZ, m_OldHandler);
  }
  ~FileSizeLimit() {
    if (!m_bOk) return;
    setrlimit(RLIMIT_FSIZE, &m_Saved);
    signal(SIGXFSZ, m_OldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Ok() const { return m_bOk; }

 private:
  struct rlimit m_Saved {};
  void (*m_OldHandler)(int) = SIG_DFL;
  bool m_bOk = false;
};

// Runs part of a test in a child process of the program as it stands, once
// enter() has set the child up: 0 when the part passed, 1 when it failed
// (the child prints its failures), 2 when the child could not be entered.
// The program is one thread between its frames, so the child goes on with
// it.
int InChild(const std::function<bool()>& enter, const std::function<void()>& part) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!enter()) _exit(2);
    part();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs part as a user the permissions apply to. Root may write anywhere: as
// root the part runs in a child that has given up root for the user
// "nobody" (the current folder opened to it); otherwise here.
void AsUnprivileged(const std::function<void()>& part) {
  if (geteuid() != 0) return part();
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(".", 0755), 0);
  const int result =
      InChild([] { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0; }, part);
  EXPECT_EQ(result, 0) << "the part run as nobody (1: it failed, 2: root could not be given up)";
}

// The result scene's creation, for a run that saves its replay as slot 3.
ReplaySaveResult g_Saved;
int SaveAtResult(int) {
  mkdir("replay", 0777);
  g_Saved = CReplayManager::SaveReplay("replay/qz9_03.rpy", "THREE");
  return 0;
}

// The program started over the fixture score file.
class Records : public FrontTest {
 protected:
  Records() { testgame::WriteBytes("score.dat", testgame::StoreScoreFile(testgame::FullBody().b)); }

  // Leaves the title (its nodes go) and starts a game as the title would.
  bool StartRun(int difficulty, int character, int variant) {
    if (g_pTitle != nullptr) g_FrameChain.RemoveNode(g_pTitle->m_pUpdateNode);
    g_Supervisor.m_Config.difficulty = static_cast<uint8_t>(difficulty);
    return m_Harness.StartGame(difficulty, character, variant) == FRAME_GO_ON &&
           StepUntil([] { return g_GameManager.m_nFrame > 20; });
  }
  bool StepToState(int state) {
    return StepUntil([&] { return g_pResult != nullptr && g_pResult->m_nState == state; });
  }
  // A run played into the result scene, which saves its replay as slot 3:
  // that file's bytes.
  void SaveARunsReplay(std::vector<uint8_t>* good) {
    m_Harness.Services().createResult = &SaveAtResult;
    ASSERT_TRUE(StartRun(DIFFICULTY_NORMAL, 1, 0));
    g_Supervisor.m_nNextScene = SCENE_RESULT;
    ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_RESULT; }));
    ASSERT_EQ(g_Saved, ReplaySaveResult::Saved);
    *good = testgame::ReadBytes("replay/qz9_03.rpy");
  }
  // From the title: the records entry (two rows down), into its menu.
  bool OpenRecordsMenu() {
    if (!TitleReady(TITLE_MAIN)) return false;
    Tap(INPUT_DOWN);
    Tap(INPUT_DOWN);
    Tap(INPUT_SHOT);
    return StepToState(RESULT_MENU);
  }
  // The texts one draw of the table queues, one per line.
  std::vector<std::string> TableTexts() {
    g_TextOverlay.ClearTexts();
    g_pResult->DrawTable();
    std::vector<std::string> lines;
    for (int i = 0; i < g_TextOverlay.m_nTextCount; ++i) lines.push_back(g_TextOverlay.m_aTexts[i].text);
    g_TextOverlay.ClearTexts();
    return lines;
  }
};

std::vector<std::string> Names(const HighScoreNode& head, int n) {
  std::vector<std::string> v;
  for (const HighScoreNode* p = head.next; p != nullptr && static_cast<int>(v.size()) < n; p = p->next)
    v.push_back(std::string(p->entry->name, strnlen(p->entry->name, 8)));
  return v;
}

TEST_F(Records, TheTablesHoldTheFilesEntriesAbovePlaceholdersAndShowThemAsScores) {
  ASSERT_TRUE(OpenRecordsMenu());
  ResultSysInf& r = *g_pResult;
  EXPECT_EQ(Names(r.m_aLists[1 * 6 + 0], 5), (std::vector<std::string>{"ALICE", "BOB", "CAROL", "--------", "--------"}));
  // A score equal to a placeholder's goes above it.
  EXPECT_EQ(Names(r.m_aLists[3 * 6 + 5], 3), (std::vector<std::string>{"--------", "DAVE", "--------"}));
  EXPECT_EQ(r.m_anCaptureCounts[6], 2);
  EXPECT_STREQ(g_GameManager.m_aSpellCards[7].name, "Seventh Sign");
  // Phantasm is locked: the cursor never stops on its row.
  EXPECT_EQ(r.m_nCursor, 1);
  for (int i = 0; i < 4; ++i) Tap(INPUT_DOWN);
  EXPECT_EQ(r.m_nCursor, 6);
  for (int i = 0; i < 4; ++i) Tap(INPUT_UP);
  EXPECT_EQ(r.m_nCursor, 1);
  // Normal's table: the score with its continue digit, the stage, "C" for a clear.
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepToState(RESULT_TABLE_FIRST + 1));
  const std::vector<std::string> lines = TableTexts();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "No  Name      Score(Stage)  Date   Slow");
  EXPECT_EQ(lines[2], "   ALICE    5000002(3)");  // 5,000,000 points and 2 continues
  EXPECT_EQ(lines[3], " 01/02   1.50");
  EXPECT_EQ(lines[5], "     BOB    3000000(C)");
  // Left and right run over the shot types; cancel goes back to the row.
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 30; }));
  Tap(INPUT_LEFT);
  EXPECT_EQ(r.m_nCursor, 5);
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 30; }));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(StepToState(RESULT_MENU));
  EXPECT_EQ(r.m_nCursor, 1);
  EXPECT_EQ(r.m_nSavedTableCursor, 5);
}

// The spell-card page with a card's best bonus at its widest: every glyph
// of every queued text (the overlay's cells are 16 pixels at the text's
// scale) lies on the screen.
TEST_F(Records, EveryGlyphOfTheSpellCardRowsLiesOnTheScreen) {
  ASSERT_TRUE(OpenRecordsMenu());
  ResultSysInf& r = *g_pResult;
  while (r.m_nCursor != 6) ASSERT_EQ(Tap(INPUT_DOWN), FRAME_GO_ON);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepToState(RESULT_SPELLS));
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 40; }));
  for (uint32_t bonus : {0u, 99999999u}) {
    SCOPED_TRACE(bonus);
    SpellCardRecord& card = g_GameManager.m_aSpellCards[7];
    card.attempts[r.m_nPageCharacter] = 3;
    card.bestBonus[r.m_nPageCharacter] = bonus;
    g_TextOverlay.ClearTexts();
    r.DrawSpells();
    bool bonusLine = false;
    for (int i = 0; i < g_TextOverlay.m_nTextCount; ++i) {
      const TextEntry& e = g_TextOverlay.m_aTexts[i];
      const std::string text = e.text;
      bonusLine |= text.rfind("MaxBonus", 0) == 0;
      const size_t last = text.find_last_not_of(' ');
      if (last == std::string::npos) continue;
      const float right = e.x + static_cast<float>(last) * g_TextOverlay.m_nGlyphAdvance * e.scaleX + 16.0f * e.scaleX;
      EXPECT_LE(right, 640.0f) << "\"" << text << "\" at x " << e.x;
      EXPECT_GE(e.x, 0.0f) << text;
    }
    EXPECT_TRUE(bonusLine);
    g_TextOverlay.ClearTexts();
  }
}

// The statistics page fades its text sprites out to alpha 0; a table's
// heading and the history's names printed into them afterwards are opaque.
TEST_F(Records, TextsPrintedAfterTheStatisticsPageAreOpaque) {
  ASSERT_TRUE(OpenRecordsMenu());
  ResultSysInf& r = *g_pResult;
  auto toRow = [&](int row) {
    for (int i = 0; i < 12 && r.m_nCursor != row; ++i) Tap(r.m_nCursor > row ? INPUT_UP : INPUT_DOWN);
    return r.m_nCursor == row;
  };
  ASSERT_TRUE(toRow(7));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepToState(RESULT_STATS));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepToState(RESULT_MENU_ENTER));
  for (int i = 0; i < 14; ++i) ASSERT_EQ(r.m_aTextSprites[i].m_dwColor >> 24, 0u) << "faded out: sprite " << i;
  ASSERT_TRUE(StepToState(RESULT_MENU));
  ASSERT_TRUE(toRow(1));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_TABLE_FIRST + 1 && r.m_nFrames > 20; }));
  EXPECT_TRUE(r.m_aTextSprites[0].IsVisible());
  EXPECT_EQ(r.m_aTextSprites[0].m_dwColor >> 24, 0xFFu) << "the table's heading";
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 30; }));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(StepToState(RESULT_MENU));
  ASSERT_TRUE(toRow(6));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SPELLS && r.m_nFrames > 20; }));
  for (int i = 0; i <= 10; ++i) {
    EXPECT_TRUE(r.m_aTextSprites[i].IsVisible()) << "sprite " << i;
    EXPECT_EQ(r.m_aTextSprites[i].m_dwColor >> 24, 0xFFu) << "sprite " << i;
  }
}

TEST_F(Records, AHiscoreBelowTheFloorShowsTheFloorWithoutAnotherEntrysDigit) {
  ASSERT_TRUE(StartRun(DIFFICULTY_LUNATIC, 2, 1));  // DAVE's table: 90,000 with continue digit 4
  EXPECT_EQ(g_GameManager.m_pRunRecord->dwHiScore, kHiScoreFloor);
  EXPECT_EQ(g_GameManager.m_pRunRecord->byHiScoreDigit, 0);
}

TEST_F(Records, TheSilentRunsStoreThePlayStatisticsAndAnAbandonedRunsRecords) {
  ASSERT_TRUE(StartRun(DIFFICULTY_NORMAL, 0, 0));
  // The run's start rewrote the file with the statistics as they were.
  PlayStats stats{};
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  ASSERT_EQ(CScoreFile::GetPlayStats(image, &stats), 1);
  CScoreFile::Free(image);
  EXPECT_EQ(stats.blocks[DIFFICULTY_NORMAL].plays, 100u);
  // The run attempts a card and is abandoned to the title.
  SpellCardRecord& card = g_GameManager.m_aSpellCards[20];
  std::strcpy(card.name, "Twentieth Sign");
  card.attempts[6] = 5;
  g_Supervisor.m_nNextScene = SCENE_GAME_TO_TITLE;
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  SpellCardRecord cards[SPELL_CARD_COUNT];
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) InitSpellCardRecord(&cards[i], i);
  image = CScoreFile::Load(SCORE_FILE_NAME);
  CScoreFile::GetSpellCards(image, cards);
  ASSERT_EQ(CScoreFile::GetPlayStats(image, &stats), 1);
  CScoreFile::Free(image);
  EXPECT_EQ(cards[20].attempts[6], 5);
  EXPECT_STREQ(cards[20].name, "Twentieth Sign");
  EXPECT_EQ(cards[7].attempts[6], 9);  // the file's records stay
  EXPECT_EQ(stats.blocks[DIFFICULTY_NORMAL].plays, 101u);
}

// A score file that cannot be written is an error the player hears of: the
// log names the file and the reason, and the end of the program shows it in
// its box. Here a file size limit stops the write, as a full disk would, at
// the run's start (whose silent records screen writes the file); the old
// file stays.
TEST_F(Records, AScoreFileThatCannotBeWrittenIsAnErrorLineNamingTheFileAndTheReason) {
  const std::vector<uint8_t> old = testgame::ReadBytes(SCORE_FILE_NAME);
  ASSERT_FALSE(old.empty());
  g_LogBuffer.m_bFatal = 0;
  bool started = false;
  {
    FileSizeLimit limit(64);
    ASSERT_TRUE(limit.Ok());
    started = StartRun(DIFFICULTY_NORMAL, 0, 0);
  }
  ASSERT_TRUE(started);
  EXPECT_NE(harness::LogText().find("ファイルが書き出せません score.dat (File too large)\r\n"), std::string::npos)
      << harness::LogText();
  EXPECT_TRUE(g_LogBuffer.IsFatal());
  EXPECT_EQ(testgame::ReadBytes(SCORE_FILE_NAME), old);
}

// A records screen whose picture is missing ends at once, and the file its
// removal writes keeps the file's records: the spell-card history too, which
// no later reader restores when the start-up found no play statistics.
TEST(RecordsWithoutPictures, TheFileWrittenOnTheWayOutKeepsEveryRecord) {
  testgame::TempDir dir(true);
  testgame::ScoreBody b;
  b.Chapter("QZ9K", 12, 1);
  b.HighScore(1, 0, 500000, "ALICE", 2);
  b.SpellCard(7, "Seventh Sign", 77000, 9, 0);
  b.SpellCard(140, "Last Sign", 140140, 1, 1);
  const uint8_t nc[6] = {2, 1, 1, 1, 1, 0}, any[6] = {3, 2, 1, 1, 1, 0};
  for (uint8_t s = 0; s < 6; ++s) b.Clear(s, nc, any);
  b.Practice(1, 2, 3, 4, 77777);
  b.LastName("ZED");
  ASSERT_TRUE(testgame::WriteBytes("score.dat", testgame::StoreScoreFile(b.b)));
  const std::string archive = dir.File("fixture.dat");
  ASSERT_EQ(harness::FixtureArchive().Write(archive), 0);  // no records pictures
  {
    harness::GameHarness h;
    h.Components().runSilentRecords = DefaultGameComponents()->runSilentRecords;
    ASSERT_TRUE(h.Start(archive));
    ASSERT_EQ(g_GameManager.m_bPlayStatsRead, 0);
    for (int i = 0; i < 10 && g_Supervisor.m_nScene != SCENE_TITLE; ++i) h.Step();
    ASSERT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
    g_Supervisor.m_nNextScene = SCENE_RECORDS;
    for (int i = 0; i < 10; ++i)
      if (h.Step() != FRAME_GO_ON) break;
    EXPECT_NE(harness::LogText().find("スコア画面のデータが読み込めません"), std::string::npos);
    // The screen that did not load holds no node outside the chain.
    ASSERT_NE(g_pResult, nullptr);
    EXPECT_TRUE(g_pResult->m_pDrawNode == nullptr || g_FrameChain.Contains(g_pResult->m_pDrawNode));
    h.Stop();
  }
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  ASSERT_FALSE(image->IsEmpty());
  testgame::ScoreTables t(image);
  PlayStats stats;
  EXPECT_EQ(CScoreFile::GetPlayStats(image, &stats), 1);  // the file was written again
  EXPECT_STREQ(t.cards[7].name, "Seventh Sign");
  EXPECT_EQ(t.cards[7].attempts[6], 9);
  EXPECT_EQ(t.cards[140].bestBonus[0], 140140u);
  EXPECT_EQ(t.clear[3].anyRun[0], 3);
  EXPECT_EQ(t.practice[1][2][3].bestScore, 77777u);
  EXPECT_STREQ(t.name.name, "ZED");
  EXPECT_EQ(t.Kept(1 * SHOT_TYPE_COUNT + 0).size(), 1u);
  CScoreFile::Free(image);
}

// A run that ends in the result screen with a score for the table.
class Result : public Records {
 protected:
  bool FinishRun(uint32_t score, uint8_t continues) {
    if (!StartRun(DIFFICULTY_NORMAL, 0, 0)) return false;
    g_GameManager.m_pRunRecord->dwScore = score;
    g_GameManager.m_pRunRecord->byContinues = continues;
    g_Supervisor.m_nNextScene = SCENE_RESULT;
    return StepUntil([] { return g_pResult != nullptr && g_pResult->m_nFrames >= 30; });
  }
  std::string Name(const char* name) { return std::string(name, strnlen(name, 8)); }
  // From the result panel through the save prompt (yes) and the slots (the
  // first) to the replay's name, ready to be confirmed.
  bool ToReplayName() { return ToSlots() && SlotToReplayName(0); }
  // From the result panel through the save prompt (yes) to the slots.
  bool ToSlots() {
    ResultSysInf& r = *g_pResult;
    if (!StepUntil([&] { return r.m_nState == RESULT_PANEL && r.m_nFrames >= 90; })) return false;
    Tap(INPUT_SHOT);
    if (!StepUntil([&] { return r.m_nState == RESULT_SAVE_PROMPT && r.m_nFrames >= 80; })) return false;
    Tap(INPUT_SHOT);
    return StepUntil([&] { return r.m_nState == RESULT_SLOTS; });
  }
  // From the slots to the replay's name for slot (0-14), ready to be
  // confirmed; a slot that holds a replay is overwritten.
  bool SlotToReplayName(int slot) {
    ResultSysInf& r = *g_pResult;
    if (!StepUntil([&] { return r.m_nState == RESULT_SLOTS && r.m_nFrames >= 20; })) return false;
    for (int i = 0; i < RESULT_SLOT_COUNT && r.m_nCursor != slot; ++i) Tap(INPUT_DOWN);
    Tap(INPUT_SHOT);
    if (r.m_nState == RESULT_OVERWRITE) {
      if (!StepUntil([&] { return r.m_nFrames >= 20; })) return false;
      Tap(INPUT_SHOT);
    }
    return r.m_nChosenSlot == slot &&
           StepUntil([&] { return r.m_nState == RESULT_REPLAY_NAME && r.m_nFrames >= 30; });
  }
};

TEST_F(Result, NameEntryBlanksTheOldNameAndTheReplayIsSavedUnderIt) {
  ASSERT_TRUE(FinishRun(400000, 0));
  ResultSysInf& r = *g_pResult;
  ASSERT_EQ(r.m_nState, RESULT_NAME_ENTRY);
  EXPECT_EQ(r.m_nNewEntryPos, 1);  // below ALICE
  EXPECT_EQ(Name(r.m_NewEntry.name), "ZED");
  EXPECT_EQ(r.m_nGridCursor, NAME_GRID_END);  // a last name exists
  Tap(INPUT_DOWN);  // wraps to P
  EXPECT_EQ(r.m_nGridCursor, 15);
  Tap(INPUT_SHOT);
  EXPECT_EQ(Name(r.m_NewEntry.name), "P       ");
  Tap(INPUT_LEFT);
  Tap(INPUT_SHOT);
  EXPECT_EQ(Name(r.m_NewEntry.name), "PO      ");
  Tap(INPUT_BOMB);
  EXPECT_EQ(Name(r.m_NewEntry.name), "P       ");
  EXPECT_EQ(r.m_nNamePos, 1);
  Tap(INPUT_RIGHT);  // Q
  Tap(INPUT_UP);     // wraps to the last row: the end cell
  EXPECT_EQ(r.m_nGridCursor, NAME_GRID_END);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepToState(RESULT_PANEL));
  EXPECT_EQ(Name(r.m_LastName.name), "P       ");
  // The panel, then the prompt: yes, slot 1, the name as it stands.
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 90; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SAVE_PROMPT && r.m_nFrames >= 80; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SLOTS && r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_REPLAY_NAME && r.m_nFrames >= 30; }));
  EXPECT_EQ(r.m_nGridCursor, NAME_GRID_END);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << harness::LogText();
  uint8_t* bytes = LoadFile("./replay/qz9_01.rpy", 1);
  ASSERT_NE(bytes, nullptr);
  ReplayData* d = CReplayManager::ValidateData(bytes, LastLoadedFileSize);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Name(d->header.name), "P       ");
  delete d;
  // The entry is in the file.
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  HighScoreNode list{};
  CScoreFile::GetHighScores(image, &list, 0, DIFFICULTY_NORMAL, nullptr);
  EXPECT_EQ(Names(list, 3), (std::vector<std::string>{"ALICE", "P       ", "BOB"}));
  LastNameRecord last;
  InitLastNameRecord(&last);
  EXPECT_EQ(CScoreFile::GetLastName(image, &last), 1);
  EXPECT_EQ(Name(last.name), "P       ");
  CScoreFile::FreeHighScores(&list);
  CScoreFile::Free(image);
}

// The texts the result screen's draw queues, one per entry.
std::vector<std::string> DrawnOverlayTexts() {
  g_TextOverlay.ClearTexts();
  ResultSysInf::OnDraw(g_pResult);
  std::vector<std::string> texts;
  for (int i = 0; i < g_TextOverlay.m_nTextCount; ++i) texts.push_back(g_TextOverlay.m_aTexts[i].text);
  g_TextOverlay.ClearTexts();
  return texts;
}

bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

// A slot that cannot take the file, as the player may have left it.
struct UnwritableSlot {
  const char* what;
  bool (*make)();
  const char* reason;  // the error text the log and the screen give
  bool unprivileged;   // refused only to a user the permissions apply to
};

const UnwritableSlot kUnwritableSlots[] = {
    {"a folder", [] { return mkdir("replay", 0777) == 0 && mkdir("replay/qz9_01.rpy", 0777) == 0; },
     "Is a directory", false},
    {"a FIFO", [] { return mkdir("replay", 0777) == 0 && mkfifo("replay/qz9_01.rpy", 0666) == 0; },
     "not a regular file", false},
    {"a socket",
     [] {
       const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
       sockaddr_un addr{};
       addr.sun_family = AF_UNIX;
       std::strcpy(addr.sun_path, "replay/qz9_01.rpy");
       const bool made = mkdir("replay", 0777) == 0 && fd >= 0 &&
                         bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
       if (fd >= 0) close(fd);
       return made;
     },
     "not a regular file", false},
    {"a link to a device", [] { return mkdir("replay", 0777) == 0 && symlink("/dev/null", "replay/qz9_01.rpy") == 0; },
     "not a regular file", false},
    {"a link into a missing folder",
     [] { return mkdir("replay", 0777) == 0 && symlink("../missing/r1.rpy", "replay/qz9_01.rpy") == 0; },
     "No such file or directory", false},
    {"a plain file where the folder goes", [] { return testgame::WriteBytes("replay", {1, 2, 3}); },
     "Not a directory", false},
    {"a folder without write permission", [] { return mkdir("replay", 0555) == 0; }, "Permission denied", true},
    {"a file without write permission",
     [] {
       return mkdir("replay", 0777) == 0 && testgame::WriteBytes("replay/qz9_01.rpy", {1, 2, 3}) &&
              chmod("replay/qz9_01.rpy", 0444) == 0;
     },
     "Permission denied", true},
};

void PrintTo(const UnwritableSlot& c, std::ostream* os) { *os << c.what; }

class UnwritableSlotAtResult : public Result, public ::testing::WithParamInterface<UnwritableSlot> {};

// A slot that cannot take the file is told as a failed write is: on the
// screen the message with the file and the reason under it, in the log the
// error line and the file with the reason, not fatal. It is refused before
// anything is written (the recording is not closed for a save, the key not
// drawn). After the message the slots are shown again and the recording is
// still there to be saved. A refusal that holds only for a user the
// permissions apply to is confirmed as one (as root, by "nobody").
TEST_P(UnwritableSlotAtResult, IsToldAndGoesBackToTheSlotsWithTheRecordingKept) {
  const UnwritableSlot& c = GetParam();
  ASSERT_TRUE(FinishRun(5000, 0));
  ResultSysInf& r = *g_pResult;
  ASSERT_TRUE(c.make());
  ASSERT_TRUE(ToReplayName());
  auto confirm = [&] {
    g_LogBuffer.Reset();
    g_LogBuffer.m_bFatal = 0;
    Tap(INPUT_SHOT);
    ASSERT_EQ(r.m_nState, RESULT_SAVE_MESSAGE);
    EXPECT_EQ(harness::LogText(), std::string("error : リプレイファイルが書き込めません\r\n"
                                              "ファイルが書き出せません ./replay/qz9_01.rpy (") +
                                      c.reason + ")\r\n");
    EXPECT_FALSE(g_LogBuffer.IsFatal());
    const std::vector<std::string> texts = DrawnOverlayTexts();
    EXPECT_TRUE(Holds(texts, "./replay/qz9_01.rpy"));
    EXPECT_TRUE(Holds(texts, std::string("(") + c.reason + ")"));
    ASSERT_NE(g_pReplayManager, nullptr);
    EXPECT_EQ(g_pReplayManager->m_bSaveClosed, 0) << "refused only once the write was tried";
    EXPECT_EQ(CReplayManager::SaveCheck(), ReplaySaveResult::Saved);
    // The message stays 20 frames, then back to the slots.
    Tap(INPUT_SHOT);
    EXPECT_EQ(r.m_nState, RESULT_SAVE_MESSAGE);
    ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
    Tap(INPUT_SHOT);
    EXPECT_EQ(r.m_nState, RESULT_SLOTS);
    EXPECT_FALSE(Holds(DrawnOverlayTexts(), "./replay/qz9_01.rpy"));
    EXPECT_EQ(CReplayManager::SaveCheck(), ReplaySaveResult::Saved);
  };
  if (c.unprivileged)
    AsUnprivileged(confirm);
  else
    confirm();
  chmod("replay", 0777);  // for the fixture's clean-up
}

INSTANTIATE_TEST_SUITE_P(Setups, UnwritableSlotAtResult, ::testing::ValuesIn(kUnwritableSlots));

TEST_F(Result, AfterASlotThatCannotBeWrittenTheNextSlotTakesTheReplay) {
  ASSERT_TRUE(FinishRun(5000, 0));
  ResultSysInf& r = *g_pResult;
  mkdir("replay", 0777);
  mkdir("replay/qz9_01.rpy", 0777);  // slot 1 cannot hold a file
  ASSERT_TRUE(ToReplayName());
  Tap(INPUT_SHOT);
  ASSERT_EQ(r.m_nState, RESULT_SAVE_MESSAGE);
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);
  ASSERT_EQ(r.m_nState, RESULT_SLOTS);
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_REPLAY_NAME && r.m_nFrames >= 30; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  EXPECT_TRUE(FileExists("./replay/qz9_02.rpy"));
  struct stat st;
  ASSERT_EQ(stat("./replay/qz9_01.rpy", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

using testgame::ReplayOfVersion;

// A slot holding a file of this version asks before it is overwritten
// (state 15); one holding another version's file counts as free and goes
// straight to the name entry (state 14).
TEST_F(Result, AnOccupiedSlotAsksFirstAndOneOfAnotherVersionCountsAsFree) {
  mkdir("replay", 0777);
  testgame::WriteBytes("replay/qz9_01.rpy", ReplayOfVersion(0x1011));
  testgame::WriteBytes("replay/qz9_02.rpy", ReplayOfVersion(0x1012));
  testgame::WriteBytes("replay/qz9_03.rpy", ReplayOfVersion(0x2011));
  {
    // The occupied file is a valid one.
    const std::vector<uint8_t> bytes = testgame::ReadBytes("replay/qz9_01.rpy");
    // Handed over as a loaded file is: the check frees it.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    ReplayData* d = CReplayManager::ValidateData(copy, static_cast<int32_t>(bytes.size()));
    ASSERT_NE(d, nullptr);
    delete d;
  }
  ASSERT_TRUE(FinishRun(5000, 0));
  ResultSysInf& r = *g_pResult;
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_PANEL && r.m_nFrames >= 90; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SAVE_PROMPT && r.m_nFrames >= 80; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SLOTS && r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);  // slot 1
  EXPECT_EQ(r.m_nState, 15);
  EXPECT_EQ(r.m_nChosenSlot, 0);
  // No: back to the slots.
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_RIGHT);
  Tap(INPUT_SHOT);
  EXPECT_EQ(r.m_nState, 13);
  // Yes: the name entry.
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);
  ASSERT_EQ(r.m_nState, 15);
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);
  EXPECT_EQ(r.m_nState, 14);
  // Slots 2 and 3 hold other versions: no question.
  for (int slot : {1, 2}) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 30; }));
    Tap(INPUT_MENU);
    ASSERT_EQ(r.m_nState, 13);
    ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
    r.m_nCursor = slot;
    Tap(INPUT_SHOT);
    EXPECT_EQ(r.m_nChosenSlot, slot);
    EXPECT_EQ(r.m_nState, 14);
  }
}

// A replay whose write fails part way (here a file-size limit, as a full
// disk would) is told on the screen, and in the log with the file and the
// reason as a plain line: the player has seen the message, so the box at
// exit does not repeat it. The replay the slot held stays byte for byte and
// no part of the new file is left. The recording is kept: after the message
// the slots again, and once the limit is gone the same slot takes the run's
// replay.
TEST_F(Result, AReplayWriteThatFailsKeepsTheRecordingForTheSameSlotOnceTheCauseIsGone) {
  mkdir("replay", 0777);
  const std::vector<uint8_t> old = ReplayOfVersion(0x1011);
  ASSERT_TRUE(testgame::WriteBytes("replay/qz9_01.rpy", old));
  ASSERT_TRUE(FinishRun(5000, 0));
  ResultSysInf& r = *g_pResult;
  ASSERT_TRUE(ToSlots());
  ASSERT_TRUE(SlotToReplayName(0));
  g_LogBuffer.m_bFatal = 0;
  {
    FileSizeLimit limit(64);
    ASSERT_TRUE(limit.Ok());
    Tap(INPUT_SHOT);
  }
  EXPECT_EQ(r.m_nState, RESULT_SAVE_MESSAGE);
  EXPECT_NE(harness::LogText().find("error : リプレイファイルが書き込めません\r\n"
                                    "ファイルが書き出せません ./replay/qz9_01.rpy (File too large)\r\n"),
            std::string::npos)
      << harness::LogText();
  EXPECT_FALSE(g_LogBuffer.IsFatal());
  EXPECT_EQ(testgame::ReadBytes("./replay/qz9_01.rpy"), old);
  EXPECT_FALSE(PathExists("./replay/qz9_01.rpy.tmp"));
  const std::vector<std::string> texts = DrawnOverlayTexts();
  EXPECT_TRUE(Holds(texts, "./replay/qz9_01.rpy"));
  EXPECT_TRUE(Holds(texts, "(File too large)"));
  EXPECT_EQ(CReplayManager::SaveCheck(), ReplaySaveResult::Saved);
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);
  ASSERT_EQ(r.m_nState, RESULT_SLOTS);
  // The limit is gone: the same slot (its old replay still there to be
  // overwritten) takes the run's replay.
  ASSERT_TRUE(SlotToReplayName(0));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << harness::LogText();
  EXPECT_EQ(g_pReplayManager, nullptr);
  ReplayData* d = CReplayManager::LoadData("./replay/qz9_01.rpy", 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Name(d->header.name), "ZED");
  EXPECT_NE(d->header.stageOffset[0], 0u);
  delete d;
  EXPECT_FALSE(PathExists("./replay/qz9_01.rpy.tmp"));
}

// replay/ as a tmpfs of its own with the options, in a mount namespace of
// this (child) process: false where the tests may not mount one.
bool MountReplayFolder(const char* options) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "replay", "tmpfs", 0, options) == 0;
}

// The names in replay/, in order.
std::vector<std::string> ReplayFolder() {
  std::vector<std::string> names;
  if (DIR* d = opendir("replay")) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A replay write the disk cannot take, on a real filesystem: replay/ is a
// small tmpfs, mounted for the test in a mount namespace of a child's own,
// that holds a valid replay in slot 1 and then no free block, or no free
// inode. Slot 2 is told as a failed write with the reason, slot 1 stays byte
// for byte and no part of the new file is left. After the message the slots
// again; once space is freed slot 2 takes the same run's replay, the very
// bytes a save that worked at once writes (this process's, after the
// children). Skipped where the tests may not mount a filesystem.
TEST_F(Result, OnAFullDiskTheReplayIsKeptAndSavedOnceThereIsRoom) {
  struct Case {
    const char* what;
    const char* options;
    bool blocks;  // no free block; else no free inode
  };
  const Case cases[] = {{"no free block", "size=64k,mode=0777", true},
                        {"no free inode", "size=1m,nr_inodes=8,mode=0777", false}};
  ASSERT_EQ(mkdir("replay", 0777), 0);
  ASSERT_TRUE(FinishRun(5000, 0));
  ResultSysInf& r = *g_pResult;
  const std::vector<uint8_t> old = ReplayOfVersion(0x1011);
  for (int k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string kept = "retried" + std::to_string(k) + ".rpy";
    const int result = InChild([&] { return MountReplayFolder(c.options); }, [&] {
      ASSERT_TRUE(testgame::WriteBytes("replay/qz9_01.rpy", old));
      // Every free block to one filler, or every free inode to empty ones.
      int fillers = 0;
      if (c.blocks) {
        const int fd = open("replay/filler0", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ++fillers;
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
      } else {
        for (int fd; (fd = open(("replay/filler" + std::to_string(fillers)).c_str(), O_WRONLY | O_CREAT, 0644)) >= 0;
             ++fillers)
          close(fd);
      }
      {
        const int fd = open("replay/probe", O_WRONLY | O_CREAT, 0644);
        ASSERT_TRUE(fd < 0 || write(fd, "p", 1) < 0) << "the filesystem is not full";
        if (fd >= 0) close(fd);
        unlink("replay/probe");
      }
      const std::vector<std::string> full = ReplayFolder();
      ASSERT_TRUE(ToSlots());
      ASSERT_TRUE(SlotToReplayName(1));
      g_LogBuffer.Reset();
      const uint32_t draws = g_Random.m_dwCallCount;
      Tap(INPUT_SHOT);
      ASSERT_EQ(r.m_nState, RESULT_SAVE_MESSAGE);
      EXPECT_EQ(harness::LogText(), "error : リプレイファイルが書き込めません\r\n"
                                    "ファイルが書き出せません ./replay/qz9_02.rpy (No space left on device)\r\n");
      EXPECT_TRUE(Holds(DrawnOverlayTexts(), "(No space left on device)"));
      EXPECT_EQ(ReplayFolder(), full);
      EXPECT_EQ(testgame::ReadBytes("replay/qz9_01.rpy"), old);
      ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
      Tap(INPUT_SHOT);
      ASSERT_EQ(r.m_nState, RESULT_SLOTS);
      for (int i = 0; i < fillers; ++i) ASSERT_EQ(unlink(("replay/filler" + std::to_string(i)).c_str()), 0);
      ASSERT_TRUE(SlotToReplayName(1));
      Tap(INPUT_SHOT);
      // The key and the two random bytes were drawn at the first try only.
      EXPECT_EQ(g_Random.m_dwCallCount - draws, 3u);
      ASSERT_TRUE(TitleReady(TITLE_MAIN)) << harness::LogText();
      EXPECT_EQ(ReplayFolder(), (std::vector<std::string>{"qz9_01.rpy", "qz9_02.rpy"}));
      EXPECT_EQ(testgame::ReadBytes("replay/qz9_01.rpy"), old);
      // Kept outside the mount, for the comparison.
      ASSERT_TRUE(testgame::WriteBytes(kept, testgame::ReadBytes("replay/qz9_02.rpy")));
    });
    if (result == 2) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(result, 0) << "the child's part failed";
  }
  ASSERT_TRUE(ToSlots());
  ASSERT_TRUE(SlotToReplayName(1));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  const std::vector<uint8_t> atOnce = testgame::ReadBytes("replay/qz9_02.rpy");
  ASSERT_GT(atOnce.size(), 100u);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(testgame::ReadBytes("retried" + std::to_string(k) + ".rpy"), atOnce) << k;
}

// A slot that is a link is written as the writer writes any file: through
// to where the link leads, made there in a writable folder (a link into a
// missing folder is refused, a row of the unwritable slots).
TEST_F(Result, ALinkedSlotTakesTheReplayWhereTheLinkLeads) {
  ASSERT_EQ(mkdir("replay", 0777), 0);
  ASSERT_EQ(mkdir("elsewhere", 0777), 0);
  ASSERT_EQ(symlink("../elsewhere/r1.rpy", "replay/qz9_01.rpy"), 0);
  ASSERT_TRUE(FinishRun(5000, 0));
  ASSERT_TRUE(ToReplayName());
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_MAIN)) << harness::LogText();
  struct stat st;
  ASSERT_EQ(lstat("replay/qz9_01.rpy", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ReplayData* d = CReplayManager::LoadData("elsewhere/r1.rpy", 1);
  EXPECT_NE(d, nullptr);
  delete d;
}

// The name typed for the replay becomes the last name when it is confirmed,
// also when the slot is then refused: the score file keeps it when the
// player leaves without a save.
TEST_F(Result, ARefusedSlotStillMakesTheTypedNameTheLastName) {
  ASSERT_EQ(mkdir("replay", 0777), 0);
  ASSERT_EQ(mkdir("replay/qz9_01.rpy", 0777), 0);
  ASSERT_TRUE(FinishRun(5000, 0));
  ResultSysInf& r = *g_pResult;
  ASSERT_TRUE(ToReplayName());
  ASSERT_EQ(Name(r.m_szReplayName), "ZED");
  ASSERT_EQ(r.m_nGridCursor, NAME_GRID_END);
  Tap(INPUT_DOWN);  // wraps to P
  Tap(INPUT_SHOT);  // the rest of the name blanked
  Tap(INPUT_UP);    // back to the end cell
  ASSERT_EQ(r.m_nGridCursor, NAME_GRID_END);
  Tap(INPUT_SHOT);
  ASSERT_EQ(r.m_nState, RESULT_SAVE_MESSAGE);
  EXPECT_EQ(Name(r.m_LastName.name), "P       ");
  // The message, the slots, the prompt, and out without a save.
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SLOTS && r.m_nFrames >= 20; }));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SAVE_PROMPT && r.m_nFrames >= 80; }));
  Tap(INPUT_BOMB);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  CScoreFile* image = CScoreFile::Load(SCORE_FILE_NAME);
  LastNameRecord last;
  InitLastNameRecord(&last);
  EXPECT_EQ(CScoreFile::GetLastName(image, &last), 1);
  EXPECT_EQ(Name(last.name), "P       ");
  CScoreFile::Free(image);
}

TEST_F(Result, AScoreOutsideTheTopTenAsksNoNameAndAContinuedRunIsNotOfferedASave) {
  ASSERT_TRUE(FinishRun(5000, 1));
  ResultSysInf& r = *g_pResult;
  EXPECT_EQ(r.m_nState, RESULT_PANEL);
  EXPECT_EQ(r.m_nNewEntryPos, -1);
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 90; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SAVE_MESSAGE; }));
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 20; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  EXPECT_FALSE(FileExists("./replay/qz9_01.rpy"));
}

TEST_F(Result, ASlowedDownRunEntersNoScoreAndKeepsNoCardChange) {
  g_Supervisor.m_Config.slowMode = 1;
  ASSERT_TRUE(StartRun(DIFFICULTY_NORMAL, 0, 0));
  g_GameManager.m_aSpellCards[7].attempts[6] = 200;
  g_GameManager.m_pRunRecord->dwScore = 900000;
  g_Supervisor.m_nNextScene = SCENE_RESULT;
  ASSERT_TRUE(StepToState(RESULT_PANEL));
  EXPECT_EQ(g_pResult->m_nNewEntryPos, -1);
  EXPECT_EQ(g_GameManager.m_aSpellCards[7].attempts[6], 9);
  ResultSysInf& r = *g_pResult;
  ASSERT_TRUE(StepUntil([&] { return r.m_nFrames >= 90; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SAVE_MESSAGE; }));
}

// The message that a run's replay cannot be saved, reached by a run that
// used a continue or by one with the slow-down option, and the keys pressed
// on its frames 19 and 20 (each a new press).
struct RefusalMessageWait {
  const char* what;
  bool slowed;
  uint16_t onFrame19, onFrame20;
};

const RefusalMessageWait kRefusalMessageWaits[] = {
    {"a continued run, confirm then cancel", false, INPUT_SHOT, INPUT_BOMB},
    {"a continued run, cancel then confirm", false, INPUT_BOMB, INPUT_SHOT},
    {"a slowed run, confirm then cancel", true, INPUT_SHOT, INPUT_BOMB},
    {"a slowed run, cancel then confirm", true, INPUT_BOMB, INPUT_SHOT},
};

void PrintTo(const RefusalMessageWait& c, std::ostream* os) { *os << c.what; }

class RefusalMessageAtResult : public Result, public ::testing::WithParamInterface<RefusalMessageWait> {};

// The message takes confirm and cancel from its 20th frame exactly: a press
// on its frame 19 is passed over and the message stays; one on frame 20
// ends the screen.
TEST_P(RefusalMessageAtResult, TakesConfirmAndCancelFromItsTwentiethFrame) {
  const RefusalMessageWait& c = GetParam();
  g_Supervisor.m_Config.slowMode = c.slowed ? 1 : 0;
  ASSERT_TRUE(FinishRun(5000, c.slowed ? 0 : 1));
  ASSERT_EQ(g_Supervisor.IsSlowModeRun(), c.slowed);
  ResultSysInf& r = *g_pResult;
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_PANEL && r.m_nFrames >= 90; }));
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([&] { return r.m_nState == RESULT_SAVE_MESSAGE && r.m_nFrames == 19; }));
  m_Harness.Step(c.onFrame19);
  EXPECT_EQ(r.m_nState, RESULT_SAVE_MESSAGE) << "a press on frame 19 was taken";
  ASSERT_EQ(r.m_nFrames, 20);
  m_Harness.Step(c.onFrame20);
  EXPECT_EQ(r.m_nState, RESULT_LEAVE) << "a press on frame 20 was passed over";
}

INSTANTIATE_TEST_SUITE_P(Routes, RefusalMessageAtResult, ::testing::ValuesIn(kRefusalMessageWaits));

// A run recorded and saved from a result screen of the test's own.
TEST_F(Records, TheReplayListTakesValidSlotsAndUserFilesInNameOrderAndStartsAPlayback) {
  std::vector<uint8_t> good;
  ASSERT_NO_FATAL_FAILURE(SaveARunsReplay(&good));
  ASSERT_GT(good.size(), 100u);
  testgame::WriteBytes("replay/qz9_udbeta.rpy", good);
  testgame::WriteBytes("replay/qz9_udalfa.rpy", good);
  testgame::WriteBytes("replay/qz9_05.rpy", std::vector<uint8_t>(good.begin(), good.begin() + 90));
  std::vector<uint8_t> flipped = good;
  flipped[good.size() - 5] ^= 0x40;
  testgame::WriteBytes("replay/qz9_udcrpt.rpy", flipped);
  mkdir("replay/qz9_udnone.rpy", 0777);  // listed by name, unreadable
  testgame::WriteBytes("replay/other.rpy", good);
  {
    // A valid file whose header names no stage.
    std::vector<uint8_t> unpacked;
    ReplayHeader h;
    ASSERT_TRUE(DecodeReplayFile(good.data(), good.size(), &unpacked, &h));
    for (uint32_t& o : h.stageOffset) o = 0;
    for (uint32_t& o : h.streamOffset) o = 0;
    ByteWriter w;
    WriteReplayHeader(w, h);
    std::memcpy(unpacked.data(), w.Data(), w.Size());
    testgame::WriteBytes("replay/qz9_07.rpy", EncodeReplayFile(unpacked, 0x21));
  }
  g_Supervisor.m_nNextScene = SCENE_TITLE;
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  Tap(INPUT_DOWN);  // replay
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_pTitle->m_nState == TITLE_REPLAY && g_pTitle->m_nSubState == 1; }));
  titleSysInf& t = *g_pTitle;
  ASSERT_EQ(t.m_nReplayCount, 4);
  EXPECT_STREQ(t.m_aszReplayLabels[0], "No.03");
  EXPECT_STREQ(t.m_aszReplayLabels[1], "No.07");
  EXPECT_STREQ(t.m_aszReplayPaths[2], "./replay/qz9_udalfa.rpy");
  EXPECT_STREQ(t.m_aszReplayPaths[3], "./replay/qz9_udbeta.rpy");
  EXPECT_STREQ(t.m_aszReplayLabels[3], "User ");
  // The current directory is where it was.
  EXPECT_TRUE(FileExists("score.dat"));
  // The replay without a stage is refused before anything changes.
  StepUntil([&] { return t.m_nSubFrames >= 10; });
  Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  EXPECT_EQ(t.m_nSubState, 1);
  EXPECT_EQ(t.m_nCursor, 1);
  EXPECT_EQ(t.m_pLoadedReplay, nullptr);
  EXPECT_NE(harness::LogText().find("リプレイデータが異常"), std::string::npos);
  // The second user file, its first stage, normal speed.
  Tap(INPUT_DOWN);
  Tap(INPUT_DOWN);
  Tap(INPUT_SHOT);
  ASSERT_EQ(t.m_nSubState, 2);
  EXPECT_EQ(t.m_nCursor, 0);
  Tap(INPUT_SHOT);
  ASSERT_EQ(t.m_nSubState, 3);
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_Supervisor.m_nScene == SCENE_GAME && g_GameManager.m_nFrame > 10; }))
      << harness::LogText();
  EXPECT_TRUE(g_GameManager.IsReplay());
  EXPECT_STREQ(g_GameManager.m_szReplayPath, "./replay/qz9_udbeta.rpy");
  EXPECT_EQ(g_GameManager.m_byShotType, 2);
  EXPECT_EQ(g_GameManager.m_nStage, 1);
}

// The user-named replays are searched in at most 45 steps, in name order,
// each examining one file: the files past the 45th are never read, and a
// file that never loads (a FIFO, a folder) or is no replay takes its one
// step and no more. The files read are counted by the system's own notice
// of each read in the folder.
// The user-named replays are searched in name order in 45 steps of one
// file each: a file that cannot be loaded (a FIFO, a folder) or is no
// replay takes its step and is passed over, and no file after the 45th
// name is opened, however many the folder holds.
TEST_F(Records, TheUserReplaysAreSearchedInFortyFiveStepsOfOneFileEach) {
  std::vector<uint8_t> good;
  ASSERT_NO_FATAL_FAILURE(SaveARunsReplay(&good));
  ASSERT_GT(good.size(), 100u);
  std::vector<uint8_t> flipped = good;
  flipped[good.size() - 5] ^= 0x40;
  // 60 user files in name order: a FIFO and a folder first, then files
  // that are no replay, a replay as the 45th, and replays after it.
  auto name = [](int i) {
    char n[32];
    std::snprintf(n, sizeof n, "qz9_ud%.4d.rpy", i);
    return std::string(n);
  };
  ASSERT_EQ(mkfifo(("replay/" + name(0)).c_str(), 0666), 0);
  ASSERT_EQ(mkdir(("replay/" + name(1)).c_str(), 0777), 0);
  for (int i = 2; i < 44; ++i) ASSERT_TRUE(testgame::WriteBytes("replay/" + name(i), flipped));
  for (int i = 44; i < 60; ++i) ASSERT_TRUE(testgame::WriteBytes("replay/" + name(i), good));
  g_Supervisor.m_nNextScene = SCENE_TITLE;
  ASSERT_TRUE(TitleReady(TITLE_MAIN));

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, "replay", IN_ACCESS | IN_OPEN), 0);
  Tap(INPUT_DOWN);  // replay
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_pTitle->m_nState == TITLE_REPLAY && g_pTitle->m_nSubState == 1; }));
  std::set<std::string> opened, read;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (char* p = events; p < events + got;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0 && (e->mask & IN_ISDIR) == 0) {
        if (e->mask & IN_OPEN) opened.insert(e->name);
        if (e->mask & IN_ACCESS) read.insert(e->name);
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(watch);

  // Read: the slot's replay and the 43 regular files of the first 45 names.
  std::set<std::string> expected = {"qz9_03.rpy"};
  for (int i = 2; i < 45; ++i) expected.insert(name(i));
  EXPECT_EQ(read.size(), 44u);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(opened, expected);  // the FIFO and the folder are not even opened
  // Listed: the slot and the 45th file alone.
  titleSysInf& t = *g_pTitle;
  ASSERT_EQ(t.m_nReplayCount, 2);
  EXPECT_STREQ(t.m_aszReplayLabels[0], "No.03");
  EXPECT_STREQ(t.m_aszReplayPaths[1], ("./replay/" + name(44)).c_str());
  EXPECT_STREQ(t.m_aszReplayLabels[1], "User ");
}

// The list shows the date a replay's header holds as the file holds it (no
// name-grid mapping is done for it; the file's reader refuses one without
// its end): up to its end, every byte outside printable ASCII as a space.
TEST_F(Records, TheReplayListShowsAHeadersDatePrintable) {
  std::vector<uint8_t> good;
  ASSERT_NO_FATAL_FAILURE(SaveARunsReplay(&good));
  std::remove("replay/qz9_03.rpy");
  g_Supervisor.m_nNextScene = SCENE_TITLE;
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  const struct {
    char date[6];
    const char* shown;
  } cases[] = {
      {{'0', '7', '/', '2', '4', 0}, "07/24"},
      {{'1', '2', '/', '3', 0, '9'}, "12/3"},
      {{0x1f, 0x20, 0x21, 0x7e, 0x7f, 0}, "  !~ "},
      {{'A', '\x80', '\xff', 'z', 0, 'Q'}, "A  z"},   // the end comes first
  };
  char path[64];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    std::vector<uint8_t> unpacked;
    ReplayHeader h;
    ASSERT_TRUE(DecodeReplayFile(good.data(), good.size(), &unpacked, &h));
    std::memcpy(h.date, cases[i].date, sizeof h.date);
    ByteWriter w;
    WriteReplayHeader(w, h);
    std::memcpy(unpacked.data(), w.Data(), w.Size());
    std::snprintf(path, sizeof path, "replay/qz9_%.2d.rpy", static_cast<int>(i) + 1);
    ASSERT_TRUE(testgame::WriteBytes(path, EncodeReplayFile(unpacked, 0x21)));
  }
  Tap(INPUT_DOWN);  // replay
  Tap(INPUT_SHOT);
  ASSERT_TRUE(StepUntil([] { return g_pTitle->m_nState == TITLE_REPLAY && g_pTitle->m_nSubState == 1; }));
  titleSysInf& t = *g_pTitle;
  ASSERT_EQ(t.m_nReplayCount, 4);
  g_TextOverlay.ClearTexts();
  t.DrawReplayText();
  std::vector<std::string> rows;
  for (int i = 0; i < g_TextOverlay.m_nTextCount; ++i)
    if (std::strncmp(g_TextOverlay.m_aTexts[i].text, "No.0", 4) == 0) rows.push_back(g_TextOverlay.m_aTexts[i].text);
  g_TextOverlay.ClearTexts();
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Slot, name, the date right-aligned in six, player and rank.
    char row[64];
    std::snprintf(row, sizeof row, "No.%.2d    THREE  %6s BelvikA  Normal  ", static_cast<int>(i) + 1, cases[i].shown);
    EXPECT_EQ(rows[i], row);
  }
}

// More replays than a page of the list holds (15): left and right move the
// cursor a page back and on, round the list's length, and the list shows
// the page the cursor is on; a list of one page has no other page.
TEST_F(Records, LeftAndRightTurnTheReplayListByAPageRoundItsLength) {
  std::vector<uint8_t> good;
  ASSERT_NO_FATAL_FAILURE(SaveARunsReplay(&good));
  ASSERT_GT(good.size(), 100u);
  g_Supervisor.m_nNextScene = SCENE_TITLE;
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  // Every slot holds the replay; the lists past 15 add user files.
  char path[64];
  for (int slot = 1; slot <= 15; ++slot) {
    std::snprintf(path, sizeof path, "replay/qz9_%.2d.rpy", slot);
    ASSERT_TRUE(testgame::WriteBytes(path, good));
  }
  const struct {
    int count, from;
    uint16_t key;
    int to, rowsShown;
  } cases[] = {
      {15, 3, INPUT_LEFT, 3, 15},  {15, 3, INPUT_RIGHT, 3, 15}, {16, 0, INPUT_LEFT, 1, 15},
      {16, 0, INPUT_RIGHT, 15, 1}, {16, 1, INPUT_RIGHT, 0, 15}, {16, 3, INPUT_RIGHT, 2, 15},
      {17, 0, INPUT_LEFT, 2, 15},  {17, 1, INPUT_RIGHT, 16, 2}, {17, 16, INPUT_RIGHT, 14, 15},
      {17, 15, INPUT_LEFT, 0, 15}, {17, 16, INPUT_LEFT, 1, 15},
  };
  int listed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " replays, from " + std::to_string(c.from) +
                 (c.key == INPUT_LEFT ? " left" : " right"));
    if (c.count != listed) {
      // The menu lists the folder as it is when it opens.
      if (listed != 0) {
        Tap(INPUT_BOMB);
        ASSERT_TRUE(TitleReady(TITLE_MAIN));
      }
      for (int i = 16; i <= 17; ++i) {
        std::snprintf(path, sizeof path, "replay/qz9_udp%.3d.rpy", i);
        if (i <= c.count) ASSERT_TRUE(testgame::WriteBytes(path, good)); else std::remove(path);
      }
      while (g_pTitle->m_nCursor != 3) Tap(INPUT_DOWN);
      Tap(INPUT_SHOT);
      ASSERT_TRUE(StepUntil([] {
        return g_pTitle->m_nState == TITLE_REPLAY && g_pTitle->m_nSubState == 1 && g_pTitle->m_nSubFrames >= 10;
      }));
      ASSERT_EQ(g_pTitle->m_nReplayCount, c.count);
      listed = c.count;
    }
    titleSysInf& t = *g_pTitle;
    t.m_nCursor = c.from;
    Tap(c.key);
    EXPECT_EQ(t.m_nCursor, c.to);
    EXPECT_EQ(t.m_nSelectedReplay, c.to);
    // The rows drawn: the entries of the cursor's page (each names the
    // replay's difficulty; the heading does not).
    g_TextOverlay.ClearTexts();
    t.DrawReplayText();
    int rows = 0;
    for (int i = 0; i < g_TextOverlay.m_nTextCount; ++i)
      rows += std::strstr(g_TextOverlay.m_aTexts[i].text, "Normal") != nullptr;
    g_TextOverlay.ClearTexts();
    EXPECT_EQ(rows, c.rowsShown);
  }
}

}  // namespace

namespace {

// A score file in which shot type 4 cleared Hard without a continue.
class ExtraUnlocked : public FrontTest {
 protected:
  ExtraUnlocked() {
    testgame::ScoreBody body;
    body.Chapter("QZ9K", 12, 1);
    const uint8_t none[6] = {0, 0, 0, 0, 0, 0}, hard[6] = {0, 0, 0x63, 0, 0, 0};
    for (uint8_t s = 0; s < 6; ++s) body.Clear(s, s == 4 ? hard : none, s == 4 ? hard : none);
    testgame::WriteBytes("score.dat", testgame::StoreScoreFile(body.b));
  }
};

TEST_F(ExtraUnlocked, TheCursorStopsOnExtraAndConfirmingItChangesNothing) {
  ASSERT_TRUE(TitleReady(TITLE_MAIN));
  ASSERT_TRUE(g_GameManager.IsExtraUnlockedAny());
  std::vector<int> rows = {g_pTitle->m_nCursor};
  for (int i = 0; i < 3; ++i) {
    Tap(INPUT_DOWN);
    rows.push_back(g_pTitle->m_nCursor);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 3, 4}));
  Tap(INPUT_UP);
  Tap(INPUT_UP);
  ASSERT_EQ(g_pTitle->m_nCursor, 1);
  Tap(INPUT_SHOT);
  for (int i = 0; i < 40; ++i) m_Harness.Step();
  EXPECT_EQ(g_pTitle->m_nState, TITLE_MAIN);
  EXPECT_EQ(g_pTitle->m_nCursor, 1);
  EXPECT_EQ(g_Supervisor.m_nScene, SCENE_TITLE);
}

}  // namespace

namespace {

class NameEntry : public FrontTest {
 protected:
  NameEntry() { testgame::WriteBytes("score.dat", testgame::StoreScoreFile(testgame::FullBody().b)); }

  // A short game on Easy whose score reaches the table, ended into the result
  // screen's name entry.
  void ReachTheNameEntry() {
    if (g_pTitle != nullptr) g_FrameChain.RemoveNode(g_pTitle->m_pUpdateNode);
    ASSERT_EQ(m_Harness.StartGame(DIFFICULTY_EASY, 0, 0), FRAME_GO_ON);
    ASSERT_TRUE(StepUntil([] { return g_GameManager.m_nFrame > 10; }));
    g_GameManager.m_pRunRecord->dwScore = 777777;
    g_Supervisor.m_nNextScene = SCENE_RESULT;
    ASSERT_TRUE(StepUntil([] { return g_pResult != nullptr && g_pResult->m_nFrames >= 30; }));
    ASSERT_EQ(g_pResult->m_nState, RESULT_NAME_ENTRY);
  }
};

// Left and right wrap inside the cursor's row (0 and 15 of the row are
// neighbours), up and down over the whole grid; the space cell 93 is passed.
TEST_F(NameEntry, TheGridWrapsInsideTheRowAcrossAndOverTheGridUpAndDown) {
  ASSERT_NO_FATAL_FAILURE(ReachTheNameEntry());
  ResultSysInf& r = *g_pResult;
  const struct {
    int from;
    uint16_t key;
    int to;
  } cases[] = {
      {0, INPUT_LEFT, 15},   {15, INPUT_RIGHT, 0},  {16, INPUT_LEFT, 31},  {47, INPUT_RIGHT, 32},
      {80, INPUT_LEFT, 95},  {95, INPUT_RIGHT, 80}, {5, INPUT_RIGHT, 6},   {6, INPUT_LEFT, 5},
      {92, INPUT_RIGHT, 94}, {94, INPUT_LEFT, 92},  {3, INPUT_UP, 83},     {83, INPUT_DOWN, 3},
      {13, INPUT_UP, 77},    {77, INPUT_DOWN, 13},  {95, INPUT_DOWN, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
    r.m_nGridCursor = c.from;
    Tap(c.key);
    EXPECT_EQ(r.m_nGridCursor, c.to);
  }
  EXPECT_EQ(r.m_nState, RESULT_NAME_ENTRY);
}

TEST_F(NameEntry, EightCharactersMoveToTheEndCellAndAFurtherLetterOverwritesTheLast) {
  ASSERT_NO_FATAL_FAILURE(ReachTheNameEntry());
  ResultSysInf& r = *g_pResult;
  EXPECT_EQ(r.m_nNewEntryPos, 0);
  Tap(INPUT_DOWN);  // P
  for (int i = 0; i < 8; ++i) Tap(INPUT_SHOT);
  EXPECT_EQ(std::string(r.m_NewEntry.name, 8), "PPPPPPPP");
  EXPECT_EQ(r.m_nGridCursor, NAME_GRID_END);
  Tap(INPUT_LEFT);  // the cell that enters a space
  EXPECT_EQ(r.m_nGridCursor, NAME_GRID_SPACE);
  Tap(INPUT_SHOT);
  EXPECT_EQ(std::string(r.m_NewEntry.name, 8), "PPPPPPP ");
  EXPECT_EQ(r.m_nNamePos, 8);
  // The menu key ends the entry with the name as it stands.
  Tap(INPUT_MENU);
  EXPECT_EQ(r.m_nState, RESULT_PANEL);
  EXPECT_EQ(std::string(r.m_LastName.name, 8), "PPPPPPP ");
}

}  // namespace
