// The callers of the routes: every route of the table says whose it is, and a caller without
// the person's token (an agent's round) is refused by a route of the person's before any handler
// runs, while the app's calls go on.
#include "daemon/server/person_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <set>

#include "client/person_token.h"
#include "daemon/server/api_routes.h"
#include "daemon/server/api_test_fixture.h"
#include "daemon/server/round_caller.h"
#include "integrations/agents/session_repository.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "testing/unix_client.h"
#include "utils/async/runtime.h"
#include "utils/doors/network_doors.h"

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::http_request;
using tavrin::testing::http_request_as_round;

// Every route of the table says whose it is where it is registered, and an open one why rounds
// may call it; a table with a route that says neither is not served at all.
TEST(RouteCallers, EveryRouteDeclaresItsCallerAndEveryOpenOneItsReason) {
  Router router;
  register_api_routes(router, ServerOptions{});
  EXPECT_EQ(router.undeclared(), std::vector<std::string>{}) << "say whether an agent's round may call them";
  std::set<std::string> open;
  for (const auto& r : router.registered()) {
    EXPECT_TRUE(r.caller.declared()) << r.method << " " << r.pattern;
    if (!r.caller.open()) continue;
    open.insert(r.method + " " + r.pattern);
    EXPECT_GE(r.caller.reason().size(), 12u) << r.method << " " << r.pattern << " is open without a reason";
  }
  // A few of each kind, so that a wholesale change of the table shows here.
  for (const char* route : {"GET /media-folders", "GET /photos/:uuid/original", "POST /dreamer/trigger",
                            "POST /transcriptions/import-file", "GET /status"})
    EXPECT_TRUE(open.contains(route)) << route;
  // The person's own: what changes the person's tree, settings or identities on its word.
  for (const char* route : {"POST /media-folders",
                            "GET /dreamer/sessions/pane",
                            "POST /agent/engine",
                            "PUT /life/months/:period",
                            "POST /bug-report/submit",
                            "POST /transcriptions/delete",
                            "POST /transcriptions/delete-source-audio",
                            "POST /transcriptions/accept",
                            "POST /migrations/v4/run",
                            "POST /migrations/cloud-id/backfill",
                            "POST /migrations/cloud-id/rename",
                            "POST /migrations/cloud-id/dedup",
                            "POST /migrations/voice-memo/title-backfill",
                            "POST /migrations/voice-memo/dedup",
                            "POST /retry",
                            "POST /generate-entities",
                            "POST /life/map/sync",
                            "POST /vault-sync/pull",
                            "POST /period-close/run/correspondence",
                            "POST /naf/maps"})
    EXPECT_FALSE(open.contains(route)) << route;
  // HEAD is a GET, and so is its caller.
  EXPECT_FALSE(router.match("HEAD", "/dreamer/sessions/pane").caller.open());
  EXPECT_TRUE(router.match("HEAD", "/media-folders").caller.open());
}

TEST(RouteCallers, ATableWithARouteThatDeclaresNoCallerIsNotServed) {
  auto router = std::make_shared<Router>();
  register_api_routes(*router, ServerOptions{});
  router->add("POST", "/notes/new", Caller{},
              [](std::shared_ptr<DaemonState>, HttpRequest) -> boost::asio::awaitable<HttpResponse> {
                co_return text_response(200, "written");
              });
  EXPECT_EQ(router->undeclared(), std::vector<std::string>{"POST /notes/new"});
  utils::Runtime rt{1};
  auto served = serve_router(rt.io(), router, nullptr, 0);
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().to_string().find("POST /notes/new declares no caller"), std::string::npos)
      << served.error().to_string();
  // Whatever it is, a route without its caller is the person's.
  EXPECT_FALSE(router->match("POST", "/notes/new").caller.open());
}

// The whole table on a loopback port over a scratch vault and configuration, the private folder
// under a scratch XDG_DATA_HOME.
class PersonRoutesServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    fs::create_directories(vault_ / "Notes");
    tavrin::testing::write_file(vault_ / "Notes/march.md", "the March receipts\n");
    api_.start(rt_);
  }
  void TearDown() override {
    api_.stop();
    services::invalidate_app_config_cache();
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  // Every file below the scratch folder with its bytes, the private folder aside.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(scratch_.path()))
      if (e.is_regular_file()) out[e.path().string()] = tavrin::testing::read_file(e.path());
    return out;
  }
  static std::string concrete(std::string_view pattern) {
    std::string out(pattern);
    for (auto [capture, value] : std::map<std::string, std::string>{
             {":entity_type", "people"}, {":slug", "ana"}, {":id", "bank"}, {":period", "2026-03"}})
      if (auto at = out.find(capture); at != std::string::npos) out.replace(at, capture.size(), value);
    return out;
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  std::optional<std::string> saved_;
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(PersonRoutesServerTest, ACallerWithoutThePersonsTokenIsRefusedAndNothingIsWritten) {
  const fs::path token_file = client::person_token_path();
  ASSERT_TRUE(fs::is_regular_file(token_file)) << "the service made no token at its start";
  EXPECT_EQ(fs::status(token_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string token = *client::person_token();
  const auto before = files();
  const std::string body = R"({"folders":["/"],"source":{"id":"bank","path":"/home/ana/.ssh/id"},)"
                           R"("period":"2026-03","books":"household","status":"sent","consent":true,)"
                           R"("line_key":"kiosk","value":"x","notes":"x","text":"x","engine":"codex"})";
  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const std::vector<std::vector<std::pair<std::string, std::string>>> not_the_person = {
      {},
      {{"X-Quobel-Person", ""}},
      {{"X-Quobel-Person", wrong}},
      {{"X-Quobel-Person", token.substr(0, 32)}},
      {{"X-Quobel-Person", token.substr(1) + "g"}},
  };
  Router table;
  register_api_routes(table, ServerOptions{});
  std::vector<Router::Registered> person_only_routes;
  for (const auto& route : table.registered())
    if (!route.caller.open()) person_only_routes.push_back(route);
  ASSERT_GE(person_only_routes.size(), 30u);
  for (const auto& route : person_only_routes) {
    const std::string target = concrete(route.pattern) + (route.method == "GET" ? "?name=qbl-yours-1" : "");
    for (const auto& headers : not_the_person) {
      auto with_type = headers;
      with_type.emplace_back("Content-Type", "application/json");
      auto reply = http_request_as_round(api_.port, std::string(route.method), target, body, with_type);
      EXPECT_EQ(reply.status, 403u) << route.method << " " << target << " with " << headers.size()
                                    << " headers";
      const json answer = json::parse(reply.body, nullptr, false);
      ASSERT_TRUE(answer.is_object()) << reply.body;
      EXPECT_EQ(answer.value("ok", true), false) << reply.body;
      EXPECT_NE(answer.value("error", "").find("person's token"), std::string::npos) << reply.body;
      EXPECT_EQ(reply.body.find(token), std::string::npos);
    }
  }
  EXPECT_EQ(files(), before) << "a refused call wrote";

  // One header, the token itself: a second one (which another reader might take) is refused.
  HttpRequest twice;
  twice.headers = {{"x-quobel-person", wrong}, {"x-quobel-person", token}};
  EXPECT_TRUE(refuse_without_person_token(twice));
  twice.headers = {{"x-quobel-person", token}, {"x-quobel-person", token}};
  EXPECT_TRUE(refuse_without_person_token(twice));
  twice.headers = {{"x-quobel-person", token}};
  EXPECT_FALSE(refuse_without_person_token(twice));

  // The app's call reaches the handler; a route open to rounds needs no token.
  EXPECT_NE(http_request(api_.port, "GET", "/dreamer/sessions/pane?name=qbl-yours-1").status, 403u);
  auto saved = http_request(api_.port, "POST", "/media-folders", R"({"folders":[]})",
                            {{"Content-Type", "application/json"}});
  EXPECT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(http_request_as_round(api_.port, "GET", "/media-folders").status, 200u);
  EXPECT_EQ(http_request_as_round(api_.port, "GET", "/health").status, 200u);
}

// A call through a session's door is that session's, whatever it carries: the person's token
// through a door reaches no route of the person's, and a door whose session the service does not
// hold is refused in words before any route runs, served again once the session is held.
TEST_F(PersonRoutesServerTest, ACallThroughADoorIsItsSessionsAndOneNotKnownIsRefused) {
  const std::string session = "qbl-dreamer-weekly-v0badbad-1798000000";
  auto relay = utils::open_relay(scratch_ / "api.sock", api_.port, {}, session);
  ASSERT_TRUE(relay) << relay.error().to_string();
  const std::string token = *client::person_token();
  const auto through_door = [&](const std::string& method, const std::string& target,
                                const std::string& extra = {}) {
    return tavrin::testing::unix_exchange(
        scratch_ / "api.sock", method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   std::to_string(api_.port) + "\r\nConnection: close\r\n" + extra +
                                   "Content-Type: application/json\r\nContent-Length: 14\r\n\r\n"
                                   "{\"folders\":[]}");
  };
  const auto before = files();
  const std::string with_token = "X-Quobel-Person: " + token + "\r\n";
  for (const std::string& extra : {std::string(), with_token}) {
    const std::string health = through_door("GET", "/health", extra);
    EXPECT_TRUE(health.starts_with("HTTP/1.1 403")) << health;
    EXPECT_NE(health.find(kRoundNotKnown), std::string::npos) << health;
    const std::string saved = through_door("POST", "/media-folders", extra);
    EXPECT_TRUE(saved.starts_with("HTTP/1.1 403")) << saved;
    EXPECT_NE(saved.find("a call from a round's session is never the person's"), std::string::npos) << saved;
  }
  EXPECT_EQ(files(), before) << "a door's refused call wrote";

  // Held (a session outside any repository is held for its doors alone): served as that session,
  // and still never as the person.
  ASSERT_TRUE(integrations::agents::prepare_session_repository(session, scratch_ / "elsewhere"));
  EXPECT_TRUE(through_door("GET", "/health").starts_with("HTTP/1.1 200")) << through_door("GET", "/health");
  EXPECT_TRUE(through_door("POST", "/media-folders", with_token).starts_with("HTTP/1.1 403"));
  integrations::agents::drop_session_repository(session);
  EXPECT_NE(through_door("GET", "/health").find(kRoundNotKnown), std::string::npos);
  // The person's token on a call through no door is the person's.
  EXPECT_EQ(http_request(api_.port, "POST", "/media-folders", R"({"folders":[]})",
                         {{"Content-Type", "application/json"}})
                .status,
            200u);
}

}  // namespace
}  // namespace tavrin::daemon::server
