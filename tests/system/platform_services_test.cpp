// The platform services of the program's shell: the event queue other
// threads post to, the single-instance lock, the program directory, the
// clocks and the error box's environment rules.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/random.h"
#include "platform/system/clock.h"
#include "platform/system/events.h"
#include "platform/system/instance_lock.h"
#include "platform/system/message_box.h"
#include "platform/system/program_dir.h"

namespace {

TEST(SystemEvents, PostedFromOtherThreadsArriveInOrderOnThePoll) {
  ASSERT_EQ(platform::InitEvents(), 0);
  platform::AppEvent e;
  // Drains whatever earlier tests left in the queue, so every event counted below comes from these
  // threads.
  while (platform::PollEvent(&e)) {
  }
  const int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // The data packs the thread and its sequence number as t * 1000 + i (thread 2's eighth
        // event is 2007); this only decodes correctly while kEach stays below 1000.
        ASSERT_EQ(platform::PostEvent(platform::POSTED_MIDI_LONG_MSG_DONE, static_cast<uintptr_t>(t * 1000 + i)), 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  // next[t] is the index expected next from thread t; threads may interleave freely, and only each
  // thread's own order is checked.
  int next[kThreads] = {};
  int count = 0;
  while (platform::PollEvent(&e)) {
    ASSERT_EQ(e.type, platform::EventType::Posted);
    ASSERT_EQ(e.code, platform::POSTED_MIDI_LONG_MSG_DONE);
    int t = static_cast<int>(e.data / 1000), i = static_cast<int>(e.data % 1000);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]);  // each thread's events keep their order
    next[t] = i + 1;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEach);
  // Once the queue is empty, PollEvent returns false and leaves the event's type as None.
  EXPECT_FALSE(platform::PollEvent(&e));
  EXPECT_EQ(e.type, platform::EventType::None);
  platform::ShutdownEvents();
}

TEST(SystemEvents, WaitReturnsAPostedEventOrTimesOut) {
  ASSERT_EQ(platform::InitEvents(), 0);
  platform::AppEvent e;
  while (platform::PollEvent(&e)) {
  }
  int64_t t0 = platform::PerfCounter();
  // With nothing posted, the 30 ms wait must time out; 20 ms is the least it may take, which
  // leaves room for clock granularity.
  EXPECT_FALSE(platform::WaitEvent(&e, 30));
  double waited = static_cast<double>(platform::PerfCounter() - t0) / platform::PerfFrequency();
  EXPECT_GE(waited, 0.02);
  std::thread poster([] {
    // The post comes 20 ms after the wait below has started, so it wakes a blocked waiter; the
    // 5000 ms limit only bounds a failing run.
    platform::SleepMicroseconds(20000);
    platform::PostEvent(7, 42);
  });
  EXPECT_TRUE(platform::WaitEvent(&e, 5000));
  EXPECT_EQ(e.type, platform::EventType::Posted);
  EXPECT_EQ(e.code, 7u);
  EXPECT_EQ(e.data, 42u);
  poster.join();
  platform::ShutdownEvents();
}

// The lock is held by a child process; this process cannot take it while
// the child lives, and can as soon as it is gone, even killed.
TEST(SystemInstanceLock, HeldByAnotherProcessUntilItDies) {
  std::string scope = "lock-test-" + std::to_string(getpid());
  // Set before fork so that the child inherits it and both processes use the same scope.
  setenv("QZ09_INSTANCE_SCOPE", scope.c_str(), 1);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child reports its result through the pipe, then pause() keeps it alive and holding the
    // lock until it is killed.
    char c = platform::AcquireInstanceLock("Vessar Mirelle App") == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  char c = 0;
  // The blocking read ensures the parent tries only after the child already holds the lock.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(platform::AcquireInstanceLock("Vessar Mirelle App"), 1);
  // Another name is another lock.
  EXPECT_EQ(platform::AcquireInstanceLock("Another App"), 0);
  platform::ReleaseInstanceLock();
  // SIGKILL gives the child no chance to release the lock itself; waitpid makes sure it is gone
  // before the retry.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(platform::AcquireInstanceLock("Vessar Mirelle App"), 0);
  platform::ReleaseInstanceLock();
  unsetenv("QZ09_INSTANCE_SCOPE");
  close(ready[0]);
  close(ready[1]);
}

TEST(SystemProgramDirectory, IsTheTestProgramsOwnDirectory) {
  char dir[4096];
  size_t n = platform::GetProgramDirectory(dir, sizeof dir);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(dir[n - 1], '/');
  std::string expected = std::string(QZ09_BUILD_DIR) + "/tests/";
  char real[4096];
  // realpath resolves links and dots, so the two paths compare as strings.
  ASSERT_NE(realpath(expected.c_str(), real), nullptr);
  EXPECT_EQ(std::string(dir), std::string(real) + "/");
  char small[4];
  // A 4-byte buffer cannot hold the path: 0 is returned and the buffer is left empty.
  EXPECT_EQ(platform::GetProgramDirectory(small, sizeof small), 0u);
  EXPECT_EQ(small[0], '\0');
}

TEST(SystemClocks, MonotonicAndConsistent) {
  int64_t p0 = platform::PerfCounter();
  uint32_t m0 = platform::MillisecondClock();
  platform::SleepMicroseconds(30000);
  int64_t p1 = platform::PerfCounter();
  uint32_t m1 = platform::MillisecondClock();
  double seconds = static_cast<double>(p1 - p0) / platform::PerfFrequency();
  EXPECT_GE(seconds, 0.029);
  // Unsigned subtraction keeps the difference right even if the 32-bit millisecond clock wraps
  // between the two reads.
  EXPECT_GE(m1 - m0, 29u);
  EXPECT_LT(seconds, 5.0);
}

TEST(SystemMessageBox, NeverShownInAutomatedRuns) {
  const char* saved = std::getenv("QZ09_NO_MESSAGE_BOX");
  // Copied now, because setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
  EXPECT_FALSE(platform::CanShowMessageBox());
  EXPECT_EQ(platform::ShowErrorBox("log", "text\r\n"), 0);
  if (saved) setenv("QZ09_NO_MESSAGE_BOX", keep.c_str(), 1); else unsetenv("QZ09_NO_MESSAGE_BOX");
}

}  // namespace
