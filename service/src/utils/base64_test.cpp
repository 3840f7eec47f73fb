/*
 * Table-driven checks of both decoders and the encoder, covering each padding length, bytes that
 * are not text, and malformed input.
 */
#include "utils/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::utils {
namespace {

TEST(Base64, PaddingAndBinaryBytes) {
  struct Case {
    // A std::string with an explicit length, since the binary case contains a zero byte that would
    // end a C string.
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xd8\xff\x00\xfe", 5), "/9j/AP4="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
    // The same table read backwards, so each pair must hold in both directions.
    EXPECT_EQ(base64_decode(c.out), c.in) << c.out;
  }
  // Long input stays on one line.
  EXPECT_THAT(base64_encode(std::string(300, 'a')), Not(HasSubstr("\n")));
}

TEST(Base64, UrlFormWithoutPadding) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"", ""},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9vYmFy", "foobar"},
      {"_9j_AP4", std::string("\xff\xd8\xff\x00\xfe", 5)},
      {"Zh", std::nullopt},  // bits left over that are not zero
      {"Z", std::nullopt},
      {"Zg==", std::nullopt},
      {"/9j/", std::nullopt},
      {"Zm 8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64url_decode(c.in), c.out) << c.in;
}

TEST(Base64, DecodeRefusesAllButThePaddedStandardForm) {
  // "Zg", "Zg=", "Zm9v\n" and "Zm 9v" fail on length alone; the others have a valid length and
  // fail on a character, such as the "=" inside the first group of "Zg==Zg==".
  for (const char* bad : {"Zg", "Zg=", "Zg==Zg==", "Zm9v\n", "Z-8=", "Zm_v", "=Zm9", "Zg=a", "Zm 9v"})
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tavrin::utils
