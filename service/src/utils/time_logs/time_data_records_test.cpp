/*
 * Reads the same texts through both record types and checks which of them accepts each one.
 * TimeLogDataJson needs metadata and each entry's date and hours; TimeLogOutput looks at entries
 * alone, with all their members optional, so several texts are readable by just one of the two.
 */
#include "utils/time_logs/time_data_records.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::time_logs::time_data {
namespace {

// `metadata` lands after sourcePath and must start with a comma unless it is empty; an empty
// `entry` gives an empty list. timestamp and sourcePath belong to neither record and show that
// unknown members are skipped.
std::string file(std::string_view metadata, std::string_view entry) {
  return R"({"metadata": {"sourceHash": "45h", "parseStatus": "OK", "timestamp": "t", "sourcePath": "p")" +
         std::string(metadata) + R"(}, "entries": [)" + std::string(entry) + "]}";
}

constexpr std::string_view kEntry = R"({"date": "2024-01-15", "hours": 1.5, "dateRaw": "\t2024", "ts": 1})";

TEST(TimeDataRecords, ReadsTimeLogAndBreadcrumbFilesByTheSharedRules) {
  struct Case {
    const char* name;
    std::string text;
    bool as_data_json;  // reads as TimeLogDataJson
    bool as_output;     // reads as TimeLogOutput
    double factor = 1.0;
  };
  // A null or doubled factor fails as TimeLogDataJson because the default covers an absent member,
  // not a faulty one; TimeLogOutput skips metadata whole, so it still reads. Hours given as a
  // string fail both, since both records want a number there.
  for (const auto& c : std::vector<Case>{
           {"no factor", file("", kEntry), true, true, 1.0},
           {"factor", file(R"(, "reportingFactor": 2)", kEntry), true, true, 2.0},
           {"breadcrumb",
            file(R"(, "itemType": "breadcrumb")", R"({"date": "d", "hours": 1, "source": "x"})"), true, true},
           {"null factor", file(R"(, "reportingFactor": null)", kEntry), false, true},
           {"factor twice", file(R"(, "reportingFactor": 1, "reportingFactor": 1)", kEntry), false, true},
           {"no date", file("", R"({"hours": 1})"), false, true},
           {"string hours", file("", R"({"date": "d", "hours": "1"})"), false, false},
           {"null client", file("", R"({"date": "d", "hours": 1, "client": null, "sessionMeta": null})"),
            true, true},
           {"no entries", R"({"metadata": {"sourceHash": "h", "parseStatus": "OK"}})", false, false},
           {"no metadata", R"({"entries": []})", false, true},
           {"trailing text", file("", "") + "x", false, false},
       }) {
    auto data = read_time_log_data_json(c.text);
    EXPECT_EQ(data.has_value(), c.as_data_json) << c.name << ": " << (data ? "" : data.error().to_string());
    if (data) {
      EXPECT_EQ(data->metadata.reporting_factor, c.factor) << c.name;
      EXPECT_FALSE(data->entries.empty() ? data->entries[0].client.has_value() : false) << c.name;
    }
    auto output = read_time_log_output(c.text);
    EXPECT_EQ(output.has_value(), c.as_output)
        << c.name << ": " << (output ? "" : output.error().to_string());
  }
}

TEST(TimeDataRecords, EntriesKeepWhatTheyRead) {
  auto data = read_time_log_data_json(file("", R"({"date": "2024-01-15", "hours": 2, "client": "acme",
      "sessionMeta": {"session_ref": "start", "tzFirst": "UTC"}, "text": " did X", "comment": "c"})"));
  ASSERT_TRUE(data) << data.error().to_string();
  const auto& e = data->entries.at(0);
  EXPECT_EQ(e.hours, 2.0);
  EXPECT_EQ(e.client, "acme");
  // Compared as parsed JSON, so spacing and member order do not count.
  EXPECT_EQ(e.session_meta, nlohmann::json::parse(R"({"session_ref": "start", "tzFirst": "UTC"})"));
  EXPECT_EQ(e.text, " did X");
  // This entry has no hours: the timeline's record leaves them empty, where TimeLogDataEntry would
  // refuse the file.
  auto output = read_time_log_output(file("", R"({"date": "2024-01-15", "comment": "c"})"));
  ASSERT_TRUE(output) << output.error().to_string();
  EXPECT_EQ(output->entries.at(0).comment, "c");
  EXPECT_FALSE(output->entries.at(0).hours);
}

}  // namespace
}  // namespace tavrin::time_logs::time_data
