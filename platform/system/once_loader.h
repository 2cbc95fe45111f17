// One slow piece of work whose result is kept for the rest of the program
// (the synthesiser with its soundfont): it may be started ahead on a thread
// of its own, and whoever first needs the result waits only for what is
// still left. Without the head start it runs on the first caller's thread.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class OnceLoader {
 public:
  // The work: its result, or null for a failure (kept as well: the work is
  // never run twice).
  typedef void* (*LoadFn)(void* pUser);

  OnceLoader(LoadFn pfnLoad, void* pUser) : m_pfnLoad(pfnLoad), m_pUser(pUser) {}
  // Waits for work still running on its thread.
  ~OnceLoader();
  OnceLoader(const OnceLoader&) = delete;
  OnceLoader& operator=(const OnceLoader&) = delete;

  // Starts the work on a thread of its own and returns at once; nothing when
  // it has been started or done already. Without a thread the work is left
  // to the first Get.
  void Start();
  // The result: at once when the work is done, after waiting for it when it
  // runs, else after doing it on this thread.
  void* Get();
  // The work has ended (its result is ready).
  bool IsDone();

 private:
  enum State { kIdle, kRunning, kDone };
  void Finish(void* pResult);

  LoadFn m_pfnLoad;
  void* m_pUser;
  std::mutex m_Lock;
  std::condition_variable m_Done;
  State m_State = kIdle;
  void* m_pResult = nullptr;
  std::thread m_Thread;
};

}  // namespace platform
