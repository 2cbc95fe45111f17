// The table of the trace's goals (goals.h): each goal's name, group,
// predicate over what the runs reached and the message a miss gives; and
// the misses of a group, said with the runs or tours that miss them.
#include "harness/trace/goals.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "app/main_window.h"
#include "core/config.h"
#include "core/supervisor.h"
#include "frontend/music_room.h"
#include "game/game_manager.h"
#include "game/score_records.h"
#include "graphics/sprite_manager.h"
#include "harness/trace/tours.h"

namespace harness {

namespace {

using G = GoalGroup;

// Builds a goal checked once per play run, with the run's script beside what the run reached; only
// the eachRun slot is set, and MissedGoals tests eachRun first, then eachTour, then falls to
// whole.
TraceGoal EachRun(const char* name, G group, const char* message, bool (*p)(const RunScript&, const RunReach&)) {
  return TraceGoal{name, group, message, p, nullptr, nullptr, nullptr};
}
// Builds a goal checked once per tour on how that tour ended; only the eachTour slot is set, so
// MissedGoals names each tour that fails it.
TraceGoal EachTour(const char* name, G group, const char* message, bool (*p)(const TourEnd&)) {
  return TraceGoal{name, group, message, nullptr, p, nullptr, nullptr};
}
// Builds a goal judged once over the whole trace; the optional instead function adds text after
// the message when the goal is missed, and stays null by default so nothing is added.
TraceGoal Whole(const char* name, G group, const char* message, bool (*p)(const TraceReach&),
                std::string (*instead)(const TraceReach&) = nullptr) {
  return TraceGoal{name, group, message, nullptr, nullptr, p, instead};
}

// Over the play runs: a field added up, the runs for which a test holds.
int Sum(const TraceReach& t, int RunReach::*field) {
  // Adds the chosen member over every run through a pointer to member; for example deaths of 2, 0
  // and 1 in three runs give 3, and no runs give 0.
  int n = 0;
  for (const RunReach& r : t.runs) n += r.*field;
  return n;
}
template <typename Test>
int Runs(const TraceReach& t, Test test) {
  int n = 0;
  for (const RunReach& r : t.runs) n += test(r) ? 1 : 0;
  return n;
}
template <typename Test>
bool AnyRun(const TraceReach& t, Test test) {
  // True when at least one run passes the test; false on a trace with no runs.
  return Runs(t, test) > 0;
}

// The low n bits set, used as the mask of every row visited: Bits(4) is 15 and Bits(2) is 3. n
// must stay below 32, since a shift by the full width is undefined.
constexpr uint32_t Bits(int n) { return (1u << n) - 1; }
// True when every bit of all is also in bits; extra bits in bits do not matter, so Has(0b1011,
// 0b0011) holds but Has(0b1001, 0b0011) does not.
bool Has(uint32_t bits, uint32_t all) { return (bits & all) == all; }

// Row counts of the menus, turned into full masks with Bits and compared with the bits the front
// end recorded as visited.
constexpr int kDifficulties = 4, kCharacters = 3, kShotVariants = 2, kMusicModes = 3;
constexpr int kOptionRows = 6;  // lives, colour depth, music, sound effects, window mode, slow-down
// Bound of the card loops below; each card's per-run counters are indexed by card number from 0.
constexpr int kCards = SPELL_CARD_COUNT;

// Collects the shot types of the runs, or, with clearedAll, only of runs with three or more
// clears; being a set, a shot type played in many runs counts once, and the goals compare it with
// all six types.
std::set<int> ShotTypes(const TraceReach& t, bool clearedAll) {
  std::set<int> s;
  for (const RunReach& r : t.runs)
    if (!clearedAll || r.clears >= 3) s.insert(r.shotType);
  return s;
}

// A card met in more than one run, captured in one and met again in a
// later one with the capture kept.
int CardsMetTwice(const TraceReach& t, bool captureKept) {
  // Counts cards rather than meetings: each card is walked through every run in order and counted
  // at most once at the end.
  int n = 0;
  for (int card = 0; card < kCards; ++card) {
    int met = 0;
    bool captured = false, kept = false;
    for (size_t r = 0; r < t.runs.size(); ++r) {
      const RunReach& now = t.runs[r];
      // The run counters are treated as totals that carry over from run to run, so what a run adds
      // is its count less the previous run's; the first run is measured from zero.
      const int attemptsBefore = r > 0 ? t.runs[r - 1].cardAttempts[card] : 0;
      const int capturesBefore = r > 0 ? t.runs[r - 1].cardCaptures[card] : 0;
      const bool metHere = now.cardAttempts[card] > attemptsBefore;
      met += metHere;
      // Tested before captured is updated on the next line, so a capture only counts as kept when
      // it came from an earlier run. Attempts 1, 1, 2 and captures 1, 1, 1 over three runs: met in
      // runs one and three, captured in run one, and in run three captures stay at 1, so kept is
      // set.
      if (metHere && captured && now.cardCaptures[card] >= capturesBefore) kept = true;
      captured |= now.cardCaptures[card] > capturesBefore;
    }
    // The bools add as 0 or 1; with captureKept false any card met in two or more runs is counted,
    // kept or not.
    n += met >= 2 && (!captureKept || kept);
  }
  return n;
}

// A card captured again by the same shot type for no more than its best
// bonus, which stays (for the shot type and for all).
int RecapturedForLess(const TraceReach& t) {
  // Counts recaptures across pairs of neighbouring runs, so one card can be counted once for each
  // later run that recaptures it.
  int n = 0;
  // Starts at the second run, since each run is compared with the one before it.
  for (size_t r = 1; r < t.runs.size(); ++r) {
    const RunReach& was = t.runs[r - 1];
    const RunReach& now = t.runs[r];
    for (int card = 0; card < kCards; ++card) {
      for (int st = 0; st < SHOT_TYPE_COUNT; ++st) {
        // Each card owns seven consecutive slots, one per shot type and slot 6 taken as the
        // all-types one; card 2 with shot type 3 reads slot 17, and its all-types slot is 20.
        const int k = card * 7 + st;
        // Counts when the shot type's captures grew, there was already a best bonus above zero,
        // and neither the shot type's best nor the all-types best changed.
        n += now.shotCaptures[k] > was.shotCaptures[k] && was.bestBonus[k] > 0 && now.bestBonus[k] == was.bestBonus[k] &&
             now.bestBonus[card * 7 + 6] == was.bestBonus[card * 7 + 6];
      }
    }
  }
  return n;
}

int Retries(const TraceReach& t) {
  // Adds each run's growth in slot 6 of the retry counters; the sum telescopes to the last run's
  // value, so totals 0, 1, 1 give 0 + 1 + 0 = 1.
  int n = 0;
  for (size_t r = 0; r < t.runs.size(); ++r) n += t.runs[r].retries[6] - (r > 0 ? t.runs[r - 1].retries[6] : 0);
  return n;
}

// The last run's counters are the totals after every run, which the kept goals read; MissedGoals
// only reaches a goal once the runs match the script's count.
const RunReach& Last(const TraceReach& t) { return t.runs.back(); }

// The extra text for the texture budget goal: the same peak the predicate computes, over every
// run, written out so a miss shows how much was held.
std::string TextureBytes(const TraceReach& t) {
  uint64_t most = 0;
  for (const RunReach& r : t.runs) most = std::max(most, r.textureBytes);
  return std::to_string(most) + " bytes of textures held at once";
}

// The extra text for the as-recorded goal: the front end's note of its first differing frame.
std::string FirstMismatch(const TraceReach& t) { return t.frontEnd.firstMismatch; }

// The list order is the order in which MissedGoals reports the misses of a group; each goal names
// its group, so groups may be mixed freely.
std::vector<TraceGoal> MakeGoals() {
  return {
      // ---- Play.
      Whole("shot types", G::Play, "not every shot type was played",
            [](const TraceReach& t) { return ShotTypes(t, false) == std::set<int>{0, 1, 2, 3, 4, 5}; }),
      Whole("three stages", G::Play, "a shot type did not clear the three stages",
            [](const TraceReach& t) { return ShotTypes(t, true) == std::set<int>{0, 1, 2, 3, 4, 5}; }),
      Whole("deaths", G::Play, "no death", [](const TraceReach& t) { return Sum(t, &RunReach::deaths) > 0; }),
      Whole("bombs", G::Play, "no unfocused bomb", [](const TraceReach& t) { return Sum(t, &RunReach::bombs) > 0; }),
      Whole("focused bombs", G::Play, "no focused bomb",
            [](const TraceReach& t) { return Sum(t, &RunReach::focusedBombs) > 0; }),
      Whole("death bombs", G::Play, "no bomb in the window after a hit",
            [](const TraceReach& t) { return Sum(t, &RunReach::deathBombs) > 0; }),
      Whole("late death bombs", G::Play, "no death bomb six or more frames after the hit",
            [](const TraceReach& t) { return Sum(t, &RunReach::lateDeathBombs) > 0; }),
      Whole("continued", G::Play, "no run continued",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.continues > 0; }); }),
      Whole("over before a clear", G::Play, "no run was over at the result screen before it cleared a stage",
            [](const TraceReach& t) {
              // Reached by a run that ended at the result screen with no stage cleared.
              return AnyRun(t, [](const RunReach& r) { return r.endScene == SCENE_RESULT && r.clears == 0; });
            }),
      Whole("no continue left", G::Play, "no run went to the result after its last continue",
            [](const TraceReach& t) {
              return AnyRun(t, [](const RunReach& r) {
                // A run that used five continues and still ended at the result screen short of
                // three clears counts as having no continue left.
                return r.endScene == SCENE_RESULT && r.continues == 5 && r.clears < 3;
              });
            }),
      Whole("pauses", G::Play, "fewer than five pauses", [](const TraceReach& t) { return Sum(t, &RunReach::pauses) >= 5; }),
      Whole("left for the title", G::Play, "fewer than two runs left their game for the title by the pause menu",
            [](const TraceReach& t) { return Runs(t, [](const RunReach& r) { return r.endScene == SCENE_TITLE; }) >= 2; }),
      Whole("dialogue skipped", G::Play, "no dialogue skipped",
            [](const TraceReach& t) { return Sum(t, &RunReach::skippedTalk) > 0; }),
      Whole("dialogue read", G::Play, "no dialogue read", [](const TraceReach& t) { return Sum(t, &RunReach::readTalk) > 0; }),
      Whole("dialogue waited", G::Play, "no dialogue waited through",
            [](const TraceReach& t) { return Sum(t, &RunReach::waitedTalk) > 0; }),
      Whole("Quendle", G::Play, "the Quendle gauge never went above 50,000",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.quendlePeak > 50000; }); }),
      Whole("ten attempts", G::Play, "no spell card showed ten or more attempts of its shot type in its history",
            [](const TraceReach& t) { return Sum(t, &RunReach::cardTens) > 0; }),
      // The sample's textures stay well within the slots' texture budget,
      // which was set at over three times the most they hold at once.
      Whole("texture budget", G::Play, "no texture held, or more than a third of the slots' texture budget",
            [](const TraceReach& t) {
              // The peak over all runs, not the sum, since the budget bounds what is held at once.
              uint64_t most = 0;
              for (const RunReach& r : t.runs) most = std::max(most, r.textureBytes);
              // Missed when no texture was held at all, or when the peak is above a third of the
              // budget; with a budget of 12,000,000 bytes a peak of 4,000,000 passes and 4,000,001
              // misses.
              return most > 0 && most * 3 <= SPRT_TEXTURE_BUDGET;
            },
            &TextureBytes),

      // ---- The border.
      Whole("borders", G::Border, "fewer than three borders",
            [](const TraceReach& t) { return Sum(t, &RunReach::bordersStarted) >= 3; }),
      Whole("border hit", G::Border, "no border broken by a hit",
            [](const TraceReach& t) { return Sum(t, &RunReach::bordersBroken) > Sum(t, &RunReach::bordersBombed); }),
      Whole("border bombed", G::Border, "no border broken by the bomb key",
            [](const TraceReach& t) { return Sum(t, &RunReach::bordersBombed) > 0; }),
      Whole("border run out", G::Border, "no border ran out",
            [](const TraceReach& t) { return Sum(t, &RunReach::bordersRunOut) > 0; }),
      Whole("border laser", G::Border, "no border broken by a laser's beam",
            [](const TraceReach& t) { return Sum(t, &RunReach::laserBorderBreaks) > 0; }),
      Whole("gauge in a conversation", G::Border, "no border gauge filled while a conversation ran",
            [](const TraceReach& t) { return Sum(t, &RunReach::talkGaugeFills) > 0; }),
      Whole("gauge dying in the window", G::Border,
            "no border gauge filled while dying in the bomb window (the border breaking instead)",
            [](const TraceReach& t) { return Sum(t, &RunReach::dyingBorderSaves) > 0; }),
      Whole("gauge dying after the window", G::Border,
            "no border gauge filled while dying after the bomb window (the border kept waiting)",
            [](const TraceReach& t) { return Sum(t, &RunReach::dyingBordersPending) > 0; }),
      Whole("bomb on a waiting border", G::Border, "no bomb key pressed while a dying player's border waited",
            [](const TraceReach& t) { return Sum(t, &RunReach::pendingBorderBombs) > 0; }),

      // ---- The title's options before a game.
      Whole("lives 3", G::Options, "no stage cleared with the lives option at 3",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.livesOption == 3 && r.clears > 0; }); }),
      Whole("lives 4", G::Options, "no stage cleared with the lives option at 4",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.livesOption == 4 && r.clears > 0; }); }),
      Whole("slowed", G::Options,
            "no run with the slow-down option on held frames back and reached the result screen's message",
            [](const TraceReach& t) {
              // Needs all three at once in one run: the slow-down on, at least one held frame, and
              // the result screen's message reached.
              return AnyRun(t, [](const RunReach& r) { return r.slowMode == 1 && r.heldFrames > 0 && r.slowMessage; });
            }),
      EachRun("slow-down bands", G::Options,
              "a run with the slow-down on was not held back by the live bullets at each of their three counts",
              [](const RunScript&, const RunReach& r) { return r.slowMode != 1 || r.slowBands == SLOW_BANDS_ALL; }),
      EachRun("slowed not saved", G::Options,
              "a run with the slow-down on did not say that its replay is not saved, or entered a name",
              [](const RunScript&, const RunReach& r) { return r.slowMode != 1 || (r.slowMessage && r.namePlace == -1); }),
      Whole("wave pause", G::Options, "no pause with the music in wave",
            [](const TraceReach& t) {
              // A pause counted in a run whose music mode was wave.
              return AnyRun(t, [](const RunReach& r) { return r.bgmMode == BGM_MODE_WAVE && r.pauses > 0; });
            }),
      Whole("MIDI end", G::Options, "no game ended with the music in MIDI",
            [](const TraceReach& t) {
              // A run in MIDI that played at least one step and ended in some scene other than 0.
              return AnyRun(t, [](const RunReach& r) { return r.bgmMode == BGM_MODE_MIDI && r.playSteps > 0 && r.endScene != 0; });
            }),
      Whole("clear saved", G::Options, "no run cleared the three stages without a continue and saved its replay",
            [](const TraceReach& t) {
              // Three clears, no continue and a saved slot, all in the same run.
              return AnyRun(t, [](const RunReach& r) { return r.clears >= 3 && r.continues == 0 && r.savedSlot >= 0; });
            }),

      // ---- The result and records screens after each run.
      EachRun("panel", G::Screens, "a game that ended at the result screen showed no panel, or one that did not showed it",
              [](const RunScript&, const RunReach& r) { return r.panelShown == (r.endScene == SCENE_RESULT); }),
      EachRun("name typed", G::Screens, "an entry's name is not the one typed on the grid",
              [](const RunScript& s, const RunReach& r) { return r.namePlace < 0 || r.nameEntered == TypedName(s.typed); }),
      EachRun("tables", G::Screens, "a run did not see every difficulty's table on its shot type",
              [](const RunScript&, const RunReach& r) { return r.tablesSeen == RECORDS_TABLES_SHOWN; }),
      EachRun("history pages", G::Screens, "a run saw fewer than 30 spell-card history pages",
              [](const RunScript&, const RunReach& r) { return r.spellPagesSeen >= 30; }),
      EachRun("history shot types", G::Screens, "a run did not see the history of all shot types and of its own",
              [](const RunScript&, const RunReach& r) {
                // The pages of all shot types together with the bit of the run's own shot type; a
                // run with shot type 4 must also have bit 16 set.
                return Has(r.spellCharacters, SPELL_PAGES_OF_ALL | 1u << r.shotType);
              }),
      EachRun("statistics", G::Screens, "a run did not see the play statistics",
              [](const RunScript&, const RunReach& r) { return r.statsSeen; }),
      EachRun("back to the title", G::Screens, "a run did not leave the records for the title",
              [](const RunScript&, const RunReach& r) { return r.recordsDone && r.lastScene == SCENE_TITLE; }),
      // The silent run at the game's start, the result screen's end and the
      // records screen's end each write the score file.
      EachRun("score file writes", G::Screens, "a run wrote the score file fewer than three times",
              [](const RunScript&, const RunReach& r) { return r.scoreWrites >= 3; }),
      Whole("entries", G::Screens, "fewer than five runs entered a name",
            [](const TraceReach& t) { return Runs(t, [](const RunReach& r) { return r.namePlace >= 0; }) >= 5; }),
      Whole("names", G::Screens, "two runs typed the same name",
            [](const TraceReach& t) {
              // The names of the runs that entered one, as a set so that a repeated name
              // collapses.
              std::set<std::string> names;
              for (const RunReach& r : t.runs)
                if (r.namePlace >= 0) names.insert(r.nameEntered);
              // The set's size must equal the number of entries: five entries with two alike leave
              // four names, and the goal is missed.
              return names.size() == static_cast<size_t>(Runs(t, [](const RunReach& r) { return r.namePlace >= 0; }));
            }),
      Whole("above an earlier run", G::Screens, "no run's score went above an earlier run's in a table",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.aboveEarlier; }); }),
      Whole("cannot be saved", G::Screens, "no run met the message that its replay cannot be saved",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.saveMessage; }); }),
      Whole("saved", G::Screens, "fewer than two replays saved",
            [](const TraceReach& t) { return Runs(t, [](const RunReach& r) { return r.savedSlot >= 0; }) >= 2; }),
      Whole("replays written", G::Screens, "not one replay written for each save",
            [](const TraceReach& t) {
              // Exact equality, so a save without a written replay and an extra replay write both
              // miss.
              return Sum(t, &RunReach::replayWrites) == Runs(t, [](const RunReach& r) { return r.savedSlot >= 0; });
            }),
      Whole("overwritten", G::Screens, "no replay saved over an earlier run's",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.savedSlot >= 0 && r.overwrote; }); }),
      Whole("another slot", G::Screens, "no replay went into another slot after one that could not take it",
            [](const TraceReach& t) {
              // A save that happened after at least one slot refused the replay.
              return AnyRun(t, [](const RunReach& r) { return r.savedSlot >= 0 && r.slotsRefused > 0; });
            }),
      Whole("not saved", G::Screens, "fewer than two save prompts answered no or left",
            [](const TraceReach& t) { return Runs(t, [](const RunReach& r) { return r.declined; }) >= 2; }),
      Whole("slot list again", G::Screens, "no slot list left for the prompt and opened again",
            [](const TraceReach& t) { return AnyRun(t, [](const RunReach& r) { return r.slotLists > 1; }); }),
      Whole("retry", G::Screens, "no retry from the pause menu", [](const TraceReach& t) { return Retries(t) >= 1; }),

      // ---- What the score file keeps across runs.
      Whole("card met twice", G::Kept, "no card met in two runs", [](const TraceReach& t) { return CardsMetTwice(t, false) >= 1; }),
      Whole("capture kept", G::Kept, "no card captured in one run and met again in a later one with the capture kept",
            [](const TraceReach& t) { return CardsMetTwice(t, true) >= 1; }),
      Whole("recaptured for less", G::Kept, "no card captured again for no more than its best bonus",
            [](const TraceReach& t) { return RecapturedForLess(t) >= 1; }),
      Whole("difficulties played", G::Kept, "not every difficulty counted a play",
            [](const TraceReach& t) {
              // Counts the difficulties whose play total in the last run is above zero; all four
              // must be.
              int n = 0;
              for (int d = 0; d < kDifficulties; ++d) n += Last(t).plays[d] > 0;
              return n == kDifficulties;
            }),
      Whole("difficulties continued", G::Kept, "fewer than two difficulties counted a continue",
            [](const TraceReach& t) {
              // At least two of the four difficulties must show a continue in the last run's
              // totals.
              int n = 0;
              for (int d = 0; d < kDifficulties; ++d) n += Last(t).continuesKept[d] > 0;
              return n >= 2;
            }),
      Whole("shot types played", G::Kept, "a shot type counted no play",
            [](const TraceReach& t) {
              // Fails on the first shot type whose play total in the last run is zero.
              for (int st = 0; st < SHOT_TYPE_COUNT; ++st)
                if (Last(t).shotPlays[st] == 0) return false;
              // Every shot type counted a play.
              return true;
            }),
      Whole("plays added", G::Kept, "the plays of all difficulties did not grow over the runs",
            [](const TraceReach& t) { return Last(t).plays[6] > t.runs.front().plays[6]; }),

      // ---- The tours through the front end's menus.
      EachTour("ends the program", G::Menus, "a tour played out its script with the program still going",
               [](const TourEnd& e) { return e.endResult == FRAME_RESTART || e.endResult == FRAME_QUIT; }),
      EachTour("cursors", G::Menus, "a press left a cursor elsewhere than the tour's script expects",
               [](const TourEnd& e) { return e.unexpected == 0; }),
      Whole("first tour restarts", G::Menus, "the first tour did not end in the restart the options ask for",
            [](const TraceReach& t) { return !t.tours.empty() && t.tours.front().endResult == FRAME_RESTART; }),
      Whole("last tour quits", G::Menus, "the last tour did not end in the main menu's quit",
            [](const TraceReach& t) { return !t.tours.empty() && t.tours.back().endResult == FRAME_QUIT; }),
      Whole("main menu rows", G::Menus, "a row of the main menu open in the sample was not visited",
            [](const TraceReach& t) { return Has(t.frontEnd.mainRows, MAIN_ROWS_OPEN); }),
      Whole("main menu paths", G::Menus, "the main menu was not gone round both ways and cancelled to quit",
            [](const TraceReach& t) { return t.frontEnd.mainPaths == MAIN_PATHS_ALL; }),
      Whole("difficulties", G::Menus, "a difficulty row was not visited",
            [](const TraceReach& t) { return t.frontEnd.difficultyRows == Bits(kDifficulties); }),
      Whole("characters", G::Menus, "a character row was not visited",
            [](const TraceReach& t) { return t.frontEnd.characterRows == Bits(kCharacters); }),
      Whole("shot rows", G::Menus, "a shot type row was not visited",
            [](const TraceReach& t) { return t.frontEnd.shotRows == Bits(kShotVariants); }),
      Whole("back from the choices", G::Menus, "a new game's choices were not each left back",
            [](const TraceReach& t) { return t.frontEnd.selectionBacks == SELECTION_BACKS_ALL; }),
      Whole("options changed", G::Menus, "an option was not changed",
            [](const TraceReach& t) { return t.frontEnd.optionsChanged == Bits(kOptionRows); }),
      Whole("options restored", G::Menus, "the options were never left with every value as they opened with",
            [](const TraceReach& t) { return t.frontEnd.optionsRestored >= 1; }),
      Whole("music modes", G::Menus, "a music mode was not set",
            [](const TraceReach& t) { return t.frontEnd.bgmModes == Bits(kMusicModes); }),
      Whole("reset from another mode", G::Menus, "no reset of the options with the music off or in MIDI",
            [](const TraceReach& t) { return t.frontEnd.resetsFromOther >= 1; }),
      Whole("reset from wave", G::Menus, "no reset of the options with the music in wave",
            [](const TraceReach& t) { return t.frontEnd.resetsFromWave >= 1; }),
      Whole("pad buttons", G::Menus, "a row of the key configuration was not given a button by the pad",
            [](const TraceReach& t) { return t.frontEnd.keysAssigned == Bits(CONFIG_PAD_BUTTONS); }),
      Whole("button swap", G::Menus, "no button assigned that gave another row the old one",
            [](const TraceReach& t) { return t.frontEnd.keySwaps >= 1; }),
      Whole("auto-focus", G::Menus, "the auto-focus was not toggled twice",
            [](const TraceReach& t) { return t.frontEnd.autoFocusToggles >= 2; }),
      Whole("key defaults", G::Menus, "the key configuration's defaults were not shown",
            [](const TraceReach& t) { return t.frontEnd.keyDefaults; }),
      Whole("key map stored", G::Menus, "the key configuration was not left with the map stored",
            [](const TraceReach& t) { return t.frontEnd.keyMapStored; }),
      Whole("restarts", G::Menus, "the options did not restart the program by the colour depth and by the window mode alone",
            [](const TraceReach& t) {
              // Exact match, so a restart by any other cause, or one of the two missing, misses
              // the goal.
              return t.frontEnd.restartsBy == (RESTART_BY_COLOUR_DEPTH | RESTART_BY_WINDOW_MODE);
            }),
      Whole("quit in MIDI", G::Menus, "no quit with the music in MIDI",
            [](const TraceReach& t) { return (t.frontEnd.quitMusic & 1u << BGM_MODE_MIDI) != 0; }),
      Whole("quit without MIDI", G::Menus, "no quit with the music in wave or off",
            [](const TraceReach& t) { return (t.frontEnd.quitMusic & ~(1u << BGM_MODE_MIDI)) != 0; }),
      Whole("music room", G::Menus, "a piece of the music room was not started",
            [](const TraceReach& t) { return t.frontEnd.piecesStarted == Bits(MUSIC_ROOM_ROWS); }),
      Whole("comments", G::Menus, "a piece of the music room did not show its comment",
            [](const TraceReach& t) { return t.frontEnd.commentsShown == Bits(MUSIC_ROOM_ROWS); }),
      Whole("records paths", G::Menus, "a path of the records screen's menus that the runs leave out was not taken",
            [](const TraceReach& t) { return t.frontEnd.recordsPaths == RECORDS_PATHS_ALL; }),

      // ---- The tours' playbacks of the runs' replays.
      Whole("replays listed", G::Playback, "fewer than two replays listed",
            [](const TraceReach& t) { return t.frontEnd.replaysListed >= 2; }),
      Whole("playbacks", G::Playback, "fewer than three playbacks",
            [](const TraceReach& t) { return t.frontEnd.playbacks >= 3; }),
      Whole("speeds", G::Playback, "a playback speed was not played",
            [](const TraceReach& t) { return t.frontEnd.playbackSpeeds == Bits(3); }),
      Whole("first stage", G::Playback, "no playback from the first stage",
            [](const TraceReach& t) { return (t.frontEnd.playbackStages & 1u << 1) != 0; }),
      Whole("later stage", G::Playback, "no playback from a later stage",
            [](const TraceReach& t) { return (t.frontEnd.playbackStages & ~Bits(2)) != 0; }),
      // One of them the last stage of the three-stage clear without a
      // continue, to the end of the game.
      Whole("third stage", G::Playback, "no playback of a replay's third stage",
            [](const TraceReach& t) { return (t.frontEnd.playbackStages & 1u << 3) != 0; }),
      Whole("as recorded", G::Playback, "a played-back frame differs from the recording of the run that saved it",
            [](const TraceReach& t) { return t.frontEnd.playbackMismatches == 0; }, &FirstMismatch),
      Whole("frames compared", G::Playback, "fewer than 3,000 played-back frames compared with their recording",
            [](const TraceReach& t) { return t.frontEnd.playbackFrames >= 3000; }),
      Whole("not beyond", G::Playback, "frames a playback played past its recording",
            [](const TraceReach& t) { return t.frontEnd.playbackBeyond == 0; }),
      Whole("to the end", G::Playback, "a playback did not go on to its recording's end",
            [](const TraceReach& t) { return t.frontEnd.playbacksToEnd == t.frontEnd.playbacks; }),
      Whole("paused", G::Playback, "no playback paused, or one not resumed",
            [](const TraceReach& t) {
              // At least one pause, and exactly as many resumes as pauses.
              return t.frontEnd.playbackPauses >= 1 && t.frontEnd.playbackResumes == t.frontEnd.playbackPauses;
            }),
      Whole("pause menu rows", G::Playback, "a playback's pause menu was not walked up and down between its rows, and round",
            [](const TraceReach& t) { return t.frontEnd.playbackPauseMoves == PAUSE_MOVES_ALL; }),
      // The frame rate is not reproduced while a conversation runs.
      Whole("recorded rate in a conversation", G::Playback, "no playback at the recorded rate through a conversation",
            [](const TraceReach& t) { return (t.frontEnd.playbackTalkSpeeds & 1u << REPLAY_SPEED_RECORDED_RATE) != 0; }),
  };
}

}  // namespace

const char* GoalGroupName(GoalGroup group) {
  // Indexed by the group's value, so the names follow the enum's order.
  static const char* const kNames[] = {"play", "border", "options", "screens", "kept", "menus", "playback"};
  // Fails the build when the table and the group count differ in length.
  static_assert(std::size(kNames) == kGoalGroups, "every group has its name");
  const int g = static_cast<int>(group);
  // A value outside the groups gives "?" rather than reading past the table.
  return g >= 0 && g < kGoalGroups ? kNames[g] : "?";
}

const std::vector<TraceGoal>& TraceGoals() {
  // Built once on the first call and held for the program's life; the reference stays valid for
  // every later call.
  static const std::vector<TraceGoal> goals = MakeGoals();
  return goals;
}

// Returns one line per missed goal of the group, in table order; an empty result means the group
// is fully reached.
std::vector<std::string> MissedGoals(const TraceReach& reach, GoalGroup group) {
  std::vector<std::string> missed;
  // A trace without its runs or tours reaches nothing.
  if (reach.runs.size() != PlayRuns().size() || reach.tours.size() != static_cast<size_t>(TourCount())) {
    // This one message stands in for every goal of the group.
    missed.push_back("the trace did not play all its runs and tours");
    return missed;
  }
  for (const TraceGoal& goal : TraceGoals()) {
    // Goals of other groups are skipped.
    if (goal.group != group) continue;
    std::string who;
    bool reached = true;
    // The run goals and tour goals gather the names of all failing runs or tours instead of
    // stopping at the first.
    if (goal.eachRun != nullptr) {
      for (size_t r = 0; r < reach.runs.size(); ++r) {
        // Pairs the r-th script with the r-th run reached.
        if (goal.eachRun(PlayRuns()[r], reach.runs[r])) continue;
        reached = false;
        // Opens the list with " (runs " and adds ", " before each later name; two failing runs x
        // and y give " (runs x, y", closed below.
        who += std::string(who.empty() ? " (runs " : ", ") + PlayRuns()[r].name;
      }
    } else if (goal.eachTour != nullptr) {
      for (const TourEnd& t : reach.tours) {
        if (goal.eachTour(t)) continue;
        reached = false;
        who += std::string(who.empty() ? " (tours " : ", ") + t.name;
        // A tour's own note of its first unexpected press follows its name after a colon.
        if (!t.firstUnexpected.empty()) who += ": " + t.firstUnexpected;
      }
    } else {
      // A whole-trace goal is just its predicate's answer.
      reached = goal.whole(reach);
    }
    if (reached) continue;
    // Closes the parenthesis opened for the first failing run or tour; a whole goal leaves who
    // empty.
    if (!who.empty()) who += ")";
    // The line is the goal's name, a colon, its message and the list of who missed it.
    std::string said = std::string(goal.name) + ": " + goal.message + who;
    // The optional extra text, such as the texture peak or the first mismatch, goes last after a
    // semicolon.
    if (goal.instead != nullptr) said += "; " + goal.instead(reach);
    missed.push_back(said);
  }
  return missed;
}

}  // namespace harness
