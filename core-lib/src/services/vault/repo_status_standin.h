// Stand-in for the vault's git status record until the vault repository module lands; the
// same record, keys and reader name, without the code that fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"

namespace tavrin::services::vault {

struct VaultRepoStatus {
  std::optional<std::string> branch;
  std::optional<std::string> remote_url;
  std::uint64_t dirty = 0;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::uint64_t conflicts = 0;
  std::optional<std::string> head;

  friend bool operator==(const VaultRepoStatus&, const VaultRepoStatus&) = default;
};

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

}  // namespace tavrin::services::vault
