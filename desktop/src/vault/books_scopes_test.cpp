/*
 * Tests the scope rules with literal input first, then the whole command over a scratch vault with
 * real files and an index. The rule tests need no setup. The command test points the app at its
 * vault through a process-wide setting, which it must put back. Expected lists are written in
 * strip order, so they check order as well as content.
 */
#include "vault/books_scopes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "vault/test_index.h"

using ::testing::HasSubstr;

namespace tavrin::desktop::vault {
namespace {

using Dots = std::vector<std::optional<std::string>>;

// Reduces scopes to slugs so that an order can be compared in one line.
std::vector<std::string> slugs_of(const std::vector<BooksScope>& scopes) {
  std::vector<std::string> out;
  for (const BooksScope& s : scopes) out.push_back(s.slug);
  return out;
}

TEST(BooksScopes, MergeSortsFilesByLowerCasedNameThenAddsOtherRunBooks) {
  // Among the run books, "alpha" already belongs to a file, the empty name is dropped and the
  // repeated "beta-old" appears once. "Aardvark" still follows "Zeta", because run books are added
  // after the files and not sorted among them.
  const auto merged =
      merge_books_scopes({make_books_scope("Zeta", "Zeta"), make_books_scope("alpha", "alpha"),
                          make_books_scope("Beta", "Beta")},
                         {"beta-old", "alpha", "", "beta-old", "Aardvark"});
  EXPECT_EQ(slugs_of(merged), (std::vector<std::string>{"alpha", "Beta", "Zeta", "Aardvark", "beta-old"}));
  // A scope known from runs alone has its slug as its name.
  EXPECT_EQ(merged[4], make_books_scope("beta-old", "beta-old"));

  // Equal lower-cased names keep the files' order; full case mapping, not ASCII only.
  const auto stable = merge_books_scopes(
      {make_books_scope("b", "ÉCOLE"), make_books_scope("a", "école"), make_books_scope("c", "Apple")}, {});
  // Both spellings lower to "école", so "b" stays ahead of "a" as given; a sort that used the slug
  // to break ties would swap them. "apple" comes first, as its first byte is below that of "é".
  EXPECT_EQ(slugs_of(stable), (std::vector<std::string>{"c", "b", "a"}));

  // Runs without any books file draw no strip.
  EXPECT_TRUE(merge_books_scopes({}, {"household"}).empty());
}

TEST(BooksScopes, SelectionFallsBackToTheFirstScope) {
  const std::vector<BooksScope> scopes = {make_books_scope("alpha", "A"), make_books_scope("beta", "B")};
  EXPECT_EQ(select_books_scope("beta", scopes), "beta");
  // The match is exact: "Beta" is not "beta", so the first scope is taken.
  EXPECT_EQ(select_books_scope("Beta", scopes), "alpha");
  EXPECT_EQ(select_books_scope("", scopes), "alpha");
  EXPECT_EQ(select_books_scope("beta", {}), "");
}

TEST(BooksScopes, Dots) {
  const std::vector<BooksScope> two = {make_books_scope("home", "Home"), make_books_scope("firm", "Firm")};
  // Builds runs from slug, period and status; the update time stays empty because the dot rules do
  // not read it.
  auto runs = [](std::vector<std::tuple<const char*, const char*, std::optional<std::string>>> rows) {
    std::vector<std::pair<std::string, PeriodCloseRun>> out;
    for (auto& [slug, period, status] : rows)
      out.push_back({slug, PeriodCloseRun{period, status, std::nullopt}});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, PeriodCloseRun>> runs;
    std::optional<std::string> period;
    bool live;
    // One entry per scope in the order of `two`: "home", which is the selected scope in the whole
    // table, then "firm".
    Dots want;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"waiting states of another scope",
       runs({{"firm", "2025-01", "paused"}}),
       none,
       false,
       {none, "needs_you"}},
      {"error", runs({{"firm", "2025-01", "error"}}), none, true, {none, "needs_you"}},
      {"exact words only",
       runs({{"firm", "2025-01", "Review"}, {"firm", "2025-02", "done"}}),
       none,
       false,
       {none, none}},
      {"running with nobody live waits on the person",
       runs({{"firm", "2025-01", "running"}}),
       none,
       false,
       {none, "needs_you"}},
      {"running while live is collecting",
       runs({{"firm", "2025-01", "running"}}),
       none,
       true,
       {none, "collecting"}},
      {"needs-you wins over collecting",
       runs({{"firm", "2025-01", "running"}, {"firm", "2025-02", "review"}}),
       none,
       true,
       {none, "needs_you"}},
      {"the selected scope never needs you", runs({{"home", "2025-01", "error"}}), none, false, {none, none}},
      {"the selected scope collects for another period",
       runs({{"home", "2025-02", "running"}}),
       "2025-01",
       true,
       {"collecting", none}},
      {"but not for the period on screen",
       runs({{"home", "2025-01", "running"}}),
       "2025-01",
       true,
       {none, none}},
      {"no status", runs({{"firm", "2025-01", std::nullopt}}), none, true, {none, none}},
  };
  // The check after the loop passes the "firm" scope alone with a failed run. With two scopes this
  // would give "needs_you", so the missing dot comes from the scope count.
  for (const Case& c : cases)
    EXPECT_EQ(books_scope_dots(two, c.runs, "home", c.period, c.live), c.want) << c.what;
  // One scope never shows a dot.
  EXPECT_EQ(books_scope_dots({two[1]}, runs({{"firm", "2025-01", "error"}}), "home", none, false),
            Dots{none});
}

TEST(BooksScopes, TheCommandOverFilesAndIndex) {
  testing::ScratchVault s;
  // The "---" lines around the name show that the reader passes over lines that start with neither
  // key.
  for (const char* name : {"Zeta", "alpha", "Beta"})
    s.write(std::filesystem::path("Notes/bookkeeping/books") / (std::string(name) + ".md"),
            std::string("---\nname: ") + name + "\n---\n");
  // The rows cover a set of books without a file, and a file with two runs, of which the finished
  // one earns no dot.
  s.make_index(
      "INSERT INTO period_close_runs (books, period, status) VALUES ('beta-old', '2024-12', 'review'),"
      " ('alpha', '2025-01', 'done'), ('alpha', '2025-02', 'running');");
  set_startup_vault(s.vault().string());
  // "Zeta" is the last of the three files in sorted order, so an answer that fell back to the
  // first scope would be noticed.
  const auto answer =
      desktop::testing::call_app_command("books_scopes", R"({"current":"Zeta","period":null})");
  const auto refused = desktop::testing::call_app_command("books_scopes", R"({"current":1})");
  // Reset before the first assertion: ASSERT_TRUE leaves the test at once when it fails, and later
  // tests would then still see this vault.
  set_startup_vault(std::nullopt);
  ASSERT_TRUE(answer.ok) << answer.text;
  // Parsed with the ordered type, since the plain one would sort the keys and hide their order in
  // the answer.
  const auto j = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"books_seen", "runs_seen", "vault", "scopes", "selected",
                                            "active_name"}));
  EXPECT_EQ(j["books_seen"], 3);
  // Three rows, but two distinct books names.
  EXPECT_EQ(j["runs_seen"], 2);
  EXPECT_EQ(j["vault"], s.vault().string());
  EXPECT_EQ(j["selected"], "Zeta");
  EXPECT_EQ(j["active_name"], "Zeta");
  std::vector<std::string> strip, dots;
  for (const auto& scope : j["scopes"]) {
    strip.push_back(scope["slug"]);
    // A null dot is written as "-" so that the dots can be compared as plain strings.
    dots.push_back(scope["dot"].is_null() ? "-" : scope["dot"].get<std::string>());
  }
  EXPECT_EQ(strip, (std::vector<std::string>{"alpha", "Beta", "Zeta", "beta-old"}));
  // No service answers here, so nothing is live and the running close waits on the person.
  EXPECT_EQ(dots, (std::vector<std::string>{"needs_you", "-", "-", "needs_you"}));
  EXPECT_FALSE(refused.ok);
  // A number given for `current` is refused with a message naming the argument and the command,
  // not converted to text.
  EXPECT_THAT(refused.text, HasSubstr("invalid args `current` for command `books_scopes`")) << refused.text;
}

}  // namespace
}  // namespace tavrin::desktop::vault
