// The main section of the Sessions screen: is anything running, and when it looks stuck, why.
// It merges the service's agent sessions (the base view of running_sessions.h), the step
// sessions alive in tmux, whether the engine can run at all (with the line that would fix it),
// and, when nothing runs, the period-close runs that still say they are running. Every text is
// translated here; every failed service call is folded into the reply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/locale.h"
#include "desktop/engine/engine_step.h"
#include "vault/books.h"

namespace tavrin::desktop {
class Shell;
}

namespace tavrin::desktop::sessions {

enum class EngineStateKind { missing, unknown, not_signed_in, ready };
struct EngineState {
  EngineStateKind kind = EngineStateKind::unknown;
  std::string tool;  // the missing tool's label
  bool operator==(const EngineState&) const = default;
};

// Decided from the tool list (none: it could not be read) and the reply of GET
// /agent/setup-state: the first missing tool; else unknown when a tool is unknown or either
// source cannot be read; else ready when onboarding and the sign-in are both there. The set-up
// state cannot be read without a boolean `onboarding_complete`, or with it true and no boolean
// `oauth_present`.
EngineState decide_engine_state(const std::optional<std::vector<Tool>>& tools,
                                const Result<std::string>& setup_state);

// What the overview asks of the world.
struct OverviewSources {
  std::function<nlohmann::json()> base_view;  // running_sessions_view
  std::function<Result<std::string>(std::string_view path)> get;
  std::function<bool(const std::string& name)> step_alive;  // a failed check is no
  std::function<std::vector<vault::BookListing>()> books;   // asked only for stalled runs
  bool codex = false;
};

// The reply: the base view with `rows` (the service's rows, only the set-up ones unless the
// engine is ready, then the alive step rows), `what` ("running", "stopped", "nothing",
// "cannot"), `engine` (`state`, `can_run`, `title`, `line`, `run_line`, `step`), `stopped`
// (the stalled runs, newest period first) and `takes` (what the service tells of rounds' takes
// until the person has seen it: `kind`, `session`, `at`, `text`, `paths`, `more`, under
// `takes_heading`, each with a `take_seen` button).
nlohmann::json build_sessions_overview(const OverviewSources& sources, const decisions::UiLocale& locale);

// The overview of the current vault, its service and this application's tmux server.
nlohmann::json sessions_overview(Shell& shell, const std::optional<std::string>& page_locale);

}  // namespace tavrin::desktop::sessions
