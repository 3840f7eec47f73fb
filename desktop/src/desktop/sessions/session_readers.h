// What the sessions screen reads out of JSON: which sessions are set-up steps (and the title each
// shows), and the period-close runs of GET /period-close/runs with their interrupted attempts.
// Every reader skips the elements it cannot use and never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop::sessions {

// The "sessions" catalog key of a set-up session's title, first match wins: "engine-install" or
// a name ending in "-install", "browser-verify", "signin" or "sign-in", "claude-firstrun"; none
// for any other name.
std::optional<std::string_view> step_setup_title_key(std::string_view name);

// Copies of the elements of `rows` (an array; anything else has none) that are objects whose
// `name` is a text with a set-up title, in order.
std::vector<nlohmann::json> step_session_rows(const nlohmann::json& rows);

// One interrupted attempt of a run, both texts as the service wrote them.
struct RunInterruption {
  std::string started;
  std::string stopped;
  bool operator==(const RunInterruption&) const = default;
};

struct PeriodCloseRunRow {
  std::string period;                 // trimmed, never empty
  std::optional<std::string> books;   // trimmed, none when blank or no text
  std::optional<std::string> status;  // the same
  std::vector<RunInterruption> interruptions;
  bool operator==(const PeriodCloseRunRow&) const = default;
};

// The elements of `items` that are objects with text `started` and `stopped`, in order.
std::vector<RunInterruption> run_interruptions(const nlohmann::json& items);
// One run per element of `runs` that is an object whose `period` is a text not blank after
// trimming, in order; `interruptions` that is missing or no array gives none.
std::vector<PeriodCloseRunRow> period_close_run_rows(const nlohmann::json& runs);
// The runs whose status is exactly "running", in order.
std::vector<PeriodCloseRunRow> running_period_close_runs(const std::vector<PeriodCloseRunRow>& runs);

}  // namespace tavrin::desktop::sessions
