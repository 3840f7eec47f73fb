/*
 * Brings a vault's index up to the commit a finished session left behind. A map shared by the
 * whole process holds, for each watched session, its vault and the commit at its start. A refresh
 * compares that commit with the present HEAD for sessions no longer running and drops the entries
 * it has dealt with. The mutex covers the map only, and repository work is done outside it.
 */
#include "integrations/agents/round_index.h"

#include <mutex>

#include "base/log.h"
#include "services/vault/vault_repo.h"

namespace tavrin::integrations::agents {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::round_index";

// `mu` guards `by_session` and is taken for each access to it.
struct WatchedHeads {
  std::mutex mu;
  std::map<std::string, HeadAtStart> by_session;
};

WatchedHeads& watched_heads() {
  static WatchedHeads heads;
  return heads;
}

// True when the watch is done: HEAD stayed, or the index now follows it, or the vault is gone.
bool refresh_index(const std::string& session, const HeadAtStart& start) {
  auto repo = services::vault::open_existing_vault_repo(start.vault);
  if (!repo) return true;
  const auto now = services::vault::head_commit_id(*repo);
  // Optionals are compared, so a vault with no commit at the start counts as moved once the round
  // has made its first one.
  if (!now || now == start.commit) return true;
  if (auto reset = services::vault::reset_index_to_head(*repo); !reset) {
    TV_WARN(kLog, "cannot bring the vault's index to the commit of round {}: {}", session,
            reset.error().to_string());
    // Keeps the entry in the map, so the next refresh tries again.
    return false;
  }
  TV_INFO(kLog, "round {} moved the vault's HEAD; its index now follows {}", session, *now);
  return true;
}

}  // namespace

HeadAtStart read_head_at_start(const std::filesystem::path& vault) {
  HeadAtStart out{vault, std::nullopt};
  if (auto repo = services::vault::open_existing_vault_repo(vault))
    out.commit = services::vault::head_commit_id(*repo);
  return out;
}

void watch_round_index(const std::string& session, HeadAtStart head) {
  std::lock_guard lock(watched_heads().mu);
  // A session name watched again takes the new starting commit in place of the old one.
  watched_heads().by_session.insert_or_assign(session, std::move(head));
}

std::vector<std::string> watched_round_sessions() {
  std::lock_guard lock(watched_heads().mu);
  std::vector<std::string> out;
  for (const auto& [session, head] : watched_heads().by_session) out.push_back(session);
  return out;
}

void refresh_index_after_rounds(const std::vector<std::string>& watched,
                                const std::map<std::string, std::int64_t>& listed) {
  for (const std::string& session : watched) {
    if (listed.contains(session)) continue;
    // The entry is copied out under the lock, so other threads can add or list watches while the
    // repository is being worked on.
    std::optional<HeadAtStart> start;
    {
      std::lock_guard lock(watched_heads().mu);
      auto it = watched_heads().by_session.find(session);
      // The watch may have ended since `watched` was taken.
      if (it == watched_heads().by_session.end()) continue;
      start = it->second;
    }
    if (!refresh_index(session, *start)) continue;
    std::lock_guard lock(watched_heads().mu);
    watched_heads().by_session.erase(session);
  }
}

}  // namespace tavrin::integrations::agents
