// Builds the data archive from a list of files. Each file is stored under
// its base name, packed with the program's own LZSS encoder; the data
// version marker of this build is added unless asked not to.
//
//   qz09pack -o qz09tr.dat [-l list.txt] [--no-version-marker] file...
//
// A list file names one file per line; blank lines and lines starting with
// '#' are skipped.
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
               "usage: qz09pack -o archive [-l listfile] [--no-version-marker] file...\n"
               "  stores each file under its base name; adds the data version marker\n"
               "  (%s) of this build unless --no-version-marker is given\n",
               DATA_VERSION_ENTRY_NAME);
}

bool ReadList(const char* listPath, std::vector<std::string>* files) {
  FILE* f = std::fopen(listPath, "r");
  if (!f) {
    std::fprintf(stderr, "qz09pack: cannot read the list %s\n", listPath);
    return false;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
      line[--n] = '\0';
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || *p == '#') continue;
    files->push_back(p);
  }
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = nullptr;
  bool marker = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "-o") && i + 1 < argc) {
      output = argv[++i];
    } else if (!std::strcmp(a, "-l") && i + 1 < argc) {
      if (!ReadList(argv[++i], &files)) return 1;
    } else if (!std::strcmp(a, "--no-version-marker")) {
      marker = false;
    } else if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
      Usage();
      return 0;
    } else if (a[0] == '-' && a[1] != '\0') {
      Usage();
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (!output || (files.empty() && !marker)) {
    Usage();
    return 2;
  }

  CArcWriter writer;
  int64_t total = 0;
  for (const std::string& path : files) {
    uint8_t* data = LoadFile(path.c_str(), 1);
    if (!data) {
      std::fprintf(stderr, "qz09pack: cannot read %s\n", path.c_str());
      return 1;
    }
    int32_t size = LastLoadedFileSize;
    bool added = writer.AddEntry(path.c_str(), data, size);
    std::free(data);
    if (!added) {
      std::fprintf(stderr, "qz09pack: cannot add %s (empty, too long or repeated base name \"%s\")\n",
                   path.c_str(), PathBaseName(path.c_str()));
      return 1;
    }
    total += size;
  }
  if (marker && !writer.AddDataVersionEntry()) {
    std::fprintf(stderr, "qz09pack: %s is already in the list\n", DATA_VERSION_ENTRY_NAME);
    return 1;
  }
  int result = writer.WriteFile(output);
  if (result != 0) {
    std::fprintf(stderr, "qz09pack: cannot write %s (%s)\n", output,
                 result == -2 ? "short write" : "cannot create or too large");
    return 1;
  }
  std::printf("%s: %d entries, %lld bytes unpacked\n", output, writer.GetEntryCount(),
              static_cast<long long>(total));
  return 0;
}
