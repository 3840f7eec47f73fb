// The owner identity: whose time entries and breadcrumbs the notes-derived rows are.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

// The few identity fields the index reads from the configuration.
struct OwnerIdentityCandidate {
  std::string id;
  bool is_default = false;
  std::optional<std::string> demo_dataset_root;
};

// Reads the configured identities; an error when the configuration cannot be loaded.
using IdentitySource = std::function<Result<std::vector<OwnerIdentityCandidate>>()>;

// The first default identity unless it shows a demo dataset, else the first identity without
// one; none when every identity has one or the list is empty.
std::optional<std::string> owner_identity_id(const std::vector<OwnerIdentityCandidate>& identities);

// The identities of the current configuration.
Result<std::vector<OwnerIdentityCandidate>> configured_identities();

}  // namespace tavrin::services
