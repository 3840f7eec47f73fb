/*
 * Checks the quick scan against the full reader on a table of small JSON texts, then checks that a
 * file the scan turns down still yields hourly entries. The first test works on strings in memory
 * and compares values only where the scan succeeds. The second writes a real file into a temporary
 * folder and goes through the whole collection.
 */
#include "workers/time_rollups/data_file_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/time_logs/time_data_records.h"
#include "workers/time_rollups/hourly_entries.h"

namespace tavrin::workers::time_rollups {
namespace {

namespace td = time_logs::time_data;

// Brings the full reader's owned strings to the type the scan gives, so the two compare directly.
// The view points into the argument, which must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// The quick reading may pass a file over, but what it reads must be what the full reader reads:
// the same values, and never a file that the full reader refuses.
TEST(DataFileScan, ReadsOnlyWhatTheFullReaderReadsTheSame) {
  // 0.8 has no exact double, so equal factors also show that both readers round the same way.
  const std::string meta = R"("metadata":{"sourceHash":"h","parseStatus":"ok","reportingFactor":0.8})";
  const std::string entry =
      R"({"date":"2025-01-02","hours":1.5,"gmtTimestamp":"2025-01-02 10:30","client":"a"})";
  // A false `quick` says only that the scan must decline the text, not that the full reader
  // refuses it: an escaped quote is valid JSON.
  struct Case {
    std::string name;
    std::string text;
    bool quick;  // read by the quick path
  };
  // The cases also fix where the repeat check ends: the key "a" twice inside the skipped session
  // passes, while "sessionMeta" twice in one entry does not. The 200 nested arrays lie well past
  // the scanner's limit of 32. A new rule in the scanner needs a case on each side of it.
  const Case cases[] = {
      {"plain", "{" + meta + R"(,"entries":[)" + entry + "," + entry + "]}", true},
      {"blanks around every token", " {\n\t" + meta + " ,\r\n \"entries\" : [ " + entry + " ] } \n", true},
      {"nulls, other members, nested session",
       "{" + meta +
           R"(,"x":[1,{"y":null}],"entries":[{"date":"d","hours":2,)"
           R"("client":null,"project":"p","category":null,"tz":"UTC","text":null,)"
           R"("sessionMeta":{"a":[true,false,-0.5e3],"a":{}},"other":"z"}]})",
       true},
      {"no factor, no entries", R"({"metadata":{"sourceHash":"h","parseStatus":"ok"},"entries":[]})", true},
      {"integer and negative zero hours",
       "{" + meta + R"(,"entries":[{"date":"d","hours":-0},{"date":"d","hours":7}]})", true},
      {"escape in a used string", "{" + meta + R"(,"entries":[{"date":"d","hours":1,"client":"a\"b"}]})",
       false},
      {"escape in a passed-over string",
       "{" + meta + R"(,"entries":[{"date":"d","hours":1,"text":"line\nnext"}]})", false},
      {"long integer", "{" + meta + R"(,"entries":[{"date":"d","hours":12345678901234567890}]})", false},
      {"number out of range", "{" + meta + R"(,"entries":[{"date":"d","hours":1e400}]})", false},
      {"tiny number", "{" + meta + R"(,"entries":[{"date":"d","hours":1e-400}]})", false},
      {"member twice", "{" + meta + R"(,"entries":[{"date":"d","hours":1,"hours":2}]})", false},
      {"session twice",
       "{" + meta + R"(,"entries":[{"date":"d","hours":1,"sessionMeta":1,"sessionMeta":2}]})", false},
      {"missing hours", "{" + meta + R"(,"entries":[{"date":"d"}]})", false},
      {"missing source hash", R"({"metadata":{"parseStatus":"ok"},"entries":[]})", false},
      {"null factor",
       R"({"metadata":{"sourceHash":"h","parseStatus":"ok","reportingFactor":null},"entries":[]})", false},
      {"hours as text", "{" + meta + R"(,"entries":[{"date":"d","hours":"1"}]})", false},
      {"client as number", "{" + meta + R"(,"entries":[{"date":"d","hours":1,"client":3}]})", false},
      {"entry as array", "{" + meta + R"(,"entries":[["d",1,null,null,null,null,null,null,null]]})", false},
      {"trailing comma", "{" + meta + R"(,"entries":[)" + entry + ",]}", false},
      {"trailing characters", "{" + meta + R"(,"entries":[]} x)", false},
      {"leading zero", "{" + meta + R"(,"entries":[{"date":"d","hours":01}]})", false},
      {"control character", "{" + meta + ",\"entries\":[{\"date\":\"d\t\",\"hours\":1}]}", false},
      {"deep nesting",
       "{" + meta + R"(,"deep":)" + std::string(200, '[') + std::string(200, ']') + R"(,"entries":[]})",
       false},
      {"cut short", "{" + meta + R"(,"entries":[)" + entry, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto quick = scan_time_log_data(c.text);
    EXPECT_EQ(quick.has_value(), c.quick);
    // With no quick result there is nothing to compare, so the full reader is not run for these
    // texts.
    if (!quick) continue;
    const auto full = td::read_time_log_data_json(c.text);
    // An assertion, not an expectation, because the lines below dereference `full`. A failure ends
    // the whole test, and the cases after it do not run.
    ASSERT_TRUE(full.has_value()) << full.error().to_string();
    // -0.0 and 0.0 compare equal, so the sign needs its own check; the case with hours of -0
    // relies on the same check further down.
    EXPECT_EQ(std::signbit(quick->reporting_factor), std::signbit(full->metadata.reporting_factor));
    EXPECT_EQ(quick->reporting_factor, full->metadata.reporting_factor);
    // Equal sizes must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(quick->entries.size(), full->entries.size());
    for (std::size_t i = 0; i < quick->entries.size(); ++i) {
      const auto& q = quick->entries[i];
      const auto& f = full->entries[i];
      EXPECT_EQ(q.date, f.date);
      EXPECT_EQ(q.hours, f.hours);
      EXPECT_EQ(std::signbit(q.hours), std::signbit(f.hours));
      // An absent optional differs from one holding an empty string, so these lines also catch a
      // null that is read as text.
      EXPECT_EQ(q.gmt_timestamp, view(f.gmt_timestamp));
      EXPECT_EQ(q.client, view(f.client));
      EXPECT_EQ(q.project, view(f.project));
      EXPECT_EQ(q.category, view(f.category));
    }
  }
}

// A file the quick path passes over still rolls up, through the full reader.
TEST(DataFileScan, FilesOutsideThePlainFormStillRollUp) {
  testing::TempDir notes;
  // The collection looks only below "parsed-time-logs" and takes files named "data.json" at any
  // depth. The folder "a" could have another name, except "data", which is skipped.
  const auto file = notes.path() / "parsed-time-logs" / "a" / "data.json";
  std::filesystem::create_directories(file.parent_path());
  // The escaped quote in the client makes the scan return false, so load_file turns to the full
  // reader, which decodes it.
  testing::write_file(
      file,
      R"({"metadata":{"sourceHash":"h","parseStatus":"ok"},)"
      R"("entries":[{"date":"2025-01-02","hours":0.5,"gmtTimestamp":"2025-01-02 10:30","client":"a\"b"}]})");
  const auto entries = collect_hourly_entries_blocking(notes.path());
  // Half an hour ending at 10:30 UTC starts at 10:00, so with UTC as the local zone it lies within
  // one clock hour: a single entry, hour 10, with 30 minutes.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].client, "a\"b");
  EXPECT_EQ(entries[0].hour, 10u);
  EXPECT_EQ(entries[0].tracked_mins, 30.0);
}

}  // namespace
}  // namespace tavrin::workers::time_rollups
