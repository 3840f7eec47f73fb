// The vault's acceptance file, `.quobel/browser-handover.json`: the person's answer to the agent
// terms. The service reads it before an agent may work, so it is always replaced whole, through
// a temporary sibling and a rename, and never half-written.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "decisions/agent_acceptance/record.h"

namespace tavrin::desktop {

// <vault>/.quobel/browser-handover.json
std::filesystem::path acceptance_file_path(const std::filesystem::path& vault);

// The record the file holds; none when it is missing, unreadable (a link, a FIFO, too large) or
// not a valid record.
std::optional<decisions::AcceptanceRecord> read_acceptance_file(const std::filesystem::path& vault);

// Creates `.quobel` when missing and replaces the file with the record's text form; the error
// text says what failed.
std::expected<void, std::string> write_acceptance_record(const std::filesystem::path& vault,
                                                         const decisions::AcceptanceRecord& record);

}  // namespace tavrin::desktop
