// The page commands of the money screens: the set picker and the round (`money_sets`,
// `money_select_set`, `money_start`, `money_ask`, `money_words`), the home and its pages
// (`money_home`, `money_research`, `money_item`, `money_view`, `money_bill`) and the made-up
// household (`money_demo_offer`, `money_demo_open`).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "desktop/dispatcher.h"

namespace tavrin::desktop::money {

// `money_words`: every key of the English money catalog with its text in the screen locale
// (placeholders left in), and "_language", the screen locale's language.
nlohmann::json money_words(const std::optional<std::string>& page_locale);

CommandTable money_command_table();

}  // namespace tavrin::desktop::money
