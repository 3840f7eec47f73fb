/*
 * Exercises the outline with small hand-made ledger rows, checking the order of groups, their
 * totals and which rows are held back as unnamed. Most grouping checks reduce the result to names
 * and row counts, so a failure shows the order at a glance. The remaining tests cover further
 * axes, sorting by date, the wording of action counts and the state of a round.
 */
#include "decisions/money_chart/outline.h"

#include <gtest/gtest.h>

#include "decisions/i18n/plural_text.h"

namespace tavrin::decisions {
namespace {

const UiLocale kOutlineEnglish{"en", std::nullopt};

// Leaves the date and the extra columns at their defaults; tests that need them set them
// afterwards.
MoneyRow outline_row(std::string id, std::string category, std::int64_t cents,
                     RowCertainty::Kind certainty = RowCertainty::Kind::named) {
  MoneyRow row;
  row.id = std::move(id);
  row.category = std::move(category);
  row.amount_cents = cents;
  row.certainty.kind = certainty;
  return row;
}

std::vector<std::pair<std::string, std::size_t>> group_shapes(const std::vector<OutlineGroup>& groups) {
  std::vector<std::pair<std::string, std::size_t>> shapes;
  for (const OutlineGroup& group : groups) shapes.emplace_back(group.name, group.rows.size());
  return shapes;
}

TEST(OutlineTest, GroupsByTheAxis) {
  using Shapes = std::vector<std::pair<std::string, std::size_t>>;
  // Rent comes second here but first in the rows, so the expected order can only come from the
  // axis.
  const std::vector<std::string> values = {"Groceries", "Rent"};
  std::vector<MoneyRow> rows = {outline_row("r1", "Rent", -100000), outline_row("r2", "Fun", -2000),
                                outline_row("r3", "Groceries", -5000), outline_row("r4", "Fun", -1000)};
  const auto groups = outline_groups(rows, "category", values, {}, kOutlineEnglish);
  EXPECT_EQ(group_shapes(groups), (Shapes{{"Groceries", 1}, {"Rent", 1}, {"Fun", 2}}));
  // Fun is not an axis value, so it follows the listed ones; its total is -2000 - 1000.
  EXPECT_EQ(groups[2].total_cents, -3000);
  EXPECT_FALSE(groups[2].unnamed);

  // An unnamed row, a row without a value and a guess: "Not yet named" first, the guess grouped.
  rows.push_back(outline_row("r5", "Rent", -700, RowCertainty::Kind::unnamed));
  rows.push_back(outline_row("r6", "", -300));
  rows.push_back(outline_row("r7", "Fun", -100, RowCertainty::Kind::guess));
  // The row without an amount still counts as a row of Fun, giving three rows, but adds nothing to
  // the total, which stays at -3000.
  rows.back().amount_cents.reset();
  // No axis field means the same as "category", so the earlier groups keep their order behind the
  // unnamed one.
  const auto with_unnamed = outline_groups(rows, std::nullopt, values, {}, kOutlineEnglish);
  EXPECT_EQ(group_shapes(with_unnamed),
            (Shapes{{"Not yet named", 2}, {"Groceries", 1}, {"Rent", 1}, {"Fun", 3}}));
  EXPECT_TRUE(with_unnamed[0].unnamed);
  // r5 and r6 together: -700 - 300. r5 lands here although it has the category Rent, because its
  // certainty decides first.
  EXPECT_EQ(with_unnamed[0].total_cents, -1000);
  EXPECT_EQ(with_unnamed[3].total_cents, -3000);

  // A settling Rent row stays unnamed, and its empty Rent group is still listed, last.
  const auto settling =
      outline_groups({rows[0], rows[1], rows[2]}, "category", values, {"r1"}, kOutlineEnglish);
  // Fun stands before Rent although only Rent is an axis value: empty groups are added after all
  // groups that have rows.
  EXPECT_EQ(group_shapes(settling),
            (Shapes{{"Not yet named", 1}, {"Groceries", 1}, {"Fun", 1}, {"Rent", 0}}));
  EXPECT_EQ(settling[3].total_cents, 0);
}

TEST(OutlineTest, FurtherAxesAndRowOrder) {
  MoneyRow trip = outline_row("a", "Eating out", -8640);
  trip.extras = {{"holiday", "Rome"}};
  MoneyRow home = outline_row("b", "Groceries", -5420);
  home.extras = {{"Holiday", "x"}};  // the field is matched exactly
  EXPECT_EQ(row_axis_value(trip, "holiday"), "Rome");
  EXPECT_EQ(row_axis_value(home, "holiday"), "");
  EXPECT_EQ(row_axis_value(home, "category"), "Groceries");
  const auto groups = outline_groups({trip, home}, "holiday", {"Rome"}, {}, kOutlineEnglish);
  ASSERT_EQ(groups.size(), 2u);
  // This row has no value in the exactly named column, so it goes to the unnamed group at the
  // front, even though its certainty is named.
  EXPECT_EQ(groups[0].rows, std::vector<MoneyRow>{home});
  EXPECT_EQ(groups[1].name, "Rome");

  std::vector<MoneyRow> rows = {outline_row("c", "", 0, RowCertainty::Kind::unnamed),
                                outline_row("b", "", 0, RowCertainty::Kind::unnamed),
                                outline_row("a", "x", 0, RowCertainty::Kind::named)};
  // Both unnamed rows share a date, so the id decides and "b" overtakes "c", which comes first in
  // the input. The named row "a" is left out.
  rows[0].date = "2026-08-02";
  rows[1].date = "2026-08-02";
  std::vector<std::string> ids;
  for (const MoneyRow& row : unnamed_rows_by_date(rows)) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c"}));

  EXPECT_EQ(default_money_axis(kOutlineEnglish), (MoneyAxis{"the usual", "category", {}}));
}

TEST(OutlineTest, ActionsLabelsAndRoundState) {
  struct Case {
    const char* note;
    const char* label;
  };
  // Only the first word counts, whether digits or a number word. Zero and negative numbers are
  // accepted as counts, while words stop at five, so "six things" comes back as written. The
  // leading space in " 3" leaves an empty first word.
  const Case cases[] = {
      {"3 actions", "3 actions"},
      {"Three things to do", "3 actions"},
      {"one", "1 action"},
      {"0 left", "0 actions"},
      {"-2 x", "-2 actions"},
      {"no actions yet", "no actions yet"},
      {" 3", " 3"},
      {"six things", "six things"},
  };
  for (const Case& c : cases) EXPECT_EQ(ledger_actions_label(c.note, kOutlineEnglish), c.label) << c.note;
  // Russian 21 is "one", whose text comes from English until Russian has its own; a key nobody
  // has shows its marker.
  EXPECT_EQ(ledger_actions_label("21", {"ru", std::nullopt}), "21 action");
  // Russian plural rules put 25 in a different form from 21, and here too the English text stands
  // in.
  EXPECT_EQ(ledger_actions_label("25", {"ru", std::nullopt}), "25 actions");
  EXPECT_EQ(ledger_actions_label("1", {"sv", "FI"}), "1 action");
  EXPECT_EQ(plural_count_text("money", "nothing_here", 2, {}, kOutlineEnglish), "⟦money.nothing_here⟧");

  // Three open questions do not stop a running round, while in the waiting state two are enough to
  // do so.
  EXPECT_TRUE(round_is_moving("running", 3));
  EXPECT_TRUE(round_is_moving("waiting-on-you", 0));
  EXPECT_FALSE(round_is_moving("waiting-on-you", 2));
  EXPECT_FALSE(round_is_moving("Running", 0));
  EXPECT_FALSE(round_is_moving(std::nullopt, 0));
}

}  // namespace
}  // namespace tavrin::decisions
