/*
 * Checks the zone choice, the time-log report and the month timeline by calling the plain
 * functions directly, without the coroutines around them. Logs, links, the index and the
 * configuration are written into a fresh temporary folder, and the service's folders are
 * redirected there for the length of a test. Outcomes are compared as JSON, where isError marks a
 * result the agent reads and protocol_error a failed call. Report texts are matched exactly where
 * the layout matters and by their ends where a system message or a path varies.
 */
#include "mcp/tools/time/time_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "mcp/tool_support/tool_test_host.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

TEST(TimeLogZone, GivenElseTheLinkBehindLocaltimeElseUtc) {
  testing::TempDir dir;
  const fs::path linked = dir.path() / "linked";
  // Only the link's text is read, so the test passes on a machine without this zone file.
  fs::create_symlink("/usr/share/zoneinfo/Europe/Oslo", linked);
  const fs::path relative = dir.path() / "relative";
  // A relative target with a name of three parts: everything after the zoneinfo folder is kept.
  fs::create_symlink("../usr/share/zoneinfo/America/Argentina/Buenos_Aires", relative);
  const fs::path plain = dir.path() / "plain";
  testing::write_file(plain, "TZif");
  const fs::path odd = dir.path() / "odd";
  // A link, but with no zoneinfo folder in its target, so "Oslo" alone is not taken for a zone.
  fs::create_symlink("/opt/zones/Oslo", odd);

  // A given zone wins even where the link would have named another.
  EXPECT_EQ(time_log_zone("Asia/Tokyo", linked), "Asia/Tokyo");
  EXPECT_EQ(time_log_zone(std::nullopt, linked), "Europe/Oslo");
  EXPECT_EQ(time_log_zone(std::nullopt, relative), "America/Argentina/Buenos_Aires");
  EXPECT_EQ(time_log_zone(std::nullopt, plain), "UTC");
  EXPECT_EQ(time_log_zone(std::nullopt, odd), "UTC");
  EXPECT_EQ(time_log_zone(std::nullopt, dir.path() / "missing"), "UTC");
}

class ParseTslogTest : public ::testing::Test {
 protected:
  ParseTslogTest()
      : folders_(testing::test_folders(dir_.path(), dir_.path() / "data", dir_.path() / "cfg")) {}

  nlohmann::json parse(const fs::path& file) {
    // The zone is fixed to UTC so that the results do not depend on the machine's own.
    return tool_outcome_json(run_parse_tslog(server_, {file.string(), std::string("UTC")}));
  }

  // Must stay declared before folders_, whose constructor argument uses its path. Members are
  // destroyed in reverse, so the redirect ends before the folder goes.
  testing::TempDir dir_;
  utils::ScopedServiceFolders folders_;
  McpToolServer server_;
};

// Two days: one line per day in date order, the sums of each entry's hours and of its rounded
// hours (three 20-minute entries: 1.00 against 0.99), and the entries as pretty JSON.
TEST_F(ParseTslogTest, ReportsTotalsADayPerLineAndTheEntries) {
  // Day one runs from 09:00 to 11:40 with a pause from 10:30 to 11:00: 1.50h and 0.67h, together
  // 2.17h.
  const fs::path log = dir_.path() / "work.ts";
  testing::write_file(log,
                      "start 2024-01-15 09:00\n10:30, first day\npause->11:00\n11:40, more\n"
                      "start 2024-01-16 09:00\n09:20, a\n09:40, b\n10:00, c\n");
  auto got = parse(log);
  ASSERT_EQ(got["isError"], false) << got;
  const std::string text = got["content"][0]["text"];
  const std::string head = "## Parse Result: " + log.string() + "\n";
  ASSERT_TRUE(text.starts_with(head)) << text;
  const auto summary = text.find("### Per-Day Summary\n");
  // Anchors on the first key of the first entry, which also pins the indentation of the pretty
  // JSON.
  const auto entries = text.find("\n\n### Entries (JSON)\n```json\n[\n  {\n    \"gmtTimestamp\": ");
  ASSERT_NE(summary, std::string::npos) << text;
  ASSERT_NE(entries, std::string::npos) << text;
  // Compares everything between the two headings, so an extra day line or a wrong order would fail
  // too.
  EXPECT_EQ(text.substr(summary, entries - summary),
            "### Per-Day Summary\n  2024-01-15: 2.17h tracked, 2.17h rounded\n  2024-01-16: 1.00h tracked, "
            "0.99h rounded");
  EXPECT_TRUE(text.ends_with("\n  }\n]\n```")) << text;
  // The total is of tracked hours over both days: 2.1667 and 1.00 give 3.17. The blank before the
  // newline is part of the format.
  EXPECT_THAT(text, HasSubstr("Total hours: 3.17 (tracked) \nDate range: ")) << text;
}

TEST_F(ParseTslogTest, EmptyBrokenCutAndHugeLogsStillAnswer) {
  const fs::path empty = dir_.path() / "empty.ts";
  testing::write_file(empty, "");
  auto got = parse(empty);
  ASSERT_EQ(got["isError"], false) << got;
  const std::string text = got["content"][0]["text"];
  EXPECT_THAT(text, HasSubstr("| Entries: 0 | Sessions: 0 |")) << text;
  // No day lines leaves an empty string between the heading's newline and the two that follow,
  // hence three newlines in a row.
  EXPECT_THAT(text, HasSubstr("### Per-Day Summary\n\n\n### Entries (JSON)\n```json\n[]\n```")) << text;

  const fs::path broken = dir_.path() / "broken.ts";
  testing::write_file(broken, "this is no log at all\n");
  got = parse(broken);
  // Text the parser can make nothing of is still reported, not turned into a failed call.
  EXPECT_EQ(got["isError"], false) << got;

  // A log cut off inside a line, and one entry of a megabyte, are read as they stand.
  const fs::path cut = dir_.path() / "cut.ts";
  testing::write_file(cut, "start 2024-01-15 09:00\n10:30, first\n11:1");
  got = parse(cut);
  EXPECT_EQ(got["isError"], false) << got;
  // The cut line "11:1" counts as an entry beside the 10:30 one.
  EXPECT_THAT(got["content"][0]["text"].get<std::string>(), HasSubstr("| Entries: 2 |")) << got;
  const fs::path huge = dir_.path() / "huge.ts";
  // 1 << 20 is 1048576 characters in one description. The hours must come out as for a short one:
  // 09:00 to 10:30 is 1.50.
  testing::write_file(huge, "start 2024-01-15 09:00\n10:30, " + std::string(1 << 20, 'x') + "\n");
  got = parse(huge);
  EXPECT_EQ(got["isError"], false);
  EXPECT_THAT(got["content"][0]["text"].get<std::string>(),
              HasSubstr("  2024-01-15: 1.50h tracked, 1.50h rounded"));
}

TEST_F(ParseTslogTest, UnreadableFilesAreProtocolErrors) {
  const fs::path missing = dir_.path() / "missing.ts";
  auto got = parse(missing);
  ASSERT_TRUE(got.contains("protocol_error")) << got;
  // The JSON-RPC code for an internal error.
  EXPECT_EQ(got["protocol_error"]["code"], -32603);
  EXPECT_TRUE(got["protocol_error"]["message"].get<std::string>().starts_with("Failed to read file '" +
                                                                              missing.string() + "': "))
      << got;

  // A FIFO is refused at once instead of waiting for a writer.
  const fs::path fifo = dir_.path() / "fifo.ts";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  got = parse(fifo);
  EXPECT_TRUE(got["protocol_error"]["message"].get<std::string>().starts_with("Failed to read file '" +
                                                                              fifo.string() + "': "))
      << got;

  const fs::path latin1 = dir_.path() / "latin1.ts";
  // The byte E9 opens a three-byte sequence in UTF-8, but a newline follows it, so the file is not
  // valid UTF-8 and the read fails before any parsing.
  testing::write_file(latin1, "start 2024-01-15 09:00\n10:30, caf\xE9\n");
  got = parse(latin1);
  EXPECT_EQ(got["protocol_error"]["code"], -32603) << got;

  // A relative path is the guard's refusal, as a result the agent reads.
  got = tool_outcome_json(run_parse_tslog(server_, {"work.ts", std::nullopt}));
  // The guard runs before the zone is chosen or the file is opened, so neither the unset zone nor
  // the missing file plays a part.
  EXPECT_EQ(got["isError"], true);
  EXPECT_EQ(got["content"][0]["text"],
            "Refused: `work.ts` is not an absolute path. Give the full path, inside the vault.");
}

TEST(MonthTimelineTool, NoIndexIsAProtocolErrorAndAMonthInWordsTheBuildersRefusal) {
  testing::TempDir dir;
  utils::ScopedServiceFolders folders(
      testing::test_folders(dir.path(), dir.path() / "data", dir.path() / "cfg"));
  McpToolServer server;
  // Nothing exists at this path yet, which is what the first call needs; the index is created
  // there further down.
  server.index_path = dir.path() / "cache" / "registry_index.sqlite";
  auto missing = tool_outcome_json(run_month_timeline(server, {"2026-05"}));
  EXPECT_EQ(missing["protocol_error"]["code"], -32603);
  EXPECT_TRUE(
      missing["protocol_error"]["message"].get<std::string>().starts_with("SQLite index not found at "))
      << missing;

  services::RegistryOpenOptions options;
  // Supplies an empty list of identities, so opening the registry needs none from the machine.
  options.identities = [] { return Result<std::vector<models::Identity>>(std::vector<models::Identity>{}); };
  // Creates the index at the path the tool opens, so the calls after this get past the error
  // above.
  ASSERT_TRUE(services::open_registry_database(dir.path() / "Registry", server.index_path, options));
  // Goes into the cfg folder named to test_folders above, with the temporary folder as
  // tavrin_path.
  testing::write_file(
      dir.path() / "cfg" / "config.json",
      R"({"onboarding_complete":true,"onboarding_step":0,"tavrin_path":")" + dir.path().string() +
          R"(","selected_assets":[],"photos_permission_granted":false,"full_disk_access_granted":false})");
  // The index opens now, so this refusal comes from the builder's reading of the month.
  auto words = tool_outcome_json(run_month_timeline(server, {"May 2026"}));
  EXPECT_EQ(words["isError"], true) << words;
  EXPECT_EQ(words["content"][0]["text"], "not a month: May 2026 (YYYY-MM)");

  // The blanks and the newline around the month must be trimmed before it is read.
  auto month = tool_outcome_json(run_month_timeline(server, {" 2026-02 \n"}));
  ASSERT_EQ(month["isError"], false) << month;
  const std::string text = month["content"][0]["text"];
  // An empty registry has no day to show, so all 28 days of February 2026 are listed as empty,
  // from the 1st here to the 28th below.
  EXPECT_TRUE(text.starts_with(
      "{\n  \"month\": \"2026-02\",\n  \"days\": [],\n  \"empty_days\": [\n    \"2026-02-01\","))
      << text;
  // At least one source must be listed as not connected, but which ones is left open.
  EXPECT_THAT(
      text, HasSubstr("\"2026-02-28\"\n  ],\n  \"sources_this_month\": [],\n  \"not_connected\": [\n    \""))
      << text;
  EXPECT_TRUE(text.ends_with("\"\n  ]\n}")) << text;
}

}  // namespace
}  // namespace tavrin::mcp
