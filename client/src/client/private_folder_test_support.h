// For the tests of what lives in the app's private folder, and of whatever reaches it: the one
// way a test gets that folder. XDG_DATA_HOME (and HOME) name a scratch folder for the holder's
// life and are put back after it, so the private folder is the test's own, never the caller's
// nor the one the whole test program shares (whose files fail the case that left them,
// platform/test_main/test_environment.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scratch_dir.h"
#include "testing/scoped_env.h"

namespace tavrin::client {

// XDG_DATA_HOME at `data` and HOME at `home` (<data>/home when none is given) while it is held.
class PrivateFolderScope {
 public:
  explicit PrivateFolderScope(const std::filesystem::path& data) : PrivateFolderScope(data, data / "home") {}
  PrivateFolderScope(const std::filesystem::path& data, const std::filesystem::path& home)
      : data_("XDG_DATA_HOME", data.string()), home_("HOME", home.string()) {}
  PrivateFolderScope(const PrivateFolderScope&) = delete;
  PrivateFolderScope& operator=(const PrivateFolderScope&) = delete;

 private:
  tavrin::testing::ScopedEnv data_;
  tavrin::testing::ScopedEnv home_;
};

// A case with a scratch folder of its own that holds its private folder (`scratch_` is the
// data folder). The variables a case names in `saved_` are put back after it.
class PrivateFolderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
  }

  platform::ScratchDir scratch_{std::string_view("private-folder")};
  PrivateFolderScope private_folder_{scratch_.path()};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace tavrin::client
