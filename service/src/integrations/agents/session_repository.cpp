#include "integrations/agents/session_repository.h"

#include <mutex>
#include <system_error>

#include "base/log.h"
#include "integrations/agents/session_names.h"
#include "services/vault/ended_rounds.h"
#include "services/vault/vault_repo.h"

namespace tavrin::integrations::agents {

namespace {

namespace fs = std::filesystem;
namespace vault = services::vault;

constexpr std::string_view kLog = "tavrin::integrations::agents::session_repository";

struct Watched {
  vault::EndedRound round;
  bool started = false;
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

}  // namespace

std::optional<SessionRepository> prepare_session_repository(const std::string& session,
                                                            const fs::path& working_folder) {
  const auto root = repository_root(working_folder);
  if (!root) return std::nullopt;
  const auto files = session_files_dir();
  if (!files || session.empty() || session.front() == '.' || session.find('/') != std::string::npos ||
      session.find('\0') != std::string::npos)
    return std::nullopt;
  auto repo = vault::open_existing_vault_repo(*root);
  if (!repo) {
    TV_WARN(kLog, "session {}: {} holds no repository it can start from ({}); it sees .git read-only",
            session, root->string(), repo.error().to_string());
    return std::nullopt;
  }
  const std::string name = session + ".git";
  auto start = vault::make_round_repository(*repo, *files, name);
  if (!start) {
    TV_WARN(kLog, "session {}: {}; it sees .git read-only", session, start.error().to_string());
    return std::nullopt;
  }
  std::lock_guard lock(repositories().mu);
  repositories().by_session.insert_or_assign(
      session, Watched{vault::EndedRound{session, *root, *files, name, std::move(*start), 0}, false});
  return SessionRepository{*root / ".git", *files / name};
}

void watch_session_repository(const std::string& session) {
  std::lock_guard lock(repositories().mu);
  if (auto it = repositories().by_session.find(session); it != repositories().by_session.end())
    it->second.started = true;
}

void drop_session_repository(const std::string& session) {
  std::optional<fs::path> made;
  {
    std::lock_guard lock(repositories().mu);
    auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end() || it->second.started) return;
    made = it->second.round.folder / it->second.round.name;
    repositories().by_session.erase(it);
  }
  std::error_code ec;
  fs::remove_all(*made, ec);
}

std::vector<std::string> watched_session_repositories() {
  std::lock_guard lock(repositories().mu);
  std::vector<std::string> out;
  for (const auto& [session, watched] : repositories().by_session)
    if (watched.started) out.push_back(session);
  return out;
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
      it->second.round.attempts = round->attempts;
  }
}

}  // namespace tavrin::integrations::agents
