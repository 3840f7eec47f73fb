/*
 * Runs the round writer against a temporary vault and reads its file back, both key by key and
 * through the round summary. Covered are the merge over repeated writes, the restart from a broken
 * file and the JSON form of the destinations.
 */
#include "services/period_close/round_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "services/period_close/bookkeeping_test_vault.h"
#include "services/period_close/round_summary.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::period_close {
namespace {

constexpr std::string_view kRoundFile = "Notes/bookkeeping/round.md";

TEST(PeriodCloseRoundRecord, KeyOrderOverTwoWrites) {
  test_support::BookkeepingVault v;
  const std::string rel(kRoundFile);
  auto path = write_round_record(v.path(), {.status = "running"});
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, v / rel);
  EXPECT_EQ(v.keys(rel), (std::vector<std::string>{"kind", "status", "started_at", "updated_at"}));
  EXPECT_EQ(v.text(rel, "kind"), "period_close_round");
  const std::string started = v.text(rel, "started_at");
  EXPECT_TRUE(test_support::is_close_time(started));
  // The two times come from separate clock readings, `started_at` first, so they may differ even
  // on the first write.
  EXPECT_LE(started, v.text(rel, "updated_at"));
  EXPECT_TRUE(v.read(rel).ends_with("---\n\nRound state (managed by the period-close workflow).\n"));

  // A destinations list the scope tool wrote stays as found.
  std::string text = v.read(rel);
  // The single quotes make the JSON one YAML string. Written as a YAML list it would not count as
  // a text, and the summary would show no destinations.
  text.replace(text.find("started_at"), 0, "destinations: '[{\"period\":\"2026-05\"}]'\n");
  v.write(rel, text);
  const std::string updated = v.text(rel, "updated_at");
  ASSERT_TRUE(write_round_record(v.path(), {.current_activity = "Sweeping May", .scanned = "12"}));
  // Known keys keep their places; the two new ones are appended in the order of the writer's
  // table, not by name.
  EXPECT_EQ(v.keys(rel), (std::vector<std::string>{"kind", "status", "destinations", "started_at",
                                                   "updated_at", "current_activity", "scanned"}));
  EXPECT_EQ(v.text(rel, "started_at"), started);
  EXPECT_NE(v.text(rel, "updated_at"), updated);
  EXPECT_EQ(v.text(rel, "status"), "running");
  v.expect_pyyaml_texts(rel);
  auto summary = read_round_summary(v.path());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->scanned, "12");
  EXPECT_EQ(summary->destinations.size(), 1u);
}

TEST(PeriodCloseRoundRecord, ABrokenFileStartsAfresh) {
  test_support::BookkeepingVault v;
  const std::string rel(kRoundFile);
  // The unclosed bracket makes the whole mapping unreadable, so even the well-formed `started_at`
  // line is lost and the round gets a new start time.
  v.write(rel, "---\nstatus: [broken\nstarted_at: long ago\n---\n\nold body\n");
  ASSERT_TRUE(write_round_record(v.path(), {.produced = "3 lines"}));
  EXPECT_EQ(v.keys(rel), (std::vector<std::string>{"kind", "produced", "started_at", "updated_at"}));
  EXPECT_NE(v.text(rel, "started_at"), "long ago");
  EXPECT_THAT(v.read(rel), Not(HasSubstr("old body")));
  test_support::BookkeepingVault w;
  // Here the folder that can't be created is Notes/bookkeeping itself, as the round has no period
  // folder.
  w.write("Notes/bookkeeping", "");  // a file where the folder should be
  auto r = write_round_record(w.path(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Failed to create " + (w / "Notes/bookkeeping").string());
}

// An absent `books` or `status` leaves its key out rather than giving null, in the compact and the
// pretty style alike.
TEST(PeriodCloseRoundRecord, DestinationForms) {
  const std::vector<RoundDestination> list{{"harbour-tools", "2026-05", "done"},
                                           {std::nullopt, "2026-05", std::nullopt}};
  EXPECT_EQ(codec::to_json_text(list),
            R"([{"books":"harbour-tools","period":"2026-05","status":"done"},{"period":"2026-05"}])");
  EXPECT_EQ(codec::to_json_text(list, codec::JsonStyle::pretty),
            "[\n  {\n    \"books\": \"harbour-tools\",\n    \"period\": \"2026-05\",\n    \"status\": "
            "\"done\"\n  },\n"
            "  {\n    \"period\": \"2026-05\"\n  }\n]");
}

}  // namespace
}  // namespace tavrin::services::period_close
