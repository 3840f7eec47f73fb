/*
 * Runs real git on both sides of a round: in a temporary vault as the person, and in a second
 * repository that shares the vault's work tree as the round. The tests call make(), commit through
 * round_git() or round_commits(), and then take(), which hands the RoundStart from make() back so
 * the take knows where the round began. Afterwards they ask the vault's own git for branch,
 * parents, index and status. Because the work tree is shared, files a round writes lie in the
 * vault before any take, while its commits and refs do not. The last test skips the round and
 * drives follow_moved_branch() alone.
 */
#include "services/vault/round_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sandbox_plan.h"
#include "services/vault/vault_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::vault {
namespace {

using namespace testing;

// A vault as a person leaves it: a pushed first commit, an unpushed one of the person's, a
// staged draft and an edit not staged; the session's folder beside it.
class RoundRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    git(tmp_.path(), {"init", "-q", "--bare", "remote.git"});
    git(tmp_.path(), {"clone", "-q", "remote.git", "vault"});
    write_file(vault() / "Notes/march.md", "the March receipts\n");
    write_file(vault() / "Notes/april.md", "April\n");
    git(vault(), {"add", "-A"});
    git(vault(), {"commit", "-qm", "start"});
    git(vault(), {"push", "-q", "origin", "HEAD:main"});
    // Leaves main one commit ahead of origin/main, so a round that started from the pushed state
    // instead of the person's head would be noticed.
    write_file(vault() / "Notes/april.md", "April, paid\n");
    git(vault(), {"commit", "-qam", "the person's unpushed commit"});
    git(vault(), {"branch", "keep"});
    git(vault(), {"tag", "v1"});
    write_file(vault() / "Notes/draft.md", "a draft\n");
    git(vault(), {"add", "Notes/draft.md"});
    // Written after the only add of the draft and never staged, so status starts as "A
    // Notes/draft.md" and " M Notes/march.md", the pair later tests expect to find again.
    write_file(vault() / "Notes/march.md", "the March receipts, counted\n");
    person_head_ = trimmed(git(vault(), {"rev-parse", "HEAD"}));
    fs::create_directories(session());
    auto repo = open_existing_vault_repo(vault());
    ASSERT_TRUE(repo) << repo.error().to_string();
    repo_ = std::move(*repo);
  }

  fs::path vault() const { return tmp_ / "vault"; }
  fs::path session() const { return tmp_ / "session"; }
  fs::path round_git_dir() const { return session() / "git"; }

  // Returns an empty RoundStart when the call fails: a helper with a return value cannot use
  // ASSERT, so the test runs on with the failure recorded.
  RoundStart make() {
    auto start = make_round_repository(repo_, session(), "git");
    EXPECT_TRUE(start) << start.error().to_string();
    // What the sandbox does with a bind: the vault's objects where the alternates look.
    fs::remove(round_git_dir() / platform::kBorrowedObjectsFolder);
    // The symlink call throws where an entry exists, hence the removal before it. Without the
    // link, git in the round could not read the person's commits, which its repository borrows and
    // does not hold.
    fs::create_directory_symlink(vault() / ".git/objects",
                                 round_git_dir() / platform::kBorrowedObjectsFolder);
    return start ? *start : RoundStart{};
  }

  // git as a round runs it in its sandbox: the vault's work tree, its own repository as .git.
  std::string round_git(std::vector<std::string> args) {
    // GIT_DIR overrides git's search for a repository, so although -C enters the vault, index,
    // refs and new objects are the round's and the vault's .git stays untouched.
    platform::ChildSpec spec;
    spec.argv = {
        "git", "-C", vault().string(), "-c", "user.name=Round", "-c", "user.email=round@example.org"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = {{"GIT_DIR", round_git_dir().string()}, {"GIT_WORK_TREE", vault().string()}};
    auto r = platform::run_child(spec);
    EXPECT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
    return r ? r->out : std::string();
  }

  // Stages just the named file, so the person's edit of march.md and their draft, both visible in
  // the shared work tree, stay out of the round's commit.
  void round_commits(const std::string& file, const std::string& text, const std::string& message) {
    write_file(vault() / file, text);
    round_git({"add", file});
    round_git({"commit", "-qm", message});
  }

  RoundTake take(const RoundStart& start) {
    auto taken = take_round_commits(repo_, session(), "git", start);
    EXPECT_TRUE(taken) << taken.error().to_string();
    return taken ? *taken : RoundTake{};
  }

  // Exit code 0 means ancestor or the commit itself; "not an ancestor" and a git error both come
  // out as false.
  bool reachable(const std::string& commit) {
    platform::ChildSpec spec;
    spec.argv = {"git", "-C", vault().string(), "merge-base", "--is-ancestor", commit, "main"};
    auto r = platform::run_child(spec);
    return r && r->success();
  }

  // Declared before repo_, so it is destroyed after it: the repository is closed before its folder
  // is deleted.
  TempDir tmp_;
  VaultRepo repo_;
  std::string person_head_;
};

TEST_F(RoundRepository, StartsAsTheVaultWithoutWhatThePersonStaged) {
  const RoundStart start = make();
  EXPECT_EQ(start.branch_ref, "refs/heads/main");
  EXPECT_EQ(start.base, person_head_);
  EXPECT_EQ(trimmed(round_git({"rev-parse", "HEAD", "keep", "v1", "origin/main"})),
            trimmed(git(vault(), {"rev-parse", "HEAD", "keep", "v1", "origin/main"})));
  // The person's staged draft is no round's to commit; the unstaged edit shows as in the vault.
  EXPECT_EQ(round_git({"status", "--porcelain"}), " M Notes/march.md\n?? Notes/draft.md\n");
  EXPECT_EQ(trimmed(round_git({"config", "gc.auto"})), "0");
  EXPECT_EQ(trimmed(round_git({"config", "maintenance.auto"})), "false");
  // Git resolves a relative alternates path from the objects folder, so this names a sibling of it
  // inside the round's git folder.
  EXPECT_EQ(read_file(round_git_dir() / "objects/info/alternates"), "../vault-objects\n");
  // The vault's repository is as it was.
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");
}

TEST_F(RoundRepository, CommitsMoveThePersonsBranchForwardAndKeepWhatTheyStaged) {
  const RoundStart start = make();
  round_commits("Notes/round-1.md", "one\n", "round one");
  round_commits("Notes/round-2.md", "two\n", "round two");
  const std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "HEAD"})), person_head_);  // nothing outside yet

  const RoundTake taken = take(start);
  // Main still stands at start.base, an ancestor of the tip, so the branch can go forward without
  // a merge commit.
  EXPECT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(taken.commit, tip);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), tip);
  EXPECT_TRUE(taken.index_followed);
  // Had the index stayed behind the branch, round-1.md would show both as a staged deletion and as
  // untracked, and round-2.md likewise.
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");
  EXPECT_THAT(taken.changed, ::testing::UnorderedElementsAre("Notes/round-1.md", "Notes/round-2.md"));
  git(vault(), {"fsck", "--no-dangling"});
  // Taken once: again there is nothing to take.
  EXPECT_EQ(take(start).kind, RoundTakeKind::nothing);
}

TEST_F(RoundRepository, NothingTheRoundDoesToItsHistoryReachesThePersons) {
  const RoundStart start = make();
  const std::string first = trimmed(git(vault(), {"rev-parse", "HEAD~1"}));
  round_commits("Notes/round.md", "mine\n", "round");
  round_git({"commit", "-q", "--amend", "-m", "round, amended"});
  round_git({"reset", "-q", "--soft", "HEAD~1"});
  round_git({"commit", "-qm", "round again"});
  round_git({"gc", "-q"});
  round_git({"branch", "-D", "keep"});
  round_git({"update-ref", "-d", "refs/tags/v1"});
  // Also rewrites the shared work tree: april.md goes back to "April" and round.md disappears,
  // which is why the person's texts are written again below.
  round_git({"reset", "-q", "--hard", first});
  round_git({"reflog", "expire", "--expire=now", "--all"});
  round_git({"gc", "-q", "--prune=now"});
  write_file(tmp_ / "private", person_head_ + "\n");
  // A branch file that is a link out of the repository to a valid commit id; read through the link
  // it would pass for an ordinary branch.
  fs::create_symlink(tmp_ / "private", round_git_dir() / "refs/heads/leak");
  // The work tree is the round's to write: the person's edits come back, and it commits anew.
  write_file(vault() / "Notes/april.md", "April, paid\n");
  write_file(vault() / "Notes/march.md", "the March receipts, counted\n");
  round_commits("Notes/round.md", "mine, after all\n", "round, from the older commit");
  round_git({"gc", "-q", "--prune=now"});  // its objects are packed, none loose
  const std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));

  const RoundTake taken = take(start);
  // The new commit's parent is the first commit, not the person's head, so neither side contains
  // the other and a merge is needed.
  ASSERT_EQ(taken.kind, RoundTakeKind::merged);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main^1", "main^2"})), person_head_ + "\n" + tip);
  EXPECT_THAT(git(vault(), {"log", "-1", "--format=%s", "main"}), HasSubstr("vault-sync: merge"));
  EXPECT_TRUE(reachable(person_head_));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "keep", "v1"})), person_head_ + "\n" + person_head_);
  // symlink_status looks at the entry itself, so a link copied into the vault would be found even
  // if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(vault() / ".git/refs/heads/leak")));
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/round.md"})), "mine, after all");
  // The round's commit still holds "April", the same as the common ancestor, so the three-way
  // merge keeps the person's change.
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/april.md"})), "April, paid");
  git(vault(), {"fsck", "--no-dangling"});
}

TEST_F(RoundRepository, APersonsCommitMeanwhileIsMergedAsTheSyncMerges) {
  const RoundStart start = make();
  round_commits("Notes/round.md", "the round's note\n", "round");
  const std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));
  // Commits the index without -a: the draft goes in, the march.md edit stays unstaged, and main
  // now diverges from the round's tip.
  git(vault(), {"commit", "-qm", "the person's draft"});
  const std::string person = trimmed(git(vault(), {"rev-parse", "HEAD"}));

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::merged);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main^1", "main^2"})), person + "\n" + tip);
  EXPECT_EQ(trimmed(git(vault(), {"log", "-1", "--format=%an|%s", "main"})),
            "quobel daemon|vault-sync: merge — 0 file(s) resolved by rule");
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), " M Notes/march.md\n");
  // The merge differs from start.base in draft.md too, but that came from the person and is not
  // listed.
  EXPECT_THAT(taken.changed, ::testing::ElementsAre("Notes/round.md"));
}

TEST_F(RoundRepository, ABranchTheRoundCannotHandOverLeavesThePersonsAlone) {
  {
    const RoundStart start = make();
    write_file(tmp_ / "private", person_head_ + "\n");
    // Takes away the packed entry, so the branch can be found only through the link made next.
    // That link can be made only if no loose refs/heads/main exists.
    fs::remove(round_git_dir() / "packed-refs");
    fs::create_symlink(tmp_ / "private", round_git_dir() / "refs/heads/main");
    const RoundTake taken = take(start);
    EXPECT_EQ(taken.kind, RoundTakeKind::nothing);
    EXPECT_THAT(taken.why_nothing, HasSubstr("is gone or is no reference"));
  }
  {
    // A commit whose note the round's repository does not hold.
    const RoundStart start = make();
    round_commits("Notes/round.md", "gone\n", "round");
    const std::string blob = trimmed(round_git({"rev-parse", "HEAD:Notes/round.md"}));
    // A loose object lies under the first two hex digits of its id, in a file named by the rest.
    // The blob is loose because no gc ran since the commit.
    fs::remove(round_git_dir() / "objects" / blob.substr(0, 2) / blob.substr(2));
    // Called directly because take() would record the expected error as a test failure.
    auto taken = take_round_commits(repo_, session(), "git", start);
    ASSERT_FALSE(taken);
    EXPECT_THAT(taken.error().to_string(), HasSubstr("is missing"));
  }
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
  // Untracked files are left out because the failed round's Notes/round.md still lies in the
  // shared work tree.
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--untracked-files=no"}),
            "A  Notes/draft.md\n M Notes/march.md\n");
}

TEST_F(RoundRepository, TheIndexFollowsTheBranchButWhatThePersonStagedStays) {
  // From the person's head to a commit that changes a file the person left alone, one they
  // staged an edit of, deletes one and adds one.
  const std::string from = person_head_;
  // Sets the person's draft and edit aside, so the commit made next holds just the three notes
  // written below.
  git(vault(), {"stash", "-q"});
  write_file(vault() / "Notes/april.md", "April, by the round\n");
  write_file(vault() / "Notes/march.md", "March, by the round\n");
  write_file(vault() / "Notes/new.md", "new\n");
  git(vault(), {"add", "-A", "Notes"});
  git(vault(), {"commit", "-qm", "elsewhere"});
  const std::string to = trimmed(git(vault(), {"rev-parse", "HEAD"}));
  git(vault(), {"reset", "-q", "--hard", from});
  git(vault(), {"stash", "pop", "-q"});
  write_file(vault() / "Notes/march.md", "the March receipts, counted\n");
  git(vault(), {"add", "Notes/march.md"});  // staged: stays
  // Moves the branch alone; index and work tree still stand at `from`, which is the state
  // follow_moved_branch() has to mend.
  git(vault(), {"update-ref", "refs/heads/main", to});

  auto followed = follow_moved_branch(repo_, from, to);
  ASSERT_TRUE(followed) << followed.error().to_string();
  const std::string staged = git(vault(), {"diff", "--cached", "--name-status"});
  EXPECT_THAT(staged, HasSubstr("A\tNotes/draft.md"));
  EXPECT_THAT(staged, HasSubstr("M\tNotes/march.md"));
  // The index entry equalled that of `from`, so it must now be that of `to`. Left as it was,
  // april.md would show as modified and new.md as deleted.
  EXPECT_THAT(staged, Not(HasSubstr("april")));
  EXPECT_THAT(staged, Not(HasSubstr("new.md")));
  // The leading colon reads the index entry, not the commit, so this proves the staged text itself
  // survived.
  EXPECT_EQ(trimmed(git(vault(), {"show", ":Notes/march.md"})), "the March receipts, counted");
}

}  // namespace
}  // namespace tavrin::services::vault
