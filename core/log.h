// The program's log: an 8 KB Shift-JIS text kept in memory and written to
// "./log.txt" at exit. Format strings are the system's UTF-8 source texts;
// they are converted to CP932 before formatting, so every argument that is
// text must already be CP932 (file names are ASCII and so are both).
#pragma once
#include <cstdint>

class CLogBuffer {
 public:
  CLogBuffer();

  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Same as Printf, and marks the log fatal (also when the line did not fit).
  void PrintfError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Reset();
  // Final exit: closes the text, writes "./log.txt" and, when fatal, shows
  // the text in the error box (its last lines when it is taller than the
  // screen).
  void Flush();

  const char* Text() const { return m_szText; }
  bool IsFatal() const { return m_bFatal != 0; }

  char m_szText[8192];
  char* m_pWrite;
  uint8_t m_bFatal;

 private:
  void Append(const char* line);
};

extern CLogBuffer g_LogBuffer;

// The debug trace: formats nothing and writes nothing.
inline void DebugPrint(const char*, ...) {}
