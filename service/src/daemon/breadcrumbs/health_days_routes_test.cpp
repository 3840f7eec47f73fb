// The phone's health days and the month timeline over a listening server.
#include "daemon/breadcrumbs/health_days_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "daemon/server/api_test_fixture.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/http_client.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::daemon::breadcrumbs {
namespace health_days_routes_test {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::http_request;

// Runs each test against a listening server whose folders lie under a temporary directory. start()
// writes the configuration and brings the server up, so it has to come before the first request.
class HealthDaysRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.emplace(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg"));
    // Dropped after the folders are switched, so the next load reads this test's folder and not a
    // configuration cached by an earlier test.
    services::invalidate_app_config_cache();
  }
  void TearDown() override {
    // The server stops while the folders still point at this test's directory; the override is
    // lifted next, and the cache goes last so that nothing of this configuration reaches the next
    // test.
    server_.stop();
    folders_.reset();
    services::invalidate_app_config_cache();
  }
  // With std::nullopt Ann stays in the identity list but nobody is active.
  void start(std::optional<std::string> active = "ann") {
    auto config = services::load_app_config();
    ASSERT_TRUE(config);
    config->vault_path = (tmp_.path() / "vault").string();
    config->active_identity_id = active;
    config->identities.push_back({"ann", "Ann", "", true, std::nullopt});
    // Saved before the server starts, so the first request already finds it.
    ASSERT_TRUE(services::config_save_and_cache(*config));
    server_.start(rt_);
  }
  // Returns the reply whatever its status, for the 4xx checks that call() would count as failures.
  tavrin::testing::HttpReply raw(const std::string& method, const std::string& target,
                                 const std::string& body = {}) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return http_request(server_.port, method, target, body, headers);
  }
  // Expects 200 even for a refusal, since the handlers answer those with "ok" false. Parsing does
  // not throw: a body that is not JSON becomes a discarded value, and the comparison in the test
  // fails instead.
  json call(const std::string& method, const std::string& target, const std::string& body = {}) {
    auto reply = raw(method, target, body);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  // Worked out from the saved configuration, so it needs start() first. The folder itself is there
  // only once an upload has written to it.
  fs::path phone_data() const {
    return models::app_config_notes_dir(*services::load_app_config()) / "parsed-time-logs" /
           "breadcrumb-apple-health-iphone";
  }

  // Members are destroyed from the bottom up: the server goes before the runtime it was started
  // on, and the folder override before the directory it points into.
  tavrin::testing::TempDir tmp_;
  std::optional<utils::ScopedServiceFolders> folders_;
  utils::Runtime rt_{2};
  server::ApiTestServer server_;
};

TEST_F(HealthDaysRoutesTest, UploadCountsDaysAndListsThePhoneSource) {
  start();
  tavrin::testing::LogLines logs("tavrin::daemon::breadcrumbs");
  // The days come in different shapes: plain totals under "v" 1, sums keyed by number under "v" 2.
  // One of the three is refused and the request still succeeds.
  const std::string body = R"({"days": [
      {"v": 1, "date": "2024-03-05", "tz": "+0100", "steps": 8412, "resting_hr": 57},
      {"v": 2, "date": "2024-03-06", "tz": "+0100", "sums": {"steps": {"480": 600}}},
      {"v": 3, "date": "2024-03-07", "tz": "+0100", "steps": 5}]})";
  EXPECT_EQ(call("POST", "/breadcrumbs/apple-health/days", body),
            json({{"ok", true}, {"days", 3}, {"entries", 4}, {"refused", 1}}));
  EXPECT_TRUE(logs.has("breadcrumbs: 3 Apple Health day(s) from the iPhone, 4 entries written, 1 refused"));
  EXPECT_TRUE(fs::exists(phone_data() / "data.json"));
  // No source was configured, so the single one listed is the phone's, there because of the data
  // the upload left.
  auto listed = call("GET", "/breadcrumbs/sources");
  ASSERT_EQ(listed["sources"].size(), 1u);
  EXPECT_EQ(listed["sources"][0]["id"], "apple-health-iphone");
  EXPECT_EQ(listed["sources"][0]["label"], "Apple Health (iPhone)");

  EXPECT_EQ(call("POST", "/breadcrumbs/apple-health/days", R"({"days": []})"),
            json({{"ok", true}, {"days", 0}, {"entries", 0}, {"refused", 0}}));
  EXPECT_TRUE(logs.has("breadcrumbs: 0 Apple Health day(s) from the iPhone, 0 entries written, 0 refused"));
  // A misspelled key counts as a missing list. Any 4xx will do, as the exact code is not the point
  // here.
  auto refused = raw("POST", "/breadcrumbs/apple-health/days", R"({"day": []})");
  EXPECT_GE(refused.status, 400u);
  EXPECT_LT(refused.status, 500u);
}

TEST_F(HealthDaysRoutesTest, UploadWithoutAnIdentityWritesNothing) {
  start(std::nullopt);
  // The identity check comes before the ingest, so not even the phone's folder is made.
  EXPECT_EQ(call("POST", "/breadcrumbs/apple-health/days",
                 R"({"days": [{"v": 1, "date": "2024-03-05", "tz": "+0100", "steps": 1}]})"),
            json({{"ok", false}, {"error", "no active identity"}}));
  EXPECT_FALSE(fs::exists(phone_data()));
}

TEST_F(HealthDaysRoutesTest, MonthTimelineReadsTheIndexWithoutCreatingIt) {
  start();
  const fs::path db = services::registry_index_db_path();
  // The index does not exist yet: the answer must name its path, and asking must not bring the
  // file into being.
  auto missing = call("GET", "/life/month-timeline?month=2024-06");
  EXPECT_EQ(missing["ok"], false);
  EXPECT_TRUE(missing["error"].get<std::string>().starts_with("open " + db.string() + ": ")) << missing;
  EXPECT_FALSE(fs::exists(db));
  EXPECT_EQ(raw("GET", "/life/month-timeline").status, 400u);

  {
    // Creates the index in a scope of its own, so this handle is gone before the server opens the
    // file for itself.
    auto index =
        services::open_registry_database(models::app_config_registry_dir(*services::load_app_config()), db);
    ASSERT_TRUE(index) << index.error().to_string();
  }
  auto reply = raw("GET", "/life/month-timeline?month=%202024-06%20");
  ASSERT_EQ(reply.status, 200u);
  // The order written: the keys sorted, "ok" among them.
  auto month = nlohmann::ordered_json::parse(reply.body);
  EXPECT_EQ(month["ok"], true);
  EXPECT_EQ(month["month"], "2024-06");
  std::vector<std::string> keys;
  for (const auto& [key, value] : month.items()) keys.push_back(key);
  // The parse above uses ordered_json because plain json would sort the keys itself, and this
  // comparison would then say nothing about the reply.
  EXPECT_EQ(keys, (std::vector<std::string>{"days", "empty_days", "month", "not_connected", "ok",
                                            "sources_this_month"}));
  // The index opens by now, so the error comes from reading the month and carries no "open"
  // prefix.
  auto bad = call("GET", "/life/month-timeline?month=June");
  EXPECT_EQ(bad["ok"], false);
  EXPECT_TRUE(bad["error"].get<std::string>().starts_with("not a month: June")) << bad;
}

}  // namespace health_days_routes_test
}  // namespace tavrin::daemon::breadcrumbs
