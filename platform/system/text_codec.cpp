#include "platform/system/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

size_t Convert(const char* to, const char* from, const char* in, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  if (in == nullptr) return 0;
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) {
    // No converter: keep the ASCII and mark the rest.
    size_t n = 0;
    for (; in[n] != '\0' && n + 1 < capacity; ++n) {
      out[n] = (static_cast<unsigned char>(in[n]) < 0x80) ? in[n] : '?';
    }
    out[n] = '\0';
    return n;
  }
  char* src = const_cast<char*>(in);
  size_t srcLeft = std::strlen(in);
  char* dst = out;
  size_t dstLeft = capacity - 1;
  while (srcLeft > 0 && dstLeft > 0) {
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != (size_t)-1) break;
    if (errno == EILSEQ || errno == EINVAL) {
      // Skip one unconvertible source character: one byte, or a whole UTF-8 sequence.
      size_t skip = 1;
      unsigned char c = static_cast<unsigned char>(*src);
      if (std::strcmp(from, "UTF-8") == 0 && c >= 0xC0) {
        skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (skip > srcLeft) skip = srcLeft;
      } else if (std::strcmp(from, "CP932") == 0 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && srcLeft >= 2) {
        skip = 2;
      }
      src += skip;
      srcLeft -= skip;
      *dst++ = '?';
      --dstLeft;
    } else {
      break;  // E2BIG: output full, cut here.
    }
  }
  iconv_close(cd);
  *dst = '\0';
  return static_cast<size_t>(dst - out);
}

}  // namespace

size_t Utf8ToCp932(const char* utf8, char* out, size_t capacity) {
  return Convert("CP932", "UTF-8", utf8, out, capacity);
}

size_t Cp932ToUtf8(const char* cp932, char* out, size_t capacity) {
  return Convert("UTF-8", "CP932", cp932, out, capacity);
}

}  // namespace platform
