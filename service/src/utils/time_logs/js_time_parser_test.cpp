#include "utils/time_logs/js_time_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

using ::testing::HasSubstr;

namespace tavrin::time_logs {
namespace {

TEST(JsTimeParser, ParsesALogWithTheBuiltInScript) {
  auto parser = js_time_parser_new();
  ASSERT_TRUE(parser) << parser.error().to_string();
  auto result = js_time_parser_parse(
      **parser, "start 2024-01-15 09:00\n10:30, did X\npause->11:00\n12:00, did Y\n", "UTC");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "OK");
  ASSERT_EQ(result->entries.size(), 2u);
  EXPECT_EQ(result->entries[0].gmt_timestamp, "2024-01-15 10:30");
  EXPECT_EQ(result->entries[0].ts, 1705314600);
  EXPECT_FALSE(result->entries[0].client);
  EXPECT_EQ(result->metadata.total_hours, 2.5);
  EXPECT_EQ(result->metadata.name, "start 2024-01-15 09:00");

  // An empty zone is the log's problem, not the host's.
  auto no_zone = js_time_parser_parse(**parser, "start 2024-01-15 09:00\n", "");
  ASSERT_TRUE(no_zone) << no_zone.error().to_string();
  EXPECT_EQ(no_zone->status, "Failed");
  ASSERT_EQ(no_zone->errors.size(), 1u);
  EXPECT_EQ(no_zone->errors[0].message, "Empty timezone");
}

// The result read in place from the script's value is the one its JSON text reads as, for every
// log of the golden parse cases: entries, totals, optional members and errors with their data.
TEST(JsTimeParser, TheResultReadInPlaceIsTheOneItsJsonTextGives) {
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  if (root == nullptr) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  std::ifstream in(std::string(root) + "/service/src/utils/time_logs/js/time_log_parse_cases.json");
  ASSERT_TRUE(in.good());
  std::ostringstream text;
  text << in.rdbuf();
  const auto table = nlohmann::json::parse(text.str());
  auto parser = js_time_parser_new();
  ASSERT_TRUE(parser) << parser.error().to_string();
  std::size_t compared = 0;
  for (const auto& c : table.at("cases")) {
    if (!c.contains("result")) continue;
    SCOPED_TRACE(c.at("name").get<std::string>());
    std::string content;
    for (const auto& line : c.at("content")) content += line.get<std::string>() + "\n";
    for (const std::string zone : {"UTC", "Europe/Stockholm", ""}) {
      auto in_place = js_time_parser_parse(**parser, content, zone);
      ASSERT_TRUE(in_place) << in_place.error().to_string();
      const std::string options = nlohmann::json{{"timezone", zone}}.dump();
      const std::array<std::string_view, 2> args{content, options};
      auto json_text = (*parser)->engine().call("__parseTimeLog", args);
      ASSERT_TRUE(json_text) << json_text.error().to_string();
      auto from_text = parse_result_from_json(*json_text);
      ASSERT_TRUE(from_text) << from_text.error().to_string();
      EXPECT_EQ(parse_result_to_json(*in_place, false), parse_result_to_json(*from_text, false));
      ++compared;
    }
  }
  EXPECT_GE(compared, 90u);
}

// Values the script may give that are not plain data take the language's own conversion: a
// toJSON method, undefined members and array holes, whole and fractional numbers.
TEST(JsTimeParser, ValuesReadAsTheirJsonText) {
  auto engine = JsEngine::create();
  ASSERT_TRUE(engine);
  ASSERT_TRUE((*engine)->evaluate(R"(
function plain() { return {a: 1, b: -2, c: 2.5, d: "x\u00e9", e: [1, undefined, null], f: undefined, g: true,
                           h: 1e21, i: NaN, j: -0, k: {l: [{}]}}; }
function dated() { return {when: new Date(0), n: 3}; }
function nothing() { return undefined; }
function cyclic() { var o = {}; o.o = o; return o; }
function lone() { return {s: "a\ud83d"}; }
function loneText() { return JSON.stringify(lone()); }
)",
                                  "values.js"));
  const auto both = [&](std::string_view name) {
    auto value = (*engine)->call_json(name, {});
    EXPECT_TRUE(value) << name << ": " << value.error().to_string();
    return value ? value->dump() : std::string();
  };
  EXPECT_EQ(
      both("plain"),
      nlohmann::json::parse(
          R"({"a":1,"b":-2,"c":2.5,"d":"x\u00e9","e":[1,null,null],"g":true,"h":1e21,"i":null,"j":0,"k":{"l":[{}]}})")
          .dump());
  EXPECT_EQ(both("dated"), R"({"n":3,"when":"1970-01-01T00:00:00.000Z"})");
  EXPECT_FALSE((*engine)->call_json("nothing", {}));
  EXPECT_FALSE((*engine)->call_json("cyclic", {}));
  // A lone surrogate takes the language's conversion, which the reader then judges.
  auto lone = (*engine)->call_json("lone", {});
  auto lone_text = (*engine)->call("loneText", {});
  ASSERT_TRUE(lone_text) << lone_text.error().to_string();
  EXPECT_EQ(lone.has_value(), !nlohmann::json::parse(*lone_text, nullptr, false).is_discarded());
}

// A parser kept from one batch for the next answers each log as a fresh one does: nothing of an
// earlier log (its zone, its client, an error it had) reaches the next.
TEST(JsTimeParser, AKeptParserAnswersAsAFreshOne) {
  const std::string logs[] = {
      "---\nclient: acme\n---\nstart 2024-01-15 09:00 Europe/Stockholm\n10:30, did X\n",
      "start 2024-01-15 09:00\n10:30, did X\n08:00, back in time\n",
      "start 2024-03-31 01:00 Europe/Berlin\n03:30, across the change\n",
  };
  JsTimeParser* kept = nullptr;
  {
    LazyJsTimeParser first;
    auto parser = first.get();
    ASSERT_TRUE(parser) << parser.error().to_string();
    kept = *parser;
    for (const auto& log : logs) ASSERT_TRUE(js_time_parser_parse(**parser, log, "UTC"));
  }
  LazyJsTimeParser second;
  auto reused = second.get();
  ASSERT_TRUE(reused);
  EXPECT_EQ(*reused, kept);  // the engine of the first, kept
  for (int round = 0; round < 2; ++round)
    for (const auto& log : logs) {
      auto fresh = js_time_parser_new();
      ASSERT_TRUE(fresh);
      const auto expected = js_time_parser_parse(**fresh, log, "UTC");
      const auto got = js_time_parser_parse(**reused, log, "UTC");
      ASSERT_TRUE(expected && got) << log;
      EXPECT_EQ(parse_result_to_json(*got, false), parse_result_to_json(*expected, false)) << log;
    }
}

// A line of dashes that a backtracking search for the day-month-year marker took minutes over
// (far past the per-call limit, which the engine cannot enforce inside a pattern search) is
// answered at once: the log failed, the host did not.
TEST(JsTimeParser, APathologicalLineFailsQuickly) {
  auto parser = js_time_parser_new();
  ASSERT_TRUE(parser) << parser.error().to_string();
  std::string line = "start:";
  for (int i = 0; i < 400; ++i) line += "4-14-1start:";
  const auto started = std::chrono::steady_clock::now();
  auto result = js_time_parser_parse(**parser, line, "UTC");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "Failed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// A stand-in script whose answer depends on the content, so one parser can fail in each way
// and then show that it still works.
constexpr std::string_view kStandInScript = R"js(
var good = {success: true, entries: [], metadata: {totalHours: 0, sessionCount: 0, processedLines: 0},
            errors: [], errorCount: 0, status: "OK"};
function __parseTimeLog(content, options) {
  if (content === "spin") for (;;) {}
  if (content === "grow") { var all = []; for (;;) all.push(new Array(4096).fill(content)); }
  if (content === "deep") { var down = function (n) { return down(n + 1) + 1; }; return down(0); }
  if (content === "throw") throw new Error("bad log");
  if (content === "number") return 7;
  if (content === "no-status") { var r = JSON.parse(JSON.stringify(good)); delete r.status; return JSON.stringify(r); }
  if (content === "options") { var o = JSON.parse(JSON.stringify(good)); o.status = options; return JSON.stringify(o); }
  return JSON.stringify(good);
}
)js";

TEST(JsTimeParser, HostFailuresNameTheirStepAndLeaveTheParserUsable) {
  JsLimits limits;
  limits.memory_bytes = std::size_t{64} << 20;
  limits.stack_bytes = std::size_t{256} << 10;
  limits.call_time = std::chrono::milliseconds(300);
  auto parser = js_time_parser_with_script(kStandInScript, limits);
  ASSERT_TRUE(parser) << parser.error().to_string();
  struct Case {
    const char* content;
    const char* error;
    const char* cause_part;
  };
  for (const auto& c : std::vector<Case>{
           {"spin", "parseTimeLog call failed", "interrupted"},
           {"grow", "parseTimeLog call failed", "out of memory"},
           {"deep", "parseTimeLog call failed", "stack overflow"},
           {"throw", "parseTimeLog call failed", "bad log"},
           {"number", "parseTimeLog call failed", "not a string"},
           {"no-status", "Failed to deserialize parse result", "missing field `status`"},
       }) {
    auto failed = js_time_parser_parse(**parser, c.content, "UTC");
    ASSERT_FALSE(failed) << c.content;
    EXPECT_EQ(failed.error().outermost(), c.error) << c.content;
    EXPECT_THAT(failed.error().to_string(), HasSubstr(c.cause_part)) << failed.error().to_string();
    auto next = js_time_parser_parse(**parser, "fine", "UTC");
    ASSERT_TRUE(next) << c.content << ": " << next.error().to_string();
    EXPECT_EQ(next->status, "OK");
  }
  auto options = js_time_parser_parse(**parser, "options", "Europe/\"Helsinki\"");
  ASSERT_TRUE(options) << options.error().to_string();
  EXPECT_EQ(options->status, R"({"timezone":"Europe/\"Helsinki\""})");
}

TEST(JsTimeParser, AScriptWithoutTheEntryFailsEveryParse) {
  auto parser = js_time_parser_with_script("var parseTimeLog = 1;", {});
  ASSERT_TRUE(parser) << parser.error().to_string();
  for (int i = 0; i < 2; ++i) {
    auto failed = js_time_parser_parse(**parser, "start 2024-01-15 09:00\n", "UTC");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().outermost(), "__parseTimeLog not found in global scope");
  }
  auto broken = js_time_parser_with_script("throw new TypeError('no script');", {});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().to_string().starts_with("TypeError: no script")) << broken.error().to_string();
}

}  // namespace
}  // namespace tavrin::time_logs
