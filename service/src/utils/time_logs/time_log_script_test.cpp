// The parser script as the service embeds it, run in QuickJS: the case tables that node runs
// too, generated logs parsed alike in QuickJS and node, the row limit, and the zone table
// against the system's zoneinfo.
#include "utils/time_logs/time_log_script.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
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
  return std::string(root ? root : ".") + "/service/src/utils/time_logs/js";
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
  for (const char* support : {"time_log_script_cases.js", "time_log_generator.js"}) {
    auto loaded = (*engine)->evaluate(read_file(js_dir() + "/" + support), support);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().to_string();
  }
  return std::move(*engine);
}

// Runs every case of a table in `js_dir()` through the script's global `runner`, with the
// table's local zone and clock, and hands each case and the runner's JSON reply to `check`.
// Ordered JSON keeps each case's keys as written, since some runners compare key order.
template <class Check>
void run_case_table(const std::string& file, const char* runner, Check check) {
  const auto table = nlohmann::ordered_json::parse(read_file(js_dir() + "/" + file));
  const std::string local_zone = table.at("localTimeZone").get<std::string>();
  timefmt::ScopedTz tz(local_zone.c_str());
  tzset();
  auto engine = script_engine();
  const std::string now = std::to_string(table.at("now").get<long long>());
  for (const auto& test_case : table.at("cases")) {
    SCOPED_TRACE(test_case.at("name").get<std::string>());
    const std::string case_json = test_case.dump();
    std::array<std::string_view, 2> args{case_json, now};
    auto result = engine->call(runner, args);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    check(test_case, nlohmann::json::parse(*result));
  }
}

TEST(TimeLogScript, CaseTable) {
  run_case_table(
      "time_log_script_cases.json", "__runTimeLogCase", [](const auto& test_case, const auto& got) {
        nlohmann::json expected = nlohmann::json::array();
        for (const auto& step : test_case.at("steps"))
          expected.push_back(nlohmann::json::parse(step.at("expect").dump()));
        EXPECT_EQ(got, expected) << "got:      " << got.dump() << "\nexpected: " << expected.dump();
      });
  tzset();  // back to the zone of the process
}

// Golden parse results: the result text byte for byte, and the time-marked text.
TEST(TimeLogScript, ParseResultTable) {
  run_case_table("time_log_parse_cases.json", "__runTimeLogParseCase", [](const auto&, const auto& reply) {
    const auto& got = reply.at("got");
    const auto& want = reply.at("want");
    for (const auto& [key, value] : want.items()) {
      EXPECT_EQ(got.at(key), value) << key << "\ngot:  " << got.at(key).dump() << "\nwant: " << value.dump();
    }
  });
  tzset();
}

// A log of one start line and `entries` log comments a quarter of an hour apart.
std::string quarter_hour_log(int entries) {
  std::string log = "start 2024-01-15 09:00";
  time_t at = 1705309200;  // 2024-01-15 09:00 UTC
  char marker[32];
  for (int k = 0; k < entries; ++k) {
    at += 900;
    struct tm fields {};
    gmtime_r(&at, &fields);
    std::strftime(marker, sizeof marker, "%Y-%m-%d %H:%M", &fields);
    log += "\n";
    log += marker;
    log += ", task " + std::to_string(k);
  }
  return log;
}

// The marking pass fails a log at its 100,000th time-marked row and reads 99,999 whole.
TEST(TimeLogScript, ALogHoldsAtMost99999Rows) {
  auto engine = script_engine();
  for (int rows : {99999, 100000}) {
    SCOPED_TRACE(rows);
    nlohmann::ordered_json content = nlohmann::ordered_json::array();
    std::istringstream lines(quarter_hour_log(rows - 1));
    for (std::string line; std::getline(lines, line);) content.push_back(line);
    nlohmann::ordered_json failure = nullptr;
    if (rows == 100000) failure = {{"message", "Time log exceeds maximum allowed size"}, {"data", nullptr}};
    const std::string case_json =
        nlohmann::ordered_json{{"content", content}, {"markingFailure", failure}}.dump();
    const std::string now = "1717984800";
    std::array<std::string_view, 2> args{case_json, now};
    auto reply = engine->call("__runTimeLogParseCase", args);
    ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
    const auto checked = nlohmann::json::parse(*reply);
    EXPECT_EQ(checked.at("got"), checked.at("want"));
  }
}

// Everything a command prints on its standard output; nullopt when it cannot be run or fails.
std::optional<std::string> command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Seeded generated logs, from well-formed to broken, parse to the same result texts in QuickJS
// and in node; none makes the script fail unexpectedly.
TEST(TimeLogScript, GeneratedLogsParseAlikeInQuickJsAndNode) {
  const std::string seed = "20240115", count = "200", now = "1717984800", local_zone = "America/New_York";
  timefmt::ScopedTz tz(local_zone.c_str());
  tzset();
  auto engine = script_engine();
  std::array<std::string_view, 3> args{seed, count, now};
  auto in_quickjs = engine->call("__generatedTimeLogResults", args);
  tzset();
  ASSERT_TRUE(in_quickjs.has_value()) << in_quickjs.error().to_string();
  const auto quickjs_logs = nlohmann::json::parse(*in_quickjs);
  ASSERT_EQ(quickjs_logs.size(), 200u);
  std::set<std::string> statuses;
  for (const auto& log : quickjs_logs) {
    const auto result = nlohmann::json::parse(log[2].get<std::string>());
    statuses.insert(result.at("status").get<std::string>());
    for (const auto& error : result.at("errors")) {
      EXPECT_NE(error.at("ref"), "unexpected-error") << log[1].get<std::string>() << "\n" << error.dump();
    }
  }
  EXPECT_EQ(statuses, (std::set<std::string>{"OK", "Warnings", "Failed"}))
      << "the generator lost its variety";

  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not on PATH";
  auto in_node = command_output("node '" + js_dir() + "/time_log_differential.mjs' " + seed + " " + count +
                                " " + now + " " + local_zone);
  ASSERT_TRUE(in_node.has_value()) << "node failed";
  const auto node_logs = nlohmann::json::parse(*in_node);
  ASSERT_EQ(node_logs.size(), quickjs_logs.size());
  for (size_t k = 0; k < node_logs.size(); ++k) {
    ASSERT_EQ(quickjs_logs[k][2], node_logs[k][2])
        << "log " << k << " with options " << quickjs_logs[k][0] << ":\n"
        << quickjs_logs[k][1].get<std::string>();
  }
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
  constexpr std::int64_t kFrom = -2208988800;                   // 1900-01-01
  constexpr std::int64_t kTo = 4133980799;                      // 2100-12-31 23:59:59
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
      const int expected = zone && instants[k] < kListedUntil
                               ? zone->offset_at(timefmt::Instant{instants[k], 0})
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
