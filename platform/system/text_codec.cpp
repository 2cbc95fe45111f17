#include "platform/system/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

enum Direction { kToCp932, kToUtf8, kDirectionCount };

// Opening a converter allocates (and loads its modules), and texts are
// converted every frame, the log from any thread, so each thread opens both
// directions together on its first conversion (at start-up for the main
// thread, whose log starts then) and closes them when it ends.
class Converters {
 public:
  Converters() {
    m_Cd[kToCp932] = iconv_open("CP932", "UTF-8");
    m_Cd[kToUtf8] = iconv_open("UTF-8", "CP932");
  }
  ~Converters() {
    for (iconv_t cd : m_Cd) {
      if (cd != kInvalid) iconv_close(cd);
    }
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;

  // The converter for d in its initial shift state, whatever the last text left.
  iconv_t Get(Direction d) {
    iconv_t cd = m_Cd[d];
    if (cd != kInvalid) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }

  static inline const iconv_t kInvalid = (iconv_t)-1;

 private:
  iconv_t m_Cd[kDirectionCount];
};

thread_local Converters t_Converters;

size_t Convert(Direction d, const char* from, const char* in, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  if (in == nullptr) return 0;
  iconv_t cd = t_Converters.Get(d);
  if (cd == Converters::kInvalid) {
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
  *dst = '\0';
  return static_cast<size_t>(dst - out);
}

}  // namespace

size_t Utf8ToCp932(const char* utf8, char* out, size_t capacity) {
  return Convert(kToCp932, "UTF-8", utf8, out, capacity);
}

size_t Cp932ToUtf8(const char* cp932, char* out, size_t capacity) {
  return Convert(kToUtf8, "CP932", cp932, out, capacity);
}

}  // namespace platform
