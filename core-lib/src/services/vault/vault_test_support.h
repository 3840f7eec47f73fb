// Test helpers for the vault's git code: temporary folders, files and the git program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "testing/temp_dir.h"

namespace tavrin::services::vault::testing {

namespace fs = std::filesystem;

using TempDir = ::tavrin::testing::TempDir;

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

inline std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Runs git in `dir` with a fixed identity; fails the test when git fails. Returns its output.
inline std::string git(const fs::path& dir, std::vector<std::string> args) {
  platform::ChildSpec spec;
  spec.argv = {"git",
               "-C",
               dir.string(),
               "-c",
               "user.name=Tester",
               "-c",
               "user.email=tester@example.org",
               "-c",
               "init.defaultBranch=main"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto r = platform::run_child(spec);
  EXPECT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
  return r ? r->out : std::string();
}

// A bare remote with two clones, "here" (this machine) and "there" (the other machine), both on
// "main" at a first commit holding `files`.
class TwoMachines {
 public:
  explicit TwoMachines(std::initializer_list<std::pair<std::string, std::string>> files) {
    git(tmp_.path(), {"init", "-q", "--bare", "remote.git"});
    git(tmp_.path(), {"clone", "-q", "remote.git", "there"});
    for (const auto& [name, text] : files) write_file(there() / name, text);
    git(there(), {"add", "-A"});
    git(there(), {"commit", "-qm", "start"});
    git(there(), {"push", "-q", "origin", "HEAD:main"});
    git(tmp_.path(), {"clone", "-q", "remote.git", "here"});
  }
  fs::path here() const { return tmp_ / "here"; }
  fs::path there() const { return tmp_ / "there"; }

  // Writes (or, with no text, deletes) files in a clone and commits them.
  static void commit(const fs::path& clone,
                     const std::vector<std::pair<std::string, std::optional<std::string>>>& files) {
    for (const auto& [name, text] : files) {
      if (text)
        write_file(clone / name, *text);
      else
        fs::remove(clone / name);
    }
    git(clone, {"add", "-A"});
    git(clone, {"commit", "-qm", "edit"});
  }
  // Pushes "there" and fetches it "here"; returns (ours, theirs) ids.
  std::pair<std::string, std::string> exchange() {
    git(there(), {"push", "-q", "origin", "HEAD:main"});
    git(here(), {"fetch", "-q", "origin"});
    return {trimmed(git(here(), {"rev-parse", "HEAD"})), trimmed(git(here(), {"rev-parse", "origin/main"}))};
  }

 private:
  TempDir tmp_;
};

}  // namespace tavrin::services::vault::testing
