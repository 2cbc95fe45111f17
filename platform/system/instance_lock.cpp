#include "platform/system/instance_lock.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {
int g_nLockSocket = -1;
}

// An abstract-namespace unix socket: bound names live in the kernel, not in
// the file system, and vanish when the last descriptor closes, which process
// exit (clean or not) always does. The name holds the user's id, so each
// user of the machine runs one instance of their own.
int AcquireInstanceLock(const char* name) {
  if (g_nLockSocket >= 0) return 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const char* scope = std::getenv("QZ09_INSTANCE_SCOPE");
  char full[sizeof addr.sun_path];
  int len = std::snprintf(full, sizeof full, "qz09/%s/%lu/%s", name, static_cast<unsigned long>(getuid()),
                          scope != nullptr ? scope : "");
  if (len < 0 || static_cast<size_t>(len) >= sizeof addr.sun_path - 1) len = sizeof addr.sun_path - 2;
  addr.sun_path[0] = '\0';
  std::memcpy(addr.sun_path + 1, full, static_cast<size_t>(len));
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
    int err = errno;
    close(fd);
    return err == EADDRINUSE ? 1 : -1;
  }
  g_nLockSocket = fd;
  return 0;
}

void ReleaseInstanceLock() {
  if (g_nLockSocket >= 0) {
    close(g_nLockSocket);
    g_nLockSocket = -1;
  }
}

}  // namespace platform
