// POST /index/rebuild answers at once and leaves the rebuild to a job that reports on the bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "daemon/events/event_test_support.h"
#include "daemon/server/api_test_fixture.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

using namespace std::chrono_literals;

class IndexRebuildRouteTest : public ::testing::Test {
 protected:
  void SetUp() override { api_.start(rt_); }
  void TearDown() override { api_.stop(); }

  // "name payload" of every event up to and including the first whose name starts with `last`,
  // waiting up to a minute for it.
  std::vector<std::string> events_until(EventReceiver& rx, const std::string& last) {
    // `last` is matched as a prefix, so it has to be long enough not to match an earlier event:
    // "index-rebuild" alone would already stop at index-rebuild-started.
    return event_support::events_until(rx, [&](const std::string& name) { return name.starts_with(last); });
  }

  tavrin::testing::TempDir dir_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(dir_.path(), dir_.path())};
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(IndexRebuildRouteTest, AnswersAtOnceAndTheJobRebuildsTheIndex) {
  // The only note in the registry, which is why the closing event counts one item.
  tavrin::testing::write_file(dir_ / "Registry/me/photos/a.md", "---\nstatus: done\n---\n");
  services::RegistryOpenOptions options;
  // The identities lookup is replaced by one that fails, so the test needs no configuration; the
  // index must open all the same.
  options.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
  auto index =
      services::open_registry_database(dir_ / "Registry", dir_ / "cache/registry_index.sqlite", options);
  ASSERT_TRUE(index) << index.error().to_string();
  // The index has to be in the state before the POST, otherwise the job ends in the error the next
  // test expects.
  utils::block_on(
      rt_, api_.state->registry_index->set(std::make_shared<services::RegistryIndex>(std::move(*index))));

  // The job runs on its own after the reply, so the subscription comes first; a later one could
  // miss the started event.
  auto rx = subscribe_daemon_events(*api_.state);
  auto reply = tavrin::testing::http_request(api_.port, "POST", "/index/rebuild");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"message":"Index rebuild started","ok":true})");
  auto seen = events_until(rx, "index-rebuild-complete");
  // A lower bound, since the number of progress events is left open. It also guards seen[1] below:
  // started, at least one progress, complete.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "index-rebuild-started {}");
  EXPECT_EQ(seen[1],
            "index-rebuild-progress {\"message\":\"Waiting for index lock\u2026\",\"progress_percent\":0}");
  EXPECT_EQ(seen.back(), R"(index-rebuild-complete {"total_items":1})");
}

// The caller gets the same reply as with an index; the failure is seen only on the bus. Comparing
// the whole list also proves that no progress event comes between start and error.
TEST_F(IndexRebuildRouteTest, WithoutAnIndexTheJobReportsTheError) {
  auto rx = subscribe_daemon_events(*api_.state);
  auto reply = tavrin::testing::http_request(api_.port, "POST", "/index/rebuild");
  EXPECT_EQ(reply.body, R"({"message":"Index rebuild started","ok":true})");
  EXPECT_EQ(events_until(rx, "index-rebuild-error"),
            (std::vector<std::string>{"index-rebuild-started {}",
                                      R"(index-rebuild-error {"error":"Index not initialized"})"}));
}

}  // namespace
}  // namespace tavrin::daemon::server
