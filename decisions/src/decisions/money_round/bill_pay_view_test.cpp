#include "decisions/money_round/bill_pay_view.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

constexpr std::string_view kPayBill =
    "---\nstatus: asked\npayee: Helsingin Vesi\namount: 295.00 EUR\niban: FI21 1234 5600 0007 85\n"
    "reference: RF18 5390 0754 7034\ndue: 2026-11-01\n---\n\nThe water bill.\n";

// What the card's words name against the bill file: the same amount or account in another
// layout is no difference; another amount, currency or account is.
TEST(BillPayView, TheCardsWordsThatNameAnotherAmountOrAccount) {
  const struct {
    const char* words;
    std::vector<CardWordsDiffer> differs;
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
  };
  for (const auto& c : cases) {
    const auto view = bill_pay_view("/v", "2026-10-24-payee", kPayBill, c.words);
    EXPECT_EQ(view.differs, c.differs) << c.words;
    EXPECT_TRUE(view.refusals.empty()) << c.words;
  }
  const auto view = bill_pay_view("/v", "2026-10-24-payee", kPayBill, "");
  ASSERT_EQ(view.values.size(), 5u);
  EXPECT_EQ(view.values[1], (BillPayValue{"amount", "295.00 EUR", "295.00 EUR", {}}));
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
  EXPECT_EQ(refusals(with("amount: 295.00 EUR", "amount: about 295")).at(0).kind,
            BillPayRefusalKind::not_payable);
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
                .values[3]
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

}  // namespace
}  // namespace tavrin::decisions
