/*
 * Carries out the two steps of an e-mailed code sign-in: asking for a code, then exchanging it for
 * tokens. Both refuse a missing project before any request and pass the reply through
 * auth_error_text, so a refusal comes back as an Error. Nothing is kept between the two calls, so
 * the caller passes the address again.
 */
#include "desktop/account/sign_in.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "desktop/account/auth_request.h"
#include "desktop/account/credential.h"
#include "desktop/account/tokens.h"
#include "desktop/app_log.h"

namespace tavrin::desktop::account {

bool plausible_email_address(std::string_view email) {
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  if (email.find('.', at + 1) == std::string_view::npos) return false;
  if (at + 1 < email.size() && email[at + 1] == '.') return false;
  if (email.ends_with('.')) return false;
  return email.find(' ') == std::string_view::npos;
}

Result<void> send_sign_in_code(const std::optional<AuthProject>& project, std::string_view email) {
  if (!project) return fail(ErrorKind::unavailable, std::string(kNoAccountText));
  if (!plausible_email_address(email)) return fail(ErrorKind::invalid_input, "invalid-email");
  // "app_windows" is what the hosted service's sign-ups from the desktop app are counted under.
  const nlohmann::json body{
      {"email", email}, {"create_user", true}, {"data", {{"signup_source", "app_windows"}}}};
  auto sent = auth_error_text(auth_post(*project, "/auth/v1/otp", body.dump()));
  if (!sent) return fail(std::move(sent.error()));
  return {};
}

Result<void> verify_sign_in_code(const std::optional<AuthProject>& project, std::string_view email,
                                 std::string_view code, const std::function<void()>& hand_over) {
  if (!project) return fail(ErrorKind::unavailable, std::string(kNoAccountText));
  const nlohmann::json body{{"type", "email"}, {"email", email}, {"token", code}};
  auto reply = auth_error_text(auth_post(*project, "/auth/v1/verify", body.dump()));
  if (!reply) return fail(std::move(reply.error()));
  auto parsed = codec::parse_json(*reply);
  if (!parsed) return fail(std::move(parsed.error()));
  // Parsing also caches the access token, which the hand-over can then use without a refresh.
  auto tokens = parse_token_reply(*parsed, static_cast<std::int64_t>(unix_now_secs()));
  if (!tokens) return fail(std::move(tokens.error()));
  // Must come before `hand_over`: a run that found no stored credential would treat the account as
  // signed out.
  if (auto stored = store_account_credential({std::string(email), tokens->refresh_token}); !stored)
    return stored;
  append_app_log("account", "signed in with an emailed code");
  hand_over();
  return {};
}

}  // namespace tavrin::desktop::account
