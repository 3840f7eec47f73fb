#include "client/person_answers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/crypto.h"
#include "client/private_folder_test_support.h"
#include "client/private_records.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

using PersonAnswersTest = PrivateFolderTest;

const AnsweredCard kRent{.slug = "rent",
                         .question = "May I archive the 2019 receipts folder?",
                         .note = "It holds 40 scans.",
                         .suggested_actions = "Yes => Yes, go ahead | No",
                         .asked_by = "dreamer:weekly",
                         .period = "2026-03",
                         .books = "household",
                         .studio = std::nullopt};

TEST_F(PersonAnswersTest, OnlyTheRecordedWordsOnTheRecordedCardAreThePersons) {
  const fs::path card = scratch_.path() / "vault" / "questions" / "rent.md";
  const fs::path other = scratch_.path() / "vault" / "questions" / "bank.md";
  fs::create_directories(card.parent_path());
  EXPECT_FALSE(person_gave_answer(card, PersonAct::answered, "900", kRent));  // nothing recorded yet
  ASSERT_TRUE(record_person_answer(card, PersonAct::answered, "  900\n", kRent));
  ASSERT_TRUE(record_person_answer(other, PersonAct::dismissed, "", kRent));

  const struct {
    const char* what;
    fs::path card;
    PersonAct act;
    const char* words;
    bool persons;
  } cases[] = {
      {"the answer given", card, PersonAct::answered, "900", true},
      {"the same words, spaced", card, PersonAct::answered, "900 \n", true},
      {"the same card by another way", scratch_.path() / "vault" / "x" / ".." / "questions" / "rent.md",
       PersonAct::answered, "900", true},
      {"the answer rewritten", card, PersonAct::answered, "9000", false},
      {"set aside, not answered", card, PersonAct::dismissed, "900", false},
      {"another card", scratch_.path() / "vault" / "questions" / "rent-2.md", PersonAct::answered, "900",
       false},
      {"set aside without a reason", other, PersonAct::dismissed, "", true},
      {"a reason written in later", other, PersonAct::dismissed, "not mine", false},
      {"answered on a card set aside", other, PersonAct::answered, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(person_gave_answer(c.card, c.act, c.words, kRent), c.persons) << c.what;

  // A later word of the person's replaces the earlier one, which no longer counts.
  ASSERT_TRUE(record_person_answer(card, PersonAct::answered, "Only the rent", kRent));
  EXPECT_TRUE(person_gave_answer(card, PersonAct::answered, "Only the rent", kRent));
  EXPECT_FALSE(person_gave_answer(card, PersonAct::answered, "900", kRent));
  EXPECT_TRUE(person_gave_answer(other, PersonAct::dismissed, "", kRent));

  struct stat st {};
  ASSERT_EQ(::stat(private_record_file("person-answers").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// The person's word covers the card as the person saw it: its words, its buttons and the fields
// that choose the round. Any of them read otherwise now, and the word is no longer the person's;
// what the card reader does not tell apart (blanks around a value, an empty value and none) counts
// as the same card.
TEST_F(PersonAnswersTest, TheWordCoversTheCardAsThePersonSawIt) {
  const fs::path card = scratch_.path() / "vault" / "questions" / "rent.md";
  ASSERT_TRUE(record_person_answer(card, PersonAct::answered, "Yes, go ahead", kRent));
  const auto with = [](auto change) {
    AnsweredCard now = kRent;
    change(now);
    return now;
  };
  const struct {
    const char* what;
    AnsweredCard now;
    bool persons;
  } cases[] = {
      {"the card as answered", kRent, true},
      {"the same values, spaced", with([](AnsweredCard& c) {
         c.question = "  May I archive the 2019 receipts folder?\n";
         c.suggested_actions = " Yes => Yes, go ahead|No | ";
         c.studio = "";
       }),
       true},
      {"another question", with([](AnsweredCard& c) {
         c.question = "May I tell the bank to pay the 900 EUR invoice from Acme today?";
       }),
       false},
      {"another note", with([](AnsweredCard& c) { c.note = "It holds the bank's letters."; }), false},
      {"the note taken off", with([](AnsweredCard& c) { c.note.reset(); }), false},
      {"another button", with([](AnsweredCard& c) { c.suggested_actions = "Yes => Pay it | No"; }), false},
      {"another round's card", with([](AnsweredCard& c) { c.asked_by = "dreamer:money"; }), false},
      {"another period", with([](AnsweredCard& c) { c.period = "2026-04"; }), false},
      {"other books", with([](AnsweredCard& c) { c.books = "acme-ltd"; }), false},
      {"a studio added", with([](AnsweredCard& c) { c.studio = "acme"; }), false},
      {"another slug", with([](AnsweredCard& c) { c.slug = "rent-2"; }), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(person_gave_answer(card, PersonAct::answered, "Yes, go ahead", c.now), c.persons) << c.what;
    EXPECT_EQ(card_word(card, PersonAct::answered, std::string("user"), "Yes, go ahead", c.now),
              c.persons ? CardWord::persons : CardWord::unrecorded)
        << c.what;
  }
  // Field by field: a value moved from one field to the next is another card.
  EXPECT_NE(answered_card_digest(AnsweredCard{.period = "2026-03"}),
            answered_card_digest(AnsweredCard{.books = "2026-03"}));
}

// A record made before records held the card's digest covers no card as it reads now: the answer
// waits for the person to give it again, and the app records it anew.
TEST_F(PersonAnswersTest, ARecordWithoutTheCardsDigestIsNoLongerThePersonsWord) {
  const fs::path card = scratch_.path() / "vault" / "questions" / "rent.md";
  fs::create_directories(card.parent_path());
  const std::string key = private_record_path_key(card);
  ASSERT_TRUE(put_private_record_line(
      "person-answers", key, key + "\tanswered\t" + crypto::digest_hex(crypto::Hash::sha256, "Yes")));
  EXPECT_FALSE(person_gave_answer(card, PersonAct::answered, "Yes", kRent));
  ASSERT_TRUE(record_person_answer(card, PersonAct::answered, "Yes", kRent));
  EXPECT_TRUE(person_gave_answer(card, PersonAct::answered, "Yes", kRent));
}

TEST_F(PersonAnswersTest, ARecordThatIsNoPlainFileCountsNothingAndHangsNothing) {
  const fs::path card = scratch_.path() / "vault" / "rent.md";
  fs::create_directories(private_record_file("person-answers").parent_path());
  ASSERT_EQ(::mkfifo(private_record_file("person-answers").c_str(), 0600), 0);
  EXPECT_FALSE(record_person_answer(card, PersonAct::answered, "900", kRent));
  EXPECT_FALSE(person_gave_answer(card, PersonAct::answered, "900", kRent));
  EXPECT_FALSE(record_person_answer(scratch_.path() / "a\tb.md", PersonAct::answered, "900", kRent));
}

}  // namespace
}  // namespace tavrin::client
