// Game components for the harness that record every start and removal and
// fail where a test asks.
#pragma once
#include <string>
#include <vector>

#include "game/start_components.h"

namespace testgame {

// State that the recorders share and that a test reads back afterwards; `calls` keeps the names in
// call order, with removals prefixed by "-".
struct Record {
  std::vector<std::string> calls;
  std::string failAt;  // the call that returns -1
  int liveBullets = 0;
  int borderState = PLAYER_BORDER_NONE;
  int dialogue = 0;
  int bombsPerLife = 3;
  std::vector<int> rows;
  std::vector<int> messages;
  float playerX = 192.0f, playerY = 384.0f;
};
// An inline variable, so every translation unit that includes this header sees the same single
// record.
inline Record g_Record;

// The name is logged even when the call fails; only an exact match fails, so failAt "stage 2"
// fails startStageBackground(2) but not startStageBackground(1).
inline int Call(const std::string& name) {
  g_Record.calls.push_back(name);
  return g_Record.failAt == name ? -1 : 0;
}

// The harness's table with every component replaced by a recorder.
inline void InstallRecorders(GameComponents* c) {
  // Resetting first keeps one test's failAt, calls and query values from carrying into the next.
  g_Record = Record{};
  c->registerPlayer = [] { return Call("player"); };
  c->removePlayer = [] { Call("-player"); };
  c->playerBorderState = [] { return g_Record.borderState; };
  c->startBorder = [] { Call("border"); };
  c->playerX = [] { return g_Record.playerX; };
  c->playerY = [] { return g_Record.playerY; };
  c->bombsPerLife = [] { return g_Record.bombsPerLife; };
  c->startStageBackground = [](int stage) { return Call("stage " + std::to_string(stage)); };
  c->removeStageBackground = [] { Call("-stage"); };
  c->stageMusicPath = [](int) -> const char* { return nullptr; };
  c->startBullets = [](const char* path) { return Call(std::string("bullets ") + path); };
  c->removeBullets = [] { Call("-bullets"); };
  c->liveBulletCount = [] { return g_Record.liveBullets; };
  c->startEnemies = [](int stage) { return Call("enemies " + std::to_string(stage)); };
  c->removeEnemies = [] { Call("-enemies"); };
  c->loadEnemyScripts = [](int stage) { return Call("scripts " + std::to_string(stage)); };
  c->freeEnemyScripts = [] { Call("-scripts"); };
  c->startEffects = [] { return Call("effects"); };
  c->removeEffects = [] { Call("-effects"); };
  c->startHud = [] { return Call("hud"); };
  c->removeHud = [] { Call("-hud"); };
  // Messages and marked rows go to their own lists rather than to `calls`.
  c->hudShowMessage = [](int m) { g_Record.messages.push_back(m); };
  c->hudMarkRow = [](int r) { g_Record.rows.push_back(r); };
  c->dialogueRunning = [] { return g_Record.dialogue; };
  c->replayBeginStage = [](int mode, const char* path) {
    return Call("replay " + std::to_string(mode) + " " + std::string(path));
  };
  c->replayEndStage = [] { Call("-replay"); };
  c->runSilentRecords = [] { Call("records"); };
  // Logged like the others, but only a successful call hands off to the default reader to fill top
  // and digit; a failure returns -1 and leaves them untouched.
  c->readScoreFile = [](CGameManager* gm, uint32_t* top, uint8_t* digit) {
    const int result = Call("score file");
    if (result == 0) DefaultGameComponents()->readScoreFile(gm, top, digit);
    return result;
  };
}

}  // namespace testgame
