/*
 * Builds small exports on disk and checks what the reader makes of them: the days, slots and spans
 * it returns, the errors it gives and the records it skips. The helpers turn record lines into a
 * document and write it as plain XML or as a zip entry, and each test then reads it back through
 * read_apple_health_export. Each test works in its own temporary directory, so files do not carry
 * over between tests. Expected values are worked out by hand from the times and amounts in the
 * records, so a changed input line usually means a changed expectation further down.
 */
#include "services/importers/apple_health.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace tavrin::services::importers {
namespace apple_health_test {

namespace fs = std::filesystem;
using tavrin::testing::write_file;

// The head of an export as the phone writes it, inline DTD included.
constexpr std::string_view kHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE HealthData [
<!ELEMENT HealthData (ExportDate,Me,(Record|Correlation|Workout|ActivitySummary|ClinicalRecord)*)>
<!ATTLIST HealthData locale CDATA #REQUIRED>
<!ELEMENT Record ((MetadataEntry|HeartRateVariabilityMetadataList)*)>
<!ATTLIST Record
  type          CDATA #REQUIRED
  unit          CDATA #IMPLIED
  value         CDATA #IMPLIED
  sourceName    CDATA #REQUIRED
  startDate     CDATA #REQUIRED
  endDate       CDATA #REQUIRED
>
]>
<HealthData locale="en_GB">
 <ExportDate value="2024-01-20 10:00:00 +0100"/>
)";

// The arguments go into the attributes unescaped, so they must not hold quotes, ampersands or
// angle brackets. Note the order: the value comes before the unit, though the element has them the
// other way round.
std::string record(std::string_view type, std::string_view start, std::string_view end,
                   std::string_view value, std::string_view unit = "count",
                   std::string_view source = "Phone") {
  return fmt::format(
      R"( <Record type="{}" sourceName="{}" unit="{}" startDate="{}" endDate="{}" value="{}"/>)"
      "\n",
      type, source, unit, start, end, value);
}

std::string steps(std::string_view start, std::string_view end, std::string_view value,
                  std::string_view source = "Phone") {
  return record("HKQuantityTypeIdentifierStepCount", start, end, value, "count", source);
}

// kHead leaves the root element open, so a body is well-formed only once this closing tag follows
// it. Tests that need a broken file use kHead directly or cut the result.
std::string document(const std::string& body) {
  return std::string(kHead) + body + "</HealthData>\n";
}

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool encrypted = false;
  bool stored = false;  // kept as is, not deflated
};

// Returns void because the ASSERT macros need it; a failure here ends this function but not the
// test that called it.
void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  for (const auto& e : entries) {
    // The final 0 leaves ownership of the bytes with the caller, and libzip reads them only in
    // zip_close. `entries` must therefore stay unchanged until then.
    zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    // The reader is given no password, so an entry encrypted here has a readable name but cannot
    // be opened.
    if (e.encrypted) {
      ASSERT_EQ(zip_file_set_encryption(za, index, ZIP_EM_AES_256, "secret"), 0);
    }
    if (e.stored) {
      ASSERT_EQ(zip_set_file_compression(za, index, ZIP_CM_STORE, 0), 0);
    }
  }
  ASSERT_EQ(zip_close(za), 0);
}

// The pointer leads into `days` and is valid only while that vector lives and is not changed. Null
// means that the date has no day, so tests assert on it before they use it.
const HealthDay* find_day(const std::vector<HealthDay>& days, std::string_view date) {
  for (const auto& d : days)
    if (d.date == date) return &d;
  return nullptr;
}

// A line of /proc/self/status in KiB, such as "VmHWM:".
std::int64_t resident_kib(std::string_view key) {
  // std::stoll skips the blanks after the key and stops at the unit, so "VmRSS:   2048 kB" gives
  // 2048. Without the file or the line the result is 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::stoll(line.substr(key.size()));
  return 0;
}

// A failed read is recorded with its error text but does not end the test: the caller goes on with
// an empty list.
std::vector<HealthDay> read_ok(const fs::path& path) {
  auto days = read_apple_health_export(path.string());
  EXPECT_TRUE(days) << days.error().to_string();
  return days ? *days : std::vector<HealthDay>{};
}

TEST(AppleHealthTest, ExportTimesAndUnits) {
  auto t = parse_export_datetime("2024-01-15 08:30:00 +01:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->date, "2024-01-15");
  // 08:30 at +0100 is 07:30 UTC. Midnight UTC of that day is 1705276800, and 7.5 hours add 27000
  // seconds.
  EXPECT_EQ(t->epoch, 1705303800);
  EXPECT_EQ(t->offset, "+0100");
  // Three separate reasons to refuse: no offset, a day that February does not have, and a "T"
  // where the date-time needs a blank.
  EXPECT_FALSE(parse_export_datetime("2024-01-15 08:30:00"));
  EXPECT_FALSE(parse_export_datetime("2024-02-30 08:30:00 +0100"));
  EXPECT_FALSE(parse_export_datetime("2024-01-15T08:30:00 +0100"));
  // Lengths go to metres, times to minutes and masses to milligrams, hence 1000 for both "km" and
  // "g". "KM" gives 1 because the lookup minds case.
  const std::pair<std::string_view, double> units[] = {
      {"km", 1000}, {"mi", 1609.344}, {"yd", 0.9144},    {"ft", 0.3048}, {"cm", 0.01}, {"g", 1000},
      {"h", 60},    {"hr", 60},       {"s", 1.0 / 60.0}, {"count", 1},   {"", 1},      {"KM", 1}};
  for (auto [unit, factor] : units) EXPECT_DOUBLE_EQ(unit_factor(unit), factor) << unit;
}

TEST(AppleHealthTest, SlotsSamplesRestingAndSleep) {
  testing::TempDir tmp;
  std::string body;
  body += steps("2024-01-15 08:03:00 +0100", "2024-01-15 08:12:00 +0100", "90");
  body += steps("2024-01-15 08:30:00 +0100", "2024-01-15 08:30:00 +0100", "0");
  body += steps("2024-01-15 08:30:00 +0100", "2024-01-15 08:30:00 +0100", "-5");
  body += steps("2024-01-15 08:30:00", "2024-01-15 08:31:00", "500");  // no offset: dropped
  body += steps("2024-01-16 09:00:00 +0100", "2024-01-16 09:01:00 +0100", "30", "Phone");
  body += steps("2024-01-16 09:02:00 +0100", "2024-01-16 09:03:00 +0100", "40", "Watch");
  // Two of the four minutes fall on each side of midnight, so each day gets 50: in slot 1435 on
  // the 16th and in slot 0 on the 17th.
  body += steps("2024-01-16 23:58:00 +0100", "2024-01-17 00:02:00 +0100", "100");
  body += steps("2024-01-16 10:00:00 +0100", "2024-01-16 09:00:00 +0100", "7");  // end before start
  body += record("HKQuantityTypeIdentifierHeartRate", "2024-01-15 08:03:00 +0100",
                 "2024-01-15 08:12:00 +0100", "70", "count/min");
  body += record("HKQuantityTypeIdentifierHeartRate", "2024-01-15 08:04:00 +0100",
                 "2024-01-15 08:04:00 +0100", "0", "count/min");
  body += record("HKQuantityTypeIdentifierDistanceWalkingRunning", "2024-01-15 12:00:00 +0100",
                 "2024-01-15 12:00:00 +0100", "1.2", "km");
  body += record("HKQuantityTypeIdentifierTimeInDaylight", "2024-01-15 12:00:00 +0100",
                 "2024-01-15 12:00:00 +0100", "120", "s");
  body += record("HKQuantityTypeIdentifierActiveEnergyBurned", "2024-01-15 12:00:00 +0100",
                 "2024-01-15 12:00:00 +0100", "300", "kcal");
  body += record("HKQuantityTypeIdentifierRestingHeartRate", "2024-01-18 07:00:00 -0500",
                 "2024-01-18 07:00:00 -0500", "61", "count/min");
  body += record("HKQuantityTypeIdentifierRestingHeartRate", "2024-01-18 08:00:00 -0500",
                 "2024-01-18 08:00:00 -0500", "62", "count/min");
  body += record("HKCategoryTypeIdentifierSleepAnalysis", "2024-01-15 23:00:00 +0100",
                 "2024-01-16 01:00:00 +0100", "HKCategoryValueSleepAnalysisAsleepCore", "");
  body += record("HKCategoryTypeIdentifierSleepAnalysis", "2024-01-16 00:30:00 +0100",
                 "2024-01-16 06:00:00 +0100", "HKCategoryValueSleepAnalysisAsleepDeep", "");
  body += record("HKCategoryTypeIdentifierSleepAnalysis", "2024-01-16 06:00:00 +0100",
                 "2024-01-16 06:10:00 +0100", "HKCategoryValueSleepAnalysisAsleepREM", "");
  body += record("HKCategoryTypeIdentifierSleepAnalysis", "2024-01-16 12:00:00 +0100",
                 "2024-01-16 13:00:00 +0100", "HKCategoryValueSleepAnalysisInBed", "");
  body += record("HKQuantityTypeIdentifierDietaryCaffeine", "2024-01-15 09:00:00 +0100",
                 "2024-01-15 09:00:00 +0100", "0.08", "g");
  write_file(tmp / "export.xml", document(body));
  auto days = read_ok(tmp / "export.xml");

  const HealthDay* d15 = find_day(days, "2024-01-15");
  ASSERT_NE(d15, nullptr);
  EXPECT_EQ(d15->tz, "+0100");
  // Slots are five minutes long and keyed by their first minute of the day. The 90 steps from
  // 08:03 to 08:12 are 10 a minute: 2 minutes in slot 480, 5 in slot 485 and 2 in slot 490. The
  // zero and negative records at 08:30 and the one without an offset leave no slot, so the size
  // stays 3.
  const SlotSums expected_steps = {{480, 20.0}, {485, 50.0}, {490, 20.0}};
  ASSERT_EQ(d15->sums.at("steps").size(), 3u);
  for (auto [slot, v] : expected_steps) EXPECT_NEAR(d15->sums.at("steps").at(slot), v, 1e-9) << slot;
  // The zero reading at 08:04 counts for heart rate, unlike a zero for steps: with the 70 it makes
  // an average of 35 and a peak of 70 in slot 480. The level is not divided among its slots as a
  // sum is, so the others hold the full 70.
  EXPECT_EQ(d15->levels.at("hr"),
            (SlotLevels{{480, {35.0, 70.0}}, {485, {70.0, 70.0}}, {490, {70.0, 70.0}}}));
  // Noon is minute 720. The amounts are converted on the way in: 1.2 km becomes 1200 metres, and
  // 120 seconds become 2 minutes on the next line.
  EXPECT_DOUBLE_EQ(d15->sums.at("walk_m").at(720), 1200.0);
  EXPECT_DOUBLE_EQ(d15->sums.at("daylight_min").at(720), 2.0);
  ASSERT_EQ(d15->spans.size(), 2u);
  EXPECT_EQ(d15->spans[0].kind, "caffeine");
  // 0.08 g times 1000 is 80 mg.
  EXPECT_DOUBLE_EQ(*d15->spans[0].value, 80.0);
  // The three stages overlap or touch (23:00 to 01:00, 00:30 to 06:00, 06:00 to 06:10), so they
  // join into one span, filed under the day it began. That is why the 16th has no spans, and it
  // also shows that the InBed record adds none.
  EXPECT_EQ(d15->spans[1].kind, "asleep");
  EXPECT_EQ(d15->spans[1].start, "2024-01-15T23:00:00+01:00");
  EXPECT_EQ(d15->spans[1].end, "2024-01-16T06:10:00+01:00");

  const HealthDay* d16 = find_day(days, "2024-01-16");
  ASSERT_NE(d16, nullptr);
  EXPECT_DOUBLE_EQ(d16->sums.at("steps").at(540), 40.0);  // two devices: the larger, not the sum
  EXPECT_DOUBLE_EQ(d16->sums.at("steps").at(1435), 50.0);
  // A record that ends before it starts is kept, with its whole amount in the slot of its start:
  // 10:00 is minute 600.
  EXPECT_DOUBLE_EQ(d16->sums.at("steps").at(600), 7.0);
  EXPECT_TRUE(d16->spans.empty());
  const HealthDay* d17 = find_day(days, "2024-01-17");
  ASSERT_NE(d17, nullptr);
  EXPECT_DOUBLE_EQ(d17->sums.at("steps").at(0), 50.0);

  const HealthDay* d18 = find_day(days, "2024-01-18");
  ASSERT_NE(d18, nullptr);
  // Of the two readings, the later one, which is also the higher, is kept.
  EXPECT_EQ(d18->resting_hr, 62);
  // This day has nothing but resting readings, and their -0500 does not become the day's offset.
  EXPECT_EQ(d18->tz, "+0000");
  EXPECT_EQ(days.size(), 4u);
}

TEST(AppleHealthTest, WorkoutsWithStatisticsAndRoutes) {
  testing::TempDir tmp;
  // The three points differ in form on purpose: longitude first, single quotes, and a self-closing
  // tag. The middle one must not show up, since a span keeps only the two ends of its route.
  const std::string gpx =
      R"(<gpx><trk><trkseg><trkpt lon="13.405" lat="52.52"><ele>3</ele></trkpt><trkpt lat='1' lon='2'></trkpt>)"
      R"(<trkpt lat="52.53" lon="13.415"/></trkseg></trk></gpx>)";
  write_file(tmp / "workout-routes" / "route_1.gpx", gpx);
  // A readable route exactly where "/../outside.gpx" would lead from the folder form, so following
  // the ".." would give the second workout a route start and fail the test.
  write_file(tmp / "outside.gpx", gpx);
  std::string body = R"(
 <Workout workoutActivityType="HKWorkoutActivityTypeRunning" startDate="2024-01-15 07:00:00 +0100" endDate="2024-01-15 07:45:00 +0100" totalEnergyBurned="512.4">
  <WorkoutStatistics type="HKQuantityTypeIdentifierDistanceWalkingRunning" sum="5.2" unit="km"/>
  <WorkoutStatistics type="HKQuantityTypeIdentifierDistanceWalkingRunning" sum="5100" unit="m"/>
  <WorkoutRoute><FileReference path="/workout-routes/route_1.gpx"/></WorkoutRoute>
 </Workout>
 <Workout startDate="2024-01-15 12:00:00 +0100" endDate="2024-01-15 12:30:00 +0100" totalDistance="2" totalDistanceUnit="mi">
  <WorkoutStatistics type="HKQuantityTypeIdentifierActiveEnergyBurned" sum="100"/>
  <WorkoutStatistics type="HKQuantityTypeIdentifierActiveEnergyBurned" sum="150"/>
  <FileReference path="/../outside.gpx"/>
  <Workout workoutActivityType="HKWorkoutActivityTypeCycling" startDate="2024-01-15 18:00:00 +0100" endDate="2024-01-15 17:00:00 +0100"/>
 </Workout>
)";
  write_file(tmp / "apple_health_export" / "export.xml", document(body));
  auto days = read_ok(tmp / "apple_health_export" / "export.xml");
  ASSERT_EQ(days.size(), 1u);
  const auto& spans = days[0].spans;
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].type, "Running");
  // 5.2 km is 5200 m, the larger of the two statistics and not their sum.
  EXPECT_EQ(spans[0].distance_m, 5200);
  EXPECT_EQ(spans[0].kcal, 512);
  // The route lies beside export.xml only for the folder form; this one is one level up.
  EXPECT_FALSE(spans[0].route_start);
  // A workout without an activity type falls back to this name.
  EXPECT_EQ(spans[1].type, "Workout");
  // 2 miles are 3218.688 m, so the figure is rounded and not cut.
  EXPECT_EQ(spans[1].distance_m, 3219);
  // Here the larger figure comes second, while for the distance above it came first: size decides,
  // not order.
  EXPECT_EQ(spans[1].kcal, 150);
  EXPECT_FALSE(spans[1].route_start);  // ".." never leaves the export
  // The nested workout gets a span of its own and comes last by its 18:00 start, although its
  // element closes before the one around it.
  EXPECT_EQ(spans[2].type, "Cycling");
  // Its end at 17:00 lies before its start, so the end is set to the start.
  EXPECT_EQ(spans[2].start, spans[2].end);

  // The same document one level up, where workout-routes is now its neighbour, so the first
  // workout's route is found.
  write_file(tmp / "export.xml", document(body));
  days = read_ok(tmp / "export.xml");
  ASSERT_EQ(days.size(), 1u);
  ASSERT_TRUE(days[0].spans[0].route_start);
  // LatLon takes the latitude first, whatever the order of the attributes in the file.
  EXPECT_EQ(*days[0].spans[0].route_start, (LatLon{52.52, 13.405}));
  EXPECT_EQ(*days[0].spans[0].route_end, (LatLon{52.53, 13.415}));

  // Routes are read in 64 KiB pieces: a last point cut anywhere by a piece's end still counts.
  const std::string last_point = R"(<trkpt lat="52.53" lon="13.415"/></trkseg></trk></gpx>)";
  // The blanks fill the file up to `cut` bytes before 65536, where the last point begins. A cut of
  // 0 starts it with the second piece, 3 and 6 split in or just after the tag name, 12 falls right
  // before the latitude's digits, and 30 right after the longitude's digits, before the closing
  // quote.
  for (std::size_t cut : {0, 3, 6, 12, 30}) {
    std::string long_route = R"(<gpx><trk><trkseg><trkpt lon="13.405" lat="52.52"></trkpt>)";
    long_route.append((std::size_t{1} << 16) - long_route.size() - cut, ' ');
    write_file(tmp / "workout-routes" / "route_1.gpx", long_route + last_point);
    days = read_ok(tmp / "export.xml");
    ASSERT_TRUE(days[0].spans[0].route_end) << cut;
    EXPECT_EQ(*days[0].spans[0].route_end, (LatLon{52.53, 13.415})) << cut;
  }
}

TEST(AppleHealthTest, ArchivesFindTheirExportAndRoutes) {
  testing::TempDir tmp;
  // Starts out empty, so that one file left behind would fail the last check of this test. The
  // variable holds for the whole process and is therefore unset at the end.
  testing::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const std::string xml = document(steps("2024-01-15 08:00:00 +0100", "2024-01-15 08:00:00 +0100", "12") + R"(
 <Workout workoutActivityType="HKWorkoutActivityTypeWalking" startDate="2024-01-15 09:00:00 +0100" endDate="2024-01-15 09:20:00 +0100">
  <FileReference path="/workout-routes/a.gpx"/>
 </Workout>
)");
  const std::string gpx = R"(<trkpt lat="1.5" lon="2.5"></trkpt>)";
  write_zip(tmp / "locked.zip", {{"apple_health_export/export.xml", xml, true}});
  // "export_cda.xml" does not end with "export.xml", so this archive counts as having no export.
  write_zip(tmp / "cda.zip", {{"apple_health_export/export_cda.xml", xml}});
  // Covers three things at once: an upper-case extension, a first match that is encrypted and must
  // be passed over (its text would not parse either), and a route stored ahead of the XML that
  // names it.
  write_zip(tmp / "Export.ZIP", {{"locked/export.xml", "<broken", true},
                                 {"apple_health_export/workout-routes/a.gpx", gpx},
                                 {"apple_health_export/export.xml", xml}});
  write_file(tmp / "not-a-zip.zip", "plain text");

  const std::pair<std::string, std::string> failures[] = {
      {"locked.zip", "export.xml not found in zip archive"},
      {"cda.zip", "export.xml not found in zip archive"},
      {"missing.zip", "Failed to open zip: No such file or directory"},
      {"missing.xml", "Failed to open XML: No such file or directory"},
  };
  for (const auto& [name, error] : failures) {
    auto days = read_apple_health_export((tmp / name).string());
    ASSERT_FALSE(days) << name;
    EXPECT_EQ(days.error().to_string(), error);
  }
  // Only the start is compared, because the rest of the message is libzip's own wording.
  auto not_zip = read_apple_health_export((tmp / "not-a-zip.zip").string());
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().to_string().starts_with("Failed to read zip: ")) << not_zip.error().to_string();

  auto days = read_ok(tmp / "Export.ZIP");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_DOUBLE_EQ(days[0].sums.at("steps").at(480), 12.0);
  ASSERT_EQ(days[0].spans.size(), 1u);
  EXPECT_EQ(days[0].spans[0].route_start, (LatLon{1.5, 2.5}));
  // A route with a single point starts and ends there.
  EXPECT_EQ(days[0].spans[0].route_end, (LatLon{1.5, 2.5}));
  EXPECT_TRUE(fs::is_empty(runtime.path()));  // the scratch copy is gone
  ::unsetenv("XDG_RUNTIME_DIR");
}

// What was read before damage is not the export: a damaged, cut-off or foreign file is an error,
// and so is anything but a regular file.
TEST(AppleHealthTest, DamagedTruncatedAndNonFileExportsAreErrors) {
  testing::TempDir tmp;
  testing::LogLines logs("tavrin::services::importers::apple_health", log::Level::warn);
  // Two days of records, so that a reader that kept what came before the damage would have
  // something to return.
  const std::string whole = document(steps("2024-01-15 08:00:00 +0100", "2024-01-15 08:00:00 +0100", "12") +
                                     steps("2024-01-16 08:00:00 +0100", "2024-01-16 08:00:00 +0100", "12"));
  write_file(tmp / "broken.xml", std::string(kHead) +
                                     steps("2024-01-15 08:00:00 +0100", "2024-01-15 08:00:00 +0100", "12") +
                                     " <Record type=\"HKQuantityTypeIdentifierStepCount\" startDate=<\n");
  // The closing tag and its newline take 14 of the 40 characters. The other 26 reach back into the
  // last record's endDate, so the first record is still complete.
  write_file(tmp / "truncated.xml", whole.substr(0, whole.size() - 40));
  write_file(tmp / "garbage.xml", "\x89PNG\r\n\x1a\n not an export");
  // One element far larger than any export holds (an attribute of 6 MiB): refused, not read slowly.
  write_file(tmp / "huge.xml", std::string(kHead) +
                                   " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"" +
                                   std::string(std::size_t{6} << 20, 'a') + "\"/>\n</HealthData>\n");
  write_file(tmp / "export.xml", whole);
  fs::create_symlink(tmp / "export.xml", tmp / "link.xml");
  fs::create_directories(tmp / "folder.xml");
  // Opening a FIFO for reading normally waits for a writer, and there is none here: a reader that
  // did not check the file type first would hang.
  ASSERT_EQ(::mkfifo((tmp / "fifo.xml").c_str(), 0600), 0);
  // The archive itself and its checksum are sound; only the XML inside stops half way.
  write_zip(tmp / "cut.zip", {{"export.xml", whole.substr(0, whole.size() / 2)}});
  // A stored entry with one figure changed after the fact: the XML still reads, its checksum fails.
  write_zip(tmp / "damaged.zip", {{"export.xml", whole, false, true}});
  {
    // The entry is stored, not deflated, so its text can be found as it stands in the archive's
    // bytes. Offset 8 is the second digit, which turns 12 into 13 and keeps the length, so the
    // archive's offsets still hold.
    std::string bytes = testing::read_file(tmp / "damaged.zip");
    const auto at = bytes.find("value=\"12\"");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 8] = '3';
    write_file(tmp / "damaged.zip", bytes);
  }

  // Each text is the beginning of the expected message, since some go on with a position or a
  // parser's wording.
  const std::pair<std::string, std::string> cases[] = {
      {"broken.xml", "Apple Health XML parse error: not well-formed (invalid token) at line"},
      {"truncated.xml", "Apple Health XML parse error: "},
      {"garbage.xml", "Apple Health XML parse error: "},
      {"huge.xml", "Apple Health XML parse error: an element runs on for more than 4 MiB after byte "},
      {"cut.zip", "Apple Health XML parse error: "},
      {"damaged.zip", "Failed to extract xml: "},
      {"link.xml", "Failed to open XML: is a symbolic link"},
      {"folder.xml", "Failed to open XML: is a folder"},
      {"fifo.xml", "Failed to open XML: is not a regular file"},
  };
  for (const auto& [name, error] : cases) {
    auto days = read_apple_health_export((tmp / name).string());
    ASSERT_FALSE(days) << name;
    EXPECT_TRUE(days.error().to_string().starts_with(error)) << name << ": " << days.error().to_string();
  }
  // The intact document gives both its days, so the failures above come from the damage and not
  // from the records.
  EXPECT_EQ(read_ok(tmp / "export.xml").size(), 2u);
  EXPECT_FALSE(logs.lines().empty());
}

// A Food entry lists its caffeine inside the correlation and again at the top level; stages of one
// night with short waking gaps across midnight are one night under the day it began.
TEST(AppleHealthTest, FoodCaffeineCountsOnceAndANightStaysWhole) {
  testing::TempDir tmp;
  // The same string goes inside the correlation and at the top level, so the two copies agree in
  // every attribute.
  const std::string caffeine = record("HKQuantityTypeIdentifierDietaryCaffeine", "2024-01-15 09:00:00 +0100",
                                      "2024-01-15 09:00:00 +0100", "95", "mg");
  const std::string lone = record("HKQuantityTypeIdentifierDietaryCaffeine", "2024-01-15 15:00:00 +0100",
                                  "2024-01-15 15:00:00 +0100", "40", "mg");
  auto asleep = [](std::string_view start, std::string_view end, std::string_view stage) {
    return record("HKCategoryTypeIdentifierSleepAnalysis", start, end,
                  std::string("HKCategoryValueSleepAnalysisAsleep") + std::string(stage), "");
  };
  std::string body;
  body +=
      R"( <Correlation type="HKCorrelationTypeIdentifierFood" sourceName="Phone" startDate="2024-01-15 09:00:00 +0100" endDate="2024-01-15 09:00:00 +0100">)"
      "\n" +
      caffeine + " </Correlation>\n";
  body += caffeine;
  // Only inside a correlation: still counted, once.
  body +=
      R"( <Correlation type="HKCorrelationTypeIdentifierFood" sourceName="Phone" startDate="2024-01-15 15:00:00 +0100" endDate="2024-01-15 15:00:00 +0100">)"
      "\n" +
      lone + " </Correlation>\n";
  // The waking time from 23:50 to 00:05 and the ten minutes after 03:00 part the stages, so they
  // stay three spans instead of joining.
  body += asleep("2024-01-15 23:00:00 +0100", "2024-01-15 23:50:00 +0100", "Core");
  body += record("HKCategoryTypeIdentifierSleepAnalysis", "2024-01-15 23:50:00 +0100",
                 "2024-01-16 00:05:00 +0100", "HKCategoryValueSleepAnalysisAwake", "");
  body += asleep("2024-01-16 00:05:00 +0100", "2024-01-16 03:00:00 +0100", "Deep");
  body += asleep("2024-01-16 03:10:00 +0100", "2024-01-16 06:24:00 +0100", "REM");
  write_file(tmp / "export.xml", document(body));
  auto days = read_ok(tmp / "export.xml");
  // The stages after midnight are filed under the 15th with the rest of the night; a second day
  // here would mean that the night was split.
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].date, "2024-01-15");
  std::vector<std::string> kinds;
  double caffeine_mg = 0;
  for (const auto& span : days[0].spans) {
    // Positions 11 to 15 of a time such as "2024-01-15T23:00:00+01:00" are the hour and minute,
    // "23:00".
    kinds.push_back(span.kind + " " + span.start.substr(11, 5) + "-" + span.end.substr(11, 5));
    if (span.kind == "caffeine") caffeine_mg += span.value.value_or(0);
  }
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"caffeine 09:00-09:00", "caffeine 15:00-15:00", "asleep 23:00-23:50",
                                      "asleep 00:05-03:00", "asleep 03:10-06:24"}));
  // 95 and 40, each counted once. Counting the repeated 95 twice would give 230.
  EXPECT_DOUBLE_EQ(caffeine_mg, 135.0);
}

// A record over decades would fill thousands of days; a route that inflates far beyond its
// compressed size is not inflated whole. Both are counted as skipped.
TEST(AppleHealthTest, ImplausibleSpansAndRouteBombsAreSkippedAndCounted) {
  testing::TempDir tmp;
  std::string body;
  body += steps("1995-01-01 00:00:00 +0100", "2024-01-01 00:00:00 +0100", "1000000");
  body += record("HKQuantityTypeIdentifierHeartRate", "1700-01-01 00:00:00 +0000",
                 "2024-01-01 00:00:00 +0000", "70", "count/min");
  body += record("HKCategoryTypeIdentifierSleepAnalysis", "2024-01-01 22:00:00 +0100",
                 "2024-01-09 07:00:00 +0100", "HKCategoryValueSleepAnalysisAsleepCore", "");
  // This one crosses two midnights and is the reason why up to three days may come back, the 15th
  // to the 17th.
  body += steps("2024-01-15 08:00:00 +0100", "2024-01-17 07:00:00 +0100", "4700");  // 47 h: kept
  body += steps("2024-01-15 08:00:00", "2024-01-15 08:00:00", "1");                 // no offset
  body +=
      R"( <Workout workoutActivityType="HKWorkoutActivityTypeWalking" startDate="2024-01-15 09:00:00 +0100" endDate="2024-01-15 09:20:00 +0100">
  <FileReference path="/workout-routes/bomb.gpx"/>
 </Workout>
 <Workout workoutActivityType="HKWorkoutActivityTypeWalking" startDate="2024-01-15 10:00:00 +0100" endDate="2024-01-15 10:20:00 +0100">
  <FileReference path="/workout-routes/bomb.gpx"/>
 </Workout>
 <Workout workoutActivityType="HKWorkoutActivityTypeHiking" startDate="2024-01-01 09:00:00 +0100" endDate="2024-01-20 09:00:00 +0100"/>
)";
  // 32 MiB of one repeated point: some tens of kilobytes compressed.
  std::string bomb = R"(<gpx><trk><trkseg><trkpt lat="1.5" lon="2.5"></trkpt>)";
  // The padding is blanks after one readable point, so a reader that kept what it had seen before
  // refusing the route would still have a start to report.
  bomb.append(std::size_t{32} << 20, ' ');
  write_zip(tmp / "export.zip", {{"apple_health_export/export.xml", document(body)},
                                 {"apple_health_export/workout-routes/bomb.gpx", bomb}});
  // clear() keeps the capacity, so the 32 MiB are given back before the baseline is taken; held
  // memory would raise it and hide growth during the read.
  bomb.clear();
  bomb.shrink_to_fit();
  // The peak resident size is reset, so the read's own peak is what is measured.
  const bool measured = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
  const std::int64_t before = resident_kib("VmRSS:");
  ImportTally tally;
  auto days = read_apple_health_export((tmp / "export.zip").string(), &tally);
  ASSERT_TRUE(days) << days.error().to_string();
  // Without the reset, the peak would still include the building of the archive, so the check is
  // left out. The bound is in KiB and comes to 100 MiB.
  if (measured) {
    EXPECT_LT(resident_kib("VmHWM:") - before, 100 * 1024);
  }
  EXPECT_LE(days->size(), 3u);
  // A refused route leaves its workout in place but without any route point.
  for (const auto& day : *days)
    for (const auto& span : day.spans) EXPECT_FALSE(span.route_start) << day.date;
  // Read are five records and three workouts. Imported are the 47-hour steps and the two walks.
  // Too long are the steps since 1995, the heart rate since 1700, the sleep of over seven days and
  // the 19-day hike; unreadable is the one without an offset. The route is named by two workouts
  // but counted once, and it is no record, which is why 3 and 6 do not add up to 8.
  EXPECT_EQ(tally.summary(),
            "read 8 records, imported 3, skipped 6 (1 route too large, 4 too long, 1 unreadable)");
}

}  // namespace apple_health_test
}  // namespace tavrin::services::importers
