#include "integrations/agents/session_repository.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "base/log.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/round_take/ended_rounds.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_layer.h"
#include "services/round_take/take_notices.h"
#include "services/round_take/take_records.h"
#include "services/vault/vault_repo.h"
#include "utils/files/beneath.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::integrations::agents {

namespace {

namespace fs = std::filesystem;
namespace vault = services::vault;

constexpr std::string_view kLog = "tavrin::integrations::agents::session_repository";

struct Watched {
  vault::EndedRound round;
  bool started = false;
  std::string identity;  // the active identity when it started: the cards it may rewrite
};

struct SessionRepositories {
  std::mutex mu;
  std::map<std::string, Watched> by_session;
};

SessionRepositories& repositories() {
  static SessionRepositories r;
  return r;
}

// The folder holding the nearest ".git" folder on the way up from `folder`.
std::optional<fs::path> repository_root(const fs::path& folder) {
  std::error_code ec;
  fs::path at = fs::weakly_canonical(folder, ec);
  if (ec || !at.is_absolute()) return std::nullopt;
  for (;; at = at.parent_path()) {
    if (fs::is_directory(fs::symlink_status(at / ".git", ec))) return at;
    if (at == at.root_path()) return std::nullopt;
  }
}

// The configuration's active identity, the one a round starts for: its cards are the ones it
// may rewrite. Empty without one.
std::string active_identity() {
  auto config = services::load_app_config();
  if (!config || !config->active_identity_id) return {};
  return *config->active_identity_id;
}

}  // namespace

Result<std::optional<SessionRepository>> prepare_session_repository(const std::string& session,
                                                                    const fs::path& working_folder,
                                                                    bool layered) {
  const auto root = repository_root(working_folder);
  if (!root) return std::nullopt;
  const auto files = session_files_dir();
  if (!files || session.empty() || session.front() == '.' || session.find('/') != std::string::npos ||
      session.find('\0') != std::string::npos)
    return std::nullopt;
  const std::string name = session + ".git";
  {
    // The name is claimed before anything is made, so that a second start under it (two asked
    // for in one second) moves on to another name and never touches the first one's files.
    std::lock_guard lock(repositories().mu);
    std::error_code ec;
    if (repositories().by_session.contains(session) || fs::exists(fs::symlink_status(*files / name, ec)))
      return fail(ErrorKind::busy, fmt::format("the session name {} is taken", session));
    vault::EndedRound round;
    round.session = session;
    round.vault = *root;
    round.folder = *files;
    round.name = name;
    repositories().by_session.emplace(session, Watched{std::move(round), false, {}});
  }
  const auto release = [&] {
    std::lock_guard lock(repositories().mu);
    repositories().by_session.erase(session);
  };
  auto repo = vault::open_existing_vault_repo(*root);
  if (!repo) {
    release();
    TV_WARN(kLog, "session {}: {} holds no repository it can start from ({}); it sees .git read-only",
            session, root->string(), repo.error().to_string());
    return std::nullopt;
  }
  // What the round may change, as its sandbox and its take both read it: the closed folders
  // inside the vault are cut out of its history as its sandbox covers them in the work tree, and
  // the cards' folders bound read-only are those the rule leaves in sight.
  const vault::RoundChangeRule rule = vault::round_change_rule_for(*root);
  const std::string identity = active_identity();
  std::vector<fs::path> closed;
  for (const std::string& folder : rule.closed) closed.push_back(*root / folder);
  auto start = vault::make_round_repository(*repo, *files, name, closed);
  if (!start) {
    release();
    TV_WARN(kLog, "session {}: {}; it sees .git read-only", session, start.error().to_string());
    return std::nullopt;
  }
  std::optional<platform::SandboxLayer> layer;
  fs::path layers;
  if (layered) {
    const auto folder = session_layers_dir();
    // A space of the round's own, as big as the person's settings say.
    const auto config = services::load_app_config();
    auto made = folder
                    ? vault::make_round_layer(*folder, session,
                                              models::round_layer_bytes(config.value_or(models::AppConfig{})))
                    : Result<vault::MadeRoundLayer>(
                          fail(ErrorKind::unavailable, "the rounds' layers folder is refused"));
    if (!made) {
      (void)utils::remove_guarded(*files / name, utils::RemoveWhat::tree);
      release();
      return fail(std::move(made.error()).context("the round's own layer of the vault could not be made"));
    }
    layers = *folder;
    layer = platform::SandboxLayer{*root, made->upper, made->work,
                                   vault::round_card_folders(*root, rule, identity), made->keeper};
  }
  // The session files are this vault's (its mark), so that once the vault is gone they are known
  // for left over.
  if (const auto tag = session_name_vault_tag(session))
    if (const auto folder = current_vault_session_folder(); folder && vault_path_fnv_tag(*folder) == *tag)
      mark_session_files_vault(*tag, *folder);
  // On disk before the session starts: a service stopped from here on finds the round at its
  // next start, and takes its commits once it has ended.
  const fs::path takes = vault::takes_folder(*files);
  const std::int64_t started_at = unix_seconds_now();
  if (auto written =
          vault::write_take_record(takes, vault::TakeRecord{session, *root, name, started_at, "watched", "",
                                                            start->branch_ref, start->base, std::nullopt});
      !written)
    TV_WARN(kLog, "session {}: its record could not be written ({}); a stop of the service loses its watch",
            session, written.error().to_string());
  std::lock_guard lock(repositories().mu);
  Watched& watched = repositories().by_session.at(session);
  watched.identity = identity;
  vault::EndedRound& round = watched.round;
  round.start = std::move(*start);
  round.takes = takes;
  round.started_at = started_at;
  round.layers = std::move(layers);
  return SessionRepository{*root / ".git", *files / name, std::move(layer)};
}

void watch_session_repository(const std::string& session) {
  std::lock_guard lock(repositories().mu);
  if (auto it = repositories().by_session.find(session); it != repositories().by_session.end())
    it->second.started = true;
}

void drop_session_repository(const std::string& session) {
  vault::EndedRound round;
  {
    std::lock_guard lock(repositories().mu);
    auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end() || it->second.started) return;
    round = std::move(it->second.round);
    repositories().by_session.erase(it);
  }
  if (!round.takes.empty()) vault::remove_take_record(round.takes, session);
  (void)utils::remove_guarded(round.folder / round.name, utils::RemoveWhat::tree);
  if (!round.layers.empty()) vault::remove_round_layer(round.layers, session);
}

void keep_round_take_notices() {
  const auto files = session_files_dir();
  if (!files) return;
  vault::keep_take_notices_in(vault::takes_folder(*files), [](std::string_view session) {
    return !keep_vault_sessions({std::string(session)}, current_vault_session_tag()).empty();
  });
}

std::size_t restore_recorded_sessions(std::string_view vault_tag) {
  const auto files = session_files_dir();
  if (!files) return 0;
  std::size_t restored = 0;
  const fs::path takes = vault::takes_folder(*files);
  const auto ours = [&](std::string_view session) { return session_name_vault_tag(session) == vault_tag; };
  // A record is data from a run that may have been cut off anywhere: one the service did not
  // write, or of another vault than this service's, is set aside and told, never acted on.
  for (const vault::SetAsideRecord& aside : vault::set_aside_unsound_take_records(takes, ours))
    vault::tell_take_record_set_aside(aside);
  std::optional<fs::path> served;
  if (auto config = services::load_app_config())
    if (const auto folder = models::app_config_vault_dir(*config); !folder.empty())
      served = repository_root(folder);
  for (vault::TakeRecord& record : vault::read_take_records(takes)) {
    if (!ours(record.session)) continue;  // another vault's service
    if (served && fs::path(record.vault) != *served) {
      if (auto aside = vault::set_aside_take_record(
              takes, record.session,
              fmt::format("it names {} as its vault, not {}", record.vault, served->string())))
        vault::tell_take_record_set_aside(*aside);
      continue;
    }
    std::lock_guard lock(repositories().mu);
    if (repositories().by_session.contains(record.session)) continue;
    vault::EndedRound round;
    round.session = record.session;
    round.vault = record.vault;
    round.folder = *files;
    round.name = record.repository;
    round.start = vault::RoundStart{record.branch, record.base};
    round.takes = takes;
    round.started_at = record.started_at;
    if (const auto layers = session_layers_dir()) round.layers = *layers;
    if (record.state == "taking") round.cut_off = record.take;
    round.checked = record.checked;
    if (record.state == "waiting") round.waits = record.reason;
    TV_INFO(kLog, "session {}: watched again from its record ({}{})", record.session, record.state,
            record.take ? ", cut off at " + record.take->step : std::string());
    repositories().by_session.emplace(record.session, Watched{std::move(round), true, {}});
    ++restored;
  }
  // No take runs yet: every staging of this vault's sessions and every temporary of a record
  // write is a dead take's.
  vault::sweep_take_record_temporaries(takes, ours);
  std::error_code ec;
  for (fs::directory_iterator it(takes, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.ends_with(".objects")) continue;
    const std::string session = file.substr(0, file.size() - std::string_view(".objects").size());
    if (session_name_vault_tag(session) != vault_tag) continue;
    (void)utils::remove_guarded(it->path(), utils::RemoveWhat::tree);
  }
  return restored;
}

std::optional<std::string> session_identity(const std::string& session) {
  std::lock_guard lock(repositories().mu);
  const auto it = repositories().by_session.find(session);
  if (it == repositories().by_session.end()) return std::nullopt;
  return it->second.identity;
}

std::vector<std::string> watched_session_repositories() {
  std::lock_guard lock(repositories().mu);
  std::vector<std::string> out;
  for (const auto& [session, watched] : repositories().by_session)
    if (watched.started) out.push_back(session);
  return out;
}

std::optional<CallingRound> round_of_caller(const std::vector<std::uint64_t>& user_namespaces) {
  if (user_namespaces.empty()) return std::nullopt;
  std::vector<vault::EndedRound> layered;
  {
    std::lock_guard lock(repositories().mu);
    // A round's shell may call before its start has been marked: every layer made counts.
    for (const auto& [session, watched] : repositories().by_session)
      if (!watched.round.layers.empty()) layered.push_back(watched.round);
  }
  for (const vault::EndedRound& round : layered) {
    // By the keeper's record: a round's sandbox holds the keeper's namespace while it runs, even
    // should the keeper itself have gone.
    const auto keeper = vault::round_layer_keeper(round.layers, round.session, true);
    if (!keeper ||
        std::find(user_namespaces.begin(), user_namespaces.end(), keeper->user_ns) == user_namespaces.end())
      continue;
    fs::path upper;
    if (vault::round_layer_keeper(round.layers, round.session))
      upper = vault::layer_upper(round.layers, round.session);
    return CallingRound{round.session, round.vault, std::move(upper),
                        vault::round_layer_folder(round.layers, round.session) / "upper"};
  }
  return std::nullopt;
}

void hand_over_ended_sessions(const std::vector<std::string>& watched,
                              const std::map<std::string, std::int64_t>& listed) {
  for (const std::string& session : watched) {
    if (listed.contains(session)) continue;
    std::optional<vault::EndedRound> round;
    {
      std::lock_guard lock(repositories().mu);
      auto it = repositories().by_session.find(session);
      if (it == repositories().by_session.end() || !it->second.started) continue;
      round = it->second.round;
    }
    // Its folder counts as fresh from now: stale session files go ten minutes after they last
    // changed, and this one must stay until its commits are taken.
    std::error_code ec;
    fs::last_write_time(round->folder / round->name, fs::file_time_type::clock::now(), ec);
    bool done = vault::hand_over_ended_round(*round);
    if (!done) {
      // No sync worker runs for this vault: the take is this sweep's.
      auto repo = vault::open_existing_vault_repo(round->vault);
      if (!repo) {
        TV_WARN(kLog, "session {}: its commits were not taken: {}", session, repo.error().to_string());
        done = true;
      } else {
        done = vault::settle_ended_round(*repo, *round).has_value();
      }
    }
    std::lock_guard lock(repositories().mu);
    auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end()) continue;
    if (done)
      repositories().by_session.erase(it);
    else
      it->second.round = std::move(*round);
  }
}

}  // namespace tavrin::integrations::agents
