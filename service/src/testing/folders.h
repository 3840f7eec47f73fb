// Test helper: the service's folder record over a test's own folder, for
// utils::ScopedServiceFolders, in place of changing the environment.
#pragma once

#include <filesystem>
#include <optional>

#include "utils/files/service_folders.h"

namespace tavrin::testing {

// Home and settings folders below `root` (utils::service_folders_under), the local data folder
// at `data`, and `config_dir`, when given, as the TV_CONFIG_DIR override.
inline utils::ServiceFolders test_folders(const std::filesystem::path& root,
                                          const std::filesystem::path& data,
                                          std::optional<std::filesystem::path> config_dir = std::nullopt) {
  auto folders = utils::service_folders_under(root, std::move(config_dir));
  folders.data_home = data;
  return folders;
}

}  // namespace tavrin::testing
