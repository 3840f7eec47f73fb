// Each agent session's own repository (services/round_take/round_repository.h): made as the session
// starts when it works in a repository, "<session files>/<session>.git" (for a round nobody
// watches: "repo.git" in the space of its layer, with its engine homes and own folder), which its
// sandbox shows as the vault's ".git" and nothing else shows writable; watched while the session runs; handed
// to the vault's sync once it has ended, which takes its commits. The person's repository is
// never the session's to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "base/error.h"
#include "models/app_features.h"
#include "platform/sandbox_plan.h"
#include "services/round_take/round_cards.h"

namespace tavrin::integrations::agents {

// What the sandbox needs: the repository the session works in (its ".git" folder), the
// session's own repository that stands in its place and, for a round nobody watches, its layer of
// the vault's work tree (services/round_take/round_layer.h).
// A round's own repository lies in its layer's space (kSpaceRepository: `own` names it as the
// keeper's namespace does), the objects it starts from beside its layer (`own_start`).
struct SessionRepository {
  std::filesystem::path vault_git;
  std::filesystem::path own;
  std::optional<platform::SandboxLayer> layer;
  std::optional<std::filesystem::path> own_start;
};

// Makes the own repository of `session` when `working_folder` lies in a repository (the nearest
// ".git" folder on the way up). None when it does not, or when the vault's repository or its HEAD
// cannot be read (logged): the session then sees ".git" read-only and commits nothing, and is held
// all the same for its doors. With `layered` (a round nobody watches) its layer is made beside
// it: one that cannot be made fails the start, as the round would otherwise write into the
// person's work tree. Its record keeps the identity it starts for (the active one), `engine` (none:
// the configured one) and whether the person watches it. Fails busy, touching nothing, when
// another session of this service holds the name or its repository is there already.
Result<std::optional<SessionRepository>> prepare_session_repository(
    const std::string& session, const std::filesystem::path& working_folder, bool layered = false,
    std::optional<models::AgentHarnessKind> engine = std::nullopt);

// The sandbox `plan` that `session` is about to start in (none: it starts in none): what it
// shows of the vault is kept with its watch and in its record (services/round_take/take_records.h),
// and its work is taken by it (services/round_take/round_change_rule.h) even after a restart.
// Before the session starts; one not prepared is left alone. A record that cannot be written is
// logged.
void keep_session_sandbox(const std::string& session, const std::optional<platform::SandboxPlan>& plan);

// Makes the engine homes of the round `session` in its space, each from the rounds' home of the
// app's own as it stands now (client::round_engine_home_places): called once the sign-in and the
// engine's settings are in those templates, before its sandbox starts. Fails (unavailable) when
// the space is gone or cannot hold them.
Result<void> make_round_engine_homes(const std::string& session);

// The session has started, the first process of its pane `pane` (when the multiplexer told it):
// it is watched until it ends. One that did not start is dropped, its repository, layer and doors
// with it (only one this start made: a started session's is never dropped).
void watch_session_repository(const std::string& session, std::optional<pid_t> pane = std::nullopt);
void drop_session_repository(const std::string& session);

// The rounds' take notices (services/round_take/take_notices.h) kept with the take records of this
// login, those of this vault's sessions shown. Called once as the service starts.
void keep_round_take_notices();

// The sessions of the vault tagged `vault_tag` (session_names.h) that a run of the service before
// this one watched, read back from their records (services/round_take/take_records.h) and watched
// again, with the identity each started for, its engine and what it filed: one still running
// stays watched, one that ended is taken, a take cut off is settled first. A record the service
// did not write, or of another vault folder than the one it serves, is set aside and told. The
// staging folders of this vault's dead takes are removed. Once per vault: at the service's start,
// before any door opens, and by the sweeper for a vault the configuration names later, before
// any take runs. How many sessions are watched again.
std::size_t restore_recorded_sessions(std::string_view vault_tag);

// restore_recorded_sessions for the vault the configuration names, its session files marked as
// that vault's when any is restored.
std::size_t restore_vault_sessions();

// The doors of every session the service holds opened (again) where they are not open:
// services::open_session_doors.
void open_held_session_doors();

// The doors' folders of sessions the service does not hold (an earlier run's, whose record is
// gone) removed: no call through them could be told.
void close_unheld_session_doors();

// The sessions the service holds whose doors are served: started or starting, not ended.
std::vector<std::string> held_sessions();

// Whether the service holds `session` and serves its doors' calls.
bool session_known(std::string_view session);

// The session a call through its own doors comes from (utils/doors/door_peers.h), as the service
// holds it: none when it holds no such session or it has ended. `attended`: the person watches it
// (it has no layer and works in the vault as it is). For a round nobody watches: its vault, the
// upper folder of its layer as the service reads it (empty when the layer's space is gone: its
// keeper ended while the round runs), the upper's name for the records others read (the review
// window reads it through the keeper, as the service does) and the user namespace its keeper
// made, which every process of its sandbox runs in.
struct CallingRound {
  std::string session;
  bool attended = false;
  std::string identity;  // the identity it started for; empty: none
  std::filesystem::path vault;
  std::filesystem::path upper;
  std::filesystem::path named_upper;
  std::optional<std::uint64_t> keeper_user_ns;
};
std::optional<CallingRound> round_of_session(std::string_view session);

// Runs `file` with the cards the held session `session` has filed so far, one filing of the
// session at a time, and keeps what `file` leaves in the session's record on disk, so that a
// restart of the service keeps them. False, running nothing, for a session not held or ended.
bool with_round_cards(const std::string& session,
                      const std::function<void(services::round_take::RoundCards&)>& file);

// The watched sessions, taken before the multiplexer is asked which sessions run: one watched
// later may not have been started when it answered.
std::vector<std::string> watched_session_repositories();

// Of the held `sessions`, those a process of whose sandbox still runs, whatever the multiplexer
// says: its pane's first process (the one it started with, by its start time), or a process in
// or below the user namespace of its layer's keeper, other than the keeper itself
// (platform/sandbox_processes.h). One look at the process table for all of them.
std::set<std::string> sessions_still_running(const std::vector<std::string>& sessions);

// For each of `watched` not among `listed` (the sessions running) and no process of which still
// runs (sessions_still_running): its doors closed, no call of theirs served any more, and its
// commits handed to the sync worker of its vault, or taken here when none runs; the watch ends
// unless the take is to be tried again (the vault's branch moved meanwhile, a lock was held). A
// session held without a repository, no process of which runs, is let go.
void hand_over_ended_sessions(const std::vector<std::string>& watched,
                              const std::map<std::string, std::int64_t>& listed);

}  // namespace tavrin::integrations::agents
