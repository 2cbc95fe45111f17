// The whole game in the headless harness under the address and undefined-
// behaviour sanitizers of the fuzz build: each of the three sample stages
// with every character and shot variant, the shot key held all the way,
// focus taken and left in turns, a bomb pressed whenever the player is hit.
// Any sanitizer report ends the program (the build makes every report
// fatal); a stage that does not reach its clear is reported here.
//
//   sanitized_play <archive> [character 0-2] [variant 0-1]
// Without a character and variant it plays all six.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/input.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/run_record.h"
#include "player/player.h"
#include "tests/harness/harness.h"

namespace {

constexpr int kStageDeadline[3] = {6000, 9000, 10000};  // frames, as the sample play-through gives them
constexpr int kFocusTurn = 600;                          // frames with focus taken, then left

// 0 when the stage reached its clear.
int PlayStage(const std::string& archive, int character, int variant, int stage) {
  harness::GameHarness h;
  if (!h.Start(archive)) {
    std::fprintf(stderr, "sanitized play: the program did not start\n%s\n", harness::LogText().c_str());
    return 1;
  }
  g_GameManager.m_nStage = stage - 1;
  if (h.StartGame(DIFFICULTY_LUNATIC, character, variant) != FRAME_GO_ON || g_GameManager.m_nStage != stage) {
    std::fprintf(stderr, "sanitized play: stage %d did not start\n%s\n", stage, harness::LogText().c_str());
    h.Stop();
    return 1;
  }
  int hits = 0, bombs = 0, result = 1;
  bool wasDying = false, wasBombing = false;
  for (int frame = 0; frame < kStageDeadline[stage - 1]; ++frame) {
    StgDataInf* rr = g_GameManager.m_pRunRecord;
    // Lives never run out and a bomb is always at hand: the stage goes on to
    // its clear whatever hits the player.
    if (rr != nullptr) {
      rr->fLives = 2.0f;
      if (rr->fBombs < 1.0f) rr->fBombs = 1.0f;
    }
    const bool dying = g_Player.m_byState == PLAYER_DYING;
    if (dying && !wasDying) ++hits;
    uint16_t word = INPUT_SHOT;
    if ((frame / kFocusTurn) % 2 == 1) word |= INPUT_FOCUS;
    if (dying) word |= INPUT_BOMB;
    wasDying = dying;
    const bool bombing = g_Player.m_Bomb.running != 0;
    if (bombing && !wasBombing) ++bombs;
    wasBombing = bombing;
    if (h.Step(word) != FRAME_GO_ON) {
      std::fprintf(stderr, "sanitized play: the program stopped at frame %d of stage %d\n", frame, stage);
      break;
    }
    if (g_Hud.IsStageClearShown()) {
      std::printf("sanitized play: character %d variant %d stage %d cleared at frame %d (%d hits, %d bombs)\n",
                  character, variant, stage, frame, hits, bombs);
      result = 0;
      break;
    }
  }
  if (result != 0) std::fprintf(stderr, "sanitized play: stage %d not cleared in time\n", stage);
  // Every hit is answered with a bomb: the bombs must have run.
  if (hits > 0 && bombs == 0) {
    std::fprintf(stderr, "sanitized play: stage %d: hit %d times, no bomb started\n", stage, hits);
    result = 1;
  }
  h.Stop();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: sanitized_play <archive> [character variant]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string archive = argv[1];
  int firstType = 0, lastType = 5;
  if (argc == 4) firstType = lastType = std::atoi(argv[2]) * 2 + std::atoi(argv[3]);
  int failures = 0;
  for (int type = firstType; type <= lastType; ++type) {
    for (int stage = 1; stage <= 3; ++stage) failures += PlayStage(archive, type / 2, type % 2, stage);
  }
  return failures == 0 ? 0 : 1;
}
