/*
 * Checks the hashing, HMAC, base64, comparison and wiping functions against known answers. Each
 * digest is computed three ways, in one call, as raw bytes turned to hex and one byte at a time,
 * so a fault in one path shows up against the same expected text.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::crypto {
namespace {

// Published vectors: RFC 1321 and FIPS 180 for the hashes, RFC 4231 case 2 for the HMAC,
// RFC 4648 for base64.
TEST(Crypto, DigestsHmacAndBase64MatchThePublishedVectors) {
  struct Case {
    Hash hash;
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {Hash::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Hash::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Hash::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(digest_hex(c.hash, c.input), c.hex);
    EXPECT_EQ(to_hex(digest(c.hash, c.input)), c.hex);
    // Piece by piece, a byte at a time, the same digest.
    Hasher hasher(c.hash);
    for (char ch : c.input) hasher.update(&ch, 1);
    EXPECT_EQ(hasher.finish_hex(), c.hex);
  }
  EXPECT_EQ(to_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The first entry spells out the pair type because nested braces alone give the loop nothing to
  // deduce. Inputs of 1, 2 and 3 bytes cover two, one and no padding signs.
  for (const auto& [bytes, text] : {std::pair<std::string, std::string>{"", ""},
                                    {"f", "Zg=="},
                                    {"fo", "Zm8="},
                                    {"foo", "Zm9v"},
                                    {"foobar", "Zm9vYmFy"},
                                    {std::string("\0\xff", 2), "AP8="}})
    EXPECT_EQ(base64_encode(bytes), text) << text;
  // The explicit length keeps the bytes after the leading NUL, which a plain literal would lose.
  EXPECT_EQ(to_hex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

TEST(Crypto, ConstantTimeEqualityComparesSizeAndEveryByte) {
  EXPECT_TRUE(equal_in_constant_time("", ""));
  EXPECT_TRUE(equal_in_constant_time("token", "token"));
  EXPECT_FALSE(equal_in_constant_time("token", "tokem"));
  EXPECT_FALSE(equal_in_constant_time("token", "token "));
  EXPECT_FALSE(equal_in_constant_time("", "t"));
  std::string secret = "secret";
  wipe(secret.data(), secret.size());
  // Wiping zeroes the bytes but leaves the string's size at six.
  EXPECT_EQ(secret, std::string(6, '\0'));
}

}  // namespace
}  // namespace tavrin::crypto
