// qz09ecl: the enemy script assembler and disassembler.
//
//   qz09ecl asm <source text> <output .ecl>
//   qz09ecl dis <.ecl file> [<output text>]
//
// The text form is described in enemy/ecl_assembler.h. Exit status 0 on
// success, 1 on a bad source or file, 2 on bad usage.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enemy/ecl_assembler.h"
#include "enemy/ecl_file.h"

namespace {

// Reads the whole file as binary into *out and returns false only when it cannot be opened, so an
// empty file still counts as read.
bool ReadAll(const char* path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

// Truncates any existing file and returns false if it cannot be opened or the write leaves the
// stream failed.
bool WriteAll(const char* path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

int Usage() {
  std::fprintf(stderr, "usage: qz09ecl asm <source text> <output .ecl>\n       qz09ecl dis <.ecl file> [<output text>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Both modes need at least a mode and an input path.
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  std::string input;
  // The input is read before the mode is checked, so an unreadable input exits with 1 whatever the
  // other arguments are.
  if (!ReadAll(argv[2], &input)) {
    std::fprintf(stderr, "qz09ecl: cannot read %s\n", argv[2]);
    return 1;
  }
  // Assembly needs exactly an input and an output path.
  if (mode == "asm" && argc == 4) {
    std::vector<uint8_t> image;
    std::string error;
    if (!AssembleEcl(input, &image, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
      return 1;
    }
    if (!WriteAll(argv[3], image.data(), image.size())) {
      std::fprintf(stderr, "qz09ecl: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (mode == "dis" && (argc == 3 || argc == 4)) {
    const char* reason = nullptr;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(input.data());
    // A nonzero result rejects the file, and only files that pass this check reach DisassembleEcl.
    if (ValidateEclFile(data, input.size(), &reason) != 0) {
      std::fprintf(stderr, "%s: not a valid script file (%s)\n", argv[2], reason);
      return 1;
    }
    std::string text = DisassembleEcl(data, input.size());
    // With no output path, the text goes to standard output.
    if (argc == 3) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (!WriteAll(argv[3], text.data(), text.size())) {
      std::fprintf(stderr, "qz09ecl: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  // Any other mode or argument count exits with status 2.
  return Usage();
}
