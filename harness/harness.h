// The headless game harness: the whole program from its start-up loader on,
// on the headless device with sound mixed into nothing, run frame by frame
// through CMainWindow::RunFrame on a clock the harness moves, with the input
// word scripted per update and a dump of chosen state after every update.
// Linked into every test program (tests/CMakeLists.txt).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "app/main_window.h"  // FRAME_GO_ON, FRAME_QUIT, FRAME_RESTART
#include "app/supervisor_services.h"
#include "core/supervisor.h"
#include "game/start_components.h"

namespace platform {
class GraphicsSystem;
}

namespace harness {

// The sample data set the build makes.
std::string SampleArchivePath();

// A data archive with what the start-up needs (the marker, "data/text.anm",
// "data/ascii.anm" with the overlay's and the menus' sprites and scripts on
// an empty texture, "data/capture.anm", "bgm/init.mid", the stages' enemy
// script files with nothing in their timelines, and the player's sprite and
// shot files of sampledata/player.h) and whatever a test adds.
class FixtureArchive {
 public:
  // withPlayer false leaves the player's files out (a test adds its own).
  explicit FixtureArchive(bool withPlayer = true);
  bool Add(const char* name, const std::vector<uint8_t>& bytes);
  // 0, or -1 when it cannot be written.
  int Write(const std::string& path) const;
  CArcWriter& Writer() { return m_Writer; }

 private:
  CArcWriter m_Writer;
};

class GameHarness {
 public:
  GameHarness();
  ~GameHarness();

  // Called before Start to replace supervisor services (the harness has set
  // openArchive, updateInput, perfFrequency and createTitle already).
  SupervisorServices& Services() { return m_Services; }
  // Game components a test replaces; installed by Start.
  GameComponents& Components() { return m_Components; }
  // The configuration the program starts with, installed by Start before
  // the loader runs: unless a test sets another, the harness's own (windowed,
  // lives 2, bombs 3, no input device opened, everything else zero).
  ConfigInf& Config() { return m_Config; }

  // The program's start with the archive at path: the supervisor's nodes and
  // its loader. True when the loader succeeded.
  bool Start(const std::string& archivePath);
  // Every node removed (unloaders run), everything released and the
  // program's globals as they were before Start.
  void Stop();

  // Runs frames until one more update pass ran, with word as this update's
  // input word. FRAME_GO_ON, FRAME_QUIT or FRAME_RESTART.
  int Step(uint16_t word = 0);
  // n steps with the same word; stops at the first result that is not
  // FRAME_GO_ON and returns it.
  int Run(int n, uint16_t word = 0);
  // One step per word.
  int Play(const std::vector<uint16_t>& words);
  // A key pressed for one update, then released for one.
  int Tap(uint16_t word);

  // From the title (where the harness's first update leaves the program):
  // requests a new game with these settings and runs the update that starts
  // it. FRAME_GO_ON when the game runs.
  int StartGame(int difficulty, int character = 0, int variant = 0);

  // Called after every update; its lines are collected.
  void SetDump(std::function<std::string()> dump) { m_Dump = std::move(dump); }
  const std::vector<std::string>& DumpLines() const { return m_DumpLines; }

  int Updates() const { return m_nUpdates; }
  int Draws() const { return m_nDraws; }
  int64_t Now() const { return m_llNow; }

  static GameHarness* Current() { return s_pCurrent; }
  uint16_t m_wWord = 0;
  int m_nUpdates = 0;
  int m_nDraws = 0;
  int64_t m_llNow = 0;

 private:
  SupervisorServices m_Services{};
  GameComponents m_Components{};
  ConfigInf m_Config{};
  CSupervisor* m_pSavedSupervisor = nullptr;
  platform::GraphicsSystem* m_pSystem = nullptr;
  void* m_pSavedSprites = nullptr;
  bool m_bStarted = false;
  int m_nSavedSoundMode = 0;
  std::function<std::string()> m_Dump;
  std::vector<std::string> m_DumpLines;
  static GameHarness* s_pCurrent;
};

// A play's folder of its own: a fresh /tmp/qz09-<name>-XXXXXX made the
// current directory, so the score file and the configuration the play reads
// and writes are its alone, whatever the directory it was started in holds;
// at the end the previous directory is entered again and the folder removed.
class RunFolder {
 public:
  explicit RunFolder(const char* name);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  bool Entered() const { return !m_Previous.empty(); }

 private:
  std::string m_Path, m_Previous;
};

// The log as UTF-8 (it is kept in CP932).
std::string LogText();

}  // namespace harness
