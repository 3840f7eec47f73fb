// The desktop keyring, where the account's refresh token is kept: password items of the Secret
// Service (libsecret) found by their `target` attribute. Nothing here prompts: a locked keyring,
// a missing collection or no session bus is reported as ErrorKind::unavailable, and the caller
// decides; there is no fallback to a plain file. Tests put a keyring of their own in its place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::desktop::account {

class Keyring {
 public:
  virtual ~Keyring() = default;
  // The secret of the newest item whose `target` is `target`; none when there is no such item.
  virtual Result<std::optional<std::string>> lookup(std::string_view target) = 0;
  // Replaces every item of `target` with one labelled `label` holding `secret`.
  virtual Result<void> store(std::string_view target, std::string_view label, std::string_view secret) = 0;
  // Removes every item of `target`; none there is a success.
  virtual Result<void> remove(std::string_view target) = 0;
};

// The Secret Service of the session bus. Calls are serialised; a connection that failed is
// dropped, so the next call connects afresh (a keyring started later is found).
Keyring& secret_service_keyring();

// The keyring the account uses: the Secret Service unless a test has put another in its place.
Keyring& account_keyring();
// Puts `keyring` in place of the Secret Service until called with null. Tests only.
void use_keyring_for_tests(Keyring* keyring);

}  // namespace tavrin::desktop::account
