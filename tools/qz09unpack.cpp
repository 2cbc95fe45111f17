// Lists or extracts the entries of a data archive, through the program's
// own archive reader.
//
//   qz09unpack archive                    list: name, unpacked and packed size
//   qz09unpack -x dir archive [name...]   extract all, or the named entries
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: qz09unpack archive\n"
               "       qz09unpack -x outdir archive [name...]\n");
}

bool Extract(const ArcEntryRow& row, const std::string& dir) {
  uint8_t* data = g_ArcFile.ReadEntry(row.name, nullptr);
  if (!data) {
    std::fprintf(stderr, "qz09unpack: %s is damaged\n", row.name);
    return false;
  }
  if (ArcEntryChecksum(data, row.size) != row.extra)
    std::fprintf(stderr, "qz09unpack: warning: %s: byte sum differs from the table\n", row.name);
  std::string path = dir + "/" + row.name;
  int result = WriteWholeFile(path.c_str(), data, row.size);
  std::free(data);
  if (result != 0) {
    std::fprintf(stderr, "qz09unpack: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* outDir = nullptr;
  const char* archive = nullptr;
  std::vector<const char*> names;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-x") && i + 1 < argc) {
      outDir = argv[++i];
    } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      Usage();
      return 0;
    } else if (!archive) {
      archive = argv[i];
    } else {
      names.push_back(argv[i]);
    }
  }
  if (!archive || (!outDir && !names.empty())) {
    Usage();
    return 2;
  }
  // The reader places relative names after the program's directory; a
  // user's path is meant from the current one.
  char absolute[PATH_MAX];
  if (!realpath(archive, absolute) || !g_ArcFile.Open(absolute)) {
    std::fprintf(stderr, "qz09unpack: %s is missing or not a valid archive\n", archive);
    return 1;
  }
  int failures = 0;
  if (!outDir) {
    for (int32_t i = 0; i < g_ArcFile.m_nEntries; ++i) {
      const ArcEntryRow& row = g_ArcFile.m_pEntries[i];
      std::printf("%-32s %10d %10d\n", row.name, row.size, g_ArcFile.m_pEntries[i + 1].offset - row.offset);
    }
  } else if (names.empty()) {
    for (int32_t i = 0; i < g_ArcFile.m_nEntries; ++i)
      if (!Extract(g_ArcFile.m_pEntries[i], outDir)) ++failures;
  } else {
    for (const char* name : names) {
      const ArcEntryRow* row = g_ArcFile.FindEntry(PathBaseName(name));
      if (!row) {
        std::fprintf(stderr, "qz09unpack: %s is not in the archive\n", name);
        ++failures;
      } else if (!Extract(*row, outDir)) {
        ++failures;
      }
    }
  }
  g_ArcFile.Close();
  return failures ? 1 : 0;
}
