// An opened index over a scratch vault, for the entity and period-close tests.
#pragma once

#include <string>

#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/test_support.h"

namespace tavrin::services::testing {

class IndexedVault : public ::testing::Test {
 protected:
  IndexedVault() : index_(open()) {}

  RegistryIndex open() { return open_test_index(dir_.path(), dir_ / "cache/registry_index.sqlite"); }

  // Writes `rel` below the scratch folder with the given frontmatter and returns its path.
  std::filesystem::path note(const std::string& rel, const std::string& frontmatter) {
    auto path = dir_ / rel;
    write_file(path, "---\n" + frontmatter + "---\nbody\n");
    return path;
  }

  std::vector<std::string> query(const std::string& sql) {
    auto lock = index_.lock();
    return rows(lock.db(), sql);
  }

  ScratchDir dir_;
  RegistryIndex index_;
};

}  // namespace tavrin::services::testing
