// The parser script as the service embeds it, run in QuickJS: the case table that node runs
// too, and the zone table against the system's zoneinfo.
#include "utils/time_logs/time_log_script.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "time/scoped_tz.h"
#include "time/time_zone.h"
#include "utils/time_logs/js_engine.h"

namespace tavrin::time_logs {
namespace {

std::string js_dir() {
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  return std::string(root ? root : ".") + "/core-lib/src/utils/time_logs/js";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unique_ptr<JsEngine> script_engine() {
  auto engine = JsEngine::create();
  EXPECT_TRUE(engine.has_value());
  auto script = (*engine)->evaluate(time_log_script(), "time_log_parser.js");
  EXPECT_TRUE(script.has_value()) << script.error().to_string();
  auto cases = (*engine)->evaluate(read_file(js_dir() + "/time_log_script_cases.js"), "time_log_script_cases.js");
  EXPECT_TRUE(cases.has_value()) << cases.error().to_string();
  return std::move(*engine);
}

void run_case_table() {
  const auto table = nlohmann::json::parse(read_file(js_dir() + "/time_log_script_cases.json"));
  const std::string local_zone = table.at("localTimeZone").get<std::string>();
  timefmt::ScopedTz tz(local_zone.c_str());
  tzset();
  auto engine = script_engine();
  const std::string now = std::to_string(table.at("now").get<long long>());
  for (const auto& test_case : table.at("cases")) {
    SCOPED_TRACE(test_case.at("name").get<std::string>());
    const std::string case_json = test_case.dump();
    std::array<std::string_view, 2> args{case_json, now};
    auto result = engine->call("__runTimeLogCase", args);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    nlohmann::json expected = nlohmann::json::array();
    for (const auto& step : test_case.at("steps")) expected.push_back(step.at("expect"));
    const auto got = nlohmann::json::parse(*result);
    EXPECT_EQ(got, expected) << "got:      " << got.dump() << "\nexpected: " << expected.dump();
  }
}

TEST(TimeLogScript, CaseTable) {
  run_case_table();
  tzset();  // back to the zone of the process
}

std::vector<std::string> zone_names() {
  std::istringstream zi(read_file("/usr/share/zoneinfo/tzdata.zi"));
  std::vector<std::string> names;
  std::string line;
  while (std::getline(zi, line)) {
    std::istringstream fields(line);
    std::string kind, first, second;
    fields >> kind >> first >> second;
    if (kind == "Z") names.push_back(first);
    if (kind == "L") names.push_back(second);
  }
  return names;
}

std::vector<std::int64_t> split_numbers(const std::string& text) {
  std::vector<std::int64_t> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stoll(item));
  return out;
}

// The C library's offset at `t` in the zone that TZ names.
int libc_offset(std::int64_t t) {
  const time_t when = static_cast<time_t>(t);
  struct tm local {};
  localtime_r(&when, &local);
  return static_cast<int>(local.tm_gmtoff);
}

// Every name of the system's database gives the offsets that the system's zoneinfo gives, one
// second before and at each clock change and on a grid from 1900 to 2100. The zone files list
// clock changes up to 2037 and a rule for the years after; timefmt stops at the last listed
// change, so from 2038 on the C library's reading of the same files is the reference.
TEST(TimeLogScript, ZoneOffsetsMatchTheSystemZoneinfo) {
  const auto names = zone_names();
  ASSERT_GT(names.size(), 500u);
  auto engine = script_engine();
  constexpr std::int64_t kFrom = -2208988800;  // 1900-01-01
  constexpr std::int64_t kTo = 4133980799;     // 2100-12-31 23:59:59
  constexpr std::int64_t kListedUntil = std::int64_t{1} << 31;  // 2038-01-19
  constexpr std::int64_t kStep = 20 * 86400 + 3 * 3600 + 17 * 60 + 11;
  int mismatched_zones = 0;
  for (const std::string& name : names) {
    // timefmt leaves out "Factory" (the placeholder zone of images not yet set up).
    auto zone = timefmt::TimeZone::named(name);
    if (!zone) {
      EXPECT_EQ(name, "Factory") << name << " is missing from timefmt";
    }
    const std::string from = std::to_string(kFrom), to = std::to_string(kTo);
    std::array<std::string_view, 3> range{name, from, to};
    auto transitions = engine->call("__zoneTransitions", range);
    ASSERT_TRUE(transitions.has_value()) << name << ": " << transitions.error().to_string();
    std::vector<std::int64_t> instants;
    for (std::int64_t t : split_numbers(*transitions)) {
      instants.push_back(t - 1);
      instants.push_back(t);
    }
    for (std::int64_t t = kFrom; t <= kTo; t += kStep) instants.push_back(t);
    std::string list;
    for (std::int64_t t : instants) list += (list.empty() ? "" : ",") + std::to_string(t);
    std::array<std::string_view, 2> args{name, list};
    auto offsets = engine->call("__zoneOffsets", args);
    ASSERT_TRUE(offsets.has_value()) << name << ": " << offsets.error().to_string();
    const auto script_offsets = split_numbers(*offsets);
    ASSERT_EQ(script_offsets.size(), instants.size()) << name;
    timefmt::ScopedTz tz((":" + name).c_str());
    tzset();
    for (size_t k = 0; k < instants.size(); ++k) {
      const int expected = zone && instants[k] < kListedUntil ? zone->offset_at(timefmt::Instant{instants[k], 0})
                                                              : libc_offset(instants[k]);
      if (script_offsets[k] != expected) {
        ADD_FAILURE() << name << " at " << instants[k] << ": script " << script_offsets[k] << ", zoneinfo "
                      << expected;
        ++mismatched_zones;
        break;
      }
    }
    if (mismatched_zones >= 10) break;
  }
  tzset();
}

}  // namespace
}  // namespace tavrin::time_logs
