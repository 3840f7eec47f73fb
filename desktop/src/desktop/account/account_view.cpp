/*
 * Gathers what the account screen shows and turns it into one JSON reply. gather_account_facts
 * reaches the keyring, the sign-in service, the vault's config and the log, while account_view
 * builds its reply from those facts and the text catalogs. The facts are therefore gathered first,
 * and a view can be built from hand-made ones.
 */
#include "desktop/account/account_view.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <utility>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/money_round/log_throttle.h"
#include "desktop/account/auth_project.h"
#include "desktop/account/tokens.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"

namespace tavrin::desktop::account {

namespace {

using nlohmann::json;

// The screen's words: the view's key and the catalog key of the "shell" section.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kAccountWords = {{
    {"title", "account_title"},
    {"signed_out_heading", "account_qbl_signed_out_heading"},
    {"email_label", "signin_email"},
    {"email_prompt", "signin_email_prompt"},
    {"email_me_code", "signin_email_me_code"},
    {"email_invalid", "signin_email_invalid"},
    {"code_label", "signin_code"},
    {"sign_in", "signin_sign_in"},
    {"different_address", "signin_different_address"},
    {"code_sent", "signin_code_sent"},
    {"link_note", "signin_link_note"},
    {"sign_out", "account_sign_out"},
    {"favour_title", "account_qbl_favour_title"},
    {"favour_not_saved", "account_favour_not_saved"},
}};

// A missing catalog entry becomes the empty text, so the view still has a string under that key.
std::string shell_text(std::string_view key, const decisions::UiLocale& locale) {
  return decisions::i18n_text_for_pc("shell", key, locale).value_or("");
}

}  // namespace

bool favour_asking(const std::optional<json>& config) {
  if (!config || !config->is_object()) return true;
  const auto asks = config->find("kovrix_asks");
  if (asks == config->end() || !asks->is_object()) return true;
  const auto silenced = asks->find("silenced");
  // get<bool>() throws on any other type, so the type is checked first: a `silenced` of 1 or
  // "true" leaves the ask on.
  if (silenced == asks->end() || !silenced->is_boolean()) return true;
  return !silenced->get<bool>();
}

json account_view(const AccountFacts& facts, const decisions::UiLocale& locale) {
  json words = json::object();
  // Placeholders are copied as they stand here, which is how `code_sent` keeps its own.
  for (const auto& [view_key, catalog_key] : kAccountWords)
    words[std::string(view_key)] = shell_text(catalog_key, locale);
  // Null, not an empty text, marks that nobody is signed in. The key is present either way.
  words["signed_in_as"] = facts.signed_in
                              ? json(decisions::fill_placeholders(shell_text("account_signed_in_as", locale),
                                                                  {{"email", facts.signed_in->email}}))
                              : json(nullptr);

  json favour;
  favour["asking"] = facts.asking;
  if (facts.asking) {
    // Two texts are nested: the "what" text goes into the {what} of the caption. If the caption
    // itself is missing, the result is empty whatever "what" says.
    const auto available = decisions::i18n_text("shell", "favour_caption_available", locale);
    favour["caption"] = decisions::fill_placeholders(
        available.value_or(""), {{"what", shell_text("account_qbl_favour_what_happens", locale)}});
  } else {
    favour["caption"] = shell_text("account_qbl_favour_off", locale);
  }

  json view;
  view["language_offered"] = true;
  view["can_sign_in"] = facts.can_sign_in;
  view["signed_in"] = facts.signed_in.has_value();
  // The e-mail is the one part of the credential that enters the view; the refresh token must stay
  // out.
  view["email"] = facts.signed_in ? json(facts.signed_in->email) : json(nullptr);
  view["error"] = facts.error ? json(*facts.error) : json(nullptr);
  view["words"] = std::move(words);
  view["favour"] = std::move(favour);
  return view;
}

AccountFacts gather_account_facts(const std::optional<AuthProject>& project) {
  AccountFacts facts;
  facts.can_sign_in = project.has_value();
  auto credential = read_account_credential();
  if (project && credential) {
    // A failed refresh fills `error` but does not sign the person out, so both can be set at once.
    if (auto refreshed = refresh_account_token(*project, *credential); !refreshed)
      facts.error = refreshed.error().to_string();
    // The move comes after the refresh, which still needs the credential. What is kept is the copy
    // read before the refresh.
    facts.signed_in = std::move(credential);
  }
  facts.asking = favour_asking(vault_config_object());
  // The line holds both states but no e-mail, so a change of either state makes a new line for the
  // throttle.
  const std::string line =
      fmt::format("account screen: {}, favour asks {}", facts.signed_in ? "signed in" : "signed out",
                  facts.asking ? "on" : "off");
  if (decisions::log_throttle_allows("account", line)) append_app_log("account", line);
  return facts;
}

}  // namespace tavrin::desktop::account
