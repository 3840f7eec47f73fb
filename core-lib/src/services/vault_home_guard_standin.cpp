/*
 * Reports success at once without looking at the given path.
 */
#include "services/vault_home_guard_standin.h"

namespace tavrin::services {

Result<> apply_home_guard_standin(const std::filesystem::path&) { return {}; }

}  // namespace tavrin::services
