// The person's keep-or-drop verdict on one candidate line of a period's books, and
// `set_material_verdict`, which hands one verdict to the service (it re-files and re-indexes the
// line). The application keeps no verdict of its own: the page remembers the ones it gave.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

enum class MaterialVerdict { included, excluded };

// "included" or "excluded" once trimmed of Unicode white space; any other text (another case, an
// empty one) is none.
std::optional<MaterialVerdict> parse_material_verdict(std::string_view text);
// The verdict's wire word.
std::string_view material_verdict_word(MaterialVerdict verdict);

// The body of POST /period-close/material/status: period, line_key, status (the wire word), books.
std::string material_verdict_body(std::string_view books, std::string_view period, std::string_view line_key,
                                  MaterialVerdict verdict);

// `set_material_verdict`.
const CommandTable& material_verdict_command_table();

}  // namespace tavrin::desktop
