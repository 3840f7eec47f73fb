// The vault's acceptance file, `.quobel/browser-handover.json`: the person's answer to the agent
// terms. The service reads it before an agent may work, so it is always replaced whole, through
// a temporary sibling and a rename, and never half-written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

#include "decisions/agent_acceptance/record.h"

namespace tavrin::desktop {

// <vault>/.quobel/browser-handover.json
std::filesystem::path acceptance_file_path(const std::filesystem::path& vault);

// The record the file holds; none when it is missing, unreadable (a link, a FIFO, too large) or
// not a valid record.
std::optional<decisions::AcceptanceRecord> read_acceptance_file(const std::filesystem::path& vault);

// Creates `.quobel` when missing and replaces the file with the record's text form. Fails with
// "could not make <folder>: <system error>" or "could not record it in <file>: <system error>";
// after a failure the file holds what it held before.
Result<void> write_acceptance_record(const std::filesystem::path& vault,
                                     const decisions::AcceptanceRecord& record);

namespace detail {
// The step that renames the written temporary file over the record, within the open folder
// `dir_fd`; a test replaces it to stop the write half way.
using AcceptanceRename =
    std::function<Result<void>(int dir_fd, const std::string& from, const std::string& to)>;
Result<void> write_acceptance_record_with(const std::filesystem::path& vault,
                                          const decisions::AcceptanceRecord& record,
                                          const AcceptanceRename& rename);
}  // namespace detail

}  // namespace tavrin::desktop
