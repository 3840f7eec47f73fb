// Whether a SwiftLM model's files are on this machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::integrations::swiftlm {

// Whether "config.json" exists in <home>/Library/Application Support/MLX/HuggingFace/models/<model>;
// false without a home folder.
bool mlx_model_config_exists(std::string_view model, const std::optional<std::filesystem::path>& home);
bool mlx_model_config_exists(std::string_view model);

}  // namespace tavrin::integrations::swiftlm
