#include "integrations/agents/session_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "integrations/agents/session_names.h"
#include "services/config_service.h"
#include "services/round_take/round_repository.h"
#include "services/round_take/take_records.h"
#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"
#include "testing/folders.h"
#include "testing/scoped_env.h"

namespace tavrin::integrations::agents {
namespace {

using namespace services::vault::testing;

// git as the session runs it in its sandbox, where its own repository is the vault's .git.
void commit_in_own_repository(const fs::path& vault, const SessionRepository& own, const std::string& file) {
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
  const auto prepared = prepare_session_repository(session, vault / "Notes");
  ASSERT_TRUE(prepared && *prepared);
  const SessionRepository& own = **prepared;
  EXPECT_EQ(own.vault_git, fs::canonical(vault) / ".git");
  EXPECT_EQ(own.own.filename(), session + ".git");
  EXPECT_TRUE(watched_session_repositories().empty());  // not started yet
  // Its sandbox binds a folder of the vault read-only: kept in its record, and its take refuses
  // what the session commits there.
  const fs::path real = fs::canonical(vault);
  platform::SandboxPlan plan;
  plan.mounts = {{real, platform::SandboxMountKind::writable},
                 {real / "Notes/bin", platform::SandboxMountKind::read_only}};
  keep_session_sandbox(session, plan);
  const auto record = services::round_take::read_take_record(
      services::round_take::takes_folder(own.own.parent_path()), session);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->sandbox, (services::round_take::RoundSight{true, {{"Notes/bin", false}}}));
  watch_session_repository(session);
  commit_in_own_repository(vault, own, "Notes/round.md");
  commit_in_own_repository(vault, own, "Notes/bin/git");

  // Still running: nothing is taken, and it stays watched.
  hand_over_ended_sessions(watched_session_repositories(), {{session, 0}});
  EXPECT_EQ(trimmed(git(vault, {"rev-parse", "HEAD"})), start);
  EXPECT_THAT(watched_session_repositories(), ::testing::ElementsAre(session));

  // Ended, and no sync worker serves the vault: the sweep takes the commits itself.
  hand_over_ended_sessions(watched_session_repositories(), {});
  EXPECT_EQ(trimmed(git(vault, {"rev-parse", "HEAD~1"})), start);
  EXPECT_EQ(git(vault, {"ls-tree", "-r", "--name-only", "HEAD"}), "Notes/round.md\na.md\n");
  fs::remove(vault / "Notes/bin/git");  // the session's own file, never the take's
  EXPECT_EQ(git(vault, {"status", "--porcelain"}), "");
  EXPECT_TRUE(watched_session_repositories().empty());
}

TEST(SessionRepository, NoneWhereThereIsNoRepositoryAndDroppedWhenTheSessionDidNotStart) {
  TempDir tmp;
  ::tavrin::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
  ::tavrin::testing::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  fs::create_directories(tmp / "run");
  // A ".git" that is no repository: nothing is made there, and the session gets none.
  fs::create_directories(tmp / "plain/.git/info");
  const auto none = [](const Result<std::optional<SessionRepository>>& r) { return r && !*r; };
  EXPECT_TRUE(none(prepare_session_repository("qbl-dreamer-test-none", tmp / "plain")));
  EXPECT_FALSE(fs::exists(tmp / "plain/.git/HEAD"));
  // Held all the same, for its doors: the service knows whose calls they pass on, until it is
  // dropped or ends; its name is its own meanwhile.
  EXPECT_TRUE(session_known("qbl-dreamer-test-none"));
  EXPECT_FALSE(prepare_session_repository("qbl-dreamer-test-none", tmp / "nowhere"));
  drop_session_repository("qbl-dreamer-test-none");
  EXPECT_FALSE(session_known("qbl-dreamer-test-none"));
  EXPECT_TRUE(none(prepare_session_repository("qbl-dreamer-test-none", tmp / "nowhere")));
  watch_session_repository("qbl-dreamer-test-none");
  EXPECT_TRUE(watched_session_repositories().empty()) << "nothing of it is to be taken";
  hand_over_ended_sessions({}, {{"qbl-dreamer-test-none", 0}});
  EXPECT_TRUE(session_known("qbl-dreamer-test-none")) << "it still runs";
  hand_over_ended_sessions({}, {});
  EXPECT_FALSE(session_known("qbl-dreamer-test-none")) << "it ended";

  const fs::path vault = tmp / "vault";
  git(tmp.path(), {"init", "-q", vault.string()});
  const auto own = prepare_session_repository("qbl-dreamer-test-failed", vault);
  ASSERT_TRUE(own && *own);  // an unborn branch is a start like any
  EXPECT_TRUE(fs::is_directory((*own)->own));
  EXPECT_EQ((*own)->layer, std::nullopt) << "a session the person watches writes the vault itself";
  drop_session_repository("qbl-dreamer-test-failed");
  EXPECT_FALSE(fs::exists((*own)->own));

  // A round nobody watches gets its layer in the layers' folder of the person's data, in a space of
  // its own, the question cards' folders of the vault shared through it (made where an identity has
  // none, and for the active identity, whose folder may not be there yet), and the layer is
  // dropped with its repository.
  utils::ScopedServiceFolders folders{
      ::tavrin::testing::test_folders(tmp.path(), tmp / "local", tmp / "cfg")};
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
    c.tavrin_path = vault.string();
    c.active_identity_id = "cy";
  }));
  services::invalidate_app_config_cache();
  fs::create_directories(vault / "Registry/ana/questions");
  fs::create_directories(vault / "Registry/bo");
  fs::create_directories(tmp / "elsewhere/questions");
  fs::create_symlink(tmp / "elsewhere", vault / "Registry/linked");
  const auto layered = prepare_session_repository("qbl-dreamer-test-layer", vault, true);
  ASSERT_TRUE(layered && *layered);
  ASSERT_TRUE((*layered)->layer);
  const fs::path layers = tmp / "data/Quobel/round-layers";
  EXPECT_EQ((*layered)->layer->lower, fs::canonical(vault));
  EXPECT_EQ((*layered)->layer->upper, layers / "qbl-dreamer-test-layer.layer/upper");
  EXPECT_EQ((*layered)->layer->work, layers / "qbl-dreamer-test-layer.layer/work");
  EXPECT_EQ(fs::status(layers).permissions() & fs::perms::all, fs::perms::owner_all);
  auto shared = (*layered)->layer->shared;
  std::sort(shared.begin(), shared.end());
  EXPECT_THAT(shared, ::testing::ElementsAre(fs::canonical(vault) / "Registry/ana/questions",
                                             fs::canonical(vault) / "Registry/bo/questions",
                                             fs::canonical(vault) / "Registry/cy/questions"));
  EXPECT_TRUE(fs::is_directory(vault / "Registry/bo/questions"));
  // In a space of its own, which its keeper holds: seen from here through the keeper.
  ASSERT_TRUE((*layered)->layer->keeper);
  const platform::LayerKeeper keeper = *(*layered)->layer->keeper;
  EXPECT_TRUE(fs::is_directory(platform::layer_keeper_view(keeper, (*layered)->layer->upper)));
  EXPECT_TRUE(fs::is_directory(platform::layer_keeper_view(keeper, (*layered)->layer->work)));
  EXPECT_FALSE(fs::exists((*layered)->layer->upper)) << "nothing of it on the disk";
  drop_session_repository("qbl-dreamer-test-layer");
  EXPECT_FALSE(fs::exists(platform::layer_keeper_view(keeper, (*layered)->layer->upper)));
  EXPECT_FALSE(fs::exists(layers / "qbl-dreamer-test-layer.layer"));
  EXPECT_TRUE(watched_session_repositories().empty());
  services::invalidate_app_config_cache();
}

// Two starts under one name at once (a double click): one gets the repository, the other is
// told the name is taken, and dropping the failed one leaves the running one's files and watch.
TEST(SessionRepository, ASecondStartUnderANameTakenTouchesNothingOfTheFirst) {
  TempDir tmp;
  ::tavrin::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
  fs::create_directories(tmp / "run");
  const fs::path vault = tmp / "vault";
  git(tmp.path(), {"init", "-q", vault.string()});
  write_file(vault / "a.md", "a\n");
  git(vault, {"add", "a.md"});
  git(vault, {"commit", "-qm", "start"});

  const std::string session = "qbl-yours-twice";
  constexpr int kStarts = 8;
  std::vector<Result<std::optional<SessionRepository>>> results(kStarts, std::nullopt);
  {
    std::latch go(kStarts);
    std::vector<std::jthread> starts;
    for (int i = 0; i < kStarts; ++i)
      starts.emplace_back([&, i] {
        go.arrive_and_wait();
        results[i] = prepare_session_repository(session, vault);
      });
  }
  const auto made = std::ranges::find_if(results, [](const auto& r) { return r && *r; });
  ASSERT_NE(made, results.end());
  for (const auto& r : results) {
    if (&r == &*made) continue;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrorKind::busy)) << r.error().to_string();
  }
  const SessionRepository own = made->value().value();
  watch_session_repository(session);
  commit_in_own_repository(vault, own, "round.md");
  const std::string round_head = trimmed(git(vault, {"--git-dir", own.own.string(), "rev-parse", "HEAD"}));

  // A later start under the name fails, and its drop (as after a failed start) drops nothing.
  auto again = prepare_session_repository(session, vault);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(ErrorKind::busy));
  drop_session_repository(session);
  EXPECT_EQ(trimmed(git(vault, {"--git-dir", own.own.string(), "rev-parse", "HEAD"})), round_head);
  EXPECT_THAT(watched_session_repositories(), ::testing::ElementsAre(session));

  hand_over_ended_sessions(watched_session_repositories(), {});
  EXPECT_EQ(trimmed(git(vault, {"log", "-1", "--format=%s"})), "round.md");
}

// What a run of the service before this one left on disk: a round it watched (its repository
// and record), the staging of a take it was killed in, and another vault's round. The next start
// watches this vault's round again and takes its commits once it has ended; the other vault's
// files are left alone, and the round's repository is kept until its commits are taken.
TEST(SessionRepository, ARoundOfAnEarlierRunIsTakenFromItsRecord) {
  TempDir tmp;
  ::tavrin::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
  fs::create_directories(tmp / "run");
  const fs::path vault = tmp / "vault";
  git(tmp.path(), {"init", "-q", vault.string()});
  write_file(vault / "a.md", "a\n");
  git(vault, {"add", "a.md"});
  git(vault, {"commit", "-qm", "start"});
  const std::string tag = vault_path_fnv_tag(fs::canonical(vault));
  const std::string session = "qbl-dreamer-daily-" + tag + "-1700000000";
  const std::string other = "qbl-dreamer-daily-v00000000-1700000000";

  const fs::path files = *session_files_dir();
  const fs::path takes = services::round_take::takes_folder(files);
  {
    auto repo = services::vault::open_existing_vault_repo(vault);
    ASSERT_TRUE(repo);
    auto start = services::round_take::make_round_repository(*repo, files, session + ".git");
    ASSERT_TRUE(start) << start.error().to_string();
    ASSERT_TRUE(services::round_take::write_take_record(
        takes, {session, fs::canonical(vault), session + ".git", 1700000000, "watched", "", start->branch_ref,
                start->base, std::nullopt}));
    ASSERT_TRUE(services::round_take::write_take_record(
        takes, {other, tmp / "elsewhere", other + ".git", 1700000000, "watched", "", "refs/heads/main",
                std::nullopt, std::nullopt}));
  }
  commit_in_own_repository(
      vault, SessionRepository{vault / ".git", files / (session + ".git"), std::nullopt, std::nullopt},
      "round.md");
  fs::create_directories(services::round_take::take_staging_folder(takes, session) / "pack");
  fs::create_directories(services::round_take::take_staging_folder(takes, other));

  restore_recorded_sessions(tag);
  EXPECT_FALSE(fs::exists(services::round_take::take_staging_folder(takes, session)));
  EXPECT_TRUE(fs::exists(services::round_take::take_staging_folder(takes, other)));
  EXPECT_THAT(watched_session_repositories(), ::testing::Contains(session));
  EXPECT_THAT(watched_session_repositories(), ::testing::Not(::testing::Contains(other)));

  // Still running after the restart: it stays watched; once ended it is taken.
  hand_over_ended_sessions(watched_session_repositories(), {{session, 0}});
  EXPECT_EQ(trimmed(git(vault, {"log", "-1", "--format=%s"})), "start");
  EXPECT_TRUE(services::round_take::has_take_record(takes, session));
  hand_over_ended_sessions(watched_session_repositories(), {});
  EXPECT_EQ(trimmed(git(vault, {"log", "-1", "--format=%s"})), "round.md");
  EXPECT_EQ(git(vault, {"status", "--porcelain"}), "");
  EXPECT_FALSE(services::round_take::has_take_record(takes, session));
  EXPECT_TRUE(services::round_take::has_take_record(takes, other));
  EXPECT_THAT(watched_session_repositories(), ::testing::Not(::testing::Contains(session)));
}

}  // namespace
}  // namespace tavrin::integrations::agents
