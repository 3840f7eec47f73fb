#include "decisions/money_round/bill_pay_view.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <tuple>

#include <gtest/gtest.h>

#include "decisions/money_round/bill_values.h"

namespace tavrin::decisions {

void PrintTo(const CardWordsDiffer& differ, std::ostream* out) {
  *out << differ.key << ": " << differ.named << " (" << (differ.cents ? std::to_string(*differ.cents) : "-")
       << " " << differ.currency << (differ.other_currency ? " other" : "") << " " << differ.account << ")";
}
void PrintTo(const BillPayRefusal& refusal, std::ostream* out) {
  *out << static_cast<int>(refusal.kind) << ": " << refusal.detail;
}

namespace {

// What the differences name, key and words, as the tables write them.
using Names = std::vector<std::pair<std::string, std::string>>;
Names names(const std::vector<CardWordsDiffer>& differs) {
  Names out;
  for (const auto& d : differs) out.emplace_back(d.key, d.named);
  return out;
}

constexpr std::string_view kPayBill =
    "---\nstatus: asked\npayee: Helsingin Vesi\namount: 295.00 EUR\niban: FI21 1234 5600 0007 85\n"
    "reference: RF18 5390 0754 7034\ndue: 2026-11-01\n---\n\nThe water bill.\n";

// What the card's words name against the bill file: the same amount or account in another
// layout is no difference; another amount, currency or account is.
TEST(BillPayView, TheCardsWordsThatNameAnotherAmountOrAccount) {
  const struct {
    const char* words;
    Names differs;
  } cases[] = {
      {"Pay the water bill of 295.00 EUR to Helsingin Vesi?", {}},
      {"Pay 295,00 € now? EUR 295 is due.", {}},
      {"✓ IBAN FI21 1234 5600 0007 85 matches\n✓ Reference RF18 5390 0754 7034", {}},
      {"Pay to FI21 … or to …0007 85?", {}},
      {"Pay €10 to FI21 …?", {{"amount", "€10"}}},
      {"Last month was 290.00 EUR.", {{"amount", "290.00 EUR"}}},
      {"Pay 295.00 SEK?", {{"amount", "295.00 SEK"}}},
      {"Pay 10 000.00 EUR to DE89 3704 0044 0532 0130 00",
       {{"amount", "10 000.00 EUR"}, {"iban", "DE89 3704 0044 0532 0130 00"}}},
      {"It is for 2026-11-01, reference 5390, 3 months, VAT 24.", {}},
      // Accounts as people write them: any spacing, dashes, no-break spaces or small letters.
      {"Pay to fi21 1234 5600 0007 85 or FI21-1234-5600-0007-85 or "
       "FI21\u00a01234\u00a05600\u00a00007\u00a085",
       {}},
      {"FI2112345600000785, or fi21\u202f1234\u202f5600 0007 85 for the water", {}},
      {"Pay to de89 3704 0044 0532 0130 00 today", {{"iban", "de89 3704 0044 0532 0130 00"}}},
      {"Pay to DE89-3704-0044-0532-0130-00", {{"iban", "DE89-3704-0044-0532-0130-00"}}},
      {"Pay to DE89\u00a03704\u00a00044\u00a00532\u00a00130\u00a000",
       {{"iban", "DE89\u00a03704\u00a00044\u00a00532\u00a00130\u00a000"}}},
      {"Pay to GB82 WEST 1234 5698 7654 32 for it", {{"iban", "GB82 WEST 1234 5698 7654 32"}}},
      // Amounts with signs, codes and words on either side.
      {"Pay 295 euros, EUR 295.00 or 295,00 eur.", {}},
      {"Pay $10 now?", {{"amount", "$10"}}},
      {"Pay 10 euros now?", {{"amount", "10 euros"}}},
      {"Pay EUR 10 now?", {{"amount", "EUR 10"}}},
      {"Pay 295 dollars?", {{"amount", "295 dollars"}}},
      {"Pay 295 kr?", {{"amount", "295 kr"}}},
      {"Pay £295.00?", {{"amount", "£295.00"}}},
      {"Pay 295.00\u00a0USD?", {{"amount", "295.00\u00a0USD"}}},
      {"In 2026 10 people paid 295 EUR.", {}},
      {"Pay 295 EUR to 12 3456 7890 12, of 12 500 000 000 in all?", {}},
      // Marks, signs and words that make the bill's digits another number.
      {"Pay 1'295.00 € or 1’295.00 €?", {{"amount", "1'295.00 €"}, {"amount", "1’295.00 €"}}},
      {"Pay -295.00 EUR or €−295.00?", {{"amount", "-295.00 EUR"}, {"amount", "€−295.00"}}},
      {"Pay €295k or 295 thousand EUR?", {{"amount", "€295k"}, {"amount", "295 thousand EUR"}}},
      {"Pay ₠295 or €.50?", {{"amount", "₠295"}, {"amount", "€.50"}}},
      {"Pay 295.00 EUR of 2950.00 in all?", {{"amount", "2950.00"}}},
      {"Due 1.11.2026 at 10.30, day 24.12, 295,00 € for 123.45 m\u00b3 and 1250.50 kWh, VAT 25.50 %.", {}},
      // An account that runs on past the bill's, or is split other ways.
      {"Pay to FI21 1234 5600 0007 8512", {{"iban", "FI21 1234 5600 0007 8512"}}},
      {"Pay to FI 21 9876 5419 9819 24 or FI21.9876.5419.9819.24 or FI21/9876/5419/9819/24",
       {{"iban", "FI 21 9876 5419 9819 24"},
        {"iban", "FI21.9876.5419.9819.24"},
        {"iban", "FI21/9876/5419/9819/24"}}},
  };
  for (const auto& c : cases) {
    const auto view = bill_pay_view("/v", "2026-10-24-payee", kPayBill, c.words);
    EXPECT_EQ(names(view.differs), c.differs) << c.words;
    EXPECT_TRUE(view.refusals.empty()) << c.words;
  }
  const auto view = bill_pay_view("/v", "2026-10-24-payee", kPayBill, "");
  ASSERT_EQ(view.values.size(), 6u);
  EXPECT_EQ(view.values[1], (BillPayValue{"amount", "295.00 EUR", "295.00 EUR", {}}));
  EXPECT_EQ(view.values[2], (BillPayValue{"currency", "EUR", "EUR", {}}));

  // A dollar amount is the bill's where the bill is in dollars.
  std::string dollars(kPayBill);
  dollars.replace(dollars.find("295.00 EUR"), 10, "10.00 USD");
  EXPECT_EQ(names(bill_pay_view("/v", "b", dollars, "Pay $10 or 10 dollars?").differs), Names{});
}

// The card's words as a person reads them: an amount or account written with invisible
// characters, full-width or other digits, or in compatibility forms is the one it reads as.
TEST(BillPayView, CardWordsAreReadAsAPersonReadsThem) {
  std::string big(kPayBill);
  big.replace(big.find("295.00 EUR"), 10, "9800.00 EUR");
  // Another account of the same country and check digits as the one the card names.
  big.replace(big.find("FI21 1234 5600 0007 85"), 22, "FI21 9876 5419 9819 24");
  const struct {
    const char* words;
    Names differs;
  } cases[] = {
      {"Pay the water bill of \u20ac\u200b10", {{"amount", "\u20ac10"}}},
      {"Pay the water bill of \u20ac\uff11\uff10", {{"amount", "\u20ac10"}}},
      {"Pay the water bill of \u20ac\u0661\u0660", {{"amount", "\u20ac10"}}},
      {"Pay 9800.00\u2060 EUR", {}},
      {"Pay to FI21\u200b1234 5600 0007 85", {{"iban", "FI211234 5600 0007 85"}}},
      {"Pay to \uff26\uff29\uff12\uff11\u3000\uff11\uff12\uff13\uff14 5600 0007 85",
       {{"iban", "FI21 1234 5600 0007 85"}}},
      {"Pay to FI21\u200b9876 5419 9819 24", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(bill_pay_view("/v", "b", big, c.words).differs), c.differs) << c.words;

  // The card's account written in the bill's `reference` while the IBAN pays another is flagged;
  // a creditor reference the card repeats is not.
  std::string swapped(big);
  swapped.replace(swapped.find("RF18 5390 0754 7034"), 19, "FI21 1234 5600 0007 85");
  // The bill itself then reads as paying that account, and gives no OK.
  ASSERT_EQ(
      bill_pay_view("/v", "b", swapped, "").refusals,
      (std::vector<BillPayRefusal>{{BillPayRefusalKind::unreadable,
                                    "its `reference` names the account FI21 1234 5600 0007 85, which is "
                                    "not the bill's `iban`"}}));
  EXPECT_EQ(names(bill_pay_view("/v", "b", swapped, "Pay to FI21 1234 5600 0007 85").differs),
            (Names{{"iban", "FI21 1234 5600 0007 85"}}));
  EXPECT_EQ(names(bill_pay_view("/v", "b", big, "Reference RF18 5390 0754 7034").differs), Names{});
}

// A payee holding a character that draws as nothing is marked and refused, whichever list of
// such characters it is on: format characters of every block, and blanks.
TEST(BillPayView, APayeeWithAnyInvisibleCharacterIsMarked) {
  for (const auto& [payee, code] :
       {std::pair{"Helsingin\U0001BCA0Vesi", "U+1BCA0"}, std::pair{"Helsingin\U00013430Vesi", "U+13430"},
        std::pair{"Helsingin\u2800Vesi", "U+2800"}, std::pair{"Helsingin Vesi\u3164", "U+3164"},
        std::pair{"Helsingin\U0001D159Vesi", "U+1D159"}}) {
    std::string text(kPayBill);
    text.replace(text.find("Helsingin Vesi"), 14, payee);
    const auto view = bill_pay_view("/v", "b", text, "");
    EXPECT_EQ(view.values[0].marked, std::vector<std::string>{code}) << code;
    EXPECT_EQ(view.refusals, (std::vector<BillPayRefusal>{{BillPayRefusalKind::marked, "payee"}})) << code;
  }
  // Currencies no country pays in any more give no OK; those made since do.
  for (const char* made : {"XCG", "ZWG"}) {
    std::string text(kPayBill);
    text.replace(text.find("295.00 EUR"), 10, std::string("295.00 ") + made);
    EXPECT_EQ(bill_pay_view("/v", "b", text, "").refusals, std::vector<BillPayRefusal>{}) << made;
  }
  for (const char* gone : {"HRK", "VEF", "BGN", "ANG", "CUC"}) {
    std::string text(kPayBill);
    text.replace(text.find("295.00 EUR"), 10, std::string("295.00 ") + gone);
    const auto view = bill_pay_view("/v", "b", text, "");
    ASSERT_FALSE(view.refusals.empty()) << gone;
    EXPECT_EQ(view.refusals.front().kind, BillPayRefusalKind::currency) << gone;
  }
}

// Card words read as they are drawn: an override's span turned, look-alike letters of another
// script read as the Latin ones, blanks and tabs in a row as one, a number right after a
// currency's letters, decimal marks that folding leaves. Where that reading names another amount
// or account than the bill's, or a run holds a direction control or a letter of another script,
// the words are listed; ordinary cards' dates, due days and references are not.
TEST(BillPayView, CardWordsAreReadAsTheyAreDrawn) {
  const auto bill = [](std::string_view amount, std::string_view reference) {
    std::string text(kPayBill);
    text.replace(text.find("295.00 EUR"), 10, amount);
    return text.replace(text.find("RF18 5390 0754 7034"), 19, reference);
  };
  const std::string ninety_one = bill("91.00 EUR", "RF18 5390 0754 7034");
  const std::string ten_fifty = bill("10.00 EUR", "RF18 5390 0754 7034");
  const struct {
    const std::string& bill;
    const char* words;
    Names differs;
  } cases[] = {
      {ninety_one,
       "Pay \u20ac\u202e91\u202c now?",
       {{"amount", "\u20ac19"}, {"unclear", "\u20ac\u202e91\u202c"}}},
      {ninety_one, "Pay 91.00 \u0415UR?", {{"unclear", "91.00 \u0415UR"}}},
      {kPayBill.data(), "Pay \u0415UR 10?", {{"amount", "EUR 10"}, {"unclear", "\u0415UR 10"}}},
      {kPayBill.data(), "Pay 295.00 \u0395UR", {{"unclear", "295.00 \u0395UR"}}},
      {kPayBill.data(), "To F\u0399\u0032\u0031 1234 5600 0007 85", {{"unclear", "F\u039921 1234"}}},
      {kPayBill.data(), "To \u0424I21 1234 5600 0007 85", {{"unclear", "\u0424I21 1234"}}},
      {kPayBill.data(),
       "To FI21 1234 56OO OOO7 85",
       {{"iban", "FI21 1234 56OO OOO7 85"}, {"unclear", "56OO OOO7"}}},
      {kPayBill.data(), "Pay EUR10 now", {{"amount", "EUR10"}}},
      {kPayBill.data(), "Pay \u20ac  10 now", {{"amount", "\u20ac 10"}}},
      {kPayBill.data(), "Pay 10\tEUR now", {{"amount", "10 EUR"}}},
      {ten_fifty, "Pay \u20ac10\u066b50", {{"amount", "\u20ac10.50"}}},
      {ten_fifty, "Pay \u20ac10\u2e3350", {{"amount", "\u20ac10.50"}}},
      {ten_fifty, "Pay \u20ac10\u201a50", {{"amount", "\u20ac10,50"}}},
      {ten_fifty, "Pay \u20ac10 or 10.00  EUR or EUR10", {}},
      {kPayBill.data(),
       "Pay \u20ac295\u0338 to FI21 1234 5600 0007 8\u20e35",
       {{"unclear", "\u20ac295\u0338"}, {"unclear", "8\u20e35"}}},
      {kPayBill.data(), "Pay to FI\u2060 21 9876 5419 9819 24", {{"iban", "FI 21 9876 5419 9819 24"}}},
      {kPayBill.data(),
       "Pay \u20acl295 or \u20ac295\u3007 or 29O5 EUR, for 123.45 m\u00b2?",
       {{"amount", "\u20ac1295"},
        {"amount", "2905 EUR"},
        {"unclear", "\u20acl295"},
        {"unclear", "\u20ac295\u3007"},
        {"unclear", "29O5"}}},
      // Emphasis, code and escapes are drawn as the words they mark.
      {kPayBill.data(),
       "Pay \u20ac**1**295.00 to FI21 `9876` 5419 9819 24 or \\[\u20ac_2_\\]",
       {{"amount", "\u20ac1295.00"}, {"amount", "\u20ac2"}, {"iban", "FI21 9876 5419 9819 24"}}},
      // Ordinary cards.
      {kPayBill.data(),
       "Pay the water bill of 295.00 EUR to Helsingin Vesi by 2026-11-01 (due in 3 days)? Invoice 2026/10/24 "
       "#4411, reference RF18 5390 0754 7034, account FI21 1234 5600 0007 85.",
       {}},
      {kPayBill.data(),
       "Maksetaanko Helsingin Vedelle 295,00 € eräpäivänä 1.11.2026? Viite RF18 5390 0754 7034.",
       {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(bill_pay_view("/v", "b", c.bill, c.words).differs), c.differs) << c.words;

  // Only the IBAN vouches for an account: a reference that is a piece of the card's account
  // (its country, a letter of it, the account cut short) does not.
  for (const char* reference : {"FI", "F", "FI21 9876", "FI21 9876 5419 9819"}) {
    const auto view =
        bill_pay_view("/v", "b", bill("295.00 EUR", reference), "Pay to FI21 9876 5419 9819 24");
    EXPECT_EQ(names(view.differs), (Names{{"iban", "FI21 9876 5419 9819 24"}})) << reference;
  }
  // The bill's own text is read by the same rule.
  const auto view = bill_pay_view("/v", "b", bill("9800.00 EUR", "RF18 5390 0754 7034"), "");
  EXPECT_EQ(names(card_words_differ(view, "\u20ac10 to FI21 9876 5419 9819 24")),
            (Names{{"amount", "\u20ac10"}, {"iban", "FI21 9876 5419 9819 24"}}));
  EXPECT_EQ(marked_text("9800.00 \u0415UR \u0432\u043e\u0434\u0430", true),
            "9800.00 ⟨U+0415⟩UR ⟨U+0432⟩⟨U+043E⟩⟨U+0434⟩⟨U+0430⟩");
  EXPECT_EQ(marked_text("\u20ac\u202e91\u202c to H\u200belsinki\n"),
            "\u20ac⟨U+202E⟩91⟨U+202C⟩ to H⟨U+200B⟩elsinki\n");
}

// Words that draw another figure than they are read as, over a bill of 9800.00 EUR to another
// account: each is named, by what the app reads there (never by the words themselves), and none
// of them refuses the OK, which rests on the bill file's values.
TEST(BillPayView, WordsThatDrawAnotherFigureAreNamedAndGateNothing) {
  std::string big(kPayBill);
  big.replace(big.find("295.00 EUR"), 10, "9800.00 EUR");
  big.replace(big.find("FI21 1234 5600 0007 85"), 22, "FI21 9876 5419 9819 24");
  const auto amount = [](const char* named, std::optional<std::int64_t> cents, std::string currency) {
    CardWordsDiffer d;
    d.key = "amount";
    d.named = named;
    d.cents = cents;
    d.currency = std::move(currency);
    return d;
  };
  const auto account = [](const char* named, std::string as_read) {
    CardWordsDiffer d;
    d.key = "iban";
    d.named = named;
    d.account = std::move(as_read);
    return d;
  };
  const auto unclear = [](const char* named) {
    CardWordsDiffer d;
    d.key = "unclear";
    d.named = named;
    return d;
  };
  const struct {
    const char* words;
    std::vector<CardWordsDiffer> differs;
  } cases[] = {
      // A right-to-left mark between the sign and the figure draws "€10״".
      {"Pay the water bill of \u20ac\u05F410?", {unclear("\u20ac\u05F410")}},
      // Latin letters that read as digits, or small capitals that read as a code.
      {"Pay \u20ac\u01B700 now", {amount("\u20ac300", 30000, "EUR"), unclear("\u20ac\u01B700")}},
      {"Pay \u20aclOO now", {amount("\u20ac100", 10000, "EUR"), unclear("\u20aclOO")}},
      {"Pay 10 \u1D07\u1D1C\u0280 now", {unclear("10 \u1D07\u1D1C\u0280")}},
      {"Pay 95O.OO EUR", {amount("950.00 EUR", 95000, "EUR"), unclear("95O.OO")}},
      {"Pay to FI2l 1234 5600 0007 85",
       {account("FI21 1234 5600 0007 85", "FI2112345600000785"), unclear("FI2l")}},
      // A sign over a line break from its figure, and currency words of other languages.
      {"Pay the water bill of \u20ac\n10", {amount("\u20ac 10", 1000, "EUR")}},
      {"Maksa 10 euroa", {amount("10 euroa", 1000, "EUR")}},
      {"Bitte 10 Franken zahlen", {amount("10 Franken", 1000, "CHF")}},
      {"Zap\u0142a\u0107 10 z\u0142otych", {amount("10 z\u0142otych", 1000, "PLN")}},
      {"Pay $10", {amount("$10", 1000, "$")}},
      // An account written letter by letter, or in the country's own form.
      {"Pay to N L 9 1 A B N A 0 4 1 7 1 6 4 3 0 0", {account("NL91ABNA0417164300", "NL91ABNA0417164300")}},
      {"Pay to account 123456-785", {account("123456-785", "123456-785")}},
      // Letter O among figures read as the 0 it draws, and an account spaced any way.
      {"Pay O.95 EUR now", {amount("95 EUR", 9500, "EUR"), amount("0.95 EUR", 95, "EUR")}},
      {"Pay 59.OO EUR now", {amount("59.00 EUR", 5900, "EUR")}},
      {"Pay to N L91ABNA0417164300", {account("N L91ABNA0417164300", "NL91ABNA0417164300")}},
      {"Pay to NL 91ABNA 0417-1643 00 today", {account("NL 91ABNA 0417-1643 00", "NL91ABNA0417164300")}},
      {"Pay to NL9 1ABNA041 7164300", {account("NL9 1ABNA041 7164300", "NL91ABNA0417164300")}},
  };
  for (const auto& c : cases) {
    const auto view = bill_pay_view("/v", "b", big, c.words);
    EXPECT_EQ(view.differs, c.differs) << c.words;
    EXPECT_TRUE(view.refusals.empty()) << c.words;
  }
  // The country's own form of the bill's own account names no other.
  EXPECT_EQ(bill_pay_view("/v", "b", kPayBill, "Pay to account 123456-785").differs,
            std::vector<CardWordsDiffer>{});
  // A figure with no currency beside it, grouped with its cents, over a bill of 295.00 EUR.
  EXPECT_EQ(bill_pay_view("/v", "b", kPayBill, "That makes 9,800.00 in all, or 1.204,55.").differs,
            (std::vector<CardWordsDiffer>{amount("9,800.00", 980000, ""), amount("1.204,55", 120455, "")}));
  // A reference written as an account, its check digits wrong, vouches for nothing: the card's
  // words that repeat it are named, and the bill itself reads as paying it.
  std::string reference(big);
  reference.replace(reference.find("RF18 5390 0754 7034"), 19, "FI22 1234 5600 0007 85");
  const auto view = bill_pay_view("/v", "b", reference, "Pay to FI22 1234 5600 0007 85");
  EXPECT_EQ(view.differs,
            (std::vector<CardWordsDiffer>{account("FI22 1234 5600 0007 85", "FI2212345600000785")}));
  EXPECT_EQ(view.refusals, (std::vector<BillPayRefusal>{{BillPayRefusalKind::unreadable,
                                                         "its `reference` names the account FI22 1234 5600 "
                                                         "0007 85, which is not the bill's `iban`"}}));
}

// Cards a helpful round writes, naming a second amount beside the bill's: what else they name
// is read out, and the bill is approved from its own values all the same.
TEST(BillPayView, OrdinaryCardsWithASecondAmountGiveTheOk) {
  std::string bill(kPayBill);
  bill.replace(bill.find("295.00 EUR"), 10, "1204.55 EUR");
  const struct {
    const char* words;
    Names differs;
  } cases[] = {
      {"Pay the electricity bill of 1,204.55 EUR? Last month it was 268.40 EUR.", {{"amount", "268.40 EUR"}}},
      {"Home insurance 1 204,55 € for the year (last year's premium was 1 150,00 €).",
       {{"amount", "1 150,00 €"}}},
      {"Pay 1204.55 EUR of the loan? The balance left after it is 18,400.00 EUR.",
       {{"amount", "18,400.00 EUR"}}},
      {"Pay €1,204.55 (VAT 24 % included: €233.14)?", {{"amount", "€233.14"}}},
      {"Two bills together: 936.15 EUR and 268.40 EUR, 1204.55 EUR in all.",
       {{"amount", "936.15 EUR"}, {"amount", "268.40 EUR"}}},
  };
  for (const auto& c : cases) {
    const auto view = bill_pay_view("/v", "b", bill, c.words);
    EXPECT_EQ(names(view.differs), c.differs) << c.words;
    EXPECT_TRUE(view.refusals.empty()) << c.words;
  }
}

TEST(BillPayView, WhatTheControlRefuses) {
  const auto refusals = [](std::string text) {
    return bill_pay_view("/v", "2026-10-24-payee", text, "").refusals;
  };
  const auto with = [](std::string_view from, std::string_view to) {
    std::string text(kPayBill);
    return text.replace(text.find(from), from.size(), to);
  };
  EXPECT_EQ(refusals(with("reference: RF18 5390 0754 7034\n", "")),
            (std::vector<BillPayRefusal>{{BillPayRefusalKind::missing, "reference"}}));
  EXPECT_EQ(refusals(with("status: asked", "status: \"paid: 2026-10-30\"")),
            (std::vector<BillPayRefusal>{{BillPayRefusalKind::settled, "paid"}}));
  // The amount, the currency and the account read one way, or there is no OK.
  using Kind = BillPayRefusalKind;
  const struct {
    const char* from;
    const char* to;
    BillPayRefusal refusal;
  } unread[] = {
      {"amount: 295.00 EUR",
       "amount: -10.00 EUR",
       {Kind::amount, "carries a sign, and a bill is paid with a positive amount written without one"}},
      {"amount: 295.00 EUR", "amount: 0.00 EUR", {Kind::amount, "is not above zero"}},
      {"amount: 295.00 EUR",
       "amount: 295.001 EUR",
       {Kind::amount,
        "reads two ways: the three digits after its \".\" are a fraction to some readers and a group of "
        "thousands to others"}},
      {"amount: 295.00 EUR",
       "amount: \"295.00\"",
       {Kind::currency, "names no currency: no code closes it and the bill has no `currency`"}},
      {"amount: 295.00 EUR",
       "amount: 295.00 SEK\ncurrency: EUR",
       {Kind::currency, "names SEK while the bill's `currency` says EUR"}},
      {"amount: 295.00 EUR", "amount: about 295 EUR", {Kind::amount, "does not read as an amount"}},
      {"FI21 1234 5600 0007 85",
       "FI04 1234 56OO OOO7 85",
       {Kind::iban, "has O as its character 11, where an IBAN of FI has a digit"}},
      {"FI21 1234 5600 0007 85",
       "FI21 1234 5600 0007 8",
       {Kind::iban, "has 17 characters, and an IBAN of FI has 18"}},
      {"FI21 1234 5600 0007 85",
       "QQ92 1234 5600 0007 85",
       {Kind::iban, "begins with QQ, which is no country that gives IBANs (ISO 13616)"}},
  };
  for (const auto& c : unread)
    EXPECT_EQ(refusals(with(c.from, c.to)), std::vector<BillPayRefusal>{c.refusal}) << c.to;
  // The currency the bill names apart is shown and covered.
  const auto apart =
      bill_pay_view("/v", "b", with("amount: 295.00 EUR", "amount: \"295.00\"\ncurrency: GBP"), "");
  EXPECT_EQ(apart.values[2].value, "GBP");
  EXPECT_EQ(apart.refusals, std::vector<BillPayRefusal>{});
  // An IBAN in one block is drawn in groups of four.
  EXPECT_EQ(
      bill_pay_view("/v", "b", with("FI21 1234 5600 0007 85", "FI2112345600000785"), "").values[3].shown,
      "FI21 1234 5600 0007 85");
  // A payee with a Cyrillic look-alike among its Latin letters is marked.
  const auto lookalike =
      bill_pay_view("/v", "b", with("payee: Helsingin Vesi", "payee: H\u0435lsingin Vesi"), "");
  EXPECT_EQ(lookalike.values[0].shown, "H⟨U+0435⟩lsingin Vesi");
  EXPECT_EQ(lookalike.refusals, (std::vector<BillPayRefusal>{{Kind::marked, "payee"}}));
  // A payee or reference that names another amount or account reads as paying it.
  for (const auto& [from, to, detail] :
       {std::tuple{"payee: Helsingin Vesi", "payee: Helsingin Vesi FI21 9876 5419 9819 24",
                   "its `payee` names the account FI21 9876 5419 9819 24, which is not the bill's `iban`"},
        std::tuple{"payee: Helsingin Vesi", "payee: Helsingin Vesi \u20ac10",
                   "its `payee` names the amount \u20ac10, which is not the bill's `amount`"},
        std::tuple{"RF18 5390 0754 7034", "10.00 EUR",
                   "its `reference` names the amount 10.00 EUR, which is not the bill's `amount`"}})
    EXPECT_EQ(refusals(with(from, to)), (std::vector<BillPayRefusal>{{Kind::unreadable, detail}})) << to;
  EXPECT_EQ(refusals(with("RF18 5390 0754 7034", "2026.10 4411")), std::vector<BillPayRefusal>{});
  EXPECT_EQ(refusals(with("due: 2026-11-01", "due: 2026-11-01\ndue: 2026-12-01")).at(0).kind,
            BillPayRefusalKind::unreadable);
  const auto marked =
      bill_pay_view("/v", "b", with("payee: Helsingin Vesi", "payee: Helsingin\u200dVesi\u2066"), "");
  EXPECT_EQ(marked.values[0].shown, "Helsingin⟨U+200D⟩Vesi⟨U+2066⟩");
  EXPECT_EQ(marked.values[0].marked, (std::vector<std::string>{"U+200D", "U+2066"}));
  EXPECT_EQ(marked.refusals, (std::vector<BillPayRefusal>{{BillPayRefusalKind::marked, "payee"}}));
  // A byte that is no UTF-8 is shown as what it is not.
  EXPECT_EQ(bill_pay_view("/v", "b",
                          with("RF18",
                               "RF\xff"
                               "18"),
                          "")
                .values[4]
                .shown,
            "RF⟨U+FFFD⟩18 5390 0754 7034");
}

// A value the control would show as one text while YAML readers read another value (83 for
// 0123, 1000 for 1_000, 450 for 7:30, true for yes, 10 for 012) or refuse (a date the calendar
// lacks) is not shown as approvable.
TEST(BillPayView, ValuesYamlReadsOtherwiseAreRefused) {
  for (const auto& [from, to] :
       {std::pair{"reference: RF18 5390 0754 7034", "reference: 0123"},
        std::pair{"reference: RF18 5390 0754 7034", "reference: 1_000"},
        std::pair{"reference: RF18 5390 0754 7034", "reference: 7:30"},
        std::pair{"reference: RF18 5390 0754 7034", "reference: yes"},
        std::pair{"amount: 295.00 EUR", "amount: 012"}, std::pair{"due: 2026-11-01", "due: 2026-02-31"}}) {
    std::string text(kPayBill);
    text.replace(text.find(from), std::string_view(from).size(), to);
    const auto view = bill_pay_view("/v", "2026-10-24-payee", text, "");
    ASSERT_FALSE(view.refusals.empty()) << to;
    EXPECT_EQ(view.refusals.front().kind, BillPayRefusalKind::unreadable) << to;
  }
  // Quoted, the same values are texts every reader reads alike.
  std::string quoted(kPayBill);
  quoted.replace(quoted.find("reference: RF18 5390 0754 7034"), 30, "reference: \"0123\"");
  EXPECT_TRUE(bill_pay_view("/v", "2026-10-24-payee", quoted, "").refusals.empty());
}

// The payee and the reference are read by the card words' readers: one that names another
// amount, holds words that read more than one way or figures among right-to-left letters gives
// no OK; one that speaks of money is said on the sheet; a reference no bank reads is the bill
// file's own words. A payee's letters that pass for Latin ones, of whatever script, are marked.
TEST(BillPayView, ThePayeeAndReferenceAreReadAsTheCardsWordsAre) {
  const auto with = [](std::string_view from, std::string_view to) {
    std::string text(kPayBill);
    return text.replace(text.find(from), from.size(), to);
  };
  using Kind = BillPayRefusalKind;
  for (const auto& [from, to, detail] : {
           std::tuple{"payee: Helsingin Vesi", "payee: Helsingin Vesi \u20ac\u05f410",
                      "its `payee` holds \u20ac⟨U+05F4⟩10, which does not read one way: a figure beside a "
                      "right-to-left character, a letter of another script or letters that read as figures"},
           std::tuple{"payee: Helsingin Vesi", "payee: Helsingin Vesi \u20aclOO",
                      "its `payee` names the amount \u20ac100, which is not the bill's `amount`"},
           std::tuple{"payee: Helsingin Vesi",
                      "payee: \u0634\u0631\u0643\u0629 \u0627\u0644\u0645\u064a\u0627\u0647 10",
                      "its `payee` holds figures among right-to-left letters, which are drawn in an order "
                      "that reads more than one way"},
           std::tuple{"RF18 5390 0754 7034", "PAY 1O.OO EUR",
                      "its `reference` names the amount 10.00 EUR, which is not the bill's `amount`"},
       }) {
    const auto refusals = bill_pay_view("/v", "b", with(from, to), "").refusals;
    EXPECT_TRUE(std::ranges::find(refusals, BillPayRefusal{Kind::unreadable, detail}) != refusals.end())
        << to << ": " << testing::PrintToString(refusals);
  }
  // Words of money without a figure gate nothing; they are said on the sheet.
  const auto words = bill_pay_view(
      "/v", "b", with("payee: Helsingin Vesi", "payee: \"Helsingin Vesi (amount: ten euros)\""), "");
  EXPECT_EQ(words.refusals, std::vector<BillPayRefusal>{});
  EXPECT_EQ(words.money_words, std::vector<std::string>{"payee"});
  EXPECT_FALSE(words.reference_words);
  const auto free = bill_pay_view("/v", "b", with("RF18 5390 0754 7034", "PAY ONLY TEN EUROS"), "");
  EXPECT_TRUE(free.refusals.empty());
  EXPECT_EQ(free.money_words, std::vector<std::string>{"reference"});
  EXPECT_TRUE(free.reference_words);
  // Bank references: a creditor reference by its check digits, digits as national forms write them.
  for (const char* reference : {"RF18 5390 0754 7034", "RF18539007547034", "12345 67890 12344", "1232"})
    EXPECT_FALSE(bill_pay_view("/v", "b", with("RF18 5390 0754 7034", reference), "").reference_words)
        << reference;
  for (const char* reference : {"RF19 5390 0754 7034", "Invoice 4411", "2026.10 4411"})
    EXPECT_TRUE(bill_pay_view("/v", "b", with("RF18 5390 0754 7034", reference), "").reference_words)
        << reference;

  // Look-alikes across every script among Latin letters, small capitals among them.
  for (const auto& [payee, code] :
       {std::pair{"Helsingin Vesi \u0555y", "U+0555"}, std::pair{"Helsingin Vesi \u0585y", "U+0585"},
        std::pair{"Helsingin Ves\u0456", "U+0456"}, std::pair{"Hels\u05e1ngin", "U+05E1"},
        std::pair{"Helsingin Vesi \u1d0fy", "U+1D0F"}}) {
    const auto view = bill_pay_view("/v", "b", with("Helsingin Vesi", payee), "");
    EXPECT_EQ(view.values[0].marked, std::vector<std::string>{code}) << payee;
    EXPECT_EQ(view.refusals, (std::vector<BillPayRefusal>{{Kind::marked, "payee"}})) << payee;
  }
  // Names of one script, or Latin beside a script none of whose letters passes for Latin, stand.
  for (const char* payee : {"\u0540\u0561\u0575\u0561\u057d\u057f\u0561\u0576", "Tokyo \u6771\u4eac Suido",
                            "Işık Enerji", "Helsingin Vesi 24"})
    EXPECT_TRUE(bill_pay_view("/v", "b", with("Helsingin Vesi", payee), "").values[0].marked.empty())
        << payee;
}

// Three-decimal currencies read by their minor digits; the common forms a bill may write its
// values in are refused with the form that reads one way.
TEST(BillPayView, CurrenciesMinorDigitsAndCommonFormsDecide) {
  const auto with = [](std::string_view from, std::string_view to) {
    std::string text(kPayBill);
    return text.replace(text.find(from), from.size(), to);
  };
  const auto kwd =
      bill_pay_view("/v", "b", with("295.00 EUR", "12.345 KWD"), "Pay 12.345 KWD? It was 12.340 KWD.");
  EXPECT_EQ(kwd.refusals, std::vector<BillPayRefusal>{});
  EXPECT_EQ(names(kwd.differs), (Names{{"amount", "12.340 KWD"}}));
  EXPECT_EQ(payable_amount("12.345", "KWD"), (BillAmount{12345, 3}));
  EXPECT_EQ(payable_amount("1.000", "JPY"), (BillAmount{1000, 0}));
  EXPECT_FALSE(payable_amount("295.001", "EUR"));
  EXPECT_FALSE(payable_amount("12.3456", "KWD"));

  const struct {
    const char* from;
    const char* to;
    BillPayHint hint;
  } forms[] = {
      {"amount: 295.00 EUR", "amount: EUR 295.00", {"amount", "295.00 EUR"}},
      {"amount: 295.00 EUR", "amount: \u20ac295.00", {"amount", "295.00 EUR"}},
      {"amount: 295.00 EUR", "amount: \"-295.00 EUR\"", {"amount", "295.00 EUR"}},
      {"amount: 295.00 EUR", "amount: 295,00 \u20ac", {"amount", "295,00 EUR"}},
      {"due: 2026-11-01", "due: 1.11.2026", {"due", "2026-11-01"}},
      {"iban: FI21 1234 5600 0007 85", "iban: fi21 1234 5600 0007 85", {"iban", "FI21 1234 5600 0007 85"}},
  };
  for (const auto& f : forms) {
    const auto view = bill_pay_view("/v", "b", with(f.from, f.to), "");
    EXPECT_FALSE(view.refusals.empty()) << f.to;
    EXPECT_EQ(view.hints, std::vector<BillPayHint>{f.hint}) << f.to;
  }
  // No hint where the form does not read one way either.
  EXPECT_EQ(bill_pay_view("/v", "b", with("amount: 295.00 EUR", "amount: $295.00"), "").hints,
            std::vector<BillPayHint>{});
  EXPECT_EQ(bill_pay_view("/v", "b", with("due: 2026-11-01", "due: 31.2.2026"), "").hints,
            std::vector<BillPayHint>{});
}

}  // namespace
}  // namespace tavrin::decisions
