// The account screen's one reply (`account`): whether this edition can sign in, who is signed
// in, every word of the screen in the person's language, and the monthly favour-ask switch.
// Built afresh on each call; while signed in that costs one token refresh.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "desktop/account/auth_project.h"
#include "desktop/account/credential.h"

namespace tavrin::desktop::account {

// What the view is drawn from.
struct AccountFacts {
  bool can_sign_in = false;                    // the edition has a sign-in project
  std::optional<AccountCredential> signed_in;  // with a project and a stored credential
  std::optional<std::string> error;            // the refresh made while building the view
  bool asking = true;                          // the favour ask is on
};

// The favour ask is on unless `config` (a parsed config.json) holds `kovrix_asks.silenced` true;
// anything that is not an object with a boolean there counts as asking.
bool favour_asking(const std::optional<nlohmann::json>& config);

// The view: {language_offered, can_sign_in, signed_in, email, error, words, favour}; a word missing
// from every catalog is the empty text, `code_sent` keeps its "{address}", `signed_in_as` is null
// when nobody is signed in.
nlohmann::json account_view(const AccountFacts& facts, const decisions::UiLocale& locale);

// The facts with `project` (this build's, for the command): the keyring, one refresh when signed
// in, and the current vault's config.json. Writes the diagnostic line ("account", at most once in
// 600 s for the same line).
AccountFacts gather_account_facts(const std::optional<AuthProject>& project);

}  // namespace tavrin::desktop::account
