// Discovery against real services on loopback ports: two services for two vaults on one
// machine must be told apart.
#include "daemon/discovery/discovery.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <vector>

#include "base/log_capture.h"
#include "daemon/discovery/port_file.h"
#include "daemon/server/http_server.h"
#include "daemon/state.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon {
namespace {

namespace asio = boost::asio;
using server::HttpRequest;
using server::HttpResponse;

DaemonStatus status_for(std::optional<std::string> vault) {
  DaemonStatus s;
  s.version = "0.2.2";
  s.pid = 42;
  s.session_host = "tmux";
  s.agent_harness = "claude-code";
  s.vault_path = std::move(vault);
  return s;
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_a_; }));
    services::invalidate_app_config_cache();
    state_ = daemon_state_new();
  }
  void TearDown() override {
    for (auto& task : tasks_) task->abort();
    services::invalidate_app_config_cache();
  }

  // A service whose /status answers `status` and `body` (the record's JSON when empty).
  std::uint16_t serve(unsigned code, std::string body) {
    auto router = std::make_shared<server::Router>();
    router->get("/status", server::open_to_rounds("a test route"),
                [code, body](std::shared_ptr<DaemonState>, HttpRequest) -> asio::awaitable<HttpResponse> {
                  HttpResponse r;
                  r.status = code;
                  r.headers = {{"Content-Type", "application/json"}};
                  r.body = body;
                  co_return r;
                });
    auto served = server::serve_router(rt_.io(), router, state_, 0);
    EXPECT_TRUE(served);
    tasks_.push_back(served->task);
    return served->port;
  }
  std::uint16_t serve_vault(std::optional<std::string> vault) {
    return serve(200, write_daemon_status(status_for(std::move(vault))));
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  std::string vault_a_ = (scratch_ / "vault-a").string();
  std::string vault_b_ = (scratch_ / "vault-b").string();
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
  std::vector<std::shared_ptr<server::ServerTask>> tasks_;
};

TEST(VaultPaths, TrailingSlashesOnlyAreIgnoredAndAnUnnamedVaultNeverMatches) {
  using O = std::optional<std::string>;
  struct Case {
    O theirs, ours;
    bool same;
  };
  const Case cases[] = {
      {"/v/a//", "/v/a", true},
      {"/v/a", "/v/a/", true},
      {std::nullopt, "/v/a", false},
      {"/v/a", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"/v/a\\", "/v/a", false},
      {"/v/A", "/v/a", false},
      {"/v/b", "/v/a", false},
      {"/", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_path_ignoring_trailing_slash(c.theirs, c.ours), c.same)
        << c.theirs.value_or("<none>") << " vs " << c.ours.value_or("<none>");
}

TEST_F(DiscoveryTest, TwoVaultsOnOneMachineAreToldApart) {
  const auto port_a = serve_vault(vault_a_ + "/");
  const auto port_b = serve_vault(vault_b_);

  log::LogCapture capture;
  const std::vector<std::uint16_t> b_first{port_b, port_a};
  EXPECT_EQ(first_daemon_port_of(b_first, vault_a_), port_a);
  EXPECT_EQ(first_daemon_port_of(b_first, vault_b_), port_b);
  EXPECT_TRUE(capture.contains("WARN tavrin::daemon::discovery: Daemon on port " + std::to_string(port_b) +
                               " serves Some(\"" + vault_b_ + "\"), not this process's vault Some(\"" +
                               vault_a_ + "\") — not using it"));

  // Through the port file and this process's configuration (vault a).
  ASSERT_EQ(configured_vault_path(), vault_a_);
  ASSERT_TRUE(write_daemon_port_file(port_a));
  EXPECT_EQ(find_running_daemon_port_blocking(), port_a);
  auto found = asio::co_spawn(rt_.io(), find_running_daemon(), asio::use_future).get();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, port_a);
  EXPECT_EQ(found->second.vault_path, vault_a_ + "/");

  ASSERT_TRUE(write_daemon_port_file(port_b));
  EXPECT_NE(find_running_daemon_port_blocking(), port_b);
  EXPECT_FALSE(asio::co_spawn(rt_.io(), find_running_daemon(), asio::use_future).get());
  EXPECT_TRUE(capture.contains("Daemon on port " + std::to_string(port_b) + " serves Some(\"" + vault_b_ +
                               "\"), not this process's vault Some(\"" + vault_a_ +
                               "\") (another macOS account's app, or another vault) — not using it"));
}

TEST_F(DiscoveryTest, UnusableAnswersAreRefusedSilently) {
  const auto failing = serve(500, write_daemon_status(status_for(vault_a_)));
  const auto not_status = serve(200, R"({"running":true})");
  const auto silent = serve_vault(std::nullopt);

  log::LogCapture capture;
  EXPECT_FALSE(probe_status_blocking(failing, vault_a_));
  EXPECT_FALSE(probe_status_blocking(not_status, vault_a_));
  EXPECT_FALSE(capture.contains("Daemon on port"));

  // A service that does not say its vault is never taken, whatever this process's vault.
  EXPECT_FALSE(probe_status_blocking(silent, vault_a_));
  EXPECT_FALSE(probe_status_blocking(silent, std::nullopt));
}

TEST_F(DiscoveryTest, NoPortFileMeansNoRequest) {
  remove_daemon_port_file(0);
  EXPECT_FALSE(asio::co_spawn(rt_.io(), find_running_daemon(), asio::use_future).get());
}

}  // namespace
}  // namespace tavrin::daemon
