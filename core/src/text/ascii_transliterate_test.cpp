/*
 * Compares transliterated text with exact expected strings, then covers malformed input and
 * concurrent calls. Non-ASCII input is spelled as UTF-8 byte escapes, which keeps the cases
 * independent of the source file's encoding.
 */
#include "text/ascii_transliterate.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tavrin::text {
namespace {

TEST(AsciiTransliteration, ClosestAsciiFormsOfEveryScript) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Some literals are split because a hex escape takes every hex digit after it: "\x9fe" would be
  // read as one value.
  const Case cases[] = {
      {"Backup Disk 2!", "Backup Disk 2!"},
      {"\xc3\x84rlig Disk", "Arlig Disk"},  // Ärlig
      {"stra\xc3\x9f"
       "e",
       "strasse"},  // ß
      {"\xc5\x81\xc3\xb3"
       "d\xc5\xba",
       "Lodz"},                                                        // Łódź
      {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", "Moskva"},  // Москва
      {"\xe6\x9d\xb1\xe4\xba\xac", "dong jing"},                       // 東京
  };
  for (const auto& c : cases) EXPECT_EQ(to_ascii_transliteration(c.in), c.out) << c.in;
}

TEST(AsciiTransliteration, IllFormedBytesAreNotAscii) {
  const std::string out = to_ascii_transliteration(
      "a\xff"
      "b");
  EXPECT_EQ(out.front(), 'a');
  EXPECT_EQ(out.back(), 'b');
  EXPECT_NE(out, "ab");
  // The bad byte becomes U+FFFD, three bytes in UTF-8, so indexes 1 to 3 are checked here.
  for (std::size_t i = 1; i + 1 < out.size(); ++i) EXPECT_GE(static_cast<unsigned char>(out[i]), 0x80u);
}

// Each thread has its own transliterator; many at once give the same answers.
TEST(AsciiTransliteration, ThreadsDoNotShareState) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element and nothing reallocates.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] {
      for (int n = 0; n < 50; ++n) results[i] = to_ascii_transliteration("\xc3\x84pple \xc3\xb6l");
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "Apple ol");
}

}  // namespace
}  // namespace tavrin::text
