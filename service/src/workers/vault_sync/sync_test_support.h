// Test helpers for the sync worker: one full sync of a clone, and checks that nothing was lost.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"
#include "workers/vault_sync/sync_pass.h"

namespace tavrin::workers::vault_sync::testing {

namespace fs = std::filesystem;

// The events a worker emits, kept in order, for a test to wait on.
class SyncEvents {
 public:
  std::function<void(const std::string&, const std::string&)> emitter() {
    return [this](const std::string& name, const std::string& payload) {
      {
        std::lock_guard lock(mu_);
        events_.push_back(name + " " + payload);
      }
      added_.notify_all();
    };
  }
  // Waits until `count` events start with `prefix`, at most `limit`.
  bool wait_for(const std::string& prefix, std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return added_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const auto& e : events_) n += e.starts_with(prefix) ? 1 : 0;
      return n >= count;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable added_;
  std::vector<std::string> events_;
};

inline SyncEnv push_on() {
  return SyncEnv{.read_flags = [] { return std::optional<SyncFlags>(SyncFlags{true, true}); }, .emit = {}};
}

// One full sync of a clone as a sync-now request runs it: pass, then push with one retry.
inline VaultSyncSnapshot sync(const fs::path& clone, const SyncEnv& env = push_on()) {
  auto repo = services::vault::open_vault_repo(clone);
  EXPECT_TRUE(repo.has_value());
  VaultSyncSnapshot snap;
  Divergence div;
  std::optional<Clock::time_point> failed_at;
  auto changed = vault_sync_pass(*repo, env, snap, div);
  if (!snap.last_error) push_with_retry(*repo, env, snap, div, failed_at, changed);
  (void)refresh_vault_sync_snapshot(*repo, env, snap);
  return snap;
}

// The work-tree files (".git" left out) whose bytes are exactly `content`, '/'-separated.
inline std::vector<std::string> files_holding(const fs::path& root, const std::string& content) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && services::vault::testing::read_file(it->path()) == content)
      out.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `git fsck` finds nothing wrong with the clone's repository.
inline void expect_fsck_clean(const fs::path& clone) {
  platform::ChildSpec spec;
  spec.argv = {"git", "-C", clone.string(), "fsck", "--no-progress", "--no-dangling"};
  auto r = platform::run_child(spec);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success()) << r->err;
  EXPECT_EQ(r->out + r->err, "") << clone;
}

}  // namespace tavrin::workers::vault_sync::testing
