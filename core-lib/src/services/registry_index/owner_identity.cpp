#include "services/registry_index/owner_identity.h"

namespace tavrin::services {

std::optional<std::string> owner_identity_id(const std::vector<models::Identity>& identities) {
  for (const auto& i : identities) {
    if (!i.is_default) continue;
    if (!i.demo_dataset_root) return i.id;
    break;  // only the first default identity counts
  }
  for (const auto& i : identities)
    if (!i.demo_dataset_root) return i.id;
  return std::nullopt;
}

Result<std::vector<models::Identity>> configured_identities() {
  // STAND-IN until the configuration store (load_app_config) lands: no configuration, so no
  // owner stamp.
  return fail("Configuration store not available");
}

}  // namespace tavrin::services
