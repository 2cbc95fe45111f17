// The text the error box is given: a log taller than the screen is cut to
// its last lines after a line pointing to log.txt; a short one is shown
// whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/message_box.h"

namespace {

const std::string kNote = "…… 前の行は省略しました。ログの全文は log.txt にあります\n";

// count log lines "line 0\r\n" ... with the last one ended or not.
std::string Log(int count, bool lastEnded = true) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += "line " + std::to_string(i);
    if (i + 1 < count || lastEnded) s += "\r\n";
  }
  return s;
}

// Lines first .. count-1 as the box shows them.
std::string Shown(int first, int count, bool lastEnded = true) {
  std::string s;
  for (int i = first; i < count; ++i) {
    s += "line " + std::to_string(i);
    if (i + 1 < count || lastEnded) s += "\n";
  }
  return s;
}

TEST(ErrorBoxText, FitsTheScreen) {
  // A line takes 20 pixels and the box's frame and button 120: a 480-pixel
  // screen holds 18 lines, a 768-pixel one 32.
  EXPECT_EQ(platform::ErrorBoxLineCapacity(480), 18);
  EXPECT_EQ(platform::ErrorBoxLineCapacity(768), 32);
  EXPECT_EQ(platform::ErrorBoxLineCapacity(100), 2);  // the note and the last line at least

  struct Case {
    const char* name;
    std::string log;
    int screenHeight;
    std::string expect;
  };
  const Case cases[] = {
      {"ShortLogWhole", Log(5), 480, Shown(0, 5)},
      {"JustFits", Log(18), 480, Shown(0, 18)},
      {"OneLineTooMany", Log(19), 480, kNote + Shown(2, 19)},
      // The device report with a fatal line at its end: about 55 lines.
      {"LongLogOnA480Screen", Log(55), 480, kNote + Shown(38, 55)},
      {"LongLogOnA768Screen", Log(55), 768, kNote + Shown(24, 55)},
      {"LastLineWithoutItsEnd", Log(30, false), 480, kNote + Shown(13, 30, false)},
      {"Empty", "", 480, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = platform::ErrorBoxText(c.log.c_str(), c.screenHeight);
    EXPECT_EQ(text, c.expect);
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_LE(lines, platform::ErrorBoxLineCapacity(c.screenHeight));
  }
}

}  // namespace
