// The account's tokens: what a sign-in or refresh reply yields, the access token held in memory
// (one process-wide slot, empty at start, emptied at sign-out), and the refresh of the access
// token with the stored refresh token. Lock order: the refresh lock, then the slot's own mutex;
// the slot's mutex is never held across a network or keyring call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "desktop/account/auth_project.h"
#include "desktop/account/credential.h"

namespace tavrin::desktop::account {

struct AccountTokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::int64_t> expires_at;  // Unix seconds; none when the reply did not say
};

struct CachedToken {
  std::string access_token;
  std::optional<std::int64_t> expires_at;
  bool operator==(const CachedToken&) const = default;
};

// A cached token is fresh for this many seconds before its expiry.
inline constexpr std::int64_t kFreshMarginSecs = 300;

// Reads a token reply (`reply`, the parsed body) at Unix time `now`: `access_token` and
// `refresh_token` must be texts ("the reply had no access token", "the reply had no refresh
// token"); `expires_at` is the reply's when it is a whole number, else `now` + `expires_in` when
// that is one, else unknown (floating-point numbers count as absent). On success the slot holds
// the new access token.
Result<AccountTokens> parse_token_reply(const nlohmann::json& reply, std::int64_t now);

// A copy of the slot.
std::optional<CachedToken> cached_access_token();
void clear_access_token_cache();
// A token with a known expiry at least kFreshMarginSecs after `now`; an empty slot or an unknown
// expiry is not fresh.
bool token_is_fresh(const std::optional<CachedToken>& token, std::int64_t now);

// Renews the access token, one refresh at a time: the stored credential (else `credential`) is
// sent to <url>/auth/v1/token?grant_type=refresh_token, the reply read by parse_token_reply,
// and its refresh token stored under the same e-mail (a failure to store is ignored). Fails
// with the texts of auth_error_text, the JSON reader's text or parse_token_reply's; the slot
// and the stored credential are then left as they were.
Result<AccountTokens> refresh_account_token(const AuthProject& project, const AccountCredential& credential);

}  // namespace tavrin::desktop::account
