// The owner identity: whose time entries and breadcrumbs the notes-derived rows are.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "models/identity.h"

namespace tavrin::services {

// Reads the configured identities; an error when the configuration cannot be loaded.
using IdentitySource = std::function<Result<std::vector<models::Identity>>()>;

// The first default identity unless it shows a demo dataset, else the first identity without
// one; none when every identity has one or the list is empty.
std::optional<std::string> owner_identity_id(const std::vector<models::Identity>& identities);

// The identities of the current configuration; an error when it cannot be loaded.
Result<std::vector<models::Identity>> configured_identities();

}  // namespace tavrin::services
