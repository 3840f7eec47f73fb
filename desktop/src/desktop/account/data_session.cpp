/*
 * Keeps the daemon supplied with an access token and the chosen team. One pass asks the daemon
 * what it has, compares that with the stored credential, the cached token and the team, and posts
 * only when something is due. The pass reaches the outside through HandOverSteps, which
 * app_hand_over_steps fills with the real calls. Passes started by the loop or on demand run one
 * at a time under run_mu, while the team has its own lock.
 */
#include "desktop/account/data_session.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

#include "codec/json_read.h"
#include "decisions/money_round/log_throttle.h"
#include "desktop/app_log.h"
#include "desktop/app_threads.h"
#include "desktop/daemon_http.h"
#include "platform/thread_group.h"
#include "time/rfc3339.h"

namespace tavrin::desktop::account {

namespace {

constexpr std::string_view kRoute = "/naf/data-session";
constexpr std::string_view kHanded = "handed the session to the daemon";

// Held for a whole pass, network calls included, so two passes cannot spend the same refresh
// token. Choosing a team takes only team_mu and does not wait for it.
std::mutex run_mu;

// The chosen team, and which choice was last handed over with a token.
std::mutex team_mu;
std::optional<std::string> team;
// The counters start at 0 and 0. A choice makes them 1 and 0, which is pending, and a successful
// post makes them 1 and 1. Choosing the same team again counts as a new choice.
std::uint64_t team_choice = 0;
std::uint64_t team_handed = 0;

// A copy taken under one lock, so the id and its choice number belong together.
struct TeamState {
  std::optional<std::string> id;
  std::uint64_t choice = 0;
  bool pending = false;
};

TeamState team_state() {
  std::lock_guard lock(team_mu);
  return {team, team_choice, team && team_choice != team_handed};
}

void team_handed_over(std::uint64_t choice) {
  std::lock_guard lock(team_mu);
  // The number never goes down. If choice 4 is made while 3 is being posted, 3 is recorded and 4
  // stays pending.
  if (choice > team_handed) team_handed = choice;
}

// A missing key or a value that is not a boolean reads as false.
bool flag(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return false;
  auto it = reply.find(key);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

HandOverSteps app_hand_over_steps() {
  HandOverSteps steps;
  steps.get = [](std::string_view path) { return daemon_get_json(path); };
  steps.post = [](std::string_view path, std::string_view body) { return daemon_post_json(path, body); };
  steps.credential = [] { return read_account_credential(); };
  steps.project = [] { return this_auth_project(); };
  steps.refresh = [](const AuthProject& p, const AccountCredential& c) {
    return refresh_account_token(p, c);
  };
  steps.now = [] { return static_cast<std::int64_t>(unix_now_secs()); };
  steps.log = [](std::string_view message) { append_app_log("account", message); };
  steps.log_allows = [](std::string_view key, std::string_view text) {
    return decisions::log_throttle_allows(key, text);
  };
  return steps;
}

void hand_data_session(const HandOverSteps& steps) {
  auto reply_text = steps.get(kRoute);
  // An unreachable daemon ends the pass without a log line.
  if (!reply_text) return;
  auto reply = codec::parse_json(*reply_text);
  if (!reply) return;
  const bool reads_company_db = flag(*reply, "reads_company_db");
  const bool has_session = flag(*reply, "has_session");
  const bool wants_refresh = flag(*reply, "wants_refresh");
  const auto credential = steps.credential();
  const auto cached = cached_access_token();
  const bool fresh = token_is_fresh(cached, steps.now());
  // Taken before the refresh and the post, which can be slow; a team chosen meanwhile is left for
  // a later pass.
  const TeamState chosen = team_state();

  if (!reads_company_db) return;
  if (!credential) {
    // Sent only while the daemon still reports a session, so a signed-out person does not cause a
    // post on each pass.
    if (has_session) (void)steps.post(kRoute, R"({"signed_out":true})");
    return;
  }
  // A pending team alone is enough to go on, and then the cached token is posted again without a
  // refresh.
  if (!wants_refresh && has_session && fresh && !chosen.pending) return;

  std::string access_token;
  std::optional<std::int64_t> expires_at;
  // The daemon's wish for a refresh outweighs a cached token that still looks fresh.
  if (wants_refresh || !fresh) {
    auto project = steps.project();
    if (!project) return;
    auto tokens = steps.refresh(*project, *credential);
    if (!tokens) {
      steps.log("data session: could not refresh the token: " + tokens.error().to_string());
      return;
    }
    access_token = std::move(tokens->access_token);
    expires_at = tokens->expires_at;
  } else {
    // Reached only when `fresh` is true, which must imply that `cached` holds a token.
    access_token = cached->access_token;
    expires_at = cached->expires_at;
  }

  nlohmann::json body{{"access_token", std::move(access_token)}};
  // An unknown expiry is left out of the body, not sent as null.
  if (expires_at) body["expires_at"] = timefmt::utc_z_seconds_text(timefmt::Instant{*expires_at, 0});
  if (chosen.id) body["workspace_id"] = *chosen.id;
  if (auto posted = steps.post(kRoute, body.dump()); !posted) {
    steps.log("data session: the daemon did not take it: " + posted.error().to_string());
    return;
  }
  // Marked only after the post succeeded, so a failed one leaves the team pending for the next
  // pass.
  if (chosen.id) team_handed_over(chosen.choice);
  if (steps.log_allows("data-session", kHanded)) steps.log(kHanded);
}

void hand_data_session_to_daemon() {
  static const HandOverSteps steps = app_hand_over_steps();
  std::lock_guard lock(run_mu);
  hand_data_session(steps);
}

void start_hand_over() {
  // A single pass on its own thread, so the caller does not wait for the network.
  app_threads().start([](std::stop_token) { hand_data_session_to_daemon(); });
}

void data_session_loop(std::stop_token stop) {
  // The first pass runs at once, before any wait. A stop request is noticed in the sleep, so a
  // pass under way finishes first.
  do {
    hand_data_session_to_daemon();
  } while (platform::sleep_unless_stopped(stop, std::chrono::seconds(kHandOverEverySecs)));
}

bool start_data_session_loop() {
  if (!this_auth_project()) return false;
  return app_threads().start([](std::stop_token stop) { data_session_loop(stop); });
}

void choose_team(std::string workspace_id) {
  std::lock_guard lock(team_mu);
  team = std::move(workspace_id);
  ++team_choice;
}

std::optional<std::string> chosen_team() {
  std::lock_guard lock(team_mu);
  return team;
}

void forget_team() {
  std::lock_guard lock(team_mu);
  team.reset();
  // Catching up, not resetting to 0, keeps choice numbers unique, so a pass still holding an old
  // number cannot mark a later choice as handed over.
  team_handed = team_choice;
}

}  // namespace tavrin::desktop::account
