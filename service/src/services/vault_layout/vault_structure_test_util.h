// Test helpers for the vault set-up: a temporary vault folder and file snapshots.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/temp_dir.h"

namespace tavrin::services::testing {

// Gives a test its own temporary folder to use as a vault, with reads, writes and snapshots
// addressed by paths relative to it. Copying is disabled, so each folder has one owner.
class TempVault {
 public:
  TempVault() : dir_(), root_(dir_.path()) {}
  TempVault(const TempVault&) = delete;
  TempVault& operator=(const TempVault&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

  // A missing file reads as "", just like an empty one; use exists to tell them apart.
  std::string read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Makes missing parent folders first and replaces any earlier content.
  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(root_ / rel); }

  // Every file below the vault (relative path with "/") and its bytes; folders as "<dir>/".
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root_);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      std::string rel = std::filesystem::relative(it->path(), root_).generic_string();
      // Follows links, so a link to a folder is listed with "/", but the walk does not descend
      // into it.
      if (it->is_directory()) {
        out[rel + "/"] = "";
      } else {
        out[rel] = read(rel);
      }
    }
    return out;
  }

 private:
  ::tavrin::testing::TempDir dir_;
  // Must stay declared after dir_: members are initialised in declaration order, and this one
  // copies dir_'s path.
  std::filesystem::path root_;
};

}  // namespace tavrin::services::testing
