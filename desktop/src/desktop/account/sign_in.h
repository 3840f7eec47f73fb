// Signing in to the product account with a one-time code sent by e-mail: the sign-in service
// mails the code (`account_send_code`), the code is exchanged for tokens (`account_verify`), the
// refresh token goes to the keyring and the access token to the service. Neither command trims
// or otherwise changes what the person typed. Blocking (20 s at most per request).
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"
#include "desktop/account/auth_project.h"

namespace tavrin::desktop::account {

// The text both commands fail with when this edition has no account.
inline constexpr std::string_view kNoAccountText = "this app has no account to sign in to";

// Whether `email` passes the address check, byte by byte: a first "@" that is not the first
// character, a "." somewhere after it but not right after it, no "." at the end, no blank.
bool plausible_email_address(std::string_view email);

// Asks the sign-in service of `project` (none: no account) to mail a code to `email`. Fails
// with kNoAccountText, "invalid-email" (the address check) or auth_error_text's text.
Result<void> send_sign_in_code(const std::optional<AuthProject>& project, std::string_view email);

// Exchanges `code` for tokens, stores {email, refresh token} in the keyring, logs "signed in with
// an emailed code" and then calls `hand_over` (the command starts one hand-over). Fails with
// kNoAccountText, auth_error_text's text, the JSON reader's, parse_token_reply's, or the keyring's
// (the access token then stays cached, nothing is stored).
Result<void> verify_sign_in_code(const std::optional<AuthProject>& project, std::string_view email,
                                 std::string_view code, const std::function<void()>& hand_over);

}  // namespace tavrin::desktop::account
