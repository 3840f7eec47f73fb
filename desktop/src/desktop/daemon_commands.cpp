/*
 * Answers the page's commands for the background service: reading a route, starting the service,
 * asking for its banner and restarting it from there. The handlers share one Owned record and the
 * banner state; start and restart both take the restart lock, so they do not overlap.
 * daemon_banner gathers the current state and hands it to daemon_banner_json, which decides from
 * its arguments alone what to show. Successes are JSON text and failures are error text.
 */
#include "desktop/daemon_commands.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/debug_text.h"
#include "desktop/app_log.h"
#include "desktop/daemon_http.h"
#include "desktop/daemon_start.h"
#include "desktop/stage.h"

namespace tavrin::desktop {
namespace {

// One flag sets the action, the log link and the report offer together, so a banner without a
// restart offers none of them.
std::string banner_json(std::string_view level, std::string_view title, std::string detail, bool restart) {
  nlohmann::ordered_json b;
  b["level"] = level;
  b["title"] = title;
  b["detail"] = std::move(detail);
  b["action"] = restart ? "restart" : "none";
  b["reveal_log"] = restart;
  b["report"] = restart;
  return b.dump();
}

CommandResult daemon_get(const CommandArgs& args, Shell&) {
  const std::string path = args.text("path");
  // A page names one of the routes it may read; it never writes a request target of its own.
  if (std::ranges::find(kPageReadRoutes, path) == kPageReadRoutes.end())
    return std::unexpected(
        fmt::format("a page does not read {} from the service", codec::debug_quoted(path)));
  auto body = daemon_get_json(path);
  if (!body) return page_error(body.error());
  return std::move(*body);
}

CommandResult start_daemon(const CommandArgs&, Shell&) {
  Owned& owned = owned_daemon();
  std::lock_guard lock(owned.restart_lock());  // waits: a page's start follows a running restart
  auto stage = start_or_adopt_daemon(owned);
  if (!stage) return page_error(stage.error());
  return stage_json(*stage);
}

CommandResult daemon_banner(const CommandArgs&, Shell&) {
  Owned& owned = owned_daemon();
  return daemon_banner_json(banner_state(), owned.user_stopped(), owned.restart_pause(), unix_now_secs());
}

CommandResult daemon_banner_restart(const CommandArgs&, Shell&) {
  Owned& owned = owned_daemon();
  // Unlike start_daemon this does not wait: a second press during a restart is refused at once
  // instead of causing another restart afterwards.
  std::unique_lock lock(owned.restart_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(std::string("the helper is already being restarted"));
  if (owned.restart_pause()) owned.clear_restart_pause();
  set_banner_restarting(true);
  if (owned.is_held()) stop_held_daemon(owned);
  owned.set_user_stopped(false);
  owned.note_restart(unix_now_secs());
  auto started = start_or_adopt_daemon(owned);
  // Cleared before the result is examined, so a failed start does not leave the banner saying that
  // a restart is under way.
  set_banner_restarting(false);
  append_daemon_log(started ? "restarted from the banner: ok" : "restarted from the banner: failed");
  if (!started) return page_error(started.error());
  // A service that answers again ends the silence at once.
  record_banner_probe(started->daemon_ok, unix_now_secs());
  return std::string("null");
}

}  // namespace

std::string daemon_banner_json(const BannerState& state, bool user_stopped,
                               std::optional<std::uint64_t> pause, std::uint64_t now) {
  // The order of these checks matters: a user's own stop hides even the pause banner, while a
  // pause is shown even if the service last answered.
  if (state.answering == Answering::unknown || user_stopped) return "null";
  if (pause)
    return banner_json(
        "stopped", "The background helper keeps stopping",
        "The background helper has stopped several times and is not restarting on its own. Nothing it had "
        "already done is lost. Restart it, or open the log to see why.",
        true);
  if (state.answering == Answering::yes) return "null";
  // A missing or future start time counts as 0, so the unsigned subtraction cannot wrap. With
  // since 100, now 109 gives 9 and no banner, while 110 gives 10 and the text "10s".
  std::uint64_t stuck = state.since && now > *state.since ? now - *state.since : 0;
  if (stuck <= 9) return "null";
  if (state.restarting)
    return banner_json("info", "Restarting the background helper",
                       "The background helper is starting again. This takes a moment.", false);
  return banner_json(
      "warn", "The background helper stopped responding",
      fmt::format("The background helper is running but has stopped answering for {}s. Restart it if this "
                  "does not clear on its own.",
                  stuck),
      true);
}

const CommandTable& daemon_command_table() {
  static const CommandTable table = {
      {"daemon_banner", {Runs::task, daemon_banner}},
      {"daemon_banner_restart", {Runs::task, daemon_banner_restart}},
      {"daemon_get", {Runs::task, daemon_get}},
      {"start_daemon", {Runs::task, start_daemon}},
  };
  return table;
}

}  // namespace tavrin::desktop
