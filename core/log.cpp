#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "platform/system/message_box.h"
#include "platform/system/text_codec.h"

namespace {

// Formats a UTF-8 format string as CP932 into out (cut to capacity).
void FormatCp932(char* out, size_t capacity, const char* format, va_list args) {
  char fmt[8192];
  platform::Utf8ToCp932(format, fmt, sizeof fmt);
  std::vsnprintf(out, capacity, fmt, args);
}

}  // namespace

// Constructed first of all static objects (see core/chain.cpp), so that the
// header line is in place before anything can log.
CLogBuffer g_LogBuffer __attribute__((init_priority(101)));

CLogBuffer::CLogBuffer() {
  m_szText[0] = '\0';
  m_pWrite = m_szText;
  m_bFatal = 0;
  Printf("Vessar動作記録 --------------------------------------------- \r\n");
}

void CLogBuffer::Append(const char* line) {
  size_t len = std::strlen(line);
  // A line goes in only when it ends before the last byte; a full log drops
  // later lines and keeps the earlier ones.
  if (m_pWrite + len < m_szText + sizeof(m_szText) - 1) {
    std::memcpy(m_pWrite, line, len + 1);
    m_pWrite += len;
  }
}

void CLogBuffer::Printf(const char* format, ...) {
  static char line[8192];
  va_list args;
  va_start(args, format);
  FormatCp932(line, sizeof line, format, args);
  va_end(args);
  Append(line);
}

void CLogBuffer::PrintfError(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  FormatCp932(line, sizeof line, format, args);
  va_end(args);
  Append(line);
  m_bFatal = 1;
}

void CLogBuffer::Reset() {
  m_pWrite = m_szText;
  m_szText[0] = '\0';
}

void CLogBuffer::Flush() {
  if (m_szText[0] == '\0') return;
  Printf("---------------------------------------------------------- \r\n");
  // The file first: the box, cut to the screen, points to it for the whole
  // log, and it is in place while the box waits. A log that cannot be
  // written is told on standard error, the one place left.
  int error = 0;
  if (WriteWholeFile("./log.txt", m_szText, static_cast<int32_t>(m_pWrite - m_szText), &error) != 0)
    std::fprintf(stderr, "qz09: the log cannot be written to log.txt: %s\n", WriteErrorText(error));
  if (m_bFatal) {
    char caption[8];
    platform::Utf8ToCp932("log", caption, sizeof caption);
    platform::ShowErrorBox(caption, m_szText);
  }
}
