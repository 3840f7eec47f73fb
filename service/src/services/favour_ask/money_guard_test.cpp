#include "services/favour_ask/money_guard.h"

#include <gtest/gtest.h>

namespace tavrin::services {
namespace {

TEST(NumbersInTextTest, DigitRunsOnly) {
  EXPECT_EQ(numbers_in_text("1,200 and 03 of 2025-03, \xD9\xA3 x99999999999999999999 y 7"),
            (std::vector<std::int64_t>{1, 200, 3, 2025, 3, 7}));
  EXPECT_EQ(numbers_in_text("no digits"), std::vector<std::int64_t>{});
  EXPECT_EQ(numbers_in_text("000000000000000000000012"), std::vector<std::int64_t>{12});
}

TEST(MoneyGuardTest, RefusesAmountsAndStrayFigures) {
  const Facts facts{std::nullopt, 2, 12, 4, 0, 0, std::nullopt};
  const std::string money = "This ask contains a money amount (";
  const std::string figure = "This ask uses the figure ";
  struct Case {
    const char* ask;
    std::string refusal;  // the start of it; empty: the ask may go out
  };
  const Case cases[] = {
      {"Anything from \xE2\x82\xAC"
       "1 helps",
       ""},
      {"Anything from \xE2\x82\xAC 1 helps", ""},
      {"Anything from $1 helps", money + "$1)"},
      {"Anything from \xC2\xA3"
       "1 helps",
       money + "\xC2\xA3"
               "1)"},
      {"Pay \xE2\x82\xAC"
       "1.50 now",
       money + "\xE2\x82\xAC"
               "1.50)"},
      {"Pay \xE2\x82\xAC"
       "10",
       money + "\xE2\x82\xAC"
               "10)"},
      {"Pay \xE2\x82\xAC 1,000.", money + "\xE2\x82\xAC"
                                          "1,000)"},
      {"Pay what you like in \xE2\x82\xAC or $", ""},
      {"It cost 12\xE2\x82\xAC this month", ""},
      {"It cost 13\xE2\x82\xAC this month", figure + "13,"},
      {"In 2025-03 you had 12 transactions and 4 receipts", ""},
      {"It took 5 days", figure + "5,"},
      {"$5 and a stray 99", money + "$5)"},
      {"2 questions, 0 gaps", ""},
      {"2 questions, 6 gaps", figure + "6,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ask);
    auto refusal = reject_ask_with_money_amount(c.ask, facts, "2025-03");
    if (c.refusal.empty()) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_TRUE(refusal->starts_with(c.refusal)) << *refusal;
    }
  }
  EXPECT_EQ(*reject_ask_with_money_amount("Pay $3", facts, "p"),
            "This ask contains a money amount ($3). Never put a figure from the user's books in a favour ask "
            "\xE2\x80\x94 you have just read their bank statements, and pricing them from what you saw there "
            "is the "
            "one thing that would make this product untrustworthy. Remove it and ask again.");
  EXPECT_EQ(
      *reject_ask_with_money_amount("7 things", facts, "p"),
      "This ask uses the figure 7, which is not in the fact block you were given and not part of the period. "
      "The app is showing the user those exact figures on the same screen, so a number of yours that "
      "disagrees reads as the app lying. Use only what you were told, or say it without a number.");
  // With every count 0 and no days, only 0, 1 and the period's numbers pass.
  const Facts zero{};
  EXPECT_FALSE(reject_ask_with_money_amount("0 of 1 in 2025-03", zero, "2025-03"));
  EXPECT_TRUE(reject_ask_with_money_amount("2 things", zero, "2025-03"));
  EXPECT_FALSE(reject_ask_with_money_amount("it took 9 days", Facts{9}, "2025-03"));
}

}  // namespace
}  // namespace tavrin::services
