// The /breadcrumbs routes over a listening server, with a configuration of the test's own.
#include "daemon/breadcrumbs/routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>

#include "daemon/breadcrumbs/trails.h"
#include "daemon/events/event_test_support.h"
#include "daemon/server/api_test_fixture.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "testing/breadcrumb_source.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::daemon::breadcrumbs {
namespace {

namespace fs = std::filesystem;
namespace bc = models::breadcrumb;
using nlohmann::json;
using tavrin::testing::breadcrumb_source;
using tavrin::testing::http_request;

using event_support::next_event;

// Gives each test temporary service folders and a listening server. configure() stores the sources
// and then starts the server, so it has to come before the first call().
class BreadcrumbRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.emplace(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg"));
    // Without this, a configuration cached by an earlier test could be loaded in place of the one
    // in the new folders.
    services::invalidate_app_config_cache();
  }
  void TearDown() override {
    // Stopped first, so requests are no longer served when the folders change back; the cache is
    // cleared last to keep this test's sources out of the next one.
    server_.stop();
    folders_.reset();
    services::invalidate_app_config_cache();
  }
  // Replaces the whole source list, in the order given; the tests rely on that order when they
  // index stored().
  void configure(std::vector<models::BreadcrumbSource> sources, std::optional<std::string> active = "ann") {
    auto config = services::load_app_config();
    ASSERT_TRUE(config);
    config->vault_path = (tmp_.path() / "vault").string();
    config->active_identity_id = std::move(active);
    config->breadcrumb_sources = std::move(sources);
    ASSERT_TRUE(services::config_save_and_cache(*config));
    server_.start(rt_);
  }
  // A refusal is also status 200 with "ok" false, so the tests look at the body. Text that is not
  // JSON parses to a discarded value instead of throwing.
  json call(const std::string& method, const std::string& target, const std::string& body = {}) {
    auto reply = http_request(server_.port, method, target, body,
                              body.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                           : std::vector<std::pair<std::string, std::string>>{
                                                 {"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  // Loads the configuration at each call, so it shows what the handlers have saved so far. It
  // holds the sources of all identities, whereas the listing keeps to the active one, so the same
  // source can have different indexes in the two.
  std::vector<models::BreadcrumbSource> stored() { return services::load_app_config()->breadcrumb_sources; }
  fs::path notes() { return models::app_config_notes_dir(*services::load_app_config()); }
  // The folder name is the id behind a fixed prefix: "a" gives breadcrumb-a, and
  // "apple-health-iphone" gives the folder that the phone's upload writes to.
  fs::path data_dir(const std::string& id) { return notes() / "parsed-time-logs" / ("breadcrumb-" + id); }

  // Destruction runs from the bottom up, so the server goes before its runtime and the temporary
  // directory goes last.
  testing::TempDir tmp_;
  std::optional<utils::ScopedServiceFolders> folders_;
  utils::Runtime rt_{2};
  server::ApiTestServer server_;
};

// Spelled out in full so that a change to the wording people see fails the test.
constexpr const char* kPhoneText =
    "Apple Health from the iPhone is turned on and off on the iPhone (Settings > Health > Data Access & "
    "Devices > "
    "Tavrin).";

TEST_F(BreadcrumbRoutesTest, ListingKeepsTheActiveIdentityAndEndsWithThePhone) {
  // Of these three, "b" is Bob's and drops out, while "c" is disabled and still listed. Two
  // remain, with "c" at index 1.
  configure({breadcrumb_source("a", {bc::Telegram{}}), breadcrumb_source("b", {bc::Telegram{}}, "bob"),
             breadcrumb_source("c", {bc::IMessage{}}, "ann", false)});
  json list = call("GET", "/breadcrumbs/sources");
  EXPECT_EQ(list["active_identity"], "ann");
  ASSERT_EQ(list["sources"].size(), 2u);
  EXPECT_EQ(list["sources"][1]["id"], "c");

  // The phone has no stored source. A data.json in its folder is enough to make it appear, after
  // the configured ones and under the active identity.
  fs::create_directories(data_dir("apple-health-iphone"));
  std::ofstream(data_dir("apple-health-iphone") / "data.json") << "{}";
  list = call("GET", "/breadcrumbs/sources");
  ASSERT_EQ(list["sources"].size(), 3u);
  EXPECT_EQ(list["sources"][2]["id"], "apple-health-iphone");
  EXPECT_EQ(list["sources"][2]["label"], "Apple Health (iPhone)");
  EXPECT_EQ(list["sources"][2]["identity_id"], "ann");
  // The file holds just "{}", so the time cannot come from its contents; the check is on its UTC
  // form alone.
  EXPECT_TRUE(list["sources"][2]["last_imported_at"].get<std::string>().ends_with("+00:00"));
}

TEST_F(BreadcrumbRoutesTest, SaveFillsIdReplacesInPlaceAndRefusesBadIds) {
  configure({breadcrumb_source("a", {bc::Telegram{}}), breadcrumb_source("b", {bc::Telegram{}}, "bob")});
  // Subscribed before the save, since the sync it starts is detached and its first event could
  // otherwise be missed.
  auto rx = subscribe_daemon_events(*server_.state);
  json saved = call(
      "POST", "/breadcrumbs/sources",
      R"({"id":"","enabled":true,"source_type":{"type":"BrowserHistory","browser":"firefox"},"label":"Web"})");
  ASSERT_EQ(saved["ok"], true) << saved;
  const std::string id = saved["source"]["id"];
  // The form of a version 4 UUID: 32 hex digits and 4 hyphens make 36 characters, and the version
  // digit follows 8 digits, a hyphen, 4 digits and a hyphen, which is index 14.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // The body named no identity, so the active one was filled in.
  EXPECT_EQ(saved["source"]["identity_id"], "ann");
  // The first sync runs detached: started, then the error of a kind without an importer, unstamped.
  auto started = next_event(rx);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->event, "breadcrumb-import-" + id + "-started");
  EXPECT_EQ(started->payload["source_type"], "browser");
  auto error = next_event(rx);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->event, "breadcrumb-import-" + id + "-error");
  EXPECT_EQ(error->payload["error"],
            "Importer for browser not yet ported to core-lib (v0.11 work in progress)");
  // The new source was appended after the two configured ones, hence index 2. A failed import must
  // not leave a time as if it had succeeded.
  EXPECT_FALSE(stored().at(2).last_imported_at);

  // An id already stored replaces that source where it stands: the count stays at 3 and "b" keeps
  // index 1. It was Bob's, and as the body names no identity it becomes Ann's.
  saved = call("POST", "/breadcrumbs/sources",
               R"({"id":"b","enabled":false,"source_type":{"type":"IMessage"},"label":"New"})");
  ASSERT_EQ(saved["ok"], true);
  ASSERT_EQ(stored().size(), 3u);
  EXPECT_EQ(stored().at(1).label, "New");
  EXPECT_EQ(stored().at(1).identity_id, "ann");

  // Each value keeps its JSON quotes, so it can be spliced straight into the body. The first two
  // contain a slash, which would change the path of a folder named after the id; the third belongs
  // to the phone.
  for (const char* bad : {R"("../x")", R"("a/b")", R"("apple-health-iphone")"}) {
    json refused = call(
        "POST", "/breadcrumbs/sources",
        std::string(R"({"id":)") + bad + R"(,"enabled":true,"source_type":{"type":"IMessage"},"label":"x"})");
    EXPECT_EQ(refused["ok"], false) << bad;
  }
  // The refused saves added nothing.
  EXPECT_EQ(stored().size(), 3u);
}

TEST_F(BreadcrumbRoutesTest, ASlackTokenIsShownMaskedAndKeptWhenSentBackMasked) {
  configure({breadcrumb_source("s", {bc::SlackApi{"xoxb-secret", {"general"}}}, "ann", false)});
  json list = call("GET", "/breadcrumbs/sources");
  EXPECT_EQ(list["sources"][0]["source_type"]["token"], "[redacted]");
  // Searches the whole reply, so the token is caught in any other field as well.
  EXPECT_THAT(list.dump(), Not(HasSubstr("xoxb-secret")));

  // Saved back as shown (a label edit): the stored token stays, and the reply masks it again.
  list["sources"][0]["label"] = "Team chat";
  // Sends the listed source back just as it was shown, with the mask standing where the token was.
  json saved = call("POST", "/breadcrumbs/sources", list["sources"][0].dump());
  ASSERT_EQ(saved["ok"], true) << saved;
  EXPECT_EQ(saved["source"]["source_type"]["token"], "[redacted]");
  // Read from the stored configuration because the reply masks the token and could not tell a kept
  // one from one overwritten by the mask.
  auto slack = std::get<bc::SlackApi>(stored().at(0).source_type.kind);
  EXPECT_EQ(slack.token, "xoxb-secret");
  EXPECT_EQ(stored().at(0).label, "Team chat");

  // A new token replaces it.
  list["sources"][0]["source_type"]["token"] = "xoxb-new";
  ASSERT_EQ(call("POST", "/breadcrumbs/sources", list["sources"][0].dump())["ok"], true);
  EXPECT_EQ(std::get<bc::SlackApi>(stored().at(0).source_type.kind).token, "xoxb-new");
}

TEST_F(BreadcrumbRoutesTest, RemoveAndToggle) {
  // Two sources share the id "a" under different identities, and "k" stands at index 2 until they
  // are removed.
  configure({breadcrumb_source("a", {bc::Telegram{}}), breadcrumb_source("a", {bc::Telegram{}}, "bob"),
             breadcrumb_source("k", {bc::Telegram{}})});
  for (const char* target :
       {"/breadcrumbs/sources/apple-health-iphone/toggle", "/breadcrumbs/sources/apple-health-iphone/remove"})
    EXPECT_EQ(call("POST", target, R"({"enabled":false})"), (json{{"ok", false}, {"error", kPhoneText}}));
  // The phone's entry is refused in the same words on all three paths: toggle, POST remove and
  // DELETE.
  EXPECT_EQ(call("DELETE", "/breadcrumbs/sources/apple-health-iphone"),
            (json{{"ok", false}, {"error", kPhoneText}}));

  EXPECT_EQ(call("POST", "/breadcrumbs/sources/k/toggle", R"({"enabled":false})"),
            (json{{"ok", true}, {"id", "k"}, {"enabled", false}}));
  EXPECT_FALSE(stored().at(2).enabled);
  EXPECT_EQ(call("POST", "/breadcrumbs/sources/zz/toggle", R"({"enabled":true})"),
            (json{{"ok", false}, {"error", "source not found"}}));

  // A folder inside the data folder makes sure that removal takes the whole tree and not just
  // data.json.
  fs::create_directories(data_dir("a") / "deep");
  std::ofstream(data_dir("a") / "data.json") << "{}";
  // Counts both sources named "a", Ann's and Bob's.
  EXPECT_EQ(call("DELETE", "/breadcrumbs/sources/a"), (json{{"ok", true}, {"removed", 2}}));
  EXPECT_FALSE(fs::exists(data_dir("a")));
  // Removing an id that no source has is no error. What is left in the store is "k" alone.
  EXPECT_EQ(call("POST", "/breadcrumbs/sources/none/remove", "{}"), (json{{"ok", true}, {"removed", 0}}));
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(BreadcrumbRoutesTest, SyncAnswersAtOnceAndRunsTheSource) {
  // The source is disabled, and a manual sync that names it runs it all the same.
  configure({breadcrumb_source("off", {bc::Telegram{}}, "ann", false)});
  auto rx = subscribe_daemon_events(*server_.state);
  EXPECT_EQ(call("POST", "/breadcrumbs/sync", R"({"source_id":"off"})"),
            (json{{"ok", true}, {"scheduled", "off"}}));
  auto complete = next_event(rx);
  ASSERT_TRUE(complete);
  // Accepts the run with or without a started event ahead of the complete one.
  if (complete->event.ends_with("-started")) complete = next_event(rx);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->event, "breadcrumb-import-off-complete");
  EXPECT_EQ(complete->payload["count"], 0);
  // A completed run is stamped even when it brought in nothing, unlike the failed import in the
  // save test.
  EXPECT_TRUE(stored().at(0).last_imported_at);
  // Every form that names no source asks for all of them, the empty array among them.
  for (const char* body : {"{}", R"({"source_id":null})", "[]", "[null]"})
    EXPECT_EQ(call("POST", "/breadcrumbs/sync", body), (json{{"ok", true}, {"scheduled", nullptr}})) << body;
}

TEST_F(BreadcrumbRoutesTest, TrailsAndSetupNotes) {
  // Two different git source types, a browser source that fits none of the trails expected below,
  // and a Telegram source that is Bob's.
  configure({breadcrumb_source("g1", {bc::GitLogFile{"/l", "r"}}),
             breadcrumb_source("w", {bc::BrowserHistory{"x", {}, {}}}),
             breadcrumb_source("g2", {bc::GitRepo{"/r", {}}}, "ann", false),
             breadcrumb_source("t", {bc::Telegram{}}, "bob")});
  json trails = call("GET", "/breadcrumbs/trails")["trails"];
  // The trails are a fixed list in a fixed order, not one for each configured source; those
  // without a source are there too.
  ASSERT_EQ(trails.size(), 6u);
  std::vector<std::string> kinds;
  for (const auto& t : trails) kinds.push_back(t["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"apple_health_iphone", "transactions", "whatsapp", "telegram",
                                             "apple_health_export", "git"}));
  // Both git types gather under the one trail in the order they were configured, the disabled "g2"
  // included.
  EXPECT_EQ(trails[5]["sources"].size(), 2u);
  EXPECT_EQ(trails[5]["sources"][1]["id"], "g2");
  // Telegram's single source is Bob's, so its trail is empty for Ann.
  EXPECT_EQ(trails[3]["sources"].size(), 0u);
  EXPECT_EQ(trails[2]["connect"], "session");
  EXPECT_EQ(trails[1]["asks_consent"], true);

  json note = call("GET", "/breadcrumbs/trails/setup-note?kind=whatsapp");
  const std::string text = note["note"];
  EXPECT_TRUE(text.starts_with("You are helping the user wire their personal WhatsApp account into Quobel"))
      << text;
  EXPECT_THAT(text, HasSubstr("`quobeld tool update_config"));
  // The command's placeholder must be filled in: neither its braces nor its bare name may be left
  // in the text.
  EXPECT_THAT(text, Not(HasSubstr("{{APP_CLI}}")));
  EXPECT_THAT(text, Not(HasSubstr("app_cli")));
  // The note's own braces (its JSON, the folder's pattern) stand as written.
  EXPECT_THAT(text, HasSubstr("   {\n     \"breadcrumb_sources\": [\n       {\n"));
  EXPECT_THAT(text, HasSubstr("`Registry/{identity}/cloud/icloud/breadcrumbs/whatsapp/YYYY-MM-DD.md`"));
  // The sentence about the platform closes the note, and this expectation holds for a Linux host.
  EXPECT_TRUE(
      text.ends_with("\n\nThis computer runs Linux: install and run the CLI the Linux way, and say so if it "
                     "has no Linux build."));
  // Calls the function directly and dereferences the result, so a note for "telegram" has to
  // exist.
  EXPECT_THAT(*trail_setup_note("telegram"), HasSubstr("POST /breadcrumbs/sync"));
  for (const char* kind : {"WhatsApp", "git"})
    EXPECT_EQ(call("GET", std::string("/breadcrumbs/trails/setup-note?kind=") + kind),
              (json{{"ok", false}, {"error", std::string("no setup session for ") + kind}}));
}

}  // namespace
}  // namespace tavrin::daemon::breadcrumbs
