// Test helpers for the vault's git code: temporary folders, files and the git program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace tavrin::services::vault::testing {

namespace fs = std::filesystem;

// A fresh folder removed when the test ends.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("vault-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs git in `dir` with a fixed identity; fails the test when git fails. Returns its output.
inline std::string git(const fs::path& dir, std::vector<std::string> args) {
  platform::ChildSpec spec;
  spec.argv = {"git", "-C", dir.string(), "-c", "user.name=Tester", "-c", "user.email=tester@example.org",
               "-c", "init.defaultBranch=main"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto r = platform::run_child(spec);
  EXPECT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
  return r ? r->out : std::string();
}

inline std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace tavrin::services::vault::testing
