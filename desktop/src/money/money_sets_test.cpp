/*
 * Runs the money commands against a temporary vault and compares their JSON, the files they leave
 * behind and the paths they lead to. MoneyVault points the environment at a scratch folder and
 * clears the state kept in the process, so a test must create one before its first command. Tests
 * then write set, ledger or card files and call the commands by name through JSON text, as a
 * screen would. The last two tests call the file, date and word helpers directly.
 */
#include "money/money_sets.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_test_support.h"
#include "desktop/test_support.h"
#include "money/money_files.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// The current vault with the application's data folder beside it; every test starts as a new
// process would: nothing selected, the cache file not yet read.
struct MoneyVault {
  // Must stay the first member: the paths and environment values below are built from it, and
  // members are destroyed in reverse order, so the folder outlives them.
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  fs::path sets = vault / "Notes" / "money" / "sets";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};

  // Resets on both ends, because the selection and the restore flag belong to the process and
  // would otherwise leak between tests.
  MoneyVault() { restart(); }
  ~MoneyVault() { restart(); }
  static void restart() {
    // Picking from an empty list leaves the empty slug selected. Both steps are needed: this one
    // clears the memory, the next lets the cache file be read again.
    pick_money_set("", {});
    detail::forget_money_set_restore();
  }
  void write(const fs::path& path, std::string_view text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void add_set(std::string_view file, std::string_view name) const {
    write(sets / file, "---\nname: " + std::string(name) + "\n---\n");
  }
  // Dereferences without a check, which relies on data_env having set a data folder.
  fs::path cache() const { return *money_set_cache_path(vault); }
};

// A command that fails marks the test as failed with its message and gives null JSON, so the test
// goes on to its next check.
json command(const std::string& name, const json& args) {
  const Answer answer = testing::call_app_command(name, args.dump());
  EXPECT_TRUE(answer.ok) << answer.text;
  return answer.ok ? json::parse(answer.text) : json();
}

std::vector<std::string> slugs(const json& view) {
  std::vector<std::string> out;
  for (const json& scope : view["scopes"]) out.push_back(scope["slug"]);
  return out;
}

TEST(MoneySets, ListsTheHouseholdThenTheSetsByName) {
  MoneyVault v;
  // Comparing the whole object pins the set of keys as well: an added or missing key fails here.
  EXPECT_EQ(command("money_sets", json::object()), json({{"scopes", json::array()},
                                                         {"selected", ""},
                                                         {"needs_you", json::array()},
                                                         {"across", nullptr},
                                                         {"add", "Add finances\u2026"},
                                                         {"add_verb", "asked for another set"},
                                                         {"noun", "finances"}}));

  v.write(v.sets / "acme.md", "---\nname: Acme AB\nrecipient: Ledger Partners\n---\n\nOur company.\n");
  // The first command has already used up the restore, so this file has no effect on the selection
  // below.
  v.write(v.cache(), "");
  // A null locale is accepted just like a missing one.
  json view = command("money_sets", {{"locale", nullptr}});
  EXPECT_EQ(view["scopes"], json::parse(R"([{"slug":"","name":"Household","recipient":null},
                                            {"slug":"acme","name":"Acme AB","recipient":"Ledger Partners"}])"));
  EXPECT_EQ(view["selected"], "");

  // Names compare without case; what is no set description stays out.
  v.add_set("beta.md", "beta");
  // The slug sorts last but the name "Alpha" sorts before "beta", which shows that the order
  // follows names.
  v.add_set("zz.md", "Alpha");
  // This file and the next have the same form as beta.md and still stay out, so well-formed front
  // matter alone does not make a set.
  v.add_set("Round.md", "Round");
  v.add_set("2026-05.md", "May");
  v.write(v.sets / "latin1.md", "---\nname: Caf\xE9\n---\n");
  fs::create_directories(v.sets / "folder.md");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo((v.sets / "fifo.md").c_str(), 0600), 0);
  v.write(v.scratch.path() / "outside.md", "---\nname: Outside\n---\n");
  // The link's target is a valid description; only its place outside the vault rules it out.
  fs::create_symlink(v.scratch.path() / "outside.md", v.sets / "out.md");
  // The front matter is fine, but 2 MiB of filler is past the 1 MiB read limit.
  v.write(v.sets / "huge.md", "---\nname: Huge\n---\n" + std::string(std::size_t{2} << 20, 'x'));
  view = command("money_sets", json::object());
  EXPECT_EQ(slugs(view), (std::vector<std::string>{"", "acme", "zz", "beta"}));
}

TEST(MoneySets, TheChoiceIsRestoredOnceAndRememberedPerVault) {
  MoneyVault v;
  v.add_set("acme.md", "Acme AB");
  v.add_set("beta.md", "Beta");
  v.write(v.cache(), "acme\n");
  EXPECT_EQ(command("money_sets", json::object())["selected"], "acme");
  // The selection also steers money_file_path: the set's slug becomes a folder below Notes/money.
  EXPECT_EQ(money_file_path(decisions::BooksEntry::BillsFiles), v.vault / "Notes/money/acme/bills/files");
  // Read once per process: later calls keep what is selected in memory.
  v.write(v.cache(), "beta");
  EXPECT_EQ(command("money_sets", json::object())["selected"], "acme");

  // A slug that is not listed selects the household, and that is remembered too.
  EXPECT_EQ(command("money_select_set", {{"slug", "nope"}}), json({{"selected", ""}}));
  // The household is remembered as an empty file, because the file's content is the bare slug.
  EXPECT_EQ(testing::read_all(v.cache()), "");
  // The household's books sit directly in Notes/money, with no slug folder between.
  EXPECT_EQ(money_file_path(decisions::BooksEntry::Ledger), v.vault / "Notes/money/ledger.md");
  EXPECT_EQ(command("money_select_set", {{"slug", "beta"}, {"locale", "fi"}}), json({{"selected", "beta"}}));
  EXPECT_EQ(testing::read_all(v.cache()), "beta");
  // money_sets never writes the cache file.
  EXPECT_EQ(command("money_sets", json::object())["selected"], "beta");
  EXPECT_EQ(testing::read_all(v.cache()), "beta");

  // Memory is cleared here, so the "beta" that follows can only come from the cache file.
  MoneyVault::restart();
  EXPECT_EQ(command("money_sets", json::object())["selected"], "beta");
  // Another vault has a cache file of its own.
  EXPECT_NE(money_set_cache_path(v.scratch.path() / "other"), v.cache());
  EXPECT_EQ(v.cache().parent_path(), v.scratch.path() / "data" / "Quobel" / "Cache");

  // Without sets nothing is selected, whatever was remembered.
  fs::remove_all(v.sets);
  // The slug was valid a moment ago; with its description gone the list is empty and so is the
  // selection.
  EXPECT_EQ(command("money_select_set", {{"slug", "beta"}}), json({{"selected", ""}}));
  // Calls the command directly because command() expects success, and a number as the slug has to
  // be refused.
  EXPECT_FALSE(testing::call_app_command("money_select_set", R"({"slug":3})").ok);
}

TEST(MoneySets, AcrossNeedsTwoYearlyFigures) {
  MoneyVault v;
  v.add_set("acme.md", "Acme AB");
  const auto ledger = [](std::string_view figure) {
    return "# Ledger\n\nRunning total of verified savings: **" + std::string(figure) + " a year**\n";
  };
  // The literal is split because a hex escape swallows every hex digit after it: "\xAC1" would be
  // read as one escape.
  v.write(v.vault / "Notes/money/acme/ledger.md", ledger("\xE2\x82\xAC"
                                                         "1,240"));
  // A ledger without a figure does not count, so acme's 1,240 stands alone and there is no total.
  v.write(v.vault / "Notes/money/ledger.md", "# Ledger\n\nNothing verified yet.\n");
  EXPECT_EQ(command("money_sets", json::object())["across"], nullptr);
  v.write(v.vault / "Notes/money/ledger.md", ledger("\xE2\x82\xAC"
                                                    "300"));
  EXPECT_EQ(command("money_sets", json::object())["across"],
            "All together: \xE2\x82\xAC"
            "1,540 a year saved");
}

// Open cards name the sets they belong to; only other listed sets, once each, count.
TEST(MoneySets, NeedsYouListsOtherSetsWithAnOpenCard) {
  MoneyVault v;
  v.add_set("acme.md", "Acme AB");
  v.add_set("beta.md", "Beta");
  const fs::path questions = v.vault / "Registry" / "me" / "questions";
  const auto card = [&](std::string_view slug, std::string_view status, std::string_view books) {
    v.write(questions / (std::string(slug) + ".md"),
            "---\nslug: " + std::string(slug) + "\nstatus: " + std::string(status) +
                "\nbooks: " + std::string(books) + "\nquestion: q\n---\n");
  };
  // Two open cards for acme, one with spaces around the name, must give a single entry.
  card("a1", "open", " acme ");
  card("a2", "open", "acme");
  card("b1", "answered", "beta");
  // No description file has the slug "gone", so its open card is ignored.
  card("g1", "open", "gone");
  EXPECT_EQ(command("money_sets", json::object())["needs_you"], json::array({"acme"}));
  // Once acme is selected its own cards no longer count, and beta's card is answered, so the list
  // is empty.
  command("money_select_set", {{"slug", "acme"}});
  EXPECT_EQ(command("money_sets", json::object())["needs_you"], json::array());
  card("b2", "open", "beta");
  EXPECT_EQ(command("money_sets", json::object())["needs_you"], json::array({"beta"}));
}

TEST(MoneyFiles, ReadsAndListsWhatTheRoundWrote) {
  MoneyVault v;
  const fs::path folder = v.vault / "Notes/money/rows";
  EXPECT_TRUE(list_markdown_names(folder).empty());
  v.write(folder / "b.md", "| id | amount |\n");
  // Needs a file system that tells case apart; otherwise this would overwrite b.md.
  v.write(folder / "B.md", "x");
  v.write(folder / ".md", "x");
  v.write(folder / "notes.txt", "x");
  v.write(folder / "c.MD", "x");
  fs::create_directories(folder / "sub.md");
  // Byte order puts "." before "B" before "b". The extension is matched with case, so c.MD is out,
  // while the folder sub.md is listed by its name alone.
  EXPECT_EQ(list_markdown_names(folder), (std::vector<std::string>{".md", "B.md", "b.md", "sub.md"}));

  EXPECT_EQ(read_money_file(folder / "b.md"), "| id | amount |\n");
  v.write(folder / "blank.md", "\n  \n\t\n");
  v.write(folder / "latin1.md", "caf\xE9\n");
  ASSERT_EQ(::mkfifo((folder / "fifo.md").c_str(), 0600), 0);
  v.write(v.scratch.path() / "secret.md", "outside\n");
  fs::create_symlink(v.scratch.path() / "secret.md", folder / "link.md");
  // Each of these gives no text, including a file of nothing but white space and the folder that
  // the listing does name.
  for (const char* name : {"blank.md", "latin1.md", "fifo.md", "link.md", "sub.md", "missing.md"})
    EXPECT_EQ(read_money_file(folder / name), std::nullopt) << name;
}

TEST(MoneyFiles, DatesAndWords) {
  const decisions::UiLocale en{};
  EXPECT_EQ(money_date_label("2026-03-05", en), "5 Mar");
  EXPECT_EQ(money_date_label("soon", en), "soon");
  // There is no month 13, so the text comes back unchanged, as any word would.
  EXPECT_EQ(money_date_label("2026-13-05", en), "2026-13-05");

  struct Case {
    std::string_view text, needle;
    bool found;
  };
  // A digit next to the needle makes it part of a longer word, an underscore does not. The
  // two-byte letter before "rent" must be recognized as a letter, and in "a rentrent rent" the
  // search has to go on past two rejected hits to the third.
  const Case cases[] = {
      {"Paid the RENT today", "rent", true},
      {"rent", "Rent", true},
      {"parents", "rent", false},
      {"rent2", "rent", false},
      {"rent_due", "rent", true},
      {"rent, then food", "rent", true},
      {"\xC3\xA4rent", "rent", false},  // a letter before it
      {"\xC3\x84PPLE pie", "\xC3\xA4pple", true},
      {"anything", "", false},
      {"a rentrent rent", "rent", true},
  };
  for (const Case& c : cases) EXPECT_EQ(contains_word_ignoring_case(c.text, c.needle), c.found) << c.text;
}

}  // namespace
}  // namespace tavrin::desktop::money
