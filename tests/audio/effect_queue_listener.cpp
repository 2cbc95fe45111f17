// The sound player's effect queue is the program's one queue, shared by
// every audio test in this process. With effects switched off or without a
// device the flush keeps what it holds, as the game's rule says, so a test
// that asked for an effect there would hand it to whichever test runs next,
// in whatever order the tests are shuffled. Each test therefore starts from
// an empty queue, and one that leaves ids in it fails, naming them.
#include <gtest/gtest.h>

#include <string>

#include "audio/sound_player.h"

namespace {

class EffectQueueListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { Empty(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::string left;
    for (int32_t id : g_SoundPlayer.m_anEffectQueue) {
      if (id < 0) break;
      left += " " + std::to_string(id);
    }
    // Appended after the result printer, which hears of a test's end after
    // this listener, so the failure is printed with the test.
    if (!left.empty()) ADD_FAILURE() << "the test left effect ids in the sound player's queue:" << left;
    Empty();
  }

 private:
  static void Empty() {
    for (int32_t& id : g_SoundPlayer.m_anEffectQueue) id = -1;
  }
};

const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EffectQueueListener);
  return true;
}();

}  // namespace
