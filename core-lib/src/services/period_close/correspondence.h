// The accountant correspondence log of a period: "accountant-correspondence.md" in the period's
// folder, entries only ever appended, oldest first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services::period_close {

// The log file of the period's folder.
std::filesystem::path correspondence_path(const std::filesystem::path& vault, const std::optional<std::string>& books,
                                          std::string_view period);

// Appends "\n## <kind> · <now>\n\n<text trimmed>\n" to the log, after its trailing white space;
// a missing or empty log starts with "# Accountant correspondence — <period>\n". Creates the
// period's folder. A log that exists but cannot be read is an error, never replaced. Gives the
// log's path.
Result<std::filesystem::path> append_accountant_correspondence(const std::filesystem::path& vault,
                                                               const std::optional<std::string>& books,
                                                               std::string_view period, std::string_view kind,
                                                               std::string_view text);

}  // namespace tavrin::services::period_close
