// Month names of the money books' rows and reports ("2025-01", or "2025-01.md" as a file).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::services::demo {

// Exactly seven bytes: four ASCII digits, "-", and a month 01 to 12.
bool is_year_month_name(std::string_view name);

// The entries of `folder` whose name, with every trailing ".md" removed, is a month name. 0 for
// a folder that cannot be read; entries that cannot be read are skipped.
std::size_t count_month_entries(const std::filesystem::path& folder);

// The greatest month name (by bytes) among `names`, each without a final ".md"; none when no
// name is one.
std::optional<std::string> latest_year_month(std::span<const std::string> names);

}  // namespace tavrin::services::demo
