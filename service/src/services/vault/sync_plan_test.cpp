/*
 * Checks plans against real repositories: a pair of machines sharing a remote, a new repository
 * that has never committed, and a directory with no origin. Besides the plan, the tests check that
 * HEAD or the files on disk stay as they were.
 */
#include "services/vault/sync_plan.h"

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

using testing::git;
using testing::read_file;
using testing::TempDir;
using testing::trimmed;
using testing::TwoMachines;
using testing::write_file;

SyncPlan plan_for(const std::filesystem::path& root) {
  auto repo = open_vault_repo(root);
  EXPECT_TRUE(repo) << repo.error().to_string();
  auto plan = plan_sync(*repo);
  EXPECT_TRUE(plan) << plan.error().to_string();
  return plan ? *plan : SyncPlan{};
}

// The stages build on each other: equal histories, then a push from the other machine, then a
// local commit on top of the old head. Since planning moves nothing, that last commit makes the
// histories diverge.
TEST(SyncPlanTest, EachKindWithoutTouchingTheWorkTree) {
  TwoMachines m({{"Notes/a.md", "one\ntwo\nthree\n"}});
  std::string head = trimmed(git(m.here(), {"rev-parse", "HEAD"}));

  SyncPlan same = plan_for(m.here());
  EXPECT_EQ(codec::to_json_text(same), R"({"kind":"up-to-date","fetched":true,"ours":")" + head +
                                           R"(","theirs":")" + head +
                                           R"(","files":[],"conflicts":0,"would_write":false})");

  // Changes line two and adds a file, so the plan must list one modified and one new path.
  TwoMachines::commit(m.there(), {{"Notes/a.md", "one\nTWO\nthree\n"}, {"Notes/b.md", "b\n"}});
  git(m.there(), {"push", "-q", "origin", "HEAD:main"});
  SyncPlan ff = plan_for(m.here());
  EXPECT_EQ(ff.kind, "fast-forward");
  EXPECT_EQ(ff.files,
            (std::vector<PlanEntry>{{"Notes/a.md", PlanAction::taken_from_theirs, "fast-forward"},
                                    {"Notes/b.md", PlanAction::taken_from_theirs, "fast-forward"}}));
  EXPECT_TRUE(ff.would_write);
  EXPECT_EQ(trimmed(git(m.here(), {"rev-parse", "HEAD"})), head);
  EXPECT_EQ(read_file(m.here() / "Notes/a.md"), "one\ntwo\nthree\n");

  // This side changes line one while the other changed line two of the same base, and the expected
  // plan has no conflict.
  TwoMachines::commit(m.here(), {{"Notes/a.md", "ONE\ntwo\nthree\n"}});
  SyncPlan merge = plan_for(m.here());
  EXPECT_EQ(merge.kind, "merge");
  EXPECT_EQ(merge.conflicts, 0u);
  EXPECT_TRUE(merge.would_write);
  EXPECT_EQ(read_file(m.here() / "Notes/a.md"), "ONE\ntwo\nthree\n");
}

TEST(SyncPlanTest, NewVaultAdoptsAndAVaultWithoutOriginHasNoUpstream) {
  TwoMachines m({{"Notes/a.md", "remote\n"}});
  TempDir fresh;
  // The local branch name differs from the remote's on purpose: the adopt entry must name "main",
  // taken from the remote.
  git(fresh.path(), {"init", "-q", "--initial-branch=elsewhere"});
  git(fresh.path(), {"remote", "add", "origin", (m.there() / ".." / "remote.git").string()});
  SyncPlan adopt = plan_for(fresh.path());
  EXPECT_EQ(adopt.kind, "adopt");
  EXPECT_TRUE(adopt.fetched);
  EXPECT_FALSE(adopt.ours);
  EXPECT_EQ(adopt.files, (std::vector<PlanEntry>{
                             {"(branch main)", PlanAction::taken_from_theirs,
                              "this computer has never committed; it would adopt the remote branch whole"}}));
  EXPECT_FALSE(std::filesystem::exists(fresh / "Notes/a.md"));

  TempDir alone;
  SyncPlan none = plan_for(alone.path());
  EXPECT_EQ(
      codec::to_json_text(none),
      R"({"kind":"no-upstream","fetched":false,"ours":null,"theirs":null,"files":[],"conflicts":0,"would_write":false})");
}

}  // namespace
}  // namespace tavrin::services::vault
