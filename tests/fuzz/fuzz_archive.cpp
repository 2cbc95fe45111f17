// The archive reader against damaged and hostile files: open, look up and
// read every entry, as the loader would.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/archive.h"
#include "core/file.h"
#include "core/log.h"

namespace {

std::string ScratchPath() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/qz09-fuzz-archive-" + std::to_string(getpid()) + ".dat";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchPath();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  close(fd);
  if (g_ArcFile.Open(path.c_str())) {
    for (int32_t i = 0; i < g_ArcFile.m_nEntries; ++i) {
      const ArcEntryRow& row = g_ArcFile.m_pEntries[i];
      if (!row.name) __builtin_trap();
      uint8_t* entry = LoadFile(row.name, 0);
      // Files are found by their base name: a block handed out holds exactly
      // the bytes of the first entry of that name (ignoring case), all written.
      const ArcEntryRow* found = g_ArcFile.FindEntry(PathBaseName(row.name));
      if (!found && entry) __builtin_trap();
      if (entry && found->size > 0) {
        volatile uint8_t sink = entry[found->size - 1];
        (void)sink;
      }
      std::free(entry);
    }
    uint8_t* marker = nullptr;
    int32_t markerSize = 0;
    g_ArcFile.Close();
    OpenDataArchiveAt(path.c_str(), &marker, &markerSize);
    std::free(marker);
    g_ArcFile.Close();
  }
  g_LogBuffer.Reset();
  unlink(path.c_str());
  return 0;
}
