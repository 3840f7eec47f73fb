// The period-close routes through the service's own route table, on a real loopback port, over
// a scratch vault; and the request records they and the favour asks read.
#include "daemon/routes/period_close_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "daemon/routes/period_close_bodies.h"
#include "daemon/routes/prerequisite_record.h"
#include "daemon/server/api_test_fixture.h"
#include "daemon/server/json_body.h"
#include "decisions/other_editions/naf_review/tool_answer_records.h"
#include "models/app_features.h"
#include "services/config_service.h"
#include "services/era_detection/era_detection.h"
#include "services/registry_index/queries/period_close_records.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::http_request;
using tavrin::testing::HttpReply;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Gives each test its own scratch vault, its own config and a running server, so nothing one test
// writes is seen by another. Tests lay out files under the vault, call the routes over HTTP, then
// compare the reply and the files left behind.
class PeriodCloseRoutesTest : public ::testing::Test {
 protected:
  // The config cache is dropped before the change, so no value from an earlier test is used, and
  // again after it, so the handlers load the new path. The server starts last, when the vault
  // folder and the config are both in place.
  void SetUp() override {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    fs::create_directories(vault_);
    api_.start(rt_);
  }
  // The server stops while the runtime and the scratch folder still exist, since the members are
  // destroyed only after this. Dropping the cache then keeps the next test from reading a config
  // that names a deleted vault.
  void TearDown() override {
    api_.stop();
    services::invalidate_app_config_cache();
  }

  // The reply's JSON, checked to be a 200 written with its keys in byte order.
  json get(const std::string& target) { return sorted_reply(http_request(api_.port, "GET", target)); }
  json post(const std::string& target, const std::string& body) {
    return sorted_reply(
        http_request(api_.port, "POST", target, body, {{"Content-Type", "application/json"}}));
  }
  // The parse is told not to throw, so a body that is not JSON gives a discarded value and fails
  // the comparison instead of ending the test. A parsed object keeps its keys sorted and dumps
  // without spaces, so equality with the raw body proves both the key order and the compact form.
  static json sorted_reply(const HttpReply& reply) {
    EXPECT_EQ(reply.status, 200u) << reply.body;
    const json value = json::parse(reply.body, nullptr, false);
    EXPECT_EQ(reply.body, value.dump());
    return value;
  }
  // For refusals: it returns the reply as it came, because those carry a 422 and plain text, which
  // sorted_reply would report as failures.
  HttpReply post_raw(const std::string& target, const std::string& body) {
    return http_request(api_.port, "POST", target, body, {{"Content-Type", "application/json"}});
  }
  void write(const std::string& rel, const std::string& text) { write_file(vault_ / rel, text); }
  std::string read(const std::string& rel) { return read_file(vault_ / rel); }
  bool exists(const std::string& rel) { return fs::exists(vault_ / rel); }
  // The run's frontmatter value as written (the files quote nothing they need not).
  bool run_has(const std::string& rel, const std::string& line) {
    // The line breaks on both sides make this a whole-line match: "status: done" is not found
    // inside "audio_status: done" or "status: done later". A last line without a line break after
    // it would not match either.
    return read(rel).find("\n" + line + "\n") != std::string::npos;
  }

  // The order of these members matters. The folders and the vault path are built from scratch_, so
  // it comes first, and since destruction runs backwards the server and the runtime are gone
  // before the folder is removed.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

const json kOk = {{"ok", true}};
// The reply of an action that the handler itself turns down. It still travels with status 200, so
// ok is what tells it from a success.
json failed(const std::string& error) {
  return {{"error", error}, {"ok", false}};
}

// With no bookkeeping folder at all, each view answers with an empty list, or a null round, and
// not with an error.
TEST_F(PeriodCloseRoutesTest, ViewsOfAVaultWithoutBookkeeping) {
  EXPECT_EQ(get("/period-close/runs"), json({{"ok", true}, {"runs", json::array()}}));
  EXPECT_EQ(get("/period-close/round"), json({{"ok", true}, {"round", nullptr}, {"scope", json::array()}}));
  EXPECT_EQ(get("/period-close/books"), json({{"ok", true}, {"books", json::array()}}));
  EXPECT_EQ(get("/sets"), json({{"files", "Notes/money/sets"},
                                {"kind", "money"},
                                {"ok", true},
                                {"sets", json::array()},
                                {"unnamed_set_stays", true}}));
}

TEST_F(PeriodCloseRoutesTest, ViewsListRunsNewestFirstAndScopeLeavesOutDone) {
  // "Done" with a capital differs from the "done" of 2026-10 below, and the scope keeps the first
  // and drops the second: the comparison is exact as to case.
  write("Notes/bookkeeping/2026-02/run.md", "---\nkind: period_close_run\nstatus: Done\n---\n");
  write("Notes/bookkeeping/2026-10/run.md", "---\nstatus: done\nclosed_via: user\n---\n");
  write("Notes/bookkeeping/acme/2025-12/run.md", "---\nstatus: review\nphase: draft\n---\n");
  write("Notes/bookkeeping/2026-13/run.md",
        "---\nperiod: 2026-13\n---\n");  // the shape is all a period needs
  write("Notes/bookkeeping/2026-1/2026-11/run.md",
        "---\nstatus: review\n---\n");  // "2026-1" is a set of books
  // The destinations are stored as JSON text inside one quoted frontmatter value. The view parses
  // that text, so the reply holds a real array.
  write("Notes/bookkeeping/round.md",
        "---\nstatus: running\ndestinations: '[{\"period\":\"2026-02\"}]'\n---\n");
  // An empty name falls back to the slug, which is the file's name, so this set is listed as
  // "acme". The recipient is trimmed from ' Ann ' to "Ann".
  write("Notes/bookkeeping/books/acme.md", "---\nname:\nrecipient: ' Ann '\n---\n");
  write("Notes/bookkeeping/books/beta.md", "---\nname: Beta Ltd\n---\n");

  const json runs = get("/period-close/runs");
  std::vector<std::string> order;
  // A run of the unnamed set has no books key, so its entry ends in a bare slash, as in
  // "2026-10/".
  for (const auto& r : runs.at("runs"))
    order.push_back(r.at("period").get<std::string>() + "/" + r.value("books", ""));
  // Runs of all the sets are merged into one list by descending period, so acme's 2025-12 comes
  // last and is not grouped by its set.
  EXPECT_EQ(order,
            (std::vector<std::string>{"2026-13/", "2026-11/2026-1", "2026-10/", "2026-02/", "2025-12/acme"}));
  // Frontmatter values the run lacks come out as null, whereas books is left out altogether for
  // the unnamed set.
  EXPECT_EQ(runs.at("runs").at(2), json({{"closed_via", "user"},
                                         {"current_activity", nullptr},
                                         {"period", "2026-10"},
                                         {"phase", nullptr},
                                         {"started_at", nullptr},
                                         {"status", "done"},
                                         {"updated_at", nullptr}}));

  const json round = get("/period-close/round");
  EXPECT_EQ(round.at("round"), json({{"current_activity", nullptr},
                                     {"destinations", json::array({{{"period", "2026-02"}}})},
                                     {"produced", nullptr},
                                     {"scanned", nullptr},
                                     {"started_at", nullptr},
                                     {"status", "running"},
                                     {"swept_from", nullptr},
                                     {"swept_to", nullptr},
                                     {"updated_at", nullptr}}));
  // The scope runs oldest first, the reverse of the runs view. 2026-10 is missing because its
  // status is "done", while 2026-13 stays although it has no status; here an absent status is
  // omitted and not written as null.
  EXPECT_EQ(round.at("scope"), json::parse(R"([
    {"books":"acme","period":"2025-12","status":"review"},
    {"period":"2026-02","status":"Done"},
    {"books":"2026-1","period":"2026-11","status":"review"},
    {"period":"2026-13"}])"));

  EXPECT_EQ(get("/period-close/books").at("books"),
            json::parse(R"([{"name":"acme","recipient":"Ann","slug":"acme"},
                            {"name":"Beta Ltd","recipient":null,"slug":"beta"}])"));
  // The two books files written above do not appear here: this view names Notes/money/sets as its
  // folder, and nothing was laid out there.
  EXPECT_EQ(get("/sets").at("sets"), json::array());
}

TEST_F(PeriodCloseRoutesTest, ActionsCheckTheirRequiredTextsBeforeAnything) {
  struct Case {
    std::string route;
    std::string body;
    json reply;
  };
  // Each case pairs a body with the exact refusal. The array form fills the fields in order, so
  // ["","L-7","done"] is an empty period, a line key and a status. For correspondence a text of
  // blanks counts as missing, while a period of blanks gets past this check and fails later as
  // invalid.
  const std::vector<Case> cases = {
      {"/period-close/run/status", R"({"period":"2025-03","status":""})",
       failed("period and status are required")},
      {"/period-close/run/status", R"({"period":"","status":"review"})",
       failed("period and status are required")},
      {"/period-close/run/close", R"({"period":""})", failed("period is required")},
      {"/period-close/material/status", R"(["","L-7","done"])", failed("period and line_key are required")},
      {"/period-close/material/status", R"({"period":"2025-03","line_key":"","status":"x"})",
       failed("period and line_key are required")},
      {"/period-close/run/correspondence", R"({"period":"2025-03","kind":"Me","text":"  "})",
       failed("period and text are required")},
      {"/period-close/run/correspondence", R"({"period":"","kind":"Me","text":"hi"})",
       failed("period and text are required")},
      // Blanks pass the length tests and reach the period check of the files.
      {"/period-close/run/status", R"({"period":"  ","status":"review"})", failed("invalid period:   ")},
      {"/period-close/material/status", R"({"period":" ","line_key":"L","status":"x"})",
       failed("invalid period:  ")},
      {"/period-close/run/close", R"({"period":"../x"})", failed("invalid period: ../x")},
      {"/period-close/run/correspondence", R"({"period":"../x","kind":"","text":"t"})",
       failed("invalid period: ../x")},
      {"/period-close/run/status", R"({"period":"2025-03","status":"done","books":"../x"})",
       failed("invalid books: ../x")},
      {"/period-close/material/status", R"({"period":"2025-03","line_key":"L","status":"x","books":"Books"})",
       failed("invalid books: Books")},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.route, c.body), c.reply) << c.route << " " << c.body;
  // SetUp makes only the empty vault folder, so a Notes folder here could come only from an action
  // that wrote before it had checked its input.
  EXPECT_FALSE(exists("Notes")) << "a refused action wrote";
  EXPECT_FALSE(exists("x"));
}

TEST_F(PeriodCloseRoutesTest, MalformedBodiesAreRefusedBeforeTheHandler) {
  const std::string bad = "Failed to deserialize the JSON body into the target type: ";
  auto missing = post_raw("/period-close/run/status", R"({"period":"2025-03"})");
  EXPECT_EQ(missing.status, 422u);
  // The column is where the object ends without the field: the body {"period":"2025-03"} is 20
  // characters long, and the closing brace is the twentieth.
  EXPECT_EQ(missing.body, bad + "missing field `status` at line 1 column 20");
  // Two elements are too few because status, the third field, is required. The message counts all
  // 4 fields, yet three are enough, since the last one, books, may be left off.
  auto short_array = post_raw("/period-close/material/status", R"(["2025-03","L-7"])");
  EXPECT_EQ(short_array.status, 422u);
  EXPECT_THAT(short_array.body,
              HasSubstr("invalid length 2, expected struct MaterialStatusBody with 4 elements"))
      << short_array.body;
  EXPECT_FALSE(exists("Notes"));
}

TEST_F(PeriodCloseRoutesTest, RunStatusReviewAndSentTwice) {
  // An activity of blanks counts as not given, so the run gets the standing text for the review
  // status.
  EXPECT_EQ(post("/period-close/run/status", R"({"period":"2025-03","status":"review","activity":"  "})"),
            kOk);
  EXPECT_TRUE(
      run_has("Notes/bookkeeping/2025-03/run.md", "current_activity: Ready for you to read and send"));
  EXPECT_TRUE(run_has("Notes/bookkeeping/2025-03/run.md", "status: review"));

  // Marking a run as sent also writes to the correspondence log. The second, identical request
  // must succeed too, but without adding a second entry.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(post("/period-close/run/status", R"({"period":"2025-03","status":"sent"})"), kOk);
  const std::string log = read("Notes/bookkeeping/2025-03/accountant-correspondence.md");
  const auto first = log.find("## Sent to accountant");
  ASSERT_NE(first, std::string::npos) << log;
  // The search starts one character past the first heading, so it can find only a repeated one.
  EXPECT_EQ(log.find("## Sent to accountant", first + 1), std::string::npos) << log;
  EXPECT_THAT(log, HasSubstr("> Marked as sent.")) << log;

  // An activity that is given goes on untrimmed.
  EXPECT_EQ(post("/period-close/run/status", R"(["2025-03","waiting"," on Ann "])"), kOk);
  // The quotes are needed because an unquoted YAML value loses its outer blanks. Together with the
  // review case above this fixes the rule: blanks alone mean no activity, but blanks around a text
  // are kept.
  EXPECT_TRUE(run_has("Notes/bookkeeping/2025-03/run.md", "current_activity: ' on Ann '"))
      << read("Notes/bookkeeping/2025-03/run.md");
}

TEST_F(PeriodCloseRoutesTest, NamedBooksTakeCloseAndStatusOnlyWithBooks) {
  // One file in the books folder is enough to give the vault named books, and from then on a run
  // must say which set it belongs to.
  write("Notes/bookkeeping/books/acme.md", "---\nname: Acme\n---\n");
  // An open question of the same period. It shows whether a close took effect: a refused close
  // must leave it open, and an accepted one dismisses it.
  const std::string card = "Registry/person-1/questions/which-receipt.md";
  write(card,
        "---\nentity_type: question\nstatus: open\nperiod: 2025-03\nkind: receipt\n---\n\nWhich receipt?\n");
  const std::string ownerless =
      "refusing to write an ownerless run for period 2025-03: this vault has named books (acme), so every "
      "close "
      "belongs to one of them. Pass `books`.";
  EXPECT_EQ(post("/period-close/run/close", R"({"period":"2025-03"})"), failed(ownerless));
  // Books made of blanks is treated as not given, so the reply is the ownerless refusal and not
  // "invalid books".
  EXPECT_EQ(post("/period-close/run/status", R"({"period":"2025-03","status":"done","books":" "})"),
            failed(ownerless));
  EXPECT_THAT(read(card), HasSubstr("status: open"));
  EXPECT_FALSE(exists("Notes/bookkeeping/2025-03"));

  // Material lines and correspondence still write under the unnamed set's folder.
  EXPECT_EQ(post("/period-close/run/correspondence",
                 R"({"period":"2025-03","kind":" ","text":"Sent the receipts"})"),
            kOk);
  // A kind of blanks becomes the heading "Note". Only the start of the heading is compared; what
  // follows the dot is left open.
  EXPECT_THAT(read("Notes/bookkeeping/2025-03/accountant-correspondence.md"), HasSubstr("## Note · "));
  EXPECT_EQ(post("/period-close/material/status", R"(["2025-03","L-7","done"])"), kOk);
  // The line key is lowercased for the file's name, so L-7 is kept in l-7.md.
  EXPECT_TRUE(run_has("Notes/bookkeeping/2025-03/items/l-7.md", "status: done"))
      << read("Notes/bookkeeping/2025-03/items/l-7.md");

  // A note of blanks counts as none, so the standing text is used. The same text must reach both
  // the run's current activity and the dismissed question.
  EXPECT_EQ(post("/period-close/run/close", R"({"period":"2025-03","note":"   ","books":"acme"})"), kOk);
  const std::string run = "Notes/bookkeeping/acme/2025-03/run.md";
  EXPECT_TRUE(run_has(run, "closed_via: outside"));
  EXPECT_TRUE(run_has(run, "status: done"));
  EXPECT_TRUE(run_has(run, "current_activity: Marked closed by you — handled outside Kovrix")) << read(run);
  const std::string dismissed = read(card);
  EXPECT_THAT(dismissed, HasSubstr("status: dismissed")) << dismissed;
  EXPECT_THAT(dismissed, HasSubstr("Marked closed by you — handled outside Kovrix")) << dismissed;

  EXPECT_EQ(post("/period-close/run/correspondence",
                 R"({"period":"2025-03","kind":" Ann ","text":"Got it","books":"acme"})"),
            kOk);
  // The kind is trimmed before it becomes the heading, and naming the books moves the log into
  // that set's own folder.
  EXPECT_THAT(read("Notes/bookkeeping/acme/2025-03/accountant-correspondence.md"), HasSubstr("## Ann · "));
}

TEST(PeriodCloseBodies, RecordsReadAsTheRoutesExpect) {
  // Builds the request by hand, so the records are read directly, without a server or a handler's
  // own checks in between.
  auto request = [](std::string body) {
    HttpRequest r;
    r.method = "POST";
    r.headers = {{"content-type", "application/json"}};
    r.body = std::move(body);
    return r;
  };
  const std::string bad = "Failed to deserialize the JSON body into the target type: ";

  // The repeated field is reported although period, line_key and status are missing as well, so
  // duplicates are noticed while reading and missing fields only afterwards.
  auto material = read_json_body<MaterialStatusBody>(request(R"({"books":"a","books":"b"})"));
  ASSERT_FALSE(material);
  EXPECT_THAT(material.error().body, HasSubstr("duplicate field `books`")) << material.error().body;
  // Unknown fields are skipped, and null for an optional field reads the same as leaving it out.
  auto extra = read_json_body<RunCloseBody>(request(R"({"period":"2025-03","extra":1,"note":null})"));
  ASSERT_TRUE(extra);
  EXPECT_FALSE(extra->note);
  auto close = read_json_body<RunCloseBody>(request(R"(["2025-03","n"])"));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->note, "n");
  EXPECT_FALSE(close->books);

  // Only the period is needed here. Missing facts and flags take their defaults, and the period's
  // blank is kept, since trimming is no part of reading the record.
  auto ask = read_json_body<FavourAskBody>(request(R"({"period":" "})"));
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->period, " ");
  EXPECT_EQ(ask->facts, services::Facts{});
  EXPECT_FALSE(ask->paying);
  EXPECT_FALSE(ask->force);
  auto facts = read_json_body<FavourAskBody>(request(
      R"({"period":"2025-03","facts":{"days":null,"transactions":12,"missing_evidence":-3},"force":true})"));
  ASSERT_TRUE(facts);
  // The values stand in the order of the Facts fields: days is null and stays empty, transactions
  // is 12 in third place, missing_evidence is -3 in fifth, and counts that were not sent are 0.
  // Negative counts are accepted.
  EXPECT_EQ(facts->facts, (services::Facts{std::nullopt, 0, 12, 0, -3, 0, std::nullopt}));
  EXPECT_TRUE(facts->force);
  // An empty array for facts gives the same defaults as leaving facts out, and the third element
  // is paying.
  auto array_form = read_json_body<FavourAskBody>(request(R"(["2025-03",[],true])"));
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->facts, services::Facts{});
  EXPECT_TRUE(array_form->paying);

  struct Refusal {
    std::string body;
    std::string starts;
  };
  // Counts must be whole numbers that fit a signed 64-bit integer: 12.0 is refused for its type,
  // and 9223372036854775808 is one above the largest value. A count, facts or paying may be left
  // out but not sent as null. Each message names the path to the field, and only its beginning is
  // compared.
  for (const auto& c : std::vector<Refusal>{
           {R"({"period":"p","facts":{"transactions":12.0}})",
            bad + "facts.transactions: invalid type: floating point"},
           {R"({"period":"p","facts":{"transactions":9223372036854775808}})", bad + "facts.transactions: "},
           {R"({"period":"p","facts":{"questions_asked":null}})",
            bad + "facts.questions_asked: invalid type: null"},
           {R"({"period":"p","facts":null})", bad + "facts: invalid type: null"},
           {R"({"period":"p","paying":null})", bad + "paying: invalid type: null"},
           {R"({"facts":{}})", bad + "missing field `period`"},
       }) {
    auto r = read_json_body<FavourAskBody>(request(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().status, 422u) << c.body;
    EXPECT_EQ(r.error().body.substr(0, c.starts.size()), c.starts) << r.error().body;
  }

  auto silence = read_json_body<AsksSilenceBody>(request("[true]"));
  ASSERT_TRUE(silence);
  EXPECT_TRUE(silence->silenced);
  EXPECT_FALSE(silence->reason);
  // No conversion to a boolean takes place, neither from the text "true" nor from 1, and silenced
  // itself must be present.
  for (std::string body : {R"({"silenced":"true"})", R"({"silenced":1})", R"({"reason":"x"})"})
    EXPECT_FALSE(read_json_body<AsksSilenceBody>(request(body))) << body;
  auto outcome = read_json_body<AskOutcomeBody>(request(R"(["2025-03 ","paid"])"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->period, "2025-03 ");
  EXPECT_FALSE(read_json_body<AskOutcomeBody>(request(R"({"period":"2025-03"})")));
}

// The view records exist only as JSON values, whose keys come out in byte order.
TEST(PeriodCloseBodies, ViewRecordsAreWrittenSorted) {
  auto value = [](const auto& record) { return codec::to_json_value(record).dump(); };
  // The cases fix how an absent value is written, which differs by record: a round summary and a
  // prerequisite's path give null, while a round destination omits the key. Enum values come out
  // as plain lowercase texts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {value(services::RoundSummary{}),
       R"({"current_activity":null,"destinations":[],"produced":null,"scanned":null,"started_at":null,)"
       R"("status":null,"swept_from":null,"swept_to":null,"updated_at":null})"},
      {value(services::RoundDestination{"acme", "2026-05", std::nullopt}),
       R"({"books":"acme","period":"2026-05"})"},
      {value(services::RoundDestination{std::nullopt, "2026-05", "review"}),
       R"({"period":"2026-05","status":"review"})"},
      {value(Prerequisite{"tmux", "tmux", std::nullopt, Availability::missing, "apt install tmux", "n", "u"}),
       R"({"id":"tmux","install_hint":"apt install tmux","install_note":"n","install_url":"u","label":"tmux",)"
       R"("path":null,"status":"missing"})"},
      {value(Prerequisite{"git", "Git", "/usr/bin/git", Availability::installed, "", "", ""}),
       R"({"id":"git","install_hint":"","install_note":"","install_url":"","label":"Git","path":"/usr/bin/git",)"
       R"("status":"installed"})"},
      {value(Availability::unknown), R"("unknown")"},
      {value(services::EraCandidate{"s", "N", "2019-01", "2020-12", 3, {}, {}}),
       R"({"date_end":"2020-12","date_start":"2019-01","name":"N","photo_count":3,"slug":"s","top_people":[],)"
       R"("top_places":[]})"},
      {value(decisions::Workspace{"w1", "Acme"}), R"({"name":"Acme","workspace_id":"w1"})"},
      {value(models::ClaudeBackend::ollama_cloud), R"("ollama_cloud")"},
  };
  for (const auto& [written, want] : cases) EXPECT_EQ(written, want);
}

}  // namespace
}  // namespace tavrin::daemon::server
