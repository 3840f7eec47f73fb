/*
 * Feeds JSON text to parse_result_from_json and checks the values read, the refusals and, through
 * parse_result_to_json, the text written back. The tests build their input in two steps:
 * result_entry fills the two gaps of an entry template, and result_text wraps entries in an
 * otherwise valid answer, so each refused case carries a single fault.
 */
#include "utils/time_logs/parse_result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;

namespace tavrin::time_logs {
namespace {

// CLIENT and TS are gaps, not JSON. CLIENT stands directly before the next key, so its filling
// must be empty or a whole member with its trailing comma.
constexpr std::string_view kResultEntry =
    R"({"gmtTimestamp":"2024-01-15 10:30","sessionMeta":{"session_ref":"start 2024-01-15 09:00","tzFirst":"UTC"},)"
    R"("category":"Uncategorized",CLIENT"date":"2024-01-15","dateRaw":"\t2024-01-15 10:30","hours":1.5,)"
    R"("hoursRounded":1.5,"lineWithoutDate":" 1h30min did X","text":" did X","ts":TS,"tz":"UTC"})";

// TS is searched for after CLIENT is filled, so a client text containing "TS" would be hit first.
// `ts` goes in unquoted, which lets a case pass 1.5 or a quoted "5".
std::string result_entry(std::string_view client, std::string_view ts) {
  std::string e(kResultEntry);
  e.replace(e.find("CLIENT"), 6, client);
  e.replace(e.find("TS"), 2, ts);
  return e;
}

// `status` is spliced in before the closing brace and brings its own leading comma; "" leaves the
// member out, and two members in it make a duplicate.
std::string result_text(const std::string& entries, std::string_view status = R"(,"status":"OK")") {
  return R"({"success":true,"entries":[)" + entries +
         R"(],"metadata":{"totalHours":1.5,"sessionCount":1,"processedLines":2},"errors":[],"errorCount":0)" +
         std::string(status) + "}";
}

TEST(TimeLogParseResult, ReadsTheScriptsAnswerWithClientAbsentOrNull) {
  for (std::string_view client : {"", R"("client":null,)"}) {
    // 1705314600 is 2024-01-15 10:30 UTC, the same moment as the entry's gmtTimestamp.
    auto read = parse_result_from_json(result_text(result_entry(client, "1705314600")));
    ASSERT_TRUE(read) << read.error().to_string();
    ASSERT_EQ(read->entries.size(), 1u);
    const auto& e = read->entries[0];
    EXPECT_FALSE(e.client);
    EXPECT_FALSE(e.project);
    EXPECT_EQ(e.session_meta.session_ref, "start 2024-01-15 09:00");
    EXPECT_EQ(e.ts, 1705314600);
    EXPECT_EQ(e.hours, 1.5);
    EXPECT_EQ(read->status, "OK");
    EXPECT_FALSE(read->metadata.name);
  }
  auto with_client =
      parse_result_from_json(result_text(result_entry(R"("client":"acme","extra":[1],)", "0")));
  ASSERT_TRUE(with_client) << with_client.error().to_string();
  EXPECT_EQ(with_client->entries[0].client, "acme");
}

TEST(TimeLogParseResult, RefusesWhatTheReadingRulesRefuse) {
  struct Case {
    std::string text;
    const char* error_start;
  };
  for (const auto& c : std::vector<Case>{
           {result_text(result_entry("", "1705314600"), ""), "missing field `status`"},
           {result_text(result_entry("", "1.5")), "invalid type: floating point `1.5`, expected i64"},
           {result_text(result_entry("", "\"5\"")), "invalid type: string \"5\", expected i64"},
           {result_text(result_entry(R"("client":3,)", "0")), "invalid type: integer `3`, expected a string"},
           {result_text("", R"(,"status":"OK","status":"OK")"), "duplicate field `status`"},
       }) {
    auto read = parse_result_from_json(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().to_string().starts_with(c.error_start)) << read.error().to_string();
  }
}

TEST(TimeLogParseResult, WritesEveryEntryKeyInOrderWithNullForAbsent) {
  auto read = parse_result_from_json(result_text(result_entry("", "1705314600")));
  ASSERT_TRUE(read);
  // A whole number shows that doubles keep their fraction: it is written as 2.0, not 2.
  read->entries[0].hours = 2.0;
  const std::string text = parse_result_to_json(*read, false);
  EXPECT_THAT(text,
              HasSubstr(R"("category":"Uncategorized","client":null,"project":null,"date":"2024-01-15")"))
      << text;
  EXPECT_THAT(text, HasSubstr(R"("hours":2.0,"hoursRounded":1.5)")) << text;
  EXPECT_THAT(text, HasSubstr(R"("ts":1705314600,"tz":"UTC"})")) << text;
  // The nulls written for absent members must read back as absent, or the entries would differ.
  auto again = parse_result_from_json(text);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->entries, read->entries);
}

}  // namespace
}  // namespace tavrin::time_logs
