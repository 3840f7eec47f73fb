/*
 * Scans the caller's vector for the active id and returns a pointer into it, which reallocation
 * would invalidate.
 */
#include "models/identity.h"

namespace tavrin::models {

const Identity* find_identity(const std::vector<Identity>& identities,
                              const std::optional<std::string>& active_id) {
  if (!active_id) return nullptr;
  for (const auto& identity : identities)
    if (identity.id == *active_id) return &identity;
  return nullptr;
}

}  // namespace tavrin::models
