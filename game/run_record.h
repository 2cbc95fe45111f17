// The run record: the numbers of one run that the side panel shows and the
// result screen, the score file and the replay file store. One heap record
// per run, owned by the game manager. Every score value is the score divided
// by ten; on screen it is followed by one more digit, the continue count.
// Lives, bombs, bombs used, misses and power are whole numbers held in
// floats; readers truncate.
#pragma once
#include <cstdint>

struct StgDataInf {
  uint32_t dwShownScore;  // counts up towards dwScore
  uint32_t dwScore;
  uint32_t dwScoreStep;   // the count-up step
  uint32_t dwHiScore;
  uint8_t byHiScoreDigit;  // the continue count that belongs to the hiscore
  uint32_t dwStageGraze;   // the graze code stops adding at 9,999
  uint32_t dwTotalGraze;   // ... and here at 999,999
  uint32_t dwCardsCaptured;
  uint8_t byContinues;     // also the digit shown after the score
  uint32_t dwStagePoints;  // point items of this stage
  uint32_t dwTotalPoints;  // point items of the run; drives the extends
  int32_t nExtendIndex;    // extends earned; negative: no more extends
  uint32_t dwNextExtend;   // total point items of the next extend
  float fMisses;
  float fLives;
  float fBombs;
  float fBombsUsed;
  float fPower;  // 0 to 128
};

// Score limits as stored.
constexpr uint32_t kScoreLimit = 999999999u;
constexpr uint32_t kHiScoreFloor = 100000u;  // 1,000,000 on screen
// What a restored run record keeps of the point items of the run and of the
// extends earned: far above any run, and low enough that the extend
// schedule's catching up on a restored total stays short (a few hundred
// extends). An extend index at the limit is past every threshold that total
// reaches.
constexpr uint32_t kPointItemLimit = 99999u;
constexpr int32_t kExtendIndexLimit = 1000;
