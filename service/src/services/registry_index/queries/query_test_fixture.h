// A fresh index in a scratch folder for tests of the index reads, filled by plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/test_support.h"

namespace tavrin::services::testing {

class IndexQueryTest : public ::testing::Test {
 protected:
  IndexQueryTest() : index_(open()) {}

  RegistryIndex open() { return open_test_index(dir_.path(), dir_ / "registry_index.sqlite"); }

  void exec(const std::string& sql) {
    auto lock = index_.lock();
    ASSERT_TRUE(lock.db().exec(sql)) << sql;
  }

  ScratchDir dir_;
  RegistryIndex index_;
};

// The file_path of each listed item, in order; an error fails the test and gives no paths.
template <class T>
std::vector<std::string> paths_of(const Result<std::vector<T>>& items) {
  std::vector<std::string> out;
  EXPECT_TRUE(items) << items.error().to_string();
  if (items)
    for (const auto& i : *items) out.push_back(i.file_path);
  return out;
}

}  // namespace tavrin::services::testing
