/*
 * Runs the answer, dismiss and label code against a throwaway vault on disk and judges it by the
 * files left behind. A test builds a CardVault, which points the process at its own scratch
 * folder, puts cards and bills in it, then acts either through the command table with JSON or by a
 * direct C++ call. Direct calls serve where a typed result or a custom rename is wanted. Payment
 * tests also hand the vault to the nightly bill reader, so an approval is checked by the code that
 * consumes it. The environment and `last_answer_at` are shared by the whole process, so tests set
 * them before relying on them.
 */
#include "desktop/first_run/question_card_commands.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/demo_households.h"
#include "decisions/money_round/bills.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/session_commands.h"
#include "desktop/test_support.h"
#include "services/bills_cadence.h"
#include "utils/atomic_write.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// A vault whose active person is "ana" as this process's vault, the application's data (its log
// and the stamp key) beside it.
struct CardVault {
  // Must stay the first member: the paths and environment values below are built from it, and
  // since members are destroyed in reverse order it outlives them.
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  // The "ana" part has to match the `active_identity_id` the constructor writes, or the commands
  // would look for cards in another person's folder.
  fs::path questions = vault / "Registry" / "ana" / "questions";
  // The commands take no vault argument and find it through the environment. With two CardVaults
  // alive at once, the one built last is therefore the one they act on.
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  // Folders come first because an ofstream does not create them. The unnamed stream closes at the
  // end of its statement, so the config is on disk before a command can read it.
  CardVault() {
    fs::create_directories(questions);
    fs::create_directories(vault / ".quobel");
    std::ofstream(vault / ".quobel" / "config.json") << R"({"active_identity_id": "ana"})";
  }
  // Replaces a file that is already there, which tests use to put older or edited text back.
  // Binary mode keeps the bytes exactly as given, so later whole-text comparisons hold.
  void put(const fs::path& relative, std::string_view text) const {
    fs::create_directories((vault / relative).parent_path());
    std::ofstream(vault / relative, std::ios::binary) << text;
  }
  void card(const std::string& name, std::string_view text) const {
    put(questions.lexically_relative(vault) / name, text);
  }
  std::string read(const fs::path& relative) const { return testing::read_all(vault / relative); }
  std::string card_text(const std::string& name) const { return testing::read_all(questions / name); }
  std::string log() const { return testing::read_all(app_log_path()); }
};

// `extra` lands inside the frontmatter just before the closing fence, so a non-empty value must
// end with a newline. The kind is `allocation`, which makes bill_ok_for_answer return before it
// looks at a bill.
std::string open_card(std::string_view slug, std::string_view extra = "") {
  return "---\nslug: " + std::string(slug) +
         "\nquestion: \"Which books?\"\nstatus: open\nkind: allocation\n" + std::string(extra) +
         "---\n\nThe body.\n";
}

// `about_and_books` holds whole frontmatter lines, newline included; empty gives a payment card
// that names no bill. The first suggested action is "Yes, pay it", the text right of the first
// arrow, and that is the answer which approves a bill.
std::string payment_card(std::string_view slug, std::string_view about_and_books) {
  return "---\nslug: " + std::string(slug) +
         "\nquestion: \"Pay the water bill?\"\nstatus: open\nkind: payment\n" + std::string(about_and_books) +
         "suggested_actions: \"Pay it => Yes, pay it | Hold => Not yet | No => Don't pay it\"\n"
         "asked_at: 2026-10-24T08:00:00Z\n---\n\nThe bill came by mail.\n";
}

constexpr std::string_view kBill =
    "---\nstatus: asked\namount: 295.00 EUR\niban: FI21 1234 5600 0007 85\nreference: RF18 5390\n"
    "due: 2026-11-01\n---\n\nThe water bill.\n";
// A card's `about` is this file name without ".md". With no `books` the bill is looked for here;
// with `books: home` the folder becomes Notes/money/home/bills.
const fs::path kBillPath = "Notes/money/bills/2026-10-24-payee.md";

TEST(InboxMoreLabel, NoneOneAndMany) {
  EXPECT_EQ(inbox_more_label(0), std::nullopt);
  EXPECT_EQ(inbox_more_label(1), "+ 1 more");
  EXPECT_EQ(inbox_more_label(12), "+ 12 more");
  // This value does not fit a signed 64-bit integer, and casting it would give -1.
  // inbox_more_label formats anything above the signed maximum directly, as unsigned.
  EXPECT_EQ(inbox_more_label(std::numeric_limits<std::uint64_t>::max()), "+ 18446744073709551615 more");
  // No label crosses to the page as JSON null, not as an empty string. A label is a JSON string,
  // hence the escaped quotes expected for 12.
  EXPECT_EQ(testing::call_app_command("inbox_more_label", R"({"hidden":0})"), (Answer{true, "null"}));
  EXPECT_EQ(testing::call_app_command("inbox_more_label", R"({"hidden":12})"),
            (Answer{true, "\"+ 12 more\""}));
}

TEST(QuestionCardCommands, AnswerAndDismissRewriteTheCardAndCountWhatIsLeft) {
  CardVault v;
  v.card("a.md", open_card("supplier-split"));
  v.card("b.md", open_card("van-note"));
  // An earlier test in the same process may have stored a time here.
  last_answer_at = 0;

  // Blank text is refused before the vault is even looked up, so no card changes and no answer
  // time is stored.
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":"  "})"),
            (Answer{false, "nothing was typed"}));
  EXPECT_EQ(last_answer_at.load(), 0);
  // The reply is the count of cards still open: two were put in, one is answered, so 1. The
  // surrounding spaces are dropped while the inner quotes are kept.
  EXPECT_EQ(
      testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":" Half \"each\" "})"),
      (Answer{true, "1"}));
  const auto answered = decisions::parse_question_card(v.card_text("a.md"));
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, "answered");
  EXPECT_EQ(answered->answer, "Half \"each\"");
  // Reading the card back shows the value survives; the raw text also pins the escaping of the
  // quotes and the order of the written lines.
  EXPECT_THAT(v.card_text("a.md"),
              HasSubstr("\nanswer: \"Half \\\"each\\\"\"\nanswered_by: user\nanswered_at: "));
  EXPECT_NE(last_answer_at.load(), 0);

  // A dismissal sets no answer time; a blank reason records none.
  last_answer_at = 0;
  // Inside the raw string, \t is a JSON escape, so the command receives a space and a real tab.
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"van-note","reason":" \t"})"),
            (Answer{true, "0"}));
  const std::string dismissed = v.card_text("b.md");
  EXPECT_THAT(dismissed, HasSubstr("status: dismissed\n"));
  EXPECT_THAT(dismissed, HasSubstr("dismissed_by: user\n"));
  EXPECT_THAT(dismissed, Not(HasSubstr("dismiss_reason")));
  EXPECT_THAT(dismissed, Not(HasSubstr("## Dismissed")));
  EXPECT_EQ(last_answer_at.load(), 0);
  // Any card may be answered or dismissed again; a reason adds its section.
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"van-note","reason":"Sold the van."})"),
            (Answer{true, "0"}));
  const std::string again = v.card_text("b.md");
  EXPECT_THAT(again, HasSubstr("dismiss_reason: \"Sold the van.\"\n"));
  // The heading carries a time in parentheses that the test cannot predict, so it matches the text
  // before and after it.
  const auto section = again.find("\n\n## Dismissed (");
  ASSERT_NE(section, std::string::npos);
  EXPECT_TRUE(again.ends_with(")\n\nSold the van.\n")) << again;

  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"nobody","text":"x"})"),
            (Answer{false, "no open card with slug nobody"}));
}

TEST(QuestionCardCommands, TheFirstCardOfTheListingWithTheSlugOnly) {
  CardVault v;
  v.card("one.md", open_card("twice"));
  v.card("two.md", open_card("twice"));
  // The order of a directory listing is unspecified, so the test asks the filesystem which file
  // comes first instead of assuming "one.md".
  const std::string first = fs::directory_iterator(v.questions)->path().filename().string();
  const std::string second = first == "one.md" ? "two.md" : "one.md";
  ASSERT_TRUE(answer_question("twice", "Yes"));
  EXPECT_THAT(v.card_text(first), HasSubstr("status: answered"));
  EXPECT_EQ(v.card_text(second), open_card("twice"));
}

TEST(QuestionCardCommands, WhatIsNoCardIsPassedOver) {
  CardVault v;
  // The same well-formed card goes into the link, the huge file and the .txt file, so it is the
  // kind, size or name of the file that rules it out, not its text.
  const std::string card = open_card("hidden");
  // A link out of the vault, a FIFO, a huge file and a card cut short before its closing fence.
  const fs::path outside = v.scratch.path() / "outside.md";
  std::ofstream(outside) << card;
  fs::create_symlink(outside, v.questions / "link.md");
  // A plain blocking open of a FIFO with no writer waits for one, so a reader that did that would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo((v.questions / "fifo.md").c_str(), 0600), 0);
  // Two MiB of trailing spaces, over the one MiB of kCardReadLimit.
  v.card("huge.md", card + std::string(std::size_t{2} << 20, ' '));
  // The opening fence is followed directly by `slug`, so the first "---" with a blank line after
  // it is the closing fence, and the cut falls just before it.
  v.card("cut.md", card.substr(0, card.find("---\n\n")));
  v.card("card.txt", card);
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"hidden","text":"x"})"),
            (Answer{false, "no open card with slug hidden"}));
  EXPECT_EQ(testing::read_all(outside), card);

  // With the folder gone the listing itself cannot be opened, which is reported as an I/O error on
  // the folder and not as a missing slug.
  fs::remove_all(v.questions);
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"hidden"})"),
            (Answer{false, v.questions.string() + ": No such file or directory (os error 2)"}));
}

TEST(QuestionCardCommands, TheMadeUpHouseholdIsNeverChanged) {
  CardVault v;
  v.card("a.md", open_card("supplier-split"));
  ASSERT_TRUE(client::record_demo_household(v.vault));
  // The blank-text check runs before the made-up household check, so this message wins even here.
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":"  "})"),
            (Answer{false, "nothing was typed"}));
  EXPECT_EQ(testing::call_app_command("answer_question", R"({"slug":"supplier-split","text":"Half"})"),
            (Answer{false, "answer_question: this is the made-up household, so nothing is sent"}));
  EXPECT_EQ(testing::call_app_command("dismiss_question", R"({"slug":"supplier-split"})"),
            (Answer{false, "dismiss_question: this is the made-up household, so nothing is sent"}));
  EXPECT_EQ(v.card_text("a.md"), open_card("supplier-split"));
}

TEST(QuestionCardCommands, PayingABillIsThePersonsStampedOk) {
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: \"2026-10-24-payee\"\n"));

  // "Not yet" answers the card and leaves the bill alone.
  EXPECT_EQ(answer_question("pay-water", "Not yet"), 0u);
  EXPECT_EQ(v.read(kBillPath), kBill);

  // find_card does not look at the status, so a card already answered "Not yet" can be answered
  // again.
  ASSERT_EQ(answer_question("pay-water", "Yes, pay it"), 0u);
  const std::string approved = v.read(kBillPath);
  EXPECT_TRUE(decisions::bill_file_says_approved(approved));
  EXPECT_EQ(decisions::bill_approval_problems(approved), std::nullopt);
  const auto card = decisions::parse_question_card(v.card_text("pay.md"));
  EXPECT_EQ(card->answer, "Yes, pay it");
  // answer_question reads the clock once and passes that time to both the bill and the card, so
  // the two fields match exactly.
  EXPECT_EQ(decisions::bill_file_field(approved, "approved_at"),
            decisions::question_card_value(v.card_text("pay.md"), "answered_at"));
  // The night's check pays it, with the values the person saw.
  const services::PersonApprovedBills bills = services::person_approved_bills(v.vault, "");
  // The stamp cannot be predicted, so it is taken from the approved file; the other values are the
  // ones written in kBill.
  EXPECT_EQ(bills.payable,
            (std::vector<services::PayableBill>{
                {kBillPath.generic_string(), "295.00 EUR", "FI21 1234 5600 0007 85", "RF18 5390",
                 "2026-11-01", decisions::bill_file_field(approved, "approved_stamp").value()}}));
  EXPECT_EQ(bills.unstamped, 0u);
  EXPECT_THAT(
      v.log(),
      HasSubstr(
          "[bills] the person's OK to pay Notes/money/bills/2026-10-24-payee.md is written (pay-water)"));
}

TEST(QuestionCardCommands, NoOkWithoutABillItCanHold) {
  struct Case {
    const char* what;
    std::string about_and_books;
    std::string why;  // in the log
  };
  // The last two `books` cases stop at different points: ".." fails plain_name before a path is
  // built, while "home" is an acceptable name and fails when the file is read, because the bill
  // lies in the unnamed set.
  const Case cases[] = {
      {"no about", "", "the card does not say which bill it is `about`"},
      {"a bill that is not there", "about: 2026-10-25-other\n",
       "Notes/money/bills/2026-10-25-other.md: No such file or directory (os error 2)"},
      {"about climbs out", "about: \"../../../../outside\"\n", "is not the name of a bill file"},
      {"books climbs out", "about: 2026-10-24-payee\nbooks: \"..\"\n", "is not the name of a bill file"},
      {"books of another set", "about: 2026-10-24-payee\nbooks: home\n",
       "Notes/money/home/bills/2026-10-24-payee.md: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    CardVault v;
    v.put(kBillPath, kBill);
    v.card("pay.md", payment_card("pay-water", c.about_and_books));
    // A missing OK does not fail the call: the reason goes to the log and the answer is still
    // written, leaving no open card.
    EXPECT_EQ(answer_question("pay-water", "Yes, pay it"), 0u) << c.what;
    EXPECT_EQ(v.read(kBillPath), kBill) << c.what;
    EXPECT_EQ(decisions::parse_question_card(v.card_text("pay.md"))->status, "answered") << c.what;
    EXPECT_THAT(v.log(),
                HasSubstr("[bills] pay-water was answered \"Yes, pay it\" but no OK to pay was written: "))
        << c.what;
    EXPECT_THAT(v.log(), HasSubstr(c.why)) << c.what << "\n" << v.log();
  }

  // A bill whose amount is written twice cannot say which one the OK covers.
  CardVault v;
  // Puts a second amount line in front of `iban`, so the file holds both 295.00 EUR and 29.50 EUR.
  const std::string twice =
      std::string(kBill).replace(std::string(kBill).find("iban"), 0, "amount: 29.50 EUR\n");
  v.put(kBillPath, twice);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  EXPECT_EQ(answer_question("pay-water", "Yes, pay it"), 0u);
  EXPECT_EQ(v.read(kBillPath), twice);
  EXPECT_THAT(v.log(), HasSubstr("`amount` is written 2 times")) << v.log();

  // A named set's bill is approved in that set.
  CardVault named;
  // `v` is still alive, but this vault set the environment later, so the command works on this
  // one.
  named.put("Notes/money/home/bills/2026-10-24-payee.md", kBill);
  named.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\nbooks: home\n"));
  EXPECT_EQ(answer_question("pay-water", "Yes, pay it"), 0u);
  EXPECT_TRUE(decisions::bill_file_says_approved(named.read("Notes/money/home/bills/2026-10-24-payee.md")));
}

TEST(QuestionCardCommands, AFailedWriteLeavesCardAndBillAsTheyWere) {
  // The bill's rename fails (nothing is written), then the card's (the bill's OK is taken back).
  for (const fs::path& failing : {fs::path("Registry/ana/questions/pay.md"), kBillPath}) {
    CardVault v;
    v.put(kBillPath, kBill);
    const std::string card = payment_card("pay-water", "about: 2026-10-24-payee\n");
    v.card("pay.md", card);
    // Fails the rename whose target has the chosen name and passes others on. When the card is the
    // failing file, the bill's first write and the write that restores it both go through.
    const VaultRename rename = [&](int dir, const std::string& from, const std::string& to) -> Result<void> {
      if (to == failing.filename()) return fail(ErrorKind::io, "No space left on device (os error 28)");
      return utils::detail::rename_file(dir, from, to);
    };
    last_answer_at = 0;
    auto answered = answer_question("pay-water", "Yes, pay it", rename);
    ASSERT_FALSE(answered) << failing;
    EXPECT_TRUE(answered.error().to_string().starts_with((v.vault / failing).string() + ": "))
        << answered.error().to_string();
    // For a failing card the bill was already approved on disk, so equality here shows that the
    // earlier text was written back.
    EXPECT_EQ(v.read(kBillPath), kBill) << failing;
    EXPECT_EQ(v.card_text("pay.md"), card) << failing;
    // The time is stored after both writes have succeeded, so either failure leaves it at zero.
    EXPECT_EQ(last_answer_at.load(), 0) << failing;
    // No temporary sibling is left beside either file.
    for (const fs::path& folder : {v.questions, (v.vault / kBillPath).parent_path()})
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(utils::is_temporary_name(entry.path().filename().string())) << entry.path();
  }
}

// The night's own check: whether it would hand the bill to the paying round.
bool payable(const CardVault& v) {
  // Looks at the vault as a whole, so the result speaks for one bill just because these tests put
  // a single bill in it.
  return !services::person_approved_bills(v.vault, "").payable.empty();
}

TEST(QuestionCardCommands, ThePersonsLastWordAboutABillCounts) {
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  // A second card about the same bill, as the money round asks when in doubt.
  v.card("again.md", payment_card("pay-water-again", "about: \"2026-10-24-payee\"\n"));
  // Rereads the bill at each call and takes `what` to tell the calls apart when one fails.
  const auto carries_no_ok = [&](const std::string& what) {
    const std::string bill = v.read(kBillPath);
    EXPECT_FALSE(payable(v)) << what;
    EXPECT_EQ(decisions::bill_file_field(bill, "status"), "asked") << what;
    // One substring covers the `approved` status as well as any `approved_` field.
    EXPECT_THAT(bill, Not(HasSubstr("approved"))) << what << "\n" << bill;
    EXPECT_TRUE(bill.ends_with("\nThe water bill.\n")) << what << "\n" << bill;
    EXPECT_EQ(services::person_approved_bills(v.vault, "").unstamped, 0u) << what;
  };

  ASSERT_TRUE(answer_question("pay-water", "Yes, pay it"));
  EXPECT_TRUE(payable(v));
  ASSERT_TRUE(answer_question("pay-water", " Not yet "));
  carries_no_ok("the same card answered \"Not yet\"");
  EXPECT_EQ(decisions::parse_question_card(v.card_text("pay.md"))->answer, "Not yet");
  EXPECT_THAT(v.log(),
              HasSubstr("[bills] the person's OK to pay Notes/money/bills/2026-10-24-payee.md is taken back "
                        "(pay-water)"));
  // The OK taken back is spent: the approved text put back (from git, or by an agent) pays nothing.
  {
    ASSERT_TRUE(answer_question("pay-water", "Yes, pay it"));
    // Kept so that the exact approved text can be put back after the next answer.
    const std::string approved = v.read(kBillPath);
    ASSERT_TRUE(answer_question("pay-water", "Not yet"));
    v.put(kBillPath, approved);
    const auto night = services::person_approved_bills(v.vault, "");
    EXPECT_TRUE(night.payable.empty());
    EXPECT_EQ(night.spent, 1u);
    ASSERT_TRUE(answer_question("pay-water", "Not yet"));
    carries_no_ok("the restored OK answered \"Not yet\" again");
  }

  ASSERT_TRUE(answer_question("pay-water", "Yes, pay it"));
  EXPECT_TRUE(payable(v));
  ASSERT_TRUE(answer_question("pay-water-again", "Don't pay it"));
  carries_no_ok("a second card about the bill answered \"Don't pay it\"");

  ASSERT_TRUE(answer_question("pay-water-again", "Yes, pay it"));
  EXPECT_TRUE(payable(v));
  ASSERT_TRUE(answer_question("pay-water", "It is not ours"));
  carries_no_ok("the first card answered in the person's own words");

  ASSERT_TRUE(answer_question("pay-water", "Yes, pay it"));
  ASSERT_TRUE(dismiss_question("pay-water-again", std::string("Asked twice")));
  carries_no_ok("the second card dismissed");

  // A card of another kind about the bill leaves its OK alone.
  ASSERT_TRUE(answer_question("pay-water", "Yes, pay it"));
  // The card names the same bill, but its kind is `allocation`, so bill_ok_for_answer returns
  // before it reads `about`.
  v.card("other.md", open_card("which-books", "about: 2026-10-24-payee\n"));
  ASSERT_TRUE(answer_question("which-books", "Not yet"));
  EXPECT_TRUE(payable(v));
}

// Every state a kill can leave, just before and just after each rename of a card or a bill, is
// one where the bill is payable only while the card being answered carries no other answer.
TEST(QuestionCardCommands, NoKillLeavesAnOkBesideAnotherAnswer) {
  struct Step {
    const char* slug;
    const char* answer;  // null: dismissed
  };
  // The answers change both within one card and from one card to the other about the same bill.
  const Step steps[] = {{"pay-water", "Yes, pay it"},       {"pay-water", "Not yet"},
                        {"pay-water", "Yes, pay it"},       {"pay-water-again", "Not yet"},
                        {"pay-water-again", "Yes, pay it"}, {"pay-water-again", nullptr}};
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  v.card("again.md", payment_card("pay-water-again", "about: 2026-10-24-payee\n"));
  const std::map<std::string, std::string> files{{"pay-water", "pay.md"}, {"pay-water-again", "again.md"}};
  for (const Step& step : steps) {
    const std::string what = std::string(step.slug) + " " + (step.answer ? step.answer : "dismissed");
    std::size_t states = 0;
    // ASSERT_TRUE returns from this lambda alone, so a card that does not parse is recorded as a
    // failure while the surrounding step runs on.
    const auto check = [&] {
      ++states;
      const auto card = decisions::parse_question_card(v.card_text(files.at(step.slug)));
      ASSERT_TRUE(card) << what;
      // A card still open counts as carrying no other answer, which is the state before the first
      // step.
      const bool says_other =
          card->status == "dismissed" || (card->status == "answered" && card->answer != "Yes, pay it");
      EXPECT_FALSE(says_other && payable(v)) << what << ", state " << states << "\n" << v.read(kBillPath);
    };
    // New file text becomes visible through a rename, so looking just before and just after one
    // covers what a kill around it would leave.
    const VaultRename rename = [&](int dir, const std::string& from, const std::string& to) -> Result<void> {
      check();
      auto renamed = utils::detail::rename_file(dir, from, to);
      check();
      return renamed;
    };
    if (step.answer)
      ASSERT_TRUE(answer_question(step.slug, step.answer, rename)) << what;
    else
      ASSERT_TRUE(dismiss_question(step.slug, std::nullopt, rename)) << what;
    // One rename gives two states. A lower count would mean the hook was never called and the step
    // had checked nothing.
    EXPECT_GE(states, 2u) << what;
  }
  EXPECT_FALSE(payable(v));
}

// An OK that cannot be taken off the bill keeps the answer from being written beside it.
TEST(QuestionCardCommands, AnOkThatCannotBeTakenBackRefusesTheAnswer) {
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  ASSERT_TRUE(answer_question("pay-water", "Yes, pay it"));
  // Confirms there is an approval to begin with; without one the refusal below would prove
  // nothing.
  ASSERT_TRUE(payable(v));
  // A hand edit the card writers cannot find frontmatter in, though the bill readers do.
  std::string bill = v.read(kBillPath);
  // Swaps the first four characters, the opening fence and its newline, for the same fence with a
  // space in front.
  bill.replace(0, 4, " ---\n");
  v.put(kBillPath, bill);
  const std::string card = v.card_text("pay.md");
  ASSERT_TRUE(payable(v));
  auto answered = answer_question("pay-water", "Not yet");
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().to_string(),
            (v.vault / kBillPath).string() +
                ": the OK to pay it cannot be taken back, so the answer was not written");
  EXPECT_EQ(v.card_text("pay.md"), card);
  EXPECT_EQ(v.read(kBillPath), bill);
}

}  // namespace
}  // namespace tavrin::desktop
