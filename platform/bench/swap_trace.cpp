// A library the idle benchmark preloads into the programs it watches: it
// notes the monotonic clock (nanoseconds, one line each) after every buffer
// swap in the file named by QZ09_BENCH_SWAP_LOG, so the benchmark sees when
// a program shows a frame without the program doing anything different.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
  using SwapFn = void (*)(SDL_Window*);
  static const SwapFn real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  static const int fd = [] {
    const char* path = std::getenv("QZ09_BENCH_SWAP_LOG");
    return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  if (real != nullptr) real(window);
  if (fd < 0) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld\n",
                              static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  if (n > 0 && write(fd, line, static_cast<size_t>(n)) != n) {
  }
}
