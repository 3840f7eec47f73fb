// The life map screen's routes through the service's own route table, on a real loopback port,
// over a scratch vault with person notes and month notes.
#include "daemon/routes/life_map_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/queries/local_day.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace life_map_routes_test {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::http_request;
using tavrin::testing::HttpReply;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The vault holds the user's own note, two people and one month note. Only Ana is named in that
// month, so Ana has a month to show and Bo has none.
class LifeMapRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration is cached outside the fixture. It is dropped before the update, so that no
    // earlier test's values are carried into this one, and again after it, so that the routes read
    // the path just saved.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    write_file(vault_ / "Registry" / "id" / "people" / "me.md", "---\nname: Mo\nis_me: true\n---\n");
    write_file(
        vault_ / "Registry" / "id" / "people" / "ana.md",
        "---\nname: Ana\nslug: ana\nrelationship_to_user: friend\nphoto_count: 4\nfirst_seen: 2024-03-01\n"
        "last_seen: 2025-01-10\n---\n");
    write_file(vault_ / "Registry" / "id" / "people" / "bo.md",
               "---\nname: Bo\nslug: bo\nrelationship_to_user: sister\nphoto_count: 9\nfirst_seen: "
               "2023-05-01\n---\n");
    write_file(vault_ / "Notes" / "life" / "months" / "2024" / "02.md",
               "---\npeople: [{name: Ana, slug: ana, role: friend}]\n---\n");
    // Started last, when the configuration and the notes are in place.
    api_.start(rt_);
  }
  void TearDown() override {
    // The server stops first, so that no request can fill the cache again with this test's vault
    // after it is dropped.
    api_.stop();
    services::invalidate_app_config_cache();
  }

  json get_json(const std::string& target) {
    const HttpReply reply = http_request(api_.port, "GET", target);
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    // With exceptions off, a body that is not JSON gives a discarded value, and the caller's
    // comparison fails instead of the test being thrown out of its body.
    return json::parse(reply.body, nullptr, false);
  }
  json post_json(const std::string& target, const json& body = json::object()) {
    const HttpReply reply =
        http_request(api_.port, "POST", target, body.dump(), {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  // Without `words` the key is left out altogether, which is a different request from one with an
  // empty string.
  json say(const std::string& slug, const std::string& who, std::optional<std::string> words) {
    json body{{"slug", slug}, {"who", who}};
    if (words) body["words"] = *words;
    return post_json("/life/map/say", body);
  }

  // Files an unfinished write would leave in the vault; the tests expect none after syncs and
  // says.
  std::vector<std::string> temporaries() const { return tavrin::testing::left_over_temporaries(vault_); }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  // Initialised in declaration order: scratch_ must stand above vault_, and vault_ above party_,
  // as each path is built from the one before.
  fs::path vault_ = scratch_ / "vault";
  fs::path party_ = vault_ / "Notes" / "tavrin" / "maps" / "life" / "parties" / "ana.md";
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

// Whether outside SVG readers load the picture: xmllint parses it, rsvg-convert renders it.
void expect_outside_readers_load(const fs::path& folder, const std::string& name, const std::string& svg) {
  const fs::path file = folder / (name + ".svg");
  write_file(file, svg);
  // The tools are optional: `command -v` fails where one is not installed, and that check is
  // skipped without failing the test.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0) << name;
  }
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
    EXPECT_EQ(
        std::system(("rsvg-convert -o '" + (folder / (name + ".png")).string() + "' '" + file.string() + "'")
                        .c_str()),
        0)
        << name;
  }
}

TEST_F(LifeMapRoutesTest, BeforeTheFirstSyncThereIsNoMap) {
  // With no map the view still answers ok, with nulls for the pictures, while the person route
  // below answers ok false.
  EXPECT_EQ(get_json("/life/map/view"),
            json::parse(R"({"ok": true, "people": 0, "screen": null, "svg": null})"));
  EXPECT_EQ(get_json("/life/map/view?view=lifelines&screen=true")["svg"], nullptr);
  EXPECT_EQ(get_json("/life/map/person?slug=ana"),
            json::parse(R"({"ok": false, "error": "the life map is not built yet"})"));
  // A say needs the person's note, and creates nothing without it.
  EXPECT_EQ(say("ana", "friend", "hi"), json::parse(R"({"ok": false, "error": "ana has no record yet"})"));
  EXPECT_FALSE(fs::exists(party_));
}

TEST_F(LifeMapRoutesTest, SyncWritesTheMissingNotesOnceAndTheViewsDraw) {
  const json first = post_json("/life/map/sync");
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["written"], 5);  // the map, and a who note and a party note per person
  EXPECT_THAT(read_file(vault_ / "Notes" / "tavrin" / "maps" / "life" / "map.md"), HasSubstr("name: Mo"));
  EXPECT_TRUE(fs::exists(vault_ / "Notes" / "tavrin" / "who" / "bo.md"));
  EXPECT_TRUE(fs::exists(party_));
  // A second sync finds all five notes and writes nothing, so repeating it is harmless to notes
  // already there.
  EXPECT_EQ(post_json("/life/map/sync"), json::parse(R"({"ok": true, "written": 0})"));
  EXPECT_TRUE(temporaries().empty());

  for (const char* view : {"map", "network", "lifelines"}) {
    const json reply = get_json(std::string("/life/map/view?view=") + view + "&focus=p:ana&locale=de-AT");
    EXPECT_EQ(reply["ok"], true) << view;
    // Two, not three: the note marked is_me is the map's own person and is not counted among the
    // people.
    EXPECT_EQ(reply["people"], 2) << view;
    EXPECT_EQ(reply["screen"], nullptr) << view;
    ASSERT_TRUE(reply["svg"].is_string()) << view;
    expect_outside_readers_load(scratch_.path(), view, reply["svg"].get<std::string>());
  }
  const HttpReply screen = http_request(api_.port, "GET", "/life/map/view?screen=true");
  const json value = json::parse(screen.body);
  ASSERT_TRUE(value["screen"].is_object());
  // Compared in the raw body, because the parsed json sorts its keys and no longer shows the order
  // sent.
  EXPECT_LT(screen.body.find("\"board\""), screen.body.find("\"summary\""));
  EXPECT_EQ(value["screen"]["summary"]["parties"].size(), 2u);
  EXPECT_EQ(get_json("/life/map/view?screen=false")["screen"], nullptr);
}

TEST_F(LifeMapRoutesTest, QueriesOutsideTheGrammarAreRefused) {
  post_json("/life/map/sync");
  // Two kinds of refusal: a query that cannot be read into its fields gets 400 and plain text,
  // while a readable one with an unknown value gets 200 with ok false. Names are matched by case,
  // so `Map` and `Ana` are both unknown.
  const struct {
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/life/map/view?view=Map", 200, R"({"error":"Map is not a view of the life map","ok":false})"},
      {"/life/map/view?view=stages", 200, R"({"error":"stages is not a view of the life map","ok":false})"},
      {"/life/map/view?screen=yes", 400,
       "Failed to deserialize query string: provided string was not `true` or `false`"},
      {"/life/map/view?view=map&view=network", 400,
       "Failed to deserialize query string: duplicate field `view`"},
      {"/life/map/person?slug=ana&slug=bo", 400,
       "Failed to deserialize query string: duplicate field `slug`"},
      {"/life/map/person", 400, "Failed to deserialize query string: missing field `slug`"},
      {"/life/map/person?slug=Ana", 200, R"({"error":"Ana is not on the map","ok":false})"},
  };
  for (const auto& c : cases) {
    const HttpReply reply = http_request(api_.port, "GET", c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
  // The body is well-formed JSON, but its `who` is none of the known choices; that is refused with
  // 422 before any note is touched.
  const HttpReply bad_who =
      http_request(api_.port, "POST", "/life/map/say", R"({"slug":"ana","who":"Friend"})",
                   {{"Content-Type", "application/json"}});
  EXPECT_EQ(bad_who.status, 422u);
  EXPECT_THAT(bad_who.body, HasSubstr("unknown variant `Friend`")) << bad_who.body;
}

TEST_F(LifeMapRoutesTest, APersonCarriesLabelsLogMonthsAndWhoChoices) {
  post_json("/life/map/sync");
  const json ana = get_json("/life/map/person?slug=ana");
  EXPECT_EQ(ana["ok"], true);
  EXPECT_EQ(ana["name"], "Ana");
  EXPECT_EQ(ana["sector"], "Friends");
  EXPECT_EQ(ana["kind"], "Friend");
  EXPECT_TRUE(ana["ring"].is_string());
  EXPECT_EQ(ana["months"], json::parse(R"(["2024-02"])"));
  ASSERT_FALSE(ana["log"].empty());
  // Three parts to a log entry, whatever the person.
  EXPECT_EQ(ana["log"][0].size(), 3u);
  EXPECT_EQ(ana["who"].size(), 6u);
  EXPECT_EQ(ana["who"][1], json::parse(R"({"key": "close", "label_key": "people_who_close"})"));
  EXPECT_EQ(get_json("/life/map/person?slug=bo")["months"], json::array());
}

TEST_F(LifeMapRoutesTest, SaysChangeTheNoteAsTheWhoSays) {
  post_json("/life/map/sync");
  const std::string today = services::today_local_date_text();
  const std::string before = read_file(party_);
  // The words must fit on one log line: the line break becomes a space and the long dash a hyphen,
  // so the only long dash left in the line is the one before `source:`.
  EXPECT_EQ(say("ana", "close", "my best\nfriend \u2014 really"), json::parse(R"({"ok": true})"));
  std::string text = read_file(party_);
  // The search starts at 4, past the opening `---` and its newline, and so finds the closing
  // fence. Everything before it must be unchanged by this say.
  EXPECT_EQ(text.substr(0, text.find("\n---", 4)),
            before.substr(0, before.find("\n---", 4)));  // frontmatter kept
  EXPECT_THAT(text,
              HasSubstr("- " + today +
                        " \u00b7 close \u00b7 my best friend - really \u2014 source: said:person " + today))
      << text;

  EXPECT_EQ(say("ana", "colleague", std::nullopt)["ok"], true);
  EXPECT_EQ(say("ana", "acquaintance", "met at a fair")["ok"], true);
  text = read_file(party_);
  // A line without words keeps its separators, hence the two spaces between the last dot and the
  // dash.
  EXPECT_THAT(text, HasSubstr("- " + today + " \u00b7 around \u00b7  \u2014 source: said:person " + today))
      << text;
  // Unlike the say of `close`, these two change the frontmatter as well as the log.
  EXPECT_THAT(text, HasSubstr("\nsector: elsewhere\n"));
  EXPECT_THAT(text, HasSubstr("\nkind: other\n"));
  // Later lines stand further down: the note with the words comes after the `around` line.
  EXPECT_LT(text.find("\u00b7 around \u00b7"), text.find("\u00b7 note \u00b7 met at a fair"));

  // Slugs that climb out of the folder, hold a slash or a colon, or are just dots. Each must be
  // turned down in the reply, still with status 200, which post_json checks.
  for (const char* slug : {"../../who/ana", "a//b", "..", "x:y"}) {
    const json reply = say(slug, "friend", "x");
    EXPECT_EQ(reply["ok"], false) << slug;
  }
  EXPECT_EQ(say("../x", "friend", "x")["error"], "not a person on the map");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(LifeMapRoutesTest, ConcurrentSaysOnOneNoteKeepEveryLine) {
  post_json("/life/map/sync");
  constexpr int kSays = 20;
  std::vector<std::thread> threads;
  // Sized beforehand so that each thread writes only its own element; no lock is needed, and the
  // replies are read only after the joins.
  std::vector<HttpReply> replies(kSays);
  for (int i = 0; i < kSays; ++i)
    threads.emplace_back([&, i] {
      replies[i] = http_request(
          api_.port, "POST", "/life/map/say",
          json{{"slug", "ana"}, {"who", "friend"}, {"words", "word " + std::to_string(i)}}.dump(),
          {{"Content-Type", "application/json"}});
    });
  for (auto& t : threads) t.join();
  // The replies alone prove little: a lost update would also answer ok, so the note itself is
  // searched for every line.
  for (const auto& reply : replies) EXPECT_EQ(reply.body, R"({"ok":true})");
  const std::string text = read_file(party_);
  // The dash after the number keeps the matches apart: without it "word 1" would also be found in
  // "word 10", and a missing line could go unnoticed.
  for (int i = 0; i < kSays; ++i)
    EXPECT_THAT(text, HasSubstr("\u00b7 friend \u00b7 word " + std::to_string(i) + " \u2014")) << i;
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace life_map_routes_test
}  // namespace tavrin::daemon::server
