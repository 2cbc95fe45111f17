// What a play run of the golden trace reaches (harness/trace/reach.h),
// counted from made-up steps: each count counts what it names and nothing
// else, with a case on each side of its edge (a death bomb within the
// window is not late, one after it is); the laser's beam across the player
// on each side of its bounds; and what the score file keeps, read into the
// reach field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bullets/bullet_manager.h"
#include "core/input.h"
#include "core/random.h"
#include "core/supervisor.h"
#include "frontend/result_screen.h"
#include "game/score_file.h"
#include "game/score_records.h"
#include "harness/harness.h"
#include "harness/trace/reach.h"
#include "player/player.h"

namespace {

using harness::RunReach;
using harness::StepView;

// Steps of a run played on stage 1 of 1, reading its first conversation
// and skipping its second (its third is waited through): v is the next
// step's view, kept from step to step, the game's frame going on by one
// and the key let go after each.
class Steps {
 public:
  // The counter is built from the one shared script. The view starts in the game on stage 1 at
  // frame 100, and stage 1 is the script's last stage, so a case that changes nothing plays steps
  // that are not given up.
  Steps() : m_Counter(Script()) {
    v.scene = SCENE_GAME;
    v.stage = 1;
    v.frame = 100;
  }
  // Each step is counted as the view then stands. The frame then goes on by one and the key word
  // is cleared, so a key set once is pressed on one step only: the empty-replay case sets
  // INPUT_SHOT and steps twice, yet expects one confirm.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      m_Counter.Count(v);
      ++v.frame;
      v.word = 0;
    }
  }
  // The player hit: dying from this step on.
  void Hit() {
    // playerState is not put back, so every later step is dying too until a case sets it again; "a
    // death, then another" sets PLAYER_NORMAL between its two hits.
    v.playerState = PLAYER_DYING;
    Step();
  }
  // A bomb started n steps after the step of the hit (within the window
  // up to the sixth frame).
  void BombAfterHit(int n) {
    // The hit is counted at its frame f, n - 1 more dying steps follow, and the bomb comes on
    // frame f + n. With n = 6 from the start at frame 100, the hit is at 100, steps 101 to 105 go
    // by, and the bomb lands at 106.
    Hit();
    Step(n - 1);
    v.bombing = true;
    Step();
  }
  // A border up, then ended as the view's other fields say.
  void BorderEnds() {
    // One step with the border up, then one with it gone. The fields a case set beforehand
    // (borderEffect, borderBombed, laserAcross) hold over both steps and decide how the end is
    // counted.
    v.border = BORDER_ACTIVE;
    Step();
    v.border = BORDER_NONE;
    Step();
  }
  // The result screen (mode 1, after play) or the records (mode 0) in the
  // states given, a step each.
  void Screen(int mode, std::initializer_list<int> states) {
    // The mode picks the scene: 1 gives the result screen, any other the records. Each listed
    // state gets exactly one step, in order, so a list such as prompt, slots, slots shows the same
    // state on two steps running.
    v.scene = mode == 1 ? SCENE_RESULT : SCENE_RECORDS;
    v.resultMode = mode;
    for (int s : states) {
      v.resultState = s;
      Step();
    }
  }
  const RunReach& Reach() { return m_Counter.Reach(); }
  StepView v;

 private:
  // Built once, on the first call, and kept in static storage, so every Steps shares it and it
  // lives on past each counter made from it.
  static const harness::RunScript& Script() {
    static const harness::RunScript script = [] {
      harness::RunScript s;
      // lastStage 1 makes any step on stage 2 or later a given-up step. The talk plans go by stage
      // less one: stage 1 is read, 2 skipped, 3 waited, and the case for stage 4 expects it read
      // like stage 1.
      s.lastStage = 1;
      s.talk[0] = harness::TalkPlan::Read;
      s.talk[1] = harness::TalkPlan::Skip;
      s.talk[2] = harness::TalkPlan::Wait;
      return s;
    }();
    return script;
  }
  harness::RunCounter m_Counter;
};

// Each row plays its own steps and returns one figure, so a row whose figure is wrong names only
// itself.
TEST(TraceReach, EachCountCountsWhatItNamesOnBothSidesOfItsEdge) {
  const struct {
    const char* what;
    int expected;
    // Captureless lambdas convert to this plain function pointer. A figure that is not an int is
    // cast, and two small fields are packed as tens and units so that one int checks both.
    int (*count)(Steps& s);  // plays the steps, gives the count
  } cases[] = {
      // Steps, in every scene and in the game.
      {"steps in every scene", 3, [](Steps& s) { s.v.scene = SCENE_TITLE; s.Step(2); s.v.scene = SCENE_GAME; s.Step(); return s.Reach().steps; }},
      {"steps in the game only", 1, [](Steps& s) { s.v.scene = SCENE_TITLE; s.Step(2); s.v.scene = SCENE_GAME; s.Step(); return s.Reach().playSteps; }},
      {"given up: the last stage", 0, [](Steps& s) { s.Step(3); return s.Reach().giveUpSteps; }},
      {"given up: past the last stage", 2, [](Steps& s) { s.Step(); s.v.stage = 2; s.Step(2); return s.Reach().giveUpSteps; }},
      {"the furthest stage, not the last", 3, [](Steps& s) { s.v.stage = 3; s.Step(); s.v.stage = 2; s.Step(); return s.Reach().lastStage; }},
      {"the shot type and difficulty of the game", 5 * 10 + 2, [](Steps& s) {
         // Packs as 5 * 10 + 2 = 52, which keeps the fields apart while the difficulty stays under
         // 10.
         s.v.shotType = 5;
         s.v.difficulty = 2;
         s.Step();
         return s.Reach().shotType * 10 + s.Reach().difficulty;
       }},
      {"the most texture bytes held", 9, [](Steps& s) {
         // Held bytes go 5, 9, 7; the reach must keep the peak, 9, and not the last, 7.
         for (uint64_t b : {5u, 9u, 7u}) {
           s.v.textureBytes = b;
           s.Step();
         }
         return static_cast<int>(s.Reach().textureBytes);
       }},
      // Where play went.
      {"the first scene after play", SCENE_RESULT, [](Steps& s) {
         // One game step, then the result, then the title: the first scene after play,
         // SCENE_RESULT, must stay after the title step.
         s.Step();
         s.v.scene = SCENE_RESULT;
         s.Step();
         s.v.scene = SCENE_TITLE;
         s.Step();
         return s.Reach().endScene;
       }},
      {"no scene after play before play", 0, [](Steps& s) { s.v.scene = SCENE_TITLE; s.Step(); s.v.scene = SCENE_GAME; s.Step(); return s.Reach().endScene; }},
      // The title's empty replay menu.
      {"confirm in the empty replay menu", 1, [](Steps& s) {
         // INPUT_SHOT is set once, and Step clears it after the first of the two steps, so one
         // step carries the key.
         s.v.scene = SCENE_TITLE;
         s.v.emptyReplayMenu = true;
         s.v.word = INPUT_SHOT;
         s.Step(2);
         return s.Reach().emptyReplayConfirms;
       }},
      {"no confirm in the empty replay menu", 0, [](Steps& s) { s.v.scene = SCENE_TITLE; s.v.emptyReplayMenu = true; s.v.word = INPUT_BOMB; s.Step(); return s.Reach().emptyReplayConfirms; }},
      {"confirm with a replay listed", 0, [](Steps& s) { s.v.scene = SCENE_TITLE; s.v.word = INPUT_SHOT; s.Step(); return s.Reach().emptyReplayConfirms; }},
      {"confirm out of the title", 0, [](Steps& s) { s.v.emptyReplayMenu = true; s.v.word = INPUT_SHOT; s.Step(); return s.Reach().emptyReplayConfirms; }},
      // Deaths and bombs.
      {"one death over its steps", 1, [](Steps& s) { s.Hit(); s.Step(3); return s.Reach().deaths; }},
      {"a death, then another", 2, [](Steps& s) { s.Hit(); s.v.playerState = PLAYER_NORMAL; s.Step(); s.Hit(); return s.Reach().deaths; }},
      {"an unfocused bomb over its steps", 1, [](Steps& s) { s.v.bombing = true; s.Step(3); return s.Reach().bombs; }},
      {"an unfocused bomb is not focused", 0, [](Steps& s) { s.v.bombing = true; s.Step(); return s.Reach().focusedBombs; }},
      {"a focused bomb", 1, [](Steps& s) { s.v.bombing = s.v.focusedBomb = true; s.Step(); return s.Reach().focusedBombs; }},
      {"a focused bomb is not unfocused", 0, [](Steps& s) { s.v.bombing = s.v.focusedBomb = true; s.Step(); return s.Reach().bombs; }},
      {"a bomb after a hit", 1, [](Steps& s) { s.BombAfterHit(1); return s.Reach().deathBombs; }},
      {"a bomb without a hit", 0, [](Steps& s) { s.v.bombing = true; s.Step(); return s.Reach().deathBombs; }},
      {"a bomb on the hit's own step", 0, [](Steps& s) { s.v.bombing = true; s.Hit(); return s.Reach().deathBombs; }},
      {"a death bomb five frames after the hit", 0, [](Steps& s) { s.BombAfterHit(5); return s.Reach().lateDeathBombs; }},
      {"a death bomb six frames after the hit", 1, [](Steps& s) { s.BombAfterHit(6); return s.Reach().lateDeathBombs; }},
      {"a death bomb over its steps", 1, [](Steps& s) { s.BombAfterHit(1); s.Step(3); return s.Reach().deathBombs; }},
      {"a late bomb, of the death bombs", 1, [](Steps& s) { s.BombAfterHit(6); return s.Reach().deathBombs; }},
      // Clears, pauses, the gauge, the options.
      {"a clear over its steps", 1, [](Steps& s) { s.v.stageClear = true; s.Step(3); return s.Reach().clears; }},
      {"two clears", 2, [](Steps& s) { s.v.stageClear = true; s.Step(); s.v.stageClear = false; s.Step(); s.v.stageClear = true; s.Step(); return s.Reach().clears; }},
      {"a pause over its steps", 1, [](Steps& s) { s.v.paused = true; s.Step(3); return s.Reach().pauses; }},
      {"two pauses", 2, [](Steps& s) { s.v.paused = true; s.Step(); s.v.paused = false; s.Step(); s.v.paused = true; s.Step(); return s.Reach().pauses; }},
      {"the gauge's peak", 700, [](Steps& s) {
         // The gauge goes 500, 700, 600; the peak, 700, is expected, not the last value.
         for (int q : {500, 700, 600}) {
           s.v.quendle = q;
           s.Step();
         }
         return s.Reach().quendlePeak;
       }},
      {"the game's options", 4 * 10 + 1, [](Steps& s) {
         // With the configuration set, lives 4 and slow mode 1 pack as 41.
         s.v.configured = true;
         s.v.livesOption = 4;
         s.v.slowMode = 1;
         s.Step();
         return s.Reach().livesOption * 10 + s.Reach().slowMode;
       }},
      {"no options without the configuration", -11, [](Steps& s) {
         // Without configured, both options are expected at -1: -1 * 10 + -1 = -11, so neither is
         // taken from the view.
         s.v.livesOption = 4;
         s.v.slowMode = 1;
         s.Step();
         return s.Reach().livesOption * 10 + s.Reach().slowMode;
       }},
      {"the music mode", 2, [](Steps& s) { s.v.bgmMode = 2; s.Step(); return s.Reach().bgmMode; }},
      {"the continues of the run record", 3, [](Steps& s) { s.v.runRecord = true; s.v.continues = 3; s.Step(); return s.Reach().continues; }},
      {"no continues without the run record", 0, [](Steps& s) { s.v.continues = 3; s.Step(); return s.Reach().continues; }},
      // The slow-down's holds by the live bullets.
      {"a held frame", 2, [](Steps& s) { s.v.frameHeld = true; s.Step(2); s.v.frameHeld = false; s.Step(); return s.Reach().heldFrames; }},
      {"a frame held by 127 bullets", 0, [](Steps& s) { s.v.frameHeld = true; s.v.liveBullets = 127; s.Step(); return static_cast<int>(s.Reach().slowBands); }},
      {"a frame held by 128 bullets", harness::SLOW_FROM_128, [](Steps& s) { s.v.frameHeld = true; s.v.liveBullets = 128; s.Step(); return static_cast<int>(s.Reach().slowBands); }},
      {"a frame held by 223 bullets", harness::SLOW_FROM_128, [](Steps& s) { s.v.frameHeld = true; s.v.liveBullets = 223; s.Step(); return static_cast<int>(s.Reach().slowBands); }},
      {"a frame held by 224 bullets", harness::SLOW_FROM_224, [](Steps& s) { s.v.frameHeld = true; s.v.liveBullets = 224; s.Step(); return static_cast<int>(s.Reach().slowBands); }},
      {"a frame held by 319 bullets", harness::SLOW_FROM_224, [](Steps& s) { s.v.frameHeld = true; s.v.liveBullets = 319; s.Step(); return static_cast<int>(s.Reach().slowBands); }},
      {"a frame held by 320 bullets", harness::SLOW_FROM_320, [](Steps& s) { s.v.frameHeld = true; s.v.liveBullets = 320; s.Step(); return static_cast<int>(s.Reach().slowBands); }},
      {"a frame not held by 400 bullets", 0, [](Steps& s) { s.v.liveBullets = 400; s.Step(); return static_cast<int>(s.Reach().slowBands); }},
      // A card's history.
      {"a card with nine attempts", 0, [](Steps& s) { s.v.cardAttempts = 9; s.Step(); return s.Reach().cardTens; }},
      {"a card with ten attempts", 2, [](Steps& s) { s.v.cardAttempts = 10; s.Step(2); return s.Reach().cardTens; }},
      // Dialogue by the run's plan for the stage.
      {"dialogue of stage 1, read", 2, [](Steps& s) { s.v.talk = true; s.Step(2); return s.Reach().readTalk; }},
      {"dialogue of stage 2, skipped", 1, [](Steps& s) { s.v.talk = true; s.v.stage = 2; s.Step(); return s.Reach().skippedTalk; }},
      {"dialogue of stage 2, not read", 0, [](Steps& s) { s.v.talk = true; s.v.stage = 2; s.Step(); return s.Reach().readTalk; }},
      {"dialogue of stage 3, waited", 1, [](Steps& s) { s.v.talk = true; s.v.stage = 3; s.Step(); return s.Reach().waitedTalk; }},
      {"dialogue out of the stages, as stage 1's", 1, [](Steps& s) { s.v.talk = true; s.v.stage = 4; s.Step(); return s.Reach().readTalk; }},
      {"no dialogue", 0, [](Steps& s) { s.Step(); return s.Reach().readTalk + s.Reach().skippedTalk + s.Reach().waitedTalk; }},
      // The border: begun, broken or run out, by the bomb key or a laser.
      {"a border over its steps", 1, [](Steps& s) { s.v.border = BORDER_ACTIVE; s.Step(3); return s.Reach().bordersStarted; }},
      {"a border that waited, begun", 1, [](Steps& s) { s.v.border = BORDER_PENDING; s.Step(); s.v.border = BORDER_ACTIVE; s.Step(); return s.Reach().bordersStarted; }},
      {"a waiting border is not begun", 0, [](Steps& s) { s.v.border = BORDER_PENDING; s.Step(2); return s.Reach().bordersStarted; }},
      {"a border broken: its ring", 1, [](Steps& s) { s.v.borderEffect = true; s.BorderEnds(); return s.Reach().bordersBroken; }},
      {"a border broken did not run out", 0, [](Steps& s) { s.v.borderEffect = true; s.BorderEnds(); return s.Reach().bordersRunOut; }},
      {"a border run out: no ring", 1, [](Steps& s) { s.BorderEnds(); return s.Reach().bordersRunOut; }},
      {"a border run out is not broken", 0, [](Steps& s) { s.BorderEnds(); return s.Reach().bordersBroken; }},
      {"a border bombed", 1, [](Steps& s) { s.v.borderEffect = s.v.borderBombed = true; s.BorderEnds(); return s.Reach().bordersBombed; }},
      {"a border not bombed", 0, [](Steps& s) { s.v.borderEffect = true; s.BorderEnds(); return s.Reach().bordersBombed; }},
      {"a border broken with a laser across", 1, [](Steps& s) { s.v.borderEffect = s.v.laserAcross = true; s.BorderEnds(); return s.Reach().laserBorderBreaks; }},
      {"a border broken with no laser across", 0, [](Steps& s) { s.v.borderEffect = true; s.BorderEnds(); return s.Reach().laserBorderBreaks; }},
      {"a border bombed with a laser across", 0, [](Steps& s) { s.v.borderEffect = s.v.laserAcross = s.v.borderBombed = true; s.BorderEnds(); return s.Reach().laserBorderBreaks; }},
      {"a border run out with a laser across", 0, [](Steps& s) { s.v.laserAcross = true; s.BorderEnds(); return s.Reach().laserBorderBreaks; }},
      {"a waiting border gone with a laser across", 0, [](Steps& s) {
         // The border only waited and then went, never up; even with the effect and a laser both
         // set, no laser break is expected.
         s.v.borderEffect = s.v.laserAcross = true;
         s.v.border = BORDER_PENDING;
         s.Step();
         s.v.border = BORDER_NONE;
         s.Step();
         return s.Reach().laserBorderBreaks;
       }},
      // The gauge filled in a conversation: the border's bonus at once.
      {"a rise of 10,000 in a conversation", 1, [](Steps& s) { s.v.talk = true; s.Step(); s.v.quendleMax = 10000; s.Step(); return s.Reach().talkBorders; }},
      {"a rise of 9,999 in a conversation", 0, [](Steps& s) { s.v.talk = true; s.Step(); s.v.quendleMax = 9999; s.Step(); return s.Reach().talkBorders; }},
      {"a rise of 10,000 out of a conversation", 0, [](Steps& s) { s.Step(); s.v.quendleMax = 10000; s.Step(); return s.Reach().talkBorders; }},
      {"filled in a conversation with no border before", 1, [](Steps& s) { s.v.talk = true; s.Step(); s.v.quendleMax = 10000; s.Step(); return s.Reach().talkGaugeFills; }},
      {"a border up before the conversation's bonus", 0, [](Steps& s) {
         // The border is up on the conversation's first step, before the gauge's maximum rises to
         // 10,000 on the next, and the case expects no fill counted.
         s.v.talk = true;
         s.v.border = BORDER_ACTIVE;
         s.Step();
         s.v.quendleMax = 10000;
         s.Step();
         return s.Reach().talkGaugeFills;
       }},
      {"a border that went waiting in the conversation", 1, [](Steps& s) {
         // The conversation began with no border; the border goes waiting on its second step, and
         // the rise on the third still counts one fill.
         s.v.talk = true;
         s.Step();
         s.v.border = BORDER_PENDING;
         s.Step();
         s.v.quendleMax = 10000;
         s.Step();
         return s.Reach().talkGaugeFills;
       }},
      {"a border that went waiting before the conversation", 0, [](Steps& s) {
         // Here the border was already waiting on the step before the conversation, so the later
         // rise counts no fill.
         s.v.border = BORDER_PENDING;
         s.Step();
         s.v.talk = true;
         s.Step();
         s.v.quendleMax = 10000;
         s.Step();
         return s.Reach().talkGaugeFills;
       }},
      // The gauge filled while dying.
      {"saved in the bomb window", 1, [](Steps& s) { s.Hit(); s.v.playerState = PLAYER_INVULNERABLE; s.Step(); return s.Reach().dyingBorderSaves; }},
      {"no save with a bomb", 0, [](Steps& s) { s.Hit(); s.v.playerState = PLAYER_INVULNERABLE; s.v.bombing = true; s.Step(); return s.Reach().dyingBorderSaves; }},
      {"no save with a border up before", 0, [](Steps& s) {
         // The border is up from the hit's own step on, so the later invulnerable step counts no
         // save.
         s.v.border = BORDER_ACTIVE;
         s.Hit();
         s.v.playerState = PLAYER_INVULNERABLE;
         s.Step();
         return s.Reach().dyingBorderSaves;
       }},
      {"no save from a player not dying", 0, [](Steps& s) { s.Step(); s.v.playerState = PLAYER_INVULNERABLE; s.Step(); return s.Reach().dyingBorderSaves; }},
      {"a border waiting after the bomb window", 1, [](Steps& s) { s.Hit(); s.v.border = BORDER_PENDING; s.Step(); return s.Reach().dyingBordersPending; }},
      {"a border waiting over its steps", 1, [](Steps& s) { s.Hit(); s.v.border = BORDER_PENDING; s.Step(3); return s.Reach().dyingBordersPending; }},
      {"a border waiting within the bomb window", 0, [](Steps& s) {
         // With a bomb window of 1, the waiting border on the step after the hit falls within it
         // and is not counted. "A border waiting after the bomb window" leaves bombWindow unset
         // and expects one.
         s.v.bombWindow = 1;
         s.Hit();
         s.v.border = BORDER_PENDING;
         s.Step();
         return s.Reach().dyingBordersPending;
       }},
      {"a border waiting from a player not dying", 0, [](Steps& s) { s.Step(); s.v.border = BORDER_PENDING; s.Step(); return s.Reach().dyingBordersPending; }},
      {"the bomb key on a waiting border", 1, [](Steps& s) {
         // The border goes waiting on one step and the bomb key comes on the next; this case
         // expects one. The shot key in the next case counts nothing, nor does the bomb key on the
         // very step the border goes waiting.
         s.Hit();
         s.v.border = BORDER_PENDING;
         s.Step();
         s.v.word = INPUT_BOMB;
         s.Step();
         return s.Reach().pendingBorderBombs;
       }},
      {"another key on a waiting border", 0, [](Steps& s) {
         s.Hit();
         s.v.border = BORDER_PENDING;
         s.Step();
         s.v.word = INPUT_SHOT;
         s.Step();
         return s.Reach().pendingBorderBombs;
       }},
      {"the bomb key as the border goes waiting", 0, [](Steps& s) {
         // Key and waiting border arrive on the same step: the case expects nothing counted.
         s.Hit();
         s.v.border = BORDER_PENDING;
         s.v.word = INPUT_BOMB;
         s.Step();
         return s.Reach().pendingBorderBombs;
       }},
      // The result screen after play.
      {"the score on the screen's first step", 1234, [](Steps& s) {
         // With the run record set, the score is taken on the result screen's first step: 1234
         // stays, and the 99 on the next step is ignored.
         s.v.runRecord = true;
         s.v.score = 1234;
         s.Screen(1, {RESULT_NAME_ENTRY});
         s.v.score = 99;
         s.Screen(1, {RESULT_NAME_ENTRY});
         return static_cast<int>(s.Reach().score);
       }},
      {"no score without the run record", 0, [](Steps& s) { s.v.score = 1234; s.Screen(1, {RESULT_NAME_ENTRY}); return static_cast<int>(s.Reach().score); }},
      {"the entry's place on the screen's first step", 3, [](Steps& s) {
         // The entry's place is also taken once: 3 stays and the later 5 is ignored.
         s.v.newEntryPos = 3;
         s.Screen(1, {RESULT_NAME_ENTRY});
         s.v.newEntryPos = 5;
         s.Screen(1, {RESULT_NAME_ENTRY});
         return s.Reach().namePlace;
       }},
      {"an earlier run's entry below the new one", 1, [](Steps& s) { s.v.newEntryPos = 3; s.v.earlierPlaces = 1u << 4; s.Screen(1, {RESULT_NAME_ENTRY}); return static_cast<int>(s.Reach().aboveEarlier); }},
      {"an earlier run's entry above the new one", 0, [](Steps& s) { s.v.newEntryPos = 3; s.v.earlierPlaces = 0x0f; s.Screen(1, {RESULT_NAME_ENTRY}); return static_cast<int>(s.Reach().aboveEarlier); }},
      {"an earlier run's entry with no new one", 0, [](Steps& s) { s.v.earlierPlaces = 0x3ff; s.Screen(1, {RESULT_PANEL}); return static_cast<int>(s.Reach().aboveEarlier); }},
      {"the name entered, without its spaces", 3, [](Steps& s) {
         // Eight bytes, ABC and five spaces, are copied with no terminator, and the trailing
         // spaces must go. The string is mapped to 3 or -1 to fit the table's int.
         std::memcpy(s.v.entryName, "ABC     ", 8);
         s.Screen(1, {RESULT_NAME_ENTRY, RESULT_PANEL});
         return s.Reach().nameEntered == "ABC" ? 3 : -1;
       }},
      {"no name entered without the entry", 0, [](Steps& s) {
         // Same name, but the screen never enters name entry, so the name is expected empty.
         std::memcpy(s.v.entryName, "ABC     ", 8);
         s.Screen(1, {RESULT_SAVE_PROMPT, RESULT_PANEL});
         return static_cast<int>(s.Reach().nameEntered.size());
       }},
      {"the panel", 1, [](Steps& s) { s.Screen(1, {RESULT_PANEL}); return static_cast<int>(s.Reach().panelShown); }},
      {"no panel", 0, [](Steps& s) { s.Screen(1, {RESULT_NAME_ENTRY, RESULT_PANEL_LEAVE}); return static_cast<int>(s.Reach().panelShown); }},
      {"the message that the replay cannot be saved", 1, [](Steps& s) { s.Screen(1, {RESULT_SAVE_MESSAGE}); return static_cast<int>(s.Reach().saveMessage); }},
      {"the message for a slowed run", 1, [](Steps& s) { s.v.slowModeRun = true; s.Screen(1, {RESULT_SAVE_MESSAGE}); return static_cast<int>(s.Reach().slowMessage); }},
      {"the message for a run not slowed", 0, [](Steps& s) { s.Screen(1, {RESULT_SAVE_MESSAGE}); return static_cast<int>(s.Reach().slowMessage); }},
      {"a slowed run without the message", 0, [](Steps& s) { s.v.slowModeRun = true; s.Screen(1, {RESULT_SAVE_PROMPT}); return static_cast<int>(s.Reach().slowMessage); }},
      {"the overwrite question", 1, [](Steps& s) { s.Screen(1, {RESULT_SLOTS, RESULT_OVERWRITE}); return static_cast<int>(s.Reach().overwrote); }},
      {"no overwrite question", 0, [](Steps& s) { s.Screen(1, {RESULT_SLOTS, RESULT_REPLAY_NAME}); return static_cast<int>(s.Reach().overwrote); }},
      {"the slot list from the prompt, twice", 2, [](Steps& s) {
         // A slot list is counted on each move from the prompt. Prompt then slots makes one; the
         // second slots step is the same state again; prompt then slots makes two.
         s.Screen(1, {RESULT_SAVE_PROMPT, RESULT_SLOTS, RESULT_SLOTS, RESULT_SAVE_PROMPT, RESULT_SLOTS});
         return s.Reach().slotLists;
       }},
      {"the slot list back from the overwrite question", 0, [](Steps& s) { s.Screen(1, {RESULT_OVERWRITE, RESULT_SLOTS}); return s.Reach().slotLists; }},
      {"the slot the replay went into", 4, [](Steps& s) { s.v.chosenSlot = 4; s.Screen(1, {RESULT_REPLAY_NAME, RESULT_LEAVE}); return s.Reach().savedSlot; }},
      {"no slot when the prompt was left", -1, [](Steps& s) { s.v.chosenSlot = 4; s.Screen(1, {RESULT_SAVE_PROMPT, RESULT_LEAVE}); return s.Reach().savedSlot; }},
      {"the prompt left", 1, [](Steps& s) { s.Screen(1, {RESULT_SAVE_PROMPT, RESULT_LEAVE}); return static_cast<int>(s.Reach().declined); }},
      {"the prompt not left for a save", 0, [](Steps& s) { s.Screen(1, {RESULT_REPLAY_NAME, RESULT_LEAVE}); return static_cast<int>(s.Reach().declined); }},
      {"the result screen's states out of its mode", 0, [](Steps& s) {
         // On the records screen, mode 0, the result states count nothing; all four figures are
         // summed and expected at 0.
         s.Screen(0, {RESULT_SAVE_MESSAGE, RESULT_PANEL, RESULT_OVERWRITE, RESULT_SAVE_PROMPT, RESULT_LEAVE});
         return s.Reach().saveMessage + s.Reach().panelShown + s.Reach().overwrote + s.Reach().declined;
       }},
      // The records screen.
      {"a table shown 20 frames on the run's shot type", 1 << 2, [](Steps& s) {
         // The shot type, 4, comes from the game step before. The table two past
         // RESULT_TABLE_FIRST, shown 20 frames with the cursor at 4, sets bit 2, giving 1 << 2 =
         // 4.
         s.v.shotType = 4;
         s.Step();
         s.v.resultFrames = 20;
         s.v.resultCursor = 4;
         s.Screen(0, {RESULT_TABLE_FIRST + 2});
         return static_cast<int>(s.Reach().tablesSeen);
       }},
      {"a table shown 19 frames", 0, [](Steps& s) {
         // One frame short, 19, and no bit is set.
         s.v.shotType = 4;
         s.Step();
         s.v.resultFrames = 19;
         s.v.resultCursor = 4;
         s.Screen(0, {RESULT_TABLE_FIRST + 2});
         return static_cast<int>(s.Reach().tablesSeen);
       }},
      {"a table on another shot type", 0, [](Steps& s) {
         // The cursor, 3, is not the run's shot type, 4, so no bit is set.
         s.v.shotType = 4;
         s.Step();
         s.v.resultFrames = 20;
         s.v.resultCursor = 3;
         s.Screen(0, {RESULT_TABLE_FIRST + 2});
         return static_cast<int>(s.Reach().tablesSeen);
       }},
      {"the records' states on play's result screen", 0, [](Steps& s) {
         // The records' states in mode 1 count no table, page or statistics.
         s.v.shotType = 0;
         s.Step();
         s.v.resultFrames = 20;
         s.v.resultCursor = 0;
         s.Screen(1, {RESULT_TABLE_FIRST, RESULT_SPELLS, RESULT_STATS});
         return static_cast<int>(s.Reach().tablesSeen) + s.Reach().spellPagesSeen + s.Reach().statsSeen;
       }},
      {"the history is no table", 0, [](Steps& s) {
         // RESULT_SPELLS and the state just below the first table are no tables, though the cursor
         // matches the shot type 0.
         s.v.shotType = 0;
         s.Step();
         s.v.resultFrames = 20;
         s.v.resultCursor = 0;
         s.Screen(0, {RESULT_SPELLS, RESULT_TABLE_FIRST - 1});
         return static_cast<int>(s.Reach().tablesSeen);
       }},
      {"a history page at its 20th frame, twice, then another", 2, [](Steps& s) {
         // Cursor 1 on two steps is one page; cursor 2 is a new one, giving 2.
         s.v.resultFrames = 20;
         s.v.resultCursor = 1;
         s.Screen(0, {RESULT_SPELLS, RESULT_SPELLS});
         s.v.resultCursor = 2;
         s.Screen(0, {RESULT_SPELLS});
         return s.Reach().spellPagesSeen;
       }},
      {"a page of another shot type", 2, [](Steps& s) {
         // The character goes from the view's default to 6 with the cursor unchanged, and the case
         // expects a second page.
         s.v.resultFrames = 20;
         s.Screen(0, {RESULT_SPELLS});
         s.v.pageCharacter = 6;
         s.Screen(0, {RESULT_SPELLS});
         return s.Reach().spellPagesSeen;
       }},
      {"a page at its 21st frame", 0, [](Steps& s) { s.v.resultFrames = 21; s.Screen(0, {RESULT_SPELLS}); return s.Reach().spellPagesSeen; }},
      {"the history's shot types", static_cast<int>(harness::SPELL_PAGES_OF_ALL | 1u << 2), [](Steps& s) {
         // Character 2 at 20 frames sets bit 2, and character 6 sets SPELL_PAGES_OF_ALL. Character
         // 4 at 21 frames adds nothing.
         s.v.resultFrames = 20;
         s.v.pageCharacter = 2;
         s.Screen(0, {RESULT_SPELLS});
         s.v.pageCharacter = 6;
         s.Screen(0, {RESULT_SPELLS});
         s.v.resultFrames = 21;
         s.v.pageCharacter = 4;
         s.Screen(0, {RESULT_SPELLS});
         return static_cast<int>(s.Reach().spellCharacters);
       }},
      {"the statistics", 1, [](Steps& s) { s.Screen(0, {RESULT_STATS_IN, RESULT_STATS}); return static_cast<int>(s.Reach().statsSeen); }},
      {"not the statistics", 0, [](Steps& s) { s.Screen(0, {RESULT_STATS_IN, RESULT_STATS_OUT}); return static_cast<int>(s.Reach().statsSeen); }},
  };
  // Each case gets a new Steps, so no count carries from one case into the next; the case's name
  // tags any failure.
  for (const auto& c : cases) {
    Steps steps;
    EXPECT_EQ(c.count(steps), c.expected) << c.what;
  }
}

// The laser's beam across the player: from 6 units (the hit box's half
// width, 2, and a margin of 4) before its tail to 6 past its tip, and a
// quarter of its width and 6 more each side; along its own turn.
TEST(TraceReach, ALaserIsAcrossThePlayerWithinItsBeamAndTheMargin) {
  // Each row gives the beam's angle and the player's point; the laser's own length and width are
  // the same for all rows.
  const struct {
    const char* what;
    float angle, x, y;
    bool inUse, across;
  } cases[] = {
      {"on the beam", 0.0f, 50.0f, 0.0f, true, true},
      {"a laser not in use", 0.0f, 50.0f, 0.0f, false, false},
      {"at the side's bound", 0.0f, 50.0f, 10.0f, true, true},
      {"past the side's bound", 0.0f, 50.0f, 10.5f, true, false},
      {"past the other side's", 0.0f, 50.0f, -10.5f, true, false},
      {"at the tail's bound", 0.0f, 4.0f, 0.0f, true, true},
      {"past the tail's bound", 0.0f, 3.5f, 0.0f, true, false},
      {"at the tip's bound", 0.0f, 106.0f, 0.0f, true, true},
      {"past the tip's bound", 0.0f, 106.5f, 0.0f, true, false},
      {"on a beam turned a quarter", 1.5707964f, 0.0f, 50.0f, true, true},
      {"where it pointed before it turned", 1.5707964f, 50.0f, 0.0f, true, false},
      {"on a beam turned an eighth", 0.78539819f, 35.355339f, 35.355339f, true, true},
      {"across a beam turned an eighth", 0.78539819f, 42.072853f, 28.637825f, true, true},
      {"past the side of a beam turned an eighth", 0.78539819f, 43.133514f, 27.577164f, true, false},
  };
  for (const auto& c : cases) {
    // Every laser starts at the origin with tail 10, tip 100 and width 16. The bounds are 10 - 6 =
    // 4 and 100 + 6 = 106 along it, and 16 / 4 + 6 = 10 to each side.
    CLaser l;
    l.m_bInUse = c.inUse;
    l.m_vOrigin.x = l.m_vOrigin.y = 0.0f;
    l.m_fAngle = c.angle;
    l.m_fTail = 10.0f;
    l.m_fTip = 100.0f;
    l.m_fWidth = 16.0f;
    // The 2 is the hit box's half width. At a quarter turn (about π/2) the beam runs along y, so
    // (50, 0) is off it. For the eighth turn, (42.07, 28.64) lies 50 along and 9.5 across, within
    // 10; (43.13, 27.58) lies 11 across, past it.
    EXPECT_EQ(harness::LaserAcrossPlayer(l, c.x, c.y, 2.0f), c.across) << c.what;
  }
}

// What the score file keeps once a run is over, read into its reach: each
// figure from its own field of the file.
TEST(TraceReach, WhatTheScoreFileKeepsIsReadFieldByField) {
  // Static storage keeps the SPELL_CARD_COUNT records off the stack. Each card's seven slots get
  // values that differ by card, slot and field: attempts are captures plus one, and the bonus runs
  // in thousands by card and tens by slot, so a field read from the wrong place shows.
  static SpellCardRecord cards[SPELL_CARD_COUNT];
  for (int i = 0; i < SPELL_CARD_COUNT; ++i) {
    InitSpellCardRecord(&cards[i], i);
    for (int s = 0; s < 7; ++s) {
      // Slot 6, the last of the seven, is the one the reach is expected to take as the total over
      // all shot types; card 7 holds 7 * 10 + 6 + 1 = 77 attempts there.
      cards[i].attempts[s] = static_cast<uint16_t>(i * 10 + s + 1);
      cards[i].captures[s] = static_cast<uint16_t>(i * 10 + s);
      cards[i].bestBonus[s] = static_cast<uint32_t>(i * 1000 + s * 10);
    }
  }
  // Each block's plays, continues and retries fall in the 100s, 200s and 300s, offset by the
  // block, so a swapped field or block fails.
  PlayStats stats;
  InitPlayStats(&stats);
  for (int d = 0; d < PLAY_STATS_BLOCKS; ++d) {
    stats.blocks[d].plays = static_cast<uint32_t>(100 + d);
    stats.blocks[d].continues = static_cast<uint32_t>(200 + d);
    stats.blocks[d].retries = static_cast<uint32_t>(300 + d);
  }
  // Block 6 holds the per-shot-type plays the reach should take, from 400 up. Block 0 holds 1s, so
  // reading the first block instead would show.
  for (int st = 0; st < SHOT_TYPE_COUNT; ++st) {
    stats.blocks[6].shotPlays[st] = static_cast<uint32_t>(400 + st);
    stats.blocks[0].shotPlays[st] = 1;
  }
  // BuildScoreFile returns the file's bytes from these three sources and a default-built CRandom;
  // the bytes are written out whole below.
  ScoreFileSources sources;
  sources.qz9k = Qz9kTemplate();
  sources.spellCards = cards;
  sources.playStats = &stats;
  CRandom random;
  const std::vector<uint8_t> file = BuildScoreFile(sources, random);

  // SCORE_FILE_NAME is opened as a relative path, so the folder must have been entered first; the
  // ASSERT ends the test before any write if it was not.
  harness::RunFolder folder("reach");
  ASSERT_TRUE(folder.Entered());
  FILE* f = std::fopen(SCORE_FILE_NAME, "wb");
  ASSERT_NE(f, nullptr);
  // A short write would leave a cut file for the counter to read, so the byte count is checked.
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
  std::fclose(f);
  // A default script and no steps at all: Kept is expected to fill the reach from the file just
  // written.
  harness::RunScript script;
  harness::RunCounter counter(script);
  counter.Kept();
  const RunReach& r = counter.Reach();
  // The size is checked before indexing, so a short vector fails here instead of being read past
  // its end.
  ASSERT_EQ(r.cardAttempts.size(), static_cast<size_t>(SPELL_CARD_COUNT));
  // The first card, one between and the last.
  for (int i : {0, 7, SPELL_CARD_COUNT - 1}) {
    // Slot 6's attempts, i * 10 + 7, give 77 for card 7, and its captures, i * 10 + 6, give 76.
    EXPECT_EQ(r.cardAttempts[i], i * 10 + 6 + 1) << "card " << i << ": the attempts over all shot types";
    EXPECT_EQ(r.cardCaptures[i], i * 10 + 6) << "card " << i << ": the captures over all shot types";
    for (int s = 0; s < 7; ++s) {
      // shotCaptures and bestBonus are flat, seven per card: card 7 with shot type 3 sits at index
      // 52 and holds 73 captures and a bonus of 7030.
      EXPECT_EQ(r.shotCaptures[i * 7 + s], i * 10 + s) << "card " << i << " shot type " << s;
      EXPECT_EQ(r.bestBonus[i * 7 + s], static_cast<uint32_t>(i * 1000 + s * 10)) << "card " << i << " shot type " << s;
    }
  }
  // Every block's three figures are expected back as written, e.g. block 2 gives 102, 202 and 302.
  for (int d = 0; d < PLAY_STATS_BLOCKS; ++d) {
    EXPECT_EQ(r.plays[d], 100 + d) << d;
    EXPECT_EQ(r.continuesKept[d], 200 + d) << d;
    EXPECT_EQ(r.retries[d], 300 + d) << d;
  }
  // Block 6's 400 + st must come back, not block 0's 1s.
  for (int st = 0; st < SHOT_TYPE_COUNT; ++st) EXPECT_EQ(r.shotPlays[st], 400 + st) << "shot type " << st << ", of all";
}

}  // namespace
