// The product account's sign-in kept between runs: the e-mail address and the latest refresh
// token, as one keyring item whose secret is the compact JSON {"email":…,"refresh_token":…}.
// Only the keyring holds it: nothing here writes a file or logs a token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::desktop::account {

struct AccountCredential {
  std::string email;  // exactly as the person typed it
  std::string refresh_token;
  bool operator==(const AccountCredential&) const = default;
};

// The keyring item's target, also its label: "Quobel/account-refresh-token".
std::string credential_target();

// The item's secret: {"email":…,"refresh_token":…}, compact, in that order.
std::string credential_blob(const AccountCredential& credential);
// The credential a secret holds: a JSON object with `email` and `refresh_token` both present,
// both texts, each once (other keys are ignored); none for anything else.
std::optional<AccountCredential> parse_credential_blob(std::string_view blob);

// The stored credential; none when nobody is signed in or the item cannot be read. When no
// keyring answers, the person counts as signed out, and the app log says why once ("account"),
// until the keyring answers again.
std::optional<AccountCredential> read_account_credential();
// Stores `credential`, replacing the one stored; the keyring's failure otherwise.
Result<void> store_account_credential(const AccountCredential& credential);
// Removes the stored credential; every failure is ignored.
void delete_account_credential();

}  // namespace tavrin::desktop::account
