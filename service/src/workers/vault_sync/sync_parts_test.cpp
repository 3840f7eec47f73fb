/*
 * Tests the parts of vault sync that need no remote: message texts, snapshot JSON, path rules,
 * ignore files, the wake channel, the folder watcher and the one-shot reply. Most tests call a
 * function and compare its result. The watcher test runs a real thread over a temporary folder and
 * counts the wakes it offers, so it depends on time limits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "codec/json_write.h"
#include "services/vault/vault_test_support.h"
#include "workers/vault_sync/default_gitignore.h"
#include "workers/vault_sync/reindex_pulled.h"
#include "workers/vault_sync/sync_now.h"
#include "workers/vault_sync/sync_pass.h"
#include "workers/vault_sync/vault_watch.h"

using ::testing::HasSubstr;

namespace tavrin::workers::vault_sync {
namespace {

namespace fs = std::filesystem;

using services::vault::testing::read_file;
using services::vault::testing::TempDir;
using services::vault::testing::write_file;

TEST(VaultSyncText, CommitMessageGroupsPathsByTopFolder) {
  struct Case {
    std::vector<std::string> paths;
    std::string message;
  };
  // In the last case the first path parts are ".", "registry" and the whole name "top.md". The
  // match is exact and case-sensitive, so all three count as elsewhere.
  for (const auto& c : std::vector<Case>{
           {{}, "vault-sync: no files"},
           {{"Registry/a.md", "Registry/b/c.md", "Registry/d.md", "Notes/x.md"},
            "vault-sync: 4 file(s) — 3 in Registry, 1 in Notes"},
           {{"./Registry/a.md", "registry/b.md", "top.md"}, "vault-sync: 3 file(s) — 3 elsewhere"},
       })
    EXPECT_EQ(summarize_changed_paths(c.paths), c.message);
}

TEST(VaultSyncText, OutcomeSentenceFirstMatchWins) {
  VaultSyncSnapshot s;
  EXPECT_TRUE(sync_outcome_text(false, s).starts_with("The app does not pull or push this vault"));
  s.repo.ahead = 2;
  EXPECT_EQ(sync_outcome_text(true, s), "Partly synced: 2 commit(s) not pushed, 0 not pulled.");
  // ahead is still 2 here, so this shows that an error is reported before the commit counts.
  s.last_error = "push: refused twice — remote still ahead";
  EXPECT_EQ(sync_outcome_text(true, s), "Not synced: push: refused twice — remote still ahead");
}

TEST(VaultSyncSnapshotJson, WritesSevenKeysAndReadsBack) {
  VaultSyncSnapshot s;
  s.commit_enabled = true;
  s.last_pull_at = "2025-03-01T09:30:00Z";
  std::string text = codec::to_json_text(s);
  // The exact text pins the key order too, and that unset optionals are written as null rather
  // than left out.
  EXPECT_EQ(
      text,
      R"({"commit_enabled":true,"push_enabled":false,"repo":{"branch":null,"remote_url":null,"dirty":0,)"
      R"("ahead":0,"behind":0,"conflicts":0,"head":null},"last_commit_at":null,"last_push_at":null,)"
      R"("last_pull_at":"2025-03-01T09:30:00Z","last_error":null})");
  EXPECT_EQ(read_vault_sync_snapshot(text).value(), s);
  // Text that lacks the other keys is refused, not filled in with defaults.
  EXPECT_FALSE(read_vault_sync_snapshot(R"({"commit_enabled":true,"push_enabled":false})"));
}

// Folders may come before Registry, but the note must lie directly in people or groups:
// people/sub/a.md is one level too deep.
TEST(VaultSyncEntityPath, OnlyRegistryEntityNotes) {
  EXPECT_TRUE(is_registry_entity_path("Registry/me/people/ann.md"));
  EXPECT_TRUE(is_registry_entity_path("x/Registry/me/groups/g.md"));
  EXPECT_FALSE(is_registry_entity_path("Registry/me/items/a.md"));
  EXPECT_FALSE(is_registry_entity_path("Registry/me/people/sub/a.md"));
  EXPECT_FALSE(is_registry_entity_path("Notes/me/people/a.md"));
}

TEST(VaultSyncGitignore, WrittenOnceAndNeverChanged) {
  TempDir dir;
  write_default_gitignore(dir.path());
  std::string text = read_file(dir / ".gitignore");
  EXPECT_TRUE(text.ends_with(".quobel/*\n!.quobel/sync-zone\n.tavrin/*\n!.tavrin/sync-zone\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
  // An emptied file still counts as existing, so the second call must not fill it again.
  write_file(dir / ".gitignore", "");
  write_default_gitignore(dir.path());
  EXPECT_EQ(read_file(dir / ".gitignore"), "");
}

TEST(VaultSyncGitignore, TemporaryFilesAreLeftOutOfCommits) {
  // In the default file, and in the repository's own exclude list, kept as the user wrote it.
  EXPECT_THAT(default_gitignore_text(), HasSubstr("\n*.app-tmp\n"));
  // The three starts are no exclude file at all, a last line without a newline, and a file that
  // already has the pattern.
  for (std::string before : {"", "# mine\n*.log", "*.app-tmp\n"}) {
    TempDir dir;
    fs::create_directories(dir / ".git" / "info");
    if (!before.empty()) write_file(dir / ".git/info/exclude", before);
    exclude_temporary_files(dir.path());
    exclude_temporary_files(dir.path());
    const std::string after = read_file(dir / ".git/info/exclude");
    EXPECT_TRUE(after.starts_with(before)) << after;
    // find and rfind would also agree if the pattern were missing; the ends_with check below rules
    // that out.
    EXPECT_EQ(after.find("*.app-tmp\n"), after.rfind("*.app-tmp\n")) << after;  // added once
    EXPECT_TRUE(after.ends_with("*.app-tmp\n")) << after;
  }
}

TEST(VaultWatch, GitComponentIsMatchedExactly) {
  EXPECT_TRUE(path_has_git_component("/v/.git/index"));
  EXPECT_TRUE(path_has_git_component(".git"));
  EXPECT_FALSE(path_has_git_component("/v/.github/x"));
  EXPECT_FALSE(path_has_git_component("/v/a.git/x"));
}

TEST(VaultWatch, WakeChannelHoldsAtMostItsCapacity) {
  WakeChannel ch;
  for (std::size_t i = 0; i < WakeChannel::kCapacity; ++i) EXPECT_TRUE(ch.offer());
  // A full channel refuses the offer instead of blocking; drain returns the number held and makes
  // room again.
  EXPECT_FALSE(ch.offer());
  EXPECT_EQ(ch.drain(), WakeChannel::kCapacity);
  EXPECT_TRUE(ch.offer());
}

TEST(VaultWatch, WakesForNotesAndRootFilesOnly) {
  TempDir dir;
  fs::create_directories(dir / "Notes/deep");
  fs::create_directories(dir / ".git/objects");
  fs::create_directories(dir / ".obsidian");
  std::mutex mu;
  std::condition_variable offered;
  std::size_t offers = 0;
  WakeChannel ch([&] {
    {
      std::lock_guard lock(mu);
      ++offers;
    }
    offered.notify_all();
  });
  auto offers_reach = [&](std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    // The predicate tests the count itself, so an offer made before the wait begins is not missed.
    return offered.wait_for(lock, limit, [&] { return offers >= n; });
  };
  std::atomic<bool> stop{false};
  // Registry is not created in this test, so the watcher also has to cope with a folder that does
  // not exist.
  std::thread t([&] { watch_vault_for_sync({dir / "Registry", dir / "Notes"}, dir.path(), ch, stop); });
  // The watcher starts on a thread of its own: a note moved in before it watches goes unseen, so
  // one is moved in (a single event each) until a wake shows that it watches.
  TempDir staging;
  bool watching = false;
  // Up to 60 tries of at most a second each. Each probe gets a new name, so no move replaces an
  // earlier note.
  for (int i = 0; i < 60 && !watching; ++i) {
    write_file(staging / "probe.md", "probe");
    fs::rename(staging / "probe.md", dir / ("Notes/probe-" + std::to_string(i) + ".md"));
    watching = offers_reach(1, std::chrono::seconds(1));
  }
  ASSERT_TRUE(watching);
  // A wake comes as soon as it is seen; that none comes can only be seen over a while.
  auto woke_after = [&](const fs::path& p, std::chrono::milliseconds limit) {
    // Wakes left from earlier writes are drained first, and the count is read before the write, so
    // an offer caused by the write is counted as new.
    ch.drain();
    std::size_t before;
    {
      std::lock_guard lock(mu);
      before = offers;
    }
    write_file(p, "x");
    return offers_reach(before + 1, limit);
  };
  // These two waits run their full 400 ms when the test passes. The 30-second limits below are
  // reached only on failure, since the wait ends at the first offer.
  EXPECT_FALSE(woke_after(dir / ".git/objects/x", std::chrono::milliseconds(400)));
  EXPECT_FALSE(woke_after(dir / ".obsidian/workspace.json", std::chrono::milliseconds(400)));
  EXPECT_TRUE(woke_after(dir / "Notes/deep/a.md", std::chrono::seconds(30)));
  EXPECT_TRUE(woke_after(dir / "top.md", std::chrono::seconds(30)));
  // The thread holds references to locals of this test, so it must be joined before they are
  // destroyed.
  stop = true;
  t.join();
}

TEST(SyncNowReplyTest, AnswerIsKeptWhetherOrNotSomeoneWaits) {
  SyncNowReply waited;
  bool woken = false;
  waited.on_settled([&] { woken = true; });
  waited.answer(SyncNowReport{"done", {}});
  // answer runs the wake on the calling thread before it returns, so no waiting is needed here.
  EXPECT_TRUE(woken);
  ASSERT_TRUE(waited.report());
  EXPECT_EQ(waited.report()->outcome, "done");

  SyncNowReply early;
  early.answer(SyncNowReport{"early", {}});
  early.drop();
  ASSERT_TRUE(early.report());
  EXPECT_EQ(early.report()->outcome, "early");
}

}  // namespace
}  // namespace tavrin::workers::vault_sync
