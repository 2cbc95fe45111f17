// Conversion between the program's source texts (UTF-8) and the Shift-JIS
// (code page 932) bytes in which texts are stored, logged and drawn.
#pragma once
#include <cstddef>

namespace platform {

// Converts NUL-terminated UTF-8 to CP932 into out (capacity bytes, always
// NUL-terminated when capacity > 0). Characters CP932 lacks become '?'.
// Returns the length written, without the NUL.
size_t Utf8ToCp932(const char* utf8, char* out, size_t capacity);

// Converts NUL-terminated CP932 to UTF-8 in the same way; invalid bytes become '?'.
size_t Cp932ToUtf8(const char* cp932, char* out, size_t capacity);

}  // namespace platform
