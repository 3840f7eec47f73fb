/*
 * Merges the work of two clones and checks what reaches the branch, index and work tree, or that
 * nothing does. TwoMachines seeds a common base, each side commits, and exchange() yields the
 * commit ids ours and theirs, which apply_merge_plan then merges in the here clone. These cases
 * run once with the git program and once without it. The last test calls restore_regenerated_files
 * directly, on a single clone.
 */
#include "services/vault/apply_plan.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "services/vault/setup_files.h"
#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

using namespace testing;

// Branch, index and work tree of a clone, to show that a refused move changed nothing.
struct CloneState {
  // Raw git output: an index line carries mode, blob id and stage, so a staged change of content
  // shows up even when the paths stay the same.
  std::string head, index, status;
  friend bool operator==(const CloneState&, const CloneState&) = default;
};

// The status tells which paths differ but not what an uncommitted edit contains, so a test that
// cares about the text has to read the file as well.
CloneState state_of(const fs::path& clone) {
  return {git(clone, {"rev-parse", "HEAD"}), git(clone, {"ls-files", "-s"}),
          git(clone, {"status", "--porcelain", "-uall"})};
}

// Each scenario runs with the git program and with libgit2 alone.
class ApplyPlan : public ::testing::TestWithParam<bool> {
 protected:
  // Without git_command the code under test has libgit2 alone. The tests' own git() calls take a
  // folder, not this repo, so they work the same in both runs.
  VaultRepo open(const fs::path& root) {
    auto repo = std::move(*open_vault_repo(root));
    if (!GetParam()) repo.git_command.reset();
    return repo;
  }
};

// The generator names each run by its parameter, true as "git" and false as "libgit2", so a
// failure shows which way of moving broke.
INSTANTIATE_TEST_SUITE_P(GitProgramOrLibgit2, ApplyPlan, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "git" : "libgit2"; });

// One merge covers three outcomes: the caption stamped 3 January is expected over the one of 2
// January, plain.txt was changed on both sides and is kept twice, and new.md exists on one side
// only and is simply added.
TEST_P(ApplyPlan, CaptionEditedOnBothSidesMergesByRule) {
  TwoMachines m(
      {{"Notes/photos/dog.md", "---\ncaption: A dog\ncaptioned_at: 2024-01-01T00:00:00Z\n---\nBody\n"},
       {"plain.txt", "one line\n"}});
  m.commit(m.here(), {{"Notes/photos/dog.md",
                       "---\ncaption: A brown dog\ncaptioned_at: 2024-01-03T00:00:00Z\n---\nBody\n"},
                      {"plain.txt", "one line, here\n"}});
  m.commit(m.there(), {{"Notes/photos/dog.md",
                        "---\ncaption: A dog on a beach\ncaptioned_at: 2024-01-02T00:00:00Z\n---\nBody\n"},
                       {"plain.txt", "one line, there\n"},
                       {"Notes/new.md", "new\n"}});
  auto [ours, theirs] = m.exchange();
  auto repo = open(m.here());
  log::LogCapture logs;
  auto r = apply_merge_plan(repo, ours, theirs, "refs/heads/main");
  ASSERT_TRUE(r.has_value()) << r.error().error.to_string();
  ASSERT_TRUE(r->merged);
  // plain.txt is missing here on purpose: a file kept in both copies does not count as resolved,
  // which is why the commit message below says 1 and not 2.
  EXPECT_EQ(r->resolved, std::vector<std::string>{"Notes/photos/dog.md"});

  EXPECT_EQ(trimmed(git(m.here(), {"rev-parse", "HEAD"})), r->commit);
  // %P prints the parents in order, so this also pins ours as the first parent and theirs as the
  // second.
  EXPECT_EQ(git(m.here(), {"log", "-1", "--format=%P%n%s"}),
            ours + " " + theirs + "\nvault-sync: merge — 1 file(s) resolved by rule\n");
  EXPECT_EQ(read_file(m.here() / "Notes/photos/dog.md"),
            "---\ncaption: A brown dog\ncaptioned_at: 2024-01-03T00:00:00Z\n---\nBody\n");
  EXPECT_EQ(read_file(m.here() / "plain.txt"), "one line, here\n");
  // This machine's text keeps the original path, and the other machine's goes to the same name
  // under "Sync conflicts/".
  EXPECT_EQ(read_file(m.here() / "Sync conflicts/plain.txt"), "one line, there\n");
  EXPECT_EQ(read_file(m.here() / "Notes/new.md"), "new\n");
  // With -uall an untracked copy under "Sync conflicts/" would be listed here, so the copy has to
  // come in with the merge commit.
  EXPECT_EQ(git(m.here(), {"status", "--porcelain", "-uall"}), "");

  int warnings = 0;
  for (const auto& line : logs.lines())
    if (line.starts_with("WARN tavrin::services::vault_repo: vault-sync: ")) ++warnings;
  // One warning for plain.txt and none for the caption, which a rule settled.
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(logs.contains("vault-sync: plain.txt — plain.txt: both computers changed the text"));
}

// Each side adds a different file, so no rule is needed, yet the histories have diverged and a
// merge commit is still made, with a count of 0.
TEST_P(ApplyPlan, MergeWithoutRulesCountsNone) {
  TwoMachines m({{"a.md", "a\n"}});
  m.commit(m.here(), {{"b.md", "b\n"}});
  m.commit(m.there(), {{"c.md", "c\n"}});
  auto [ours, theirs] = m.exchange();
  auto repo = open(m.here());
  auto r = apply_merge_plan(repo, ours, theirs, "refs/heads/main");
  ASSERT_TRUE(r.has_value()) << r.error().error.to_string();
  EXPECT_EQ(trimmed(git(m.here(), {"log", "-1", "--format=%s"})),
            "vault-sync: merge — 0 file(s) resolved by rule");
  EXPECT_EQ(git(m.here(), {"ls-files"}), "a.md\nb.md\nc.md\n");
}

// The commit of mine.md makes the histories diverge, so the blocked move is that of a real merge
// and not a fast-forward.
TEST_P(ApplyPlan, LocalChangeInTheWayBlocksAndMovesNothing) {
  struct Case {
    const char* name;
    std::string path;
    bool tracked;
  };
  const Case cases[] = {{"uncommitted edit", "note.md", true},
                        {"untracked file where the merge adds one", "added.md", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own pair of clones, so the leftover local change of one cannot block the
    // next.
    TwoMachines m({{"note.md", "base\n"}});
    m.commit(m.here(), {{"mine.md", "mine\n"}});
    m.commit(m.there(), {{"note.md", "changed there\n"}, {"added.md", "there\n"}});
    auto [ours, theirs] = m.exchange();
    write_file(m.here() / c.path, "uncommitted here\n");
    // Taken after the local write, so the state to keep includes the uncommitted change itself.
    const CloneState before = state_of(m.here());

    auto repo = open(m.here());
    auto r = apply_merge_plan(repo, ours, theirs, "refs/heads/main");
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().blocked.has_value()) << r.error().error.to_string();
    EXPECT_EQ(r.error().blocked->paths, std::vector<std::string>{c.path});
    // Only the start is compared, because the detail after it is git's text in one run and
    // libgit2's in the other.
    EXPECT_TRUE(r.error().error.to_string().starts_with(
        "1 file(s) changed since the last commit are in the way of the pull; nothing was moved: "));
    // This compares HEAD, index and status only; a commit object that no branch points to would
    // not show here.
    EXPECT_EQ(state_of(m.here()), before);
    EXPECT_EQ(read_file(m.here() / c.path), "uncommitted here\n");
  }
}

// The same kind of uncommitted rewrite that blocks an ordinary file must not stop the merge when
// the app regenerates the file. The merge rule is set up first, since it is what this test relies
// on to mark INDEX.md as such a file.
TEST_P(ApplyPlan, RegeneratedFileInTheWayIsPutBack) {
  TwoMachines m({{"Notes/life/people/INDEX.md", "index v1\n"}});
  {
    auto setup = std::move(*open_vault_repo(m.there()));
    ASSERT_TRUE(ensure_regenerated_merge_rule(setup, m.there()).has_value());
  }
  m.commit(m.there(), {{"Notes/life/people/INDEX.md", "index there\n"}});
  auto [ours, theirs] = m.exchange();
  // The here clone has no commit of its own yet, so it can fast-forward. Both sides then share
  // "index there" as their base before they diverge.
  git(m.here(), {"merge", "-q", "--ff-only", "origin/main"});
  m.commit(m.here(), {{"here.md", "h\n"}});
  m.commit(m.there(), {{"Notes/life/people/INDEX.md", "index there 2\n"}});
  // The ids of the first exchange are outdated after the two new commits, so both are fetched
  // again.
  std::tie(ours, theirs) = m.exchange();
  // Left uncommitted, at a path the merge changes too, which puts it in the way of the move.
  write_file(m.here() / "Notes/life/people/INDEX.md", "rewritten here meanwhile\n");

  auto repo = open(m.here());
  log::LogCapture logs;
  auto r = apply_merge_plan(repo, ours, theirs, "refs/heads/main");
  ASSERT_TRUE(r.has_value()) << r.error().error.to_string();
  // The local rewrite is dropped for the committed "index there", and the second try then brings
  // in "index there 2".
  EXPECT_EQ(read_file(m.here() / "Notes/life/people/INDEX.md"), "index there 2\n");
  EXPECT_TRUE(
      logs.contains("vault-sync: 1 regenerated file(s) rewritten during the pull put back "
                    "(Notes/life/people/INDEX.md); the app writes them again"));
}

// The failure comes late here: the files can be written but the branch cannot move, so the work
// tree has to be taken back to match the old commit.
TEST_P(ApplyPlan, BranchThatCannotMoveGetsItsFilesBack) {
  TwoMachines m({{"a.md", "a\n"}});
  m.commit(m.here(), {{"b.md", "b\n"}});
  m.commit(m.there(), {{"a.md", "a there\n"}});
  auto [ours, theirs] = m.exchange();
  // Taken before the lock file exists, so it describes the clone as it was before the attempt.
  const CloneState before = state_of(m.here());
  // Another git process holds the branch's lock for the whole attempt.
  write_file(m.here() / ".git/refs/heads/main.lock", "");

  auto repo = open(m.here());
  auto r = apply_merge_plan(repo, ours, theirs, "refs/heads/main");
  ASSERT_FALSE(r.has_value());
  // No local file was in the way, so the caller must not be told of blocking paths.
  EXPECT_FALSE(r.error().blocked.has_value());
  EXPECT_EQ(r.error().error.outermost(),
            "the branch could not be moved, so the files were put back; nothing was moved");
  fs::remove(m.here() / ".git/refs/heads/main.lock");
  EXPECT_EQ(state_of(m.here()), before);
  // The merge would have turned this into "a there", so the old text shows that the file itself
  // was put back.
  EXPECT_EQ(read_file(m.here() / "a.md"), "a\n");
}

// Restoring is all or nothing over the list: one ordinary file among the paths leaves the
// regenerated ones alone too.
TEST(RestoreRegeneratedFiles, RefusesWhenAnyPathIsNotRegenerated) {
  TwoMachines m({{"Notes/life/people/INDEX.md", "index\n"}, {"note.md", "note\n"}});
  auto repo = std::move(*open_vault_repo(m.here()));
  ASSERT_TRUE(ensure_regenerated_merge_rule(repo, m.here()).has_value());
  write_file(m.here() / "Notes/life/people/INDEX.md", "changed\n");
  write_file(m.here() / "note.md", "changed\n");
  auto r = restore_regenerated_files(repo, {"Notes/life/people/INDEX.md", "note.md"});
  // A refusal is a value of false and not an error, so both levels are checked.
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  // INDEX.md comes first in the list and still keeps its change, so the paths have to be checked
  // before the first one is restored.
  EXPECT_EQ(read_file(m.here() / "Notes/life/people/INDEX.md"), "changed\n");

  // This path is in no commit, so there is no content to go back to, and putting it back means
  // removing it.
  write_file(m.here() / "Registry/me/sources/new.md", "not committed\n");
  r = restore_regenerated_files(repo, {"Notes/life/people/INDEX.md", "Registry/me/sources/new.md"});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  EXPECT_EQ(read_file(m.here() / "Notes/life/people/INDEX.md"), "index\n");
  EXPECT_FALSE(fs::exists(m.here() / "Registry/me/sources/new.md"));
}

}  // namespace
}  // namespace tavrin::services::vault
