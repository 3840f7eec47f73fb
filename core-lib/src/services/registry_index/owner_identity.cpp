#include "services/registry_index/owner_identity.h"

namespace tavrin::services {

std::optional<std::string> owner_identity_id(const std::vector<OwnerIdentityCandidate>& identities) {
  for (const auto& i : identities) {
    if (!i.is_default) continue;
    if (!i.demo_dataset_root) return i.id;
    break;  // only the first default identity counts
  }
  for (const auto& i : identities)
    if (!i.demo_dataset_root) return i.id;
  return std::nullopt;
}

Result<std::vector<OwnerIdentityCandidate>> configured_identities() {
  // Stand-in until the configuration store is available: no configuration, so no owner stamp.
  return fail("Configuration store not available");
}

}  // namespace tavrin::services
