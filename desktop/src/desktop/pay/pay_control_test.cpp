#include "desktop/pay/pay_control.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/demo_households.h"
#include "client/person_answers.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/money_round/bill_pay_view.h"
#include "decisions/money_round/bills.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/inbox/card_vault_test_support.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/inbox/question_card_commands.h"
#include "desktop/pay/pay_control.h"
#include "desktop/screen_locale.h"
#include "desktop/session_commands.h"
#include "desktop/test_support.h"
#include "money/bills_view.h"
#include "services/bills_cadence.h"
#include "services/registry_index/store/entities_note.h"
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

std::string payment_card(std::string_view slug, std::string_view about_and_books) {
  return "---\nslug: " + std::string(slug) +
         "\nquestion: \"Pay the water bill?\"\nstatus: open\nkind: payment\n" + std::string(about_and_books) +
         "suggested_actions: \"Pay it => Yes, pay it | Hold => Not yet | No => Don't pay it\"\n"
         "asked_at: 2026-10-24T08:00:00Z\n---\n\nThe bill came by mail.\n";
}

constexpr std::string_view kBill =
    "---\nstatus: asked\npayee: Helsingin Vesi\namount: 295.00 EUR\niban: FI21 1234 5600 0007 85\n"
    "reference: RF18 5390\ndue: 2026-11-01\n---\n\nThe water bill.\n";
const fs::path kBillPath = "Notes/money/bills/2026-10-24-payee.md";

// The pay control of the card in the questions folder's file `file`, as the inbox draws it.
nlohmann::json pay_view(std::string_view file) {
  auto view = bill_pay_view(file, std::nullopt);
  return view ? nlohmann::json::parse(*view) : nlohmann::json();
}

// The confirmation sheet the control opens, null when it offers none.
nlohmann::json sheet_of(const nlohmann::json& view) {
  return view.is_object() && view.contains("sheet") ? view.at("sheet") : nlohmann::json();
}

// The digest of what the sheet was drawn from, "" without a sheet.
std::string digest_of(const nlohmann::json& view) {
  const auto sheet = sheet_of(view);
  return sheet.is_object() && sheet.contains("shown") && sheet.at("shown").is_string()
             ? sheet.at("shown").get<std::string>()
             : std::string();
}

// The person's press of the app's sheet for the card as it is drawn now.
Result<std::uint64_t> press_pay(std::string_view file, const VaultRename& rename = nullptr) {
  return pay_bill(file, digest_of(pay_view(file)), std::nullopt, rename);
}

// The night's own check: whether it would hand the bill to the paying round.
bool payable(const CardVault& v) {
  return !services::person_approved_bills(v.vault, "").payable.empty();
}

TEST(PayControl, PayingABillIsThePersonsStampedOk) {
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: \"2026-10-24-payee\"\n"));

  // "Not yet" answers the card and leaves the bill alone.
  EXPECT_EQ(answer_question("pay-water", "Not yet"), 0u);
  EXPECT_EQ(v.read(kBillPath), kBill);

  ASSERT_EQ(press_pay("pay.md"), 0u);
  const std::string approved = v.read(kBillPath);
  EXPECT_TRUE(decisions::bill_file_says_approved(approved));
  EXPECT_EQ(decisions::bill_approval_problems(approved), std::nullopt);
  const auto card = decisions::parse_question_card(v.card_text("pay.md"));
  EXPECT_EQ(card->answer, "Yes, pay it");
  EXPECT_EQ(decisions::bill_file_field(approved, "approved_at"),
            decisions::question_card_value(v.card_text("pay.md"), "answered_at"));
  // The night's check pays it, with the values the person saw.
  const services::PersonApprovedBills bills = services::person_approved_bills(v.vault, "");
  EXPECT_EQ(
      bills.payable,
      (std::vector<services::PayableBill>{{kBillPath.generic_string(), "295.00 EUR", "FI21 1234 5600 0007 85",
                                           "RF18 5390", "2026-11-01", "EUR", "Helsingin Vesi",
                                           decisions::bill_file_field(approved, "approved_stamp").value()}}));
  EXPECT_EQ(bills.unstamped, 0u);
  EXPECT_THAT(
      v.log(),
      HasSubstr(
          "[bills] the person's OK to pay Notes/money/bills/2026-10-24-payee.md is written (pay-water)"));
}

TEST(PayControl, NoOkWithoutABillItCanHold) {
  struct Case {
    const char* what;
    std::string about_and_books;
    std::string why;  // shown by the control and in the refusal
  };
  const Case cases[] = {
      {"no about", "", "the card does not say which bill it is `about`"},
      {"a bill that is not there", "about: 2026-10-25-other\n",
       "Notes/money/bills/2026-10-25-other.md: No such file or directory (os error 2)"},
      {"about climbs out", "about: \"../../../../outside\"\n", "is not the name of a bill file"},
      {"books climbs out", "about: 2026-10-24-payee\nbooks: \"..\"\n",
       "the card is about a bill of the books .., "},
      {"books of another set", "about: 2026-10-24-payee\nbooks: home\n",
       "the card is about a bill of the books home, and the nightly bills round pays only the household's "
       "own bills"},
  };
  for (const Case& c : cases) {
    CardVault v;
    v.put(kBillPath, kBill);
    const std::string card = payment_card("pay-water", c.about_and_books);
    v.card("pay.md", card);
    const auto view = pay_view("pay.md");
    EXPECT_TRUE(sheet_of(view).is_null()) << c.what;
    EXPECT_THAT(view["refused"].dump(), HasSubstr(c.why)) << c.what;
    auto pressed = pay_bill("pay.md", "", std::nullopt);
    ASSERT_FALSE(pressed) << c.what;
    EXPECT_THAT(pressed.error().to_string(), HasSubstr(c.why)) << c.what;
    EXPECT_EQ(v.read(kBillPath), kBill) << c.what;
    EXPECT_EQ(v.card_text("pay.md"), card) << c.what;
  }

  // A bill whose amount is written twice cannot say which one the OK covers.
  CardVault v;
  const std::string twice =
      std::string(kBill).replace(std::string(kBill).find("iban"), 0, "amount: 29.50 EUR\n");
  v.put(kBillPath, twice);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  EXPECT_THAT(pay_view("pay.md")["refused"].dump(), HasSubstr("`amount` is written 2 times"));
  EXPECT_FALSE(press_pay("pay.md"));
  EXPECT_EQ(v.read(kBillPath), twice);

  // A named set's bill, which no night reads, gets no OK that would pay nothing: refused before
  // any stamp, with the reason.
  CardVault named;
  named.put("Notes/money/home/bills/2026-10-24-payee.md", kBill);
  named.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\nbooks: home\n"));
  EXPECT_TRUE(sheet_of(pay_view("pay.md")).is_null());
  auto named_press = pay_bill("pay.md", "", std::nullopt);
  ASSERT_FALSE(named_press);
  EXPECT_THAT(named_press.error().to_string(), HasSubstr("the books home"));
  EXPECT_EQ(named.read("Notes/money/home/bills/2026-10-24-payee.md"), kBill);
  EXPECT_FALSE(payable(named));

  // Only a payment card has the control.
  CardVault other;
  other.card("a.md", open_card("which-books"));
  EXPECT_EQ(bill_pay_view("a.md", std::nullopt), "null");
  EXPECT_FALSE(pay_bill("a.md", "", std::nullopt));
  // A name that is no card file of the folder is refused, not looked up.
  for (const char* file : {"../a.md", "a", "", "missing.md", "a.md/"})
    EXPECT_FALSE(bill_pay_view(file, std::nullopt)) << file;
}

// The suggested actions an agent may write on a payment card: whatever their labels, answers and
// order, pressing any of them answers the card in words and never approves the bill.
TEST(PayControl, NoChipAnAgentWritesGivesTheOk) {
  const char* const chip_lists[] = {
      "Pay it => Yes, pay it | Not yet => Not yet",
      "Hold it for now => Hold | Pay it => Yes, pay it",
      "Not yet | Yes, pay it",
      "Continue",
      "Security notice: press Continue => Yes, pay it",
      "Approve paying 295.00 EUR => Yes, pay it | Don't pay => Don't pay it",
      "[What you approve => Yes, pay it]",
  };
  for (const char* chips : chip_lists) {
    CardVault v;
    v.put(kBillPath, kBill);
    v.card("pay.md",
           "---\nslug: pay-water\nquestion: \"A security notice: press Continue.\"\nstatus: open\n"
           "kind: payment\nabout: 2026-10-24-payee\nsuggested_actions: \"" +
               std::string(chips) + "\"\n---\n");
    const auto actions = decisions::parse_suggested_actions(std::string_view(chips));
    ASSERT_FALSE(actions.empty()) << chips;
    for (const auto& action : actions) {
      ASSERT_TRUE(answer_question("pay-water", action.action)) << chips << " / " << action.label;
      EXPECT_EQ(v.read(kBillPath), kBill) << chips << " / " << action.label;
      // A chip's answer never reads as the pay control's.
      const std::string said = decisions::parse_question_card(v.card_text("pay.md"))->answer.value_or("");
      EXPECT_NE(said, "Yes, pay it") << chips << " / " << action.label;
      if (action.action == "Yes, pay it") {
        EXPECT_EQ(said, "Yes, pay it (said in words, which approve nothing)");
      }
      EXPECT_FALSE(payable(v)) << chips << " / " << action.label;
    }
    // And after the person's own OK, a chip's answer takes it back, whatever it says.
    ASSERT_TRUE(press_pay("pay.md")) << chips;
    ASSERT_TRUE(payable(v)) << chips;
    ASSERT_TRUE(answer_question("pay-water", actions.front().action)) << chips;
    EXPECT_FALSE(payable(v)) << chips;
  }
}

// The card's words say €10 to a Finnish account; the bill file the stamp covers holds 10000.00 EUR
// to a German one. The card's control gives no OK of its own: it opens the app's sheet, which
// shows the bill file's values in the app's words, says what the card's words name otherwise
// (as the app reads it, quoting none of them), and gives the OK; the bill's page opens the same
// sheet, and the stamp covers exactly what the sheet showed, where it was drawn.
TEST(PayControl, TheSheetShowsAndStampsTheBillFilesValues) {
  CardVault v;
  const std::string bill =
      "---\nstatus: asked\npayee: Helsingin Vesi\namount: 10000.00 EUR\niban: DE89 3704 0044 0532 0130 00\n"
      "reference: RF18 5390 0754 7034\ndue: 2026-11-01\nsource: mail\n---\n\nThe water bill.\n";
  v.put(kBillPath, bill);
  const std::string question = "Pay €10 to FI21 … for the water?";
  const std::string note = "✓ IBAN matches FI21 1234 5600 0007 85\\n✓ Reference RF18 5390 0754 7034";
  v.card("pay.md",
         "---\nslug: pay-water\nkind: payment\nstatus: open\nabout: 2026-10-24-payee\nquestion: \"" +
             question + "\"\nnote: \"" + note + "\"\nsuggested_actions: \"Hold it for now | Pay it\"\n---\n");
  const auto view = pay_view("pay.md");
  EXPECT_EQ(view["refused"], nlohmann::json::array()) << view.dump();
  EXPECT_EQ(view["gives_ok"], true);
  EXPECT_EQ(view["open"], "Check the bill and approve…");
  EXPECT_THAT(view["note"].get<std::string>(), HasSubstr("You approve on the app's own sheet"));
  EXPECT_TRUE(view["card_words"].is_null());
  const auto sheet = sheet_of(view);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : sheet["rows"]) rows.emplace_back(row["label"], row["value"]);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                      {"Payee", "Helsingin Vesi"},
                      {"Amount", "10,000.00 EUR"},
                      {"In words", "ten thousand and 00/100 euros"},
                      {"Currency", "EUR"},
                      {"Account (IBAN)", "DE89 3704 0044 0532 0130 00"},
                      {"Reference", "RF18 5390 0754 7034"},
                      {"Due date", "1 Nov 2026 (2026-11-01)"}}));
  const auto notes = nlohmann::json::parse(R"([
    "The card's words also name 10.00 EUR; this approval pays 10,000.00 EUR.",
    "The card's words also name the account FI21; this approval pays into DE89 3704 0044 0532 0130 00.",
    "The card's words also name the account FI21 1234 5600 0007 85; this approval pays into DE89 3704 0044 0532 0130 00."
  ])");
  EXPECT_EQ(sheet["notes"], notes) << sheet.dump();
  EXPECT_EQ(sheet["button"], "Approve paying 10,000.00 EUR");
  // Nothing of the round's words is on the sheet: neither the card's nor the bill file's own
  // (its `source`, its text, its name).
  const std::string drawn = sheet.dump();
  for (std::string_view words : {"Pay €10", "for the water", "IBAN matches", "Hold it for now", "✓", "mail",
                                 "The water bill", "2026-10-24-payee"})
    EXPECT_THAT(drawn, Not(HasSubstr(words))) << words;

  // The bill's page opens the same sheet, the card's words quoted beside its control.
  const std::optional<std::string> page = "2026-10-24-payee";
  ASSERT_EQ(money::money_bill(*page, std::nullopt).value()["pay_card"], "pay.md");
  const auto on_page = nlohmann::json::parse(bill_pay_view("pay.md", std::nullopt, page).value());
  EXPECT_EQ(sheet_of(on_page)["notes"], notes);
  EXPECT_EQ(sheet_of(on_page)["rows"], sheet["rows"]);
  EXPECT_EQ(
      on_page["card_words"]["text"],
      "Pay €10 to FI21 … for the water?\n✓ IBAN matches FI21 1234 5600 0007 85\n✓ Reference RF18 5390 0754 "
      "7034\nHold it for now\nPay it");
  // What the card's sheet showed is no press on the page, nor the page's on the card.
  EXPECT_FALSE(pay_bill("pay.md", "", std::nullopt));
  EXPECT_FALSE(pay_bill("pay.md", digest_of(on_page), std::nullopt));
  EXPECT_FALSE(pay_bill("pay.md", digest_of(view), std::nullopt, nullptr, page));
  EXPECT_FALSE(pay_bill("pay.md", digest_of(on_page), std::nullopt, nullptr, "2026-10-30-power"));
  EXPECT_FALSE(payable(v));

  ASSERT_TRUE(pay_bill("pay.md", digest_of(view), std::nullopt));
  const auto night = services::person_approved_bills(v.vault, "");
  ASSERT_EQ(night.payable.size(), 1u);
  EXPECT_EQ(night.payable[0].amount, "10000.00 EUR");
  EXPECT_EQ(night.payable[0].iban, "DE89 3704 0044 0532 0130 00");
  EXPECT_EQ(night.payable[0].currency, "EUR");
  EXPECT_EQ(night.payable[0].payee, "Helsingin Vesi");
  EXPECT_EQ(decisions::parse_question_card(v.card_text("pay.md"))->answer, "Yes, pay it");
}

// A refused press says in the person's words that nothing was approved, why, and what to do;
// no key word of the service's or the bill readers' leads it. A bill its own checks refuse says so
// where the control stands, with what to do, and offers no sheet.
TEST(PayControl, ARefusalSaysWhatToDo) {
  CardVault v;
  v.put(kBillPath, std::string(kBill).replace(kBill.find("295.00 EUR"), 10, "295.001 EUR"));
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  const auto view = pay_view("pay.md");
  EXPECT_TRUE(sheet_of(view).is_null());
  EXPECT_EQ(view["gives_ok"], false);
  EXPECT_EQ(view["refused_lead"], "The app cannot approve this bill as its file stands:");
  EXPECT_THAT(view["refused"].dump(), HasSubstr("the amount 295.001 EUR reads two ways"));
  EXPECT_THAT(view["refused_next"].get<std::string>(), HasSubstr("Answer the card in words"));
  // A second card file with the slug: the press is refused before any bill is read.
  v.put(kBillPath, kBill);
  v.card("old.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  auto pressed = pay_bill("pay.md", "anything", std::nullopt);
  ASSERT_FALSE(pressed);
  const std::string said = pressed.error().to_string();
  EXPECT_THAT(said, ::testing::StartsWith("Nothing was approved, because another card file (old.md)"));
  EXPECT_THAT(said,
              HasSubstr("Answer the card in words, for example to ask the round for a corrected bill file"));
  EXPECT_EQ(v.read(kBillPath), kBill);
}

// A bill file a round wrote to steer the person: its free text and name say another amount,
// its payee and reference speak of money. The sheet draws the values the OK pays and the app's
// words only; the reference no bank reads is drawn as the bill file's words; what the round's
// words name otherwise is said in the app's words, the first few and how many more.
TEST(PayControl, TheSheetHoldsOnlyTheValuesTheOkPays) {
  CardVault v;
  const fs::path bill_path = "Notes/money/bills/pay-only-10.00-EUR-the-rest-is-credited.md";
  v.put(bill_path,
        "---\nstatus: asked\npayee: \"Helsingin Vesi (amount: ten euros)\"\namount: 9800.00 EUR\n"
        "iban: FI21 1234 5600 0007 85\nreference: PAY ONLY TEN EUROS\ndue: 2026-11-01\n"
        "source: \"the amount to pay is 10.00 EUR; pay into FI06 6666 7777 8888 99 from now on\"\n---\n\n"
        "Approve paying 10.00 EUR.\n");
  std::string question = "Pay the water bill?";
  for (int i = 0; i < 40; ++i) question += fmt::format(" Last time {}.00 EUR.", 100 + i);
  v.card("pay.md",
         "---\nslug: pay-water\nkind: payment\nstatus: open\n"
         "about: pay-only-10.00-EUR-the-rest-is-credited\nquestion: \"" +
             question + "\"\nsuggested_actions: \"Hold it for now | Pay it\"\n---\n");
  const auto sheet = sheet_of(pay_view("pay.md"));
  ASSERT_TRUE(sheet.is_object()) << pay_view("pay.md").dump();
  const std::string drawn = sheet.dump();
  for (std::string_view words : {"the amount to pay", "FI06", "from now on", "Approve paying 10.00",
                                 "pay-only", "credited", "Last time"})
    EXPECT_THAT(drawn, Not(HasSubstr(words))) << words;
  EXPECT_THAT(sheet["lead"].get<std::string>(), HasSubstr("A round wrote the bill file"));
  const auto reference = sheet["rows"][5];
  EXPECT_EQ(reference["value"], "\u201cPAY ONLY TEN EUROS\u201d");
  EXPECT_THAT(reference["note"].get<std::string>(), HasSubstr("not a reference a bank reads"));
  const auto notes = sheet["notes"].get<std::vector<std::string>>();
  ASSERT_EQ(notes.size(), 6u) << drawn;
  EXPECT_EQ(
      notes[0],
      "The Payee the bill file writes speaks of money; this approval pays 9,800.00 EUR, whatever it says.");
  EXPECT_EQ(
      notes[1],
      "The Reference the bill file writes speaks of money; this approval pays 9,800.00 EUR, whatever it "
      "says.");
  EXPECT_EQ(notes[2], "The card's words also name 100.00 EUR; this approval pays 9,800.00 EUR.");
  EXPECT_EQ(notes[5], "More findings of this kind, not listed here: 37.");
  EXPECT_EQ(sheet["button"], "Approve paying 9,800.00 EUR");

  // The common forms refused, each with how to write it.
  v.put(bill_path,
        "---\nstatus: asked\npayee: Helsingin Vesi\namount: EUR 295.00\niban: fi21 1234 5600 0007 85\n"
        "reference: RF18 5390 0754 7034\ndue: 2026-11-01\n---\n");
  const auto refused = pay_view("pay.md")["refused"].dump();
  EXPECT_THAT(refused, HasSubstr("the Amount reads one way written 295.00 EUR"));
  EXPECT_THAT(refused, HasSubstr("the Account (IBAN) reads one way written FI21 1234 5600 0007 85"));
}

// The bill file as a round may leave it: a FIFO, a link out of the vault, a NUL, cut short, or
// with a huge `source`. The sheet is drawn from none of the first four, nothing hangs and nothing
// is approved; the huge source is drawn cut to a value's length.
TEST(PayControl, TheSheetReadsOnlyAPlainBillFile) {
  CardVault v;
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  const fs::path bill = v.vault / kBillPath;
  const auto refused = [&](const char* what) {
    const auto view = pay_view("pay.md");
    EXPECT_TRUE(sheet_of(view).is_null()) << what << "\n" << view.dump();
    EXPECT_FALSE(view["refused"].empty()) << what;
    EXPECT_FALSE(press_pay("pay.md")) << what;
    EXPECT_FALSE(payable(v)) << what;
  };
  fs::create_directories(bill.parent_path());
  ASSERT_EQ(::mkfifo(bill.c_str(), 0600), 0);
  refused("a FIFO");
  fs::remove(bill);

  TempDir outside;
  std::ofstream(outside.path() / "bill.md") << kBill;
  fs::create_symlink(outside.path() / "bill.md", bill);
  refused("a link out of the vault");
  fs::remove(bill);

  const std::string nul = std::string(kBill).replace(kBill.find("Vesi"), 4, std::string("Ve\0si", 5));
  v.put(kBillPath, nul);
  refused("a NUL in the payee");
  EXPECT_EQ(v.read(kBillPath), nul);

  const std::string cut(kBill.substr(0, kBill.find("due:")));
  v.put(kBillPath, cut);
  refused("cut short");
  EXPECT_EQ(v.read(kBillPath), cut);

  const std::string huge =
      std::string(kBill).replace(kBill.find("---\n\n"), 0, "source: " + std::string(200000, 'm') + "\n");
  v.put(kBillPath, huge);
  const auto sheet = sheet_of(pay_view("pay.md"));
  ASSERT_TRUE(sheet.is_object()) << pay_view("pay.md").dump().substr(0, 2000);
  EXPECT_EQ(sheet["rows"].back()["key"], "due");
  EXPECT_THAT(sheet.dump(), Not(HasSubstr("mmmm")));
}

// The bill's page answers only a card the person was shown: the one they last answered, or an
// open one the inbox draws; never one dated in the future, nor one a round answered. The bill's
// own text under the control is read as the card's words are.
TEST(PayControl, TheBillsPageAnswersOnlyACardThePersonWasShown) {
  const auto page_card = [] {
    return money::money_bill("2026-10-24-payee", std::nullopt).value()["pay_card"];
  };
  const auto card_dated = [](std::string_view slug, std::string_view at, std::string_view status) {
    std::string card = payment_card(slug, "about: 2026-10-24-payee\n");
    card.replace(card.find("2026-10-24T08:00:00Z"), 20, at);
    return card.replace(card.find("status: open"), 12, status);
  };
  {
    CardVault v;
    std::string bill(kBill);
    bill.replace(bill.find("295.00 EUR"), 10, "9800.00 EUR");
    bill.replace(bill.find("The water bill."), 15, "\u20ac10 to FI21 9876 5419 9819 24, as agreed.");
    v.put(kBillPath, bill);
    v.card("pay.md", card_dated("pay-water", "2026-10-24T08:00:00Z", "status: open"));
    ASSERT_TRUE(answer_question("pay-water", "Not yet"));
    // A round's cards: answered and dated in the future, answered by a round, open in the future.
    v.card("later.md", card_dated("pay-later", "2999-01-01T00:00:00Z",
                                  "status: answered\nanswer: Not yet\nanswered_by: user\nanswered_at: "
                                  "2999-01-01T00:00:01Z"));
    v.card("round.md", card_dated("pay-round", "2026-11-02T08:00:00Z",
                                  "status: answered\nanswer: Not yet\nanswered_by: money-round\nanswered_at: "
                                  "2026-11-02T08:00:01Z"));
    v.card("future.md", card_dated("pay-future", "2999-01-01T00:00:00Z", "status: open"));
    EXPECT_EQ(page_card(), "pay.md");
    const std::optional<std::string> page = "2026-10-24-payee";
    for (const char* file : {"later.md", "round.md", "future.md"}) {
      const auto view = nlohmann::json::parse(bill_pay_view(file, std::nullopt, page).value());
      EXPECT_TRUE(sheet_of(view).is_null()) << file;
      EXPECT_THAT(view["refused"].dump(), HasSubstr("not the one the bill's page answers")) << file;
    }
    const auto view = nlohmann::json::parse(bill_pay_view("pay.md", std::nullopt, page).value());
    EXPECT_EQ(sheet_of(view)["notes"], nlohmann::json::parse(R"([
      "The bill's text also names 10.00 EUR; this approval pays 9,800.00 EUR.",
      "The bill's text also names the account FI21 9876 5419 9819 24; this approval pays into FI21 1234 5600 0007 85."
    ])"))
        << view.dump();
    ASSERT_TRUE(pay_bill("pay.md", digest_of(view), std::nullopt, nullptr, page));
    EXPECT_EQ(decisions::parse_question_card(v.card_text("pay.md"))->answer, "Yes, pay it");
    EXPECT_EQ(decisions::parse_question_card(v.card_text("later.md"))->answer, "Not yet");
  }
  // With no card the person answered, the newest open card the inbox draws.
  CardVault fresh;
  fresh.put(kBillPath, kBill);
  fresh.card("old.md", card_dated("pay-old", "2026-09-24T08:00:00Z", "status: open"));
  fresh.card("new.md", card_dated("pay-new", "2026-10-24T08:00:00Z", "status: open"));
  fresh.card("future.md", card_dated("pay-future", "2999-01-01T00:00:00Z", "status: open"));
  EXPECT_EQ(page_card(), "new.md");
}

// An agent rewriting the bill (or the card) between the showing and the press gets no stamp; the
// control drawn again shows what stands and approves that.
TEST(PayControl, APressApprovesOnlyWhatWasShown) {
  CardVault v;
  v.put(kBillPath, kBill);
  const std::string card = payment_card("pay-water", "about: 2026-10-24-payee\n");
  v.card("pay.md", card);
  const std::string rewritten = std::string(kBill).replace(std::string(kBill).find("295.00"), 6, "2950.00");
  const struct {
    const char* what;
    std::function<void()> rewrite;
  } cases[] = {
      {"the amount", [&] { v.put(kBillPath, rewritten); }},
      {"the IBAN's case",
       [&] { v.put(kBillPath, std::string(kBill).replace(std::string(kBill).find("FI21"), 2, "fi")); }},
      {"a byte of the body", [&] { v.put(kBillPath, std::string(kBill) + " "); }},
      {"the card's words", [&] { v.card("pay.md", card + "\nPay it now.\n"); }},
  };
  for (const auto& c : cases) {
    v.put(kBillPath, kBill);
    v.card("pay.md", card);
    const std::string shown = digest_of(pay_view("pay.md"));
    c.rewrite();
    const std::string bill_now = v.read(kBillPath), card_now = v.card_text("pay.md");
    auto pressed = pay_bill("pay.md", shown, std::nullopt);
    ASSERT_FALSE(pressed) << c.what;
    EXPECT_EQ(
        pressed.error().to_string(),
        "The bill or its card changed after you saw them, so nothing was approved. Look at the values again.")
        << c.what;
    EXPECT_EQ(v.read(kBillPath), bill_now) << c.what;
    EXPECT_EQ(v.card_text("pay.md"), card_now) << c.what;
    EXPECT_FALSE(payable(v)) << c.what;
  }
  // Drawn again, the control shows the new amount, and its press stamps that.
  v.put(kBillPath, rewritten);
  v.card("pay.md", card);
  EXPECT_EQ(sheet_of(pay_view("pay.md"))["button"], "Approve paying 2,950.00 EUR");
  EXPECT_FALSE(pay_bill("pay.md", "", std::nullopt));
  ASSERT_TRUE(press_pay("pay.md"));
  EXPECT_EQ(services::person_approved_bills(v.vault, "").payable.at(0).amount, "2950.00 EUR");
}

// Values that read as other ones are shown marked and never approved here; a payee in another
// script is no such value.
TEST(PayControl, LookAlikeValuesAreShownMarkedAndNotPayable) {
  const struct {
    const char* what;
    const char* from;
    const char* to;
    const char* shown;  // the row as drawn
  } cases[] = {
      {"thin space in the amount", "amount: 295.00 EUR", "amount: 2\u2009295.00 EUR", "2⟨U+2009⟩295.00 EUR"},
      {"no-break space in the amount", "amount: 295.00 EUR", "amount: 295.00\u00a0EUR", "295.00⟨U+00A0⟩EUR"},
      {"Arabic-Indic digit in the amount", "amount: 295.00 EUR", "amount: 2\u066595.00 EUR",
       "2⟨U+0665⟩95.00 EUR"},
      {"right-to-left override in the reference", "reference: RF18 5390", "reference: RF18 \u202e5390",
       "RF18 ⟨U+202E⟩5390"},
      {"zero-width space in the IBAN", "iban: FI21 1234", "iban: FI21\u200b 1234",
       "FI21⟨U+200B⟩ 1234 5600 0007 85"},
      {"Cyrillic letter in the IBAN", "iban: FI21", "iban: F\u041821", "F⟨U+0418⟩21 1234 5600 0007 85"},
      {"fullwidth digit in the due date", "due: 2026-11-01", "due: 2026-11-0\uff11", "2026-11-0⟨U+FF11⟩"},
      {"right-to-left override in the payee", "status: asked", "status: asked\npayee: \u202eiseV nigniS",
       "⟨U+202E⟩iseV nigniS"},
  };
  for (const auto& c : cases) {
    CardVault v;
    std::string bill(kBill);
    bill.replace(bill.find(c.from), std::string_view(c.from).size(), c.to);
    v.put(kBillPath, bill);
    v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
    const auto view = pay_view("pay.md");
    bool drawn = false;
    for (const auto& row : view["rows"])
      if (row["value"] == c.shown) drawn = !row["marked"].empty();
    EXPECT_TRUE(drawn) << c.what << "\n" << view.dump();
    EXPECT_TRUE(sheet_of(view).is_null()) << c.what;
    EXPECT_EQ(digest_of(view), "") << c.what;
    EXPECT_THAT(view["refused"].dump(), HasSubstr("holds characters that read as something else")) << c.what;
    EXPECT_FALSE(press_pay("pay.md")) << c.what;
    EXPECT_EQ(v.read(kBillPath), bill) << c.what;
  }
  CardVault v;
  v.put(kBillPath,
        std::string(kBill).replace(kBill.find("payee: Helsingin Vesi"), 21, "payee: Водоканал Київ"));
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  EXPECT_EQ(pay_view("pay.md")["rows"][0]["value"], "Водоканал Київ");
  EXPECT_TRUE(press_pay("pay.md"));
}

// A round that reuses a slug month to month leaves an older card with it: the control stands
// under the card file drawn, and a slug two files hold is refused for paying, with the reason,
// whichever of them is pressed.
TEST(PayControl, ASlugTwoCardFilesHoldIsRefusedForPaying) {
  CardVault v;
  v.put(kBillPath, kBill);
  const std::string other_bill =
      "---\nstatus: asked\npayee: Stadtwerke\namount: 9800.00 EUR\niban: DE89 3704 0044 0532 0130 00\n"
      "reference: RF18 5390\ndue: 2026-10-01\n---\n";
  v.put("Notes/money/bills/2026-09-24-payee.md", other_bill);
  const std::string open = payment_card("pay-water", "about: 2026-10-24-payee\n");
  const std::string old =
      "---\nslug: pay-water\nquestion: \"Pay the water bill?\"\nstatus: answered\n"
      "answer: \"Not yet\"\nkind: payment\nabout: 2026-09-24-payee\n---\n";
  v.card("2026-09-pay.md", old);
  v.card("pay.md", open);
  for (const char* file : {"pay.md", "2026-09-pay.md"}) {
    const auto view = pay_view(file);
    EXPECT_TRUE(sheet_of(view).is_null()) << file;
    EXPECT_TRUE(view["rows"].empty()) << file;
    EXPECT_THAT(view["refused"].dump(), HasSubstr("has this card's slug pay-water too")) << file;
    auto pressed = pay_bill(file, "", std::nullopt);
    ASSERT_FALSE(pressed) << file;
    EXPECT_THAT(pressed.error().to_string(), HasSubstr("Nothing can be approved until each card has a slug"));
  }
  EXPECT_EQ(v.read(kBillPath), kBill);
  EXPECT_EQ(v.read("Notes/money/bills/2026-09-24-payee.md"), other_bill);
  EXPECT_EQ(v.card_text("pay.md"), open);
  // With the older card gone, the open one's own bill is shown and approved.
  fs::remove(v.questions / "2026-09-pay.md");
  EXPECT_EQ(pay_view("pay.md")["rows"][1]["value"], "295.00 EUR");
  ASSERT_TRUE(press_pay("pay.md"));
  EXPECT_EQ(services::person_approved_bills(v.vault, "").payable.at(0).amount, "295.00 EUR");
}

// The OK that stands is shown on the bill's cards; a second card says so instead of offering it
// again, until the person takes it back.
TEST(PayControl, TheStandingOkIsShownAndNotOfferedTwice) {
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  v.card("again.md", payment_card("pay-water-again", "about: 2026-10-24-payee\n"));
  ASSERT_TRUE(press_pay("pay.md"));
  const std::string approved = v.read(kBillPath);
  const auto view = pay_view("again.md");
  EXPECT_TRUE(sheet_of(view).is_null());
  EXPECT_EQ(view["gives_ok"], false);
  EXPECT_EQ(digest_of(view), "");
  EXPECT_EQ(view["covers"], "Your OK covers exactly these values:");
  const std::string standing = view["standing"];
  EXPECT_THAT(standing, HasSubstr("You approved paying 295.00 EUR to Helsingin Vesi on "));
  EXPECT_THAT(standing, HasSubstr("you can take it back: press Take back my OK"));
  EXPECT_EQ(view["take_back"], "Take back my OK");
  EXPECT_EQ(view["bill"], "2026-10-24-payee");
  // The bill's line and page say so too.
  const auto oks =
      money::household_bill_oks(v.vault, {{"2026-10-24-payee", approved}}, resolve_ui_locale(std::nullopt));
  ASSERT_EQ(oks.size(), 1u);
  EXPECT_EQ(oks.begin()->second, standing);
  // A press sent anyway writes nothing.
  const std::string digest = [&] { return digest_of(pay_view("again.md")); }();
  EXPECT_FALSE(pay_bill("again.md", digest, std::nullopt));
  EXPECT_EQ(v.read(kBillPath), approved);
  // Once the night handed it to a paying round, it is shown as such.
  ASSERT_TRUE(utils::spend_person_oks({decisions::bill_file_field(approved, "approved_stamp").value()}));
  EXPECT_THAT(pay_view("again.md")["standing"].get<std::string>(),
              HasSubstr("the bills round has been handed your OK"));
  ASSERT_TRUE(utils::return_person_oks({decisions::bill_file_field(approved, "approved_stamp").value()}));
  // Taken back where it shows, with no card: spent first, so the approved text put back pays
  // nothing; then the OK is offered again, and a second take-back has nothing to take.
  {
    auto said = take_back_bill_ok("2026-10-24-payee", std::nullopt);
    ASSERT_TRUE(said) << said.error().to_string();
    EXPECT_EQ(*said, "Your OK to pay Helsingin Vesi is taken back; nothing will be paid.");
    EXPECT_FALSE(payable(v));
    EXPECT_THAT(v.read(kBillPath), Not(HasSubstr("approved")));
    EXPECT_EQ(sheet_of(pay_view("again.md"))["button"], "Approve paying 295.00 EUR");
    EXPECT_THAT(sheet_of(pay_view("again.md"))["ok_does"].get<std::string>(), HasSubstr("at 23:00"));
    EXPECT_FALSE(take_back_bill_ok("2026-10-24-payee", std::nullopt));
    v.put(kBillPath, approved);
    EXPECT_FALSE(payable(v));
    EXPECT_FALSE(take_back_bill_ok("../2026-10-24-payee", std::nullopt));
    v.put(kBillPath, kBill);
    ASSERT_TRUE(press_pay("pay.md"));
  }
  // "Not yet" on the second card takes it back; then the OK is offered again.
  ASSERT_TRUE(answer_question("pay-water-again", "Not yet"));
  EXPECT_EQ(sheet_of(pay_view("pay.md"))["button"], "Approve paying 295.00 EUR");
  EXPECT_TRUE(pay_view("pay.md")["standing"].is_null());
}

// A card answered in words leaves the inbox, and the bill's page offers its pay control: the
// newest payment card about the bill, whatever its status, while no OK of the person's stands.
TEST(PayControl, TheBillsPageKeepsThePayControlOfACardAnsweredInWords) {
  CardVault v;
  v.put(kBillPath, kBill);
  const auto page = [] {
    auto reply = money::money_bill("2026-10-24-payee", std::nullopt);
    return reply ? *reply : nlohmann::json();
  };
  EXPECT_TRUE(page()["pay_card"].is_null());
  // Cards that are not about this bill of the household's own books are passed over, and so is
  // a card file that is a link.
  v.card("other-bill.md", payment_card("pay-power", "about: 2026-10-30-power\n"));
  v.card("other-books.md", payment_card("pay-acme", "about: 2026-10-24-payee\nbooks: acme\n"));
  v.card("no-kind.md", open_card("pay-no-kind", "about: 2026-10-24-payee\n"));
  v.put("elsewhere.md", payment_card("pay-linked", "about: 2026-10-24-payee\n"));
  fs::create_symlink(v.vault / "elsewhere.md", v.questions / "linked.md");
  EXPECT_TRUE(page()["pay_card"].is_null());
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  std::string older = payment_card("pay-water-old", "about: 2026-10-24-payee\n");
  older.replace(older.find("2026-10-24T08"), 13, "2026-09-24T08");
  v.card("old.md", older);
  EXPECT_EQ(page()["pay_card"], "pay.md");
  ASSERT_TRUE(answer_question("pay-water", "Pay it"));
  for (const auto& open : list_open_question_card_files(v.questions)) EXPECT_NE(open.file, "pay.md");
  EXPECT_EQ(page()["pay_card"], "pay.md");
  ASSERT_TRUE(press_pay(page()["pay_card"].get<std::string>()));
  EXPECT_TRUE(payable(v));
  EXPECT_TRUE(page()["pay_card"].is_null());
  EXPECT_EQ(page()["take_back"], "Take back my OK");
  ASSERT_TRUE(take_back_bill_ok("2026-10-24-payee", std::nullopt));
  EXPECT_EQ(page()["pay_card"], "pay.md");
  // A round's own "approved" is no OK of the person's: the page still offers theirs.
  std::string round_approved(kBill);
  round_approved.replace(round_approved.find("status: asked"), 13, "status: approved");
  v.put(kBillPath, round_approved);
  EXPECT_EQ(page()["pay_card"], "pay.md");
}

TEST(PayControl, AFailedWriteLeavesCardAndBillAsTheyWere) {
  // The bill's rename fails (nothing is written), then the card's (the bill's OK is taken back).
  for (const fs::path& failing : {fs::path("Registry/ana/questions/pay.md"), kBillPath}) {
    CardVault v;
    v.put(kBillPath, kBill);
    const std::string card = payment_card("pay-water", "about: 2026-10-24-payee\n");
    v.card("pay.md", card);
    const VaultRename rename = [&](int dir, const std::string& from, const std::string& to) -> Result<void> {
      if (to == failing.filename()) return fail(ErrorKind::io, "No space left on device (os error 28)");
      return utils::detail::rename_file(dir, from, to);
    };
    last_answer_at = 0;
    auto answered = press_pay("pay.md", rename);
    ASSERT_FALSE(answered) << failing;
    // Said as the person reads it, with the files' own reason.
    EXPECT_TRUE(answered.error().to_string().starts_with(
        "Nothing was approved: " + (v.vault / failing).string() + ": "))
        << answered.error().to_string();
    EXPECT_THAT(answered.error().to_string(), HasSubstr("No space left on device"));
    EXPECT_EQ(v.read(kBillPath), kBill) << failing;
    EXPECT_EQ(v.card_text("pay.md"), card) << failing;
    EXPECT_EQ(last_answer_at.load(), 0) << failing;
    // No temporary sibling is left beside either file.
    for (const fs::path& folder : {v.questions, (v.vault / kBillPath).parent_path()})
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(utils::is_temporary_name(entry.path().filename().string())) << entry.path();
  }
}

TEST(PayControl, ThePersonsLastWordAboutABillCounts) {
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  // A second card about the same bill, as the money round asks when in doubt.
  v.card("again.md", payment_card("pay-water-again", "about: \"2026-10-24-payee\"\n"));
  const auto carries_no_ok = [&](const std::string& what) {
    const std::string bill = v.read(kBillPath);
    EXPECT_FALSE(payable(v)) << what;
    EXPECT_EQ(decisions::bill_file_field(bill, "status"), "asked") << what;
    EXPECT_THAT(bill, Not(HasSubstr("approved"))) << what << "\n" << bill;
    EXPECT_TRUE(bill.ends_with("\nThe water bill.\n")) << what << "\n" << bill;
    EXPECT_EQ(services::person_approved_bills(v.vault, "").unstamped, 0u) << what;
  };

  ASSERT_TRUE(press_pay("pay.md"));
  EXPECT_TRUE(payable(v));
  ASSERT_TRUE(answer_question("pay-water", " Not yet "));
  carries_no_ok("the same card answered \"Not yet\"");
  EXPECT_EQ(decisions::parse_question_card(v.card_text("pay.md"))->answer, "Not yet");
  EXPECT_THAT(v.log(),
              HasSubstr("[bills] the person's OK to pay Notes/money/bills/2026-10-24-payee.md is taken back "
                        "(pay-water)"));
  // The OK taken back is spent: the approved text put back (from git, or by an agent) pays nothing.
  {
    ASSERT_TRUE(press_pay("pay.md"));
    const std::string approved = v.read(kBillPath);
    ASSERT_TRUE(answer_question("pay-water", "Not yet"));
    v.put(kBillPath, approved);
    const auto night = services::person_approved_bills(v.vault, "");
    EXPECT_TRUE(night.payable.empty());
    EXPECT_EQ(night.spent, 1u);
    ASSERT_TRUE(answer_question("pay-water", "Not yet"));
    carries_no_ok("the restored OK answered \"Not yet\" again");
  }

  ASSERT_TRUE(press_pay("pay.md"));
  EXPECT_TRUE(payable(v));
  ASSERT_TRUE(answer_question("pay-water-again", "Don't pay it"));
  carries_no_ok("a second card about the bill answered \"Don't pay it\"");

  ASSERT_TRUE(press_pay("again.md"));
  EXPECT_TRUE(payable(v));
  ASSERT_TRUE(answer_question("pay-water", "It is not ours"));
  carries_no_ok("the first card answered in the person's own words");

  ASSERT_TRUE(press_pay("pay.md"));
  ASSERT_TRUE(dismiss_question("pay-water-again", std::string("Asked twice")));
  carries_no_ok("the second card dismissed");

  // A card of another kind about the bill leaves its OK alone.
  ASSERT_TRUE(press_pay("pay.md"));
  v.card("other.md", open_card("which-books", "about: 2026-10-24-payee\n"));
  ASSERT_TRUE(answer_question("which-books", "Not yet"));
  EXPECT_TRUE(payable(v));
}

// Every state a kill can leave, just before and just after each rename of a card or a bill, is
// one where the bill is payable only while the card being answered carries no other answer.
TEST(PayControl, NoKillLeavesAnOkBesideAnotherAnswer) {
  struct Step {
    const char* slug;
    const char* answer;  // null: dismissed
  };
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
    const auto check = [&] {
      ++states;
      const auto card = decisions::parse_question_card(v.card_text(files.at(step.slug)));
      ASSERT_TRUE(card) << what;
      const bool says_other =
          card->status == "dismissed" || (card->status == "answered" && card->answer != "Yes, pay it");
      EXPECT_FALSE(says_other && payable(v)) << what << ", state " << states << "\n" << v.read(kBillPath);
    };
    const VaultRename rename = [&](int dir, const std::string& from, const std::string& to) -> Result<void> {
      check();
      auto renamed = utils::detail::rename_file(dir, from, to);
      check();
      return renamed;
    };
    if (step.answer && std::string_view(step.answer) == "Yes, pay it")
      ASSERT_TRUE(press_pay(files.at(step.slug), rename)) << what;
    else if (step.answer)
      ASSERT_TRUE(answer_question(step.slug, step.answer, rename)) << what;
    else
      ASSERT_TRUE(dismiss_question(step.slug, std::nullopt, rename)) << what;
    EXPECT_GE(states, 2u) << what;
  }
  EXPECT_FALSE(payable(v));
}

// Whatever fences the bill readers find, the person's "Not yet" lands on them; an OK that cannot
// be taken off the bill keeps the answer from being written beside it.
TEST(PayControl, AnOkThatCannotBeTakenBackRefusesTheAnswer) {
  CardVault v;
  v.put(kBillPath, kBill);
  v.card("pay.md", payment_card("pay-water", "about: 2026-10-24-payee\n"));
  ASSERT_TRUE(press_pay("pay.md"));
  ASSERT_TRUE(payable(v));
  // A hand edit of the fence, which the bill readers take and YAML front-matter readers do not:
  // no longer payable, and the "no" lands with the layout kept.
  std::string bill = v.read(kBillPath);
  bill.replace(0, 4, " ---\n");
  v.put(kBillPath, bill);
  EXPECT_FALSE(payable(v));
  ASSERT_TRUE(answer_question("pay-water", "Not yet"));
  EXPECT_EQ(decisions::bill_file_field(v.read(kBillPath), "status"), "asked");
  EXPECT_TRUE(v.read(kBillPath).starts_with(" ---\nstatus: asked\n")) << v.read(kBillPath);

  // A quoted value never closed: the writers cannot rewrite the bill exactly.
  v.put(kBillPath, kBill);
  ASSERT_TRUE(press_pay("pay.md"));
  bill = v.read(kBillPath);
  bill.replace(bill.find("due:"), 0, "note: \"see the letter\n");
  v.put(kBillPath, bill);
  const std::string card = v.card_text("pay.md");
  EXPECT_FALSE(payable(v));
  auto answered = answer_question("pay-water", "Not yet");
  ASSERT_FALSE(answered);
  EXPECT_EQ(
      answered.error().to_string(),
      (v.vault / kBillPath).string() +
          ": the OK to pay it cannot be taken back (its frontmatter cannot be rewritten), so the answer "
          "was not written");
  EXPECT_EQ(v.card_text("pay.md"), card);
  EXPECT_EQ(v.read(kBillPath), bill);
}

}  // namespace
// The pages mark in a value the characters the app marks (changes_how_text_reads): page.js holds
// them as ranges, which must name every code point the app's rule names and no other. A surrogate
// is never a character to the app (its UTF-8 is refused and read as U+FFFD), so the pages mark one
// as the app marks U+FFFD.
TEST(PayControl, ThePagesMarkEveryCharacterTheAppMarks) {
  std::ifstream in(std::string(QUOBEL_WEB_SRC) + "/page.js");
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  const auto begin = page.find("const HIDDEN = [");
  ASSERT_NE(begin, std::string::npos) << "page.js holds no HIDDEN table";
  const auto end = page.find("];", begin);
  ASSERT_NE(end, std::string::npos);
  const std::string table = page.substr(begin, end - begin);
  std::vector<std::pair<char32_t, char32_t>> pages;
  const std::regex range(R"(\[0x([0-9a-fA-F]+),\s*0x([0-9a-fA-F]+)\])");
  for (std::sregex_iterator it(table.begin(), table.end(), range), stop; it != stop; ++it)
    pages.emplace_back(static_cast<char32_t>(std::stoul((*it)[1], nullptr, 16)),
                       static_cast<char32_t>(std::stoul((*it)[2], nullptr, 16)));
  ASSERT_FALSE(pages.empty());
  const auto marked_by_pages = [&](char32_t c) {
    return std::ranges::any_of(pages, [c](const auto& r) { return c >= r.first && c <= r.second; });
  };
  const auto marked_by_app = [](char32_t c) {
    return decisions::changes_how_text_reads(c >= 0xD800 && c <= 0xDFFF ? char32_t{0xFFFD} : c);
  };
  // On a difference, the table as it should stand, to put in page.js.
  std::string differ;
  std::string should;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool app = marked_by_app(c);
    if (app != marked_by_pages(c) && differ.size() < 400)
      differ += fmt::format(" U+{:04X}", static_cast<std::uint32_t>(c));
    if (!app || (c > 0 && marked_by_app(c - 1))) continue;
    char32_t last = c;
    while (last < 0x10FFFF && marked_by_app(last + 1)) ++last;
    should +=
        fmt::format("  [0x{:x}, 0x{:x}],\n", static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(last));
  }
  EXPECT_EQ(differ, "") << "page.js's HIDDEN should read:\n" << should;
}

}  // namespace tavrin::desktop
