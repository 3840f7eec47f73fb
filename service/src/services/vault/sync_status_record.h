// The state of the vault's git sync as the status record carries it under `vault_sync`.
// Reading: the three first keys are required, the `last_` keys may be missing or null; unknown
// keys are skipped. Writing: every key, the `last_` ones as null when none.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"
#include "services/vault/repo_status.h"

namespace tavrin::services::vault {

struct VaultSyncSnapshot {
  bool commit_enabled = false;
  bool push_enabled = false;
  VaultRepoStatus repo;
  std::optional<std::string> last_commit_at;
  std::optional<std::string> last_push_at;
  std::optional<std::string> last_pull_at;
  std::optional<std::string> last_error;

  friend bool operator==(const VaultSyncSnapshot&, const VaultSyncSnapshot&) = default;
};

template <class V>
void describe(V& v, VaultSyncSnapshot& r) {
  using codec::field;
  v.record("VaultSyncSnapshot");
  v(field("commit_enabled", r.commit_enabled));
  v(field("push_enabled", r.push_enabled));
  v(field("repo", r.repo));
  v(field("last_commit_at", r.last_commit_at));
  v(field("last_push_at", r.last_push_at));
  v(field("last_pull_at", r.last_pull_at));
  v(field("last_error", r.last_error));
}

}  // namespace tavrin::services::vault
