/*
 * Answers the start-up's questions by passing each one to the configuration, platform or path
 * helpers; the folder lookup also creates what it names.
 */
#include "daemon/run/run_context.h"

#include <system_error>

#include "platform/host.h"
#include "services/config_service.h"
#include "services/vault_cache_dir.h"
#include "utils/app_names.h"
#include "utils/files/paths.h"

namespace tavrin::daemon {

std::filesystem::path agent_cwd_dir() {
  auto dir = services::vault_cache_dir() / "agent-cwd";
  std::error_code ec;
  // The overload taking `ec` reports a file-system failure there instead of throwing.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::optional<std::string> load_active_identity_id() {
  auto config = services::load_app_config();
  if (!config) return std::nullopt;
  return config->active_identity_id;
}

const std::string& app_folder_name() {
  return utils::bundle_id();
}

std::uint32_t total_ram_gb() {
  return platform::total_memory_gb();
}

}  // namespace tavrin::daemon
