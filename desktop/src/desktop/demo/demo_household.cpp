/*
 * Tells the made-up household's vault apart through the client library's record and builds the
 * sentences shown when the demo cannot be opened. The marker test feeds the lookup of the current
 * vault, and that lookup decides whether the nothing-sent note exists; both failure texts go
 * through one helper.
 */
#include "desktop/demo/demo_household.h"

#include <system_error>

#include "client/demo_households.h"
#include "decisions/i18n/plural_text.h"
#include "desktop/app_paths.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {

namespace {

std::string demo_failed_with(std::string why, const decisions::UiLocale& locale) {
  return decisions::i18n_text("money", "demo_failed", {{"why", std::move(why)}}, locale);
}

}  // namespace

bool gui_vault_has_demo_household(const fs::path& vault) {
  return client::is_demo_household(vault);
}

std::optional<fs::path> demo_household_vault() {
  // Looked up on each call and not kept here, so the answer follows a change of vault.
  fs::path vault = current_vault_dir();
  if (!gui_vault_has_demo_household(vault)) return std::nullopt;
  return vault;
}

std::optional<std::string> demo_nothing_sent_note(std::string_view word) {
  if (!demo_household_vault()) return std::nullopt;
  return std::string(word) + ": this is the made-up household, so nothing is sent";
}

std::string demo_not_household_text(const decisions::UiLocale& locale) {
  return demo_failed_with(std::string(kDemoNotHouseholdWhy), locale);
}

std::optional<std::string> demo_failed_text(const std::optional<std::string>& error,
                                            const decisions::UiLocale& locale) {
  if (!error) return std::nullopt;
  // The sentence goes on after {why}, so the error gets its full stop here: "no route" reads "no
  // route. Your own money is untouched."
  return demo_failed_with(*error + ".", locale);
}

}  // namespace tavrin::desktop
