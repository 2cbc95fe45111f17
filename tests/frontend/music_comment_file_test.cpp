// The music comment parser on small texts: entries, skipped text, blank
// lines, limits cut on character boundaries, and double-byte characters
// whose trail byte is an at sign.
#include "frontend/music_comment_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Parsed {
  int count;
  MusicCmtInf entries[MUSIC_CMT_ENTRIES];
};

const Parsed& Parse(const std::string& text) {
  static Parsed p;
  p.count = ParseMusicComments(reinterpret_cast<const uint8_t*>(text.data()), text.size(), p.entries);
  return p;
}

}  // namespace

TEST(MusicComments, EntriesWithTitlesAndComments) {
  const Parsed& p = Parse(
      "header text is skipped\r\n"
      "@bgm/qz09_01.mid\r\n"
      "\r\n"
      "No.1  Night Sky\r\n"
      "first comment line\r\n"
      "\r\n"
      "second, after a blank line\n"
      "@bgm/qz09_02.mid\n"
      "No.2  Second");
  ASSERT_EQ(p.count, 2);
  EXPECT_STREQ(p.entries[0].fileName, "bgm/qz09_01.mid");
  EXPECT_STREQ(p.entries[0].title, "No.1  Night Sky");
  EXPECT_STREQ(p.entries[0].comment[0], "");  // the first line always stays empty
  EXPECT_STREQ(p.entries[0].comment[1], "first comment line");
  EXPECT_STREQ(p.entries[0].comment[2], "second, after a blank line");
  EXPECT_STREQ(p.entries[0].comment[3], "");
  EXPECT_STREQ(p.entries[1].fileName, "bgm/qz09_02.mid");
  EXPECT_STREQ(p.entries[1].title, "No.2  Second");  // no line end: the file's end
  EXPECT_STREQ(p.entries[1].comment[1], "");
}

TEST(MusicComments, LinesAfterTheEighthAreSkippedToTheNextEntry) {
  std::string text = "@a.mid\nT\n";
  for (int i = 2; i <= 10; ++i) text += "line " + std::to_string(i) + "\n";
  text += "text with an @ inside a skipped line\n@b.mid\nU\n";
  const Parsed& p = Parse(text);
  // The at sign inside the skipped line starts an entry of its own, whose
  // title is the next line whatever it begins with.
  ASSERT_EQ(p.count, 2);
  EXPECT_STREQ(p.entries[0].comment[7], "line 8");
  EXPECT_STREQ(p.entries[1].fileName, " inside a skipped line");
  EXPECT_STREQ(p.entries[1].title, "@b.mid");
  EXPECT_STREQ(p.entries[1].comment[1], "U");
}

TEST(MusicComments, LimitsCutOnCharacterBoundaries) {
  const std::string kanji = "\x89\xb9";  // one double-byte character
  std::string title;
  for (int i = 0; i < 20; ++i) title += kanji;  // 40 bytes
  std::string name(70, 'n');
  std::string line(80, 'c');
  const Parsed& p = Parse("@" + name + "\n" + title + "\n" + line + "\n");
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(std::string(p.entries[0].fileName), std::string(63, 'n'));
  // 33 bytes allowed: sixteen whole characters, never half of the 17th.
  EXPECT_EQ(std::string(p.entries[0].title).size(), 32u);
  EXPECT_EQ(std::string(p.entries[0].comment[1]), std::string(65, 'c'));
}

TEST(MusicComments, TrailByteAtSignsStartNothing) {
  // 0x81 0x40 is the full-width space: its trail byte is an at sign.
  const Parsed& p = Parse(
      "\x81\x40 before\n"
      "@x.mid\n"
      "\x81\x40title\n"
      "\x81\x40 comment\n");
  ASSERT_EQ(p.count, 1);
  EXPECT_STREQ(p.entries[0].fileName, "x.mid");
  EXPECT_STREQ(p.entries[0].title, "\x81\x40title");
  EXPECT_STREQ(p.entries[0].comment[1], "\x81\x40 comment");
}

TEST(MusicComments, AtMostThirtyTwoEntries) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "@m" + std::to_string(i) + ".mid\nT" + std::to_string(i) + "\n";
  const Parsed& p = Parse(text);
  EXPECT_EQ(p.count, MUSIC_CMT_ENTRIES);
  EXPECT_STREQ(p.entries[31].fileName, "m31.mid");
  EXPECT_EQ(Parse("").count, 0);
  EXPECT_EQ(Parse("no entries at all\r\n").count, 0);
  EXPECT_EQ(Parse("@").count, 1);
}
