// Test support: a configuration of the test's own (service folders under a fresh folder, a vault,
// the active identity "ann") for importers that write day notes and data files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/importers/breadcrumb_data.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::testing {

class BreadcrumbVault {
 public:
  BreadcrumbVault() : folders_(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg")) {
    services::invalidate_app_config_cache();
    auto config = services::load_app_config();
    EXPECT_TRUE(config);
    config->vault_path = (tmp_.path() / "vault").string();
    config->active_identity_id = "ann";
    config->identities.push_back({"ann", "Ann", "", true, std::nullopt});
    EXPECT_TRUE(services::config_save_and_cache(*config));
    registry_ = models::app_config_registry_dir(*config);
    notes_ = models::app_config_notes_dir(*config);
  }
  ~BreadcrumbVault() { services::invalidate_app_config_cache(); }
  BreadcrumbVault(const BreadcrumbVault&) = delete;
  BreadcrumbVault& operator=(const BreadcrumbVault&) = delete;

  const std::filesystem::path& root() const { return tmp_.path(); }
  const std::filesystem::path& registry() const { return registry_; }
  const std::filesystem::path& notes() const { return notes_; }
  std::filesystem::path data_file(const std::string& source_id) const {
    return notes_ / "parsed-time-logs" / ("breadcrumb-" + source_id) / "data.json";
  }
  // The entries of a source's data file (none when it is missing or does not read).
  std::vector<services::importers::BreadcrumbEntry> stored(const std::string& source_id) const {
    auto data = services::importers::read_data_json(read_file(data_file(source_id)));
    return data ? data->entries : std::vector<services::importers::BreadcrumbEntry>{};
  }
  // The folder of the identity's breadcrumb day notes under a source key.
  std::filesystem::path day_notes(const std::string& source_key) const {
    for (const auto& host : std::filesystem::directory_iterator(registry_ / "ann" / "local"))
      return host.path() / "breadcrumbs" / source_key;
    return {};
  }

 private:
  TempDir tmp_;
  utils::ScopedServiceFolders folders_;
  std::filesystem::path registry_;
  std::filesystem::path notes_;
};

}  // namespace tavrin::testing
