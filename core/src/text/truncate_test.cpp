/*
 * Pins down where cuts may fall, first for code points and then for grapheme clusters. Escaped
 * bytes in the inputs make the byte offsets countable, and the same text is often tried with
 * limits on both sides of a boundary, to show that a character is kept whole or dropped whole.
 */
#include "text/truncate.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tavrin::text {
namespace {

TEST(Truncate, CharactersAndBytes) {
  EXPECT_EQ(first_chars("abcdef0123456789", 8), "abcdef01");
  EXPECT_EQ(first_chars("abc", 8), "abc");
  EXPECT_EQ(first_chars("\xc3\xa4\xc3\xb6\xc3\xbc", 2), "\xc3\xa4\xc3\xb6");
  EXPECT_EQ(first_chars("a\xffz", 2), "a\xff");
  // Characters of one, two and four bytes: seven bytes, three characters.
  EXPECT_EQ(char_count("a\xc3\xa4\xf0\x9f\x98\x80"), 3u);

  // The two-byte character would end at byte 11, so only nine of the ten allowed bytes are used.
  // With one letter fewer, in the next check, it ends exactly at 10 and stays.
  EXPECT_EQ(prefix_within_bytes("abcdefghi\xc3\xa9xyz", 10), "abcdefghi");
  EXPECT_EQ(prefix_within_bytes("abcdefgh\xc3\xa9xyz", 10), "abcdefgh\xc3\xa9");
  EXPECT_EQ(prefix_within_bytes("short", 10), "short");
}

TEST(Truncate, WholeGraphemeClusters) {
  struct Case {
    const char* in;
    std::size_t budget;
    const char* out;
  };
  // In the emoji case a budget of 8 has room for "x", the man and the joiner (1 + 4 + 3 bytes),
  // all whole code points, yet only "x" may remain. The full cluster ends at byte 12.
  const Case cases[] = {
      {"hello", 10, "hello"},
      {"hello", 3, "hel"},
      {"hello", 0, ""},
      // e + combining acute (3 bytes) is one cluster
      {"ae\xcc\x81z", 3, "a"},
      {"ae\xcc\x81z", 4, "ae\xcc\x81"},
      // family emoji: man ZWJ woman (11 bytes) stays whole or goes
      {"x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9y", 8, "x"},
      {"x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9y", 12, "x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"},
      // CR LF is one cluster
      {"ab\r\ncd", 3, "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(truncate_at_bytes(c.in, c.budget), c.out) << c.in << " / " << c.budget;
}

TEST(Truncate, GraphemeClustersSplitWhereAPersonSeesCharacters) {
  using V = std::vector<std::string_view>;
  // Empty text yields no clusters, not one empty cluster.
  EXPECT_EQ(grapheme_clusters(""), V{});
  EXPECT_EQ(grapheme_clusters("ab"), (V{"a", "b"}));
  EXPECT_EQ(grapheme_clusters("ae\xcc\x81z"), (V{"a", "e\xcc\x81", "z"}));
  EXPECT_EQ(grapheme_clusters("x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\r\n"),
            (V{"x", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "\r\n"}));
}

TEST(Truncate, FirstClustersKeepsWholeUserPerceivedCharacters) {
  struct Case {
    const char* in;
    std::size_t count;
    const char* out;
  };
  // Here the limit counts clusters, not bytes: three clusters of "ab\r\ncd" take four bytes, since
  // the line break counts once.
  const Case cases[] = {
      {"hello", 3, "hel"},
      {"hello", 5, "hello"},
      {"hello", 9, "hello"},
      {"hello", 0, ""},
      {"", 4, ""},
      // e + combining acute counts once, so two clusters take four bytes
      {"ae\xcc\x81z", 2, "ae\xcc\x81"},
      {"x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9y", 2, "x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"},
      {"ab\r\ncd", 3, "ab\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_clusters(c.in, c.count), c.out) << c.in << " / " << c.count;
}

}  // namespace
}  // namespace tavrin::text
