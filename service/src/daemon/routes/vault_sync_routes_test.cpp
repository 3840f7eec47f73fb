// The /vault-sync routes served on a loopback port with a real sync worker, over a bare remote
// and two clones of the vault. Waits are generous and polled, for slow, loaded machines.
#include "daemon/routes/vault_sync_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/test_support.h"
#include "services/vault/vault_test_support.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"
#include "workers/vault_sync/reindex_pulled.h"
#include "workers/vault_sync/sync_now.h"
#include "workers/vault_sync/sync_worker.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
namespace vs = workers::vault_sync;
using namespace std::chrono_literals;
using services::vault::testing::git;
using services::vault::testing::trimmed;
using services::vault::testing::TwoMachines;
using tavrin::testing::http_request;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

constexpr const char* kNotRunning = R"({"outcome":"vault sync is not running in this daemon"})";

// Every file text under `root` outside ".git", joined.
std::string all_texts(const fs::path& root) {
  std::string out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out += read_file(it->path()) + "\n";
  }
  return out;
}

class VaultSyncRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts as a process in which no worker ran yet.
    vs::install_sync_now_queue(nullptr);
    ServerOptions options;
    options.sync_now_wait = 240s;
    api_.start(rt_, options);
  }
  void TearDown() override { api_.stop(); }

  testing::HttpReply post(const std::string& target) { return http_request(api_.port, "POST", target); }

  // A worker with pushing on; pulled notes are re-indexed into `index` when given.
  std::unique_ptr<vs::VaultSyncWorker> start_worker(const fs::path& root,
                                                    std::shared_ptr<vs::RegistryIndexSlot> index = nullptr,
                                                    std::chrono::milliseconds tick = 5s,
                                                    std::chrono::milliseconds quiet = 10s) {
    vs::SyncEnv env{.read_flags =
                        [] {
                          return std::optional<vs::SyncFlags>(vs::SyncFlags{true, true});
                        },
                    .emit =
                        [this](const std::string& name, const std::string& payload) {
                          {
                            std::lock_guard lock(events_mu_);
                            events_.push_back(name + " " + payload);
                          }
                          events_added_.notify_all();
                        }};
    vs::WorkerInputs in{.vault_root = root, .env = env, .reindex = {}, .tick = tick, .quiet = quiet};
    if (index)
      in.reindex = [this, root, index, emit = env.emit](std::vector<std::string> changed) {
        vs::spawn_reindex_pulled_paths(rt_.io(), std::move(changed), root, index, emit);
      };
    auto worker = vs::VaultSyncWorker::start(std::move(in));
    EXPECT_TRUE(worker) << worker.error().to_string();
    return worker ? std::move(*worker) : nullptr;
  }

  bool saw_event(const std::string& prefix) { return wait_for_events(prefix, 1, 0ms); }

  // Waits until `count` of the workers' events start with `prefix`, at most `limit`.
  bool wait_for_events(const std::string& prefix, std::size_t count, std::chrono::milliseconds limit = 60s) {
    std::unique_lock lock(events_mu_);
    return events_added_.wait_for(lock, limit, [&] {
      return static_cast<std::size_t>(
                 std::count_if(events_.begin(), events_.end(),
                               [&](const std::string& e) { return e.starts_with(prefix); })) >= count;
    });
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "config")};
  // Before the runtime, so that a re-index task it still holds never outlives them.
  std::mutex events_mu_;
  std::condition_variable events_added_;
  std::vector<std::string> events_;
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(VaultSyncRoutesTest, WithoutAWorkerNowAnswers503AndPullStillAccepts) {
  auto now = post("/vault-sync/now");
  EXPECT_EQ(now.status, 503u);
  EXPECT_EQ(now.headers["content-type"], "application/json");
  EXPECT_EQ(now.body, kNotRunning);

  auto pull = post("/vault-sync/pull");
  EXPECT_EQ(pull.status, 200u);
  EXPECT_TRUE(pull.body.starts_with(
      R"({"accepted":true,"outcome":"read /status.vault_sync.last_pull_at","vault_sync":)"))
      << pull.body;

  auto plan = post("/vault-sync/plan");
  EXPECT_EQ(plan.status, 409u);
  EXPECT_EQ(plan.body, R"({"error":"no vault configured — nothing to plan for","ok":false})");
}

// In the service's first moments its port is announced before its workers run: a sync asked
// for then waits for the worker that is starting, within the route's own time.
TEST_F(VaultSyncRoutesTest, NowWaitsForAWorkerThatIsStarting) {
  struct EndStart {
    ~EndStart() { vs::end_sync_worker_start(); }
  } end_start;
  vs::begin_sync_worker_start();
  api_.stop();
  ServerOptions brief;
  brief.sync_now_wait = 1s;
  api_.start(rt_, brief);
  auto waited = post("/vault-sync/now");
  EXPECT_EQ(waited.status, 503u);
  EXPECT_EQ(waited.body,
            R"({"outcome":"no answer within 1s; the sync may still finish, see /status.vault_sync"})");

  api_.stop();
  ServerOptions options;
  options.sync_now_wait = 240s;
  api_.start(rt_, options);
  TwoMachines m({{"Notes/a.md", "start\n"}});
  std::promise<testing::HttpReply> asked;
  std::thread asker([&] { asked.set_value(post("/vault-sync/now")); });
  auto worker = start_worker(m.here());
  vs::end_sync_worker_start();
  auto reply = asked.get_future().get();
  asker.join();
  EXPECT_EQ(reply.status, 200u) << reply.body;
  EXPECT_TRUE(reply.body.starts_with(R"({"outcome":"Synced: )")) << reply.body;

  // Once the start is over, no worker means none runs.
  worker.reset();
  vs::install_sync_now_queue(nullptr);
  EXPECT_EQ(post("/vault-sync/now").body, kNotRunning);
}

TEST_F(VaultSyncRoutesTest, PlanReadsTheVaultTheServiceServes) {
  TwoMachines m({{"Notes/a.md", "start\n"}});
  TwoMachines::commit(m.there(), {{"Notes/a.md", "from there\n"}});
  git(m.there(), {"push", "-q", "origin", "HEAD:main"});
  // The data folder is the service's vault; a stale `vault_path` elsewhere is not read.
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
    c.tavrin_path = m.here().string();
    c.vault_path = (scratch_ / "elsewhere").string();
  }));
  auto plan = post("/vault-sync/plan");
  EXPECT_EQ(plan.status, 200u) << plan.body;
  // Keys in byte order at every level.
  EXPECT_TRUE(plan.body.starts_with(
      R"({"ok":true,"plan":{"conflicts":0,"fetched":true,"files":[{"action":"taken-from-theirs","detail":"fast-forward","path":"Notes/a.md"}],"kind":"fast-forward","ours":)"))
      << plan.body;
  EXPECT_TRUE(plan.body.ends_with(R"(,"would_write":true}})")) << plan.body;
}

TEST_F(VaultSyncRoutesTest, APlanThatFailsAnswers500WithEveryCause) {
  // A vault path that is a file: no repository can be opened or made there.
  tavrin::testing::write_file(scratch_ / "plain", "not a folder\n");
  ASSERT_TRUE(services::update_app_config(
      [&](models::AppConfig& c) { c.tavrin_path = (scratch_ / "plain").string(); }));
  auto plan = post("/vault-sync/plan");
  EXPECT_EQ(plan.status, 500u) << plan.body;
  auto body = nlohmann::json::parse(plan.body);
  EXPECT_EQ(body["ok"], false);
  // The message and its causes, joined by ": ".
  EXPECT_THAT(body["error"].get<std::string>(), HasSubstr(": ")) << plan.body;
}

TEST_F(VaultSyncRoutesTest, NotesTravelBetweenClonesAreReindexedAndNoneIsLost) {
  TwoMachines m({{"Registry/me/photos/sea.md", "---\nstatus: done\ncaption: start\n---\n"},
                 {"Notes/shared.md", "one\ntwo\nthree\nfour\nfive\n"}});

  // The other machine edits a note; its worker commits and pushes it on request.
  write_file(m.there() / "Registry/me/photos/sea.md",
             "---\nstatus: done\ncaption: lighthouse at dusk\n---\n");
  {
    auto there = start_worker(m.there());
    ASSERT_TRUE(there);
    auto reply = post("/vault-sync/now");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_TRUE(reply.body.starts_with(
        R"({"outcome":"Synced: this vault and the remote are at the same commit; 0 file(s) left uncommitted.","vault_sync":{"commit_enabled":true,"last_commit_at":)"))
        << reply.body;
    EXPECT_THAT(
        reply.body,
        HasSubstr(
            R"("push_enabled":true,"repo":{"ahead":0,"behind":0,"branch":"main","conflicts":0,"dirty":0,"head":)"))
        << reply.body;
    // The status record writes `vault_sync` as the sync routes do, keys in byte order at every level.
    auto status = http_request(api_.port, "GET", "/status").body;
    EXPECT_THAT(status, HasSubstr(R"("running":true,"vault_sync":{"commit_enabled":true,"last_commit_at":)"))
        << status;
    EXPECT_THAT(
        status,
        HasSubstr(
            R"("push_enabled":true,"repo":{"ahead":0,"behind":0,"branch":"main","conflicts":0,"dirty":0,"head":)"))
        << status;
    EXPECT_THAT(status, HasSubstr(R"(},"workers_running":)")) << status;
    auto pull = post("/vault-sync/pull").body;
    EXPECT_THAT(pull, HasSubstr(R"("vault_sync":{"commit_enabled":true,"last_commit_at":)")) << pull;
    EXPECT_THAT(pull,
                HasSubstr(R"("repo":{"ahead":0,"behind":0,"branch":"main","conflicts":0,"dirty":0,"head":)"))
        << pull;
  }
  // Its worker has ended: requests are refused until another starts.
  auto stopped = post("/vault-sync/now");
  EXPECT_EQ(stopped.status, 503u);
  EXPECT_EQ(stopped.body, R"({"outcome":"vault sync has stopped"})");

  // This machine, with its index open, pulls the note on request and re-indexes it.
  services::RegistryOpenOptions open_options;
  open_options.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
  auto opened = services::open_registry_database(m.here() / "Registry",
                                                 scratch_ / "index/registry_index.sqlite", open_options);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto index = std::make_shared<services::RegistryIndex>(std::move(*opened));
  auto slot =
      std::make_shared<vs::RegistryIndexSlot>(std::optional<std::shared_ptr<services::RegistryIndex>>(index));
  auto here = start_worker(m.here(), slot);
  ASSERT_TRUE(here);
  auto reply = post("/vault-sync/now");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_TRUE(reply.body.starts_with(R"({"outcome":"Synced: )")) << reply.body;
  EXPECT_EQ(read_file(m.here() / "Registry/me/photos/sea.md"),
            "---\nstatus: done\ncaption: lighthouse at dusk\n---\n");
  auto indexed = [&] {
    auto lock = index->lock();
    return services::testing::one(lock.db(),
                                  "SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'lighthouse'");
  };
  // The pulled event follows the re-index.
  EXPECT_TRUE(wait_for_events("vault-sync-pulled ", 1));
  EXPECT_EQ(indexed(), "1");
  EXPECT_TRUE(saw_event(R"(vault-sync-pulled {"changed":)"));

  // Both machines edit: the other machine the same line and another note, this one the same
  // line and a note of its own. After one request every text is on both machines.
  git(m.there(), {"pull", "-q", "--no-rebase", "origin", "main"});
  TwoMachines::commit(m.there(), {{"Notes/shared.md", "one\nTWO THERE\nthree\nfour\nfive\n"},
                                  {"Notes/there.md", "written there\n"},
                                  {"Sync conflicts/Registry/me/photos/sea.md",
                                   "---\nstatus: done\ncaption: harbour copy\n---\n"}});
  git(m.there(), {"push", "-q", "origin", "HEAD:main"});
  write_file(m.here() / "Notes/shared.md", "one\nTWO HERE\nthree\nfour\nfive\n");
  write_file(m.here() / "Notes/here.md", "written here\n");
  reply = post("/vault-sync/now");
  ASSERT_EQ(reply.status, 200u) << reply.body;

  std::string here_texts = all_texts(m.here());
  for (const char* text : {"TWO THERE", "TWO HERE", "written there", "written here", "lighthouse at dusk"})
    EXPECT_THAT(here_texts, HasSubstr(text)) << text << " is missing here";
  EXPECT_EQ(read_file(m.here() / "Notes/shared.md"), "one\nTWO HERE\nthree\nfour\nfive\n");
  EXPECT_EQ(trimmed(git(m.here(), {"status", "--porcelain"})), "");
  // A conflict copy that came with the pull stays out of the index, as a full rebuild leaves it.
  EXPECT_TRUE(wait_for_events("vault-sync-pulled ", 2));
  {
    auto lock = index->lock();
    EXPECT_EQ(services::testing::one(lock.db(),
                                     "SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'harbour'"),
              "0");
  }

  // Everything this machine holds reached the remote too.
  git(m.there(), {"pull", "-q", "--no-rebase", "origin", "main"});
  std::string there_texts = all_texts(m.there());
  for (const char* text : {"TWO THERE", "TWO HERE", "written there", "written here"})
    EXPECT_THAT(there_texts, HasSubstr(text)) << text << " is missing there";
}

TEST_F(VaultSyncRoutesTest, SavedNoteWakesTheWorkerAndReachesTheRemote) {
  TwoMachines m({{"Notes/a.md", "start\n"}});
  auto here = start_worker(m.here(), nullptr, 200ms, 500ms);
  ASSERT_TRUE(here);
  auto remote_head_subject = [&] {
    git(m.there(), {"fetch", "-q", "origin"});
    return trimmed(git(m.there(), {"log", "-1", "--format=%s", "origin/main"}));
  };
  // The set-up files go first; once they are in, nothing is pending and only a change the
  // watcher reports starts the next commit.
  ASSERT_TRUE(wait_for_events("vault-sync-pushed ", 1));
  ASSERT_EQ(remote_head_subject(), "vault-sync: 2 file(s) — 2 elsewhere");
  // Saved again each second until a commit of it is announced: the watcher runs on a thread of
  // its own and may not watch yet.
  bool committed = false;
  for (int save = 1; save <= 60 && !committed; ++save) {
    write_file(m.here() / "Notes/a.md", "saved " + std::to_string(save) + "\n");
    committed = wait_for_events(R"(vault-sync-committed {"files":1})", 1, 1s);
  }
  EXPECT_TRUE(committed);
  EXPECT_TRUE(wait_for_events("vault-sync-pushed ", 2));
  EXPECT_EQ(remote_head_subject(), "vault-sync: 1 file(s) — 1 in Notes");
}

}  // namespace
}  // namespace tavrin::daemon::server
