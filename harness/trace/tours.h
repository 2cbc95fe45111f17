// The golden trace's tours of the front end, which follow the play runs and
// play no game of their own: from the title through the front end as a
// player finds it with the sample data and what the runs left in the
// folder (tours.cpp tells what each goes through). A tour's script is a
// list of steps, each waiting until its screen takes keys and then pressing
// them; what the screens did is counted into the trace's FrontEndReach,
// whatever the script pressed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "harness/trace/reach.h"
#include "platform/input/input.h"

namespace harness {

// What the play runs leave the tours: the game frames of the run that saved
// each replay slot, and the configuration a tour that ended in a restart
// leaves the next, as the program keeps it in memory over its restart.
constexpr int kReplaySlots = 15;
struct TourShared {
  std::vector<FrameMark> slotRecordings[kReplaySlots];
  ConfigInf restartConfig{};
  bool restartConfigKept = false;
};

int TourCount();
const char* TourName(int tour);
const char* TourWhat(int tour);

struct TourScript;
struct TourStep;
enum class At : uint8_t;

class Tour {
 public:
  // printed: the texts printed into sprites during each step.
  Tour(int tour, TourShared* shared, TourEnd* end, FrontEndReach* reach, const std::vector<std::string>* printed);

  // After the program's start: the configuration a restart kept, a pad.
  void Begin();
  // After the last step, before the program's end.
  void End(int result);
  uint16_t Next();
  // The program ends the tour (its last step quits or restarts it); a
  // script played out with the program still going ends it a while later.
  bool Over() const;
  // After each step.
  void Count();

 private:
  uint16_t Press(uint16_t key);
  static bool Ready(At at);
  static int Cursor(At at);
  static int Rows(At at);
  bool Do(const TourStep& s, uint16_t* key);
  void Unexpected(int step);
  void CountTitle();
  void CountPlayback();
  void CountMusicRoom();
  void CountRecords();

  const TourScript& m_Script;
  TourShared& m_Shared;
  TourEnd& m_End;
  FrontEndReach& m_Seen;
  const std::vector<std::string>& m_Printed;
  platform::InputSimulation m_Sim;
  int m_nStep = 0;
  int m_nPressedStep = -1;  // the step whose last press the step before made; -1 another press
  int m_nAfterScript = 0;   // steps since the script's last
  int m_nWaited = 0;
  uint16_t m_wLast = 0;     // the key pressed in the step before, let go in this one
  uint16_t m_wPressed = 0;  // the key pressed in the step just played
  bool m_bPadPressed = false;
  bool m_bHolding = false;  // the key pressed is held in the next step too
  int m_nPlayback = 0;      // playbacks started
  int m_nPlanStage = 0, m_nPlanSpeed = 0;
  // What the step before showed.
  int m_nWasScene = -1, m_nWasTitleState = -1, m_nWasCursor = -1, m_nWasTitleSubState = -1;
  int m_nWasPauseState = -1;  // of a game's pause menu, -1 none open
  ConfigInf m_WasConfig{};
  int16_t m_aWasKeyMap[CONFIG_PAD_BUTTONS] = {};
  bool m_bWasKeyMapOpen = false, m_bWasKeyMapDefault = false;
  int m_nWasResultState = -1, m_nWasResultCursor = -1, m_nWasPageCharacter = -1;
  // The playback under way: its slot and the frame it last compared.
  int m_nPlaySlot = -1;
  bool m_bWasPaused = false;
  uint32_t m_dwLastKey = 0;
  size_t m_nMarkIndex = 0;
};

}  // namespace harness
