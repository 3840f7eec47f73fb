/*
 * Plays a round's commit and the person's own changes in a temporary repository, then compares
 * what git reports outside after a refresh. The cases differ in whether HEAD moved and whether the
 * session still runs; only a session that has ended and moved HEAD may have the index reset. The
 * watch list is shared by the whole process, so each case ends its own watch.
 */
#include "integrations/agents/round_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/vault/vault_test_support.h"

namespace tavrin::integrations::agents {
namespace {

using namespace services::vault::testing;

// A commit through a copy of the index, as a round makes one in its sandbox.
void commit_through_own_index(const fs::path& vault, const fs::path& index) {
  // Starts from the present index, because a commit made through an empty one would drop a.md from
  // the tree.
  fs::copy_file(vault / ".git/index", index, fs::copy_options::overwrite_existing);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "-A", "Notes"}, {"commit", "-q", "-m", "round"}}) {
    platform::ChildSpec spec;
    // Passes an identity along, so the commit doesn't depend on the machine's git settings.
    spec.argv = {"git", "-C", vault.string(), "-c", "user.name=Round", "-c", "user.email=round@example.org"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    // Git reads and writes this index instead of the vault's, while HEAD and the objects are
    // shared. That leaves the vault's index one commit behind.
    spec.env = {{"GIT_INDEX_FILE", index.string()}};
    auto r = platform::run_child(spec);
    ASSERT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
  }
}

TEST(RoundIndex, FollowsHeadOnlyOnceTheRoundHasEndedAndMovedIt) {
  struct Case {
    const char* what;
    bool round_commits;
    bool still_listed;
    const char* status;  // outside, after the refresh
    bool still_watched;
  };
  // In the running case the old index lacks a file that HEAD has, so git reports round.md as a
  // staged deletion and the same file on disk as untracked. After a reset the index equals HEAD's
  // tree and only draft.md is left to report.
  const Case cases[] = {
      {"ended after its commit", true, false, "?? draft.md\n", false},
      {"still running", true, true, "D  Notes/round.md\n?? Notes/\n?? draft.md\n", true},
      // Nothing moved: the person's staged change stays staged.
      {"ended without a commit", false, false, "A  staged.md\n?? draft.md\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path vault = tmp / "vault";
    fs::create_directories(vault);
    git(vault, {"init", "-q"});
    write_file(vault / "a.md", "a\n");
    git(vault, {"add", "a.md"});
    git(vault, {"commit", "-q", "-m", "start"});

    const std::string session = std::string("qbl-dreamer-test-") + (c.still_listed ? "live" : "gone");
    // The commit is read before the round writes anything, as it would be before a real start.
    watch_round_index(session, read_head_at_start(vault));
    write_file(vault / "Notes/round.md", "round\n");
    if (c.round_commits) {
      commit_through_own_index(vault, tmp / "round-index");
    } else {
      // Takes the round's folder away, so that staged.md and draft.md are the only differences.
      fs::remove_all(vault / "Notes");
      write_file(vault / "staged.md", "staged\n");
      git(vault, {"add", "staged.md"});
    }
    write_file(vault / "draft.md", "draft\n");  // the person's own, never staged

    const auto watched = watched_round_sessions();
    std::map<std::string, std::int64_t> listed;
    // Only the key matters to the refresh; the value is never looked at.
    if (c.still_listed) listed.emplace(session, 0);
    refresh_index_after_rounds(watched, listed);
    EXPECT_EQ(git(vault, {"status", "--porcelain"}), c.status);
    // The reset touches the index and leaves the files on disk alone.
    EXPECT_EQ(read_file(vault / "draft.md"), "draft\n");
    const auto left = watched_round_sessions();
    EXPECT_EQ(std::ranges::find(left, session) != left.end(), c.still_watched);
    refresh_index_after_rounds(left, {});  // ends the watch for the next case
  }
}

// A round may work in a folder whose ".git" is no repository: watching it makes none there.
TEST(RoundIndex, AFolderThatIsNoRepositoryStaysNone) {
  TempDir tmp;
  const fs::path folder = tmp / "vault";
  // The "info" folder exists already, so code that set up a repository here could write its
  // exclude file, and the checks below would see it.
  fs::create_directories(folder / ".git" / "info");
  const HeadAtStart head = read_head_at_start(folder);
  EXPECT_EQ(head.commit, std::nullopt);
  watch_round_index("qbl-dreamer-test-none", head);
  refresh_index_after_rounds(watched_round_sessions(), {});
  EXPECT_FALSE(fs::exists(folder / ".git" / "HEAD"));
  EXPECT_FALSE(fs::exists(folder / ".git" / "info" / "exclude"));
  const auto left = watched_round_sessions();
  // With no repository to open there is nothing left to follow, so the watch ends instead of being
  // tried again.
  EXPECT_EQ(std::ranges::find(left, "qbl-dreamer-test-none"), left.end());
}

}  // namespace
}  // namespace tavrin::integrations::agents
