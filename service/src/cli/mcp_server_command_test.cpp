// The tool server's port lookup as `mcp-server` wires it: daemon.port and /status of real
// loopback services, one of this vault and one of another; and the company lookup's body against
// the service's own API.
#include "cli/mcp_server_command.h"

#include <gtest/gtest.h>

#include "daemon/discovery/discovery.h"
#include "daemon/discovery/port_file.h"
#include "daemon/server/http_server.h"
#include "daemon/server/start_http_api.h"
#include "daemon/state.h"
#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/tool_test_host.h"
#include "mcp/tools/favours/favour_tools.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::cli {
namespace {

namespace asio = boost::asio;

// Gives each test its own configuration, vault path and runtime, and a way to start small loopback
// services that claim to serve a chosen vault. The services run on `rt_` until `TearDown` aborts
// their tasks.
class ToolHostPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cached configuration outlives a single test, so it is dropped before the update, which
    // must start from this test's folders, and again after it, so that the next read sees the new
    // vault path.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_; }));
    services::invalidate_app_config_cache();
    state_ = daemon::daemon_state_new();
  }
  void TearDown() override {
    // Every service a test starts has to be in `tasks_`, or it is not stopped here.
    for (auto& task : tasks_) task->abort();
    services::invalidate_app_config_cache();
  }

  // A loopback service whose /status says it serves `vault`.
  std::uint16_t serve_status_of(std::string vault, std::shared_ptr<daemon::server::Router> router =
                                                       std::make_shared<daemon::server::Router>()) {
    daemon::DaemonStatus status;
    // No assertion in these tests looks at the version or the pid; the vault path is the field
    // that matters.
    status.version = "0.2.2";
    status.pid = 7;
    status.vault_path = std::move(vault);
    // The route is added to the router passed in, so a test can put its own routes beside
    // `/status` on the same port. The body is written once and kept in the handler, which is
    // called after this function has returned.
    router->get("/status", daemon::server::open_to_rounds("a test route"),
                [body = daemon::write_daemon_status(status)](
                    std::shared_ptr<daemon::DaemonState>,
                    daemon::server::HttpRequest) -> asio::awaitable<daemon::server::HttpResponse> {
                  daemon::server::HttpResponse r;
                  r.status = 200;
                  r.headers = {{"Content-Type", "application/json"}};
                  r.body = body;
                  co_return r;
                });
    // Port 0 lets the system choose a free port, so several services can run side by side. The
    // port really bound is the one returned.
    auto served = daemon::server::serve_router(rt_.io(), router, state_, 0);
    EXPECT_TRUE(served);
    tasks_.push_back(served->task);
    return served->port;
  }

  // The order of the members matters: `folders_` and `vault_` are built from `scratch_`.
  // Destruction runs the other way, so the tasks, the state and the runtime are gone before the
  // folder override ends and the directory is released.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  std::string vault_ = (scratch_ / "vault").string();
  utils::Runtime rt_{2};
  std::shared_ptr<daemon::DaemonState> state_;
  std::vector<std::shared_ptr<daemon::server::ServerTask>> tasks_;
};

TEST_F(ToolHostPortTest, TheServiceOfThisVaultIsFoundAndAnotherVaultsIsNot) {
  mcp::McpToolServer server;
  server.host = service_tool_host();
  // The trailing slash is deliberate: the configured path has none, and the two must still count
  // as the same vault.
  const auto ours = serve_status_of(vault_ + "/");
  const auto theirs = serve_status_of((scratch_ / "other-vault").string());

  ASSERT_TRUE(daemon::write_daemon_port_file(ours));
  EXPECT_EQ(mcp::find_daemon_port_for_tool(server), ours);

  // Both services are still running and only the port file changes, so the refusal comes from the
  // vault that `/status` names and not from a port that does not answer.
  ASSERT_TRUE(daemon::write_daemon_port_file(theirs));
  auto refused = mcp::find_daemon_port_for_tool(server);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), mcp::kNoDaemonForVault);
}

TEST_F(ToolHostPortTest, TheCompanyLookupAnswersWhatTheServicesRouteAnswers) {
  // This lies under `vault_`, inside its Notes folder, and is written before the service starts,
  // so the record is there for the first lookup.
  tavrin::testing::write_file(scratch_ / "vault/Notes/brimlo/companies/acme.md",
                              "---\nname: Acme\nmarket: se\n---\n");
  // The service's real API this time, not a stub router, so tool and route are tested together.
  auto served = daemon::server::start_http_api(rt_.io(), state_, 0);
  ASSERT_TRUE(served) << served.error().to_string();
  tasks_.push_back(served->task);
  ASSERT_TRUE(daemon::write_daemon_port_file(served->port));
  mcp::McpToolServer server;
  server.host = service_tool_host();
  mcp::ToolBodyRunner run;

  // No action is a search; the reply comes back whole, pretty with sorted keys.
  mcp::NafCompaniesParams find;
  find.query.name = "acme";
  const nlohmann::json found = run(mcp::naf_companies(server, find));
  // The default of true makes a reply without `isError` fail here as well.
  ASSERT_EQ(found.value("isError", true), false) << found;
  const std::string text = found["content"][0]["text"];
  const auto answer = nlohmann::json::parse(text);
  // The JSON type keeps object keys sorted, so the text equals its own parsed and re-dumped form
  // only if it already had sorted keys and an indent of two.
  EXPECT_EQ(text, answer.dump(2));
  EXPECT_EQ(answer["match"]["cite"], "file:Notes/brimlo/companies/acme.md") << text;
  EXPECT_EQ(answer["searched"][0]["source"], "records") << text;

  mcp::NafCompaniesParams unknown;
  // The capital letter makes this an unknown action, which shows that names are matched by case.
  // The refusal arrives as ordinary JSON text with `ok` set to false.
  unknown.action = "Find";
  EXPECT_EQ(nlohmann::json::parse(
                run(mcp::naf_companies(server, unknown))["content"][0]["text"].get<std::string>()),
            (nlohmann::json{{"error", "unknown action `Find`: find, changes or sources"}, {"ok", false}}));
}

// What the tool sends is the whole query, every absent field as null and "find" for no action;
// a reply that is not JSON is answered as null, whatever its status.
TEST_F(ToolHostPortTest, TheCompanyLookupSendsTheWholeQueryAndAnswersNullForAReplyThatIsNotJson) {
  auto router = std::make_shared<daemon::server::Router>();
  // Shared between the handler and the test, since the handler keeps its own copy of the pointer.
  // The test reads the list only after both calls have returned.
  auto sent = std::make_shared<std::vector<std::string>>();
  router->post("/naf/companies", daemon::server::open_to_rounds("a test route"),
               [sent](std::shared_ptr<daemon::DaemonState>,
                      daemon::server::HttpRequest request) -> asio::awaitable<daemon::server::HttpResponse> {
                 sent->push_back(request.body);
                 daemon::server::HttpResponse r;
                 // An error status together with a plain text body: the assertions below still
                 // expect a result that is not an error, with the text `null`.
                 r.status = 502;
                 r.headers = {{"Content-Type", "text/plain"}};
                 r.body = "upstream down";
                 co_return r;
               });
  // The stub needs `/status` on the same router as the company route, because the tool looks up
  // the port and checks the vault before it posts.
  ASSERT_TRUE(daemon::write_daemon_port_file(serve_status_of(vault_ + "/", router)));
  mcp::McpToolServer server;
  server.host = service_tool_host();
  mcp::ToolBodyRunner run;

  mcp::NafCompaniesParams find;
  find.query.domain = "acme.se";
  const nlohmann::json answered = run(mcp::naf_companies(server, find));
  ASSERT_EQ(answered.value("isError", true), false) << answered;
  EXPECT_EQ(answered["content"][0]["text"], "null") << answered;
  mcp::NafCompaniesParams changes;
  changes.action = "changes";
  changes.query.limit = 5;
  changes.query.follow = true;
  run(mcp::naf_companies(server, changes));

  // Exactly one request for each of the two calls, so a retry after the 502 would show up here.
  ASSERT_EQ(sent->size(), 2u);
  const auto first = nlohmann::json::parse((*sent)[0]);
  EXPECT_EQ(first["action"], "find");
  EXPECT_EQ(first["domain"], "acme.se");
  for (const char* key : {"name", "registry_id", "market", "sector", "size", "revenue", "status", "cursor",
                          "workspace_id", "limit", "follow"})
    EXPECT_TRUE(first.contains(key) && first[key].is_null()) << key << " in " << first;
  // Eleven null fields plus `action` and `domain` make 13. A field added to the query changes this
  // count and belongs in the list above.
  EXPECT_EQ(first.size(), 13u) << first;
  const auto second = nlohmann::json::parse((*sent)[1]);
  EXPECT_EQ(second["action"], "changes");
  EXPECT_EQ(second["limit"], 5);
  EXPECT_EQ(second["follow"], true);
}

}  // namespace
}  // namespace tavrin::cli
