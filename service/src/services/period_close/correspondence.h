// The accountant correspondence log of a period: "accountant-correspondence.md" in the period's
// folder, entries only ever appended, oldest first; and marking a period sent, which logs there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services::period_close {

// The log file of the period's folder.
std::filesystem::path correspondence_path(const std::filesystem::path& vault,
                                          const std::optional<std::string>& books, std::string_view period);

// Appends "\n## <kind> · <now>\n\n<text trimmed>\n" to the log, after its trailing white space;
// a missing or empty log starts with "# Accountant correspondence — <period>\n". Creates the
// period's folder. A log that exists but cannot be read is an error, never replaced. Gives the
// log's path.
Result<std::filesystem::path> append_accountant_correspondence(const std::filesystem::path& vault,
                                                               const std::optional<std::string>& books,
                                                               std::string_view period, std::string_view kind,
                                                               std::string_view text);

// Marks the run sent on the caller's evidence: the trimmed evidence is required ("say how you know
// it went (where you saw it after sending)"), the run must exist ("no run for period <p> — check
// the period and books", naming the books when given); then the run's status becomes "sent" with
// the evidence logged under "Sent to accountant". Gives the path of run.md.
Result<std::filesystem::path> mark_period_close_sent(const std::filesystem::path& vault,
                                                     const std::optional<std::string>& books,
                                                     std::string_view period, std::string_view evidence,
                                                     const std::optional<std::string>& activity);

}  // namespace tavrin::services::period_close
