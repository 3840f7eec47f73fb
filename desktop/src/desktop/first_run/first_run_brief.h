// The words of first run's first screen ("screen A"), all in one object for the page: the
// question and where the next minutes go, the controls' texts, the set-up texts of this edition,
// and the loose words of the screen, in the person's language. The page holds no texts of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/locale.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The key's "firstrun" (or "phone") text along the locale's chain, placeholders as written; ""
// when no locale of the chain has it.
std::string firstrun_text(std::string_view key, const decisions::UiLocale& locale);
std::string phone_text(std::string_view key, const decisions::UiLocale& locale);

// The brief for the page's locale tag ("en" when none; the vault's configured locale is not
// consulted): `screenA` and its journey and chrome, `compact`, `demoAction`, the six set-up texts,
// `exampleLine` and `words`. Texts a catalog lacks fall back as each field says; never fails.
nlohmann::ordered_json build_first_run_brief(const std::optional<std::string>& locale);
// The same from `table`'s catalogs.
nlohmann::ordered_json build_first_run_brief(const decisions::TranslationTable& table,
                                             const std::optional<std::string>& locale);

// `first_run_brief`.
CommandTable first_run_brief_command_table();

}  // namespace tavrin::desktop
