#include "integrations/agents/session_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sandbox_plan.h"
#include "services/vault/round_repository.h"
#include "services/vault/vault_test_support.h"
#include "testing/scoped_env.h"

namespace tavrin::integrations::agents {
namespace {

using namespace services::vault::testing;

// git as the session runs it in its sandbox, where its own repository is the vault's .git (the
// vault's objects stood in by a link where the sandbox binds them).
void commit_in_own_repository(const fs::path& vault, const SessionRepository& own, const std::string& file) {
  const fs::path borrowed = own.own / platform::kBorrowedObjectsFolder;
  if (!fs::is_symlink(borrowed)) {
    fs::remove(borrowed);
    fs::create_directory_symlink(own.vault_git / "objects", borrowed);
  }
  write_file(vault / file, "from the session\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", file}, {"commit", "-qm", file}}) {
    platform::ChildSpec spec;
    spec.argv = {"git", "-C", vault.string(), "-c", "user.name=Round", "-c", "user.email=round@example.org"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = {{"GIT_DIR", own.own.string()}, {"GIT_WORK_TREE", vault.string()}};
    auto r = platform::run_child(spec);
    ASSERT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
  }
}

TEST(SessionRepository, TakenOnceTheSessionHasEnded) {
  TempDir tmp;
  ::tavrin::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
  fs::create_directories(tmp / "run");
  const fs::path vault = tmp / "vault";
  git(tmp.path(), {"init", "-q", vault.string()});
  write_file(vault / "a.md", "a\n");
  git(vault, {"add", "a.md"});
  git(vault, {"commit", "-qm", "start"});
  const std::string start = trimmed(git(vault, {"rev-parse", "HEAD"}));

  const std::string session = "qbl-dreamer-test-ends";
  fs::create_directories(vault / "Notes");
  const auto own = prepare_session_repository(session, vault / "Notes");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->vault_git, fs::canonical(vault) / ".git");
  EXPECT_EQ(own->own.filename(), session + ".git");
  EXPECT_TRUE(watched_session_repositories().empty());  // not started yet
  watch_session_repository(session);
  commit_in_own_repository(vault, *own, "Notes/round.md");

  // Still running: nothing is taken, and it stays watched.
  hand_over_ended_sessions(watched_session_repositories(), {{session, 0}});
  EXPECT_EQ(trimmed(git(vault, {"rev-parse", "HEAD"})), start);
  EXPECT_THAT(watched_session_repositories(), ::testing::ElementsAre(session));

  // Ended, and no sync worker serves the vault: the sweep takes the commits itself.
  hand_over_ended_sessions(watched_session_repositories(), {});
  EXPECT_EQ(trimmed(git(vault, {"log", "-1", "--format=%s"})), "Notes/round.md");
  EXPECT_EQ(trimmed(git(vault, {"rev-parse", "HEAD~1"})), start);
  EXPECT_EQ(git(vault, {"status", "--porcelain"}), "");
  EXPECT_TRUE(watched_session_repositories().empty());
}

TEST(SessionRepository, NoneWhereThereIsNoRepositoryAndDroppedWhenTheSessionDidNotStart) {
  TempDir tmp;
  ::tavrin::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
  fs::create_directories(tmp / "run");
  // A ".git" that is no repository: nothing is made there, and the session gets none.
  fs::create_directories(tmp / "plain/.git/info");
  EXPECT_FALSE(prepare_session_repository("qbl-dreamer-test-none", tmp / "plain"));
  EXPECT_FALSE(fs::exists(tmp / "plain/.git/HEAD"));
  EXPECT_FALSE(prepare_session_repository("qbl-dreamer-test-none", tmp / "nowhere"));

  const fs::path vault = tmp / "vault";
  git(tmp.path(), {"init", "-q", vault.string()});
  const auto own = prepare_session_repository("qbl-dreamer-test-failed", vault);
  ASSERT_TRUE(own);  // an unborn branch is a start like any
  EXPECT_TRUE(fs::is_directory(own->own));
  drop_session_repository("qbl-dreamer-test-failed");
  EXPECT_FALSE(fs::exists(own->own));
  EXPECT_TRUE(watched_session_repositories().empty());
}

}  // namespace
}  // namespace tavrin::integrations::agents
