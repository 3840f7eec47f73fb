// The moves of a period-close run beyond a plain header write: setting its status (review, sent,
// done), closing it from the app with the period's open question cards, and recording an
// interruption of its running round.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services::period_close {

// The note the app's status route logs when the user marks a run sent.
inline constexpr std::string_view kMarkedAsSentNote = "> Marked as sent.";

// Sets the run's status. "sent": phase "sent", the "draft" step done, the activity defaulting to
// "Sent — waiting for your accountant", and one "Sent to accountant" entry with `note` in the
// correspondence log unless the run was sent already. "done": closed_via "user". "review": the
// activity defaulting to "Ready for you to read and send". Gives the path of run.md.
Result<std::filesystem::path> set_period_close_run_status(const std::filesystem::path& vault,
                                                          const std::optional<std::string>& books,
                                                          std::string_view period, std::string_view status,
                                                          const std::optional<std::string>& activity,
                                                          std::string_view note);

// The same with the note kMarkedAsSentNote.
Result<std::filesystem::path> set_run_status_by_user(const std::filesystem::path& vault,
                                                     const std::optional<std::string>& books,
                                                     std::string_view period, std::string_view status,
                                                     const std::optional<std::string>& activity);

// Closes the run as handled outside: every step done, phase and status "done", closed_via
// "outside", `note` as the activity; the period's open question cards under Registry/*/questions
// (of these books, not favour cards) are dismissed with a "## Dismissed (<now>)" section holding
// the note. A card that cannot be written is logged and skipped. A refused run changes nothing.
Result<std::filesystem::path> close_period_close_run(const std::filesystem::path& vault,
                                                     const std::optional<std::string>& books,
                                                     std::string_view period, std::string_view note);

// Records that the running round of `period` stopped between `started` and `stopped` (RFC 3339
// texts) as the newest of at most five interruptions. Nothing when no run of the period is
// running, or when several are (logged: the session does not say which). Gives the path written.
Result<std::optional<std::filesystem::path>> write_period_close_run_state(const std::filesystem::path& vault,
                                                                          std::string_view period,
                                                                          std::string_view started,
                                                                          std::string_view stopped);

}  // namespace tavrin::services::period_close
