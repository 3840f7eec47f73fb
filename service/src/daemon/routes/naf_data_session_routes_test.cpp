// POST /naf/data-session through the service's route table: what a hand-over leaves in the
// session the company database client reads, which the replies never show.
#include "daemon/routes/naf_data_session_routes.h"

#include <gtest/gtest.h>

#include "daemon/server/api_test_fixture.h"
#include "services/other_editions/naf_companies/data_session.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

class DataSessionRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::clear_data_session();
    api_.start(rt_);
  }
  void TearDown() override {
    api_.stop();
    services::clear_data_session();
  }
  std::string hand_over(const std::string& body) {
    auto reply = tavrin::testing::http_request(api_.port, "POST", "/naf/data-session", body,
                                               {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 200u);
    return reply.body;
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(DataSessionRouteTest, EachHandOverReplacesTheWholeSession) {
  hand_over(
      R"({"access_token": "first-token", "workspace_id": "ws-1", "expires_at": "2027-01-01T00:00:00Z"})");
  auto first = services::data_session_snapshot();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->access_token, "first-token");
  EXPECT_EQ(first->workspace_id, "ws-1");

  // A workspace or expiry that is not a non-empty text counts as none, and the old ones go.
  const std::string reply =
      hand_over(R"({"access_token": "second-token", "workspace_id": "", "expires_at": 5})");
  EXPECT_EQ(
      reply,
      R"({"expires_at":null,"has_session":true,"ok":true,"reads_company_db":false,"wants_refresh":false})");
  auto second = services::data_session_snapshot();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->access_token, "second-token");
  EXPECT_EQ(second->workspace_id, std::nullopt);
  EXPECT_EQ(second->expires_at, std::nullopt);
  EXPECT_EQ(second->generation, first->generation + 1);

  // A refusal keeps the session as it was.
  hand_over(R"({"signed_out": false, "access_token": ""})");
  EXPECT_EQ(services::data_session_snapshot()->access_token, "second-token");
  hand_over(R"({"signed_out": true, "access_token": "third-token"})");
  EXPECT_FALSE(services::data_session_snapshot());
}

}  // namespace
}  // namespace tavrin::daemon::server
