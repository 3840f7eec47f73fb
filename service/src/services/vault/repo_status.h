// The git state of the vault as the service reports it (branch, remote, changed and conflicting
// files, HEAD, ahead/behind the remote's copy of the branch), kept in the sync snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::services::vault {

struct VaultRepo;

struct VaultRepoStatus {
  std::optional<std::string> branch;
  std::optional<std::string> remote_url;  // of the remote "origin"
  std::uint64_t dirty = 0;                // changed paths, LFS paths not counted
  std::uint64_t ahead = 0;                // 0 when it cannot be known
  std::uint64_t behind = 0;
  std::uint64_t conflicts = 0;      // LFS paths counted
  std::optional<std::string> head;  // full hex id of HEAD's commit

  friend bool operator==(const VaultRepoStatus&, const VaultRepoStatus&) = default;
};

// JSON: the seven keys in this order, absent texts as null; the counts are required.
template <class V>
void describe(V& v, VaultRepoStatus& r) {
  v.record("VaultRepoStatus");
  v(codec::field("branch", r.branch));
  v(codec::field("remote_url", r.remote_url));
  v(codec::field("dirty", r.dirty));
  v(codec::field("ahead", r.ahead));
  v(codec::field("behind", r.behind));
  v(codec::field("conflicts", r.conflicts));
  v(codec::field("head", r.head));
}

// Reads the status. Fails only when the status list or the ahead/behind count fails; every other
// missing piece becomes none or 0. Blocking.
Result<VaultRepoStatus> read_repo_status(const VaultRepo& repo);

}  // namespace tavrin::services::vault
