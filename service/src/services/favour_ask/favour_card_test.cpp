/*
 * Pins the card's wording and file layout character for character, then checks what writing a card
 * leaves on disk. The body test compares whole strings put together from shared closing constants.
 * The fixture tests set the vault and active identity through the configuration, write cards, and
 * read back the files and the ledger. Since the expected text is spelled out here, a change of
 * wording in the body must be made here as well.
 */
#include "services/favour_ask/favour_card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "decisions/question_cards/question_cards.h"
#include "services/config_folder_test_fixture.h"
#include "services/config_service.h"
#include "services/favour_ask/favours_file.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// Ends both variants of the body, whether or not the person pays.
const std::string kClosingLine =
    "I'll ask again after the next close unless you tell me not to \xE2\x80\x94 the *Don't ask again* button "
    "is right "
    "here, it is free, and it is permanent.\n";
const std::string kPays =
    "You pay for this, which pays for a real slice of it. Nothing here changes whatever you have chosen "
    "\xE2\x80\x94 "
    "the app is the same app at every price.\n\nTell me how this month went, or anything that went wrong. "
    "That is "
    "the whole ask, and it goes straight to the person who built this.\n\n";

TEST(FavourCardBodyTest, BodiesFromFacts) {
  const std::string nothing_missed =
      "**What I didn't manage.** Nothing was left out, and nothing I found turned out to be wrong.\n\n";
  struct Case {
    Facts facts;
    std::string body;  // before the closing for a person who pays
  };
  // The facts are given in the order days, questions asked, transactions, receipts found in
  // photos, missing evidence, dropped candidates. The seventh value is true in the second case and
  // leaves no trace in the text. The last case shows that negative counts are passed over just as
  // zero is.
  const Case cases[] = {
      {Facts{std::nullopt, 0, 12, 0, 0, 0, std::nullopt},
       "2025-03 is closed \xE2\x80\x94 12 transactions.\n\n" + nothing_missed},
      {Facts{std::nullopt, 0, 1, 0, 0, 0, true},
       "2025-03 is closed \xE2\x80\x94 1 transaction.\n\n" + nothing_missed},
      {Facts{1, 1, 5, 0, 0, 0, std::nullopt},
       "2025-03 took 1 day and stopped you 1 time.\n\n" + nothing_missed},
      {Facts{0, 0, 5, 0, 0, 0, std::nullopt},
       "2025-03 took 0 days and stopped you 0 times.\n\n" + nothing_missed},
      {Facts{std::nullopt, 0, 0, 1, 1, 2, std::nullopt},
       "2025-03 is closed \xE2\x80\x94 0 transactions.\n\n1 receipt you photographed and never filed\n\n"
       "**What I didn't manage.** 1 transaction went over with no document, flagged as missing rather than "
       "guessed at; 2 things I put forward were dropped.\n\n"},
      {Facts{std::nullopt, 0, 3, 3, 0, 1, std::nullopt},
       "2025-03 is closed \xE2\x80\x94 3 transactions.\n\n3 receipts you photographed and never filed\n\n"
       "**What I didn't manage.** 1 thing I put forward was dropped.\n\n"},
      {Facts{std::nullopt, 0, 3, -1, -2, -3, std::nullopt},
       "2025-03 is closed \xE2\x80\x94 3 transactions.\n\n" + nothing_missed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Only the paying variant runs through all cases: the account of the period is built before
    // the pays flag is looked at, so a single comparison below covers the other closing.
    EXPECT_EQ(favour_card_body("2025-03", c.facts, true), c.body + kPays + kClosingLine);
  }
  // The fields left out of this Facts take their defaults, which must read as nothing missed. The
  // pricing address is taken from the function itself, and the two checks after this one pin its
  // start and its end.
  EXPECT_EQ(
      favour_card_body("2025-03", Facts{std::nullopt, 0, 12}, false),
      "2025-03 is closed \xE2\x80\x94 12 transactions.\n\n" + nothing_missed +
          "You are paying nothing for this, and that stays the deal \xE2\x80\x94 the app is the same app at "
          "every price, including zero, and nothing here changes whatever you pick.\n\nSo: tell me how this "
          "month went, or anything that went wrong. It goes straight to the person who built this. If you "
          "would rather put something behind it instead, you can choose an amount at " +
          favour_pricing_page() +
          " \xE2\x80\x94 anything from \xE2\x82\xAC"
          "1.\n\n" +
          kClosingLine);
  EXPECT_TRUE(favour_pricing_page().starts_with("https://"));
  EXPECT_TRUE(favour_pricing_page().ends_with("/?from=close#price"));
}

class FavourCardTest : public testing::ConfigFolderTest {
 protected:
  FavourCardTest() : ConfigFolderTest("favour-card") {}
  // Points the configuration at the test's vault and sets the identity; nullopt clears it. A
  // failed ASSERT here leaves only this helper, not the test that called it.
  void configure(std::optional<std::string> identity) {
    auto config = load_app_config();
    ASSERT_TRUE(config);
    config->tavrin_path = vault_.string();
    config->active_identity_id = std::move(identity);
    ASSERT_TRUE(config_save_and_cache(*config));
  }
};

// Reads in binary so that comparisons see the bytes exactly as they were written.
std::string card_file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(FavourCardTest, WritesTheCardAndRecordsTheAsk) {
  configure("me");
  const Facts facts{std::nullopt, 0, 12};
  auto first = write_favour_question_card(vault_, "2025-03", facts, true);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->parent_path(), vault_ / "Registry/me/questions");
  const auto slug = first->stem().string();

  const auto text = card_file_text(*first);
  // The stamp depends on the clock, so it is taken from the file and reused in the expected text;
  // 10 is the length of "asked_at: ".
  const auto at = text.find("asked_at: ") + 10;
  const auto stamp = text.substr(at, text.find('\n', at) - at);
  EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
  // The slug carries the stamp's date without dashes: "2025-04-02T08:00:00+00:00" would give
  // "q-20250402-a-favour-if-you-have-a", with the question's last word cut off.
  std::string date = stamp.substr(0, 10);
  std::erase(date, '-');
  EXPECT_EQ(slug, "q-" + date + "-a-favour-if-you-have-a");
  const auto body = favour_card_body("2025-03", facts, true);
  std::string note;
  // The note is a double-quoted YAML value, so each line break must appear as a backslash and an
  // n. This body holds no quotes or backslashes, so nothing else needs escaping.
  for (char c : body) note += c == '\n' ? std::string("\\n") : std::string(1, c);
  EXPECT_EQ(text,
            "---\nentity_type: question\nslug: " + slug +
                "\nquestion: \"A favour, if you have a minute\"\nstatus: open\nasked_by: kovrix-favour\n"
                "asked_at: " +
                stamp + "\nperiod: 2025-03\nkind: favour\nurgency: low\nnote: \"" + note +
                "\"\n---\n\n# Question\n\nA favour, if you have a minute\n\n" + body);
  // The person's app reads the card as written: its slug, question, kind and the whole note.
  const auto card = decisions::parse_question_card(text);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->slug, slug);
  EXPECT_EQ(card->question, kFavourCardQuestion);
  EXPECT_EQ(card->kind, "favour");
  EXPECT_EQ(card->note, body);
  EXPECT_TRUE(card->suggested_actions.empty());

  // A second card the same day keeps the first and its answer.
  std::ofstream(*first, std::ios::app) << "answered\n";
  // The period differs, yet the name still collides, because the slug is made from the date and
  // the question alone.
  auto second = write_favour_question_card(vault_, "2025-04", facts, false);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(second->filename(), slug + "-2.md");
  // The slug inside the file has to match the numbered file name, not the slug first asked for.
  EXPECT_THAT(card_file_text(*second), HasSubstr("slug: " + slug + "-2\n"));
  EXPECT_EQ(card_file_text(*first), text + "answered\n");

  auto ledger = load_favours_ledger(vault_);
  // Two periods give two entries, in the order they were asked.
  ASSERT_EQ(ledger.asks.size(), 2u);
  EXPECT_EQ(ledger.asks[0].what, "Asked how the month went (no agent available)");
  EXPECT_EQ(ledger.asks[0].facts, facts);
  EXPECT_EQ(ledger.asks[1].period, "2025-04");
}

TEST_F(FavourCardTest, NoActiveIdentity) {
  configure(std::nullopt);
  auto r = write_favour_question_card(vault_, "2025-03", Facts{}, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "no active identity \xE2\x80\x94 cannot locate the questions folder");
  // The missing identity is noticed before anything is recorded, so no ledger file appears.
  EXPECT_FALSE(fs::exists(vault_ / "Notes/money/favours.md"));
}

}  // namespace
}  // namespace tavrin::services
