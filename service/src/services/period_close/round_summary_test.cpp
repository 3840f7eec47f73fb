/*
 * Tests how round.md becomes a RoundSummary and how runs become an ordered list of destinations.
 * The reading test rewrites round.md several times in one vault, so each read must reflect the
 * file as it now stands. Comparing through JSON text also shows which absent fields appear as
 * null. The ordering test works on values built in memory and needs no vault.
 */
#include "services/period_close/round_summary.h"

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "services/period_close/bookkeeping_test_vault.h"

namespace tavrin::services::period_close {
namespace {

TEST(PeriodCloseRoundSummary, ReadsTextsAndDestinations) {
  test_support::BookkeepingVault v;
  EXPECT_FALSE(read_round_summary(v.path()));
  v.write("Notes/bookkeeping/round.md",
          "---\nkind: period_close_round\nstatus: running\ncurrent_activity: Sweeping May\nswept_from: "
          "'2026-04-01'\n"
          "swept_to: 2026-05-31\nscanned: 12\nproduced: '3'\n"
          "destinations: "
          "'[{\"period\":\"2026-05\"},{\"books\":\"acme\",\"period\":\"2026-06\",\"status\":\"done\"}]'\n"
          "started_at: s\nupdated_at: ''\n---\n\nRound state (managed by the period-close workflow).\n");
  auto r = read_round_summary(v.path());
  ASSERT_TRUE(r);
  // The unquoted scanned: 12 is a YAML number, not a text, so it reads as null, while the quoted
  // '3' is kept; the empty updated_at is null as well.
  EXPECT_EQ(codec::to_json_text(*r),
            R"({"status":"running","current_activity":"Sweeping May","swept_from":"2026-04-01",)"
            R"("swept_to":"2026-05-31","scanned":null,"produced":"3","destinations":[{"period":"2026-05"},)"
            R"({"books":"acme","period":"2026-06","status":"done"}],"started_at":"s","updated_at":null})");
  // A destination without a period makes the whole list empty, yet status is still read.
  v.write("Notes/bookkeeping/round.md", "---\nstatus: paused\ndestinations: '[{\"books\":\"acme\"}]'\n---\n");
  r = read_round_summary(v.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "paused");
  EXPECT_TRUE(r->destinations.empty());
  v.write("Notes/bookkeeping/round.md", "---\nstatus: [broken\n---\n");
  r = read_round_summary(v.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(codec::to_json_text(*r), codec::to_json_text(RoundSummary{}));
}

TEST(PeriodCloseRoundScope, OpenRunsByPeriodThenBooks) {
  auto run = [](std::string period, std::optional<std::string> books, std::optional<std::string> status) {
    RunSummary r;
    r.period = std::move(period);
    r.books = std::move(books);
    r.status = std::move(status);
    return r;
  };
  using D = RoundDestination;
  EXPECT_EQ(round_scope_from_runs({run("2026-06", std::nullopt, "running"), run("2026-05", "acme", "done"),
                                   run("2026-05", "beta", "review")}),
            (std::vector<D>{{"beta", "2026-05", "review"}, {std::nullopt, "2026-06", "running"}}));
  // "2026" sorts before "2026-05" as its prefix, "Done" is not "done" and so still counts as open,
  // and within a period no books come first, then "Acme" before "acme" by byte order.
  EXPECT_EQ(round_scope_from_runs({run("2026-05", "acme", "sent"), run("2026-05", std::nullopt, std::nullopt),
                                   run("2026", "b", "Done"), run("2026-05", "Acme", "running")}),
            (std::vector<D>{{"b", "2026", "Done"},
                            {std::nullopt, "2026-05", std::nullopt},
                            {"Acme", "2026-05", "running"},
                            {"acme", "2026-05", "sent"}}));
  EXPECT_EQ(codec::to_json_text(D{std::nullopt, "2026-05", std::nullopt}), R"({"period":"2026-05"})");
}

}  // namespace
}  // namespace tavrin::services::period_close
