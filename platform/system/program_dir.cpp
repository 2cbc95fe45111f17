/*
 * Reads the /proc/self/exe link and keeps it up to its last '/'; a failed read or a directory too
 * long for out returns 0 with out empty.
 */
#include "platform/system/program_dir.h"

#include <unistd.h>

#include <cstring>

namespace platform {

size_t GetProgramDirectory(char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return 0;
  size_t len = static_cast<size_t>(slash - path) + 1;  // keep the '/'
  if (len + 1 > capacity) return 0;
  std::memcpy(out, path, len);
  out[len] = '\0';
  return len;
}

}  // namespace platform
