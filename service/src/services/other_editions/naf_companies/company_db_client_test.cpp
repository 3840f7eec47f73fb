/*
 * Runs the database client, the company search and the changes feed against a local HTTP server
 * that plays back a script, then checks the requests it recorded. Each request uses up the next
 * scripted answer, so the order of calls in a test has to follow its script. Time belongs to the
 * fixture: a sleep just moves now_ on, which lets the 15- and 20-second waits finish at once. The
 * data session is shared by all tests in the process, so tests set or clear it themselves. The
 * last two tests need no server and cover the base address and the session generations.
 */
#include "services/other_editions/naf_companies/company_db_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "services/other_editions/naf_companies/company_cache.h"
#include "services/other_editions/naf_companies/data_session.h"
#include "services/other_editions/naf_companies/naf_companies_handler.h"
#include "testing/files.h"
#include "testing/python_fake.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

using nlohmann::json;
using Kind = CompanyDbFailure::Kind;
using namespace std::chrono_literals;

// The database stand-in (tests/common/fakes/fake_company_db.py) answering a script in order, with a
// clock that only the client's own waits move on.
class CompanyDbTest : public ::testing::Test {
 protected:
  // The script must be on disk before the fake starts, and the base address is known only once it
  // has a port. Signing in as token-1 here gives each scripted test a session to begin with.
  void start(const json& answers) {
    testing::write_file(dir_ / "script.json",
                        json{{"answers", answers}, {"record", (dir_ / "record.jsonl").string()}}.dump());
    fake_.emplace(testing::start_python_fake("fake_company_db.py", dir_ / "script.json"));
    base_ = "http://127.0.0.1:" + std::to_string(fake_->port);
    set_data_session("token-1", std::nullopt, std::nullopt);
  }
  // The functions capture the fixture, so they must not outlive it. The hook runs after the sleep
  // is recorded and the clock moved, so inside it slept_.size() is the number of the current
  // sleep, counted from 1.
  CompanyDbWaits waits() {
    return {[this](std::chrono::milliseconds d) {
              slept_.push_back(d);
              now_ += d;
              if (on_sleep_) on_sleep_();
            },
            [this] { return now_; }};
  }
  // The record holds one JSON object to a line, in the order the requests came. Each must end with
  // a newline, as the next one is looked for right behind it.
  std::vector<json> requests() const {
    std::vector<json> out;
    auto text = testing::read_file(dir_ / "record.jsonl");
    for (std::size_t at = 0; at < text.size();) {
      auto end = text.find('\n', at);
      out.push_back(json::parse(text.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  }
  std::expected<json, CompanyDbFailure> get(std::string path = "/v1/x") {
    return company_db_request(base_, {std::move(path), std::nullopt}, waits());
  }
  // Points the handler at the fake server, the temporary cache and the fixture's clock, so that
  // nothing real is touched.
  NafCompaniesSetting db_setting() { return {true, base_, cache_.path(), waits()}; }

  testing::TempDir dir_, cache_;
  std::optional<testing::PythonFake> fake_;
  std::string base_;
  // Busy pauses and refresh polls land here alike, in the order they were asked for.
  std::vector<std::chrono::milliseconds> slept_;
  // The starting point does not matter, as the client works with differences of this clock.
  std::chrono::steady_clock::time_point now_{};
  std::function<void()> on_sleep_;
};

// One answer of each sort, taken by one get() each; a retry anywhere would shift all the
// expectations after it.
TEST_F(CompanyDbTest, AnswersAndFailures) {
  start(json::array(
      {{{"status", 200}, {"body", "null"}},
       {{"status", 200}, {"body", "not json"}},
       {{"status", 404}, {"body", R"({"error":{"code":"not_found"}})"}},
       {{"status", 404}, {"body", R"({"error":{"code":"market_not_covered","message":"no"}})"}},
       {{"status", 409},
        {"body",
         R"({"error":{"code":"workspace_ambiguous","workspaces":[{"workspace_id":"w1","name":"One"}]}})"}},
       {{"status", 402}, {"body", "{}"}},
       {{"status", 500}, {"body", "boom"}}}));
  // The first body is a JSON null and the second no JSON at all; both read as null.
  EXPECT_EQ(*get(), nullptr);
  EXPECT_EQ(*get(), nullptr);
  // This 404 and the next differ only in the error code of the body, which decides between
  // NotFound and MarketNotCovered.
  EXPECT_EQ(get().error().kind, Kind::NotFound);
  auto market = get().error();
  EXPECT_EQ(company_db_error_message(market), "market not covered yet: no");
  auto ws = get().error();
  ASSERT_EQ(ws.kind, Kind::WhichWorkspace);
  EXPECT_EQ(ws.workspaces, (std::vector<decisions::Workspace>{{"w1", "One"}}));
  // The body is an empty object, so the 402 status is enough for this failure.
  EXPECT_EQ(company_db_error_message(get().error()),
            "not in this person's plan (402 plan_required); the round runs without it");
  EXPECT_EQ(company_db_error_message(get().error()), "failed (500): boom");
  for (const auto& r : requests()) EXPECT_EQ(r["authorization"], "Bearer token-1");
  // None of these failures is a reason to wait.
  EXPECT_TRUE(slept_.empty());
}

// A reply past the cap is refused whole, never parsed from a part; the next one is read again.
TEST_F(CompanyDbTest, AHugeReplyIsRefused) {
  // The body is valid JSON of 16777216 spaces and two brackets, two bytes over the cap, so its
  // size is the one reason to refuse it.
  start(json::array({{{"status", 200}, {"body", "[" + std::string(16u << 20, ' ') + "]"}},
                     {{"status", 200}, {"body", R"({"ok":1})"}}}));
  auto huge = get();
  ASSERT_FALSE(huge);
  EXPECT_EQ(company_db_error_message(huge.error()),
            "failed (0): the company database's answer is larger than 16777216 bytes");
  EXPECT_EQ(*get(), (json{{"ok", 1}}));
}

TEST_F(CompanyDbTest, BusyWaitsOnceForAShortPause) {
  // The first get() takes two answers, the 429 and the 200 after its pause; the next two calls
  // take one each.
  start(json::array({{{"status", 429}, {"body", R"({"error":{"retry_after":20}})"}},
                     {{"status", 200}, {"body", R"({"ok":1})"}},
                     {{"status", 429}, {"body", R"({"error":{"retry_after":21}})"}},
                     {{"status", 429}, {"body", "{}"}},
                     {{"status", 429}, {"body", R"({"error":{"retry_after":1}})"}}}));
  EXPECT_EQ(*get(), json({{"ok", 1}}));
  // A pause of exactly 20 seconds is still waited for; the 21 of the next answer is not, and goes
  // into the message instead.
  EXPECT_EQ(slept_, std::vector<std::chrono::milliseconds>{20s});
  EXPECT_EQ(company_db_error_message(get().error()), "busy (429); try again in 21 seconds");
  EXPECT_EQ(company_db_error_message(get().error()), "busy (429); try again in a few seconds");
  // A second busy answer after the one wait is the result.
  EXPECT_EQ(get().error().kind, Kind::Busy);
  // The two sleeps are the 20 seconds and the 1 second; the answers naming 21 seconds or no pause
  // added none.
  EXPECT_EQ(slept_.size(), 2u);
}

TEST_F(CompanyDbTest, UnauthorizedWaitsForAFresherToken) {
  start(json::array({{{"status", 401}, {"body", "{}"}}, {{"status", 200}, {"body", "[]"}}}));
  // The new token arrives during the third poll, 750 ms into the wait, so the client must keep
  // looking past the first two.
  on_sleep_ = [this] {
    if (slept_.size() == 3) set_data_session("token-2", std::nullopt, std::nullopt);
  };
  EXPECT_EQ(*get(), json::array());
  const auto asked = requests();
  // Two requests in all: polling looks at the session and does not ask the database.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1]["authorization"], "Bearer token-2");
  // Handing over a session takes back the refresh mark the client set.
  EXPECT_FALSE(data_session_status_json()["wants_refresh"].get<bool>());
}

TEST_F(CompanyDbTest, UnauthorizedWithoutAHandoverIsNotSignedIn) {
  start(json::array({{{"status", 401}, {"body", "{}"}}}));
  // No hook hands over a token, so the wait runs to its end.
  EXPECT_EQ(get().error().kind, Kind::NotSignedIn);
  EXPECT_EQ(slept_.size(), 60u);  // 15 s of 250 ms polls
  // The mark outlives the failed call, so the application can still see that a fresher token is
  // wanted.
  EXPECT_TRUE(data_session_status_json()["wants_refresh"].get<bool>());
  // A second 401 after a fresher token is not waited for again.
  on_sleep_ = [] { set_data_session("token-3", std::nullopt, std::nullopt); };
  // The first poll already brings token-3, but the database answers 401 again, and that ends the
  // call.
  EXPECT_EQ(get().error().kind, Kind::NotSignedIn);
}

TEST_F(CompanyDbTest, UnreachableAndUnsafeAddresses) {
  set_data_session("secret-token", std::nullopt, std::nullopt);
  // Nothing is expected to listen on port 1, so the connection itself fails and the status stays
  // 0.
  auto down = company_db_request("http://127.0.0.1:1", {"/v1/x", std::nullopt}, waits());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().status, 0);
  EXPECT_TRUE(company_db_error_message(down.error())
                  .starts_with("failed (0): the company database is not reachable: "))
      << company_db_error_message(down.error());
  // Plain http to another host, a scheme that is not http at all, and a host name that merely
  // begins with the loopback address; the last would pass a simple prefix comparison.
  for (const char* base : {"http://example.com", "ftp://127.0.0.1", "http://127.0.0.1.example.com"}) {
    auto refused = company_db_request(base, {"/v1/x", std::nullopt}, waits());
    ASSERT_FALSE(refused) << base;
    EXPECT_EQ(refused.error().status, 0);
    // The refusal quotes the base address, and must not quote the token with it.
    EXPECT_THAT(company_db_error_message(refused.error()), Not(HasSubstr("secret-token")));
  }
  clear_data_session();
  // The https address passes the check, so the missing session decides, before any request goes
  // out.
  EXPECT_EQ(company_db_request("https://example.com", {"/v1/x", std::nullopt}, waits()).error().kind,
            Kind::NotSignedIn);
}

TEST_F(CompanyDbTest, SearchRequestsAndAnswers) {
  // Three answers for six searches: the later calls are made for the requests they send, and their
  // results are dropped.
  start(json::array(
      {{{"status", 200},
        {"body", R"({"results":[{"id":"se:1","name":"Acme AB"},{"id":"se:2","name":"Acme"},)"
                 R"({"id":"bad","name":"x"}],"total":7,"total_exact":false,"next_cursor":"c2"})"}},
       {{"status", 200}, {"body", R"({"id":"se:9","name":"Nine"})"}},
       {{"status", 404}, {"body", R"({"error":{"code":"not_found"}})"}}}));
  testing::TempDir vault;
  testing::write_file(vault.path() / "Notes/brimlo/companies/acme-corp.md",
                      "---\nname: Acme Corp Holding\n---\n");
  auto setting = db_setting();
  const CompanySearchPlaces places{vault.path(), base_, cache_.path()};
  auto answer = search_companies(places, CompanyQuery{.name = "acme", .limit = 250, .follow = true}, true,
                                 setting.waits);
  // "Acme AB" and "Acme" both count as exactly "acme", so the search cites neither and asks for
  // something that tells them apart.
  EXPECT_EQ(
      answer["match"].dump(),
      R"({"cite":null,"why":"2 companies have exactly this name: tell them apart by register id, domain or place, or ask"})");
  ASSERT_EQ(answer["companies"].size(), 3u);
  EXPECT_EQ(answer["companies"][0]["cite"], "db:se/1");
  EXPECT_EQ(answer["companies"][2]["name_match"], "partial");
  EXPECT_EQ(answer["total"], 7);
  EXPECT_EQ(answer["next_cursor"], "c2");
  EXPECT_TRUE(answer["note"].get<std::string>().starts_with("the total is an estimate"));
  EXPECT_EQ(answer["searched"][1].dump(), R"({"source":"b2b-db","where":")" + base_ + R"("})");
  // Following takes the id of each returned row as it is, even "bad", which has no market in
  // front.
  EXPECT_EQ(read_followed_companies(cache_.path()), (std::vector<std::string>{"se:1", "se:2", "bad"}));

  // A registry id together with a market names one company, so it is fetched by path instead of
  // searched for.
  auto one =
      search_companies(places, CompanyQuery{.registry_id = "1/2 3", .market = "SE"}, true, setting.waits);
  EXPECT_EQ(one["companies"][0]["name"], "Nine");
  auto none =
      search_companies(places, CompanyQuery{.domain = "https://www.Example.com/x"}, true, setting.waits);
  // A 404 on a lookup is an empty result, not a failure: the source still counts as searched, with
  // 0 found.
  EXPECT_EQ(none["searched"][1].dump(), R"({"found":0,"source":"b2b-db","where":")" + base_ + R"("})");
  (void)search_companies(places, CompanyQuery{}, true, setting.waits);
  (void)search_companies(places, CompanyQuery{.limit = 0, .cursor = "c2"}, true, setting.waits);
  (void)search_companies(places, CompanyQuery{.registry_id = "5", .sector = "62"}, true, setting.waits);

  const auto asked = requests();
  ASSERT_EQ(asked.size(), 6u);
  EXPECT_EQ(asked[0]["path"], "/v1/search");
  // The limit is brought into 1 to 100: 250 goes out as 100 here, 0 as 1 further down, and an
  // absent one as 25.
  EXPECT_EQ(asked[0]["body"], R"({"limit":100,"name":"acme"})");
  // The slash and the space are percent-encoded so that "1/2 3" stays one path segment; the market
  // goes out in lower case.
  EXPECT_EQ(asked[1]["path"], "/v1/companies/se/1%2F2%203");
  EXPECT_EQ(asked[1]["method"], "GET");
  EXPECT_EQ(asked[2]["path"], "/v1/companies?domain=example.com");
  EXPECT_EQ(asked[3]["body"], R"({"limit":25})");
  EXPECT_EQ(asked[4]["body"], R"({"cursor":"c2","limit":1})");
  // Without a market the registry id cannot address a company and is not sent; the sector goes out
  // as industry_prefix.
  EXPECT_EQ(asked[5]["body"], R"({"industry_prefix":"62","limit":25})");
}

TEST_F(CompanyDbTest, ChangesFeed) {
  // A page with a cursor, a body with neither changes nor cursor, and a failure, for the three
  // calls that reach the server.
  start(json::array({{{"status", 200}, {"body", R"({"changes":[{"id":"se:1"}],"next_cursor":"n1"})"}},
                     {{"status", 200}, {"body", R"({"other":1})"}},
                     {{"status", 500}, {"body", "down"}}}));
  auto setting = db_setting();
  const json changes = {{"action", "changes"}};
  // With nobody followed the handler answers by itself; the three recorded requests at the end
  // confirm that this call sent none.
  EXPECT_EQ(naf_companies_handler(changes, setting).dump(),
            R"({"changes":[],"note":"no companies are followed yet: call find with follow: true"})");
  follow_companies(cache_.path(), {"se:1", "se:2"});
  // A cursor file with nothing but a newline counts as no cursor, so the first request carries no
  // "since".
  testing::write_file(cache_.path() / "changes-cursor", "\n");
  EXPECT_EQ(naf_companies_handler(changes, setting).dump(), R"({"changes":[{"id":"se:1"}],"followed":2})");
  EXPECT_EQ(testing::read_file(cache_.path() / "changes-cursor"), "n1");
  EXPECT_EQ(naf_companies_handler(changes, setting).dump(), R"({"changes":[],"followed":2})");
  EXPECT_EQ(naf_companies_handler(changes, setting).dump(),
            R"({"changes":[],"not_searched":[{"source":"b2b-db","why":"failed (500): down"}]})");
  // Neither the answer without next_cursor nor the failure may overwrite the stored cursor, or the
  // place in the feed would be lost.
  EXPECT_EQ(testing::read_file(cache_.path() / "changes-cursor"), "n1");
  const auto asked = requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0]["body"], R"({"ids":["se:1","se:2"]})");
  EXPECT_EQ(asked[1]["body"], R"({"ids":["se:1","se:2"],"since":"n1"})");
}

TEST(CompanyDbBaseUrlTest, TheEnvironmentOrTheBuiltInAddress) {
  std::string built_in;
  {
    // The variable is unset first, so a value in the environment of the test run cannot pass for
    // the built-in address.
    testing::ScopedEnv unset("NAF_COMPANY_DB_URL", std::nullopt);
    built_in = company_db_base_url();
  }
  EXPECT_TRUE(built_in.starts_with("https://")) << built_in;
  const struct {
    const char* value;
    std::string want;
  } cases[] = {
      {"", built_in},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:8123/x\xff", built_in},
  };
  // The empty value and the one with the stray byte \xff, which is not UTF-8, both give way to the
  // built-in address.
  for (const auto& c : cases) {
    testing::ScopedEnv set("NAF_COMPANY_DB_URL", std::string(c.value));
    EXPECT_EQ(company_db_base_url(), c.want) << c.value;
  }
}

TEST(DataSessionTest, GenerationsAndStatus) {
  // Other tests in the same process may have left a session behind.
  clear_data_session();
  EXPECT_EQ(data_session_status_json().dump(),
            R"({"expires_at":null,"has_session":false,"reads_company_db":false,"wants_refresh":false})");
  EXPECT_FALSE(data_session_snapshot());
  set_data_session("a", std::nullopt, std::nullopt);
  const auto first = data_session_snapshot()->generation;
  set_data_session("b", "w", std::nullopt);
  set_data_session("c", std::nullopt, "2027-01-01");
  // The generation depends on how many sessions were set before, so only the distance is checked:
  // "b" and "c" make two steps.
  EXPECT_EQ(data_session_snapshot()->generation, first + 2);
  mark_refresh_wanted();
  EXPECT_EQ(
      data_session_status_json().dump(),
      R"({"expires_at":"2027-01-01","has_session":true,"reads_company_db":false,"wants_refresh":true})");
  clear_data_session();
  set_data_session("d", std::nullopt, std::nullopt);
  // Clearing neither counts as a step nor starts the count again. A count that restarted could
  // leave a client waiting for a higher generation while a new token was already there.
  EXPECT_EQ(data_session_snapshot()->generation, first + 3);
  // The expiry given with "c" must not carry over to "d".
  EXPECT_EQ(data_session_status_json()["expires_at"], nullptr);
  clear_data_session();
}

}  // namespace
}  // namespace tavrin::services
