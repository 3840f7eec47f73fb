/*
 * Turns a token reply into tokens, keeps the latest access token in one slot for the process, and
 * renews it with the refresh token. A refresh picks the credential, posts it, lets
 * parse_token_reply check the answer and fill the slot, and then stores the new refresh token. One
 * lock spans that whole sequence, while the other covers only the copying in or out of the slot,
 * so readers of the slot do not wait for the network.
 */
#include "desktop/account/tokens.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <mutex>

#include "codec/json_read.h"
#include "desktop/account/auth_request.h"
#include "desktop/app_log.h"

namespace tavrin::desktop::account {

namespace {

std::mutex cache_mu;
std::optional<CachedToken> cache;

std::mutex refresh_mu;

// A whole number within the signed 64-bit range.
std::optional<std::int64_t> whole_i64(const nlohmann::json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end()) return std::nullopt;
  // Unsigned is tested first because is_number_integer() is true for unsigned values too, and
  // 18446744073709551615 read as signed would come out as -1.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// Keeps the error's kind but masks the secret, since a service's text may quote the token it was
// sent.
std::unexpected<Error> hidden(Error error, std::string_view secret) {
  Error out(error.kind(), hide_secret(error.to_string(), secret));
  return fail(std::move(out));
}

}  // namespace

Result<AccountTokens> parse_token_reply(const nlohmann::json& reply, std::int64_t now) {
  const auto access = reply.is_object() ? reply.find("access_token") : reply.end();
  if (!reply.is_object() || access == reply.end() || !access->is_string())
    return fail(ErrorKind::invalid_input, "the reply had no access token");
  const auto refresh = reply.find("refresh_token");
  if (refresh == reply.end() || !refresh->is_string())
    return fail(ErrorKind::invalid_input, "the reply had no refresh token");
  AccountTokens tokens{access->get<std::string>(), refresh->get<std::string>(),
                       whole_i64(reply, "expires_at")};
  if (!tokens.expires_at)
    if (auto in = whole_i64(reply, "expires_in")) {
      std::int64_t at = 0;
      // With `now` 1800000000 and 3600 the expiry is 1800003600; a sum that overflows leaves it
      // unknown, so the token never counts as fresh.
      if (!__builtin_add_overflow(now, *in, &at)) tokens.expires_at = at;
    }
  {
    // Reached only once both tokens were found, so a refused reply leaves the earlier token in the
    // slot.
    std::lock_guard lock(cache_mu);
    cache = CachedToken{tokens.access_token, tokens.expires_at};
  }
  return tokens;
}

std::optional<CachedToken> cached_access_token() {
  std::lock_guard lock(cache_mu);
  return cache;
}

void clear_access_token_cache() {
  std::lock_guard lock(cache_mu);
  cache.reset();
}

bool token_is_fresh(const std::optional<CachedToken>& token, std::int64_t now) {
  if (!token || !token->expires_at) return false;
  std::int64_t left = 0;
  // The difference overflows only when the two are of opposite sign and far apart, so comparing
  // them settles it.
  if (__builtin_sub_overflow(*token->expires_at, now, &left)) return *token->expires_at > now;
  return left >= kFreshMarginSecs;
}

Result<AccountTokens> refresh_account_token(const AuthProject& project, const AccountCredential& credential) {
  // Taken before the credential is read: otherwise two refreshes could both send the same refresh
  // token.
  std::lock_guard lock(refresh_mu);
  // A refresh that waited for another uses the refresh token that one stored.
  const AccountCredential used = read_account_credential().value_or(credential);
  const std::string body = nlohmann::json{{"refresh_token", used.refresh_token}}.dump();
  auto reply = auth_error_text(auth_post(project, "/auth/v1/token?grant_type=refresh_token", body));
  if (!reply) return hidden(std::move(reply.error()), used.refresh_token);
  auto parsed = codec::parse_json(*reply);
  if (!parsed) return hidden(std::move(parsed.error()), used.refresh_token);
  auto tokens = parse_token_reply(*parsed, static_cast<std::int64_t>(unix_now_secs()));
  if (!tokens) return tokens;
  // Kept only when it can be; the old refresh token then stays, and the new access token serves.
  (void)store_account_credential({used.email, tokens->refresh_token});
  return tokens;
}

}  // namespace tavrin::desktop::account
