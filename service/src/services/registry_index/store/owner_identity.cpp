/*
 * Chooses the owner from a list of identities and supplies that list from the app configuration.
 */
#include "services/registry_index/store/owner_identity.h"

#include "services/config_service.h"

namespace tavrin::services {

std::optional<std::string> owner_identity_id(const std::vector<models::Identity>& identities) {
  for (const auto& i : identities) {
    if (!i.is_default) continue;
    if (!i.demo_dataset_root) return i.id;
    break;  // only the first default identity counts
  }
  // Reached when no default identity exists or the first one shows a demo dataset; list order then
  // decides.
  for (const auto& i : identities)
    if (!i.demo_dataset_root) return i.id;
  return std::nullopt;
}

Result<std::vector<models::Identity>> configured_identities() {
  auto config = load_app_config();
  if (!config) return fail(config.error());
  return std::move(config->identities);
}

}  // namespace tavrin::services
