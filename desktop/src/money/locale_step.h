// The language-and-country step of the bookkeeping edition: the screen languages and country
// markets the app offers, what the step shows and whether it must ask, and storing the person's
// choice as the `locale` of the vault's config.json, which the service reads too.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/language_setting.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop::money {

// The locales that have an "app" catalog and whose tag holds no "-" (sv-FI is a region's
// catalog, not a language), in byte order.
std::vector<std::string> language_choices();

// The first of the system's language tags whose language is offered, else English; the regions
// read from the system's region, when it gives one.
decisions::ParsedLocaleTag choose_locale_from_os(std::span<const std::string> os_languages,
                                                 const std::optional<std::string>& os_region);

// The country codes of the market table, sorted.
std::vector<std::string> market_codes();

// The tag the screens use: the language alone, or the language, "-" and the first region.
std::string locale_tag_text(const decisions::ParsedLocaleTag& tag);

// What the step shows for a stored locale text (as configured_locale gives it): `asks` is false
// only when it reads as a locale; the texts are the "app" catalog's in the tag's locale.
nlohmann::json locale_step_view(const std::optional<std::string>& configured,
                                std::span<const std::string> os_languages,
                                const std::optional<std::string>& os_region);

// The person's choice checked, before anything is changed: the language trimmed and lower-cased
// must be offered; a region that is not blank must be two ASCII letters (then upper-cased), and
// is the only region. The refusals name the argument as it was given, trimmed.
Result<decisions::ParsedLocaleTag> check_locale_choice(std::string_view language, std::string_view region);

// Sets the top-level `locale` of the configuration file to `stored`, every other member kept.
// Read afresh under the configuration lock, so a change the service makes meanwhile is not lost;
// written sorted with a two-space indent through a temporary sibling and a rename (readers never
// see half a file), keeping the file's mode. A top level of null becomes an object; one that is
// neither (an array, a text) is refused and the file left as it is.
Result<void> store_config_locale(const std::filesystem::path& config, std::string_view stored);

// `locale_choose`: checks the choice, makes the current folder a vault when it is not one yet,
// stores the choice and logs it under "locale". Gives {"stored", "tag"}.
Result<nlohmann::json> locale_choose(std::string_view language, std::string_view region);

// `locale_step` and `locale_choose`.
CommandTable locale_command_table();

}  // namespace tavrin::desktop::money
