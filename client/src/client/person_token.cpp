/*
 * Keeps a token in the private folder as 64 hex digits and compares offered ones with it. Checking
 * goes through person_token, so the first check may itself make the token.
 */
#include "client/person_token.h"

#include "base/crypto.h"
#include "client/person_stamp.h"
#include "client/private_file.h"
#include "text/char_class.h"

namespace tavrin::client {
namespace {

constexpr std::size_t kTokenSize = 64;
constexpr const char* kTokenName = "person-token";

std::string hex_token(std::string_view random_bytes) {
  // 32 bytes become 64 digits, the size person_token asks for.
  return crypto::to_hex(random_bytes.substr(0, 32));
}

}  // namespace

std::filesystem::path person_token_path() {
  return person_stamp_key_path().parent_path() / kTokenName;
}

Result<std::string> person_token() {
  auto token = private_secret(kTokenName, "the person's token", kTokenSize, hex_token);
  // The size alone doesn't prove the content, so 64 other characters are wiped and refused here.
  if (token && !text::is_lower_hex(*token)) {
    crypto::wipe(token->data(), token->size());
    return fail(Error("the person's token is not 64 hex digits"));
  }
  return token;
}

bool person_token_matches(std::string_view offered) {
  auto token = person_token();
  if (!token) return false;
  const bool same = token->size() == offered.size() && crypto::equal_in_constant_time(*token, offered);
  crypto::wipe(token->data(), token->size());
  return same;
}

}  // namespace tavrin::client
