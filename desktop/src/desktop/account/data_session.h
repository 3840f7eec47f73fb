// The company-database session handed to the service: the service is asked what it holds
// (GET /naf/data-session) and sent only what is missing — the access token, renewed when it asks
// or when ours is not fresh, or `signed_out` after a sign-out. Runs every 30 s on a thread of its
// own and once more after a sign-in, a sign-out or a team choice; one run at a time in the
// process, so two overlapping runs never both refresh and post. Outcomes go to the app log
// ("account") and never carry a token.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/account/auth_project.h"
#include "desktop/account/credential.h"
#include "desktop/account/tokens.h"

namespace tavrin::desktop::account {

// What one run reaches outside itself, so tests can stand in for each part.
struct HandOverSteps {
  std::function<Result<std::string>(std::string_view path)> get;                          // the service
  std::function<Result<std::string>(std::string_view path, std::string_view body)> post;  // the service
  std::function<std::optional<AccountCredential>()> credential;
  std::function<std::optional<AuthProject>()> project;
  std::function<Result<AccountTokens>(const AuthProject&, const AccountCredential&)> refresh;
  std::function<std::int64_t()> now;  // Unix seconds
  std::function<void(std::string_view message)> log;
  std::function<bool(std::string_view key, std::string_view text)> log_allows;
};

// The application's own: the current vault's service, the keyring, this build's project,
// refresh_account_token, the system clock, the app log and the process's log throttle.
HandOverSteps app_hand_over_steps();

// One run with `steps` (no lock of its own).
void hand_data_session(const HandOverSteps& steps);
// One run with the application's steps, under the process-wide run lock.
void hand_data_session_to_daemon();
// One run on a new thread of the application's group; returns at once.
void start_hand_over();

inline constexpr std::int64_t kHandOverEverySecs = 30;
// A run, then one every 30 s, until `stop` is asked for.
void data_session_loop(std::stop_token stop);
// Starts the loop on a thread of the application's group when this build's edition has a
// project; false when it has none (nothing started).
bool start_data_session_loop();

// The account's chosen team (its workspace id): sent with the next token handed over, which the
// choice itself brings about even while the service holds a fresh session. Forgotten at sign-out.
void choose_team(std::string workspace_id);
std::optional<std::string> chosen_team();
void forget_team();

}  // namespace tavrin::desktop::account
