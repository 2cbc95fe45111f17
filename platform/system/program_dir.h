// The directory that holds the program file, with a trailing '/'. The data
// archive is found next to the program, whatever the current directory.
#pragma once
#include <cstddef>

namespace platform {

// Writes the directory into out (capacity bytes, NUL-terminated); returns its
// length, or 0 when it cannot be found (out is then "").
size_t GetProgramDirectory(char* out, size_t capacity);

}  // namespace platform
