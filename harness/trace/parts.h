// The parts of the golden trace: one table, a row per part, giving its name
// (as the golden file, the check and qz09trace name it), its fold and what
// it holds. Every window has one digest per row, in the table's order. A
// part is added by its row and its fold, and by nothing else.
//
// A fold is made afresh for each run (play.h) and folds into its part's
// digest: after each step, from the state the step left (state_parts.h) or
// the files it wrote (files_part.h), or as the program runs, by a watcher of
// what it draws or plays (draw_watch.h, sound_watch.h).
#pragma once
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/trace/digest.h"
#include "harness/trace/state_parts.h"
#include "harness/watching.h"

namespace harness {

class PartFold {
 public:
  virtual ~PartFold() = default;
  // The digest the part folds into.
  virtual Digest& Part() = 0;
  // The watcher that folds it as the program runs; null: none.
  virtual Watcher* Watch() { return nullptr; }
  // After each step, with the files it wrote (by the paths the program gave).
  virtual void Step(const std::vector<std::string>& written) { (void)written; }
};

// A part of the state after each step.
template <void (*Fold)(Digest&)>
class StatePartFold : public PartFold {
 public:
  Digest& Part() override { return m_Digest; }
  void Step(const std::vector<std::string>&) override { Fold(m_Digest); }

 private:
  Digest m_Digest;
};
template <typename F>
std::unique_ptr<PartFold> MakeFold() {
  return std::unique_ptr<PartFold>(new F());
}
// The parts folded by their watchers, and the files part.
std::unique_ptr<PartFold> MakeDrawFold();
std::unique_ptr<PartFold> MakeSoundFold();
std::unique_ptr<PartFold> MakeFilesFold();

struct TracePartRow {
  const char* name;
  std::unique_ptr<PartFold> (*fold)();
  const char* holds;
};

inline constexpr TracePartRow kTraceParts[] = {
    {"random", &MakeFold<StatePartFold<&RandomPart>>, "the generator's state and draw count"},
    {"run", &MakeFold<StatePartFold<&RunPart>>, "the run record, the rank and its subrank, the gauges"},
    {"player", &MakeFold<StatePartFold<&PlayerPart>>, "the player's position, state, bomb and shot slots"},
    {"enemies", &MakeFold<StatePartFold<&EnemiesPart>>, "every live enemy"},
    {"bullets", &MakeFold<StatePartFold<&BulletsPart>>, "every enemy bullet"},
    {"lasers", &MakeFold<StatePartFold<&LasersPart>>, "every laser"},
    {"items", &MakeFold<StatePartFold<&ItemsPart>>, "every item"},
    {"clock", &MakeFold<StatePartFold<&ClockPart>>,
     "the scene, the stage and its clocks, the title's menus, the records and result screens, the music room"},
    {"spell", &MakeFold<StatePartFold<&SpellPart>>, "the spell-card state"},
    {"draw", &MakeDrawFold, "every draw call, clear, picture copied to the screen and text printed into a sprite"},
    {"sound", &MakeSoundFold, "every sound effect and music request, and every effect the flush starts playing"},
    {"files", &MakeFilesFold, "the score file and each replay, read back after each write"},
};
constexpr int kTracePartCount = static_cast<int>(std::size(kTraceParts));

// The row of the part of that name; -1 none.
constexpr int TracePartIndex(std::string_view name) {
  for (int p = 0; p < kTracePartCount; ++p)
    if (name == kTraceParts[p].name) return p;
  return -1;
}

}  // namespace harness
