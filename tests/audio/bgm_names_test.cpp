// Music names: the wave name derived from a MIDI path, the loop-point file
// name, and the loop-point file's text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/bgm_loop_file.h"
#include "audio/bgm_dispatch.h"

namespace {

struct WaveNameCase {
  const char* name;
  const char* path;
  int nResult;
  const char* expected;
};

// A path that fails gives -1 and an empty output; a last component without a dot is copied
// unchanged.
TEST(BgmNamesTest, WaveNameReplacesTheLastComponentsExtension) {
  const std::string long254(250, 'a');
  // 4 + 247 + 4 = 255 characters; "mid" becomes "wav", so the output is 255 too.
  const std::string fits = "bgm/" + long254.substr(0, 247) + ".mid";   // 255 characters in, 255 out
  // 4 + 246 + 2 = 252 characters; ".m" becomes ".wav", two longer, 254.
  const std::string grows = "bgm/" + long254.substr(0, 246) + ".m";  // 252 in, 254 out: fits
  // 4 + 250 + 2 = 256 characters, one more than fits.
  const std::string over = "bgm/" + long254 + ".m";                    // 256 in: does not fit
  // Keeps everything up to and including the dot, then appends "wav".
  const std::string fitsWave = fits.substr(0, fits.size() - 3) + "wav";
  const std::string growsWave = grows.substr(0, grows.size() - 1) + "wav";
  // Only the extension after the last dot of the last component is replaced; a dot in a directory,
  // after a slash or a backslash, is left alone.
  const WaveNameCase cases[] = {
      {"Plain", "bgm/qz09_01.mid", 0, "bgm/qz09_01.wav"},
      {"ShortExtension", "bgm/a.m", 0, "bgm/a.wav"},
      {"LongExtension", "bgm/a.midi", 0, "bgm/a.wav"},
      {"EmptyExtension", "bgm/a.", 0, "bgm/a.wav"},
      {"NoDot", "bgm/title", 0, "bgm/title"},
      {"DotOnlyInDirectory", "bgm.old/title", 0, "bgm.old/title"},
      {"DotInDirectoryAndName", "bgm.old/t.mid", 0, "bgm.old/t.wav"},
      {"BackslashDirectory", "bgm.d\\title", 0, "bgm.d\\title"},
      {"TwoDots", "bgm/a.b.mid", 0, "bgm/a.b.wav"},
      {"Empty", "", -1, ""},
      {"Null", nullptr, -1, ""},
      {"FitsExactly", fits.c_str(), 0, fitsWave.c_str()},
      {"GrowsButFits", grows.c_str(), 0, growsWave.c_str()},
      {"TooLong", over.c_str(), -1, ""},
  };
  for (const WaveNameCase& c : cases) {
    char szOut[BGM_NAME_SIZE];
    // Filled with 'x' so a result that is not terminated or not emptied on failure shows up.
    std::memset(szOut, 'x', sizeof szOut);
    EXPECT_EQ(MakeBgmWaveName(c.path, szOut, sizeof szOut), c.nResult) << c.name;
    EXPECT_STREQ(szOut, c.expected) << c.name;
  }
  // "bgm/a.wav" needs 10 bytes with its terminator and fails in 8; "b/a.wav" needs exactly 8.
  char szSmall[8];
  EXPECT_EQ(MakeBgmWaveName("bgm/a.mid", szSmall, sizeof szSmall), -1);
  EXPECT_STREQ(szSmall, "");
  EXPECT_EQ(MakeBgmWaveName("b/a.mid", szSmall, sizeof szSmall), 0);
  EXPECT_STREQ(szSmall, "b/a.wav");
}

TEST(BgmNamesTest, LoopNameAppendsSli) {
  char szOut[BGM_NAME_SIZE];
  EXPECT_EQ(MakeBgmLoopName("bgm/qz09_01.wav", szOut, sizeof szOut), 0);
  EXPECT_STREQ(szOut, "bgm/qz09_01.wav.sli");
  const std::string n251(251, 'w');
  // 251 + ".sli" = 255 characters, which fits; 252 would give 256 and fails below.
  EXPECT_EQ(MakeBgmLoopName(n251.c_str(), szOut, sizeof szOut), 0);
  EXPECT_EQ(std::strlen(szOut), 255u);
  const std::string n252(252, 'w');
  EXPECT_EQ(MakeBgmLoopName(n252.c_str(), szOut, sizeof szOut), -1);
  EXPECT_STREQ(szOut, "");
  EXPECT_EQ(MakeBgmLoopName("", szOut, sizeof szOut), -1);
}

struct LoopTextCase {
  const char* name;
  std::string text;
  int nResult;
  int64_t llStart, llLength;
};

TEST(BgmLoopFileTest, ParsesBothKeysAnywhere) {
  // Both keys must be present, in either order, anywhere in the text, each with at least one
  // digit; a sign and spaces may come before the digits. A start too large saturates at 1 << 40.
  const LoopTextCase cases[] = {
      {"Written", WriteBgmLoopFile(441000, 1323000), 0, 441000, 1323000},
      {"EitherOrder", "LoopLength=20\r\nLoopStart=10", 0, 10, 20},
      {"SpacesAndSigns", "x LoopStart=   +7 LoopLength= -3", 0, 7, -3},
      {"OtherText", "[loop]\nname=a\nLoopStart=5;LoopLength=6;", 0, 5, 6},
      {"OnlyStart", "LoopStart=5", -1, 0, 0},
      {"OnlyLength", "LoopLength=5", -1, 0, 0},
      {"NoDigits", "LoopStart=abc LoopLength=4", -1, 0, 0},
      {"SignOnly", "LoopStart=- LoopLength=4", -1, 0, 0},
      {"Saturates", "LoopStart=99999999999999999999999 LoopLength=1", 0, int64_t(1) << 40, 1},
      {"CutInKey", "LoopLength=4 LoopStar", -1, 0, 0},
      {"Empty", "", -1, 0, 0},
  };
  for (const LoopTextCase& c : cases) {
    // Preset to -1 so fields a successful parse leaves unset would show.
    BgmLoopFile loop{-1, -1};
    EXPECT_EQ(ParseBgmLoopFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), &loop), c.nResult)
        << c.name;
    if (c.nResult == 0) {
      EXPECT_EQ(loop.llLoopStart, c.llStart) << c.name;
      EXPECT_EQ(loop.llLoopLength, c.llLength) << c.name;
    }
  }
}

// The number ends at the end of the bytes given, not at a terminator.
TEST(BgmLoopFileTest, NumberEndsAtTheTextsEnd) {
  const char text[] = "LoopLength=2 LoopStart=123456";
  BgmLoopFile loop;
  // Drops the terminator and the last three digits, so the parsed start ends at 123.
  ASSERT_EQ(ParseBgmLoopFile(reinterpret_cast<const uint8_t*>(text), sizeof text - 1 - 3, &loop), 0);
  EXPECT_EQ(loop.llLoopStart, 123);
}

struct LoopBytesCase {
  const char* name;
  int64_t llStart, llLength;
  uint32_t dwAlign, dwData;
  int nResult;
  int32_t nStart, nEnd;
};

TEST(BgmLoopFileTest, BytesUseTheBlockAlignmentAndAreClamped) {
  // Bytes are frames × block alignment, end at (start + length) × align: Stereo16 gives 4000 and
  // 20000. An end past the data is clamped to the data size rounded down to the alignment (1002 →
  // 1000); a negative start becomes 0; a zero alignment, an empty or negative length, or a start
  // past the data fails.
  const LoopBytesCase cases[] = {
      {"Stereo16", 1000, 4000, 4, 100000, 0, 4000, 20000},
      {"Mono16", 1000, 4000, 2, 100000, 0, 2000, 10000},
      {"Mono8", 1000, 4000, 1, 100000, 0, 1000, 5000},
      {"EndPastData", 1000, 1 << 30, 4, 100000, 0, 4000, 100000},
      {"StartPastData", 50000, 10, 4, 100000, -1, 0, 0},
      {"NegativeStart", -10, 100, 4, 100000, 0, 0, 360},
      {"ZeroLength", 100, 0, 4, 100000, -1, 0, 0},
      {"NegativeLength", 100, -50, 4, 100000, -1, 0, 0},
      {"Saturated", int64_t(1) << 40, int64_t(1) << 40, 4, 0xFFFFFFFFu, -1, 0, 0},
      {"HugeData", 0, int64_t(1) << 40, 4, 0xFFFFFFFFu, 0, 0, 0x7FFFFFFC},
      {"UnalignedDataEnd", 0, 1000, 4, 1002, 0, 0, 1000},
      {"NoAlignment", 0, 10, 0, 1000, -1, 0, 0},
  };
  for (const LoopBytesCase& c : cases) {
    // Preset to -1 so a failing row must be seen to write 0 into both.
    int32_t nStart = -1, nEnd = -1;
    EXPECT_EQ(BgmLoopBytes(BgmLoopFile{c.llStart, c.llLength}, c.dwAlign, c.dwData, &nStart, &nEnd), c.nResult)
        << c.name;
    EXPECT_EQ(nStart, c.nStart) << c.name;
    EXPECT_EQ(nEnd, c.nEnd) << c.name;
  }
}

}  // namespace
