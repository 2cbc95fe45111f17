// The bot that plays a run of the table (runs.h) from the title: the
// title's menus and options, the game by the run's cycle of play and its
// plans for dialogue, the border, pauses, continues and retries, then the
// result screen (the name typed, the replay saved into the run's slot) and
// the records screen, and back to the title. The menus are answered one
// press at a time, each followed by a step without a key.
#pragma once
#include <cstdint>

#include "harness/trace/runs.h"

class ResultSysInf;
class titleSysInf;

namespace harness {

class RunBot {
 public:
  explicit RunBot(const RunScript& run) : m_Run(run) {}

  // The word for the next step.
  uint16_t Next();
  // After each step: what the screens show that the next words depend on.
  void Observe();
  // The run is over: back on the title's main menu after its records.
  bool Over() const;

  // The bomb key was given into the border that is up (until it ends).
  bool BorderBombed() const { return m_bBorderBombed; }
  // The records screen was left for the title.
  bool RecordsDone() const { return m_bRecordsDone; }
  // Slots tried that could not take the replay.
  int SlotsRefused() const { return m_nSlotsRefused; }

 private:
  uint16_t Menu();
  uint16_t Game();
  uint16_t Play(bool givenUp);
  bool RetryDue() const;
  bool Once(uint8_t answer);
  uint16_t Result(const ResultSysInf& r);
  uint16_t Records(const ResultSysInf& r);
  int RecordsRow(int step) const;
  static uint16_t Row(const titleSysInf& t, int row);
  static uint16_t TowardsLaser();

  const RunScript& m_Run;
  uint16_t m_wLast = 0;
  uint16_t m_wHeld = 0;  // a key held through the next m_nHoldSteps steps
  int m_nHoldSteps = 0;
  bool m_bPlayed = false;  // the game scene was reached
  // The title.
  bool m_bOptionsDone = false;  // the title's options set for the run
  bool m_bReplayMenuDone = false, m_bReplayConfirmed = false;
  // The game.
  int m_nShotType = -1;
  int m_nContinueFrames = 0;
  int m_nTalkFrames = 0;
  int m_nPausesDone = 0;  // of the run's pauses, opened
  int m_nPauseFrames = 0, m_nPauseKey = 0;
  int m_nHoldFrames = 0;  // of a pause plan's last key, left to hold
  int m_nBorderFrames = 0;
  bool m_bBorderBombed = false;
  int m_nWasBorder = 0;
  int m_nChaseFrames = 0;  // left of the climb after a boss
  bool m_bWasBoss = false;
  bool m_bWasDying = false;
  int m_nHitFrame = 0, m_nDyingFrames = 0;  // since the hit
  int m_nCardFrames = 0;                    // of the card running
  int m_nRetriesDone = 0;
  bool m_bRetryPause = false;  // the pause menu opened for a retry (or the quit after the last)
  // The result screen.
  int m_nWasResultState = -1;
  int m_nTypedChars = 0;   // of the run's typed name
  int m_nSlotAttempt = 0;  // of the run's slots
  int m_nSlotsRefused = 0;
  uint8_t m_bySaveDone = 0;  // SaveAnswer bits given
  int m_nPromptStep = 0;     // of the prompt's toggle
  bool m_bNameBack = false;  // the menu key given in the replay's name
  int m_nKeepStep = 0;       // of the overwrite question's answers
  int m_nReplayChars = 0;    // of the run's replay name
  // The records screen.
  bool m_bRecordsDone = false;
  int m_nRecordsStep = 0;  // of the records menu's rows
  int m_nSpellStep = 0;    // 0 pages on, 1 the shot type's page, 2 pages back
};

// The way from one cursor position to another over n positions in a ring:
// the key towards it the shorter way round (back on a tie past the middle).
uint16_t Towards(int from, int to, int n, uint16_t back, uint16_t forward);

}  // namespace harness
