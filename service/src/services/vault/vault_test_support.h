// Test helpers for the vault's git code: temporary folders, files and the git program.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "services/vault/vault_repo.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"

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

inline std::string trimmed(std::string_view s) {
  return std::string(text::trim_chars_end(s, "\n "));
}

// Runs git in `dir` with a fixed identity.
inline Result<platform::ChildResult> run_git(const fs::path& dir, std::vector<std::string> args) {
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
  return platform::run_child(spec);
}

// The same; fails the test when git fails. Returns its output.
inline std::string git(const fs::path& dir, std::vector<std::string> args) {
  auto r = run_git(dir, std::move(args));
  EXPECT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
  return r ? r->out : std::string();
}

// Whether git ran and succeeded, as the person's git does or is refused.
inline bool git_succeeds(const fs::path& dir, std::vector<std::string> args) {
  auto r = run_git(dir, std::move(args));
  return r && r->success();
}

// Runs `write` in a child process that is killed (SIGKILL) as soon as a blocking atomic write of
// `target` has written its temporary file, before the rename: what a crash there leaves. True
// when the child died so.
inline bool killed_before_rename(const fs::path& target, const std::function<void()>& write) {
  const pid_t child = ::fork();
  if (child == 0) {
    utils::detail::set_before_rename([target](const fs::path& path) {
      if (path.lexically_normal() == target.lexically_normal()) ::raise(SIGKILL);
    });
    write();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The files below `root` whose names are this program's temporaries, relative, one per line.
inline std::string temporaries_in(const fs::path& root) {
  std::string out;
  for (const auto& name : ::tavrin::testing::left_over_temporaries(root)) out += name + "\n";
  return out;
}

// What the vault sync commits now (the folder becomes a repository when it is not one): the
// files of HEAD afterwards, one per line.
inline std::string next_sync_commits(const fs::path& root) {
  auto repo = open_vault_repo(root);
  EXPECT_TRUE(repo) << (repo ? "" : repo.error().to_string());
  if (!repo) return {};
  auto committed = commit_local_changes(*repo, "sync");
  EXPECT_TRUE(committed) << (committed ? "" : committed.error().to_string());
  return git(root, {"ls-tree", "-r", "--name-only", "HEAD"});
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
