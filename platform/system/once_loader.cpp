/*
 * Runs the work at most once: the state under m_Lock moves idle, running, done, and Finish stores
 * the result and wakes every waiter on m_Done.
 */
#include "platform/system/once_loader.h"

#include <system_error>

namespace platform {

OnceLoader::~OnceLoader() {
  if (m_Thread.joinable()) m_Thread.join();
}

void OnceLoader::Start() {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_State != kIdle) return;
  m_State = kRunning;
  try {
    m_Thread = std::thread([this] { Finish(m_pfnLoad(m_pUser)); });
  } catch (const std::system_error&) {
    // No thread could start: back to idle, so the first Get runs the work itself.
    m_State = kIdle;
  }
}

void* OnceLoader::Get() {
  std::unique_lock<std::mutex> lock(m_Lock);
  if (m_State == kIdle) {
    m_State = kRunning;
    // The lock is released during the work so that other callers can wait on m_Done.
    lock.unlock();
    Finish(m_pfnLoad(m_pUser));
    lock.lock();
  }
  m_Done.wait(lock, [this] { return m_State == kDone; });
  // The thread has nothing left to do but return.
  if (m_Thread.joinable()) m_Thread.join();
  return m_pResult;
}

bool OnceLoader::IsDone() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State == kDone;
}

void OnceLoader::Finish(void* pResult) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_pResult = pResult;
  m_State = kDone;
  m_Done.notify_all();
}

}  // namespace platform
