// The text codec keeps its converters open between texts, one set per
// thread: what one text leaves behind must not reach the next, and threads
// converting at once must not see each other's work.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/system/text_codec.h"

namespace {

std::string ToCp932(const char* utf8) {
  char out[256];
  const size_t n = platform::Utf8ToCp932(utf8, out, sizeof out);
  return std::string(out, n);
}

std::string ToUtf8(const std::string& cp932) {
  char out[256];
  const size_t n = platform::Cp932ToUtf8(cp932.c_str(), out, sizeof out);
  return std::string(out, n);
}

TEST(TextCodec, ACutOrBadTextLeavesTheNextOneWhole) {
  const std::string kana = ToCp932("かな");
  ASSERT_EQ(kana, "\x82\xa9\x82\xc8");
  // A lone lead byte at the end, a cut UTF-8 sequence, an output cut short.
  EXPECT_EQ(ToUtf8("\x82"), "?");
  EXPECT_EQ(ToCp932("\xe3\x81"), "?");
  char small[3];
  EXPECT_EQ(platform::Utf8ToCp932("かな", small, sizeof small), 2u);
  EXPECT_EQ(std::string(small), "\x82\xa9");
  EXPECT_EQ(ToCp932("かな"), kana);
  EXPECT_EQ(ToUtf8(kana), "かな");
}

TEST(TextCodec, ThreadsConvertAtOnceEachWithItsOwnResult) {
  const char* texts[] = {"弾幕", "ABC", "残機：３", "スペルカード"};
  std::vector<std::string> expected;
  for (const char* t : texts) expected.push_back(ToCp932(t));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 2000; ++i) {
        const int t = (k + i) % 4;
        if (ToCp932(texts[t]) != expected[t] || ToUtf8(expected[t]) != texts[t]) ++wrong[k];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(wrong[k], 0) << k;
}

}  // namespace
