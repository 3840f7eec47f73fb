// The tool server's port lookup as `mcp-server` wires it: daemon.port and /status of real
// loopback services, one of this vault and one of another.
#include "cli/mcp_server_command.h"

#include <gtest/gtest.h>

#include "daemon/discovery/discovery.h"
#include "daemon/discovery/port_file.h"
#include "daemon/server/http_server.h"
#include "daemon/state.h"
#include "mcp/tool_support/daemon_port.h"
#include "services/config_service.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::cli {
namespace {

namespace asio = boost::asio;

// Fixture that sets up service folders in a scratch directory, stores `vault_` in the
// configuration and can start several loopback services on one runtime. Their tasks are kept so
// that TearDown can abort them while the runtime still exists.
class ToolHostPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders change with each test, so the configuration cache is dropped before the update
    // and again after it.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_; }));
    services::invalidate_app_config_cache();
    state_ = daemon::daemon_state_new();
  }
  void TearDown() override {
    for (auto& task : tasks_) task->abort();
    services::invalidate_app_config_cache();
  }

  // A loopback service whose /status says it serves `vault`.
  std::uint16_t serve_status_of(std::string vault) {
    daemon::DaemonStatus status;
    status.version = "0.2.2";
    status.pid = 7;
    status.vault_path = std::move(vault);
    auto router = std::make_shared<daemon::server::Router>();
    // The body is serialized once, at registration, and held by the handler, so it does not depend
    // on the local `status` after this function returns.
    router->get("/status", [body = daemon::write_daemon_status(status)](std::shared_ptr<daemon::DaemonState>,
                                                                         daemon::server::HttpRequest)
                               -> asio::awaitable<daemon::server::HttpResponse> {
      daemon::server::HttpResponse r;
      r.status = 200;
      r.headers = {{"Content-Type", "application/json"}};
      r.body = body;
      co_return r;
    });
    // Port 0 lets the system pick a free port, so two services can run side by side; the bound
    // port is read from the result.
    auto served = daemon::server::serve_router(rt_.io(), router, state_, 0);
    EXPECT_TRUE(served);
    tasks_.push_back(served->task);
    return served->port;
  }

  // Member order matters: `folders_` and `vault_` are built from `scratch_`, so it must come
  // first. Destruction runs in reverse, so the scratch directory outlives the runtime.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  std::string vault_ = (scratch_ / "vault").string();
  utils::Runtime rt_{2};
  std::shared_ptr<daemon::DaemonState> state_;
  std::vector<std::shared_ptr<daemon::server::ServerTask>> tasks_;
};

TEST_F(ToolHostPortTest, TheServiceOfThisVaultIsFoundAndAnotherVaultsIsNot) {
  mcp::McpToolServer server;
  server.host = service_tool_host();
  // The added slash makes the reported path differ from the configured one as text, and the lookup
  // must still accept it as the same vault.
  const auto ours = serve_status_of(vault_ + "/");
  const auto theirs = serve_status_of((scratch_ / "other-vault").string());

  ASSERT_TRUE(daemon::write_daemon_port_file(ours));
  EXPECT_EQ(mcp::find_daemon_port_for_tool(server), ours);

  // The file now names a service that is running and answers /status, so the different vault path
  // is what must cause the refusal.
  ASSERT_TRUE(daemon::write_daemon_port_file(theirs));
  auto refused = mcp::find_daemon_port_for_tool(server);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), mcp::kNoDaemonForVault);
}

}  // namespace
}  // namespace tavrin::cli
