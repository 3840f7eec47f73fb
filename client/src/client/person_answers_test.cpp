#include "client/person_answers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/private_folder_test_support.h"
#include "client/private_records.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

using PersonAnswersTest = PrivateFolderTest;

TEST_F(PersonAnswersTest, OnlyTheRecordedWordsOnTheRecordedCardAreThePersons) {
  const fs::path card = scratch_.path() / "vault" / "questions" / "rent.md";
  const fs::path other = scratch_.path() / "vault" / "questions" / "bank.md";
  fs::create_directories(card.parent_path());
  EXPECT_FALSE(person_gave_answer(card, PersonAct::answered, "900"));  // nothing recorded yet
  ASSERT_TRUE(record_person_answer(card, PersonAct::answered, "  900\n"));
  ASSERT_TRUE(record_person_answer(other, PersonAct::dismissed, ""));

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
  for (const auto& c : cases) EXPECT_EQ(person_gave_answer(c.card, c.act, c.words), c.persons) << c.what;

  // A later word of the person's replaces the earlier one, which no longer counts.
  ASSERT_TRUE(record_person_answer(card, PersonAct::answered, "Only the rent"));
  EXPECT_TRUE(person_gave_answer(card, PersonAct::answered, "Only the rent"));
  EXPECT_FALSE(person_gave_answer(card, PersonAct::answered, "900"));
  EXPECT_TRUE(person_gave_answer(other, PersonAct::dismissed, ""));

  struct stat st {};
  ASSERT_EQ(::stat(private_record_file("person-answers").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(PersonAnswersTest, ARecordThatIsNoPlainFileCountsNothingAndHangsNothing) {
  const fs::path card = scratch_.path() / "vault" / "rent.md";
  fs::create_directories(private_record_file("person-answers").parent_path());
  ASSERT_EQ(::mkfifo(private_record_file("person-answers").c_str(), 0600), 0);
  EXPECT_FALSE(record_person_answer(card, PersonAct::answered, "900"));
  EXPECT_FALSE(person_gave_answer(card, PersonAct::answered, "900"));
  EXPECT_FALSE(record_person_answer(scratch_.path() / "a\tb.md", PersonAct::answered, "900"));
}

}  // namespace
}  // namespace tavrin::client
