// End to end over a bare remote in a local folder and two clones of the vault.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "services/vault/remote.h"
#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"
#include "workers/vault_sync/sync_pass.h"
#include "workers/vault_sync/sync_test_support.h"
#include "workers/vault_sync/sync_worker.h"

namespace tavrin::workers::vault_sync {
namespace {

namespace fs = std::filesystem;

using services::vault::open_vault_repo;
using services::vault::testing::git;
using services::vault::testing::read_file;
using services::vault::testing::TempDir;
using services::vault::testing::TwoMachines;
using services::vault::testing::write_file;
using testing::sync;
using testing::SyncEvents;

TEST(VaultSyncFlow, NoteEditedOnOneMachineReachesTheOther) {
  TwoMachines m({{"Notes/a.md", "---\ntitle: A\n---\nfirst\n"}});
  write_file(m.there() / "Notes/a.md", "---\ntitle: A\n---\nedited there\n");
  auto there = sync(m.there());
  EXPECT_FALSE(there.last_error) << *there.last_error;
  EXPECT_TRUE(there.last_commit_at && there.last_push_at);

  auto here = sync(m.here());
  EXPECT_FALSE(here.last_error) << *here.last_error;
  EXPECT_EQ(read_file(m.here() / "Notes/a.md"), "---\ntitle: A\n---\nedited there\n");
  EXPECT_EQ(here.repo.ahead, 0u);
  EXPECT_EQ(here.repo.behind, 0u);
  EXPECT_EQ(sync_outcome_text(true, here),
            "Synced: this vault and the remote are at the same commit; 0 file(s) left uncommitted.");
}

TEST(VaultSyncFlow, EditsOnBothMachinesAreAllKept) {
  TwoMachines m({{"Notes/a.md", "one\ntwo\nthree\nfour\nfive\n"}, {"Notes/b.md", "b\n"}});
  write_file(m.there() / "Notes/a.md", "one\nTWO\nthree\nfour\nfive\n");
  write_file(m.there() / "Notes/new-there.md", "from there\n");
  sync(m.there());
  // Here edits the same note elsewhere and another note; its push is refused, it pulls and
  // merges, then pushes.
  write_file(m.here() / "Notes/a.md", "one\ntwo\nthree\nfour\nFIVE\n");
  write_file(m.here() / "Notes/b.md", "b here\n");
  auto here = sync(m.here());
  EXPECT_FALSE(here.last_error) << *here.last_error;
  EXPECT_EQ(read_file(m.here() / "Notes/a.md"), "one\nTWO\nthree\nfour\nFIVE\n");
  EXPECT_EQ(read_file(m.here() / "Notes/new-there.md"), "from there\n");
  EXPECT_EQ(read_file(m.here() / "Notes/b.md"), "b here\n");

  sync(m.there());
  EXPECT_EQ(read_file(m.there() / "Notes/a.md"), "one\nTWO\nthree\nfour\nFIVE\n");
  EXPECT_EQ(read_file(m.there() / "Notes/b.md"), "b here\n");
}

TEST(VaultSyncFlow, AdoptingTheRemoteNeverOverwritesUntrackedNotes) {
  TwoMachines m({{"Notes/a.md", "remote\n"}});
  TempDir fresh;
  git(fresh.path(), {"init", "-q"});
  git(fresh.path(), {"remote", "add", "origin", (m.there() / ".." / "remote.git").string()});
  write_file(fresh / "Notes/a.md", "local only\n");
  auto repo = open_vault_repo(fresh.path());
  ASSERT_TRUE(repo);
  ASSERT_TRUE(services::vault::fetch_origin(*repo).value());
  auto out = services::vault::integrate_remote(*repo);
  ASSERT_EQ(out.kind, services::vault::PullKind::failed);
  ASSERT_TRUE(out.error->blocked);
  EXPECT_EQ(out.error->blocked->paths, std::vector<std::string>{"Notes/a.md"});
  EXPECT_EQ(read_file(fresh / "Notes/a.md"), "local only\n");

  // Without the note in the way the branch is adopted whole.
  fs::remove(fresh / "Notes/a.md");
  out = services::vault::integrate_remote(*repo);
  EXPECT_EQ(out.kind, services::vault::PullKind::moved);
  EXPECT_EQ(read_file(fresh / "Notes/a.md"), "remote\n");
}

TEST(VaultSyncFlow, NoOriginMeansNothingToFetchOrPush) {
  TempDir dir;
  auto repo = open_vault_repo(dir.path());
  ASSERT_TRUE(repo);
  write_file(dir / "Notes/x.md", "x\n");
  ASSERT_TRUE(services::vault::commit_local_changes(*repo, "x"));
  EXPECT_EQ(services::vault::fetch_origin(*repo).value(), false);
  EXPECT_EQ(services::vault::push_branch(*repo).value(), false);
}

TEST(VaultSyncWorker, SavedNoteIsCommittedAfterTheQuietPeriod) {
  TwoMachines m({{"Notes/a.md", "start\n"}});
  SyncEvents events;
  SyncEnv env{.read_flags =
                  [] {
                    return std::optional<SyncFlags>(SyncFlags{true, false});
                  },
              .emit = events.emitter()};
  auto worker = VaultSyncWorker::start(WorkerInputs{.vault_root = m.here(),
                                                    .env = env,
                                                    .reindex = {},
                                                    .tick = std::chrono::milliseconds(100),
                                                    .pull_period = std::chrono::minutes(5),
                                                    .quiet = std::chrono::milliseconds(300)});
  ASSERT_TRUE(worker);
  auto last_subject = [&] {
    return services::vault::testing::trimmed(git(m.here(), {"log", "-1", "--format=%s"}));
  };
  // The files the worker sets up at start are committed first; then the saved note on its own.
  ASSERT_TRUE(events.wait_for(R"(vault-sync-committed {"files":2})", 1, std::chrono::minutes(1)));
  EXPECT_EQ(last_subject(), "vault-sync: 2 file(s) — 2 elsewhere");
  // Saved again each second until a commit of it is announced: the watcher starts on a thread of
  // its own, so a save made before it watches would go unseen, and only a seen save starts a commit.
  bool committed = false;
  for (int save = 1; save <= 60 && !committed; ++save) {
    write_file(m.here() / "Notes/a.md", fmt::format("saved {}\n", save));
    committed = events.wait_for(R"(vault-sync-committed {"files":1})", 1, std::chrono::seconds(1));
  }
  EXPECT_TRUE(committed);
  EXPECT_EQ(last_subject(), "vault-sync: 1 file(s) — 1 in Notes");
}

TEST(VaultSyncWorker, ChangesThatNeverPauseAreStillCommittedByTheDeadline) {
  // A note rewritten every few milliseconds never leaves the hour of quiet a commit would wait
  // for; the deadline after the first change commits anyway.
  TwoMachines m({{"Notes/a.md", "start\n"}});
  std::mutex mu;
  std::condition_variable committed_cv;
  int commits = 0;
  SyncEnv env{.read_flags =
                  [] {
                    return std::optional<SyncFlags>(SyncFlags{true, false});
                  },
              .emit =
                  [&](std::string_view name, std::string_view) {
                    if (name != "vault-sync-committed") return;
                    std::lock_guard lock(mu);
                    ++commits;
                    committed_cv.notify_all();
                  }};
  auto worker = VaultSyncWorker::start(WorkerInputs{.vault_root = m.here(),
                                                    .env = env,
                                                    .reindex = {},
                                                    .tick = std::chrono::milliseconds(50),
                                                    .pull_period = std::chrono::minutes(5),
                                                    .quiet = std::chrono::hours(1),
                                                    .commit_deadline = std::chrono::milliseconds(400)});
  ASSERT_TRUE(worker);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int saves = 0;
  std::unique_lock lock(mu);
  // Two commits: the first may hold only the files the worker set up before the watcher ran.
  while (commits < 2 && std::chrono::steady_clock::now() < give_up) {
    lock.unlock();
    // Saved whole, as an editor's save lands: a commit between a truncation and its write
    // would hold an empty note, which is not what this test is about.
    const fs::path next = m.here() / "Notes/.a.md.saving";
    write_file(next, fmt::format("saved {}\n", ++saves));
    fs::rename(next, m.here() / "Notes/a.md");
    lock.lock();
    committed_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return commits >= 2; });
  }
  ASSERT_GE(commits, 2);
  lock.unlock();
  const std::string committed = git(m.here(), {"show", "HEAD:Notes/a.md"});
  EXPECT_TRUE(committed.starts_with("saved ")) << committed;
}

}  // namespace
}  // namespace tavrin::workers::vault_sync
