/*
 * Runs answering and dismissing against real card files in a scratch vault, through the app's
 * commands or the functions behind them. Each test writes cards with CardVault, acts by slug, then
 * checks three things that must agree: the reply, the text on disk and the record of the person's
 * word kept by client. A successful act replies with the number of cards still open; a refused one
 * must leave the card byte for byte as it was. The lock, the choice among cards and the demo
 * household have tests of their own.
 */
#include "desktop/inbox/question_card_commands.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/demo_households.h"
#include "client/person_answers.h"
#include "client/question_card_lock.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/money_round/bills.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/inbox/card_vault_test_support.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/pay/pay_control.h"
#include "desktop/screen_locale.h"
#include "desktop/session_commands.h"
#include "desktop/test_support.h"
#include "money/bills_view.h"
#include "services/bills_cadence.h"
#include "services/registry_index/store/entities_note.h"
#include "testing/flock_waiter.h"
#include "utils/files/atomic_write.h"
#include "utils/spent_person_oks.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// The largest unsigned value takes the branch that formats the number directly: cast to a signed
// 64-bit integer it would turn into -1. Through the command, no label is the JSON null and a label
// is a quoted JSON string.
TEST(InboxMoreLabel, NoneOneAndMany) {
  EXPECT_EQ(inbox_more_label(0), std::nullopt);
  EXPECT_EQ(inbox_more_label(1), "+ 1 more");
  EXPECT_EQ(inbox_more_label(12), "+ 12 more");
  EXPECT_EQ(inbox_more_label(std::numeric_limits<std::uint64_t>::max()), "+ 18446744073709551615 more");
  EXPECT_EQ(testing::call_app_command("inbox_more_label", R"({"hidden":0})"), (Answer{true, "null"}));
  EXPECT_EQ(testing::call_app_command("inbox_more_label", R"({"hidden":12})"),
            (Answer{true, "\"+ 12 more\""}));
}

// An answer and a dismissal read and write the card under the lock a round's rewrite filed by the
// service holds: while it is held they wait, and they write once it is let go.
TEST(QuestionCardCommands, AnswerAndDismissWaitForTheCardsLock) {
  CardVault v;
  v.card("a.md", open_card("supplier-split"));
  v.card("b.md", open_card("van-note"));
  // Both acts go through the same steps below, each on its own card, so the second does not depend
  // on what the first wrote.
  const std::function<Result<std::uint64_t>()> acts[] = {
      [] { return answer_question("supplier-split", "Half each"); },
      [] { return dismiss_question("van-note", std::nullopt); },
  };
  for (const auto& act : acts) {
    auto round = client::QuestionCardLock::take();
    ASSERT_TRUE(round) << round.error().to_string();
    // Kept in an optional so that the lock can be let go in the middle of the loop by reset, not
    // only at the end of the scope.
    std::optional<client::QuestionCardLock> held(std::move(*round));
    std::atomic<bool> done = false;
    Result<std::uint64_t> acted = 0;
    // The act runs on its own thread because it blocks while this one holds the lock. The result
    // and the flag are declared before the thread, so they outlive it.
    std::jthread app([&] {
      acted = act();
      done = true;
    });
    // Waits until someone is queued on the lock file. The callback reports an act that has already
    // finished, which would mean that it never waited.
    ASSERT_TRUE(::tavrin::testing::wait_for_flock_waiter(client::question_card_lock_path(), [&] {
      return done.load();
    })) << "the app wrote the card while the lock was held";
    held.reset();
    // The join has to come before acted is read, as the thread writes it without a lock.
    app.join();
    EXPECT_TRUE(acted) << acted.error().to_string();
  }
  EXPECT_THAT(v.card_text("a.md"), HasSubstr("status: answered\n"));
  EXPECT_THAT(v.card_text("b.md"), HasSubstr("status: dismissed\n"));
}

TEST(QuestionCardCommands, AnswerAndDismissRewriteTheCardAndCountWhatIsLeft) {
  CardVault v;
  v.card("a.md", open_card("supplier-split"));
  v.card("b.md", open_card("van-note"));
  // last_answer_at is shared by the whole process, so an earlier test may have left a time in it.
  // Zero makes any store visible.
  last_answer_at = 0;

  // Blank words are refused before the vault is even looked up, so neither the card nor the answer
  // time changes.
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":"  "})"),
            (Answer{false, "nothing was typed"}));
  EXPECT_EQ(last_answer_at.load(), 0);
  // Two cards were open and one is answered, so the reply is 1. The blanks around the words are
  // meant to be lost and the inner quotes kept.
  EXPECT_EQ(
      testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":" Half \"each\" "})"),
      (Answer{true, "1"}));
  const auto answered = decisions::parse_question_card(v.card_text("a.md"));
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, "answered");
  EXPECT_EQ(answered->answer, "Half \"each\"");
  // Checks the raw text as well as the parsed card: the quotes must be escaped on disk, and the
  // three keys must follow one another in this order.
  EXPECT_THAT(v.card_text("a.md"),
              HasSubstr("\nanswer: \"Half \\\"each\\\"\"\nanswered_by: user\nanswered_at: "));
  EXPECT_NE(last_answer_at.load(), 0);
  // The person's word is recorded where rounds cannot write, for the words the card now holds.
  EXPECT_TRUE(client::person_gave_answer(v.questions / "a.md", client::PersonAct::answered,
                                         answered->answer.value_or(""),
                                         answered_card_of(v.card_text("a.md"))));
  // The same words asked about the other card: a record belongs to one card and must not vouch for
  // another.
  EXPECT_FALSE(client::person_gave_answer(v.questions / "b.md", client::PersonAct::answered,
                                          answered->answer.value_or(""),
                                          answered_card_of(v.card_text("b.md"))));

  // A dismissal sets no answer time; a blank reason records none.
  last_answer_at = 0;
  // Unlike an answer, a dismissal may come with a blank reason and still succeeds. The first card
  // is already answered, so no open card is left.
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"van-note","reason":" \t"})"),
            (Answer{true, "0"}));
  const std::string dismissed = v.card_text("b.md");
  EXPECT_THAT(dismissed, HasSubstr("status: dismissed\n"));
  EXPECT_THAT(dismissed, HasSubstr("dismissed_by: user\n"));
  EXPECT_THAT(dismissed, Not(HasSubstr("dismiss_reason")));
  EXPECT_THAT(dismissed, Not(HasSubstr("## Dismissed")));
  // Still zero, since only write_answer stores a time.
  EXPECT_EQ(last_answer_at.load(), 0);
  // The blank reason is found in the record under the empty string, matching a card that holds no
  // reason.
  EXPECT_TRUE(client::person_gave_answer(v.questions / "b.md", client::PersonAct::dismissed, "",
                                         answered_card_of(dismissed)));
  // Any card may be answered or dismissed again; a reason adds its section.
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"van-note","reason":"Sold the van."})"),
            (Answer{true, "0"}));
  const std::string again = v.card_text("b.md");
  EXPECT_THAT(again, HasSubstr("dismiss_reason: \"Sold the van.\"\n"));
  // The heading carries a changing date, so the test looks for its start here and for the end of
  // the file below, and leaves out what lies between.
  const auto section = again.find("\n\n## Dismissed (");
  ASSERT_NE(section, std::string::npos);
  EXPECT_TRUE(again.ends_with(")\n\nSold the van.\n")) << again;
  EXPECT_TRUE(client::person_gave_answer(v.questions / "b.md", client::PersonAct::dismissed, "Sold the van.",
                                         answered_card_of(again)));
  // The earlier dismissal without a reason must not vouch for the card as it now stands.
  EXPECT_FALSE(client::person_gave_answer(v.questions / "b.md", client::PersonAct::dismissed, "",
                                          answered_card_of(again)));

  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"nobody","text":"x"})"),
            (Answer{false, "no open card with slug nobody"}));
}

TEST(QuestionCardCommands, TheFirstCardOfTheListingWithTheSlugOnly) {
  CardVault v;
  v.card("one.md", open_card("twice"));
  v.card("two.md", open_card("twice"));
  // The order of a directory listing is unspecified, so the test asks the file system which card
  // comes first and does not rely on the names.
  const std::string first = fs::directory_iterator(v.questions)->path().filename().string();
  const std::string second = first == "one.md" ? "two.md" : "one.md";
  ASSERT_TRUE(answer_question("twice", "Yes"));
  EXPECT_THAT(v.card_text(first), HasSubstr("status: answered"));
  // Comparing the whole text shows that the second card with the slug was not touched in any way.
  EXPECT_EQ(v.card_text(second), open_card("twice"));
}

TEST(QuestionCardCommands, WhatIsNoCardIsPassedOver) {
  CardVault v;
  // Each file made below holds this slug, so what keeps a file from being taken is its type, size,
  // ending or missing fence, not its content.
  const std::string card = open_card("hidden");
  // A link out of the vault, a FIFO, a huge file and a card cut short before its closing fence.
  const fs::path outside = v.scratch.path() / "outside.md";
  std::ofstream(outside) << card;
  fs::create_symlink(outside, v.questions / "link.md");
  // Opening a FIFO to read normally blocks until a writer comes, so a lookup that simply opened
  // each entry would hang here.
  ASSERT_EQ(::mkfifo((v.questions / "fifo.md").c_str(), 0600), 0);
  // The blanks alone come to 2 MiB (2 × 1,048,576 bytes) and follow a complete card, so only the
  // size tells this file from a good one.
  v.card("huge.md", card + std::string(std::size_t{2} << 20, ' '));
  v.card("cut.md", card.substr(0, card.find("---\n\n")));
  // A complete card again, but without the .md ending.
  v.card("card.txt", card);
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"hidden","text":"x"})"),
            (Answer{false, "no open card with slug hidden"}));
  // The pay control, which takes a card by its file name, reads none of them either.
  for (const char* file : {"link.md", "fifo.md", "huge.md", "cut.md", "../questions/link.md"}) {
    // The path with ".." names the link in a roundabout way and must be refused like the plain
    // name.
    EXPECT_FALSE(bill_pay_view(file, std::nullopt)) << file;
    EXPECT_FALSE(pay_bill(file, "", std::nullopt)) << file;
  }
  // The link's target is unchanged, so nothing was written through it.
  EXPECT_EQ(testing::read_all(outside), card);

  // A folder that cannot be listed is a different failure from a slug that no card has: the reply
  // names the folder and the system's error.
  fs::remove_all(v.questions);
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"hidden"})"),
            (Answer{false, v.questions.string() + ": No such file or directory (os error 2)"}));
}

TEST(QuestionCardCommands, TheMadeUpHouseholdIsNeverChanged) {
  CardVault v;
  v.card("a.md", open_card("supplier-split"));
  ASSERT_TRUE(client::record_demo_household(v.vault));
  // Even in the demo, blank words get their own message, because answer_question checks them
  // before it asks whether this is the made-up household.
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":"  "})"),
            (Answer{false, "nothing was typed"}));
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":"Half"})"),
            (Answer{false, "answer_question: this is the made-up household, so nothing is sent"}));
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"supplier-split"})"),
            (Answer{false, "dismiss_question: this is the made-up household, so nothing is sent"}));
  // The refusal comes before any card is looked up, so the file keeps its exact text.
  EXPECT_EQ(v.card_text("a.md"), open_card("supplier-split"));
}

// A card the writers cannot rewrite exactly is left as it stands, and the person is told why.
TEST(QuestionCardCommands, ACardTheWritersCannotRewriteIsLeftWithTheReason) {
  CardVault v;
  // The opening quote in the note is never closed. The card can still be found by its slug, so the
  // failure comes from building the new text and not from the lookup.
  const std::string card = open_card("open-note", "note: \"see below\n");
  v.card("a.md", card);
  // Both commands are tried on the same file, which works because the first must leave it as it
  // was.
  for (const auto& [command, args] :
       {std::pair{"answer_question", R"({"slug":"open-note","text":"yes"})"},
        std::pair{"dismiss_question", R"({"slug":"open-note","reason":"no"})"}}) {
    const Answer answer = testing::call_app_command(command, args);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_THAT(answer.text, HasSubstr("opens a quoted value that is never closed")) << command;
  }
  // The new text is built before the person's word is recorded or a file written, so a failure
  // there changes nothing on disk.
  EXPECT_EQ(v.card_text("a.md"), card);
}

// The card holds the very words the app recorded as the person's, a carriage return too, as the
// service's YAML reader reads them; a card that YAML readers would read otherwise than the app is
// left as it was, and nothing is recorded.
TEST(QuestionCardCommands, TheCardHoldsTheWordsTheRecordHolds) {
  CardVault v;
  v.card("a.md", open_card("typed"));
  // A bare line break in a quoted YAML value would be folded when read back, so this answer shows
  // whether the carriage return and the newline both survive.
  ASSERT_TRUE(answer_question("typed", "first\r\nsecond"));
  // Reads the card with the service's reader and not with parse_question_card, so the answer is
  // checked by a second reader.
  auto front =
      services::read_note_frontmatter(v.questions / "a.md", "", "", decisions::kQuestionCardFrontmatter);
  ASSERT_TRUE(front);
  const auto answer = services::note_text(*front, "answer");
  EXPECT_EQ(answer, "first\r\nsecond");
  // The words passed here are those read back from the file, so the check fails if card and record
  // differ by even one character.
  EXPECT_TRUE(client::person_gave_answer(v.questions / "a.md", client::PersonAct::answered,
                                         answer.value_or(""), answered_card_of(v.card_text("a.md"))));

  // YAML reads the first two lines as the key "answer" despite the quotes or the blank before the
  // colon, and the bare 2026 as a number and not as text.
  for (const std::string_view extra : {"\"answer\": planted\n", "answer : planted\n", "period: 2026\n"}) {
    SCOPED_TRACE(extra);
    const std::string card = open_card("hidden", extra);
    // Each pass puts a new card in the same file, so nothing from the pass before is left in it.
    v.card("b.md", card);
    auto refused = answer_question("hidden", "yes");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().to_string(), HasSubstr("line by line but"));
    EXPECT_THAT(refused.error().to_string(), HasSubstr("so the answer was not written"));
    EXPECT_EQ(v.card_text("b.md"), card);
    // No record may exist for an answer that was refused, or the card would seem to have been
    // answered by the person.
    EXPECT_FALSE(client::person_gave_answer(v.questions / "b.md", client::PersonAct::answered, "yes",
                                            answered_card_of(card)));
    // A dismissal is held to the same rule and must leave this card alone too.
    EXPECT_FALSE(dismiss_question("hidden", std::nullopt));
    EXPECT_EQ(v.card_text("b.md"), card);
  }
}

}  // namespace
}  // namespace tavrin::desktop
