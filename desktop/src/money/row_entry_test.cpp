/*
 * Pins the JSON of a ledger row, the research ask file, and the answers of the item and view
 * commands. The row tests call money_row_entry directly on a row made by a helper, with evidence
 * and lines passed in as maps. The command tests go through call_app_command against a vault in a
 * temporary folder, with the environment variables pointed there for the life of the fixture.
 */
#include "money/row_entry.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/demo_households.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"
#include "money/research_pages.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = decisions::RowCertainty::Kind;

const decisions::UiLocale kRowEn{"en", std::nullopt};

// The amount text and the cents are written differently on purpose, so a test can tell which one
// was shown. The id doubles as the key of the lines map.
decisions::MoneyRow row(Kind kind, std::vector<std::string> verbs = {}, std::string evidence = "") {
  decisions::MoneyRow r;
  r.id = "2025-03-05-ica-1";
  r.date = "2025-03-05";
  r.amount_text = "-1 234.5";
  r.amount_cents = -123450;
  r.certainty = {kind, {}};
  r.verbs = std::move(verbs);
  r.evidence = std::move(evidence);
  return r;
}

std::vector<std::string> words(const json& entry) {
  std::vector<std::string> out;
  for (const json& v : entry["verbs"]) out.push_back(v["word"]);
  return out;
}

TEST(MoneyRowEntry, VerbsByCertainty) {
  struct Case {
    Kind kind;
    std::vector<std::string> own;
    std::vector<std::string> want;
  };
  // The first three cases carry a standard verb among their own, which must come out once and in
  // the standard place. The you_said case starts with none and still gets two.
  const Case cases[] = {
      {Kind::guess,
       {"That's right", "Split it"},
       {"Split it", "That's right", "That's not right", "Ask about this row"}},
      {Kind::unnamed, {"Ask about this row", "It was lunch"}, {"It was lunch", "Ask about this row"}},
      {Kind::named, {"That's not right"}, {"That's not right", "Ask about this row"}},
      {Kind::you_said, {}, {"That's not right", "Ask about this row"}},
  };
  for (const Case& c : cases) EXPECT_EQ(words(money_row_entry(row(c.kind, c.own), {}, {}, kRowEn)), c.want);
  // With no verbs of its own, a guess starts at "That's right", so index 0 and 1 below are the two
  // standard answers.
  const json entry = money_row_entry(row(Kind::guess), {}, {}, kRowEn);
  EXPECT_EQ(
      entry["verbs"][0],
      json::parse(
          R"({"word":"That's right","takes_words":false,"placeholder":"What was this, or what do you want to know about it?"})"));
  EXPECT_EQ(entry["verbs"][1]["placeholder"], "What was it, and where does it belong?");
  EXPECT_EQ(entry["verbs"][1]["takes_words"], true);
  // Formatted from the -123450 cents, with a true minus sign and grouping, not copied from "-1
  // 234.5".
  EXPECT_EQ(entry["amount"], "−1,234.50");
  EXPECT_EQ(entry["unresolved"], true);
  EXPECT_EQ(entry["named_at_key"], "named_at_guessed");
  EXPECT_EQ(entry["certainty"], "guess");
}

TEST(MoneyRowEntry, EvidenceAndLines) {
  // The first file has front matter and two headings around its text, so only "Milk and bread."
  // should be left. The second has nothing but headings and must count as no evidence.
  const KeyedTexts evidence{{"evidence/ica.md", "---\nk: v\n---\n# Receipt\n\nMilk and bread.\n# Also\n"},
                            {"evidence/headings.md", "# Only\n# Headings\n"}};
  struct Case {
    Kind kind;
    std::string evidence;
    json want_evidence;
    json want_you_said;
  };
  // "bank text" gives its sentence on a named row only; on a guess the same evidence gives null.
  // The headings file on an unnamed row shows the fall through to the "nothing found" words.
  const Case cases[] = {
      {Kind::named, "evidence/ica.md", "Milk and bread.", nullptr},
      {Kind::named, "bank text", "The bank's own text names the shop.", nullptr},
      {Kind::guess, "bank text", nullptr, nullptr},
      {Kind::unnamed, "evidence/headings.md",
       "Nothing found yet. A receipt email, an order text or a photo from the day would name it.", nullptr},
      {Kind::you_said, "it was the school trip", nullptr, "it was the school trip"},
      {Kind::you_said, "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const json entry = money_row_entry(row(c.kind, {}, c.evidence), evidence, {}, kRowEn);
    EXPECT_EQ(entry["evidence"], c.want_evidence) << c.evidence;
    EXPECT_EQ(entry["you_said"], c.want_you_said) << c.evidence;
  }
  const decisions::MoneyRow r = row(Kind::named);
  EXPECT_EQ(money_row_entry(r, {}, {{r.id, "just prose"}}, kRowEn)["lines"],
            json::parse(R"({"text":"just prose"})"));
  // The header has no "amount" and its columns are swapped: `line` and `source` follow their
  // headings, while `amount` takes the default cell 1, which is "Milk" here.
  EXPECT_EQ(money_row_entry(r, {}, {{r.id, "| Source | line |\n|---|---|\n| receipt | Milk | 12 |\n"}},
                            kRowEn)["lines"],
            json::parse(R"({"rows":[{"line":"Milk","amount":"Milk","source":"receipt"}]})"));
  EXPECT_EQ(money_row_entry(r, {}, {}, kRowEn)["lines"], nullptr);
}

TEST(MoneyResearch, StampsAndTheAskFile) {
  // Fourteen digits make the stamp, so the milliseconds of the second text are cut off; the third
  // has only eight and comes back as bare digits.
  EXPECT_EQ(ask_file_stamp("2025-03-31T14:05:09Z"), "2025-03-31-140509");
  EXPECT_EQ(ask_file_stamp("2025-03-31T14:05:09.123Z"), "2025-03-31-140509");
  EXPECT_EQ(ask_file_stamp("2025-03-31"), "20250331");
  // The line breaks try to smuggle in extra keys, "status: done" and "x: y". `stamp` and `locale`
  // stay unset.
  ResearchRequest ask{
      .kind = "cost", .holding = "Global \"Index\"\nstatus: done", .isin = "SE01\r\nx: y", .account = "ISK"};
  const std::string file = research_ask_file("2025-03-31T14:05:09Z", ask, "What does this cost me a year");
  // Each line break turned into blanks, one per character, so "\r\n" leaves two and both values
  // stay on their own line. Double quotes inside the holding become single ones, which keeps the
  // quoted value closed where it should be.
  EXPECT_TRUE(file.starts_with(
      "---\nstatus: open\nasked_at: 2025-03-31T14:05:09Z\nverb: \"research\"\nresearch: cost\n"
      "label: \"What does this cost me a year\"\nholding: \"Global 'Index' status: done\"\n"
      "isin: SE01  x: y\naccount: \"ISK\"\n---\n\nFrom What you own:"))
      << file;
}

// Member order matters: `scratch` must exist before the paths built from it, and the variables are
// set before the constructor body runs pick_money_set.
struct ResearchVault {
  testing::TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  testing::ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  testing::ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  testing::ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ResearchVault() { pick_money_set("", {}); }
  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((vault / relative).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a command reads it.
    std::ofstream(vault / relative) << text;
  }
};

// Checks both refusals by their message and by the `asks` folder never appearing. The unknown kind
// is tried before the demo household is recorded, and "cost" after it, so the second refusal can
// only come from the household.
TEST(MoneyResearch, RefusalsWriteNothing) {
  ResearchVault v;
  const fs::path asks = v.vault / "Notes" / "money" / "asks";
  EXPECT_EQ(testing::call_app_command("money_research", R"({"kind":"price"})"),
            (testing::Answer{false, "price is not a research kind"}));
  EXPECT_FALSE(fs::exists(asks));
  ASSERT_TRUE(client::record_demo_household(v.vault));
  EXPECT_EQ(testing::call_app_command("money_research", R"({"kind":"cost"})"),
            (testing::Answer{false, "money_research: this is the made-up household, so nothing is sent"}));
  EXPECT_FALSE(fs::exists(asks));
}

TEST(MoneyPages, ItemsAndViews) {
  ResearchVault v;
  v.write("Notes/money/items/bakery.md", "---\nvendor: Corner Bakery\n---\nBread daily.\n");
  v.write("Notes/money/views/food.md", "---\nk: v\n---\nIntro\n# Food, by shop \nText\n# Second\n");
  v.write("Notes/money/views/plain.md", "Only text\n");
  struct Case {
    const char* command;
    const char* slug;
    testing::Answer want;
  };
  // An empty slug is answered with an empty body and null, not refused. In "food" the title is not
  // the first line: its heading is lifted out and trimmed, the text before it stays, and the
  // second heading remains in the body.
  const Case cases[] = {
      {"money_item", "bakery", {true, R"({"body":"Bread daily.\n","vendor":"Corner Bakery"})"}},
      {"money_item", "", {true, R"({"body":"","vendor":null})"}},
      {"money_item", "../x", {false, "../x is not an item name"}},
      {"money_item", "a\\b", {false, "a\\b is not an item name"}},
      {"money_view", "food", {true, R"({"body":"Intro\nText\n# Second\n","title":"Food, by shop"})"}},
      {"money_view", "plain", {true, R"({"body":"Only text\n","title":null})"}},
      {"money_view", "x/y", {false, "x/y is not a view name"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing::call_app_command(c.command, json{{"slug", c.slug}}.dump()), c.want)
        << c.command << " " << c.slug;
}

}  // namespace
}  // namespace tavrin::desktop::money
