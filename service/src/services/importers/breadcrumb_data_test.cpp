/*
 * These tests pin the data file's format from both sides: the exact text written, and which texts
 * are read or refused. A shared sample is written, read back and compared, then altered for empty
 * and non-finite values. Hand-written JSON covers forms the writer does not produce, such as
 * arrays in place of objects, and the wording of errors. A change to a key, its order or its type
 * in the described structs should therefore show up here.
 */
#include "services/importers/breadcrumb_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ::testing::HasSubstr;

namespace tavrin::services::importers {
namespace {

// The quotes in the first text exercise escaping, and the whole number 2.0 shows that hours keep
// their decimal point when written.
DataJson sample() {
  DataJson d;
  d.metadata = {"0cc175b9c0f1b6a831c399e269772661", "OK", "2025-03-01T10:00:00+00:00", "breadcrumb-git1",
                "breadcrumb"};
  d.entries.push_back({1740823200, "Git", "repo", "2025-03-01", 2.0, "Commit \"x\"", "+0100"});
  d.entries.push_back({1740826800, "Health", "Walk", "2025-03-01", 0.25, "Walked", "-0530"});
  return d;
}

TEST(BreadcrumbDataTest, PrettyFileRoundTrips) {
  const std::string text = data_json_pretty(sample());
  EXPECT_EQ(text,
            "{\n"
            "  \"metadata\": {\n"
            "    \"sourceHash\": \"0cc175b9c0f1b6a831c399e269772661\",\n"
            "    \"parseStatus\": \"OK\",\n"
            "    \"timestamp\": \"2025-03-01T10:00:00+00:00\",\n"
            "    \"sourcePath\": \"breadcrumb-git1\",\n"
            "    \"itemType\": \"breadcrumb\"\n"
            "  },\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"ts\": 1740823200,\n"
            "      \"source\": \"Git\",\n"
            "      \"source_detail\": \"repo\",\n"
            "      \"date\": \"2025-03-01\",\n"
            "      \"hours\": 2.0,\n"
            "      \"text\": \"Commit \\\"x\\\"\",\n"
            "      \"tz\": \"+0100\"\n"
            "    },\n"
            "    {\n"
            "      \"ts\": 1740826800,\n"
            "      \"source\": \"Health\",\n"
            "      \"source_detail\": \"Walk\",\n"
            "      \"date\": \"2025-03-01\",\n"
            "      \"hours\": 0.25,\n"
            "      \"text\": \"Walked\",\n"
            "      \"tz\": \"-0530\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // Equality compares hours as doubles through their conversion, so it can hold only because no
  // hours in the sample are NaN.
  EXPECT_EQ(read_data_json(text), sample());

  DataJson empty = sample();
  empty.entries.clear();
  // With no item type the key must still appear, as null, and read back as none.
  empty.metadata.item_type.reset();
  const std::string empty_text = data_json_pretty(empty);
  EXPECT_THAT(empty_text, HasSubstr("\"itemType\": null"));
  EXPECT_THAT(empty_text, HasSubstr("\"entries\": []"));
  EXPECT_EQ(read_data_json(empty_text), empty);
}

// A non-finite duration has no JSON number: it is written as null, and the file must still
// read back (as not-a-number), or one bad entry would lock the whole source's history.
TEST(BreadcrumbDataTest, NonFiniteHoursStayReadable) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    DataJson d = sample();
    d.entries[0].hours = bad;
    const std::string text = data_json_pretty(d);
    EXPECT_THAT(text, HasSubstr("\"hours\": null"));
    auto back = read_data_json(text);
    ASSERT_TRUE(back) << back.error().to_string();
    // Infinity is not restored: it was written as null, so it comes back as NaN like the other
    // case.
    EXPECT_TRUE(std::isnan(back->entries[0].hours));
    // The texts are compared because NaN is unequal to itself, so comparing the structs would fail
    // even after a correct read.
    EXPECT_EQ(data_json_pretty(*back), data_json_pretty(d));
  }
}

TEST(BreadcrumbDataTest, ReadingForms) {
  const std::string meta = R"({"sourceHash": "h", "parseStatus": "OK", "timestamp": "t", "sourcePath": "p"})";
  // Covers what a reader must tolerate: an absent itemType reads as none, the unknown keys "more"
  // and "extra" are ignored, and the integer 2 is accepted for hours.
  auto read = read_data_json(R"({"metadata": )" + meta +
                             R"(, "entries": [{"ts": -3, "source": "s", "source_detail": "d", "date": "x",
                                 "hours": 2, "text": "", "tz": "+0000", "more": [1]}], "extra": true})");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->metadata.item_type, std::nullopt);
  EXPECT_EQ(read->entries.at(0).ts, -3);
  EXPECT_EQ(read->entries.at(0).hours, 2.0);
  // In array form values are matched by position in the described order, so moving a field in a
  // describe function changes what such a file means.
  auto positional =
      read_data_json(R"([["h", "OK", "t", "p", "breadcrumb"], [[1, "s", "d", "x", 1.5, "t", "z"]]])");
  ASSERT_TRUE(positional) << positional.error().to_string();
  EXPECT_EQ(positional->metadata.item_type, "breadcrumb");
  EXPECT_EQ(positional->entries.at(0).hours, 1.5);
}

TEST(BreadcrumbDataTest, ReadingErrors) {
  // Leaves the entry open and without ts and hours, so that each case can supply or omit these two
  // and then close the brackets.
  const std::string entry_head = R"({"metadata": {"sourceHash": "h", "parseStatus": "OK", "timestamp": "t",
      "sourcePath": "p"}, "entries": [{"source": "s", "source_detail": "d", "date": "x", "text": "", "tz": "",)";
  struct Case {
    std::string text;
    std::string error;
  };
  // Key matching is case-sensitive, so "SourceHash" leaves sourceHash missing. The ts
  // 9223372036854775808 is one more than the largest signed 64-bit value and must be refused, not
  // wrapped. In the array forms the length is checked against the full field count, and a null
  // counts as an element.
  const Case cases[] = {
      {R"({"metadata": {"sourceHash": "h", "parseStatus": "OK", "sourcePath": "p"}, "entries": []})",
       "missing field `timestamp`"},
      {R"({"metadata": {"SourceHash": "h", "parseStatus": "OK", "timestamp": "t", "sourcePath": "p"}, "entries": []})",
       "missing field `sourceHash`"},
      {R"({"entries": []})", "missing field `metadata`"},
      {entry_head + R"( "ts": 1.5, "hours": 1}]})", "invalid type: floating point `1.5`, expected i64"},
      {entry_head + R"( "ts": 9223372036854775808, "hours": 1}]})", "expected i64"},
      {entry_head + R"( "ts": 1, "hours": "2"}]})", "invalid type: string \"2\", expected f64"},
      {entry_head + R"( "ts": 1}]})", "missing field `hours`"},
      {R"({"metadata": ["h", "OK", "t"], "entries": []})",
       "invalid length 3, expected struct DataJsonMetadata with 5 elements"},
      {R"({"metadata": ["h", "OK", "t", "p", null], "entries": [[1, "s"]]})",
       "invalid length 2, expected struct BreadcrumbEntry with 7 elements"},
      {R"([])", "invalid length 0, expected struct DataJson with 2 elements"},
  };
  for (const auto& c : cases) {
    auto d = read_data_json(c.text);
    ASSERT_FALSE(d) << c.text;
    // Matches a part only, since the full message also carries the position of the failure.
    EXPECT_THAT(d.error().to_string(), HasSubstr(c.error)) << c.text << "\n" << d.error().to_string();
  }
}

}  // namespace
}  // namespace tavrin::services::importers
