// Worker control and entity generation through the service's own route table.
#include "daemon/routes/worker_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "daemon/events/event_test_support.h"
#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

using tavrin::testing::http_request;

// Starts the service on empty temporary folders and writes no configuration, so a test has no
// active identity until it sets one. As scratch_ feeds folders_, it must be declared first.
class WorkerRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::invalidate_app_config_cache();
    api_.start(rt_);
  }
  void TearDown() override {
    api_.stop();
    services::invalidate_app_config_cache();
  }
  // Returns the raw body, so tests compare the exact text. Refusals from these routes also come
  // with status 200 and differ only in the body.
  std::string post(const std::string& path) {
    auto reply = http_request(api_.port, "POST", path);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.body;
  }
  // "name payload" of the events up to and including the first whose name is `last`, waiting
  // up to a minute for it.
  std::vector<std::string> events_until(EventReceiver& rx, const std::string& last) {
    return event_support::events_until(rx, [&](const std::string& name) { return name == last; });
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(WorkerRoutesTest, StartAndStopFlipTheFlagOnceEachAndAnnounceIt) {
  auto rx = subscribe_daemon_events(*api_.state);
  struct Step {
    const char* path;
    const char* reply;
  };
  // The flag begins false and goes through the steps as: stop refused, start sets true, start
  // refused, stop sets false, stop refused, start sets true. The first step would fail if the
  // server came up with the flag already set.
  const Step steps[] = {
      {"/process/stop", R"({"error":"Workers not running","ok":false})"},
      {"/process/start", R"({"message":"Workers starting","ok":true})"},
      {"/process/start", R"({"error":"Workers already running","ok":false})"},
      {"/process/stop", R"({"message":"Workers stopping","ok":true})"},
      {"/process/stop", R"({"error":"Workers not running","ok":false})"},
      {"/process/start", R"({"message":"Workers starting","ok":true})"},
  };
  for (const auto& s : steps) EXPECT_EQ(post(s.path), s.reply) << s.path;
  EXPECT_TRUE(api_.state->workers_running.load());
  // Reading ends at the first start event. Had the refused stop before it announced anything, a
  // stopping event would be listed ahead of it.
  EXPECT_EQ(events_until(rx, "daemon-workers-starting"),
            std::vector<std::string>{"daemon-workers-starting {}"});
  // Continues where the previous call left off. An event from the refused second start would have
  // ended this list too early, and one from the refused second stop would have added an entry.
  EXPECT_EQ(events_until(rx, "daemon-workers-starting"),
            (std::vector<std::string>{"daemon-workers-stopping {}", "daemon-workers-starting {}"}));
}

TEST_F(WorkerRoutesTest, EntityGenerationReportsWhatItLacks) {
  // Subscribed before the request, because the job runs on its own and could otherwise report
  // before anyone listens.
  auto rx = subscribe_daemon_events(*api_.state);
  // No configuration: no active identity.
  EXPECT_EQ(post("/generate-entities"), R"({"message":"Entity generation started","ok":true})");
  // The reply said "started" all the same: what is lacking is found by the job and reaches the
  // client only as an event.
  EXPECT_EQ(events_until(rx, "entity-generation-error"),
            (std::vector<std::string>{"entity-generation-started {}",
                                      R"(entity-generation-error {"error":"No active identity"})"}));
  // An identity but no index yet.
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
    // The identity is now set while the state still holds no index, so the job gets past its first
    // check and stops at the next.
    c.tavrin_path = (scratch_ / "vault").string();
    c.active_identity_id = "ana-personal";
  }));
  post("/generate-entities");
  // The same receiver is used again; the earlier call consumed the first run's events, so only the
  // second run's are listed.
  EXPECT_EQ(events_until(rx, "entity-generation-error"),
            (std::vector<std::string>{"entity-generation-started {}",
                                      R"(entity-generation-error {"error":"Index not initialized"})"}));
}

TEST_F(WorkerRoutesTest, EntityGenerationWithAnIndexCompletesWithZeroCounts) {
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
    c.tavrin_path = (scratch_ / "vault").string();
    c.active_identity_id = "ana-personal";
  }));
  services::RegistryOpenOptions options;
  // The identity lookup fails on purpose: the index must open without it, and the zero counts
  // below come from a registry with nothing in it.
  options.identities = [] { return Result<std::vector<models::Identity>>(fail("no identities")); };
  auto index =
      services::open_registry_database(scratch_ / "vault/Registry", scratch_ / "cache/index.sqlite", options);
  ASSERT_TRUE(index) << index.error().to_string();
  // Waits until the index is stored, so the job started below cannot find it missing.
  utils::block_on(
      rt_, api_.state->registry_index->set(std::make_shared<services::RegistryIndex>(std::move(*index))));

  auto rx = subscribe_daemon_events(*api_.state);
  post("/generate-entities");
  // Payloads are compared as text, so the order of the keys counts; the JSON library sorts them by
  // name.
  EXPECT_EQ(events_until(rx, "entity-generation-complete"),
            (std::vector<std::string>{"entity-generation-started {}",
                                      "entity-generation-complete {\"events_created\":0,\"groups_created\":0,"
                                      "\"people_created\":0,\"people_updated\":0,\"places_created\":0}"}));
}

}  // namespace
}  // namespace tavrin::daemon::server
