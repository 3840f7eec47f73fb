// The sets-of-books tools over a scratch vault: both listings empty and filled, the refusals of
// each layout, the set file and work folder `create_set` names, and promotion of the unnamed
// bookkeeping set before the second set is made.
#include "mcp/tools/books_sets.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "mcp/tool_support/question_cards_test_support.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;
using question_test_support::tool_answer_text;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

class BooksSetsToolsTest : public question_test_support::QuestionCardVault {
 protected:
  ToolOutcome create_set_named(std::string name, std::optional<std::string> prose = std::nullopt) {
    CreateSetParams p;
    p.name = std::move(name);
    p.prose = std::move(prose);
    p.recipient = "ignored";  // the money layout keeps no recipient
    return run_create_set(server_, p);
  }
  ToolOutcome create_books(std::string name, std::optional<std::string> promote = std::nullopt) {
    PeriodCloseCreateBooksParams p;
    p.name = std::move(name);
    p.promote_existing_as = std::move(promote);
    return run_period_close_create_books(server_, p);
  }
  fs::path bookkeeping() const { return vault_ / "Notes" / "bookkeeping"; }
};

TEST_F(BooksSetsToolsTest, ListingsOfAVaultWithoutSetsAndWithThem) {
  const std::string empty_money =
      "ok: {\n  \"file\": \"Notes/money/sets\",\n  \"kind\": \"money\",\n  \"sets\": [],\n  \"unnamed_set\": "
      "\"Notes/money\",\n  \"unnamed_set_stays\": true\n}";
  EXPECT_EQ(tool_answer_text(run_list_sets(server_)), empty_money);
  EXPECT_EQ(tool_answer_text(run_period_close_list_books(server_)), "ok: []");

  write_file(vault_ / "Notes/money/sets/summer-house.md", "---\nname: Summer House\n---\n");
  write_file(vault_ / "Notes/money/sets/acme.md", "---\nname: Acme AB\nrecipient: bookkeeper\n---\n");
  write_file(vault_ / "Notes/money/sets/rows.md", "---\nname: Not a set\n---\n");
  write_file(bookkeeping() / "books/northwind.md", "---\nname: Northwind Ltd\nrecipient: treasurer\n---\n");
  EXPECT_EQ(tool_answer_text(run_list_sets(server_)),
            "ok: {\n  \"file\": \"Notes/money/sets\",\n  \"kind\": \"money\",\n  \"sets\": [\n    {\n      "
            "\"name\": \"Acme AB\",\n      \"recipient\": \"bookkeeper\",\n      \"slug\": \"acme\"\n    "
            "},\n    {\n      \"name\": \"Summer House\",\n      \"recipient\": null,\n      \"slug\": "
            "\"summer-house\"\n    }\n  ],\n  \"unnamed_set\": \"Notes/money\",\n  \"unnamed_set_stays\": "
            "true\n}");
  EXPECT_EQ(tool_answer_text(run_period_close_list_books(server_)),
            "ok: [\n  {\n    \"slug\": \"northwind\",\n    \"name\": \"Northwind Ltd\",\n    \"recipient\": "
            "\"treasurer\"\n  }\n]");
}

TEST_F(BooksSetsToolsTest, CreateSetWritesOnlyTheSetFileAndNamesItsWorkFolder) {
  const fs::path sets = vault_ / "Notes" / "money" / "sets";
  EXPECT_EQ(tool_answer_text(create_set_named("  Northwind Design ", "  Its business account at Nordea.  ")),
            fmt::format("ok: created {}; its work goes in {}", (sets / "northwind-design.md").string(),
                        (vault_ / "Notes" / "money" / "northwind-design").string()));
  EXPECT_EQ(read_file(sets / "northwind-design.md"),
            "---\nname: Northwind Design\nslug: northwind-design\n---\n\nIts business account at Nordea.\n");
  EXPECT_FALSE(fs::exists(vault_ / "Notes" / "money" / "northwind-design"));

  ASSERT_EQ(tool_answer_text(create_set_named("Harbour: Tools")).substr(0, 4), "ok: ");
  EXPECT_EQ(read_file(sets / "harbour-tools.md"),
            "---\nname: \"Harbour: Tools\"\nslug: harbour-tools\n---\n");

  const struct {
    std::string name;
    std::string want;
  } refusals[] = {
      {"Rows", "\"rows\" is reserved \u2014 pick another name"},
      {"sets", "\"sets\" is reserved \u2014 pick another name"},
      {"2026-05", "\"2026-05\" looks like a period, which would collide with the period folders inside it"},
      {" \t ", "a set of books needs a name"},
      {" !!! ", "\"!!!\" does not reduce to a usable folder name"},
      {"NORTHWIND design", "a set of books called northwind-design already exists"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_answer_text(create_set_named(c.name)), "error -32602: " + c.want);
  }
  EXPECT_EQ(read_file(sets / "northwind-design.md"),
            "---\nname: Northwind Design\nslug: northwind-design\n---\n\nIts business account at Nordea.\n");
}

TEST_F(BooksSetsToolsTest, CreateBooksRefusesOnlyItsOwnLayoutsNames) {
  PeriodCloseCreateBooksParams rows;
  rows.name = "Rows";
  rows.recipient = " bookkeeper ";
  rows.prose = "Annual, year ends in April.";
  const fs::path file = bookkeeping() / "books" / "rows.md";
  EXPECT_EQ(tool_answer_text(run_period_close_create_books(server_, rows)), "ok: created " + file.string());
  EXPECT_EQ(read_file(file),
            "---\nname: Rows\nslug: rows\nrecipient: bookkeeper\n---\n\nAnnual, year ends in April.\n");
  EXPECT_EQ(tool_answer_text(create_books("Books")),
            "error -32602: \"books\" is reserved \u2014 pick another name");
  EXPECT_EQ(
      tool_answer_text(create_books("2026")),
      "error -32602: \"2026\" looks like a period, which would collide with the period folders inside it");
}

TEST_F(BooksSetsToolsTest, CreateBooksPromotesTheUnnamedSetFirst) {
  write_file(bookkeeping() / "accountant.md", "---\nname: Maria\n---\nMaria at KLB, monthly.\n");
  for (const char* period : {"2026-04", "2026-05"})
    write_file(bookkeeping() / period / "run.md", "---\n---\n");
  write_file(bookkeeping() / "misc" / "note.md", "x\n");

  const fs::path books = bookkeeping() / "books";
  EXPECT_EQ(
      tool_answer_text(create_books("Northwind Holdings", "  Household  ")),
      fmt::format(
          "ok: promoted the existing books to {}; moved 2 existing period(s) under it: 2026-04, 2026-05; "
          "created {}",
          (books / "household.md").string(), (books / "northwind-holdings.md").string()));
  EXPECT_EQ(read_file(books / "household.md"),
            "---\nname: Household\nslug: household\n---\n\nMaria at KLB, monthly.\n");
  EXPECT_TRUE(fs::exists(bookkeeping() / "household" / "2026-04" / "run.md"));
  EXPECT_TRUE(fs::exists(bookkeeping() / "household" / "2026-05" / "run.md"));
  EXPECT_FALSE(fs::exists(bookkeeping() / "2026-04"));
  EXPECT_TRUE(fs::exists(bookkeeping() / "misc" / "note.md"));
  EXPECT_TRUE(fs::exists(bookkeeping() / "accountant.md"));

  // Named books exist now: a second promotion does nothing, and a blank one is no promotion.
  EXPECT_EQ(tool_answer_text(create_books("Summer House", "Cabin")),
            "ok: created " + (books / "summer-house.md").string());
  EXPECT_EQ(tool_answer_text(create_books("Boat", " ")), "ok: created " + (books / "boat.md").string());
  EXPECT_FALSE(fs::exists(books / "cabin.md"));
}

TEST_F(BooksSetsToolsTest, CreateBooksUnderThePromotedNameRefusesAfterPromoting) {
  write_file(bookkeeping() / "2026-05" / "run.md", "---\n---\n");
  EXPECT_EQ(tool_answer_text(create_books("Household", "Household")),
            "error -32602: a set of books called household already exists");
  EXPECT_TRUE(fs::exists(bookkeeping() / "books" / "household.md"));
  EXPECT_TRUE(fs::exists(bookkeeping() / "household" / "2026-05" / "run.md"));
  // A promotion the name check refuses is the promotion's failure.
  fs::remove_all(bookkeeping());
  EXPECT_EQ(tool_answer_text(create_books("Acme", "books")),
            "error -32603: promote: \"books\" is reserved \u2014 pick another name");
  EXPECT_FALSE(fs::exists(bookkeeping() / "books"));
}

TEST_F(BooksSetsToolsTest, EveryToolNeedsTheVaultFirst) {
  ASSERT_TRUE(services::update_app_config([](models::AppConfig& c) { c.tavrin_path.clear(); }));
  services::invalidate_app_config_cache();
  const std::string want = "error -32603: No data folder configured (tavrin_path is empty)";
  EXPECT_EQ(tool_answer_text(run_list_sets(server_)), want);
  EXPECT_EQ(tool_answer_text(run_period_close_list_books(server_)), want);
  EXPECT_EQ(tool_answer_text(create_set_named("")), want);
  EXPECT_EQ(tool_answer_text(create_books("", "x")), want);
}

}  // namespace
}  // namespace tavrin::mcp
