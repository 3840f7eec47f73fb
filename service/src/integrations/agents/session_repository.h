// Each agent session's own repository (services/round_take/round_repository.h): made as the session
// starts when it works in a repository, "<session files>/<session>.git", which its sandbox shows
// as the vault's ".git" and nothing else shows writable; watched while the session runs; handed
// to the vault's sync once it has ended, which takes its commits. The person's repository is
// never the session's to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/sandbox_plan.h"

namespace tavrin::integrations::agents {

// What the sandbox needs: the repository the session works in (its ".git" folder), the
// session's own repository that stands in its place and, for a round nobody watches, its layer of
// the vault's work tree (services/round_take/round_layer.h).
struct SessionRepository {
  std::filesystem::path vault_git;
  std::filesystem::path own;
  std::optional<platform::SandboxLayer> layer;
};

// Makes the own repository of `session` when `working_folder` lies in a repository (the nearest
// ".git" folder on the way up). None when it does not, or when the vault's repository or its HEAD
// cannot be read (logged): the session then sees ".git" read-only and commits nothing. With
// `layered` (a round nobody watches) its layer is made beside it: one that cannot be made fails
// the start, as the round would otherwise write into the person's work tree. Fails busy,
// touching nothing, when another session of this service holds the name or its repository is
// there already.
Result<std::optional<SessionRepository>> prepare_session_repository(
    const std::string& session, const std::filesystem::path& working_folder, bool layered = false);

// The session has started: it is watched until it ends. One that did not start is dropped,
// its repository and layer with it (only one this start made: a started session's is never dropped).
void watch_session_repository(const std::string& session);
void drop_session_repository(const std::string& session);

// The rounds' take notices (services/round_take/take_notices.h) kept with the take records of this
// login, those of this vault's sessions shown. Called once as the service starts.
void keep_round_take_notices();

// The sessions of the vault tagged `vault_tag` (session_names.h) that a run of the service before
// this one watched, read back from their records (services/round_take/take_records.h) and watched
// again: one still running stays watched, one that ended is taken, a take cut off is settled
// first. A record the service did not write, or of another vault folder than the one it serves,
// is set aside and told. The staging folders of this vault's dead takes are removed. Called once
// as the sweeper starts, before any take runs. How many sessions are watched again.
std::size_t restore_recorded_sessions(std::string_view vault_tag);

// The round a call through the sessions' API door comes from (utils/doors/door_peers.h): the
// session of this service whose layer's keeper holds one of `user_namespaces` (the caller's own
// user namespace and those above it), with its vault and the upper folder of its layer as the
// service reads it. None for every other caller: the person's own programs, a session the person
// watches (it has no layer), another service's rounds. `upper` is empty when the layer's space is
// gone (its keeper ended while the round runs); `named_upper` is the upper's name for the records
// others read (the review window reads it through the keeper, as the service does).
struct CallingRound {
  std::string session;
  std::filesystem::path vault;
  std::filesystem::path upper;
  std::filesystem::path named_upper;
};
std::optional<CallingRound> round_of_caller(const std::vector<std::uint64_t>& user_namespaces);

// The identity the watched session `session` started for (the active one then; empty: none,
// or a session watched again from its record, which keeps no identity); none for a session not
// watched.
std::optional<std::string> session_identity(const std::string& session);

// The watched sessions, taken before the multiplexer is asked which sessions run: one watched
// later may not have been started when it answered.
std::vector<std::string> watched_session_repositories();

// For each of `watched` not among `listed` (the sessions running): its commits handed to the
// sync worker of its vault, or taken here when none runs; the watch ends unless the take is to
// be tried again (the vault's branch moved meanwhile, a lock was held).
void hand_over_ended_sessions(const std::vector<std::string>& watched,
                              const std::map<std::string, std::int64_t>& listed);

}  // namespace tavrin::integrations::agents
