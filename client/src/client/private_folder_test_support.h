// For the tests of what lives in the private folder: XDG_DATA_HOME (and HOME) under a scratch
// folder for the test's length, put back after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/scratch_dir.h"

namespace tavrin::client {

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", scratch_.path().c_str(), 1);
    ::setenv("HOME", (scratch_.path() / "home").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
  }

  platform::ScratchDir scratch_{std::string_view("private-folder")};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace tavrin::client
