/*
 * Answers whether a model's config.json is on disk under a home folder; the short overload passes
 * in the daemon's home.
 */
#include "integrations/other_editions/swiftlm/model_files.h"

#include <system_error>

#include "utils/files/paths.h"

namespace tavrin::integrations::swiftlm {

bool mlx_model_config_exists(std::string_view model, const std::optional<std::filesystem::path>& home) {
  if (!home) return false;
  std::error_code ec;
  // Given `ec`, a lookup that fails answers false instead of throwing.
  return std::filesystem::exists(
      *home / "Library" / "Application Support" / "MLX" / "HuggingFace" / "models" / model / "config.json",
      ec);
}

bool mlx_model_config_exists(std::string_view model) {
  return mlx_model_config_exists(model, utils::daemon_home_dir());
}

}  // namespace tavrin::integrations::swiftlm
