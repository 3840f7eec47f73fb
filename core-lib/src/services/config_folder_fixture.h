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
#include "utils/service_folders.h"

namespace tavrin::testing {

class ConfigFolderTest : public ::testing::Test {
 protected:
  explicit ConfigFolderTest(std::string name) : name_(std::move(name)) {}
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / (name_ + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    folders_.emplace(utils::service_folders_under(root_, root_ / "cfg"));
    services::invalidate_app_config_cache();
    vault_ = root_ / "vault";
  }
  void TearDown() override {
    folders_.reset();
    services::invalidate_app_config_cache();
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_, vault_;

 private:
  std::string name_;
  std::optional<utils::ScopedServiceFolders> folders_;
};

}  // namespace tavrin::testing
