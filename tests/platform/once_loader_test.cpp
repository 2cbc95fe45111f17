// The work loaded once and waited for where it is first needed: started
// ahead it runs on a thread of its own, every caller gets its one result,
// and nothing waits on a clock (the work is held by a gate the test opens).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/once_loader.h"

using platform::OnceLoader;

namespace {

// Work that records where it ran and waits until the test opens the gate
// (with a generous deadline, so a caller that waited for it wrongly fails
// instead of hanging).
struct GatedWork {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  bool timedOut = false;
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  std::thread::id thread;
  void* result = nullptr;

  static void* Run(void* user) {
    GatedWork* w = static_cast<GatedWork*>(user);
    ++w->runs;
    std::unique_lock<std::mutex> l(w->lock);
    w->thread = std::this_thread::get_id();
    if (!w->opened.wait_for(l, std::chrono::seconds(60), [w] { return w->open; })) w->timedOut = true;
    w->finished = true;
    return w->result;
  }
  void Open() {
    std::lock_guard<std::mutex> l(lock);
    open = true;
    opened.notify_all();
  }
  std::thread::id Thread() {
    std::lock_guard<std::mutex> l(lock);
    return thread;
  }
};

int g_nResult;

TEST(OnceLoader, StartedAheadItRunsOnAThreadOfItsOwnAndGetWaitsForIt) {
  GatedWork work;
  work.result = &g_nResult;
  OnceLoader loader(&GatedWork::Run, &work);
  loader.Start();  // returns while the work is held
  EXPECT_FALSE(loader.IsDone());
  loader.Start();  // already started: nothing more
  std::thread opener([&work] { work.Open(); });
  EXPECT_EQ(loader.Get(), &g_nResult);
  opener.join();
  EXPECT_TRUE(loader.IsDone());
  EXPECT_FALSE(work.timedOut) << "Start waited for the work";
  EXPECT_NE(work.Thread(), std::this_thread::get_id());
  // Later calls give the kept result without running the work again.
  loader.Start();
  EXPECT_EQ(loader.Get(), &g_nResult);
  EXPECT_EQ(work.runs.load(), 1);
}

TEST(OnceLoader, WithoutAHeadStartTheFirstGetDoesTheWorkItself) {
  GatedWork work;
  work.result = &g_nResult;
  work.Open();
  OnceLoader loader(&GatedWork::Run, &work);
  EXPECT_EQ(loader.Get(), &g_nResult);
  EXPECT_EQ(work.Thread(), std::this_thread::get_id());
  loader.Start();
  EXPECT_EQ(loader.Get(), &g_nResult);
  EXPECT_EQ(work.runs.load(), 1);
}

TEST(OnceLoader, AFailureIsKeptAndNotRetried) {
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "started ahead" : "loaded by the first get");
    GatedWork work;  // result null: the work fails
    work.Open();
    OnceLoader loader(&GatedWork::Run, &work);
    if (ahead) loader.Start();
    EXPECT_EQ(loader.Get(), nullptr);
    loader.Start();
    EXPECT_EQ(loader.Get(), nullptr);
    EXPECT_EQ(work.runs.load(), 1);
  }
}

TEST(OnceLoader, CallersOnSeveralThreadsShareTheOneResult) {
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "started ahead" : "loaded by the first get");
    GatedWork work;
    work.result = &g_nResult;
    OnceLoader loader(&GatedWork::Run, &work);
    if (ahead) loader.Start();
    std::vector<void*> results(4, nullptr);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < results.size(); ++i)
      callers.emplace_back([&loader, &results, i] { results[i] = loader.Get(); });
    work.Open();
    for (std::thread& t : callers) t.join();
    for (void* r : results) EXPECT_EQ(r, &g_nResult);
    EXPECT_EQ(work.runs.load(), 1);
    EXPECT_FALSE(work.timedOut);
  }
}

TEST(OnceLoader, DestroyedWhileTheWorkRunsWaitsForIt) {
  GatedWork work;
  auto loader = std::make_unique<OnceLoader>(&GatedWork::Run, &work);
  loader->Start();
  std::thread opener([&work] { work.Open(); });
  loader.reset();
  EXPECT_TRUE(work.finished.load());
  opener.join();
  EXPECT_FALSE(work.timedOut);
}

}  // namespace
