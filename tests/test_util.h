// Small helpers shared by the test programs.
#pragma once
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/text_codec.h"
#include "platform/system/window.h"

namespace testutil {

// A source text as the program stores and logs it.
inline std::string Cp932(const char* utf8) {
  char out[1024];
  platform::Utf8ToCp932(utf8, out, sizeof out);
  return out;
}

// Environment variables a test sets (an SDL driver and its file, say), put
// back as they were, set or not, when it ends.
class SavedEnvironment {
 public:
  SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* v = std::getenv(name);
      m_Saved.push_back({name, v != nullptr, v != nullptr ? v : ""});
    }
  }
  ~SavedEnvironment() {
    for (const Saved& e : m_Saved) {
      if (e.bSet) setenv(e.name, e.value.c_str(), 1);
      else unsetenv(e.name);
    }
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  struct Saved {
    const char* name;
    bool bSet;
    std::string value;
  };
  std::vector<Saved> m_Saved;
};

// A whole file, or empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What a shell command prints.
inline std::string Capture(const char* command) {
  std::string out;
  FILE* p = popen(command, "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Monotonic seconds.
inline double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What a test waits for under a busy machine: done() is polled every few
// milliseconds until it holds (true) or the deadline has passed (false).
// Deadlines are generous; a test never sleeps a fixed time instead.
constexpr double kGenerousSeconds = 60.0;
template <class Done>
bool WaitUntil(Done done, double seconds = kGenerousSeconds) {
  const double end = Now() + seconds;
  for (;;) {
    if (done()) return true;
    if (Now() >= end) return false;
    timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// The process's peak resident memory (VmHWM) in bytes, 0 when it cannot be
// read, and its reset to what the process holds now: what one call takes at
// its peak is the rise between the two.
inline long long PeakMemoryBytes() {
  const std::string status = ReadFile("/proc/self/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + 6) * 1024;
}
inline bool ResetPeakMemory() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// A file of size bytes that starts with head and holds nothing but zeros
// after it, made without taking its size on the disk (a sparse file).
inline bool MakeSparseFile(const std::string& path, const std::string& head, long long size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = head.empty() || std::fwrite(head.data(), 1, head.size(), f) == head.size();
  ok = std::fflush(f) == 0 && ok;
  ok = ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0 && ok;
  return std::fclose(f) == 0 && ok;
}

// Starts the video subsystem for a test that draws on the display. A
// display on a loaded machine can be slow to take one more client, and SDL
// then falls back to a driver that shows nothing: try again until the
// deadline rather than fail the test for the machine's load.
inline int InitVideoPatiently(double seconds = 20.0) {
  int result = -1;
  WaitUntil([&] { return (result = platform::InitVideo()) == 0; }, seconds);
  return result;
}

}  // namespace testutil
