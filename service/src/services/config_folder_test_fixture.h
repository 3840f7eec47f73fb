// Test fixture (tests only): a temporary folder holding the service's settings folder (root_/cfg) and a
// vault folder (vault_), installed as the process's service folders for the test, with the
// cached configuration dropped before and after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "services/config_service.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::testing {

class ConfigFolderTest : public ::testing::Test {
 protected:
  explicit ConfigFolderTest(std::string_view name) : scratch_(name) {}
  void SetUp() override {
    root_ = scratch_.path();
    folders_.emplace(utils::service_folders_under(root_, root_ / "cfg"));
    services::invalidate_app_config_cache();
    vault_ = root_ / "vault";
  }
  void TearDown() override {
    folders_.reset();
    services::invalidate_app_config_cache();
  }

  ::tavrin::testing::TempDir scratch_;
  std::filesystem::path root_, vault_;

 private:
  std::optional<utils::ScopedServiceFolders> folders_;
};

}  // namespace tavrin::testing
